#include "runner/Platform/MemoryManager.h"

#include <malloc.h>
#include <pthread.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's count of heap bytes in use (GCC ships no header
// for its allocator interface).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "runner/Code/Console.h"
#include "runner/Code/Error.h"
#include "runner/Platform/Bucket.h"
#include "runner/Platform/Mutex.h"
#include "runner/Platform/ObjectArena.h"
#include "runner/Support/ThreadRecord.h"

// Free bytes of the member value cells; defined with the script objects. Weak
// so that programs without them still link.
int64_t ValueCell_GetFreeBytes() __attribute__((weak));

// Every global of this unit is constant-initialised and trivially destructible:
// the manager serves static initialisers that run before anything else and
// static destructors that run after everything else.
constinit CBucket<8, 0x20000, 1> g_Bucket8;
constinit CBucket<16, 0x40000, 1> g_Bucket16;
constinit CBucket<32, 0x40000, 1> g_Bucket32;
constinit CBucket<64, 0x80000, 1> g_Bucket64;
constinit CBucket<128, 0x80000, 1> g_Bucket128;
constinit CBucket<256, 0x100000, 1> g_Bucket256;
constinit CBucket<512, 0x200000, 1> g_Bucket512;
constinit CBucket<16384, 0x40000, 1> g_Bucket16384;
constinit CBucket<32768, 0x100000, 0> g_StackBucket32768;
constinit CBucket<16, 0x100000, 0> g_ValueCellBucket;

constinit std::atomic<bool> g_MemoryPoolsEnabled{false};

