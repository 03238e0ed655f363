// scr_life: the backdrop leaves (scr_life_backdrop_leaves.cpp), the leaf
// silhouettes falling through the sky behind the forest in a far and a near
// parallax band, pushed by the wind and turned over when it changes side.
#pragma once

#include "runner/Script/CompiledGame.h"

#define SCR_LIFE_BACKDROP_LEAVES(X) \
    X(backdrop_leaf_band_setting)   \
    X(backdrop_leaf_count)          \
    X(backdrop_leaf_parallax)       \
    X(backdrop_leaf_make)           \
    X(backdrop_leaves_init)         \
    X(backdrop_leaves_step)         \
    X(backdrop_leaves_draw)

namespace scr_life {
namespace backdrop {
// backdrop_leaf_band_setting(band, near key, far key), backdrop_leaf_count(band),
// backdrop_leaf_parallax(band), backdrop_leaf_make(band, view x, view width,
// spread), backdrop_leaves_init(view x, view width), backdrop_leaves_step(view
// x, view width), backdrop_leaves_draw(view x, view y, view width, view height).
#define SCR_LIFE_DECLARE_BACKDROP(name) \
    extern QXCFunctionRef row_##name;   \
    VNL_DECLARE_SCRIPT(name);
SCR_LIFE_BACKDROP_LEAVES(SCR_LIFE_DECLARE_BACKDROP)
#undef SCR_LIFE_DECLARE_BACKDROP
}  // namespace backdrop
#define SCR_LIFE_USE_BACKDROP(name) using backdrop::vnl_Script_##name;
SCR_LIFE_BACKDROP_LEAVES(SCR_LIFE_USE_BACKDROP)
#undef SCR_LIFE_USE_BACKDROP
}  // namespace scr_life

#define SCR_LIFE_BACKDROP_ROW(name) \
    ::vnl::ScriptRow<false, false>("vnl_Script_" #name, ::scr_life::backdrop::vnl_Script_##name, &::scr_life::backdrop::row_##name),
