// The world hash, which every random choice of world generation goes through:
// the compiled body's arithmetic per call, over inputs of the shapes the
// painters pass (a layer key, a try or member index, a small variant).
#include <benchmark/benchmark.h>

#include "game/scr_world/scr_world.h"

namespace world_hash_bench {

void BM_WorldHash01(benchmark::State& state) {
    double key = 3 + 2 * 2424832.0;
    double n = 0;
    double sum = 0;
    for (auto _ : state) {
        sum += scr_world::WorldHash01(key, n, 36, 4242);
        n += 1;
        if (n > 4096) {
            n = 0;
            key += 1;
        }
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WorldHash01);

}  // namespace world_hash_bench
