// The saved game state: a save into a buffer, changes, and the load at the
// next frame giving back the saved game; save, load, save giving the same
// bytes; the load queue's warnings; and hostile states (every truncation,
// byte mutations, inconsistent saves) refused whole with one warning.
#include <cstring>
#include <string>
#include <vector>

#include "runner/Buffer/Buffer.h"
#include "runner/Buffer/BufferTable.h"
#include "runner/IO/IO_VirtualKeys.h"
#include "runner/Run/FrameOrder.h"
#include "runner/Run/FrameStages.h"
#include "runner/Run/GameState.h"
#include "runner/Run/GlobalVariables.h"
#include "runner/Run/Run_Main.h"
#include "runner/StartUp.h"
#include "tests/runner/GC/GCTestSupport.h"
#include "tests/runner/IO/FileAreaFixture.h"
#include "runner/Graphics/Camera.h"
#include "tests/runner/Run/RoomWorld.h"

namespace {

// An instance variable slot, given to obj_p's instance; the next constant is a slot on the global
// object. The globals test also uses the slot after that one to add a global the save does not
// have.
constexpr int32_t kSavedGoldSlot = 100500;
constexpr int32_t kSlotWorld = 100501;

// Makes the file fixture usable as a plain object inside tests that derive from RoomWorld. The
// empty TestBody makes it instantiable, and the using declarations open its protected members, so
// the owner must call SetUp and TearDown itself.
struct FileArea : file_area_test::FileAreaTest {
    void TestBody() override {}
    using FileAreaTest::SetUp;
    using FileAreaTest::TearDown;
    using FileAreaTest::WriteFile;
    using FileAreaTest::save;
    using FileAreaTest::ReadFile;
};

struct DebugCapture : tagIConsole {
    std::string text;
    // Messages are collected across calls until a test clears the text; one longer than 2047
    // characters is cut. The attribute counts the hidden this as parameter 1, so the format is 2
    // and its arguments start at 3.
    void Output(const char* format, ...) override __attribute__((format(printf, 2, 3))) {
        char buffer[2048];
        va_list args;
        va_start(args, format);
        std::vsnprintf(buffer, sizeof buffer, format, args);
        va_end(args);
        text += buffer;
    }
    // Counts occurrences of the word, not messages, so a refusal that warned twice in one output
    // would still be noticed.
    int Warnings() const {
        int n = 0;
        for (size_t at = text.find("WARNING"); at != std::string::npos; at = text.find("WARNING", at + 1)) ++n;
        return n;
    }
};

// The debugger hook is a plain function pointer, so its records live in a static list. It keeps
// its entries between tests and must be cleared before use.
std::vector<std::string>& DebuggerEvents() {
    static std::vector<std::string> events;
    return events;
}
// Joins text and category, as in "Save game 2".
void RecordDebuggerEvent(const char* text, int32_t category) {
    DebuggerEvents().push_back(std::string(text) + " " + std::to_string(category));
}

class GameStateTest : public RoomWorld {
protected:
    // Builds a game whose saved values differ from the starting ones: score 1200 instead of 0,
    // lives 2 instead of 3, health 42.5 instead of 100. A load that restored nothing, or just the
    // defaults, would therefore be seen. The game stands in rm_1 while the persistent rm_kept
    // waits as a copy.
    void SetUp() override {
        RoomWorld::SetUp();
        ObjectTable_Init();
        ResetCollector();
        g_GCCurrentGeneration = 4;
        GlobalObject_Create(0);
        g_GCCurrentGeneration = 0;
        g_GlobalObject->AddRealBySlot(kSlotWorld, 11, 0);
        savedDebug = g_DebugConsole;
        g_DebugConsole = &debug;
        GlobalVariables_InitRunState();
        // Taken after the run state is initialised; TearDown likewise restores them after its own
        // initialisation.
        savedScore = g_Score, savedLives = g_Lives, savedHealth = g_Health;
        savedFrames = g_FrameCounter;
        g_Score = 0;
        g_Lives = 3;
        g_Health = 100;
        FrameStages_Reset();
        // Cameras with a gap, so that the camera table is in every save.
        g_CameraManager.DestroyAll();
        // The three cameras get viewX 0, 10 and 20. Destroying number 1 leaves 0 and 2, so a load
        // that closed the gap would put the 20 at the wrong index.
        for (int k = 0; k < 3; ++k) g_CameraManager.CreateCamera()->viewX = float(10 * k);
        g_CameraManager.DestroyCamera(1);

        TracedObject(0, "obj_a");
        TracedObject(1, "obj_b");
        // The last argument makes obj_p persistent, so its instance follows the game from rm_kept
        // into rm_1.
        TracedObject(2, "obj_p", true);
        datafile::RoomRecord first = NamedRoom("rm_kept"), second = NamedRoom("rm_1");
        first.persistent = true;
        first.instances = {Placed(0, 100001), Placed(2, 100002)};
        second.instances = {Placed(1, 100003, 40), Placed(1, 100004, 80)};
        LoadRooms({first, second});
        Run_Start(false);
        // The call leaves a request; the room changes in Run_HandleNewRoom.
        Room_Goto(1);
        Run_HandleNewRoom();
        // In rm_1 with obj_p carried in; rm_kept keeps its copy with obj_a.
        CInstance* p = Instance_FindById(100002);
        EXPECT_NE(p, nullptr);
        // EXPECT_NE records the failure but goes on, so the return keeps the null pointer from
        // being used below.
        if (p == nullptr) return;
        p->AddRealBySlot(kSavedGoldSlot, 7, 0);
        p->alarms[3] = 25;
        Instance_FindById(100003)->x = 44;
        g_Score = 1200;
        g_Lives = 2;
        g_Health = 42.5;
        SetCaption(&g_CaptionScore, "Spores: ");
        g_ShowScore = g_ShowScoreSetByScript = true;
        // Values a save cannot carry (struct globals) read back as undefined:
        // from here on the game is as its save holds it.
        const int32_t b = BufferOf(SaveBytes());
        EXPECT_TRUE(Game_ReadState(Buffer_Get(b), true)) << debug.text;
        Buffer_Delete(b);
        // Drops the events traced during set-up, so that a test sees its own events alone.
        TakeTrace();
    }
    void TearDown() override {
        // The queue refers to a buffer by index, so it is emptied before the buffers go.
        Game_ClearPendingLoad();
        Buffer_DeleteAll();
        GlobalVariables_InitRunState();
        g_Score = savedScore, g_Lives = savedLives, g_Health = savedHealth;
        g_FrameCounter = savedFrames;
        FrameStages_Reset();
        g_CameraManager.DestroyAll();
        g_DebugConsole = savedDebug;
        RoomWorld::TearDown();
        // The global object is still a root here. Its root and pointer are dropped before the
        // collection, so that it is collected as well and the next test starts with an empty heap.
        GC_DropGlobalRoots();
        g_GlobalObject = nullptr;
        GC_CollectAll();
        GC_ResetGenerations();
        QXObjectBase::DeleteFreeLists();
        ObjectTable_Init();
        ResetCollector();
    }

