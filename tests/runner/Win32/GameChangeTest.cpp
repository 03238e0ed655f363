// game_change's launch: the failed start keeps the game, the new process
// gets its folder, arguments and the block's handle, and the old one waits
// for the hand-over counter, the child's end or the time limit.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/win32/FileSystem.h"
#include "runner/Function/Function.h"
#include "runner/Win32/GameChange.h"
#include "runner/Win32/SharedRunnerBlock.h"

namespace {

int g_exitCode = -100;
int g_shutDowns = 0;

class GameChange : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/vn-gamechange-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        oldCwd = win32::GetCurrentDirectory();
        ASSERT_EQ(chdir(dir.c_str()), 0);
        g_exitCode = -100;
        g_shutDowns = 0;
        g_GameChangeHooks.exit = [](int code) { g_exitCode = code; };
        g_GameChangeHooks.shutDown = [] { ++g_shutDowns; };
        g_GameChangeHooks.timeoutMilliseconds = 5000;
        SharedRunnerBlock_Init();
    }
    void TearDown() override {
        g_GameChangeHooks = GameChangeHooks();
        // The block is the process's: what the changes wrote into it goes.
        if (g_SharedRunnerBlock != nullptr) SharedRunnerBlock_SetDefaults(g_SharedRunnerBlock);
        unsetenv("VANTORINE_RUNNER_BLOCK_HANDLE");
        EXPECT_EQ(chdir(oldCwd.c_str()), 0);
        std::system(("rm -rf '" + dir + "'").c_str());
    }
    // Runs Game_Change and gives what it printed.
    std::string Change(const char* program, const char* parameters, const char* folder) {
        testing::internal::CaptureStdout();
        Game_Change(program, parameters, folder);
        return testing::internal::GetCapturedStdout();
    }
    static std::string Read(const std::string& path) {
        std::ifstream f(path);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    std::string dir, oldCwd;
};

TEST_F(GameChange, AFailedStartKeepsTheGameAndClearsTheVariable) {
    const std::string out = Change("/no/such/runner", "-game x.win", "");
    EXPECT_NE(out.find("CreateProcess() failed with error code: 0x2\n"), std::string::npos) << out;
    EXPECT_EQ(std::getenv("VANTORINE_RUNNER_BLOCK_HANDLE"), nullptr);
    EXPECT_EQ(g_exitCode, -100);
    EXPECT_EQ(g_shutDowns, 0);
    // A missing folder fails the start the same way.
    const std::string missing = Change("/bin/true", "", "/no/such/folder");
    EXPECT_NE(missing.find("CreateProcess() failed with error code: 0x2\n"), std::string::npos) << missing;
    EXPECT_EQ(g_exitCode, -100);
}

TEST_F(GameChange, TheNewProcessGetsItsFolderArgumentsAndTheBlock) {
    mkdir((dir + "/next").c_str(), 0777);
    const std::string script =
        "pwd > seen; printf '%s|' \"$@\" >> seen; echo >> seen; echo \"$VANTORINE_RUNNER_BLOCK_HANDLE\" >> seen";
    std::ofstream(dir + "/next/child.sh") << script << "\n";
    const std::string out = Change("/bin/sh", "child.sh one \"two words\"", (dir + "/next").c_str());
    EXPECT_EQ(g_exitCode, 1) << out;  // the child ended without taking over
    EXPECT_NE(out.find("game_change: the new runner ended before it took over\n"), std::string::npos) << out;
    EXPECT_EQ(g_shutDowns, 1);
    std::istringstream seen(Read(dir + "/next/seen"));
    std::string folder, args, handle;
    std::getline(seen, folder);
    std::getline(seen, args);
    std::getline(seen, handle);
    EXPECT_EQ(folder, dir + "/next");
    EXPECT_EQ(args, "one|two words|");
    EXPECT_FALSE(handle.empty());
    EXPECT_EQ(std::getenv("VANTORINE_RUNNER_BLOCK_HANDLE"), nullptr);  // not left for later children
}

TEST_F(GameChange, TheOldRunnerEndsWhenTheCounterMoves) {
    g_SharedRunnerBlock->presentCounter = 5;
    std::thread newRunner([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ++g_SharedRunnerBlock->presentCounter;  // what the new runner's first frames do
    });
    const std::string out = Change("/bin/sleep", "3", "");
    newRunner.join();
    EXPECT_EQ(g_exitCode, 0) << out;
    const pid_t child = static_cast<pid_t>(g_SharedRunnerBlock->childMainThreadId);
    EXPECT_GT(child, 0);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
}

TEST_F(GameChange, ANewRunnerThatNeverTakesOverTimesOut) {
    g_GameChangeHooks.timeoutMilliseconds = 150;
    const std::string out = Change("/bin/sleep", "3", "");
    EXPECT_EQ(g_exitCode, 1);
    EXPECT_NE(out.find("game_change: the new runner did not take over in time\n"), std::string::npos) << out;
    const pid_t child = static_cast<pid_t>(g_SharedRunnerBlock->childMainThreadId);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
}

TEST_F(GameChange, ThisRunnerAgainStartsBelowTheCurrentFolder) {
    mkdir((dir + "/sub").c_str(), 0777);
    // The test program itself stands in for the runner: it lists its tests
    // and ends.
    const std::string out = Change("", "--gtest_list_tests", "sub");
    EXPECT_NE(out.find("Setting workingdir to " + dir + "/sub\n"), std::string::npos) << out;
    EXPECT_EQ(g_exitCode, 1);
    // An empty folder is the current one.
    g_exitCode = -100;
    const std::string here = Change("", "--gtest_list_tests", "");
    EXPECT_NE(here.find("Setting workingdir to " + dir + "\n"), std::string::npos) << here;
    // A folder that does not fit is refused before anything starts.
    g_exitCode = -100;
    const std::string tooLong = Change("", "", std::string(300, 'x').c_str());
    EXPECT_NE(tooLong.find("is too long"), std::string::npos) << tooLong;
    EXPECT_EQ(g_exitCode, -100);
    EXPECT_EQ(g_shutDowns, 2);
    Game_Change(nullptr, "", "");  // nothing
    EXPECT_EQ(g_shutDowns, 2);
}

}  // namespace
