// Stand-ins for the functions the forest controller calls whose own parts of
// the game are not built yet (see obj_forest_controller_standins.h). Their
// rows stand in the controller's list.
#include "game/obj_forest_controller/obj_forest_controller_standins.h"

#include <cmath>
#include <utility>

namespace obj_forest_controller {
extern ::vnl::UnitRecords vnl_unit;

namespace standins {

namespace {

Hook g_hook;

}  // namespace

void SetHookForTests(Hook hook) { g_hook = std::move(hook); }
void ResetForTests() {
    g_hook = nullptr;
}

bool Heard(const char* name, const std::vector<double>& args) {
    if (!g_hook) return false;
    g_hook(name, args);
    return true;
}

}  // namespace standins
}  // namespace obj_forest_controller
