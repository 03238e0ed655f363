// scr_upgrades: what the other units of the game call directly.
#pragma once

#include "runner/Script/CompiledGame.h"

namespace scr_upgrades {
// upgrades_init(): the upgrade tree; upgrade_points = 0.
VNL_DECLARE_SCRIPT(upgrades_init);
// upgrades_grow_step(): once a frame.
VNL_DECLARE_SCRIPT(upgrades_grow_step);
extern const vnl::Unit kUnit;
}  // namespace scr_upgrades