namespace {

// Heap block header, in front of the address handed out:
//   +0  8 bytes zero        +8  32-bit size (truncated for blocks of 4 GiB and more)
//   +12 0xDEADC0DE          +16 0xBAADB00B
//   +20 8 bytes zero        +28 4 bytes not written
constexpr size_t kHeaderBytes = 32;
constexpr uint32_t kHeaderMagic1 = 0xDEADC0DEu;
constexpr uint32_t kHeaderMagic2 = 0xBAADB00Bu;
// An aligned address inside a block is preceded by this marker and the
// distance from the block's start with bit 31 set.
constexpr uint32_t kAlignedMarker = 0x1234ABCDu;
constexpr uint32_t kAlignedDistanceFlag = 0x80000000u;

void Store32(uint8_t* at, uint32_t v) { std::memcpy(at, &v, 4); }

[[noreturn]] void Stop() {
    std::fflush(stdout);
    std::abort();
}

// ---------------------------------------------------------------------------
// Heap lock, totals and the registry of heap blocks.

constinit SlimLock s_heapLock{};
constinit int64_t s_heapTotal = 0;
constinit int64_t s_peak = 0;

// The registry knows every heap block (by the address handed out) and every
// aligned address inside one; nothing is read in front of a pointer unless it
// is known here, so a foreign pointer is never touched. Open addressing with
// linear probing in a C runtime block, guarded by the heap lock. Addresses are
// stored inverted so that leak checkers do not take the registry for a
// reference to the blocks.
struct BlockEntry {
    uintptr_t key;   // ~address; 0 marks an empty slot
    uint64_t size;   // heap block: bytes requested (64-bit)
    uintptr_t link;  // heap block: ~its aligned address or 0; aligned: ~its block
    uint32_t aligned;
};

constinit BlockEntry* s_registry = nullptr;
constinit size_t s_registryMask = 0;  // capacity - 1
constinit size_t s_registryCount = 0;
constinit int s_registryShift = 64;

uintptr_t Hide(const void* p) { return ~reinterpret_cast<uintptr_t>(p); }
uint8_t* Unhide(uintptr_t v) { return reinterpret_cast<uint8_t*>(~v); }

size_t RegistryHome(uintptr_t key) {
    return size_t(((key >> 4) * 0x9E3779B97F4A7C15ull) >> s_registryShift);
}

BlockEntry* RegistryFind(const void* p) {
    if (!s_registry) return nullptr;
    uintptr_t key = Hide(p);
    for (size_t i = RegistryHome(key);; i = (i + 1) & s_registryMask) {
        BlockEntry& e = s_registry[i];
        if (e.key == key) return &e;
        if (e.key == 0) return nullptr;
    }
}

void RegistryPlace(const BlockEntry& entry) {
    size_t i = RegistryHome(entry.key);
    while (s_registry[i].key) i = (i + 1) & s_registryMask;
    s_registry[i] = entry;
}

// Keeps the load at or below one half.
bool RegistryReserveOne() {
    size_t capacity = s_registry ? s_registryMask + 1 : 0;
    if ((s_registryCount + 1) * 2 <= capacity) return true;
    size_t newCapacity = capacity ? capacity * 2 : 1024;
    auto* table = static_cast<BlockEntry*>(std::calloc(newCapacity, sizeof(BlockEntry)));
    if (!table) return false;
    BlockEntry* old = s_registry;
    s_registry = table;
    s_registryMask = newCapacity - 1;
    s_registryShift = 64 - __builtin_ctzll(newCapacity);
    for (size_t i = 0; i < capacity; ++i)
        if (old[i].key) RegistryPlace(old[i]);
    std::free(old);
    return true;
}

bool RegistryInsert(const void* p, uint64_t size, uintptr_t link, bool aligned) {
    if (!RegistryReserveOne()) return false;
    RegistryPlace(BlockEntry{Hide(p), size, link, aligned ? 1u : 0u});
    ++s_registryCount;
    return true;
}

// Removes the entry and closes the gap by shifting later entries of the probe
// run back, so that lookups never need tombstones.
void RegistryErase(BlockEntry* entry) {
    size_t i = size_t(entry - s_registry);
    for (size_t j = (i + 1) & s_registryMask; s_registry[j].key; j = (j + 1) & s_registryMask) {
        size_t home = RegistryHome(s_registry[j].key);
        // Entry j may move into the hole at i unless its home lies in (i, j].
        bool homeBetween = i <= j ? (home > i && home <= j) : (home > i || home <= j);
        if (!homeBetween) {
            s_registry[i] = s_registry[j];
            i = j;
        }
    }
    s_registry[i] = BlockEntry{};
    --s_registryCount;
}

// Size of the known block at p: the recorded size of a heap block, or for an
// aligned address the bytes from it to the end of its block. Heap lock held.
bool RegistryUsableSize(const void* p, size_t* size) {
    BlockEntry* e = RegistryFind(p);
    if (!e) return false;
    if (!e->aligned) {
        *size = size_t(e->size);
        return true;
    }
    uint8_t* base = Unhide(e->link);
    BlockEntry* b = RegistryFind(base);
    if (!b) return false;
    *size = size_t(b->size) - size_t(static_cast<const uint8_t*>(p) - base);
    return true;
}

// The last block UsableSize answered for, with its size: a string grown in
// place asks for the same block on every append, and the full answer takes
// two locks and two searches. Read without a lock (the sequence is odd while
// a writer changes it, and a read that saw it move is not trusted); writers
// hold the lock. Freeing the block, or a block around it, forgets it.
struct SizeMemo {
    std::atomic<uint64_t> sequence{0};
    std::atomic<uintptr_t> block{0};
    std::atomic<size_t> size{0};
};
constinit SizeMemo s_sizeMemo{};
constinit SlimLock s_sizeMemoLock{};

void SizeMemoWrite(uintptr_t block, size_t size) {
    SlimLockHold hold(&s_sizeMemoLock);
    const uint64_t s = s_sizeMemo.sequence.load(std::memory_order_relaxed);
    s_sizeMemo.sequence.store(s + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    s_sizeMemo.block.store(block, std::memory_order_relaxed);
    s_sizeMemo.size.store(size, std::memory_order_relaxed);
    s_sizeMemo.sequence.store(s + 2, std::memory_order_release);
}

bool SizeMemoRead(const void* p, size_t* size) {
    const uint64_t before = s_sizeMemo.sequence.load(std::memory_order_acquire);
    if ((before & 1) != 0) return false;
    const uintptr_t block = s_sizeMemo.block.load(std::memory_order_relaxed);
    const size_t remembered = s_sizeMemo.size.load(std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_acquire);
    if (s_sizeMemo.sequence.load(std::memory_order_relaxed) != before) return false;
    if (block == 0 || block != reinterpret_cast<uintptr_t>(p)) return false;
    *size = remembered;
    return true;
}

// Forgets the remembered block when it lies in [first, last].
void SizeMemoForget(uintptr_t first, uintptr_t last) {
    const uintptr_t block = s_sizeMemo.block.load(std::memory_order_relaxed);
    if (block == 0 || block < first || block > last) return;
    SizeMemoWrite(0, 0);
}

void WriteHeader(uint8_t* block, size_t size) {
    std::memset(block, 0, 8);
    Store32(block + 8, uint32_t(size));
    Store32(block + 12, kHeaderMagic1);
    Store32(block + 16, kHeaderMagic2);
    std::memset(block + 20, 0, 8);
}

// A heap block of size bytes; null on failure, which the caller reports.
void* HeapAlloc(size_t size, bool clear) {
    if (size > SIZE_MAX - kHeaderBytes) return nullptr;
    auto* block = static_cast<uint8_t*>(std::malloc(size + kHeaderBytes));
    if (!block) return nullptr;
    WriteHeader(block, size);
    uint8_t* user = block + kHeaderBytes;
    {
        SlimLockHold hold(&s_heapLock);
        if (!RegistryInsert(user, size, 0, false)) {
            // Without an entry the block could never be freed as ours.
            std::free(block);
            return nullptr;
        }
        s_heapTotal += int64_t(size);
        if (s_heapTotal > s_peak) s_peak = s_heapTotal;
    }
    if (clear) std::memset(user, 0, size);
    return user;
}

void AddHeapTotal(int64_t bytes) {
    SlimLockHold hold(&s_heapLock);
    s_heapTotal += bytes;
}

// Releases a heap block (given by the address handed out or by an aligned
// address inside it); anything unknown goes to the C runtime unread.
void HeapFree(void* p) {
    uint8_t* user = nullptr;
    uint64_t userSize = 0;
    {
        SlimLockHold hold(&s_heapLock);
        BlockEntry* e = RegistryFind(p);
        if (e) {
            if (e->aligned) {
                user = Unhide(e->link);
                RegistryErase(e);
                e = RegistryFind(user);
            } else {
                user = static_cast<uint8_t*>(p);
            }
            if (e) {
                if (e->link && !e->aligned) {
                    if (BlockEntry* a = RegistryFind(Unhide(e->link))) {
                        // Erasing may move e; find it again afterwards.
                        RegistryErase(a);
                        e = RegistryFind(user);
                    }
                }
                s_heapTotal -= int64_t(e->size);
                userSize = e->size;
                RegistryErase(e);
            }
        }
    }
    // The block and everything inside it (an aligned block, a pool's cells).
    const auto first = reinterpret_cast<uintptr_t>(user ? user : static_cast<uint8_t*>(p));
    SizeMemoForget(first, first + (userSize > 0 ? userSize - 1 : 0));
    std::free(user ? user - kHeaderBytes : p);
}

// ---------------------------------------------------------------------------
// Pool address table: sorted (first byte, last byte) pairs of the registered
// pools, in a C runtime block.

struct PoolRange {
    uintptr_t first;
    uintptr_t last;
};

constinit SlimLock s_tableLock{};
constinit PoolRange* s_table = nullptr;
constinit size_t s_tableCount = 0;
constinit size_t s_tableCapacity = 0;
constinit std::atomic<bool> s_tableReady{false};

// Table lock held.
bool CreateTableLocked() {
    if (!s_table) {
        auto* table = static_cast<PoolRange*>(std::malloc(16 * sizeof(PoolRange)));
        if (!table) return false;
        s_table = table;
        s_tableCapacity = 16;
        s_tableReady.store(true, std::memory_order_release);
    }
    return true;
}

bool EnsureTable() {
    if (s_tableReady.load(std::memory_order_acquire)) return true;
    SlimLockHold hold(&s_tableLock);
    return CreateTableLocked();
}

// The pools a thread found last (frees alternate between a few size
// classes). Pools are never given back and a pool's owner never changes, so a
// remembered range stays true for the whole process and is read without the
// table lock.
struct LastPool {
    uintptr_t first = 1;
    uintptr_t last = 0;  // first > last: nothing remembered
    CBucketBase* bucket = nullptr;
};
constexpr int kLastPools = 4;
constinit thread_local LastPool t_lastPools[kLastPools]{};
constinit thread_local uint32_t t_lastPoolNext = 0;

// The bucket owning the pool that contains p, or null.
CBucketBase* FindPool(const void* p) {
    auto a = reinterpret_cast<uintptr_t>(p);
    for (const LastPool& r : t_lastPools) {
        if (a >= r.first && a <= r.last) return r.bucket;
    }
    if (!s_tableReady.load(std::memory_order_acquire)) return nullptr;
    uintptr_t pool = 0;
    uintptr_t poolLast = 0;
    {
        SlimLockHold hold(&s_tableLock);
        size_t lo = 0, hi = s_tableCount;
        while (lo < hi) {
            size_t mid = (lo + hi) / 2;
            if (s_table[mid].first <= a)
                lo = mid + 1;
            else
                hi = mid;
        }
        if (lo == 0 || a > s_table[lo - 1].last) return nullptr;
        pool = s_table[lo - 1].first;
        poolLast = s_table[lo - 1].last;
    }
    // The pool header's second word names the owner; it never changes.
    auto* bucket = static_cast<CBucketBase*>(reinterpret_cast<void**>(pool)[1]);
    t_lastPools[t_lastPoolNext++ % kLastPools] = LastPool{pool, poolLast, bucket};
    return bucket;
}

// ---------------------------------------------------------------------------
// Free stripes: a free holds one of these for its whole course.

constinit SlimLock s_stripes[32]{};

SlimLock* StripeOf(const void* p) {
    auto a = reinterpret_cast<uintptr_t>(p);
    auto mixed = uint32_t((a >> 8) ^ a);
    return &s_stripes[(mixed * 7u) & 31u];
}

// ---------------------------------------------------------------------------
// Pools.

// A cell of the size class for size, or null with *pooled false when the size
// has no class (or the pools are not in use yet).
void* TakeCell(size_t size, bool clear, bool* pooled) {
    *pooled = false;
    if (!g_MemoryPoolsEnabled.load(std::memory_order_relaxed)) return nullptr;
    if (size > 512 && size != 16384) return nullptr;
    if (!EnsureTable()) return nullptr;
    *pooled = true;
    if (size <= 8) return g_Bucket8.Alloc(clear);
    if (size <= 16) return g_Bucket16.Alloc(clear);
    if (size <= 32) return g_Bucket32.Alloc(clear);
    if (size <= 64) return g_Bucket64.Alloc(clear);
    if (size <= 128) return g_Bucket128.Alloc(clear);
    if (size <= 256) return g_Bucket256.Alloc(clear);
    if (size <= 512) return g_Bucket512.Alloc(clear);
    return g_Bucket16384.Alloc(clear);
}

double Megabytes(int64_t bytes) {
    return double(float(bytes) * (1.0f / 1024.0f) * (1.0f / 1024.0f));
}

void PrintTotals(int64_t totalUsed, int64_t freeBytes, int64_t peak) {
    if (totalUsed)
        g_ReleaseConsole->Output("Total memory used = %lld (0x%08llx) bytes %.2fMB\n",
                                 (long long)totalUsed, (unsigned long long)totalUsed,
                                 Megabytes(totalUsed));
    if (freeBytes)
        g_ReleaseConsole->Output("Free memory = %lld (0x%08llx) bytes %.2fMB\n",
                                 (long long)freeBytes, (unsigned long long)freeBytes,
                                 Megabytes(freeBytes));
    if (peak)
        g_ReleaseConsole->Output("Peak memory used = %lld (0x%08llx) bytes %.2fMB\n",
                                 (long long)peak, (unsigned long long)peak, Megabytes(peak));
}

bool MultiplyOverflows(size_t a, size_t b, size_t* product) {
    return __builtin_mul_overflow(a, b, product);
}

// ---------------------------------------------------------------------------

constinit std::atomic<Mutex*> s_memoryManagerMutex{nullptr};

Mutex* MemoryManagerMutex() {
    Mutex* m = s_memoryManagerMutex.load(std::memory_order_acquire);
    if (m) return m;
    void* storage = std::malloc(sizeof(Mutex));
    if (!storage) Stop();
    Mutex* made = new (storage) Mutex("MemoryManagerMutex");
    Mutex* expected = nullptr;
    if (s_memoryManagerMutex.compare_exchange_strong(expected, made, std::memory_order_acq_rel))
        return made;
    made->~Mutex();
    std::free(storage);
    return expected;
}

}  // namespace

// ---------------------------------------------------------------------------

namespace MemoryManagerDetail {

// Live NoRaiseScope objects on this thread.
thread_local int t_noRaiseDepth = 0;

}  // namespace MemoryManagerDetail

namespace MemoryManagerDetail {

constinit thread_local int8_t t_mainListState = 0;
constinit std::atomic<bool> s_mainListsClaimed{false};

bool ClaimMainLists() {
    // Until the main thread is marked every thread takes the locked path.
    if (!Runner_IsMainThreadInline()) return false;
    bool expected = false;
    const bool claimed = s_mainListsClaimed.compare_exchange_strong(expected, true, std::memory_order_acq_rel);
    t_mainListState = claimed ? 1 : -1;
    return claimed;
}

namespace {
void* TakeMadeBlock(size_t bytes);
}  // namespace

void* AllocPoolBlock(size_t bytes) {
    if (void* made = TakeMadeBlock(bytes)) return made;
    return HeapAlloc(bytes, false);
}

void FreePoolBlock(void* block) { HeapFree(block); }

namespace {

#ifdef MADV_POPULATE_WRITE
// The whole pages of a pool block, faulted in writable. The block's size is
// read from its heap header, written before the block was handed over.
void FaultInPoolBlock(void* block) {
    const auto* user = static_cast<const uint8_t*>(block);
    uint32_t size;
    std::memcpy(&size, user - kHeaderBytes + 8, 4);
    // A pool block is at most a few MB; a larger size is not one's and is
    // left alone.
    if (size > (8u << 20)) return;
    const auto page = uintptr_t(sysconf(_SC_PAGESIZE));
    const uintptr_t first = (reinterpret_cast<uintptr_t>(user) + page - 1) & ~(page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(user) + size) & ~(page - 1);
    // In steps of 16 pages: the call holds the address space's lock for
    // reading while it works, and a thread that maps memory meanwhile (the
    // next pool block, a large allocation) waits for the step to end, not
    // for the whole block.
    const uintptr_t step = 16 * page;
    for (uintptr_t at = first; at < end; at += step)
        madvise(reinterpret_cast<void*>(at), end - at < step ? end - at : step, MADV_POPULATE_WRITE);
}

// One thread, started at the first request, faults the blocks in. Requests
// wait in a few slots and wake it through a semaphore: handing a block over
// takes no lock and never blocks (a forked child, which has no such thread,
// only fills the slots). With every slot taken, or without the thread, the
// pages are faulted in as they are first used.
constexpr int kFaultSlots = 16;
constinit std::atomic<void*> s_faultSlots[kFaultSlots]{};
constinit std::atomic<int> s_faultThread{0};  // 0 not started, 1 starting, 2 running, 3 failed
sem_t s_faultWake;

// Pool blocks made and faulted in ahead on the fault-in thread, one for each
// block size asked for more than twice: the thread that grows a pool then
// takes a block without mapping memory itself (a mapping waits while another
// thread faults pages in, and longer when that thread is preempted).
struct MadeBlock {
    std::atomic<size_t> bytes;  // 0: the entry is free
    std::atomic<int> state;
    std::atomic<void*> block;
    std::atomic<int> asked;  // requests while idle
};
enum : int { kMadeIdle = 0, kMadeWanted = 1, kMadeReady = 2, kMadeTaken = 3 };
constexpr int kMadeBlocks = 16;
constinit MadeBlock s_madeBlocks[kMadeBlocks]{};
constinit thread_local void* t_madeFaulted = nullptr;  // the last made block this thread took

void* FaultInThread(void*) {
    for (;;) {
        while (sem_wait(&s_faultWake) != 0) {
        }
        for (std::atomic<void*>& slot : s_faultSlots) {
            if (void* block = slot.exchange(nullptr, std::memory_order_acquire)) FaultInPoolBlock(block);
        }
        for (MadeBlock& m : s_madeBlocks) {
            if (m.state.load(std::memory_order_acquire) != kMadeWanted) continue;
            void* block = HeapAlloc(m.bytes.load(std::memory_order_relaxed), false);
            if (block == nullptr) {
                m.state.store(kMadeIdle, std::memory_order_release);
                continue;
            }
            FaultInPoolBlock(block);
            // A spare block counts in the heap's total once it is handed out.
            AddHeapTotal(-int64_t(m.bytes.load(std::memory_order_relaxed)));
            m.block.store(block, std::memory_order_relaxed);
            m.state.store(kMadeReady, std::memory_order_release);
        }
    }
    return nullptr;
}

bool StartFaultInThread() {
    int state = s_faultThread.load(std::memory_order_acquire);
    if (state == 0 && s_faultThread.compare_exchange_strong(state, 1, std::memory_order_acq_rel)) {
        // Started with pthreads, not std::thread, whose state block would be
        // allocated here and freed on the new thread.
        bool ok = sem_init(&s_faultWake, 0, 0) == 0;
        pthread_attr_t attr;
        if (ok && pthread_attr_init(&attr) == 0) {
            pthread_t thread;
            ok = pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED) == 0 &&
                 pthread_create(&thread, &attr, FaultInThread, nullptr) == 0;
            pthread_attr_destroy(&attr);
        } else {
            ok = false;
        }
        state = ok ? 2 : 3;
        s_faultThread.store(state, std::memory_order_release);
    }
    return state == 2;
}
#endif

// The block made ahead for this size if it is ready (its pages faulted in),
// asking for the next; null otherwise, and the caller maps its own. A size is
// served ahead from its third request on, so that a class that grows once
// keeps no spare block.
void* TakeMadeBlock(size_t bytes) {
#ifdef MADV_POPULATE_WRITE
    if (s_faultThread.load(std::memory_order_acquire) != 2) return nullptr;
    MadeBlock* entry = nullptr;
    for (MadeBlock& m : s_madeBlocks) {
        size_t held = m.bytes.load(std::memory_order_acquire);
        if (held == 0 && !m.bytes.compare_exchange_strong(held, bytes, std::memory_order_acq_rel) && held != bytes)
            continue;
        if (held == 0 || held == bytes) {
            entry = &m;
            break;
        }
    }
    if (entry == nullptr) return nullptr;
    int state = kMadeReady;
    if (entry->state.compare_exchange_strong(state, kMadeTaken, std::memory_order_acq_rel)) {
        void* block = entry->block.exchange(nullptr, std::memory_order_relaxed);
        entry->state.store(kMadeWanted, std::memory_order_release);
        AddHeapTotal(int64_t(bytes));
        sem_post(&s_faultWake);
        t_madeFaulted = block;
        return block;
    }
    if (state == kMadeIdle && entry->asked.fetch_add(1, std::memory_order_relaxed) >= 2 &&
        entry->state.compare_exchange_strong(state, kMadeWanted, std::memory_order_acq_rel))
        sem_post(&s_faultWake);
#else
    (void)bytes;
#endif
    return nullptr;
}

}  // namespace

void FaultInAhead(void* block) {
#ifdef MADV_POPULATE_WRITE
    // A block made ahead has its pages already.
    if (block == t_madeFaulted) return;
    if (!StartFaultInThread()) return;
    for (std::atomic<void*>& slot : s_faultSlots) {
        void* empty = nullptr;
        if (slot.compare_exchange_strong(empty, block, std::memory_order_release, std::memory_order_relaxed)) {
            sem_post(&s_faultWake);
            return;
        }
    }
#else
    (void)block;
#endif
}

bool InsertPoolRange(const void* first, const void* last) {
    SlimLockHold hold(&s_tableLock);
    if (!CreateTableLocked()) return false;
    if (s_tableCount == s_tableCapacity) {
        size_t capacity = s_tableCapacity + s_tableCapacity / 2;
        auto* table = static_cast<PoolRange*>(std::realloc(s_table, capacity * sizeof(PoolRange)));
        if (!table) return false;
        s_table = table;
        s_tableCapacity = capacity;
    }
    PoolRange range{reinterpret_cast<uintptr_t>(first), reinterpret_cast<uintptr_t>(last)};
    size_t at = s_tableCount;
    while (at > 0 && s_table[at - 1].first > range.first) --at;
    std::memmove(s_table + at + 1, s_table + at, (s_tableCount - at) * sizeof(PoolRange));
    s_table[at] = range;
    ++s_tableCount;
    return true;
}

void ReportAllocFailure(size_t bytes) {
    int64_t totalUsed, freeBytes, peak;
    MemoryManager::GetTotals(&totalUsed, &freeBytes, &peak);
    PrintTotals(totalUsed, freeBytes, peak);
    char text[1024];
    std::snprintf(text, sizeof text, "Memory allocation failed: Attempting to allocate %llu bytes\n",
                  (unsigned long long)bytes);
    if (t_noRaiseDepth > 0) {
        Error_RaiseNoThrow("%s", text);
    } else {
        Error_Raise("%s", text);
    }
}

void StopCorruptFreeList(const void* bucket, const void* cell) {
    g_ErrorConsole->Output("Heap corruption: free cell %p lies outside the pools of bucket %p\n",
                           cell, bucket);
    Stop();
}

}  // namespace MemoryManagerDetail

