// One frame of the stinky stench and of the repeller cloud drawing on the
// offscreen device, with the game loaded from its own data file (its window
// and renderer made between the load passes, as the runner does), game_init
// and life_init run, and view 0 showing a 1920 x 1080 camera view:
// - stinky_step and stinky_draw of ten grown stinky mushrooms at width level
//   2 in view (their beams pre-filled before timing);
// - repeller_clouds_draw of two fresh clouds (with their flash), surfaces
//   made before timing.
// Against the whole game's frame of 16.7 ms at 60 frames a second.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "BenchGame.h"
#include "BenchWindow.h"
#include "game/scr_game/scr_game.h"
#include "game/scr_life/scr_life.h"
#include "game/scr_life/scr_life_92.h"
#include "game/scr_life/scr_life_squirrels.h"
#include "game/scr_life/scr_life_consume.h"

namespace life_animals_bench {

class LifeGame {
public:
    LifeGame() {
        m_ok = bench_game::LoadGameInWindow(1280, 720, &m_window);
        if (!m_ok) return;
        scr_world::ResetForTests();
        Script(scr_game::vnl_Script_game_init);
        Script(scr_life::vnl_Script_life_init);
        SetGlobal("wind_dir", Num(1));
        SetGlobal("wind_speed", Num(2));
        SetField(*g_GlobalObject->FindVariable("upgrade_levels"), "stinky_width", Num(2));
        m_camera = Builtin("camera_create_view", {Num(0), Num(0), Num(1920), Num(1080)});
        Builtin("view_set_camera", {Num(0), m_camera});
    }
    ~LifeGame() {
        scr_life::ResetLifeForTests();
        scr_world::ResetForTests();
        bench_game::FreeScripts();
        if (m_window) bench_game::CloseWindow();
        bench_game::FreeRunner();
    }
    LifeGame(const LifeGame&) = delete;
    LifeGame& operator=(const LifeGame&) = delete;

    bool Ok() const { return m_ok; }
    template <class... A>
    vnl::Local Script(CompiledScriptFn fn, A&&... a) {
        return bench_game::Script(fn, std::forward<A>(a)...);
    }
    static vnl::Local Builtin(const char* name, std::vector<RValue> args) {
        return bench_game::Builtin(name, std::move(args));
    }
    static RValue Num(double d) { return bench_game::Num(d); }
    static void SetField(const RValue& s, const char* key, const RValue& v) { bench_game::SetField(s, key, v); }
    static void SetGlobal(const char* name, const RValue& v) {
        vnl::Local k;
        RValue_SetString(&k, name);
        Builtin("variable_global_set", {k, v});
    }
    static vnl::Local Global(const char* name) { return vnl::Local(*g_GlobalObject->FindVariable(name)); }
    // A fully grown mushroom of the type at x on the ground line.
    vnl::Local Mushroom(int type, double x) {
        const double i = vnl::Real(Script(scr_life::vnl_Script_mushroom_add, type, x, 480));
        vnl::Local m(Global("mushrooms").pRefArray->items[int(i)]);
        vnl::Local k;
        RValue_SetString(&k, "born");
        Builtin("variable_struct_remove", {m, k});
        return m;
    }

private:
    bool m_ok = false;
    bool m_window = false;
    vnl::Local m_camera;
};

// what: 0 both, 1 the steps only, 2 the draws only.
void StinkyFrames(benchmark::State& state, int what) {
    LifeGame game;
    if (!game.Ok()) {
        state.SkipWithError("the game's data file did not load with graphics");
        return;
    }
    std::vector<vnl::Local> beams;
    for (int i = 0; i < 10; ++i) beams.push_back(game.Mushroom(5, 200 + i * 160));
    vnl::Local view = game.Script(scr_life::vnl_Script_squirrel_view);
    for (const vnl::Local& m : beams) game.Script(scr_life::vnl_Script_stinky_step, m, view);  // the pre-fill
    for (auto _ : state) {
        if (what != 2) {
            view = game.Script(scr_life::vnl_Script_squirrel_view);
            for (const vnl::Local& m : beams) game.Script(scr_life::vnl_Script_stinky_step, m, view);
        }
        if (what != 1) {
            for (const vnl::Local& m : beams) game.Script(scr_life::vnl_Script_stinky_draw, m);
            Graphics::Flush();
        }
    }
    int64_t particles = 0;
    for (const vnl::Local& m : beams) particles += int64_t(bench_game::Field(*m.pObj->FindVariable("stench"), "n"));
    state.counters["particles"] = double(particles);
}
void BM_StinkyStepAndDrawTenBeams(benchmark::State& state) { StinkyFrames(state, 0); }
void BM_StinkyStepTenBeams(benchmark::State& state) { StinkyFrames(state, 1); }
void BM_StinkyDrawTenBeams(benchmark::State& state) { StinkyFrames(state, 2); }
BENCHMARK(BM_StinkyStepAndDrawTenBeams)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StinkyStepTenBeams)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StinkyDrawTenBeams)->Unit(benchmark::kMillisecond);

void BM_RepellerCloudsDrawTwoFresh(benchmark::State& state) {
    LifeGame game;
    if (!game.Ok()) {
        state.SkipWithError("the game's data file did not load with graphics");
        return;
    }
    game.Script(scr_life::vnl_Script_repeller_cloud_fire, game.Mushroom(2, 700), 1);
    game.Script(scr_life::vnl_Script_repeller_cloud_fire, game.Mushroom(2, 1300), -1);
    game.Script(scr_life::vnl_Script_repeller_clouds_draw, 0, 1920);  // the sprites and surfaces
    Graphics::Flush();
    for (auto _ : state) {
        game.Script(scr_life::vnl_Script_repeller_clouds_draw, 0, 1920);
        Graphics::Flush();
    }
}
BENCHMARK(BM_RepellerCloudsDrawTwoFresh)->Unit(benchmark::kMillisecond);

// squirrel_art_init as the first life_draw runs it: the three trees' trunks
// traced from one read-back (a buffer_peek per pixel tested) and the
// squirrel's frames copied into a sprite of their own. What it made is
// forgotten outside the timing, so each iteration runs the whole set-up.
void BM_SquirrelArtInit(benchmark::State& state) {
    LifeGame game;
    if (!game.Ok()) {
        state.SkipWithError("the game's data file did not load with graphics");
        return;
    }
    const auto forget = [&game] {
        vnl::Local key;
        RValue_SetString(&key, "squirrel_frames");
        const vnl::Local frames = LifeGame::Builtin("variable_global_get", {key});
        if (RValue_Kind(&frames) != VALUE_UNDEFINED && vnl::Truth(LifeGame::Builtin("sprite_exists", {frames})))
            LifeGame::Builtin("sprite_delete", {frames});
        for (const char* name : {"squirrel_frames", "squirrel_trunks", "squirrel_art_ready"})
            LifeGame::SetGlobal(name, vnl::Local());
    };
    for (auto _ : state) {
        state.PauseTiming();
        forget();
        state.ResumeTiming();
        game.Script(scr_life::vnl_Script_squirrel_art_init);
    }
    vnl::Local key;
    RValue_SetString(&key, "squirrel_trunks");
    const vnl::Local trunks = LifeGame::Builtin("variable_global_get", {key});
    state.counters["trees"] = vnl::Real(LifeGame::Builtin("variable_struct_names_count", {trunks}));
    forget();
}
BENCHMARK(BM_SquirrelArtInit)->Unit(benchmark::kMillisecond);

}  // namespace life_animals_bench
