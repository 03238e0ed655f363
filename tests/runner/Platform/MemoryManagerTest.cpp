#include "runner/Platform/MemoryManager.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "runner/Code/Error.h"
#include "runner/Code/Exception.h"
#include "runner/Platform/Bucket.h"
#include "runner/Support/ThreadRecord.h"

namespace {

uint32_t Word(const void* p, ptrdiff_t offset) {
    uint32_t v;
    std::memcpy(&v, static_cast<const uint8_t*>(p) + offset, 4);
    return v;
}

uint64_t Quad(const void* p, ptrdiff_t offset) {
    uint64_t v;
    std::memcpy(&v, static_cast<const uint8_t*>(p) + offset, 8);
    return v;
}

bool AllBytes(const void* p, size_t n, uint8_t value) {
    const auto* b = static_cast<const uint8_t*>(p);
    for (size_t i = 0; i < n; ++i)
        if (b[i] != value) return false;
    return true;
}

// Reads bytes of a pool that may be poisoned (slack, free cells), leaving
// them as they were.
bool PoolBytesAre(const void* p, size_t n, uint8_t value) {
    const bool poisoned = PoolPoison::AnyPoisoned(p, n);
    PoolPoison::Unpoison(p, n);
    const bool same = AllBytes(p, n, value);
    if (poisoned) PoolPoison::Poison(p, n);
    return same;
}

void* Alloc(size_t n, bool clear = false) { return MemoryManager::Alloc(n, __FILE__, __LINE__, clear); }
void* ReAlloc(void* p, size_t n, bool clear = true) {
    return MemoryManager::ReAlloc(p, n, __FILE__, __LINE__, clear);
}
void Free(void* p) { MemoryManager::Free(p, false); }

// Takes and returns one cell of every class, so that the next requests find
// free cells instead of growing a pool (which would add a heap block).
void WarmPools() {
    for (size_t n : {8, 16, 32, 64, 128, 256, 512, 16384}) Free(Alloc(n));
}

CBucketBase* const kRegisteredBuckets[] = {&g_Bucket8,   &g_Bucket16,  &g_Bucket32,
                                           &g_Bucket64,  &g_Bucket128, &g_Bucket256,
                                           &g_Bucket512, &g_Bucket16384};

template <int E, int P, int R>
int64_t PoolBlockBytes(const CBucket<E, P, R>& b) {
    int64_t n = 0;
    for (void* pool = b.m_pools; pool; pool = static_cast<void**>(pool)[0]) ++n;
    if (b.m_nextBlock != nullptr) ++n;  // the block the next growth takes
    return n * int64_t(CBucket<E, P, R>::kBlockBytes);
}

// Heap bytes held by the registered pools (each pool is one heap block) and
// by the blocks they keep ready for their next growth.
int64_t RegisteredPoolBytes() {
    return PoolBlockBytes(g_Bucket8) + PoolBlockBytes(g_Bucket16) + PoolBlockBytes(g_Bucket32) +
           PoolBlockBytes(g_Bucket64) + PoolBlockBytes(g_Bucket128) + PoolBlockBytes(g_Bucket256) +
           PoolBlockBytes(g_Bucket512) + PoolBlockBytes(g_Bucket16384);
}

// A size that no allocator can serve: the failure path without asking the C
// runtime for an absurd block (which the address sanitizer would refuse by
// stopping the program).
constexpr size_t kImpossible = SIZE_MAX - 8;

// ---------------------------------------------------------------------------

TEST(MemoryManager, SizeSelectsPoolOrHeapBlock) {
    WarmPools();
    struct Case {
        size_t size;
        size_t cellSize;  // 0: a heap block
    };
    const Case cases[] = {{1, 8},      {8, 8},      {9, 16},    {17, 32},   {33, 64},
                          {65, 128},   {129, 256},  {257, 512}, {512, 512}, {16384, 16384},
                          {513, 0},    {16383, 0},  {16385, 0}, {100000, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        int64_t heapBefore = MemoryManager::GetHeapBytes();
        void* p = Alloc(c.size);
        ASSERT_NE(p, nullptr);
        if (c.cellSize) {
            EXPECT_FALSE(MemoryManager::IsAllocated(p));
            EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % c.cellSize, 0u);
            EXPECT_EQ(MemoryManager::GetHeapBytes(), heapBefore);
        } else {
            EXPECT_TRUE(MemoryManager::IsAllocated(p));
            EXPECT_EQ(Quad(p, -32), 0u);
            EXPECT_EQ(Word(p, -24), uint32_t(c.size));
            EXPECT_EQ(Word(p, -20), 0xDEADC0DEu);
            EXPECT_EQ(Word(p, -16), 0xBAADB00Bu);
            EXPECT_EQ(Quad(p, -12), 0u);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
            EXPECT_EQ(MemoryManager::GetHeapBytes(), heapBefore + int64_t(c.size));
        }
        Free(p);
        EXPECT_EQ(MemoryManager::GetHeapBytes(), heapBefore);
    }
}

TEST(MemoryManager, ZeroBytesGiveNullAndNoReport) {
    int raised = g_ErrorRaiseCount;
    EXPECT_EQ(Alloc(0, true), nullptr);
    EXPECT_EQ(MemoryManager::AllocAligned(0, 64), nullptr);
    EXPECT_EQ(g_ErrorRaiseCount, raised);
    MemoryManager::Free(nullptr);
}

TEST(MemoryManager, ClearZeroFillsReusedCellsAndBlocks) {
    for (size_t n : {24, 300, 16384, 2000}) {
        SCOPED_TRACE(n);
        void* a = Alloc(n);
        std::memset(a, 0xAB, n);
        Free(a);
        void* b = Alloc(n, true);  // LIFO pools hand the same cell back
        EXPECT_TRUE(AllBytes(b, n, 0));
        Free(b);
    }
}

// Until the pools are enabled every request is a heap block, and such blocks
// are freed as heap blocks once the pools are on.
TEST(MemoryManager, BeforeInitSmallRequestsAreHeapBlocks) {
    g_MemoryPoolsEnabled.store(false);
    void* early = Alloc(8);
    g_MemoryPoolsEnabled.store(true);
    ASSERT_NE(early, nullptr);
    EXPECT_TRUE(MemoryManager::IsAllocated(early));
    int64_t before = MemoryManager::GetHeapBytes();
    Free(early);
    EXPECT_EQ(MemoryManager::GetHeapBytes(), before - 8);
}

// ---------------------------------------------------------------------------
// Pool geometry, on private buckets made fresh for each test. Buckets never
// give their pools back; the tests do, so that nothing outlives them.

template <class B>
void ReleasePools(B& bucket) {
    for (void* pool = bucket.m_pools; pool;) {
        void* next = static_cast<void**>(pool)[0];
        MemoryManagerDetail::FreePoolBlock(pool);
        pool = next;
    }
    bucket.m_pools = nullptr;
    bucket.m_freeList = nullptr;
    bucket.m_freshNext = nullptr;
    bucket.m_free = bucket.m_used = bucket.m_fresh = 0;
}

template <class B>
void CheckFreshBucket(int elementSize, int cells) {
    B bucket;
    void* first = bucket.Alloc(false);
    void* second = bucket.Alloc(false);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    auto* pool = static_cast<uint8_t*>(bucket.m_pools);
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(static_cast<void**>(bucket.m_pools)[0], nullptr);
    EXPECT_EQ(static_cast<void**>(bucket.m_pools)[1], static_cast<CBucketBase*>(&bucket));
    EXPECT_EQ(B::kCellsPerPool, cells);

    uintptr_t lowest = (reinterpret_cast<uintptr_t>(pool) + 16 + elementSize) &
                       ~uintptr_t(elementSize - 1);
    const uintptr_t stride = B::kCellStride;
    uintptr_t highest = lowest + uintptr_t(cells - 1) * stride;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(first), highest);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(second), highest - stride);
    EXPECT_EQ(bucket.m_used, 2);
    EXPECT_EQ(bucket.m_free, cells - 2);

    // The slack in front of the lowest cell and a handed-out cell beyond its
    // link word keep the 'x' fill.
    EXPECT_TRUE(PoolBytesAre(pool + 16, lowest - reinterpret_cast<uintptr_t>(pool) - 16, 0x78));
    EXPECT_TRUE(AllBytes(static_cast<uint8_t*>(second) + 8, elementSize - 8, 0x78));

    int64_t dummy = 0;
    EXPECT_FALSE(bucket.Free(&dummy));  // not one of its cells
    EXPECT_TRUE(bucket.Free(second));
    EXPECT_TRUE(bucket.ValidateFreeList());
    // A freed cell comes back first (LIFO), then every cell never handed out,
    // each once, from the highest down, filled with 'x' unless cleared.
    EXPECT_EQ(bucket.Alloc(true), second);
    EXPECT_TRUE(AllBytes(second, elementSize, 0));
    std::vector<void*> rest;
    for (int i = 2; i < cells; ++i) {
        void* c = bucket.Alloc(i % 2 == 0);
        ASSERT_EQ(reinterpret_cast<uintptr_t>(c), highest - uintptr_t(i) * stride) << i;
        EXPECT_TRUE(AllBytes(c, elementSize, i % 2 == 0 ? 0 : 0x78)) << i;
        rest.push_back(c);
    }
    EXPECT_EQ(bucket.m_free, 0);
    EXPECT_EQ(bucket.m_pools, pool);
    for (void* c : rest) EXPECT_TRUE(bucket.Free(c));
    EXPECT_TRUE(bucket.Free(first));
    EXPECT_TRUE(bucket.Free(second));
    EXPECT_EQ(bucket.m_used, 0);
    EXPECT_EQ(bucket.m_free, cells);
    EXPECT_TRUE(bucket.ValidateFreeList());
    ReleasePools(bucket);
}

