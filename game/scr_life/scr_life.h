// scr_life: what the other units of the game call directly.
#pragma once

#include <cstdint>

#include "runner/Script/CompiledGame.h"

namespace scr_life {
// life_init(), life_step(), life_draw(): the living things' state, their
// frame and their drawing; intro_step(): the intro's frame, true while it
// holds the game. Stand-ins until their issues land (scr_life_standins.cpp).
VNL_DECLARE_SCRIPT(life_init);
VNL_DECLARE_SCRIPT(life_step);
VNL_DECLARE_SCRIPT(life_draw);
VNL_DECLARE_SCRIPT(intro_step);

// For tests only (no script reaches them): the calls of the stand-ins since
// the last reset, and what the intro stand-in answers (false by default).
struct LifeCallsForTests {
    int64_t init = 0, step = 0, draw = 0, intro = 0;
};
LifeCallsForTests LifeCalls();
void ResetLifeForTests();
void SetIntroPlayingForTests(bool playing);
// For tests only: runs at each life_draw (null for none), to paint the world.
void SetLifeDrawHookForTests(void (*hook)(CInstance* self));

extern const vnl::Unit kUnit;
}  // namespace scr_life
