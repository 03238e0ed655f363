// Stand-ins for the shot hyphae, until their units land: the world queries
// (a world of soft soil with the food and water a test gives), the stones,
// caves, perks, sound, tutorial, upgrade and life functions, and the
// controller's own Create variables and the methods of the controller issue
// and the strand drawing that the step and the growths call. Every one is
// marked with where the real one will live; see the header for the hooks.
#include "game/obj_mycelium_controller/obj_mycelium_controller_standins.h"

#include <algorithm>
#include <cmath>

#include "game/scr_balance/scr_balance.h"
#include "game/scr_game/scr_game_camera.h"
#include "game/scr_visual/scr_visual.h"
#include "game/scr_world/scr_world.h"
#include "game/scr_worldgen/scr_worldgen.h"

namespace obj_mycelium_controller {
extern ::vnl::UnitRecords vnl_unit;

namespace standins {

VNL_BUILTIN(NewVNLObject, "@@NewVNLObject@@");
VNL_BUILTIN(array_length, "array_length");
VNL_BUILTIN(array_push, "array_push");
VNL_BUILTIN(is_array, "is_array");
VNL_BUILTIN(point_distance, "point_distance");
VNL_BUILTIN(lengthdir_x, "lengthdir_x");
VNL_BUILTIN(lengthdir_y, "lengthdir_y");
VNL_BUILTIN(floor, "floor");
VNL_BUILTIN(round, "round");
VNL_BUILTIN(window_set_cursor, "window_set_cursor");
VNL_BUILTIN(game_get_speed, "game_get_speed");
VNL_BUILTIN(variable_global_exists, "variable_global_exists");
VNL_BUILTIN(vertex_format_begin, "vertex_format_begin");
VNL_BUILTIN(vertex_format_add_position, "vertex_format_add_position");
VNL_BUILTIN(vertex_format_add_colour, "vertex_format_add_colour");
VNL_BUILTIN(vertex_format_end, "vertex_format_end");
VNL_VAR(x);
VNL_VAR(y);
VNL_VAR(row);
VNL_VAR(done);
VNL_VAR(frames);
VNL_VAR(hit);
VNL_VAR(index);
VNL_VAR(x1);
VNL_VAR(y1);
VNL_VAR(x2);
VNL_VAR(y2);
VNL_GLOBALVAR(water_free);
VNL_GLOBALVAR(food);
VNL_GLOBALVAR(mushrooms);
VNL_GLOBALVAR(start_x);
VNL_GLOBALVAR(intro_active);
VNL_GLOBALVAR(myc_vformat);
VNL_STRING(myc_vformat_name, "myc_vformat");
VNL_STRING(empty, "");
VNL_STRING(base_shot_range, "base_shot_range");
VNL_STRING(base_shot_spread, "base_shot_spread");
VNL_STRING(base_shot_water_cost, "base_shot_water_cost");
VNL_STRING(base_random_node_chance, "base_random_node_chance");
VNL_STRING(deepsoil_shot_food_cost, "deepsoil_shot_food_cost");
VNL_STRING(spore_release_cost, "spore_release_cost");
VNL_STRING(repeller_regen_cost, "repeller_regen_cost");
VNL_STRING(repeller_base_charges, "repeller_base_charges");
VNL_STRING(growth_min_length, "growth_min_length");
VNL_STRING(growth_duration_frames, "growth_duration_frames");
VNL_STRING(screen_width_px, "screen_width_px");
VNL_STRING(screen_height_px, "screen_height_px");
VNL_STRING(myc_pulse_interval_seconds, "myc_pulse_interval_seconds");
VNL_STRING(surface_height_px, "surface_height_px");
VNL_STRING(reference_tile_size, "reference_tile_size");

#define MYC_VAR(name) VNL_VAR(name);
MYC_STANDIN_METHODS(MYC_VAR)
#undef MYC_VAR
VNL_VAR(myc_camera);
VNL_VAR(myc_camera_x);
VNL_VAR(myc_camera_y);
VNL_VAR(myc_view_w);
VNL_VAR(myc_view_h);
VNL_VAR(myc_surface_y);
VNL_VAR(myc_tile);
VNL_VAR(myc_sample_step);
VNL_VAR(myc_min_growth_len);
VNL_VAR(myc_growth_duration);
VNL_VAR(myc_default_aim_dir);
VNL_VAR(myc_food_pickup_radius);
VNL_VAR(myc_dragging);
VNL_VAR(myc_has_aim);
VNL_VAR(myc_aim_origin_x);
VNL_VAR(myc_aim_origin_y);
VNL_VAR(myc_aim_dir);
VNL_VAR(myc_aim_len);
VNL_VAR(myc_aim_reach);
VNL_VAR(myc_aim_cost);
VNL_VAR(myc_aim_food);
VNL_VAR(myc_growths);
VNL_VAR(myc_knots);
VNL_VAR(myc_knot_radius);
VNL_VAR(myc_mycelium_pick_radius);
VNL_VAR(myc_spore_prompt);
VNL_VAR(myc_spore_prompt_hover);
VNL_VAR(myc_spore_prompt_x);
VNL_VAR(myc_spore_prompt_y);
VNL_VAR(myc_spore_prompt_index);
VNL_VAR(myc_regen_prompt);
VNL_VAR(myc_regen_prompt_hover);
VNL_VAR(myc_mushroom_prompt);
VNL_VAR(myc_build_options);
VNL_VAR(myc_build_hover);
VNL_VAR(myc_build_node_x);
VNL_VAR(myc_build_node_y);
VNL_VAR(myc_build_hint);
VNL_VAR(myc_spores);
VNL_VAR(myc_burst_queue);
VNL_VAR(myc_burst_growing);
VNL_VAR(myc_burst_sounded);
VNL_VAR(myc_glow_on);
VNL_VAR(myc_pulses);
VNL_VAR(myc_pulse_timer);
VNL_VAR(myc_core_color);
VNL_VAR(myc_tiles);
VNL_VAR(myc_tile_list);
VNL_VAR(myc_unbaked);
VNL_VAR(myc_active);
VNL_VAR(myc_frame);

Hooks g_hooks;
Hooks& TestHooks() { return g_hooks; }
void ResetForTests() { g_hooks = Hooks{}; }

double Num(const vnl::Arg& v) { return vnl::Real(v); }
vnl::Local Bal(CInstance* self, CInstance* other, const vnl::ConstString& key) {
    return vnl::CallScript(self, other, scr_balance::vnl_Script_bal, key);
}
vnl::Local Vis(CInstance* self, CInstance* other, const vnl::ConstString& key) {
    return vnl::CallScript(self, other, scr_visual::vnl_Script_vis, key);
}
vnl::Local Wld(CInstance* self, CInstance* other, const vnl::ConstString& key) {
    return vnl::CallScript(self, other, scr_worldgen::vnl_Script_wld, key);
}
int Length(CInstance* self, CInstance* other, const RValue& a) {
    if (!vnl::Truth(VNL_CALL(is_array, a))) return 0;
    return int(vnl::Real(VNL_CALL(array_length, a)));
}
vnl::Local Rect(CInstance* self, CInstance* other, double a, double b, double c, double d) {
    vnl::Local r = vnl::EmptyStruct(self, other, fn_NewVNLObject);
    vnl::SetOn(r, var_x1, a);
    vnl::SetOn(r, var_y1, b);
    vnl::SetOn(r, var_x2, c);
    vnl::SetOn(r, var_y2, d);
    return r;
}
int Tile(double px, double py) {
    if (py < 480) return -1;
    return g_hooks.tile ? g_hooks.tile(px, py) : 0;
}

// --- the world (scr_world; stand-ins) ---------------------------------------------------------

// world_tile_at(x, y): -1 above the surface line, else the test's tile (0 soft soil).
VNL_SCRIPT(world_tile_at) { VNL_RETURN(Tile(Num(VNL_ARG(0)), Num(VNL_ARG(1)))); }
// water_total(): the free water.
VNL_SCRIPT(water_total) { VNL_RETURN(vnl::GetGlobal(var_water_free)); }
// water_spend(n): takes n from the free water.
VNL_SCRIPT(water_spend) {
    vnl::SetGlobal(var_water_free, vnl::Sub(vnl::GetGlobal(var_water_free), VNL_ARG(0)));
    return result;
}
// world_locate(x, y): {row}, the tile row below the surface line.
VNL_SCRIPT(world_locate) {
    vnl::Local r = vnl::EmptyStruct(self, other, fn_NewVNLObject);
    vnl::SetOn(r, var_row, std::floor((Num(VNL_ARG(1)) - 480) / 64));
    VNL_RETURN(r);
}
// world_collect_food_at(x, y, radius): the value of the test's food within radius, eaten.
VNL_SCRIPT(world_collect_food_at) {
    const double px = Num(VNL_ARG(0)), py = Num(VNL_ARG(1)), radius = Num(VNL_ARG(2));
    g_hooks.collects.push_back({px, py});
    double got = 0;
    for (Hooks::Food& f : g_hooks.foods) {
        if (!f.eaten && std::hypot(f.x - px, f.y - py) <= radius) f.eaten = true, got += f.value;
    }
    VNL_RETURN(got);
}
// world_connect_water_at(x, y): connects the test's water the point lies in; its
// amount joins the free water. True when something was newly connected.
VNL_SCRIPT(world_connect_water_at) {
    const double px = Num(VNL_ARG(0)), py = Num(VNL_ARG(1));
    bool any = false;
    for (Hooks::Water& w : g_hooks.waters) {
        if (w.connected || std::hypot(w.x - px, w.y - py) > w.radius) continue;
        w.connected = any = true;
        vnl::SetGlobal(var_water_free, vnl::Add(vnl::GetGlobal(var_water_free), w.amount));
    }
    VNL_RETURN(any);
}

// --- stones, caves, perks (scr_stones, the caves; stand-ins) -----------------------------------

VNL_SCRIPT(stones_shove) {
    g_hooks.shoves.push_back({Num(VNL_ARG(0)), Num(VNL_ARG(1)), Num(VNL_ARG(2)), Num(VNL_ARG(3))});
    return result;
}
VNL_SCRIPT(caves_touch_at) {
    ++g_hooks.caveTouches;
    return result;
}
VNL_SCRIPT(perk_has) {
    const vnl::Local name = vnl::Value(VNL_ARG(0));
    VNL_RETURN(RValue_Kind(&name) == VALUE_STRING &&
               g_hooks.perks.count(RefCountedString_Text(name.pRefString)) > 0);
}

// --- sound (scr_audio; stand-ins, silent) ------------------------------------------------------

// hyphae_sound_begin(length, frames, x, y): {frames, done}.
VNL_SCRIPT(hyphae_sound_begin) {
    vnl::Local s = vnl::EmptyStruct(self, other, fn_NewVNLObject);
    vnl::SetOn(s, var_frames, VNL_ARG(1));
    vnl::SetOn(s, var_done, false);
    VNL_RETURN(s);
}
// hyphae_sound_step(sound, age): done once age reaches the frames it was made with.
VNL_SCRIPT(hyphae_sound_step) {
    if (vnl::GreaterEqual(VNL_ARG(1), vnl::GetOn(VNL_ARG(0), var_frames))) vnl::SetOn(VNL_ARG(0), var_done, true);
    return result;
}
VNL_SCRIPT(water_touch_sound) {
    ++g_hooks.waterSounds;
    return result;
}

// --- the tutorial (scr_game; stand-ins) --------------------------------------------------------

VNL_SCRIPT(tutorial_event) {
    const vnl::Local name = vnl::Value(VNL_ARG(0));
    if (RValue_Kind(&name) == VALUE_STRING) g_hooks.events.push_back(RefCountedString_Text(name.pRefString));
    return result;
}
VNL_SCRIPT(tutorial_state) { VNL_RETURN(0); }

// --- upgrades and statistics (scr_upgrades; stand-ins at level 0) ------------------------------

VNL_SCRIPT(upg_is_owned) {
    const vnl::Local name = vnl::Value(VNL_ARG(0));
    VNL_RETURN(RValue_Kind(&name) == VALUE_STRING &&
               g_hooks.owned.count(RefCountedString_Text(name.pRefString)) > 0);
}
VNL_SCRIPT(myc_shot_range) { VNL_RETURN(Bal(self, other, str_base_shot_range)); }
VNL_SCRIPT(myc_shot_spread) { VNL_RETURN(Bal(self, other, str_base_shot_spread)); }
VNL_SCRIPT(myc_budding_chance) {
    VNL_RETURN(std::clamp(Num(Bal(self, other, str_base_random_node_chance)), 0.0, 1.0));
}

// --- life (scr_life; stand-ins: the level-0 prices, and the record lookup) ---------------------

VNL_SCRIPT(repeller_regen_price) {
    VNL_RETURN(std::max(1.0, Num(VNL_CALL(round, Bal(self, other, str_repeller_regen_cost)))));
}
VNL_SCRIPT(repeller_max_charges) { VNL_RETURN(std::max(1.0, Num(Bal(self, other, str_repeller_base_charges)))); }
// mushroom_index_of(m): the index of that very record in mushrooms, or -1.
VNL_SCRIPT(mushroom_index_of) {
    const vnl::Local list = vnl::GetGlobal(var_mushrooms);
    const vnl::Local m = vnl::Value(VNL_ARG(0));
    if (RValue_Kind(&m) != VALUE_OBJECT) VNL_RETURN(-1);
    const int n = Length(self, other, list);
    for (int i = 0; i < n; ++i) {
        const vnl::Local e = vnl::Item(list, i);
        if (RValue_Kind(&e) == VALUE_OBJECT && e.pObj == m.pObj) VNL_RETURN(i);
    }
    VNL_RETURN(-1);
}

// --- the controller issue's methods (stand-ins) ------------------------------------------------

VNL_SCRIPT(myc_sync_view) { return result; }

// The segment test: samples every myc_sample_step pixels and the end point;
// stone (2) is blocked unless pierce, outside the world (-1) always, and a
// clearance r around each sample must be free of stone.
bool ClearPoint(double px, double py, double r, bool pierce) {
    const int t = Tile(px, py);
    if (t == -1 || (!pierce && t == 2)) return false;
    if (pierce) return true;
    return Tile(px - r, py) != 2 && Tile(px + r, py) != 2 && Tile(px, py - r) != 2 && Tile(px, py + r) != 2;
}
VNL_SCRIPT(myc_segment_is_playable) {
    const double x1 = Num(VNL_ARG(0)), y1 = Num(VNL_ARG(1)), x2 = Num(VNL_ARG(2)), y2 = Num(VNL_ARG(3));
    const double r = Num(VNL_ARG(4));
    const bool pierce = vnl::Truth(VNL_ARG(5));
    const double d = Num(VNL_CALL(point_distance, x1, y1, x2, y2));
    if (d <= 0) VNL_RETURN(ClearPoint(x1, y1, r, pierce));
    for (double s = 0; s <= d; s += 5) {
        const double t = s / d;
        if (!ClearPoint(x1 + (x2 - x1) * t, y1 + (y2 - y1) * t, r, pierce)) VNL_RETURN(false);
    }
    VNL_RETURN(ClearPoint(x2, y2, r, pierce));
}
// myc_measure_allowed_len_from(x, y, dir, len, pierce): samples every 5 px
// while the walked length is below len, each travel cost 1.
VNL_SCRIPT(myc_measure_allowed_len_from) {
    const double ox = Num(VNL_ARG(0)), oy = Num(VNL_ARG(1)), dir = Num(VNL_ARG(2));
    const double budget = std::max(0.0, Num(VNL_ARG(3)));
    const bool pierce = vnl::Truth(VNL_ARG(4));
    double good = 0, walked = 0;
    const vnl::Local test = vnl::Get(self, var_myc_segment_is_playable);
    for (double d = 5; walked < budget; d += 5) {
        const double gx = ox + Num(VNL_CALL(lengthdir_x, good, dir)), gy = oy + Num(VNL_CALL(lengthdir_y, good, dir));
        const double px = ox + Num(VNL_CALL(lengthdir_x, d, dir)), py = oy + Num(VNL_CALL(lengthdir_y, d, dir));
        if (!vnl::Truth(vnl::CallMethod(self, other, test, gx, gy, px, py, 2, pierce))) break;
        walked += 5;
        good = d;
    }
    VNL_RETURN(good);
}
// myc_shot_cost_for(x, y, dir, len): the level-0 water rate times len.
VNL_SCRIPT(myc_shot_cost_for) {
    const double len = Num(VNL_ARG(3));
    if (len <= 0) VNL_RETURN(0);
    const double rate = Num(Bal(self, other, str_base_shot_water_cost)) /
                        std::max(1.0, Num(Bal(self, other, str_base_shot_range)));
    VNL_RETURN(rate * len);
}
// myc_shot_food_for(x, y, dir, len): the deep-soil price when a sample lies on hard soil (1) at or below the deep row.
VNL_SCRIPT(myc_shot_food_for) {
    const double ox = Num(VNL_ARG(0)), oy = Num(VNL_ARG(1)), dir = Num(VNL_ARG(2)), len = Num(VNL_ARG(3));
    const double deepY = Num(vnl::CallScript(self, other, scr_world::vnl_Script_world_deep_y));
    for (double d = 0; d <= len; d += 5) {
        const double px = ox + Num(VNL_CALL(lengthdir_x, d, dir)), py = oy + Num(VNL_CALL(lengthdir_y, d, dir));
        if (Tile(px, py) == 1 && py >= deepY) VNL_RETURN(Bal(self, other, str_deepsoil_shot_food_cost));
    }
    VNL_RETURN(0);
}
VNL_SCRIPT(myc_clear_prompts) {
    vnl::Set(self, var_myc_spore_prompt, false);
    vnl::Set(self, var_myc_spore_prompt_hover, false);
    vnl::Set(self, var_myc_regen_prompt, false);
    vnl::Set(self, var_myc_regen_prompt_hover, false);
    vnl::Set(self, var_myc_mushroom_prompt, false);
    vnl::Set(self, var_myc_build_hover, -1);
    vnl::Set(self, var_myc_build_hint, str_empty);
    return result;
}
// Fixed GUI rectangles: the spore and recharge buttons at (100, 100)-(200, 140),
// build option i at (100 + 120 i, 200)-(200 + 120 i, 240).
VNL_SCRIPT(myc_spore_button_rect) { VNL_RETURN(Rect(self, other, 100, 100, 200, 140)); }
VNL_SCRIPT(myc_regen_button_rect) { VNL_RETURN(Rect(self, other, 100, 100, 200, 140)); }
VNL_SCRIPT(myc_build_button_rect) {
    const double i = Num(VNL_ARG(0));
    VNL_RETURN(Rect(self, other, 100 + 120 * i, 200, 200 + 120 * i, 240));
}
VNL_SCRIPT(myc_start_aim_at) {
    vnl::Set(self, var_myc_dragging, true);
    vnl::Set(self, var_myc_has_aim, true);
    vnl::Set(self, var_myc_aim_origin_x, VNL_ARG(0));
    vnl::Set(self, var_myc_aim_origin_y, VNL_ARG(1));
    vnl::Set(self, var_myc_aim_dir, vnl::Get(self, var_myc_default_aim_dir));
    vnl::Set(self, var_myc_aim_len, 0);
    vnl::Set(self, var_myc_aim_reach, 0);
    vnl::Set(self, var_myc_aim_cost, 0);
    vnl::Set(self, var_myc_aim_food, 0);
    vnl::CallMethod(self, other, vnl::Get(self, var_myc_clear_prompts));
    VNL_CALL(window_set_cursor, -1);
    return result;
}
// myc_add_knot(x, y): a knot {x, y} unless another lies within twice the
// knot radius or the point shows water (tile 3). True when added.
VNL_SCRIPT(myc_add_knot) {
    const double px = Num(VNL_ARG(0)), py = Num(VNL_ARG(1));
    g_hooks.knotsTried.push_back({px, py});
    const vnl::Local knots = vnl::Get(self, var_myc_knots);
    const double near = 2 * Num(vnl::Get(self, var_myc_knot_radius));
    const int n = Length(self, other, knots);
    for (int i = 0; i < n; ++i) {
        const vnl::Local k = vnl::Item(knots, i);
        if (std::hypot(Num(vnl::GetOn(k, var_x)) - px, Num(vnl::GetOn(k, var_y)) - py) < near) VNL_RETURN(false);
    }
    if (Tile(px, py) == 3) VNL_RETURN(false);
    vnl::Local k = vnl::EmptyStruct(self, other, fn_NewVNLObject);
    vnl::SetOn(k, var_x, px);
    vnl::SetOn(k, var_y, py);
    VNL_CALL(array_push, knots, k);
    VNL_RETURN(true);
}
// myc_get_knot_at(x, y, r): {hit, x, y} of the first knot within r.
VNL_SCRIPT(myc_get_knot_at) {
    const double px = Num(VNL_ARG(0)), py = Num(VNL_ARG(1)), r = Num(VNL_ARG(2));
    vnl::Local out = vnl::EmptyStruct(self, other, fn_NewVNLObject);
    vnl::SetOn(out, var_hit, false);
    const vnl::Local knots = vnl::Get(self, var_myc_knots);
    const int n = Length(self, other, knots);
    for (int i = 0; i < n; ++i) {
        const vnl::Local k = vnl::Item(knots, i);
        if (std::hypot(Num(vnl::GetOn(k, var_x)) - px, Num(vnl::GetOn(k, var_y)) - py) <= r) {
            vnl::SetOn(out, var_hit, true);
            vnl::SetOn(out, var_x, vnl::GetOn(k, var_x));
            vnl::SetOn(out, var_y, vnl::GetOn(k, var_y));
            break;
        }
    }
    VNL_RETURN(out);
}
// myc_get_mushroom_at(x, y): {hit, index, x, y} of the first mushroom within
// 40 px, then the origin mushroom (index -1) at the controller's x, y.
VNL_SCRIPT(myc_get_mushroom_at) {
    const double px = Num(VNL_ARG(0)), py = Num(VNL_ARG(1));
    vnl::Local out = vnl::EmptyStruct(self, other, fn_NewVNLObject);
    vnl::SetOn(out, var_hit, false);
    vnl::SetOn(out, var_index, -1);
    const vnl::Local list = vnl::GetGlobal(var_mushrooms);
    const int n = Length(self, other, list);
    for (int i = 0; i < n; ++i) {
        const vnl::Local m = vnl::Item(list, i);
        if (std::hypot(Num(vnl::GetOn(m, var_x)) - px, Num(vnl::GetOn(m, var_y)) - py) <= 40) {
            vnl::SetOn(out, var_hit, true);
            vnl::SetOn(out, var_index, i);
            vnl::SetOn(out, var_x, vnl::GetOn(m, var_x));
            vnl::SetOn(out, var_y, vnl::GetOn(m, var_y));
            VNL_RETURN(out);
        }
    }
    const vnl::Local sx = vnl::Get(self, var_x), sy = vnl::Get(self, var_y);
    if (std::hypot(Num(sx) - px, Num(sy) - py) <= 40) {
        vnl::SetOn(out, var_hit, true);
        vnl::SetOn(out, var_x, sx);
        vnl::SetOn(out, var_y, sy);
    }
    VNL_RETURN(out);
}
// The build menu, quick node and option: stubs until the build-menu issue.
VNL_SCRIPT(myc_open_build_menu_at) { VNL_RETURN(false); }
VNL_SCRIPT(myc_node_quick) { VNL_RETURN(false); }
VNL_SCRIPT(myc_apply_build_option) { VNL_RETURN(false); }
// The spores and bursts: stubs until the spores issue (a release takes its price).
VNL_SCRIPT(myc_spawn_spores_from) {
    g_hooks.spores.push_back({Num(VNL_ARG(0)), Num(VNL_ARG(1))});
    vnl::SetGlobal(var_food, vnl::Sub(vnl::GetGlobal(var_food), Bal(self, other, str_spore_release_cost)));
    return result;
}
VNL_SCRIPT(myc_update_spores) { return result; }
VNL_SCRIPT(myc_node_burst) { return result; }
VNL_SCRIPT(myc_node_burst_step) {
    ++g_hooks.burstSteps;
    return result;
}
// The glow (the strand drawing issue's): on starts a pulse and restarts the timer, off empties the pulses.
VNL_SCRIPT(myc_glow_set) {
    vnl::Set(self, var_myc_glow_on, vnl::Bool(vnl::Truth(VNL_ARG(0))));
    if (vnl::Truth(VNL_ARG(0))) {
        vnl::CallMethod(self, other, vnl::Get(self, var_myc_pulse_start));
        vnl::Set(self, var_myc_pulse_timer, vnl::Mul(Vis(self, other, str_myc_pulse_interval_seconds),
                                                     VNL_CALL(game_get_speed, 0)));
    } else {
        vnl::Set(self, var_myc_pulses, vnl::Array(self));
    }
    return result;
}
VNL_SCRIPT(myc_pulse_start) {
    ++g_hooks.pulses;
    VNL_CALL(array_push, vnl::Get(self, var_myc_pulses), vnl::EmptyStruct(self, other, fn_NewVNLObject));
    return result;
}
VNL_SCRIPT(myc_tiles_step) { return result; }

void CreateVariables(CInstance* self, CInstance* other) {
    vnl::Set(self, var_myc_surface_y, Wld(self, other, str_surface_height_px));
    vnl::Set(self, var_myc_tile, Wld(self, other, str_reference_tile_size));
    vnl::Set(self, var_myc_camera, -1);
    vnl::Set(self, var_myc_camera_x, 0);
    vnl::Set(self, var_myc_camera_y, 0);
    vnl::Set(self, var_myc_view_w, Vis(self, other, str_screen_width_px));
    vnl::Set(self, var_myc_view_h, Vis(self, other, str_screen_height_px));
    vnl::Set(self, var_x, vnl::GetGlobal(var_start_x));
    vnl::Set(self, var_y, vnl::Get(self, var_myc_surface_y));
    vnl::Set(self, var_myc_sample_step, 5);
    vnl::Set(self, var_myc_min_growth_len, Bal(self, other, str_growth_min_length));
    vnl::Set(self, var_myc_growth_duration, Vis(self, other, str_growth_duration_frames));
    vnl::Set(self, var_myc_default_aim_dir, 270);
    vnl::Set(self, var_myc_food_pickup_radius, vnl::Mul(vnl::Get(self, var_myc_tile), 0.35));
    vnl::Set(self, var_myc_dragging, false);
    vnl::Set(self, var_myc_has_aim, false);
    vnl::Set(self, var_myc_aim_origin_x, vnl::Get(self, var_x));
    vnl::Set(self, var_myc_aim_origin_y, vnl::Add(vnl::Get(self, var_y), vnl::Get(self, var_myc_tile)));
    vnl::Set(self, var_myc_aim_dir, 270);
    vnl::Set(self, var_myc_aim_len, 0);
    vnl::Set(self, var_myc_aim_reach, 0);
    vnl::Set(self, var_myc_aim_cost, 0);
    vnl::Set(self, var_myc_aim_food, 0);
    vnl::Set(self, var_myc_growths, vnl::Array(self));
    vnl::Set(self, var_myc_knots, vnl::Array(self));
    vnl::Set(self, var_myc_knot_radius, 7);
    vnl::Set(self, var_myc_mycelium_pick_radius, 12);
    vnl::Set(self, var_myc_spore_prompt, false);
    vnl::Set(self, var_myc_spore_prompt_hover, false);
    vnl::Set(self, var_myc_spore_prompt_x, 0);
    vnl::Set(self, var_myc_spore_prompt_y, 0);
    vnl::Set(self, var_myc_spore_prompt_index, -1);
    vnl::Set(self, var_myc_regen_prompt, false);
    vnl::Set(self, var_myc_regen_prompt_hover, false);
    vnl::Set(self, var_myc_mushroom_prompt, false);
    vnl::Set(self, var_myc_build_options, vnl::Array(self));
    vnl::Set(self, var_myc_build_hover, -1);
    vnl::Set(self, var_myc_build_node_x, 0);
    vnl::Set(self, var_myc_build_node_y, 0);
    vnl::Set(self, var_myc_build_hint, str_empty);
    vnl::Set(self, var_myc_spores, vnl::Array(self));
#define MYC_BIND(name) vnl::Set(self, var_##name, vnl::Method(self, vnl_Script_##name));
    MYC_STANDIN_METHODS(MYC_BIND)
#undef MYC_BIND
    vnl::Set(self, var_myc_glow_on, false);
    vnl::Set(self, var_myc_burst_queue, vnl::Array(self));
    vnl::Set(self, var_myc_burst_growing, vnl::Array(self));
    vnl::Set(self, var_myc_burst_sounded, false);
    vnl::Set(self, var_myc_pulses, vnl::Array(self));
    vnl::Set(self, var_myc_pulse_timer,
             vnl::Mul(Vis(self, other, str_myc_pulse_interval_seconds), VNL_CALL(game_get_speed, 0)));
    vnl::Set(self, var_myc_core_color, 14873582);
    if (!vnl::Truth(VNL_CALL(variable_global_exists, str_myc_vformat_name))) {
        VNL_CALL(vertex_format_begin);
        VNL_CALL(vertex_format_add_position);
        VNL_CALL(vertex_format_add_colour);
        vnl::SetGlobal(var_myc_vformat, VNL_CALL(vertex_format_end));
    }
    vnl::Set(self, var_myc_tiles, vnl::EmptyStruct(self, other, fn_NewVNLObject));
    vnl::Set(self, var_myc_tile_list, vnl::Array(self));
    vnl::Set(self, var_myc_unbaked, vnl::Array(self));
    vnl::Set(self, var_myc_active, vnl::Array(self));
    vnl::Set(self, var_myc_frame, 0);
    if (!vnl::Truth(vnl::GetGlobal(var_intro_active))) {
        vnl::CallMethod(self, other, vnl::Get(self, var_myc_add_knot), vnl::Get(self, var_x), vnl::Get(self, var_y));
    }
    vnl::CallScript(self, other, scr_game::camera::vnl_Script_reach_expand, vnl::Get(self, var_x), vnl::Get(self, var_y));
    VNL_CALL(window_set_cursor, 0);
}

}  // namespace standins
}  // namespace obj_mycelium_controller
