// scr_logo: where thorns may grow on a path (its free tips and its sharp
// corners with long legs) and the word's outline: per column across the
// letters, the highest and lowest y the pen's edges reach.
#include <cmath>

#include "game/scr_logo/scr_logo_internal.h"

namespace scr_logo {

namespace outline {
VNL_STRING(corner_turn, "logo_corner_turn");
VNL_STRING(corner_leg, "logo_corner_leg");
}  // namespace outline

// logo_seed_points(path): the start tip, the end tip, then the corners.
VNL_SCRIPT(logo_seed_points) {
    VNL_LINE(1);
    const RValue& path = VNL_ARG(0);
    vnl::Local out = vnl::Array(self);
    const vnl::Local pts = vnl::GetOn(path, var_pts);
    const vnl::Local len = vnl::GetOn(path, var_len);
    const int64_t n = num::Length(self, other, pts);
    auto X = [&](int64_t i) { return num::Coord(pts, i, 0); };
    auto Y = [&](int64_t i) { return num::Coord(pts, i, 1); };
    auto L = [&](int64_t i) { return vnl::Real(vnl::Item(len, double(i))); };
    VNL_LINE(2);
    if (vnl::Truth(vnl::GetOn(path, var_tip_start))) {
        num::Push(self, other, out,
                  VNL_NEW(row_LogoSeedPoint, X(0), Y(0), 0, num::Dir(self, other, X(1), Y(1), X(0), Y(0))));
    }
    VNL_LINE(3);
    if (vnl::Truth(vnl::GetOn(path, var_tip_end))) {
        num::Push(self, other, out,
                  VNL_NEW(row_LogoSeedPoint, X(n - 1), Y(n - 1), 1,
                          num::Dir(self, other, X(n - 2), Y(n - 2), X(n - 1), Y(n - 1))));
    }
    VNL_LINE(4);
    const double total = num::Member(path, var_total);
    const double leg = total * num::Vis(self, other, outline::str_corner_leg);
    const double limit = num::Vis(self, other, outline::str_corner_turn);
    VNL_LINE(5);
    for (int64_t i = 1; i < n - 1; ++i) {
        const double aIn = num::Dir(self, other, X(i - 1), Y(i - 1), X(i), Y(i));
        const double aOut = num::Dir(self, other, X(i), Y(i), X(i + 1), Y(i + 1));
        const double turn = num::AngleDiff(self, other, aOut, aIn);
        if (num::Lt(std::fabs(turn), limit)) continue;
        if (num::Lt(L(i) - L(i - 1), leg) || num::Lt(L(i + 1) - L(i), leg)) continue;
        const double sign = turn > 0 ? 1 : (turn < 0 ? -1 : 0);
        num::Push(self, other, out,
                  VNL_NEW(row_LogoSeedPoint, X(i), Y(i), L(i) / total, aIn + turn * 0.5 - sign * 90));
    }
    VNL_RETURN(out);
}

// logo_outline(model, columns): 15 samples a ribbon, into columns by the
// pen's centre x, widened up and down by the half width.
VNL_SCRIPT(logo_outline) {
    VNL_LINE(1);
    const RValue& model = VNL_ARG(0);
    const double columns = vnl::Real(VNL_ARG(1));
    const double x1 = num::Member(model, var_letter_x1), x2 = num::Member(model, var_letter_x2);
    const double w = std::max(0.0001, x2 - x1);
    VNL_LINE(2);
    const int64_t count = columns > 0 ? int64_t(std::ceil(columns)) : 0;
    std::vector<double> top(size_t(count), 9999), bottom(size_t(count), -9999);
    std::vector<bool> has(size_t(count), false);
    VNL_LINE(3);
    const vnl::Local ribbons = vnl::GetOn(model, var_ribbons);
    const int64_t n = num::Length(self, other, ribbons);
    for (int64_t r = 0; r < n; ++r) {
        const PathData path = ReadPath(self, other, vnl::Item(ribbons, double(r)));
        for (int s = 0; s <= 14; ++s) {
            const double u = s / 14.0;
            const PathSample p = PathAt(self, other, path, u);
            const double h = HalfWidth(self, other, path, u);
            const double c = num::Clamp(std::floor((p.x - x1) / w * columns), 0, columns - 1);
            if (!(c >= 0 && c < double(count))) {
                // No column to fall into: the indexing error of an empty outline.
                vnl::Item(vnl::Array(self), c);
            }
            const size_t ci = size_t(c);
            top[ci] = std::min(top[ci], p.y - h);
            bottom[ci] = std::max(bottom[ci], p.y + h);
            has[ci] = true;
        }
    }
    VNL_LINE(4);
    vnl::Local out = vnl::Array(self);
    for (int64_t c = 0; c < count; ++c) {
        vnl::Local col = VNL_NEW(row_LogoOutlineColumn, x1 + w * (double(c) + 0.5) / columns);
        if (has[size_t(c)]) {
            vnl::SetOn(col, var_top, top[size_t(c)]);
            vnl::SetOn(col, var_bottom, bottom[size_t(c)]);
            vnl::SetOn(col, var_has, true);
        }
        num::Push(self, other, out, col);
    }
    VNL_RETURN(out);
}

}  // namespace scr_logo
