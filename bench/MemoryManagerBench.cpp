// Memory manager costs: a pool cell or heap block taken and given back, and a
// block grown step by step with ReAlloc.
#include <benchmark/benchmark.h>

#include <vector>

#include "runner/Platform/MemoryManager.h"

namespace {

// The pools are on from the start, as in the running engine.
[[maybe_unused]] const bool s_poolsOn = (MemoryManager::Init(), true);

void BM_AllocFree(benchmark::State& state) {
    const auto size = size_t(state.range(0));
    void* first = VN_ALLOC(size, false);  // grows the pool outside the timing
    state.SetLabel(MemoryManager::IsAllocated(first) ? "heap" : "pool");
    VN_FREE(first);
    for (auto _ : state) {
        void* p = VN_ALLOC(size, false);
        benchmark::DoNotOptimize(p);
        VN_FREE(p);
    }
}
// Pool classes, then heap blocks.
BENCHMARK(BM_AllocFree)
    ->Arg(8)->Arg(16)->Arg(32)->Arg(64)->Arg(128)->Arg(256)->Arg(512)->Arg(16384)
    ->Arg(1024)->Arg(65536)->Arg(1 << 20);
BENCHMARK(BM_AllocFree)->Arg(64)->Arg(1024)->Threads(4);

// Many blocks live at once, freed in the order taken (a cold free list).
void BM_AllocManyThenFree(benchmark::State& state) {
    const auto size = size_t(state.range(0));
    std::vector<void*> blocks(1024);
    for (auto _ : state) {
        for (void*& p : blocks) p = VN_ALLOC(size, true);
        for (void* p : blocks) VN_FREE(p);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(blocks.size()));
}
BENCHMARK(BM_AllocManyThenFree)->Arg(24)->Arg(200)->Arg(4000);

// Growth from 16 bytes to the argument by doubling, zero-filled.
void BM_ReAllocGrowth(benchmark::State& state) {
    const auto limit = size_t(state.range(0));
    int64_t steps = 0;
    for (auto _ : state) {
        void* p = nullptr;
        for (size_t n = 16; n <= limit; n *= 2, ++steps) p = VN_REALLOC(p, n, true);
        VN_FREE(p);
    }
    state.SetItemsProcessed(steps);
}
BENCHMARK(BM_ReAllocGrowth)->Arg(4096)->Arg(1 << 20);

void BM_IsAllocated(benchmark::State& state) {
    void* heap = VN_ALLOC(4096, false);
    for (auto _ : state) benchmark::DoNotOptimize(MemoryManager::IsAllocated(heap));
    VN_FREE(heap);
}
BENCHMARK(BM_IsAllocated);

}  // namespace
