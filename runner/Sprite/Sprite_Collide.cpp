// The precise collision tests of sprites against sprites, rectangles, lines,
// points and ellipses, and of tiles.
//
// Every test is a walk of room samples (whole pixels, or pixel centres
// n + 0.5) over an overlap box; each sample is mapped into each sprite's
// image by undoing position, scale and rotation in single precision and
// asked of the mask (CSprite::PointInMask). The answer is whether some
// sample passes every check.
//
// The walk is not done sample by sample. Along a row or a column of samples
// each mapped image coordinate is a monotone function of the sample index
// (a chain of correctly rounded operations with fixed operands), and what a
// sample decides depends on that coordinate only through a small integer
// class: the image cell it floors to, whether it is a whole number, and on
// which side of the valid-area edges it lies (classes far outside the mask
// are merged, since nothing there is solid). So consecutive samples whose
// classes all agree decide alike, and their run's end is found by a binary
// search over sample indices. An unrotated test decides once per pair of an
// x run and a y run; a rotated one, or one whose shape couples x and y (an
// ellipse, a tile's mask quad), once per run within each column. Nine-slice
// sprites, whose mapping is not monotone, and extreme scales are classed per
// sample.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "runner/Code/Operators.h"
#include "runner/Debug/ProfileScope.h"
#include "runner/Sprite/Sprite_Class.h"

namespace sprite_collide_cpp {

constexpr float kPi = 3.1415927f;
// Sample coordinates are kept within this range (integers convert exactly).
constexpr double kLimit = 2147483648.0;
// Above this an inverse scale could overflow the mapping: such a side is
// classed per sample (its box is a fraction of a pixel anyway).
constexpr float kMaxInverse = 1e6f;
// Overlaps with at most this many samples are walked directly.
constexpr int64_t kDirectSamples = 2048;

inline bool Finite(float v) { return std::isfinite(v); }

bool FiniteCollider(const SpriteCollider& p) {
    return Finite(p.left) && Finite(p.top) && Finite(p.right) && Finite(p.bottom) && Finite(p.x) && Finite(p.y) &&
           Finite(p.xscale) && Finite(p.yscale) && Finite(p.angle);
}

inline bool HasFrames(const CSprite* s) { return s != nullptr && s->frameCount >= 1; }

// Samples along one axis: index i stands for float(start + i), i < count.
struct Axis {
    double start = 0;
    int64_t count = 0;
    float At(int64_t i) const { return float(start + double(i)); }
};

inline double Clamp(double v) { return std::clamp(v, -kLimit, kLimit); }

// Whole pixels from trunc(lo) to trunc(hi), both included.
Axis WholeAxis(float lo, float hi) {
    Axis a;
    const double l = std::trunc(Clamp(lo)), h = std::trunc(Clamp(hi));
    a.start = l;
    a.count = h >= l ? int64_t(h - l) + 1 : 0;
    return a;
}

// Pixel centres from floor(lo) + 0.5 while below ceil(hi).
Axis CentreAxis(float lo, float hi) {
    Axis a;
    const double l = std::floor(Clamp(lo)), h = std::ceil(Clamp(hi));
    a.start = l + 0.5;
    a.count = h > l ? int64_t(h - l) : 0;
    return a;
}

// The class of a mapped coordinate (see the top of the file): monotone in
// the coordinate, and equal classes decide alike.
struct Classer {
    float t1 = INFINITY, t2 = INFINITY;  // valid-area edges
    int64_t lo = 0, hi = 0;              // cell classes kept apart
    int64_t Of(float v) const {
        const double f = std::floor(double(v));
        int64_t c;
        if (!(f > double(lo / 2 - 1))) c = lo;
        else if (!(f < double(hi / 2 + 1))) c = hi;
        else c = std::clamp(2 * int64_t(f) + (double(v) != f ? 1 : 0), lo, hi);
        return 4 * c + (v >= t1 ? 1 : 0) + (v >= t2 ? 1 : 0);
    }
};

// Cells of the box edges a..b, with margin: below and above that nothing
// of the mask is solid. A side without a mask is solid everywhere, so only
// its valid-area edges matter.
void CellRange(Classer& k, const uint8_t* mask, float a, float b) {
    if (mask == nullptr) {
        k.lo = k.hi = 0;
        return;
    }
    const double l = std::clamp(std::floor(double(a)), -1e15, 1e15), h = std::clamp(std::floor(double(b)), -1e15, 1e15);
    k.lo = 2 * (int64_t(l) - 3);
    k.hi = 2 * (int64_t(h) + 3);
}

// One sprite of a test, with the formula that maps a room sample into it.
struct Side {
    const CSprite* s = nullptr;
    const uint8_t* mask = nullptr;
    float X = 0, Y = 0;  // the position the formula subtracts
    float kx = 1, ky = 1;  // multipliers (1/scale) or divisors (scale)
    bool divide = false;
    bool rotated = false;
    float c = 1, sn = 0;
    float xo = 0, yo = 0;
    float xs = 1, ys = 1;  // scales handed to PointInMask
    bool floorIt = false;
    bool valid = false;  // check the valid area [vx0, vx1) x [vy0, vy1)
    float vx0 = 0, vx1 = 0, vy0 = 0, vy1 = 0;
    bool perSample = false;
    Classer cx, cy;

