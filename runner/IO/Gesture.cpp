/*
 * Turns the held state and position of the pointer devices into tap, drag, flick, pinch and rotate
 * events for game instances. Gesture_Step drives it once per step: it refreshes the touch tracks,
 * updates the active gestures, dispatches the events they queued, and then looks for new gestures.
 * A held device that no gesture uses starts as an undecided one, which replaces itself with a tap
 * or a drag, while pairs of tracks are tested for pinch and rotate. A gesture finishes by setting
 * its state to -1, and the step then deletes it. Each event carries a map that lives until the
 * next step clears the queue, so receivers must not keep the handle. Thresholds are compared in
 * inches and microseconds, which makes them independent of screen density and step rate.
 */
#include "runner/IO/Gesture.h"

#include <cmath>
#include <string>
#include <vector>

#include "runner/Code/Arguments.h"
#include "runner/Code/RValue.h"
#include "runner/Code/BuiltinFunctions.h"
#include "runner/IO/Quor_GUI.h"
#include "runner/IO/GR_Window.h"
#include "runner/IO/IO_Main.h"
#include "runner/Support/DsContainers.h"
#include "runner/Support/Timing.h"
#include "runner/Win32/Win32_Process.h"

// The gesture_* setters write these values and the updates read them afresh, so a change also
// applies to a gesture already under way. Times are in microseconds, distances in inches, flick
// speed in inches per second and angles in degrees.
GestureSettings g_GestureSettings;

namespace gesture {

// Each step adds one sample per held touch, so at 60 steps a second the ring covers about one
// second. DetectRotate cannot look further back than that.
constexpr int32_t kRing = 64;
constexpr float kDegToRad = 0.017453292f;
constexpr float kRadToDeg = 57.295776f;
constexpr float kPi = 3.14159265f;
constexpr float kTwoPi = 6.2831855f;

// These numbers are the sub-types handed to the collect and dispatch hooks. kRotateEnd has to stay
// the highest, because Gesture_EventSubtype and CountHandlers derive the valid range from it.
enum Kind : int32_t {
    kTap = 0, kDoubleTap = 1, kDragStart = 2, kDragging = 3, kDragEnd = 4, kFlick = 5,
    kPinchStart = 6, kPinchIn = 7, kPinchOut = 8, kPinchEnd = 9,
    kRotateStart = 10, kRotating = 11, kRotateEnd = 12,
};

struct Sample {
    int64_t time;
    int32_t x, y;
    // The position in inches, converted with the DPI in force when the sample was taken. Distances
    // and angles between touches use these, so unequal horizontal and vertical DPI does not
    // distort them.
    float ix, iy;
};

struct Track {
    int32_t device;
    int32_t touchId;
    Sample start;
    Sample ring[kRing];
    // head is the next slot to write and tail the oldest sample. They are equal only before the
    // first Add, so Latest and Previous may not be called until then; UpdateTouches adds a sample
    // as soon as it creates a track.
    int32_t head = 0, tail = 0;
    bool ended = false;
    int64_t endTime = -1;

    void Add(int64_t now, int32_t x, int32_t y) {
        ring[head] = Sample{now, x, y, static_cast<float>(x) / Gesture_DpiX(), static_cast<float>(y) / Gesture_DpiY()};
        head = (head + 1) % kRing;
        // When the writer catches up with the tail, the oldest sample is dropped. The 64th Add
        // fills slot 63, head wraps to 0 and tail moves to 1, so at most 63 samples are held.
        if (head == tail) tail = (tail + 1) % kRing;
    }
    int32_t Newest() const { return (head + kRing - 1) % kRing; }
    const Sample& Latest() const { return ring[Newest()]; }
    // The sample before the newest, or the newest when there is one.
    const Sample& Previous() const {
        const int32_t n = Newest();
        return n == tail ? ring[n] : ring[(n + kRing - 1) % kRing];
    }
};

struct EventRecord {
    int32_t kind;
    int32_t map;
    std::vector<int32_t> ids;
};

// Each pointer is tested before it is called, so a null hook merely turns off its part.
GestureInstanceHooks g_instanceHooks{nullptr, nullptr, nullptr};

// Owns the tracks. Gestures refer to them by touch id and never keep a pointer, since a track is
// deleted one step after its release.
std::vector<Track*> g_tracks;
// Holds the events of the current step together with their maps. Only Gesture_ClearEventQueue
// destroys the maps, so events have to leave the queue through it.
std::vector<EventRecord> g_queue;
// -1 means not counted yet. A count of 0 makes Gesture_Step return at once.
int32_t g_handlerCount = -1;
// Ids only count up, so a device pressed again gets a new id and a two-finger gesture cannot
// mistake the new touch for its old one.
int32_t g_nextTouchId = 0;
int32_t g_nextGestureId = 0;

Track* FindTrack(int32_t touchId) {
    for (Track* t : g_tracks)
        if (t->touchId == touchId) return t;
    return nullptr;
}

int32_t DeviceX(int32_t d) { return IO_GetDeviceX(d); }
int32_t DeviceY(int32_t d) { return IO_GetDeviceY(d); }
bool Down(int32_t d) { return IO_Button_Down(1, d); }

// Brings the difference of two angles to the shorter way round. Going from 6.2 to 0.1 gives -6.1,
// which becomes about 0.18. Both angles lie between 0 and 2π, so one correction is enough.
float Wrap(float change) {
    if (change > kPi) change -= kTwoPi;
    else if (change < -kPi) change += kTwoPi;
    return change;
}

// The angle of (dx, dy) from the +y axis, 0 to 2π; false for a zero vector.
bool AngleOf(float dx, float dy, float* angle) {
    const float length = std::sqrt(dx * dx + dy * dy);
    // Written as a negated test so that a NaN length is refused along with zero, before it is used
    // as a divisor.
    if (!(length > 0)) return false;
    // The clamp keeps rounding from pushing the cosine past 1, where acos would give NaN. acos
    // covers only half a turn, so a negative dx is mirrored: (1, 0) gives π/2 and (-1, 0) gives
    // 3π/2.
    float a = std::acos(std::fmax(-1.0f, std::fmin(1.0f, dy / length)));
    if (dx / length < 0) a = kTwoPi - a;
    *angle = a;
    return true;
}

// Converts through the given view when there is one and it accepts the point. Otherwise the
// general window conversion fills rx and ry, so they are set on both paths.
void RoomOf(int32_t view, float x, float y, float* rx, float* ry) {
    if (view < 0 || !GR_View_WindowToView(view, x, y, rx, ry, true)) GR_Window_ToRoomCoords(x, y, rx, ry, true);
}

// Fills the list with the instances that take this event kind at the point. Without append the
// list is emptied first, even when no hook is set, so instances from an earlier event do not stay
// in it.
void CollectInstances(int32_t subType, float x, float y, std::vector<int32_t>* list, bool append) {
    if (!append) list->clear();
    if (g_instanceHooks.collect != nullptr) g_instanceHooks.collect(subType, x, y, list, append);
}

// Copies the id list, so the record stays valid after the gesture changes its own list or is
// deleted.
void Queue(int32_t kind, int32_t map, const std::vector<int32_t>& ids) { g_queue.push_back(EventRecord{kind, map, ids}); }

int32_t NewMap() {
    DsMutexHold hold;
    return DsMap_Create();
}
void Add(int32_t map, const char* key, double value) { DsMap_AddReal(map, key, value); }

// --- the gesture classes ------------------------------------------------------------

class CGesture {
public:
    CGesture() : id(g_nextGestureId++) {}
    virtual ~CGesture() = default;
    virtual void Update(int64_t now) = 0;
    virtual bool UsesDevice(int32_t device) const = 0;
    virtual bool UsesTouchId(int32_t touchId) const = 0;
    virtual int32_t GetFingerCount() const = 0;

