/*
 * Turns the script drawing calls for points, lines, rectangles, round shapes, bars, buttons and
 * paths into coloured vertices, and also clears the target and reads back screen pixels. A builtin
 * typically converts its arguments and calls a GR_Draw function, which works out the corners,
 * reserves room in the vertex batch through Graphics::AllocVerts and fills it in place. Script
 * primitives take a longer way: begin empties one global buffer and settles the texture, the
 * vertex calls append to it, and end culls it, simplifies it or copies it to the batch. Clears
 * flush the batch first, so shapes requested earlier cannot land on top of them. The draw colour,
 * alpha, depth and offset are globals read at the moment a vertex is written.
 */
#include "runner/Graphics/Shapes.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

#include "runner/Code/Arguments.h"
#include "runner/Code/Error.h"
#include "runner/Code/RValue.h"
#include "runner/Code/BuiltinFunctions.h"
#include "runner/Code/ArrayBuild.h"
#include "runner/Graphics/DeviceTexture.h"
#include "runner/Graphics/DrawState.h"
#include "runner/Graphics/Graphics.h"
#include "runner/Graphics/SurfaceTable.h"
#include "runner/Graphics/TextureTable.h"
#include "runner/IO/GR_Window.h"
#include "runner/Path/Path.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Graphics/CurrentShader.h"
#include "runner/Graphics/RectCover.h"
#include "runner/Graphics/ViewCull.h"

namespace function_shapes {

// The member order and the size of 16 bytes are the vertex format itself: the batch memory is
// written through this type with a stride of 16, so no member can be added or moved alone.
struct V16 {
    float x, y, z;
    uint32_t colour;
};
// The 24-byte counterpart, with the position last. The script primitive is copied to the batch
// byte for byte and DrawCover passes the offsets of x and colour on, so the layout must stay in
// step with the stride of 24.
struct V24 {
    float u, v;
    uint32_t colour;
    float x, y, z;
};

// The offset is added by the shape functions themselves. Script primitives and paths do not use
// it, so their coordinates reach the batch as given.
float Ox() { return g_PrimitiveOffset[0]; }
float Oy() { return g_PrimitiveOffset[1]; }

// draw_path: a line strip along the path, one vertex every 4 pixels, in the
// draw colour. Absolute: offset (x, y); else the start lands on (x, y).
void DrawPath(const CPath& path, float x, float y, bool absolute) {
    // Relative drawing shifts the whole path by the distance from its own start to (x, y). A path
    // that starts at (30, 40) and is drawn at (100, 100) gets the offset (70, 60).
    float ox = x, oy = y;
    if (!absolute) {
        float x0, y0;
        path.GetPosition(0.0f, &x0, &y0, nullptr);
        ox = x - x0, oy = y - y0;
    }
    // One vertex every 4 pixels of length, ties to even.
    const float count = std::nearbyint(path.GetLength() * 0.25f);
    // Written as a negated comparison so that a length that is not a number is refused as well.
    // The upper bound keeps the conversion to int32_t, and the extra vertex of a closed path, from
    // overflowing.
    if (!(count >= 1.0f) || count > float(INT32_MAX / 2)) return;
    // A length of 100 gives 25 vertices, or 26 when the path is closed.
    const int32_t n = int32_t(count) + (path.GetClosed() ? 1 : 0);
    auto* v = static_cast<V16*>(Graphics::AllocVerts(3, g_WhiteDeviceTexture, 16, n));
    if (v == nullptr) return;
    // Positions along the path run from 0 to 1, so 25 vertices sample it at 0, 0.04, 0.08 and so
    // on up to 0.96.
    const float step = 1.0f / float(n);
    float f = 0.0f;
    for (int32_t k = 0; k < n; ++k) {
        float px, py;
        path.GetPosition(f, &px, &py, nullptr);
        v[k] = V16{px + ox, py + oy, g_GR_Depth, g_DrawColour};
        f += step;
    }
}

// The primitive numbers used throughout are 1 points, 2 line list, 3 line strip, 4 triangle list,
// 5 and 6 the triangle kinds in which each vertex after the second adds a triangle.
// GR_Draw_Primitive_End counts by the same numbering.
V16* Alloc16(int primitive, int count) {
    return static_cast<V16*>(Graphics::AllocVerts(primitive, g_WhiteDeviceTexture, 16, count));
}
V24* Alloc24(int primitive, int count) {
    return static_cast<V24*>(Graphics::AllocVerts(primitive, g_WhiteDeviceTexture, 24, count));
}
// Both forms stamp the current depth on the vertex, so a depth change affects only vertices
// written after it. The 24-byte form uses texture coordinate (0, 0).
void Put(V16* v, float x, float y, uint32_t c) { *v = V16{x, y, g_GR_Depth, c}; }
void Put(V24* v, float x, float y, uint32_t c) { *v = V24{0, 0, c, x, y, g_GR_Depth}; }

// Filled triangles of one colour per corner: the plain 16-byte vertices
// under a user shader (whose inputs follow the format), else the textured
// 24-byte form on the white texture, which the built-in programs draw to the
// same pixels (the colour times a white texel) and which joins the batch of
// the rectangles and triangles drawn before and after instead of starting
// one of its own.
class FilledVerts {
public:
    // The format is chosen once, for the whole shape. A shader that is still pending counts like a
    // current one. Callers must test the object before the first Put, because after a failed
    // reservation both pointers are null.
    FilledVerts(int count) {
        if (GR_Shader_Current() == nullptr && GR_Shader_Pending() == nullptr)
            m_v24 = Alloc24(4, count);
        else
            m_v16 = Alloc16(4, count);
    }
    // False when the batch had no room (nothing is written then).
    explicit operator bool() const { return m_v24 != nullptr || m_v16 != nullptr; }
    // Moves the cursor on without checking a bound: the caller has to put exactly as many vertices
    // as it asked the constructor for, since fewer would leave reserved ones unwritten and more
    // would run past the room.
    void Put(float x, float y, uint32_t c) {
        if (m_v24 != nullptr)
            function_shapes::Put(m_v24++, x, y, c);
        else
            function_shapes::Put(m_v16++, x, y, c);
    }

private:
    // At most one of the two is set. It serves both as the choice of format and as the write
    // cursor.
    V24* m_v24 = nullptr;
    V16* m_v16 = nullptr;
};

// Used to find edges that lie exactly on a whole coordinate, which then get a small nudge.
bool Whole(float v) { return std::floor(v) == v; }

// The script primitive.
struct Primitive {
    // Filled from the front up to count; entries beyond it are leftovers of earlier primitives.
    V24 verts[kPrimitiveMaxVerts];
    int32_t count = 0;
    int32_t kind = 0;
    // An index into the texture table, or -1 for none. When the script gave a page entry, begin
    // replaces it with the page of that entry.
    int32_t texture = -1;
    // Set only when the texture was given as a page entry. MapUV then treats texture coordinates
    // as relative to the entry's part of the page; with null they are used as they come.
    const TPageEntry* entry = nullptr;
    float pageWidth = 0, pageHeight = 0;
};
// There is a single primitive, so a begin before the matching end throws away the vertices
// gathered so far.
Primitive g_primitive;

}  // namespace function_shapes

