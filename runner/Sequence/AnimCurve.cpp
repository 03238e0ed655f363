/*
 * Samples animation curves, which are made of channels, which are made of points. Evaluate has
 * NeedsRebuild compare point stamps with the channel's own, lets Rebuild refill a cached polyline
 * according to the channel type, then searches that cache and interpolates linearly. Curves sit in
 * one shared slot table where the slot number is the curve's index, and the manager functions and
 * the lookups by name or index work on it. Curves and channels hold plain pointers to their
 * children, which the Mark methods pass to the garbage collector. The table and the smoothing
 * buffer are shared without a lock, so calls that use them must not overlap.
 */
#include "runner/Sequence/AnimCurve.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "runner/Code/Console.h"
#include "runner/Code/GC.h"
#include "runner/Sequence/AnimCurveProperties.h"

namespace anim_curve_impl {

// Returns null for null input or a failed allocation. The copy comes from malloc, so its owner
// must release it with free, as the name fields do.
char* DupText(const char* text) {
    if (text == nullptr) return nullptr;
    const size_t n = std::strlen(text) + 1;
    char* copy = static_cast<char*>(std::malloc(n));
    if (copy != nullptr) std::memcpy(copy, text, n);
    return copy;
}

QXObjectBase* g_CurvePrototype = nullptr;
QXObjectBase* g_ChannelPrototype = nullptr;
QXObjectBase* g_PointPrototype = nullptr;

// A null slot is free for reuse, so capacity bounds the valid indices while count is only used to
// tell whether the table is full.
struct CurveTable {
    CAnimCurve** slots = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
};
CurveTable g_Curves;

// Searches by pointer, so a curve that is not in the table is left alone. Free, PreFree and the
// destructor can therefore each call this for the same curve, and count drops only once.
void Unlist(CAnimCurve* curve) {
    CurveTable& t = g_Curves;
    for (int32_t i = 0; i < t.capacity; ++i) {
        if (t.slots[i] == curve) {
            t.slots[i] = nullptr;
            --t.count;
            curve->index = -1;
            return;
        }
    }
}

// Smooth rebuild work buffer, shared and never shrunk.
std::vector<CurveCachePoint> g_SmoothWork;

struct P2 {
    float x, y;
};
// The callers pass weights that sum to 1. The sum is formed in double and narrowed to float only
// at the end.
inline P2 Lerp2(double wa, P2 a, double wb, P2 b) {
    return P2{float(wa * double(a.x) + wb * double(b.x)), float(wa * double(a.y) + wb * double(b.y))};
}
// Knot spacing is the square root of the distance between two points, which is the centripetal
// form of Catmull-Rom: a distance of 0.25 gives 0.5.
inline double Knot(P2 a, P2 b) {
    const float dx = b.x - a.x, dy = b.y - a.y;
    double d2 = double(dx * dx + dy * dy);
    // Coincident points would give a zero interval, and the spline divides by these intervals. The
    // substitute yields a spacing of 0.1. This happens on every smooth rebuild, because the end
    // points are duplicated.
    if (d2 == 0.0) d2 = 0.0001;
    return std::pow(std::sqrt(d2), 0.5);
}

}  // namespace anim_curve_impl
using namespace anim_curve_impl;

// --- points ---------------------------------------------------------------------

CCurvePoint::CCurvePoint() {
    SetKind(OBJECT_KIND_CURVE_POINT);
    int32_t rows = 0;
    const NativeClassProperty* table = CurvePoint_PropertyRows(&rows);
    SequenceFamily_InitClass(this, &g_PointPrototype, "CurvePoint", "CurvePointPrototype", table, rows);
}

// --- channels -------------------------------------------------------------------

CAnimCurveChannel::CAnimCurveChannel() {
    SetKind(OBJECT_KIND_ANIMCURVE_CHANNEL);
    int32_t rows = 0;
    const NativeClassProperty* table = AnimCurveChannel_PropertyRows(&rows);
    SequenceFamily_InitClass(this, &g_ChannelPrototype, "AnimationCurveChannel", "AnimationCurveChannelPrototype",
                             table, rows);
}

