// Instance commands: creation and its order, the creation struct and its
// methods, destroy once, change of type, the layer forms during a room
// change, and the room and game requests.
#include <functional>
#include <string>
#include <vector>

#include "runner/Variable/ObjectTable.h"
#include "runner/Variable/ScriptRef.h"
#include "tests/runner/Run/RoomWorld.h"

namespace {

// Slots the tests write and read directly by number, without a name lookup. They must differ, or
// the loot value and the method would share one variable.
constexpr int32_t kSlotLoot = 100600;
constexpr int32_t kSlotMethod = 100601;

// Event handler that records which event runs and whether the loot variable exists at that moment,
// which shows when the creation struct is taken over. With loot 5 in a Create event it adds
// "Create loot 5"; a missing slot gives null and "no loot".
void NoteLoot(CInstance* self, CInstance*) {
    const RValue* v = self->FindVariableBySlot(kSlotLoot);
    // The value goes through int because std::to_string of the double 5 would give "5.000000".
    RoomTrace().push_back(std::string(ShortEventName(g_CurrentEventType, g_CurrentEventNumber)) +
                          (v != nullptr ? " loot " + std::to_string(int(v->val)) : " no loot"));
}

// Destroys the instance again from inside its own Destroy event. The trace line is written first,
// so a second run of the event would show up as a repeated line.
void DestroySelf(CInstance* self, CInstance* other) {
    TraceEvent(self, other);
    Command_DestroyInstance(self);
}

// A layer for the layer forms: any non-null pointer names it.
CLayer* const kLayer = reinterpret_cast<CLayer*>(uintptr_t(0x1000));
// Knows id 3 only; any other id gives null, which the refusal test uses with id 4.
CLayer* LayerById(CRoom*, int32_t id) { return id == 3 ? kLayer : nullptr; }
// Compares the text, not the pointer, and needs a name that is not null.
CLayer* LayerByName(CRoom*, const char* name) { return std::string(name) == "Instances" ? kLayer : nullptr; }
// Ignores the layer. It has to, since kLayer points at no real object and must not be read
// through.
float LayerDepth(const CLayer*) { return 250.0f; }

// Takes the object out of the table before deleting it, so the table does not keep a pointer to
// freed memory.
void DropObject(QXObjectBase* o) {
    ObjectTable_Remove(o);
    delete o;
}

// Makes the room current, installs the fake layer lookups and owns the structs and methods that
// the tests allocate. Tests add such objects to dropped and do not delete them themselves.
class CommandsTest : public RoomWorld {
protected:
    void SetUp() override {
        RoomWorld::SetUp();
        g_RunRoom = &room;
        // The braces initialise the whole struct, so services not set below do not hold
        // indeterminate values.
        RoomServices layers{};
        layers.layerFromId = LayerById;
        layers.layerFromName = LayerByName;
        layers.layerDepth = LayerDepth;
        Room_SetServices(&layers);
    }
    // The order matters: instances go first, because a test can leave one holding a method that is
    // also listed in dropped. The base class is torn down last.
    void TearDown() override {
        // Set again in case a test changed the current room, so the instances are freed with this
        // room as the current one.
        g_RunRoom = &room;
        room.FreeActiveInstances(false);
        room.FreeDeactivatedInstances(false);
        for (QXObjectBase* o : dropped) DropObject(o);
        RoomWorld::TearDown();
    }
    // The returned struct stays owned by the fixture and is valid until TearDown.
    QXObjectBase* NewStruct() {
        QXObjectBase* s = QXObjectBase::Alloc(0, kDefaultMemberKindUnset, OBJECT_KIND_STRUCT);
        dropped.push_back(s);
        return s;
    }
    // Each object may be listed once only, since TearDown deletes every entry.
    std::vector<QXObjectBase*> dropped;
};

// NoteLoot runs in both events, so the trace shows the order: the struct's variable is missing in
// PreCreate and present in Create.
TEST_F(CommandsTest, CreationRunsPreCreateThenTakesTheStructThenRunsCreate) {
    CObject* o = AddObject(0, "obj_chest");
    AddEvent(o, kEventPreCreate, 0, NoteLoot);
    AddEvent(o, kEventCreate, 0, NoteLoot);
    QXObjectBase* loot = NewStruct();
    loot->AddRealBySlot(kSlotLoot, 5, 0);
    // Ids come from a running counter, so the expected id is taken relative to its value before
    // the creation.
    const int32_t before = g_InstanceIdCounter;

    CInstance* i = Command_CreateInstanceDepth(0, 10, 20, -7, nullptr, loot);
    ASSERT_NE(i, nullptr);
    EXPECT_EQ(TakeTrace(), (std::vector<std::string>{"PreCreate no loot", "Create loot 5"}));
    EXPECT_EQ(i->id, before + 1);
    EXPECT_EQ(i->depth, -7.0f);
    EXPECT_EQ(i->x, 10.0f);
    EXPECT_NE(i->instanceFlags & kInstanceCreated, 0u);
    // The new instance is appended at the end of the active list, can be found by id and is
    // counted in its object's own list.
    EXPECT_EQ(room.active.last, i);
    EXPECT_EQ(Instance_FindById(i->id), i);
    EXPECT_EQ(o->instances.count, 1);

    // The layer form takes the layer's depth.
    CInstance* l = Command_CreateInstanceLayerByName(0, 0, 0, "Instances", nullptr, nullptr);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->depth, 250.0f);
    EXPECT_EQ(TakeTrace(), (std::vector<std::string>{"PreCreate no loot", "Create no loot"}));
}

