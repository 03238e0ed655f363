// The demonstration game stepped frame by frame through the harness: its
// speed is applied, its start hook runs once, and each frame draws and keeps
// delta_time on the harness's clock.
#include <gtest/gtest.h>

#include "game/Game.h"
#include "runner/Code/GC.h"
#include "runner/Function/Function.h"
#include "runner/Runner/General.h"
#include "runner/Variable/JSObject.h"
#include "runner/Variable/ObjectTable.h"
#include "runner/Variable/VariableNames.h"
#include "tests/runner/Runner/WadTestSupport.h"
#include "tests/support/FrameHarness.h"

namespace {

int g_demoDraws = 0;
int g_demoStarts = 0;

// Looking up $PRINT tells whether the table is already filled: a table that has that row is left
// alone, so a repeated call does not register the builtins again.
void RegisterFrameDemoBuiltins() {
    int32_t row;
    if (!Function_Find("$PRINT", &row)) JS_RegisterBuiltins();
}

class DemoFrameTest : public wad_test::WadTest {
protected:
    void SetUp() override {
        WadTest::SetUp();
        ObjectTable_Init();
        for (GCGeneration& g : g_GCGenerations) GCGeneration_Reset(&g);
        g_GCActive = true;
        g_GCRootStack.depth = 0;
        Script_ForgetStaticObjects();
        // Empties the table first, so that rows left by an earlier test cannot make the
        // registrar's $PRINT lookup succeed and skip registration.
        Function_FreeTable();
        Wad_SetBuiltinRegistrar(RegisterFrameDemoBuiltins);
        Wad_SetDescriptorSource(QXC_GetDescriptor);
        Win32_SetGameFilePath(VN_GAME_DATA_FILE);
        // The counters are globals and outlive a test; without this a second test would start from
        // the first one's counts.
        g_demoDraws = g_demoStarts = 0;
        g_FrameStages.runStart = [] { ++g_demoStarts; };
    }
    void TearDown() override {
        // The stage table is global too, so the hook would otherwise go on counting starts in
        // later tests.
        g_FrameStages.runStart = nullptr;
        Script_ForgetStaticObjects();
        WadTest::TearDown();
        Win32_SetGameFilePath(nullptr);
        Function_FreeTable();
        Variable_Init(0, 0);
        Variable_InitSlotNames(0);
    }
};

TEST_F(DemoFrameTest, FramesRunAtTheGamesSpeedOnTheHarnessClock) {
    wad_test::ConsoleCapture capture;
    FrameHarness harness;
    ASSERT_TRUE(harness.Load()) << capture.Errors();
    // Checked before any Step: the start hook has already run during Load.
    EXPECT_EQ(g_demoStarts, 1);
    ASSERT_TRUE(g_General.hasGameSpeed);
    EXPECT_EQ(GameSpeed_GetFPS(&g_GameSpeed), static_cast<double>(g_General.gameSpeed));
    harness.SetDraw([] { ++g_demoDraws; });
    // Read after Load, so the difference below covers the five stepped frames alone.
    const int64_t start = FrameHarness::Now();
    EXPECT_EQ(harness.Step(5), 5);
    EXPECT_EQ(g_demoDraws, 5);
    EXPECT_EQ(g_FrameCounter, 5);
    EXPECT_EQ(g_FrameTiming.frameCount, 5);
    EXPECT_EQ(FrameHarness::Now() - start, 5 * harness.Period()) << "no frame waited";
    // Holds the last frame's time, not the sum: one period after five frames, while the clock has
    // moved five.
    EXPECT_EQ(g_FrameTiming.deltaTime, harness.Period());
    EXPECT_EQ(g_FrameTiming.targetFps, static_cast<int32_t>(g_General.gameSpeed));
}

}  // namespace
