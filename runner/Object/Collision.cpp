#include "runner/Object/Collision.h"

#include <algorithm>
#include <cmath>

#include "runner/Code/Error.h"
#include "runner/Object/Instance.h"
#include "runner/Object/Object.h"
#include "runner/Option/Options.h"
#include "runner/Run/InstanceQueues.h"
#include "runner/Sprite/Sprite_Class.h"

namespace collision_cpp {

constexpr float kPi = 3.1415927f;

// Ties to even, as the hardware rounds.
inline float RoundEven(float v) { return std::nearbyint(v); }

bool HasFrames(const CSprite* s) { return s != nullptr && s->frameCount > 0; }

inline bool Gone(const CInstance* i) {
    return (i->instanceFlags & (kInstanceDestroyed | kInstanceDestroyDeferred)) != 0;
}

// Projection interval of four corners on an axis.
void Project(const float box[8], float ax, float ay, float* lo, float* hi) {
    *lo = *hi = box[0] * ax + box[1] * ay;
    for (int k = 1; k < 4; ++k) {
        const float p = box[2 * k] * ax + box[2 * k + 1] * ay;
        *lo = std::min(*lo, p);
        *hi = std::max(*hi, p);
    }
}

// The unit normals of edges 0 -> 1 and 1 -> 2.
void Axes(const float box[8], float axes[4]) {
    for (int k = 0; k < 2; ++k) {
        const float dx = box[2 * k + 2] - box[2 * k], dy = box[2 * k + 3] - box[2 * k + 1];
        const float len = std::sqrt(dx * dx + dy * dy);
        axes[2 * k] = len > 0 ? -dy / len : 0;
        axes[2 * k + 1] = len > 0 ? dx / len : 0;
    }
}

bool SeparatedOn(const float a[8], const float b[8], float ax, float ay) {
    float alo, ahi, blo, bhi;
    Project(a, ax, ay, &alo, &ahi);
    Project(b, ax, ay, &blo, &bhi);
    return alo > bhi || blo > ahi;
}

// Whether room point (px, py) is solid for the instance: its precise mask for
// a precise sprite, else its (rotated) box.
bool SolidAt(CInstance* inst, const CSprite* sprite, float px, float py) {
    if (sprite->collisionKind == kSpriteCollisionPrecise) {
        return Sprite_MaskHit(sprite, int32_t(std::trunc(inst->imageIndex)), inst->x, inst->y, inst->imageXScale,
                              inst->imageYScale, inst->imageAngle, px, py);
    }
    float box[8];
    inst->GetRotatedBox(box);
    return RotatedBox_ContainsPoint(box, px, py);
}

// --- the precise search -------------------------------------------------------------
//
// A precise test asks whether some room pixel centre (px + 0.5, py + 0.5) of a
// region is solid for the instance and inside a second shape (the plane, an
// ellipse, the band around a segment, another instance). Rather than visit
// every centre of the region, the search walks the solid pixels of the
// instance's mask that fall in the region, each mapped into the room as a
// quad, and for each the pieces of the second shape that meet it. Within a
// pair of pieces only the rows of the overlap are visited and, on a row, the
// centres of the two pieces' common span from its middle outwards, each
// checked by the exact point tests. Spans are widened by a little slack, so
// the exact tests alone decide; the work follows the mask's size, not the
// room area.

constexpr double kInf = HUGE_VAL;
// Room coordinates beyond this are not distinct pixel centres in single
// precision: the region is clamped to it.
constexpr double kRoomLimit = double(1 << 24);

inline double Slack(double v) { return 1e-4 + 1e-9 * std::fabs(v); }

// A convex piece of room space, with its bounding box.
struct Piece {
    enum Kind { kAll, kQuad, kEllipse, kBand } kind = kAll;
    double minX = -kInf, minY = -kInf, maxX = kInf, maxY = kInf;
    double qx[4] = {}, qy[4] = {};     // quad corners in order
    double ex = 0, ey = 0, rx = 0, ry = 0;  // ellipse centre and radii
    double sx1 = 0, sy1 = 0, sx2 = 0, sy2 = 0;  // band: the segment
};

void Piece_SetQuad(Piece& p, const double x[4], const double y[4]) {
    p.kind = Piece::kQuad;
    p.minX = p.maxX = x[0];
    p.minY = p.maxY = y[0];
    for (int k = 0; k < 4; ++k) {
        p.qx[k] = x[k], p.qy[k] = y[k];
        p.minX = std::min(p.minX, x[k]), p.maxX = std::max(p.maxX, x[k]);
        p.minY = std::min(p.minY, y[k]), p.maxY = std::max(p.maxY, y[k]);
    }
}

// A superset of the x where the piece may hold on the row y = cy; false when
// the row misses it.
bool Piece_RowSpan(const Piece& p, double cy, double* lo, double* hi) {
    switch (p.kind) {
    case Piece::kAll:
        *lo = -kInf, *hi = kInf;
        return true;
    case Piece::kQuad: {
        if (cy < p.minY - Slack(p.minY) || cy > p.maxY + Slack(p.maxY)) return false;
        const double y = std::clamp(cy, p.minY, p.maxY);
        double a = kInf, b = -kInf;
        for (int k = 0; k < 4; ++k) {
            const double x0 = p.qx[k], y0 = p.qy[k], x1 = p.qx[(k + 1) & 3], y1 = p.qy[(k + 1) & 3];
            if ((y < y0 && y < y1) || (y > y0 && y > y1)) continue;
            if (y0 == y1) {
                a = std::min({a, x0, x1}), b = std::max({b, x0, x1});
            } else {
                const double x = x0 + (y - y0) * (x1 - x0) / (y1 - y0);
                a = std::min(a, x), b = std::max(b, x);
            }
        }
        if (a > b) return false;
        *lo = a - Slack(a), *hi = b + Slack(b);
        return true;
    }
    case Piece::kEllipse: {
        if (!(p.rx > 0 && p.ry > 0)) return false;
        const double v = (cy - p.ey) / p.ry;
        const double w = 1 - v * v;
        if (w < -1e-9) return false;
        const double half = p.rx * std::sqrt(std::max(w, 0.0) + 1e-12);
        *lo = p.ex - half - Slack(p.ex) - Slack(half), *hi = p.ex + half + Slack(p.ex) + Slack(half);
        return true;
    }
    case Piece::kBand: {
        // Points of the segment within half a pixel of the row, then half a
        // pixel either side of them.
        const double dy = p.sy2 - p.sy1, dx = p.sx2 - p.sx1, reach = 0.5 + Slack(cy);
        double u0 = 0, u1 = 1;
        if (dy == 0) {
            if (std::fabs(p.sy1 - cy) > reach) return false;
        } else {
            double a = (cy - reach - p.sy1) / dy, b = (cy + reach - p.sy1) / dy;
            if (a > b) std::swap(a, b);
            u0 = std::max(u0, a), u1 = std::min(u1, b);
            if (u0 > u1) return false;
        }
        const double xa = p.sx1 + u0 * dx, xb = p.sx1 + u1 * dx;
        *lo = std::min(xa, xb) - reach - Slack(xa), *hi = std::max(xa, xb) + reach + Slack(xb);
        return true;
    }
    }
    return false;
}

// An instance as a solid shape: the solid pixels of its precise mask (its
// whole collision box for a precise sprite without masks), or its rotated
// box for any other sprite.
struct InstanceSolid {
    InstanceSolid(CInstance* i, const CSprite* s) : inst(i), sprite(s) {
        precise = s->collisionKind == kSpriteCollisionPrecise;
        if (!precise) {
            i->GetRotatedBox(corners);
            return;
        }
        frame = int32_t(std::trunc(i->imageIndex));
        xs = i->imageXScale, ys = i->imageYScale;
        usable = s->frameCount > 0 && xs != 0 && ys != 0;
        // The turn as the point test makes it.
        const double a = double(i->imageAngle) * 3.14159265358979323846 / 180.0;
        c = std::cos(a), sn = std::sin(a);
        X = i->x, Y = i->y, ox = s->xOrigin, oy = s->yOrigin;
        fl = std::floor(double(s->bboxLeft)), ft = std::floor(double(s->bboxTop));
        mask = s->GetFrameMask(frame);
        rowBytes = s->MaskRowBytes(), rows = s->MaskRows();
        const double w = std::floor(double(s->bboxRight)) - fl + 1;
        cols = int32_t(std::clamp(w, 0.0, double(rowBytes) * 8));
    }