    int32_t id;
    // The class of gesture, in a numbering of its own: 0 undecided, 1 tap, 2 double tap, 3 drag, 4
    // pinch, 5 rotate. Do not mix it with the event kinds, where 4 is kDragEnd.
    int32_t kind = -1;
    std::vector<int32_t> instances;
    // -2 stands until the derived constructor sets 0, and -1 marks a finished gesture that
    // Gesture_Step will delete. What the values from 0 up mean is up to each class.
    int32_t state = -2;
    int64_t startTime = 0, lastUpdateTime = 0;
};

// Owns the gestures. Updates append to it while Gesture_Step is walking it, so code on that path
// must not keep iterators or references into it.
std::vector<CGesture*> g_gestures;
void Append(CGesture* g) { g_gestures.push_back(g); }

class CSingleFingerGesture : public CGesture {
public:
    // Start and current position are separate because a tap is created after the release, when the
    // press point and the release point may differ.
    CSingleFingerGesture(int32_t d, int64_t now, int32_t sx, int32_t sy, int32_t cx, int32_t cy) : device(d) {
        state = 0;
        startTime = lastUpdateTime = now;
        startX = sx, startY = sy;
        curX = prevX = cx, curY = prevY = cy;
        offX = curX - startX, offY = curY - startY;
    }
    bool UsesDevice(int32_t d) const override { return d == device; }
    // Single-finger gestures are tied to a device and claim no touch id. PairTaken therefore
    // ignores them, and a pinch can begin while its fingers are still dragging.
    bool UsesTouchId(int32_t) const override { return false; }
    int32_t GetFingerCount() const override { return 1; }

    virtual void TrackPosition(int64_t) {
        // After a release the last held position and the one before it are kept. Drag uses their
        // difference for the flick speed, and the end events report the last point that was
        // touched.
        if (!Down(device)) return;
        prevX = curX, prevY = curY;
        curX = DeviceX(device), curY = DeviceY(device);
        offX = curX - startX, offY = curY - startY;
        // A view once found is kept for the life of the gesture, so a finger that crosses into
        // another view is still converted through the first one.
        if (viewIndex == -1) viewIndex = GR_Window_ViewAtPoint(static_cast<float>(curX), static_cast<float>(curY));
    }
    // Builds the event map and returns its handle; nothing is sent here. The caller has to pass
    // the handle to Queue, which takes over its destruction.
    virtual int32_t SendEvent(int32_t x, int32_t y, int32_t px, int32_t py, int64_t) {
        const float fx = float(x), fy = float(y), fpx = float(px), fpy = float(py);
        float rx, ry, rpx, rpy, gx, gy, gpx, gpy, rsx, rsy, gsx, gsy;
        RoomOf(viewIndex, fx, fy, &rx, &ry);
        RoomOf(viewIndex, fpx, fpy, &rpx, &rpy);
        RoomOf(viewIndex, float(startX), float(startY), &rsx, &rsy);
        GUI_TransformPoint(fx, fy, &gx, &gy);
        GUI_TransformPoint(fpx, fpy, &gpx, &gpy);
        GUI_TransformPoint(float(startX), float(startY), &gsx, &gsy);
        // All coordinate conversions are finished before the hold is taken, so it spans only the
        // work on the map.
        DsMutexHold hold;
        const int32_t m = DsMap_Create();
        Add(m, "gesture", id);
        Add(m, "touch", device);
        Add(m, "posX", rx);
        Add(m, "posY", ry);
        Add(m, "rawposX", x);
        Add(m, "rawposY", y);
        Add(m, "guiposX", gx);
        Add(m, "guiposY", gy);
        Add(m, "diffX", rx - rpx);
        Add(m, "diffY", ry - rpy);
        Add(m, "rawdiffX", x - px);
        Add(m, "rawdiffY", y - py);
        Add(m, "guidiffX", gx - gpx);
        Add(m, "guidiffY", gy - gpy);
        Add(m, "rawstartposX", startX);
        Add(m, "rawstartposY", startY);
        Add(m, "guistartposX", gsx);
        Add(m, "guistartposY", gsy);
        Add(m, "viewstartposX", rsx);
        Add(m, "viewstartposY", rsy);
        return m;
    }
    float OffsetInches() const { return Gesture_DistanceInInches(float(offX), float(offY)); }
    // A tap or double-tap event at (x, y): the list rebuilt for its sub-type.
    void QueueTapLike(int32_t k, int32_t x, int32_t y, int32_t px, int32_t py, int64_t now, int32_t tapCount) {
        const int32_t m = SendEvent(x, y, px, py, now);
        if (tapCount > 0) Add(m, "tapcount", tapCount);
        // The instances are looked up anew at the event point, since a tap does not stay bound to
        // the instances under an earlier one.
        CollectInstances(k, float(x), float(y), &instances, false);
        Queue(k, m, instances);
    }

