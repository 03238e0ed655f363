// The per-thread runner record: each thread's own sleep timer and, on the
// main thread, the main-thread mark.
#pragma once

#include <cstdint>

#include "platform/win32/Clock.h"

// Marker value that only the main thread's record carries.
constexpr uint32_t RUNNER_MAIN_THREAD_MARK = 0x1337C0DE;

struct RunnerThreadRecord {
    uint32_t mainThreadMark = 0;
    // Created on the thread's first sleep; manual reset.
    win32::WaitableTimer sleepTimer;
};

// The calling thread's record (thread-local, lives as long as the thread).
RunnerThreadRecord* Runner_GetThreadRecord();

// Marks the calling thread as the main thread (first start-up step).
void Runner_MarkMainThread();
// Whether the calling thread carries the main-thread mark.
bool Runner_IsMainThread();
// The calling thread's record itself, for checks on hot paths.
extern constinit thread_local RunnerThreadRecord g_RunnerThreadRecord;
inline bool Runner_IsMainThreadInline() { return g_RunnerThreadRecord.mainThreadMark == RUNNER_MAIN_THREAD_MARK; }
// Off the main thread, logs the thread-safety error with text on the error
// console; execution goes on either way.
void Runner_CheckMainThread(const char* text);
