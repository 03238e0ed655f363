// The engine side of rollback sessions in a room of managed instances: the
// builtins' rules and errors, the session listener's event table and logs,
// and whole rollback frames (single player and sync test) with their
// player objects, locks, random separation and the determinism report.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runner/Code/Array.h"
#include "runner/Code/BuiltinFunctions.h"
#include "runner/Code/Console.h"
#include "runner/Code/Error.h"
#include "runner/Code/ScriptCall.h"
#include "runner/Function/Random.h"
#include "runner/Object/CollisionTree.h"
#include "runner/Object/Object.h"
#include "runner/Object/ObjectLists.h"
#include "runner/Room/Layers.h"
#include "runner/Run/Commands.h"
#include "runner/Run/Events.h"
#include "runner/Run/RoomTransitions.h"
#include "runner/Runner/GameFile.h"
#include "runner/Run/FrameOrder.h"
#include "runner/Run/FrameStages.h"
#include "runner/Run/GameSpeed.h"
#include "runner/Run/RollbackState.h"
#include "runner/StartUp.h"
#include "runner/Run/GlobalVariables.h"
#include "runner/Variable/JSObject.h"
#include "runner/Support/Timing.h"
#include "runner/Variable/BuiltinVariables.h"
#include "runner/Variable/QXObjectBase.h"
#include "runner/Variable/VariableAccess.h"
#include "runner/Variable/VariableNames.h"
#include "runner/multiplayer/RollbackGame.h"
#include "runner/multiplayer/RollbackInput.h"
#include "tests/runner/Run/RoomWorld.h"
#include "tests/support/Values.h"

