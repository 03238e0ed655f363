// The engine's two lock wrappers: Mutex (recursive, for every named lock) and
// SlimLock (exclusive, not recursive: the memory manager and its pools).
#pragma once

#include <atomic>

#include "platform/win32/Sync.h"

// Exclusive slim lock. Zero-initialised storage is a valid free lock, so a
// SlimLock can be used before any constructor has run.
struct SlimLock {
    win32::SRWLock lock;
};

inline void SlimLock_Init(SlimLock* l) { l->lock.state.store(0, std::memory_order_relaxed); }
inline void SlimLock_Acquire(SlimLock* l) { win32::AcquireSRWLockExclusive(&l->lock); }
inline void SlimLock_Release(SlimLock* l) { win32::ReleaseSRWLockExclusive(&l->lock); }

// Holds a SlimLock for a scope.
class SlimLockHold {
public:
    explicit SlimLockHold(SlimLock* l) : m_lock(l) { SlimLock_Acquire(l); }
    ~SlimLockHold() { SlimLock_Release(m_lock); }
    SlimLockHold(const SlimLockHold&) = delete;
    SlimLockHold& operator=(const SlimLockHold&) = delete;

private:
    SlimLock* m_lock;
};

// Recursive lock on a critical section kept in a C runtime heap block. The
// name is a label only.
class Mutex {
public:
    constexpr Mutex() = default;
    explicit Mutex(const char* name) { Init(name); }
    ~Mutex();
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    // Creates the critical section in place; used for global locks made on
    // first use.
    void Init(const char* name);
    bool IsInitialised() const { return m_cs.load(std::memory_order_acquire) != nullptr; }
    bool Lock();  // always true
    void Unlock();

private:
    std::atomic<win32::CriticalSection*> m_cs{nullptr};
};

// Holds a Mutex for a scope.
class MutexHold {
public:
    explicit MutexHold(Mutex* m) : m_mutex(m) { m_mutex->Lock(); }
    ~MutexHold() { m_mutex->Unlock(); }
    MutexHold(const MutexHold&) = delete;
    MutexHold& operator=(const MutexHold&) = delete;

private:
    Mutex* m_mutex;
};
