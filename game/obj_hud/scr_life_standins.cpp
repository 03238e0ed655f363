// Stand-ins of scr_life's mushroom kind queries and the animal markers for
// the HUD, until the life and mushrooms and the markers land: no kind is
// unlocked or affordable unless a test switches it (obj_hud_standins.h);
// the markers record their calls.
#include "game/obj_hud/obj_hud.h"
#include "game/obj_hud/obj_hud_standins.h"

namespace obj_hud::scr_life_standins {

namespace {
int Kind(const RValue& v) {
    const double t = RValue_Kind(&v) == VALUE_NUMBER ? v.val : -1;
    return t >= 0 && t < 8 ? int(t) : -1;
}
}  // namespace

// Stand-in: mushroom_type_unlocked(type).
VNL_SCRIPT(mushroom_type_unlocked) {
    const int t = Kind(VNL_ARG(0));
    VNL_RETURN(t >= 0 && standin_hooks::Get().unlocked[t]);
}

// Stand-in: mushroom_type_affordable(type).
VNL_SCRIPT(mushroom_type_affordable) {
    standin_hooks::Record("mushroom_type_affordable", argc, args);
    const int t = Kind(VNL_ARG(0));
    VNL_RETURN(t >= 0 && standin_hooks::Get().affordable[t]);
}

// Stand-in: animal_markers_draw(view_x, view_y, view_w, view_h).
VNL_SCRIPT(animal_markers_draw) {
    standin_hooks::Record("animal_markers_draw", argc, args);
    return result;
}

}  // namespace obj_hud::scr_life_standins