namespace rollback_game_test {

// The time the engine reads through the clock override, in microseconds. It stands still while a
// frame runs and moves only where Frames or a test adds to it, so waits can be checked to the
// microsecond.
int64_t s_now = 0;
// What the events saw.
struct Seen {
    // Tests compare the whole list, so an event too many or in the wrong order fails as surely as
    // a missing one.
    std::vector<std::string> events;  // "start first=1" or "event <id>"
    int32_t lockedSteps = 0;
    int32_t steps = 0;
    int64_t leak = 0;  // a counter outside the saved state
    bool leaky = false;
    // A request for one step only: PlayerStep sets it back to -1 as soon as it has asked for the
    // room, otherwise the following steps would ask again.
    int32_t gotoRoom = -1;  // the room the next running step asks for
    std::string lastError;
} s_seen;

// Only looks a name up and never adds a slot, so asking for a variable nobody has set yet gives
// null instead of creating it.
const RValue* Var(CInstance* i, const char* name) {
    const int32_t slot = Variable_FindSlot(name);
    return slot >= 0 ? i->FindVariableBySlot(slot) : nullptr;
}

// Turns a missing variable into -12345, a value the tests do not produce themselves. PlayerStep
// uses it to recognise its first run, and an EXPECT on a missing member fails with that number
// instead of crashing.
double Real(const RValue* v) { return v == nullptr ? -12345 : RValue_ToReal(v); }

// Unlike Var this adds the slot when the name is new, which is how "px" comes into being on a
// player's first running step.
void SetVar(CInstance* i, const char* name, double value) {
    RValue v = Num(value);
    Variable_SetOnObject(i, Variable_FindOrAddSlot(name), kArrayIndexWhole, &v);
}

// Anything but a struct gives null, so the undefined result of a failed builtin can be passed in
// without a check and reads as a missing member.
const RValue* Member(const RValue& s, const char* name) {
    if (RValue_Kind(&s) != VALUE_OBJECT || s.pObj == nullptr) return nullptr;
    return s.pObj->FindVariableBySlot(Variable_FindSlot(name));
}

// Finds the builtin by name and calls it directly, with `self` standing for the calling instance.
// Counted arguments such as strings are freed after the call, so a caller must not use them again.
// The result belongs to the caller, who frees it when it may be counted.
RValue CallBuiltin(const char* name, std::vector<RValue> args, CInstance* self = nullptr) {
    int32_t index = -1;
    EXPECT_TRUE(Function_Find(name, &index)) << name;
    const char* rowName = nullptr;
    BuiltinScriptFn fn = nullptr;
    int32_t count = 0;
    Function_GetInfo(index, &rowName, &fn, &count);
    // Starts as undefined, so a builtin that writes no result hands back undefined and not stale
    // bytes.
    RValue result = {{0.0}, 0, VALUE_UNDEFINED};
    if (fn != nullptr) fn(result, self, nullptr, int32_t(args.size()), args.data());
    for (RValue& a : args) RValue_FreeIfCounted(&a);
    return result;
}

// The player's step: moves by its input's "right" key (the sync test's
// random input drives players 1 and up), and draws from the generator.
void PlayerStep(CInstance* self, CInstance*) {
    // Counted before the running check below, so steps taken before the game has started show up
    // as well. The locked-update test relies on that.
    ++s_seen.steps;
    if (g_ManagedObjectLockDepth > 0) ++s_seen.lockedSteps;
    // Reading input before the start raises an error, so an instance that steps earlier is only
    // counted.
    if (!g_RollbackState.running) return;
    if (s_seen.gotoRoom >= 0) {
        Room_Goto(s_seen.gotoRoom);
        s_seen.gotoRoom = -1;
    }
    // No argument is passed: the builtin takes the player from the player_id variable of `self`.
    RValue input = CallBuiltin("rollback_get_input", {}, self);
    const double right = Real(Member(input, "right"));
    RValue_Free(&input);
    // The first running step finds no "px" and starts from 0. Later values only grow from there if
    // "right" is never negative, so the sentinel does not collide with a real position.
    double x = Real(Var(self, "px"));
    if (x == -12345) x = 0;
    // Adds 0, 1 or 2 from the generator, so the position repeats in a second simulation only if
    // both the input and the random state are restored.
    x += right + double(Random_Next() % 3);
    // The counter is not rolled back with the instance. If one run of a frame adds 1, the repeated
    // run adds 2 or more, and the two results for "px" differ.
    if (s_seen.leaky) x += double(++s_seen.leak);
    SetVar(self, "px", x);
}

// Reads the event's parameter struct while the event runs. A missing "first_start" is noted as 0,
// the same as false.
void StartEvent(CInstance*, CInstance*) {
    const RValue* first = Member(g_RollbackState.eventParam, "first_start");
    s_seen.events.push_back(std::string("start first=") + (first != nullptr && RValue_ToBool(first) ? "1" : "0"));
}

void RollbackEvent(CInstance*, CInstance*) {
    s_seen.events.push_back("event " + std::to_string(g_RollbackState.eventId));
}

// A room with one unmanaged watcher, which records the events, and a managed player object that
// the session is expected to place itself. Much of the set-up writes engine globals, so TearDown
// has to put them back for the next test.
class RollbackGame : public RoomWorld {
protected:
    void SetUp() override {
        RoomWorld::SetUp();
        Rollback_ResetAll();
        g_ErrorNotedWhileSuppressed = 0;
        Variable_Init(0, 0);
        Variable_InitSlotNames(0);
        Variable_FreeTables();
        g_RunRoom = &room;
        Layers_InstallServices();
        instances = CLayerManager::AddLayer(&room, 0, "Instances", 1);
        // The managed flag is what brings instances of object 0 under the lock, the collision tree
        // rule and the removal of managed instances tested below.
        CObject* player = AddObject(0, "obj_player");
        player->flags |= kObjectFlagManaged;
        AddEvent(player, kEventStep, 0, PlayerStep);
        CObject* watcher = AddObject(1, "obj_watcher");
        AddEvent(watcher, kEventOther, 77, StartEvent);
        AddEvent(watcher, kEventOther, 78, RollbackEvent);
        AddObject(2, "__QXInternalObject__");
        // The index is a global that other tests share, so the old value is kept here and restored
        // in TearDown.
        m_savedInternal = g_InternalObjectIndex;
        g_InternalObjectIndex = 2;
        // The watcher is the only instance at the start and so the first in the active list. One
        // test uses room.active.first as an instance without a player_id.
        room.CreateInstance(0, 0, 1);
        // Rebuilt only now, after the objects and their events have been added, so that the lists
        // are made from the finished set.
        ObjectLists_Free();
        ObjectLists_Build();
        g_EventNesting = 0;
        g_DrawEventEnabled = true;
        int32_t index = -1;
        // The function table can already hold the rows from an earlier test in the same process.
        // The lookup keeps them from being registered a second time.
        if (!Function_Find("rollback_create_game", &index)) Builtins_RegisterRollback();
        s_seen = Seen{};
        s_now = 1000000;
        Timing_SetClockOverride([] { return s_now; });
        // At 60 frames a second one frame lasts about 16667 microseconds, the step Frames uses.
        GameSpeed_SetFPS(&g_GameSpeed, 60);
        m_savedDebug = g_DebugConsole;
        g_DebugConsole = &debug;
        g_ErrorRaiseCount = 0;
        // A fixed seed makes the random steps of the players the same in each run of the test.
        Random_SeedShifted(7);
    }
    void TearDown() override {
        // The session is dropped first, while the room, the layers and the fixture's console it
        // may still use are all in place.
        Rollback_ResetAll();
        ObjectLists_Free();
        // The console is a member of the fixture, so the global must stop pointing at it before
        // the fixture is destroyed.
        g_DebugConsole = m_savedDebug;
        Timing_SetClockOverride(nullptr);
        GameSpeed_SetFPS(&g_GameSpeed, 0);
        // Takes out the draw callback that a test may have installed, which would otherwise run in
        // the frames of later tests.
        FrameStages_Reset();
        // The room change test leaves another room current. The global goes back to the fixture's
        // room before its instances and then its layers are freed.
        g_RunRoom = &room;
        g_RoomDeferredDestroyCount = 0;
        room.FreeActiveInstances(false);
        room.FreeDeactivatedInstances(false);
        CLayerManager::FreeRoomLayers(&room);
        g_InternalObjectIndex = m_savedInternal;
        Variable_FreeTables();
        Variable_BuiltIn_Init();
        Variable_Init(0, 0);
        RoomWorld::TearDown();
        g_ErrorNotedWhileSuppressed = 0;
    }

