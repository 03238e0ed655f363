// Glyph runs and text layout on the offscreen renderer: quads checked in the
// vertex batch, lines split and aligned, pixels read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "runner/Code/RValue.h"
#include "runner/Font/Font_Class.h"
#include "runner/Function/Function.h"
#include "runner/Font/GraphicsText.h"
#include "runner/Function/Function_Graphics.h"
#include "runner/Graphics/Matrix.h"
#include "runner/Graphics/TextureTable.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Sprite/Sprite_Class.h"
#include "tests/runner/Graphics/GraphicsTestSupport.h"
#include "tests/support/Values.h"
#include "tools/datafile/DataFileWriter.h"

namespace font_draw_test {
namespace {

using namespace datafile;
using graphics_test::Pixel;
using graphics_test::Vertex24;

constexpr int kPageW = 64, kPageH = 16;
constexpr uint32_t kWhite = 0xFFFFFFFFu;

std::vector<uint8_t> RawImage(int w, int h, const std::vector<uint32_t>& rgba) {
    std::vector<uint8_t> b(16 + size_t(w) * h * 4);
    std::memcpy(b.data(), "RAW ", 4);
    const uint32_t head[3] = {uint32_t(w), uint32_t(h), 0};
    std::memcpy(b.data() + 4, head, 12);
    std::memcpy(b.data() + 16, rgba.data(), size_t(w) * h * 4);
    return b;
}

std::vector<uint32_t> Codes(const char* text) {
    std::vector<uint32_t> c;
    for (const char* p = text; *p; ++p) c.push_back(uint8_t(*p));
    c.push_back(0);
    return c;
}

// One white 4 x 8 glyph image at (1, 1) of the page, with a clear border; every
// character of the font shows it. Characters a-z and H advance 5, the space 5
// with no image; 'k' is a zero-size glyph that advances 3.
class FontDrawTest : public graphics_test::RendererTest {
protected:
    void SetUp() override {
        RendererTest::SetUp();
        const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        const float pixels[16] = {1.0f / 32, 0, 0, 0, 0, -1.0f / 32, 0, 0, 0, 0, 0.0001f, 0, -1, 1, 0.5f, 1};
        Graphics::SetMatrices(identity, identity, pixels);
        Graphics::Flush();
        std::vector<uint32_t> px(size_t(kPageW) * kPageH, 0);
        for (int y = 1; y < 9; ++y)
            for (int x = 1; x < 5; ++x) px[size_t(y) * kPageW + size_t(x)] = kWhite;
        const std::vector<uint8_t> raw = RawImage(kPageW, kPageH, px);
        auto* block = static_cast<uint8_t*>(VN_ALLOC(raw.size(), false));
        std::memcpy(block, raw.data(), raw.size());
        page_ = GR_Texture_AddPage(block, raw.size(), true);
        font_ = LoadFont(FontFixture());
        GR_Text_SetFont(0);
        GR_Text_SetHAlign(0);
        GR_Text_SetVAlign(0);
        GR_Draw_Set_Alpha(1.0f);
        GR_Draw_Set_Colour(0xFFFFFF);
        // Load the page and grow the batch to hold a line, so that the tests'
        // draws stay in one batch.
        font_->DrawLine(0, 0, Codes("aaaaaaaaaaaaaaaaaaaa").data(), 0, 0.0f);
        Graphics::Flush();
        Drop();
    }
    void TearDown() override {
        Graphics::Flush();
        GR_Text_Shutdown();
        Font_Init();
        Sprite_ResetTable();
        GR_Texture_FreeAll();
        g_CornerIdEnabled = false;
        RendererTest::TearDown();
    }

    static FontRecord FontFixture() {
        FontRecord r;
        r.name = std::string("fnt_test");
        r.faceName = std::string("Test");
        r.entry = 0;
        r.lineHeight = 10;
        FontGlyphRecord space;
        space.ch = ' ';
        space.shift = 5;
        r.glyphs.push_back(space);
        for (int c = 'H'; c <= 'z'; ++c) {
            if (c > 'H' && c < 'a') continue;
            FontGlyphRecord g;
            g.ch = uint16_t(c);
            g.x = g.y = 1;
            g.w = 4;
            g.h = 8;
            g.shift = 5;
            if (c == 'k') g.w = g.h = 0, g.shift = 3;
            if (c == 'b') g.kerning = {{'a', -2}};
            r.glyphs.push_back(g);
        }
        return r;
    }

