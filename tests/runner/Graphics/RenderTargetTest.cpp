// The render-target stack, the viewport and scissor, and pixel and depth
// transfers between device textures and memory, on the real device layer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runner/Code/Error.h"
#include "runner/Graphics/FrameTiming.h"
#include "runner/Platform/MemoryManager.h"
#include "tests/runner/Graphics/GraphicsTestSupport.h"

namespace render_target_test {

using namespace graphics_test;

// Fixture for the tests below. Target makes surfaces and Read turns a read-back into a vector that
// can be compared whole. RendererTest supplies the textures_ list, MakeTexture and the window.
class RenderTargetTest : public RendererTest {
protected:
    // A failed ASSERT leaves a test body early and skips its pops, so the stack is reset here. It
    // goes before the base teardown because a texture still set as a target is refused by
    // FreeTexture.
    void TearDown() override {
        Graphics::ResetRenderTargets();
        RendererTest::TearDown();
    }
    // Takes no pixels, so tests clear or write the surface before they compare what they read from
    // it.
    DeviceTexture* Target(int w, int h, uint32_t format) {
        DeviceTexture* t = Graphics::CreateTexture(w, h, 0, 2, format);
        textures_.push_back(t);
        return t;
    }
    // Copies the block that ReadSurfaceRect hands out and releases it with VN_FREE, so callers own
    // nothing. A refused read gives an empty vector, which is why callers check the size before
    // they index.
    static std::vector<uint8_t> Read(DeviceTexture* t, int x, int y, int w, int h) {
        uint8_t* block = Graphics::ReadSurfaceRect(t, x, y, w, h);
        if (block == nullptr) return {};
        // The block has the size of the rectangle asked for, not of its clipped part: 5 x 1 in a
        // four-byte format is 20 bytes even when two columns lie outside.
        const size_t n = size_t(w) * size_t(h) * GR_Surface_FormatBytesPerPixel(t->format);
        std::vector<uint8_t> out(block, block + n);
        VN_FREE(block);
        return out;
    }
};

TEST_F(RenderTargetTest, ReadingClipsToTheTextureAndLeavesTheRestZero) {
    std::vector<uint32_t> texels(10 * 2);
    // Texel i holds i + 1 in all four bytes, at most 20, so the check does not depend on channel
    // order.
    for (uint32_t i = 0; i < texels.size(); ++i) texels[i] = 0x01010101u * (i + 1);
    DeviceTexture* t = MakeTexture(10, 2, texels.data());
    // Covers columns -2 to 2 of row 1. The first two are off the texture and give 8 zero bytes;
    // the other three are texels 10, 11 and 12, which hold 11, 12 and 13.
    const std::vector<uint8_t> got = Read(t, -2, 1, 5, 1);
    ASSERT_EQ(got.size(), 20u);
    std::vector<uint8_t> want(8, 0);
    for (int c = 0; c < 3; ++c)
        for (int b = 0; b < 4; ++b) want.push_back(uint8_t(11 + c));
    EXPECT_EQ(got, want);
    EXPECT_EQ(Graphics::ReadSurfaceRect(t, 10, 0, 4, 1), nullptr);  // wholly outside
    // Columns -5 to -1 end exactly at the left edge and touch no texel, so this also counts as
    // outside. The empty rectangle below gets the same null answer.
    EXPECT_EQ(Graphics::ReadSurfaceRect(t, -5, 0, 5, 1), nullptr);
    EXPECT_EQ(Graphics::ReadSurfaceRect(t, 0, 0, 0, 1), nullptr);
}

// A read-back reads the rectangle itself: no staging texture the size of
// the whole surface is made for it (a 1 x 1 read of a large surface used to
// allocate and copy all of it), and a read that fits needs nothing cleared.
// The surface is past the size the layer reads whole and keeps.
TEST_F(RenderTargetTest, ReadingARectangleMakesNoCopyOfTheWholeTexture) {
    DeviceTexture* t = Target(2048, 1024, kSurfaceRGBA8);
    std::vector<uint32_t> patch(3 * 2);
    for (uint32_t i = 0; i < patch.size(); ++i) patch[i] = 0x10203040u + i;
    ASSERT_TRUE(Graphics::WriteSurfaceRect(reinterpret_cast<uint8_t*>(patch.data()), t, 100, 200, 3, 2));
    ASSERT_FALSE(Read(t, 0, 0, 1, 1).empty());  // resident, as a drawn surface is
    // Counted only after the first read, so that whatever is made once for the surface stays out
    // of the difference.
    const d3d11::Counters before = d3d11::Stats_Counters();
    const std::vector<uint8_t> got = Read(t, 100, 200, 3, 2);
    const d3d11::Counters after = d3d11::Stats_Counters();
    ASSERT_EQ(got.size(), patch.size() * 4);
    EXPECT_EQ(std::memcmp(got.data(), patch.data(), got.size()), 0);
    EXPECT_EQ(after.texturesMade, before.texturesMade);
    EXPECT_EQ(after.readBacks, before.readBacks + 1);
}

// Each format gets a full write, a patch inside, a patch cut by the top left corner and one wholly
// outside. The whole surface is read back after the two patches, so a stray texel anywhere fails
// the comparison.
TEST_F(RenderTargetTest, WritesTouchExactlyTheirTexelsInEveryFormat) {
    for (uint32_t format : {kSurfaceRGBA8, kSurfaceR32F, kSurfaceRG8, kSurfaceRGBA16F}) {
        const uint32_t bpp = GR_Surface_FormatBytesPerPixel(format);
        DeviceTexture* t = Target(8, 8, format);
        std::vector<uint8_t> whole(64 * bpp);
        // Since 7 is odd, any 256 consecutive bytes are all different, and a wrong row pitch or
        // offset shows up.
        for (size_t i = 0; i < whole.size(); ++i) whole[i] = uint8_t(i * 7 + 1);
        // Odd bytes lose their top two bits. In little-endian order these include the high byte of
        // every half and every float, so no exponent can be all ones and no value is an infinity
        // or a NaN.
        if (format == kSurfaceRGBA16F || format == kSurfaceR32F) {
            // Finite values only, so that the bytes come back as they went.
            for (size_t i = 0; i < whole.size(); i += 2) whole[i + 1] = uint8_t(whole[i + 1] & 0x3F);
        }
        ASSERT_TRUE(Graphics::WriteSurfaceRect(whole.data(), t, 0, 0, 8, 8)) << format;
        EXPECT_EQ(Read(t, 0, 0, 8, 8), whole) << format;

        // A 2 x 2 patch at (3, 4), and a 3 x 3 patch hanging off the top left.
        std::vector<uint8_t> patch(9 * bpp, 0x2A);
        // The buffer is sized for the 3 x 3 patch used next; this write takes only its first four
        // texels.
        ASSERT_TRUE(Graphics::WriteSurfaceRect(patch.data(), t, 3, 4, 2, 2));
        for (size_t i = 0; i < patch.size(); ++i) patch[i] = uint8_t(0x30 + i / bpp);
        // Row 0 and column 0 of the patch fall off the surface, while the source is still stepped
        // three texels a row. Surface texel (0, 0) gets patch texel 4, filled with 0x34, and (1,
        // 1) gets patch texel 8, filled with 0x38.
        ASSERT_TRUE(Graphics::WriteSurfaceRect(patch.data(), t, -1, -1, 3, 3));
        std::vector<uint8_t> want = whole;
        for (int y = 4; y < 6; ++y)
            for (int x = 3; x < 5; ++x) std::memset(&want[(size_t(y) * 8 + size_t(x)) * bpp], 0x2A, bpp);
        // The same mapping as above, written out: surface (x, y) takes patch texel (y + 1) * 3 +
        // (x + 1). The two patches do not overlap, so their order in the expected image does not
        // matter.
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2; ++x)
                std::memset(&want[(size_t(y) * 8 + size_t(x)) * bpp], 0x30 + (y + 1) * 3 + (x + 1), bpp);
        EXPECT_EQ(Read(t, 0, 0, 8, 8), want) << format;
        // Column 8 is the first one past an 8-wide surface, so nothing is left to write and the
        // call reports false.
        EXPECT_FALSE(Graphics::WriteSurfaceRect(patch.data(), t, 8, 0, 3, 3));
    }
}

