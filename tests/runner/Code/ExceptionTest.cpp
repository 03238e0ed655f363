// Runtime errors as script exceptions: raising, compiled try/catch, the
// unhandled path (in child processes), warnings, the handler builtin, and the
// runtime support routines (data watches, the collection list).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "runner/Code/CallStack.h"
#include "runner/Code/Console.h"
#include "runner/Code/Error.h"
#include "runner/Code/Exception.h"
#include "runner/Code/GC.h"
#include "runner/Code/RValue.h"
#include "runner/Code/RefString.h"
#include "runner/Code/RuntimeSupport.h"
#include "runner/Code/ScriptCall.h"
#include "runner/Function/Function.h"
#include "runner/Function/Function_Math.h"
#include "runner/Function/Function_Type.h"
#include "runner/Script/Link.h"
#include "runner/Script/Script.h"
#include "runner/Support/ThreadRecord.h"
#include "runner/Variable/GlobalObject.h"
#include "runner/Variable/QXObjectBase.h"
#include "runner/Variable/ScriptRef.h"
#include "support/Values.h"
#include "tests/runner/Script/ImageBuilder.h"

namespace {


// Accepts null because FindVariable answers null for a missing member. The marker text then makes
// the comparison fail with a readable message where a dereference would crash the test.
std::string Text(const RValue* v) {
    return v != nullptr && RValue_Kind(v) == VALUE_STRING ? RefCountedString_Text(v->pRefString) : "<not a string>";
}

// Reads the stacktrace member in array order, which the tests expect to be innermost frame first.
// The value must already hold an object, as pObj is used unchecked; a missing or non-array member
// gives an empty list.
std::vector<std::string> StackTrace(const RValue* exception) {
    std::vector<std::string> out;
    const RValue* trace = exception->pObj->FindVariable("stacktrace");
    if (trace == nullptr || RValue_Kind(trace) != VALUE_ARRAY || trace->pRefArray == nullptr) return out;
    for (int32_t i = 0; i < trace->pRefArray->length; ++i) out.push_back(Text(&trace->pRefArray->items[i]));
    return out;
}

// Scripts loaded, on the main thread, nothing suppressed, no handler, no
// frames: every raise throws.
class ExceptionTest : public testing::Test {
protected:
    // Raising reads all of these globals, and tests change them freely, so each test starts from
    // the same values. Marking the main thread matters as much as the flags: a raise on an
    // unmarked thread reports and returns instead of throwing.
    void SetUp() override {
        Runner_MarkMainThread();
        g_ScriptsLoaded = true;
        g_ErrorsSuppressed = 0;
        g_ErrorNotedWhileSuppressed = 0;
        g_WarningsAreErrors = 0;
        g_Aborting = 0;
        g_GCActive = true;
        g_GCRootStack.depth = 0;
        g_ExceptionUnhandledHandler = kUndefined;
        g_JsonErrors = false;
    }
    // Roots pushed by a test are dropped here by resetting the depth, so tests need not pop them.
    // The last check catches a scope that failed to unlink its frame while an exception unwound.
    void TearDown() override {
        g_ScriptsLoaded = false;
        g_ErrorsSuppressed = 0;
        g_WarningsAreErrors = 0;
        g_GCRootStack.depth = 0;
        g_ExceptionUnhandledHandler = kUndefined;
        EXPECT_EQ(CallStack_Head(), nullptr) << "a frame was left on the call stack";
    }
};

// --- compiled functions of the shape the compiled game has --------------------

QXObjectBase* g_pinnedInTry[2];

// Leaves the root stack changed in both depth and content. With one root on entry, the pop takes
// the depth to 0 and the pushes to 2, so slot 0 now holds the first pinned object. Putting back
// the depth alone would expose that object instead of the caller's root, so the catch has to
// restore the top entry too.
RValue& vnl_Script_divide(CInstance*, CInstance*, RValue& result, int32_t, RValue**) {
    CallStackScope frame("vnl_Script_divide", 2);
    // Replaces the line given to the constructor, so the trace must read the frame's current line,
    // 4, and not the 2 it began with.
    frame.line = 4;
    // Roots pushed here are abandoned when the error unwinds.
    GC_PopRoots(1);
    GC_PushRoot(g_pinnedInTry[0]);
    GC_PushRoot(g_pinnedInTry[1]);
    Error_Raise("divide by zero");
    ADD_FAILURE() << "Error_Raise returned";
    return result;
}

// What the catch body saw, kept for the test to check after the function has returned. The
// defaults are values a real catch cannot produce here, so a body that never ran cannot pass by
// chance.
struct CatchObservation {
    std::string head;
    int32_t rootDepth = -1;
    QXObjectBase* rootTop = nullptr;
    int32_t line = -1;
    bool caught = false;
};
CatchObservation g_seen;

// Stands for a compiled function with a try block. It hands the caught value back as its result
// and records the runtime's state from inside the catch, since the frame is gone once the function
// returns.
RValue& vnl_Script_try_divide(CInstance* self, CInstance* other, RValue& result, int32_t, RValue**) {
    CallStackScope frame("vnl_Script_try_divide", 10);
    RValue e = kUndefined;
    {
        // Declared outside the try so that it captures the root stack before the callee touches it
        // and is still alive when the catch clause needs it.
        ScriptTry attempt;
        try {
            // The line of the call, which the trace must show for this frame. It is set before the
            // call because the trace is taken at the raise.
            frame.line = 12;
            vnl_Script_divide(self, other, result, 0, nullptr);
        } catch (QXVNLException& ex) {
            attempt.EnterCatch(ex, &e, &frame, 14);
            g_seen.caught = true;
            g_seen.head = CallStack_Head() != nullptr ? CallStack_Head()->name : "<none>";
            g_seen.rootDepth = g_GCRootStack.depth;
            g_seen.rootTop = GC_RootTop();
            g_seen.line = frame.line;
        }
    }
    // The value is assigned to the result before e is released, because the caller goes on to read
    // the struct through the result.
    RValue_Assign(&result, &e);
    RValue_FreeIfCounted(&e);
    return result;
}

// Follows one error from the raise through the catch to the returned struct, checking the
// runtime's state first and the struct's members after it.
TEST_F(ExceptionTest, DivideByZeroReachesTheCatchWithTheStackAndRestoredState) {
    RValue outerRoot, a, b;
    RValue_NewStruct(&outerRoot);
    RValue_NewStruct(&a);
    RValue_NewStruct(&b);
    g_pinnedInTry[0] = a.pObj;
    g_pinnedInTry[1] = b.pObj;
    // This single root is what the callee pops, so depth 1 with this object on top is the state
    // the catch must bring back. It stays pushed until TearDown resets the depth.
    GC_PushRoot(outerRoot.pObj);
    g_seen = {};

    RValue result = kUndefined;
    vnl_Script_try_divide(nullptr, nullptr, result, 0, nullptr);

    ASSERT_TRUE(g_seen.caught);
    // The callee's frame is gone before the catch body runs; the catching
    // frame holds the catch's line.
    EXPECT_EQ(g_seen.head, "vnl_Script_try_divide");
    EXPECT_EQ(g_seen.line, 14);
    // The root stack is back to what it was when the try began.
    EXPECT_EQ(g_seen.rootDepth, 1);
    // The depth check alone would pass with the callee's first pinned object in this slot;
    // comparing the object shows that the entry itself was put back.
    EXPECT_EQ(g_seen.rootTop, outerRoot.pObj);
    EXPECT_EQ(g_GCRootStack.depth, 1);
    EXPECT_EQ(CallStack_Head(), nullptr);

    ASSERT_EQ(RValue_Kind(&result), VALUE_OBJECT);
    QXObjectBase* s = result.pObj;
    EXPECT_STREQ(s->className, "QXVNLException");
    EXPECT_EQ(Text(s->FindVariable("message")), "divide by zero");
    EXPECT_EQ(Text(s->FindVariable("longMessage")), "divide by zero\n");
    EXPECT_EQ(Text(s->FindVariable("script")), "vnl_Script_divide");
    ASSERT_NE(s->FindVariable("line"), nullptr);
    // The line is stored as a real, not an integer kind, so both the kind and the value 4.0 are
    // checked.
    EXPECT_EQ(s->FindVariable("line")->kind, VALUE_NUMBER);
    EXPECT_EQ(s->FindVariable("line")->val, 4.0);
    EXPECT_EQ(StackTrace(&result),
              (std::vector<std::string>{"vnl_Script_divide (line 4)", "vnl_Script_try_divide (line 12)"}));
}

// A frame whose line is -1 is listed by its bare name, without the line suffix. The outer scope
// sits outside the try, so it must be the head again once the inner one has unwound.
TEST_F(ExceptionTest, FramesWithoutALineAppearByName) {
    CallStackScope outer("vnl_Object_obj_hud_Create_0", -1);
    try {
        CallStackScope inner("vnl_Script_jump", 7);
        Error_Raise("index %d out of range", 9);
        FAIL() << "not thrown";
    } catch (QXVNLException& e) {
        EXPECT_EQ(Text(Exception_GetValue(e)->pObj->FindVariable("message")), "index 9 out of range");
        EXPECT_EQ(StackTrace(Exception_GetValue(e)),
                  (std::vector<std::string>{"vnl_Script_jump (line 7)", "vnl_Object_obj_hud_Create_0"}));
        EXPECT_EQ(CallStack_Head(), &outer);
    }
}

// Throwing needs all three conditions at once, and each later row breaks exactly one of them. The
// rows that do not throw must answer 0, and every row still counts the raise and stores the
// formatted message. The noted flag is set in the suppressed row alone.
TEST_F(ExceptionTest, OnlyTheMainThreadWithScriptsLoadedThrows) {
    struct Case {
        const char* what;
        bool scriptsLoaded;
        bool otherThread;
        bool suppressed;
        bool throws;
    } cases[] = {
        {"main thread, scripts loaded", true, false, false, true},
        {"before scripts are loaded", false, false, false, false},
        {"on another thread", true, true, false, false},
        {"while suppressed", true, false, true, false},
    };
    for (const Case& c : cases) {
        g_ScriptsLoaded = c.scriptsLoaded;
        g_ErrorsSuppressed = c.suppressed ? 1 : 0;
        g_ErrorNotedWhileSuppressed = 0;
        g_Aborting = 1;  // keeps the shown reports quiet
        const int before = g_ErrorRaiseCount;
        bool thrown = false;
        // Starts at -1 so that an answer of 0 can only have come from Error_Raise returning.
        int answer = -1;
        auto raise = [&] {
            // The catch sits inside the lambda because an exception leaving a thread's function
            // would terminate the whole process.
            try {
                answer = Error_Raise("bad %s", "thing");
            } catch (QXVNLException&) {
                thrown = true;
            }
        };
        if (c.otherThread) {
            // The lambda writes thrown and answer by reference, so the join has to finish before
            // they are read below.
            std::thread(raise).join();
        } else {
            raise();
        }
        EXPECT_EQ(thrown, c.throws) << c.what;
        if (!c.throws) {
            EXPECT_EQ(answer, 0) << c.what;
        }
        EXPECT_EQ(g_ErrorRaiseCount, before + 1) << c.what;
        EXPECT_STREQ(g_LastErrorMessage, "bad thing") << c.what;
        EXPECT_EQ(g_ErrorNotedWhileSuppressed, c.suppressed ? 1 : 0) << c.what;
    }
}

// A text of 3000 bytes arrives as its first 1023, the longest string a 1024-byte buffer can hold
// with its terminator.
TEST_F(ExceptionTest, MessagesAreCutAt1023Bytes) {
    const std::string longText(3000, 'x');
    try {
        Error_Raise("%s", longText.c_str());
        FAIL() << "not thrown";
    } catch (QXVNLException& e) {
        EXPECT_EQ(Text(Exception_GetValue(e)->pObj->FindVariable("message")), std::string(1023, 'x'));
    }
}

// With no scripts loaded a raise cannot throw, so it takes the shown path: the text gains a line
// break, goes to the log and replaces the last error.
TEST_F(ExceptionTest, AShownReportIsRecordedAndLogged) {
    g_ScriptsLoaded = false;
    // SetUp does not touch this flag, so it is cleared here to show that this report is what sets
    // it.
    g_ErrorOccurred = 0;
    testing::internal::CaptureStdout();
    Error_Raise("missing %s", "sprite");
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("ERROR!!! :: missing sprite\n"), std::string::npos) << out;
    EXPECT_EQ(g_ErrorOccurred, 1);
    EXPECT_STREQ(RefCountedString_Text(g_LastError), "missing sprite\n");
    // One reference means the global is the sole holder and the report kept no extra count on the
    // text.
    EXPECT_EQ(g_LastError->refCount, 1u);
    // The error ended the game: later reports are not shown.
    EXPECT_EQ(g_Aborting, 1);
    testing::internal::CaptureStdout();
    Error_Raise("second");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // The second report left the recorded text alone as well, so the error that ended the game
    // stays the one on record.
    EXPECT_STREQ(RefCountedString_Text(g_LastError), "missing sprite\n");
}

