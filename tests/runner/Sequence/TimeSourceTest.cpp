// Time sources: periods, repetitions and expiry over stepped frames, the
// configuration checks, states across the tree, what each root counts,
// callbacks that change the tree while it is walked, and the "Time.."
// builtins with their results and console texts.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "runner/Code/Console.h"
#include "runner/Code/Exception.h"
#include "runner/Function/Function_Time.h"
#include "runner/Sequence/TimeSource.h"
#include "tests/runner/Function/BuiltinCallSupport.h"

namespace {

struct DebugLog : tagIConsole {
    void Output(const char* format, ...) override {
        char buffer[1024];
        va_list args;
        va_start(args, format);
        std::vsnprintf(buffer, sizeof buffer, format != nullptr ? format : "", args);
        va_end(args);
        text += buffer;
    }
    std::string text;
};

// What the callback saw: one entry per call, the first argument or NaN.
std::vector<double> g_calls;
std::function<void()> g_hook;

void F_Tick(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
    g_calls.push_back(argc > 0 ? RValue_AsReal(&args[0]) : kNaN);
    if (g_hook) g_hook();
}

constexpr int64_t kFrame = 16667;

class TimeSourceTest : public BuiltinTest {
protected:
    void SetUp() override {
        BuiltinTest::SetUp();
        Builtins_RegisterTime();
        Function_Add("ts_tick", F_Tick, -1, 1);
        ASSERT_TRUE(Function_Find("ts_tick", &tickRow));
        saved = g_DebugConsole;
        g_DebugConsole = &log;
        g_calls.clear();
        g_hook = nullptr;
        TimeSource_Init();
    }
    void TearDown() override {
        g_hook = nullptr;
        TimeSource_Shutdown();
        g_DebugConsole = saved;
        BuiltinTest::TearDown();
    }
    RValue Tick() const { return Num(tickRow); }
    // One frame: real time into roots 0 and 2, game time into root 1.
    void Frame(int64_t real = kFrame, int64_t game = kFrame) {
        TimeSource_AdvanceRealRoots(real);
        TimeSource_HandleFrame(game);
    }
    int32_t Make(int32_t parent, double period, uint32_t units, int64_t reps = -1, uint32_t expiry = 1) {
        const RValue cb = Tick();
        const int32_t id = TimeSource_Create(parent, period, units, &cb, nullptr, reps, expiry);
        EXPECT_GE(id, 3);
        return id;
    }
    // The text of the error the call raised, "" when none.
    std::string Raised(const std::function<void()>& call) {
        const int before = g_ErrorRaiseCount;
        g_LastErrorMessage[0] = '\0';
        call();
        return g_ErrorRaiseCount > before ? g_LastErrorMessage : "";
    }
    int32_t tickRow = -1;
    DebugLog log;
    tagIConsole* saved = nullptr;
};

TEST_F(TimeSourceTest, PeriodsRepetitionsAndExpiryOverSteppedFrames) {
    // Half a second of game time; a 1.3 s frame fires once and keeps 0.3 s.
    const int32_t half = Make(1, 0.5, kTimeSourceSeconds);
    TimeSource_Start(half);
    Frame(kFrame, 1300000);
    EXPECT_EQ(g_calls.size(), 1u);
    EXPECT_DOUBLE_EQ(TimeSource_GetTimeRemaining(half), 0.2);
    TimeSource_Destroy(half);
    // Frame periods: 2.7 becomes 2 with a warning, 0.5 is clipped to 1.
    struct Case {
        double period;
        const char* warning;
        size_t firesInSix;
    };
    const Case frames[] = {
        {2.7, "Warning: Non-integral period for a frame-based time source will be converted to an integer.\n", 3},
        {0.5, "Warning: Frame-based time source period was too low and will be clipped (min: 1).\n", 6},
        {3, nullptr, 2},
    };
    for (const Case& c : frames) {
        log.text.clear();
        g_calls.clear();
        const int32_t id = Make(0, c.period, kTimeSourceFrames);
        if (c.warning != nullptr)
            EXPECT_NE(log.text.find(c.warning), std::string::npos) << c.period << ": " << log.text;
        else
            EXPECT_EQ(log.text, "");
        TimeSource_Start(id);
        for (int k = 0; k < 6; ++k) Frame();
        EXPECT_EQ(g_calls.size(), c.firesInSix) << c.period;
        TimeSource_Destroy(id);
    }
    // 1e-9 s warns and becomes one microsecond.
    log.text.clear();
    const int32_t tiny = Make(0, 1e-9, kTimeSourceSeconds);
    EXPECT_NE(log.text.find("Second-based time source period was too low"), std::string::npos);
    EXPECT_DOUBLE_EQ(TimeSource_GetPeriod(tiny), 1e-6);
    TimeSource_Destroy(tiny);
    // Three repetitions, then stopped with nothing left; Start gives three more.
    g_calls.clear();
    const int32_t three = Make(1, 1, kTimeSourceFrames, 3);
    TimeSource_Start(three);
    for (int k = 0; k < 5; ++k) Frame();
    EXPECT_EQ(g_calls.size(), 3u);
    EXPECT_EQ(TimeSource_GetState(three), int32_t(kTimeSourceStopped));
    EXPECT_EQ(TimeSource_GetRepsRemaining(three), 0);
    EXPECT_EQ(TimeSource_GetTimeRemaining(three), 0);
    EXPECT_EQ(TimeSource_GetRepsCompleted(three), 3);
    TimeSource_Start(three);
    for (int k = 0; k < 5; ++k) Frame();
    EXPECT_EQ(g_calls.size(), 6u);
    TimeSource_Destroy(three);
    // Expiry type 0 fires at the sixth 16,667 us frame of a 105 ms period
    // (4,998 us left, less than half a frame) and takes the early part from
    // the next period; type 1 waits for the seventh.
    for (uint32_t expiry : {0u, 1u}) {
        g_calls.clear();
        const int32_t id = Make(1, 0.105, kTimeSourceSeconds, -1, expiry);
        TimeSource_Start(id);
        int firedAt = 0;
        for (int k = 1; k <= 7 && firedAt == 0; ++k) {
            Frame();
            if (!g_calls.empty()) firedAt = k;
        }
        EXPECT_EQ(firedAt, expiry == 0 ? 6 : 7) << expiry;
        auto* node = static_cast<CConfigurableTimeSource*>(TimeSource_Find(id));
        EXPECT_EQ(node->elapsed, expiry == 0 ? -4998 : 116669 - 105000) << expiry;
        TimeSource_Destroy(id);
    }
}

TEST_F(TimeSourceTest, ConfigurationIsCheckedInOrderAndARefusalMakesNothing) {
    const RValue cb = Tick();
    const RValue notCallable = Num(-5);
    RValue args = NumArr({1, 2});
    const RValue notArray = Num(3);
    struct Case {
        const char* name;
        double period;
        uint32_t units;
        const RValue* callback;
        const RValue* arguments;
        int64_t reps;
        uint32_t expiry;
        const char* message;
    };
    const Case cases[] = {
        {"units 2", 1, 2, &notCallable, &notArray, 0, 5, "Illegal time source unit type: 2"},
        {"callback", 1, 0, &notCallable, &notArray, 0, 5, "Time source callback must be a method or function"},
        {"arguments", 1, 0, &cb, &notArray, 0, 5, "Time source callback arguments must be an array"},
        {"repetitions 0", 1, 0, &cb, &args, 0, 5, "Illegal time source repetition value: 0"},
        {"repetitions -2", 1, 0, &cb, &args, -2, 5, "Illegal time source repetition value: -2"},
        {"expiry 5", 1, 0, &cb, &args, 1, 5, "Illegal time source expiry type: 5"},
    };
    for (const Case& c : cases) {
        const int32_t before = TimeSource_Count();
        EXPECT_EQ(Raised([&] { TimeSource_Create(1, c.period, c.units, c.callback, c.arguments, c.reps, c.expiry); }),
                  c.message)
            << c.name;
        EXPECT_EQ(TimeSource_Count(), before) << c.name;
        EXPECT_TRUE(TimeSource_Root(1)->Children().empty()) << c.name;
    }
    // Thrown as a script exception, the refusal leaves nothing behind either.
    g_ScriptsLoaded = true;
    EXPECT_THROW(TimeSource_Create(1, 1, 0, &cb, nullptr, 0, 1), QXVNLException);
    g_ScriptsLoaded = false;
    EXPECT_TRUE(TimeSource_Root(1)->Children().empty());
    // A refused reconfiguration leaves the source as it was.
    const int32_t id = Make(1, 2, kTimeSourceSeconds, 4);
    EXPECT_EQ(Raised([&] { TimeSource_Reconfigure(id, 1, kTimeSourceSeconds, &cb, nullptr, -7, 1); }),
              "Illegal time source repetition value: -7");
    EXPECT_EQ(TimeSource_GetPeriod(id), 2);
    EXPECT_EQ(TimeSource_GetRepsRemaining(id), 4);
    // Periods that are no numbers count as too low; huge ones are capped.
    const int32_t nan = Make(1, kNaN, kTimeSourceSeconds);
    EXPECT_DOUBLE_EQ(TimeSource_GetPeriod(nan), 1e-6);
    const int32_t huge = Make(1, 1e300, kTimeSourceFrames);
    EXPECT_EQ(static_cast<CConfigurableTimeSource*>(TimeSource_Find(huge))->period, 9223372036854774784LL);
    RValue_FreeIfCounted(&args);
}

TEST_F(TimeSourceTest, StatesWalkTheTree) {
    const int32_t a = Make(1, 1, kTimeSourceFrames);  // to be active
    const int32_t b = Make(a, 1, kTimeSourceFrames);  // to be stopped
    const int32_t c = Make(a, 1, kTimeSourceFrames);  // never started
    EXPECT_EQ(TimeSource_GetState(c), int32_t(kTimeSourceInitial)) << "made sources wait";
    TimeSource_Start(a);
    TimeSource_Stop(b);
    TimeSource_Reset(c);
    EXPECT_EQ(TimeSource_GetState(b), int32_t(kTimeSourceStopped));
    TimeSource_Pause(1);
    EXPECT_EQ(TimeSource_GetState(a), int32_t(kTimeSourcePaused));
    EXPECT_EQ(TimeSource_GetState(b), int32_t(kTimeSourceStopped));
    EXPECT_EQ(TimeSource_GetState(c), int32_t(kTimeSourceInitial));
    TimeSource_Resume(1);
    EXPECT_EQ(TimeSource_GetState(a), int32_t(kTimeSourceActive));
    EXPECT_EQ(TimeSource_GetState(b), int32_t(kTimeSourceStopped));
    // Starting root 1 makes everything below it active.
    TimeSource_Start(1);
    for (int32_t id : {a, b, c}) EXPECT_EQ(TimeSource_GetState(id), int32_t(kTimeSourceActive)) << id;
    // A paused parent does not count, its active children still do.
    TimeSource_Pause(a);
    TimeSource_Start(b);
    Frame();
    EXPECT_EQ(TimeSource_GetTimeRemaining(a), 1);
    EXPECT_EQ(g_calls.size(), 1u) << "b fired";
    TimeSource_DestroyTree(a);
    // A spent child started with its parent fires once more and stops again.
    const int32_t p = Make(1, 100, kTimeSourceFrames);
    const int32_t once = Make(p, 1, kTimeSourceFrames, 1);
    TimeSource_Start(once);
    g_calls.clear();
    Frame();
    EXPECT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(TimeSource_GetState(once), int32_t(kTimeSourceStopped));
    TimeSource_Start(p);
    Frame();
    EXPECT_EQ(g_calls.size(), 2u);
    EXPECT_EQ(TimeSource_GetState(once), int32_t(kTimeSourceStopped));
    // Roots: refusals on the console, nothing changed.
    log.text.clear();
    TimeSource_Pause(0);
    TimeSource_Stop(1);
    TimeSource_Reset(0);
    TimeSource_Destroy(1);
    TimeSource_Destroy(p);
    TimeSource_Pause(999);
    EXPECT_EQ(log.text,
              "Error: Cannot change the state of a stateless built-in time source\n"
              "Error: Cannot stop a built-in time source\n"
              "Error: Cannot reset a built-in time source\n"
              "Error: Cannot destroy a built-in time source\n"
              "Error: Cannot destroy the time source (index " +
                  std::to_string(p) +
                  ") until its children have been destroyed\n"
                  "Error: Index 999 does not correspond to an existing time source\n");
    EXPECT_TRUE(TimeSource_Exists(p));
}

TEST_F(TimeSourceTest, RootZeroCountsRealTimeAndRootOneGameTime) {
    const int32_t real = Make(0, 1, kTimeSourceFrames);
    const int32_t game = Make(1, 0.01, kTimeSourceSeconds);
    TimeSource_Start(real);
    TimeSource_Start(game);
    for (int k = 0; k < 3; ++k) Frame(kFrame, 0);  // the game's clock stands still
    EXPECT_EQ(g_calls.size(), 3u) << "only the real-time source fired";
    EXPECT_EQ(TimeSource_GetTimeRemaining(game), 0.01);
}

TEST_F(TimeSourceTest, CallbacksMayChangeTheTreeWhileItIsWalked) {
    // A source that destroys itself: the id goes at once, the node after its
    // children's update in the same frame.
    const int32_t self = Make(1, 1, kTimeSourceFrames);
    const int32_t child = Make(self, 1, kTimeSourceFrames);
    TimeSource_Start(self);
    bool goneAtOnce = false;
    g_hook = [&] {
        TimeSource_DestroyTree(self);
        goneAtOnce = !TimeSource_Exists(self) && !TimeSource_Exists(child);
    };
    Frame();
    EXPECT_TRUE(goneAtOnce);
    EXPECT_EQ(g_calls.size(), 1u) << "the marked child is deleted without firing";
    EXPECT_FALSE(TimeSource_Exists(self));
    EXPECT_FALSE(TimeSource_Exists(child));
    EXPECT_TRUE(TimeSource_Root(1)->Children().empty());
    // A looping call_later cancelled from inside its callback, and a sibling
    // destroyed by an earlier one.
    g_calls.clear();
    const RValue cb = Tick();
    int32_t later = -1;
    const int32_t first = Make(1, 1, kTimeSourceFrames);
    const int32_t sibling = Make(1, 1, kTimeSourceFrames);
    TimeSource_Start(1);
    later = TimeSource_CreateSelfDestructing(1, kTimeSourceFrames, &cb, true);
    g_hook = [&] {
        TimeSource_Destroy(sibling);
        TimeSource_Cancel(later);
    };
    Frame();
    EXPECT_FALSE(TimeSource_Exists(sibling));
    EXPECT_TRUE(TimeSource_Root(2)->Children().empty()) << "cancelled while it ran, then deleted";
    EXPECT_EQ(g_calls.size(), 2u) << "first and the call_later ran; the sibling was gone before its turn";
    TimeSource_Destroy(first);
    // Reconfigured inside its own callback: the running call keeps its old
    // arguments, the next frame uses the new ones.
    g_calls.clear();
    RValue oldArgs = NumArr({7});
    RValue newArgs = NumArr({8});
    const int32_t re = TimeSource_Create(1, 1, kTimeSourceFrames, &cb, &oldArgs, -1, 1);
    TimeSource_Start(re);
    g_hook = [&] {
        if (g_calls.size() == 1) {
            TimeSource_Reconfigure(re, 1, kTimeSourceFrames, &cb, &newArgs, -1, 1);
            TimeSource_Start(re);
        }
    };
    // Later writes to the script's array change nothing.
    const RValue seventy = Num(70);
    Array_SetElement(&oldArgs, &seventy, nullptr, 0);
    Frame();
    Frame();
    EXPECT_EQ(g_calls, (std::vector<double>{7, 8}));
    RValue_FreeIfCounted(&oldArgs);
    RValue_FreeIfCounted(&newArgs);
    // DestroyTree on root 0 deletes what is below it and keeps the root.
    g_hook = nullptr;
    const int32_t under = Make(0, 1, kTimeSourceFrames);
    Make(under, 1, kTimeSourceFrames);
    TimeSource_DestroyTree(0);
    EXPECT_TRUE(TimeSource_Exists(0));
    EXPECT_TRUE(TimeSource_Root(0)->Children().empty());
    EXPECT_FALSE(TimeSource_Exists(under));
}

TEST_F(TimeSourceTest, TheTimeBuiltins) {
    // The whole group, in its order.
    const char* names[] = {"time_source_create", "time_source_destroy", "time_source_start", "time_source_stop",
                           "time_source_pause", "time_source_resume", "time_source_reset", "time_source_reconfigure",
                           "time_source_get_period", "time_source_get_reps_completed",
                           "time_source_get_reps_remaining", "time_source_get_units", "time_source_get_time_remaining",
                           "time_source_get_state", "time_source_get_parent", "time_source_get_children",
                           "time_source_exists", "time_seconds_to_bpm", "time_bpm_to_seconds", "call_later",
                           "call_cancel"};
    int32_t previous = -1;
    for (const char* name : names) {
        int32_t row = -1;
        ASSERT_TRUE(Function_Find(name, &row)) << name;
        EXPECT_EQ(row, previous + 1 == 0 ? row : previous + 1) << name;
        previous = row;
    }
    // time_source_create (0, 1, 0, f): a reference to a source that waits.
    const RValue ts = Call("time_source_create", {Num(0), Num(1), Num(0), Tick()});
    ASSERT_EQ(RValue_Kind(&ts), uint32_t(VALUE_REF));
    EXPECT_EQ(RValue_RefType(&ts), kRefTypeTimeSource);
    EXPECT_EQ(Call("time_source_get_state", {ts}).val, 0);
    EXPECT_EQ(RValue_Kind(&Call("time_source_get_state", {Num(0)})), uint32_t(VALUE_UNDEFINED));
    EXPECT_EQ(RValue_Kind(&Call("time_source_get_reps_remaining",
                                {Call("time_source_create", {Num(0), Num(1), Num(0), Tick(), NumArr({}), Num(-1)})})),
              uint32_t(VALUE_UNDEFINED));
    const RValue child = Call("time_source_create", {Num(1), Num(2), Num(1), Tick()});
    const RValue& parent = Call("time_source_get_parent", {child});
    EXPECT_EQ(RValue_Kind(&parent), uint32_t(VALUE_NUMBER));
    EXPECT_EQ(parent.val, 1);
    EXPECT_EQ(Nums(Call("time_source_get_children", {Num(1)})), (std::vector<double>{double(child.v64 & 0xffffffff)}));
    EXPECT_EQ(Call("time_source_get_units", {child}).val, 1);
    EXPECT_EQ(Call("time_source_get_period", {child}).val, 2);
    EXPECT_EQ(Call("time_bpm_to_seconds", {Num(120)}).val, 0.5);
    EXPECT_EQ(Call("time_seconds_to_bpm", {Num(0)}).val, std::numeric_limits<double>::infinity());
    EXPECT_EQ(Call("time_bpm_to_seconds", {Num(0)}).val, std::numeric_limits<double>::infinity());
    EXPECT_EQ(Raised([&] { Call("time_source_create", {Num(0), Num(1), Num(0)}); }),
              "time_source_create: 4-7 arguments are required");
    EXPECT_FALSE(RValue_AsBool(&Call("time_source_exists", {Undefined()})));
    EXPECT_TRUE(RValue_AsBool(&Call("time_source_exists", {ts})));
    // Destroying root 1: refused alone, its tree with true.
    log.text.clear();
    Call("time_source_destroy", {Num(1)});
    EXPECT_EQ(log.text, "Error: Cannot destroy a built-in time source\n");
    Call("time_source_destroy", {Num(1), Bool(true)});
    EXPECT_TRUE(RValue_AsBool(&Call("time_source_exists", {Num(1)})));
    EXPECT_FALSE(RValue_AsBool(&Call("time_source_exists", {child})));
    // call_later (2, 1, f): once at the second update, then gone; looping
    // until call_cancel. Its id is no registered source.
    g_calls.clear();
    const RValue later = Call("call_later", {Num(2), Num(1), Tick()});
    Frame();
    EXPECT_TRUE(g_calls.empty());
    Frame();
    EXPECT_EQ(g_calls.size(), 1u);
    EXPECT_TRUE(TimeSource_Root(2)->Children().empty());
    const RValue loop = Call("call_later", {Num(2), Num(1), Tick(), Bool(true)});
    for (int k = 0; k < 6; ++k) Frame();
    EXPECT_EQ(g_calls.size(), 4u);
    log.text.clear();
    Call("time_source_pause", {loop});
    EXPECT_NE(log.text.find("does not correspond to an existing time source"), std::string::npos);
    EXPECT_EQ(TimeSource_Count(), 2 + 1) << "two sources under root 0 and the looping call_later";
    Call("call_cancel", {loop});
    for (int k = 0; k < 4; ++k) Frame();
    EXPECT_EQ(g_calls.size(), 4u);
    (void)later;
}

}  // namespace