    // The clock moves after each frame, so the first frame runs at the present s_now and the time
    // left behind is that of the next frame.
    void Frames(int32_t n) {
        for (int32_t k = 0; k < n; ++k) {
            Run_OneFrame();
            s_now += 16667;
        }
    }
    // Destroyed instances can still be linked in the active list, so they are filtered out by
    // flag. It walks the fixture's room, not the current one.
    std::vector<CInstance*> Players() {
        std::vector<CInstance*> list;
        for (CInstance* i = room.active.first; i != nullptr; i = i->roomNext)
            if (i->objectIndex == 0 && (i->instanceFlags & kInstanceDestroyed) == 0) list.push_back(i);
        return list;
    }
    // The message stays until the next error overwrites it. Tests that expect no error, or a new
    // one, empty the buffer first.
    std::string LastError() const { return g_LastErrorMessage; }
    std::string Debug() const { return debug.Text(); }
    // Searches everything logged since SetUp, so it shows that a line was written but not when or
    // how often.
    bool Logged(const std::string& line) const { return Debug().find(line) != std::string::npos; }

    CLayer* instances = nullptr;
    TErrStreamConsole debug;
    tagIConsole* m_savedDebug = nullptr;
    int32_t m_savedInternal = -1;
};

// --- builtins ------------------------------------------------------------------------

TEST_F(RollbackGame, RegistrationOrderAndCounts) {
    const std::vector<std::pair<const char*, int32_t>> rows = {
        {"rollback_use_manual_start", 0}, {"rollback_use_late_join", 0}, {"rollback_chat", 2},
        {"rollback_use_player_prefs", 1}, {"rollback_set_player_prefs", 1}, {"rollback_get_player_prefs", 1},
        {"rollback_define_player", 1}, {"rollback_define_input", 1}, {"rollback_define_mock_input", 1},
        {"rollback_define_input_frame_delay", 1}, {"rollback_define_extra_network_latency", 1},
        {"rollback_create_game", 1}, {"rollback_join_game", 1}, {"rollback_start_game", 1},
        {"rollback_leave_game", 1}, {"rollback_get_input", 1}, {"rollback_get_info", 1},
        {"rollback_use_random_input", 1}, {"rollback_display_events", 1}, {"rollback_sync_on_frame", 1},
    };
    // Starting at -1 lets index 0 pass for the first row. The check asks for rising indices, so
    // the rows must keep their order but need not be adjacent.
    int32_t previous = -1;
    for (const auto& [name, count] : rows) {
        int32_t index = -1;
        ASSERT_TRUE(Function_Find(name, &index)) << name;
        const char* rowName = nullptr;
        BuiltinScriptFn fn = nullptr;
        int32_t recorded = -1;
        Function_GetInfo(index, &rowName, &fn, &recorded);
        EXPECT_EQ(recorded, count) << name;
        EXPECT_GT(index, previous) << name;
        previous = index;
    }
}

// Leaving the second argument out selects the sync test, even for one player. With false, one
// player gives a single player session and two give the network type, which is refused here. The
// type is recorded in the refused cases too.
TEST_F(RollbackGame, CreateGameSessionTypesAndRefusals) {
    struct Case {
        std::vector<double> args;  // players, then the sync-test flag when given
        int32_t type;
        bool session;
        const char* error;
    };
    const Case cases[] = {
        {{1}, kRollbackSyncTest, true, nullptr},
        {{1, 0}, kRollbackSinglePlayer, true, nullptr},
        {{2, 0}, kRollbackNetwork, false, "Multiplayer rollback is only supported in the rivalta target."},
        {{0}, kRollbackSyncTest, false, "rollback_create_game, number of players set to 0 but must be in the range 1 to 4."},
        {{5}, kRollbackSyncTest, false, "rollback_create_game, number of players set to 5 but must be in the range 1 to 4."},
    };
    for (const Case& c : cases) {
        // Emptied for each case, since the accepted ones are checked against an empty message.
        g_LastErrorMessage[0] = '\0';
        std::vector<RValue> args;
        args.push_back(Num(c.args[0]));
        // The flag is passed only when the case has one, because an absent flag and a false one
        // select different types.
        if (c.args.size() > 1) args.push_back(Bool(c.args[1] != 0));
        CallBuiltin("rollback_create_game", args);
        EXPECT_EQ(g_Rollback.type, c.type) << c.args[0];
        EXPECT_EQ(g_Rollback.session != nullptr, c.session) << c.args[0];
        EXPECT_EQ(Run_GetFrameHook() != nullptr, c.session) << c.args[0];
        // Holds for the refused cases as well: the state counts as created even though there is no
        // session and no frame hook.
        EXPECT_TRUE(g_RollbackState.created);
        EXPECT_EQ(LastError(), c.error != nullptr ? c.error : "") << c.args[0];
        Rollback_ResetAll();
    }
}

// Checks both sides of the 30 byte limit for the input of all players together: 4 players with 8
// bytes need 32 and are refused, 3 players need 24 and pass.
TEST_F(RollbackGame, InputsThatDoNotFitTheSessionMakeNoSession) {
    auto define = [] {
        RValue s;
        JS_NewStruct(&s);
        s.pObj->AddReal("mx", 40960, 0);  // two room coordinates: 8 bytes a player
        s.pObj->AddReal("my", 40961, 0);
        CallBuiltin("rollback_define_input", {s});
    };
    define();
    ASSERT_EQ(Input_GetInputSize(), 8);
    CallBuiltin("rollback_create_game", {Num(4)});
    EXPECT_EQ(LastError(), "rollback_create_game, 4 players with 8 input bytes each exceed 30 bytes.");
    EXPECT_EQ(g_Rollback.session, nullptr);
    EXPECT_EQ(Run_GetFrameHook(), nullptr);
    Rollback_ResetAll();
    define();
    CallBuiltin("rollback_create_game", {Num(3)});  // 24 bytes fit
    EXPECT_NE(g_Rollback.session, nullptr);
}

// Goes through the stages in order: no session, then a session that has not run a frame.
// Definitions are open in the first and closed in the second, and a refused call must leave the
// earlier setting untouched.
TEST_F(RollbackGame, DefinitionsBeforeCreationOnly) {
    RValue before = CallBuiltin("rollback_sync_on_frame", {});
    EXPECT_FALSE(RValue_ToBool(&before));
    RValue frame;
    Rollback_GV_ConfirmedFrame(nullptr, 0, &frame);
    // Without a session there is no confirmed frame, which reads as -1 and not as frame 0.
    EXPECT_EQ(frame.v64, -1);

    CallBuiltin("rollback_define_player", {Num(0)});
    CallBuiltin("rollback_create_game", {Num(1), Bool(false)});
    ASSERT_NE(g_Rollback.session, nullptr);
    g_LastErrorMessage[0] = '\0';
    CallBuiltin("rollback_define_player", {Num(0)});  // the same object: accepted
    EXPECT_EQ(LastError(), "");
    CallBuiltin("rollback_define_player", {Num(1)});
    EXPECT_EQ(LastError(),
              "rollback_define_player must be called before rollback_create_game and rollback_join_game.");
    EXPECT_EQ(g_Rollback.playerObject, 0);
    // The size is taken before the refused call, to show that the new "jump" definition was not
    // added despite the error.
    const size_t defined = InputDefinitions_Get().size();
    RValue s;
    JS_NewStruct(&s);
    s.pObj->AddReal("jump", 32, 0);
    CallBuiltin("rollback_define_input", {s});
    EXPECT_EQ(LastError(), "rollback_define_input must be called before rollback_create_game and rollback_join_game.");
    EXPECT_EQ(InputDefinitions_Get().size(), defined);
    CallBuiltin("rollback_get_input", {Num(0)});
    EXPECT_EQ(LastError(), "Do not read player input before the game has started. Call to rollback_get_input().");
    // The session is enough for this to be true. No frame has run yet, so the game is not running
    // at this point.
    RValue on = CallBuiltin("rollback_sync_on_frame", {});
    EXPECT_TRUE(RValue_ToBool(&on));
}

TEST_F(RollbackGame, PreferencesReachTheGameDuringCreationAndWaitForTheStart) {
    CallBuiltin("rollback_use_player_prefs", {Num(42)});
    CallBuiltin("rollback_create_game", {Num(1), Bool(false)});
    // No frame has run so far: the event is raised inside the create call itself.
    EXPECT_EQ(s_seen.events, (std::vector<std::string>{"event 1014"}));
    EXPECT_EQ(Real(Member(g_RollbackState.eventParam, "preferences")), 42);
    // Nobody asked for a manual start, yet two frames do not start the game. It runs only in the
    // frame after rollback_start_game.
    Frames(2);
    EXPECT_FALSE(g_RollbackState.running);
    CallBuiltin("rollback_start_game", {});
    Frames(1);
    EXPECT_TRUE(g_RollbackState.running);
    RValue prefs = CallBuiltin("rollback_get_player_prefs", {Num(0)});
    EXPECT_EQ(Real(&prefs), 42);
}

// --- listener ---------------------------------------------------------------------------

TEST_F(RollbackGame, EventTable) {
    // The events are built by hand and given to the listener directly, so no frame runs and each
    // result can be checked right after its call.
    CallBuiltin("rollback_create_game", {Num(2)});
    SessionEvent chat;
    chat.code = kEventChat;
    chat.SetInt(0, 1);
    // As the receiver, -1 is logged as "everyone" but reaches the event's struct unchanged.
    chat.SetInt(1, -1);
    // Three bytes for two letters: the closing zero is copied too, so the text ends where it
    // should.
    std::memcpy(chat.payload + kChatTextOffset, "hi", 3);
    Rollback_GetListener()->OnEvent(&chat);
    EXPECT_TRUE(Logged("Received chat message from player 1 to everyone: \"hi\".\n")) << debug.Text();
    EXPECT_EQ(Real(Member(g_RollbackState.eventParam, "to")), -1);
    EXPECT_EQ(Real(Member(g_RollbackState.eventParam, "from")), 1);

    SessionEvent gone;
    gone.code = kEventDisconnected;
    gone.SetInt(0, 1);
    // Plants an entry for player 1, so the check below can see it being erased. That check uses
    // count, because operator[] would add the entry again.
    g_Rollback.playerObjects[1] = -1;
    Rollback_GetListener()->OnEvent(&gone);
    EXPECT_EQ(g_Rollback.playerObjects.count(1), 0u);
    EXPECT_EQ(g_Rollback.playerInfos[1].status, "DISCONNECTED");

    // For these two codes the event still fires and its parameter is still a struct, just one
    // without a player_id.
    for (int32_t code : {999, 1017}) {
        SessionEvent other;
        other.code = code;
        Rollback_GetListener()->OnEvent(&other);
        EXPECT_EQ(g_RollbackState.eventId, code);
        ASSERT_EQ(RValue_Kind(&g_RollbackState.eventParam), VALUE_OBJECT);
        EXPECT_EQ(Member(g_RollbackState.eventParam, "player_id"), nullptr);
    }
    EXPECT_EQ(s_seen.events, (std::vector<std::string>{"event 1013", "event 1004", "event 999", "event 1017"}));

    SessionEvent sync;
    sync.code = kEventSynchronising;
    sync.SetInt(0, 1);
    sync.SetInt(1, 1);
    sync.SetInt(2, 0);
    Rollback_GetListener()->OnEvent(&sync);
    EXPECT_TRUE(Logged("Synchronizing with player 1, progress: 0%\n"));
}

TEST_F(RollbackGame, WaitEventSkipsFramesUntilItsTime) {
    CallBuiltin("rollback_define_player", {Num(0)});
    CallBuiltin("rollback_create_game", {Num(1), Bool(false)});
    // This frame starts the game and makes the player, so the steps counted from here on are those
    // of ordinary frames.
    Frames(1);
    const int32_t steps = s_seen.steps;
    SessionEvent wait;
    wait.code = kEventTimeSync;
    wait.SetInt(0, 3);
    Rollback_GetListener()->OnEvent(&wait);
    // Three frames at 60 a second are 3 * 1000000 / 60 = 50000 microseconds, counted from the
    // present time.
    EXPECT_EQ(g_Rollback.nextFrameTime, s_now + 50000);
    Run_OneFrame();  // still before the time
    s_now += 49999;
    Run_OneFrame();
    EXPECT_EQ(s_seen.steps, steps);
    // The frame runs once the clock reaches the time exactly: at 49999 it is still skipped, at
    // 50000 it goes ahead. It also clears the wait, which the 0 below shows.
    s_now += 1;
    Run_OneFrame();
    EXPECT_EQ(s_seen.steps, steps + 1);
    EXPECT_EQ(g_Rollback.nextFrameTime, 0);
}

TEST_F(RollbackGame, LogGameStateWritesThirtyTwoBytesALine) {
    // One byte more than a line holds, so the output has to wrap: 32 times "ab ", a line break, a
    // single "ab " and then the closing rule.
    std::vector<uint8_t> block(33, 0xAB);
    Rollback_GetListener()->LogGameState("x", block.data(), uint32_t(block.size()));
    const std::string text = debug.Text();
    const std::string line(32 * 3, ' ');
    std::string first;
    for (int k = 0; k < 32; ++k) first += "ab ";
    EXPECT_NE(text.find(first + "\nab \n--------------------------\n"), std::string::npos) << text;
}

// --- frames ------------------------------------------------------------------------------

TEST_F(RollbackGame, SinglePlayerFrameCreatesThePlayerAndCountsFrames) {
    CallBuiltin("rollback_define_player", {Num(0)});
    CallBuiltin("rollback_create_game", {Num(1), Bool(false)});
    EXPECT_TRUE(CollisionTree_ManagedExcluded()) << "managed mode keeps managed instances out of the trees";
    Frames(1);
    EXPECT_TRUE(g_RollbackState.running);
    ASSERT_EQ(Players().size(), 1u);
    CInstance* p = Players()[0];
    EXPECT_EQ(p->instanceFlags & kInstanceInCollisionTree, 0u);
    // The script has set none of these variables. The session gives them to the instance when it
    // creates it, and the builtins read player_id back from there.
    EXPECT_EQ(Real(Var(p, "player_id")), 0);
    EXPECT_TRUE(RValue_ToBool(Var(p, "player_local")));
    EXPECT_STREQ(RValue_StringText(Var(p, "player_name")), "player 0");
    EXPECT_EQ(g_Rollback.playerObjects[0], p->id);
    EXPECT_EQ(s_seen.events, (std::vector<std::string>{"start first=1"}));
    // Reads for a player: by argument, or the caller's player_id.
    RValue info = CallBuiltin("rollback_get_info", {Num(0)});
    EXPECT_STREQ(RValue_StringText(Member(info, "player_name")), "player 0");
    EXPECT_STREQ(RValue_StringText(Member(info, "player_type")), "User");
    RValue_Free(&info);
    RValue input = CallBuiltin("rollback_get_input", {}, p);
    EXPECT_NE(Member(input, "right"), nullptr);
    RValue_Free(&input);
    g_LastErrorMessage[0] = '\0';
    input = CallBuiltin("rollback_get_input", {}, room.active.first);  // the watcher has no player_id
    EXPECT_EQ(LastError(),
              "Could not find player_id on this instance, you need to pass it in to rollback_get_input().");
    EXPECT_NE(Member(input, "right"), nullptr) << "it goes on with player 0";
    RValue_Free(&input);
    // With one player only id 0 is valid, so 1 is the first number out of range.
    CallBuiltin("rollback_get_info", {Num(1)});
    EXPECT_EQ(LastError(), "Info player_id 1 is out of range.");
    Frames(3);
    // One frame above and three here make 4. The confirmed frame read below is one less, 3.
    EXPECT_EQ(g_RollbackState.currentFrame, 4);
    RValue confirmed;
    Rollback_GV_ConfirmedFrame(nullptr, 0, &confirmed);
    EXPECT_EQ(confirmed.v64, 3);
    // Leaving resets on the next frame; the settings made before stay.
    CallBuiltin("rollback_leave_game", {});
    Frames(1);
    EXPECT_EQ(g_Rollback.session, nullptr);
    EXPECT_EQ(Run_GetFrameHook(), nullptr);
    EXPECT_FALSE(g_RollbackState.created);
    EXPECT_FALSE(CollisionTree_ManagedExcluded());
    EXPECT_EQ(g_Rollback.playerObject, 0);
    EXPECT_TRUE(Logged("Resetting the game state\n"));
}

// A manual start holds the game back while frames go on. The managed instance still gets its step
// in both of them, but with the lock depth above zero.
TEST_F(RollbackGame, BeforeTheStartTheUpdateRunsLocked) {
    CallBuiltin("rollback_define_player", {Num(0)});
    CallBuiltin("rollback_use_manual_start", {});
    CallBuiltin("rollback_create_game", {Num(1), Bool(false)});
    CInstance* early = room.CreateInstance(0, 0, 0);  // a managed instance placed by the room
    (void)early;
    Frames(2);
    EXPECT_FALSE(g_RollbackState.running);
    EXPECT_EQ(s_seen.steps, 2);
    EXPECT_EQ(s_seen.lockedSteps, 2);
}

// The draw stage runs between updates and must not touch what the session simulates. The test
// checks this from inside a draw callback, first for managed instances and then for the two random
// generators.
TEST_F(RollbackGame, DrawIsLockedAndUsesTheGamesRandomState) {
    CallBuiltin("rollback_define_player", {Num(0)});
    CallBuiltin("rollback_create_game", {Num(1), Bool(false)});
    // The callbacks capture nothing, so the values they need and the results they bring back go
    // through statics.
    static int32_t s_object = 0;
    static std::string s_drawError;
    static uint32_t s_drawRandom = 0;
    g_FrameStages.drawRoom = [] {
        g_LastErrorMessage[0] = '\0';
        CInstance* i = g_RunRoom->CreateInstanceOnLayer(0, 0, CLayerManager::GetLayerFromName(g_RunRoom, "Instances"), s_object);
        s_drawError = g_LastErrorMessage;
        // Should the call return an instance in spite of the error, it is marked destroyed so that
        // it does not take part in later frames.
        if (i != nullptr) i->instanceFlags |= kInstanceDestroyed;
        g_LastErrorMessage[0] = '\0';
        RValue seed = Num(99);
        F_RandomSetSeed(seed, nullptr, nullptr, 1, &seed);
        // Appended, not assigned: an error from setting the seed would stand last and break the
        // comparison of the ending. Seeding during the draw must therefore raise nothing.
        s_drawError += g_LastErrorMessage;
        s_drawRandom = Random_Next();
    };
    Frames(1);
    const std::string tail = "Managed object can't be changed during the draw event";
    // Checked first because the subtraction below would wrap around for a shorter text and make
    // substr throw.
    ASSERT_GE(s_drawError.size(), tail.size());
    EXPECT_EQ(s_drawError.substr(s_drawError.size() - tail.size()), tail) << s_drawError;
    // The draw draws from the game's generator, not from the session's.
    Random_SeedShifted(123);
    const uint32_t first = Random_Next();
    Random_SeedShifted(123);
    g_FrameStages.drawRoom = [] { s_drawRandom = Random_Next(); };
    // A copy taken before the frame. The player's step draws once in the update, so the bytes must
    // differ afterwards.
    const RandomState before = g_Rollback.sessionRandom;
    Frames(1);
    // The step also draws a number in this frame. Had it used the game's generator, the callback
    // would have received a later number of the sequence than the first one after seed 123.
    EXPECT_EQ(s_drawRandom, first);
    EXPECT_NE(std::memcmp(before.bytes, g_Rollback.sessionRandom.bytes, sizeof before.bytes), 0)
        << "the update draws from the session's generator";
    // In the update the seed is read-only.
    g_LastErrorMessage[0] = '\0';
    Rollback_UseSessionRandom();
    RValue seed = Num(5);
    F_RandomSetSeed(seed, nullptr, nullptr, 1, &seed);
    // Switches back before the check, so that the session's read-only generator does not stay
    // selected for the code that follows.
    Rollback_UseGameRandom();
    EXPECT_EQ(LastError(), "The random number seed is set to be read-only");
}

TEST_F(RollbackGame, PlayerObjectProblems) {
    // No player object: one line per player, nothing created.
    CallBuiltin("rollback_create_game", {Num(2)});
    Frames(1);
    size_t lines = 0;
    const std::string line =
        "If player objects are created manually, make sure they are managed or multiplayer may not work correctly.\n";
    const std::string text = Debug();
    // Moves on by one character after each hit, so each occurrence is counted once and the search
    // ends at npos.
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++lines;
    EXPECT_EQ(lines, 2u);
    EXPECT_TRUE(Players().empty());
    Rollback_ResetAll();
    // No layer of the given name.
    CallBuiltin("rollback_define_player", {Num(0), Str("Missing")});
    CallBuiltin("rollback_create_game", {Num(1), Bool(false)});
    // Cleared after the creation, so the message checked below comes from the frame, where the
    // players are made.
    g_LastErrorMessage[0] = '\0';
    Frames(1);
    EXPECT_EQ(LastError(),
              "Could not get the layer to create players. You should pass layer name to the rollback_define_player "
              "function or create Instances layer.");
    EXPECT_TRUE(Players().empty());
}

TEST_F(RollbackGame, SyncTestOfADeterministicGamePassesEveryFrame) {
    CallBuiltin("rollback_define_player", {Num(0)});
    CallBuiltin("rollback_create_game", {Num(2)});
    // Mismatches are reported on stderr, so a passing run is one whose captured text has no
    // checksum line.
    testing::internal::CaptureStderr();
    Frames(30);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("Checksum for frame"), std::string::npos) << err;
    ASSERT_EQ(Players().size(), 2u);
    EXPECT_EQ(g_RollbackState.currentFrame, 30);
    // Each simulated frame ran twice from the second on.
    EXPECT_EQ(s_seen.steps, 2 * (30 * 2) - 2);
    EXPECT_GT(Real(Var(Players()[1], "px")), 0);
}

