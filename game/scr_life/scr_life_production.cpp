// scr_life: what the mushrooms do over time. mushrooms_step counts flashes
// down, recharges spent repellers that own the autoregen upgrade, moves the
// predators' flies and pays their food, earns upgrade points from
// experience mushrooms, releases water drops from tree mushrooms, lets
// consumptors eat their hosts and runs the stench; drops_step lets the drops
// fall and turns each landed drop into free water. The progress queries
// give the hover bar's fill, or undefined when no bar shows.
#include <algorithm>
#include <vector>

#include "game/scr_game/scr_game.h"
#include "game/scr_life/scr_life.h"
#include "game/scr_life/scr_life_names.h"
#include "game/scr_life/scr_life_squirrels.h"
#include "game/scr_life/scr_life_consume.h"
#include "game/scr_life/scr_life_92.h"
#include "game/scr_weather/scr_weather.h"

namespace scr_life {

// Advances the mushrooms frame by frame, with one branch for each type number that has timed work.
// Most producers count a timer down and reload it from a period script, while a repeller's
// regeneration and a host's consumption count upward. The progress queries divide those same
// timers by the same periods, so a period script affects both the yield and the bar. Drops pushed
// by the tree branch wait in the global list until drops_step moves them.
double PerkTimeMult(CInstance* self, CInstance* other);

namespace {


double Clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

// The value -1 means nobody carries it. A field that is not a number reads as NaN, never equals
// -1, and so counts as carried.
bool Carried(const RValue& m) { return !names::Eq(names::Num(m, var_carried_by), -1); }

// A record's number field, or 0 when it lacks it.
double OptNum(CInstance* self, CInstance* other, const RValue& r, const ::vnl::VariableRecord& f) {
    // Zero rather than NaN lets a counter start on a record that was built without it, as
    // mushroom_add does with regen_timer and consume.
    const vnl::Local v = names::Opt(self, other, r, f);
    const int k = RValue_Kind(&v);
    return k == VALUE_NUMBER || k == VALUE_BOOL || k == VALUE_INT32 || k == VALUE_INT64 ? vnl::Real(v) : 0;
}

}  // namespace

VNL_SCRIPT(mushrooms_step) {
    VNL_LINE(1);
    const vnl::Local view = vnl::CallScript(self, other, vnl_Script_squirrel_view);
    // Hosts eaten this frame wait here until the walk is over, so finishing them cannot shift the
    // indices the loop is using.
    std::vector<vnl::Local> finished;
    const vnl::Local list = vnl::GetGlobal(var_mushrooms);
    for (int32_t i = 0; i < names::Length(list); ++i) {
        const vnl::Local m = vnl::Item(list, i);
        if (RValue_Kind(&m) != VALUE_OBJECT) continue;
        VNL_LINE(3);
        const double flash = names::Num(m, var_flash);
        if (names::Gt(flash, 0)) vnl::SetOn(m, var_flash, flash - 1);
        const double type = names::Num(m, var_type);
        const bool stolen = names::Flag(m, var_stolen);
        if (names::Eq(type, 2)) {
            VNL_LINE(4);
            const double regen = vnl::Real(VNL_CALL_SCRIPT(repeller_autoregen_frames));
            // A negative period means no regeneration. Holding the timer at 0 while active makes a
            // newly spent repeller wait the full period: with 600 frames, the 600th spent step
            // recharges it.
            if (names::Flag(m, var_active) || names::Lt(regen, 0)) {
                vnl::SetOn(m, var_regen_timer, 0);
            } else {
                const double t = OptNum(self, other, m, var_regen_timer) + 1;
                vnl::SetOn(m, var_regen_timer, t);
                if (names::Ge(t, regen)) {
                    vnl::SetOn(m, var_regen_timer, 0);
                    vnl::SetOn(m, var_active, true);
                    vnl::SetOn(m, var_charges, VNL_CALL_SCRIPT(repeller_max_charges));
                }
            }
        } else if (names::Eq(type, 1)) {
            VNL_LINE(5);
            const vnl::Local flies = vnl::GetOn(m, var_flies);
            for (int32_t k = 0; k < names::Length(flies); ++k) {
                const vnl::Local f = vnl::Item(flies, k);
                // The flies move before the carried and stolen test, so they keep circling when
                // production stops. Neither angle is wrapped at 360 here.
                vnl::SetOn(f, var_angle, vnl::Add(vnl::GetOn(f, var_angle), vnl::GetOn(f, var_speed)));
                vnl::SetOn(f, var_bob, vnl::Add(vnl::GetOn(f, var_bob), 3));
            }
            if (!Carried(m) && !stolen) {
                const double t = names::Num(m, var_timer) - 1;
                vnl::SetOn(m, var_timer, t);
                if (names::Le(t, 0)) {
                    vnl::SetOn(m, var_timer, VNL_CALL_SCRIPT(predator_period));
                    const vnl::Local food = VNL_CALL_SCRIPT(predator_yield);
                    vnl::CallScript(self, other, scr_game::vnl_Script_food_add, food);
                    vnl::CallScript(self, other, scr_game::vnl_Script_tasks_stat_add, names::Word("food"), food);
                }
            } else {
                // Being carried or stolen discards the progress made so far: once free again, the
                // predator starts a whole period. Experience mushrooms differ, as theirs is only
                // paused.
                vnl::SetOn(m, var_timer, VNL_CALL_SCRIPT(predator_period));
            }
        } else if (names::Eq(type, 5)) {
            VNL_LINE(6);
            vnl::CallScript(self, other, vnl_Script_stinky_step, m, view);
        } else if (names::Eq(type, 7)) {
            VNL_LINE(7);
            const vnl::Local host = vnl::GetOn(m, var_host);
            if (stolen || RValue_Kind(&host) != VALUE_OBJECT) continue;
            // Two consumptors may share a host. Once one has completed it, this test stops the
            // other from queueing it a second time.
            if (vnl::Truth(names::Opt(self, other, host, var_consumed))) continue;
            const double frames = vnl::Real(vnl::CallScript(self, other, vnl_Script_consume_frames, host));
            // Each consumptor adds its own share to the host: at 300 frames one adds 1/300 a step
            // and needs 300 steps, while two need 150. The floor of 1 prevents division by zero
            // and lets a very short time finish in one step.
            const double c = OptNum(self, other, host, var_consume) + 1 / std::max(1.0, frames);
            vnl::SetOn(host, var_consume, c);
            if (names::Ge(c, 1)) {
                vnl::SetOn(host, var_consumed, true);
                finished.emplace_back(host);
            }
        } else if (names::Eq(type, 6)) {
            VNL_LINE(8);
            // Skipping leaves the timer untouched, so the countdown resumes where it stopped.
            if (stolen || Carried(m)) continue;
            const double t = names::Num(m, var_timer) - 1;
            vnl::SetOn(m, var_timer, t);
            if (names::Le(t, 0)) {
                vnl::SetOn(m, var_timer, VNL_CALL_SCRIPT(experience_period));
                vnl::SetGlobal(var_upgrade_points, vnl::Add(vnl::GetGlobal(var_upgrade_points), 1));
                if (vnl::Truth(vnl::CallScript(self, other, scr_weather::vnl_Script_weather_is_raining))) {
                    vnl::CallScript(self, other, scr_game::vnl_Script_tasks_stat_add, names::Word("rain_points"), 1);
                }
                vnl::SetOn(m, var_flash, names::Vis(self, other, "experience_flash_frames"));
            }
        } else if (names::Eq(type, 3)) {
            VNL_LINE(9);
            if (stolen) continue;
            const double t = names::Num(m, var_timer) - 1;
            vnl::SetOn(m, var_timer, t);
            if (names::Le(t, 0)) {
                vnl::SetOn(m, var_timer, VNL_CALL_SCRIPT(tree_drop_period));
                const double mx = names::Num(m, var_x), my = names::Num(m, var_y);
                vnl::Local d = names::Struct(self, other);
                // Until the array holds the drop, only this scope keeps it in the collector's
                // sight.
                vnl::RootScope keep(d);
                vnl::SetOn(d, var_x, mx + 18);
                vnl::SetOn(d, var_y, my - 150);
                // For a mushroom at (100, 500) the drop starts at (118, 350) and lands at y 496, a
                // fall of 146.
                vnl::SetOn(d, var_target_y, my - 4);
                vnl::SetOn(d, var_speed, 0);
                VNL_CALL(array_push, vnl::GetGlobal(var_drops), d);
            }
        }
    }
    VNL_LINE(10);
    for (const vnl::Local& host : finished) vnl::CallScript(self, other, vnl_Script_consume_finish, host);
    return result;
}

VNL_SCRIPT(drops_step) {
    VNL_LINE(20);
    const vnl::Local list = vnl::GetGlobal(var_drops);
    // The old array stays the global (in the collector's sight) until the end.
    vnl::Local keep = vnl::Array(self);
    for (int32_t i = 0; i < names::Length(list); ++i) {
        const vnl::Local d = vnl::Item(list, i);
        // Speed grows before the move, so the first step covers 0.22, and the cap of 7 is reached
        // on step 32. A fall of 146 covers 144.12 after 36 steps and lands on the 37th.
        const double speed = std::min(names::Num(d, var_speed) + 0.22, 7.0);
        vnl::SetOn(d, var_speed, speed);
        const double y = names::Num(d, var_y) + speed;
        vnl::SetOn(d, var_y, y);
        if (names::Ge(y, names::Num(d, var_target_y))) {
            VNL_LINE(22);
            vnl::SetGlobal(var_water_free,
                           vnl::Add(vnl::GetGlobal(var_water_free), VNL_CALL_SCRIPT(tree_drop_water)));
        } else {
            // Drops still falling are copied to the new array and landed ones are simply left out,
            // which avoids deleting entries during the walk.
            VNL_CALL(array_push, keep, d);
        }
    }
    vnl::SetGlobal(var_drops, keep);
    return result;
}

VNL_SCRIPT(experience_period) {
    VNL_LINE(30);
    // An interval of 10 at 60 frames per second with a multiplier of 1 gives 600 frames. Anything
    // below 60 is raised to 60, and a NaN product also yields 60 because of the argument order of
    // std::max.
    VNL_RETURN(std::max(60.0, names::BalN(self, other, "experience_point_interval") * names::Fps() *
                                  PerkTimeMult(self, other)));
}

VNL_SCRIPT(predator_progress) {
    VNL_LINE(40);
    const RValue& m = VNL_ARG(0);
    if (Carried(m) || names::Flag(m, var_stolen)) VNL_EXIT;
    // The timer counts down, so 150 left of 600 gives 0.75. Clamping matters when the period
    // shrinks after the timer was loaded: 600 left against a new period of 400 would give -0.5.
    VNL_RETURN(Clamp01(1 - names::Num(m, var_timer) / vnl::Real(VNL_CALL_SCRIPT(predator_period))));
}

VNL_SCRIPT(experience_progress) {
    VNL_LINE(45);
    const RValue& m = VNL_ARG(0);
    // Carrying is not tested here, because it only pauses the timer, and the bar can stand still
    // at the progress kept.
    if (names::Flag(m, var_stolen)) VNL_EXIT;
    VNL_RETURN(Clamp01(1 - names::Num(m, var_timer) / vnl::Real(VNL_CALL_SCRIPT(experience_period))));
}

VNL_SCRIPT(tree_shroom_progress) {
    VNL_LINE(50);
    const RValue& m = VNL_ARG(0);
    if (names::Flag(m, var_stolen)) VNL_EXIT;
    // The floor of 1 keeps the division defined if the period comes back as zero.
    const double period = std::max(1.0, vnl::Real(VNL_CALL_SCRIPT(tree_drop_period)));
    VNL_RETURN(Clamp01(1 - names::Num(m, var_timer) / period));
}

VNL_SCRIPT(repeller_regen_progress) {
    VNL_LINE(55);
    const RValue& m = VNL_ARG(0);
    const double frames = vnl::Real(VNL_CALL_SCRIPT(repeller_autoregen_frames));
    // The negative period that stands for no regeneration must leave here, before it can become a
    // divisor.
    if (names::Flag(m, var_active) || names::Lt(frames, 0) || names::Flag(m, var_stolen) || Carried(m)) VNL_EXIT;
    // This timer counts up, so the ratio is used directly: 150 of 600 gives 0.25.
    VNL_RETURN(Clamp01(OptNum(self, other, m, var_regen_timer) / frames));
}

}  // namespace scr_life