using namespace function_shapes;

// Whatever alpha byte the colour carried is replaced by the global draw alpha: 0x00112233 with an
// alpha of 255 becomes 0xFF112233.
uint32_t Colour_WithAlpha(uint32_t colour) { return (colour & 0xFFFFFFu) | (uint32_t(g_DrawAlpha) << 24); }

// Only the low eight bits of alphaByte survive the shift.
uint32_t Colour_WithAlpha(uint32_t colour, uint32_t alphaByte) { return (colour & 0xFFFFFFu) | (alphaByte << 24); }

// Zero, negative and not-a-number inputs give 0, and anything above 1 gives 255. The product is
// cut off, not rounded: 0.5 gives 127.5 and so 127.
uint32_t Colour_UnitToByte(float alpha) {
    if (!(alpha > 0)) return 0;
    if (alpha > 1) alpha = 1;
    return uint32_t(alpha * 255.0f);
}

// Blends the four bytes separately, alpha included, so no channel can carry into its neighbour.
// Halves round away from zero: from 0 to 255 at t = 0.5 gives 127.5 and so 128.
uint32_t Colour_Lerp(uint32_t c0, uint32_t c1, float t) {
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const double a = double(c0 >> shift & 0xFF), b = double(c1 >> shift & 0xFF);
        const long v = std::lround(a * (1.0 - t) + b * t);
        // A t outside 0 to 1 extrapolates, so the result is held to a byte before it is shifted
        // into place.
        out |= (uint32_t(v < 0 ? 0 : v > 255 ? 255 : v)) << shift;
    }
    return out;
}

// --- points and lines ---

void GR_Draw_Point(float x, float y) { Put(Alloc16(1, 1), x + Ox(), y + Oy(), g_DrawColour); }
// The colour's own alpha byte is dropped in favour of the draw alpha, as in the other _Colour
// functions for lines, rectangles, triangles and ellipses.
void GR_Draw_Point_Colour(float x, float y, uint32_t col) { Put(Alloc16(1, 1), x + Ox(), y + Oy(), Colour_WithAlpha(col)); }

void GR_Draw_Line_Colour(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2) {
    V16* v = Alloc16(2, 2);
    Put(&v[0], x1 + Ox(), y1 + Oy(), Colour_WithAlpha(c1));
    Put(&v[1], x2 + Ox(), y2 + Oy(), Colour_WithAlpha(c2));
}
void GR_Draw_Line(float x1, float y1, float x2, float y2) {
    V16* v = Alloc16(2, 2);
    Put(&v[0], x1 + Ox(), y1 + Oy(), g_DrawColour);
    Put(&v[1], x2 + Ox(), y2 + Oy(), g_DrawColour);
}

namespace function_shapes {
// Builds a rectangle around the segment by moving both ends sideways by half the width. The ends
// are cut off square at the end points. The colours must already carry their alpha, which the two
// callers see to.
void WideLine(float x1, float y1, float x2, float y2, float w, uint32_t c1, uint32_t c2) {
    const float len = std::sqrt((x2 - x1) * (x2 - x1) + (y2 - y1) * (y2 - y1));
    // A segment without length has no direction, and the divisions below would be by zero.
    if (len == 0) return;
    const float X1 = x1 + Ox(), Y1 = y1 + Oy(), X2 = x2 + Ox(), Y2 = y2 + Oy();
    // (px, py) is the line's direction scaled to half the width; (-py, px) and (py, -px) are its
    // two perpendiculars. For (0, 0) to (10, 0) with w = 4 it is (2, 0), which gives corners at y
    // = 2 and y = -2.
    const float h = w / 2, px = (X2 - X1) * h / len, py = (Y2 - Y1) * h / len;
    FilledVerts v(6);
    if (!v) return;
    v.Put(X1 - py, Y1 + px, c1);
    v.Put(X2 - py, Y2 + px, c2);
    v.Put(X2 + py, Y2 - px, c2);
    v.Put(X2 + py, Y2 - px, c2);
    v.Put(X1 + py, Y1 - px, c1);
    v.Put(X1 - py, Y1 + px, c1);
}
}  // namespace function_shapes

void GR_Draw_Line_Width(float x1, float y1, float x2, float y2, float w) {
    WideLine(x1, y1, x2, y2, w, g_DrawColour, g_DrawColour);
}
void GR_Draw_Line_Width_Colour(float x1, float y1, float x2, float y2, float w, uint32_t c1, uint32_t c2) {
    WideLine(x1, y1, x2, y2, w, Colour_WithAlpha(c1), Colour_WithAlpha(c2));
}

void GR_Draw_Arrow(float x1, float y1, float x2, float y2, float size) {
    const float len = std::sqrt((x2 - x1) * (x2 - x1) + (y2 - y1) * (y2 - y1));
    if (len == 0) return;
    // The head is never longer than the line, so its base cannot fall behind the start point.
    const float s = size < len ? size : len;
    // (ux, uy) points along the line with the length of the head; a third of it, turned by 90
    // degrees, gives half the base. From (0, 0) to (30, 0) with size 9 the head has its tip at
    // (30, 0) and its base at (21, 3) and (21, -3).
    const float ux = (x2 - x1) * s / len, uy = (y2 - y1) * s / len;
    // Takes the coordinates without the offset because GR_Draw_Line adds it itself; the head below
    // adds it by hand.
    GR_Draw_Line(x1, y1, x2, y2);
    V24* v = Alloc24(4, 3);
    Put(&v[0], x2 - ux - uy / 3 + Ox(), y2 - uy + ux / 3 + Oy(), g_DrawColour);
    Put(&v[1], x2 + Ox(), y2 + Oy(), g_DrawColour);
    Put(&v[2], x2 - ux + uy / 3 + Ox(), y2 - uy - ux / 3 + Oy(), g_DrawColour);
}

// --- rectangles ---

