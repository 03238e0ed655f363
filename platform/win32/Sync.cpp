#include "platform/win32/Sync.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <linux/futex.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace win32 {

namespace {

long Futex(std::atomic<uint32_t>* addr, int op, uint32_t value) {
    return syscall(SYS_futex, reinterpret_cast<uint32_t*>(addr), op, value, nullptr, nullptr, 0);
}

}  // namespace

// Three-state futex lock: a free lock costs one compare-exchange (inline in
// the header); a held one is spun on, then waited for.
void AcquireSRWLockExclusiveContended(SRWLock* lock) {
    uint32_t c = 0;
    for (int spin = 0; spin < 64; ++spin) {
        c = 0;
        if (lock->state.compare_exchange_weak(c, 1, std::memory_order_acquire)) return;
        __builtin_ia32_pause();
    }
    if (c != 2) c = lock->state.exchange(2, std::memory_order_acquire);
    while (c != 0) {
        Futex(&lock->state, FUTEX_WAIT_PRIVATE, 2);
        c = lock->state.exchange(2, std::memory_order_acquire);
    }
}

bool TryAcquireSRWLockExclusive(SRWLock* lock) {
    uint32_t c = 0;
    return lock->state.compare_exchange_strong(c, 1, std::memory_order_acquire);
}

void WakeSRWLockWaiter(SRWLock* lock) { Futex(&lock->state, FUTEX_WAKE_PRIVATE, 1); }

struct CriticalSection {
    pthread_mutex_t mutex;
};

CriticalSection* CreateCriticalSection(uint32_t /*spinCount*/) {
    auto* cs = static_cast<CriticalSection*>(std::malloc(sizeof(CriticalSection)));
    if (!cs) return nullptr;
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&cs->mutex, &attr);
    pthread_mutexattr_destroy(&attr);
    return cs;
}

void DeleteCriticalSection(CriticalSection* cs) {
    if (!cs) return;
    pthread_mutex_destroy(&cs->mutex);
    std::free(cs);
}

void EnterCriticalSection(CriticalSection* cs) { pthread_mutex_lock(&cs->mutex); }
bool TryEnterCriticalSection(CriticalSection* cs) { return pthread_mutex_trylock(&cs->mutex) == 0; }
void LeaveCriticalSection(CriticalSection* cs) { pthread_mutex_unlock(&cs->mutex); }

struct ConditionVariable {
    pthread_cond_t cond;
};

ConditionVariable* CreateConditionVariable() {
    auto* cv = static_cast<ConditionVariable*>(std::malloc(sizeof(ConditionVariable)));
    if (!cv) return nullptr;
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    pthread_cond_init(&cv->cond, &attr);
    pthread_condattr_destroy(&attr);
    return cv;
}

void DeleteConditionVariable(ConditionVariable* cv) {
    if (!cv) return;
    pthread_cond_destroy(&cv->cond);
    std::free(cv);
}

int SleepConditionVariableCS(ConditionVariable* cv, CriticalSection* cs, int64_t timeoutMs) {
    int rc;
    if (timeoutMs < 0) {
        rc = pthread_cond_wait(&cv->cond, &cs->mutex);
    } else {
        timespec ts;
        clock_gettime(CLOCK_MONOTONIC, &ts);
        ts.tv_sec += timeoutMs / 1000;
        ts.tv_nsec += (timeoutMs % 1000) * 1000000L;
        if (ts.tv_nsec >= 1000000000L) {
            ts.tv_sec += 1;
            ts.tv_nsec -= 1000000000L;
        }
        rc = pthread_cond_timedwait(&cv->cond, &cs->mutex, &ts);
    }
    if (rc == 0) return 0;
    if (rc == ETIMEDOUT) return 1;
    return -1;
}

void WakeConditionVariable(ConditionVariable* cv) { pthread_cond_signal(&cv->cond); }
void WakeAllConditionVariable(ConditionVariable* cv) { pthread_cond_broadcast(&cv->cond); }

}  // namespace win32
