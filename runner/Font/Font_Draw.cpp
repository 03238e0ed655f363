// Drawing one line of glyphs. Texture fonts write six vertices per glyph
// straight into the batch (the glyph image with a one-pixel border); sprite
// fonts draw one sprite frame per glyph.
#include <cmath>

#include "runner/Font/Font_Class.h"
#include "runner/Graphics/DrawState.h"
#include "runner/Graphics/Graphics.h"
#include "runner/Graphics/TextureTable.h"
#include "runner/Sprite/Sprite_Class.h"

namespace font_draw {

// Six four-byte fields, written straight into memory from Graphics::AllocVerts. The order and the
// 24-byte size have to agree with the stride that Quad passes, or the vertices after the first
// would be read from the wrong place.
struct Vertex {
    float u, v;
    uint32_t colour;
    float x, y, z;
};
static_assert(sizeof(Vertex) == 24, "textured vertex format");

// Replaces the top byte of colour with alpha. Testing !(a > 0) instead of a <= 0 sends a NaN alpha
// to 0, since converting NaN to an integer is undefined. The conversion truncates: alpha 0.5 gives
// 127.5 and so byte 127.
uint32_t ColourWord(uint32_t colour, float alpha) {
    float a = alpha * 255.0f;
    uint32_t byte = !(a > 0.0f) ? 0 : a >= 255.0f ? 255 : uint32_t(a);
    return (colour & 0xFFFFFF) | byte << 24;
}

// The four corner words (TL, TR, BR, BL) of one colour, with corner ids.
void Corners(uint32_t word, uint32_t* c) {
    for (int i = 0; i < 4; ++i) c[i] = word;
    if (!g_CornerIdEnabled) return;
    static const uint32_t kBits[4] = {0, 0x1, 0x10000, 0x10001};
    // The id takes over bits 0 and 16, so the colour loses its lowest bit in two channels. The
    // word 0xFFFFFFFF becomes 0xFFFEFFFE, 0xFFFEFFFF, 0xFFFFFFFE and 0xFFFFFFFF for the four
    // corners.
    for (int i = 0; i < 4; ++i) c[i] = (c[i] & ~0x10001u) | kBits[i];
}

// Where a texture font's glyphs come from.
struct Source {
    CTexture* texture = nullptr;
    // Where the font's image begins on a shared texture page, in texels. Both stay 0 for a font
    // without a page entry, whose glyph positions count from the texture's own corner.
    float ex = 0, ey = 0;
};

// A page entry takes precedence over textureId. False means there is nothing to sample; callers
// must then stop, because Quad reads both the table entry and its device texture without testing
// them.
bool SourceOf(const CFontVN& f, Source* s) {
    int32_t id = f.textureId;
    if (f.pageEntry != nullptr) {
        id = f.pageEntry->page;
        s->ex = f.pageEntry->x;
        s->ey = f.pageEntry->y;
    }
    if (id < 0) return false;
    s->texture = GR_Texture_Get(id, false, false, false, true);
    return s->texture != nullptr && s->texture->texture != nullptr;
}

// Writes one glyph quad from its corners (TL, TR, BR, BL); false when the
// batch has no room.
bool Quad(const Source& s, const FontGlyph* g, const float* qx, const float* qy, const uint32_t* c) {
    // 24 is the size of Vertex and 6 the number of vertices the loop below fills; those two have
    // to change together with the struct and kOrder.
    auto* v = static_cast<Vertex*>(Graphics::AllocVerts(4, s.texture->texture, 24, 6));
    if (v == nullptr) return false;
    const float tu = s.texture->texelWidth, tv = s.texture->texelHeight;
    // Texture coordinates start one texel before the glyph's cell, and the w + 2 and h + 2 below
    // end one texel after it. With ex 100, x 10, w 8 and a texel width of 1/256, u runs from
    // 109/256 to 119/256.
    const float ul = (s.ex + float(g->x) - 1) * tu, vt = (s.ey + float(g->y) - 1) * tv;
    const float ur = (s.ex + float(g->x) - 1 + float(g->w + 2)) * tu, vb = (s.ey + float(g->y) - 1 + float(g->h + 2)) * tv;
    const float u[4] = {ul, ur, ur, ul}, w[4] = {vt, vt, vb, vb};
    // Two triangles, TL TR BR and BR BL TL, that share a diagonal. The corners are repeated in
    // full because no index list is used.
    static const int kOrder[6] = {0, 1, 2, 2, 3, 0};
    for (int i = 0; i < 6; ++i) {
        const int k = kOrder[i];
        v[i] = Vertex{u[k], w[k], c[k], qx[k], qy[k], g_GR_Depth};
    }
    return true;
}

// Corners are built in the TL, TR, BR, BL order that Quad and the colour words from Corners share;
// another order would pair colours and texels with the wrong positions.
bool AxisQuad(const Source& s, const FontGlyph* g, float left, float top, float w, float h, const uint32_t* c) {
    const float qx[4] = {left, left + w, left + w, left}, qy[4] = {top, top, top + h, top + h};
    return Quad(s, g, qx, qy, c);
}

// The kerning amount of g after the previous glyph; 0 when none.
int32_t Kerning(const FontGlyph* g, const FontGlyph* previous) {
    // There is no previous glyph at the start of a line or after a character that had no glyph, so
    // neither case is kerned.
    if (previous == nullptr || g->kerningCount <= 0) return 0;
    const FontKerning* pairs = g->Pairs();
    // The binary search relies on the pairs being in rising order of other, which is how
    // LoadFontBytes sorts them for font files.
    int32_t lo = 0, hi = g->kerningCount - 1;
    while (lo <= hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        if (pairs[mid].other == int32_t(previous->ch)) return pairs[mid].amount;
        if (pairs[mid].other < int32_t(previous->ch)) lo = mid + 1;
        else hi = mid - 1;
    }
    return 0;
}

// Merged corner colours of a glyph spanning [r, r + advance] of a line of
// width L (0: every glyph takes the left end's colours).
void Merged(uint32_t* out, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float r, float advance, float L) {
    // f0 and f1 are the glyph's left and right edges as fractions of the line. A glyph at 30 with
    // advance 10 in a line of 120 gets 0.25 and 0.333; the next one starts at 0.333, so
    // neighbouring glyphs meet in the same colour. The top edge blends c1 to c2, the bottom edge
    // c4 to c3.
    const float f0 = L != 0.0f ? r / L : 0.0f, f1 = L != 0.0f ? (r + advance) / L : 0.0f;
    out[0] = Colour_Merge(c1, c2, f0);
    out[1] = Colour_Merge(c1, c2, f1);
    out[2] = Colour_Merge(c4, c3, f1);
    out[3] = Colour_Merge(c4, c3, f0);
}

// A glyph with an image to draw. A font file's glyph left out of its cache
// (x = y = -1) draws nothing rather than texels outside its cell.
bool Drawable(const CFontVN& f, const FontGlyph* g) {
    // A space measured from a font file can have width 0 and still have a height, so the product
    // is tested and not one side alone.
    if (int32_t(g->w) * int32_t(g->h) <= 0) return false;
    return !(f.IsFreeType() && g->x == -1 && g->y == -1);
}

// Looked up again for each line drawn, so a font whose sprite no longer exists gives null and its
// line is skipped.
const CSprite* SpriteOf(const CFontVN& f) { return Sprite_Exists(f.spriteIndex) ? Sprite_Data(f.spriteIndex) : nullptr; }

}  // namespace font_draw

