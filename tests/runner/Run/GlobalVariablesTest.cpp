// The builtin global variables of the run state: lives and health with their
// events, the room rows with and without a room, views, the room speed, the
// captions, directories, dates and the error rows.
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "runner/Code/Error.h"
#include "runner/Code/RValue.h"
#include "runner/Code/RefString.h"
#include "runner/Run/Events.h"
#include "runner/Run/GameSpeed.h"
#include "runner/Run/GlobalVariables.h"
#include "runner/Run/RollbackState.h"
#include "runner/Run/RoomTransitions.h"
#include "runner/StartUp.h"
#include "runner/Variable/BuiltinVariables.h"
#include "runner/Win32/Wallpaper.h"
#include "tests/runner/Object/InstanceFixture.h"

namespace {

// Events are plain functions and cannot reach the fixture, so SetUp points this at the running
// test's list and TearDown clears it. NoteEvent must not run outside that span.
std::vector<std::string>* g_Fired = nullptr;
// Serves several events: the number comes from the event being run, so event 6 on instance 100001
// is noted as "6 100001".
void NoteEvent(CInstance* self, CInstance*) {
    g_Fired->push_back(std::to_string(g_CurrentEventNumber) + " " + std::to_string(self->id));
}

class GlobalVariablesTest : public InstanceWorld {
protected:
    void SetUp() override {
        InstanceWorld::SetUp();
        // Rows are found by name in this table, so it is built before the first lookup.
        Variable_BuiltIn_Init();
        GlobalVariables_InitRunState();
        m_suppressed = g_ErrorsSuppressed;
        // Some tests provoke errors on purpose and inspect them through g_LastErrorMessage and
        // g_ErrorRaiseCount, so raising one must return to the test.
        g_ErrorsSuppressed = 1;
        m_score = g_Score, m_lives = g_Lives, m_health = g_Health;
        m_errorOccurred = g_ErrorOccurred;
        g_Fired = &fired;
    }
    void TearDown() override {
        g_Fired = nullptr;
        g_Score = m_score, g_Lives = m_lives, g_Health = m_health;
        g_ErrorOccurred = m_errorOccurred;
        g_ErrorsSuppressed = m_suppressed;
        GameSpeed_SetFPS(&g_GameSpeed, 0);
        // Freeing before initialising drops the strings a test stored, such as captions or the
        // working directory, and brings the defaults back.
        GlobalVariables_FreeRunState();
        GlobalVariables_InitRunState();
        RollbackState_Reset();
        Wallpaper_ResetHolders();
        Variable_BuiltIn_Init();
        InstanceWorld::TearDown();
    }

    // Passes no instance, since these rows belong to the game. The row's answer is reported
    // through ok; where it is false the value means nothing. A string result carries a reference
    // that the caller must release, as Text does.
    static RValue Read(const char* name, int32_t index = kBuiltinVariableNoIndex, bool* ok = nullptr) {
        RValue r;
        const bool answer = Variable_BuiltIn_Get(nullptr, Variable_BuiltIn_Find(name), index, &r);
        if (ok != nullptr) *ok = answer;
        return r;
    }
    // Insists on the number kind, so rows that answer with a bool, a 64-bit integer or a reference
    // must be read through Read or RefIndex.
    static double Number(const char* name, int32_t index = kBuiltinVariableNoIndex) {
        const RValue r = Read(name, index);
        EXPECT_EQ(RValue_Kind(&r), VALUE_NUMBER) << name;
        return r.val;
    }
    static std::string Text(const char* name) {
        RValue r = Read(name);
        EXPECT_EQ(RValue_Kind(&r), VALUE_STRING) << name;
        // The characters are copied before the reference is released; a pointer kept past the
        // release could dangle. A value of another kind gives an empty text instead of a misread
        // pointer.
        std::string text = RValue_Kind(&r) == VALUE_STRING ? RefCountedString_Text(r.pRefString) : "";
        RValue_FreeIfCounted(&r);
        return text;
    }
    static int32_t RefIndex(const char* name, int32_t index = kBuiltinVariableNoIndex) {
        const RValue r = Read(name, index);
        EXPECT_EQ(RValue_Kind(&r), VALUE_REF) << name;
        // The index is the low half of the reference, the type the high half. Going through 32
        // bits restores the sign: a low half of 0xFFFFFFFC reads as -4.
        return int32_t(uint32_t(r.v64));
    }
    // False means the row refused the write. Rows that ignore a value, as the room rows do without
    // a room, still answer true.
    static bool Write(const char* name, const RValue& value, int32_t index = kBuiltinVariableNoIndex) {
        return Variable_BuiltIn_Set(nullptr, Variable_BuiltIn_Find(name), index, &value);
    }
    static bool Write(const char* name, double v, int32_t index = kBuiltinVariableNoIndex) {
        RValue value;
        RValue_FromReal(&value, v);
        return Write(name, value, index);
    }
    static bool WriteText(const char* name, const char* text) {
        RValue value;
        RValue_InitString(&value, text);
        const bool ok = Write(name, value);
        // Releases this function's own reference; the row must hold what it needs by itself, as
        // the later reads show.
        RValue_FreeIfCounted(&value);
        return ok;
    }

