// game_change with the real runner as the new process: it maps the inherited
// block, makes its window from it and moves the hand-over counter, upon
// which the old process ends with exit code 0.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "runner/Win32/GameChange.h"
#include "runner/Win32/SharedRunnerBlock.h"
#include "tests/runner/Runner/WadTestSupport.h"

namespace {

int g_handOverExit = -100;

TEST(GameChangeHandOver, TheNewRunnerTakesTheWindowOver) {
    char pattern[] = "/tmp/vn_gamechange_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    {
        datafile::DataFileWriter w;
        w.AddGeneral(wad_test::Header());
        w.AddStrings();
        const std::vector<uint8_t> bytes = w.Finish();
        std::ofstream f(dir + "/game.win", std::ios::binary);
        f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    SharedRunnerBlock_Init();
    g_SharedRunnerBlock->clientWidth = 320;
    g_SharedRunnerBlock->clientHeight = 200;
    g_handOverExit = -100;
    g_GameChangeHooks.exit = [](int code) { g_handOverExit = code; };
    g_GameChangeHooks.shutDown = [] {};
    g_GameChangeHooks.timeoutMilliseconds = 20000;
    const char* oldDriver = std::getenv("SDL_VIDEODRIVER");
    const std::string savedDriver = oldDriver != nullptr ? oldDriver : "";
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    // The new runner is killed at the end: its temporary folder goes below
    // the test's folder.
    const char* oldTemp = std::getenv("TMPDIR");
    const std::string savedTemp = oldTemp != nullptr ? oldTemp : "";
    setenv("TMPDIR", dir.c_str(), 1);
    const uint32_t before = g_SharedRunnerBlock->presentCounter;

    testing::internal::CaptureStdout();
    Game_Change(VN_RUNNER_EXE, "-game game.win -output trace.txt -debugoutput debug.txt", dir.c_str());
    const std::string out = testing::internal::GetCapturedStdout();

    const pid_t child = static_cast<pid_t>(g_SharedRunnerBlock->childMainThreadId);
    EXPECT_EQ(g_handOverExit, 0) << out;
    EXPECT_NE(g_SharedRunnerBlock->presentCounter, before);
    if (child > 0) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
    std::ifstream trace(dir + "/trace.txt");
    std::stringstream s;
    s << trace.rdbuf();
    EXPECT_NE(s.str().find("Entering main loop.\n"), std::string::npos) << s.str();
    // The window was made from the block: the new runner kept its size.
    EXPECT_EQ(g_SharedRunnerBlock->clientWidth, 320);
    EXPECT_EQ(g_SharedRunnerBlock->clientHeight, 200);

    g_GameChangeHooks = GameChangeHooks();
    if (oldDriver != nullptr) setenv("SDL_VIDEODRIVER", savedDriver.c_str(), 1); else unsetenv("SDL_VIDEODRIVER");
    if (oldTemp != nullptr) setenv("TMPDIR", savedTemp.c_str(), 1); else unsetenv("TMPDIR");
    std::system(("rm -rf '" + dir + "'").c_str());
}

}  // namespace
