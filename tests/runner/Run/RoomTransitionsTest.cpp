// Room transitions: the event order of the game's start, a room change,
// persistent instances and rooms, restart and game end, and the dispatch of
// every request code.
#include <string>
#include <vector>

#include "runner/CoreHooks.h"
#include "runner/Function/Function.h"
#include "runner/Function/Function_File.h"
#include "runner/Function/Function_Gif.h"
#include "runner/Function/Quor_Functions.h"
#include "runner/Graphics/RenderStateManager.h"
#include "runner/IO/IO_Main.h"
#include "runner/StartUp.h"
#include "runner/Variable/GCObjectContainer.h"
#include "runner/Variable/ObjectTable.h"
#include "runner/Win32/Win32_Window.h"
#include "tests/runner/Run/RoomWorld.h"
#include "tests/support/Values.h"

namespace {

using Steps = std::vector<std::string>;

// Adds the current event type to the line, so a test can tell under which event the pre-creation
// code ran. The first-room test expects type 14 there.
void TracePreCode(CInstance* self, CInstance*) {
    RoomTrace().push_back(std::string(Object_Name(self->objectIndex)) + " precode in " +
                          std::to_string(g_CurrentEventType));
}
void TraceCode(CInstance* self, CInstance*) {
    RoomTrace().push_back(std::string(Object_Name(self->objectIndex)) + " code");
}
// The text says "on a struct" only when self is a struct and other is that same struct. A real
// instance, a null self or a different other gives "on something else", so one line of trace
// checks the whole calling context.
void TraceRoomCode(CInstance* self, CInstance* other) {
    const bool plain = self != nullptr && self->kind == OBJECT_KIND_STRUCT && other == self;
    RoomTrace().push_back(std::string("room code") + (plain ? " on a struct" : " on something else") + " in " +
                          std::to_string(g_CurrentEventType));
}
// The trace line is written before the request, so the event shows up ahead of the room change.
// Room_Goto only stores the request, and the running event still finishes in its own room.
void GotoRoomOne(CInstance* self, CInstance* other) {
    TraceEvent(self, other);
    Room_Goto(1);
}

// Variable slot used as a marker. Tests store 7 in it and look later: a value still there means
// the same instance went on, a missing one means a new instance was made.
constexpr int32_t kSlotGold = 100500;

class RoomTransitionsTest : public RoomWorld {
protected:
    // With the collector on, as the real runner runs: carried instances are
    // held by the keep-alive container and released through it.
    void CollectorOn() {
        // Saved before it is overwritten, because TearDown deletes the new container and has to
        // put this one back.
        m_savedContainer = g_GCObjectContainer;
        g_GCObjectContainer = new GCObjectContainer();
        g_GCActive = true;
        // Rooted as the global object roots it in a game.
        GC_PushRoot(g_GCObjectContainer);
        // Taken after the push, so the container's own root is counted. TearDown compares against
        // it to show that the test's code left as many roots as it found.
        m_rootDepth = g_GCRootStack.depth;
        m_collector = true;
    }
    // The order matters. The root is popped and the collector switched off first, then the room
    // copies are freed while the container still exists, and only then is it deleted. The base
    // TearDown runs last, with the earlier container back in place.
    void TearDown() override {
        if (m_collector) {
            // What the container still holds is the test's to free.
            EXPECT_EQ(g_GCRootStack.depth, m_rootDepth);
            // Takes off the single root pushed by CollectorOn. The depth check above shows that
            // this root is on top.
            GC_PopRoots(1);
            g_GCActive = false;
            Run_FreeRoomCopies();
            delete g_GCObjectContainer;
            g_GCObjectContainer = m_savedContainer;
        }
        RoomWorld::TearDown();
    }
    bool m_collector = false;
    int32_t m_rootDepth = 0;
    GCObjectContainer* m_savedContainer = nullptr;

