// scr_life: the crows' frame. The spawn schedule first (the ordinary crow
// timer and the two experience timers, each running only while a mushroom
// of its kind can be taken, warning ahead and launching the due crow), then
// every crow one frame on: the dive at its mushroom's cap, the grab, the
// climb with the mushroom hanging from its claws, or the flight from a
// stench beam. A crow that has climbed out of the sky is dropped, and the
// mushroom it carried leaves the mushroom list.
#include <algorithm>
#include <cmath>

#include "game/scr_life/scr_life.h"
#include "game/scr_life/scr_life_92.h"
#include "game/scr_life/scr_life_crows.h"
#include "game/scr_life/scr_life_names.h"
#include "game/scr_life/scr_life_squirrels.h"

namespace scr_life {

namespace {
using namespace sq;
using namespace crow;

// Whether some mushroom a crow may take exists (of type 6 only, if asked).
bool CrowAnyTakeable(CInstance* self, CInstance* other, bool experienceOnly) {
    const vnl::Local list = vnl::GetGlobal(var_mushrooms);
    for (int32_t i = 0; i < names::Length(list); ++i) {
        const vnl::Local m = vnl::Item(list, i);
        if (experienceOnly && !names::Eq(names::Num(m, var_type), 6)) continue;
        // One hit is enough. crows_step asks this before it touches a timer, so the timers stand
        // still while nothing can be taken.
        if (vnl::Truth(vnl::CallScript(self, other, vnl_Script_crow_can_take, m))) return true;
    }
    return false;
}

}  // namespace

// The schedule runs before the movement, so a crow launched here is already in the list read below
// and makes its first dive step in the same call.
VNL_SCRIPT(crows_step) {
    VNL_LINE(1);
    const vnl::Local view = VNL_CALL_SCRIPT(squirrel_view);
    vnl::RootScope keepView(view);
    // The ordinary crow.
    if (CrowAnyTakeable(self, other, false)) {
        VNL_LINE(2);
        double timer = vnl::Real(vnl::GetGlobal(var_crow_timer)) - vnl::Real(VNL_CALL_SCRIPT(animal_timer_step));
        vnl::SetGlobal(var_crow_timer, timer);
        // The warning check comes before the due test, so the slot's pending pick is settled by
        // the time crow_due looks for it. Type -1 accepts any mushroom.
        VNL_CALL_SCRIPT(crow_warn_check, 0, timer, view, -1);
        if (names::Le(timer, 0)) {
            // The timer restarts whether or not crow_due ends up launching a crow.
            vnl::SetGlobal(var_crow_timer, VNL_CALL_SCRIPT(animal_interval, names::Word("crow_spawn_interval")));
            VNL_CALL_SCRIPT(crow_due, 0, view, -1);
        }
    }
    // The experience crows.
    if (CrowAnyTakeable(self, other, true)) {
        // The test above is made after the ordinary crow's turn, so a mushroom that crow has just
        // reserved no longer counts.
        VNL_LINE(3);
        const vnl::Local timers = vnl::GetGlobal(var_experience_crow_timers);
        // Slot 0 belongs to the ordinary crow, hence k + 1. The warning scripts accept slots 0 to
        // 2, which leaves 1 and 2 for timers 0 and 1.
        for (int32_t k = 0; k < names::Length(timers); ++k) {
            const double t = vnl::Real(vnl::Item(timers, k)) - vnl::Real(VNL_CALL_SCRIPT(animal_timer_step));
            vnl::SetGlobal(var_experience_crow_timers, t, k);
            VNL_CALL_SCRIPT(crow_warn_check, k + 1, t, view, 6);
            if (names::Le(t, 0)) {
                vnl::SetGlobal(var_experience_crow_timers,
                               VNL_CALL_SCRIPT(animal_interval, names::Word("experience_crow_interval")), k);
                VNL_CALL_SCRIPT(crow_due, k + 1, view, 6);
            }
        }
    }
    // Every crow one frame on; the kept ones, held by a rooted struct.
    VNL_LINE(10);
    vnl::Local box = names::Struct(self, other);
    vnl::RootScope keepBox(box);
    vnl::Local kept = vnl::Array(self);
    vnl::SetOn(box, var_crows, kept);
    const vnl::Local crows = vnl::GetGlobal(var_crows);
    // The old list is held as well, so the crows being walked stay reachable through the calls in
    // the loop.
    vnl::SetOn(box, var_left, crows);
    const double s = names::VisN(self, other, "crow_scale");
    const double interval = names::VisN(self, other, "crow_frame_interval");
    const double top = names::BalN(self, other, "crow_climb_speed");
    for (int32_t i = 0; i < names::Length(crows); ++i) {
        const vnl::Local c = vnl::Item(crows, i);
        if (!IsStruct(c)) continue;
        VNL_LINE(11);
        vnl::Local m = vnl::GetOn(c, var_mushroom);
        // A negative index means the mushroom has left the list by some other way. The crow lets
        // go of it and a dive carries on to the last known grab point.
        if (IsStruct(m) && names::Lt(vnl::Real(VNL_CALL_SCRIPT(mushroom_index_of, m)), 0)) {
            vnl::SetOn(c, var_mushroom, vnl::Local());
            m = vnl::Local();
        }
        // The state is read once for the branches below, so a change made in one of them starts to
        // act on the next frame.
        const double state = names::Num(c, var_state), dir = names::Num(c, var_dir);
        if (names::Eq(state, 0)) {
            VNL_LINE(12);
            if (IsStruct(m)) {
                // The aim follows the mushroom if it moves during the dive, while the start point
                // stays fixed.
                vnl::SetOn(c, var_grab_x, vnl::GetOn(m, var_x));
                vnl::SetOn(c, var_grab_y, names::Num(m, var_y) + vnl::Real(VNL_CALL_SCRIPT(crow_cap_dy, m)));
            }
            const double cx = names::Num(c, var_x), cy = names::Num(c, var_y);
            // The beam is tested against a point raised from the claws to the body, before the
            // crow moves. This is done in the dive alone; a crow that has reached the grab can no
            // longer be driven off.
            if (vnl::Truth(VNL_CALL_SCRIPT(stinky_beam_hits, cx, cy - names::VisN(self, other, "crow_body_up_px") * s,
                                           names::VisN(self, other, "crow_body_pad_px") * s))) {
                // Gives the reservation back, so that crow_can_take can accept the mushroom again.
                if (IsStruct(m)) vnl::SetOn(m, var_crow_target, vnl::Bool(false));
                vnl::SetOn(c, var_mushroom, vnl::Local());
                m = vnl::Local();
                vnl::SetOn(c, var_state, 2);
                vnl::SetOn(c, var_frame, 5);
                vnl::SetOn(c, var_frame_timer, interval);
                // The flight shares state 2 with the climb but starts at a fraction of top speed
                // instead of at 0.
                vnl::SetOn(c, var_speed, top * names::VisN(self, other, "crow_flee_start_speed"));
                vnl::SetOn(c, var_flee, vnl::Bool(true));
            } else {
                VNL_LINE(13);
                // Aims with the claws of frame 4, the frame shown on arrival, so they land on the
                // cap without a jump. With scale 1, dir 1 and a grab point of (500, 300), the
                // offset (-2, 12) puts the crow's target at (502, 288).
                const vnl::Local claw = VNL_CALL_SCRIPT(crow_claw_offset, 4, dir);
                const double tx = names::Num(c, var_grab_x) - vnl::Real(vnl::Item(claw, 0));
                const double ty = names::Num(c, var_grab_y) - vnl::Real(vnl::Item(claw, 1));
                const double x0 = names::Num(c, var_x0), y0 = names::Num(c, var_y0);
                // At least 1, so that the division below holds when start and target coincide.
                const double dist = std::max(1.0, std::sqrt((tx - x0) * (tx - x0) + (ty - y0) * (ty - y0)));
                // t is the share of the path flown: a speed of 12 over a distance of 600 adds 0.02
                // a frame, about 50 frames in all.
                const double t = std::min(1.0, names::Num(c, var_t) + names::BalN(self, other, "crow_dive_speed") / dist);
                // The height eases out while x runs evenly: at t 0.5 the crow is halfway across
                // but has dropped 0.75 of the way, so the dive starts steep and ends flat.
                const double e = 1 - (1 - t) * (1 - t);
                vnl::SetOn(c, var_t, t);
                vnl::SetOn(c, var_x, x0 + (tx - x0) * t);
                vnl::SetOn(c, var_y, y0 + (ty - y0) * e);
                // Spreads frames 0 to 3 over the dive, t 0.6 giving frame 2. The cap matters at t
                // 1, where the product reaches 4.
                vnl::SetOn(c, var_frame, std::min(3.0, std::floor(t * 4)));
                if (names::Ge(t, 1)) {
                    vnl::SetOn(c, var_state, 1);
                    vnl::SetOn(c, var_frame, 4);
                    vnl::SetOn(c, var_timer, names::Vis(self, other, "crow_grab_frames"));
                    // From here the mushroom counts as carried, and the block after the branches
                    // hangs it from the claws in this same frame. Without a mushroom the crow
                    // still pauses and climbs.
                    if (IsStruct(m)) vnl::SetOn(m, var_stolen, vnl::Bool(true));
                }
            }
        } else if (names::Eq(state, 1)) {
            VNL_LINE(14);
            // The crow holds its place and frame 4 while this pause counts down.
            const double timer = names::Num(c, var_timer) - 1;
            vnl::SetOn(c, var_timer, timer);
            if (names::Le(timer, 0)) {
                vnl::SetOn(c, var_state, 2);
                vnl::SetOn(c, var_frame, 5);
                vnl::SetOn(c, var_frame_timer, interval);
            }
        } else if (names::Eq(state, 2)) {
            VNL_LINE(15);
            const double ft = names::Num(c, var_frame_timer) - 1;
            vnl::SetOn(c, var_frame_timer, ft);
            if (names::Le(ft, 0)) {
                vnl::SetOn(c, var_frame_timer, interval);
                const double f = names::Num(c, var_frame);
                // The climb loops through frames 5, 6, 7 and 8.
                vnl::SetOn(c, var_frame, names::Ge(f, 8) ? 5 : f + 1);
            }
            // Speed grows by an equal share a frame up to the top: top 8 with 20 ease frames adds
            // 0.4 a frame. The max keeps an ease of 0 from dividing by zero and gives full speed
            // at once.
            const double speed = std::min(
                top, names::Num(c, var_speed) + top / std::max(1.0, names::VisN(self, other, "crow_climb_ease_frames")));
            vnl::SetOn(c, var_speed, speed);
            const double forward = names::VisN(self, other, names::Flag(c, var_flee) ? "crow_flee_forward" : "crow_climb_forward");
            // The full speed goes into height, and the forward factor sets how much sideways
            // travel comes with it.
            vnl::SetOn(c, var_x, names::Num(c, var_x) + dir * speed * forward);
            vnl::SetOn(c, var_y, names::Num(c, var_y) - speed);
        }
        // Carrying: the cap point hangs at the claws.
        VNL_LINE(16);
        // Runs after the movement and the frame change, so the mushroom hangs from the claws as
        // they will be drawn. Subtracting crow_cap_dy undoes the sum that gave the grab point.
        if (IsStruct(m) && names::Flag(m, var_stolen)) {
            const vnl::Local claw = VNL_CALL_SCRIPT(crow_claw_offset, vnl::GetOn(c, var_frame), dir);
            vnl::SetOn(m, var_x, names::Num(c, var_x) + vnl::Real(vnl::Item(claw, 0)));
            vnl::SetOn(m, var_y, names::Num(c, var_y) + vnl::Real(vnl::Item(claw, 1)) -
                                     vnl::Real(VNL_CALL_SCRIPT(crow_cap_dy, m)));
        }
        // Leaving the sky.
        VNL_LINE(17);
        // Uses the larger of the crow's part below the claws and the mushroom's sprite height, so
        // a carried mushroom is out of sight too before the pair goes.
        double margin = vnl::Real(VNL_CALL_SCRIPT(crow_below_claws));
        if (IsStruct(m))
            margin = std::max(margin, vnl::Real(VNL_CALL(sprite_get_height,
                                                         VNL_CALL_SCRIPT(mushroom_type_sprite, vnl::GetOn(m, var_type)))));
        // The state is required because a diving crow starts up at the sky line itself and must
        // not be dropped there.
        if (names::Eq(names::Num(c, var_state), 2) &&
            names::Lt(names::Num(c, var_y), vnl::Real(VNL_CALL_SCRIPT(crow_sky_y, view, margin)))) {
            if (IsStruct(m)) {
                // Looked up again at this point, as an earlier crow in this loop may have removed
                // a mushroom and shifted the indexes.
                const double index = vnl::Real(VNL_CALL_SCRIPT(mushroom_index_of, m));
                if (names::Ge(index, 0)) {
                    // The order matters: after the deletion the hedgehogs' carrying indexes are
                    // shifted, and then animals_rebind rebuilds carried_by from them.
                    VNL_CALL(array_delete, vnl::GetGlobal(var_mushrooms), index, 1);
                    VNL_CALL_SCRIPT(animals_reindex_after_removal, index);
                    VNL_CALL_SCRIPT(animals_rebind);
                }
            }
            continue;
        }
        VNL_CALL(array_push, kept, c);
    }
    VNL_LINE(18);
    // Replaces the whole list, which drops the crows that left and any entry that was not a
    // struct.
    vnl::SetGlobal(var_crows, kept);
    return result;
}

}  // namespace scr_life

