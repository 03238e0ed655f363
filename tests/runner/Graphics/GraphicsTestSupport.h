// A 64 x 64 hidden window on SDL's offscreen driver with the renderer opened
// on it, for each test; pixel read-back of the back buffer (top row first)
// and helpers that put vertices in clip space (the fixture sets every matrix to
// the identity).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/d3d11/D3D11.h"
#include "platform/win32/Window.h"
#include "runner/Code/Console.h"
#include "runner/Graphics/Graphics.h"
#include "runner/Graphics/RenderStateManager.h"
#include "runner/Graphics_API/DirectX11/DX11_Globals.h"
#include "runner/Graphics_API/DirectX11/DX11_StateBlock.h"
#include "runner/Win32/SharedRunnerBlock.h"

namespace graphics_test {

constexpr int kSize = 64;

struct Pixel {
    int r, g, b, a;
};

inline void ExpectNear(Pixel p, Pixel want, int tolerance, const char* what) {
    EXPECT_NEAR(p.r, want.r, tolerance) << what;
    EXPECT_NEAR(p.g, want.g, tolerance) << what;
    EXPECT_NEAR(p.b, want.b, tolerance) << what;
    EXPECT_NEAR(p.a, want.a, tolerance) << what;
}

// Vertex colour word: bytes R, G, B, A in memory.
inline uint32_t Rgba(int r, int g, int b, int a) {
    return static_cast<uint32_t>(r) | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b) << 16 |
           static_cast<uint32_t>(a) << 24;
}

struct Vertex16 {
    float x, y, z;
    uint32_t colour;
};
struct Vertex24 {
    float u, v;
    uint32_t colour;
    float x, y, z;
};
struct Vertex36 {
    float x, y, z;
    float nx, ny, nz;
    uint32_t colour;
    float u, v;
};

// Clip x of a pixel column's left edge and clip y of a row's top edge.
inline float ClipX(float px) { return px / (kSize / 2.0f) - 1.0f; }
inline float ClipY(float py) { return 1.0f - py / (kSize / 2.0f); }

// A rectangle in pixels as two triangles, clockwise on screen.
inline void Quad16(float x0, float y0, float x1, float y1, float z, uint32_t colour) {
    auto* v = static_cast<Vertex16*>(Graphics::AllocVerts(4, nullptr, 16, 6));
    float l = ClipX(x0), r = ClipX(x1), t = ClipY(y0), b = ClipY(y1);
    const Vertex16 q[6] = {{l, t, z, colour}, {r, t, z, colour}, {l, b, z, colour},
                           {r, t, z, colour}, {r, b, z, colour}, {l, b, z, colour}};
    std::memcpy(v, q, sizeof q);
}

inline void Quad24(void* texture, float x0, float y0, float x1, float y1, float u1, float v1, uint32_t colour) {
    auto* v = static_cast<Vertex24*>(Graphics::AllocVerts(4, texture, 24, 6));
    float l = ClipX(x0), r = ClipX(x1), t = ClipY(y0), b = ClipY(y1);
    const Vertex24 q[6] = {{0, 0, colour, l, t, 0},   {u1, 0, colour, r, t, 0},  {0, v1, colour, l, b, 0},
                           {u1, 0, colour, r, t, 0},  {u1, v1, colour, r, b, 0}, {0, v1, colour, l, b, 0}};
    std::memcpy(v, q, sizeof q);
}

// The renderer opened on a fresh window for each test; everything it filled
// is emptied again afterwards.
class RendererTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        SharedRunnerBlock_Init();
        ASSERT_TRUE(win32::InitVideo());
        window_ = win32::CreateGameWindow("test", kSize, kSize, true);
        ASSERT_NE(window_, nullptr);
        d3d11::TestHook_Reset();
        g_DeviceLost = false;
        previousDebug_ = g_DebugConsole;
        g_DebugConsole = &debugText_;
        ASSERT_TRUE(Graphics::InitGraphics(window_, kSize, kSize, Flags()));
        // Vertices are given in clip space: every matrix the identity.
        const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        Graphics::SetMatrices(identity, identity, identity);
        ClearBackBuffer(0, 0, 0, 1);
        d3d11::TestHook_Record(true);
    }

    void TearDown() override {
        while (g_RenderStateManager.depth > 0) RenderStateManager::PopState(false);
        Graphics::NextBatchFrame();
        ReleaseTextures();
        Graphics::Shutdown();
        RenderStateManager::InitDefaults();
        std::memset(&g_D3DStateBlock, 0, sizeof g_D3DStateBlock);
        std::memset(&g_LightTable, 0, sizeof g_LightTable);
        g_DeviceLost = false;
        d3d11::TestHook_Reset();
        win32::DestroyGameWindow(window_);
        g_DebugConsole = previousDebug_;
    }

    virtual uint32_t Flags() { return 0; }

    static void ClearBackBuffer(float r, float g, float b, float a) {
        const float c[4] = {r, g, b, a};
        g_D3DContext->ClearRenderTargetView(g_BackBufferView, c);
    }

    // The back buffer's pixel (x, y), y counted from the top.
    Pixel ReadPixel(int x, int y) {
        Graphics::Flush();
        EXPECT_NE(g_BackBuffer, nullptr) << DebugText();
        if (g_BackBuffer == nullptr) return {-1, -1, -1, -1};
        d3d11::Texture2DDesc d = g_BackBuffer->desc;
        d.Usage = d3d11::USAGE_STAGING;
        d.BindFlags = 0;
        d.CPUAccessFlags = d3d11::CPU_ACCESS_READ;
        d3d11::Texture2D* staging = nullptr;
        EXPECT_TRUE(d3d11::Succeeded(GR_D3D_Device->CreateTexture2D(&d, nullptr, &staging)));
        if (staging == nullptr) return {-1, -1, -1, -1};
        g_D3DContext->CopyResource(staging, g_BackBuffer);
        d3d11::MappedSubresource m{};
        g_D3DContext->Map(staging, 0, d3d11::MAP_READ, 0, &m);
        const uint8_t* p = static_cast<const uint8_t*>(m.pData) + y * m.RowPitch + x * 4;
        Pixel px{p[2], p[1], p[0], p[3]};  // B8G8R8A8
        g_D3DContext->Unmap(staging, 0);
        staging->Release();
        return px;
    }

    // A device texture of w x h RGBA pixels; freed at the end of the test.
    DeviceTexture* MakeTexture(int w, int h, const uint32_t* rgba) {
        DeviceTexture* t = Graphics::CreateTextureFromPixels(rgba, size_t(w) * size_t(h) * 4, w, h, nullptr,
                                                             kSurfaceRGBA8, 0);
        textures_.push_back(t);
        return t;
    }

    void ReleaseTextures() {
        for (DeviceTexture* t : textures_) Graphics::FreeTexture(t);
        textures_.clear();
    }

    std::string DebugText() const { return debugText_.Text(); }

    void* window_ = nullptr;
    tagIConsole* previousDebug_ = nullptr;
    TErrStreamConsole debugText_;
    std::vector<DeviceTexture*> textures_;
};

}  // namespace graphics_test
