/*
 * Raises the events that come up by themselves each frame. Step, alarm, room, view and joystick
 * events go through Visit with a callback that decides for one instance; timelines walk the room's
 * active list instead and apply the same stamp test themselves. The view events compare instance
 * boxes with shapes built from the cameras before the first view event runs. The joystick part
 * rests on two cached facts, whether the game has such events and which joysticks answered, and
 * Joystick_Reset clears both.
 */
#include "runner/Run/FrameEvents.h"
#include "runner/Debug/ProfileScope.h"

#include <cmath>

#include "runner/CommandLine.h"
#include "runner/Graphics/Camera.h"
#include "runner/Object/Collision.h"
#include "runner/Object/EngineGlobals.h"
#include "runner/Object/Instance.h"
#include "runner/Object/InstanceQueues.h"
#include "runner/Object/Object.h"
#include "runner/Object/ObjectLists.h"
#include "runner/Room/Room.h"
#include "runner/Run/EventPass.h"
#include "runner/Run/Events.h"
#include "runner/Run/FrameTick.h"
#include "runner/Run/Run_Main.h"
#include "runner/Run/TimeLine.h"
#include "runner/Sequence/TimeSource.h"
#include "runner/Sprite/Sprite_Class.h"

namespace frame_events {

using event_pass::Skipped;
using event_pass::TakeStamp;
using event_pass::Visit;

constexpr int32_t kOtherOutsideRoom = 0;
constexpr int32_t kOtherBoundary = 1;
// Eight consecutive sub-types from each of these two, one per view: view 3 raises 43 when outside
// and 53 on its boundary.
constexpr int32_t kOtherOutsideView = 40;
constexpr int32_t kOtherBoundaryView = 50;

bool OnUiLayer(const CInstance* i) { return (i->instanceFlags & kInstanceCollisionSpace1) != 0; }

// A valid mask is enough: an instance with a mask but no sprite is tested by its box, not by its
// point.
bool HasShape(const CInstance* i) { return Sprite_Exists(i->spriteIndex) || Sprite_Exists(i->maskIndex); }

struct Box {
    float left, top, right, bottom;
};

// Without sprite or mask the box shrinks to the point (x, y), so the overlap tests work for it
// unchanged.
Box InstanceBox(CInstance* i) {
    if (!HasShape(i)) return {i->x, i->y, i->x, i->y};
    i->RefreshCollisionBounds(true);
    return {i->bboxLeft, i->bboxTop, i->bboxRight, i->bboxBottom};
}

// A view's shape: the corners of clip space mapped back into the room
// through its camera's inverse view-projection (so a point inside has a
// negative side for every edge) and the rectangle around them. A view
// without a camera has a zero rectangle and no edges.
struct ViewShape {
    // Must be asked before the edge tests: with all edges zero, Side gives 0 everywhere and
    // Separated would answer true for every box.
    bool hasCamera;
    float px[4], py[4];
    // Edge k runs from corner k to the next one, the last back to corner 0. The edges are not
    // normalised, so Side gives a usable sign but a scaled distance.
    float ex[4], ey[4];
    float left, top, right, bottom;

