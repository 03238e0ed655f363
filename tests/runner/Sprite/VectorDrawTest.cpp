// Vector sprite drawing read back from offscreen surfaces: placement of SVG
// and SWF shapes, the colour transform, clipping masks, fringes, frame
// wrapping and the skipped-mesh rules.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <vector>

#include "runner/Function/Function_Graphics.h"
#include "runner/Graphics/RenderStateManager.h"
#include "runner/IO/PngWriter.h"
#include "runner/Sprite/Sprite_Class.h"
#include "runner/Sprite/VectorData.h"
#include "runner/Sprite/VectorDraw.h"
#include "tests/runner/Runner/WadTestSupport.h"
#include "tests/runner/Sprite/SpriteTestSupport.h"
#include "tests/runner/Sprite/VectorPayload.h"

namespace vector_draw_test {
namespace {

using namespace vector_payload;

constexpr uint32_t kRed = 0xFF0000FFu, kGreen = 0xFF00FF00u, kBlue = 0xFFFF0000u;
constexpr int kSize = 64;

class VectorDrawTest : public sprite_test::SpriteTest {
protected:
    void TearDown() override {
        g_SWFAntiAlias = false;
        g_SWFAALevel = 1;
        g_SVGAntiAlias = false;
        g_SVGAALevel = 1;
        SpriteTest::TearDown();
    }
    // The pixels after draw runs on a cleared kSize x kSize surface.
    template <class F>
    std::vector<uint32_t> Render(F draw, const char* png = nullptr) {
        const int32_t target = GR_Surface_Create(kSize, kSize, -1, kSurfaceRGBA8);
        EXPECT_TRUE(GR_Surface_SetTarget(target, -1));
        Graphics::Clear(0, 1, 0, 7);
        draw();
        Graphics::Flush();
        GR_Surface_ResetTarget();
        std::vector<uint32_t> px = Read(target);
        GR_Surface_Free(target, true);
        // VN_VECTOR_PNG=dir keeps a picture of each render to look at.
        if (png != nullptr && std::getenv("VN_VECTOR_PNG") != nullptr) {
            const std::string path = std::string(std::getenv("VN_VECTOR_PNG")) + "/" + png + ".png";
            uint8_t* bytes = nullptr;
            size_t size = 0;
            if (PNG_EncodeRGBA(reinterpret_cast<const uint8_t*>(px.data()), kSize, kSize, &bytes, &size)) {
                std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes), std::streamsize(size));
                std::free(bytes);
            }
        }
        return px;
    }
    static uint32_t At(const std::vector<uint32_t>& px, int x, int y) { return px[size_t(y) * kSize + size_t(x)]; }
    static void SWF(CSprite& s, const Words& w) {
        s.fromGameFile = 0;
        s.kind = kSpriteKindSWF;
        EXPECT_TRUE(s.LoadSWF(w.data(), w.size(), 0, 0)) << Vector_LastError();
    }
};

// A loaded sprite for the test's length (the sprite frees its records).
struct Owned {
    CSprite s;
};

TEST_F(VectorDrawTest, SVGShapeFollowsScaleAngleAndOrigin) {
    Owned o;
    Words w = SVGPayload({0}, {{kRed, 0, 0, 10, 4}});
    o.s.fromGameFile = 0;
    o.s.kind = kSpriteKindSVG;
    ASSERT_TRUE(o.s.LoadSVG(w.data(), w.size(), 0, 0, 4));
    // Scale 2 then 90 degrees: (x, y) -> (2y, -2x), placed at (30, 32) with
    // the origin (1, 0): the rectangle covers x 30..38, y 14..34.
    auto px = Render([&] { o.s.DrawSVG(0, 1, 0, 30, 32, 2, 2, 90, 0xFFFFFF, 1); }, "svg_rotated");
    EXPECT_EQ(At(px, 34, 20), kRed);
    EXPECT_EQ(At(px, 30, 15), kRed);
    EXPECT_EQ(At(px, 37, 33), kRed);
    EXPECT_EQ(At(px, 34, 35), 0u);
    EXPECT_EQ(At(px, 39, 20), 0u);
    EXPECT_EQ(At(px, 29, 20), 0u);
    EXPECT_EQ(At(px, 34, 13), 0u);
}

