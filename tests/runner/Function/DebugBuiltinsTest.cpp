// The debug builtins: message formatting and splitting on the output
// console, the overlay switches and the debug_event commands.
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "runner/CommandLine.h"
#include "runner/Buffer/Buffer.h"
#include "runner/Buffer/BufferTable.h"
#include "runner/Code/Console.h"
#include "runner/Code/GC.h"
#include "runner/Function/Function_Debug.h"
#include "runner/Function/Function_Graphics.h"
#include "runner/Graphics_API/DirectX11/DX11_Globals.h"
#include "runner/Option/Options.h"
#include "runner/Run/TimeLine.h"
#include "runner/Win32/Win32_Main.h"
#include "tests/runner/Function/BuiltinCallSupport.h"
#include "tests/runner/Support/DsTestSupport.h"

namespace {

// Keeps each Output call apart, so that split printing shows.
struct CallRecorder : tagIConsole {
    // One entry for each Output call, holding its text after formatting.
    std::vector<std::string> calls;
    // Formats into a fixed buffer, so text beyond 8191 characters would be cut. The format
    // attribute counts the hidden object pointer as argument 1, which makes the format string
    // number 2.
    void Output(const char* format, ...) override __attribute__((format(printf, 2, 3))) {
        std::vector<char> buffer(8192);
        va_list args;
        va_start(args, format);
        std::vsnprintf(buffer.data(), buffer.size(), format, args);
        va_end(args);
        calls.emplace_back(buffer.data());
    }
    // Joins the calls in order, for checks on the whole text regardless of how it was split.
    std::string All() const {
        std::string s;
        for (const std::string& c : calls) s += c;
        return s;
    }
};

// Sends both consoles to recorders, so a test can tell normal output from debug console output.
// The builtins under test change many globals, and TearDown returns these to known values so that
// no test depends on the one before.
class DebugBuiltins : public BuiltinTest {
protected:
    void SetUp() override {
        // The base class empties the function table, so the debug builtins have to be registered
        // after it.
        BuiltinTest::SetUp();
        Builtins_RegisterDebug();
        savedDebug = g_DebugConsole;
        g_DebugConsole = &debug;
        g_OutputConsole = &output;
        g_DebugOverlayFlags[0] = g_DebugOverlayFlags[1] = 0;
        savedGCThreadRequested = g_GCThreadRequested;
    }
    void TearDown() override {
        // The recorders are members of the fixture, so the global pointers must let go of them
        // before it is destroyed.
        g_OutputConsole = nullptr;
        g_DebugConsole = savedDebug;
        g_DebugOverlayFlags[0] = g_DebugOverlayFlags[1] = 0;
        g_DebuggerMessagesOn = false;
        // Taking the messages and the log text also empties them; the results are not needed here.
        Debug_TakeEventMessages();
        Debug_TakeLogText();
        g_VMInstructionTrace = g_VMBadRefsIgnore = g_BreakOnError = g_OutputDebugString = g_DebugActivation = false;
        g_GCThreadRequested = savedGCThreadRequested;
        g_AllowTearingOption = g_PresentRestartOption = g_PresentDoNotWaitOption = 1;
        g_ForceRecreateSwapChain = false;
        DS_DestroyAll();
        Ds_ResetRegistriesForTest();
        BuiltinTest::TearDown();
    }
    // The member of a debug_event result, as a number (NaN when absent).
    static double Member(const RValue& s, const char* name) {
        if (RValue_Kind(&s) != VALUE_OBJECT) return kNaN;
        const RValue* v = s.pObj->FindVariable(name);
        return v != nullptr ? RValue_ToReal(v) : kNaN;
    }
    CallRecorder output, debug;
    tagIConsole* savedDebug = nullptr;
    bool savedGCThreadRequested = true;
};

TEST_F(DebugBuiltins, ShowDebugMessageFormatsPlaceholders) {
    Call("show_debug_message", {Str("{0}+{1}"), Num(1), Num(2)});
    // With no further arguments the text is printed as it is, and the placeholder stays.
    Call("show_debug_message", {Str("{0}")});
    // Doubled braces stand for literal ones, so {{a}} prints as {a}.
    Call("show_debug_message", {Str("{{a}} {0}"), Str("b")});
    Call("show_debug_message", {Num(2.5)});
    // The numbers index the array, so placeholders may use its elements in any order.
    Call("show_debug_message_ext", {Str("{1}-{0}"), Arr({Str("x"), Num(7)})});
    EXPECT_EQ(output.calls, (std::vector<std::string>{"1+2\n", "{0}\n", "{a} b\n", "2.50\n", "7-x\n"}));
}

TEST_F(DebugBuiltins, LongTextsArePrintedInPiecesOf1023Bytes) {
    struct Row { size_t length; std::vector<size_t> calls; } rows[] = {
        {2500, {1023, 1023, 455}}, {1024, {1025}}, {1025, {1023, 3}}, {2047, {1023, 1023, 2}}, {0, {1}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.length);
        output.calls.clear();
        std::string text(row.length, 'a');
        // The repeating alphabet makes lost or swapped pieces visible. Since 1023 is not a
        // multiple of 26, consecutive pieces start at different letters.
        for (size_t i = 0; i < text.size(); ++i) text[i] = char('a' + i % 26);
        Call("show_debug_message", {Str(text.c_str())});
        std::vector<size_t> sizes;
        for (const std::string& c : output.calls) sizes.push_back(c.size());
        EXPECT_EQ(sizes, row.calls);
        EXPECT_EQ(output.All(), text + "\n");
    }
}

TEST_F(DebugBuiltins, ShowDebugMessageExtChecksItsArguments) {
    g_ErrorsSuppressed = 1;
    Errors errors;
    Call("show_debug_message_ext", {Num(1), Arr({})});
    EXPECT_EQ(errors.Last(), "show_debug_message_ext :: argument 0 is not a string");
    Call("show_debug_message_ext", {Str("{0}"), Num(3)});
    EXPECT_EQ(errors.Last(), "show_debug_message_ext :: argument 1 is not an array");
    EXPECT_EQ(errors.Count(), 2);
    // A call with a bad argument reports its error and prints nothing at all.
    EXPECT_TRUE(output.calls.empty());
    g_ErrorsSuppressed = 0;
}

TEST_F(DebugBuiltins, OverlaySwitches) {
    // Starts from values unlike the defaults, so the checks below prove that the call set them.
    g_DebugOverlayGamepadNavigation = false;
    g_DebugOverlayGamepadIndex = 3;
    Call("show_debug_overlay", {Bool(true)});
    EXPECT_EQ(g_DebugOverlayFlags[0], kDebugOverlayShown | kDebugOverlayFpsWindow);
    EXPECT_EQ(g_DebugOverlayFlags[1], kDebugOverlayShown | kDebugOverlayFpsWindow);
    EXPECT_TRUE(g_DebugOverlayGamepadNavigation);
    // With no gamepad argument, navigation is on and the index is -1, meaning no particular pad.
    EXPECT_EQ(g_DebugOverlayGamepadIndex, -1);
    EXPECT_EQ(RValue_Kind(&Call("is_debug_overlay_open", {})), VALUE_BOOL);
    EXPECT_TRUE(RValue_ToBool(&Call("is_debug_overlay_open", {})));
    // Hiding the log hides the overlay.
    Call("show_debug_log", {Bool(false)});
    EXPECT_FALSE(RValue_ToBool(&Call("is_debug_overlay_open", {})));
    Call("show_debug_log", {Bool(true)});
    // Showing the log also shows the overlay again, and the frame-rate window bit has survived the
    // hiding.
    EXPECT_EQ(g_DebugOverlayFlags[0], kDebugOverlayShown | kDebugOverlayFpsWindow | kDebugOverlayLogWindow);

    // Out-of-range values are clamped: scale 10 becomes 4 and alpha -1 becomes 0. The gamepad
    // index 2.7 is cut to 2.
    Call("show_debug_overlay", {Bool(true), Bool(false), Num(10), Num(-1), Bool(false), Num(2.7)});
    EXPECT_EQ(g_DebugOverlayFlags[1], kDebugOverlayShown);
    EXPECT_EQ(g_DebugOverlayScale, 4.0f);
    EXPECT_EQ(g_DebugOverlayAlpha, 0.0f);
    EXPECT_FALSE(g_DebugOverlayGamepadNavigation);
    EXPECT_EQ(g_DebugOverlayGamepadIndex, 2);
    // Undefined arguments do not count; disabling clears only the shown bit.
    Call("show_debug_overlay", {Bool(false), Undefined(), Num(0.1), Undefined()});
    EXPECT_EQ(g_DebugOverlayFlags[0], kDebugOverlayFpsWindow | kDebugOverlayLogWindow);
    // Slot 0 has lost its shown bit, while slot 1 still holds what the previous call gave it.
    EXPECT_EQ(g_DebugOverlayFlags[1], kDebugOverlayShown);
    // The lower limit for the scale is 0.5, so 0.1 is raised to it.
    EXPECT_EQ(g_DebugOverlayScale, 0.5f);
    // An undefined alpha keeps its old value, whereas the gamepad settings left out of the call
    // return to their defaults.
    EXPECT_EQ(g_DebugOverlayAlpha, 0.0f);
    EXPECT_TRUE(g_DebugOverlayGamepadNavigation);
    EXPECT_EQ(g_DebugOverlayGamepadIndex, -1);
}

TEST_F(DebugBuiltins, GamepadInputAndInputCaptureOfTheOverlay) {
    // Adds the graphics group to the same table, next to the maths and debug builtins.
    Builtins_RegisterGraphic();
    auto gamepad = [&] { return Call("dbg_get_gamepad_input", {}).val; };
    Call("show_debug_overlay", {Bool(true)});
    // The result combines switch and index: -3 when navigation is on without a chosen pad, -1 when
    // navigation is off, otherwise the chosen index.
    EXPECT_EQ(gamepad(), -3);
    Call("show_debug_overlay", {Bool(true), Undefined(), Undefined(), Undefined(), Bool(false)});
    EXPECT_EQ(gamepad(), -1);
    Call("show_debug_overlay", {Bool(true), Undefined(), Undefined(), Undefined(), Bool(true), Num(2)});
    EXPECT_EQ(gamepad(), 2);
    Call("show_debug_overlay", {Bool(false)});
    // A hidden overlay gives -3 as well, so this value alone does not show that the overlay is
    // open.
    EXPECT_EQ(gamepad(), -3);
    // Shown but not initialised: the overlay takes neither input.
    Call("show_debug_overlay", {Bool(true)});
    EXPECT_FALSE(RValue_ToBool(&Call("is_keyboard_used_debug_overlay", {})));
    EXPECT_FALSE(RValue_ToBool(&Call("is_mouse_over_debug_overlay", {})));
}

TEST_F(DebugBuiltins, DebugEventSwitchesMatchByTheirLeadingBytes) {
    // A null off command means the row tests only switching on. The extra characters in
    // \"BreakOnErrors!\" show that text after the matched part is ignored.
    struct Row { const char* on; const char* off; bool* flag; } rows[] = {
        {"VMTraceOn", "VMTraceOff", &g_VMInstructionTrace},
        {"VMBadRefsIgnore", "VMBadRefsCrash", &g_VMBadRefsIgnore},
        {"MultithreadGCOn", "MultithreadGCOff", &g_GCThreadRequested},
        {"OutputDebugOn", "OutputDebugOff", &g_OutputDebugString},
        {"BreakOnErrors!", nullptr, &g_BreakOnError},
        {"DebugActivation", nullptr, &g_DebugActivation},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.on);
        *row.flag = false;
        Call("debug_event", {Str(row.on)});
        EXPECT_TRUE(*row.flag);
        if (row.off != nullptr) {
            Call("debug_event", {Str(row.off)});
            EXPECT_FALSE(*row.flag);
        }
    }
    g_OutputDebugString = false;
    Call("debug_event", {Str("ErrorOnWarnings")});
    EXPECT_EQ(g_WarningsAreErrors, 1);
    // Cleared at once, so warnings in the rest of this test are not turned into errors.
    g_WarningsAreErrors = 0;
    // The presentation switches; only tearing asks for a new swap chain, and
    // only when it changes.
    g_AllowTearingOption = g_PresentRestartOption = g_PresentDoNotWaitOption = 0;
    g_ForceRecreateSwapChain = false;
    Call("debug_event", {Str("WinAllowTearingOn")});
    EXPECT_EQ(g_AllowTearingOption, 1);
    EXPECT_TRUE(g_ForceRecreateSwapChain);
    // Cleared before the same command is repeated, so a true value afterwards could only come from
    // that second call.
    g_ForceRecreateSwapChain = false;
    Call("debug_event", {Str("WinAllowTearingOn")});
    EXPECT_FALSE(g_ForceRecreateSwapChain);
    Call("debug_event", {Str("WinPresentRestartOn")});
    Call("debug_event", {Str("WinPresentDoNotWaitOn")});
    EXPECT_EQ(g_PresentRestartOption, 1);
    EXPECT_EQ(g_PresentDoNotWaitOption, 1);
    EXPECT_FALSE(g_ForceRecreateSwapChain);
    Call("debug_event", {Str("WinPresentDoNotWaitOff")});
    EXPECT_EQ(g_PresentDoNotWaitOption, 0);
    Call("debug_event", {Str("WinAllowTearingOff")});
    EXPECT_EQ(g_AllowTearingOption, 0);
    EXPECT_TRUE(g_ForceRecreateSwapChain);
    // Unknown commands are no error and still give a struct.
    Errors errors;
    EXPECT_EQ(RValue_Kind(&Call("debug_event", {Str("NoSuchCommand")})), VALUE_OBJECT);
    EXPECT_EQ(errors.Count(), 0);
}

