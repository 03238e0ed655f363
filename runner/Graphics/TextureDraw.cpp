// The texture and page-entry draws: each turns its arguments into quads of
// the 24-byte sprite vertex format straight in the vertex batch.
#include <cmath>
#include <cstring>

#include "runner/Graphics/DeviceTexture.h"
#include "runner/Graphics/Graphics.h"
#include "runner/Graphics/TextureTable.h"
#include "runner/Graphics/DrawState.h"

// Put copies this into the z of each vertex as it is written, so a change affects later quads and
// leaves those already in the batch alone.
float g_GR_Depth = 0.0f;
bool g_GR_CameraPerspective = false;

namespace texture_draw {

// The field order is the memory layout of the batch: u and v at byte 0, colour at 8, position at
// 12.
struct Vertex {
    float u, v;
    uint32_t colour;
    float x, y, z;
};
// The draws pass 24 to AllocVerts as a literal, so a field added here must fail the build rather
// than shift later vertices.
static_assert(sizeof(Vertex) == 24, "sprite vertex format");

// Drops the fraction: alpha 0.5 gives 127.5 and so 127. The negated test also sends NaN to 0, and
// the upper test keeps the cast in range.
uint32_t AlphaTruncated(float alpha) {
    float a = alpha * 255.0f;
    if (!(a > 0.0f)) return 0;
    if (a >= 255.0f) return 255;
    return uint32_t(a);
}

// Rounds to nearest where AlphaTruncated cuts: alpha 0.5 gives 128 here. NaN and negative values
// give 0.
uint32_t AlphaRounded(float alpha) {
    float a = alpha * 255.0f;
    if (!(a > 0.0f)) return 0;
    if (a > 255.0f) a = 255.0f;
    return uint32_t(std::lround(a));
}

// The corner bits: lowest bit of red and of blue carry the corner number.
void CornerIds(uint32_t* c) {
    if (!g_CornerIdEnabled) return;
    static const uint32_t kBits[4] = {0, 0x1, 0x10000, 0x10001};
    // Both bits are cleared before the number goes in, so the colour's own low bits cannot alter
    // it: corner 2 of 0xFFFFFF becomes 0xFEFFFE, then 0xFFFFFE.
    for (int i = 0; i < 4; ++i) c[i] = (c[i] & ~0x10001u) | kBits[i];
}

// Colour and uv arrays use this same corner order, so one index picks matching values in
// WriteQuad.
struct Corners {
    float x[4], y[4];  // TL, TR, BR, BL
};

// The unrotated quad (px0, py0)-(px1, py1) about the anchor, turned by the
// angle when it is not below the threshold.
Corners Place(float x, float y, float px0, float py0, float px1, float py1, float angle, float threshold) {
    const float px[4] = {px0, px1, px1, px0}, py[4] = {py0, py0, py1, py1};
    Corners c;
    // Below the threshold the corners are plain sums, free of sine and cosine rounding. The simple
    // draws pass angle 0 with threshold 1, so they take this path every time.
    if (std::fabs(angle) < threshold) {
        for (int i = 0; i < 4; ++i) {
            c.x[i] = x + px[i];
            c.y[i] = y + py[i];
        }
        return c;
    }
    const float s = std::sin(angle), co = std::cos(angle);
    // The angle is in radians. At a quarter turn (s = 1, co = 0) the offset (10, 0) lands at (x, y
    // - 10), so positive angles turn anticlockwise where y grows downwards.
    for (int i = 0; i < 4; ++i) {
        c.x[i] = x + co * px[i] + s * py[i];
        c.y[i] = y - s * px[i] + co * py[i];
    }
    return c;
}

void Put(Vertex* v, float x, float y, float u, float vv, uint32_t colour) {
    v->u = u;
    v->v = vv;
    v->colour = colour;
    v->x = x;
    v->y = y;
    v->z = g_GR_Depth;
}

// Six vertices TL, TR, BR, BR, BL, TL.
void WriteQuad(DeviceTexture* texture, const Corners& q, float ul, float vt, float ur, float vb, const uint32_t* c) {
    auto* v = static_cast<Vertex*>(Graphics::AllocVerts(4, texture, 24, 6));
    const float u[4] = {ul, ur, ur, ul}, w[4] = {vt, vt, vb, vb};
    // Two triangles sharing the TL-BR diagonal, both wound the same way. The corners are expanded
    // here, so callers supply four of everything.
    static const int kOrder[6] = {0, 1, 2, 2, 3, 0};
    for (int i = 0; i < 6; ++i) {
        const int k = kOrder[i];
        Put(v + i, q.x[k], q.y[k], u[k], w[k], c[k]);
    }
}

// The record of an id draw, made ready first.
CTexture* ForId(int32_t id) {
    // A texture that is not ready gives null, and the calling draw then returns false before it
    // has taken any vertices.
    if (!GR_Texture_EnsureLoaded(id, false, false, false, true)) return nullptr;
    CTexture* t = GR_Texture_Get(id, false, false, false, true);
    return t != nullptr && t->texture != nullptr ? t : nullptr;
}

// The page counterpart of ForId: it relies on GR_Texture_Get alone, and a record without a device
// texture counts as not drawable.
CTexture* ForEntry(const TPageEntry* e) {
    if (e == nullptr) return nullptr;
    CTexture* t = GR_Texture_Get(e->page, false, false, false, true);
    return t != nullptr && t->texture != nullptr ? t : nullptr;
}

// A crop size of 0 is repaired in place to 1.
void RepairCrop(const TPageEntry* e) {
    // The entry itself is written despite the const parameter, so the repair lasts and later draws
    // of the same entry see it. Without it a zero crop would collapse the quad to no area.
    auto* w = const_cast<TPageEntry*>(e);
    if (w->cropWidth == 0) w->cropWidth = 1;
    if (w->cropHeight == 0) w->cropHeight = 1;
}

// The top byte of each colour is replaced by alphaByte, which must be 0 to 255: 0x12345678 with
// 128 gives 0x80345678. Corner numbers go in last and leave the alpha untouched.
void GeneralColours(uint32_t* out, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, uint32_t alphaByte) {
    const uint32_t in[4] = {c1, c2, c3, c4};
    for (int i = 0; i < 4; ++i) out[i] = (in[i] & 0xFFFFFFu) | alphaByte << 24;
    CornerIds(out);
}

// Shifts a part rectangle out of the trimmed margin (steps shared by the part
// and general page-entry draws).
void ShiftIntoImage(const TPageEntry* e, float left, float top, float width, float height, float xs, float ys,
                    float angle, float* x, float* y, float* sl, float* st, float* w, float* h) {
    // The part is given in untrimmed image coordinates, while sl and st come out relative to the
    // trimmed image. With xOffset 5 and width 10, left 2 gives sl 0, w 7 and an anchor moved by 3
    // scaled pixels; left 8 gives sl 3 and w 10. A part wholly inside the margin leaves w zero or
    // negative, which the caller has to handle.
    const float s = std::sin(angle), c = std::cos(angle);
    const float dx = float(e->xOffset) - left;
    if (dx > 0) {
        *sl = 0;
        *w = width - dx;
        *x += dx * c * xs;
        *y -= dx * s * ys;
    } else {
        *sl = left - float(e->xOffset);
        *w = width;
    }
    // The vertical margin moves x as well as y because the shift follows the rotated image's own
    // downward axis; at angle 0 the sine is 0 and just y changes.
    const float dy = float(e->yOffset) - top;
    if (dy > 0) {
        *st = 0;
        *h = height - dy;
        *x += dy * s * xs;
        *y += dy * c * ys;
    } else {
        *st = top - float(e->yOffset);
        *h = height;
    }
}

}  // namespace texture_draw