    bool At(float px, float py) const { return SolidAt(inst, sprite, px, py); }

    // Room point of a local (sprite pixel) point.
    void ToRoom(double lx, double ly, double* rx, double* ry) const {
        const double dx = (lx - ox) * xs, dy = (ly - oy) * ys;
        *rx = X + c * dx + sn * dy;
        *ry = Y - sn * dx + c * dy;
    }
    void ToLocal(double rx, double ry, double* lx, double* ly) const {
        const double dx = rx - X, dy = ry - Y;
        *lx = (c * dx - sn * dy) / xs + ox;
        *ly = (sn * dx + c * dy) / ys + oy;
    }
    // The quad of local rectangle [x0, x1] x [y0, y1].
    void LocalQuad(double x0, double y0, double x1, double y1, Piece& p) const {
        double qx[4], qy[4];
        ToRoom(x0, y0, &qx[0], &qy[0]);
        ToRoom(x1, y0, &qx[1], &qy[1]);
        ToRoom(x1, y1, &qx[2], &qy[2]);
        ToRoom(x0, y1, &qx[3], &qy[3]);
        Piece_SetQuad(p, qx, qy);
    }

    // Calls f with each solid piece that may meet room rectangle [l, r] x
    // [t, b], until f answers true.
    template <class F>
    bool Pieces(double l, double t, double r, double b, F&& f) const {
        Piece p;
        if (!precise) {
            double qx[4], qy[4];
            for (int k = 0; k < 4; ++k) qx[k] = corners[2 * k], qy[k] = corners[2 * k + 1];
            Piece_SetQuad(p, qx, qy);
            return f(p);
        }
        if (!usable) return false;
        if (mask == nullptr) {
            LocalQuad(fl, ft, std::floor(double(sprite->bboxRight)) + 1, std::floor(double(sprite->bboxBottom)) + 1, p);
            return f(p);
        }
        // The mask pixels under the rectangle: its corners taken into the
        // sprite, one pixel of margin.
        double lxMin = kInf, lxMax = -kInf, lyMin = kInf, lyMax = -kInf;
        const double cx[4] = {l, r, r, l}, cy[4] = {t, t, b, b};
        for (int k = 0; k < 4; ++k) {
            double lx, ly;
            ToLocal(cx[k], cy[k], &lx, &ly);
            lxMin = std::min(lxMin, lx), lxMax = std::max(lxMax, lx);
            lyMin = std::min(lyMin, ly), lyMax = std::max(lyMax, ly);
        }
        if (!(lxMin <= lxMax && lyMin <= lyMax)) return false;
        const double mx0 = std::max(0.0, std::floor(lxMin - fl) - 1), mx1 = std::min(double(cols) - 1, std::floor(lxMax - fl) + 1);
        const double my0 = std::max(0.0, std::floor(lyMin - ft) - 1), my1 = std::min(double(rows) - 1, std::floor(lyMax - ft) + 1);
        if (mx0 > mx1 || my0 > my1) return false;
        for (int32_t my = int32_t(my0); my <= int32_t(my1); ++my) {
            const uint8_t* row = mask + size_t(my) * size_t(rowBytes);
            for (int32_t mx = int32_t(mx0); mx <= int32_t(mx1); ++mx) {
                const uint8_t byte = row[mx >> 3];
                if (byte == 0) {
                    mx |= 7;  // the rest of an empty byte
                    continue;
                }
                if ((byte & (0x80u >> (mx & 7))) == 0) continue;
                LocalQuad(fl + mx, ft + my, fl + mx + 1, ft + my + 1, p);
                if (p.maxX < l - Slack(l) || p.minX > r + Slack(r) || p.maxY < t - Slack(t) || p.minY > b + Slack(b))
                    continue;
                if (f(p)) return true;
            }
        }
        return false;
    }

