// Stand-in of scr_logo's logo_step for the HUD, until the logo generator
// lands: it records its call.
#include "game/obj_hud/obj_hud.h"
#include "game/obj_hud/obj_hud_standins.h"

namespace obj_hud::scr_logo_standins {

// Stand-in: logo_step().
VNL_SCRIPT(logo_step) {
    standin_hooks::Record("logo_step", argc, args);
    return result;
}

}  // namespace obj_hud::scr_logo_standins

namespace obj_hud::scr_logo_standins {

VNL_VAR(logo_open);

// Stand-in: logo_open(): opens the logo screen (the flag logo_open true).
VNL_SCRIPT(logo_open) {
    standin_hooks::Record("logo_open", argc, args);
    vnl::SetGlobal(var_logo_open, true);
    return result;
}

}  // namespace obj_hud::scr_logo_standins