// Depth 0 is the entry a frame starts with, so eight pushes fill nine entries. The next push must
// fail and leave the depth at 8.
TEST_F(RenderTargetTest, TheStackHoldsNineEntriesAndBindsTheTop) {
    Graphics::BeginFrame();
    EXPECT_EQ(Graphics::GetRenderTargetDepth(), 0);
    DeviceTexture* t = Target(8, 8, kSurfaceRGBA8);
    for (int i = 1; i <= 8; ++i) EXPECT_TRUE(Graphics::PushRenderTarget()) << i;
    EXPECT_FALSE(Graphics::PushRenderTarget());
    EXPECT_EQ(Graphics::GetRenderTargetDepth(), 8);
    // Seven pops leave one pushed entry, which the rest of the test draws into.
    for (int i = 1; i <= 7; ++i) Graphics::PopRenderTarget();
    EXPECT_EQ(Graphics::GetRenderTargetDepth(), 1);
    EXPECT_FALSE(Graphics::SetRenderTarget(4, t, nullptr));
    EXPECT_FALSE(Graphics::SetRenderTarget(-1, t, nullptr));

    // Drawing goes to the target; the texture counts as a target meanwhile.
    ASSERT_TRUE(Graphics::SetRenderTarget(0, t, nullptr));
    Graphics::ApplyViewport(0, 0, 8, 8);
    int32_t viewport[4], scissor[4];
    // ApplyViewport is expected to set the scissor to the same rectangle as the viewport.
    Graphics::GetRememberedViewport(viewport);
    Graphics::GetRememberedScissor(scissor);
    EXPECT_EQ(std::vector<int32_t>(viewport, viewport + 4), std::vector<int32_t>({0, 0, 8, 8}));
    EXPECT_EQ(std::vector<int32_t>(scissor, scissor + 4), std::vector<int32_t>({0, 0, 8, 8}));
    const float c[4] = {0, 0, 0, 0};
    // Goes straight to the device context through t->gpu, so the texture must be resident by now;
    // setting it as a target has to see to that. The clear leaves alpha at 0, so the 255 read
    // later can come only from the quad.
    g_D3DContext->ClearRenderTargetView(t->gpu->target, c);
    // No explicit Flush follows. The read after the pop must still see this quad in the target.
    Quad16(0, 0, 64, 64, 0, Rgba(255, 0, 0, 255));
    EXPECT_TRUE(g_RenderTargetHooks.isCurrentColourTarget(t));
    EXPECT_FALSE(g_RenderTargetHooks.isCurrentDepthTarget(t));
    // Freeing a bound target is refused: the message is recorded and the device side stays alive,
    // which the read further down relies on.
    Graphics::FreeTexture(t);
    char last[256];
    Error_CopyLastMessage(last, sizeof last);
    EXPECT_STREQ(last, "Cannot free this surface - call surface_reset_target before calling surface_free\n");
    EXPECT_NE(t->gpu, nullptr);
    EXPECT_TRUE(Graphics::PopRenderTarget());
    EXPECT_EQ(Graphics::GetRenderTargetDepth(), 0);
    // Asks about every entry of the stack, not only the top one, so the pop must have dropped the
    // last reference to t.
    EXPECT_FALSE(g_RenderTargetHooks.isAnyColourTarget(t));
    const std::vector<uint8_t> px = Read(t, 3, 3, 1, 1);
    ASSERT_EQ(px.size(), 4u);
    EXPECT_EQ(px[0], 255);
    EXPECT_EQ(px[1], 0);
    EXPECT_EQ(px[3], 255);
    Graphics::EndFrame();
}

