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

// For tests only (no script reaches them): the sprite stone_tiles_init reads
// (a negative index gives back the stone sheet, 106), which also lets the
// missing-sheet line be logged again; and the calls of world_stone_covers
// since the last reset.
void SetStoneSheetForTests(int sprite);
int64_t StoneCoversCallsForTests();
void ResetStoneCoversCallsForTests();

extern const vnl::Unit kUnit;
}  // namespace scr_stones
