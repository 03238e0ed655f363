// scr_world stand-ins: the world functions that the world script binds by
// name (scr_world_bindings.cpp) and that other issues build. Each is marked,
// answers nothing, false, [] or (for the perk multipliers, no perk owned) 1,
// and ignores its arguments, until the real function lands; then its body
// here and its line in SCR_WORLD_STANDIN_ROWS (scr_world_standins.h) go.
#include "game/scr_world/scr_world_standins.h"

namespace scr_world {

extern ::vnl::UnitRecords vnl_unit;

// world_tile_at, world_water_shown_at, world_is_passable, world_is_deep_soil,
// world_soil_water_factor, world_travel_cost, water_total and
// world_cave_solid_any stand in obj_mycelium_controller/scr_world_standins.cpp.
namespace standins {
VNL_BUILTIN(variable_global_exists, "variable_global_exists");
VNL_BUILTIN(variable_struct_get, "variable_struct_get");
VNL_BUILTIN(is_struct, "is_struct");
VNL_VAR(cave_taken);
VNL_VAR(id);
VNL_STRING(cave_taken_name, "cave_taken");
}  // namespace standins


// --- stand-ins: Caves, bones and perks (the caves and bones issue; the cave capture, perks and cave HUD issue) ---

VNL_SCRIPT(cave_defs) { VNL_RETURN(vnl::Array(self)); }
VNL_SCRIPT(cave_def) { return result; }
VNL_SCRIPT(cave_range) { return result; }
VNL_SCRIPT(cave_place) { return result; }
VNL_SCRIPT(cave_host_pick) { return result; }
VNL_SCRIPT(world_cave_rects) { VNL_RETURN(vnl::Array(self)); }
VNL_SCRIPT(cave_blue_place) { return result; }
VNL_SCRIPT(caves_extend) { return result; }
VNL_SCRIPT(world_clear_zones) { VNL_RETURN(vnl::Array(self)); }
VNL_SCRIPT(bone_kinds) { VNL_RETURN(vnl::Array(self)); }
VNL_SCRIPT(bone_kind_weight) { return result; }
VNL_SCRIPT(bone_kind_pick) { return result; }
VNL_SCRIPT(world_paint_bones) { return result; }
VNL_SCRIPT(world_big_bones) { return result; }
VNL_SCRIPT(world_draw_bones) { return result; }
VNL_SCRIPT(caves_mask_init) { return result; }
VNL_SCRIPT(cave_hash) { return result; }
VNL_SCRIPT(cave_branch_points) { VNL_RETURN(vnl::Array(self)); }
VNL_SCRIPT(cave_outline_build) { VNL_RETURN(vnl::Array(self)); }
VNL_SCRIPT(cave_solid_at) { VNL_RETURN(vnl::Bool(false)); }
VNL_SCRIPT(world_clear_caves) { return result; }
VNL_SCRIPT(perk_has) { VNL_RETURN(vnl::Bool(false)); }
// cave_taken(cave): the global cave_taken (game_init makes it a struct, over
// the function value the bindings gave the name) holds true under cave.id.
VNL_SCRIPT(cave_taken) {
    VNL_LINE(1);
    if (!vnl::Truth(vnl::CallBuiltin(self, other, standins::fn_variable_global_exists, standins::str_cave_taken_name))) VNL_RETURN(vnl::Bool(false));
    vnl::Local taken = vnl::GetGlobal(standins::var_cave_taken);
    if (!vnl::Truth(vnl::CallBuiltin(self, other, standins::fn_is_struct, taken))) VNL_RETURN(vnl::Bool(false));
    vnl::Local v = vnl::CallBuiltin(self, other, standins::fn_variable_struct_get, taken, vnl::GetOn(VNL_ARG(0), standins::var_id));
    VNL_RETURN(vnl::Bool(RValue_Kind(&v) == VALUE_BOOL && vnl::Truth(v)));
}
VNL_SCRIPT(caves_touch_at) { VNL_RETURN(vnl::Bool(false)); }
VNL_SCRIPT(cave_take) { return result; }
VNL_SCRIPT(perk_time_mult) { VNL_RETURN(1); }
VNL_SCRIPT(perk_cost_mult) { VNL_RETURN(1); }
VNL_SCRIPT(world_draw_cave) { return result; }
VNL_SCRIPT(caves_wrap_hit) { VNL_RETURN(vnl::Bool(false)); }
VNL_SCRIPT(caves_wrap_draw_visible) { return result; }
VNL_SCRIPT(cave_wrap_draw) { return result; }
VNL_SCRIPT(cave_popups_draw) { return result; }
VNL_SCRIPT(cave_perk_icons_draw) { return result; }
VNL_SCRIPT(cave_hover_tip) { return result; }
VNL_SCRIPT(perk_debug_next) { return result; }
VNL_SCRIPT(caves_debug_draw) { return result; }

// --- stand-ins: The stone terrain's tile-grid painters (the stone terrain issue) ---

VNL_SCRIPT(world_paint_stone_clusters) { return result; }
VNL_SCRIPT(world_paint_stone_pillar) { return result; }

// --- stand-ins: The chunk pipeline, queries, harvesting, water economy and start area (built now with the chunk pipeline issue) ---

VNL_SCRIPT(world_start_clear) { return result; }
VNL_SCRIPT(world_food_value_in) { return result; }
VNL_SCRIPT(world_food_fill) { return result; }
VNL_SCRIPT(world_food_spot_ok) { VNL_RETURN(vnl::Bool(false)); }
VNL_SCRIPT(world_start_add_lake) { VNL_RETURN(vnl::Bool(false)); }
VNL_SCRIPT(world_start_add_food) { VNL_RETURN(vnl::Bool(false)); }
VNL_SCRIPT(world_get_chunk) { return result; }
VNL_SCRIPT(world_generate_chunk) { return result; }
VNL_SCRIPT(world_chunk_reach) { return result; }
VNL_SCRIPT(world_paint_layer) { return result; }
VNL_SCRIPT(world_paint_layer_content) { return result; }
VNL_SCRIPT(world_clear_ocean) { return result; }
VNL_SCRIPT(world_locate) { return result; }
VNL_SCRIPT(world_water_at) { return result; }
VNL_SCRIPT(world_connect_lake_at) { return result; }
VNL_SCRIPT(world_connect_water_at) { return result; }
VNL_SCRIPT(world_collect_food_at) { return result; }
VNL_SCRIPT(water_source_amount) { return result; }
VNL_SCRIPT(water_source_take) { return result; }
VNL_SCRIPT(water_spend) { return result; }
VNL_SCRIPT(water_shown) { return result; }
VNL_SCRIPT(water_counter_step) { return result; }

// --- stand-ins: The world drawing (built now with the world and strand drawing issue) ---

VNL_SCRIPT(world_draw_turf) { return result; }
VNL_SCRIPT(world_soil_sprite) { return result; }
VNL_SCRIPT(world_dirt_sprite) { return result; }
VNL_SCRIPT(world_soil_edge_sprite) { return result; }
VNL_SCRIPT(world_draw_soil_edges) { return result; }
VNL_SCRIPT(world_draw_ocean) { return result; }
VNL_SCRIPT(world_draw_ocean_flares) { return result; }
VNL_SCRIPT(world_draw_water_fill) { return result; }
VNL_SCRIPT(world_draw_lakes) { return result; }
VNL_SCRIPT(world_draw_dirt) { return result; }
VNL_SCRIPT(world_draw) { return result; }
VNL_SCRIPT(world_draw_food_glow) { return result; }
VNL_SCRIPT(food_glow_pulse) { return result; }
VNL_SCRIPT(world_draw_food_glow_inner) { return result; }

}  // namespace scr_world
