// The hooks through which tests read what the mycelium controller asked of
// other units (the stone pushes of its growth).
#pragma once

#include <array>
#include <utility>
#include <vector>

#include "runner/Script/CompiledGame.h"

namespace obj_mycelium_controller::hook {

// What the controller asked.
struct Hooks {
    // The stone pushes asked (stones_shove: x, y, direction, power), noted
    // only while recordShoves is set.
    bool recordShoves = false;
    std::vector<std::array<double, 4>> shoves;
};
Hooks& TestHooks();
// Forgets every record.
void ResetForTests();

}  // namespace obj_mycelium_controller::hook
