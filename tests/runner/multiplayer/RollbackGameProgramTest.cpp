// The whole program under a rollback sync test: `vantorine_rollback_game`, a
// compiled fixture whose controller defines a managed player object and its
// input and starts a two-player sync test. Player 0 reads recorded keyboard
// input (played back with "-inputplayback"), player 1 the sync test's random
// input; each player draws from the generator every step. Every frame is
// simulated, saved, replayed from the previous state and checksummed. The
// deterministic game passes 300 frames without a checksum line; with the
// leak switch one player variable copies a counter kept outside the state,
// and every checked frame reports the checksum and a diff naming it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "runner/Function/Random.h"
#include "runner/IO/IO_Main.h"
#include "runner/IO/IO_Record.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Win32/Win32_Window.h"
#include "tests/support/ChildProcess.h"

namespace rollback_game_program_test {
namespace {

constexpr int32_t kVkLeft = 37;
constexpr int32_t kVkRight = 39;

// A recorded session of `frames` frames: the right arrow held for frames
// [20, 80), the left arrow for [120, 150).
std::vector<uint8_t> Session(int32_t frames) {
    RandomState before;
    Random_GetState(&before);
    Window_ClearPointers();
    IO_Record_Reset();
    IO_Init();
    IO_StartFrame();
    IO_Record_SetText("window 64x64");
    IO_Record_Start(5);
    for (int32_t k = 0; k < frames; ++k) {
        if (k == 20) IO_OnKeyDown(kVkRight, 0, false);
        if (k == 80) IO_OnKeyUp(kVkRight, 0);
        if (k == 120) IO_OnKeyDown(kVkLeft, 0, false);
        if (k == 150) IO_OnKeyUp(kVkLeft, 0);
        IO_StartFrame();
    }
    int32_t size = 0;
    uint8_t* bytes = IO_Record_CompressedBytes(&size);
    std::vector<uint8_t> out(bytes, bytes + size);
    VN_FREE(bytes);
    IO_Record_Reset();
    IO_End();
    Window_ClearPointers();
    Random_SetState(&before);
    return out;
}

struct PlayerLine {
    int32_t player;
    double travel;
    double total;
};

std::vector<PlayerLine> PlayerLines(const std::string& output) {
    std::vector<PlayerLine> out;
    std::istringstream in(output);
    std::string line;
    while (std::getline(in, line)) {
        PlayerLine p{};
        if (std::sscanf(line.c_str(), "player %d travel %lf total %lf", &p.player, &p.travel, &p.total) == 3)
            out.push_back(p);
    }
    return out;
}

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

class RollbackGameProgram : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/vn_rollback_game_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        const std::vector<uint8_t> bytes = Session(340);
        std::ofstream f(dir + "/session.rec", std::ios::binary);
        f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }
    ChildProcessResult Run(const std::string& environment) {
        return RunChildProcess("cd '" + dir + "' && " + environment + " XDG_DATA_HOME='" + dir +
                               "/xdg' SDL_VIDEODRIVER=offscreen timeout -s TERM 120 '" VN_ROLLBACK_GAME_EXE
                               "' -noaudio -fixedstep -debugoutput debug.txt -inputplayback session.rec -game '"
                               VN_ROLLBACK_GAME_DATA "' 2>&1");
    }
    std::string dir;
};

TEST_F(RollbackGameProgram, ADeterministicGamePassesThreeHundredCheckedFrames) {
    const ChildProcessResult r = Run("");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("end frame 300"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("Checksum for frame"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("does not match saved frame number"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("diff in"), std::string::npos) << r.output;
    const std::vector<PlayerLine> players = PlayerLines(r.output);
    ASSERT_EQ(players.size(), 2u) << r.output;
    for (const PlayerLine& p : players) {
        SCOPED_TRACE("player " + std::to_string(p.player));
        // 300 draws of irandom(99): far from 0 and from 300 * 99.
        EXPECT_GT(p.total, 300 * 20);
        EXPECT_LT(p.total, 300 * 80);
        // The recorded input: 60 frames right, then 30 left, 2 pixels each.
        if (p.player == 0) {
            EXPECT_EQ(p.travel, 2 * (60 - 30));
        }
    }
    EXPECT_NE(players[0].player, players[1].player);
    EXPECT_NE(players[0].total, players[1].total) << "the players' draws interleave";
}

TEST_F(RollbackGameProgram, AValueFromOutsideTheStateIsCaughtEveryCheckedFrame) {
    const ChildProcessResult r = Run("VN_ROLLBACK_LEAK=1");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("end frame 20"), std::string::npos) << r.output;
    // Frame 1 is never replayed; every later frame differs in both players.
    EXPECT_GE(Count(r.output, "Checksum for frame"), 18u) << r.output;
    EXPECT_NE(r.output.find("Checksum for frame 2 does not match saved"), std::string::npos) << r.output;
    EXPECT_GE(Count(r.output, "(obj_player) diff in varMap.drift:"), 2 * 18u) << r.output;
    EXPECT_EQ(Count(r.output, "diff in varMap.total"), 0u) << "the drawn numbers stay in step";
    EXPECT_EQ(Count(r.output, "diff in varMap.x"), 0u);
    EXPECT_NE(r.output.find("** state summary **"), std::string::npos);
}

}  // namespace
}  // namespace rollback_game_program_test
