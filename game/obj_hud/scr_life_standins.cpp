// Stand-in of scr_life's animal markers for the HUD, until the markers
// land: it records its calls (obj_hud_standins.h).
#include "game/obj_hud/obj_hud.h"
#include "game/obj_hud/obj_hud_standins.h"

namespace obj_hud::scr_life_standins {

// Stand-in: animal_markers_draw(view_x, view_y, view_w, view_h).
VNL_SCRIPT(animal_markers_draw) {
    standin_hooks::Record("animal_markers_draw", argc, args);
    return result;
}

}  // namespace obj_hud::scr_life_standins
