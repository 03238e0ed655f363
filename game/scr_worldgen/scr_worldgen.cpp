// scr_worldgen: the world-generation table read by wld(key). A stand-in: the table is
// empty until the world-generation issue fills it.
#include "game/scr_worldgen/scr_worldgen.h"

namespace scr_worldgen {

VNL_UNIT();
VNL_BUILTIN(NewVNLObject, "@@NewVNLObject@@");
VNL_BUILTIN(variable_struct_get, "variable_struct_get");
VNL_VAR(worldgen);

VNL_SCRIPT(worldgen_init) {
    vnl::SetGlobal(var_worldgen, vnl::EmptyStruct(self, other, fn_NewVNLObject));
    return result;
}

VNL_SCRIPT(wld) { VNL_RETURN(VNL_CALL(variable_struct_get, vnl::GetGlobal(var_worldgen), VNL_ARG(0))); }

VNL_SCRIPT_ROWS(scr_worldgen,
                VNL_ROW_SCRIPT(worldgen_init),
                VNL_ROW_SCRIPT(wld));

}  // namespace scr_worldgen
