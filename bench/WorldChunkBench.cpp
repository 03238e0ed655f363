// Chunk generation and the world queries on the game loaded from its own
// data file (tables built, a world record made, no test harness): a new chunk
// generated down to layer 5 with the default tuning, world_tile_at and
// world_water_at per call over a generated area (points answered before any
// chunk is looked at, and points read from their chunk), and
// world_collect_food_at with the mycelium's pickup radius.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "BenchGame.h"
#include "game/scr_stones/scr_stones.h"
#include "game/scr_world/scr_world_chunks.h"

namespace world_chunk_bench {

using bench_game::LoadedGame;

// A new chunk each time, generated to layer 5 (six layers, the ocean line
// inside the last): the store is emptied now and then outside the timing.
void BM_WorldNewChunkToLayer5(benchmark::State& state) {
    LoadedGame game;
    if (!game.Ok()) {
        state.SkipWithError("the game's data file did not load");
        return;
    }
    const RValue& world = *g_GlobalObject->FindVariable("world");
    double cx = 100;
    int64_t lakes = 0;
    for (auto _ : state) {
        vnl::Local chunk = game.Script(scr_world::chunks::vnl_Script_world_get_chunk, cx);
        game.Script(scr_world::chunks::vnl_Script_world_chunk_reach, chunk, 5 * 31);
        state.PauseTiming();
        lakes += LoadedGame::Length(chunk, "lakes");
        cx += 1;
        if (int64_t(cx) % 32 == 0) {
            game.SetField(world, "chunks", game.Builtin("@@NewVNLObject@@", {}));
            game.SetField(world, "chunk_index", game.Builtin("array_create", {LoadedGame::Num(0)}));
        }
        state.ResumeTiming();
    }
    state.counters["lakes"] = benchmark::Counter(double(lakes), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_WorldNewChunkToLayer5)->Unit(benchmark::kMicrosecond);

// Points over chunks -2 .. 2 down to layer 2, generated before the timing.
// Argument 0: points inside the generated soil (a chunk lookup each);
// argument 1: points above the surface and in the ocean (early answers).
void Query(benchmark::State& state, CompiledScriptFn fn) {
    LoadedGame game;
    if (!game.Ok()) {
        state.SkipWithError("the game's data file did not load");
        return;
    }
    for (double cx = -2; cx <= 2; ++cx) {
        vnl::Local chunk = game.Script(scr_world::chunks::vnl_Script_world_get_chunk, cx);
        game.Script(scr_world::chunks::vnl_Script_world_chunk_reach, chunk, 3 * 31 - 1);
    }
    const bool early = state.range(0) == 1;
    const double oceanY = game.Script(scr_world::vnl_Script_world_ocean_y).val;
    double x = -2048, y = 0, sum = 0;
    for (auto _ : state) {
        const double py = early ? (int64_t(y) % 2 == 0 ? 100 + y : oceanY + y) : 490 + y;
        vnl::Local r = game.Script(fn, x, py);
        sum += RValue_AsReal(&r);
        x += 37;
        if (x >= 3072) {
            x = -2048;
            y = y + 53 >= 5800 ? 0 : y + 53;
        }
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}
void BM_WorldTileAt(benchmark::State& state) { Query(state, scr_world::chunks::vnl_Script_world_tile_at); }
void BM_WorldWaterAt(benchmark::State& state) { Query(state, scr_world::chunks::vnl_Script_world_water_at); }
BENCHMARK(BM_WorldTileAt)->Arg(0)->Arg(1);
BENCHMARK(BM_WorldWaterAt)->Arg(0)->Arg(1);

// Harvesting at points over the start area with the pickup radius (0.35 of a
// 64 px tile), most of them finding nothing left to collect after a while.
void BM_WorldCollectFoodAt(benchmark::State& state) {
    LoadedGame game;
    if (!game.Ok()) {
        state.SkipWithError("the game's data file did not load");
        return;
    }
    double x = -1500, y = 560, sum = 0;
    for (auto _ : state) {
        sum += game.Script(scr_world::water::vnl_Script_world_collect_food_at, x, y, 64 * 0.35).val;
        x += 11;
        if (x >= 1500) {
            x = -1500;
            y = y + 7 >= 2400 ? 560 : y + 7;
        }
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WorldCollectFoodAt);

}  // namespace world_chunk_bench
