/*
 * Gives each thread its own record and compares its mark with a constant, so a thread counts as
 * main only once it has marked itself.
 */
#include "runner/Support/ThreadRecord.h"

#include "runner/Code/Console.h"

// Constant-initialised and trivially destructible: no per-thread set-up or
// clean-up runs for it.
constinit thread_local RunnerThreadRecord g_RunnerThreadRecord;

RunnerThreadRecord* Runner_GetThreadRecord() { return &g_RunnerThreadRecord; }

void Runner_MarkMainThread() { g_RunnerThreadRecord.mainThreadMark = RUNNER_MAIN_THREAD_MARK; }

bool Runner_IsMainThread() { return g_RunnerThreadRecord.mainThreadMark == RUNNER_MAIN_THREAD_MARK; }

void Runner_CheckMainThread(const char* text) {
    if (Runner_IsMainThread()) return;
    // A null text prints as nothing, since null for %s is undefined.
    g_ErrorConsole->Output("THREAD SAFETY ERROR, this code can only be executed on the main thread:\n%s\n",
                           text ? text : "");
}