    // The caption owns its heap string. The old one is freed before the new text is copied, so
    // text must not point into the current caption.
    static void SetCaption(char** caption, const char* text) {
        VN_FREE(*caption);
        *caption = Mem_StrDup(text);
    }
    // The state written into a new grow buffer: its bytes.
    static std::string SaveBytes() {
        // The buffer starts at 64 bytes and grows. After the save its position is the number of
        // bytes written, which gives the string's length; the copy has to be made before the
        // buffer is deleted.
        const int32_t b = Buffer_Create(64, buffer_grow, 1);
        EXPECT_TRUE(Game_SaveBuffer(b));
        IBuffer* buffer = Buffer_Get(b);
        std::string bytes(reinterpret_cast<char*>(buffer->m_pData), buffer->m_Position);
        Buffer_Delete(b);
        return bytes;
    }
    // Equal byte strings, else where they first differ.
    static testing::AssertionResult Same(const std::string& a, const std::string& b) {
        // States are binary, so a failure prints sizes and an offset instead of the bytes. If one
        // string is the start of the other, the offset is the shorter length: "abc" against "abcd"
        // reports 3.
        if (a == b) return testing::AssertionSuccess();
        size_t k = 0;
        while (k < a.size() && k < b.size() && a[k] == b[k]) ++k;
        return testing::AssertionFailure() << "sizes " << a.size() << " and " << b.size() << ", first difference at "
                                           << k;
    }
    // The extra byte keeps the size above zero for an empty string, which the truncation test
    // passes at cut 0. Writing moves the position to the end, so it is rewound for the reader. The
    // caller owns the buffer; one left over is deleted in TearDown.
    static int32_t BufferOf(const std::string& bytes) {
        const int32_t b = Buffer_Create(int32_t(bytes.size()) + 1, buffer_grow, 1);
        IBuffer* buffer = Buffer_Get(b);
        buffer->WriteMemory(bytes.data(), 1, int64_t(bytes.size()));
        buffer->Seek(0, 0);
        return b;
    }
    static double Gold() {
        CInstance* p = Instance_FindById(100002);
        const RValue* v = p != nullptr ? p->FindVariableBySlot(kSavedGoldSlot) : nullptr;
        // The -1 stands for a missing instance as well as a missing variable; the saved value is
        // 7.
        return v != nullptr ? v->val : -1;
    }

