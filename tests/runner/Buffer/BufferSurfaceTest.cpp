// Pixels and depth values between surfaces and buffers, on the real device
// layer (llvmpipe offscreen).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runner/Buffer/Buffer.h"
#include "runner/Buffer/BufferBuiltins.h"
#include "runner/Buffer/BufferTable.h"
#include "runner/Graphics/SurfaceTable.h"
#include "runner/Graphics/TextureTable.h"
#include "runner/Platform/MemoryManager.h"
#include "support/Values.h"
#include "tests/runner/Graphics/GraphicsTestSupport.h"

namespace buffer_surface_test {

// Moves pixel and depth bytes between surfaces and buffers and checks them against the bytes that
// went in. Tests make a surface with NewSurface, then call the buffer's methods directly or go
// through a builtin, which takes the table index that IndexOf finds. Surfaces, buffers and the
// depth switch are global state, so TearDown clears them before the base fixture's own teardown.
class BufferSurfaceTest : public graphics_test::RendererTest {
protected:
    // A surface with or without a depth texture (the depth switch decides).
    static int32_t NewSurface(int32_t w, int32_t h, uint32_t format, bool depth) {
        // The switch is global and keeps its last value, so it is set on every call and the test
        // before has no say.
        GR_Surface_SetDepthEnabled(depth);
        return GR_Surface_Create(w, h, -1, format);
    }
    void TearDown() override {
        GR_Surface_FreeAll();
        GR_Surface_SetDepthEnabled(true);
        Buffer_DeleteAll();
        RendererTest::TearDown();
    }
    static IBuffer* NewBuffer(int32_t size, int32_t kind) { return Buffer_Get(Buffer_Create(size, kind, 1)); }
    static int32_t IndexOf(IBuffer* b) {
        // Searches by pointer up to the table's capacity; a buffer that is in no slot gives -1.
        for (int32_t i = 0; i < g_BufferCapacity; ++i)
            if (Buffer_Get(i) == b) return i;
        return -1;
    }
    static void Call(BuiltinScriptFn fn, RValue& result, std::vector<RValue> args) {
        fn(result, nullptr, nullptr, int32_t(args.size()), args.data());
    }
    static std::vector<uint8_t> Bytes(const IBuffer* b, uint32_t from, uint32_t n) {
        return std::vector<uint8_t>(b->m_pData + from, b->m_pData + from + n);
    }
};

TEST_F(BufferSurfaceTest, SetThenGetGivesTheSameBytesInEachFormat) {
    for (uint32_t format : {kSurfaceRGBA8, kSurfaceR32F, kSurfaceRG8, kSurfaceRGBA16F}) {
        const int32_t surface = NewSurface(8, 4, format, false);
        ASSERT_GE(surface, 0);
        // For kSurfaceRGBA8 this is 8 * 4 * 4 = 128 bytes.
        const uint32_t needed = 8 * 4 * GR_Surface_FormatBytesPerPixel(format);
        // The 3 extra bytes make the write start unaligned and end exactly at the end of the
        // buffer.
        IBuffer* source = NewBuffer(int32_t(needed) + 3, buffer_fixed);
        for (uint32_t i = 0; i < needed; ++i) source->m_pData[3 + i] = uint8_t(i * 5 + 2);
        // The mask clears the two top bits of every second byte. The exponent can then not be all
        // ones, so no infinity or NaN appears, whose bits might change on the way through a float
        // surface.
        if (format == kSurfaceRGBA16F || format == kSurfaceR32F) {
            for (uint32_t i = 0; i < needed; i += 2) source->m_pData[3 + i + 1] &= 0x3F;  // finite values
        }
        RValue none = Undefined();
        Call(F_BufferSetSurface, none,
             {Ref(kRefTypeBuffer, IndexOf(source)), Ref(kRefTypeSurface, surface), Num(3)});
        // Read back after 5 bytes of a grow buffer: it grows, the position follows.
        IBuffer* back = NewBuffer(1, buffer_grow);
        Call(F_BufferGetSurface, none, {Num(IndexOf(back)), Num(surface), Num(5)});
        ASSERT_GE(back->m_Size, 5 + needed) << format;
        EXPECT_EQ(back->m_Position, 5 + needed);
        EXPECT_EQ(back->m_UsedSize, 5 + needed);
        EXPECT_EQ(Bytes(back, 5, needed), Bytes(source, 3, needed)) << format;
    }
}

TEST_F(BufferSurfaceTest, OnlyWholeSurfacesAreWrittenAndRowsThatFitRead) {
    const int32_t surface = NewSurface(64, 64, kSurfaceRGBA8, false);
    // Never filled: the test counts on a new buffer starting as zeros. 64 * 64 * 4 = 16384 bytes
    // is the whole surface.
    IBuffer* zero = NewBuffer(16384, buffer_fixed);
    zero->SetSurface(surface, 0);
    // One byte short, or a negative offset: nothing is written.
    IBuffer* ones = NewBuffer(16384 + 7, buffer_fixed);
    std::memset(ones->m_pData, 1, ones->m_Size);
    // From offset 8 only 16391 - 8 = 16383 bytes are left, one less than the surface needs.
    ones->SetSurface(surface, 8);
    ones->SetSurface(surface, -1);
    IBuffer* back = NewBuffer(16384, buffer_fixed);
    back->GetSurface(surface);
    EXPECT_EQ(Bytes(back, 0, 16384), std::vector<uint8_t>(16384, 0));
    // Offset 7 leaves exactly 16384 bytes, so this write goes through.
    ones->SetSurface(surface, 7);
    // A fixed buffer keeps the rows that fit: 2 rows of 256 bytes in 600.
    IBuffer* small = NewBuffer(600, buffer_fixed);
    small->GetSurface(surface);
    EXPECT_EQ(small->m_Position, 512u);
    EXPECT_EQ(Bytes(small, 0, 512), std::vector<uint8_t>(512, 1));
    // The 88 bytes after the second row cannot hold a third, and they stay as they were.
    EXPECT_EQ(small->m_pData[512], 0);
    // Missing surfaces do nothing.
    small->GetSurface(surface + 1);
    EXPECT_EQ(small->m_Position, 512u);
}

TEST_F(BufferSurfaceTest, DepthReadsIntoTheBuffer) {
    const int32_t surface = NewSurface(4, 2, kSurfaceRGBA8, true);
    DeviceTexture* depth = GR_Texture_GetDeviceTexture(GR_Surface_Get(surface)->depthTexture);
    ASSERT_NE(depth, nullptr);
    // The clear below reaches through depth->gpu, so the texture has to be on the device first.
    Graphics::MakeTextureResident(depth, false, -1);
    g_D3DContext->ClearDepthStencilView(depth->gpu->depth, 1, 0.5f, 0);
    IBuffer* b = NewBuffer(0, buffer_grow);
    RValue r = Undefined();
    Call(F_BufferGetSurfaceDepth, r, {Num(IndexOf(b)), Num(surface), Num(0)});
    EXPECT_TRUE(RValue_ToBool(&r));
    // 4 * 2 depth values of 4 bytes each.
    ASSERT_EQ(b->m_Position, 32u);
    for (int i = 0; i < 8; ++i) {
        float v;
        std::memcpy(&v, b->m_pData + 4 * i, 4);
        // The tolerance is one step of a 24-bit depth value; 0.5 is not an exact multiple of 1 /
        // (2^24 - 1).
        EXPECT_NEAR(v, 0.5, 1.0 / 16777215.0);
    }
    EXPECT_FALSE(b->GetSurfaceDepth(NewSurface(2, 2, kSurfaceRGBA8, false)));  // no depth texture
    // Values written from an unaligned offset come back.
    IBuffer* in = NewBuffer(33, buffer_fixed);
    for (int i = 0; i < 8; ++i) {
        const float v = 0.125f * float(i);
        std::memcpy(in->m_pData + 1 + 4 * i, &v, 4);
    }
    // 33 - 1 = 32 bytes are just enough; offset 2 in the next call leaves 31.
    Call(F_BufferSetSurfaceDepth, r, {Num(IndexOf(in)), Num(surface), Num(1)});
    EXPECT_TRUE(RValue_ToBool(&r));
    Call(F_BufferSetSurfaceDepth, r, {Num(IndexOf(in)), Num(surface), Num(2)});  // one byte short
    EXPECT_FALSE(RValue_ToBool(&r));
    // The first read moved the position to 32. Without going back, the new values would not land
    // in the bytes compared below, which still hold 0.5.
    b->Seek(0, 0);
    ASSERT_TRUE(b->GetSurfaceDepth(surface));
    for (int i = 0; i < 8; ++i) {
        float v;
        std::memcpy(&v, b->m_pData + 4 * i, 4);
        EXPECT_NEAR(v, 0.125 * i, 1.0 / 16777215.0) << i;
    }
}

}  // namespace buffer_surface_test