    // Loads the font into slot 0 and points its page entry at the test page.
    CFontVN* LoadFont(const FontRecord& r) {
        DataFileWriter w(17);
        TexturePageEntry e;
        e.width = e.cropWidth = e.originalWidth = kPageW;
        e.height = e.cropHeight = e.originalHeight = kPageH;
        w.AddTexturePages({e});
        w.AddFonts({r});
        w.AddStrings();
        image_ = w.Finish();
        for (size_t at = FORM_HEADER_SIZE; at + CHUNK_HEADER_SIZE <= image_.size();) {
            uint32_t tag, size;
            std::memcpy(&tag, image_.data() + at, 4);
            std::memcpy(&size, image_.data() + at + 4, 4);
            if (tag == TAG_FONT) {
                EXPECT_TRUE(Font_Load(image_.data() + at + 8, size, image_.data(), image_.size(), 17));
            }
            at += CHUNK_HEADER_SIZE + size;
        }
        CFontVN* f = Font_Data(0);
        const_cast<TPageEntry*>(f->pageEntry)->page = int16_t(page_);
        return f;
    }

    static std::vector<Vertex24> Batch() {
        const auto* v = reinterpret_cast<const Vertex24*>(g_Batch.memory);
        return std::vector<Vertex24>(v, v + g_Batch.count);
    }
    static void Drop() {
        Graphics::NextBatchFrame();
        g_Batch.count = 0;
    }
    // The lit box of the target: min x, min y, max x, max y; -1s when dark.
    std::vector<int> LitBox() {
        std::vector<int> box{-1, -1, -1, -1};
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                if (ReadPixelFast(x, y) < 128) continue;
                if (box[0] < 0 || x < box[0]) box[0] = x;
                if (box[1] < 0 || y < box[1]) box[1] = y;
                box[2] = std::max(box[2], x);
                box[3] = std::max(box[3], y);
            }
        return box;
    }
    // Green channel of (x, y) from one read-back of the whole target.
    int ReadPixelFast(int x, int y) {
        if (y == 0 && x == 0) frame_.clear();
        if (frame_.empty()) {
            frame_.resize(64 * 64);
            for (int yy = 0; yy < 64; ++yy)
                for (int xx = 0; xx < 64; ++xx) frame_[size_t(yy) * 64 + size_t(xx)] = ReadPixel(xx, yy);
        }
        return frame_[size_t(y) * 64 + size_t(x)].g;
    }

