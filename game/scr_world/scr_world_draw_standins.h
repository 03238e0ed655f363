// Stand-ins for what the underground draw pass calls and other units build:
// the detail passes and the table initialisers. Each is
// dropped when its own unit lands; see scr_world_standins.cpp.
#pragma once

#include <cstdint>
#include <functional>

#include "runner/Script/CompiledGame.h"

namespace scr_world::draw_standins {
// Recording no-ops, each under its own name and arguments.
VNL_DECLARE_SCRIPT(world_draw_soil_edges);   // (x, y, w, h)
VNL_DECLARE_SCRIPT(world_draw_dirt);         // (x, y, w, h)
VNL_DECLARE_SCRIPT(world_draw_water_fill);   // (x, y, tile)
VNL_DECLARE_SCRIPT(world_draw_lakes);        // (chunk, x, y, w, h)
VNL_DECLARE_SCRIPT(world_draw_ocean);        // (x, y, w, h)
VNL_DECLARE_SCRIPT(world_draw_stone_deposits);  // (chunk, x, y, w, h)
VNL_DECLARE_SCRIPT(world_draw_food_glow);    // (foods, x, y, w, h): undefined
VNL_DECLARE_SCRIPT(world_draw_food_glow_inner);  // (glow frame), undefined accepted
extern QXCFunctionRef row_world_draw_turf;
VNL_DECLARE_SCRIPT(world_draw_turf);         // (x, y, w, h)

// For tests only: called with the name and arguments of every stand-in call
// above (an empty function stops the recording).
using Recorder = std::function<void(const char* name, int32_t argc, RValue** args)>;
void SetRecorderForTests(Recorder recorder);

}  // namespace scr_world::draw_standins