    std::vector<std::string> fired;

private:
    uint8_t m_suppressed = 0, m_errorOccurred = 0;
    double m_score = 0, m_lives = 0, m_health = 0;
};

TEST_F(GlobalVariablesTest, LivesAndHealthFireTheirEventsOnlyWhenTheyRunOut) {
    CObject* o = AddObject(0, "obj_player");
    // Both events share one function, so the number in each note tells which of them ran.
    AddEvent(o, kEventOther, 6, NoteEvent);
    AddEvent(o, kEventOther, 9, NoteEvent);
    CInstance* a = Make(0);
    CInstance* b = Make(0);
    const std::string ida = std::to_string(a->id), idb = std::to_string(b->id);

    EXPECT_TRUE(Write("lives", 1.4));
    EXPECT_EQ(Number("lives"), 1) << "rounded";
    EXPECT_TRUE(fired.empty()) << "-1 to 1 fires nothing";
    // The step from 1 to 0 fires event 6 once for each instance, in the order they were made.
    EXPECT_TRUE(Write("lives", 0));
    EXPECT_EQ(fired, (std::vector<std::string>{"6 " + ida, "6 " + idb}));
    fired.clear();
    // Lives are already at 0, so neither going lower nor rounding back to 0 counts as running out
    // again.
    EXPECT_TRUE(Write("lives", -1));
    EXPECT_TRUE(Write("lives", 0.4));  // rounds to 0: still none left
    EXPECT_TRUE(fired.empty());

    EXPECT_EQ(Number("health"), 100);
    // Health keeps its fraction, so 0.5 is still above zero and fires nothing, while 0.4 lives
    // were rounded to none.
    EXPECT_TRUE(Write("health", 0.5));
    EXPECT_EQ(Number("health"), 0.5) << "a real";
    EXPECT_TRUE(fired.empty());
    EXPECT_TRUE(Write("health", 0));
    EXPECT_EQ(fired, (std::vector<std::string>{"9 " + ida, "9 " + idb}));
    fired.clear();
    EXPECT_TRUE(Write("health", -5));
    EXPECT_TRUE(fired.empty());

    EXPECT_TRUE(Write("score", 2.5));
    EXPECT_EQ(Number("score"), 2) << "ties to even";
}

TEST_F(GlobalVariablesTest, RoomRowsWithoutARoomAnswerMinusOneAndIgnoreWrites) {
    // With no room the rows have nothing to read. The writes below are accepted but dropped, so
    // the second read answers -1 again.
    g_RunRoom = nullptr;
    EXPECT_EQ(Number("instance_count"), -1);
    for (const char* name : {"room_width", "room_height", "room_persistent", "view_enabled"}) {
        EXPECT_EQ(Number(name), -1) << name;
        EXPECT_TRUE(Write(name, 5)) << name;
        EXPECT_EQ(Number(name), -1) << name;
    }
    EXPECT_EQ(Number("view_xview", 2), -1);
    EXPECT_EQ(Number("view_visible"), -1);
    // The exception among the view rows: without a room it answers 0, not -1. The reference rows
    // keep their kind and put -1 or -4 in the index.
    EXPECT_EQ(Number("view_camera"), 0);
    EXPECT_EQ(RefIndex("view_surface_id"), -1);
    EXPECT_EQ(RefIndex("instance_id", 0), -4);
    EXPECT_EQ(Text("room_caption"), "");
    EXPECT_TRUE(WriteText("room_caption", "ignored"));
}

TEST_F(GlobalVariablesTest, RoomRowsReadAndWriteTheCurrentRoom) {
    // Set in the room directly and read through the row, which shows that the row works on this
    // room and not on a value of its own.
    room.width = 640;
    EXPECT_EQ(Number("room_width"), 640);
    // A tie goes to the even number, so 800.5 becomes 800 and not 801.
    EXPECT_TRUE(Write("room_width", 800.5));
    EXPECT_EQ(room.width, 800);
    EXPECT_TRUE(Write("room_persistent", 0.6));
    EXPECT_EQ(Number("room_persistent"), 1);
    EXPECT_TRUE(WriteText("room_caption", "Forest floor"));
    EXPECT_EQ(Text("room_caption"), "Forest floor");
    EXPECT_TRUE(Write("room_caption", 3));
    EXPECT_EQ(room.caption, nullptr) << "a value that is no string leaves the room without caption";
    EXPECT_EQ(Text("room_caption"), "");

    // Views: 8 and above, negative indices and no index select view 0.
    EXPECT_TRUE(Write("view_xview", 12.5, 0));
    // View 3 gets a different value, so the reads below can tell a fallback to view 0 from a hit
    // elsewhere.
    EXPECT_TRUE(Write("view_xview", 99, 3));
    for (int32_t index : {0, 8, 9, -1, kBuiltinVariableNoIndex}) EXPECT_EQ(Number("view_xview", index), 12.5) << index;
    EXPECT_EQ(room.views[3].viewX, 99.0f);
    EXPECT_TRUE(Write("view_wport", 320.5, 1));
    EXPECT_EQ(room.views[1].portWidth, 320) << "ports are integers, ties to even";
    EXPECT_TRUE(Write("view_visible", 1, 2));
    EXPECT_EQ(Number("view_visible", 2), 1);
    EXPECT_TRUE(Write("view_camera", 4, 2));
    EXPECT_EQ(Number("view_camera", 2), 4);
    RValue surface;
    // Built by hand: the type word in the high half, index 6 in the low half. The read afterwards
    // gives back that index.
    surface.v64 = int64_t((uint64_t(0x08000004) << 32) | 6);  // a surface ref
    surface.flags = 0;
    surface.kind = VALUE_REF;
    EXPECT_TRUE(Write("view_surface_id", surface, 2));
    EXPECT_EQ(RefIndex("view_surface_id", 2), 6);
    EXPECT_TRUE(Write("view_enabled", 1));
    EXPECT_EQ(room.viewsEnabled, 1);
}

TEST_F(GlobalVariablesTest, InstanceRowsCountTheActiveInstancesInListOrder) {
    AddObject(0, "obj_a");
    CInstance* a = Make(0);
    CInstance* dead = Make(0);
    CInstance* b = Make(0);
    // The destroyed instance stays in the list but is skipped, so index 1 is the third instance
    // made, not the second.
    dead->instanceFlags |= kInstanceDestroyed;
    EXPECT_EQ(Number("instance_count"), 2);
    EXPECT_EQ(RefIndex("instance_id", 0), a->id);
    EXPECT_EQ(RefIndex("instance_id", 1), b->id);
    // Valid indices run from 0 to the count less one. With two instances, 2 is already outside and
    // answers -4, like a negative or missing index.
    for (int32_t index : {2, -1, kBuiltinVariableNoIndex}) EXPECT_EQ(RefIndex("instance_id", index), -4) << index;
}

TEST_F(GlobalVariablesTest, RoomSpeedBelowOneIsRefused) {
    GameSpeed_SetFPS(&g_GameSpeed, 30);
    EXPECT_EQ(Number("room_speed"), 30);
    const int before = g_ErrorRaiseCount;
    // A refused write answers false, raises one error and leaves the old speed of 30.
    EXPECT_FALSE(Write("room_speed", 0.4));
    EXPECT_EQ(g_ErrorRaiseCount, before + 1);
    EXPECT_STREQ(g_LastErrorMessage, "Trying to set the room speed to a value <= 0.");
    EXPECT_EQ(Number("room_speed"), 30);
    // Passes where 0.4 did not, and is stored without rounding: the limit lies between the two
    // values, not at one.
    EXPECT_TRUE(Write("room_speed", 0.6));
    EXPECT_EQ(Number("room_speed"), 0.6);
}

TEST_F(GlobalVariablesTest, RoomWritesAreRoomChangeRequests) {
    Room_Init();
    // The room exists but has no place in the room order, which is why room_first still answers
    // -1.
    const int32_t first = Room_Add();
    EXPECT_EQ(RefIndex("room"), g_RunRoomIndex);
    EXPECT_EQ(RefIndex("room_first"), -1) << "an empty room order";
    EXPECT_TRUE(Write("room", first));
    EXPECT_EQ(g_NewRoomRequest, first);
    g_NewRoomRequest = kNewRoomRequestNone;
    // The write answers true even for a room that does not exist; the failure shows in the error
    // message. The request is cleared afterwards so that none stays pending.
    EXPECT_TRUE(Write("room", 57));
    EXPECT_STREQ(g_LastErrorMessage, "Unexisting room number: 57");
    g_NewRoomRequest = kNewRoomRequestNone;
    Room_FreeAll();
}

TEST_F(GlobalVariablesTest, CaptionsAndShowSwitches) {
    EXPECT_EQ(Text("caption_health"), "Health: ");
    EXPECT_EQ(Text("caption_score"), "");
    EXPECT_TRUE(WriteText("caption_score", "Spores: "));
    EXPECT_EQ(Text("caption_score"), "Spores: ");
    // Unlike room_caption, which a number empties, this row converts the number and keeps "3".
    EXPECT_TRUE(Write("caption_lives", 3));
    EXPECT_EQ(Text("caption_lives"), "3") << "other kinds by their text";

    EXPECT_FALSE(g_ShowScoreSetByScript);
    // A write of 0.5 counts as off, yet it still marks the switch as set by the script: the mark
    // records that a write happened, not its value. Compare error_occurred, where 0.5 counts as
    // on.
    EXPECT_TRUE(Write("show_score", 0.5));
    EXPECT_EQ(Number("show_score"), 0);
    EXPECT_TRUE(g_ShowScoreSetByScript);
    EXPECT_TRUE(Write("show_health", 1));
    EXPECT_EQ(Number("show_health"), 1);
    EXPECT_EQ(Number("cursor_sprite"), -1);
    EXPECT_TRUE(Write("cursor_sprite", 4));
    EXPECT_EQ(Number("cursor_sprite"), 4);
}

TEST_F(GlobalVariablesTest, WorkingDirectoryIsTakenOnceAndEndsInASeparator) {
    // A directory already taken would make the next call do nothing, so it is freed before each
    // new path. The second path right below is ignored for that reason.
    GlobalVariables_FreeRunState();
    Variable_InitWorkingDirectory("/games/mycelium/data.win");
    Variable_InitWorkingDirectory("/elsewhere/data.win");
    EXPECT_EQ(Text("working_directory"), "/games/mycelium/");
    GlobalVariables_FreeRunState();
    Variable_InitWorkingDirectory("C:\\games\\data.win");
    EXPECT_EQ(Text("working_directory"), "C:\\games\\");
    GlobalVariables_FreeRunState();
    // A path with no separator has no directory part, and what remains is the separator alone.
    Variable_InitWorkingDirectory("data.win");
    EXPECT_EQ(Text("working_directory"), "\\");
    // The value depends on where the test program runs, so just its last character is checked, in
    // either form.
    const std::string program = Text("program_directory");
    ASSERT_FALSE(program.empty());
    EXPECT_TRUE(program.back() == '/' || program.back() == '\\');
}

TEST_F(GlobalVariablesTest, ErrorRowsReadAndReplaceTheErrorState) {
    EXPECT_TRUE(Write("error_occurred", 0.4));
    EXPECT_EQ(Number("error_occurred"), 0);
    // Exactly one half counts as true here.
    EXPECT_TRUE(Write("error_occurred", 0.5));
    EXPECT_EQ(Number("error_occurred"), 1);
    EXPECT_TRUE(WriteText("error_last", "spores ran out"));
    EXPECT_EQ(Text("error_last"), "spores ran out");
    EXPECT_TRUE(WriteText("error_last", ""));
    EXPECT_EQ(Text("error_last"), "");
}

TEST_F(GlobalVariablesTest, FontTexturePageSizeIsA64BitIntegerValue) {
    // Saved and restored by hand, because the fixture does not keep this global.
    const int32_t saved = Font_TexturePageSize;
    RValue r = Read("font_texture_page_size");
    EXPECT_EQ(RValue_Kind(&r), VALUE_INT64);
    EXPECT_EQ(r.v64, 1024);
    // The fraction is cut off, not rounded: 512.9 gives 512, where rounding would give 513.
    EXPECT_TRUE(Write("font_texture_page_size", 512.9));
    r = Read("font_texture_page_size");
    EXPECT_EQ(r.v64, 512) << "taken as a 32-bit integer";
    Font_TexturePageSize = saved;
}

}  // namespace