    // Cross product of edge e with the vector from its first corner to the point, 0 on the edge's
    // line. For a corner (0, 0) and an edge (10, 0), the point (5, 3) gives 3 * 10 - 5 * 0 = 30.
    float Side(float x, float y, int32_t e) const { return (y - py[e]) * ex[e] - (x - px[e]) * ey[e]; }
};

// Truncation towards zero to an int32; a value beyond its range (a camera
// a script moved far away) is held at the range's end, NaN gives 0.
float TruncateToInt32(float v) {
    // Only NaN differs from itself; casting it to an integer would be undefined.
    if (!(v == v)) return 0.0f;
    // 2147483520 is the largest float below 2^31. Casting 2^31 or more to int32 would be
    // undefined.
    if (v >= 2147483520.0f) return 2147483520.0f;
    if (v <= -2147483648.0f) return -2147483648.0f;
    return static_cast<float>(static_cast<int32_t>(v));
}

ViewShape BuildViewShape(const RoomView& v) {
    ViewShape s{};
    CCamera* camera = g_CameraManager.GetCamera(v.cameraId);
    s.hasCamera = camera != nullptr;
    if (camera == nullptr) return s;
    if (camera->IsDirty()) camera->Update();
    float m[16];
    camera->GetInvViewProjMat(m);
    // Rows 0, 1 and 3 of the row-vector matrix: the images of clip x, clip y
    // and the origin.
    const float ax = m[0], ay = m[1], cx = m[4], cy = m[5], ox = m[12], oy = m[13];
    // The corners go round the outline, from clip (-1, 1) over (1, 1) and (1, -1) to (-1, -1), so
    // that neighbours in the arrays share an edge.
    s.px[0] = ox + cx - ax; s.py[0] = oy + cy - ay;
    s.px[1] = ox + cx + ax; s.py[1] = oy + cy + ay;
    s.px[2] = ox + ax - cx; s.py[2] = oy + ay - cy;
    s.px[3] = ox - ax - cx; s.py[3] = oy - ay - cy;
    float l = s.px[0], r = s.px[0], t = s.py[0], b = s.py[0];
    for (int32_t k = 0; k < 4; ++k) {
        s.ex[k] = s.px[(k + 1) % 4] - s.px[k];
        s.ey[k] = s.py[(k + 1) % 4] - s.py[k];
        l = std::fmin(l, s.px[k]); r = std::fmax(r, s.px[k]);
        t = std::fmin(t, s.py[k]); b = std::fmax(b, s.py[k]);
    }
    // Only the rectangle is cut to whole units, 10.7 to 10 and -10.7 to -10; corners and edges
    // keep their fractions.
    s.left = TruncateToInt32(l);
    s.top = TruncateToInt32(t);
    s.right = TruncateToInt32(r);
    s.bottom = TruncateToInt32(b);
    return s;
}

// Touching counts as overlapping. Around a turned view the rectangle is larger than the view, so a
// hit needs Separated to confirm it.
bool Overlaps(const Box& b, const ViewShape& v) {
    return b.right >= v.left && b.left <= v.right && b.bottom >= v.top && b.top <= v.bottom;
}

// Some edge has every corner of the box on or beyond it.
bool Separated(const Box& b, const ViewShape& v) {
    // Only the view's edges are tried here. Overlaps covers the box's own axes, and both together
    // make a full separating-axis test of two convex shapes.
    const float cx[4] = {b.left, b.right, b.right, b.left};
    const float cy[4] = {b.top, b.top, b.bottom, b.bottom};
    for (int32_t e = 0; e < 4; ++e) {
        bool all = true;
        for (int32_t k = 0; k < 4 && all; ++k) all = v.Side(cx[k], cy[k], e) >= 0.0f;
        if (all) return true;
    }
    return false;
}

// Strict, unlike Separated: a corner exactly on an edge is not beyond it. Called once Separated
// has answered false, so a hit means that the box straddles the outline.
bool SomeCornerBeyond(const Box& b, const ViewShape& v) {
    const float cx[4] = {b.left, b.right, b.right, b.left};
    const float cy[4] = {b.top, b.top, b.bottom, b.bottom};
    for (int32_t e = 0; e < 4; ++e)
        for (int32_t k = 0; k < 4; ++k)
            if (v.Side(cx[k], cy[k], e) > 0.0f) return true;
    return false;
}

// --- joysticks ---
LegacyJoystickDevice g_joystickDevice = {nullptr, nullptr};
// Bits 0 and 1 of the word tell which joystick answered the last probe; this bit asks for a new
// probe before the next read.
constexpr uint32_t kJoystickReprobe = 1u << 16;
uint32_t g_joystickWord = kJoystickReprobe;
bool g_joystickUseComputed = false;
bool g_joystickUsed = false;

void ProbeJoysticks() {
    // Clears the two presence bits only, so a probe request in the same word survives.
    g_joystickWord &= ~3u;
    for (int32_t n = 0; n < 2; ++n)
        if (g_joystickDevice.probe != nullptr && g_joystickDevice.probe(n)) g_joystickWord |= 1u << n;
}

bool JoystickEventsUsed() {
    if (!g_joystickUseComputed) {
        int64_t sum = 0;
        // The sub-types HandleJoystick can raise: directions 16 to 19 and buttons 21 to 28 for
        // joystick 0, 31 to 34 and 36 to 43 for joystick 1. A change to the numbering there must
        // be made here too.
        const int32_t ranges[4][2] = {{16, 19}, {21, 28}, {31, 34}, {36, 43}};
        for (const auto& r : ranges)
            for (int32_t s = r[0]; s <= r[1]; ++s) sum += g_EventObjectCounts[kEventMouse][s];
        g_joystickUsed = sum > 0;
        g_joystickUseComputed = true;
    }
    return g_joystickUsed;
}

}  // namespace frame_events