void GR_Draw_Rectangle_Colour(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2, uint32_t c3,
                              uint32_t c4, bool outline) {
    x2 += Ox();
    y2 += Oy();
    // Only the coordinates are put in order, not the colours. So c1 belongs to the corner with the
    // smallest x and y, c2 to the right of it, c3 opposite and c4 below, whichever way round the
    // corners were given.
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    // An edge that falls exactly on a whole coordinate moves on by a hundredth of the offset; with
    // an offset of 1 an edge at 10 becomes 10.01. An edge with a fraction stays where it is, and a
    // zero offset changes nothing.
    if (Whole(x2)) x2 += Ox() * 0.01f;
    if (Whole(y2)) y2 += Oy() * 0.01f;
    c1 = Colour_WithAlpha(c1), c2 = Colour_WithAlpha(c2), c3 = Colour_WithAlpha(c3), c4 = Colour_WithAlpha(c4);
    if (!outline) {
        // Two triangles that share the diagonal from c1 to c3, so four different colours are
        // blended along that diagonal.
        V24* v = Alloc24(4, 6);
        Put(&v[0], x1, y1, c1);
        Put(&v[1], x2, y1, c2);
        Put(&v[2], x2, y2, c3);
        Put(&v[3], x2, y2, c3);
        Put(&v[4], x1, y2, c4);
        Put(&v[5], x1, y1, c1);
        return;
    }
    // The fifth vertex repeats the first to close the strip.
    V24* v = Alloc24(3, 5);
    Put(&v[0], x1, y1, c1);
    Put(&v[1], x2, y1, c2);
    Put(&v[2], x2, y2, c3);
    Put(&v[3], x1, y2, c4);
    Put(&v[4], x1, y1, c1);
    // The four corners are drawn again as points, so that they do not depend on which end pixels
    // the line rasteriser fills.
    V24* p = Alloc24(1, 4);
    Put(&p[0], x1, y1, c1);
    Put(&p[1], x2, y1, c2);
    Put(&p[2], x2, y2, c3);
    Put(&p[3], x1, y2, c4);
}

void GR_Draw_Rectangle(float x1, float y1, float x2, float y2, bool outline) {
    const uint32_t c = g_DrawColour;
    GR_Draw_Rectangle_Colour(x1, y1, x2, y2, c, c, c, c, outline);
}

namespace function_shapes {
// Round rectangles pass through here twice, once in the _Ext functions and once in the core. The
// nudge usually leaves a fraction behind, so the second pass finds nothing whole to move: 10
// becomes 10.01 and stays there.
void OrderAndNudge(float& x1, float& y1, float& x2, float& y2) {
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    if (Whole(x2)) x2 += Ox() * 0.01f;
    if (Whole(y2)) y2 += Oy() * 0.01f;
}
}  // namespace function_shapes

void GR_Draw_RoundRect_Core(float x1, float y1, float x2, float y2, float xrad, float yrad, uint32_t centre,
                            uint32_t edge, bool outline) {
    OrderAndNudge(x1, y1, x2, y2);
    const int32_t P = g_CirclePrecision;
    const float w = std::fabs(x2 - x1), h = std::fabs(y2 - y1);
    const float cx = (x1 + x2) / 2 + Ox(), cy = (y1 + y2) / 2 + Oy();
    // The radii are limited to the full width and height because they are halved wherever they are
    // used: xrad is the width of a whole corner ellipse, not of its quarter.
    const float rx = xrad <= w ? xrad : w, ry = yrad <= h ? yrad : h;
    // The distance from the middle to the centres of the corner arcs. For a width of 100 and xrad
    // = 10 it is 50 - 5 = 45, and the arc's reach of 5 then ends exactly on the edge at 50.
    const float dx = w / 2 - rx / 2, dy = h / 2 - ry / 2;
    // Entry 0 the centre, then the perimeter with the first point again.
    std::vector<float> px(size_t(P) + 6), py(size_t(P) + 6);
    px[0] = cx, py[0] = cy;
    size_t n = 1;
    // The signs pick the corner for each quarter of the circle tables, so their order must match
    // the way the tables go round.
    const float sx[4] = {dx, -dx, -dx, dx}, sy[4] = {dy, dy, -dy, -dy};
    // Both ends of each quarter are included, so neighbouring arcs share a table index but use
    // different centres, and joining them forms the straight sides. The four arcs give P + 4
    // points for any P, and the last index read is P itself, so the tables need P + 1 entries.
    for (int q = 0; q < 4; ++q)
        for (int k = q * P / 4; k <= (q + 1) * P / 4; ++k) {
            px[n] = cx + sx[q] + rx / 2 * g_CircleCos[k];
            py[n] = cy + sy[q] + ry / 2 * g_CircleSin[k];
            ++n;
        }
    // Repeats the first perimeter point, which closes the outline and gives the last triangle its
    // far corner.
    px[n] = px[1], py[n] = py[1];
    ++n;  // n = P + 6: the centre and P + 5 perimeter points
    if (outline) {
        // Skips entry 0, the centre, leaving P + 5 strip vertices. The centre colour plays no part
        // in an outline.
        V24* v = Alloc24(3, int(n - 1));
        for (size_t i = 1; i < n; ++i) Put(&v[i - 1], px[i], py[i], edge);
        return;
    }
    // Each triangle joins the centre to perimeter points i and i + 1, so the last one reads entry
    // P + 5, the closing point. They go out as a list rather than as a fan.
    const int triangles = int(n) - 2;  // P + 4
    V24* v = Alloc24(4, 3 * triangles);
    for (int i = 1; i <= triangles; ++i) {
        Put(v++, cx, cy, centre);
        Put(v++, px[size_t(i)], py[size_t(i)], edge);
        Put(v++, px[size_t(i) + 1], py[size_t(i) + 1], edge);
    }
}

void GR_Draw_RoundRect_Ext(float x1, float y1, float x2, float y2, float xrad, float yrad, bool outline) {
    OrderAndNudge(x1, y1, x2, y2);
    GR_Draw_RoundRect_Core(x1, y1, x2, y2, xrad, yrad, g_DrawColour, g_DrawColour, outline);
}

void GR_Draw_RoundRect_Colour_Ext(float x1, float y1, float x2, float y2, float xrad, float yrad, uint32_t c1,
                                  uint32_t c2, bool outline) {
    OrderAndNudge(x1, y1, x2, y2);
    GR_Draw_RoundRect_Core(x1, y1, x2, y2, xrad, yrad, Colour_WithAlpha(c1), Colour_WithAlpha(c2), outline);
}

// --- triangles and ellipses ---

void GR_Draw_Triangle_Colour(float x1, float y1, float x2, float y2, float x3, float y3, uint32_t c1, uint32_t c2,
                             uint32_t c3, bool outline) {
    x1 += Ox(), x2 += Ox(), x3 += Ox(), y1 += Oy(), y2 += Oy(), y3 += Oy();
    c1 = Colour_WithAlpha(c1), c2 = Colour_WithAlpha(c2), c3 = Colour_WithAlpha(c3);
    // An outline is a strip of four vertices that returns to the first corner; a filled triangle
    // is a list of three.
    V24* v = Alloc24(outline ? 3 : 4, outline ? 4 : 3);
    Put(&v[0], x1, y1, c1);
    Put(&v[1], x2, y2, c2);
    Put(&v[2], x3, y3, c3);
    if (outline) Put(&v[3], x1, y1, c1);
}

void GR_Draw_Triangle(float x1, float y1, float x2, float y2, float x3, float y3, bool outline) {
    const uint32_t c = g_DrawColour;
    GR_Draw_Triangle_Colour(x1, y1, x2, y2, x3, y3, c, c, c, outline);
}

