// scr_life stand-ins (see scr_life_standins_92.h).
#include "game/scr_life/scr_life_standins_92.h"

#include "game/scr_life/scr_life_92.h"
#include "game/scr_life/scr_life_names.h"

namespace scr_life {

namespace {
bool g_cineShowing = false;
double g_cineDx = 0, g_cineDy = 0;
SoundCallsForTests g_sound;
}  // namespace

void SetCineShakeForTests(bool showing, double dx, double dy) {
    g_cineShowing = showing;
    g_cineDx = dx;
    g_cineDy = dy;
}
SoundCallsForTests SoundCalls() { return g_sound; }
void ResetStandins92ForTests() {
    g_cineShowing = false;
    g_sound = {};
}

// sound_loop_start(sound): a loop record {sound, done: false} that plays nothing.
VNL_SCRIPT(sound_loop_start) {
    ++g_sound.loopStarts;
    vnl::Local loop = names::Struct(self, other);
    GCRootScope keep(loop.pObj);
    vnl::SetOn(loop, r92::var_sound, VNL_ARG(0));
    vnl::SetOn(loop, r92::var_done, vnl::Bool(false));
    VNL_RETURN(loop);
}

// sound_loop_follow(loop, x, y, volume, reach, fade_in, fade_out): nothing.
VNL_SCRIPT(sound_loop_follow) {
    ++g_sound.loopFollows;
    return result;
}

// sfx_play_at(sound, x, y, volume, reach): plays nothing, -1.
VNL_SCRIPT(sfx_play_at) {
    ++g_sound.plays;
    g_sound.lastPlaySound = vnl::Real(VNL_ARG(0));
    VNL_RETURN(-1);
}

// cine_shake(): undefined (the cinematic never shows) unless a test says it does.
VNL_SCRIPT(cine_shake) {
    if (!g_cineShowing) return result;
    VNL_RETURN(vnl::Array(self, g_cineDx, g_cineDy));
}

}  // namespace scr_life