TEST(CBucket, FreshPoolHandsOutItsHighestCellsFirst) {
    {
        SCOPED_TRACE(8);
        CheckFreshBucket<CBucket<8, 0x20000, 0>>(8, 16383);
    }
    {
        SCOPED_TRACE(32);
        CheckFreshBucket<CBucket<32, 0x1000, 0>>(32, 127);
    }
    {
        SCOPED_TRACE(16384);
        CheckFreshBucket<CBucket<16384, 0x40000, 0>>(16384, 15);
    }
}

TEST(CBucket, GrowsByAnotherPoolWhenEmpty) {
    CBucket<64, 0x200, 0> bucket;  // 7 cells per pool
    int64_t heapBefore = MemoryManager::GetHeapBytes();
    std::vector<void*> cells;
    for (int i = 0; i < 10; ++i) cells.push_back(bucket.Alloc(false));
    int pools = 0;
    for (void* p = bucket.m_pools; p; p = static_cast<void**>(p)[0]) ++pools;
    EXPECT_EQ(pools, 2);
    EXPECT_EQ(MemoryManager::GetHeapBytes(), heapBefore + 2 * int64_t(PoolPoison::kCellStride * 0x200 + 64 + 16));
    EXPECT_EQ(bucket.m_used, 10);
    EXPECT_EQ(bucket.m_free, 4);
    for (void* c : cells) EXPECT_TRUE(bucket.Free(c));
    EXPECT_TRUE(bucket.ValidateFreeList());
    EXPECT_EQ(bucket.m_free, 14);
    ReleasePools(bucket);
}

// A size class keeps the block of its next pool ready: the growth takes
// exactly that block (the heap grows by the one made ready after it, not by
// two), and the cells of both pools are handed out and taken back as usual.
TEST(CBucket, SizeClassGrowsIntoTheBlockMadeReady) {
    // Registered, so its pools stay in the pool table: it is never destroyed.
    static CBucket<64, 0x400, 1> bucket;  // 15 cells per pool
    using B = decltype(bucket);
    std::vector<void*> cells;
    for (int i = 0; i < 3; ++i) cells.push_back(bucket.Alloc(false));
    void* const firstPool = bucket.m_pools;
    void* const ready = bucket.m_nextBlock;
    ASSERT_NE(ready, nullptr);
    EXPECT_NE(ready, firstPool);
    const int64_t heapBefore = MemoryManager::GetHeapBytes();
    while (bucket.m_pools == firstPool) cells.push_back(bucket.Alloc(false));
    EXPECT_EQ(bucket.m_pools, ready);
    EXPECT_EQ(static_cast<void**>(ready)[0], firstPool);
    ASSERT_NE(bucket.m_nextBlock, nullptr);
    EXPECT_NE(bucket.m_nextBlock, ready);
    EXPECT_EQ(MemoryManager::GetHeapBytes(), heapBefore + int64_t(B::kBlockBytes));
    // The last cell came from the new pool; the cells are all distinct.
    const auto cell = reinterpret_cast<uintptr_t>(cells.back());
    EXPECT_GT(cell, reinterpret_cast<uintptr_t>(ready));
    EXPECT_LT(cell, reinterpret_cast<uintptr_t>(ready) + B::kBlockBytes);
    std::vector<void*> sorted = cells;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
    for (void* c : cells) EXPECT_TRUE(bucket.Free(c));
    EXPECT_TRUE(bucket.ValidateFreeList());
}

TEST(CBucketDeathTest, CorruptFreeListStops) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    CBucket<16, 0x400, 0> bucket;
    void* a = bucket.Alloc(false);
    bucket.Free(a);
    static int64_t outside = 0;
    PoolPoison::StoreLink(a, &outside);  // a stray write into a free cell
    EXPECT_DEATH(bucket.ValidateFreeList(), "");
    ReleasePools(bucket);
}

// Under AddressSanitizer a read past a pooled block, or of one freed, is
// reported as it would be for a heap block, also when the cell above is in use.
TEST(MemoryManagerDeathTest, SanitizerSeesFaultsInPooledBlocks) {
#if !VN_POOL_POISON
    GTEST_SKIP() << "the pools are poisoned only under AddressSanitizer";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        size_t size;
        ptrdiff_t at;
        bool freed;
    };
    const Case cases[] = {{8, 8, false},   {64, 64, false},   {64, 100, false}, {512, 512, false},
                          {16384, 16384, false}, {16, 0, true}, {64, 40, true},   {512, 8, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << " at " << c.at << (c.freed ? " freed" : ""));
        void* neighbour = Alloc(c.size);
        auto* p = static_cast<volatile uint8_t*>(Alloc(c.size));
        ASSERT_FALSE(MemoryManager::IsAllocated(const_cast<uint8_t*>(p))) << "a pool cell";
        p[0] = 1;
        p[c.size - 1] = 2;  // its own bytes stay usable
        // Freed and read at once: a freed cell is the next one handed out, and
        // the death test's own allocations would take it back first.
        if (c.freed)
            EXPECT_DEATH((Free(const_cast<uint8_t*>(p)), (void)p[c.at]), "use-after-poison");
        else
            EXPECT_DEATH((void)p[c.at], "use-after-poison");
        Free(const_cast<uint8_t*>(p));
        Free(neighbour);
    }
    // A private pool's free cells too.
    CBucket<16, 0x400, 0> bucket;
    auto* cell = static_cast<volatile uint8_t*>(bucket.Alloc(true));
    bucket.Free(const_cast<uint8_t*>(cell));
    EXPECT_DEATH((void)cell[4], "use-after-poison");  // nothing else draws on this pool
    ReleasePools(bucket);
