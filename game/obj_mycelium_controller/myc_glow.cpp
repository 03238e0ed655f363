// obj_mycelium_controller: the strand glow and its light pulses. While the
// glow is on, the strands in view are drawn white into a small seed surface
// (1 / ds of the view), thickened by eight shifted copies and blurred in
// pairs of passes with the glow shader (shader asset 1); the GUI end pass
// adds it over the screen. Pulses are rings that run out from the
// controller's position, drawn into a surface of their own, masked by the
// seed and added in the pulse colour.
//
//   function myc_glow_set(on) {
//       myc_glow_on = on;
//       if (on) { myc_pulse_start(); myc_pulse_timer = vis("myc_pulse_interval_seconds") * game_get_speed(0); }
//       else myc_pulses = [];
//   }
//   function myc_draw_glow(cx, cy, x1, y1, x2, y2) {
//       var ds = max(1, vis("myc_glow_downscale"));
//       var w = max(1, ceil(myc_view_w / ds)) + 4, h = max(1, ceil(myc_view_h / ds)) + 4;
//       var ox = floor(cx / ds) * ds - 2 * ds, oy = floor(cy / ds) * ds - 2 * ds;
//       seed: strands and wrap strands, white, through matrix_build(-ox / ds, -oy / ds, 0, 0, 0, 0, 1 / ds, 1 / ds, 1);
//       thicken: eight copies at lengthdir(thick, 0 .. 315) and one in place, added (2, 2), copied back (2, 1);
//       blur: max(1, passes) pairs of (r / w, 0) and (0, r / h), r = max(0.5, radius) / 4;
//       myc_glow_at = { x: ox - floor(cx), y: oy - floor(cy), org_x: ox, org_y: oy, step: ds, w, h };
//   }
//   function myc_glow_composite() {
//       if (myc_glow_at == undefined || !surface_exists(myc_glow_seed)) return;
//       the seed added "myc_glow_strength" times (the last at the remainder) when on;
//       the live pulses' rings added (2, 2) into myc_pulse_surface, masked (7, 1)
//       by the seed and added "myc_pulse_strength" times in "myc_pulse_colour".
//   }
#include <algorithm>
#include <cmath>

#include "game/obj_mycelium_controller/obj_mycelium_controller.h"
#include "game/scr_game/scr_game_post.h"
#include "game/scr_visual/scr_visual.h"
#include "game/scr_world/scr_world_capture.h"
#include "game/scr_world/scr_world_details.h"
#include "game/scr_world/scr_world_draw.h"