using texture_draw::Corners;
using texture_draw::Place;
using texture_draw::WriteQuad;

bool GR_Texture_Draw(int32_t id, float xo, float yo, float x, float y, float xs, float ys, float angle,
                     uint32_t colour, float alpha) {
    CTexture* t = texture_draw::ForId(id);
    if (t == nullptr) return false;
    // A record without a size is given 8 by 8 with matching texel sizes, so its uvs run from 0 to
    // 1. The values stay in the record for later users.
    if (t->width == 0 || t->height == 0) {
        t->width = t->height = t->storedWidth = t->storedHeight = 8;
        t->texelWidth = t->texelHeight = 1.0f / 8.0f;
    }
    const float w = t->width, h = t->height;
    // The origin is in unscaled texture pixels and lands on (x, y), which is also the pivot. With
    // xo 8, xs 2 and width 32 the quad spans -16 to 48 around x.
    const float px = -xs * xo, py = -ys * yo;
    const Corners q = Place(x, y, px, py, px + w * xs, py + h * ys, angle, 0.001f);
    WriteQuad(t->texture, q, 0, 0, w * t->texelWidth, h * t->texelHeight, GR_Draw_QuadColours(colour, alpha));
    return true;
}

bool GR_Texture_DrawTPE(const TPageEntry* e, float xo, float yo, float x, float y, float xs, float ys, float angle,
                        uint32_t colour, float alpha) {
    CTexture* t = texture_draw::ForEntry(e);
    if (t == nullptr) return false;
    texture_draw::RepairCrop(e);
    // The origin counts from the untrimmed image's corner, so the trimmed margin is added back:
    // xOffset 4, xo 16 and xs 2 put the left edge at -24.
    const float px = (float(e->xOffset) - xo) * xs, py = (float(e->yOffset) - yo) * ys;
    const Corners q = Place(x, y, px, py, px + float(e->cropWidth) * xs, py + float(e->cropHeight) * ys, angle, 0.001f);
    const float tu = t->texelWidth, tv = t->texelHeight;
    // The quad's size comes from the crop but the uvs from the page rectangle, so an image stored
    // on the page at another size still fills its crop area.
    WriteQuad(t->texture, q, float(e->x) * tu, float(e->y) * tv, float(e->x + e->w) * tu, float(e->y + e->h) * tv,
              GR_Draw_QuadColours(colour, alpha));
    return true;
}

