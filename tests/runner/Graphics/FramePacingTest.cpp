// Frame pacing and presentation with the engine clock replaced: sleeps move
// the clock by exactly what was asked, so frame times are deterministic.
#include <vector>

#include "GraphicsTestSupport.h"
#include "runner/Graphics/FrameTiming.h"
#include "runner/Support/Timing.h"

namespace graphics_test {
namespace {

// Microseconds. PacingClock reads it and PacingSleep adds to it, so it moves when a test adds work
// or the paced code sleeps, and stands still otherwise.
int64_t g_pacingClock = 0;
int64_t PacingClock() { return g_pacingClock; }
void PacingSleep(int64_t us) { g_pacingClock += us; }

// The clock and the sleep have to be replaced together: with the clock alone, a real sleep would
// leave g_pacingClock where it was and the measured gaps would be wrong.
class FramePacingTest : public RendererTest {
protected:
    void SetUp() override {
        RendererTest::SetUp();
        // One second rather than 0, so that a recorded time differs from one that was never set;
        // EndFrameWithoutPresentOnlyPaces relies on this when it expects lastPresentTime to be 0.
        g_pacingClock = 1000000;
        Timing_SetClockOverride(PacingClock);
        g_FramePacing.sleep = PacingSleep;
        g_FramePacing.firstShow = false;
        savedVSync_ = g_VSyncOption;
        savedTearing_ = g_TearingSupported;
    }
    void TearDown() override {
        Timing_SetClockOverride(nullptr);
        g_VSyncOption = savedVSync_;
        g_TearingSupported = savedTearing_;
        // TearDown also runs after a failed SetUp, hence the test for null.
        if (g_SharedRunnerBlock != nullptr) g_SharedRunnerBlock->swapChainFullscreen = 0;
        RendererTest::TearDown();
        Graphics::InitFrameTiming();
    }

    // Frame times after each of n paced frames that each take work µs.
    static std::vector<int64_t> Pace(int n, int64_t work) {
        std::vector<int64_t> times;
        for (int i = 0; i < n; ++i) {
            // The work is charged before PaceFrame, which sleeps for the rest: after 1000 µs of
            // work in a period of 16666 µs about 15666 are slept. Times are taken after the sleep,
            // so neighbours lie a whole frame apart.
            g_pacingClock += work;
            Graphics::PaceFrame();
            times.push_back(g_pacingClock);
        }
        return times;
    }

