// The stone queries on the path of every strand sample and the dressing of
// a blob: stone_solid_at over a chunk holding a dressed 300-cell blob (20 x
// 15 cells), before the tile masks exist (whole cells) and after (each tile's
// runs: the masks are set as stone_tiles_init leaves them, here from a
// half-solid pattern, since building them needs a drawing surface), and
// stone_dress_blob of that blob into a fresh holder. The game is loaded from
// its own data file as for the world painting benchmarks.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "BenchGame.h"
#include "game/scr_stones/scr_stones.h"

namespace stone_bench {

// The game loaded as for the world painting benchmarks, with stone helpers.
class StoneGame : public bench_game::LoadedGame {
public:
    // A holder of stone (a chunk's two stone members), empty.
    vnl::Local Holder() {
        vnl::Local h = Builtin("@@NewVNLObject@@", {});
        SetField(h, "stone_cells", Builtin("array_create", {Num(0)}));
        SetField(h, "stone_map", Builtin("@@NewVNLObject@@", {}));
        return h;
    }
    // A finished blob of w x h cells with its top-left cell at (c0, r0).
    vnl::Local Blob(int c0, int r0, int w, int h) {
        vnl::Local set = Builtin("@@NewVNLObject@@", {});
        for (int r = r0; r < r0 + h; ++r) {
            for (int c = c0; c < c0 + w; ++c) {
                vnl::Local key = Script(scr_stones::vnl_Script_stone_cell_key, c, r);
                Builtin("variable_struct_set", {set, key, RValue{{1}, 0, VALUE_BOOL}});
            }
        }
        return Script(scr_stones::vnl_Script_stone_blob_finish, set, c0, c0 + w - 1, r0, r0 + h - 1);
    }
};

// Points over the chunk's first 1024 x 960 pixels (the blob covers the
// cells of columns 2 .. 21, rows 3 .. 17), stepped so that they fall on
// stone and on soil.
void SolidAt(benchmark::State& state, bool masks) {
    StoneGame game;
    if (!game.Ok()) {
        state.SkipWithError("the game's data file did not load");
        return;
    }
    vnl::Local holder = game.Holder();
    game.SetField(*g_GlobalObject->FindVariable("world"), "bench_holder", holder);  // seen by the collector
    vnl::Local blob = game.Blob(2, 3, 20, 15);
    game.Script(scr_stones::vnl_Script_stone_dress_blob, holder, blob, 0);
    if (masks) {
        // 49 tiles, each row solid over its left half and a notch on the right.
        vnl::Local tiles = game.Builtin("array_create", {StoneGame::Num(0)});
        for (int t = 0; t < 49; ++t) {
            vnl::Local mask = game.Builtin("array_create", {StoneGame::Num(0)});
            for (int ly = 0; ly < 48; ++ly) {
                vnl::Local row = vnl::Array(game.Self(), 0, 23 + ly % 8, 30, 40);
                game.Builtin("array_push", {mask, row});
            }
            game.Builtin("array_push", {tiles, mask});
        }
        vnl::Local name;
        RValue_SetString(&name, "stone_tiles");
        game.Builtin("variable_global_set", {name, tiles});
    }
    double x = 0, y = 0;
    int64_t solid = 0;
    for (auto _ : state) {
        solid += vnl::Truth(game.Script(scr_stones::vnl_Script_stone_solid_at, holder, x, y)) ? 1 : 0;
        x += 37.3;
        if (x >= 1024) {
            x -= 1024;
            y += 29.1;
            if (y >= 960) y -= 960;
        }
    }
    state.counters["solid"] = benchmark::Counter(double(solid), benchmark::Counter::kAvgIterations);
    state.SetItemsProcessed(state.iterations());
}
void BM_StoneSolidAtWholeCells(benchmark::State& state) { SolidAt(state, false); }
void BM_StoneSolidAtMasks(benchmark::State& state) { SolidAt(state, true); }
BENCHMARK(BM_StoneSolidAtWholeCells);
BENCHMARK(BM_StoneSolidAtMasks);

// stone_dress_blob of the 300-cell blob into a fresh holder (made outside
// the timing).
void BM_StoneDressBlob300(benchmark::State& state) {
    StoneGame game;
    if (!game.Ok()) {
        state.SkipWithError("the game's data file did not load");
        return;
    }
    vnl::Local blob = game.Blob(2, 3, 20, 15);
    game.SetField(*g_GlobalObject->FindVariable("world"), "bench_blob", blob);
    for (auto _ : state) {
        state.PauseTiming();
        vnl::Local holder = game.Holder();
        state.ResumeTiming();
        game.Script(scr_stones::vnl_Script_stone_dress_blob, holder, blob, 1);
        state.PauseTiming();
        if (holder.pObj->FindVariable("stone_cells")->pRefArray->length != 300) state.SkipWithError("not 300 cells");
        holder = vnl::Local();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * 300);
}
BENCHMARK(BM_StoneDressBlob300)->Unit(benchmark::kMicrosecond);

}  // namespace stone_bench
