// The mycelium controller's shot (Shot: one shot's strands placed) and its
// per-frame growth work: myc_scan_growths with its
// harvests and stone pushes, over 1, 10 and 40 shots of 800 px growing at
// once (each frame ages them one step, from the shot to its finish) against
// the same shots once grown (fully grown, not yet finished, so the scan
// still visits every strand). The cost follows the newly grown segments, not
// the length already grown. The world is generated (the chunk pipeline, seed
// 0); the chunk vertex buffers are built by the strand drawing and are not
// part of it. The game is loaded from its own data file as the world
// benchmarks load it, the controller's Create run on the global object.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "BenchGame.h"
#include "game/obj_mycelium_controller/obj_mycelium_controller.h"
#include "game/scr_upgrades/scr_upgrades.h"

namespace obj_mycelium_controller {
// The controller's Create event (obj_mycelium_controller.cpp).
void vnl_Object_obj_mycelium_controller_Create_0(CInstance* self, CInstance* other);
}  // namespace obj_mycelium_controller

namespace hyphae_bench {

// The game loaded with its tables and world record (the shared set-up), and
// the controller's state on the global object: the explored box the harvest
// widens, the globals it reads, the upgrades, then its Create (no origin knot
// while the intro plays).
class LoadedGame : public bench_game::LoadedGame {
public:
    LoadedGame() {
        if (!Ok()) return;
        for (const char* g : {"cam_box_x1", "cam_box_y1", "food", "start_x"}) SetGlobal(g, Num(0));
        SetGlobal("cam_box_x2", Num(1920));
        SetGlobal("cam_box_y2", Num(1080));
        SetGlobal("water_free", Num(1e9));
        SetGlobal("mycelium_length_px", Num(0));
        SetGlobal("water_sources", Builtin("array_create", {Num(0)}));
        SetGlobal("water_infinite", RValue{{0.0}, 0, VALUE_BOOL});
        SetGlobal("intro_active", RValue{{1.0}, 0, VALUE_BOOL});
        Script(scr_upgrades::vnl_Script_upgrades_init);
        obj_mycelium_controller::vnl_Object_obj_mycelium_controller_Create_0(Self(), Self());
    }
    void SetGlobal(const char* key, const RValue& value) {
        vnl::Local k;
        RValue_SetString(&k, key);
        Builtin("variable_global_set", {k, value});
    }
    const RValue& Global(const char* key) { return *g_GlobalObject->FindVariable(key); }
};

// n free, silent shots of 800 px side by side, fresh (age 0).
void Shoot(LoadedGame& game, int n) {
    game.SetGlobal("myc_bench_opts", game.Builtin("@@NewVNLObject@@", {}));
    const RValue& opts = game.Global("myc_bench_opts");
    game.SetField(opts, "free", RValue{{1.0}, 0, VALUE_BOOL});
    game.SetField(opts, "silent", RValue{{1.0}, 0, VALUE_BOOL});
    game.SetGlobal("myc_active", game.Builtin("array_create", {LoadedGame::Num(0)}));
    game.SetGlobal("myc_growths", game.Builtin("array_create", {LoadedGame::Num(0)}));
    for (int i = 0; i < n; ++i) {
        game.Script(obj_mycelium_controller::vnl_Script_myc_add_growth_from, 300.0 * i, 600, 270, 800, opts);
    }
}
// Every active growth one frame older (the step's ageing).
void Age(LoadedGame& game, double by) {
    const RValue& active = game.Global("myc_active");
    for (int32_t i = 0; i < active.pRefArray->length; ++i) {
        const RValue& g = active.pRefArray->items[i];
        game.SetField(g, "age", LoadedGame::Num(game.Field(g, "age") + by));
    }
}
void SetEach(LoadedGame& game, const char* key, double v) {
    const RValue& active = game.Global("myc_active");
    for (int32_t i = 0; i < active.pRefArray->length; ++i) game.SetField(active.pRefArray->items[i], key, LoadedGame::Num(v));
}

void Growing(benchmark::State& state) {
    LoadedGame game;
    if (!game.Ok()) {
        state.SkipWithError("the game's data file did not load");
        return;
    }
    const int n = int(state.range(0));
    int frame = 0;
    Shoot(game, n);
    SetEach(game, "finish_age", 1e9);
    for (auto _ : state) {
        if (frame == 96) {
            state.PauseTiming();
            Shoot(game, n);
            SetEach(game, "finish_age", 1e9);
            frame = 0;
            state.ResumeTiming();
        }
        Age(game, 1);
        game.Script(obj_mycelium_controller::vnl_Script_myc_scan_growths);
        ++frame;
    }
    state.counters["growths"] = n;
}

void Grown(benchmark::State& state) {
    LoadedGame game;
    if (!game.Ok()) {
        state.SkipWithError("the game's data file did not load");
        return;
    }
    const int n = int(state.range(0));
    Shoot(game, n);
    SetEach(game, "finish_age", 1e9);
    // Grown through once (every harvest and push done), then measured.
    for (int f = 0; f < 200; ++f) {
        Age(game, 1);
        game.Script(obj_mycelium_controller::vnl_Script_myc_scan_growths);
    }
    for (auto _ : state) {
        Age(game, 1);
        game.Script(obj_mycelium_controller::vnl_Script_myc_scan_growths);
    }
    state.counters["growths"] = n;
}

// One free, silent shot of 800 px straight down into the soil from the same
// point, made afresh each time (its main strand, side forks and their
// placement walks); the chunks it reaches are generated before the timing.
void Shot(benchmark::State& state) {
    LoadedGame game;
    if (!game.Ok()) {
        state.SkipWithError("the game's data file did not load");
        return;
    }
    Shoot(game, 1);
    for (auto _ : state) Shoot(game, 1);
}

BENCHMARK(Shot)->Unit(benchmark::kMicrosecond);
BENCHMARK(Growing)->Arg(1)->Arg(10)->Arg(40)->Unit(benchmark::kMicrosecond);
BENCHMARK(Grown)->Arg(1)->Arg(10)->Arg(40)->Unit(benchmark::kMicrosecond);

}  // namespace hyphae_bench
