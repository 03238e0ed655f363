// The command line: tokens, the option table, the argument list scripts see
// and the command line of the next pass.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/Code/Console.h"
#include "runner/Code/GC.h"
#include "runner/CommandLine.h"
#include "runner/Code/Error.h"
#include "runner/Code/RefString.h"
#include "runner/Option/Options.h"
#include "runner/Run/RollbackState.h"
#include "runner/Runner/GameFile.h"
#include "runner/Win32/Win32_Main.h"
#include "tests/runner/Runner/WadTestSupport.h"

namespace {

using wad_test::ConsoleCapture;

// Copies each argument into a std::string, so a list taken here stays readable after a later parse
// or CommandLine_FreeAll.
std::vector<std::string> Arguments() {
    std::vector<std::string> out;
    for (int32_t i = 0; i < CommandLine_ArgumentCount(); ++i) out.emplace_back(CommandLine_Argument(i));
    return out;
}

// Parsing writes process-wide globals, so the fixture resets them after each test. A test that
// parses several lines carries state from one to the next unless it resets it itself.
class CommandLineTest : public ::testing::Test {
protected:
    // Runs after a failed ASSERT too, so a test that stops halfway does not leave its options to
    // the next one.
    void TearDown() override {
        CommandLine_FreeAll();
        Win32_SetGameFilePath(nullptr);
        Console_SetOutputFile(nullptr);
        Console_SetDebugOutputFile(nullptr);
        g_DebugConsoleObject.enabled = false;
        g_ShowRuntimeErrorDialog = true;
        g_RunnerHeadless = false;
        g_CrashHandlerOn = g_FullMinidump = false;
        g_GCAutomatic = true;
        g_GCHeadless = false;
        g_HighPriority = true;
        g_MonitorPlacement = g_MonitorNumber = 0;
        g_RestartRequested = false;
        g_DebugMode = false;
        Options_ClearCommandLineSleepMargin();
    }
    // Replaces banner and errors on each call, so they describe the latest parse only.
    void Parse(const char* text) {
        ConsoleCapture capture;
        Runner_ParseCommandLine(text);
        banner = capture.Release();
        errors = capture.Errors();
    }
    std::string banner, errors;
};

TEST_F(CommandLineTest, TokensKeepQuotedBlanksAndDropQuoteCharacters) {
    struct Case {
        const char* line;
        std::vector<std::string> tokens;
    };
    // Quotes may open inside a token: ab"c d"ef loses both quote characters and becomes the one
    // token abc def. A bare pair of quotes still makes an empty token, while a line of blanks
    // makes none. Bytes above 127 pass through unchanged.
    const Case cases[] = {
        {"prog -game \"C:\\My Games\\data.win\"", {"prog", "-game", "C:\\My Games\\data.win"}},
        {"  a\tb\r\nc  ", {"a", "b", "c"}},
        {"ab\"c d\"ef g", {"abc def", "g"}},
        {"\"\" x", {"", "x"}},
        {"caf\xC3\xA9 x", {"caf\xC3\xA9", "x"}},
        {"   ", {}},
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Parse(c.line);
        EXPECT_EQ(Arguments(), c.tokens);
    }
}

TEST_F(CommandLineTest, NextTokenOnEndedOrNullTextRecordsNothing) {
    // Puts one token in the list first, so the last check can show that the calls below added
    // nothing to it.
    Parse("x");
    EXPECT_EQ(CommandLine_NextToken(0, nullptr), 0);
    // The result is the position where scanning stopped: already at the end of the text it stays
    // 1, and over three blanks it moves from 0 to 3.
    EXPECT_EQ(CommandLine_NextToken(1, "x"), 1);
    EXPECT_EQ(CommandLine_NextToken(0, "   "), 3);
    EXPECT_STREQ(CommandLine_Token(), "");
    EXPECT_EQ(Arguments(), std::vector<std::string>{"x"});
}

TEST_F(CommandLineTest, BannerNamesTheVersion) {
    Parse("prog");
    EXPECT_EQ(banner,
              "\n***************************************\n *     Vantorine v2026.0.0.23    *\n"
              "***************************************\n");
}

TEST_F(CommandLineTest, OptionsSetTheirState) {
    Parse("prog -noerrors -headless -monitor 3 -sleepmargin 7ms -normalprocesspriority -game \"a b.win\" "
          "-exit next.win -minidumpdir dumps -profiledump prof.txt 120 -unknown");
    EXPECT_FALSE(g_ShowRuntimeErrorDialog);
    EXPECT_TRUE(g_RunnerHeadless);
    EXPECT_TRUE(g_CrashHandlerOn);
    EXPECT_FALSE(g_FullMinidump);
    // A number sets both values, placement 1 and the monitor's number; the words tried at the end
    // set another placement.
    EXPECT_EQ(g_MonitorPlacement, 1);
    EXPECT_EQ(g_MonitorNumber, 3);
    EXPECT_FALSE(g_HighPriority);
    ASSERT_NE(g_GameFilePath, nullptr);
    EXPECT_STREQ(g_GameFilePath, "a b.win");
    EXPECT_STREQ(g_ExitGameFile, "next.win");
    EXPECT_STREQ(g_MinidumpDirectory, "dumps");
    EXPECT_STREQ(g_ProfileDumpFile, "prof.txt");
    EXPECT_EQ(g_ProfileDumpFrames, 120);
    // Every token stays in the list, the unknown one too.
    EXPECT_EQ(CommandLine_ArgumentCount(), 18);
    // The 18 tokens are prog, ten options and seven values. The quoted "a b.win" counts once, and
    // -profiledump takes two of the values.
    EXPECT_STREQ(CommandLine_Argument(17), "-unknown");

    // span goes first and leaves 2 behind, so the 0 for main has to be written by its own parse.
    for (const auto& [argument, placement] : {std::pair{"span", 2}, {"main", 0}}) {
        Parse((std::string("prog -monitor ") + argument).c_str());
        EXPECT_EQ(g_MonitorPlacement, placement) << argument;
    }
}

// Headless, the per-frame collection is off, unless the run replays a
// recording: its frame loop then runs for the whole recording, and its
// garbage has to go. An earlier pass's recording does not count.
TEST_F(CommandLineTest, HeadlessCollectsEveryFrameOnlyWhileReplayingARecording) {
    // Both orders of the two options give the same result, so the choice cannot be made while
    // -headless alone is being read. The second plain -headless row follows two replays and must
    // not inherit them, and -inputplayback without a name does not count as a replay.
    const struct {
        const char* line;
        bool automatic;
    } cases[] = {
        {"prog -headless", false},
        {"prog -headless -inputplayback s.rec", true},
        {"prog -inputplayback s.rec -headless", true},
        {"prog -headless", false},
        {"prog -headless -inputplayback", false},
        {"prog -inputplayback s.rec", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // The row before may have left collection off or headless on; without these resets the
        // last row would start headless.
        g_GCAutomatic = true;
        g_RunnerHeadless = false;
        Parse(c.line);
        EXPECT_EQ(g_GCAutomatic, c.automatic);
    }
}

TEST_F(CommandLineTest, OptionMissingItsArgumentGetsEmptyTextOrZero) {
    Parse("prog -exit");
    ASSERT_NE(g_ExitGameFile, nullptr);
    EXPECT_STREQ(g_ExitGameFile, "");
    // Both values are missing here: the file name becomes empty text and the frame count 0.
    Parse("prog -profiledump");
    EXPECT_STREQ(g_ProfileDumpFile, "");
    EXPECT_EQ(g_ProfileDumpFrames, 0);
    // "-game" with nothing after it (or an empty path) names no game file,
    // not the working folder.
    for (const char* line : {"prog -game", "prog -game \"\""}) {
        // Starts from a known path, so a null afterwards shows that the parse removed it.
        Win32_SetGameFilePath("before.win");
        Parse(line);
        EXPECT_EQ(g_GameFilePath, nullptr) << line;
    }
}

TEST_F(CommandLineTest, DebugCountsOnlyBeforeAGameFile) {
    Parse("prog -debug -game g.win");
    EXPECT_TRUE(g_DebugMode);
    EXPECT_EQ(g_DebugOverlayFlags[0], 0x40000002u);
    Win32_SetGameFilePath(nullptr);
    Parse("prog -game g.win -debug");
    // The first parse left this true, so the check also shows that debug mode is not carried over
    // from one parse to the next.
    EXPECT_FALSE(g_DebugMode);
}

TEST_F(CommandLineTest, AudioDebugAddsTheAudioWindowToAClearedMask) {
    // The parse must drop this earlier 4 bit: the result is 0x40000010, not 0x40000014. With
    // -debug as well, 0x40000002 and 0x10 combine to 0x40000012.
    g_DebugOverlayFlags[0] = 0x40000004u;
    Parse("prog -audiodebug");
    EXPECT_EQ(g_DebugOverlayFlags[0], 0x40000010u);
    Parse("prog -debug -audiodebug");
    EXPECT_EQ(g_DebugOverlayFlags[0], 0x40000012u);
    Parse("prog");
    EXPECT_EQ(g_DebugOverlayFlags[0], 0u);
}

TEST_F(CommandLineTest, OverlongTokensAndTooManyTokensAreRefused) {
    const std::string longToken(kCommandLineTokenBytes + 1, 'x');
    Parse(("prog -noerrors " + longToken + " -headless").c_str());
    // Parsing stops at the refused token: what came before it stays listed, and -headless after it
    // is neither listed nor applied.
    EXPECT_EQ(Arguments(), (std::vector<std::string>{"prog", "-noerrors"}));
    EXPECT_FALSE(g_RunnerHeadless);
    EXPECT_NE(errors.find("Command line refused"), std::string::npos);

    // The longest token that fits is kept whole.
    const std::string fits(kCommandLineTokenBytes, 'y');
    Parse(("prog " + fits).c_str());
    ASSERT_EQ(CommandLine_ArgumentCount(), 2);
    EXPECT_EQ(std::string(CommandLine_Argument(1)), fits);

    std::string many = "prog";
    // Counts from 1 because prog fills the first place. The list is then exactly full, and
    // -headless is the first token too many.
    for (int i = 1; i < kCommandLineMaxArguments; ++i) many += " a";
    many += " -headless";
    Parse(many.c_str());
    EXPECT_EQ(CommandLine_ArgumentCount(), kCommandLineMaxArguments);
    EXPECT_FALSE(g_RunnerHeadless);
}

TEST_F(CommandLineTest, ExitBuildsTheNextPassesCommandLine) {
    CommandLine_Set("prog -exit \"next game.win\" -game first.win");
    Runner_ParseCommandLine(g_CommandLine);
    // Set to nonzero so that the 0 checked below must come from building the restart line.
    g_Aborting = 1;
    {
        ConsoleCapture capture;
        Runner_BuildRestartCommandLine();
    }
    EXPECT_TRUE(g_RestartRequested);
    EXPECT_EQ(g_Aborting, 0);
    EXPECT_EQ(g_ExitGameFile, nullptr);
    // Only the -exit name goes on, now as the -game value; first.win is dropped. The quotes keep
    // the name with its blank as one token when the line is parsed again.
    EXPECT_STREQ(g_CommandLine, "-game \"next game.win\"");
    EXPECT_STREQ(g_CommandLineCopy, "prog -exit \"next game.win\" -game first.win");

    Win32_SetGameFilePath(nullptr);
    // The built line has no program name in front, so -game is the very first token and must still
    // work as an option.
    Parse(g_CommandLine);
    EXPECT_EQ(CommandLine_ArgumentCount(), 2);
    EXPECT_STREQ(g_GameFilePath, "next game.win");

    // Without "-exit" the chain ends.
    g_RestartRequested = false;
    Runner_BuildRestartCommandLine();
    EXPECT_FALSE(g_RestartRequested);
}

TEST_F(CommandLineTest, NamedValuesAndTheRollbackApiServer) {
    // Takes the text out before RValue_Free releases the string, and returns a marker that matches
    // no expected address if the result is not a string.
    const auto server = [] {
        RValue r;
        EXPECT_TRUE(Rollback_GV_ApiServer(nullptr, 0, &r));
        std::string text = RValue_Kind(&r) == VALUE_STRING ? RefCountedString_Text(r.pRefString) : "<not a string>";
        RValue_Free(&r);
        return text;
    };
    // Read before any case runs, so it is the default that the cases without a value fall back to.
    const std::string host = std::string("https://") + Rollback_GetApiHost();
    struct Case {
        const char* line;
        const char* value;  // of "api_env"
        std::string server;
    };
    // The value starts after the first '=', so api_env=a=b yields a=b, and the first matching
    // parameter wins over the later api_env=second.
    const Case cases[] = {
        {"prog api_env=abc", "abc", "https://abc"},
        {"prog -unknown api_env=a=b api_env=second", "a=b", "https://a=b"},
        {"prog api_env= ", "", host},                  // empty keeps the host
        {"prog api_envx", "", host},                   // no '='
        {"api_env=first prog", "", host},              // the program's own token is not looked at
        {"prog frontend_env=z", "", host},
        {"prog api_environment=q", "q", "https://q"},  // a parameter beginning with the name
    };
    for (const Case& c : cases) {
        Parse(c.line);
        EXPECT_STREQ(CommandLine_GetValue("api_env"), c.value) << c.line;
        EXPECT_EQ(server(), c.server) << c.line;
        CommandLine_FreeAll();
    }
    // With the list freed, a lookup still gives empty text, not null.
    EXPECT_STREQ(CommandLine_GetValue("api_env"), "");
    // No api_env is left at this point, so the server follows the host set here, and setting null
    // brings the default back.
    Rollback_SetApiHost("rollback.example");
    EXPECT_EQ(server(), "https://rollback.example");
    Rollback_SetApiHost(nullptr);
    EXPECT_EQ(server(), host);
}

}  // namespace
