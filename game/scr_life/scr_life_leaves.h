// scr_life: the falling leaves (scr_life_leaves.cpp). The near zone around
// the camera, the leaf art cut out of the leaf sprite strips, the frame and
// face lookups, the leaf's pose, drawing and yield, the tendril laid out to
// a landed leaf, and the per-frame step that makes, moves, lands, rots and
// absorbs leaves and counts down the retracting tendrils.
#pragma once

#include "runner/Script/CompiledGame.h"

#define SCR_LIFE_LEAVES(X) \
    X(life_near_zone)      \
    X(leaf_art_ready)      \
    X(leaf_fg_art_ready)   \
    X(leaf_art_read)       \
    X(leaf_fg_art_read)    \
    X(leaf_art_init)       \
    X(leaf_fg_art_init)    \
    X(leaf_face_for_wind)  \
    X(leaf_face_sprite)    \
    X(leaf_change_sprite)  \
    X(leaf_art_frame)      \
    X(leaf_fg_frame)       \
    X(leaf_fg_mirror)      \
    X(leaf_start_turn)     \
    X(leaves_turn_all)     \
    X(leaf_fg_drop)        \
    X(leaf_draw)           \
    X(leaf_decay_time)     \
    X(leaf_food_value)     \
    X(leaf_tendril_make)   \
    X(leaf_spawn)          \
    X(leaves_step)

namespace scr_life {
namespace leaves {
#define SCR_LIFE_DECLARE_LEAVES(name) \
    extern QXCFunctionRef row_##name; \
    VNL_DECLARE_SCRIPT(name);
SCR_LIFE_LEAVES(SCR_LIFE_DECLARE_LEAVES)
#undef SCR_LIFE_DECLARE_LEAVES
}  // namespace leaves
#define SCR_LIFE_USE_LEAVES(name) using leaves::vnl_Script_##name;
SCR_LIFE_LEAVES(SCR_LIFE_USE_LEAVES)
#undef SCR_LIFE_USE_LEAVES
}  // namespace scr_life

#define SCR_LIFE_LEAVES_ROW(name) \
    ::vnl::ScriptRow<false, false>("vnl_Script_" #name, ::scr_life::leaves::vnl_Script_##name, &::scr_life::leaves::row_##name),