// The struct holds a method bound to the struct itself. After the creation the instance must own a
// different method object bound to it, and the original method must have been bound to the
// instance as well.
TEST_F(CommandsTest, AMethodOfTheCreationStructIsBoundToTheNewInstance) {
    AddObject(0, "obj_plain");
    QXObjectBase* s = NewStruct();
    auto* method = new CScriptRef(0, kDefaultMemberKindUnset);
    dropped.push_back(method);
    // Bound to the struct at first, so that finding the instance here later proves a change.
    RValue_FromObject(&method->boundSelf, s);
    s->AddObjectBySlot(kSlotMethod, method, 0);

    CInstance* i = Command_CreateInstanceDepth(0, 0, 0, 0, nullptr, s);
    ASSERT_NE(i, nullptr);
    const RValue* own = i->FindVariableBySlot(kSlotMethod);
    ASSERT_NE(own, nullptr);
    ASSERT_EQ(RValue_Kind(own), uint32_t(VALUE_OBJECT));
    // The kind check only says that the value is an object; the cast relies on this slot having
    // been filled from a CScriptRef.
    auto* copy = static_cast<CScriptRef*>(own->pObj);
    // The copy is released with the fixture's other objects, after the instance that holds it.
    dropped.push_back(copy);
    EXPECT_NE(copy, method) << "the instance has a copy of its own";
    EXPECT_EQ(copy->boundSelf.pObj, i);
    EXPECT_EQ(method->boundSelf.pObj, i) << "and the struct's method runs on the instance too";
}

