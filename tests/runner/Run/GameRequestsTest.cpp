// The room, game, sleep and scheduler builtins: the requests they leave for
// the main loop, carried out by the loop's step after the frame.
#include <string>
#include <vector>

#include "runner/Function/Function_Game.h"
#include "runner/Run/RoomTransitions.h"
#include "runner/Support/Timing.h"
#include "tests/runner/Run/RoomWorld.h"
#include "tests/support/Values.h"

namespace {

// The sleep override is a plain function with no fixture to reach, so what it receives goes into a
// list at namespace scope. The list outlives a test, hence the clear before it is used.
std::vector<int64_t> g_slept;
void RecordSleep(int64_t microseconds) { g_slept.push_back(microseconds); }

class GameRequestsTest : public RoomWorld {
protected:
    void SetUp() override {
        RoomWorld::SetUp();
        m_savedDebug = g_DebugConsole;
        g_DebugConsole = &debug;
        TracedObject(0, "obj_a");
        datafile::RoomRecord r0, r1, r2;
        r0.name = std::string("rm_0");
        r1.name = std::string("rm_1");
        r2.name = std::string("rm_2");
        r0.instances = {Placed(0, 100001)};
        LoadRooms({r0, r1, r2});
        // The message buffer is global; an old text left in it could satisfy a later comparison.
        g_LastErrorMessage[0] = 0;
    }
    void TearDown() override {
        // The global points into this fixture, so it must be put back before the fixture goes.
        g_DebugConsole = m_savedDebug;
        g_RunRoomIndex = -1;
        RoomWorld::TearDown();
    }
    // The arguments come by value because builtins take a mutable array. The result starts as
    // undefined, so a builtin that writes nothing hands back undefined.
    RValue Call(BuiltinScriptFn f, std::vector<RValue> args) {
        RValue r = Undefined();
        f(r, nullptr, nullptr, int32_t(args.size()), args.data());
        return r;
    }
    // The first number is the type word of a room reference, the second the room's index.
    static RValue RoomRef(int32_t k) { return Ref(0x01000003, k); }

