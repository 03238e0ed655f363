// The gameplay tuning table as the game builds it at start-up: the global
// code of scr_balance binds its functions, balance_init fills the global
// table from the defaults, bal reads it by name.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "game/scr_balance/scr_balance.h"
#include "runner/Variable/VariableNames.h"
#include "tests/game/GameHarness.h"

namespace {

using game_test::GameHarness;
using game_test::Text;

// Every key of the table with its default.
const std::map<std::string, double> kTable = {
    {"save_autosave_seconds", 180},
    {"start_food", 50},
    {"start_water", 80},
    {"pixels_per_cm", 3.2},
    {"xp_length_step_cm", 1000},
    {"base_shot_range", 256},
    {"base_shot_spread", 1},
    {"shot_pull_scale", 1},
    {"base_shot_water_cost", 5},
    {"base_node_food_cost", 5},
    {"base_random_node_chance", 0},
    {"growth_min_length", 48},
    {"growth_side_branches", 4},
    {"base_hardsoil_penetration", 0},
    {"hardsoil_speed_multiplier", 0.35},
    {"hardsoil_water_multiplier", 2},
    {"deepsoil_speed_multiplier", 0.2},
    {"deepsoil_water_multiplier", 5},
    {"deepsoil_shot_food_cost", 10},
    {"perk_green_discount", 0.25},
    {"perk_yellow_time_cut", 0.5},
    {"task_reward_points", 2},
    {"migration_spore_mushrooms", 100},
    {"migration_food", 10000},
    {"migration_water", 10000},
    {"stone_passable", 0},
    {"surface_build_band_px", 40},
    {"mushroom_build_reach_px", 110},
    {"mushroom_min_gap_px", 84},
    {"spore_mushroom_cost", 10},
    {"spore_mushroom_water_cost", 10},
    {"spore_release_cost", 10},
    {"spore_base_count", 28},
    {"spore_base_weight", 1},
    {"spore_base_node_chance", 0.16},
    {"spore_shroom_gap_px", 14},
    {"predator_mushroom_cost", 10},
    {"predator_mushroom_water_cost", 25},
    {"predator_food_per_fly", 3},
    {"predator_fly_orbit_count", 3},
    {"predator_catch_interval", 8400},
    {"repeller_mushroom_cost", 15},
    {"repeller_mushroom_water_cost", 15},
    {"repeller_regen_cost", 10},
    {"repeller_trigger_radius", 70},
    {"repeller_base_charges", 1},
    {"tree_mushroom_cost", 20},
    {"tree_mushroom_water_cost", 5},
    {"tree_water_per_drop", 5},
    {"tree_drop_interval", 3600},
    {"tree_build_reach_px", 190},
    {"digger_mushroom_cost", 60},
    {"experience_mushroom_cost", 40},
    {"experience_mushroom_water_cost", 60},
    {"experience_cost_growth", 1.5},
    {"experience_point_interval", 180},
    {"experience_crow_interval", 150},
    {"experience_crow_offset", 40},
    {"stinky_mushroom_cost", 20},
    {"stinky_mushroom_water_cost", 20},
    {"stinky_squirrel_reach_px", 160},
    {"stinky_squirrel_reach_max_px", 320},
    {"digger_water_cost_min", 70},
    {"digger_water_cost_max", 240},
    {"digger_strand_count", 10},
    {"animal_interval_jitter", 0.33},
    {"animal_interval_per_mushroom", 0.01},
    {"animal_interval_max_cut", 0.6},
    {"hedgehog_spawn_interval", 240},
    {"hedgehog_first_delay_min", 60},
    {"hedgehog_first_delay_max", 90},
    {"hedgehog_speed", 2.4},
    {"hedgehog_reach_px", 48},
    {"boar_spawn_interval", 300},
    {"boar_first_delay", 720},
    {"boar_speed", 8.3},
    {"boar_hits", 3},
    {"boar_reach_px", 36},
    {"squirrel_spawn_interval", 180},
    {"squirrel_speed", 4},
    {"squirrel_run_speed", 6},
    {"squirrel_repeller_reach_px", 40},
    {"crow_spawn_interval", 240},
    {"crow_dive_speed", 12},
    {"crow_climb_speed", 7},
    {"life_near_screens", 1.5},
    {"life_far_interval_frames", 120},
    {"worm_far_catch_per_1000px_min", 0.3},
    {"worm_far_cap_per_screen_min", 1},
    {"leaf_spawn_interval", 2700},
    {"leaf_absorb_radius", 110},
    {"leaf_absorb_time", 1200},
    {"leaf_min_hang_frames", 30},
    {"leaf_food_reward", 2},
    {"worm_max_count", 16},
    {"worm_spawn_interval", 900},
    {"worm_depth_min_px", 48},
    {"worm_depth_screens", 3.5},
    {"worm_spawn_below_screens", 2},
    {"worm_speed", 0.3},
    {"worm_hardsoil_speed", 0.5},
    {"worm_catch_radius", 36},
    {"worm_catch_check_frames", 10},
    {"worm_absorb_time", 1500},
    {"worm_food_reward", 2},
    {"worm_rain_speed", 4},
    {"consumptor_mushroom_cost", 20},
    {"consumptor_mushroom_water_cost", 15},
    {"consumptor_tree_slots", 6},
    {"consumptor_tree_minutes", 24},
    {"consumptor_tree_food", 300},
    {"consumptor_log_minutes", 18},
    {"consumptor_log_food", 180},
    {"consumptor_fallen_minutes", 12},
    {"consumptor_fallen_food", 120},
    {"consumptor_stump_minutes", 6},
    {"consumptor_stump_food", 60},
    {"consumptor_tree_top_row", 323},
    {"consumptor_min_gap_px", 34},
    {"upgrade_cost_base", 1},
    {"upgrade_cost_growth", 1.4},
    {"upgrade_cost_tier_mult", 1.25},
    {"upg_shot_range_per_level", 0.2125},
    {"upg_shot_range_max_level", 10},
    {"upg_shot_width_per_level", 0.15},
    {"upg_shot_width_max_level", 8},
    {"upg_water_efficiency_per_level", 0.07},
    {"upg_water_efficiency_max_level", 8},
    {"upg_node_efficiency_per_level", 0.08},
    {"upg_node_efficiency_max_level", 8},
    {"upg_budding_chance_per_level", 0.1},
    {"upg_budding_chance_max_level", 10},
    {"upg_soil_penetration_per_level", 0.15},
    {"upg_soil_penetration_max_level", 5},
    {"upg_unlock_spore_cost", 2},
    {"upg_spore_count_per_level", 0.2},
    {"upg_spore_count_max_level", 6},
    {"upg_spore_lightness_per_level", 0.12},
    {"upg_spore_lightness_max_level", 6},
    {"upg_spore_quality_per_level", 0.05},
    {"upg_spore_quality_max_level", 6},
    {"upg_unlock_predator_cost", 3},
    {"upg_predator_digestion_per_level", 0.06},
    {"upg_predator_digestion_max_level", 6},
    {"upg_predator_yield_per_level", 0.5},
    {"upg_predator_yield_max_level", 6},
    {"upg_unlock_repeller_cost", 3},
    {"upg_repeller_autoregen_per_level", 1},
    {"upg_repeller_autoregen_max_level", 5},
    {"repeller_autoregen_minutes_first", 5},
    {"repeller_autoregen_minutes_step", 1},
    {"repeller_autoregen_minutes_min", 1},
    {"upg_repeller_regen_cost_per_level", 0.15},
    {"upg_repeller_regen_cost_max_level", 4},
    {"upg_unlock_tree_cost", 3},
    {"upg_unlock_digger_cost", 4},
    {"upg_unlock_stinky_cost", 3},
    {"upg_unlock_experience_cost", 5},
    {"upg_stinky_width_per_level", 1},
    {"upg_stinky_width_max_level", 4},
    {"upg_digger_length_per_level", 0.4},
    {"upg_digger_length_max_level", 5},
    {"upg_tree_water_yield_per_level", 0.1},
    {"upg_tree_water_yield_max_level", 6},
    {"upg_tree_drop_rate_per_level", 0.06},
    {"upg_tree_drop_rate_max_level", 6},
    {"upg_unlock_absorption_cost", 3},
    {"upg_absorption_speed_per_level", 0.15},
    {"upg_absorption_speed_max_level", 6},
    {"upg_absorption_yield_per_level", 0.5},
    {"upg_absorption_yield_max_level", 6},
    {"upg_unlock_protein_cost", 4},
    {"upg_unlock_parasitism_cost", 5},
    {"upg_parasitism_speed_per_level", 0.15},
    {"upg_parasitism_speed_max_level", 6},
    {"upg_parasitism_yield_per_level", 0.1},
    {"upg_parasitism_yield_max_level", 6},
};

// Helpers for calling the balance scripts and for turning the resulting struct into a plain map,
// which can be compared with kTable in one go. Both tests load the game themselves, because the
// functions are bound only when its global code runs.
class BalanceTest : public game_test::GameTest {
protected:
    // The scripts are called from outside any object, so the global object serves as both self and
    // other. It is read anew on each call and must exist by then, which is why the tests call Load
    // first.
    CInstance* Self() { return reinterpret_cast<CInstance*>(g_GlobalObject); }
    // Reads one value through the game's own bal script and not straight from the struct, so the
    // lookup by name is tested along with the value. It needs balance_init to have run.
    vnl::Local Bal(const char* key) {
        Text k(key);
        return vnl::CallScript(Self(), Self(), scr_balance::vnl_Script_bal, k);
    }
    // The members of a struct: name to number (NaN for another kind).
    static std::map<std::string, double> Members(const RValue& s) {
        std::map<std::string, double> out;
        // A value that is no struct, or a struct without members, gives an empty map. The
        // comparison with kTable then fails with a readable difference and no null pointer is
        // followed.
        if (RValue_Kind(&s) != VALUE_OBJECT || s.pObj->members == nullptr) return out;
        for (const VariableMapEntry& e : *s.pObj->members) {
            // Struct members are stored under a numeric key, so the name has to be looked up for
            // the map. A member that is not a number is entered as -1e300, which equals no default
            // in kTable, so a text or an undefined value in the table makes the comparison fail
            // under its own key.
            out[Variable_GetName(e.key)] = RValue_Kind(e.value) == VALUE_NUMBER ? e.value->val : -1e300;
        }
        return out;
    }
};

TEST_F(BalanceTest, GlobalCodeBindsTheFunctionsAndInitFillsTheTable) {
    // Set up before Load so that console errors written during loading are caught and can be shown
    // if the assertion on Load fails.
    wad_test::ConsoleCapture capture;
    GameHarness game({});
    ASSERT_TRUE(game.Load()) << capture.Errors();
    // Loading runs the global code, which must leave each of these names holding a method. The
    // null check is an assertion because the next line reads through the pointer.
    for (const char* name : {"balance_defaults", "balance_init", "bal"}) {
        const RValue* bound = Global(name);
        ASSERT_NE(bound, nullptr) << name;
        EXPECT_EQ(RValue_Kind(bound), VALUE_OBJECT) << name << " holds a method";
    }
    // Must be checked before the call to balance_init below. It shows that loading binds the
    // functions but does not fill the table, so code that calls bal has to run after balance_init.
    EXPECT_EQ(Global("balance"), nullptr) << "only balance_init makes the table";

    vnl::CallScript(Self(), Self(), scr_balance::vnl_Script_balance_init);
    const RValue* table = Global("balance");
    ASSERT_NE(table, nullptr);
    // Map equality covers both directions: a missing key, an extra key and a changed value each
    // fail. A new or retuned default therefore has to be entered in kTable as well. The values are
    // compared exactly, with no tolerance.
    EXPECT_EQ(Members(*table), kTable);
    // Guards kTable itself. A std::map built from a list silently drops a repeated key and keeps
    // one entry, so a doubled line would not show in the comparison but would lower this count. It
    // has to be raised with each added key.
    EXPECT_EQ(kTable.size(), 177u);

    struct Case {
        const char* key;
        double value;
    };
    // A few samples from different places in the table, among them a fraction and the last key.
    // The full comparison above reads the struct directly, and these show that bal finds the same
    // numbers by name.
    for (const Case& c : {Case{"start_food", 50}, Case{"worm_far_catch_per_1000px_min", 0.3},
                          Case{"consumptor_tree_top_row", 323}, Case{"upg_parasitism_yield_max_level", 6}}) {
        vnl::Local v = Bal(c.key);
        // The kind is asserted first because val means something only for a number. If bal
        // returned undefined, the test would stop here and not compare a meaningless value.
        ASSERT_EQ(RValue_Kind(&v), VALUE_NUMBER) << c.key;
        EXPECT_EQ(v.val, c.value) << c.key;
    }
    // Probes of keys the table lacks (as readers make them) yield undefined.
    for (const char* missing : {"upg_shot_range_cost_growth", "consumptor_tree_minutes_", ""}) {
        vnl::Local v = Bal(missing);
        EXPECT_EQ(RValue_Kind(&v), VALUE_UNDEFINED) << missing;
    }
}

TEST_F(BalanceTest, DefaultsAreIndependentStructs) {
    wad_test::ConsoleCapture capture;
    GameHarness game({});
    ASSERT_TRUE(game.Load()) << capture.Errors();
    vnl::CallScript(Self(), Self(), scr_balance::vnl_Script_balance_init);
    // Two calls after balance_init give three structs in play: a, b and the global table. If
    // balance_defaults handed out one shared struct, a change made through one of them would show
    // up in the others.
    vnl::Local a = vnl::CallScript(Self(), Self(), scr_balance::vnl_Script_balance_defaults);
    vnl::Local b = vnl::CallScript(Self(), Self(), scr_balance::vnl_Script_balance_defaults);
    // Both kinds are asserted before pObj is used below, since that field is a pointer to an
    // object only for this kind.
    ASSERT_EQ(RValue_Kind(&a), VALUE_OBJECT);
    ASSERT_EQ(RValue_Kind(&b), VALUE_OBJECT);
    // Different addresses show that the structs are separate objects. The write that follows shows
    // the same for their contents.
    EXPECT_NE(a.pObj, b.pObj);
    EXPECT_NE(a.pObj, Global("balance")->pObj);
    // Writes 1 into a alone, straight into the member and past any script. Both b and the global
    // table must still give 50 for start_food, so a caller may change the struct it receives
    // without altering the running game's balance.
    a.pObj->FindVariable("start_food")->val = 1;
    EXPECT_EQ(b.pObj->FindVariable("start_food")->val, 50);
    EXPECT_EQ(Bal("start_food").val, 50) << "the global table is not one of them";
}

}  // namespace
