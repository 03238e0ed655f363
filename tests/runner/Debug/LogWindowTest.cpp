// The log text's trimming, the console's words, commands, results and error
// texts, Tab completion and history, and the Log window driven through UI
// frames with typed characters and keys.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "runner/Code/BuiltinFunctions.h"
#include "runner/Code/Console.h"
#include "runner/Code/Error.h"
#include "runner/Code/Exception.h"
#include "runner/Code/RefString.h"
#include "runner/Debug/LogWindow.h"
#include "runner/Function/Function_Debug.h"
#include "runner/Run/GameSpeed.h"
#include "runner/Script/Link.h"
#include "runner/Script/Script.h"
#include "runner/Variable/BuiltinVariables.h"
#include "runner/Variable/GlobalObject.h"
#include "runner/Variable/VariableAccess.h"
#include "support/ImGuiFrame.h"

#include <imgui_internal.h>
#include "tests/runner/Object/InstanceFixture.h"
#include "tests/runner/Script/ImageBuilder.h"
#include "tests/runner/Variable/ObjectTestSupport.h"

namespace log_window_test {
namespace {

// --- the log text -------------------------------------------------------------

class LogTextTest : public testing::Test {
protected:
    // The log is one process-wide text, so it is emptied on both sides of each test.
    void SetUp() override { DebugLog_Clear(); }
    void TearDown() override { DebugLog_Clear(); }
};

// The length counts the line ending: 100 with "\r\n" gives 98 characters and two break bytes. It
// must be at least as long as the ending.
std::string Line(char c, size_t length, const char* end = "\n") {
    return std::string(length - std::strlen(end), c) + end;
}

TEST_F(LogTextTest, TrimsWholeLinesThroughTheFirstBreakEndingPastTheExcess) {
    const size_t limit = kDebugLogLimit;
    struct Case {
        const char* what;
        std::vector<std::string> appends;
        std::string expected;
    };
    // 102 lines of 100 bytes fill 10,200; a 41-byte line makes the excess 1.
    std::string full;
    for (int i = 0; i < 102; ++i) full += Line(char('a' + i % 26), 100);
    const std::string tail = Line('Z', 41);
    std::string crlf;
    for (int i = 0; i < 102; ++i) crlf += Line(char('a' + i % 26), 100, "\r\n");
    std::string lfcr;
    for (int i = 0; i < 102; ++i) lfcr += Line(char('a' + i % 26), 100, "\n\r");
    // A first line whose "\r\n" straddles the excess: '\r' is byte excess - 1.
    const std::string straddle = std::string(9, 's') + "\r\n" + std::string(limit - 11, 'm') + "\n";
    // A first line whose break ends exactly at the excess (length 10) does
    // not lie beyond it: the next line goes too.
    const std::string exact = Line('e', 10) + Line('f', 20) + std::string(limit - 30, 'g') + "\n";
    // Two cases traced. In the run of breaks the text is 6 bytes over; the first pair ends at byte
    // 6, which is not past the excess, so the cut falls after the second pair at 8. In the last
    // case 10,200 + 250 is 210 over a limit of 10,240, and the first line end past 210 is at 300,
    // so three lines go.
    const std::vector<Case> cases = {
        {"under the limit nothing goes", {"one\n", "two\n"}, "one\ntwo\n"},
        {"lone line feeds", {full, tail}, full.substr(100) + tail},
        {"\\r\\n is one break", {crlf, tail}, crlf.substr(100) + tail},
        {"\\n\\r is one break", {lfcr, tail}, lfcr.substr(100) + tail},
        {"lone carriage returns", {std::string(50, 'r') + "\r" + std::string(limit - 52, 'k') + "\r", "xy"},
         std::string(limit - 52, 'k') + "\rxy"},
        {"a pair straddling the excess goes whole", {straddle, "0123456789"},
         std::string(limit - 11, 'm') + "\n0123456789"},
        {"a break ending at the excess is not beyond it", {exact, "0123456789"},
         std::string(limit - 30, 'g') + "\n0123456789"},
        {"a run of breaks pairs from its start", {"aaaa\r\n\r\n" + std::string(limit - 8, 'k'), "xxxxxx"},
         std::string(limit - 8, 'k') + "xxxxxx"},
        {"the excess spans several lines", {full, std::string(250, 'Q')},
         full.substr(300) + std::string(250, 'Q')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DebugLog_Clear();
        for (const std::string& a : c.appends) DebugOverlay_LogSink(a.c_str());
        const std::string text = DebugLog_Text();
        EXPECT_EQ(text.size(), c.expected.size());
        // Comparing inside EXPECT_TRUE keeps a failure from printing two texts of about ten
        // kilobytes; the size check above gives the first hint.
        EXPECT_TRUE(text == c.expected);
        EXPECT_LE(text.size(), limit);
    }
}

TEST_F(LogTextTest, OneLongLineGrowsUntilABreakArrivesThenGoesWhole) {
    const std::string longLine(kDebugLogLimit + 500, 'x');
    DebugOverlay_LogSink(longLine.c_str());
    // No break exists yet, so there is nowhere to cut and the text stays above the limit.
    DebugOverlay_LogSink("more");
    EXPECT_EQ(DebugLog_Text(), longLine + "more");
    // The first break is also the end of the text, so cutting through it removes everything.
    DebugOverlay_LogSink(" end\n");
    EXPECT_EQ(DebugLog_Text(), "");
    DebugOverlay_LogSink("next\n");
    EXPECT_EQ(DebugLog_Text(), "next\n");
}

TEST_F(LogTextTest, ThreadsAppendWholeLinesUnderTheLock) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // The thread number is captured by value, because the loop variable changes while the
        // threads run. Together they write 8,000 lines of 64 bytes, 512,000 in all, so trimming
        // happens while other threads append.
        threads.emplace_back([t] {
            const std::string line = std::string(63, char('a' + t)) + "\n";
            for (int i = 0; i < 2000; ++i) DebugOverlay_LogSink(line.c_str());
        });
    }
    for (std::thread& t : threads) t.join();
    const std::string text = DebugLog_Text();
    ASSERT_LE(text.size(), kDebugLogLimit);
    // With lines of 64 bytes, any remainder would mean that a line had been cut or torn.
    ASSERT_EQ(text.size() % 64, 0u);
    for (size_t at = 0; at < text.size(); at += 64) {
        const std::string line = text.substr(at, 64);
        // A line is made of a single letter, so a mixture of two threads' text would differ from
        // 63 copies of its first character.
        ASSERT_EQ(line, std::string(63, line[0]) + "\n") << "line at " << at;
    }
}

// --- splitting a command line -------------------------------------------------

TEST(ConsoleSplitWords, WhitespaceSeparatesExceptInsideQuotes) {
    struct Case {
        const char* line;
        std::vector<std::string> words;
    };
    // Quotes stay in the word and may open in its middle, as in a"b c"d, which remains one word. A
    // quote that is never closed takes the rest of the line, spaces included.
    const std::vector<Case> cases = {
        {"", {}},
        {" \t ", {}},
        {"room_speed", {"room_speed"}},
        {"  a  b\tc ", {"a", "b", "c"}},
        {"show_debug_message \"a b\"", {"show_debug_message", "\"a b\""}},
        {"f \"x  y\" \"open end", {"f", "\"x  y\"", "\"open end"}},
        {"a\"b c\"d e", {"a\"b c\"d", "e"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // The splitter ends each word inside the buffer it is given, so it needs a writable copy
        // that includes the final zero.
        std::vector<char> line(c.line, c.line + std::strlen(c.line) + 1);
        std::vector<char*> words;
        const int32_t count = DebugConsole_SplitWords(line.data(), &words);
        ASSERT_EQ(count, int32_t(c.words.size()));
        std::vector<std::string> got(words.begin(), words.end());
        EXPECT_EQ(got, c.words);
        for (char* w : words) EXPECT_GE(w, line.data()) << "words point into the line itself";
    }
}

// --- commands -----------------------------------------------------------------

struct Seen {
    // Counts the runs of the recording script, so a test can tell one run from none or several.
    int calls = 0;
    std::vector<RValue> args;  // shallow copies, for kinds and payloads
    std::vector<std::string> texts;
};
Seen g_seen;

// Records its arguments and returns "done". The text is copied during the call because the stored
// values are shallow and do not keep a string alive afterwards. Arguments of other kinds add an
// empty text, so both lists share the same indexes.
RValue& ScrArgs(CInstance*, CInstance*, RValue& result, int32_t argc, RValue** args) {
    ++g_seen.calls;
    for (int32_t i = 0; i < argc; ++i) {
        g_seen.args.push_back(*args[i]);
        g_seen.texts.push_back(RValue_Kind(args[i]) == VALUE_STRING ? RValue_StringText(args[i]) : "");
    }
    // The old result is released before it is overwritten, otherwise a counted value in it would
    // leak.
    RValue_FreeIfCounted(&result);
    RValue_InitString(&result, "done");
    return result;
}

// Throws a structured exception with a short message, a long message and two stack lines. The
// console is expected to print the short message followed by the stack.
RValue& ScrThrow(CInstance* self, CInstance* other, RValue& result, int32_t, RValue**) {
    char* stack[2] = {String_Duplicate("scr_throw (line 3)"), String_Duplicate("obj_a_Step (line 7)")};
    RValue thrown;
    RValue_InitUnset(&thrown);
    Exception_MakeStruct(&thrown, self, other, "boom", "boom\nlong", "scr_throw", 3, stack, 2);
    QXVNLException e(&thrown);
    // The exception object is built first and the local value released afterwards, because the
    // throw leaves the function without reaching any later cleanup.
    RValue_FreeIfCounted(&thrown);
    throw e;
    return result;
}

// Takes the runner's own error route rather than a direct throw, so the console has to turn a
// raised error into text as well.
RValue& ScrRaise(CInstance*, CInstance*, RValue& result, int32_t, RValue**) {
    Error_Raise("bad thing happened");
    return result;
}

// Throws a plain string instead of a struct, which leaves the console no message member to read.
RValue& ScrThrowString(CInstance*, CInstance*, RValue& result, int32_t, RValue**) {
    RValue thrown;
    RValue_InitString(&thrown, "just text");
    QXVNLException e(&thrown);
    RValue_FreeIfCounted(&thrown);
    throw e;
    return result;
}

// Throws a standard C++ exception that is not one of the runner's, which exercises the console's
// fallback text.
RValue& ScrNative(CInstance*, CInstance*, RValue& result, int32_t, RValue**) {
    throw std::runtime_error("native");
    return result;
}

// Starts a thread that prints on the release console and waits for it, at
// most two seconds.
std::thread g_printer;
// Set by the printing thread and polled by the script's thread, so it must be atomic. The plain
// flag below is touched only by the thread that runs the script.
std::atomic<bool> g_printed{false};
bool g_printedInTime = false;
// Waits inside a command for a line printed by another thread. That line reaches the log through
// the console hook, so if the caller held the log lock during the command, the thread could not
// finish until the wait gave up.
RValue& ScrThread(CInstance*, CInstance*, RValue& result, int32_t, RValue**) {
    g_printed = false;
    g_printer = std::thread([] {
        g_ReleaseConsole->Output("from the thread\n");
        g_printed = true;
    });
    // The deadline turns a deadlock into a failed expectation instead of a test run that hangs.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!g_printed && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    g_printedInTime = g_printed;
    return result;
}

void NoBuiltin(RValue& result, CInstance*, CInstance*, int32_t, RValue*) { RValue_InitUndefined(&result); }

// Each row ties a compiled function to a script name; the names must match those placed in the
// script chunk by SetUp.
const QXCScriptRow kArgsRow("vnl_Script_scr_args", ScrArgs, nullptr);
const QXCScriptRow kThrowRow("vnl_Script_scr_throw", ScrThrow, nullptr);
const QXCScriptRow kRaiseRow("vnl_Script_scr_raise", ScrRaise, nullptr);
const QXCScriptRow kThrowStringRow("vnl_Script_scr_throw_string", ScrThrowString, nullptr);
const QXCScriptRow kNativeRow("vnl_Script_scr_native", ScrNative, nullptr);
const QXCScriptRow kThreadRow("vnl_Script_scr_thread", ScrThread, nullptr);

class ConsoleTest : public InstanceWorld {
protected:
    // Builds a small runner world: objects, a global object, builtins, variables and six scripts,
    // with output going to the in-memory log. The function table is emptied first so that the
    // registered names are known, and the scripts must load before their compiled rows can be
    // attached.
    void SetUp() override {
        InstanceWorld::SetUp();
        ObjectTable_Init();
        ResetCollectorState();
        GlobalObject_Create(16);
        Function_FreeTable();
        Builtins_RegisterDebug();
        // The names cover the completion cases: matches at the start, a match in the middle, and
        // two internal names whose second character is '@', which must not be offered.
        for (const char* n : {"draw_sprite", "draw", "drag", "draw_text", "window_drag", "@@draw_internal", "$@drx"})
            Function_Add(n, NoBuiltin, -1, 0);
        Variable_BuiltIn_Init();
        m_fps = GameSpeed_GetFPS(&g_GameSpeed);
        // Fixes the value that typing room_speed prints; the previous rate is saved just above.
        GameSpeed_SetFPS(&g_GameSpeed, 30);
        AddObject(0, "obj_dragon");
        BuildScriptChunk(image, {{"vnl_Script_scr_args", 0},
                                 {"vnl_Script_scr_throw", 1},
                                 {"vnl_Script_scr_raise", 2},
                                 {"vnl_Script_scr_throw_string", 3},
                                 {"vnl_Script_scr_native", 4},
                                 {"vnl_Script_scr_thread", 5}});
        ASSERT_TRUE(Script_Load(image.Body(), image.BodySize(), image.Data(), image.Size()));
        const QXCScriptRow* rows[] = {&kArgsRow, &kThrowRow, &kRaiseRow, &kThrowStringRow, &kNativeRow, &kThreadRow};
        // The index links both lists: row i belongs to the script declared with code index i in
        // the chunk above.
        for (int32_t i = 0; i < 6; ++i) Script_Data(i)->compiledRow = rows[i];
        m_hook = g_ConsoleLogHook;
        g_ConsoleLogHook = DebugOverlay_LogSink;
        m_debugEnabled = g_DebugConsoleObject.enabled;
        // With the debug console disabled, command output falls through to the release console,
        // which is replaced below by the quiet one.
        g_DebugConsoleObject.enabled = false;
        m_suppressed = g_ErrorsSuppressed;
        g_ErrorsSuppressed = 0;
        m_loaded = g_ScriptsLoaded;
        g_ScriptsLoaded = true;
        m_release = g_ReleaseConsole;
        g_ReleaseConsole = &m_quiet;
        g_seen = Seen{};
        DebugLog_Clear();
    }
    void TearDown() override {
        g_ReleaseConsole = m_release;
        // A test may end with the printer still joinable. It has to be joined, because assigning a
        // new thread over a joinable one, or destroying it, ends the process.
        if (g_printer.joinable()) g_printer.join();
        DebugLog_Clear();
        g_seen = Seen{};
        g_ScriptsLoaded = m_loaded;
        g_ErrorsSuppressed = m_suppressed;
        g_ErrorNotedWhileSuppressed = 0;
        g_DebugConsoleObject.enabled = m_debugEnabled;
        g_ConsoleLogHook = m_hook;
        Script_Free();
        GameSpeed_SetFPS(&g_GameSpeed, m_fps);
        Variable_BuiltIn_Init();
        Function_FreeTable();
        GC_ClearMarkStack();
        // These globals would otherwise keep pointing at objects of a world that is being taken
        // down.
        g_GCObjectContainer = nullptr;
        g_GlobalObject = nullptr;
        Test_DeleteEveryObject();
        InstanceWorld::TearDown();
    }
    // Runs a line as the window does, without the UI.
    static std::string Run(const char* line, bool silent = false) {
        // Clearing first means the returned text is only what this line printed.
        DebugLog_Clear();
        // The words point into this copy, so it must stay alive until the command has finished.
        std::vector<char> copy(line, line + std::strlen(line) + 1);
        std::vector<char*> words;
        const int32_t count = DebugConsole_SplitWords(copy.data(), &words);
        DebugConsole_Execute(count, words.data(), silent);
        return DebugLog_Text();
    }

    // A release console that only hands its lines to the log hook, as a
    // printing console does, without filling the test's output.
    struct QuietConsole : tagIConsole {
        // The format attribute counts the hidden object pointer as argument 1, which makes the
        // format string 2 and the first variable argument 3.
        void Output(const char* format, ...) override __attribute__((format(printf, 2, 3))) {
            char line[4096];
            va_list args;
            va_start(args, format);
            // Longer output is cut to 4,095 characters and a final zero.
            std::vsnprintf(line, sizeof line, format, args);
            va_end(args);
            if (g_ConsoleLogHook != nullptr) g_ConsoleLogHook(line);
        }
    };

    ImageBuilder image;
    QuietConsole m_quiet;
    tagIConsole* m_release = nullptr;
    double m_fps = 0;
    ConsoleLogHookFn m_hook = nullptr;
    bool m_debugEnabled = false;
    uint8_t m_suppressed = 0;
    bool m_loaded = false;
};

TEST_F(ConsoleTest, CommandsPrintTheirResultVariableOrUnknownName) {
    struct Case {
        const char* line;
        bool silent;
        const char* printed;
    };
    // The silent flag hides the result, not what the command itself prints: the message "a b"
    // appears either way, while "undefined" appears only without the flag. A variable read
    // silently prints nothing at all.
    const Case cases[] = {
        {"show_debug_message \"a b\"", false, "a b\nundefined\n"},
        {"show_debug_message \"a b\"", true, "a b\n"},
        {"scr_args", false, "done\n"},
        {"room_speed", false, "30\n"},
        {"room_speed", true, ""},
        {"xyz", false, "ERROR : unknown command \"xyz\"\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(Run(c.line, c.silent), c.printed);
    }
}

// An instance variable's name typed alone reads the global object's own
// member of that name: the row's getter works on an instance's fields, which
// the global object does not have.
TEST_F(ConsoleTest, InstanceVariablesReadTheGlobalObjectsOwnMember) {
    const int32_t x = Variable_BuiltIn_Find("x");
    ASSERT_GE(x, 0);
    // An index below this count marks a variable that belongs to instances, which is the case this
    // test is about.
    ASSERT_LT(x, g_InstanceBuiltinCount);
    RValue five;
    RValue_FromReal(&five, 5);
    Variable_SetOnObject(g_GlobalObject, x, kBuiltinVariableNoIndex, &five);
    EXPECT_EQ(Run("x", false), "5\n");
}

TEST_F(ConsoleTest, OutputGoesThroughTheDebugConsoleWhileItPrintsElseTheReleaseConsole) {
    struct DropConsole : tagIConsole {
        void Output(const char*, ...) override {}
    } drop;
    g_ReleaseConsole = &drop;
    g_DebugConsoleObject.enabled = true;
    // The enabled debug console writes to standard output. The capture keeps that out of the
    // test's own output and must be closed by the matching call below.
    testing::internal::CaptureStdout();
    const std::string viaDebug = Run("room_speed");
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(viaDebug, "30\n");
    g_DebugConsoleObject.enabled = false;
    EXPECT_EQ(Run("room_speed"), "") << "the silent debug console is passed over for the release console";
    g_ReleaseConsole = &m_quiet;
    EXPECT_EQ(Run("room_speed"), "30\n");
}

TEST_F(ConsoleTest, ArgumentWordsBecomeTextObjectsRefsBoolsAndNumbers) {
    // The words pass through each conversion in turn. Enclosing quotes are removed, so "" becomes
    // an empty text, while the quote inside x"y stays because the word does not start with one.
    // 0x10 is read as 16 and 0b101 as 5.
    Run("scr_args \"hi there\" global obj_dragon true false 0x10 0b101 12.5 plain \"\" x\"y");
    ASSERT_EQ(g_seen.calls, 1);
    ASSERT_EQ(g_seen.args.size(), 11u);
    const std::vector<RValue>& a = g_seen.args;
    EXPECT_EQ(g_seen.texts[0], "hi there");
    EXPECT_EQ(RValue_Kind(&a[1]), VALUE_OBJECT);
    EXPECT_EQ(a[1].pObj, g_GlobalObject);
    EXPECT_EQ(RValue_Kind(&a[2]), VALUE_REF);
    // An object's name becomes a typed reference, not a plain number; index 0 is the object added
    // by SetUp.
    EXPECT_EQ(RValue_RefType(&a[2]), kRefTypeAssetBase | 0u);  // an object asset
    EXPECT_EQ(RValue_RefIndex(&a[2]), 0);
    EXPECT_EQ(RValue_Kind(&a[3]), VALUE_BOOL);
    EXPECT_TRUE(RValue_ToBool(&a[3]));
    EXPECT_EQ(RValue_Kind(&a[4]), VALUE_BOOL);
    EXPECT_FALSE(RValue_ToBool(&a[4]));
    const double numbers[] = {16, 5, 12.5};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(RValue_Kind(&a[size_t(5 + i)]), VALUE_NUMBER);
        EXPECT_EQ(a[size_t(5 + i)].val, numbers[i]);
    }
    EXPECT_EQ(g_seen.texts[8], "plain");
    EXPECT_EQ(g_seen.texts[9], "");
    EXPECT_EQ(g_seen.texts[10], "x\"y");
}

TEST_F(ConsoleTest, ExceptionsBecomeErrorTextsAndNeverLeaveTheConsole) {
    // An exception skips whatever a script would have popped from the collector's root stack, so
    // the console must bring the depth back itself. The same depth is expected after four failing
    // commands.
    const int32_t depth = g_GCRootStack.depth;
    EXPECT_EQ(Run("scr_throw"), "ERROR : boom\nscr_throw (line 3)\nobj_a_Step (line 7)\n\n");
    EXPECT_EQ(Run("scr_throw_string"), "ERROR : \n\n") << "a thrown text has no message member";
    EXPECT_EQ(Run("scr_native"), "ERROR : unhandled exception\n");
    const std::string raised = Run("scr_raise");
    // Searching backwards from position 0 can match only at the start, so this checks that the
    // text begins with the prefix.
    EXPECT_EQ(raised.rfind("ERROR : ", 0), 0u) << raised;
    EXPECT_NE(raised.find("bad thing happened"), std::string::npos) << raised;
    EXPECT_EQ(g_GCRootStack.depth, depth);
    EXPECT_EQ(Run("scr_args"), "done\n") << "the console goes on working";
}

TEST_F(ConsoleTest, CandidatesContainTheWordPrefixMatchesFirstShorterFirst) {
    VNLogWindow window;
    // The last argument is the length of the word, two characters here.
    DebugConsole_BuildCandidates(&window, "dr", 2);
    const std::vector<std::string>& list = window.candidates;
    ASSERT_FALSE(list.empty());
    for (const std::string& n : list) {
        EXPECT_NE(n.find("dr"), std::string::npos) << n;
        EXPECT_NE(n[0], '@') << n;
        EXPECT_FALSE(n.size() > 1 && n[1] == '@') << n;
    }
    // The order of the names this test knows: the builtins it added, a
    // builtin variable, an object.
    const std::vector<std::string> known = {"drag", "draw", "draw_text", "draw_sprite", "drawn_by_sequence",
                                            "obj_dragon", "window_drag"};
    // The list also contains names registered elsewhere, so the order is checked on the known
    // names alone. Prefix matches come first at 4, 4, 9, 11 and 17 characters, then the others at
    // 10 and 11: obj_dragon is shorter than draw_sprite and still follows it.
    std::vector<std::string> order;
    for (const std::string& n : list)
        if (std::find(known.begin(), known.end(), n) != known.end()) order.push_back(n);
    EXPECT_EQ(order, known);
    // Every prefix match comes before every other name.
    size_t firstOther = list.size();
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].rfind("dr", 0) != 0 && firstOther == list.size()) firstOther = i;
    // Checks the complete list, unknown names included: after the first name without the prefix,
    // no name with it may follow.
    for (size_t i = firstOther; i < list.size(); ++i) EXPECT_NE(list[i].rfind("dr", 0), 0u) << list[i];
}

// --- the window ----------------------------------------------------------------

constexpr int kKeyTab = 9, kKeyEnter = 13, kKeyEscape = 27, kKeyUp = 38, kKeyDown = 40;

class LogWindowTest : public ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        ImGuiIO& io = ImGui::GetIO();
        // ImGui looks up each named key through this map, which holds indexes into KeysDown. Step
        // sets those same indexes, so any distinct numbers would work.
        io.KeyMap[ImGuiKey_Tab] = kKeyTab;
        io.KeyMap[ImGuiKey_Enter] = kKeyEnter;
        io.KeyMap[ImGuiKey_Escape] = kKeyEscape;
        io.KeyMap[ImGuiKey_UpArrow] = kKeyUp;
        io.KeyMap[ImGuiKey_DownArrow] = kKeyDown;
        window.visible = true;
        Step();
        Step();  // the field takes the focus the first frame asked for
    }
    // One UI frame with the characters typed and the key held.
    void Step(const char* typed = "", int key = -1) {
        ImGuiIO& io = ImGui::GetIO();
        // Keys are released at the start of each step, so a key stays down for one frame unless it
        // is passed again.
        for (bool& down : io.KeysDown) down = false;
        if (key >= 0) io.KeysDown[key] = true;
        // The cast keeps bytes above 127 from becoming negative character codes.
        for (const char* p = typed; *p != '\0'; ++p) io.AddInputCharacter(static_cast<unsigned char>(*p));
        frame.Frame();
        window.Draw();
        frame.Render();
    }
    // A key pressed in one frame and released in the next.
    void Press(int key) {
        // The second frame releases the key. Without it, pressing the same key twice in a row
        // would look to ImGui like one long hold.
        Step("", key);
        Step();
    }
    // The mouse moved to at, then a left click there.
    void Click(ImVec2 at) {
        ImGuiIO& io = ImGui::GetIO();
        // The pointer gets frames of its own before the button goes down, so hovering is settled
        // when the click arrives.
        io.MousePos = at;
        Step();
        Step();  // the text field takes back the focus it asks for
        io.MouseDown[0] = true;
        Step();
        io.MouseDown[0] = false;
        Step();
    }
    // Text and key go in separate frames, so the field already holds the line when Enter is
    // handled.
    void Enter(const char* line) {
        Step(line);
        Press(kKeyEnter);
    }

    ImGuiFrame frame;
    VNLogWindow window;
};

