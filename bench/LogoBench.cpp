// The logo generator against the game's frame budget (16.7 ms at 60 frames
// a second), on an 18-letter name (the screen's longest):
//   LogoBuild18: logo_build of the name, once per new logo.
//   LogoGrowingFrame18: one growing frame of that model just before it is
//     complete (every blade and ribbon drawn live), on the offscreen driver.
//   LogoFinishedFrame18: one finished frame, the cached surface drawn.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "BenchGame.h"
#include "BenchWindow.h"
#include "game/scr_logo/scr_logo_internal.h"
#include "runner/Graphics/Graphics.h"

void RendererBench_ReleaseDevice();

namespace logo_bench {

constexpr const char* kName = "ABCDEFGHIJKLMNOPQR";

class DrawnGame {
public:
    DrawnGame() {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        RendererBench_ReleaseDevice();
        if (!bench_game::ReadGameFile()) return;
        m_window = bench_game::OpenWindow(1920, 1080);
        if (!m_window) return;
        m_ok = LoadGameData() && PrepareGame();
        if (m_ok) {
            bench_game::Script(scr_visual::vnl_Script_visual_init);
            bench_game::Script(scr_logo::vnl_Script_logo_init);
        }
    }
    ~DrawnGame() {
        bench_game::Script(scr_logo::vnl_Script_logo_drop_surface);
        bench_game::FreeScripts();
        if (m_window) bench_game::CloseWindow();
        bench_game::FreeRunner();
    }
    DrawnGame(const DrawnGame&) = delete;
    DrawnGame& operator=(const DrawnGame&) = delete;
    bool Ok() const { return m_ok; }
    void SetGlobal(const char* key, const RValue& value) {
        vnl::Local k;
        RValue_SetString(&k, key);
        bench_game::Builtin("variable_global_set", {k, value});
    }
    const RValue& Global(const char* key) { return *g_GlobalObject->FindVariable(key); }
    // The name's model as the logo screen holds it, at this progress.
    void Grown(double progress) {
        vnl::Local text;
        RValue_SetString(&text, kName);
        SetGlobal("logo_model", bench_game::Script(scr_logo::vnl_Script_logo_build, text, 5));
        SetGlobal("logo_progress", bench_game::Num(progress));
    }
    void Draw() {
        bench_game::Script(scr_logo::vnl_Script_logo_draw, 960, 530, 1720, 680, 14873582);
        Graphics::Flush();
    }

private:
    bool m_ok = false;
    bool m_window = false;
};

void LogoBuild18(benchmark::State& state) {
    bench_game::LoadedGame game;
    if (!game.Ok()) {
        state.SkipWithError("the game's data file did not load");
        return;
    }
    game.Script(scr_logo::vnl_Script_logo_init);
    vnl::Local text;
    RValue_SetString(&text, kName);
    double blades = 0;
    for (auto _ : state) {
        vnl::Local m = game.Script(scr_logo::vnl_Script_logo_build, text, 5);
        blades = double(bench_game::Length(m, "blades"));
    }
    state.counters["blades"] = blades;
}
BENCHMARK(LogoBuild18)->Unit(benchmark::kMillisecond);

void LogoGrowingFrame18(benchmark::State& state) {
    DrawnGame game;
    if (!game.Ok()) {
        state.SkipWithError("the game's data file did not load with graphics");
        return;
    }
    game.Grown(0);
    const double duration = bench_game::Field(game.Global("logo_model"), "duration");
    game.SetGlobal("logo_progress", bench_game::Num(duration - 0.001));
    for (auto _ : state) game.Draw();
    state.counters["blades"] = double(bench_game::Length(game.Global("logo_model"), "blades"));
}
BENCHMARK(LogoGrowingFrame18)->Unit(benchmark::kMillisecond);

void LogoFinishedFrame18(benchmark::State& state) {
    DrawnGame game;
    if (!game.Ok()) {
        state.SkipWithError("the game's data file did not load with graphics");
        return;
    }
    game.Grown(0);
    game.SetGlobal("logo_progress", bench_game::Num(bench_game::Field(game.Global("logo_model"), "duration")));
    game.Draw();  // paints the surface once
    for (auto _ : state) game.Draw();
}
BENCHMARK(LogoFinishedFrame18)->Unit(benchmark::kMicrosecond);

}  // namespace logo_bench
