// The game harness itself: the fixture room holds the instances asked for,
// frames step on the harness clock, and each harness starts from the fixed
// seed in a temporary folder of its own that goes with it.
#include <gtest/gtest.h>

#include <filesystem>

#include "runner/Object/Instance.h"
#include "runner/Room/Room.h"
#include "runner/Run/EngineGlobals.h"
#include "runner/Run/FrameTick.h"
#include "tests/game/GameHarness.h"

namespace {

using game_test::GameHarness;

class GameHarnessTest : public game_test::GameTest {};

TEST_F(GameHarnessTest, FixtureRoomHoldsTheChosenInstancesAndSteps) {
    wad_test::ConsoleCapture capture;
    std::string folder;
    {
        GameHarness game({{0, 40, 8}, {0, 100, 50}});
        ASSERT_TRUE(game.Load()) << capture.Errors();
        folder = game.Folder();
        EXPECT_TRUE(std::filesystem::is_directory(folder + "/save"));
        EXPECT_EQ(Random_GetSeed(), GameHarness::kSeed);
        ASSERT_NE(g_RunRoom, nullptr);
        int count = 0;
        for (const CInstance* i = g_RunRoom->active.first; i != nullptr; i = i->roomNext) ++count;
        EXPECT_EQ(count, 2);
        EXPECT_EQ(game.Step(3), 3);
        EXPECT_EQ(g_FrameCounter, 3);
        // Placed where the room put them; obj_mover's Create moves each to
        // (16, 32) and its steps pace 2, 2, -2.
        int placed = 0;
        for (const CInstance* i = g_RunRoom->active.first; i != nullptr; i = i->roomNext) {
            placed += (i->xstart == 40.0f && i->ystart == 8.0f) || (i->xstart == 100.0f && i->ystart == 50.0f);
            EXPECT_EQ(i->x, 18.0f);
            EXPECT_EQ(i->y, 32.0f);
        }
        EXPECT_EQ(placed, 2);
    }
    EXPECT_FALSE(std::filesystem::exists(folder)) << "the temporary folder goes with the harness";
}

TEST_F(GameHarnessTest, EmptyRoomLoadsAndSteps) {
    wad_test::ConsoleCapture capture;
    GameHarness game({});
    ASSERT_TRUE(game.Load()) << capture.Errors();
    ASSERT_NE(g_RunRoom, nullptr);
    EXPECT_EQ(g_RunRoom->active.first, nullptr);
    EXPECT_EQ(game.Step(2), 2);
}

}  // namespace
