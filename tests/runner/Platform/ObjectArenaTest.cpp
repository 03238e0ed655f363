#include "runner/Platform/ObjectArena.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "runner/Platform/Bucket.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Support/ThreadRecord.h"

namespace {

// Cells in one chunk's cell area.
constexpr size_t kCellsPerChunk = ObjectArena::kCellAreaBytes / ObjectArena::kCellBytes;

bool AllZero(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    return std::all_of(b, b + n, [](uint8_t v) { return v == 0; });
}

// Each cell and each block filled with its own index: a cell or a block
// that overlaps another (or lies outside what was committed) shows up as a
// changed pattern or a fault.
void Stamp(const std::vector<void*>& cells) {
    for (size_t i = 0; i < cells.size(); ++i) {
        const auto v = uint8_t(i * 7 + 1);
        std::memset(cells[i], v, ObjectArena::kCellBytes);
        std::memset(ObjectArena::BlockOf(cells[i]), uint8_t(~v), ObjectArena::kBlockBytes);
    }
}

void CheckStamps(const std::vector<void*>& cells) {
    for (size_t i = 0; i < cells.size(); ++i) {
        const auto v = uint8_t(i * 7 + 1);
        const auto* cell = static_cast<const uint8_t*>(cells[i]);
        const auto* block = static_cast<const uint8_t*>(ObjectArena::BlockOf(cells[i]));
        ASSERT_TRUE(std::all_of(cell, cell + ObjectArena::kCellBytes, [v](uint8_t b) { return b == v; })) << i;
        ASSERT_TRUE(std::all_of(block, block + ObjectArena::kBlockBytes, [v](uint8_t b) { return b == uint8_t(~v); }))
            << i;
    }
}

// The cells handed out by each of the memory manager's cell classes, those
// of the locked lists and those of the main thread's lists apart.
// (Held in an array: a vector would take cells of its own as it is filled.)
std::array<int32_t, 16> CellsInUse() {
    CBucketBase* const buckets[] = {&g_Bucket8,   &g_Bucket16,  &g_Bucket32,  &g_Bucket64,
                                    &g_Bucket128, &g_Bucket256, &g_Bucket512, &g_Bucket16384};
    std::array<int32_t, 16> n{};
    for (size_t i = 0; i < 8; ++i) {
        n[2 * i] = buckets[i]->GetUsedCount() - buckets[i]->m_mainUsed.load();
        n[2 * i + 1] = buckets[i]->m_mainUsed.load();
    }
    return n;
}

// Over more than two chunks: every cell aligned, zero-filled and distinct,
// every block inside the arena and apart from every cell and other block;
// freed, the same cells come back most recent first, zero-filled again,
// their blocks where they were.
TEST(ObjectArena, CellsAndBlocksOverSeveralChunksAreDistinctAndReusedLastFirst) {
    if (!ObjectArena::kEnabled) GTEST_SKIP() << "the object arena is off under AddressSanitizer";
    const size_t n = 2 * kCellsPerChunk + 5;
    const int64_t freeBefore = ObjectArena::FreeBytes();
    std::vector<void*> cells;
    for (size_t i = 0; i < n; ++i) {
        void* c = ObjectArena::Alloc();
        ASSERT_NE(c, nullptr);
        ASSERT_TRUE(ObjectArena::Holds(c));
        ASSERT_TRUE(ObjectArena::Holds(ObjectArena::BlockOf(c)));
        ASSERT_EQ(reinterpret_cast<uintptr_t>(c) % ObjectArena::kCellBytes, 0u);
        ASSERT_TRUE(AllZero(c, ObjectArena::kCellBytes)) << i;
        cells.push_back(c);
    }
    std::vector<void*> sorted = cells;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
    Stamp(cells);
    CheckStamps(cells);
    EXPECT_EQ(ObjectArena::CommittedBytes() % int64_t(3 * ObjectArena::kCellAreaBytes), 0);

    const int64_t freeHeld = ObjectArena::FreeBytes();
    for (void* c : cells) ObjectArena::Free(c);
    EXPECT_EQ(ObjectArena::FreeBytes(), freeHeld + int64_t(n * (ObjectArena::kCellBytes + ObjectArena::kBlockBytes)));
    for (size_t i = 0; i < n; ++i) {
        void* c = ObjectArena::Alloc();
        ASSERT_EQ(c, cells[n - 1 - i]) << i;
        ASSERT_TRUE(AllZero(c, ObjectArena::kCellBytes)) << i;
    }
    // The blocks are the cells' own: reuse leaves them as they were.
    for (size_t i = 0; i < n; ++i) std::memset(cells[i], uint8_t(i * 7 + 1), ObjectArena::kCellBytes);
    CheckStamps(cells);
    for (void* c : cells) ObjectArena::Free(c);
    EXPECT_GE(ObjectArena::FreeBytes(), freeBefore);
}

// Once a chunk comes into use the next one is committed and faulted in on
// another thread: its pages are resident before any cell of it is handed
// out, and its cells then come out zero-filled and usable like any others.
// Starting that thread takes no cell of the memory manager (one taken on the
// main thread's list and freed on the other thread would leave the counts
// of both lists changed at a moment no caller chose).
TEST(ObjectArena, TheChunkAfterTheOneInUseIsFaultedInAhead) {
    if (!ObjectArena::kEnabled) GTEST_SKIP() << "the object arena is off under AddressSanitizer";
    Runner_MarkMainThread();
    // Cells until one opens a chunk (the free list and the chunk in use
    // first run out): that cell is the chunk's first.
    std::vector<void*> cells;
    uintptr_t opened = 0;
    const size_t spare = size_t(ObjectArena::FreeBytes()) / (ObjectArena::kCellBytes + ObjectArena::kBlockBytes);
    cells.reserve(spare + 2 * kCellsPerChunk + 1);
    const std::array<int32_t, 16> inUse = CellsInUse();
    for (size_t i = 0; i <= spare && opened == 0; ++i) {
        const int64_t committed = ObjectArena::CommittedBytes();
        void* c = ObjectArena::Alloc();
        ASSERT_NE(c, nullptr);
        cells.push_back(c);
        if (ObjectArena::CommittedBytes() != committed) opened = reinterpret_cast<uintptr_t>(c);
    }
    ASSERT_NE(opened, 0u);
    ASSERT_EQ(opened % ObjectArena::kChunkBytes, 0u);
    const uintptr_t ahead = opened + ObjectArena::kChunkBytes;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (ObjectArena::ReadyAhead() != ahead && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(ObjectArena::ReadyAhead(), ahead);
    // The thread has stored its chunk; give it the moment it needs to end.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(CellsInUse(), inUse);
    const size_t pages = 3 * ObjectArena::kCellAreaBytes / 4096;
    std::vector<unsigned char> resident(pages);
    ASSERT_EQ(mincore(reinterpret_cast<void*>(ahead), 3 * ObjectArena::kCellAreaBytes, resident.data()), 0);
    EXPECT_TRUE(std::all_of(resident.begin(), resident.end(), [](unsigned char r) { return (r & 1) != 0; }));

    // The rest of the opened chunk, then the first cells of the one ahead.
    while (reinterpret_cast<uintptr_t>(cells.back()) < ahead) {
        void* c = ObjectArena::Alloc();
        ASSERT_NE(c, nullptr);
        ASSERT_TRUE(AllZero(c, ObjectArena::kCellBytes));
        cells.push_back(c);
    }
    EXPECT_EQ(reinterpret_cast<uintptr_t>(cells.back()), ahead);
    Stamp(cells);
    CheckStamps(cells);
    for (void* c : cells) ObjectArena::Free(c);
}

// The first chunk, committed when the first cell is taken, is faulted in on
// a thread too: all of its pages (its later cells' blocks included, which
// nothing here touches) become resident without being used.
TEST(ObjectArena, TheFirstChunkIsFaultedInWithoutBeingUsed) {
    if (!ObjectArena::kEnabled) GTEST_SKIP() << "the object arena is off under AddressSanitizer";
    void* c = ObjectArena::Alloc();
    ASSERT_NE(c, nullptr);
    ObjectArena::Free(c);
    const uintptr_t first = ObjectArena::g_First.load();
    const size_t bytes = 3 * ObjectArena::kCellAreaBytes;
    std::vector<unsigned char> resident(bytes / 4096);
    const auto allResident = [&] {
        if (mincore(reinterpret_cast<void*>(first), bytes, resident.data()) != 0) return false;
        return std::all_of(resident.begin(), resident.end(), [](unsigned char r) { return (r & 1) != 0; });
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!allResident() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(allResident());
}

// The memory manager's free takes an arena cell back to the arena (an object
// deleted as any other); nothing else is taken for one.
TEST(ObjectArena, TheManagersFreeReturnsArenaCellsToTheArena) {
    if (!ObjectArena::kEnabled) GTEST_SKIP() << "the object arena is off under AddressSanitizer";
    void* c = ObjectArena::Alloc();
    ASSERT_NE(c, nullptr);
    MemoryManager::Free(c);
    EXPECT_EQ(ObjectArena::Alloc(), c);
    ObjectArena::Free(c);

    int onStack = 0;
    auto onHeap = std::make_unique<int>(0);
    void* pooled = MemoryManager::Alloc(128, __FILE__, __LINE__);
    const void* others[] = {&onStack, onHeap.get(), pooled, nullptr};
    for (const void* p : others)
        EXPECT_FALSE(ObjectArena::Holds(p)) << p;
    MemoryManager::Free(pooled);
}

}  // namespace