    int32_t device;
    int32_t viewIndex = -1;
    int32_t curX, curY, prevX, prevY, startX, startY, offX, offY;
};

class CGestureDrag : public CSingleFingerGesture {
public:
    CGestureDrag(int32_t d, int64_t now, int32_t sx, int32_t sy) : CSingleFingerGesture(d, now, sx, sy, sx, sy) {
        kind = 3;
    }
    void Update(int64_t now) override {
        TrackPosition(now);
        if (state == 0) {
            prevX = startX, prevY = startY;
            // Instances for all four drag kinds are collected at the press point, so those under
            // the finger at the start go on receiving the drag after the finger has left them.
            CollectInstances(kDragStart, float(startX), float(startY), &instances, false);
            for (int32_t k : {kDragging, kDragEnd, kFlick})
                CollectInstances(k, float(startX), float(startY), &instances, true);
            Queue(kDragStart, SendEvent(startX, startY, startX, startY, now), instances);
            state = 1;
            return;
        }
        if (Down(device)) {
            // A finger held still sends nothing, so receivers cannot count on one dragging event
            // per step.
            if (curX != prevX || curY != prevY) Queue(kDragging, SendEvent(curX, curY, prevX, prevY, now), instances);
            return;
        }
        // lastUpdateTime is still that of the previous pass, because Gesture_Step sets it after
        // Update. With 48 pixels moved and 16000 microseconds passed, the speed is 3000 pixels a
        // second, or 31.25 inches a second at 96 DPI. A zero interval counts as no speed, which
        // avoids a division by zero.
        const double t = static_cast<double>(now - lastUpdateTime) / 1e6;
        const double vx = t != 0 ? (curX - prevX) / t : 0.0, vy = t != 0 ? (curY - prevY) / t : 0.0;
        const float speed = Gesture_DistanceInInches(float(std::trunc(vx)), float(std::trunc(vy)));
        const bool flick = speed > g_GestureSettings.flickSpeed;
        const int32_t m = SendEvent(curX, curY, prevX, prevY, now);
        Add(m, "isflick", flick ? 1 : 0);
        Queue(kDragEnd, m, instances);
        if (flick) {
            // A flick also reaches the instances at the release point. They are appended only
            // after the drag end was queued, so that event goes to the earlier list alone.
            CollectInstances(kFlick, float(curX), float(curY), &instances, true);
            Queue(kFlick, SendEvent(curX, curY, prevX, prevY, now), instances);
        }
        state = -1;
    }
};

class CGestureDoubleTap;

class CGestureTap : public CSingleFingerGesture {
public:
    using CSingleFingerGesture::CSingleFingerGesture;
    void Update(int64_t now) override;
    int32_t tapCount = 0;
};

class CGestureDoubleTap : public CGestureTap {
public:
    CGestureDoubleTap(int32_t d, int64_t now, int32_t x, int32_t y) : CGestureTap(d, now, x, y, x, y) { kind = 2; }
    void Update(int64_t now) override {
        TrackPosition(now);
        if (Down(device)) {
            // While the second press is short and nearly still, it may yet become a double tap, so
            // nothing is decided.
            if (now - startTime <= g_GestureSettings.dragTime && OffsetInches() <= g_GestureSettings.dragDistance)
                return;
            // Without tap counting the first tap has not been reported yet, so it is sent now that
            // the second press turns out to be a drag. The new drag queues its start later in the
            // same pass, so the tap comes first. With tap counting, CGestureTap has already sent
            // the tap and creates the drag itself.
            if (!g_GestureSettings.tapCount) {
                Append(new CGestureDrag(device, now, startX, startY));
                QueueTapLike(kTap, startX, startY, startX, startY, now, 1);
            }
            state = -1;
            return;
        }
        QueueTapLike(kDoubleTap, curX, curY, prevX, prevY, now, 0);
        state = -1;
    }
};

void CGestureTap::Update(int64_t now) {
    TrackPosition(now);
    const auto& s = g_GestureSettings;
    // The time runs from startTime, which is the moment of the release when the gesture is
    // created, not of the press.
    const bool within = now - startTime <= s.doubleTapTime;
    const bool near = Gesture_DistanceInInches(float(curX - startX), float(curY - startY)) < s.doubleTapDistance;
    // Without tap counting the tap is held back until a second press or the end of the time window
    // decides it, so a double tap is not preceded by a tap event.
    if (!s.tapCount) {
        if (within) {
            if (!Down(device)) return;
            if (near) {
                Append(new CGestureDoubleTap(device, now, curX, curY));
            } else {
                QueueTapLike(kTap, curX, curY, prevX, prevY, now, 1);
            }
            state = -1;
            return;
        }
        QueueTapLike(kTap, curX, curY, prevX, prevY, now, 1);
        state = -1;
        return;
    }
    // With tap counting each tap is reported at once. State 0 reports the first, state 1 waits for
    // the next press and state 2 waits for its release. Three quick taps give tap events with
    // counts 1, 2 and 3.
    switch (state) {
        case 0:
            tapCount = 1;
            QueueTapLike(kTap, curX, curY, prevX, prevY, now, 1);
            startTime = now;
            state = 1;
            return;
        case 1:
            if (within) {
                if (!Down(device)) return;
                if (near) {
                    state = 2;
                    // The clock restarts at the press, so state 2 measures how long this press is
                    // held against the drag time.
                    startTime = now;
                    // Only the second tap of a series may become a double tap. From the third on
                    // tapCount is at least 2, so no further double tap is started.
                    if (tapCount == 1) Append(new CGestureDoubleTap(device, now, curX, curY));
                    return;
                }
            }
            // The window has passed or the press was too far away. The taps were already reported,
            // so the gesture ends without another event.
            state = -1;
            return;
        default:
            if (Down(device)) {
                if (now - startTime > s.dragTime || OffsetInches() > s.dragDistance) {
                    Append(new CGestureDrag(device, now, startX, startY));
                    state = -1;
                }
                return;
            }
            ++tapCount;
            QueueTapLike(kTap, curX, curY, prevX, prevY, now, tapCount);
            startTime = now;
            state = 1;
            return;
    }
}

class CGestureUnknown : public CSingleFingerGesture {
public:
    CGestureUnknown(int32_t d, int64_t now, int32_t x, int32_t y) : CSingleFingerGesture(d, now, x, y, x, y) {
        kind = 0;
    }
    void Update(int64_t now) override {
        TrackPosition(now);
        if (Down(device)) {
            // Either limit is enough to make it a drag: holding the finger still for too long does
            // so just as moving it too far does.
            if (now - startTime > g_GestureSettings.dragTime || OffsetInches() > g_GestureSettings.dragDistance) {
                Append(new CGestureDrag(device, now, startX, startY));
                state = -1;
            }
            return;
        }
        // Released early and close to the press point, so it is a tap. The new gesture is updated
        // later in this pass, and whether it reports at once or waits depends on the tap counting
        // setting.
        auto* tap = new CGestureTap(device, now, startX, startY, curX, curY);
        tap->kind = 1;
        Append(tap);
        state = -1;
    }
};

// The two-contact gestures: their tracks by touch id.
class CTwoFingerGesture : public CGesture {
public:
    CTwoFingerGesture(int32_t a, int32_t b, int64_t now) : touch1(a), touch2(b) {
        state = 0;
        startTime = lastUpdateTime = now;
    }
    bool UsesDevice(int32_t d) const override {
        const Track* a = FindTrack(touch1);
        const Track* b = FindTrack(touch2);
        // The device is found through the track, so a touch whose track has been deleted no longer
        // claims its device.
        return (a != nullptr && a->device == d) || (b != nullptr && b->device == d);
    }
    bool UsesTouchId(int32_t t) const override { return t == touch1 || t == touch2; }
    int32_t GetFingerCount() const override { return 2; }