    void SetRotation(float angle) {
        const float r = -angle * kPi / 180.0f;
        sn = std::sin(r);
        c = std::cos(r);
    }
    // The valid area of the pixel-centre tests.
    void SetValidBox() {
        valid = true;
        if (s->NineSliceEnabled()) {
            vx0 = 0, vx1 = float(s->width), vy0 = 0, vy1 = float(s->height);
        } else {
            vx0 = s->bboxLeft, vx1 = s->bboxRight + 1, vy0 = s->bboxTop, vy1 = s->bboxBottom + 1;
        }
    }
    void SetValid(float x0, float x1, float y0, float y1) {
        valid = true;
        vx0 = x0, vx1 = x1, vy0 = y0, vy1 = y1;
    }
    // After the fields above are set.
    void Prepare() {
        perSample = s->NineSliceEnabled() ||
                    !(std::fabs(divide ? 1.0f / kx : kx) <= kMaxInverse && std::fabs(divide ? 1.0f / ky : ky) <= kMaxInverse);
        CellRange(cx, mask, s->bboxLeft, s->bboxRight);
        CellRange(cy, mask, s->bboxTop, s->bboxBottom);
        if (valid) cx.t1 = vx0, cx.t2 = vx1, cy.t1 = vy0, cy.t2 = vy1;
    }

    void Local(float px, float py, float* lx, float* ly) const {
        const float dx = px - X, dy = py - Y;
        float a = dx, b = dy;
        if (rotated) {
            a = dx * c + dy * sn;
            b = dy * c - dx * sn;
        }
        *lx = (divide ? a / kx : a * kx) + xo;
        *ly = (divide ? b / ky : b * ky) + yo;
    }
    bool Hit(float px, float py) const {
        float lx, ly;
        Local(px, py, &lx, &ly);
        if (valid && !(lx >= vx0 && lx < vx1 && ly >= vy0 && ly < vy1)) return false;
        return s->PointInMask(lx, ly, mask, xs, ys, floorIt);
    }
};

// Up to two sprite sides, an optional rectangle the sample must lie in
// (edges included) and an optional ellipse test.
struct Test {
    Side side[2];
    int sides = 0;
    bool inRect = false;
    float rl = 0, rt = 0, rr = 0, rb = 0;
    bool inEllipse = false;
    float ecx = 0, ecy = 0, erx = 1, ery = 1;
    // The tile side: a mask quad, its valid area, the tileset sprite.
    bool tile = false;
    const CSprite* ts = nullptr;
    const uint8_t* tmask = nullptr;
    bool tileAlways = false;  // no tile mask: the tile side passes
    float tl = 0, tt = 0, tw = 1, th = 1;  // the tile's room rectangle (left, top, width, height)
    float au = 0, av = 0, bu = 0, bv = 0, du = 0, dv = 0;  // A, B - A, D - A
    float u0 = 0, u1 = 0, v0 = 0, v1 = 0;
    bool tilePerSample = false;
    Classer cu, cv;

