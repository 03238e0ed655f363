// The visual and world-generation tuning tables as the game builds them at
// start-up: each asset's global code binds its three functions, the init
// function fills the global table from the defaults, the getter reads it.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "game/scr_visual/scr_visual.h"
#include "game/scr_worldgen/scr_worldgen.h"
#include "runner/Code/RefCountedArray.h"
#include "runner/Variable/VariableNames.h"
#include "tests/game/GameHarness.h"

namespace {

using game_test::GameHarness;
using game_test::Text;

// A default as the lists give it: a number, the boolean true or an array.
struct Value {
    // The kind says which of the two payload fields counts: kNumber uses number, kList uses items,
    // and kTrue uses neither. There is no kind for false, and Read gives a false boolean its own
    // odd number instead.
    enum Kind { kNumber, kTrue, kList } kind;
    // Stays 0 for kTrue and kList, so two values of those kinds can't differ through this unused
    // field when the whole struct is compared.
    double number = 0;
    // Array elements in order. They are plain doubles, so a list can describe an array of numbers
    // but not a nested array or one holding strings.
    std::vector<double> items;
    // Leaves items empty, which the member-wise comparison relies on: two numbers are equal when
    // their doubles are, because both vectors are empty.
    static Value Number(double n) { return {kNumber, n, {}}; }
    // Fills number with a fixed 0, not 1, so a True differs from Number(1) by its kind and is
    // equal to another True.
    static Value True() { return {kTrue, 0, {}}; }
    // Takes the vector by value and moves it in, so Read can hand over the elements it has
    // gathered without a second copy.
    static Value List(std::vector<double> v) { return {kList, 0, std::move(v)}; }
    // Compares kind, number and items together and exactly, with no tolerance. A setting stored as
    // the number 1 is therefore unequal to True, and {7, 7, 7, 9, 38} differs from the same
    // numbers in another order. A NaN in number or inside items makes the value unequal even to
    // itself, which Read uses to make unexpected kinds fail a comparison.
    bool operator==(const Value&) const = default;
};

// Lets GoogleTest print a Value in a failure message instead of its raw bytes. The stream's
// default precision is six significant digits, so 0.6666666666666666 shows as 0.666667 and
// 13490913 as 1.34909e+07. Two values can thus look alike in the output and still be unequal,
// since the comparison uses the full doubles.
std::ostream& operator<<(std::ostream& os, const Value& v) {
    if (v.kind == Value::kTrue) return os << "true";
    if (v.kind == Value::kNumber) return os << v.number;
    // What is left here is a list. Each element is followed by a space, so {1.4, 2.2} prints as
    // "[1.4 2.2 ]".
    os << "[";
    for (double d : v.items) os << d << " ";
    return os << "]";
}

// One row of an expected table. The same rows serve two purposes: Expected turns them into a map
// to compare with the table in the running game, and the source scan takes just their keys to
// check the names the game's code asks for.
struct Entry {
    // Points at a string literal in the lists below, which lives as long as the program, so the
    // row owns nothing. It is copied into a std::string wherever it becomes a map or set key.
    const char* key;
    Value value;
};

// The visual table, key and default, in the order of its list.
const std::vector<Entry> kVisual = {
    {"screen_width_px", Value::Number(1920)},
    {"screen_height_px", Value::Number(1080)},
    {"tutorial_fade_frames", Value::Number(30)},
    {"tutorial_tip_frames", Value::Number(600)},
    {"tutorial_short_frames", Value::Number(300)},
    {"tutorial_final_frames", Value::Number(300)},
    {"tutorial_text_scale", Value::Number(0.55)},
    {"tutorial_final_scale", Value::Number(1.4)},
    {"tutorial_shoot_offset_y", Value::Number(150)},
    {"tutorial_world_offset_y", Value::Number(56)},
    {"tutorial_xp_cm", Value::Number(1000)},
    {"tutorial_clay_seconds", Value::Number(10)},
    {"tutorial_wrap_chars", Value::Number(32)},
    {"tutorial_hand_fps", Value::Number(20)},
    {"tutorial_hand_scale", Value::Number(0.35)},
    {"tutorial_hand_offset_x", Value::Number(48)},
    {"tutorial_hand_offset_y", Value::Number(0)},
    {"tutorial_hand_fade_frames", Value::Number(6)},
    {"tutorial_camera_scale", Value::Number(1)},
    {"tutorial_camera_offset_y", Value::Number(60)},
    {"tutorial_camera_fps", Value::Number(10)},
    {"menu_vignette_strength", Value::Number(0.73)},
    {"menu_vignette_shape", Value::Number(4.1)},
    {"menu_vignette_start", Value::Number(0.47)},
    {"menu_vignette_width", Value::Number(0.66)},
    {"menu_vignette_power", Value::Number(1.83)},
    {"strand_thickness", Value::Number(2.56)},
    {"growth_duration_frames", Value::Number(96)},
    {"growth_jitter", Value::Number(0.65)},
    {"repeller_flash_frames", Value::Number(40)},
    {"repeller_cloud_puffs", Value::Number(480)},
    {"repeller_cloud_specks", Value::Number(120)},
    {"repeller_cloud_dust", Value::Number(60)},
    {"repeller_cloud_flash_frames", Value::Number(12)},
    {"repeller_cloud_flash_px", Value::Number(120)},
    {"repeller_cloud_flash_layers", Value::Number(2)},
    {"repeller_cloud_pixel", Value::Number(3)},
    {"repeller_cloud_kick_px", Value::Number(3)},
    {"repeller_cloud_speed", Value::Number(15)},
    {"repeller_cloud_drag", Value::Number(0.9)},
    {"repeller_cloud_spread_deg", Value::Number(70)},
    {"repeller_cloud_dy", Value::Number(22)},
    {"repeller_cloud_size_min", Value::Number(10)},
    {"repeller_cloud_size_max", Value::Number(44)},
    {"repeller_cloud_life_min", Value::Number(55)},
    {"repeller_cloud_life_max", Value::Number(95)},
    {"repeller_cloud_alpha", Value::Number(0.9)},
    {"digger_strand_width_mult", Value::Number(1.35)},
    {"digger_fan_from", Value::Number(185)},
    {"digger_fan_to", Value::Number(355)},
    {"digger_fan_jitter", Value::Number(4)},
    {"digger_root_depth", Value::Number(6)},
    {"digger_kinks_per_base", Value::Number(1.2)},
    {"strand_kink_min_deg", Value::Number(12)},
    {"strand_kink_max_deg", Value::Number(30)},
    {"strand_kink_cone_deg", Value::Number(40)},
    {"tree_mushroom_offset_x", Value::Number(26)},
    {"tree_mushroom_height_px", Value::Number(210)},
    {"hedgehog_frame_interval", Value::Number(4)},
    {"camera_shift_boost", Value::Number(3)},
    {"bush_offset_y", Value::Number(4)},
    {"plant_offset_y", Value::Number(3)},
    {"decor_tree_offset_y", Value::Number(3)},
    {"knot_scale", Value::Number(1.9)},
    {"hedgehog_scale", Value::Number(0.6666666666666666)},
    {"animal_marker_radius", Value::Number(46)},
    {"animal_marker_edge_px", Value::Number(30)},
    {"animal_marker_fill", Value::Number(0.85)},
    {"crow_warning_seconds", Value::Number(5)},
    {"animal_marker_fade_seconds", Value::Number(0.35)},
    {"animal_marker_follow_seconds", Value::Number(3.5)},
    {"animal_marker_top_px", Value::Number(130)},
    {"animal_marker_bottom_px", Value::Number(200)},
    {"deep_stone_colour", Value::Number(3552314)},
    {"stone_grey_amount", Value::Number(0.75)},
    {"cave_scale", Value::Number(1)},
    {"bones_tint_plain", Value::Number(13490913)},
    {"bones_tint_clay", Value::Number(13946312)},
    {"bones_tint_deep", Value::Number(10200510)},
    {"debug_bones_nearest", Value::Number(10)},
    {"cave_flash_ms", Value::Number(1500)},
    {"cave_flash_alpha", Value::Number(0.9)},
    {"cave_glow_alpha", Value::Number(0.14)},
    {"cave_popup_ms", Value::Number(4000)},
    {"cave_popup_rise_px", Value::Number(70)},
    {"cave_popup_scale", Value::Number(0.7)},
    {"cave_icon_px", Value::Number(44)},
    {"cave_icon_smooth", Value::True()},
    {"cave_icon_gap_px", Value::Number(8)},
    {"cave_icons_x", Value::Number(24)},
    {"cave_icons_y", Value::Number(64)},
    {"tasks_x", Value::Number(28)},
    {"tasks_y", Value::Number(150)},
    {"tasks_title_scale", Value::Number(0.7)},
    {"tasks_text_scale", Value::Number(0.5)},
    {"tasks_first_gap", Value::Number(28)},
    {"tasks_line_px", Value::Number(22)},
    {"tasks_box_px", Value::Number(14)},
    {"tasks_box_gap", Value::Number(8)},
    {"tasks_reward_gap", Value::Number(10)},
    {"tasks_reward_icon_px", Value::Number(16)},
    {"tasks_arrow_px", Value::Number(11)},
    {"tasks_arrow_gap", Value::Number(10)},
    {"tasks_block_gap", Value::Number(26)},
    {"migration_cine_seconds", Value::Number(3.85)},
    {"migration_cine_ball_share", Value::Number(0.1)},
    {"migration_cine_myc_from", Value::Number(1)},
    {"migration_cine_myc_to", Value::Number(2.45)},
    {"migration_cine_white_from", Value::Number(2.25)},
    {"migration_cine_white_to", Value::Number(3.25)},
    {"migration_spore_stops", Value::Number(7)},
    {"migration_stop_seconds", Value::Number(0.5)},
    {"migration_origin_seconds", Value::Number(3.5)},
    {"migration_shot_delay_seconds", Value::Number(0.05)},
    {"migration_burst_seconds", Value::Number(0.3)},
    {"migration_camera_ground_share", Value::Number(0.62)},
    {"migration_origin_spore_mult", Value::Number(80)},
    {"migration_mega_rays", Value::Number(30)},
    {"migration_mega_emit_seconds", Value::Number(0.9)},
    {"migration_mega_speed", Value::Number(30)},
    {"migration_mega_shake_max", Value::Number(5)},
    {"migration_white_from", Value::Number(1.2)},
    {"migration_white_clear_seconds", Value::Number(0.5)},
    {"migration_shake_mult", Value::Number(1)},
    {"migration_cine_fade_out_seconds", Value::Number(0.5)},
    {"tasks_fade_frames", Value::Number(40)},
    {"tasks_fold_frames", Value::Number(12)},
    {"tasks_fill_frames", Value::Number(24)},
    {"myc_glow_downscale", Value::Number(2)},
    {"myc_glow_thicken", Value::Number(1)},
    {"myc_glow_radius", Value::Number(8)},
    {"myc_glow_passes", Value::Number(2)},
    {"myc_glow_strength", Value::Number(0.5)},
    {"myc_glow_colour", Value::Number(13497790)},
    {"myc_pulse_interval_seconds", Value::Number(20)},
    {"myc_pulse_speed_px", Value::Number(900)},
    {"myc_pulse_band_px", Value::Number(140)},
    {"myc_pulse_strength", Value::Number(3)},
    {"myc_pulse_colour", Value::Number(16735408)},
    {"cave_touch_px", Value::Number(20)},
    {"cave_burst_per_frame", Value::Number(2)},
    {"cave_burst_max_growing", Value::Number(12)},
    {"cave_wrap_out_px", Value::Number(1)},
    {"cave_wrap_wobble_px", Value::Number(2)},
    {"cave_wrap_ms", Value::Number(2600)},
    {"cave_stem_start", Value::Number(0.6)},
    {"cave_stem_ms", Value::Number(1400)},
    {"cave_stem_sway_px", Value::Number(4)},
    {"cave_wrap_core_colour", Value::Number(14873582)},
    {"cave_wrap_halo_colour", Value::Number(10534576)},
    {"cave_wrap_core_px", Value::Number(2)},
    {"cave_wrap_halo_px", Value::Number(5)},
    {"cave_branch_every", Value::Number(9)},
    {"cave_branch_min_px", Value::Number(18)},
    {"cave_branch_max_px", Value::Number(55)},
    {"cave_branch_spread_deg", Value::Number(55)},
    {"cave_branch_fork_chance", Value::Number(0.35)},
    {"cave_branch_grow", Value::Number(30)},
    {"ocean_deep_colour", Value::Number(5128230)},
    {"ocean_fade_px", Value::Number(420)},
    {"ocean_flare_cell_px", Value::Number(150)},
    {"ocean_flare_chance", Value::Number(0.45)},
    {"ocean_flare_top_gap_px", Value::Number(50)},
    {"water_dip_hold_frames", Value::Number(30)},
    {"water_dip_refill_keep", Value::Number(0.93)},
    {"hedgehog_back_smooth_cols", Value::Number(4)},
    {"hedgehog_back_follow_cols", Value::Number(6)},
    {"hedgehog_carry_sink_px", Value::Number(18)},
    {"hedgehog_carry_back_px", Value::Number(30)},
    {"hedgehog_carry_angle", Value::Number(50)},
    {"hedgehog_carry_scale", Value::Number(0.85)},
    {"boar_scale", Value::Number(1.3)},
    {"boar_frame_interval", Value::Number(3)},
    {"boar_snout_dx", Value::Number(0.42)},
    {"boar_shake_px", Value::Number(5)},
    {"boar_shake_falloff_px", Value::Number(900)},
    {"boar_tremor_volume", Value::Number(1)},
    {"boar_tremor_reach_views", Value::Number(1)},
    {"boar_tremor_fade_in_frames", Value::Number(45)},
    {"boar_tremor_fade_out_frames", Value::Number(60)},
    {"boar_fling_vx_min", Value::Number(4)},
    {"boar_fling_vx_max", Value::Number(8)},
    {"boar_fling_vy_min", Value::Number(5)},
    {"boar_fling_vy_max", Value::Number(9)},
    {"boar_fling_gravity", Value::Number(0.35)},
    {"boar_fling_spin_min", Value::Number(6)},
    {"boar_fling_spin_max", Value::Number(16)},
    {"boar_fling_frames", Value::Number(55)},
    {"consumptor_tree_foot_gap_px", Value::Number(16)},
    {"experience_flash_frames", Value::Number(24)},
    {"hover_bar_w", Value::Number(40)},
    {"hover_bar_h", Value::Number(5)},
    {"hover_bar_gap", Value::Number(8)},
    {"hover_bar_back_alpha", Value::Number(0.6)},
    {"hover_leaf_radius_px", Value::Number(24)},
    {"hover_worm_radius_px", Value::Number(14)},
    {"crow_scale", Value::Number(1)},
    {"crow_frame_interval", Value::Number(4)},
    {"crow_grab_frames", Value::Number(10)},
    {"crow_dive_dx_px", Value::Number(520)},
    {"crow_grab_into_cap_px", Value::Number(6)},
    {"crow_climb_ease_frames", Value::Number(20)},
    {"crow_climb_forward", Value::Number(0.9)},
    {"crow_body_up_px", Value::Number(30)},
    {"crow_body_pad_px", Value::Number(26)},
    {"crow_flee_start_speed", Value::Number(0.6)},
    {"crow_flee_forward", Value::Number(0.35)},
    {"stinky_cone_deg_levels", Value::List({13, 18.5, 24, 29, 33})},
    {"stinky_beam_height_px", Value::Number(540)},
    {"stinky_base_radius_levels", Value::List({7, 7, 7, 9, 38})},
    {"stinky_flare_power_levels", Value::List({1, 0.7, 0.45, 0.45, 0.45})},
    {"stinky_emit_per_frame", Value::Number(1.1)},
    {"stinky_emit_into_cap_px", Value::Number(6)},
    {"stinky_rise_min", Value::Number(0.35)},
    {"stinky_rise_max", Value::Number(0.85)},
    {"stinky_lift", Value::Number(0.0015)},
    {"stinky_sway_px", Value::Number(0.3)},
    {"stinky_wind_push", Value::Number(0.14)},
    {"stinky_wind_ease", Value::Number(0.012)},
    {"stinky_alpha", Value::Number(0.9)},
    {"stinky_glow_alpha", Value::Number(0.07)},
    {"stinky_glow_radius_px", Value::Number(3)},
    {"stinky_fade_in_frames", Value::Number(18)},
    {"stinky_top_fade_px", Value::Number(140)},
    {"stinky_hot_r", Value::Number(255)},
    {"stinky_hot_g", Value::Number(58)},
    {"stinky_hot_b", Value::Number(42)},
    {"stinky_deep_r", Value::Number(128)},
    {"stinky_deep_g", Value::Number(12)},
    {"stinky_deep_b", Value::Number(22)},
    {"squirrel_frame_interval", Value::Number(3)},
    {"squirrel_scale", Value::Number(0.5882352941176471)},
    {"squirrel_mouth_x", Value::Number(34)},
    {"squirrel_mouth_y", Value::Number(138)},
    {"squirrel_grip_x", Value::Number(72)},
    {"squirrel_body_x", Value::Number(51)},
    {"squirrel_body_y", Value::Number(95)},
    {"squirrel_tail_tip_y", Value::Number(13)},
    {"squirrel_turn_frames", Value::Number(10)},
    {"squirrel_run_body_dy", Value::Number(-6)},
    {"squirrel_jump_gap", Value::Number(55)},
    {"squirrel_jump_dx", Value::Number(40)},
    {"squirrel_edge_smooth_rows", Value::Number(50)},
    {"squirrel_bite_dy", Value::Number(0)},
    {"squirrel_trunk_inset", Value::Number(10)},
    {"squirrel_shroom_bite_x", Value::Number(-28)},
    {"squirrel_shroom_bite_y", Value::Number(-2)},
    {"squirrel_consumptor_bite_x", Value::Number(0)},
    {"squirrel_consumptor_bite_y", Value::Number(-28)},
    {"squirrel_consumptor_bite_dy", Value::Number(-28)},
    {"squirrel_hold_into_head_x", Value::Number(4)},
    {"squirrel_hold_into_head_y", Value::Number(-5)},
    {"squirrel_carry_angle", Value::Number(90)},
    {"squirrel_carry_scale", Value::Number(0.7)},
    {"squirrel_carry_forward", Value::Number(0.5)},
    {"squirrel_pull_frames", Value::Number(8)},
    {"intro_hedgehog_speed", Value::Number(4.5)},
    {"intro_drop_gravity", Value::Number(0.55)},
    {"leaf_fall_speed", Value::Number(1.25)},
    {"leaf_sway", Value::Number(0.9)},
    {"leaf_sway_speed", Value::Number(3.4)},
    {"leaf_wind_push", Value::Number(0.28)},
    {"leaf_wind_ease", Value::Number(0.05)},
    {"leaf_spin_degrees", Value::Number(22)},
    {"leaf_spin_ease", Value::Number(0.18)},
    {"leaf_change_orbit_scale", Value::Number(3)},
    {"leaf_turn_frame_interval", Value::Number(5)},
    {"leaf_turn_delay_min", Value::Number(30)},
    {"leaf_turn_delay_max", Value::Number(260)},
    {"leaf_change_frame_interval", Value::Number(5)},
    {"leaf_face_flip", Value::Number(0)},
    {"leaf_idle_life", Value::Number(240)},
    {"leaf_tendril_grow_frames", Value::Number(120)},
    {"leaf_tendril_wrap_turns", Value::Number(1.5)},
    {"leaf_tendril_retract_frames", Value::Number(45)},
    {"worm_length_px", Value::Number(32)},
    {"worm_thickness_px", Value::Number(4)},
    {"worm_segments", Value::Number(12)},
    {"worm_colour_r", Value::Number(236)},
    {"worm_colour_g", Value::Number(188)},
    {"worm_colour_b", Value::Number(194)},
    {"worm_stretch", Value::Number(0.14)},
    {"worm_wave_speed", Value::Number(0.09)},
    {"worm_struggle_frames", Value::Number(150)},
    {"worm_tendril_wraps", Value::Number(4)},
    {"worm_trail_spacing_px", Value::Number(2)},
    {"worm_trail_frames", Value::Number(900)},
    {"worm_trail_alpha", Value::Number(0.5)},
    {"worm_trail_max", Value::Number(8000)},
    {"worm_trail_colour_r", Value::Number(34)},
    {"worm_trail_colour_g", Value::Number(24)},
    {"worm_trail_colour_b", Value::Number(20)},
    {"backdrop_leaf_colour", Value::Number(3222551)},
    {"backdrop_leaf_far_count", Value::Number(16)},
    {"backdrop_leaf_near_count", Value::Number(11)},
    {"backdrop_leaf_strong_wind_mult", Value::Number(2)},
    {"backdrop_leaf_far_parallax", Value::Number(0.3)},
    {"backdrop_leaf_near_parallax", Value::Number(0.42)},
    {"backdrop_leaf_far_scale", Value::Number(0.22)},
    {"backdrop_leaf_near_scale", Value::Number(0.34)},
    {"backdrop_leaf_far_alpha", Value::Number(0.65)},
    {"backdrop_leaf_near_alpha", Value::Number(0.85)},
    {"backdrop_leaf_fall_min", Value::Number(0.47)},
    {"backdrop_leaf_fall_max", Value::Number(1.07)},
    {"backdrop_leaf_sway", Value::Number(0.35)},
    {"backdrop_leaf_wind_push", Value::Number(0.35)},
    {"backdrop_leaf_wind_ease", Value::Number(0.03)},
    {"wind_change_interval", Value::Number(420)},
    {"wind_min_strength", Value::Number(1)},
    {"wind_max_strength", Value::Number(3)},
    {"rain_first_gap_frames", Value::Number(7200)},
    {"rain_gap_min_frames", Value::Number(7200)},
    {"rain_gap_max_frames", Value::Number(14400)},
    {"rain_fade_in_frames", Value::Number(300)},
    {"rain_hold_frames", Value::Number(1800)},
    {"rain_fade_out_frames", Value::Number(480)},
    {"rain_sound_volume", Value::Number(1)},
    {"forest_volume", Value::Number(1)},
    {"forest_rain_level", Value::Number(0.3)},
    {"forest_duck_frames", Value::Number(300)},
    {"ambience_pan", Value::Number(0.4)},
    {"ambience_bird_min_sec", Value::Number(60)},
    {"ambience_bird_max_sec", Value::Number(120)},
    {"ambience_bird_volume", Value::Number(1)},
    {"ambience_creak_min_sec", Value::Number(60)},
    {"ambience_creak_max_sec", Value::Number(120)},
    {"ambience_creak_volume", Value::Number(1)},
    {"ambience_woodpecker_min_sec", Value::Number(60)},
    {"ambience_woodpecker_max_sec", Value::Number(120)},
    {"ambience_woodpecker_volume", Value::Number(1)},
    {"ambience_leaves_min_sec", Value::Number(90)},
    {"ambience_leaves_max_sec", Value::Number(150)},
    {"ambience_leaves_volume", Value::Number(1)},
    {"sound_camera_fade_views", Value::Number(0.5)},
    {"sound_world_reach_views", Value::Number(1)},
    {"sound_pan_edge", Value::Number(0.4)},
    {"sound_pan_far", Value::Number(0.85)},
    {"explosion_volume", Value::Number(1)},
    {"mush_grow_volume", Value::Number(1)},
    {"smallshroom_grow_volume", Value::Number(1)},
    {"water_touch_volume", Value::Number(1)},
    {"water_touch_cooldown_frames", Value::Number(30)},
    {"hyphae_volume", Value::Number(1)},
    {"hyphae_middle_volume", Value::Number(0.6)},
    {"hyphae_taper_from", Value::Number(0.6)},
    {"hyphae_taper_to", Value::Number(0.5)},
    {"hyphae_end_at", Value::Number(0.85)},
    {"hyphae_middle_fade_frames", Value::Number(21)},
    {"hyphae_loop_start", Value::Number(0.2)},
    {"hyphae_loop_tail", Value::Number(0.43)},
    {"hyphae_len_tiny", Value::Number(80)},
    {"hyphae_len_mid", Value::Number(128)},
    {"hyphae_len_long", Value::Number(224)},
    {"rain_max_drops", Value::Number(560)},
    {"rain_max_splashes", Value::Number(110)},
    {"rain_max_spray", Value::Number(140)},
    {"rain_splash_chance", Value::Number(0.45)},
    {"rain_wind_push", Value::Number(0.9)},
    {"rain_gloom_lead_frames", Value::Number(660)},
    {"rain_gloom_fade_frames", Value::Number(270)},
    {"rain_gloom_strength", Value::Number(0.8)},
    {"food_shade", Value::Number(0.79)},
    {"food_glow_colour", Value::Number(14086376)},
    {"food_glow_strength", Value::Number(0.43)},
    {"food_glow_inner", Value::Number(0.18)},
    {"food_glow_pulse_low", Value::Number(0.25)},
    {"food_glow_pulse_high", Value::Number(1.25)},
    {"food_glow_pulse_seconds", Value::Number(10)},
    {"food_glow_radius", Value::Number(3.5)},
    {"food_glow_downscale", Value::Number(4)},
    {"food_glow_swell", Value::Number(1.1)},
    {"water_flare_fps", Value::Number(5)},
    {"water_flare_fade_in_seconds", Value::Number(5)},
    {"water_flare_hold_seconds", Value::Number(10)},
    {"water_flare_fade_out_seconds", Value::Number(5)},
    {"water_flares_small", Value::Number(2)},
    {"water_flares_medium", Value::Number(3)},
    {"water_flares_big", Value::Number(5)},
    {"water_edge_surface_row", Value::Number(3)},
    {"water_reservoir_colour", Value::Number(8615762)},
    {"spore_shroom_scale", Value::Number(1.5)},
    {"shroom_grow_ms", Value::Number(1000)},
    {"tree_layout_scale_x", Value::Number(1.95)},
    {"tree_layout_scale_y", Value::Number(1.85)},
    {"tree_name_width", Value::Number(220)},
    {"tree_name_scale", Value::Number(2.415)},
    {"tree_cost_scale", Value::Number(1.7)},
    {"tree_label_back_alpha", Value::Number(0.85)},
    {"tree_node_radius", Value::Number(34)},
    {"tree_unlock_radius_mult", Value::Number(1.6)},
    {"tree_root_radius_mult", Value::Number(2.3)},
    {"tree_shroom_icon_fit", Value::Number(1.5)},
    {"build_consumptor_icon_scale", Value::Number(0.85)},
    {"tree_digger_icon_scale", Value::Number(0.9)},
    {"tree_strand_wobble", Value::Number(30)},
    {"tree_grow_speed", Value::Number(5)},
    {"tree_hypha_width", Value::Number(5)},
    {"tree_hypha_wander_max", Value::Number(22)},
    {"tree_hypha_side_max", Value::Number(110)},
    {"tree_zoom_min", Value::Number(0.25)},
    {"tree_zoom_out_past_fit", Value::Number(0.7)},
    {"tree_zoom_max", Value::Number(1.4)},
    {"tree_name_scale_min", Value::Number(0.966)},
    {"tree_cost_scale_min", Value::Number(0.7)},
    {"tree_trunk_scale_min", Value::Number(0.8)},
    {"tree_zoom_step", Value::Number(0.12)},
    {"tree_pan_speed", Value::Number(22)},
    {"logo_pen_angle", Value::Number(40)},
    {"logo_pen_contrast", Value::Number(0.07)},
    {"logo_nib", Value::Number(0.105)},
    {"logo_glyph_width", Value::Number(1)},
    {"logo_letter_advance", Value::Number(0.94)},
    {"logo_collar", Value::Number(1)},
    {"logo_collar_run", Value::Number(0.3)},
    {"logo_min_pixels", Value::Number(0.55)},
    {"logo_arch", Value::Number(0.24)},
    {"logo_tilt", Value::Number(8)},
    {"logo_size_spread", Value::Number(0.4)},
    {"logo_bridges", Value::Number(1)},
    {"logo_outline_columns", Value::Number(22)},
    {"logo_edge_tolerance", Value::Number(1.4)},
    {"logo_corner_turn", Value::Number(75)},
    {"logo_corner_leg", Value::Number(0.22)},
    {"logo_drip_chance", Value::Number(0.45)},
    {"logo_blade_flare", Value::Number(0.3)},
    {"logo_strand_jitter", Value::Number(1.5)},
    {"logo_max_blades", Value::Number(3000)},
    {"logo_thorn_width", Value::Number(0.8)},
    {"logo_thorn_curl", Value::Number(6)},
    {"logo_thorn_depth", Value::Number(2)},
    {"logo_thorn_forks", Value::Number(1)},
    {"logo_web_per_letter", Value::Number(3)},
    {"logo_web_width", Value::Number(0.2)},
    {"logo_web_length", Value::Number(0.75)},
    {"logo_web_curl", Value::Number(9)},
    {"logo_web_depth", Value::Number(4)},
    {"logo_web_forks", Value::Number(2)},
    {"logo_web_inner_length", Value::Number(0.34)},
    {"logo_web_inner_density", Value::Number(1.2)},
    {"logo_reach_base", Value::Number(0.24)},
    {"logo_reach_wing", Value::Number(2.2)},
    {"logo_reach_drip", Value::Number(1.3)},
    {"logo_reach_top", Value::Number(0.5)},
    {"logo_axis_reach", Value::Number(1.5)},
    {"logo_grow_frames", Value::Number(170)},
    {"bw_glow_strength", Value::Number(0.45)},
    {"bw_glow_halo", Value::Number(0.5)},
    {"bw_glow_threshold", Value::Number(0.5)},
    {"glow_downscale", Value::Number(6)},
    {"glow_wide", Value::Number(3)},
    {"bw_gain", Value::Number(1.15)},
    {"bw_pivot", Value::Number(0.38)},
    {"bw_contrast", Value::Number(1.45)},
    {"bw_gamma", Value::Number(0.95)},
    {"roots_offset_y", Value::Number(0)},
    {"roots_scale_big", Value::Number(1)},
    {"roots_scale_small", Value::Number(1)},
    {"stump_offset_y", Value::Number(0)},
    {"volume_sfx", Value::Number(0.8)},
    {"volume_music", Value::Number(0.55)},
    {"camera_speed", Value::Number(18)},
    {"camera_accel", Value::Number(0.1)},
    {"camera_edge_margin_px", Value::Number(40)},
    {"camera_reach_margin_px", Value::Number(640)},
};

// The world-generation table, key and default, in the order of its list.
const std::vector<Entry> kWorldgen = {
    {"surface_height_px", Value::Number(480)},
    {"reference_tile_size", Value::Number(64)},
    {"underground_screen_depth", Value::Number(3)},
    {"bottom_water_layer_tiles", Value::Number(3)},
    {"water_per_tile", Value::Number(200)},
    {"chunk_cols", Value::Number(16)},
    {"soil_first_rows", Value::Number(2)},
    {"soil_band_rows", Value::Number(3)},
    {"dense_soil_depth_screens", Value::Number(3)},
    {"dense_food_multiplier", Value::Number(2)},
    {"deep_soil_depth_screens", Value::Number(6)},
    {"deep_food_multiplier", Value::Number(3)},
    {"deep_food_clump_chance", Value::Number(0.8)},
    {"deep_food_clump_max_extra", Value::Number(14)},
    {"deep_food_clump_spread_tiles", Value::Number(4.5)},
    {"ocean_after_deep_screens", Value::Number(4)},
    {"ocean_clear_margin_px", Value::Number(24)},
    {"turf_offset_y", Value::Number(15)},
    {"dirt_spacing_px", Value::Number(96)},
    {"dirt_chance", Value::Number(0.7)},
    {"stone_spacing_px", Value::Number(140)},
    {"stone_chance", Value::Number(0.65)},
    {"stone_shove_power", Value::Number(1.4)},
    {"stone_shove_reach", Value::Number(6)},
    {"stone_shove_lead", Value::Number(0.35)},
    {"stone_shove_spin", Value::Number(0.06)},
    {"stone_shove_wobble", Value::Number(0.5)},
    {"stone_drag", Value::Number(0.86)},
    {"stone_pass_on", Value::Number(0.35)},
    {"stone_deposits_enabled", Value::Number(1)},
    {"stone_deposit_tries", Value::Number(8)},
    {"stone_deposit_chance", Value::Number(0.7)},
    {"stone_deposit_min_radius_cells", Value::Number(1)},
    {"stone_deposit_max_radius_cells", Value::Number(7)},
    {"stone_deposit_size_bias", Value::Number(2)},
    {"stone_deposit_min_lobes", Value::Number(2)},
    {"stone_deposit_max_lobes", Value::Number(5)},
    {"stone_deposit_nibble_chance", Value::Number(0.3)},
    {"stone_deposit_grow_chance", Value::Number(0.22)},
    {"stone_deposit_gap_cells", Value::Number(1)},
    {"stone_water_clearance_px", Value::Number(48)},
    {"stone_deposit_deep_mult", Value::Number(7)},
    {"stone_deposit_deep_chance", Value::Number(0.9)},
    {"stone_deposit_deep_max_radius_cells", Value::Number(9)},
    {"surface_obstacles_enabled", Value::Number(1)},
    {"surface_obstacle_gap_min_px", Value::Number(1500)},
    {"surface_obstacle_gap_max_px", Value::Number(5500)},
    {"maze_every", Value::Number(3)},
    {"maze_min_width_screens", Value::Number(1)},
    {"maze_max_width_screens", Value::Number(3)},
    {"maze_extra_entrances_min", Value::Number(2)},
    {"maze_extra_entrances_max", Value::Number(4)},
    {"maze_branches_min", Value::Number(3)},
    {"maze_branches_max", Value::Number(6)},
    {"maze_join_chance", Value::Number(0.35)},
    {"maze_chamber_chance", Value::Number(0.6)},
    {"maze_max_chambers", Value::Number(4)},
    {"maze_water_share", Value::Number(0.4)},
    {"maze_food_min", Value::Number(14)},
    {"maze_food_max", Value::Number(20)},
    {"maze_water_amount", Value::Number(100)},
    {"maze_tunnel_min_cells", Value::Number(1)},
    {"maze_tunnel_max_cells", Value::Number(2)},
    {"maze_bulge_chance", Value::Number(0.025)},
    {"maze_solid_max_cells", Value::Number(6)},
    {"maze_hollow_food_min", Value::Number(3)},
    {"maze_hollow_food_max", Value::Number(6)},
    {"maze_hollow_water_share", Value::Number(0.15)},
    {"surface_wall_min_start_px", Value::Number(1600)},
    {"surface_wall_min_width_cells", Value::Number(5)},
    {"surface_wall_max_width_cells", Value::Number(9)},
    {"surface_wall_depth_screens", Value::Number(3)},
    {"surface_wall_side_bite_chance", Value::Number(0.35)},
    {"surface_wall_min_deep_width_cells", Value::Number(4)},
    {"surface_wall_lake_tunnel_rows", Value::Number(3)},
    {"stones_enabled", Value::Number(0)},
    {"stone_cluster_frequency", Value::Number(0.22)},
    {"stone_cluster_min_radius", Value::Number(2)},
    {"stone_cluster_max_radius", Value::Number(4)},
    {"stone_pillar_chance", Value::Number(0.12)},
    {"water_lake_tries", Value::Number(5)},
    {"water_lake_chance", Value::Number(0.6)},
    {"water_lake_gap", Value::Number(24)},
    {"water_lake_big_chance_top", Value::Number(0.05)},
    {"water_lake_big_chance_bottom", Value::Number(0.6)},
    {"water_lake_small_chance_top", Value::Number(0.6)},
    {"water_lake_small_chance_bottom", Value::Number(0.1)},
    {"water_lake_small_amount", Value::Number(25)},
    {"water_lake_medium_amount", Value::Number(67)},
    {"water_lake_big_amount", Value::Number(150)},
    {"food_spawn_near_min_px", Value::Number(200)},
    {"food_spawn_near_max_px", Value::Number(440)},
    {"food_distance_rarity_px", Value::Number(16000)},
    {"food_clump_chance", Value::Number(0.45)},
    {"start_screen_food_min", Value::Number(65)},
    {"start_screen_food_max", Value::Number(70)},
    {"start_side_screen_food_min", Value::Number(35)},
    {"food_clump_max_extra", Value::Number(9)},
    {"caves_enabled", Value::Number(1)},
    {"caves_clearance_px", Value::Number(72)},
    {"caves_clear_deposit_max_cells", Value::Number(60)},
    {"caves_host_reach_screens", Value::Number(40)},
    {"caves_margin_px", Value::Number(80)},
    {"caves_blue_first_x", Value::List({1.4, 2.2})},
    {"caves_blue_depth", Value::List({0.6, 2.3})},
    {"caves_blue_every_x", Value::Number(10)},
    {"caves_blue_gap_growth", Value::Number(1.25)},
    {"caves_blue_jitter", Value::Number(0.2)},
    {"caves_extend_ahead_screens", Value::Number(6)},
    {"caves_purple_x", Value::List({2.8, 4})},
    {"caves_purple_depth", Value::List({1.2, 2.5})},
    {"caves_clay_x", Value::List({0.8, 3.5})},
    {"caves_clay_depth", Value::List({3.6, 5.4})},
    {"caves_yellow_x", Value::List({3.5, 7})},
    {"caves_yellow_depth", Value::List({6.8, 9.3})},
    {"rock_clusters_enabled", Value::Number(1)},
    {"rock_cluster_every_x", Value::Number(4.5)},
    {"rock_cluster_deep_every_x", Value::Number(4.5)},
    {"rock_cluster_jitter_x", Value::Number(1.2)},
    {"rock_cluster_per_side", Value::Number(10)},
    {"rock_cluster_min_cells", Value::Number(20)},
    {"rock_cluster_max_cells", Value::Number(28)},
    {"bones_tries_per_layer", Value::Number(4)},
    {"bones_chance", Value::Number(0.22)},
    {"bones_big_x", Value::List({6, 10})},
    {"bones_big_depth", Value::List({7.2, 9.2})},
    {"bush_chance", Value::Number(0.7)},
    {"bush_spacing_min_px", Value::Number(180)},
    {"bush_spacing_max_px", Value::Number(520)},
    {"plant_chance", Value::Number(0.75)},
    {"plant_spacing_min_px", Value::Number(40)},
    {"plant_spacing_max_px", Value::Number(170)},
    {"decor_tree_chance", Value::Number(0.45)},
    {"decor_tree_spacing_min_px", Value::Number(350)},
    {"decor_tree_spacing_max_px", Value::Number(900)},
    {"start_tree_clear_px", Value::Number(100)},
    {"stump_chunk_chance", Value::Number(0.3)},
    {"stump_tree_gap_px", Value::Number(30)},
    {"start_resource_min_shots", Value::Number(2)},
    {"start_resource_max_shots", Value::Number(3)},
};

// A value read back from the game; kinds the tables never hold read as NaN.
Value Read(const RValue& r) {
    // The kind is asked for through RValue_Kind before val or pRefArray is touched, because it
    // decides which of them may be read.
    switch (RValue_Kind(&r)) {
        case VALUE_NUMBER:
            return Value::Number(r.val);
        case VALUE_BOOL:
            // False becomes -0.5, a number that neither list contains, so a setting that turned
            // into false fails its comparison instead of passing as the number 0. In a failure
            // message the -0.5 also tells it apart from the NaN used for other kinds.
            return r.val != 0 ? Value::True() : Value::Number(-0.5);
        case VALUE_ARRAY: {
            std::vector<double> items;
            // Copies the elements out one by one. The resulting Value keeps no link to the game's
            // array, so it stays usable after a temporary result is gone and keeps the old numbers
            // when the array is changed later.
            for (int32_t i = 0; i < r.pRefArray->length; ++i) {
                const RValue& item = r.pRefArray->items[i];
                // An element that isn't a number, a boolean included, becomes NaN in its own
                // place. The length and the other elements still show up in the message, while the
                // NaN alone makes the list unequal to any expected one. Nested arrays are not
                // followed.
                items.push_back(RValue_Kind(&item) == VALUE_NUMBER ? item.val : std::nan(""));
            }
            return Value::List(std::move(items));
        }
        default:
            // NaN is unequal to itself, so an undefined, a string or a struct can't pass
            // EXPECT_EQ, even when both sides were read from the game and hold the same thing. The
            // reverse also holds: EXPECT_NE on such a value passes without proving much.
            return Value::Number(std::nan(""));
    }
}

// Shared helpers for the tests that run the game's own functions. Call, Vis and Wld go into the
// game's code, while Members and Expected bring the game's table and the list in this file to one
// form, a map from key to Value, so that a single comparison covers a whole table. The fixture
// adds no state of its own: each test builds its harness, loads the game and runs the init
// functions it needs.
class TablesTest : public game_test::GameTest {
protected:
    // Looks up g_GlobalObject on each call instead of keeping a copy, so it follows whatever
    // object is current at that moment. The cast presents the global object as an instance, the
    // type CallScript is given for both of its instance arguments.
    CInstance* Self() { return reinterpret_cast<CInstance*>(g_GlobalObject); }
    // For functions that need no arguments, here the init and defaults functions. The result comes
    // back as a Local, which the tests ignore for init and keep for defaults.
    vnl::Local Call(CompiledScriptFn fn) { return vnl::CallScript(Self(), Self(), fn); }
    // Reads one visual setting through the game's getter and not straight from the table, so a
    // test using it covers the lookup as well as the stored value. The visual table has to be
    // filled by visual_init first. A key that isn't in the table gives undefined.
    vnl::Local Vis(const std::string& key) {
        // A named variable, so the text lives until the call on the next line has returned.
        Text k(key.c_str());
        return vnl::CallScript(Self(), Self(), scr_visual::vnl_Script_vis, k);
    }
    // The counterpart of Vis for the world-generation table, which worldgen_init has to fill
    // first. The two getters read separate tables, so a key from one list is not found through the
    // other unless both hold it.
    vnl::Local Wld(const std::string& key) {
        Text k(key.c_str());
        return vnl::CallScript(Self(), Self(), scr_worldgen::vnl_Script_wld, k);
    }
    // Turns a game struct into a map sorted by name, which makes the comparison independent of the
    // order in which the struct stores its members. The values are copied by Read, so the map is a
    // snapshot: later changes to the struct don't reach it.
    static std::map<std::string, Value> Members(const RValue& s) {
        std::map<std::string, Value> out;
        // A value that isn't an object, or an object with no member map, gives an empty map
        // instead of a null dereference. Compared with a filled list, the empty map then fails as
        // a plain mismatch.
        if (RValue_Kind(&s) != VALUE_OBJECT || s.pObj->members == nullptr) return out;
        // Members are stored under a variable key, not under text, so Variable_GetName supplies
        // the name that the lists use. The member's value is reached through a pointer and read at
        // once.
        for (const VariableMapEntry& e : *s.pObj->members) out[Variable_GetName(e.key)] = Read(*e.value);
        return out;
    }
    // Builds the map that Members is compared with. Both are sorted by key, so the order of the
    // rows in the list has no effect on the result.
    static std::map<std::string, Value> Expected(const std::vector<Entry>& list) {
        std::map<std::string, Value> out;
        // emplace keeps the first row when a key is repeated and silently drops the later one. A
        // repeated row therefore doesn't raise the size of the map, and its second value would not
        // be compared with the game at all.
        for (const Entry& e : list) out.emplace(e.key, e.value);
        return out;
    }
};

// Follows start-up in stages. After Load the six functions must exist but the two tables must not;
// after the init calls the tables must exist and match the lists in full. The checks for absence
// have to stay ahead of the init calls, because those calls create what is being checked for.
TEST_F(TablesTest, GlobalCodeBindsTheFunctionsAndInitFillsBothTables) {
    // Declared before the harness, so it is already in place while the game loads and is destroyed
    // after the harness. Its collected errors are printed if Load fails.
    wad_test::ConsoleCapture capture;
    GameHarness game({});
    // Everything below needs a loaded game, so a failed load ends the test here instead of causing
    // a row of follow-up failures.
    ASSERT_TRUE(game.Load()) << capture.Errors();
    for (const char* name : {"visual_defaults", "visual_init", "vis", "worldgen_defaults", "worldgen_init", "wld"}) {
        const RValue* bound = Global(name);
        // An ASSERT, because the next line reads the value through this pointer. The name is added
        // to the message since six names share the loop.
        ASSERT_NE(bound, nullptr) << name;
        // A bound function is held as an object value, so the kind check tells it from a global
        // that exists but holds something else, such as undefined or a number. It doesn't call the
        // function; the tests do that through the compiled script functions.
        EXPECT_EQ(RValue_Kind(bound), VALUE_OBJECT) << name << " holds a method";
    }
    // A null pointer means that there is no such global at all, which is a stronger condition than
    // one holding undefined.
    EXPECT_EQ(Global("visual"), nullptr) << "only visual_init makes the table";
    EXPECT_EQ(Global("worldgen"), nullptr) << "only worldgen_init makes the table";

    // The two init functions are called one after the other and their results dropped. What
    // matters is the global that each leaves behind, looked up again by name below.
    Call(scr_visual::vnl_Script_visual_init);
    Call(scr_worldgen::vnl_Script_worldgen_init);
    // Guards the dereferences in the map comparisons at the end of the test.
    ASSERT_NE(Global("visual"), nullptr);
    ASSERT_NE(Global("worldgen"), nullptr);
    // The lists hold no key twice, so the member maps match them one to one.
    EXPECT_EQ(Expected(kVisual).size(), 464u);
    // This and the count above are numbers of distinct keys. Adding a setting to the game takes
    // three matching changes: the default in the game, a row in the list here, and the count
    // raised by one. A row that repeats an existing key leaves the count as it was.
    EXPECT_EQ(Expected(kWorldgen).size(), 140u);
    // Map equality works in both directions: a key missing from the game, an extra key in the game
    // and a changed value all fail. Numbers must match to the last bit, so a default written with
    // fewer digits, say 0.6667 in place of 0.6666666666666666, fails too.
    EXPECT_EQ(Members(*Global("visual")), Expected(kVisual));
    EXPECT_EQ(Members(*Global("worldgen")), Expected(kWorldgen));
}

// Covers the getters with a few picked keys: a boolean, arrays, a packed colour, negative numbers,
// long fractions, a key put together at run time and keys that don't exist. The full contents are
// compared elsewhere; here the point is that a value keeps its kind and precision on its way
// through vis and wld.
TEST_F(TablesTest, ValuesReadByKey) {
    wad_test::ConsoleCapture capture;
    GameHarness game({});
    ASSERT_TRUE(game.Load()) << capture.Errors();
    // Both init calls come before the first lookup, since the getters read the tables that these
    // calls create.
    Call(scr_visual::vnl_Script_visual_init);
    Call(scr_worldgen::vnl_Script_worldgen_init);

    // Kept in a variable because RValue_Kind takes an address, which can't be taken of the
    // temporary that Vis returns.
    vnl::Local smooth = Vis("cave_icon_smooth");
    // The kind is checked on its own, as val alone can't tell true from a number that isn't zero.
    EXPECT_EQ(RValue_Kind(&smooth), VALUE_BOOL) << "the boolean, not the number 1";
    EXPECT_EQ(Read(smooth), Value::True());
    // The temporary returned by Vis lives to the end of this statement, and Read copies the five
    // numbers out of the array before that.
    EXPECT_EQ(Read(Vis("stinky_base_radius_levels")), Value::List({7, 7, 7, 9, 38}));
    vnl::Local colour = Vis("deep_stone_colour");
    ASSERT_EQ(RValue_Kind(&colour), VALUE_NUMBER);
    // Numbers arrive as doubles, so the colour is converted to int before its bits can be masked
    // and shifted. 3552314 is a whole number well inside the range of int, so nothing is lost.
    const int c = int(colour.val);
    EXPECT_EQ(c, 3552314);
    // The lowest of three packed bytes. The number splits as 54 * 65536 + 52 * 256 + 58, which is
    // 3538944 + 13312 + 58 = 3552314.
    EXPECT_EQ(c & 255, 58);
    // Shifting by 8 drops the 58 and leaves 13876, which is 54 * 256 + 52; the mask then keeps the
    // 52.
    EXPECT_EQ((c >> 8) & 255, 52);
    // No mask here, so the check also shows that nothing is set above the third byte: a stray
    // higher bit would make the result larger than 54.
    EXPECT_EQ(c >> 16, 54);
    // Two settings below zero, to show that the sign survives both the table and the getter.
    EXPECT_EQ(Vis("squirrel_run_body_dy").val, -6);
    EXPECT_EQ(Vis("squirrel_shroom_bite_x").val, -28);
    // Compared exactly, not with a tolerance. The literal 0.6666666666666666 in the list has
    // enough digits to give the same double as 2.0 / 3.0, and 0.5882352941176471 does the same for
    // 10.0 / 17.0 on the next line.
    EXPECT_EQ(Vis("hedgehog_scale").val, 2.0 / 3.0);
    EXPECT_EQ(Vis("squirrel_scale").val, 10.0 / 17.0);
    // Ambience names are built from a base name and a suffix.
    EXPECT_EQ(Vis(std::string("ambience_leaves") + "_max_sec").val, 150);
    vnl::Local stones = Wld("stones_enabled");
    // The kind check carries the weight here: a false boolean also has a val of 0, so the check on
    // the value below would accept it. Code that uses these switches can rely on getting a number.
    EXPECT_EQ(RValue_Kind(&stones), VALUE_NUMBER) << "switches are numbers";
    EXPECT_EQ(stones.val, 0);
    // Array settings of the world-generation table come back through wld just as they do through
    // vis, with length, order and fractions intact.
    EXPECT_EQ(Read(Wld("caves_blue_first_x")), Value::List({1.4, 2.2}));
    EXPECT_EQ(Read(Wld("bones_big_depth")), Value::List({7.2, 9.2}));
    // The first two are cut-off forms of real keys: "ambience_leaves_" begins
    // "ambience_leaves_max_sec", and "surface_height" begins "surface_height_px". They would be
    // found if the lookup accepted a prefix. The empty string covers a key with no text. Both
    // getters are tried with all three.
    for (const char* missing : {"ambience_leaves_", "surface_height", ""}) {
        vnl::Local a = Vis(missing);
        vnl::Local b = Wld(missing);
        // An unknown key is not an error for the getter: it returns undefined and the test goes
        // on. A misspelt name in the game thus shows up as an undefined value at the place that
        // uses it.
        EXPECT_EQ(RValue_Kind(&a), VALUE_UNDEFINED) << missing;
        EXPECT_EQ(RValue_Kind(&b), VALUE_UNDEFINED) << missing;
    }
}

// Shows that a defaults function builds its struct and arrays anew on each call, so changing one
// result leaves the global table and other results alone. One array setting from each table stands
// in for the rest.
TEST_F(TablesTest, DefaultsMakeNewStructsAndArrays) {
    wad_test::ConsoleCapture capture;
    GameHarness game({});
    ASSERT_TRUE(game.Load()) << capture.Errors();
    // Both init calls must run before the list of cases below is built, because building it looks
    // up the two globals and stores the pointers.
    Call(scr_worldgen::vnl_Script_worldgen_init);
    Call(scr_visual::vnl_Script_visual_init);
    // Ties a defaults function to the table that its init function filled and to one array key of
    // that table, so the same checks run for both tables.
    struct Case {
        CompiledScriptFn defaults;
        // Borrowed pointer to the global's value, looked up once when the case is built; the case
        // doesn't own it.
        const RValue* global;
        // Has to name a setting that is an array with at least one number, since the loop reads
        // pRefArray and overwrites element 0.
        const char* array;
    };
    // The braced list holds temporaries, and the range-for keeps it alive until the loop ends, so
    // taking each case by reference is fine.
    for (const Case& c : {Case{scr_worldgen::vnl_Script_worldgen_defaults, Global("worldgen"), "caves_purple_x"},
                          Case{scr_visual::vnl_Script_visual_defaults, Global("visual"), "stinky_cone_deg_levels"}}) {
        // Both results are held at the same time on purpose. If the first were released before the
        // second call, the new struct might be placed at the same address, and comparing pointers
        // would say nothing.
        vnl::Local a = Call(c.defaults);
        vnl::Local b = Call(c.defaults);
        ASSERT_EQ(RValue_Kind(&a), VALUE_OBJECT);
        ASSERT_EQ(RValue_Kind(&b), VALUE_OBJECT);
        EXPECT_NE(a.pObj, b.pObj);
        // The global table is not the struct that defaults hands out here either: a call gives a
        // new one instead of returning the one that init stored.
        EXPECT_NE(a.pObj, c.global->pObj);
        // Looks the array up by name in the struct itself. The getters can't be used for this, as
        // they read the global table and not a struct of the test's choosing.
        const RValue* x = a.pObj->FindVariable(c.array);
        const RValue* y = b.pObj->FindVariable(c.array);
        ASSERT_NE(x, nullptr);
        ASSERT_NE(y, nullptr);
        // Separate structs could still share one array, since a struct member only refers to it,
        // so the array pointers are compared as well.
        EXPECT_NE(x->pRefArray, y->pRefArray) << c.array << ": each call makes its own arrays";
        // Different arrays with the same contents. This has to come before the write below, which
        // makes the two differ.
        EXPECT_EQ(Read(*x), Read(*y));
        // Only val is changed, so the element remains a number. For caves_purple_x the array goes
        // from {2.8, 4} to {-1, 4}, a first element that neither of the chosen settings has by
        // default.
        x->pRefArray->items[0].val = -1;
        // With a shared array the global would now read {-1, 4} as well, the two sides would be
        // equal, and this would fail. As separate arrays the global still reads {2.8, 4}.
        EXPECT_NE(Read(*c.global->pObj->FindVariable(c.array)), Read(*x)) << "the global table is apart";
    }
}

// Every key the game's sources read by a literal name through vis or wld is
// in its table: the calls pass a string constant declared in the same file.
TEST(TablesSourceTest, EveryLiteralKeyTheGameReadsIsInItsTable) {
    // One set of names per table, taken from the lists in this file. The scan needs no running
    // game; that the lists agree with the real tables is the job of the full comparison above.
    std::set<std::string> visual, worldgen;
    for (const Entry& e : kVisual) visual.insert(e.key);
    for (const Entry& e : kWorldgen) worldgen.insert(e.key);
    // Catches the identifier and the text of a declaration such as VNL_STRING(cave_scale,
    // "cave_scale"). The text runs to the first quote, so one containing an escaped quote is not
    // matched. The raw string needs its own delimiter, re, because the pattern contains a closing
    // bracket followed by a quote, which would end a plain raw string early.
    const std::regex decl(R"re(VNL_STRING\((\w+),\s*"([^"]*)"\))re");
    // Finds a getter's name and the first str_ identifier after it. [^;] keeps the match inside
    // one statement yet lets it run over line breaks, and the lazy *? stops at the nearest
    // identifier. Vis(str_cave_scale) gives Vis and cave_scale, without the prefix, which is the
    // form the declarations use. A call with no str_ name before its semicolon gives no match.
    const std::regex use(R"re(\b(Vis|Wld|vnl_Script_vis|vnl_Script_wld)\b[^;]*?\bstr_(\w+))re");
    int reads = 0;
    // Walks the game folder and its subfolders below VN_SOURCE_DIR, a macro that the build has to
    // define. If the folder doesn't exist, the iterator's constructor throws, which GoogleTest
    // reports as a failure of this test.
    for (const auto& f : std::filesystem::recursive_directory_iterator(std::string(VN_SOURCE_DIR) + "/game")) {
        // Headers and other file types are passed over, so a key read from inline code in a header
        // is not checked here.
        if (f.path().extension() != ".cpp") continue;
        std::ifstream in(f.path());
        // The file is read whole and not line by line, so that a call or declaration broken over
        // several lines can still match.
        std::stringstream all;
        all << in.rdbuf();
        // A named string, because the regex iterators keep positions inside it for as long as they
        // run; a temporary would be gone after the first loop's set-up.
        const std::string text = all.str();
        // Starts empty for each file, so an identifier declared in one source file doesn't count
        // for another, and two files may use the same identifier for different texts.
        std::map<std::string, std::string> strings;
        // Collects the file's declarations before looking at any use, so their order in the source
        // doesn't matter. A default-constructed sregex_iterator marks the end. If an identifier is
        // declared twice, the later text replaces the earlier one.
        for (std::sregex_iterator m(text.begin(), text.end(), decl), end; m != end; ++m) strings[(*m)[1]] = (*m)[2];
        // After a match the search goes on behind the identifier it found, so a statement with two
        // getter calls, each with its own constant, yields two matches.
        for (std::sregex_iterator m(text.begin(), text.end(), use), end; m != end; ++m) {
            const std::string fn = (*m)[1];
            const std::string id = (*m)[2];
            // An undeclared identifier is skipped just for the two script function names. After
            // Vis or Wld it goes on to the assertion below and ends the test.
            if (fn == "vnl_Script_vis" || fn == "vnl_Script_wld") {
                // The wrapper's own definition passes its parameter, not a constant.
                if (!strings.count(id)) continue;
            }
            // Must come before strings[id] is used, since operator[] would insert an empty text
            // for an unknown identifier and the key check would then report that instead. It ends
            // the whole test at the first such case.
            ASSERT_TRUE(strings.count(id)) << f.path() << ": str_" << id << " has no declaration";
            // Chooses the table by the function found: Vis and vnl_Script_vis belong to the visual
            // table, the other two names to world generation. A key that sits in the wrong table
            // is therefore reported as missing.
            const bool vis = fn == "Vis" || fn == "vnl_Script_vis";
            // An EXPECT, so the scan carries on and one run lists all the unknown keys, each with
            // its file.
            EXPECT_TRUE((vis ? visual : worldgen).count(strings[id])) << f.path() << ": " << strings[id];
            // Counts reads that were really checked against a table; skipped matches don't reach
            // this line.
            ++reads;
        }
    }
    // Without this the test would pass with nothing checked, for example after the getters or the
    // string macro were renamed and the patterns stopped matching.
    EXPECT_GT(reads, 0) << "the scan finds the game's reads";
}

}  // namespace
