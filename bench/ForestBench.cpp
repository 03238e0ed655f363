// The forest controller's surface: decorating one surface chunk on its first
// request, and one Draw plus Draw End over a 1920 x 1080 view of decorated
// chunks, against the frame's 16.7 ms at 60 frames a second. The game is
// loaded from its own data file, game_init builds the game's state, and the
// controller's Create runs on a struct standing in for its instance (no room
// is started). The window and renderer are made between the load passes, as
// the runner makes them: the first draw builds the loose stones on a surface.
// The sprite draw builtins are replaced by counters: the draw pass is timed
// without the sprites' own drawing, and its sprite calls are counted.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "BenchGame.h"
#include "BenchWindow.h"
#include "game/obj_forest_controller/obj_forest_controller.h"
#include "game/scr_game/scr_game.h"

namespace forest_bench {

namespace fc = obj_forest_controller;

int64_t g_drawCalls = 0;
void CountDraw(RValue&, CInstance*, CInstance*, int32_t, RValue*) { ++g_drawCalls; }

// The game loaded, game_init run and a controller made; everything put back
// as the runner's shut-down leaves it.
class Forest {
public:
    Forest() {
        m_ok = bench_game::LoadGameInWindow(1280, 720, &m_window);
        if (!m_ok) return;
        scr_world::ResetForTests();
        vnl::CallScript(Self(), Self(), scr_game::vnl_Script_game_init);
        // The controller: a struct kept in a global, so the collector sees it.
        vnl::Local c = Builtin("@@NewVNLObject@@", {});
        SetGlobal("forest_bench_controller", c);
        m_controller = reinterpret_cast<CInstance*>(g_GlobalObject->FindVariable("forest_bench_controller")->pObj);
        fc::vnl_Object_obj_forest_controller_Create_0(m_controller, m_controller);
        m_ok = Member("surface_get_chunk") != nullptr;
    }
    ~Forest() {
        if (m_controller != nullptr) fc::vnl_Object_obj_forest_controller_CleanUp_0(m_controller, m_controller);
        scr_world::ResetForTests();
        bench_game::FreeScripts();
        if (m_window) bench_game::CloseWindow();
        bench_game::FreeRunner();
    }
    Forest(const Forest&) = delete;
    Forest& operator=(const Forest&) = delete;

    bool Ok() const { return m_ok; }
    CInstance* Self() { return bench_game::Self(); }
    CInstance* Controller() { return m_controller; }
    vnl::Local Builtin(const char* name, std::vector<RValue> args) { return bench_game::Builtin(name, std::move(args)); }
    static RValue Num(double d) { return bench_game::Num(d); }
    void SetGlobal(const char* name, const RValue& v) {
        vnl::Local k;
        RValue_SetString(&k, name);
        Builtin("variable_global_set", {k, v});
    }
    const RValue* Member(const char* name) {
        return reinterpret_cast<QXObjectBase*>(m_controller)->FindVariable(name);
    }
    void SetMember(const char* name, const RValue& v) {
        vnl::Local k;
        RValue_SetString(&k, name);
        RValue self{};
        self.kind = VALUE_OBJECT;
        self.pObj = reinterpret_cast<QXObjectBase*>(m_controller);
        Builtin("variable_struct_set", {self, k, v});
    }
    template <class... A>
    vnl::Local Method(const char* name, A&&... a) {
        return vnl::CallMethod(m_controller, m_controller, *Member(name), std::forward<A>(a)...);
    }
    // Forgets every decorated chunk.
    void FreshChunks() { SetMember("surface_chunks", Builtin("@@NewVNLObject@@", {})); }
    int64_t Items(const RValue& chunk) {
        int64_t n = 0;
        for (const char* list : {"trees", "small_trees", "bushes", "plants", "decor_trees", "stumps"}) {
            const RValue* a = chunk.pObj->FindVariable(list);
            if (a != nullptr && RValue_Kind(a) == VALUE_ARRAY) n += a->pRefArray->length;
        }
        return n;
    }

private:
    bool m_ok = false;
    bool m_window = false;
    CInstance* m_controller = nullptr;
};

// One chunk decorated on its first request, cycling over eight indices on
// both sides of the start (the map emptied outside the timing).
void BM_ForestDecorateChunk(benchmark::State& state) {
    Forest forest;
    if (!forest.Ok()) {
        state.SkipWithError("the game's data file did not load");
        return;
    }
    int64_t items = 0, i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        forest.FreshChunks();
        const double index = double(i % 8 - 4);
        ++i;
        state.ResumeTiming();
        const vnl::Local chunk = forest.Method("surface_get_chunk", index);
        state.PauseTiming();
        items += forest.Items(chunk);
        state.ResumeTiming();
    }
    if (items == 0) state.SkipWithError("nothing decorated");
    state.counters["items"] = benchmark::Counter(double(items), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ForestDecorateChunk)->Unit(benchmark::kMicrosecond);

// Draw and Draw End over a 1920 x 1080 view at the start, its chunks (and one
// more on each side) decorated beforehand.
void BM_ForestDrawView(benchmark::State& state) {
    Forest forest;
    if (!forest.Ok()) {
        state.SkipWithError("the game's data file did not load");
        return;
    }
    forest.SetMember("camera_view_x", Forest::Num(-960));
    forest.SetMember("camera_view_y", Forest::Num(0));
    forest.SetMember("camera_width", Forest::Num(1920));
    forest.SetMember("camera_height", Forest::Num(1080));
    for (int i = -3; i <= 2; ++i) forest.Method("surface_get_chunk", double(i));
    const char* kDraws[] = {"draw_sprite_ext", "draw_sprite_part_ext"};
    BuiltinScriptFn originals[2] = {};
    for (int k = 0; k < 2; ++k) {
        int32_t index = -1;
        const char* rowName = nullptr;
        int32_t count = 0;
        if (Function_Find(kDraws[k], &index)) Function_GetInfo(index, &rowName, &originals[k], &count);
        Function_Replace(kDraws[k], CountDraw);
    }
    // One frame before the timing: the first draw builds the loose stones.
    fc::vnl_Object_obj_forest_controller_Draw_0(forest.Controller(), forest.Controller());
    fc::vnl_Object_obj_forest_controller_Draw_73(forest.Controller(), forest.Controller());
    g_drawCalls = 0;
    for (auto _ : state) {
        fc::vnl_Object_obj_forest_controller_Draw_0(forest.Controller(), forest.Controller());
        fc::vnl_Object_obj_forest_controller_Draw_73(forest.Controller(), forest.Controller());
    }
    for (int k = 0; k < 2; ++k) Function_Replace(kDraws[k], originals[k]);
    if (g_drawCalls == 0) state.SkipWithError("nothing drawn");
    state.counters["draw_calls"] = benchmark::Counter(double(g_drawCalls), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ForestDrawView)->Unit(benchmark::kMicrosecond);

}  // namespace forest_bench
