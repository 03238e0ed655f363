// The migration cinematic's planet scene, against the game's frame budget
// (16.7 ms at 60 frames a second): the scene is built in one frame.
//   CinePlanetStart: cine_planet_start with a fixed seed at 1920 x 1080
//     (260 stars, the strands grown to about 9000 pieces).
//   CineDrawFullScene: one cine_draw of that scene with every strand shown
//     (scene time 3 s of "play"), on the offscreen driver, the batch flushed
//     as the frame's end does.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "BenchGame.h"
#include "BenchWindow.h"
#include "game/scr_game/scr_game_progression.h"
#include "runner/Graphics/Graphics.h"

void RendererBench_ReleaseDevice();

namespace cinematic_bench {

class DrawnGame {
public:
    DrawnGame() {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        RendererBench_ReleaseDevice();
        if (!bench_game::ReadGameFile()) return;
        m_window = bench_game::OpenWindow(1920, 1080);
        if (!m_window) return;
        m_ok = LoadGameData() && PrepareGame();
        if (!m_ok) return;
        bench_game::InitWorld();
        bench_game::Builtin("display_set_gui_size", {bench_game::Num(1920), bench_game::Num(1080)});
        bench_game::Script(scr_game::vnl_Script_tasks_init);
        const vnl::Local cine = bench_game::Builtin("@@NewVNLObject@@", {});
        bench_game::SetField(cine, "alpha", bench_game::Num(1));
        bench_game::SetField(*g_GlobalObject->FindVariable("tasks"), "cine", cine);
    }
    ~DrawnGame() {
        scr_world::ResetForTests();
        bench_game::FreeScripts();
        if (m_window) bench_game::CloseWindow();
        bench_game::FreeRunner();
    }
    DrawnGame(const DrawnGame&) = delete;
    DrawnGame& operator=(const DrawnGame&) = delete;
    bool Ok() const { return m_ok; }
    // The scene built from seed 42.
    static void Build() {
        bench_game::Builtin("random_set_seed", {bench_game::Num(42)});
        bench_game::Script(scr_game::vnl_Script_cine_planet_start);
    }
    static const RValue& Cine() { return *g_GlobalObject->FindVariable("tasks")->pObj->FindVariable("cine"); }

private:
    bool m_ok = false;
    bool m_window = false;
};

void CinePlanetStart(benchmark::State& state) {
    DrawnGame game;
    if (!game.Ok()) {
        state.SkipWithError("the game's data file did not load with graphics");
        return;
    }
    for (auto _ : state) DrawnGame::Build();
    state.counters["pieces"] = double(bench_game::Length(DrawnGame::Cine(), "segs"));
}
BENCHMARK(CinePlanetStart)->Unit(benchmark::kMillisecond);

void CineDrawFullScene(benchmark::State& state) {
    DrawnGame game;
    if (!game.Ok()) {
        state.SkipWithError("the game's data file did not load with graphics");
        return;
    }
    DrawnGame::Build();
    bench_game::SetField(DrawnGame::Cine(), "t", bench_game::Num(3));
    for (auto _ : state) {
        bench_game::Script(scr_game::vnl_Script_cine_draw);
        Graphics::Flush();
        Graphics::NextBatchFrame();
    }
    state.counters["pieces"] = double(bench_game::Length(DrawnGame::Cine(), "segs"));
}
BENCHMARK(CineDrawFullScene)->Unit(benchmark::kMillisecond);

}  // namespace cinematic_bench