bool GR_Texture_DrawPart(int32_t id, float left, float top, float w, float h, float x, float y, float xs, float ys,
                         float angle, uint32_t colour, float alpha) {
    CTexture* t = texture_draw::ForId(id);
    if (t == nullptr) return false;
    // The part's top left corner is both the anchor and the pivot. The rectangle is not clipped to
    // the texture, so larger values give uvs beyond the image.
    const Corners q = Place(x, y, 0, 0, w * xs, h * ys, angle, 0.001f);
    const float tu = t->texelWidth, tv = t->texelHeight;
    WriteQuad(t->texture, q, left * tu, top * tv, (left + w) * tu, (top + h) * tv, GR_Draw_QuadColours(colour, alpha));
    return true;
}

bool GR_Texture_DrawPartTPE(const TPageEntry* e, float left, float top, float width, float height, float x, float y,
                            float xs, float ys, float angle, uint32_t colour, float alpha) {
    CTexture* t = texture_draw::ForEntry(e);
    if (t == nullptr) return false;
    float sl, st, w, h;
    texture_draw::ShiftIntoImage(e, left, top, width, height, xs, ys, angle, &x, &y, &sl, &st, &w, &h);
    const float cw = e->cropWidth, ch = e->cropHeight;
    // Cuts the part at the right and bottom of the trimmed image: a crop width of 20 with sl 15
    // and w 10 leaves w 5.
    if (sl + w > cw) w = cw - sl;
    if (st + h > ch) h = ch - st;
    // A part with nothing visible counts as drawn, not as a failure. Leaving here also keeps zero
    // crop sizes out of the divisions below.
    if (w <= 0 || h <= 0 || cw <= 0 || ch <= 0) return true;
    const Corners q = Place(x, y, 0, 0, w * xs, h * ys, angle, 0.001f);
    // Page pixels per crop pixel. A 64 wide crop stored 32 wide gives 0.5, so sl 10 reads from 5
    // pixels into the page rectangle.
    const float rx = float(e->w) / cw, ry = float(e->h) / ch;
    const float tu = t->texelWidth, tv = t->texelHeight;
    WriteQuad(t->texture, q, (float(e->x) + sl * rx) * tu, (float(e->y) + st * ry) * tv,
              (float(e->x) + sl * rx + w * rx) * tu, (float(e->y) + st * ry + h * ry) * tv,
              GR_Draw_QuadColours(colour, alpha));
    return true;
}