#endif
}

TEST(CBucket, RegisteredBucketsAreTheTableSizes) {
    EXPECT_EQ(decltype(g_Bucket8)::kCellsPerPool, 16383);
    EXPECT_EQ(decltype(g_Bucket16)::kCellsPerPool, 16383);
    EXPECT_EQ(decltype(g_Bucket32)::kCellsPerPool, 8191);
    EXPECT_EQ(decltype(g_Bucket64)::kCellsPerPool, 8191);
    EXPECT_EQ(decltype(g_Bucket128)::kCellsPerPool, 4095);
    EXPECT_EQ(decltype(g_Bucket256)::kCellsPerPool, 4095);
    EXPECT_EQ(decltype(g_Bucket512)::kCellsPerPool, 4095);
    EXPECT_EQ(decltype(g_Bucket16384)::kCellsPerPool, 15);
    EXPECT_EQ(decltype(g_StackBucket32768)::kCellsPerPool, 31);
    EXPECT_EQ(decltype(g_ValueCellBucket)::kCellsPerPool, 65535);
}

// ---------------------------------------------------------------------------

TEST(MemoryManager, ReAllocSameSizeKeepsTheBlock) {
    void* heap = Alloc(1000);
    EXPECT_EQ(ReAlloc(heap, 1000), heap);
    void* cell = Alloc(10);
    EXPECT_EQ(ReAlloc(cell, 16), cell);  // a cell's size is its class
    Free(heap);
    Free(cell);
}

TEST(MemoryManager, ReAllocToZeroFrees) {
    void* heap = Alloc(1000);
    int64_t before = MemoryManager::GetHeapBytes();
    EXPECT_EQ(ReAlloc(heap, 0), nullptr);
    EXPECT_EQ(MemoryManager::GetHeapBytes(), before - 1000);
    EXPECT_EQ(ReAlloc(Alloc(40), 0), nullptr);
}

TEST(MemoryManager, ReAllocGrowthCopiesTheOldSizeAndZeroesTheRest) {
    // A 10-byte request lives in a 16-byte cell: all 16 bytes move.
    auto* p = static_cast<uint8_t*>(Alloc(10));
    for (int i = 0; i < 16; ++i) p[i] = uint8_t(i + 1);
    auto* q = static_cast<uint8_t*>(ReAlloc(p, 40, true));
    ASSERT_NE(q, nullptr);
    EXPECT_NE(q, p);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(q[i], i + 1) << i;
    EXPECT_TRUE(AllBytes(q + 16, 24, 0));

    // The 40-byte request sits in a 64-byte cell: all 64 bytes move (the
    // last 24 were never written) and the growth from 64 on is zeroed.
    auto* r = static_cast<uint8_t*>(ReAlloc(q, 5000, true));
    for (int i = 0; i < 16; ++i) EXPECT_EQ(r[i], i + 1);
    EXPECT_TRUE(AllBytes(r + 16, 24, 0));
    EXPECT_TRUE(AllBytes(r + 64, 5000 - 64, 0));

    // Heap to heap shrinking keeps the leading bytes.
    std::memset(r, 0x5A, 5000);
    auto* s = static_cast<uint8_t*>(ReAlloc(r, 700, true));
    EXPECT_TRUE(AllBytes(s, 700, 0x5A));
    Free(s);
}

TEST(MemoryManager, ClearedReAllocLeavesNoGarbageInTheCellSlack) {
    // 20 bytes live in a 32-byte cell whose slack holds garbage. A cleared move
    // to 24 bytes (same class) must zero the new cell's slack, because the next
    // move copies the whole 32-byte cell as content.
    auto* p = static_cast<uint8_t*>(Alloc(20));
    std::memset(p, 0xEE, 32);
    auto* q = static_cast<uint8_t*>(ReAlloc(p, 24, true));
    ASSERT_NE(q, nullptr);
    std::memset(q, 0x11, 24);
    auto* r = static_cast<uint8_t*>(ReAlloc(q, 100, true));
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(AllBytes(r, 24, 0x11));
    EXPECT_TRUE(AllBytes(r + 24, 100 - 24, 0));
    Free(r);
}

TEST(MemoryManager, ReAllocOfAnAlignedBlockCopiesItsUsableBytes) {
    auto* p = static_cast<uint8_t*>(MemoryManager::AllocAligned(1000, 256));
    ASSERT_EQ(reinterpret_cast<uintptr_t>(p) % 256, 0u);
    std::memset(p, 0x33, 1000);
    size_t usable = 1000 - 1 + 256;
    if (Word(p, -8) == 0x1234ABCDu) usable -= Word(p, -4) & 0x7FFFFFFFu;
    ASSERT_GE(usable, 1000u);
    auto* q = static_cast<uint8_t*>(ReAlloc(p, 3000, true));
    EXPECT_TRUE(AllBytes(q, 1000, 0x33));
    EXPECT_TRUE(AllBytes(q + usable, 3000 - usable, 0));
    Free(q);
}

TEST(MemoryManager, FailedGrowReturnsNullAndKeepsTheBlock) {
    auto* p = static_cast<uint8_t*>(Alloc(2000));
    std::memset(p, 0x42, 2000);
    int raised = g_ErrorRaiseCount;
    testing::internal::CaptureStdout();
    EXPECT_EQ(ReAlloc(p, kImpossible), nullptr);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(g_ErrorRaiseCount, raised + 1);
    EXPECT_TRUE(MemoryManager::IsAllocated(p));
    EXPECT_TRUE(AllBytes(p, 2000, 0x42));

    // ReAllocPtr leaves the variable alone on failure, stores it on success.
    void* var = p;
    testing::internal::CaptureStdout();
    EXPECT_EQ(MemoryManager::ReAllocPtr(&var, kImpossible, __FILE__, __LINE__), nullptr);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(var, p);
    uint8_t* typed = p;
    void* moved = MemoryManager::ReAllocPtr(&typed, 4000, __FILE__, __LINE__);
    EXPECT_EQ(static_cast<void*>(typed), moved);
    EXPECT_TRUE(AllBytes(typed, 2000, 0x42));
    EXPECT_TRUE(AllBytes(typed + 2000, 2000, 0));
    Free(typed);
}

TEST(MemoryManagerDeathTest, ReAllocOfAForeignBlockStops) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    void* foreign = std::malloc(64);
    EXPECT_DEATH(
        {
            dup2(STDERR_FILENO, STDOUT_FILENO);  // the error console writes to stdout
            ReAlloc(foreign, 128);
        },
        "Why are we reallocing a block that we didn't alloc\\?!");
    std::free(foreign);
}

