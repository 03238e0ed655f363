// scr_world: the food items' glow. Each frame the items near the view are
// stamped, a little enlarged, into a small seed surface at 1 / step of the
// view's resolution, blurred with the glow shader (shader asset 1) in a
// horizontal and a vertical pass, and added over the underground in the glow
// colour: (1 - inner) of the light under the food sprites, the inner share
// over them.
//
//   function food_glow_pulse() {
//       var lo = max(0, vis("food_glow_pulse_low")), hi = max(lo, vis("food_glow_pulse_high"));
//       var period = max(0.1, vis("food_glow_pulse_seconds")) * 2000;
//       return lerp(lo, hi, (sin(2 * pi * current_time / period) + 1) * 0.5);
//   }
//   function world_draw_food_glow(foods, vx, vy, vw, vh) {
//       var light = vis("food_glow_strength") * food_glow_pulse();
//       if (light <= 0 || !is_array(foods) || array_length(foods) == 0) return undefined;
//       var step = max(2, vis("food_glow_downscale"));
//       var w = max(1, vw div step) + 2, h = max(1, vh div step) + 2;
//       fit both surfaces; origin floor(v / step) * step; stamp each item centred,
//       scaled by max(0.1, swell) / step; blur (radius / w, 0) then (0, radius / h)
//       with blend (one, zero); add the seed at the origin, scaled by step,
//       at alpha light * (1 - inner); return { x, y, step, light };
//   }
//   function world_draw_food_glow_inner(f) { add the seed again at alpha f.light * inner }
//
// The seed's picture depends only on the stamps, the origin, the sizes and
// the blur radius, not on the pulse; while all of those and both surfaces
// stay as the last call left them, the seed is composited as it is, without
// its three changes of target.
//
// The seed is clear away from its stamps, and adding clear texels changes
// nothing, so both composites are clipped (scissor) to the part of the
// target the stamps' blurred and filtered texels can reach; the pixels
// inside are drawn exactly as without the clip, and the rest of the view,
// mostly empty, is not shaded twice a frame.
#include <algorithm>
#include <cmath>
#include <vector>

#include "game/scr_game/scr_game_post.h"
#include "game/scr_visual/scr_visual.h"
#include "game/scr_world/scr_world.h"
#include "game/scr_world/scr_world_details.h"

