// The room draw's element dispatch, clip scissors and draw depth.
//
// Main thread only.
#pragma once

#include <cstdint>

struct CLayer;
struct CLayerElementBase;
class CInstance;

// Draws one element by its kind; false when the layer's walk ends here (a
// deactivated instance on a room layer).
bool RoomDraw_DrawElement(const float area[4], CLayer* layer, CLayerElementBase* element);
// The scissor of an element's clip rectangle (left, top, right, bottom in
// layer units) on its layer.
void RoomDraw_SetClipScissor(const CLayer* layer, const float clip[4]);
// The scissor rectangle (x, y, w, h) RoomDraw_SetClipScissor sets; exposed
// for tests.
void RoomDraw_ClipScissorRect(const CLayer* layer, const float clip[4], int32_t out[4]);
// The draw depth: the forced depth when one is on, else depth clamped to
// -16000..16000.
void RoomDraw_SetDrawDepth(float depth);
// Whether a forced draw depth is on, and its value.
bool RoomDraw_ForcedDepth(float* depth);
// shader_reset after a layer with a shader.
void Layer_ResetShader();