void GR_Draw_Ellipse_Core(float x1, float y1, float x2, float y2, uint32_t centre, uint32_t edge, bool outline) {
    // Both corners take the same offset, so it moves the centre and leaves the radii alone. The
    // corners may come in either order, since the radii are absolute values.
    x1 += Ox(), x2 += Ox(), y1 += Oy(), y2 += Oy();
    const float rx = std::fabs(x1 - x2) / 2, cx = (x1 + x2) / 2;
    const float ry = std::fabs(y1 - y2) / 2, cy = (y1 + y2) / 2;
    const int32_t P = g_CirclePrecision;
    if (outline) {
        // The strip's segments as a list of lines: the same segments, drawn
        // alike, and outlines drawn one after another share a batch.
        V16* v = Alloc16(2, 2 * P);
        if (v == nullptr) return;
        // Each segment reads entries k and k + 1, so the tables must hold P + 1 entries with the
        // last equal to the first for the outline to close. A precision of 24 makes 48 vertices
        // here and 72 when filled.
        for (int k = 0; k < P; ++k) {
            Put(v++, cx + rx * g_CircleCos[k], cy + ry * g_CircleSin[k], edge);
            Put(v++, cx + rx * g_CircleCos[k + 1], cy + ry * g_CircleSin[k + 1], edge);
        }
        return;
    }
    FilledVerts v(3 * P);
    if (!v) return;
    for (int k = 0; k < P; ++k) {
        v.Put(cx, cy, centre);
        v.Put(cx + rx * g_CircleCos[k], cy + ry * g_CircleSin[k], edge);
        v.Put(cx + rx * g_CircleCos[k + 1], cy + ry * g_CircleSin[k + 1], edge);
    }
}

void GR_Draw_Ellipse(float x1, float y1, float x2, float y2, bool outline) {
    GR_Draw_Ellipse_Core(x1, y1, x2, y2, g_DrawColour, g_DrawColour, outline);
}
void GR_Draw_Ellipse_Colour(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2, bool outline) {
    GR_Draw_Ellipse_Core(x1, y1, x2, y2, Colour_WithAlpha(c1), Colour_WithAlpha(c2), outline);
}
void GR_Draw_Circle(float x, float y, float r, bool outline) {
    // A circle is the ellipse in the square of side 2r around its centre. A negative radius draws
    // the same circle, because the core uses absolute values.
    GR_Draw_Ellipse_Core(x - r, y - r, x + r, y + r, g_DrawColour, g_DrawColour, outline);
}
void GR_Draw_Circle_Colour(float x, float y, float r, uint32_t c1, uint32_t c2, bool outline) {
    GR_Draw_Ellipse_Core(x - r, y - r, x + r, y + r, Colour_WithAlpha(c1), Colour_WithAlpha(c2), outline);
}

// --- health bars and buttons ---

void GR_Draw_Healthbar(float x1, float y1, float x2, float y2, float amount, uint32_t back, uint32_t mincol,
                       uint32_t midcol, uint32_t maxcol, int32_t direction, bool showBack, bool showBorder) {
    // The backdrop comes first and covers the whole rectangle, so it shows even when the bar is
    // empty. Its border depends on both flags; the filled part gets a border of its own further
    // down.
    if (showBack) {
        GR_Draw_Rectangle_Colour(x1, y1, x2, y2, back, back, back, back, false);
        if (showBorder) GR_Draw_Rectangle_Colour(x1, y1, x2, y2, 0, 0, 0, 0, true);
    }
    float a = amount < 0 ? 0 : amount > 100 ? 100 : amount;
    // Ends an empty bar here, and also an amount that is not a number, which passes both limits
    // above unchanged.
    if (!(a > 0)) return;
    // One edge moves and the opposite one stays fixed: direction 1 fills from x2, 2 from y1, 3
    // from y2 and any other value from x1. With x from 0 to 200 and an amount of 25, direction 1
    // covers 150 to 200 and the default covers 0 to 50.
    switch (direction) {
        case 1: x1 = x2 - (x2 - x1) * a / 100; break;
        case 2: y2 = y1 + (y2 - y1) * a / 100; break;
        case 3: y1 = y2 - (y2 - y1) * a / 100; break;
        default: x2 = x1 + (x2 - x1) * a / 100; break;
    }
    // Two blends that meet at the middle colour: 25 lies halfway between mincol and midcol, 75
    // halfway between midcol and maxcol, and 50 is midcol itself.
    const uint32_t c = a <= 50 ? Colour_Lerp(mincol, midcol, a / 50) : Colour_Lerp(midcol, maxcol, (a - 50) / 50);
    GR_Draw_Rectangle_Colour(x1, y1, x2, y2, c, c, c, c, false);
    if (showBorder) GR_Draw_Rectangle_Colour(x1, y1, x2, y2, 0, 0, 0, 0, true);
}

// The bevel is two triangles split along the diagonal from top right to bottom left, light at the
// top left when up and the reverse when pressed. The face covers them except for a rim of 2
// pixels, so it has to be drawn last.
void GR_Draw_Button(float x1, float y1, float x2, float y2, bool up) {
    const uint32_t light = 0xFFFFFF, dark = 0x808080;
    const uint32_t a = up ? light : dark, b = up ? dark : light;
    GR_Draw_Triangle_Colour(x1, y1, x2, y1, x1, y2, a, a, a, false);
    GR_Draw_Triangle_Colour(x1, y2, x2, y1, x2, y2, b, b, b, false);
    const uint32_t c = g_DrawColour;
    GR_Draw_Rectangle_Colour(x1 + 2, y1 + 2, x2 - 2, y2 - 2, c, c, c, c, false);
}

// --- clears ---

void GR_Draw_Clear(uint32_t colour) {
    // Vertices still waiting in the batch belong before the clear; without this flush they would
    // be drawn after it and remain visible. The other clears flush for the same reason.
    Graphics::Flush();
    // The last argument selects what is cleared: 1 colour, 2 depth, 4 stencil, so 7 is all three.
    // The colour goes through with the alpha byte it was given.
    Graphics::Clear(colour, 1.0f, 0, 7);
}
void GR_Draw_Clear_Alpha(uint32_t col, float alpha) {
    Graphics::Flush();
    // The alpha is merged with an OR, so col is expected with an empty top byte.
    Graphics::Clear(col | Colour_UnitToByte(alpha) << 24, 1.0f, 0, 7);
}
void GR_Draw_Clear_Depth(float depth) {
    Graphics::Flush();
    Graphics::Clear(0, depth, 0, 2);
}
void GR_Draw_Clear_Stencil(int32_t stencil) {
    Graphics::Flush();
    Graphics::Clear(0, 0.0f, uint32_t(stencil), 4);
}
void GR_Draw_Clear_Ext(bool clearColour, uint32_t colour, bool clearDepth, float depth, bool clearStencil,
                       int32_t stencil) {
    Graphics::Flush();
    // Values for buffers that are not selected are still passed along, but their flag stays off.
    const uint32_t flags = (clearColour ? 1u : 0u) | (clearDepth ? 2u : 0u) | (clearStencil ? 4u : 0u);
    Graphics::Clear(colour, depth, uint32_t(stencil), flags);
}

// --- the script primitive ---

