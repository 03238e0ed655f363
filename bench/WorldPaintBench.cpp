// The lakes and salt of one generation layer: world_paint_lakes then
// world_paint_food on a fresh all-soft chunk, as chunk generation paints them,
// for layer 0 (the surface's layer, food near the start) and a deep layer
// (layer 4, in deep soil above the ocean: more anchors and bigger clumps). The game is loaded
// from its own data file with every builtin of the runner, its tables built
// and a world record made, and put away again after each benchmark. World
// hashing through the compiled world_hash01 is measured here too, and so are
// the stone deposits of layer 0 and of the first layer reaching the deep row,
// and a surface wall hollowed round a lake.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "game/scr_balance/scr_balance.h"
#include "game/scr_stones/scr_stones.h"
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

namespace world_paint_bench {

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
        SetField(chunk, "stone_map", Builtin("@@NewVNLObject@@", {}));
        return chunk;
    }
    static int32_t Length(const RValue& chunk, const char* list) {
        const RValue* a = chunk.pObj->FindVariable(list);
        return a != nullptr && RValue_Kind(a) == VALUE_ARRAY ? a->pRefArray->length : 0;
    }

private:
    bool m_ok = false;
};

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

// The stone deposits of one layer on a fresh chunk: layer 0, and the first
// layer that reaches the deep row (56 tries with the default tuning).
void PaintDeposits(benchmark::State& state, bool deep) {
    LoadedGame game;
    if (!game.Ok()) {
        state.SkipWithError("the game's data file did not load");
        return;
    }
    int layer = 0;
    if (deep) {
        const double deepRow = std::floor(game.Script(scr_world::vnl_Script_world_deep_y).val / 48);
        while (layer < 200 && std::floor(game.Script(scr_world::vnl_Script_world_layer_bottom, layer).val / 48) - 1 < deepRow)
            ++layer;
    }
    int64_t cells = 0, cx = 0;
    for (auto _ : state) {
        state.PauseTiming();
        vnl::Local chunk = game.Chunk(double(cx % 5 + 3), layer + 1);
        ++cx;
        state.ResumeTiming();
        game.Script(scr_stones::vnl_Script_world_paint_stone_deposits, chunk, layer);
        state.PauseTiming();
        cells += LoadedGame::Length(chunk, "stone_cells");
        chunk = vnl::Local();
        state.ResumeTiming();
    }
    if (cells == 0) state.SkipWithError("nothing painted");
    state.counters["layer"] = layer;
    state.counters["cells"] = benchmark::Counter(double(cells), benchmark::Counter::kAvgIterations);
}
void BM_StoneDepositsLayer0(benchmark::State& state) { PaintDeposits(state, false); }
void BM_StoneDepositsDeepLayer(benchmark::State& state) { PaintDeposits(state, true); }
BENCHMARK(BM_StoneDepositsLayer0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StoneDepositsDeepLayer)->Unit(benchmark::kMicrosecond);

// A surface wall with a lake inside it, on a fresh chunk far from the start.
void BM_SurfaceWallWithLake(benchmark::State& state) {
    LoadedGame game;
    if (!game.Ok()) {
        state.SkipWithError("the game's data file did not load");
        return;
    }
    const RValue& world = *g_GlobalObject->FindVariable("world");
    const double chunkW = game.Field(world, "chunk_w");
    const double surface = game.Field(world, "surface_y");
    int64_t cells = 0, n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const double cx = double(9 + n % 5);
        ++n;
        vnl::Local chunk = game.Chunk(cx, 1);
        vnl::Local lake = game.Builtin("@@NewVNLObject@@", {});
        for (const auto& [k, v] : std::vector<std::pair<const char*, double>>{
                 {"body_x", cx * chunkW + chunkW / 2 - 30}, {"body_y", surface + 900}, {"body_w", 60}, {"body_h", 40}}) {
            game.SetField(lake, k, LoadedGame::Num(v));
        }
        game.Builtin("array_push", {*chunk.pObj->FindVariable("lakes"), lake});
        state.ResumeTiming();
        game.Script(scr_stones::vnl_Script_world_paint_surface_wall, chunk);
        state.PauseTiming();
        cells += LoadedGame::Length(chunk, "stone_cells");
        chunk = vnl::Local();
        state.ResumeTiming();
    }
    if (cells == 0) state.SkipWithError("nothing painted");
    state.counters["cells"] = benchmark::Counter(double(cells), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_SurfaceWallWithLake)->Unit(benchmark::kMicrosecond);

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