    // Counts in the current room's active list only, so instances held by a kept room are left
    // out. With no room running the result is 0.
    int32_t CountOf(int32_t objectIndex) const {
        int32_t n = 0;
        for (CInstance* i = g_RunRoom != nullptr ? g_RunRoom->active.first : nullptr; i != nullptr; i = i->roomNext)
            n += i->objectIndex == objectIndex;
        return n;
    }
};

// The transition tests run with the collector off and on. The restart and
// game-end tests run with it off only: with it on, Run_EndGame's collection
// in this fixture frees instances that the persistent list and the rooms
// still name (the fixture has no global object and no other roots).
class RoomTransitionsGCTest : public RoomTransitionsTest, public testing::WithParamInterface<bool> {
protected:
    // The base SetUp has to run first, because RoomWorld::SetUp sets g_GCActive to false and would
    // undo CollectorOn.
    void SetUp() override {
        RoomTransitionsTest::SetUp();
        if (GetParam()) CollectorOn();
    }
};
// Each TEST_P runs twice, and the generator ends the test names in "Off" or "On", so a failure
// shows which collector setting it belongs to.
INSTANTIATE_TEST_SUITE_P(Collector, RoomTransitionsGCTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "On" : "Off"; });

TEST_P(RoomTransitionsGCTest, TheFirstRoomRunsCreationInOrderThenGameStartRoomCodeAndRoomStart) {
    TracedObject(0, "obj_a");
    TracedObject(1, "obj_b");
    datafile::RoomRecord r = NamedRoom("rm_first");
    r.instances = {Placed(0, 100001), Placed(1, 100002), Placed(-1, 100003)};
    // Differs from the record order on purpose. 100002 comes first, so obj_b is created before
    // obj_a, and 100003 names the record without an object, which has to be passed over.
    r.creationOrder = std::vector<uint32_t>{100002, 100003, 100001};
    LoadRooms({r});
    // Written into the loaded instance table, so it must follow LoadRooms. Record 0 is obj_a's,
    // which is why only obj_a shows "precode" between PreCreate and Create, and "code" after
    // Create.
    SetRecordCodes(0, 0, TraceCode, TracePreCode);
    Room_Data(0)->creationCode = CodeOf(TraceRoomCode);

    Run_Start(false);

    // Creation follows the creation list (obj_b, then obj_a), while GameStart and RoomStart go in
    // record order (obj_a, then obj_b). The room's creation code runs between those two events,
    // under event type -2.
    EXPECT_EQ(TakeTrace(), (Steps{"obj_b PreCreate", "obj_b Create", "obj_a PreCreate", "obj_a precode in 14",
                                  "obj_a Create", "obj_a code", "obj_a GameStart", "obj_b GameStart",
                                  "room code on a struct in -2", "obj_a RoomStart", "obj_b RoomStart"}));
    ASSERT_NE(g_RunRoom, nullptr);
    EXPECT_EQ(g_RunRoom->active.count, 2) << "a record of object -1 makes no instance";
    EXPECT_EQ(g_RunRoomIndex, 0);
    EXPECT_EQ(g_RunRoom->creationOrder.count, 0) << "the creation list is freed";
    EXPECT_EQ(g_CurrentEventType, 0) << "the current event is put back";
    // Each search starts where the last line was found, so the lines must come in this order, but
    // other output may stand between them.
    const std::string log = released.Text();
    size_t at = 0;
    for (const char* line : {"Done g_EffectsManager.Init()\n", "Done RenderStateManager\n", "Done ObjectLists\n",
                             "Done Extension_Initialize\n", "About to startroom\n"}) {
        const size_t found = log.find(line, at);
        ASSERT_NE(found, std::string::npos) << line;
        at = found;
    }
}

