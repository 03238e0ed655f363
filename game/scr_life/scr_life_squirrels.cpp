// scr_life: the squirrels themselves. squirrel_spawn puts a new squirrel on
// its home tree03 out of sight above the view; the step moves each one down
// its trunk, over the ground to another tree and up to its mushroom, pulls
// the grabbed mushroom into its mouth, carries it home and up, and deletes
// it from the player's mushrooms when the squirrel leaves. Armed repellers
// turn running squirrels back; a stinky guard or the perk "red" makes the
// grab fail.
#include <algorithm>
#include <cmath>

#include "game/scr_life/scr_life.h"
#include "game/scr_life/scr_life_names.h"
#include "game/scr_life/scr_life_squirrels.h"
#include "game/scr_life/scr_life_92.h"

namespace scr_life {

namespace {
using namespace sq;

// Runs each squirrel as a small state machine kept in its struct: 0 climbs down, 1 jumps to the
// ground, 2 runs, 3 jumps to a trunk, 4 climbs up. squirrel_spawn fills the struct and adds it to
// the global list, and squirrels_step then advances the whole list and rebuilds it without those
// that have left. On the ground mirror is the opposite of dir, and the flips, jumps and repeller
// turns keep it so. A grabbed mushroom stays in the global mushroom list, marked stolen and placed
// from the squirrel's pose, until its carrier climbs out of sight.
double SqSign(double v) { return v > 0 ? 1 : v < 0 ? -1 : std::isnan(v) ? -1 : 0; }
// Fast at first, slow at the end: half the time covers 0.75 of the way.
double SqEase(double t) { return 1 - (1 - t) * (1 - t); }
double SqLerp(double a, double b, double t) { return a + (b - a) * t; }
// The room y of a frame point of the squirrel in its present pose.
double SqPointY(CInstance* self, CInstance* other, const RValue& s, const char* px, const char* py) {
    const vnl::Local p =
        vnl::CallScript(self, other, vnl_Script_squirrel_point, s, names::Vis(self, other, px), names::Vis(self, other, py));
    return vnl::Real(vnl::Item(p, 1));
}
double SqClimbX(CInstance* self, CInstance* other, const RValue& mirror, double angle, const RValue& tree, double side,
              double y) {
    return vnl::Real(vnl::CallScript(self, other, vnl_Script_squirrel_climb_x, mirror, angle, tree, side, y));
}

}  // namespace

VNL_SCRIPT(squirrel_spawn) {
    // Takes a pick struct and the view. The pick needs tree, home and mushroom; stop_y is
    // optional, and the mushroom may be undefined for an empty run.
    VNL_LINE(1);
    const vnl::Local pick(VNL_ARG(0)), view(VNL_ARG(1));
    const vnl::Local home = vnl::GetOn(pick, var_home);
    const vnl::Local tree = vnl::GetOn(pick, var_tree);
    const vnl::Local m = vnl::GetOn(pick, var_mushroom);
    const bool direct = Same(tree, home);
    // Points from the home tree to the target tree, and is 0 when they are the same.
    const double dir = SqSign(names::Num(tree, var_x) - names::Num(home, var_x));
    VNL_LINE(2);
    // With another tree to reach, the squirrel comes down the side that faces it. On a single
    // trunk the side is random, unless a mushroom decides it below.
    double side = direct ? vnl::Real(VNL_CALL(choose, -1, 1)) : dir;
    vnl::Local stopY = 0;
    if (vnl::Truth(VNL_CALL(variable_struct_exists, pick, names::Word("stop_y")))) stopY = vnl::GetOn(pick, var_stop_y);
    const bool hasMushroom = RValue_Kind(&m) != VALUE_UNDEFINED;
    if (direct && hasMushroom) {
        // The squirrel must come down the side on which the mushroom sits, or its mouth would pass
        // on the far side of the trunk.
        side = names::Lt(names::Num(m, var_x), names::Num(home, var_x)) ? -1 : 1;
        stopY = VNL_CALL_SCRIPT(squirrel_bite_y, m);
    }
    VNL_LINE(3);
    // At angle 0 the rest of the frame below the body point leads the way down, so the start lies
    // higher than the sky height by that part plus 8 px. With sky 100, frame height 40, body at 25
    // and scale 1 it is 77.
    const double y = vnl::Real(VNL_CALL_SCRIPT(squirrel_sky_y, home, view)) -
                     (vnl::Real(VNL_CALL_SCRIPT(squirrel_frame_h)) - names::VisN(self, other, "squirrel_body_y")) *
                         names::VisN(self, other, "squirrel_scale") -
                     8;
    VNL_LINE(4);
    vnl::Local s = names::Struct(self, other);
    vnl::RootScope keep(s);
    vnl::SetOn(s, var_tree, home);
    vnl::SetOn(s, var_home, home);
    vnl::SetOn(s, var_target_tree, tree);
    vnl::SetOn(s, var_far_tree, tree);
    vnl::SetOn(s, var_direct, vnl::Bool(direct));
    vnl::SetOn(s, var_side, side);
    vnl::SetOn(s, var_dir, dir);
    vnl::SetOn(s, var_mirror, -side);
    vnl::SetOn(s, var_angle, 0);
    vnl::SetOn(s, var_x, 0);
    vnl::SetOn(s, var_y, y);
    vnl::SetOn(s, var_stop_y, stopY);
    // Gives each of these members a value before the step reads it; state 0 starts the squirrel on
    // its way down.
    for (const ::vnl::VariableRecord* v :
         {&var_run_line, &var_state, &var_turn_t, &var_turn_from_angle, &var_turn_to_angle, &var_turn_from_x,
          &var_turn_from_y, &var_turn_to_x, &var_turn_to_y, &var_frame}) {
        vnl::SetOn(s, *v, 0);
    }
    vnl::SetOn(s, var_frame_timer, names::Vis(self, other, "squirrel_frame_interval"));
    vnl::SetOn(s, var_timer, 0);
    vnl::SetOn(s, var_mushroom, m);
    vnl::SetOn(s, var_empty_run, vnl::Bool(!hasMushroom));
    vnl::SetOn(s, var_grab_x, 0);
    vnl::SetOn(s, var_grab_y, 0);
    VNL_LINE(5);
    // Set last because it needs the mirror and y stored above; x was 0 until now.
    vnl::SetOn(s, var_x, SqClimbX(self, other, vnl::GetOn(s, var_mirror), 0, home, side, y));
    VNL_CALL(array_push, vnl::GetGlobal(var_squirrels), s);
    return result;
}

VNL_SCRIPT(squirrel_animate) {
    VNL_LINE(10);
    const vnl::Local s(VNL_ARG(0));
    // Counts down in steps and moves on one frame at 0. The remainder of 9 keeps the frame in 0 to
    // 8, so 8 is followed by 0.
    const double t = names::Num(s, var_frame_timer) - 1;
    vnl::SetOn(s, var_frame_timer, t);
    if (names::Le(t, 0)) {
        vnl::SetOn(s, var_frame_timer, names::Vis(self, other, "squirrel_frame_interval"));
        vnl::SetOn(s, var_frame, std::fmod(names::Num(s, var_frame) + 1, 9));
    }
    return result;
}

VNL_SCRIPT(squirrel_flip_up) {
    // Turns the squirrel on the spot to climb. Mirror becomes equal to side, the same relation a
    // squirrel has after jumping from the ground to a trunk.
    VNL_LINE(12);
    const vnl::Local s(VNL_ARG(0));
    vnl::SetOn(s, var_state, 4);
    vnl::SetOn(s, var_mirror, vnl::GetOn(s, var_side));
    vnl::SetOn(s, var_angle, 180);
    return result;
}

VNL_SCRIPT(squirrel_flip_down) {
    // Turns the squirrel on the spot to climb down, with mirror opposite to side as at spawn.
    // Direction and target tree are left to the caller.
    VNL_LINE(14);
    const vnl::Local s(VNL_ARG(0));
    vnl::SetOn(s, var_state, 0);
    vnl::SetOn(s, var_mirror, -names::Num(s, var_side));
    vnl::SetOn(s, var_angle, 0);
    return result;
}

VNL_SCRIPT(squirrel_hold_pose) {
    // Works out where the mushroom's origin, scale and angle must be for its bite point to lie in
    // the squirrel's mouth. The squirrel must hold a mushroom, since the type is read from it
    // without a test.
    VNL_LINE(20);
    const vnl::Local s(VNL_ARG(0));
    const vnl::Local m = vnl::GetOn(s, var_mushroom);
    const vnl::Local type = vnl::GetOn(m, var_type);
    const double k = names::VisN(self, other, "squirrel_carry_scale");
    // Makes the mushroom's horizontal scale and carrying angle flip together with the squirrel.
    const double f = -names::Num(s, var_mirror);
    // The angle difference to 0 brings the angle into -180 to 180, so 200 becomes -160.
    // squirrels_step blends it up from 0, and this makes the mushroom turn the short way.
    const double xs = f * k, ys = k;
    const double angle = vnl::Real(VNL_CALL(
        angle_difference, names::VisN(self, other, "squirrel_carry_angle") * f + names::Num(s, var_angle), 0));
    VNL_LINE(21);
    const double cell = vnl::Real(VNL_CALL_SCRIPT(mushroom_cell_width, VNL_CALL_SCRIPT(mushroom_type_sprite, type)));
    // The shift grows with the mushroom's drawn width, and dividing by the squirrel's scale puts
    // it in the same units as the mouth point it is added to.
    const double forward =
        cell * k * names::VisN(self, other, "squirrel_carry_forward") / names::VisN(self, other, "squirrel_scale");
    const vnl::Local grip = VNL_CALL_SCRIPT(
        squirrel_point, s, names::VisN(self, other, "squirrel_mouth_x") + names::VisN(self, other, "squirrel_hold_into_head_x"),
        names::VisN(self, other, "squirrel_mouth_y") + names::VisN(self, other, "squirrel_hold_into_head_y") + forward);
    VNL_LINE(22);
    const vnl::Local bite = VNL_CALL_SCRIPT(squirrel_shroom_bite, type);
    const double bx = xs * vnl::Real(vnl::Item(bite, 0)), by = ys * vnl::Real(vnl::Item(bite, 1));
    const double c = vnl::Real(VNL_CALL(dcos, angle)), n = vnl::Real(VNL_CALL(dsin, angle));
    vnl::Local pose = names::Struct(self, other);
    vnl::RootScope keep(pose);
    // Turns the scaled bite point by the angle, with y downward, and takes it off the grip. At 90
    // degrees a bite 10 px to the right turns to 10 px above the origin, so the origin goes 10 px
    // below the grip.
    vnl::SetOn(pose, var_x, vnl::Real(vnl::Item(grip, 0)) - (bx * c + by * n));
    vnl::SetOn(pose, var_y, vnl::Real(vnl::Item(grip, 1)) - (-bx * n + by * c));
    vnl::SetOn(pose, var_xscale, xs);
    vnl::SetOn(pose, var_yscale, ys);
    vnl::SetOn(pose, var_angle, angle);
    VNL_RETURN(pose);
}

VNL_SCRIPT(squirrel_check_repeller) {
    // Lets the first repeller in reach turn a running squirrel round and returns true; otherwise
    // the squirrel is untouched.
    VNL_LINE(30);
    const vnl::Local s(VNL_ARG(0));
    const vnl::Local list = vnl::GetGlobal(var_mushrooms);
    for (int32_t i = 0; i < names::Length(list); ++i) {
        const vnl::Local m = vnl::Item(list, i);
        // Only active repellers that nobody carries count; carried_by is -1 then.
        if (!names::Eq(names::Num(m, var_type), 2) || !names::Flag(m, var_active) ||
            !names::Eq(names::Num(m, var_carried_by), -1)) {
            continue;
        }
        VNL_LINE(31);
        const vnl::Local mouth = VNL_CALL_SCRIPT(squirrel_point, s, names::Vis(self, other, "squirrel_mouth_x"),
                                                 names::Vis(self, other, "squirrel_mouth_y"));
        const double dir = names::Num(s, var_dir);
        // Distance in the running direction, so a repeller behind gives a negative value. Running
        // left with the mouth at 300, one at 260 is 40 ahead.
        const double ahead = (names::Num(m, var_x) - vnl::Real(vnl::Item(mouth, 0))) * dir;
        if (!names::Ge(ahead, 0) || !names::Le(ahead, names::BalN(self, other, "squirrel_repeller_reach_px"))) continue;
        VNL_LINE(32);
        VNL_CALL_SCRIPT(repeller_cloud_fire, m, -dir);
        const vnl::Local held = vnl::GetOn(s, var_mushroom);
        // A mushroom that is still only a target is given up, which frees it for other squirrels.
        // One already in the mouth is stolen and stays with the squirrel.
        if (RValue_Kind(&held) != VALUE_UNDEFINED && !names::Flag(held, var_stolen)) {
            vnl::SetOn(s, var_mushroom, vnl::Local());
            vnl::SetOn(s, var_empty_run, vnl::Bool(true));
        }
        // Direction, mirror and angle change sign together, so the running pose is mirrored as a
        // whole.
        vnl::SetOn(s, var_dir, -dir);
        vnl::SetOn(s, var_mirror, -names::Num(s, var_mirror));
        vnl::SetOn(s, var_angle, -names::Num(s, var_angle));
        VNL_LINE(33);
        // The new tree has to be ahead by the jump length plus 40 px, which leaves ground to run
        // on before the jump. A mushroom on it does not matter, as the squirrel only leaves there.
        const vnl::Local tree =
            VNL_CALL_SCRIPT(squirrel_tree03_find, vnl::GetOn(s, var_x), -dir,
                            names::VisN(self, other, "squirrel_jump_dx") + 40, vnl::Bool(false), vnl::Local());
        if (IsStruct(tree)) {
            vnl::SetOn(s, var_target_tree, tree);
        } else if (Same(vnl::GetOn(s, var_target_tree), vnl::GetOn(s, var_home))) {
            vnl::SetOn(s, var_target_tree, vnl::GetOn(s, var_far_tree));
        } else {
            vnl::SetOn(s, var_target_tree, vnl::GetOn(s, var_home));
        }
        VNL_RETURN(vnl::Bool(true));
    }
    VNL_RETURN(vnl::Bool(false));
}

VNL_SCRIPT(squirrel_turn_start) {
    // Arguments are the squirrel, the new state, and the angle, x and y to end at. The present
    // pose is stored as the start, so it must still be unchanged when this is called.
    VNL_LINE(40);
    const vnl::Local s(VNL_ARG(0));
    vnl::SetOn(s, var_state, VNL_ARG(1));
    vnl::SetOn(s, var_turn_t, 0);
    vnl::SetOn(s, var_turn_from_angle, vnl::GetOn(s, var_angle));
    vnl::SetOn(s, var_turn_to_angle, VNL_ARG(2));
    vnl::SetOn(s, var_turn_from_x, vnl::GetOn(s, var_x));
    vnl::SetOn(s, var_turn_from_y, vnl::GetOn(s, var_y));
    vnl::SetOn(s, var_turn_to_x, VNL_ARG(3));
    vnl::SetOn(s, var_turn_to_y, VNL_ARG(4));
    return result;
}

VNL_SCRIPT(squirrel_turn_step) {
    VNL_LINE(45);
    const vnl::Local s(VNL_ARG(0));
    // Adds one share of the turn per call, capped at 1; the lower bound of 1 frame prevents a
    // division by 0. With 4 frames t runs 0.25, 0.5, 0.75, 1 and the eased share 0.4375, 0.75,
    // 0.9375, 1, so the last call lands on the end pose.
    const double t =
        std::min(1.0, names::Num(s, var_turn_t) + 1 / std::max(1.0, names::VisN(self, other, "squirrel_turn_frames")));
    vnl::SetOn(s, var_turn_t, t);
    const double e = SqEase(t);
    vnl::SetOn(s, var_angle, SqLerp(names::Num(s, var_turn_from_angle), names::Num(s, var_turn_to_angle), e));
    vnl::SetOn(s, var_x, SqLerp(names::Num(s, var_turn_from_x), names::Num(s, var_turn_to_x), e));
    vnl::SetOn(s, var_y, SqLerp(names::Num(s, var_turn_from_y), names::Num(s, var_turn_to_y), e));
    VNL_RETURN(vnl::Bool(names::Ge(t, 1)));
}

VNL_SCRIPT(squirrel_grab) {
    // Either marks the mushroom stolen or drops it and leaves the squirrel on an empty run. It
    // does not touch state or direction: the caller turns the squirrel afterwards in both cases.
    VNL_LINE(50);
    const vnl::Local s(VNL_ARG(0));
    const vnl::Local m = vnl::GetOn(s, var_mushroom);
    // Asked at the moment of the grab, because a guard or the perk may have come after the
    // squirrel was sent.
    if (vnl::Truth(VNL_CALL_SCRIPT(stinky_guards, m)) || PerkHas(self, other, "red")) {
        vnl::SetOn(s, var_mushroom, vnl::Local());
        vnl::SetOn(s, var_empty_run, vnl::Bool(true));
        VNL_EXIT;
    }
    VNL_LINE(52);
    vnl::SetOn(s, var_timer, names::Vis(self, other, "squirrel_pull_frames"));
    // Keeps the place where the mushroom stood, from which the step pulls it to the mouth.
    vnl::SetOn(s, var_grab_x, vnl::GetOn(m, var_x));
    vnl::SetOn(s, var_grab_y, vnl::GetOn(m, var_y));
    vnl::SetOn(m, var_stolen, vnl::Bool(true));
    return result;
}

VNL_SCRIPT(squirrels_step) {
    // Runs once per step: first the spawn timer, then each squirrel in turn. For a squirrel the
    // order is lost target, movement by state, held mushroom, departure.
    VNL_LINE(60);
    const vnl::Local view = VNL_CALL_SCRIPT(squirrel_view);
    vnl::RootScope keepView(view);
    VNL_LINE(61);
    // The timer stands still while there is nothing to take, so the wait goes on from where it
    // stopped.
    if (vnl::Truth(VNL_CALL_SCRIPT(squirrel_any_target))) {
        const double t = vnl::Real(vnl::GetGlobal(var_squirrel_timer)) - vnl::Real(VNL_CALL_SCRIPT(animal_timer_step));
        vnl::SetGlobal(var_squirrel_timer, t);
        if (names::Le(t, 0)) {
            // Renewed before the pick, so a pick that finds no suitable trees waits a whole
            // interval again instead of searching at each step.
            vnl::SetGlobal(var_squirrel_timer,
                           VNL_CALL_SCRIPT(animal_interval, names::Word("squirrel_spawn_interval")));
            const vnl::Local pick = VNL_CALL_SCRIPT(squirrel_pick, view, vnl::Bool(false));
            if (RValue_Kind(&pick) != VALUE_UNDEFINED) {
                vnl::RootScope keepPick(pick);
                VNL_CALL_SCRIPT(squirrel_spawn, pick, view);
            }
        }
    }
    VNL_LINE(62);
    const double speed = names::BalN(self, other, "squirrel_speed");
    const double runSpeed = names::BalN(self, other, "squirrel_run_speed");
    // The squirrels that stay, held by a rooted struct until they replace the list.
    vnl::Local box = names::Struct(self, other);
    vnl::RootScope keepBox(box);
    vnl::Local kept = vnl::Array(self);
    vnl::SetOn(box, var_trees, kept);
    const auto vis = [&](const char* key) { return names::VisN(self, other, key); };
    for (int32_t i = 0; i < names::Length(vnl::GetGlobal(var_squirrels)); ++i) {
        const vnl::Local s = vnl::Item(vnl::GetGlobal(var_squirrels), i);
        VNL_LINE(63);
        vnl::Local m = vnl::GetOn(s, var_mushroom);
        // The target has gone from the mushroom list, so the run becomes an empty one. A squirrel
        // climbing down turns back up the trunk it is on; in the other states it finishes its way
        // and leaves by the tree it reaches.
        if (!names::Flag(s, var_empty_run) &&
            (RValue_Kind(&m) == VALUE_UNDEFINED || names::Lt(vnl::Real(VNL_CALL_SCRIPT(mushroom_index_of, m)), 0))) {
            vnl::SetOn(s, var_mushroom, vnl::Local());
            m = vnl::Local();
            vnl::SetOn(s, var_empty_run, vnl::Bool(true));
            if (names::Eq(names::Num(s, var_state), 0)) VNL_CALL_SCRIPT(squirrel_flip_up, s);
        }
        const bool hasM = RValue_Kind(&m) != VALUE_UNDEFINED;
        const double state = names::Num(s, var_state);
        VNL_LINE(64);
        if (names::Eq(state, 0)) {
            VNL_CALL_SCRIPT(squirrel_animate, s);
            // The trunk's edge differs from row to row, so x is worked out again for each new y.
            const double y = names::Num(s, var_y) + speed;
            vnl::SetOn(s, var_y, y);
            vnl::SetOn(s, var_x, SqClimbX(self, other, vnl::GetOn(s, var_mirror), names::Num(s, var_angle),
                                        vnl::GetOn(s, var_tree), names::Num(s, var_side), y));
            const double mouthY = SqPointY(self, other, s, "squirrel_mouth_x", "squirrel_mouth_y");
            if (names::Flag(s, var_direct)) {
                // Read anew at each step, so the stop follows a mushroom that moves. An empty run
                // keeps the height it was spawned with.
                if (hasM) vnl::SetOn(s, var_stop_y, VNL_CALL_SCRIPT(squirrel_bite_y, m));
                if (names::Ge(mouthY, names::Num(s, var_stop_y))) {
                    if (hasM) VNL_CALL_SCRIPT(squirrel_grab, s);
                    VNL_CALL_SCRIPT(squirrel_flip_up, s);
                }
            } else {
                const double runY = vnl::Real(VNL_CALL_SCRIPT(squirrel_run_y));
                const double land = runY - vis("squirrel_jump_gap");
                if (names::Ge(y, land)) {
                    // Puts the squirrel at the exact jump height even when its speed carried it
                    // past, so each jump down begins equally far above the ground.
                    vnl::SetOn(s, var_y, land);
                    const double dir = names::Num(s, var_dir);
                    VNL_CALL_SCRIPT(squirrel_turn_start, s, 1, 90 * dir,
                                    names::Num(s, var_x) + dir * vis("squirrel_jump_dx"), runY);
                }
            }
        } else if (names::Eq(state, 1)) {
            VNL_CALL_SCRIPT(squirrel_animate, s);
            if (vnl::Truth(VNL_CALL_SCRIPT(squirrel_turn_step, s))) {
                vnl::SetOn(s, var_state, 2);
                // Remembers the height at which the jump ended; state 2 sets y back to it at each
                // step.
                vnl::SetOn(s, var_run_line, vnl::GetOn(s, var_y));
            }
        } else if (names::Eq(state, 2)) {
            VNL_LINE(66);
            VNL_CALL_SCRIPT(squirrel_animate, s);
            VNL_CALL_SCRIPT(squirrel_check_repeller, s);
            // The repeller check may have dropped the target, so m is read again here, and so is
            // the direction below.
            m = vnl::GetOn(s, var_mushroom);
            const double dir = names::Num(s, var_dir);
            const double x = names::Num(s, var_x) + dir * runSpeed;
            vnl::SetOn(s, var_x, x);
            vnl::SetOn(s, var_y, vnl::GetOn(s, var_run_line));
            // Running right ends on a trunk's left side and running left on its right side, hence
            // the side opposite to dir.
            const double toAngle = 180 * dir, newSide = -dir;
            const double jumpY = names::Num(s, var_y) - vis("squirrel_jump_gap");
            const vnl::Local target = vnl::GetOn(s, var_target_tree);
            // Where the squirrel would cling after the jump, worked out with the angle, side and
            // height it will have then.
            const double landX = SqClimbX(self, other, vnl::GetOn(s, var_mirror), toAngle, target, newSide, jumpY);
            // Jumps once it is within the jump length of landX. Running right with landX 500 and
            // length 30 that is from x 470 on; running left it is from 530 down, and the factor
            // dir makes one test serve both.
            if (names::Ge((x - (landX - dir * vis("squirrel_jump_dx"))) * dir, 0)) {
                // Tree and side change before the jump ends, because state 4 follows them from its
                // first step.
                vnl::SetOn(s, var_tree, target);
                vnl::SetOn(s, var_side, newSide);
                VNL_CALL_SCRIPT(squirrel_turn_start, s, 3, toAngle, landX, jumpY);
            }
        } else if (names::Eq(state, 3)) {
            VNL_CALL_SCRIPT(squirrel_animate, s);
            if (vnl::Truth(VNL_CALL_SCRIPT(squirrel_turn_step, s))) vnl::SetOn(s, var_state, 4);
        } else if (names::Eq(state, 4)) {
            VNL_LINE(68);
            VNL_CALL_SCRIPT(squirrel_animate, s);
            const double y = names::Num(s, var_y) - speed;
            vnl::SetOn(s, var_y, y);
            vnl::SetOn(s, var_x, SqClimbX(self, other, vnl::GetOn(s, var_mirror), names::Num(s, var_angle),
                                        vnl::GetOn(s, var_tree), names::Num(s, var_side), y));
            if (hasM && !names::Flag(m, var_stolen)) {
                const double mouthY = SqPointY(self, other, s, "squirrel_mouth_x", "squirrel_mouth_y");
                // Going up, y shrinks, so the mouth has arrived when it is at or above the bite
                // height.
                if (names::Le(mouthY, vnl::Real(VNL_CALL_SCRIPT(squirrel_bite_y, m)))) {
                    VNL_CALL_SCRIPT(squirrel_grab, s);
                    VNL_CALL_SCRIPT(squirrel_flip_down, s);
                    // Heads home whether or not the grab worked. After the turn downward,
                    // reversing dir makes it point away from the trunk on the squirrel's side.
                    vnl::SetOn(s, var_dir, -names::Num(s, var_dir));
                    vnl::SetOn(s, var_target_tree, vnl::GetOn(s, var_home));
                }
            }
        }
        VNL_LINE(70);
        // Runs after the grab in the same step, so a pull of 10 frames starts at t 0.1 rather than
        // 0 and ends with the timer at 0.
        vnl::SetOn(s, var_timer, std::max(0.0, names::Num(s, var_timer) - 1));
        if (RValue_Kind(&m) != VALUE_UNDEFINED && names::Flag(m, var_stolen)) {
            const vnl::Local pose = VNL_CALL_SCRIPT(squirrel_hold_pose, s);
            vnl::RootScope keepPose(pose);
            // The pose is new at each step, so the pull aims at the moving mouth. Once t reaches 1
            // the mushroom sits exactly in the pose and follows without lag.
            const double t = 1 - names::Num(s, var_timer) / std::max(1.0, vis("squirrel_pull_frames"));
            const double e = SqEase(t);
            vnl::SetOn(m, var_x, SqLerp(names::Num(s, var_grab_x), names::Num(pose, var_x), e));
            vnl::SetOn(m, var_y, SqLerp(names::Num(s, var_grab_y), names::Num(pose, var_y), e));
            // The scale goes from 1 to the carrying scale. For a squirrel facing the other way
            // that is negative, so the mushroom narrows to nothing and widens again mirrored.
            vnl::SetOn(m, var_hold_xscale, SqLerp(1, names::Num(pose, var_xscale), e));
            vnl::SetOn(m, var_hold_yscale, SqLerp(1, names::Num(pose, var_yscale), e));
            vnl::SetOn(m, var_hold_angle, names::Num(pose, var_angle) * e);
        }
        VNL_LINE(72);
        // Only a climbing squirrel can leave, since a new one also starts above this line. Its
        // tail hangs lowest: with sky 100 and a tail drop of 30 it goes once y is below 62.
        if (names::Eq(names::Num(s, var_state), 4) &&
            names::Lt(names::Num(s, var_y) + vnl::Real(VNL_CALL_SCRIPT(squirrel_tail_drop)) + 8,
                      vnl::Real(VNL_CALL_SCRIPT(squirrel_sky_y, vnl::GetOn(s, var_tree), view)))) {
            const double index =
                RValue_Kind(&m) == VALUE_UNDEFINED ? -1 : vnl::Real(VNL_CALL_SCRIPT(mushroom_index_of, m));
            // Only a stolen mushroom goes with the squirrel. After a refused grab m can still
            // refer to the mushroom in this step, and that one stays with the player.
            if (index >= 0 && names::Flag(m, var_stolen)) {
                // The index was looked up just above, as earlier removals in this loop may have
                // shifted the list. The follow-up scripts run after the deletion, before another
                // squirrel looks up its mushroom.
                VNL_CALL(array_delete, vnl::GetGlobal(var_mushrooms), index, 1);
                VNL_CALL_SCRIPT(animals_reindex_after_removal, index);
                VNL_CALL_SCRIPT(animals_rebind);
            }
            // Skipping the push below is what removes the squirrel.
            continue;
        }
        VNL_CALL(array_push, kept, s);
    }
    VNL_LINE(74);
    // Replaced only after the loop: shortening the list while it is walked would make the index
    // skip a squirrel.
    vnl::SetGlobal(var_squirrels, kept);
    return result;
}

}  // namespace scr_life
