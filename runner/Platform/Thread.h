// The engine's thread object: a thread started on a trampoline, a stop flag
// guarded by its own "TermMutex", and a wait lock (critical section, condition
// variable, hold count) on which the thread sleeps until woken or timed out.
#pragma once

#include <atomic>
#include <cstdint>

namespace win32 {
struct ThreadHandle;
struct CriticalSection;
struct ConditionVariable;
}  // namespace win32
class Mutex;

// The thread's function; its result becomes the thread's exit code. It gets
// the CThread itself when pass-self is set, else the argument.
using CThreadFunction = uint32_t (*)(void* argument);

struct CThreadWaitLock {
    win32::CriticalSection* cs;
    win32::ConditionVariable* cv;
    std::atomic<int32_t> depth;  // holds of cs
};

class CThread {
public:
    // Zeroed, with its own "TermMutex".
    CThread();
    // Frees what is left (handles, wait lock, "TermMutex"). The thread must
    // have been joined first.
    ~CThread();
    CThread(const CThread&) = delete;
    CThread& operator=(const CThread&) = delete;

    // Starts function on a new thread. priority: 0 below normal, 1 normal,
    // 2 time critical, anything else the default. The name is a label only.
    // False when the thread cannot be created (the error is in m_lastError).
    bool Start(CThreadFunction function, void* argument, const char* name, int priority);

    // Enter or leave the wait lock, counting the holds.
    void Lock();
    void Unlock();
    // Sleeps on the condition variable until Wake or the time-out (negative:
    // no limit). Releases every hold the caller has on the wait lock.
    // 0 woken, 1 timed out, -1 failure.
    int WaitFor(int64_t timeoutMicroseconds);
    // Wakes the thread when it is waiting; a wake that finds no waiter is lost.
    void Wake();
    // Sets the stop flag under "TermMutex" and wakes the thread.
    void RequestStop();
    // The stop flag, read under "TermMutex".
    bool StopRequested();
    // Waits without limit for the thread to end.
    void WaitForExit();
    // Closes the thread handle and frees the wait lock.
    void ReleaseHandles();

    win32::ThreadHandle* m_hThread = nullptr;
    uint32_t m_lastError = 0;
    std::atomic<bool> m_stopRequested{false};
    std::atomic<bool> m_running{false};
    bool m_passSelf = false;
    void* m_argument = nullptr;
    CThreadFunction m_function = nullptr;
    Mutex* m_pTermMutex = nullptr;
    std::atomic<bool> m_waiting{false};
    CThreadWaitLock* m_pWaitLock = nullptr;
};

// Sleeps the calling thread.
void Thread_Sleep(uint32_t milliseconds);
// Logical processors of the machine.
int32_t Thread_GetProcessorCount();