    Axis ax, ay;

    bool Ellipse(float px, float py) const {
        const float u = (px - ecx) / erx, v = (py - ecy) / ery;
        return u * u + v * v <= 1.0f;
    }
    void TileMap(float px, float py, float* u, float* v) const {
        const float fx = (px - tl) / tw, fy = (py - tt) / th;
        *u = au + fx * bu + fy * du;
        *v = av + fx * bv + fy * dv;
    }
    bool Decide(float px, float py) const {
        if (inRect && !(px >= rl && px <= rr && py >= rt && py <= rb)) return false;
        if (inEllipse && !Ellipse(px, py)) return false;
        for (int k = 0; k < sides; ++k)
            if (!side[k].Hit(px, py)) return false;
        if (tile && !tileAlways) {
            float u, v;
            TileMap(px, py, &u, &v);
            if (!(u >= u0 && u < u1 && v >= v0 && v < v1)) return false;
            if (!ts->PointInMask(u, v, tmask, 1, 1, false)) return false;
        }
        return true;
    }

    // Whether x and y can be classed apart: no side rotated, no coupling.
    bool Separable() const {
        if (inEllipse || (tile && !tileAlways)) return false;
        for (int k = 0; k < sides; ++k)
            if (side[k].rotated) return false;
        return true;
    }