    // The map's 15 shared entries; the kind adds its own 8.
    int32_t BaseMap(const Track* a, const Track* b) {
        DsMutexHold hold;
        const int32_t m = DsMap_Create();
        Add(m, "gesture", id);
        Add(m, "touch1", a != nullptr ? a->device : -1);
        Add(m, "touch2", b != nullptr ? b->device : -1);
        int32_t n = 1;
        // Three entries above and six for each touch make the 15. A missing track is given
        // position 0 and device -1, so the map always has the same keys.
        for (const Track* t : {a, b}) {
            const float x = t != nullptr ? float(t->Latest().x) : 0.0f, y = t != nullptr ? float(t->Latest().y) : 0.0f;
            float rx, ry, gx, gy;
            RoomOf(viewIndex, x, y, &rx, &ry);
            GUI_TransformPoint(x, y, &gx, &gy);
            const std::string k = std::to_string(n++);
            Add(m, ("posX" + k).c_str(), rx);
            Add(m, ("posY" + k).c_str(), ry);
            Add(m, ("rawposX" + k).c_str(), x);
            Add(m, ("rawposY" + k).c_str(), y);
            Add(m, ("guiposX" + k).c_str(), gx);
            Add(m, ("guiposY" + k).c_str(), gy);
        }
        return m;
    }
    void AddCentre(int32_t m, const char* name) {
        float rx, ry, gx, gy;
        RoomOf(viewIndex, centreX, centreY, &rx, &ry);
        GUI_TransformPoint(centreX, centreY, &gx, &gy);
        const std::string n(name);
        Add(m, (n + "X").c_str(), rx);
        Add(m, (n + "Y").c_str(), ry);
        Add(m, ("raw" + n + "X").c_str(), centreX);
        Add(m, ("raw" + n + "Y").c_str(), centreY);
        Add(m, ("gui" + n + "X").c_str(), gx);
        Add(m, ("gui" + n + "Y").c_str(), gy);
    }
    // Both tracks live and not ended.
    bool Tracks(Track** a, Track** b) const {
        *a = FindTrack(touch1);
        *b = FindTrack(touch2);
        // A released track stays in the list for one more step with ended set. The end event can
        // thus still report its last position, although this function already says the pair is not
        // live.
        return *a != nullptr && *b != nullptr && !(*a)->ended && !(*b)->ended;
    }
    // The centre is computed only here, so later events of the gesture report the midpoint where
    // it began, not where the fingers are now.
    void Start(Track* a, Track* b, std::initializer_list<int32_t> kinds) {
        centreX = (float(a->Latest().x) + float(b->Latest().x)) / 2;
        centreY = (float(a->Latest().y) + float(b->Latest().y)) / 2;
        bool first = true;
        for (int32_t k : kinds) {
            // The first kind empties the list and the others append to it, so one list serves all
            // events of the gesture.
            CollectInstances(k, centreX, centreY, &instances, !first);
            first = false;
        }
        viewIndex = GR_Window_ViewAtPoint(centreX, centreY);
    }

