// Fonts from font files: font_add of DejaVu Sans at 12 and 32 points (and of
// a CJK face when one is installed), the first draw of a 200-character
// paragraph of distinct glyphs (every glyph rendered into the cache), the
// cached draw of it, a frame that overruns a small cache (cells reused and
// the batch flushed within the frame), and the same paragraph in a font of
// the game file for comparison. Files come from the system fonts folder.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "runner/Font/Font_Class.h"
#include "runner/Font/GraphicsText.h"
#include "runner/Function/Function_Graphics.h"
#include "runner/Support/UTF8.h"
#include "runner/Graphics/DeviceTexture.h"
#include "runner/Graphics/FrameTiming.h"
#include "runner/Graphics/Graphics.h"
#include "runner/Graphics/TextureTable.h"
#include "tools/datafile/DataFileWriter.h"

bool RendererBench_DeviceReady();

namespace font_file_bench {

const char kSans[] = "truetype/dejavu/DejaVuSans";

// 200 distinct characters: printable ASCII, then Latin-1 and Latin
// Extended-A letters, all in DejaVu Sans.
std::string DistinctParagraph() {
    std::string s;
    int n = 0;
    for (uint32_t c = 0x21; n < 200; ++c) {
        if (c == 0x7F) c = 0xC0;
        char b[4];
        s.append(b, size_t(UTF8_EncodeChar(b, c)));
        ++n;
    }
    return s;
}

// Draws the paragraph as one line of one frame.
void DrawFrame(const std::string& text) {
    GR_Text_Draw(0, 0, text.c_str(), -1, -1);
    Graphics::Flush();
    Graphics::NextBatchFrame();
    ++g_FramePacing.frameCount;
}

}  // namespace font_file_bench

using namespace font_file_bench;

static void BM_FontAddDejaVuSans(benchmark::State& state) {
    Font_Init();
    const float size = float(state.range(0));
    for (auto _ : state) {
        const int32_t i = Font_Add(kSans, size, false, false, 32, 127);
        if (i < 0) {
            state.SkipWithError("DejaVu Sans not found");
            break;
        }
        Font_Delete(i);
    }
    Font_Init();
}
BENCHMARK(BM_FontAddDejaVuSans)->Arg(12)->Arg(32)->Unit(benchmark::kMillisecond);

static void BM_FontAddCJK(benchmark::State& state) {
    Font_Init();
    const char* face = nullptr;
    for (const char* name : {"truetype/wqy/wqy-microhei.ttc", "truetype/wqy/wqy-zenhei.ttc",
                             "opentype/noto/NotoSansCJK-Regular.ttc"})
        if (SystemFont_Exists(name)) face = name;
    if (face == nullptr) {
        state.SkipWithError("no CJK face installed");
        return;
    }
    for (auto _ : state) Font_Delete(Font_Add(face, 16, false, false, 32, 127));
    Font_Init();
}
BENCHMARK(BM_FontAddCJK)->Unit(benchmark::kMillisecond);

// mode 0: the first draw (the cache emptied before each); 1: cached; 2: a
// 128 x 128 cache that holds fewer cells than the paragraph has glyphs.
static void BM_FontFileParagraph(benchmark::State& state) {
    if (!RendererBench_DeviceReady()) {
        state.SkipWithError("no offscreen device");
        return;
    }
    const int mode = int(state.range(0));
    Font_Init();
    const int32_t saved = Font_TexturePageSize;
    Font_TexturePageSize = mode == 2 ? 128 : 1024;
    const int32_t i = Font_Add(kSans, 12, false, false, 32, 127);
    Font_TexturePageSize = saved;
    if (i < 0) {
        state.SkipWithError("DejaVu Sans not found");
        return;
    }
    CFontVN* f = Font_Data(i);
    GR_Text_SetFont(i);
    const std::string text = DistinctParagraph();
    DrawFrame(text);  // settles the cell size
    for (auto _ : state) {
        if (mode == 0) {
            state.PauseTiming();
            f->glyphCache.Rebuild();
            state.ResumeTiming();
        }
        DrawFrame(text);
    }
    state.counters["cells"] = f->glyphCache.cellCount;
    state.counters["glyphs/s"] = benchmark::Counter(double(state.iterations()) * 200, benchmark::Counter::kIsRate);
    GR_Text_Reset();
    Font_Init();
}
BENCHMARK(BM_FontFileParagraph)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// The same number of glyphs from a font of the game file (ASCII only).
static void BM_DataFileFontParagraph(benchmark::State& state) {
    if (!RendererBench_DeviceReady()) {
        state.SkipWithError("no offscreen device");
        return;
    }
    std::vector<uint32_t> texels(128 * 128, 0xffffffffu);
    const int32_t page = GR_Texture_Create(128, 128, texels.data(), texels.size() * 4, kSurfaceRGBA8, 0);
    datafile::DataFileWriter w(17);
    datafile::TexturePageEntry e;
    e.width = e.cropWidth = e.originalWidth = 128;
    e.height = e.cropHeight = e.originalHeight = 128;
    w.AddTexturePages({e});
    datafile::FontRecord r;
    r.name = std::string("fnt_bench");
    r.faceName = std::string("Bench");
    r.entry = 0;
    for (int c = 32; c < 127; ++c) {
        datafile::FontGlyphRecord g;
        g.ch = uint16_t(c);
        g.x = int16_t(1 + (c % 16) * 8);
        g.y = int16_t(1 + (c / 16) * 14);
        g.w = c == 32 ? 0 : 6;
        g.h = c == 32 ? 0 : 12;
        g.shift = 7;
        r.glyphs.push_back(g);
    }
    w.AddFonts({r});
    w.AddStrings();
    std::vector<uint8_t> image = w.Finish();
    bool loaded = false;
    for (size_t at = datafile::FORM_HEADER_SIZE; at + datafile::CHUNK_HEADER_SIZE <= image.size();) {
        uint32_t tag, size;
        std::memcpy(&tag, image.data() + at, 4);
        std::memcpy(&size, image.data() + at + 4, 4);
        if (tag == datafile::TAG_FONT) loaded = Font_Load(image.data() + at + 8, size, image.data(), image.size(), 17);
        at += datafile::CHUNK_HEADER_SIZE + size;
    }
    if (!loaded) {
        state.SkipWithError("font not loaded");
        return;
    }
    const_cast<TPageEntry*>(Font_Data(0)->pageEntry)->page = int16_t(page);
    GR_Text_SetFont(0);
    std::string text;
    for (int n = 0; n < 200; ++n) text += char(0x21 + n % 94);
    for (auto _ : state) DrawFrame(text);
    state.counters["glyphs/s"] = benchmark::Counter(double(state.iterations()) * 200, benchmark::Counter::kIsRate);
    GR_Text_Reset();
    Font_Init();
    GR_Texture_Free(page);
}
BENCHMARK(BM_DataFileFontParagraph)->Unit(benchmark::kMicrosecond);
