// The gesture recogniser on the replaceable clock at 96 DPI, with contacts
// injected per frame: taps with counting on and off, double taps, drags and
// flicks, pinches and rotations, the data maps, instance against global
// sub-types, lists frozen at queue time, and the settings' builtins.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

#include "runner/Function/Function.h"
#include "runner/IO/Quor_GUI.h"
#include "runner/Graphics_API/DirectX11/DX11_Globals.h"
#include "runner/IO/GR_Window.h"
#include "runner/IO/Gesture.h"
#include "runner/Run/InputEvents.h"
#include "runner/IO/IO_Main.h"
#include "runner/Object/InstanceVariables.h"
#include "runner/Support/DsContainers.h"
#include "runner/Support/Timing.h"
#include "runner/StartUp.h"
#include "runner/Win32/Win32_Window.h"
#include "tests/runner/Run/FrameWorld.h"
#include "tests/support/BuiltinCalls.h"

namespace gesture_test {

struct Ev {
    int32_t sub;
    int32_t self;
    std::map<std::string, double> data;
};
std::vector<Ev> s_events;
int64_t s_now = 0;

void Rec(CInstance* self, CInstance*) {
    Ev e{g_CurrentEventNumber, self->id, {}};
    if (CDS_Map* m = GetDsMap(g_EventDataMapIndex)) {
        m->ForEach([&](DsMapPair* p) { e.data[RValue_StringText(&p->key)] = RValue_ToReal(&p->value); });
    }
    s_events.push_back(e);
}

class Gestures : public FrameWorld {
protected:
    void SetUp() override {
        FrameWorld::SetUp();
        g_ApplicationSurfaceWidth = 640, g_ApplicationSurfaceHeight = 480;
        g_BackBufferWidth = 640, g_BackBufferHeight = 480;
        GR_Window_SetFallbackClientSize(640, 480);
        GUI_Reset();
        GR_Window_ResetState();
        Window_ClearPointers();
        room.width = 640, room.height = 480;
        IO_Init();
        IO_StartFrame();
        s_now = 5'000'000;
        Timing_SetClockOverride([] { return s_now; });
        Gesture_SetDpiSource([] { return 96.0f; }, [] { return 96.0f; });
        Gesture_Shutdown();
        g_GestureSettings = GestureSettings{};
        s_events.clear();
        CSprite s;
        s.width = s.height = 400;
        s.frameCount = 1;
        s.bboxRight = 399;
        s.bboxBottom = 399;
        s.collisionKind = kSpriteCollisionBox;
        AddSprite(0, s);
        CSprite small = s;
        small.width = small.height = small.bboxRight = small.bboxBottom = 20;
        AddSprite(1, small);
    }
    void TearDown() override {
        Gesture_Shutdown();
        g_GestureSettings = GestureSettings{};
        Gesture_SetDpiSource(nullptr, nullptr);
        Timing_SetClockOverride(nullptr);
        IO_End();
        Window_ClearPointers();
        GUI_Reset();
        GR_Window_ResetState();
        GR_Window_SetFallbackClientSize(0, 0);
        s_events.clear();
        FrameWorld::TearDown();
    }
    // Object 0 with every gesture event; its instance covers (0..400)².
    CInstance* World() {
        CObject* o = AddObject(0, "obj_touch");
        for (int32_t k = 0; k <= 12; ++k) {
            AddEvent(o, kEventGesture, k, Rec);
            AddEvent(o, kEventGesture, k + 64, Rec);
        }
        BuildLists();
        return Box(0, 0, 0, 0);
    }
    CInstance* Box(int32_t object, int32_t sprite, float x, float y) {
        CInstance* i = MakeInstance(object, x, y);
        i->spriteIndex = sprite;
        i->instanceFlags |= kInstanceBBoxDirty;
        return i;
    }
    // One frame 20 ms later with these contacts (device, x, y) down and
    // every other device up; the events of its gesture step.
    std::vector<Ev> Frame(std::initializer_list<std::tuple<int32_t, int32_t, int32_t>> down) {
        bool held[kIODeviceCount] = {};
        for (auto [d, x, y] : down) {
            IO_OnDeviceContact(d, x, y, true);
            held[d] = true;
        }
        for (int32_t d = 1; d < kIODeviceCount; ++d)
            if (!held[d]) IO_OnDeviceContact(d, IO_GetDeviceX(d), IO_GetDeviceY(d), false);
        IO_StartFrame();
        s_now += 20000;
        s_events.clear();
        Gesture_Step();
        return s_events;
    }
    static std::vector<int32_t> Subs(const std::vector<Ev>& events, int32_t self = -1) {
        std::vector<int32_t> out;
        for (const Ev& e : events)
            if (self < 0 || e.self == self) out.push_back(e.sub);
        return out;
    }
    static std::vector<int32_t> Only(const std::vector<Ev>& events, int32_t from, int32_t to) {
        std::vector<int32_t> out;
        for (const Ev& e : events)
            if ((e.sub >= from && e.sub <= to) || (e.sub >= from + 64 && e.sub <= to + 64)) out.push_back(e.sub);
        return out;
    }
    using Subs_t = std::vector<int32_t>;
};

// Taps: one tap reported at the release with counting on, after the
// double-tap time with counting off; a second quick tap gives tap count 2
// and a double tap, a third tap count 3.
TEST_F(Gestures, TapsWithCountingOnAndOff) {
    World();
    Frame({{1, 100, 100}});
    Frame({{1, 100, 100}});
    std::vector<Ev> e = Frame({});
    ASSERT_EQ(Subs(e), (Subs_t{0, 64}));
    EXPECT_EQ(e[0].data["tapcount"], 1);
    EXPECT_EQ(e[0].data["posX"], 100);
    EXPECT_TRUE(Frame({}).empty());

    g_GestureSettings.tapCount = false;
    for (int k = 0; k < 10; ++k) Frame({});
    Frame({{1, 100, 100}});
    EXPECT_TRUE(Frame({}).empty()) << "counting off: nothing at the release";
    std::vector<int32_t> seen;
    for (int k = 0; k < 6; ++k)
        for (int32_t s : Subs(Frame({}))) seen.push_back(s);
    EXPECT_EQ(seen, (Subs_t{0, 64})) << "the tap once the double-tap time has passed";
}

TEST_F(Gestures, DoubleTapAndTapCounts) {
    World();
    Frame({{1, 100, 100}});
    EXPECT_EQ(Subs(Frame({})), (Subs_t{0, 64}));
    Frame({{1, 102, 101}});
    std::vector<Ev> e = Frame({});
    ASSERT_EQ(Subs(e), (Subs_t{0, 64, 1, 65}));
    EXPECT_EQ(e[0].data["tapcount"], 2);
    Frame({{1, 101, 100}});
    e = Frame({});
    ASSERT_EQ(Subs(e), (Subs_t{0, 64}));
    EXPECT_EQ(e[0].data["tapcount"], 3);

    // Counting off: the second press makes the double tap, no tap event.
    Gesture_Shutdown();
    g_GestureSettings.tapCount = false;
    for (int k = 0; k < 10; ++k) Frame({});
    Frame({{1, 100, 100}});
    Frame({});
    EXPECT_TRUE(Frame({{1, 100, 100}}).empty());
    EXPECT_EQ(Subs(Frame({})), (Subs_t{1, 65}));
}

// A contact held still becomes a drag after 0.16 s: drag start, no dragging
// while it does not move, drag end without a flick on release.
TEST_F(Gestures, HeldStillBecomesADrag) {
    World();
    std::vector<int32_t> seen;
    int frames = 0;
    for (; frames < 20 && seen.empty(); ++frames) seen = Subs(Frame({{2, 50, 60}}));
    EXPECT_EQ(seen, (Subs_t{2, 66}));
    EXPECT_EQ(frames, 10) << "the first step more than 160 ms after the press was first seen";
    for (int k = 0; k < 5; ++k) EXPECT_TRUE(Frame({{2, 50, 60}}).empty());
    std::vector<Ev> e = Frame({});
    ASSERT_EQ(Subs(e), (Subs_t{4, 68}));
    EXPECT_EQ(e[0].data["isflick"], 0);
}

// A fast swipe: drag start, dragging, drag end with "isflick" 1 and a flick.
// The drag end's instance list is the one taken at the drag start; the
// instance under the release that has the flick event gets only the flick.
TEST_F(Gestures, AFlickAndListsFrozenAtQueueTime) {
    CInstance* big = World();
    CObject* f = AddObject(1, "obj_flick");
    AddEvent(f, kEventGesture, 4, Rec);
    AddEvent(f, kEventGesture, 5, Rec);
    BuildLists();
    CInstance* late = Box(1, 1, 500, 90);  // covers (500..520, 90..110)
    Frame({{1, 100, 100}});
    EXPECT_EQ(Subs(Frame({{1, 120, 100}})), (Subs_t{2, 66}));
    std::vector<Ev> e = Frame({{1, 300, 100}});
    EXPECT_EQ(Subs(e), (Subs_t{3, 67}));
    EXPECT_EQ(e[0].data["rawdiffX"], 180);
    Frame({{1, 510, 100}});
    e = Frame({});
    EXPECT_EQ(Subs(e, big->id), (Subs_t{4, 68, 5, 69}));
    EXPECT_EQ(Subs(e, late->id), (Subs_t{5})) << "appended for the flick only";
    EXPECT_EQ(e[0].data["isflick"], 1);
}

// Two contacts moving apart: pinch start, pinch out with relative scales
// above 1, the midpoint fixed at the start; moving together gives pinch in;
// one lifting ends it.
TEST_F(Gestures, PinchOutAndIn) {
    World();
    Frame({{1, 150, 200}, {2, 250, 200}});
    std::vector<Ev> all;
    for (int k = 1; k <= 4; ++k) {
        for (const Ev& e : Frame({{1, 150 - 10 * k, 200}, {2, 250 + 10 * k, 200}}))
            if (e.sub >= 6 && e.sub <= 9) all.push_back(e);
    }
    ASSERT_GE(all.size(), 3u);
    EXPECT_EQ(all[0].sub, 6);
    EXPECT_EQ(all[0].data["relativescale"], 1);
    EXPECT_EQ(all[0].data.size(), 23u);
    const double midpoint = all[0].data["midpointX"];
    for (size_t k = 1; k < all.size(); ++k) {
        EXPECT_EQ(all[k].sub, 8) << k;
        EXPECT_GT(all[k].data["relativescale"], 1.0) << k;
        EXPECT_EQ(all[k].data["midpointX"], midpoint);
    }
    EXPECT_GT(all.back().data["absolutescale"], all.back().data["relativescale"]);
    std::vector<Ev> in = Frame({{1, 160, 200}, {2, 240, 200}});
    ASSERT_FALSE(Only(in, 6, 9).empty());
    for (Ev& e : in) {
        if (e.sub == 7) {
            EXPECT_LT(e.data["relativescale"], 1.0);
        }
    }
    EXPECT_EQ(Only(in, 6, 9), (Subs_t{7, 71}));
    EXPECT_EQ(Only(Frame({{1, 160, 200}}), 6, 9), (Subs_t{9, 73}));
}

// Two contacts turning about their centre, crossing the angle where the
// reference direction wraps: rotate start, rotating events whose absolute
// angle grows without a jump, rotate end.
TEST_F(Gestures, RotationAcrossTheWrap) {
    World();
    std::vector<Ev> rot;
    auto frame = [&](double degrees) {
        const double a = degrees * M_PI / 180, r = 60;
        const int32_t dx = int32_t(std::lround(r * std::sin(a))), dy = int32_t(std::lround(r * std::cos(a)));
        for (const Ev& e : Frame({{1, 200 - dx, 200 - dy}, {2, 200 + dx, 200 + dy}}))
            if (e.sub >= 10 && e.sub <= 12) rot.push_back(e);
    };
    for (int k = 0; k < 9; ++k) frame(-40);
    for (int d = -35; d <= 40; d += 5) frame(d);
    for (const Ev& e : Frame({{1, 100, 100}}))
        if (e.sub >= 10 && e.sub <= 12) rot.push_back(e);
    ASSERT_GE(rot.size(), 4u);
    EXPECT_EQ(rot.front().sub, 10);
    EXPECT_EQ(rot.back().sub, 12);
    double last = 0;
    bool crossed = false;
    for (Ev& e : rot) {
        if (e.sub != 11) continue;
        EXPECT_GT(e.data["relativeangle"], 0.0);
        EXPECT_LT(e.data["relativeangle"], 10.0) << "no jump of a full turn";
        EXPECT_GT(e.data["absoluteangle"], last);
        last = e.data["absoluteangle"];
        crossed = crossed || e.data["absoluteangle"] > 40;
    }
    EXPECT_TRUE(crossed) << "turned through the wrap";
    EXPECT_NEAR(rot.back().data["absoluteangle"], last, 1e-3);
    std::set<std::string> keys;
    for (auto& [name, v] : rot.back().data) keys.insert(name);
    std::set<std::string> want = {"gesture", "touch1", "touch2", "pivotX", "pivotY", "rawpivotX", "rawpivotY",
                                  "guipivotX", "guipivotY", "relativeangle", "absoluteangle"};
    for (const char* c : {"1", "2"})
        for (const char* k : {"posX", "posY", "rawposX", "rawposY", "guiposX", "guiposY"}) want.insert(std::string(k) + c);
    EXPECT_EQ(keys, want);
}

// The exact keys of the maps: 20 for one contact, plus "tapcount" or
// "isflick"; pinch and rotate 23 each.
TEST_F(Gestures, TheKeysOfEachMap) {
    World();
    std::set<std::string> one = {"gesture", "touch", "posX", "posY", "rawposX", "rawposY", "guiposX",
                                 "guiposY", "diffX", "diffY", "rawdiffX", "rawdiffY", "guidiffX", "guidiffY",
                                 "rawstartposX", "rawstartposY", "guistartposX", "guistartposY",
                                 "viewstartposX", "viewstartposY"};
    auto keys = [](const Ev& e) {
        std::set<std::string> k;
        for (auto& [name, v] : e.data) k.insert(name);
        return k;
    };
    Frame({{1, 100, 100}});
    std::vector<Ev> e = Frame({});
    ASSERT_FALSE(e.empty());
    std::set<std::string> tap = one;
    tap.insert("tapcount");
    EXPECT_EQ(keys(e[0]), tap);
    for (int k = 0; k < 10; ++k) Frame({});
    for (int k = 0; k < 10 && e[0].sub != 2; ++k) {
        e = Frame({{1, 100, 100}});
        if (e.empty()) e = {Ev{-1, 0, {}}};
    }
    EXPECT_EQ(keys(e[0]), one) << "drag start";
    e = Frame({});
    std::set<std::string> end = one;
    end.insert("isflick");
    EXPECT_EQ(keys(e[0]), end);

    std::set<std::string> two = {"gesture", "touch1", "touch2"};
    for (const char* c : {"1", "2"})
        for (const char* k : {"posX", "posY", "rawposX", "rawposY", "guiposX", "guiposY"}) two.insert(std::string(k) + c);
    std::set<std::string> pinch = two;
    for (const char* k : {"midpointX", "midpointY", "rawmidpointX", "rawmidpointY", "guimidpointX", "guimidpointY",
                          "relativescale", "absolutescale"})
        pinch.insert(k);
    Frame({{1, 150, 200}, {2, 250, 200}});
    bool sawPinch = false;
    for (int k = 1; k <= 3; ++k)
        for (const Ev& ev : Frame({{1, 150 - 10 * k, 200}, {2, 250 + 10 * k, 200}}))
            if (ev.sub == 6) {
                EXPECT_EQ(keys(ev), pinch);
                EXPECT_EQ(ev.data.at("touch1"), 1);
                EXPECT_EQ(ev.data.at("touch2"), 2);
                sawPinch = true;
            }
    EXPECT_TRUE(sawPinch);
}

// Instance sub-types reach only the instances under the gesture; global
// sub-types every instance whose object has them.
TEST_F(Gestures, InstanceAgainstGlobalSubTypes) {
    CInstance* under = World();
    CInstance* away = Box(0, 1, 600, 400);
    Frame({{1, 100, 100}});
    std::vector<Ev> e = Frame({});
    EXPECT_EQ(Subs(e, under->id), (Subs_t{0, 64}));
    EXPECT_EQ(Subs(e, away->id), (Subs_t{64}));
}

// No gesture events in the game: no tracks, no gestures, no events.
TEST_F(Gestures, NothingWithoutHandlers) {
    CObject* o = AddObject(0, "obj_plain");
    AddEvent(o, kEventStep, 0, Rec);
    BuildLists();
    MakeInstance(0, 0, 0);
    Frame({{1, 100, 100}});
    Frame({{1, 100, 100}});
    EXPECT_EQ(Gesture_TrackCount(), 0);
    EXPECT_EQ(Gesture_ActiveCount(), 0);
}

// A DPI of 0, negative or not finite counts as 96.
TEST_F(Gestures, BadDpiCountsAs96) {
    for (float (*dpi)() : {+[] { return 0.0f; }, +[] { return -3.0f; }, +[] { return NAN; },
                           +[] { return INFINITY; }}) {
        Gesture_SetDpiSource(dpi, dpi);
        EXPECT_EQ(Gesture_DistanceInInches(96, 0), 1.0f);
    }
    Gesture_SetDpiSource([] { return 192.0f; }, [] { return 48.0f; });
    EXPECT_EQ(Gesture_DistanceInInches(192 * 3, 48 * 4), 5.0f);
}

// The settings' builtins: seconds in, microseconds kept, seconds out.
TEST_F(Gestures, SettingsBuiltinsReadBack) {
    Function_FreeTable();
    Builtins_RegisterGesture();
    BuiltinCalls calls;
    auto num = [](double v) {
        RValue r;
        RValue_FromReal(&r, v);
        return r;
    };
    calls.Call("gesture_drag_time", {num(0.25)});
    EXPECT_EQ(g_GestureSettings.dragTime, 250000);
    EXPECT_EQ(RValue_ToReal(&calls.Call("gesture_get_drag_time", {})), 0.25);
    calls.Call("gesture_tap_count", {num(0)});
    EXPECT_EQ(RValue_ToReal(&calls.Call("gesture_get_tap_count", {})), 0.0);
    calls.Call("gesture_pinch_angle_away", {num(30)});
    EXPECT_EQ(RValue_ToReal(&calls.Call("gesture_get_pinch_angle_away", {})), 30.0);
    calls.Clear();
    Function_FreeTable();
}


}  // namespace gesture_test
