// scr_life: the crow's claw geometry and the choice of its mushroom. A
// crow's position is the room point of its frame-0 claws, pixel (74, 83) of
// every frame; the claw table gives where the claws are in each frame, so
// the dive can aim them and a carried mushroom can hang from them. Also the
// sky line crows start from and leave above, and the record of a new crow.
#include <algorithm>
#include <cmath>

#include "game/scr_life/scr_life.h"
#include "game/scr_life/scr_life_crows.h"
#include "game/scr_life/scr_life_names.h"
#include "game/scr_life/scr_life_squirrels.h"

namespace scr_life {

namespace crow {
// Expands to one variable record per name in SCR_LIFE_CROW_VARS; the header declares the same
// names extern, so a name added to that list gets both its declaration and its definition.
#define SCR_LIFE_CROW_DEFINE_VAR(id) VNL_VAR(id);
SCR_LIFE_CROW_VARS(SCR_LIFE_CROW_DEFINE_VAR)
#undef SCR_LIFE_CROW_DEFINE_VAR
}  // namespace crow

namespace {
using namespace sq;
using namespace crow;

// The claw point of each frame, unscaled px from the frame's top-left.
constexpr double kCrowClaws[9][2] = {{74, 83}, {70, 82}, {70, 80}, {70, 77}, {76, 95},
                                 {76, 81}, {74, 79}, {74, 81}, {74, 83}};

// Turns a frame value into a row that is sure to exist: the fraction is cut and the ends are
// clamped, so 5.9 gives 5, -2 gives 0 and 12 gives 8. NaN needs its own test, as clamp would let
// it through and casting it to int is undefined.
int CrowClawRow(double frame) {
    if (std::isnan(frame)) return 0;
    return int(std::trunc(std::clamp(frame, 0.0, 8.0)));
}

double CrowSheet(CInstance* self, CInstance* other, const ::vnl::FunctionRecord& fn) {
    return vnl::Real(vnl::CallBuiltin(self, other, fn, kSprCrow));
}

// Compares the mushroom with the one held by each squirrel in turn and stops at the first match.
bool CrowChosenBySquirrel(CInstance* self, CInstance* other, const RValue& m) {
    const vnl::Local list = vnl::GetGlobal(var_squirrels);
    for (int32_t i = 0; i < names::Length(list); ++i) {
        if (Same(names::Opt(self, other, vnl::Item(list, i), var_mushroom), m)) return true;
    }
    return false;
}

}  // namespace

// Unscaled width of one of the nine frames. It is floored to whole pixels, so a sheet 1000 wide
// gives 111.
VNL_SCRIPT(crow_frame_w) {
    VNL_LINE(1);
    VNL_RETURN(std::floor(CrowSheet(self, other, fn_sprite_get_width) / 9));
}

VNL_SCRIPT(crow_claw) {
    VNL_LINE(2);
    const double* c = kCrowClaws[CrowClawRow(vnl::Real(VNL_ARG(0)))];
    VNL_RETURN(vnl::Array(self, c[0], c[1]));
}

VNL_SCRIPT(crow_below_claws) {
    VNL_LINE(3);
    VNL_RETURN((CrowSheet(self, other, fn_sprite_get_height) - kCrowClaws[0][1]) * names::VisN(self, other, "crow_scale"));
}

// Scaled shift of a frame's claws from those of frame 0, which is the crow's own position. The art
// faces left, so x flips with -dir: frame 4 with dir 1 at scale 1 gives (76 - 74) * -1 = -2 and 95
// - 83 = 12.
VNL_SCRIPT(crow_claw_offset) {
    VNL_LINE(4);
    const double s = names::VisN(self, other, "crow_scale");
    const double* c = kCrowClaws[CrowClawRow(vnl::Real(VNL_ARG(0)))];
    const double dir = vnl::Real(VNL_ARG(1));
    VNL_RETURN(vnl::Array(self, (c[0] - kCrowClaws[0][0]) * -dir * s, (c[1] - kCrowClaws[0][1]) * s));
}

// Offset from a mushroom's y to the height where the claws hold it. With a bbox top of 4, a y
// origin of 60 and 6 px into the cap it is 4 - 60 + 6 = -50. The dive adds it to find the grab
// point, and carrying subtracts it to hang the mushroom back.
VNL_SCRIPT(crow_cap_dy) {
    VNL_LINE(5);
    const vnl::Local sprite = VNL_CALL_SCRIPT(mushroom_type_sprite, vnl::GetOn(VNL_ARG(0), var_type));
    VNL_RETURN(vnl::Real(VNL_CALL(sprite_get_bbox_top, sprite)) - vnl::Real(VNL_CALL(sprite_get_yoffset, sprite)) +
               names::VisN(self, other, "crow_grab_into_cap_px"));
}

VNL_SCRIPT(crow_can_take) {
    VNL_LINE(6);
    const vnl::Local m(VNL_ARG(0));
    // The squirrel test comes last because it walks a list; the cheap flag tests usually settle
    // the answer first. A carried_by of -1 means that no hedgehog has the mushroom.
    VNL_RETURN(vnl::Bool(!names::Flag(m, var_stolen) && !names::Flag(m, var_crow_target) &&
                         names::Eq(names::Num(m, var_carried_by), -1) && !CrowChosenBySquirrel(self, other, m)));
}

// Picks at random among the takeable mushrooms in view, or among all takeable ones when none is in
// view. Returns undefined when there is nothing to take, which callers must test before spawning.
VNL_SCRIPT(crow_pick) {
    VNL_LINE(7);
    const vnl::Local view(VNL_ARG(0));
    const vnl::Local typeArg(argc > 1 ? VNL_ARG(1) : vnl::Local());
    // A missing or negative type accepts any mushroom.
    const double type = RValue_Kind(&typeArg) == VALUE_UNDEFINED ? -1 : vnl::Real(typeArg);
    // Both pools, held by a rooted struct while the walk runs.
    vnl::Local box = names::Struct(self, other);
    vnl::RootScope keepBox(box);
    vnl::Local seen = vnl::Array(self), all = vnl::Array(self);
    vnl::SetOn(box, var_left, seen);
    vnl::SetOn(box, var_right, all);
    const double vx = names::Num(view, var_x), vy = names::Num(view, var_y);
    const double vw = names::Num(view, var_w), vh = names::Num(view, var_h);
    const vnl::Local list = vnl::GetGlobal(var_mushrooms);
    for (int32_t i = 0; i < names::Length(list); ++i) {
        const vnl::Local m = vnl::Item(list, i);
        VNL_LINE(8);
        if (!vnl::Truth(VNL_CALL_SCRIPT(crow_can_take, m))) continue;
        if (names::Ge(type, 0) && !names::Eq(names::Num(m, var_type), type)) continue;
        VNL_CALL(array_push, all, m);
        const double mx = names::Num(m, var_x), my = names::Num(m, var_y);
        // Visible means strictly inside the view, with 40 px cut off at the left and right: a view
        // at x 100 and 800 wide accepts 140 < mx < 860.
        if (names::Gt(mx, vx + 40) && names::Lt(mx, vx + vw - 40) && names::Gt(my, vy) && names::Lt(my, vy + vh))
            VNL_CALL(array_push, seen, m);
    }
    VNL_LINE(9);
    const vnl::Local& pool = names::Length(seen) > 0 ? seen : all;
    const int32_t n = names::Length(pool);
    if (n == 0) VNL_RETURN(vnl::Local());
    // irandom includes its upper bound, so n - 1 is the last valid index.
    VNL_RETURN(vnl::Item(pool, int32_t(vnl::Real(VNL_CALL(irandom, n - 1)))));
}

// Takes the higher of world y 0 and the view's top, then goes up by the margin and 10 px more.
// With margin 30, a view at y -200 gives -240 and a view at y 150 gives -40.
VNL_SCRIPT(crow_sky_y) {
    VNL_LINE(10);
    VNL_RETURN(std::min(0.0, names::Num(VNL_ARG(0), var_y)) - vnl::Real(VNL_ARG(1)) - 10);
}

// Expects a mushroom that has already passed crow_can_take, as nothing is checked here. The new
// crow goes to the end of the crows array, where crow_due looks it up.
VNL_SCRIPT(crow_spawn) {
    VNL_LINE(20);
    const vnl::Local m(VNL_ARG(0)), view(VNL_ARG(1));
    const vnl::Local dirArg(argc > 2 ? VNL_ARG(2) : vnl::Local());
    const double dir = RValue_Kind(&dirArg) == VALUE_UNDEFINED ? vnl::Real(VNL_CALL(choose, -1, 1)) : vnl::Real(dirArg);
    VNL_LINE(21);
    const double sy = vnl::Real(VNL_CALL_SCRIPT(crow_sky_y, view, VNL_CALL_SCRIPT(crow_below_claws)));
    // Starts behind the mushroom as seen along the flight: mushroom x 500, dir 1 and a dive length
    // of 300 give a start at 200.
    const double x0 = names::Num(m, var_x) - dir * names::VisN(self, other, "crow_dive_dx_px");
    const double grabY = names::Num(m, var_y) + vnl::Real(VNL_CALL_SCRIPT(crow_cap_dy, m));
    // Reserves the mushroom from now on, so crow_can_take refuses it to a second crow while this
    // one is still diving.
    vnl::SetOn(m, var_crow_target, vnl::Bool(true));
    VNL_LINE(22);
    vnl::Local c = names::Struct(self, other);
    vnl::RootScope keep(c);
    // State 0 is the dive, 1 the pause at the grab and 2 the climb or flight.
    vnl::SetOn(c, var_state, 0);
    vnl::SetOn(c, var_dir, dir);
    vnl::SetOn(c, var_x, x0);
    vnl::SetOn(c, var_y, sy);
    // x0 and y0 stay at the start of the dive while x and y move; crows_step interpolates from
    // them.
    vnl::SetOn(c, var_x0, x0);
    vnl::SetOn(c, var_y0, sy);
    vnl::SetOn(c, var_grab_x, vnl::GetOn(m, var_x));
    vnl::SetOn(c, var_grab_y, grabY);
    vnl::SetOn(c, var_t, 0);
    vnl::SetOn(c, var_frame, 0);
    vnl::SetOn(c, var_frame_timer, names::Vis(self, other, "crow_frame_interval"));
    vnl::SetOn(c, var_timer, 0);
    vnl::SetOn(c, var_speed, 0);
    vnl::SetOn(c, var_flee, vnl::Bool(false));
    vnl::SetOn(c, var_mushroom, m);
    vnl::Local crows = vnl::GetGlobal(var_crows);
    // The first crow finds no array yet. The new one is read back from the global, so the push
    // below goes to the array the global holds.
    if (RValue_Kind(&crows) != VALUE_ARRAY) {
        crows = vnl::Array(self);
        vnl::SetGlobal(var_crows, crows);
        crows = vnl::GetGlobal(var_crows);
    }
    VNL_CALL(array_push, crows, c);
    return result;
}

}  // namespace scr_life