    DebugCapture debug;
    tagIConsole* savedDebug = nullptr;
    double savedScore = 0, savedLives = 0, savedHealth = 0;
    int64_t savedFrames = 0;
};

TEST_F(GameStateTest, TheNextFrameAfterALoadIsTheSavedGame) {
    const std::string saved = SaveBytes();
    const int32_t b = BufferOf(saved);

    // Change the game: score, captions, a variable, instances and the room.
    g_Score = 5;
    SetCaption(&g_CaptionScore, "changed");
    g_GlobalObject->FindVariableBySlot(kSlotWorld)->val = 99;
    Instance_FindById(100002)->FindVariableBySlot(kSavedGoldSlot)->val = 1;
    Instance_FindById(100002)->alarms[3] = -1;
    // Leaves the saved room, so the load has to bring back the running room too, not just values.
    Room_Goto(0);
    Run_HandleNewRoom();
    ASSERT_EQ(g_RunRoomIndex, 0);
    TakeTrace();

    // This queues the load. The state is read when Run_OneFrame starts the next frame, which is
    // why the room is still 0 in between.
    ASSERT_TRUE(Game_LoadBuffer(b));
    EXPECT_EQ(g_RunRoomIndex, 0) << "nothing changes before the frame";
    Run_OneFrame();

    EXPECT_EQ(g_RunRoomIndex, 1);
    ASSERT_NE(g_RunRoom, nullptr);
    // The running room must be the copy held for index 1 itself, not a second object with equal
    // contents.
    EXPECT_EQ(g_RunRoom, Run_RoomCopy(1));
    EXPECT_EQ(g_Score, 1200);
    EXPECT_EQ(g_Lives, 2);
    EXPECT_EQ(g_Health, 42.5);
    EXPECT_STREQ(g_CaptionScore, "Spores: ");
    EXPECT_TRUE(g_ShowScoreSetByScript);
    EXPECT_EQ(g_GlobalObject->FindVariableBySlot(kSlotWorld)->val, 11);
    EXPECT_EQ(Gold(), 7);
    CInstance* p = Instance_FindById(100002);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->alarms[3], 25);
    EXPECT_EQ(Instance_FindById(100003)->x, 44);
    EXPECT_EQ(Instance_FindById(100001), nullptr) << "rm_kept's instances wait in its copy";
    ASSERT_NE(Run_RoomCopy(0), nullptr);
    // Of the four placed instances, obj_a waits in rm_kept's copy, while the carried obj_p and the
    // two obj_b are in the running room.
    EXPECT_EQ(Run_RoomCopy(0)->active.count, 1);
    EXPECT_EQ(g_RunRoom->active.count, 3);
    // The load replaces the live instances without running their CleanUp events: for the game they
    // were not destroyed.
    for (const std::string& line : TakeTrace()) EXPECT_EQ(line.find("CleanUp"), std::string::npos) << line;
    EXPECT_EQ(debug.Warnings(), 0) << debug.text;
    EXPECT_EQ(Buffer_CountLive(nullptr, nullptr), 1) << "a script's buffer stays";

