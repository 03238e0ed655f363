// The weather's frame at full rain and the loose stones' step, against the
// game's frame budget (16.7 ms at 60 frames a second).
//   WeatherFullRain: weather_step, weather_draw_back and weather_draw_front
//     in a 1920 x 1080 view above the surface, the rain held at intensity 1
//     with all 560 drops falling and the ring and spray lists kept full, on
//     the offscreen driver.
//   StonesStep50: stones_step with 50 moving stones in one chunk (each
//     moving stone checks the other 49 for overlap); drag 1 keeps them moving.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "BenchGame.h"
#include "BenchWindow.h"
#include "game/scr_stones/scr_stones_loose.h"
#include "game/scr_weather/scr_weather.h"
#include "game/scr_world/scr_world_chunks.h"

void RendererBench_ReleaseDevice();

namespace weather_bench {

// The game's data file loaded with a window and renderer on the offscreen
// driver and its tables made; everything put back afterwards.
class DrawnGame {
public:
    DrawnGame() {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        RendererBench_ReleaseDevice();
        if (!bench_game::ReadGameFile()) return;
        m_window = bench_game::OpenWindow(1920, 1080);
        if (!m_window) return;
        m_ok = LoadGameData() && PrepareGame();
        if (m_ok) bench_game::InitWorld();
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

private:
    bool m_ok = false;
    bool m_window = false;
};

void WeatherFullRain(benchmark::State& state) {
    DrawnGame game;
    if (!game.Ok()) {
        state.SkipWithError("the game's data file did not load with graphics");
        return;
    }
    using bench_game::Num;
    vnl::Local name;
    RValue_SetString(&name, "wind_dir");
    bench_game::Builtin("variable_global_set", {name, Num(1)});
    RValue_SetString(&name, "wind_speed");
    bench_game::Builtin("variable_global_set", {name, Num(2)});
    bench_game::Script(scr_weather::vnl_Script_weather_init);
    const RValue& w = *g_GlobalObject->FindVariable("weather");
    bench_game::SetField(w, "phase", Num(2));
    bench_game::SetField(w, "intensity", Num(1));
    bench_game::SetField(w, "gloom", Num(1));
    const RValue& visual = *g_GlobalObject->FindVariable("visual");
    bench_game::SetField(visual, "rain_splash_chance", Num(1));
    const double x = 1000, y = -400, vw = 1920, vh = 1080;
    auto frame = [&] {
        bench_game::SetField(w, "timer", Num(1000));
        bench_game::Script(scr_weather::vnl_Script_weather_step, x, y, vw, vh);
        bench_game::Script(scr_weather::vnl_Script_weather_draw_back, x, y, vw, vh);
        bench_game::Script(scr_weather::vnl_Script_weather_draw_front, x, y, vw, vh);
    };
    for (int i = 0; i < 120; ++i) frame();  // the drops spread, the ring and spray lists fill
    for (auto _ : state) frame();
    state.counters["rings"] = double(bench_game::Length(w, "splashes"));
    state.counters["spray"] = double(bench_game::Length(w, "spray"));
}
BENCHMARK(WeatherFullRain)->Unit(benchmark::kMicrosecond);

void StonesStep50(benchmark::State& state) {
    bench_game::LoadedGame game;
    if (!game.Ok()) {
        state.SkipWithError("the game's data file did not load");
        return;
    }
    using bench_game::Num;
    // Seven kinds of radius 12, body 7, as the sheet's stones measure about.
    vnl::Local kinds = game.Builtin("array_create", {Num(0)});
    for (int k = 0; k < 7; ++k) {
        vnl::Local rec = game.Builtin("@@NewVNLObject@@", {});
        game.SetField(rec, "radius", Num(12));
        game.SetField(rec, "body", Num(7));
        game.Builtin("array_push", {kinds, rec});
    }
    vnl::Local name;
    RValue_SetString(&name, "stone_kinds");
    game.Builtin("variable_global_set", {name, kinds});
    RValue_SetString(&name, "stone_reach");
    game.Builtin("variable_global_set", {name, Num(12)});
    const RValue& worldgen = *g_GlobalObject->FindVariable("worldgen");
    game.SetField(worldgen, "stone_drag", Num(1));
    vnl::Local chunk = game.Script(scr_world::chunks::vnl_Script_world_get_chunk, 0);
    game.SetField(chunk, "stones", game.Builtin("array_create", {Num(0)}));
    const RValue* stones = chunk.pObj->FindVariable("stones");
    for (int i = 0; i < 50; ++i) {
        vnl::Local s = game.Builtin("@@NewVNLObject@@", {});
        for (const auto& [k, v] : std::vector<std::pair<const char*, double>>{
                 {"cx", 0}, {"kind", double(i % 7)}, {"x", 20.0 + i * 19.5}, {"y", 700.0 + (i % 5) * 9}, {"angle", 0},
                 {"side", 1}, {"vx", 0.01}, {"vy", 0}, {"spin", 1}}) {
            game.SetField(s, k, Num(v));
        }
        game.SetField(s, "moving", RValue{{0}, 0, VALUE_BOOL});
        game.Builtin("array_push", {*stones, s});
        game.Script(scr_stones::vnl_Script_stones_wake, s);
    }
    for (auto _ : state) game.Script(scr_stones::vnl_Script_stones_step);
    state.counters["moving"] = double(g_GlobalObject->FindVariable("stones_moving")->pRefArray->length);
}
BENCHMARK(StonesStep50)->Unit(benchmark::kMicrosecond);

}  // namespace weather_bench
