// Shared fixture of the sprite frame, run-time and builtin tests: the
// offscreen renderer, a clean sprite table, helpers that build run-time
// frames from pixel words (red in the low byte, alpha in the top byte) and
// read pixels back from surfaces.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "runner/Code/Error.h"
#include "runner/Function/Function.h"
#include "runner/Function/Function_Graphics.h"
#include "runner/Graphics/Bitmap.h"
#include "runner/Graphics/DeviceTexture.h"
#include "runner/Graphics/Graphics.h"
#include "runner/Graphics/SurfaceTable.h"
#include "runner/Graphics/TextureTable.h"
#include "runner/Option/Options.h"
#include "runner/Sprite/Sprite_Class.h"
#include "runner/Run/AsyncEvents.h"
#include "tests/runner/Graphics/GraphicsTestSupport.h"
#include "tests/runner/IO/FileAreaFixture.h"
#include "tests/support/ObjectReset.h"

namespace sprite_test {

constexpr uint32_t kRed = 0xFF0000FFu, kGreen = 0xFF00FF00u, kBlue = 0xFFFF0000u, kWhite = 0xFFFFFFFFu,
                   kBlack = 0xFF000000u;

using PixelFn = std::function<uint32_t(int frame, int x, int y)>;

// The file areas of one test, kept by a renderer fixture.
struct Areas : file_area_test::FileAreaTest {
    void TestBody() override {}
    void Begin() { SetUp(); }
    void End() { TearDown(); }
    using FileAreaTest::bundle;
};

class SpriteTest : public graphics_test::RendererTest {
protected:
    void SetUp() override {
        RendererTest::SetUp();
        Graphics::ResetRenderTargets();
        Sprite_ResetTable();
        g_ErrorsSuppressed = 1;
        g_LastErrorMessage[0] = 0;
    }
    void TearDown() override {
        while (GR_Surface_StackCount() > 0) GR_Surface_ResetTarget();
        GR_Surface_ResetStack();
        GR_Surface_FreeAll();
        Graphics::Flush();
        Sprite_ResetTable();
        GR_Texture_FreeAll();
        Graphics::ResetRenderTargets();
        g_ErrorsSuppressed = 0;
        g_OptionBits &= ~(1ull << kOptionCollisionCompatibility);
        Test_DeleteEveryObject();
        // Loads queue image-loaded events; a later test must not see them.
        Async_FreeAll();
        RendererTest::TearDown();
    }

    static std::string LastError() { return g_LastErrorMessage; }
    static void ClearError() { g_LastErrorMessage[0] = 0; }

    // A new run-time sprite of frames bitmaps of w x h from the pixel
    // function, with runtime textures and entries (no box, no masks).
    static CSprite* Runtime(int w, int h, int frames, const PixelFn& px, int32_t* index = nullptr) {
        const int32_t i = Sprite_AddEmpty(nullptr);
        if (index != nullptr) *index = i;
        CSprite* s = Sprite_Data(i);
        s->width = w, s->height = h, s->frameCount = frames;
        s->bitmaps = new CBitmap32*[size_t(frames)];
        s->bitmapCount = frames;
        for (int f = 0; f < frames; ++f) {
            s->bitmaps[f] = new CBitmap32(w, h, 0);
            int n = 0;
            uint32_t* d = s->bitmaps[f]->GetData(&n);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) d[y * w + x] = px(f, x, y);
        }
        s->CreateTextures(false);
        s->BuildRuntimeEntries();
        return s;
    }

    static bool Bit(const CSprite* s, const uint8_t* mask, int x, int y) {
        const int c = x - int(s->bboxLeft), r = y - int(s->bboxTop);
        return (mask[size_t(r) * size_t(s->MaskRowBytes()) + size_t(c >> 3)] & (0x80u >> (c & 7))) != 0;
    }
    static int BitCount(const CSprite* s, int frame) {
        const uint8_t* m = s->GetFrameMask(frame);
        int n = 0;
        for (int r = 0; r < s->MaskRows(); ++r)
            for (int c = 0; c < s->MaskRowBytes() * 8; ++c)
                n += (m[size_t(r) * size_t(s->MaskRowBytes()) + size_t(c >> 3)] >> (7 - (c & 7))) & 1;
        return n;
    }

    // A w x h surface filled from the pixel function (frame 0).
    static int32_t Surface(int w, int h, const PixelFn& px) {
        const int32_t s = GR_Surface_Create(w, h, -1, kSurfaceRGBA8);
        std::vector<uint32_t> words(size_t(w) * size_t(h));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) words[size_t(y) * size_t(w) + size_t(x)] = px(0, x, y);
        DeviceTexture* t = GR_Texture_GetDeviceTexture(GR_Surface_GetTexture(s));
        EXPECT_NE(t, nullptr);
        if (t != nullptr) Graphics::WriteSurfaceRect(words.data(), t, 0, 0, w, h);
        return s;
    }
    // The pixel words of a surface, top row first.
    static std::vector<uint32_t> Read(int32_t surface) {
        const int w = GR_Surface_GetWidth(surface), h = GR_Surface_GetHeight(surface);
        std::vector<uint32_t> out(size_t(w) * size_t(h));
        TBitmap* b = GR_Surface_Screenshot_Part(surface, 0, 0, w, h);
        EXPECT_NE(b, nullptr);
        if (b == nullptr) return out;
        for (int y = 0; y < h; ++y) {
            uint8_t* row = nullptr;
            int pitch = 0;
            b->Lock(y, &row, &pitch);
            std::memcpy(out.data() + size_t(y) * size_t(w), row, size_t(w) * 4);
            b->Unlock();
        }
        b->Release();
        return out;
    }
    // Frame of a sprite drawn at (x, y) on a new w x h surface cleared to
    // transparent black; the surface's pixels.
    static std::vector<uint32_t> DrawOnSurface(const CSprite* s, int frame, float x, float y, int w, int h) {
        const int32_t target = GR_Surface_Create(w, h, -1, kSurfaceRGBA8);
        EXPECT_TRUE(GR_Surface_SetTarget(target, -1));
        Graphics::Clear(0, 1, 0, 1);
        s->Draw(float(frame), x, y, 1, 1, 0, 0xFFFFFF, 1);
        Graphics::Flush();
        GR_Surface_ResetTarget();
        std::vector<uint32_t> px = Read(target);
        GR_Surface_Free(target, true);
        return px;
    }
};

}  // namespace sprite_test