// Job workers report errors too: reports made at the same time each release
// the last-error text they replaced exactly once (the sanitizer build sees a
// double release), and the last error is one of the reported texts.
TEST_F(ExceptionTest, ConcurrentReportsReplaceTheLastErrorSafely) {
    g_Aborting = 0;
    // Swallows the output of the 800 reports, four threads with 200 each, which this test does not
    // examine.
    testing::internal::CaptureStdout();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            char text[32];
            for (int i = 0; i < 200; ++i) {
                std::snprintf(text, sizeof text, "report %d", t);
                Error_Show(text, 0);  // an ignorable report never ends the game
            }
        });
    }
    for (std::thread& th : threads) th.join();
    testing::internal::GetCapturedStdout();
    ASSERT_NE(g_LastError, nullptr);
    EXPECT_EQ(std::strncmp(RefCountedString_Text(g_LastError), "report ", 7), 0);
    // A missed release in a replaced report would not show here, but an extra or lost count on the
    // surviving text would.
    EXPECT_EQ(g_LastError->refCount, 1u);
    EXPECT_EQ(g_Aborting, 0);
}

// Workers raise while the main thread reads the last message: every copy
// is one whole message, never parts of two.
TEST_F(ExceptionTest, TheLastMessageIsWrittenWholeWhileWorkersRaise) {
    g_ScriptsLoaded = false;
    g_Aborting = 1;  // keeps the shown reports quiet
    std::vector<std::string> messages;
    // Each message is 1000 copies of one letter, so any mix of two messages or a cut one can be
    // recognised from the copy alone.
    for (char c : {'a', 'b', 'c', 'd'}) messages.emplace_back(1000, c);
    // Stores a 1000-byte message before the workers start. Without it the first reads could find a
    // shorter text from an earlier test and count it as torn.
    Error_Raise("%s", messages[0].c_str());
    const int before = g_ErrorRaiseCount;
    std::vector<std::thread> workers;
    for (const std::string& m : messages) {
        workers.emplace_back([&m] {
            for (int i = 0; i < 300; ++i) Error_Raise("%s", m.c_str());
        });
    }
    int torn = 0;
    char copy[1024];
    for (int i = 0; i < 3000; ++i) {
        Error_CopyLastMessage(copy, sizeof copy);
        const size_t n = std::strlen(copy);
        // The length test finds a copy that was cut short; comparing against a run of its first
        // letter finds one that changed message partway.
        if (n != 1000 || std::string(copy) != std::string(1000, copy[0])) ++torn;
    }
    for (std::thread& t : workers) t.join();
    EXPECT_EQ(torn, 0);
    // Four workers raise 300 times each. The count was taken after the first raise, so that one is
    // not part of the 1200, and a lost increment between threads would show.
    EXPECT_EQ(g_ErrorRaiseCount, before + 1200);
}