    int32_t touch1, touch2;
    float centreX = 0, centreY = 0;
    int32_t viewIndex = -1;
};

class CGesturePinch : public CTwoFingerGesture {
public:
    CGesturePinch(int32_t a, int32_t b, int64_t now) : CTwoFingerGesture(a, b, now) { kind = 4; }
    void Send(int32_t k, const Track* a, const Track* b, float relative, float absolute) {
        const int32_t m = BaseMap(a, b);
        AddCentre(m, "midpoint");
        Add(m, "relativescale", relative);
        Add(m, "absolutescale", absolute);
        Queue(k, m, instances);
    }
    static float Distance(const Track* a, const Track* b) {
        const float dx = b->Latest().ix - a->Latest().ix, dy = b->Latest().iy - a->Latest().iy;
        return std::sqrt(dx * dx + dy * dy);
    }
    void Update(int64_t) override {
        Track *a, *b;
        const bool live = Tracks(&a, &b);
        if (state == 0) {
            // A finger lifted between detection and this first update ends the gesture before its
            // start was sent, so no event is queued.
            if (!live) {
                state = -1;
                return;
            }
            Start(a, b, {kPinchIn, kPinchOut, kPinchStart, kPinchEnd});
            startDistance = lastDistance = Distance(a, b);
            Send(kPinchStart, a, b, 1, 1);
            state = 1;
            return;
        }
        if (!live) {
            Send(kPinchEnd, a, b, 1, 1);
            state = -1;
            return;
        }
        auto moved = [](const Track* t) {
            return t->Latest().x != t->Previous().x || t->Latest().y != t->Previous().y;
        };
        // Two resting fingers send nothing. A track with a single sample counts as resting,
        // because its previous sample is then the newest one.
        if (!moved(a) && !moved(b)) return;
        const float d = Distance(a, b);
        const float absolute = startDistance > 0 ? d / startDistance : 1.0f;
        if (!(lastDistance > 0)) return;
        // Relative compares with the last update, absolute with the start. A pinch that began at 2
        // inches, was last at 2.5 and is now at 3 sends kPinchOut with 1.2 and 1.5.
        const float relative = d / lastDistance;
        lastDistance = d;
        if (relative > 1) Send(kPinchOut, a, b, relative, absolute);
        else if (relative < 1) Send(kPinchIn, a, b, relative, absolute);
    }
    float startDistance = 0, lastDistance = 0;
};

class CGestureRotate : public CTwoFingerGesture {
public:
    CGestureRotate(int32_t a, int32_t b, int64_t now) : CTwoFingerGesture(a, b, now) { kind = 5; }
    void Send(int32_t k, const Track* a, const Track* b, float relative, float absolute) {
        const int32_t m = BaseMap(a, b);
        AddCentre(m, "pivot");
        Add(m, "relativeangle", relative * kRadToDeg);
        Add(m, "absoluteangle", absolute * kRadToDeg);
        Queue(k, m, instances);
    }
    static bool Angle(const Track* a, const Track* b, float* angle) {
        return AngleOf(b->Latest().ix - a->Latest().ix, b->Latest().iy - a->Latest().iy, angle);
    }
    void Update(int64_t) override {
        Track *a, *b;
        const bool live = Tracks(&a, &b);
        if (state == 0) {
            if (!live) {
                state = -1;
                return;
            }
            Start(a, b, {kRotating, kRotateStart, kRotateEnd});
            float angle;
            // When both touches are at the same point there is no angle, and the start angle stays
            // 0.
            if (Angle(a, b, &angle)) startAngle = lastAngle = angle;
            Send(kRotateStart, a, b, 0, 0);
            state = 1;
            return;
        }
        if (!live) {
            Send(kRotateEnd, a, b, 0, accumulated);
            state = -1;
            return;
        }
        float angle;
        // An unchanged angle sends nothing, so moving both fingers in parallel does not produce
        // rotate events.
        if (!Angle(a, b, &angle) || angle == lastAngle) return;
        const float change = Wrap(angle - lastAngle);
        // The sum is not wrapped, so it goes past a full turn: one and a half turns are reported
        // as 540 degrees, not 180.
        accumulated += change;
        lastAngle = angle;
        Send(kRotating, a, b, change, accumulated);
    }
    float startAngle = 0, lastAngle = 0, accumulated = 0;
};

// --- the step ---------------------------------------------------------------------

int32_t CountHandlers() {
    // Asks about all 13 event kinds, 0 to kRotateEnd. Without a hook the answer is 0, which
    // switches recognition off.
    return g_instanceHooks.handlerCount != nullptr ? g_instanceHooks.handlerCount(kRotateEnd + 1) : 0;
}

void UpdateTouches(int64_t now) {
    for (size_t k = 0; k < g_tracks.size();) {
        Track* t = g_tracks[k];
        // Tracks marked as ended in the previous step are removed first. The index is not advanced
        // after the erase, because the next track has moved into this place.
        if (t->ended) {
            delete t;
            g_tracks.erase(g_tracks.begin() + long(k));
            continue;
        }
        if (Down(t->device)) {
            t->Add(now, DeviceX(t->device), DeviceY(t->device));
        } else {
            t->ended = true;
            t->endTime = now;
        }
        ++k;
    }
    for (int32_t d = 0; d < kIODeviceCount; ++d) {
        if (!Down(d)) continue;
        bool has = false;
        // A device has at most one track, so a held device that is already tracked is skipped.
        for (const Track* t : g_tracks) has = has || t->device == d;
        if (has) continue;
        auto* t = new Track();
        t->device = d;
        t->touchId = g_nextTouchId++;
        t->Add(now, DeviceX(d), DeviceY(d));
        t->start = t->Latest();
        g_tracks.push_back(t);
    }
}

// An active gesture already holds the pair, or one of two or more fingers
// holds exactly one of them.
template <class Kind>
bool PairTaken(int32_t a, int32_t b) {
    for (const CGesture* g : g_gestures) {
        const bool ua = g->UsesTouchId(a), ub = g->UsesTouchId(b);
        // A pinch on touches 1 and 2 blocks a second pinch on them but not a rotation, which may
        // run on the same pair.
        if (ua && ub && dynamic_cast<const Kind*>(g) != nullptr) return true;
        // A pair that shares just one finger with a two-finger gesture is refused. With a pinch on
        // 1 and 2, the pair 2 and 3 is taken, while 3 and 4 is free.
        if (g->GetFingerCount() >= 2 && ua != ub) return true;
    }
    return false;
}

void DetectPinch(int64_t now) {
    const auto& s = g_GestureSettings;
    // The angles are compared as cosines, so a smaller angle setting is stricter: at 45 degrees
    // the cosine has to exceed about 0.707.
    const float towards = std::cos(s.pinchAngleTowards * kDegToRad);
    const float away = std::cos(s.pinchAngleAway * kDegToRad);
    const float opposition = std::cos(s.pinchOppositionAngle * kDegToRad);
    // c is 1 for a finger moving straight at the other one and -1 for straight away, so the two
    // halves accept closing and opening pinches with separate tolerances.
    auto passes = [&](float c) { return c > towards || c < -away; };
    for (size_t i = 0; i < g_tracks.size(); ++i) {
        for (size_t j = i + 1; j < g_tracks.size(); ++j) {
            const Track* a = g_tracks[i];
            const Track* b = g_tracks[j];
            if (a->ended || b->ended || PairTaken<CGesturePinch>(a->touchId, b->touchId)) continue;
            const float dax = a->Latest().ix - a->start.ix, day = a->Latest().iy - a->start.iy;
            const float dbx = b->Latest().ix - b->start.ix, dby = b->Latest().iy - b->start.iy;
            const float la2 = dax * dax + day * day, lb2 = dbx * dbx + dby * dby;
            const float limit = s.pinchDistance * s.pinchDistance;
            // At least one finger has to travel further than the pinch distance from its press
            // point. Comparing squares avoids the square roots for pairs that are rejected here.
            if (la2 <= limit && lb2 <= limit) continue;
            float nx = b->Latest().ix - a->Latest().ix, ny = b->Latest().iy - a->Latest().iy;
            const float nl = std::sqrt(nx * nx + ny * ny);
            if (nl > 0) nx /= nl, ny /= nl;
            else nx = ny = 0;
            const float la = std::sqrt(la2), lb = std::sqrt(lb2);
            // The cosine between the movement of a and the line from a to b. The line below is
            // negated because b moves towards a against that line, so both values are positive
            // when the fingers close in.
            const float ca = la > 0 ? (dax / la) * nx + (day / la) * ny : 0.0f;
            const float cb = lb > 0 ? -((dbx / lb) * nx + (dby / lb) * ny) : 0.0f;
            bool ok;
            // Below a thousandth of an inch a direction means nothing, so that finger counts as
            // still and the other one decides alone. This allows a pinch with one finger resting.
            if (la < 0.001f) {
                ok = lb < 0.001f ? passes(ca) : passes(cb);
            } else if (lb < 0.001f) {
                ok = passes(ca);
            } else {
                const float dot = (dax / la) * (dbx / lb) + (day / la) * (dby / lb);
                // When both move, their directions have to be nearly opposite as well. Two fingers
                // swiping the same way have a dot product near 1 and are refused, but only one of
                // them needs to match the line between them.
                ok = dot < -opposition && (passes(ca) || passes(cb));
            }
            if (ok) Append(new CGesturePinch(a->touchId, b->touchId, now));
        }
    }
}

void DetectRotate(int64_t now) {
    const auto& s = g_GestureSettings;
    const int64_t w = now - s.rotateTime;
    for (size_t i = 0; i < g_tracks.size(); ++i) {
        for (size_t j = i + 1; j < g_tracks.size(); ++j) {
            const Track* a = g_tracks[i];
            const Track* b = g_tracks[j];
            if (a->ended || b->ended || PairTaken<CGestureRotate>(a->touchId, b->touchId)) continue;
            int32_t ia = a->Newest(), ib = b->Newest();
            bool first = true;
            float sum = 0, previous = 0;
            int64_t older = INT64_MAX;
            // Walks back through both rings from the newest samples and adds up the changes of
            // angle. The sum has the opposite sign to the real turn, which is why only its size is
            // tested at the end.
            for (;;) {
                const Sample& sa = a->ring[ia];
                const Sample& sb = b->ring[ib];
                older = sa.time < sb.time ? sa.time : sb.time;
                if (sa.time < w && sb.time < w) break;
                float angle;
                if (AngleOf(sb.ix - sa.ix, sb.iy - sa.iy, &angle)) {
                    if (first) {
                        first = false;
                        previous = angle;
                    } else {
                        const float change = Wrap(angle - previous);
                        // Stops when the net turn would change sign, so turning back and forth
                        // does not add up. Small jitter that leaves the sign alone is tolerated.
                        if ((sum > 0 && sum + change < 0) || (sum < 0 && sum + change > 0)) break;
                        sum += change;
                        previous = angle;
                    }
                }
                // The side with the newer sample steps back, or both when the times are equal.
                // This keeps the compared samples close in time even if one touch began later.
                const bool stepA = sa.time >= sb.time, stepB = sb.time >= sa.time;
                if ((stepA && ia == a->tail) || (stepB && ib == b->tail)) break;
                if (stepA) ia = (ia + kRing - 1) % kRing;
                if (stepB) ib = (ib + kRing - 1) % kRing;
            }
            // The walk must have reached back to the start of the time window, so two fingers that
            // have only just landed cannot start a rotation however fast they turn.
            if (older <= w && std::fabs(sum) > s.rotateAngle * kDegToRad)
                Append(new CGestureRotate(a->touchId, b->touchId, now));
        }
    }
}

void DispatchEvents() {
    // Without a dispatch hook the events stay queued, and their maps are still destroyed when the
    // queue is cleared.
    if (g_instanceHooks.dispatch == nullptr) return;
    for (const EventRecord& r : g_queue) g_instanceHooks.dispatch(r.kind, r.map, r.ids);
}

// --- builtins ----------------------------------------------------------------------

#define GESTURE_FN(name) void name(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args)
// Scripts give seconds and the settings hold microseconds, so 0.5 becomes 500000. The getters
// divide by the same factor.
int64_t Micros(int32_t argc, RValue* args) { return static_cast<int64_t>(Arg_GetReal(argc, args, 0) * 1e6); }
void Real(RValue& r, double v) { RValue_FromReal(&r, v); }
GESTURE_FN(F_DragTime) { (void)r, g_GestureSettings.dragTime = Micros(argc, args); }
GESTURE_FN(F_GetDragTime) { (void)argc, (void)args, Real(r, double(g_GestureSettings.dragTime) / 1e6); }
GESTURE_FN(F_DoubleTapTime) { (void)r, g_GestureSettings.doubleTapTime = Micros(argc, args); }
GESTURE_FN(F_GetDoubleTapTime) { (void)argc, (void)args, Real(r, double(g_GestureSettings.doubleTapTime) / 1e6); }
GESTURE_FN(F_RotateTime) { (void)r, g_GestureSettings.rotateTime = Micros(argc, args); }
GESTURE_FN(F_GetRotateTime) { (void)argc, (void)args, Real(r, double(g_GestureSettings.rotateTime) / 1e6); }
GESTURE_FN(F_TapCount) { (void)r, g_GestureSettings.tapCount = Arg_GetBool(argc, args, 0); }
GESTURE_FN(F_GetTapCount) { (void)argc, (void)args, Real(r, g_GestureSettings.tapCount ? 1 : 0); }
// Defines a setter and its getter for a float field that is stored in the unit the script uses,
// with no conversion.
#define GESTURE_FLOAT(set, get, field)                                                               \
    GESTURE_FN(set) { (void)r, g_GestureSettings.field = Arg_GetFloat(argc, args, 0); }              \
    GESTURE_FN(get) { (void)argc, (void)args, Real(r, g_GestureSettings.field); }
GESTURE_FLOAT(F_DragDistance, F_GetDragDistance, dragDistance)
GESTURE_FLOAT(F_FlickSpeed, F_GetFlickSpeed, flickSpeed)
GESTURE_FLOAT(F_DoubleTapDistance, F_GetDoubleTapDistance, doubleTapDistance)
GESTURE_FLOAT(F_PinchDistance, F_GetPinchDistance, pinchDistance)
GESTURE_FLOAT(F_PinchAngleTowards, F_GetPinchAngleTowards, pinchAngleTowards)
GESTURE_FLOAT(F_PinchAngleAway, F_GetPinchAngleAway, pinchAngleAway)
GESTURE_FLOAT(F_RotateAngle, F_GetRotateAngle, rotateAngle)

}  // namespace gesture

