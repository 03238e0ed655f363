// The mycelium controller's per-frame growth work: myc_scan_growths with its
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

#include "game/obj_mycelium_controller/obj_mycelium_controller.h"
#include "game/obj_mycelium_controller/obj_mycelium_controller_standins.h"
#include "game/scr_balance/scr_balance.h"
#include "game/scr_stones/scr_stones.h"
#include "game/scr_upgrades/scr_upgrades.h"
#include "game/scr_visual/scr_visual.h"
#include "game/scr_world/scr_world.h"
#include "game/scr_worldgen/scr_worldgen.h"
#include "runner/Code/GC.h"
#include "runner/Code/RefCountedArray.h"
#include "runner/Function/Function.h"
#include "runner/Object/Object.h"
#include "runner/Room/Room.h"
#include "runner/Runner/GameFile.h"
#include "runner/Script/Link.h"
#include "runner/Script/Script.h"
#include "runner/StartUp.h"
#include "runner/Support/ThreadRecord.h"
#include "runner/Variable/BuiltinVariables.h"
#include "runner/Variable/Constructor.h"
#include "runner/Variable/GlobalObject.h"
#include "runner/Variable/ObjectTable.h"
#include "runner/Variable/QXObjectBase.h"
#include "runner/Variable/VariableNames.h"
#include "runner/Win32/Win32_Main.h"

namespace obj_mycelium_controller {
// The controller's Create event (obj_mycelium_controller.cpp).
void vnl_Object_obj_mycelium_controller_Create_0(CInstance* self, CInstance* other);
}  // namespace obj_mycelium_controller

namespace hyphae_bench {

class LoadedGame {
public:
    LoadedGame() {
        Runner_MarkMainThread();
        ObjectTable_Init();
        for (GCGeneration& g : g_GCGenerations) GCGeneration_Reset(&g);
        g_GCActive = true;
        g_GCRootStack.depth = 0;
        Script_ForgetStaticObjects();
        Function_FreeTable();
        Variable_BuiltIn_Init();
        Wad_SetBuiltinRegistrar(Builtins_RegisterAll);
        Wad_SetDescriptorSource(QXC_GetDescriptor);
        Win32_SetGameFilePath(VN_GAME_DATA_FILE);
        RunnerLoadGame();
        m_ok = Wad_Image() != nullptr && Wad_FirstPass(Wad_Image(), Wad_ImageSize()) && LoadGameData() &&
               PrepareGame();
        if (!m_ok) return;
        Script(scr_balance::vnl_Script_balance_init);
        Script(scr_visual::vnl_Script_visual_init);
        Script(scr_worldgen::vnl_Script_worldgen_init);
        scr_world::ResetForTests();
        Script(scr_world::vnl_Script_world_init, 0);
        obj_mycelium_controller::standins::ResetForTests();
        // The controller's state on the global object: the explored box the
        // harvest widens, the globals it reads, then its Create (no origin
        // knot while the intro plays).
        for (const char* g : {"cam_box_x1", "cam_box_y1", "food", "start_x"}) SetGlobal(g, Num(0));
        SetGlobal("cam_box_x2", Num(1920));
        SetGlobal("cam_box_y2", Num(1080));
        SetGlobal("water_free", Num(1e9));
        SetGlobal("mycelium_length_px", Num(0));
        SetGlobal("water_sources", Builtin("array_create", {Num(0)}));
        SetGlobal("water_infinite", RValue{{0.0}, 0, VALUE_BOOL});
        Script(scr_upgrades::vnl_Script_upgrades_init);
        SetGlobal("intro_active", RValue{{1.0}, 0, VALUE_BOOL});
        obj_mycelium_controller::vnl_Object_obj_mycelium_controller_Create_0(Self(), Self());
    }
    ~LoadedGame() {
        obj_mycelium_controller::standins::ResetForTests();
        scr_world::ResetForTests();
        Script_ForgetStaticObjects();
        Room_FreeAll();
        Object_Free();
        Script_Free();
        RunnerFreeGame();
        Wad_SetDescriptorSource(nullptr);
        Wad_SetBuiltinRegistrar(nullptr);
        Win32_SetGameFilePath(nullptr);
        GC_StopThread();
        for (GCGeneration& g : g_GCGenerations) GCGeneration_Reset(&g);
        Function_FreeTable();
        Variable_Init(0, 0);
        Variable_InitSlotNames(0);
    }
    LoadedGame(const LoadedGame&) = delete;
    LoadedGame& operator=(const LoadedGame&) = delete;

    bool Ok() const { return m_ok; }
    CInstance* Self() { return reinterpret_cast<CInstance*>(g_GlobalObject); }
    template <class... A>
    vnl::Local Script(CompiledScriptFn fn, A&&... a) {
        return vnl::CallScript(Self(), Self(), fn, std::forward<A>(a)...);
    }
    // A builtin of the runner called by name.
    vnl::Local Builtin(const char* name, std::vector<RValue> args) {
        int32_t index = -1;
        vnl::Local r;
        if (!Function_Find(name, &index)) return r;
        const char* rowName = nullptr;
        BuiltinScriptFn fn = nullptr;
        int32_t count = 0;
        Function_GetInfo(index, &rowName, &fn, &count);
        if (fn != nullptr) fn(r, Self(), Self(), int32_t(args.size()), args.data());
        return r;
    }
    static RValue Num(double d) { return RValue{{d}, 0, VALUE_NUMBER}; }
    double Field(const RValue& s, const char* key) {
        const RValue* v = s.pObj->FindVariable(key);
        return v != nullptr && RValue_Kind(v) == VALUE_NUMBER ? v->val : -1;
    }
    void SetGlobal(const char* key, const RValue& value) {
        vnl::Local k;
        RValue_SetString(&k, key);
        Builtin("variable_global_set", {k, value});
    }
    const RValue& Global(const char* key) { return *g_GlobalObject->FindVariable(key); }
    void SetField(const RValue& s, const char* key, const RValue& value) {
        vnl::Local k;
        RValue_SetString(&k, key);
        Builtin("variable_struct_set", {s, k, value});
    }
private:
    bool m_ok = false;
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

BENCHMARK(Growing)->Arg(1)->Arg(10)->Arg(40)->Unit(benchmark::kMicrosecond);
BENCHMARK(Grown)->Arg(1)->Arg(10)->Arg(40)->Unit(benchmark::kMicrosecond);

}  // namespace hyphae_bench