TEST_F(RenderTargetTest, CopyingARectangleRestoresTheTransformState) {
    std::vector<uint32_t> texels(16);
    // Every texel has its own red, green and blue, so a copy from the wrong place cannot match.
    // Alpha is 255 throughout.
    for (uint32_t i = 0; i < 16; ++i) texels[i] = Rgba(int(i * 16), 255 - int(i * 16), int(i), 255);
    DeviceTexture* source = MakeTexture(4, 4, texels.data());
    DeviceTexture* target = Target(8, 8, kSurfaceRGBA8);
    Graphics::BeginFrame();
    ASSERT_TRUE(Graphics::PushRenderTarget());
    ASSERT_TRUE(Graphics::SetRenderTarget(0, target, nullptr));
    const float c[4] = {0, 0, 0, 0};
    g_D3DContext->ClearRenderTargetView(target->gpu->target, c);
    Graphics::ApplyViewport(0, 0, 8, 8);
    // Made smaller than the viewport on purpose. The check after the copy expects 8 x 8, so the
    // copy leaves the scissor at the viewport rectangle and does not bring back this 6 x 6 one.
    Graphics::SetScissor(0, 0, 6, 6);
    float before[3][16];
    // All three matrices are saved and later compared bit for bit, so a copy that rebuilt them
    // with rounding differences would fail.
    for (int m = 0; m < 3; ++m) Graphics::GetMatrix(m, before[m]);
    Graphics::CopyTextureRect(target, 2, 3, source, 1, 1, 2, 2);
    for (int m = 0; m < 3; ++m) {
        float after[16];
        Graphics::GetMatrix(m, after);
        EXPECT_EQ(std::memcmp(before[m], after, sizeof after), 0) << m;
    }
    int32_t scissor[4];
    Graphics::GetRememberedScissor(scissor);
    EXPECT_EQ(std::vector<int32_t>(scissor, scissor + 4), std::vector<int32_t>({0, 0, 8, 8}));
    Graphics::PopRenderTarget();
    const std::vector<uint8_t> got = Read(target, 2, 3, 2, 2);
    ASSERT_EQ(got.size(), 16u);
    for (int row = 0; row < 2; ++row)
        for (int col = 0; col < 2; ++col) {
            // The copy starts at source (1, 1), so its first texel is texels[5] and its last, at
            // row 1 and column 1, is texels[10].
            const uint32_t want = texels[size_t((1 + row) * 4 + 1 + col)];
            uint32_t have;
            std::memcpy(&have, &got[size_t(row * 2 + col) * 4], 4);
            EXPECT_EQ(have, want) << row << "," << col;
        }
    EXPECT_EQ(Read(target, 1, 3, 1, 1), std::vector<uint8_t>(4, 0));  // outside the copy
    Graphics::EndFrame();
}

