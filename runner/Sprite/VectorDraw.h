// The vector shape renderer's entry points besides the sprite's frame
// drawers (CSprite::DrawSWF, CSprite::DrawSVG).
//
// Main thread only.
#pragma once

#include <cstdint>

struct CSprite;
struct DeviceTexture;
struct VectorShape;

// Draws a shape through matrix (row-major, x' = m0 x + m4 y + m12) with the
// colour transform (multipliers, 256 = 1.0, and offsets, r, g, b, a) after
// folding in colour (0xAARRGGBB as the draw colour with alpha on top).
void VectorShape_Draw(const CSprite* sprite, const VectorShape* shape, const float* matrix, float aaScale, bool aa,
                      bool textured, uint32_t colour, const int32_t mul[4], const int32_t add[4],
                      DeviceTexture* baseTexture, float baseU, float baseV);
// Per channel ((v x mul) >> 8) + add, clamped to 0..255.
uint32_t VectorDraw_TransformColour(uint32_t v, const int32_t mul[4], const int32_t add[4]);
// The sprite matrix of a frame draw (SWF: file units of 0.05 pixels).
void VectorDraw_SpriteMatrix(float* out, bool swf, float xo, float yo, float x, float y, float xs, float ys,
                             float angle);
