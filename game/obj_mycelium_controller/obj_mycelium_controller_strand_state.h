// The mycelium controller's strand state without the object, for the tools
// that run its strand methods alone (the benchmarks).
#pragma once

#include <cstdint>
#include <functional>

#include "runner/Script/CompiledGame.h"

namespace obj_mycelium_controller::strand_state {
// The strand state and methods the Create event sets, on self, for tools
// that run the strand methods without the object (the benchmarks).
void InitStrandState(CInstance* self, CInstance* other);

}  // namespace obj_mycelium_controller::strand_state
