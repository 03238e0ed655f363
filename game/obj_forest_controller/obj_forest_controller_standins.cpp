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
bool g_cineShowing = false;

}  // namespace

void SetHookForTests(Hook hook) { g_hook = std::move(hook); }
void SetCineShowingForTests(bool showing) { g_cineShowing = showing; }
void ResetForTests() {
    g_hook = nullptr;
    g_cineShowing = false;
}

bool Heard(const char* name, const std::vector<double>& args) {
    if (!g_hook) return false;
    g_hook(name, args);
    return true;
}

// Stand-in (the migration cinematic's part): never showing unless a test says so.
VNL_SCRIPT(cine_showing) { VNL_RETURN(vnl::Bool(g_cineShowing)); }

}  // namespace standins
}  // namespace obj_forest_controller
