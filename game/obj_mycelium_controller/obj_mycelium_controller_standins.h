// Stand-ins the shot hyphae call until their own units land (each marked
// with the unit that will hold the real one), and the hooks through which
// tests set their answers and read what they were asked. Each stand-in has
// the name and arguments of the real function, so dropping one is a change
// of namespace at its call sites.
#pragma once

#include <array>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "runner/Script/CompiledGame.h"

namespace obj_mycelium_controller::standins {

// What the stand-ins answer and what they were asked.
struct Hooks {
    // world_tile_at below the surface line (above it: -1); 0 soft soil when unset.
    std::function<int(double x, double y)> tile;
    struct Food {
        double x, y, value;
        bool eaten = false;
    };
    std::vector<Food> foods;  // what world_collect_food_at eats
    struct Water {
        double x, y, radius, amount;
        bool connected = false;
    };
    std::vector<Water> waters;                      // what world_connect_water_at connects
    std::vector<std::array<double, 2>> collects;    // world_collect_food_at calls: x, y
    std::vector<std::array<double, 4>> shoves;      // stones_shove calls: x, y, direction, power
    std::vector<std::string> events;                // tutorial_event calls: the event's name
    std::vector<std::array<double, 2>> knotsTried;  // myc_add_knot calls: x, y
    std::set<std::string> owned;                    // upg_is_owned
    std::set<std::string> perks;                    // perk_has
    int waterSounds = 0, caveTouches = 0, burstSteps = 0, pulses = 0;
    std::vector<std::array<double, 2>> spores;      // myc_spawn_spores_from calls
};
Hooks& TestHooks();
// Forgets every answer and every record.
void ResetForTests();

// Stand-ins of the world unit (scr_world).
VNL_DECLARE_SCRIPT(world_tile_at);
VNL_DECLARE_SCRIPT(water_total);
VNL_DECLARE_SCRIPT(water_spend);
VNL_DECLARE_SCRIPT(world_locate);
VNL_DECLARE_SCRIPT(world_collect_food_at);
VNL_DECLARE_SCRIPT(world_connect_water_at);
// Of the stones (scr_stones), the caves and perks, the sound (scr_audio), the
// tutorial (scr_game), the upgrades and statistics (scr_upgrades) and life.
VNL_DECLARE_SCRIPT(stones_shove);
VNL_DECLARE_SCRIPT(caves_touch_at);
VNL_DECLARE_SCRIPT(perk_has);
VNL_DECLARE_SCRIPT(hyphae_sound_begin);
VNL_DECLARE_SCRIPT(hyphae_sound_step);
VNL_DECLARE_SCRIPT(water_touch_sound);
VNL_DECLARE_SCRIPT(tutorial_event);
VNL_DECLARE_SCRIPT(tutorial_state);
VNL_DECLARE_SCRIPT(upg_is_owned);
VNL_DECLARE_SCRIPT(myc_shot_range);
VNL_DECLARE_SCRIPT(myc_shot_spread);
VNL_DECLARE_SCRIPT(myc_budding_chance);
VNL_DECLARE_SCRIPT(repeller_regen_price);
VNL_DECLARE_SCRIPT(repeller_max_charges);
VNL_DECLARE_SCRIPT(mushroom_index_of);

// The controller's variables and the methods of the controller issue and of
// the strand drawing that the shot hyphae use (a stand-in Create: the real
// one replaces it).
void CreateVariables(CInstance* self, CInstance* other);

#define MYC_STANDIN_METHODS(X)                                                                                   \
    X(myc_sync_view) X(myc_segment_is_playable) X(myc_measure_allowed_len_from) X(myc_shot_cost_for)             \
        X(myc_shot_food_for) X(myc_clear_prompts) X(myc_spore_button_rect) X(myc_build_button_rect)              \
            X(myc_regen_button_rect) X(myc_start_aim_at) X(myc_add_knot) X(myc_get_knot_at) X(myc_get_mushroom_at) \
                X(myc_open_build_menu_at) X(myc_node_quick) X(myc_apply_build_option) X(myc_spawn_spores_from)   \
                    X(myc_update_spores) X(myc_node_burst) X(myc_node_burst_step) X(myc_glow_set)                \
                        X(myc_pulse_start) X(myc_tiles_step)
#define MYC_STANDIN_DECLARE(name) \
    extern QXCFunctionRef row_##name; \
    VNL_DECLARE_SCRIPT(name);
MYC_STANDIN_METHODS(MYC_STANDIN_DECLARE)
#undef MYC_STANDIN_DECLARE

}  // namespace obj_mycelium_controller::standins

#define MYC_STANDIN_ROW(name)                                                                                  \
    ::vnl::ScriptRow<false, false>("vnl_Script_" #name, ::obj_mycelium_controller::standins::vnl_Script_##name, \
                                   &::obj_mycelium_controller::standins::row_##name),
// The rows of the stand-in methods (each followed by a comma).
#define MYC_STANDIN_ROWS MYC_STANDIN_METHODS(MYC_STANDIN_ROW)