void Run_PerformEventOnList(int32_t type, int32_t subType) {
    const int64_t stamp = frame_events::TakeStamp();
    frame_events::Visit(type, subType, stamp, [&](CInstance* i) { Instance_PerformEvent(i, i, type, subType); });
}

void Run_PerformEventOnListDirect(int32_t type, int32_t subType) {
    const int64_t stamp = frame_events::TakeStamp();
    frame_events::Visit(type, subType, stamp,
                        [&](CInstance* i) { PerformEventDirect(i, i, i->objectIndex, type, subType); });
}

void HandleStep(int32_t kind) {
    VN_PROFILE_SCOPE(kProfileCategoryEngine, kProfileHandleStep);
    Run_PerformEventOnList(kEventStep, kind);
}

void HandleAlarm() {
    VN_PROFILE_SCOPE(kProfileCategoryEngine, kProfileHandleAlarm);
    // One stamp serves all alarm numbers, so an instance created by the event of alarm 0 is not
    // counted down by alarm 1 in the same frame.
    const int64_t stamp = frame_events::TakeStamp();
    for (int32_t k = 0; k < kInstanceAlarmCount; ++k) {
        frame_events::Visit(kEventAlarm, k, stamp, [&](CInstance* i) {
            const int32_t a = i->GetAlarm(k);
            // An alarm of 1 becomes 0 and fires, 0 becomes -1 without firing, and -1 rests. The
            // value is read again below, after the countdown.
            if (a >= 0) i->SetAlarm(k, a - 1);
            if (i->GetAlarm(k) == 0) Instance_PerformEvent(i, i, kEventAlarm, k);
        });
    }
}

