// The main loop's pacing: how far from its due time each empty frame starts
// when the tick sleeps and spins out the frame period on the real clock.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "runner/Graphics/FrameTiming.h"
#include "runner/Run/FrameOrder.h"
#include "runner/Run/FrameStages.h"
#include "runner/Run/FrameTick.h"
#include "runner/Run/GameSpeed.h"
#include "runner/Support/Timing.h"
#include "runner/Win32/Win32_Main.h"

namespace {

void BM_FrameStartLateness(benchmark::State& state) {
    const bool wasRunning = g_Running;
    const FramePacing savedPacing = g_FramePacing;
    g_Running = true;
    g_FramePacing.timingMethod = 1;
    g_FramePacing.monitorRefreshRate = 1.0e6f;  // never paced by vertical sync
    Run_InitFrameTiming();
    Run_SetFrameHook([](RunnerFrame*) {});  // an empty frame
    GameSpeed_SetFPS(&g_GameSpeed, static_cast<double>(state.range(0)));
    const int64_t period = static_cast<int64_t>(1000000.0 / static_cast<double>(state.range(0)));
    Run_FrameTick();
    int64_t previous = g_FrameTiming.frameStart;
    int64_t total = 0, worst = 0, frames = 0;
    for (auto _ : state) {
        Run_FrameTick();
        const int64_t late = std::llabs(g_FrameTiming.frameStart - previous - period);
        previous = g_FrameTiming.frameStart;
        total += late;
        if (late > worst) worst = late;
        ++frames;
    }
    state.counters["mean_late_us"] = frames > 0 ? static_cast<double>(total) / static_cast<double>(frames) : 0.0;
    state.counters["worst_late_us"] = static_cast<double>(worst);
    Run_SetFrameHook(nullptr);
    g_FramePacing = savedPacing;
    g_Running = wasRunning;
    Run_InitFrameTiming();
    GameSpeed_SetFPS(&g_GameSpeed, 0);
}
BENCHMARK(BM_FrameStartLateness)->Arg(30)->Arg(60)->Arg(240)->Iterations(60)->UseRealTime();

}  // namespace
