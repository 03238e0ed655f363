// The overlay's renderer back end drawing one UI frame of N vertices (quads
// of 4 vertices and 6 indices, commands of 1,000 quads each reached through
// their vertex offsets, the font atlas as texture) into the shared 1280 x 720
// offscreen back buffer. Each frame ends with a finish, so the time includes
// the rasteriser's work. Counter: draw calls per frame.
#include <benchmark/benchmark.h>

#include <imgui.h>

#include "platform/d3d11/D3D11.h"
#include "runner/Debug/ImplVNGfx.h"
#include "runner/Graphics/Graphics.h"
#include "runner/Graphics_API/DirectX11/DX11_Globals.h"
#include "runner/IO/GR_Window.h"

bool RendererBench_DeviceReady();

namespace overlay_render_bench {

struct UI {
    UI() {
        previous = ImGui::GetCurrentContext();
        context = ImGui::CreateContext();
        ImGui::SetCurrentContext(context);
        ImGui::GetIO().IniFilename = nullptr;
        ImplVNGfx_Init();
        ImplVNGfx_CreateFontsTexture();
    }
    ~UI() {
        ImplVNGfx_InvalidateFontsTexture();
        ImGui::DestroyContext(context);
        ImGui::SetCurrentContext(previous);
    }
    ImGuiContext* previous;
    ImGuiContext* context;
};

void BM_OverlayRenderDrawData(benchmark::State& state) {
    if (!RendererBench_DeviceReady()) {
        state.SkipWithError("no device");
        return;
    }
    GR_Window_SetFallbackClientSize(1280, 720);
    UI ui;
    const int vertices = int(state.range(0)), quads = vertices / 4;
    constexpr int kQuadsPerCommand = 1000;
    ImDrawList list(ImGui::GetDrawListSharedData());
    list.VtxBuffer.reserve(vertices);
    for (int q = 0; q < quads; ++q) {
        const float x = float((q * 7) % 1240), y = float((q * 13) % 700);
        const ImVec2 c[4] = {{x, y}, {x + 24, y}, {x + 24, y + 16}, {x, y + 16}};
        for (const ImVec2& p : c) list.VtxBuffer.push_back(ImDrawVert{p, ImVec2(0.0f, 0.0f), 0x80FFFFFFu});
    }
    for (int first = 0; first < quads; first += kQuadsPerCommand) {
        const int n = quads - first < kQuadsPerCommand ? quads - first : kQuadsPerCommand;
        ImDrawCmd cmd;
        cmd.ClipRect = ImVec4(0, 0, 1280, 720);
        cmd.TextureId = ImplVNGfx_FontTextureId();
        cmd.VtxOffset = unsigned(first * 4);
        cmd.IdxOffset = unsigned(list.IdxBuffer.Size);
        cmd.ElemCount = unsigned(n * 6);
        for (int q = 0; q < n; ++q)
            for (int k : {0, 1, 2, 0, 2, 3}) list.IdxBuffer.push_back(ImDrawIdx(q * 4 + k));
        list.CmdBuffer.push_back(cmd);
    }
    ImDrawList* lists[1] = {&list};
    ImDrawData data;
    data.Valid = true;
    data.CmdLists = lists;
    data.CmdListsCount = 1;
    data.DisplaySize = ImVec2(1280, 720);
    data.FramebufferScale = ImVec2(1, 1);
    const uint64_t draws0 = d3d11::Stats_Draws();
    for (auto _ : state) {
        ImplVNGfx_RenderDrawData(&data);
        Graphics::NextBatchFrame();
        g_D3DContext->Finish();
    }
    state.counters["draws_per_frame"] = double(d3d11::Stats_Draws() - draws0) / double(state.iterations());
    state.SetItemsProcessed(int64_t(state.iterations()) * vertices);
    GR_Window_SetFallbackClientSize(0, 0);
}
BENCHMARK(BM_OverlayRenderDrawData)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace overlay_render_bench
