// Fonts merged into the overlay's atlas: a real face adds its glyphs to the
// default font; files FreeType refuses and faces the atlas cannot build are
// dropped with a message and leave the atlas as it was; the glyph-range
// codes.
#include <gtest/gtest.h>

#include <imgui.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "runner/Code/Console.h"
#include "runner/Debug/DebugOverlay.h"
#include "runner/Debug/ImplVNGfx.h"
#include "support/ImGuiFrame.h"

namespace overlay_font_test {
namespace {

std::vector<uint8_t> ReadFile(const char* path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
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
