// Whole pictures for renderer tests: an RGB picture computed by a test, the
// back buffer read into one, and a comparison within a per-channel tolerance
// that saves both pictures as PNG files when they differ.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/d3d11/D3D11.h"
#include "runner/Graphics/Graphics.h"
#include "runner/Graphics_API/DirectX11/DX11_Globals.h"
#include "runner/IO/PngWriter.h"

namespace graphics_test {

struct Picture {
    int w = 0, h = 0;
    std::vector<uint32_t> rgb;  // 0xRRGGBB, rows top first
    uint32_t& At(int x, int y) { return rgb[size_t(y) * size_t(w) + size_t(x)]; }
    void Fill(int x0, int y0, int x1, int y1, uint32_t c) {
        for (int y = std::max(0, y0); y < std::min(h, y1); ++y)
            for (int x = std::max(0, x0); x < std::min(w, x1); ++x) At(x, y) = c;
    }
    void Save(const std::string& path) const {
        std::vector<uint8_t> bytes;
        for (uint32_t c : rgb) {
            bytes.push_back(uint8_t(c >> 16));
            bytes.push_back(uint8_t(c >> 8));
            bytes.push_back(uint8_t(c));
            bytes.push_back(255);
        }
        uint8_t* png = nullptr;
        size_t size = 0;
        if (!PNG_EncodeRGBA(bytes.data(), w, h, &png, &size)) return;
        if (FILE* f = std::fopen(path.c_str(), "wb")) {
            std::fwrite(png, 1, size, f);
            std::fclose(f);
        }
        std::free(png);
    }
};

// The top-left w x h pixels of the back buffer; an empty picture when it
// cannot be read.
inline Picture ReadBackBuffer(int w, int h) {
    Picture out{w, h, {}};
    Graphics::Flush();
    if (g_BackBuffer == nullptr || GR_D3D_Device == nullptr) return out;
    d3d11::Texture2DDesc d = g_BackBuffer->desc;
    if (int(d.Width) < w || int(d.Height) < h) return out;
    d.Usage = d3d11::USAGE_STAGING;
    d.BindFlags = 0;
    d.CPUAccessFlags = d3d11::CPU_ACCESS_READ;
    d3d11::Texture2D* staging = nullptr;
    if (!d3d11::Succeeded(GR_D3D_Device->CreateTexture2D(&d, nullptr, &staging)) || staging == nullptr) return out;
    g_D3DContext->CopyResource(staging, g_BackBuffer);
    d3d11::MappedSubresource m{};
    g_D3DContext->Map(staging, 0, d3d11::MAP_READ, 0, &m);
    out.rgb.reserve(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint8_t* p = static_cast<const uint8_t*>(m.pData) + y * m.RowPitch + x * 4;
            out.rgb.push_back(uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]);  // B8G8R8A8
        }
    g_D3DContext->Unmap(staging, 0);
    staging->Release();
    return out;
}

// Expects the back buffer to show `want` within `tolerance` per channel; on a
// mismatch saves "<name>-want.png" and "<name>-got.png".
inline void ExpectBackBufferShows(const Picture& want, const char* name, int tolerance = 2) {
    const Picture got = ReadBackBuffer(want.w, want.h);
    ASSERT_EQ(got.rgb.size(), want.rgb.size()) << name << ": the back buffer could not be read";
    int bad = 0;
    for (size_t i = 0; i < want.rgb.size(); ++i)
        for (int shift = 0; shift < 24; shift += 8)
            if (std::abs(int(want.rgb[i] >> shift & 0xFF) - int(got.rgb[i] >> shift & 0xFF)) > tolerance) {
                ++bad;
                break;
            }
    EXPECT_EQ(bad, 0) << name << ": pixels differ; saved " << name << "-want.png and " << name << "-got.png";
    if (bad != 0) {
        want.Save(std::string(name) + "-want.png");
        got.Save(std::string(name) + "-got.png");
    }
}

}  // namespace graphics_test
