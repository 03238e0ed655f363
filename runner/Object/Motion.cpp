/*
 * Moves and turns an instance by probing candidate spots for collisions, then writing its position
 * or velocity through its setters. The commands resolve the instance first and leave without a
 * change when there is none. The bounce, contact and outside commands share one free-spot test,
 * whose flag picks which collision query runs. Angles are in degrees, and y offsets subtract the
 * sine because y grows downward.
 */
#include "runner/Object/Motion.h"

#include <cmath>
#include <cstdint>

#include "runner/Code/Error.h"
#include "runner/Object/Instance.h"
#include "runner/Object/InstanceQueries.h"

namespace motion_cpp {

constexpr float kPi = 3.1415927f;

// Nearest integer, halves to even, kept in double precision (a value past
// the integer range is never converted).
inline double RoundEven(float v) { return std::nearbyint(double(v)); }

inline bool FreeAt(CInstance* self, float x, float y, bool all) {
    return all ? Command_PlaceEmpty(self, x, y, -3) : Command_PlaceFree(self, x, y);
}

// Null still comes back after the error is raised, so callers must check it before touching the
// instance.
CInstance* Self(QXObjectBase* self) {
    CInstance* me = Instance_Of(self);
    if (me == nullptr) Error_Raise("current self is not an instance");
    return me;
}

inline float Radians(float degrees) { return degrees * kPi / 180.0f; }

// Steps of one pixel: maxDistance rounded, 1000 for none. A distance past
// the integer range (or NaN) takes the most steps an int holds, or none.
inline int64_t StepCount(float maxDistance) {
    // The negated comparison also catches NaN, which gets no steps, while zero and negatives get
    // 1000.
    if (!(maxDistance > 0.0f)) return std::isnan(maxDistance) ? 0 : 1000;
    // Halves go to even, so 2.5 gives 2 steps and 0.4 gives none.
    const double n = RoundEven(maxDistance);
    return n < 2147483647.0 ? int64_t(n) : 2147483647;
}

}  // namespace motion_cpp

bool Motion_PlaceTest(CInstance* instance, float x, float y, int32_t target, bool checkall) {
    QXObjectBase* self = reinterpret_cast<QXObjectBase*>(instance);
    if (target == -3) return checkall ? Command_PlaceEmpty(self, x, y, -3) : Command_PlaceFree(self, x, y);
    // Negated so that true means free, as in the -3 branch.
    return !Command_PlaceMeeting(self, x, y, target);
}

void Command_MoveBounce(QXObjectBase* self, bool advanced, bool all) {
    using namespace motion_cpp;
    CInstance* me = Self(self);
    if (me == nullptr) return;
    bool blocked = false;
    // A blocked start returns to the previous position, and the probes below run from there.
    if (!FreeAt(me, me->x, me->y, all)) {
        me->SetPosition(me->xprevious, me->yprevious);
        blocked = true;
    }
    const float x0 = me->x, y0 = me->y, s = me->speed;
    if (advanced) {
        const double rd = RoundEven(me->direction / 10.0f) * 10.0;
        // NaN and values outside the int range fail this test and become 0, as converting them
        // would be undefined.
        const int32_t d0 = std::fabs(rd) < 2147483647.0 ? int32_t(rd) : 0;
        float a = float(d0), b = float(d0);
        for (int32_t k = 0; k < 35; ++k) {
            a -= 10.0f;
            const float r = Radians(a);
            if (FreeAt(me, x0 + std::cos(r) * s, y0 - std::sin(r) * s, all)) break;
            blocked = true;
        }
        for (int32_t k = 0; k < 35; ++k) {
            b += 10.0f;
            const float r = Radians(b);
            if (FreeAt(me, x0 + std::cos(r) * s, y0 - std::sin(r) * s, all)) break;
            blocked = true;
        }
        // Mirrors the heading about the surface lying between the two free angles: heading 40 with
        // a = -90 and b = 90 gives 140. If no probe is free, the sum is d0 + 180, a plain
        // reversal.
        if (blocked) me->SetDirection(a + b + 180.0f - float(d0));
        return;
    }
    const float h = me->hspeed, v = me->vspeed;
    const bool fx = FreeAt(me, x0 + h, y0, all);
    const bool fy = FreeAt(me, x0, y0 + v, all);
    const bool fxy = FreeAt(me, x0 + h, y0 + v, all);
    if (!fx) {
        me->SetHSpeed(-h);
        if (!fy) me->SetVSpeed(-v);
    } else if (!fy) {
        me->SetVSpeed(-v);
    } else if (!fxy) {
        // Each axis is free alone but the diagonal is not, as at a corner, so both reverse.
        me->SetHSpeed(-h);
        me->SetVSpeed(-v);
    }
}

void Command_MoveContact(QXObjectBase* self, float direction, float maxDistance, bool all) {
    using namespace motion_cpp;
    CInstance* me = Self(self);
    if (me == nullptr) return;
    const int64_t n = StepCount(maxDistance);
    const float r = Radians(direction);
    const float dx = std::cos(r), dy = -std::sin(r);
    if (!FreeAt(me, me->x, me->y, all)) return;
    for (int64_t k = 0; k < n; ++k) {
        const float nx = me->x + dx, ny = me->y + dy;
        // Tested before the move, so the instance stops at the last free spot.
        if (!FreeAt(me, nx, ny, all)) break;
        me->SetPosition(nx, ny);
    }
}

void Command_MoveOutside(QXObjectBase* self, float direction, float maxDistance, bool all) {
    using namespace motion_cpp;
    CInstance* me = Self(self);
    if (me == nullptr) return;
    const int64_t n = StepCount(maxDistance);
    const float r = Radians(direction);
    const float dx = std::cos(r), dy = -std::sin(r);
    if (FreeAt(me, me->x, me->y, all)) return;
    for (int64_t k = 0; k < n; ++k) {
        // Moves before testing, so the instance may still overlap when the steps run out.
        me->SetPosition(me->x + dx, me->y + dy);
        if (FreeAt(me, me->x, me->y, all)) break;
    }
}

void Command_MoveTowardsPoint(QXObjectBase* self, float x, float y, float speed) {
    // Quietly nothing for a struct.
    CInstance* me = Instance_Of(self);
    if (me == nullptr) return;
    me->SetHSpeed(x - me->x);
    me->SetVSpeed(y - me->y);
    // Set last, so the distance to the point does not remain as the speed.
    me->SetSpeed(speed);
}

void Command_MoveSnap(QXObjectBase* self, float hsnap, float vsnap) {
    using motion_cpp::RoundEven;
    CInstance* me = motion_cpp::Self(self);
    if (me == nullptr) return;
    // A spacing of zero or less leaves that axis alone. With 16, x = 40 gives 2.5, rounds to 2 and
    // lands on 32.
    const float nx = hsnap > 0.0f ? float(RoundEven(me->x / hsnap)) * hsnap : me->x;
    const float ny = vsnap > 0.0f ? float(RoundEven(me->y / vsnap)) * vsnap : me->y;
    me->SetPosition(nx, ny);
}