TEST_F(LogWindowTest, AnEnteredLineIsEchoedRunAndRemembered) {
    Enter("show_debug_message \"a b\"");
    EXPECT_EQ(DebugLog_Text(), ">show_debug_message \"a b\"\na b\nundefined\n");
    EXPECT_STREQ(window.inputLine, "");
    ASSERT_NE(window.historyLast, nullptr);
    EXPECT_EQ(window.historyLast->label, "show_debug_message \"a b\"");
    // Only spaces were typed, so no history entry is made and the first and last entries remain
    // the same one.
    Enter("   ");
    EXPECT_EQ(window.historyFirst, window.historyLast) << "a blank line is not remembered";
    Enter("xyz");
    EXPECT_NE(DebugLog_Text().find(">xyz\nERROR : unknown command \"xyz\"\n"), std::string::npos);
}

TEST_F(LogWindowTest, UpAndDownWalkTheHistoryAndWrap) {
    Press(kKeyUp);
    EXPECT_STREQ(window.inputLine, "") << "an empty history changes nothing";
    Enter("room_speed");
    Enter("scr_args 1");
    Enter("scr_args 2");
    const char* expected[] = {"scr_args 2", "scr_args 1", "scr_args 2", "room_speed", "scr_args 2"};
    // Traced from an empty field: Up gives the newest, Up the one before it, Down the newest
    // again, Down wraps to the oldest, and Up wraps back to the newest.
    const int keys[] = {kKeyUp, kKeyUp, kKeyDown, kKeyDown, kKeyUp};
    // Down from the newest wraps to the oldest; Up from the oldest to the newest.
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        Press(keys[i]);
        EXPECT_STREQ(window.inputLine, expected[i]);
    }
}

