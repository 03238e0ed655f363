#include "runner/Code/Console.h"

#include <cstdio>
#include <cstring>

#include "runner/Code/RefString.h"
#include "runner/Platform/MemoryManager.h"

namespace {

// Holds a console that is never destroyed: static destructors of other units
// run in no fixed order and may still print after this unit's statics would
// otherwise be gone.
template <typename T>
union Immortal {
    T value;
    template <typename... Args>
    constexpr explicit Immortal(Args... args) : value(args...) {}
    ~Immortal() {}
};

constinit Immortal<TConsole> s_releaseConsole(uint8_t{0});
constinit Immortal<TConsole> s_errorConsole(uint8_t{1});
constinit Immortal<DummyConsole> s_debugConsole;

// Log file names by console kind; memory-manager copies.
constinit char* s_logFiles[2] = {nullptr, nullptr};

constexpr size_t kConsoleLineBytes = 4096;
constexpr size_t kErrStreamLineBytes = 16384;

void SetLogFile(int kind, const char* fileName) {
    char* old = s_logFiles[kind];
    s_logFiles[kind] = fileName != nullptr ? String_Duplicate(fileName) : nullptr;
    VN_FREE(old);
}

// Standard output with every "\r\n" and "\n\r" pair written as one "\n".
void WriteFolded(const char* text) {
    const char* run = text;
    const char* p = text;
    while (*p != '\0') {
        if ((p[0] == '\r' && p[1] == '\n') || (p[0] == '\n' && p[1] == '\r')) {
            std::fwrite(run, 1, static_cast<size_t>(p - run), stdout);
            std::fputc('\n', stdout);
            p += 2;
            run = p;
        } else {
            ++p;
        }
    }
    std::fwrite(run, 1, static_cast<size_t>(p - run), stdout);
}

// What a printing console does with one formatted line.
void Emit(int kind, const char* text) {
    if (g_ConsoleLogHook != nullptr) g_ConsoleLogHook(text);
    if (g_ConsoleDebuggerHook != nullptr) g_ConsoleDebuggerHook(text);
    if (const char* name = s_logFiles[kind]) {
        if (FILE* f = std::fopen(name, "a+")) {
            std::fprintf(f, "%s", text);
            std::fclose(f);
        }
    }
    WriteFolded(text);
    std::fflush(stdout);
    // "-outputdebugstring" (or debug_event "OutputDebugOn"): a copy for the
    // system debugger, which is standard error here.
    if (g_OutputDebugString) {
        std::fputs(text, stderr);
        std::fflush(stderr);
    }
}

void EmitFormatted(int kind, const char* format, va_list args) {
    char line[kConsoleLineBytes];
    if (format == nullptr) {
        Emit(kind, "\n");
        return;
    }
    std::vsnprintf(line, sizeof line, format, args);
    Emit(kind, line);
}

}  // namespace

DummyConsole& g_DebugConsoleObject = s_debugConsole.value;
tagIConsole* g_ReleaseConsole = &s_releaseConsole.value;
tagIConsole* g_ErrorConsole = &s_errorConsole.value;
tagIConsole* g_DebugConsole = &s_debugConsole.value;
ConsoleLogHookFn g_ConsoleLogHook = nullptr;
ConsoleLogHookFn g_ConsoleDebuggerHook = nullptr;
bool g_OutputDebugString = false;

void TConsole::VOutput(const char* format, va_list args) { EmitFormatted(kind, format, args); }

void TConsole::Output(const char* format, ...) {
    va_list args;
    va_start(args, format);
    VOutput(format, args);
    va_end(args);
}

void DummyConsole::Output(const char* format, ...) {
    if (!enabled) return;
    va_list args;
    va_start(args, format);
    EmitFormatted(0, format, args);
    va_end(args);
}

TErrStreamConsole::~TErrStreamConsole() { VN_FREE(text); }

void TErrStreamConsole::Output(const char* format, ...) {
    // One buffer per thread: reports are made on whichever thread raised.
    static thread_local char line[kErrStreamLineBytes];
    if (format == nullptr) {
        line[0] = '\n';
        line[1] = '\0';
    } else {
        va_list args;
        va_start(args, format);
        std::vsnprintf(line, sizeof line, format, args);
        va_end(args);
    }
    const size_t added = std::strlen(line);
    const size_t length = text != nullptr ? std::strlen(text) : 0;
    if (length + 2 + added >= capacity) {
        const uint32_t grown = capacity + 1024 + static_cast<uint32_t>(added);
        char* p = static_cast<char*>(VN_REALLOC(text, grown, true));
        if (p == nullptr) return;  // the memory manager has reported it
        text = p;
        capacity = grown;
    }
    std::memcpy(text + length, line, added + 1);
}

void Console_SetOutputFile(const char* fileName) { SetLogFile(0, fileName); }

void Console_SetDebugOutputFile(const char* fileName) {
    SetLogFile(1, fileName);
    if (fileName != nullptr) g_DebugConsoleObject.enabled = true;
}

const char* Console_GetOutputFile() { return s_logFiles[0]; }
const char* Console_GetDebugOutputFile() { return s_logFiles[1]; }
