// scr_logo: the broad pen's half width along a path, the reach of a strand
// by its direction and its place across the letters, the model's box, the
// recording of a grown blade and the anchor of a point on the letters.
#include <cmath>

#include "game/scr_logo/scr_logo_internal.h"

namespace scr_logo {

namespace pen {
// Works out how wide the pen draws, how far a strand reaches and where a point meets the letters,
// with the strengths read from visual settings under the names below. HalfWidth rests on the path
// queries, and AnchorOnPaths combines the nearest point with the half width there. PushBlade adds
// a blade to the model and feeds its points to Stretch, which keeps the model's box around them.
// The scripts at the end convert their arguments and call these functions.
VNL_STRING(pen_angle, "logo_pen_angle");
VNL_STRING(pen_contrast, "logo_pen_contrast");
VNL_STRING(nib, "logo_nib");
VNL_STRING(reach_base, "logo_reach_base");
VNL_STRING(reach_wing, "logo_reach_wing");
VNL_STRING(reach_drip, "logo_reach_drip");
VNL_STRING(reach_top, "logo_reach_top");
}  // namespace pen

// The stroke is widest across the pen's angle and thinnest along it, but never thinner than the
// contrast share. With nib 10 and contrast 0.2 the half width runs from 1 to 5.
double HalfWidth(CInstance* self, CInstance* other, const PathData& path, double t) {
    const PathSample s = PathAt(self, other, path, t);
    const double contrast = num::Vis(self, other, pen::str_pen_contrast);
    const double angle = num::Vis(self, other, pen::str_pen_angle);
    return path.nib * 0.5 * std::max(contrast, std::fabs(num::Dsin(s.dir - angle)));
}

double Reach(CInstance* self, CInstance* other, double direction, double side) {
    // The two wing directions mirror each other about 90 degrees; a side within kEps of zero takes
    // 35.
    const double w = num::Lt(side, 0) ? 145 : 35;
    const double a = std::fabs(side);
    // The cosine is cut at zero first, because a negative base with the power 2.5 gives NaN.
    const double wing =
        std::pow(std::max(0.0, num::Dcos(num::AngleDiff(self, other, direction, w))), 2.5) * std::pow(a, 0.9);
    // Downward strands count here, less so towards the edges: at direction 270 the value is 1 for
    // side 0 and 0.55 for side 1.
    const double drip = std::pow(std::max(0.0, -num::Dsin(direction)), 2) * (1 - 0.45 * a);
    const double top = std::pow(std::max(0.0, num::Dsin(direction)), 2) * a;
    double r = num::Vis(self, other, pen::str_reach_base);
    r += num::Vis(self, other, pen::str_reach_wing) * wing;
    r += num::Vis(self, other, pen::str_reach_drip) * drip;
    r += num::Vis(self, other, pen::str_reach_top) * top;
    return r;
}

void Stretch(const RValue& model, double x, double y) {
    const double x1 = num::Member(model, var_x1), x2 = num::Member(model, var_x2);
    const double y1 = num::Member(model, var_y1), y2 = num::Member(model, var_y2);
    // On a new model, whose box is all zeros, the point (5, -3) sets x2 to 5 and y1 to -3.
    if (x < x1) vnl::SetOn(model, var_x1, x);
    if (x > x2) vnl::SetOn(model, var_x2, x);
    if (y < y1) vnl::SetOn(model, var_y1, y);
    if (y > y2) vnl::SetOn(model, var_y2, y);
}

void PushBlade(CInstance* self, CInstance* other, const RValue& model, const RValue& points, double width,
               double root, double birth, double span) {
    num::Push(self, other, vnl::GetOn(model, var_blades),
              vnl::New(self, other, fn_NewVNLObject, row_LogoBlade, points, width, root, birth, span));
    const int64_t n = num::Length(self, other, points);
    // The box follows the blade's points and leaves its width out.
    for (int64_t i = 0; i < n; ++i) Stretch(model, num::Coord(points, i, 0), num::Coord(points, i, 1));
}

Anchor AnchorOn(CInstance* self, CInstance* other, const RValue& model, double x, double y) {
    std::vector<PathData> paths;
    const vnl::Local ribbons = vnl::GetOn(model, var_ribbons);
    const int64_t n = num::Length(self, other, ribbons);
    for (int64_t i = 0; i < n; ++i) paths.push_back(ReadPath(self, other, vnl::Item(ribbons, double(i))));
    return AnchorOnPaths(self, other, paths, x, y);
}

Anchor AnchorOnPaths(CInstance* self, CInstance* other, const std::vector<PathData>& ribbons, double x, double y) {
    // Without a near ribbon the point itself is the anchor, with half the nib setting.
    Anchor a{x, y, num::Vis(self, other, pen::str_nib) * 0.5};
    // Below the 999999 that PathNearest gives for a path without segments, so such a path is never
    // chosen and never sampled.
    double best = 99999;
    for (const PathData& r : ribbons) {
        const PathHit h = PathNearest(self, other, r, x, y);
        if (num::Lt(h.dist, best)) {
            const PathSample s = PathAt(self, other, r, h.t);
            best = h.dist;
            a = {s.x, s.y, HalfWidth(self, other, r, h.t)};
        }
    }
    return a;
}

// logo_half_width(path, t)
VNL_SCRIPT(logo_half_width) {
    VNL_LINE(1);
    VNL_RETURN(HalfWidth(self, other, ReadPath(self, other, VNL_ARG(0)), vnl::Real(VNL_ARG(1))));
}

// logo_reach(direction, side)
VNL_SCRIPT(logo_reach) {
    VNL_LINE(1);
    VNL_RETURN(Reach(self, other, vnl::Real(VNL_ARG(0)), vnl::Real(VNL_ARG(1))));
}

// logo_stretch(model, x, y)
VNL_SCRIPT(logo_stretch) {
    VNL_LINE(1);
    Stretch(VNL_ARG(0), vnl::Real(VNL_ARG(1)), vnl::Real(VNL_ARG(2)));
    return result;
}

// logo_push_blade(model, points, width, root, birth, span)
VNL_SCRIPT(logo_push_blade) {
    VNL_LINE(1);
    PushBlade(self, other, VNL_ARG(0), VNL_ARG(1), vnl::Real(VNL_ARG(2)), vnl::Real(VNL_ARG(3)),
              vnl::Real(VNL_ARG(4)), vnl::Real(VNL_ARG(5)));
    return result;
}

// logo_anchor(model, x, y): LogoAnchor {x, y, half}.
VNL_SCRIPT(logo_anchor) {
    VNL_LINE(1);
    const Anchor a = AnchorOn(self, other, VNL_ARG(0), vnl::Real(VNL_ARG(1)), vnl::Real(VNL_ARG(2)));
    VNL_RETURN(VNL_NEW(row_LogoAnchor, a.x, a.y, a.half));
}

}  // namespace scr_logo
