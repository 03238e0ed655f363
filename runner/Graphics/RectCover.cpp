#include "runner/Graphics/RectCover.h"

#include <cmath>
#include <cstring>

#include "runner/Graphics/Graphics.h"
#include "runner/Graphics/RenderStateManager.h"
#include "runner/Graphics/CurrentShader.h"

namespace rect_cover {

namespace {

// The box that the two triangles p[0..2] and p[3..5] tile: each is three
// distinct corners of it and the corners they leave out are opposite, so
// they meet along a diagonal and cover every point once.
//
// Plain comparisons rather than fmin and fmax (library calls here): a
// coordinate that is not a number is passed over by them as by fmin, and
// then meets no corner below, or, as the first, leaves the box not finite.
bool TiledBox(const float p[6][2], float box[4]) {
    float x0 = p[0][0], x1 = p[0][0], y0 = p[0][1], y1 = p[0][1];
    for (int i = 1; i < 6; ++i) {
        x0 = p[i][0] < x0 ? p[i][0] : x0, x1 = p[i][0] > x1 ? p[i][0] : x1;
        y0 = p[i][1] < y0 ? p[i][1] : y0, y1 = p[i][1] > y1 ? p[i][1] : y1;
    }
    if (!std::isfinite(x0) || !std::isfinite(x1) || !std::isfinite(y0) || !std::isfinite(y1)) return false;
    if (!(x0 < x1) || !(y0 < y1)) return false;
    int left[2];
    for (int t = 0; t < 2; ++t) {
        int seen = 0;
        for (int i = 0; i < 3; ++i) {
            const float x = p[t * 3 + i][0], y = p[t * 3 + i][1];
            if ((x != x0 && x != x1) || (y != y0 && y != y1)) return false;
            const int corner = (x == x1 ? 1 : 0) | (y == y1 ? 2 : 0);
            if ((seen & (1 << corner)) != 0) return false;
            seen |= 1 << corner;
        }
        left[t] = (~seen & 15) == 1 ? 0 : (~seen & 15) == 2 ? 1 : (~seen & 15) == 4 ? 2 : 3;
    }
    if ((left[0] ^ left[1]) != 3) return false;
    box[0] = x0, box[1] = y0, box[2] = x1, box[3] = y1;
    return true;
}

// The order shapes and strands write a rectangle's triangles in, in any
// orientation: a corner, its neighbour across, its neighbour down, the
// across one again, the opposite corner, the down one again. The two
// triangles then leave out opposite corners, and the box is that of the
// first and fifth vertex when it is finite and not empty. False for any
// other order (TiledBox decides those) and for a box it refuses.
bool UsualOrderBox(const float p[6][2], float box[4]) {
    const float ax = p[0][0], ay = p[0][1], cx = p[4][0], cy = p[4][1];
    if (!(p[1][0] == cx && p[1][1] == ay && p[3][0] == cx && p[3][1] == ay && p[2][0] == ax && p[2][1] == cy &&
          p[5][0] == ax && p[5][1] == cy))
        return false;
    const float x0 = ax < cx ? ax : cx, x1 = ax < cx ? cx : ax;
    const float y0 = ay < cy ? ay : cy, y1 = ay < cy ? cy : ay;
    // An infinite edge leaves the difference infinite.
    if (!(x0 < x1) || !(y0 < y1) || !std::isfinite(x1 - x0) || !std::isfinite(y1 - y0)) return false;
    box[0] = x0, box[1] = y0, box[2] = x1, box[3] = y1;
    return true;
}

// Whether b merges into a: inside it, holding it, or beside it with the
// same two edges across so that their union is a rectangle.
bool Merge(Rect& a, const Rect& b) {
    if (a.colour != b.colour) return false;
    if (b.x0 >= a.x0 && b.y0 >= a.y0 && b.x1 <= a.x1 && b.y1 <= a.y1) return true;
    if (a.x0 >= b.x0 && a.y0 >= b.y0 && a.x1 <= b.x1 && a.y1 <= b.y1) {
        a = b;
        return true;
    }
    if (a.y0 == b.y0 && a.y1 == b.y1 && b.x0 <= a.x1 && a.x0 <= b.x1) {
        a.x0 = b.x0 < a.x0 ? b.x0 : a.x0, a.x1 = b.x1 > a.x1 ? b.x1 : a.x1;
        return true;
    }
    if (a.x0 == b.x0 && a.x1 == b.x1 && b.y0 <= a.y1 && a.y0 <= b.y1) {
        a.y0 = b.y0 < a.y0 ? b.y0 : a.y0, a.y1 = b.y1 > a.y1 ? b.y1 : a.y1;
        return true;
    }
    return false;
}

// Blend factors (the device's numbering) that give the source itself for a
// source alpha of 1: one or source alpha, and zero or inverse source alpha.
bool SourceFactor(uint32_t v) { return v == 2 || v == 5; }
bool DestFactor(uint32_t v) { return v == 1 || v == 6; }

}  // namespace

bool Build(const uint8_t* data, uint32_t stride, uint32_t count, uint32_t posOffset, uint32_t colourOffset,
           std::vector<Rect>& out) {
    out.clear();
    if (data == nullptr || count == 0 || count % 6 != 0 || stride < posOffset + 8 || stride < colourOffset + 4)
        return false;
    for (uint32_t q = 0; q < count; q += 6) {
        float p[6][2];
        uint32_t colour = 0;
        for (uint32_t i = 0; i < 6; ++i) {
            const uint8_t* v = data + size_t(q + i) * stride;
            std::memcpy(p[i], v + posOffset, 8);
            uint32_t c;
            std::memcpy(&c, v + colourOffset, 4);
            if (i == 0) colour = c;
            if (c != colour) {
                out.clear();
                return false;
            }
        }
        Rect r;
        float box[4];
        if ((colour >> 24) != 255 || (!UsualOrderBox(p, box) && !TiledBox(p, box))) {
            out.clear();
            return false;
        }
        r.x0 = box[0], r.y0 = box[1], r.x1 = box[2], r.y1 = box[3], r.colour = colour;
        if (out.empty() || !Merge(out.back(), r)) out.push_back(r);
    }
    return true;
}

bool DrawsExactly() {
    if (GR_Shader_Current() != nullptr || GR_Shader_Pending() != nullptr || GR_Shader_ChangePending()) return false;
    auto rs = [](uint32_t id) { return RenderStateManager::GetRenderState(id); };
    // Solid fill, no culling, fog, lighting or stencil.
    if (rs(2) == 1 || rs(2) == 2 || rs(8) == 1 || rs(8) == 2 || rs(13) != 0 || rs(21) != 0 || rs(25) != 0) return false;
    if (rs(12) != 0) {
        // The device's adding operation for colour and alpha (operations 1-4
        // subtract, take the minimum or the maximum).
        if ((rs(36) >= 1 && rs(36) <= 4) || (rs(37) >= 1 && rs(37) <= 4)) return false;
        if (!SourceFactor(rs(6)) || !DestFactor(rs(7)) || !SourceFactor(rs(34)) || !DestFactor(rs(35))) return false;
    }
    // Row vectors: clip_j = x m[j] + y m[4 + j] + z m[8 + j] + m[12 + j].
    const float* m = Graphics::GetMatrices() + 64;
    for (int i = 0; i < 16; ++i)
        if (!std::isfinite(m[i])) return false;
    return m[1] == 0 && m[4] == 0 && m[3] == 0 && m[7] == 0 && m[0] != 0 && m[5] != 0;
}

}  // namespace rect_cover
