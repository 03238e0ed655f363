// scr_stones: what the other units of the game call directly.
#pragma once

#include <cstdint>

#include "runner/Script/CompiledGame.h"

namespace scr_stones {
// Stone cells: stone_cell_key(col, row) ("col:row"), stone_cell_at(chunk, x,
// y) (the chunk's cell over the point, or undefined), stone_solid_at(chunk,
// x, y) (the whole cell before the tile masks exist, the tile's pixel after)
// and world_stone_covers(chunk, x, y) (a cell lies there, whatever its tile).
VNL_DECLARE_SCRIPT(stone_cell_key);
VNL_DECLARE_SCRIPT(stone_cell_at);
VNL_DECLARE_SCRIPT(stone_solid_at);
VNL_DECLARE_SCRIPT(world_stone_covers);
// The tile masks: stone_tiles_init() (reads the stone sheet once, while
// drawing is allowed), stone_tiles_ready(), stone_tile_solid_at(tc, tr, lx, ly).
VNL_DECLARE_SCRIPT(stone_tiles_ready);
VNL_DECLARE_SCRIPT(stone_tiles_init);
VNL_DECLARE_SCRIPT(stone_tile_solid_at);
// Autotile: stone_tile_for(is_stone, col, row, band) -> [tc, tr] (a shared
// array of the tables), stone_role_tiles(up, down, left, right, band),
// stone_inner_corner_tile(upper, left), stone_pick_tile(col, row, tiles, salt).
VNL_DECLARE_SCRIPT(stone_tile_for);
VNL_DECLARE_SCRIPT(stone_role_tiles);
VNL_DECLARE_SCRIPT(stone_inner_corner_tile);
VNL_DECLARE_SCRIPT(stone_pick_tile);
// Blobs: stone_blob_finish(set, c0, c1, r0, r1, min) -> {keys, list} (smooths
// the set in place), stone_blob_largest_piece(set, c0, c1, r0, r1, min) ->
// [[col, row], ...]; stone_dress_blob(holder, blob, band) adds the blob's
// cells to the holder's stone_cells and stone_map.
VNL_DECLARE_SCRIPT(stone_blob_finish);
VNL_DECLARE_SCRIPT(stone_blob_largest_piece);
VNL_DECLARE_SCRIPT(stone_dress_blob);
// The is_stone method stone_dress_blob hands stone_tile_for: self.keys has
// the cell's key.
VNL_DECLARE_SCRIPT(stone_dress_is_stone);

// Deposits: stone_blob_cells(cc, cr, rx, ry, lobes) -> {keys, list} (one
// lobed blob inside cc +- rx, cr +- ry), stone_blob_fits(chunk, blob),
// world_paint_stone_deposits(chunk, layer) and stone_redress_after_cut(chunk,
// dropped) (prunes and re-tiles the chunk's stone around a cut).
namespace deposits {
VNL_DECLARE_SCRIPT(stone_blob_cells);
VNL_DECLARE_SCRIPT(stone_blob_fits);
VNL_DECLARE_SCRIPT(world_paint_stone_deposits);
VNL_DECLARE_SCRIPT(stone_redress_after_cut);
}  // namespace deposits
using deposits::vnl_Script_stone_blob_cells;
using deposits::vnl_Script_stone_blob_fits;
using deposits::vnl_Script_world_paint_stone_deposits;
using deposits::vnl_Script_stone_redress_after_cut;
// The surface row: world_obstacles_reach(dir, x) -> the side's list,
// world_obstacles_at_chunk(chunk) -> the obstacles overlapping it;
// stone_cut_round(set, cx, cy, rx, ry, key), stone_cut_tunnel(set, x1, y1,
// x2, y2, r, key); world_paint_surface_wall(chunk).
namespace surface {
VNL_DECLARE_SCRIPT(world_obstacles_reach);
VNL_DECLARE_SCRIPT(world_obstacles_at_chunk);
VNL_DECLARE_SCRIPT(stone_cut_round);
VNL_DECLARE_SCRIPT(stone_cut_tunnel);
VNL_DECLARE_SCRIPT(world_paint_surface_wall);
}  // namespace surface
using surface::vnl_Script_world_obstacles_reach;
using surface::vnl_Script_world_obstacles_at_chunk;
using surface::vnl_Script_stone_cut_round;
using surface::vnl_Script_stone_cut_tunnel;
using surface::vnl_Script_world_paint_surface_wall;

// Mazes and rock clusters: world_maze_build(obstacle) and
// world_cluster_build(cluster) -> the part's MazeContent {entries, foods,
// lakes}, built once into its data; maze_data(part) picks the builder by
// kind; world_rock_clusters() -> the placed clusters; world_paint_maze_part(
// chunk, part), world_paint_clusters(chunk, layer) and
// world_paint_clusters_late(chunk) paint them into chunks.
namespace mazes {
VNL_DECLARE_SCRIPT(world_maze_build);
VNL_DECLARE_SCRIPT(world_cluster_build);
VNL_DECLARE_SCRIPT(maze_data);
}  // namespace mazes
namespace painting {
VNL_DECLARE_SCRIPT(world_rock_clusters);
VNL_DECLARE_SCRIPT(world_paint_maze_part);
VNL_DECLARE_SCRIPT(world_paint_clusters);
VNL_DECLARE_SCRIPT(world_paint_clusters_late);
// For tests only: forgets the cached cluster list.
void ResetMazesForTests();
}  // namespace painting
// The maze carving's steps as script functions over a MazeGrid record
// (the builders run the same steps on their own native grid).
#define SCR_STONES_MAZE_STEPS(X)                                                                               \
    X(maze_rng) X(maze_rng_int) X(maze_open_at) X(maze_is_open) X(maze_disc) X(maze_room) X(maze_tunnel)        \
    X(maze_distance) X(maze_dig_out) X(maze_inside) X(maze_cave_hollows) X(maze_hollows) X(maze_branches)       \
    X(maze_finish)
namespace mazesteps {
#define SCR_STONES_MAZE_STEP_DECL(name) VNL_DECLARE_SCRIPT(name);
SCR_STONES_MAZE_STEPS(SCR_STONES_MAZE_STEP_DECL)
#undef SCR_STONES_MAZE_STEP_DECL
}  // namespace mazesteps
#define SCR_STONES_MAZE_STEP_USING(name) using mazesteps::vnl_Script_##name;
SCR_STONES_MAZE_STEPS(SCR_STONES_MAZE_STEP_USING)
#undef SCR_STONES_MAZE_STEP_USING
using mazes::vnl_Script_world_maze_build;
using mazes::vnl_Script_world_cluster_build;
using mazes::vnl_Script_maze_data;
using painting::vnl_Script_world_rock_clusters;
using painting::vnl_Script_world_paint_maze_part;
using painting::vnl_Script_world_paint_clusters;
using painting::vnl_Script_world_paint_clusters_late;

// For tests only (no script reaches them): the sprite stone_tiles_init reads
// (a negative index gives back the stone sheet, 106), which also lets the
// missing-sheet line be logged again; and the calls of world_stone_covers
// since the last reset.
void SetStoneSheetForTests(int sprite);
int64_t StoneCoversCallsForTests();
void ResetStoneCoversCallsForTests();

extern const vnl::Unit kUnit;
// The stone script's global code (scr_stones_bindings.cpp).
namespace bindings {
extern QXCFunctionRef row_scr_stones;
RValue& vnl_GlobalScript_scr_stones(CInstance* self, CInstance* other, RValue& result, int32_t argc, RValue** args);
}  // namespace bindings
// world_draw_stone_deposits(chunk, x, y, w, h): the chunk's stone cells in
// the view, clipped to the chunk, tinted in deep soil.
namespace deposit_draw {
extern QXCFunctionRef row_world_draw_stone_deposits;
VNL_DECLARE_SCRIPT(world_draw_stone_deposits);
}  // namespace deposit_draw
using deposit_draw::vnl_Script_world_draw_stone_deposits;
}  // namespace scr_stones
