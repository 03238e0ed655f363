// scr_life: the earthworms and the tendrils (scr_life_worms.cpp). The soil
// band worms live in, their records, spawning, crawl and trail, their
// drawing, the tendril that catches and digests a worm, the drawing of every
// leaf and worm tendril, and the food earned by estimate from the strands
// beyond the near zone.
#pragma once

#include <functional>

#include "runner/Script/CompiledGame.h"

#define SCR_LIFE_WORMS(X)     \
    X(worm_zone_top)          \
    X(worm_zone_bottom)       \
    X(worm_cell_ok)           \
    X(worm_segment_px)        \
    X(worm_add)               \
    X(worm_keep_bottom)       \
    X(worm_spawn)             \
    X(worm_move)              \
    X(worm_body_at)           \
    X(worms_draw)             \
    X(worm_tendril_make)      \
    X(worm_absorb_frames)     \
    X(worm_catch)             \
    X(worms_step)             \
    X(leaf_tendrils_draw)     \
    X(leaf_tendril_cells_draw) \
    X(life_far_init)          \
    X(life_far_measure)       \
    X(life_far_outside)       \
    X(life_far_step)

namespace scr_life {
namespace worms {
#define SCR_LIFE_DECLARE_WORMS(name)  \
    extern QXCFunctionRef row_##name; \
    VNL_DECLARE_SCRIPT(name);
SCR_LIFE_WORMS(SCR_LIFE_DECLARE_WORMS)
#undef SCR_LIFE_DECLARE_WORMS

// For tests only (no script reaches these): answers for world_tile_at and
// world_water_at in place of the world (null puts the world back).
using TileFn = std::function<double(double x, double y)>;
using WaterFn = std::function<bool(double x, double y)>;
void SetWorldForTests(TileFn tile, WaterFn water);
}  // namespace worms
#define SCR_LIFE_USE_WORMS(name) using worms::vnl_Script_##name;
SCR_LIFE_WORMS(SCR_LIFE_USE_WORMS)
#undef SCR_LIFE_USE_WORMS
}  // namespace scr_life

#define SCR_LIFE_WORMS_ROW(name) \
    ::vnl::ScriptRow<false, false>("vnl_Script_" #name, ::scr_life::worms::vnl_Script_##name, &::scr_life::worms::row_##name),
