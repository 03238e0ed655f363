// The overlay's frame: timing blocks between its begin and end steps, the
// real frame rate, the frame counter and the input queries; and a whole
// frame tick on an offscreen device, which times its phases and profiles
// its scopes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/d3d11/D3D11.h"
#include "platform/win32/Window.h"
#include "runner/Debug/DebugOverlay.h"
#include "runner/Debug/Profiler.h"
#include "runner/Graphics/FrameTiming.h"
#include "runner/Graphics/Graphics.h"
#include "runner/Graphics/RenderStateManager.h"
#include "runner/Graphics_API/DirectX11/DX11_Globals.h"
#include "runner/Option/Options.h"
#include "runner/Platform/JobManager.h"
#include "runner/Run/GlobalVariables.h"
#include "runner/Support/Timing.h"
#include "runner/Win32/SharedRunnerBlock.h"
#include "runner/Win32/Win32_Main.h"
#include "tests/runner/Run/FrameWorld.h"

namespace {

// A clock that advances by s_step at every reading.
struct StepClock {
    // Readings are in microseconds: a frame 20000 long has to give 1000000 / 20000 = 50 frames per
    // second.
    static inline int64_t now = 0;
    static inline int64_t step = 0;
    // The clock moves first and then answers, so with now at 1000000 and step 1 the first reading
    // is 1000001. With step 0 it stands still until a test adds to now.
    static int64_t Read() { return now += step; }
};

// Names come back in the order the blocks were opened, so a nested block follows its parent.
// Blocks already closed stay in the list.
std::vector<std::string> BlockNames() {
    std::vector<std::string> names;
    for (int32_t i = 0; i < g_DebugOverlay.blockCount; ++i) names.emplace_back(g_DebugOverlay.blocks[i].name);
    return names;
}

class DebugOverlayTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The overlay is one global object, so it is kept by value here and put back whole in
        // TearDown. Each test then starts from a blank state that has only been through
        // DebugOverlay_Init.
        saved = g_DebugOverlay;
        g_DebugOverlay = DebugOverlayState{};
        DebugOverlay_Init();
        StepClock::now = 1000000;
        StepClock::step = 0;
        Timing_SetClockOverride(StepClock::Read);
    }
    void TearDown() override {
        Timing_SetClockOverride(nullptr);
        g_DebugOverlay = saved;
        // The flag words lie outside DebugOverlayState, so restoring the saved copy does not cover
        // them. They are cleared to zero, not returned to earlier values.
        g_DebugOverlayFlags[0] = g_DebugOverlayFlags[1] = 0;
    }
    DebugOverlayState saved{};
};

TEST_F(DebugOverlayTest, InitSetsTheScaleAndBlocksOpenedBeforeTheFrameAreDropped) {
    EXPECT_EQ(g_DebugOverlay.frameTimeScale, 66666.664f);
    EXPECT_EQ(g_DebugOverlay.depth, 0);
    EXPECT_FALSE(g_DebugOverlay.frameStarted);

    // The wait before the renderer's frame start opens the frame itself...
    DebugOverlay_TimingBegin(kTimingColourWait, "TimingWait");
    // Opening any block while no frame is started opens "Total" first, which is why "Total" takes
    // slot 0 and "TimingWait" slot 1.
    EXPECT_TRUE(g_DebugOverlay.frameStarted);
    EXPECT_EQ(BlockNames(), (std::vector<std::string>{"Total", "TimingWait"}));
    DebugOverlay_TimingEnd();
    // ...and the frame start drops it.
    DebugOverlay_BeginFrame();
    EXPECT_EQ(BlockNames(), (std::vector<std::string>{"Total"}));
    EXPECT_EQ(g_DebugOverlay.blocks[0].colour, 0xFF000080u);
    EXPECT_EQ(g_DebugOverlay.depth, 1);

    DebugOverlay_TimingBegin(kTimingColourUpdate, "Update");
    DebugOverlay_TimingBegin(kTimingColourDraw, "Draw");
    // Depth counts the blocks still open: "Total", "Update" and "Draw" make 3. The two ends bring
    // it back to 1, and DebugOverlay_EndFrame closes "Total" and leaves 0.
    EXPECT_EQ(g_DebugOverlay.depth, 3);
    DebugOverlay_TimingEnd();
    DebugOverlay_TimingEnd();
    DebugOverlay_EndFrame();
    // The end of the frame keeps the block list; the next frame start is what empties it.
    EXPECT_EQ(BlockNames(), (std::vector<std::string>{"Total", "Update", "Draw"}));
    EXPECT_EQ(g_DebugOverlay.depth, 0);
    EXPECT_FALSE(g_DebugOverlay.frameStarted);
    // With no block open an end does nothing.
    const DebugTimingBlock before = g_DebugOverlay.blocks[0];
    DebugOverlay_TimingEnd();
    EXPECT_EQ(g_DebugOverlay.blocks[0].end, before.end);
    // Depth has to stop at 0; a negative depth would upset the nesting of the blocks opened next.
    EXPECT_EQ(g_DebugOverlay.depth, 0);
}

