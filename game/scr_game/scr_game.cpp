// scr_game: the game-wide scripts: start-up and the frame step, the
// utilities every part of the game shares, the flash message, and the
// store-platform step.
//
// The global code binds each function of the asset to the global of its
// name, as a method of the global struct. The camera, the display settings
// and the post-process live in scr_game_camera.cpp, scr_game_display.cpp and
// scr_game_post.cpp; the tutorial, the tasks and goals, their panel and the
// fitting helpers, the goals popup and the migration cinematic in the
// progression's files (scr_game_progression.h).
#include "game/scr_game/scr_game.h"

#include "game/scr_game/scr_game_camera.h"
#include "game/scr_game/scr_game_post.h"

#include "game/scr_audio/scr_audio.h"
#include "game/scr_balance/scr_balance.h"
#include "game/scr_locale/scr_locale.h"
#include "game/scr_logo/scr_logo.h"
#include "game/scr_save/scr_save.h"
#include "game/scr_upgrades/scr_upgrades.h"
#include "game/scr_visual/scr_visual.h"
#include "game/scr_weather/scr_weather.h"
#include "game/scr_world/scr_world.h"
#include "game/scr_worldgen/scr_worldgen.h"

namespace scr_game {

// Three kinds of handle are declared below and told apart by prefix: fn_ for runner functions,
// var_ for variables and str_ for constant strings. The prefixes let one name serve twice, as
// units_imperial does: var_units_imperial reads and sets the global, while str_units_imperial is
// the name handed to variable_global_exists.
VNL_UNIT();
VNL_BUILTIN(NewVNLObject, "@@NewVNLObject@@");
VNL_BUILTIN(randomise, "randomise");
VNL_BUILTIN(choose, "choose");
VNL_BUILTIN(irandom_range, "irandom_range");
VNL_BUILTIN(int64, "int64");
VNL_BUILTIN(floor, "floor");
VNL_BUILTIN(round, "round");
VNL_BUILTIN(max, "max");
VNL_BUILTIN(string, "string");
VNL_BUILTIN(variable_global_exists, "variable_global_exists");
VNL_BUILTIN(variable_struct_get, "variable_struct_get");
VNL_BUILTIN(variable_struct_set, "variable_struct_set");
// Both functions of the store extension: this build has no store
// integration, so each is the runner's stub, which returns 0.
VNL_BUILTIN(extension_stubfunc_real, "extension_stubfunc_real");
VNL_BUILTIN(shader_get_uniform, "shader_get_uniform");
VNL_BUILTIN(surface_exists, "surface_exists");
VNL_BUILTIN(surface_free, "surface_free");
VNL_VAR(start_x);
VNL_VAR(food);
VNL_VAR(water_free);
VNL_VAR(water_sources);
VNL_VAR(water_infinite);
VNL_VAR(water_dip);
VNL_VAR(water_dip_hold);
VNL_VAR(cave_perks);
VNL_VAR(cave_flash);
VNL_VAR(cave_taken);
VNL_VAR(animal_markers);
VNL_VAR(cave_wrap);
VNL_VAR(cave_popups);
VNL_VAR(cave_burst_pending);
VNL_VAR(right_click_used);
VNL_VAR(ui_capture_mouse);
VNL_VAR(mycelium_length_px);
// The number of length points already paid out, not a balance to spend. game_step compares it with
// the points the present length is worth and pays only the difference, so it has to be set back
// together with mycelium_length_px, as game_init does.
VNL_VAR(mycelium_points_awarded);
VNL_VAR(menu_open);
VNL_VAR(debug_open);
VNL_VAR(pause_open);
VNL_VAR(intro_active);
VNL_VAR(title_open);
VNL_VAR(title_alpha);
VNL_VAR(bw_mode);
// Unlike the state around it, this one is not reset by game_init when it already exists.
VNL_VAR(units_imperial);
VNL_VAR(hud_hidden);
VNL_VAR(bw_gain_handle);
VNL_VAR(bw_pivot_handle);
VNL_VAR(bw_contrast_handle);
VNL_VAR(bw_gamma_handle);
VNL_VAR(bw_threshold_handle);
VNL_VAR(bw_bright_handle);
VNL_VAR(bw_glow_near);
VNL_VAR(bw_glow_far);
VNL_VAR(glow_blur_step_handle);
VNL_VAR(food_glow_seed);
VNL_VAR(food_glow_blur);
VNL_VAR(gui_surface);
VNL_VAR(logo_surface);
VNL_VAR(cheat_text);
VNL_VAR(cheat_timer);
VNL_VAR(wind_dir);
VNL_VAR(wind_speed);
VNL_VAR(wind_timer);
VNL_VAR(cam_box_x1);
VNL_VAR(cam_box_x2);
VNL_VAR(cam_box_y1);
VNL_VAR(cam_box_y2);
// game_step adds to this global but game_init does not set it in its own body, so it has to hold a
// number by the time the first length point is earned.
VNL_VAR(upgrade_points);
VNL_VAR(logo_open);
VNL_VAR(tasks);
VNL_VAR(tut);
VNL_VAR(display_sizes);
// From here to the end of the variable list the names are those of functions, apart from stats.
// Each of them is set once, by the global code below.
VNL_VAR(game_init);
VNL_VAR(game_step);
VNL_VAR(cheats_step);
VNL_VAR(cheat_flash);
VNL_VAR(ui_blocking);
VNL_VAR(pixels_to_cm);
VNL_VAR(length_text);
VNL_VAR(mycelium_cm);
VNL_VAR(mycelium_add_length);
VNL_VAR(food_add);
VNL_VAR(food_spend);
VNL_VAR(tasks_popup_open);
VNL_VAR(cine_blocking);
VNL_VAR(steam_step);
VNL_VAR(tutorial_init);
VNL_VAR(tutorial_event);
VNL_VAR(tutorial_show);
VNL_VAR(tutorial_hide);
VNL_VAR(tutorial_state);
VNL_VAR(tutorial_show_nearest);
VNL_VAR(tutorial_step);
VNL_VAR(goal_met);
VNL_VAR(goal_spore_count);
VNL_VAR(goal_number_text);
VNL_VAR(tasks_init);
VNL_VAR(tasks_defs);
VNL_VAR(tasks_stat_add);
VNL_VAR(tasks_met);
VNL_VAR(tasks_step);
VNL_VAR(tasks_block_open);
VNL_VAR(tasks_block_toggle);
VNL_VAR(goal_text_scale);
VNL_VAR(goal_fit);
VNL_VAR(goal_sprite_fit);
VNL_VAR(goal_sprite_part_fit);
VNL_VAR(tutorial_draw);
VNL_VAR(tutorial_wrap);
VNL_VAR(tasks_block_items);
VNL_VAR(tasks_blocks);
VNL_VAR(tasks_header_rect);
VNL_VAR(tasks_visible);
VNL_VAR(tasks_mouse_step);
VNL_VAR(tasks_draw);
VNL_VAR(tasks_block_draw);
VNL_VAR(cine_active);
VNL_VAR(tasks_popup_close);
VNL_VAR(tasks_popup_rect);
VNL_VAR(tasks_popup_buttons);
VNL_VAR(tasks_popup_step);
VNL_VAR(tasks_popup_draw);
VNL_VAR(cine_showing);
VNL_VAR(cine_spore_spots);
VNL_VAR(cine_show_start);
VNL_VAR(cine_ball);
VNL_VAR(cine_planet_start);
VNL_VAR(cine_span);
VNL_VAR(cine_shake);
VNL_VAR(cine_step);
VNL_VAR(cine_draw);
VNL_VAR(display_init);
VNL_VAR(display_step);
VNL_VAR(display_fit);
VNL_VAR(display_apply);
VNL_VAR(display_window_size);
VNL_VAR(display_save);
VNL_VAR(display_set_fullscreen);
VNL_VAR(display_cycle_size);
VNL_VAR(stats);
VNL_VAR(reach_expand);
VNL_VAR(camera_bounds);
VNL_VAR(camera_jump_to);
VNL_VAR(camera_jump_origin);
VNL_VAR(mycelium_extreme_tip);
VNL_VAR(camera_jump_edge);
VNL_VAR(surface_fit);
VNL_VAR(bw_shader_set);
VNL_VAR(post_layer_draw);
VNL_STRING(empty, "");
VNL_STRING(space, " ");
VNL_STRING(units_imperial, "units_imperial");
VNL_STRING(start_food, "start_food");
VNL_STRING(start_water, "start_water");
VNL_STRING(pixels_per_cm, "pixels_per_cm");
VNL_STRING(xp_length_step_cm, "xp_length_step_cm");
VNL_STRING(wind_min_strength, "wind_min_strength");
VNL_STRING(wind_max_strength, "wind_max_strength");
VNL_STRING(wind_change_interval, "wind_change_interval");
VNL_STRING(screen_width_px, "screen_width_px");
VNL_STRING(screen_height_px, "screen_height_px");
VNL_STRING(camera_reach_margin_px, "camera_reach_margin_px");
VNL_STRING(rain_points, "rain_points");
VNL_STRING(hud_cm, "hud_cm");
VNL_STRING(hud_in, "hud_in");
VNL_STRING(display_sizes, "display_sizes");
// These are the uniform names as the shaders spell them. Renaming a uniform in a shader means
// changing its string here too, or the handle game_init fetches no longer belongs to it.
VNL_STRING(u_gain, "u_gain");
VNL_STRING(u_pivot, "u_pivot");
VNL_STRING(u_contrast, "u_contrast");
VNL_STRING(u_gamma, "u_gamma");
VNL_STRING(u_threshold, "u_threshold");
VNL_STRING(u_bright, "u_bright");
VNL_STRING(u_step, "u_step");

// Does nothing but bind, so no game state exists until game_init runs. The functions of the
// display, camera and post namespaces are bound in the same way, under their plain names. A new
// function needs its VNL_VAR above, a line here and a row in the list at the end; with the line
// left out, script code that looks it up through its global does not find it.
VNL_GLOBAL_SCRIPT(scr_game) {
    vnl::SetGlobal(var_game_init, vnl::Method(self, vnl_Script_game_init));
    vnl::SetGlobal(var_game_step, vnl::Method(self, vnl_Script_game_step));
    vnl::SetGlobal(var_cheats_step, vnl::Method(self, vnl_Script_cheats_step));
    vnl::SetGlobal(var_cheat_flash, vnl::Method(self, vnl_Script_cheat_flash));
    vnl::SetGlobal(var_ui_blocking, vnl::Method(self, vnl_Script_ui_blocking));
    vnl::SetGlobal(var_pixels_to_cm, vnl::Method(self, vnl_Script_pixels_to_cm));
    vnl::SetGlobal(var_length_text, vnl::Method(self, vnl_Script_length_text));
    vnl::SetGlobal(var_mycelium_cm, vnl::Method(self, vnl_Script_mycelium_cm));
    vnl::SetGlobal(var_mycelium_add_length, vnl::Method(self, vnl_Script_mycelium_add_length));
    vnl::SetGlobal(var_food_add, vnl::Method(self, vnl_Script_food_add));
    vnl::SetGlobal(var_food_spend, vnl::Method(self, vnl_Script_food_spend));
    vnl::SetGlobal(var_tasks_popup_open, vnl::Method(self, vnl_Script_tasks_popup_open));
    vnl::SetGlobal(var_cine_blocking, vnl::Method(self, vnl_Script_cine_blocking));
    vnl::SetGlobal(var_steam_step, vnl::Method(self, vnl_Script_steam_step));
    vnl::SetGlobal(var_display_init, vnl::Method(self, vnl_Script_display_init));
    vnl::SetGlobal(var_display_step, vnl::Method(self, vnl_Script_display_step));
    vnl::SetGlobal(var_display_fit, vnl::Method(self, display::vnl_Script_display_fit));
    vnl::SetGlobal(var_display_apply, vnl::Method(self, display::vnl_Script_display_apply));
    vnl::SetGlobal(var_display_window_size, vnl::Method(self, display::vnl_Script_display_window_size));
    vnl::SetGlobal(var_display_save, vnl::Method(self, display::vnl_Script_display_save));
    vnl::SetGlobal(var_display_set_fullscreen, vnl::Method(self, display::vnl_Script_display_set_fullscreen));
    vnl::SetGlobal(var_display_cycle_size, vnl::Method(self, display::vnl_Script_display_cycle_size));
    vnl::SetGlobal(var_reach_expand, vnl::Method(self, camera::vnl_Script_reach_expand));
    vnl::SetGlobal(var_camera_bounds, vnl::Method(self, camera::vnl_Script_camera_bounds));
    vnl::SetGlobal(var_camera_jump_to, vnl::Method(self, camera::vnl_Script_camera_jump_to));
    vnl::SetGlobal(var_camera_jump_origin, vnl::Method(self, camera::vnl_Script_camera_jump_origin));
    vnl::SetGlobal(var_mycelium_extreme_tip, vnl::Method(self, camera::vnl_Script_mycelium_extreme_tip));
    vnl::SetGlobal(var_camera_jump_edge, vnl::Method(self, camera::vnl_Script_camera_jump_edge));
    vnl::SetGlobal(var_surface_fit, vnl::Method(self, post::vnl_Script_surface_fit));
    vnl::SetGlobal(var_bw_shader_set, vnl::Method(self, post::vnl_Script_bw_shader_set));
    vnl::SetGlobal(var_post_layer_draw, vnl::Method(self, post::vnl_Script_post_layer_draw));
    vnl::SetGlobal(var_tutorial_init, vnl::Method(self, vnl_Script_tutorial_init));
    vnl::SetGlobal(var_tutorial_event, vnl::Method(self, vnl_Script_tutorial_event));
    vnl::SetGlobal(var_tutorial_show, vnl::Method(self, vnl_Script_tutorial_show));
    vnl::SetGlobal(var_tutorial_hide, vnl::Method(self, vnl_Script_tutorial_hide));
    vnl::SetGlobal(var_tutorial_state, vnl::Method(self, vnl_Script_tutorial_state));
    vnl::SetGlobal(var_tutorial_show_nearest, vnl::Method(self, vnl_Script_tutorial_show_nearest));
    vnl::SetGlobal(var_tutorial_step, vnl::Method(self, vnl_Script_tutorial_step));
    vnl::SetGlobal(var_goal_met, vnl::Method(self, vnl_Script_goal_met));
    vnl::SetGlobal(var_goal_spore_count, vnl::Method(self, vnl_Script_goal_spore_count));
    vnl::SetGlobal(var_goal_number_text, vnl::Method(self, vnl_Script_goal_number_text));
    vnl::SetGlobal(var_tasks_init, vnl::Method(self, vnl_Script_tasks_init));
    vnl::SetGlobal(var_tasks_defs, vnl::Method(self, vnl_Script_tasks_defs));
    vnl::SetGlobal(var_tasks_stat_add, vnl::Method(self, vnl_Script_tasks_stat_add));
    vnl::SetGlobal(var_tasks_met, vnl::Method(self, vnl_Script_tasks_met));
    vnl::SetGlobal(var_tasks_step, vnl::Method(self, vnl_Script_tasks_step));
    vnl::SetGlobal(var_tasks_block_open, vnl::Method(self, vnl_Script_tasks_block_open));
    vnl::SetGlobal(var_tasks_block_toggle, vnl::Method(self, vnl_Script_tasks_block_toggle));
    vnl::SetGlobal(var_goal_text_scale, vnl::Method(self, vnl_Script_goal_text_scale));
    vnl::SetGlobal(var_goal_fit, vnl::Method(self, vnl_Script_goal_fit));
    vnl::SetGlobal(var_goal_sprite_fit, vnl::Method(self, vnl_Script_goal_sprite_fit));
    vnl::SetGlobal(var_goal_sprite_part_fit, vnl::Method(self, vnl_Script_goal_sprite_part_fit));
    vnl::SetGlobal(var_tutorial_draw, vnl::Method(self, vnl_Script_tutorial_draw));
    vnl::SetGlobal(var_tutorial_wrap, vnl::Method(self, vnl_Script_tutorial_wrap));
    vnl::SetGlobal(var_tasks_block_items, vnl::Method(self, vnl_Script_tasks_block_items));
    vnl::SetGlobal(var_tasks_blocks, vnl::Method(self, vnl_Script_tasks_blocks));
    vnl::SetGlobal(var_tasks_header_rect, vnl::Method(self, vnl_Script_tasks_header_rect));
    vnl::SetGlobal(var_tasks_visible, vnl::Method(self, vnl_Script_tasks_visible));
    vnl::SetGlobal(var_tasks_mouse_step, vnl::Method(self, vnl_Script_tasks_mouse_step));
    vnl::SetGlobal(var_tasks_draw, vnl::Method(self, vnl_Script_tasks_draw));
    vnl::SetGlobal(var_tasks_block_draw, vnl::Method(self, vnl_Script_tasks_block_draw));
    vnl::SetGlobal(var_cine_active, vnl::Method(self, vnl_Script_cine_active));
    vnl::SetGlobal(var_tasks_popup_close, vnl::Method(self, vnl_Script_tasks_popup_close));
    vnl::SetGlobal(var_tasks_popup_rect, vnl::Method(self, vnl_Script_tasks_popup_rect));
    vnl::SetGlobal(var_tasks_popup_buttons, vnl::Method(self, vnl_Script_tasks_popup_buttons));
    vnl::SetGlobal(var_tasks_popup_step, vnl::Method(self, vnl_Script_tasks_popup_step));
    vnl::SetGlobal(var_tasks_popup_draw, vnl::Method(self, vnl_Script_tasks_popup_draw));
    vnl::SetGlobal(var_cine_showing, vnl::Method(self, vnl_Script_cine_showing));
    vnl::SetGlobal(var_cine_spore_spots, vnl::Method(self, vnl_Script_cine_spore_spots));
    vnl::SetGlobal(var_cine_show_start, vnl::Method(self, vnl_Script_cine_show_start));
    vnl::SetGlobal(var_cine_ball, vnl::Method(self, vnl_Script_cine_ball));
    vnl::SetGlobal(var_cine_planet_start, vnl::Method(self, vnl_Script_cine_planet_start));
    vnl::SetGlobal(var_cine_span, vnl::Method(self, vnl_Script_cine_span));
    vnl::SetGlobal(var_cine_shake, vnl::Method(self, vnl_Script_cine_shake));
    vnl::SetGlobal(var_cine_step, vnl::Method(self, vnl_Script_cine_step));
    vnl::SetGlobal(var_cine_draw, vnl::Method(self, vnl_Script_cine_draw));
    return result;
}

namespace {

// Reads a tuning value by calling the bal script directly, without going through global.bal. It
// needs global.balance, so it can be used in game_init only after balance_init.
vnl::Local Bal(CInstance* self, CInstance* other, const vnl::ConstString& key) {
    return vnl::CallScript(self, other, scr_balance::vnl_Script_bal, key);
}
// The same shortcut for the vis script. game_init uses it only after visual_init has run.
vnl::Local Vis(CInstance* self, CInstance* other, const vnl::ConstString& key) {
    return vnl::CallScript(self, other, scr_visual::vnl_Script_vis, key);
}

// shader_get_uniform(<shader asset index>, name): the shader passed as an
// asset reference of the shader kind (the asset references' base type plus
// 8, the index in the low word), as compiled code passes an asset name.
vnl::Local Uniform(CInstance* self, CInstance* other, uint32_t shader, const vnl::ConstString& name) {
    // Held as a 64-bit value because it is shifted left by 32 bits below; in a 32-bit type that
    // shift would be undefined.
    constexpr uint64_t kRefTypeShader = 0x01000008;
    vnl::Local ref;
    ref.kind = VALUE_REF;
    // The shift binds tighter than the bitwise or, so the type lands in the high word and the
    // index in the low one. Shader 1, for instance, gives 0x0100000800000001. The kind has to be
    // set along with these bits, since it tells the runner to read them as a reference and not as
    // a number.
    ref.v64 = int64_t(kRefTypeShader << 32 | shader);
    return vnl::CallBuiltin(self, other, fn_shader_get_uniform, ref, name);
}

// wind_dir = choose(-1, 1); wind_speed = irandom_range(int64(min), int64(max));
// wind_timer = vis("wind_change_interval").
void RollWind(CInstance* self, CInstance* other) {
    // The choice is between -1 and 1 with no 0, so the wind always has a side. How hard it blows
    // is kept apart in wind_speed.
    vnl::SetGlobal(var_wind_dir, vnl::CallBuiltin(self, other, fn_choose, -1, 1));
    // The two bounds are read in separate statements so that the order of the calls is fixed; C++
    // does not set the order in which the arguments of one call are evaluated. irandom_range
    // includes both ends, so bounds of 2 and 5 can give 2, 3, 4 or 5.
    vnl::Local lo = vnl::CallBuiltin(self, other, fn_int64, Vis(self, other, str_wind_min_strength));
    vnl::Local hi = vnl::CallBuiltin(self, other, fn_int64, Vis(self, other, str_wind_max_strength));
    vnl::SetGlobal(var_wind_speed, vnl::CallBuiltin(self, other, fn_irandom_range, lo, hi));
    // Starting the timer again belongs to the roll. Without it the timer would stay at or below 0
    // and game_step would pick a new wind on every frame.
    vnl::SetGlobal(var_wind_timer, Vis(self, other, str_wind_change_interval));
}

// A restart keeps the runner's surfaces: the ones the game before it left
// in these globals are freed before game_init sets them to -1 again, or
// every restart would keep a screen's worth of them.
void FreeHeldSurfaces(CInstance* self, CInstance* other) {
    // Frees the surface a global holds, if it holds one. The global itself keeps the old handle,
    // so the caller has to overwrite it before anyone draws with it.
    auto drop = [&](const auto& var) {
        const vnl::Local s = vnl::GetGlobal(var);
        // On the first start these globals have not been given a surface yet, so anything that is
        // neither a number nor a reference is passed over before the runner is asked about it.
        if (RValue_Kind(&s) != VALUE_NUMBER && RValue_Kind(&s) != VALUE_REF) return;
        // A global may hold -1 for no surface, or a handle whose surface the runner has already
        // dropped, as it can when the display changes. Only a surface that still exists is freed.
        if (vnl::Truth(vnl::CallBuiltin(self, other, fn_surface_exists, s)))
            vnl::CallBuiltin(self, other, fn_surface_free, s);
    };
    // A new global that holds a surface across frames needs its own line here, or each restart
    // leaks that surface.
    drop(var_bw_glow_near);
    drop(var_bw_glow_far);
    drop(var_food_glow_seed);
    drop(var_food_glow_blur);
    drop(var_gui_surface);
    drop(var_logo_surface);
}

}  // namespace

// Sets up a whole game, both at the first start and at a restart, so each step has to cope with
// globals left over from the game before. The order is: old surfaces go, the tables and subsystems
// are set up, the plain state is reset, and last come the world, the wind, the weather and the
// camera box, which build on all of that.
VNL_SCRIPT(game_init) {
    VNL_LINE(1);
    // Has to come first, since the resets to -1 further down would lose the only handles to the
    // old surfaces.
    FreeHeldSurfaces(self, other);
    // Seeds the random numbers before anything draws one. Without it the runner starts from the
    // same seed each time, and the wind rolled below would repeat from run to run.
    VNL_CALL(randomise);
    // The tuning table comes before the other init scripts, so each of them may already call bal.
    // The visual table follows at once for the same reason: RollWind and the camera box below read
    // it.
    vnl::CallScript(self, other, scr_balance::vnl_Script_balance_init);
    vnl::CallScript(self, other, scr_visual::vnl_Script_visual_init);
    vnl::CallScript(self, other, scr_worldgen::vnl_Script_worldgen_init);
    vnl::CallScript(self, other, scr_locale::vnl_Script_locale_init);
    VNL_CALL_SCRIPT(display_init);
    vnl::CallScript(self, other, scr_upgrades::vnl_Script_upgrades_init);
    vnl::CallScript(self, other, scr_logo::vnl_Script_logo_init);
    VNL_CALL_SCRIPT(tutorial_init);
    VNL_CALL_SCRIPT(tasks_init);
    // The init scripts up to this one run before the state below is set. If one of them were to
    // give food or another of these globals a value, the assignments below would replace it, so a
    // saved game cannot be restored into them from here.
    vnl::CallScript(self, other, scr_save::vnl_Script_save_init);

    VNL_LINE(13);
    vnl::SetGlobal(var_start_x, 0);
    // Start values come from the table that balance_init has just rebuilt, so with the defaults a
    // new game has 50 food and 80 water.
    vnl::SetGlobal(var_food, Bal(self, other, str_start_food));
    vnl::SetGlobal(var_water_free, Bal(self, other, str_start_water));
    vnl::SetGlobal(var_water_sources, vnl::Array(self));
    vnl::SetGlobal(var_water_infinite, false);
    vnl::SetGlobal(var_water_dip, 0);
    vnl::SetGlobal(var_water_dip_hold, 0);
    // Every one of these globals gets a struct of its own. Sharing one struct between them would
    // make a key written for one show up in the others.
    vnl::SetGlobal(var_cave_perks, vnl::EmptyStruct(self, other, fn_NewVNLObject));
    vnl::SetGlobal(var_cave_flash, vnl::EmptyStruct(self, other, fn_NewVNLObject));
    vnl::SetGlobal(var_cave_taken, vnl::EmptyStruct(self, other, fn_NewVNLObject));
    vnl::SetGlobal(var_animal_markers, vnl::Array(self));
    vnl::SetGlobal(var_cave_wrap, vnl::EmptyStruct(self, other, fn_NewVNLObject));
    vnl::SetGlobal(var_cave_popups, vnl::Array(self));
    vnl::SetGlobal(var_cave_burst_pending, false);
    vnl::SetGlobal(var_right_click_used, false);
    vnl::SetGlobal(var_ui_capture_mouse, false);
    vnl::SetGlobal(var_mycelium_length_px, 0);
    vnl::SetGlobal(var_mycelium_points_awarded, 0);
    vnl::SetGlobal(var_menu_open, false);
    vnl::SetGlobal(var_debug_open, false);
    vnl::SetGlobal(var_pause_open, false);
    // With the intro active and the title open, ui_blocking answers true from the first frame and
    // goes on doing so until both flags have been cleared.
    vnl::SetGlobal(var_intro_active, true);
    vnl::SetGlobal(var_title_open, true);
    vnl::SetGlobal(var_title_alpha, 1);
    vnl::SetGlobal(var_bw_mode, false);
    // The choice of units belongs to the player and not to one game, so it gets a default only
    // when the global does not exist yet. A value set before this line, by an earlier game or by
    // an init script above, is kept.
    if (!vnl::Truth(VNL_CALL(variable_global_exists, str_units_imperial))) vnl::SetGlobal(var_units_imperial, false);
    vnl::SetGlobal(var_hud_hidden, false);
    // The 0 in these calls is the shader's asset index, not a name the compiler can check. If the
    // order of the shader assets changes, these indices have to change with it. The handles are
    // fetched once here so that drawing code need not look them up by name on each frame.
    vnl::SetGlobal(var_bw_gain_handle, Uniform(self, other, 0, str_u_gain));
    vnl::SetGlobal(var_bw_pivot_handle, Uniform(self, other, 0, str_u_pivot));
    vnl::SetGlobal(var_bw_contrast_handle, Uniform(self, other, 0, str_u_contrast));
    vnl::SetGlobal(var_bw_gamma_handle, Uniform(self, other, 0, str_u_gamma));
    vnl::SetGlobal(var_bw_threshold_handle, Uniform(self, other, 0, str_u_threshold));
    vnl::SetGlobal(var_bw_bright_handle, Uniform(self, other, 0, str_u_bright));
    // -1 stands for no surface held. surface_exists answers false for it, so code can test the
    // global without a separate flag, as FreeHeldSurfaces does.
    vnl::SetGlobal(var_bw_glow_near, -1);
    vnl::SetGlobal(var_bw_glow_far, -1);
    // This uniform belongs to the shader with index 1, not to the one the six handles above come
    // from.
    vnl::SetGlobal(var_glow_blur_step_handle, Uniform(self, other, 1, str_u_step));
    vnl::SetGlobal(var_food_glow_seed, -1);
    vnl::SetGlobal(var_food_glow_blur, -1);
    vnl::SetGlobal(var_gui_surface, -1);
    vnl::SetGlobal(var_cheat_text, str_empty);
    vnl::SetGlobal(var_cheat_timer, 0);

    VNL_LINE(14);
    // Runs after the plain state is reset, so whatever it puts into the arrays and structs made
    // above stays there. Moved above the resets, its entries would be thrown away.
    vnl::CallScript(self, other, scr_world::vnl_Script_world_init, vnl::GetGlobal(var_start_x));
    // Gives wind_dir, wind_speed and wind_timer their first values. It has to come before the
    // first game_step, which subtracts from the timer straight away.
    RollWind(self, other);
    vnl::CallScript(self, other, scr_weather::vnl_Script_weather_init);

    VNL_LINE(17);
    // The box starts as one screen centred on start_x, widened by the margin on the left and the
    // right only. With start_x at 0, a screen of 1920 and a margin of 200, it would run from -1160
    // to 1160.
    vnl::Local margin = Vis(self, other, str_camera_reach_margin_px);
    vnl::Local half = vnl::Mul(Vis(self, other, str_screen_width_px), 0.5);
    vnl::Local sx = vnl::GetGlobal(var_start_x);
    vnl::SetGlobal(var_cam_box_x1, vnl::Sub(vnl::Sub(sx, half), margin));
    vnl::SetGlobal(var_cam_box_x2, vnl::Add(vnl::Add(sx, half), margin));
    // The vertical range takes no margin: it goes from 0 down to one screen height, as y grows
    // downwards.
    vnl::SetGlobal(var_cam_box_y1, 0);
    vnl::SetGlobal(var_cam_box_y2, Vis(self, other, str_screen_height_px));
    return result;
}

// One frame of the game's shared logic. Growth runs before the length is turned into points, so
// length added by this frame's growth step is paid in the same frame. The tasks run before the
// points too, so a rain point earned here is first seen by tasks_step on the next frame.
VNL_SCRIPT(game_step) {
    VNL_LINE(30);
    // The timer counts calls of game_step, not seconds. Set to 3, it reaches 0 on the third call,
    // and that same call rolls the new wind and starts the timer again.
    vnl::SetGlobal(var_wind_timer, vnl::Sub(vnl::GetGlobal(var_wind_timer), 1));
    if (vnl::LessEqual(vnl::GetGlobal(var_wind_timer), 0)) RollWind(self, other);
    VNL_LINE(31);
    vnl::CallScript(self, other, scr_upgrades::vnl_Script_upgrades_grow_step);
    VNL_CALL_SCRIPT(tutorial_step);
    VNL_CALL_SCRIPT(tasks_step);
    VNL_LINE(34);
    // Works out the points the whole length is worth, not those of this frame, so fractions are
    // never lost between frames. With the default table, 8000 pixels are 2500 cm, and 2500 / 1000
    // rounds down to 2 points; the other 500 cm count towards the third.
    vnl::Local points =
        VNL_CALL(floor, vnl::Div(VNL_CALL_SCRIPT(mycelium_cm), Bal(self, other, str_xp_length_step_cm)));
    vnl::Local awarded = vnl::GetGlobal(var_mycelium_points_awarded);
    // Only a rise above what was already paid gives points. A jump over several steps in one frame
    // is paid at once: worth 5 with 3 awarded gives 2.
    if (vnl::Greater(points, awarded)) {
        vnl::Local gained = vnl::Sub(points, awarded);
        vnl::SetGlobal(var_upgrade_points, vnl::Add(vnl::GetGlobal(var_upgrade_points), gained));
        // What counts is whether it rains at the moment of the award. All the points gained in
        // this frame then go to the rain statistic, even if most of the length was grown before
        // the rain began.
        if (vnl::Truth(vnl::CallScript(self, other, scr_weather::vnl_Script_weather_is_raining))) {
            VNL_CALL_SCRIPT(tasks_stat_add, str_rain_points, gained);
        }
        // Closes the award. Without this line the same points would be paid again on every frame.
        vnl::SetGlobal(var_mycelium_points_awarded, points);
    }
    return result;
}

// Counts the flash message down and stops at 0. The text itself stays in cheat_text, so the timer
// and not the text tells whether a message is showing. game_step does not call this script; it
// needs its own call on each frame.
VNL_SCRIPT(cheats_step) {
    VNL_LINE(40);
    if (vnl::Greater(vnl::GetGlobal(var_cheat_timer), 0)) {
        vnl::SetGlobal(var_cheat_timer, vnl::Sub(vnl::GetGlobal(var_cheat_timer), 1));
    }
    return result;
}

// Shows a message by storing its text and starting the countdown that cheats_step runs, 150 calls
// long. A second message replaces the first at once and gets the full time; nothing is queued.
VNL_SCRIPT(cheat_flash) {
    VNL_LINE(42);
    vnl::SetGlobal(var_cheat_text, VNL_ARG(0));
    vnl::SetGlobal(var_cheat_timer, 150);
    return result;
}

// Answers whether some window or scene has hold of the screen, so that play input should wait. It
// returns true at the first hit: the plain flags are tested first, as they cost only a read, and
// the two script calls come after them. ui_capture_mouse and hud_hidden are not part of the
// answer.
VNL_SCRIPT(ui_blocking) {
    VNL_LINE(45);
    // The list holds the addresses of the handles, and each global is read inside the loop. A new
    // full-screen window with an open flag has to be added here, and game_init or an init script
    // it calls has to give the flag a value.
    for (const vnl::VariableRecord* flag :
         {&var_menu_open, &var_debug_open, &var_pause_open, &var_logo_open, &var_intro_active, &var_title_open}) {
        if (vnl::Truth(vnl::GetGlobal(*flag))) VNL_RETURN(true);
    }
    if (vnl::Truth(VNL_CALL_SCRIPT(tasks_popup_open))) VNL_RETURN(true);
    if (vnl::Truth(VNL_CALL_SCRIPT(cine_blocking))) VNL_RETURN(true);
    VNL_RETURN(false);
}

VNL_SCRIPT(pixels_to_cm) {
    VNL_LINE(50);
    // The floor of 0.01 keeps the division defined when the tuning value is 0 or negative.
    // Normally 320 pixels at 3.2 per cm give 100 cm; with a tuning value of 0 they would give
    // 32000.
    VNL_RETURN(vnl::Div(VNL_ARG(0), VNL_CALL(max, 0.01, Bal(self, other, str_pixels_per_cm))));
}

// Takes a length in cm, not in pixels, and turns it into a whole number with its unit. The unit
// comes from loc at the time of the call, so the text has to be made again after a change of
// language or units.
VNL_SCRIPT(length_text) {
    VNL_LINE(53);
    if (vnl::Truth(vnl::GetGlobal(var_units_imperial))) {
        // Rounds after converting to inches, so the error stays within half an inch: 250 cm is
        // about 98.4 inches and shows as 98. The number is made a string first because the
        // runner's addition joins two strings but does not accept a string and a number.
        vnl::Local digits = VNL_CALL(string, VNL_CALL(round, vnl::Div(VNL_ARG(0), 2.54)));
        VNL_RETURN(vnl::Add(vnl::Add(digits, str_space), vnl::CallScript(self, other, scr_locale::vnl_Script_loc, str_hud_in)));
    }
    vnl::Local digits = VNL_CALL(string, VNL_CALL(round, VNL_ARG(0)));
    VNL_RETURN(vnl::Add(vnl::Add(digits, str_space), vnl::CallScript(self, other, scr_locale::vnl_Script_loc, str_hud_cm)));
}

// The length is stored in pixels and converted here on each call, so nothing in cm can get out of
// step with mycelium_length_px.
VNL_SCRIPT(mycelium_cm) {
    VNL_LINE(58);
    VNL_RETURN(VNL_CALL_SCRIPT(pixels_to_cm, vnl::GetGlobal(var_mycelium_length_px)));
}

// Takes pixels. The max with 0 means a negative amount adds nothing, so this script can never
// shorten the total. That suits game_step, which pays for growth and takes no points back.
VNL_SCRIPT(mycelium_add_length) {
    VNL_LINE(60);
    vnl::SetGlobal(var_mycelium_length_px,
                   vnl::Add(vnl::GetGlobal(var_mycelium_length_px), VNL_CALL(max, 0, VNL_ARG(0))));
    return result;
}

// Adds whatever it is given, with no upper limit and no check of the sign. A cost should go
// through food_spend, since a negative amount here could take the food below 0.
VNL_SCRIPT(food_add) {
    VNL_LINE(62);
    vnl::SetGlobal(var_food, vnl::Add(vnl::GetGlobal(var_food), VNL_ARG(0)));
    return result;
}

// Pays the full price or nothing. With 10 food, a cost of 10 succeeds and leaves 0, while a cost
// of 11 returns false and leaves the 10 untouched. The caller has to look at the result before
// handing out what was bought.
VNL_SCRIPT(food_spend) {
    VNL_LINE(64);
    if (vnl::Less(vnl::GetGlobal(var_food), VNL_ARG(0))) VNL_RETURN(false);
    vnl::SetGlobal(var_food, vnl::Sub(vnl::GetGlobal(var_food), VNL_ARG(0)));
    VNL_RETURN(true);
}

// The store platform's per-frame hook: its first function says whether the
// platform runs, the second then takes its callbacks.
VNL_SCRIPT(steam_step) {
    VNL_LINE(70);
    // The inner call runs only if the outer one gives a true value. As the stub returns 0, the
    // step ends after the first call.
    if (vnl::Truth(VNL_CALL(extension_stubfunc_real))) VNL_CALL(extension_stubfunc_real);
    return result;
}

// The display, camera and post scripts are spelled out because their functions and row objects
// live in nested namespaces, while the VNL_ROW_SCRIPT rows name scripts of this one. In each
// spelled-out row, the string, the function and the row object have to name the same script; the
// compiler cannot notice a string that does not match. The scripts of the progression come in
// through the macro at the end.
VNL_SCRIPT_ROWS(scr_game,
                VNL_ROW_GLOBAL(scr_game),
                VNL_ROW_SCRIPT(game_init),
                VNL_ROW_SCRIPT(game_step),
                VNL_ROW_SCRIPT(cheats_step),
                VNL_ROW_SCRIPT(cheat_flash),
                VNL_ROW_SCRIPT(ui_blocking),
                VNL_ROW_SCRIPT(pixels_to_cm),
                VNL_ROW_SCRIPT(length_text),
                VNL_ROW_SCRIPT(mycelium_cm),
                VNL_ROW_SCRIPT(mycelium_add_length),
                VNL_ROW_SCRIPT(food_add),
                VNL_ROW_SCRIPT(food_spend),
                VNL_ROW_SCRIPT(steam_step),
                ::vnl::ScriptRow<false, false>("vnl_Script_display_init", display::vnl_Script_display_init, &display::row_display_init),
                ::vnl::ScriptRow<false, false>("vnl_Script_display_step", display::vnl_Script_display_step, &display::row_display_step),
                ::vnl::ScriptRow<false, false>("vnl_Script_display_fit", display::vnl_Script_display_fit, &display::row_display_fit),
                ::vnl::ScriptRow<false, false>("vnl_Script_display_apply", display::vnl_Script_display_apply, &display::row_display_apply),
                ::vnl::ScriptRow<false, false>("vnl_Script_display_window_size", display::vnl_Script_display_window_size, &display::row_display_window_size),
                ::vnl::ScriptRow<false, false>("vnl_Script_display_save", display::vnl_Script_display_save, &display::row_display_save),
                ::vnl::ScriptRow<false, false>("vnl_Script_display_set_fullscreen", display::vnl_Script_display_set_fullscreen, &display::row_display_set_fullscreen),
                ::vnl::ScriptRow<false, false>("vnl_Script_display_cycle_size", display::vnl_Script_display_cycle_size, &display::row_display_cycle_size),
                ::vnl::ScriptRow<false, false>("vnl_Script_reach_expand", camera::vnl_Script_reach_expand, &camera::row_reach_expand),
                ::vnl::ScriptRow<false, false>("vnl_Script_camera_bounds", camera::vnl_Script_camera_bounds, &camera::row_camera_bounds),
                ::vnl::ScriptRow<false, false>("vnl_Script_camera_jump_to", camera::vnl_Script_camera_jump_to, &camera::row_camera_jump_to),
                ::vnl::ScriptRow<false, false>("vnl_Script_camera_jump_origin", camera::vnl_Script_camera_jump_origin, &camera::row_camera_jump_origin),
                ::vnl::ScriptRow<false, false>("vnl_Script_mycelium_extreme_tip", camera::vnl_Script_mycelium_extreme_tip, &camera::row_mycelium_extreme_tip),
                ::vnl::ScriptRow<false, false>("vnl_Script_camera_jump_edge", camera::vnl_Script_camera_jump_edge, &camera::row_camera_jump_edge),
                ::vnl::ScriptRow<false, false>("vnl_Script_surface_fit", post::vnl_Script_surface_fit, &post::row_surface_fit),
                ::vnl::ScriptRow<false, false>("vnl_Script_bw_shader_set", post::vnl_Script_bw_shader_set, &post::row_bw_shader_set),
                ::vnl::ScriptRow<false, false>("vnl_Script_post_layer_draw", post::vnl_Script_post_layer_draw, &post::row_post_layer_draw),
                SCR_GAME_PROGRESSION_ROWS);

}  // namespace scr_game