// ---------------------------------------------------------------------------

TEST(MemoryManager, IsAllocatedKnowsOnlyHeapBlocks) {
    WarmPools();
    void* cell = Alloc(100);
    void* heap = Alloc(1000);
    void* aligned = MemoryManager::AllocAligned(1000, 4096);
    void* foreign = std::malloc(64);
    int64_t onStack = 0;
    EXPECT_FALSE(MemoryManager::IsAllocated(nullptr));
    EXPECT_FALSE(MemoryManager::IsAllocated(cell));
    EXPECT_FALSE(MemoryManager::IsAllocated(foreign));
    EXPECT_FALSE(MemoryManager::IsAllocated(&onStack));
    EXPECT_FALSE(MemoryManager::IsAllocated(static_cast<uint8_t*>(heap) + 16));
    EXPECT_TRUE(MemoryManager::IsAllocated(heap));
    EXPECT_TRUE(MemoryManager::IsAllocated(aligned));
    Free(cell);
    Free(heap);
    Free(aligned);
    EXPECT_FALSE(MemoryManager::IsAllocated(heap));
    EXPECT_FALSE(MemoryManager::IsAllocated(aligned));
    std::free(foreign);
}

// The size query answers what the block can really hold: the whole cell of a
// pool class, the requested bytes of a heap block, 0 for what is not ours.
TEST(MemoryManager, UsableSizeIsTheCellOrTheBlock) {
    WarmPools();
    const struct {
        size_t size;
        size_t usable;
    } cases[] = {{1, 8}, {9, 16}, {100, 128}, {512, 512}, {513, 513}, {16384, 16384}, {16385, 16385}, {100000, 100000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        void* p = Alloc(c.size);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(MemoryManager::UsableSize(p), c.usable);
        Free(p);
    }
    void* aligned = MemoryManager::AllocAligned(1000, 4096);
    EXPECT_GE(MemoryManager::UsableSize(aligned), 1000u);
    Free(aligned);
    void* foreign = std::malloc(64);
    int64_t onStack = 0;
    EXPECT_EQ(MemoryManager::UsableSize(nullptr), 0u);
    EXPECT_EQ(MemoryManager::UsableSize(foreign), 0u);
    EXPECT_EQ(MemoryManager::UsableSize(&onStack), 0u);
    std::free(foreign);
}

// The size of the block asked last is remembered; a block that was freed
// (through Free, a grow that moved it, or as the heap block around an aligned
// one) answers 0 at once, and a block made at a freed address answers for
// itself.
TEST(MemoryManager, UsableSizeForgetsFreedBlocks) {
    WarmPools();
    for (int round = 0; round < 4; ++round) {
        void* big = Alloc(100000);
        ASSERT_NE(big, nullptr);
        EXPECT_EQ(MemoryManager::UsableSize(big), 100000u);
        EXPECT_EQ(MemoryManager::UsableSize(big), 100000u);
        Free(big);
        EXPECT_EQ(MemoryManager::UsableSize(big), 0u);
        // The C runtime tends to hand the same address out again.
        void* small = Alloc(20000);
        ASSERT_NE(small, nullptr);
        EXPECT_EQ(MemoryManager::UsableSize(small), 20000u);
        Free(small);
    }

    void* grown = Alloc(30000);
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(MemoryManager::UsableSize(grown), 30000u);
    void* const before = grown;
    grown = ReAlloc(grown, 60000);
    ASSERT_NE(grown, nullptr);
    if (grown != before) {
        EXPECT_EQ(MemoryManager::UsableSize(before), 0u);
    }
    EXPECT_EQ(MemoryManager::UsableSize(grown), 60000u);
    Free(grown);
    EXPECT_EQ(MemoryManager::UsableSize(grown), 0u);

    void* aligned = MemoryManager::AllocAligned(20000, 4096);
    ASSERT_NE(aligned, nullptr);
    EXPECT_GE(MemoryManager::UsableSize(aligned), 20000u);
    Free(aligned);
    EXPECT_EQ(MemoryManager::UsableSize(aligned), 0u);

    // A pool cell keeps its class's size whatever it held.
    void* cell = Alloc(100);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(MemoryManager::UsableSize(cell), 128u);
    Free(cell);
    void* again = Alloc(100);
    EXPECT_EQ(MemoryManager::UsableSize(again), 128u);
    Free(again);
}

// Thousands of live heap blocks, released in a scattered order: every block
// stays known until it is freed, and none after.
TEST(MemoryManager, ManyHeapBlocksStayKnownUntilFreed) {
    constexpr int kBlocks = 5000;
    std::vector<void*> blocks(kBlocks);
    std::vector<int> order(kBlocks);
    for (int i = 0; i < kBlocks; ++i) order[i] = i;
    std::mt19937 rng(7);
    std::shuffle(order.begin(), order.end(), rng);
    int64_t before = MemoryManager::GetHeapBytes();
    for (int i = 0; i < kBlocks; ++i) blocks[i] = Alloc(600 + i % 7);
    for (int k = 0; k < kBlocks / 2; ++k) Free(blocks[order[k]]);
    int wrong = 0;
    for (int k = 0; k < kBlocks; ++k)
        wrong += MemoryManager::IsAllocated(blocks[order[k]]) != (k >= kBlocks / 2);
    EXPECT_EQ(wrong, 0);
    for (int k = kBlocks / 2; k < kBlocks; ++k) Free(blocks[order[k]]);
    EXPECT_EQ(MemoryManager::GetHeapBytes(), before);
}

// Header words alone do not make a block the manager's: a foreign block that
// happens to carry them is neither reported as allocated nor resized.
TEST(MemoryManager, ForgedHeaderIsNotTrusted) {
    auto* forged = static_cast<uint8_t*>(std::malloc(96));
    std::memset(forged, 0, 96);
    uint32_t size = 64, m1 = 0xDEADC0DEu, m2 = 0xBAADB00Bu;
    std::memcpy(forged + 8, &size, 4);
    std::memcpy(forged + 12, &m1, 4);
    std::memcpy(forged + 16, &m2, 4);
    EXPECT_FALSE(MemoryManager::IsAllocated(forged + 32));
    int64_t before = MemoryManager::GetHeapBytes();
    std::free(forged);
    EXPECT_EQ(MemoryManager::GetHeapBytes(), before);
}

// A block of the C runtime is handed to its free() without the manager reading
// in front of it (the address sanitizer build would report such a read, and
// its leak check a block left unreleased).
TEST(MemoryManager, ForeignPointerIsReleasedByTheCRuntime) {
    int64_t before = MemoryManager::GetHeapBytes();
    for (size_t n : {1, 64, 4096}) Free(std::malloc(n));
    MemoryManager::Free(std::malloc(64), true);
    Mem_Free(std::malloc(64));
    EXPECT_EQ(MemoryManager::GetHeapBytes(), before);
}

TEST(MemoryManager, AlignedBlocks) {
    WarmPools();
    struct Case {
        size_t size, alignment;
        bool heap;
    };
    const Case cases[] = {{1000, 4096, true}, {100000, 64, true}, {600, 32, true},
                          {16, 64, false},    {100, 8, false},    {8, 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << "/" << c.alignment);
        int64_t before = MemoryManager::GetHeapBytes();
        auto* p = static_cast<uint8_t*>(MemoryManager::AllocAligned(c.size, c.alignment));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % c.alignment, 0u);
        std::memset(p, 0xEE, c.size);
        EXPECT_EQ(MemoryManager::IsAllocated(p), c.heap);
        if (c.heap) {
            // The underlying block holds size - 1 + alignment bytes.
            EXPECT_EQ(MemoryManager::GetHeapBytes(), before + int64_t(c.size - 1 + c.alignment));
            if (Word(p, -8) == 0x1234ABCDu) {  // the address moved inside its block
                uint32_t distance = Word(p, -4);
                EXPECT_NE(distance & 0x80000000u, 0u);
                uint8_t* block = p - (distance & 0x7FFFFFFFu);
                EXPECT_TRUE(MemoryManager::IsAllocated(block));
                EXPECT_EQ(Word(block, -20), 0xDEADC0DEu);
            }
        }
        Free(p);
        EXPECT_EQ(MemoryManager::GetHeapBytes(), before);
    }
}