TEST_F(DebugOverlayTest, RealFrameRateComesFromTotalAndEachEndCountsOneFrame) {
    const uint32_t frames = g_DebugOverlay.frameCounter;
    DebugOverlay_BeginFrame();
    // The step is 0 in this fixture, so this addition is the whole length of "Total".
    StepClock::now += 20000;
    DebugOverlay_EndFrame();
    EXPECT_EQ(DebugOverlay_RealFrameRate(), 50.0f);
    EXPECT_EQ(g_DebugOverlay.frameCounter, frames + 1);
    RValue v{};
    ASSERT_TRUE(GV_FpsReal(nullptr, 0, &v));
    EXPECT_EQ(v.val, 50.0);

    // An end step without a begin step runs the begin step first.
    StepClock::now += 5000;
    // The missing begin step runs inside this call, after the 5000 were added, so "Total" starts
    // and ends at the same reading. Dividing by that zero length would give no usable rate.
    DebugOverlay_EndFrame();
    EXPECT_EQ(g_DebugOverlay.frameCounter, frames + 2);
    EXPECT_EQ(BlockNames(), (std::vector<std::string>{"Total"}));
    // A "Total" of no measurable length keeps the last rate.
    EXPECT_EQ(DebugOverlay_RealFrameRate(), 50.0f);
}

TEST_F(DebugOverlayTest, TheBlockAfterTheLastSlotIsNotRecordedAndItsEndClosesNothing) {
    DebugOverlay_BeginFrame();
    // Counting starts at 1 because "Total" already fills slot 0. Each block is closed at once, so
    // the list ends up full while only "Total" is open.
    for (int i = 1; i < kDebugTimingBlockCapacity; ++i) {
        DebugOverlay_TimingBegin(kTimingColourUpdate, "Update");
        DebugOverlay_TimingEnd();
    }
    EXPECT_EQ(g_DebugOverlay.blockCount, kDebugTimingBlockCapacity);
    DebugOverlay_TimingBegin(kTimingColourDraw, "Draw");
    EXPECT_EQ(g_DebugOverlay.blockCount, kDebugTimingBlockCapacity);
    EXPECT_EQ(g_DebugOverlay.depth, 1);
    StepClock::now += 10000;
    // This end pairs with the "Draw" that found no slot, so it must be swallowed. Were it to close
    // "Total" here, the frame would be 10000 long and the rate 100 instead of the 50 expected
    // below.
    DebugOverlay_TimingEnd();
    EXPECT_EQ(g_DebugOverlay.depth, 1);  // "Total" is still open
    // An end of 0 marks a block that has not been closed yet.
    EXPECT_EQ(g_DebugOverlay.blocks[0].end, 0);
    StepClock::now += 10000;
    DebugOverlay_EndFrame();
    EXPECT_EQ(DebugOverlay_RealFrameRate(), 50.0f);
    // The last slot still holds the block that filled it; the refused "Draw" did not overwrite it.
    EXPECT_STREQ(g_DebugOverlay.blocks[kDebugTimingBlockCapacity - 1].name, "Update");
}

