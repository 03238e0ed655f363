// obj_mycelium_controller: the shot hyphae. Strand rasterisation, branch
// making and the chunk vertex buffers of growing strands (myc_strands.cpp,
// namespace hyphae), growth creation, scanning and harvesting
// (myc_growth.cpp, namespace growth) are methods of the controller, declared
// and bound through its method table (obj_mycelium_controller.h); the
// controller's Step is myc_step.cpp.
#pragma once

#include "runner/Script/CompiledGame.h"

namespace obj_mycelium_controller::stepping {
// The controller's Step event, its 18 steps in order.
void Step(CallStackScope& frame, CInstance* self, CInstance* other);
}  // namespace obj_mycelium_controller::stepping
