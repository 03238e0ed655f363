// obj_mover: the demonstration game's object. It starts at (16, 32), moves
// its x (the instance's own position) by its pace every step, keeps its place
// as a Vec2 too, and prints what it does. The pace is a member of its own:
// the builtin speed would move the instance a second time in the motion
// phase.
//
//   Create: x = 16; y = 32; pace = 2; pos = new Vec2(x, y); steps = 0;
//           demo_describe("obj_mover: created at", x);
//   Step:   x += pace; move = new Vec2(pace, 0); pos = pos.add(move); steps += 1;
//           global.demo_frames += 1;
//           if (steps mod 2 == 0) pace = -pace;
//   Draw:   demo_describe("obj_mover: draw at", pos.x);
#include "tests/support/demo_game/scr_demo.h"

namespace obj_mover {

VNL_UNIT();
VNL_BUILTIN(NewVNLObject, "@@NewVNLObject@@");
VNL_SCRIPT_REF(Vec2);
VNL_VAR(x);
VNL_VAR(y);
VNL_VAR(pace);
VNL_VAR(pos);
VNL_VAR(steps);
VNL_VAR(move);
VNL_VAR(add);
VNL_VAR(demo_frames);
VNL_STRING(created, "obj_mover: created at");
VNL_STRING(draw, "obj_mover: draw at");

VNL_EVENT(obj_mover, Create, 0) {
    VNL_LINE(1);
    vnl::Set(self, var_x, 16);
    vnl::Set(self, var_y, 32);
    vnl::Set(self, var_pace, 2);
    vnl::Set(self, var_pos, VNL_NEW(fn_Vec2, vnl::Get(self, var_x), vnl::Get(self, var_y)));
    vnl::Set(self, var_steps, 0);
    VNL_LINE(2);
    vnl::CallScript(self, other, scr_demo::vnl_Script_demo_describe, str_created, vnl::Get(self, var_x));
}

VNL_EVENT(obj_mover, Step, 0) {
    VNL_LINE(4);
    vnl::Local pace = vnl::Get(self, var_pace);
    vnl::Set(self, var_x, vnl::Add(vnl::Get(self, var_x), pace));
    // The new vector is kept in a member while pos.add (which allocates) runs.
    vnl::Set(self, var_move, VNL_NEW(fn_Vec2, pace, 0));
    vnl::Local pos = vnl::Get(self, var_pos);
    vnl::Set(self, var_pos, VNL_CALL_METHOD(vnl::GetOn(pos, var_add), vnl::Get(self, var_move)));
    vnl::Set(self, var_steps, vnl::Add(vnl::Get(self, var_steps), 1));
    VNL_LINE(5);
    vnl::SetGlobal(var_demo_frames, vnl::Add(vnl::GetGlobal(var_demo_frames), 1));
    VNL_LINE(6);
    if (vnl::Equal(vnl::Mod(vnl::Get(self, var_steps), 2), 0)) vnl::Set(self, var_pace, vnl::Neg(pace));
}

VNL_EVENT(obj_mover, Draw, 0) {
    VNL_LINE(8);
    vnl::CallScript(self, other, scr_demo::vnl_Script_demo_describe, str_draw,
                    vnl::GetOn(vnl::Get(self, var_pos), var_x));
}

VNL_OBJECT_ROWS(obj_mover,
                VNL_ROW_EVENT(obj_mover, Create, 0),
                VNL_ROW_EVENT(obj_mover, Step, 0),
                VNL_ROW_EVENT(obj_mover, Draw, 0));

}  // namespace obj_mover