TEST_F(LogWindowTest, TabOpensTheCandidatesAndEnterPutsTheHighlightedOneInPlace) {
    // Only the last word is completed; "call " must still be in front of the chosen name at the
    // end.
    Step("call dr");
    Press(kKeyTab);
    ASSERT_TRUE(window.candidateListOpen);
    EXPECT_EQ(window.highlighted, 0);
    ASSERT_GE(window.candidates.size(), 3u);
    EXPECT_EQ(window.candidates[0], "drag");
    Step();
    Press(kKeyDown);
    EXPECT_EQ(window.highlighted, 1);
    Press(kKeyUp);
    Press(kKeyUp);
    EXPECT_EQ(window.highlighted, int32_t(window.candidates.size()) - 1) << "Up from the first wraps";
    // The highlight stands on the last entry. The first Down wraps to 0 and the second moves to 1,
    // which is the candidate Enter takes.
    Press(kKeyDown);
    Press(kKeyDown);
    Press(kKeyEnter);
    // The choice reaches the input line in a later frame, so one more is run before checking it.
    Step();
    EXPECT_STREQ(window.inputLine, ("call " + window.candidates[1]).c_str());
    EXPECT_FALSE(window.candidateListOpen);
    EXPECT_EQ(window.chosen, -1);
    EXPECT_EQ(DebugLog_Text(), "") << "choosing runs nothing";

    // Another word of the same length does not rebuild the list.
    const std::vector<std::string> before = window.candidates;
    Step(" wi");
    Press(kKeyTab);
    EXPECT_FALSE(window.candidateListOpen);
    // The word grows from "wi" to "win", so its length no longer equals the two characters the
    // list was built for.
    Step("n");
    Press(kKeyTab);
    EXPECT_TRUE(window.candidateListOpen) << "a longer word does";
    EXPECT_NE(window.candidates, before);
}