bool GR_Texture_DrawGeneral(int32_t id, float left, float top, float w, float h, float x, float y, float xs, float ys,
                            float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha) {
    CTexture* t = texture_draw::ForId(id);
    if (t == nullptr) return false;
    uint32_t c[4];
    texture_draw::GeneralColours(c, c1, c2, c3, c4, texture_draw::AlphaTruncated(alpha));
    // The rotation threshold is ten times finer than in the single-colour draws, so a turn of
    // 0.0005 is applied here and skipped there.
    const Corners q = Place(x, y, 0, 0, w * xs, h * ys, angle, 0.0001f);
    const float tu = t->texelWidth, tv = t->texelHeight;
    WriteQuad(t->texture, q, left * tu, top * tv, (left + w) * tu, (top + h) * tv, c);
    return true;
}

bool GR_Texture_DrawGeneralTPE(const TPageEntry* e, float left, float top, float width, float height, float x,
                               float y, float xs, float ys, float angle, uint32_t c1, uint32_t c2, uint32_t c3,
                               uint32_t c4, float alpha) {
    CTexture* t = texture_draw::ForEntry(e);
    if (t == nullptr) return false;
    float sl, st, w, h;
    texture_draw::ShiftIntoImage(e, left, top, width, height, xs, ys, angle, &x, &y, &sl, &st, &w, &h);
    const float cw = e->cropWidth, ch = e->cropHeight;
    w = cw < w ? cw : w;
    h = ch < h ? ch : h;
    uint32_t c[4];
    // Alpha is rounded here but truncated in the id version, so alpha 0.5 gives 128 against 127.
    texture_draw::GeneralColours(c, c1, c2, c3, c4, texture_draw::AlphaRounded(alpha));
    const Corners q = Place(x, y, 0, 0, w * xs, h * ys, angle, 0.0001f);
    const float tu = t->texelWidth, tv = t->texelHeight;
    GR_Texture_DrawQuadCorners(t->texture, q.x[0], q.y[0], q.x[1], q.y[1], q.x[2], q.y[2], q.x[3], q.y[3],
                               (float(e->x) + sl) * tu, (float(e->y) + st) * tv, (float(e->x) + sl + w) * tu,
                               (float(e->y) + st + h) * tv, c[0], c[1], c[2], c[3]);
    return true;
}

bool GR_Texture_DrawPosTPE(const TPageEntry* e, float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                           float y4, uint32_t colour, float alpha) {
    CTexture* t = texture_draw::ForEntry(e);
    if (t == nullptr) return false;
    // The caller's points are used as they are, in the order TL, TR, BR, BL. Trim offsets and crop
    // sizes play no part, and the whole page rectangle is stretched between the points.
    Corners q{{x1, x2, x3, x4}, {y1, y2, y3, y4}};
    const float tu = t->texelWidth, tv = t->texelHeight;
    WriteQuad(t->texture, q, float(e->x) * tu, float(e->y) * tv, float(e->x + e->w) * tu, float(e->y + e->h) * tv,
              GR_Draw_QuadColours(colour, alpha));
    return true;
}

