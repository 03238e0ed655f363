// Building and painting mazes and rock clusters: world_maze_build of a
// default maze (40 columns, 68 rows deep) and world_cluster_build of a
// radius-28 cluster, each from a fresh record (so from a fresh grid every
// iteration), and world_paint_maze_part of a built maze into a fresh chunk.
// The game is loaded from its own data file as for the stone benchmarks.
#include <benchmark/benchmark.h>

#include "BenchGame.h"
#include "game/scr_stones/scr_stones.h"

namespace maze_bench {

using bench_game::LoadedGame;

vnl::Local Text(const char* s) {
    vnl::Local v;
    RValue_SetString(&v, s);
    return v;
}

// A maze obstacle of 40 columns from column 300, not built (data undefined,
// as the game's surface planning makes it).
vnl::Local Maze(LoadedGame& game, double key) {
    vnl::Local ob = game.Builtin("@@NewVNLObject@@", {});
    game.SetField(ob, "kind", Text("maze"));
    game.SetField(ob, "key", LoadedGame::Num(key));
    game.SetField(ob, "c1", LoadedGame::Num(300));
    game.SetField(ob, "c2", LoadedGame::Num(339));
    game.SetField(ob, "x1", LoadedGame::Num(300 * 48));
    game.SetField(ob, "x2", LoadedGame::Num(340 * 48));
    game.SetField(ob, "data", vnl::Local());
    return ob;
}

// A rock cluster of radius 28 centred on cell (200, 120), not built (data
// undefined, as the game's cluster planning makes it).
vnl::Local Cluster(LoadedGame& game, double key) {
    vnl::Local cl = game.Builtin("@@NewVNLObject@@", {});
    const double col = 200, row = 120, r = 28;
    game.SetField(cl, "kind", Text("cluster"));
    game.SetField(cl, "id", Text("bench_0"));
    game.SetField(cl, "key", LoadedGame::Num(key));
    for (auto [name, v] : {std::pair<const char*, double>{"col", col}, {"row", row}, {"r", r}, {"c1", col - r - 3},
                           {"c2", col + r + 3}, {"x1", (col - r - 3) * 48}, {"y1", (row - r - 3) * 48},
                           {"x2", (col + r + 4) * 48}, {"y2", (row + r + 4) * 48}})
        game.SetField(cl, name, LoadedGame::Num(v));
    game.SetField(cl, "data", vnl::Local());
    return cl;
}

void Build(benchmark::State& state, bool cluster) {
    LoadedGame game;
    if (!game.Ok()) {
        state.SkipWithError("the game's data file did not load");
        return;
    }
    const RValue& world = *g_GlobalObject->FindVariable("world");
    int64_t cells = 0;
    double key = 1;
    for (auto _ : state) {
        state.PauseTiming();
        vnl::Local part = cluster ? Cluster(game, 90000 + key) : Maze(game, key);
        game.SetField(world, "bench_part", part);  // seen by the collector
        key += 1;
        state.ResumeTiming();
        const CompiledScriptFn build = cluster ? CompiledScriptFn(scr_stones::vnl_Script_world_cluster_build)
                                               : CompiledScriptFn(scr_stones::vnl_Script_world_maze_build);
        vnl::Local data = game.Script(build, part);
        state.PauseTiming();
        cells += LoadedGame::Length(data, "entries");
        state.ResumeTiming();
    }
    state.counters["cells"] = benchmark::Counter(double(cells), benchmark::Counter::kAvgIterations);
}
void BM_WorldMazeBuild(benchmark::State& state) { Build(state, false); }
void BM_WorldClusterBuildR28(benchmark::State& state) { Build(state, true); }
BENCHMARK(BM_WorldMazeBuild)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WorldClusterBuildR28)->Unit(benchmark::kMillisecond);

// The built maze painted into a fresh chunk over its middle (chunk 15,
// columns 320 .. 341).
void BM_WorldPaintMazePart(benchmark::State& state) {
    LoadedGame game;
    if (!game.Ok()) {
        state.SkipWithError("the game's data file did not load");
        return;
    }
    const RValue& world = *g_GlobalObject->FindVariable("world");
    vnl::Local part = Maze(game, 1);
    game.SetField(world, "bench_part", part);
    game.Script(scr_stones::vnl_Script_world_maze_build, part);
    int64_t cells = 0;
    for (auto _ : state) {
        state.PauseTiming();
        vnl::Local chunk = game.Chunk(15, 1);
        game.SetField(world, "bench_chunk", chunk);
        state.ResumeTiming();
        game.Script(scr_stones::vnl_Script_world_paint_maze_part, chunk, part);
        state.PauseTiming();
        cells += LoadedGame::Length(chunk, "stone_cells");
        state.ResumeTiming();
    }
    state.counters["cells"] = benchmark::Counter(double(cells), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_WorldPaintMazePart)->Unit(benchmark::kMicrosecond);

}  // namespace maze_bench