    int32_t page_ = -1;
    CFontVN* font_ = nullptr;
    std::vector<uint8_t> image_;
    std::vector<Pixel> frame_;
};

// Quads at vertex level: the one-pixel border, kerning on the second glyph,
// zero-size glyphs, ascender offset, spread, the colour word.
TEST_F(FontDrawTest, GlyphQuads) {
    Drop();
    font_->DrawLine(10, 20, Codes("akb").data(), 0x123456, 1.5f);
    std::vector<Vertex24> v = Batch();
    ASSERT_EQ(v.size(), 12u) << "the zero-size k only advances";
    // a at pen 10: quad from 9, 19 of 6 x 10 with u from 0 to 6/64.
    EXPECT_FLOAT_EQ(v[0].x, 9.0f);
    EXPECT_FLOAT_EQ(v[0].y, 19.0f);
    EXPECT_FLOAT_EQ(v[1].x, 15.0f);
    EXPECT_FLOAT_EQ(v[2].y, 29.0f);
    EXPECT_FLOAT_EQ(v[0].u, 0.0f);
    EXPECT_FLOAT_EQ(v[1].u, 6.0f / kPageW);
    EXPECT_FLOAT_EQ(v[2].v, 10.0f / kPageH);
    EXPECT_EQ(v[0].colour, 0xFF123456u) << "alpha 1.5 gives 255";
    // b after k (no pair for k): 10 + 5 + 3.
    EXPECT_FLOAT_EQ(v[6].x, 17.0f);
    // Vertex order TL TR BR BR BL TL.
    EXPECT_FLOAT_EQ(v[3].x, v[2].x);
    EXPECT_FLOAT_EQ(v[4].x, v[0].x);
    EXPECT_FLOAT_EQ(v[4].y, v[2].y);
    EXPECT_FLOAT_EQ(v[5].x, v[0].x);

    // Kerning lies on the second glyph: b after a moves back 2.
    Drop();
    font_->DrawLine(10, 20, Codes("ab").data(), 0, -1.0f);
    v = Batch();
    ASSERT_EQ(v.size(), 12u);
    EXPECT_FLOAT_EQ(v[6].x, 10 + 5 - 2 - 1.0f);
    EXPECT_EQ(v[0].colour >> 24, 0u) << "alpha -1 gives 0";

    // Ascender offset x scale y, spread 8 with SDF, scales, corner ids.
    font_->ascenderOffset = 2;
    font_->scaleY = 2.0f;
    font_->sdfEnabled = 1;
    font_->sdfSpread = 8;
    g_CornerIdEnabled = true;
    Drop();
    font_->DrawLine(10, 20, Codes("aa").data(), 0xFFFFFF, 1.0f);
    v = Batch();
    ASSERT_EQ(v.size(), 12u);
    EXPECT_FLOAT_EQ(v[0].x, 10 - 8 - 1.0f);
    EXPECT_FLOAT_EQ(v[0].y, 20 - 2 * 2 + (0 - 8) * 2 - 1.0f);
    EXPECT_FLOAT_EQ(v[2].y - v[0].y, 10 * 2.0f);
    EXPECT_FLOAT_EQ(v[6].x, 10 + 5 - 8 - 1.0f) << "the spread does not change the advance";
    EXPECT_EQ(v[0].colour & 0x10001u, 0u);
    EXPECT_EQ(v[1].colour & 0x10001u, 0x1u);
    EXPECT_EQ(v[2].colour & 0x10001u, 0x10000u);
    EXPECT_EQ(v[4].colour & 0x10001u, 0x10001u);
}

TEST_F(FontDrawTest, TransformedAndLaidOutQuads) {
    // Below 0.001 degrees the line is not rotated; above it is.
    Drop();
    font_->DrawLineTransformed(10, 20, Codes("a").data(), 2, 1, 0.0005f, 0xFFFFFF, 1);
    std::vector<Vertex24> v = Batch();
    ASSERT_EQ(v.size(), 6u);
    EXPECT_FLOAT_EQ(v[0].x, 10 - 2.0f);
    EXPECT_FLOAT_EQ(v[1].x, 10 - 2 + 12.0f);
    EXPECT_FLOAT_EQ(v[0].y, v[1].y);
    Drop();
    font_->DrawLineTransformed(10, 20, Codes("a").data(), 2, 1, 0.002f, 0xFFFFFF, 1);
    v = Batch();
    ASSERT_EQ(v.size(), 6u);
    EXPECT_NE(v[0].y, v[1].y);
    // At 90 degrees the line runs up the screen: the second glyph sits 10
    // above the first (advance 5 x scale 2), and the top edge runs upwards.
    Drop();
    font_->DrawLineTransformed(10, 20, Codes("aa").data(), 2, 1, 90, 0xFFFFFF, 1);
    v = Batch();
    ASSERT_EQ(v.size(), 12u);
    EXPECT_NEAR(v[6].y - v[0].y, -10.0f, 1e-4);
    EXPECT_NEAR(v[1].y - v[0].y, -12.0f, 1e-4);
    EXPECT_NEAR(v[1].x - v[0].x, 0.0f, 1e-4);

    // Word spacing 5 after the space only; character spacing after each.
    Drop();
    font_->DrawLineLaidOut(10, 20, Codes("a a").data(), 0xFFFFFF, 1, 1.0f, 5.0f, 0, 0, nullptr, false);
    v = Batch();
    ASSERT_EQ(v.size(), 12u);
    EXPECT_FLOAT_EQ(v[6].x - v[0].x, 5 + 1 + 5 + 1 + 5.0f);
    // Top-aligned: (line height - ascender - ascender offset) x scale y.
    Drop();
    font_->ascender = 4;
    font_->DrawLineLaidOut(10, 20, Codes("a").data(), 0xFFFFFF, 1, 0, 0, 0, 0, nullptr, true);
    v = Batch();
    ASSERT_EQ(v.size(), 6u);
    EXPECT_FLOAT_EQ(v[0].y, 20 + 6 - 1.0f);
}

TEST_F(FontDrawTest, ColourFormsMergeAlongTheLine) {
    // One glyph spanning the whole line: red on the left, blue on the right.
    Drop();
    font_->DrawLineColour(10, 20, Codes("a").data(), 0x0000FF, 0xFF0000, 0xFF0000, 0x0000FF, 1.0f);
    std::vector<Vertex24> v = Batch();
    ASSERT_EQ(v.size(), 6u);
    EXPECT_EQ(v[0].colour & 0xFFFFFF, 0x0000FFu);
    EXPECT_EQ(v[1].colour & 0xFFFFFF, 0xFF0000u);
    // A line that does not advance merges at 0 rather than dividing by zero.
    Drop();
    font_->DrawLineColour(10, 20, Codes("k").data(), 0x0000FF, 0xFF0000, 0xFF0000, 0x0000FF, 1.0f);
    EXPECT_EQ(g_Batch.count, 0);
}

TEST_F(FontDrawTest, ShadingReadsBack) {
    GR_Text_DrawColour(4, 4, "HHHHHH", -1, -1, 0x0000FF, 0xFF0000, 0xFF0000, 0x0000FF, 1.0f);
    const Pixel left = ReadPixel(5, 8), right = ReadPixel(31, 8);
    EXPECT_GT(left.r, 200);
    EXPECT_LT(left.b, 60);
    EXPECT_GT(right.b, 200);
    EXPECT_LT(right.r, 60);
}

// "Hello" (25 px wide, 10 high) lands where the alignments say.
TEST_F(FontDrawTest, AlignmentsReadBack) {
    struct Case {
        int h, v;
        int left, top;
    } cases[] = {{0, 0, 30, 30}, {1, 0, 30 - 12, 30}, {2, 0, 30 - 25, 30}, {0, 1, 30, 30 - 5}, {1, 2, 30 - 12, 30 - 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.h << " " << c.v);
        ClearBackBuffer(0, 0, 0, 1);
        GR_Text_SetHAlign(c.h);
        GR_Text_SetVAlign(c.v);
        GR_Text_Draw(30, 30, "Hello", -1, -1);
        const std::vector<int> box = LitBox();
        EXPECT_EQ(box[0], c.left);
        EXPECT_EQ(box[1], c.top);
        EXPECT_EQ(box[2], c.left + 24 - 1);
        EXPECT_EQ(box[3], c.top + 7);
    }
}

// Middle alignment: the plain form moves by h / 2 + (n - 1) sep / 2 in
// integer halves, the colour form by n sep / 2.
TEST_F(FontDrawTest, MiddleAlignmentOfTheTwoForms) {
    GR_Text_SetVAlign(1);
    Drop();
    GR_Text_Draw(10, 40, "a\na", 7, -1);  // h 10: 40 - 5 - 3
    std::vector<Vertex24> v = Batch();
    ASSERT_EQ(v.size(), 12u);
    EXPECT_FLOAT_EQ(v[0].y, 40 - 5 - 3 - 1.0f);
    EXPECT_FLOAT_EQ(v[6].y, 40 - 5 - 3 + 7 - 1.0f);
    Drop();
    GR_Text_DrawColour(10, 40, "a\na", 7, -1, kWhite, kWhite, kWhite, kWhite, 1);  // 40 - 7
    v = Batch();
    ASSERT_EQ(v.size(), 12u);
    EXPECT_FLOAT_EQ(v[0].y, 40 - 7 - 1.0f);
    // A centred line of odd width moves back by the truncated half.
    GR_Text_SetVAlign(0);
    GR_Text_SetHAlign(1);
    font_->scaleX = 1.4f;  // "a" is 7 wide
    Drop();
    GR_Text_Draw(10, 40, "a", -1, -1);
    v = Batch();
    ASSERT_EQ(v.size(), 6u);
    EXPECT_FLOAT_EQ(v[0].x, 10 - 3 - 1.0f);
}

TEST_F(FontDrawTest, TransformedLinesTurnCounterClockwise) {
    GR_Text_SetHAlign(2);
    Drop();
    GR_Text_DrawTransformed(30, 30, "aa", -1, -1, 1, 1, 90);
    std::vector<Vertex24> v = Batch();
    ASSERT_EQ(v.size(), 12u);
    // Right-aligned by 10 along the line, which at 90 degrees runs upwards:
    // the line starts 10 below the origin.
    EXPECT_NEAR(v[0].x, 30 - 1.0f, 1e-3);
    EXPECT_NEAR(v[0].y, 30 + 10 + 1.0f, 1e-3);
}

struct SplitCase {
    const char* text;
    int32_t width;
    std::vector<std::string> lines;
};

std::vector<std::string> Lines(const TStringList& list) {
    std::vector<std::string> out;
    for (TextLine* l = list.head; l != nullptr; l = l->next) {
        std::string s;
        for (const uint32_t* p = l->text; *p; ++p) s += char(*p);
        out.push_back(s);
    }
    return out;
}

TEST_F(FontDrawTest, SplitLines) {
    // Letters advance 5: a width of 22 holds 4 of them.
    const SplitCase cases[] = {
        {"a\r\nb", -1, {"a", "b"}},
        {"a\n\rb", -1, {"a", "b"}},
        {"a\nb", -1, {"a", "b"}},
        {"a\n\nb", -1, {"a", "", "b"}},
        {"ab\n", -1, {"ab"}},
        {"", -1, {}},
        {"# x", -1, {"# x"}},
        {"ab cd ef", 22, {"ab", "cd", "ef"}},
        {"abc de", 22, {"abc", "de"}},
        {"abcdefgh ij", 22, {"abcdefgh", "ij"}},
        {"ab  cd", 22, {"ab", "cd"}},
        {"a\nb", 22, {"a", "b"}},
    };
    for (const SplitCase& c : cases) {
        TStringList list;
        GR_Text_SplitLines(c.text, c.width, &list);
        EXPECT_EQ(Lines(list), c.lines) << c.text << " / " << c.width;
    }
}

TEST_F(FontDrawTest, UnableToFitStopsOnce) {
    TStringList list;
    const size_t before = DebugText().size();
    GR_Text_SplitLines("ab cd", 0, &list);
    EXPECT_EQ(list.count, 0);
    const std::string said = DebugText().substr(before);
    EXPECT_NE(said.find("string \"ab cd\" with width 0 - unable to fit\ncallstack - "), std::string::npos) << said;
    EXPECT_EQ(said.find("unable", said.find("unable") + 1), std::string::npos);
    // Lines before the one that cannot fit stay.
    GR_Text_SplitLines("\nab", 3, &list);
    EXPECT_EQ(Lines(list), std::vector<std::string>{""});
}

TEST_F(FontDrawTest, Measuring) {
    EXPECT_EQ(GR_Text_Width("ab\nabcd", -1, 0), 18);  // b after a kerns back 2
    EXPECT_EQ(GR_Text_Width("ab\nabcd", -1, 1), 21);
    EXPECT_EQ(GR_Text_Width("", -1, 1), 0);
    EXPECT_EQ(GR_Text_Width(nullptr, -1, 1), 0);
    EXPECT_EQ(GR_Text_Height("a\nb\nc", -1, -1), 30);
    EXPECT_EQ(GR_Text_Height("a\nb\nc", 4, -1), 18);
    EXPECT_EQ(GR_Text_Height("", 4, -1), 0);
    // The text state: fonts that do not exist become -1; odd alignments 0.
    GR_Text_SetFont(5);
    EXPECT_EQ(GR_Text_GetFont(), -1);
    GR_Text_SetHAlign(3);
    EXPECT_EQ(GR_Text_GetHAlign(), 0);
    GR_Text_SetVAlign(2);
    GR_Text_Reset();
    EXPECT_EQ(GR_Text_GetVAlign(), 0);
}

// Sprite fonts draw one frame per glyph with its origin at the glyph's
// position; spaces only advance; a deleted sprite draws nothing.
TEST_F(FontDrawTest, SpriteFontGlyphs) {
    CSprite s;
    s.width = 4;
    s.height = 8;
    s.frameCount = 2;
    s.xOrigin = 1;
    s.yOrigin = 2;
    s.boundingRadius = Sprite_BoundingRadius(4, 8, 1, 2);
    static TPageEntry frames[2];
    for (int i = 0; i < 2; ++i) frames[i] = TPageEntry{1, 1, 4, 8, 0, 0, 4, 8, 4, 8, int16_t(page_)};
    Sprite_Insert(3, s, "spr_glyphs")->pageEntries = new const TPageEntry*[2]{&frames[0], &frames[1]};
    CFontVN* f = Font_Data(Font_AddSpriteExt(3, "ab", false, 1));
    ASSERT_NE(f, nullptr);
    Drop();
    f->DrawLine(10, 20, Codes("a b").data(), 0xFFFFFF, 1);
    std::vector<Vertex24> v = Batch();
    ASSERT_EQ(v.size(), 12u);
    EXPECT_FLOAT_EQ(v[0].x, 10 - 1.0f);
    EXPECT_FLOAT_EQ(v[0].y, 20 - 2.0f);
    EXPECT_FLOAT_EQ(v[6].x, 10 + 5 + 5 - 1.0f) << "advance: width + separation, the space too";
    for (float angle : {0.0005f, 0.002f}) {
        Drop();
        f->DrawLineTransformed(10, 20, Codes("a").data(), 1, 1, angle, 0xFFFFFF, 1);
        v = Batch();
        ASSERT_EQ(v.size(), 6u);
        EXPECT_NEAR(v[0].x, 10 - 1.0f, 1e-3) << angle;
        EXPECT_NEAR(v[0].y, 20 - 2.0f, 1e-3) << angle;
    }
    // The colour form draws the whole frame with merged corners.
    Drop();
    f->DrawLineColour(10, 20, Codes("ab").data(), 0x0000FF, 0xFF0000, 0xFF0000, 0x0000FF, 1);
    v = Batch();
    ASSERT_EQ(v.size(), 12u);
    EXPECT_FLOAT_EQ(v[0].x, 10 - 1.0f);
    EXPECT_EQ(v[0].colour & 0xFFFFFF, 0x0000FFu);
    EXPECT_EQ(v[7].colour & 0xFFFFFF, 0xFF0000u);
    Sprite_Delete(3);
    Drop();
    f->DrawLine(10, 20, Codes("ab").data(), 0xFFFFFF, 1);
    EXPECT_EQ(g_Batch.count, 0);
}

// The built-in font: made on first need from the generated description,
// 96 monospaced glyphs on a 256 x 128 atlas; it draws.
TEST_F(FontDrawTest, BuiltinFontDraws) {
    GR_Text_SetFont(-1);
    CFontVN* f = GR_Text_ResolveFont();
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(f->valid);
    EXPECT_STREQ(f->GetFontName(), "Roboto Mono");
    EXPECT_EQ(f->glyphCount, 96);
    EXPECT_EQ(f->GetFirst(), 32);
    EXPECT_EQ(f->GetLast(), 127);
    EXPECT_EQ(f->antialias, 2);
    EXPECT_TRUE(f->GetBold());
    ASSERT_NE(f->pageEntry, nullptr);
    EXPECT_EQ(f->pageEntry->w, 256);
    EXPECT_EQ(f->pageEntry->h, 128);
    int32_t tallest = 0;
    for (int32_t c = 32; c <= 127; ++c) {
        ASSERT_EQ(f->GetGlyph(c, false)->ch, c);
        EXPECT_EQ(f->GetShift(c), 9);
        EXPECT_EQ(f->GetGlyph(c, false)->yoffset, 0);
        tallest = std::max(tallest, int32_t(f->GetGlyph(c, false)->h));
    }
    EXPECT_EQ(f->lineHeight, tallest);
    EXPECT_EQ(GR_Text_Width("HHHH", -1, 0), 36);
    ClearBackBuffer(0, 0, 0, 1);
    GR_Text_Draw(10, 10, "HHHH", -1, -1);
    const std::vector<int> box = LitBox();
    EXPECT_GE(box[0], 10);
    EXPECT_LE(box[2], 10 + 36);
    EXPECT_GE(box[1], 10);
    EXPECT_LE(box[3], 10 + tallest);
    EXPECT_GT(box[2] - box[0], 20) << "four glyphs lit";
    // Shut-down destroys it; the next need makes it again.
    GR_Text_Shutdown();
    EXPECT_NE(GR_Text_ResolveFont(), nullptr);
}

struct LaidOut {
    std::vector<std::string> text;
    std::vector<float> y, x, spacing, width;
    std::vector<int> last;
    float widest = -1, height = -1;
};

LaidOut Layout(const char* text, int32_t w, int32_t h, int32_t align, bool wrap, int32_t mode, float ls = 1,
               float ps = 4) {
    TStringList list;
    LaidOut out;
    GR_Text_LayoutBlock(text, &list, w, h, align, wrap, mode, 0.0f, ls, ps, &out.widest, &out.height);
    out.text = Lines(list);
    for (TextLine* l = list.head; l != nullptr; l = l->next) {
        out.y.push_back(l->yOffset);
        out.x.push_back(l->xOffset);
        out.spacing.push_back(l->wordSpacing);
        out.width.push_back(l->width);
        out.last.push_back(l->lastInParagraph);
    }
    return out;
}

// draw_text's splitter and the block layout break lines on one rule: CR LF
// and LF CR are one break, any other CR or LF is a break of its own.
TEST_F(FontDrawTest, SplitterAndLayoutBreakLinesAlike) {
    const SplitCase cases[] = {
        {"a\r\n\nb", -1, {"a", "", "b"}},
        {"a\n\r\nb", -1, {"a", "", "b"}},
        {"a\r\n\r\nb", -1, {"a", "", "b"}},
        {"a\n\r\n\rb", -1, {"a", "", "b"}},
        {"a\r\rb", -1, {"a", "", "b"}},
        {"a\n\n\nb", -1, {"a", "", "", "b"}},
        {"a\r\n\n\r\nb", -1, {"a", "", "", "b"}},
        {"a\rb", -1, {"a", "b"}},
        {"\r\nb", -1, {"", "b"}},
        {"\n\rb", -1, {"", "b"}},
        {"\n\n", -1, {"", ""}},
        {"a\r\n", -1, {"a"}},
        {"a\r\n\n", -1, {"a", ""}},
    };
    for (const SplitCase& c : cases) {
        TStringList list;
        for (int32_t width : {-1, 22}) {
            GR_Text_SplitLines(c.text, width, &list);
            EXPECT_EQ(Lines(list), c.lines)
                << "splitter at " << width << ": " << ::testing::PrintToString(std::string(c.text));
        }
        EXPECT_EQ(Layout(c.text, 100, 100, 0, false, 0).text, c.lines)
            << "layout: " << ::testing::PrintToString(std::string(c.text));
    }
}

TEST_F(FontDrawTest, BlockLayout) {
    // Without wrapping: paragraph spacing only after the last paragraph, no
    // vertical alignment; the widest line aligns the others.
    LaidOut a = Layout("ab\r\nabcd", 0, 100, 0x0101, false, 0);
    EXPECT_EQ(a.text, (std::vector<std::string>{"ab", "abcd"}));
    EXPECT_EQ(a.y, (std::vector<float>{0, 11}));
    EXPECT_EQ(a.last, (std::vector<int>{0, 1}));
    EXPECT_FLOAT_EQ(a.height, 21.0f);
    EXPECT_FLOAT_EQ(a.widest, 18.0f);
    EXPECT_EQ(a.x, (std::vector<float>{5, 0}));

    // Wrapping at 30: "ab cd" (8 + 5 + 10) fits, "ef" opens the next line;
    // justify stretches the first line only; an empty paragraph adds
    // LH + line spacing + paragraph spacing; middle alignment in the frame.
    LaidOut b = Layout("ab  cd ef\n\nab", 30, 100, 0x0103, true, 0);
    EXPECT_EQ(b.text, (std::vector<std::string>{"ab cd", "ef", "ab"}));
    EXPECT_EQ(b.width, (std::vector<float>{23, 10, 8}));
    EXPECT_EQ(b.last, (std::vector<int>{0, 1, 1}));
    EXPECT_EQ(b.spacing, (std::vector<float>{7, 0, 0})) << "not the paragraph's last line, not one word";
    const float H = 11 + 11 + 4 + 15 + 11 + 4 - 1 - 4;
    EXPECT_FLOAT_EQ(b.height, H);
    const float shift = (100 - H) * 0.5f;
    EXPECT_EQ(b.y, (std::vector<float>{shift, 11 + shift, 11 + 11 + 4 + 15 + shift}));

    // A word wider than the frame stands alone unless mode 1 cuts it.
    LaidOut c = Layout("x abcdefgh", 12, 0, 0, true, 0);
    EXPECT_EQ(c.text, (std::vector<std::string>{"x", "abcdefgh"}));
    LaidOut d = Layout("x abcdefgh", 12, 0, 2, true, 1);
    EXPECT_EQ(d.text, (std::vector<std::string>{"x", "ab", "cd", "ef", "gh"}));
    EXPECT_EQ(d.width, (std::vector<float>{5, 8, 10, 10, 10}));
    EXPECT_EQ(d.x, (std::vector<float>{7, 4, 2, 2, 2}));
    // Cutting a long word of one-character pieces stays in its buffer.
    const std::string longWord(300, 'm');
    LaidOut e = Layout(longWord.c_str(), 1, 0, 0, true, 1);
    EXPECT_EQ(e.text.size(), 300u);
    Layout(nullptr, 1, 0, 0, true, 1);

    // Measuring in another font keeps the current one.
    float w = 0, h = 0;
    GR_Text_SetFont(-1);
    GR_Text_MeasureWithFont("ab\nabcd", 0, 0, 0, 0, &w, &h);
    EXPECT_FLOAT_EQ(w, 18.0f);
    EXPECT_FLOAT_EQ(h, 20.0f);
    EXPECT_EQ(GR_Text_GetFont(), -1);
    GR_Text_MeasureWrapped("ab cd", 0, 12, true, 0, 0, 0, 0, &w, &h);
    EXPECT_FLOAT_EQ(h, 20.0f);
    EXPECT_FLOAT_EQ(w, 10.0f);

    // Laid-out lines draw at their offsets with their word spacing.
    GR_Text_SetFont(0);
    TStringList list;
    GR_Text_LayoutBlock("ab cd ef", &list, 30, 0, 3, true, 0, 0, 0, 0, nullptr, nullptr);
    Drop();
    GR_Text_DrawLines(100, 0, &list, 0.0f, nullptr, false);
    std::vector<Vertex24> v = Batch();
    ASSERT_EQ(v.size(), 36u);
    EXPECT_FLOAT_EQ(v[12].x, 100 + 5 + 3 + 5 + 7 - 1.0f) << "c after the stretched space";
    EXPECT_FLOAT_EQ(v[24].y, 10 - 1.0f);
}

// The text builtins on the same font: conversions, clamps and the colour
// form's own alpha.
class TextBuiltins : public FontDrawTest {
protected:
    void SetUp() override {
        FontDrawTest::SetUp();
        Function_FreeTable();
        Builtins_RegisterText();
        g_ErrorsSuppressed = 1;
    }
    void TearDown() override {
        g_ErrorsSuppressed = 0;
        Function_FreeTable();
        FontDrawTest::TearDown();
    }
    RValue Call(const char* name, std::vector<RValue> args) {
        int32_t row = -1;
        EXPECT_TRUE(Function_Find(name, &row)) << name;
        const char* n;
        BuiltinScriptFn f = nullptr;
        int32_t count = 0;
        Function_GetInfo(row, &n, &f, &count);
        EXPECT_EQ(count, int32_t(args.size())) << name;
        RValue result = Undefined();
        f(result, nullptr, nullptr, int32_t(args.size()), args.data());
        for (RValue& v : args) RValue_FreeIfCounted(&v);
        return result;
    }
};

TEST_F(TextBuiltins, Measuring) {
    EXPECT_EQ(Call("string_width", {Str("ab\nabcd")}).val, 18.0);
    EXPECT_EQ(Call("string_width", {Str("")}).val, 0.0);
    EXPECT_EQ(Call("string_height", {Str("")}).val, 0.0);
    EXPECT_EQ(Call("string_height", {Str("a\nb")}).val, 20.0);
    // A number measures its text form: "12" is two glyphs of the fallback-less
    // font, which has no digits.
    EXPECT_EQ(Call("string_width", {Num(12)}).val, 0.0);
    EXPECT_EQ(Call("string_width_ext", {Str("ab cd ef"), Num(1000), Num(22)}).val,
              Call("string_width_ext", {Str("ab cd ef"), Num(-1), Num(22)}).val);
    EXPECT_EQ(Call("string_width_ext", {Str("ab cd ef"), Num(-1), Num(22)}).val, 10.0) << "widest of ab, cd, ef";
    // 3e10 clamps to 2147483647: 10 + 2147483647 as a 32-bit sum wraps.
    EXPECT_EQ(Call("string_height_ext", {Str("a\nb"), Num(3e10), Num(-1)}).val,
              double(int32_t(uint32_t(10) + uint32_t(2147483647))));
    EXPECT_EQ(Call("string_height_ext", {Str("a\nb"), Num(4), Num(-1)}).val, 14.0);
    EXPECT_EQ(Call("string_height_ext", {Str("a\nb"), Num(NAN), Num(-1)}).val, 20.0) << "NaN: a negative separation";
}

TEST_F(TextBuiltins, DrawingForms) {
    GR_Draw_Set_Alpha(0.25f);
    Call("draw_text_colour", {Num(10), Num(20), Str("a"), Num(0xFF), Num(0xFF), Num(0xFF), Num(0xFF), Num(0.5)});
    std::vector<Vertex24> v = Batch();
    ASSERT_EQ(v.size(), 6u);
    // The general page-entry draw rounds: 0.5 gives 128.
    for (const Vertex24& q : v) EXPECT_EQ(q.colour >> 24, 128u) << "the given alpha, not the draw alpha";
    Drop();
    Call("draw_text", {Num(10), Num(20), Str("ab")});
    v = Batch();
    ASSERT_EQ(v.size(), 12u);
    EXPECT_EQ(v[0].colour >> 24, 63u);
    EXPECT_FLOAT_EQ(v[0].x, 9.0f);
    Drop();
    Call("draw_text_ext_transformed_colour", {Num(10), Num(20), Str("a a"), Num(7), Num(-1), Num(2), Num(1), Num(0),
                                              Num(0xFF), Num(0xFF), Num(0xFF), Num(0xFF), Num(1)});
    v = Batch();
    ASSERT_EQ(v.size(), 12u);
    EXPECT_NEAR(v[6].x - v[0].x, 20.0f, 1e-3);
    for (const char* name : {"draw_text_ext", "draw_text_transformed", "draw_text_ext_transformed", "draw_text_color",
                             "draw_text_ext_color", "draw_text_ext_colour", "draw_text_transformed_color",
                             "draw_text_transformed_colour", "draw_text_ext_transformed_color"}) {
        int32_t row = -1;
        EXPECT_TRUE(Function_Find(name, &row)) << name;
    }
}

}  // namespace
}  // namespace font_draw_test
