// scr_life stand-ins (scr_life_standins_92.cpp) for the functions of the
// game's sound (sound_loop_start, sound_loop_follow, sfx_play_at: silent) and
// of the migration cinematic (cine_shake: undefined), each under its own name
// and arguments, until its issue lands and drops its line.
#pragma once

#include "runner/Script/CompiledGame.h"

#define SCR_LIFE_STANDINS_92(X) \
    X(sound_loop_start)         \
    X(sound_loop_follow)        \
    X(sfx_play_at)              \
    X(cine_shake)

namespace scr_life {
#define SCR_LIFE_DECLARE_STANDIN_92(name) \
    extern QXCFunctionRef row_##name;     \
    VNL_DECLARE_SCRIPT(name);
SCR_LIFE_STANDINS_92(SCR_LIFE_DECLARE_STANDIN_92)
#undef SCR_LIFE_DECLARE_STANDIN_92

// For tests only (no script reaches these): make cine_shake answer [dx, dy]
// (as while the cinematic shows), or undefined again; the number of
// sound_loop_start, sound_loop_follow and sfx_play_at calls since the reset.
void SetCineShakeForTests(bool showing, double dx = 0, double dy = 0);
struct SoundCallsForTests {
    int loopStarts = 0, loopFollows = 0, plays = 0;
    double lastPlaySound = -1;
};
SoundCallsForTests SoundCalls();
void ResetStandins92ForTests();
}  // namespace scr_life