    // The persistent room is still entered as before.
    Room_Goto(0);
    Run_HandleNewRoom();
    EXPECT_NE(Instance_FindById(100001), nullptr);
    EXPECT_NE(Instance_FindById(100002), nullptr) << "obj_p is carried";
}

TEST_F(GameStateTest, SaveLoadSaveGivesTheSameBytes) {
    const std::string first = SaveBytes();
    // The camera table is made different first. Without this, equal bytes would not show that the
    // load replaced it.
    g_CameraManager.DestroyAll();
    g_CameraManager.CreateCamera()->viewX = 99;
    ASSERT_TRUE(Game_ReadState(Buffer_Get(BufferOf(first)), true));
    EXPECT_TRUE(Same(SaveBytes(), first));
    EXPECT_EQ(g_CameraManager.GetCamera(1), nullptr) << "the cameras are the saved ones";
    ASSERT_NE(g_CameraManager.GetCamera(2), nullptr);
    EXPECT_FLOAT_EQ(g_CameraManager.GetCamera(2)->viewX, 20);
}

// A refused state changes nothing: a save after it equals one before.
TEST_F(GameStateTest, EveryTruncationAndManyMutationsAreRefusedWhole) {
    const std::string saved = SaveBytes();
    // Starts with the empty state and ends one byte short of the whole one.
    for (size_t cut = 0; cut < saved.size(); ++cut) {
        SCOPED_TRACE(cut);
        debug.text.clear();
        const int32_t b = BufferOf(saved.substr(0, cut));
        EXPECT_FALSE(Game_ReadState(Buffer_Get(b), true));
        EXPECT_EQ(debug.Warnings(), 1) << debug.text;
        Buffer_Delete(b);
        // A change made by one cut would still be there at a later comparison. So it is enough to
        // compare at each 97th cut and once after the loop, though the failing cut is then known
        // only roughly.
        if (cut % 97 == 0) {
            ASSERT_TRUE(Same(SaveBytes(), saved));
        }
    }
    ASSERT_TRUE(Same(SaveBytes(), saved));
    // The fixed seed gives the same mutations on each run, so a failure can be repeated.
    uint32_t seed = 12345;
    int refused = 0;
    for (int k = 0; k < 400; ++k) {
        std::string bad = saved;
        for (int n = 0; n < 3; ++n) {
            // Unsigned arithmetic wraps by definition. The first step gives 0xD3DC167E: byte value
            // 0xD3, written at offset 0xD3DC16 modulo the state's size. Value and offset come from
            // overlapping bits, and two of the three writes may hit the same byte.
            seed = seed * 1103515245u + 12345u;
            bad[(seed >> 8) % bad.size()] = char(seed >> 24);
        }
        debug.text.clear();
        const int32_t b = BufferOf(bad);
        // Taken anew in each round, because a mutation that leaves a consistent state may be
        // accepted and changes the game. For such a state nothing more is required; a refused one
        // must leave the game as it was just before.
        const std::string before = SaveBytes();
        if (!Game_ReadState(Buffer_Get(b), true)) {
            ++refused;
            EXPECT_EQ(debug.Warnings(), 1) << debug.text;
            EXPECT_TRUE(Same(SaveBytes(), before));
        }
        Buffer_Delete(b);
    }
    // Guards the loop against passing with no refusal checked at all.
    EXPECT_GT(refused, 0);
}