    uint8_t savedVSync_ = 0;
    uint32_t savedTearing_ = 0;
};

// A sixtieth of a second is 16666.67 µs, but the clock counts whole ones. Gaps of 16666 alone
// would add up to 999960 after 60 frames and gaps of 16667 alone to 1000020, so the fraction must
// be carried from frame to frame: 20 short gaps and 40 long ones make exactly 1000000.
TEST_F(FramePacingTest, SixtyFramesASecondThroughTheFraction) {
    std::vector<int64_t> t = Pace(62, 1000);
    int shorter = 0, longer = 0;
    // The first gap, from t[0] to t[1], is left out both here and in the total, which spans the 60
    // gaps from t[1] to t[61].
    for (size_t i = 2; i < t.size(); ++i) {
        int64_t gap = t[i] - t[i - 1];
        EXPECT_TRUE(gap == 16666 || gap == 16667) << i << ": " << gap;
        shorter += gap == 16666;
        longer += gap == 16667;
    }
    EXPECT_NEAR(static_cast<double>(t[61] - t[1]), 1e6, 1.0);
    EXPECT_GT(shorter, 0);
    EXPECT_GT(longer, 0);
}

TEST_F(FramePacingTest, LateFramesAreReportedAndTheCarryIsClamped) {
    Pace(3, 1000);
    // About six periods of delay. Without the clamp the carry would be some -83000 µs and several
    // following frames would rush to catch up; clamped to one period, the debt is paid off by the
    // single frame after this one.
    g_pacingClock += 100000;
    EXPECT_TRUE(Graphics::PaceFrame());
    EXPECT_EQ(g_FramePacing.carry, -16666);
    // The next frame is due at once: late again, no sleep.
    int64_t before = g_pacingClock;
    EXPECT_TRUE(Graphics::PaceFrame());
    EXPECT_EQ(g_pacingClock, before);
    // Then back on the period.
    std::vector<int64_t> t = Pace(4, 0);
    // The tolerance of 1.0 around 16666.5 admits exactly the two whole gaps, 16666 and 16667.
    EXPECT_NEAR(static_cast<double>(t[3] - t[2]), 16666.5, 1.0);
    // Without sleeping allowed every frame is late and nothing sleeps.
    g_FramePacing.sleepAllowed = false;
    before = g_pacingClock;
    EXPECT_TRUE(Graphics::PaceFrame());
    EXPECT_EQ(g_pacingClock, before);
}

TEST_F(FramePacingTest, CompositorRateWithinOneFrameASecond) {
    struct Case {
        int fps;
        float compositor;
        int64_t gap;
    };
    // A compositor rate less than one frame a second from the target sets the period: 1e6 / 60.5
    // is 16528.9 and 1e6 / 59.2 is 16891.9. At 62 against 60, or 30 against 60, the target keeps
    // its own period, 16129 or 33333.
    const Case cases[] = {{60, 60.5f, 16528}, {60, 59.2f, 16891}, {62, 60.0f, 16129}, {30, 60.0f, 33333}};
    for (const Case& c : cases) {
        Graphics::InitFrameTiming();
        // Each case starts from a fresh InitFrameTiming, so the replaced sleep is installed again
        // after it and before the first paced frame.
        g_FramePacing.sleep = PacingSleep;
        g_FramePacing.targetFps = c.fps;
        g_FramePacing.compositorRefreshRate = c.compositor;
        g_FramePacing.monitorRefreshRate = 30.0f;  // a period long enough for the carry
        std::vector<int64_t> t = Pace(4, 0);
        EXPECT_NEAR(static_cast<double>(t[3] - t[2]), static_cast<double>(c.gap), 1.0) << c.fps << " " << c.compositor;
    }
}

TEST_F(FramePacingTest, RatesOfZeroNeverDivide) {
    g_FramePacing.targetFps = 0;
    g_FramePacing.monitorRefreshRate = 0;
    g_FramePacing.compositorRefreshRate = 0;
    std::vector<int64_t> t = Pace(4, 0);
    // With all three rates at zero the pacing falls back to the gap of 60 frames a second.
    EXPECT_NEAR(static_cast<double>(t[3] - t[2]), 16666.5, 1.0);
    // The vblank path runs with the same zero rates; its carry must stay within one period of 60
    // frames a second on either side.
    g_FramePacing.timingMethod = 3;
    g_FramePacing.vblanksPerFrame = 1;
    Graphics::PaceFrameVBlank();
    EXPECT_GE(g_FramePacing.carry, -16666);
    EXPECT_LE(g_FramePacing.carry, 16666);
}

TEST_F(FramePacingTest, EndFrameWithoutPresentOnlyPaces) {
    // Presents are compared with this count, since the hook's counter need not start at 0. The
    // counters in g_FramePacing are compared with absolute values and so need a fresh state from
    // the fixture.
    uint32_t presents = d3d11::TestHook_LastPresent().count;
    ASSERT_TRUE(Start_Frame());
    EXPECT_TRUE(g_FramePacing.inFrame);
    ASSERT_TRUE(End_Frame(false));
    EXPECT_FALSE(g_FramePacing.inFrame);
    EXPECT_EQ(d3d11::TestHook_LastPresent().count, presents);
    // Pacing counts both frames and presenting just the second, so pacingCount ends at 2 while
    // presentCounter ends at 1.
    EXPECT_EQ(g_FramePacing.pacingCount, 1u);
    EXPECT_EQ(g_FramePacing.lastPresentTime, 0);
    ASSERT_TRUE(Start_Frame());
    ASSERT_TRUE(End_Frame(true));
    EXPECT_EQ(d3d11::TestHook_LastPresent().count, presents + 1);
    EXPECT_EQ(g_FramePacing.presentCounter, 1u);
    EXPECT_EQ(g_FramePacing.pacingCount, 2u);
}

TEST_F(FramePacingTest, NoPresentWhileAResetIsPending) {
    uint32_t presents = d3d11::TestHook_LastPresent().count;
    g_FramePacing.resetPending = 1;
    Graphics::Present();
    EXPECT_EQ(d3d11::TestHook_LastPresent().count, presents);
    EXPECT_EQ(g_FramePacing.presentCounter, 0u);
    // Pacing still keeps time but neither sleeps nor reports lateness.
    int64_t before = g_pacingClock;
    EXPECT_FALSE(Graphics::PaceFrame());
    EXPECT_EQ(g_pacingClock, before);
    // Clearing the pending reset is what lets the next Present through; until then each call is
    // dropped, not queued, so the count rises by one and not by two.
    FrameTimer_HandleResetPending();
    EXPECT_EQ(g_FramePacing.resetPending, 0);
    Graphics::Present();
    EXPECT_EQ(d3d11::TestHook_LastPresent().count, presents + 1);
}

TEST_F(FramePacingTest, PresentIntervalAndFlags) {
    constexpr uint32_t kRestart = d3d11::PRESENT_RESTART, kNoWait = d3d11::PRESENT_DO_NOT_WAIT,
                       kTear = d3d11::PRESENT_ALLOW_TEARING;
    struct Case {
        int method;
        bool vsync, tearingSupported, fullscreen;
        uint32_t interval, flags;
    };
    // Methods 0 and 1 take the interval from the vsync option; method 2 uses interval 0 even with
    // vsync on and drops the restart and no-wait flags. Tearing needs support, vsync off and a
    // windowed swap chain together, as DXGI accepts the flag only with interval 0 and outside
    // exclusive fullscreen.
    const Case cases[] = {
        {1, false, true, false, 0, kRestart | kNoWait | kTear}, {1, true, true, false, 1, kRestart | kNoWait},
        {1, false, false, false, 0, kRestart | kNoWait},       {1, false, true, true, 0, kRestart | kNoWait},
        {0, false, true, false, 0, kRestart | kNoWait | kTear}, {0, true, false, false, 1, kRestart | kNoWait},
        {2, false, true, false, 0, kTear},                      {2, true, true, false, 0, 0},
        {2, false, true, true, 0, 0},
    };
    for (const Case& c : cases) {
        g_FramePacing.timingMethod = c.method;
        g_VSyncOption = c.vsync ? 1 : 0;
        g_TearingSupported = c.tearingSupported ? 1 : 0;
        g_SharedRunnerBlock->swapChainFullscreen = c.fullscreen ? 1 : 0;
        Graphics::Present();
        d3d11::PresentRecord r = d3d11::TestHook_LastPresent();
        EXPECT_EQ(r.syncInterval, c.interval) << c.method << c.vsync << c.tearingSupported << c.fullscreen;
        EXPECT_EQ(r.flags, c.flags) << c.method << c.vsync << c.tearingSupported << c.fullscreen;
    }
}

TEST_F(FramePacingTest, LateWithVSyncOverridesTheSyncOnce) {
    g_VSyncOption = 1;
    // Two frames on time first, so that the 100000 µs added next are what makes the present late.
    Pace(2, 0);
    g_pacingClock += 100000;
    Graphics::Present();
    EXPECT_EQ(d3d11::TestHook_LastPresent().syncInterval, 0u);
    EXPECT_NE(DebugText().find("Sync overridden g_SyncInterval 0 overflow 1 g_AllowSoftVSync 1 g_Sync 1\n"),
              std::string::npos);
    // The next override is not reported (one in 4096).
    size_t length = DebugText().size();
    g_pacingClock += 100000;
    Graphics::Present();
    EXPECT_EQ(DebugText().size(), length);
    // With a sync interval asked by the frame timer the late frame keeps vsync.
    g_FramePacing.vblanksPerFrame = 1;
    g_pacingClock += 100000;
    Graphics::Present();
    EXPECT_EQ(d3d11::TestHook_LastPresent().syncInterval, 1u);
}

TEST_F(FramePacingTest, VBlankPacingOnTheEmulatedBlank) {
    g_FramePacing.timingMethod = 3;
    g_FramePacing.vblanksPerFrame = 1;
    std::vector<int64_t> t;
    for (int i = 0; i < 40; ++i) {
        g_pacingClock += 500;
        Graphics::PaceFrame();
        t.push_back(g_pacingClock);
    }
    EXPECT_FALSE(g_FramePacing.vblankBroken);
    // Only 500 µs of each gap are work, so the rest reached the clock through PacingSleep. The
    // average over 30 frames is held tightly, within 40 µs, while a single gap may stray between
    // 15000 and 18500. The first ten frames are left to settle.
    EXPECT_NEAR(static_cast<double>(t[39] - t[9]) / 30.0, 16666.0, 40.0);
    for (size_t i = 10; i < t.size(); ++i) {
        EXPECT_GT(t[i] - t[i - 1], 15000) << i;
        EXPECT_LT(t[i] - t[i - 1], 18500) << i;
    }
    // Frame statistics do not exist here.
    EXPECT_EQ(Graphics::GetRefreshPeriod(), -1);
}

TEST_F(FramePacingTest, FailingVBlankWaitsRevertToSleeping) {
    // Nine failed waits are tolerated and the tenth, made below, gives up vblank timing. The count
    // spans separate WaitForVBlanks calls and returns to 0 once the switch is made.
    d3d11::TestHook_FailCall("WaitForVBlank", d3d11::E_FAIL, 9);
    Graphics::WaitForVBlanks(9);
    EXPECT_FALSE(g_FramePacing.vblankBroken);
    EXPECT_NE(DebugText().find("Error 0x80004005 waiting for vblank\n"), std::string::npos);
    d3d11::TestHook_FailCall("WaitForVBlank", d3d11::E_FAIL, 1);
    Graphics::WaitForVBlanks(1);
    EXPECT_TRUE(g_FramePacing.vblankBroken);
    EXPECT_NE(DebugText().find("Vsync wait times out of bounds - reverting to sleep based timing\n"),
              std::string::npos);
    EXPECT_EQ(g_FramePacing.badWaits, 0);
    // No output at all gives up at once.
    g_FramePacing.vblankBroken = false;
    d3d11::TestHook_FailCall("GetContainingOutput", d3d11::E_FAIL, 1);
    Graphics::WaitForVBlanks(1);
    EXPECT_TRUE(g_FramePacing.vblankBroken);
    EXPECT_NE(DebugText().find("Vsync timing not supported in this output configuration - reverting to "
                               "sleep-based timing\n"),
              std::string::npos);
}

TEST_F(FramePacingTest, BadWaitsLeaveTheWindowOfSixty) {
    // Nine bad waits, then sixty good ones push them out of the window.
    d3d11::TestHook_FailCall("WaitForVBlank", d3d11::E_FAIL, 9);
    Graphics::WaitForVBlanks(9);
    Graphics::WaitForVBlanks(60);
    EXPECT_EQ(g_FramePacing.badWaits, 0);
    // Eighteen waits have failed by the end, but just nine lie within the last sixty. Were the old
    // ones still counted, the first failure here would be the tenth and set vblankBroken.
    d3d11::TestHook_FailCall("WaitForVBlank", d3d11::E_FAIL, 9);
    Graphics::WaitForVBlanks(9);
    EXPECT_FALSE(g_FramePacing.vblankBroken);
}

}  // namespace
}  // namespace graphics_test