    CInstance* inst;
    const CSprite* sprite;
    bool precise = false, usable = false;
    float corners[8] = {};
    int32_t frame = 0, rowBytes = 0, rows = 0, cols = 0;
    const uint8_t* mask = nullptr;
    double xs = 1, ys = 1, c = 1, sn = 0, X = 0, Y = 0, ox = 0, oy = 0, fl = 0, ft = 0;
};

// The whole plane: the rectangle test.
struct PlaneShape {
    bool At(float, float) const { return true; }
    template <class F>
    bool Pieces(double, double, double, double, F&& f) const {
        return f(Piece{});
    }
};

// The ellipse of centre (ex, ey) and radii rx, ry.
struct EllipseShape {
    double ex, ey, rx, ry;
    bool At(float cx, float cy) const {
        const double u = (cx - ex) / rx, v = (cy - ey) / ry;
        return u * u + v * v <= 1.0;
    }
    template <class F>
    bool Pieces(double, double, double, double, F&& f) const {
        Piece p;
        p.kind = Piece::kEllipse;
        p.ex = ex, p.ey = ey, p.rx = rx, p.ry = ry;
        p.minX = ex - rx, p.maxX = ex + rx, p.minY = ey - ry, p.maxY = ey + ry;
        return f(p);
    }
};

// The pixels a segment passes through: centres whose nearest point of the
// segment lies within half a pixel on both axes.
struct BandShape {
    float x1, y1, x2, y2;
    bool At(float cx, float cy) const {
        const float dx = x2 - x1, dy = y2 - y1;
        const float len2 = dx * dx + dy * dy;
        float u = len2 > 0 ? ((cx - x1) * dx + (cy - y1) * dy) / len2 : 0.0f;
        u = std::clamp(u, 0.0f, 1.0f);
        const float qx = x1 + u * dx - cx, qy = y1 + u * dy - cy;
        return std::fabs(qx) <= 0.5f && std::fabs(qy) <= 0.5f;
    }
    template <class F>
    bool Pieces(double, double, double, double, F&& f) const {
        Piece p;
        p.kind = Piece::kBand;
        p.sx1 = x1, p.sy1 = y1, p.sx2 = x2, p.sy2 = y2;
        p.minX = std::min(x1, x2) - 0.5 - Slack(x1), p.maxX = std::max(x1, x2) + 0.5 + Slack(x2);
        p.minY = std::min(y1, y2) - 0.5 - Slack(y1), p.maxY = std::max(y1, y2) + 0.5 + Slack(y2);
        return f(p);
    }
};

// Whether a centre of region [l, r] x [t, b] (closed, single precision) lies in
// both pieces and passes both shapes' point tests.
template <class Other>
bool PairHit(const Piece& pw, const Piece& po, float l, float t, float r, float b, const InstanceSolid& w,
             const Other& o) {
    const double y0 = std::max({pw.minY, po.minY, double(t)}), y1 = std::min({pw.maxY, po.maxY, double(b)});
    if (y0 > y1 + Slack(y1)) return false;
    const int64_t py0 = int64_t(std::ceil(y0 - Slack(y0) - 0.5)) - 1, py1 = int64_t(std::floor(y1 + Slack(y1) - 0.5)) + 1;
    for (int64_t py = py0; py <= py1; ++py) {
        const float cy = float(py) + 0.5f;
        if (cy < t || cy > b) continue;
        double lo1, hi1, lo2, hi2;
        if (!Piece_RowSpan(pw, cy, &lo1, &hi1) || !Piece_RowSpan(po, cy, &lo2, &hi2)) continue;
        const double lo = std::max({lo1, lo2, double(l)}), hi = std::min({hi1, hi2, double(r)});
        if (lo > hi + 1) continue;
        const int64_t k0 = int64_t(std::ceil(lo - 0.5)) - 1, k1 = int64_t(std::floor(hi - 0.5)) + 1;
        const int64_t mid = k0 + (k1 - k0) / 2;
        auto hit = [&](int64_t k) {
            const float cx = float(k) + 0.5f;
            return !(cx < l || cx > r) && w.At(cx, cy) && o.At(cx, cy);
        };
        for (int64_t d = 0; mid + d <= k1 || mid - d >= k0; ++d) {
            if (mid + d <= k1 && hit(mid + d)) return true;
            if (d > 0 && mid - d >= k0 && hit(mid - d)) return true;
        }
    }
    return false;
}

// The precise test of the instance against a second shape over room region
// [l, r] x [t, b], cut to the instance's box first.
template <class Other>
bool PreciseSearch(CInstance* inst, const CSprite* sprite, float l, float t, float r, float b, const Other& other) {
    const float e = Collision_CompatibilitySwitch() ? 1.0f : 0.0f;
    l = std::max(l, inst->bboxLeft);
    t = std::max(t, inst->bboxTop);
    r = std::min(r, inst->bboxRight + e);
    b = std::min(b, inst->bboxBottom + e);
    const float lim = float(kRoomLimit);
    l = std::max(l, -lim), t = std::max(t, -lim), r = std::min(r, lim), b = std::min(b, lim);
    if (!(l <= r && t <= b)) return false;
    const InstanceSolid walker(inst, sprite);
    return walker.Pieces(l, t, r, b, [&](const Piece& pw) {
        const double pl = std::max(double(l), pw.minX), pr = std::min(double(r), pw.maxX);
        const double pt = std::max(double(t), pw.minY), pb = std::min(double(b), pw.maxY);
        return other.Pieces(pl, pt, pr, pb, [&](const Piece& po) { return PairHit(pw, po, l, t, r, b, walker, other); });
    });
}

}  // namespace collision_cpp

