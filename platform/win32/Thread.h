// Threads standing in for the Win32 thread calls, on POSIX threads: create a
// thread on a start routine, set its priority level, wait for it to end, close
// its handle; the calling thread's id, the logical processor count, a
// millisecond sleep and the per-thread last error code.
#pragma once

#include <cstdint>

namespace win32 {

// Opaque thread handle. Valid until CloseHandle; closing the handle of a thread
// that still runs lets the thread finish on its own.
struct ThreadHandle;

using ThreadStartRoutine = uint32_t (*)(void* parameter);

// Priority levels, numbered as the Win32 levels.
constexpr int THREAD_PRIORITY_BELOW_NORMAL = -1;
constexpr int THREAD_PRIORITY_NORMAL = 0;
constexpr int THREAD_PRIORITY_TIME_CRITICAL = 15;

// Error codes are errno values; the one callers name:
constexpr uint32_t ERROR_INVALID_PARAMETER = 22;  // EINVAL

constexpr uint32_t INFINITE = 0xFFFFFFFFu;
constexpr uint32_t WAIT_OBJECT_0 = 0;
constexpr uint32_t WAIT_TIMEOUT = 258;
constexpr uint32_t WAIT_FAILED = 0xFFFFFFFFu;

// Starts routine(parameter) on a new thread with the default stack. Null on
// failure, with the reason in GetLastError (an errno value).
ThreadHandle* CreateThread(ThreadStartRoutine routine, void* parameter, uint32_t* threadId);

// Sets one of the three levels above (anything else fails). The level is kept
// on the handle; the scheduler applies it as a nice value relative to the one
// the thread started with where the system allows it. A refusal (raising
// priority needs privileges) is logged once on the debug console and the
// thread keeps running at its old priority.
bool SetThreadPriority(ThreadHandle* thread, int level);
// The level last set, THREAD_PRIORITY_NORMAL when none was.
int GetThreadPriority(ThreadHandle* thread);

// Waits up to timeoutMs (INFINITE: no limit) for the thread to end.
// WAIT_OBJECT_0 once it has ended, WAIT_TIMEOUT, or WAIT_FAILED for a null handle.
uint32_t WaitForSingleObject(ThreadHandle* thread, uint32_t timeoutMs);
// The routine's result once the thread has ended; false while it runs.
bool GetExitCodeThread(ThreadHandle* thread, uint32_t* exitCode);
void CloseHandle(ThreadHandle* thread);

uint32_t GetCurrentThreadId();
// Logical processors of the machine (at least 1).
uint32_t GetLogicalProcessorCount();
void Sleep(uint32_t milliseconds);

uint32_t GetLastError();
void SetLastError(uint32_t code);

// Where this layer sends its diagnostics (the engine points it at its debug
// console); null, the default, discards them.
using ThreadLogFn = void (*)(const char* text);
void SetThreadLogSink(ThreadLogFn sink);

}  // namespace win32
