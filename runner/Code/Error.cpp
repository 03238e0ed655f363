/*
 * Turns a printf-style message into a runtime error and delivers it in one of two ways. The
 * raising functions format the text, record it for the probes and, unless errors are suppressed,
 * pass it to Error_ReportRuntime. That adds the context header and the call-stack texts, then
 * either throws a script exception or hands the long message to Error_Show. Error_Show goes
 * through the debugger hook or the host's dialog, replaces the last-error text and may set the
 * aborting flag, after which later reports return at once. The host and context source are
 * optional hooks, tested for null before use.
 */
#include "runner/Code/Error.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <mutex>

#include <string>
#include <vector>

#include "runner/Code/CallStack.h"
#include "runner/Code/Console.h"
#include "runner/Code/Exception.h"
#include "runner/Code/RValue.h"
#include "runner/Code/RefString.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Support/ThreadRecord.h"

uint8_t g_ErrorsSuppressed = 0;
uint8_t g_ErrorNotedWhileSuppressed = 0;
uint8_t g_ErrorOccurred = 0;
RefCountedString* g_LastError = nullptr;
uint8_t g_Aborting = 0;
uint8_t g_WarningsAreErrors = 0;
bool g_ScriptsLoaded = false;
ErrorContextSourceFn g_ErrorContextSource = nullptr;

int g_ErrorRaiseCount = 0;
char g_LastErrorMessage[1024];

namespace {

ErrorHost g_ErrorHost{};

// Must match the size of g_LastErrorMessage, because RaiseFormatted copies this many bytes
// whatever the length of the text.
constexpr size_t kMessageBytes = 1024;

// Job workers raise errors too: the probes are written and read under this
// lock, so a reader never sees half of one message and half of another.
std::mutex g_ErrorProbeLock;

// One text per call-stack frame, innermost first: "%s (line %d)", or the bare
// name when the line is not known. Memory-manager blocks in a block of
// pointers; *count receives the number of frames.
char** BuildStackTexts(int32_t* count) {
    // An empty call stack gives null with a count of 0, which FreeStackTexts accepts.
    const int32_t n = CallStack_Depth();
    *count = 0;
    if (n == 0) return nullptr;
    auto** texts = static_cast<char**>(VN_ALLOC(sizeof(char*) * static_cast<size_t>(n), true));
    if (texts == nullptr) return nullptr;
    int32_t i = 0;
    for (const CallStackFrame* f = CallStack_Head(); f != nullptr && i < n; f = f->next, ++i) {
        const char* name = f->name != nullptr ? f->name : "";
        char line[1024];
        if (f->line < 0) {
            std::snprintf(line, sizeof line, "%s", name);
        } else {
            std::snprintf(line, sizeof line, "%s (line %d)", name, f->line);
        }
        texts[i] = String_Duplicate(line);
    }
    *count = i;
    return texts;
}

void FreeStackTexts(char** texts, int32_t count) {
    if (texts == nullptr) return;
    for (int32_t i = 0; i < count; ++i) VN_FREE(texts[i]);
    VN_FREE(texts);
}

}  // namespace

namespace {

// Counts and records the formatted message, then reports it (thrown unless
// noThrow, when the report would be).
int RaiseFormatted(const char* text, int noThrow) {
    {
        // The lock covers only the probes and is dropped before reporting, which may throw, wait
        // on a dialog or raise again; the mutex is not recursive, so a nested raise under it would
        // hang.
        std::lock_guard<std::mutex> lock(g_ErrorProbeLock);
        ++g_ErrorRaiseCount;
        std::memcpy(g_LastErrorMessage, text, kMessageBytes);
    }

    if (g_ErrorsSuppressed) {
        // Written atomically because several threads may raise at the same time. The raise has
        // already been counted and its message recorded by now.
        std::atomic_ref<uint8_t>(g_ErrorNotedWhileSuppressed).store(1, std::memory_order_relaxed);
        return 0;
    }
    Error_ReportRuntime(text, 1, noThrow);
    return 0;
}

}  // namespace

int Error_Raise(const char* format, ...) {
    char text[kMessageBytes];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    // Done before RaiseFormatted, which may leave this function by an exception.
    va_end(args);
    return RaiseFormatted(text, 0);
}

int Error_RaiseNoThrow(const char* format, ...) {
    char text[kMessageBytes];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return RaiseFormatted(text, 1);
}

void Error_CopyLastMessage(char* out, size_t size) {
    if (out == nullptr || size == 0) return;
    std::lock_guard<std::mutex> lock(g_ErrorProbeLock);
    std::snprintf(out, size, "%s", g_LastErrorMessage);
}

// abort matters only when the report is shown; the throwing path ignores it.
void Error_ReportRuntime(const char* message, int abort, int noThrow) {
    const char* m = message != nullptr ? message : "";
    int32_t count = 0;
    char** texts = BuildStackTexts(&count);
    const CallStackFrame* innermost = CallStack_Head();

    // The long message: the header and a line break.
    char* longMessage;
    {
        ErrorContext context{};
        const std::string header = g_ErrorContextSource != nullptr && g_ErrorContextSource(&context)
                                       ? Error_FormatHeader(context, 1, m)
                                       : std::string(m);
        TErrStreamConsole stream;
        stream.Output("%s\n", header.c_str());
        // Copied out because the stream ends with this block, while the text is needed on both
        // paths below.
        longMessage = String_Duplicate(stream.Text());
    }

    // All three conditions are needed to throw; an error on a worker thread, for example, is shown
    // even while scripts are loaded.
    if (noThrow == 0 && g_ScriptsLoaded && Runner_IsMainThread()) {
        RValue value;
        Exception_MakeStruct(&value, nullptr, nullptr, m, longMessage,
                             innermost != nullptr && innermost->name != nullptr ? innermost->name : "unknown",
                             innermost != nullptr ? innermost->line : 0, texts, count);
        FreeStackTexts(texts, count);  // the entries were taken over
        VN_FREE(longMessage);
        // value holds the struct (not a counted kind): nothing to release.
        throw QXVNLException(&value);
    }

    Error_Show(longMessage, abort);
    VN_FREE(longMessage);
    FreeStackTexts(texts, count);
}