bool Collision_CompatibilitySwitch() { return Option_IsSet(kOptionCollisionCompatibility); }

const CSprite* CInstance::CollisionSprite() const { return Sprite_Data(maskIndex >= 0 ? maskIndex : spriteIndex); }

float CInstance::GetCollisionFrame(bool addWrapped) {
    const CSprite* mask = maskIndex >= 0 ? Sprite_Data(maskIndex) : nullptr;
    if (mask != nullptr && mask->collisionKind == kSpriteCollisionSkeleton) return 0.0f;
    float f = imageIndex;
    if (addWrapped) {
        f += wrappedFrames;
        wrappedFrames = 0;
    }
    return f;
}

void CInstance::RefreshCollisionBounds(bool updateTree) {
    // Skeleton poses come with the skeleton runtime: only the box is kept.
    if ((instanceFlags & kInstanceBBoxDirty) != 0) Compute_BoundingBox(this, updateTree);
}

void CInstance::GetRotatedBox(float corners[8]) const {
    const CSprite* s = CollisionSprite();
    float xa = 0, xb = 0, ya = 0, yb = 0;
    if (s != nullptr && s->NineSliceEnabled()) {
        float box[4];
        s->GetScaledBoundingBox(box, imageXScale, imageYScale);
        xa = box[0], ya = box[1], xb = box[2], yb = box[3];
    } else if (s != nullptr) {
        xa = imageXScale * (std::min(s->bboxLeft, s->bboxRight) - float(s->xOrigin));
        xb = imageXScale * (std::max(s->bboxLeft, s->bboxRight) - float(s->xOrigin) + 1);
        ya = imageYScale * (std::min(s->bboxTop, s->bboxBottom) - float(s->yOrigin));
        yb = imageYScale * (std::max(s->bboxTop, s->bboxBottom) - float(s->yOrigin) + 1);
    }
    const float a = -imageAngle * collision_cpp::kPi / 180.0f;
    const float c = std::cos(a), sn = std::sin(a);
    const float local[8] = {xa, ya, xb, ya, xb, yb, xa, yb};
    for (int k = 0; k < 4; ++k) {
        const float p = local[2 * k], q = local[2 * k + 1];
        corners[2 * k] = x + c * p - sn * q;
        corners[2 * k + 1] = y + sn * p + c * q;
    }
}