// One instance is destroyed twice from outside, the other once from outside and once from its own
// Destroy event. Both must run Destroy and CleanUp a single time and stay in the room's list until
// the dead are removed.
TEST_F(CommandsTest, DestroyRunsDestroyAndCleanUpOnceAndOnlyMarks) {
    CObject* o = TracedObject(0, "obj_a");
    CObject* self = TracedObject(1, "obj_self");
    // DestroySelf traces the event itself, so "obj_self Destroy" is still expected in the trace.
    AddEvent(self, kEventDestroy, 0, DestroySelf);
    CInstance* a = Command_CreateInstanceDepth(0, 0, 0, 0, nullptr, nullptr);
    CInstance* b = Command_CreateInstanceDepth(1, 0, 0, 0, nullptr, nullptr);
    // Kept apart so that the lookup after the removal does not have to read the id through the
    // instance pointer.
    const int32_t aId = a->id;
    // Discards the lines of the two creations; the next comparison then sees only what destroying
    // adds.
    TakeTrace();

    Command_DestroyInstance(a);
    Command_DestroyInstance(a);
    Command_DestroyInstance(b);
    EXPECT_EQ(TakeTrace(), (std::vector<std::string>{"obj_a Destroy", "obj_a CleanUp", "obj_self Destroy",
                                                      "obj_self CleanUp"}));
    // Four destroy calls were made, one of them nested, but an instance counts as dead once: 2,
    // not 4.
    EXPECT_EQ(g_RoomDeadCount, 2);
    EXPECT_TRUE(g_RoomActiveHasDead);
    EXPECT_EQ(room.active.count, 2) << "destroyed instances stay listed until the removal";

    room.RemoveDeadInstances(false);
    EXPECT_EQ(room.active.count, 0);
    EXPECT_EQ(g_RoomDeadCount, 0);
    EXPECT_EQ(o->instances.count, 0);
    EXPECT_EQ(Instance_FindById(aId), nullptr);

    // A plain struct is an object but no instance, so the command raises one error.
    QXObjectBase* notOne = NewStruct();
    auto [count, message] = Raised([&] { Command_DestroyInstance(notOne); });
    EXPECT_EQ(count, 1);
    EXPECT_EQ(message, "not an instance");
}

// The last argument chooses whether events run. With it, the old type's Destroy and CleanUp come
// before the new type's PreCreate and Create; the id and the instance's variables survive the
// change.
TEST_F(CommandsTest, ChangeRunsTheOldEndAndTheNewStartWithTheSameId) {
    TracedObject(0, "obj_a");
    TracedObject(1, "obj_b");
    CInstance* i = Command_CreateInstanceDepth(0, 0, 0, 0, nullptr, nullptr);
    i->AddRealBySlot(kSlotLoot, 9, 0);
    const int32_t id = i->id;
    TakeTrace();

    Command_ChangeInstance(i, 1, true);
    EXPECT_EQ(TakeTrace(), (std::vector<std::string>{"obj_a Destroy", "obj_a CleanUp", "obj_b PreCreate",
                                                      "obj_b Create"}));
    EXPECT_EQ(i->objectIndex, 1);
    EXPECT_EQ(i->id, id);
    EXPECT_EQ(i->FindVariableBySlot(kSlotLoot)->val, 9.0);

    // Without events the type still changes, back to 0, and the trace stays empty.
    Command_ChangeInstance(i, 0, false);
    EXPECT_TRUE(TakeTrace().empty());
    EXPECT_EQ(i->objectIndex, 0);
    Command_ChangeInstance(i, 0, true);
    EXPECT_TRUE(TakeTrace().empty()) << "the same type: nothing";
}

// The sprite's box runs from 0 to 15, so the instance at x 0 covers 0 to 15 and the one at x 100
// covers 100 to 115. Point (5, 5) therefore meets only the left one and (105, 5) only the right
// one.
TEST_F(CommandsTest, PositionCommandsActOnTheInstancesAtThePoint) {
    CSprite box;
    box.width = box.height = 16;
    box.frameCount = 1;
    box.bboxRight = box.bboxBottom = 15;
    AddSprite(0, box);
    CObject* a = TracedObject(0, "obj_a");
    a->spriteIndex = 0;
    TracedObject(1, "obj_b");
    CInstance* left = Command_CreateInstanceDepth(0, 0, 0, 0, nullptr, nullptr);
    CInstance* right = Command_CreateInstanceDepth(0, 100, 0, 0, nullptr, nullptr);
    TakeTrace();

    Command_PositionDestroy(5, 5);
    EXPECT_EQ(TakeTrace(), (std::vector<std::string>{"obj_a Destroy", "obj_a CleanUp"}));
    EXPECT_NE(left->instanceFlags & kInstanceDestroyed, 0u);
    // The neighbour must stay untouched, which shows that the command picks by position and not by
    // object type.
    EXPECT_EQ(right->instanceFlags & kInstanceDestroyed, 0u);

    Command_PositionChange(105, 5, 1, true);
    EXPECT_EQ(TakeTrace(), (std::vector<std::string>{"obj_a Destroy", "obj_a CleanUp", "obj_b PreCreate",
                                                      "obj_b Create"}));
    EXPECT_EQ(right->objectIndex, 1);
    Command_PositionChange(300, 300, 0, true);
    EXPECT_TRUE(TakeTrace().empty()) << "nothing at that point";
    // A missing target type raises the error and leaves the instance with the type it had.
    auto [count, message] = Raised([] { Command_PositionChange(105, 5, 42, true); });
    EXPECT_EQ(message, "Asking to change into non-existing object: 42");
    EXPECT_EQ(right->objectIndex, 1);
}