using namespace gesture;

namespace gesture {
float (*g_dpiX)() = nullptr;
float (*g_dpiY)() = nullptr;
}  // namespace gesture

void Gesture_SetDpiSource(float (*x)(), float (*y)()) {
    // A null function for either axis goes back to the system's value for that axis.
    g_dpiX = x;
    g_dpiY = y;
}

// A DPI of 0, negative or not finite would make every distance infinite or
// NaN: it counts as 96.
float Gesture_DpiX() {
    const float d = g_dpiX != nullptr ? g_dpiX() : OS_GetScreenDPIX();
    return std::isfinite(d) && d > 0 ? d : 96.0f;
}
float Gesture_DpiY() {
    const float d = g_dpiY != nullptr ? g_dpiY() : OS_GetScreenDPIY();
    return std::isfinite(d) && d > 0 ? d : 96.0f;
}

float Gesture_DistanceInInches(float dx, float dy) {
    // Each axis is scaled by its own DPI before the length is taken. The function is linear in its
    // input, so the drag code also uses it to turn pixels per second into inches per second.
    const float x = dx / Gesture_DpiX(), y = dy / Gesture_DpiY();
    return std::sqrt(x * x + y * y);
}

int32_t Gesture_EventSubtype(int32_t kind, bool global) {
    if (kind < 0 || kind > kRotateEnd) return -1;
    // Global events sit 64 above the instance ones: kFlick is 5 for an instance and 69 as a global
    // event. Any other kind gives -1.
    return global ? kind + 64 : kind;
}

