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
#include "runner/Graphics/DeviceTexture.h"
#include "runner/Graphics/Graphics.h"
#include "runner/Graphics/TextureTable.h"
#include "runner/Graphics/RenderStateManager.h"
#include "runner/Graphics_API/DirectX11/DX11_Globals.h"
#include "runner/Win32/SharedRunnerBlock.h"
#include "runner/Code/RValue.h"
#include "runner/Code/ScriptCall.h"
#include "runner/Function/Function.h"
#include "runner/Function/Function_Graphics.h"
#include "runner/Sprite/Sprite_Class.h"

namespace renderer_bench {

struct Vertex {
    float u, v;
    uint32_t colour;
    float x, y, z;
};

struct Scene {
    void* window = nullptr;
    DeviceTexture* texture = nullptr;
    int32_t pages[2] = {-1, -1};
    bool ok = false;

    Scene() {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        SharedRunnerBlock_Init();
        window = win32::CreateGameWindow("bench", 1280, 720, true);
        if (window == nullptr || !Graphics::InitGraphics(window, 1280, 720, 0)) return;
        std::vector<uint32_t> texels(32 * 32, 0x80ffffffu);
        texture = Graphics::CreateTextureFromPixels(texels.data(), texels.size() * 4, 32, 32, nullptr, kSurfaceRGBA8, 0);
        Graphics::MakeTextureResident(texture, false, -1);
        // Two 256 x 256 pages for the page-entry draws.
        std::vector<uint32_t> page(256 * 256, 0xc0ffffffu);
        for (int32_t& id : pages) id = GR_Texture_Create(256, 256, page.data(), page.size() * 4, kSurfaceRGBA8, 0);
        ok = texture->gpu != nullptr;
    }
};

Scene* g_scene = nullptr;

Scene& TheScene() {
    if (g_scene == nullptr) g_scene = new Scene();
    return *g_scene;
}

}  // namespace renderer_bench

// The shared offscreen device, for the other renderer benchmarks.
bool RendererBench_DeviceReady() { return renderer_bench::TheScene().ok; }

// The shared device and its window put away, for a benchmark that starts the
// runner's own graphics (only one device can be up); made again when next
// asked for.
void RendererBench_ReleaseDevice() {
    using renderer_bench::g_scene;
    if (g_scene == nullptr) return;
    if (g_scene->window != nullptr) {
        GR_Texture_FreeAll();
        if (g_scene->texture != nullptr) Graphics::FreeTexture(g_scene->texture);
        Graphics::Shutdown();
        win32::DestroyGameWindow(g_scene->window);
    }
    delete g_scene;
    g_scene = nullptr;
}