TEST_F(CommandsTest, ALayerCreationDuringAPendingRoomChangeGetsNoCreate) {
    CObject* o = TracedObject(0, "obj_a");
    AddEvent(o, kEventCreate, 0, NoteLoot);
    QXObjectBase* loot = NewStruct();
    loot->AddRealBySlot(kSlotLoot, 5, 0);
    // Any value other than kNewRoomRequestNone counts as a pending change; here it is a request
    // for room 1.
    g_NewRoomRequest = 1;

    CInstance* l = Command_CreateInstanceLayer(0, 0, 0, 3, nullptr, loot);
    ASSERT_NE(l, nullptr) << "the instance exists";
    EXPECT_EQ(l->instanceFlags & kInstanceCreated, 0u);
    EXPECT_EQ(l->FindVariableBySlot(kSlotLoot), nullptr) << "the struct is not taken";

    // The depth form sets the created flag and binds the struct in any case;
    // its events are filtered by the dispatch.
    CInstance* d = Command_CreateInstanceDepth(0, 0, 0, 0, nullptr, loot);
    ASSERT_NE(d, nullptr);
    EXPECT_NE(d->instanceFlags & kInstanceCreated, 0u);
    EXPECT_NE(d->FindVariableBySlot(kSlotLoot), nullptr);
    EXPECT_TRUE(TakeTrace().empty());
    // The request is a global, so it is cleared for the tests that follow.
    g_NewRoomRequest = kNewRoomRequestNone;
}

// Every case must raise one error with the exact text. The last two show the order of checks in a
// change: with a null instance and type 12 the missing type is reported, and only with the
// existing type 0 does the null instance matter.
TEST_F(CommandsTest, BadObjectsAndLayersAreRefusedWithTheirMessages) {
    AddObject(0, "obj_a");
    struct Case {
        const char* label;
        std::function<void()> call;
        const char* message;
    } cases[] = {
        {"depth", [] { EXPECT_EQ(Command_CreateInstanceDepth(9, 0, 0, 0, nullptr, nullptr), nullptr); },
         "Creating instance for non-existing object: 9"},
        {"layer", [] { EXPECT_EQ(Command_CreateInstanceLayer(-1, 0, 0, 3, nullptr, nullptr), nullptr); },
         "Creating instance for non-existing object: -1"},
        {"layer id", [] { EXPECT_EQ(Command_CreateInstanceLayer(0, 0, 0, 4, nullptr, nullptr), nullptr); },
         "instance_create_layer :: specified layer (4) does not exist"},
        {"layer name", [] { EXPECT_EQ(Command_CreateInstanceLayerByName(0, 0, 0, "HUD", nullptr, nullptr), nullptr); },
         "instance_create_layer :: specified layer \"HUD\" does not exist"},
        {"change", [] { Command_ChangeInstance(nullptr, 12, true); }, "Asking to change into non-existing object: 12"},
        {"change not an instance", [] { Command_ChangeInstance(nullptr, 0, true); }, "not an instance"},
    };
    for (const Case& c : cases) {
        auto [count, message] = Raised(c.call);
        EXPECT_EQ(count, 1) << c.label;
        EXPECT_EQ(message, c.message) << c.label;
    }
    EXPECT_EQ(room.active.count, 0) << "nothing was created";
}

