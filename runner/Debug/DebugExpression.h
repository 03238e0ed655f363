// Expressions the debugger compiles itself (breakpoint conditions and
// watches): bytecode with fix-up lists for what only the runner can resolve
// (variable slots, function indices, strings), run in a temporary
// interpreter frame with errors kept quiet.
//
// Main thread, or the debugger thread while the main thread is blocked.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runner/Code/RValue.h"

class VMBuffer;

// A bounded reader over request bytes: a read past the end yields zeros and
// sets truncated.
struct DebugReader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    bool truncated = false;

    uint32_t U32();
    uint64_t U64();
    // Takes n bytes (null and truncated when fewer remain).
    const uint8_t* Bytes(size_t n);
    size_t Left() const { return size - at; }
};

// A u32 count n and n bytes as a new zero-ended text (n + 1 bytes, free with
// std::free); a count past the request gives an empty text and truncates.
char* Debug_ReadString(DebugReader& in);

// Which of the two request forms an expression has: they differ in where a
// function fix-up is written and in what an unknown variable does.
enum class DebugExpressionForm { kCondition, kWatch };

// A read and fixed expression.
struct DebugExpression {
    uint8_t* code = nullptr;  // new[]; length bytes
    uint32_t length = 0;
    char** strings = nullptr;  // the expression's string table (std::free each, delete[] the array)
    uint32_t stringCount = 0;
    bool unresolved = false;  // a watch naming an unknown variable
    bool malformed = false;   // truncated, or a fix-up outside the code
};

// Reads one expression and applies its fix-ups.
void Debug_ReadExpression(DebugReader& in, DebugExpressionForm form, DebugExpression* out);
void Debug_FreeExpression(DebugExpression* e);

// Runs code as an expression; the value into result ("Unable to evaluate"
// after a runtime error). True when it ran without error.
bool Debug_Evaluate(VMBuffer* code, RValue* result, char** strings = nullptr, uint32_t stringCount = 0);

// A breakpoint condition over its bytes: false when it could not be read or
// run (which stops the game), else the value in out.
bool Debug_EvaluateCondition(RValue* out, const uint8_t* bytes, uint32_t length);

// A watch over its reader: the value in out, "Unable to evaluate" when the
// expression names an unknown variable (it does not run), is malformed, or
// fails.
void Debug_EvaluateWatch(DebugReader& in, RValue* out);

// Command 9: the breakpoint list of a debugger packet (16 header bytes,
// then u32 count and per entry u64 address, u32 enable, u32 condition size
// N and N condition bytes). Addresses that are no instruction start of live
// bytecode are ignored; enable 0 removes. Reading stops where the packet
// ends ("Debug_ReadCommand: truncated command 9" to the debug console).
// Sets the breakpoints-received flag.
void Debug_SetBreakpoints(const uint8_t* request, size_t length);

// The dummy instance evaluations use as self and other when no interpreter
// run is active (made on first use, kept for the run).
class CInstance;
CInstance* Debug_DummyInstance();
