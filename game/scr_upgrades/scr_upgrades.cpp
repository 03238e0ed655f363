// scr_upgrades: the upgrade tree. A stand-in: upgrades_init sets upgrade_points to 0;
// the tree and its growth step come with the upgrades issue.
#include "game/scr_upgrades/scr_upgrades.h"

namespace scr_upgrades {

VNL_UNIT();
VNL_BUILTIN(NewVNLObject, "@@NewVNLObject@@");
VNL_VAR(upgrade_points);
VNL_VAR(upgrade_levels);

VNL_SCRIPT(upgrades_init) {
    vnl::SetGlobal(var_upgrade_levels, vnl::EmptyStruct(self, other, fn_NewVNLObject));
    vnl::SetGlobal(var_upgrade_points, 0);
    return result;
}

VNL_SCRIPT(upgrades_grow_step) { return result; }

VNL_SCRIPT_ROWS(scr_upgrades,
                VNL_ROW_SCRIPT(upgrades_init),
                VNL_ROW_SCRIPT(upgrades_grow_step));

}  // namespace scr_upgrades
