// The engine's consoles. Every message names the console it goes to:
//   - the release console prints on standard output and, with "-output",
//     appends to that file;
//   - the error console prints on standard output and, with "-debugoutput",
//     appends to that file;
//   - the debug console discards everything until "-debugoutput" makes it
//     print like the release console.
// A console that collects its text (TErrStreamConsole) builds report texts.
//
// The three global consoles are constant-initialised and never destroyed, so
// they can be used from any static initialiser and from static destructors. They
// may be called from any thread; file appends and standard-output writes are
// not locked.
#pragma once

#include <cstdarg>
#include <cstdint>

struct tagIConsole {
    virtual ~tagIConsole() = default;
    // True in every console.
    virtual bool IsReady() { return true; }
    // printf-style; a null format prints an empty line.
    virtual void Output(const char* format, ...) __attribute__((format(printf, 2, 3))) = 0;
};

// A printing console. kind selects its log file: 0 the "-output" file (the
// release console), 1 the "-debugoutput" file (the error console).
struct TConsole : tagIConsole {
    constexpr explicit TConsole(uint8_t k) : kind(k) {}
    // Formats into 4,096 bytes (longer texts are cut), passes the text to the
    // log hook, appends it unchanged to the log file (opened with "a+" and
    // closed again for each line), then writes it on standard output with
    // every "\r\n" and "\n\r" pair folded into "\n", and flushes.
    void Output(const char* format, ...) override __attribute__((format(printf, 2, 3)));
    void VOutput(const char* format, va_list args);
    uint8_t kind;
};

// Collects its output into a growing zero-terminated text.
struct TErrStreamConsole : tagIConsole {
    constexpr TErrStreamConsole() = default;
    ~TErrStreamConsole() override;
    TErrStreamConsole(const TErrStreamConsole&) = delete;
    TErrStreamConsole& operator=(const TErrStreamConsole&) = delete;

    // Formats into 16,384 bytes (longer texts are cut) and appends. When the
    // current length + 2 + the new length reaches the capacity, the text
    // grows to capacity + 1,024 + the new length, zero-filled.
    void Output(const char* format, ...) override __attribute__((format(printf, 2, 3)));
    // The text so far; the empty text before the first output.
    const char* Text() const { return text != nullptr ? text : ""; }

    char* text = nullptr;   // memory-manager block
    uint32_t capacity = 0;  // bytes allocated for text
};

// Discards everything while enabled is false. The debug console is one; once
// enabled it prints exactly as the release console does.
struct DummyConsole : tagIConsole {
    constexpr DummyConsole() = default;
    void Output(const char* format, ...) override __attribute__((format(printf, 2, 3)));
    bool enabled = false;
};

extern tagIConsole* g_ReleaseConsole;
extern tagIConsole* g_ErrorConsole;
extern DummyConsole& g_DebugConsoleObject;
extern tagIConsole* g_DebugConsole;

// "-output" file: the release console's lines (and the debug console's, once
// it prints) are also appended to it. Null clears it. The name is copied.
void Console_SetOutputFile(const char* fileName);
// "-debugoutput" file: the error console's lines are also appended to it,
// and the debug console starts printing. Null clears the file and leaves the
// debug console as it is.
void Console_SetDebugOutputFile(const char* fileName);
// The current names, or null.
const char* Console_GetOutputFile();
const char* Console_GetDebugOutputFile();

// Called with every line a printing console writes, before the log file, when
// set (the debug overlay's log hook).
using ConsoleLogHookFn = void (*)(const char* text);
extern ConsoleLogHookFn g_ConsoleLogHook;
// The consoles' forward-to-debugger switch: set while a remote debugger is
// connected, it receives every printed line for the debugger's text log.
extern ConsoleLogHookFn g_ConsoleDebuggerHook;

// Every printed line also goes to standard error, the system debugger's
// stand-in: "-outputdebugstring" (CommandLine.h) and debug_event
// "OutputDebugOn" set it.
extern bool g_OutputDebugString;