using namespace font_draw;

// Walks a pen along the line: kerning is added before a glyph is placed and its shift after, so a
// glyph without an image still takes up its room. Sprite and texture fonts follow the same walk
// and differ in how the image is drawn.
void CFontVN::DrawLine(float x, float y, const uint32_t* text, uint32_t colour, float alpha) const {
    const int32_t n = UTF32_Length(text);
    float px = x;
    const float py = y - float(ascenderOffset) * scaleY;
    // A distance-field image extends beyond the outline by the spread on each side, so it is
    // placed that much further left and up. Other fonts use 0.
    const float s = IsSDF() ? float(sdfSpread) : 0.0f;
    const FontGlyph* previous = nullptr;
    if (spriteIndex >= 0) {
        const CSprite* sp = SpriteOf(*this);
        if (sp == nullptr) return;
        for (int32_t i = 0; i < n; ++i) {
            const FontGlyph* g = GetGlyph(int32_t(text[i]), true);
            // Null means that neither the character nor the fallback glyph in GetGlyph exists. The
            // pen stays put, and previous is cleared so the next glyph is not kerned across the
            // gap.
            if (g == nullptr) {
                previous = nullptr;
                continue;
            }
            px += float(Kerning(g, previous)) * scaleX;
            // For a sprite font w carries the frame to draw, not a width. A space draws no frame
            // but still moves the pen.
            if (text[i] != 32)
                sp->Draw(float(g->w), px + float(g->offset) * scaleX, py + float(g->yoffset) * scaleY, scaleX, scaleY,
                         0.0f, colour, alpha);
            px += float(g->shift) * scaleX;
            previous = g;
        }
        return;
    }
    Source src;
    if (!SourceOf(*this, &src)) return;
    uint32_t c[4];
    Corners(ColourWord(colour, alpha), c);
    for (int32_t i = 0; i < n; ++i) {
        // Asking for a resident glyph may render it into the cache, which changes its x, y and
        // metrics and can flush the batch. It therefore has to come before the record is read and
        // before vertices are allocated.
        const FontGlyph* g = GetGlyph(int32_t(text[i]), true);
        if (g == nullptr) {
            previous = nullptr;
            continue;
        }
        px += float(Kerning(g, previous)) * scaleX;
        // When the batch has no room the rest of the line is dropped; quads already written stay
        // in the batch.
        if (Drawable(*this, g) &&
            !AxisQuad(src, g, px + (float(g->offset) - s) * scaleX - 1, py + (float(g->yoffset) - s) * scaleY - 1,
                      float(g->w + 2) * scaleX, float(g->h + 2) * scaleY, c))
            return;
        px += float(g->shift) * scaleX;
        previous = g;
    }
}