bool GR_Texture_DrawSimple(int32_t id, float x, float y) {
    CTexture* t = texture_draw::ForId(id);
    if (t == nullptr) return false;
    const float w = t->width, h = t->height;
    const Corners q = Place(x, y, 0, 0, w, h, 0, 1.0f);
    // Drawn at nominal size in white, so just the current draw alpha affects the texture's own
    // colours.
    WriteQuad(t->texture, q, 0, 0, w * t->texelWidth, h * t->texelHeight,
              GR_Draw_QuadColours(0xFFFFFF, GR_Draw_Get_Alpha()));
    return true;
}

bool GR_Texture_DrawSimpleTPE(const TPageEntry* e, float x, float y) {
    CTexture* t = texture_draw::ForEntry(e);
    if (t == nullptr) return false;
    texture_draw::RepairCrop(e);
    // The trim offsets keep the visible pixels where they would sit in the untrimmed image, whose
    // top left corner is at (x, y).
    const float l = e->xOffset, tp = e->yOffset;
    const Corners q = Place(x, y, l, tp, l + float(e->cropWidth), tp + float(e->cropHeight), 0, 1.0f);
    const float tu = t->texelWidth, tv = t->texelHeight;
    WriteQuad(t->texture, q, float(e->x) * tu, float(e->y) * tv, float(e->x + e->w) * tu, float(e->y + e->h) * tv,
              GR_Draw_QuadColours(0xFFFFFF, GR_Draw_Get_Alpha()));
    return true;
}

void GR_Texture_DrawQuadCorners(DeviceTexture* texture, float x1, float y1, float x2, float y2, float x3, float y3,
                                float x4, float y4, float ul, float vt, float ur, float vb, uint32_t c1, uint32_t c2,
                                uint32_t c3, uint32_t c4) {
    // The texture must already be resolved, since no lookup happens here. Colours go into the
    // vertices unchanged, alpha byte included, so callers combine alpha and corner numbers
    // beforehand.
    const Corners q{{x1, x2, x3, x4}, {y1, y2, y3, y4}};
    const uint32_t c[4] = {c1, c2, c3, c4};
    WriteQuad(texture, q, ul, vt, ur, vb, c);
}

namespace texture_draw {
// Reduces a start coordinate against the area start by whole steps: the last
// start v + n * step (n >= 0) with the area start not past v + step. The
// steps are counted by division, so a far area start costs nothing extra.
double ReduceStart(int v, int step, float areaStart) {
    // The remainder keeps the sign of v, so positive ones are moved back one step and d ends above
    // -step and at most 0: with step 8, v 5 gives -3 and v -5 stays -5. The step must be at least
    // 1.
    const int r = v % step;
    double d = r >= 1 ? r - step : r;
    const double a = areaStart;
    if (a > d + step) {
        // With v 5, step 8 and area start 100, d is -3, the division counts 11 steps to 85, and
        // the loop adds one more for 93, whose tile reaches 101.
        d += std::floor((a - d - step) / step) * step;
        while (a > d + step) d += step;  // at most once, after rounding
    }
    return d;
}

// Tiles beyond the current viewport's pixel count are each smaller than a
// pixel on average: such a tiling shows no pattern and would cost a frame's
// worth of vertices for nothing, so it is not drawn.
bool TooManyTiles(double columns, double rows) {
    int vx = 0, vy = 0, vw = 0, vh = 0;
    Graphics::GetViewport(&vx, &vy, &vw, &vh);
    const double pixels = double(vw > 0 ? vw : 0) * double(vh > 0 ? vh : 0);
    // Negated so that a NaN count is also refused. A count equal to the pixel count still draws,
    // and an empty viewport refuses any tiling.
    return !(columns * rows <= pixels);
}
}  // namespace texture_draw

