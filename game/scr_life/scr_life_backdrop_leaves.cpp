// scr_life: the backdrop leaves. global.backdrop_leaves is [far band, near
// band], each an array of leaf records in drawing order. Each frame a band
// short of its count gets one leaf beyond the upwind edge; every leaf turns
// toward the wind's face, drifts, sways and falls, and a leaf that has left
// the view (140 px beyond a side in its band's space, 40 px below the
// forest floor) is replaced, or removed while the band holds too many.
//
//   function backdrop_leaves_step(vx, vw) { backdrop_leaves_init(vx, vw); ...
//       for (var band = 0; band < 2; band++) { top-up; for (var i = n - 1; i >= 0; i--) { ... } } }
//   function backdrop_leaves_draw(vx, vy, vw, vh) { ... far band, then near, draw_sprite_ext ... }
#include "game/scr_life/scr_life_backdrop_leaves.h"

#include <algorithm>
#include <cmath>

#include "game/scr_life/scr_life_leaves.h"
#include "game/scr_visual/scr_visual.h"
#include "game/scr_worldgen/scr_worldgen.h"

namespace scr_life {
extern ::vnl::UnitRecords vnl_unit;

namespace backdrop {
VNL_BUILTIN(NewVNLObject, "@@NewVNLObject@@");
VNL_BUILTIN(random, "random");
VNL_BUILTIN(random_range, "random_range");
VNL_BUILTIN(array_push, "array_push");
VNL_BUILTIN(array_delete, "array_delete");
VNL_BUILTIN(is_array, "is_array");
VNL_BUILTIN(variable_global_exists, "variable_global_exists");
VNL_BUILTIN(draw_sprite_ext, "draw_sprite_ext");
VNL_VAR(backdrop_leaves);
VNL_VAR(wind_dir);
VNL_VAR(wind_speed);
// Horizontal position in the band's own space; the position within the view is lx minus vx times
// the band's parallax.
VNL_VAR(lx);
VNL_VAR(y);
// Pixels added to y in each step, fixed when the leaf is made.
VNL_VAR(fall);
VNL_VAR(drift);
VNL_VAR(phase);
VNL_VAR(angle);
// The angle at the moment a turn began; the leaf keeps it until the turn ends.
VNL_VAR(hold_angle);
VNL_VAR(face);
// The face being turned away from, or -1 when no turn is running. Any value of 0 or more therefore
// means a turn is in progress.
VNL_VAR(change_from);
// Stored values run from 0 to 7; reaching 8 ends the turn and resets it.
VNL_VAR(change_frame);
VNL_VAR(change_timer);
VNL_VAR(scale);
VNL_VAR(alpha);
// Read from the result of leaf_art_frame, not from the leaf record.
VNL_VAR(shape);
VNL_STRING(backdrop_leaves_name, "backdrop_leaves");
VNL_STRING(near_count, "backdrop_leaf_near_count");
VNL_STRING(far_count, "backdrop_leaf_far_count");
VNL_STRING(near_parallax, "backdrop_leaf_near_parallax");
VNL_STRING(far_parallax, "backdrop_leaf_far_parallax");
VNL_STRING(near_scale, "backdrop_leaf_near_scale");
VNL_STRING(far_scale, "backdrop_leaf_far_scale");
VNL_STRING(near_alpha, "backdrop_leaf_near_alpha");
VNL_STRING(far_alpha, "backdrop_leaf_far_alpha");
VNL_STRING(strong_wind_mult, "backdrop_leaf_strong_wind_mult");
VNL_STRING(wind_max_strength, "wind_max_strength");
VNL_STRING(fall_min, "backdrop_leaf_fall_min");
VNL_STRING(fall_max, "backdrop_leaf_fall_max");
VNL_STRING(wind_push, "backdrop_leaf_wind_push");
VNL_STRING(wind_ease, "backdrop_leaf_wind_ease");
VNL_STRING(sway, "backdrop_leaf_sway");
VNL_STRING(leaf_colour, "backdrop_leaf_colour");
VNL_STRING(change_interval, "leaf_change_frame_interval");
VNL_STRING(spin_degrees, "leaf_spin_degrees");
VNL_STRING(spin_ease, "leaf_spin_ease");
VNL_STRING(surface_height_px, "surface_height_px");

namespace {

// The value model's comparisons: within 0.00001 counts as equal.
constexpr double kEps = 0.00001;
// The other three comparisons are built on this one, so they agree at the tolerance: 1 and
// 1.000005 are neither less nor greater, and both Ge and Le hold.
bool Lt(double a, double b) { return a < b && !(std::fabs(a - b) <= kEps); }
bool Gt(double a, double b) { return Lt(b, a); }
bool Ge(double a, double b) { return !Lt(a, b); }
bool Le(double a, double b) { return !Gt(a, b); }

double Num(const RValue& s, const vnl::VariableRecord& var) { return vnl::Real(vnl::GetOn(s, var)); }
double Vis(CInstance* self, CInstance* other, const RValue& key) {
    return vnl::Real(vnl::CallScript(self, other, scr_visual::vnl_Script_vis, key));
}
double Wld(CInstance* self, CInstance* other, const RValue& key) {
    return vnl::Real(vnl::CallScript(self, other, scr_worldgen::vnl_Script_wld, key));
}
double Random(CInstance* self, CInstance* other, double n) {
    return vnl::Real(vnl::CallBuiltin(self, other, fn_random, n));
}
double RandomRange(CInstance* self, CInstance* other, double a, double b) {
    return vnl::Real(vnl::CallBuiltin(self, other, fn_random_range, a, b));
}
// Anything that is not an array counts as empty, so loops over it do nothing.
int32_t Length(const RValue& a) { return RValue_Kind(&a) == VALUE_ARRAY ? a.pRefArray->length : 0; }
double Setting(CInstance* self, CInstance* other, double band, const RValue& nearKey, const RValue& farKey) {
    return vnl::Real(vnl::CallScript(self, other, vnl_Script_backdrop_leaf_band_setting, band, nearKey, farKey));
}
// Signed wind: the sign gives the direction, and a positive value pushes leaves toward larger x.
double Wind() { return vnl::Real(vnl::GetGlobal(var_wind_dir)) * vnl::Real(vnl::GetGlobal(var_wind_speed)); }

}  // namespace

// Band 0 is the far one and takes the third argument; any other band takes the second. Callers
// pass the near key first.
VNL_SCRIPT(backdrop_leaf_band_setting) {
    VNL_LINE(1);
    const bool far = vnl::Equal(VNL_ARG(0), 0);
    VNL_RETURN(vnl::CallScript(self, other, scr_visual::vnl_Script_vis, far ? VNL_ARG(2) : VNL_ARG(1)));
}

// In wind at or above the maximum strength the count is scaled and rounded, halves going to the
// even number in the default rounding mode: 3 * 1.5 = 4.5 gives 4. When the wind drops,
// backdrop_leaves_step sheds the surplus only as leaves leave the view.
VNL_SCRIPT(backdrop_leaf_count) {
    VNL_LINE(10);
    double n = Setting(self, other, vnl::Real(VNL_ARG(0)), str_near_count, str_far_count);
    if (Ge(vnl::Real(vnl::GetGlobal(var_wind_speed)), Vis(self, other, str_wind_max_strength))) {
        n = std::nearbyint(n * Vis(self, other, str_strong_wind_mult));
    }
    VNL_RETURN(n);
}

VNL_SCRIPT(backdrop_leaf_parallax) {
    VNL_LINE(20);
    VNL_RETURN(Setting(self, other, vnl::Real(VNL_ARG(0)), str_near_parallax, str_far_parallax));
}

// With spread set, the leaf may start at any height down to the forest floor, which suits the
// first filling; without it, it starts 10 to 90 px above the top. The random calls run in a fixed
// order, so moving one changes what a given seed produces.
VNL_SCRIPT(backdrop_leaf_make) {
    VNL_LINE(30);
    const double band = vnl::Real(VNL_ARG(0));
    const double vx = vnl::Real(VNL_ARG(1)), vw = vnl::Real(VNL_ARG(2));
    const bool spread = vnl::Truth(VNL_ARG(3));
    const double sh = Wld(self, other, str_surface_height_px);
    const double p = vnl::Real(VNL_CALL_SCRIPT(backdrop_leaf_parallax, band));
    const double j = RandomRange(self, other, 0.85, 1.15);
    const double scale = Setting(self, other, band, str_near_scale, str_far_scale) * j;
    // The random part is a position within the view, and vx * p moves it into the band's space.
    // With vx 1000, parallax 0.2 and a random 50, lx is 250, and the step and draw scripts get 50
    // back.
    const double lx = vx * p + RandomRange(self, other, -80, vw + 80);
    const double y = spread ? Random(self, other, sh) : RandomRange(self, other, -90, -10);
    const double fall = RandomRange(self, other, Vis(self, other, str_fall_min), Vis(self, other, str_fall_max));
    // The leaf starts at the full speed of the present wind, so it does not have to ease up from
    // rest.
    const double drift = Wind() * Vis(self, other, str_wind_push);
    const double phase = Random(self, other, 360);
    const vnl::Local face = VNL_CALL_SCRIPT(leaf_face_for_wind, vnl::GetGlobal(var_wind_dir));
    const double a = RandomRange(self, other, 0.85, 1.1);
    const double alpha = Setting(self, other, band, str_near_alpha, str_far_alpha) * a;
    vnl::Local leaf = vnl::EmptyStruct(self, other, fn_NewVNLObject);
    vnl::RootScope keep(leaf);
    vnl::SetOn(leaf, var_lx, lx);
    vnl::SetOn(leaf, var_y, y);
    vnl::SetOn(leaf, var_fall, fall);
    vnl::SetOn(leaf, var_drift, drift);
    vnl::SetOn(leaf, var_phase, phase);
    vnl::SetOn(leaf, var_angle, 0);
    vnl::SetOn(leaf, var_hold_angle, 0);
    // The face already suits the wind, so a new leaf does not begin its life with a turn.
    vnl::SetOn(leaf, var_face, face);
    vnl::SetOn(leaf, var_change_from, -1);
    vnl::SetOn(leaf, var_change_frame, 0);
    vnl::SetOn(leaf, var_change_timer, 0);
    vnl::SetOn(leaf, var_scale, scale);
    vnl::SetOn(leaf, var_alpha, alpha);
    VNL_RETURN(leaf);
}

// Does its work once: with the array in place it returns at once, which lets backdrop_leaves_step
// call it every frame. The leaves are spread over the view so that the sky is not empty at the
// start.
VNL_SCRIPT(backdrop_leaves_init) {
    VNL_LINE(40);
    if (vnl::Truth(VNL_CALL(variable_global_exists, str_backdrop_leaves_name)) &&
        vnl::Truth(VNL_CALL(is_array, vnl::GetGlobal(var_backdrop_leaves)))) {
        return result;
    }
    vnl::SetGlobal(var_backdrop_leaves, vnl::Array(self));
    vnl::Local bands = vnl::GetGlobal(var_backdrop_leaves);
    for (int band = 0; band < 2; ++band) {
        const double n = vnl::Real(VNL_CALL_SCRIPT(backdrop_leaf_count, band));
        // The band's array is stored in the global before it is filled, so it and its leaves stay
        // reachable while further leaves are made.
        VNL_CALL(array_push, bands, vnl::Array(self));
        vnl::Local list = vnl::Item(bands, band);
        for (double i = 0; i < n; ++i) {
            VNL_CALL(array_push, list, VNL_CALL_SCRIPT(backdrop_leaf_make, band, VNL_ARG(0), VNL_ARG(1), true));
        }
    }
    return result;
}

// Takes the view's left edge and width. Speeds and timers count steps, not seconds, so the pace
// depends on one call per frame.
VNL_SCRIPT(backdrop_leaves_step) {
    VNL_LINE(50);
    const vnl::Local vxArg(VNL_ARG(0));
    const vnl::Local vwArg(VNL_ARG(1));
    VNL_CALL_SCRIPT(backdrop_leaves_init, vxArg, vwArg);
    const double vx = vnl::Real(vxArg), vw = vnl::Real(vwArg);
    const double sh = Wld(self, other, str_surface_height_px);
    const double w = Wind();
    // The face the wind asks for, worked out once and compared with every leaf's own face.
    const double t = vnl::Real(VNL_CALL_SCRIPT(leaf_face_for_wind, vnl::GetGlobal(var_wind_dir)));
    // Both easing factors are held to 0 to 1: above 1 a value would overshoot its target, below 0
    // it would run away from it.
    const double e = std::clamp(Vis(self, other, str_wind_ease), 0.0, 1.0);
    const double s = std::clamp(Vis(self, other, str_spin_ease), 0.0, 1.0);
    const double k = Vis(self, other, str_wind_push);
    // The tuning table does not change inside the step: each key once.
    const double changeInterval = Vis(self, other, str_change_interval);
    const double spinDegrees = Vis(self, other, str_spin_degrees);
    const double sway = Vis(self, other, str_sway);
    vnl::Local bands = vnl::GetGlobal(var_backdrop_leaves);
    // A leaf that comes in at the upwind edge, 100 px beyond it, high in the sky.
    auto atEdge = [&](const vnl::Local& leaf, double p) {
        // Still air counts as wind to the right, so leaves then come in on the left. The 100 px
        // lie inside the 140 px removal limit; beyond it the new leaf would be replaced again in
        // the same step.
        vnl::SetOn(leaf, var_lx, Ge(w, 0) ? vx * p - 100 : vx * p + vw + 100);
        vnl::SetOn(leaf, var_y, Random(self, other, sh * 0.7));
    };
    for (int band = 0; band < 2; ++band) {
        VNL_LINE(51);
        vnl::Local list = vnl::Item(bands, band);
        const double p = vnl::Real(VNL_CALL_SCRIPT(backdrop_leaf_parallax, band));
        const double target = vnl::Real(VNL_CALL_SCRIPT(backdrop_leaf_count, band));
        // At most one leaf is added per band and step, so a band that is three short fills up over
        // three steps instead of all at once.
        if (Lt(Length(list), target)) {
            vnl::Local leaf = VNL_CALL_SCRIPT(backdrop_leaf_make, band, vxArg, vwArg, false);
            atEdge(leaf, p);
            VNL_CALL(array_push, list, leaf);
        }
        // Runs backward because array_delete below shifts the later entries down, and those have
        // been handled already.
        for (int32_t i = Length(list) - 1; i >= 0; --i) {
            VNL_LINE(52);
            vnl::Local leaf = vnl::Item(list, i);
            double from = Num(leaf, var_change_from);
            // Each member is read once: nothing between the reads writes it.
            const vnl::Local faceValue = vnl::GetOn(leaf, var_face);
            const double face = vnl::Real(faceValue);
            // A turn starts only when none is running. If the wind swings back halfway, the turn
            // still finishes, and the mismatch starts a new one on the next step.
            if (Lt(from, 0) && !vnl::Equal(faceValue, t)) {
                from = face;
                vnl::SetOn(leaf, var_change_from, face);
                vnl::SetOn(leaf, var_change_frame, 0);
                vnl::SetOn(leaf, var_change_timer, changeInterval);
                vnl::SetOn(leaf, var_hold_angle, vnl::GetOn(leaf, var_angle));
            }
            if (Ge(from, 0)) {
                // The countdown begins in the step that starts the turn. With an interval of 3 the
                // frame advances on every third step, and the eighth advance ends the turn after
                // 24 steps.
                double timer = Num(leaf, var_change_timer) - 1;
                if (Le(timer, 0)) {
                    timer = changeInterval;
                    const double frame = Num(leaf, var_change_frame) + 1;
                    vnl::SetOn(leaf, var_change_frame, frame);
                    if (Ge(frame, 8)) {
                        // Faces are 0 and 1, so this yields the opposite one. The local from is
                        // reset as well, so that the angle below returns to swaying in this same
                        // step.
                        vnl::SetOn(leaf, var_face, 1 - from);
                        vnl::SetOn(leaf, var_change_from, -1);
                        vnl::SetOn(leaf, var_change_frame, 0);
                        from = -1;
                    }
                }
                vnl::SetOn(leaf, var_change_timer, timer);
            }
            const double drift0 = Num(leaf, var_drift);
            // Closes the share e of the gap: from 2 toward 6 with e at 0.25 gives 3.
            const double drift = drift0 + (w * k - drift0) * e;
            vnl::SetOn(leaf, var_drift, drift);
            // Degrees: 150 steps make one full sway. The value is not wrapped, as sine and cosine
            // repeat by themselves.
            const double phase = Num(leaf, var_phase) + 2.4;
            vnl::SetOn(leaf, var_phase, phase);
            const double angle = Num(leaf, var_angle);
            // During a turn the aim equals the angle the leaf already has, so it does not rotate;
            // otherwise it swings up to spinDegrees to either side.
            const double aim = Ge(from, 0) ? Num(leaf, var_hold_angle)
                                           : std::sin(phase * M_PI / 180) * spinDegrees;
            vnl::SetOn(leaf, var_angle, angle + (aim - angle) * s);
            // The sideways sway uses cosine and the tilt sine, so the two peak a quarter cycle
            // apart.
            const double lx = Num(leaf, var_lx) + drift + sway * std::cos(phase * M_PI / 180);
            const double y = Num(leaf, var_y) + Num(leaf, var_fall);
            vnl::SetOn(leaf, var_lx, lx);
            vnl::SetOn(leaf, var_y, y);
            const double sx = lx - vx * p;
            const bool bySide = Lt(sx, -140) || Gt(sx, vw + 140);
            const bool byBottom = Gt(y, sh + 40);
            if (!bySide && !byBottom) continue;
            VNL_LINE(53);
            // A replacement takes the same slot, which keeps the count and the drawing order. With
            // 10 leaves and a target of 8, the first two to leave are deleted and later ones
            // replaced.
            if (Le(Length(list), target)) {
                vnl::Local fresh = VNL_CALL_SCRIPT(backdrop_leaf_make, band, vxArg, vwArg, false);
                // A leaf lost at a side comes back at the upwind edge; one that fell past the
                // floor keeps the start above the view given by backdrop_leaf_make.
                if (bySide) atEdge(fresh, p);
                vnl::SetItem(list, i, fresh);
            } else {
                VNL_CALL(array_delete, list, i, 1);
            }
        }
    }
    return result;
}

// Only reads the leaves: before backdrop_leaves_step has created them there is nothing to draw,
// and it returns.
VNL_SCRIPT(backdrop_leaves_draw) {
    VNL_LINE(60);
    if (!vnl::Truth(VNL_CALL(variable_global_exists, str_backdrop_leaves_name))) return result;
    vnl::Local bands = vnl::GetGlobal(var_backdrop_leaves);
    if (!vnl::Truth(VNL_CALL(is_array, bands))) return result;
    VNL_CALL_SCRIPT(leaf_art_init);
    const double vx = vnl::Real(VNL_ARG(0)), vy = vnl::Real(VNL_ARG(1));
    const double vw = vnl::Real(VNL_ARG(2)), vh = vnl::Real(VNL_ARG(3));
    const double sh = Wld(self, other, str_surface_height_px);
    // Leaves live between the top of the sky and the forest floor, so a view entirely below or
    // above that range skips the work.
    if (Gt(vy, sh) || Lt(vy + vh, 0)) return result;
    const vnl::Local c = vnl::CallScript(self, other, scr_visual::vnl_Script_vis, str_leaf_colour);
    for (int band = 0; band < 2 && band < Length(bands); ++band) {
        VNL_LINE(61);
        vnl::Local list = vnl::Item(bands, band);
        const double p = vnl::Real(VNL_CALL_SCRIPT(backdrop_leaf_parallax, band));
        for (int32_t i = 0; i < Length(list); ++i) {
            vnl::Local leaf = vnl::Item(list, i);
            const double sx = Num(leaf, var_lx) - vx * p;
            // Leaves are kept up to 140 px outside but drawn only up to 80, so one entering at 100
            // px drifts in unseen first.
            if (Lt(sx, -80) || Gt(sx, vw + 80)) continue;
            vnl::Local shape = vnl::GetOn(VNL_CALL_SCRIPT(leaf_art_frame, leaf), var_shape);
            const vnl::Local scale = vnl::GetOn(leaf, var_scale);
            // Drawing is in world coordinates, so vx is added back: with vx 1000 and sx 50 the
            // leaf lands at 1050. Only x has parallax; y is used as stored. The random factor of
            // up to 1.1 can lift alpha above 1, hence the clamp.
            VNL_CALL(draw_sprite_ext, shape, 0, std::nearbyint(vx + sx), std::nearbyint(Num(leaf, var_y)), scale, scale,
                     vnl::GetOn(leaf, var_angle), c, std::clamp(Num(leaf, var_alpha), 0.0, 1.0));
        }
    }
    return result;
}

}  // namespace backdrop
}  // namespace scr_life
