// Stand-ins of scr_locale's ui_font and ui_font_small for the HUD, until
// the language fonts land: the loaded language's fonts when they exist,
// else font 0 and the runner's built-in font (-1).
#include "game/obj_hud/obj_hud.h"

namespace obj_hud::scr_locale_standins {

VNL_BUILTIN(variable_global_exists, "variable_global_exists");
VNL_BUILTIN(font_exists, "font_exists");
VNL_VAR(locale_font);
VNL_VAR(locale_font_small);
VNL_STRING(locale_font, "locale_font");
VNL_STRING(locale_font_small, "locale_font_small");

// Stand-in: ui_font().
VNL_SCRIPT(ui_font) {
    if (vnl::Truth(VNL_CALL(variable_global_exists, str_locale_font)) &&
        vnl::Truth(VNL_CALL(font_exists, vnl::GetGlobal(var_locale_font)))) {
        VNL_RETURN(vnl::GetGlobal(var_locale_font));
    }
    VNL_RETURN(0);
}

// Stand-in: ui_font_small().
VNL_SCRIPT(ui_font_small) {
    if (vnl::Truth(VNL_CALL(variable_global_exists, str_locale_font_small)) &&
        vnl::Truth(VNL_CALL(font_exists, vnl::GetGlobal(var_locale_font_small)))) {
        VNL_RETURN(vnl::GetGlobal(var_locale_font_small));
    }
    VNL_RETURN(-1);
}

}  // namespace obj_hud::scr_locale_standins
