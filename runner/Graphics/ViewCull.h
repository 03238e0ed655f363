// Skipping geometry that cannot reach a pixel: a box of 2D positions whose
// every point lies beyond one side of the clip volume under the current
// world x view x projection draws nothing, so a draw of it need not reach
// the device. Only the built-in programs are trusted to place vertices by
// that matrix (a user shader may move them anywhere).
//
// Main thread only.
#pragma once

#include <cstdint>

namespace view_cull {

// The box of the 2D positions (the first two floats of a float2 or float3
// position element at offset bytes into each vertex of stride bytes) of
// count vertices; false when there is none or a position is not finite.
bool PositionBox(const uint8_t* data, uint32_t stride, uint32_t offset, uint32_t count, float box[4]);

// True when the box (x0, y0, x1, y1) of positions at depth z lies wholly
// outside the clip volume's left, right, top or bottom side with the
// current matrices and no user shader; false whenever that cannot be shown
// (a projection that divides by depth behind the eye, a matrix whose x, y
// or w depend on z in a way the box cannot bound, not finite values).
bool BoxOffView(const float box[4], float z);

// The box of the positions of the next frozen vertex buffer draw (null:
// not known). Graphics::SubmitVertexBuffer and SubmitIndexedVertexBuffer
// take it (whether they draw or not) and tell the device where the draw
// lands, in normalised device coordinates (see BoxBounds).
void SetSubmitBox(const float* box);
bool TakeSubmitBounds(float ndc[4]);

// The normalised device coordinates (x0, y0, x1, y1) that positions inside
// the box at depth z reach with the current matrices and no user shader;
// false when that cannot be shown (as for BoxOffView).
bool BoxBounds(const float box[4], float z, float ndc[4]);

}  // namespace view_cull
