// scr_life: the intro. A hedgehog walks in from beyond the left edge of the
// screen with the mycelium's origin on its back; on the step it reaches the
// start point the mushroom slips off and falls there, and when it lands the
// mycelium's first knot is made and the hedgehog walks on as an ordinary
// one. While it plays the life step is held.
#include <algorithm>
#include <cmath>

#include "game/scr_life/scr_life.h"
#include "game/scr_life/scr_life_names.h"
#include "game/scr_life/scr_life_squirrels.h"

namespace scr_life {

// Keeps the whole intro in one struct held by the global intro and moves it one step per call of
// intro_step. intro_init must have built that struct, and intro_active must be true, before
// anything moves; intro_init does not set the flag itself. intro_step returns true while the intro
// still plays and false when it does not, and it calls intro_finish on the step the mushroom
// lands. intro_finish carries position and animation over to a row_Hedgehog, while intro_draw only
// reads the struct.
void CountIntroForTests();

namespace {
using namespace sq;

double IntroGround(CInstance* self, CInstance* other) { return vnl::Real(names::Wld(self, other, "surface_height_px")); }
}  // namespace

VNL_SCRIPT(intro_init) {
    VNL_LINE(1);
    // Half a screen and one frame width left of the start point: start 1000, screen 480 and frame
    // 32 give 1000 - 240 - 32 = 728.
    const double x = vnl::Real(vnl::GetGlobal(var_start_x)) - names::VisN(self, other, "screen_width_px") * 0.5 -
                     vnl::Real(VNL_CALL_SCRIPT(hedgehog_frame_w));
    VNL_LINE(2);
    vnl::Local it = names::Struct(self, other);
    vnl::SetGlobal(var_intro, it);
    vnl::SetOn(it, var_x, x);
    vnl::SetOn(it, var_y, names::Wld(self, other, "surface_height_px"));
    vnl::SetOn(it, var_frame, 0);
    vnl::SetOn(it, var_frame_timer, names::Vis(self, other, "hedgehog_frame_interval"));
    vnl::SetOn(it, var_dropped, vnl::Bool(false));
    vnl::SetOn(it, var_shroom_y, 0);
    vnl::SetOn(it, var_shroom_speed, 0);
    return result;
}

VNL_SCRIPT(intro_step) {
    CountIntroForTests();
    VNL_LINE(10);
    if (!vnl::Truth(vnl::GetGlobal(var_intro_active))) VNL_RETURN(vnl::Bool(false));
    // Returns true without touching the struct, so a pause freezes the intro yet still reports it
    // as playing.
    if (vnl::Truth(vnl::GetGlobal(var_pause_open)) || vnl::Truth(vnl::GetGlobal(var_title_open)))
        VNL_RETURN(vnl::Bool(true));
    const vnl::Local it = vnl::GetGlobal(var_intro);
    // A life state without its intro record has nothing to play.
    if (!IsStruct(it)) VNL_RETURN(vnl::Bool(false));
    VNL_LINE(12);
    const double ground = IntroGround(self, other);
    const double speed = names::VisN(self, other, "intro_hedgehog_speed");
    VNL_LINE(13);
    const double timer = names::Num(it, var_frame_timer) - 1;
    vnl::SetOn(it, var_frame_timer, timer);
    if (names::Le(timer, 0)) {
        vnl::SetOn(it, var_frame_timer, names::Vis(self, other, "hedgehog_frame_interval"));
        // Frames run 0 to 7; after 7 the remainder of 8 / 8 brings back 0.
        vnl::SetOn(it, var_frame, std::fmod(names::Num(it, var_frame) + 1, 8));
    }
    VNL_LINE(14);
    const double x = names::Num(it, var_x) + speed;
    vnl::SetOn(it, var_x, x);
    VNL_LINE(15);
    if (!names::Flag(it, var_dropped)) {
        // The walk may overshoot the start point by part of a step, so the mushroom takes its
        // height here and its x from start_x in intro_draw. Returning below delays the first fall
        // movement to the next step.
        if (names::Ge(x, vnl::Real(vnl::GetGlobal(var_start_x)))) {
            vnl::SetOn(it, var_dropped, vnl::Bool(true));
            vnl::SetOn(it, var_shroom_y, ground + vnl::Real(VNL_CALL_SCRIPT(hedgehog_back_y)));
            vnl::SetOn(it, var_shroom_speed, 0);
        }
        VNL_RETURN(vnl::Bool(true));
    }
    VNL_LINE(17);
    // Speed grows before it is applied and stops at 16 px a step. With gravity 0.5 the first two
    // moves are 0.5 and 1.0, so 1.5 px in all. The hedgehog has already walked on above.
    const double v = std::min(names::Num(it, var_shroom_speed) + names::VisN(self, other, "intro_drop_gravity"), 16.0);
    vnl::SetOn(it, var_shroom_speed, v);
    const double sy = names::Num(it, var_shroom_y) + v;
    vnl::SetOn(it, var_shroom_y, sy);
    if (names::Ge(sy, ground)) {
        VNL_CALL_SCRIPT(intro_finish);
        VNL_RETURN(vnl::Bool(false));
    }
    VNL_RETURN(vnl::Bool(true));
}

VNL_SCRIPT(intro_finish) {
    VNL_LINE(20);
    vnl::SetGlobal(var_intro_active, vnl::Bool(false));
    VNL_LINE(21);
    const vnl::Local it = vnl::GetGlobal(var_intro);
    vnl::Local h = VNL_NEW(row_Hedgehog, vnl::GetOn(it, var_x), vnl::GetOn(it, var_y), 1,
                           names::Vis(self, other, "intro_hedgehog_speed"), vnl::GetOn(it, var_frame_timer), -1);
    {
        vnl::RootScope keep(h);
        vnl::SetOn(h, var_frame, vnl::GetOn(it, var_frame));
        VNL_CALL(array_push, vnl::GetGlobal(var_animals), h);
    }
    VNL_LINE(22);
    // Inside the block self is the controller, so x and y are its own position, not the
    // hedgehog's.
    VNL_WITH(kObjMyceliumController) {
        vnl::CallMethod(self, other, vnl::Get(self, var_myc_add_knot), vnl::Get(self, var_x), vnl::Get(self, var_y));
    }
    return result;
}

VNL_SCRIPT(intro_draw) {
    VNL_LINE(30);
    const vnl::Local it = vnl::GetGlobal(var_intro);
    if (!IsStruct(it)) VNL_EXIT;
    VNL_CALL_SCRIPT(hedgehog_draw, vnl::GetOn(it, var_x), vnl::GetOn(it, var_y), 1, vnl::GetOn(it, var_frame));
    VNL_LINE(31);
    double mx, my;
    if (!names::Flag(it, var_dropped)) {
        mx = names::Num(it, var_x);
        my = names::Num(it, var_y) + vnl::Real(VNL_CALL_SCRIPT(hedgehog_back_y));
    } else {
        mx = vnl::Real(vnl::GetGlobal(var_start_x));
        my = names::Num(it, var_shroom_y);
    }
    VNL_CALL(draw_sprite, kSprOrigin, 0, std::floor(mx), std::floor(my));
    return result;
}

}  // namespace scr_life