bool GR_Texture_DrawTiled(int32_t id, float xo, float yo, float x, float y, float xs, float ys, bool across,
                          bool down, float al, float at, float aw, float ah, uint32_t colour, float alpha) {
    const uint32_t* cols = GR_Draw_QuadColours(colour, alpha);
    uint32_t c[4];
    // Copied so that the tile loop does not depend on the storage behind the returned pointer.
    std::memcpy(c, cols, sizeof c);
    CTexture* t = texture_draw::ForId(id);
    if (t == nullptr) return false;
    const float w = t->width, h = t->height;
    const float tw = w * xs, th = h * ys;
    // Compared before the cast, so a huge scale cannot overflow the step.
    if (!(tw >= 1.0f) || !(th >= 1.0f) || !(tw < 2147483648.0f) || !(th < 2147483648.0f)) return false;
    // Steps are whole pixels while the quads keep their exact size, so a scaled width of 16.5
    // advances by 16 and neighbours overlap by half a pixel. The check above guarantees steps of
    // at least 1, which ReduceStart needs for its remainder.
    const int W = int(tw), H = int(th);
    const float ox = -xs * xo, oy = -ys * yo;
    double x0 = std::nearbyint(x);
    // Tested before the cast to int, which is undefined outside that range; NaN fails too. Such a
    // position draws nothing yet reports success.
    if (!(x0 > -2147483648.0 && x0 < 2147483648.0)) return true;
    if (across) x0 = texture_draw::ReduceStart(int(x0), W, al);
    const float endX = al + aw;
    // An area that ends at or before the first start holds no tile. Past this test the column
    // count is at least 1.
    if (!(endX > x0)) return true;
    double y0 = std::nearbyint(y);
    if (!(y0 > -2147483648.0 && y0 < 2147483648.0)) return true;
    if (down) y0 = texture_draw::ReduceStart(int(y0), H, at);
    const float endY = at + ah;
    if (!(endY > y0)) return true;
    // Columns and rows are the steps that start before the area's end.
    const double columns = across ? std::ceil((double(endX) - x0) / W) : 1.0;
    // Counting as for the columns: a start of -3, step 8 and area end of 20 give 23 / 8, rounded
    // up to 3 tiles, at -3, 5 and 13.
    const double rows = down ? std::ceil((double(endY) - y0) / H) : 1.0;
    if (texture_draw::TooManyTiles(columns, rows)) return true;
    const float ur = w * t->texelWidth, vb = h * t->texelHeight;
    const int64_t nc = int64_t(columns), nr = int64_t(rows);
    for (int64_t i = 0; i < nc; ++i) {
        // Computed from the index instead of adding the step each time, so rounding errors do not
        // build up across a long row.
        const float lx = float(x0 + double(i) * W) + ox;
        for (int64_t j = 0; j < nr; ++j) {
            // Each tile takes its own four vertices, one per corner, with a different primitive
            // kind from the six-vertex quads of WriteQuad.
            auto* v = static_cast<texture_draw::Vertex*>(Graphics::AllocVerts(6, t->texture, 24, 4));
            const float ty = float(y0 + double(j) * H) + oy;
            texture_draw::Put(v + 0, lx, ty, 0, 0, c[0]);
            texture_draw::Put(v + 1, lx + tw, ty, ur, 0, c[1]);
            texture_draw::Put(v + 2, lx + tw, ty + th, ur, vb, c[2]);
            texture_draw::Put(v + 3, lx, ty + th, 0, vb, c[3]);
        }
    }
    return true;
}

