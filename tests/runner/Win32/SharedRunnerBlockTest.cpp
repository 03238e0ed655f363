#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runner/Code/Console.h"
#include "runner/Win32/SharedRunnerBlock.h"

extern char** environ;

namespace {

constexpr const char* kRoleVariable = "VN_TEST_RUNNER_BLOCK_ROLE";
constexpr const char* kHandleVariable = "VANTORINE_RUNNER_BLOCK_HANDLE";

// Child processes of these tests are this program started again with a role
// in the environment; they do their part before the test runner starts and
// end there.
[[noreturn]] void RunChildRole(const char* role) {
    if (std::strcmp(role, "inherit") == 0) {
        SharedRunnerBlock_Init();
        const char* left = std::getenv(kHandleVariable);
        std::printf("inherited=%d variable=%s width=%d counter=%u\n", g_SharedRunnerBlockInherited ? 1 : 0,
                    left ? left : "(removed)", g_SharedRunnerBlock->clientWidth, g_SharedRunnerBlock->presentCounter);
        // The new process moves the present counter; the parent waits for it.
        g_SharedRunnerBlock->presentCounter += 1;
        std::fflush(stdout);
        _exit(0);
    }
    if (std::strcmp(role, "map") == 0) {
        SharedRunnerBlock_Init();  // must end the process when mapping fails
        std::printf("Init returned\n");
        std::fflush(stdout);
        _exit(2);
    }
    if (std::strcmp(role, "nofiles") == 0) {
        // No descriptor can be made, so no mapping: the block lives in the
        // process and nothing is published.
        // (A first console call while descriptors can still be made: the
        // undefined-behaviour sanitizer's type check needs a pipe once.)
        g_ErrorConsole->Output("%s", "");
        rlimit limit{3, 3};
        setrlimit(RLIMIT_NOFILE, &limit);
        SharedRunnerBlock_Init();
        SharedRunnerBlock_PublishHandle();
        const char* published = std::getenv(kHandleVariable);
        std::printf("inherited=%d width=%d fullscreen=%d published=%s\n", g_SharedRunnerBlockInherited ? 1 : 0,
                    g_SharedRunnerBlock->clientWidth, g_SharedRunnerBlock->fullscreenWidth,
                    published ? published : "(none)");
        std::fflush(stdout);
        _exit(0);
    }
    _exit(3);
}

[[maybe_unused]] const bool s_childRole = [] {
    if (const char* role = std::getenv(kRoleVariable)) RunChildRole(role);
    return false;
}();

struct ChildResult {
    int exitCode = -1;
    std::string output;
};

// Starts this program again (exec, so only inheritable descriptors pass) with
// the role and, when given, the handle variable; collects its standard output.
ChildResult RunChild(const char* role, const char* handleText) {
    std::vector<std::string> envTexts;
    for (char** e = environ; *e; ++e) {
        if (std::strncmp(*e, kRoleVariable, std::strlen(kRoleVariable)) == 0) continue;
        if (handleText && std::strncmp(*e, kHandleVariable, std::strlen(kHandleVariable)) == 0) continue;
        envTexts.push_back(*e);
    }
    envTexts.push_back(std::string(kRoleVariable) + "=" + role);
    if (handleText) envTexts.push_back(std::string(kHandleVariable) + "=" + handleText);
    std::vector<char*> envp;
    for (std::string& t : envTexts) envp.push_back(t.data());
    envp.push_back(nullptr);

    ChildResult result;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    char exe[] = "/proc/self/exe";
    char* argv[] = {exe, nullptr};
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc == 0) {
        char buf[512];
        ssize_t n;
        while ((n = read(fds[0], buf, sizeof(buf))) > 0) result.output.append(buf, static_cast<size_t>(n));
        int status = 0;
        waitpid(pid, &status, 0);
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    close(fds[0]);
    return result;
}

TEST(SharedRunnerBlock, DefaultsFollowTheTable) {
    SharedRunnerBlock b;
    std::memset(&b, 0x5A, sizeof(b));
    SharedRunnerBlock_SetDefaults(&b);
    EXPECT_EQ(b.clientWidth, 640);
    EXPECT_EQ(b.clientHeight, 480);
    EXPECT_EQ(b.windowWidth, 640);
    EXPECT_EQ(b.windowHeight, 480);
    EXPECT_EQ(b.windowX, 0);
    EXPECT_EQ(b.windowY, 0);
    EXPECT_EQ(b.fullscreenWidth, -1);
    EXPECT_EQ(b.fullscreenHeight, -1);
    EXPECT_EQ(b.minWidth, -1);
    EXPECT_EQ(b.maxWidth, -1);
    EXPECT_EQ(b.minHeight, -1);
    EXPECT_EQ(b.maxHeight, -1);
    EXPECT_EQ(b.hasFocus, 1);
    EXPECT_EQ(b.isFullscreen, 0);
    EXPECT_EQ(b.windowHandle, 0u);
    EXPECT_EQ(b.presentCounter, 0u);
    EXPECT_EQ(b.placement.length, 44u);
    // Everything else is zero, the unused bytes included.
    const unsigned char* raw = reinterpret_cast<const unsigned char*>(&b);
    for (size_t i : {32u, 36u, 40u, 44u, 68u, 80u, 84u, 96u}) {
        EXPECT_EQ(raw[i] | raw[i + 1] | raw[i + 2] | raw[i + 3], 0) << "offset " << i;
    }
}

TEST(SharedRunnerBlock, InitMapsANewBlockOncePerProcess) {
    ASSERT_EQ(std::getenv(kHandleVariable), nullptr);
    SharedRunnerBlock_Init();
    ASSERT_NE(g_SharedRunnerBlock, nullptr);
    EXPECT_FALSE(g_SharedRunnerBlockInherited);
    SharedRunnerBlock defaults;
    SharedRunnerBlock_SetDefaults(&defaults);
    EXPECT_EQ(std::memcmp(g_SharedRunnerBlock, &defaults, sizeof(defaults)), 0);

    // A later pass keeps the block and what was written into it.
    SharedRunnerBlock* first = g_SharedRunnerBlock;
    first->windowX = 77;
    SharedRunnerBlock_Init();
    EXPECT_EQ(g_SharedRunnerBlock, first);
    EXPECT_EQ(g_SharedRunnerBlock->windowX, 77);
    SharedRunnerBlock_SetDefaults(g_SharedRunnerBlock);
}

TEST(SharedRunnerBlock, ChildInheritsTheBlockThroughTheEnvironment) {
    SharedRunnerBlock_Init();
    g_SharedRunnerBlock->clientWidth = 1234;
    g_SharedRunnerBlock->presentCounter = 41;

    SharedRunnerBlock_PublishHandle();
    const char* published = std::getenv(kHandleVariable);
    ASSERT_NE(published, nullptr);
    const std::string handleText = published;
    EXPECT_EQ(handleText.find_first_not_of("0123456789ABCDEF"), std::string::npos) << handleText;

    const ChildResult child = RunChild("inherit", nullptr);
    SharedRunnerBlock_ClearHandle();
    EXPECT_EQ(std::getenv(kHandleVariable), nullptr);

    EXPECT_EQ(child.exitCode, 0) << child.output;
    EXPECT_EQ(child.output, "inherited=1 variable=(removed) width=1234 counter=41\n");
    // The child's write is seen here: both processes share one block.
    EXPECT_EQ(g_SharedRunnerBlock->presentCounter, 42u);

    // Once cleared, the handle is no longer passed on: a child given the same
    // text cannot map it.
    const ChildResult late = RunChild("map", handleText.c_str());
    EXPECT_EQ(late.exitCode, 1) << late.output;
    SharedRunnerBlock_SetDefaults(g_SharedRunnerBlock);
}

TEST(SharedRunnerBlock, ABadInheritedHandleEndsTheProcess) {
    const std::string tooLong(32, '1');
    const char* texts[] = {"", "zz", "12G", "-1", "7FFFFFFF", "FFFFFFFFFFFFFFFFF", tooLong.c_str(), "0"};
    for (const char* text : texts) {
        const ChildResult child = RunChild("map", text);
        EXPECT_EQ(child.exitCode, 1) << "handle '" << text << "': " << child.output;
        EXPECT_THAT(child.output, testing::MatchesRegex("Unable to map inherited SharedRunnerBlock \\(error [1-9][0-9]*\\)!\n"))
            << "handle '" << text << "'";
    }
}

TEST(SharedRunnerBlock, WithoutAMappingTheBlockIsLocalAndNotPublished) {
    const ChildResult child = RunChild("nofiles", nullptr);
    EXPECT_EQ(child.exitCode, 0) << child.output;
    EXPECT_EQ(child.output,
              "Unable to create file mapping for SharedRunnerBlock (error 24), game_change() will be unavailable\n"
              "inherited=0 width=640 fullscreen=-1 published=(none)\n");
}

}  // namespace
