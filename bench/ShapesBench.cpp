// Frames of filled rectangles and circles generated on the CPU into the
// batcher (1280 x 720 offscreen target in room pixels), and surface
// target switches (surface_set_target / surface_reset_target pairs). Each
// frame ends with a finish, so the time includes the rasteriser's work.
#include <benchmark/benchmark.h>

#include "platform/d3d11/D3D11.h"
#include "runner/Function/Function_Graphics.h"
#include "runner/Graphics/Shapes.h"
#include "runner/Graphics/Graphics.h"
#include "runner/Graphics/SurfaceTable.h"
#include "runner/Graphics_API/DirectX11/DX11_Globals.h"

// Places shapes on a fixed grid that fits the target, so the work per frame stays the same from
// pass to pass. The two shape benchmarks set the projection through Identity, draw n shapes, flush
// the batch and report the draw calls per frame. The surface benchmark draws nothing and has no
// finish in its loop, so it times just the pair of target calls.
bool RendererBench_DeviceReady();

namespace shapes_bench {

// Room pixels onto the 1280 x 720 target: x right, y down.
void Identity() {
    const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // Row-vector layout with the translation in the last row. x = 0 maps to -1 and 1280 to 1, y =
    // 0 maps to 1 and 720 to -1, and z = 0 lands at depth 0.5.
    const float p[16] = {2.0f / 1280, 0, 0, 0, 0, -2.0f / 720, 0, 0, 0, 0, 0.0001f, 0, -1, 1, 0.5f, 1};
    Graphics::SetMatrices(m, m, p);
}

void BM_FilledRectangles(benchmark::State& state) {
    if (!RendererBench_DeviceReady()) {
        state.SkipWithError("no device");
        return;
    }
    Identity();
    const int n = int(state.range(0));
    const uint64_t draws0 = d3d11::Stats_Draws();
    for (auto _ : state) {
        for (int i = 0; i < n; ++i) {
            // A grid of 100 by 100 cells, each 12.8 by 7.2 pixels. For i = 9999 the corner is
            // (1267.2, 712.8), and the far corner (1277.2, 718.8) is still inside the target.
            const float x = float(i % 100) * 12.8f, y = float(i / 100 % 100) * 7.2f;
            GR_Draw_Rectangle(x, y, x + 10, y + 6, false);
        }
        Graphics::Flush();
        Graphics::NextBatchFrame();
        g_D3DContext->Finish();
    }
    // The baseline taken before the loop removes draws made earlier in the process, so 6 new draws
    // over 3 frames give 2.
    state.counters["draws_per_frame"] = double(d3d11::Stats_Draws() - draws0) / double(state.iterations());
}
BENCHMARK(BM_FilledRectangles)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_FilledCircles(benchmark::State& state) {
    if (!RendererBench_DeviceReady()) {
        state.SkipWithError("no device");
        return;
    }
    Identity();
    GR_Draw_InitCircle();
    const int n = int(state.range(0));
    const uint64_t draws0 = d3d11::Stats_Draws();
    for (auto _ : state) {
        for (int i = 0; i < n; ++i) {
            // 40 columns by 25 rows hold 1000 circles. The last centre is (1264, 705.2), and
            // spacings of 32 and 28.8 exceed the diameter of 24, so neighbours do not overlap.
            const float x = float(i % 40) * 32 + 16, y = float(i / 40 % 25) * 28.8f + 14;
            GR_Draw_Circle(x, y, 12, false);
        }
        Graphics::Flush();
        Graphics::NextBatchFrame();
        g_D3DContext->Finish();
    }
    state.counters["draws_per_frame"] = double(d3d11::Stats_Draws() - draws0) / double(state.iterations());
}
BENCHMARK(BM_FilledCircles)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_SurfaceTargetPairs(benchmark::State& state) {
    if (!RendererBench_DeviceReady()) {
        state.SkipWithError("no device");
        return;
    }
    Graphics::ResetRenderTargets();
    const int32_t s = GR_Surface_Create(256, 256, -1, 6);
    if (s < 0) {
        state.SkipWithError("no surface");
        return;
    }
    for (auto _ : state) {
        GR_Surface_SetTarget(s, -1);
        GR_Surface_ResetTarget();
    }
    // One item is one set and reset pair, so the reported rate is pairs per second.
    state.SetItemsProcessed(int64_t(state.iterations()));
    GR_Surface_Free(s, true);
}
BENCHMARK(BM_SurfaceTargetPairs);

}  // namespace shapes_bench
