// The consoles: standard output with line endings folded, the log files
// appended unchanged, the silent debug console, and the collecting console.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "runner/Code/Console.h"

namespace {

// Binary mode keeps "\r" bytes as written. A missing file and an empty one both read as "", so a
// check against "" accepts either.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The temporary stream replaces what the file held and closes at the end of the statement, so the
// text is on disk before a console appends to it.
void WriteFile(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

// The consoles and their settings are globals, so the fixture gives each test fresh log paths and
// puts the settings back afterwards.
class ConsoleTest : public testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes running side by side out of each other's files.
        const std::string base = testing::TempDir() + "vn_console_" + std::to_string(getpid());
        outputFile = base + "_output.log";
        debugOutputFile = base + "_debug.log";
        // Logs are appended to, so a leftover file would add its text to the expected one.
        std::remove(outputFile.c_str());
        std::remove(debugOutputFile.c_str());
    }
    void TearDown() override {
        Console_SetOutputFile(nullptr);
        Console_SetDebugOutputFile(nullptr);
        g_DebugConsoleObject.enabled = false;
        g_ConsoleLogHook = nullptr;
        std::remove(outputFile.c_str());
        std::remove(debugOutputFile.c_str());
    }
    std::string outputFile, debugOutputFile;
};

TEST_F(ConsoleTest, LineEndingsFoldOnStandardOutputOnly) {
    // A "\r\n" or "\n\r" pair prints as one "\n", while a "\r" without a neighbouring "\n" is
    // printed as it is.
    struct Case {
        const char* text;
        const char* printed;
    } cases[] = {
        {"first\r\nsecond\n", "first\nsecond\n"},
        {"first\n\rsecond", "first\nsecond"},
        {"a\r\n\r\nb", "a\n\nb"},
        {"lone\rreturn\n", "lone\rreturn\n"},
        {"plain", "plain"},
    };
    Console_SetOutputFile(outputFile.c_str());
    WriteFile(outputFile, "earlier line\n");
    std::string logged = "earlier line\n";
    for (const Case& c : cases) {
        // Captured anew for each case, so a mismatch is reported with its own text.
        testing::internal::CaptureStdout();
        g_ReleaseConsole->Output("%s", c.text);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed) << c.text;
        logged += c.text;
    }
    // Appended to what the file held, byte for byte.
    EXPECT_EQ(ReadFile(outputFile), logged);
}

TEST_F(ConsoleTest, EachConsoleWritesItsOwnLogFile) {
    Console_SetOutputFile(outputFile.c_str());
    Console_SetDebugOutputFile(debugOutputFile.c_str());
    testing::internal::CaptureStdout();
    // Release and debug output share the output file; error output goes to the debug output file.
    // All three reach standard output in call order.
    g_ReleaseConsole->Output("release %d\n", 1);
    g_ErrorConsole->Output("error %d\n", 2);
    g_DebugConsole->Output("debug %d\n", 3);  // prints once "-debugoutput" is given
    g_ReleaseConsole->Output(nullptr);        // an empty line
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "release 1\nerror 2\ndebug 3\n\n");
    EXPECT_EQ(ReadFile(outputFile), "release 1\ndebug 3\n\n");
    EXPECT_EQ(ReadFile(debugOutputFile), "error 2\n");
}

TEST_F(ConsoleTest, DebugConsoleIsSilentUntilEnabled) {
    Console_SetOutputFile(outputFile.c_str());
    testing::internal::CaptureStdout();
    g_DebugConsole->Output("hidden\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(ReadFile(outputFile), "");
    EXPECT_TRUE(g_DebugConsole->IsReady());
}

TEST_F(ConsoleTest, LinesAreCutAt4095BytesAndPassTheLogHook) {
    // Static, so the lambda can reach it without a capture; cleared because it would keep its text
    // if the test were repeated.
    static std::string hooked;
    hooked.clear();
    g_ConsoleLogHook = [](const char* text) { hooked += text; };
    const std::string longText(5000, 'q');
    testing::internal::CaptureStdout();
    g_ErrorConsole->Output("%s", longText.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string(4095, 'q'));
    EXPECT_EQ(hooked, std::string(4095, 'q'));
}

TEST(ErrStreamConsole, CollectsAndGrowsByTheRule) {
    TErrStreamConsole c;
    EXPECT_STREQ(c.Text(), "");
    c.Output("%s", "abc");
    // Growth adds 1024 plus the length of the new text to the old capacity.
    EXPECT_EQ(c.capacity, 0u + 1024 + 3);
    c.Output("%s", std::string(1020, 'd').c_str());  // 3 + 2 + 1020 < 1027: no growth
    EXPECT_EQ(c.capacity, 1027u);
    c.Output("x");                                   // 1023 + 2 + 1 < 1027
    EXPECT_EQ(c.capacity, 1027u);
    c.Output("y");                                   // 1024 + 2 + 1 reaches 1027
    EXPECT_EQ(c.capacity, 1027u + 1024 + 1);
    EXPECT_EQ(std::string(c.Text()), "abc" + std::string(1020, 'd') + "xy");

    TErrStreamConsole big;
    // One call keeps at most 16383 characters here, against 4095 for the error console.
    big.Output("%s", std::string(20000, 'z').c_str());
    EXPECT_EQ(std::string(big.Text()), std::string(16383, 'z'));
    EXPECT_TRUE(big.IsReady());
}

}  // namespace
