// The precise collision tests of sprites and tiles: a table of the cases that
// matter, and a seeded random table against a plain walk of every sample
// (kept here only), which the run-merging walk must answer alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <random>
#include <vector>

#include "runner/Code/Operators.h"
#include "runner/Sprite/Sprite_Class.h"
#include "tests/runner/Sprite/SpriteTestSupport.h"

namespace {

// --- the plain sample walk ------------------------------------------------------

constexpr float kPiF = 3.1415927f;

// The reference walks read every mask bit through the sprite's own PointInMask. What they restate
// independently is which samples are visited and how a room point maps to image coordinates.
bool Mask(const CSprite* s, float lx, float ly, const uint8_t* m, float xs, float ys, bool fl) {
    return s->PointInMask(lx, ly, m, xs, ys, fl);
}

// The box edges name whole pixels, so right and bottom get + 1 and the test is half-open: with
// bboxRight 7, 7.99 is inside and 8 is not. A nine-slice sprite ignores its box and uses the full
// image. NaN fails the comparisons and counts as outside.
bool ValidBox(const CSprite* s, float lx, float ly) {
    if (s->NineSliceEnabled()) return lx >= 0 && lx < float(s->width) && ly >= 0 && ly < float(s->height);
    return lx >= s->bboxLeft && lx < s->bboxRight + 1 && ly >= s->bboxTop && ly < s->bboxBottom + 1;
}

// The angle is in degrees and negated, so a positive angle turns counter-clockwise with y pointing
// down. At 90, sn is -1 and c about 0: the room offset (3, -1) becomes dx * c + dy * sn = 1 and dy
// * c - dx * sn = 3.
void Rot(float angle, float* sn, float* c) {
    const float r = -angle * kPiF / 180.0f;
    *sn = std::sin(r), *c = std::cos(r);
}

// Samples integer coordinates with both ends included, so 0 to 8 visits nine columns; boxes for
// this walk therefore name their last pixel, not the edge after it. Truncation goes toward zero: a
// left edge of -0.5 starts at 0. The edges must be finite and fit an int64_t, because the
// conversion is undefined otherwise. Stops at the first hit.
template <class F>
bool WholeLoop(float l, float r, float t, float b, F&& f) {
    for (int64_t x = int64_t(std::trunc(l)); x <= int64_t(std::trunc(r)); ++x)
        for (int64_t y = int64_t(std::trunc(t)); y <= int64_t(std::trunc(b)); ++y)
            if (f(float(x), float(y))) return true;
    return false;
}

// Samples pixel centres from floor(l) + 0.5 to below ceil(r): 0 to 8 gives 0.5 to 7.5, and two
// equal integer edges give nothing. The range is widened to whole pixels, so l = 2.7 still samples
// 2.5, and callers that need the exact edge must test it themselves. The float step needs finite
// coordinates small enough that adding 1 changes them.
template <class F>
bool CentreLoop(float l, float r, float t, float b, F&& f) {
    for (float x = std::floor(l) + 0.5f; x < std::ceil(r); x += 1)
        for (float y = std::floor(t) + 0.5f; y < std::ceil(b); y += 1)
            if (f(x, y)) return true;
    return false;
}

// Answers as CollideInstanceWhole should, choosing one of three mappings: rounded positions when
// both sides are unscaled and unrotated, reciprocal scales when neither is rotated, and the full
// rotation otherwise. One rotated side sends both through the rotated mapping. a.sprite must not
// be null; only b.sprite is tested.
bool RefInstanceWhole(const SpriteCollider& a, const SpriteCollider& b) {
    if (b.sprite == nullptr || a.sprite->frameCount < 1 || b.sprite->frameCount < 1) return false;
    if (a.xscale == 0 || a.yscale == 0 || b.xscale == 0 || b.yscale == 0) return false;
    const float e = float(g_MathEpsilon);
    // Scales within the epsilon of 1 count as exactly 1. One side outside that range takes both
    // sides off the rounded path.
    auto one = [&](float v) { return v >= 1 - e && v <= 1 + e; };
    const bool unscaled = one(a.xscale) && one(a.yscale) && one(b.xscale) && one(b.yscale);
    const bool rotated = a.angle < -e || a.angle > e || b.angle < -e || b.angle > e;
    const uint8_t* m1 = a.sprite->GetFrameMask(a.frame);
    const uint8_t* m2 = b.sprite->GetFrameMask(b.frame);
    const float ox1 = float(a.sprite->xOrigin), oy1 = float(a.sprite->yOrigin);
    const float ox2 = float(b.sprite->xOrigin), oy2 = float(b.sprite->yOrigin);
    const float l = std::max(a.left, b.left), r = std::min(a.right, b.right);
    const float t = std::max(a.top, b.top), bo = std::min(a.bottom, b.bottom);
    if (unscaled && !rotated) {
        // nearbyint rounds halves to even in the default rounding mode, so 2.5 becomes 2 and 3.5
        // becomes 4. With integer samples and integer positions the image coordinates come out
        // whole.
        const float X1 = std::nearbyint(a.x), Y1 = std::nearbyint(a.y), X2 = std::nearbyint(b.x),
                    Y2 = std::nearbyint(b.y);
        return WholeLoop(l, r, t, bo, [&](float x, float y) {
            return Mask(a.sprite, x - X1 + ox1, y - Y1 + oy1, m1, 1, 1, false) &&
                   Mask(b.sprite, x - X2 + ox2, y - Y2 + oy2, m2, 1, 1, false);
        });
    }
    // The zero-scale return above has to come before these divisions.
    const float ix1 = 1.0f / a.xscale, iy1 = 1.0f / a.yscale, ix2 = 1.0f / b.xscale, iy2 = 1.0f / b.yscale;
    // An integer sample stands for its pixel's left or top edge, so a mirrored axis needs its
    // position moved by one. With xscale -1 at 20, X1 is 19 and sample 19 gives (19 - 19) * -1 =
    // column 0; without the shift it would read column 1.
    const float X1 = ix1 < 0 ? a.x - 1 : a.x, Y1 = iy1 < 0 ? a.y - 1 : a.y;
    const float X2 = ix2 < 0 ? b.x - 1 : b.x, Y2 = iy2 < 0 ? b.y - 1 : b.y;
    if (!rotated) {
        return WholeLoop(l, r, t, bo, [&](float x, float y) {
            return Mask(a.sprite, (x - X1) * ix1 + ox1, (y - Y1) * iy1 + oy1, m1, a.xscale, a.yscale, false) &&
                   Mask(b.sprite, (x - X2) * ix2 + ox2, (y - Y2) * iy2 + oy2, m2, b.xscale, b.yscale, false);
        });
    }
    float s1, c1, s2, c2;
    Rot(a.angle, &s1, &c1);
    Rot(b.angle, &s2, &c2);
    return WholeLoop(l, r, t, bo, [&](float x, float y) {
        // The offset is turned back first and scaled second, then the origin is added. Swapping
        // turn and scale would give another image point when the two scales differ.
        float dx = x - X1, dy = y - Y1;
        const float lx1 = (dx * c1 + dy * s1) * ix1 + ox1, ly1 = (dy * c1 - dx * s1) * iy1 + oy1;
        dx = x - X2, dy = y - Y2;
        const float lx2 = (dx * c2 + dy * s2) * ix2 + ox2, ly2 = (dy * c2 - dx * s2) * iy2 + oy2;
        // Only the rotated path checks the image bounds itself before reading the masks; the other
        // two leave that to PointInMask.
        if (!(lx1 >= 0 && lx1 < float(a.sprite->width) && ly1 >= 0 && ly1 < float(a.sprite->height))) return false;
        if (!(lx2 >= 0 && lx2 < float(b.sprite->width) && ly2 >= 0 && ly2 < float(b.sprite->height))) return false;
        return Mask(a.sprite, lx1, ly1, m1, a.xscale, a.yscale, false) &&
               Mask(b.sprite, lx2, ly2, m2, b.xscale, b.yscale, false);
    });
}

// One instance's side of a pixel-centre test (multiplying by 1/scale).
bool CentreSide(const SpriteCollider& p, float x, float y) {
    // This path treats angles within g_MathEpsilon of zero as unrotated, while the dividing paths
    // compare with a fixed 0.0001. An angle between the two limits is turned here and not there.
    const float e = float(g_MathEpsilon);
    // Multiplying by a rounded reciprocal and dividing can differ in the last bit, which on a
    // column edge picks another image pixel, so the two forms are not interchangeable. A zero
    // scale gives an infinite factor here, and the infinite or NaN coordinate then fails ValidBox.
    const float ix = 1.0f / p.xscale, iy = 1.0f / p.yscale;
    float lx, ly;
    if (p.angle < -e || p.angle > e) {
        float s, c;
        Rot(p.angle, &s, &c);
        const float dx = x - p.x, dy = y - p.y;
        lx = (dx * c + dy * s) * ix + float(p.sprite->xOrigin);
        ly = (dy * c - dx * s) * iy + float(p.sprite->yOrigin);
    } else {
        lx = (x - p.x) * ix + float(p.sprite->xOrigin);
        ly = (y - p.y) * iy + float(p.sprite->yOrigin);
    }
    // The box test comes before the mask read, so a sample outside the collision box misses even
    // where the image has a solid bit.
    if (!ValidBox(p.sprite, lx, ly)) return false;
    return Mask(p.sprite, lx, ly, p.sprite->GetFrameMask(p.frame), p.xscale, p.yscale, false);
}

// Zero scales answer false before any sampling. Unlike the whole-pixel form, this one has no frame
// count test, and each side is mapped on its own by CentreSide, so rotation of one leaves the
// other on the unrotated formula.
bool RefInstance(const SpriteCollider& a, const SpriteCollider& b) {
    if (b.sprite == nullptr || a.xscale == 0 || a.yscale == 0 || b.xscale == 0 || b.yscale == 0) return false;
    return CentreLoop(std::max(a.left, b.left), std::min(a.right, b.right), std::max(a.top, b.top),
                      std::min(a.bottom, b.bottom),
                      [&](float x, float y) { return CentreSide(a, x, y) && CentreSide(b, x, y); });
}

// The rotated formula dividing by the scales, at position (X, Y).
void Divided(const SpriteCollider& p, float X, float Y, float x, float y, float* lx, float* ly) {
    // The position comes in separately from the collider because whole-pixel callers pass p.x -
    // 0.5. That turns an integer sample into its pixel centre: sample 3 with p.x = 0 gives an
    // offset of 3.5.
    float s, c;
    Rot(p.angle, &s, &c);
    const float dx = x - X, dy = y - Y;
    *lx = (dx * c + dy * s) / p.xscale + float(p.sprite->xOrigin);
    *ly = (dy * c - dx * s) / p.yscale + float(p.sprite->yOrigin);
}

// A null frame mask answers true before the rectangle is looked at, so it hits even without
// overlap. That test also precedes the frame count test; swapping them would change the answer for
// a sprite with neither mask nor frames.
bool RefRectangleWhole(const SpriteCollider& p, float l, float t, float r, float b) {
    const uint8_t* m = p.sprite->GetFrameMask(p.frame);
    if (m == nullptr) return true;
    if (p.sprite->frameCount < 1) return false;
    // The scales are compared exactly here, with no epsilon: 1.000001 takes the divided path
    // although RefInstanceWhole treats it as unscaled.
    const bool plain = p.xscale == 1 && p.yscale == 1 && std::fabs(p.angle) < 0.0001f;
    return WholeLoop(std::max(p.left, l), std::min(p.right, r), std::max(p.top, t), std::min(p.bottom, b),
                     [&](float x, float y) {
                         // Both branches add half a pixel through p.x - 0.5, but they pass a
                         // different last argument to PointInMask: false here, true after the
                         // division. The pairing is part of what is being compared.
                         if (plain)
                             return Mask(p.sprite, x - (p.x - 0.5f) + float(p.sprite->xOrigin),
                                         y - (p.y - 0.5f) + float(p.sprite->yOrigin), m, p.xscale, p.yscale, false);
                         float lx, ly;
                         Divided(p, p.x - 0.5f, p.y - 0.5f, x, y, &lx, &ly);
                         return Mask(p.sprite, lx, ly, m, p.xscale, p.yscale, true);
                     });
}

// As in the whole-pixel form, a null mask is a hit whatever the rectangle is.
bool RefRectangle(const SpriteCollider& p, float l, float t, float r, float b) {
    if (p.sprite->GetFrameMask(p.frame) == nullptr) return true;
    return CentreLoop(std::max(p.left, l), std::min(p.right, r), std::max(p.top, t), std::min(p.bottom, b),
                      [&](float x, float y) {
                          // CentreLoop starts at the centre of the pixel holding the edge, so the
                          // sample is tested against the real rectangle, ends included. With l =
                          // 2.7 the sample 2.5 is dropped here.
                          return x >= l && x <= r && y >= t && y <= b && CentreSide(p, x, y);
                      });
}

// One sample with no clipping to the collider's box and no early answer for a null mask; both are
// left to PointInMask. The whole form moves the position by half a pixel, so px = 7 with p.x = 0
// is read at 7.5.
bool RefPoint(const SpriteCollider& p, float px, float py, bool whole) {
    const float X = whole ? p.x - 0.5f : p.x, Y = whole ? p.y - 0.5f : p.y;
    float lx, ly;
    if (std::fabs(p.angle) < 0.0001f) {
        lx = (px - X) / p.xscale + float(p.sprite->xOrigin);
        ly = (py - Y) / p.yscale + float(p.sprite->yOrigin);
    } else {
        Divided(p, X, Y, px, py, &lx, &ly);
    }
    return Mask(p.sprite, lx, ly, p.sprite->GetFrameMask(p.frame), p.xscale, p.yscale, true);
}

// Expects x1 <= x2, while y1 and y2 may come in either order. With x1 > x2 the shallow loop has no
// samples.
bool RefLineWhole(const SpriteCollider& p, float x1, float y1, float x2, float y2) {
    const uint8_t* m = p.sprite->GetFrameMask(p.frame);
    if (m == nullptr) return true;
    // Horizontal and vertical lines, and equal ends, become a rectangle one pixel thick. WholeLoop
    // includes both ends, so (5, 5) to (5, 5) still takes one sample.
    if (x1 == x2 || y1 == y2) return RefRectangleWhole(p, x1, std::min(y1, y2), x2, std::max(y1, y2));
    auto hit = [&](float x, float y) {
        float lx, ly;
        Divided(p, p.x - 0.5f, p.y - 0.5f, x, y, &lx, &ly);
        return Mask(p.sprite, lx, ly, m, p.xscale, p.yscale, true);
    };
    // Steps one pixel along the longer axis and computes the other, so no row of a steep line is
    // skipped. Equal lengths go to the x loop.
    if (std::fabs(x2 - x1) < std::fabs(y2 - y1)) {
        // xl is the x at the end with the smaller y, which lets the loop climb in y whichever way
        // the line was drawn. For (2, 14) to (6, 0) it starts from x = 6 at y = 0 with slope 4 /
        // -14, so y = 7 gives x = 4.
        const float xl = y1 < y2 ? x1 : x2, yl = std::min(y1, y2), yh = std::max(y1, y2);
        for (int64_t y = int64_t(std::trunc(std::max(p.top, yl))); y <= int64_t(std::trunc(std::min(p.bottom, yh))); ++y)
            if (hit(xl + (float(y) - yl) * ((x2 - x1) / (y2 - y1)), float(y))) return true;
        return false;
    }
    // Starting at the truncated coordinate can put the first sample slightly before the segment;
    // the y there is extrapolated from the same slope.
    for (int64_t x = int64_t(std::trunc(std::max(p.left, x1))); x <= int64_t(std::trunc(std::min(p.right, x2))); ++x)
        if (hit(float(x), y1 + (float(x) - x1) * ((y2 - y1) / (x2 - x1)))) return true;
    return false;
}

// Same line rule as the whole-pixel form, with three differences: the position is not moved by
// half a pixel, samples keep the fraction of their start, and only equal ends are special.
// Horizontal and vertical lines run through the ordinary loops with slope 0. It too expects x1 <=
// x2.
bool RefLine(const SpriteCollider& p, float x1, float y1, float x2, float y2) {
    const uint8_t* m = p.sprite->GetFrameMask(p.frame);
    if (m == nullptr) return true;
    if (x1 == x2 && y1 == y2) {
        // Equal ends become a point test at the truncated position. A copy is changed, so the
        // caller's collider keeps its fraction for the lines that do have length.
        SpriteCollider q = p;
        q.x = std::trunc(p.x), q.y = std::trunc(p.y);
        return RefPoint(q, x1, y1, false);
    }
    auto hit = [&](float x, float y) {
        float lx, ly;
        Divided(p, p.x, p.y, x, y, &lx, &ly);
        return Mask(p.sprite, lx, ly, m, p.xscale, p.yscale, true);
    };
    if (std::fabs(x2 - x1) < std::fabs(y2 - y1)) {
        const float xl = y1 < y2 ? x1 : x2, yl = std::min(y1, y2), yh = std::max(y1, y2);
        // Samples start exactly at the clipped end and are not snapped to centres: from y = 0.5
        // they are 0.5, 1.5, 2.5 and so on, and from y = 0 they are 0, 1, 2.
        for (float y = std::max(p.top, yl); y <= std::min(p.bottom, yh); y += 1)
            if (hit(xl + (y - yl) * ((x2 - x1) / (y2 - y1)), y)) return true;
        return false;
    }
    for (float x = std::max(p.left, x1); x <= std::min(p.right, x2); x += 1)
        if (hit(x, y1 + (x - x1) * ((y2 - y1) / (x2 - x1)))) return true;
    return false;
}

// The ellipse is walked over integer samples, and it is compared with CollideEllipse, which has no
// separate whole-pixel form in these tests. A null mask is a hit before the shape is considered.
bool RefEllipse(const SpriteCollider& p, float l, float t, float r, float b) {
    const uint8_t* m = p.sprite->GetFrameMask(p.frame);
    if (m == nullptr) return true;
    const float cx = (l + r) / 2, cy = (t + b) / 2, rx = (r - l) / 2, ry = (b - t) / 2;
    const bool plain = p.xscale == 1 && p.yscale == 1 && std::fabs(p.angle) < 0.0001f;
    return WholeLoop(std::max(p.left, l), std::min(p.right, r), std::max(p.top, t), std::min(p.bottom, b),
                     [&](float x, float y) {
                         const float u = (x - cx) / rx, v = (y - cy) / ry;
                         // Written as a negated <= so that NaN is rejected. An ellipse of zero
                         // width divides 0 by 0 at its centre and by zero elsewhere, so it hits
                         // nothing.
                         if (!(u * u + v * v <= 1)) return false;
                         // This branch uses the position without the half pixel that the divided
                         // branch adds. For whole positions both fall in the same image pixel:
                         // sample 3 at p.x = 0 reads 3 here and 3.5 there.
                         if (plain)
                             return Mask(p.sprite, x - p.x + float(p.sprite->xOrigin), y - p.y + float(p.sprite->yOrigin),
                                         m, 1, 1, false);
                         float lx, ly;
                         Divided(p, p.x - 0.5f, p.y - 0.5f, x, y, &lx, &ly);
                         return Mask(p.sprite, lx, ly, m, p.xscale, p.yscale, true);
                     });
}

// The plain model of a placed tile. room and q each hold four corners as x, y pairs in the same
// order, starting top left and going round by the top right, so a flip or quarter turn is only a
// different order of values in q. The pointers are borrowed and must outlive the struct.
struct RefTile {
    const CSprite* ts;
    const uint8_t* m;
    const float* room;
    const float* q;
    // Interpolates from the first corner along the top edge (corner 1) and the left edge (corner
    // 3). Mirrored q {8,0, 0,0, 0,8, 8,8} in a room tile at 100 to 108: the point (106.5, 100.5)
    // has fx = 0.8125, so u = 8 - 6.5 = 1.5 and v = 0.5, image pixel (1, 0).
    void Map(float px, float py, float* u, float* v) const {
        // The room tile must have non-zero width and height, and it must be axis-aligned, since
        // only corners 0 and 2 are used here.
        const float fx = (px - room[0]) / (room[4] - room[0]), fy = (py - room[1]) / (room[5] - room[1]);
        *u = q[0] + fx * (q[2] - q[0]) + fy * (q[6] - q[0]);
        *v = q[1] + fx * (q[3] - q[1]) + fy * (q[7] - q[1]);
    }
    // Corners 0 and 2 are opposite, so they already span the range; min and max are needed because
    // a mirrored or turned tile has its larger coordinate first.
    float U0() const { return std::min({q[0], q[2], q[4]}); }
    float U1() const { return std::max({q[0], q[2], q[4]}); }
    float V0() const { return std::min({q[1], q[3], q[5]}); }
    float V1() const { return std::max({q[1], q[3], q[5]}); }
    // Half-open in image space, so a neighbouring tile's first pixel on the tileset is not read at
    // the far edge.
    bool Area(float px, float py) const {
        float u, v;
        Map(px, py, &u, &v);
        return u >= U0() && u < U1() && v >= V0() && v < V1() && ts->PointInMask(u, v, m, 1, 1, false);
    }
    // Unlike Area, the far edges count as inside and are folded back onto the last pixel: with U1
    // = 8, u = 8 truncates to 8 and is replaced by 7. A line ending exactly on the tile's edge can
    // therefore still hit.
    bool LinePoint(float px, float py) const {
        float u, v;
        Map(px, py, &u, &v);
        if (!(u >= U0() && u <= U1() && v >= V0() && v <= V1())) return false;
        float ui = std::trunc(u), vi = std::trunc(v);
        if (ui == std::trunc(U1())) ui = std::trunc(U1() - 1);
        if (vi == std::trunc(V1())) vi = std::trunc(V1() - 1);
        return ts->PointInMask(ui, vi, m, 1, 1, false);
    }
};

// Clips to both the instance's box and the tile's room rectangle, then asks the instance and the
// tile in turn. There is no zero-scale return; the infinite factor makes ValidBox fail instead.
bool RefTileInstance(const SpriteCollider& p, const RefTile& tile) {
    return CentreLoop(std::max(p.left, tile.room[0]), std::min(p.right, tile.room[4]), std::max(p.top, tile.room[1]),
                      std::min(p.bottom, tile.room[5]), [&](float x, float y) {
                          const float e = float(g_MathEpsilon);
                          const float ix = 1.0f / p.xscale, iy = 1.0f / p.yscale;
                          float lx, ly;
                          // Same mapping as CentreSide, reciprocals and epsilon included; a change
                          // to one belongs in the other as well.
                          if (p.angle < -e || p.angle > e) {
                              float s, c;
                              Rot(p.angle, &s, &c);
                              const float dx = x - p.x, dy = y - p.y;
                              lx = (dx * c + dy * s) * ix + float(p.sprite->xOrigin);
                              ly = (dy * c - dx * s) * iy + float(p.sprite->yOrigin);
                          } else {
                              lx = (x - p.x) * ix + float(p.sprite->xOrigin);
                              ly = (y - p.y) * iy + float(p.sprite->yOrigin);
                          }
                          if (!ValidBox(p.sprite, lx, ly)) return false;
                          // A precise sprite must also have the point inside its image, because
                          // ValidBox tests the collision box and that may reach beyond the image.
                          if (p.sprite->collisionKind == kSpriteCollisionPrecise &&
                              !(lx >= 0 && lx < float(p.sprite->width) && ly >= 0 && ly < float(p.sprite->height)))
                              return false;
                          if (!Mask(p.sprite, lx, ly, p.sprite->GetFrameMask(p.frame), p.xscale, p.yscale, false))
                              return false;
                          // A null tile mask makes the whole tile solid, so only the loop's
                          // clipping to the room rectangle limits the hit.
                          return tile.m == nullptr || tile.Area(x, y);
                      });
}

// Serves rectangle and ellipse alike. It does not recheck the exact edges as RefRectangle does, so
// a pixel only partly covered by the rectangle is still sampled at its centre.
bool RefTileArea(const RefTile& tile, float l, float t, float r, float b, bool ellipse) {
    const float cx = (l + r) / 2, cy = (t + b) / 2, rx = (r - l) / 2, ry = (b - t) / 2;
    return CentreLoop(std::max(l, tile.room[0]), std::min(r, tile.room[4]), std::max(t, tile.room[1]),
                      std::min(b, tile.room[5]), [&](float x, float y) {
                          // The ellipse is measured from the unclipped bounds; using the clipped
                          // ones would change its shape at the tile's border.
                          if (ellipse) {
                              const float u = (x - cx) / rx, v = (y - cy) / ry;
                              if (!(u * u + v * v <= 1)) return false;
                          }
                          return tile.Area(x, y);
                      });
}

bool RefTileLine(const RefTile& tile, float x1, float y1, float x2, float y2) {
    // A point is not clipped to the room rectangle; LinePoint rejects it when its image
    // coordinates fall outside the tile's range.
    if (x1 == x2 && y1 == y2) return tile.LinePoint(x1, y1);
    // The two directions sample differently and must stay so: the steep loop keeps the fraction of
    // its start, while the shallow one truncates. From 100.7, the steep loop begins at 100.7 and
    // the shallow one at 100.
    if (std::fabs(x2 - x1) < std::fabs(y2 - y1)) {
        const float xl = y1 < y2 ? x1 : x2, yl = std::min(y1, y2), yh = std::max(y1, y2);
        for (float y = std::max(tile.room[1], yl); y <= std::min(tile.room[5], yh); y += 1)
            if (tile.LinePoint(xl + (y - yl) * ((x2 - x1) / (y2 - y1)), y)) return true;
        return false;
    }
    for (int64_t x = int64_t(std::trunc(std::max(tile.room[0], x1))); x <= int64_t(std::trunc(std::min(tile.room[4], x2)));
         ++x)
        if (tile.LinePoint(float(x), y1 + (float(x) - x1) * ((y2 - y1) / (x2 - x1)))) return true;
    return false;
}

// --- fixtures -------------------------------------------------------------------

class SpriteCollideTest : public sprite_test::SpriteTest {
protected:
    // A w x h precise sprite (box over the whole image unless given) whose
    // frames' mask bits are drawn by solid(frame, x, y) in box coordinates.
    template <class F>
    CSprite* MaskSprite(int32_t w, int32_t h, int32_t frames, F&& solid, int32_t ox = 0, int32_t oy = 0,
                        const float* box = nullptr) {
        const int32_t i = Sprite_AddEmpty(nullptr);
        CSprite* s = Sprite_Data(i);
        s->width = w, s->height = h, s->frameCount = frames;
        s->xOrigin = ox, s->yOrigin = oy;
        s->collisionKind = kSpriteCollisionPrecise;
        s->bboxLeft = box ? box[0] : 0, s->bboxTop = box ? box[1] : 0;
        s->bboxRight = box ? box[2] : float(w - 1), s->bboxBottom = box ? box[3] : float(h - 1);
        // The mask dimensions are asked of the sprite after its size, kind and box are filled in,
        // and are not worked out here.
        const int32_t rowBytes = s->MaskRowBytes(), rows = s->MaskRows();
        auto* masks = new SpriteMask[size_t(frames)];
        for (int32_t f = 0; f < frames; ++f) {
            masks[f].size = uint32_t(rowBytes * rows);
            // The trailing () zeroes the bytes, which the loop below needs because it only sets
            // bits.
            masks[f].bits = new uint8_t[masks[f].size]();
            // Runs over whole bytes, so solid is also called for padding bits: one row byte means
            // x from 0 to 7 even when the mask is 5 wide. Bits are stored from the high end, so x
            // = 9 is 0x40 in the second byte.
            for (int32_t y = 0; y < rows; ++y)
                for (int32_t x = 0; x < rowBytes * 8; ++x)
                    if (solid(f, x, y)) masks[f].bits[y * rowBytes + x / 8] |= uint8_t(0x80u >> (x & 7));
        }
        s->masks = masks;
        s->maskCount = frames;
        // The arrays are marked as belonging to the sprite, and nothing in this fixture deletes
        // them.
        s->ownsMasks = 1;
        s->separateMasks = 1;
        return s;
    }
    // Builds a collider whose right and bottom are the edges after the last pixel, as the centre
    // walk wants: an 8 x 8 sprite at 0 gets 0 to 8. Tests of the whole-pixel walk subtract 1 where
    // the extra column matters. The frame keeps its default.
    static SpriteCollider At(const CSprite* s, float x, float y, float xs = 1, float ys = 1, float angle = 0) {
        SpriteCollider c;
        c.sprite = s;
        c.x = x, c.y = y, c.xscale = xs, c.yscale = ys, c.angle = angle;
        // The box the instance code computes, unrounded.
        const float x0 = xs * (s->bboxLeft - float(s->xOrigin)), x1 = xs * (s->bboxRight - float(s->xOrigin) + 1);
        const float y0 = ys * (s->bboxTop - float(s->yOrigin)), y1 = ys * (s->bboxBottom - float(s->yOrigin) + 1);
        const float a = angle * kPiF / 180.0f, co = std::cos(a), sn = std::sin(a);
        // Each term takes its own min and max, so negative scales, where x0 is greater than x1,
        // still give left <= right. An 8 x 8 sprite at (0, 0) turned 90 degrees has sn = 1 and
        // covers x 0 to 8 and y -8 to 0.
        c.left = x + std::min(co * x0, co * x1) + std::min(sn * y0, sn * y1);
        c.right = x + std::max(co * x0, co * x1) + std::max(sn * y0, sn * y1);
        c.top = y + std::min(co * y0, co * y1) - std::max(sn * x0, sn * x1);
        c.bottom = y + std::max(co * y0, co * y1) - std::min(sn * x0, sn * x1);
        return c;
    }
    // The epsilon is a global that the collision tests depend on, so it is put back after each
    // test and a changed value cannot leak into the next one.
    void TearDown() override {
        g_MathEpsilon = 0.00001;
        SpriteTest::TearDown();
    }
};

auto kSolid = [](int, int, int) { return true; };

// Hand-worked answers for both sampling rules. The plain walks are held to the same answers, which
// anchors them before the random table uses them as the reference.
TEST_F(SpriteCollideTest, InstancePairTable) {
    CSprite* box = MaskSprite(8, 8, 1, kSolid);
    // Only image column 0 solid.
    CSprite* col0 = MaskSprite(8, 8, 1, [](int, int x, int) { return x == 0; });
    CSprite* dot = MaskSprite(1, 1, 1, kSolid);
    // whole and centre are the expected results of CollideInstanceWhole and CollideInstance; they
    // differ where a pixel's corner and its centre fall in different image pixels.
    struct Case {
        const char* label;
        SpriteCollider a, b;
        bool whole, centre;
    } cases[] = {
        {"boxes meeting on an integer edge", At(box, 0, 0), At(box, 8, 0), false, false},
        // Column 8 is solid in both, and only the whole-pixel walk samples it.
        {"boxes meeting on column 8, solid there", [&] { auto c = At(box, 1, 0); c.left = 0, c.right = 8; return c; }(),
         At(box, 8, 0), true, false},
        {"overlapping by one column", At(box, 0, 0), At(box, 7, 0), true, true},
        // xscale -1 at X = 20: room column 19 is image column 0.
        {"mirrored column X - 1 is image column xOrigin", [&] { auto c = At(col0, 20, 0, -1, 1); return c; }(),
         At(dot, 19, 3), true, true},
        {"mirrored, the column left of it is empty", At(col0, 20, 0, -1, 1), At(dot, 18, 3), false, false},
        {"zero scale", At(box, 0, 0, 0, 1), At(box, 0, 0), false, false},
        // Image column 0 covers room [0, 0.5): the centre 0.5 is column 1.
        {"scale 0.5", At(col0, 0, 0, 0.5f, 0.5f), At(dot, 0, 2), true, false},
        {"scale 0.5, past column 0", At(col0, 0, 0, 0.5f, 0.5f), At(dot, 1, 2), false, false},
        {"scale 8: column 0 is 8 pixels wide", At(col0, 0, 0, 8, 8), At(dot, 7, 30), true, true},
        {"scale 8: pixel 8 is column 1", At(col0, 0, 0, 8, 8), At(dot, 8, 30), false, false},
        // Turned 90 degrees about (0, 0): image column 0 runs along room row -1.
        {"rotated 90", At(col0, 0, 0, 1, 1, 90), At(dot, 3, -1), true, true},
        {"rotated 90, row -2 is column 1", At(col0, 0, 0, 1, 1, 90), At(dot, 3, -2), false, false},
        {"within the math epsilon counts as unrotated", At(col0, 0, 0, 1, 1, 0.000001f), At(dot, 0, 3), true, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CSprite::CollideInstanceWhole(c.a, c.b), c.whole) << c.label;
        EXPECT_EQ(RefInstanceWhole(c.a, c.b), c.whole) << c.label << " (plain walk)";
        EXPECT_EQ(CSprite::CollideInstance(c.a, c.b), c.centre) << c.label;
        EXPECT_EQ(RefInstance(c.a, c.b), c.centre) << c.label << " (plain walk)";
    }
}

// Only the sprite's own functions are called here. The plain walks convert edges to int64_t or
// step floats up to them, which is undefined or endless for such values.
TEST_F(SpriteCollideTest, NonFiniteInputAnswersFalse) {
    CSprite* box = MaskSprite(8, 8, 1, kSolid);
    const SpriteCollider a = At(box, 0, 0);
    for (float bad : {NAN, INFINITY, -INFINITY}) {
        for (int field = 0; field < 4; ++field) {
            // Built afresh for each field, so exactly one value is bad at a time. It is
            // overwritten after At, so a bad scale or angle comes with a finite box and cannot be
            // rejected by the box alone.
            SpriteCollider b = At(box, 2, 2);
            float* f[4] = {&b.x, &b.xscale, &b.angle, &b.right};
            *f[field] = bad;
            EXPECT_FALSE(CSprite::CollideInstance(a, b)) << field;
            EXPECT_FALSE(CSprite::CollideInstanceWhole(a, b)) << field;
            EXPECT_FALSE(CSprite::CollideRectangle(b, 0, 0, 8, 8)) << field;
            EXPECT_FALSE(CSprite::CollideLine(b, 0, 0, 8, 5)) << field;
            EXPECT_FALSE(CSprite::CollideEllipse(b, 0, 0, 8, 8)) << field;
        }
        // Here the collider is finite and the bad value is in the query: the rectangle's right
        // edge, then the point's x.
        EXPECT_FALSE(CSprite::CollideRectangle(a, 0, 0, bad, 8));
        EXPECT_FALSE(CSprite::CollidePoint(a, bad, 2));
    }
}

TEST_F(SpriteCollideTest, LinesPointsRectanglesAndEllipses) {
    // A diagonal of solid pixels (x == y) in a 16 x 16 sprite.
    CSprite* diag = MaskSprite(16, 16, 1, [](int, int x, int y) { return x == y; });
    // p carries the edge after the last pixel (16) and w the last pixel itself (15), matching the
    // centre and whole-pixel forms.
    const SpriteCollider p = At(diag, 0, 0);
    const SpriteCollider w = [&] { auto c = At(diag, 0, 0); c.right = 15, c.bottom = 15; return c; }();
    // Steep and shallow lines, crossing the diagonal and along a row past it.
    EXPECT_TRUE(CSprite::CollideLine(p, 2, 0.5f, 6, 14));
    // At x = 9 the line is at y = 10.5 - 9 / 15 = 9.9, which lies in pixel (9, 9).
    EXPECT_TRUE(CSprite::CollideLine(p, 0, 10.5f, 15, 9.5f)) << "shallow, crossing";
    EXPECT_TRUE(CSprite::CollideLineWhole(w, 2, 0, 6, 14));
    EXPECT_TRUE(CSprite::CollideLineWhole(w, 0, 11, 15, 9));
    // At every x on this segment y is at least 12 while x is at most 3, so it cannot meet the
    // diagonal.
    EXPECT_FALSE(CSprite::CollideLine(p, 0, 12.5f, 3, 15)) << "below the diagonal";
    EXPECT_FALSE(CSprite::CollideLineWhole(w, 0, 12, 3, 15));
    // The same segments drawn in the other direction (ends swapped in y).
    EXPECT_TRUE(CSprite::CollideLine(p, 2, 14, 6, 0.5f));
    EXPECT_TRUE(CSprite::CollideLineWhole(w, 2, 14, 6, 0));
    // Equal ends: a point test, and a one-pixel rectangle.
    EXPECT_TRUE(CSprite::CollideLine(p, 4.5f, 4.5f, 4.5f, 4.5f));
    EXPECT_FALSE(CSprite::CollideLine(p, 4.5f, 5.5f, 4.5f, 5.5f));
    EXPECT_TRUE(CSprite::CollideLineWhole(w, 5, 5, 5, 5));
    EXPECT_FALSE(CSprite::CollideLineWhole(w, 5, 6, 5, 6));
    // Points: the whole-pixel form samples the pixel centre of (px, py).
    EXPECT_TRUE(CSprite::CollidePoint(p, 3.2f, 3.9f));
    // The point lies in pixel (3, 4); the one before it, at y = 3.9, lies in (3, 3).
    EXPECT_FALSE(CSprite::CollidePoint(p, 3.2f, 4.1f));
    EXPECT_TRUE(CSprite::CollidePointWhole(w, 7, 7));
    EXPECT_FALSE(CSprite::CollidePointWhole(w, 7, 8));
    // Rectangles: only those touching the diagonal hit.
    EXPECT_TRUE(CSprite::CollideRectangle(p, 8, 6, 12, 9));
    // Columns start at 8 and rows end at 7, so x is greater than y throughout; the rectangle above
    // reaches pixel (8, 8).
    EXPECT_FALSE(CSprite::CollideRectangle(p, 8, 0, 12, 7.4f));
    EXPECT_TRUE(CSprite::CollideRectangleWhole(w, 8, 6, 12, 8));
    EXPECT_FALSE(CSprite::CollideRectangleWhole(w, 8, 0, 12, 6));
    // An ellipse about (12, 3) of radii 3: far from the diagonal; one about
    // (8, 8) on it.
    EXPECT_FALSE(CSprite::CollideEllipse(p, 9, 0, 15, 6));
    EXPECT_TRUE(CSprite::CollideEllipse(p, 5, 5, 11, 11));
    // Each agrees with the plain walk.
    EXPECT_EQ(RefLine(p, 2, 0.5f, 6, 14), true);
    EXPECT_EQ(RefEllipse(p, 9, 0, 15, 6), false);
}

// Checks that answers stay right when one image pixel covers 300 room pixels and when the instance
// lies far from the origin, where float steps are coarser.
TEST_F(SpriteCollideTest, LargeScalesAndFarCoordinates) {
    // 64 x 64 solid but for row 10; at scale 300 that row is room rows
    // 3000 to 3300 and the instance 19,200 pixels wide.
    CSprite* s = MaskSprite(64, 64, 1, [](int, int, int y) { return y != 10; });
    CSprite* dot = MaskSprite(1, 1, 1, kSolid);
    for (float x0 : {0.0f, -40000.0f, 1000000.0f}) {
        const SpriteCollider big = At(s, x0, 0, 300, 300);
        SpriteCollider wbig = big;
        // The whole-pixel form includes its last sample, so the box ends one pixel earlier.
        wbig.right -= 1, wbig.bottom -= 1;
        EXPECT_TRUE(CSprite::CollideRectangle(big, x0 - 1, 5000, x0 + 30000, 5001)) << x0 << ": a strip across it";
        // 3100 / 300 = 10.3 and 3200 / 300 = 10.7, so the full height of the strip lies in empty
        // row 10, however wide it is.
        EXPECT_FALSE(CSprite::CollideRectangle(big, x0 - 1, 3100, x0 + 30000, 3200)) << x0 << ": along the empty row";
        EXPECT_TRUE(CSprite::CollideRectangleWhole(wbig, x0 - 1, 5000, x0 + 30000, 5001)) << x0;
        EXPECT_FALSE(CSprite::CollideRectangleWhole(wbig, x0 - 1, 3100, x0 + 30000, 3200)) << x0;
        EXPECT_TRUE(CSprite::CollideEllipse(big, x0 + 100, 100, x0 + 19000, 19000)) << x0;
        // Its rows 3050 to 3250 also stay within 3000 to 3300.
        EXPECT_FALSE(CSprite::CollideEllipse(big, x0 + 1000, 3050, x0 + 18000, 3250)) << x0;
        EXPECT_FALSE(CSprite::CollideLine(big, x0 + 1, 3150, x0 + 19000, 3150)) << x0 << ": along the empty row";
        // The instance is 64 * 300 = 19200 wide, so 19210 leaves a gap of 10 and 19190 an overlap
        // of 10.
        const SpriteCollider neighbour = At(s, x0 + 19210, 0, 300, 300);
        EXPECT_FALSE(CSprite::CollideInstance(big, neighbour)) << x0 << ": 10 px apart";
        EXPECT_TRUE(CSprite::CollideInstance(big, At(s, x0 + 19190, 300, 300, 300))) << x0 << ": 10 px into it";
        EXPECT_TRUE(CSprite::CollideInstanceWhole(big, At(s, x0 + 19190, 300, 300, 300))) << x0;
        EXPECT_TRUE(CSprite::CollideInstance(big, At(s, x0 + 10, 0, 300, 300))) << x0;
        // Row 3100 / 300 is 10, the empty one; the dot at 2990 below is in row 9, which is solid.
        EXPECT_FALSE(CSprite::CollideInstance(big, At(dot, x0 + 9000.5f, 3100))) << x0 << ": a dot in the empty row";
        EXPECT_TRUE(CSprite::CollideInstance(big, At(dot, x0 + 9000.5f, 2990))) << x0;
        // Turned 30 degrees the empty row still separates.
        const SpriteCollider turned = At(s, x0, 0, 300, 300, 30);
        // With cosine 0.866 and sine 0.5 the dot maps to column 0.366 * 9000 / 300 = 10.98 and row
        // 1.366 * 9000 / 300 = 40.98, so it reads the solid pixel (10, 40).
        EXPECT_TRUE(CSprite::CollideInstance(turned, At(dot, x0 + 9000, 9000)));
    }
    // Near 2^24 pixel centres are no longer distinct: the walk still ends.
    const SpriteCollider far = At(s, 16777216.0f, 16777216.0f, 8, 8);
    // 16777216 + 1 rounds back to 16777216 in a float, so a loop that adds 1 to a float would not
    // advance. The plain centre walk is left out of these checks for that reason.
    EXPECT_TRUE(CSprite::CollideRectangle(far, far.left, far.top, far.right, far.bottom));
    // 20 room pixels at scale 8 is image row 2, a solid one.
    EXPECT_TRUE(CSprite::CollideLine(far, far.left, far.top + 20, far.right, far.top + 20));
    const SpriteCollider farNeg = At(s, -16777216.0f, -16777216.0f, 8, 8);
    EXPECT_TRUE(CSprite::CollideInstance(farNeg, At(s, -16777216.0f + 100, -16777216.0f, 8, 8)));
}

// The mask is solid throughout, so a miss in the middle can only come from the hidden cell.
TEST_F(SpriteCollideTest, NineSliceHideCellNeverHits) {
    CSprite* s = MaskSprite(16, 16, 1, kSolid);
    CSprite* dot = MaskSprite(1, 1, 1, kSolid);
    auto* n = new CNineSliceData();
    // The margins are not scaled with the sprite: they stay 4 pixels wide at scale 4, which leaves
    // 4 to 60 for the centre.
    n->left = n->top = n->right = n->bottom = 4;
    n->enabled = true;
    n->tileMode[4] = kNineSliceHide;
    s->SetNineSlice(n);
    // Drawn 64 x 64: the centre cell is 4..60 on both axes.
    for (float px : {2.0f, 30.0f, 62.0f})
        for (float py : {2.0f, 30.0f, 62.0f}) {
            const bool centre = px == 30 && py == 30;
            const SpriteCollider a = At(s, 0, 0, 4, 4), b = At(dot, px, py);
            EXPECT_EQ(CSprite::CollideInstance(a, b), !centre) << px << ", " << py;
            EXPECT_EQ(CSprite::CollideInstanceWhole(a, b), !centre) << px << ", " << py;
            // RefInstance knows of nine-slices only through ValidBox, which accepts the full
            // image. Its false for the centre therefore comes from PointInMask, which is given the
            // scales.
            EXPECT_EQ(RefInstance(a, b), !centre) << px << ", " << py;
        }
    EXPECT_FALSE(CSprite::CollideRectangle(At(s, 0, 0, 4, 4), 6, 6, 58, 58)) << "inside the centre";
    // Reaching down to 61 adds the sample row 60.5, the first one in the bottom margin.
    EXPECT_TRUE(CSprite::CollideRectangle(At(s, 0, 0, 4, 4), 6, 6, 58, 61));
}

TEST_F(SpriteCollideTest, TilesFlippedRotatedAndWithoutMask) {
    // Tileset 16 x 16, tile at (0, 0)-(8, 8) of it with only tile pixel
    // (1, 0) solid; the tile placed at room (100, 100)-(108, 108).
    CSprite* ts = MaskSprite(16, 16, 1, [](int, int x, int y) { return x == 1 && y == 0; });
    CSprite* box = MaskSprite(2, 2, 1, kSolid);
    const uint8_t* m = ts->GetFrameMask(0);
    // Corners run top left, top right, bottom right, bottom left; the q rows below follow the same
    // order.
    const float room[8] = {100, 100, 108, 100, 108, 108, 100, 108};
    struct Case {
        const char* label;
        float q[8];
        float hx, hy;  // the room pixel of the solid tile pixel
    } cases[] = {
        {"plain", {0, 0, 8, 0, 8, 8, 0, 8}, 101, 100},
        {"mirrored", {8, 0, 0, 0, 0, 8, 8, 8}, 106, 100},
        {"flipped", {0, 8, 8, 8, 8, 0, 0, 0}, 101, 107},
        // Turned a quarter: the room's top edge reads the tile's left column.
        {"rotated", {0, 8, 0, 0, 8, 0, 8, 8}, 107, 101},
    };
    for (const Case& c : cases) {
        const RefTile ref{ts, m, room, c.q};
        // Tries the expected pixel and its eight neighbours, so an answer shifted by one in either
        // direction fails. For a solid pixel on the tile's border some neighbours lie off the
        // tile.
        for (float dx = -1; dx <= 1; ++dx)
            for (float dy = -1; dy <= 1; ++dy) {
                const float x = c.hx + dx, y = c.hy + dy;
                const bool want = dx == 0 && dy == 0;
                EXPECT_EQ(CSprite::CollideTileRectangle(ts, m, room, c.q, x, y, x + 1, y + 1), want)
                    << c.label << " " << x << ", " << y;
                EXPECT_EQ(RefTileArea(ref, x, y, x + 1, y + 1, false), want) << c.label;
                // Equal ends at the pixel's centre make the line a single point, so the line
                // mapping is checked against the same pixel as the rectangle.
                EXPECT_EQ(CSprite::CollideTileLine(ts, m, room, c.q, x + 0.5f, y + 0.5f, x + 0.5f, y + 0.5f), want)
                    << c.label << " line point " << x << ", " << y;
            }
        EXPECT_TRUE(CSprite::CollideTileInstance(At(box, c.hx, c.hy), room, c.q, m, ts)) << c.label;
        // The box is 2 x 2, so moving it by two clears the solid pixel completely.
        EXPECT_FALSE(CSprite::CollideTileInstance(At(box, c.hx + 2, c.hy + 2), room, c.q, m, ts)) << c.label;
    }
    const float plain[8] = {0, 0, 8, 0, 8, 8, 0, 8};
    // Image pixel (4, 4) is empty in the mask, so the hit shows that a null mask is taken as
    // solid.
    EXPECT_TRUE(CSprite::CollideTileInstance(At(box, 104, 104), room, plain, nullptr, ts))
        << "a tile without a mask is solid wherever the instance is";
    EXPECT_FALSE(CSprite::CollideTileInstance(At(box, 110, 104), room, plain, nullptr, ts)) << "off the tile";
    EXPECT_TRUE(CSprite::CollideTileEllipse(ts, m, room, plain, 99, 98, 103, 102));
    // The solid pixel is room column 101, left of this ellipse; the one above is centred on (101,
    // 100) and contains its centre (101.5, 100.5).
    EXPECT_FALSE(CSprite::CollideTileEllipse(ts, m, room, plain, 102, 102, 108, 108));
}

// --- equality with the plain walk on a seeded random table -------------------------

TEST_F(SpriteCollideTest, EveryTestAnswersAsThePlainWalkOnRandomTables) {
    // A fixed seed repeats the same table on a given build. All draws share this one generator, so
    // adding or removing a draw changes every case after it. The standard leaves the
    // distributions' algorithms open, so another library may produce a different table.
    std::mt19937 rng(108);
    std::bernoulli_distribution coin(0.5);
    std::vector<CSprite*> sprites;
    for (int k = 0; k < 6; ++k) {
        std::uniform_int_distribution<int> size(1, 12);
        const int w = size(rng), h = size(rng);
        // Sprite 0 is fully solid, sprite 1 nearly empty and the rest about a third full, giving
        // long runs, rare hits and broken runs.
        const float density = k == 0 ? 1.0f : (k == 1 ? 0.05f : 0.35f);
        std::bernoulli_distribution solid(density);
        float box[4] = {0, 0, float(w - 1), float(h - 1)};
        if (k >= 3) {
            // From the fourth sprite on, the box is a random part of the image. Right is drawn
            // from the columns that remain: with w = 8 and left = 5 it is 5, 6 or 7, so the box
            // stays inside and is never empty.
            box[0] = float(rng() % unsigned(w)), box[1] = float(rng() % unsigned(h));
            box[2] = box[0] + float(rng() % unsigned(w - int(box[0])));
            box[3] = box[1] + float(rng() % unsigned(h - int(box[1])));
        }
        sprites.push_back(MaskSprite(w, h, 2, [&](int, int, int) { return solid(rng); },
                                     int(rng() % unsigned(w + 1)) - 1, int(rng() % unsigned(h + 1)) - 1, box));
    }
    // One without masks, one nine-slice.
    sprites.push_back(MaskSprite(5, 4, 1, kSolid, 2, 1));
    // Covers the rule that a sprite without masks hits. The remaining sprite fields are left as
    // they were.
    sprites.back()->FreeMasks();
    CSprite* nine = MaskSprite(12, 12, 1, [&](int, int x, int y) { return (x + y) % 3 != 0; }, 3, 3);
    auto* n = new CNineSliceData();
    n->left = 3, n->top = 2, n->right = 4, n->bottom = 3;
    n->enabled = true;
    // Mixes a repeated, a hidden and a mirrored cell, with four unequal margins so that swapped
    // sides would show.
    n->tileMode[0] = kNineSliceRepeat, n->tileMode[4] = kNineSliceMirror, n->tileMode[1] = kNineSliceHide;
    nine->SetNineSlice(n);
    sprites.push_back(nine);

    // Repeated entries make the unscaled case frequent. 1.000001 is within the epsilon of 1 but
    // not equal to it, which separates the two kinds of unscaled test, and 0 reaches the
    // zero-scale answers.
    const float scales[] = {1, 1, -1, 0.5f, 0.3f, 1.7f, 3, -2, -0.75f, 8, 16, 1.000001f, 0};
    const float angles[] = {0, 0, 0, 0.000001f, 30, 90, 137.5f, 180, 301, -45};
    auto pick = [&](auto& table) { return table[rng() % (sizeof(table) / sizeof(table[0]))]; };
    std::uniform_real_distribution<float> pos(-40, 40), len(0, 120), frac(-0.5f, 0.5f);
    // Whole-pixel colliders get whole positions and a box ending on the last pixel; the others are
    // fractional about half the time.
    auto collider = [&](bool whole) {
        CSprite* s = sprites[rng() % sprites.size()];
        float x = pos(rng), y = pos(rng);
        if (whole || coin(rng)) x = std::nearbyint(x), y = std::nearbyint(y);
        SpriteCollider c = At(s, x, y, pick(scales), pick(scales), coin(rng) ? 0 : pick(angles));
        // With a zero scale the box from At collapses, and the loops would have little or nothing
        // to visit. A random box lets the zero scale itself decide the answer.
        if (!std::isfinite(c.left) || c.xscale == 0 || c.yscale == 0) {
            // A random box when the scale gives none.
            c.left = pos(rng), c.top = pos(rng), c.right = c.left + len(rng), c.bottom = c.top + len(rng);
        }
        // The sprites have one or two frames, so frame 2 is past the end for all of them and
        // out-of-range frames are covered too.
        c.frame = int32_t(rng() % 3);
        if (whole) {
            c.left = std::nearbyint(c.left), c.top = std::nearbyint(c.top);
            // Turns the edge after the last pixel into the last pixel: 0 to 8 becomes 0 to 7.
            c.right = std::nearbyint(c.right) - 1, c.bottom = std::nearbyint(c.bottom) - 1;
        }
        return c;
    };
    auto rect = [&](float* r, bool whole) {
        r[0] = pos(rng), r[1] = pos(rng), r[2] = r[0] + len(rng), r[3] = r[1] + len(rng);
        if (whole)
            for (int k = 0; k < 4; ++k) r[k] = std::nearbyint(r[k]);
    };
    int hits = 0, total = 0;
    // Returns whether the two agree, so the caller leaves the loop at the first difference and
    // does not report hundreds of rounds. Hits are counted from the plain walk's answer.
    auto check = [&](bool got, bool want, const char* what, int round) {
        EXPECT_EQ(got, want) << what << ", round " << round;
        hits += want, total += 1;
        return got == want;
    };
    for (int round = 0; round < 600; ++round) {
        const SpriteCollider a = collider(false), b = collider(false);
        if (!check(CSprite::CollideInstance(a, b), RefInstance(a, b), "instance", round)) break;
        const SpriteCollider wa = collider(true), wb = collider(true);
        if (!check(CSprite::CollideInstanceWhole(wa, wb), RefInstanceWhole(wa, wb), "instance whole", round)) break;
        float r[4];
        rect(r, false);
        if (!check(CSprite::CollideRectangle(a, r[0], r[1], r[2], r[3]), RefRectangle(a, r[0], r[1], r[2], r[3]),
                   "rectangle", round))
            break;
        rect(r, true);
        if (!check(CSprite::CollideRectangleWhole(wa, r[0], r[1], r[2], r[3]),
                   RefRectangleWhole(wa, r[0], r[1], r[2], r[3]), "rectangle whole", round))
            break;
        SpriteCollider ea = wa;
        // Forces scale 1 in half the rounds so that the ellipse's plain branch is reached often.
        // The box still belongs to the earlier scale, which both sides receive alike.
        if (coin(rng)) ea.xscale = ea.yscale = 1;
        if (!check(CSprite::CollideEllipse(ea, r[0], r[1], r[2], r[3]), RefEllipse(ea, r[0], r[1], r[2], r[3]),
                   "ellipse", round))
            break;
        // Lines: x1 <= x2, inside the box mostly.
        float x1 = a.left + len(rng) / 4, x2 = x1 + (coin(rng) ? len(rng) / 2 : frac(rng) + 0.5f);
        // y2 may be above or below y1, but x2 is not less than x1, because both offsets added to
        // x1 are at least 0; the line walks depend on that. The short x offset, under one pixel,
        // gives nearly vertical lines.
        float y1 = a.top + len(rng) / 4, y2 = coin(rng) ? y1 + len(rng) / 2 : y1 - len(rng) / 2;
        // Random ends practically never coincide, so every seventeenth round makes them equal to
        // reach the point case.
        if (round % 17 == 0) x2 = x1, y2 = y1;
        if (!check(CSprite::CollideLine(a, x1, y1, x2, y2), RefLine(a, x1, y1, x2, y2), "line", round)) break;
        // Rounding keeps the order of the ends, so x1 <= x2 still holds.
        const float wx1 = std::nearbyint(x1), wx2 = std::nearbyint(x2), wy1 = std::nearbyint(y1),
                    wy2 = std::nearbyint(y2);
        if (!check(CSprite::CollideLineWhole(wa, wx1, wy1, wx2, wy2), RefLineWhole(wa, wx1, wy1, wx2, wy2),
                   "line whole", round))
            break;
        const float px = pos(rng) / 4 + a.x, py = pos(rng) / 4 + a.y;
        SpriteCollider pa = a;
        // RefPoint does not truncate the position, so both sides get one already truncated.
        // RefLine does this itself for equal ends and is given the collider unchanged.
        pa.x = std::trunc(a.x), pa.y = std::trunc(a.y);
        if (!check(CSprite::CollidePoint(pa, px, py), RefPoint(pa, px, py, false), "point", round)) break;
        if (!check(CSprite::CollidePointWhole(wa, std::nearbyint(px), std::nearbyint(py)),
                   RefPoint(wa, std::nearbyint(px), std::nearbyint(py), true), "point whole", round))
            break;
        // Tiles: a w x h tile of a tileset sprite in one of eight orientations.
        CSprite* ts = sprites[rng() % 6];
        const float tw = float(ts->width), th = float(ts->height);
        float room[8];
        // Whole tile scales from 1 to 6 keep the room rectangle's width and height above zero,
        // which RefTile::Map divides by.
        const float tl = pos(rng), tt = pos(rng), sx = float(1 + rng() % 6), sy = float(1 + rng() % 6);
        const float rr[8] = {tl, tt, tl + tw * sx, tt, tl + tw * sx, tt + th * sy, tl, tt + th * sy};
        std::copy(rr, rr + 8, room);
        float q[8] = {0, 0, tw, 0, tw, th, 0, th};
        const int orient = int(rng() % 8);
        // Bit 0 mirrors u, bit 1 flips v and bit 2 moves the corners round by one, together the
        // eight orientations. With an 8 x 8 tile, bit 2 alone makes q {8,0, 8,8, 0,8, 0,0}, so the
        // room's top left reads the tile's top right.
        if (orient & 1)
            for (int k = 0; k < 4; ++k) q[2 * k] = tw - q[2 * k];
        if (orient & 2)
            for (int k = 0; k < 4; ++k) q[2 * k + 1] = th - q[2 * k + 1];
        if (orient & 4) std::rotate(q, q + 2, q + 8);
        // Half of the rounds pass no tile mask. The instance test treats that as solid; the other
        // plain tile walks pass the null on to PointInMask.
        const uint8_t* tm = coin(rng) ? ts->GetFrameMask(0) : nullptr;
        const RefTile ref{ts, tm, room, q};
        if (!check(CSprite::CollideTileInstance(a, room, q, tm, ts), RefTileInstance(a, ref), "tile instance", round))
            break;
        rect(r, false);
        if (!check(CSprite::CollideTileRectangle(ts, tm, room, q, r[0], r[1], r[2], r[3]),
                   RefTileArea(ref, r[0], r[1], r[2], r[3], false), "tile rectangle", round))
            break;
        if (!check(CSprite::CollideTileEllipse(ts, tm, room, q, r[0], r[1], r[2], r[3]),
                   RefTileArea(ref, r[0], r[1], r[2], r[3], true), "tile ellipse", round))
            break;
        if (!check(CSprite::CollideTileLine(ts, tm, room, q, x1, y1, x2, y2), RefTileLine(ref, x1, y1, x2, y2),
                   "tile line", round))
            break;
    }
    // Both answers occur often enough for the table to mean something.
    EXPECT_GT(hits, total / 10);
    // Together with the check above, hits must lie between a tenth and nine tenths of all
    // comparisons; otherwise a function that gave one constant answer could agree almost
    // everywhere.
    EXPECT_LT(hits, total - total / 10);
}

}  // namespace
