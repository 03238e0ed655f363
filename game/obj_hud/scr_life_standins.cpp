// Stand-in of scr_life's consumptor_variant for the HUD's placement ghost,
// until the consumptor rules land.
#include "game/obj_hud/obj_hud.h"

namespace obj_hud::scr_life_standins {

// Stand-in: consumptor_variant(side): 0 when side is below 0, else 1.
VNL_SCRIPT(consumptor_variant) {
    VNL_LINE(1);
    VNL_RETURN(vnl::Less(VNL_ARG(0), 0) ? 0 : 1);
}

}  // namespace obj_hud::scr_life_standins