namespace scr_world {
extern ::vnl::UnitRecords vnl_unit;

namespace food_glow {

VNL_BUILTIN(NewVNLObject, "@@NewVNLObject@@");
VNL_BUILTIN(array_length, "array_length");
VNL_BUILTIN(array_push, "array_push");
VNL_BUILTIN(sprite_get_width, "sprite_get_width");
VNL_BUILTIN(draw_sprite_part_ext, "draw_sprite_part_ext");
VNL_BUILTIN(surface_exists, "surface_exists");
VNL_BUILTIN(surface_set_target, "surface_set_target");
VNL_BUILTIN(surface_reset_target, "surface_reset_target");
VNL_BUILTIN(draw_clear_alpha, "draw_clear_alpha");
VNL_BUILTIN(draw_surface, "draw_surface");
VNL_BUILTIN(draw_surface_ext, "draw_surface_ext");
VNL_BUILTIN(gpu_set_tex_filter, "gpu_set_tex_filter");
VNL_BUILTIN(gpu_set_blendmode, "gpu_set_blendmode");
VNL_BUILTIN(gpu_set_blendmode_ext, "gpu_set_blendmode_ext");
VNL_BUILTIN(shader_set, "shader_set");
VNL_BUILTIN(shader_reset, "shader_reset");
VNL_BUILTIN(shader_set_uniform_f, "shader_set_uniform_f");
VNL_BUILTIN(surface_get_target, "surface_get_target");
VNL_BUILTIN(surface_get_width, "surface_get_width");
VNL_BUILTIN(surface_get_height, "surface_get_height");
VNL_BUILTIN(gpu_get_scissor, "gpu_get_scissor");
VNL_BUILTIN(gpu_set_scissor, "gpu_set_scissor");
VNL_VAR(current_time);
VNL_VAR(food_glow_seed);
VNL_VAR(food_glow_blur);
VNL_VAR(glow_blur_step_handle);
VNL_VAR(x);
VNL_VAR(y);
VNL_VAR(kind);
VNL_VAR(cell);
VNL_VAR(step);
VNL_VAR(light);
VNL_VAR(clip);
VNL_STRING(food_glow_strength, "food_glow_strength");
VNL_STRING(food_glow_pulse_low, "food_glow_pulse_low");
VNL_STRING(food_glow_pulse_high, "food_glow_pulse_high");
VNL_STRING(food_glow_pulse_seconds, "food_glow_pulse_seconds");
VNL_STRING(food_glow_downscale, "food_glow_downscale");
VNL_STRING(food_glow_swell, "food_glow_swell");
VNL_STRING(food_glow_radius, "food_glow_radius");
VNL_STRING(food_glow_inner, "food_glow_inner");
VNL_STRING(food_glow_colour, "food_glow_colour");

namespace {

constexpr uint64_t kRefTypeShader = 0x01000008;
constexpr double kWhite = 16777215;

double VisReal(CInstance* self, CInstance* other, const vnl::ConstString& key) {
    return vnl::Real(vnl::CallScript(self, other, scr_visual::vnl_Script_vis, key));
}
// Shader asset 1, the one-dimensional blur along "u_step".
vnl::Local BlurShader() {
    vnl::Local ref;
    ref.kind = VALUE_REF;
    ref.v64 = int64_t((kRefTypeShader << 32) | 1);
    return ref;
}
double Clamp01(double v) { return std::min(1.0, std::max(0.0, v)); }

// A value's kind and payload, compared as they are (no conversion).
struct Handle {
    uint32_t kind = 0;
    int64_t bits = 0;
    explicit Handle(const RValue& v) : kind(RValue_Kind(&v)), bits(v.v64) {}
    Handle() = default;
    bool operator==(const Handle& o) const { return kind == o.kind && bits == o.bits; }
};

// What the seed surface holds: the surfaces it was drawn with and the
// inputs of its stamps and blur (sizes, origin, step, scale, radius, then
// each stamp's sheet, left, width and position). Stamping and blurring again
// from the same inputs gives the same pixels.
struct SeedInputs {
    Handle seed, blur;
    std::vector<Handle> sheets;
    std::vector<double> values;
    bool operator==(const SeedInputs& o) const {
        return seed == o.seed && blur == o.blur && sheets == o.sheets && values == o.values;
    }
};
SeedInputs g_drawn;
bool g_drawnValid = false;
bool g_keepSeed = true;
bool g_clipGlow = true;

bool Exists(CInstance* self, CInstance* other, const RValue& surface) {
    return vnl::Truth(VNL_CALL(surface_exists, surface));
}

// The rectangle (x, y, w, h) of the current target's pixels outside which
// every texel of the seed the composite reads is clear: the stamps' box on
// the seed, widened by the two blur passes' reach (radius texels, one more
// for each pass's filtering and one for rounding) and by one texel of the
// composite's filtering, then mapped through the view (vx, vy, vw, vh),
// which fills the target, with two pixels to spare. Empty (no clip) when
// the target or any input is unknown or no finite number; w or h may be 0
// when nothing of the glow falls on the target.
std::vector<double> ReachOnTarget(CInstance* self, CInstance* other, const SeedInputs& in, double vx, double vy,
                                  double vw, double vh) {
    const double w = in.values[0], h = in.values[1], ox = in.values[2], oy = in.values[3];
    const double step = in.values[4], scale = in.values[5], radius = in.values[6];
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (size_t k = 7; k + 3 < in.values.size(); k += 4) {
        const double side = in.values[k + 1] * scale;
        x0 = std::min(x0, in.values[k + 2]);
        y0 = std::min(y0, in.values[k + 3]);
        x1 = std::max(x1, in.values[k + 2] + side);
        y1 = std::max(y1, in.values[k + 3] + side);
    }
    const vnl::Local target = VNL_CALL(surface_get_target);
    if (!(vnl::Real(target) >= 0) || !Exists(self, other, target)) return {};
    const double tw = vnl::Real(VNL_CALL(surface_get_width, target));
    const double th = vnl::Real(VNL_CALL(surface_get_height, target));
    for (double v : {x0, y0, x1, y1, radius, tw, th, vw, vh})
        if (!std::isfinite(v)) return {};
    if (!(vw > 0) || !(vh > 0) || !(tw > 0) || !(th > 0)) return {};
    const double reach = std::ceil(radius) + 3;
    // Texels [a, b) of the seed hold light; the composite reads texel a - 1
    // up to b from half a texel before a to half a texel after b.
    const double ax = std::max(0.0, std::floor(x0) - reach), bx = std::min(w, std::ceil(x1) + reach);
    const double ay = std::max(0.0, std::floor(y0) - reach), by = std::min(h, std::ceil(y1) + reach);
    const double sx = tw / vw, sy = th / vh;
    const double l = std::floor((ox + (ax - 1) * step - vx) * sx) - 2, r = std::ceil((ox + (bx + 1) * step - vx) * sx) + 2;
    const double t = std::floor((oy + (ay - 1) * step - vy) * sy) - 2, b = std::ceil((oy + (by + 1) * step - vy) * sy) + 2;
    const double cl = std::max(0.0, l), cr = std::min(tw, r), ct = std::max(0.0, t), cb = std::min(th, b);
    return {cl, ct, std::max(0.0, cr - cl), std::max(0.0, cb - ct)};
}

// Adds the seed at (x, y) scaled by step in the glow colour at alpha, within
// the clip (an array x, y, w, h; anything else draws unclipped).
void AddSeed(CInstance* self, CInstance* other, const vnl::Local& seed, const vnl::Local& x, const vnl::Local& y,
             const vnl::Local& step, const vnl::Local& colour, double alpha, const vnl::Local& clip) {
    const bool clipped = RValue_Kind(&clip) == VALUE_ARRAY && vnl::Real(VNL_CALL(array_length, clip)) == 4;
    if (clipped && (!(vnl::Real(vnl::Item(clip, 2)) > 0) || !(vnl::Real(vnl::Item(clip, 3)) > 0))) return;
    vnl::Local before;
    if (clipped) {
        before = VNL_CALL(gpu_get_scissor);
        VNL_CALL(gpu_set_scissor, vnl::Item(clip, 0), vnl::Item(clip, 1), vnl::Item(clip, 2), vnl::Item(clip, 3));
    }
    VNL_CALL(gpu_set_tex_filter, vnl::Bool(true));
    VNL_CALL(gpu_set_blendmode, 1);
    VNL_CALL(draw_surface_ext, seed, x, y, step, step, 0, colour, alpha);
    VNL_CALL(gpu_set_blendmode, 0);
    VNL_CALL(gpu_set_tex_filter, vnl::Bool(false));
    if (clipped) VNL_CALL(gpu_set_scissor, before);
}

}  // namespace

void SetKeptSeedForTests(bool on) { g_keepSeed = on; }
void SetClippedGlowForTests(bool on) { g_clipGlow = on; }

VNL_SCRIPT(food_glow_pulse) {
    VNL_LINE(900);
    const double low = std::max(0.0, VisReal(self, other, str_food_glow_pulse_low));
    const double high = std::max(low, VisReal(self, other, str_food_glow_pulse_high));
    const double period = std::max(0.1, VisReal(self, other, str_food_glow_pulse_seconds)) * 2000;
    const double now = vnl::Real(vnl::GetBuiltin(self, var_current_time));
    const double t = (std::sin(2 * M_PI * now / period) + 1) * 0.5;
    VNL_RETURN(low + (high - low) * t);
}

VNL_SCRIPT(world_draw_food_glow) {
    VNL_LINE(910);
    const double light =
        VisReal(self, other, str_food_glow_strength) * vnl::Real(vnl::CallScript(self, other, vnl_Script_food_glow_pulse));
    const vnl::Local foods(VNL_ARG(0));
    if (!(light > 0) || RValue_Kind(&foods) != VALUE_ARRAY) return result;
    const double n = vnl::Real(VNL_CALL(array_length, foods));
    if (n <= 0) return result;
    const double vx = vnl::Real(VNL_ARG(1)), vy = vnl::Real(VNL_ARG(2));
    const double vw = vnl::Real(VNL_ARG(3)), vh = vnl::Real(VNL_ARG(4));
    const double step = std::max(2.0, VisReal(self, other, str_food_glow_downscale));
    // A view or step that is no finite number would ask for an endless surface.
    if (!std::isfinite(vx) || !std::isfinite(vy) || !std::isfinite(vw) || !std::isfinite(vh) || !std::isfinite(step))
        return result;
    const double istep = std::trunc(step);
    const double w = std::max(1.0, std::trunc(std::trunc(vw) / istep)) + 2;
    const double h = std::max(1.0, std::trunc(std::trunc(vh) / istep)) + 2;
    VNL_LINE(911);
    // Both surfaces kept from the last call hold what it drew; a surface
    // made anew (also one that reuses a lost one's number) holds nothing.
    const bool surfacesKept =
        Exists(self, other, vnl::GetGlobal(var_food_glow_seed)) && Exists(self, other, vnl::GetGlobal(var_food_glow_blur));
    vnl::Local seed = vnl::CallScript(self, other, scr_game::post::vnl_Script_surface_fit,
                                      vnl::GetGlobal(var_food_glow_seed), w, h);
    vnl::SetGlobal(var_food_glow_seed, seed);
    vnl::Local blur = vnl::CallScript(self, other, scr_game::post::vnl_Script_surface_fit,
                                      vnl::GetGlobal(var_food_glow_blur), w, h);
    vnl::SetGlobal(var_food_glow_blur, blur);
    const double ox = std::floor(vx / step) * step, oy = std::floor(vy / step) * step;
    const double scale = std::max(0.1, VisReal(self, other, str_food_glow_swell)) / step;
    const double inner = Clamp01(VisReal(self, other, str_food_glow_inner));
    vnl::Local colour = vnl::CallScript(self, other, scr_visual::vnl_Script_vis, str_food_glow_colour);
    const double radius = std::max(0.5, VisReal(self, other, str_food_glow_radius)) * 0.25;

    // Each item's stamp: its sheet, the cell's left edge and width, and its
    // top-left on the seed.
    SeedInputs now;
    now.seed = Handle(seed);
    now.blur = Handle(blur);
    now.values = {w, h, ox, oy, step, scale, radius};
    std::vector<vnl::Local> sheets;
    for (double i = 0; i < n; ++i) {
        vnl::Local f = vnl::Item(foods, i);
        vnl::Local sheet = vnl::CallScript(self, other, vnl_Script_world_food_sprite, vnl::GetOn(f, var_kind));
        const double cw = vnl::Real(VNL_CALL(sprite_get_width, sheet));
        const double half = cw * scale * 0.5;
        now.sheets.push_back(Handle(sheet));
        now.values.insert(now.values.end(),
                          {vnl::Real(vnl::Mul(vnl::GetOn(f, var_cell), cw)), cw,
                           (vnl::Real(vnl::GetOn(f, var_x)) - ox) / step - half,
                           (vnl::Real(vnl::GetOn(f, var_y)) - oy) / step - half});
        sheets.push_back(std::move(sheet));
    }
    vnl::Local clip;
    if (g_clipGlow) {
        const std::vector<double> reach = ReachOnTarget(self, other, now, vx, vy, vw, vh);
        if (!reach.empty()) {
            clip = vnl::Array(self);
            for (double v : reach) VNL_CALL(array_push, clip, v);
        }
    }
    // An input that is NaN never compares equal: such a seed is drawn anew.
    const bool kept = g_keepSeed && surfacesKept && g_drawnValid && now == g_drawn;

    VNL_LINE(912);
    VNL_CALL(gpu_set_tex_filter, vnl::Bool(true));
    if (!kept) {
        g_drawnValid = false;
        VNL_CALL(surface_set_target, seed);
        VNL_CALL(draw_clear_alpha, 0, 0);
        for (size_t k = 0; k < sheets.size(); ++k) {
            const double* v = &now.values[7 + k * 4];
            VNL_CALL(draw_sprite_part_ext, sheets[k], 0, 0, v[0], v[1], v[1], v[2], v[3], scale, scale, kWhite, 1);
        }
        VNL_CALL(surface_reset_target);

        VNL_LINE(913);
        vnl::Local handle = vnl::GetGlobal(var_glow_blur_step_handle);
        VNL_CALL(shader_set, BlurShader());
        VNL_CALL(gpu_set_blendmode_ext, 2, 1);
        VNL_CALL(surface_set_target, blur);
        VNL_CALL(shader_set_uniform_f, handle, radius / w, 0);
        VNL_CALL(draw_surface, seed, 0, 0);
        VNL_CALL(surface_reset_target);
        VNL_CALL(surface_set_target, seed);
        VNL_CALL(shader_set_uniform_f, handle, 0, radius / h);
        VNL_CALL(draw_surface, blur, 0, 0);
        VNL_CALL(surface_reset_target);
        VNL_CALL(gpu_set_blendmode, 0);
        VNL_CALL(shader_reset);
        g_drawn = std::move(now);
        g_drawnValid = true;
    }

    VNL_LINE(914);
    VNL_CALL(gpu_set_tex_filter, vnl::Bool(false));
    AddSeed(self, other, seed, ox, oy, step, colour, Clamp01(light * (1 - inner)), clip);

    vnl::Local out = vnl::EmptyStruct(self, other, fn_NewVNLObject);
    vnl::SetOn(out, var_x, ox);
    vnl::SetOn(out, var_y, oy);
    vnl::SetOn(out, var_step, step);
    vnl::SetOn(out, var_light, light);
    vnl::SetOn(out, var_clip, clip);
    VNL_RETURN(out);
}

VNL_SCRIPT(world_draw_food_glow_inner) {
    VNL_LINE(920);
    const vnl::Local glow(VNL_ARG(0));
    if (RValue_Kind(&glow) != VALUE_OBJECT) return result;
    const double alpha = Clamp01(vnl::Real(vnl::GetOn(glow, var_light)) * VisReal(self, other, str_food_glow_inner));
    if (!(alpha > 0)) return result;
    AddSeed(self, other, vnl::GetGlobal(var_food_glow_seed), vnl::GetOn(glow, var_x), vnl::GetOn(glow, var_y),
            vnl::GetOn(glow, var_step), vnl::CallScript(self, other, scr_visual::vnl_Script_vis, str_food_glow_colour),
            alpha, vnl::GetOn(glow, var_clip));
    return result;
}

}  // namespace food_glow
}  // namespace scr_world
