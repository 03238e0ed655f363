// Geometry builtins: points and rectangles against rectangles, circles and
// triangles (0 outside, 1 inside, 2 overlapping), and the distances from
// self's bounding box to a point or to the nearest instance of a target.
//
// Coordinates are single floats except for the triangle tests, whose
// barycentric test runs in double precision: a point a hair inside an edge
// must not be rounded onto it.
#include <cmath>
#include <cstdint>

#include "runner/Code/Arguments.h"
#include "runner/Code/Error.h"
#include "runner/Code/RValue.h"
#include "runner/Code/ScriptCall.h"
#include "runner/Function/Function.h"
#include "runner/Function/Function_Collision.h"
#include "runner/Object/Collision.h"
#include "runner/Object/Instance.h"
#include "runner/Object/ObjectLists.h"

// Writes p - a as u*(c - a) + v*(b - a) and tests the weights, so winding order does not matter.
// The two edges through a count as inside, while the edge from b to c does not, because u + v must
// stay below 1. With a=(0,0), b=(4,0), c=(0,4), the point (1,1) gives u = v = 0.25 and is inside;
// (2,2) gives 0.5 + 0.5 and is outside.
bool Point_InTriangle(double px, double py, double ax, double ay, double bx, double by, double cx, double cy) {
    const double e0x = cx - ax, e0y = cy - ay;
    const double e1x = bx - ax, e1y = by - ay;
    const double e2x = px - ax, e2y = py - ay;
    const double d00 = e0x * e0x + e0y * e0y, d01 = e0x * e1x + e0y * e1y, d02 = e0x * e2x + e0y * e2y;
    const double d11 = e1x * e1x + e1y * e1y, d12 = e1x * e2x + e1y * e2y;
    // When the three corners are collinear and this denominator comes out as exactly 0, the
    // weights become infinite or NaN, and the comparisons below then answer false.
    const double inv = 1.0 / (d00 * d11 - d01 * d01);
    const double u = (d11 * d02 - d01 * d12) * inv;
    const double v = (d00 * d12 - d01 * d02) * inv;
    return u >= 0 && v >= 0 && u + v < 1;
}

// The axis is not normalised, so the interval is scaled by the axis length and may only be
// compared with another taken on the same axis. At least one point is required, since the first
// seeds both ends.
void Polygon_ProjectOnAxis(const float* points, int32_t count, float ax, float ay, float* lo, float* hi) {
    *lo = *hi = points[0] * ax + points[1] * ay;
    for (int32_t k = 1; k < count; ++k) {
        const float p = points[2 * k] * ax + points[2 * k + 1] * ay;
        if (p < *lo) *lo = p;
        if (p > *hi) *hi = p;
    }
}

// Measures the gap between the two boxes on each axis, 0 where they overlap, and combines them.
// Gaps of 3 across and 4 down give 5; touching or overlapping boxes give 0. The sign of a gap is
// irrelevant because it is squared.
float Instance_BBoxDistance(CInstance* a, CInstance* b) {
    a->RefreshCollisionBounds(true);
    b->RefreshCollisionBounds(true);
    float dx = 0, dy = 0;
    if (b->bboxLeft > a->bboxRight) dx = b->bboxLeft - a->bboxRight;
    else if (a->bboxLeft > b->bboxRight) dx = b->bboxRight - a->bboxLeft;
    if (b->bboxTop > a->bboxBottom) dy = b->bboxTop - a->bboxBottom;
    else if (a->bboxTop > b->bboxBottom) dy = b->bboxBottom - a->bboxTop;
    return std::sqrt(dx * dx + dy * dy);
}

