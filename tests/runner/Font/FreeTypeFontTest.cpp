// Fonts from font files: where the file is found, the glyph table and its
// kerning, hostile files and sizes, and the glyph cache (fill order, flushes,
// growth, glyphs too large, 1-bit rendering).
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <set>

#include "runner/Graphics_API/DirectX11/DX11_Globals.h"
#include "runner/Platform/MemoryManager.h"
#include "tests/runner/Font/FontFileSupport.h"

namespace freetype_font_test {
namespace {

using font_file_test::Codes;
using font_file_test::DejaVu;

// What FreeType itself says of a face: the highest character below U+10000
// and how many there are.
struct FaceFacts {
    uint32_t highest = 0;
    int32_t below = 0;
    int capRows = 0;  // rows of 'H' at 12 points, 96 dpi
    int lineHeight = 0;
};
FaceFacts Facts(const std::string& bytes) {
    FaceFacts f;
    FT_Library lib;
    FT_Init_FreeType(&lib);
    FT_Face face;
    FT_New_Memory_Face(lib, reinterpret_cast<const FT_Byte*>(bytes.data()), FT_Long(bytes.size()), 0, &face);
    FT_Select_Charmap(face, FT_ENCODING_UNICODE);
    FT_UInt gi;
    for (FT_ULong c = FT_Get_First_Char(face, &gi); gi != 0; c = FT_Get_Next_Char(face, c, &gi))
        if (c < 0x10000) {
            ++f.below;
            f.highest = std::max<uint32_t>(f.highest, uint32_t(c));
        }
    FT_Set_Char_Size(face, 0, 12 * 64, 96, 96);
    f.lineHeight = int((face->size->metrics.height + 63) >> 6);
    FT_Load_Char(face, 'H', FT_LOAD_RENDER);
    f.capRows = int(face->glyph->bitmap.rows);
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
    return f;
}

int Records(const CFontVN* f, uint32_t ch) {
    int n = 0;
    for (int32_t i = 0; i < f->glyphCount; ++i) n += f->glyphs[i]->ch == ch;
    return n;
}

// The byte offset of a table in a TrueType file (0 when absent).
uint32_t TableOffset(const std::string& ttf, const char* tag) {
    auto be16 = [&](size_t at) { return uint32_t(uint8_t(ttf[at])) << 8 | uint8_t(ttf[at + 1]); };
    auto be32 = [&](size_t at) { return be16(at) << 16 | be16(at + 2); };
    const uint32_t tables = be16(4);
    for (uint32_t i = 0; i < tables; ++i)
        if (std::memcmp(ttf.data() + 12 + 16 * i, tag, 4) == 0) return be32(12 + 16 * i + 8);
    return 0;
}

class FreeTypeFont : public font_file_test::FontFileTest {};

TEST_F(FreeTypeFont, LoadsEveryCharacterWhateverTheRange) {
    const std::string sans = DejaVu("DejaVuSans.ttf");
    Bundle("DejaVuSans.ttf", sans);
    const FaceFacts facts = Facts(sans);
    const int32_t i = Font_Add("DejaVuSans.ttf", 12, true, false, 32, 127);
    ASSERT_EQ(i, 0) << DebugText();
    const CFontVN* f = Font_Data(i);
    EXPECT_TRUE(f->IsFreeType());
    // 12 points at 96 dpi are 16 pixels to the em; the line is the face's
    // line spacing at that size, rounded up.
    EXPECT_EQ(f->glyphCache.face != nullptr ? int(f->glyphCache.face->size->metrics.y_ppem) : 0, 16);
    EXPECT_EQ(f->lineHeight, facts.lineHeight);
    EXPECT_EQ(f->lineHeight, 19);
    EXPECT_EQ(f->GetFirst(), 32);
    EXPECT_EQ(f->GetLast(), int32_t(facts.highest)) << "loading replaces the range's end";
    EXPECT_GT(f->GetLast(), 127);
    EXPECT_EQ(f->glyphCount, facts.below + 1) << "the extra space record";
    EXPECT_EQ(Records(f, 32), 2);
    EXPECT_TRUE(f->GetBold()) << "recorded only";
    EXPECT_EQ(f->antialias, 3);
    EXPECT_GE(f->textureId, 0);
    // Both space records advance alike; nothing is cached yet.
    const FontGlyph* A = f->GetGlyph('A', false);
    ASSERT_NE(A, nullptr);
    EXPECT_EQ(A->x, -1);
    EXPECT_EQ(A->y, -1);
    EXPECT_GT(A->shift, 0);
    EXPECT_EQ(f->GetShift(32), f->glyphs[0]->shift);
    // A negative first is taken as 0.
    EXPECT_EQ(Font_Data(Font_Add("DejaVuSans.ttf", 12, false, false, -5, 0))->GetFirst(), 0);
}

TEST_F(FreeTypeFont, FindsTheFileInTheSaveAreaThenTheBundleThenTheSystemFolder) {
    // The save area's copy (a monospaced face) wins over the bundle's.
    Bundle("face.ttf", DejaVu("DejaVuSans.ttf"));
    Save("face.ttf", DejaVu("DejaVuSansMono.ttf"));
    const CFontVN* f = Font_Data(Font_Add("face.ttf", 12, false, false, 32, 127));
    ASSERT_NE(f, nullptr) << DebugText();
    EXPECT_EQ(f->GetShift('i'), f->GetShift('M'));
    const CFontVN* b = Font_Data(Font_Add("face.ttf", 12, false, false, 32, 127));
    ASSERT_NE(b, nullptr);
    // In the system folder, a name is tried as it is and then with ".ttf".
    EXPECT_TRUE(SystemFont_Exists("truetype/dejavu/DejaVuSans"));
    EXPECT_TRUE(SystemFont_Exists("truetype/dejavu/DejaVuSans.ttf"));
    const int32_t s = Font_Add("truetype/dejavu/DejaVuSans", 12, false, false, 32, 127);
    ASSERT_GE(s, 0) << DebugText();
    EXPECT_NE(Font_Data(s)->GetShift('i'), Font_Data(s)->GetShift('M'));
    int32_t bytes = 0;
    uint8_t* read = SystemFont_Read("truetype/dejavu/DejaVuSansMono", &bytes);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(size_t(bytes), DejaVu("DejaVuSansMono.ttf").size());
    VN_FREE(read);
    // Only names below the folder are looked up there.
    for (const char* name : {"../fonts/truetype/dejavu/DejaVuSans.ttf", "truetype/../truetype/dejavu/DejaVuSans",
                             "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "", "truetype\\..\\x"})
        EXPECT_FALSE(SystemFont_Exists(name)) << name;
}

TEST_F(FreeTypeFont, BadFilesAndSizesGiveNoFont) {
    const std::string sans = DejaVu("DejaVuSans.ttf");
    Bundle("cut.ttf", sans.substr(0, 2000));
    std::mt19937 random(69);
    std::string noise(4000, 0);
    for (char& c : noise) c = char(random());
    Bundle("noise.ttf", noise);
    Bundle("ok.ttf", sans);
    Bundle("empty.ttf", "");
    struct Case {
        const char* file;
        float size;
        const char* message;
    } cases[] = {
        {"missing.ttf", 12, "FreeType :: unable to find font file missing.ttf\n"},
        {"cut.ttf", 12, "Unable to open font file cut.ttf\n"},
        {"noise.ttf", 12, "Unable to open font file noise.ttf\n"},
        {"empty.ttf", 12, "Unable to open font file empty.ttf\n"},
        {"ok.ttf", 0, "Unable to set font pixel size\n"},
        {"ok.ttf", -3, "Unable to set font pixel size\n"},
        {"ok.ttf", std::numeric_limits<float>::quiet_NaN(), "Unable to set font pixel size\n"},
        {"ok.ttf", std::numeric_limits<float>::infinity(), "Unable to set font pixel size\n"},
        {"ok.ttf", 1e30f, "Unable to set font pixel size\n"},
        // Glyphs wider than the 16-bit fields of their records.
        {"ok.ttf", 40000, "Unable to set font pixel size\n"},
    };
    const int32_t before = Font_Number();
    for (const Case& c : cases) {
        debugText_.Output("--\n");
        EXPECT_EQ(Font_Add(c.file, c.size, false, false, 32, 127), -1) << c.file << " " << c.size;
        const std::string text = DebugText();
        EXPECT_NE(text.find(c.message, text.rfind("--\n")), std::string::npos) << c.file << " " << c.size << text;
    }
    EXPECT_EQ(Font_Number(), before) << "a font that fails takes no slot";
}

TEST_F(FreeTypeFont, KerningFromTheKernTable) {
    const std::string sans = DejaVu("DejaVuSans.ttf");
    Bundle("sans.ttf", sans);
    Bundle("mono.ttf", DejaVu("DejaVuSansMono.ttf"));
    const CFontVN* f = Font_Data(Font_Add("sans.ttf", 24, false, false, 32, 127));
    ASSERT_NE(f, nullptr);
    const int32_t plain = f->GetShift('V'), kerned = f->GetKernedShift('A', 'V');
    EXPECT_LT(kerned, plain) << "A V moves together";
    EXPECT_EQ(f->GetKernedShift('H', 'V'), plain);
    // Pairs lie on the second glyph in ascending order of the first.
    size_t withPairs = 0;
    for (int32_t i = 0; i < f->glyphCount; ++i) {
        const FontGlyph* g = f->glyphs[i];
        withPairs += g->kerningCount > 0;
        for (int32_t k = 1; k < g->kerningCount; ++k) EXPECT_LE(g->Pairs()[k - 1].other, g->Pairs()[k].other);
    }
    EXPECT_GT(withPairs, 10u);
    const CFontVN* mono = Font_Data(Font_Add("mono.ttf", 24, false, false, 32, 127));
    ASSERT_NE(mono, nullptr);
    for (int32_t i = 0; i < mono->glyphCount; ++i) EXPECT_EQ(mono->glyphs[i]->kerningCount, 0);

    // A subtable that claims 0xFFFF pairs and more bytes than the table has
    // is read within the table.
    std::string lying = sans;
    const uint32_t kern = TableOffset(lying, "kern");
    ASSERT_NE(kern, 0u) << "DejaVu Sans has a kern table";
    lying[kern + 4 + 2] = char(0xFF);  // first subtable's length
    lying[kern + 4 + 3] = char(0xFF);
    lying[kern + 4 + 6] = char(0xFF);  // its pair count
    lying[kern + 4 + 7] = char(0xFF);
    Bundle("lying.ttf", lying);
    const CFontVN* l = Font_Data(Font_Add("lying.ttf", 24, false, false, 32, 127));
    ASSERT_NE(l, nullptr) << DebugText();
    EXPECT_EQ(l->glyphCount, f->glyphCount);
}

// The hand-made faces of the fuzz seeds: one pair A V of -80 units (at 16
// pixels to the em of 1000 units: -1.28 pixels, which rounds to -1), kept
// when the subtable claims 0xFFFF pairs and bytes.
TEST_F(FreeTypeFont, TinyFacesKernExactly) {
    struct Case {
        const char* file;
        int amount;
    } cases[] = {{"tiny.ttf", -1}, {"tiny_kern_clamped.ttf", -1}, {"tiny_no_kern.ttf", 0}};
    for (const Case& c : cases) {
        Bundle(c.file, font_file_test::ReadBytes(std::string(VN_FONT_SEED_DIR) + "/" + c.file));
        const CFontVN* f = Font_Data(Font_Add(c.file, 12, false, false, 32, 127));
        ASSERT_NE(f, nullptr) << c.file << DebugText();
        EXPECT_EQ(f->glyphCount, 3) << "the space record, A and V";
        EXPECT_EQ(f->GetLast(), 'V');
        EXPECT_EQ(f->GetShift('V'), 10) << "600 units";
        EXPECT_EQ(f->GetKernedShift('A', 'V') - f->GetShift('V'), c.amount) << c.file;
        EXPECT_EQ(f->GetKernedShift('V', 'A'), f->GetShift('A'));
    }
}

class GlyphCacheTest : public font_file_test::FontFileTest {
protected:
    CFontVN* Sans(float size, const char* file = "sans.ttf") {
        Bundle(file, DejaVu("DejaVuSans.ttf"));
        const int32_t i = Font_Add(file, size, false, false, 32, 127);
        EXPECT_GE(i, 0) << DebugText();
        return Font_Data(i);
    }
    static uint32_t Draws() { return g_Batch.drawCalls; }
};

TEST_F(GlyphCacheTest, CellsAreReusedInFillOrderWithAFlushBeforeEachReuseInTheFrame) {
    ASSERT_TRUE(Font_SetTexturePageSize(64));
    CFontVN* f = Sans(12);
    ASSERT_EQ(f->glyphCache.textureWidth, 64);
    // Settle the cell size on the tallest and widest capitals.
    const char* caps = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    g_FramePacing.frameCount = 10;
    for (const char* p = caps; *p; ++p) f->GetGlyph(*p, true);
    const int32_t cells = f->glyphCache.cellCount;
    ASSERT_GE(cells, 2);
    ASSERT_LT(cells, 20);
    // The texture reaches the device in that frame, and the batch grows to
    // hold the test's quads.
    f->DrawLine(2, 2, Codes("ZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZ").data(), 0xFFFFFF, 1.0f);
    Graphics::Flush();
    // One frame draws more distinct capitals than there are cells.
    g_FramePacing.frameCount = 11;
    const int extra = 3;
    std::vector<std::pair<int, int>> at;
    const uint32_t before = Draws();
    for (int i = 0; i < cells + extra; ++i) {
        const uint32_t text[2] = {uint32_t(caps[i]), 0};
        f->DrawLine(2, 2, text, 0xFFFFFF, 1.0f);
        const FontGlyph* g = f->GetGlyph(caps[i], false);
        at.emplace_back(g->x, g->y);
        EXPECT_NE(g->x, -1);
    }
    EXPECT_EQ(f->glyphCache.cellCount, cells) << "no growth in this frame";
    EXPECT_EQ(Draws() - before, uint32_t(extra)) << "a flush before each reuse of a cell drawn in this frame";
    std::set<std::pair<int, int>> distinct(at.begin(), at.begin() + cells);
    EXPECT_EQ(distinct.size(), size_t(cells));
    for (int i = 0; i < extra; ++i) {
        EXPECT_EQ(at[size_t(cells + i)], at[size_t(i)]) << "the oldest filled cell goes first";
        EXPECT_EQ(f->GetGlyph(caps[i], false)->x, -1) << "its glyph left the cache";
    }
    // In a new frame, reuse needs no flush.
    g_FramePacing.frameCount = 12;
    Graphics::Flush();
    const uint32_t later = Draws();
    f->GetGlyph(caps[0], true);
    EXPECT_EQ(Draws(), later);
}

TEST_F(GlyphCacheTest, ALargerGlyphGrowsTheCellsAndEmptiesTheCache) {
    CFontVN* f = Sans(12);
    f->GetGlyph('.', true);
    const int32_t w = f->glyphCache.cellWidth, h = f->glyphCache.cellHeight, n = f->glyphCache.cellCount;
    EXPECT_NE(f->GetGlyph('.', false)->x, -1);
    f->GetGlyph('W', true);
    EXPECT_GT(f->glyphCache.cellWidth, w);
    EXPECT_GE(f->glyphCache.cellHeight, h);
    EXPECT_LT(f->glyphCache.cellCount, n);
    EXPECT_EQ(f->GetGlyph('.', false)->x, -1) << "rebuilt";
    EXPECT_NE(f->GetGlyph('W', false)->x, -1);
    // The cell's coverage is in alpha under white; its padding stays clear.
    const FontGlyph* W = f->GetGlyph('W', false);
    int ink = 0;
    for (int y = W->y; y < W->y + W->h; ++y)
        for (int x = W->x; x < W->x + W->w; ++x) ink += CacheAlpha(f, x, y) > 0;
    EXPECT_GT(ink, 20);
    EXPECT_EQ(CacheAlpha(f, W->x - 1, W->y - 1), 0);
    const DeviceTexture* d = f->glyphCache.deviceTexture;
    EXPECT_EQ(d->pixels[(size_t(W->y + 5) * d->width + size_t(W->x + 2)) * 4], 255);
}

TEST_F(GlyphCacheTest, AGlyphTooLargeForTheTextureStaysOutAndDrawsNothing) {
    ASSERT_TRUE(Font_SetTexturePageSize(32));
    CFontVN* f = Sans(40);
    ASSERT_EQ(f->glyphCache.textureWidth, 32);
    const FontGlyph* g = f->GetGlyph('W', true);
    EXPECT_EQ(g->x, -1);
    EXPECT_EQ(g->y, -1);
    EXPECT_NE(DebugText().find("ERROR: Font cache too small for font glyph - cache size is 32x32, glyph bounds are "),
              std::string::npos);
    Graphics::Flush();
    g_Batch.count = 0;
    f->DrawLine(0, 0, Codes("W").data(), 0xFFFFFF, 1.0f);
    EXPECT_EQ(g_Batch.count, 0) << "no quad sampling texel (-1, -1)";
}

TEST_F(GlyphCacheTest, AntialiasingOffRendersOneBitCoverage) {
    for (bool aa : {true, false}) {
        g_FontAddEnableAA = aa;
        CFontVN* f = Sans(16, aa ? "aa.ttf" : "mono.ttf");
        EXPECT_EQ(f->antialias, aa ? 3 : 0);
        const FontGlyph* g = f->GetGlyph('S', true);
        std::set<int> alphas;
        for (int y = g->y; y < g->y + g->h; ++y)
            for (int x = g->x; x < g->x + g->w; ++x) alphas.insert(CacheAlpha(f, x, y));
        EXPECT_TRUE(alphas.count(255)) << aa;
        const bool between = std::any_of(alphas.begin(), alphas.end(), [](int a) { return a > 0 && a < 255; });
        EXPECT_EQ(between, aa);
    }
}

TEST_F(GlyphCacheTest, TexturePageSizeIsChecked) {
    Font_TexturePageSize = 256;
    for (int32_t bad : {0, -1, 32768, INT32_MIN, g_MaxTextureSize + 1}) {
        EXPECT_FALSE(Font_SetTexturePageSize(bad)) << bad;
        EXPECT_EQ(Font_TexturePageSize, 256);
    }
    EXPECT_NE(DebugText().find("font_texture_page_size 0 refused"), std::string::npos);
    EXPECT_TRUE(Font_SetTexturePageSize(1));
    EXPECT_TRUE(Font_SetTexturePageSize(std::min(g_MaxTextureSize, 32767)));
    // The texture is sized to about four cells per character.
    Font_TexturePageSize = 4096;
    Bundle("mono.ttf", DejaVu("DejaVuSansMono.ttf"));
    const CFontVN* f = Font_Data(Font_Add("mono.ttf", 12, false, false, 32, 127));
    ASSERT_NE(f, nullptr);
    EXPECT_LT(f->glyphCache.textureWidth, 4096);
    EXPECT_GT(f->glyphCache.textureWidth, 64);
}

}  // namespace
}  // namespace freetype_font_test
