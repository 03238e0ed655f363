// The worms and the off-screen yield, with the game loaded from its own data
// file (window and renderer made between the load passes), game_init and
// life_init run and view 0 showing a 1920 x 1080 camera view over the top
// of the soil band:
// - worms_step and worms_draw (on the offscreen target) of 16 crawling worms
//   in view, with a full trail of 8000 points in view (kept alive);
// - life_far_step's recompute measuring 2000 finished growths of 20 points
//   each (marks and pictures reset outside the timing), and the recompute
//   once all are measured.
// Target: under 0.5 ms a frame for the worms' step and draw together.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "BenchGame.h"
#include "BenchWindow.h"
#include "game/scr_game/scr_game.h"
#include "game/scr_life/scr_life.h"
#include "game/scr_life/scr_life_worms.h"
#include "runner/Room/Room.h"

namespace worms_bench {

class WormsGame {
public:
    WormsGame() {
        m_ok = bench_game::LoadGameInWindow(1280, 720, &m_window);
        if (!m_ok) return;
        scr_world::ResetForTests();
        Script(scr_game::vnl_Script_game_init);
        Script(scr_life::vnl_Script_life_init);
        m_camera = Builtin("camera_create_view", {Num(0), Num(400), Num(1920), Num(1080)});
        Builtin("view_set_camera", {Num(0), m_camera});
        // Soft soil everywhere: the worms keep crawling.
        scr_life::worms::SetWorldForTests([](double, double) { return 0.0; }, [](double, double) { return false; });
    }
    ~WormsGame() {
        scr_life::worms::SetWorldForTests(nullptr, nullptr);
        scr_life::ResetLifeForTests();
        scr_world::ResetForTests();
        bench_game::FreeScripts();
        if (m_window) bench_game::CloseWindow();
        bench_game::FreeRunner();
    }
    WormsGame(const WormsGame&) = delete;
    WormsGame& operator=(const WormsGame&) = delete;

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
    static vnl::Local Global(const char* name) { return vnl::Local(*g_GlobalObject->FindVariable(name)); }
    static vnl::Local Struct() { return Builtin("@@NewVNLObject@@", {}); }
    static void SetGlobal(const char* name, const RValue& v) {
        vnl::Local k;
        RValue_SetString(&k, name);
        Builtin("variable_global_set", {k, v});
    }

private:
    bool m_ok = false;
    bool m_window = false;
    vnl::Local m_camera;
};

void WormFrames(benchmark::State& state, int what) {
    WormsGame game;
    if (!game.Ok()) {
        state.SkipWithError("the game's data file did not load with graphics");
        return;
    }
    for (int i = 0; i < 16; ++i) game.Script(scr_life::vnl_Script_worm_add, 100 + i * 110, 700 + (i % 4) * 150, i * 40);
    const vnl::Local trail = game.Global("worm_trail");
    for (int i = 0; i < 8000; ++i) {
        vnl::Local p = game.Struct();
        game.SetField(p, "x", game.Num(i % 1900));
        game.SetField(p, "y", game.Num(600 + (i / 1900) * 100));
        // Drawn alone, the points keep their spread of lives; stepped, they never expire.
        game.SetField(p, "life", game.Num(what == 2 ? 1 + i % 900 : 1e12));
        game.Builtin("array_push", {trail, p});
    }
    game.SetGlobal("worm_timer", game.Num(1e12));
    for (auto _ : state) {
        if (what != 2) game.Script(scr_life::vnl_Script_worms_step);
        if (what != 1) {
            game.Script(scr_life::vnl_Script_worms_draw, 0, 400, 1920, 1080);
            Graphics::Flush();
        }
    }
    state.counters["worms"] = double(game.Global("worms").pRefArray->length);
    state.counters["trail"] = double(game.Global("worm_trail").pRefArray->length);
}
void BM_WormsStepAndDraw16(benchmark::State& state) { WormFrames(state, 0); }
void BM_WormsStep16(benchmark::State& state) { WormFrames(state, 1); }
void BM_WormsDraw16(benchmark::State& state) { WormFrames(state, 2); }
BENCHMARK(BM_WormsStepAndDraw16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WormsStep16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WormsDraw16)->Unit(benchmark::kMillisecond);

// what: 0 a recompute that measures every growth, 1 a recompute with all
// measured already.
void FarRecompute(benchmark::State& state, int what) {
    WormsGame game;
    if (!game.Ok()) {
        state.SkipWithError("the game's data file did not load with graphics");
        return;
    }
    // A bare room to hold the mycelium controller the step looks for; it goes
    // (and its instance with it) before the game is freed.
    CRoom room;
    CRoom* const previous = g_RunRoom;
    g_RunRoom = &room;
    const vnl::Local ctrl = game.Builtin("instance_create_depth", {game.Num(0), game.Num(480), game.Num(0), game.Num(4)});
    if (!vnl::Truth(game.Builtin("instance_exists", {game.Num(4)}))) {
        g_RunRoom = previous;
        state.SkipWithError("no mycelium controller instance");
        return;
    }
    vnl::Local growths = game.Builtin("array_create", {game.Num(0)});
    for (int g = 0; g < 2000; ++g) {
        vnl::Local growth = game.Struct();
        vnl::Local branch = game.Struct();
        vnl::Local points = game.Builtin("array_create", {game.Num(0)});
        for (int i = 0; i < 20; ++i) {
            vnl::Local p = game.Struct();
            game.SetField(p, "x", game.Num(g * 37.0 + i * 9));
            game.SetField(p, "y", game.Num(500 + (g % 50) * 20 + i * 6));
            game.Builtin("array_push", {points, p});
        }
        game.SetField(branch, "points", points);
        vnl::Local branches = game.Builtin("array_create", {game.Num(1), branch});
        game.SetField(growth, "branches", branches);
        game.SetField(growth, "finished", vnl::Bool(true));
        // No vertex buffer yet, as every growth the game makes starts.
        game.SetField(growth, "vbuf", game.Num(-1));
        game.Builtin("array_push", {growths, growth});
    }
    vnl::Local key;
    RValue_SetString(&key, "myc_growths");
    game.Builtin("variable_instance_set", {ctrl, key, growths});
    game.SetField(game.Global("upgrade_levels"), "unlock_protein", game.Num(1));
    game.SetField(game.Global("upgrade_levels"), "unlock_absorption", game.Num(1));
    vnl::Local mark;
    RValue_SetString(&mark, "far_measured");
    if (what == 1) game.Script(scr_life::vnl_Script_life_far_step);
    for (auto _ : state) {
        state.PauseTiming();
        if (what == 0) {
            for (int g = 0; g < 2000; ++g) game.Builtin("variable_struct_remove", {growths.pRefArray->items[g], mark});
            game.Script(scr_life::vnl_Script_life_far_init);
        } else {
            game.SetGlobal("far_timer", game.Num(0));
        }
        state.ResumeTiming();
        game.Script(scr_life::vnl_Script_life_far_step);
    }
    state.counters["scan"] = vnl::Real(game.Global("far_scan_from"));
    g_RunRoom = previous;
}
void BM_FarRecomputeMeasuring2000Growths(benchmark::State& state) { FarRecompute(state, 0); }
void BM_FarRecomputeMeasured2000Growths(benchmark::State& state) { FarRecompute(state, 1); }
BENCHMARK(BM_FarRecomputeMeasuring2000Growths)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FarRecomputeMeasured2000Growths)->Unit(benchmark::kMillisecond);

}  // namespace worms_bench