void HandleOther() {
    VN_PROFILE_SCOPE(kProfileCategoryEngine, kProfileHandleOther);
    using namespace frame_events;
    CRoom* room = g_RunRoom;
    if (room == nullptr) return;
    const float w = static_cast<float>(room->width);
    const float h = static_cast<float>(room->height);

    Visit(kEventOther, kOtherOutsideRoom, TakeStamp(), [&](CInstance* i) {
        bool outside;
        if (!HasShape(i)) {
            outside = i->x < 0 || i->x > w || i->y < 0 || i->y > h;
        } else {
            i->RefreshCollisionBounds(true);
            // The whole box must have left: in a room 640 wide, a left side at 640 is still inside
            // and one at 641 is outside.
            outside = i->bboxRight < 0 || i->bboxLeft > w || i->bboxBottom < 0 || i->bboxTop > h;
        }
        if (outside) {
            // Once on leaving: the flag remembers until the instance is back.
            if ((i->instanceFlags & kInstanceOutsideRoom) == 0) Instance_PerformEvent(i, i, kEventOther, kOtherOutsideRoom);
            // Set after the event has run, so the event's code still finds the flag clear.
            i->instanceFlags |= kInstanceOutsideRoom;
        } else {
            i->instanceFlags &= ~kInstanceOutsideRoom;
        }
    });

    // Keeps no flag, so the event repeats each frame while part of the box, or all of it, lies
    // beyond a side of the room.
    Visit(kEventOther, kOtherBoundary, TakeStamp(), [&](CInstance* i) {
        if (OnUiLayer(i)) return;
        bool crosses;
        if (!HasShape(i)) {
            crosses = i->x < 0 || i->x > w || i->y < 0 || i->y > h;
        } else {
            i->RefreshCollisionBounds(true);
            crosses = i->bboxLeft < 0 || i->bboxRight > w || i->bboxTop < 0 || i->bboxBottom > h;
        }
        if (crosses) Instance_PerformEvent(i, i, kEventOther, kOtherBoundary);
    });

    if (room->viewsEnabled == 0) return;
    // Built once for both passes below, so a view event that moves a camera does not change the
    // shapes the later instances are tested against.
    ViewShape shapes[8]{};
    for (int32_t v = 0; v < 8; ++v)
        if (room->views[v].visible != 0) shapes[v] = BuildViewShape(room->views[v]);

    // Shared by the eight views: an instance created by the event of view 0 is not tested against
    // the others in this pass.
    const int64_t outsideStamp = TakeStamp();
    for (int32_t v = 0; v < 8; ++v) {
        if (room->views[v].visible == 0) continue;
        const ViewShape& s = shapes[v];
        Visit(kEventOther, kOtherOutsideView + v, outsideStamp, [&](CInstance* i) {
            if (OnUiLayer(i)) return;
            const Box b = InstanceBox(i);
            // The cheap rectangle test goes first. A view without a camera is just the point (0,
            // 0), so an instance is outside it unless its box touches the room's origin.
            if (!Overlaps(b, s) || (s.hasCamera && Separated(b, s)))
                Instance_PerformEvent(i, i, kEventOther, kOtherOutsideView + v);
        });
    }
    // A fresh stamp lets instances created by the outside-view events take part in this pass.
    const int64_t boundaryStamp = TakeStamp();
    for (int32_t v = 0; v < 8; ++v) {
        if (room->views[v].visible == 0) continue;
        const ViewShape& s = shapes[v];
        Visit(kEventOther, kOtherBoundaryView + v, boundaryStamp, [&](CInstance* i) {
            if (OnUiLayer(i) || !HasShape(i)) return;
            const Box b = InstanceBox(i);
            if (!Overlaps(b, s)) return;
            // With a camera the box must both meet the view and reach past an edge; a box that
            // surrounds the view counts too. Without one, a box that passed Overlaps contains (0,
            // 0) and so meets the second condition.
            const bool crosses = s.hasCamera ? !Separated(b, s) && SomeCornerBeyond(b, s)
                                             : b.right >= s.right || b.left <= s.left || b.bottom >= s.bottom ||
                                                   b.top <= s.top;
            if (crosses) Instance_PerformEvent(i, i, kEventOther, kOtherBoundaryView + v);
        });
    }
}