// The string starts with one reference, the exception adds a second and its copy a third. Equal
// pointers show that the text is shared rather than duplicated, and leaving the block must release
// both, back to 1.
TEST_F(ExceptionTest, TheExceptionHoldsACountedCopy) {
    RValue s;
    RValue_InitString(&s, "thrown text");
    {
        QXVNLException e(&s);
        QXVNLException copy(e);
        EXPECT_EQ(s.pRefString->refCount, 3u);
        EXPECT_EQ(Exception_GetValue(copy)->pRefString, s.pRefString);
    }
    EXPECT_EQ(s.pRefString->refCount, 1u);
    RValue_FreeIfCounted(&s);
}

// --- warnings -----------------------------------------------------------------

TEST_F(ExceptionTest, WarningsNameTheInnermostFrameOrRaise) {
    testing::internal::CaptureStdout();
    Error_Warning("speed %d is too high", 40);
    {
        CallStackScope frame("vnl_Script_move", 3);
        frame.line = 7;
        Error_Warning("100%% done");
    }
    {
        CallStackScope unnamed(nullptr, 3);
        Error_Warning("w");
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Warning! - <unknown>(0) : speed 40 is too high\n"
              "Warning! - vnl_Script_move(8) : 100% done\n"
              "Warning! - <unknown>(4) : w\n");

    // With this set the warning takes the raise path. The exception carries the bare formatted
    // text, without the prefix and place that the printed form has.
    g_WarningsAreErrors = 1;
    try {
        Error_Warning("100%% done");
        FAIL() << "not raised";
    } catch (QXVNLException& e) {
        EXPECT_EQ(Text(Exception_GetValue(e)->pObj->FindVariable("message")), "100% done");
    }
}

