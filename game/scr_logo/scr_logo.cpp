// scr_logo: the logo generator. A stand-in: its screen starts closed.
#include "game/scr_logo/scr_logo.h"

namespace scr_logo {

VNL_UNIT();
VNL_VAR(logo_open);
VNL_VAR(logo_phase);
VNL_VAR(logo_text);
VNL_STRING(type, "type");
VNL_STRING(empty, "");

VNL_SCRIPT(logo_init) {
    vnl::SetGlobal(var_logo_open, false);
    vnl::SetGlobal(var_logo_phase, str_type);
    vnl::SetGlobal(var_logo_text, str_empty);
    return result;
}

VNL_SCRIPT_ROWS(scr_logo,
                VNL_ROW_SCRIPT(logo_init));

}  // namespace scr_logo
