// scr_skilltree: the upgrade tree's guide lines (24 strokes along the plain
// strand curve, or along a parabola pulled towards a bend point), the
// hypha walk (a free or aimed course with a seeded, low-passed sideways
// drift), the cells a polyline is stamped into (square pixels whose width
// tapers from the root), and the two leaf tendrils of the absorption node.
#include <algorithm>
#include <cmath>
#include <vector>

#include "game/scr_skilltree/scr_skilltree.h"

namespace scr_skilltree::hyphae {

VNL_BUILTIN(NewVNLObject, "@@NewVNLObject@@");
VNL_BUILTIN(draw_set_colour, "draw_set_colour");
VNL_BUILTIN(draw_set_alpha, "draw_set_alpha");
VNL_BUILTIN(draw_line_width, "draw_line_width");
VNL_BUILTIN(point_direction, "point_direction");
VNL_BUILTIN(point_distance, "point_distance");
VNL_BUILTIN(lengthdir_x, "lengthdir_x");
VNL_BUILTIN(lengthdir_y, "lengthdir_y");
VNL_BUILTIN(array_push, "array_push");
VNL_BUILTIN(round, "round");
VNL_BUILTIN(lerp, "lerp");
VNL_VAR(x);
VNL_VAR(y);
VNL_VAR(w);
VNL_VAR(d);

namespace {

constexpr double kEpsilon = 0.00001;
constexpr double kPi = 3.141592653589793;
// The scripts' tolerant comparisons.
bool Eq(double a, double b) { return std::fabs(a - b) <= kEpsilon; }
bool Lt(double a, double b) { return a < b && !Eq(a, b); }
bool Le(double a, double b) { return a < b || Eq(a, b); }

struct Pt {
    double x, y;
};

Pt Bend(double x0, double y0, double cx, double cy, double x1, double y1, double t) {
    const double u = 1 - t;
    return {(u * u * x0 + 2 * u * t * cx) + t * t * x1, (u * u * y0 + 2 * u * t * cy) + t * t * y1};
}

vnl::Local Point(CInstance* self, CInstance* other, double x, double y) {
    vnl::Local p = vnl::EmptyStruct(self, other, fn_NewVNLObject);
    vnl::RootScope keep(p);
    vnl::SetOn(p, var_x, x);
    vnl::SetOn(p, var_y, y);
    return p;
}

double Real(const vnl::Local& v) { return vnl::Real(v); }

}  // namespace

// tree_draw_guide(x1, y1, x2, y2, width, colour, alpha, bend): nothing at
// alpha <= 0; else 24 strokes from exactly (x1, y1) through the curve at
// t = k/24; alpha 1 after, the colour left set.
VNL_SCRIPT(tree_draw_guide) {
    VNL_LINE(1);
    if (vnl::LessEqual(VNL_ARG(6), 0)) return result;
    const double x1 = vnl::Real(VNL_ARG(0)), y1 = vnl::Real(VNL_ARG(1)), x2 = vnl::Real(VNL_ARG(2)), y2 = vnl::Real(VNL_ARG(3));
    const vnl::Local bend = vnl::Value(VNL_ARG(7));
    const bool bent = RValue_Kind(&bend) != VALUE_UNDEFINED;
    const double bx = bent ? Real(vnl::GetOn(bend, var_x)) : 0, by = bent ? Real(vnl::GetOn(bend, var_y)) : 0;
    VNL_LINE(2);
    Pt prev;
    strand::StrandPoint(x1, y1, x2, y2, 0, 0, 0, &prev.x, &prev.y);
    VNL_CALL(draw_set_colour, VNL_ARG(5));
    VNL_CALL(draw_set_alpha, VNL_ARG(6));
    for (int i = 1; i <= 24; ++i) {
        Pt p;
        if (bent) {
            p = Bend(x1, y1, bx, by, x2, y2, i / 24.0);
        } else {
            strand::StrandPoint(x1, y1, x2, y2, 0, 0, i / 24.0, &p.x, &p.y);
        }
        VNL_CALL(draw_line_width, prev.x, prev.y, p.x, p.y, VNL_ARG(4));
        prev = p;
    }
    VNL_LINE(3);
    VNL_CALL(draw_set_alpha, 1);
    return result;
}

// tree_bend_point(x0, y0, cx, cy, x1, y1, t): the parabola's {x, y} at t.
VNL_SCRIPT(tree_bend_point) {
    VNL_LINE(1);
    const Pt p = Bend(vnl::Real(VNL_ARG(0)), vnl::Real(VNL_ARG(1)), vnl::Real(VNL_ARG(2)), vnl::Real(VNL_ARG(3)),
                      vnl::Real(VNL_ARG(4)), vnl::Real(VNL_ARG(5)), vnl::Real(VNL_ARG(6)));
    VNL_RETURN(Point(self, other, p.x, p.y));
}

// tree_hypha_walk(x, y, dir, len, steps, amp, seed, tx, ty, bend): the
// start, then one point per step: along dir for len (free), or to the
// target (aimed, through the bend point when given), drifted sideways by a
// low-passed seeded noise under an envelope.
VNL_SCRIPT(tree_hypha_walk) {
    VNL_LINE(1);
    const double sx = vnl::Real(VNL_ARG(0)), sy = vnl::Real(VNL_ARG(1));
    vnl::Local dir = vnl::Value(VNL_ARG(2)), len = vnl::Value(VNL_ARG(3));
    const vnl::Local steps = vnl::Value(VNL_ARG(4));
    const double amp = vnl::Real(VNL_ARG(5)), seed = vnl::Real(VNL_ARG(6));
    const bool aimed = RValue_Kind(&VNL_ARG(7)) != VALUE_UNDEFINED;
    const vnl::Local bend = vnl::Value(VNL_ARG(9));
    vnl::Local out = vnl::Array(self, Point(self, other, sx, sy));
    double wobble = 0;
    VNL_LINE(2);
    double tx = 0, ty = 0;
    if (aimed) {
        tx = vnl::Real(VNL_ARG(7)), ty = vnl::Real(VNL_ARG(8));
        dir = VNL_CALL(point_direction, sx, sy, tx, ty);
        len = VNL_CALL(point_distance, sx, sy, tx, ty);
    }
    const bool bent = aimed && RValue_Kind(&bend) != VALUE_UNDEFINED;
    const double bx = bent ? Real(vnl::GetOn(bend, var_x)) : 0, by = bent ? Real(vnl::GetOn(bend, var_y)) : 0;
    VNL_LINE(3);
    for (double i = 1; vnl::LessEqual(i, steps); i += 1) {
        const double t = i / vnl::Real(steps);
        wobble = wobble * 0.55 + strand::Noise(seed, i * 1.37) * amp * 0.45;
        const double envelope = aimed ? std::sin(t * kPi) : 1 - std::fabs(t - 0.5);
        const double offset = wobble * envelope;
        if (bent) {
            const Pt p = Bend(sx, sy, bx, by, tx, ty, t);
            const Pt ahead = Bend(sx, sy, bx, by, tx, ty, std::min(1.0, t + 0.01));
            const Pt behind = Bend(sx, sy, bx, by, tx, ty, std::max(0.0, t - 0.01));
            const vnl::Local tangent = vnl::Add(VNL_CALL(point_direction, behind.x, behind.y, ahead.x, ahead.y), 90);
            VNL_CALL(array_push, out,
                     Point(self, other, p.x + Real(VNL_CALL(lengthdir_x, offset, tangent)),
                           p.y + Real(VNL_CALL(lengthdir_y, offset, tangent))));
        } else {
            const vnl::Local along = vnl::Mul(len, t);
            const vnl::Local side = vnl::Add(dir, 90);
            VNL_CALL(array_push, out,
                     Point(self, other, (sx + Real(VNL_CALL(lengthdir_x, along, dir))) + Real(VNL_CALL(lengthdir_x, offset, side)),
                           (sy + Real(VNL_CALL(lengthdir_y, along, dir))) + Real(VNL_CALL(lengthdir_y, offset, side))));
        }
    }
    VNL_RETURN(out);
}

// tree_hypha_cells(points, width): cells {x, y, w, d} every max(1, w - 1)
// along the polyline, w tapering from width to 1, floored positions, a
// sample on the previous cell's pixel dropped; [] for fewer than two points
// or no length.
VNL_SCRIPT(tree_hypha_cells) {
    VNL_LINE(1);
    const vnl::Local points = vnl::Value(VNL_ARG(0));
    const int32_t n = RValue_Kind(&points) == VALUE_ARRAY ? points.pRefArray->length : 0;
    vnl::Local cells = vnl::Array(self);
    std::vector<Pt> pts;
    for (int32_t i = 0; i < n; ++i) {
        const vnl::Local p = vnl::Item(points, i);
        pts.push_back({Real(vnl::GetOn(p, var_x)), Real(vnl::GetOn(p, var_y))});
    }
    VNL_LINE(2);
    std::vector<double> segs;
    double total = 0;
    for (int32_t i = 1; i < n; ++i) {
        segs.push_back(Real(VNL_CALL(point_distance, pts[i - 1].x, pts[i - 1].y, pts[i].x, pts[i].y)));
        total += segs.back();
    }
    if (Le(total, 0)) VNL_RETURN(cells);
    VNL_LINE(3);
    double acc = 0, lastX = -999999, lastY = -999999;
    const vnl::Local width = vnl::Value(VNL_ARG(1));
    for (int32_t i = 1; i < n; ++i) {
        const Pt a = pts[i - 1], b = pts[i];
        const double seg = segs[size_t(i - 1)];
        if (Le(seg, 0)) continue;
        for (double s = 0; Lt(s, seg);) {
            const double f = s / seg, d = (acc + s) / total;
            const double w = std::max(1.0, Real(VNL_CALL(round, VNL_CALL(lerp, width, 1, d))));
            const double cx = std::floor(Real(VNL_CALL(lerp, a.x, b.x, f)));
            const double cy = std::floor(Real(VNL_CALL(lerp, a.y, b.y, f)));
            if (!Eq(cx, lastX) || !Eq(cy, lastY)) {
                vnl::Local c = Point(self, other, cx, cy);
                vnl::RootScope keep(c);
                vnl::SetOn(c, var_w, w);
                vnl::SetOn(c, var_d, d);
                VNL_CALL(array_push, cells, c);
                lastX = cx, lastY = cy;
            }
            s += std::max(1.0, w - 1);
        }
        acc += seg;
    }
    VNL_RETURN(cells);
}

// tree_draw_leaf_wrap(x, y, r, colour, alpha, w): two spirals of 28 strokes,
// 1.35 turns from 250 and 70 degrees in opposite senses, on ellipses of
// half-axes 0.62 r s by 0.42 r s with s from 0.95 to 0.4, strokes thinning
// from 2.4 w; always draws; alpha 1 after, the colour left set.
VNL_SCRIPT(tree_draw_leaf_wrap) {
    VNL_LINE(1);
    const double x = vnl::Real(VNL_ARG(0)), y = vnl::Real(VNL_ARG(1)), r = vnl::Real(VNL_ARG(2)), w = vnl::Real(VNL_ARG(5));
    VNL_CALL(draw_set_colour, VNL_ARG(3));
    VNL_CALL(draw_set_alpha, VNL_ARG(4));
    for (int k = 0; k < 2; ++k) {
        VNL_LINE(2);
        const double turns = 1.35, dsign = k == 0 ? 1 : -1, a0 = k == 0 ? 250 : 70;
        bool have = false;
        Pt prev{0, 0};
        for (int i = 0; i <= 28; ++i) {
            const double t = i / 28.0;
            const double a = a0 + dsign * 360 * turns * t;
            const double s = 0.95 + (0.4 - 0.95) * t;
            const Pt p{x + Real(VNL_CALL(lengthdir_x, r * 0.62 * s, a)), y + Real(VNL_CALL(lengthdir_y, r * 0.42 * s, a))};
            if (have) VNL_CALL(draw_line_width, prev.x, prev.y, p.x, p.y, std::max(1.0, 2.4 * w * (1 - 0.6 * t)));
            prev = p;
            have = true;
        }
    }
    VNL_LINE(3);
    VNL_CALL(draw_set_alpha, 1);
    return result;
}

}  // namespace scr_skilltree::hyphae