namespace obj_mycelium_controller {
// Builds a blurred white mask of the strands and later adds it over the screen in two separate
// steps. myc_draw_glow fills the seed surface and records its place and grid in myc_glow_at;
// myc_glow_composite reads both and draws nothing until they exist. A pulse is just a birth time
// and an end radius: myc_pulse_start appends it, myc_pulse_radius derives its size from the clock,
// and the composite step drops it once that returns -1. Rings and seed share one grid, which is
// what lets the seed mask them pixel by pixel. Blend mode, filter, shader and matrix are shared
// state and are put back.
extern ::vnl::UnitRecords vnl_unit;

namespace glow {

VNL_BUILTIN(NewVNLObject, "@@NewVNLObject@@");
VNL_BUILTIN(array_length, "array_length");
VNL_BUILTIN(array_push, "array_push");
VNL_BUILTIN(game_get_speed, "game_get_speed");
VNL_BUILTIN(surface_exists, "surface_exists");
VNL_BUILTIN(surface_set_target, "surface_set_target");
VNL_BUILTIN(surface_reset_target, "surface_reset_target");
VNL_BUILTIN(draw_clear_alpha, "draw_clear_alpha");
VNL_BUILTIN(draw_surface, "draw_surface");
VNL_BUILTIN(draw_surface_ext, "draw_surface_ext");
VNL_BUILTIN(draw_primitive_begin, "draw_primitive_begin");
VNL_BUILTIN(draw_vertex_colour, "draw_vertex_colour");
VNL_BUILTIN(draw_primitive_end, "draw_primitive_end");
VNL_BUILTIN(gpu_set_tex_filter, "gpu_set_tex_filter");
VNL_BUILTIN(gpu_set_blendmode, "gpu_set_blendmode");
VNL_BUILTIN(gpu_set_blendmode_ext, "gpu_set_blendmode_ext");
VNL_BUILTIN(shader_set, "shader_set");
VNL_BUILTIN(shader_reset, "shader_reset");
VNL_BUILTIN(shader_set_uniform_f, "shader_set_uniform_f");
VNL_BUILTIN(matrix_get, "matrix_get");
VNL_BUILTIN(matrix_set, "matrix_set");
VNL_BUILTIN(matrix_build, "matrix_build");
VNL_BUILTIN(matrix_build_identity, "matrix_build_identity");
VNL_VAR(current_time);
VNL_VAR(glow_blur_step_handle);
VNL_VAR(myc_glow_on);
VNL_VAR(myc_glow_seed);
VNL_VAR(myc_glow_blur);
VNL_VAR(myc_glow_at);
VNL_VAR(myc_view_w);
VNL_VAR(myc_view_h);
VNL_VAR(myc_pulses);
VNL_VAR(myc_pulse_timer);
VNL_VAR(myc_pulse_surface);
VNL_VAR(myc_growths);
VNL_VAR(bx1);
VNL_VAR(by1);
VNL_VAR(bx2);
VNL_VAR(by2);
VNL_VAR(born);
VNL_VAR(far);
VNL_VAR(x);
VNL_VAR(y);
VNL_VAR(org_x);
VNL_VAR(org_y);
VNL_VAR(step);
VNL_VAR(w);
VNL_VAR(h);
VNL_STRING(myc_glow_downscale, "myc_glow_downscale");
VNL_STRING(myc_glow_thicken, "myc_glow_thicken");
VNL_STRING(myc_glow_radius, "myc_glow_radius");
VNL_STRING(myc_glow_passes, "myc_glow_passes");
VNL_STRING(myc_glow_strength, "myc_glow_strength");
VNL_STRING(myc_glow_colour, "myc_glow_colour");
VNL_STRING(myc_pulse_interval_seconds, "myc_pulse_interval_seconds");
VNL_STRING(myc_pulse_speed_px, "myc_pulse_speed_px");
VNL_STRING(myc_pulse_band_px, "myc_pulse_band_px");
VNL_STRING(myc_pulse_strength, "myc_pulse_strength");
VNL_STRING(myc_pulse_colour, "myc_pulse_colour");

namespace {

constexpr uint64_t kRefTypeShader = 0x01000008;
constexpr double kWhite = 16777215;
constexpr double kPi = 3.14159265358979323846;

vnl::Local Vis(CInstance* self, CInstance* other, const vnl::ConstString& key) {
    return vnl::CallScript(self, other, scr_visual::vnl_Script_vis, key);
}
// The value is passed on as it is, with no replacement for NaN or infinity, so callers that need a
// finite number must test it or bound it.
double VisReal(CInstance* self, CInstance* other, const vnl::ConstString& key) { return vnl::Real(Vis(self, other, key)); }
// current_time counts milliseconds, so pulse ages are divided by 1000 before a speed per second is
// applied.
double Now(CInstance* self) { return vnl::Real(vnl::GetBuiltin(self, var_current_time)); }
double Num(const RValue& rec, const vnl::VariableRecord& v) { return vnl::Real(vnl::GetOn(rec, v)); }
// Anything but an array counts as empty, so an unset pulse or growth list is simply passed over.
double LengthOf(CInstance* self, CInstance* other, const RValue& a) {
    return RValue_Kind(&a) == VALUE_ARRAY ? vnl::Real(VNL_CALL(array_length, a)) : 0;
}
// A shader reference carries its type tag in the upper 32 bits and the asset index, here 1, in the
// lower 32.
vnl::Local BlurShader() {
    vnl::Local ref;
    ref.kind = VALUE_REF;
    ref.v64 = int64_t((kRefTypeShader << 32) | 1);
    return ref;
}
// Surfaces are volatile in GameMaker and the wanted size follows the view, so the kept handle goes
// through surface_fit before each use. The result is stored back, which keeps the variable naming
// the surface that is drawn to.
vnl::Local Fit(CInstance* self, CInstance* other, const vnl::VariableRecord& var, double w, double h) {
    vnl::Local s = vnl::CallScript(self, other, scr_game::post::vnl_Script_surface_fit, vnl::Get(self, var), w, h);
    vnl::Set(self, var, s);
    return s;
}
double LengthdirX(double len, double deg) { return len * std::cos(deg * kPi / 180); }
// Negated because y points down: length 3 at 90 degrees gives -3, which is upwards, as with the
// built-in function.
double LengthdirY(double len, double deg) { return -len * std::sin(deg * kPi / 180); }

}  // namespace

VNL_SCRIPT(myc_glow_set) {
    VNL_LINE(1);
    const bool on = vnl::Truth(VNL_ARG(0));
    vnl::Set(self, var_myc_glow_on, vnl::Bool(on));
    if (on) {
        // Switching on sends a pulse at once, and the timer is then set to a full interval. A call
        // while the glow is already on does the same again.
        vnl::CallScript(self, other, vnl_Script_myc_pulse_start);
        // The timer holds game steps: an interval of 5 seconds at 60 frames a second becomes 300.
        vnl::Set(self, var_myc_pulse_timer,
                 vnl::Mul(Vis(self, other, str_myc_pulse_interval_seconds), VNL_CALL(game_get_speed, 0)));
    } else {
        // Running rings vanish at once instead of finishing, and with an empty list DrawGui stops
        // building the seed as well.
        vnl::Set(self, var_myc_pulses, vnl::Array(self));
    }
    return result;
}

VNL_SCRIPT(myc_draw_glow) {
    VNL_LINE(10);
    const double cx = vnl::Real(VNL_ARG(0)), cy = vnl::Real(VNL_ARG(1));
    // A camera that is no finite number gives no glow pixel grid.
    if (!std::isfinite(cx) || !std::isfinite(cy)) return result;
    // Never below 1, so the glow is not drawn finer than the view. A NaN setting also ends up as
    // 1, because std::max keeps its first argument when the comparison fails.
    const double ds = std::max(1.0, VisReal(self, other, str_myc_glow_downscale));
    const double viewW = vnl::Real(vnl::Get(self, var_myc_view_w)), viewH = vnl::Real(vnl::Get(self, var_myc_view_h));
    // An infinite downscale gets past the bound above and is refused here. These early returns
    // come before a surface, the matrix or the blend state is touched, and they leave myc_glow_at
    // as it was.
    if (!std::isfinite(ds) || !std::isfinite(viewW) || !std::isfinite(viewH)) return result;
    // Four cells are added to cover the origin's shift of two cells and its rounding: a view of
    // 480 at ds 4 needs 120 and gets 124.
    const double w = std::max(1.0, std::ceil(viewW / ds)) + 4;
    const double h = std::max(1.0, std::ceil(viewH / ds)) + 4;
    // Snapping the origin to multiples of ds ties the grid to the world, so the glow does not
    // shimmer while the camera moves by less than a cell. With cx 103 and ds 4, ox is 100 - 8 =
    // 92, and the 124 cells reach 588, past the view's edge at 583.
    const double ox = std::floor(cx / ds) * ds - 2 * ds, oy = std::floor(cy / ds) * ds - 2 * ds;
    // This is the translation set by DrawGui. It has to return at the end, because the strands are
    // drawn under it right after this method.
    vnl::Local old = VNL_CALL(matrix_get, 2);
    vnl::Local seed = Fit(self, other, var_myc_glow_seed, w, h);
    vnl::Local blur = Fit(self, other, var_myc_glow_blur, w, h);

    VNL_LINE(11);
    VNL_CALL(surface_set_target, seed);
    // A surface keeps its contents between frames, so the last frame's strands must be cleared to
    // transparent first.
    VNL_CALL(draw_clear_alpha, 0, 0);
    // Maps world positions to seed pixels: with ox 92 and ds 4, world x 132 lands on pixel 10.
    VNL_CALL(matrix_set, 2, VNL_CALL(matrix_build, -ox / ds, -oy / ds, 0, 0, 0, 0, 1 / ds, 1 / ds, 1));
    // Drawn white so that the seed is a plain mask; the glow and pulse colours tint it when it is
    // added to the screen.
    vnl::CallScript(self, other, vnl_Script_myc_draw_strands, kWhite, VNL_ARG(2), VNL_ARG(3), VNL_ARG(4), VNL_ARG(5));
    vnl::CallScript(self, other, scr_world::vnl_Script_caves_wrap_draw_visible, VNL_ARG(2), VNL_ARG(3), VNL_ARG(4),
                    VNL_ARG(5));
    // From here on surfaces are copied onto one another in their own pixels, so no scaling or
    // offset may remain.
    VNL_CALL(matrix_set, 2, VNL_CALL(matrix_build_identity));
    VNL_CALL(surface_reset_target);

    VNL_LINE(12);
    // Filtering makes shifts by fractions of a pixel blend smoothly in the thickening and blur
    // passes.
    VNL_CALL(gpu_set_tex_filter, vnl::Bool(true));
    const double thick = VisReal(self, other, str_myc_glow_thicken);
    if (thick > 0) {
        // A surface can't be read while it is the target, so seed and blur take turns. This step
        // sums the copies into blur and then copies them back, leaving the result in seed as the
        // blur loop expects.
        VNL_CALL(surface_set_target, blur);
        VNL_CALL(draw_clear_alpha, 0, 0);
        VNL_CALL(gpu_set_blendmode_ext, 2, 2);
        // Eight directions, 45 degrees apart. The shift is in seed pixels, so a thickness of 1 at
        // ds 4 widens the strands by about 4 world pixels.
        for (double a = 0; a < 360; a += 45) VNL_CALL(draw_surface, seed, LengthdirX(thick, a), LengthdirY(thick, a));
        VNL_CALL(draw_surface, seed, 0, 0);
        VNL_CALL(surface_reset_target);
        VNL_CALL(surface_set_target, seed);
        VNL_CALL(draw_clear_alpha, 0, 0);
        // This mode overwrites instead of adding, so the thickened image goes back unchanged.
        VNL_CALL(gpu_set_blendmode_ext, 2, 1);
        VNL_CALL(draw_surface, blur, 0, 0);
        VNL_CALL(surface_reset_target);
    }

    VNL_LINE(13);
    // A radius of 8 gives steps of 2 seed pixels and the smallest allowed, 0.5, gives 0.125.
    // Dividing by w or h below turns the step into texture coordinates.
    const double r = std::max(0.5, VisReal(self, other, str_myc_glow_radius)) * 0.25;
    vnl::Local handle = vnl::GetGlobal(var_glow_blur_step_handle);
    VNL_CALL(shader_set, BlurShader());
    // Each pass replaces its target completely, which is why the loop needs no clearing.
    VNL_CALL(gpu_set_blendmode_ext, 2, 1);
    const double passes = std::max(1.0, VisReal(self, other, str_myc_glow_passes));
    // At least one pair runs, and a fraction counts as a whole pair: 2.5 gives three. The cap of
    // 1000 bounds the loop for a huge or infinite setting.
    for (double p = 0; p < passes && p < 1000; ++p) {
        VNL_CALL(surface_set_target, blur);
        // Sideways from seed into blur, then downwards from blur into seed. Splitting the blur by
        // axis takes two passes per pair, and each pair ends with the result in seed.
        VNL_CALL(shader_set_uniform_f, handle, r / w, 0);
        VNL_CALL(draw_surface, seed, 0, 0);
        VNL_CALL(surface_reset_target);
        VNL_CALL(surface_set_target, seed);
        VNL_CALL(shader_set_uniform_f, handle, 0, r / h);
        VNL_CALL(draw_surface, blur, 0, 0);
        VNL_CALL(surface_reset_target);
    }
    // Shader, blend mode, filter and matrix all go back, since the strands are drawn next and
    // would otherwise be blurred or misplaced.
    VNL_CALL(shader_reset);
    VNL_CALL(gpu_set_blendmode, 0);
    VNL_CALL(gpu_set_tex_filter, vnl::Bool(false));
    VNL_CALL(matrix_set, 2, old);

    VNL_LINE(14);
    vnl::Local at = vnl::EmptyStruct(self, other, fn_NewVNLObject);
    // Offset from the whole-pixel camera to the surface's corner, where the composite step draws
    // it: with ox 92 and cx 103 it is -11. The org values keep the same corner in world
    // coordinates for placing the rings.
    vnl::SetOn(at, var_x, ox - std::floor(cx));
    vnl::SetOn(at, var_y, oy - std::floor(cy));
    vnl::SetOn(at, var_org_x, ox);
    vnl::SetOn(at, var_org_y, oy);
    vnl::SetOn(at, var_step, ds);
    vnl::SetOn(at, var_w, w);
    vnl::SetOn(at, var_h, h);
    vnl::Set(self, var_myc_glow_at, at);
    return result;
}

VNL_SCRIPT(myc_pulse_start) {
    VNL_LINE(20);
    const double px = vnl::Real(vnl::Get(self, var_x)), py = vnl::Real(vnl::Get(self, var_y));
    // Ends up as the distance to the farthest corner of any growth's box, so the ring passes over
    // the whole network. With the controller at 0, 0, a corner at 30, 40 counts as 50.
    double far = 0;
    vnl::Local growths = vnl::Get(self, var_myc_growths);
    const double n = LengthOf(self, other, growths);
    for (double i = 0; i < n; ++i) {
        vnl::Local g = vnl::Item(growths, i);
        const double xs[2] = {Num(g, var_bx1), Num(g, var_bx2)}, ys[2] = {Num(g, var_by1), Num(g, var_by2)};
        for (double cxr : xs)
            for (double cyr : ys) far = std::max(far, std::sqrt((cxr - px) * (cxr - px) + (cyr - py) * (cyr - py)));
    }
    vnl::Local p = vnl::EmptyStruct(self, other, fn_NewVNLObject);
    vnl::SetOn(p, var_born, Now(self));
    // Two band widths are added so the ring can fade out after the last corner. The value is fixed
    // at the start; growths added later don't extend a running pulse.
    vnl::SetOn(p, var_far, far + VisReal(self, other, str_myc_pulse_band_px) * 2);
    vnl::Local list = vnl::Get(self, var_myc_pulses);
    // The list is created and stored on the instance before the push, so the first pulse needs no
    // setup.
    if (RValue_Kind(&list) != VALUE_ARRAY) {
        list = vnl::Array(self);
        vnl::Set(self, var_myc_pulses, list);
    }
    VNL_CALL(array_push, list, p);
    return result;
}

VNL_SCRIPT(myc_pulse_radius) {
    VNL_LINE(30);
    const vnl::Local p(VNL_ARG(0));
    // Derived from the clock and not from a frame count, so the speed does not depend on the frame
    // rate: 1500 ms at 200 px a second gives 300.
    const double r = (Now(self) - Num(p, var_born)) / 1000 * VisReal(self, other, str_myc_pulse_speed_px);
    // -1 marks a pulse that has run out; a radius exactly equal to far is still live.
    VNL_RETURN(r > Num(p, var_far) ? -1.0 : r);
}

VNL_SCRIPT(myc_pulse_ring) {
    VNL_LINE(40);
    const double cx = vnl::Real(VNL_ARG(0)), cy = vnl::Real(VNL_ARG(1)), r = vnl::Real(VNL_ARG(2));
    const double band = vnl::Real(VNL_ARG(3)), fade = vnl::Real(VNL_ARG(4));
    // Clamped at 0, because a young ring is narrower than its band: with r 5 and band 20 it
    // reaches from the centre to 25.
    const double rIn = std::max(0.0, r - band), rOut = r + band;
    // Two strips share the circle at r. Alpha climbs from 0 at the inner edge to fade at r and
    // falls to 0 at the outer edge, so both sides are soft.
    const double halves[2][4] = {{rIn, 0, r, fade}, {r, fade, rOut, 0}};
    for (const auto& half : halves) {
        VNL_CALL(draw_primitive_begin, 5);
        // 101 pairs in steps of 3.6 degrees; the last, at 360, repeats the first and closes the
        // strip.
        for (int i = 0; i <= 100; ++i) {
            const double a = i / 100.0 * 360;
            VNL_CALL(draw_vertex_colour, cx + LengthdirX(half[0], a), cy + LengthdirY(half[0], a), kWhite, half[1]);
            VNL_CALL(draw_vertex_colour, cx + LengthdirX(half[2], a), cy + LengthdirY(half[2], a), kWhite, half[3]);
        }
        VNL_CALL(draw_primitive_end);
    }
    return result;
}

VNL_SCRIPT(myc_glow_composite) {
    VNL_LINE(50);
    vnl::Local g = vnl::Get(self, var_myc_glow_at);
    // Until myc_draw_glow has completed once there is no placement to draw with.
    if (RValue_Kind(&g) != VALUE_OBJECT) return result;
    vnl::Local seed = vnl::Get(self, var_myc_glow_seed);
    // The seed may have been lost since it was drawn, in which case this frame goes without a
    // glow.
    if (!vnl::Truth(VNL_CALL(surface_exists, seed))) return result;
    const double gx = Num(g, var_x), gy = Num(g, var_y), step = Num(g, var_step);
    VNL_CALL(gpu_set_tex_filter, vnl::Bool(true));
    if (vnl::Truth(vnl::Get(self, var_myc_glow_on))) {
        double s = VisReal(self, other, str_myc_glow_strength);
        vnl::Local col = Vis(self, other, str_myc_glow_colour);
        VNL_CALL(gpu_set_blendmode, 1);
        // One addition can contribute at most full alpha, so a strength of 2.5 is drawn as 1, 1
        // and 0.5.
        for (int k = 0; s > 0 && k < 1000; ++k, s -= 1)
            VNL_CALL(draw_surface_ext, seed, gx, gy, step, step, 0, col, std::min(1.0, s));
        VNL_CALL(gpu_set_blendmode, 0);
    }

    // The pulse pass.
    VNL_LINE(51);
    vnl::Local pulses = vnl::Get(self, var_myc_pulses);
    // Finished pulses are left out of a new list that replaces the old one. Once it is empty and
    // the glow is off, DrawGui no longer asks for the seed.
    vnl::Local live = vnl::Array(self);
    const double n = LengthOf(self, other, pulses);
    for (double i = 0; i < n; ++i) {
        vnl::Local p = vnl::Item(pulses, i);
        if (vnl::Real(vnl::CallScript(self, other, vnl_Script_myc_pulse_radius, p)) >= 0) VNL_CALL(array_push, live, p);
    }
    vnl::Set(self, var_myc_pulses, live);
    const double liveCount = LengthOf(self, other, live);
    if (liveCount > 0) {
        VNL_LINE(52);
        // Takes the recorded size of the seed, so that both surfaces match pixel for pixel when
        // one masks the other.
        vnl::Local surf = Fit(self, other, var_myc_pulse_surface, Num(g, var_w), Num(g, var_h));
        // The controller's place in seed pixels: x 300 with org_x 92 and step 4 gives 52.
        const double px = (vnl::Real(vnl::Get(self, var_x)) - Num(g, var_org_x)) / step;
        const double py = (vnl::Real(vnl::Get(self, var_y)) - Num(g, var_org_y)) / step;
        const double bandPx = VisReal(self, other, str_myc_pulse_band_px);
        const double band = bandPx / step;
        VNL_CALL(surface_set_target, surf);
        VNL_CALL(draw_clear_alpha, 0, 0);
        // Additive, so overlapping rings brighten each other instead of one replacing the other.
        VNL_CALL(gpu_set_blendmode_ext, 2, 2);
        for (double i = 0; i < liveCount; ++i) {
            vnl::Local p = vnl::Item(live, i);
            const double rr = vnl::Real(vnl::CallScript(self, other, vnl_Script_myc_pulse_radius, p));
            // Full until the ring has passed the farthest corner, then down to 0 over the two
            // extra bands. With a corner at 500 and a band of 20, far is 540, so radius 520 gives
            // 0.5. It is computed in world pixels; the bound of 1 covers a band of 0.
            const double fade = std::clamp((Num(p, var_far) - rr) / std::max(1.0, bandPx * 2), 0.0, 1.0);
            vnl::CallScript(self, other, vnl_Script_myc_pulse_ring, px, py, rr / step, band, fade);
        }
        // The seed is multiplied by the alpha already on the surface and the old contents are
        // dropped. What remains is strand light where a ring lies, and nothing elsewhere.
        VNL_CALL(gpu_set_blendmode_ext, 7, 1);
        VNL_CALL(draw_surface, seed, 0, 0);
        VNL_CALL(surface_reset_target);
        // Normal blending back at once, also when no addition follows.
        VNL_CALL(gpu_set_blendmode, 0);
        double ps = VisReal(self, other, str_myc_pulse_strength);
        vnl::Local pc = Vis(self, other, str_myc_pulse_colour);
        VNL_CALL(gpu_set_blendmode, 1);
        // Split into additions of at most full alpha, as for the glow strength above.
        for (int k = 0; ps > 0 && k < 1000; ++k, ps -= 1)
            VNL_CALL(draw_surface_ext, surf, gx, gy, step, step, 0, pc, std::min(1.0, ps));
        VNL_CALL(gpu_set_blendmode, 0);
    }
    VNL_CALL(gpu_set_tex_filter, vnl::Bool(false));
    return result;
}

}  // namespace glow
}  // namespace obj_mycelium_controller
