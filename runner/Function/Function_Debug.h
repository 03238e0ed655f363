// The debug builtins: script messages on the output console, the debug
// overlay's switches and the diagnostic commands of debug_event.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runner/Debug/DebuggerHooks.h"

class CInstance;
struct RValue;
struct tagIConsole;

// The console show_debug_message prints on; null: the release console.
extern tagIConsole* g_OutputConsole;

// The debug overlay's scale, alpha and gamepad navigation (its window masks
// are g_DebugOverlayFlags: [0] visible, [1] collapsed).
extern float g_DebugOverlayScale;
extern float g_DebugOverlayAlpha;
extern bool g_DebugOverlayGamepadNavigation;
extern int32_t g_DebugOverlayGamepadIndex;  // -1: every gamepad
constexpr uint32_t kDebugOverlayShown = 0x40000000u;
constexpr uint32_t kDebugOverlayFpsWindow = 0x2u;
constexpr uint32_t kDebugOverlayLogWindow = 0x4u;

// The remote debugger's message list (Debug_AddEventMessage ...):
// runner/Debug/DebuggerHooks.h.

// The text log the debugger fetches: 32,768 bytes with the terminating
// zero; a text that would bring the length to 32,767 or more is dropped
// whole.
void Debug_AddLogText(const char* text);
// The debugger's fetch: the log's text, and the log emptied.
std::string Debug_TakeLogText();

// The interpreter's bad-reference switch and the error report's breakpoint
// switch (set by debug_event).
extern bool g_VMBadRefsIgnore;
extern bool g_BreakOnError;

// Prints a value's text on the output console: texts over 1024 bytes in
// pieces of 1023 bytes, then the rest with a line break.
void Debug_PrintValue(const RValue* value);

// The process's private bytes (clean + dirty, from /proc/self/smaps_rollup);
// -1 when they cannot be read. path replaces the file for tests (null: the
// process's own).
int64_t Debug_GetPrivateBytes(const char* path = nullptr);

// debug_get_callstack ([maximum depth, default 100]): an array of the
// innermost n frames of the script call stack as "name:line" (the name alone
// for an unknown line), followed by the real 0.
void F_DebugGetCallstack(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);

// Registers the debug builtins and the rows of other subsystems that the
// group carries.
void Builtins_RegisterDebug();