    // Classes of the samples along x (unrotated sides only).
    int KeysX(int64_t i, int64_t* out) const {
        const float px = ax.At(i);
        int n = 0;
        if (inRect) out[n++] = (px >= rl ? 1 : 0) + (px > rr ? 1 : 0);
        for (int k = 0; k < sides; ++k) {
            const Side& s = side[k];
            if (s.perSample) {
                out[n++] = i;
                continue;
            }
            float lx, ly;
            s.Local(px, 0, &lx, &ly);
            out[n++] = s.cx.Of(lx);
        }
        return n;
    }
    int KeysY(int64_t j, int64_t* out) const {
        const float py = ay.At(j);
        int n = 0;
        if (inRect) out[n++] = (py >= rt ? 1 : 0) + (py > rb ? 1 : 0);
        for (int k = 0; k < sides; ++k) {
            const Side& s = side[k];
            if (s.perSample) {
                out[n++] = j;
                continue;
            }
            float lx, ly;
            s.Local(0, py, &lx, &ly);
            out[n++] = s.cy.Of(ly);
        }
        return n;
    }
    // Classes of the samples of column px along y.
    int KeysColumn(float px, int64_t j, int64_t* out) const {
        const float py = ay.At(j);
        int n = 0;
        if (inRect) out[n++] = (py >= rt ? 1 : 0) + (py > rb ? 1 : 0);
        if (inEllipse) {
            const float v = (py - ecy) / ery;
            const bool in = Ellipse(px, py);
            out[n++] = v < 0 ? (in ? 1 : 0) : (in ? 2 : 3);
        }
        for (int k = 0; k < sides; ++k) {
            const Side& s = side[k];
            if (s.perSample) {
                out[n++] = j;
                continue;
            }
            float lx, ly;
            s.Local(px, py, &lx, &ly);
            out[n++] = s.cx.Of(lx);
            out[n++] = s.cy.Of(ly);
        }
        if (tile && !tileAlways) {
            if (tilePerSample) {
                out[n++] = j;
            } else {
                float u, v;
                TileMap(px, py, &u, &v);
                out[n++] = cu.Of(u);
                out[n++] = cv.Of(v);
            }
        }
        return n;
    }
};

constexpr int kMaxKeys = 8;

// The last index of the run of start: every index up to it has start's
// classes (classes are monotone, so the run is a prefix of what follows).
template <class Keys>
int64_t RunEnd(int64_t start, int64_t count, Keys&& keys) {
    int64_t base[kMaxKeys], probe[kMaxKeys];
    const int n = keys(start, base);
    auto same = [&](int64_t j) {
        keys(j, probe);
        for (int k = 0; k < n; ++k)
            if (probe[k] != base[k]) return false;
        return true;
    };
    int64_t lo = start, hi = count, step = 1;
    while (lo + step < count) {
        if (!same(lo + step)) {
            hi = lo + step;
            break;
        }
        lo += step;
        step *= 2;
    }
    while (hi - lo > 1) {
        const int64_t mid = lo + (hi - lo) / 2;
        if (same(mid)) lo = mid;
        else hi = mid;
    }
    return lo;
}

bool Run(const Test& t) {
    const int64_t nx = t.ax.count, ny = t.ay.count;
    if (nx <= 0 || ny <= 0) return false;
    if (nx <= kDirectSamples / ny) {
        for (int64_t i = 0; i < nx; ++i) {
            const float px = t.ax.At(i);
            for (int64_t j = 0; j < ny; ++j)
                if (t.Decide(px, t.ay.At(j))) return true;
        }
        return false;
    }
    if (t.Separable()) {
        auto keysX = [&](int64_t i, int64_t* out) { return t.KeysX(i, out); };
        auto keysY = [&](int64_t j, int64_t* out) { return t.KeysY(j, out); };
        for (int64_t i = 0; i < nx; i = RunEnd(i, nx, keysX) + 1) {
            const float px = t.ax.At(i);
            for (int64_t j = 0; j < ny; j = RunEnd(j, ny, keysY) + 1)
                if (t.Decide(px, t.ay.At(j))) return true;
        }
        return false;
    }
    for (int64_t i = 0; i < nx; ++i) {
        const float px = t.ax.At(i);
        auto keys = [&](int64_t j, int64_t* out) { return t.KeysColumn(px, j, out); };
        for (int64_t j = 0; j < ny; j = RunEnd(j, ny, keys) + 1)
            if (t.Decide(px, t.ay.At(j))) return true;
    }
    return false;
}

// A side for the collider with the given mapping choices.
void MakeSide(Side& s, const SpriteCollider& p, bool rotated, bool divide) {
    s.s = p.sprite;
    s.mask = p.sprite->GetFrameMask(p.frame);
    s.X = p.x, s.Y = p.y;
    s.divide = divide;
    s.kx = divide ? p.xscale : 1.0f / p.xscale;
    s.ky = divide ? p.yscale : 1.0f / p.yscale;
    s.rotated = rotated;
    if (rotated) s.SetRotation(p.angle);
    s.xo = float(p.sprite->xOrigin), s.yo = float(p.sprite->yOrigin);
    s.xs = p.xscale, s.ys = p.yscale;
}

inline bool Within(float v, float e) { return v >= -e && v <= e; }

// The tile's room rectangle and mask quad into the test.
bool SetTile(Test& t, const CSprite* tileset, const uint8_t* tileMask, const float room[8], const float q[8]) {
    for (int k = 0; k < 8; ++k)
        if (!Finite(room[k]) || !Finite(q[k])) return false;
    t.tile = true;
    t.ts = tileset;
    t.tmask = tileMask;
    t.tl = room[0], t.tt = room[1];
    t.tw = room[4] - room[0], t.th = room[5] - room[1];
    if (!(t.tw > 0 && t.th > 0)) return false;
    t.au = q[0], t.av = q[1];
    t.bu = q[2] - q[0], t.bv = q[3] - q[1];
    t.du = q[6] - q[0], t.dv = q[7] - q[1];
    t.u0 = std::min({q[0], q[2], q[4]}), t.u1 = std::max({q[0], q[2], q[4]});
    t.v0 = std::min({q[1], q[3], q[5]}), t.v1 = std::max({q[1], q[3], q[5]});
    if (tileset == nullptr) return false;
    t.tilePerSample = tileset->NineSliceEnabled() || t.tw < 1e-3f || t.th < 1e-3f;
    CellRange(t.cu, tileMask, tileset->bboxLeft, tileset->bboxRight);
    CellRange(t.cv, tileMask, tileset->bboxTop, tileset->bboxBottom);
    t.cu.t1 = t.u0, t.cu.t2 = t.u1, t.cv.t1 = t.v0, t.cv.t2 = t.v1;
    return true;
}

// Whether a mapped tile point passes the line test's checks.
bool TileLinePoint(const Test& t, float px, float py) {
    float u, v;
    t.TileMap(px, py, &u, &v);
    if (!(u >= t.u0 && u <= t.u1 && v >= t.v0 && v <= t.v1)) return false;
    float ui = std::trunc(u), vi = std::trunc(v);
    if (ui == std::trunc(t.u1)) ui = std::trunc(t.u1 - 1);
    if (vi == std::trunc(t.v1)) vi = std::trunc(t.v1 - 1);
    return t.ts->PointInMask(ui, vi, t.tmask, 1, 1, false);
}

// Steps of 1.0 from a while at most b; stops should the step no longer move.
template <class F>
bool FloatSteps(float a, float b, F&& f) {
    for (float v = a; v <= b;) {
        if (f(v)) return true;
        const float next = v + 1.0f;
        if (!(next > v)) break;
        v = next;
    }
    return false;
}

// Whole steps from trunc(a) to trunc(b).
template <class F>
bool WholeSteps(float a, float b, F&& f) {
    const Axis s = WholeAxis(a, b);
    for (int64_t i = 0; i < s.count; ++i)
        if (f(s.At(i))) return true;
    return false;
}

}  // namespace sprite_collide_cpp