TEST_F(LogWindowTest, TheCandidateListSitsUnderTheFieldTakesClicksAndClosesWithoutFocus) {
    Step("dr");
    Press(kKeyTab);
    Step();
    ASSERT_TRUE(window.candidateListOpen);
    const ImGuiWindow* console = ImGui::FindWindowByName("console");
    const ImGuiWindow* popup = ImGui::FindWindowByName("input_popup");
    ASSERT_NE(popup, nullptr);
    ASSERT_TRUE(popup->Active);
    // The list must start no higher than two rows above the console's bottom edge, which is where
    // the input field lies.
    EXPECT_GT(popup->Pos.y, console->Pos.y + console->Size.y - 2 * ImGui::GetFrameHeightWithSpacing());
    const ImGuiStyle& style = ImGui::GetStyle();
    const float pitch = ImGui::GetTextLineHeightWithSpacing();
    // Aims at the middle of the third row: past the top padding, down two row pitches, then half a
    // font height. That is why candidate 2 is expected.
    Click(ImVec2(popup->Pos.x + 20, popup->Pos.y + style.WindowPadding.y + 2 * pitch + ImGui::GetFontSize() / 2));
    Step();
    Step();
    EXPECT_STREQ(window.inputLine, window.candidates[2].c_str());
    EXPECT_FALSE(window.candidateListOpen);
    EXPECT_FALSE(popup->Active) << "the list is no longer drawn";

    // Focus leaving both windows closes the list.
    Step(" dra");
    Press(kKeyTab);
    ASSERT_TRUE(window.candidateListOpen);
    // A point meant to lie outside both windows, so the click takes the focus away from them.
    Click(ImVec2(1000, 750));
    EXPECT_FALSE(window.candidateListOpen);
}