std::string Error_FormatHeader(const ErrorContext& c, int32_t action, const char* message) {
    const char* m = message != nullptr ? message : "";
    auto name = [](const char* n) { return n != nullptr ? n : ""; };
    std::vector<char> buf(32768);
    int n;
    switch (c.eventType) {
        case -2:
            n = std::snprintf(buf.data(), buf.size(), "FATAL ERROR in Room Creation Code for room %s\n\n\n%s\n",
                              c.roomName != nullptr ? c.roomName : "<undefined>", m);
            break;
        case -1:
            n = std::snprintf(buf.data(), buf.size(), "%s%s\n\n\n%s\n",
                              c.fragmentStage ? "FATAL ERROR in Fragment Shader compilation\n\nShaderName: "
                                              : "FATAL ERROR in Vertex Shader compilation\n\nShaderName: ",
                              name(c.shaderName), m);
            break;
        case 100000:
            // Event number 30 on a timeline named T reads "at time step30 of time line T:".
            n = std::snprintf(buf.data(), buf.size(), "ERROR in action number %d\nat time step%d of time line %s:\n%s",
                              action, c.eventNumber, name(c.timelineName), m);
            break;
        default:
            n = std::snprintf(buf.data(), buf.size(), "ERROR in action number %d\nof %s for object %s:\n%s", action,
                              name(c.eventName), name(c.objectName), m);
            break;
    }
    // A negative n is a formatting failure and gives an empty text. An n beyond the buffer only
    // means the text was cut; it is still terminated, so the string is built from the buffer
    // rather than from n.
    return n < 0 ? std::string() : std::string(buf.data());
}

void Error_SetHost(const ErrorHost& host) { g_ErrorHost = host; }

const ErrorHost& Error_GetHost() { return g_ErrorHost; }

void Error_EndAfterUnhandled(int32_t status) {
    // If the host's function returns, control falls through to the exit below, which keeps the
    // promise not to return.
    if (g_ErrorHost.endAfterUnhandled != nullptr) g_ErrorHost.endAfterUnhandled(status);
    std::fflush(stdout);
    std::exit(status);
}

bool (*g_ErrorDebuggerHook)(const char* text) = nullptr;

void Error_Show(const char* text, int abort) {
    if (g_Aborting) return;
    // Comes before the dialog so that a fatal error is shown without the choice to ignore it.
    if (g_ErrorHost.allErrorsFatal != nullptr && g_ErrorHost.allErrorsFatal()) abort = 1;
    if (g_ErrorDebuggerHook != nullptr && g_ErrorDebuggerHook(text)) {
        // The debugger showed it.
    } else if (g_ErrorHost.dialogWanted != nullptr && g_ErrorHost.dialogWanted() && g_ErrorHost.showDialog != nullptr) {
        // With abort at 1 the answer is ignored and the game ends anyway; otherwise the answer
        // decides. When no dialog opens, abort keeps its value.
        if (abort == 1) {
            g_ErrorHost.showDialog(text, false);
        } else {
            abort = g_ErrorHost.showDialog(text, true) ? 1 : 0;
        }
    }
    if (g_ErrorHost.clearInput != nullptr) g_ErrorHost.clearInput();

    RValue last;
    // The reference created here passes to g_LastError, so last is not released in this function.
    RValue_InitString(&last, text);
    // Reports can come from several threads at once (job workers): each
    // releases exactly the text it replaced.
    RefCountedString* previous =
        std::atomic_ref<RefCountedString*>(g_LastError).exchange(last.pRefString, std::memory_order_acq_rel);
    if (previous != nullptr) RefCountedString_Release(previous);

    // Suppression silences only this line; the last-error text and the flag below are still
    // updated.
    if (!g_ErrorsSuppressed) g_ReleaseConsole->Output("ERROR!!! :: %s\n", text);
    g_ErrorOccurred = 1;
    if (abort == 1) {
        // Set before quit is called, so a report made while quitting returns at the top of this
        // function.
        g_Aborting = 1;
        // The main loop's stop request (new-room code -400) comes with rooms;
        // the quit message ends the loop.
        if (g_ErrorHost.quit != nullptr) g_ErrorHost.quit();
    }
}

std::string Error_FormatDialogText(const char* text) {
    std::string out = "\r\n___________________________________________\r\n";
    std::string line;
    for (const char* p = text != nullptr ? text : ""; *p; ++p) {
        if (*p == '\r' || *p == '\n') {
            out += line;
            out += "\r\n";
            line.clear();
            // Skips the second half of a pair, so "a\r\nb" gives one break. Since *p is not the
            // terminator, p[1] is at worst the terminator itself.
            if (p[1] == '\r' || p[1] == '\n') ++p;
        } else if (*p == '\t') {
            line += "       ";
        } else {
            line += *p;
        }
    }
    // Adds a last line that has no break after it; when the text ends in a break, line is empty
    // and nothing is added.
    out += line;
    return out;
}
