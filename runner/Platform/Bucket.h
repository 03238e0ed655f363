// Fixed-size cell pools. A bucket hands out cells of one element size from
// pools it never gives back; free cells form a LIFO list threaded through
// their first 8 bytes. Below that list lie the cells of the newest pool that
// were never handed out, taken from the highest down: a new pool is not
// walked, linked or filled as a whole, so its pages are first touched (and
// faulted in) as its cells are used.
//
// Registered buckets are the memory manager's size classes: their pools are
// entered in the manager's pool address table, which is how MemoryManager::Free
// finds them. Unregistered buckets are private pools used directly by one
// owner through Alloc/Free; their Free checks membership by walking the pools.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "runner/Platform/Mutex.h"

// Under AddressSanitizer the pools poison what no caller may touch: every free
// cell, the slack of each pool, and a guard zone of one element behind every
// cell (cells are laid out two elements apart). A read past a cell or of a
// freed cell is then reported like one of a heap block. VN_POOL_POISON=0 turns
// it off.
#ifndef VN_POOL_POISON
#if defined(__SANITIZE_ADDRESS__)
#define VN_POOL_POISON 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VN_POOL_POISON 1
#endif
#endif
#endif
#ifndef VN_POOL_POISON
#define VN_POOL_POISON 0
#endif

#if VN_POOL_POISON
#include <sanitizer/asan_interface.h>
#endif

namespace PoolPoison {
// Distance between cells, in elements: one guard element behind each cell.
constexpr size_t kCellStride = VN_POOL_POISON ? 2 : 1;

inline void Poison(const void* p, size_t bytes) {
#if VN_POOL_POISON
    __asan_poison_memory_region(p, bytes);
#else
    (void)p, (void)bytes;
#endif
}
inline void Unpoison(const void* p, size_t bytes) {
#if VN_POOL_POISON
    __asan_unpoison_memory_region(p, bytes);
#else
    (void)p, (void)bytes;
#endif
}
inline bool AnyPoisoned(const void* p, size_t bytes) {
#if VN_POOL_POISON
    return __asan_region_is_poisoned(const_cast<void*>(p), bytes) != nullptr;
#else
    (void)p, (void)bytes;
    return false;
#endif
}
// A cell handed back while its first byte is still poisoned is already free:
// a double free, stopped where it happens rather than when the list it
// corrupted is next used.
inline void CheckNotFree(const void* cell) {
#if VN_POOL_POISON
    if (__asan_address_is_poisoned(cell)) {
        __asan_describe_address(const_cast<void*>(cell));
        __builtin_trap();
    }
#else
    (void)cell;
#endif
}
// The free-list link in a free cell's first word; the cell stays poisoned.
inline void* LoadLink(const void* cell) {
    Unpoison(cell, sizeof(void*));
    void* next = *static_cast<void* const*>(cell);
    Poison(cell, sizeof(void*));
    return next;
}
inline void StoreLink(void* cell, void* next) {
    Unpoison(cell, sizeof(void*));
    *static_cast<void**>(cell) = next;
    Poison(cell, sizeof(void*));
}
}  // namespace PoolPoison

// Services of the memory manager a bucket needs to grow. None of them reports
// an allocation failure: a bucket reports after it has released its lock.
namespace MemoryManagerDetail {
// A heap block of the memory manager, not zero-filled.
void* AllocPoolBlock(size_t bytes);
void FreePoolBlock(void* block);
// Hands a block of AllocPoolBlock to the memory manager's fault-in thread,
// which faults its pages in; the contents stay as they are, so the block may
// be written meanwhile.
void FaultInAhead(void* block);
// Enters [first, last] in the pool address table; false when the table cannot
// grow.
bool InsertPoolRange(const void* first, const void* last);
// Prints the totals and raises "Memory allocation failed" for bytes.
void ReportAllocFailure(size_t bytes);
[[noreturn]] void StopCorruptFreeList(const void* bucket, const void* cell);

// The main lists of the size classes belong to one thread: the first marked
// main thread that allocates or frees in a pool (1 owner, -1 another thread,
// 0 not known yet).
extern constinit thread_local int8_t t_mainListState;
bool ClaimMainLists();
inline bool OwnsMainLists() {
    const int8_t state = t_mainListState;
    return state != 0 ? state > 0 : ClaimMainLists();
}
}  // namespace MemoryManagerDetail

