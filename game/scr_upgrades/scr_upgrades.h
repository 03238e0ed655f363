// scr_upgrades: what the other units of the game call directly.
#pragma once

#include "runner/Script/CompiledGame.h"

namespace scr_upgrades {
// upgrades_init(): the 32 nodes of the tree in upgrade_defs, upgrade_levels
// {origin: 1}, upgrade_points 0, upgrade_trunks [] and upgrade_grow.
VNL_DECLARE_SCRIPT(upgrades_init);
// The queries by node id (upg_tree_pos and upg_tree_via take the record):
// an id that names no node answers 0, false, undefined or "locked".
VNL_DECLARE_FIXED_SCRIPT(upg_def, 1);
VNL_DECLARE_FIXED_SCRIPT(upg_tree_pos, 1);
VNL_DECLARE_FIXED_SCRIPT(upg_tree_via, 1);
VNL_DECLARE_SCRIPT(upg_children);
VNL_DECLARE_FIXED_SCRIPT(upg_level, 1);
VNL_DECLARE_FIXED_SCRIPT(upg_max_level, 1);
VNL_DECLARE_FIXED_SCRIPT(upg_bonus, 1);
VNL_DECLARE_FIXED_SCRIPT(upg_is_owned, 1);
VNL_DECLARE_FIXED_SCRIPT(upg_requirement_met, 1);
VNL_DECLARE_FIXED_SCRIPT(upg_cost, 1);
VNL_DECLARE_FIXED_SCRIPT(upg_can_buy, 1);
// upg_buy(id): buys the next level when upg_can_buy allows; true when it bought.
VNL_DECLARE_SCRIPT(upg_buy);
VNL_DECLARE_FIXED_SCRIPT(upg_state, 1);
// upgrades_grow_step(): once a frame, the tree view's strands towards their targets.
VNL_DECLARE_SCRIPT(upgrades_grow_step);
VNL_DECLARE_FIXED_SCRIPT(upg_grow, 1);
// The strand statistics, recomputed on every call from the levels and the tuning.
VNL_DECLARE_SCRIPT(myc_shot_range);
VNL_DECLARE_SCRIPT(myc_shot_range_max);
VNL_DECLARE_SCRIPT(myc_digger_range);
VNL_DECLARE_SCRIPT(myc_shot_spread);
VNL_DECLARE_SCRIPT(myc_shot_water_cost);
VNL_DECLARE_SCRIPT(myc_shot_water_rate);
VNL_DECLARE_SCRIPT(myc_node_food_cost);
VNL_DECLARE_SCRIPT(myc_budding_chance);
VNL_DECLARE_SCRIPT(myc_soil_penetration);
extern const vnl::Unit kUnit;
}  // namespace scr_upgrades