namespace {

// Answers with a number, which the test recognises more easily than a struct; true says that there
// is a value.
bool MainBusSeven(RValue* out) {
    RValue_FromReal(out, 7);
    return true;
}

TEST_F(GlobalVariablesTest, RowsOfLaterSubsystemsReadTheStateDeclaredForThem) {
    // view_current: the drawn view with a room, -1 without.
    g_ViewCurrent = 3;
    EXPECT_EQ(Number("view_current"), 3);
    CRoom* const saved = g_RunRoom;
    // The variable still holds 3, so the -1 comes from the missing room and not from the state.
    g_RunRoom = nullptr;
    EXPECT_EQ(Number("view_current"), -1);
    g_RunRoom = saved;
    // Initialising the run state also sets the drawn view back to 0.
    GlobalVariables_InitRunState();
    EXPECT_EQ(Number("view_current"), 0);

    // audio_bus_main: what the audio layer answers; undefined while there is
    // no main bus struct.
    bool ok = false;
    const RValue none = Read("audio_bus_main", kBuiltinVariableNoIndex, &ok);
    // The row exists and answers, with undefined as its value. The wallpaper rows further down
    // differ: without a value they answer false.
    EXPECT_TRUE(ok);
    EXPECT_EQ(RValue_Kind(&none), uint32_t(VALUE_UNDEFINED));
    const AudioBusGetMainFn audioLayer = g_AudioBusGetMain;
    g_AudioBusGetMain = MainBusSeven;
    EXPECT_EQ(Number("audio_bus_main"), 7);
    g_AudioBusGetMain = audioLayer;

    // The rollback rows: 64-bit frame numbers, no session, the event value.
    g_RollbackState.currentFrame = int64_t{1} << 40;
    g_RollbackState.eventId = 1014;
    g_RollbackState.running = true;
    RValue_SetString(&g_RollbackState.eventParam, "prefs");
    struct Int64Row {
        const char* name;
        int64_t want;
    };
    // The confirmed frame is not set by this test, and reads -1 without a session.
    for (const Int64Row& row : {Int64Row{"rollback_current_frame", int64_t{1} << 40},
                                Int64Row{"rollback_confirmed_frame", -1}, Int64Row{"rollback_event_id", 1014}}) {
        const RValue r = Read(row.name);
        EXPECT_EQ(RValue_Kind(&r), VALUE_INT64) << row.name;
        EXPECT_EQ(r.v64, row.want) << row.name;
    }
    RValue running = Read("rollback_game_running");
    EXPECT_EQ(RValue_Kind(&running), VALUE_BOOL);
    EXPECT_EQ(running.val, 1.0);
    EXPECT_EQ(Text("rollback_event_param"), "prefs");
    RollbackState_Reset();
    RValue param = Read("rollback_event_param");
    EXPECT_EQ(RValue_Kind(&param), VALUE_UNDEFINED);
    EXPECT_EQ(Read("rollback_current_frame").v64, 0);

    // The wallpaper rows: no value until the link received one.
    for (const char* name : {"wallpaper_config", "wallpaper_subscription_data"}) {
        // Set to true first, so that a false afterwards must come from this read.
        ok = true;
        Read(name, kBuiltinVariableNoIndex, &ok);
        EXPECT_FALSE(ok) << name;
    }
    RValue holder{};
    RValue_NewStruct(&holder);
    // The row answers with the member named "value" of the holder struct, not with the struct
    // itself.
    holder.pObj->AddString("value", "config", 0);
    Wallpaper_SetHolder(&g_WallpaperConfig, holder.pObj);
    EXPECT_EQ(Text("wallpaper_config"), "config");
    // The two rows have separate holders: giving one to the config leaves this row without a
    // value.
    Read("wallpaper_subscription_data", kBuiltinVariableNoIndex, &ok);
    EXPECT_FALSE(ok);
    Wallpaper_ResetHolders();
    Read("wallpaper_config", kBuiltinVariableNoIndex, &ok);
    EXPECT_FALSE(ok);
}

}  // namespace
