// scr_life: the consumptor mushrooms' hosts (how many seats a host has, how
// long it lasts, what it pays, who sits on it, its end) and the hover
// progress bars (scr_life_consume.cpp). Bound as globals with the rest of
// the script.
#pragma once

#include "runner/Script/CompiledGame.h"

#define SCR_LIFE_CONSUME(X)  \
    X(consume_info)          \
    X(consume_frames)        \
    X(consume_food)          \
    X(consumptors_on)        \
    X(consumptor_variant)    \
    X(consumptor_progress)   \
    X(consume_finish)        \
    X(hover_bar_draw)        \
    X(hover_bar_step_draw)

namespace scr_life {
// Defined in namespace consume (its records apart from the script's shared
// ones), used from scr_life.
#define SCR_LIFE_DECLARE_CONSUME(name)    \
    namespace consume {                   \
    extern QXCFunctionRef row_##name;     \
    VNL_DECLARE_SCRIPT(name);             \
    }                                     \
    using consume::row_##name;            \
    using consume::vnl_Script_##name;
SCR_LIFE_CONSUME(SCR_LIFE_DECLARE_CONSUME)
#undef SCR_LIFE_DECLARE_CONSUME
}  // namespace scr_life
