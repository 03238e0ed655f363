// Fonts from font files in tests: the offscreen renderer with a private file
// area (bundle and save area under a temporary root), DejaVu's faces read
// from the system fonts folder, pixel coordinates on the 64 x 64 target and
// whole-target read-back.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "runner/Font/Font_Class.h"
#include "runner/Graphics/DeviceTexture.h"
#include "runner/Graphics/FrameTiming.h"
#include "runner/Graphics/TextureTable.h"
#include "tests/runner/Graphics/GraphicsTestSupport.h"
#include "tests/runner/IO/FileAreaFixture.h"

namespace font_file_test {

inline const char kDejaVuFolder[] = "/usr/share/fonts/truetype/dejavu/";

inline std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}
inline std::string DejaVu(const char* file) { return ReadBytes(std::string(kDejaVuFolder) + file); }

inline std::vector<uint32_t> Codes(const char* utf8) {
    std::vector<uint32_t> c;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(utf8); *p;) {
        uint32_t cp = *p++;
        int more = cp >= 0xF0 ? 3 : cp >= 0xE0 ? 2 : cp >= 0xC0 ? 1 : 0;
        if (more) cp &= 0x3F >> more;
        while (more-- > 0 && *p) cp = cp << 6 | (*p++ & 0x3F);
        c.push_back(cp);
    }
    c.push_back(0);
    return c;
}

// The file areas of FileAreaTest, set up and taken down by hand.
struct Areas : file_area_test::FileAreaTest {
    void TestBody() override {}
    void Up() { SetUp(); }
    void Down() { TearDown(); }
    void Write(const std::string& path, const std::string& bytes) { WriteFile(path, bytes); }
    using FileAreaTest::bundle;
    using FileAreaTest::save;
};

class FontFileTest : public graphics_test::RendererTest {
protected:
    void SetUp() override {
        RendererTest::SetUp();
        areas_.Up();
        savedPageSize_ = Font_TexturePageSize;
        savedAA_ = g_FontAddEnableAA;
        savedFrame_ = g_FramePacing.frameCount;
        Font_Init();
        // Pixel coordinates on the 64 x 64 target.
        const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        const float pixels[16] = {1.0f / 32, 0, 0, 0, 0, -1.0f / 32, 0, 0, 0, 0, 0.0001f, 0, -1, 1, 0.5f, 1};
        Graphics::SetMatrices(identity, identity, pixels);
    }
    void TearDown() override {
        Graphics::Flush();
        Font_Init();
        GR_Texture_FreeAll();
        Font_TexturePageSize = savedPageSize_;
        g_FontAddEnableAA = savedAA_;
        g_FramePacing.frameCount = savedFrame_;
        areas_.Down();
        RendererTest::TearDown();
    }

    void Bundle(const std::string& name, const std::string& bytes) { areas_.Write(areas_.bundle + name, bytes); }
    void Save(const std::string& name, const std::string& bytes) { areas_.Write(areas_.save + name, bytes); }

    // The whole target, top row first.
    std::vector<graphics_test::Pixel> ReadAll() {
        Graphics::Flush();
        std::vector<graphics_test::Pixel> out;
        d3d11::Texture2DDesc d = g_BackBuffer->desc;
        d.Usage = d3d11::USAGE_STAGING;
        d.BindFlags = 0;
        d.CPUAccessFlags = d3d11::CPU_ACCESS_READ;
        d3d11::Texture2D* staging = nullptr;
        if (!d3d11::Succeeded(GR_D3D_Device->CreateTexture2D(&d, nullptr, &staging))) return out;
        g_D3DContext->CopyResource(staging, g_BackBuffer);
        d3d11::MappedSubresource m{};
        g_D3DContext->Map(staging, 0, d3d11::MAP_READ, 0, &m);
        for (int y = 0; y < graphics_test::kSize; ++y)
            for (int x = 0; x < graphics_test::kSize; ++x) {
                const uint8_t* p = static_cast<const uint8_t*>(m.pData) + y * m.RowPitch + x * 4;
                out.push_back({p[2], p[1], p[0], p[3]});
            }
        g_D3DContext->Unmap(staging, 0);
        staging->Release();
        return out;
    }

    // Rows and columns holding a pixel whose alpha is above the threshold:
    // first row, last row, first column, last column (-1s when none).
    std::vector<int> InkBox(int threshold) {
        const std::vector<graphics_test::Pixel> px = ReadAll();
        std::vector<int> box{-1, -1, -1, -1};
        for (int y = 0; y < graphics_test::kSize; ++y)
            for (int x = 0; x < graphics_test::kSize; ++x) {
                if (px[size_t(y) * graphics_test::kSize + size_t(x)].a <= threshold) continue;
                if (box[0] < 0) box[0] = y;
                box[1] = y;
                if (box[2] < 0 || x < box[2]) box[2] = x;
                box[3] = std::max(box[3], x);
            }
        return box;
    }

    // The alpha of a cache texture's pixel (CPU copy).
    static int CacheAlpha(const CFontVN* f, int x, int y) {
        const DeviceTexture* d = f->glyphCache.deviceTexture;
        return d->pixels[(size_t(y) * d->width + size_t(x)) * 4 + 3];
    }

    Areas areas_;
    int32_t savedPageSize_ = 1024;
    bool savedAA_ = true;
    uint32_t savedFrame_ = 0;
};

}  // namespace font_file_test
