// scr_world: the world record. A stand-in: world_init makes the record with its
// start x only.
#include "game/scr_world/scr_world.h"

namespace scr_world {

VNL_UNIT();
VNL_BUILTIN(NewVNLObject, "@@NewVNLObject@@");
VNL_VAR(world);
VNL_VAR(start_x);

VNL_SCRIPT(world_init) {
    vnl::Local w = vnl::EmptyStruct(self, other, fn_NewVNLObject);
    GCRootScope root(w.pObj);
    vnl::SetOn(w, var_start_x, VNL_ARG(0));
    vnl::SetGlobal(var_world, w);
    return result;
}

VNL_SCRIPT_ROWS(scr_world,
                VNL_ROW_SCRIPT(world_init));

}  // namespace scr_world
