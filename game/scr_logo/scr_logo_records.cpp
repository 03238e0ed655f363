// scr_logo: the generator's records, each made with its fields in order.
#include "game/scr_logo/scr_logo_internal.h"

namespace scr_logo {

// LogoPath(pts, len, total, nib): letter 0 and both tips free.
VNL_CONSTRUCTOR(LogoPath) {
    vnl::Set(self, var_pts, VNL_ARG(0));
    vnl::Set(self, var_len, VNL_ARG(1));
    vnl::Set(self, var_total, VNL_ARG(2));
    vnl::Set(self, var_nib, VNL_ARG(3));
    // These last three fields are not arguments; code that needs other values sets them after the
    // path is made.
    vnl::Set(self, var_letter, 0);
    // logo_seed_points reads the two tip flags and offers a seed point at a tip whose flag is
    // true.
    vnl::Set(self, var_tip_start, true);
    vnl::Set(self, var_tip_end, true);
    return result;
}

VNL_CONSTRUCTOR(LogoPathSample) {
    vnl::Set(self, var_x, VNL_ARG(0));
    vnl::Set(self, var_y, VNL_ARG(1));
    vnl::Set(self, var_dir, VNL_ARG(2));
    return result;
}

VNL_CONSTRUCTOR(LogoPathHit) {
    vnl::Set(self, var_t, VNL_ARG(0));
    vnl::Set(self, var_dist, VNL_ARG(1));
    return result;
}

// PushBlade passes its arguments by position, so a change of order here must be made there too.
VNL_CONSTRUCTOR(LogoBlade) {
    vnl::Set(self, var_pts, VNL_ARG(0));
    vnl::Set(self, var_width, VNL_ARG(1));
    vnl::Set(self, var_root, VNL_ARG(2));
    vnl::Set(self, var_birth, VNL_ARG(3));
    vnl::Set(self, var_span, VNL_ARG(4));
    return result;
}

VNL_CONSTRUCTOR(LogoAnchor) {
    vnl::Set(self, var_x, VNL_ARG(0));
    vnl::Set(self, var_y, VNL_ARG(1));
    vnl::Set(self, var_half, VNL_ARG(2));
    return result;
}

// t is 0 at the start tip, 1 at the end tip and the length fraction at a corner. The direction at
// a tip points out of the path.
VNL_CONSTRUCTOR(LogoSeedPoint) {
    vnl::Set(self, var_x, VNL_ARG(0));
    vnl::Set(self, var_y, VNL_ARG(1));
    vnl::Set(self, var_t, VNL_ARG(2));
    vnl::Set(self, var_dir, VNL_ARG(3));
    return result;
}

// LogoOutlineColumn(x): an empty column.
VNL_CONSTRUCTOR(LogoOutlineColumn) {
    vnl::Set(self, var_x, VNL_ARG(0));
    // The extremes are swapped on purpose: a first real y replaces both. They stay when no sample
    // fell into the column, and has tells the two cases apart.
    vnl::Set(self, var_top, 9999);
    vnl::Set(self, var_bottom, -9999);
    vnl::Set(self, var_has, false);
    return result;
}

// LogoModel(): no ribbons, no blades, no letters, duration 1, boxes 0.
VNL_CONSTRUCTOR(LogoModel) {
    // Each model gets arrays of its own, which PushBlade and others then fill in place.
    vnl::Set(self, var_ribbons, vnl::Array(self));
    vnl::Set(self, var_blades, vnl::Array(self));
    vnl::Set(self, var_letters, 0);
    vnl::Set(self, var_duration, 1);
    vnl::Set(self, var_x1, 0);
    vnl::Set(self, var_x2, 0);
    vnl::Set(self, var_y1, 0);
    vnl::Set(self, var_y2, 0);
    vnl::Set(self, var_letter_x1, 0);
    vnl::Set(self, var_letter_x2, 0);
    vnl::Set(self, var_letter_y1, 0);
    vnl::Set(self, var_letter_y2, 0);
    return result;
}

}  // namespace scr_logo
