// Fewer triangles for frozen lists of flat opaque rectangles. A triangle
// list whose every six vertices are two triangles tiling one axis-aligned
// rectangle in one colour of full alpha (strands of square cells, tiles of
// boxes) draws the same pixels as a cover of the same area by fewer
// rectangles, as long as
//  - drawing such a pixel again over itself leaves it as it was (no user
//    shader, blending off or a blend whose result is the source for a source
//    alpha of 1, no fog, lighting, stencil, culling or wireframe), and
//  - a vertex's screen x depends on its x alone and its screen y on its y
//    alone (the world x view x projection matrix neither rotates nor skews
//    and its w is the same everywhere), so that the rasteriser's half-open
//    spans of touching or overlapping rectangles join exactly.
// The cover keeps the list's order and merges a rectangle into the one
// before it (same colour) when their union is that rectangle or a
// rectangle, so no other colour ever moves across it.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <vector>

namespace rect_cover {

struct Rect {
    float x0, y0, x1, y1;
    uint32_t colour;  // the colour element's bytes as one word
};

// The cover of count vertices of stride bytes (position float2 at posOffset,
// colour word at colourOffset) into out; false (out cleared) when the list
// is not made of such rectangles: count not a multiple of 6, a pair of
// triangles that does not tile its box, an empty or not finite box, a
// colour that changes within a rectangle or an alpha below 255.
bool Build(const uint8_t* data, uint32_t stride, uint32_t count, uint32_t posOffset, uint32_t colourOffset,
           std::vector<Rect>& out);

// True when the current states and matrices draw a cover exactly as the
// list it covers (see above).
bool DrawsExactly();

}  // namespace rect_cover
