// scr_visual: the visual tuning table. Every number that shapes what the game
// shows and plays is read by name from the global struct `visual` through
// vis(key).
//
//   global.visual_defaults = method(global, visual_defaults);
//   global.visual_init = method(global, visual_init);
//   global.vis = method(global, vis);
//
//   function visual_defaults() { return { screen_width_px : 1920, ... }; }
//   function visual_init() { global.visual = visual_defaults(); }
//   function vis(key) { return variable_struct_get(global.visual, key); }
//
// Every value is a number except cave_icon_smooth (true) and the three
// per-level arrays of the stinky beam; colours are make_colour_rgb values.
#include "game/scr_visual/scr_visual.h"

namespace scr_visual {

// Keeps a constant table of names and default values and turns it into one script struct that is
// read by string key. visual_init calls visual_defaults, which walks the table and builds a new
// struct, and puts the result in the global visual; vis then fetches single members from it. The
// table itself stays constant, so a change made while the game runs lives in the struct and is
// lost at the next visual_init. visual_init has to run before the first vis, since the global code
// binds the functions but creates no values.
VNL_UNIT();
VNL_BUILTIN(NewVNLObject, "@@NewVNLObject@@");
VNL_BUILTIN(variable_struct_get, "variable_struct_get");
// The live struct behind vis. visual_init replaces it as a whole, so a reader that kept the old
// struct would go on seeing the old values.
VNL_VAR(visual);
VNL_VAR(visual_defaults);
VNL_VAR(visual_init);
VNL_VAR(vis);

// From here on, each line declares the name of one member. A declaration alone gives vis nothing
// to find: the member exists because a row of kDefaults pairs the name with a value. A new setting
// therefore needs both, with the declaration above the table.
VNL_VAR(screen_width_px);
VNL_VAR(screen_height_px);
VNL_VAR(tutorial_fade_frames);
VNL_VAR(tutorial_tip_frames);
VNL_VAR(tutorial_short_frames);
VNL_VAR(tutorial_final_frames);
VNL_VAR(tutorial_text_scale);
VNL_VAR(tutorial_final_scale);
VNL_VAR(tutorial_shoot_offset_y);
VNL_VAR(tutorial_world_offset_y);
VNL_VAR(tutorial_xp_cm);
VNL_VAR(tutorial_clay_seconds);
VNL_VAR(tutorial_wrap_chars);
VNL_VAR(tutorial_hand_fps);
VNL_VAR(tutorial_hand_scale);
VNL_VAR(tutorial_hand_offset_x);
// The default is 0, and the row is needed all the same. Without it the struct would have no such
// member, and vis would answer undefined where a caller expects a number.
VNL_VAR(tutorial_hand_offset_y);
VNL_VAR(tutorial_hand_fade_frames);
VNL_VAR(tutorial_camera_scale);
VNL_VAR(tutorial_camera_offset_y);
VNL_VAR(tutorial_camera_fps);
VNL_VAR(menu_vignette_strength);
VNL_VAR(menu_vignette_shape);
VNL_VAR(menu_vignette_start);
VNL_VAR(menu_vignette_width);
VNL_VAR(menu_vignette_power);
VNL_VAR(strand_thickness);
VNL_VAR(growth_duration_frames);
VNL_VAR(growth_jitter);
VNL_VAR(repeller_flash_frames);
// The three counts for puffs, specks and dust are separate members, 480, 120 and 60 by default,
// which is 660 together. Changing one leaves the others alone.
VNL_VAR(repeller_cloud_puffs);
VNL_VAR(repeller_cloud_specks);
VNL_VAR(repeller_cloud_dust);
VNL_VAR(repeller_cloud_flash_frames);
VNL_VAR(repeller_cloud_flash_px);
VNL_VAR(repeller_cloud_flash_layers);
VNL_VAR(repeller_cloud_pixel);
VNL_VAR(repeller_cloud_kick_px);
VNL_VAR(repeller_cloud_speed);
VNL_VAR(repeller_cloud_drag);
VNL_VAR(repeller_cloud_spread_deg);
VNL_VAR(repeller_cloud_dy);
// The size pair defaults to 10 and 44, the life pair below to 55 and 95. No code in this unit
// compares a minimum with its maximum, so their order rests on the table.
VNL_VAR(repeller_cloud_size_min);
VNL_VAR(repeller_cloud_size_max);
VNL_VAR(repeller_cloud_life_min);
VNL_VAR(repeller_cloud_life_max);
VNL_VAR(repeller_cloud_alpha);
VNL_VAR(digger_strand_width_mult);
// The default fan runs from 185 to 355, a span of 170. The two ends are stored as given, so moving
// one end changes the width of the span as well as its middle.
VNL_VAR(digger_fan_from);
VNL_VAR(digger_fan_to);
VNL_VAR(digger_fan_jitter);
VNL_VAR(digger_root_depth);
VNL_VAR(digger_kinks_per_base);
// The default bounds are 12 and 30, with a separate cone value of 40. Nothing here ties the three
// together, so raising the maximum does not widen the cone.
VNL_VAR(strand_kink_min_deg);
VNL_VAR(strand_kink_max_deg);
VNL_VAR(strand_kink_cone_deg);
VNL_VAR(tree_mushroom_offset_x);
VNL_VAR(tree_mushroom_height_px);
VNL_VAR(hedgehog_frame_interval);
VNL_VAR(camera_shift_boost);
VNL_VAR(bush_offset_y);
VNL_VAR(plant_offset_y);
VNL_VAR(decor_tree_offset_y);
VNL_VAR(knot_scale);
// The default is two thirds, written to the full precision of a double. A shortened 0.67 would be
// a slightly different scale.
VNL_VAR(hedgehog_scale);
VNL_VAR(animal_marker_radius);
VNL_VAR(animal_marker_edge_px);
VNL_VAR(animal_marker_fill);
VNL_VAR(crow_warning_seconds);
VNL_VAR(animal_marker_fade_seconds);
VNL_VAR(animal_marker_follow_seconds);
VNL_VAR(animal_marker_top_px);
VNL_VAR(animal_marker_bottom_px);
// A colour packed into one number as red + green * 256 + blue * 65536. The default 3552314 is red
// 58, green 52 and blue 54: 58 + 13312 + 3538944. The lowest byte is red, so a web-style hex value
// would swap red and blue.
VNL_VAR(deep_stone_colour);
VNL_VAR(stone_grey_amount);
VNL_VAR(cave_scale);
// 13490913 unpacks to red 225, green 218 and blue 205, a light tint with slightly less blue than
// red.
VNL_VAR(bones_tint_plain);
// 13946312 unpacks to red 200, green 205 and blue 212, so here blue is the strongest part.
VNL_VAR(bones_tint_clay);
// 10200510 unpacks to red 190, green 165 and blue 155, the darkest of the three bone tints.
VNL_VAR(bones_tint_deep);
VNL_VAR(debug_bones_nearest);
VNL_VAR(cave_flash_ms);
VNL_VAR(cave_flash_alpha);
VNL_VAR(cave_glow_alpha);
VNL_VAR(cave_popup_ms);
VNL_VAR(cave_popup_rise_px);
VNL_VAR(cave_popup_scale);
VNL_VAR(cave_icon_px);
// Its row is marked kTrue, so the struct gets a real boolean and the 0 in the row is ignored. To
// switch it off by default, changing that 0 has no effect; the kind of the row has to change.
VNL_VAR(cave_icon_smooth);
VNL_VAR(cave_icon_gap_px);
VNL_VAR(cave_icons_x);
VNL_VAR(cave_icons_y);
VNL_VAR(tasks_x);
VNL_VAR(tasks_y);
VNL_VAR(tasks_title_scale);
VNL_VAR(tasks_text_scale);
VNL_VAR(tasks_first_gap);
VNL_VAR(tasks_line_px);
VNL_VAR(tasks_box_px);
VNL_VAR(tasks_box_gap);
VNL_VAR(tasks_reward_gap);
VNL_VAR(tasks_reward_icon_px);
VNL_VAR(tasks_arrow_px);
VNL_VAR(tasks_arrow_gap);
VNL_VAR(tasks_block_gap);
// The defaults form a small timeline in seconds. The myc range runs from 1 to 2.45 and the white
// range from 2.25 to 3.25, so they overlap by 0.2, and both end before the total of 3.85.
// Shortening the total means checking the range ends too, as they are absolute values and do not
// shrink with it.
VNL_VAR(migration_cine_seconds);
// Unlike its neighbours this is a share and not a time: 0.1 by default. Entering seconds here
// would give a value of a different kind.
VNL_VAR(migration_cine_ball_share);
VNL_VAR(migration_cine_myc_from);
VNL_VAR(migration_cine_myc_to);
VNL_VAR(migration_cine_white_from);
VNL_VAR(migration_cine_white_to);
VNL_VAR(migration_spore_stops);
VNL_VAR(migration_stop_seconds);
VNL_VAR(migration_origin_seconds);
VNL_VAR(migration_shot_delay_seconds);
VNL_VAR(migration_burst_seconds);
VNL_VAR(migration_camera_ground_share);
VNL_VAR(migration_origin_spore_mult);
VNL_VAR(migration_mega_rays);
VNL_VAR(migration_mega_emit_seconds);
VNL_VAR(migration_mega_speed);
VNL_VAR(migration_mega_shake_max);
VNL_VAR(migration_white_from);
VNL_VAR(migration_white_clear_seconds);
VNL_VAR(migration_shake_mult);
VNL_VAR(migration_cine_fade_out_seconds);
VNL_VAR(tasks_fade_frames);
VNL_VAR(tasks_fold_frames);
VNL_VAR(tasks_fill_frames);
VNL_VAR(myc_glow_downscale);
VNL_VAR(myc_glow_thicken);
VNL_VAR(myc_glow_radius);
VNL_VAR(myc_glow_passes);
VNL_VAR(myc_glow_strength);
// 13497790 unpacks to red 190, green 245 and blue 205, a pale green.
VNL_VAR(myc_glow_colour);
VNL_VAR(myc_pulse_interval_seconds);
VNL_VAR(myc_pulse_speed_px);
VNL_VAR(myc_pulse_band_px);
VNL_VAR(myc_pulse_strength);
// 16735408 unpacks to red 176, green 92 and blue 255. Blue is at its byte limit, so adding to it
// would carry past the 24 bits of the colour.
VNL_VAR(myc_pulse_colour);
VNL_VAR(cave_touch_px);
VNL_VAR(cave_burst_per_frame);
VNL_VAR(cave_burst_max_growing);
VNL_VAR(cave_wrap_out_px);
VNL_VAR(cave_wrap_wobble_px);
VNL_VAR(cave_wrap_ms);
VNL_VAR(cave_stem_start);
VNL_VAR(cave_stem_ms);
VNL_VAR(cave_stem_sway_px);
// 14873582 unpacks to red 238, green 243 and blue 226, close to white.
VNL_VAR(cave_wrap_core_colour);
// 10534576 unpacks to red 176, green 190 and blue 160, a darker relative of the core colour, with
// green again the strongest part.
VNL_VAR(cave_wrap_halo_colour);
VNL_VAR(cave_wrap_core_px);
VNL_VAR(cave_wrap_halo_px);
VNL_VAR(cave_branch_every);
// The default lengths run from 18 to 55. The spread two lines down is also 55 by default, but it
// is a separate member in degrees, and the equal numbers have no link in the table.
VNL_VAR(cave_branch_min_px);
VNL_VAR(cave_branch_max_px);
VNL_VAR(cave_branch_spread_deg);
VNL_VAR(cave_branch_fork_chance);
VNL_VAR(cave_branch_grow);
// 5128230 unpacks to red 38, green 64 and blue 78.
VNL_VAR(ocean_deep_colour);
VNL_VAR(ocean_fade_px);
VNL_VAR(ocean_flare_cell_px);
VNL_VAR(ocean_flare_chance);
VNL_VAR(ocean_flare_top_gap_px);
VNL_VAR(water_dip_hold_frames);
VNL_VAR(water_dip_refill_keep);
VNL_VAR(hedgehog_back_smooth_cols);
VNL_VAR(hedgehog_back_follow_cols);
VNL_VAR(hedgehog_carry_sink_px);
VNL_VAR(hedgehog_carry_back_px);
VNL_VAR(hedgehog_carry_angle);
VNL_VAR(hedgehog_carry_scale);
VNL_VAR(boar_scale);
VNL_VAR(boar_frame_interval);
VNL_VAR(boar_snout_dx);
VNL_VAR(boar_shake_px);
VNL_VAR(boar_shake_falloff_px);
VNL_VAR(boar_tremor_volume);
VNL_VAR(boar_tremor_reach_views);
VNL_VAR(boar_tremor_fade_in_frames);
VNL_VAR(boar_tremor_fade_out_frames);
// The fling values come as pairs: 4 to 8, 5 to 9, and further down 6 to 16 for the spin. All of
// them are positive by default, so any direction or upward sign has to come from the code that
// reads them.
VNL_VAR(boar_fling_vx_min);
VNL_VAR(boar_fling_vx_max);
VNL_VAR(boar_fling_vy_min);
VNL_VAR(boar_fling_vy_max);
VNL_VAR(boar_fling_gravity);
VNL_VAR(boar_fling_spin_min);
VNL_VAR(boar_fling_spin_max);
VNL_VAR(boar_fling_frames);
VNL_VAR(consumptor_tree_foot_gap_px);
VNL_VAR(experience_flash_frames);
VNL_VAR(hover_bar_w);
VNL_VAR(hover_bar_h);
VNL_VAR(hover_bar_gap);
VNL_VAR(hover_bar_back_alpha);
VNL_VAR(hover_leaf_radius_px);
VNL_VAR(hover_worm_radius_px);
VNL_VAR(crow_scale);
VNL_VAR(crow_frame_interval);
VNL_VAR(crow_grab_frames);
VNL_VAR(crow_dive_dx_px);
VNL_VAR(crow_grab_into_cap_px);
VNL_VAR(crow_climb_ease_frames);
VNL_VAR(crow_climb_forward);
VNL_VAR(crow_body_up_px);
VNL_VAR(crow_body_pad_px);
VNL_VAR(crow_flee_start_speed);
VNL_VAR(crow_flee_forward);
// One of three array members. Its elements are the first five of kArrays: 13, 18.5, 24, 29 and 33,
// at indices 0 to 4. Adding an element there shifts the starts of the two arrays that follow, so
// their first values have to be moved as well.
VNL_VAR(stinky_cone_deg_levels);
VNL_VAR(stinky_beam_height_px);
// Takes the five elements from index 5 of kArrays: 7, 7, 7, 9 and 38. The first three levels share
// one radius, and the last step is by far the largest.
VNL_VAR(stinky_base_radius_levels);
// Takes the five elements from index 10 of kArrays: 1, 0.7 and then 0.45 three times. The values
// fall with the level, unlike those of the other two arrays.
VNL_VAR(stinky_flare_power_levels);
VNL_VAR(stinky_emit_per_frame);
VNL_VAR(stinky_emit_into_cap_px);
VNL_VAR(stinky_rise_min);
VNL_VAR(stinky_rise_max);
VNL_VAR(stinky_lift);
VNL_VAR(stinky_sway_px);
VNL_VAR(stinky_wind_push);
VNL_VAR(stinky_wind_ease);
VNL_VAR(stinky_alpha);
VNL_VAR(stinky_glow_alpha);
VNL_VAR(stinky_glow_radius_px);
VNL_VAR(stinky_fade_in_frames);
VNL_VAR(stinky_top_fade_px);
// The hot colour is kept as three plain numbers, 255, 58 and 42, and not packed like the members
// whose names end in colour. A packed value placed in one of them would be read as a single
// channel.
VNL_VAR(stinky_hot_r);
VNL_VAR(stinky_hot_g);
VNL_VAR(stinky_hot_b);
// The second colour of the pair, again in separate channels: 128, 12 and 22. Red is about half of
// the hot colour's 255.
VNL_VAR(stinky_deep_r);
VNL_VAR(stinky_deep_g);
VNL_VAR(stinky_deep_b);
VNL_VAR(squirrel_frame_interval);
// The default 0.5882352941176471 is 10 / 17 in full double precision, so it should be changed as a
// ratio and not by trimming digits.
VNL_VAR(squirrel_scale);
VNL_VAR(squirrel_mouth_x);
VNL_VAR(squirrel_mouth_y);
VNL_VAR(squirrel_grip_x);
VNL_VAR(squirrel_body_x);
VNL_VAR(squirrel_body_y);
VNL_VAR(squirrel_tail_tip_y);
VNL_VAR(squirrel_turn_frames);
// Negative by default, at -6. vis hands the sign on unchanged, so a reader that adds the value
// moves towards smaller y.
VNL_VAR(squirrel_run_body_dy);
VNL_VAR(squirrel_jump_gap);
VNL_VAR(squirrel_jump_dx);
VNL_VAR(squirrel_edge_smooth_rows);
VNL_VAR(squirrel_bite_dy);
VNL_VAR(squirrel_trunk_inset);
// The two shroom bite offsets are -28 and -2, while the consumptor pair below is 0 and -28. The
// large offset lies along x in one case and along y in the other, so the pairs cannot stand in for
// each other.
VNL_VAR(squirrel_shroom_bite_x);
VNL_VAR(squirrel_shroom_bite_y);
VNL_VAR(squirrel_consumptor_bite_x);
VNL_VAR(squirrel_consumptor_bite_y);
VNL_VAR(squirrel_consumptor_bite_dy);
VNL_VAR(squirrel_hold_into_head_x);
VNL_VAR(squirrel_hold_into_head_y);
VNL_VAR(squirrel_carry_angle);
VNL_VAR(squirrel_carry_scale);
VNL_VAR(squirrel_carry_forward);
VNL_VAR(squirrel_pull_frames);
VNL_VAR(intro_hedgehog_speed);
VNL_VAR(intro_drop_gravity);
VNL_VAR(leaf_fall_speed);
VNL_VAR(leaf_sway);
VNL_VAR(leaf_sway_speed);
VNL_VAR(leaf_wind_push);
VNL_VAR(leaf_wind_ease);
VNL_VAR(leaf_spin_degrees);
VNL_VAR(leaf_spin_ease);
VNL_VAR(leaf_change_orbit_scale);
VNL_VAR(leaf_turn_frame_interval);
VNL_VAR(leaf_turn_delay_min);
VNL_VAR(leaf_turn_delay_max);
VNL_VAR(leaf_change_frame_interval);
// Stored as the number 0 and not as false, unlike cave_icon_smooth, whose row asks for a boolean.
// Code that tests it for truth sees no difference, while code that tests the type does.
VNL_VAR(leaf_face_flip);
VNL_VAR(leaf_idle_life);
VNL_VAR(leaf_tendril_grow_frames);
VNL_VAR(leaf_tendril_wrap_turns);
VNL_VAR(leaf_tendril_retract_frames);
VNL_VAR(worm_length_px);
VNL_VAR(worm_thickness_px);
VNL_VAR(worm_segments);
// The body colour in separate channels, 236, 188 and 194. They are ordinary numbers in the table,
// and no check holds them within 0 to 255.
VNL_VAR(worm_colour_r);
VNL_VAR(worm_colour_g);
VNL_VAR(worm_colour_b);
VNL_VAR(worm_stretch);
VNL_VAR(worm_wave_speed);
VNL_VAR(worm_struggle_frames);
VNL_VAR(worm_tendril_wraps);
VNL_VAR(worm_trail_spacing_px);
VNL_VAR(worm_trail_frames);
VNL_VAR(worm_trail_alpha);
VNL_VAR(worm_trail_max);
// The trail colour in channels, 34, 24 and 20, far darker than the body colour above.
VNL_VAR(worm_trail_colour_r);
VNL_VAR(worm_trail_colour_g);
VNL_VAR(worm_trail_colour_b);
// 3222551 unpacks to red 23, green 44 and blue 49, a very dark tone.
VNL_VAR(backdrop_leaf_colour);
VNL_VAR(backdrop_leaf_far_count);
VNL_VAR(backdrop_leaf_near_count);
VNL_VAR(backdrop_leaf_strong_wind_mult);
// The far leaves have smaller defaults than the near ones throughout: parallax 0.3 against 0.42,
// scale 0.22 against 0.34 and alpha 0.65 against 0.85. The count is the exception, with 16 far and
// 11 near.
VNL_VAR(backdrop_leaf_far_parallax);
VNL_VAR(backdrop_leaf_near_parallax);
VNL_VAR(backdrop_leaf_far_scale);
VNL_VAR(backdrop_leaf_near_scale);
VNL_VAR(backdrop_leaf_far_alpha);
VNL_VAR(backdrop_leaf_near_alpha);
VNL_VAR(backdrop_leaf_fall_min);
VNL_VAR(backdrop_leaf_fall_max);
VNL_VAR(backdrop_leaf_sway);
VNL_VAR(backdrop_leaf_wind_push);
VNL_VAR(backdrop_leaf_wind_ease);
VNL_VAR(wind_change_interval);
// The default range is 1 to 3, so its lower end is not zero. A reader that stays within the range
// never gets a complete calm.
VNL_VAR(wind_min_strength);
VNL_VAR(wind_max_strength);
// Has the same default as the lower gap bound below, 7200, but is a member of its own. Lowering it
// changes the first gap without touching the later ones, which run from 7200 to 14400.
VNL_VAR(rain_first_gap_frames);
VNL_VAR(rain_gap_min_frames);
VNL_VAR(rain_gap_max_frames);
// The fade in, hold and fade out defaults are 300, 1800 and 480 frames, 2580 in sequence. That is
// well below the smallest gap of 7200.
VNL_VAR(rain_fade_in_frames);
VNL_VAR(rain_hold_frames);
VNL_VAR(rain_fade_out_frames);
VNL_VAR(rain_sound_volume);
VNL_VAR(forest_volume);
VNL_VAR(forest_rain_level);
VNL_VAR(forest_duck_frames);
VNL_VAR(ambience_pan);
// Bird, creak and woodpecker share the same default range of 60 to 120 seconds, each with its own
// pair of members. They can be tuned apart, and a change meant for all three has to be made three
// times.
VNL_VAR(ambience_bird_min_sec);
VNL_VAR(ambience_bird_max_sec);
VNL_VAR(ambience_bird_volume);
VNL_VAR(ambience_creak_min_sec);
VNL_VAR(ambience_creak_max_sec);
VNL_VAR(ambience_creak_volume);
VNL_VAR(ambience_woodpecker_min_sec);
VNL_VAR(ambience_woodpecker_max_sec);
VNL_VAR(ambience_woodpecker_volume);
// The leaves have a later range than the other sounds, 90 to 150 seconds, though it is also 60
// seconds wide.
VNL_VAR(ambience_leaves_min_sec);
VNL_VAR(ambience_leaves_max_sec);
VNL_VAR(ambience_leaves_volume);
VNL_VAR(sound_camera_fade_views);
VNL_VAR(sound_world_reach_views);
VNL_VAR(sound_pan_edge);
VNL_VAR(sound_pan_far);
VNL_VAR(explosion_volume);
VNL_VAR(mush_grow_volume);
VNL_VAR(smallshroom_grow_volume);
VNL_VAR(water_touch_volume);
VNL_VAR(water_touch_cooldown_frames);
VNL_VAR(hyphae_volume);
VNL_VAR(hyphae_middle_volume);
VNL_VAR(hyphae_taper_from);
VNL_VAR(hyphae_taper_to);
VNL_VAR(hyphae_end_at);
VNL_VAR(hyphae_middle_fade_frames);
VNL_VAR(hyphae_loop_start);
VNL_VAR(hyphae_loop_tail);
// The three lengths rise from 80 through 128 to 224. Nothing in this unit sorts them, so an edit
// should keep that order if the names are to stay true.
VNL_VAR(hyphae_len_tiny);
VNL_VAR(hyphae_len_mid);
VNL_VAR(hyphae_len_long);
VNL_VAR(rain_max_drops);
VNL_VAR(rain_max_splashes);
VNL_VAR(rain_max_spray);
VNL_VAR(rain_splash_chance);
VNL_VAR(rain_wind_push);
VNL_VAR(rain_gloom_lead_frames);
VNL_VAR(rain_gloom_fade_frames);
VNL_VAR(rain_gloom_strength);
VNL_VAR(food_shade);
// 14086376 unpacks to red 232, green 240 and blue 214.
VNL_VAR(food_glow_colour);
VNL_VAR(food_glow_strength);
VNL_VAR(food_glow_inner);
// The pulse bounds are 0.25 and 1.25, so they lie evenly around 0.75 and not around 1. The upper
// bound goes above 1, which matters to a reader that treats the value as a share.
VNL_VAR(food_glow_pulse_low);
VNL_VAR(food_glow_pulse_high);
VNL_VAR(food_glow_pulse_seconds);
VNL_VAR(food_glow_radius);
VNL_VAR(food_glow_downscale);
VNL_VAR(food_glow_swell);
VNL_VAR(water_flare_fps);
// Fade in, hold and fade out default to 5, 10 and 5 seconds, 20 in sequence. These are seconds,
// whereas the rain members above count frames.
VNL_VAR(water_flare_fade_in_seconds);
VNL_VAR(water_flare_hold_seconds);
VNL_VAR(water_flare_fade_out_seconds);
VNL_VAR(water_flares_small);
VNL_VAR(water_flares_medium);
VNL_VAR(water_flares_big);
VNL_VAR(water_edge_surface_row);
// 8615762 unpacks to red 82, green 119 and blue 131.
VNL_VAR(water_reservoir_colour);
VNL_VAR(spore_shroom_scale);
VNL_VAR(shroom_grow_ms);
// Multiplies px in upg_tree_pos and bx in upg_tree_via, so nodes and the bends of their strands
// move together. The rightmost px in the node table, 820, lands at 1599 with the default 1.95.
VNL_VAR(tree_layout_scale_x);
// The same for y, with 1.85. Because it differs from the x factor, a distance measured in the node
// table has to be scaled by axis before it is compared with one on the view.
VNL_VAR(tree_layout_scale_y);
VNL_VAR(tree_name_width);
VNL_VAR(tree_name_scale);
VNL_VAR(tree_cost_scale);
VNL_VAR(tree_label_back_alpha);
VNL_VAR(tree_node_radius);
VNL_VAR(tree_unlock_radius_mult);
VNL_VAR(tree_root_radius_mult);
VNL_VAR(tree_shroom_icon_fit);
VNL_VAR(build_consumptor_icon_scale);
VNL_VAR(tree_digger_icon_scale);
VNL_VAR(tree_strand_wobble);
// upgrades_grow_step divides this by the strand length to get the share added in one call. With
// the default 5, a strand of length 200 gains 0.025 and is complete after 40 calls; one of length
// 5 or less is complete after the first.
VNL_VAR(tree_grow_speed);
VNL_VAR(tree_hypha_width);
VNL_VAR(tree_hypha_wander_max);
VNL_VAR(tree_hypha_side_max);
VNL_VAR(tree_zoom_min);
VNL_VAR(tree_zoom_out_past_fit);
VNL_VAR(tree_zoom_max);
// The default 0.966 is 0.4 times tree_name_scale's 2.415. The product is stored and not the
// factor, so a new name scale leaves this minimum where it was until it is changed too.
VNL_VAR(tree_name_scale_min);
VNL_VAR(tree_cost_scale_min);
VNL_VAR(tree_trunk_scale_min);
VNL_VAR(tree_zoom_step);
VNL_VAR(tree_pan_speed);
VNL_VAR(logo_pen_angle);
VNL_VAR(logo_pen_contrast);
VNL_VAR(logo_nib);
VNL_VAR(logo_glyph_width);
VNL_VAR(logo_letter_advance);
VNL_VAR(logo_collar);
VNL_VAR(logo_collar_run);
VNL_VAR(logo_min_pixels);
VNL_VAR(logo_arch);
VNL_VAR(logo_tilt);
VNL_VAR(logo_size_spread);
VNL_VAR(logo_bridges);
VNL_VAR(logo_outline_columns);
VNL_VAR(logo_edge_tolerance);
VNL_VAR(logo_corner_turn);
VNL_VAR(logo_corner_leg);
VNL_VAR(logo_drip_chance);
VNL_VAR(logo_blade_flare);
VNL_VAR(logo_strand_jitter);
VNL_VAR(logo_max_blades);
VNL_VAR(logo_thorn_width);
VNL_VAR(logo_thorn_curl);
VNL_VAR(logo_thorn_depth);
VNL_VAR(logo_thorn_forks);
VNL_VAR(logo_web_per_letter);
VNL_VAR(logo_web_width);
VNL_VAR(logo_web_length);
VNL_VAR(logo_web_curl);
VNL_VAR(logo_web_depth);
VNL_VAR(logo_web_forks);
VNL_VAR(logo_web_inner_length);
VNL_VAR(logo_web_inner_density);
VNL_VAR(logo_reach_base);
VNL_VAR(logo_reach_wing);
VNL_VAR(logo_reach_drip);
VNL_VAR(logo_reach_top);
VNL_VAR(logo_axis_reach);
VNL_VAR(logo_grow_frames);
VNL_VAR(bw_glow_strength);
VNL_VAR(bw_glow_halo);
VNL_VAR(bw_glow_threshold);
// Glow downscale has three independent members: 6 here, 4 for food_glow and 2 for myc_glow. This
// one does not act as a default for the others.
VNL_VAR(glow_downscale);
VNL_VAR(glow_wide);
VNL_VAR(bw_gain);
VNL_VAR(bw_pivot);
VNL_VAR(bw_contrast);
VNL_VAR(bw_gamma);
// The offsets of roots and stump are 0 and both root scales are 1. Those are the neutral values
// for adding and multiplying, kept as rows so that the keys exist and can be tuned.
VNL_VAR(roots_offset_y);
VNL_VAR(roots_scale_big);
VNL_VAR(roots_scale_small);
VNL_VAR(stump_offset_y);
VNL_VAR(volume_sfx);
VNL_VAR(volume_music);
VNL_VAR(camera_speed);
VNL_VAR(camera_accel);
VNL_VAR(camera_edge_margin_px);
VNL_VAR(camera_reach_margin_px);

namespace {

// How a default is made: a number, the boolean true, or a new array of
// the numbers kArrays[first .. first + count).
enum class Kind { kNumber, kTrue, kArray };

// One row of the table. A row with two values is a plain number, since the remaining fields have
// defaults; the boolean and the arrays name their kind.
struct Default {
    // A reference to a name declared above, so a misspelt name stops the build instead of making a
    // member that no one reads. Two rows with the same name would both be stored, and the later
    // value would win.
    vnl::VariableRecord& key;
    // Read for kNumber rows alone. The rows of the other kinds write 0 here to reach the fields
    // behind it.
    double value;
    Kind kind = Kind::kNumber;
    // Start and length of a slice of kArrays, used by kArray rows. The sum of first and count must
    // not pass the 15 elements there, as the copying loop does not check it; the last slice, 10
    // and 5, ends exactly at that limit.
    int first = 0;
    int count = 0;
};

// The elements of the array defaults, one after another.
const double kArrays[] = {13, 18.5, 24, 29, 33, 7, 7, 7, 9, 38, 1, 0.7, 0.45, 0.45, 0.45};

// The table: key and default, in the order the members are made.
const Default kDefaults[] = {
    {var_screen_width_px, 1920},
    {var_screen_height_px, 1080},
    {var_tutorial_fade_frames, 30},
    {var_tutorial_tip_frames, 600},
    {var_tutorial_short_frames, 300},
    {var_tutorial_final_frames, 300},
    {var_tutorial_text_scale, 0.55},
    {var_tutorial_final_scale, 1.4},
    {var_tutorial_shoot_offset_y, 150},
    {var_tutorial_world_offset_y, 56},
    {var_tutorial_xp_cm, 1000},
    {var_tutorial_clay_seconds, 10},
    {var_tutorial_wrap_chars, 32},
    {var_tutorial_hand_fps, 20},
    {var_tutorial_hand_scale, 0.35},
    {var_tutorial_hand_offset_x, 48},
    {var_tutorial_hand_offset_y, 0},
    {var_tutorial_hand_fade_frames, 6},
    {var_tutorial_camera_scale, 1},
    {var_tutorial_camera_offset_y, 60},
    {var_tutorial_camera_fps, 10},
    {var_menu_vignette_strength, 0.73},
    {var_menu_vignette_shape, 4.1},
    {var_menu_vignette_start, 0.47},
    {var_menu_vignette_width, 0.66},
    {var_menu_vignette_power, 1.83},
    {var_strand_thickness, 2.56},
    {var_growth_duration_frames, 96},
    {var_growth_jitter, 0.65},
    {var_repeller_flash_frames, 40},
    {var_repeller_cloud_puffs, 480},
    {var_repeller_cloud_specks, 120},
    {var_repeller_cloud_dust, 60},
    {var_repeller_cloud_flash_frames, 12},
    {var_repeller_cloud_flash_px, 120},
    {var_repeller_cloud_flash_layers, 2},
    {var_repeller_cloud_pixel, 3},
    {var_repeller_cloud_kick_px, 3},
    {var_repeller_cloud_speed, 15},
    {var_repeller_cloud_drag, 0.9},
    {var_repeller_cloud_spread_deg, 70},
    {var_repeller_cloud_dy, 22},
    {var_repeller_cloud_size_min, 10},
    {var_repeller_cloud_size_max, 44},
    {var_repeller_cloud_life_min, 55},
    {var_repeller_cloud_life_max, 95},
    {var_repeller_cloud_alpha, 0.9},
    {var_digger_strand_width_mult, 1.35},
    {var_digger_fan_from, 185},
    {var_digger_fan_to, 355},
    {var_digger_fan_jitter, 4},
    {var_digger_root_depth, 6},
    {var_digger_kinks_per_base, 1.2},
    {var_strand_kink_min_deg, 12},
    {var_strand_kink_max_deg, 30},
    {var_strand_kink_cone_deg, 40},
    {var_tree_mushroom_offset_x, 26},
    {var_tree_mushroom_height_px, 210},
    {var_hedgehog_frame_interval, 4},
    {var_camera_shift_boost, 3},
    {var_bush_offset_y, 4},
    {var_plant_offset_y, 3},
    {var_decor_tree_offset_y, 3},
    {var_knot_scale, 1.9},
    {var_hedgehog_scale, 0.6666666666666666},
    {var_animal_marker_radius, 46},
    {var_animal_marker_edge_px, 30},
    {var_animal_marker_fill, 0.85},
    {var_crow_warning_seconds, 5},
    {var_animal_marker_fade_seconds, 0.35},
    {var_animal_marker_follow_seconds, 3.5},
    {var_animal_marker_top_px, 130},
    {var_animal_marker_bottom_px, 200},
    {var_deep_stone_colour, 3552314},
    {var_stone_grey_amount, 0.75},
    {var_cave_scale, 1},
    {var_bones_tint_plain, 13490913},
    {var_bones_tint_clay, 13946312},
    {var_bones_tint_deep, 10200510},
    {var_debug_bones_nearest, 10},
    {var_cave_flash_ms, 1500},
    {var_cave_flash_alpha, 0.9},
    {var_cave_glow_alpha, 0.14},
    {var_cave_popup_ms, 4000},
    {var_cave_popup_rise_px, 70},
    {var_cave_popup_scale, 0.7},
    {var_cave_icon_px, 44},
    {var_cave_icon_smooth, 0, Kind::kTrue},
    {var_cave_icon_gap_px, 8},
    {var_cave_icons_x, 24},
    {var_cave_icons_y, 64},
    {var_tasks_x, 28},
    {var_tasks_y, 150},
    {var_tasks_title_scale, 0.7},
    {var_tasks_text_scale, 0.5},
    {var_tasks_first_gap, 28},
    {var_tasks_line_px, 22},
    {var_tasks_box_px, 14},
    {var_tasks_box_gap, 8},
    {var_tasks_reward_gap, 10},
    {var_tasks_reward_icon_px, 16},
    {var_tasks_arrow_px, 11},
    {var_tasks_arrow_gap, 10},
    {var_tasks_block_gap, 26},
    {var_migration_cine_seconds, 3.85},
    {var_migration_cine_ball_share, 0.1},
    {var_migration_cine_myc_from, 1},
    {var_migration_cine_myc_to, 2.45},
    {var_migration_cine_white_from, 2.25},
    {var_migration_cine_white_to, 3.25},
    {var_migration_spore_stops, 7},
    {var_migration_stop_seconds, 0.5},
    {var_migration_origin_seconds, 3.5},
    {var_migration_shot_delay_seconds, 0.05},
    {var_migration_burst_seconds, 0.3},
    {var_migration_camera_ground_share, 0.62},
    {var_migration_origin_spore_mult, 80},
    {var_migration_mega_rays, 30},
    {var_migration_mega_emit_seconds, 0.9},
    {var_migration_mega_speed, 30},
    {var_migration_mega_shake_max, 5},
    {var_migration_white_from, 1.2},
    {var_migration_white_clear_seconds, 0.5},
    {var_migration_shake_mult, 1},
    {var_migration_cine_fade_out_seconds, 0.5},
    {var_tasks_fade_frames, 40},
    {var_tasks_fold_frames, 12},
    {var_tasks_fill_frames, 24},
    {var_myc_glow_downscale, 2},
    {var_myc_glow_thicken, 1},
    {var_myc_glow_radius, 8},
    {var_myc_glow_passes, 2},
    {var_myc_glow_strength, 0.5},
    {var_myc_glow_colour, 13497790},
    {var_myc_pulse_interval_seconds, 20},
    {var_myc_pulse_speed_px, 900},
    {var_myc_pulse_band_px, 140},
    {var_myc_pulse_strength, 3},
    {var_myc_pulse_colour, 16735408},
    {var_cave_touch_px, 20},
    {var_cave_burst_per_frame, 2},
    {var_cave_burst_max_growing, 12},
    {var_cave_wrap_out_px, 1},
    {var_cave_wrap_wobble_px, 2},
    {var_cave_wrap_ms, 2600},
    {var_cave_stem_start, 0.6},
    {var_cave_stem_ms, 1400},
    {var_cave_stem_sway_px, 4},
    {var_cave_wrap_core_colour, 14873582},
    {var_cave_wrap_halo_colour, 10534576},
    {var_cave_wrap_core_px, 2},
    {var_cave_wrap_halo_px, 5},
    {var_cave_branch_every, 9},
    {var_cave_branch_min_px, 18},
    {var_cave_branch_max_px, 55},
    {var_cave_branch_spread_deg, 55},
    {var_cave_branch_fork_chance, 0.35},
    {var_cave_branch_grow, 30},
    {var_ocean_deep_colour, 5128230},
    {var_ocean_fade_px, 420},
    {var_ocean_flare_cell_px, 150},
    {var_ocean_flare_chance, 0.45},
    {var_ocean_flare_top_gap_px, 50},
    {var_water_dip_hold_frames, 30},
    {var_water_dip_refill_keep, 0.93},
    {var_hedgehog_back_smooth_cols, 4},
    {var_hedgehog_back_follow_cols, 6},
    {var_hedgehog_carry_sink_px, 18},
    {var_hedgehog_carry_back_px, 30},
    {var_hedgehog_carry_angle, 50},
    {var_hedgehog_carry_scale, 0.85},
    {var_boar_scale, 1.3},
    {var_boar_frame_interval, 3},
    {var_boar_snout_dx, 0.42},
    {var_boar_shake_px, 5},
    {var_boar_shake_falloff_px, 900},
    {var_boar_tremor_volume, 1},
    {var_boar_tremor_reach_views, 1},
    {var_boar_tremor_fade_in_frames, 45},
    {var_boar_tremor_fade_out_frames, 60},
    {var_boar_fling_vx_min, 4},
    {var_boar_fling_vx_max, 8},
    {var_boar_fling_vy_min, 5},
    {var_boar_fling_vy_max, 9},
    {var_boar_fling_gravity, 0.35},
    {var_boar_fling_spin_min, 6},
    {var_boar_fling_spin_max, 16},
    {var_boar_fling_frames, 55},
    {var_consumptor_tree_foot_gap_px, 16},
    {var_experience_flash_frames, 24},
    {var_hover_bar_w, 40},
    {var_hover_bar_h, 5},
    {var_hover_bar_gap, 8},
    {var_hover_bar_back_alpha, 0.6},
    {var_hover_leaf_radius_px, 24},
    {var_hover_worm_radius_px, 14},
    {var_crow_scale, 1},
    {var_crow_frame_interval, 4},
    {var_crow_grab_frames, 10},
    {var_crow_dive_dx_px, 520},
    {var_crow_grab_into_cap_px, 6},
    {var_crow_climb_ease_frames, 20},
    {var_crow_climb_forward, 0.9},
    {var_crow_body_up_px, 30},
    {var_crow_body_pad_px, 26},
    {var_crow_flee_start_speed, 0.6},
    {var_crow_flee_forward, 0.35},
    {var_stinky_cone_deg_levels, 0, Kind::kArray, 0, 5},
    {var_stinky_beam_height_px, 540},
    {var_stinky_base_radius_levels, 0, Kind::kArray, 5, 5},
    {var_stinky_flare_power_levels, 0, Kind::kArray, 10, 5},
    {var_stinky_emit_per_frame, 1.1},
    {var_stinky_emit_into_cap_px, 6},
    {var_stinky_rise_min, 0.35},
    {var_stinky_rise_max, 0.85},
    {var_stinky_lift, 0.0015},
    {var_stinky_sway_px, 0.3},
    {var_stinky_wind_push, 0.14},
    {var_stinky_wind_ease, 0.012},
    {var_stinky_alpha, 0.9},
    {var_stinky_glow_alpha, 0.07},
    {var_stinky_glow_radius_px, 3},
    {var_stinky_fade_in_frames, 18},
    {var_stinky_top_fade_px, 140},
    {var_stinky_hot_r, 255},
    {var_stinky_hot_g, 58},
    {var_stinky_hot_b, 42},
    {var_stinky_deep_r, 128},
    {var_stinky_deep_g, 12},
    {var_stinky_deep_b, 22},
    {var_squirrel_frame_interval, 3},
    {var_squirrel_scale, 0.5882352941176471},
    {var_squirrel_mouth_x, 34},
    {var_squirrel_mouth_y, 138},
    {var_squirrel_grip_x, 72},
    {var_squirrel_body_x, 51},
    {var_squirrel_body_y, 95},
    {var_squirrel_tail_tip_y, 13},
    {var_squirrel_turn_frames, 10},
    {var_squirrel_run_body_dy, -6},
    {var_squirrel_jump_gap, 55},
    {var_squirrel_jump_dx, 40},
    {var_squirrel_edge_smooth_rows, 50},
    {var_squirrel_bite_dy, 0},
    {var_squirrel_trunk_inset, 10},
    {var_squirrel_shroom_bite_x, -28},
    {var_squirrel_shroom_bite_y, -2},
    {var_squirrel_consumptor_bite_x, 0},
    {var_squirrel_consumptor_bite_y, -28},
    {var_squirrel_consumptor_bite_dy, -28},
    {var_squirrel_hold_into_head_x, 4},
    {var_squirrel_hold_into_head_y, -5},
    {var_squirrel_carry_angle, 90},
    {var_squirrel_carry_scale, 0.7},
    {var_squirrel_carry_forward, 0.5},
    {var_squirrel_pull_frames, 8},
    {var_intro_hedgehog_speed, 4.5},
    {var_intro_drop_gravity, 0.55},
    {var_leaf_fall_speed, 1.25},
    {var_leaf_sway, 0.9},
    {var_leaf_sway_speed, 3.4},
    {var_leaf_wind_push, 0.28},
    {var_leaf_wind_ease, 0.05},
    {var_leaf_spin_degrees, 22},
    {var_leaf_spin_ease, 0.18},
    {var_leaf_change_orbit_scale, 3},
    {var_leaf_turn_frame_interval, 5},
    {var_leaf_turn_delay_min, 30},
    {var_leaf_turn_delay_max, 260},
    {var_leaf_change_frame_interval, 5},
    {var_leaf_face_flip, 0},
    {var_leaf_idle_life, 240},
    {var_leaf_tendril_grow_frames, 120},
    {var_leaf_tendril_wrap_turns, 1.5},
    {var_leaf_tendril_retract_frames, 45},
    {var_worm_length_px, 32},
    {var_worm_thickness_px, 4},
    {var_worm_segments, 12},
    {var_worm_colour_r, 236},
    {var_worm_colour_g, 188},
    {var_worm_colour_b, 194},
    {var_worm_stretch, 0.14},
    {var_worm_wave_speed, 0.09},
    {var_worm_struggle_frames, 150},
    {var_worm_tendril_wraps, 4},
    {var_worm_trail_spacing_px, 2},
    {var_worm_trail_frames, 900},
    {var_worm_trail_alpha, 0.5},
    {var_worm_trail_max, 8000},
    {var_worm_trail_colour_r, 34},
    {var_worm_trail_colour_g, 24},
    {var_worm_trail_colour_b, 20},
    {var_backdrop_leaf_colour, 3222551},
    {var_backdrop_leaf_far_count, 16},
    {var_backdrop_leaf_near_count, 11},
    {var_backdrop_leaf_strong_wind_mult, 2},
    {var_backdrop_leaf_far_parallax, 0.3},
    {var_backdrop_leaf_near_parallax, 0.42},
    {var_backdrop_leaf_far_scale, 0.22},
    {var_backdrop_leaf_near_scale, 0.34},
    {var_backdrop_leaf_far_alpha, 0.65},
    {var_backdrop_leaf_near_alpha, 0.85},
    {var_backdrop_leaf_fall_min, 0.47},
    {var_backdrop_leaf_fall_max, 1.07},
    {var_backdrop_leaf_sway, 0.35},
    {var_backdrop_leaf_wind_push, 0.35},
    {var_backdrop_leaf_wind_ease, 0.03},
    {var_wind_change_interval, 420},
    {var_wind_min_strength, 1},
    {var_wind_max_strength, 3},
    {var_rain_first_gap_frames, 7200},
    {var_rain_gap_min_frames, 7200},
    {var_rain_gap_max_frames, 14400},
    {var_rain_fade_in_frames, 300},
    {var_rain_hold_frames, 1800},
    {var_rain_fade_out_frames, 480},
    {var_rain_sound_volume, 1},
    {var_forest_volume, 1},
    {var_forest_rain_level, 0.3},
    {var_forest_duck_frames, 300},
    {var_ambience_pan, 0.4},
    {var_ambience_bird_min_sec, 60},
    {var_ambience_bird_max_sec, 120},
    {var_ambience_bird_volume, 1},
    {var_ambience_creak_min_sec, 60},
    {var_ambience_creak_max_sec, 120},
    {var_ambience_creak_volume, 1},
    {var_ambience_woodpecker_min_sec, 60},
    {var_ambience_woodpecker_max_sec, 120},
    {var_ambience_woodpecker_volume, 1},
    {var_ambience_leaves_min_sec, 90},
    {var_ambience_leaves_max_sec, 150},
    {var_ambience_leaves_volume, 1},
    {var_sound_camera_fade_views, 0.5},
    {var_sound_world_reach_views, 1},
    {var_sound_pan_edge, 0.4},
    {var_sound_pan_far, 0.85},
    {var_explosion_volume, 1},
    {var_mush_grow_volume, 1},
    {var_smallshroom_grow_volume, 1},
    {var_water_touch_volume, 1},
    {var_water_touch_cooldown_frames, 30},
    {var_hyphae_volume, 1},
    {var_hyphae_middle_volume, 0.6},
    {var_hyphae_taper_from, 0.6},
    {var_hyphae_taper_to, 0.5},
    {var_hyphae_end_at, 0.85},
    {var_hyphae_middle_fade_frames, 21},
    {var_hyphae_loop_start, 0.2},
    {var_hyphae_loop_tail, 0.43},
    {var_hyphae_len_tiny, 80},
    {var_hyphae_len_mid, 128},
    {var_hyphae_len_long, 224},
    {var_rain_max_drops, 560},
    {var_rain_max_splashes, 110},
    {var_rain_max_spray, 140},
    {var_rain_splash_chance, 0.45},
    {var_rain_wind_push, 0.9},
    {var_rain_gloom_lead_frames, 660},
    {var_rain_gloom_fade_frames, 270},
    {var_rain_gloom_strength, 0.8},
    {var_food_shade, 0.79},
    {var_food_glow_colour, 14086376},
    {var_food_glow_strength, 0.43},
    {var_food_glow_inner, 0.18},
    {var_food_glow_pulse_low, 0.25},
    {var_food_glow_pulse_high, 1.25},
    {var_food_glow_pulse_seconds, 10},
    {var_food_glow_radius, 3.5},
    {var_food_glow_downscale, 4},
    {var_food_glow_swell, 1.1},
    {var_water_flare_fps, 5},
    {var_water_flare_fade_in_seconds, 5},
    {var_water_flare_hold_seconds, 10},
    {var_water_flare_fade_out_seconds, 5},
    {var_water_flares_small, 2},
    {var_water_flares_medium, 3},
    {var_water_flares_big, 5},
    {var_water_edge_surface_row, 3},
    {var_water_reservoir_colour, 8615762},
    {var_spore_shroom_scale, 1.5},
    {var_shroom_grow_ms, 1000},
    {var_tree_layout_scale_x, 1.95},
    {var_tree_layout_scale_y, 1.85},
    {var_tree_name_width, 220},
    {var_tree_name_scale, 2.415},
    {var_tree_cost_scale, 1.7},
    {var_tree_label_back_alpha, 0.85},
    {var_tree_node_radius, 34},
    {var_tree_unlock_radius_mult, 1.6},
    {var_tree_root_radius_mult, 2.3},
    {var_tree_shroom_icon_fit, 1.5},
    {var_build_consumptor_icon_scale, 0.85},
    {var_tree_digger_icon_scale, 0.9},
    {var_tree_strand_wobble, 30},
    {var_tree_grow_speed, 5},
    {var_tree_hypha_width, 5},
    {var_tree_hypha_wander_max, 22},
    {var_tree_hypha_side_max, 110},
    {var_tree_zoom_min, 0.25},
    {var_tree_zoom_out_past_fit, 0.7},
    {var_tree_zoom_max, 1.4},
    {var_tree_name_scale_min, 0.966},
    {var_tree_cost_scale_min, 0.7},
    {var_tree_trunk_scale_min, 0.8},
    {var_tree_zoom_step, 0.12},
    {var_tree_pan_speed, 22},
    {var_logo_pen_angle, 40},
    {var_logo_pen_contrast, 0.07},
    {var_logo_nib, 0.105},
    {var_logo_glyph_width, 1},
    {var_logo_letter_advance, 0.94},
    {var_logo_collar, 1},
    {var_logo_collar_run, 0.3},
    {var_logo_min_pixels, 0.55},
    {var_logo_arch, 0.24},
    {var_logo_tilt, 8},
    {var_logo_size_spread, 0.4},
    {var_logo_bridges, 1},
    {var_logo_outline_columns, 22},
    {var_logo_edge_tolerance, 1.4},
    {var_logo_corner_turn, 75},
    {var_logo_corner_leg, 0.22},
    {var_logo_drip_chance, 0.45},
    {var_logo_blade_flare, 0.3},
    {var_logo_strand_jitter, 1.5},
    {var_logo_max_blades, 3000},
    {var_logo_thorn_width, 0.8},
    {var_logo_thorn_curl, 6},
    {var_logo_thorn_depth, 2},
    {var_logo_thorn_forks, 1},
    {var_logo_web_per_letter, 3},
    {var_logo_web_width, 0.2},
    {var_logo_web_length, 0.75},
    {var_logo_web_curl, 9},
    {var_logo_web_depth, 4},
    {var_logo_web_forks, 2},
    {var_logo_web_inner_length, 0.34},
    {var_logo_web_inner_density, 1.2},
    {var_logo_reach_base, 0.24},
    {var_logo_reach_wing, 2.2},
    {var_logo_reach_drip, 1.3},
    {var_logo_reach_top, 0.5},
    {var_logo_axis_reach, 1.5},
    {var_logo_grow_frames, 170},
    {var_bw_glow_strength, 0.45},
    {var_bw_glow_halo, 0.5},
    {var_bw_glow_threshold, 0.5},
    {var_glow_downscale, 6},
    {var_glow_wide, 3},
    {var_bw_gain, 1.15},
    {var_bw_pivot, 0.38},
    {var_bw_contrast, 1.45},
    {var_bw_gamma, 0.95},
    {var_roots_offset_y, 0},
    {var_roots_scale_big, 1},
    {var_roots_scale_small, 1},
    {var_stump_offset_y, 0},
    {var_volume_sfx, 0.8},
    {var_volume_music, 0.55},
    {var_camera_speed, 18},
    {var_camera_accel, 0.1},
    {var_camera_edge_margin_px, 40},
    {var_camera_reach_margin_px, 640},
};

}  // namespace
// Binds the three functions to their global names. The visual struct is not made here, so a vis
// call still has to wait for visual_init.
VNL_GLOBAL_SCRIPT(scr_visual) {
    VNL_LINE(1);
    vnl::SetGlobal(var_visual_defaults, vnl::Method(self, vnl_Script_visual_defaults));
    VNL_LINE(2);
    vnl::SetGlobal(var_visual_init, vnl::Method(self, vnl_Script_visual_init));
    VNL_LINE(3);
    vnl::SetGlobal(var_vis, vnl::Method(self, vnl_Script_vis));
    return result;
}

// Builds a new struct on each call and leaves the global alone. A caller can therefore fetch the
// defaults for comparison without disturbing the live values.
VNL_SCRIPT(visual_defaults) {
    VNL_LINE(5);
    vnl::Local table = vnl::EmptyStruct(self, other, fn_NewVNLObject);
    // The new struct's only holder is this local while its members are made.
    vnl::RootScope root(table);
    // Members are made in row order, so a struct listing that follows creation order would follow
    // the table.
    for (const Default& d : kDefaults) {
        switch (d.kind) {
            case Kind::kNumber:
                vnl::SetOn(table, d.key, d.value);
                break;
            case Kind::kTrue:
                // A boolean needs its own case because the value field is a double, and a 1 stored
                // from it would be a number.
                vnl::SetOn(table, d.key, vnl::Bool(true));
                break;
            case Kind::kArray: {
                // A new array for each struct, so changing an element in one table of defaults
                // leaves those made by other calls as they were.
                vnl::Local array = vnl::Array(self);
                // Copies the slice to indices that start at 0. For stinky_base_radius_levels first
                // is 5, so element 3 comes from kArrays[8] and is 9.
                for (int n = 0; n < d.count; ++n) vnl::SetItem(array, double(n), kArrays[d.first + n]);
                vnl::SetOn(table, d.key, array);
                break;
            }
        }
    }
    VNL_RETURN(table);
}

// Swaps in the finished struct with a single assignment, so the global never holds a half-filled
// table. Calling it again restores every default.
VNL_SCRIPT(visual_init) {
    VNL_LINE(6);
    vnl::SetGlobal(var_visual, VNL_CALL_SCRIPT(visual_defaults));
    return result;
}

// Looks the key up by its text at run time. A misspelt key is not caught by the build as a wrong
// name in the table is; it gives undefined, which tends to surface later in the caller's
// arithmetic.
VNL_SCRIPT_FIXED(vis, 1) {
    VNL_LINE(7);
    VNL_RETURN(VNL_CALL(variable_struct_get, vnl::GetGlobal(var_visual), VNL_ARG(0)));
}

// Registers the global code and the three functions. A function added to this unit needs a row
// here and a binding in the global code.
VNL_SCRIPT_ROWS(scr_visual,
                VNL_ROW_GLOBAL(scr_visual),
                VNL_ROW_SCRIPT(visual_defaults),
                VNL_ROW_SCRIPT(visual_init),
                VNL_ROW_SCRIPT(vis));

}  // namespace scr_visual