void Compute_BoundingBox(CInstance* inst, bool updateTree) {
    using collision_cpp::RoundEven;
    const float old[4] = {inst->bboxLeft, inst->bboxTop, inst->bboxRight, inst->bboxBottom};
    const CSprite* s = inst->CollisionSprite();
    const bool compat = Collision_CompatibilitySwitch();
    float left, top, right, bottom;
    bool fromSprite = false;
    if (s == nullptr) {
        left = right = inst->x;
        top = bottom = inst->y;
        inst->instanceFlags &= ~kInstancePrecise;
    } else {
        fromSprite = true;
        const float xs = inst->imageXScale, ys = inst->imageYScale;
        const float ox = float(s->xOrigin), oy = float(s->yOrigin);
        const bool nine = s->NineSliceEnabled();
        if (inst->imageAngle == 0.0f && !nine) {
            left = (s->bboxLeft - ox) * xs + inst->x;
            right = left + xs * (s->bboxRight - s->bboxLeft + 1);
            top = (s->bboxTop - oy) * ys + inst->y;
            bottom = top + ys * (s->bboxBottom - s->bboxTop + 1);
            if (compat) {
                left = RoundEven(left), right = RoundEven(right), top = RoundEven(top), bottom = RoundEven(bottom);
            }
            if (left > right) std::swap(left, right);
            if (top > bottom) std::swap(top, bottom);
            if (compat) right -= 1, bottom -= 1;
        } else if (inst->imageAngle == 0.0f) {
            float box[4];
            s->GetScaledBoundingBox(box, xs, ys);
            left = box[0] + inst->x, top = box[1] + inst->y, right = box[2] + inst->x, bottom = box[3] + inst->y;
        } else {
            float x0, x1, y0, y1;
            if (nine) {
                float box[4];
                s->GetScaledBoundingBox(box, xs, ys);
                x0 = box[0], y0 = box[1], x1 = box[2], y1 = box[3];
                if (compat) x1 += 1, y1 += 1;
            } else {
                x0 = xs * (std::min(s->bboxLeft, s->bboxRight) - ox);
                x1 = xs * (std::max(s->bboxLeft, s->bboxRight) - ox + 1);
                y0 = ys * (std::min(s->bboxTop, s->bboxBottom) - oy);
                y1 = ys * (std::max(s->bboxTop, s->bboxBottom) - oy + 1);
            }
            const float a = inst->imageAngle * collision_cpp::kPi / 180.0f;
            const float c = std::cos(a), sn = std::sin(a);
            left = inst->x + std::min(c * x0, c * x1) + std::min(sn * y0, sn * y1);
            right = inst->x + std::max(c * x0, c * x1) + std::max(sn * y0, sn * y1);
            top = inst->y + std::min(c * y0, c * y1) - std::max(sn * x0, sn * x1);
            bottom = inst->y + std::max(c * y0, c * y1) - std::min(sn * x0, sn * x1);
            if (compat) {
                left = RoundEven(left), top = RoundEven(top);
                right = RoundEven(right) - 1, bottom = RoundEven(bottom) - 1;
            }
        }
        inst->instanceFlags = s->collisionKind == kSpriteCollisionPrecise ? inst->instanceFlags | kInstancePrecise
                                                                           : inst->instanceFlags & ~kInstancePrecise;
    }
    inst->bboxLeft = left, inst->bboxTop = top, inst->bboxRight = right, inst->bboxBottom = bottom;
    inst->instanceFlags &= ~kInstanceBBoxDirty;
    if (!std::isfinite(top) || !std::isfinite(bottom) || !std::isfinite(left) || !std::isfinite(right)) {
        if (inst->object != nullptr) {
            Error_Raise("Attempting to set Instance id %d with Object Index %d (%s) with invalid bound top %f bottom %f "
                        "left %f right %f\n",
                        inst->id, inst->objectIndex, Object_Name(inst->objectIndex), double(top), double(bottom),
                        double(left), double(right));
        } else {
            Error_Raise("Attempting to set Instance id %d with Object Index %d with invalid bound top %f bottom %f "
                        "left %f right %f\n",
                        inst->id, inst->objectIndex, double(top), double(bottom), double(left), double(right));
        }
        return;
    }
    if (updateTree && fromSprite) CollisionTree_Update(inst, old);
}