TEST_F(RenderTargetTest, DepthReadsBackWithinOneStep) {
    DeviceTexture* depth = Graphics::CreateTexture(4, 2, 0, 2 | 4, kSurfaceDepth);
    textures_.push_back(depth);
    // The clears below use depth->gpu->depth directly, so the device side must exist before the
    // loop.
    Graphics::MakeTextureResident(depth, false, -1);
    ASSERT_NE(depth->gpu, nullptr);
    for (float value : {0.25f, 1.0f, 0.0f}) {
        g_D3DContext->ClearDepthStencilView(depth->gpu->depth, 1, value, 0);
        float* got = Graphics::ReadSurfaceDepth(depth);
        ASSERT_NE(got, nullptr);
        // Eight values for the 4 x 2 surface. The tolerance is one step of a 24-bit scale, 1 /
        // (2^24 - 1), because 0.25 falls between two steps while 0 and 1 are exact.
        for (int i = 0; i < 8; ++i) EXPECT_NEAR(got[i], value, 1.0 / 16777215.0) << value;
        VN_FREE(got);
    }
    // A colour surface has no depth to read, so the answer is null; writing depth to one is
    // refused further down.
    EXPECT_EQ(Graphics::ReadSurfaceDepth(Target(2, 2, kSurfaceRGBA8)), nullptr);
    // Written values come back within one step of the 24-bit scale.
    const float values[8] = {0.0f, 1.0f, 0.5f, 0.123456f, 1.0f / 16777215.0f, 0.999999f, -3.0f, 7.0f};
    ASSERT_TRUE(Graphics::WriteSurfaceDepth(values, depth));
    float* got = Graphics::ReadSurfaceDepth(depth);
    ASSERT_NE(got, nullptr);
    for (int i = 0; i < 8; ++i) {
        // Values outside 0 to 1 are clamped when written: -3 comes back as 0 and 7 as 1.
        const float want = values[i] < 0 ? 0.0f : values[i] > 1 ? 1.0f : values[i];
        EXPECT_NEAR(got[i], want, 1.0 / 16777215.0) << i;
    }
    VN_FREE(got);
    EXPECT_FALSE(Graphics::WriteSurfaceDepth(values, Target(2, 2, kSurfaceRGBA8)));
    EXPECT_FALSE(Graphics::WriteSurfaceDepth(nullptr, depth));
}