TEST_F(VectorDrawTest, SWFTwipsAndTheColourTransform) {
    Owned o;
    SWF(o.s, OneSquareSWF(8, kRed, 0, 0, 200, 200));
    // 200 twips are 10 pixels; white at alpha 1 leaves the fill as it is.
    auto px = Render([&] { o.s.DrawSWF(0, 0, 0, 5, 5, 1, 1, 0, 0xFFFFFF, 1); }, "swf_plain");
    EXPECT_EQ(At(px, 5, 5), kRed);
    EXPECT_EQ(At(px, 14, 14), kRed);
    EXPECT_EQ(At(px, 15, 15), 0u);
    EXPECT_EQ(At(px, 4, 10), 0u);

    // A display object with multipliers 128 and offsets 10 on red, green and
    // blue: (v x 128 >> 8) + 10.
    Words w;
    SWFHeader(w, 8);
    w.I(1);
    SolidShapeCharacter(w, 8, 1, kRed, 0, 0, 200, 200);
    Object obj;
    for (int c = 0; c < 3; ++c) obj.fileMul[c] = 128, obj.fileAdd[c] = 10;
    Timeline(w, 0, 200, 0, 200, {{obj}});
    Owned t;
    SWF(t.s, w);
    px = Render([&] { t.s.DrawSWF(0, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1); });
    EXPECT_EQ(At(px, 5, 5), 0xFF0A0A89u);
    // The draw colour folds in: blue 0 keeps ((0 + 1) x 128) >> 8 = 0 of the
    // blue multiplier, so only the offset is left.
    px = Render([&] { t.s.DrawSWF(0, 0, 0, 0, 0, 1, 1, 0, 0x00FFFF, 1); });
    EXPECT_EQ(At(px, 5, 5), 0xFF0A0A89u);
    px = Render([&] { t.s.DrawSWF(0, 0, 0, 0, 0, 1, 1, 0, 0xFFFF00, 1); });
    EXPECT_EQ(At(px, 5, 5), 0xFF0A0A0Au);
}

TEST_F(VectorDrawTest, ClipDepthMaskShowsCoveredDepthsOnlyInside) {
    // Characters: 0 the mask (left half), 1 blue over the top, 2 green strip.
    Words w;
    SWFHeader(w, 8);
    w.I(3);
    SolidShapeCharacter(w, 8, 1, kRed, 0, 0, 400, 800);
    SolidShapeCharacter(w, 8, 2, kBlue, 0, 0, 800, 400);
    SolidShapeCharacter(w, 8, 3, kGreen, 0, 500, 800, 700);
    Object mask{0, 1, 5};
    std::vector<Object> list = {mask};
    for (int depth = 2; depth <= 7; ++depth) list.push_back(Object{depth <= 5 ? 1 : 2, depth, 0});
    Timeline(w, 0, 800, 0, 800, {list});
    Owned o;
    SWF(o.s, w);
    const uint32_t before[5] = {RenderStateManager::GetRenderState(25), RenderStateManager::GetRenderState(28),
                                RenderStateManager::GetRenderState(29), RenderStateManager::GetRenderState(24),
                                RenderStateManager::GetRenderState(4)};
    auto px = Render([&] { o.s.DrawSWF(0, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1); }, "swf_mask");
    EXPECT_EQ(At(px, 10, 10), kBlue);   // depths 2-5 inside the mask
    EXPECT_EQ(At(px, 30, 10), 0u);      // and not outside it
    EXPECT_EQ(At(px, 10, 30), kGreen);  // depths 6 and 7 everywhere
    EXPECT_EQ(At(px, 30, 30), kGreen);
    EXPECT_EQ(At(px, 10, 22), 0u) << "the mask itself is not drawn";
    const uint32_t after[5] = {RenderStateManager::GetRenderState(25), RenderStateManager::GetRenderState(28),
                               RenderStateManager::GetRenderState(29), RenderStateManager::GetRenderState(24),
                               RenderStateManager::GetRenderState(4)};
    EXPECT_EQ(std::vector<uint32_t>(before, before + 5), std::vector<uint32_t>(after, after + 5));
}