void GR_Draw_Primitive_Begin(int32_t kind, int64_t texture) {
    Primitive& p = g_primitive;
    p.kind = kind;
    // Begin is what empties the buffer; end leaves the vertices and the count as they are.
    p.count = 0;
    p.entry = nullptr;
    // A page entry may come as a 64-bit pointer that does not fit here. For those this is a
    // stopgap until the entry's page replaces it below.
    p.texture = int32_t(texture);
    // The range is tested on the full 64-bit value, before the shortened index is used. An index
    // whose texture cannot be loaded goes on to the checks below.
    if (texture >= 0 && texture < GR_Texture_Count() && GR_Texture_EnsureLoaded(p.texture, false, false, false, false))
        return;
    if (texture == -1) return;
    // Only page entries the engine knows count; any other number (a freed
    // entry, a random address) is refused rather than read.
    const TPageEntry* e = texture > 0x4000 ? GR_Texture_HandleEntry(intptr_t(texture)) : nullptr;
    if (e == nullptr) {
        // The begin ends with the id as given (the end finds no device
        // texture for an id the table does not hold).
        Error_Raise("Illegal texture supplied.");
        return;
    }
    p.texture = e->page;
    p.entry = e;
    if (CTexture* t = GR_Texture_Get(e->page, false, false, false, false)) {
        p.pageWidth = float(t->width);
        p.pageHeight = float(t->height);
    }
}

namespace function_shapes {
void AddVertex(float x, float y, float u, float v, uint32_t colour) {
    Primitive& p = g_primitive;
    // Vertices beyond the capacity are dropped without an error, and the primitive is drawn from
    // those that fitted.
    if (p.count >= kPrimitiveMaxVerts) return;
    // The depth is taken per vertex, so changing it between begin and end gives a primitive that
    // is not flat, which rules out both the view test and the cover.
    p.verts[p.count++] = V24{u, v, colour, x, y, g_GR_Depth};
}
// What one pass over a primitive's n (at least 1) vertices tells: whether
// all lie at the first one's depth, whether all have texture coordinates
// (0, 0), and the box of their positions when all are finite.
struct VertexScan {
    bool flat = true;
    bool untextured = true;
    bool boxKnown = false;
    // Left, top, right and bottom, meaningful only when boxKnown is set.
    float box[4] = {0, 0, 0, 0};
};
VertexScan Scan(const V24* v, int32_t n) {
    VertexScan s;
    const float z = v[0].z;
    // Starting from the infinities lets the first finite vertex set all four sides without a
    // special case.
    float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    // p - p is 0 for a finite p, not a number otherwise (as PositionBox).
    float notFinite = 0;
    bool flat = true, untextured = true;
    for (int32_t i = 0; i < n; ++i) {
        const float x = v[i].x, y = v[i].y;
        // Plain & instead of && keeps the loop body free of branches. A depth that is not a number
        // is unequal even to itself, so it makes the result not flat.
        flat &= v[i].z == z;
        untextured &= (v[i].u == 0) & (v[i].v == 0);
        // One infinite or not-a-number coordinate turns the sum into not-a-number for good, and
        // the comparison with 0 after the loop then fails. This needs strict floating-point rules:
        // a build that folds x - x to 0 would lose the check.
        notFinite += (x - x) + (y - y);
        x0 = x < x0 ? x : x0, x1 = x > x1 ? x : x1;
        y0 = y < y0 ? y : y0, y1 = y > y1 ? y : y1;
    }
    s.flat = flat;
    s.untextured = untextured;
    s.boxKnown = notFinite == 0;
    if (s.boxKnown) s.box[0] = x0, s.box[1] = y0, s.box[2] = x1, s.box[3] = y1;
    return s;
}
// The vertices' box is off the view (all at one depth).
bool OffView(const V24* v, const VertexScan& s) { return s.flat && s.boxKnown && view_cull::BoxOffView(s.box, v[0].z); }
// An untextured list of flat opaque rectangles (RectCover.h) goes to the
// batch as a cover by fewer rectangles where overdraw cannot show; false
// when it does not (the list is then batched as it is).
bool DrawCover(const V24* v, int32_t n, const VertexScan& s) {
    // Six vertices make a rectangle, so 12 is the smallest list in which two could be joined into
    // one.
    if (n < 12 || !s.untextured || !s.flat) return false;
    if (!rect_cover::DrawsExactly()) return false;
    // Kept between calls to reuse its memory, which also means the function must not be entered
    // twice at once.
    static std::vector<rect_cover::Rect> rects;
    // The cover is used only when it needs fewer vertices than the list. For 60 vertices, 4
    // rectangles (24 vertices) are taken, while 10 rectangles (60) save nothing and the list goes
    // out as it is.
    if (!rect_cover::Build(reinterpret_cast<const uint8_t*>(v), sizeof(V24), uint32_t(n), offsetof(V24, x),
                           offsetof(V24, colour), rects) ||
        int64_t(rects.size()) * 6 >= n)
        return false;
    auto* out = static_cast<V24*>(Graphics::AllocVerts(4, nullptr, 24, int(rects.size() * 6)));
    // True here means that the caller must not batch the list itself: with no room in the batch
    // the primitive is dropped.
    if (out == nullptr) return true;
    const float z = v[0].z;
    for (const rect_cover::Rect& q : rects) {
        // The corners are top left, top right, bottom left and bottom right, used as triangles 0 1
        // 2 and 1 3 2.
        const V24 c[4] = {{0, 0, q.colour, q.x0, q.y0, z}, {0, 0, q.colour, q.x1, q.y0, z},
                          {0, 0, q.colour, q.x0, q.y1, z}, {0, 0, q.colour, q.x1, q.y1, z}};
        *out++ = c[0], *out++ = c[1], *out++ = c[2], *out++ = c[1], *out++ = c[3], *out++ = c[2];
    }
    return true;
}
void MapUV(float* u, float* v) {
    const Primitive& p = g_primitive;
    // Without an entry or a known page size the coordinates stay as given, which also avoids a
    // division by zero.
    if (p.entry == nullptr || p.pageWidth <= 0 || p.pageHeight <= 0) return;
    *u = (float(p.entry->cropWidth) * *u + float(p.entry->x)) / p.pageWidth;
    *v = (float(p.entry->cropHeight) * *v + float(p.entry->y)) / p.pageHeight;
}
}  // namespace function_shapes

void GR_Draw_Vertex(float x, float y) { AddVertex(x, y, 0, 0, g_DrawColour); }
// The alpha comes from the argument, not from the global draw alpha.
void GR_Draw_Vertex_Colour(float x, float y, uint32_t col, float alpha) {
    AddVertex(x, y, 0, 0, (col & 0xFFFFFFu) | Colour_UnitToByte(alpha) << 24);
}
void GR_Draw_Vertex_Texture(float x, float y, float u, float v) {
    MapUV(&u, &v);
    AddVertex(x, y, u, v, g_DrawColour);
}
void GR_Draw_Vertex_Texture_Colour(float x, float y, float u, float v, uint32_t col, float alpha) {
    MapUV(&u, &v);
    AddVertex(x, y, u, v, (col & 0xFFFFFFu) | Colour_UnitToByte(alpha) << 24);
}

