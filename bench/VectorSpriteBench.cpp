// Vector sprites: 100 SWF sprites of 50 fringed meshes each drawn a frame,
// from the cache (one vertex buffer per shape) and through the batch
// (limit 0), anti-aliasing on and off; and cache lookups and evictions
// under a limit that holds half the variants.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/d3d11/D3D11.h"
#include "runner/Function/Function_Graphics.h"
#include "runner/Graphics/Graphics.h"
#include "runner/Graphics_API/DirectX11/DX11_Globals.h"
#include "runner/Run/Run_Main.h"
#include "runner/Sprite/Sprite_Class.h"
#include "runner/Sprite/VectorCache.h"
#include "runner/Sprite/VectorData.h"

bool RendererBench_DeviceReady();

namespace vector_sprite_bench {

// One SWF payload: a shape of `meshes` fringed squares on one frame.
std::vector<uint32_t> Payload(int meshes) {
    std::vector<uint32_t> w;
    auto u = [&](uint32_t v) { w.push_back(v); };
    auto f = [&](float x) {
        uint32_t v;
        std::memcpy(&v, &x, 4);
        w.push_back(v);
    };
    u(0x80000000u), u(8), u(1);
    u(1), u(1), f(0), f(400), f(0), f(400), u(1);
    u(1), u(0), u(uint32_t(meshes));
    u(1), u(0xFF3080C0u);
    for (int m = 0; m < meshes; ++m) {
        const float x = float(m % 10) * 40, y = float(m / 10) * 40;
        const int32_t h[13] = {0, 0, -1, 4, 0, 0, 2, 0, 0, 4, 4, 0, 0};
        for (int32_t v : h) u(uint32_t(v));
        for (float v : {x, y, x + 30, y, x + 30, y + 30, x, y + 30}) f(v);
        for (uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u}) u(i);
        for (uint32_t i : {0u, 1u, 1u, 2u, 2u, 3u, 3u, 0u}) u(i);
        for (float v : {-1.f, -1.f, 1.f, -1.f, 1.f, 1.f, -1.f, 1.f}) f(v);
    }
    u(0), u(1), f(0), f(400), f(0), f(400), u(0), u(0), u(0);
    u(1), f(0), f(400), f(0), f(400);
    u(1), u(0), u(1), u(0), u(256), u(256), u(256), u(256), u(0), u(0), u(0), u(0);
    f(0), f(0), f(0), f(0), f(1), f(0), f(0), f(0), f(1), f(0), u(0), u(0), u(0);
    return w;
}

void BM_VectorSpriteDraw(benchmark::State& state) {
    if (!RendererBench_DeviceReady()) {
        state.SkipWithError("no device");
        return;
    }
    const bool cached = state.range(0) != 0;
    g_SWFAntiAlias = state.range(1) != 0;
    const std::vector<uint32_t> words = Payload(50);
    std::vector<std::unique_ptr<CSprite>> sprites;
    for (int i = 0; i < 100; ++i) {
        sprites.emplace_back(new CSprite());
        sprites.back()->fromGameFile = 0;
        sprites.back()->LoadSWF(reinterpret_cast<const uint8_t*>(words.data()), words.size(), 0, 0);
    }
    VectorCache_ResetSettings();
    if (!cached) VectorCache_SetLimit(0);
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const float pixels[16] = {2.0f / 1280, 0, 0, 0, 0, -2.0f / 720, 0, 0, 0, 0, 0.0001f, 0, -1, 1, 0.5f, 1};
    Graphics::SetMatrices(identity, identity, pixels);
    for (auto _ : state) {
        for (int i = 0; i < 100; ++i)
            sprites[size_t(i)]->DrawSWF(0, 0, 0, float(i % 10) * 120, float(i / 10) * 70, 1, 1, 0, 0xFFFFFF, 1);
        Graphics::Flush();
        Graphics::NextBatchFrame();
        g_D3DContext->Finish();
        ++g_FrameCounter;
    }
    state.counters["variants"] = double(g_VectorCache.variantCount);
    sprites.clear();
    VectorCache_ResetSettings();
    g_SWFAntiAlias = false;
}
BENCHMARK(BM_VectorSpriteDraw)
    ->ArgNames({"cached", "aa"})
    ->Args({1, 0})
    ->Args({0, 0})
    ->Args({1, 1})
    ->Args({0, 1})
    ->Unit(benchmark::kMicrosecond);

// 200 shapes drawn in turn under a limit that holds 100 of their variants:
// every draw finds or builds a variant, evicting the oldest when full.
void BM_VectorCacheChurn(benchmark::State& state) {
    if (!RendererBench_DeviceReady()) {
        state.SkipWithError("no device");
        return;
    }
    const std::vector<uint32_t> words = Payload(1);
    std::vector<std::unique_ptr<CSprite>> sprites;
    for (int i = 0; i < 200; ++i) {
        sprites.emplace_back(new CSprite());
        sprites.back()->fromGameFile = 0;
        sprites.back()->LoadSWF(reinterpret_cast<const uint8_t*>(words.data()), words.size(), 0, 0);
    }
    VectorCache_ResetSettings();
    const int32_t variantBytes = sprites[0]->swfCharacters[0]->shape->totalFillVertices * 16 + 72;
    VectorCache_SetLimit(100 * variantBytes);
    int64_t i = 0;
    for (auto _ : state) {
        // Half the draws reuse a resident variant, half build past the limit.
        const int64_t k = (i & 1) != 0 ? (i / 2) % 200 : 199 - (i / 2) % 50;
        sprites[size_t(k)]->DrawSWF(0, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1);
        g_FrameCounter += 4;
        ++i;
    }
    Graphics::Flush();
    state.counters["variants"] = double(g_VectorCache.variantCount);
    sprites.clear();
    VectorCache_ResetSettings();
}
BENCHMARK(BM_VectorCacheChurn);

}  // namespace vector_sprite_bench
