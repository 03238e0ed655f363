/*
 * Checks the path texts the runner derives from the game file, the save area and the environment,
 * along with environment access, the executable path, standard output and the display frequency.
 * The directory and save prefix are computed on first use and then kept for the whole process, so
 * a test that changes their inputs calls Win32_FreeCachedTexts before asking again. Environment
 * variables are process-wide too, and EnvScope restores them when a test ends.
 */
#include <gtest/gtest.h>
#include <pwd.h>

#include <climits>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include <unistd.h>

#include "platform/win32/Environment.h"
#include "runner/Code/Console.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Win32/Win32_Main.h"
#include "runner/Win32/Win32_Support.h"

namespace {

// Sets environment variables for one test and puts the old values back.
class EnvScope {
public:
    // A null value removes the variable. The old value is saved only on the first call for a name,
    // so setting it again, as the table loops do, still restores what stood before the test.
    void Set(const char* name, const char* value) {
        if (!saved_.count(name)) {
            const char* old = std::getenv(name);
            // nullopt records a variable that was not set, which is different from one set to
            // empty text.
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    ~EnvScope() {
        for (auto& [name, value] : saved_) {
            if (value) {
                setenv(name.c_str(), value->c_str(), 1);
            } else {
                unsetenv(name.c_str());
            }
        }
    }

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

class Paths : public testing::Test {
protected:
    // These two variables take precedence over the XDG folders, so values inherited from the
    // caller's environment would change the expected prefixes.
    void SetUp() override {
        Win32_FreeCachedTexts();
        env.Set("localappdata", nullptr);
        env.Set("appdata", nullptr);
    }
    // Runs before the env member is destroyed, so the variables get their old values after the
    // cached texts and the save area are reset.
    void TearDown() override {
        Win32_FreeCachedTexts();
        Win32_SetGameFilePath(nullptr);
        Win32_SetSaveArea("", false);
        g_DebugConsoleObject.enabled = false;
    }
    EnvScope env;
};

// Only the last separator is rewritten: "/home/pat/games/fungi/data.win" gives
// "/home/pat/games/fungi\", with the earlier slashes untouched. Without a separator, or with a
// null path, the result is a lone backslash.
TEST_F(Paths, GameDirectoryKeepsTheLastSeparatorAsABackslash) {
    struct Case {
        const char* path;
        const char* directory;
    } cases[] = {
        {"/home/pat/games/fungi/data.win", "/home/pat/games/fungi\\"},
        {"C:\\Games\\Fungi\\data.win", "C:\\Games\\Fungi\\"},
        {"data.win", "\\"},  // no separator
        {"/data.win", "\\"},
        {"games/", "games\\"},
        // Mixed separators: the directory is up to the very last one.
        {"C:/Games\\Fungi\\data.win", "C:/Games\\Fungi\\"},
        {"/home/pat/game\\data.win", "/home/pat/game\\"},
        {nullptr, "\\"},
    };
    for (const Case& c : cases) {
        // Without this, each row after the first would get the first row's directory.
        Win32_FreeCachedTexts();
        Win32_SetGameFilePath(c.path);
        EXPECT_STREQ(Win32_GetGameDirectory(), c.directory) << (c.path ? c.path : "(null)");
    }
}

// A new game file path does not drop the kept directory; callers see the change only after the
// texts are freed.
TEST_F(Paths, CachedTextsStayUntilFreed) {
    Win32_SetGameFilePath("/a/b/data.win");
    EXPECT_STREQ(Win32_GetGameDirectory(), "/a/b\\");
    Win32_SetGameFilePath("/c/data.win");
    EXPECT_STREQ(Win32_GetGameDirectory(), "/a/b\\");
    Win32_FreeCachedTexts();
    EXPECT_STREQ(Win32_GetGameDirectory(), "/c\\");
}

// The roaming flag picks the config folder, otherwise the data folder is used. An unset, empty or
// relative XDG value falls back to .config or .local/share below HOME, and a trailing slash is
// dropped before the backslash is added.
TEST_F(Paths, SavePrePendFollowsTheXdgFolders) {
    struct Case {
        const char* dataHome;
        const char* configHome;
        const char* home;
        bool roaming;
        const char* expected;
    } cases[] = {
        {"/tmp/xdg-data", "/tmp/xdg-config", "/home/pat", false, "/tmp/xdg-data\\Fungi\\"},
        {"/tmp/xdg-data/", nullptr, "/home/pat", false, "/tmp/xdg-data\\Fungi\\"},
        {"/tmp/xdg-data", "/tmp/xdg-config", "/home/pat", true, "/tmp/xdg-config\\Fungi\\"},
        {nullptr, nullptr, "/home/pat", false, "/home/pat/.local/share\\Fungi\\"},
        {nullptr, nullptr, "/home/pat/", true, "/home/pat/.config\\Fungi\\"},
        // A relative XDG folder does not count.
        {"relative/data", "relative/config", "/home/pat", false, "/home/pat/.local/share\\Fungi\\"},
        {"", "", "/home/pat", true, "/home/pat/.config\\Fungi\\"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        env.Set("XDG_DATA_HOME", c.dataHome);
        env.Set("XDG_CONFIG_HOME", c.configHome);
        env.Set("HOME", c.home);
        Win32_FreeCachedTexts();
        Win32_SetSaveArea("Fungi", c.roaming);
        EXPECT_STREQ(Win32_GetSavePrePend(), c.expected);
    }
}

// localappdata serves the local save area and appdata the roaming one; the XDG folder set here is
// ignored.
TEST_F(Paths, SavePrePendPrefersTheEnvironmentText) {
    env.Set("localappdata", "/srv/local");
    env.Set("appdata", "/srv/roaming");
    env.Set("XDG_DATA_HOME", "/tmp/xdg-data");
    Win32_SetSaveArea("Fungi", false);
    EXPECT_STREQ(Win32_GetSavePrePend(), "/srv/local\\Fungi\\");
    Win32_FreeCachedTexts();
    Win32_SetSaveArea("Fungi", true);
    EXPECT_STREQ(Win32_GetSavePrePend(), "/srv/roaming\\Fungi\\");
}

TEST_F(Paths, SavePrePendIsEmptyWithoutAFolderNameAndLoggedOnceWithOne) {
    env.Set("XDG_DATA_HOME", "/tmp/xdg-data");
    // The prefix is logged while the debug console is enabled; TearDown switches it off again.
    g_DebugConsoleObject.enabled = true;
    testing::internal::CaptureStdout();
    Win32_SetSaveArea("", false);
    EXPECT_STREQ(Win32_GetSavePrePend(), "");
    // Once the name is known (the general chunk), the prefix is built.
    Win32_SetSaveArea("Fungi", false);
    // No cached text is freed in between, so the empty answer above was not kept.
    EXPECT_STREQ(Win32_GetSavePrePend(), "/tmp/xdg-data\\Fungi\\");
    env.Set("XDG_DATA_HOME", "/elsewhere");
    EXPECT_STREQ(Win32_GetSavePrePend(), "/tmp/xdg-data\\Fungi\\");
    // Three calls give one line: neither the empty answer nor the repeated one is logged.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "SavePrePend = /tmp/xdg-data\\Fungi\\\n");
}

// Without $XDG_DATA_HOME and $HOME the user database names the home folder.
TEST_F(Paths, SavePrePendFallsBackToTheUserDatabaseHome) {
    env.Set("XDG_DATA_HOME", nullptr);
    env.Set("HOME", nullptr);
    const passwd* user = getpwuid(getuid());
    ASSERT_NE(user, nullptr);
    ASSERT_NE(user->pw_dir, nullptr);
    // Copied at once, because getpwuid returns static storage that a later lookup may overwrite.
    std::string home = user->pw_dir;
    while (home.size() > 1 && home.back() == '/') home.pop_back();
    // A home of "/" becomes empty, so the expected text starts with "/.local" and not "//.local".
    if (home == "/") home.clear();
    Win32_SetSaveArea("Fungi", false);
    testing::internal::CaptureStdout();
    EXPECT_EQ(std::string(Win32_GetSavePrePend()), home + "/.local/share\\Fungi\\");
    testing::internal::GetCapturedStdout();
}

// An unset name keeps its percent signs, and its closing one can open the next name: in
// "%VN_TEST_UNSET%VN_TEST_A%" the text "%VN_TEST_UNSET" stays, then "%VN_TEST_A%" becomes "alpha".
TEST(Environment, ExpandsOnlyVariablesThatAreSet) {
    EnvScope env;
    env.Set("VN_TEST_A", "alpha");
    env.Set("VN_TEST_UNSET", nullptr);
    struct Case {
        const char* text;
        const char* expanded;
    } cases[] = {
        {"%VN_TEST_A%", "alpha"},
        {"x%VN_TEST_A%y%VN_TEST_A%", "xalphayalpha"},
        {"%VN_TEST_UNSET%", "%VN_TEST_UNSET%"},
        {"%vn_test_a%", "%vn_test_a%"},  // names are case-sensitive here
        {"50%", "50%"},
        {"%%", "%%"},
        {"%VN_TEST_UNSET%VN_TEST_A%", "%VN_TEST_UNSETalpha"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(win32::ExpandEnvironmentStrings(c.text), c.expanded) << c.text;
}

// The caller owns the returned text and releases it with VN_FREE; later changes to the variable do
// not reach it.
TEST(Environment, GetEnvGivesACopyOrNull) {
    EnvScope env;
    env.Set("VN_TEST_B", "b\xC3\xA9ta");
    env.Set("VN_TEST_UNSET", nullptr);
    char* value = Support_GetEnvUTF8("VN_TEST_B");
    ASSERT_NE(value, nullptr);
    EXPECT_STREQ(value, "b\xC3\xA9ta");
    env.Set("VN_TEST_B", "changed");
    EXPECT_STREQ(value, "b\xC3\xA9ta");
    VN_FREE(value);
    EXPECT_EQ(Support_GetEnvUTF8("VN_TEST_UNSET"), nullptr);

    // A null value deletes the variable and counts as success, while an empty name or one
    // containing '=' is refused.
    EXPECT_TRUE(win32::SetEnvironmentVariableUTF8("VN_TEST_B", nullptr));
    EXPECT_EQ(Support_GetEnvUTF8("VN_TEST_B"), nullptr);
    EXPECT_FALSE(win32::SetEnvironmentVariableUTF8("BAD=NAME", "x"));
    EXPECT_FALSE(win32::SetEnvironmentVariableUTF8("", "x"));
}

TEST(Environment, ExePathIsThisProgram) {
    char buf[PATH_MAX];
    // readlink writes no terminator, so one byte is held back for the one added below.
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    ASSERT_GT(n, 0);
    buf[n] = '\0';
    Win32_FreeCachedTexts();
    EXPECT_STREQ(Win32_GetExePath(), buf);
    EXPECT_EQ(std::string(Win32_GetExePath()).find("test_runner_Win32"), std::string(buf).find("test_runner_Win32"));
}

// A C stream takes a narrow or wide orientation from its first use, and mixing plain printf and
// wprintf on it fails. Both functions must therefore reach the same output in call order, with
// wide text arriving as UTF-8: U+1F344 becomes four bytes.
TEST(StdOut, NarrowAndWideOutputShareStandardOutput) {
    testing::internal::CaptureStdout();
    StdOut_Printf("%s %d\n", "narrow", 1);
    StdOut_WPrintf(L"%ls %d\n", L"wide h\u00e9 \U0001F344", 2);
    StdOut_Printf("%s\n", "narrow again");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "narrow 1\nwide h\xC3\xA9 \xF0\x9F\x8D\x84 2\nnarrow again\n");
}

// 5000 characters plus the two brackets must all arrive, so a fixed buffer that cuts long text
// would fail here.
TEST(StdOut, LongWideTextIsWrittenWhole) {
    const std::wstring longText(5000, L'x');
    testing::internal::CaptureStdout();
    StdOut_WPrintf(L"[%ls]", longText.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[" + std::string(5000, 'x') + "]");
}

// The test starts no video itself, so the query has to answer 0 here.
TEST(Display, FrequencyIsZeroWithoutVideo) { EXPECT_EQ(Win32_GetDisplayFrequency(), 0.0f); }

}  // namespace