// The counterpart to the test above: the same kind of session, but the step now adds a counter
// that lives outside the saved state, so repeating a frame gives another result.
TEST_F(RollbackGame, SyncTestReportsAValueKeptOutsideTheState) {
    CallBuiltin("rollback_define_player", {Num(0)});
    CallBuiltin("rollback_create_game", {Num(1)});
    Frames(1);
    // Switched on after the first frame, so the player already exists with an ordinary "px" and
    // the difference arises in that variable.
    s_seen.leaky = true;
    testing::internal::CaptureStderr();
    Frames(2);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Checksum for frame"), std::string::npos) << err;
    // Both state logs, then the diff naming the variable.
    EXPECT_NE(Debug().find("** state summary **"), std::string::npos);
    EXPECT_NE(Debug().find("(obj_player) diff in varMap.px:"), std::string::npos) << Debug();
}

TEST_F(RollbackGame, RemovingManagedInstancesRunsNoEvents) {
    CInstance* managed = room.CreateInstance(0, 0, 0);
    // Persistence, which normally carries an instance over to another room, must not keep it from
    // being removed.
    managed->instanceFlags |= kInstancePersistent;
    Room_RemoveManagedInstances(&room);
    EXPECT_TRUE(Players().empty());
    EXPECT_EQ(room.active.count, 1) << "the watcher stays";
    // Neither the watcher's handlers nor the player's step may have been called by the removal.
    EXPECT_TRUE(s_seen.events.empty());
    EXPECT_EQ(s_seen.steps, 0);
}