void Gesture_ClearEventQueue() {
    for (const EventRecord& r : g_queue) {
        if (r.map < 0) continue;
        DsMutexHold hold;
        DsMap_Destroy(r.map);
    }
    g_queue.clear();
}

void Gesture_Step() {
    // The handlers are counted once, on the first step, because asking for them in every step
    // would be wasted work. The count is kept until Gesture_Shutdown.
    if (g_handlerCount == -1) g_handlerCount = CountHandlers();
    if (g_handlerCount == 0) return;
    // The maps of the previous step die here, so an event map can be read for as long as the step
    // in which it was sent.
    Gesture_ClearEventQueue();
    const int64_t now = Timing_GetMicroseconds();
    // The tracks have to be refreshed before the gestures, since pinch and rotate compare the
    // newest sample with the one before.
    UpdateTouches(now);
    std::vector<CGesture*> finished;
    // By index: gestures appended by an Update get their first Update later
    // in this same pass.
    for (size_t k = 0; k < g_gestures.size(); ++k) {
        CGesture* g = g_gestures[k];
        g->Update(now);
        g->lastUpdateTime = now;
        // Finished gestures are only noted here. Erasing one now would shift the list under the
        // index and skip the update of its neighbour.
        if (g->state == -1) finished.push_back(g);
    }
    DispatchEvents();
    for (CGesture* g : finished) {
        for (size_t k = 0; k < g_gestures.size(); ++k) {
            if (g_gestures[k] != g) continue;
            g_gestures.erase(g_gestures.begin() + long(k));
            break;
        }
        delete g;
    }
    // This runs after the finished gestures are gone, so a device whose gesture has just ended
    // while it is still held gets a new undecided one at once. Its first update comes in the next
    // step.
    for (int32_t d = 0; d < kIODeviceCount; ++d) {
        if (!Down(d)) continue;
        bool used = false;
        for (const CGesture* g : g_gestures) used = used || g->UsesDevice(d);
        if (!used) Append(new CGestureUnknown(d, now, DeviceX(d), DeviceY(d)));
    }
    // Detected pinches and rotations send their start event on their first update, in the next
    // step.
    DetectPinch(now);
    DetectRotate(now);
}