TEST_F(RenderTargetTest, CpuPixelRectanglesAndTheScreenReadBack) {
    std::vector<uint32_t> texels(4 * 4, Rgba(1, 2, 3, 4));
    DeviceTexture* t = MakeTexture(4, 4, texels.data());
    ASSERT_NE(t->pixels, nullptr);
    // Uploads the original texels first. Changes to t->pixels after this stay in memory until a
    // rectangle is uploaded.
    Graphics::MakeTextureResident(t, false, -1);
    // Change the CPU pixels; only the uploaded rectangle reaches the device.
    for (size_t i = 0; i < 16; ++i) std::memcpy(t->pixels + 4 * i, "\x09\x08\x07\x06", 4);
    EXPECT_TRUE(Graphics::UpdateTextureRect(t, 3, -1, 5, 3));  // clipped to column 3, rows 0-1
    const std::vector<uint8_t> got = Read(t, 0, 0, 4, 4);
    ASSERT_EQ(got.size(), 64u);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            // The request covers columns 3 to 7 and rows -1 to 1, which leaves two texels. Those
            // show the new first byte, 9, and the other fourteen still show 1.
            const bool uploaded = x == 3 && y < 2;
            EXPECT_EQ(got[size_t(y * 4 + x) * 4], uploaded ? 9 : 1) << x << "," << y;
        }
    // An empty upload counts as success here, unlike WriteSurfaceRect, which reports false for a
    // rectangle wholly outside.
    EXPECT_TRUE(Graphics::UpdateTextureRect(t, 9, 9, 2, 2));  // nothing left after clipping

    Graphics::BeginFrame();
    const float c[4] = {1, 0, 0, 1};
    g_D3DContext->ClearRenderTargetView(g_ScreenTextureRTV, c);
    uint32_t format = 0;
    // Column -1 is off the screen and comes back as four zero bytes, alpha included; column 0 is
    // the red just cleared. The caller owns the block and frees it with VN_FREE.
    uint8_t* screen = GR_Screen_ReadRect(-1, 0, 2, 1, &format);
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(format, uint32_t(kSurfaceRGBA8));
    EXPECT_EQ(std::vector<uint8_t>(screen, screen + 8), std::vector<uint8_t>({0, 0, 0, 0, 255, 0, 0, 255}));
    VN_FREE(screen);
    Graphics::EndFrame();
}

// The first pixel of a target as RGBA bytes.
static std::vector<uint8_t> First(const std::vector<uint8_t>& px) {
    // A failed read becomes an empty vector, so the comparison fails cleanly instead of reading
    // past the end.
    return px.size() >= 4 ? std::vector<uint8_t>(px.begin(), px.begin() + 4) : std::vector<uint8_t>{};
}

