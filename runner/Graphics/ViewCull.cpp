#include "runner/Graphics/ViewCull.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "runner/Graphics/Graphics.h"
#include "runner/Graphics/CurrentShader.h"

namespace view_cull {

bool PositionBox(const uint8_t* data, uint32_t stride, uint32_t offset, uint32_t count, float box[4]) {
    if (data == nullptr || count == 0 || stride < offset + 8) return false;
    float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    // p - p is 0 for a finite p and not a number otherwise: the sum stays 0
    // while every position is finite, without a branch a vertex.
    float notFinite = 0;
    for (uint32_t i = 0; i < count; ++i) {
        float p[2];
        std::memcpy(p, data + uint64_t(i) * stride + offset, sizeof p);
        notFinite += (p[0] - p[0]) + (p[1] - p[1]);
        x0 = p[0] < x0 ? p[0] : x0;
        x1 = p[0] > x1 ? p[0] : x1;
        y0 = p[1] < y0 ? p[1] : y0;
        y1 = p[1] > y1 ? p[1] : y1;
    }
    if (!(notFinite == 0)) return false;
    box[0] = x0, box[1] = y0, box[2] = x1, box[3] = y1;
    return true;
}

bool BoxOffView(const float box[4], float z) {
    if (GR_Shader_Current() != nullptr) return false;
    // Row vectors: clip_j = x m[j] + y m[4 + j] + z m[8 + j] + m[12 + j].
    const float* m = Graphics::GetMatrices() + 64;
    const double corners[4][2] = {{box[0], box[1]}, {box[2], box[1]}, {box[0], box[3]}, {box[2], box[3]}};
    // Each side's test is affine in (x, y) at a fixed z, so the four corners
    // bound the whole box: outside a side at every corner is outside it
    // everywhere.
    bool left = true, right = true, top = true, bottom = true;
    for (const auto& c : corners) {
        double clip[4];
        for (int j = 0; j < 4; ++j) clip[j] = c[0] * m[j] + c[1] * m[4 + j] + double(z) * m[8 + j] + m[12 + j];
        const double w = clip[3];
        if (!(w > 0) || !std::isfinite(clip[0]) || !std::isfinite(clip[1]) || !std::isfinite(w)) return false;
        left = left && clip[0] < -w;
        right = right && clip[0] > w;
        bottom = bottom && clip[1] < -w;
        top = top && clip[1] > w;
    }
    return left || right || top || bottom;
}

namespace {
bool g_submitBoxSet = false;
float g_submitBox[4];
}  // namespace

void SetSubmitBox(const float* box) {
    g_submitBoxSet = box != nullptr;
    if (box != nullptr) std::memcpy(g_submitBox, box, sizeof g_submitBox);
}

bool TakeSubmitBounds(float ndc[4]) {
    const bool set = g_submitBoxSet;
    g_submitBoxSet = false;
    return set && BoxBounds(g_submitBox, 0.0f, ndc);
}

bool BoxBounds(const float box[4], float z, float ndc[4]) {
    if (GR_Shader_Current() != nullptr) return false;
    const float* m = Graphics::GetMatrices() + 64;
    const double corners[4][2] = {{box[0], box[1]}, {box[2], box[1]}, {box[0], box[3]}, {box[2], box[3]}};
    // With w above zero over the box, the box's image is the convex hull of
    // its corners' images.
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (const auto& c : corners) {
        double clip[4];
        for (int j = 0; j < 4; ++j) clip[j] = c[0] * m[j] + c[1] * m[4 + j] + double(z) * m[8 + j] + m[12 + j];
        const double w = clip[3];
        if (!(w > 0) || !std::isfinite(clip[0]) || !std::isfinite(clip[1]) || !std::isfinite(w)) return false;
        x0 = std::min(x0, clip[0] / w), x1 = std::max(x1, clip[0] / w);
        y0 = std::min(y0, clip[1] / w), y1 = std::max(y1, clip[1] / w);
    }
    ndc[0] = float(x0), ndc[1] = float(y0), ndc[2] = float(x1), ndc[3] = float(y1);
    return true;
}

}  // namespace view_cull
