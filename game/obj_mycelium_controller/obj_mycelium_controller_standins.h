// Stand-ins of functions of other units that the mycelium controller's shot
// hyphae call before those units land (obj_mycelium_controller_standins.cpp,
// each marked with the unit that will hold the real one), and the hooks
// through which tests read what the stand-ins were asked. Each has the name
// and arguments of the real function, so dropping one is a change of
// namespace at its call sites. The controller's own stand-in methods are in
// the method table (obj_mycelium_controller.h).
#pragma once

#include <array>
#include <utility>
#include <vector>

#include "runner/Script/CompiledGame.h"

namespace obj_mycelium_controller::standins {

// What the stand-ins were asked.
struct Hooks {
    // The stone pushes asked (stones_shove: x, y, direction, power), noted
    // only while recordShoves is set.
    bool recordShoves = false;
    std::vector<std::array<double, 4>> shoves;
};
Hooks& TestHooks();
// Forgets every record.
void ResetForTests();

// Life and mushrooms, and the intro and squirrels.
VNL_DECLARE_SCRIPT(repeller_regen_price);
VNL_DECLARE_SCRIPT(repeller_max_charges);
VNL_DECLARE_SCRIPT(mushroom_index_of);

}  // namespace obj_mycelium_controller::standins