TEST_P(RoomTransitionsGCTest, ARoomChangeEndsTheOldRoomCleansItUpAndStartsTheNewOne) {
    TracedObject(0, "obj_a");
    TracedObject(1, "obj_b");
    datafile::RoomRecord first = NamedRoom("rm_0"), second = NamedRoom("rm_1");
    first.instances = {Placed(0, 100001)};
    second.instances = {Placed(1, 100002)};
    LoadRooms({first, second});
    second.creationCode = -1;
    // Set on the loaded room data, because the record was already turned into a file by LoadRooms.
    Room_Data(1)->creationCode = CodeOf(TraceRoomCode);
    Run_Start(false);
    TakeTrace();

    // Stores the request and nothing more. The switch happens in Run_HandleNewRoom, whose false
    // result means that the loop goes on.
    Room_Goto(1);
    EXPECT_EQ(g_NewRoomRequest, 1);
    EXPECT_FALSE(Run_HandleNewRoom());

    // The old room is finished, CleanUp included, before the first PreCreate of the new one. obj_b
    // gets no GameStart, since that event belongs to the start of the game.
    EXPECT_EQ(TakeTrace(), (Steps{"obj_a RoomEnd", "obj_a CleanUp", "obj_b PreCreate", "obj_b Create",
                                  "room code on a struct in -2", "obj_b RoomStart"}));
    EXPECT_EQ(g_RunRoomIndex, 1);
    EXPECT_EQ(Run_RoomCopy(0), nullptr) << "a room that is not persistent loses its copy";
    EXPECT_EQ(Instance_FindById(100001), nullptr);
    EXPECT_NE(Instance_FindById(100002), nullptr);
    EXPECT_EQ(g_NewRoomRequest, kNewRoomRequestNone);
}

// Every room start clears the input, so nothing held, pressed or typed in
// one room (or before the first) is seen in the next; a room end clears the
// virtual keys.
TEST_F(RoomTransitionsTest, RoomStartsClearInputAndRoomEndsClearTheVirtualKeys) {
    Function_FreeTable();
    Builtins_RegisterQuor();
    Window_ClearPointers();
    IO_Init();
    IO_StartFrame();
    IO_InstallTransitionServices();
    TracedObject(0, "obj_a");
    LoadRooms({NamedRoom("rm_0"), NamedRoom("rm_1")});
    auto typed = [] {
        char text[16] = {};
        IO_GetKeyboardString(text, sizeof text);
        return std::string(text);
    };

    IO_OnKeyDown(70, 0, false);
    IO_StartFrame();
    // Proves that the key registered. Without this the check after Run_Start could pass simply
    // because no key was ever down.
    ASSERT_TRUE(IO_Key_Down(70));
    Run_Start(false);
    // Another frame is begun before looking, so input still waiting from before the room start
    // would show up here.
    IO_StartFrame();
    EXPECT_FALSE(IO_Key_Down(70)) << "held before the first room";

    IO_OnKeyDown(65, 0, false);
    IO_OnChar('a');
    IO_OnButtonDown(1, 5, 5);
    IO_StartFrame();
    ASSERT_TRUE(IO_Key_Down(65));
    ASSERT_TRUE(IO_Button_Down(1, 0));
    ASSERT_EQ(typed(), "a");
    int32_t row = -1;
    ASSERT_TRUE(Function_Find("virtual_key_add", &row));
    // The arguments describe a 10 by 10 area at 0,0 that stands for key 65, the key also held down
    // above.
    RValue args[5] = {Num(0), Num(0), Num(10), Num(10), Num(65)}, handle{};
    g_BuiltinFunctions[row].function(handle, nullptr, nullptr, 5, args);
    // The handle is one above the entry's index: handle 1 belongs to the entry that
    // VirtualKey_Get(0) returns.
    ASSERT_EQ(handle.val, 1);
    ASSERT_NE(VirtualKey_Get(0)->flags, 0u);
    // No IO_StartFrame follows before the change, so key 66 covers input that is still pending,
    // while key 65 covers input already in the frame's state.
    IO_OnKeyDown(66, 0, false);  // arrives after the frame, before the change

    Room_Goto(1);
    EXPECT_FALSE(Run_HandleNewRoom());
    EXPECT_EQ(VirtualKey_Get(0)->flags, 0u) << "the room end frees every virtual key";
    IO_StartFrame();
    EXPECT_FALSE(IO_Key_Down(65));
    EXPECT_FALSE(IO_Key_Pressed(66));
    EXPECT_FALSE(IO_Key_Down(66));
    EXPECT_FALSE(IO_Button_Down(1, 0));
    EXPECT_EQ(typed(), "");
    // Undoes the setup at the top of the test, so later tests don't find this window state or
    // function table.
    IO_End();
    Window_ClearPointers();
    Function_FreeTable();
}