void GR_Draw_Primitive_End() {
    const Primitive& p = g_primitive;
    const int32_t n = p.count;
    int32_t prims = 0, used = 0;
    // used is the number of vertices in whole primitives: 8 vertices of kind 4 make 2 triangles
    // and use 6, and 7 of kind 2 make 3 lines and use 6. An unknown kind draws nothing.
    switch (p.kind) {
        case 1: prims = n, used = n; break;
        case 2: prims = n / 2, used = prims * 2; break;
        case 3: prims = n - 1, used = n; break;
        case 4: prims = n / 3, used = prims * 3; break;
        case 5:
        case 6: prims = n - 2, used = n; break;
        default: return;
    }
    // Strips with too few vertices come out at zero or below. Leaving here also guarantees Scan
    // its first vertex.
    if (prims < 1) return;
    // Triangles wholly beyond the view cover no pixel: they never reach
    // the batch.
    VertexScan scan;
    // Points and lines skip the scan. DrawCover, the other reader of scan, runs only for kind 4,
    // so it never sees an unfilled one.
    if (p.kind >= 4) {
        scan = Scan(p.verts, used);
        if (OffView(p.verts, scan)) return;
    }
    // Only whole primitives go to the batch, so a stray vertex of a list
    // cannot shift the triangles drawn after it.
    DeviceTexture* t = p.texture >= 0 ? GR_Texture_GetDeviceTexture(p.texture) : nullptr;
    // Only an untextured triangle list can be replaced by a cover. The strip kinds and textured
    // lists are copied below unchanged.
    if (p.kind == 4 && t == nullptr && DrawCover(p.verts, used, scan)) return;
    void* v = Graphics::AllocVerts(p.kind, t, 24, used);
    if (v != nullptr) std::memcpy(v, p.verts, size_t(used) * sizeof(V24));
}

// Keeps its value after the end, until the next begin.
int32_t GR_Primitive_Count() { return g_primitive.count; }
int32_t GR_Primitive_Texture() { return g_primitive.texture; }

// --- builtins ---

