// Stand-ins of scr_game's tasks panel, tutorial, goals popup and migration
// cinematic functions for the HUD, until the progression and the cinematic
// land: they record their calls; the mouse is over no panel header unless
// a test says so (obj_hud_standins.h).
#include "game/obj_hud/obj_hud.h"
#include "game/obj_hud/obj_hud_standins.h"

namespace obj_hud::scr_game_standins {

// Stand-in: tasks_mouse_step(mx, my).
VNL_SCRIPT(tasks_mouse_step) {
    standin_hooks::Record("tasks_mouse_step", argc, args);
    VNL_RETURN(standin_hooks::Get().tasksHit);
}

// Stand-in: tasks_popup_step(mx, my, left_press).
VNL_SCRIPT(tasks_popup_step) {
    standin_hooks::Record("tasks_popup_step", argc, args);
    return result;
}

// Stand-in: tasks_draw(ink, dim, good, panel).
VNL_SCRIPT(tasks_draw) {
    standin_hooks::Record("tasks_draw", argc, args);
    return result;
}

// Stand-in: tutorial_draw(upgrades_button_rect, ink).
VNL_SCRIPT(tutorial_draw) {
    standin_hooks::Record("tutorial_draw", argc, args);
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
