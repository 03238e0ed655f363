// Locking primitives standing in for the Win32 critical section, slim
// reader/writer lock and condition variable, on Linux futexes and pthreads.
#pragma once

#include <atomic>
#include <cstdint>

namespace win32 {

// Slim lock: 8 bytes, usable from the first static initialiser on (constant
// initialisation, no constructor work), taken exclusively only.
struct SRWLock {
    std::atomic<uint32_t> state{0};  // 0 free, 1 held, 2 held with waiters
    uint32_t reserved = 0;
};
static_assert(sizeof(SRWLock) == 8, "a slim lock is 8 bytes");

// The free lock's single compare-exchange and the release without waiters
// are inline (every allocation takes a slim lock); spinning, waiting and
// waking are not.
void AcquireSRWLockExclusiveContended(SRWLock* lock);
void WakeSRWLockWaiter(SRWLock* lock);
inline void AcquireSRWLockExclusive(SRWLock* lock) {
    uint32_t c = 0;
    if (lock->state.compare_exchange_strong(c, 1, std::memory_order_acquire)) return;
    AcquireSRWLockExclusiveContended(lock);
}
bool TryAcquireSRWLockExclusive(SRWLock* lock);
inline void ReleaseSRWLockExclusive(SRWLock* lock) {
    if (lock->state.exchange(0, std::memory_order_release) == 2) WakeSRWLockWaiter(lock);
}

// Critical section: recursive lock. Created in a block of the C runtime heap
// (never through the engine's memory manager, which itself uses locks).
struct CriticalSection;
CriticalSection* CreateCriticalSection(uint32_t spinCount);
void DeleteCriticalSection(CriticalSection* cs);
void EnterCriticalSection(CriticalSection* cs);
bool TryEnterCriticalSection(CriticalSection* cs);
void LeaveCriticalSection(CriticalSection* cs);

// Condition variable used with a critical section held exactly once.
struct ConditionVariable;
ConditionVariable* CreateConditionVariable();
void DeleteConditionVariable(ConditionVariable* cv);
// Sleeps on cv, releasing cs while asleep. timeoutMs < 0 waits without limit.
// Returns 0 when woken, 1 on time-out, -1 on any other failure.
int SleepConditionVariableCS(ConditionVariable* cv, CriticalSection* cs, int64_t timeoutMs);
void WakeConditionVariable(ConditionVariable* cv);
void WakeAllConditionVariable(ConditionVariable* cv);

}  // namespace win32