TEST_F(GameStateTest, InconsistentSavesAreRefused) {
    // The spoiling step is a plain function pointer, so the lambdas capture nothing and act on the
    // global game. The reason is a part of the warning expected for that case.
    struct Case {
        const char* what;
        void (*spoil)();
        const char* reason;
    };
    const Case cases[] = {
        {"last id below the instances", [] { g_InstanceIdCounter = 100000; }, "above the last one issued"},
        {"two instances with one id", [] { Instance_FindById(100004)->id = 100003; }, "one id"},
        {"a pending request for no room", [] { g_NewRoomRequest = 57; }, "names no room"},
    };
    const std::string good = SaveBytes();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int32_t savedCounter = g_InstanceIdCounter;
        // The live game is spoiled and then saved, so the bad state is well formed and wrong in
        // its content alone.
        c.spoil();
        const std::string bad = SaveBytes();
        // Put the game back as it was saved, then try the spoiled state.
        g_InstanceIdCounter = savedCounter;
        g_NewRoomRequest = kNewRoomRequestNone;
        // While two instances share 100003, a lookup by id cannot pick the right one. It is found
        // by object 1 and x 80 instead; the other obj_b was moved from 40 to 44 in set-up.
        for (CInstance* i = g_RunRoom->active.first; i != nullptr; i = i->roomNext) {
            if (i->objectIndex == 1 && i->x == 80) i->id = 100004;
        }
        debug.text.clear();
        EXPECT_FALSE(Game_ReadState(Buffer_Get(BufferOf(bad)), true));
        EXPECT_EQ(debug.Warnings(), 1) << debug.text;
        EXPECT_NE(debug.text.find(c.reason), std::string::npos) << debug.text;
        // Also proves that the repair above was complete, so the next case starts from the good
        // game.
        EXPECT_TRUE(Same(SaveBytes(), good));
    }
    // A game with another set of globals than the save's.
    g_GlobalObject->AddRealBySlot(kSlotWorld + 1, 1, 0);
    // The expected bytes are taken after the new global was added; comparing with the good save
    // would fail even if the refusal changed nothing.
    const std::string now = SaveBytes();
    debug.text.clear();
    EXPECT_FALSE(Game_ReadState(Buffer_Get(BufferOf(good)), true));
    EXPECT_NE(debug.text.find("globals block: Save game format has changed"), std::string::npos) << debug.text;
    EXPECT_TRUE(Same(SaveBytes(), now));
}