// ---------------------------------------------------------------------------

namespace MemoryManager {

void* Alloc(size_t size, const char* /*file*/, int /*line*/, bool clear) {
    if (size == 0) return nullptr;
    bool pooled;
    void* cell = TakeCell(size, clear, &pooled);
    // A pool that could not grow has reported its failure already.
    if (pooled) return cell;
    void* p = HeapAlloc(size, clear);
    if (!p) MemoryManagerDetail::ReportAllocFailure(size);
    return p;
}

void* AllocAligned(size_t size, size_t alignment, const char* file, int line) {
    if (size == 0) return nullptr;
    if (alignment == 0) alignment = 1;
    // The marker's distance has 31 bits.
    if (alignment > kAlignedDistanceFlag || size > SIZE_MAX - (alignment - 1)) {
        MemoryManagerDetail::ReportAllocFailure(size);
        return nullptr;
    }
    auto* raw = static_cast<uint8_t*>(Alloc(size - 1 + alignment, file, line, false));
    if (!raw) return nullptr;
    auto address = (reinterpret_cast<uintptr_t>(raw) + alignment - 1) & ~uintptr_t(alignment - 1);
    auto* aligned = reinterpret_cast<uint8_t*>(address);
    if (aligned == raw) return raw;

    // Only heap blocks move here: a pool cell is aligned to its size, which
    // is at least the alignment whenever the padded request fits a pool.
    Store32(aligned - 8, kAlignedMarker);
    Store32(aligned - 4, uint32_t(aligned - raw) | kAlignedDistanceFlag);
    bool recorded = false;
    {
        SlimLockHold hold(&s_heapLock);
        if (RegistryFind(raw) && RegistryInsert(aligned, 0, Hide(raw), true)) {
            RegistryFind(raw)->link = Hide(aligned);
            recorded = true;
        }
    }
    if (!recorded) {
        Free(raw, true);
        MemoryManagerDetail::ReportAllocFailure(size);
        return nullptr;
    }
    return aligned;
}

void Free(void* p, bool withoutStripe) {
    if (!p) return;
    // Objects made in the object arena are deleted as any other.
    if (ObjectArena::Holds(p)) {
        ObjectArena::Free(p);
        return;
    }
    SlimLock* stripe = withoutStripe ? nullptr : StripeOf(p);
    if (stripe) SlimLock_Acquire(stripe);
    if (CBucketBase* bucket = FindPool(p))
        bucket->Free(p);
    else
        HeapFree(p);
    if (stripe) SlimLock_Release(stripe);
}

void* ReAlloc(void* p, size_t size, const char* file, int line, bool clear) {
    if (!p) return Alloc(size, file, line, clear);
    size_t oldSize = 0;
    if (CBucketBase* bucket = FindPool(p)) {
        oldSize = size_t(bucket->GetElementSize());
    } else {
        bool known;
        {
            SlimLockHold hold(&s_heapLock);
            known = RegistryUsableSize(p, &oldSize);
        }
        if (!known) {
            g_ErrorConsole->Output("Why are we reallocing a block that we didn't alloc?!\n");
            Stop();
        }
    }
    if (oldSize == size) return p;
    if (size == 0) {
        Free(p, true);
        return nullptr;
    }
    // With clear the whole new block starts zeroed, not only the growth: a pool
    // cell's slack past the requested size is copied as content by the next
    // ReAlloc (whose old size is the cell size), so it must not hold garbage.
    auto* block = static_cast<uint8_t*>(Alloc(size, file, line, clear));
    if (!block) return nullptr;
    std::memcpy(block, p, size < oldSize ? size : oldSize);
    Free(p, true);
    return block;
}

void* ReAllocPtr(void** variable, size_t size, const char* file, int line) {
    void* p = ReAlloc(*variable, size, file, line, true);
    if (p || size == 0) *variable = p;
    return p;
}

size_t UsableSize(const void* p) {
    if (!p) return 0;
    size_t size = 0;
    if (SizeMemoRead(p, &size)) return size;
    if (CBucketBase* bucket = FindPool(p)) {
        size = size_t(bucket->GetElementSize());
    } else {
        SlimLockHold hold(&s_heapLock);
        if (!RegistryUsableSize(p, &size)) return 0;
    }
    SizeMemoWrite(reinterpret_cast<uintptr_t>(p), size);
    return size;
}

bool IsAllocated(const void* p) {
    if (!p) return false;
    SlimLockHold hold(&s_heapLock);
    return RegistryFind(p) != nullptr;
}

void DumpMemory(DumpCallback callback, void* context, bool quiet) {
    int64_t totalUsed, freeBytes, peak;
    GetTotals(&totalUsed, &freeBytes, &peak);
    if (callback) {
        if (totalUsed) callback(context, "totalUsed", totalUsed);
        if (freeBytes) callback(context, "free", freeBytes);
        if (peak) callback(context, "peakUsage", peak);
    }
    if (!quiet) PrintTotals(totalUsed, freeBytes, peak);
}

int64_t GetPoolBytes() {
    CBucketBase* const buckets[] = {&g_Bucket8,   &g_Bucket16,  &g_Bucket32,
                                    &g_Bucket64,  &g_Bucket128, &g_Bucket256,
                                    &g_Bucket512, &g_Bucket16384, &g_StackBucket32768};
    int64_t bytes = 0;
    for (CBucketBase* b : buckets) bytes += int64_t(b->GetFreeCount()) * b->GetElementSize();
    return bytes;
}

// Bytes of the C runtime heap in use. The address sanitizer's allocator
// replaces the C library's, whose own figures then stay near zero: its count
// of the bytes handed out is read instead.
static int64_t HeapBytesInUse() {
#if defined(__SANITIZE_ADDRESS__)
    return int64_t(__sanitizer_get_current_allocated_bytes());
#else
    struct mallinfo2 info = mallinfo2();
    return int64_t(info.uordblks + info.hblkhd);
#endif
}

// The pools are read before the heap lock is taken: a growing pool takes the
// heap lock while it holds its own.
void GetTotals(int64_t* totalUsed, int64_t* freeBytes, int64_t* peak) {
    int64_t poolFree = GetPoolBytes() + ObjectArena::FreeBytes();
    if (ValueCell_GetFreeBytes) poolFree += ValueCell_GetFreeBytes();
    // The object arena is mapped apart from the C runtime heap.
    const int64_t arena = ObjectArena::CommittedBytes();
    int64_t used;
    {
        SlimLockHold hold(&s_heapLock);
        int64_t heapInUse = HeapBytesInUse() + arena;
        used = heapInUse > poolFree ? heapInUse - poolFree : 0;
        if (used > s_peak) s_peak = used;
        *peak = s_peak;
    }
    *totalUsed = used;
    *freeBytes = poolFree;
}

int64_t GetHeapBytes() {
    SlimLockHold hold(&s_heapLock);
    return s_heapTotal;
}

void Init() {
    g_MemoryPoolsEnabled.store(true, std::memory_order_relaxed);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // Blocks up to 64 MiB come from the C runtime's heap (the sanitizers
    // bring heaps of their own), not from maps of their own. Decoded texture
    // pages (33 MiB for 4096 x 2048) and the software rasteriser's storage
    // for textures and surfaces, which takes its blocks from the same heap,
    // are made and freed during start-up and play. Mapped apart, a block's
    // pages go back to the system when it is freed, and the next block
    // faults in fresh zeroed pages one by one; in the heap it takes the pages
    // a freed block left. The C runtime's own threshold never rises past
    // 32 MiB, so a page always had a map of its own.
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    // A fixed threshold also fixes the heap's trim threshold, at 128 KiB: a
    // big block freed at the heap's top would go back to the system at once,
    // and a string grown by doublings would fault in every new block afresh.
    // 64 MiB is where the C runtime's own rule takes it at most.
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
#endif
}

void* AllocArray(size_t count, size_t elementSize, const char* file, int line) {
    size_t bytes;
    if (MultiplyOverflows(count, elementSize, &bytes)) {
        MemoryManagerDetail::ReportAllocFailure(SIZE_MAX);
        return nullptr;
    }
    return Alloc(bytes, file, line, true);
}

void* ReAllocArray(void* p, size_t count, size_t elementSize, const char* file, int line) {
    size_t bytes;
    if (MultiplyOverflows(count, elementSize, &bytes)) {
        MemoryManagerDetail::ReportAllocFailure(SIZE_MAX);
        return nullptr;
    }
    return ReAlloc(p, bytes, file, line, true);
}

}  // namespace MemoryManager

