// Render and sampler states as they reach the pixels: each case sets states
// through the render-state manager, draws, and reads the back buffer back.
#include <cfloat>
#include <cmath>

#include "GraphicsTestSupport.h"

namespace graphics_test {
namespace {

// Checks what render and sampler states do to drawn pixels, from blending, depth, stencil and
// alpha test to fog, lighting and texture sampling. A test sets states by number through the
// manager, draws quads or raw vertices, and compares pixels read back with values worked out by
// hand or computed beside the draw. States persist from draw to draw, so a test that changes one
// has to set it back before a later step that depends on it. Some tests also look into the state
// manager's pending bits and device objects, flushing first so that queued draws have taken
// effect.
class RenderStatesPixelTest : public RendererTest {
protected:
    static void Set(uint32_t id, uint32_t value) { RenderStateManager::SetRenderState(id, value); }
    // State values are 32-bit integers, so a float travels as its bit pattern: 2.0 becomes
    // 0x40000000. A plain cast would pass the integer 2 instead.
    static uint32_t FloatBits(float f) {
        uint32_t u;
        std::memcpy(&u, &f, sizeof u);
        return u;
    }
};

struct BlendCase {
    const char* name;
    // These go to states 6, 7, 34, 35, 36 and 37 in the manager's own numbering, where operation 0
    // adds and 1 is the reverse subtraction.
    uint32_t src, dst, srcAlpha, dstAlpha, op, alphaOp;
    Pixel background;  // cleared to this
    Pixel source;      // drawn with this
    Pixel expected;
};

TEST_F(RenderStatesPixelTest, BlendFactorsAndOperations) {
    // In the first case alpha 128 / 255 is 0.502: red is 255 * 0.502 = 128, blue is 255 * 0.498 =
    // 127, and alpha is 128 * 0.502 + 255 * 0.498 = 191. With colour factors given for alpha, 64 *
    // 64 / 255 + 128 * 128 / 255 = 80. Subtraction stops at 0, and min and max ignore the factors.
    const BlendCase cases[] = {
        {"source alpha over", 5, 6, 5, 6, 0, 0, {0, 0, 255, 255}, {255, 0, 0, 128}, {128, 0, 127, 191}},
        {"one, one adds", 2, 2, 2, 2, 0, 0, {100, 50, 0, 100}, {100, 50, 200, 100}, {200, 100, 200, 200}},
        // Colour factors given for alpha become the alpha factors: source
        // colour -> source alpha, destination colour -> destination alpha.
        {"colour factors for alpha", 2, 1, 3, 9, 0, 0, {0, 0, 0, 128}, {255, 255, 255, 64}, {255, 255, 255, 80}},
        {"inverse colour factors for alpha", 2, 1, 4, 10, 0, 0, {0, 0, 0, 128}, {255, 255, 255, 64}, {255, 255, 255, 112}},
        // Factors 12, 13, 16, 17 become zero.
        {"factor 12 is zero", 12, 2, 13, 2, 0, 0, {10, 20, 30, 40}, {200, 200, 200, 200}, {10, 20, 30, 40}},
        {"factor 16 and 17 are zero", 2, 16, 2, 17, 0, 0, {10, 20, 30, 40}, {200, 100, 50, 20}, {200, 100, 50, 20}},
        {"subtract", 2, 2, 2, 2, 2, 2, {50, 100, 200, 100}, {100, 100, 100, 150}, {50, 0, 0, 50}},
        {"reverse subtract", 2, 2, 2, 2, 1, 1, {50, 100, 200, 100}, {100, 100, 100, 150}, {0, 0, 100, 0}},
        {"min", 2, 2, 2, 2, 3, 3, {50, 100, 200, 100}, {100, 100, 100, 150}, {50, 100, 100, 100}},
        {"max", 2, 2, 2, 2, 4, 4, {50, 100, 200, 100}, {100, 100, 100, 150}, {100, 100, 200, 150}},
    };
    for (const BlendCase& c : cases) {
        ClearBackBuffer(c.background.r / 255.0f, c.background.g / 255.0f, c.background.b / 255.0f,
                        c.background.a / 255.0f);
        Set(6, c.src);
        Set(7, c.dst);
        Set(34, c.srcAlpha);
        Set(35, c.dstAlpha);
        Set(36, c.op);
        Set(37, c.alphaOp);
        Quad16(0, 0, 64, 64, 0, Rgba(c.source.r, c.source.g, c.source.b, c.source.a));
        ExpectNear(ReadPixel(32, 32), c.expected, 2, c.name);
    }
    // A blend state the device turned down could leave the previous one in use, so the debug text
    // is searched as well as the pixels.
    EXPECT_EQ(DebugText().find("CreateBlendState"), std::string::npos) << DebugText();
}

TEST_F(RenderStatesPixelTest, DepthAndStencil) {
    d3d11::Texture2DDesc d{};
    d.Width = d.Height = kSize;
    d.MipLevels = d.ArraySize = 1;
    d.Format = d3d11::FORMAT_D24_UNORM_S8_UINT;
    d.SampleDesc = {1, 0};
    d.BindFlags = d3d11::BIND_DEPTH_STENCIL;
    d3d11::Texture2D* depth = nullptr;
    ASSERT_TRUE(d3d11::Succeeded(GR_D3D_Device->CreateTexture2D(&d, nullptr, &depth)));
    d3d11::DepthStencilView* dsv = nullptr;
    ASSERT_TRUE(d3d11::Succeeded(GR_D3D_Device->CreateDepthStencilView(depth, &dsv)));
    // Bound straight on the context, because the test supplies its own depth buffer; the last
    // lines bind the back buffer alone again before the view is released.
    g_D3DContext->OMSetRenderTargets(1, &g_BackBufferView, dsv);
    g_D3DContext->ClearDepthStencilView(dsv, d3d11::CLEAR_DEPTH | d3d11::CLEAR_STENCIL, 1.0f, 0);

    Set(12, 0);
    Set(1, 1);  // depth test
    Set(4, 1);  // depth writes
    // Red at 0.5 passes against the cleared 1.0, green at 0.75 fails against 0.5, and blue at 0.25
    // passes. The left half then holds depth 0.5 and the right half 0.25.
    Set(9, 2);  // less
    Quad16(0, 0, 64, 64, 0.5f, Rgba(255, 0, 0, 255));
    Quad16(0, 0, 32, 64, 0.75f, Rgba(0, 255, 0, 255));  // behind: hidden
    Quad16(32, 0, 64, 64, 0.25f, Rgba(0, 0, 255, 255)); // in front: drawn
    ExpectNear(ReadPixel(16, 32), {255, 0, 0, 255}, 0, "farther quad hidden");
    ExpectNear(ReadPixel(48, 32), {0, 0, 255, 255}, 0, "nearer quad drawn");
    Set(9, 5);  // greater
    // With depth writes off, the yellow strip at 0.75 passes against 0.5 without changing the
    // stored depth.
    Set(4, 0);
    Quad16(0, 0, 16, 64, 0.75f, Rgba(255, 255, 0, 255));
    ExpectNear(ReadPixel(8, 32), {255, 255, 0, 255}, 0, "greater passes");

    // Depth reads back in the low 24 bits, stencil in the top byte.
    d3d11::Texture2DDesc sd = d;
    // The copy needs the same size and format as the source, so the description is reused, and
    // just the usage, binding and CPU access change.
    sd.Usage = d3d11::USAGE_STAGING;
    sd.BindFlags = 0;
    sd.CPUAccessFlags = d3d11::CPU_ACCESS_READ;
    d3d11::Texture2D* staging = nullptr;
    ASSERT_TRUE(d3d11::Succeeded(GR_D3D_Device->CreateTexture2D(&sd, nullptr, &staging)));

    // Stencil: write 1 where a quad is drawn, then draw only where it is 1.
    Set(1, 0);
    Set(25, 1);
    Set(29, 8);  // always
    Set(28, 3);  // replace on pass
    Set(30, 1);
    // The quad must leave its mark in the stencil alone, so that the later colour checks still see
    // the earlier picture.
    Set(24, 0);  // no colour writes
    Quad16(0, 0, 64, 16, 0, Rgba(0, 0, 0, 255));
    // The quad may still be queued; without the flush the copy could be taken before the stencil
    // is written.
    Graphics::Flush();
    g_D3DContext->CopyResource(staging, depth);
    d3d11::MappedSubresource m{};
    g_D3DContext->Map(staging, 0, d3d11::MAP_READ, 0, &m);
    const uint32_t* texels = static_cast<const uint32_t*>(m.pData);
    // Both texels are in column 40. Row 8 lies inside the 16-row strip just drawn and row 40 below
    // it, where the stencil is still 0 and the depth is the blue quad's 0.25.
    uint32_t top = texels[8 * kSize + 40], bottom = texels[40 * kSize + 40];
    EXPECT_EQ(top >> 24, 1u);
    EXPECT_EQ(bottom >> 24, 0u);
    EXPECT_NEAR(static_cast<double>(bottom & 0xFFFFFF) / 0xFFFFFF, 0.25, 1e-4);
    g_D3DContext->Unmap(staging, 0);
    Set(24, 15);
    Set(29, 3);  // equal
    // Operation 1 keeps the stencil. The reference is still 1, so the equal test passes in the
    // strip and fails below it, where blue remains.
    Set(28, 1);
    Quad16(0, 0, 64, 64, 0, Rgba(255, 0, 255, 255));
    ExpectNear(ReadPixel(40, 8), {255, 0, 255, 255}, 0, "stencil 1 passes");
    ExpectNear(ReadPixel(40, 40), {0, 0, 255, 255}, 0, "stencil 0 fails");

    staging->Release();
    g_D3DContext->OMSetRenderTargets(1, &g_BackBufferView, nullptr);
    dsv->Release();
    depth->Release();
}

TEST_F(RenderStatesPixelTest, WriteMaskWireframeAndAlphaTest) {
    ClearBackBuffer(0, 0, 0, 1);
    // Alpha is masked off too, so the 255 expected there comes from the clear and not from the
    // quad.
    Set(24, 1 | 4);  // red and blue only
    Quad16(0, 0, 64, 64, 0, Rgba(255, 255, 255, 255));
    ExpectNear(ReadPixel(32, 32), {255, 0, 255, 255}, 0, "write mask");
    Set(24, 15);

    ClearBackBuffer(0, 0, 0, 1);
    Set(2, 2);  // wireframe
    Quad16(8, 8, 56, 56, 0, Rgba(0, 255, 0, 255));
    // This pixel lies off both diagonals of the quad, so the edge shared by its two triangles
    // misses it whichever way the quad is split.
    ExpectNear(ReadPixel(20, 40), {0, 0, 0, 255}, 0, "wireframe leaves the inside");
    EXPECT_EQ(ReadPixel(30, 8).g, 255) << "wireframe draws the top edge";
    Set(2, 3);

    ClearBackBuffer(0, 0, 0, 1);
    // With state 12 at 0 the colour is written unblended, so the passing quad's alpha of 200
    // arrives unchanged.
    Set(12, 0);
    Set(5, 1);
    Set(10, 128);
    Quad16(0, 0, 32, 64, 0, Rgba(255, 0, 0, 127));  // alpha below the reference: discarded
    Quad16(32, 0, 64, 64, 0, Rgba(255, 0, 0, 200));
    ExpectNear(ReadPixel(16, 32), {0, 0, 0, 255}, 0, "alpha test discards");
    ExpectNear(ReadPixel(48, 32), {255, 0, 0, 200}, 0, "alpha test passes");
}

// The material and lighting buffers are uploaded only when their values
// change; what the programs read must still follow every change, also into
// buffers made again after a release.
TEST_F(RenderStatesPixelTest, MaterialBuffersFollowChangesAndSkipRepeats) {
    // Returns true when the quad was discarded. The clear leaves red at 0 and the quad would write
    // 255, so the red channel alone decides. Its alpha of 127 is one below the reference of 128.
    auto alphaTested = [&]() {
        ClearBackBuffer(0, 0, 0, 1);
        Quad16(0, 0, 64, 64, 0, Rgba(255, 0, 0, 127));
        return ReadPixel(32, 32).r == 0;
    };
    Set(12, 0);
    Set(5, 1);
    Set(10, 128);
    EXPECT_TRUE(alphaTested());

    // The same values again: the pixel material reaches no buffer.
    Graphics::Flush();
    // Counted after a flush, so that uploads owed to earlier draws do not enter the difference.
    const uint64_t before = d3d11::Stats_Counters().bufferUploadBytes;
    // Forces the three groups to be looked at again although no value changed; the upload count
    // must still not move.
    g_StateManager.pending |= kPendingPixelMaterial | kPendingVertexMaterial | kPendingLighting;
    EXPECT_TRUE(alphaTested());
    EXPECT_EQ(d3d11::Stats_Counters().bufferUploadBytes - before, 0u);

    // Alpha 127 passes a reference of 100, fails 128, passes again once the test is off, and fails
    // when it is back on. Each step changes a value, so a skipped upload would show as the
    // previous step's result.
    const struct {
        const char* name;
        uint32_t enable, ref;
        bool discarded;
    } steps[] = {
        {"reference lowered", 1, 100, false},
        {"reference raised again", 1, 128, true},
        {"alpha test off", 0, 128, false},
        {"alpha test on", 1, 128, true},
    };
    for (const auto& step : steps) {
        Set(5, step.enable);
        Set(10, step.ref);
        EXPECT_EQ(alphaTested(), step.discarded) << step.name;
    }

    // New buffers start empty: the kept values must not stand in for them.
    Graphics::Flush();
    StateManager_Release(&g_StateManager);
    // After the release, these bits make the next draw set up the built-in buffers and the blend,
    // depth-stencil and rasterizer states again.
    g_StateManager.pending |= kPendingBuiltinBuffers | kPendingBlend | kPendingDepthStencil | kPendingRasterizer;
    EXPECT_TRUE(alphaTested());
}

TEST_F(RenderStatesPixelTest, FogWithEndEqualToStartUsesAReciprocalRangeOfOneAndSwitchesOffAndOn) {
    Set(12, 0);
    Set(13, 1);
    Set(15, 0x00FF00);  // green fog
    // With start and end equal, the reciprocal 1 / (end - start) would divide by zero; a factor of
    // 1 is used in its place.
    Set(17, FloatBits(0.0f));
    Set(18, FloatBits(0.0f));
    Quad16(0, 0, 64, 64, 0.5f, Rgba(255, 0, 0, 255));
    // fog = (z - start) * 1.0 = 0.5: halfway between red and green.
    ExpectNear(ReadPixel(32, 32), {128, 128, 0, 255}, 2, "half fog");
    Graphics::Flush();
    EXPECT_TRUE(g_StateManager.vertexMaterial != nullptr);
    Set(17, FloatBits(0.0f));
    Set(18, FloatBits(0.25f));  // range 0.25: fog 2.0, saturated
    Quad16(0, 0, 64, 64, 0.5f, Rgba(255, 0, 0, 255));
    ExpectNear(ReadPixel(32, 32), {0, 255, 0, 255}, 1, "full fog");
    // Switched off, the colour is drawn alone; on again, fogged again.
    Set(13, 0);
    Quad16(0, 0, 64, 64, 0.5f, Rgba(255, 0, 0, 255));
    ExpectNear(ReadPixel(32, 32), {255, 0, 0, 255}, 0, "fog off");
    // Start and end are not set again here, so the fog has to come back with the range given
    // before it was switched off.
    Set(13, 1);
    Quad16(0, 0, 64, 64, 0.5f, Rgba(255, 0, 0, 255));
    ExpectNear(ReadPixel(32, 32), {0, 255, 0, 255}, 1, "fog on again");
}

TEST_F(RenderStatesPixelTest, LitProgramWithEachKindOfLight) {
    Set(12, 0);
    Set(21, 1);
    struct LightCase {
        const char* name;
        LightTable::Light light;
        float ambient[3];
    };
    // The light values run: enabled, kind (0 directional, 1 point), direction or position, range,
    // then colour. The three floats after them are the ambient light.
    const LightCase cases[] = {
        {"directional light", {1, 0, 0.0f, 0.0f, 1.0f, 0.0f, 0.5f, 0.25f, 1.0f, 1.0f}, {0.1f, 0.0f, 0.0f}},
        {"directional light from behind", {1, 0, 0.0f, 0.0f, -1.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f}, {0.0f, 0.2f, 0.0f}},
        {"point light in range", {1, 1, 0.0f, 0.0f, -1000.0f, 2000.0f, 0.75f, 0.5f, 0.25f, 1.0f}, {0.0f, 0.0f, 0.1f}},
        {"point light out of range", {1, 1, 0.0f, 0.0f, -1000.0f, 10.0f, 1.0f, 1.0f, 1.0f, 1.0f}, {0.3f, 0.3f, 0.3f}},
        {"disabled light", {0, 0, 0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f}, {0.0f, 0.0f, 0.0f}},
    };
    // The same colour as the packed one below: 204 / 255 = 0.8 and 153 / 255 = 0.6.
    const float vertex[3] = {0.8f, 0.6f, 1.0f};
    const uint32_t colour = Rgba(204, 153, 255, 255);
    for (const LightCase& c : cases) {
        // The whole table is cleared so that light 0 is the only one that can contribute.
        std::memset(&g_LightTable, 0, sizeof g_LightTable);
        g_LightTable.lights[0] = c.light;
        for (int i = 0; i < 3; ++i) g_LightTable.ambient[i] = c.ambient[i];
        // The table is written directly, with no state call to notice the change, so the lighting
        // has to be marked by hand.
        g_StateManager.pending |= kPendingLighting;
        auto* v = static_cast<Vertex36*>(Graphics::AllocVerts(4, nullptr, 36, 6));
        const float q[6][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, 1}, {1, -1}, {-1, -1}};
        for (int i = 0; i < 6; ++i) v[i] = {q[i][0], q[i][1], 0.0f, 0.0f, 0.0f, -1.0f, colour, 0.0f, 0.0f};
        // The light arithmetic, done here for the normal (0, 0, -1).
        float sum[3] = {0, 0, 0};
        const LightTable::Light& l = c.light;
        if (l.enabled != 0) {
            float k = 0;
            if (l.kind == 0) {
                k = std::max(l.z, 0.0f);  // dot(-n, direction)
            } else {
                // Using z alone is enough: the light stands 1000 units away on the axis, so the
                // corners at -1 and 1 hardly change the angle or distance. In range, dz / dist is
                // 1000 / 1000 = 1; with a range of 10 the light adds nothing.
                float dz = 0.0f - l.z, dist = std::fabs(dz);
                k = dist < l.range ? std::max(dz / dist, 0.0f) : 0.0f;
            }
            sum[0] = k * l.r;
            sum[1] = k * l.g;
            sum[2] = k * l.b;
        }
        Pixel want{};
        int* channels[3] = {&want.r, &want.g, &want.b};
        // Light is multiplied by the vertex colour, but ambient is added unscaled, and the sum is
        // capped at 1. For the first case red is 0.5 * 0.8 + 0.1 = 0.5, about 128, and green is
        // 0.25 * 0.6 = 0.15, which gives 38.
        for (int i = 0; i < 3; ++i)
            *channels[i] = static_cast<int>(std::lround(std::min(sum[i] * vertex[i] + c.ambient[i], 1.0f) * 255));
        want.a = 255;
        ExpectNear(ReadPixel(32, 32), want, 2, c.name);
    }
    // With lighting off the 36-byte program passes the colour.
    Set(21, 0);
    // One triangle covers the top-left half of the target, and the pixel read at (8, 8) lies well
    // inside it.
    auto* v = static_cast<Vertex36*>(Graphics::AllocVerts(4, nullptr, 36, 3));
    v[0] = {-1, 1, 0, 0, 0, -1, colour, 0, 0};
    v[1] = {1, 1, 0, 0, 0, -1, colour, 0, 0};
    v[2] = {-1, -1, 0, 0, 0, -1, colour, 0, 0};
    ExpectNear(ReadPixel(8, 8), {204, 153, 255, 255}, 1, "lighting off");
}

TEST_F(RenderStatesPixelTest, SamplersFilterAndAddress) {
    const uint32_t texels[2] = {Rgba(255, 0, 0, 255), Rgba(0, 0, 255, 255)};
    void* texture = MakeTexture(2, 1, texels);
    Set(12, 0);
    struct SamplerCase {
        const char* name;
        uint32_t filter, address;
        float u1;
        int x;
        Pixel expected;
    };
    // A quad 64 pixels wide samples u = (x + 0.5) / 64 * u1. At x 14 that is 0.227, the red texel;
    // at x 34 it is 0.539, the blue one. With u1 = 2, x 48 gives 1.516, which clamps to blue, and
    // x 40 gives 1.266, which wraps to 0.266 and red.
    const SamplerCase cases[] = {
        {"point filter, left texel", 0, 1, 1, 14, {255, 0, 0, 255}},
        {"point filter, right texel", 0, 1, 1, 34, {0, 0, 255, 255}},
        // The pixel centre at x 32 samples u = 32.5 / 64: 0.516 of the way from
        // the first texel's centre to the second's.
        {"linear filter blends at the middle", 1, 1, 1, 32, {123, 0, 132, 255}},
        {"clamp keeps the last texel", 0, 1, 2, 48, {0, 0, 255, 255}},
        {"wrap repeats the texture", 0, 0, 2, 40, {255, 0, 0, 255}},
    };
    for (const SamplerCase& c : cases) {
        RenderStateManager::SetSamplerState(0, 0, c.filter);
        RenderStateManager::SetSamplerState(0, 1, c.filter);
        RenderStateManager::SetSamplerState(0, 4, 0);
        RenderStateManager::SetSamplerState(0, 2, c.address);
        RenderStateManager::SetSamplerState(0, 3, c.address);
        Quad24(texture, 0, 0, 64, 64, c.u1, 1, Rgba(255, 255, 255, 255));
        ExpectNear(ReadPixel(c.x, 32), c.expected, 3, c.name);
    }
    // Mip filter 2 is anisotropic whatever the other filters say.
    RenderStateManager::SetSamplerState(0, 4, 2);
    Quad24(texture, 0, 0, 64, 64, 1, 1, Rgba(255, 255, 255, 255));
    // The sampler object is inspected next, so the queued quad has to be drawn first for the
    // changed states to reach it.
    Graphics::Flush();
    ASSERT_NE(g_StateManager.samplers[0], nullptr);
    EXPECT_EQ(g_StateManager.samplers[0]->desc.Filter, d3d11::FILTER_ANISOTROPIC);
    EXPECT_EQ(g_StateManager.samplers[0]->desc.MaxAnisotropy, 16u);
    // The 16 is the default of sampler state 6, which this test has not touched yet.
    EXPECT_FLOAT_EQ(g_StateManager.samplers[0]->desc.MaxLOD, 16.0f);
    // A feature level 9.3 device has no limit on the largest mip level.
    uint32_t level = g_FeatureLevel;
    g_FeatureLevel = d3d11::FEATURE_LEVEL_9_3;
    RenderStateManager::SetSamplerState(0, 6, FloatBits(2.0f));
    Quad24(texture, 0, 0, 64, 64, 1, 1, Rgba(255, 255, 255, 255));
    Graphics::Flush();
    // Put back before the checks, because a failing ASSERT returns at once and would leave the
    // changed level to later tests.
    g_FeatureLevel = level;
    ASSERT_NE(g_StateManager.samplers[0], nullptr);
    // The 2.0 set above would be the limit on a higher feature level; here it is replaced by the
    // largest float.
    EXPECT_EQ(g_StateManager.samplers[0]->desc.MaxLOD, FLT_MAX);
}

TEST_F(RenderStatesPixelTest, SamplerChangeOnAnEmptyStageBuildsNothingUntilBound) {
    // Drawing and flushing first clears the pending bits, so that a bit seen later comes from the
    // calls below.
    Quad16(0, 0, 8, 8, 0, Rgba(1, 2, 3, 255));
    Graphics::Flush();
    ASSERT_EQ(g_StateManager.pending, 0u);
    ASSERT_EQ(g_StageBoundTextures[2], nullptr);
    // The value goes straight to the block. Stage 2 has no texture, so its sampler bit must stay
    // clear.
    StateBlock_SetSamplerState(2, 0, 0);
    EXPECT_EQ(g_StateManager.pending & (kPendingSampler0 << 2), 0u);
    uint32_t texel = 0xffffffffu;
    Graphics::SetTexture(2, MakeTexture(1, 1, &texel));
    // Binding a texture is what raises the bit for stage 2, so the filter change made earlier is
    // not lost.
    EXPECT_NE(g_StateManager.pending & (kPendingSampler0 << 2), 0u);
    Quad16(0, 0, 8, 8, 0, Rgba(1, 2, 3, 255));
    Graphics::Flush();
    // The next draw builds the sampler and leaves nothing pending, which closes the cycle.
    EXPECT_NE(g_StateManager.samplers[2], nullptr);
    EXPECT_EQ(g_StateManager.pending, 0u);
}

}  // namespace
}  // namespace graphics_test