TEST_P(RoomTransitionsGCTest, APersistentInstanceKeepsItsVariablesAndGetsNoCreate) {
    TracedObject(0, "obj_p", true);
    TracedObject(1, "obj_b");
    datafile::RoomRecord first = NamedRoom("rm_0"), second = NamedRoom("rm_1");
    first.instances = {Placed(0, 100001)};
    second.instances = {Placed(1, 100002)};
    LoadRooms({first, second});
    Run_Start(false);
    CInstance* p = Instance_FindById(100001);
    ASSERT_NE(p, nullptr);
    p->AddRealBySlot(kSlotGold, 7, 0);
    TakeTrace();

    Room_Goto(1);
    Run_HandleNewRoom();
    // obj_p gets RoomEnd and RoomStart but no CleanUp, PreCreate or Create. Its RoomStart comes
    // before obj_b's because carried instances stand at the head of the list.
    EXPECT_EQ(TakeTrace(), (Steps{"obj_p RoomEnd", "obj_b PreCreate", "obj_b Create", "obj_p RoomStart",
                                  "obj_b RoomStart"}));
    EXPECT_EQ(Instance_FindById(100001), p) << "the same instance goes on";
    ASSERT_NE(p->FindVariableBySlot(kSlotGold), nullptr);
    EXPECT_EQ(p->FindVariableBySlot(kSlotGold)->val, 7.0);
    EXPECT_EQ(g_RunRoom->active.first, p) << "carried instances go to the head of the list";
    // Masked and compared with the constant itself, so other flags on the instance don't matter.
    EXPECT_EQ(p->instanceFlags & kInstanceCarriedIn, kInstanceCarriedIn);

    // Back in its first room, the record of the carried instance makes no
    // second one and the carried one gets no creation events.
    Room_Goto(0);
    Run_HandleNewRoom();
    EXPECT_EQ(TakeTrace(), (Steps{"obj_p RoomEnd", "obj_b RoomEnd", "obj_b CleanUp", "obj_p RoomStart"}));
    // Would be 2 if the record for 100001 had made an instance beside the carried one.
    EXPECT_EQ(CountOf(0), 1);
    EXPECT_EQ(Instance_FindById(100001), p);
}

TEST_P(RoomTransitionsGCTest, ARevisitedPersistentRoomRunsNoCreateAndKeepsItsInstances) {
    TracedObject(0, "obj_a");
    TracedObject(1, "obj_b");
    datafile::RoomRecord first = NamedRoom("rm_kept"), second = NamedRoom("rm_1");
    first.persistent = true;
    first.instances = {Placed(0, 100001)};
    second.instances = {Placed(1, 100002)};
    LoadRooms({first, second});
    // The first start runs this code and its trace line is thrown away below. On the return to the
    // room no "room code" line is expected, so the code runs once for a kept room.
    Room_Data(0)->creationCode = CodeOf(TraceRoomCode);
    Run_Start(false);
    CInstance* a = Instance_FindById(100001);
    ASSERT_NE(a, nullptr);
    // A mark on the live instance. Finding 55 after the return shows that the instance was kept
    // and not rebuilt from its record.
    a->x = 55;
    TakeTrace();

    Room_Goto(1);
    Run_HandleNewRoom();
    EXPECT_EQ(TakeTrace(), (Steps{"obj_a RoomEnd", "obj_b PreCreate", "obj_b Create", "obj_b RoomStart"}))
        << "no Clean Up: the room's copy is kept";
    ASSERT_NE(Run_RoomCopy(0), nullptr);
    // The pointer a stays usable although the lookup fails, because the kept copy of the room
    // still holds the instance. Code that goes by id can't reach it until the room is entered
    // again.
    EXPECT_EQ(Instance_FindById(100001), nullptr) << "a kept room's instances leave the id map";
    EXPECT_EQ(a->object->instances.count, 0) << "and their object's lists";

    Room_Goto(0);
    Run_HandleNewRoom();
    // Both creation events and GameStart are missing for obj_a. On the return it gets only
    // RoomStart.
    EXPECT_EQ(TakeTrace(), (Steps{"obj_b RoomEnd", "obj_b CleanUp", "obj_a RoomStart"}));
    EXPECT_EQ(Instance_FindById(100001), a);
    EXPECT_EQ(a->x, 55.0f);
    EXPECT_EQ(a->object->instances.count, 1);
}