TEST(MemoryManager, AlignedNewAndDelete) {
    struct alignas(256) Wide {
        uint8_t bytes[300];
    };
    Wide* w = new Wide;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(w) % 256, 0u);
    EXPECT_TRUE(AllBytes(w, sizeof(Wide), 0));
    EXPECT_TRUE(MemoryManager::IsAllocated(w));
    int64_t before = MemoryManager::GetHeapBytes();
    delete w;
    EXPECT_EQ(MemoryManager::GetHeapBytes(), before - int64_t(sizeof(Wide) - 1 + 256));
}

TEST(MemoryManager, OperatorNew) {
    // new starts every object zeroed.
    auto* a = new uint8_t[100];
    std::memset(a, 0xCD, 100);
    delete[] a;
    auto* b = new uint8_t[100];
    EXPECT_TRUE(AllBytes(b, 100, 0));
    delete[] b;

    // Zero bytes still give distinct, usable blocks.
    void* z1 = ::operator new(0);
    void* z2 = ::operator new(0);
    EXPECT_NE(z1, nullptr);
    EXPECT_NE(z1, z2);
    ::operator delete(z1);
    ::operator delete(z2, size_t(0));

    volatile size_t huge = kImpossible;
    testing::internal::CaptureStdout();
    // The block is kept in a volatile so that the call cannot be left out.
    EXPECT_THROW(
        {
            void* volatile p = ::operator new(huge);
            ::operator delete(p);
        },
        std::bad_alloc);
    EXPECT_EQ(::operator new(huge, std::nothrow), nullptr);
    testing::internal::GetCapturedStdout();
}

// With scripts loaded a failed allocation is a script exception, except in
// the non-throwing operator new forms and the C hooks: they report it and
// answer null (an exception there would end the process).
TEST(MemoryManager, NonThrowingFormsAndCHooksReportAndAnswerNull) {
    const bool scriptsLoaded = g_ScriptsLoaded;
    const uint8_t aborting = g_Aborting;
    g_ScriptsLoaded = true;
    volatile size_t huge = kImpossible;
    const int raised = g_ErrorRaiseCount;
    testing::internal::CaptureStdout();
    EXPECT_THROW(MemoryManager::Alloc(huge, __FILE__, __LINE__), QXVNLException);
    EXPECT_EQ(::operator new(huge, std::nothrow), nullptr);
    EXPECT_EQ(::operator new[](huge, std::nothrow), nullptr);
    EXPECT_EQ(::operator new(huge, std::align_val_t(64), std::nothrow), nullptr);
    EXPECT_EQ(Mem_Malloc(huge), nullptr);
    EXPECT_EQ(Mem_Calloc(huge, 1), nullptr);
    void* kept = Mem_Malloc(24);
    ASSERT_NE(kept, nullptr);
    std::memset(kept, 0x5A, 24);
    EXPECT_EQ(Mem_Realloc(kept, huge), nullptr);
    EXPECT_TRUE(AllBytes(static_cast<uint8_t*>(kept), 24, 0x5A)) << "the old block is kept";
    Mem_Free(kept);
    // A raising allocation after them raises again: the scopes are gone.
    EXPECT_THROW(MemoryManager::Alloc(huge, __FILE__, __LINE__), QXVNLException);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(g_ErrorRaiseCount, raised + 8);
    g_ScriptsLoaded = scriptsLoaded;
    g_Aborting = aborting;
}

// ---------------------------------------------------------------------------

TEST(MemoryManager, AllocationFailureReportsTotalsAndRaises) {
    std::vector<void*> keep = {Alloc(3000), Alloc(3000)};  // something in use
    int raised = g_ErrorRaiseCount;
    testing::internal::CaptureStdout();
    EXPECT_EQ(Alloc(kImpossible), nullptr);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(g_ErrorRaiseCount, raised + 1);
    EXPECT_STREQ(g_LastErrorMessage,
                 ("Memory allocation failed: Attempting to allocate " + std::to_string(kImpossible) +
                  " bytes\n")
                     .c_str());

    // The total lines come first, in this order, each with the value in
    // decimal, in hex and in megabytes computed in single precision.
    const std::vector<std::string> order = {"Total memory used", "Free memory", "Peak memory used"};
    std::vector<std::string> names;
    size_t at = 0;
    while (at < out.size()) {
        size_t end = out.find('\n', at);
        std::string text = out.substr(at, end == std::string::npos ? end : end - at);
        at = end == std::string::npos ? out.size() : end + 1;
        size_t eq = text.find(" = ");
        if (eq == std::string::npos) continue;
        std::string name = text.substr(0, eq);
        if (std::find(order.begin(), order.end(), name) == order.end()) continue;
        long long value = 0;
        unsigned long long hex = 0;
        char mb[32] = {};
        ASSERT_EQ(std::sscanf(text.c_str() + eq, " = %lld (0x%llx) bytes %31[0-9.]MB", &value, &hex, mb),
                  3)
            << text;
        EXPECT_GE(text.find(") bytes") - text.find("(0x") - 3, 8u) << "at least 8 hex digits";
        EXPECT_EQ(hex, (unsigned long long)value);
        char expected[64];
        std::snprintf(expected, sizeof expected, "%.2f",
                      double(float(value) * (1.0f / 1024.0f) * (1.0f / 1024.0f)));
        EXPECT_STREQ(mb, expected);
        EXPECT_NE(value, 0);  // zero totals are not printed
        names.push_back(name);
    }
    ASSERT_FALSE(names.empty()) << out;
    EXPECT_EQ(names.back(), "Peak memory used");  // the peak is never zero here
    for (size_t i = 1; i < names.size(); ++i)
        EXPECT_LT(std::find(order.begin(), order.end(), names[i - 1]),
                  std::find(order.begin(), order.end(), names[i]));
    EXPECT_GT(out.find("Memory allocation failed"), out.find("Peak memory used = "));
    for (void* p : keep) Free(p);
}

