// One headless UI frame of the debug overlay with the frame-rate window open
// (full history rings of five blocks, plain and stacked) against an empty UI
// frame, and the plot layer drawing one line of 2000 points.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include "runner/Debug/DebugOverlay.h"
#include "runner/Debug/FPSWindow.h"
#include "runner/Debug/PlotLayer.h"
#include "runner/Function/Function_Debug.h"
#include "runner/Option/Options.h"
#include "support/ImGuiFrame.h"

namespace debug_windows_bench {

// Five blocks of a typical frame, "Total" first.
void SetBlocks() {
    DebugOverlayState& o = g_DebugOverlay;
    const int64_t s = 1'000'000;
    o.frameTimeScale = 66666.664f;
    o.frameStartTime = s;
    o.realFrameRate = 60;
    o.blockCount = 5;
    o.blocks[0] = {s, s + 12'000, kTimingColourTotal, "Total"};
    o.blocks[1] = {s + 100, s + 900, kTimingColourGarbageCollector, "Garbage Collector"};
    o.blocks[2] = {s + 900, s + 3'000, kTimingColourIO, "IO&Quor"};
    o.blocks[3] = {s + 3'000, s + 9'000, kTimingColourUpdate, "Update"};
    o.blocks[4] = {s + 9'000, s + 11'500, kTimingColourDraw, "Draw"};
}

void BM_UIFrameEmpty(benchmark::State& state) {
    ImGuiFrame frame;
    for (auto _ : state) {
        frame.Frame();
        benchmark::DoNotOptimize(frame.Render());
    }
}
BENCHMARK(BM_UIFrameEmpty);

// state.range(0): 1 for the stacked plot (a line per block).
void BM_UIFrameWithFPSWindow(benchmark::State& state) {
    const DebugOverlayState saved = g_DebugOverlay;
    const uint32_t flags[2] = {g_DebugOverlayFlags[0], g_DebugOverlayFlags[1]};
    g_DebugOverlayFlags[0] = kDebugOverlayShown | kDebugWindowFps;
    g_DebugOverlayFlags[1] = 0;
    SetBlocks();
    ImGuiFrame frame;
    auto window = std::make_unique<VNFPSWindow>();
    window->stacked = state.range(0) != 0;
    window->framesToSkip = 0;
    auto run = [&] {
        frame.Frame();
        window->LoadVisibility();
        window->PreDraw();
        window->Draw();
        benchmark::DoNotOptimize(frame.Render());
        window->SyncVisibility();
    };
    for (int i = 0; i < 2100; ++i) run();  // rings full
    for (auto _ : state) run();
    g_DebugOverlay = saved;
    g_DebugOverlayFlags[0] = flags[0];
    g_DebugOverlayFlags[1] = flags[1];
    VNPlot::ResetForTests();
}
BENCHMARK(BM_UIFrameWithFPSWindow)->Arg(0)->Arg(1);

void BM_PlotLine2000(benchmark::State& state) {
    ImGuiFrame frame;
    float xs[2000], ys[2000];
    for (int i = 0; i < 2000; ++i) {
        xs[i] = float(i);
        ys[i] = std::sin(float(i) * 0.01f);
    }
    for (auto _ : state) {
        frame.Frame();
        ImGui::SetNextWindowSize(ImVec2(800, 300));
        ImGui::Begin("bench");
        if (VNPlot::BeginPlot("##bench", ImVec2(-1, 200))) {
            VNPlot::SetupAxes(nullptr, nullptr, VNPlot::AxisFlags_AutoFit, VNPlot::AxisFlags_AutoFit);
            VNPlot::PlotLine("line", xs, ys, 2000);
            VNPlot::EndPlot();
        }
        ImGui::End();
        benchmark::DoNotOptimize(frame.Render());
    }
    VNPlot::ResetForTests();
}
BENCHMARK(BM_PlotLine2000);

}  // namespace debug_windows_bench
