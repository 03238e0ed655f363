// scr_life: the hedgehogs. They come on a spawn timer from just outside one
// side of the stretch of world the camera can show, walk to the far side,
// take the first mushroom within reach that they may take, carry it on the
// back and leave with it: a carrying hedgehog that walks out past the far
// border deletes its mushroom. Every deletion of a mushroom keeps the link
// between a mushroom's carried_by and its hedgehog's carrying right through
// animals_reindex_after_removal and animals_rebind.
#include <cmath>

#include "game/scr_game/scr_game_camera.h"
#include "game/scr_life/scr_life.h"
#include "game/scr_life/scr_life_names.h"
#include "game/scr_life/scr_life_squirrels.h"
#include "game/scr_life/scr_life_consume.h"

namespace scr_life {

namespace {


// Puts the hedgehog on the ground line with empty paws: carrying -1 stands for no mushroom.
vnl::Local NewHedgehog(CInstance* self, CInstance* other, double x, double dir) {
    return VNL_NEW(row_Hedgehog, x, names::Wld(self, other, "surface_height_px"), dir,
                   names::Bal(self, other, "hedgehog_speed"), names::Vis(self, other, "hedgehog_frame_interval"), -1);
}

double TypeOf(const RValue& m) { return names::Num(m, var_type); }

}  // namespace

// function Hedgehog(_x, _y, _dir, _speed, _frame_timer, _carrying) constructor
VNL_CONSTRUCTOR(Hedgehog) {
    VNL_LINE(1);
    vnl::Set(self, var_x, VNL_ARG(0));
    vnl::Set(self, var_y, VNL_ARG(1));
    vnl::Set(self, var_dir, VNL_ARG(2));
    vnl::Set(self, var_speed, VNL_ARG(3));
    vnl::Set(self, var_frame, 0);
    vnl::Set(self, var_frame_timer, VNL_ARG(4));
    // carrying is an index into the mushroom list, not a reference, so a removal from that list
    // must be followed by animals_reindex_after_removal.
    vnl::Set(self, var_carrying, VNL_ARG(5));
    return result;
}

// Gives the left and right ends of the visible world. The view width is added to x2 because the
// bounds are for the camera's position, its left edge: x1 0, x2 3000 and a view 960 wide give 0 to
// 3960.
VNL_SCRIPT(hedgehog_world_span) {
    VNL_LINE(10);
    // The view's size as the forest controller set it (0 before it has).
    const auto size = [](const ::vnl::VariableRecord& v) {
        const vnl::Local n = vnl::GetGlobal(v);
        return RValue_Kind(&n) == VALUE_NUMBER ? n.val : 0.0;
    };
    const double vw = size(var_view_w);
    const vnl::Local b = vnl::CallScript(self, other, scr_game::camera::vnl_Script_camera_bounds, vw, size(var_view_h));
    vnl::Local span = names::Struct(self, other);
    vnl::RootScope keep(span);
    vnl::SetOn(span, var_left, vnl::GetOn(b, var_x1));
    vnl::SetOn(span, var_right, vnl::Add(vnl::GetOn(b, var_x2), vw));
    VNL_RETURN(span);
}

// The same margin serves for entering and leaving, so a hedgehog appears and vanishes a full frame
// width and 60 px beyond the border.
VNL_SCRIPT(hedgehog_border_margin) {
    VNL_LINE(15);
    VNL_RETURN(vnl::Real(VNL_CALL_SCRIPT(hedgehog_frame_w)) + 60);
}

// Decides by type alone; whether the mushroom is carried, stolen or a crow's target is left to the
// callers.
VNL_SCRIPT(hedgehog_takes) {
    VNL_LINE(20);
    const double t = TypeOf(VNL_ARG(0));
    VNL_RETURN(vnl::Bool(!names::Eq(t, 3) && !names::Eq(t, 7) && !names::Eq(t, 4)));
}

VNL_SCRIPT(animal_spawn_hedgehog) {
    VNL_LINE(30);
    const vnl::Local span = VNL_CALL_SCRIPT(hedgehog_world_span);
    const double m = vnl::Real(VNL_CALL_SCRIPT(hedgehog_border_margin));
    const bool fromLeft = vnl::Truth(VNL_CALL(choose, true, false));
    // Starts outside one border and heads for the other, dir 1 from the left and -1 from the
    // right.
    const double x = fromLeft ? names::Num(span, var_left) - m : names::Num(span, var_right) + m;
    const vnl::Local h = NewHedgehog(self, other, x, fromLeft ? 1 : -1);
    VNL_CALL(array_push, vnl::GetGlobal(var_animals), h);
    return result;
}

// Runs the spawn timer, then moves the hedgehogs, lets them take and carry mushrooms, and collects
// those still inside. The mushroom links are rebuilt last, once the new list is in place.
VNL_SCRIPT(animals_step) {
    VNL_LINE(40);
    vnl::SetGlobal(var_hedgehog_timer,
                   vnl::Real(vnl::GetGlobal(var_hedgehog_timer)) - vnl::Real(VNL_CALL_SCRIPT(animal_timer_step)));
    if (names::Le(vnl::Real(vnl::GetGlobal(var_hedgehog_timer)), 0)) {
        // Sets a fresh interval instead of adding to the old value, so at most one hedgehog comes
        // per call however far the timer ran below 0.
        vnl::SetGlobal(var_hedgehog_timer, VNL_CALL_SCRIPT(animal_interval, names::Word("hedgehog_spawn_interval")));
        VNL_CALL_SCRIPT(animal_spawn_hedgehog);
    }
    VNL_LINE(41);
    const vnl::Local span = VNL_CALL_SCRIPT(hedgehog_world_span);
    const double left = names::Num(span, var_left), right = names::Num(span, var_right);
    const double margin = vnl::Real(VNL_CALL_SCRIPT(hedgehog_border_margin));
    const double reach = names::BalN(self, other, "hedgehog_reach_px");
    // Read after the spawn, so a new hedgehog takes its first step in this call.
    const vnl::Local list = vnl::GetGlobal(var_animals);
    // keep holds a subset of the hedgehogs of the global array, which keeps
    // them all in the collector's sight until it is replaced at the end.
    vnl::Local keep = vnl::Array(self);
    for (int32_t i = 0; i < names::Length(list); ++i) {
        const vnl::Local h = vnl::Item(list, i);
        VNL_LINE(42);
        const double dir = names::Num(h, var_dir);
        // The step is made first; the reach, the carried mushroom and the border test below all
        // use the new x.
        const double x = names::Num(h, var_x) + dir * names::Num(h, var_speed);
        vnl::SetOn(h, var_x, x);
        const double ft = names::Num(h, var_frame_timer) - 1;
        vnl::SetOn(h, var_frame_timer, ft);
        if (names::Le(ft, 0)) {
            vnl::SetOn(h, var_frame_timer, names::Vis(self, other, "hedgehog_frame_interval"));
            // Walks through frames 0 to 5 and wraps: 5 + 1 gives 0.
            vnl::SetOn(h, var_frame, std::fmod(names::Num(h, var_frame) + 1, 6));
        }
        VNL_LINE(43);
        // Fetched anew for each hedgehog, as one before it may have left and taken a mushroom out
        // of the list.
        const vnl::Local shrooms = vnl::GetGlobal(var_mushrooms);
        for (int32_t j = 0; j < names::Length(shrooms); ++j) {
            const vnl::Local mu = vnl::Item(shrooms, j);
            const double t = TypeOf(mu);
            if (names::Eq(t, 3) || !names::Eq(names::Num(mu, var_carried_by), -1)) continue;
            // Reach is measured along x alone, with no regard to height.
            if (names::Gt(std::fabs(names::Num(mu, var_x) - x), reach)) continue;
            if (names::Eq(t, 2) && names::Flag(mu, var_active)) continue;
            // The carrying test is inside the loop, so after one take the rest are refused. The
            // first fitting mushroom in list order wins, not the nearest.
            if (!vnl::Truth(VNL_CALL_SCRIPT(hedgehog_takes, mu)) || !names::Eq(names::Num(h, var_carrying), -1) ||
                names::Flag(mu, var_crow_target) || names::Flag(mu, var_stolen)) {
                continue;
            }
            // Both ends of the link are set together. i is a place in the old list, which may
            // shift when others leave, so it holds until animals_rebind rewrites it below.
            vnl::SetOn(mu, var_carried_by, i);
            vnl::SetOn(h, var_carrying, j);
        }
        VNL_LINE(44);
        const double carrying = names::Num(h, var_carrying);
        // An index past the end of the list is treated as carrying nothing.
        const bool holds = !names::Eq(carrying, -1) && carrying < names::Length(shrooms);
        if (holds) {
            const vnl::Local cm = vnl::Item(shrooms, int32_t(carrying));
            // Moves the mushroom with the back of the walk frame now shown, so it bobs with the
            // step.
            const vnl::Local p = VNL_CALL_SCRIPT(hedgehog_back_point, x, vnl::GetOn(h, var_y), dir,
                                                 vnl::GetOn(h, var_frame));
            vnl::SetOn(cm, var_x, vnl::Item(p, 0));
            vnl::SetOn(cm, var_y, vnl::Item(p, 1));
            vnl::SetOn(cm, var_carry_angle, -dir * names::VisN(self, other, "hedgehog_carry_angle"));
        }
        VNL_LINE(45);
        // Tests the border the hedgehog is walking towards. One that has just appeared beyond the
        // left border with dir 1 is therefore not out; with right 3960 and margin 160 it leaves
        // once x passes 4120.
        const bool out = (names::Lt(dir, 0) && names::Lt(x, left - margin)) ||
                         (names::Gt(dir, 0) && names::Gt(x, right + margin));
        if (!out) {
            VNL_CALL(array_push, keep, h);
            continue;
        }
        if (holds) {
            VNL_CALL(array_delete, shrooms, carrying, 1);
            // The global list still has all the hedgehogs here, so the indexes of those already
            // handled and those yet to come are shifted alike. The leaving one loses its index
            // too.
            VNL_CALL_SCRIPT(animals_reindex_after_removal, carrying);
        }
    }
    VNL_LINE(46);
    // Must come before animals_rebind, which writes places in the global list. If hedgehog 0 left,
    // the one at place 1 is now at 0 and its mushroom has to say so.
    vnl::SetGlobal(var_animals, keep);
    VNL_CALL_SCRIPT(animals_rebind);
    return result;
}

// Call once for each removed mushroom, with the index it had before the removal. After removing 3,
// a carrying of 3 becomes -1, 5 becomes 4 and 2 stays.
VNL_SCRIPT(animals_reindex_after_removal) {
    VNL_LINE(50);
    const double index = vnl::Real(VNL_ARG(0));
    const vnl::Local list = vnl::GetGlobal(var_animals);
    for (int32_t i = 0; i < names::Length(list); ++i) {
        const vnl::Local h = vnl::Item(list, i);
        const double c = names::Num(h, var_carrying);
        if (names::Eq(c, index)) {
            vnl::SetOn(h, var_carrying, -1);
        } else if (names::Gt(c, index)) {
            vnl::SetOn(h, var_carrying, c - 1);
        }
    }
    return result;
}

// Rebuilds carried_by from carrying, which is taken as the truth. The carrying indexes must
// already match the mushroom list, so shift them first after a removal.
VNL_SCRIPT(animals_rebind) {
    VNL_LINE(60);
    const vnl::Local shrooms = vnl::GetGlobal(var_mushrooms);
    const int32_t n = names::Length(shrooms);
    // Clears all the links first, so a mushroom whose hedgehog is gone ends up free.
    for (int32_t j = 0; j < n; ++j) vnl::SetOn(vnl::Item(shrooms, j), var_carried_by, -1);
    const vnl::Local list = vnl::GetGlobal(var_animals);
    for (int32_t i = 0; i < names::Length(list); ++i) {
        const vnl::Local h = vnl::Item(list, i);
        const double c = names::Num(h, var_carrying);
        if (!names::Eq(c, -1) && c >= 0 && c < n) {
            vnl::SetOn(vnl::Item(shrooms, int32_t(c)), var_carried_by, i);
        } else {
            // An index outside the list is reset, which leaves the hedgehog free to take another
            // mushroom.
            vnl::SetOn(h, var_carrying, -1);
        }
    }
    return result;
}

// Sends a hedgehog in from the edge of the view, not from the world border. The mushroom found
// here sets the side it comes from and is not reserved: animals_step lets it take the first one it
// can on the way.
VNL_SCRIPT(hedgehog_summon) {
    VNL_LINE(70);
    const vnl::Local v = VNL_CALL_SCRIPT(squirrel_view);
    const double vx = names::Num(v, var_x), vw = names::Num(v, var_w);
    const double cx = vx + vw * 0.5;
    const vnl::Local shrooms = vnl::GetGlobal(var_mushrooms);
    int32_t best = -1;
    double bestX = 0;
    for (int32_t j = 0; j < names::Length(shrooms); ++j) {
        const vnl::Local mu = vnl::Item(shrooms, j);
        if (!vnl::Truth(VNL_CALL_SCRIPT(hedgehog_takes, mu)) || !names::Eq(names::Num(mu, var_carried_by), -1) ||
            names::Flag(mu, var_stolen)) {
            continue;
        }
        const double mx = names::Num(mu, var_x);
        // Keeps the mushroom nearest to the middle of the view; on a tie the earlier one stays.
        if (best < 0 || names::Lt(std::fabs(mx - cx), std::fabs(bestX - cx))) {
            best = j;
            bestX = mx;
        }
    }
    VNL_LINE(73);
    double dir;
    if (best < 0) {
        dir = vnl::Real(VNL_CALL(choose, -1, 1));
    } else {
        // Enters from the side opposite the mushroom, so it walks across the middle to reach it.
        // With a view from 0 to 960, a mushroom at 700 gives dir 1 and a start at the left; one at
        // 200 gives dir -1 and a start at the right.
        dir = names::Ge(bestX, cx) ? 1 : -1;
    }
    const double off = vnl::Real(VNL_CALL_SCRIPT(hedgehog_frame_w)) + 40;
    const double x = dir > 0 ? vx - off : vx + vw + off;
    const vnl::Local h = NewHedgehog(self, other, x, dir);
    VNL_CALL(array_push, vnl::GetGlobal(var_animals), h);
    // The hedgehog comes in both cases; the word tells whether a mushroom was found for it.
    VNL_RETURN(names::Word(best >= 0 ? "hedgehog" : "hedgehog (nothing to carry)"));
}

}  // namespace scr_life