void Gesture_Shutdown() {
    for (CGesture* g : g_gestures) delete g;
    g_gestures.clear();
    Gesture_ClearEventQueue();
    for (Track* t : g_tracks) delete t;
    g_tracks.clear();
    // The next step counts the handlers again, so a new set of handlers takes effect after a
    // shutdown. The touch and gesture ids are not reset and go on counting.
    g_handlerCount = -1;
}

void Gesture_SetInstanceHooks(const GestureInstanceHooks* hooks) {
    // The struct is copied, so the caller's one need not outlive the call. A handler count already
    // taken is not refreshed here.
    g_instanceHooks = hooks != nullptr ? *hooks : GestureInstanceHooks{nullptr, nullptr, nullptr};
}

int32_t Gesture_TrackCount() { return static_cast<int32_t>(g_tracks.size()); }
int32_t Gesture_ActiveCount() { return static_cast<int32_t>(g_gestures.size()); }

void Builtins_RegisterGesture() {
    // The first number matches the arguments the handler reads: one for each setter, and none for
    // the getters further down.
    Function_Add("gesture_drag_time", F_DragTime, 1, 1);
    Function_Add("gesture_drag_distance", F_DragDistance, 1, 1);
    Function_Add("gesture_flick_speed", F_FlickSpeed, 1, 1);
    Function_Add("gesture_double_tap_time", F_DoubleTapTime, 1, 1);
    Function_Add("gesture_double_tap_distance", F_DoubleTapDistance, 1, 1);
    Function_Add("gesture_pinch_distance", F_PinchDistance, 1, 1);
    Function_Add("gesture_pinch_angle_towards", F_PinchAngleTowards, 1, 1);
    Function_Add("gesture_pinch_angle_away", F_PinchAngleAway, 1, 1);
    Function_Add("gesture_rotate_time", F_RotateTime, 1, 1);
    Function_Add("gesture_rotate_angle", F_RotateAngle, 1, 1);
    Function_Add("gesture_tap_count", F_TapCount, 1, 1);
    Function_Add("gesture_get_drag_time", F_GetDragTime, 0, 1);
    Function_Add("gesture_get_drag_distance", F_GetDragDistance, 0, 1);
    Function_Add("gesture_get_flick_speed", F_GetFlickSpeed, 0, 1);
    Function_Add("gesture_get_double_tap_time", F_GetDoubleTapTime, 0, 1);
    Function_Add("gesture_get_double_tap_distance", F_GetDoubleTapDistance, 0, 1);
    Function_Add("gesture_get_pinch_distance", F_GetPinchDistance, 0, 1);
    Function_Add("gesture_get_pinch_angle_towards", F_GetPinchAngleTowards, 0, 1);
    Function_Add("gesture_get_pinch_angle_away", F_GetPinchAngleAway, 0, 1);
    Function_Add("gesture_get_rotate_time", F_GetRotateTime, 0, 1);
    Function_Add("gesture_get_rotate_angle", F_GetRotateAngle, 0, 1);
    Function_Add("gesture_get_tap_count", F_GetTapCount, 0, 1);
}
