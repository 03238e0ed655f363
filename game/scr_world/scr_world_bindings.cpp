// scr_world: the world script's global code. It binds each of the world's
// functions, in the order the asset declares them, to the global variable of
// its name as a method of the global object, and does nothing else: the
// world's state is made by the functions that own it (world_init,
// lakes_init). The game calls these functions directly; the globals serve
// access by name. game_init later gives the name cave_taken a struct of its
// own, over the function value bound here.
#include "game/scr_world/scr_world.h"
#include "game/scr_world/scr_world_chunks.h"
#include "game/scr_world/scr_world_capture.h"
#include "game/scr_world/scr_world_details.h"
#include "game/scr_world/scr_world_draw.h"

// The 127 names the world script binds, in binding order (scr_world_bindings.cpp).
#define SCR_WORLD_BOUND_NAMES(X) \
    X(world_init) \
    X(world_start_ring) \
    X(world_start_on_screen) \
    X(world_start_angle) \
    X(world_rect_distance) \
    X(cave_defs) \
    X(cave_def) \
    X(cave_range) \
    X(cave_place) \
    X(cave_host_pick) \
    X(world_cave_rects) \
    X(cave_blue_place) \
    X(caves_extend) \
    X(world_clear_zones) \
    X(bone_kinds) \
    X(bone_kind_weight) \
    X(bone_kind_pick) \
    X(world_paint_bones) \
    X(world_big_bones) \
    X(world_draw_bones) \
    X(world_cave_hits) \
    X(caves_mask_init) \
    X(cave_hash) \
    X(cave_branch_points) \
    X(cave_outline_build) \
    X(cave_solid_at) \
    X(world_cave_solid_any) \
    X(world_clear_caves) \
    X(perk_has) \
    X(cave_taken) \
    X(caves_touch_at) \
    X(cave_take) \
    X(perk_time_mult) \
    X(perk_cost_mult) \
    X(world_draw_cave) \
    X(caves_wrap_hit) \
    X(caves_wrap_draw_visible) \
    X(cave_wrap_draw) \
    X(cave_popups_draw) \
    X(cave_perk_icons_draw) \
    X(cave_hover_tip) \
    X(perk_debug_next) \
    X(caves_debug_draw) \
    X(world_start_clear) \
    X(world_start_food_quota) \
    X(world_food_value_in) \
    X(world_food_fill) \
    X(world_food_spot_ok) \
    X(world_start_guarantee) \
    X(world_start_add_lake) \
    X(world_start_add_food) \
    X(world_hash01) \
    X(world_chunk_key) \
    X(world_get_chunk) \
    X(world_chunk_set) \
    X(world_chunk_get) \
    X(world_paint_stone_clusters) \
    X(world_paint_stone_pillar) \
    X(lake_layout) \
    X(lakes_init) \
    X(lakes_ready) \
    X(lake_solid_at) \
    X(lake_pick_kind) \
    X(lake_amount) \
    X(lake_flare_count) \
    X(world_paint_lakes) \
    X(world_lake_covers) \
    X(lake_flare_life_ms) \
    X(lake_flare_alpha) \
    X(lake_flare_spot) \
    X(lake_init_flares) \
    X(lake_cut_row) \
    X(world_paint_food) \
    X(world_layer_top) \
    X(world_layer_bottom) \
    X(world_layer_key) \
    X(world_generate_chunk) \
    X(world_chunk_reach) \
    X(world_paint_layer) \
    X(world_paint_layer_content) \
    X(world_clear_ocean) \
    X(world_locate) \
    X(world_tile_at) \
    X(world_water_at) \
    X(world_water_shown_at) \
    X(world_is_passable) \
    X(world_is_deep_soil) \
    X(world_soil_water_factor) \
    X(world_travel_cost) \
    X(world_connect_lake_at) \
    X(world_connect_water_at) \
    X(world_food_sheets) \
    X(world_food_kinds) \
    X(world_food_sprite) \
    X(world_food_cells) \
    X(world_food_value) \
    X(world_collect_food_at) \
    X(water_source_amount) \
    X(water_source_take) \
    X(water_total) \
    X(water_spend) \
    X(water_shown) \
    X(water_counter_step) \
    X(world_draw_turf) \
    X(world_soil_band) \
    X(world_seam_row_at_screens) \
    X(world_dense_row) \
    X(world_deep_row) \
    X(world_soil_tier) \
    X(world_deep_y) \
    X(world_ocean_row) \
    X(world_ocean_y) \
    X(world_is_ocean_at) \
    X(world_dense_y) \
    X(world_soil_sprite) \
    X(world_dirt_sprite) \
    X(world_soil_edge_sprite) \
    X(world_draw_soil_edges) \
    X(world_draw_ocean) \
    X(world_draw_ocean_flares) \
    X(world_draw_water_fill) \
    X(world_draw_lakes) \
    X(world_draw_dirt) \
    X(world_draw) \
    X(world_draw_food_glow) \
    X(food_glow_pulse) \
    X(world_draw_food_glow_inner)

namespace scr_world {

extern ::vnl::UnitRecords vnl_unit;

namespace bindings {

#define SCR_WORLD_BOUND_VAR(name) VNL_VAR(name);
SCR_WORLD_BOUND_NAMES(SCR_WORLD_BOUND_VAR)
#undef SCR_WORLD_BOUND_VAR

VNL_GLOBAL_SCRIPT(scr_world) {
    VNL_LINE(1);
#define SCR_WORLD_BIND(name) vnl::SetGlobal(var_##name, vnl::Method(self, vnl_Script_##name));
    SCR_WORLD_BOUND_NAMES(SCR_WORLD_BIND)
#undef SCR_WORLD_BIND
    return result;
}

}  // namespace bindings

}  // namespace scr_world
