// The caves of a default world: world_cave_hits, the clearance test the
// generators ask before they place anything, with the cave list reached out
// to 200 000 px on both sides of the start; and world_clear_caves over a
// generated chunk that holds a cave, reaching down past the cave. The game is
// loaded from its own data file with its tables and a world record.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>

#include "BenchGame.h"
#include "game/scr_world/scr_world_caves.h"
#include "game/scr_world/scr_world_chunks.h"

namespace caves_bench {

using bench_game::LoadedGame;

void BM_WorldCaveHits(benchmark::State& state) {
    LoadedGame game;
    if (!game.Ok()) {
        state.SkipWithError("the game's data file did not load");
        return;
    }
    game.Script(scr_world::vnl_Script_caves_extend, 200000.0);
    game.Script(scr_world::vnl_Script_caves_extend, -200000.0);
    vnl::Local zones = game.Script(scr_world::vnl_Script_world_clear_zones);
    state.counters["zones"] = double(zones.pRefArray->length);
    int64_t hits = 0, i = 0;
    for (auto _ : state) {
        // Small rectangles spread over the explored underground.
        const double x = double((i * 7919) % 400000) - 200000, y = 600 + double((i * 104729) % 9000);
        ++i;
        vnl::Local r = game.Script(scr_world::vnl_Script_world_cave_hits, x, y, x + 40, y + 40);
        hits += RValue_AsBool(&r);
    }
    state.counters["hit_share"] = benchmark::Counter(double(hits), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_WorldCaveHits)->Unit(benchmark::kMicrosecond);

void BM_WorldClearCavesLayer(benchmark::State& state) {
    LoadedGame game;
    if (!game.Ok()) {
        state.SkipWithError("the game's data file did not load");
        return;
    }
    vnl::Local caves = game.Script(scr_world::vnl_Script_world_cave_rects);
    if (caves.pRefArray->length == 0) {
        state.SkipWithError("no cave");
        return;
    }
    const RValue& cave = caves.pRefArray->items[0];
    const RValue& world = *g_GlobalObject->FindVariable("world");
    const double chunkW = LoadedGame::Field(world, "chunk_w"), tile = LoadedGame::Field(world, "tile");
    const double cx = std::floor((LoadedGame::Field(cave, "x1") + LoadedGame::Field(cave, "x2")) / 2 / chunkW);
    vnl::Local chunk = game.Script(scr_world::chunks::vnl_Script_world_get_chunk, cx);
    const double row = std::ceil((LoadedGame::Field(cave, "y2") + 72 - LoadedGame::Field(world, "surface_y")) / tile);
    game.Script(scr_world::chunks::vnl_Script_world_chunk_reach, chunk, row);
    state.counters["rows"] = LoadedGame::Field(chunk, "rows");
    for (auto _ : state) game.Script(scr_world::vnl_Script_world_clear_caves, chunk);
}
BENCHMARK(BM_WorldClearCavesLayer)->Unit(benchmark::kMicrosecond);

}  // namespace caves_bench
