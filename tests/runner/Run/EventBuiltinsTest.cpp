// The event, alarm, game-speed and collector builtins, called through the
// builtin table as compiled scripts call them.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "runner/Code/Array.h"
#include "runner/Code/RefCountedArray.h"
#include "runner/Code/ScriptCall.h"
#include "runner/Function/Function.h"
#include "runner/Run/EventBuiltins.h"
#include "runner/Run/Events.h"
#include "runner/Run/GameSpeed.h"
#include "runner/Variable/JSObject.h"
#include "tests/runner/Object/InstanceFixture.h"
#include "tests/runner/Variable/ObjectTestSupport.h"

namespace {

// The braces clear the value before it is set, so no field stays indeterminate.
RValue Real(double d) {
    RValue v{};
    RValue_SetReal(&v, d);
    return v;
}

// Calls the registered builtin; the result is returned as a real (NaN for a
// result that is not a number or bool).
double CallReal(const char* name, CInstance* self, CInstance* other, std::vector<RValue> args, RValue* keep = nullptr) {
    int32_t row = -1;
    EXPECT_TRUE(Function_Find(name, &row)) << name;
    std::vector<RValue*> pointers;
    // The addresses point into args, which is complete by now and lives until the call is over;
    // adding to it later could move the values.
    for (RValue& v : args) pointers.push_back(&v);
    RValue result{};
    RValue_InitUndefined(&result);
    Function_CallBuiltin(self, other, result, static_cast<int32_t>(args.size()), row, pointers.data());
    const int32_t kind = RValue_Kind(&result);
    // Numbers and bools are read from val, 64-bit integers from v64. Everything else becomes NaN,
    // which equals nothing, so an EXPECT_EQ on a result of the wrong kind fails.
    double d = kind == VALUE_NUMBER || kind == VALUE_BOOL ? result.val
               : kind == VALUE_INT64                     ? static_cast<double>(result.v64)
                                                         : std::numeric_limits<double>::quiet_NaN();
    // With keep the result passes to the caller, who frees it if it is counted; otherwise it is
    // released here.
    if (keep != nullptr) *keep = result; else RValue_FreeIfCounted(&result);
    return d;
}

struct EventTrace {
    std::vector<std::string> runs;
};
// Handlers are plain functions without a context argument, so they find the running test's trace
// here. It is set only between SetUp and TearDown.
EventTrace* g_eventTrace = nullptr;

// A handler that records its object and then runs event_inherited.
void RecordThenInherit(CInstance* self, CInstance* other) {
    // Records the object whose handler is running, not the instance's own type; the two differ
    // once an inherited handler runs.
    g_eventTrace->runs.push_back(Object_Name(g_CurrentEventObject));
    CallReal("event_inherited", self, other, {});
}
// Writes type and number, then the other instance's id if there is one, as in "2/4 other" followed
// by the id.
void RecordEvent(CInstance*, CInstance* other) {
    g_eventTrace->runs.push_back(std::to_string(g_CurrentEventType) + "/" + std::to_string(g_CurrentEventNumber) +
                                 (other != nullptr ? " other " + std::to_string(other->id) : ""));
}

// Fills the table with the event builtins alone and resets the current event, so that each test
// starts outside any event.
class EventBuiltinsTest : public InstanceWorld {
protected:
    void SetUp() override {
        InstanceWorld::SetUp();
        Function_FreeTable();
        Builtins_RegisterEvents();
        g_eventTrace = &trace;
        g_EventNesting = 0;
        g_CurrentEventType = g_CurrentEventNumber = 0;
        g_CurrentEventObject = -1;
    }
    void TearDown() override {
        g_eventTrace = nullptr;
        Function_FreeTable();
        InstanceWorld::TearDown();
    }
    EventTrace trace;
};

// The instance is of type 2. Its handler runs first, and each event_inherited moves on to the
// parent of the object whose handler is running: obj_c, obj_b, obj_a. At obj_a there is no parent
// and the call ends without an error. The nesting count must be back at 0.
TEST_F(EventBuiltinsTest, EventInheritedClimbsThreeGenerations) {
    CObject* a = AddObject(0, "obj_a");
    CObject* b = AddObject(1, "obj_b", a);
    CObject* c = AddObject(2, "obj_c", b);
    AddEvent(a, kEventStep, 0, RecordThenInherit);
    AddEvent(b, kEventStep, 0, RecordThenInherit);
    AddEvent(c, kEventStep, 0, RecordThenInherit);
    CInstance* i = Make(2);
    EXPECT_EQ(CallReal("event_perform", i, i, {Real(kEventStep), Real(0)}), 1.0);
    EXPECT_EQ(trace.runs, (std::vector<std::string>{"obj_c", "obj_b", "obj_a"}));
    EXPECT_EQ(g_EventNesting, 0);
}

TEST_F(EventBuiltinsTest, EventInheritedOutsideAnObjectEventRaises) {
    CObject* a = AddObject(0, "obj_a");
    CInstance* i = Make(0);
    // No object has index 7, so there is nothing whose parent could be looked up.
    g_CurrentEventObject = 7;
    auto [count, message] = Raised([&] { CallReal("event_inherited", i, i, {}); });
    EXPECT_EQ(count, 1);
    EXPECT_EQ(message, "Attempt to dispatch event on non-instance object");
    (void)a;
}

TEST_F(EventBuiltinsTest, UserEventsAndPerformObjectPickTheRightHandler) {
    CObject* a = AddObject(0, "obj_a");
    CObject* b = AddObject(1, "obj_b");
    AddEvent(a, kEventOther, 13, RecordEvent);
    AddEvent(b, kEventAlarm, 4, RecordEvent);
    CInstance* i = Make(0);
    CInstance* j = Make(1);
    // User event 3 is number 13 of kEventOther, as these numbers start at 10; hence the handler
    // added under 13 and "7/13" in the trace.
    CallReal("event_user", i, j, {Real(3)});
    // b's handler on i, with j as the other instance.
    EXPECT_EQ(CallReal("event_perform_object", i, j, {Real(1), Real(kEventAlarm), Real(4)}), 1.0);
    EXPECT_EQ(trace.runs, (std::vector<std::string>{"7/13 other " + std::to_string(j->id),
                                                    "2/4 other " + std::to_string(j->id)}));
}

// Valid slots run from 0 to 11. Writing 12 or -1 changes nothing, and reading 12 gives -1, the
// same value as an alarm that is not set.
TEST_F(EventBuiltinsTest, AlarmsReadAndWriteOnlyTwelveSlotsOfAnInstance) {
    AddObject(0, "obj_a");
    CInstance* i = Make(0);
    CallReal("alarm_set", i, i, {Real(11), Real(40)});
    CallReal("alarm_set", i, i, {Real(12), Real(5)});
    CallReal("alarm_set", i, i, {Real(-1), Real(5)});
    EXPECT_EQ(CallReal("alarm_get", i, i, {Real(11)}), 40.0);
    EXPECT_EQ(CallReal("alarm_get", i, i, {Real(12)}), -1.0);
    EXPECT_EQ(CallReal("alarm_get", i, i, {Real(0)}), -1.0);
    // Stops before the last slot, which holds the 40 set above. The others show that the refused
    // writes did not land in a neighbouring slot.
    for (int k = 0; k < kInstanceAlarmCount - 1; ++k) EXPECT_EQ(i->GetAlarm(k), -1) << k;
}

// The collector and speed settings are globals, so they are saved before each test and put back
// after it.
class CollectorBuiltinsTest : public ObjectTest {
protected:
    void SetUp() override {
        ObjectTest::SetUp();
        Function_FreeTable();
        Builtins_RegisterEvents();
        m_savedAutomatic = g_GCAutomatic;
        m_savedTarget = g_GCTargetStepTime;
        m_savedFps = g_GameSpeed.fps.load();
        m_savedFixed = g_GameSpeed.fixed.load();
        g_GameSpeed.fixed.store(1);
    }
    void TearDown() override {
        g_GCAutomatic = m_savedAutomatic;
        g_GCTargetStepTime = m_savedTarget;
        // Not saved but cleared, so a collection requested by a test does not stay pending.
        g_GCCollectRequested = false;
        g_GameSpeed.fps.store(m_savedFps);
        g_GameSpeed.fixed.store(m_savedFixed);
        Function_FreeTable();
        ObjectTest::TearDown();
    }
    bool m_savedAutomatic = true;
    int64_t m_savedTarget = 0;
    double m_savedFps = 0;
    uint8_t m_savedFixed = 1;
};

// Type 0 is frames per second and type 1 microseconds per frame: 1000000 / 50 is 20000
// microseconds, read back as 50. Zero gives 30 in both units. The order of the cases matters: the
// last one uses the unknown type 2 and expects the 45 of the case before it.
TEST_F(CollectorBuiltinsTest, GameSpeedInBothUnits) {
    struct Case {
        double value;
        int32_t type;
        double fps;
    } cases[] = {
        {60, 0, 60}, {1000000.0 / 50, 1, 50}, {0, 0, 30}, {0, 1, 30}, {45, 0, 45}, {30, 2, 45},
    };
    for (const Case& c : cases) {
        CallReal("game_set_speed", nullptr, nullptr, {Real(c.value), Real(c.type)});
        EXPECT_NEAR(CallReal("game_get_speed", nullptr, nullptr, {Real(0)}), c.fps, 1e-9) << c.value << "/" << c.type;
        // The same speed read in the other unit, for example about 16666.67 microseconds for 60.
        // The comparison allows for rounding in the divisions.
        EXPECT_NEAR(CallReal("game_get_speed", nullptr, nullptr, {Real(1)}), 1e6 / c.fps, 1e-6);
    }
}

TEST_F(CollectorBuiltinsTest, GameSpeedRefusesNegativeNaNAndInfinity) {
    // A known valid speed comes first, so that each refusal can be seen to leave 40 in place.
    CallReal("game_set_speed", nullptr, nullptr, {Real(40), Real(0)});
    const double bad[] = {-1, std::nan(""), std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity()};
    for (double v : bad) {
        // The count is compared as a difference, since it keeps growing over the loop. Two calls,
        // one for each unit, must raise two errors.
        const int before = g_ErrorRaiseCount;
        CallReal("game_set_speed", nullptr, nullptr, {Real(v), Real(0)});
        CallReal("game_set_speed", nullptr, nullptr, {Real(v), Real(1)});
        EXPECT_EQ(g_ErrorRaiseCount - before, 2) << v;
        EXPECT_STREQ(g_LastErrorMessage, "game_set_speed() - game time can't run backwards");
        EXPECT_EQ(CallReal("game_get_speed", nullptr, nullptr, {Real(0)}), 40.0) << v;
    }
}

TEST_F(CollectorBuiltinsTest, CollectorSwitchesAndTargetTime) {
    CallReal("gc_enable", nullptr, nullptr, {Real(0)});
    EXPECT_EQ(CallReal("gc_is_enabled", nullptr, nullptr, {}), 0.0);
    CallReal("gc_enable", nullptr, nullptr, {Real(1)});
    EXPECT_EQ(CallReal("gc_is_enabled", nullptr, nullptr, {}), 1.0);
    // A negative target is stored as it is, with no limit applied.
    CallReal("gc_target_frame_time", nullptr, nullptr, {Real(-250)});
    EXPECT_EQ(g_GCTargetStepTime, -250);
    RValue kept{};
    EXPECT_EQ(CallReal("gc_get_target_frame_time", nullptr, nullptr, {}, &kept), -250.0);
    // CallReal turns the result into a double, so the kept value is needed to see that the builtin
    // returned a 64-bit integer.
    EXPECT_EQ(RValue_Kind(&kept), VALUE_INT64);
    g_GCCollectRequested = false;
    // Set to 0 first, so the 3 checked below can only come from gc_collect.
    g_GCNextGeneration = 0;
    CallReal("gc_collect", nullptr, nullptr, {});
    EXPECT_TRUE(g_GCCollectRequested);
    EXPECT_EQ(g_GCNextGeneration, 3);
}

TEST_F(CollectorBuiltinsTest, StatsCountLiveObjectsPerGenerationAndTheLastRecord) {
    // Two objects moved into generation 2 beside whatever else is live.
    QXObjectBase* x = NewStruct();
    QXObjectBase* y = NewStruct();
    x->generation = 2;
    y->generation = 2;
    const int32_t savedLast = g_GCLastGeneration;
    const bool savedComplete = g_GCStepCompleted;
    const GCGeneration savedRecord = g_GCGenerations[1];
    // Makes generation 1 the last one collected and gives its record three different values, so
    // that a mix-up between the reported fields would show.
    g_GCLastGeneration = 1;
    g_GCStepCompleted = true;
    g_GCGenerations[1].survivors = 11;
    g_GCGenerations[1].freed = 7;
    g_GCGenerations[1].time = 321;

    // The plain structs' shared prototype exists before the count (a game
    // makes it with its first info struct).
    RValue plain;
    // If the shared prototype were first made inside gc_get_stats, it would add a live object
    // after the count was taken and the total below would be off.
    RValue_NewStruct(&plain);
    Struct_SetupPlainObject(&plain);
    const int32_t liveBefore = g_ObjectTable.count;
    RValue stats{};
    CallReal("gc_get_stats", nullptr, nullptr, {}, &stats);
    ASSERT_EQ(RValue_Kind(&stats), VALUE_OBJECT);
    // Gives NaN for a member that is missing or not a number, so the comparison fails without
    // reading through a null pointer.
    auto member = [&](const char* name) {
        const RValue* v = stats.pObj->FindVariable(name);
        return v != nullptr && RValue_Kind(v) == VALUE_NUMBER ? v->val : std::nan("");
    };
    EXPECT_EQ(member("num_generations"), 5.0);
    EXPECT_EQ(member("objects_touched"), 11.0);
    EXPECT_EQ(member("objects_collected"), 7.0);
    EXPECT_EQ(member("traversal_time"), 321.0);
    EXPECT_EQ(member("generation_collected"), 1.0);
    const RValue* counts = stats.pObj->FindVariable("num_objects_in_generation");
    ASSERT_NE(counts, nullptr);
    ASSERT_EQ(RValue_Kind(counts), VALUE_ARRAY);
    // Checked before the loop reads items 0 to 4.
    ASSERT_EQ(counts->pRefArray->length, 5);
    double total = 0;
    for (int32_t g = 0; g < 5; ++g) total += counts->pRefArray->items[g].val;
    EXPECT_EQ(total, liveBefore + 1) << "every live object, the new struct included, is counted once";
    // At least 2, for x and y; other live objects may already be in that generation.
    EXPECT_GE(counts->pRefArray->items[2].val, 2.0);

    // Incomplete statistics give zeros.
    g_GCStepCompleted = false;
    RValue again{};
    CallReal("gc_get_stats", nullptr, nullptr, {}, &again);
    EXPECT_EQ(again.pObj->FindVariable("objects_touched")->val, 0.0);
    EXPECT_EQ(again.pObj->FindVariable("traversal_time")->val, 0.0);

    RValue_FreeIfCounted(&stats);
    RValue_FreeIfCounted(&again);
    // Puts back the collector's own state, which the fixture does not save.
    g_GCLastGeneration = savedLast;
    g_GCStepCompleted = savedComplete;
    g_GCGenerations[1] = savedRecord;
}

}  // namespace