namespace graphics_test {
namespace {

TEST_F(FramePacingTest, AMonitorChangeSuspendsPresentingAndAllowsVBlanksAgain) {
    g_FramePacing.timingMethod = 0;
    Graphics::Flip();
    // Fatal on failure, because the change made below needs a monitor already on record.
    ASSERT_NE(g_FramePacing.lastMonitor, 0u);
    EXPECT_EQ(g_FramePacing.resetPending, 0);
    // The window was last seen on another monitor.
    g_FramePacing.lastMonitor += 7;
    g_FramePacing.vblankBroken = true;
    g_FramePacing.badWaits = 5;
    g_DebugActivation = true;
    // This Flip finds a monitor other than the recorded one. It asks for a reset and also clears
    // vblankBroken and badWaits, since waits that failed on one output say nothing about the next.
    Graphics::Flip();
    g_DebugActivation = false;
    EXPECT_EQ(g_FramePacing.resetPending, 1);
    EXPECT_FALSE(g_FramePacing.vblankBroken);
    EXPECT_EQ(g_FramePacing.badWaits, 0);
    EXPECT_NE(DebugText().find("Flip() calling to reset in response to monitor change detection\n"), std::string::npos);
    uint32_t presents = d3d11::TestHook_LastPresent().count;
    Graphics::Flip();
    EXPECT_EQ(d3d11::TestHook_LastPresent().count, presents);
    FrameTimer_HandleResetPending();
    Graphics::Flip();
    EXPECT_EQ(d3d11::TestHook_LastPresent().count, presents + 1);
}

}  // namespace
}  // namespace graphics_test
