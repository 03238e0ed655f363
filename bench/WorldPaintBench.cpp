// The lakes and salt of one generation layer: world_paint_lakes then
// world_paint_food on a fresh all-soft chunk, as chunk generation paints them,
// for layer 0 (the surface's layer, food near the start) and a deep layer
// (layer 4, in deep soil above the ocean: more anchors and bigger clumps). The game is loaded
// from its own data file with every builtin of the runner, its tables built
// and a world record made, and put away again after each benchmark. World
// hashing through the compiled world_hash01 is measured here too.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "BenchGame.h"
#include "game/scr_stones/scr_stones.h"

namespace world_paint_bench {

using bench_game::LoadedGame;

// Lakes then food of one layer, on a fresh chunk each time (made outside the
// timing), cycling over five chunks.
void PaintLayer(benchmark::State& state, int layer) {
    LoadedGame game;
    if (!game.Ok()) {
        state.SkipWithError("the game's data file did not load");
        return;
    }
    int64_t lakes = 0, foods = 0, cx = 0;
    for (auto _ : state) {
        state.PauseTiming();
        vnl::Local chunk = game.Chunk(double(cx % 5 - 2), layer + 1);
        ++cx;
        state.ResumeTiming();
        game.Script(scr_world::vnl_Script_world_paint_lakes, chunk, layer);
        game.Script(scr_world::vnl_Script_world_paint_food, chunk, layer);
        state.PauseTiming();
        lakes += LoadedGame::Length(chunk, "lakes");
        foods += LoadedGame::Length(chunk, "foods");
        chunk = vnl::Local();
        state.ResumeTiming();
    }
    if (lakes + foods == 0) state.SkipWithError("nothing painted");
    state.counters["lakes"] = benchmark::Counter(double(lakes), benchmark::Counter::kAvgIterations);
    state.counters["foods"] = benchmark::Counter(double(foods), benchmark::Counter::kAvgIterations);
}
void BM_WorldPaintLakesAndFoodLayer0(benchmark::State& state) { PaintLayer(state, 0); }
void BM_WorldPaintLakesAndFoodDeepLayer(benchmark::State& state) { PaintLayer(state, 4); }
BENCHMARK(BM_WorldPaintLakesAndFoodLayer0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WorldPaintLakesAndFoodDeepLayer)->Unit(benchmark::kMicrosecond);

// world_hash01 as the painters call it: through the compiled script, the
// seed read from the world record.
void BM_WorldHash01Script(benchmark::State& state) {
    LoadedGame game;
    if (!game.Ok()) {
        state.SkipWithError("the game's data file did not load");
        return;
    }
    double key = 3 + 2 * 2424832.0;
    double n = 0;
    double sum = 0;
    for (auto _ : state) {
        sum += game.Script(scr_world::vnl_Script_world_hash01, key, n, 36).val;
        n += 1;
        if (n > 4096) {
            n = 0;
            key += 1;
        }
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WorldHash01Script);

}  // namespace world_paint_bench
