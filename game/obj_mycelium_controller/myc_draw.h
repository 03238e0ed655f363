// The mycelium controller's Draw and Draw GUI event bodies (myc_draw.cpp).
#pragma once

#include "runner/Script/CompiledGame.h"

namespace obj_mycelium_controller::drawing {
// The origin mushroom and the spore knots' small mushrooms, in the world.
void DrawWorld(CInstance* self, CInstance* other);
// Glow, strands, spores, knot markers, the aim indicator and the prompts.
void DrawGui(CInstance* self, CInstance* other);
}  // namespace obj_mycelium_controller::drawing