using namespace sprite_collide_cpp;

bool CSprite::CollideInstanceWhole(const SpriteCollider& a, const SpriteCollider& b) {
    VN_PROFILE_SCOPE(kProfileCategoryEngine, kProfilePreciseCollision);
    if (b.sprite == nullptr || a.sprite == nullptr || !HasFrames(a.sprite) || !HasFrames(b.sprite)) return false;
    if (a.xscale == 0 || a.yscale == 0 || b.xscale == 0 || b.yscale == 0) return false;
    if (!FiniteCollider(a) || !FiniteCollider(b)) return false;
    Test t;
    t.ax = WholeAxis(std::max(a.left, b.left), std::min(a.right, b.right));
    t.ay = WholeAxis(std::max(a.top, b.top), std::min(a.bottom, b.bottom));
    const float e = float(g_MathEpsilon);
    auto near1 = [&](float v) { return v >= 1 - e && v <= 1 + e; };
    const bool unscaled = near1(a.xscale) && near1(a.yscale) && near1(b.xscale) && near1(b.yscale);
    const bool rotated = !Within(a.angle, e) || !Within(b.angle, e);
    t.sides = 2;
    const SpriteCollider* in[2] = {&a, &b};
    for (int k = 0; k < 2; ++k) {
        Side& s = t.side[k];
        MakeSide(s, *in[k], rotated, false);
        if (unscaled && !rotated) {
            s.X = std::nearbyint(in[k]->x), s.Y = std::nearbyint(in[k]->y);
            s.kx = s.ky = 1;
            s.xs = s.ys = 1;
        } else {
            if (s.kx < 0) s.X -= 1;
            if (s.ky < 0) s.Y -= 1;
            if (rotated) s.SetValid(0, float(s.s->width), 0, float(s.s->height));
        }
        s.Prepare();
    }
    return Run(t);
}

bool CSprite::CollideInstance(const SpriteCollider& a, const SpriteCollider& b) {
    VN_PROFILE_SCOPE(kProfileCategoryEngine, kProfilePreciseCollision);
    if (b.sprite == nullptr || a.sprite == nullptr || !HasFrames(a.sprite) || !HasFrames(b.sprite)) return false;
    if (a.xscale == 0 || a.yscale == 0 || b.xscale == 0 || b.yscale == 0) return false;
    if (!FiniteCollider(a) || !FiniteCollider(b)) return false;
    Test t;
    t.ax = CentreAxis(std::max(a.left, b.left), std::min(a.right, b.right));
    t.ay = CentreAxis(std::max(a.top, b.top), std::min(a.bottom, b.bottom));
    const float e = float(g_MathEpsilon);
    t.sides = 2;
    const SpriteCollider* in[2] = {&a, &b};
    for (int k = 0; k < 2; ++k) {
        Side& s = t.side[k];
        MakeSide(s, *in[k], !Within(in[k]->angle, e), false);
        s.SetValidBox();
        s.Prepare();
    }
    return Run(t);
}

