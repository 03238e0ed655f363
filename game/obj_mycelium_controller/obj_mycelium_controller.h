// obj_mycelium_controller: the player's mycelium. Its 73 methods, in the
// order the Create event binds them to instance variables of their names;
// each runs with the controller as self. The methods live in several files,
// each in a namespace of its own (the records of one file never meet those
// of another in a unity build); the row list is obj_mycelium_controller.cpp's.
#pragma once

#include "runner/Script/CompiledGame.h"

// X(file namespace, method), in binding order.
#define MYC_METHODS(X)                          \
    X(placement, myc_sync_view)                 \
    X(placement, myc_has_water_source)          \
    X(placement, myc_is_blocked_point)          \
    X(placement, myc_is_playable_point)         \
    X(placement, myc_is_playable_clear_point)   \
    X(placement, myc_segment_is_playable)       \
    X(measure, myc_measure_allowed_len_from)    \
    X(measure, myc_shot_cost_for)               \
    X(measure, myc_shot_food_for)               \
    X(build, myc_button_rect)                \
    X(build, myc_build_option_label)         \
    X(build, myc_spore_button_rect)          \
    X(build, myc_build_button_rect)          \
    X(build, myc_regen_button_rect)          \
    X(build, myc_draw_prompt)                \
    X(build, myc_clear_prompts)              \
    X(build, myc_build_hint_rect)            \
    X(knots, myc_start_aim_at)                  \
    X(knots, myc_has_knot_near)                 \
    X(knots, myc_add_knot)                      \
    X(knots, myc_smallshroom_sheets)            \
    X(knots, myc_smallshroom_new)               \
    X(knots, myc_smallshroom_rect)              \
    X(knots, myc_has_smallshroom_near)          \
    X(knots, myc_add_spore_knot)                \
    X(knots, myc_add_root_knot_for_mushroom)    \
    X(build, myc_has_mushroom_near)          \
    X(knots, myc_get_knot_at)                   \
    X(build, myc_origin_box)                 \
    X(build, myc_get_mushroom_at)            \
    X(build, myc_find_tree_near)             \
    X(build, myc_can_build_type)             \
    X(build, myc_build_type_at)              \
    X(build, myc_build_options_at)           \
    X(build, myc_can_build_option)           \
    X(build, myc_open_build_menu_at)         \
    X(build, myc_node_quick)                 \
    X(build, myc_apply_build_option)         \
    X(place, myc_consumptor_spot)            \
    X(place, myc_place_check)                \
    X(place, myc_add_link_growth)            \
    X(place, myc_place_mushroom)             \
    X(place, myc_spore_root_chance)          \
    X(spores, myc_spawn_spores_from)             \
    X(spores, myc_spawn_spores_show)             \
    X(spores, myc_spawn_spores_rays)             \
    X(spores, myc_update_spores)                 \
    X(build, myc_get_mycelium_hit)           \
    X(hyphae, myc_make_branch)                  \
    X(hyphae, myc_build_branch)                 \
    X(hyphae, myc_rasterize_branch)             \
    X(growth, myc_add_growth_from)              \
    X(build, myc_digger_burst)               \
    X(burst, myc_node_burst)                    \
    X(burst, myc_node_burst_step)               \
    X(growth, myc_finish_growth)                \
    X(growth, myc_harvest_at)                   \
    X(hyphae, myc_cells_buffer)                 \
    X(hyphae, myc_growth_free_chunks)           \
    X(growth, myc_scan_growths)                 \
    X(strands, myc_draw_strands)                \
    X(glow, myc_draw_glow)                  \
    X(glow, myc_glow_set)                   \
    X(glow, myc_pulse_start)                \
    X(glow, myc_pulse_radius)               \
    X(glow, myc_pulse_ring)                 \
    X(glow, myc_glow_composite)             \
    X(strands, myc_growth_bake)                 \
    X(strands, myc_tile_add)                    \
    X(strands, myc_tile_merge)                  \
    X(strands, myc_tiles_step)                  \
    X(strands, myc_tiles_clear)                 \
    X(strands, myc_bake_queue_all)

namespace obj_mycelium_controller {

#define MYC_DECLARE_METHOD(ns, name)        \
    namespace ns {                          \
    extern QXCFunctionRef row_##name;       \
    VNL_DECLARE_SCRIPT(name);               \
    }                                       \
    using ns::vnl_Script_##name;
MYC_METHODS(MYC_DECLARE_METHOD)
#undef MYC_DECLARE_METHOD

namespace placement {
// A point the segment test last found clear. A walk of segments, each from
// the end of the one before, hands one to the next call of
// myc_segment_is_playable (WalkScope) so that the shared ends are not tested
// twice: the answer only follows the world's tiles, which a walk does not
// change, and the radius and pierce flag, which stay the same along a walk.
struct ClearPoint {
    bool known = false;
    double x = 0, y = 0;
};
// Set while a walk runs; taken by the next myc_segment_is_playable only.
extern ClearPoint* g_WalkClear;
class WalkScope {
public:
    WalkScope() : saved_(g_WalkClear) {}
    ~WalkScope() { g_WalkClear = saved_; }
    // Just before each segment call.
    void Arm(ClearPoint* clear) { g_WalkClear = clear; }
    WalkScope(const WalkScope&) = delete;
    WalkScope& operator=(const WalkScope&) = delete;

private:
    ClearPoint* saved_;
};
}  // namespace placement

namespace measure {
// A second, larger budget for the next myc_measure_allowed_len_from call
// made with exactly x, y, dir and near (four arguments): that call walks on
// to budget and answers the far length here, besides returning the near one.
// Taken by that call only; whoever arms it clears it after the call.
struct FarWalk {
    FarWalk(const RValue* x_, const RValue* y_, const RValue* dir_, const RValue* near_, const RValue* budget_)
        : x(x_), y(y_), dir(dir_), near(near_), budget(budget_) {}
    const RValue* x;
    const RValue* y;
    const RValue* dir;
    const RValue* near;
    const RValue* budget;
    bool answered = false;
    vnl::Local length;
    void Answer(const vnl::Local& len) {
        answered = true;
        length = len;
    }
};
extern FarWalk* g_FarWalk;
// Arms a request for the calls made while it lives.
class FarWalkScope {
public:
    explicit FarWalkScope(FarWalk* far) { g_FarWalk = far; }
    ~FarWalkScope() { g_FarWalk = nullptr; }
    FarWalkScope(const FarWalkScope&) = delete;
    FarWalkScope& operator=(const FarWalkScope&) = delete;
};
}  // namespace measure

// The object's index in the game data.
constexpr int kObject = 4;

extern const vnl::Unit kUnit;
}  // namespace obj_mycelium_controller
