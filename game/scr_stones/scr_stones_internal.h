// scr_stones: what the unit's own files share (not for other units).
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "game/scr_stones/scr_stones.h"
#include "game/scr_stones/scr_stones_loose.h"
#include "runner/Script/CompiledGame.h"

namespace scr_stones {
// A stone cell (col, row) as one word: col << 32 | row, both as 32-bit words.
using CellId = uint64_t;
inline CellId CellIdOf(int64_t col, int64_t row) {
    return (uint64_t(uint32_t(int32_t(col))) << 32) | uint32_t(int32_t(row));
}
inline int64_t CellColOf(CellId id) { return int32_t(uint32_t(id >> 32)); }
inline int64_t CellRowOf(CellId id) { return int32_t(uint32_t(id)); }
// The text of stone_cell_key(col, row).
std::string CellKeyText(double col, double row);
// stone_blob_finish(set, c0, c1, r0, r1, minimum) given the cells it would
// read out of set (each cell (col, row) as col << 32 | row, both as 32-bit
// words): the smoothing's changes still go into set. With no set the names
// of the cells it fills are added as writing them into one would.
::vnl::Local BlobFinishCells(CInstance* self, CInstance* other, const RValue* set, std::unordered_set<uint64_t> cells,
                             int64_t c0, int64_t c1, int64_t r0, int64_t r1, double minimum);
// Adds the name stone_cell_key(col, row) as a struct write of that key
// would: a key set kept as cells adds its names so, in the order a struct
// would be written, for later names to get the same slots.
void AddCellKeyName(CInstance* self, double col, double row);
// The list of stone_blob_finish on cells with no set (the window as its
// arguments), the names of filled cells added.
std::vector<uint64_t> FinishStoneCells(CInstance* self, std::unordered_set<uint64_t> cells, double c0, double c1,
                                       double r0, double r1, double minimum);
// stone_dress_blob of a blob whose list and keys are cells.
void DressStoneCells(CInstance* self, CInstance* other, const RValue& holder, const std::vector<uint64_t>& list,
                     const std::unordered_set<uint64_t>& keys, double band);

// Deposits (scr_stones_deposits.cpp): stone_blob_cells, stone_blob_fits,
// world_paint_stone_deposits and stone_redress_after_cut with the membership
// test it hands to the autotile.
namespace deposits {
extern QXCFunctionRef row_stone_blob_cells;
extern QXCFunctionRef row_stone_blob_fits;
extern QXCFunctionRef row_world_paint_stone_deposits;
extern QXCFunctionRef row_stone_redress_after_cut;
extern QXCFunctionRef row_stone_redress_is_stone;
VNL_DECLARE_SCRIPT(stone_redress_is_stone);
}  // namespace deposits

// The surface row (scr_stones_surface.cpp): world_obstacles_reach,
// world_obstacles_at_chunk, the two cuts and world_paint_surface_wall.
namespace surface {
extern QXCFunctionRef row_world_obstacles_reach;
extern QXCFunctionRef row_world_obstacles_at_chunk;
extern QXCFunctionRef row_stone_cut_round;
extern QXCFunctionRef row_stone_cut_tunnel;
extern QXCFunctionRef row_world_paint_surface_wall;
}  // namespace surface

// Mazes and rock clusters (scr_stones_maze_build.cpp, scr_stones_maze_paint.cpp).
namespace maze {
struct Tuning;
bool Lt(double a, double b);
bool Le(double a, double b);
bool Gt(double a, double b);
}  // namespace maze
namespace mazes {
extern QXCFunctionRef row_world_maze_build;
extern QXCFunctionRef row_world_cluster_build;
extern QXCFunctionRef row_maze_data;
}  // namespace mazes
namespace mazesteps {
#define SCR_STONES_MAZE_STEP_ROW_DECL(name) extern QXCFunctionRef row_##name;
SCR_STONES_MAZE_STEPS(SCR_STONES_MAZE_STEP_ROW_DECL)
#undef SCR_STONES_MAZE_STEP_ROW_DECL
}  // namespace mazesteps
namespace painting {
extern QXCFunctionRef row_world_rock_clusters;
extern QXCFunctionRef row_world_paint_maze_part;
extern QXCFunctionRef row_world_paint_clusters;
extern QXCFunctionRef row_world_paint_clusters_late;
}  // namespace painting
}  // namespace scr_stones

#define SCR_STONES_ROW_(ns, name) \
    ::vnl::ScriptRow<false, false>("vnl_Script_" #name, ::scr_stones::ns::vnl_Script_##name, &::scr_stones::ns::row_##name)
#define SCR_STONES_MORE_ROWS                                                                                      \
    SCR_STONES_ROW_(deposits, stone_blob_cells), SCR_STONES_ROW_(deposits, stone_blob_fits),                     \
        SCR_STONES_ROW_(deposits, world_paint_stone_deposits), SCR_STONES_ROW_(deposits, stone_redress_after_cut), \
        SCR_STONES_ROW_(deposits, stone_redress_is_stone), SCR_STONES_ROW_(surface, world_obstacles_reach),      \
        SCR_STONES_ROW_(surface, world_obstacles_at_chunk), SCR_STONES_ROW_(surface, stone_cut_round),           \
        SCR_STONES_ROW_(surface, stone_cut_tunnel), SCR_STONES_ROW_(surface, world_paint_surface_wall),         \
        SCR_STONES_ROW_(mazes, world_maze_build), SCR_STONES_ROW_(mazes, world_cluster_build),                   \
        SCR_STONES_ROW_(mazes, maze_data), SCR_STONES_ROW_(painting, world_rock_clusters),                          \
        SCR_STONES_ROW_(painting, world_paint_maze_part), SCR_STONES_ROW_(painting, world_paint_clusters),             \
        SCR_STONES_ROW_(painting, world_paint_clusters_late), SCR_STONES_LOOSE_ROWS, SCR_STONES_MAZE_STEP_ROWS
// The rows of the maze steps.
#define SCR_STONES_MAZE_STEP_ROWS                                                                            \
    SCR_STONES_ROW_(mazesteps, maze_rng), SCR_STONES_ROW_(mazesteps, maze_rng_int),                           \
        SCR_STONES_ROW_(mazesteps, maze_open_at), SCR_STONES_ROW_(mazesteps, maze_is_open),                   \
        SCR_STONES_ROW_(mazesteps, maze_disc), SCR_STONES_ROW_(mazesteps, maze_room),                         \
        SCR_STONES_ROW_(mazesteps, maze_tunnel), SCR_STONES_ROW_(mazesteps, maze_distance),                   \
        SCR_STONES_ROW_(mazesteps, maze_dig_out), SCR_STONES_ROW_(mazesteps, maze_inside),                    \
        SCR_STONES_ROW_(mazesteps, maze_cave_hollows), SCR_STONES_ROW_(mazesteps, maze_hollows),              \
        SCR_STONES_ROW_(mazesteps, maze_branches), SCR_STONES_ROW_(mazesteps, maze_finish)
