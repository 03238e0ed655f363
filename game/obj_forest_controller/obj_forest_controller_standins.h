// Stand-ins for the functions of other parts of the game that the forest
// controller calls and that are not built yet: the weather's step and its two
// draw passes, the backdrop leaves and the loose stones' step. Each keeps its
// real name and arguments; when the real one lands, its row and body here go
// and the controller calls the real one. They do nothing beyond telling the test hook that they ran.
#pragma once

#include <functional>
#include <vector>

#include "runner/Script/CompiledGame.h"

namespace obj_forest_controller::standins {
// For tests only (no script reaches these): a hook told the name and the
// numeric arguments of every stand-in call; also of the controller's calls of
// the weather, the backdrop leaves, the stones and the worms, which while a hook is set
// are only told to it and not made (Heard tells and says so). ResetForTests
// takes the hook away.
using Hook = std::function<void(const char* name, const std::vector<double>& args)>;
void SetHookForTests(Hook hook);
bool Heard(const char* name, const std::vector<double>& args);
void ResetForTests();
}  // namespace obj_forest_controller::standins
