// scr_demo: the demonstration game's script asset.
//
//   global.demo_frames = 0;
//   $PRINT("scr_demo: ready\n");
//
//   function demo_describe(label, value) { $PRINT(label); $PRINT(" "); $PRINT(value); $PRINT("\n"); }
//
//   function Vec2(_x, _y) constructor {
//       static made = 0;
//       made += 1;
//       x = _x; y = _y;
//       add = method(self, vec2_add);
//   }
//   function vec2_add(v) { return new Vec2(x + v.x, y + v.y); }
#include "tests/support/demo_game/scr_demo.h"

namespace scr_demo {

VNL_UNIT();
VNL_BUILTIN(print, "$PRINT");
VNL_BUILTIN(NewVNLObject, "@@NewVNLObject@@");
VNL_GLOBALVAR(demo_frames);
VNL_VAR(made);
VNL_VAR(x);
VNL_VAR(y);
VNL_VAR(add);
VNL_STRING(ready, "scr_demo: ready\n");
VNL_STRING(space, " ");
VNL_STRING(newline, "\n");

VNL_GLOBAL_SCRIPT(scr_demo) {
    VNL_LINE(1);
    vnl::SetGlobal(var_demo_frames, 0);
    VNL_LINE(2);
    VNL_CALL(print, str_ready);
    return result;
}

VNL_SCRIPT(demo_describe) {
    VNL_LINE(4);
    VNL_CALL(print, VNL_ARG(0));
    VNL_CALL(print, str_space);
    VNL_CALL(print, VNL_ARG(1));
    VNL_CALL(print, str_newline);
    return result;
}

VNL_DECLARE_SCRIPT(vec2_add);

VNL_CONSTRUCTOR(Vec2) {
    if (VNL_FIRST_RUN(statics)) vnl::Set(statics, var_made, 0);
    VNL_LINE(8);
    vnl::Set(statics, var_made, vnl::Add(vnl::Get(statics, var_made), 1));
    VNL_LINE(9);
    vnl::Set(self, var_x, VNL_ARG(0));
    vnl::Set(self, var_y, VNL_ARG(1));
    VNL_LINE(10);
    vnl::Set(self, var_add, vnl::Method(self, vnl_Script_vec2_add));
    return result;
}

VNL_SCRIPT(vec2_add) {
    VNL_LINE(12);
    const RValue& v = VNL_ARG(0);
    VNL_RETURN(VNL_NEW(row_Vec2, vnl::Add(vnl::Get(self, var_x), vnl::GetOn(v, var_x)),
                       vnl::Add(vnl::Get(self, var_y), vnl::GetOn(v, var_y))));
}

VNL_SCRIPT_ROWS(scr_demo,
                VNL_ROW_GLOBAL(scr_demo),
                VNL_ROW_SCRIPT(demo_describe),
                VNL_ROW_CONSTRUCTOR(Vec2),
                VNL_ROW_SCRIPT(vec2_add));

}  // namespace scr_demo
