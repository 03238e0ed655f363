// scr_life: the stinky mushroom's stench. A beam rises from the cap, widens
// upward and leans with the wind, filled with small coloured squares: the
// step moves them in a pool of parallel arrays (one pass, no allocation once
// the arrays have grown, a dead particle replaced by the last live one) and
// leaves each one's pixel position, size, colour and opacity for the drawing,
// which lays a soft additive glow under the squares. The beams also guard:
// squirrels and crows ask whether a mushroom or a point is covered.
#include <algorithm>
#include <cmath>
#include <vector>

#include "runner/Code/RefCountedArray.h"

#include "game/scr_life/scr_life.h"
#include "game/scr_life/scr_life_92.h"
#include "game/scr_life/scr_life_names.h"
#include "game/scr_life/scr_life_consume.h"
#include "game/scr_upgrades/scr_upgrades.h"

namespace scr_life {

namespace {

// The upgrade table's cone angles and the particles' phases are held in degrees, while the
// standard functions take radians: 90 here gives a sine of 1.
double StenchSin(double deg) { return std::sin(deg * vnl::kPi / 180.0); }
double StenchTan(double deg) { return std::tan(deg * vnl::kPi / 180.0); }

// Read from the tuning at each call, so the step and the hit test take it once into H before their
// loops.
double BeamHeight(CInstance* self, CInstance* other) { return names::VisN(self, other, "stinky_beam_height_px"); }
// The middle of the range from which stinky_particle_add draws a starting speed. It turns a height
// into a climbing time in frames; the lift a particle gains on its way is not counted.
double StenchMeanRise(CInstance* self, CInstance* other) {
    return (names::VisN(self, other, "stinky_rise_min") + names::VisN(self, other, "stinky_rise_max")) * 0.5;
}
// The level is used as an index without a check here, so it must lie within the tuning array.
// stinky_shape clamps it to 0..4, and stinky_top_at is called with 0, 2 and 4.
double StenchLevel(CInstance* self, CInstance* other, const char* key, double level) {
    const vnl::Local arr = names::Vis(self, other, key);
    return vnl::Real(vnl::Item(arr, level));
}

// A pool's parallel array, read and written in place by slot: its items
// taken once, while nothing grows the array.
struct StenchColumn {
    // A bare pointer that keeps nothing alive: the array must outlive the column and must not be
    // grown meanwhile. That is why the step adds particles and lengthens arrays before it builds
    // its columns.
    RValue* items;
    explicit StenchColumn(const RValue& array) : items(array.pRefArray->items) {}
    // There is no bounds check, so the caller compares the array's length with the live count
    // first. Plain reals are read directly; other kinds, such as integers, go through the
    // conversion.
    double Get(int32_t i) const {
        const RValue& v = items[i];
        return RValue_Kind(&v) == VALUE_NUMBER ? v.val : RValue_AsReal(&v);
    }
    // A slot that already holds a real only has its number overwritten, which is the usual case in
    // the pass. Otherwise a whole real value is assigned, so that the slot's kind changes along
    // with its content.
    void Put(int32_t i, double v) const {
        RValue* it = &items[i];
        if (RValue_Kind(it) == VALUE_NUMBER) {
            it->val = v;
        } else {
            RValue n;
            RValue_FromReal(&n, v);
            RValue_Assign(it, &n);
        }
    }
};

}  // namespace

// function StinkyShape(_base, _open, _flare) constructor
VNL_CONSTRUCTOR(StinkyShape) {
    VNL_LINE(1);
    vnl::Set(self, r92::var_base, VNL_ARG(0));
    vnl::Set(self, r92::var_open, VNL_ARG(1));
    vnl::Set(self, r92::var_flare, VNL_ARG(2));
    // The radius at full height: there the height fraction is 1, and 1 to any power is 1, so the
    // flare drops out of the sum.
    vnl::Set(self, r92::var_top, vnl::Real(VNL_ARG(0)) + vnl::Real(VNL_ARG(1)));
    return result;
}

// The pool's fields, in their order.
#define SCR_LIFE_POOL_ARRAYS(X)                                                                                    \
    X(var_side) X(r92::var_rise) X(r92::var_offset) X(var_speed) X(r92::var_age) X(r92::var_phase) X(r92::var_size) \
    X(r92::var_heat) X(r92::var_drift) X(r92::var_px) X(r92::var_py) X(r92::var_pix) X(r92::var_colour)          \
    X(r92::var_alpha)

// function StenchPool() constructor
VNL_CONSTRUCTOR(StenchPool) {
    VNL_LINE(2);
    // n is the live count and the next free slot. The arrays may be longer than n after particles
    // have died; what lies from n upward is stale and gets overwritten by later additions.
    vnl::Set(self, r92::var_n, 0);
// The initialiser is expanded once for each field, so each gets an array of its own. A field added
// to the list is emptied here by itself, but the step's columns name their fields separately and
// need it added by hand.
#define SCR_LIFE_POOL_EMPTY(field) vnl::Set(self, field, vnl::Array(self));
    SCR_LIFE_POOL_ARRAYS(SCR_LIFE_POOL_EMPTY)
#undef SCR_LIFE_POOL_EMPTY
    return result;
}

// The height above the mushroom's own y at which the beam starts. Callers subtract it, since y
// grows downward. It follows the growth scale, so a young mushroom's beam starts lower.
VNL_SCRIPT(stinky_cap_height) {
    VNL_LINE(10);
    static constexpr double kCap[3] = {31, 51, 30};
    // The clamp keeps the index within the three heights, and the cast drops a fraction: variant 1
    // at scale 1 gives 51 less the depth of the emitter in the cap.
    const double v = std::clamp(vnl::Real(VNL_CALL_SCRIPT(mushroom_variant, VNL_ARG(0))), 0.0, 2.0);
    VNL_RETURN(kCap[int(v)] * vnl::Real(VNL_CALL_SCRIPT(shroom_grow_scale, VNL_ARG(0))) -
               names::VisN(self, other, "stinky_emit_into_cap_px"));
}

// One upgrade level picks the base radius, the cone angle and the flare together, so all stinky
// mushrooms share one shape. Each call makes a new object; loops should fetch it once beforehand,
// as stinky_beam_hits does.
VNL_SCRIPT(stinky_shape) {
    VNL_LINE(11);
    const double level = std::clamp(
        vnl::Real(vnl::CallScript(self, other, scr_upgrades::vnl_Script_upg_level, names::Word("stinky_width"))), 0.0,
        4.0);
    const double base = StenchLevel(self, other, "stinky_base_radius_levels", level);
    // How much the radius gains from bottom to top. A height of 200 and a cone of 10 degrees would
    // give 200 * 0.176, about 35 pixels.
    const double open = BeamHeight(self, other) * StenchTan(StenchLevel(self, other, "stinky_cone_deg_levels", level));
    VNL_RETURN(VNL_NEW(row_StinkyShape, base, open, StenchLevel(self, other, "stinky_flare_power_levels", level)));
}

// The top radius for a given level instead of the owned one, serving as a yardstick for the
// emission rate and the squirrel reach. The sum must stay the same as the one behind StinkyShape's
// top, or those ratios drift.
VNL_SCRIPT(stinky_top_at) {
    VNL_LINE(12);
    const double level = vnl::Real(VNL_ARG(0));
    VNL_RETURN(StenchLevel(self, other, "stinky_base_radius_levels", level) +
               BeamHeight(self, other) * StenchTan(StenchLevel(self, other, "stinky_cone_deg_levels", level)));
}

// The half width at a height above the beam's start. Heights below 0 give the base and heights
// past the top give the full radius. With a flare of 2, half the height adds only a quarter of the
// opening. The step has the same formula inline; change both together, or the guarded area and the
// visible beam part.
VNL_SCRIPT(stinky_funnel_radius) {
    VNL_LINE(13);
    const vnl::Local shape = vnl::Value(VNL_ARG(0));
    const double t = std::clamp(vnl::Real(VNL_ARG(1)) / std::max(1.0, BeamHeight(self, other)), 0.0, 1.0);
    VNL_RETURN(names::Num(shape, r92::var_base) +
               names::Num(shape, r92::var_open) * std::pow(t, names::Num(shape, r92::var_flare)));
}

// The sideways push in pixels per frame, signed by the wind's direction. Each particle's drift
// eases towards it.
VNL_SCRIPT(stinky_wind_target) {
    VNL_LINE(14);
    VNL_RETURN(vnl::Real(vnl::GetGlobal(r92::var_wind_dir)) * vnl::Real(vnl::GetGlobal(r92::var_wind_speed)) *
               names::VisN(self, other, "stinky_wind_push"));
}

VNL_SCRIPT(stinky_wind_shift) {
    VNL_LINE(15);
    VNL_RETURN(vnl::Real(VNL_CALL_SCRIPT(stinky_wind_target)) * vnl::Real(VNL_ARG(0)) /
               std::max(0.05, StenchMeanRise(self, other)));
}

VNL_SCRIPT(stinky_pool) {
    VNL_LINE(16);
    const vnl::Local m = vnl::Value(VNL_ARG(0));
    const vnl::Local st = vnl::GetOn(m, var_stench);
    // Any value that is not an object counts as no pool yet; the new one is stored on the
    // mushroom, so later calls get the same pool back.
    if (RValue_Kind(&st) == VALUE_OBJECT) VNL_RETURN(st);
    vnl::SetOn(m, var_stench, VNL_NEW(row_StenchPool));
    VNL_RETURN(vnl::GetOn(m, var_stench));
}

// Writes a particle into slot n, which either reuses a dead slot or lengthens the arrays by one.
// The drawing columns are not touched here: stinky_step fills them in the same call that added the
// particle.
VNL_SCRIPT(stinky_particle_add) {
    VNL_LINE(17);
    const vnl::Local pool = vnl::Value(VNL_ARG(0));
    const double rise = vnl::Real(VNL_ARG(1));
    const int32_t i = int32_t(names::Num(pool, r92::var_n));
    // A height above 0 marks a particle placed midway in a beam that should look long established;
    // one at 0 has just left the cap.
    const bool above = names::Gt(rise, 0);
    const double side = vnl::Real(VNL_CALL(random_range, -1, 1));
    // A fraction of the funnel's radius from -1 to 1, not a distance, so the particle spreads
    // outward as the funnel widens around it.
    vnl::SetOn(pool, var_side, side, i);
    vnl::SetOn(pool, r92::var_rise, rise, i);
    // A particle placed midway starts where the wind would have carried it by that height.
    vnl::SetOn(pool, r92::var_offset, above ? vnl::Real(VNL_CALL_SCRIPT(stinky_wind_shift, rise)) : 0.0, i);
    vnl::SetOn(pool, var_speed,
               VNL_CALL(random_range, names::Vis(self, other, "stinky_rise_min"), names::Vis(self, other, "stinky_rise_max")),
               i);
    // With 999 frames behind it the particle skips the fade-in, as long as that lasts no more than
    // 1000 frames.
    vnl::SetOn(pool, r92::var_age, above ? 999 : 0, i);
    vnl::SetOn(pool, r92::var_phase, VNL_CALL(random, 360), i);
    // Repeats in the list act as weights: size 1 comes up two times in six, size 2 three times and
    // size 3 once.
    vnl::SetOn(pool, r92::var_size, VNL_CALL(choose, 1, 1, 2, 2, 2, 3), i);
    vnl::SetOn(pool, r92::var_heat, VNL_CALL(random, 1), i);
    vnl::SetOn(pool, r92::var_drift, above ? vnl::Real(VNL_CALL_SCRIPT(stinky_wind_target)) : 0.0, i);
    // Counted last, once the nine moving columns have their values at slot i.
    vnl::SetOn(pool, r92::var_n, i + 1);
    return result;
}

// Runs in a fixed order: view test, emission, growing the drawing arrays, then one pass over the
// columns. Emission has to come first because it may lengthen arrays that the pass reaches through
// bare pointers.
VNL_SCRIPT(stinky_step) {
    VNL_LINE(20);
    const vnl::Local m = vnl::Value(VNL_ARG(0));
    const vnl::Local view = vnl::Value(VNL_ARG(1));
    const double H = BeamHeight(self, other);
    const vnl::Local shape = VNL_CALL_SCRIPT(stinky_shape);
    const double top = names::Num(shape, r92::var_top);
    // The farthest a beam is taken to reach sideways: its half width at the top, the lean there,
    // and 120 pixels to spare.
    const double margin = top + std::fabs(vnl::Real(VNL_CALL_SCRIPT(stinky_wind_shift, H))) + 120;
    const double mx = names::Num(m, var_x), my = names::Num(m, var_y);
    const double vx = names::Num(view, var_x), vy = names::Num(view, var_y);
    const double cap = vnl::Real(VNL_CALL_SCRIPT(stinky_cap_height, m));
    // With y growing downward, the beam's top must not lie below the view's lower edge, and the
    // mushroom's foot may be at most 200 pixels above the upper edge.
    if (!(names::Ge(mx, vx - margin) && names::Le(mx, vx + names::Num(view, var_w) + margin) &&
          names::Le(my - cap - H, vy + names::Num(view, var_h)) && names::Ge(my, vy - 200))) {
        // Out of view the pool is frozen, not emptied, and no emission builds up. The flag keeps
        // stinky_draw away until the beam comes back and goes on from where it stopped.
        vnl::SetOn(m, r92::var_stench_live, vnl::Bool(false));
        return result;
    }
    VNL_LINE(21);
    vnl::SetOn(m, r92::var_stench_live, vnl::Bool(true));
    const vnl::Local pool = VNL_CALL_SCRIPT(stinky_pool, m);
    const double grow = vnl::Real(VNL_CALL_SCRIPT(shroom_grow_scale, m));
    // Particles per frame, scaled by the beam's top width against that of level 2, so a wider beam
    // is not thinner. A tuned rate of 0.5, full growth and a top of 60 against 40 give 0.75.
    const double rate = names::VisN(self, other, "stinky_emit_per_frame") * grow * top /
                        std::max(1.0, vnl::Real(VNL_CALL_SCRIPT(stinky_top_at, 2)));
    // An empty pool on a grown mushroom is filled at once with as many particles as a steady beam
    // holds: the rate times the climbing time. At 0.5 per frame, a height of 200 and a mean rise
    // of 2, that is 50. A mushroom still growing fills from the cap instead.
    if (names::Eq(names::Num(pool, r92::var_n), 0) && names::Ge(grow, 1)) {
        const double count = std::nearbyint(rate * H / StenchMeanRise(self, other));
        for (int k = 0; names::Lt(k, count); ++k) {
            VNL_CALL_SCRIPT(stinky_particle_add, pool, VNL_CALL(random, H));
        }
    }
    VNL_LINE(22);
    // The fraction left over is carried to the next frame. At a rate of 0.3 the sum goes 0.3, 0.6,
    // 0.9, 1.2; the fourth frame emits one and keeps 0.2.
    double due = names::Num(m, var_stench_due) + rate;
    while (names::Ge(due, 1)) {
        due -= 1;
        VNL_CALL_SCRIPT(stinky_particle_add, pool, 0);
    }
    vnl::SetOn(m, var_stench_due, due);
    VNL_LINE(23);
    const double lift = names::VisN(self, other, "stinky_lift"), sway = names::VisN(self, other, "stinky_sway_px");
    const double target = vnl::Real(VNL_CALL_SCRIPT(stinky_wind_target));
    const double ease = names::VisN(self, other, "stinky_wind_ease");
    const double base = names::Num(shape, r92::var_base), open = names::Num(shape, r92::var_open);
    const double flare = names::Num(shape, r92::var_flare);
    // Divisors are worked out once for the whole pass, with a floor of 1 so that a zero in the
    // tuning cannot divide by zero.
    const double invH = 1 / std::max(1.0, H);
    const double invFade = 1 / std::max(1.0, names::VisN(self, other, "stinky_top_fade_px"));
    const double invIn = 1 / std::max(1.0, names::VisN(self, other, "stinky_fade_in_frames"));
    const double a0 = names::VisN(self, other, "stinky_alpha");
    const auto rgb = [&](const char* r, const char* g, const char* b) {
        return SCR_LIFE_CALL92(make_colour_rgb, names::Vis(self, other, r), names::Vis(self, other, g),
                               names::Vis(self, other, b));
    };
    const vnl::Local table = VNL_CALL_SCRIPT(stinky_shade_table, rgb("stinky_hot_r", "stinky_hot_g", "stinky_hot_b"),
                                             rgb("stinky_deep_r", "stinky_deep_g", "stinky_deep_b"));
    const int32_t shades = names::Length(table);
    const double ex = mx, ey = my - cap;
    int32_t count = int32_t(names::Num(pool, r92::var_n));
    if (count <= 0) return result;
    VNL_LINE(24);
    // The drawing values' arrays grown to the live count before the pass, so
    // that the pass writes every slot in place.
    for (const ::vnl::VariableRecord* f : {&r92::var_px, &r92::var_py, &r92::var_pix, &r92::var_colour, &r92::var_alpha}) {
        // Writing the last needed slot lengthens the array in one go. It must happen before the
        // arrays are fetched below, since a column's pointer would not follow a later growth.
        if (names::Length(vnl::GetOn(pool, *f)) < count) vnl::SetOn(pool, *f, 0, count - 1);
    }
    const vnl::Local aSide = vnl::GetOn(pool, var_side), aRise = vnl::GetOn(pool, r92::var_rise);
    const vnl::Local aOffset = vnl::GetOn(pool, r92::var_offset), aSpeed = vnl::GetOn(pool, var_speed);
    const vnl::Local aAge = vnl::GetOn(pool, r92::var_age), aPhase = vnl::GetOn(pool, r92::var_phase);
    const vnl::Local aSize = vnl::GetOn(pool, r92::var_size), aHeat = vnl::GetOn(pool, r92::var_heat);
    const vnl::Local aDrift = vnl::GetOn(pool, r92::var_drift), aPx = vnl::GetOn(pool, r92::var_px);
    const vnl::Local aPy = vnl::GetOn(pool, r92::var_py), aPix = vnl::GetOn(pool, r92::var_pix);
    const vnl::Local aColour = vnl::GetOn(pool, r92::var_colour), aAlpha = vnl::GetOn(pool, r92::var_alpha);
    for (const vnl::Local* a : {&aSide, &aRise, &aOffset, &aSpeed, &aAge, &aPhase, &aSize, &aHeat, &aDrift})
        if (names::Length(*a) < count) return result;  // a pool not made by this script: nothing to do
    const StenchColumn side(aSide), rise(aRise), offset(aOffset), speed(aSpeed), age(aAge), phase(aPhase), size(aSize),
        heat(aHeat), drift(aDrift), px(aPx), py(aPy), pix(aPix), colour(aColour), alpha(aAlpha);
    // What has to travel when a particle changes slot. The five drawing columns are left out
    // because the pass works them out again for the slot right after the move.
    const StenchColumn moved[] = {side, rise, offset, speed, age, phase, size, heat, drift};
    int32_t i = 0;
    while (i < count) {
        // The lift is added every frame, so particles speed up as they climb.
        const double sp = speed.Get(i) + lift;
        const double r = rise.Get(i) + sp;
        // A particle at the top is overwritten by the last live one and i stays put, so the
        // newcomer, not yet moved in this pass, gets its step now. With 5 live and slot 2 dying,
        // slot 4 moves into 2 and 4 remain. When the dying one is itself the last, there is
        // nothing to copy.
        if (names::Ge(r, H)) {
            --count;
            if (i < count) {
                for (const StenchColumn& c : moved) c.Put(i, c.Get(count));
            }
            continue;
        }
        const double a = age.Get(i) + 1;
        const double ph = phase.Get(i) + 3;
        // Closes a fixed share of the gap each frame, so a change of wind bends the beam
        // gradually: with an ease of 0.1 and a target of 1, the drift goes 0, 0.1, 0.19.
        const double d = drift.Get(i) + (target - drift.Get(i)) * ease;
        // Sway and drift are both added to the running offset, so they act as sideways speeds. The
        // phase gains 3 degrees a frame, which makes a full swing take 120 frames.
        const double off = offset.Get(i) + StenchSin(ph) * sway + d;
        const double t = r * invH;
        const double dx = side.Get(i) * (base + open * std::pow(t, flare)) + off;
        speed.Put(i, sp);
        rise.Put(i, r);
        age.Put(i, a);
        phase.Put(i, ph);
        drift.Put(i, d);
        offset.Put(i, off);
        px.Put(i, std::floor(ex + dx));
        py.Put(i, std::floor(ey - r));
        // Squares shrink by up to 45 percent towards the top but never below one pixel: size 3 at
        // half height gives 3 * 0.775 = 2.325, drawn as 2.
        pix.Put(i, std::max(1.0, std::nearbyint(size.Get(i) * (1 - t * 0.45))));
        // Height moves the colour from hot to deep, and heat makes neighbours differ. At t 0.5 and
        // heat 0.4 the sum is 0.54, which gives shade 138. The clamp holds the index to 0..256,
        // the span of the table's 257 entries.
        const int32_t shade = int32_t(std::nearbyint(std::clamp(t * 0.8 + heat.Get(i) * 0.35, 0.0, 1.0) * 256));
        colour.Put(i, shade < shades ? RValue_AsReal(&table.pRefArray->items[shade]) : 0);
        // The fade-in by age, the fade-out over the last pixels below the top and a flicker
        // between 0.5 and 1 are multiplied. The flicker runs at 2.3 times the sway's phase, one
        // cycle in about 52 frames.
        alpha.Put(i, a0 * std::min(1.0, a * invIn) * std::clamp((H - r) * invFade, 0.0, 1.0) *
                         (0.75 + 0.25 * StenchSin(ph * 2.3)));
        ++i;
    }
    // The survivors' count goes back only here; during the pass the pool still holds the count
    // from before the deaths.
    vnl::SetOn(pool, r92::var_n, count);
    return result;
}

// Tests a point, widened by pad on every side, against the ideal funnel and not against the
// particles. The lean comes from the present wind, so the guarded area shifts at once while the
// drawn beam eases after it.
VNL_SCRIPT(stinky_beam_hits) {
    VNL_LINE(30);
    const double x = vnl::Real(VNL_ARG(0)), y = vnl::Real(VNL_ARG(1)), pad = vnl::Real(VNL_ARG(2));
    const double H = BeamHeight(self, other);
    const vnl::Local shape = VNL_CALL_SCRIPT(stinky_shape);
    const vnl::Local list = vnl::GetGlobal(var_mushrooms);
    for (int32_t i = 0; i < names::Length(list); ++i) {
        const vnl::Local m = vnl::Item(list, i);
        if (!names::Eq(names::Num(m, var_type), 5) || names::Flag(m, var_stolen)) continue;
        // The point's height above the beam's start, positive upward because y grows downward.
        const double dy = names::Num(m, var_y) - vnl::Real(VNL_CALL_SCRIPT(stinky_cap_height, m)) - y;
        if (names::Lt(dy, -pad) || names::Gt(dy, H + pad)) continue;
        // Below the start the lean is held at 0, just as stinky_funnel_radius holds the radius at
        // the base there.
        const double centre = names::Num(m, var_x) + vnl::Real(VNL_CALL_SCRIPT(stinky_wind_shift, std::max(0.0, dy)));
        if (names::Le(std::fabs(x - centre), vnl::Real(VNL_CALL_SCRIPT(stinky_funnel_radius, shape, dy)) + pad)) {
            VNL_RETURN(vnl::Bool(true));
        }
    }
    VNL_RETURN(vnl::Bool(false));
}

// Grows with the beam's actual top radius, not with the level number. If level 0 had a top of 20,
// level 4 one of 100 and the present one were 60, t would be 0.5 and the reach halfway between its
// two limits.
VNL_SCRIPT(stinky_squirrel_reach) {
    VNL_LINE(35);
    const vnl::Local shape = VNL_CALL_SCRIPT(stinky_shape);
    const double top0 = vnl::Real(VNL_CALL_SCRIPT(stinky_top_at, 0)), top4 = vnl::Real(VNL_CALL_SCRIPT(stinky_top_at, 4));
    const double t = (names::Num(shape, r92::var_top) - top0) / std::max(1.0, top4 - top0);
    VNL_RETURN(VNL_CALL(lerp, names::Bal(self, other, "stinky_squirrel_reach_px"),
                        names::Bal(self, other, "stinky_squirrel_reach_max_px"), std::clamp(t, 0.0, 1.0)));
}

// Only the horizontal distance counts, unlike in stinky_beam_hits; a neighbour exactly at the
// reach still guards.
VNL_SCRIPT(stinky_guards) {
    VNL_LINE(36);
    const vnl::Local m = vnl::Value(VNL_ARG(0));
    const double reach = vnl::Real(VNL_CALL_SCRIPT(stinky_squirrel_reach));
    const double mx = names::Num(m, var_x);
    const vnl::Local list = vnl::GetGlobal(var_mushrooms);
    for (int32_t i = 0; i < names::Length(list); ++i) {
        const vnl::Local s = vnl::Item(list, i);
        // Compared by identity, so that a stinky mushroom is not counted as its own guard.
        if (RValue_Kind(&s) == VALUE_OBJECT && RValue_Kind(&m) == VALUE_OBJECT && s.pObj == m.pObj) continue;
        if (!names::Eq(names::Num(s, var_type), 5) || names::Flag(s, var_stolen)) continue;
        if (names::Le(std::fabs(names::Num(s, var_x) - mx), reach)) VNL_RETURN(vnl::Bool(true));
    }
    VNL_RETURN(vnl::Bool(false));
}

VNL_SCRIPT(stinky_art_init) {
    VNL_LINE(40);
    // stinky_draw calls this each time, so it returns early once the art exists. Asking for the
    // glow is enough, as the pixel is made in the same run.
    if (vnl::Truth(SCR_LIFE_CALL92(variable_global_exists, names::Word("stinky_glow"))) &&
        vnl::Truth(SCR_LIFE_CALL92(sprite_exists, vnl::GetGlobal(r92::var_stinky_glow)))) {
        return result;
    }
    VNL_LINE(41);
    vnl::Local s = VNL_CALL(surface_create, 16, 16);
    VNL_CALL(surface_set_target, s);
    VNL_CALL(draw_clear_alpha, 0, 0);
    // Fifteen white discs are laid over each other from radius 8 down to 1, their opacity going
    // from 0.02 to about 0.1. The middle lies under all of them and so comes out brightest, with a
    // soft rim.
    for (double r = 8; r >= 1; r -= 0.5) {
        const double t = 1 - r / 8;
        SCR_LIFE_CALL92(draw_set_alpha, 0.1 * t * t + 0.02);
        SCR_LIFE_CALL92(draw_circle_colour, 8, 8, r, 0xFFFFFF, 0xFFFFFF, vnl::Bool(false));
    }
    // The drawing opacity is global state; left as it was, it would fade whatever is drawn next.
    SCR_LIFE_CALL92(draw_set_alpha, 1);
    VNL_CALL(surface_reset_target);
    // The origin is at the centre, so the glow scales around its middle. The pixel below has its
    // origin at the corner, matching px and py, which name a square's top left.
    vnl::SetGlobal(r92::var_stinky_glow, SCR_LIFE_CALL92(sprite_create_from_surface, s, 0, 0, 16, 16, vnl::Bool(false),
                                                         vnl::Bool(false), 8, 8));
    VNL_CALL(surface_free, s);
    VNL_LINE(42);
    s = VNL_CALL(surface_create, 1, 1);
    VNL_CALL(surface_set_target, s);
    VNL_CALL(draw_clear_alpha, 0xFFFFFF, 1);
    VNL_CALL(surface_reset_target);
    vnl::SetGlobal(r92::var_stinky_pixel, SCR_LIFE_CALL92(sprite_create_from_surface, s, 0, 0, 1, 1, vnl::Bool(false),
                                                          vnl::Bool(false), 0, 0));
    VNL_CALL(surface_free, s);
    return result;
}

// The ramp's cache lives in the function's statics: the last table built
// and the two end colours it was built for.
VNL_SCRIPT(stinky_shade_table) {
    VNL_LINE(50);
    QXObjectBase* statics = vnl::Statics(row_stinky_shade_table);
    // The -1 marks match no colour, since colour values start at 0 for black. The first call
    // therefore always builds the table.
    if (VNL_FIRST_RUN(statics)) {
        vnl::Set(statics, r92::var__table, vnl::Array(self));
        vnl::Set(statics, r92::var__for_hot, -1);
        vnl::Set(statics, r92::var__for_deep, -1);
    }
    const double hot = vnl::Real(VNL_ARG(0)), deep = vnl::Real(VNL_ARG(1));
    // Only one pair of colours is remembered. The array returned is the cached one itself, so
    // callers should only read it.
    if (hot == vnl::Real(vnl::Get(statics, r92::var__for_hot)) && deep == vnl::Real(vnl::Get(statics, r92::var__for_deep))) {
        VNL_RETURN(vnl::Get(statics, r92::var__table));
    }
    vnl::Set(statics, r92::var__table, VNL_CALL(array_create, 257, 0));
    // Entry 0 is the hot colour, entry 128 the even mix and entry 256 the deep colour.
    for (int i = 0; i <= 256; ++i) vnl::Set(statics, r92::var__table, SCR_LIFE_CALL92(merge_colour, hot, deep, i / 256.0), i);
    vnl::Set(statics, r92::var__for_hot, hot);
    vnl::Set(statics, r92::var__for_deep, deep);
    VNL_RETURN(vnl::Get(statics, r92::var__table));
}

VNL_SCRIPT(stinky_draw) {
    VNL_LINE(60);
    const vnl::Local m = vnl::Value(VNL_ARG(0));
    const vnl::Local st = vnl::GetOn(m, var_stench);
    if (RValue_Kind(&st) != VALUE_OBJECT || names::Eq(names::Num(st, r92::var_n), 0)) return result;
    // A flag that was never set counts as live; only an explicit false from the step hides the
    // beam.
    const vnl::Local live = names::Opt(self, other, m, r92::var_stench_live);
    if (RValue_Kind(&live) != VALUE_UNDEFINED && !vnl::Truth(live)) return result;
    VNL_CALL_SCRIPT(stinky_art_init);
    VNL_LINE(61);
    const int32_t n = int32_t(names::Num(st, r92::var_n));
    const vnl::Local aPx = vnl::GetOn(st, r92::var_px), aPy = vnl::GetOn(st, r92::var_py);
    const vnl::Local aPix = vnl::GetOn(st, r92::var_pix), aColour = vnl::GetOn(st, r92::var_colour);
    const vnl::Local aAlpha = vnl::GetOn(st, r92::var_alpha);
    for (const vnl::Local* a : {&aPx, &aPy, &aPix, &aColour, &aAlpha})
        if (names::Length(*a) < n) return result;  // drawing values not made yet
    const StenchColumn px(aPx), py(aPy), pix(aPix), colour(aColour), alpha(aAlpha);
    // The glow sprite has a radius of 8, so dividing by 8 turns pixels into a scale: a tuned
    // radius of 3 gives (1 + 3) / 8 = 0.5.
    const double gs = (1 + names::VisN(self, other, "stinky_glow_radius_px")) / 8;
    const double ga = names::VisN(self, other, "stinky_glow_alpha") * 2;
    // The largest square, 3 pixels, scales its glow by 0.6 + 0.2 * 3 = 1.2. The margin covers that
    // radius and 4 pixels more, so a glow is not cut off at the screen's edge.
    const double mg = 8 * gs * 1.2 + 4;
    const vnl::Local cam = vnl::GetBuiltin(self, var_view_camera, 0);
    double vx = 0, vy = 0, vw, vh;
    // Without a camera the view is taken to start at 0, 0 with the tuned screen size.
    if (!names::Eq(vnl::Real(cam), -1)) {
        vx = vnl::Real(VNL_CALL(camera_get_view_x, cam));
        vy = vnl::Real(VNL_CALL(camera_get_view_y, cam));
        vw = vnl::Real(VNL_CALL(camera_get_view_width, cam));
        vh = vnl::Real(VNL_CALL(camera_get_view_height, cam));
    } else {
        vw = names::VisN(self, other, "screen_width_px");
        vh = names::VisN(self, other, "screen_height_px");
    }
    const double left = vx - mg, topE = vy - mg, right = left + vw + 2 * mg, bottom = topE + vh + 2 * mg;
    const auto onScreen = [&](int32_t i) {
        const double x = px.Get(i), y = py.Get(i);
        return names::Ge(x, left) && names::Le(x, right) && names::Ge(y, topE) && names::Le(y, bottom);
    };
    const vnl::Local glow = vnl::GetGlobal(r92::var_stinky_glow), pixel = vnl::GetGlobal(r92::var_stinky_pixel);
    VNL_LINE(62);
    // Mode 1 is additive blending. Drawing all glows before all squares keeps the squares on top
    // and needs only one change of mode; normal blending must be set again afterwards for the
    // squares and later drawing.
    VNL_CALL(gpu_set_blendmode, 1);
    for (int32_t i = 0; i < n; ++i) {
        if (!onScreen(i)) continue;
        // Half the square's size is added to the position below, because the glow is centred while
        // px and py give the corner.
        const double p = pix.Get(i), s = gs * (0.6 + 0.2 * p);
        SCR_LIFE_CALL92(draw_sprite_ext, glow, 0, px.Get(i) + p * 0.5, py.Get(i) + p * 0.5, s, s, 0, colour.Get(i),
                        std::min(1.0, alpha.Get(i) * ga));
    }
    VNL_CALL(gpu_set_blendmode, 0);
    VNL_LINE(63);
    for (int32_t i = 0; i < n; ++i) {
        if (!onScreen(i)) continue;
        const double p = pix.Get(i);
        SCR_LIFE_CALL92(draw_sprite_ext, pixel, 0, px.Get(i), py.Get(i), p, p, 0, colour.Get(i), alpha.Get(i));
    }
    return result;
}

}  // namespace scr_life
