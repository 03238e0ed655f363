// The forest controller's test hook (obj_forest_controller_hook.h).
#include "game/obj_forest_controller/obj_forest_controller_hook.h"

#include <utility>

namespace obj_forest_controller::hook {

namespace {

Hook g_hook;

}  // namespace

void SetHookForTests(Hook hook) { g_hook = std::move(hook); }
// Assigning nullptr empties the std::function, so Heard returns false again.
void ResetForTests() { g_hook = nullptr; }

bool Heard(const char* name, const std::vector<double>& args) {
    // Calling an empty std::function would throw; returning false instead lets DrawForest go on to
    // the real script call.
    if (!g_hook) return false;
    g_hook(name, args);
    return true;
}

}  // namespace obj_forest_controller::hook
