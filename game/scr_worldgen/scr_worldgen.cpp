// scr_worldgen: the world-generation tuning table. Every number that shapes
// the generated world is read by name from the global struct `worldgen`
// through wld(key).
//
//   global.worldgen_defaults = method(global, worldgen_defaults);
//   global.worldgen_init = method(global, worldgen_init);
//   global.wld = method(global, wld);
//
//   function worldgen_defaults() { return { surface_height_px : 480, ... }; }
//   function worldgen_init() { global.worldgen = worldgen_defaults(); }
//   function wld(key) { return variable_struct_get(global.worldgen, key); }
//
// Switches are the numbers 1 and 0; ten keys hold [min, max] arrays, made
// anew by every call of worldgen_defaults.
#include "game/scr_worldgen/scr_worldgen.h"

namespace scr_worldgen {

// Builds a struct of named tuning numbers from one static table and hands its values out by name.
// The global script only publishes three methods; the numbers exist once worldgen_init has stored
// a table in global.worldgen, so that call has to come before the first wld. worldgen_defaults
// walks kDefaults and makes a fresh struct each time, copying plain numbers and cutting arrays out
// of kArrays. Since wld looks the key up in the global struct on each call, a value changed there
// takes effect at the next read.
VNL_UNIT();
VNL_BUILTIN(NewVNLObject, "@@NewVNLObject@@");
VNL_BUILTIN(variable_struct_get, "variable_struct_get");
// The live table that wld reads. The three names after it are the global slots for the methods,
// separate from the script functions they point to.
VNL_VAR(worldgen);
VNL_VAR(worldgen_defaults);
VNL_VAR(worldgen_init);
VNL_VAR(wld);

// From here on come the keys of the table. A new key needs both a record here and a row in
// kDefaults: the record only supplies the name, and without a row the struct gets no such member
// for wld to find.
VNL_VAR(surface_height_px);
VNL_VAR(reference_tile_size);
VNL_VAR(underground_screen_depth);
VNL_VAR(bottom_water_layer_tiles);
VNL_VAR(water_per_tile);
VNL_VAR(chunk_cols);
VNL_VAR(soil_first_rows);
VNL_VAR(soil_band_rows);
VNL_VAR(dense_soil_depth_screens);
VNL_VAR(dense_food_multiplier);
VNL_VAR(deep_soil_depth_screens);
VNL_VAR(deep_food_multiplier);
VNL_VAR(deep_food_clump_chance);
VNL_VAR(deep_food_clump_max_extra);
VNL_VAR(deep_food_clump_spread_tiles);
VNL_VAR(ocean_after_deep_screens);
VNL_VAR(ocean_clear_margin_px);
VNL_VAR(turf_offset_y);
VNL_VAR(dirt_spacing_px);
VNL_VAR(dirt_chance);
VNL_VAR(stone_spacing_px);
VNL_VAR(stone_chance);
VNL_VAR(stone_shove_power);
VNL_VAR(stone_shove_reach);
VNL_VAR(stone_shove_lead);
VNL_VAR(stone_shove_spin);
VNL_VAR(stone_shove_wobble);
VNL_VAR(stone_drag);
VNL_VAR(stone_pass_on);
// Separate from stones_enabled further down: this one defaults to 1, that one to 0, and the
// cluster and pillar painters look only at stones_enabled.
VNL_VAR(stone_deposits_enabled);
VNL_VAR(stone_deposit_tries);
VNL_VAR(stone_deposit_chance);
VNL_VAR(stone_deposit_min_radius_cells);
VNL_VAR(stone_deposit_max_radius_cells);
VNL_VAR(stone_deposit_size_bias);
VNL_VAR(stone_deposit_min_lobes);
VNL_VAR(stone_deposit_max_lobes);
VNL_VAR(stone_deposit_nibble_chance);
VNL_VAR(stone_deposit_grow_chance);
VNL_VAR(stone_deposit_gap_cells);
VNL_VAR(stone_water_clearance_px);
VNL_VAR(stone_deposit_deep_mult);
VNL_VAR(stone_deposit_deep_chance);
VNL_VAR(stone_deposit_deep_max_radius_cells);
VNL_VAR(surface_obstacles_enabled);
// This range is two keys with a number each, while the cave ranges below are one key holding an
// array of two. A reader has to know which form a key has, because wld returns whatever is stored.
VNL_VAR(surface_obstacle_gap_min_px);
VNL_VAR(surface_obstacle_gap_max_px);
VNL_VAR(maze_every);
VNL_VAR(maze_min_width_screens);
VNL_VAR(maze_max_width_screens);
VNL_VAR(maze_extra_entrances_min);
VNL_VAR(maze_extra_entrances_max);
VNL_VAR(maze_branches_min);
VNL_VAR(maze_branches_max);
VNL_VAR(maze_join_chance);
VNL_VAR(maze_chamber_chance);
VNL_VAR(maze_max_chambers);
VNL_VAR(maze_water_share);
VNL_VAR(maze_food_min);
VNL_VAR(maze_food_max);
VNL_VAR(maze_water_amount);
VNL_VAR(maze_tunnel_min_cells);
VNL_VAR(maze_tunnel_max_cells);
VNL_VAR(maze_bulge_chance);
VNL_VAR(maze_solid_max_cells);
VNL_VAR(maze_hollow_food_min);
VNL_VAR(maze_hollow_food_max);
VNL_VAR(maze_hollow_water_share);
VNL_VAR(surface_wall_min_start_px);
VNL_VAR(surface_wall_min_width_cells);
VNL_VAR(surface_wall_max_width_cells);
VNL_VAR(surface_wall_depth_screens);
VNL_VAR(surface_wall_side_bite_chance);
VNL_VAR(surface_wall_min_deep_width_cells);
VNL_VAR(surface_wall_lake_tunnel_rows);
// Off by default. Both stone painters read it first and return before drawing anything unless it
// is above zero.
VNL_VAR(stones_enabled);
VNL_VAR(stone_cluster_frequency);
// The painter picks a whole step from min to max, both included: 2 and 4 give radii of 2, 3 or 4
// for a hash below 1. It divides by the radius, so the minimum must stay above zero. The height
// radius is one less, but at least 1.
VNL_VAR(stone_cluster_min_radius);
VNL_VAR(stone_cluster_max_radius);
VNL_VAR(stone_pillar_chance);
VNL_VAR(water_lake_tries);
VNL_VAR(water_lake_chance);
VNL_VAR(water_lake_gap);
VNL_VAR(water_lake_big_chance_top);
VNL_VAR(water_lake_big_chance_bottom);
VNL_VAR(water_lake_small_chance_top);
VNL_VAR(water_lake_small_chance_bottom);
VNL_VAR(water_lake_small_amount);
VNL_VAR(water_lake_medium_amount);
VNL_VAR(water_lake_big_amount);
VNL_VAR(food_spawn_near_min_px);
VNL_VAR(food_spawn_near_max_px);
VNL_VAR(food_distance_rarity_px);
VNL_VAR(food_clump_chance);
VNL_VAR(start_screen_food_min);
VNL_VAR(start_screen_food_max);
VNL_VAR(start_side_screen_food_min);
VNL_VAR(food_clump_max_extra);
VNL_VAR(caves_enabled);
VNL_VAR(caves_clearance_px);
VNL_VAR(caves_clear_deposit_max_cells);
VNL_VAR(caves_host_reach_screens);
VNL_VAR(caves_margin_px);
// An array key: its row has first 0 and count 2, which picks 1.4 and 2.2 from kArrays. The growth
// and jitter keys that follow are single numbers again.
VNL_VAR(caves_blue_first_x);
VNL_VAR(caves_blue_depth);
VNL_VAR(caves_blue_every_x);
VNL_VAR(caves_blue_gap_growth);
VNL_VAR(caves_blue_jitter);
VNL_VAR(caves_extend_ahead_screens);
VNL_VAR(caves_purple_x);
VNL_VAR(caves_purple_depth);
VNL_VAR(caves_clay_x);
VNL_VAR(caves_clay_depth);
VNL_VAR(caves_yellow_x);
VNL_VAR(caves_yellow_depth);
VNL_VAR(rock_clusters_enabled);
VNL_VAR(rock_cluster_every_x);
VNL_VAR(rock_cluster_deep_every_x);
VNL_VAR(rock_cluster_jitter_x);
VNL_VAR(rock_cluster_per_side);
VNL_VAR(rock_cluster_min_cells);
VNL_VAR(rock_cluster_max_cells);
VNL_VAR(bones_tries_per_layer);
VNL_VAR(bones_chance);
// This pair and the next use the last four numbers of kArrays, at 16 and 18. Inserting a number
// earlier in kArrays shifts all later ones, so the first field of each later row must move with
// it; adding at the end shifts nothing.
VNL_VAR(bones_big_x);
VNL_VAR(bones_big_depth);
VNL_VAR(bush_chance);
VNL_VAR(bush_spacing_min_px);
VNL_VAR(bush_spacing_max_px);
VNL_VAR(plant_chance);
VNL_VAR(plant_spacing_min_px);
VNL_VAR(plant_spacing_max_px);
VNL_VAR(decor_tree_chance);
VNL_VAR(decor_tree_spacing_min_px);
VNL_VAR(decor_tree_spacing_max_px);
VNL_VAR(start_tree_clear_px);
VNL_VAR(stump_chunk_chance);
VNL_VAR(stump_tree_gap_px);
VNL_VAR(start_resource_min_shots);
VNL_VAR(start_resource_max_shots);

namespace {

// How a default is made: a number, the boolean true, or a new array of
// the numbers kArrays[first .. first + count).
enum class Kind { kNumber, kTrue, kArray };

// One row of the table. Rows are written as brace lists, so the order of these fields matters, and
// a row that stops after the value is a plain number.
struct Default {
    // A reference to the name's record, not a copy, so the row sets the member through the same
    // record that the rest of the unit uses.
    vnl::VariableRecord& key;
    // Read only for kNumber. Array rows put 0 here just to reach the fields behind it.
    double value;
    Kind kind = Kind::kNumber;
    // Start and length of the slice in kArrays, used only by kArray rows. first + count may not go
    // past the 20 numbers there; the last row, 18 and 2, ends exactly at that limit.
    int first = 0;
    int count = 0;
};

// The elements of the array defaults, one after another.
const double kArrays[] = {1.4, 2.2, 0.6, 2.3, 2.8, 4, 1.2, 2.5, 0.8, 3.5, 3.6, 5.4, 3.5, 7, 6.8, 9.3, 6, 10, 7.2, 9.2};

// The table: key and default, in the order the members are made.
const Default kDefaults[] = {
    {var_surface_height_px, 480},
    {var_reference_tile_size, 64},
    {var_underground_screen_depth, 3},
    {var_bottom_water_layer_tiles, 3},
    {var_water_per_tile, 200},
    {var_chunk_cols, 16},
    {var_soil_first_rows, 2},
    {var_soil_band_rows, 3},
    {var_dense_soil_depth_screens, 3},
    {var_dense_food_multiplier, 2},
    {var_deep_soil_depth_screens, 6},
    {var_deep_food_multiplier, 3},
    {var_deep_food_clump_chance, 0.8},
    {var_deep_food_clump_max_extra, 14},
    {var_deep_food_clump_spread_tiles, 4.5},
    {var_ocean_after_deep_screens, 4},
    {var_ocean_clear_margin_px, 24},
    {var_turf_offset_y, 15},
    {var_dirt_spacing_px, 96},
    {var_dirt_chance, 0.7},
    {var_stone_spacing_px, 140},
    {var_stone_chance, 0.65},
    {var_stone_shove_power, 1.4},
    {var_stone_shove_reach, 6},
    {var_stone_shove_lead, 0.35},
    {var_stone_shove_spin, 0.06},
    {var_stone_shove_wobble, 0.5},
    {var_stone_drag, 0.86},
    {var_stone_pass_on, 0.35},
    {var_stone_deposits_enabled, 1},
    {var_stone_deposit_tries, 8},
    {var_stone_deposit_chance, 0.7},
    {var_stone_deposit_min_radius_cells, 1},
    {var_stone_deposit_max_radius_cells, 7},
    {var_stone_deposit_size_bias, 2},
    {var_stone_deposit_min_lobes, 2},
    {var_stone_deposit_max_lobes, 5},
    {var_stone_deposit_nibble_chance, 0.3},
    {var_stone_deposit_grow_chance, 0.22},
    {var_stone_deposit_gap_cells, 1},
    {var_stone_water_clearance_px, 48},
    {var_stone_deposit_deep_mult, 7},
    {var_stone_deposit_deep_chance, 0.9},
    {var_stone_deposit_deep_max_radius_cells, 9},
    {var_surface_obstacles_enabled, 1},
    {var_surface_obstacle_gap_min_px, 1500},
    {var_surface_obstacle_gap_max_px, 5500},
    {var_maze_every, 3},
    {var_maze_min_width_screens, 1},
    {var_maze_max_width_screens, 3},
    {var_maze_extra_entrances_min, 2},
    {var_maze_extra_entrances_max, 4},
    {var_maze_branches_min, 3},
    {var_maze_branches_max, 6},
    {var_maze_join_chance, 0.35},
    {var_maze_chamber_chance, 0.6},
    {var_maze_max_chambers, 4},
    {var_maze_water_share, 0.4},
    {var_maze_food_min, 14},
    {var_maze_food_max, 20},
    {var_maze_water_amount, 100},
    {var_maze_tunnel_min_cells, 1},
    {var_maze_tunnel_max_cells, 2},
    {var_maze_bulge_chance, 0.025},
    {var_maze_solid_max_cells, 6},
    {var_maze_hollow_food_min, 3},
    {var_maze_hollow_food_max, 6},
    {var_maze_hollow_water_share, 0.15},
    {var_surface_wall_min_start_px, 1600},
    {var_surface_wall_min_width_cells, 5},
    {var_surface_wall_max_width_cells, 9},
    {var_surface_wall_depth_screens, 3},
    {var_surface_wall_side_bite_chance, 0.35},
    {var_surface_wall_min_deep_width_cells, 4},
    {var_surface_wall_lake_tunnel_rows, 3},
    {var_stones_enabled, 0},
    {var_stone_cluster_frequency, 0.22},
    {var_stone_cluster_min_radius, 2},
    {var_stone_cluster_max_radius, 4},
    {var_stone_pillar_chance, 0.12},
    {var_water_lake_tries, 5},
    {var_water_lake_chance, 0.6},
    {var_water_lake_gap, 24},
    {var_water_lake_big_chance_top, 0.05},
    {var_water_lake_big_chance_bottom, 0.6},
    {var_water_lake_small_chance_top, 0.6},
    {var_water_lake_small_chance_bottom, 0.1},
    {var_water_lake_small_amount, 25},
    {var_water_lake_medium_amount, 67},
    {var_water_lake_big_amount, 150},
    {var_food_spawn_near_min_px, 200},
    {var_food_spawn_near_max_px, 440},
    {var_food_distance_rarity_px, 16000},
    {var_food_clump_chance, 0.45},
    {var_start_screen_food_min, 65},
    {var_start_screen_food_max, 70},
    {var_start_side_screen_food_min, 35},
    {var_food_clump_max_extra, 9},
    {var_caves_enabled, 1},
    {var_caves_clearance_px, 72},
    {var_caves_clear_deposit_max_cells, 60},
    {var_caves_host_reach_screens, 40},
    {var_caves_margin_px, 80},
    {var_caves_blue_first_x, 0, Kind::kArray, 0, 2},
    {var_caves_blue_depth, 0, Kind::kArray, 2, 2},
    {var_caves_blue_every_x, 10},
    {var_caves_blue_gap_growth, 1.25},
    {var_caves_blue_jitter, 0.2},
    {var_caves_extend_ahead_screens, 6},
    {var_caves_purple_x, 0, Kind::kArray, 4, 2},
    {var_caves_purple_depth, 0, Kind::kArray, 6, 2},
    {var_caves_clay_x, 0, Kind::kArray, 8, 2},
    {var_caves_clay_depth, 0, Kind::kArray, 10, 2},
    {var_caves_yellow_x, 0, Kind::kArray, 12, 2},
    {var_caves_yellow_depth, 0, Kind::kArray, 14, 2},
    {var_rock_clusters_enabled, 1},
    {var_rock_cluster_every_x, 4.5},
    {var_rock_cluster_deep_every_x, 4.5},
    {var_rock_cluster_jitter_x, 1.2},
    {var_rock_cluster_per_side, 10},
    {var_rock_cluster_min_cells, 20},
    {var_rock_cluster_max_cells, 28},
    {var_bones_tries_per_layer, 4},
    {var_bones_chance, 0.22},
    {var_bones_big_x, 0, Kind::kArray, 16, 2},
    {var_bones_big_depth, 0, Kind::kArray, 18, 2},
    {var_bush_chance, 0.7},
    {var_bush_spacing_min_px, 180},
    {var_bush_spacing_max_px, 520},
    {var_plant_chance, 0.75},
    {var_plant_spacing_min_px, 40},
    {var_plant_spacing_max_px, 170},
    {var_decor_tree_chance, 0.45},
    {var_decor_tree_spacing_min_px, 350},
    {var_decor_tree_spacing_max_px, 900},
    {var_start_tree_clear_px, 100},
    {var_stump_chunk_chance, 0.3},
    {var_stump_tree_gap_px, 30},
    {var_start_resource_min_shots, 2},
    {var_start_resource_max_shots, 3},
};

}  // namespace
// Binds the three functions to self and stores them as globals, so that scripts can call them by
// name. It doesn't build the table, so global.worldgen is not set by this step.
VNL_GLOBAL_SCRIPT(scr_worldgen) {
    VNL_LINE(1);
    vnl::SetGlobal(var_worldgen_defaults, vnl::Method(self, vnl_Script_worldgen_defaults));
    VNL_LINE(2);
    vnl::SetGlobal(var_worldgen_init, vnl::Method(self, vnl_Script_worldgen_init));
    VNL_LINE(3);
    vnl::SetGlobal(var_wld, vnl::Method(self, vnl_Script_wld));
    return result;
}

// Returns a complete new table and leaves global.worldgen alone, so a caller can look up a default
// without disturbing the values in use.
VNL_SCRIPT(worldgen_defaults) {
    VNL_LINE(5);
    vnl::Local table = vnl::EmptyStruct(self, other, fn_NewVNLObject);
    // The new struct's only holder is this local while its members are made.
    vnl::RootScope root(table);
    // Members are created in row order, so moving a row changes the order in which they are added
    // to the struct but not what wld returns.
    for (const Default& d : kDefaults) {
        switch (d.kind) {
            case Kind::kNumber:
                // Every plain number is stored as a double, including counts such as 16 and
                // switches such as 1.
                vnl::SetOn(table, d.key, d.value);
                break;
            case Kind::kTrue:
                vnl::SetOn(table, d.key, vnl::Bool(true));
                break;
            case Kind::kArray: {
                // Made inside the loop so that each table owns its arrays; changing an element in
                // one table can't alter the defaults returned by a later call.
                vnl::Local array = vnl::Array(self);
                // Copies the slice to indices from 0. For caves_purple_depth, first is 6, so
                // element 0 is 1.2 and element 1 is 2.5.
                for (int n = 0; n < d.count; ++n) vnl::SetItem(array, double(n), kArrays[d.first + n]);
                vnl::SetOn(table, d.key, array);
                break;
            }
        }
    }
    VNL_RETURN(table);
}

// Calling it again puts a new table in place of the old one, so any value changed in
// global.worldgen since the last call goes back to its default.
VNL_SCRIPT(worldgen_init) {
    VNL_LINE(6);
    vnl::SetGlobal(var_worldgen, VNL_CALL_SCRIPT(worldgen_defaults));
    return result;
}

// Returns the stored value as it is, a number for most keys and an array for the range keys.
// Callers that need a number convert it themselves, as the stone painters do.
VNL_SCRIPT_FIXED(wld, 1) {
    VNL_LINE(7);
    // The global is fetched on each call and not kept, so a table swapped in by worldgen_init is
    // seen at once. A key that is not in the struct yields undefined, not a default.
    VNL_RETURN(VNL_CALL(variable_struct_get, vnl::GetGlobal(var_worldgen), VNL_ARG(0)));
}

// Lists the four scripts defined above, with the global one in its own kind of row. The names must
// match the definitions, so renaming a script means changing its row too.
VNL_SCRIPT_ROWS(scr_worldgen,
                VNL_ROW_GLOBAL(scr_worldgen),
                VNL_ROW_SCRIPT(worldgen_defaults),
                VNL_ROW_SCRIPT(worldgen_init),
                VNL_ROW_SCRIPT(wld));

}  // namespace scr_worldgen