class CBucketBase {
public:
    constexpr CBucketBase() = default;

    virtual bool ValidateFreeList() = 0;
    virtual int GetElementSize() = 0;
    virtual bool Free(void* cell) = 0;

    // Free cells (both lists), read under the bucket's lock.
    int32_t GetFreeCount() {
        SlimLockHold hold(&m_lock);
        return m_free + m_mainFree.load(std::memory_order_relaxed);
    }
    // Cells handed out (by both paths), read under the bucket's lock.
    int32_t GetUsedCount() {
        SlimLockHold hold(&m_lock);
        return m_used + m_mainUsed.load(std::memory_order_relaxed);
    }

    void* m_pools = nullptr;     // first pool; each pool's header links the next
    void* m_freeList = nullptr;  // first free cell
    int32_t m_used = 0;          // cells handed out from the free list, less those put back on it
    int32_t m_free = 0;          // free cells: on the free list and fresh
    SlimLock m_lock{};
    // The newest pool's cells never handed out: m_freshNext and the
    // m_fresh - 1 cells below it, one stride apart. Under the lock.
    void* m_freshNext = nullptr;
    int32_t m_fresh = 0;
    // The fields above are the bucket's record; those below belong to the main
    // thread's list alone, and nothing outside the bucket depends on them.
    // Size classes only: cells the main thread freed, handed out again to it
    // first, without the lock. Only the owning thread (OwnsMainLists) touches
    // the list and writes the counts; they are atomics so that other threads
    // may read them.
    // The list is bounded: at twice its keep count the older half goes back
    // to the locked list, so cells the main thread frees for other threads
    // (a worker allocates, the main thread frees) reach them again. The last
    // cell and the cell just above the older half are remembered as the list
    // grows, so the hand-back needs no walk.
    void* m_mainList = nullptr;
    std::atomic<int32_t> m_mainFree{0};  // cells on the main list
    std::atomic<int32_t> m_mainUsed{0};  // cells taken from it, less those put on it
    void* m_mainLast = nullptr;   // the oldest cell (valid while the list is not empty)
    void* m_mainAbove = nullptr;  // the cell above the older half (valid above the keep count)
    // The runs the main list handed back, as they lie one after another at
    // the head of the locked list, the newest (m_runTop) first: a refill
    // takes the top run whole instead of walking its cells, each a cache
    // miss once freed cells have gone cold. They count only while the
    // list's head is the top run's first cell (a cell pushed by another
    // thread hides them until it is taken again); the oldest are dropped
    // past kRuns. Under the bucket's lock.
    struct Run {
        void* first;
        void* last;
        int32_t count;
    };
    static constexpr int32_t kRuns = 512;
    Run m_runs[kRuns]{};
    int32_t m_runTop = 0;
    int32_t m_runCount = 0;

protected:
    // Buckets are globals that must outlive every static object: no virtual
    // destructor, nothing to destroy.
    ~CBucketBase() = default;
};

template <int elementSize, int poolBytes, int registered>
class CBucket final : public CBucketBase {
    static_assert(elementSize >= 8 && (elementSize & (elementSize - 1)) == 0,
                  "cells hold a free-list link and are aligned to their size");
    static_assert(poolBytes / elementSize >= 2, "a pool holds at least one cell");

public:
    // Pool header: the next pool and the owning bucket.
    static constexpr size_t kHeaderBytes = 16;
    // Bytes between one cell's start and the next one's.
    static constexpr size_t kCellStride = PoolPoison::kCellStride * elementSize;
    // The cells' area: poolBytes, widened by the guard zones when poisoning.
    static constexpr size_t kPoolAreaBytes = PoolPoison::kCellStride * size_t(poolBytes);
    static constexpr size_t kBlockBytes = kPoolAreaBytes + elementSize + kHeaderBytes;
    static constexpr int kCellsPerPool = poolBytes / elementSize - 1;

    // Cells the main list keeps after a hand-back: about 128 KB, and at least
    // 16 cells.
    static constexpr int32_t kMainKeep = (128 * 1024) / elementSize > 16 ? (128 * 1024) / elementSize : 16;
    // Cells an empty main list takes from the locked list at once, so that
    // the main thread takes the lock once per batch, not once per cell.
    static constexpr int32_t kMainRefill = kMainKeep / 8 > 8 ? kMainKeep / 8 : 8;

    constexpr CBucket() = default;