TEST(MemoryManager, ArrayHooksRejectOverflowingCounts) {
    int raised = g_ErrorRaiseCount;
    testing::internal::CaptureStdout();
    EXPECT_EQ(Mem_Calloc(SIZE_MAX / 2, 4), nullptr);
    EXPECT_EQ(MemoryManager::AllocArray(SIZE_MAX / 8, 16, __FILE__, __LINE__), nullptr);
    EXPECT_EQ(MemoryManager::AllocAligned(SIZE_MAX - 10, 64), nullptr);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(g_ErrorRaiseCount, raised + 3);
}

#if !defined(__SANITIZE_ADDRESS__)
// The C runtime itself refusing a block (the sanitizer build stops instead).
TEST(MemoryManager, HeapRefusalIsReported) {
    int raised = g_ErrorRaiseCount;
    testing::internal::CaptureStdout();
    EXPECT_EQ(Alloc(size_t(1) << 50), nullptr);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(g_ErrorRaiseCount, raised + 1);
}
#endif

// The used total follows the heap whichever allocator serves it (the
// sanitizer build replaces the C library's): a large block given out raises
// it by the block's size and freeing it lowers it again.
TEST(MemoryManager, UsedTotalFollowsALargeHeapBlock) {
    constexpr int64_t kBlock = 8 << 20;
    // What the test's own bookkeeping allocates meanwhile, and a pool block
    // (2 MB) the fault-in thread may be making ahead at the same time.
    constexpr int64_t kSlack = 3 << 20;
    int64_t before, freeBytes, peak;
    MemoryManager::GetTotals(&before, &freeBytes, &peak);
    void* block = Alloc(size_t(kBlock), true);
    ASSERT_NE(block, nullptr);
    int64_t during;
    MemoryManager::GetTotals(&during, &freeBytes, &peak);
    EXPECT_GE(during, before + kBlock - kSlack);
    EXPECT_GE(peak, during);
    Free(block);
    int64_t after;
    MemoryManager::GetTotals(&after, &freeBytes, &peak);
    EXPECT_LE(after, during - kBlock + kSlack);
}

TEST(MemoryManager, TotalsAndDump) {
    WarmPools();
    int64_t poolsBefore = MemoryManager::GetPoolBytes();
    void* cell = Alloc(64);
    EXPECT_EQ(MemoryManager::GetPoolBytes(), poolsBefore - 64);
    // The 32768-byte stack pool counts too: a cell given back adds its size.
    void* stack = g_StackBucket32768.Alloc(false);
    const int64_t withStackTaken = MemoryManager::GetPoolBytes();
    g_StackBucket32768.Free(stack);
    EXPECT_EQ(MemoryManager::GetPoolBytes(), withStackTaken + 32768);

    int64_t used, freeBytes, peak;
    MemoryManager::GetTotals(&used, &freeBytes, &peak);
    EXPECT_GE(freeBytes, MemoryManager::GetPoolBytes());
    EXPECT_GE(peak, used);
    EXPECT_GE(peak, MemoryManager::GetHeapBytes());

    struct Seen {
        std::vector<std::string> names;
        std::vector<int64_t> values;
    } seen;
    auto collect = [](void* context, const char* name, int64_t value) {
        auto* s = static_cast<Seen*>(context);
        s->names.push_back(name);
        s->values.push_back(value);
    };
    testing::internal::CaptureStdout();
    MemoryManager::DumpMemory(collect, &seen, true);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    ASSERT_FALSE(seen.names.empty());
    for (size_t i = 0; i < seen.names.size(); ++i) {
        EXPECT_TRUE(seen.names[i] == "totalUsed" || seen.names[i] == "free" ||
                    seen.names[i] == "peakUsage")
            << seen.names[i];
        EXPECT_NE(seen.values[i], 0);
    }
    EXPECT_EQ(seen.names.back(), "peakUsage");

    testing::internal::CaptureStdout();
    MemoryManager::DumpMemory(nullptr, nullptr, false);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Peak memory used = "), std::string::npos);
    Free(cell);
}

// Blocks of 2 GiB and more keep their full size: totals, the same-size check
// of ReAlloc and the free all use it. The block is never touched beyond its
// header, so the system does not have to back it.
TEST(MemoryManager, BlocksOfTwoGigabytesAndMore) {
    const size_t size = (size_t(2) << 30) + (size_t(100) << 20);
    int64_t before = MemoryManager::GetHeapBytes();
    testing::internal::CaptureStdout();
    void* p = Alloc(size, false);
    testing::internal::GetCapturedStdout();
    if (!p) GTEST_SKIP() << "the system refused a 2.1 GiB reservation";
    EXPECT_TRUE(MemoryManager::IsAllocated(p));
    EXPECT_EQ(Word(p, -24), uint32_t(size));
    EXPECT_EQ(MemoryManager::GetHeapBytes(), before + int64_t(size));
    EXPECT_EQ(ReAlloc(p, size), p);
    Free(p);
    EXPECT_EQ(MemoryManager::GetHeapBytes(), before);
}

// ---------------------------------------------------------------------------

// Several threads allocate, check and free blocks of every kind at once.
// Afterwards every free list is sound and the heap total is back where it
// started, apart from pools grown meanwhile.
TEST(MemoryManager, ConcurrentAllocAndFreeStorm) {
    WarmPools();
    constexpr int kThreads = 8;
    constexpr int kRounds = 20000;
    std::vector<std::thread> threads;
    threads.reserve(kThreads);
    int32_t usedBefore[8];
    for (int i = 0; i < 8; ++i) usedBefore[i] = kRegisteredBuckets[i]->GetUsedCount();
    int64_t heapBefore = MemoryManager::GetHeapBytes() - RegisteredPoolBytes();
    std::atomic<int> corrupted{0};

    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &corrupted] {
            static const size_t kSizes[] = {1, 8, 12, 16, 24, 40, 64, 100, 200, 256,
                                            300, 512, 513, 1000, 4000, 16384, 16385, 70000};
            std::mt19937 rng(1234u + t);
            struct Live {
                uint8_t* p;
                size_t n;
                uint8_t tag;
            };
            std::vector<Live> live;
            live.reserve(64);
            auto check = [&](const Live& l) {
                for (size_t i = 0; i < l.n; i += 7)
                    if (l.p[i] != l.tag) {
                        corrupted.fetch_add(1);
                        return;
                    }
            };
            for (int r = 0; r < kRounds; ++r) {
                unsigned op = rng() % 8;
                if (live.size() < 48 && op < 5) {
                    size_t n = kSizes[rng() % std::size(kSizes)];
                    uint8_t* p = op == 4 ? static_cast<uint8_t*>(
                                               MemoryManager::AllocAligned(n, size_t(16) << (rng() % 5)))
                                         : static_cast<uint8_t*>(Alloc(n, op & 1));
                    auto tag = uint8_t(rng());
                    std::memset(p, tag, n);
                    live.push_back({p, n, tag});
                } else if (!live.empty() && op == 5) {
                    Live& l = live[rng() % live.size()];
                    check(l);
                    size_t n = kSizes[rng() % std::size(kSizes)];
                    l.p = static_cast<uint8_t*>(ReAlloc(l.p, n, true));
                    l.n = n;
                    std::memset(l.p, l.tag, n);
                } else if (!live.empty()) {
                    size_t i = rng() % live.size();
                    check(live[i]);
                    Free(live[i].p);
                    live[i] = live.back();
                    live.pop_back();
                }
            }
            for (const Live& l : live) {
                check(l);
                Free(l.p);
            }
        });
    }
    for (std::thread& th : threads) th.join();

    // Read everything before any assertion: the test framework keeps blocks
    // of its own once it has traced a scope.
    int32_t usedAfter[8];
    for (int i = 0; i < 8; ++i) usedAfter[i] = kRegisteredBuckets[i]->GetUsedCount();
    int64_t heapAfter = MemoryManager::GetHeapBytes() - RegisteredPoolBytes();

    EXPECT_EQ(corrupted.load(), 0);
    EXPECT_EQ(heapAfter, heapBefore);
    for (int i = 0; i < 8; ++i) {
        EXPECT_TRUE(kRegisteredBuckets[i]->ValidateFreeList());
        EXPECT_EQ(usedAfter[i], usedBefore[i]) << kRegisteredBuckets[i]->GetElementSize();
    }
}