bool CSprite::CollideRectangleWhole(const SpriteCollider& p, float left, float top, float right, float bottom) {
    if (!HasFrames(p.sprite)) return false;
    const uint8_t* mask = p.sprite->GetFrameMask(p.frame);
    if (mask == nullptr) return true;
    if (!FiniteCollider(p) || !Finite(left) || !Finite(top) || !Finite(right) || !Finite(bottom)) return false;
    Test t;
    t.ax = WholeAxis(std::max(p.left, left), std::min(p.right, right));
    t.ay = WholeAxis(std::max(p.top, top), std::min(p.bottom, bottom));
    t.sides = 1;
    Side& s = t.side[0];
    const bool plain = p.xscale == 1 && p.yscale == 1 && std::fabs(p.angle) < 0.0001f;
    MakeSide(s, p, !plain, true);
    s.X = p.x - 0.5f, s.Y = p.y - 0.5f;
    s.floorIt = !plain;
    s.Prepare();
    return Run(t);
}

bool CSprite::CollideRectangle(const SpriteCollider& p, float left, float top, float right, float bottom) {
    if (!HasFrames(p.sprite)) return false;
    const uint8_t* mask = p.sprite->GetFrameMask(p.frame);
    if (mask == nullptr) return true;
    if (!FiniteCollider(p) || !Finite(left) || !Finite(top) || !Finite(right) || !Finite(bottom)) return false;
    Test t;
    t.ax = CentreAxis(std::max(p.left, left), std::min(p.right, right));
    t.ay = CentreAxis(std::max(p.top, top), std::min(p.bottom, bottom));
    t.inRect = true;
    t.rl = left, t.rt = top, t.rr = right, t.rb = bottom;
    t.sides = 1;
    Side& s = t.side[0];
    MakeSide(s, p, !Within(p.angle, float(g_MathEpsilon)), false);
    s.SetValidBox();
    s.Prepare();
    return Run(t);
}

bool CSprite::CollidePointWhole(const SpriteCollider& p, float px, float py) {
    if (!HasFrames(p.sprite)) return false;
    if (!Finite(p.x) || !Finite(p.y) || !Finite(p.xscale) || !Finite(p.yscale) || !Finite(p.angle) || !Finite(px) ||
        !Finite(py))
        return false;
    Side s;
    MakeSide(s, p, std::fabs(p.angle) >= 0.0001f, true);
    s.X = p.x - 0.5f, s.Y = p.y - 0.5f;
    s.floorIt = true;
    return s.Hit(px, py);
}

bool CSprite::CollidePoint(const SpriteCollider& p, float px, float py) {
    if (!HasFrames(p.sprite)) return false;
    if (!Finite(p.x) || !Finite(p.y) || !Finite(p.xscale) || !Finite(p.yscale) || !Finite(p.angle) || !Finite(px) ||
        !Finite(py))
        return false;
    Side s;
    MakeSide(s, p, std::fabs(p.angle) >= 0.0001f, true);
    s.floorIt = true;
    return s.Hit(px, py);
}

