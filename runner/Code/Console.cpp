#include "runner/Code/Console.h"

#include <cstdio>

namespace {
// Constant-initialised so that messages can be printed from static
// initialisers and after static destructors have run.
constinit TConsole s_releaseConsole(0);
constinit TConsole s_errorConsole(1);
}  // namespace

constinit DummyConsole g_DebugConsoleObject;
tagIConsole* g_ReleaseConsole = &s_releaseConsole;
tagIConsole* g_ErrorConsole = &s_errorConsole;
tagIConsole* g_DebugConsole = &g_DebugConsoleObject;

void TConsole::VOutput(const char* format, va_list args) {
    if (!format) {
        std::fputs("\n", stdout);
    } else {
        std::vfprintf(stdout, format, args);
    }
    std::fflush(stdout);
}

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
    if (format) std::vfprintf(stdout, format, args);
    va_end(args);
    std::fflush(stdout);
}