TEST_F(GameStateTest, TheLoadQueue) {
    FileArea area;
    area.SetUp();
    // A state written at position 100 is read from 0: the version is wrong.
    const int32_t b = Buffer_Create(16, buffer_grow, 1);
    // Moves the write position to 100, so the save lands behind these bytes while the load begins
    // at the first of them.
    Buffer_Get(b)->WriteMemory(std::string(100, '\0').data(), 1, 100);
    ASSERT_TRUE(Game_SaveBuffer(b));
    // No buffer has this index, so the save reports failure.
    EXPECT_FALSE(Game_SaveBuffer(b + 1));
    ASSERT_TRUE(Game_LoadBuffer(b));
    EXPECT_FALSE(Game_ProcessPendingLoad());
    EXPECT_NE(debug.text.find("Save game format has changed"), std::string::npos) << debug.text;
    // False is the answer for a failed load and for an empty queue alike. The failed load has left
    // the queue, otherwise it would be tried again in each frame.
    EXPECT_FALSE(Game_ProcessPendingLoad()) << "the queue is empty";

    // A queued buffer deleted in the same frame.
    debug.text.clear();
    // The queue holds the index, and the buffer is looked up when the load is processed, so a
    // buffer deleted in between gives a warning.
    ASSERT_TRUE(Game_LoadBuffer(b));
    Buffer_Delete(b);
    EXPECT_FALSE(Game_ProcessPendingLoad());
    EXPECT_NE(debug.text.find("WARNING: No buffer available for " + std::to_string(b)), std::string::npos);

    // Files: a missing one, then two loads in one frame.
    debug.text.clear();
    Game_Load("missing.sav");
    EXPECT_NE(debug.text.find("WARNING: Game load failed, missing.sav not found"), std::string::npos);
    // The missing file was reported by the call itself and queued nothing.
    EXPECT_FALSE(Game_ProcessPendingLoad());
    ASSERT_TRUE(Game_Save("game.sav"));
    // Changed after the save, so that the 1200 below can come from the file alone.
    g_Score = 1;
    debug.text.clear();
    Game_Load("game.sav");
    Game_Load("game.sav");
    // A queued load blocks both kinds of request. The second file load and this one are turned
    // away, which makes two warnings for three calls; the first stays queued.
    EXPECT_FALSE(Game_LoadBuffer(0));
    EXPECT_EQ(debug.Warnings(), 2) << debug.text;
    EXPECT_NE(debug.text.find("WARNING: Load game being ignored due to load game already queued"),
              std::string::npos);
    EXPECT_TRUE(Game_ProcessPendingLoad());
    EXPECT_EQ(g_Score, 1200);
    // The script's own buffer was deleted earlier, so a count above zero could come only from the
    // file's temporary.
    EXPECT_EQ(Buffer_CountLive(nullptr, nullptr), 0) << "the temporary buffer is deleted";
    Game_Load(nullptr);
    EXPECT_NE(debug.text.find("WARNING: Game load failed, null filename passed"), std::string::npos);

    // The builtins, and the debugger's events unless its aids are off.
    DebuggerEvents().clear();
    g_GameStateDebugEvent = RecordDebuggerEvent;
    const int32_t c = Buffer_Create(16, buffer_grow, 1);
    RValue result, index;
    RValue_InitUnset(&result);
    RValue_FromReal(&index, c);
    F_GameSaveBuffer(result, nullptr, nullptr, 1, &index);
    F_GameLoadBuffer(result, nullptr, nullptr, 1, &index);
    // Switches off the debugger's aids for the third call: three builtin calls leave two events.
    g_General.notificationSwitch = 1;
    F_GameSaveBuffer(result, nullptr, nullptr, 1, &index);
    g_General.notificationSwitch = 0;
    g_GameStateDebugEvent = nullptr;
    EXPECT_EQ(RValue_Kind(&result), uint32_t(VALUE_UNSET)) << "no result is written";
    EXPECT_EQ(DebuggerEvents(), (std::vector<std::string>{"Save game 2", "Load game 2"}));
    EXPECT_GT(Buffer_Get(c)->m_Position, 0u);
    // Set after both saves, so it is in neither of them and the queued load has to replace it.
    g_Score = 3;
    EXPECT_TRUE(Game_ProcessPendingLoad());
    EXPECT_EQ(g_Score, 1200);
    area.TearDown();
}

// A load queued when the game ends is dropped with it: the next game
// neither reads the old game's queued buffer nor deletes a buffer slot by the
// old temporary's index.
class GameEndLoadTest : public RoomWorld {
protected:
    // The file area comes up last and goes down first, inside the life of the room world.
    void SetUp() override {
        RoomWorld::SetUp();
        savedDebug = g_DebugConsole;
        g_DebugConsole = &debug;
        TracedObject(0, "obj_a");
        LoadRooms({NamedRoom("rm_0")});
        Run_Start(false);
        area.SetUp();
    }
    void TearDown() override {
        area.TearDown();
        // Must precede the deletion of the buffers, as in the other fixture.
        Game_ClearPendingLoad();
        Buffer_DeleteAll();
        g_DebugConsole = savedDebug;
        RoomWorld::TearDown();
    }
    FileArea area;
    DebugCapture debug;
    tagIConsole* savedDebug = nullptr;
};

