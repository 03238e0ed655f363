// Stand-ins for the mycelium controller's Draw GUI;
// see obj_mycelium_controller_draw_standins.cpp.
#pragma once

#include <cstdint>
#include <functional>

#include "runner/Script/CompiledGame.h"

namespace obj_mycelium_controller::draw_standins {
// The strand state and methods the Create event sets, on self, for tools
// that run the strand methods without the object (the benchmarks).
void InitStrandState(CInstance* self, CInstance* other);

}  // namespace obj_mycelium_controller::draw_standins