// A cell the main thread frees waits on its own list: other threads never
// receive it, even while they allocate and free in the same size class at the
// same time as the main thread, and the main thread gets it back first. Cells
// freed across threads and the counts of every class stay sound.
TEST(MemoryManager, CellsTheMainThreadFreesComeBackToItOnly) {
    Runner_MarkMainThread();
    WarmPools();
    int32_t usedBefore[8];
    for (int i = 0; i < 8; ++i) usedBefore[i] = kRegisteredBuckets[i]->GetUsedCount();
    int64_t heapBefore = MemoryManager::GetHeapBytes() - RegisteredPoolBytes();

    std::atomic<int> sawKept{0}, corrupted{0};
    std::atomic<bool> go{false}, stop{false};
    void* kept = nullptr;
    void* crossing = Alloc(128);
    // The thread is made before the cell is freed: making it allocates.
    std::thread worker([&] {
        while (!go) std::this_thread::yield();
        Free(crossing);  // made by the main thread, freed here
        std::vector<uint8_t*> live;
        live.reserve(64);
        for (int r = 0; r < 20000; ++r) {
            for (size_t n : {64, 128}) {
                auto* p = static_cast<uint8_t*>(Alloc(n));
                if (p == kept) sawKept.fetch_add(1);
                std::memset(p, 0x5A, n);
                live.push_back(p);
            }
            if (live.size() > 32) {
                for (uint8_t* p : live) {
                    if (p[0] != 0x5A || p[63] != 0x5A) corrupted.fetch_add(1);
                    Free(p);
                }
                live.clear();
            }
        }
        for (uint8_t* p : live) Free(p);
        stop = true;
    });
    kept = Alloc(64);
    Free(kept);
    go = true;
    while (!stop) std::this_thread::yield();
    void* again = Alloc(64);
    // Then both threads churn the same classes at once.
    stop = false;
    std::thread churn([&] {
        for (int r = 0; r < 20000; ++r) {
            auto* p = static_cast<uint8_t*>(Alloc(64 << (r & 1)));
            std::memset(p, 0x5A, 64);
            if (p[63] != 0x5A) corrupted.fetch_add(1);
            Free(p);
        }
        stop = true;
    });
    for (int r = 0; r < 20000 || !stop; ++r) {
        auto* a = static_cast<uint8_t*>(Alloc(64, true));
        auto* b = static_cast<uint8_t*>(Alloc(128));
        std::memset(b, 0xA5, 128);
        if (a[0] != 0 || a[63] != 0 || b[127] != 0xA5) corrupted.fetch_add(1);
        Free(b);
        Free(a);
    }
    worker.join();
    churn.join();

    int32_t usedAfter[8];
    for (int i = 0; i < 8; ++i) usedAfter[i] = kRegisteredBuckets[i]->GetUsedCount();
    int64_t heapAfter = MemoryManager::GetHeapBytes() - RegisteredPoolBytes();
    Free(again);

    EXPECT_EQ(sawKept.load(), 0);
    EXPECT_EQ(corrupted.load(), 0);
    EXPECT_EQ(again, kept);
    EXPECT_EQ(heapAfter, heapBefore);
    for (int i = 0; i < 8; ++i) {
        EXPECT_TRUE(kRegisteredBuckets[i]->ValidateFreeList());
        // The 64-byte class holds `again`.
        EXPECT_EQ(usedAfter[i], usedBefore[i] + (i == 3 ? 1 : 0)) << kRegisteredBuckets[i]->GetElementSize();
    }
}

// A worker allocates and the main thread frees (job results, decoders,
// asynchronous requests): the cells the main thread frees must reach the
// worker again, so the class stays near the size its first round needed
// instead of growing by the working set every round.
TEST(MemoryManager, CellsAWorkerMakesAndTheMainThreadFreesAreReused) {
    Runner_MarkMainThread();
    WarmPools();
    constexpr int kRounds = 10;
    constexpr int kBlocks = 20000;
    std::vector<void*> blocks(kBlocks);
    auto cells = [] { return g_Bucket64.GetFreeCount() + g_Bucket64.GetUsedCount(); };
    int32_t afterFirst = 0;
    std::atomic<int> corrupted{0};
    for (int round = 0; round < kRounds; ++round) {
        std::thread worker([&] {
            for (void*& p : blocks) {
                p = Alloc(48);
                std::memset(p, 0x3C, 48);
            }
        });
        worker.join();
        for (void* p : blocks) {
            if (static_cast<uint8_t*>(p)[47] != 0x3C) corrupted.fetch_add(1);
            Free(p);
        }
        if (round == 0) afterFirst = cells();
    }
    const int32_t afterLast = cells();
    const int32_t mainFree = g_Bucket64.m_mainFree.load();
    // The main thread's own traffic still goes through its list.
    void* mine = Alloc(48);
    Free(mine);
    void* again = Alloc(48);
    Free(again);

    EXPECT_EQ(corrupted.load(), 0);
    EXPECT_EQ(again, mine);
    EXPECT_LE(mainFree, 2 * decltype(g_Bucket64)::kMainKeep);
    // At most one more pool than the first round: the main list's share.
    EXPECT_LE(afterLast, afterFirst + decltype(g_Bucket64)::kCellsPerPool)
        << "first round " << afterFirst << " cells, last " << afterLast;
    EXPECT_TRUE(g_Bucket64.ValidateFreeList());
}

// The main list hands cells back in runs and takes a whole run again when it
// heads the locked list, without walking it. Another thread taking cells off
// the top run, or pushing a cell on top of it, must never let the main thread
// receive a cell still in use nor lose a free one.
// Free cells of a bucket: its two lists, walked, and its fresh cells (no
// other thread in the bucket).
int32_t ListedCells(const CBucketBase& b) {
    int32_t n = 0;
    for (void* c = b.m_freeList; c != nullptr; c = PoolPoison::LoadLink(c)) ++n;
    for (void* c = b.m_mainList; c != nullptr; c = PoolPoison::LoadLink(c)) ++n;
    return n + b.m_fresh;
}