TEST_F(RollbackGame, ARoomChangeIsSynchronisedAndMakesThePlayersAgain) {
    // Both rooms get a layer of this name, since no layer is passed to rollback_define_player and
    // the players are then created on "Instances".
    auto instanceLayer = [](std::vector<int32_t> ids) {
        datafile::LayerRecord l;
        l.id = 10;
        l.name = "Instances";
        l.type = datafile::layer::TYPE_INSTANCES;
        l.instances = std::move(ids);
        return l;
    };
    datafile::RoomRecord first = NamedRoom("rm_0"), second = NamedRoom("rm_1");
    // Each room has its own watcher, so the start event is noted in the second room too.
    first.instances = {Placed(1, 100001)};
    second.instances = {Placed(1, 100002)};
    first.layers = {instanceLayer({100001})};
    second.layers = {instanceLayer({100002})};
    file = BuildRooms({first, second});
    Wad_FirstPass(file.bytes.data(), file.bytes.size());
    g_ErrorNotedWhileSuppressed = 0;
    ASSERT_TRUE(file.Load()) << errors.Text();
    // Only the parts the test fills matter: the room count 2 at byte 44 and the order 0, 1 from
    // byte 48 on. The remaining bytes stay zero.
    std::vector<uint8_t> header(44 + 4 + 4 * 2 + 8, 0);
    const uint32_t count = 2;
    std::memcpy(header.data() + 44, &count, 4);
    for (uint32_t k = 0; k < count; ++k) std::memcpy(header.data() + 48 + 4 * k, &k, 4);
    ASSERT_TRUE(Room_LoadOrder(header.data(), uint32_t(header.size()), 7));
    Run_Start(false);
    ASSERT_EQ(g_RunRoomIndex, 0);

    CallBuiltin("rollback_define_player", {Num(0)});
    CallBuiltin("rollback_create_game", {Num(1), Bool(false)});
    Frames(2);
    const int64_t before = g_RollbackState.currentFrame;
    // The player's next running step asks for room 1, and a single frame must be enough to carry
    // the change out and count as one frame.
    s_seen.gotoRoom = 1;
    Frames(1);
    EXPECT_EQ(g_RunRoomIndex, 1);
    EXPECT_EQ(g_RollbackState.currentFrame, before + 1);
    EXPECT_TRUE(Logged("Success sync_on_frame: " + std::to_string(before) + ", change room to 1.\n")) << Debug();
    // Walks the current room, as Players() would still look at the fixture's own room.
    std::vector<CInstance*> players;
    for (CInstance* i = g_RunRoom->active.first; i != nullptr; i = i->roomNext)
        if (i->objectIndex == 0) players.push_back(i);
    ASSERT_EQ(players.size(), 1u);
    EXPECT_EQ(Real(Var(players[0], "player_id")), 0);
    // The second start event tells a new room from a new game by its flag: 1 on the first start, 0
    // after the change.
    EXPECT_EQ(s_seen.events, (std::vector<std::string>{"start first=1", "start first=0"}));
    Run_EndGame();
    // The first pass was given a pointer to the bytes of `file`. It is replaced by null before the
    // fixture and its bytes go.
    Wad_FirstPass(nullptr, 0);
}

}  // namespace rollback_game_test