TEST_F(VectorDrawTest, FringeFollowsTheSwitchAndLevel) {
    Owned o;
    Words w = SVGPayload({0}, {{kRed, 10, 10, 20, 20, true}});
    o.s.fromGameFile = 0;
    o.s.kind = kSpriteKindSVG;
    ASSERT_TRUE(o.s.LoadSVG(w.data(), w.size(), 0, 0, 4));
    auto red = [](uint32_t p) { return int(p & 0xFF); };
    auto px = Render([&] { o.s.DrawSVG(0, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1); });
    EXPECT_EQ(At(px, 9, 15), 0u) << "no fringe with anti-aliasing off";
    g_SVGAntiAlias = true;
    g_SVGAALevel = 1;
    px = Render([&] { o.s.DrawSVG(0, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1); }, "svg_fringe");
    // The pixel centre 9.5 lies halfway through a one-pixel fringe.
    EXPECT_NEAR(red(At(px, 9, 15)), 128, 40);
    EXPECT_EQ(At(px, 15, 15), kRed);
    EXPECT_EQ(At(px, 8, 15) & 0xFF, 0u);
    g_SVGAALevel = 0.5f;
    px = Render([&] { o.s.DrawSVG(0, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1); });
    EXPECT_LT(red(At(px, 9, 15)), 16) << "half a pixel ends at the centre 9.5";
    // The fringe stays in screen pixels at any scale.
    g_SVGAALevel = 1;
    px = Render([&] { o.s.DrawSVG(0, 0, 0, -10, -10, 2, 2, 0, 0xFFFFFF, 1); });
    EXPECT_NEAR(red(At(px, 9, 20)), 128, 40);
}

TEST_F(VectorDrawTest, FramesWrapBothWays) {
    Owned o;
    Words w = SVGPayload({0, 1, 0}, {{kRed, 0, 0, 8, 8}, {kBlue, 0, 0, 8, 8}});
    o.s.fromGameFile = 0;
    ASSERT_TRUE(o.s.LoadSVG(w.data(), w.size(), 0, 0, 4));
    const struct {
        int frame;
        uint32_t colour;
    } cases[] = {{0, kRed}, {1, kBlue}, {3, kRed}, {4, kBlue}, {-1, kRed}, {-2, kBlue}};
    for (const auto& c : cases) {
        auto px = Render([&] { o.s.DrawSVG(c.frame, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1); });
        EXPECT_EQ(At(px, 4, 4), c.colour) << c.frame;
    }
}

TEST_F(VectorDrawTest, OversizedMeshIsSkippedAndAMissingFillKeepsItsLine) {
    // Subshape: two fill styles listed as one, meshes: (a) 70,000 vertices,
    // (b) fill index 5 (missing) with a green line square, (c) a blue square.
    Words w;
    w.I(1).I(0);  // frames: one, shape 0
    w.I(1);
    w.U(0).F(0).F(40).F(0).F(40).I(1);
    w.I(1).I(1).I(3);
    w.I(1).U(kBlue);
    w.U(kGreen);
    {
        const int32_t h[13] = {0, 0, -1, 70000, 0, 0, 1, 0, 0, 0, 0, 0, 0};
        for (int32_t v : h) w.I(v);
        for (int i = 0; i < 70000; ++i) w.F(float(i % 40)).F(float(i % 7));
        w.U(0).U(1).U(2);
    }
    {
        const int32_t h[13] = {0, 5, 0, 4, 0, 0, 2, 4, 2, 0, 0, 0, 0};
        for (int32_t v : h) w.I(v);
        for (int k = 0; k < 2; ++k) {  // fill, then line: vertices and triangles
            for (float f : {0.f, 0.f, 10.f, 0.f, 10.f, 10.f, 0.f, 10.f}) w.F(f);
            for (int i : {0, 1, 2, 0, 2, 3}) w.U(uint32_t(i));
        }
    }
    SquareMesh(w, 13, 0, 20, 20, 30, 30);
    w.I(0).I(0).I(0);
    Owned o;
    o.s.fromGameFile = 0;
    ASSERT_TRUE(o.s.LoadSVG(w.data(), w.size(), 0, 0, 4)) << Vector_LastError();
    wad_test::ConsoleCapture capture;
    auto px = Render([&] { o.s.DrawSVG(0, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1); });
    EXPECT_NE(capture.Debug().find("SWF/Vector subshape has too many verts!!"), std::string::npos);
    EXPECT_EQ(At(px, 5, 5), kGreen) << "the line of the mesh without its fill";
    EXPECT_EQ(At(px, 25, 25), kBlue) << "later meshes still draw";
}

TEST_F(VectorDrawTest, ColourTransformClampsPerChannel) {
    const int32_t mul[4] = {512, 128, 0, 256}, add[4] = {10, -300, 20, 0};
    EXPECT_EQ(VectorDraw_TransformColour(0xFF80FFC0u, mul, add), 0xFF1400FFu);
}

}  // namespace
}  // namespace vector_draw_test

