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



}  // namespace scr_world
