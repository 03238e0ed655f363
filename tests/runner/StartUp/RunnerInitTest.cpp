// What a pass's initialisation leaves behind for the pass it starts.
#include <gtest/gtest.h>

#include "runner/Code/Error.h"
#include "runner/Function/Function.h"
#include "runner/Function/Function_Graphics.h"
#include "runner/IO/LoadSave.h"
#include "runner/Object/Instance.h"
#include "runner/Object/InstanceQueues.h"
#include "runner/StartUp.h"

namespace {

TEST(RunnerInitTest, EmptiesTheObjectAndDepthChangeQueues) {
    // Changes queued by an earlier pass whose instances are gone.
    auto* left = new CInstance(0, 0, 400001, -1, false);
    Run_QueueObjectChange(left);
    Run_QueueDepthChange(left);
    ASSERT_EQ(g_ObjectChangeCount, 1);
    ASSERT_EQ(g_DepthChangeCount, 1);
    ASSERT_TRUE(Runner_Init());
    EXPECT_EQ(g_ObjectChangeCount, 0);
    EXPECT_EQ(g_DepthChangeCount, 0);
    delete left;
    File_DeleteTempDirectory();
}

// The whole registration, as the start-up runs it: every group's names go in
// once, and the draw colour is white with full alpha afterwards (the 3D group
// sets it as it registers draw_flush, after the graphics group).
TEST(RunnerInitTest, RegisteringEveryGroupLeavesTheDrawColourWhite) {
    const uint32_t saved = g_DrawColour;
    g_DrawColour = 0xFF000000u;
    Function_FreeTable();
    g_ErrorsSuppressed = 1;
    g_ErrorNotedWhileSuppressed = 0;
    Builtins_RegisterAll();
    EXPECT_EQ(g_DrawColour, 0xFFFFFFFFu);
    EXPECT_EQ(g_ErrorNotedWhileSuppressed, 0) << "a name registered twice";
    g_ErrorsSuppressed = 0;
    g_ErrorNotedWhileSuppressed = 0;
    int32_t row = -1;
    EXPECT_TRUE(Function_Find("draw_flush", &row));
    EXPECT_TRUE(Function_Find("shader_set", &row));
    Function_FreeTable();
    g_DrawColour = saved;
}

}  // namespace
