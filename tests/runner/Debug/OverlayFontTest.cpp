// Fonts merged into the overlay's atlas: a real face adds its glyphs to the
// default font; files FreeType refuses and faces the atlas cannot build are
// dropped with a message and leave the atlas as it was; the glyph-range
// codes.
#include <gtest/gtest.h>

#include <imgui.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "runner/Code/Console.h"
#include "runner/Debug/DebugOverlay.h"
#include "runner/Debug/ImplVNGfx.h"
#include "runner/Graphics/DeviceTexture.h"
#include "support/ImGuiFrame.h"

namespace overlay_font_test {
namespace {

std::vector<uint8_t> ReadFile(const char* path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

uint32_t BigEndian(const std::vector<uint8_t>& b, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v = v << 8 | b[at + size_t(i)];
    return v;
}

// The face with the outline of one character's glyph broken: its contour
// count claims far more contours than the glyph holds, so FreeType opens
// the face but refuses to load that glyph.
std::vector<uint8_t> BreakGlyph(std::vector<uint8_t> font, uint32_t character) {
    FT_Library library = nullptr;
    FT_Init_FreeType(&library);
    FT_Face face = nullptr;
    FT_New_Memory_Face(library, font.data(), FT_Long(font.size()), 0, &face);
    const FT_UInt glyph = face != nullptr ? FT_Get_Char_Index(face, character) : 0;
    if (face != nullptr) FT_Done_Face(face);
    FT_Done_FreeType(library);
    EXPECT_NE(glyph, 0u);
    size_t head = 0, loca = 0, glyf = 0;
    const uint32_t tables = BigEndian(font, 4, 2);
    for (uint32_t t = 0; t < tables; ++t) {
        const size_t record = 12 + size_t(t) * 16;
        const std::string tag(font.begin() + long(record), font.begin() + long(record) + 4);
        const size_t at = BigEndian(font, record + 8, 4);
        if (tag == "head") head = at;
        if (tag == "loca") loca = at;
        if (tag == "glyf") glyf = at;
    }
    EXPECT_TRUE(head != 0 && loca != 0 && glyf != 0);
    const bool longOffsets = BigEndian(font, head + 50, 2) != 0;
    const size_t offset = longOffsets ? BigEndian(font, loca + size_t(glyph) * 4, 4)
                                      : size_t(BigEndian(font, loca + size_t(glyph) * 2, 2)) * 2;
    font[glyf + offset] = 0x7F;
    font[glyf + offset + 1] = 0xFF;
    return font;
}

class OverlayFontTest : public ::testing::Test {
protected:
    void SetUp() override {
        previous = g_DebugConsole;
        g_DebugConsole = &log;
        dejavu = ReadFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
        ASSERT_GT(dejavu.size(), 100000u) << "fonts-dejavu-core";
    }
    void TearDown() override {
        ImplVNGfx_InvalidateFontsTexture();
        g_DebugConsole = previous;
    }
    static ImFont* DefaultFont() { return ImGui::GetIO().Fonts->Fonts[0]; }
    ImGuiFrame frame;
    TErrStreamConsole log;
    tagIConsole* previous = nullptr;
    std::vector<uint8_t> dejavu;
};

TEST_F(OverlayFontTest, AFaceMergesItsRangeIntoTheDefaultFont) {
    ASSERT_EQ(DefaultFont()->FindGlyphNoFallback(0x3A9), nullptr) << "no omega before";
    ASSERT_TRUE(DebugOverlay_MergeFont(dejavu.data(), int32_t(dejavu.size()), 13, 0, "DejaVuSans.ttf"));
    EXPECT_NE(DefaultFont()->FindGlyphNoFallback(0x3A9), nullptr);
    EXPECT_EQ(ImGui::GetIO().Fonts->Fonts.Size, 1) << "merged, not a font of its own";
    EXPECT_STREQ(log.Text(), "");
    ASSERT_TRUE(ImplVNGfx_HasFontsTexture());
    EXPECT_EQ(int(g_ImplVNGfx.fontTexture->height), ImGui::GetIO().Fonts->TexHeight);
    // The atlas keeps its own copy: the caller's bytes can go, and a later
    // merge rebuilds from every face.
    std::fill(dejavu.begin(), dejavu.end(), 0);
    const std::vector<uint8_t> again = ReadFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    ASSERT_TRUE(DebugOverlay_MergeFont(again.data(), int32_t(again.size()), 13, 5, "DejaVuSans.ttf"));
    EXPECT_NE(DefaultFont()->FindGlyphNoFallback(0x3A9), nullptr);
    EXPECT_NE(DefaultFont()->FindGlyphNoFallback(0x416), nullptr) << "Cyrillic Zhe";
}

TEST_F(OverlayFontTest, UnusableFilesAreDroppedAndTheAtlasStaysAsItWas) {
    ASSERT_TRUE(DebugOverlay_MergeFont(dejavu.data(), int32_t(dejavu.size()), 13, 0, "DejaVuSans.ttf"));
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    const int configs = atlas->ConfigData.Size, height = atlas->TexHeight, glyphs = DefaultFont()->Glyphs.Size;
    const DeviceTexture* texture = g_ImplVNGfx.fontTexture;
    std::vector<uint8_t> garbage(5000, 0xA5);
    const struct {
        std::vector<uint8_t> bytes;
        int32_t pixelSize;
    } cases[] = {
        {std::vector<uint8_t>(dejavu.begin(), dejavu.begin() + 12), 13},     // the header alone
        {std::vector<uint8_t>(dejavu.begin(), dejavu.begin() + 4096), 13},   // tables cut short
        {std::vector<uint8_t>(dejavu.begin(), dejavu.begin() + 65536), 13},
        {garbage, 13},
        {dejavu, 0},      // no pixel size
        {dejavu, 5000},   // an atlas past any texture
        {dejavu, 300},    // glyphs larger than the builder's raster chunk
        {{}, 13},
    };
    for (const auto& c : cases) {
        const size_t at = std::string(log.Text()).size();
        EXPECT_FALSE(DebugOverlay_MergeFont(c.bytes.empty() ? nullptr : c.bytes.data(), int32_t(c.bytes.size()),
                                            c.pixelSize, 5, "cut.ttf"))
            << c.bytes.size();
        EXPECT_EQ(std::string(log.Text() + at), "dbg_add_font_glyphs: cut.ttf is not a usable font\n")
            << c.bytes.size();
        EXPECT_EQ(atlas->ConfigData.Size, configs);
        EXPECT_EQ(atlas->TexHeight, height);
        EXPECT_EQ(DefaultFont()->Glyphs.Size, glyphs);
        EXPECT_EQ(DefaultFont()->FindGlyphNoFallback(0x416), nullptr) << "no Cyrillic came in";
    }
    EXPECT_NE(DefaultFont()->FindGlyphNoFallback(0x3A9), nullptr) << "the earlier merge stays";
    EXPECT_TRUE(ImplVNGfx_HasFontsTexture());
    (void)texture;
}

TEST_F(OverlayFontTest, AFaceWithAGlyphThatCannotBeLoadedIsDropped) {
    // The check ahead of the atlas loads and renders every glyph of the
    // ranges the way the atlas builder does.
    const std::vector<uint8_t> broken = BreakGlyph(dejavu, 0x3A9);  // omega, a Greek glyph
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    const int configs = atlas->ConfigData.Size;
    EXPECT_FALSE(DebugOverlay_MergeFont(broken.data(), int32_t(broken.size()), 13, 0, "broken.ttf"));
    EXPECT_STREQ(log.Text(), "dbg_add_font_glyphs: broken.ttf is not a usable font\n");
    EXPECT_EQ(atlas->ConfigData.Size, configs);
    EXPECT_EQ(DefaultFont()->FindGlyphNoFallback(0x3B1), nullptr) << "no alpha either";
    // The face is fine for ranges without that glyph.
    EXPECT_TRUE(DebugOverlay_MergeFont(broken.data(), int32_t(broken.size()), 13, 5, "broken.ttf"));
    EXPECT_NE(DefaultFont()->FindGlyphNoFallback(0x416), nullptr);
}

TEST_F(OverlayFontTest, GlyphRangeCodes) {
    const ImWchar* greek = DebugOverlay_GlyphRanges(0);
    const ImWchar want[] = {0x0020, 0x00FF, 0x0370, 0x03FF, 0};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(greek[i], want[i]) << i;
    ImFontAtlas* a = ImGui::GetIO().Fonts;
    EXPECT_EQ(DebugOverlay_GlyphRanges(1), a->GetGlyphRangesKorean());
    EXPECT_EQ(DebugOverlay_GlyphRanges(2), a->GetGlyphRangesJapanese());
    EXPECT_EQ(DebugOverlay_GlyphRanges(3), a->GetGlyphRangesChineseFull());
    EXPECT_EQ(DebugOverlay_GlyphRanges(4), a->GetGlyphRangesChineseSimplifiedCommon());
    EXPECT_EQ(DebugOverlay_GlyphRanges(5), a->GetGlyphRangesCyrillic());
    EXPECT_EQ(DebugOverlay_GlyphRanges(6), a->GetGlyphRangesThai());
    EXPECT_EQ(DebugOverlay_GlyphRanges(7), a->GetGlyphRangesVietnamese());
    for (int32_t code : {8, -1, 100}) EXPECT_EQ(DebugOverlay_GlyphRanges(code), a->GetGlyphRangesDefault()) << code;
}

}  // namespace
}  // namespace overlay_font_test