// Only the name is owned here; the points are not deleted with the channel.
CAnimCurveChannel::~CAnimCurveChannel() { std::free(name); }

void CAnimCurveChannel::SetName(const char* text) {
    std::free(name);
    name = DupText(text);
}

void CAnimCurveChannel::AddPoint(CCurvePoint* point) {
    GC_WriteBarrier(this, point);
    points.push_back(point);
}

bool CAnimCurveChannel::Mark(uint32_t* markBits, int32_t bitCount) {
    // Points are pushed on the mark stack only when the base call returns true.
    if (!QXObjectBase::Mark(markBits, bitCount)) return false;
    for (CCurvePoint* p : points)
        if (p != nullptr) GC_AddToMarkStack(p, false);
    return true;
}

// Rebuilds on the first newer point found; Rebuild itself then scans all the points to raise
// changeStamp, so one hit is enough.
void CAnimCurveChannel::UpdateChangeStamp() {
    for (CCurvePoint* p : points) {
        if (p != nullptr && p->HasChangedSince(changeStamp)) {
            Rebuild();
            return;
        }
    }
}

bool CAnimCurveChannel::NeedsRebuild() {
    if (cache.empty()) return true;
    const uint32_t now = SequenceChangeCounter_Get();
    // If the global counter has not moved since the last scan, no point needs looking at. This
    // keeps repeated evaluation cheap.
    if (checkStamp >= int32_t(now)) return false;
    bool changed = false;
    for (CCurvePoint* p : points)
        if (p != nullptr && p->HasChangedSince(changeStamp)) changed = true;
    // Recorded even when a change was found, so a second call at the same counter value returns
    // false. A caller that gets true must rebuild at once.
    checkStamp = int32_t(now);
    return changed;
}

void CAnimCurveChannel::Rebuild() {
    cache.clear();
    switch (type) {
        case eAnimCurve_Smooth:
            RebuildSmooth();
            break;
        case eAnimCurve_Bezier:
            RebuildBezier();
            break;
        default:
            // Other types cache the points unchanged, and the linear interpolation in Evaluate
            // does the rest.
            for (CCurvePoint* p : points)
                if (p != nullptr) cache.push_back({p->posx, p->value});
            break;
    }
    // The channel takes the newest stamp among its points and never moves backwards, so its owner
    // can see the change.
    for (CCurvePoint* p : points)
        if (p != nullptr && p->changeStamp > changeStamp) changeStamp = p->changeStamp;
}

