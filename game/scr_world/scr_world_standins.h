// Stand-ins for functions of later parts that the chunk pipeline and the tile
// queries call, each under its own name and arguments, doing nothing (or the
// least answer): the caves and bones (caves_extend, world_paint_bones,
// world_clear_caves, world_cave_solid_any), the stone painters and lookups
// (world_paint_stone_clusters, world_paint_stone_pillar,
// world_obstacles_at_chunk, world_paint_surface_wall,
// world_paint_stone_deposits, world_paint_maze_part, world_paint_clusters,
// stone_solid_at) and the loose stones (world_paint_stones). Each goes when
// its real function lands; their rows stand in scr_world's list through
// SCR_WORLD_STANDIN_ROWS.
#pragma once

#include "runner/Script/CompiledGame.h"

namespace scr_world::standins {
#define SCR_WORLD_STANDIN_(name)       \
    extern QXCFunctionRef row_##name; \
    VNL_DECLARE_SCRIPT(name)
SCR_WORLD_STANDIN_(caves_extend);
SCR_WORLD_STANDIN_(world_paint_bones);
SCR_WORLD_STANDIN_(world_clear_caves);
SCR_WORLD_STANDIN_(world_cave_solid_any);
SCR_WORLD_STANDIN_(world_paint_stone_clusters);
SCR_WORLD_STANDIN_(world_paint_stone_pillar);
SCR_WORLD_STANDIN_(world_obstacles_at_chunk);
SCR_WORLD_STANDIN_(world_paint_surface_wall);
SCR_WORLD_STANDIN_(world_paint_stone_deposits);
SCR_WORLD_STANDIN_(world_paint_maze_part);
SCR_WORLD_STANDIN_(world_paint_clusters);
SCR_WORLD_STANDIN_(stone_solid_at);
SCR_WORLD_STANDIN_(world_paint_stones);
#undef SCR_WORLD_STANDIN_
}  // namespace scr_world::standins

#define SCR_WORLD_STANDIN_ROW_(name)                                                              \
    ::vnl::ScriptRow<false, false>("vnl_Script_" #name, ::scr_world::standins::vnl_Script_##name, \
                                   &::scr_world::standins::row_##name)
#define SCR_WORLD_STANDIN_ROWS                                                                         \
    SCR_WORLD_STANDIN_ROW_(caves_extend), SCR_WORLD_STANDIN_ROW_(world_paint_bones),                  \
        SCR_WORLD_STANDIN_ROW_(world_clear_caves), SCR_WORLD_STANDIN_ROW_(world_cave_solid_any),      \
        SCR_WORLD_STANDIN_ROW_(world_paint_stone_clusters), SCR_WORLD_STANDIN_ROW_(world_paint_stone_pillar), \
        SCR_WORLD_STANDIN_ROW_(world_obstacles_at_chunk), SCR_WORLD_STANDIN_ROW_(world_paint_surface_wall), \
        SCR_WORLD_STANDIN_ROW_(world_paint_stone_deposits), SCR_WORLD_STANDIN_ROW_(world_paint_maze_part), \
        SCR_WORLD_STANDIN_ROW_(world_paint_clusters), SCR_WORLD_STANDIN_ROW_(stone_solid_at),         \
        SCR_WORLD_STANDIN_ROW_(world_paint_stones)