namespace renderer_bench {

// Every matrix the identity, so clip-space quads land where they are written.
void SetIdentityMatrices() {
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    Graphics::SetMatrices(identity, identity, identity);
}

// Quad i of a grid over the target, in clip space (the matrices are
// identities), as two triangles: 32 x 32 pixels at 1280 x 720.
// UVs (u0, v0)-(u1, v1): the whole 32 x 32 texture, or the 32 x 32 region
// at (16, 16) of a 256 x 256 page that the sprite benchmark draws.
struct Region {
    float u0, v0, u1, v1;
};
constexpr Region kWholeTexture{0, 0, 1, 1};
constexpr Region kPageRegion{16 / 256.0f, 16 / 256.0f, 48 / 256.0f, 48 / 256.0f};

void WriteQuad(Vertex* v, int i, const Region& uv = kWholeTexture) {
    int cols = 1280 / 32, rows = 720 / 32;
    int cx = i % cols, cy = (i / cols) % rows;
    float l = cx * 32 / 640.0f - 1, r = (cx * 32 + 32) / 640.0f - 1;
    float t = 1 - cy * 32 / 360.0f, b = 1 - (cy * 32 + 32) / 360.0f;
    const uint32_t c = 0xbfffffffu;  // alpha 0.75, as the sprites
    const Vertex q[6] = {{uv.u0, uv.v0, c, l, t, 0}, {uv.u1, uv.v0, c, r, t, 0}, {uv.u0, uv.v1, c, l, b, 0},
                         {uv.u1, uv.v0, c, r, t, 0}, {uv.u1, uv.v1, c, r, b, 0}, {uv.u0, uv.v1, c, l, b, 0}};
    std::memcpy(v, q, sizeof q);
}

void BM_BatcherQuads(benchmark::State& state) {
    Scene& s = TheScene();
    if (!s.ok) {
        state.SkipWithError("no device");
        return;
    }
    int n = static_cast<int>(state.range(0));
    SetIdentityMatrices();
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
    // state.range(1): 0 the 32 x 32 texture, 1 the sprite benchmark's page
    // and region, so the two draw the same texels.
    const bool page = state.range(1) == 1;
    void* texture = page ? static_cast<void*>(GR_Texture_GetDeviceTexture(s.pages[0])) : s.texture;
    const Region& uv = page ? kPageRegion : kWholeTexture;
    uint32_t bytes = static_cast<uint32_t>(n) * 6 * sizeof(Vertex);
    d3d11::BufferDesc bd{bytes, d3d11::USAGE_DYNAMIC, d3d11::BIND_VERTEX_BUFFER, d3d11::CPU_ACCESS_WRITE, 0, 0};
    d3d11::Buffer* buffer = nullptr;
    if (d3d11::Failed(GR_D3D_Device->CreateBuffer(&bd, nullptr, &buffer))) {
        state.SkipWithError("no buffer");
        return;
    }
    // The batcher's own draw sets the programs, layout, matrices and states
    // once.
    SetIdentityMatrices();
    WriteQuad(static_cast<Vertex*>(Graphics::AllocVerts(4, texture, 24, 6)), 0, uv);
    Graphics::Flush();
    Graphics::NextBatchFrame();
    uint64_t draws0 = d3d11::Stats_Draws();
    uint32_t stride = sizeof(Vertex), offset = 0;
    for (auto _ : state) {
        d3d11::MappedSubresource m{};
        g_D3DContext->Map(buffer, 0, d3d11::MAP_WRITE_DISCARD, 0, &m);
        auto* v = static_cast<Vertex*>(m.pData);
        for (int i = 0; i < n; ++i) WriteQuad(v + 6 * i, i, uv);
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
BENCHMARK(BM_RawStreamedQuads)
    ->ArgsProduct({{1000, 10000}, {0, 1}})
    ->ArgNames({"quads", "page"})
    ->Unit(benchmark::kMillisecond);

// Frames of N page-entry quads through GR_Texture_DrawTPE (state.range(1):
// 0 unrotated, 1 rotated, 2 unrotated alternating between two pages), into
// the batch and drawn.
void BM_DrawTPE(benchmark::State& state) {
    Scene& s = TheScene();
    if (!s.ok) {
        state.SkipWithError("no device");
        return;
    }
    const int n = static_cast<int>(state.range(0));
    const int mode = static_cast<int>(state.range(1));
    TPageEntry entries[2];
    for (int k = 0; k < 2; ++k) entries[k] = {16, 16, 32, 32, 0, 0, 32, 32, 32, 32, int16_t(s.pages[k])};
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    Graphics::SetMatrices(identity, identity, identity);
    uint64_t draws0 = d3d11::Stats_Draws();
    for (auto _ : state) {
        for (int i = 0; i < n; ++i) {
            const TPageEntry* e = &entries[mode == 2 ? (i & 1) : 0];
            const float x = float(i % 40) / 20.0f - 1.0f, y = 1.0f - float((i / 40) % 22) / 11.0f;
            GR_Texture_DrawTPE(e, 16, 16, x, y, 1.0f / 640, -1.0f / 360, mode == 1 ? 0.5f : 0.0f, 0xFFFFFF, 0.75f);
        }
        Graphics::Flush();
        Graphics::NextBatchFrame();
        g_D3DContext->Finish();
    }
    state.counters["draws_per_frame"] =
        static_cast<double>(d3d11::Stats_Draws() - draws0) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_DrawTPE)
    ->ArgsProduct({{1000, 10000}, {0, 1, 2}})
    ->ArgNames({"quads", "mode"})
    ->Unit(benchmark::kMillisecond);

// Frames of N 32 x 32 sprites drawn by the draw_sprite_ext builtin (argument
// reading, the sprite lookup, frame choice, the cull test and the page-entry
// quad) at 1280 x 720 in room pixels, alpha 0.75, flushed and finished:
// beside BM_DrawTPE's bare quads and BM_RawStreamedQuads' streamed vertices
// of the same N it shows what the sprite layers cost. The sprites are not
// rotated, so they cover exactly the raw quads' pixels: turned by 30 degrees
// the edge sprites cross the viewport, and the software driver then sends the
// whole draw through its clipper, which costs it about 1.5 us a sprite on the
// main thread whatever the engine does. state.range(1): 0 every
// sprite from one page, 1 alternating between two pages (frames 0 and 1 of
// the sprite on different pages), which breaks every batch.
void BM_DrawSpriteExt(benchmark::State& state) {
    Scene& s = TheScene();
    if (!s.ok) {
        state.SkipWithError("no device");
        return;
    }
    const int n = static_cast<int>(state.range(0));
    const bool alternate = state.range(1) == 1;
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const float pixels[16] = {2.0f / 1280, 0, 0, 0, 0, -2.0f / 720, 0, 0, 0, 0, 0.0001f, 0, -1, 1, 0.5f, 1};
    Graphics::SetMatrices(identity, identity, pixels);
    TPageEntry entries[2] = {{16, 16, 32, 32, 0, 0, 32, 32, 32, 32, int16_t(s.pages[0])},
                             {16, 16, 32, 32, 0, 0, 32, 32, 32, 32, int16_t(s.pages[1])}};
    CSprite record;
    record.width = record.height = 32;
    record.xOrigin = record.yOrigin = 16;
    record.frameCount = 2;
    record.boundingRadius = Sprite_BoundingRadius(32, 32, 16, 16);
    CSprite* sprite = Sprite_Insert(0, record, "spr_bench");
    sprite->pageEntries = new const TPageEntry*[2]{&entries[0], &entries[1]};
    Function_FreeTable();
    Builtins_RegisterGraphic();
    int32_t row = -1;
    Function_Find("draw_sprite_ext", &row);
    RValue args[9];
    RValue* pointers[9];
    for (int k = 0; k < 9; ++k) {
        RValue_FromReal(&args[k], 1.0);
        pointers[k] = &args[k];
    }
    args[0].v64 = int64_t(uint64_t(0x01000001) << 32);
    args[0].kind = VALUE_REF;
    args[1].val = 0;
    args[6].val = 0;
    args[7].val = double(0xFFFFFF);
    args[8].val = 0.75;
    uint64_t draws0 = d3d11::Stats_Draws();
    for (auto _ : state) {
        for (int i = 0; i < n; ++i) {
            args[1].val = alternate ? double(i & 1) : 0.0;
            args[2].val = 16 + 32 * (i % 40);
            args[3].val = 16 + 32 * ((i / 40) % 22);
            RValue result{};
            result.kind = VALUE_UNDEFINED;
            Function_CallBuiltin(nullptr, nullptr, result, 9, row, pointers);
        }
        Graphics::Flush();
        Graphics::NextBatchFrame();
        g_D3DContext->Finish();
    }
    state.counters["draws_per_frame"] =
        static_cast<double>(d3d11::Stats_Draws() - draws0) / static_cast<double>(state.iterations());
    Function_FreeTable();
    Sprite_ResetTable();
}
BENCHMARK(BM_DrawSpriteExt)
    ->ArgsProduct({{1000, 10000}, {0, 1}})
    ->ArgNames({"sprites", "alternate"})
    ->Unit(benchmark::kMillisecond);

// One tiled page-entry draw (draw_sprite_tiled's path) of a 32 x 32 entry
// over a 1280 x 720 view at scale state.range(0) / 1000, flushed and
// finished: at 0.1 the 400 x 225 tiles are drawn; at 0.01 the count passes
// the view's pixels and nothing is drawn, where it once meant millions of
// vertices.
void BM_DrawTiledSmallScale(benchmark::State& state) {
    Scene& s = TheScene();
    if (!s.ok) {
        state.SkipWithError("no device");
        return;
    }
    const float scale = float(state.range(0)) / 1000.0f;
    Graphics::SetViewArea(0, 0, 1280, 720, 0);
    TPageEntry entry{16, 16, 32, 32, 0, 0, 32, 32, 32, 32, int16_t(s.pages[0])};
    const uint64_t draws0 = d3d11::Stats_Draws();
    for (auto _ : state) {
        GR_Texture_DrawTiledTPE(&entry, 16, 16, 5, 5, scale, scale, true, true, 0xFFFFFF, 1.0f);
        Graphics::Flush();
        Graphics::NextBatchFrame();
        g_D3DContext->Finish();
    }
    state.counters["draws_per_frame"] =
        static_cast<double>(d3d11::Stats_Draws() - draws0) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_DrawTiledSmallScale)->Arg(100)->Arg(10)->ArgNames({"scale_per_mille"})->Unit(benchmark::kMillisecond);

}  // namespace renderer_bench
