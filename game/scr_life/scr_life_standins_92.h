// scr_life stand-in (scr_life_standins_92.cpp) for the function of the
// migration cinematic (cine_shake: undefined), under its own name and
// arguments, until its issue lands and drops its line.
#pragma once

#include "runner/Script/CompiledGame.h"

#define SCR_LIFE_STANDINS_92(X) X(cine_shake)

namespace scr_life {
#define SCR_LIFE_DECLARE_STANDIN_92(name) \
    extern QXCFunctionRef row_##name;     \
    VNL_DECLARE_SCRIPT(name);
SCR_LIFE_STANDINS_92(SCR_LIFE_DECLARE_STANDIN_92)
#undef SCR_LIFE_DECLARE_STANDIN_92

// For tests only (no script reaches these): make cine_shake answer [dx, dy]
// (as while the cinematic shows), or undefined again.
void SetCineShakeForTests(bool showing, double dx = 0, double dy = 0);
void ResetStandins92ForTests();
}  // namespace scr_life