TEST_F(DebugOverlayTest, InputQueriesAnswerFalseBeforeInitialisation) {
    // Nonzero flags alone must not make either query answer true in the state this fixture sets
    // up.
    g_DebugOverlayFlags[0] = 0x40000002u;
    EXPECT_FALSE(DebugOverlay_WantsKeyboard());
    EXPECT_FALSE(DebugOverlay_WantsMouse());
    const DebugOverlayState before = g_DebugOverlay;
    DebugOverlay_AddInputCharacter('a');
    EXPECT_EQ(g_DebugOverlay.frameCounter, before.frameCounter);
    ShutdownHook_Empty();
}

// A frame tick with the runner's own frame on a hidden offscreen window.
class FrameTickTimingTest : public FrameWorld {
protected:
    void SetUp() override {
        FrameWorld::SetUp();
        savedOverlay = g_DebugOverlay;
        g_DebugOverlay = DebugOverlayState{};
        // The last argument 0 keeps a driver already chosen in the environment. The variable has
        // to be set before InitVideo, when SDL picks its driver.
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        SharedRunnerBlock_Init();
        ASSERT_TRUE(win32::InitVideo());
        window = win32::CreateGameWindow("test", 64, 64, true);
        ASSERT_NE(window, nullptr);
        d3d11::TestHook_Reset();
        ASSERT_TRUE(Graphics::InitGraphics(window, 64, 64, 0));

        StepClock::now = 1000000;
        // Every reading is one microsecond after the one before, so "Total" can't have zero length
        // and the strict comparisons in the test hold.
        StepClock::step = 1;
        Timing_SetClockOverride(StepClock::Read);
        savedPacing = g_FramePacing;
        savedJobs = g_pJobManager;
        savedRunning = g_Running;
        g_pJobManager = nullptr;
        g_Running = true;
        g_FramePacing.timingMethod = 1;
        g_FramePacing.monitorRefreshRate = 1000;  // never paced by vertical sync
        // Sleeping moves the fake clock instead of blocking. A real sleep would leave that clock
        // where it was, and the wait would creep on by one microsecond per reading.
        g_FramePacing.sleep = [](int64_t us) { StepClock::now += us; };
        Run_InitFrameTiming();
        // This hook goes in after Run_InitFrameTiming has set the timing up. No copy of
        // g_FrameTiming is saved; TearDown runs Run_InitFrameTiming again instead.
        g_FrameTiming.sleep = [](int64_t us) { StepClock::now += us; };
        Run_ResetFrameTiming();
    }
    void TearDown() override {
        // The test body starts the profiler, but it is shut down here so that this also happens
        // when a failed ASSERT leaves the test early.
        g_Profiler.Shutdown();
        Timing_SetClockOverride(nullptr);
        g_FramePacing = savedPacing;
        g_pJobManager = savedJobs;
        g_Running = savedRunning;
        Run_InitFrameTiming();
        Graphics::NextBatchFrame();
        Graphics::Shutdown();
        RenderStateManager::InitDefaults();
        d3d11::TestHook_Reset();
        // The window outlives the graphics that were initialised on it. It is null when SetUp
        // stopped before creating it, since TearDown runs even then.
        if (window != nullptr) win32::DestroyGameWindow(window);
        g_DebugOverlay = savedOverlay;
        FrameWorld::TearDown();
    }

    win32::WindowHandle window{};
    DebugOverlayState savedOverlay{};
    FramePacing savedPacing{};
    JobManager* savedJobs = nullptr;
    bool savedRunning = false;
};