    // Takes a cell off the free list, growing by one pool when it is empty
    // (the main thread off its own list, refilled from the free list in
    // batches). Null when no pool could be made (the failure has been
    // reported).
    void* Alloc(bool clear) {
        if (registered && MemoryManagerDetail::OwnsMainLists()) {
            if (!m_mainList && !RefillMainList()) {
                MemoryManagerDetail::ReportAllocFailure(kBlockBytes);
                return nullptr;
            }
            void* cell = m_mainList;
            m_mainList = PoolPoison::LoadLink(cell);
            // The next cell's line is fetched now: many allocations in a row
            // would otherwise wait on one cache miss each to follow the list.
            if (m_mainList) __builtin_prefetch(m_mainList, 1, 3);
            m_mainFree.store(m_mainFree.load(std::memory_order_relaxed) - 1, std::memory_order_relaxed);
            m_mainUsed.store(m_mainUsed.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
            PoolPoison::Unpoison(cell, elementSize);
            if (clear) std::memset(cell, 0, elementSize);
            return cell;
        }
        SlimLock_Acquire(&m_lock);
        if (!m_freeList && m_fresh == 0 && !Grow()) {
            SlimLock_Release(&m_lock);
            MemoryManagerDetail::ReportAllocFailure(kBlockBytes);
            return nullptr;
        }
        void* cell = m_freeList;
        const bool fresh = cell == nullptr;
        if (fresh) {
            cell = TakeFresh(1);
        } else {
            m_freeList = PoolPoison::LoadLink(cell);
            if (m_freeList) __builtin_prefetch(m_freeList, 1, 3);
            if (m_runCount > 0 && m_runs[m_runTop].first == cell) {
                // The top run now starts one cell further.
                Run& run = m_runs[m_runTop];
                if (--run.count == 0) PopRun();
                else run.first = m_freeList;
            }
        }
        --m_free;
        ++m_used;
        PoolPoison::Unpoison(cell, elementSize);
        SlimLock_Release(&m_lock);
        // A cell never handed out holds the pool's 'x' fill.
        if (clear) std::memset(cell, 0, elementSize);
        else if (fresh) std::memset(cell, 0x78, elementSize);
        return cell;
    }

    // Puts a cell back. A private bucket refuses (false) a pointer outside its
    // pools.
    bool Free(void* cell) override {
        if (registered && MemoryManagerDetail::OwnsMainLists()) {
            const int32_t onList = m_mainFree.load(std::memory_order_relaxed);
            PoolPoison::CheckNotFree(cell);
            PoolPoison::Poison(cell, elementSize);
            PoolPoison::StoreLink(cell, m_mainList);
            m_mainList = cell;
            // Positions count from the oldest cell: the cell pushed onto an
            // empty list stays last until the list empties again, and the one
            // pushed at kMainKeep + 1 stays there while the list is longer.
            if (onList == 0) m_mainLast = cell;
            if (onList == kMainKeep) m_mainAbove = cell;
            m_mainFree.store(onList + 1, std::memory_order_relaxed);
            m_mainUsed.store(m_mainUsed.load(std::memory_order_relaxed) - 1, std::memory_order_relaxed);
            if (onList + 1 == 2 * kMainKeep) HandBackOlderHalf();
            return true;
        }
        SlimLockHold hold(&m_lock);
        if (!registered && !InPools(cell)) return false;
        PoolPoison::CheckNotFree(cell);
        PoolPoison::Poison(cell, elementSize);
        PoolPoison::StoreLink(cell, m_freeList);
        m_freeList = cell;
        ++m_free;
        --m_used;
        return true;
    }

    int GetElementSize() override { return elementSize; }

    // Every free cell must lie in one of the pools and the list must be as
    // long as the free count (the main list too, on its owning thread);
    // anything else is heap corruption and stops the program.
    bool ValidateFreeList() override {
        SlimLockHold hold(&m_lock);
        if (m_fresh < 0 || m_fresh > m_free || (m_fresh > 0 && !InPools(m_freshNext)))
            MemoryManagerDetail::StopCorruptFreeList(this, m_freshNext);
        void* cell = m_freeList;
        for (int32_t n = 0; cell; ++n) {
            if (n >= m_free - m_fresh || !InPools(cell))
                MemoryManagerDetail::StopCorruptFreeList(this, cell);
            cell = PoolPoison::LoadLink(cell);
        }
        if (!registered || !MemoryManagerDetail::OwnsMainLists()) return true;
        const int32_t mainFree = m_mainFree.load(std::memory_order_relaxed);
        cell = m_mainList;
        for (int32_t n = 0; cell; ++n) {
            if (n >= mainFree || !InPools(cell))
                MemoryManagerDetail::StopCorruptFreeList(this, cell);
            cell = PoolPoison::LoadLink(cell);
        }
        return true;
    }

private:
    // The main list holds 2 * kMainKeep cells: its older kMainKeep cells go
    // onto the locked list; the cell above them becomes the last.
    void HandBackOlderHalf() {
        void* first = PoolPoison::LoadLink(m_mainAbove);
        void* last = m_mainLast;
        PoolPoison::StoreLink(m_mainAbove, nullptr);
        m_mainLast = m_mainAbove;
        SlimLockHold hold(&m_lock);
        PoolPoison::StoreLink(last, m_freeList);
        m_freeList = first;
        m_free += kMainKeep;
        m_mainFree.store(kMainKeep, std::memory_order_relaxed);
        m_runTop = (m_runTop + 1) % kRuns;
        m_runs[m_runTop] = Run{first, last, kMainKeep};
        if (m_runCount < kRuns) ++m_runCount;
    }

    void PopRun() {
        m_runTop = (m_runTop + kRuns - 1) % kRuns;
        --m_runCount;
    }

    // The highest fresh cell, and count - 1 more below it (lock held; count
    // at most m_fresh). The free count is the caller's.
    void* TakeFresh(int32_t count) {
        void* cell = m_freshNext;
        m_fresh -= count;
        m_freshNext = m_fresh > 0 ? static_cast<uint8_t*>(m_freshNext) - size_t(count) * kCellStride : nullptr;
        return cell;
    }

    // The main list is empty: it takes the run handed back last when that
    // heads the locked list (its last cell is known, so no cell is read but
    // that one), else up to kMainRefill cells off the head of the locked
    // list, in their order, growing by a pool first when that is empty too.
    // False when no pool could be made.
    bool RefillMainList() {
        SlimLock_Acquire(&m_lock);
        if (m_runCount > 0 && m_freeList != nullptr && m_freeList == m_runs[m_runTop].first) {
            const Run run = m_runs[m_runTop];
            PopRun();
            m_freeList = PoolPoison::LoadLink(run.last);
            PoolPoison::StoreLink(run.last, nullptr);
            m_free -= run.count;
            m_mainFree.store(run.count, std::memory_order_relaxed);
            SlimLock_Release(&m_lock);
            m_mainList = run.first;
            m_mainLast = run.last;
            return true;
        }
        // Other cells lie on top of the runs: the walk below may take cells
        // of them, so they are forgotten.
        m_runCount = 0;
        if (!m_freeList && m_fresh == 0 && !Grow()) {
            SlimLock_Release(&m_lock);
            return false;
        }
        if (!m_freeList) {
            // Fresh cells, from the highest down: linked (and given their fill)
            // now, just before they are used, where a new pool used to be
            // linked and filled whole when it was made.
            const int32_t taken = m_fresh < kMainRefill ? m_fresh : kMainRefill;
            auto* top = static_cast<uint8_t*>(TakeFresh(taken));
            m_free -= taken;
            m_mainFree.store(taken, std::memory_order_relaxed);
            SlimLock_Release(&m_lock);
            uint8_t* low = top - size_t(taken - 1) * kCellStride;
            if (kCellStride == size_t(elementSize) && !VN_POOL_POISON) {
                std::memset(low, 0x78, size_t(taken) * kCellStride);
            } else {
                for (uint8_t* c = low; c <= top; c += kCellStride) {
                    PoolPoison::Unpoison(c, elementSize);
                    std::memset(c, 0x78, elementSize);
                    PoolPoison::Poison(c, elementSize);
                }
            }
            for (uint8_t* c = top; c > low; c -= kCellStride) PoolPoison::StoreLink(c, c - kCellStride);
            PoolPoison::StoreLink(low, nullptr);
            m_mainList = top;
            m_mainLast = low;
            return true;
        }
        void* first = m_freeList;
        void* last = first;
        int32_t taken = 1;
        for (void* next; taken < kMainRefill && (next = PoolPoison::LoadLink(last)) != nullptr; ++taken) last = next;
        m_freeList = PoolPoison::LoadLink(last);
        PoolPoison::StoreLink(last, nullptr);
        m_free -= taken;
        m_mainFree.store(taken, std::memory_order_relaxed);
        SlimLock_Release(&m_lock);
        m_mainList = first;
        m_mainLast = last;
        return true;
    }

    bool InPools(const void* p) const {
        auto a = reinterpret_cast<uintptr_t>(p);
        for (void* pool = m_pools; pool; pool = static_cast<void**>(pool)[0]) {
            auto start = reinterpret_cast<uintptr_t>(pool) + kHeaderBytes;
            if (a >= start && a < start + kPoolAreaBytes) return true;
        }
        return false;
    }

    // Adds one pool; called with the lock held, an empty free list and no
    // fresh cell. A size class takes the block made ready at its last growth,
    // if any, and makes the next one ready.
    bool Grow() {
        // The list is empty: no run is left on it.
        m_runCount = 0;
        void* ready = m_nextBlock;
        m_nextBlock = nullptr;
        auto* block = static_cast<uint8_t*>(ready ? ready : MemoryManagerDetail::AllocPoolBlock(kBlockBytes));
        if (!block) return false;
        // Cells are aligned to their size; the highest is handed out first.
        const uintptr_t first = (reinterpret_cast<uintptr_t>(block) + kHeaderBytes + elementSize) &
                                ~uintptr_t(elementSize - 1);
        auto* const low = reinterpret_cast<uint8_t*>(first);
        uint8_t* const top = low + size_t(kCellsPerPool - 1) * kCellStride;
        // The bytes around the cells get the 'x' fill now; each cell gets it
        // when it is first taken.
        std::memset(block + kHeaderBytes, 0x78, size_t(low - (block + kHeaderBytes)));
        std::memset(top + elementSize, 0x78, size_t(block + kBlockBytes - (top + elementSize)));
        void** header = reinterpret_cast<void**>(block);
        header[1] = static_cast<CBucketBase*>(this);
        if (registered && !MemoryManagerDetail::InsertPoolRange(block, block + kBlockBytes - 1)) {
            // A block made ready may still wait for the fault-in thread, which
            // reads its heap header: it is kept for the next growth, never freed.
            if (ready) {
                m_nextBlock = ready;
            } else {
                MemoryManagerDetail::FreePoolBlock(block);
            }
            return false;
        }
        header[0] = m_pools;
        m_pools = block;
        // Everything behind the header stays poisoned until a cell is handed out.
        PoolPoison::Poison(block + kHeaderBytes, kPoolAreaBytes + elementSize);
        m_freshNext = top;
        m_fresh = kCellsPerPool;
        m_free += kCellsPerPool;
        if (registered) PrepareNextBlock();
        return true;
    }

    // The next pool's block, taken now and faulted in on another thread: a
    // pool of a size class is up to 2 MB, and the frame that grows the class
    // would otherwise wait while the system clears every page of it. No
    // block (the heap refused) leaves the next growth to take its own.
    void PrepareNextBlock() {
        m_nextBlock = MemoryManagerDetail::AllocPoolBlock(kBlockBytes);
        if (m_nextBlock) MemoryManagerDetail::FaultInAhead(m_nextBlock);
    }

public:
    // The block the next growth takes (size classes only), or null; lock held
    // or no other thread in the bucket.
    void* m_nextBlock = nullptr;
};

// The size classes, served by MemoryManager::Alloc.
extern CBucket<8, 0x20000, 1> g_Bucket8;
extern CBucket<16, 0x40000, 1> g_Bucket16;
extern CBucket<32, 0x40000, 1> g_Bucket32;
extern CBucket<64, 0x80000, 1> g_Bucket64;
extern CBucket<128, 0x80000, 1> g_Bucket128;
extern CBucket<256, 0x100000, 1> g_Bucket256;
extern CBucket<512, 0x200000, 1> g_Bucket512;
extern CBucket<16384, 0x40000, 1> g_Bucket16384;
// Private pools: the bytecode interpreter's stack blocks and the member value
// cells of script objects.
extern CBucket<32768, 0x100000, 0> g_StackBucket32768;
extern CBucket<16, 0x100000, 0> g_ValueCellBucket;

static_assert(std::is_trivially_destructible_v<CBucket<8, 0x20000, 1>>,
              "buckets are never destroyed");
