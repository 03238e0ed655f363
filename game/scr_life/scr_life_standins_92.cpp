// scr_life stand-ins (see scr_life_standins_92.h).
#include "game/scr_life/scr_life_standins_92.h"

#include "game/scr_life/scr_life_92.h"
#include "game/scr_life/scr_life_names.h"

namespace scr_life {

namespace {
bool g_cineShowing = false;
double g_cineDx = 0, g_cineDy = 0;
}  // namespace

void SetCineShakeForTests(bool showing, double dx, double dy) {
    g_cineShowing = showing;
    g_cineDx = dx;
    g_cineDy = dy;
}
void ResetStandins92ForTests() {
    g_cineShowing = false;
}

// cine_shake(): undefined (the cinematic never shows) unless a test says it does.
VNL_SCRIPT(cine_shake) {
    if (!g_cineShowing) return result;
    VNL_RETURN(vnl::Array(self, g_cineDx, g_cineDy));
}

}  // namespace scr_life