bool Collision_Instance(CInstance* a, CInstance* b, bool refresh) {
    if (a == b || collision_cpp::Gone(a) || collision_cpp::Gone(b)) return false;
    if (refresh) {
        if ((b->instanceFlags & kInstanceBBoxDirty) != 0) Compute_BoundingBox(b, true);
        if ((a->instanceFlags & kInstanceBBoxDirty) != 0) Compute_BoundingBox(a, true);
    }
    const bool compat = Collision_CompatibilitySwitch();
    const float e = compat ? 1.0f : 0.0f;
    if (!(b->bboxLeft < a->bboxRight + e && a->bboxLeft < b->bboxRight + e && b->bboxTop < a->bboxBottom + e &&
          a->bboxTop < b->bboxBottom + e))
        return false;
    const CSprite* sa = a->CollisionSprite();
    const CSprite* sb = b->CollisionSprite();
    if (!collision_cpp::HasFrames(sa) || !collision_cpp::HasFrames(sb)) return false;
    const bool preciseA = sa->collisionKind == kSpriteCollisionPrecise;
    const bool preciseB = sb->collisionKind == kSpriteCollisionPrecise;
    const bool rotatedKind = sa->collisionKind == kSpriteCollisionRotated || sb->collisionKind == kSpriteCollisionRotated;
    if (rotatedKind || ((preciseA || preciseB) && (a->imageAngle != 0.0f || b->imageAngle != 0.0f))) {
        float ra[8], rb[8];
        a->GetRotatedBox(ra);
        b->GetRotatedBox(rb);
        if (!RotatedBox_Overlaps(ra, rb)) return false;
    }
    const float l = std::max(a->bboxLeft, b->bboxLeft), r = std::min(a->bboxRight, b->bboxRight);
    const float t = std::max(a->bboxTop, b->bboxTop), bo = std::min(a->bboxBottom, b->bboxBottom);
    if (!preciseA && !preciseB) {
        if (compat) return true;
        return !(std::floor(l + 0.49999f) == std::floor(r + 0.5f) || std::floor(t + 0.49999f) == std::floor(bo + 0.5f));
    }
    // Both masks (a box for a sprite without one) must be solid at one pixel
    // centre of the overlap; the search walks a precise one.
    if (preciseA) return collision_cpp::PreciseSearch(a, sa, l, t, r + e, bo + e, collision_cpp::InstanceSolid(b, sb));
    return collision_cpp::PreciseSearch(b, sb, l, t, r + e, bo + e, collision_cpp::InstanceSolid(a, sa));
}

bool CInstance::Collision_Point(float px, float py, bool precise) {
    RefreshCollisionBounds(true);
    if (Collision_CompatibilitySwitch()) {
        if (px >= bboxRight + 1 || bboxLeft > px || py >= bboxBottom + 1 || bboxTop > py) return false;
    } else if (px >= bboxRight || bboxLeft > px || py >= bboxBottom || bboxTop > py) {
        return false;
    }
    if (collision_cpp::Gone(this)) return false;
    const CSprite* s = CollisionSprite();
    if (!collision_cpp::HasFrames(s)) return false;
    if (s->collisionKind == kSpriteCollisionRotated) {
        float box[8];
        GetRotatedBox(box);
        if (!RotatedBox_ContainsPoint(box, px, py)) return false;
    }
    if (!precise) return true;
    if (s->collisionKind != kSpriteCollisionPrecise) return true;
    const int32_t frame = int32_t(std::trunc(imageIndex));
    if (Collision_CompatibilitySwitch()) {
        return Sprite_MaskHit(s, frame, std::nearbyint(x), std::nearbyint(y), imageXScale, imageYScale, imageAngle,
                              std::nearbyint(px), std::nearbyint(py));
    }
    return Sprite_MaskHit(s, frame, std::trunc(x), std::trunc(y), imageXScale, imageYScale, imageAngle, px, py);
}

