// Main-thread CPU time a frame of simple draw patterns on the offscreen
// device (1280 x 720), to tell what the software rasteriser charges the
// submitting thread for: draws, triangles, covered area, texture changes.
// The rasteriser threads' own work is not counted (thread CPU time of the
// submitting thread only; the finish that waits for them is outside).
// The runner turns Mesa's GL thread on, which then does that work and leaves
// the submitting thread only the queueing: run with mesa_glthread=false in
// the environment to measure the rasteriser's own charge.
#include <benchmark/benchmark.h>
#include <time.h>

#include <cstring>
#include <vector>

#include "platform/d3d11/D3D11.h"
#include "runner/Graphics/DeviceTexture.h"
#include "runner/Graphics/Graphics.h"
#include "runner/Graphics/RenderStateManager.h"
#include "runner/Graphics_API/DirectX11/DX11_Globals.h"

bool RendererBench_DeviceReady();

namespace llvmpipe_cost {

double CpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

struct V {
    float u, v;
    uint32_t c;
    float x, y, z;
};

void Quad(V* v, float l, float t, float r, float b, uint32_t c = 0xbfffffffu) {
    const V q[6] = {{0, 0, c, l, t, 0}, {1, 0, c, r, t, 0}, {0, 1, c, l, b, 0},
                    {1, 0, c, r, t, 0}, {1, 1, c, r, b, 0}, {0, 1, c, l, b, 0}};
    std::memcpy(v, q, sizeof q);
}

DeviceTexture* g_tex[2] = {nullptr, nullptr};

// range(0): 0 n draws of one small quad, 1 the same alternating two
// textures, 2 one draw of n small quads, 3 one draw of n full-target quads,
// 4 n draws of one full-target quad, 5 one draw of n small quads wholly
// left of the target, 6 one draw of n small untextured quads, 7 n times a
// clear of the back buffer after one small quad, 8 one draw of n small
// quads with the normal blend, every other one clear (alpha 0, left out of
// the batch), 9 the same with every quad sent.
void BM_LlvmpipeCost(benchmark::State& state) {
    if (!RendererBench_DeviceReady()) {
        state.SkipWithError("no device");
        return;
    }
    if (g_tex[0] == nullptr) {
        std::vector<uint32_t> texels(32 * 32, 0x80ffffffu);
        for (auto*& t : g_tex) {
            t = Graphics::CreateTextureFromPixels(texels.data(), texels.size() * 4, 32, 32, nullptr, kSurfaceRGBA8, 0);
            Graphics::MakeTextureResident(t, false, -1);
        }
    }
    const float id[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    Graphics::SetMatrices(id, id, id);
    const int mode = int(state.range(0)), n = int(state.range(1));
    const uint32_t blendStates[3] = {12, 6, 7}, normalBlend[3] = {1, 5, 6};
    uint32_t kept[3];
    for (int k = 0; k < 3; ++k) kept[k] = RenderStateManager::GetRenderState(blendStates[k]);
    const bool halfClear = mode == 8 || mode == 9;
    if (halfClear)
        for (int k = 0; k < 3; ++k) RenderStateManager::SetRenderState(blendStates[k], normalBlend[k]);
    g_DropClearPrimitives = mode != 9;
    for (auto _ : state) {
        const double t0 = CpuSeconds();
        for (int i = 0; i < n; ++i) {
            const float l = -1 + float(i % 40) / 20, t = 1 - float(i / 40 % 22) / 11;
            const bool full = mode == 3 || mode == 4;
            const float dx = mode == 5 ? -3.0f : 0.0f;
            if (mode == 6) {
                // Position and colour only (16-byte vertices).
                struct P {
                    float x, y, z;
                    uint32_t c;
                };
                auto* p = static_cast<P*>(Graphics::AllocVerts(4, nullptr, 16, 6));
                const float r = l + 0.05f, b = t - 0.0889f;
                const P q[6] = {{l, t, 0, ~0u}, {r, t, 0, ~0u}, {l, b, 0, ~0u}, {r, t, 0, ~0u}, {r, b, 0, ~0u}, {l, b, 0, ~0u}};
                std::memcpy(p, q, sizeof q);
                continue;
            }
            if (mode == 7) {
                const float grey[4] = {0.5f, 0.5f, 0.5f, 1};
                Quad(static_cast<V*>(Graphics::AllocVerts(4, g_tex[0], 24, 6)), l, t, l + 0.05f, t - 0.0889f);
                Graphics::Flush();
                g_D3DContext->ClearRenderTargetView(g_BackBufferView, grey);
                continue;
            }
            DeviceTexture* tex = g_tex[mode == 1 ? i & 1 : 0];
            Quad(static_cast<V*>(Graphics::AllocVerts(4, tex, 24, 6)), full ? -1 : l + dx, full ? 1 : t,
                 full ? 1 : l + dx + 0.05f, full ? -1 : t - 0.0889f, halfClear && i % 2 == 1 ? 0x00ffffffu : 0xbfffffffu);
            if (mode == 0 || mode == 4) Graphics::Flush();
        }
        Graphics::Flush();
        const double t1 = CpuSeconds();
        Graphics::NextBatchFrame();
        g_D3DContext->Finish();
        state.SetIterationTime(t1 - t0);
    }
    for (int k = 0; k < 3; ++k) RenderStateManager::SetRenderState(blendStates[k], kept[k]);
    g_DropClearPrimitives = true;
}
BENCHMARK(BM_LlvmpipeCost)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {1, 100}})
    ->ArgNames({"mode", "n"})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace llvmpipe_cost