TEST_F(DebugBuiltins, MemoryReports) {
    // Captures standard output to show that a second argument of true keeps the report silent.
    testing::internal::CaptureStdout();
    const RValue& dump = Call("debug_event", {Str("DumpMe"), Bool(true)});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // Each total the memory manager measures (none under a sanitizer's own
    // allocator) becomes a 64-bit member.
    ASSERT_EQ(RValue_Kind(&dump), VALUE_OBJECT);
    // Totals may be missing, so only those present are checked.
    for (const char* name : {"totalUsed", "free", "peakUsage"}) {
        if (const RValue* v = dump.pObj->FindVariable(name)) {
            EXPECT_EQ(RValue_Kind(v), VALUE_INT64) << name;
            EXPECT_GT(RValue_ToReal(v), 0.0) << name;
        }
    }
    const RValue& used = Call("debug_event", {Str("GetUsedMem")});
    // Must be a fatal check, because the next line reads through the pointer.
    ASSERT_NE(used.pObj->FindVariable("usedMem"), nullptr);
    ASSERT_EQ(RValue_Kind(used.pObj->FindVariable("usedMem")), VALUE_INT64);
    EXPECT_GT(Member(used, "usedMem"), 0.0);

    // The process id keeps test processes that run at the same time from sharing the file.
    const std::string path = testing::TempDir() + "vn-smaps-" + std::to_string(getpid());
    // Only the two private lines count: 10 + 5 = 15 kB, or 15360 bytes, and Rss is ignored. A
    // missing line, a negative size or a total too large for 64 bits gives -1.
    struct Row { const char* text; int64_t want; } rows[] = {
        {"Rss: 900 kB\nPrivate_Clean:  10 kB\nPrivate_Dirty:   5 kB\n", 15 * 1024},
        {"Private_Dirty: 7 kB\n", -1},
        {"Private_Clean: -3 kB\nPrivate_Dirty: 1 kB\n", -1},
        {"Private_Clean: 9223372036854775807 kB\nPrivate_Dirty: 1 kB\n", -1},
    };
    for (const Row& row : rows) {
        // The temporary stream closes at the end of this statement, so the text is in the file
        // before it is read.
        std::ofstream(path) << row.text;
        EXPECT_EQ(Debug_GetPrivateBytes(path.c_str()), row.want) << row.text;
    }
    std::remove(path.c_str());
    // The file has just been removed, and one that cannot be opened also gives -1.
    EXPECT_EQ(Debug_GetPrivateBytes(path.c_str()), -1);
}

