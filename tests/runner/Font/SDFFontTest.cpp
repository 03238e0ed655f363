// Distance-field fonts on the offscreen renderer with the SDF shaders the
// project ships (loaded from their manifest chunk): distance fields in the
// cache, the uniforms of each pass, the conditions that keep a pass from
// running, filtering during a pass, and the pixels of an outlined text; and
// plain font-file text measured and drawn.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <cstring>

#include "runner/Font/GraphicsText.h"
#include "runner/Function/Function_Graphics.h"
#include "runner/Graphics/RenderStateManager.h"
#include "runner/Shader/Shader.h"
#include "runner/Shader/ShaderTable.h"
#include "tests/runner/Font/FontFileSupport.h"
#include "tools/datafile/Manifest.h"

namespace sdf_font_test {
namespace {

using font_file_test::Codes;
using font_file_test::DejaVu;
using graphics_test::Pixel;

// Starts each test with a bundled font file, left and top aligned opaque white text, and a cleared
// back buffer. Tests that run a pass call LoadShaders and then SDFSans; the others use plain
// font-file text.
class SDFFontTest : public font_file_test::FontFileTest {
protected:
    void SetUp() override {
        FontFileTest::SetUp();
        Bundle("sans.ttf", DejaVu("DejaVuSans.ttf"));
        GR_Text_SetHAlign(0);
        GR_Text_SetVAlign(0);
        GR_Draw_Set_Alpha(1.0f);
        GR_Draw_Set_Colour(0xFFFFFF);
        ClearBackBuffer(0, 0, 0, 0);
    }
    void TearDown() override {
        // The order matters. An open pass is ended first, so that the shader it put in place is no
        // longer in use; queued drawing is flushed while the fonts and shaders it needs still
        // exist; the shader tables are freed last.
        Font_EndSDFPass();
        Shader_SetCurrent(nullptr);
        Shader_Apply();
        Graphics::Flush();
        GR_Text_Shutdown();
        FontFileTest::TearDown();
        Shader_FreeTable();
        Shader_FreeAll();
        // Runs after the shaders are freed, just as LoadShaders runs it after they are loaded, so
        // that the font code looks them up again in the emptied table and does not hold on to
        // freed ones.
        Font_InitSDFShaders();
    }
    // The shipped SDF shaders, as a game file's SHDR chunk carries them.
    void LoadShaders() {
        const std::string chunk = font_file_test::ReadBytes(std::string(VN_SDF_SHADER_DIR) + "/sdf_shaders.json");
        // The shipped file is a single chunk description, so it is wrapped into a full manifest
        // here. The shader chunk has to stay first in the list, because its position in the image
        // is fixed below.
        const std::string json = R"({"chunks": [)" + chunk + R"(, {"chunk": "STRG"}]})";
        std::string error;
        ASSERT_TRUE(datafile::BuildFromManifest(json, VN_SDF_SHADER_DIR, image_, error)) << error;
        uint32_t size;
        // The first chunk's size is the four bytes at offset 12 and its contents begin right after
        // it, at 16. The load call also gets the whole image and its length, besides the chunk
        // itself.
        std::memcpy(&size, image_.data() + 12, 4);
        ASSERT_TRUE(Shader_LoadChunk(image_.data() + 16, size, image_.data(), image_.size())) << DebugText();
        for (const char* name : {"__qx_sdf_shader", "__qx_sdf_effect_shader", "__qx_sdf_blur_shader"}) {
            const ShaderRecord* r = Shader_Data(Shader_Find(name));
            ASSERT_NE(r, nullptr) << name;
            ASSERT_EQ(r->asset.errorText, nullptr) << name << ": " << r->asset.errorText << DebugText();
        }
        Font_InitSDFShaders();
    }
    // The name must belong to a loaded shader, because the lookup result is used without a check.
    // LoadShaders has asserted this for the three names used here.
    static ShaderAsset* Asset(const char* name) { return &Shader_Data(Shader_Find(name))->asset; }
    // Uniform values of the shader as last written.
    static std::vector<float> Uniform(ShaderAsset* a, const char* name, int n) {
        const int32_t h = Shader_GetUniform(a, name);
        // A uniform the shader does not have gives an empty vector. Otherwise the first n floats
        // of its stored data are copied, and n must not exceed what the uniform holds.
        if (h < 0) return {};
        const auto* d = reinterpret_cast<const float*>(
            NativeShader_Uniform(Shader_GetNative(a->nativeIndex), uint32_t(h))->data);
        return std::vector<float>(d, d + n);
    }
    CFontVN* SDFSans(float size) {
        const int32_t i = Font_Add("sans.ttf", size, false, false, 32, 127);
        EXPECT_GE(i, 0) << DebugText();
        CFontVN* f = Font_Data(i);
        f->SetSDF(true);
        // A spread of 8 makes the field cover 8 pixels on either side of the outline, so one pixel
        // of distance is 1/16 of the 0 to 1 range. The thresholds expected in the tests follow
        // from this.
        f->SetSDFSpread(8);
        return f;
    }
    std::vector<uint8_t> image_;
};

TEST_F(SDFFontTest, SwitchingSDFOnRendersDistanceFields) {
    const int32_t i = Font_Add("sans.ttf", 24, false, false, 32, 127);
    CFontVN* f = Font_Data(i);
    const FontGlyph* I = f->GetGlyph('I', true);
    const int plainW = I->w;
    ASSERT_NE(I->x, -1);
    f->SetSDF(true);
    EXPECT_TRUE(f->IsSDF());
    EXPECT_EQ(I->x, -1) << "the cache is emptied";
    f->GetGlyph('I', true);
    ASSERT_NE(I->x, -1);
    EXPECT_EQ(I->w, plainW + 2 * f->GetSDFSpread()) << "the field reaches a spread beyond the outline";
    // Inside the stroke at its centre, and far outside it at the corner.
    const int cx = I->x + I->w / 2, cy = I->y + I->h / 2;
    // The field is about half of 255 on the outline, higher inside and falling to zero a spread
    // away. The centre of the stroke must therefore be above 128 and the corner of the enlarged
    // cell close to 0.
    EXPECT_GT(CacheAlpha(f, cx, cy), 128);
    EXPECT_LT(CacheAlpha(f, I->x, I->y + I->h - 1), 16);
    // Turning it off renders coverage again.
    f->SetSDF(false);
    f->GetGlyph('I', true);
    EXPECT_EQ(I->w, plainW);
}

TEST_F(SDFFontTest, PassUniformsFollowTheSettings) {
    LoadShaders();
    CFontVN* f = SDFSans(16);
    f->GetGlyph('A', true);
    // Read after the glyph is rendered, so that the cache texture has its size; the distance scale
    // below is computed from it.
    const float W = f->glyphCache.textureWidth, H = f->glyphCache.textureHeight;
    ShaderAsset* sdf = Asset("__qx_sdf_shader");
    ShaderAsset* fx = Asset("__qx_sdf_effect_shader");
    ShaderAsset* blur = Asset("__qx_sdf_blur_shader");
    // Effects off: the plain shader, with only the distance scale.
    Font_BeginSDFPass(f, false, nullptr);
    EXPECT_EQ(Shader_Current(), sdf);
    EXPECT_EQ(Font_ActiveSDFMode(), 0);
    EXPECT_FLOAT_EQ(Uniform(sdf, "vn_SDF_Dist_UV", 2)[0], W * 0.4f / 8);
    EXPECT_FLOAT_EQ(Uniform(sdf, "vn_SDF_Dist_UV", 2)[1], H * 0.4f / 8);
    Font_EndSDFPass();
    EXPECT_EQ(Shader_Current(), nullptr);

    struct Case {
        const char* what;
        float thickness, glowStart, glowEnd, outline, softness;
        float core, glowMin, glowMax, outlineThresh, blurMin, blurMax;
    } cases[] = {
        {"thickness 0", 0, 0, 32, 1, 0, 0.5f, 0.001f, 0.5f, 0.4375f, 0.5f, 0.5f},
        {"thickness 8", 8, 0, 32, 1, 0, 0.001f, 0.001f, 0.001f, 0.001f, 0.001f, 0.0f},
        {"glow from 2 to 4, outline 4", 0, 2, 4, 4, 0, 0.5f, 0.25f, 0.375f, 0.25f, 0.5f, 0.5f},
        {"softness 4", 0, 0, 32, 1, 4, 0.5f, 0.001f, 0.5f, 0.4375f, 0.375f, 0.625f},
        {"thin, soft", -4, 0, 32, 1, 20, 0.75f, 0.001f, 0.75f, 0.6875f, 0.125f, 1.375f},
    };
    for (const Case& c : cases) {
        FontEffectParams e;
        e.enable = 1;
        e.glowEnable = 1;
        e.dropShadowEnable = 1;
        e.thickness = c.thickness;
        e.glowStart = c.glowStart;
        e.glowEnd = c.glowEnd;
        e.outlineDistance = c.outline;
        e.dropShadowSoftness = c.softness;
        e.glowColour = 0x0000FF;
        e.glowAlpha = 0.5f;
        Font_BeginSDFPass(f, false, &e);
        EXPECT_EQ(Shader_Current(), fx) << c.what;
        EXPECT_FLOAT_EQ(Uniform(fx, "vn_SDF_Core_Thresh", 1)[0], c.core) << c.what;
        EXPECT_FLOAT_EQ(Uniform(fx, "vn_SDF_Glow_MinMax", 2)[0], c.glowMin) << c.what;
        EXPECT_FLOAT_EQ(Uniform(fx, "vn_SDF_Glow_MinMax", 2)[1], c.glowMax) << c.what;
        EXPECT_FLOAT_EQ(Uniform(fx, "vn_SDF_Outline_Thresh", 1)[0], c.outlineThresh) << c.what;
        EXPECT_EQ(Uniform(fx, "vn_SDF_DrawGlow", 1)[0], 1.0f);
        EXPECT_EQ(Uniform(fx, "vn_SDF_DrawOutline", 1)[0], 0.0f);
        // Colours hold red in the lowest byte, so 0x0000FF arrives as red 1, green 0, blue 0, with
        // the alpha taken from its own field.
        EXPECT_EQ(Uniform(fx, "vn_SDF_Glow_Col", 4), (std::vector<float>{1, 0, 0, 0.5f})) << c.what;
        EXPECT_EQ(Uniform(fx, "vn_SDF_Core_Col", 4), (std::vector<float>{1, 1, 1, 1})) << c.what;
        // A second begin inside the pass changes nothing.
        Font_BeginSDFPass(f, true, &e);
        EXPECT_EQ(Shader_Current(), fx);
        EXPECT_EQ(Font_ActiveSDFMode(), 1);
        Font_EndSDFPass();
        // The second argument selects the shadow pass, which runs the blur shader. The pass before
        // it must have ended, since a begin inside an open pass is ignored.
        Font_BeginSDFPass(f, true, &e);
        EXPECT_EQ(Shader_Current(), blur) << c.what;
        EXPECT_FLOAT_EQ(Uniform(blur, "vn_SDF_Blur_MinMax", 2)[0], c.blurMin) << c.what;
        EXPECT_FLOAT_EQ(Uniform(blur, "vn_SDF_Blur_MinMax", 2)[1], c.blurMax) << c.what << " is not clamped";
        EXPECT_EQ(Uniform(blur, "vn_SDF_Blur_Col", 4), (std::vector<float>{0, 0, 0, 1})) << c.what;
        Font_EndSDFPass();
    }
}

TEST_F(SDFFontTest, PassesFilterLinearlyAndGiveWayToAGameShader) {
    LoadShaders();
    CFontVN* f = SDFSans(16);
    f->GetGlyph('A', true);
    // Both states are set to 0 first, so that the 1 seen during the pass comes from the pass and
    // the 0 seen afterwards shows that the old value was put back.
    RenderStateManager::SetSamplerState(0, 0, 0);
    RenderStateManager::SetSamplerState(0, 1, 0);
    Font_BeginSDFPass(f, false, nullptr);
    EXPECT_EQ(RenderStateManager::GetSamplerState(0, 0), 1u);
    EXPECT_EQ(RenderStateManager::GetSamplerState(0, 1), 1u);
    Font_EndSDFPass();
    EXPECT_EQ(RenderStateManager::GetSamplerState(0, 0), 0u);
    EXPECT_EQ(RenderStateManager::GetSamplerState(0, 1), 0u);
    EXPECT_EQ(Font_ActiveSDFMode(), -1);

    // With a game shader applied no pass runs, the shadow pass neither.
    f->effects.enable = 1;
    f->effects.dropShadowEnable = 1;
    EXPECT_TRUE(Font_UsesEffectPass(f, nullptr));
    FontEffectParams off;
    off.enable = 1;
    // Parameters handed in replace the font's own effects. This set is enabled but has no drop
    // shadow, so no effect pass is needed although the font itself asks for one.
    EXPECT_FALSE(Font_UsesEffectPass(f, &off)) << "no drop shadow";
    ShaderAsset* game = Asset("__qx_sdf_blur_shader");
    Shader_SetCurrent(game);
    Shader_Apply();
    EXPECT_FALSE(Font_UsesEffectPass(f, nullptr));
    Font_BeginSDFPass(f, false, nullptr);
    EXPECT_EQ(Font_ActiveSDFMode(), -1);
    EXPECT_EQ(Shader_Current(), game);
    EXPECT_EQ(RenderStateManager::GetSamplerState(0, 0), 0u);
    GR_Text_SetFont(0);
    GR_Text_Draw(2, 2, "Ab", -1, -1);
    EXPECT_EQ(Shader_Current(), game) << "the game's shader stays current";
    Shader_SetCurrent(nullptr);
    Shader_Apply();

    // A spread FreeType refuses is reported and the pass goes on.
    f->sdfSpread = 1;
    Font_BeginSDFPass(f, false, nullptr);
    EXPECT_NE(DebugText().find("Could not set spread value of 1 for SDF rendering of font sans.ttf\n"),
              std::string::npos);
    Font_EndSDFPass();
}

TEST_F(SDFFontTest, AnOutlinedTextShowsItsOutlineAroundAWhiteCore) {
    LoadShaders();
    CFontVN* f = SDFSans(48);
    f->effects.enable = 1;
    f->effects.outlineEnable = 1;
    f->effects.outlineDistance = 3;
    f->effects.outlineColour = 0x0000FF;  // red
    GR_Text_SetFont(0);
    GR_Text_Draw(20, 4, "I", -1, -1);
    Graphics::Flush();
    const std::vector<Pixel> px = ReadAll();
    // Along the middle row: the core's columns are white, the columns just
    // beside it red.
    const int row = 32;
    int firstWhite = -1, lastWhite = -1;
    for (int x = 0; x < 64; ++x) {
        const Pixel p = px[size_t(row) * 64 + size_t(x)];
        if (p.r > 200 && p.g > 200 && p.b > 200 && p.a > 200) {
            if (firstWhite < 0) firstWhite = x;
            lastWhite = x;
        }
    }
    ASSERT_GE(firstWhite, 0) << "a white core";
    EXPECT_GE(lastWhite - firstWhite, 2);
    auto red = [&](int x) {
        const Pixel p = px[size_t(row) * 64 + size_t(x)];
        return p.r > 150 && p.g < 80 && p.b < 80;
    };
    // Two columns out lies inside the 3 pixel outline and clear of the blended edge of the core.
    // Eight columns out is well past the outline, where the alpha must be 0.
    EXPECT_TRUE(red(firstWhite - 2)) << firstWhite;
    EXPECT_TRUE(red(lastWhite + 2)) << lastWhite;
    EXPECT_EQ(px[size_t(row) * 64 + size_t(std::max(0, firstWhite - 8))].a, 0) << "nothing beyond the outline";
}

// Plain font-file text, measured and drawn with point filtering.
TEST_F(SDFFontTest, FontFileTextMeasuresAndDraws) {
    Font_Add("sans.ttf", 12, false, false, 32, 127);
    const CFontVN* f = Font_Data(0);
    GR_Text_SetFont(0);
    EXPECT_EQ(GR_Text_Height("Mg", -1, -1), f->lineHeight);
    // Capitals ink from the cap line to the baseline.
    GR_Text_Draw(2, 2, "HEXN", -1, -1);
    const std::vector<int> box = InkBox(110);
    FT_Library lib;
    ASSERT_EQ(FT_Init_FreeType(&lib), 0);
    // FreeType does not copy a memory font, so these bytes have to outlive the face.
    const std::string bytes = DejaVu("DejaVuSans.ttf");
    FT_Face face;
    ASSERT_EQ(FT_New_Memory_Face(lib, reinterpret_cast<const FT_Byte*>(bytes.data()), FT_Long(bytes.size()), 0, &face), 0);
    // The size is in 1/64 points: 12 points at 96 dpi make an em of 16 pixels. The rendered H then
    // gives the cap height, independently of the runner's own glyph code.
    FT_Set_Char_Size(face, 0, 12 * 64, 96, 96);
    FT_Load_Char(face, 'H', FT_LOAD_RENDER);
    const int cap = int(face->glyph->bitmap.rows);
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
    ASSERT_GE(box[0], 0) << "ink";
    // The ink box holds top, bottom, left and right, in that order, and -1 in front when nothing
    // was drawn. One row of difference is allowed.
    EXPECT_NEAR(box[1] - box[0] + 1, cap, 1);
    const int width = GR_Text_Width("HEXN", -1, 0);
    EXPECT_LE(box[3] - box[2] + 1, width) << "ink lies within the advances";
    EXPECT_GT(box[3] - box[2] + 1, width - 6);

    // Cyrillic text has glyphs of its own: it measures and draws.
    const char* cyrillic = "\xD0\x96\xD0\x96";  // Zhe Zhe
    EXPECT_GT(GR_Text_Width(cyrillic, -1, 0), GR_Text_Width("  ", -1, 0));
    // The capitals drawn above would otherwise still be found as ink. No second clear is needed
    // before the Cyrillic text, because the blanks left the buffer empty.
    ClearBackBuffer(0, 0, 0, 0);
    GR_Text_Draw(2, 2, "  ", -1, -1);
    EXPECT_EQ(InkBox(110)[0], -1) << "blanks draw nothing";
    GR_Text_Draw(2, 2, cyrillic, -1, -1);
    const std::vector<int> zhe = InkBox(110);
    ASSERT_GE(zhe[0], 0);
    EXPECT_GT(zhe[3] - zhe[2], 10);
}

}  // namespace
}  // namespace sdf_font_test
