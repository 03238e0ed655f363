// Stand-ins of scr_world's water counter and cave HUD functions for the
// HUD, until the chunk pipeline and the cave HUD land: they record their
// calls; water_shown is the free water, cave_hover_tip the test's text.
#include "game/obj_hud/obj_hud.h"
#include "game/obj_hud/obj_hud_standins.h"

namespace obj_hud::scr_world_standins {

VNL_VAR(water_free);

// Stand-in: water_counter_step().
VNL_SCRIPT(water_counter_step) {
    standin_hooks::Record("water_counter_step", argc, args);
    return result;
}

// Stand-in: water_shown(): the free water held.
VNL_SCRIPT(water_shown) {
    standin_hooks::Record("water_shown", argc, args);
    VNL_RETURN(vnl::GetGlobal(var_water_free));
}

// Stand-in: cave_perk_icons_draw(x, y).
VNL_SCRIPT(cave_perk_icons_draw) {
    standin_hooks::Record("cave_perk_icons_draw", argc, args);
    return result;
}

// Stand-in: cave_popups_draw(view_x, view_y).
VNL_SCRIPT(cave_popups_draw) {
    standin_hooks::Record("cave_popups_draw", argc, args);
    return result;
}

// Stand-in: cave_hover_tip(mx, my, icons_x, icons_y, view_x, view_y).
VNL_SCRIPT(cave_hover_tip) {
    standin_hooks::Record("cave_hover_tip", argc, args);
    vnl::Local text;
    RValue_SetString(&text, standin_hooks::Get().caveTip.c_str());
    VNL_RETURN(text);
}

}  // namespace obj_hud::scr_world_standins