TEST_F(DebugBuiltins, ResourceCounts) {
    DsList_Create();
    DsList_Create();
    // Freeing index 0 while index 1 stays makes count, highest index and slot count differ: 1, 1
    // and 2.
    DsList_Destroy(0);
    DsMap_Create();
    // Starts from an empty buffer table, so the two new buffers get indices 0 and 1.
    Buffer_DeleteAll();
    Buffer_Create(16, buffer_grow, 1);
    Buffer_Create(16, buffer_grow, 1);
    Buffer_Delete(0);
    TimeLine_Add();
    TimeLine_Add();
    TimeLine_Delete(0);
    const RValue& quiet = Call("debug_event", {Str("ResourceCounts"), Bool(true)});
    // The returned struct already holds its numbers, so buffers and timelines can be freed before
    // the checks. The second report below therefore sees no timelines.
    Buffer_DeleteAll();
    TimeLine_Free();
    EXPECT_EQ(Member(quiet, "timelineCount"), 1.0) << "existing timelines, not slots";
    EXPECT_TRUE(debug.calls.empty());
    EXPECT_EQ(Member(quiet, "listCount"), 1.0);
    EXPECT_EQ(Member(quiet, "listMaxIndex"), 1.0);
    EXPECT_EQ(Member(quiet, "listArrayAllocatedSize"), 2.0);  // slots in use, the freed one included
    EXPECT_EQ(Member(quiet, "mapCount"), 1.0);
    EXPECT_EQ(Member(quiet, "stackCount"), 0.0);
    // An empty table has no highest index and reports -1, which tells it apart from one whose only
    // entry is at index 0.
    EXPECT_EQ(Member(quiet, "stackMaxIndex"), -1.0);
    EXPECT_EQ(Member(quiet, "bufferCount"), 1.0);
    EXPECT_EQ(Member(quiet, "bufferMaxIndex"), 1.0);
    EXPECT_GE(Member(quiet, "bufferArrayAllocatedSize"), 2.0);
    EXPECT_EQ(Member(quiet, "roomCount"), 0.0);
    EXPECT_TRUE(std::isnan(Member(quiet, "instanceCount")));  // no current room

    // The second argument must be true and the only extra one for silence.
    Call("debug_event", {Str("ResourceCounts"), Bool(true), Bool(true)});
    // Stops on an empty list, since the lines below index into it.
    ASSERT_FALSE(debug.calls.empty());
    EXPECT_EQ(debug.calls[0], "Resource Counts\n");
    EXPECT_EQ(debug.calls[1], "DS Lists: 1 (Max Index 1 Allocated Size 2)\n");
    EXPECT_EQ(debug.calls[2], "DS Maps: 1 (Max Index 0 Allocated Size 1)\n");
    EXPECT_EQ(debug.calls.back(), "Timelines: 0\n");
}

