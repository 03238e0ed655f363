// The debugger's breakpoints and the requests the interpreter acts on while
// a debugger is attached: the breakpoint table (instruction words patched
// with the break word), the step and pause requests, and the seams through
// which the debugger link serves a stop (the break loop) and keeps itself
// alive during long runs (the tick).
//
// Main thread, or the debugger thread while the main thread is blocked in a
// modal dialog.
#pragma once

#include <cstdint>

class CInstance;
struct RValue;

constexpr uint32_t kDebugBreakWord = 0xFFFF0000u;  // extended instruction 0
constexpr uint32_t kDebugStepWord = 0xFF0F0000u;   // the same, for one dispatch
constexpr int32_t kDebugBreakpointSlots = 256;
constexpr int32_t kDebugBreakpointsUsable = 255;  // add, remove and find use these

struct DebugBreakpoint {
    uint32_t savedWord;
    uint8_t* address;  // null: a free entry
    uint32_t conditionLength;
    uint8_t* condition;  // owned (new[]); null for a plain breakpoint
};

extern DebugBreakpoint g_DebugBreakpoints[kDebugBreakpointSlots];

// Step modes.
enum : int32_t { kDebugStepNone = -1, kDebugStepInto = 0, kDebugStepOver = 1, kDebugStepOut = 2 };

// Where a step started and what it asks for.
struct DebugStepRequest {
    int32_t mode = kDebugStepNone;
    const char* source = nullptr;
    int32_t line = -1;
    CInstance* self = nullptr;
    int32_t depth = 0;
};

// What the interpreter's hooks read.
struct DebugState {
    bool serverExists = false;         // a debugger link is open: the hooked loop runs
    bool breakpointsSuspended = false;  // breakpoint words are not written back
    bool pauseRequested = false;
    bool breakpointsReceived = false;  // a breakpoint list arrived (the start-up wait ends)
    bool gameRunning = true;
    DebugStepRequest step;
    int64_t lastTickStartUs = 0;
    int32_t instructionCount = 0;
};
extern DebugState g_DebugState;

// The link's services: the break loop serves commands while stopped and
// returns when the debugger continues, steps or detaches; the tick is the
// link's per-frame service. Either may be null (nothing happens).
extern void (*g_DebugBreakLoop)();
extern void (*g_DebugTick)();

// What a stop asks of the developer tools: the value of a conditional
// breakpoint's condition (false when it could not be read or run) and the
// profiler paused. Filled by Runner_InstallCoreHooks; until then a
// conditional breakpoint stops as one whose condition cannot be run, and no
// profiler pauses.
struct DebugStopHooks {
    bool (*evaluateCondition)(RValue* out, const uint8_t* bytes, uint32_t length);
    void (*pauseProfiler)();
};
// Installs the hooks (copied); null removes them.
void Debug_SetStopHooks(const DebugStopHooks* hooks);
// The condition through the hook (false without it, out untouched), and the
// profiler's pause through its hook (nothing without it).
bool DebugStop_EvaluateCondition(RValue* out, const uint8_t* bytes, uint32_t length);
void DebugStop_PauseProfiler();

// True when address is the start of an instruction inside the bytecode of a
// live code object (its word map says so).
bool Debug_IsInstructionAddress(const uint8_t* address);

// Adds a breakpoint at an instruction address with its condition (ownership
// of the bytes passes to the table, which frees them on removal or when the
// entry is not stored). Nothing when the address is already in the first 255
// entries (the first condition stays), when all 255 are taken, or when the
// address is no instruction start. The saved word is the word at the address.
void Debug_AddBreakpoint(uint8_t* address, uint32_t conditionLength, uint8_t* condition);
// Frees the entry of the address (among the first 255); the saved word is
// put back first when the break word stands there.
void Debug_RemoveBreakpoint(const uint8_t* address);
// The entry of the address among the first 255, or null.
const DebugBreakpoint* Debug_FindBreakpoint(const uint8_t* address);
// Every saved word back at its address.
void Debug_RestoreBreakpoints();
// The break word at every breakpoint address, unless suspended.
void Debug_InsertBreakpoints();
// Empties the table without writing saved words back.
void Debug_ClearBreakpointTable();
// Saved words back where the break word stands, then the table emptied.
void Debug_ClearBreakpoints();
// Frees the entries whose address lies in [code, code + size): the code is
// about to go.
void Debug_ForgetCode(const uint8_t* code, int32_t size);
