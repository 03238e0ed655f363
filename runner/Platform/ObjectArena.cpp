#include "runner/Platform/ObjectArena.h"

#include <pthread.h>
#include <sys/mman.h>

#include <atomic>
#include <cstring>

#include "runner/Platform/Mutex.h"

namespace ObjectArena {

constinit std::atomic<uintptr_t> g_First{0};
constinit std::atomic<uintptr_t> g_Bytes{0};

namespace {

// Address space for 1024 chunks (16 M objects); committed as used.
constexpr uintptr_t kReservedChunks = 1024;
// What a chunk commits: the cells and their blocks.
constexpr uintptr_t kCommittedBytes = kCellAreaBytes * 3;

constinit SlimLock s_lock{};
constinit bool s_reserveTried = false;
constinit uintptr_t s_chunks = 0;     // chunks in use
constinit uintptr_t s_committed = 0;  // chunks committed: those in use and the one ahead
constinit std::atomic<uintptr_t> s_readyAhead{0};
constinit uintptr_t s_next = 0;       // next fresh cell of the last chunk, or 0
constinit uintptr_t s_end = 0;        // end of the last chunk's cells
constinit void* s_freeList = nullptr; // cells put back, linked through their first word
constinit int64_t s_freeCount = 0;

// Lock held.
bool Reserve() {
    if (s_reserveTried) return g_Bytes.load(std::memory_order_relaxed) != 0;
    s_reserveTried = true;
    if (!kEnabled) return false;
    const size_t bytes = kReservedChunks * kChunkBytes;
    void* p = mmap(nullptr, bytes + kChunkBytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) return false;
    const auto raw = reinterpret_cast<uintptr_t>(p);
    const uintptr_t first = (raw + kChunkBytes - 1) & ~(kChunkBytes - 1);
    // The slack in front of and behind the aligned range goes back.
    if (first > raw) munmap(p, first - raw);
    const uintptr_t tail = raw + bytes + kChunkBytes - (first + bytes);
    if (tail > 0) munmap(reinterpret_cast<void*>(first + bytes), tail);
    // Holds is read without the lock: the range's start is there before its
    // size makes it count.
    g_First.store(first, std::memory_order_relaxed);
    g_Bytes.store(bytes, std::memory_order_release);
    return true;
}

uintptr_t ChunkStart(uintptr_t index) { return g_First.load(std::memory_order_relaxed) + index * kChunkBytes; }

// Commits the chunk after the last committed one; lock held.
bool CommitNext() {
    void* p = reinterpret_cast<void*>(ChunkStart(s_committed));
    if (mprotect(p, kCommittedBytes, PROT_READ | PROT_WRITE) != 0) return false;
#ifdef MADV_HUGEPAGE
    // Refused where the system has no huge pages: the chunk then stays in
    // small pages, laid out the same.
    madvise(p, kCommittedBytes, MADV_HUGEPAGE);
#endif
    ++s_committed;
    return true;
}

#ifdef MADV_POPULATE_WRITE
void* FaultIn(void* arg) {
    madvise(arg, kCommittedBytes, MADV_POPULATE_WRITE);
    return nullptr;
}

void* FaultInAhead(void* arg) {
    FaultIn(arg);
    s_readyAhead.store(reinterpret_cast<uintptr_t>(arg), std::memory_order_release);
    return nullptr;
}
#endif

// Runs fn(chunk) on a short-lived detached thread; when no thread can be
// started the pages are faulted in as they are first used. The thread is
// started with the chunk as its argument, not through std::thread, whose
// state block is allocated here and freed on the new thread: that would move
// a cell of the memory manager between threads at a moment no caller chose.
[[maybe_unused]] void StartFaultIn(void* (*fn)(void*), uintptr_t chunk) {
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return;
    pthread_t thread;
    if (pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED) == 0)
        (void)pthread_create(&thread, &attr, fn, reinterpret_cast<void*>(chunk));
    pthread_attr_destroy(&attr);
}

// The chunk after the ones in use is committed ahead and its pages faulted
// in on a short-lived thread, so that the caller which first takes a cell of
// it does not wait while the system clears its huge pages (milliseconds on
// a virtual machine). Faulting in leaves the contents alone, so cells may be
// handed out while it runs. Lock held.
void PrepareAhead() {
    if (s_committed > s_chunks || s_committed == kReservedChunks || !CommitNext()) return;
#ifdef MADV_POPULATE_WRITE
    StartFaultIn(FaultInAhead, ChunkStart(s_committed - 1));
#endif
}

// Takes the next chunk into use; lock held. A chunk that was not committed
// ahead (the first one) is faulted in on a thread of its own as well: its
// cells are handed out at once, but the huge pages of its later cells and
// of their blocks are then resident before those are first used, long after
// start-up, instead of being cleared by the frame that reaches them.
bool Grow() {
    if (!Reserve() || s_chunks == kReservedChunks) return false;
    const bool committedNow = s_committed == s_chunks;
    if (committedNow && !CommitNext()) return false;
    const uintptr_t chunk = ChunkStart(s_chunks);
    ++s_chunks;
#ifdef MADV_POPULATE_WRITE
    if (committedNow) StartFaultIn(FaultIn, chunk);
#endif
    PrepareAhead();
    s_next = chunk;
    s_end = chunk + kCellAreaBytes;
    return true;
}

}  // namespace

void* Alloc() {
    void* cell = nullptr;
    {
        SlimLockHold hold(&s_lock);
        if (s_freeList != nullptr) {
            cell = s_freeList;
            s_freeList = *static_cast<void**>(cell);
            --s_freeCount;
        } else if (s_next != s_end || Grow()) {
            cell = reinterpret_cast<void*>(s_next);
            s_next += kCellBytes;
        }
    }
    if (cell != nullptr) std::memset(cell, 0, kCellBytes);
    return cell;
}

void Free(void* cell) {
    SlimLockHold hold(&s_lock);
    *static_cast<void**>(cell) = s_freeList;
    s_freeList = cell;
    ++s_freeCount;
}

int64_t CommittedBytes() {
    SlimLockHold hold(&s_lock);
    return int64_t(s_chunks * kCommittedBytes);
}

uintptr_t ReadyAhead() { return s_readyAhead.load(std::memory_order_acquire); }

int64_t FreeBytes() {
    SlimLockHold hold(&s_lock);
    const int64_t fresh = s_chunks > 0 ? int64_t((s_end - s_next) / kCellBytes) : 0;
    return (fresh + s_freeCount) * int64_t(kCellBytes + kBlockBytes);
}

}  // namespace ObjectArena
