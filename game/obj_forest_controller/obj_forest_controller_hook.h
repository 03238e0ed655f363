// The forest controller's test hook: while a test sets it, the controller's
// calls of the weather, the backdrop leaves, the loose stones and the worms
// are told to it (name and numeric arguments) instead of being made.
#pragma once

#include <functional>
#include <vector>

#include "runner/Script/CompiledGame.h"

namespace obj_forest_controller::hook {
// For tests only (no script reaches these). Heard tells the hook, when one
// is set, and says whether it did; ResetForTests takes the hook away.
using Hook = std::function<void(const char* name, const std::vector<double>& args)>;
void SetHookForTests(Hook hook);
bool Heard(const char* name, const std::vector<double>& args);
void ResetForTests();
}  // namespace obj_forest_controller::hook