void CAnimCurveChannel::RebuildSmooth() {
    // Null points are skipped so the spline never reads through one.
    std::vector<CCurvePoint*> pts;
    for (CCurvePoint* p : points)
        if (p != nullptr) pts.push_back(p);
    const size_t n = pts.size();
    // The cache stays empty here, so Evaluate returns 0 and attempts the rebuild again on its next
    // call.
    if (n < 2) {
        g_DebugConsole->Output("Cannot evaluate catmull-rom animation curve, a minimum of 2 points is required");
        return;
    }
    float lo = pts[0]->value, hi = pts[0]->value;
    for (CCurvePoint* p : pts) {
        lo = std::min(lo, p->value);
        hi = std::max(hi, p->value);
    }
    // Values are shifted to start at 0 and shrunk to at most 1, because knot spacing mixes x and y
    // distances and large values would swamp x. With values from 2 to 10 the scale is 8, so 6
    // becomes 0.5 and is restored as 0.5 * 8 + 2. Ranges under 1 are only shifted, which also
    // avoids dividing by zero on a flat curve.
    const float range = hi - lo;
    const float scale = range > 1.0f ? range : 1.0f;
    const float inv = 1.0f / scale;
    if (g_SmoothWork.size() < n + 2) g_SmoothWork.resize(n + 2);
    for (size_t k = 0; k < n; ++k) g_SmoothWork[k + 1] = {pts[k]->posx, (pts[k]->value - lo) * inv};
    // The first and last points are doubled so that the end segments also have four control
    // points. The loop reads up to index n + 1; anything beyond that is left over from a larger
    // channel.
    g_SmoothWork[0] = g_SmoothWork[1];
    g_SmoothWork[n + 1] = g_SmoothWork[n];
    const int32_t iters = std::max(iterations, 1);
    for (size_t j = 0; j + 1 < n; ++j) {
        const P2 p0{g_SmoothWork[j].x, g_SmoothWork[j].y};
        const P2 p1{g_SmoothWork[j + 1].x, g_SmoothWork[j + 1].y};
        const P2 p2{g_SmoothWork[j + 2].x, g_SmoothWork[j + 2].y};
        const P2 p3{g_SmoothWork[j + 3].x, g_SmoothWork[j + 3].y};
        const double t0 = 0.0;
        const double t1 = t0 + Knot(p0, p1);
        const double t2 = t1 + Knot(p1, p2);
        const double t3 = t2 + Knot(p2, p3);
        float prevX = p1.x;
        for (int32_t i = 0; i < iters; ++i) {
            const double t = t1 + double(i) * (t2 - t1) / double(iters);
            // Three rounds of blending reduce four points to one. At t equal to t1 the result is
            // p1, so the curve passes through its points.
            const P2 a1 = Lerp2((t1 - t) / (t1 - t0), p0, (t - t0) / (t1 - t0), p1);
            const P2 a2 = Lerp2((t2 - t) / (t2 - t1), p1, (t - t1) / (t2 - t1), p2);
            const P2 a3 = Lerp2((t3 - t) / (t3 - t2), p2, (t - t2) / (t3 - t2), p3);
            const P2 b1 = Lerp2((t2 - t) / (t2 - t0), a1, (t - t0) / (t2 - t0), a2);
            const P2 b2 = Lerp2((t3 - t) / (t3 - t1), a2, (t - t1) / (t3 - t1), a3);
            const P2 c = Lerp2((t2 - t) / (t2 - t1), b1, (t - t1) / (t2 - t1), b2);
            // Keeps x from running backwards or past the segment's end, since Evaluate's binary
            // search needs ascending x. This relies on the points themselves being in ascending
            // posx order.
            float x = std::max(c.x, prevX);
            x = std::min(x, p2.x);
            prevX = x;
            cache.push_back({x, c.y * scale + lo});
        }
    }
    // Each segment stops short of its end point, so the last point is added once here. Three
    // points with 4 iterations give 2 * 4 + 1 = 9 entries.
    cache.push_back({pts[n - 1]->posx, pts[n - 1]->value});
}

void CAnimCurveChannel::RebuildBezier() {
    std::vector<CCurvePoint*> pts;
    for (CCurvePoint* p : points)
        if (p != nullptr) pts.push_back(p);
    const size_t n = pts.size();
    if (n < 2) {
        g_DebugConsole->Output("Cannot evaluate bezier animation curve, a minimum of 2 points is required");
        return;
    }
    // Twice as many steps per segment as the smooth type: 4 iterations give 8.
    const int32_t m = 2 * std::max(iterations, 1);
    const float step = 1.0f / float(m);
    for (size_t j = 0; j + 1 < n; ++j) {
        const CCurvePoint& a = *pts[j];
        const CCurvePoint& b = *pts[j + 1];
        const P2 q0{a.posx, a.value};
        // Handles are offsets from their own point. A point at 0.2 with an outHandleX of 0.1 puts
        // the control point at 0.3.
        const P2 c1{a.posx + a.outHandleX, a.value + a.outHandleY};
        const P2 c2{b.posx + b.inHandleX, b.value + b.inHandleY};
        const P2 q1{b.posx, b.value};
        for (int32_t i = 0; i < m; ++i) {
            const float s = float(i) * step;
            const float u = 1.0f - s;
            const float w0 = u * u * u, w1 = 3.0f * u * u * s, w2 = 3.0f * u * s * s, w3 = s * s * s;
            cache.push_back({w0 * q0.x + w1 * c1.x + w2 * c2.x + w3 * q1.x, w0 * q0.y + w1 * c1.y + w2 * c2.y + w3 * q1.y});
        }
    }
    cache.push_back({pts[n - 1]->posx, pts[n - 1]->value});
}

