// Device textures: every surface format built and read back, the CPU mip
// chain, the rebuild rules over mip modes, rebuilding after a new device,
// multisample resolve, the bind refusals, oversized textures and copying
// pixels in.
#include <random>

#include "GraphicsTestSupport.h"
#include "ImageTestSupport.h"
#include "runner/Graphics/Image.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Code/Error.h"
#include "runner/Graphics/DeviceTexture.h"

namespace graphics_test {
namespace {

// Builds textures through the Graphics calls and checks what reached the device, either by reading
// levels back or by reading pixels of a drawn quad. A typical test creates a texture, registers it
// with Keep, makes it resident and compares the result of ReadLevel with the CPU pixels or with a
// reference worked out in the test. Kept textures are freed in TearDown, so a test that frees one
// itself must not register it. Several tests change global state such as the antialiasing level,
// the render target hooks and the texture scale, which has to be put back before the next test
// runs.
class DeviceTextureTest : public RendererTest {
protected:
    // The frees run while a test's own hooks are still installed, so a test that makes its hooks
    // report a texture as a target must withdraw that before it ends. The base class goes last, so
    // its setup is still there for the frees and the sampler call.
    void TearDown() override {
        for (DeviceTexture* t : made_) Graphics::FreeTexture(t);
        made_.clear();
        g_RenderTargetHooks = savedHooks_;
        g_AALevel = 0;
        RenderStateManager::SetSamplerState(0, 9, 0);
        RendererTest::TearDown();
    }
    // Returns its argument, so a create call can be wrapped in place. Registering a texture twice,
    // or freeing it in the test as well, would make TearDown free it a second time.
    DeviceTexture* Keep(DeviceTexture* t) {
        made_.push_back(t);
        return t;
    }
    // Needs a built texture, since the size comes from the device description and not from the CPU
    // side. Each side is halved per level and held at 1: an 8 x 4 texture has a level 3 of 1 x 1,
    // because 4 >> 3 is 0. A failed read is recorded as a failure but still returns the
    // zero-filled buffer, as a fatal gtest assertion cannot be used in a function that returns a
    // value.
    static std::vector<uint8_t> ReadLevel(DeviceTexture* t, uint32_t level) {
        const uint32_t w = std::max(1u, t->gpu->texture->desc.Width >> level);
        const uint32_t h = std::max(1u, t->gpu->texture->desc.Height >> level);
        std::vector<uint8_t> out(size_t(Surface_LevelBytes(t->format, w, h)));
        EXPECT_TRUE(d3d11::TestHook_ReadLevel(t->gpu->texture, level, out.data(), out.size()));
        return out;
    }
    // Source bytes a device texture owns (freeing it frees them).
    static const uint8_t* Owned(const std::vector<uint8_t>& bytes) {
        // Every call makes a fresh copy, so two textures built from the same bytes never free the
        // same block, and the caller's vector keeps its own storage.
        auto* p = static_cast<uint8_t*>(VN_ALLOC(bytes.size(), false));
        std::memcpy(p, bytes.data(), bytes.size());
        return p;
    }
    std::vector<DeviceTexture*> made_;
    // Copied when the fixture is constructed, which gtest does anew for each test, so it holds the
    // hooks as they were before the test body replaced them.
    RenderTargetHooks savedHooks_ = g_RenderTargetHooks;
};

TEST_F(DeviceTextureTest, EveryFormatBuildsWithItsDeviceFormatAndKeepsItsBytes) {
    struct Case {
        uint32_t format;
        d3d11::Format device;
    };
    // Different surface formats may share a device format, as 1 and 2 do, so the device format
    // alone does not tell which surface format a texture has.
    const Case cases[] = {
        {1, d3d11::FORMAT_BC1_UNORM},          {2, d3d11::FORMAT_BC1_UNORM},
        {3, d3d11::FORMAT_BC2_UNORM},          {4, d3d11::FORMAT_BC2_UNORM},
        {5, d3d11::FORMAT_BC3_UNORM},          {6, d3d11::FORMAT_R8G8B8A8_UNORM},
        {9, d3d11::FORMAT_R16_FLOAT},          {10, d3d11::FORMAT_R32_FLOAT},
        {11, d3d11::FORMAT_B4G4R4A4_UNORM},    {12, d3d11::FORMAT_R8_UNORM},
        {13, d3d11::FORMAT_R8G8_UNORM},        {14, d3d11::FORMAT_R16G16B16A16_FLOAT},
        {15, d3d11::FORMAT_R32G32B32A32_FLOAT}, {16, d3d11::FORMAT_BC7_UNORM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(Graphics::ToDXGIFormat(c.format), uint32_t(c.device));
        // 8 x 4 is a whole number of 4 x 4 blocks, two of them, so the block-compressed formats
        // need no padding and the byte counts compare exactly.
        DeviceTexture* t = Keep(Graphics::CreateTexture(8, 4, 0, 0, c.format));
        ASSERT_NE(t->pixels, nullptr);
        // For the two half-float formats each odd byte is the high one, and 0x3C there gives
        // values from 1.0 to just under 2.0, so no texel is a NaN or an infinity that might not
        // survive a round trip. Other formats take i * 7 cut to a byte, for example 70 at i = 10.
        const size_t bytes = size_t(Surface_LevelBytes(c.format, 8, 4));
        // Valid half floats and floats, any bits for the rest: a byte ramp in
        // the low bytes, the high bytes kept small.
        for (size_t i = 0; i < bytes; ++i) t->pixels[i] = uint8_t((i % 2 == 1 && (c.format == 9 || c.format == 14)) ? 0x3C : i * 7);
        // Overwrites the ramp for the 32-bit float formats, where arbitrary bytes could form NaNs.
        // Multiples of 0.25 are exact in a float: format 10 runs from 0 to 7.75 over its 32
        // texels.
        if (c.format == 10 || c.format == 15)
            for (size_t i = 0; i < bytes / 4; ++i) reinterpret_cast<float*>(t->pixels)[i] = float(i) * 0.25f;
        // Only the first byte of each 16-byte block is replaced. The rest of the ramp stays as the
        // block's payload.
        if (c.format == 16)  // BC7 mode 6 blocks: a valid mode byte first
            for (size_t b = 0; b < bytes; b += 16) t->pixels[b] = 0x40;
        if (c.format <= 2)  // BC1 in its four-colour mode (first colour above the second)
            for (size_t b = 0; b < bytes; b += 8) {
                const uint8_t block[8] = {0x00, 0xF8, 0x1F, 0x00, 0x1B, 0xE4, 0x1B, 0xE4};
                std::memcpy(t->pixels + b, block, 8);
            }
        Graphics::MakeTextureResident(t, false, -1);
        ASSERT_NE(t->gpu, nullptr);
        EXPECT_EQ(t->gpu->texture->desc.Format, c.device);
        EXPECT_NE(t->flags & kTexResident, 0u);
        std::vector<uint8_t> back = ReadLevel(t, 0);
        // The CPU pixels are still there after the build and serve as the reference, so this also
        // fails if the build altered them.
        EXPECT_EQ(0, std::memcmp(back.data(), t->pixels, bytes));
    }
    // A format number without a device counterpart gives the unknown format instead of a nearby
    // one.
    EXPECT_EQ(Graphics::ToDXGIFormat(7), uint32_t(d3d11::FORMAT_UNKNOWN));

    // Depth textures: no CPU pixels, a depth view and a shader view.
    DeviceTexture* depth = Keep(Graphics::CreateTexture(16, 8, 0, 2 | 4, kSurfaceDepth));
    EXPECT_EQ(depth->pixels, nullptr);
    EXPECT_NE(depth->flags & kTexDepth, 0u);
    Graphics::MakeTextureResident(depth, false, -1);
    ASSERT_NE(depth->gpu, nullptr);
    // The storage is typeless because Direct3D 11 lets one texture carry both a depth view and a
    // shader view only when each view can name its own format.
    EXPECT_EQ(depth->gpu->texture->desc.Format, d3d11::FORMAT_R24G8_TYPELESS);
    EXPECT_NE(depth->gpu->depth, nullptr);
    EXPECT_NE(depth->gpu->view, nullptr);
    // A depth texture gets no colour target view.
    EXPECT_EQ(depth->gpu->target, nullptr);
}

TEST_F(DeviceTextureTest, MipChainAveragesEachLevelOnTheCpu) {
    const uint32_t w = 256, h = 64;
    std::vector<uint8_t> px(size_t(w) * h * 4);
    // A fixed seed gives the same noise on every run, so a mismatch can be reproduced. Noise also
    // makes a wrong texel or a wrong rounding show up, which a flat colour would hide.
    std::mt19937 rng(7);
    for (uint8_t& b : px) b = uint8_t(rng());
    DeviceTexture* t = Keep(Graphics::CreateTextureFromPixels(px.data(), px.size(), int(w), int(h), nullptr, 6, 0));
    Graphics::MakeTextureResident(t, false, 1);
    ASSERT_NE(t->gpu, nullptr);
    // The longer side sets the count: 256, 128, 64, 32, 16, 8, 4, 2, 1 makes nine levels. The
    // height reaches 1 at level 6 and stays there while the width goes on shrinking.
    ASSERT_EQ(t->gpu->texture->desc.MipLevels, 9u);
    EXPECT_EQ(d3d11::TestHook_SampledLevels(t->gpu->texture), 9u);
    EXPECT_EQ(t->flags & (kTexMipsAllowed | kTexMipsBuilt), kTexMipsAllowed | kTexMipsBuilt);

    // The reference chain starts from the source pixels, and each level is averaged from the one
    // before it. Rounding losses therefore build up from level to level, and averaging straight
    // from level 0 would not give the same bytes.
    std::vector<uint8_t> level = px;
    uint32_t lw = w, lh = h;
    for (uint32_t l = 1; l < 9; ++l) {
        const uint32_t nw = std::max(1u, lw / 2), nh = std::max(1u, lh / 2);
        std::vector<uint8_t> next(size_t(nw) * nh * 4);
        for (uint32_t y = 0; y < nh; ++y)
            for (uint32_t x = 0; x < nw; ++x)
                for (int c = 0; c < 4; ++c) {
                    int sum;
                    // Once one side is 1 there is no second row or column to average, so the level
                    // is treated as a strip and texel i takes source texels 2i and 2i + 1. From 4
                    // x 1, texel 1 of the next level averages texels 2 and 3.
                    if (lw == 1 || lh == 1)
                        sum = (level[(2 * (y * nw + x)) * 4 + c] + level[(2 * (y * nw + x) + 1) * 4 + c]) / 2;
                    else
                        sum = (level[((2 * y) * lw + 2 * x) * 4 + c] + level[((2 * y) * lw + 2 * x + 1) * 4 + c] +
                               level[((2 * y + 1) * lw + 2 * x) * 4 + c] +
                               level[((2 * y + 1) * lw + 2 * x + 1) * 4 + c]) / 4;
                    // The integer division has already dropped the fraction: 10, 11, 12 and 14 sum
                    // to 47 and give 11. The comparison is exact, so a chain that rounds to
                    // nearest would fail.
                    next[(y * nw + x) * 4 + c] = uint8_t(sum);
                }
        EXPECT_EQ(ReadLevel(t, l), next) << "level " << l;
        // The level just checked becomes the source of the next one, and its size must move along
        // with it.
        level.swap(next);
        lw = nw;
        lh = nh;
    }
    EXPECT_EQ(lw, 1u);
    EXPECT_EQ(lh, 1u);

    // A 1 x 1 texture has one level whatever the mode.
    const uint32_t one = 0xFF00FF00u;
    DeviceTexture* single = Keep(Graphics::CreateTextureFromPixels(&one, 4, 1, 1, nullptr, 6, 0));
    Graphics::MakeTextureResident(single, false, 1);
    ASSERT_NE(single->gpu, nullptr);
    EXPECT_EQ(single->gpu->texture->desc.MipLevels, 1u);
}

TEST_F(DeviceTextureTest, RebuildRulesOverMipModesAndFlags) {
    std::vector<uint32_t> px(16 * 16, 0xFF336699u);
    // One call in a sequence: the mip mode passed, whether that call has to build again, and the
    // level count afterwards. Steps run on the same texture, so each expectation depends on the
    // state the previous step left.
    struct Step {
        int mode;
        bool rebuilt;
        uint32_t levels;
    };
    struct Case {
        const char* name;
        uint32_t creation;  // 32: the game file gives mip levels
        uint32_t fileLevels;
        std::vector<Step> steps;
    };
    // A rebuild happens when the mode asks for a different level count than the texture has. For
    // the plain 16 x 16 texture mode 0 gives 1 level, mode 1 the full 5 and mode 2 again 1, so
    // going from 2 to 0 builds nothing. With one stored level in the file, modes 1 and 2 both give
    // 2, the base plus the stored one. Mode -1 keeps what is there.
    const Case cases[] = {
        {"plain", 0, 0, {{0, true, 1}, {0, false, 1}, {1, true, 5}, {1, false, 5}, {2, true, 1}, {-1, false, 1}, {0, false, 1}}},
        {"file-marked, 1 stored level", 32, 1, {{2, true, 2}, {2, false, 2}, {0, true, 1}, {1, true, 2}, {-1, false, 2}}},
    };
    for (const Case& c : cases) {
        DeviceTexture* t = Keep(Graphics::CreateTextureFromPixels(px.data(), px.size() * 4, 16, 16, nullptr, 6, c.creation));
        // The stored level count is set by hand before the first build, since the create call
        // takes pixels for the base level only.
        t->mipLevels = c.fileLevels;
        for (size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE(std::string(c.name) + " step " + std::to_string(i));
            const Step& s = c.steps[i];
            // The global build counter shows a rebuild even when the new texture has the same
            // level count, or the same address, as the old one.
            const uint64_t before = g_DeviceTextureBuilds;
            Graphics::MakeTextureResident(t, false, s.mode);
            ASSERT_NE(t->gpu, nullptr);
            EXPECT_EQ(g_DeviceTextureBuilds != before, s.rebuilt);
            EXPECT_EQ(t->gpu->texture->desc.MipLevels, s.levels);
        }
    }
}

TEST_F(DeviceTextureTest, ANewDeviceRebuildsTexturesOnTheirNextBind) {
    const uint32_t texel = Rgba(0, 0, 255, 255);
    DeviceTexture* t = MakeTexture(1, 1, &texel);
    Quad24(t, 0, 0, 64, 64, 1, 1, Rgba(255, 255, 255, 255));
    // The first draw is what builds the texture, so its generation can be compared with the
    // current one below.
    ExpectNear(ReadPixel(8, 8), {0, 0, 255, 255}, 0, "before");
    const uint32_t generation = g_DeviceGeneration;
    ASSERT_NE(t->gpu, nullptr);
    EXPECT_EQ(t->gpu->generation, generation);

    // Raises the generation by one, which leaves the texture's device side marked with an older
    // number. The next bind sees the difference and builds again from the CPU pixels.
    Graphics::RecreateDevice();
    EXPECT_EQ(g_DeviceGeneration, generation + 1);
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    Graphics::SetMatrices(identity, identity, identity);
    // Clearing to black makes sure the blue read below comes from the second draw and not from
    // anything drawn earlier.
    ClearBackBuffer(0, 0, 0, 1);
    Quad24(t, 0, 0, 64, 64, 1, 1, Rgba(255, 255, 255, 255));
    ExpectNear(ReadPixel(8, 8), {0, 0, 255, 255}, 0, "after the new device");
    EXPECT_EQ(t->gpu->generation, generation + 1);
}

TEST_F(DeviceTextureTest, MultisampledTargetsResolveWhenBound) {
    // Has to be set before the target is made and built, because the sample count is settled
    // there.
    g_AALevel = 4;
    DeviceTexture* target = Keep(Graphics::CreateTexture(8, 8, 0, 2, kSurfaceRGBA8));
    Graphics::MakeTextureResident(target, false, -1);
    ASSERT_NE(target->gpu, nullptr);
    ASSERT_EQ(target->samples, 4u);
    ASSERT_NE(target->gpu->multisample, nullptr);
    // Drawing goes to the multisampled surface, while the plain texture is the one sampled and
    // read back. The two hold the same picture only after a resolve.
    EXPECT_EQ(target->gpu->target->texture, target->gpu->multisample);
    const float red[4] = {1, 0, 0, 1};
    g_D3DContext->ClearRenderTargetView(target->gpu->target, red);
    // The clear goes straight to the device context, past the Graphics calls, so the test marks
    // the target as needing a resolve itself. Without the flag the bind would have nothing
    // pending.
    target->gpu->flags |= kGPUResolvePending;
    Graphics::SetStageTexture(1, target, false);
    EXPECT_EQ(target->gpu->flags & kGPUResolvePending, 0u);
    // Reads the single-sampled texture, so red here shows that the bind copied the cleared samples
    // over.
    std::vector<uint8_t> back = ReadLevel(target, 0);
    EXPECT_EQ(back[0], 255);
    EXPECT_EQ(back[1], 0);
    Graphics::SetStageTexture(1, nullptr, true);

    // A device with no quality levels for the format: no multisampling.
    d3d11::TestHook_FailCall("CheckMultisampleQualityLevels", d3d11::E_FAIL);
    DeviceTexture* plain = Keep(Graphics::CreateTexture(8, 8, 0, 2, kSurfaceRGBA8));
    Graphics::MakeTextureResident(plain, false, -1);
    ASSERT_NE(plain->gpu, nullptr);
    // The level is still 4 at this point, and the failed query alone brings the target down to one
    // sample. It still has a target view, so it can be drawn to.
    EXPECT_EQ(plain->samples, 1u);
    EXPECT_EQ(plain->gpu->multisample, nullptr);
    EXPECT_NE(plain->gpu->target, nullptr);
}

// The hook lambdas below capture nothing, so the texture and the case under test reach them
// through these two variables.
DeviceTexture* s_targetOfTest = nullptr;
bool s_depthOfTest = false;

TEST_F(DeviceTextureTest, BindingARenderTargetIsRefusedAndFreeingOneRaises) {
    const uint32_t texel = Rgba(1, 2, 3, 4);
    DeviceTexture* t = MakeTexture(1, 1, &texel);
    g_RenderTargetHooks.surfaceIsTarget = [] { return true; };
    g_RenderTargetHooks.isCurrentColourTarget = [](DeviceTexture* x) { return !s_depthOfTest && x == s_targetOfTest; };
    g_RenderTargetHooks.isCurrentDepthTarget = [](DeviceTexture* x) { return s_depthOfTest && x == s_targetOfTest; };
    g_RenderTargetHooks.isAnyColourTarget = [](DeviceTexture* x) { return x == s_targetOfTest; };
    s_targetOfTest = t;
    // The first round reports the texture as the colour target and the second as the depth target.
    // Each has its own message, so the text shows which check refused the bind.
    for (bool depth : {false, true}) {
        s_depthOfTest = depth;
        // The stage is emptied by force first, so a null entry after the next call means that the
        // texture was not bound.
        Graphics::SetStageTexture(3, nullptr, true);
        Graphics::SetStageTexture(3, t, false);
        EXPECT_EQ(g_StageBoundTextures[3], nullptr);
        const char* message = depth ? "Trying to set texture that is also bound as depth buffer - bailing...\n"
                                    : "Trying to set texture that is also bound as surface - bailing...\n";
        EXPECT_NE(DebugText().find(message), std::string::npos);
    }
    // Forced binds go through.
    Graphics::SetStageTexture(3, t, true);
    EXPECT_EQ(g_StageBoundTextures[3], t);
    Graphics::SetStageTexture(3, nullptr, true);

    s_depthOfTest = false;
    // The free is refused because the hook still reports the texture as a colour target. The
    // refusal is raised as an error, which is why the text is looked up with the last error and
    // not in the debug output.
    Graphics::FreeTexture(t);
    char last[256];
    Error_CopyLastMessage(last, sizeof last);
    EXPECT_STREQ(last, "Cannot free this surface - call surface_reset_target before calling surface_free\n");
    EXPECT_NE(t->gpu, nullptr);  // nothing was freed
    // Withdraws the claim, since the hooks stay installed until TearDown and would refuse a later
    // free of this texture too.
    s_targetOfTest = nullptr;
}

TEST_F(DeviceTextureTest, OversizedTexturesAreNeverBuiltAndSaySoOnce) {
    // One texel past the limit of 16384. With the target flag the size is kept as asked, so the
    // refusal comes at the build and not at creation.
    DeviceTexture* t = Keep(Graphics::CreateTexture(16385, 1, 0, 2, kSurfaceRGBA8));
    EXPECT_EQ(t->width, 16385u);
    Graphics::MakeTextureResident(t, false, -1);
    Graphics::MakeTextureResident(t, false, -1);
    EXPECT_EQ(t->gpu, nullptr);
    const std::string text = DebugText();
    const char* message =
        "Attempting to create a texture of size 16385 x 1 in SetupD3DTexture, this is bigger than the maximum "
        "allowable dimension (16384)\n";
    const size_t first = text.find(message);
    ASSERT_NE(first, std::string::npos);
    // The search restarts one character after the first hit, so a second copy from the repeated
    // build would be found.
    EXPECT_EQ(text.find(message, first + 1), std::string::npos);
    // A bind of it falls back to the white texture.
    Graphics::SetStageTexture(2, t, false);
    EXPECT_EQ(g_StageBoundTextures[2], nullptr);
    // Textures made without the target flag are clamped to the largest side.
    DeviceTexture* clamped = Keep(Graphics::CreateTexture(20000, 2, 0, 0, kSurfaceR8));
    EXPECT_EQ(clamped->width, 16384u);
}

TEST_F(DeviceTextureTest, CopySurfaceChecksFormatAndSizeAndRepeatsTheEdge) {
    DeviceTexture* t = Keep(Graphics::CreateTexture(4, 3, 0, 0, kSurfaceRGBA8));
    const uint32_t src[4] = {1, 2, 3, 4};  // 2 x 2
    EXPECT_FALSE(Graphics::CopySurface(t, 2, 2, src, sizeof src, kSurfaceR8));
    EXPECT_NE(DebugText().find("does not match format of destination texture"), std::string::npos);
    // Two by two texels of 4 bytes need 16 bytes, so 15 is the largest size that must still be
    // refused.
    EXPECT_FALSE(Graphics::CopySurface(t, 2, 2, src, 15, kSurfaceRGBA8));
    EXPECT_NE(DebugText().find("does not have enough data for specified width/height"), std::string::npos);
    // The pointer stays good for the whole test because the copies write into the texture's
    // existing buffer.
    const uint32_t* p = reinterpret_cast<const uint32_t*>(t->pixels);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(p[i], 0u) << "unchanged after a refusal";

    ASSERT_TRUE(Graphics::CopySurface(t, 2, 2, src, sizeof src, kSurfaceRGBA8));
    // The 2 x 2 source gets one extra column and one extra row that repeat its edge, with 4 in the
    // corner. The fourth column lies beyond that border and keeps its zeros.
    const uint32_t want[12] = {1, 2, 2, 0, 3, 4, 4, 0, 3, 4, 4, 0};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(p[i], want[i]) << i;
    // A built texture receives the whole buffer.
    Graphics::MakeTextureResident(t, false, -1);
    const uint32_t more[4] = {9, 8, 7, 6};
    ASSERT_TRUE(Graphics::CopySurface(t, 2, 2, more, sizeof more, kSurfaceRGBA8));
    std::vector<uint8_t> back = ReadLevel(t, 0);
    // Compares the full 4 x 3 level, so the repeated edge must have reached the device along with
    // the copied texels.
    EXPECT_EQ(0, std::memcmp(back.data(), t->pixels, back.size()));
    EXPECT_EQ(back[0], 9);
}

TEST_F(DeviceTextureTest, FlushKeepsTheSourceAndRebuildsOnUse) {
    const uint32_t texel = Rgba(255, 0, 0, 255);
    DeviceTexture* t = MakeTexture(1, 1, &texel);
    Graphics::SetStageTexture(0, t, false);
    ASSERT_NE(t->gpu, nullptr);
    // Drops only the device side: the resident flag is cleared and the stage that held the texture
    // is emptied, so no binding is left pointing at released storage. The CPU source remains for
    // the rebuild in the draw below.
    Graphics::FlushTexture(t);
    EXPECT_EQ(t->gpu, nullptr);
    EXPECT_EQ(t->flags & kTexResident, 0u);
    EXPECT_EQ(g_StageBoundTextures[0], nullptr);
    Quad24(t, 0, 0, 64, 64, 1, 1, Rgba(255, 255, 255, 255));
    ExpectNear(ReadPixel(30, 30), {255, 0, 0, 255}, 0, "rebuilt");
}

TEST_F(DeviceTextureTest, APageDecodedAheadBuildsAsOneDecodedAtItsFirstUse) {
    // What the first use of a page leaves behind, gathered so that the two paths can be compared
    // field by field. The level count and bytes stay empty when nothing was built.
    struct Built {
        bool resident;
        uint32_t width, height, levels;
        std::vector<uint8_t> level0;
        std::string said;
        uint64_t made;  // device textures made by the first use
    };
    // Ahead: decoded ahead and its device storage made ahead too (on a
    // device made afresh in between when newDevice).
    auto build = [&](const image_test::Bytes& bytes, bool ahead, int mode, bool newDevice) {
        DeviceTexture* t = Keep(Graphics::CreateTextureFromImage(Owned(bytes), bytes.size(), nullptr, true));
        EXPECT_NE(t, nullptr);
        // The lambda returns a value, so it cannot use a fatal assertion, and an empty result ends
        // the case instead.
        if (t == nullptr) return Built{};
        if (ahead) {
            EXPECT_TRUE(ImageAhead_Start(t->source, t->sourceSize));
            Graphics::PrepareTextureStorage(t);
            EXPECT_NE(t->storageAhead, nullptr);
        }
        if (newDevice) Graphics::RecreateDevice();
        // Both marks are taken after any preparation and device change, so the text and the
        // texture count below belong to the first use alone.
        const size_t before = DebugText().size();
        const uint64_t madeBefore = d3d11::Stats_Counters().texturesMade;
        Graphics::MakeTextureResident(t, false, mode);
        EXPECT_EQ(ImageAhead_Pending(), 0);
        // Whether the prepared storage was used or did not fit, the first use must not leave it
        // attached.
        EXPECT_EQ(t->storageAhead, nullptr);
        Built b{t->gpu != nullptr, t->width, t->height, 0, {}, DebugText().substr(before),
                d3d11::Stats_Counters().texturesMade - madeBefore};
        if (b.resident) {
            b.levels = t->gpu->texture->desc.MipLevels;
            b.level0 = ReadLevel(t, 0);
        }
        return b;
    };
    image_test::Bytes cut = image_test::EncodeRGBA(40, 30, 3);
    // Two thirds of the file keeps the header, so the size of 40 x 30 is still known, but the
    // image data ends early.
    cut.resize(cut.size() * 2 / 3);
    struct Case {
        const char* name;
        image_test::Bytes bytes;
        int globalScale;
        int mipMode;
        bool newDevice;
        uint64_t madeAhead;  // 0: the storage made ahead was used
    } cases[] = {
        {"whole", image_test::EncodeRGBA(40, 30, 3), 1, -1, false, 0},
        {"halved by the global scale", image_test::EncodeRGBA(40, 30, 3), 2, -1, false, 1},
        {"with mips", image_test::EncodeRGBA(40, 30, 3), 1, 1, false, 1},
        {"storage of an older device", image_test::EncodeRGBA(40, 30, 3), 1, -1, true, 1},
        {"cut image data", cut, 1, -1, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_TextureGlobalScale = c.globalScale;
        const Built plain = build(c.bytes, false, c.mipMode, c.newDevice);
        const Built ahead = build(c.bytes, true, c.mipMode, c.newDevice);
        // What the plain path does here, so that the comparison covers it.
        EXPECT_EQ(plain.width, c.bytes == cut ? 40u : 40u / uint32_t(c.globalScale));
        EXPECT_EQ(plain.said.find("ReadPNG :: a PNG error occured") != std::string::npos, c.bytes == cut);
        EXPECT_EQ(plain.made, 1u);
        EXPECT_EQ(ahead.made, c.madeAhead);
        EXPECT_EQ(ahead.resident, plain.resident);
        EXPECT_EQ(ahead.width, plain.width);
        EXPECT_EQ(ahead.height, plain.height);
        EXPECT_EQ(ahead.levels, plain.levels);
        EXPECT_EQ(ahead.level0, plain.level0);
        EXPECT_EQ(ahead.said, plain.said);
    }
    // TearDown does not restore the scale, so it is put back here for the tests that follow.
    g_TextureGlobalScale = 1;

    // Storage is made ahead for the pages decoding ahead only.
    {
        const image_test::Bytes page = image_test::EncodeRGBA(40, 30, 3);
        DeviceTexture* decoding = Keep(Graphics::CreateTextureFromImage(Owned(page), page.size(), nullptr, true));
        DeviceTexture* notDecoding = Keep(Graphics::CreateTextureFromImage(Owned(page), page.size(), nullptr, true));
        ASSERT_TRUE(ImageAhead_Start(decoding->source, decoding->sourceSize));
        Graphics::PrepareDecodedPageStorage();
        EXPECT_NE(decoding->storageAhead, nullptr);
        EXPECT_EQ(notDecoding->storageAhead, nullptr);
        // Using the page takes up its decode, so the pending count checked at the end of the test
        // can reach zero.
        Graphics::MakeTextureResident(decoding, false, -1);
    }

    // A texture freed before its first use waits for its decode and frees it.
    const image_test::Bytes bytes = image_test::EncodeRGBA(512, 512);
    // Not passed to Keep, because the test frees it itself below.
    DeviceTexture* t = Graphics::CreateTextureFromImage(Owned(bytes), bytes.size(), nullptr, true);
    ASSERT_TRUE(ImageAhead_Start(t->source, t->sourceSize));
    Graphics::PrepareTextureStorage(t);
    Graphics::FreeTexture(t);
    EXPECT_EQ(ImageAhead_Pending(), 0);
}

}  // namespace
}  // namespace graphics_test