namespace vector_draw_test {
namespace {

// A shape character of one 640-twip (32-pixel) square filled by the fill
// style the writer gives.
void FilledSquare(Words& w, int32_t id, const std::function<void(Words&)>& fill) {
    w.I(1).I(id).F(0).F(640).F(0).F(640).I(1);
    w.I(1).I(0).I(1);
    fill(w);
    SquareMesh(w, 13, 0, 0, 0, 640, 640);
}

int Channel(uint32_t p, int c) { return int((p >> (8 * c)) & 0xFF); }

TEST_F(VectorDrawTest, GradientFillsFollowTheirRamp) {
    for (uint32_t kind : {0u, 1u}) {
        Words w;
        SWFHeader(w, 8);
        w.I(1);
        FilledSquare(w, 1, [&](Words& f) {
            // Gradient space -16384..16384 over the square.
            f.I(2).U(kind).I(-1).F(51.2f).F(0).F(-16384).F(0).F(51.2f).F(-16384).U(0).U(0).U(0);
            f.I(2).U(0).U(kRed).U(255).U(kBlue);
        });
        Timeline(w, 0, 640, 0, 640, {{Object{}}});
        Owned o;
        SWF(o.s, w);
        ASSERT_TRUE(o.s.swfCharacters[0]->shape->noCache);
        auto px = Render([&] { o.s.DrawSWF(0, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1); },
                         kind == 0 ? "swf_linear" : "swf_radial");
        if (kind == 0) {
            EXPECT_GT(Channel(At(px, 1, 16), 0), 230);
            EXPECT_LT(Channel(At(px, 1, 16), 2), 25);
            EXPECT_GT(Channel(At(px, 30, 16), 2), 230);
            EXPECT_NEAR(Channel(At(px, 16, 5), 0), 127, 20);
            EXPECT_NEAR(Channel(At(px, 16, 5), 2), 127, 20);
            EXPECT_EQ(At(px, 16, 5), At(px, 16, 27)) << "a linear ramp is constant down a column";
        } else {
            EXPECT_GT(Channel(At(px, 16, 16), 0), 220) << "the centre is position 0";
            EXPECT_GT(Channel(At(px, 0, 0), 2), 230) << "the corner clamps to 255";
            EXPECT_NEAR(Channel(At(px, 16, 8), 2), Channel(At(px, 8, 16), 2), 12) << "round";
        }
        EXPECT_EQ(At(px, 33, 16), 0u);
    }
}

TEST_F(VectorDrawTest, BitmapFillsRepeatOrClampByTheirFlags) {
    for (uint32_t flags : {0u, 2u, 1u}) {
        Words w;
        SWFHeader(w, 7);
        w.I(2);
        // A 2 x 2 bitmap (kind 6): red, green / blue, white.
        w.I(2).I(40).I(6).I(2).I(2).U(16).U(0).U(0);
        w.U(kRed).U(kGreen).U(kBlue).U(0xFFFFFFFFu);
        // Four bitmap pixels across the square: the bitmap shows twice.
        FilledSquare(w, 1, [&](Words& f) {
            f.I(3).U(flags).I(40).F(4.0f / 640).F(0).F(0).F(0).F(4.0f / 640).F(0).U(0).U(0).U(0);
        });
        Timeline(w, 0, 640, 0, 640, {{Object{1}}});
        Owned o;
        SWF(o.s, w);
        ASSERT_GE(o.s.swfCharacters[0]->texture, 0);
        auto px = Render([&] { o.s.DrawSWF(0, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1); },
                         flags == 1 ? "swf_bitmap_clamp" : "swf_bitmap_repeat");
        EXPECT_EQ(At(px, 4, 4), kRed) << flags;
        EXPECT_EQ(At(px, 12, 4), kGreen) << flags;
        EXPECT_EQ(At(px, 4, 12), kBlue) << flags;
        const bool clamp = (flags & ~2u) != 0;
        EXPECT_EQ(At(px, 20, 4), clamp ? kGreen : kRed) << flags;
        EXPECT_EQ(At(px, 28, 28), 0xFFFFFFFFu) << flags;
        EXPECT_EQ(At(px, 20, 20), clamp ? 0xFFFFFFFFu : kRed) << flags;
    }
}

}  // namespace
}  // namespace vector_draw_test