void HandleTimeLines() {
    CRoom* room = g_RunRoom;
    if (room == nullptr) return;
    const int64_t stamp = frame_events::TakeStamp();
    for (CInstance* i = room->active.first; i != nullptr;) {
        // Read before any moment runs, so the walk does not depend on this instance's link
        // afterwards.
        CInstance* next = i->roomNext;
        InstancePathRecord* r = i->path;
        const CTimeLine* t = r != nullptr ? TimeLine_Data(r->timelineIndex) : nullptr;
        // Without a record t is null, so past this test r is known to be set.
        if (frame_events::Skipped(i, stamp) || (i->instanceFlags & kInstanceTimelineRunning) == 0 || t == nullptr ||
            t->GetMomentCount() == 0) {
            i = next;
            continue;
        }
        // Copies, because a moment may change the record while the loops below still need the
        // range they began with.
        const int32_t index = r->timelineIndex;
        const float pos = r->timelinePosition;
        const float spd = r->timelineSpeed;
        if (spd > 0) {
            // Runs pos <= time < pos + speed: at position 4 with speed 2 the moments at 4 and 5
            // run, and the one at 6 waits for the next frame.
            const int32_t end = t->FirstMomentAtOrAfter(static_cast<double>(pos) + spd);
            for (int32_t m = t->FirstMomentAtOrAfter(pos); m < end; ++m) TimeLine_PerformMoment(i, i, index, m);
        } else if (spd == 0) {
            // At speed 0 only a position moved from outside runs anything: the moments from the
            // previous position up to, but without, the present one.
            const int32_t end = t->FirstMomentAtOrAfter(pos);
            for (int32_t m = t->FirstMomentAtOrAfter(r->timelinePositionPrevious); m < end; ++m)
                TimeLine_PerformMoment(i, i, index, m);
        } else {
            // p + s < time <= p, the latest first.
            const int32_t end = t->LastMomentAtOrBefore(static_cast<double>(pos) + spd);
            for (int32_t m = t->LastMomentAtOrBefore(pos); m > end; --m)
                TimeLine_PerformMoment(i, i, index, m);
        }
        // A moment may have replaced the record's timeline or moved it.
        r = i->path;
        if (r->timelinePosition == pos) i->SetTimelinePosition(pos + spd);
        r->timelinePositionPrevious = pos;
        // A moment may also have deleted the timeline: it is looked up again.
        t = TimeLine_Data(index);
        if ((i->instanceFlags & kInstanceTimelineLoops) != 0 && t != nullptr && t->GetMomentCount() > 0) {
            const float last = static_cast<float>(t->GetMomentTime(t->GetMomentCount() - 1));
            if (spd >= 0) {
                // Strictly past the last moment, so that one still gets its turn: with the last at
                // 30, position 30 stays and 31 goes back to 0, not to 1.
                if (r->timelinePosition > last) i->SetTimelinePosition(0);
            } else if (r->timelinePosition < 0) {
                i->SetTimelinePosition(last);
            }
        }
        i = next;
    }
}

// The delta time was measured at the end of an earlier tick; this frame's own is not known yet.
void HandleTimeSources() { TimeSource_HandleFrame(g_FrameTiming.deltaTime); }

void HandleJoystick() {
    using namespace frame_events;
    if (g_NoDirectInput) return;
    if (!JoystickEventsUsed()) return;
    if ((g_joystickWord & kJoystickReprobe) != 0) {
        g_joystickWord &= ~kJoystickReprobe;
        ProbeJoysticks();
    }
    for (int32_t n = 0; n < 2; ++n) {
        if ((g_joystickWord & (1u << n)) == 0 || g_joystickDevice.read == nullptr) continue;
        LegacyJoystickState s{};
        // A failed read skips the joystick for this frame only; its presence bit stays.
        if (!g_joystickDevice.read(n, &s)) continue;
        // Base of the joystick's sub-types: button 1 is b + 5, so 21 for joystick 0 and 36 for
        // joystick 1.
        const int32_t b = n == 0 ? 16 : 31;
        // An axis value from 20000 to 44000 is the dead zone. Beyond it the event repeats each
        // frame while the stick is held.
        if (s.x < 20000) Run_PerformEventOnList(kEventMouse, b);
        if (s.x > 44000) Run_PerformEventOnList(kEventMouse, b + 1);
        if (s.y < 20000) Run_PerformEventOnList(kEventMouse, b + 2);
        if (s.y > 44000) Run_PerformEventOnList(kEventMouse, b + 3);
        for (int32_t button = 1; button <= 8; ++button)
            if ((s.buttons & (1u << (button - 1))) != 0) Run_PerformEventOnList(kEventMouse, b + 4 + button);
    }
}

void Joystick_Refresh() {
    if (frame_events::JoystickEventsUsed()) frame_events::ProbeJoysticks();
}

// Copies the two pointers, so the caller's struct need not outlive the call. It does not probe:
// the presence bits change with the next probe.
void Joystick_SetDevice(const LegacyJoystickDevice* device) {
    frame_events::g_joystickDevice = device != nullptr ? *device : LegacyJoystickDevice{nullptr, nullptr};
}

// The event counts of the new game must be in place before the next query, because its answer is
// cached again.
void Joystick_Reset() {
    frame_events::g_joystickWord = frame_events::kJoystickReprobe;
    frame_events::g_joystickUseComputed = false;
    frame_events::g_joystickUsed = false;
}
