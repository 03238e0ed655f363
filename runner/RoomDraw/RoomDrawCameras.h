// What the room draw uses of cameras and of the application surface, in
// one place: the active camera, the view cameras' scripts and matrices, the
// rectangle view, and the application surface's frame start and copy.
//
// Main thread only.
#pragma once

#include <cstdint>

class CInstance;

// The active camera's view size; false when no camera is active.
bool RoomDraw_ActiveCameraViewSize(float* width, float* height);
// The active camera becomes the camera with this id (none when it names no
// camera); false when there is then no active camera.
bool RoomDraw_SetActiveCamera(int32_t id);
void RoomDraw_ClearActiveCamera();
// The active camera's begin script, then its matrices made current.
void RoomDraw_BeginActiveCamera();
void RoomDraw_EndActiveCamera();
// The default camera's end script.
void RoomDraw_EndDefaultCamera();
// Updates the camera with this id (following, update script) when it exists.
void RoomDraw_UpdateCamera(int32_t id);
// The camera's view rectangle and angle; false when it does not exist.
bool RoomDraw_CameraView(int32_t id, float* x, float* y, float* w, float* h, float* angle);
// The default camera set to the rectangle and applied.
void RoomDraw_ApplyRectView(float x, float y, float w, float h, float angle);
// The application surface created, resized or freed as its settings ask.
void RoomDraw_AppSurfaceFrameStart();
// Copies the application surface into the window rectangle.
void RoomDraw_AppSurfaceToWindow(int32_t surface, int32_t x, int32_t y, int32_t w, int32_t h, bool keepAspect);
