// obj_mycelium_controller: growths. A shot becomes a Growth of a main strand
// and side strands (myc_add_growth_from); once a frame the scan makes the
// world react to what has newly grown (myc_scan_growths, myc_harvest_at) and
// finishes the growth at its finish age (myc_finish_growth).
#include <algorithm>
#include <cmath>

#include "game/obj_mycelium_controller/obj_mycelium_controller.h"
#include "game/obj_mycelium_controller/obj_mycelium_controller_hooks.h"
#include "game/scr_audio/scr_audio.h"
#include "game/scr_balance/scr_balance.h"
#include "game/scr_game/scr_game.h"
#include "game/scr_game/scr_game_camera.h"
#include "game/scr_game/scr_game_progression.h"
#include "game/scr_stones/scr_stones_loose.h"
#include "game/scr_upgrades/scr_upgrades.h"
#include "game/scr_visual/scr_visual.h"
#include "game/scr_world/scr_world.h"
#include "game/scr_world/scr_world_chunks.h"
#include "game/scr_world/scr_world_capture.h"
#include "game/scr_world/scr_world_details.h"
#include "game/scr_world/scr_world_draw.h"
#include "game/scr_worldgen/scr_worldgen.h"

namespace obj_mycelium_controller {
// Carries a shot from request to finished growth. myc_add_growth_from checks and charges it,
// builds the strands and puts one struct into both myc_growths and myc_active. myc_scan_growths
// turns each active growth's age into progress along its points, harvests and shoves stones there
// and books the new length; it reads the age but does not advance it. At the finish age it calls
// myc_finish_growth, which queues the growth in myc_unbaked. Counters stored on each branch record
// what has been handled, so points completed between two scans are caught up once and not
// repeated.
extern ::vnl::UnitRecords vnl_unit;

namespace growth {

namespace si = ::obj_mycelium_controller::hook;

VNL_BUILTIN(NewVNLObject, "@@NewVNLObject@@");
VNL_BUILTIN(array_length, "array_length");
VNL_BUILTIN(array_push, "array_push");
VNL_BUILTIN(is_array, "is_array");
VNL_BUILTIN(is_struct, "is_struct");
VNL_BUILTIN(point_distance, "point_distance");
VNL_BUILTIN(point_direction, "point_direction");
VNL_BUILTIN(random, "random");
VNL_BUILTIN(random_range, "random_range");
VNL_BUILTIN(choose, "choose");
VNL_BUILTIN(irandom, "irandom");
VNL_BUILTIN(round, "round");
VNL_BUILTIN(variable_struct_exists, "variable_struct_exists");
VNL_BUILTIN(variable_struct_get, "variable_struct_get");
VNL_VAR(x);
VNL_VAR(y);
VNL_VAR(row);
VNL_VAR(points);
VNL_VAR(start);
VNL_VAR(width);
VNL_VAR(swept);
VNL_VAR(shoved);
VNL_VAR(scan_done);
VNL_VAR(scan_done_len);
VNL_VAR(bx1);
VNL_VAR(by1);
VNL_VAR(bx2);
VNL_VAR(by2);
VNL_VAR(age);
VNL_VAR(duration);
VNL_VAR(finish_age);
VNL_VAR(branches);
VNL_VAR(scanned_length);
VNL_VAR(finished);
VNL_VAR(budding);
VNL_VAR(vbuf);
VNL_VAR(sound);
VNL_VAR(myc_min_growth_len);
VNL_VAR(myc_growth_duration);
VNL_VAR(myc_tile);
VNL_VAR(myc_growths);
VNL_VAR(myc_active);
VNL_VAR(myc_unbaked);
VNL_VAR(myc_food_pickup_radius);
VNL_VAR(myc_shot_cost_for);
VNL_VAR(myc_shot_food_for);
VNL_VAR(myc_measure_allowed_len_from);
VNL_VAR(myc_add_knot);
VNL_VAR(myc_make_branch);
VNL_VAR(myc_build_branch);
VNL_VAR(myc_rasterize_branch);
VNL_VAR(myc_add_growth_from);
VNL_VAR(myc_finish_growth);
VNL_VAR(myc_harvest_at);
VNL_VAR(myc_cells_buffer);
VNL_VAR(myc_growth_free_chunks);
VNL_VAR(myc_scan_growths);
VNL_GLOBALVAR(food);
VNL_STRING(k_free, "free");
VNL_STRING(k_pierce, "pierce");
VNL_STRING(k_width_mult, "width_mult");
VNL_STRING(k_kinks_per_base, "kinks_per_base");
VNL_STRING(k_silent, "silent");
VNL_STRING(k_no_length, "no_length");
VNL_STRING(shot, "shot");
VNL_STRING(clay, "clay");
VNL_STRING(strand_thickness, "strand_thickness");
VNL_STRING(growth_jitter, "growth_jitter");
VNL_STRING(base_shot_range, "base_shot_range");
VNL_STRING(growth_side_branches, "growth_side_branches");
VNL_STRING(stone_shove_power, "stone_shove_power");

double Num(const vnl::Arg& v) { return vnl::Real(v); }
int Length(CInstance* self, CInstance* other, const RValue& a) {
    if (!vnl::Truth(VNL_CALL(is_array, a))) return 0;
    return int(vnl::Real(VNL_CALL(array_length, a)));
}
vnl::Local Bal(CInstance* self, CInstance* other, const vnl::ConstString& key) {
    return vnl::CallScript(self, other, scr_balance::vnl_Script_bal, key);
}
vnl::Local Vis(CInstance* self, CInstance* other, const vnl::ConstString& key) {
    return vnl::CallScript(self, other, scr_visual::vnl_Script_vis, key);
}
// opts[$ key], or fallback when the options lack it (undefined, null pointer).
vnl::Local Option(CInstance* self, CInstance* other, const vnl::Local& opts, const vnl::ConstString& key,
                  const vnl::Arg& fallback) {
    // A missing key reads as undefined and gives the fallback, while a key that is present with
    // the value false or 0 keeps it.
    return VNL_NULLISH(VNL_CALL(variable_struct_get, opts, key), fallback);
}
// A member that reads as 0 when absent.
double Counter(CInstance* self, CInstance* other, const vnl::Local& b, const vnl::VariableRecord& v,
               const vnl::ConstString& name) {
    // The name is used for the test and the record for the read, so both must denote the same
    // member. The scan counters are written at a branch's first scan, and before that they may be
    // absent.
    if (!vnl::Truth(VNL_CALL(variable_struct_exists, b, name))) return 0;
    return Num(vnl::GetOn(b, v));
}
VNL_STRING(scan_done_name, "scan_done");
VNL_STRING(scan_done_len_name, "scan_done_len");
VNL_STRING(sound_name, "sound");

VNL_SCRIPT(myc_add_growth_from) {
    VNL_LINE(1);
    const vnl::Local x = vnl::Value(VNL_ARG(0)), y = vnl::Value(VNL_ARG(1)), dir = vnl::Value(VNL_ARG(2)), len = vnl::Value(VNL_ARG(3));
    vnl::Local opts = vnl::Value(VNL_ARG(4));
    // Anything but a struct is replaced by an empty one, so each option below takes its fallback:
    // a paid, audible shot of normal width that does not pierce.
    if (!vnl::Truth(VNL_CALL(is_struct, opts))) opts = vnl::EmptyStruct(self, other, fn_NewVNLObject);
    const bool free = vnl::Truth(Option(self, other, opts, str_k_free, false));
    const vnl::Local pierce = vnl::Bool(vnl::Truth(Option(self, other, opts, str_k_pierce, false)));
    VNL_LINE(2);
    // The minimum applies to free growths too, and it is tested before anything is charged.
    if (vnl::Less(len, vnl::Get(self, var_myc_min_growth_len))) VNL_RETURN(false);
    VNL_LINE(3);
    if (!free) {
        // Both prices come from the bound methods and are worked out for exactly this shot, so the
        // caller passes no cost.
        const vnl::Local cost = vnl::CallMethod(self, other, vnl::Get(self, var_myc_shot_cost_for), x, y, dir, len);
        const vnl::Local foodCost = vnl::CallMethod(self, other, vnl::Get(self, var_myc_shot_food_for), x, y, dir, len);
        // Water and food are both tested before either is spent, so a refused shot costs nothing.
        if (vnl::Less(vnl::CallScript(self, other, scr_world::vnl_Script_water_total), cost) ||
            vnl::Less(vnl::GetGlobal(var_food), foodCost)) {
            VNL_RETURN(false);
        }
        // From here on the method no longer returns false, so a charged shot always ends up in the
        // lists.
        vnl::CallScript(self, other, scr_world::vnl_Script_water_spend, cost);
        vnl::CallScript(self, other, scr_game::vnl_Script_food_spend, foodCost);
    }
    VNL_LINE(4);
    const double thickness = Num(Vis(self, other, str_strand_thickness)) *
                             Num(Option(self, other, opts, str_k_width_mult, 1));
    const double spread = Num(vnl::CallScript(self, other, scr_upgrades::vnl_Script_myc_shot_spread));
    // At least 1, because the length is divided by it.
    const double base = std::max(1.0, Num(Bal(self, other, str_base_shot_range)));
    // segLen is the length of one base range at most and segs the number of ranges, never below 1.
    // With a base of 200, a shot of 600 gives 200 and 3, and a shot of 100 gives 100 and 1.
    const double segLen = std::min(Num(len), base);
    const double segs = std::max(1.0, Num(len) / base);
    // Tied to segLen instead of the full length, so a shot of several base ranges does not swing
    // wider than one of a single range.
    const double jitter = segLen * Num(Vis(self, other, str_growth_jitter)) * 0.1 * spread;
    // Grows with the shot: 2 kinks per base range over three ranges make 6.
    const double kinks = Num(Option(self, other, opts, str_k_kinks_per_base, 0)) * segs;
    VNL_LINE(5);
    const vnl::Local makeBranch = vnl::Get(self, var_myc_make_branch);
    // The detail value also follows the length, 14 per base range and so 42 for three, which keeps
    // long strands as finely drawn as short ones. The 0 after the jitter is the start age: the
    // main strand begins at once.
    vnl::Local main = vnl::CallMethod(self, other, makeBranch, x, y, dir, len, VNL_CALL(round, 14 * segs), jitter, 0,
                                      thickness, pierce, kinks);
    VNL_LINE(6);
    // The main strand must stay at index 0. The scan counts length for that index only, and the
    // box loop below starts at 1 because of it.
    vnl::Local branches = vnl::Array(self, main);
    const vnl::Local pts = vnl::GetOn(main, var_points);
    const int n = Length(self, other, pts);
    double latestStart = 0;
    const double duration = Num(vnl::Get(self, var_myc_growth_duration));
    VNL_LINE(7);
    // Side strands keep two points away from either end, so a main strand of four points or fewer
    // has no room for them.
    if (n > 4) {
        const double count = Num(VNL_CALL(round, Num(Bal(self, other, str_growth_side_branches)) * segs));
        // Divides the usable points into one stretch per side strand. With 24 points and 4 strands
        // a slot is 5 points.
        const double slot = (n - 4) / std::max(1.0, count);
        const vnl::Local measure = vnl::Get(self, var_myc_measure_allowed_len_from);
        const double halfTile = Num(vnl::Get(self, var_myc_tile)) * 0.5;
        for (double i = 0; i < count; i += 1) {
            // A random point inside the strand's own stretch, so the side strands are spread along
            // the shot without looking regular. With slots of 5, the first starts at point 2 to 6
            // and the fourth at 17 to 21; the clamp guards the ends.
            const double idx = std::clamp(2 + std::floor((i + Num(VNL_CALL(random, 1))) * slot), 2.0, double(n - 2));
            const vnl::Local p = vnl::Item(pts, idx);
            // Half of the extra spread goes into the angle: spread 2 multiplies by 1.5, turning 25
            // to 55 degrees into 37.5 to 82.5, which is then capped at 80.
            const double angle = std::min(80.0, Num(VNL_CALL(random_range, 25, 55)) * (1 + (spread - 1) * 0.5));
            const double sideDir = Num(dir) + Num(VNL_CALL(choose, -1, 1)) * angle;
            // Between 17 and 44 percent of segLen, so 34 to 88 for a segLen of 200 at spread 1.
            const double wantLen = Num(VNL_CALL(random_range, 0.17 * segLen, 0.44 * segLen)) * spread;
            const vnl::Local px = vnl::GetOn(p, var_x), py = vnl::GetOn(p, var_y);
            // The wanted length is only a request; the strand is built with the length that the
            // measuring method returns.
            const vnl::Local sideLen = vnl::CallMethod(self, other, measure, px, py, sideDir, wantLen, pierce);
            // A strand shorter than half a tile is dropped and not tried again elsewhere, so count
            // is an upper limit.
            if (Num(sideLen) < halfTile) continue;
            // The main tip reaches point idx at age idx / (n - 1) * duration, and the side strand
            // follows 5 later. With 21 points, idx 10 and a duration of 60 it starts at 35, so it
            // never sprouts from a part that has not grown yet.
            const double start = 5 + idx / std::max(1.0, double(n - 1)) * duration;
            // Side strands are thinner and calmer than the main one, at 0.66 of the width and 0.69
            // of the jitter, and they are given no kinks.
            vnl::Local side = vnl::CallMethod(self, other, makeBranch, px, py, sideDir, sideLen, 6, jitter * 0.69, start,
                                              thickness * 0.66, pierce);
            // Fewer than two points make no segment; the scan would skip such a branch too.
            if (Length(self, other, vnl::GetOn(side, var_points)) < 2) continue;
            VNL_CALL(array_push, branches, side);
            latestStart = std::max(latestStart, start);
        }
    }
    VNL_LINE(8);
    // The growth's box is the union of its branches' boxes, starting from the main one.
    // myc_pulse_start measures its pulse distance from these corners, so a branch left out would
    // shorten the pulses.
    double bx1 = Num(vnl::GetOn(main, var_bx1)), by1 = Num(vnl::GetOn(main, var_by1));
    double bx2 = Num(vnl::GetOn(main, var_bx2)), by2 = Num(vnl::GetOn(main, var_by2));
    const int nb = Length(self, other, branches);
    for (int j = 1; j < nb; ++j) {
        const vnl::Local b = vnl::Item(branches, j);
        bx1 = std::min(bx1, Num(vnl::GetOn(b, var_bx1)));
        by1 = std::min(by1, Num(vnl::GetOn(b, var_by1)));
        bx2 = std::max(bx2, Num(vnl::GetOn(b, var_bx2)));
        by2 = std::max(by2, Num(vnl::GetOn(b, var_by2)));
    }
    VNL_LINE(9);
    // Free growths report nothing to the tutorial; only paid shots do.
    if (!free && n > 0) {
        const vnl::Local tip = vnl::Item(pts, n - 1);
        vnl::CallScript(self, other, scr_game::vnl_Script_tutorial_event, str_shot, vnl::GetOn(tip, var_x),
                        vnl::GetOn(tip, var_y));
        if (vnl::Equal(vnl::CallScript(self, other, scr_game::vnl_Script_tutorial_state, str_clay), 0)) {
            const vnl::Local dense = vnl::CallScript(self, other, scr_world::vnl_Script_world_dense_row);
            // Searches from the tip back to the origin and stops at the first match, so at most
            // one clay event is sent, for the match nearest the tip. A point matches when its tile
            // reads 1 and its row is at or beyond the dense row.
            for (int j = n - 1; j >= 0; --j) {
                const vnl::Local q = vnl::Item(pts, j);
                const vnl::Local qx = vnl::GetOn(q, var_x), qy = vnl::GetOn(q, var_y);
                if (!vnl::Equal(vnl::CallScript(self, other, scr_world::vnl_Script_world_tile_at, qx, qy), 1)) continue;
                const vnl::Local at = vnl::CallScript(self, other, scr_world::vnl_Script_world_locate, qx, qy);
                if (!vnl::GreaterEqual(vnl::GetOn(at, var_row), dense)) continue;
                vnl::CallScript(self, other, scr_game::vnl_Script_tutorial_event, str_clay, qx, qy);
                break;
            }
        }
    }
    VNL_LINE(10);
    // Every branch takes duration from its own start, so the one that starts last decides. With a
    // duration of 60 and a latest start of 35 the growth finishes at 97, when all branches are
    // complete.
    const double finishAge = duration + latestStart + 2;
    VNL_LINE(11);
    vnl::Local g = vnl::EmptyStruct(self, other, fn_NewVNLObject);
    vnl::SetOn(g, var_age, 0);
    vnl::SetOn(g, var_duration, duration);
    vnl::SetOn(g, var_finish_age, finishAge);
    vnl::SetOn(g, var_branches, branches);
    vnl::SetOn(g, var_scanned_length, 0);
    vnl::SetOn(g, var_finished, false);
    // Budding is decided now and acted on only in myc_finish_growth. A chance of 0.25 succeeds
    // about once in four growths, and 0 never does, because random(1) is not below 0.
    vnl::SetOn(g, var_budding, vnl::Bool(Num(VNL_CALL(random, 1)) <
                                         Num(vnl::CallScript(self, other, scr_upgrades::vnl_Script_myc_budding_chance))));
    vnl::SetOn(g, var_vbuf, -1);
    vnl::SetOn(g, var_bx1, bx1);
    vnl::SetOn(g, var_by1, by1);
    vnl::SetOn(g, var_bx2, bx2);
    vnl::SetOn(g, var_by2, by2);
    VNL_LINE(12);
    // A silent growth gets no sound member at all, so code that reads it must test for its
    // presence.
    if (!vnl::Truth(Option(self, other, opts, str_k_silent, false))) {
        vnl::SetOn(g, var_sound,
                   vnl::CallScript(self, other, scr_audio::vnl_Script_hyphae_sound_begin, len, finishAge, vnl::Local(),
                                   vnl::Local()));
    }
    VNL_LINE(13);
    // Both lists refer to the same struct, so an age or flag changed through one is seen through
    // the other.
    VNL_CALL(array_push, vnl::Get(self, var_myc_growths), g);
    VNL_CALL(array_push, vnl::Get(self, var_myc_active), g);
    VNL_RETURN(true);
}

VNL_SCRIPT(myc_harvest_at) {
    VNL_LINE(1);
    const vnl::Local x = vnl::Value(VNL_ARG(0)), y = vnl::Value(VNL_ARG(1));
    // The amount collected around the point is added to the global food. The scan calls this for
    // each completed point and again for the moving tip, so the same surroundings are visited many
    // times.
    vnl::SetGlobal(var_food, vnl::Add(vnl::GetGlobal(var_food),
                                      vnl::CallScript(self, other, scr_world::vnl_Script_world_collect_food_at, x, y,
                                                      vnl::Get(self, var_myc_food_pickup_radius))));
    VNL_LINE(2);
    // The sound plays only when the call reports a connection, not on each visit to the spot.
    if (vnl::Truth(vnl::CallScript(self, other, scr_world::vnl_Script_world_connect_water_at, x, y))) {
        vnl::CallScript(self, other, scr_audio::vnl_Script_water_touch_sound, x, y);
    }
    VNL_LINE(3);
    vnl::CallScript(self, other, scr_world::vnl_Script_caves_touch_at, x, y);
    VNL_LINE(4);
    vnl::CallScript(self, other, scr_game::camera::vnl_Script_reach_expand, x, y);
    return result;
}

VNL_SCRIPT(myc_finish_growth) {
    VNL_LINE(1);
    const vnl::Local g = vnl::Value(VNL_ARG(0));
    // Set first, because this method does not take the growth out of myc_active; the flag is what
    // makes later scans pass over it.
    vnl::SetOn(g, var_finished, true);
    VNL_LINE(2);
    vnl::CallMethod(self, other, vnl::Get(self, var_myc_growth_free_chunks), g);
    VNL_LINE(3);
    // Queued only after its free chunks have been handled by the bound method above.
    VNL_CALL(array_push, vnl::Get(self, var_myc_unbaked), g);
    VNL_LINE(4);
    if (vnl::Truth(vnl::GetOn(g, var_budding))) {
        const vnl::Local branches = vnl::GetOn(g, var_branches);
        const int count = Length(self, other, branches);
        if (count > 0) {
            // irandom includes its upper bound, so count - 1 is the last index. The main strand
            // can be chosen as well as a side strand.
            const vnl::Local b = vnl::Item(branches, VNL_CALL(irandom, count - 1));
            const vnl::Local pts = vnl::GetOn(b, var_points);
            const int n = Length(self, other, pts);
            if (n > 0) {
                // The knot is placed at the branch's last point, its tip.
                const vnl::Local p = vnl::Item(pts, n - 1);
                vnl::CallMethod(self, other, vnl::Get(self, var_myc_add_knot), vnl::GetOn(p, var_x),
                                vnl::GetOn(p, var_y));
            }
        }
    }
    return result;
}

VNL_SCRIPT(myc_scan_growths) {
    VNL_LINE(1);
    const double shovePower = Num(vnl::CallScript(self, other, scr_worldgen::vnl_Script_wld, str_stone_shove_power));
    // The lower bound keeps the shove power below from being divided by zero.
    const double thickness = std::max(0.01, Num(Vis(self, other, str_strand_thickness)));
    // The bound method, as the strand drawing calls myc_cells_buffer.
    const vnl::Local harvest = vnl::Get(self, var_myc_harvest_at);
    for (int gi = 0;; ++gi) {
        // The list and its length are read anew for each growth, because the methods and scripts
        // called in the loop could change them.
        const vnl::Local active = vnl::Get(self, var_myc_active);
        if (gi >= Length(self, other, active)) break;
        const vnl::Local g = vnl::Item(active, gi);
        if (vnl::Truth(vnl::GetOn(g, var_finished))) continue;
        VNL_LINE(2);
        const double age = Num(vnl::GetOn(g, var_age)), duration = Num(vnl::GetOn(g, var_duration));
        // Only the presence of the no_length member matters; a value of false there still turns
        // the counting off.
        const bool counted = !vnl::Truth(VNL_CALL(variable_struct_exists, g, str_k_no_length));
        const vnl::Local branches = vnl::GetOn(g, var_branches);
        const int nb = Length(self, other, branches);
        double total = 0;
        for (int j = 0; j < nb; ++j) {
            const vnl::Local b = vnl::Item(branches, j);
            const vnl::Local pts = vnl::GetOn(b, var_points);
            const int n = Length(self, other, pts);
            if (n < 2) continue;
            // Each branch has its own progress, counted from its own start: at age 50 with start
            // 35 and duration 60 it is 0.25.
            const double t = std::clamp((age - Num(vnl::GetOn(b, var_start))) / duration, 0.0, 1.0);
            // Written as a negated test so that NaN is skipped along with branches that have not
            // started.
            if (!(t > 0)) continue;
            // Progress as a position in the point list: 0.25 over 21 points gives 5, so five
            // segments are complete, and any fraction lies inside the next one.
            const double upto = t * (n - 1);
            // Proportional to width: a strand at 0.66 of the standard thickness shoves with 0.66
            // of the power.
            const double power = shovePower * Num(vnl::GetOn(b, var_width)) / thickness;
            auto px = [&](int k) { return Num(vnl::GetOn(vnl::Item(pts, k), var_x)); };
            auto py = [&](int k) { return Num(vnl::GetOn(vnl::Item(pts, k), var_y)); };
            auto direction = [&](int a, int c) {
                return VNL_CALL(point_direction, px(a), py(a), px(c), py(c));
            };
            auto shove = [&](double x, double y, const vnl::Local& dir) {
                // When recording is on, the hook takes down the same values that are passed to the
                // script, just before the call.
                if (si::TestHooks().recordShoves) si::TestHooks().shoves.push_back({x, y, vnl::Real(dir), power});
                vnl::CallScript(self, other, scr_stones::vnl_Script_stones_shove, x, y, dir, power);
            };
            // The stone sweep along the completed segments, never the last.
            VNL_LINE(5);
            // Capped at n - 2, because the last segment is left to the tip push. With 21 points
            // the sweep covers segments 0 to 18, and segment 19 is handled below.
            const int last = std::min(int(std::floor(upto)), n - 2);
            const int swept = int(Num(vnl::GetOn(b, var_swept)));
            if (last > swept) {
                // Each segment shoves once, from its midpoint and along its own direction.
                // Starting at the stored counter catches up when several were completed since the
                // last scan.
                for (int k = swept; k < last; ++k) {
                    shove((px(k) + px(k + 1)) / 2, (py(k) + py(k + 1)) / 2, direction(k, k + 1));
                }
                vnl::SetOn(b, var_swept, last);
            }
            // The tip push, once the branch is complete.
            VNL_LINE(6);
            if (t >= 1 && !vnl::Truth(vnl::GetOn(b, var_shoved))) {
                // The flag is set before the shove, so the tip push happens once per branch
                // although t stays at 1 in later scans.
                vnl::SetOn(b, var_shoved, true);
                shove(px(n - 1), py(n - 1), direction(n - 2, n - 1));
            }
            // Only the main strand adds to the mycelium length; side strands still harvest and
            // shove.
            const bool count = j == 0 && counted;
            // The end point of each newly completed segment, once.
            VNL_LINE(8);
            const int done = int(Counter(self, other, b, var_scan_done, str_scan_done_name));
            double doneLen = Counter(self, other, b, var_scan_done_len, str_scan_done_len_name);
            // Unlike the sweep, harvesting includes the last segment, so the cap is n - 1 here.
            const int full = std::min(int(std::floor(upto)), n - 1);
            for (int k = done; k < full; ++k) {
                // The length of completed segments is kept on the branch, so they are not measured
                // again in each scan.
                doneLen += Num(VNL_CALL(point_distance, px(k), py(k), px(k + 1), py(k + 1)));
                vnl::CallMethod(self, other, harvest, px(k + 1), py(k + 1));
            }
            // std::max keeps the counter from moving backwards, so a point once harvested is not
            // treated as new.
            vnl::SetOn(b, var_scan_done, std::max(done, full));
            vnl::SetOn(b, var_scan_done_len, doneLen);
            // The moving tip, every frame while it lies inside a segment.
            VNL_LINE(9);
            double part = 0;
            // With the last point reached there is no moving tip left, and only the completed
            // length counts.
            if (full < n - 1) {
                const double f = std::clamp(upto - full, 0.0, 1.0);
                if (f > 0) {
                    const double ax = px(full), ay = py(full), bx = px(full + 1), by = py(full + 1);
                    // Interpolates inside the current segment: position 5.25 lies a quarter of the
                    // way from point 5 to point 6. This part is computed afresh each frame and not
                    // added to the stored length, which would count it twice.
                    const double tx = ax + (bx - ax) * f, ty = ay + (by - ay) * f;
                    part = Num(VNL_CALL(point_distance, ax, ay, tx, ty));
                    vnl::CallMethod(self, other, harvest, tx, ty);
                }
            }
            if (count) total += doneLen + part;
        }
        VNL_LINE(3);
        // The total is the whole length so far, so only the difference from the last scan is
        // booked: 130 now after 124 before adds 6. An uncounted growth has total 0 and adds
        // nothing.
        vnl::CallScript(self, other, scr_game::vnl_Script_mycelium_add_length,
                        total - Num(vnl::GetOn(g, var_scanned_length)));
        vnl::SetOn(g, var_scanned_length, total);
        VNL_LINE(4);
        // Comes last, so the final stretch has been harvested and its length booked before the
        // finished flag takes the growth out of later scans.
        if (age >= Num(vnl::GetOn(g, var_finish_age))) VNL_CALL_SCRIPT(myc_finish_growth, g);
    }
    return result;
}

}  // namespace growth
}  // namespace obj_mycelium_controller