// The text holds percent signs on purpose. Used as a format string it would make the formatter
// read arguments that were not passed, so both builtins must treat it as plain data. With scripts
// unloaded the fail returns here, letting the count and message be checked.
TEST_F(ExceptionTest, FailAndPrintUseTheTextVerbatim) {
    g_ScriptsLoaded = false;
    g_Aborting = 1;
    RValue text;
    RValue_InitString(&text, "100%d of %s");
    RValue none = kUndefined;
    const int before = g_ErrorRaiseCount;
    F_ScriptFail(none, nullptr, nullptr, 1, &text);
    EXPECT_EQ(g_ErrorRaiseCount, before + 1);
    EXPECT_STREQ(g_LastErrorMessage, "100%d of %s");
    testing::internal::CaptureStdout();
    F_ScriptPrint(none, nullptr, nullptr, 1, &text);
    // Nothing is added to the output, not even a line break.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "100%d of %s");
    RValue_FreeIfCounted(&text);
}

// --- the handler builtin ------------------------------------------------------

RValue& vnl_Script_handler_returns_3(CInstance*, CInstance*, RValue& result, int32_t argc, RValue** args) {
    // Exits with 3 only when given the exception struct.
    const bool isException = argc == 1 && RValue_Kind(args[0]) == VALUE_OBJECT && args[0]->pObj != nullptr &&
                             std::strcmp(args[0]->pObj->className, "QXVNLException") == 0;
    // The result becomes the exit code of the process, so 4 in a test's failure message means the
    // handler ran but was given something else.
    RValue_FromReal(&result, isException ? 3.0 : 4.0);
    return result;
}