namespace function_shapes {

// Gives the builtins one common signature. The two instance arguments have no name because these
// functions draw from their arguments and the globals alone.
#define VN_SHAPE_BUILTIN(name) void name(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)

float F(int32_t argc, const RValue* args, int32_t i) { return Arg_GetFloat(argc, args, i); }
// Inline: a colour is read at every vertex of a primitive.
[[gnu::always_inline]] inline uint32_t C(int32_t argc, const RValue* args, int32_t i) {
    return uint32_t(Arg_GetInt32(argc, args, i));
}
// An outline flag read as a boolean, and one that counts only above 0.
bool B(int32_t argc, const RValue* args, int32_t i) { return Arg_GetBool(argc, args, i); }
bool Positive(int32_t argc, const RValue* args, int32_t i) { return Arg_GetFloat(argc, args, i) > 0.0f; }

// The drawing and clearing builtins leave result untouched; only the two getpixel builtins fill
// it.
VN_SHAPE_BUILTIN(F_DrawPoint) { (void)result; GR_Draw_Point(F(argc, args, 0), F(argc, args, 1)); }
VN_SHAPE_BUILTIN(F_DrawPointColour) {
    (void)result;
    GR_Draw_Point_Colour(F(argc, args, 0), F(argc, args, 1), C(argc, args, 2));
}
VN_SHAPE_BUILTIN(F_DrawLine) {
    (void)result;
    GR_Draw_Line(F(argc, args, 0), F(argc, args, 1), F(argc, args, 2), F(argc, args, 3));
}
VN_SHAPE_BUILTIN(F_DrawLineColour) {
    (void)result;
    GR_Draw_Line_Colour(F(argc, args, 0), F(argc, args, 1), F(argc, args, 2), F(argc, args, 3), C(argc, args, 4),
                        C(argc, args, 5));
}
VN_SHAPE_BUILTIN(F_DrawLineWidth) {
    (void)result;
    GR_Draw_Line_Width(F(argc, args, 0), F(argc, args, 1), F(argc, args, 2), F(argc, args, 3), F(argc, args, 4));
}
VN_SHAPE_BUILTIN(F_DrawLineWidthColour) {
    (void)result;
    GR_Draw_Line_Width_Colour(F(argc, args, 0), F(argc, args, 1), F(argc, args, 2), F(argc, args, 3), F(argc, args, 4),
                              C(argc, args, 5), C(argc, args, 6));
}
VN_SHAPE_BUILTIN(F_DrawArrow) {
    (void)result;
    GR_Draw_Arrow(F(argc, args, 0), F(argc, args, 1), F(argc, args, 2), F(argc, args, 3), F(argc, args, 4));
}
VN_SHAPE_BUILTIN(F_DrawRectangle) {
    (void)result;
    GR_Draw_Rectangle(F(argc, args, 0), F(argc, args, 1), F(argc, args, 2), F(argc, args, 3), B(argc, args, 4));
}
VN_SHAPE_BUILTIN(F_DrawRectangleColour) {
    (void)result;
    GR_Draw_Rectangle_Colour(F(argc, args, 0), F(argc, args, 1), F(argc, args, 2), F(argc, args, 3), C(argc, args, 4),
                             C(argc, args, 5), C(argc, args, 6), C(argc, args, 7), B(argc, args, 8));
}
VN_SHAPE_BUILTIN(F_DrawRoundRect) {
    (void)result;
    // Fixed radii of 10, which the core halves, so each corner curves over 5 pixels unless the
    // rectangle is smaller.
    GR_Draw_RoundRect_Ext(F(argc, args, 0), F(argc, args, 1), F(argc, args, 2), F(argc, args, 3), 10, 10,
                          B(argc, args, 4));
}
VN_SHAPE_BUILTIN(F_DrawRoundRectExt) {
    (void)result;
    // The outline flag goes through Positive, not B, so a negative number means filled here.
    // draw_triangle reads its flag the same way, while the other shapes use B.
    GR_Draw_RoundRect_Ext(F(argc, args, 0), F(argc, args, 1), F(argc, args, 2), F(argc, args, 3), F(argc, args, 4),
                          F(argc, args, 5), Positive(argc, args, 6));
}
VN_SHAPE_BUILTIN(F_DrawRoundRectColour) {
    (void)result;
    GR_Draw_RoundRect_Colour_Ext(F(argc, args, 0), F(argc, args, 1), F(argc, args, 2), F(argc, args, 3), 10, 10,
                                 C(argc, args, 4), C(argc, args, 5), B(argc, args, 6));
}
VN_SHAPE_BUILTIN(F_DrawRoundRectColourExt) {
    (void)result;
    GR_Draw_RoundRect_Colour_Ext(F(argc, args, 0), F(argc, args, 1), F(argc, args, 2), F(argc, args, 3),
                                 F(argc, args, 4), F(argc, args, 5), C(argc, args, 6), C(argc, args, 7),
                                 B(argc, args, 8));
}
VN_SHAPE_BUILTIN(F_DrawTriangle) {
    (void)result;
    GR_Draw_Triangle(F(argc, args, 0), F(argc, args, 1), F(argc, args, 2), F(argc, args, 3), F(argc, args, 4),
                     F(argc, args, 5), Positive(argc, args, 6));
}
VN_SHAPE_BUILTIN(F_DrawTriangleColour) {
    (void)result;
    GR_Draw_Triangle_Colour(F(argc, args, 0), F(argc, args, 1), F(argc, args, 2), F(argc, args, 3), F(argc, args, 4),
                            F(argc, args, 5), C(argc, args, 6), C(argc, args, 7), C(argc, args, 8), B(argc, args, 9));
}
VN_SHAPE_BUILTIN(F_DrawCircle) {
    (void)result;
    GR_Draw_Circle(F(argc, args, 0), F(argc, args, 1), F(argc, args, 2), B(argc, args, 3));
}
VN_SHAPE_BUILTIN(F_DrawCircleColour) {
    (void)result;
    GR_Draw_Circle_Colour(F(argc, args, 0), F(argc, args, 1), F(argc, args, 2), C(argc, args, 3), C(argc, args, 4),
                          B(argc, args, 5));
}
VN_SHAPE_BUILTIN(F_DrawEllipse) {
    (void)result;
    GR_Draw_Ellipse(F(argc, args, 0), F(argc, args, 1), F(argc, args, 2), F(argc, args, 3), B(argc, args, 4));
}
VN_SHAPE_BUILTIN(F_DrawEllipseColour) {
    (void)result;
    GR_Draw_Ellipse_Colour(F(argc, args, 0), F(argc, args, 1), F(argc, args, 2), F(argc, args, 3), C(argc, args, 4),
                           C(argc, args, 5), B(argc, args, 6));
}
VN_SHAPE_BUILTIN(F_DrawHealthbar) {
    (void)result;
    // The script gives only the two end colours; the middle one is their even mix, which makes the
    // bar's two blends act nearly as one from mincol to maxcol.
    const uint32_t mincol = C(argc, args, 6), maxcol = C(argc, args, 7);
    GR_Draw_Healthbar(F(argc, args, 0), F(argc, args, 1), F(argc, args, 2), F(argc, args, 3), F(argc, args, 4),
                      C(argc, args, 5), mincol, Colour_Merge(mincol, maxcol, 0.5f), maxcol, Arg_GetInt32(argc, args, 8),
                      B(argc, args, 9), B(argc, args, 10));
}
VN_SHAPE_BUILTIN(F_DrawButton) {
    (void)result;
    GR_Draw_Button(F(argc, args, 0), F(argc, args, 1), F(argc, args, 2), F(argc, args, 3), B(argc, args, 4));
}
VN_SHAPE_BUILTIN(F_DrawPath) {
    (void)result;
    CPath* path = Path_Data(Arg_GetInt32(argc, args, 0));
    if (path == nullptr) {
        Error_Raise("Trying to drawn non-existing path.");
        return;
    }
    // An absolute path is drawn at its own coordinates, and arguments 1 and 2 are not read.
    if (B(argc, args, 3)) DrawPath(*path, 0, 0, true);
    else DrawPath(*path, F(argc, args, 1), F(argc, args, 2), false);
}

VN_SHAPE_BUILTIN(F_DrawPrimitiveBegin) {
    (void)result;
    GR_Draw_Primitive_Begin(Arg_GetInt32(argc, args, 0), -1);
}
VN_SHAPE_BUILTIN(F_DrawPrimitiveBeginTexture) {
    (void)result;
    // The texture may be a table index or a page entry pointer, so it travels as a 64-bit value
    // and begin tells the two apart.
    GR_Draw_Primitive_Begin(Arg_GetInt32(argc, args, 0), Arg_GetNumberOrPtr(argc, args, 1));
}
VN_SHAPE_BUILTIN(F_DrawVertex) { (void)result; GR_Draw_Vertex(F(argc, args, 0), F(argc, args, 1)); }
VN_SHAPE_BUILTIN(F_DrawVertexColour) {
    (void)result;
    GR_Draw_Vertex_Colour(F(argc, args, 0), F(argc, args, 1), C(argc, args, 2), F(argc, args, 3));
}
VN_SHAPE_BUILTIN(F_DrawVertexTexture) {
    (void)result;
    GR_Draw_Vertex_Texture(F(argc, args, 0), F(argc, args, 1), F(argc, args, 2), F(argc, args, 3));
}
VN_SHAPE_BUILTIN(F_DrawVertexTextureColour) {
    (void)result;
    GR_Draw_Vertex_Texture_Colour(F(argc, args, 0), F(argc, args, 1), F(argc, args, 2), F(argc, args, 3),
                                  C(argc, args, 4), F(argc, args, 5));
}
VN_SHAPE_BUILTIN(F_DrawPrimitiveEnd) {
    (void)result, (void)argc, (void)args;
    GR_Draw_Primitive_End();
}

// The index is compared with argc first, so args is not read past its end. An argument passed as
// undefined counts as left out.
bool Given(int32_t argc, const RValue* args, int32_t i) {
    return i < argc && RValue_Kind(&args[i]) != VALUE_UNDEFINED;
}

// Forces full alpha, whatever the top byte of the argument holds.
VN_SHAPE_BUILTIN(F_DrawClear) { (void)result; GR_Draw_Clear(C(argc, args, 0) | 0xFF000000u); }
VN_SHAPE_BUILTIN(F_DrawClearAlpha) { (void)result; GR_Draw_Clear_Alpha(C(argc, args, 0), F(argc, args, 1)); }
VN_SHAPE_BUILTIN(F_DrawClearDepth) {
    (void)result;
    if (argc != 1) {
        Error_Raise("draw_clear_depth() - should be passed a single parameter");
        return;
    }
    GR_Draw_Clear_Depth(F(argc, args, 0));
}
VN_SHAPE_BUILTIN(F_DrawClearStencil) {
    (void)result;
    if (argc != 1) {
        Error_Raise("draw_clear_stencil() - should be passed a single parameter");
        return;
    }
    GR_Draw_Clear_Stencil(Arg_GetInt32(argc, args, 0));
}
VN_SHAPE_BUILTIN(F_DrawClearExt) {
    (void)result;
    // Colour and alpha form one value and must come together or not at all; depth and stencil are
    // each optional on their own.
    const bool col = Given(argc, args, 0), alpha = Given(argc, args, 1);
    if (col && !alpha) {
        Error_Raise("draw_clear_ext() - argument alpha must be specified if argument col is not undefined");
        return;
    }
    if (alpha && !col) {
        Error_Raise("draw_clear_ext() - argument col must be specified if argument alpha is not undefined");
        return;
    }
    const bool depth = Given(argc, args, 2), stencil = Given(argc, args, 3);
    // Arguments are converted only when they were given; the fallback values go with a flag that
    // is off.
    const uint32_t colour = col ? (C(argc, args, 0) | Colour_UnitToByte(F(argc, args, 1)) << 24) : 0;
    GR_Draw_Clear_Ext(col, colour, depth, depth ? F(argc, args, 2) : 1.0f, stencil,
                      stencil ? Arg_GetInt32(argc, args, 3) : 0);
}

// The screen pixel under a room point as surface_getpixel_ext gives it.
void ScreenPixel(int32_t argc, const RValue* args, RValue& result) {
    // Set first, so a pixel that cannot be read answers 0.
    RValue_SetReal(&result, 0);
    int32_t px = 0, py = 0;
    // Read in statements of their own, which fixes the order of the two conversions; within one
    // argument list C++ would leave it open.
    const float y = F(argc, args, 1);
    const float x = F(argc, args, 0);
    GR_View_RoomToWindow(g_ViewCurrent, x, y, &px, &py);
    uint32_t format = kSurfaceRGBA8;
    uint8_t* pixel = GR_Screen_ReadRect(px, py, 1, 1, &format);
    if (pixel == nullptr) return;
    Surface_PixelToValue(&result, pixel, format);
    // The buffer belongs to this function once it is returned, and it is freed only after the
    // value has been taken from it.
    VN_FREE(pixel);
    // Passing through 64 and then 32 unsigned bits makes a negative packed colour positive: -1
    // becomes 4294967295. Results that are arrays stay as they are.
    if (RValue_Kind(&result) == VALUE_NUMBER) RValue_SetReal(&result, double(uint32_t(int64_t(result.val))));
}

VN_SHAPE_BUILTIN(F_DrawGetPixelExt) { ScreenPixel(argc, args, result); }
// The plain form drops the alpha that the _ext form keeps: 0xFF112233 becomes 0x112233, and an
// array result is cut to its first three items.
VN_SHAPE_BUILTIN(F_DrawGetPixel) {
    ScreenPixel(argc, args, result);
    if (RValue_Kind(&result) == VALUE_NUMBER)
        RValue_SetReal(&result, double(int64_t(result.val) & 0xFFFFFF));
    else if (RValue_Kind(&result) == VALUE_ARRAY) {
        // The items are copied out first because the new array is written into the same result
        // that holds the old one.
        double reals[3];
        for (int i = 0; i < 3; ++i) reals[i] = result.pRefArray->items[i].val;
        Array_CreateFromReals(&result, 3, reals);
    }
}

}  // namespace function_shapes