bool CSprite::CollideLineWhole(const SpriteCollider& p, float x1, float y1, float x2, float y2) {
    if (!HasFrames(p.sprite)) return false;
    const uint8_t* mask = p.sprite->GetFrameMask(p.frame);
    if (mask == nullptr) return true;
    if (!FiniteCollider(p) || !Finite(x1) || !Finite(y1) || !Finite(x2) || !Finite(y2)) return false;
    if (x1 == x2 || y1 == y2) return CollideRectangleWhole(p, x1, std::min(y1, y2), x2, std::max(y1, y2));
    Side s;
    MakeSide(s, p, true, true);
    s.X = p.x - 0.5f, s.Y = p.y - 0.5f;
    s.floorIt = true;
    if (std::fabs(x2 - x1) < std::fabs(y2 - y1)) {
        const float xl = y1 < y2 ? x1 : x2, yl = y1 < y2 ? y1 : y2, yh = y1 < y2 ? y2 : y1;
        const float k = (x2 - x1) / (y2 - y1);
        return WholeSteps(std::max(p.top, yl), std::min(p.bottom, yh),
                          [&](float y) { return s.Hit(xl + (y - yl) * k, y); });
    }
    const float xl = x1 < x2 ? x1 : x2, xh = x1 < x2 ? x2 : x1, yl = x1 < x2 ? y1 : y2;
    const float k = (y2 - y1) / (x2 - x1);
    return WholeSteps(std::max(p.left, xl), std::min(p.right, xh), [&](float x) { return s.Hit(x, yl + (x - xl) * k); });
}

bool CSprite::CollideLine(const SpriteCollider& p, float x1, float y1, float x2, float y2) {
    if (!HasFrames(p.sprite)) return false;
    const uint8_t* mask = p.sprite->GetFrameMask(p.frame);
    if (mask == nullptr) return true;
    if (!FiniteCollider(p) || !Finite(x1) || !Finite(y1) || !Finite(x2) || !Finite(y2)) return false;
    if (x1 == x2 && y1 == y2) {
        SpriteCollider q = p;
        q.x = std::trunc(p.x), q.y = std::trunc(p.y);
        return CollidePoint(q, x1, y1);
    }
    Side s;
    MakeSide(s, p, true, true);
    s.floorIt = true;
    if (std::fabs(x2 - x1) < std::fabs(y2 - y1)) {
        const float xl = y1 < y2 ? x1 : x2, yl = y1 < y2 ? y1 : y2, yh = y1 < y2 ? y2 : y1;
        const float k = (x2 - x1) / (y2 - y1);
        return FloatSteps(std::max(p.top, yl), std::min(p.bottom, yh),
                          [&](float y) { return s.Hit(xl + (y - yl) * k, y); });
    }
    const float xl = std::min(x1, x2), xh = std::max(x1, x2), yl = x1 <= x2 ? y1 : y2;
    const float k = (y2 - y1) / (x2 - x1);
    return FloatSteps(std::max(p.left, xl), std::min(p.right, xh), [&](float x) { return s.Hit(x, yl + (x - xl) * k); });
}

bool CSprite::CollideEllipse(const SpriteCollider& p, float left, float top, float right, float bottom) {
    if (!HasFrames(p.sprite)) return false;
    const uint8_t* mask = p.sprite->GetFrameMask(p.frame);
    if (mask == nullptr) return true;
    if (!FiniteCollider(p) || !Finite(left) || !Finite(top) || !Finite(right) || !Finite(bottom)) return false;
    Test t;
    t.inEllipse = true;
    t.ecx = (left + right) / 2, t.ecy = (top + bottom) / 2;
    t.erx = (right - left) / 2, t.ery = (bottom - top) / 2;
    // A flat ellipse holds no sample: its quotients are infinite or NaN.
    if (!(t.erx > 0 && t.ery > 0)) return false;
    t.ax = WholeAxis(std::max(p.left, left), std::min(p.right, right));
    t.ay = WholeAxis(std::max(p.top, top), std::min(p.bottom, bottom));
    t.sides = 1;
    Side& s = t.side[0];
    const bool plain = p.xscale == 1 && p.yscale == 1 && std::fabs(p.angle) < 0.0001f;
    MakeSide(s, p, !plain, true);
    if (plain) {
        s.xs = s.ys = 1;
    } else {
        s.X = p.x - 0.5f, s.Y = p.y - 0.5f;
        s.floorIt = true;
    }
    s.Prepare();
    return Run(t);
}