TEST_F(RoomTransitionsTest, RestartEndsTheGameAndStartsItAgainWithoutTheOldPersistentInstances) {
    TracedObject(0, "obj_p", true);
    TracedObject(1, "obj_a");
    datafile::RoomRecord first = NamedRoom("rm_0");
    first.instances = {Placed(0, 100001), Placed(1, 100002)};
    LoadRooms({first});
    Run_Start(false);
    Instance_FindById(100001)->AddRealBySlot(kSlotGold, 7, 0);
    TakeTrace();

    Command_RestartGame();
    EXPECT_EQ(g_NewRoomRequest, kNewRoomRequestRestart);
    EXPECT_FALSE(Run_HandleNewRoom());

    // Each ending stage goes through all instances before the next begins: RoomEnd, GameEnd,
    // CleanUp. What follows is a full first start, so GameStart is sent again, which a plain room
    // change doesn't do.
    EXPECT_EQ(TakeTrace(),
              (Steps{"obj_p RoomEnd", "obj_a RoomEnd", "obj_p GameEnd", "obj_a GameEnd", "obj_p CleanUp",
                     "obj_a CleanUp", "obj_p PreCreate", "obj_p Create", "obj_a PreCreate", "obj_a Create",
                     "obj_p GameStart", "obj_a GameStart", "obj_p RoomStart", "obj_a RoomStart"}));
    EXPECT_EQ(CountOf(0), 1) << "the persistent instance from before the restart is gone";
    // The id comes from the room record and is the same after the restart, so it can't tell the
    // old instance from the new one. The missing variable below does.
    CInstance* p = Instance_FindById(100001);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->FindVariableBySlot(kSlotGold), nullptr) << "a new instance, without the old variables";
    // The new obj_p is in the room's active list. Although its type is persistent, the list of
    // persistent instances is empty.
    EXPECT_EQ(Run_PersistentCount(), 0);
}

TEST_F(RoomTransitionsTest, GameEndStopsTheLoopAndEndGameRunsRoomEndGameEndAndCleanUp) {
    TracedObject(0, "obj_p", true);
    TracedObject(1, "obj_a");
    datafile::RoomRecord first = NamedRoom("rm_0");
    first.instances = {Placed(0, 100001), Placed(1, 100002)};
    LoadRooms({first});
    Run_Start(false);
    TakeTrace();

    Command_GameEnd();
    EXPECT_EQ(g_NewRoomRequest, kNewRoomRequestGameEnd);
    TErrStreamConsole debug;
    tagIConsole* savedDebug = g_DebugConsole;
    g_DebugConsole = &debug;
    // Room 0 exists, so the refusal comes from the pending game end and not from the room number.
    Room_Goto(0);
    g_DebugConsole = savedDebug;
    EXPECT_EQ(g_NewRoomRequest, kNewRoomRequestGameEnd) << "no room change once the game ends";
    EXPECT_STREQ(debug.Text(), "Unable to change room when exiting the game\n");
    // True tells the loop to stop. No event has run at this point, and Run_EndGame has to be
    // called separately for the closing events.
    EXPECT_TRUE(Run_HandleNewRoom());
    EXPECT_FALSE(g_Running);
    EXPECT_TRUE(TakeTrace().empty()) << "the end itself runs after the loop";

    Run_EndGame();
    EXPECT_EQ(TakeTrace(), (Steps{"obj_p RoomEnd", "obj_a RoomEnd", "obj_p GameEnd", "obj_a GameEnd",
                                  "obj_p CleanUp", "obj_a CleanUp"}));
    EXPECT_EQ(g_RunRoom, nullptr);
    EXPECT_EQ(Run_RoomCopy(0), nullptr);
}