TEST_F(RenderTargetTest, ClearsReachEveryColourTargetOfTheTopEntry) {
    Graphics::BeginFrame();
    // Done before any push, so the check of the screen further down shows that the later clears
    // did not leak into it.
    Graphics::Clear(Rgba(9, 9, 9, 255), 1, 0, 1);  // the screen texture
    DeviceTexture* a = Target(8, 8, kSurfaceRGBA8);
    DeviceTexture* b = Target(8, 8, kSurfaceRGBA8);
    ASSERT_TRUE(Graphics::PushRenderTarget());
    ASSERT_TRUE(Graphics::SetRenderTarget(0, a, nullptr));
    ASSERT_TRUE(Graphics::SetRenderTarget(1, b, nullptr));
    Graphics::SetViewport(0, 0, 8, 8);
    Graphics::Clear(Rgba(10, 20, 30, 255), 1, 0, 1);
    // A partial viewport clears the same rectangle of both.
    Graphics::SetViewport(2, 3, 4, 2);
    // The viewport spans columns 2 to 5 and rows 3 to 4. The reads below take its first and last
    // texel, then (6, 4) and (2, 5), one step outside it to the right and below.
    Graphics::Clear(Rgba(200, 100, 50, 255), 1, 0, 1);
    const std::vector<uint8_t> outer = {10, 20, 30, 255}, inner = {200, 100, 50, 255};
    for (DeviceTexture* t : {a, b}) {
        EXPECT_EQ(First(Read(t, 0, 0, 1, 1)), outer);
        EXPECT_EQ(First(Read(t, 2, 3, 1, 1)), inner);
        EXPECT_EQ(First(Read(t, 5, 4, 1, 1)), inner);
        EXPECT_EQ(First(Read(t, 6, 4, 1, 1)), outer);
        EXPECT_EQ(First(Read(t, 2, 5, 1, 1)), outer);
    }
    EXPECT_EQ(First(Read(g_ScreenDeviceTexture, 0, 0, 1, 1)), std::vector<uint8_t>({9, 9, 9, 255}));
    // After the partial clear both targets are bound again: drawing reaches a.
    Graphics::SetViewport(0, 0, 8, 8);
    Quad16(0, 0, 64, 64, 0, Rgba(0, 255, 0, 255));
    // Sends the queued quad to the device before the pixel is read.
    Graphics::Flush();
    EXPECT_EQ(First(Read(a, 7, 7, 1, 1)), std::vector<uint8_t>({0, 255, 0, 255}));

    // An entry that names no target clears the back buffer.
    ASSERT_TRUE(Graphics::PushRenderTarget());
    // Both colour slots are emptied, so the new entry names no target whatever it started with.
    ASSERT_TRUE(Graphics::SetRenderTarget(1, nullptr, nullptr));
    ASSERT_TRUE(Graphics::SetRenderTarget(0, nullptr, nullptr));
    Graphics::SetViewport(0, 0, kSize, kSize);
    Graphics::Clear(Rgba(1, 200, 3, 255), 1, 0, 1);
    ExpectNear(ReadPixel(40, 40), {1, 200, 3, 255}, 0, "back buffer");
    // Surface a belongs to the entry below and must keep its green while the back buffer is
    // cleared.
    EXPECT_EQ(First(Read(a, 0, 0, 1, 1)), std::vector<uint8_t>({0, 255, 0, 255}));
    Graphics::PopRenderTarget();
    Graphics::PopRenderTarget();
    Graphics::EndFrame();
}

TEST_F(RenderTargetTest, TheCopyToTheBackBufferKeepsTheStackAsItWas) {
    DeviceTexture* surface = Target(8, 8, kSurfaceRGBA8);
    // With eight pushes the stack is full, so a copy that needed an entry of its own could not get
    // one. Both cases must behave alike.
    for (int pushes : {1, 8}) {  // a surface set, and a full stack
        Graphics::BeginFrame();
        Graphics::SetViewport(0, 0, kSize, kSize);
        Graphics::Clear(Rgba(0, 0, 255, 255), 1, 0, 1);
        for (int i = 0; i < pushes; ++i) ASSERT_TRUE(Graphics::PushRenderTarget());
        ASSERT_TRUE(Graphics::SetRenderTarget(0, surface, nullptr));
        // (A screen over the back buffer's storage would be cleared too.)
        if (g_ScreenOnBackBuffer == nullptr) ClearBackBuffer(0, 0, 0, 1);
        // With a separate screen texture the back buffer is black at this point, so the blue read
        // next can only have come from this copy.
        Graphics::CopyScreenToBackBuffer();
        ExpectNear(ReadPixel(10, 50), {0, 0, 255, 255}, 1, "copied screen");
        EXPECT_EQ(Graphics::GetRenderTargetDepth(), pushes) << pushes;
        // The surface is still the target.
        Graphics::SetViewport(0, 0, 8, 8);
        // Shows where drawing goes after the copy: the surface must take this colour and the
        // screen must stay blue.
        Graphics::Clear(Rgba(7, 8, 9, 255), 1, 0, 1);
        EXPECT_EQ(First(Read(surface, 4, 4, 1, 1)), std::vector<uint8_t>({7, 8, 9, 255})) << pushes;
        EXPECT_EQ(First(Read(g_ScreenDeviceTexture, 4, 4, 1, 1)), std::vector<uint8_t>({0, 0, 255, 255}));
        // The frame ends with its entries still pushed, on purpose. The next BeginFrame must drop
        // them, so the depth is 0 and the surface is no longer a target.
        Graphics::EndFrame();

        // The next frame starts from entry 0 on the screen alone.
        Graphics::BeginFrame();
        EXPECT_EQ(Graphics::GetRenderTargetDepth(), 0);
        EXPECT_FALSE(g_RenderTargetHooks.isAnyColourTarget(surface));
        Graphics::SetViewport(0, 0, kSize, kSize);
        Graphics::Clear(Rgba(50, 60, 70, 255), 1, 0, 1);
        EXPECT_EQ(First(Read(g_ScreenDeviceTexture, 4, 4, 1, 1)), std::vector<uint8_t>({50, 60, 70, 255}));
        // The clear of the new frame went to the screen, so the surface still holds the colour of
        // the frame before.
        EXPECT_EQ(First(Read(surface, 4, 4, 1, 1)), std::vector<uint8_t>({7, 8, 9, 255}));
        Graphics::EndFrame();
    }
}

