// scr_life: the boars. From time to time, while some mushroom can be hit, a
// boar enters from beyond one side of the explored world and charges along
// the ground to the other side with a tremor loop that follows it; it picks
// up to three mushrooms ahead of it when it spawns and flings each one its
// snout reaches (the mushroom leaves mushrooms at once, a flung copy tumbles
// through the air for a while). A repeller cloud turns a boar to flee; a
// fleeing boar hits nothing. Also the screen shake near running boars and the
// drawing of the boars and flung mushrooms. This file also defines the names
// the boar, repeller and stench files share (scr_life_92.h).
#include <algorithm>
#include <cmath>

#include "game/scr_audio/scr_audio.h"
#include "game/scr_game/scr_game.h"
#include "game/scr_life/scr_life.h"
#include "game/scr_life/scr_life_92.h"
#include "game/scr_life/scr_life_names.h"
#include "game/scr_life/scr_life_squirrels.h"
#include "game/scr_life/scr_life_consume.h"

namespace scr_life {

namespace r92 {
// Each name in the shared list is expanded into one definition here, so a new name goes into the
// list rather than into this file. They land in namespace r92, which is why code below writes
// r92::var_targets but plain var_x.
#define SCR_LIFE_DEFINE_VAR_92(id) VNL_VAR(id);
SCR_LIFE_VARS_92(SCR_LIFE_DEFINE_VAR_92)
#undef SCR_LIFE_DEFINE_VAR_92
#define SCR_LIFE_DEFINE_BUILTIN_92(id, name) VNL_BUILTIN(id, name);
SCR_LIFE_BUILTINS_92(SCR_LIFE_DEFINE_BUILTIN_92)
#undef SCR_LIFE_DEFINE_BUILTIN_92
}  // namespace r92

namespace {

constexpr int kSprBoar = 7, kSndTremor = 1;
constexpr double kBoarWhite = 0xFFFFFF;

// Applied twice, when a boar picks its targets and again when its snout reaches one, because a
// type 2 mushroom can change its active flag while the boar is running.
bool ActiveRepeller(const RValue& m) { return names::Eq(names::Num(m, var_type), 2) && names::Flag(m, var_active); }

}  // namespace

// function Boar(_targets, _x, _y, _dir, _frame_timer) constructor
VNL_CONSTRUCTOR(Boar) {
    VNL_LINE(1);
    vnl::Set(self, r92::var_targets, VNL_ARG(0));
    vnl::Set(self, var_x, VNL_ARG(1));
    vnl::Set(self, var_y, VNL_ARG(2));
    vnl::Set(self, var_dir, VNL_ARG(3));
    vnl::Set(self, var_frame, 0);
    vnl::Set(self, var_frame_timer, VNL_ARG(4));
    // A new boar can hit at once. No tremor handle is set here: boars_step reads that field as
    // optional and starts the loop on the boar's first step.
    vnl::Set(self, r92::var_fleeing, vnl::Bool(false));
    return result;
}

// function FlungMushroom(_type, _sprite, _variant, _x, _y, _vx, _vy, _spin, _life) constructor
VNL_CONSTRUCTOR(FlungMushroom) {
    VNL_LINE(2);
    vnl::Set(self, var_type, VNL_ARG(0));
    vnl::Set(self, r92::var_sprite, VNL_ARG(1));
    vnl::Set(self, var_variant, VNL_ARG(2));
    vnl::Set(self, var_x, VNL_ARG(3));
    vnl::Set(self, var_y, VNL_ARG(4));
    vnl::Set(self, r92::var_vx, VNL_ARG(5));
    vnl::Set(self, r92::var_vy, VNL_ARG(6));
    vnl::Set(self, var_angle, 0);
    vnl::Set(self, r92::var_spin, VNL_ARG(7));
    vnl::Set(self, var_life, VNL_ARG(8));
    return result;
}

// The sheet holds six frames side by side, so a sixth of its width, scaled, is the width on
// screen. A 600 pixel sheet at scale 0.5 gives 50. The spawn, exit, snout and culling distances
// are built on this value and follow any change of scale.
VNL_SCRIPT(boar_frame_w) {
    VNL_LINE(10);
    VNL_RETURN(vnl::Real(VNL_CALL(sprite_get_width, kSprBoar)) / 6 * names::VisN(self, other, "boar_scale"));
}

// The one rule for what a boar may hit, shared by the spawn timer, the target choice, the summon
// and the hit test. Types 3 and 7 are exempt, and so is a mushroom that is carried (carried_by
// other than -1), stolen or claimed as a crow target. Anything that is not a record counts as not
// hittable. Active repellers pass here and are excluded separately by the callers that need it.
VNL_SCRIPT(boar_hits_mushroom) {
    VNL_LINE(11);
    const RValue& m = VNL_ARG(0);
    if (RValue_Kind(&m) != VALUE_OBJECT) VNL_RETURN(vnl::Bool(false));
    const double t = names::Num(m, var_type);
    VNL_RETURN(vnl::Bool(!names::Eq(t, 3) && !names::Eq(t, 7) && names::Eq(names::Num(m, var_carried_by), -1) &&
                         !names::Flag(m, var_stolen) && !names::Flag(m, var_crow_target)));
}

VNL_SCRIPT(boar_any_target) {
    VNL_LINE(12);
    const vnl::Local list = vnl::GetGlobal(var_mushrooms);
    for (int32_t i = 0; i < names::Length(list); ++i) {
        if (vnl::Truth(VNL_CALL_SCRIPT(boar_hits_mushroom, vnl::Item(list, i)))) VNL_RETURN(vnl::Bool(true));
    }
    VNL_RETURN(vnl::Bool(false));
}

VNL_SCRIPT(boar_pick_targets) {
    VNL_LINE(13);
    const double x = vnl::Real(VNL_ARG(0)), dir = vnl::Real(VNL_ARG(1));
    const vnl::Local list = vnl::GetGlobal(var_mushrooms);
    vnl::Local picked = vnl::Array(self);
    for (int32_t i = 0; i < names::Length(list); ++i) {
        const vnl::Local m = vnl::Item(list, i);
        if (!vnl::Truth(VNL_CALL_SCRIPT(boar_hits_mushroom, m))) continue;
        // The offset times the direction is positive only for mushrooms ahead of the boar. From x
        // 100 running left (dir -1), one at 40 gives -60 * -1 = 60 and stays, while one at 150
        // gives -50 and is skipped.
        if (!names::Gt((names::Num(m, var_x) - x) * dir, 0) || ActiveRepeller(m)) continue;
        VNL_CALL(array_push, picked, m);
    }
    VNL_LINE(14);
    // Shuffling before the cut makes the kept targets a random choice; without it the earliest
    // mushrooms in the global list would always win.
    vnl::Local shuffled = SCR_LIFE_CALL92(array_shuffle, picked);
    // Resizing beyond the length would pad the array with entries that are not mushrooms, so the
    // limit is capped at what was found: with boar_hits 3, five candidates give three targets and
    // two give two.
    const double keep = std::min(names::BalN(self, other, "boar_hits"), double(names::Length(shuffled)));
    SCR_LIFE_CALL92(array_resize, shuffled, std::max(0.0, keep));
    VNL_RETURN(shuffled);
}

// Targets are chosen once, from the starting position and direction, so mushrooms that appear
// later are not hit by this boar. An empty target list is fine: the boar still runs across.
VNL_SCRIPT(boar_spawn) {
    VNL_LINE(20);
    const vnl::Local targets = VNL_CALL_SCRIPT(boar_pick_targets, VNL_ARG(0), VNL_ARG(1));
    const vnl::Local b = VNL_NEW(row_Boar, targets, VNL_ARG(0), names::Wld(self, other, "surface_height_px"), VNL_ARG(1),
                                 names::Vis(self, other, "boar_frame_interval"));
    VNL_CALL(array_push, vnl::GetGlobal(var_boars), b);
    return result;
}

// Sends a boar in from just outside the current view instead of the edge of the world. It looks
// for the hittable mushroom nearest the view's centre and picks the side from that; the boar comes
// even when there is none, and only the returned word differs.
VNL_SCRIPT(boar_summon) {
    VNL_LINE(25);
    const vnl::Local v = VNL_CALL_SCRIPT(squirrel_view);
    const double vx = names::Num(v, var_x), vw = names::Num(v, var_w);
    const double cx = vx + vw * 0.5;
    const vnl::Local list = vnl::GetGlobal(var_mushrooms);
    bool found = false;
    double bestX = 0;
    for (int32_t i = 0; i < names::Length(list); ++i) {
        const vnl::Local m = vnl::Item(list, i);
        if (!vnl::Truth(VNL_CALL_SCRIPT(boar_hits_mushroom, m))) continue;
        const double mx = names::Num(m, var_x);
        if (!found || names::Lt(std::fabs(mx - cx), std::fabs(bestX - cx))) {
            found = true;
            bestX = mx;
        }
    }
    VNL_LINE(26);
    double dir;
    if (!found) {
        dir = vnl::Real(VNL_CALL(choose, -1, 1));
    } else {
        // The boar enters on the side opposite the mushroom, which therefore lies ahead of it.
        // With a view from 0 to 1000 and the nearest mushroom at 300, dir is -1 and the boar
        // starts to the right of 1000.
        dir = names::Lt(bestX, cx) ? -1 : 1;
    }
    const double fw = vnl::Real(VNL_CALL_SCRIPT(boar_frame_w)) + 40;
    VNL_CALL_SCRIPT(boar_spawn, dir > 0 ? vx - fw : vx + vw + fw, dir);
    VNL_RETURN(names::Word(found ? "boar" : "boar (nothing to hit)"));
}

// Only creates the flying copy. The mushroom itself stays in the global list until the caller
// deletes it, so a new caller has to do that and the reindexing as well.
VNL_SCRIPT(boar_fling) {
    VNL_LINE(30);
    const vnl::Local m = vnl::Value(VNL_ARG(0));
    const double dir = vnl::Real(VNL_ARG(1));
    const vnl::Local spr = VNL_CALL_SCRIPT(mushroom_sprite_now, m);
    const double cw = vnl::Real(VNL_CALL_SCRIPT(mushroom_cell_width, spr));
    const vnl::Local variant = VNL_CALL_SCRIPT(mushroom_variant, m);
    // The copy is placed by the centre of its sprite cell, since it turns around that point when
    // drawn. Subtracting the sprite's offset gives the left edge, and half a cell leads to the
    // middle: x 200, offset 16 and cell width 40 give 204.
    const double x = names::Num(m, var_x) - vnl::Real(VNL_CALL(sprite_get_xoffset, spr)) + cw * 0.5;
    const double y = names::Num(m, var_y) - vnl::Real(VNL_CALL(sprite_get_yoffset, spr)) +
                     vnl::Real(VNL_CALL(sprite_get_height, spr)) * 0.5;
    VNL_LINE(31);
    const double r1 = vnl::Real(VNL_CALL(random_range, names::Vis(self, other, "boar_fling_vx_min"),
                                         names::Vis(self, other, "boar_fling_vx_max")));
    const double r2 = vnl::Real(VNL_CALL(random_range, names::Vis(self, other, "boar_fling_vy_min"),
                                         names::Vis(self, other, "boar_fling_vy_max")));
    const double r3 = vnl::Real(VNL_CALL(random_range, names::Vis(self, other, "boar_fling_spin_min"),
                                         names::Vis(self, other, "boar_fling_spin_max")));
    // Half of the boar's speed is carried over and the random part added, both in the running
    // direction. The vertical draw is negated below because y grows downwards, so a positive
    // setting throws the mushroom up.
    const double vx = dir * (names::BalN(self, other, "boar_speed") * 0.5 + r1);
    const vnl::Local f = VNL_NEW(row_FlungMushroom, vnl::GetOn(m, var_type), spr, variant, x, y, vx, -r2, -dir * r3,
                                 names::Vis(self, other, "boar_fling_frames"));
    VNL_CALL(array_push, vnl::GetGlobal(var_boar_flung), f);
    return result;
}

// Runs one frame in a fixed order: spawn, move and hit with each boar, then move the flung
// mushrooms. A boar spawned now is already moved in this call, and a mushroom flung now also makes
// its first move.
VNL_SCRIPT(boars_step) {
    VNL_LINE(40);
    // Spawning: the timer runs only while some mushroom can be hit.
    if (vnl::Truth(VNL_CALL_SCRIPT(boar_any_target))) {
        vnl::SetGlobal(var_boar_timer,
                       vnl::Real(vnl::GetGlobal(var_boar_timer)) - vnl::Real(VNL_CALL_SCRIPT(animal_timer_step)));
        if (names::Le(vnl::Real(vnl::GetGlobal(var_boar_timer)), 0)) {
            vnl::SetGlobal(var_boar_timer, VNL_CALL_SCRIPT(animal_interval, names::Word("boar_spawn_interval")));
            const vnl::Local span = VNL_CALL_SCRIPT(hedgehog_world_span);
            // The same margin is used by the exit test further down. A boar is only tested against
            // the edge it is running towards, so one that starts outside the near edge is not
            // dropped on its first step.
            const double off = vnl::Real(VNL_CALL_SCRIPT(boar_frame_w)) + 60;
            const bool fromLeft = vnl::Truth(VNL_CALL(choose, true, false));
            if (fromLeft) {
                VNL_CALL_SCRIPT(boar_spawn, names::Num(span, var_left) - off, 1);
            } else {
                VNL_CALL_SCRIPT(boar_spawn, names::Num(span, var_right) + off, -1);
            }
        }
    }
    VNL_LINE(41);
    const vnl::Local span = VNL_CALL_SCRIPT(hedgehog_world_span);
    const double left = names::Num(span, var_left), right = names::Num(span, var_right);
    const double fw = vnl::Real(VNL_CALL_SCRIPT(boar_frame_w));
    const double off = fw + 60;
    const double snout = fw * names::VisN(self, other, "boar_snout_dx");
    const vnl::Local boars = vnl::GetGlobal(var_boars);
    // keep holds boars of the global array, which stays in the collector's
    // sight until it is replaced at the end.
    vnl::Local keep = vnl::Array(self);
    for (int32_t i = 0; i < names::Length(boars); ++i) {
        const vnl::Local b = vnl::Item(boars, i);
        VNL_LINE(42);
        const double dir = names::Num(b, var_dir);
        // The snout is noted before and after the move, and the hit test covers the whole stretch
        // between. Testing only the new position could let a fast boar jump over a mushroom.
        const double s0 = names::Num(b, var_x) + dir * snout;
        const double x = names::Num(b, var_x) + dir * names::BalN(self, other, "boar_speed");
        vnl::SetOn(b, var_x, x);
        const double s1 = x + dir * snout;
        VNL_LINE(43);
        const vnl::Local tremor = names::Opt(self, other, b, r92::var_tremor);
        // Starts a loop when the boar has none yet or when its handle is marked done. The follow
        // call after it then always has a handle to work on.
        if (RValue_Kind(&tremor) != VALUE_OBJECT || names::Flag(tremor, r92::var_done)) {
            vnl::SetOn(b, r92::var_tremor, vnl::CallScript(self, other, scr_audio::vnl_Script_sound_loop_start, kSndTremor));
        }
        vnl::CallScript(self, other, scr_audio::vnl_Script_sound_loop_follow, vnl::GetOn(b, r92::var_tremor), x, vnl::GetOn(b, var_y),
                        names::Vis(self, other, "boar_tremor_volume"), names::Vis(self, other, "boar_tremor_reach_views"),
                        names::Vis(self, other, "boar_tremor_fade_in_frames"),
                        names::Vis(self, other, "boar_tremor_fade_out_frames"));
        VNL_LINE(44);
        const double ft = names::Num(b, var_frame_timer) - 1;
        vnl::SetOn(b, var_frame_timer, ft);
        if (names::Le(ft, 0)) {
            vnl::SetOn(b, var_frame_timer, names::Vis(self, other, "boar_frame_interval"));
            // The frame index wraps from 5 back to 0, matching the six frames of the sheet.
            vnl::SetOn(b, var_frame, std::fmod(names::Num(b, var_frame) + 1, 6));
        }
        VNL_LINE(45);
        const vnl::Local targets = vnl::GetOn(b, r92::var_targets);
        // A fleeing boar keeps its target list but does not test it, so hits resume if the flag is
        // cleared.
        if (!names::Flag(b, r92::var_fleeing) && names::Length(targets) > 0) {
            const double reach = names::BalN(self, other, "boar_reach_px");
            // Taking the minimum and maximum makes the range work in both directions. With dir 1,
            // x 100, snout 30, speed 8 and reach 4, the snout goes from 130 to 138 and mushrooms
            // from 126 to 142 are hit.
            const double lo = std::min(s0, s1) - reach, hi = std::max(s0, s1) + reach;
            vnl::Local still = vnl::Array(self);
            for (int32_t k = 0; k < names::Length(targets); ++k) {
                const vnl::Local m = vnl::Item(targets, k);
                // The index is looked up anew for each target because a deletion shifts the ones
                // behind it: after index 4 is removed, a target that was at 7 is at 6.
                const double at = vnl::Real(vnl::CallScript(self, other, vnl_Script_mushroom_index_of, m));
                // A target that has left the global list or may no longer be hit is dropped from
                // this boar's list for good, even if it becomes hittable again later.
                if (at < 0 || !vnl::Truth(VNL_CALL_SCRIPT(boar_hits_mushroom, m))) continue;
                const double mx = names::Num(m, var_x);
                // An active repeller in reach is passed over but stays a target, so it can still
                // be hit if it turns inactive before the snout has gone by.
                if (names::Ge(mx, lo) && names::Le(mx, hi) && !ActiveRepeller(m)) {
                    VNL_CALL_SCRIPT(boar_fling, m, dir);
                    VNL_CALL(array_delete, vnl::GetGlobal(var_mushrooms), at, 1);
                    // Has to follow each deletion directly, with the index just removed, so that
                    // stored indices are corrected before the next lookup and deletion.
                    VNL_CALL_SCRIPT(animals_reindex_after_removal, at);
                    continue;
                }
                VNL_CALL(array_push, still, m);
            }
            vnl::SetOn(b, r92::var_targets, still);
            VNL_CALL_SCRIPT(animals_rebind);
        }
        VNL_LINE(46);
        const bool gone = (names::Lt(dir, 0) && names::Lt(x, left - off)) || (names::Gt(dir, 0) && names::Gt(x, right + off));
        if (!gone) VNL_CALL(array_push, keep, b);
    }
    vnl::SetGlobal(var_boars, keep);
    VNL_LINE(47);
    // The flung mushrooms fly on, this frame's ones included.
    const double gravity = names::VisN(self, other, "boar_fling_gravity");
    const vnl::Local flung = vnl::GetGlobal(var_boar_flung);
    vnl::Local flying = vnl::Array(self);
    for (int32_t i = 0; i < names::Length(flung); ++i) {
        const vnl::Local f = vnl::Item(flung, i);
        const double vx = names::Num(f, r92::var_vx), vy = names::Num(f, r92::var_vy);
        vnl::SetOn(f, var_x, names::Num(f, var_x) + vx);
        vnl::SetOn(f, var_y, names::Num(f, var_y) + vy);
        // The position was moved with the old speed; gravity and the 1.5 percent drag count from
        // the next frame. With vy -6 and gravity 0.3 the copy rises 6 pixels now and 5.7 on the
        // next step.
        vnl::SetOn(f, r92::var_vy, vy + gravity);
        vnl::SetOn(f, r92::var_vx, vx * 0.985);
        vnl::SetOn(f, var_angle, names::Num(f, var_angle) + names::Num(f, r92::var_spin));
        const double life = names::Num(f, var_life) - 1;
        vnl::SetOn(f, var_life, life);
        // Life alone ends the flight, with no test against the ground. A copy with life 1 makes
        // this last move and is then left out.
        if (names::Gt(life, 0)) VNL_CALL(array_push, flying, f);
    }
    vnl::SetGlobal(var_boar_flung, flying);
    return result;
}

// Returns an x and y offset pair. A cinematic shake takes precedence and is passed on unchanged;
// otherwise the decaying repeller kick and the tremble of the boars are added together.
VNL_SCRIPT(boar_shake) {
    VNL_LINE(50);
    const vnl::Local c = vnl::CallScript(self, other, scr_game::vnl_Script_cine_shake);
    if (RValue_Kind(&c) != VALUE_UNDEFINED) VNL_RETURN(c);
    if (!vnl::Truth(SCR_LIFE_CALL92(variable_global_exists, names::Word("boars"))) ||
        vnl::Truth(vnl::CallScript(self, other, scr_game::vnl_Script_ui_blocking))) {
        VNL_RETURN(vnl::Array(self, 0, 0));
    }
    VNL_LINE(51);
    const vnl::Local kv = vnl::GetGlobal(var_repel_kick);
    const double k = RValue_Kind(&kv) == VALUE_UNDEFINED ? 0 : vnl::Real(kv);
    const double kept = k * 0.82;
    // The kick fades with each call that gets this far, so a second call in a frame would halve
    // its duration. This call still uses the old value: a kick of 5 is applied as 5 and stored as
    // 4.1. Below 0.2 it becomes 0 instead of shrinking endlessly.
    vnl::SetGlobal(var_repel_kick, names::Lt(kept, 0.2) ? 0 : kept);
    const double kx = k * vnl::Real(VNL_CALL(random_range, -0.5, 0.5));
    const double ky = k * vnl::Real(VNL_CALL(random_range, -1, 1));
    const vnl::Local boars = vnl::GetGlobal(var_boars);
    if (names::Length(boars) == 0) VNL_RETURN(vnl::Array(self, kx, ky));
    VNL_LINE(52);
    const double vx = vnl::Real(VNL_ARG(0)), vw = vnl::Real(VNL_ARG(1));
    // The lower limit of 1 keeps the division below valid when the setting is zero.
    const double fall = std::max(1.0, names::VisN(self, other, "boar_shake_falloff_px"));
    double strength = 0;
    for (int32_t i = 0; i < names::Length(boars); ++i) {
        const double bx = names::Num(vnl::Item(boars, i), var_x);
        // The distance is 0 inside the view and grows outside either edge. For a view from 0 to
        // 1000, a boar at 1200 and a falloff of 400, strength is 0.5 and, squared, a quarter of
        // the full shake. Only the strongest boar counts, so a group shakes no harder than one.
        const double d = std::max({0.0, vx - bx, bx - (vx + vw)});
        strength = std::max(strength, 1 - d / fall);
    }
    if (names::Le(strength, 0)) VNL_RETURN(vnl::Array(self, kx, ky));
    VNL_LINE(53);
    const double amp = names::VisN(self, other, "boar_shake_px") * strength * strength;
    const double t = vnl::Real(vnl::GetBuiltin(self, var_current_time));
    // The weights 0.6 and 0.4 add up to 1, so the vertical tremble stays within amp and the
    // horizontal one within 0.45 of it. Time is in milliseconds; the first sine repeats about
    // every 203.
    VNL_RETURN(vnl::Array(self, kx + amp * 0.45 * (0.6 * std::sin(0.031 * t) + 0.4 * std::sin(0.057 * t + 1.3)),
                          ky + amp * (0.6 * std::sin(0.043 * t + 0.7) + 0.4 * std::sin(0.089 * t + 2.1))));
}

VNL_SCRIPT(boars_draw) {
    VNL_LINE(60);
    const double vx = vnl::Real(VNL_ARG(0)), vw = vnl::Real(VNL_ARG(1));
    const double sc = names::VisN(self, other, "boar_scale");
    const double fw = vnl::Real(VNL_CALL(sprite_get_width, kSprBoar)) / 6;
    const double fh = vnl::Real(VNL_CALL(sprite_get_height, kSprBoar));
    const double margin = vnl::Real(VNL_CALL_SCRIPT(boar_frame_w)) + 40;
    const vnl::Local boars = vnl::GetGlobal(var_boars);
    for (int32_t i = 0; i < names::Length(boars); ++i) {
        const vnl::Local b = vnl::Item(boars, i);
        const double x = names::Num(b, var_x);
        if (names::Lt(x, vx - margin) || names::Gt(x, vx + vw + margin)) continue;
        // A negative scale draws from the given x towards the left, so the start moves to the
        // other edge to keep the boar centred. At x 100 and width 60 it starts at 70 unflipped and
        // at 130 flipped. Subtracting the height puts the lower edge at the boar's y.
        const double flip = names::Ge(names::Num(b, var_dir), 0) ? -1 : 1;
        VNL_CALL(draw_sprite_part_ext, kSprBoar, 0, names::Num(b, var_frame) * fw, 0, fw, fh,
                 std::floor(x) - flip * fw * sc * 0.5, std::floor(names::Num(b, var_y)) - fh * sc, flip * sc, sc, kBoarWhite,
                 1);
    }
    VNL_LINE(61);
    const double frames = names::VisN(self, other, "boar_fling_frames");
    const vnl::Local flung = vnl::GetGlobal(var_boar_flung);
    for (int32_t i = 0; i < names::Length(flung); ++i) {
        const vnl::Local f = vnl::Item(flung, i);
        const vnl::Local spr = vnl::GetOn(f, r92::var_sprite);
        const double cl = vnl::Real(VNL_CALL_SCRIPT(mushroom_cell_left, spr, vnl::GetOn(f, var_variant)));
        // The width is limited to what is left of the sheet, so the last cell does not reach past
        // its edge.
        const double cw = std::min(vnl::Real(VNL_CALL_SCRIPT(mushroom_cell_width, spr)),
                                   vnl::Real(VNL_CALL(sprite_get_width, spr)) - cl);
        const double ch = vnl::Real(VNL_CALL(sprite_get_height, spr));
        const double angle = names::Num(f, var_angle);
        const double c = std::cos(angle * vnl::kPi / 180), s = std::sin(angle * vnl::kPi / 180);
        const double ox = -cw * 0.5, oy = -ch * 0.5;
        // Opaque until the last 60 percent of the flight, then fading evenly: of 100 frames, a
        // life of 60 or more gives 1 and 30 gives 0.5.
        const double alpha = std::clamp(names::Num(f, var_life) / (frames * 0.6), 0.0, 1.0);
        const double fx = names::Num(f, var_x), fy = names::Num(f, var_y);
        // The sprite is turned about the corner passed in, so that corner is first rotated around
        // the centre. At 90 degrees it lands at fx - ch / 2, fy + cw / 2, and the mushroom spins
        // in place.
        VNL_CALL(draw_sprite_general, spr, 0, cl, 0, cw, ch, fx + ox * c + oy * s, fy - ox * s + oy * c, 1, 1, angle,
                 kBoarWhite, kBoarWhite, kBoarWhite, kBoarWhite, alpha);
    }
    return result;
}

}  // namespace scr_life