    TErrStreamConsole debug;

private:
    tagIConsole* m_savedDebug = nullptr;
};

TEST_F(GameRequestsTest, RoomRequestsLeaveTheLastAndTheLoopActsAfterTheFrame) {
    Run_Start(false);
    TakeTrace();
    // Both calls write the same request variable: 2 is overwritten by 1, so room 2 is not entered
    // on the way.
    Call(F_RoomGoto, {RoomRef(2)});
    Call(F_RoomGoto, {RoomRef(1)});
    EXPECT_EQ(g_NewRoomRequest, 1);
    EXPECT_EQ(g_RunRoomIndex, 0) << "nothing switches during the frame";
    Run_HandleNewRoom();
    EXPECT_EQ(g_RunRoomIndex, 1);

    // From the last room in the order: the error, and the stop request.
    g_RunRoomIndex = 2;
    Call(F_RoomGotoNext, {});
    EXPECT_STREQ(g_LastErrorMessage, "Moving to next room after the last room.");
    EXPECT_EQ(g_NewRoomRequest, kNewRoomRequestStop);
    // The request is cleared by hand because the loop's step, which would act on it, is not run
    // here.
    g_NewRoomRequest = kNewRoomRequestNone;
    g_RunRoomIndex = 0;
    Call(F_RoomGotoPrevious, {});
    EXPECT_STREQ(g_LastErrorMessage, "Moving to previous room before the first room.");
    g_NewRoomRequest = kNewRoomRequestNone;

    // Once the game is ending, room changes are refused on the debug console.
    Call(F_GameEnd, {});
    Call(F_RoomGoto, {RoomRef(1)});
    // The refused call leaves the end request in place; it is not replaced by 1.
    EXPECT_EQ(g_NewRoomRequest, kNewRoomRequestGameEnd);
    EXPECT_STREQ(debug.Text(), "Unable to change room when exiting the game\n");
}

TEST_F(GameRequestsTest, RoomNextAndPreviousAreRoomReferences) {
    // Kind and type are checked on the -1 answers too: having no neighbour still gives a room
    // reference, not a plain number.
    const auto room = [this](BuiltinScriptFn f, int32_t k) {
        const RValue r = Call(f, {RoomRef(k)});
        EXPECT_EQ(RValue_Kind(&r), uint32_t(VALUE_REF));
        EXPECT_EQ(RValue_RefType(&r), 0x01000003u);
        return RValue_RefIndex(&r);
    };
    EXPECT_EQ(room(F_RoomNext, 0), 1);
    EXPECT_EQ(room(F_RoomNext, 2), -1);
    EXPECT_EQ(room(F_RoomPrevious, 2), 1);
    EXPECT_EQ(room(F_RoomPrevious, 0), -1);
    // Outside the table: the argument error, and -1.
    EXPECT_EQ(room(F_RoomNext, 7), -1);
    EXPECT_NE(std::string(g_LastErrorMessage).find("invalid reference to (room)"), std::string::npos)
        << g_LastErrorMessage;
}

TEST_F(GameRequestsTest, GameEndAndRestart) {
    Call(F_GameEnd, {Num(3)});
    EXPECT_STREQ(released.Text(), "###game_end###3\n");
    EXPECT_EQ(g_ExitCode, 3);
    // Exit code, end state and request are globals. They are put back so that the game started
    // next is not one already ending.
    g_ExitCode = 0;
    Command_ResetGameEnd();
    g_NewRoomRequest = kNewRoomRequestNone;

    Run_Start(false);
    TakeTrace();
    Call(F_GameRestart, {});
    EXPECT_EQ(g_NewRoomRequest, kNewRoomRequestRestart);
    // The restart call itself runs no events. They come from the loop's step: the old instance
    // ends and cleans up first, then its successor is created and gets GameStart before RoomStart.
    EXPECT_TRUE(TakeTrace().empty());
    Run_HandleNewRoom();
    const std::vector<std::string> after = TakeTrace();
    EXPECT_EQ(after, (std::vector<std::string>{"obj_a RoomEnd", "obj_a GameEnd", "obj_a CleanUp", "obj_a PreCreate",
                                               "obj_a Create", "obj_a GameStart", "obj_a RoomStart"}));
}

TEST_F(GameRequestsTest, SleepIsInMillisecondsAndCappedAtThreeSeconds) {
    Timing_SetTimerSleepOverride(RecordSleep);
    g_slept.clear();
    // Five calls leave three records: 5 ms becomes 5000 µs, the next two are capped at 3,000,000
    // µs, and -5 and 0 do not sleep.
    for (double ms : {5.0, 5000.0, 3000000.0, -5.0, 0.0}) Call(F_Sleep, {Num(ms)});
    Timing_SetTimerSleepOverride(nullptr);
    // 3,000,000 ms is 3e9 µs: a 32-bit product would wrap negative and skip
    // the sleep.
    EXPECT_EQ(g_slept, (std::vector<int64_t>{5000, 3000000, 3000000}));
}

TEST_F(GameRequestsTest, TheSchedulerResolutionIsKeptAndReported) {
    const auto get = [this] { return Call(F_SchedulerResolutionGet, {}).val; };
    // With nothing set before, 0 prints nothing. Changing 5 to 2 first unsets 5, and -3 unsets 2
    // without setting a new value, which makes the four lines below.
    Call(F_SchedulerResolutionSet, {Num(0)});
    EXPECT_EQ(get(), -1.0);
    Call(F_SchedulerResolutionSet, {Num(5)});
    EXPECT_EQ(get(), 5.0);
    Call(F_SchedulerResolutionSet, {Num(2)});
    EXPECT_EQ(get(), 2.0);
    Call(F_SchedulerResolutionSet, {Num(-3)});
    EXPECT_EQ(get(), -1.0);
    EXPECT_STREQ(debug.Text(),
                 "Setting scheduler resolution to 5\n"
                 "Unsetting previous scheduler resolution of 5\n"
                 "Setting scheduler resolution to 2\n"
                 "Unsetting previous scheduler resolution of 2\n");
}

}  // namespace
