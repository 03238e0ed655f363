// The instance builtins: creation results and messages, destroy forms and
// held rollback destroys, and the queries' answers for nothing.
#include <string>
#include <vector>

#include "runner/Code/Error.h"
#include "runner/Code/ScriptCall.h"
#include "runner/Function/Function.h"
#include "runner/Function/Function_Collision.h"
#include "runner/Function/Function_Game.h"
#include "runner/Option/Options.h"
#include "runner/Room/Layers.h"
#include "runner/Run/Commands.h"
#include "runner/Run/FrameStages.h"
#include "runner/Win32/Win32_Main.h"
#include "runner/Variable/ObjectTable.h"
#include "tests/runner/Run/RoomWorld.h"
#include "tests/support/Values.h"

namespace {

// The answer for no instance from the queries and from a failed instance_create_layer. A failed
// instance_create_depth answers -1 instead.
constexpr int32_t kNoone = -4;

// A Destroy handler that destroys its own instance again, going through the function table as a
// script call would. With no arguments instance_destroy acts on self, so without a guard in the
// builtin this would call itself without end.
void DestroySelfAgain(CInstance* self, CInstance* other) {
    TraceEvent(self, other);
    RValue none;
    none.kind = VALUE_UNDEFINED;
    int32_t index = -1;
    Function_Find("instance_destroy", &index);
    const char* name;
    BuiltinScriptFn fn;
    int32_t count;
    Function_GetInfo(index, &name, &fn, &count);
    fn(none, self, other, 0, nullptr);
}

// The builtins are called by name through the function table, as scripts call them, and act on the
// fixture's room by way of g_RunRoom. SetUp therefore sets the running room, installs the layer
// services and registers the functions before a test calls anything. TearDown empties the room and
// clears the table again.
class GameBuiltinsTest : public RoomWorld {
protected:
    void SetUp() override {
        RoomWorld::SetUp();
        g_RunRoom = &room;
        Layers_InstallServices();
        Builtins_RegisterGame();
        m_savedDeprecated = g_OptionDeprecatedBuiltins;
    }
    void TearDown() override {
        g_RunRoom = &room;
        // The test of held destroys leaves the session on and a destroy counted. Both are globals
        // and would carry over into the next test.
        g_RollbackSessionActive = false;
        g_OptionDeprecatedBuiltins = m_savedDeprecated;
        g_RoomDeferredDestroyCount = 0;
        // Instances of both lists go before the layers that they lie on.
        room.FreeActiveInstances(false);
        room.FreeDeactivatedInstances(false);
        CLayerManager::FreeRoomLayers(&room);
        g_FrameStages.applyDepthChanges = nullptr;
        g_FrameStages.applyLayerElementRemovals = nullptr;
        for (QXObjectBase* o : dropped) {
            // Taken out of the table before the delete, so that the table never points at a freed
            // object.
            ObjectTable_Remove(o);
            delete o;
        }
        Function_FreeTable();
        RoomWorld::TearDown();
    }
    // Looks the builtin up by name and calls it with a null other. An unknown name is reported as
    // a failure and answers undefined. The registered argument count is read but not compared, so
    // tests can pass too few arguments and see the builtin's own message.
    RValue Call(const char* name, CInstance* self, std::vector<RValue> args) {
        RValue result;
        result.v64 = 0;
        result.flags = 0;
        result.kind = VALUE_UNDEFINED;
        int32_t index = -1;
        if (!Function_Find(name, &index)) {
            ADD_FAILURE() << name;
            return result;
        }
        const char* rowName = nullptr;
        BuiltinScriptFn fn = nullptr;
        int32_t count = 0;
        Function_GetInfo(index, &rowName, &fn, &count);
        fn(result, self, nullptr, int32_t(args.size()), args.data());
        return result;
    }
    // The answers for nothing also come back as instance references, holding -1 or -4, so the kind
    // and type are checked for those too.
    static int32_t RefId(const RValue& v) {
        EXPECT_EQ(RValue_Kind(&v), uint32_t(VALUE_REF));
        EXPECT_EQ(RValue_RefType(&v), kRefTypeInstance);
        return RValue_RefIndex(&v);
    }
    std::string LastError() const { return g_LastErrorMessage; }
    // Structs that a test made itself; TearDown removes and deletes them.
    std::vector<QXObjectBase*> dropped;

private:
    bool m_savedDeprecated = false;
};

// A successful create answers the new instance's id, with PreCreate run before Create. A failed
// one reports its reason, leaves the room's instance count alone and answers -1 or -4, depending
// on the builtin.
TEST_F(GameBuiltinsTest, CreationAnswersAnIdOrItsOwnNothing) {
    TracedObject(0, "obj_a");
    CLayer* l = CLayerManager::AddLayer(&room, 40, "Instances", kLayerKindRoom);
    const int32_t byDepth = RefId(Call("instance_create_depth", nullptr, {Num(1), Num(2), Num(-7), Num(0)}));
    CInstance* d = Instance_FindById(byDepth);
    ASSERT_NE(d, nullptr);
    // No layer was named, so the instance has to end up on one at the depth it asked for.
    EXPECT_EQ(CLayerManager::GetLayerFromID(&room, d->layer)->depth, -7);
    EXPECT_EQ(RoomTrace(), (std::vector<std::string>{"obj_a PreCreate", "obj_a Create"}));

    // The layer was added as "Instances", so this also shows that names are matched without regard
    // to case. The third argument can be a name or a layer id.
    const int32_t byName = RefId(Call("instance_create_layer", nullptr, {Num(0), Num(0), Str("instances"), Num(0)}));
    ASSERT_NE(Instance_FindById(byName), nullptr);
    EXPECT_EQ(Instance_FindById(byName)->layer, l->id);
    EXPECT_EQ(RefId(Call("instance_create_layer", nullptr, {Num(0), Num(0), Num(l->id), Num(0)})) >= 100000, true);

    struct Case {
        const char* builtin;
        std::vector<RValue> args;
        int32_t answer;
        const char* error;
    };
    const std::vector<Case> cases = {
        {"instance_create_depth", {Num(0), Num(0), Num(0)}, -1, "Insufficient arguments for instance_create_depth"},
        {"instance_create_depth", {Num(0), Num(0), Num(0), Num(9)}, -1,
         "Creating instance for non-existing object: 9"},
        {"instance_create_layer", {Num(0), Num(0), Num(0)}, kNoone,
         "Insufficient arguments for instance_create_layer"},
        {"instance_create_layer", {Num(0), Num(0), Str("nope"), Num(0)}, kNoone,
         "instance_create_layer :: specified layer \"nope\" does not exist"},
        {"instance_create_layer", {Num(0), Num(0), Num(99999), Num(0)}, kNoone,
         "instance_create_layer :: specified layer (99999) does not exist"},
        {"instance_create_layer", {Num(0), Num(0), Num(l->id), Num(9)}, kNoone,
         "Creating instance for non-existing object: 9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        const int32_t before = room.active.count;
        // Cleared for each case, so that a message from the case before cannot pass for this one.
        g_LastErrorMessage[0] = 0;
        EXPECT_EQ(RefId(Call(c.builtin, nullptr, c.args)), c.answer);
        EXPECT_EQ(LastError(), c.error);
        EXPECT_EQ(room.active.count, before);
    }
}

// A number as the fifth argument raises the error but does not stop the creation. Undefined counts
// as no struct given and is accepted without a message.
TEST_F(GameBuiltinsTest, AFifthArgumentThatIsNoStructIsReportedAndIgnored) {
    AddObject(0, "obj_a");
    g_LastErrorMessage[0] = 0;
    const int32_t id = RefId(Call("instance_create_depth", nullptr, {Num(0), Num(0), Num(0), Num(0), Num(3)}));
    EXPECT_EQ(LastError(), "argument 5 needs to be a struct");
    EXPECT_NE(Instance_FindById(id), nullptr) << "created without one";
    g_LastErrorMessage[0] = 0;
    RValue undefined;
    undefined.kind = VALUE_UNDEFINED;
    Call("instance_create_depth", nullptr, {Num(0), Num(0), Num(0), Num(0), undefined});
    EXPECT_EQ(LastError(), "");
}

// The handler calls instance_destroy from inside Destroy, yet each event may run only once.
// Passing false as the second argument leaves Destroy out, but Clean Up still runs.
TEST_F(GameBuiltinsTest, DestroyFormsRunTheirEventsOnce) {
    CObject* o = TracedObject(0, "obj_a");
    AddEvent(o, kEventDestroy, 0, DestroySelfAgain);
    CInstance* a = room.CreateInstanceAtDepth(0, 0, 0, 0);
    CInstance* b = room.CreateInstanceAtDepth(0, 0, 0, 0);
    // CreateInstanceAtDepth runs no Create event, so the flag is set by hand to have both count as
    // fully created.
    a->instanceFlags |= kInstanceCreated;
    b->instanceFlags |= kInstanceCreated;
    Call("instance_destroy", a, {});
    EXPECT_EQ(RoomTrace(), (std::vector<std::string>{"obj_a Destroy", "obj_a CleanUp"})) << "no re-entry";
    RoomTrace().clear();
    Call("instance_destroy", nullptr, {Num(b->id), Bool(false)});
    EXPECT_EQ(RoomTrace(), (std::vector<std::string>{"obj_a CleanUp"}));
    // A destroyed instance is only marked at first and stays in memory, so its flags can still be
    // read here.
    EXPECT_NE(b->instanceFlags & kInstanceDestroyed, 0u);
    // One for each instance; the nested call did not count the first one twice.
    EXPECT_EQ(g_RoomDeadCount, 2);
}

// While the session runs, destroying a managed instance only marks it as held: no event runs and
// it is not flagged destroyed. The second call finds the mark and does not add to the count.
// Scripts already see the instance as gone, so instance_exists answers 0.
TEST_F(GameBuiltinsTest, AManagedInstanceIsHeldOnceWhileARollbackSessionRuns) {
    TracedObject(0, "obj_a");
    CInstance* a = room.CreateInstanceAtDepth(0, 0, 0, 0);
    a->instanceFlags |= kInstanceManaged;
    g_RollbackSessionActive = true;
    for (int k = 0; k < 2; ++k) Call("instance_destroy", nullptr, {Num(a->id)});
    EXPECT_NE(a->instanceFlags & kInstanceDestroyDeferred, 0u);
    EXPECT_EQ(a->instanceFlags & kInstanceDestroyed, 0u);
    EXPECT_EQ(g_RoomDeferredDestroyCount, 1);
    EXPECT_TRUE(RoomTrace().empty());
    EXPECT_EQ(Call("instance_exists", nullptr, {Num(a->id)}).val, 0.0);
    // Made an ordinary instance again before TearDown frees it.
    a->instanceFlags &= ~kInstanceManaged;
}

// The destroyed instance stays in the room's list, which separates the queries: instance_find,
// instance_nearest and instance_exists pass over it, while instance_id_get counts list entries and
// still answers it. Indexes outside the range answer -4.
TEST_F(GameBuiltinsTest, QueriesAnswerNothingAsNoone) {
    AddObject(0, "obj_a");
    CInstance* dead = room.CreateInstanceAtDepth(0, 0, 0, 0);
    CInstance* live = room.CreateInstanceAtDepth(5, 0, 0, 0);
    dead->instanceFlags |= kInstanceDestroyed;
    EXPECT_EQ(RefId(Call("instance_find", nullptr, {Num(0), Num(0)})), live->id) << "skips the destroyed";
    EXPECT_EQ(RefId(Call("instance_find", nullptr, {Num(0), Num(1)})), kNoone);
    EXPECT_EQ(RefId(Call("instance_find", nullptr, {Num(0), Num(-1)})), kNoone);
    // An instance id in place of an object finds nothing here, although that instance is alive.
    EXPECT_EQ(RefId(Call("instance_nearest", nullptr, {Num(0), Num(0), Num(live->id)})), kNoone);
    // The destroyed one lies right on the point and the live one 5 away, so distance alone would
    // pick the wrong one.
    EXPECT_EQ(RefId(Call("instance_nearest", nullptr, {Num(0), Num(0), Num(0)})), live->id);
    EXPECT_EQ(RefId(Call("instance_id_get", nullptr, {Num(0)})), dead->id) << "every entry counts";
    // The room holds two entries, so index 2 is the first one past the end.
    EXPECT_EQ(RefId(Call("instance_id_get", nullptr, {Num(2)})), kNoone);
    EXPECT_EQ(Call("instance_number", live, {Num(-1)}).val, 1.0);
    QXObjectBase* s = QXObjectBase::Alloc(0, kDefaultMemberKindUnset, OBJECT_KIND_STRUCT);
    dropped.push_back(s);
    // -1 stands for self, which counts as 1 when it is an instance and as 0 when it is a plain
    // struct.
    EXPECT_EQ(Call("instance_number", ScriptCall_Instance(s), {Num(-1)}).val, 0.0);
    RValue asObject;
    RValue_FromObject(&asObject, ScriptCall_Object(live));
    // Besides an id, instance_exists takes an object value, and below an object index that has a
    // live instance.
    EXPECT_EQ(Call("instance_exists", nullptr, {asObject}).val, 1.0);
    EXPECT_EQ(Call("instance_exists", nullptr, {Num(0)}).val, 1.0);
    EXPECT_EQ(Call("instance_exists", nullptr, {Num(dead->id)}).val, 0.0);
}

// instance_copy puts the copy at self's place and layer and, when passed true, runs its creation
// events. instance_change first checks the deprecated switch and then that self exists, and in
// both cases leaves without changing anything.
TEST_F(GameBuiltinsTest, CopyAndChangeCheckTheirSelfAndTheDeprecatedSwitch) {
    TracedObject(0, "obj_a");
    TracedObject(1, "obj_b");
    CLayer* l = CLayerManager::AddLayer(&room, 12, "here", kLayerKindRoom);
    CInstance* a = room.CreateInstanceOnLayer(3, 4, l, 0);
    const int32_t copy = RefId(Call("instance_copy", a, {Bool(true)}));
    CInstance* c = Instance_FindById(copy);
    ASSERT_NE(c, nullptr);
    EXPECT_NE(copy, a->id);
    EXPECT_EQ(c->x, 3.0f);
    EXPECT_EQ(c->layer, l->id) << "on self's layer";
    EXPECT_EQ(l->elements.count, 2);
    // The original was made directly through the room, which runs no events, so both entries
    // belong to the copy.
    EXPECT_EQ(RoomTrace(), (std::vector<std::string>{"obj_a PreCreate", "obj_a Create"}));

    g_OptionDeprecatedBuiltins = false;
    Call("instance_change", a, {Num(1), Bool(true)});
    EXPECT_EQ(LastError(), "Calling instance_change when it is marked as deprecated");
    EXPECT_EQ(a->objectIndex, 0);
    // Switched on for the next two calls, so that the missing self is what stops the first of
    // them.
    g_OptionDeprecatedBuiltins = true;
    Call("instance_change", nullptr, {Num(1), Bool(true)});
    EXPECT_EQ(LastError(), "instance_change() can only be called from an instance\n");
    Call("instance_change", a, {Num(1), Bool(false)});
    EXPECT_EQ(a->objectIndex, 1);
}

// game_end stores the code, asks for the end after the frame and prints the
// code each time it runs; from inside the game-end code it only stores it.
TEST_F(GameBuiltinsTest, GameEndStoresTheCodeAndPrintsItEachTime) {
    Call("game_end", nullptr, {Num(3)});
    EXPECT_EQ(g_ExitCode, 3);
    EXPECT_EQ(g_NewRoomRequest, kNewRoomRequestGameEnd);
    Call("game_end", nullptr, {});
    // The call without an argument kept the stored code 3 and printed it again.
    EXPECT_EQ(std::string(released.Text()), "###game_end###3\n###game_end###3\n");
    g_GameEndRunning = true;
    Call("game_end", nullptr, {Num(7)});
    // Lowered before the checks, since the flag is a global and only needed during the call.
    g_GameEndRunning = false;
    EXPECT_EQ(g_ExitCode, 7);
    // The output is the same as before: code 7 was stored but not printed.
    EXPECT_EQ(std::string(released.Text()), "###game_end###3\n###game_end###3\n");
    g_ExitCode = 0;
}

}  // namespace
