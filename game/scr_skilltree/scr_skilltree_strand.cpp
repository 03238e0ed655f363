// scr_skilltree: the seeded strands of the upgrade tree. A strand is an
// S-shaped cubic from one node to the next with a sideways sway, sampled in
// 30 steps with a smoothed wobble; it is drawn as tapering segments with
// round joints and up to seven root hairs. Every varying value comes from
// the stateless noise of a seed and a channel number, so a strand looks the
// same in every frame and every run.
#include <algorithm>
#include <cmath>

#include "game/scr_skilltree/scr_skilltree.h"

namespace scr_skilltree::strand {

VNL_BUILTIN(NewVNLObject, "@@NewVNLObject@@");
VNL_BUILTIN(string_length, "string_length");
VNL_BUILTIN(string_char_at, "string_char_at");
VNL_BUILTIN(ord, "ord");
VNL_BUILTIN(point_direction, "point_direction");
VNL_BUILTIN(lengthdir_x, "lengthdir_x");
VNL_BUILTIN(lengthdir_y, "lengthdir_y");
VNL_BUILTIN(array_push, "array_push");
VNL_BUILTIN(draw_set_colour, "draw_set_colour");
VNL_BUILTIN(draw_set_alpha, "draw_set_alpha");
VNL_BUILTIN(draw_line_width, "draw_line_width");
VNL_BUILTIN(draw_circle, "draw_circle");
VNL_VAR(x);
VNL_VAR(y);
VNL_VAR(t);

namespace {

constexpr double kPi = 3.141592653589793;
constexpr int kSteps = 30;

// The scripts' tolerant comparisons (two reals within 0.00001 are equal).
constexpr double kEpsilon = 0.00001;
bool Le(double a, double b) { return a < b || std::fabs(a - b) <= kEpsilon; }
bool Gt(double a, double b) { return !Le(a, b); }

struct Sample {
    double x, y, t;
};

vnl::Local Point(CInstance* self, CInstance* other, double x, double y) {
    vnl::Local p = vnl::EmptyStruct(self, other, fn_NewVNLObject);
    vnl::RootScope keep(p);
    vnl::SetOn(p, var_x, x);
    vnl::SetOn(p, var_y, y);
    return p;
}

// The path's samples, as tree_strand_path computes them.
std::vector<Sample> Path(CInstance* self, CInstance* other, double x1, double y1, double x2, double y2, double seed,
                         double amp, double width, double progress) {
    std::vector<Sample> pts;
    double wob = 0;
    for (int i = 0; i <= kSteps; ++i) {
        const double t = std::min(double(i) / kSteps, progress);
        double px, py, qx, qy;
        StrandPoint(x1, y1, x2, y2, seed, amp, t, &px, &py);
        StrandPoint(x1, y1, x2, y2, seed, amp, std::min(1.0, t + 0.02), &qx, &qy);
        const vnl::Local dir = vnl::Add(VNL_CALL(point_direction, px, py, qx, qy), 90);
        wob = wob * 0.6 + Noise(seed, i) * 0.4;
        const double off = wob * std::max(2.0, width * 1.4) * std::sin(t * kPi);
        pts.push_back({px + vnl::Real(VNL_CALL(lengthdir_x, off, dir)), py + vnl::Real(VNL_CALL(lengthdir_y, off, dir)), t});
        if (t > progress || std::fabs(t - progress) <= kEpsilon) break;
    }
    return pts;
}

}  // namespace

double Noise(double a, double b) {
    const double s = std::sin(a * 12.9898 + b * 78.233) * 43758.5453;
    return (s - std::floor(s)) * 2 - 1;
}

void StrandPoint(double x1, double y1, double x2, double y2, double seed, double amp, double t, double* x, double* y) {
    const double dy = y2 - y1;
    const double c1 = y1 + dy * 0.58, c2 = y2 - dy * 0.48;
    const double u = 1 - t;
    double px = u * u * u * x1 + 3 * u * u * t * x1 + 3 * u * t * t * x2 + t * t * t * x2;
    const double py = u * u * u * y1 + 3 * u * u * t * c1 + 3 * u * t * t * c2 + t * t * t * y2;
    const double w = std::sin(t * kPi * 2.3 + seed * 0.7) * 0.65 + std::sin(t * kPi * 5.7 + seed * 1.9) * 0.35;
    px = px + w * std::sin(t * kPi) * amp;
    *x = px;
    *y = py;
}

// tree_seed(text): h = (h * 31 + code point) mod 99991 over the text; h * 0.013.
VNL_SCRIPT(tree_seed) {
    VNL_LINE(1);
    const vnl::Local text = vnl::Value(VNL_ARG(0));
    const int64_t n = int64_t(vnl::Real(VNL_CALL(string_length, text)));
    double h = 0;
    for (int64_t i = 1; i <= n; ++i) {
        const double c = vnl::Real(VNL_CALL(ord, VNL_CALL(string_char_at, text, double(i))));
        h = std::fmod(h * 31 + c, 99991);
    }
    VNL_RETURN(h * 0.013);
}

// tree_strand_point(x1, y1, x2, y2, seed, amp, t): a new {x, y}.
VNL_SCRIPT(tree_strand_point) {
    VNL_LINE(1);
    double x, y;
    StrandPoint(vnl::Real(VNL_ARG(0)), vnl::Real(VNL_ARG(1)), vnl::Real(VNL_ARG(2)), vnl::Real(VNL_ARG(3)),
                vnl::Real(VNL_ARG(4)), vnl::Real(VNL_ARG(5)), vnl::Real(VNL_ARG(6)), &x, &y);
    VNL_RETURN(Point(self, other, x, y));
}

// tree_noise(a, b): (s - floor(s)) * 2 - 1 with s = sin(12.9898 a + 78.233 b) * 43758.5453.
VNL_SCRIPT(tree_noise) {
    VNL_LINE(1);
    VNL_RETURN(Noise(vnl::Real(VNL_ARG(0)), vnl::Real(VNL_ARG(1))));
}

// tree_strand_path(x1, y1, x2, y2, seed, amp, width, progress): 1 to 31
// new {x, y, t}, the last at t = progress when the strand is partly grown.
VNL_SCRIPT(tree_strand_path) {
    VNL_LINE(1);
    const std::vector<Sample> pts =
        Path(self, other, vnl::Real(VNL_ARG(0)), vnl::Real(VNL_ARG(1)), vnl::Real(VNL_ARG(2)), vnl::Real(VNL_ARG(3)),
             vnl::Real(VNL_ARG(4)), vnl::Real(VNL_ARG(5)), vnl::Real(VNL_ARG(6)), vnl::Real(VNL_ARG(7)));
    VNL_LINE(2);
    vnl::Local out = vnl::Array(self);
    for (const Sample& s : pts) {
        vnl::Local p = Point(self, other, s.x, s.y);
        vnl::RootScope keep(p);
        vnl::SetOn(p, var_t, s.t);
        VNL_CALL(array_push, out, p);
    }
    VNL_RETURN(out);
}

// tree_draw_hair(x, y, dir, len, width, seed, branch): four bending,
// thinning segments; with branch, a half-length side hair from the end of
// the second, turned 38 degrees. Uses the drawing colour and alpha as found.
VNL_SCRIPT(tree_draw_hair) {
    VNL_LINE(1);
    double cx = vnl::Real(VNL_ARG(0)), cy = vnl::Real(VNL_ARG(1));
    double dir = vnl::Real(VNL_ARG(2));
    const double len = vnl::Real(VNL_ARG(3)), width = vnl::Real(VNL_ARG(4)), seed = vnl::Real(VNL_ARG(5));
    const bool branch = vnl::Truth(VNL_ARG(6));
    for (int i = 1; i <= 4; ++i) {
        VNL_LINE(2);
        dir = dir + Noise(seed, i * 3.1) * 28;
        const double nx = cx + vnl::Real(VNL_CALL(lengthdir_x, len / 4, dir));
        const double ny = cy + vnl::Real(VNL_CALL(lengthdir_y, len / 4, dir));
        VNL_CALL(draw_line_width, cx, cy, nx, ny, std::max(1.0, width * (1 - i / 5.0)));
        if (branch && i == 2) {
            VNL_LINE(3);
            const double s = Noise(seed, 9) > 0 ? 38 : -38;
            VNL_CALL_SCRIPT(tree_draw_hair, nx, ny, dir + s, len * 0.5, width * 0.6, seed + 5.3, false);
        }
        cx = nx;
        cy = ny;
    }
    return result;
}

// tree_draw_strand(x1, y1, x2, y2, seed, amp, width, colour, alpha,
// progress, hair): nothing at progress <= 0; otherwise the path's segments
// tapering to 0.4 of the width, a joint after each wider than 3, then the
// hairs that the grown part reaches; alpha 1 after, the colour left set.
VNL_SCRIPT(tree_draw_strand) {
    VNL_LINE(1);
    const double progress = vnl::Real(VNL_ARG(9));
    if (Le(progress, 0)) return result;
    const double seed = vnl::Real(VNL_ARG(4)), width = vnl::Real(VNL_ARG(6)), hair = vnl::Real(VNL_ARG(10));
    VNL_LINE(2);
    const std::vector<Sample> pts =
        Path(self, other, vnl::Real(VNL_ARG(0)), vnl::Real(VNL_ARG(1)), vnl::Real(VNL_ARG(2)), vnl::Real(VNL_ARG(3)),
             seed, vnl::Real(VNL_ARG(5)), width, progress);
    const int n = int(pts.size());
    VNL_LINE(3);
    VNL_CALL(draw_set_colour, VNL_ARG(7));
    VNL_CALL(draw_set_alpha, VNL_ARG(8));
    VNL_LINE(4);
    for (int i = 1; i <= n - 1; ++i) {
        const Sample& a = pts[i - 1];
        const Sample& b = pts[i];
        const double w = std::max(1.0, width * (1 + (0.4 - 1) * b.t));
        VNL_CALL(draw_line_width, a.x, a.y, b.x, b.y, w);
        if (Gt(w, 3)) VNL_CALL(draw_circle, b.x, b.y, w * 0.5, false);
    }
    VNL_LINE(5);
    if (Gt(hair, 0)) {
        for (int h = 0; h <= 6; ++h) {
            const double ht = 0.12 + h * (0.78 / 6) + Noise(seed, h + 40) * 0.04;
            // round() is the runtime's: half to even.
            const double k = std::clamp(std::nearbyint(ht * kSteps), 1.0, 29.0);
            if (k >= n - 1) break;
            const Sample& a = pts[size_t(k)];
            const Sample& b = pts[size_t(k) + 1];
            const double side = Noise(seed, h + 60) > 0 ? 1 : -1;
            const double hd = vnl::Real(VNL_CALL(point_direction, a.x, a.y, b.x, b.y)) +
                              side * (55 + Noise(seed, h + 80) * 20);
            const double hl = hair * ((std::fabs(Noise(seed, h + 100)) + 1) * 0.5);
            VNL_CALL_SCRIPT(tree_draw_hair, a.x, a.y, hd, hl, width * 0.35, seed + h * 1.7, Noise(seed, h + 120) > 0.2);
        }
    }
    VNL_LINE(6);
    VNL_CALL(draw_set_alpha, 1);
    return result;
}

// tree_draw_glow(x, y, r, colour, alpha): discs of 1.66, 1.44 and 1.22 r at
// 0.36, 0.24 and 0.12 of alpha, the largest first; alpha 1 after.
VNL_SCRIPT(tree_draw_glow) {
    VNL_LINE(1);
    const double x = vnl::Real(VNL_ARG(0)), y = vnl::Real(VNL_ARG(1)), r = vnl::Real(VNL_ARG(2));
    const double alpha = vnl::Real(VNL_ARG(4));
    VNL_CALL(draw_set_colour, VNL_ARG(3));
    for (int k = 3; k >= 1; --k) {
        VNL_CALL(draw_set_alpha, alpha * (0.12 * k));
        VNL_CALL(draw_circle, x, y, r * (1 + k * 0.22), false);
    }
    VNL_CALL(draw_set_alpha, 1);
    return result;
}

}  // namespace scr_skilltree::strand