// The builtin answers the handler it replaces, undefined when there was none. With scripts
// unloaded its refusals return instead of throwing, so several can be checked in one test.
TEST_F(ExceptionTest, HandlerBuiltinSwapsAndRefusesWhatCannotBeCalled) {
    g_ScriptsLoaded = false;
    g_Aborting = 1;
    RValue method;
    RValue_NewMethod(&method, vnl_Script_handler_returns_3, nullptr);

    RValue previous = kUndefined;
    exception_unhandled_handler(previous, nullptr, nullptr, 1, &method);
    EXPECT_EQ(RValue_Kind(&previous), VALUE_UNDEFINED);
    EXPECT_EQ(g_ExceptionUnhandledHandler.pObj, method.pObj);

    // Undefined removes the handler and answers the one it replaces.
    RValue none = kUndefined;
    exception_unhandled_handler(previous, nullptr, nullptr, 1, &none);
    EXPECT_EQ(RValue_Kind(&previous), VALUE_OBJECT);
    EXPECT_EQ(previous.pObj, method.pObj);
    EXPECT_EQ(RValue_Kind(&g_ExceptionUnhandledHandler), VALUE_UNDEFINED);

    // An argument the builtin must turn down, with the exact message. A struct that is not a
    // method fails like a text does, while a number gets a message of its own that includes the
    // index.
    struct Refused {
        RValue argument;
        const char* message;
    };
    RValue text;
    RValue_InitString(&text, "not a function");
    RValue number;
    RValue_FromReal(&number, 123456.0);
    RValue plainStruct;
    RValue_NewStruct(&plainStruct);
    const Refused refused[] = {
        {text, "argument needs to be callable"},
        {plainStruct, "argument needs to be callable"},
        {number, "attempting to call invalid function with script index 123456"},
    };
    for (const Refused& r : refused) {
        const int before = g_ErrorRaiseCount;
        RValue arg = r.argument;
        RValue answer = kUndefined;
        exception_unhandled_handler(answer, nullptr, nullptr, 1, &arg);
        EXPECT_EQ(g_ErrorRaiseCount, before + 1) << r.message;
        EXPECT_STREQ(g_LastErrorMessage, r.message);
        // The raise returned to the builtin in this setup, so this shows that a refused argument
        // is not installed after its error was reported.
        EXPECT_EQ(RValue_Kind(&g_ExceptionUnhandledHandler), VALUE_UNDEFINED) << r.message;
    }
    RValue_FreeIfCounted(&text);
}

// Ties the script's name to its function. The loaded script keeps a pointer to this row, so it
// lives at namespace scope and not inside the test.
constexpr QXCScriptRow kHandlerRow("vnl_Script_handler_returns_3", vnl_Script_handler_returns_3, nullptr);

// The handler given as a function index becomes a method through the
// engine's "method" builtin: script 3 (100003) runs the handler.
TEST_F(ExceptionTest, HandlerBuiltinTakesTheIndexOfAScript) {
    ImageBuilder image;
    // Three empty entries come first so that the handler lands at index 3, which callers write as
    // 100000 + 3.
    BuildScriptChunk(image, {{"", 0}, {"", 0}, {"", 0}, {"vnl_Script_handler_returns_3", 3}});
    ASSERT_TRUE(Script_Load(image.Body(), image.BodySize(), image.Data(), image.Size()));
    // The image supplies the script's entry but no compiled function, so the row is attached by
    // hand before the index is resolved.
    Script_Data(3)->compiledRow = &kHandlerRow;
    // Clears out whatever an earlier test registered, so that the lookup of the builtin goes
    // through the table filled on the next line.
    Function_FreeTable();
    Builtins_RegisterMath();
    RValue index;
    RValue_FromReal(&index, 100003);
    RValue previous = kUndefined;
    exception_unhandled_handler(previous, nullptr, nullptr, 1, &index);
    // The tables are torn down before the assertions, because a failing ASSERT returns from the
    // test at once and would leave them behind for later tests.
    Function_FreeTable();
    Script_Free();
    g_ScriptCallScriptExists = nullptr;

    ASSERT_EQ(RValue_Kind(&g_ExceptionUnhandledHandler), VALUE_OBJECT);
    // The cast below is valid only for this kind of object, so the check has to stop the test when
    // it fails.
    ASSERT_EQ(g_ExceptionUnhandledHandler.pObj->kind, OBJECT_KIND_SCRIPTREF);
    EXPECT_EQ(static_cast<CScriptRef*>(g_ExceptionUnhandledHandler.pObj)->compiledFunction,
              vnl_Script_handler_returns_3);
}

