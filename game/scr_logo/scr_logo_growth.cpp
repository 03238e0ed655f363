// scr_logo: the growth of strands, thorns and webs. A strand advances in
// equal segments, turning by its curl and a noisy jitter, becomes one blade
// and then forks depth-first into shorter, thinner children on alternate
// sides. No strand grows once the model holds "logo_max_blades" blades.
#include <cmath>

#include "game/scr_logo/scr_logo_internal.h"

namespace scr_logo {

namespace growth {
VNL_STRING(jitter, "logo_strand_jitter");
VNL_STRING(max_blades, "logo_max_blades");
VNL_STRING(thorn_depth, "logo_thorn_depth");
VNL_STRING(thorn_forks, "logo_thorn_forks");
VNL_STRING(web_depth, "logo_web_depth");
VNL_STRING(web_forks, "logo_web_forks");
}  // namespace growth

void GrowStrand(CInstance* self, CInstance* other, const RValue& model, double x, double y, double direction,
                double reach, double width, double root, double curl, double birth, double depth, double forks,
                double length_ratio, double width_ratio, double segments, double key) {
    using namespace growth;
    if (num::Lt(reach, 0.015) || num::Lt(width, 0.0015)) return;
    const double count = double(num::Length(self, other, vnl::GetOn(model, var_blades)));
    if (num::Ge(count, num::Vis(self, other, str_max_blades))) return;
    const double jitter = num::Vis(self, other, str_jitter);
    vnl::Local points = vnl::Array(self);
    num::Push(self, other, points, num::Point(self, x, y));
    double heading = direction;
    const double step = reach / segments;
    for (double i = 0; num::Lt(i, segments); i += 1) {
        heading = heading + (curl + (noise::Noise(key + i, 4.1) - 0.5) * jitter);
        x = x + num::LenX(self, other, step, heading);
        y = y + num::LenY(self, other, step, heading);
        num::Push(self, other, points, num::Point(self, x, y));
    }
    PushBlade(self, other, model, points, width, root, birth, 1);
    if (num::Le(depth, 0)) return;
    for (double k = 0; num::Lt(k, forks); k += 1) {
        const double f = (k + 1) / (forks + 1) * 0.85 + noise::Noise(key + k, 2.2) * 0.12;
        const double idx = num::Clamp(std::floor(f * segments), 1, segments - 1);
        const double t = idx / segments;
        // Reading the fork point goes through the points array, so a strand
        // too short to fork raises the indexing error.
        const double fx = num::Coord(points, int64_t(idx), 0), fy = num::Coord(points, int64_t(idx), 1);
        const double d = num::Dir(self, other, num::Coord(points, int64_t(idx) - 1, 0),
                                  num::Coord(points, int64_t(idx) - 1, 1), fx, fy);
        const double side = std::fmod(k, 2) == 0 ? 1 : -1;
        const double w = width * std::pow(1 - t, 1.35);
        GrowStrand(self, other, model, fx, fy, d + side * (26 + noise::Noise(key + k, 3.3) * 20),
                   reach * length_ratio * (1.25 - t), w * width_ratio, w * 0.5, curl * side * 0.8, birth + 0.18,
                   depth - 1, forks, length_ratio, width_ratio, std::max(4.0, segments - 3), key + 137 + k * 19);
    }
}

void GrowThorn(CInstance* self, CInstance* other, const RValue& model, double x, double y, double direction,
               double reach, double width, double root, double curl, double birth, double key) {
    GrowStrand(self, other, model, x, y, direction, reach, width, root, curl, birth,
               num::Vis(self, other, growth::str_thorn_depth), num::Vis(self, other, growth::str_thorn_forks), 0.55,
               0.6, 12, key);
}

void GrowWeb(CInstance* self, CInstance* other, const RValue& model, double x, double y, double direction,
             double reach, double width, double root, double curl, double birth, double key) {
    GrowStrand(self, other, model, x, y, direction, reach, width, root, curl, birth,
               num::Vis(self, other, growth::str_web_depth), num::Vis(self, other, growth::str_web_forks), 0.62, 0.62,
               6, key);
}

namespace growth {
double A(int32_t argc, RValue** args, int i) { return vnl::Real(vnl::Argument(argc, args, i)); }
}  // namespace growth

// logo_grow_strand(model, x, y, direction, reach, width, root, curl, birth,
//                  depth, forks, length_ratio, width_ratio, segments, key)
VNL_SCRIPT(logo_grow_strand) {
    using growth::A;
    VNL_LINE(1);
    GrowStrand(self, other, VNL_ARG(0), A(argc, args, 1), A(argc, args, 2), A(argc, args, 3), A(argc, args, 4),
               A(argc, args, 5), A(argc, args, 6), A(argc, args, 7), A(argc, args, 8), A(argc, args, 9),
               A(argc, args, 10), A(argc, args, 11), A(argc, args, 12), A(argc, args, 13), A(argc, args, 14));
    return result;
}

// logo_grow_thorn(model, x, y, direction, reach, width, root, curl, birth, key)
VNL_SCRIPT(logo_grow_thorn) {
    using growth::A;
    VNL_LINE(1);
    GrowThorn(self, other, VNL_ARG(0), A(argc, args, 1), A(argc, args, 2), A(argc, args, 3), A(argc, args, 4),
              A(argc, args, 5), A(argc, args, 6), A(argc, args, 7), A(argc, args, 8), A(argc, args, 9));
    return result;
}

// logo_grow_web(model, x, y, direction, reach, width, root, curl, birth, key)
VNL_SCRIPT(logo_grow_web) {
    using growth::A;
    VNL_LINE(1);
    GrowWeb(self, other, VNL_ARG(0), A(argc, args, 1), A(argc, args, 2), A(argc, args, 3), A(argc, args, 4),
            A(argc, args, 5), A(argc, args, 6), A(argc, args, 7), A(argc, args, 8), A(argc, args, 9));
    return result;
}

}  // namespace scr_logo
