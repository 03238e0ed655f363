// scr_life stand-ins (see scr_life_standins_94.h).
#include <cmath>

#include "game/scr_life/scr_life_names.h"
#include "game/scr_life/scr_life_squirrels.h"
#include "game/scr_life/scr_life_standins_94.h"

namespace scr_life {

// repeller_cloud_fire(mushroom, dir): the repeller is disarmed and spends a
// charge; its flash starts.
VNL_SCRIPT(repeller_cloud_fire) {
    VNL_LINE(1);
    const vnl::Local m(VNL_ARG(0));
    if (!sq::IsStruct(m)) VNL_EXIT;
    vnl::SetOn(m, var_active, vnl::Bool(false));
    vnl::SetOn(m, var_flash, names::Vis(self, other, "repeller_flash_frames"));
    vnl::SetOn(m, var_charges, names::Num(m, var_charges) - 1);
    return result;
}

// stinky_guards(target): a stinky mushroom other than target, not stolen,
// within bal "stinky_squirrel_reach_px" of it.
VNL_SCRIPT(stinky_guards) {
    VNL_LINE(10);
    const vnl::Local target(VNL_ARG(0));
    const double reach = names::BalN(self, other, "stinky_squirrel_reach_px");
    const double tx = names::Num(target, var_x);
    const vnl::Local list = vnl::GetGlobal(var_mushrooms);
    for (int32_t i = 0; i < names::Length(list); ++i) {
        const vnl::Local m = vnl::Item(list, i);
        if (sq::Same(m, target) || !names::Eq(names::Num(m, var_type), 5) || names::Flag(m, var_stolen)) continue;
        if (!names::Gt(std::fabs(names::Num(m, var_x) - tx), reach)) VNL_RETURN(vnl::Bool(true));
    }
    VNL_RETURN(vnl::Bool(false));
}

}  // namespace scr_life
