// scr_save: stand-ins of functions that later issues build (world chunks,
// upgrades, off-screen life and the mycelium controller's methods),
// kept together here so each can be dropped when the real one lands. The
// loader calls a controller's own method when the controller holds one and
// the stand-in otherwise.
#pragma once

#include "runner/Script/CompiledGame.h"

namespace scr_save::standins {
// world_get_chunk(cx): the chunk of the world (a new empty one when the world lacks it).
VNL_DECLARE_SCRIPT(world_get_chunk);
// upg_is_owned(id): the upgrade's level is 1 or more.
VNL_DECLARE_SCRIPT(upg_is_owned);
// The mycelium controller's methods: myc_build_branch(points, start, width)
// makes a Branch with the points' bounding box and no cells; the others do
// nothing but count their calls.
VNL_DECLARE_SCRIPT(myc_build_branch);
VNL_DECLARE_SCRIPT(myc_tiles_clear);
VNL_DECLARE_SCRIPT(myc_growth_free_chunks);
VNL_DECLARE_SCRIPT(myc_bake_queue_all);
VNL_DECLARE_SCRIPT(myc_clear_prompts);

// For tests: what the stand-ins were asked to do since the last reset.
struct Calls {
    int tilesCleared = 0, chunksFreed = 0, promptsCleared = 0, bakeQueued = 0;
    double bakeX = 0, bakeY = 0;
};
Calls& CallsForTests();
}  // namespace scr_save::standins