bool CInstance::Collision_Rectangle(float x1, float y1, float x2, float y2, bool precise) {
    RefreshCollisionBounds(true);
    const bool compat = Collision_CompatibilitySwitch();
    const float L = std::min(x1, x2), R = std::max(x1, x2), T = std::min(y1, y2), B = std::max(y1, y2);
    const float e = compat ? 1.0f : 0.0f;
    if (L >= bboxRight + e || bboxLeft > R || T >= bboxBottom + e || bboxTop > B) return false;
    if (collision_cpp::Gone(this)) return false;
    const CSprite* s = CollisionSprite();
    if (!collision_cpp::HasFrames(s)) return false;
    if (s->collisionKind == kSpriteCollisionRotated) {
        float box[8];
        GetRotatedBox(box);
        const float rect[8] = {x1, y1, x2, y1, x2, y2, x1, y2};
        if (!RotatedBox_Overlaps(box, rect)) return false;
    }
    if (precise && (instanceFlags & kInstancePrecise) != 0) {
        float l = L, t = T, r = R, b = B;
        if (compat) l = std::nearbyint(l), t = std::nearbyint(t), r = std::nearbyint(r) + 1, b = std::nearbyint(b) + 1;
        return collision_cpp::PreciseSearch(this, s, l, t, r, b, collision_cpp::PlaneShape{});
    }
    if (compat) return true;
    return !(std::floor(std::max(L, bboxLeft) + 0.5f) == std::floor(std::min(R, bboxRight) + 0.5f) ||
             std::floor(std::max(T, bboxTop) + 0.5f) == std::floor(std::min(B, bboxBottom) + 0.5f));
}

bool CInstance::Collision_Line(float x1, float y1, float x2, float y2, bool precise) {
    RefreshCollisionBounds(true);
    const bool compat = Collision_CompatibilitySwitch();
    const float e = compat ? 1.0f : 0.0f;
    if (std::min(x1, x2) >= bboxRight + e || bboxLeft > std::max(x1, x2) || std::min(y1, y2) >= bboxBottom + e ||
        bboxTop > std::max(y1, y2))
        return false;
    if (collision_cpp::Gone(this)) return false;
    if (x1 > x2) std::swap(x1, x2), std::swap(y1, y2);
    if (x1 < bboxLeft && x2 != x1) {
        y1 = y1 + (y2 - y1) * (bboxLeft - x1) / (x2 - x1);
        x1 = bboxLeft;
    }
    const float r = compat ? bboxRight + 1 : bboxRight - 0.00001f;
    if (x2 > r && x2 != x1) {
        y2 = y1 + (y2 - y1) * (r - x1) / (x2 - x1);
        x2 = r;
    }
    if (y1 < bboxTop && y2 < bboxTop) return false;
    if (compat ? (y1 >= bboxBottom + 1 && y2 >= bboxBottom + 1) : (y1 > bboxBottom && y2 > bboxBottom)) return false;
    const CSprite* s = CollisionSprite();
    if (!collision_cpp::HasFrames(s)) return false;
    const float segment[4] = {x1, y1, x2, y2};
    if (s->collisionKind == kSpriteCollisionRotated) {
        float box[8];
        GetRotatedBox(box);
        if (!RotatedBox_OverlapsSegment(box, segment)) return false;
    }
    if (precise && (instanceFlags & kInstancePrecise) != 0) {
        // Pixels the segment passes through: within half a pixel of it.
        return collision_cpp::PreciseSearch(this, s, std::min(x1, x2) - 0.5f, std::min(y1, y2) - 0.5f,
                                            std::max(x1, x2) + 0.5f, std::max(y1, y2) + 0.5f,
                                            collision_cpp::BandShape{x1, y1, x2, y2});
    }
    return true;
}

