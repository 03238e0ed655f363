// Stand-ins of scr_game's goals popup and migration cinematic functions for
// the HUD, until they land: they record their calls (obj_hud_standins.h).
#include "game/obj_hud/obj_hud.h"
#include "game/obj_hud/obj_hud_standins.h"

namespace obj_hud::scr_game_standins {

// Stand-in: tasks_popup_step(mx, my, left_press).
VNL_SCRIPT(tasks_popup_step) {
    standin_hooks::Record("tasks_popup_step", argc, args);
    return result;
}

// Stand-in: cine_step().
VNL_SCRIPT(cine_step) {
    standin_hooks::Record("cine_step", argc, args);
    return result;
}

// Stand-in: cine_draw().
VNL_SCRIPT(cine_draw) {
    standin_hooks::Record("cine_draw", argc, args);
    return result;
}

// Stand-in: tasks_popup_draw(ink, dim, panel).
VNL_SCRIPT(tasks_popup_draw) {
    standin_hooks::Record("tasks_popup_draw", argc, args);
    return result;
}

}  // namespace obj_hud::scr_game_standins
