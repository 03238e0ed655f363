// The main-loop tick on a clock of the test's own: the wait, the vertical
// sync rule, the timing methods, fps and delta_time, and the game speed.
#include "runner/Graphics/FrameTiming.h"
#include "runner/Platform/JobManager.h"
#include "runner/Object/InstanceVariables.h"
#include "runner/Run/FrameVariables.h"
#include "runner/Variable/BuiltinVariables.h"
#include "runner/Sequence/TimeSource.h"
#include "runner/Support/Timing.h"
#include "runner/Win32/Win32_Main.h"
#include "tests/runner/Run/FrameWorld.h"

namespace {

// Time stands still here unless a test moves it: s_now is the clock in microseconds, and during a
// tick only the sleep and the frame hook add to it. Waits and delta_time can therefore be checked
// to the microsecond. Pacing, job manager and running flag are globals shared with other tests, so
// SetUp saves them and TearDown puts them back before it sets up the timing again.
class FrameTimingTest : public FrameWorld {
protected:
    static inline int64_t s_now = 0;
    // One entry for each call of the sleep hook, including calls with a wait of 0.
    static inline std::vector<int64_t> s_sleeps;
    static inline int s_frames = 0;
    static inline int64_t s_frameTime = 0;

    void SetUp() override {
        FrameWorld::SetUp();
        s_now = 1000000;
        s_sleeps.clear();
        s_frames = 0;
        s_frameTime = 0;
        // The clock is replaced before the timing is set up, so that no starting point is taken
        // from the real one.
        Timing_SetClockOverride([] { return s_now; });
        m_savedPacing = g_FramePacing;
        m_savedJobs = g_pJobManager;
        m_savedRunning = g_Running;
        g_pJobManager = nullptr;
        g_Running = true;
        g_FramePacing.timingMethod = 1;
        g_FramePacing.monitorRefreshRate = 1000;  // never paced by vertical sync
        Run_InitFrameTiming();
        // Set after Run_InitFrameTiming, which TearDown calls again on the way out. Adding the
        // wait to the clock makes the sleep take exactly as long as asked.
        g_FrameTiming.sleep = [](int64_t us) {
            s_sleeps.push_back(us);
            s_now += us;
        };
        // The frame itself only takes its time.
        Run_SetFrameHook([](RunnerFrame*) {
            ++s_frames;
            s_now += s_frameTime;
        });
        GameSpeed_SetFPS(&g_GameSpeed, 60);
        // Comes after the speed is set, so that the first tick counts from this moment at 60
        // frames a second.
        Run_ResetFrameTiming();
    }
    void TearDown() override {
        // The real clock is back before Run_InitFrameTiming runs below.
        Timing_SetClockOverride(nullptr);
        g_FramePacing = m_savedPacing;
        g_pJobManager = m_savedJobs;
        g_Running = m_savedRunning;
        Run_InitFrameTiming();
        GameSpeed_SetFPS(&g_GameSpeed, 0);
        FrameWorld::TearDown();
    }

private:
    FramePacing m_savedPacing{};
    JobManager* m_savedJobs = nullptr;
    bool m_savedRunning = false;
};

// The period is 1,000,000 / target in whole microseconds, 16,666 at 60. The wait is what the busy
// time leaves of it, kept between 0 and one period: a busy time of -500,000 at target 1 still
// waits 1,000,000, and target 0 does not wait.
TEST_F(FrameTimingTest, TheWaitIsThePeriodLessTheBusyTime) {
    struct Case {
        int32_t target;
        int64_t busy, wait;
    } cases[] = {
        {60, 4000, 12666}, {60, 0, 16666}, {60, 20000, 0}, {30, 33333, 0},
        {0, 0, 0},         {1, 0, 1000000}, {1, -500000, 1000000},
    };
    for (const Case& c : cases) EXPECT_EQ(Run_ComputeWait(c.target, c.busy), c.wait) << c.target << " " << c.busy;

    // In the tick: a frame of 4,000 µs at 60 leaves 12,666 µs to sleep.
    s_frameTime = 4000;
    Run_FrameTick();
    Run_FrameTick();
    EXPECT_EQ(s_frames, 2);
    EXPECT_EQ(s_sleeps, (std::vector<int64_t>{16666, 12666}));
    // A frame longer than the period: no sleep at all.
    s_frameTime = 30000;
    // The wait comes before the frame and makes up for the frame before. This tick still sleeps
    // 12,666 for the earlier 4,000; the long frame only shows in the next one.
    Run_FrameTick();
    Run_FrameTick();
    EXPECT_EQ(s_sleeps.back(), 0);
}

// The refresh rate over the speed is rounded, with a half going down, and sync paces when the
// result is below 5. That result becomes the interval: 60 / 30 gives 2. When sync does not pace,
// the interval is 1 if sync is wanted and 0 if not.
TEST_F(FrameTimingTest, VerticalSyncPacesWhenTheRefreshRateIsBelowFourAndAHalfTimesTheSpeed) {
    struct Case {
        float refresh;
        double speed;
        bool sync;
        int32_t interval;
        bool sleeps;
    } cases[] = {
        {60, 30, true, 2, false},
        {240, 30, true, 1, true},   // 8 is not below 5
        {75, 30, true, 2, false},   // 2.5 rounds down
        {76, 30, true, 3, false},   // 2.53 rounds up
        {60, 60, false, 1, false},  // no sync wanted: the interval still becomes 1
        {1000, 60, false, 0, true},
    };
    for (const Case& c : cases) {
        s_sleeps.clear();
        g_FramePacing.monitorRefreshRate = c.refresh;
        g_FrameTiming.sync = c.sync;
        GameSpeed_SetFPS(&g_GameSpeed, c.speed);
        Run_FrameTick();
        EXPECT_EQ(g_FrameTiming.syncInterval, c.interval) << c.refresh << " / " << c.speed;
        // The sleep is called even when sync paces, but with 0.
        ASSERT_EQ(s_sleeps.size(), 1u);
        EXPECT_EQ(s_sleeps[0] > 0, c.sleeps) << c.refresh << " / " << c.speed;
    }
}

TEST_F(FrameTimingTest, TimingMethodTwoAndADisabledWaitDoNotSleep) {
    g_FramePacing.timingMethod = 2;
    Run_FrameTick();
    // Method 1 is put back first, so that the second tick is kept from sleeping by waitEnabled
    // alone.
    g_FramePacing.timingMethod = 1;
    g_FrameTiming.waitEnabled = false;
    Run_FrameTick();
    EXPECT_TRUE(s_sleeps.empty());
    EXPECT_EQ(s_frames, 2);
}

TEST_F(FrameTimingTest, DeltaTimeFpsAndTheFrameCounts) {
    Run_FrameTick();
    EXPECT_EQ(g_FrameTiming.deltaTime, 16666) << "the first frame counts one period at the target";
    // A frame's own time shows in its delta_time; the next wait takes it
    // back.
    s_frameTime = 1000;
    Run_FrameTick();
    // The wait of 16,666 was worked out from an idle frame before, and this frame's 1,000 comes on
    // top.
    EXPECT_EQ(g_FrameTiming.deltaTime, 17666);
    s_frameTime = 0;
    Run_FrameTick();
    // The wait drops to 15,666 to make up for it. The three frames add up to 49,998, exactly three
    // periods.
    EXPECT_EQ(g_FrameTiming.deltaTime, 15666);
    EXPECT_EQ(g_FrameTiming.fpsValue, 0);
    // 60 frames of 16,666 µs fit in the first second; the 61st starts the
    // next and publishes the count.
    for (int k = 3; k < 61; ++k) Run_FrameTick();
    EXPECT_EQ(g_FrameTiming.fpsValue, 60);
    EXPECT_EQ(g_FrameTiming.frameCount, 61);
    EXPECT_EQ(g_FrameTiming.deltaFrameCount, 61);
    EXPECT_EQ(g_FrameTiming.targetFps, 60);
    // What scripts read.
    RValue v;
    RValue_InitUnset(&v);
    ASSERT_TRUE(GV_Fps(nullptr, kBuiltinVariableNoIndex, &v));
    EXPECT_EQ(v.val, 60.0);
    ASSERT_TRUE(GV_DeltaTime(nullptr, kBuiltinVariableNoIndex, &v));
    EXPECT_EQ(v.val, 16666.0);
}

// Both ticks leave the frame hook uncalled. A stopped game does not count the frame either, and a
// suspended one still reaches the audio.
TEST_F(FrameTimingTest, NoFrameRunsWhileTheGameIsNotRunningOrIsSuspended) {
    g_Running = false;
    Run_FrameTick();
    EXPECT_EQ(g_FrameTiming.frameCount, 0);
    g_Running = true;
    static int s_audio = 0;
    s_audio = 0;
    g_FrameStages.audioTick = [] { ++s_audio; };
    g_FrameTiming.suspended = true;
    Run_FrameTick();
    EXPECT_EQ(s_frames, 0);
    EXPECT_EQ(s_audio, 1) << "audio still ticks while waiting for the debugger";
}

TEST_F(FrameTimingTest, ARoomChangeThatStopsTheGameEndsTheTickBeforeDeltaTime) {
    g_NewRoomRequest = kNewRoomRequestGameEnd;
    Run_FrameTick();
    EXPECT_FALSE(g_Running) << "the game-end request stopped the game";
    // This counter goes up only in ticks that get as far as delta_time, so 0 shows where the tick
    // ended.
    EXPECT_EQ(g_FrameTiming.deltaFrameCount, 0);
    g_NewRoomRequest = kNewRoomRequestNone;
    g_Running = true;
}

// Uses its own GameSpeed next to the global one. Without a set speed it measures the clock between
// ticks; with one it steps by the fixed period.
TEST_F(FrameTimingTest, GameSpeed) {
    GameSpeed speed;
    GameSpeed_SetFPS(&speed, 0);
    EXPECT_EQ(GameSpeed_GetFPS(&speed), 30.0) << "nothing measured yet";
    GameSpeed_Tick(&speed);
    EXPECT_EQ(speed.delta.load(), 1000000) << "with no speed set the first tick measures from 0";
    s_now += 20000;
    GameSpeed_Tick(&speed);
    // 1,000,000 / 20,000 µs is 50.
    EXPECT_EQ(GameSpeed_GetFPS(&speed), 50.0);
    EXPECT_EQ(speed.total.load(), 1000000 + 20000);

    // A fixed speed steps by whole periods, whatever the clock did.
    GameSpeed_SetFPS(&speed, 60);
    const int64_t last = speed.last.load();
    s_now += 50000;
    GameSpeed_Tick(&speed);
    EXPECT_EQ(speed.last.load(), last + 16666);
    EXPECT_EQ(speed.delta.load(), 16666);
    speed.paused.store(1);
    GameSpeed_Tick(&speed);
    // Setting the speed started the total again from 0. It holds the one period from before the
    // pause, and the paused tick added nothing.
    EXPECT_EQ(speed.total.load(), 16666);
    EXPECT_EQ(GameSpeed_GetFPS(&speed), 60.0);
    speed.fixed.store(0);
    // Without the fixed flag the answer comes from the measured delta instead of the speed that
    // was set.
    EXPECT_NEAR(GameSpeed_GetFPS(&speed), 1e6 / double(speed.delta.load()), 1e-9);

    speed.fixed.store(1);
    // Type 1 gives the speed as microseconds per frame, type 0 as frames per second. A speed of 0
    // falls back to the answer of 30.
    EXPECT_TRUE(GameSpeed_SetFromScript(&speed, 20000, 1));
    EXPECT_EQ(GameSpeed_GetFPS(&speed), 50.0);
    EXPECT_TRUE(GameSpeed_SetFromScript(&speed, 0, 0));
    EXPECT_EQ(GameSpeed_GetFPS(&speed), 30.0);
    EXPECT_TRUE(GameSpeed_SetFromScript(&speed, 40, 7));
    EXPECT_EQ(GameSpeed_GetFPS(&speed), 30.0) << "other types do nothing";
    // Speeds no clock can step by: a tiny one, a huge one.
    EXPECT_TRUE(GameSpeed_SetFromScript(&speed, 1e-300, 0));
    GameSpeed_Tick(&speed);
    // The period for such a speed is far beyond 64 bits, so it is capped at this value.
    EXPECT_EQ(speed.delta.load(), 4000000000000000);
    GameSpeed_SetFPS(&g_GameSpeed, 1e300);
    Run_FrameTick();
    // The target is capped at the largest int32_t. The period is then less than 1 µs, so the wait
    // is 0.
    EXPECT_EQ(g_FrameTiming.targetFps, 2147483647);
    EXPECT_EQ(g_FrameTiming.lastWait, 0);
    auto [count, message] = Raised([&] { EXPECT_FALSE(GameSpeed_SetFromScript(&speed, -1, 0)); });
    EXPECT_EQ(count, 1);
    EXPECT_EQ(message, "game_set_speed() - game time can't run backwards");
}

TEST_F(FrameTimingTest, CachedObjectDeletionGivesBackWhatIsLeftOfTheBudget) {
    EXPECT_EQ(Run_FreeCachedObjects(0), 0);
    EXPECT_EQ(Run_FreeCachedObjects(-5), 0);
    // The clock stands still during the call, so the whole budget comes back. A budget of 0 or
    // less gives 0.
    EXPECT_EQ(Run_FreeCachedObjects(5000), 5000) << "nothing to delete, no time used";
}


// If the first tick counted from the clock's zero, the time sources would jump by 9 s at once.
TEST_F(FrameTimingTest, TheFirstTickAdvancesTheTimeSourcesFromTheLoopsStartNotTheClocks) {
    // A long start-up: the clock reads 9 s when the loop starts.
    TimeSource_Init();
    CTimeSource* root = TimeSource_Root(0);
    ASSERT_NE(root, nullptr);
    const int64_t before = root->pendingTime;
    s_now = 9000000;
    Run_ResetFrameTiming();
    s_now += 500;
    Run_FrameTick();
    EXPECT_GE(root->pendingTime - before, 500);
    // The limit leaves room for the 500 µs and the tick's own wait of at most 16,666, and is still
    // far below 9 s.
    EXPECT_LT(root->pendingTime - before, 1000000) << "the start-up's time reached the time sources";
    EXPECT_EQ(TimeSource_Root(2)->pendingTime, root->pendingTime) << "root 2 counts real time too";
    EXPECT_EQ(TimeSource_Root(1)->pendingTime, 0) << "root 1 counts game time only";
    TimeSource_Shutdown();
}

}  // namespace
