// The frame's own events against fixed numbers: alarms, timelines, the
// outside-room, boundary and view events, the joysticks, time sources and
// the visiting rule.
#include "runner/Code/BuiltinFunctions.h"
#include "runner/Code/Error.h"
#include "runner/Graphics/Camera.h"
#include "tests/runner/Run/FrameWorld.h"

namespace {

using Ran = std::vector<std::string>;

// Base for the frame tests. A test adds types and events, calls BuildLists, makes instances and
// then calls one Handle function per simulated pass; Record fills the shared trace that the
// assertions read.
class FrameEventsTest : public FrameWorld {
protected:
    // A 32 x 32 sprite with its origin at the top left.
    void AddBoxSprite(int32_t index) {
        // The bounding box edges are inclusive, so 0 to 31 covers the full 32 pixels. An instance
        // at x = 624 reaches to 655.
        CSprite s;
        s.width = s.height = 32;
        s.frameCount = 1;
        s.bboxRight = 31;
        s.bboxBottom = 31;
        AddSprite(index, s);
    }
    // How many passes of fn until event (type, sub) ran on i, for each run.
    std::vector<int> PassesOf(int passes, void (*fn)()) {
        std::vector<int> at;
        // Passes count from 1, so the result reads as "fires on the nth pass". The trace is
        // emptied before each one, so an entry can only come from the pass just made.
        for (int p = 1; p <= passes; ++p) {
            trace.clear();
            fn();
            if (!trace.empty()) at.push_back(p);
        }
        return at;
    }
};

TEST_F(FrameEventsTest, AlarmsCountDownOnlyForTypesWithTheEvent) {
    CObject* a = AddObject(0, "obj_alarm");
    AddEvent(a, kEventAlarm, 3, Record);
    AddObject(1, "obj_none");
    // Comes after both types and the alarm event are in place, since the alarm pass depends on
    // knowing which types have the event.
    BuildLists();
    struct Case {
        int32_t object, start;
        std::vector<int> fires;
        // The alarm's value after four passes. Starting at 2, pass 1 leaves 1, pass 2 reaches 0
        // and fires, and the alarm then rests at -1. A start of 0 ends at -1 too, but without
        // firing.
        int32_t after;
    } cases[] = {
        {0, 1, {1}, -1},
        {0, 2, {2}, -1},
        {0, 0, {}, -1},
        {0, -1, {}, -1},
        {1, 2, {}, 2},  // never counted down
    };
    for (const Case& c : cases) {
        CInstance* i = Make(c.object);
        i->SetAlarm(3, c.start);
        EXPECT_EQ(PassesOf(4, HandleAlarm), c.fires) << "start " << c.start << " object " << c.object;
        EXPECT_EQ(i->GetAlarm(3), c.after);
        // Taken out before the next case, so an earlier instance can't add to its trace.
        Forget(i);
    }
}

TEST_F(FrameEventsTest, AnAlarmSetAgainInItsEventCountsFromTheNewValue) {
    CObject* a = AddObject(0, "obj_alarm");
    AddEvent(a, kEventAlarm, 0, [](CInstance* self, CInstance* other) {
        Record(self, other);
        // The value written inside the handler has to survive the dispatch, so the -1 of an
        // expired alarm must not be stored after the event. Set to 3 on pass 1, it counts down on
        // passes 2, 3 and 4 and fires on 4, then again on 7.
        self->SetAlarm(0, 3);
    });
    BuildLists();
    CInstance* i = Make(0);
    i->SetAlarm(0, 1);
    EXPECT_EQ(PassesOf(8, HandleAlarm), (std::vector<int>{1, 4, 7}));
}

class TimelineTest : public FrameEventsTest {
protected:
    // Static because the moment handlers are lambdas without captures. It outlives each test, so
    // SetUp empties it.
    static inline std::vector<int32_t> s_moments;
    void SetUp() override {
        FrameEventsTest::SetUp();
        s_moments.clear();
        CObject* a = AddObject(0, "obj_t");
        // The moments' entries are events whose code records the moment
        // time (the current event number while a moment runs).
        moment = AddEvent(a, kEventOther, 59, [](CInstance*, CInstance*) { s_moments.push_back(g_CurrentEventNumber); });
        timeline = TimeLine_Add();
        // One event serves all three moments; the recorded time tells which of them ran.
        for (int32_t t : {0, 5, 10}) TimeLine_Data(timeline)->AddMomentEvent(t, moment, false);
        BuildLists();
    }
    // Makes an instance on whatever the timeline member holds at the time of the call, so a test
    // that wants another timeline assigns the member first. The running flag is needed: without it
    // the pass leaves the instance alone.
    CInstance* Runner(float position, float speed, bool loop) {
        CInstance* i = Make(0);
        i->SetTimelineIndex(timeline);
        i->SetTimelinePosition(position);
        i->SetTimelineSpeed(speed);
        i->instanceFlags |= kInstanceTimelineRunning;
        if (loop) i->instanceFlags |= kInstanceTimelineLoops;
        return i;
    }
    int32_t timeline = -1;
    CEvent* moment = nullptr;
};

TEST_F(TimelineTest, ForwardAtSpeedOneRunsEachMomentOnceAndLoopsPastTheLast) {
    CInstance* i = Runner(0, 1, false);
    std::vector<float> positions;
    std::vector<std::vector<int32_t>> perPass;
    for (int p = 0; p < 12; ++p) {
        s_moments.clear();
        HandleTimeLines();
        perPass.push_back(s_moments);
        // Read after the pass, so index p holds the position reached, p + 1 at speed 1.
        positions.push_back(i->path->timelinePosition);
    }
    EXPECT_EQ(perPass[0], (std::vector<int32_t>{0}));
    EXPECT_EQ(perPass[5], (std::vector<int32_t>{5})) << "the pass from 5 to 6";
    EXPECT_EQ(perPass[10], (std::vector<int32_t>{10}));
    int total = 0;
    for (const auto& m : perPass) total += int(m.size());
    // Three runs in twelve passes: no moment repeats when the position lands exactly on its time.
    EXPECT_EQ(total, 3);
    EXPECT_EQ(positions[11], 12.0f) << "without looping it runs on";

    // Removes the first runner so that only the looping one steps from here on.
    Forget(i);
    CInstance* looped = Runner(0, 1, true);
    s_moments.clear();
    // Eleven steps of 1 lead from 0 to 11, which is past the last moment at 10, so the position
    // wraps. The previous position keeps 10, where the last step started.
    for (int p = 0; p < 11; ++p) HandleTimeLines();
    EXPECT_EQ(looped->path->timelinePosition, 0.0f) << "past 10 it goes back to 0";
    EXPECT_EQ(looped->path->timelinePositionPrevious, 10.0f);
    HandleTimeLines();
    // The list was not cleared between the passes, so the second 0 is the twelfth pass starting
    // over.
    EXPECT_EQ(s_moments, (std::vector<int32_t>{0, 5, 10, 0}));
}

TEST_F(TimelineTest, EachStepRunsTheMomentsItPassesInTheDirectionOfTheSpeed) {
    // Forward: p <= time < p + s, earliest first; backward: p + s < time <= p,
    // latest first; looping wraps past the last moment or below 0.
    struct Case {
        std::vector<int32_t> times;
        float start, speed;
        bool loop;
        int passes;
        std::vector<std::pair<int, std::vector<int32_t>>> runs;  // pass -> moments
        // The position after all passes. A wrap drops the overshoot: from 3 at speed -5 the step
        // reaches -2, runs the moment at 0 and ends on the last moment, 10, not on 8.
        float end;
    } cases[] = {
        {{0, 10, 20}, 0, 1, false, 22, {{1, {0}}, {11, {10}}, {21, {20}}}, 22},
        {{0, 10, 20}, 0, 1, true, 21, {{1, {0}}, {11, {10}}, {21, {20}}}, 0},
        {{0, 1, 2, 3}, 0, 2.5f, false, 2, {{1, {0, 1, 2}}, {2, {3}}}, 5},
        {{0, 10, 20}, 20, -1, false, 22, {{1, {20}}, {11, {10}}, {21, {0}}}, -2},
        {{0, 10, 20}, 20, -1, true, 21, {{1, {20}}, {11, {10}}, {21, {0}}}, 20},
        {{0, 5, 10}, 10, -5, false, 4, {{1, {10}}, {2, {5}}, {3, {0}}}, -10},
        {{0, 5, 10}, 10, -4.5f, false, 2, {{1, {10}}, {2, {5}}}, 1},
        {{0, 5, 10}, 3, -5, true, 1, {{1, {0}}}, 10},
    };
    // Worked example: at speed 2.5 the first pass covers 0 up to but not including 2.5 and runs 0,
    // 1 and 2; the second covers 2.5 to 5 and runs 3. At -4.5 from 10 the positions are 5.5 and 1,
    // so the moment at 0 is not reached.
    for (const Case& c : cases) {
        SCOPED_TRACE("start " + std::to_string(c.start) + " speed " + std::to_string(c.speed) +
                     (c.loop ? " looping" : ""));
        // Replaces the fixture's timeline for this case and has to come before Runner, which reads
        // the member.
        timeline = TimeLine_Add();
        for (int32_t t : c.times) TimeLine_Data(timeline)->AddMomentEvent(t, moment, false);
        CInstance* i = Runner(c.start, c.speed, c.loop);
        std::vector<std::pair<int, std::vector<int32_t>>> runs;
        // Counted from 1 to match the pass numbers in the table; passes that run nothing are left
        // out of the list.
        for (int p = 1; p <= c.passes; ++p) {
            s_moments.clear();
            HandleTimeLines();
            if (!s_moments.empty()) runs.emplace_back(p, s_moments);
        }
        EXPECT_EQ(runs, c.runs);
        // Exact comparison works because these starts and speeds, halves included, have exact
        // float values.
        EXPECT_EQ(i->path->timelinePosition, c.end);
        Forget(i);
    }
}

TEST_F(TimelineTest, AMomentThatMovesThePositionStopsThatStepsAdvance) {
    CObject* o = Object_FindByIndex(0);
    CEvent* jump = AddEvent(o, kEventOther, 60, [](CInstance* self, CInstance*) {
        s_moments.push_back(g_CurrentEventNumber);
        // Moves the position in the middle of the step. The step must notice this and leave 8
        // alone instead of adding its speed.
        self->SetTimelinePosition(8);
    });
    timeline = TimeLine_Add();
    TimeLine_Data(timeline)->AddMomentEvent(2, jump, false);
    TimeLine_Data(timeline)->AddMomentEvent(9, moment, false);
    // The first step covers 1 to 3, so it meets the moment at 2 but not the one at 9.
    CInstance* i = Runner(1, 2, false);
    HandleTimeLines();
    EXPECT_EQ(s_moments, (std::vector<int32_t>{2}));
    EXPECT_EQ(i->path->timelinePosition, 8.0f) << "not 1 + 2";
    EXPECT_EQ(i->path->timelinePositionPrevious, 1.0f) << "the position the step started from";
    HandleTimeLines();
    // The second step goes from 8 to 10 and passes 9. The 2 is left over from the first pass, as
    // the list is not cleared in between.
    EXPECT_EQ(s_moments, (std::vector<int32_t>{2, 9}));
    EXPECT_EQ(i->path->timelinePosition, 10.0f);
}

TEST_F(TimelineTest, AMomentMayDeleteItsOwnTimelineAndAFailingMomentNamesItInTheReport) {
    static std::string s_header;
    s_header.clear();
    CObject* o = Object_FindByIndex(0);
    CEvent* report = AddEvent(o, kEventOther, 61, [](CInstance*, CInstance*) {
        ErrorContext c{};
        // The context describes the event running now, so it has to be asked for inside the
        // moment. A failed ASSERT here leaves only the lambda, and the empty header then fails the
        // comparison below.
        ASSERT_TRUE(Events_ErrorContext(&c));
        s_header = Error_FormatHeader(c, 1, "divide by zero");
    });
    TimeLine_Data(timeline)->AddMomentEvent(5, report, false);  // replaces the moment at 5
    // A single step from 5 to 6 touches just the replaced moment.
    CInstance* i = Runner(5, 1, false);
    HandleTimeLines();
    EXPECT_EQ(s_header, "ERROR in action number 1\nat time step5 of time line " + std::string(TimeLine_Name(timeline)) +
                            ":\ndivide by zero");
    Forget(i);

    // The looping step reads the last moment after the moments ran: the
    // timeline they deleted is not read.
    CEvent* drop = AddEvent(o, kEventOther, 62, [](CInstance*, CInstance*) { TimeLine_Delete(g_CurrentEventObject); });
    // While a moment runs, the current event object holds the timeline's index, which is how the
    // handler above knows what to delete.
    const int32_t doomed = TimeLine_Add();
    for (int32_t t : {0, 1}) TimeLine_Data(doomed)->AddMomentEvent(t, drop, false);
    timeline = doomed;
    // The step from 1 to 6 runs the moment at 1, which deletes the timeline. The position is then
    // past the last moment and the loop flag is set, so with the timeline still there it would
    // have gone back to 0.
    CInstance* j = Runner(1, 5, true);
    HandleTimeLines();
    EXPECT_FALSE(TimeLine_Exists(doomed));
    EXPECT_EQ(j->path->timelinePosition, 6.0f) << "no wrap without a timeline";
    // The instance still carries the index of the deleted timeline; the pass has to cope with that
    // and leave the position alone.
    HandleTimeLines();
    EXPECT_EQ(j->path->timelinePosition, 6.0f) << "a deleted timeline no longer steps";
}

TEST_F(TimelineTest, StandingStillRunsWhatAScriptMovedPastAndStoppedTimelinesDoNothing) {
    // At speed 0 the interval from 0 to 0 is empty, so even the moment at 0 does not run.
    CInstance* i = Runner(0, 0, false);
    HandleTimeLines();
    EXPECT_TRUE(s_moments.empty());
    i->SetTimelinePosition(6);  // a script moved it
    HandleTimeLines();
    // The pass compares with the position it last saw, 0, and runs what lies between that and 6.
    // The moment at 10 is still ahead.
    EXPECT_EQ(s_moments, (std::vector<int32_t>{0, 5}));

    s_moments.clear();
    i->instanceFlags &= ~kInstanceTimelineRunning;
    // A speed other than zero makes the check meaningful: the position would change if the stopped
    // timeline stepped.
    i->SetTimelineSpeed(1);
    HandleTimeLines();
    i->instanceFlags |= kInstanceTimelineRunning;
    // Running again, but now with an index that matches no timeline.
    i->SetTimelineIndex(timeline + 7);  // names no timeline
    HandleTimeLines();
    EXPECT_TRUE(s_moments.empty());
    EXPECT_EQ(i->path->timelinePosition, 6.0f);
}

TEST_F(FrameEventsTest, OutsideRoomFiresOnLeavingAndAgainOnlyAfterComingBack) {
    CObject* a = AddObject(0, "obj_out");
    AddEvent(a, kEventOther, 0, Record);
    BuildLists();
    CInstance* i = Make(0, 10, 10);  // no sprite: a point
    // By index: 640 is still inside, 641 leaves and fires, 700 stays out and is silent, 300 comes
    // back and arms the event again, the first -1 fires and the second doesn't.
    const float xs[] = {10, 640, 641, 700, 300, -1, -1};
    std::vector<int> fired;
    for (size_t k = 0; k < std::size(xs); ++k) {
        i->SetPosition(xs[k], 10);
        trace.clear();
        HandleOther();
        if (!trace.empty()) fired.push_back(int(k));
    }
    EXPECT_EQ(fired, (std::vector<int>{2, 5})) << "x = w is inside";
}

TEST_F(FrameEventsTest, ABoxAcrossTheEdgeIntersectsTheBoundaryEveryStepButIsNotOutside) {
    CObject* a = AddObject(0, "obj_box");
    AddEvent(a, kEventOther, 0, Record);
    AddEvent(a, kEventOther, 1, Record);
    BuildLists();
    AddBoxSprite(3);
    // With the 32 pixel box this spans 624 to 655 and so straddles the room's right edge at 640.
    CInstance* i = Make(0, 624, 100);
    i->SetSpriteIndex(3);
    CInstance* inside = Make(0, 100, 100);
    inside->SetSpriteIndex(3);
    // Has no sprite, so it counts as a point. It is outside the room and also on the list for the
    // boundary event.
    CInstance* point = Make(0, -1, 100);
    HandleOther();
    HandleOther();
    // Within one pass the outside events of all instances come before the boundary events. The
    // second pass repeats only the boundary entries, because the point has not come back into the
    // room.
    EXPECT_EQ(trace, (Ran{Entry(7, 0, point), Entry(7, 1, i), Entry(7, 1, point), Entry(7, 1, i),
                          Entry(7, 1, point)}));
    // A box wholly outside crosses the boundary too.
    trace.clear();
    // The first step on which this box is out, so it gets both events, while the point that was
    // already out gets only the boundary one.
    inside->SetPosition(1000, 100);
    HandleOther();
    EXPECT_EQ(trace, (Ran{Entry(7, 0, inside), Entry(7, 1, i), Entry(7, 1, inside), Entry(7, 1, point)}));
}

// The view events read each view through its camera; the room's own view
// rectangle only seeds the camera.
class ViewEventsTest : public FrameEventsTest {
protected:
    void SetUp() override {
        FrameEventsTest::SetUp();
        CObject* a = AddObject(0, "obj_view");
        // Subtypes 40 and 50 are the outside and boundary events of view 0, the only view set up
        // here.
        AddEvent(a, kEventOther, 40, Record);
        AddEvent(a, kEventOther, 50, Record);
        BuildLists();
        AddBoxSprite(3);
        // Larger than the view, so the cases can place instances beyond the view that are still
        // inside the room.
        room.width = 2000;
        room.height = 2000;
        room.viewsEnabled = 1;
        RoomView& v = room.views[0];
        v.visible = 1;
        v.viewX = v.viewY = 0;
        v.viewWidth = 640;
        v.viewHeight = 360;
        v.angle = 0;
        // Created only after the rectangle is filled in, since the camera takes its start values
        // from it. The id stored next is what ties the view to the camera.
        camera = g_CameraManager.CreateCameraFromView(v);
        v.cameraId = camera->id;
    }
    void TearDown() override {
        // Runs before the base teardown. The null check covers a SetUp that did not get as far as
        // creating the camera.
        if (camera != nullptr) g_CameraManager.DestroyCamera(camera->id);
        FrameEventsTest::TearDown();
    }
    struct Case {
        const char* label;
        float x, y;
        bool sprite;
        // No case expects both. Unlike the room's boundary event, a view's boundary event does not
        // fire for a box that is wholly outside.
        bool outside, boundary;
    };
    // Each case alone, on two steps: the events fire on every step while
    // they hold.
    void Check(const Case& c, const char* setting) {
        CInstance* i = Make(0, c.x, c.y);
        if (c.sprite) i->SetSpriteIndex(3);
        for (int step = 0; step < 2; ++step) {
            trace.clear();
            HandleOther();
            // Counts the entries of this one instance, so a doubled event fails the check while
            // entries of other instances don't matter.
            EXPECT_EQ(std::count(trace.begin(), trace.end(), Entry(7, 40, i)), c.outside ? 1 : 0)
                << setting << ": " << c.label;
            EXPECT_EQ(std::count(trace.begin(), trace.end(), Entry(7, 50, i)), c.boundary ? 1 : 0)
                << setting << ": " << c.label;
        }
        Forget(i);
    }
    CCamera* camera = nullptr;
};

TEST_F(ViewEventsTest, AView640By360) {
    // The view covers 0 to 640 by 0 to 360. A box at 620 reaches past 640 and crosses the edge;
    // one starting at exactly 640 shares no area with the view and counts as outside.
    const Case cases[] = {
        {"beyond the right edge", 700, 10, true, true, false},
        {"across the right edge", 620, 10, true, false, true},
        {"inside", 10, 10, true, false, false},
        {"a point inside", 10, 10, false, false, false},
        {"a point outside", 10, 400, false, true, false},
        {"touching the right edge", 640, 10, true, true, false},
    };
    for (const Case& c : cases) Check(c, "unmoved");
    // Invisible views and rooms without views raise nothing.
    CInstance* far = Make(0, 1500, 1500);
    // Cleared once for both passes below, so the final check covers the invisible view and the
    // room without views together.
    trace.clear();
    room.views[0].visible = 0;
    HandleOther();
    // Made visible again so that the second pass depends on viewsEnabled alone.
    room.views[0].visible = 1;
    room.viewsEnabled = 0;
    HandleOther();
    EXPECT_TRUE(trace.empty());
    Forget(far);
}

TEST_F(ViewEventsTest, AMovedOrTurnedCameraIsWhatCountsNotTheRoomsRectangle) {
    // A script moved the camera to x = 1000; the room's view still says 0.
    camera->SetViewX(1000);
    // Marks the camera as changed, so the view pass has to rebuild it before testing any instance.
    camera->dirty = 1;
    // The view now covers x from 1000 to 1640: a box at 10 is outside, and one at 990 crosses the
    // left edge.
    const Case moved[] = {
        {"where the room's rectangle was", 10, 10, true, true, false},
        {"inside the moved camera", 1010, 10, true, false, false},
        {"across its left edge", 990, 10, true, false, true},
    };
    for (const Case& c : moved) Check(c, "moved");
    EXPECT_EQ(camera->dirty, 0) << "the dirty camera was rebuilt first";

    // Turned by 45 degrees about its centre: a box inside the rectangle
    // around the turned view but wholly beyond one of its edges is outside.
    camera->SetViewX(0);
    camera->SetViewAngle(45);
    camera->dirty = 1;
    // The centre is (320, 180). The nearest corner of the first box, (12, 12), lies about 337 from
    // it along the diagonal, more than half the view's width of 320, so the box is out although
    // the surrounding rectangle, which starts near x = -34, contains it.
    const Case turned[] = {
        {"in the bounds, beyond an edge", -20, -20, true, true, false},
        {"at the centre", 304, 164, true, false, false},
        {"across the turned edge", 40, 150, true, false, true},
    };
    for (const Case& c : turned) Check(c, "turned");
}

TEST_F(ViewEventsTest, AViewWithoutACameraIsAZeroRectangle) {
    // Cuts only the view's link. The camera itself lives on, and TearDown still destroys it
    // through its own pointer.
    room.views[0].cameraId = -1;
    const Case cases[] = {
        {"over the origin", -10, -10, true, false, true},
        {"a point on the origin", 0, 0, false, false, false},
        {"inside the room's rectangle", 10, 10, true, true, false},
    };
    // The rectangle is a zero-sized one at the origin. A box from -10 reaches across it and raises
    // the boundary event, while a box from 10 misses it and is outside.
    for (const Case& c : cases) Check(c, "no camera");
}

TEST_F(FrameEventsTest, TheVisitingRuleSkipsInactiveAndNewInstances) {
    CObject* parent = AddObject(0, "obj_parent");
    CObject* child = AddObject(1, "obj_child", parent);
    // Registered on the parent, with the child listed as a type that inherits it.
    AddEvent(parent, kEventStep, kStepNormal, Record, {child});
    BuildLists();
    CInstance* p = Make(0);
    CInstance* c = Make(1);
    CInstance* dead = Make(1);
    // From here on each instance has one reason to be skipped: destroyed, deactivated, waiting for
    // its destruction, or created in a later pass than the current one.
    dead->instanceFlags |= kInstanceDestroyed;
    CInstance* off = Make(0);
    off->instanceFlags |= kInstanceDeactivated;
    CInstance* deferred = Make(0);
    deferred->instanceFlags |= kInstanceDestroyDeferred;
    CInstance* future = Make(1);
    // One more than the current pass counter, as for an instance made after this pass began.
    future->creationPass = g_EventPassCounter + 1;
    HandleStep(kStepNormal);
    // The inherited event reaches the child once, through its own type.
    EXPECT_EQ(trace, (Ran{Entry(3, 0, p), Entry(3, 0, c)}));
}

TEST_F(FrameEventsTest, JoystickOnePushedLeftWithButtonThreeHeld) {
    CObject* a = AddObject(0, "obj_joy");
    // More subtypes than should fire, so a wrong direction or button would show up in the trace.
    for (int32_t sub : {16, 17, 18, 19, 21, 22, 23, 31}) AddEvent(a, kEventMouse, sub, Record);
    BuildLists();
    CInstance* i = Make(0);
    // Static, so the device outlives the calls that use its address. Only joystick 0 answers. Its
    // first axis at 0 is fully left, the second at 32768 is centred and raises nothing, and bit 2,
    // counted from 0, is the third button: subtype 21 + 2 = 23.
    static const LegacyJoystickDevice device = {
        [](int32_t n) { return n == 0; },
        [](int32_t, LegacyJoystickState* s) {
            *s = LegacyJoystickState{0, 32768, 1u << 2};
            return true;
        },
    };
    Joystick_Reset();  // what an earlier frame probed and cached goes
    Joystick_SetDevice(&device);
    HandleJoystick();
    EXPECT_EQ(trace, (Ran{Entry(6, 16, i), Entry(6, 23, i)}));
    // Without a joystick device nothing answers.
    trace.clear();
    Joystick_SetDevice(nullptr);
    // Comes after the device is removed and before the pass, so the pass works from the new state
    // and not from the one read earlier.
    Joystick_Refresh();
    HandleJoystick();
    EXPECT_TRUE(trace.empty());
    // Leaves no joystick state behind for the next test.
    Joystick_Reset();
}

TEST_F(FrameEventsTest, TimeSourcesCountRealTimeUnderRootsZeroAndTwoAndGameTimeUnderOne) {
    int32_t row = -1;
    // Adds the function only if it isn't there yet, so running the test twice in one process
    // doesn't register it again. The second lookup yields the row either way.
    if (!Function_Find("frame_events_tick", &row))
        Function_Add("frame_events_tick", [](RValue&, CInstance*, CInstance*, int32_t, RValue*) {}, 0, 1);
    ASSERT_TRUE(Function_Find("frame_events_tick", &row));
    RValue callback;
    RValue_FromReal(&callback, row);
    TimeSource_Init();
    // The two sources differ only in their root, so any difference in the time left comes from the
    // clock that drives them.
    const int32_t real = TimeSource_Create(0, 1, kTimeSourceSeconds, &callback, nullptr, -1, 1);
    const int32_t game = TimeSource_Create(1, 1, kTimeSourceSeconds, &callback, nullptr, -1, 1);
    TimeSource_Start(real);
    TimeSource_Start(game);
    // Ends up under root 2, where it is looked up below. It is not started by hand, yet it counts.
    const int32_t later = TimeSource_CreateSelfDestructing(1, kTimeSourceSeconds, &callback, true);
    // Times here are in microseconds. This leaves 1500 waiting at the real-time roots, and the
    // frame's delta of 16666 is what the game root gets; HandleTimeSources then passes both on.
    TimeSource_AdvanceRealRoots(1500);
    g_FrameTiming.deltaTime = 16666;
    HandleTimeSources();
    EXPECT_DOUBLE_EQ(TimeSource_GetTimeRemaining(real), 1 - 0.0015);
    EXPECT_DOUBLE_EQ(TimeSource_GetTimeRemaining(game), 1 - 0.016666);
    auto* late = static_cast<CConfigurableTimeSource*>(TimeSource_Root(2)->FindById(uint32_t(later)));
    // An ASSERT, because the next check dereferences the pointer.
    ASSERT_NE(late, nullptr);
    EXPECT_EQ(late->elapsed, 1500);
    // The waiting time is used up by the pass; left in place, it would be counted again on the
    // next frame.
    EXPECT_EQ(TimeSource_Root(0)->pendingTime, 0);
    EXPECT_EQ(TimeSource_Root(1)->pendingTime, 0);
    // The frame timing is global, so the delta is put back to zero for later tests.
    g_FrameTiming.deltaTime = 0;
    TimeSource_Shutdown();
}

}  // namespace
