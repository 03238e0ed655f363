// scr_world stand-ins: the world functions that the world script binds by
// name (scr_world_bindings.cpp) and that other issues build. Each is marked,
// answers nothing and ignores its arguments, until the real function lands;
// then its body
// here and its line in SCR_WORLD_STANDIN_ROWS (scr_world_standins.h) go.
#include "game/scr_world/scr_world_standins.h"

#include <array>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace scr_world {

extern ::vnl::UnitRecords vnl_unit;



// --- stand-ins: The chunk pipeline, queries, harvesting, water economy and start area (built now with the chunk pipeline issue) ---


// --- stand-ins: The world drawing (built now with the world and strand drawing issue) ---

VNL_SCRIPT(world_draw_soil_edges) { return result; }
VNL_SCRIPT(world_draw_ocean) { return result; }
VNL_SCRIPT(world_draw_ocean_flares) { return result; }
VNL_SCRIPT(world_draw_water_fill) { return result; }
VNL_SCRIPT(world_draw_lakes) { return result; }
VNL_SCRIPT(world_draw_dirt) { return result; }
VNL_SCRIPT(world_draw_food_glow) { return result; }
VNL_SCRIPT(food_glow_pulse) { return result; }
VNL_SCRIPT(world_draw_food_glow_inner) { return result; }



}  // namespace scr_world
