// scr_balance: the gameplay tuning table. Every gameplay number is read by
// name from the global struct `balance` through bal(key), so the whole game is
// tuned here.
//
//   global.balance_defaults = method(global, balance_defaults);
//   global.balance_init = method(global, balance_init);
//   global.bal = method(global, bal);
//
//   function balance_defaults() { return { save_autosave_seconds : 180, ... }; }
//   function balance_init() { global.balance = balance_defaults(); }
//   function bal(key) { return variable_struct_get(global.balance, key); }
//
// The members are made in the order below; readers build some key names at
// run time and probe keys the table lacks, so it holds exactly these keys.
#include "game/scr_balance/scr_balance.h"

namespace scr_balance {

// The declarations below give the rest of the unit its handles: a name listed with VNL_BUILTIN is
// used as fn_ plus that name, and one listed with VNL_VAR as var_ plus that name. The same var_
// handle serves for a global, as with var_balance, and for a struct member, as with every tuning
// key.
VNL_UNIT();
VNL_BUILTIN(NewVNLObject, "@@NewVNLObject@@");
VNL_BUILTIN(variable_struct_get, "variable_struct_get");
VNL_VAR(balance);
VNL_VAR(balance_defaults);
VNL_VAR(balance_init);
VNL_VAR(bal);

// From here on come the tuning keys. A key needs both a declaration here and a row in kDefaults: a
// row without a declaration does not compile, while a declaration without a row compiles but
// leaves the key out of the struct, so bal gives undefined for it. The order that counts is that
// of the rows, not of these lines; the two run alike so that they can be compared by eye.
VNL_VAR(save_autosave_seconds);
// game_init copies start_food and start_water, 50 and 80 by default, into the global food and
// water_free. Those copies then change on their own, so a new value in the table shows only at the
// next game_init.
VNL_VAR(start_food);
VNL_VAR(start_water);
// pixels_to_cm divides by this value on every call, so a change rescales all length already grown
// as well as new length. At the default of 3.2, a strand of 320 pixels counts as 100 cm.
VNL_VAR(pixels_per_cm);
// game_step divides the grown length in cm by this value to count upgrade points, so it has to
// stay above 0. With the defaults, one point takes 1000 cm, which at 3.2 pixels per cm is 3200
// pixels of growth.
VNL_VAR(xp_length_step_cm);
VNL_VAR(base_shot_range);
VNL_VAR(base_shot_spread);
VNL_VAR(shot_pull_scale);
VNL_VAR(base_shot_water_cost);
VNL_VAR(base_node_food_cost);
VNL_VAR(base_random_node_chance);
VNL_VAR(growth_min_length);
VNL_VAR(growth_side_branches);
VNL_VAR(base_hardsoil_penetration);
VNL_VAR(hardsoil_speed_multiplier);
VNL_VAR(hardsoil_water_multiplier);
VNL_VAR(deepsoil_speed_multiplier);
VNL_VAR(deepsoil_water_multiplier);
VNL_VAR(deepsoil_shot_food_cost);
VNL_VAR(perk_green_discount);
VNL_VAR(perk_yellow_time_cut);
VNL_VAR(task_reward_points);
VNL_VAR(migration_spore_mushrooms);
VNL_VAR(migration_food);
VNL_VAR(migration_water);
// The value column of the table holds doubles, so an on or off setting such as this one is stored
// as a number, here 0, and not as a bool.
VNL_VAR(stone_passable);
VNL_VAR(surface_build_band_px);
VNL_VAR(mushroom_build_reach_px);
VNL_VAR(mushroom_min_gap_px);
VNL_VAR(spore_mushroom_cost);
VNL_VAR(spore_mushroom_water_cost);
VNL_VAR(spore_release_cost);
VNL_VAR(spore_base_count);
VNL_VAR(spore_base_weight);
VNL_VAR(spore_base_node_chance);
VNL_VAR(spore_shroom_gap_px);
VNL_VAR(predator_mushroom_cost);
VNL_VAR(predator_mushroom_water_cost);
VNL_VAR(predator_food_per_fly);
VNL_VAR(predator_fly_orbit_count);
VNL_VAR(predator_catch_interval);
VNL_VAR(repeller_mushroom_cost);
VNL_VAR(repeller_mushroom_water_cost);
VNL_VAR(repeller_regen_cost);
VNL_VAR(repeller_trigger_radius);
VNL_VAR(repeller_base_charges);
VNL_VAR(tree_mushroom_cost);
VNL_VAR(tree_mushroom_water_cost);
VNL_VAR(tree_water_per_drop);
VNL_VAR(tree_drop_interval);
VNL_VAR(tree_build_reach_px);
VNL_VAR(digger_mushroom_cost);
VNL_VAR(experience_mushroom_cost);
VNL_VAR(experience_mushroom_water_cost);
VNL_VAR(experience_cost_growth);
VNL_VAR(experience_point_interval);
VNL_VAR(experience_crow_interval);
VNL_VAR(experience_crow_offset);
VNL_VAR(stinky_mushroom_cost);
VNL_VAR(stinky_mushroom_water_cost);
VNL_VAR(stinky_squirrel_reach_px);
VNL_VAR(stinky_squirrel_reach_max_px);
// The defaults keep this pair in order, 70 for the min and 240 for the max. Nothing in
// balance_defaults compares two rows, so whoever tunes one of them has to look at the other.
VNL_VAR(digger_water_cost_min);
VNL_VAR(digger_water_cost_max);
VNL_VAR(digger_strand_count);
VNL_VAR(animal_interval_jitter);
VNL_VAR(animal_interval_per_mushroom);
VNL_VAR(animal_interval_max_cut);
VNL_VAR(hedgehog_spawn_interval);
// Another pair that is kept in order only by its rows, here 60 and 90.
VNL_VAR(hedgehog_first_delay_min);
VNL_VAR(hedgehog_first_delay_max);
VNL_VAR(hedgehog_speed);
VNL_VAR(hedgehog_reach_px);
VNL_VAR(boar_spawn_interval);
VNL_VAR(boar_first_delay);
VNL_VAR(boar_speed);
VNL_VAR(boar_hits);
VNL_VAR(boar_reach_px);
VNL_VAR(squirrel_spawn_interval);
VNL_VAR(squirrel_speed);
VNL_VAR(squirrel_run_speed);
VNL_VAR(squirrel_repeller_reach_px);
VNL_VAR(crow_spawn_interval);
VNL_VAR(crow_dive_speed);
VNL_VAR(crow_climb_speed);
VNL_VAR(life_near_screens);
VNL_VAR(life_far_interval_frames);
VNL_VAR(worm_far_catch_per_1000px_min);
VNL_VAR(worm_far_cap_per_screen_min);
VNL_VAR(leaf_spawn_interval);
VNL_VAR(leaf_absorb_radius);
VNL_VAR(leaf_absorb_time);
VNL_VAR(leaf_min_hang_frames);
VNL_VAR(leaf_food_reward);
VNL_VAR(worm_max_count);
VNL_VAR(worm_spawn_interval);
VNL_VAR(worm_depth_min_px);
VNL_VAR(worm_depth_screens);
VNL_VAR(worm_spawn_below_screens);
VNL_VAR(worm_speed);
VNL_VAR(worm_hardsoil_speed);
VNL_VAR(worm_catch_radius);
VNL_VAR(worm_catch_check_frames);
VNL_VAR(worm_absorb_time);
VNL_VAR(worm_food_reward);
VNL_VAR(worm_rain_speed);
VNL_VAR(consumptor_mushroom_cost);
VNL_VAR(consumptor_mushroom_water_cost);
VNL_VAR(consumptor_tree_slots);
VNL_VAR(consumptor_tree_minutes);
VNL_VAR(consumptor_tree_food);
VNL_VAR(consumptor_log_minutes);
VNL_VAR(consumptor_log_food);
VNL_VAR(consumptor_fallen_minutes);
VNL_VAR(consumptor_fallen_food);
VNL_VAR(consumptor_stump_minutes);
VNL_VAR(consumptor_stump_food);
VNL_VAR(consumptor_tree_top_row);
VNL_VAR(consumptor_min_gap_px);
VNL_VAR(upgrade_cost_base);
VNL_VAR(upgrade_cost_growth);
VNL_VAR(upgrade_cost_tier_mult);
VNL_VAR(upg_shot_range_per_level);
VNL_VAR(upg_shot_range_max_level);
VNL_VAR(upg_shot_width_per_level);
VNL_VAR(upg_shot_width_max_level);
VNL_VAR(upg_water_efficiency_per_level);
VNL_VAR(upg_water_efficiency_max_level);
VNL_VAR(upg_node_efficiency_per_level);
VNL_VAR(upg_node_efficiency_max_level);
VNL_VAR(upg_budding_chance_per_level);
VNL_VAR(upg_budding_chance_max_level);
VNL_VAR(upg_soil_penetration_per_level);
VNL_VAR(upg_soil_penetration_max_level);
VNL_VAR(upg_unlock_spore_cost);
VNL_VAR(upg_spore_count_per_level);
VNL_VAR(upg_spore_count_max_level);
VNL_VAR(upg_spore_lightness_per_level);
VNL_VAR(upg_spore_lightness_max_level);
VNL_VAR(upg_spore_quality_per_level);
VNL_VAR(upg_spore_quality_max_level);
VNL_VAR(upg_unlock_predator_cost);
VNL_VAR(upg_predator_digestion_per_level);
VNL_VAR(upg_predator_digestion_max_level);
VNL_VAR(upg_predator_yield_per_level);
VNL_VAR(upg_predator_yield_max_level);
VNL_VAR(upg_unlock_repeller_cost);
VNL_VAR(upg_repeller_autoregen_per_level);
VNL_VAR(upg_repeller_autoregen_max_level);
VNL_VAR(repeller_autoregen_minutes_first);
VNL_VAR(repeller_autoregen_minutes_step);
VNL_VAR(repeller_autoregen_minutes_min);
VNL_VAR(upg_repeller_regen_cost_per_level);
VNL_VAR(upg_repeller_regen_cost_max_level);
VNL_VAR(upg_unlock_tree_cost);
VNL_VAR(upg_unlock_digger_cost);
VNL_VAR(upg_unlock_stinky_cost);
VNL_VAR(upg_unlock_experience_cost);
VNL_VAR(upg_stinky_width_per_level);
VNL_VAR(upg_stinky_width_max_level);
VNL_VAR(upg_digger_length_per_level);
VNL_VAR(upg_digger_length_max_level);
VNL_VAR(upg_tree_water_yield_per_level);
VNL_VAR(upg_tree_water_yield_max_level);
VNL_VAR(upg_tree_drop_rate_per_level);
VNL_VAR(upg_tree_drop_rate_max_level);
VNL_VAR(upg_unlock_absorption_cost);
VNL_VAR(upg_absorption_speed_per_level);
VNL_VAR(upg_absorption_speed_max_level);
VNL_VAR(upg_absorption_yield_per_level);
VNL_VAR(upg_absorption_yield_max_level);
VNL_VAR(upg_unlock_protein_cost);
VNL_VAR(upg_unlock_parasitism_cost);
VNL_VAR(upg_parasitism_speed_per_level);
VNL_VAR(upg_parasitism_speed_max_level);
VNL_VAR(upg_parasitism_yield_per_level);
VNL_VAR(upg_parasitism_yield_max_level);

// This only binds the three functions to their globals; it does not fill global.balance. The table
// exists only once balance_init has run, which game_init sees to near its start. Other units may
// skip these globals and call the vnl_Script_ functions directly, as scr_game does, so giving
// global.bal another function would not change what those direct callers get.
VNL_GLOBAL_SCRIPT(scr_balance) {
    VNL_LINE(1);
    vnl::SetGlobal(var_balance_defaults, vnl::Method(self, vnl_Script_balance_defaults));
    VNL_LINE(2);
    vnl::SetGlobal(var_balance_init, vnl::Method(self, vnl_Script_balance_init));
    VNL_LINE(3);
    vnl::SetGlobal(var_bal, vnl::Method(self, vnl_Script_bal));
    return result;
}

namespace {

// One row of the table. Because the value is a double, a row can hold only a number; a string or
// an array as a default would need another kind of row or a separate step in balance_defaults.
struct Default {
    // A reference and not a copy: the row names the unit's own record for the key, so
    // balance_defaults sees whatever that record holds at the time of the call, not what it held
    // when the table was set up.
    vnl::VariableRecord& key;
    // The table neither stores nor converts units. Seconds, minutes, frames, pixels and plain
    // factors all stand here as bare numbers, so a changed value must stay in the unit its readers
    // already use.
    double value;
};

// The table: key and default, in the order the members are made.
const Default kDefaults[] = {
    {var_save_autosave_seconds, 180},
    {var_start_food, 50},
    {var_start_water, 80},
    {var_pixels_per_cm, 3.2},
    {var_xp_length_step_cm, 1000},
    {var_base_shot_range, 256},
    {var_base_shot_spread, 1},
    {var_shot_pull_scale, 1},
    {var_base_shot_water_cost, 5},
    {var_base_node_food_cost, 5},
    {var_base_random_node_chance, 0},
    {var_growth_min_length, 48},
    {var_growth_side_branches, 4},
    {var_base_hardsoil_penetration, 0},
    {var_hardsoil_speed_multiplier, 0.35},
    {var_hardsoil_water_multiplier, 2},
    {var_deepsoil_speed_multiplier, 0.2},
    {var_deepsoil_water_multiplier, 5},
    {var_deepsoil_shot_food_cost, 10},
    {var_perk_green_discount, 0.25},
    {var_perk_yellow_time_cut, 0.5},
    {var_task_reward_points, 2},
    {var_migration_spore_mushrooms, 100},
    {var_migration_food, 10000},
    {var_migration_water, 10000},
    {var_stone_passable, 0},
    {var_surface_build_band_px, 40},
    {var_mushroom_build_reach_px, 110},
    {var_mushroom_min_gap_px, 84},
    {var_spore_mushroom_cost, 10},
    {var_spore_mushroom_water_cost, 10},
    {var_spore_release_cost, 10},
    {var_spore_base_count, 28},
    {var_spore_base_weight, 1},
    {var_spore_base_node_chance, 0.16},
    {var_spore_shroom_gap_px, 14},
    {var_predator_mushroom_cost, 10},
    {var_predator_mushroom_water_cost, 25},
    {var_predator_food_per_fly, 3},
    {var_predator_fly_orbit_count, 3},
    {var_predator_catch_interval, 8400},
    {var_repeller_mushroom_cost, 15},
    {var_repeller_mushroom_water_cost, 15},
    {var_repeller_regen_cost, 10},
    {var_repeller_trigger_radius, 70},
    {var_repeller_base_charges, 1},
    {var_tree_mushroom_cost, 20},
    {var_tree_mushroom_water_cost, 5},
    {var_tree_water_per_drop, 5},
    {var_tree_drop_interval, 3600},
    {var_tree_build_reach_px, 190},
    {var_digger_mushroom_cost, 60},
    {var_experience_mushroom_cost, 40},
    {var_experience_mushroom_water_cost, 60},
    {var_experience_cost_growth, 1.5},
    {var_experience_point_interval, 180},
    {var_experience_crow_interval, 150},
    {var_experience_crow_offset, 40},
    {var_stinky_mushroom_cost, 20},
    {var_stinky_mushroom_water_cost, 20},
    {var_stinky_squirrel_reach_px, 160},
    {var_stinky_squirrel_reach_max_px, 320},
    {var_digger_water_cost_min, 70},
    {var_digger_water_cost_max, 240},
    {var_digger_strand_count, 10},
    {var_animal_interval_jitter, 0.33},
    {var_animal_interval_per_mushroom, 0.01},
    {var_animal_interval_max_cut, 0.6},
    {var_hedgehog_spawn_interval, 240},
    {var_hedgehog_first_delay_min, 60},
    {var_hedgehog_first_delay_max, 90},
    {var_hedgehog_speed, 2.4},
    {var_hedgehog_reach_px, 48},
    {var_boar_spawn_interval, 300},
    {var_boar_first_delay, 720},
    {var_boar_speed, 8.3},
    {var_boar_hits, 3},
    {var_boar_reach_px, 36},
    {var_squirrel_spawn_interval, 180},
    {var_squirrel_speed, 4},
    {var_squirrel_run_speed, 6},
    {var_squirrel_repeller_reach_px, 40},
    {var_crow_spawn_interval, 240},
    {var_crow_dive_speed, 12},
    {var_crow_climb_speed, 7},
    {var_life_near_screens, 1.5},
    {var_life_far_interval_frames, 120},
    {var_worm_far_catch_per_1000px_min, 0.3},
    {var_worm_far_cap_per_screen_min, 1},
    {var_leaf_spawn_interval, 2700},
    {var_leaf_absorb_radius, 110},
    {var_leaf_absorb_time, 1200},
    {var_leaf_min_hang_frames, 30},
    {var_leaf_food_reward, 2},
    {var_worm_max_count, 16},
    {var_worm_spawn_interval, 900},
    {var_worm_depth_min_px, 48},
    {var_worm_depth_screens, 3.5},
    {var_worm_spawn_below_screens, 2},
    {var_worm_speed, 0.3},
    {var_worm_hardsoil_speed, 0.5},
    {var_worm_catch_radius, 36},
    {var_worm_catch_check_frames, 10},
    {var_worm_absorb_time, 1500},
    {var_worm_food_reward, 2},
    {var_worm_rain_speed, 4},
    {var_consumptor_mushroom_cost, 20},
    {var_consumptor_mushroom_water_cost, 15},
    {var_consumptor_tree_slots, 6},
    {var_consumptor_tree_minutes, 24},
    {var_consumptor_tree_food, 300},
    {var_consumptor_log_minutes, 18},
    {var_consumptor_log_food, 180},
    {var_consumptor_fallen_minutes, 12},
    {var_consumptor_fallen_food, 120},
    {var_consumptor_stump_minutes, 6},
    {var_consumptor_stump_food, 60},
    {var_consumptor_tree_top_row, 323},
    {var_consumptor_min_gap_px, 34},
    {var_upgrade_cost_base, 1},
    {var_upgrade_cost_growth, 1.4},
    {var_upgrade_cost_tier_mult, 1.25},
    {var_upg_shot_range_per_level, 0.2125},
    {var_upg_shot_range_max_level, 10},
    {var_upg_shot_width_per_level, 0.15},
    {var_upg_shot_width_max_level, 8},
    {var_upg_water_efficiency_per_level, 0.07},
    {var_upg_water_efficiency_max_level, 8},
    {var_upg_node_efficiency_per_level, 0.08},
    {var_upg_node_efficiency_max_level, 8},
    {var_upg_budding_chance_per_level, 0.1},
    {var_upg_budding_chance_max_level, 10},
    {var_upg_soil_penetration_per_level, 0.15},
    {var_upg_soil_penetration_max_level, 5},
    {var_upg_unlock_spore_cost, 2},
    {var_upg_spore_count_per_level, 0.2},
    {var_upg_spore_count_max_level, 6},
    {var_upg_spore_lightness_per_level, 0.12},
    {var_upg_spore_lightness_max_level, 6},
    {var_upg_spore_quality_per_level, 0.05},
    {var_upg_spore_quality_max_level, 6},
    {var_upg_unlock_predator_cost, 3},
    {var_upg_predator_digestion_per_level, 0.06},
    {var_upg_predator_digestion_max_level, 6},
    {var_upg_predator_yield_per_level, 0.5},
    {var_upg_predator_yield_max_level, 6},
    {var_upg_unlock_repeller_cost, 3},
    {var_upg_repeller_autoregen_per_level, 1},
    {var_upg_repeller_autoregen_max_level, 5},
    {var_repeller_autoregen_minutes_first, 5},
    {var_repeller_autoregen_minutes_step, 1},
    {var_repeller_autoregen_minutes_min, 1},
    {var_upg_repeller_regen_cost_per_level, 0.15},
    {var_upg_repeller_regen_cost_max_level, 4},
    {var_upg_unlock_tree_cost, 3},
    {var_upg_unlock_digger_cost, 4},
    {var_upg_unlock_stinky_cost, 3},
    {var_upg_unlock_experience_cost, 5},
    {var_upg_stinky_width_per_level, 1},
    {var_upg_stinky_width_max_level, 4},
    {var_upg_digger_length_per_level, 0.4},
    {var_upg_digger_length_max_level, 5},
    {var_upg_tree_water_yield_per_level, 0.1},
    {var_upg_tree_water_yield_max_level, 6},
    {var_upg_tree_drop_rate_per_level, 0.06},
    {var_upg_tree_drop_rate_max_level, 6},
    {var_upg_unlock_absorption_cost, 3},
    {var_upg_absorption_speed_per_level, 0.15},
    {var_upg_absorption_speed_max_level, 6},
    {var_upg_absorption_yield_per_level, 0.5},
    {var_upg_absorption_yield_max_level, 6},
    {var_upg_unlock_protein_cost, 4},
    {var_upg_unlock_parasitism_cost, 5},
    {var_upg_parasitism_speed_per_level, 0.15},
    {var_upg_parasitism_speed_max_level, 6},
    {var_upg_parasitism_yield_per_level, 0.1},
    {var_upg_parasitism_yield_max_level, 6},
};

}  // namespace

// Builds the struct afresh on every call, by walking kDefaults from top to bottom. Each caller
// therefore gets a struct of its own: changing a member of it touches neither kDefaults nor a
// struct made by an earlier call, which is what lets balance_init restore the defaults at any
// time.
VNL_SCRIPT(balance_defaults) {
    VNL_LINE(5);
    // The struct starts without members, so after the loop it holds the keys of kDefaults and
    // nothing else.
    vnl::Local table = vnl::EmptyStruct(self, other, fn_NewVNLObject);
    // The new struct's only holder is this local while its members are made.
    vnl::RootScope root(table);
    // The walk order is the order in which the members are made, so moving a row in kDefaults also
    // moves its member. If a key stood in two rows, the later row would win: rows of 5 and then 8
    // for one key would leave 8.
    for (const Default& d : kDefaults) vnl::SetOn(table, d.key, d.value);
    VNL_RETURN(table);
}

// Puts a new struct in place of the old one instead of resetting it member by member. Any value
// changed in global.balance since the last call is dropped, and code that kept a reference to the
// old struct goes on seeing the old one. It has to run before the first bal, which is why
// game_init calls it ahead of the other init scripts.
VNL_SCRIPT(balance_init) {
    VNL_LINE(6);
    // balance_defaults returns a finished struct before the global is set, so no reader can find
    // global.balance half filled.
    vnl::SetGlobal(var_balance, VNL_CALL_SCRIPT(balance_defaults));
    return result;
}

// Looks the key up in global.balance on every call and keeps nothing between calls, so a member
// changed while the game runs counts from the next read on. For example, bal("pixels_per_cm")
// gives 3.2 after balance_init. The argument count of 1 also stands in the declaration in
// scr_balance.h, and the two have to agree.
VNL_SCRIPT_FIXED(bal, 1) {
    VNL_LINE(7);
    // The lookup raises no question about a misspelt key: it comes back as undefined, and the
    // trouble shows only where the caller computes with it. Code that builds key names at run time
    // has to test for undefined before using the result.
    VNL_RETURN(VNL_CALL(variable_struct_get, vnl::GetGlobal(var_balance), VNL_ARG(0)));
}

// Lists the global code and each script of the unit. A new script needs a row here, a binding in
// the global code above if it is to be reached through a global, and a declaration in
// scr_balance.h if other units are to call it directly.
VNL_SCRIPT_ROWS(scr_balance,
                VNL_ROW_GLOBAL(scr_balance),
                VNL_ROW_SCRIPT(balance_defaults),
                VNL_ROW_SCRIPT(balance_init),
                VNL_ROW_SCRIPT(bal));

}  // namespace scr_balance