float CAnimCurveChannel::Evaluate(float position) {
    if (NeedsRebuild()) {
        Rebuild();
        // Taken, not read: a point changed right after this rebuild gets a
        // later stamp and is not missed.
        changeStamp = int32_t(SequenceChangeCounter_Take());
    }
    const int32_t c = int32_t(cache.size());
    if (c == 0) return 0.0f;
    if (c == 1) return cache[0].y;
    // A NaN position reads as 0 (the comparisons below would keep it NaN).
    float u = std::isnan(position) ? 0.0f : std::min(std::max(position, 0.0f), 1.0f);
    // Narrows to the neighbouring pair around u, with hi always above lo, so mid + 1 stays in
    // range. For x values 0, 0.25, 0.5, 0.75, 1 and u = 0.6, mid goes 2, 3, 2 and the pair is 0.5
    // and 0.75.
    int32_t lo = 0, hi = c - 1, mid = hi / 2;
    while (mid != lo) {
        if (cache[size_t(mid)].x > u)
            hi = mid;
        else
            lo = mid;
        mid = (lo + hi) / 2;
    }
    const CurveCachePoint a = cache[size_t(mid)];
    const CurveCachePoint b = cache[size_t(mid + 1)];
    // Entries sharing an x form a vertical step, where the division below would be by zero.
    if (a.x == b.x) return a.y;
    return a.y + (u - a.x) / (b.x - a.x) * (b.y - a.y);
}

// --- curves ---------------------------------------------------------------------

CAnimCurve::CAnimCurve() {
    SetKind(OBJECT_KIND_ANIMCURVE);
    int32_t rows = 0;
    const NativeClassProperty* table = AnimCurve_PropertyRows(&rows);
    SequenceFamily_InitClass(this, &g_CurvePrototype, "AnimationCurve", "AnimationCurvePrototype", table, rows);
}

CAnimCurve::~CAnimCurve() {
    Unlist(this);
    std::free(name);
}

void CAnimCurve::SetName(const char* text) {
    std::free(name);
    name = DupText(text);
}

void CAnimCurve::AddChannel(CAnimCurveChannel* channel) {
    GC_WriteBarrier(this, channel);
    channels.push_back(channel);
}

bool CAnimCurve::Mark(uint32_t* markBits, int32_t bitCount) {
    if (!QXObjectBase::Mark(markBits, bitCount)) return false;
    for (CAnimCurveChannel* ch : channels)
        if (ch != nullptr) GC_AddToMarkStack(ch, false);
    return true;
}

void CAnimCurve::Free(bool keepTable) {
    Unlist(this);
    CSequenceBaseClass::Free(keepTable);
}

void CAnimCurve::PreFree() {
    Unlist(this);
    QXObjectBase::PreFree();
}

void CAnimCurve::UpdateChangeStamp() {
    // Compares against the stamp held on entry, so raising changeStamp midway does not affect the
    // test for later channels. From 5, channels at 7 and 6 leave it at 7.
    const int32_t s = changeStamp;
    for (CAnimCurveChannel* ch : channels)
        if (ch != nullptr && ch->HasChangedSince(s) && ch->changeStamp > changeStamp) changeStamp = ch->changeStamp;
}

// --- the table ------------------------------------------------------------------

