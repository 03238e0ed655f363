// scr_life stand-ins (scr_life_standins_89.cpp) for the functions of the
// intro and squirrels, the crows, the worms, and the build menu's consumptors and hover bars: each
// under its own name and arguments, doing nothing (squirrel_view answers the
// view rectangle; intro_step ends the intro in its first frame that the title
// and the pause menu do not hold), until its issue lands and drops its line.
#pragma once

#include "runner/Script/CompiledGame.h"

#define SCR_LIFE_STANDINS_89(X) \
    X(intro_init)               \
    X(intro_step)               \
    X(intro_draw)               \
    X(squirrel_art_init)        \
    X(squirrels_step)           \
    X(squirrel_draw)            \
    X(squirrel_frame_w)         \
    X(squirrel_view)            \
    X(crows_step)               \
    X(crows_draw)               \
    X(worms_step)               \
    X(life_far_init)            \
    X(life_far_step)            \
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