TEST_F(FrameTickTimingTest, TheTickTimesItsPhasesInsideTotalAndProfilesItsScopes) {
    g_Profiler.Init(nullptr, 0);
    g_Profiler.SetEnabled(true);
    const uint32_t frames = g_DebugOverlay.frameCounter;
    Run_FrameTick();

    // The wait came before the frame start and is gone.
    EXPECT_EQ(BlockNames(), (std::vector<std::string>{"Total", "Garbage Collector", "IO&Quor", "Update", "Draw",
                                                      "Garbage Collector"}));
    const DebugTimingBlock* b = g_DebugOverlay.blocks;
    // Colours match the expected names by index, so both "Garbage Collector" blocks, 1 and 5,
    // share one value.
    const uint32_t colours[] = {0xFF000080u, 0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFF00FFFFu, 0xFFFF0000u};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(b[i].colour, colours[i]) << i;
        EXPECT_LE(b[i].start, b[i].end) << i;
        // Phases follow one another without overlap. The check starts at 2 because the neighbour
        // before block 1 is "Total", which encloses it and ends after it.
        if (i >= 2) {
            EXPECT_LE(b[i - 1].end, b[i].start) << i;
        }
        if (i > 0) {
            EXPECT_GT(b[i].start, b[0].start) << i;
            EXPECT_LT(b[i].end, b[0].end) << i;
        }
    }
    EXPECT_EQ(g_DebugOverlay.frameCounter, frames + 1);
    // The expected rate is worked out from the recorded block, as the number of clock readings in
    // a tick is not fixed here: a length of 40 would give 25000.
    EXPECT_EQ(DebugOverlay_RealFrameRate(), 1000000.0f / float(b[0].end - b[0].start));

    // The profiler's tree: the wait, the frame start, the step with the
    // update's phases under it, the frame end.
    EXPECT_EQ(g_Profiler.frameCount, 1u);
    // Collects the keys of a node's direct children in sibling order. Links are indices into the
    // node array, -1 ends the chain, and the top four bits of a key are masked off before
    // comparing.
    auto children = [](int32_t node) {
        std::vector<uint32_t> keys;
        for (int32_t c = g_Profiler.nodes[node].firstChild; c != -1; c = g_Profiler.nodes[c].nextSibling)
            keys.push_back(g_Profiler.nodes[c].key & 0x0FFFFFFFu);
        return keys;
    };
    EXPECT_EQ(children(0), (std::vector<uint32_t>{kProfileRoomSpeedSync, kProfileStartFrame, kProfileDoAStep,
                                                  kProfileEndFrame}));
    int32_t step = -1;
    for (int32_t c = g_Profiler.nodes[0].firstChild; c != -1; c = g_Profiler.nodes[c].nextSibling)
        if ((g_Profiler.nodes[c].key & 0x0FFFFFFFu) == kProfileDoAStep) step = c;
    // This must be an ASSERT: going on with -1 would index in front of the node array.
    ASSERT_NE(step, -1);
    const std::vector<uint32_t> phases = children(step);
    // The phases are only looked for, in any order and among possible others, while the root's
    // children above must match exactly.
    for (uint32_t id : {kProfileHandleStep, kProfileUpdateActiveLists, kProfileHandleAlarm,
                        kProfileHandleInstanceMovement, kProfileHandleOther, kProfileHandleCollision}) {
        EXPECT_NE(std::find(phases.begin(), phases.end(), id), phases.end()) << id;
    }
    // Zero means that every scope opened during the tick was closed again.
    EXPECT_EQ(g_Profiler.scopeCount, 0);

    // With the profiler off the tick records nothing more.
    g_Profiler.SetEnabled(false);
    const int32_t nodes = g_Profiler.nodeCount;
    Run_FrameTick();
    EXPECT_EQ(g_Profiler.frameCount, 1u);
    EXPECT_EQ(g_Profiler.nodeCount, nodes);
    // The overlay counts its frames whether or not the profiler is on, so the second tick still
    // adds one.
    EXPECT_EQ(g_DebugOverlay.frameCounter, frames + 2);
}

}  // namespace