// Global because the hook is a plain function pointer and has nowhere to carry a counter.
int g_fileResets = 0;
void CountFileReset() { ++g_fileResets; }

TEST_F(RoomTransitionsTest, TheGameEndFreesTheBuiltinsFilesAndGifWritersOnlyThroughTheInstalledHooks) {
    TracedObject(0, "obj_a");
    LoadRooms({NamedRoom("rm_0")});
    void (*savedHttpHook)() = g_FileResetHttpHook;
    g_FileResetHttpHook = CountFileReset;
    const uint32_t pixel = 0xFF00FF00u;
    for (const bool installed : {false, true}) {
        SCOPED_TRACE(installed ? "installed" : "not installed");
        // Each pass sets its own state, so neither depends on what the other left installed.
        if (installed) Runner_InstallCoreHooks(); else Run_SetTransitionServices(nullptr);
        g_fileResets = 0;
        const int32_t gif = Gif_Open(1, 1, false, 0);
        ASSERT_GE(gif, 0);
        Run_Start(false);
        Run_EndGame();
        EXPECT_EQ(g_fileResets, installed ? 1 : 0) << "the file builtins' reset at game end";
        // Adding a frame tells whether the writer survived: 0 means that it is still open, -1 that
        // the game end has freed it.
        EXPECT_EQ(Gif_AddFrame(gif, &pixel, 1, 1, 0, 0, 0, 0), installed ? -1 : 0) << "an unsaved GIF writer";
        // Needed for the pass without hooks, where the writer outlives the game end and would
        // otherwise stay open into the next pass.
        Gif_FreeAll();
    }
    g_FileResetHttpHook = savedHttpHook;
}

TEST_P(RoomTransitionsGCTest, ARoomGotoInTheFirstRoomStartSwitchesBeforeTheLoop) {
    CObject* a = TracedObject(0, "obj_a");
    // Takes the place of the plain trace function for RoomStart. GotoRoomOne writes the trace line
    // itself, so the expected steps still show that event once.
    AddEvent(a, kEventOther, 4, GotoRoomOne);
    TracedObject(1, "obj_b");
    datafile::RoomRecord first = NamedRoom("rm_0"), second = NamedRoom("rm_1");
    first.instances = {Placed(0, 100001)};
    second.instances = {Placed(1, 100002)};
    LoadRooms({first, second});

    // Run_HandleNewRoom isn't called in this test. Run_Start itself carries out the request made
    // during RoomStart, so room 1 is already running when it returns.
    Run_Start(false);
    EXPECT_EQ(g_RunRoomIndex, 1);
    EXPECT_EQ(g_NewRoomRequest, kNewRoomRequestNone);
    EXPECT_EQ(TakeTrace(), (Steps{"obj_a PreCreate", "obj_a Create", "obj_a GameStart", "obj_a RoomStart",
                                  "obj_a RoomEnd", "obj_a CleanUp", "obj_b PreCreate", "obj_b Create",
                                  "obj_b RoomStart"}));
}

