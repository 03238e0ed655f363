// Event dispatch: inherited events, the nesting limit, the filters, the
// current-event state, broadcasts, timeline moments and the event names.
#include <string>
#include <vector>

#include "runner/Code/Console.h"
#include "runner/Run/Events.h"
#include "tests/runner/Object/InstanceFixture.h"

namespace {

// Handlers are plain function pointers without captures, so this is where they leave results for
// the test body. runs keeps execution order; depth counts entries into StepAgain only.
struct Trace {
    std::vector<std::string> runs;
    int depth = 0;
};
// Points at the fixture's member from SetUp to TearDown. CreateOf, Record and StepAgain
// dereference it unchecked, so they must run only between the two.
Trace* g_trace = nullptr;

// event_inherited as compiled code calls it: the parent of the type that
// defined the running event.
void Inherited(CInstance* self, CInstance* other) {
    // The climb starts from the object that owns the running event, not from self's own type. For
    // an obj_g instance, starting from self would give obj_c as the parent every time and never
    // reach obj_p.
    const CObject* owner = Object_FindByIndex(g_CurrentEventObject);
    PerformEvent(self, other, owner->parentIndex, g_CurrentEventType, g_CurrentEventNumber, false);
}

// Logs before inheriting, so the trace lists the most derived object first.
void CreateOf(CInstance* self, CInstance* other) {
    g_trace->runs.push_back(std::string(Object_Name(g_CurrentEventObject)) + " self " + std::to_string(self->id));
    Inherited(self, other);
}

// Reads the type and number from the globals instead of taking them from the test, so a trace
// entry such as "7/4" followed by the id proves what the dispatcher had set while the handler ran.
void Record(CInstance* self, CInstance*) {
    g_trace->runs.push_back(std::to_string(g_CurrentEventType) + "/" + std::to_string(g_CurrentEventNumber) + " " +
                            std::to_string(self->id));
}

// Has no stop condition of its own: only the dispatcher's nesting limit ends the recursion.
void StepAgain(CInstance* self, CInstance* other) {
    ++g_trace->depth;
    Instance_PerformEvent(self, other, kEventStep, 0);
}

// A type nothing else here throws, so EXPECT_THROW can't be satisfied by some other error.
struct Boom {};
void Throw(CInstance*, CInstance*) { throw Boom{}; }

class EventsTest : public InstanceWorld {
protected:
    void SetUp() override {
        InstanceWorld::SetUp();
        g_trace = &trace;
        // These globals outlive a single test. They start from zero so that the later checks for
        // zero show that a dispatch put back what it found.
        g_EventNesting = 0;
        g_CurrentEventType = g_CurrentEventNumber = g_CurrentEventObject = 0;
    }
    void TearDown() override {
        g_trace = nullptr;
        // The timeline test installs a hook here; it must not stay in place for the next test.
        g_TimeLineMoment = nullptr;
        g_CurrentEventType = g_CurrentEventNumber = g_CurrentEventObject = 0;
        InstanceWorld::TearDown();
    }
    Trace trace;
};

TEST_F(EventsTest, InheritedEventsClimbOneLevelAtATime) {
    CObject* p = AddObject(0, "obj_p");
    CObject* c = AddObject(1, "obj_c", p);
    CObject* g = AddObject(2, "obj_g", c);
    AddEvent(p, kEventCreate, 0, CreateOf);
    AddEvent(c, kEventCreate, 0, CreateOf);
    AddEvent(g, kEventCreate, 0, CreateOf);
    CInstance* i = Make(2);
    EXPECT_TRUE(Instance_PerformEvent(i, i, kEventCreate, 0));
    const std::string self = " self " + std::to_string(i->id);
    // One entry per level, all with the same id: inheriting changes the owning object but keeps
    // self.
    EXPECT_EQ(trace.runs, (std::vector<std::string>{"obj_g" + self, "obj_c" + self, "obj_p" + self}));
    EXPECT_EQ(g_EventNesting, 0);
    EXPECT_EQ(g_CurrentEventType, 0);
}

TEST_F(EventsTest, TheThirtyThirdNestedLevelIsRefusedOnce) {
    CObject* o = AddObject(0, "obj_loop");
    AddEvent(o, kEventStep, 0, StepAgain);
    CInstance* i = Make(0);
    auto [count, message] = Raised([&] { Instance_PerformEvent(i, i, kEventStep, 0); });
    // The outermost call is level 1, so StepAgain is entered 32 times and the call made by the
    // 32nd run is refused. That refusal raises the single error; the 32 returns that follow add
    // none.
    EXPECT_EQ(trace.depth, 32);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(message, "PerformEvent recursion depth failure - check for infinite loops, check objects for parenting");
    EXPECT_EQ(g_EventNesting, 0);
}

TEST_F(EventsTest, AnExceptionLeavingAnEventGivesBackTheNestingAndTheCurrentEvent) {
    CObject* o = AddObject(0, "obj_throw");
    AddEvent(o, kEventOther, 12, Throw);
    CInstance* i = Make(0);
    // Values other than zero tell a real restore apart from a plain reset.
    g_CurrentEventType = 3;
    g_CurrentEventNumber = 1;
    g_CurrentEventObject = 7;
    // 40 is more than the limit of 32. If each throw left one level behind, the later calls would
    // be refused and Boom would no longer arrive.
    for (int k = 0; k < 40; ++k) {
        EXPECT_THROW(PerformEvent(i, i, 0, kEventOther, 12, false), Boom);
    }
    EXPECT_EQ(g_EventNesting, 0) << "caught errors never use up the nesting limit";
    EXPECT_EQ(g_CurrentEventType, 3);
    EXPECT_EQ(g_CurrentEventNumber, 1);
    EXPECT_EQ(g_CurrentEventObject, 7);
}

TEST_F(EventsTest, PendingRoomChangeFilter) {
    CObject* o = AddObject(0, "obj_any");
    const int32_t types[] = {kEventCreate, kEventDestroy, kEventAlarm, kEventStep, kEventOther,
                             kEventDraw,   kEventKeyPress, kEventPreCreate};
    // Every type gets a handler, so an event that doesn't run can only have been held back by the
    // filter.
    for (int32_t t : types) AddEvent(o, t, 0, Record);
    struct Case {
        const char* label;
        bool persistentInstance, persistentRoom, uiLayer, force;
        // The event types expected to run, in the order of the types array. Persistence, of the
        // instance or of the room, lets 0, 1, 2, 7 and 14 through but still drops 3, 8 and 9.
        std::vector<int32_t> runs;
    } cases[] = {
        {"nothing persistent", false, false, false, false, {}},
        {"persistent instance", true, false, false, false, {0, 1, 2, 7, 14}},
        {"persistent room", false, true, false, false, {0, 1, 2, 7, 14}},
        {"forced", false, false, false, true, {0, 1, 2, 3, 7, 8, 9, 14}},
        {"on a UI layer", false, false, true, false, {0, 1, 2, 3, 7, 8, 9, 14}},
    };
    for (const Case& c : cases) {
        CInstance* i = Make(0);
        // Set or cleared explicitly, so the case doesn't depend on the flags Make gives.
        i->instanceFlags = c.persistentInstance ? i->instanceFlags | kInstancePersistent
                                                : i->instanceFlags & ~kInstancePersistent;
        if (c.uiLayer) i->instanceFlags |= kInstanceCollisionSpace1;
        // The room is shared by all cases, so its flag has to be written both ways.
        room.persistent = c.persistentRoom ? 1 : 0;
        // Stands for a pending room change; the checks after the loop go back to
        // kNewRoomRequestNone.
        g_NewRoomRequest = 3;
        trace.runs.clear();
        std::vector<int32_t> ran;
        for (int32_t t : types) {
            const bool answer = PerformEvent(i, i, 0, t, 0, c.force);
            if (!trace.runs.empty()) {
                ran.push_back(t);
                trace.runs.clear();
            }
            // The types are distinct, so ran.back() equals t only if this very call ran the
            // handler. The answer must therefore be true for an event that ran and false for one
            // that was filtered.
            EXPECT_EQ(answer, !ran.empty() && ran.back() == t) << c.label << " type " << t;
        }
        EXPECT_EQ(ran, c.runs) << c.label;
    }
    // Without a room change everything runs; without a room nothing does.
    g_NewRoomRequest = kNewRoomRequestNone;
    CInstance* i = Make(0);
    EXPECT_TRUE(PerformEvent(i, i, 0, kEventDraw, 0, false));
    g_RunRoom = nullptr;
    EXPECT_FALSE(PerformEvent(i, i, 0, kEventDraw, 0, false));
    // Put back because the rest of the fixture, teardown included, works with this room.
    g_RunRoom = &room;
}

TEST_F(EventsTest, CleanUpOnlyAfterCreationAndNotAfterASuppressedError) {
    CObject* o = AddObject(0, "obj_clean");
    AddEvent(o, kEventCleanUp, 0, Record);
    CInstance* i = Make(0);
    i->instanceFlags &= ~kInstanceCreated;
    // force is true here and in the next refusal, which shows that forcing does not override
    // either clean-up condition.
    EXPECT_FALSE(PerformEvent(i, i, 0, kEventCleanUp, 0, true));
    EXPECT_TRUE(trace.runs.empty());
    i->instanceFlags |= kInstanceCreated;
    g_ErrorNotedWhileSuppressed = 1;
    EXPECT_FALSE(PerformEvent(i, i, 0, kEventCleanUp, 0, true));
    g_ErrorNotedWhileSuppressed = 0;
    // With the created flag set and no error noted, the event runs even without force.
    EXPECT_TRUE(PerformEvent(i, i, 0, kEventCleanUp, 0, false));
    EXPECT_EQ(trace.runs.size(), 1u);
    // A missing type or event is not an error and answers true.
    EXPECT_TRUE(PerformEvent(i, i, 5, kEventStep, 0, false));
    // Object 0 exists but has only a clean-up event, so this is the missing-event half; index 5
    // above was the missing type.
    EXPECT_TRUE(PerformEvent(i, i, 0, kEventStep, 0, false));
    // A struct is not an instance.
    QXObjectBase* s = QXObjectBase::Alloc(0, kDefaultMemberKindUnset, OBJECT_KIND_STRUCT);
    // The cast hands over a struct under the instance pointer type, so the dispatcher has to tell
    // the object's kind by itself. It raises an error and answers false, unlike the missing type
    // and event above.
    auto [count, message] = Raised([&] { EXPECT_FALSE(PerformEvent(reinterpret_cast<CInstance*>(s), nullptr, 0, 0, 0, false)); });
    EXPECT_EQ(message, "Attempt to dispatch event on non-instance object");
    EXPECT_FALSE(Instance_PerformEvent(nullptr, nullptr, 0, 0));
}

TEST_F(EventsTest, BroadcastsSkipInactiveInstancesAndDirectDispatchSkipsTheFilters) {
    CObject* o = AddObject(0, "obj_b");
    AddEvent(o, kEventOther, 4, Record);
    CInstance* a = Make(0);
    CInstance* b = Make(0);
    CInstance* c = Make(0);
    b->instanceFlags |= kInstanceDeactivated;
    Instance_PerformEventAll(kEventOther, 4);
    // b is left out, and the other two follow in creation order.
    EXPECT_EQ(trace.runs, (std::vector<std::string>{"7/4 " + std::to_string(a->id), "7/4 " + std::to_string(c->id)}));
    trace.runs.clear();
    // With a room change pending and nothing persistent, the broadcast reaches nobody, yet the
    // direct call below still runs the handler on a.
    g_NewRoomRequest = 2;
    Instance_PerformEventAll(kEventOther, 4);
    EXPECT_TRUE(trace.runs.empty());
    PerformEventDirect(a, a, 0, kEventOther, 4);
    EXPECT_EQ(trace.runs.size(), 1u);
}

TEST_F(EventsTest, TimelineMomentsSetTheirOwnCurrentEvent) {
    // Static because the hook below is a lambda without captures and could not reach a local
    // variable.
    static CEvent* s_moment = nullptr;
    CObject* o = AddObject(0, "obj_t");
    s_moment = AddEvent(o, kEventOther, 59, Record);
    g_TimeLineMoment = [](int32_t timeline, int32_t moment, uintptr_t* entry, int32_t* time) {
        // Only moment 1 of timeline 4 exists. The request for moment 2 gets false, and nothing
        // runs for it.
        if (timeline != 4 || moment != 1) return false;
        *entry = reinterpret_cast<uintptr_t>(s_moment);
        *time = 25;
        return true;
    };
    CInstance* i = Make(0);
    TimeLine_PerformMoment(i, i, 4, 1);
    TimeLine_PerformMoment(i, i, 4, 2);
    // While a moment runs, the current event type is 100000 and the number is the time the hook
    // supplied, 25, not the 7 and 59 the event was registered under.
    EXPECT_EQ(trace.runs, (std::vector<std::string>{"100000/25 " + std::to_string(i->id)}));
    EXPECT_EQ(g_CurrentEventType, 0);
    EXPECT_EQ(g_EventNesting, 0) << "moments do not count towards the nesting";
}

TEST_F(EventsTest, EventNames) {
    // Gives collision subtype 2 an object to name; subtype 9 has none and falls back to
    // "<undefined>".
    AddObject(2, "obj_wall");
    struct Case {
        // What sub means depends on type: an alarm number for 2, an object index for 4, a key code
        // for 5, 9 and 10. Under type 7 some ranges carry an offset: 13 is user event 10 + 3, and
        // 44 is view 40 + 4.
        int32_t type, sub;
        const char* name;
    } cases[] = {
        {0, 0, "Create Event"},
        {1, 0, "Destroy Event"},
        {2, 3, "Alarm Event for alarm 3"},
        {3, 1, " Step Event1"},
        {4, 2, " Step Eventobj_wall"},
        {4, 9, " Step Event<undefined>"},
        {5, 65, "Keyboard Event for A-key Key"},
        {5, 37, "Keyboard Event for <Left> Key"},
        {6, 10, "Mouse Event for Mouse Enter"},
        {6, 23, "Mouse Event for Joystick 1 Button 3"},
        {6, 58, "Mouse Event for Glob Middle Released"},
        {6, 12, "Mouse Event for <unknown>"},
        {7, 13, "Other Event: User Defined 3"},
        {7, 44, "Other Event: Outside View 4"},
        {7, 59, "Other Event: <unknown>"},
        {7, 62, "Async Event: HTTP"},
        {7, 64, "Async Event: <unknown>"},
        {8, 64, "Draw Event"},
        {9, 113, "Key Press Event for F2 Key"},
        {10, 100, "Key Release Event for Keypad-4 Key"},
        {10, 200, "Key Release Event for <unknown> Key"},
        {12, 0, "<Unknown Event>"},
        {14, 0, "PreCreate Event"},
        {15, 0, "<Unknown Event>"},
    };
    for (const Case& c : cases) EXPECT_STREQ(Event_GetName(c.type, c.sub), c.name) << c.type << "," << c.sub;
}

}  // namespace
