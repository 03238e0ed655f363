/*
 * Holds the runner's own list head and counts frames by walking the list.
 */
#include "runner/Code/CallStack.h"

CallStackFrame* g_RunnerCallStackHead = nullptr;
CallStackFrame** g_ppCallStackHead = &g_RunnerCallStackHead;

int32_t CallStack_Depth() {
    int32_t n = 0;
    for (const CallStackFrame* f = CallStack_Head(); f != nullptr; f = f->next) ++n;
    return n;
}
