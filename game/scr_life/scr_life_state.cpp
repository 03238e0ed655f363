// scr_life: the life state and the frame order. life_init makes the global
// life state (a record array for each kind of living thing, the animals'
// first spawn timers); life_step runs one frame of everything alive in a
// fixed order and life_draw draws it in a fixed order; animal_interval and
// animal_timer_step pace the animals' arrival, faster the more mushrooms
// stand. The unit's list closes this file.
#include <algorithm>
#include <cmath>

#include "game/scr_balance/scr_balance.h"
#include "game/scr_game/scr_game.h"
#include "game/scr_life/scr_life.h"
#include "game/scr_life/scr_life_names.h"
#include "game/scr_life/scr_life_backdrop_leaves.h"
#include "game/scr_life/scr_life_crows.h"
#include "game/scr_life/scr_life_squirrels.h"
#include "game/scr_life/scr_life_consume.h"
#include "game/scr_life/scr_life_92.h"
#include "game/scr_life/scr_life_leaves.h"
#include "game/scr_life/scr_life_worms.h"

namespace scr_life {

namespace {

// life_init, life_step and life_draw each add to their own count on entry; the intro count rises
// only through CountIntroForTests.
LifeCallsForTests g_calls;
// Null means no hook. When set, life_draw calls it right after counting, before anything is drawn.
void (*g_drawHook)(CInstance*) = nullptr;


// A cave perk's factor through its global method (1 when none is bound).
double PerkFactor(CInstance* self, CInstance* other, const ::vnl::VariableRecord& name) {
    // The global is looked up on each call, so a method bound or replaced later takes effect at
    // the next one. Answering 1 when it holds no object leaves whatever is multiplied by the
    // factor unchanged.
    const vnl::Local m = vnl::GetGlobal(name);
    if (RValue_Kind(&m) != VALUE_OBJECT) return 1;
    return vnl::Real(vnl::CallMethod(self, other, m));
}

// Colours have blue in the high byte and red in the low one, so kFlash is red 255, green 226, blue
// 168. White as a blend colour leaves the sprite's own colours as they are.
constexpr double kWhite = 0xFFFFFF, kInactive = 0x76807A, kFlash = 0xA8E2FF;

}  // namespace

LifeCallsForTests LifeCalls() { return g_calls; }
// Only the counts and the hook are cleared; intro_active is a script global and keeps the value
// last set.
void ResetLifeForTests() {
    g_calls = {};
    g_drawHook = nullptr;
}
// Writes the same global that life_draw tests, so passing true makes the next life_draw call
// intro_draw.
void SetIntroPlayingForTests(bool playing) { vnl::SetGlobal(var_intro_active, vnl::Bool(playing)); }
void SetLifeDrawHookForTests(void (*hook)(CInstance* self)) { g_drawHook = hook; }
void CountIntroForTests() { ++g_calls.intro; }

double PerkCostMult(CInstance* self, CInstance* other) { return PerkFactor(self, other, var_perk_cost_mult); }
double PerkTimeMult(CInstance* self, CInstance* other) { return PerkFactor(self, other, var_perk_time_mult); }

VNL_SCRIPT(life_init) {
    ++g_calls.init;
    VNL_LINE(1);
    // global.fps, the game's member: its own cell of the global object, apart
    // from the runner's measured fps builtin.
    vnl::SetGlobal(var_fps, std::max(1.0, vnl::Real(VNL_CALL(game_get_speed, 0))));
    // Balance times multiplied by this become frame counts.
    const double fps = names::Fps();
    VNL_LINE(2);
    // A new array is made on each pass, so the five globals do not share one list.
    for (const ::vnl::VariableRecord* v : {&var_mushrooms, &var_animals, &var_leaves, &var_leaf_tendrils_out, &var_drops})
        vnl::SetGlobal(*v, vnl::Array(self));
    VNL_LINE(3);
    // The random delay is added to a full interval, so the first hedgehog's wait is longer than
    // the interval alone. With an interval of 20, delays of 5 to 10 and 60 fps, the timer starts
    // between 1500 and 1800 frames.
    const double delay = vnl::Real(VNL_CALL(random_range, names::Bal(self, other, "hedgehog_first_delay_min"),
                                            names::Bal(self, other, "hedgehog_first_delay_max")));
    vnl::SetGlobal(var_hedgehog_timer, (names::BalN(self, other, "hedgehog_spawn_interval") + delay) * fps);
    VNL_LINE(4);
    vnl::SetGlobal(var_squirrels, vnl::Array(self));
    // animal_interval draws a random number. The draws here run hedgehog, squirrel, crow, so
    // reordering these blocks changes the start a fixed seed gives.
    vnl::SetGlobal(var_squirrel_timer, VNL_CALL_SCRIPT(animal_interval, names::Word("squirrel_spawn_interval")));
    VNL_LINE(5);
    for (const ::vnl::VariableRecord* v : {&var_boars, &var_boar_flung, &var_repel_clouds})
        vnl::SetGlobal(*v, vnl::Array(self));
    vnl::SetGlobal(var_repel_kick, 0);
    VNL_LINE(6);
    // Unlike the hedgehog, squirrel and crow timers, this one has no random part.
    vnl::SetGlobal(var_boar_timer, names::BalN(self, other, "boar_first_delay") * fps);
    VNL_LINE(7);
    vnl::SetGlobal(var_crows, vnl::Array(self));
    vnl::SetGlobal(var_crow_timer, VNL_CALL_SCRIPT(animal_interval, names::Word("crow_spawn_interval")));
    VNL_LINE(8);
    // Three slots exist from the start, so indices 0 to 2 can be read before a crow is pending.
    vnl::SetGlobal(var_crow_pending, VNL_CALL(array_create, 3, vnl::Local()));
    VNL_LINE(9);
    const double every = names::BalN(self, other, "experience_crow_interval");
    // Two timers of the same interval, the second started later by the offset: 300 and an offset
    // of 30 at 60 fps give 18000 and 19800 frames.
    vnl::SetGlobal(var_experience_crow_timers,
                   vnl::Array(self, every * fps, (every + names::BalN(self, other, "experience_crow_offset")) * fps));
    VNL_LINE(10);
    // Stored without the fps factor, so the balance value itself is the starting count.
    vnl::SetGlobal(var_leaf_timer, names::Bal(self, other, "leaf_spawn_interval"));
    VNL_LINE(11);
    vnl::SetGlobal(var_worms, vnl::Array(self));
    vnl::SetGlobal(var_worm_trail, vnl::Array(self));
    vnl::SetGlobal(var_worm_timer, 60);
    VNL_LINE(12);
    VNL_CALL_SCRIPT(life_far_init);
    VNL_LINE(13);
    VNL_CALL_SCRIPT(intro_init);
    return result;
}

// Each step sees the shared globals as the steps before it left them in this frame, so moving a
// call can delay an effect by one frame. intro_step is not called here.
VNL_SCRIPT(life_step) {
    ++g_calls.step;
    VNL_LINE(20);
    VNL_CALL_SCRIPT(mushrooms_step);
    VNL_CALL_SCRIPT(drops_step);
    VNL_CALL_SCRIPT(animals_step);
    VNL_CALL_SCRIPT(boars_step);
    VNL_CALL_SCRIPT(repeller_clouds_step);
    VNL_CALL_SCRIPT(squirrels_step);
    VNL_CALL_SCRIPT(crows_step);
    VNL_CALL_SCRIPT(leaves_step);
    VNL_CALL_SCRIPT(worms_step);
    VNL_CALL_SCRIPT(life_far_step);
    return result;
}

// Later calls paint over earlier ones, so the order is the depth: leaves at the back, then
// mushrooms, hedgehogs, boars, repeller clouds, squirrels with their loot, crows, the hover bar
// and the drops in front.
VNL_SCRIPT(life_draw) {
    ++g_calls.draw;
    if (g_drawHook != nullptr) g_drawHook(self);
    VNL_LINE(30);
    // Runs on each draw, ahead of the squirrel_frame_w and squirrel_draw calls further down.
    VNL_CALL_SCRIPT(squirrel_art_init);
    if (vnl::Truth(vnl::GetGlobal(var_intro_active))) VNL_CALL_SCRIPT(intro_draw);
    VNL_CALL_SCRIPT(hedgehog_back_init);
    VNL_LINE(31);
    // A view camera of -1 means there is none; the view is then taken as a screen-sized area
    // starting at 0, 0.
    const vnl::Local cam = vnl::GetBuiltin(self, var_view_camera, 0);
    double cx = 0, cy = 0, cw, ch;
    if (!names::Eq(vnl::Real(cam), -1)) {
        cx = vnl::Real(VNL_CALL(camera_get_view_x, cam));
        cy = vnl::Real(VNL_CALL(camera_get_view_y, cam));
        cw = vnl::Real(VNL_CALL(camera_get_view_width, cam));
        ch = vnl::Real(VNL_CALL(camera_get_view_height, cam));
    } else {
        cw = names::VisN(self, other, "screen_width_px");
        ch = names::VisN(self, other, "screen_height_px");
    }
    // x is a single point, so pad must cover how far a picture reaches from it, or things would
    // vanish while still partly in view. With cx 100, cw 640 and pad 64, x from 36 to 804 is kept.
    const auto outsideX = [&](double x, double pad) { return names::Lt(x, cx - pad) || names::Gt(x, cx + cw + pad); };
    VNL_LINE(32);
    const vnl::Local leaves = vnl::GetGlobal(var_leaves);
    for (int32_t i = 0; i < names::Length(leaves); ++i) {
        const vnl::Local leaf = vnl::Item(leaves, i);
        if (outsideX(names::Num(leaf, var_x), 64)) continue;
        const bool absorbing = names::Flag(leaf, var_absorbing);
        double a = 1;
        // A landed leaf fades over its last 60 units of life but stays faintly visible: life 120
        // gives 1, 30 gives 0.5, and 6 gives 0.15 rather than 0.1.
        if (names::Flag(leaf, var_landed) && !absorbing) a = std::clamp(names::Num(leaf, var_life) / 60, 0.15, 1.0);
        if (absorbing) {
            // Opaque while timer is at least 30% of total, then fading in proportion: timer 15 of
            // total 100 gives 0.5. The lower bound of 1 on total avoids dividing by zero.
            a = std::clamp(names::Num(leaf, var_timer) / std::max(1.0, names::Num(leaf, var_total)) / 0.3, 0.0, 1.0);
        }
        VNL_CALL_SCRIPT(leaf_draw, leaf, a);
    }
    VNL_LINE(33);
    const vnl::Local shrooms = vnl::GetGlobal(var_mushrooms);
    for (int32_t i = 0; i < names::Length(shrooms); ++i) {
        const vnl::Local m = vnl::Item(shrooms, i);
        const double x = names::Num(m, var_x), y = names::Num(m, var_y);
        // Stolen mushrooms are left out here; one held by a squirrel is drawn in the squirrel
        // loop, with its hold angle and scale.
        if (outsideX(x, 160) || names::Lt(y, cy - 200) || names::Gt(y, cy + ch + 200) || names::Flag(m, var_stolen)) {
            continue;
        }
        const double type = names::Num(m, var_type);
        const bool active = names::Flag(m, var_active);
        // Type 2 keeps its full colour even when inactive, and a running flash overrides both
        // cases.
        double colour = active || names::Eq(type, 2) ? kWhite : kInactive;
        if (names::Gt(names::Num(m, var_flash), 0)) colour = kFlash;
        // -1 means nobody carries it. A carried mushroom is drawn by the hedgehog loop instead, so
        // it moves and turns with its carrier and is not painted twice.
        if (!names::Eq(names::Num(m, var_carried_by), -1)) continue;
        VNL_CALL_SCRIPT(mushroom_draw, m, std::floor(x), std::floor(y), colour, 1);
        if (!names::Eq(type, 1) || !active) continue;
        const vnl::Local flies = vnl::GetOn(m, var_flies);
        for (int32_t k = 0; k < names::Length(flies); ++k) {
            const vnl::Local f = vnl::Item(flies, k);
            const vnl::Local angle = vnl::GetOn(f, var_angle);
            const double r = names::Num(f, var_radius);
            const double fx = x + vnl::Real(VNL_CALL(lengthdir_x, r, angle));
            // The flies circle on a flattened ellipse centred 62 pixels above the mushroom's y,
            // 0.45 as tall as it is wide, plus a bob of up to 3 pixels. With radius 20 and angle
            // 90 the fly sits at y - 71 before the bob.
            const double fy = y - 62 + vnl::Real(VNL_CALL(lengthdir_y, r * 0.45, angle)) +
                              vnl::Real(VNL_CALL(lengthdir_y, 3, vnl::GetOn(f, var_bob)));
            VNL_CALL(draw_sprite, kSprFly, 0, std::floor(fx), std::floor(fy));
        }
    }
    VNL_LINE(34);
    // A second pass over the list puts what stinky_draw paints above the mushrooms of the first
    // pass, neighbours included. It has no view or stolen test of its own.
    for (int32_t i = 0; i < names::Length(shrooms); ++i) {
        const vnl::Local m = vnl::Item(shrooms, i);
        if (names::Eq(names::Num(m, var_type), 5)) VNL_CALL_SCRIPT(stinky_draw, m);
    }
    VNL_LINE(35);
    const double margin = vnl::Real(VNL_CALL_SCRIPT(hedgehog_border_margin));
    const vnl::Local animals = vnl::GetGlobal(var_animals);
    for (int32_t i = 0; i < names::Length(animals); ++i) {
        const vnl::Local h = vnl::Item(animals, i);
        if (outsideX(names::Num(h, var_x), margin)) continue;
        VNL_CALL_SCRIPT(hedgehog_draw, vnl::GetOn(h, var_x), vnl::GetOn(h, var_y), vnl::GetOn(h, var_dir),
                        vnl::GetOn(h, var_frame));
        const double c = names::Num(h, var_carrying);
        const vnl::Local list = vnl::GetGlobal(var_mushrooms);
        // carrying is an index into the global mushrooms, with -1 for none. The range test keeps
        // an index beyond the present list from being read.
        if (names::Eq(c, -1) || !(c >= 0 && c < names::Length(list))) continue;
        const vnl::Local cm = vnl::Item(list, int32_t(c));
        const double colour = names::Flag(cm, var_active) || names::Eq(names::Num(cm, var_type), 2) ? kWhite : kInactive;
        // carry_angle may be absent from the record; undefined is turned into 0 below, which draws
        // the mushroom upright.
        const vnl::Local angle = names::Opt(self, other, cm, var_carry_angle);
        VNL_CALL_SCRIPT(mushroom_draw, cm, std::floor(names::Num(cm, var_x)), std::floor(names::Num(cm, var_y)),
                        colour, 1, RValue_Kind(&angle) == VALUE_UNDEFINED ? vnl::Local(0) : angle,
                        names::Vis(self, other, "hedgehog_carry_scale"));
    }
    VNL_LINE(36);
    VNL_CALL_SCRIPT(boars_draw, cx, cw);
    VNL_CALL_SCRIPT(repeller_clouds_draw, cx, cw);
    VNL_LINE(37);
    const double sm = vnl::Real(VNL_CALL_SCRIPT(squirrel_frame_w)) + 80;
    const vnl::Local squirrels = vnl::GetGlobal(var_squirrels);
    for (int32_t i = 0; i < names::Length(squirrels); ++i) {
        const vnl::Local sq = vnl::Item(squirrels, i);
        if (outsideX(names::Num(sq, var_x), sm)) continue;
        const vnl::Local held = names::Opt(self, other, sq, var_mushroom);
        // The held mushroom is drawn before squirrel_draw, so the squirrel covers it. A squirrel
        // whose mushroom is not yet stolen shows none here, as the mushroom loop still draws it.
        if (RValue_Kind(&held) == VALUE_OBJECT && names::Flag(held, var_stolen)) {
            VNL_LINE(38);
            const double spr = vnl::Real(VNL_CALL_SCRIPT(mushroom_type_sprite, vnl::GetOn(held, var_type)));
            const double left = vnl::Real(VNL_CALL_SCRIPT(mushroom_cell_left, spr, VNL_CALL_SCRIPT(mushroom_variant, held)));
            // The last cell of a sheet may be cut short, so the width stops at the sprite's edge:
            // a 250 wide sprite with cells of 64 leaves 58 from left 192.
            const double w = std::min(vnl::Real(VNL_CALL_SCRIPT(mushroom_cell_width, spr)),
                                      vnl::Real(VNL_CALL(sprite_get_width, spr)) - left);
            const double xs = names::Num(held, var_hold_xscale), ys = names::Num(held, var_hold_yscale);
            const vnl::Local angle = vnl::GetOn(held, var_hold_angle);
            // draw_sprite_general ignores the sprite's origin and turns the part about its top
            // left corner. The corner's offset from the origin is therefore scaled here and
            // rotated below, keeping the origin on the held point. With an origin of 10, 20, scale
            // 1 and angle 90, the corner lands at hx - 20, hy + 10.
            const double ox = -vnl::Real(VNL_CALL(sprite_get_xoffset, spr)) * xs;
            const double oy = -vnl::Real(VNL_CALL(sprite_get_yoffset, spr)) * ys;
            const double c = vnl::Real(VNL_CALL(dcos, angle)), s = vnl::Real(VNL_CALL(dsin, angle));
            const double hx = std::floor(names::Num(held, var_x)), hy = std::floor(names::Num(held, var_y));
            VNL_CALL(draw_sprite_general, spr, 0, left, 0, w, VNL_CALL(sprite_get_height, spr), hx + ox * c + oy * s,
                     hy - ox * s + oy * c, xs, ys, angle, kWhite, kWhite, kWhite, kWhite, 1);
        }
        VNL_CALL_SCRIPT(squirrel_draw, sq);
    }
    VNL_LINE(39);
    VNL_CALL_SCRIPT(crows_draw, cx, cy, cw, ch);
    VNL_CALL_SCRIPT(hover_bar_step_draw);
    VNL_LINE(40);
    const vnl::Local drops = vnl::GetGlobal(var_drops);
    for (int32_t i = 0; i < names::Length(drops); ++i) {
        const vnl::Local d = vnl::Item(drops, i);
        const double x = names::Num(d, var_x);
        if (outsideX(x, 64)) continue;
        VNL_CALL(draw_sprite, kSprDrop, 0, std::floor(x), std::floor(names::Num(d, var_y)));
    }
    return result;
}

// Takes the name of a balance value and answers frames. The jitter is capped at 0.95, so the
// random factor stays at 0.05 or more and a positive interval cannot shrink to zero. A value of 40
// at 60 fps with jitter 0.25 gives 1800 to 3000.
VNL_SCRIPT(animal_interval) {
    VNL_LINE(50);
    const double j = std::clamp(names::BalN(self, other, "animal_interval_jitter"), 0.0, 0.95);
    const double r = vnl::Real(VNL_CALL(random_range, 1 - j, 1 + j));
    VNL_RETURN(vnl::Real(vnl::CallScript(self, other, scr_balance::vnl_Script_bal, VNL_ARG(0))) * names::Fps() * r);
}

VNL_SCRIPT(animal_mushroom_count) {
    VNL_LINE(55);
    const vnl::Local list = vnl::GetGlobal(var_mushrooms);
    int n = 0;
    for (int32_t i = 0; i < names::Length(list); ++i) {
        const vnl::Local m = vnl::Item(list, i);
        // Inactive mushrooms count too; only carried and stolen ones are left out.
        if (names::Eq(names::Num(m, var_carried_by), -1) && !names::Flag(m, var_stolen)) ++n;
    }
    VNL_RETURN(n);
}

VNL_SCRIPT(animal_timer_step) {
    VNL_LINE(60);
    // The cut grows with each standing mushroom up to its cap, and the answer is the speed-up it
    // gives. At 0.02 per mushroom and a cap of 0.5, 10 mushrooms give 1 / 0.8 = 1.25 and 40 give
    // 2. The floor of 0.05 limits the answer to 20 and prevents a division by zero.
    const double cut = std::min(names::BalN(self, other, "animal_interval_max_cut"),
                                vnl::Real(VNL_CALL_SCRIPT(animal_mushroom_count)) *
                                    names::BalN(self, other, "animal_interval_per_mushroom"));
    VNL_RETURN(1 / std::max(0.05, 1 - cut));
}

// Every function of the script, bound to the global of its name as a method
// of the global struct.
#define SCR_LIFE_BOUND(X) \
    SCR_LIFE_FUNCTIONS(X) X(Hedgehog) SCR_LIFE_SQUIRREL_FUNCTIONS(X) SCR_LIFE_CROW_FUNCTIONS(X) SCR_LIFE_CONSUME(X) \
        SCR_LIFE_FUNCTIONS_92(X) SCR_LIFE_CONSTRUCTORS_92(X) SCR_LIFE_BACKDROP_LEAVES(X)                          \
            SCR_LIFE_LEAVES(X) SCR_LIFE_WORMS(X)

namespace bindings {
// The var_bind_ prefix keeps these records apart from the script's other var_ names, while the
// string keeps the plain function name.
#define SCR_LIFE_BOUND_VAR(name) ::vnl::VariableRecord var_bind_##name{vnl_unit, #name, false};
SCR_LIFE_BOUND(SCR_LIFE_BOUND_VAR)
#undef SCR_LIFE_BOUND_VAR

VNL_GLOBAL_SCRIPT(scr_life) {
    VNL_LINE(1);
#define SCR_LIFE_BIND(name) vnl::SetGlobal(var_bind_##name, vnl::Method(self, vnl_Script_##name));
    SCR_LIFE_BOUND(SCR_LIFE_BIND)
#undef SCR_LIFE_BIND
    return result;
}
}  // namespace bindings

// The comma belongs to the row, so the lists below can stand side by side without separators.
#define SCR_LIFE_ROW(name) ::vnl::ScriptRow<false, false>("vnl_Script_" #name, vnl_Script_##name, &row_##name),
#define SCR_LIFE_CONSTRUCTOR_ROW(name) ::vnl::ScriptRow<true, true>("vnl_Script_" #name, vnl_Script_##name, &row_##name),
// These lists must match those of SCR_LIFE_BOUND: a function needs a row here and a binding there.
// Hedgehog is written out by hand in both, since its row carries the constructor flags.
VNL_SCRIPT_ROWS(scr_life,
                ::vnl::GlobalScriptRow("vnl_GlobalScript_scr_life", bindings::vnl_GlobalScript_scr_life,
                                       &bindings::row_scr_life),
                SCR_LIFE_FUNCTIONS(SCR_LIFE_ROW)
                ::vnl::ScriptRow<true, true>("vnl_Script_Hedgehog", vnl_Script_Hedgehog, &row_Hedgehog),
                SCR_LIFE_SQUIRREL_FUNCTIONS(SCR_LIFE_ROW)
                SCR_LIFE_CROW_FUNCTIONS(SCR_LIFE_ROW)
                SCR_LIFE_CONSUME(SCR_LIFE_ROW)
                SCR_LIFE_FUNCTIONS_92(SCR_LIFE_ROW)
                SCR_LIFE_CONSTRUCTORS_92(SCR_LIFE_CONSTRUCTOR_ROW)
                SCR_LIFE_BACKDROP_LEAVES(SCR_LIFE_BACKDROP_ROW)
                SCR_LIFE_LEAVES(SCR_LIFE_LEAVES_ROW)
                SCR_LIFE_WORMS(SCR_LIFE_WORMS_ROW));
#undef SCR_LIFE_CONSTRUCTOR_ROW
#undef SCR_LIFE_ROW

}  // namespace scr_life