TEST_F(LogWindowTest, EscapeClosesTheListAndClearsTheLine) {
    Step("dr");
    Press(kKeyTab);
    ASSERT_TRUE(window.candidateListOpen);
    // One frame passes with the list open, so it has been drawn before Escape arrives.
    Step();
    Press(kKeyEscape);
    Step();
    EXPECT_FALSE(window.candidateListOpen);
    EXPECT_EQ(window.highlighted, -1);
    EXPECT_STREQ(window.inputLine, "");
}

TEST_F(LogWindowTest, ACommandWaitingForAPrintingThreadFinishes) {
    // The window releases the log lock while the command runs, so the
    // thread's line is not held up behind the frame.
    Enter("scr_thread");
    // False here means the script's two-second wait ran out before the thread could print.
    EXPECT_TRUE(g_printedInTime);
    g_printer.join();
    EXPECT_NE(DebugLog_Text().find("from the thread\n"), std::string::npos);
}

TEST_F(LogWindowTest, CopyPutsTheLogOnTheClipboardAndClearEmptiesIt) {
    Enter("show_debug_message copied");
    const std::string text = DebugLog_Text();
    ASSERT_NE(text.find("copied\n"), std::string::npos);
    // The two buttons are the window's last items: the line they sit on
    // ends at the right edge of "Copy".
    const ImGuiWindow* w = ImGui::FindWindowByName("console");
    ASSERT_NE(w, nullptr);
    const ImGuiStyle& style = ImGui::GetStyle();
    // A button is as wide as its label plus the frame padding on both sides, which lets the
    // positions be worked out without asking the window for them.
    const float copyWidth = ImGui::CalcTextSize("Copy").x + 2 * style.FramePadding.x;
    const float clearWidth = ImGui::CalcTextSize("Clear").x + 2 * style.FramePadding.x;
    const float y = w->DC.CursorPosPrevLine.y + ImGui::GetFrameHeight() / 2;
    // Half a button width back from the line's right end is the centre of "Copy". The centre of
    // "Clear" lies further left by the other half, the item spacing and half of its own width.
    const ImVec2 copyAt(w->DC.CursorPosPrevLine.x - copyWidth / 2, y);
    const ImVec2 clearAt(copyAt.x - copyWidth / 2 - style.ItemSpacing.x - clearWidth / 2, y);
    // Emptied first, so text left from an earlier copy cannot satisfy the check.
    ImGui::SetClipboardText("");
    Click(copyAt);
    EXPECT_EQ(std::string(ImGui::GetClipboardText()), text + "\n") << "the capture ends with a line break";
    // Copying must leave the log as it was; only the click on "Clear" empties it.
    EXPECT_EQ(DebugLog_Text(), text);
    Click(clearAt);
    EXPECT_EQ(DebugLog_Text(), "");
}

}  // namespace
}  // namespace log_window_test
