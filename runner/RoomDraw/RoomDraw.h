// The room draw pass: the frame's draw of the current room (the Pre-Draw
// events, every visible view through its camera into the application
// surface, the Post-Draw events, the copy to the window and the GUI pass),
// the event passes over the layers, the layer walk with its scripts, effect
// hooks, shaders and clip rectangles, and the GUI transform.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "runner/Code/RValue.h"
#include "runner/RoomDraw/RoomDrawState.h"

struct CLayer;
struct CLayerElementBase;
class CInstance;

// Event sub-types of the Draw event.
constexpr int32_t kDrawSubDraw = 0;
constexpr int32_t kDrawSubGui = 64;
constexpr int32_t kDrawSubBegin = 72;
constexpr int32_t kDrawSubEnd = 73;
constexpr int32_t kDrawSubGuiBegin = 74;
constexpr int32_t kDrawSubGuiEnd = 75;
constexpr int32_t kDrawSubPreDraw = 76;
constexpr int32_t kDrawSubPostDraw = 77;


void DrawRoom();
void DrawTheRoom(const float area[4], float width, float height);
void Room_UpdateViewCameras();
bool Room_PreDrawPass(const float rect[4], int32_t type, int32_t sub, bool clear);
void Room_DrawEventPass(const float rect[4], int32_t type, int32_t sub, int32_t kindMask);
void Room_DrawLayers(const float area[4], int32_t kindMask);
void Layer_CallEffectHook(CLayer* layer, const char* name, int32_t type, int32_t sub);
void Layer_RunScript(int32_t layerId, const RValue* script, int32_t type, int32_t sub);
void Layer_SetShader(int32_t shader);

// The GUI transform (RoomDrawState.h) applied, and the GUI pass's view
// restored.
void GUI_ApplyMatrices();
void GUI_RestoreView();

// Layer shader changes, one entry a call, seen by a test hook before the
// shader is set or reset.
struct RoomDrawCall {
    int32_t kind;  // 0 shader_set, 1 shader_reset
    int32_t value; // shader id or layer id
    const char* name;
};
void RoomDraw_SetCallRecorder(void (*recorder)(const RoomDrawCall& call));

// Installs DrawRoom as the frame's draw.
void RoomDraw_Install();
