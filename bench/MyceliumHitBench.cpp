// The mycelium hit test, myc_get_mycelium_hit: the build menu, the quick
// node and the placement check ask it once a click, the falling leaves and
// the worms once a frame each. Over 10, 40 and 160 grown shots of 800 px
// side by side (each with its side forks), a query next to one strand (a
// hit) and a query off every strand's box (a miss: the widened boxes spare
// the segments). The game is loaded from its own data file, the
// controller's Create run on the global object, as the hyphae benchmark does.
#include <benchmark/benchmark.h>

#include "BenchGame.h"
#include "game/obj_mycelium_controller/obj_mycelium_controller.h"
#include "game/scr_upgrades/scr_upgrades.h"

namespace obj_mycelium_controller {
void vnl_Object_obj_mycelium_controller_Create_0(CInstance* self, CInstance* other);
}  // namespace obj_mycelium_controller

namespace mycelium_hit_bench {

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

// n free, silent shots of 800 px, 300 px apart, fully grown.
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
    const RValue& growths = game.Global("myc_growths");
    for (int32_t i = 0; i < growths.pRefArray->length; ++i) game.SetField(growths.pRefArray->items[i], "age", LoadedGame::Num(1e6));
}

void Query(benchmark::State& state, double x, double y) {
    LoadedGame game;
    if (!game.Ok()) {
        state.SkipWithError("the game's data file did not load");
        return;
    }
    const int n = int(state.range(0));
    Shoot(game, n);
    bool hit = false;
    for (auto _ : state) {
        vnl::Local h = game.Script(obj_mycelium_controller::vnl_Script_myc_get_mycelium_hit, x, y, 12);
        hit = RValue_AsBool(h.pObj->FindVariable("hit"));
        benchmark::DoNotOptimize(hit);
    }
    state.counters["shots"] = n;
    state.counters["hit"] = hit ? 1 : 0;
}

// Beside the middle shot's root, 6 px off its line.
void Hit(benchmark::State& state) { Query(state, 300.0 * (state.range(0) / 2) + 6, 620); }
// Far below every shot.
void Miss(benchmark::State& state) { Query(state, 1000, 5000); }

BENCHMARK(Hit)->Arg(10)->Arg(40)->Arg(160)->Unit(benchmark::kMicrosecond);
BENCHMARK(Miss)->Arg(10)->Arg(40)->Arg(160)->Unit(benchmark::kMicrosecond);

}  // namespace mycelium_hit_bench
