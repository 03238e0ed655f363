// scr_life: the earthworms and the tendrils (see scr_life_worms.h).
//
//   function worms_step() { worm_timer -= 1; if (worm_timer <= 0) { ...; worm_spawn(); }
//       var kept = []; for (...) { crawling: zone test, worm_move, catch test;
//       held: digest, struggle, absorb }; worms = kept; age worm_trail }
#include "game/scr_life/scr_life_worms.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <unordered_set>
#include <utility>
#include <vector>

#include "game/obj_mycelium_controller/obj_mycelium_controller_hooks.h"
#include "game/scr_audio/scr_audio.h"
#include "game/scr_balance/scr_balance.h"
#include "game/scr_game/scr_game.h"
#include "game/scr_life/scr_life_leaves.h"
#include "game/scr_upgrades/scr_upgrades.h"
#include "game/scr_visual/scr_visual.h"
#include "game/scr_weather/scr_weather.h"
#include "game/scr_world/scr_world_chunks.h"
#include "game/scr_worldgen/scr_worldgen.h"

namespace scr_life {
extern ::vnl::UnitRecords vnl_unit;

namespace worms {
// A built-in listed here is used below as fn_name, a VNL_VAR as var_name and a VNL_STRING as
// str_name, so a function or field needs an entry in this list before a script can call or read
// it.
VNL_BUILTIN(NewVNLObject, "@@NewVNLObject@@");
VNL_BUILTIN(array_push, "array_push");
VNL_BUILTIN(array_create, "array_create");
VNL_BUILTIN(array_resize, "array_resize");
VNL_BUILTIN(is_array, "is_array");
VNL_BUILTIN(variable_struct_exists, "variable_struct_exists");
VNL_BUILTIN(variable_struct_get, "variable_struct_get");
VNL_BUILTIN(variable_struct_set, "variable_struct_set");
VNL_BUILTIN(variable_struct_get_names, "variable_struct_get_names");
VNL_BUILTIN(struct_get_from_hash, "struct_get_from_hash");
VNL_BUILTIN(string, "string");
VNL_BUILTIN(real, "real");
VNL_BUILTIN(point_distance, "point_distance");
VNL_BUILTIN(point_direction, "point_direction");
VNL_BUILTIN(angle_difference, "angle_difference");
VNL_BUILTIN(lengthdir_x, "lengthdir_x");
VNL_BUILTIN(lengthdir_y, "lengthdir_y");
VNL_BUILTIN(random, "random");
VNL_BUILTIN(random_range, "random_range");
VNL_BUILTIN(irandom, "irandom");
VNL_BUILTIN(choose, "choose");
VNL_BUILTIN(round, "round");
VNL_BUILTIN(instance_exists, "instance_exists");
VNL_BUILTIN(instance_find, "instance_find");
VNL_BUILTIN(camera_get_view_x, "camera_get_view_x");
VNL_BUILTIN(camera_get_view_y, "camera_get_view_y");
VNL_BUILTIN(camera_get_view_width, "camera_get_view_width");
VNL_BUILTIN(camera_get_view_height, "camera_get_view_height");
VNL_BUILTIN(make_colour_rgb, "make_colour_rgb");
VNL_BUILTIN(merge_color, "merge_color");
VNL_BUILTIN(draw_set_colour, "draw_set_colour");
VNL_BUILTIN(draw_set_alpha, "draw_set_alpha");
VNL_BUILTIN(draw_rectangle, "draw_rectangle");
VNL_BUILTIN(draw_primitive_begin, "draw_primitive_begin");
VNL_BUILTIN(draw_primitive_end, "draw_primitive_end");
VNL_BUILTIN(draw_vertex_color, "draw_vertex_color");
VNL_VAR(x);
VNL_VAR(y);
VNL_VAR(w);
VNL_VAR(x1);
VNL_VAR(x2);
VNL_VAR(dir);
VNL_VAR(body);
VNL_VAR(turn);
VNL_VAR(side);
VNL_VAR(phase);
VNL_VAR(check);
VNL_VAR(trail_walk);
VNL_VAR(caught);
VNL_VAR(timer);
VNL_VAR(total);
VNL_VAR(struggle);
VNL_VAR(grow_frames);
VNL_VAR(tendril);
VNL_VAR(touch_frames);
VNL_VAR(sound);
VNL_VAR(life);
VNL_VAR(cells);
VNL_VAR(hit);
VNL_VAR(absorbing);
VNL_VAR(finished);
VNL_VAR(branches);
VNL_VAR(points);
VNL_VAR(far_measured);
VNL_VAR(leaves);
VNL_VAR(food);
VNL_VAR(worms);
VNL_VAR(worm_trail);
VNL_VAR(worm_timer);
VNL_VAR(leaf_tendrils_out);
VNL_VAR(far_leaf_cells);
VNL_VAR(far_worm_columns);
VNL_VAR(far_scan_from);
VNL_VAR(far_timer);
VNL_VAR(far_food_due);
VNL_VAR(far_rate);
VNL_VAR(myc_growths);
VNL_VAR(myc_get_mycelium_hit);
VNL_VAR(myc_rasterize_branch);
VNL_VAR(view_camera);
VNL_VAR(current_time);
VNL_VAR(fps);
VNL_STRING(tendril_name, "tendril");
VNL_STRING(grow_frames_name, "grow_frames");

// Object index handed to instance_exists and instance_find when Controller looks for the mycelium
// controller.
constexpr int kObjMyceliumController = 4;

namespace {

// While these two are set, TileAt and WaterAt answer from them and do not call the world scripts;
// while they are empty the real world is asked.
TileFn g_tileForTests;
WaterFn g_waterForTests;

// The value model's comparisons: within 0.00001 counts as equal.
constexpr double kEps = 0.00001;
// A difference has to exceed kEps to count, and Ge and Le are the negations, so two nearly equal
// values satisfy both of those. Lt(1, 1.000005) is false and Ge(1, 1.000005) is true. A NaN makes
// Lt and Gt false and therefore Ge and Le true.
bool Lt(double a, double b) { return b - a > kEps; }
bool Gt(double a, double b) { return a - b > kEps; }
bool Ge(double a, double b) { return !Lt(a, b); }
bool Le(double a, double b) { return !Gt(a, b); }

vnl::Local Key(const char* key) {
    vnl::Local s;
    RValue_SetConstString(&s, key);
    return s;
}
double Bal(CInstance* self, CInstance* other, const char* key) {
    return vnl::Real(vnl::CallScript(self, other, scr_balance::vnl_Script_bal, Key(key)));
}
double Vis(CInstance* self, CInstance* other, const char* key) {
    return vnl::Real(vnl::CallScript(self, other, scr_visual::vnl_Script_vis, Key(key)));
}
double Wld(CInstance* self, CInstance* other, const char* key) {
    return vnl::Real(vnl::CallScript(self, other, scr_worldgen::vnl_Script_wld, Key(key)));
}
// Num, Flag, Has and Opt all go through this test, so a value that is no record reads as 0, false
// or undefined. worms_step relies on that when a hit search leaves its result undefined.
bool IsRecord(const RValue& s) { return RValue_Kind(&s) == VALUE_OBJECT && s.pObj != nullptr; }
double Num(const RValue& s, const vnl::VariableRecord& var) { return IsRecord(s) ? vnl::Real(vnl::GetOn(s, var)) : 0; }
bool Flag(const RValue& s, const vnl::VariableRecord& var) { return IsRecord(s) && vnl::Truth(vnl::GetOn(s, var)); }
bool Has(CInstance* self, CInstance* other, const RValue& s, const RValue& name) {
    return IsRecord(s) && vnl::Truth(vnl::CallBuiltin(self, other, fn_variable_struct_exists, s, name));
}
// A field read by its name's hash: undefined when the record lacks it.
vnl::Local Opt(CInstance* self, CInstance* other, const RValue& s, const vnl::VariableRecord& var) {
    // Meant for fields that may not be on the record yet: worm_add gives a new worm no tendril,
    // and a growth gets far_measured only after life_far_step has measured it.
    if (!IsRecord(s)) return vnl::Local();
    return vnl::CallBuiltin(self, other, fn_struct_get_from_hash, s, var.slot);
}
// Anything that is not an array has length 0, so the loops over lists simply do not run for it.
int32_t Length(const RValue& a) {
    return RValue_Kind(&a) == VALUE_ARRAY && a.pRefArray != nullptr ? a.pRefArray->length : 0;
}
vnl::Local NewStruct(CInstance* self, CInstance* other) { return vnl::EmptyStruct(self, other, fn_NewVNLObject); }
double Call(CInstance* self, CInstance* other, const vnl::FunctionRecord& fn, double a, double b) {
    return vnl::Real(vnl::CallBuiltin(self, other, fn, a, b));
}
double Call4(CInstance* self, CInstance* other, const vnl::FunctionRecord& fn, double a, double b, double c,
             double d) {
    return vnl::Real(vnl::CallBuiltin(self, other, fn, a, b, c, d));
}
double Ldx(CInstance* self, CInstance* other, double len, double dir) { return Call(self, other, fn_lengthdir_x, len, dir); }
double Ldy(CInstance* self, CInstance* other, double len, double dir) { return Call(self, other, fn_lengthdir_y, len, dir); }

double TileAt(CInstance* self, CInstance* other, double x, double y) {
    if (g_tileForTests) return g_tileForTests(x, y);
    return vnl::Real(vnl::CallScript(self, other, scr_world::vnl_Script_world_tile_at, x, y));
}
bool WaterAt(CInstance* self, CInstance* other, double x, double y) {
    if (g_waterForTests) return g_waterForTests(x, y);
    return vnl::Truth(vnl::CallScript(self, other, scr_world::vnl_Script_world_water_at, x, y));
}

// y grows downwards, so a depth is added to the surface height. With a surface at 200 and a
// minimum depth of 40 the band starts at y 240.
double ZoneTop(CInstance* self, CInstance* other) {
    return Wld(self, other, "surface_height_px") + Bal(self, other, "worm_depth_min_px");
}
// The depth setting counts screens, hence the factor of the screen height. Like the top, it is
// measured from the surface, not from the band's top.
double ZoneBottom(CInstance* self, CInstance* other) {
    return Wld(self, other, "surface_height_px") +
           Bal(self, other, "worm_depth_screens") * Vis(self, other, "screen_height_px");
}
// A body of n points has n - 1 gaps: a length of 30 px with 11 points gives 3 px per gap. The
// floor of 1 keeps a setting of one point from dividing by zero.
double SegmentPx(CInstance* self, CInstance* other) {
    return Vis(self, other, "worm_length_px") / std::max(1.0, Vis(self, other, "worm_segments") - 1);
}
// The upper limit is a parameter because worm_move passes its own ceiling, which in rain lies
// above the band. The lower limit is the band's bottom for every caller. Tiles 0 and 1 are the
// ones a worm may enter, and worm_move slows it down on 1.
bool CellOk(CInstance* self, CInstance* other, double x, double y, double top) {
    if (Lt(y, top)) return false;
    if (Gt(y, ZoneBottom(self, other))) return false;
    const double t = TileAt(self, other, x, y);
    return vnl::Equal(t, 0) || vnl::Equal(t, 1);
}

// The visible rectangle in room coordinates, with x and y at its top left corner.
struct View {
    double x, y, w, h;
};
View CameraView(CInstance* self, CInstance* other) {
    const vnl::Local cam = vnl::GetBuiltin(self, var_view_camera, 0);
    // With no camera assigned (-1) the view is taken as one screen at the room's origin, so
    // spawning and culling still have a rectangle to work with.
    if (vnl::Equal(cam, -1)) return {0, 0, Vis(self, other, "screen_width_px"), Vis(self, other, "screen_height_px")};
    return {vnl::Real(vnl::CallBuiltin(self, other, fn_camera_get_view_x, cam)),
            vnl::Real(vnl::CallBuiltin(self, other, fn_camera_get_view_y, cam)),
            vnl::Real(vnl::CallBuiltin(self, other, fn_camera_get_view_width, cam)),
            vnl::Real(vnl::CallBuiltin(self, other, fn_camera_get_view_height, cam))};
}

// The first mycelium controller instance, or -4 for none.
vnl::Local Controller(CInstance* self, CInstance* other) {
    // Existence is tested first, and -4 stands for no instance. life_far_step and worms_step
    // compare the answer with -4 before they use the controller.
    if (vnl::Truth(vnl::CallBuiltin(self, other, fn_instance_exists, kObjMyceliumController))) {
        return vnl::CallBuiltin(self, other, fn_instance_find, kObjMyceliumController, 0);
    }
    return vnl::Local(-4.0);
}

vnl::Local Point(CInstance* self, CInstance* other, double px, double py) {
    vnl::Local p = NewStruct(self, other);
    vnl::RootScope keep(p);
    vnl::SetOn(p, var_x, px);
    vnl::SetOn(p, var_y, py);
    return p;
}

}  // namespace

// Both hooks are replaced together and stay in force until the next call; passing empty functions
// brings the real world back.
void SetWorldForTests(TileFn tile, WaterFn water) {
    g_tileForTests = std::move(tile);
    g_waterForTests = std::move(water);
}

// ---- Zone, records and spawning ----------------------------------------

VNL_SCRIPT(worm_zone_top) {
    VNL_LINE(1);
    VNL_RETURN(ZoneTop(self, other));
}

VNL_SCRIPT(worm_zone_bottom) {
    VNL_LINE(2);
    VNL_RETURN(ZoneBottom(self, other));
}

// worm_cell_ok(x, y, [top]): soft or hard soil inside the band from top
// (the band's own top by default) down to its bottom; the world is asked
// only when both band tests pass.
VNL_SCRIPT(worm_cell_ok) {
    VNL_LINE(3);
    const RValue& t = VNL_ARG(2);
    const double top = RValue_Kind(&t) == VALUE_UNDEFINED ? ZoneTop(self, other) : vnl::Real(t);
    VNL_RETURN(vnl::Bool(CellOk(self, other, vnl::Real(VNL_ARG(0)), vnl::Real(VNL_ARG(1)), top)));
}

VNL_SCRIPT(worm_segment_px) {
    VNL_LINE(4);
    VNL_RETURN(SegmentPx(self, other));
}

// worm_add(x, y, dir): a straight body behind the head, against the heading.
VNL_SCRIPT(worm_add) {
    VNL_LINE(10);
    const double x = vnl::Real(VNL_ARG(0)), y = vnl::Real(VNL_ARG(1)), dir = vnl::Real(VNL_ARG(2));
    // At least two points, so that a body has one segment to give it a direction, and an upper
    // bound that keeps the conversion to int32_t in range. With a setting of 1 the two points lie
    // a full worm length apart, because SegmentPx then divides by 1.
    const int32_t n = int32_t(std::max(2.0, std::min(1e6, Vis(self, other, "worm_segments"))));
    const double step = SegmentPx(self, other);
    vnl::Local body = vnl::Array(self);
    for (int32_t i = 0; i < n; ++i) {
        // Index 0 is the head and higher indices run towards the tail, an order that the other
        // worm scripts depend on. A head at x 100 with heading 0 and a step of 3 gives points at
        // 100, 97, 94 and so on.
        VNL_CALL(array_push, body, Point(self, other, x - Ldx(self, other, step * i, dir), y - Ldy(self, other, step * i, dir)));
    }
    VNL_LINE(11);
    vnl::Local w = NewStruct(self, other);
    vnl::RootScope keep(w);
    vnl::SetOn(w, var_body, body);
    vnl::SetOn(w, var_dir, dir);
    vnl::SetOn(w, var_turn, 0);
    // The sign decides which way worm_move tries first when it has to go round something; it flips
    // when no way is open.
    vnl::SetOn(w, var_side, VNL_CALL(choose, -1, 1));
    // Only the sine of the phase is used, so any starting value will do. A random one keeps the
    // worms from pulsing in step.
    vnl::SetOn(w, var_phase, VNL_CALL(random, 360));
    // A random first countdown spreads the mycelium searches of different worms over different
    // frames.
    vnl::SetOn(w, var_check, VNL_CALL(irandom, Bal(self, other, "worm_catch_check_frames")));
    vnl::SetOn(w, var_trail_walk, 0);
    vnl::SetOn(w, var_caught, vnl::Bool(false));
    vnl::SetOn(w, var_timer, 0);
    // Placeholders until worm_catch sets the real digestion time; timer and total are read only
    // for caught worms.
    vnl::SetOn(w, var_total, 1);
    vnl::SetOn(w, var_struggle, 0);
    VNL_CALL(array_push, vnl::GetGlobal(var_worms), w);
    VNL_RETURN(w);
}

// Takes the view's y and height and answers the shallower of two limits: the band's bottom and a
// line some screens below the view. With a view at 1000, 500 high, and a setting of 1 the line is
// at 1000 + 500 * 2 = 2000, and a band ending at 1800 wins. worm_spawn and worms_step both build
// on this limit.
VNL_SCRIPT(worm_keep_bottom) {
    VNL_LINE(12);
    const double vy = vnl::Real(VNL_ARG(0)), vh = vnl::Real(VNL_ARG(1));
    VNL_RETURN(std::min(ZoneBottom(self, other), vy + vh * (1 + Bal(self, other, "worm_spawn_below_screens"))));
}

// worm_spawn(): up to 12 tries at a place out of sight in the near zone.
VNL_SCRIPT(worm_spawn) {
    VNL_LINE(20);
    const View v = CameraView(self, other);
    const double top = ZoneTop(self, other) + 8;
    const double bottom = vnl::Real(VNL_CALL_SCRIPT(worm_keep_bottom, v.y, v.h)) - 8;
    const double len = Vis(self, other, "worm_length_px");
    // The body reaches one worm length behind the head in any direction. Keeping the head that far
    // plus 16 px outside the view keeps the whole new worm out of sight.
    const double margin = len + 16;
    // When the view is so high that the limit below it lies above the band, there is no room to
    // spawn and the call ends without a worm.
    if (Le(bottom, top)) return result;
    for (int tries = 0; tries < 12; ++tries) {
        VNL_LINE(21);
        const vnl::Local zone = vnl::CallScript(self, other, leaves::vnl_Script_life_near_zone);
        const double x = Call(self, other, fn_random_range, Num(zone, var_x1), Num(zone, var_x2));
        const double y = Call(self, other, fn_random_range, top, bottom);
        const double dir = vnl::Real(VNL_CALL(random, 360));
        // The place is refused only if it lies inside the widened view on both axes; being clear
        // of it on one axis is enough.
        if (Gt(x, v.x - margin) && Lt(x, v.x + v.w + margin) && Gt(y, v.y - margin) && Lt(y, v.y + v.h + margin)) {
            continue;
        }
        // The tail end is worked out the same way as worm_add lays the body, so both ends are
        // tested for soil before the worm is made. If all twelve tries fail, the next attempt
        // comes when worms_step's timer has run out again.
        const double tx = x - Ldx(self, other, len, dir), ty = y - Ldy(self, other, len, dir);
        const double bandTop = ZoneTop(self, other);
        if (!CellOk(self, other, x, y, bandTop) || !CellOk(self, other, tx, ty, bandTop)) continue;
        VNL_LINE(22);
        VNL_RETURN(VNL_CALL_SCRIPT(worm_add, x, y, dir));
    }
    return result;
}

// ---- Movement and trail -------------------------------------------------

// worm_move(w): drift and steer the heading, look 6 px ahead (detours when
// blocked), crawl, lay a trail point every few pixels, tow the body.
VNL_SCRIPT(worm_move) {
    // Detours in degrees, smallest turn first and alternating sides, ending with a full reversal.
    // They are multiplied by the worm's side: with side -1 the order becomes -30, 30, -60, 60 and
    // so on.
    static constexpr std::array<double, 9> kOffsets = {30, -30, 60, -60, 90, -90, 135, -135, 180};
    VNL_LINE(30);
    const vnl::Local w(VNL_ARG(0));
    const vnl::Local body = vnl::GetOn(w, var_body);
    const vnl::Local head = vnl::Item(body, 0);
    double hx = Num(head, var_x), hy = Num(head, var_y);
    const bool raining = vnl::Truth(vnl::CallScript(self, other, scr_weather::vnl_Script_weather_is_raining));
    const double top = ZoneTop(self, other);
    // The highest point the head may aim for. In rain it is 4 px under the surface, so worms can
    // climb out of the band. Afterwards a worm still above the band gets its own height less 1:
    // with the top at 240 and the head at 210 the ceiling is 209, so a 6 px probe straight up
    // (204) fails while level and downward ones can pass. Using the plain band top would leave
    // such a worm blocked on all sides.
    const double ceiling = raining ? Wld(self, other, "surface_height_px") + 4 : std::min(top, hy - 1);
    // One phase drives both the speed pulse and the stretching of the body further down, so the
    // two stay in time with each other.
    const double phase = Num(w, var_phase) + Vis(self, other, "worm_wave_speed");
    vnl::SetOn(w, var_phase, phase);
    // A damped random walk: 5% of the turn is lost per frame and at most 0.35 is added, so from a
    // start at 0 it cannot pass 0.35 / 0.05 = 7 degrees per frame.
    const double turn = Num(w, var_turn) * 0.95 + Call(self, other, fn_random_range, -0.35, 0.35);
    vnl::SetOn(w, var_turn, turn);
    double dir = Num(w, var_dir) + turn;
    VNL_LINE(31);
    // A small part of the angle to the goal is added each frame, 90 being up and 270 down. In rain
    // a heading of 0 is turned by 90 * 0.04 = 3.6 degrees. angle_difference gives the shorter way
    // round, so the worm does not swing through a full circle.
    if (raining) {
        dir += Call(self, other, fn_angle_difference, 90, dir) * 0.04;
    } else if (Lt(hy, top)) {
        dir += Call(self, other, fn_angle_difference, 270, dir) * 0.03;
    }
    vnl::SetOn(w, var_dir, dir);
    VNL_LINE(32);
    if (!CellOk(self, other, hx + Ldx(self, other, 6, dir), hy + Ldy(self, other, 6, dir), ceiling)) {
        const double side = Num(w, var_side);
        bool open = false;
        for (double o : kOffsets) {
            const double d = dir + o * side;
            if (CellOk(self, other, hx + Ldx(self, other, 6, d), hy + Ldy(self, other, 6, d), ceiling)) {
                dir = d;
                vnl::SetOn(w, var_dir, d);
                // The drift is cleared because the old turn was leading into the obstacle and
                // would steer back to it.
                vnl::SetOn(w, var_turn, 0);
                open = true;
                break;
            }
        }
        // With no way open the worm stays where it is for this frame: the body is not towed and no
        // trail is laid. The flipped side makes the next frame try the mirrored order.
        if (!open) {
            vnl::SetOn(w, var_side, -side);
            return result;
        }
    }
    VNL_LINE(33);
    // Crawling comes in pulses: the factor is 1 at the crest of the sine and 0.3 during its whole
    // negative half. A worm_speed of 0.5 therefore varies between 0.15 and 0.5 px per frame,
    // before the soil and rain factors.
    double speed = Bal(self, other, "worm_speed") * (0.3 + 0.7 * std::max(0.0, std::sin(phase)));
    // The tile under the head before this step counts, and the hard soil and rain factors multiply
    // if both apply.
    if (vnl::Equal(TileAt(self, other, hx, hy), 1)) speed *= Bal(self, other, "worm_hardsoil_speed");
    if (raining) speed *= Bal(self, other, "worm_rain_speed");
    hx += Ldx(self, other, speed, dir);
    hy += Ldy(self, other, speed, dir);
    vnl::SetOn(head, var_x, hx);
    vnl::SetOn(head, var_y, hy);
    double walk = Num(w, var_trail_walk) + speed;
    VNL_LINE(34);
    const vnl::Local trail = vnl::GetGlobal(var_worm_trail);
    // When the trail is full the walked distance is not reset, so a point is laid on the first
    // frame that has room again. When the place is wet it is reset, and the next point comes a
    // full spacing later.
    if (Ge(walk, Vis(self, other, "worm_trail_spacing_px")) && Lt(Length(trail), Vis(self, other, "worm_trail_max"))) {
        walk = 0;
        const double tx = std::floor(hx), ty = std::floor(hy);
        // Half the side of the square that worms_draw paints for a trail point, plus 1 px. For a
        // thickness of 6 the square is 5 wide, its half is 2 and r is 3. The four corners at that
        // distance are tested so that no mark touches water.
        const double r = std::floor(std::floor(std::max(1.0, Vis(self, other, "worm_thickness_px") - 1)) / 2) + 1;
        const bool wet = WaterAt(self, other, tx - r, ty - r) || WaterAt(self, other, tx + r, ty - r) ||
                         WaterAt(self, other, tx - r, ty + r) || WaterAt(self, other, tx + r, ty + r);
        if (!wet) {
            vnl::Local p = NewStruct(self, other);
            vnl::RootScope keep(p);
            vnl::SetOn(p, var_x, tx);
            vnl::SetOn(p, var_y, ty);
            vnl::SetOn(p, var_life, Vis(self, other, "worm_trail_frames"));
            VNL_CALL(array_push, trail, p);
        }
    }
    vnl::SetOn(w, var_trail_walk, walk);
    VNL_LINE(35);
    // The body follows like a chain: each point is put at a set gap from the point ahead, on the
    // line towards its own old place. The loop has to run from head to tail, since ax and ay hold
    // the new position of the point ahead.
    const double seg = SegmentPx(self, other), stretch = Vis(self, other, "worm_stretch");
    double ax = hx, ay = hy;
    for (int32_t i = 1; i < Length(body); ++i) {
        const vnl::Local b = vnl::Item(body, i);
        // The sine lags by 0.5 per point, which sends a wave of stretching down the body. With a
        // gap of 3 and a stretch of 0.2 the distance varies between 2.4 and 3.6 px.
        const double gap = seg * (1 + stretch * std::sin(phase - 0.5 * i));
        const double d = Call4(self, other, fn_point_direction, ax, ay, Num(b, var_x), Num(b, var_y));
        ax += Ldx(self, other, gap, d);
        ay += Ldy(self, other, gap, d);
        vnl::SetOn(b, var_x, ax);
        vnl::SetOn(b, var_y, ay);
    }
    return result;
}

// ---- Body and drawing ---------------------------------------------------

// worm_body_at(worm, pos): the point pos body points from the head, and the
// heading of its segment towards the tail.
VNL_SCRIPT(worm_body_at) {
    VNL_LINE(40);
    const vnl::Local b = vnl::GetOn(VNL_ARG(0), var_body);
    const double pos = vnl::Real(VNL_ARG(1));
    const int32_t last = Length(b) - 1;
    const double fi = std::floor(pos);
    // The index stops one short of the last point so that a segment follows it; a position that is
    // no number counts as 0. With 11 points, position 10 gives i = 9 and f = 1, which is exactly
    // the tail. Positions outside the body end up on its nearer end.
    const int32_t i = int32_t(std::clamp(std::isnan(fi) ? 0.0 : fi, 0.0, double(std::max(0, last - 1))));
    const double f = std::clamp(pos - i, 0.0, 1.0);
    const vnl::Local p0 = vnl::Item(b, i), p1 = vnl::Item(b, std::min(i + 1, last));
    const double x0 = Num(p0, var_x), y0 = Num(p0, var_y), x1 = Num(p1, var_x), y1 = Num(p1, var_y);
    vnl::Local s = NewStruct(self, other);
    vnl::RootScope keep(s);
    vnl::SetOn(s, var_x, x0 + (x1 - x0) * f);
    vnl::SetOn(s, var_y, y0 + (y1 - y0) * f);
    vnl::SetOn(s, var_dir, Call4(self, other, fn_point_direction, x0, y0, x1, y1));
    VNL_RETURN(s);
}

// worms_draw(view_x, view_y, view_w, view_h): the trails, then the worms as
// chains of squares, tapered at the ends, with the saddle near the head.
VNL_SCRIPT(worms_draw) {
    VNL_LINE(50);
    const double vx = vnl::Real(VNL_ARG(0)), vy = vnl::Real(VNL_ARG(1));
    const double vw = vnl::Real(VNL_ARG(2)), vh = vnl::Real(VNL_ARG(3));
    // Builds a colour from three settings, cutting fractions off each channel before it is passed
    // on.
    const auto rgb = [&](const char* r, const char* g, const char* b) {
        return vnl::Real(VNL_CALL(make_colour_rgb, std::trunc(Vis(self, other, r)), std::trunc(Vis(self, other, g)),
                                  std::trunc(Vis(self, other, b))));
    };
    const auto merge = [&](double a, double b, double t) { return vnl::Real(VNL_CALL(merge_color, a, b, t)); };
    const double col = rgb("worm_colour_r", "worm_colour_g", "worm_colour_b");
    const double saddle = merge(col, 8812740, 0.55);
    constexpr double kPale = 0xE2F3EE;
    const double th = Vis(self, other, "worm_thickness_px");
    const double sf = std::max(1.0, Vis(self, other, "worm_struggle_frames"));
    // Side of a trail square and its half. worm_move's water test uses the same sizes, so a change
    // here has to be made there as well.
    const double tt = std::max(1.0, th - 1), ht = std::trunc(tt / 2);
    const double tf = std::max(1.0, Vis(self, other, "worm_trail_frames")), ta = Vis(self, other, "worm_trail_alpha");
    VNL_LINE(51);
    VNL_CALL(draw_set_colour, rgb("worm_trail_colour_r", "worm_trail_colour_g", "worm_trail_colour_b"));
    const vnl::Local trail = vnl::GetGlobal(var_worm_trail);
    const int32_t nt = Length(trail);
    double shown = std::nan("");  // the alpha last set (set again only when it changes)
    for (int32_t i = 0; i < nt; ++i) {
        const vnl::Local p = vnl::Item(trail, i);
        const double px = Num(p, var_x), py = Num(p, var_y);
        // Points more than 8 px outside the view are skipped, a margin for squares that overlap
        // the edge.
        if (Lt(px, vx - 8) || Gt(px, vx + vw + 8) || Lt(py, vy - 8) || Gt(py, vy + vh + 8)) continue;
        // Trails fade in proportion to the life they have left: 150 of 300 frames at a trail alpha
        // of 0.4 gives 0.2.
        const double alpha = ta * Num(p, var_life) / tf;
        // shown starts as NaN, which differs from every number, so the first visible point sets
        // its alpha in any case.
        if (alpha != shown) {
            VNL_CALL(draw_set_alpha, alpha);
            shown = alpha;
        }
        // Both corners belong to the rectangle, hence the - 1: with tt = 5 and ht = 2 it covers px
        // - 2 to px + 2.
        VNL_CALL(draw_rectangle, px - ht, py - ht, px - ht + tt - 1, py - ht + tt - 1, vnl::Bool(false));
    }
    VNL_CALL(draw_set_alpha, 1);
    VNL_LINE(52);
    const double now = vnl::Real(vnl::GetBuiltin(self, var_current_time));
    const vnl::Local list = vnl::GetGlobal(var_worms);
    for (int32_t i = 0; i < Length(list); ++i) {
        const vnl::Local w = vnl::Item(list, i);
        const vnl::Local b = vnl::GetOn(w, var_body);
        const int32_t last = Length(b) - 1;
        if (last < 0) continue;
        const vnl::Local head = vnl::Item(b, 0);
        const double hx = Num(head, var_x), hy = Num(head, var_y);
        // Only the head is tested, so the margin is a wide 64 px to leave room for the body behind
        // it.
        if (!(Le(vx - 64, hx) && Le(hx, vx + vw + 64) && Le(vy - 64, hy) && Le(hy, vy + vh + 64))) continue;
        double a = 1, s = 0, wob = 0;
        if (Flag(w, var_caught)) {
            const double timer = Num(w, var_timer), total = Num(w, var_total);
            // r falls from 1 to 0 during digestion. The worm pales steadily, up to 60% towards
            // kPale, and becomes transparent only in the last 30% of the time. At r = 0.15 the
            // blend is 0.51 and the alpha 0.5.
            const double r = timer / std::max(1.0, total);
            s = (1 - r) * 0.6;
            a = std::clamp(r / 0.3, 0.0, 1.0);
            // The wriggle starts once the tendril has reached the body. It begins at 1.5 px and
            // dies away as worms_step counts struggle down.
            if (Ge(total - timer, Num(w, var_touch_frames))) wob = 1.5 * Num(w, var_struggle) / sf;
        }
        const double bc = merge(col, kPale, s), sc = merge(saddle, kPale, s);
        VNL_LINE(53);
        std::vector<std::pair<double, double>> pts(size_t(last) + 1);
        for (int32_t j = 0; j <= last; ++j) {
            const vnl::Local p = vnl::Item(b, j);
            pts[size_t(j)] = {Num(p, var_x), Num(p, var_y)};
        }
        double len = 0;
        for (int32_t j = 0; j < last; ++j) {
            len += Call4(self, other, fn_point_distance, pts[j].first, pts[j].second, pts[j + 1].first, pts[j + 1].second);
        }
        // Keeps the division for f valid when all the body points coincide.
        len = std::max(1.0, len);
        VNL_CALL(draw_set_alpha, a);
        double d = 0, current = -1;
        for (int32_t j = 0; j < last; ++j) {
            const auto [x0, y0] = pts[size_t(j)];
            const auto [x1, y1] = pts[size_t(j) + 1];
            const double seg = Call4(self, other, fn_point_distance, x0, y0, x1, y1);
            const double dir = Call4(self, other, fn_point_direction, x0, y0, x1, y1);
            // One square per pixel of the segment. A segment without length never enters the loop,
            // so k / seg does not divide by zero.
            for (double k = 0; Lt(k, seg); ++k) {
                const double f = (d + k) / len;
                // f is the share of the way from head to tail. The cube keeps most of the body at
                // full width and narrows it near the ends: for a thickness of 6 it is 6 in the
                // middle, at f = 0.1 it is 6 - 1.5 * 0.512 = 5.23, drawn as 5, and it does not go
                // below 2.
                const double taper = std::pow(std::fabs(f * 2 - 1), 3);
                const double wd = std::max(2.0, std::nearbyint(th + (th - 1.5 - th) * taper));
                // A wave along the body that moves with the clock. current_time is in
                // milliseconds, so one swing takes about 251 ms whatever the frame rate.
                const double off = wob * std::sin(now * 0.025 + f * 9);
                double ox = 0, oy = 0;
                if (off != 0) {
                    ox = Ldx(self, other, off, dir + 90);
                    oy = Ldy(self, other, off, dir + 90);
                }
                const double px = std::floor(x0 + (x1 - x0) * (k / seg) + ox);
                const double py = std::floor(y0 + (y1 - y0) * (k / seg) + oy);
                const double hw = std::trunc(wd / 2);
                // The saddle covers the part between 22% and 34% of the length, counted from the
                // head.
                const double c = (Gt(f, 0.22) && Lt(f, 0.34)) ? sc : bc;
                if (c != current) {
                    VNL_CALL(draw_set_colour, c);
                    current = c;
                }
                VNL_CALL(draw_rectangle, px - hw, py - hw, px - hw + wd - 1, py - hw + wd - 1, vnl::Bool(false));
            }
            d += seg;
        }
    }
    // Alpha and colour are shared drawing state, so they are put back to opaque white for whatever
    // is drawn next.
    VNL_CALL(draw_set_alpha, 1);
    VNL_CALL(draw_set_colour, 0xFFFFFF);
    return result;
}

// ---- Worm tendrils ------------------------------------------------------

// worm_tendril_make(worm, x, y, myc): the wavy approach to the nearest body
// point, then a weave along the body to its nearer end and back to the far
// one; sets the worm's touch_frames and answers the rasterised cells.
VNL_SCRIPT(worm_tendril_make) {
    VNL_LINE(60);
    const vnl::Local worm(VNL_ARG(0));
    const double sx = vnl::Real(VNL_ARG(1)), sy = vnl::Real(VNL_ARG(2));
    const vnl::Local myc(VNL_ARG(3));
    const vnl::Local body = vnl::GetOn(worm, var_body);
    const int32_t last = Length(body) - 1;
    int32_t best = 0;
    double bestD = INFINITY;
    for (int32_t i = 0; i <= last; ++i) {
        const vnl::Local p = vnl::Item(body, i);
        const double d = Call4(self, other, fn_point_distance, sx, sy, Num(p, var_x), Num(p, var_y));
        // A later point has to be closer by more than kEps, so among equal distances the one
        // nearest the head is taken.
        if (Lt(d, bestD)) {
            bestD = d;
            best = i;
        }
    }
    VNL_LINE(61);
    std::vector<std::pair<double, double>> path{{sx, sy}};
    const vnl::Local target = vnl::Item(body, best);
    const double bx = Num(target, var_x), by = Num(target, var_y);
    const double dir = Call4(self, other, fn_point_direction, sx, sy, bx, by);
    // About one step per 10 px, but at least 3: a distance of 84 gives 8 steps.
    const double n = std::max(3.0, vnl::Real(VNL_CALL(round, bestD / 10)));
    double bend = 0;
    for (double i = 1; i <= n; ++i) {
        const double t = i / n;
        // Each step keeps 55% of the last bend and adds up to 6% of the distance, which makes a
        // smooth curve in place of a jagged line. The factor in off is 1 halfway and 0 at t = 1,
        // so the approach ends exactly on the chosen body point.
        bend = bend * 0.55 + Call(self, other, fn_random_range, -1, 1) * bestD * 0.06;
        const double off = bend * (1 - std::fabs(t - 0.5) * 2);
        path.push_back({sx + (bx - sx) * t + Ldx(self, other, off, dir + 90), sy + (by - sy) * t + Ldy(self, other, off, dir + 90)});
    }
    // Index of the first weave point; the length count below uses it to tell approach from weave.
    const size_t start = path.size();
    VNL_LINE(62);
    // The weave goes to the nearer end first and then over the whole body. With last = 10 and best
    // = 3, span is 3 and run 13: k goes from 3 down to 0 and back up to 10. With best = 8, span is
    // 2 and run 12: k goes from 8 to 10 and then down to 0.
    const bool fwd = Le(best, last * 0.5);
    const double span = fwd ? best : last - best;
    const double run = span + last;
    const double wn = std::max(16.0, vnl::Real(VNL_CALL(round, run * SegmentPx(self, other))));
    // Half the thickness plus 1 px, so the widest swings of the weave come out just beyond the
    // body's edge.
    const double th = Vis(self, other, "worm_thickness_px") * 0.5 + 1;
    const double wraps = Vis(self, other, "worm_tendril_wraps");
    for (double j = 1; j <= wn; ++j) {
        const double u = j / wn * run;
        double k;
        if (fwd) {
            k = Gt(u, span) ? u - span : best - u;
        } else {
            k = Gt(u, span) ? last - (u - span) : best + u;
        }
        const vnl::Local sample = VNL_CALL_SCRIPT(worm_body_at, worm, k);
        // The sine makes wraps full swings over the run. The tiny lower bound avoids dividing by
        // zero for a body of a single point.
        const double off = std::sin(u / std::max(run, 1e-300) * M_PI * 2 * wraps) * th;
        const double sd = Num(sample, var_dir) + 90;
        path.push_back({Num(sample, var_x) + Ldx(self, other, off, sd), Num(sample, var_y) + Ldy(self, other, off, sd)});
    }
    VNL_LINE(63);
    double approach = 0, total = 0;
    for (size_t i = 1; i < path.size(); ++i) {
        const double seg = Call4(self, other, fn_point_distance, path[i - 1].first, path[i - 1].second, path[i].first,
                                 path[i].second);
        total += seg;
        if (i < start) approach += seg;
    }
    const double g = std::max(1.0, Vis(self, other, "leaf_tendril_grow_frames"));
    // leaf_tendrils_draw reveals the cells evenly over the grow time, so the approach's share of
    // the length tells when the tip arrives. With 60 grow frames and an approach of 40 out of 160
    // px that is frame 15. The struggle and the wriggle wait for it.
    vnl::SetOn(worm, var_touch_frames, VNL_CALL(round, g * approach / std::max(1.0, total)));
    VNL_LINE(64);
    vnl::Local line = vnl::Array(self);
    for (const auto& [px, py] : path) VNL_CALL(array_push, line, Point(self, other, px, py));
    vnl::Local cells = vnl::Array(self);
    // The method belongs to the controller, so it is fetched and called with the controller as
    // self. If the block does not run, the empty array made above is the answer.
    VNL_WITH(myc) {
        cells = vnl::CallMethod(self, other, vnl::Get(self, var_myc_rasterize_branch), line,
                                Vis(self, other, "strand_thickness"));
    }
    VNL_RETURN(cells);
}

// ---- Catching and the worm step -----------------------------------------

VNL_SCRIPT(worm_absorb_frames) {
    VNL_LINE(70);
    // Digestion lasts at least 60 frames beyond the tendril's growth, however large the bonus.
    // With 45 grow frames and a time of 600, a bonus of 0.5 gives 400 frames; a bonus of 9 would
    // give 60 and is raised to 105.
    const double g = std::max(1.0, Vis(self, other, "leaf_tendril_grow_frames"));
    const double bonus =
        vnl::Real(vnl::CallScript(self, other, scr_upgrades::vnl_Script_upg_bonus, Key("absorption_speed")));
    VNL_RETURN(std::max(g + 60, Bal(self, other, "worm_absorb_time") / (1 + bonus)));
}

// worm_catch(worm, hit, controller): the worm is held, its digestion timed
// and a tendril laid out from the strand point.
VNL_SCRIPT(worm_catch) {
    VNL_LINE(71);
    const vnl::Local worm(VNL_ARG(0)), hit(VNL_ARG(1)), controller(VNL_ARG(2));
    const double g = std::max(1.0, Vis(self, other, "leaf_tendril_grow_frames"));
    const vnl::Local body = vnl::GetOn(worm, var_body);
    // The middle body point, the same one worms_step centres its search on; here it gives the
    // sound its distance and place.
    const vnl::Local mid = vnl::Item(body, Length(body) / 2);
    const double mx = Num(mid, var_x), my = Num(mid, var_y);
    vnl::SetOn(worm, var_caught, vnl::Bool(true));
    const vnl::Local t = VNL_CALL_SCRIPT(worm_absorb_frames);
    // timer counts down while total stays, and total - timer is the elapsed time that the drawing,
    // the struggle and the sound work from. The two therefore have to start out equal.
    vnl::SetOn(worm, var_timer, t);
    vnl::SetOn(worm, var_total, t);
    // Kept on the worm, so a later change of the setting does not make a growing tendril jump.
    vnl::SetOn(worm, var_grow_frames, g);
    vnl::SetOn(worm, var_struggle, Vis(self, other, "worm_struggle_frames"));
    const double hx = Num(hit, var_x), hy = Num(hit, var_y);
    VNL_LINE(72);
    // The cells are laid for the pose the body has now. They keep fitting because worms_step no
    // longer moves a worm once it is caught.
    vnl::SetOn(worm, var_tendril, VNL_CALL_SCRIPT(worm_tendril_make, worm, hx, hy, controller));
    const double len = Call4(self, other, fn_point_distance, hx, hy, mx, my);
    vnl::SetOn(worm, var_sound, vnl::CallScript(self, other, scr_audio::vnl_Script_hyphae_sound_begin, len, g, mx, my));
    return result;
}

VNL_SCRIPT(worms_step) {
    VNL_LINE(80);
    const double timer = vnl::Real(vnl::GetGlobal(var_worm_timer)) - 1;
    vnl::SetGlobal(var_worm_timer, timer);
    if (Le(timer, 0)) {
        // The timer is restarted whether or not a worm results, so a full list or a failed spawn
        // costs one whole interval.
        vnl::SetGlobal(var_worm_timer, Bal(self, other, "worm_spawn_interval"));
        if (Lt(Length(vnl::GetGlobal(var_worms)), Bal(self, other, "worm_max_count"))) VNL_CALL_SCRIPT(worm_spawn);
    }
    VNL_LINE(81);
    const View v = CameraView(self, other);
    // Half a view lower than the limit worm_spawn uses. The gap keeps a new worm from being
    // dropped as too deep right after it appears.
    const double keep = vnl::Real(VNL_CALL_SCRIPT(worm_keep_bottom, v.y, v.h)) + v.h * 0.5;
    const vnl::Local zone = vnl::CallScript(self, other, leaves::vnl_Script_life_near_zone);
    const double zx1 = Num(zone, var_x1), zx2 = Num(zone, var_x2);
    const vnl::Local controller = Controller(self, other);
    // Without the upgrade or a controller the worms still crawl, but their catch countdown stands
    // still.
    const bool catching =
        vnl::Truth(vnl::CallScript(self, other, scr_upgrades::vnl_Script_upg_is_owned, Key("unlock_protein"))) &&
        !vnl::Equal(controller, -4);
    // A worm stays alive by being pushed here and is removed by being left out. The global list is
    // not changed during the loop and is replaced in one go after it.
    vnl::Local kept = vnl::Array(self);
    for (int32_t i = 0; i < Length(vnl::GetGlobal(var_worms)); ++i) {
        VNL_LINE(82);
        const vnl::Local worm = vnl::Item(vnl::GetGlobal(var_worms), i);
        if (!Flag(worm, var_caught)) {
            const vnl::Local head = vnl::Item(vnl::GetOn(worm, var_body), 0);
            const double hx = Num(head, var_x), hy = Num(head, var_y);
            // A crawling worm that leaves the zone sideways or goes too deep is dropped without a
            // reward. Caught worms skip this test, so a digestion that has begun runs to its end.
            if (Lt(hx, zx1) || Gt(hx, zx2) || Gt(hy, keep)) continue;
            VNL_CALL_SCRIPT(worm_move, worm);
            if (catching) {
                VNL_LINE(83);
                const double check = Num(worm, var_check) - 1;
                vnl::SetOn(worm, var_check, check);
                if (Le(check, 0)) {
                    vnl::SetOn(worm, var_check, Bal(self, other, "worm_catch_check_frames"));
                    const vnl::Local body = vnl::GetOn(worm, var_body);
                    const vnl::Local mid = vnl::Item(body, Length(body) / 2);
                    // The search starts at the middle of the body, so half a worm length is added
                    // to let a strand near either end count too.
                    const double reach = Bal(self, other, "worm_catch_radius") + Vis(self, other, "worm_length_px") * 0.5;
                    vnl::Local hit;
                    VNL_WITH(controller) {
                        hit = vnl::CallMethod(self, other, vnl::Get(self, var_myc_get_mycelium_hit), Num(mid, var_x),
                                              Num(mid, var_y), reach);
                    }
                    if (Flag(hit, var_hit)) VNL_CALL_SCRIPT(worm_catch, worm, hit, controller);
                }
            }
            // A worm caught in this very frame is kept as well; its digestion countdown starts
            // with the next frame.
            VNL_CALL(array_push, kept, worm);
            continue;
        }
        VNL_LINE(84);
        const double t = Num(worm, var_timer) - 1, total = Num(worm, var_total);
        vnl::SetOn(worm, var_timer, t);
        // The same condition as in worms_draw: the struggle is used up only after the tendril has
        // touched the worm.
        if (Ge(total - t, Num(worm, var_touch_frames))) {
            vnl::SetOn(worm, var_struggle, std::max(0.0, Num(worm, var_struggle) - 1));
        }
        vnl::CallScript(self, other, scr_audio::vnl_Script_hyphae_sound_step, vnl::GetOn(worm, var_sound), total - t);
        if (Gt(t, 0)) {
            VNL_CALL(array_push, kept, worm);
            continue;
        }
        // The end of a digestion: the sound is stopped, the food paid once, and the worm left out
        // of kept. Its tendril outlives it as a record in leaf_tendrils_out, whose timer starts
        // equal to its total so that it is first drawn at full length.
        VNL_LINE(85);
        vnl::CallScript(self, other, scr_audio::vnl_Script_hyphae_sound_stop, vnl::GetOn(worm, var_sound));
        vnl::CallScript(self, other, scr_game::vnl_Script_food_add, Bal(self, other, "worm_food_reward"));
        const double r = std::max(1.0, Vis(self, other, "leaf_tendril_retract_frames"));
        vnl::Local rec = NewStruct(self, other);
        vnl::RootScope keepRec(rec);
        vnl::SetOn(rec, var_cells, vnl::GetOn(worm, var_tendril));
        vnl::SetOn(rec, var_timer, r);
        vnl::SetOn(rec, var_total, r);
        VNL_CALL(array_push, vnl::GetGlobal(var_leaf_tendrils_out), rec);
    }
    vnl::SetGlobal(var_worms, kept);
    VNL_LINE(86);
    // Ageing comes after the movement, so a point laid in this frame loses its first frame of life
    // at once.
    const vnl::Local old = vnl::GetGlobal(var_worm_trail);
    const int32_t n = Length(old);
    // Made at full length and cut to the points kept.
    vnl::Local trail = VNL_CALL(array_create, n, 0);
    int32_t kept_points = 0;
    for (int32_t i = 0; i < n; ++i) {
        const vnl::Local p = vnl::Item(old, i);
        const double life = Num(p, var_life) - 1;
        vnl::SetOn(p, var_life, life);
        // The survivors are packed to the front in their old order. kept_points cannot run ahead
        // of i, so the write stays within the n slots.
        if (Gt(life, 0)) vnl::SetItem(trail, kept_points++, p);
    }
    VNL_CALL(array_resize, trail, kept_points);
    vnl::SetGlobal(var_worm_trail, trail);
    return result;
}

// ---- Tendril drawing ----------------------------------------------------

namespace {
// The cells shown for a share p of a list of n: ceil(p × n), at most n
// (none for a share that is no number).
int32_t Shown(double p, int32_t n) {
    // Rounding up shows the first cell as soon as any share is reached: 0.01 of 30 cells gives 1,
    // while a share of 0 gives none.
    const double c = std::ceil(p * n);
    if (std::isnan(c) || c <= 0) return 0;
    return c >= n ? n : int32_t(c);
}
}  // namespace

// leaf_tendrils_draw(colour): the leaves' tendrils, the caught worms', then
// the retracting ones, each showing as much as its timers say.
VNL_SCRIPT(leaf_tendrils_draw) {
    VNL_LINE(90);
    const vnl::Local colour(VNL_ARG(0));
    const vnl::Local leafList = vnl::GetGlobal(var_leaves);
    for (int32_t i = 0; i < Length(leafList); ++i) {
        const vnl::Local l = vnl::Item(leafList, i);
        if (!Flag(l, var_absorbing) || !Has(self, other, l, str_tendril_name)) continue;
        const vnl::Local cells = vnl::GetOn(l, var_tendril);
        if (!vnl::Truth(VNL_CALL(is_array, cells))) continue;
        const int32_t n = Length(cells);
        // A leaf that has its own grow_frames uses it; one without it falls back to the current
        // setting.
        const double g = Has(self, other, l, str_grow_frames_name) ? Num(l, var_grow_frames)
                                                                   : std::max(1.0, Vis(self, other, "leaf_tendril_grow_frames"));
        const double p = (Num(l, var_total) - Num(l, var_timer)) / g;
        VNL_CALL_SCRIPT(leaf_tendril_cells_draw, cells, Shown(std::clamp(p, 0.0, 1.0), n), colour);
    }
    VNL_LINE(91);
    const vnl::Local wormList = vnl::GetGlobal(var_worms);
    for (int32_t i = 0; i < Length(wormList); ++i) {
        const vnl::Local w = vnl::Item(wormList, i);
        if (!Flag(w, var_caught)) continue;
        const vnl::Local cells = Opt(self, other, w, var_tendril);
        const int32_t n = Length(cells);
        // Elapsed time over grow time. With a total of 400, a timer at 380 and 40 grow frames the
        // share is 0.5, so 12 of 24 cells are drawn; from frame 40 on all of them are.
        const double p = (Num(w, var_total) - Num(w, var_timer)) / std::max(1.0, Num(w, var_grow_frames));
        VNL_CALL_SCRIPT(leaf_tendril_cells_draw, cells, Shown(std::clamp(p, 0.0, 1.0), n), colour);
    }
    VNL_LINE(92);
    const vnl::Local out = vnl::GetGlobal(var_leaf_tendrils_out);
    for (int32_t i = 0; i < Length(out); ++i) {
        const vnl::Local t = vnl::Item(out, i);
        const vnl::Local cells = vnl::GetOn(t, var_cells);
        const int32_t n = Length(cells);
        // Here the share is the time left, not the time elapsed, so the count shrinks and the
        // tendril is taken back from its far end towards the strand.
        VNL_CALL_SCRIPT(leaf_tendril_cells_draw, cells, Shown(Num(t, var_timer) / std::max(1.0, Num(t, var_total)), n),
                        colour);
    }
    return result;
}

// leaf_tendril_cells_draw(cells, count, colour): the first count cells as
// squares of two triangles, 100 cells to a primitive.
VNL_SCRIPT(leaf_tendril_cells_draw) {
    VNL_LINE(95);
    const vnl::Local cells(VNL_ARG(0));
    const double colour = vnl::Real(VNL_ARG(2));
    const double want = vnl::Real(VNL_ARG(1));
    // The count is limited again to the length of the list, and one that is no number becomes 0,
    // so no caller can make the loop read past the end.
    const int32_t count = std::isnan(want) ? 0 : int32_t(std::clamp(std::ceil(want), 0.0, double(Length(cells))));
    VNL_CALL(draw_primitive_begin, 4);
    int v = 0;
    for (int32_t i = 0; i < count; ++i) {
        const vnl::Local c = vnl::Item(cells, i);
        const double cw = Num(c, var_w);
        // Centres the square on the cell: a width of 5 has h = 2 and spans x - 2 to x + 3.
        const double h = std::trunc(cw / 2);
        const double x1 = Num(c, var_x) - h, y1 = Num(c, var_y) - h, x2 = x1 + cw, y2 = y1 + cw;
        // Every three vertices form a triangle of their own, so the two corners on the shared
        // diagonal are sent twice, which makes six vertices per cell.
        for (const auto& [px, py] : {std::pair{x1, y1}, {x2, y1}, {x1, y2}, {x2, y1}, {x2, y2}, {x1, y2}}) {
            VNL_CALL(draw_vertex_color, px, py, colour, 1);
        }
        v += 6;
        if (v >= 600) {
            VNL_CALL(draw_primitive_end);
            VNL_CALL(draw_primitive_begin, 4);
            v = 0;
        }
    }
    VNL_CALL(draw_primitive_end);
    return result;
}

// ---- Off-screen yield ---------------------------------------------------

VNL_SCRIPT(life_far_init) {
    VNL_LINE(100);
    // Both structs serve as maps with number strings as keys: the first is a set of 16 px cells
    // along the surface, the second holds the strand length for each 1024 px column. They have to
    // exist before life_far_measure runs, since it writes into them.
    vnl::SetGlobal(var_far_leaf_cells, NewStruct(self, other));
    vnl::SetGlobal(var_far_worm_columns, NewStruct(self, other));
    vnl::SetGlobal(var_far_scan_from, 0);
    vnl::SetGlobal(var_far_timer, 0);
    vnl::SetGlobal(var_far_food_due, 0);
    // Made once; life_far_step later overwrites the three rates in this same record.
    vnl::Local rate = NewStruct(self, other);
    vnl::RootScope keep(rate);
    vnl::SetOn(rate, var_leaves, 0);
    vnl::SetOn(rate, var_worms, 0);
    vnl::SetOn(rate, var_food, 0);
    vnl::SetGlobal(var_far_rate, rate);
    return result;
}

// life_far_measure(growth): the leaf cells its strand points reach and the
// strand length per worm column of the band.
VNL_SCRIPT(life_far_measure) {
    VNL_LINE(101);
    const double leafY = Wld(self, other, "surface_height_px") + Wld(self, other, "reference_tile_size");
    const double r = Bal(self, other, "leaf_absorb_radius");
    const double top = ZoneTop(self, other), bottom = ZoneBottom(self, other);
    const vnl::Local cellSet = vnl::GetGlobal(var_far_leaf_cells);
    const vnl::Local columns = vnl::GetGlobal(var_far_worm_columns);
    const vnl::Local branches = vnl::GetOn(VNL_ARG(0), var_branches);
    // The cells this call has already put in the set (neighbouring points
    // reach mostly the same cells): no second lookup for them.
    std::unordered_set<double> reached;
    for (int32_t b = 0; b < Length(branches); ++b) {
        const vnl::Local pts = vnl::GetOn(vnl::Item(branches, b), var_points);
        const int32_t n = Length(pts);
        double qx = 0, qy = 0;
        for (int32_t i = 0; i < n; ++i) {
            VNL_LINE(102);
            const vnl::Local p = vnl::Item(pts, i);
            const double px = Num(p, var_x), py = Num(p, var_y);
            const double dy = py - leafY;
            if (Le(std::fabs(dy), r)) {
                // Half the width of the absorb circle at the leaf line. With r = 40 and dy = 24 it
                // is 32, so a point at x 100 reaches from 68 to 132, which is cells 4 to 8. The
                // floor of 0 is needed because Le lets dy exceed r by a hair.
                const double half = std::sqrt(std::max(0.0, r * r - dy * dy));
                const double lo = std::floor((px - half) / 16), hi = std::floor((px + half) / 16);
                for (double c = lo; c <= hi; ++c) {
                    if (!reached.insert(c).second) continue;
                    const vnl::Local key = VNL_CALL(string, c);
                    // An earlier growth may have put the cell in already. As a set, it counts
                    // ground reached by several growths once.
                    if (!vnl::Truth(VNL_CALL(variable_struct_exists, cellSet, key))) {
                        VNL_CALL(variable_struct_set, cellSet, key, vnl::Bool(true));
                    }
                }
            }
            // The first point has no predecessor, and qx and qy hold nothing useful until the end
            // of its pass.
            if (i > 0) {
                // The midpoint decides for the whole segment, both for the band and for the
                // column. A segment from x 1000 to 1100 has its middle at 1050 and goes entirely
                // to column 1.
                const double midY = (py + qy) * 0.5;
                if (Le(top, midY) && Le(midY, bottom)) {
                    const vnl::Local key = VNL_CALL(string, std::floor(((px + qx) * 0.5) / 1024));
                    const vnl::Local old = VNL_CALL(variable_struct_get, columns, key);
                    const double had = RValue_Kind(&old) == VALUE_UNDEFINED ? 0 : vnl::Real(old);
                    // Lengths add up over calls, so measuring a growth twice would count its
                    // strands twice. life_far_step prevents that with far_measured.
                    VNL_CALL(variable_struct_set, columns, key, had + Call4(self, other, fn_point_distance, px, py, qx, qy));
                }
            }
            qx = px;
            qy = py;
        }
    }
    return result;
}

// Answers the share of the stretch from a to b that lies outside the zone: 1 with no overlap, 0
// when it is fully covered. For 0 to 1024 and a zone from 512 to 2000 the overlap is 512 and the
// answer 0.5.
VNL_SCRIPT(life_far_outside) {
    VNL_LINE(105);
    const double a = vnl::Real(VNL_ARG(0)), b = vnl::Real(VNL_ARG(1));
    const vnl::Local zone(VNL_ARG(2));
    VNL_RETURN(1 - std::max(0.0, std::min(b, Num(zone, var_x2)) - std::max(a, Num(zone, var_x1))) / std::max(1.0, b - a));
}

// life_far_step(): every "life_far_interval_frames" the newly finished
// growths are measured and the rates outside the near zone worked out; every
// frame a frame's share of the food rate is owed and whole units paid.
VNL_SCRIPT(life_far_step) {
    VNL_LINE(110);
    const vnl::Local myc = Controller(self, other);
    // The timer also runs down while there is no controller, so the first measuring happens as
    // soon as one exists.
    const double timer = vnl::Real(vnl::GetGlobal(var_far_timer)) - 1;
    vnl::SetGlobal(var_far_timer, timer);
    // The runner's measured frame rate (0 until a whole second has run), not
    // the life state's game speed.
    const double measured = vnl::Real(vnl::GetBuiltin(self, var_fps));
    const bool rated = measured > 0 && std::isfinite(measured);
    if (!vnl::Equal(myc, -4) && Le(timer, 0)) {
        VNL_LINE(111);
        vnl::SetGlobal(var_far_timer, Bal(self, other, "life_far_interval_frames"));
        vnl::Local growths;
        VNL_WITH(myc) { growths = vnl::Get(self, var_myc_growths); }
        const int32_t ng = Length(growths);
        const double from = vnl::Real(vnl::GetGlobal(var_far_scan_from));
        // The saved start is limited to the list's present length, so a list shorter than before
        // is not read past its end.
        for (int32_t i = std::max(0, int32_t(std::min(from, double(ng)))); i < ng; ++i) {
            const vnl::Local g = vnl::Item(growths, i);
            // Unfinished growths are passed over and looked at again next time; the mark keeps
            // those already counted from being added twice.
            if (!Flag(g, var_finished) || vnl::Truth(Opt(self, other, g, var_far_measured))) continue;
            VNL_CALL_SCRIPT(life_far_measure, g);
            vnl::SetOn(g, var_far_measured, vnl::Bool(true));
        }
        // The start moves only over the unbroken run of measured growths at the front. With
        // measured, measured, unfinished, measured it stops at 2, and the last one is skipped by
        // its mark. This holds as long as the entries before the start keep their places.
        double scan = from;
        while (scan < ng && vnl::Truth(Opt(self, other, vnl::Item(growths, int32_t(scan)), var_far_measured))) ++scan;
        vnl::SetGlobal(var_far_scan_from, scan);
        VNL_LINE(112);
        const vnl::Local zone = vnl::CallScript(self, other, leaves::vnl_Script_life_near_zone);
        const double zx1 = Num(zone, var_x1), zx2 = Num(zone, var_x2), zw = std::max(1.0, Num(zone, var_w));
        // With no measured frame rate yet the rates count as 0.
        const double perMinute = rated ? 60 * measured : 0;
        double leafRate = 0, wormRate = 0;
        if (vnl::Truth(vnl::CallScript(self, other, scr_upgrades::vnl_Script_upg_is_owned, Key("unlock_absorption")))) {
            const vnl::Local names = VNL_CALL(variable_struct_get_names, vnl::GetGlobal(var_far_leaf_cells));
            double outside = 0;
            for (int32_t i = 0; i < Length(names); ++i) {
                // Keys are cell numbers, so this turns them back into the middle of the cell: cell
                // 4 gives 72. A cell is either in or out by its middle, with no partial shares.
                const double centre = 16 * vnl::Real(VNL_CALL(real, vnl::Item(names, i))) + 8;
                if (Lt(centre, zx1) || Gt(centre, zx2)) ++outside;
            }
            // Spawns per minute scaled by the outside ground relative to the zone's width. 50
            // cells are 800 px, half of a 1600 px zone; at 60 fps and an interval of 120 frames 30
            // leaves spawn per minute, which gives 15.
            leafRate = (outside * 16 / zw) * perMinute / std::max(1.0, Bal(self, other, "leaf_spawn_interval"));
        }
        VNL_LINE(113);
        if (vnl::Truth(vnl::CallScript(self, other, scr_upgrades::vnl_Script_upg_is_owned, Key("unlock_protein")))) {
            // The cap is set per zone width and scaled to one 1024 px column: 2 per minute in a
            // zone of 2048 px is 1 per column.
            const double cap = Bal(self, other, "worm_far_cap_per_screen_min") * 1024 / zw;
            const double per = Bal(self, other, "worm_far_catch_per_1000px_min");
            const vnl::Local columns = vnl::GetGlobal(var_far_worm_columns);
            const vnl::Local names = VNL_CALL(variable_struct_get_names, columns);
            for (int32_t i = 0; i < Length(names); ++i) {
                const vnl::Local key = vnl::Item(names, i);
                const double x0 = 1024 * vnl::Real(VNL_CALL(real, key));
                const double share = vnl::Real(VNL_CALL_SCRIPT(life_far_outside, x0, x0 + 1024, zone));
                if (Le(share, 0)) continue;
                const double length = vnl::Real(VNL_CALL(variable_struct_get, columns, key));
                // The cap is applied before the share. At 3 per 1000 px a length of 500 gives 1.5;
                // a cap of 1 cuts it to 1, and a column half outside adds 0.5.
                wormRate += std::min(cap, per * length / 1000) * share;
            }
        }
        VNL_LINE(114);
        // The worm rate does not depend on perMinute, so it has to be cleared here as well when no
        // frame rate is known.
        if (!rated) leafRate = wormRate = 0;
        const vnl::Local rate = vnl::GetGlobal(var_far_rate);
        vnl::SetOn(rate, var_leaves, leafRate);
        vnl::SetOn(rate, var_worms, wormRate);
        vnl::SetOn(rate, var_food,
                   wormRate * Bal(self, other, "worm_food_reward") +
                       leafRate * vnl::Real(vnl::CallScript(self, other, leaves::vnl_Script_leaf_food_value)));
    }
    VNL_LINE(115);
    // Nothing accrues while the runner has measured no frame rate: the debt
    // stays finite.
    if (rated) {
        // The food rate is per minute and is divided by the frames in a minute: 30 per minute at
        // 60 fps is 1/120 per frame, or one unit every two seconds. The rate from the last
        // measuring stays in use until the next one.
        double due = vnl::Real(vnl::GetGlobal(var_far_food_due)) +
                     Num(vnl::GetGlobal(var_far_rate), var_food) / (60 * measured);
        if (std::isfinite(due) && Ge(due, 1)) {
            const double n = std::floor(due);
            // Only whole units are paid and the fraction stays owed: a debt of 2.4 pays 2 and
            // leaves 0.4. The remainder is stored before food_add is called.
            due -= n;
            vnl::SetGlobal(var_far_food_due, due);
            vnl::CallScript(self, other, scr_game::vnl_Script_food_add, n);
        } else if (std::isfinite(due)) {
            vnl::SetGlobal(var_far_food_due, due);
        }
    }
    return result;
}

}  // namespace worms
}  // namespace scr_life