TEST_F(DebugBuiltins, DebuggerMessagesOnlyWhileTheSwitchIsOn) {
    // The switch is still off, so neither call may leave a message behind.
    Call("debug_event", {Str("Nothing%s")});
    Call("show_debug_message", {Str("hello")});
    EXPECT_TRUE(g_DebugEventMessages.empty());
    g_DebuggerMessagesOn = true;
    // Percent signs in script text must be stored unchanged; used as a format, %s would read an
    // argument that was never passed.
    Call("debug_event", {Str("Nothing%s")});
    Call("show_debug_message", {Str("hello %d")});
    ASSERT_EQ(g_DebugEventMessages.size(), 2u);
    EXPECT_EQ(g_DebugEventMessages[0].category, 1);
    EXPECT_EQ(g_DebugEventMessages[0].text, "Nothing%s");
    EXPECT_EQ(g_DebugEventMessages[1].text, "hello %d");
}

TEST_F(DebugBuiltins, TheDebuggersLogsAreBounded) {
    g_DebuggerMessagesOn = true;
    // Sends one message more than the 4096 that fit. The newest is dropped, not the oldest, so
    // \"message 4095\" stays last and the overflow flag is set.
    for (int i = 0; i < 4097; ++i) Debug_AddEventMessage(2, "message %d", i);
    EXPECT_EQ(g_DebugEventMessages.size(), 4096u);
    EXPECT_TRUE(g_DebugEventOverflow);
    EXPECT_EQ(g_DebugEventMessages.back().text, "message 4095");
    const std::string wide(600, 'w');
    std::vector<DebugEventMessage> taken = Debug_TakeEventMessages();
    EXPECT_EQ(taken.size(), 4096u);
    // Taking the messages also clears the overflow flag, so recording can start again.
    EXPECT_FALSE(g_DebugEventOverflow);
    Debug_AddEventMessage(3, "%s", wide.c_str());
    ASSERT_EQ(g_DebugEventMessages.size(), 1u);
    // A single message is cut to 511 characters rather than refused.
    EXPECT_EQ(g_DebugEventMessages[0].text.size(), 511u);

    // 32,766 characters fit; a text bringing the length to 32,767 does not.
    Debug_AddLogText(std::string(32760, 'a').c_str());
    // 32760 + 7 = 32767 is one too many, so the whole text is refused, not shortened. The six
    // characters after it still fit, which shows that a refusal does not close the log.
    Debug_AddLogText("1234567");
    Debug_AddLogText("123456");
    const std::string log = Debug_TakeLogText();
    EXPECT_EQ(log.size(), 32766u);
    EXPECT_EQ(log.substr(32760), "123456");
    EXPECT_EQ(Debug_TakeLogText(), "");
}

TEST_F(DebugBuiltins, OutputDebugCopiesConsoleTextToStandardError) {
    g_OutputDebugString = true;
    testing::internal::CaptureStderr();
    // Standard output is captured too, only to keep the console's own copy out of the test output;
    // its text is dropped.
    testing::internal::CaptureStdout();
    // Uses the real console, not a recorder, because the copy to standard error is made there.
    g_ReleaseConsole->Output("to the debugger %d\n", 5);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "to the debugger 5\n");
    g_OutputDebugString = false;
}

TEST_F(DebugBuiltins, CrashNowEndsTheProcess) {
    // The threadsafe style runs the test program again for each death test instead of only
    // forking, which matters when other threads may be running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Without the crash handler the process ends by the abort signal. The empty pattern accepts
    // any error output.
    EXPECT_EXIT(Call("debug_event", {Str("CrashNow")}), testing::KilledBySignal(SIGABRT), "");
    // With the handler installed, the same command ends in a normal exit with code 1. The handler
    // is installed inside the child process, so the other tests never run with it.
    EXPECT_EXIT(
        {
            Win32_InstallCrashHandler();
            Call("debug_event", {Str("CrashNow")});
        },
        testing::ExitedWithCode(1), "");
}

}  // namespace
