#include "runner/Platform/Thread.h"

#include <chrono>

#include "platform/win32/Sync.h"
#include "platform/win32/Thread.h"
#include "runner/Code/Console.h"
#include "runner/Platform/Mutex.h"

namespace {

constexpr uint32_t kWaitLockSpin = 0x80000400u;

uint32_t Trampoline(void* parameter) {
    auto* self = static_cast<CThread*>(parameter);
    uint32_t result = self->m_function(self->m_passSelf ? self : self->m_argument);
    self->m_running.store(false, std::memory_order_release);
    return result;
}

void DebugLog(const char* text) { g_DebugConsole->Output("%s", text); }

}  // namespace

CThread::CThread() : m_pTermMutex(new Mutex("TermMutex")) {}

CThread::~CThread() {
    ReleaseHandles();
    delete m_pTermMutex;
}

bool CThread::Start(CThreadFunction function, void* argument, const char* /*name*/, int priority) {
    win32::SetThreadLogSink(&DebugLog);
    if (!function) {
        m_lastError = win32::ERROR_INVALID_PARAMETER;
        return false;
    }
    m_function = function;
    m_argument = argument;
    // The wait lock exists before the thread does, so a thread function may
    // take it as soon as it runs.
    if (!m_pWaitLock) {
        m_pWaitLock = new CThreadWaitLock{win32::CreateCriticalSection(kWaitLockSpin),
                                          win32::CreateConditionVariable(), {0}};
    }
    m_running.store(true, std::memory_order_release);
    m_hThread = win32::CreateThread(&Trampoline, this, nullptr);
    if (!m_hThread) {
        m_lastError = win32::GetLastError();
        m_running.store(false, std::memory_order_release);
        return false;
    }
    switch (priority) {
        case 0: win32::SetThreadPriority(m_hThread, win32::THREAD_PRIORITY_BELOW_NORMAL); break;
        case 1: win32::SetThreadPriority(m_hThread, win32::THREAD_PRIORITY_NORMAL); break;
        case 2: win32::SetThreadPriority(m_hThread, win32::THREAD_PRIORITY_TIME_CRITICAL); break;
        default: break;
    }
    return true;
}

void CThread::Lock() {
    if (!m_pWaitLock) return;
    win32::EnterCriticalSection(m_pWaitLock->cs);
    m_pWaitLock->depth.fetch_add(1);
}

void CThread::Unlock() {
    if (!m_pWaitLock) return;
    m_pWaitLock->depth.fetch_sub(1);
    win32::LeaveCriticalSection(m_pWaitLock->cs);
}

int CThread::WaitFor(int64_t timeoutMicroseconds) {
    CThreadWaitLock* wl = m_pWaitLock;
    if (!wl) return -1;
    // A time-out past a century has no deadline the clock can hold (its
    // nanosecond count would overflow): it waits until woken.
    constexpr int64_t kLongestTimedWaitMs = 100LL * 365 * 24 * 3600 * 1000;
    int64_t ms = timeoutMicroseconds < 0 ? -1 : timeoutMicroseconds / 1000;
    if (ms > kLongestTimedWaitMs) ms = -1;
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(ms < 0 ? 0 : ms);

    win32::EnterCriticalSection(wl->cs);
    wl->depth.fetch_add(1);
    // Sleeping on the condition variable releases one hold only: give back
    // the caller's holds so that exactly one remains.
    while (wl->depth.load() > 1) {
        wl->depth.fetch_sub(1);
        win32::LeaveCriticalSection(wl->cs);
    }
    m_waiting.store(true);
    // Woken means Wake cleared the waiting flag; any other return of the
    // condition variable (spurious, or the time-out racing a wake) re-checks.
    int result;
    for (;;) {
        int64_t sleepMs = -1;
        if (ms >= 0) {
            auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) {
                result = m_waiting.load() ? 1 : 0;
                break;
            }
            sleepMs = left;
        }
        if (win32::SleepConditionVariableCS(wl->cv, wl->cs, sleepMs) < 0) {
            result = -1;
            break;
        }
        if (!m_waiting.load()) {
            result = 0;
            break;
        }
    }
    m_waiting.store(false);
    wl->depth.fetch_sub(1);
    win32::LeaveCriticalSection(wl->cs);
    return result;
}

void CThread::Wake() {
    CThreadWaitLock* wl = m_pWaitLock;
    if (!wl) return;
    win32::EnterCriticalSection(wl->cs);
    wl->depth.fetch_add(1);
    if (m_waiting.exchange(false)) win32::WakeAllConditionVariable(wl->cv);
    wl->depth.fetch_sub(1);
    win32::LeaveCriticalSection(wl->cs);
}

// The flag is set before the wake: a thread that checks it under the wait lock
// before sleeping then either sees it or is asleep when the wake comes.
void CThread::RequestStop() {
    m_pTermMutex->Lock();
    m_stopRequested.store(true);
    m_pTermMutex->Unlock();
    Wake();
}

bool CThread::StopRequested() {
    m_pTermMutex->Lock();
    bool stop = m_stopRequested.load();
    m_pTermMutex->Unlock();
    return stop;
}

void CThread::WaitForExit() {
    if (m_hThread) win32::WaitForSingleObject(m_hThread, win32::INFINITE);
}

void CThread::ReleaseHandles() {
    if (m_hThread) {
        win32::CloseHandle(m_hThread);
        m_hThread = nullptr;
    }
    if (m_pWaitLock) {
        win32::DeleteConditionVariable(m_pWaitLock->cv);
        win32::DeleteCriticalSection(m_pWaitLock->cs);
        delete m_pWaitLock;
        m_pWaitLock = nullptr;
    }
}

void Thread_Sleep(uint32_t milliseconds) { win32::Sleep(milliseconds); }

int32_t Thread_GetProcessorCount() {
    return static_cast<int32_t>(win32::GetLogicalProcessorCount());
}
