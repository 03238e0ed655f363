// Stand-ins for what the underground draw pass calls and other units build:
// the detail passes, the table initialisers, the chunk pipeline. Each is
// dropped when its own unit lands; see scr_world_standins.cpp.
#pragma once

#include <cstdint>
#include <functional>

#include "runner/Script/CompiledGame.h"

namespace scr_world::standins {
// Recording no-ops, each under its own name and arguments.
VNL_DECLARE_SCRIPT(world_draw_soil_edges);   // (x, y, w, h)
VNL_DECLARE_SCRIPT(world_draw_dirt);         // (x, y, w, h)
VNL_DECLARE_SCRIPT(world_draw_water_fill);   // (x, y, tile)
VNL_DECLARE_SCRIPT(world_draw_lakes);        // (chunk, x, y, w, h)
VNL_DECLARE_SCRIPT(world_draw_ocean);        // (x, y, w, h)
VNL_DECLARE_SCRIPT(world_draw_stone_deposits);  // (chunk, x, y, w, h)
VNL_DECLARE_SCRIPT(world_draw_food_glow);    // (foods, x, y, w, h): undefined
VNL_DECLARE_SCRIPT(world_draw_food_glow_inner);  // (glow frame), undefined accepted
VNL_DECLARE_SCRIPT(world_draw_turf);         // (x, y, w, h)
VNL_DECLARE_SCRIPT(world_draw_bones);        // (x, y, w, h)
VNL_DECLARE_SCRIPT(world_draw_cave);         // (x, y, w, h)
VNL_DECLARE_SCRIPT(world_draw_stones);       // (chunk, x, y, w, h)
VNL_DECLARE_SCRIPT(stones_init);
VNL_DECLARE_SCRIPT(stone_tiles_init);
VNL_DECLARE_SCRIPT(world_paint_clusters_late);  // (chunk)
// world_get_chunk(cx): the chunk "c<cx>" of world.chunks, made empty (no rows)
// on first access and listed in world.chunk_index. world_chunk_reach(chunk,
// row): appends whole layers of soft soil until the row exists, painting each
// new layer's lakes and salt. Both are recorded too.
VNL_DECLARE_SCRIPT(world_get_chunk);
VNL_DECLARE_SCRIPT(world_chunk_reach);

// For tests only: called with the name and arguments of every stand-in call
// above (an empty function stops the recording).
using Recorder = std::function<void(const char* name, int32_t argc, RValue** args)>;
void SetRecorderForTests(Recorder recorder);

// The forest controller's Draw event until that object lands: world_draw with
// view 0's camera rectangle, or (0, 0, 1920, 1080) when view 0 has no camera.
void ForestControllerDraw(CInstance* self, CInstance* other);
}  // namespace scr_world::standins