TEST(MemoryManager, HandedBackRunsAreTakenWholeAndStaySound) {
    Runner_MarkMainThread();
    WarmPools();
    using Bucket = decltype(g_Bucket256);
    constexpr int kCells = 6 * Bucket::kMainKeep;
    const int32_t usedBefore = g_Bucket256.GetUsedCount();
    std::vector<void*> mine(kCells);
    for (void*& p : mine) p = Alloc(200);
    // Each phase: the main thread frees its cells (several hand-backs), a
    // worker takes some off the locked list (and, in the second, frees one
    // back on top), then the main thread takes as many again.
    for (const bool pushBack : {false, true}) {
        SCOPED_TRACE(pushBack ? "a cell pushed on top of the runs" : "cells taken off the top run");
        for (void* p : mine) Free(p);
        std::vector<void*> theirs;
        std::thread worker([&] {
            for (int i = 0; i < 100; ++i) {
                void* p = Alloc(200);
                std::memset(p, 0x3C, 200);
                theirs.push_back(p);
            }
            if (pushBack) {
                Free(theirs.back());
                theirs.pop_back();
            }
        });
        worker.join();
        bool tookWholeRun = false;
        for (void*& p : mine) {
            const int32_t onList = g_Bucket256.m_mainFree.load();
            p = Alloc(200);
            std::memset(p, 0xA5, 200);
            if (onList == 0 && g_Bucket256.m_mainFree.load() >= Bucket::kMainRefill) tookWholeRun = true;
        }
        std::vector<void*> all = mine;
        all.insert(all.end(), theirs.begin(), theirs.end());
        std::sort(all.begin(), all.end());
        EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end()) << "a cell handed out twice";
        for (void* p : theirs) EXPECT_TRUE(AllBytes(p, 200, 0x3C));
        if (!pushBack) {
            EXPECT_TRUE(tookWholeRun);
        }
        EXPECT_TRUE(g_Bucket256.ValidateFreeList());
        EXPECT_EQ(ListedCells(g_Bucket256), g_Bucket256.GetFreeCount()) << "a free cell lost";
        for (void* p : theirs) Free(p);
    }
    for (void* p : mine) Free(p);
    EXPECT_EQ(g_Bucket256.GetUsedCount(), usedBefore);
    EXPECT_TRUE(g_Bucket256.ValidateFreeList());
}

// ---------------------------------------------------------------------------

TEST(MemoryManager, CHooks) {
    auto* c = static_cast<uint32_t*>(Mem_Calloc(50, 4));
    for (int i = 0; i < 50; ++i) EXPECT_EQ(c[i], 0u);
    c[0] = 7;
    auto* r = static_cast<uint32_t*>(Mem_Realloc(c, 4000));
    EXPECT_EQ(r[0], 7u);
    EXPECT_TRUE(AllBytes(r + 1, 4000 - 4, 0));
    Mem_Free(r);

    EXPECT_EQ(Mem_Malloc(0), nullptr);
    char* s = Mem_StrDup("pool cell");
    EXPECT_STREQ(s, "pool cell");
    Mem_Free(s);
    EXPECT_EQ(Mem_StrDup(nullptr), nullptr);

    auto* a = static_cast<uint16_t*>(MemoryManager::AllocArray(10, 2, __FILE__, __LINE__));
    EXPECT_TRUE(AllBytes(a, 20, 0));
    a[9] = 99;
    a = static_cast<uint16_t*>(MemoryManager::ReAllocArray(a, 1000, 2, __FILE__, __LINE__));
    EXPECT_EQ(a[9], 99);
    EXPECT_TRUE(AllBytes(a + 16, 2000 - 32, 0));  // beyond the old 32-byte cell
    Free(a);
}

TEST(GrowBuffer, ReserveGrowsByHalfAndKeepsTheBytes) {
    struct Case {
        uint32_t capacity, used, extra, expected;
    };
    const Case cases[] = {
        {0, 0, 10, 15},        // empty: 1.5 × extra
        {100, 90, 5, 150},     // 1.5 × capacity
        {1000, 10, 500, 1500}, // 1.5 × capacity
        {100, 90, 20, 165},    // 1.5 × (used + extra)
        {100, 100, 1, 151},    // 1.5 × (used + extra)
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.capacity << "/" << c.used << "/" << c.extra);
        GrowBuffer b{nullptr, c.capacity, c.used};
        if (c.capacity) {
            b.data = static_cast<uint8_t*>(std::malloc(c.capacity));
            for (uint32_t i = 0; i < c.capacity; ++i) b.data[i] = uint8_t(i * 3);
        }
        ASSERT_TRUE(GrowBuffer_Reserve(&b, c.extra));
        EXPECT_EQ(b.capacity, c.expected);
        EXPECT_EQ(b.used, c.used);
        for (uint32_t i = 0; i < c.capacity; ++i) ASSERT_EQ(b.data[i], uint8_t(i * 3));
        std::free(b.data);
    }
    GrowBuffer full{nullptr, 0, UINT32_MAX - 4};
    EXPECT_FALSE(GrowBuffer_Reserve(&full, 10));
    EXPECT_EQ(full.capacity, 0u);
    EXPECT_EQ(full.data, nullptr);
}

TEST(MemoryManagerMutex, RecursiveAndExclusive) {
    MemoryManagerMutex_Init();
    MemoryManagerMutex_Lock();
    MemoryManagerMutex_Lock();
    std::atomic<bool> entered{false};
    std::thread other([&] {
        MemoryManagerMutex_Lock();
        entered = true;
        MemoryManagerMutex_Unlock();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(entered.load());
    MemoryManagerMutex_Unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(entered.load());  // still held once
    MemoryManagerMutex_Unlock();
    other.join();
    EXPECT_TRUE(entered.load());
}

}  // namespace

namespace {

bool PagesResident(void* block, size_t bytes) {
    const auto page = uintptr_t(sysconf(_SC_PAGESIZE));
    const uintptr_t first = (reinterpret_cast<uintptr_t>(block) + page - 1) & ~(page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + bytes) & ~(page - 1);
    std::vector<unsigned char> resident((end - first) / page);
    if (mincore(reinterpret_cast<void*>(first), end - first, resident.data()) != 0) return false;
    return std::all_of(resident.begin(), resident.end(), [](unsigned char r) { return (r & 1) != 0; });
}

}  // namespace

// A pool block size asked for again and again is made ahead on the fault-in
// thread: once it is ready, the block handed out has every page in memory
// already (a block mapped on the spot has none), and the next is made.
TEST(MemoryManagerPoolBlocks, BlocksOfARepeatedSizeComeWithTheirPages) {
    // An odd size no pool uses, large enough to be mapped apart.
    const size_t bytes = (5u << 20) + 112;
    // Handing one block over starts the thread if nothing has yet.
    std::vector<void*> held;
    held.push_back(MemoryManagerDetail::AllocPoolBlock(bytes));
    ASSERT_NE(held.back(), nullptr);
    MemoryManagerDetail::FaultInAhead(held.back());
    int residentBlocks = 0;
    for (int round = 0; round < 3; ++round) {
        // Every block stays held, so none can come from memory freed here.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (;;) {
            void* block = MemoryManagerDetail::AllocPoolBlock(bytes);
            ASSERT_NE(block, nullptr);
            held.push_back(block);
            if (PagesResident(block, bytes)) {
                ++residentBlocks;
                std::memset(block, 0x5A, bytes);
                break;
            }
            if (std::chrono::steady_clock::now() > deadline || held.size() > 64) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    EXPECT_EQ(residentBlocks, 3);
    // The first block is freed once the thread has faulted it in.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!PagesResident(held[0], bytes) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    for (void* block : held) MemoryManagerDetail::FreePoolBlock(block);
}