void CFontVN::DrawLineColour(float x, float y, const uint32_t* text, uint32_t c1, uint32_t c2, uint32_t c3,
                             uint32_t c4, float alpha) const {
    const int32_t n = UTF32_Length(text);
    // Full width of the line, the divisor for the gradient. A width of 0 is handled in Merged.
    const float L = float(TextWidth(text, 0.0f));
    float px = x, r = 0.0f;
    const float py = y - float(ascenderOffset) * scaleY;
    const float s = IsSDF() ? float(sdfSpread) : 0.0f;
    const FontGlyph* previous = nullptr;
    const CSprite* sp = nullptr;
    Source src;
    if (spriteIndex >= 0) {
        // From here on a non-null sp is what marks a sprite font; for a texture font it stays null
        // and the loop takes the other branch.
        if ((sp = SpriteOf(*this)) == nullptr) return;
    } else if (!SourceOf(*this, &src)) {
        return;
    }
    uint32_t m[4];
    for (int32_t i = 0; i < n; ++i) {
        const FontGlyph* g = GetGlyph(int32_t(text[i]), true);
        if (g == nullptr) {
            previous = nullptr;
            continue;
        }
        px += float(Kerning(g, previous)) * scaleX;
        const float advance = float(g->shift) * scaleX;
        Merged(m, c1, c2, c3, c4, r, advance, L);
        if (sp != nullptr) {
            if (text[i] != 32) {
                const float gx = px + float(g->offset) * scaleX, gy = py + float(g->yoffset) * scaleY;
                // The source rectangle is the whole frame, and the sprite's scaled origin is taken
                // off the position to give the frame's corner.
                sp->DrawGeneral(float(g->w), 0, 0, float(sp->width), float(sp->height),
                                gx - float(sp->xOrigin) * scaleX, gy - float(sp->yOrigin) * scaleY, scaleX, scaleY,
                                0.0f, m[0], m[1], m[2], m[3], alpha);
            }
        } else if (Drawable(*this, g)) {
            const float gx = px + float(g->offset) - s - 1, gy = py + float(g->yoffset) - s - 1;
            if (pageEntry != nullptr)
                GR_Texture_DrawGeneralTPE(pageEntry, float(g->x - 1), float(g->y - 1), float(g->w + 2),
                                          float(g->h + 2), gx, gy, scaleX, scaleY, 0.0f, m[0], m[1], m[2], m[3], alpha);
            else
                GR_Texture_DrawGeneral(textureId, float(g->x - 1), float(g->y - 1), float(g->w + 2), float(g->h + 2),
                                       gx, gy, 1.0f, 1.0f, 0.0f, m[0], m[1], m[2], m[3], alpha);
        }
        px += advance;
        // r measures from the start of the line for the gradient and counts shifts alone, whereas
        // px starts at x and also takes kerning.
        r += advance;
        previous = g;
    }
}