bool CInstance::Collision_Ellipse(float x1, float y1, float x2, float y2, bool precise) {
    RefreshCollisionBounds(true);
    const bool compat = Collision_CompatibilitySwitch();
    const float e = compat ? 1.0f : -0.00001f;
    if (std::min(x1, x2) >= bboxRight + e || bboxLeft > std::max(x1, x2) || std::min(y1, y2) >= bboxBottom + e ||
        bboxTop > std::max(y1, y2))
        return false;
    if (collision_cpp::Gone(this)) return false;
    if (std::nearbyint(x1) == std::nearbyint(x2) || std::nearbyint(y1) == std::nearbyint(y2))
        return Collision_Rectangle(x1, y1, x2, y2, precise);
    float l = std::min(x1, x2), t = std::min(y1, y2), r = std::max(x1, x2), b = std::max(y1, y2);
    if (compat) l = std::nearbyint(l), t = std::nearbyint(t), r = std::nearbyint(r), b = std::nearbyint(b);
    const double ex = (double(l) + r) / 2, ey = (double(t) + b) / 2, rx = (double(r) - l) / 2, ry = (double(b) - t) / 2;
    auto inEllipse = [&](double cx, double cy) {
        const double u = (cx - ex) / rx, v = (cy - ey) / ry;
        return u * u + v * v <= 1.0;
    };
    const float mx = (x1 + x2) / 2, my = (y1 + y2) / 2;
    const bool betweenX = mx >= bboxLeft && mx <= bboxRight;
    const bool betweenY = my >= bboxTop && my <= bboxBottom;
    if (!betweenX && !betweenY) {
        if (!inEllipse(bboxLeft, bboxTop) && !inEllipse(bboxLeft, bboxBottom) && !inEllipse(bboxRight, bboxTop) &&
            !inEllipse(bboxRight, bboxBottom))
            return false;
    }
    const CSprite* s = CollisionSprite();
    if (!collision_cpp::HasFrames(s)) return false;
    if (s->collisionKind == kSpriteCollisionRotated) {
        float box[8];
        GetRotatedBox(box);
        if (!RotatedBox_OverlapsEllipse(box, mx, my, std::fabs(x1 - x2) / 2, std::fabs(y2 - y1) / 2)) return false;
    }
    if (precise && (instanceFlags & kInstancePrecise) != 0) {
        return collision_cpp::PreciseSearch(this, s, l, t, r, b, collision_cpp::EllipseShape{ex, ey, rx, ry});
    }
    return true;
}

// --- rotated boxes ------------------------------------------------------------------

bool RotatedBox_Overlaps(const float a[8], const float b[8]) {
    float axes[4];
    collision_cpp::Axes(a, axes);
    for (int k = 0; k < 2; ++k)
        if (collision_cpp::SeparatedOn(a, b, axes[2 * k], axes[2 * k + 1])) return false;
    collision_cpp::Axes(b, axes);
    for (int k = 0; k < 2; ++k)
        if (collision_cpp::SeparatedOn(a, b, axes[2 * k], axes[2 * k + 1])) return false;
    return true;
}

bool RotatedBox_OverlapsEllipse(const float box[8], float cx, float cy, float rx, float ry) {
    const float k = rx != 0 ? std::fabs(ry / rx) : 1.0f;
    float scaled[8];
    for (int i = 0; i < 4; ++i) {
        scaled[2 * i] = box[2 * i] * k;
        scaled[2 * i + 1] = box[2 * i + 1];
    }
    const float ccx = cx * k, radius = std::fabs(ry);
    float axes[4];
    collision_cpp::Axes(scaled, axes);
    for (int i = 0; i < 2; ++i) {
        float lo, hi;
        collision_cpp::Project(scaled, axes[2 * i], axes[2 * i + 1], &lo, &hi);
        const float c = ccx * axes[2 * i] + cy * axes[2 * i + 1];
        if (lo > c + radius || c - radius > hi) return false;
    }
    return true;
}

bool RotatedBox_OverlapsSegment(const float box[8], const float segment[4]) {
    // The segment as a degenerate box: its two ends twice.
    const float seg[8] = {segment[0], segment[1], segment[2], segment[3],
                          segment[2], segment[3], segment[0], segment[1]};
    float axes[6];
    collision_cpp::Axes(box, axes);
    const float dx = segment[2] - segment[0], dy = segment[3] - segment[1];
    const float len = std::sqrt(dx * dx + dy * dy);
    axes[4] = len > 0 ? -dy / len : 0;
    axes[5] = len > 0 ? dx / len : 0;
    for (int k = 0; k < 3; ++k)
        if (collision_cpp::SeparatedOn(box, seg, axes[2 * k], axes[2 * k + 1])) return false;
    return true;
}

bool RotatedBox_ContainsPoint(const float box[8], float px, float py) {
    float axes[4];
    collision_cpp::Axes(box, axes);
    for (int k = 0; k < 2; ++k) {
        float lo, hi;
        collision_cpp::Project(box, axes[2 * k], axes[2 * k + 1], &lo, &hi);
        const float p = px * axes[2 * k] + py * axes[2 * k + 1];
        if (p < lo || p > hi) return false;
    }
    return true;
}
