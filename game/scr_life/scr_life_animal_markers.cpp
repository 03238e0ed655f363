// scr_life: the off-screen animal markers. animal_marker_list builds a
// fresh marker for every hedgehog, boar, squirrel and crow, and for every
// pending crow warning: the animal's sheet, its frame and mirror, and the
// centre and size of its drawn box. animal_markers_update keeps those
// markers from frame to frame (fading, the drift of a vanished animal's
// marker), animal_markers_draw places each on the line from the view's
// centre to its animal and draws it.
#include <algorithm>
#include <cmath>
#include <limits>

#include "game/scr_game/scr_game.h"
#include "game/scr_life/scr_life.h"
#include "game/scr_life/scr_life_92.h"
#include "game/scr_life/scr_life_crows.h"
#include "game/scr_life/scr_life_names.h"
#include "game/scr_life/scr_life_squirrels.h"

namespace scr_life {

namespace mkv {
VNL_BUILTIN(variable_global_exists, "variable_global_exists");
VNL_BUILTIN(is_array, "is_array");
VNL_BUILTIN(point_direction, "point_direction");
VNL_BUILTIN(draw_set_alpha, "draw_set_alpha");
VNL_BUILTIN(draw_set_colour, "draw_set_colour");
VNL_BUILTIN(draw_triangle, "draw_triangle");
VNL_BUILTIN(draw_circle, "draw_circle");
// Current opacity, 0 to 1. It starts at 0 for a new marker and moves toward its target in each
// animal_markers_update.
VNL_VAR(alpha);
// Movement per update rather than per second: the last difference between the fresh and the stored
// position, reused once the animal has vanished.
VNL_VAR(vx);
VNL_VAR(vy);
// Latched on the first update that no longer finds the animal. It guards the follow countdown
// against being started again on each later update.
VNL_VAR(gone);
// Valid within one animal_markers_update only: cleared for the stored markers, then set for those
// whose animal is in the fresh list.
VNL_VAR(seen);
// Seconds of drift left to a vanished marker. The field exists only once gone has been set, so it
// is read behind that flag.
VNL_VAR(follow);
VNL_VAR(delta_time);
}  // namespace mkv

namespace {
using namespace sq;
using namespace crow;

constexpr int kSprMarkerHedgehog = 63, kSprMarkerBoar = 7;

// x and y are the centre of the drawn box, w and h its full size in pixels. The struct is rooted
// before its fields are filled and the push runs, since nothing else refers to it until it is in
// the list. The warn field is written for crow warnings only, so readers must treat it as
// optional.
void MarkerPush(CInstance* self, CInstance* other, const RValue& list, const RValue& src, double sprite, double frames,
                const vnl::Local& frame, double mirror, double x, double y, double w, double h, bool warning) {
    vnl::Local mk = names::Struct(self, other);
    vnl::RootScope keep(mk);
    vnl::SetOn(mk, var_src, src);
    vnl::SetOn(mk, var_sprite, sprite);
    vnl::SetOn(mk, var_frames, frames);
    vnl::SetOn(mk, var_frame, frame);
    vnl::SetOn(mk, var_mirror, mirror);
    vnl::SetOn(mk, var_x, x);
    vnl::SetOn(mk, var_y, y);
    vnl::SetOn(mk, var_w, w);
    vnl::SetOn(mk, var_h, h);
    if (warning) vnl::SetOn(mk, var_warn, vnl::Bool(true));
    vnl::CallBuiltin(self, other, fn_array_push, list, mk);
}

// The result ends up as the sign of the horizontal scale in the draw script: a dir of 0 or more is
// mirrored (-1), a negative dir is drawn as the sheet has it.
double MarkerMirror(const RValue& animal) { return names::Ge(names::Num(animal, var_dir), 0) ? -1 : 1; }

}  // namespace

// Each record keeps the animal's own struct in src; that reference, not the position or the list
// index, links a fresh record to its stored marker. New markers are stored, and therefore drawn,
// in the order of the loops below.
VNL_SCRIPT(animal_marker_list) {
    VNL_LINE(1);
    // The list, held by a rooted struct while it fills.
    vnl::Local box = names::Struct(self, other);
    vnl::RootScope keepBox(box);
    vnl::Local list = vnl::Array(self);
    vnl::SetOn(box, var_left, list);
    const vnl::Local animals = vnl::GetGlobal(var_animals);
    for (int32_t i = 0; i < names::Length(animals); ++i) {
        const vnl::Local a = vnl::Item(animals, i);
        const double h = vnl::Real(VNL_CALL_SCRIPT(hedgehog_frame_h));
        // The record's y is the lower edge of the box, so half the height is taken off to reach
        // the centre: y 500 with a height of 40 gives 480. Boars and crows are treated alike.
        MarkerPush(self, other, list, a, kSprMarkerHedgehog, 8, vnl::GetOn(a, var_frame), MarkerMirror(a),
                   names::Num(a, var_x), names::Num(a, var_y) - h * 0.5, vnl::Real(VNL_CALL_SCRIPT(hedgehog_frame_w)),
                   h, false);
    }
    VNL_LINE(2);
    const vnl::Local boars = vnl::GetGlobal(var_boars);
    for (int32_t i = 0; i < names::Length(boars); ++i) {
        const vnl::Local b = vnl::Item(boars, i);
        const double h = vnl::Real(VNL_CALL(sprite_get_height, kSprMarkerBoar)) * names::VisN(self, other, "boar_scale");
        MarkerPush(self, other, list, b, kSprMarkerBoar, 6, vnl::GetOn(b, var_frame), MarkerMirror(b),
                   names::Num(b, var_x), names::Num(b, var_y) - h * 0.5, vnl::Real(VNL_CALL_SCRIPT(boar_frame_w)), h,
                   false);
    }
    VNL_LINE(3);
    const vnl::Local squirrels = vnl::GetGlobal(var_squirrels);
    for (int32_t i = 0; i < names::Length(squirrels); ++i) {
        const vnl::Local s = vnl::Item(squirrels, i);
        const double sc = names::VisN(self, other, "squirrel_scale");
        // Squirrels differ from the other animals: their own mirror field is used instead of one
        // derived from dir, and y is already the centre, so no half height is subtracted.
        MarkerPush(self, other, list, s, kSprSquirrel, 9, vnl::GetOn(s, var_frame), names::Num(s, var_mirror),
                   names::Num(s, var_x), names::Num(s, var_y), vnl::Real(VNL_CALL_SCRIPT(squirrel_frame_w)) * sc,
                   vnl::Real(VNL_CALL(sprite_get_height, kSprSquirrel)) * sc, false);
    }
    VNL_LINE(4);
    const double sc = names::VisN(self, other, "crow_scale");
    const double ch = vnl::Real(VNL_CALL(sprite_get_height, kSprCrow)) * sc;
    const double cw = vnl::Real(VNL_CALL_SCRIPT(crow_frame_w)) * sc;
    const vnl::Local crows = vnl::GetGlobal(var_crows);
    for (int32_t i = 0; i < names::Length(crows); ++i) {
        const vnl::Local c = vnl::Item(crows, i);
        MarkerPush(self, other, list, c, kSprCrow, 9, vnl::GetOn(c, var_frame), -names::Num(c, var_dir),
                   names::Num(c, var_x), names::Num(c, var_y) - ch * 0.5, cw, ch, false);
    }
    VNL_LINE(5);
    const vnl::Local pending = vnl::GetGlobal(var_crow_pending);
    // A pending warning takes its frame from the clock, 120 ms for each of 9 frames: at 1200 ms
    // the quotient is 10, which wraps to frame 1. All warnings flap in step.
    const double warnFrame = std::fmod(vnl::Real(vnl::GetBuiltin(self, var_current_time)) / 120, 9);
    for (int32_t k = 0; k < names::Length(pending); ++k) {
        const vnl::Local p = vnl::Item(pending, k);
        // A slot of the pending list can be undefined; it gets no marker, and the other slots are
        // unaffected.
        if (RValue_Kind(&p) == VALUE_UNDEFINED) continue;
        MarkerPush(self, other, list, p, kSprCrow, 9, warnFrame, -names::Num(p, var_dir), names::Num(p, var_x),
                   names::Num(p, var_y) - ch * 0.5, cw, ch, true);
    }
    VNL_RETURN(list);
}

namespace {

// Colours packed as blue * 65536 + green * 256 + red. The disc's 1185298 is 18 * 65536 + 22 * 256
// + 18, a near black.
constexpr double kMarkerLight = 14873582, kMarkerDisc = 1185298, kWhite = 16777215;

// Compares identity, not contents: two animals with equal fields stay separate, so their markers
// cannot be swapped when they stand on the same spot. Anything that is not a struct matches
// nothing.
bool SameRecord(const RValue& a, const RValue& b) {
    return sq::IsStruct(a) && sq::IsStruct(b) && a.pObj == b.pObj;
}

// fn picks the axis, lengthdir_x or lengthdir_y. The y result already follows the screen, where up
// is negative, so callers add both parts.
double Lengthdir(CInstance* self, CInstance* other, const vnl::FunctionRecord& fn, double len, double dir) {
    return vnl::Real(vnl::CallBuiltin(self, other, fn, len, dir));
}

}  // namespace

// Each call advances the state by one frame, and animal_markers_draw makes that call itself. A
// second call in the same frame would move vanished markers twice and fade all of them twice as
// fast.
VNL_SCRIPT(animal_markers_update) {
    VNL_LINE(10);
    const double vx = vnl::Real(VNL_ARG(0)), vy = vnl::Real(VNL_ARG(1));
    const double vw = vnl::Real(VNL_ARG(2)), vh = vnl::Real(VNL_ARG(3));
    // 1. The stored markers: a missing global (or one that is no array) is
    // taken as an empty list.
    if (!vnl::Truth(vnl::CallBuiltin(self, other, mkv::fn_variable_global_exists, names::Word("animal_markers"))) ||
        !vnl::Truth(vnl::CallBuiltin(self, other, mkv::fn_is_array, vnl::GetGlobal(var_animal_markers))))
        vnl::SetGlobal(var_animal_markers, vnl::Array(self));
    // 2. The fresh list and the stored one, held by a rooted struct.
    vnl::Local box = names::Struct(self, other);
    vnl::RootScope keepBox(box);
    const vnl::Local fresh = VNL_CALL_SCRIPT(animal_marker_list);
    vnl::SetOn(box, var_left, fresh);
    const vnl::Local markers = vnl::GetGlobal(var_animal_markers);
    vnl::SetOn(box, var_right, markers);
    // While the interface blocks, positions, frames and the follow countdown stand still, but the
    // fade below goes on.
    const bool blocked = vnl::Truth(vnl::CallScript(self, other, scr_game::vnl_Script_ui_blocking));
    // delta_time is in microseconds: 16667 becomes about 0.0167 seconds.
    const double dt = vnl::Real(vnl::GetBuiltin(self, mkv::var_delta_time)) / 1000000;
    // The floor keeps dt / fade finite when the setting is 0; a fade then completes within a
    // single ordinary frame.
    const double fade = std::max(0.01, names::VisN(self, other, "animal_marker_fade_seconds"));
    // 3. Nothing seen yet.
    for (int32_t i = 0; i < names::Length(markers); ++i) {
        const vnl::Local m = vnl::Item(markers, i);
        if (sq::IsStruct(m)) vnl::SetOn(m, mkv::var_seen, vnl::Bool(false));
    }
    // 4. Each fresh record refreshes its animal's stored marker, or is stored
    // as a new one.
    VNL_LINE(11);
    for (int32_t k = 0; k < names::Length(fresh); ++k) {
        const vnl::Local a = vnl::Item(fresh, k);
        const vnl::Local src = vnl::GetOn(a, var_src);
        vnl::Local m;
        for (int32_t i = 0; i < names::Length(markers); ++i) {
            const vnl::Local s = vnl::Item(markers, i);
            if (sq::IsStruct(s) && SameRecord(vnl::GetOn(s, var_src), src)) {
                m = s;
                break;
            }
        }
        if (!sq::IsStruct(m)) {
            // The fresh record itself becomes the stored marker, so it needs only the bookkeeping
            // fields. Speed is 0 because there is no earlier position to compare, and alpha 0
            // makes it fade in.
            m = a;
            vnl::SetOn(m, mkv::var_alpha, 0.0);
            vnl::SetOn(m, mkv::var_vx, 0.0);
            vnl::SetOn(m, mkv::var_vy, 0.0);
            vnl::SetOn(m, mkv::var_gone, vnl::Bool(false));
            vnl::CallBuiltin(self, other, fn_array_push, markers, m);
        } else if (!blocked) {
            // The speed must be taken before x and y are overwritten, or it would come out as 0. A
            // move from 100 to 103 stores 3.
            vnl::SetOn(m, mkv::var_vx, names::Num(a, var_x) - names::Num(m, var_x));
            vnl::SetOn(m, mkv::var_vy, names::Num(a, var_y) - names::Num(m, var_y));
            vnl::SetOn(m, var_x, vnl::GetOn(a, var_x));
            vnl::SetOn(m, var_y, vnl::GetOn(a, var_y));
            vnl::SetOn(m, var_frame, vnl::GetOn(a, var_frame));
            vnl::SetOn(m, var_mirror, vnl::GetOn(a, var_mirror));
        }
        // Set while blocked too, so an animal that merely stands still behind a menu is not taken
        // for a vanished one.
        vnl::SetOn(m, mkv::var_seen, vnl::Bool(true));
    }
    // 5, 6. Vanishing, drift, fading; the survivors in their order.
    VNL_LINE(12);
    vnl::Local keep = vnl::Array(self);
    // The field name has no meaning here: box only keeps the array reachable while it fills, as it
    // does for the two lists above.
    vnl::SetOn(box, var_w, keep);
    for (int32_t i = 0; i < names::Length(markers); ++i) {
        const vnl::Local m = vnl::Item(markers, i);
        if (!sq::IsStruct(m)) continue;
        const bool warn = vnl::Truth(names::Opt(self, other, m, var_warn));
        if (!names::Flag(m, mkv::var_seen) && !names::Flag(m, mkv::var_gone)) {
            vnl::SetOn(m, mkv::var_gone, vnl::Bool(true));
            // A warning gets no follow time and no speed, so its marker fades out where it stands.
            // An animal's marker travels on at its last speed for the configured seconds.
            vnl::SetOn(m, mkv::var_follow, warn ? 0.0 : names::VisN(self, other, "animal_marker_follow_seconds"));
            if (warn) {
                vnl::SetOn(m, mkv::var_vx, 0.0);
                vnl::SetOn(m, mkv::var_vy, 0.0);
            }
        }
        const bool gone = names::Flag(m, mkv::var_gone);
        if (gone && !blocked) {
            vnl::SetOn(m, var_x, names::Num(m, var_x) + names::Num(m, mkv::var_vx));
            vnl::SetOn(m, var_y, names::Num(m, var_y) + names::Num(m, mkv::var_vy));
            // A quarter frame per update, wrapped at the sheet's frame count: with 8 frames, 7.75
            // goes to 0.
            vnl::SetOn(m, var_frame, std::fmod(names::Num(m, var_frame) + 0.25, names::Num(m, var_frames)));
            vnl::SetOn(m, mkv::var_follow, names::Num(m, mkv::var_follow) - dt);
        }
        const double sx = names::Num(m, var_x) - vx, sy = names::Num(m, var_y) - vy;
        const double hw = names::Num(m, var_w) * 0.5, hh = names::Num(m, var_h) * 0.5;
        // Any overlap of the box with the view counts as in view. A centre at -10 with a width of
        // 30 reaches 5, so the animal is partly visible and its marker fades out.
        const bool inView =
            names::Gt(sx + hw, 0) && names::Lt(sx - hw, vw) && names::Gt(sy + hh, 0) && names::Lt(sy - hh, vh);
        const double follow = gone ? names::Num(m, mkv::var_follow) : 0;
        const double target = (!inView && (!gone || names::Gt(follow, 0))) ? 1 : 0;
        const double alpha = names::Num(m, mkv::var_alpha);
        // min and max stop the step at the target: from 0.95 a step of 0.07 ends at 1, not 1.02.
        vnl::SetOn(m, mkv::var_alpha,
                   names::Gt(target, alpha) ? std::min(target, alpha + dt / fade) : std::max(target, alpha - dt / fade));
        // A live marker stays even at alpha 0, because its stored position gives the next speed
        // and its opacity must persist. A vanished one goes only when both its fade and its follow
        // time have run out.
        if (!gone || names::Gt(names::Num(m, mkv::var_alpha), 0) || names::Gt(follow, 0))
            vnl::CallBuiltin(self, other, fn_array_push, keep, m);
    }
    // 7.
    vnl::SetGlobal(var_animal_markers, keep);
    return result;
}

// Updates first, then draws, so opacity and position belong to the same view rectangle.
// Coordinates are relative to the view's corner, not to the world.
VNL_SCRIPT(animal_markers_draw) {
    using namespace mkv;
    VNL_LINE(20);
    VNL_CALL_SCRIPT(animal_markers_update, VNL_ARG(0), VNL_ARG(1), VNL_ARG(2), VNL_ARG(3));
    const double vx = vnl::Real(VNL_ARG(0)), vy = vnl::Real(VNL_ARG(1));
    const double vw = vnl::Real(VNL_ARG(2)), vh = vnl::Real(VNL_ARG(3));
    const double r = names::VisN(self, other, "animal_marker_radius");
    // The side margin is measured from the disc's edge, hence the added radius. The top and bottom
    // settings are used as they are, measured to the disc's centre.
    const double inset = r + names::VisN(self, other, "animal_marker_edge_px");
    const double top = names::VisN(self, other, "animal_marker_top_px");
    const double bottom = names::VisN(self, other, "animal_marker_bottom_px");
    const double fill = names::VisN(self, other, "animal_marker_fill");
    const double cx = vw * 0.5, cy = vh * 0.5;
    constexpr double kInf = std::numeric_limits<double>::infinity();
    const vnl::Local markers = vnl::GetGlobal(var_animal_markers);
    for (int32_t i = 0; i < names::Length(markers); ++i) {
        const vnl::Local m = vnl::Item(markers, i);
        if (!sq::IsStruct(m)) continue;
        const double a = names::Num(m, mkv::var_alpha);
        if (!names::Gt(a, 0)) continue;
        VNL_LINE(21);
        // Placement: the first crossing of the inner rectangle on the line
        // from the view's centre to the animal. A view too small for that
        // rectangle turns a limit negative; t stays at least 0 there, so the
        // marker sits at the centre rather than on the far side.
        const double sx = names::Num(m, var_x) - vx, sy = names::Num(m, var_y) - vy;
        const double dx = sx - cx, dy = sy - cy;
        // Each quotient is the share of the way at which one axis meets its limit. With a width of
        // 1000, an inset of 50 and an animal at 1400, dx is 900 and tx is 450 / 900 = 0.5, which
        // puts the marker at 950. An axis without offset sets no limit.
        const double tx = dx > 0 ? (vw - inset - cx) / dx : dx < 0 ? (inset - cx) / dx : kInf;
        const double ty = dy > 0 ? (vh - bottom - cy) / dy : dy < 0 ? (top - cy) / dy : kInf;
        // The cap of 1 matters for an animal already inside the inner rectangle: its fading marker
        // sits on it instead of beyond it.
        const double t = std::max(0.0, std::min({1.0, tx, ty}));
        const double px = cx + dx * t, py = cy + dy * t;
        const double dir = vnl::Real(vnl::CallBuiltin(self, other, mkv::fn_point_direction, cx, cy, sx, sy));
        // The pointer, under the disc so that only its head shows.
        VNL_CALL(draw_set_alpha, a);
        VNL_CALL(draw_set_colour, kMarkerLight);
        // With a radius of 30 the tip lies 48 px from the centre and the two base corners 34 px,
        // each 16 degrees to a side.
        vnl::CallBuiltin(
            self, other, mkv::fn_draw_triangle, px + Lengthdir(self, other, fn_lengthdir_x, r + 18, dir),
            py + Lengthdir(self, other, fn_lengthdir_y, r + 18, dir),
            px + Lengthdir(self, other, fn_lengthdir_x, r + 4, dir + 16),
            py + Lengthdir(self, other, fn_lengthdir_y, r + 4, dir + 16),
            px + Lengthdir(self, other, fn_lengthdir_x, r + 4, dir - 16),
            py + Lengthdir(self, other, fn_lengthdir_y, r + 4, dir - 16), vnl::Bool(false));
        // The disc.
        VNL_CALL(draw_set_colour, kMarkerDisc);
        VNL_CALL(draw_set_alpha, 0.92 * a);
        VNL_CALL(draw_circle, px, py, r, vnl::Bool(false));
        // The animal's frame, its larger side the fill fraction of the disc.
        VNL_LINE(22);
        const vnl::Local sprite = vnl::GetOn(m, var_sprite);
        const double frames = names::Num(m, var_frames);
        const double fw = vnl::Real(VNL_CALL(sprite_get_width, sprite)) / frames;
        const double fh = vnl::Real(VNL_CALL(sprite_get_height, sprite));
        // With a radius of 30, a fill of 0.7 and a 60 by 40 frame, the scale is 42 / 60 = 0.7 and
        // the picture 42 by 28.
        const double s = r * 2 * fill / std::max(fw, fh);
        // The sheet is one row of frames. The clamp keeps the column on the sheet for a frame
        // below 0 or past the last one.
        const double column = std::clamp(std::floor(names::Num(m, var_frame)), 0.0, std::max(0.0, frames - 1));
        const double mirror = names::Num(m, var_mirror);
        // A negative scale draws leftward from the origin, so the origin moves to the right edge:
        // for a drawn width of 42 and mirror -1 it is px + 21, and the picture ends at px - 21.
        VNL_CALL(draw_sprite_part_ext, sprite, 0, column * fw, 0, fw, fh, px - mirror * fw * s * 0.5,
                 py - fh * s * 0.5, mirror * s, s, kWhite, a);
        // The double ring.
        VNL_CALL(draw_set_alpha, a);
        VNL_CALL(draw_set_colour, kMarkerLight);
        VNL_CALL(draw_circle, px, py, r, vnl::Bool(true));
        VNL_CALL(draw_circle, px, py, r - 1, vnl::Bool(true));
    }
    // Colour and alpha are global drawing state and would otherwise tint whatever is drawn next.
    VNL_CALL(draw_set_colour, kWhite);
    VNL_CALL(draw_set_alpha, 1);
    return result;
}

}  // namespace scr_life
