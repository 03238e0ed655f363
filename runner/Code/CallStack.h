// The script call stack: one frame per running compiled function, linked from
// the innermost to the outermost. Error reports, warnings and stack traces
// read it.
//
// Compiled code keeps its frame in a CallStackScope, so the frame leaves the
// list on every exit, also when an exception passes through the function.
// While a compiled function's own code runs its frame is the head (its
// callees' frames are gone again when they return or unwind).
// Main thread only, like all script code.
#pragma once

#include <cstdint>

struct CallStackFrame {
    CallStackFrame* next;  // the caller's frame, null at the bottom
    const char* name;      // the function's full compiled name (constant text)
    int32_t line;          // the line being executed; negative when unknown
};

// The list head the runner reads and writes. It points at the runner's own
// head until the compiled game's link record hands over the address of the
// game's head.
extern CallStackFrame** g_ppCallStackHead;
extern CallStackFrame* g_RunnerCallStackHead;

inline CallStackFrame* CallStack_Head() { return *g_ppCallStackHead; }

inline CallStackFrame* CallStack_Push(CallStackFrame* frame, const char* name, int32_t line) {
    frame->next = *g_ppCallStackHead;
    frame->name = name;
    frame->line = line;
    *g_ppCallStackHead = frame;
    return frame;
}

inline void CallStack_Pop(CallStackFrame* frame) { *g_ppCallStackHead = frame->next; }

// Number of frames on the list.
int32_t CallStack_Depth();

// A compiled function's frame: pushed on construction, popped on
// destruction, so native unwinding takes it off the list.
//   CallStackScope frame("vnl_Script_camera_jump_origin", 3);
//   frame.line = 4;
class CallStackScope : public CallStackFrame {
public:
    CallStackScope(const char* functionName, int32_t firstLine) { CallStack_Push(this, functionName, firstLine); }
    // The frame of a function called directly by compiled code, which passes
    // its own frame: the head at the call, so the push reads nothing (a
    // recursion's pushes do not wait on each other's stores to the head).
    CallStackScope(CallStackFrame* caller, const char* functionName, int32_t firstLine) {
        next = caller;
        name = functionName;
        line = firstLine;
        *g_ppCallStackHead = this;
    }
    ~CallStackScope() { CallStack_Pop(this); }
    CallStackScope(const CallStackScope&) = delete;
    CallStackScope& operator=(const CallStackScope&) = delete;
};

// Saves a variable and puts the saved value back when the scope ends, also
// when an exception passes: the current builtin row around a builtin call,
// nesting counters around a callback.
template <class T>
class ScopedRestore {
public:
    explicit ScopedRestore(T* variable) : m_variable(variable), m_saved(*variable) {}
    ~ScopedRestore() { *m_variable = m_saved; }
    ScopedRestore(const ScopedRestore&) = delete;
    ScopedRestore& operator=(const ScopedRestore&) = delete;

private:
    T* m_variable;
    T m_saved;
};
