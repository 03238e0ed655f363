// Chunk generation and the world queries on the game loaded from its own
// data file (tables built, a world record made, no test harness): a new chunk
// generated down to layer 5 with the default tuning, world_tile_at and
// world_water_at per call over a generated area (points answered before any
// chunk is looked at, and points read from their chunk), and
// world_collect_food_at with the mycelium's pickup radius.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "game/scr_balance/scr_balance.h"
#include "game/scr_stones/scr_stones.h"
#include "game/scr_visual/scr_visual.h"
#include "game/scr_world/scr_world.h"
#include "game/scr_world/scr_world_chunks.h"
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

namespace world_chunk_bench {

// The game's data file loaded (both passes, its global code), the tables and
// world record made; everything put back as the runner's shut-down leaves it.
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
    }
    ~LoadedGame() {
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
    void SetField(const RValue& s, const char* key, const RValue& value) {
        vnl::Local k;
        RValue_SetString(&k, key);
        Builtin("variable_struct_set", {s, k, value});
    }
    // A fresh all-soft chunk at cx with layers 0 .. layers - 1 generated.
    vnl::Local Chunk(double cx, int layers) {
        const RValue& world = *g_GlobalObject->FindVariable("world");
        vnl::Local chunk = Builtin("@@NewVNLObject@@", {});
        const double rows = layers * Field(world, "layer_rows");
        const double cols = Field(world, "cols");
        SetField(chunk, "cx", Num(cx));
        SetField(chunk, "rows", Num(rows));
        for (const char* list : {"tiles", "amount"}) SetField(chunk, list, Builtin("array_create", {Num(rows * cols), Num(0)}));
        for (const char* list : {"foods", "bones", "stones", "lakes", "stone_cells"}) {
            SetField(chunk, list, Builtin("array_create", {Num(0)}));
        }
        return chunk;
    }
    static int32_t Length(const RValue& chunk, const char* list) {
        const RValue* a = chunk.pObj->FindVariable(list);
        return a != nullptr && RValue_Kind(a) == VALUE_ARRAY ? a->pRefArray->length : 0;
    }

private:
    bool m_ok = false;
};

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