namespace scr_life {

VNL_SCRIPT(crows_draw) {
    VNL_LINE(30);
    const double vx = vnl::Real(VNL_ARG(0)), vw = vnl::Real(VNL_ARG(2));
    const double s = names::VisN(self, other, "crow_scale");
    const double fw = vnl::Real(VNL_CALL_SCRIPT(crow_frame_w));
    const double fh = vnl::Real(VNL_CALL(sprite_get_height, kSprCrow));
    const double margin = fw * s + 200;
    const vnl::Local crows = vnl::GetGlobal(var_crows);
    for (int32_t i = 0; i < names::Length(crows); ++i) {
        const vnl::Local c = vnl::Item(crows, i);
        if (!sq::IsStruct(c)) continue;
        const double x = names::Num(c, var_x), y = names::Num(c, var_y);
        // Skips crows well outside the view. Written as a negated range, the test also skips an x
        // that is NaN.
        if (!(vx - margin <= x && x <= vx + vw + margin)) continue;
        VNL_LINE(31);
        const vnl::Local m = vnl::GetOn(c, var_mushroom);
        // The stolen mushroom is drawn first, so the crow's claws cover its cap. One that is still
        // a target is not drawn here.
        if (sq::IsStruct(m) && names::Flag(m, var_stolen))
            VNL_CALL_SCRIPT(mushroom_draw, m, std::floor(names::Num(m, var_x)), std::floor(names::Num(m, var_y)),
                            0xFFFFFF, 1);
        const double xs = -names::Num(c, var_dir) * s;
        // Places the frame so that its pixel (74, 83) falls on the crow's position. With dir 1 and
        // scale 0.5, xs is -0.5, so the drawing starts at x + 37 and runs to the left.
        VNL_CALL(draw_sprite_part_ext, kSprCrow, 0, names::Num(c, var_frame) * fw, 0, fw, fh,
                 std::floor(x - 74 * xs), std::floor(y - 83 * s), xs, s, 0xFFFFFF, 1);
    }
    return result;
}

}  // namespace scr_life
