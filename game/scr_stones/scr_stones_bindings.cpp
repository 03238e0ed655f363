// scr_stones: the stone script's global code. It binds the asset's script
// functions, in the order the asset declares them, to global variables of
// their names as methods of the global object, and does nothing else. The
// game calls these functions directly; the globals serve access by name.
#include "game/scr_stones/scr_stones.h"
#include "game/scr_stones/scr_stones_internal.h"
#include "game/scr_stones/scr_stones_loose.h"

#define SCR_STONES_BOUND_NAMES(X)                                                                               \
    X(stones_init) X(stones_ready) X(stones_slice_sheet) X(stones_wake) X(stones_shove) X(stones_separate)      \
    X(stones_step) X(world_paint_stones) X(world_draw_stones) X(stone_role_tiles) X(stone_inner_corner_tile)    \
    X(stone_tiles_init) X(stone_tiles_ready) X(stone_tile_solid_at) X(stone_cell_key) X(stone_cell_at)          \
    X(stone_solid_at) X(world_stone_covers) X(stone_blob_cells) X(stone_blob_finish) X(stone_blob_largest_piece) \
    X(stone_blob_fits) X(stone_pick_tile) X(stone_tile_for) X(stone_redress_after_cut) X(stone_dress_blob)      \
    X(world_paint_stone_deposits) X(world_obstacles_reach) X(world_obstacles_at_chunk)                          \
    X(world_paint_surface_wall) X(stone_cut_round) X(stone_cut_tunnel) SCR_STONES_MAZE_STEPS(X) X(maze_data)    \
    X(world_maze_build) X(world_rock_clusters) X(world_cluster_build) X(world_paint_clusters_late)               \
    X(world_paint_clusters) X(world_paint_maze_part) X(world_draw_stone_deposits)

namespace scr_stones {

extern ::vnl::UnitRecords vnl_unit;

namespace bindings {

#define SCR_STONES_BOUND_VAR(name) VNL_VAR(name);
SCR_STONES_BOUND_NAMES(SCR_STONES_BOUND_VAR)
#undef SCR_STONES_BOUND_VAR

VNL_GLOBAL_SCRIPT(scr_stones) {
    VNL_LINE(1);
#define SCR_STONES_BIND(name) vnl::SetGlobal(var_##name, vnl::Method(self, vnl_Script_##name));
    SCR_STONES_BOUND_NAMES(SCR_STONES_BIND)
#undef SCR_STONES_BIND
    return result;
}

}  // namespace bindings
}  // namespace scr_stones
