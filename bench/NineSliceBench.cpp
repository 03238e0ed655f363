// A 32 x 32 nine-slice sprite (borders 8) drawn 1,000 times a frame at
// 96 x 64: all parts stretched (54 vertices written straight into the batch
// each draw), and with the edges and centre repeated (the cells built once
// into the cache, then copied with the position added), flushed and
// finished each frame.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/d3d11/D3D11.h"
#include "runner/Graphics/Graphics.h"
#include "runner/Graphics/TextureTable.h"
#include "runner/Graphics_API/DirectX11/DX11_Globals.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Sprite/Sprite_Class.h"

bool RendererBench_DeviceReady();

namespace nine_slice_bench {

void BM_NineSliceDraw(benchmark::State& state) {
    if (!RendererBench_DeviceReady()) {
        state.SkipWithError("no device");
        return;
    }
    const bool repeat = state.range(0) != 0;
    std::vector<uint8_t> raw(16 + 32 * 32 * 4, 0xFF);
    std::memcpy(raw.data(), "RAW ", 4);
    const uint32_t head[3] = {32, 32, 0};
    std::memcpy(raw.data() + 4, head, 12);
    auto* block = static_cast<uint8_t*>(VN_ALLOC(raw.size(), false));
    std::memcpy(block, raw.data(), raw.size());
    const int32_t page = GR_Texture_AddPage(block, raw.size(), true);
    TPageEntry entry{0, 0, 32, 32, 0, 0, 32, 32, 32, 32, int16_t(page)};
    CSprite record;
    record.width = record.height = 32;
    record.frameCount = 1;
    CSprite* sprite = Sprite_Insert(0, record, "spr_nine_bench");
    sprite->pageEntries = new const TPageEntry*[1]{&entry};
    auto* nine = new CNineSliceData();
    nine->left = nine->top = nine->right = nine->bottom = 8;
    nine->enabled = true;
    for (int k = 0; k < 5; ++k) nine->tileMode[k] = repeat ? kNineSliceRepeat : kNineSliceStretch;
    sprite->SetNineSlice(nine);
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const float pixels[16] = {2.0f / 1280, 0, 0, 0, 0, -2.0f / 720, 0, 0, 0, 0, 0.0001f, 0, -1, 1, 0.5f, 1};
    Graphics::SetMatrices(identity, identity, pixels);
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i)
            nine->Draw(float(i % 13) * 96, float((i / 13) % 11) * 64, 96, 64, 0, 0xFFFFFF, 1, 0, sprite, false);
        Graphics::Flush();
        Graphics::NextBatchFrame();
        g_D3DContext->Finish();
    }
    state.counters["cached_vertices"] = double(nine->cacheCount);
    Graphics::Flush();
    Sprite_ResetTable();
    GR_Texture_Free(page);
}
BENCHMARK(BM_NineSliceDraw)->Arg(0)->Arg(1)->ArgNames({"repeat"})->Unit(benchmark::kMillisecond);

}  // namespace nine_slice_bench
