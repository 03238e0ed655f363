// Frames of N textured, alpha-blended 32 x 32 quads (24-byte vertices, one
// texture) into a 1280 x 720 back buffer on the offscreen driver: through
// the batcher (AllocVerts, Flush, NextBatchFrame), and beside it the same
// vertices streamed straight through the device layer (one buffer map, one
// draw). Each frame ends with a finish, so the time includes the
// rasteriser's work. Counters: draw calls and bytes mapped per frame.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/d3d11/D3D11.h"
#include "platform/win32/Window.h"
#include "runner/Graphics/Graphics.h"
#include "runner/Graphics/RenderStateManager.h"
#include "runner/Graphics_API/DirectX11/DX11_Globals.h"
#include "runner/Win32/SharedRunnerBlock.h"

namespace renderer_bench {

struct Vertex {
    float u, v;
    uint32_t colour;
    float x, y, z;
};

struct Scene {
    void* window = nullptr;
    d3d11::ShaderResourceView* texture = nullptr;
    bool ok = false;

    Scene() {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        SharedRunnerBlock_Init();
        window = win32::CreateGameWindow("bench", 1280, 720, true);
        if (window == nullptr || !Graphics::InitGraphics(window, 1280, 720, 0)) return;
        std::vector<uint32_t> texels(32 * 32, 0x80ffffffu);
        d3d11::Texture2DDesc d{32, 32, 1, 1, d3d11::FORMAT_R8G8B8A8_UNORM, {1, 0}, d3d11::USAGE_DEFAULT,
                               d3d11::BIND_SHADER_RESOURCE, 0, 0};
        d3d11::SubresourceData init{texels.data(), 32 * 4, 0};
        d3d11::Texture2D* t = nullptr;
        if (d3d11::Failed(GR_D3D_Device->CreateTexture2D(&d, &init, &t))) return;
        GR_D3D_Device->CreateShaderResourceView(t, &texture);
        t->Release();
        ok = texture != nullptr;
    }
};

Scene& TheScene() {
    static Scene scene;
    return scene;
}

// Quad i of a grid over the target, in clip space (the matrices are
// identities), as two triangles.
void WriteQuad(Vertex* v, int i) {
    int cols = 1280 / 32, rows = 720 / 32;
    int cx = i % cols, cy = (i / cols) % rows;
    float l = cx * 32 / 640.0f - 1, r = (cx * 32 + 32) / 640.0f - 1;
    float t = 1 - cy * 32 / 360.0f, b = 1 - (cy * 32 + 32) / 360.0f;
    const uint32_t c = 0xc0ffffffu;
    const Vertex q[6] = {{0, 0, c, l, t, 0}, {1, 0, c, r, t, 0}, {0, 1, c, l, b, 0},
                         {1, 0, c, r, t, 0}, {1, 1, c, r, b, 0}, {0, 1, c, l, b, 0}};
    std::memcpy(v, q, sizeof q);
}

void BM_BatcherQuads(benchmark::State& state) {
    Scene& s = TheScene();
    if (!s.ok) {
        state.SkipWithError("no device");
        return;
    }
    int n = static_cast<int>(state.range(0));
    uint64_t draws0 = d3d11::Stats_Draws();
    int64_t bytes = 0;
    for (auto _ : state) {
        for (int i = 0; i < n; ++i) WriteQuad(static_cast<Vertex*>(Graphics::AllocVerts(4, s.texture, 24, 6)), i);
        Graphics::Flush();
        bytes += g_Batch.verticesThisFrame * 24;
        Graphics::NextBatchFrame();
        g_D3DContext->Finish();
    }
    double frames = static_cast<double>(state.iterations());
    state.counters["draws_per_frame"] = static_cast<double>(d3d11::Stats_Draws() - draws0) / frames;
    state.counters["bytes_mapped_per_frame"] = static_cast<double>(bytes) / frames;
}
BENCHMARK(BM_BatcherQuads)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_RawStreamedQuads(benchmark::State& state) {
    Scene& s = TheScene();
    if (!s.ok) {
        state.SkipWithError("no device");
        return;
    }
    int n = static_cast<int>(state.range(0));
    uint32_t bytes = static_cast<uint32_t>(n) * 6 * sizeof(Vertex);
    d3d11::BufferDesc bd{bytes, d3d11::USAGE_DYNAMIC, d3d11::BIND_VERTEX_BUFFER, d3d11::CPU_ACCESS_WRITE, 0, 0};
    d3d11::Buffer* buffer = nullptr;
    if (d3d11::Failed(GR_D3D_Device->CreateBuffer(&bd, nullptr, &buffer))) {
        state.SkipWithError("no buffer");
        return;
    }
    // The batcher's own draw sets the programs, layout and states once.
    WriteQuad(static_cast<Vertex*>(Graphics::AllocVerts(4, s.texture, 24, 6)), 0);
    Graphics::Flush();
    Graphics::NextBatchFrame();
    uint64_t draws0 = d3d11::Stats_Draws();
    uint32_t stride = sizeof(Vertex), offset = 0;
    for (auto _ : state) {
        d3d11::MappedSubresource m{};
        g_D3DContext->Map(buffer, 0, d3d11::MAP_WRITE_DISCARD, 0, &m);
        auto* v = static_cast<Vertex*>(m.pData);
        for (int i = 0; i < n; ++i) WriteQuad(v + 6 * i, i);
        g_D3DContext->Unmap(buffer, 0);
        g_D3DContext->IASetVertexBuffers(0, 1, &buffer, &stride, &offset);
        g_D3DContext->Draw(static_cast<uint32_t>(n) * 6, 0);
        g_D3DContext->Finish();
    }
    double frames = static_cast<double>(state.iterations());
    state.counters["draws_per_frame"] = static_cast<double>(d3d11::Stats_Draws() - draws0) / frames;
    state.counters["bytes_mapped_per_frame"] = bytes;
    buffer->Release();
}
BENCHMARK(BM_RawStreamedQuads)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace renderer_bench
