// scr_logo: pen paths, polylines with their cumulative lengths: the point
// and direction at a fraction of the length, and the nearest point to a
// query point. Comparisons are the scripts' tolerant ones.
#include <cmath>

#include "game/scr_logo/scr_logo_internal.h"

namespace scr_logo {

// Treats a pen path as a polyline with running lengths and answers where a fraction of its length
// falls and which point of it lies nearest. logo_make_path builds the path value; ReadPath copies
// it into a PathData, and PathAt and PathNearest work on that copy alone. The scripts below wrap
// these two and read the path anew on each call. The points and lengths must match one to one,
// since both are read by the same index.
PathData ReadPath(CInstance* self, CInstance* other, const RValue& path) {
    PathData d;
    const vnl::Local pts = vnl::GetOn(path, var_pts);
    const vnl::Local len = vnl::GetOn(path, var_len);
    const int64_t n = num::Length(self, other, pts);
    d.px.resize(size_t(n));
    d.py.resize(size_t(n));
    d.len.resize(size_t(n));
    for (int64_t i = 0; i < n; ++i) {
        d.px[size_t(i)] = num::Coord(pts, i, 0);
        d.py[size_t(i)] = num::Coord(pts, i, 1);
        d.len[size_t(i)] = vnl::Real(vnl::Item(len, double(i)));
    }
    d.total = num::Member(path, var_total);
    d.nib = num::Member(path, var_nib);
    return d;
}

PathSample PathAt(CInstance* self, CInstance* other, const PathData& p, double t) {
    const double d = num::Clamp(t, 0, 1) * p.total;
    const size_t n = p.Count();
    for (size_t i = 1; i < n; ++i) {
        // The last segment is taken even when rounding leaves d past its end. With lengths 0, 5,
        // 11 and t 0.5, d is 5.5 and the second segment is used at 0.5 / 6.
        if (num::Ge(p.len[i], d) || i == n - 1) {
            // The floor keeps two equal points from dividing by zero.
            const double seg = std::max(0.00001, p.len[i] - p.len[i - 1]);
            const double f = num::Clamp((d - p.len[i - 1]) / seg, 0, 1);
            const double ax = p.px[i - 1], ay = p.py[i - 1], bx = p.px[i], by = p.py[i];
            return {ax + (bx - ax) * f, ay + (by - ay) * f, num::Dir(self, other, ax, ay, bx, by)};
        }
    }
    if (n == 0) {
        // No point at all: reading the first one raises the indexing error.
        vnl::Item(vnl::Array(self), 0);
    }
    // A single point has no segment to take a direction from, so 90 is given.
    return {p.px[0], p.py[0], 90};
}

PathHit PathNearest(CInstance* self, CInstance* other, const PathData& p, double x, double y) {
    double best = 999999, bestT = 0;
    for (size_t i = 1; i < p.Count(); ++i) {
        const double ax = p.px[i - 1], ay = p.py[i - 1];
        const double dx = p.px[i] - ax, dy = p.py[i] - ay;
        // A squared length. The floor turns a zero-length segment into its start point instead of
        // a division by zero.
        const double l2 = std::max(0.00001, dx * dx + dy * dy);
        const double u = num::Clamp(((x - ax) * dx + (y - ay) * dy) / l2, 0, 1);
        const double d = num::Dist(self, other, x, y, ax + dx * u, ay + dy * u);
        // A near tie keeps the earlier segment, as at a shared corner.
        if (num::Lt(d, best)) {
            best = d;
            bestT = (p.len[i - 1] + std::sqrt(l2) * u) / p.total;
        }
    }
    return {bestT, best};
}

// logo_make_path(points, nib)
VNL_SCRIPT(logo_make_path) {
    VNL_LINE(1);
    const RValue& pts = VNL_ARG(0);
    // The first point lies at length 0, so the list ends up as long as the points.
    vnl::Local len = vnl::Array(self, 0);
    double run = 0;
    const int64_t n = num::Length(self, other, pts);
    VNL_LINE(2);
    for (int64_t i = 1; i < n; ++i) {
        run += num::Dist(self, other, num::Coord(pts, i - 1, 0), num::Coord(pts, i - 1, 1), num::Coord(pts, i, 0),
                         num::Coord(pts, i, 1));
        num::Push(self, other, len, vnl::Local(run));
    }
    VNL_LINE(3);
    // A path without length still gets a total that can be divided by.
    VNL_RETURN(VNL_NEW(row_LogoPath, pts, len, std::max(0.0001, run), VNL_ARG(1)));
}

// logo_path_at(path, t): LogoPathSample {x, y, dir}.
VNL_SCRIPT(logo_path_at) {
    VNL_LINE(1);
    const PathSample s = PathAt(self, other, ReadPath(self, other, VNL_ARG(0)), vnl::Real(VNL_ARG(1)));
    VNL_RETURN(VNL_NEW(row_LogoPathSample, s.x, s.y, s.dir));
}

// logo_path_nearest(path, x, y): LogoPathHit {t, dist}.
VNL_SCRIPT(logo_path_nearest) {
    VNL_LINE(1);
    const PathHit h =
        PathNearest(self, other, ReadPath(self, other, VNL_ARG(0)), vnl::Real(VNL_ARG(1)), vnl::Real(VNL_ARG(2)));
    VNL_RETURN(VNL_NEW(row_LogoPathHit, h.t, h.dist));
}

}  // namespace scr_logo
