// Text: glyphs per second of draw_text for a 1,000-glyph paragraph in a
// FONT-chunk font at 1280 x 720 on the offscreen device, and the block
// layout justifying 4 KB of text. The built-in font has no atlas in this
// program yet, so only the FONT-chunk font is measured.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "runner/Font/Font_Class.h"
#include "runner/Font/GraphicsText.h"
#include "runner/Function/Function_Graphics.h"
#include "runner/Graphics/DeviceTexture.h"
#include "runner/Graphics/Graphics.h"
#include "runner/Graphics/TextureTable.h"
#include "tools/datafile/DataFileLayout.h"

bool RendererBench_DeviceReady();

namespace text_bench {

// A game-file image holding one FONT chunk body at offset 0 and a font of
// the printable ASCII characters, 8 x 12 glyphs in a 16 x 6 grid of a
// 128 x 96 page, advance 9; the page entry at the end.
struct FontImage {
    std::vector<uint8_t> bytes;
    void U32(size_t at, uint32_t v) { std::memcpy(bytes.data() + at, &v, 4); }
    void U16(size_t at, uint16_t v) { std::memcpy(bytes.data() + at, &v, 2); }

    explicit FontImage(int16_t page) {
        using namespace datafile::font;
        const uint32_t glyphs = 95, record = 16, name = 8;
        const uint32_t table = record + EXT_GLYPHS, first = table + 4 * glyphs;
        const uint32_t entry = first + glyphs * GLYPH_SIZE;
        bytes.assign(entry + datafile::tpag::ENTRY_SIZE, 0);
        U32(0, 1);
        U32(4, record);
        std::memcpy(bytes.data() + name, "bench", 6);
        U32(record + NAME, name);
        U32(record + FACE_NAME, name);
        U32(record + PAGE_ENTRY, entry);
        const float one = 1.0f;
        std::memcpy(bytes.data() + record + SCALE_X, &one, 4);
        std::memcpy(bytes.data() + record + SCALE_Y, &one, 4);
        U32(record + EXT_GLYPH_COUNT, glyphs);
        for (uint32_t i = 0; i < glyphs; ++i) {
            const uint32_t g = first + i * GLYPH_SIZE;
            U32(table + 4 * i, g);
            U16(g + GLYPH_CHAR, uint16_t(32 + i));
            U16(g + GLYPH_X, uint16_t(1 + (i % 16) * 8));
            U16(g + GLYPH_Y, uint16_t(1 + (i / 16) * 16));
            U16(g + GLYPH_W, i == 0 ? 0 : 6);
            U16(g + GLYPH_H, i == 0 ? 0 : 12);
            U16(g + GLYPH_SHIFT, 9);
        }
        const int16_t e[11] = {0, 0, 128, 96, 0, 0, 128, 96, 128, 96, page};
        std::memcpy(bytes.data() + entry, e, sizeof e);
    }
};

std::string Paragraph(size_t glyphs) {
    static const char kWords[] = "the quick brown fox jumps over a lazy dog ";
    std::string s;
    while (s.size() < glyphs) s += kWords;
    s.resize(glyphs);
    return s;
}

}  // namespace text_bench

static void BM_DrawText1000Glyphs(benchmark::State& state) {
    if (!RendererBench_DeviceReady()) {
        state.SkipWithError("no offscreen device");
        return;
    }
    std::vector<uint32_t> texels(128 * 96, 0xffffffffu);
    const int32_t page = GR_Texture_Create(128, 96, texels.data(), texels.size() * 4, kSurfaceRGBA8, 0);
    text_bench::FontImage image{int16_t(page)};
    if (!Font_Load(image.bytes.data(), 8, image.bytes.data(), image.bytes.size(), 17)) {
        state.SkipWithError("font not loaded");
        return;
    }
    GR_Text_SetFont(0);
    const std::string text = text_bench::Paragraph(1000);
    for (auto _ : state) {
        GR_Text_Draw(0, 0, text.c_str(), -1, 1270);
        Graphics::Flush();
        Graphics::NextBatchFrame();
    }
    state.counters["glyphs/s"] = benchmark::Counter(double(state.iterations()) * 1000, benchmark::Counter::kIsRate);
    GR_Text_Reset();
    Font_Init();
    GR_Texture_Free(page);
}
BENCHMARK(BM_DrawText1000Glyphs)->Unit(benchmark::kMicrosecond);

static void BM_LayoutBlockJustify4KB(benchmark::State& state) {
    text_bench::FontImage image(-1);
    Font_Load(image.bytes.data(), 8, image.bytes.data(), image.bytes.size(), 17);
    GR_Text_SetFont(0);
    const std::string text = text_bench::Paragraph(4096);
    for (auto _ : state) {
        TStringList list;
        float w = 0, h = 0;
        GR_Text_LayoutBlock(text.c_str(), &list, 400, 1000, 3, true, 0, 0, 0, 0, &w, &h);
        benchmark::DoNotOptimize(h);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 4096);
    GR_Text_Reset();
    Font_Init();
}
BENCHMARK(BM_LayoutBlockJustify4KB)->Unit(benchmark::kMicrosecond);