// Each request only sets g_NewRoomRequest, to a room index or to one of the special constants; a
// refused one raises an error and leaves kNewRoomRequestStop.
TEST_F(CommandsTest, RoomRequests) {
    datafile::RoomRecord r0 = NamedRoom("rm_0"), r1 = NamedRoom("rm_1");
    LoadRooms({r0, r1});
    g_RunRoomIndex = 0;
    // The calls capture nothing, so a plain function pointer is enough. The "previous" case
    // expects 0, which is a real request for room 0 and must not be taken for none.
    struct Case {
        const char* label;
        int32_t currentRoom;
        void (*call)();
        int32_t request;
        const char* message;  // raised, or "" for none
    } cases[] = {
        {"goto", 0, [] { Room_Goto(1); }, 1, ""},
        {"goto missing", 0, [] { Room_Goto(7); }, kNewRoomRequestStop, "Unexisting room number: 7"},
        {"next", 0, Command_RoomGotoNext, 1, ""},
        {"next after the last", 1, Command_RoomGotoNext, kNewRoomRequestStop,
         "Moving to next room after the last room."},
        {"previous", 1, Command_RoomGotoPrevious, 0, ""},
        {"previous before the first", 0, Command_RoomGotoPrevious, kNewRoomRequestStop,
         "Moving to previous room before the first room."},
        {"restart the room", 1, Command_RoomRestart, 1, ""},
        {"restart the game", 0, Command_RestartGame, kNewRoomRequestRestart, ""},
        {"end", 0, Command_GameEnd, kNewRoomRequestGameEnd, ""},
    };
    for (const Case& c : cases) {
        // Both globals are set anew for each case. A request left by an earlier case could change
        // the result, as a game-end request is not replaced by a later one.
        g_NewRoomRequest = kNewRoomRequestNone;
        g_RunRoomIndex = c.currentRoom;
        auto [count, message] = Raised(c.call);
        EXPECT_EQ(g_NewRoomRequest, c.request) << c.label;
        // An empty message stands for no error, so the expected count is derived from its first
        // character.
        EXPECT_EQ(count, c.message[0] != '\0' ? 1 : 0) << c.label;
        EXPECT_EQ(message, c.message) << c.label;
    }
    // A later request replaces an earlier one, until the game ends.
    g_NewRoomRequest = kNewRoomRequestNone;
    Room_Goto(1);
    Room_Goto(0);
    EXPECT_EQ(g_NewRoomRequest, 0);
    Command_GameEnd();
    Room_Goto(1);
    EXPECT_EQ(g_NewRoomRequest, kNewRoomRequestGameEnd);
    // While the debugger restarts the game, game_end does nothing.
    g_NewRoomRequest = kNewRoomRequestNone;
    g_DebuggerRestarting = true;
    Command_GameEnd();
    g_DebuggerRestarting = false;
    EXPECT_EQ(g_NewRoomRequest, kNewRoomRequestNone);
    // Leaves no current room index behind for later tests.
    g_RunRoomIndex = -1;
}

// The hook is a plain function without a context argument, so it reaches the test's list through
// this pointer.
std::vector<std::pair<std::string, int32_t>>* g_debuggerMessages = nullptr;
// Does not check the pointer, so the hook may be installed only while g_debuggerMessages is set.
void NoteDebuggerMessage(const char* text, int32_t category) { g_debuggerMessages->emplace_back(text, category); }

TEST_F(CommandsTest, RestartTellsTheDebugger) {
    std::vector<std::pair<std::string, int32_t>> messages;
    g_debuggerMessages = &messages;
    g_DebugAddEventMessage = NoteDebuggerMessage;
    Command_RestartGame();
    // The hook is removed before the list pointer is cleared, so it cannot be called with a null
    // list.
    g_DebugAddEventMessage = nullptr;
    g_debuggerMessages = nullptr;
    EXPECT_EQ(messages, (std::vector<std::pair<std::string, int32_t>>{{"Game restarted", 2}}));
    // The restart also left a room request, which must not reach the next test.
    g_NewRoomRequest = kNewRoomRequestNone;
}

}  // namespace
