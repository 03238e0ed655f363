// STAND-IN (upgrade-tree hyphae issue): tree_hypha_length without the built
// strands of the skill tree. Drop this file when the real one merges.
#include "game/scr_logo/scr_logo_standins.h"
#include "game/scr_logo/scr_logo_internal.h"

#include "game/scr_upgrades/scr_upgrades.h"

namespace scr_logo {
namespace standins {
VNL_VAR(parent);
}  // namespace standins

VNL_SCRIPT(tree_hypha_length) {
    using namespace standins;
    VNL_LINE(1);
    const vnl::Local node = vnl::CallScript(self, other, scr_upgrades::vnl_Script_upg_def, VNL_ARG(0));
    if (RValue_Kind(&node) != VALUE_OBJECT) VNL_RETURN(1);
    const vnl::Local parent = vnl::CallScript(self, other, scr_upgrades::vnl_Script_upg_def, vnl::GetOn(node, var_parent));
    if (RValue_Kind(&parent) != VALUE_OBJECT) VNL_RETURN(1);
    const vnl::Local a = vnl::CallScript(self, other, scr_upgrades::vnl_Script_upg_tree_pos, parent);
    GCRootScope ra(a.pObj);
    const vnl::Local b = vnl::CallScript(self, other, scr_upgrades::vnl_Script_upg_tree_pos, node);
    GCRootScope rb(b.pObj);
    const vnl::Local d = VNL_CALL(point_distance, vnl::GetOn(a, var_x), vnl::GetOn(a, var_y), vnl::GetOn(b, var_x),
                                  vnl::GetOn(b, var_y));
    VNL_RETURN(vnl::Mul(1.3, d));
}

}  // namespace scr_logo