// Draws with extra spacing and without taking ascenderOffset off y as DrawLine does. The unnamed
// parameters have no effect here.
void CFontVN::DrawLineLaidOut(float x, float y, const uint32_t* text, uint32_t colour, float alpha, float charSpacing,
                              float wordSpacing, int32_t, int32_t, const void*, bool topAligned) const {
    const int32_t n = UTF32_Length(text);
    float px = x, py = y;
    // Moves the line down by the scaled room above the ascender. With line height 20, ascender 15,
    // ascenderOffset 2 and scaleY 2 that is 3 * 2 = 6 pixels.
    if (topAligned) py += float(lineHeight - ascender - ascenderOffset) * scaleY;
    const float s = IsSDF() ? float(sdfSpread) : 0.0f;
    const FontGlyph* previous = nullptr;
    if (spriteIndex >= 0) {
        const CSprite* sp = SpriteOf(*this);
        if (sp == nullptr) return;
        for (int32_t i = 0; i < n; ++i) {
            const FontGlyph* g = GetGlyph(int32_t(text[i]), true);
            if (g == nullptr) {
                previous = nullptr;
                continue;
            }
            px += float(Kerning(g, previous)) * scaleX;
            if (text[i] != 32)
                sp->Draw(float(g->w), px + float(g->offset) * scaleX + float(sp->xOrigin) * scaleX,
                         py + float(g->yoffset) * scaleY + float(sp->yOrigin) * scaleY, scaleX, scaleY, 0.0f, colour,
                         alpha);
            px += float(g->shift) * scaleX + charSpacing;
            previous = g;
        }
        return;
    }
    Source src;
    if (!SourceOf(*this, &src)) return;
    uint32_t c[4];
    Corners(ColourWord(colour, alpha), c);
    for (int32_t i = 0; i < n; ++i) {
        const FontGlyph* g = GetGlyph(int32_t(text[i]), true);
        if (g == nullptr) {
            previous = nullptr;
            // A character without a glyph still takes its spacing here, so the text after it moves
            // on by that much.
            px += charSpacing;
            if (text[i] == 32) px += wordSpacing;
            continue;
        }
        px += float(Kerning(g, previous)) * scaleX;
        if (Drawable(*this, g) &&
            !AxisQuad(src, g, px + (float(g->offset) - s) * scaleX - 1, py + float(g->yoffset) - s - 1,
                      float(g->w + 2) * scaleX, float(g->h + 2) * scaleY, c))
            return;
        // charSpacing and wordSpacing are added as given, not multiplied by scaleX as the shift
        // is; callers pass them in final units.
        px += float(g->shift) * scaleX + charSpacing;
        if (text[i] == 32) px += wordSpacing;
        previous = g;
    }
}

namespace font_draw {

// The rotated pen and its steps.
struct Rotated {
    // co and si are the cosine and sine of the angle. Since y grows downwards, sine is subtracted
    // in y and a positive angle turns anticlockwise: at 90 degrees Forward(10) moves the pen 10
    // up.
    float px, py, co, si;
    void Forward(float d) {
        px += d * co;
        py -= d * si;
    }
    // pen + R(u, v)
    void At(float u, float v, float* x, float* y) const {
        *x = px + u * co + v * si;
        *y = py - u * si + v * co;
    }
};

// Shifts the start by the scaled ascender offset along the turned vertical, the same as At(0, -ao
// * ys). At angle 0 this is just y - ao * ys, the start that the straight case uses.
Rotated RotatedStart(float x, float y, float ao, float ys, float angleDegrees) {
    const float a = angleDegrees * 0.017453292f;
    Rotated r{0, 0, std::cos(a), std::sin(a)};
    r.px = x - ao * r.si * ys;
    r.py = y - ao * r.co * ys;
    return r;
}

}  // namespace font_draw