namespace function_geometry_cpp {

#define VN_ARGS RValue &result, CInstance *self, CInstance *other, int32_t argc, RValue *args
#define VN_F(i) Arg_GetFloat(argc, args, i)
#define VN_D(i) Arg_GetReal(argc, args, i)

// Releases whatever the result held before overwriting it, so a builtin may answer a default first
// and replace it later.
inline void Answer(RValue& result, double v) {
    RValue_FreeIfCounted(&result);
    RValue_FromReal(&result, v);
}

void F_PointInRectangle(VN_ARGS) {
    (void)self, (void)other;
    // The corners are taken as given: x1 <= x2 and y1 <= y2 must hold for any point to match.
    // Points on the border count as inside.
    const float px = VN_F(0), py = VN_F(1), x1 = VN_F(2), y1 = VN_F(3), x2 = VN_F(4), y2 = VN_F(5);
    Answer(result, px >= x1 && px <= x2 && py >= y1 && py <= y2 ? 1.0 : 0.0);
}

void F_PointInCircle(VN_ARGS) {
    (void)self, (void)other;
    // A point exactly on the circle is inside; a negative radius matches nothing.
    const float dx = VN_F(0) - VN_F(2), dy = VN_F(1) - VN_F(3), r = VN_F(4);
    Answer(result, r >= std::sqrt(dx * dx + dy * dy) ? 1.0 : 0.0);
}

void F_PointInTriangle(VN_ARGS) {
    (void)self, (void)other;
    Answer(result, Point_InTriangle(VN_D(0), VN_D(1), VN_D(2), VN_D(3), VN_D(4), VN_D(5), VN_D(6), VN_D(7)) ? 1.0
                                                                                                            : 0.0);
}

void F_RectangleInRectangle(VN_ARGS) {
    (void)self, (void)other;
    // Sorting both rectangles lets the caller pass opposite corners in either order.
    const float sx1 = std::fmin(VN_F(0), VN_F(2)), sx2 = std::fmax(VN_F(0), VN_F(2));
    const float sy1 = std::fmin(VN_F(1), VN_F(3)), sy2 = std::fmax(VN_F(1), VN_F(3));
    const float dx1 = std::fmin(VN_F(4), VN_F(6)), dx2 = std::fmax(VN_F(4), VN_F(6));
    const float dy1 = std::fmin(VN_F(5), VN_F(7)), dy2 = std::fmax(VN_F(5), VN_F(7));
    // The source's corners are inside exactly when its extent is.
    if (sx1 >= dx1 && sx2 <= dx2 && sy1 >= dy1 && sy2 <= dy2) {
        Answer(result, 1.0);
        return;
    }
    // Shared borders count as meeting: a source spanning 0 to 10 against a destination spanning 10
    // to 20 answers 2 if they also meet vertically.
    const bool meet = sx1 <= dx2 && dx1 <= sx2 && sy1 <= dy2 && dy1 <= sy2;
    Answer(result, meet ? 2.0 : 0.0);
}

void F_RectangleInCircle(VN_ARGS) {
    (void)self, (void)other;
    const float sx1 = VN_F(0), sy1 = VN_F(1), sx2 = VN_F(2), sy2 = VN_F(3), cx = VN_F(4), cy = VN_F(5), r = VN_F(6);
    const float r2 = r * r;
    // Clamping the centre to the rectangle gives its nearest point, here relative to the centre.
    // The clamp relies on x1 <= x2 and y1 <= y2. For a rectangle 0 to 10 both ways, centre (13,5)
    // and radius 4, the offset is (-3,0), and 9 <= 16 means they meet.
    const float nx = std::fmin(sx2, std::fmax(sx1, cx)) - cx, ny = std::fmin(sy2, std::fmax(sy1, cy)) - cy;
    Answer(result, 0.0);
    if (nx * nx + ny * ny > r2) return;
    const float xs[4] = {sx1, sx2, sx2, sx1}, ys[4] = {sy1, sy1, sy2, sy2};
    // A circle is convex, so four corners within it put the whole rectangle within it; one corner
    // beyond the radius makes it an overlap.
    for (int k = 0; k < 4; ++k) {
        const float dx = xs[k] - cx, dy = ys[k] - cy;
        if (dx * dx + dy * dy > r2) {
            Answer(result, 2.0);
            return;
        }
    }
    Answer(result, 1.0);
}

void F_RectangleInTriangle(VN_ARGS) {
    (void)self, (void)other;
    const double sx1 = VN_D(0), sy1 = VN_D(1), sx2 = VN_D(2), sy2 = VN_D(3);
    const double t[6] = {VN_D(4), VN_D(5), VN_D(6), VN_D(7), VN_D(8), VN_D(9)};
    const double cx[4] = {sx1, sx2, sx2, sx1}, cy[4] = {sy1, sy1, sy2, sy2};
    int inside = 0;
    for (int k = 0; k < 4; ++k)
        if (Point_InTriangle(cx[k], cy[k], t[0], t[1], t[2], t[3], t[4], t[5])) ++inside;
    // One corner inside already proves contact. With none inside the shapes can still cross, or
    // the triangle can lie within the rectangle, so the axis test has to decide.
    if (inside > 0) {
        Answer(result, inside == 4 ? 1.0 : 2.0);
        return;
    }
    // Separating axes in single precision; touching separates here.
    float tri[6], rect[8];
    for (int k = 0; k < 6; ++k) tri[k] = float(t[k]);
    for (int k = 0; k < 4; ++k) rect[2 * k] = float(cx[k]), rect[2 * k + 1] = float(cy[k]);
    // The first two axes are the rectangle's normals; the loop adds one per triangle edge.
    float axes[10] = {0, 1, 1, 0};
    for (int k = 0; k < 3; ++k) {
        const int n = (k + 1) % 3;
        // Turns the edge (dx, dy) into its normal (-dy, dx): the edge from (4,0) to (0,4) gives
        // (-4,-4).
        axes[4 + 2 * k] = -(tri[2 * n + 1] - tri[2 * k + 1]);
        axes[5 + 2 * k] = tri[2 * n] - tri[2 * k];
    }
    for (int k = 0; k < 5; ++k) {
        float tlo, thi, rlo, rhi;
        Polygon_ProjectOnAxis(tri, 3, axes[2 * k], axes[2 * k + 1], &tlo, &thi);
        Polygon_ProjectOnAxis(rect, 4, axes[2 * k], axes[2 * k + 1], &rlo, &rhi);
        // A single axis with disjoint intervals proves that two convex shapes do not overlap, so
        // the remaining axes need no test.
        if (tlo >= rhi || rlo >= thi) {
            Answer(result, 0.0);
            return;
        }
    }
    Answer(result, 2.0);
}

void F_DistanceToPoint(VN_ARGS) {
    (void)other;
    CInstance* me = Instance_Of(self);
    if (me == nullptr) {
        Error_Raise("distance_to_point() can only be called from an instance\n");
        return;
    }
    const float x = VN_F(0), y = VN_F(1);
    me->RefreshCollisionBounds(true);
    double dx = 0, dy = 0;
    // The offset to the nearest side, left at 0 while the point lies within the box's span on that
    // axis.
    if (me->bboxLeft > x) dx = double(x) - me->bboxLeft;
    else if (x > me->bboxRight) dx = double(x) - me->bboxRight;
    if (me->bboxTop > y) dy = double(y) - me->bboxTop;
    else if (y > me->bboxBottom) dy = double(y) - me->bboxBottom;
    Answer(result, std::sqrt(dx * dx + dy * dy));
}

void F_DistanceToObject(VN_ARGS) {
    // Set before anything can return early; it is also the answer when no instance qualifies.
    Answer(result, 1000000.0);
    CInstance* me = Instance_Of(self);
    if (me == nullptr) return;
    const int32_t target = Arg_GetInt32(argc, args, 0);
    constexpr uint32_t kSkipped = kInstanceDestroyed | kInstanceDeactivated | kInstanceDestroyDeferred;
    float best = 1000000.0f;
    InstanceIterator it;
    InstanceIterator_Begin(&it, target, self, other, false);
    for (CInstance* i = InstanceIterator_Current(&it); i != nullptr; i = InstanceIterator_Current(&it)) {
        CInstance* o = Instance_Of(ScriptCall_Object(i));
        // Self is left out, as its distance of 0 would win whenever the target includes it.
        if (o != nullptr && o != me && (o->instanceFlags & kSkipped) == 0) {
            const float d = Instance_BBoxDistance(me, o);
            if (d < best) best = d;
        }
        // Runs for skipped candidates too; otherwise the loop would keep getting the same one.
        InstanceIterator_Advance(&it);
    }
    Answer(result, double(best));
}

#undef VN_ARGS
#undef VN_F
#undef VN_D

}  // namespace function_geometry_cpp