TEST_P(RoomTransitionsGCTest, EveryRequestCode) {
    TracedObject(0, "obj_a");
    datafile::RoomRecord first = NamedRoom("rm_0");
    first.instances = {Placed(0, 100001)};
    LoadRooms({first});
    Run_Start(false);
    CRoom* room = g_RunRoom;
    // For each request, stops is the expected result of Run_HandleNewRoom and running the expected
    // g_Running afterwards. Only room 0 is loaded, so 57, -3 and 1 name no room and must leave the
    // game running.
    struct Case {
        int32_t request;
        bool stops;
        bool running;
    } cases[] = {
        {kNewRoomRequestNone, false, true}, {kNewRoomRequestGameEnd, true, false}, {kNewRoomRequestStop, true, false},
        {57, false, true}, {-3, false, true}, {1, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        // Set again for each case, since the cases that stop the loop leave it false.
        g_Running = true;
        g_NewRoomRequest = c.request;
        TakeTrace();
        EXPECT_EQ(Run_HandleNewRoom(), c.stops);
        EXPECT_EQ(g_Running, c.running);
        EXPECT_EQ(g_RunRoom, room) << "nothing switches";
        EXPECT_TRUE(TakeTrace().empty());
    }
    // A stored request naming no room (only a saved game can hold one) is
    // refused with a console line and cleared.
    EXPECT_NE(std::string(errors.Text()).find("Ignoring the request for room 57, which does not exist\n"), std::string::npos);
    // Checks what the last case left behind: request 1 named no room and was cleared.
    EXPECT_EQ(g_NewRoomRequest, kNewRoomRequestNone);
    EXPECT_FALSE(Run_IsValidRoomRequest(57));
    EXPECT_FALSE(Run_IsValidRoomRequest(-3));
    // The negative values pass as request codes and 0 as the only loaded room. Since -3 is refused
    // above, being negative isn't enough.
    for (int32_t ok : {-1, -2, -100, -200, -400, 0}) EXPECT_TRUE(Run_IsValidRoomRequest(ok)) << ok;
}

TEST_P(RoomTransitionsGCTest, EndBeforeTheFirstRoomStartsNoRoom) {
    TracedObject(0, "obj_a");
    datafile::RoomRecord first = NamedRoom("rm_0");
    first.instances = {Placed(0, 100001)};
    LoadRooms({first});
    // Set before Run_Start, which has to notice the pending end before it makes any room or
    // instance.
    g_NewRoomRequest = kNewRoomRequestGameEnd;
    Run_Start(false);
    EXPECT_EQ(g_RunRoom, nullptr);
    EXPECT_FALSE(g_Running);
    EXPECT_NE(std::string(errors.Text()).find("Game ended before loading first room\n"), std::string::npos);
    EXPECT_TRUE(TakeTrace().empty());
}


void EndTheGame(CInstance* self, CInstance* other) {
    TraceEvent(self, other);
    Command_GameEnd();
}

// The main loop's entry: an end asked for before the first room, by global
// code (a request already pending) or by a Create of the first room's
// instances, leaves the game not running, so the loop runs no frame.
class EnterMainLoopTest : public RoomTransitionsTest {
protected:
    // Uses AddObject with a Create event alone, so the trace can hold nothing but Create lines.
    // Requests that should be pending on entry must be set before this call, because it enters the
    // main loop itself.
    void EnterWith(bool endInCreate) {
        CObject* o = AddObject(0, "obj_end");
        AddEvent(o, kEventCreate, 0, endInCreate ? EndTheGame : TraceEvent);
        datafile::RoomRecord first = NamedRoom("rm_0");
        first.instances = {Placed(0, 100001)};
        LoadRooms({first});
        // The fixture's SetUp leaves this true. Clearing it means that the game doesn't count as
        // running before the entry is called.
        g_Running = false;
        Runner_EnterMainLoop();
    }
};

TEST_F(EnterMainLoopTest, AnEndFromGlobalCodeStartsNoRoomAndNoFrame) {
    g_NewRoomRequest = kNewRoomRequestGameEnd;
    EnterWith(false);
    EXPECT_FALSE(g_Running);
    EXPECT_EQ(g_RunRoom, nullptr);
    // The Create here only traces, so an empty trace shows that the instance was never created.
    EXPECT_TRUE(TakeTrace().empty());
}

TEST_F(EnterMainLoopTest, AnEndFromAFirstRoomCreateRunsNoFrame) {
    EnterWith(true);
    EXPECT_FALSE(g_Running);
    EXPECT_EQ(TakeTrace(), (Steps{"obj_end Create"}));
}


TEST_F(RoomTransitionsTest, TheFirstStartLeavesTheGpuStateStackOneLevelDeepWithoutAWarning) {
    TracedObject(0, "obj_a");
    datafile::RoomRecord first = NamedRoom("rm_0");
    LoadRooms({first});
    const int32_t savedDepth = g_RenderStateManager.depth;
    tagIConsole* savedDebug = g_DebugConsole;
    TErrStreamConsole debug;
    g_DebugConsole = &debug;
    // Starts from a known depth, so the 1 expected below is the level added by Run_Start.
    g_RenderStateManager.depth = 0;
    Run_Start(false);
    EXPECT_EQ(g_RenderStateManager.depth, 1);
    Run_EndGame();
    // Passes true, as for a restart. If the first game's level stayed on the stack, the depth
    // would now be 2.
    Run_Start(true);
    EXPECT_EQ(g_RenderStateManager.depth, 1) << "a restart drops the first game's level";
    g_DebugConsole = savedDebug;
    g_RenderStateManager.depth = savedDepth;
    EXPECT_EQ(std::string(debug.Text()).find("GPU state stack"), std::string::npos) << debug.Text();
}


// An instance that reports its deletion.
struct WatchedInstance : CInstance {
    WatchedInstance(int32_t id, bool* gone) : CInstance(0, 0, id, -1, false), m_gone(gone) {}
    ~WatchedInstance() override { *m_gone = true; }
    bool* m_gone;
};

TEST_F(RoomTransitionsTest, ShutDownFreesListedInstancesWithASlotAndTakesThemOutOfTheKeepAliveContainer) {
    TracedObject(0, "obj_a");
    for (const bool collector : {false, true}) {
        SCOPED_TRACE(collector ? "collector on" : "collector off");
        GCObjectContainer* savedContainer = g_GCObjectContainer;
        if (collector) g_GCObjectContainer = new GCObjectContainer();
        g_GCActive = collector;
        bool slottedGone = false, unslottedGone = false;
        auto* slotted = new WatchedInstance(300001, &slottedGone);
        auto* unslotted = new WatchedInstance(300002, &unslottedGone);
        unslotted->objectIndex = 0;  // an object that exists: the slot decides, not the object
        // Takes away the instance's slot, leaving -1, while it still names an existing object.
        // That separates the two conditions the list could go by.
        ObjectTable_Remove(unslotted);
        Run_AddPersistentInstance(slotted);
        Run_AddPersistentInstance(unslotted);
        if (collector) {
            // Shows that adding to the persistent list also put the instance into the container.
            // Otherwise the null result after the freeing would prove nothing.
            ASSERT_NE(g_GCObjectContainer->set->Find(slotted), nullptr);
        }
        Run_FreePersistentInstances();
        EXPECT_TRUE(slottedGone);
        EXPECT_FALSE(unslottedGone) << "slot -1: not this list's to free";
        if (collector) {
            EXPECT_EQ(g_GCObjectContainer->set->Find(slotted), nullptr) << "the container names a freed instance";
            EXPECT_EQ(g_GCObjectContainer->set->Find(unslotted), nullptr);
            delete g_GCObjectContainer;
        }
        g_GCObjectContainer = savedContainer;
        g_GCActive = false;
        // The list left this instance alone, so the test frees it. This comes after the check of
        // unslottedGone, which the destructor sets to true.
        delete unslotted;
    }
}

}  // namespace
