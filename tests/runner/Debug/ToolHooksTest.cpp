// The hooks through which the modules below the developer tools reach them:
// the command line, the frame and the input ask the debugger and the overlay
// only through what Runner_InstallCoreHooks installs, and do without until
// then.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/CoreHooks.h"
#include "runner/Debug/DebugOverlay.h"
#include "runner/Debug/Debugger.h"
#include "runner/Debug/DebuggerHooks.h"
#include "runner/Debug/OverlayHooks.h"
#include "runner/Support/Timing.h"
#include "runner/Win32/Win32_Process.h"

namespace {

int s_pumped = 0;
void CountingPump() { ++s_pumped; }

// Time stands still during the test, so the overlay's timings cannot vary from run to run.
int64_t FixedClock() { return 5000000; }

const char* FeedPort(void* context) {
    auto* args = static_cast<std::vector<std::string>*>(context);
    static std::string taken;
    // The text is copied into a static string before the element is erased, so the returned
    // pointer stays valid until the next call. The list must not be empty, as front() needs an
    // element.
    taken = args->front();
    args->erase(args->begin());
    return taken.c_str();
}

std::vector<std::string> BlockNames() {
    std::vector<std::string> names;
    for (int32_t i = 0; i < g_DebugOverlay.blockCount; ++i) names.emplace_back(g_DebugOverlay.blocks[i].name);
    return names;
}

class ToolHooksTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The overlay's state is one global, so it is saved whole and replaced by a fresh one; the
        // counts of blocks below start from zero.
        savedOverlay = g_DebugOverlay;
        g_DebugOverlay = DebugOverlayState{};
        DebugOverlay_Init();
        Timing_SetClockOverride(FixedClock);
        s_pumped = 0;
    }
    void TearDown() override {
        // The test takes the hooks out, and code that runs later in the same process expects them,
        // so they are installed again even after a failed check.
        Runner_InstallCoreHooks();
        Timing_SetClockOverride(nullptr);
        g_DebugOverlay = savedOverlay;
        g_DebuggerOptions = DebuggerOptions{};
    }
    DebugOverlayState savedOverlay{};
};

TEST_F(ToolHooksTest, WithoutTheHooksNothingReachesTheToolsAndWithThemEverything) {
    Overlay_SetHooks(nullptr);
    Debugger_SetHooks(nullptr);
    Win32_SetMessagePump(nullptr);

    std::vector<std::string> args = {"6510"};
    EXPECT_FALSE(Debugger_HookCommandLineSwitch("-debugger", FeedPort, &args));
    EXPECT_EQ(args.size(), 1u);  // the argument was not taken
    EXPECT_FALSE(Debugger_HookIsConnected());
    EXPECT_FALSE(Debugger_HookIsPaused());
    Debugger_HookTick();
    Debugger_HookOnRoomSwitch();
    { const DebugModalScope modal; }
    // The pair must be harmless without hooks: it may neither open a frame nor add a block.
    Overlay_TimingBegin(kTimingColourWait, "TimingWait");
    Overlay_TimingEnd();
    EXPECT_FALSE(g_DebugOverlay.frameStarted);
    EXPECT_EQ(g_DebugOverlay.blockCount, 0);
    EXPECT_EQ(Overlay_RealFrameRate(), 0.0f);
    EXPECT_FALSE(Overlay_WantsKeyboard());
    EXPECT_FALSE(Overlay_WantsMouse());
    // With no pump set the call simply returns.
    Win32_PumpMessages();

    Win32_SetMessagePump(CountingPump);
    Win32_PumpMessages();
    EXPECT_EQ(s_pumped, 1);

    Runner_InstallCoreHooks();
    EXPECT_TRUE(Debugger_HookCommandLineSwitch("-debugger", FeedPort, &args));
    // The switch was accepted, and its handler took "6510" through FeedPort and read it as a
    // number.
    EXPECT_EQ(g_DebuggerOptions.port, 6510);
    // "-debug" is only the beginning of a known switch and must not match. The list is empty by
    // now, so the handler may not ask FeedPort for an argument either.
    EXPECT_FALSE(Debugger_HookCommandLineSwitch("-debug", FeedPort, &args));
    EXPECT_EQ(Debugger_HookIsPaused(), Debug_IsPaused());
    Overlay_TimingBegin(kTimingColourWait, "TimingWait");
    EXPECT_TRUE(g_DebugOverlay.frameStarted);
    // The first block of a frame opens the enclosing "Total" block before its own.
    EXPECT_EQ(BlockNames(), (std::vector<std::string>{"Total", "TimingWait"}));
    Overlay_TimingEnd();
    // Only "TimingWait" has been closed; "Total" stays open until Overlay_FrameEnd, which also
    // ends the frame and advances the counter.
    EXPECT_EQ(g_DebugOverlay.depth, 1);
    const uint32_t frames = g_DebugOverlay.frameCounter;
    Overlay_FrameEnd();
    EXPECT_FALSE(g_DebugOverlay.frameStarted);
    EXPECT_EQ(g_DebugOverlay.frameCounter, frames + 1);
    // The installed pump is the window's, not the one set before.
    Win32_PumpMessages();
    EXPECT_EQ(s_pumped, 1);
}

}  // namespace