bool CSprite::CollideTileInstance(const SpriteCollider& p, const float room[8], const float maskQuad[8],
                                  const uint8_t* tileMask, const CSprite* tileset) {
    VN_PROFILE_SCOPE(kProfileCategoryEngine, kProfilePreciseCollision);
    if (!HasFrames(p.sprite) || !FiniteCollider(p)) return false;
    Test t;
    if (!SetTile(t, tileset, tileMask, room, maskQuad)) return false;
    t.tileAlways = tileMask == nullptr;
    t.ax = CentreAxis(std::max(p.left, room[0]), std::min(p.right, room[4]));
    t.ay = CentreAxis(std::max(p.top, room[1]), std::min(p.bottom, room[5]));
    t.sides = 1;
    Side& s = t.side[0];
    MakeSide(s, p, !Within(p.angle, float(g_MathEpsilon)), false);
    s.SetValidBox();
    if (p.sprite->collisionKind == kSpriteCollisionPrecise) {
        s.vx0 = std::max(s.vx0, 0.0f), s.vx1 = std::min(s.vx1, float(p.sprite->width));
        s.vy0 = std::max(s.vy0, 0.0f), s.vy1 = std::min(s.vy1, float(p.sprite->height));
    }
    s.Prepare();
    return Run(t);
}

namespace sprite_collide_cpp {

bool TileArea(const CSprite* tileset, const uint8_t* tileMask, const float room[8], const float q[8], float left,
              float top, float right, float bottom, bool ellipse) {
    if (!Finite(left) || !Finite(top) || !Finite(right) || !Finite(bottom)) return false;
    Test t;
    if (!SetTile(t, tileset, tileMask, room, q)) return false;
    if (ellipse) {
        t.inEllipse = true;
        t.ecx = (left + right) / 2, t.ecy = (top + bottom) / 2;
        t.erx = (right - left) / 2, t.ery = (bottom - top) / 2;
        if (!(t.erx > 0 && t.ery > 0)) return false;
    }
    t.ax = CentreAxis(std::max(left, room[0]), std::min(right, room[4]));
    t.ay = CentreAxis(std::max(top, room[1]), std::min(bottom, room[5]));
    return Run(t);
}

}  // namespace sprite_collide_cpp

bool CSprite::CollideTileRectangle(const CSprite* tileset, const uint8_t* tileMask, const float room[8],
                                   const float maskQuad[8], float left, float top, float right, float bottom) {
    VN_PROFILE_SCOPE(kProfileCategoryEngine, kProfilePreciseCollision);
    return TileArea(tileset, tileMask, room, maskQuad, left, top, right, bottom, false);
}

bool CSprite::CollideTileEllipse(const CSprite* tileset, const uint8_t* tileMask, const float room[8],
                                 const float maskQuad[8], float left, float top, float right, float bottom) {
    VN_PROFILE_SCOPE(kProfileCategoryEngine, kProfilePreciseCollision);
    return TileArea(tileset, tileMask, room, maskQuad, left, top, right, bottom, true);
}

bool CSprite::CollideTileLine(const CSprite* tileset, const uint8_t* tileMask, const float room[8],
                              const float maskQuad[8], float x1, float y1, float x2, float y2) {
    if (!Finite(x1) || !Finite(y1) || !Finite(x2) || !Finite(y2)) return false;
    Test t;
    if (!SetTile(t, tileset, tileMask, room, maskQuad)) return false;
    if (x1 == x2 && y1 == y2) return TileLinePoint(t, x1, y1);
    const float left = room[0], top = room[1], right = room[4], bottom = room[5];
    if (std::fabs(x2 - x1) < std::fabs(y2 - y1)) {
        const float xl = y1 < y2 ? x1 : x2, yl = y1 < y2 ? y1 : y2, yh = y1 < y2 ? y2 : y1;
        const float k = (x2 - x1) / (y2 - y1);
        return FloatSteps(std::max(top, yl), std::min(bottom, yh),
                          [&](float y) { return TileLinePoint(t, xl + (y - yl) * k, y); });
    }
    const float k = (y2 - y1) / (x2 - x1);
    return WholeSteps(std::max(left, x1), std::min(right, x2),
                      [&](float x) { return TileLinePoint(t, x, y1 + (x - x1) * k); });
}
