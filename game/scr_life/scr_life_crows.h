// scr_life: the crows (claw geometry, picking, the record and spawning,
// warnings, the step and drawing) and the off-screen animal markers, with
// their own function list, bound with the rest of the script
// (scr_life_state.cpp).
#pragma once

#include "runner/Script/CompiledGame.h"

#define SCR_LIFE_CROW_FUNCTIONS(X) \
    /* claws and picking */         \
    X(crow_frame_w)                 \
    X(crow_claw)                    \
    X(crow_below_claws)             \
    X(crow_claw_offset)             \
    X(crow_cap_dy)                  \
    X(crow_can_take)                \
    X(crow_pick)                    \
    X(crow_sky_y)                   \
    /* record and spawning */       \
    X(crow_spawn)                   \
    /* warnings, the due crow, summon */ \
    X(crow_warn_check)              \
    X(crow_due)                     \
    X(crow_summon)                  \
    /* the step */                  \
    X(crows_step)                   \
    X(crows_draw)                   \
    /* off-screen animal markers */ \
    X(animal_marker_list)           \
    X(animal_markers_update)        \
    X(animal_markers_draw)          \
    /* summoning a squirrel */      \
    X(squirrel_summon)

#define SCR_LIFE_CROW_VARS(X) X(x0) X(y0) X(t) X(flee) X(src) X(warn) X(animal_markers) X(frames)

namespace scr_life {

#define SCR_LIFE_CROW_DECLARE(name)   \
    extern QXCFunctionRef row_##name; \
    VNL_DECLARE_SCRIPT(name);
SCR_LIFE_CROW_FUNCTIONS(SCR_LIFE_CROW_DECLARE)
#undef SCR_LIFE_CROW_DECLARE

// The crow sheet: 9 frames side by side.
constexpr int kSprCrow = 21;

namespace crow {
#define SCR_LIFE_CROW_EXTERN_VAR(id) extern ::vnl::VariableRecord var_##id;
SCR_LIFE_CROW_VARS(SCR_LIFE_CROW_EXTERN_VAR)
#undef SCR_LIFE_CROW_EXTERN_VAR
}  // namespace crow
}  // namespace scr_life