void CFontVN::DrawLineTransformed(float x, float y, const uint32_t* text, float xs, float ys, float angle,
                                  uint32_t colour, float alpha) const {
    const int32_t n = UTF32_Length(text);
    const float s = IsSDF() ? float(sdfSpread) : 0.0f;
    const float ao = float(ascenderOffset);
    // Angles within 0.001 degrees of 0 skip the trigonometry and give exact axis-aligned quads.
    // The angle is not wrapped, so 360 takes the rotated path.
    const bool straight = std::fabs(angle) < 0.001f;
    Rotated pen = straight ? Rotated{x, y - ao * ys, 1.0f, 0.0f} : RotatedStart(x, y, ao, ys, angle);
    const FontGlyph* previous = nullptr;
    const CSprite* sp = nullptr;
    Source src;
    if (spriteIndex >= 0) {
        if ((sp = SpriteOf(*this)) == nullptr) return;
    } else if (!SourceOf(*this, &src)) {
        return;
    }
    uint32_t c[4];
    Corners(ColourWord(colour, alpha), c);
    for (int32_t i = 0; i < n; ++i) {
        const FontGlyph* g = GetGlyph(int32_t(text[i]), true);
        if (g == nullptr) {
            previous = nullptr;
            continue;
        }
        pen.Forward(float(Kerning(g, previous)) * xs);
        if (sp != nullptr) {
            if (text[i] != 32) {
                float gx, gy;
                pen.At(float(g->offset) * xs, float(g->yoffset) * ys, &gx, &gy);
                sp->Draw(float(g->w), gx, gy, xs, ys, straight ? 0.0f : angle, colour, alpha);
            }
        } else if (Drawable(*this, g)) {
            const float W = float(g->w + 2) * xs, H = float(g->h + 2) * ys;
            bool ok;
            if (straight) {
                ok = AxisQuad(src, g, pen.px + (float(g->offset) - 1 - s) * xs,
                              pen.py + (float(g->yoffset) - s - 1) * ys, W, H, c);
            } else {
                float qx[4], qy[4];
                // Finds the top-left corner, then reaches the others by stepping W along the
                // baseline and H across it. At 90 degrees with W 10 and H 20, from (0, 0) the
                // corners are (0, -10), (20, -10) and (20, 0).
                pen.At((float(g->offset) - s - 1) * xs, (float(g->yoffset) - s - 1) * ys, &qx[0], &qy[0]);
                qx[1] = qx[0] + W * pen.co;
                qy[1] = qy[0] - W * pen.si;
                qx[2] = qx[1] + H * pen.si;
                qy[2] = qy[1] + H * pen.co;
                qx[3] = qx[0] + H * pen.si;
                qy[3] = qy[0] + H * pen.co;
                ok = Quad(src, g, qx, qy, c);
            }
            if (!ok) return;
        }
        pen.Forward(float(g->shift) * xs);
        previous = g;
    }
}

void CFontVN::DrawLineTransformedColour(float x, float y, const uint32_t* text, float xs, float ys, float angle,
                                        uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha) const {
    const int32_t n = UTF32_Length(text);
    const float s = IsSDF() ? float(sdfSpread) : 0.0f;
    const float L = float(TextWidth(text, 0.0f));
    Rotated pen = RotatedStart(x, y, float(ascenderOffset), ys, angle);
    // The texture calls below take the angle in radians, while the sprite call takes it in
    // degrees, so both forms are kept.
    const float radians = angle * 0.017453292f;
    const FontGlyph* previous = nullptr;
    const CSprite* sp = nullptr;
    Source src;
    if (spriteIndex >= 0) {
        if ((sp = SpriteOf(*this)) == nullptr) return;
    } else if (!SourceOf(*this, &src)) {
        return;
    }
    float r = 0.0f;
    uint32_t m[4];
    for (int32_t i = 0; i < n; ++i) {
        const FontGlyph* g = GetGlyph(int32_t(text[i]), true);
        if (g == nullptr) {
            previous = nullptr;
            continue;
        }
        pen.Forward(float(Kerning(g, previous)) * xs);
        // Feeds the gradient only; the pen itself moves by shift * xs at the end of the loop.
        const float advance = float(g->shift) * scaleX;
        Merged(m, c1, c2, c3, c4, r, advance, L);
        if (sp != nullptr) {
            if (text[i] != 32) {
                float gx, gy, ox, oy;
                pen.At(float(g->offset) * xs, float(g->yoffset) * ys, &gx, &gy);
                // P - R(origin x xs, origin y x ys)
                const Rotated o{0, 0, pen.co, pen.si};
                o.At(float(sp->xOrigin) * xs, float(sp->yOrigin) * ys, &ox, &oy);
                sp->DrawGeneral(float(g->w), 0, 0, float(sp->width), float(sp->height), gx - ox, gy - oy, xs, ys,
                                angle, m[0], m[1], m[2], m[3], alpha);
            }
        } else if (Drawable(*this, g)) {
            float gx, gy;
            pen.At((float(g->offset) - s - 1) * xs, (float(g->yoffset) - s - 1) * ys, &gx, &gy);
            if (pageEntry != nullptr)
                GR_Texture_DrawGeneralTPE(pageEntry, float(g->x - 1), float(g->y - 1), float(g->w + 2),
                                          float(g->h + 2), gx, gy, xs, ys, radians, m[0], m[1], m[2], m[3], alpha);
            else
                GR_Texture_DrawGeneral(textureId, float(g->x - 1), float(g->y - 1), float(g->w + 2), float(g->h + 2),
                                       gx, gy, xs, ys, radians, m[0], m[1], m[2], m[3], alpha);
        }
        pen.Forward(float(g->shift) * xs);
        r += advance;
        previous = g;
    }
}
