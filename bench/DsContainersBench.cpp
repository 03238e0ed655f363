// Container speed: ds_map insertion and lookup with up to a million keys
// (real, int and string), a find_next walk, and whole-grid operations on a
// 1000 x 1000 grid.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "runner/Code/RValue.h"
#include "runner/Code/RefString.h"
#include "runner/Function/Random.h"
#include "runner/Support/DsContainers.h"

namespace {

// Times maps and grids on data that is the same in every run. The map benchmarks take a key count
// and, where it varies, one of these kinds as their arguments, and build the keys before timing.
// Each grid benchmark fills its own grid from a formula and then keeps working on it, so the
// operations that write start each iteration from the result of the one before.
enum DsBenchKeyKind { kDsBenchReal = 0, kDsBenchInt = 1, kDsBenchString = 2 };

// The keys are distinct for every kind, so a map filled from them holds n entries. Real keys step
// by 1.5, which mixes whole and fractional values: index 2 gives 3, index 3 gives 4.5.
std::vector<RValue> DsBenchKeys(int64_t n, int kind) {
    std::vector<RValue> keys(static_cast<size_t>(n));
    for (int64_t i = 0; i < n; ++i) {
        RValue& k = keys[size_t(i)];
        if (kind == kDsBenchString) {
            RValue_InitString(&k, ("key_" + std::to_string(i)).c_str());
        } else if (kind == kDsBenchInt) {
            // Clearing the 64-bit payload first leaves its other half zero after the 32-bit write.
            k.v64 = 0;
            k.v32 = static_cast<int32_t>(i);
            k.flags = 0;
            k.kind = VALUE_INT32;
        } else {
            RValue_FromReal(&k, double(i) * 1.5);
        }
    }
    return keys;
}

// Needed for string keys, whose text is reference counted; the call also accepts the plain
// numbers.
void DsBenchRelease(std::vector<RValue>& keys) {
    for (RValue& k : keys) RValue_FreeIfCounted(&k);
}

void BM_DsMapInsert(benchmark::State& state) {
    const int64_t n = state.range(0);
    std::vector<RValue> keys = DsBenchKeys(n, static_cast<int>(state.range(1)));
    RValue v;
    RValue_FromReal(&v, 1.0);
    for (auto _ : state) {
        // A new map for each iteration makes every Add a true insertion and includes the cost of
        // growing from empty. It lives on the heap so that it can be deleted while the clock is
        // stopped.
        auto* map = new CDS_Map();
        for (const RValue& k : keys) map->Add(&k, &v);
        benchmark::DoNotOptimize(map->Size());
        state.PauseTiming();
        delete map;
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * n);
    DsBenchRelease(keys);
}
BENCHMARK(BM_DsMapInsert)
    ->Args({1000, kDsBenchReal})
    ->Args({1000000, kDsBenchReal})
    ->Args({1000000, kDsBenchInt})
    ->Args({1000000, kDsBenchString})
    ->Unit(benchmark::kMillisecond);

void BM_DsMapFind(benchmark::State& state) {
    const int64_t n = state.range(0);
    std::vector<RValue> keys = DsBenchKeys(n, static_cast<int>(state.range(1)));
    RValue v;
    RValue_FromReal(&v, 1.0);
    CDS_Map map;
    for (const RValue& k : keys) map.Add(&k, &v);
    size_t i = 0;
    for (auto _ : state) {
        // Every lookup hits, and the keys are asked for in the order they were inserted.
        benchmark::DoNotOptimize(map.Find(&keys[i]));
        if (++i == keys.size()) i = 0;
    }
    state.SetItemsProcessed(state.iterations());
    DsBenchRelease(keys);
}
BENCHMARK(BM_DsMapFind)
    ->Args({1000, kDsBenchReal})
    ->Args({100000, kDsBenchReal})
    ->Args({1000000, kDsBenchReal})
    ->Args({1000000, kDsBenchInt})
    ->Args({1000000, kDsBenchString});

void BM_DsMapFindNextWalk(benchmark::State& state) {
    const int64_t n = state.range(0);
    std::vector<RValue> keys = DsBenchKeys(n, kDsBenchReal);
    RValue v;
    RValue_FromReal(&v, 1.0);
    CDS_Map map;
    for (const RValue& k : keys) map.Add(&k, &v);
    for (auto _ : state) {
        int64_t visited = 0;
        // Each step hands over the previous key and not a position, so the walk includes the cost
        // of finding that key again.
        for (DsMapPair* p = map.FindFirst(); p != nullptr; p = map.FindNext(&p->key)) ++visited;
        benchmark::DoNotOptimize(visited);
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_DsMapFindNextWalk)->Arg(1000000)->Unit(benchmark::kMillisecond);

// --- grids -----------------------------------------------------------------------

struct DsBenchGrid {
    CDS_Grid grid;
    DsBenchGrid() {
        grid.Allocate(1000, 1000);
        for (int32_t y = 0; y < 1000; ++y)
            for (int32_t x = 0; x < 1000; ++x) RValue_FromReal(grid.Cell(x, y), double((x * 7 + y * 13) % 101));
    }
};

void BM_DsGridRegionAdd(benchmark::State& state) {
    DsBenchGrid g;
    RValue one;
    RValue_FromReal(&one, 1.0);
    // Both corners are inclusive, so 0 to 999 covers all 1,000,000 cells.
    for (auto _ : state) g.grid.ApplyRegion(GRID_OP_ADD, 0, 0, 999, 999, &one);
    state.SetItemsProcessed(state.iterations() * 1000000);
}
BENCHMARK(BM_DsGridRegionAdd)->Unit(benchmark::kMillisecond);

void BM_DsGridDiskSum(benchmark::State& state) {
    DsBenchGrid g;
    RValue sum;
    for (auto _ : state) {
        // The disk spans 100 to 900 on both axes, so it lies wholly inside the grid and covers
        // about half of its cells.
        g.grid.GetDiskSum(&sum, 500, 500, 400);
        benchmark::DoNotOptimize(sum.val);
    }
}
BENCHMARK(BM_DsGridDiskSum)->Unit(benchmark::kMillisecond);

void BM_DsGridRegionCopy(benchmark::State& state) {
    DsBenchGrid g;
    // Source and destination are the same grid and overlap. The 900 x 900 block moves by 100, so
    // it ends exactly at the last row and column, 999.
    for (auto _ : state) g.grid.ApplyGridRegion(GRID_OP_SET, &g.grid, 0, 0, 899, 899, 100, 100);
    state.SetItemsProcessed(state.iterations() * 900 * 900);
}
BENCHMARK(BM_DsGridRegionCopy)->Unit(benchmark::kMillisecond);

void BM_DsGridShuffle(benchmark::State& state) {
    DsBenchGrid g;
    // A fixed seed gives the same sequence of shuffles in every run.
    Random_SeedShifted(1);
    for (auto _ : state) g.grid.Shuffle();
}
BENCHMARK(BM_DsGridShuffle)->Unit(benchmark::kMillisecond);

void BM_DsGridSort(benchmark::State& state) {
    DsBenchGrid g;
    int32_t direction = 1;
    for (auto _ : state) {
        g.grid.SortByColumn(3, direction);
        // Flipping the direction makes each sort undo the order left by the last one; otherwise
        // all but the first would get sorted input.
        direction = -direction;
    }
}
BENCHMARK(BM_DsGridSort)->Unit(benchmark::kMillisecond);

}  // namespace