namespace CAnimCurveManager {

CAnimCurve* GetCurve(int32_t index) {
    if (index < 0 || index >= g_Curves.capacity) return nullptr;
    return g_Curves.slots[index];
}

CAnimCurve* NewCurve() {
    CurveTable& t = g_Curves;
    // A full table doubles: 0, 1, 2, 4. The table is updated only after realloc succeeds, so a
    // failure leaves the old slots usable.
    if (t.count == t.capacity) {
        const int32_t grown = t.capacity == 0 ? 1 : t.capacity * 2;
        auto* slots = static_cast<CAnimCurve**>(std::realloc(t.slots, sizeof(CAnimCurve*) * size_t(grown)));
        if (slots == nullptr) return nullptr;
        // realloc leaves the added part uninitialised, and the search below relies on null marking
        // a free slot.
        for (int32_t i = t.capacity; i < grown; ++i) slots[i] = nullptr;
        t.slots = slots;
        t.capacity = grown;
    }
    // The lowest free slot wins, so the index of a removed curve can later belong to a different
    // one.
    for (int32_t i = 0; i < t.capacity; ++i) {
        if (t.slots[i] == nullptr) {
            CAnimCurve* curve = new CAnimCurve();
            t.slots[i] = curve;
            curve->index = i;
            ++t.count;
            AddGlobalObject(curve);
            return curve;
        }
    }
    return nullptr;
}

void DestroyCurve(CAnimCurve* curve) {
    // Without this check, null would match the first empty slot and count would be lowered for
    // nothing.
    if (curve == nullptr) return;
    CurveTable& t = g_Curves;
    for (int32_t i = 0; i < t.capacity; ++i) {
        if (t.slots[i] == curve) {
            t.slots[i] = nullptr;
            --t.count;
            curve->index = -1;
            // The curve leaves the table and the global objects but is not deleted here.
            RemoveGlobalObject(curve);
            return;
        }
    }
}

void SetLoaded(const std::vector<CAnimCurve*>& loaded) {
    Clear();
    CurveTable& t = g_Curves;
    if (loaded.empty()) return;
    t.slots = static_cast<CAnimCurve**>(std::calloc(loaded.size(), sizeof(CAnimCurve*)));
    if (t.slots == nullptr) return;
    t.capacity = int32_t(loaded.size());
    t.count = t.capacity;
    for (int32_t i = 0; i < t.capacity; ++i) {
        CAnimCurve* curve = loaded[size_t(i)];
        t.slots[i] = curve;
        // A null entry still takes up its slot, so later curves keep their position in the list as
        // their index.
        if (curve == nullptr) continue;
        curve->index = i;
        curve->editorFlag = 1;
        AddGlobalObject(curve);
    }
}

int32_t GetCount() { return g_Curves.count; }
// Loop over indices with this, not with the count: after slot 0 of two is emptied the count is 1,
// yet index 1 is still valid.
int32_t GetCapacity() { return g_Curves.capacity; }

void Clear() {
    CurveTable& t = g_Curves;
    for (int32_t i = 0; i < t.capacity; ++i) {
        CAnimCurve* curve = t.slots[i];
        if (curve == nullptr) continue;
        // Emptied before the removal, so an Unlist for this curve finds nothing to change.
        t.slots[i] = nullptr;
        curve->index = -1;
        RemoveGlobalObject(curve);
    }
    std::free(t.slots);
    t = CurveTable{};
}

}  // namespace CAnimCurveManager

bool AnimCurve_Exists(int32_t index) { return CAnimCurveManager::GetCurve(index) != nullptr; }

// The match is case-sensitive, and with duplicate names the lowest index is returned.
int32_t AnimCurve_Find(const char* name) {
    if (name == nullptr) return -1;
    for (int32_t i = 0; i < g_Curves.capacity; ++i) {
        const CAnimCurve* c = g_Curves.slots[i];
        if (c != nullptr && c->name != nullptr && std::strcmp(c->name, name) == 0) return i;
    }
    return -1;
}

// Appends in ascending order without clearing what the caller already has in the vector.
void AnimCurve_GetIds(std::vector<int32_t>& out) {
    for (int32_t i = 0; i < g_Curves.capacity; ++i)
        if (g_Curves.slots[i] != nullptr) out.push_back(i);
}

// The pointer still belongs to the curve and is invalid after SetName or destruction. Null means
// either no such curve or no name.
const char* AnimCurve_GetName(int32_t index) {
    const CAnimCurve* c = CAnimCurveManager::GetCurve(index);
    return c != nullptr ? c->name : nullptr;
}
