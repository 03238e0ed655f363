// scr_world: the test every draw pass that walks a view cell by cell makes
// first, so that no value a view can hold (a damaged save's camera, say)
// makes that walk take more than a frame.
#pragma once

#include <cmath>

namespace scr_world {

// A view rectangle that a cell walk can cover within a frame: finite, near
// enough to the origin that stepping a cell index by one still changes it,
// and no larger than a few screens.
inline bool WalkableView(double x, double y, double w, double h) {
    constexpr double kFar = 1e12, kWide = 65536;
    return std::isfinite(x) && std::isfinite(y) && std::isfinite(w) && std::isfinite(h) && std::fabs(x) <= kFar &&
           std::fabs(y) <= kFar && w >= 0 && h >= 0 && w <= kWide && h <= kWide;
}

}  // namespace scr_world
