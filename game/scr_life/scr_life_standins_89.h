// scr_life stand-ins (scr_life_standins_89.cpp) for the functions of the
// build menu's consumptors and hover bars: each under its own
// name and arguments, doing nothing (consume_frames answers 1), until its
// issue lands and drops its line.
#pragma once

#include "runner/Script/CompiledGame.h"

#define SCR_LIFE_STANDINS_89(X) \
    X(consume_frames)           \
    X(consume_finish)           \
    X(hover_bar_step_draw)

namespace scr_life {
#define SCR_LIFE_DECLARE_STANDIN(name) \
    extern QXCFunctionRef row_##name;  \
    VNL_DECLARE_SCRIPT(name);
SCR_LIFE_STANDINS_89(SCR_LIFE_DECLARE_STANDIN)
#undef SCR_LIFE_DECLARE_STANDIN
}  // namespace scr_life