// The screen texture shares the back buffer's storage while both are one
// size and single-sampled, and has none of its own made: the frame's copy
// then binds and draws nothing. A new back buffer (a resize, or a new swap
// chain of the same size) gets a new screen texture over it; a multisampled
// screen is copied as before.
TEST_F(RenderTargetTest, TheScreenSharesTheBackBufferAndFollowsANewOne) {
    // One state of the window and its expected outcome. The steps run in order on the same window
    // and each builds on the one before, so reordering them changes what is tested.
    struct Step {
        const char* what;
        int width, height;
        bool vsync;
        uint32_t samples;
        bool shared;
    };
    const Step steps[] = {
        {"as opened", kSize, kSize, false, 1, true},
        {"resized", 32, 16, false, 1, true},
        {"a new swap chain of the same size", 32, 16, true, 1, true},
        {"multisampled", 32, 16, true, 4, false},
    };
    uint8_t shade = 40;
    for (const Step& s : steps) {
        // The swap chain is remade only when something differs. The third step keeps 32 x 16 and
        // changes just vsync, which gives a new back buffer of the same size.
        if (s.width != int(g_BackBufferWidth) || s.height != int(g_BackBufferHeight) || s.vsync != g_SwapChainVSync) {
            Graphics::SetVSync(s.vsync);
            Graphics::CreateSwapChain(window_, s.width, s.height, 0);
        }
        // The support mask is set by hand before the sample count is asked for, and the screen
        // texture is made again afterwards so that it takes up the new count.
        if (s.samples > 1) {
            g_AASupportMask = s.samples;
            Graphics::SetAntiAliasing(s.samples);
            Graphics::RecreateScreenTexture();
        }
        ASSERT_EQ(g_BackBuffer->desc.Width, uint32_t(s.width)) << s.what;
        Graphics::BeginFrame();
        EXPECT_EQ(g_ScreenOnBackBuffer != nullptr, s.shared) << s.what;
        if (s.shared) {
            EXPECT_EQ(g_ScreenOnBackBuffer, g_BackBuffer) << s.what;
        }
        EXPECT_EQ(g_ScreenDeviceTexture->width, uint32_t(s.width)) << s.what;
        Graphics::SetViewport(0, 0, s.width, s.height);
        // Gives 80, 120, 160 and 200 in turn, so pixels left over from an earlier step cannot pass
        // for this one's.
        shade = uint8_t(shade + 40);
        Graphics::Clear(Rgba(shade, 255 - shade, 7, 255), 1, 0, 1);
        // Blackens the back buffer so that only the copy can bring the colour. With shared storage
        // this would wipe the screen itself, hence the condition.
        if (!s.shared) ClearBackBuffer(0, 0, 0, 1);
        const d3d11::Counters before = d3d11::Stats_Counters();
        Graphics::CopyScreenToBackBuffer();
        const d3d11::Counters after = d3d11::Stats_Counters();
        // Counted as a difference around the copy alone: no draw when the storage is shared, one
        // when the samples have to be copied.
        EXPECT_EQ(after.draws - before.draws, s.shared ? 0u : 1u) << s.what;
        if (s.shared) {
            EXPECT_EQ(after.targetChanges, before.targetChanges) << s.what;
        }
        // Opposite corners, such as (31, 15) and (0, 0) at 32 x 16, show that the whole back
        // buffer is covered and not just the old size.
        ExpectNear(ReadPixel(s.width - 1, s.height - 1), {shade, 255 - shade, 7, 255}, 0, s.what);
        ExpectNear(ReadPixel(0, 0), {shade, 255 - shade, 7, 255}, 0, s.what);
        EXPECT_EQ(Graphics::GetRenderTargetDepth(), 0) << s.what;
        Graphics::EndFrame();
        // Made anew: over the back buffer only the depth has storage of its
        // own; multisampled, the samples and their resolve have too.
        const d3d11::Counters made = d3d11::Stats_Counters();
        Graphics::RecreateScreenTexture();
        const uint64_t pixels = uint64_t(s.width) * uint64_t(s.height);
        // At 32 x 16 a shared screen makes 512 pixels and a multisampled one 1536. The counter
        // goes by width times height, so four samples do not multiply it.
        EXPECT_EQ(d3d11::Stats_Counters().texturePixelsMade - made.texturePixelsMade, pixels * (s.shared ? 1 : 3))
            << s.what;
        EXPECT_EQ(g_ScreenOnBackBuffer != nullptr, s.shared) << s.what;
    }
    // These settings are global and outlast the fixture, so they are put back for the tests that
    // follow.
    g_AASupportMask = 0;
    Graphics::SetAntiAliasing(0);
    Graphics::SetVSync(false);
}