// --- the unhandled path, in child processes ------------------------------------

struct ChildResult {
    // Stays -1 when the child did not exit by itself, for instance when a signal killed it, which
    // no expected exit code matches.
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Reads until end of file, which a pipe reports only once every copy of its write end is closed.
// It closes the descriptor itself, so the caller must not.
std::string ReadAll(int fd) {
    std::string s;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
    close(fd);
    return s;
}

// Runs body in a forked child with its standard output and error captured.
ChildResult RunInChild(const std::function<void()>& body) {
    int out[2], err[2];
    EXPECT_EQ(pipe(out), 0);
    EXPECT_EQ(pipe(err), 0);
    // Text still buffered at the fork would be copied into the child and written a second time,
    // into the captured output.
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        dup2(err[1], 2);
        close(out[0]);
        close(err[0]);
        body();
        // _exit does not flush standard streams, so buffered output has to be written here to
        // reach the parent.
        std::fflush(nullptr);
        // Leaves without running exit handlers or static destructors, which belong to the parent's
        // test run.
        _exit(99);  // the body was meant to end the process
    }
    // The parent's own write ends must go first; while they are open the reads below would wait
    // forever for end of file.
    close(out[1]);
    close(err[1]);
    ChildResult r;
    r.out = ReadAll(out[0]);
    r.err = ReadAll(err[0]);
    int status = 0;
    // Waiting comes after the reads because a child blocked on a full pipe cannot exit until
    // someone drains it.
    waitpid(pid, &status, 0);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// An uncaught division by zero in a compiled function, ending at the runner's
// catch site.
void UncaughtDivideByZero() {
    try {
        CallStackScope frame("vnl_Object_obj_hud_Create_0", 5);
        Error_Raise("divide by zero");
    } catch (QXVNLException& e) {
        Exception_HandleUnhandled(e);
    }
}

// The handler is installed before the fork and the child inherits it. A working handler replaces
// the report entirely, so both streams must stay empty.
TEST_F(ExceptionTest, UnhandledWithAHandlerExitsWithItsResultAndShowsNothing) {
    RValue method;
    RValue_NewMethod(&method, vnl_Script_handler_returns_3, nullptr);
    RValue previous = kUndefined;
    exception_unhandled_handler(previous, nullptr, nullptr, 1, &method);

    const ChildResult r = RunInChild(UncaughtDivideByZero);
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
}

// Leaves the result as it was handed over, which must end as exit code 0.
RValue& vnl_Script_handler_returns_nothing(CInstance*, CInstance*, RValue& result, int32_t, RValue**) {
    return result;
}
// A text that cannot be read as a number must also give 0, without a second error being raised
// while the process is ending.
RValue& vnl_Script_handler_returns_text(CInstance*, CInstance*, RValue& result, int32_t, RValue**) {
    RValue_InitString(&result, "not a number");
    return result;
}
// 5 when it runs as a method of the global object, else 6.
RValue& vnl_Script_handler_checks_self(CInstance* self, CInstance* other, RValue& result, int32_t, RValue**) {
    // The null check keeps a missing global object from matching a null self and other, which
    // would make the test pass for the wrong reason.
    CInstance* global = ScriptCall_Instance(g_GlobalObject);
    RValue_FromReal(&result, global != nullptr && self == global && other == global ? 5.0 : 6.0);
    return result;
}

TEST_F(ExceptionTest, TheHandlerRunsOnTheGlobalObjectAndItsResultIsReadQuietly) {
    struct Case {
        const char* what;
        CompiledScriptFn handler;
        int exitCode;
    } cases[] = {
        {"returns nothing", vnl_Script_handler_returns_nothing, 0},
        {"returns a text", vnl_Script_handler_returns_text, 0},
        {"self and other are the global object", vnl_Script_handler_checks_self, 5},
    };
    for (const Case& c : cases) {
        // The global object and the handler are set up inside the child, so the parent's globals
        // stay untouched for the next case.
        const ChildResult r = RunInChild([&c] {
            RValue global;
            RValue_NewStruct(&global);
            g_GlobalObject = global.pObj;
            RValue method;
            RValue_NewMethod(&method, c.handler, nullptr);
            RValue previous = kUndefined;
            exception_unhandled_handler(previous, nullptr, nullptr, 1, &method);
            UncaughtDivideByZero();
        });
        EXPECT_EQ(r.exitCode, c.exitCode) << c.what;
        EXPECT_EQ(r.out, "") << c.what;
        EXPECT_EQ(r.err, "") << c.what;
    }
}

TEST_F(ExceptionTest, UnhandledWithJsonErrorsWritesOneFatalErrorBlock) {
    // Set before the fork, so the child starts with it. The JSON goes to standard error while
    // standard output stays empty.
    Exception_SetJsonErrors(true);
    const ChildResult r = RunInChild(UncaughtDivideByZero);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    // One block: the header line, then the struct pretty-printed with
    // two-space indents (member order is the map's).
    ASSERT_EQ(r.err.rfind("FATAL ERROR:\n{\n", 0), 0u) << r.err;
    EXPECT_EQ(r.err.substr(r.err.size() - 3), "\n}\n") << r.err;
    // The search starts at 1 to skip the header at position 0, so any hit would be a second block.
    EXPECT_EQ(r.err.find("FATAL ERROR:", 1), std::string::npos) << r.err;
    // Members are looked up one by one because their order is not fixed. The line appears as the
    // real 5.0, and the line break in longMessage as an escape.
    for (const char* member : {"  \"message\":\"divide by zero\"", "  \"longMessage\":\"divide by zero\\n\"",
                               "  \"script\":\"vnl_Object_obj_hud_Create_0\"", "  \"line\":5.0",
                               "  \"stacktrace\":[\n    \"vnl_Object_obj_hud_Create_0 (line 5)\"\n  ]"}) {
        EXPECT_NE(r.err.find(member), std::string::npos) << member << "\n" << r.err;
    }
}

TEST_F(ExceptionTest, UnhandledWithoutHandlerShowsTheReportAndExitsWith1) {
    const ChildResult r = RunInChild(UncaughtDivideByZero);
    EXPECT_EQ(r.exitCode, 1);
    // The report is the message between two rows of 92 marks, followed by the trace. It is
    // expected twice on standard output, the second time behind the log prefix.
    const std::string row(92, '#');
    const std::string report =
        row + "\ndivide by zero\n" + row + "\nvnl_Object_obj_hud_Create_0 (line 5)\n";
    // The dialog's text on the error console, then the log line.
    EXPECT_NE(r.out.find(report), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("ERROR!!! :: " + report), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "");
}

// A thrown value that is not a struct has no message or trace, so its own text is the whole
// report: a string as it is, a boolean as a word and 0.5 without padding. These also end with exit
// code 1.
TEST_F(ExceptionTest, UnhandledNonStructValueIsReportedByItsText) {
    RValue text, yes, half;
    RValue_InitString(&text, "thrown by a script");
    RValue_FromBool(&yes, true);
    RValue_FromReal(&half, 0.5);
    const struct {
        const RValue* thrown;
        const char* report;
    } cases[] = {{&text, "thrown by a script"}, {&yes, "true"}, {&half, "0.5"}};
    for (const auto& c : cases) {
        const ChildResult r = RunInChild([&c] {
            QXVNLException e(c.thrown);
            Exception_HandleUnhandled(e);
        });
        EXPECT_EQ(r.exitCode, 1) << c.report;
        EXPECT_NE(r.out.find(std::string("ERROR!!! :: ") + c.report + "\n"), std::string::npos) << r.out;
    }
    RValue_FreeIfCounted(&text);
}

// --- data watches ---------------------------------------------------------------

// The table as the process found it, before any test or start-up step ran.
const bool g_DataWatchesFreeAtStart = [] {
    for (const DataWatch& w : g_DataWatches) {
        if (w.address != kDataWatchFree || w.savedValue != 0) return false;
    }
    return true;
}();

TEST(DataWatches, EveryEntryIsFreeBeforeTheTableIsFirstCleared) { EXPECT_TRUE(g_DataWatchesFreeAtStart); }

TEST(DataWatches, OneEntryPerAddressAndPoisonUnlessSuspended) {
    VM_Init();
    uint32_t watched[2] = {0x11111111u, 0x22222222u};
    Debug_AddDataWatch(&watched[0], 4, 7);
    // The same address again must change nothing: one entry remains, still with size 4 and extra 7
    // rather than 8 and 9.
    Debug_AddDataWatch(&watched[0], 8, 9);  // already watched
    Debug_AddDataWatch(&watched[1], 4, 0);
    int used = 0;
    for (const DataWatch& w : g_DataWatches) used += w.address != kDataWatchFree ? 1 : 0;
    EXPECT_EQ(used, 2);
    EXPECT_EQ(g_DataWatches[0].address, reinterpret_cast<uintptr_t>(&watched[0]));
    // The value is read when the watch is added, which is why it still shows the original number
    // that poisoning later overwrites.
    EXPECT_EQ(g_DataWatches[0].savedValue, 0x11111111u);
    EXPECT_EQ(g_DataWatches[0].size, 4u);
    EXPECT_EQ(g_DataWatches[0].extra, 7u);

    // While this is set, poisoning leaves watched memory alone; the same call overwrites both
    // cells once it is off.
    g_DataWatchPoisonSuspended = true;
    Debug_PoisonDataWatches();
    EXPECT_EQ(watched[0], 0x11111111u);
    g_DataWatchPoisonSuspended = false;
    Debug_PoisonDataWatches();
    EXPECT_EQ(watched[0], kDataWatchPoison);
    EXPECT_EQ(watched[1], kDataWatchPoison);

    // Once cleared, the table no longer refers to the cells, so the 5 written next must survive a
    // poisoning pass.
    Debug_ClearDataWatches();
    watched[0] = 5;
    Debug_PoisonDataWatches();
    EXPECT_EQ(watched[0], 5u);
}

TEST(DataWatches, AFullTableIgnoresNewAddresses) {
    Debug_ClearDataWatches();
    // One cell more than the table has entries, so the last add finds it full. The vector is sized
    // at once because growing it would move the cells and change the addresses being watched.
    std::vector<uint32_t> cells(kDataWatchCount + 1, 0);
    for (uint32_t& c : cells) Debug_AddDataWatch(&c, 4, 0);
    for (const DataWatch& w : g_DataWatches) EXPECT_NE(w.address, reinterpret_cast<uintptr_t>(&cells.back()));
    // The cells die with this test. An entry left behind would let a later poisoning write into
    // freed memory.
    Debug_ClearDataWatches();
}

// --- the collection list --------------------------------------------------------

class CollectionList : public testing::Test {
protected:
    // Empties the global list before initialising the links, since entries from an earlier test
    // would point into a fixture that no longer exists.
    void SetUp() override {
        g_InstanceCollectionList = {nullptr, nullptr, 0};
        for (InstanceCollectionLink& l : links) InstanceCollectionLink_Init(&l);
    }
    // The list from head to tail, by index into links, checked both ways round.
    std::vector<int> Order() {
        std::vector<int> forward, backward;
        const InstanceCollectionList& list = g_InstanceCollectionList;
        if (list.head == nullptr) {
            EXPECT_EQ(list.tail, nullptr);
            return forward;
        }
        const InstanceCollectionLink* l = list.head;
        do {
            forward.push_back(static_cast<int>(l - links));
            l = l->next;
        } while (l != list.head && forward.size() <= 8);
        l = list.tail;
        do {
            backward.insert(backward.begin(), static_cast<int>(l - links));
            l = l->prev;
        } while (l != list.tail && backward.size() <= 8);
        EXPECT_EQ(forward, backward);
        EXPECT_EQ(list.count, static_cast<int32_t>(forward.size()));
        return forward;
    }
    InstanceCollectionLink links[4];
};

// Moves from each position in turn: not listed, last, head and middle. The answer tells whether
// the link was listed before the call, and an unlisted one is appended all the same.
TEST_F(CollectionList, MovesToTheEndAndAppendsWhatIsNotListed) {
    EXPECT_FALSE(Instance_MoveToCollectionEndWasListed(&links[0]));
    Instance_MoveToCollectionEnd(&links[1]);
    Instance_MoveToCollectionEnd(&links[2]);
    EXPECT_EQ(Order(), (std::vector<int>{0, 1, 2}));

    EXPECT_TRUE(Instance_MoveToCollectionEndWasListed(&links[2]));  // already last
    EXPECT_EQ(Order(), (std::vector<int>{0, 1, 2}));
    Instance_MoveToCollectionEnd(&links[0]);  // the head
    EXPECT_EQ(Order(), (std::vector<int>{1, 2, 0}));
    Instance_MoveToCollectionEnd(&links[2]);  // the middle
    EXPECT_EQ(Order(), (std::vector<int>{1, 0, 2}));

    Instance_RemoveFromCollection(&links[1]);
    Instance_RemoveFromCollection(&links[3]);  // not listed: nothing happens
    EXPECT_EQ(Order(), (std::vector<int>{0, 2}));
    // A removed link has no owner and points to itself, the state in which a later move treats it
    // as not listed and a second removal has nothing to undo.
    EXPECT_EQ(links[1].owner, nullptr);
    EXPECT_EQ(links[1].next, &links[1]);
    Instance_RemoveFromCollection(&links[0]);
    Instance_RemoveFromCollection(&links[2]);
    EXPECT_EQ(Order(), std::vector<int>{});

    // A single listed link moved to the end stays the only one.
    Instance_MoveToCollectionEnd(&links[3]);
    // Here the link is both head and tail. Unlinking it empties the list for a moment, and the
    // append must rebuild a ring of one with a count of 1.
    Instance_MoveToCollectionEnd(&links[3]);
    EXPECT_EQ(Order(), std::vector<int>{3});
}

}  // namespace
