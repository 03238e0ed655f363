// scr_world: the draw state checks of the kept layers (see scr_world_layer.h).
#include "game/scr_world/scr_world_layer.h"

#include <cmath>
#include <cstdint>

namespace scr_world {
extern ::vnl::UnitRecords vnl_unit;

namespace layer {

VNL_BUILTIN(array_length, "array_length");
VNL_BUILTIN(draw_get_alpha, "draw_get_alpha");
VNL_BUILTIN(gpu_get_blendmode, "gpu_get_blendmode");
VNL_BUILTIN(gpu_get_tex_filter, "gpu_get_tex_filter");
VNL_BUILTIN(gpu_get_alphatestenable, "gpu_get_alphatestenable");
VNL_BUILTIN(shader_current, "shader_current");
VNL_BUILTIN(matrix_get, "matrix_get");
VNL_BUILTIN(surface_exists, "surface_exists");
VNL_BUILTIN(surface_get_width, "surface_get_width");
VNL_BUILTIN(surface_get_height, "surface_get_height");
VNL_BUILTIN(surface_get_target, "surface_get_target");
VNL_BUILTIN(window_get_width, "window_get_width");
VNL_BUILTIN(window_get_height, "window_get_height");
VNL_BUILTIN(surface_free, "surface_free");
VNL_BUILTIN(surface_set_target, "surface_set_target");
VNL_BUILTIN(surface_reset_target, "surface_reset_target");
VNL_BUILTIN(draw_clear_alpha, "draw_clear_alpha");
VNL_BUILTIN(matrix_set, "matrix_set");

// Normal blending, full alpha, no shader, no alpha test, and point sampling
// (a filtered sample at a cell's edge would read the next cell on the
// surface but the neighbouring picture on the texture page).
bool LayerDrawable(CInstance* self, CInstance* other) {
    return vnl::Real(VNL_CALL(draw_get_alpha)) == 1 && vnl::Real(VNL_CALL(gpu_get_blendmode)) == 0 &&
           !vnl::Truth(VNL_CALL(gpu_get_tex_filter)) && vnl::Real(VNL_CALL(shader_current)) == -1 &&
           !vnl::Truth(VNL_CALL(gpu_get_alphatestenable));
}

// world x and y to clip space through the world, view and projection
// matrices; false when that mapping is not a plain scale and offset.
bool ClipMapping(CInstance* self, CInstance* other, ClipMap& out) {
    double m[3][16];
    const int kinds[3] = {2, 0, 1};  // world, view, projection
    for (int k = 0; k < 3; ++k) {
        vnl::Local a = VNL_CALL(matrix_get, kinds[k]);
        if (RValue_Kind(&a) != VALUE_ARRAY || vnl::Real(VNL_CALL(array_length, a)) != 16) return false;
        for (int i = 0; i < 16; ++i) m[k][i] = vnl::Real(vnl::Item(a, i));
    }
    // Row vectors: p * world * view * projection.
    double t[16], c[16];
    const auto mul = [](const double* a, const double* b, double* r) {
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) {
                double v = 0;
                for (int k = 0; k < 4; ++k) v += a[i * 4 + k] * b[k * 4 + j];
                r[i * 4 + j] = v;
            }
    };
    mul(m[0], m[1], t);
    mul(t, m[2], c);
    // No rotation, no depth in x and y, no perspective.
    if (c[1] != 0 || c[4] != 0 || c[8] != 0 || c[9] != 0 || c[3] != 0 || c[7] != 0 || c[11] != 0 || c[15] != 1 ||
        !(c[0] != 0) || !(c[5] != 0))
        return false;
    for (double v : c) {
        if (!std::isfinite(v)) return false;
    }
    out = {c[0], c[12], c[5], c[13]};
    return true;
}

// True when the view rectangle covers every pixel centre of the viewport,
// so nothing drawn outside it can show.
bool ViewCoversTarget(const ClipMap& m, double x, double y, double w, double h) {
    // Half a pixel of a viewport up to 10,000 pixels across.
    constexpr double kIn = 1e-4;
    const double ax = m.sx * x + m.ox, bx = m.sx * (x + w) + m.ox;
    const double ay = m.sy * y + m.oy, by = m.sy * (y + h) + m.oy;
    return std::fmin(ax, bx) <= -1 + kIn && std::fmax(ax, bx) >= 1 - kIn && std::fmin(ay, by) <= -1 + kIn &&
           std::fmax(ay, by) >= 1 - kIn;
}

// True when no pixel centre of the target falls on a whole world
// coordinate, the edges between texels, where one large picture and the
// small ones it stands for can round to different texels. With the target's
// edges at whole coordinates and its pixels per world unit reduced to p / q,
// the centres sit at odd multiples of q / 2p from the edge: on a whole
// coordinate for some pixel exactly when p is odd and q even. False too for
// a scale that is no such fraction (the target's size in world units not
// whole) or edges between whole coordinates.
bool SamplesOffTexelEdges(CInstance* self, CInstance* other, const ClipMap& m) {
    vnl::Local target = VNL_CALL(surface_get_target);
    double tw = 0, th = 0;
    if (vnl::Real(target) >= 0 && vnl::Truth(VNL_CALL(surface_exists, target))) {
        tw = vnl::Real(VNL_CALL(surface_get_width, target));
        th = vnl::Real(VNL_CALL(surface_get_height, target));
    } else {
        tw = vnl::Real(VNL_CALL(window_get_width));
        th = vnl::Real(VNL_CALL(window_get_height));
    }
    const auto ok = [](double pixels, double scale, double offset) {
        const double units = 2 / std::fabs(scale);
        const double q = std::round(units);
        if (!(pixels >= 1 && pixels < 1e9) || !(q >= 1 && q < 1e9) || std::fabs(units - q) > 1e-6 * q) return false;
        int64_t a = int64_t(pixels), b = int64_t(q);
        for (int64_t g = a, r = b; r != 0;) {
            const int64_t t = g % r;
            g = r;
            r = t;
            if (r == 0) {
                a /= g;
                b /= g;
            }
        }
        if (a % 2 == 1 && b % 2 == 0) return false;
        // The world coordinate of the target's edge at clip -1, whole but for
        // the rounding of the single-precision matrices, and far less off
        // than the 1 / 2p a centre keeps from a texel edge.
        const double edge = (-1 - offset) / scale;
        const double slack = std::fmin(0.125 / double(a), 1e-3 + 1e-6 * std::fabs(edge));
        return std::fabs(edge) < 1e9 && std::fabs(edge - std::round(edge)) <= slack;
    };
    return ok(tw, m.sx, m.ox) && ok(th, m.sy, m.oy);
}

bool TargetWorldRect(const ClipMap& m, double out[4]) {
    const double ax = (-1 - m.ox) / m.sx, bx = (1 - m.ox) / m.sx;
    const double ay = (-1 - m.oy) / m.sy, by = (1 - m.oy) / m.sy;
    out[0] = std::floor(std::fmin(ax, bx));
    out[1] = std::floor(std::fmin(ay, by));
    out[2] = std::ceil(std::fmax(ax, bx));
    out[3] = std::ceil(std::fmax(ay, by));
    for (int i = 0; i < 4; ++i) {
        if (!(std::fabs(out[i]) < 1e9)) return false;
    }
    return true;
}

vnl::Local ReusableSurface(CInstance* self, CInstance* other, const RValue& remembered, double w, double h,
                           bool madeAtSize) {
    const vnl::Local surface(remembered);
    if (!vnl::Truth(VNL_CALL(surface_exists, surface))) return vnl::Local();
    if (madeAtSize && vnl::Real(VNL_CALL(surface_get_width, surface)) == w &&
        vnl::Real(VNL_CALL(surface_get_height, surface)) == h)
        return surface;
    VNL_CALL(surface_free, surface);
    return vnl::Local();
}

bool BeginFill(CInstance* self, CInstance* other, const vnl::Local& surface, vnl::Local* world, bool clear) {
    if (RValue_IsCounted(&surface) || !vnl::Truth(VNL_CALL(surface_exists, surface))) return false;
    VNL_CALL(surface_set_target, surface);
    if (clear) VNL_CALL(draw_clear_alpha, 0, 0);
    *world = VNL_CALL(matrix_get, 2);
    return true;
}

void EndFill(CInstance* self, CInstance* other, const vnl::Local& world) {
    VNL_CALL(matrix_set, 2, world);
    VNL_CALL(surface_reset_target);
}

}  // namespace layer
}  // namespace scr_world
