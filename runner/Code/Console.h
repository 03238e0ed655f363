// The engine's consoles: the release console, the error console and the debug
// console (silent until "-debugoutput"). Messages are printf-style.
#pragma once

#include <cstdarg>
#include <cstdint>

struct tagIConsole {
    virtual ~tagIConsole() = default;
    virtual bool IsReady() { return true; }
    virtual void Output(const char* format, ...) __attribute__((format(printf, 2, 3))) = 0;
};

// Prints to standard output. kind 0 is the release console, 1 the error console.
struct TConsole : tagIConsole {
    constexpr explicit TConsole(uint8_t k) : kind(k) {}
    void Output(const char* format, ...) override __attribute__((format(printf, 2, 3)));
    void VOutput(const char* format, va_list args);
    uint8_t kind;
};

// Discards everything unless enabled (the debug console before "-debugoutput").
struct DummyConsole : tagIConsole {
    void Output(const char* format, ...) override __attribute__((format(printf, 2, 3)));
    bool enabled = false;
};

extern tagIConsole* g_ReleaseConsole;
extern tagIConsole* g_ErrorConsole;
extern DummyConsole g_DebugConsoleObject;
extern tagIConsole* g_DebugConsole;
