// The room draw's use of the camera manager and the application surface.
#include "runner/RoomDraw/RoomDrawCameras.h"

#include "runner/Graphics/AppSurface.h"
#include "runner/Graphics/Camera.h"
#include "runner/Graphics/Graphics.h"
#include "runner/RoomDraw/RoomDraw.h"

// The outputs stay untouched when no camera is active, so a caller can load them with a fallback
// size and ignore the result.
bool RoomDraw_ActiveCameraViewSize(float* width, float* height) {
    CCamera* c = g_CameraManager.GetActiveCamera();
    if (c == nullptr) return false;
    *width = c->viewWidth;
    *height = c->viewHeight;
    return true;
}

// The manager is asked again after the set, so the result tells whether a camera is active now.
// DrawView uses that to choose between the camera's size and the size of its port or surface.
bool RoomDraw_SetActiveCamera(int32_t id) {
    g_CameraManager.SetActiveCamera(id);
    return g_CameraManager.GetActiveCamera() != nullptr;
}

void RoomDraw_ClearActiveCamera() { g_CameraManager.activeCamera = nullptr; }

void RoomDraw_BeginActiveCamera() {
    if (CCamera* c = g_CameraManager.GetActiveCamera()) c->Begin();
    // The begin script may have changed the active camera.
    if (CCamera* c = g_CameraManager.GetActiveCamera()) c->Apply();
}

void RoomDraw_EndActiveCamera() {
    if (CCamera* c = g_CameraManager.GetActiveCamera()) c->End();
}

// Tries defaultCameraId first, then the manager's own default camera; with neither, no end script
// runs. The active camera plays no part here.
void RoomDraw_EndDefaultCamera() {
    CCamera* c = g_CameraManager.GetCamera(defaultCameraId);
    if (c == nullptr) c = g_CameraManager.GetDefaultCamera();
    if (c != nullptr) c->End();
}

void RoomDraw_UpdateCamera(int32_t id) {
    if (CCamera* c = g_CameraManager.GetCamera(id)) c->Update();
}

// Writes its outputs only on success. Room_UpdateViewCameras counts on that: it loads them with
// the room view's own rectangle before calling.
bool RoomDraw_CameraView(int32_t id, float* x, float* y, float* w, float* h, float* angle) {
    CCamera* c = g_CameraManager.GetCamera(id);
    if (c == nullptr) return false;
    *x = c->viewX;
    *y = c->viewY;
    *w = c->viewWidth;
    *h = c->viewHeight;
    *angle = c->angle;
    return true;
}

void RoomDraw_ApplyRectView(float x, float y, float w, float h, float angle) {
    Camera_ApplyRectView(x, y, w, h, angle);
}

void RoomDraw_AppSurfaceFrameStart() { AppSurface_FrameStart(); }

void RoomDraw_AppSurfaceToWindow(int32_t surface, int32_t x, int32_t y, int32_t w, int32_t h, bool keepAspect) {
    AppSurface_DrawToWindow(surface, x, y, w, h, keepAspect, true);
}