TEST_F(GameEndLoadTest, TheGameEndDropsTheQueuedLoad) {
    // These contents would cause a warning if they were read, so an empty console later shows that
    // the load was dropped and not merely refused.
    area.WriteFile(area.save + "game.sav", "not a saved game");
    const int32_t script = Buffer_Create(16, buffer_grow, 1);
    // The file is read into a temporary buffer at once, before the load is processed; hence two
    // live buffers.
    Game_Load("game.sav");
    ASSERT_EQ(Buffer_CountLive(nullptr, nullptr), 2) << "the script's buffer and the queued temporary";
    Run_EndGame();
    debug.text.clear();
    EXPECT_EQ(Buffer_CountLive(nullptr, nullptr), 1) << "the temporary is gone, the script's buffer stays";
    EXPECT_FALSE(Game_ProcessPendingLoad());
    EXPECT_EQ(debug.text, "") << "nothing was read";

    // A load left in the queue would make this call fail. At the second game end the queued buffer
    // belongs to the script, so the request is dropped but the buffer is kept.
    ASSERT_TRUE(Game_LoadBuffer(script)) << "nothing is queued any more";
    Run_EndGame();
    EXPECT_FALSE(Game_ProcessPendingLoad());
    EXPECT_EQ(debug.text, "");
    EXPECT_NE(Buffer_Get(script), nullptr);
}

// A block that cannot be written leaves the target and the file untouched.
TEST_F(GameStateTest, ARoomWithPhysicsSavesNothing) {
    FileArea area;
    area.SetUp();
    // A valid file is written first, so that the failing save has something it could damage.
    ASSERT_TRUE(Game_Save("kept.sav"));
    const std::string kept = *area.ReadFile(area.save + "kept.sav");
    const int32_t b = Buffer_Create(8, buffer_grow, 1);
    // The physics world is put on the waiting copy of room 0, not on the running room: one such
    // room anywhere in the save is enough to refuse it.
    CRoom* room = Run_RoomCopy(0);
    room->physicsWorld = reinterpret_cast<CPhysicsWorld*>(room);  // only tested for null
    EXPECT_FALSE(Game_SaveBuffer(b));
    EXPECT_FALSE(Game_Save("kept.sav"));
    // Must be null again before the rooms are torn down, since it points at the room itself and
    // not at a physics world.
    room->physicsWorld = nullptr;
    // A refused save leaves no partial state behind: the position is still at the start.
    EXPECT_EQ(Buffer_Get(b)->m_Position, 0u);
    EXPECT_EQ(*area.ReadFile(area.save + "kept.sav"), kept);
    EXPECT_STREQ(g_LastErrorMessage, "ERROR: game_save unavailable for rooms using physics");
    area.TearDown();
}

}  // namespace

namespace {

// The virtual keys travel in the save's input block: their rectangles, keys,
// visibility and handles come back with the game.
TEST_F(GameStateTest, VirtualKeysComeBackWithTheGame) {
    IO_VirtualKeys_Init();
    // Add takes position, size and key and returns a handle counted from 1. The entry's right edge
    // is 10 + 30 = 40, the x2 checked below.
    ASSERT_EQ(IO_VirtualKey_Add(10, 20, 30, 40, 65), 1);
    ASSERT_EQ(IO_VirtualKey_Add(1, 2, 3, 4, 66), 2);
    // Entries count from 0, so this is the key with handle 2.
    IO_VirtualKey_Entry(1)->flags |= kVirtualKeyVisible;
    const std::string saved = SaveBytes();
    IO_VirtualKey_ClearAll();
    // Occupies handle 1 with another key; the load must replace it, not add to it.
    ASSERT_EQ(IO_VirtualKey_Add(0, 0, 1, 1, 90), 1);
    ASSERT_TRUE(Game_ReadState(Buffer_Get(BufferOf(saved)), true));
    EXPECT_EQ(IO_VirtualKey_Entry(0)->key, 65);
    EXPECT_EQ(IO_VirtualKey_Entry(0)->x2, 40);
    EXPECT_EQ(IO_VirtualKey_Entry(1)->flags, kVirtualKeyUsed | kVirtualKeyVisible);
    EXPECT_EQ(IO_VirtualKey_Add(0, 0, 1, 1, 67), 3) << "handles 1 and 2 are taken again";
    // The key table is global, so it is emptied for the tests that follow.
    IO_VirtualKeys_Init();
}

}  // namespace
