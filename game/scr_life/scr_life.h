// scr_life: the life around the mycelium (the life state and its frame
// order, the mushroom kinds, records, drawing and production, the hedgehogs)
// and what the other units of the game call directly.
#pragma once

#include <cstdint>

#include "runner/Script/CompiledGame.h"

// Every function of the script, in source order: the global code binds each
// to the global of its name (scr_life_bindings.cpp) and the unit's list
// holds a row for each (scr_life_state.cpp).
#define SCR_LIFE_FUNCTIONS(X)            \
    /* life state and frame order */     \
    X(life_init)                         \
    X(life_step)                         \
    X(life_draw)                         \
    X(animal_interval)                   \
    X(animal_mushroom_count)             \
    X(animal_timer_step)                 \
    /* mushroom kinds */                 \
    X(experience_price_mult)             \
    X(mushroom_type_cost_base)           \
    X(mushroom_type_water_cost_base)     \
    X(mushroom_type_cost)                \
    X(mushroom_type_water_cost)          \
    X(mushroom_type_affordable)          \
    X(mushroom_type_unlock_id)           \
    X(mushroom_type_name_key)            \
    X(mushroom_type_unlocked)            \
    X(predator_period)                   \
    X(predator_yield)                    \
    X(repeller_max_charges)              \
    X(repeller_regen_price)              \
    X(repeller_autoregen_frames)         \
    X(tree_drop_period)                  \
    X(tree_drop_water)                   \
    /* mushroom sheets and drawing */    \
    X(mushroom_type_sprite)              \
    X(shroom_sheet_cells)                \
    X(mushroom_type_variants)            \
    X(mushroom_cell_width)               \
    X(mushroom_cell_left)                \
    X(mushroom_variant)                  \
    X(mushroom_sprite_now)               \
    X(shroom_grow_scale)                 \
    X(mushroom_draw)                     \
    /* mushroom records */               \
    X(mushroom_add)                      \
    X(mushroom_hit_box_unmirrored)       \
    X(mushroom_hit_box)                  \
    /* production */                     \
    X(mushrooms_step)                    \
    X(drops_step)                        \
    X(experience_period)                 \
    X(predator_progress)                 \
    X(experience_progress)               \
    X(tree_shroom_progress)              \
    X(repeller_regen_progress)           \
    /* hedgehog art */                   \
    X(hedgehog_frame_w)                  \
    X(hedgehog_frame_h)                  \
    X(hedgehog_back_y)                   \
    X(hedgehog_back_init)                \
    X(hedgehog_back_point)               \
    X(hedgehog_draw)                     \
    /* hedgehogs */                      \
    X(animals_step)                      \
    X(animal_spawn_hedgehog)             \
    X(hedgehog_world_span)               \
    X(hedgehog_border_margin)            \
    X(hedgehog_takes)                    \
    X(animals_reindex_after_removal)     \
    X(animals_rebind)                    \
    X(hedgehog_summon)

namespace scr_life {

#define SCR_LIFE_DECLARE(name)         \
    extern QXCFunctionRef row_##name; \
    VNL_DECLARE_SCRIPT(name);
SCR_LIFE_FUNCTIONS(SCR_LIFE_DECLARE)
#undef SCR_LIFE_DECLARE

// The hedgehog record's constructor: Hedgehog(x, y, dir, speed, frame_timer, carrying).
extern QXCFunctionRef row_Hedgehog;
VNL_DECLARE_SCRIPT(Hedgehog);

// Sprite assets of the mushroom sheets, the fly, the drop and the hedgehog.
constexpr int kSprSpore = 95, kSprPredator = 77, kSprRepeller = 54, kSprRepellerUsed = 53, kSprTree = 115,
              kSprDigger = 46, kSprStinky = 105, kSprExperience = 52, kSprConsumptor = 20, kSprFly = 55,
              kSprDrop = 159, kSprHedgehog = 63;

// For tests only (no script reaches them): the calls of life_init,
// life_step, life_draw and intro_step since the last reset, and a switch of
// the global intro_active.
struct LifeCallsForTests {
    int64_t init = 0, step = 0, draw = 0, intro = 0;
};
LifeCallsForTests LifeCalls();
void ResetLifeForTests();
void SetIntroPlayingForTests(bool playing);
// For tests only: runs at each life_draw (null for none), to paint the world.
void SetLifeDrawHookForTests(void (*hook)(CInstance* self));
// For tests only: the clock the grow-in reads, in milliseconds (null: current_time).
void SetGrowClockForTests(double (*clock)());
// For tests only: forgets the traced hedgehog back profile.
void ForgetHedgehogBackForTests();

extern const vnl::Unit kUnit;
}  // namespace scr_life
