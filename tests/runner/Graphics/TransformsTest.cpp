// Transforms, the view area and clearing, checked by pixel read-back on the
// 64 x 64 offscreen window.
#include <cmath>

#include "GraphicsTestSupport.h"
#include "runner/Graphics/Shapes.h"
#include "runner/Graphics/FrameTiming.h"
#include "runner/Graphics/Matrix.h"

namespace graphics_test {
namespace {

// The fixture adds one duty to the renderer fixture: it clears the room size, which a test below
// sets and which outlives that test. WorldQuad gives the tests geometry in room coordinates, so
// the pixel it lands on depends on the view area in force.
class TransformsTest : public RendererTest {
protected:
    void TearDown() override {
        // A zero size means no room is known, the state in which a perspective projection falls
        // back to a 1 x 1 view area. Left at 1024 x 768, it would make that check depend on the
        // order in which the tests run.
        Graphics::SetViewAreaRoomSize(0, 0);
        RendererTest::TearDown();
    }

    // A world-space rectangle as two triangles.
    static void WorldQuad(float x0, float y0, float x1, float y1, uint32_t colour) {
        // Reserves six 16-byte vertices of primitive 4, a triangle list, without a texture. The
        // stride has to match Vertex16 (three floats and a colour word), because the copy below
        // writes 6 x 16 = 96 bytes straight into the reserved space.
        auto* v = static_cast<Vertex16*>(Graphics::AllocVerts(4, nullptr, 16, 6));
        // The triangles share the diagonal from (x1, y0) to (x0, y1) and turn the same way, so
        // face culling would treat both alike and neither half could vanish alone.
        const Vertex16 q[6] = {{x0, y0, 0, colour}, {x1, y0, 0, colour}, {x0, y1, 0, colour},
                               {x1, y0, 0, colour}, {x1, y1, 0, colour}, {x0, y1, 0, colour}};
        std::memcpy(v, q, sizeof q);
    }
};

TEST_F(TransformsTest, ViewAreaMapsRoomPixelsToScreenPixels) {
    // The view area is as large as the window, so the scale is 1 and a quad one unit wide must
    // fill exactly one pixel. Opposite corners in different colours also show a flipped axis or a
    // shift by one.
    Graphics::SetViewArea(0, 0, kSize, kSize, 0);
    WorldQuad(0, 0, 1, 1, Rgba(255, 0, 0, 255));
    WorldQuad(kSize - 1, kSize - 1, kSize, kSize, Rgba(0, 255, 0, 255));
    ExpectNear(ReadPixel(0, 0), {255, 0, 0, 255}, 1, "top-left");
    ExpectNear(ReadPixel(kSize - 1, kSize - 1), {0, 255, 0, 255}, 1, "bottom-right");
    ExpectNear(ReadPixel(1, 1), {0, 0, 0, 255}, 1, "next to the top-left");
    ExpectNear(ReadPixel(kSize - 2, kSize - 2), {0, 0, 0, 255}, 1, "next to the bottom-right");
    // A view area of the lower-right quarter shows it over the whole screen.
    ClearBackBuffer(0, 0, 0, 1);
    // A 32-pixel view over 64 screen pixels doubles the scale. The room pixel at 32 has its edges
    // at (32 - 32) x 2 = 0 and (33 - 32) x 2 = 2, so screen pixels 0 and 1 are blue and pixel 2
    // stays black.
    Graphics::SetViewArea(kSize / 2, kSize / 2, kSize / 2, kSize / 2, 0);
    WorldQuad(kSize / 2, kSize / 2, kSize / 2 + 1, kSize / 2 + 1, Rgba(0, 0, 255, 255));
    ExpectNear(ReadPixel(0, 0), {0, 0, 255, 255}, 1, "quarter view");
    ExpectNear(ReadPixel(1, 1), {0, 0, 255, 255}, 1, "a room pixel is two screen pixels");
    ExpectNear(ReadPixel(2, 2), {0, 0, 0, 255}, 1, "quarter view, outside");
}

TEST_F(TransformsTest, CullingRectangles) {
    float c[4];
    // Without rotation the culling rectangle is the view area widened by 0.999 on every side: 0 -
    // 0.999 at the left and top, 640 + 0.999 and 480 + 0.999 at the right and bottom.
    Graphics::SetViewArea(0, 0, 640, 480, 0);
    Graphics::GetCullRect(c);
    EXPECT_FLOAT_EQ(c[0], -0.999f);
    EXPECT_FLOAT_EQ(c[1], -0.999f);
    EXPECT_FLOAT_EQ(c[2], 640.999f);
    EXPECT_FLOAT_EQ(c[3], 480.999f);
    // A quarter turn swaps the extents about the unchanged centre (320, 240), giving x from 80 to
    // 560 and y from -80 to 560. The tolerance of 0.001 also shows that no 0.999 margin is added
    // on this path.
    Graphics::SetViewArea(0, 0, 640, 480, 90);
    Graphics::GetCullRect(c);
    EXPECT_NEAR(c[2] - c[0], 480.0f, 1e-3);
    EXPECT_NEAR(c[3] - c[1], 640.0f, 1e-3);
    EXPECT_NEAR((c[0] + c[2]) / 2, 320.0f, 1e-3);
    EXPECT_NEAR((c[1] + c[3]) / 2, 240.0f, 1e-3);
}

TEST_F(TransformsTest, UpdateViewAreaRecoversTheRectangleAndAngle) {
    const float angles[] = {0, 30, 90, 135, 200, 315};
    for (float angle : angles) {
        // An off-centre, non-square area makes position, size and angle separately visible:
        // swapped extents or a rotation about the wrong point would change the recovered numbers.
        Graphics::SetViewArea(100, 50, 320, 240, angle);
        float v[16], p[16];
        Graphics::GetMatrix(Graphics::kMatrixView, v);
        Graphics::GetMatrix(Graphics::kMatrixProjection, p);
        // Cameras hand over their projection without the renderer's y flip.
        for (int k = 4; k < 8; ++k) p[k] = -p[k];
        // Overwrites the stored area before the update. Otherwise an UpdateViewArea that did
        // nothing would still pass, since the expected values would be left over from the first
        // call.
        Graphics::SetViewArea(0, 0, 1, 1, 0);
        Graphics::UpdateViewArea(v, p, nullptr, nullptr);
        float a[5];
        Graphics::GetViewArea(a);
        EXPECT_NEAR(a[0], 100, 0.05) << angle;
        EXPECT_NEAR(a[1], 50, 0.05) << angle;
        EXPECT_NEAR(a[2], 320, 0.05) << angle;
        EXPECT_NEAR(a[3], 240, 0.05) << angle;
        // Adding 360 before the remainder accepts either form of the same angle: a recovered -45
        // becomes 315, and 315 becomes 675 and then 315 again.
        EXPECT_NEAR(std::fmod(a[4] + 360.0f, 360.0f), angle, 0.05) << angle;
    }
    // A perspective projection gives the whole room (1 x 1 without one).
    float v[16], p[16];
    Matrix_Identity(v);
    Matrix_BuildPerspective(p, 640, 480, 1, 1000);
    Graphics::UpdateViewArea(v, p, nullptr, nullptr);
    float a[5];
    Graphics::GetViewArea(a);
    EXPECT_EQ(a[2], 1.0f);
    // The matrices stay the same and the room size alone changes, so the step from a width of 1 to
    // 1024 comes from the room size. The fallback area starts at the origin and has no rotation.
    Graphics::SetViewAreaRoomSize(1024, 768);
    Graphics::UpdateViewArea(v, p, nullptr, nullptr);
    Graphics::GetViewArea(a);
    EXPECT_EQ(a[0], 0.0f);
    EXPECT_EQ(a[2], 1024.0f);
    EXPECT_EQ(a[3], 768.0f);
    EXPECT_EQ(a[4], 0.0f);
}

TEST_F(TransformsTest, MatrixProductsAndFrustumFollowTheSetters) {
    float world[16], view[16], projection[16];
    // A rotation for the world and a translation for the view do not commute, so a product taken
    // in the wrong order gives different numbers. Identity matrices would hide that.
    Matrix_BuildRotationZ(world, 30);
    Matrix_Identity(view);
    view[12] = 5;
    Matrix_BuildOrtho(projection, 100, -100, 1, 10);
    Graphics::SetMatrices(world, view, projection);
    // The returned array holds 16 floats a matrix, one after the other. The fourth, from index 48,
    // is world x view, and the fifth, from index 64, is world x view x projection.
    const float* m = Graphics::GetMatrices();
    float wv[16], wvp[16];
    Matrix_Multiply(wv, world, view);
    Matrix_Multiply(wvp, wv, projection);
    for (int i = 0; i < 16; ++i) {
        EXPECT_FLOAT_EQ(m[48 + i], wv[i]);
        EXPECT_FLOAT_EQ(m[64 + i], wvp[i]);
    }
    // The planes are derived from view x projection without the world matrix, so they lie in world
    // space and stay valid while objects are moved by their own world matrices.
    const float* planes = Graphics::GetFrustumPlanes();
    float vp[16], want[6][4];
    Matrix_Multiply(vp, view, projection);
    Matrix_FrustumPlanes(vp, want);
    // The getter returns the six planes flat, four floats each: index 9 is plane 9 / 4 = 2,
    // component 9 % 4 = 1.
    for (int i = 0; i < 24; ++i) EXPECT_FLOAT_EQ(planes[i], want[i / 4][i % 4]);
    // Setting the world alone leaves the planes as they were computed.
    Graphics::SetMatrix(Graphics::kMatrixWorld, view);
    EXPECT_EQ(Graphics::GetFrustumPlanes(), planes);
    // The array named world now serves as the view, so the expected planes come from world x
    // projection. Changing the view has to recompute the planes, unlike the world change before
    // it.
    Graphics::SetMatrix(Graphics::kMatrixView, world);
    Matrix_Multiply(vp, world, projection);
    Matrix_FrustumPlanes(vp, want);
    EXPECT_FLOAT_EQ(Graphics::GetFrustumPlanes()[0], want[0][0]);
}

TEST_F(TransformsTest, RenderSizeSetsViewportAndViewAreaOnce) {
    Graphics::SetRenderSize(32, 16);
    int w = 0, h = 0, x = 0, y = 0;
    Graphics::GetRenderSize(&w, &h);
    EXPECT_EQ(w, 32);
    EXPECT_EQ(h, 16);
    Graphics::GetViewport(&x, &y, &w, &h);
    EXPECT_EQ(w, 32);
    EXPECT_EQ(h, 16);
    float a[5];
    Graphics::GetViewArea(a);
    EXPECT_EQ(a[2], 32.0f);
    // The same size again changes nothing.
    Graphics::SetViewArea(1, 2, 3, 4, 0);
    // The view area was changed by hand just before. Had the repeated size been applied again, the
    // area would start at 0 once more and the check for 1 would fail.
    Graphics::SetRenderSize(32, 16);
    Graphics::GetViewArea(a);
    EXPECT_EQ(a[0], 1.0f);
    // Sizes beyond the window record are clamped to it.
    Graphics::SetRenderSize(100000, 100000);
    Graphics::GetRenderSize(&w, &h);
    EXPECT_EQ(w, g_SharedRunnerBlock->clientWidth);
    EXPECT_EQ(h, g_SharedRunnerBlock->clientHeight);
    // Returns to the full window size after the clamping checks, so the test ends with the size
    // the pixel tests assume.
    Graphics::SetRenderSize(kSize, kSize);
}

TEST_F(TransformsTest, ViewportAlsoSetsTheScissor) {
    // Starting at 8 with a size of 16, the viewport ends before 24. The probes sit on both sides
    // of both ends: 7 and 24 must stay black, 8 and 23 must be yellow.
    Graphics::SetViewport(8, 8, 16, 16);
    // A quad over the whole clip square covers exactly the viewport.
    Quad16(0, 0, kSize, kSize, 0, Rgba(255, 255, 0, 255));
    ExpectNear(ReadPixel(8, 8), {255, 255, 0, 255}, 1, "inside");
    ExpectNear(ReadPixel(23, 23), {255, 255, 0, 255}, 1, "inside, last");
    ExpectNear(ReadPixel(24, 24), {0, 0, 0, 255}, 1, "outside");
    ExpectNear(ReadPixel(7, 7), {0, 0, 0, 255}, 1, "outside, before");
}

TEST_F(TransformsTest, ClearWholeAndPartial) {
    // Whole target.
    Graphics::Clear(Rgba(10, 20, 30, 255), 1, 0, 1);
    ExpectNear(ReadPixel(5, 60), {10, 20, 30, 255}, 1, "whole clear");
    // Depth only keeps the colour on both paths.
    Graphics::Clear(Rgba(200, 0, 0, 255), 1, 0, 2);
    ExpectNear(ReadPixel(5, 60), {10, 20, 30, 255}, 1, "depth only, whole");
    // A viewport smaller than the target sends Clear down its partial path. The colour passed with
    // the depth-only flag differs from the background, so a stray colour write would show.
    Graphics::SetViewport(16, 16, 16, 16);
    Graphics::Clear(Rgba(200, 0, 0, 255), 1, 0, 2);
    ExpectNear(ReadPixel(20, 20), {10, 20, 30, 255}, 1, "depth only, partial");

    // A partial clear changes only the viewport, and leaves requested states
    // and the device-state block as they were.
    RenderStateManager::SetRenderState(12, 1);  // blending requested
    RenderStateManager::SetRenderState(8, 2);
    // Flushing before the snapshot settles the states requested above, so a difference found
    // afterwards comes from the clear and not from a request still pending.
    Graphics::Flush();
    D3DStateBlock before = g_D3DStateBlock;
    float world[16];
    // A world matrix other than the identity makes it visible if the partial clear leaves a matrix
    // of its own behind.
    Matrix_BuildRotationZ(world, 10);
    Graphics::SetMatrix(Graphics::kMatrixWorld, world);
    Graphics::Clear(Rgba(0, 200, 0, 128), 1, 0, 1);
    // The colour must arrive unmixed although blending was requested. Source-alpha blending at 128
    // would give about (5, 110, 15) over the background, and the alpha would not be the plain 128
    // either.
    ExpectNear(ReadPixel(16, 16), {0, 200, 0, 128}, 1, "partial, first");
    ExpectNear(ReadPixel(31, 31), {0, 200, 0, 128}, 1, "partial, last");
    ExpectNear(ReadPixel(15, 15), {10, 20, 30, 255}, 1, "partial, outside");
    ExpectNear(ReadPixel(32, 20), {10, 20, 30, 255}, 1, "partial, right");
    EXPECT_EQ(RenderStateManager::GetRenderState(12), 1u);
    EXPECT_EQ(RenderStateManager::GetRenderState(8), 2u);
    EXPECT_EQ(g_D3DStateBlock.blendEnable, before.blendEnable);
    EXPECT_EQ(g_D3DStateBlock.cullMode, before.cullMode);
    EXPECT_EQ(g_D3DStateBlock.colourWriteMask, before.colourWriteMask);
    EXPECT_EQ(g_D3DStateBlock.depthTestEnable, before.depthTestEnable);
    EXPECT_EQ(g_D3DStateBlock.alphaTestEnable, before.alphaTestEnable);
    EXPECT_EQ(g_D3DStateBlock.stencilEnable, before.stencilEnable);
    float after[16];
    Graphics::GetMatrix(Graphics::kMatrixWorld, after);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(after[i], world[i]);
}

TEST_F(TransformsTest, StencilClearKeepsDepthInAFrame) {
    // Depth cleared to 1, then the stencil alone: a quad at z 0.5 still
    // passes a less-or-equal depth test, on the whole and the partial path.
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const bool partial[] = {false, true};
    for (bool p : partial) {
        Graphics::BeginFrame();
        Graphics::SetViewport(0, 0, kSize, kSize);
        // Flag 7 includes colour and depth, so both passes begin with a black target at depth 1,
        // whatever the pass before left there.
        Graphics::Clear(Rgba(0, 0, 0, 255), 1.0f, 0, 7);
        if (p) Graphics::SetViewport(0, 0, kSize / 2, kSize / 2);
        GR_Draw_Clear_Stencil(5);
        // Back to the whole target, so the quad is the same in both passes. The probe at (8, 8)
        // lies inside the 32 x 32 quarter whose stencil was cleared by the partial path.
        Graphics::SetViewport(0, 0, kSize, kSize);
        Graphics::SetMatrices(identity, identity, identity);
        RenderStateManager::SetRenderState(1, 1);  // depth test
        RenderStateManager::SetRenderState(9, 4);  // less or equal
        // The quad passes because 0.5 <= 1. If the stencil clear had also written depth 0, the
        // test 0.5 <= 0 would fail and the probe would read black.
        Quad16(0, 0, kSize, kSize, 0.5f, Rgba(0, 255, 0, 255));
        Graphics::Flush();
        uint32_t value = 0;
        ASSERT_TRUE(Graphics::GetPixel(8, 8, &value));
        EXPECT_EQ(value, Rgba(0, 255, 0, 255)) << (p ? "partial" : "whole");
        RenderStateManager::SetRenderState(1, 0);
        Graphics::EndFrame();
    }
}

TEST_F(TransformsTest, GetPixelReadsTheScreenTexture) {
    Graphics::BeginFrame();
    Graphics::Clear(Rgba(1, 2, 3, 255), 1, 0, 1);
    Graphics::SetViewArea(0, 0, kSize, kSize, 0);
    WorldQuad(3, 4, 4, 5, Rgba(250, 128, 7, 255));
    uint32_t value = 0;
    ASSERT_TRUE(Graphics::GetPixel(3, 4, &value));
    EXPECT_EQ(value, Rgba(250, 128, 7, 255));
    ASSERT_TRUE(Graphics::GetPixel(0, 0, &value));
    EXPECT_EQ(value, Rgba(1, 2, 3, 255));
    // Column 64 is the first one past the target. The call has to report failure and also
    // overwrite the value, which still held the background colour from the read before.
    EXPECT_FALSE(Graphics::GetPixel(kSize, 0, &value));
    EXPECT_EQ(value, 0u);
    // The frame reaches the back buffer the right way up.
    Graphics::EndFrame();
    g_FramePacing.timingMethod = 0;
    Graphics::Flip();
    ExpectNear(ReadPixel(3, 4), {250, 128, 7, 255}, 1, "copied pixel");
    // Row 59 is the mirror of row 4 (63 - 4), so an upside-down copy would put the coloured pixel
    // here and the background at (3, 4).
    ExpectNear(ReadPixel(3, 59), {1, 2, 3, 255}, 1, "copied background");
}

}  // namespace
}  // namespace graphics_test
