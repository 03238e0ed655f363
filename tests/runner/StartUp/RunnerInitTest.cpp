// What a pass's initialisation leaves behind for the pass it starts.
#include <gtest/gtest.h>

#include "runner/IO/LoadSave.h"
#include "runner/Object/Instance.h"
#include "runner/Run/InstanceQueues.h"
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

}  // namespace
