// The HUD's full-screen drawings per frame, against the frame's 16.7 ms: the
// title vignette (49 x 28 weights, up to 1,296 cells of six vertices) and
// the debug panel (every tuning key sorted and listed) on a 1920 x 1080 GUI.
// The game is loaded from its own data file and game_init builds its state;
// a struct holding the HUD's palette stands in for the HUD instance. The draw
// builtins are replaced by counters, so the drawing code is timed without
// the renderer.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "BenchGame.h"
#include "game/obj_hud/obj_hud.h"
#include "game/scr_game/scr_game.h"

namespace hud_screens_bench {

int64_t g_drawCalls = 0;
void CountDraw(RValue&, CInstance*, CInstance*, int32_t, RValue*) { ++g_drawCalls; }

// The game loaded with game_init run, the named draw builtins counting
// instead of drawing; all put back afterwards.
class Screens {
public:
    explicit Screens(std::vector<const char*> draws) : m_draws(std::move(draws)) {
        m_ok = bench_game::LoadGame();
        if (!m_ok) return;
        scr_world::ResetForTests();
        bench_game::Script(scr_game::vnl_Script_game_init);
        vnl::Local hud = bench_game::Builtin("@@NewVNLObject@@", {});
        SetGlobal("hud_screens_bench_hud", hud);
        m_hud = reinterpret_cast<CInstance*>(g_GlobalObject->FindVariable("hud_screens_bench_hud")->pObj);
        const std::pair<const char*, double> palette[] = {{"hud_color_ink", 14873582}, {"hud_color_dim", 8689804},
                                                          {"hud_color_good", 9098922}, {"hud_color_panel", 1185298}};
        for (const auto& [name, v] : palette) bench_game::SetField(hud, name, bench_game::Num(v));
        bench_game::Builtin("display_set_gui_size", {bench_game::Num(1920), bench_game::Num(1080)});
        for (const char* name : m_draws) {
            int32_t index = -1;
            const char* rowName = nullptr;
            int32_t count = 0;
            BuiltinScriptFn original = nullptr;
            if (Function_Find(name, &index)) Function_GetInfo(index, &rowName, &original, &count);
            m_originals.push_back(original);
            Function_Replace(name, CountDraw);
        }
        g_drawCalls = 0;
    }
    ~Screens() {
        for (size_t k = 0; k < m_originals.size(); ++k) Function_Replace(m_draws[k], m_originals[k]);
        if (!m_ok) return;
        scr_world::ResetForTests();
        bench_game::FreeScripts();
        bench_game::FreeRunner();
    }
    Screens(const Screens&) = delete;
    Screens& operator=(const Screens&) = delete;

    bool Ok() const { return m_ok; }
    CInstance* Hud() const { return m_hud; }
    static void SetGlobal(const char* name, const RValue& v) {
        vnl::Local k;
        RValue_SetString(&k, name);
        bench_game::Builtin("variable_global_set", {k, v});
    }
    obj_hud::PassValues Pass() const {
        obj_hud::PassValues pass;
        pass.gw = 1920, pass.gh = 1080;
        return pass;
    }

private:
    std::vector<const char*> m_draws;
    std::vector<BuiltinScriptFn> m_originals;
    bool m_ok = false;
    CInstance* m_hud = nullptr;
};

void BM_HudTitleVignette(benchmark::State& state) {
    Screens screens({"draw_primitive_begin", "draw_vertex_colour", "draw_primitive_end"});
    if (!screens.Ok()) {
        state.SkipWithError("the game's data file did not load");
        return;
    }
    Screens::SetGlobal("title_alpha", bench_game::Num(1));
    const obj_hud::PassValues pass = screens.Pass();
    for (auto _ : state) obj_hud::vignette::Vignette(screens.Hud(), screens.Hud(), pass);
    if (g_drawCalls == 0) state.SkipWithError("nothing drawn");
    state.counters["draw_calls"] = benchmark::Counter(double(g_drawCalls), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_HudTitleVignette)->Unit(benchmark::kMicrosecond);

void BM_HudDebugPanel(benchmark::State& state) {
    Screens screens({"draw_text_transformed", "draw_rectangle"});
    if (!screens.Ok()) {
        state.SkipWithError("the game's data file did not load");
        return;
    }
    const obj_hud::PassValues pass = screens.Pass();
    for (auto _ : state) obj_hud::debug::DebugPanel(screens.Hud(), screens.Hud(), pass);
    if (g_drawCalls == 0) state.SkipWithError("nothing drawn");
    state.counters["draw_calls"] = benchmark::Counter(double(g_drawCalls), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_HudDebugPanel)->Unit(benchmark::kMicrosecond);

}  // namespace hud_screens_bench