TEST_F(RenderTargetTest, TheDeviceAnswersWhichSurfaceFormatsWork) {
    // Formats every device here can draw into, and ones none can.
    for (uint32_t f : {kSurfaceRGBA8, kSurfaceR8, kSurfaceRG8, kSurfaceRGBA16F, kSurfaceRGBA32F})
        EXPECT_TRUE(Graphics::IsSurfaceFormatSupported(f)) << f;
    for (uint32_t f : {0u, uint32_t(kSurfaceBC1), uint32_t(kSurfaceBC3), uint32_t(kSurfaceNone),
                       uint32_t(kSurfaceDepth), uint32_t(kSurfaceBC7), 17u})
        EXPECT_FALSE(Graphics::IsSurfaceFormatSupported(f)) << f;
    uint32_t support = 0;
    ASSERT_TRUE(d3d11::Succeeded(GR_D3D_Device->CheckFormatSupport(d3d11::FORMAT_R24G8_TYPELESS, &support)));
    // The depth format must report depth-stencil use and not colour, in line with kSurfaceDepth
    // being refused above.
    EXPECT_NE(support & d3d11::FORMAT_SUPPORT_DEPTH_STENCIL, 0u);
    EXPECT_EQ(support & d3d11::FORMAT_SUPPORT_RENDER_TARGET, 0u);
    // support still holds the bits of the previous query, so the zero checked next shows that a
    // failing call writes its output too.
    EXPECT_TRUE(d3d11::Failed(GR_D3D_Device->CheckFormatSupport(d3d11::FORMAT_UNKNOWN, &support)));
    EXPECT_EQ(support, 0u);
    // A device that cannot answer supports nothing.
    d3d11::TestHook_FailCall("CheckFormatSupport", d3d11::E_FAIL, -1);
    // The same format was accepted at the top of this test, so the answer must come from a new
    // query and not from a remembered one.
    EXPECT_FALSE(Graphics::IsSurfaceFormatSupported(kSurfaceRGBA8));
}

// A plain TEST, so the fixture's setup does not run for it. It fixes the answer for each number
// from 0 to 17, and a change in the supported formats has to be matched in this list.
TEST(RenderTargetFormats, SupportedSurfaceFormats) {
    for (uint32_t f = 0; f < 18; ++f) {
        const bool want = f == 6 || f == 9 || f == 10 || f == 12 || f == 13 || f == 14 || f == 15;
        EXPECT_EQ(Graphics::IsSurfaceFormatSupported(f), want) << f;
    }
}

}  // namespace render_target_test