bool GR_Texture_DrawTiledTPE(const TPageEntry* e, float xo, float yo, float x, float y, float xs, float ys,
                             bool across, bool down, uint32_t colour, float alpha) {
    // A scale this close to zero leaves nothing to see and counts as drawn, even with a null
    // entry, as this test comes first.
    if (std::fabs(xs) < 0.0001f || std::fabs(ys) < 0.0001f) return true;
    if (e == nullptr) return false;
    // Repeating over the cull rectangle is skipped with a perspective camera or when neither
    // direction repeats; one ordinary quad is drawn instead.
    if (g_GR_CameraPerspective || (!across && !down))
        return GR_Texture_DrawTPE(e, xo, yo, x, y, xs, ys, 0, colour, alpha);
    CTexture* t = texture_draw::ForEntry(e);
    if (t == nullptr) return false;
    float cull[4];
    Graphics::GetCullRect(cull);
    const float l = cull[0], tp = cull[1], r = cull[2], b = cull[3];
    // The step is the untrimmed size, so transparent margins remain as gaps between tiles.
    // Absolute scales keep the step positive for mirrored images.
    const float W = float(e->originalWidth) * std::fabs(xs), H = float(e->originalHeight) * std::fabs(ys);
    if (!(W > 0) || !(H > 0)) return true;
    // The counts stay in doubles until they are known to fit the target.
    double columnCount = 1, rowCount = 1;
    float sx = x, sy = y;
    if (across) {
        // One tile beyond each side covers a partly visible start and end: a 100 wide view with
        // step 32 gives 131 / 32 + 2, cut to 6.
        columnCount = std::trunc((double(r - l) + (double(W) - 1)) / W + 2);
        // Brings x to within one step of the view's left edge, then back one more step: with l 0
        // and step 32, x 40 becomes 8 and then -24. A negative scale skips the step back because
        // its quads extend leftwards from their start.
        sx = std::fmod(x - l, W) + l - (xs >= 0 ? W : 0);
    }
    if (down) {
        rowCount = std::trunc((double(b - tp) + (double(H) - 1)) / H + 2);
        sy = std::fmod(y - tp, H) + tp - (ys >= 0 ? H : 0);
    }
    if (!(columnCount > 0) || !(rowCount > 0)) return true;
    if (texture_draw::TooManyTiles(columnCount, rowCount)) return true;
    // The casts are in range because TooManyTiles has bounded the product by the viewport's pixel
    // count and both counts are at least 1.
    const int columns = int(columnCount), rows = int(rowCount);
    uint32_t c[4];
    std::memcpy(c, GR_Draw_QuadColours(colour, alpha), sizeof c);
    const float tu = t->texelWidth, tv = t->texelHeight;
    const float ul = float(e->x) * tu, vt = float(e->y) * tv, ur = float(e->x + e->w) * tu, vb = float(e->y + e->h) * tv;
    int64_t remaining = int64_t(rows) * columns * 6;
    int64_t chunkLeft = 0;
    texture_draw::Vertex* v = nullptr;
    for (int j = 0; j < rows; ++j) {
        for (int i = 0; i < columns; ++i) {
            // Vertices are taken in chunks no larger than one batch, cut to a multiple of 6 so
            // that no tile straddles two: a limit of 1000 gives 996, or 166 tiles. As remaining
            // falls with each tile, the last chunk is exactly as large as needed.
            if (chunkLeft == 0) {
                int64_t n = remaining < Graphics::GetMaxBatchVerts() ? remaining : Graphics::GetMaxBatchVerts();
                if (n > 6) n -= n % 6;
                v = static_cast<texture_draw::Vertex*>(Graphics::AllocVerts(4, t->texture, 24, int(n)));
                chunkLeft = n;
            }
            const float left = sx + float(i) * W + float(e->xOffset) * std::fabs(xs);
            // The signed scale puts right to the left of left for a mirrored image, which flips it
            // without touching the uvs.
            const float right = left + float(e->cropWidth) * xs;
            const float top = sy + float(j) * H + float(e->yOffset) * std::fabs(ys);
            const float bottom = top + float(e->cropHeight) * ys;
            texture_draw::Put(v + 0, left, top, ul, vt, c[0]);
            texture_draw::Put(v + 1, right, top, ur, vt, c[1]);
            texture_draw::Put(v + 2, right, bottom, ur, vb, c[2]);
            // The second triangle starts again at TL, so the pair is TL, TR, BR and TL, BR, BL;
            // each corner keeps its own colour in both.
            texture_draw::Put(v + 3, left, top, ul, vt, c[0]);
            texture_draw::Put(v + 4, right, bottom, ur, vb, c[2]);
            texture_draw::Put(v + 5, left, bottom, ul, vb, c[3]);
            v += 6;
            chunkLeft -= 6;
            remaining -= 6;
        }
    }
    return true;
}