void Builtins_RegisterShapes() {
    Function_Add("draw_clear", F_DrawClear, 1, 1);
    Function_Add("draw_clear_alpha", F_DrawClearAlpha, 2, 1);
    Function_Add("draw_clear_depth", F_DrawClearDepth, 1, 1);
    Function_Add("draw_clear_stencil", F_DrawClearStencil, 1, 1);
    // Registered with -1 instead of a fixed count, as its arguments may be left out; the function
    // checks for itself which were given.
    Function_Add("draw_clear_ext", F_DrawClearExt, -1, 1);
    Function_Add("draw_point", F_DrawPoint, 2, 1);
    Function_Add("draw_point_colour", F_DrawPointColour, 3, 1);
    // Both spellings of colour are registered for the same function, here and below, so a change
    // to one name's argument count has to be made to the other too.
    Function_Add("draw_point_color", F_DrawPointColour, 3, 1);
    Function_Add("draw_line", F_DrawLine, 4, 1);
    Function_Add("draw_line_colour", F_DrawLineColour, 6, 1);
    Function_Add("draw_line_color", F_DrawLineColour, 6, 1);
    Function_Add("draw_line_width", F_DrawLineWidth, 5, 1);
    Function_Add("draw_line_width_colour", F_DrawLineWidthColour, 7, 1);
    Function_Add("draw_line_width_color", F_DrawLineWidthColour, 7, 1);
    Function_Add("draw_arrow", F_DrawArrow, 5, 1);
    Function_Add("draw_rectangle", F_DrawRectangle, 5, 1);
    Function_Add("draw_rectangle_colour", F_DrawRectangleColour, 9, 1);
    Function_Add("draw_rectangle_color", F_DrawRectangleColour, 9, 1);
    Function_Add("draw_roundrect", F_DrawRoundRect, 5, 1);
    Function_Add("draw_roundrect_ext", F_DrawRoundRectExt, 7, 1);
    Function_Add("draw_roundrect_colour", F_DrawRoundRectColour, 7, 1);
    Function_Add("draw_roundrect_color", F_DrawRoundRectColour, 7, 1);
    Function_Add("draw_roundrect_colour_ext", F_DrawRoundRectColourExt, 9, 1);
    Function_Add("draw_roundrect_color_ext", F_DrawRoundRectColourExt, 9, 1);
    Function_Add("draw_triangle", F_DrawTriangle, 7, 1);
    Function_Add("draw_triangle_colour", F_DrawTriangleColour, 10, 1);
    Function_Add("draw_triangle_color", F_DrawTriangleColour, 10, 1);
    Function_Add("draw_circle", F_DrawCircle, 4, 1);
    Function_Add("draw_circle_colour", F_DrawCircleColour, 6, 1);
    Function_Add("draw_circle_color", F_DrawCircleColour, 6, 1);
    Function_Add("draw_ellipse", F_DrawEllipse, 5, 1);
    Function_Add("draw_ellipse_colour", F_DrawEllipseColour, 7, 1);
    Function_Add("draw_ellipse_color", F_DrawEllipseColour, 7, 1);
    Function_Add("draw_healthbar", F_DrawHealthbar, 11, 1);
    Function_Add("draw_button", F_DrawButton, 5, 1);
    Function_Add("draw_path", F_DrawPath, 4, 1);
}

void Builtins_RegisterPrimitives() {
    Function_Add("draw_primitive_begin", F_DrawPrimitiveBegin, 1, 1);
    Function_Add("draw_primitive_begin_texture", F_DrawPrimitiveBeginTexture, 2, 1);
    Function_Add("draw_vertex", F_DrawVertex, 2, 1);
    Function_Add("draw_vertex_colour", F_DrawVertexColour, 4, 1);
    Function_Add("draw_vertex_color", F_DrawVertexColour, 4, 1);
    Function_Add("draw_vertex_texture", F_DrawVertexTexture, 4, 1);
    Function_Add("draw_vertex_texture_colour", F_DrawVertexTextureColour, 6, 1);
    Function_Add("draw_vertex_texture_color", F_DrawVertexTextureColour, 6, 1);
    Function_Add("draw_primitive_end", F_DrawPrimitiveEnd, 0, 1);
}

void Builtins_RegisterGetPixel() {
    Function_Add("draw_getpixel", F_DrawGetPixel, 2, 1);
    Function_Add("draw_getpixel_ext", F_DrawGetPixelExt, 2, 1);
}
