// The vector shape renderer's entry points besides the sprite's frame
// drawers (CSprite::DrawSWF, CSprite::DrawSVG and the object and shape
// drawers under them).
//
// Main thread only.
#pragma once

#include <cstdint>

struct CSprite;
struct DeviceTexture;
struct DeviceVertexBuffer;
struct VectorShape;

// Draws a shape through matrix (row-major, x' = m0 x + m4 y + m12) with the
// colour transform (multipliers, 256 = 1.0, and offsets, r, g, b, a) after
// folding in colour (0xAARRGGBB as the draw colour with alpha on top).
// gradientBase maps gradient space to ramp texture space (its scale m0, m5
// and offset m12, m13 are used).
void VectorShape_Draw(const CSprite* sprite, const VectorShape* shape, const float* matrix, float aaScale, bool aa,
                      bool textured, const float* gradientBase, uint32_t colour, const int32_t mul[4],
                      const int32_t add[4], DeviceTexture* baseTexture, float baseU, float baseV);
// Fills a new device vertex buffer with the shape's triangles in shape
// coordinates (fringe at aaScale, z 0) under the final colour transform;
// false when nothing was built (no triangles, or the buffer was refused).
bool VectorShape_BuildBuffer(const CSprite* sprite, DeviceVertexBuffer** out, int32_t* vertexCount,
                             const VectorShape* shape, float aaScale, bool aa, bool textured,
                             const float* gradientBase, const int32_t mul[4], const int32_t add[4],
                             DeviceTexture* baseTexture, float baseU, float baseV);
// The gradient base matrix: gradient units of 1/32768 of the ramp, centred.
extern const float kVectorGradientBase[16];
// Per channel ((v x mul) >> 8) + add, clamped to 0..255.
uint32_t VectorDraw_TransformColour(uint32_t v, const int32_t mul[4], const int32_t add[4]);
// The sprite matrix of a frame draw (SWF: file units of 0.05 pixels).
void VectorDraw_SpriteMatrix(float* out, bool swf, float xo, float yo, float x, float y, float xs, float ys,
                             float angle);