// ---------------------------------------------------------------------------

void MemoryManagerMutex_Init() { MemoryManagerMutex(); }
void MemoryManagerMutex_Lock() { MemoryManagerMutex()->Lock(); }
void MemoryManagerMutex_Unlock() {
    if (Mutex* m = s_memoryManagerMutex.load(std::memory_order_acquire)) m->Unlock();
}

MemoryManager::NoRaiseScope::NoRaiseScope() { ++MemoryManagerDetail::t_noRaiseDepth; }
MemoryManager::NoRaiseScope::~NoRaiseScope() { --MemoryManagerDetail::t_noRaiseDepth; }

void* Mem_Calloc(size_t count, size_t size) {
    MemoryManager::NoRaiseScope noRaise;
    return MemoryManager::AllocArray(count, size, __FILE__, __LINE__);
}

void* Mem_Malloc(size_t size) {
    MemoryManager::NoRaiseScope noRaise;
    return MemoryManager::Alloc(size, __FILE__, __LINE__, false);
}

void* Mem_Realloc(void* p, size_t size) {
    MemoryManager::NoRaiseScope noRaise;
    return MemoryManager::ReAlloc(p, size, __FILE__, __LINE__, true);
}

char* Mem_StrDup(const char* text) {
    if (!text) return nullptr;
    size_t length = std::strlen(text);
    auto* copy = static_cast<char*>(MemoryManager::Alloc(length + 1, __FILE__, __LINE__, true));
    if (copy) std::memcpy(copy, text, length);
    return copy;
}

void Mem_Free(void* p) { MemoryManager::Free(p, false); }

bool GrowBuffer_Reserve(GrowBuffer* buffer, uint32_t extra) {
    uint64_t needed = uint64_t(buffer->used) + extra;
    if (needed > UINT32_MAX) return false;
    uint64_t base = buffer->capacity ? buffer->capacity : extra;
    uint64_t grown = base + base / 2;
    uint64_t forNeeded = needed + needed / 2;
    uint64_t capacity = grown > forNeeded ? grown : forNeeded;
    if (capacity > UINT32_MAX) capacity = UINT32_MAX;
    auto* data = static_cast<uint8_t*>(std::malloc(size_t(capacity)));
    if (!data) return false;
    if (buffer->data) std::memcpy(data, buffer->data, buffer->capacity);
    std::free(buffer->data);
    buffer->data = data;
    buffer->capacity = uint32_t(capacity);
    return true;
}
