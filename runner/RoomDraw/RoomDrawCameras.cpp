// Until cameras and the application surface's life exist, the room draw
// sees no camera (views draw with whatever view is current), rectangle
// views set the renderer's view area, the application surface is left as it
// is and is not copied.
#include "runner/RoomDraw/RoomDrawCameras.h"

#include "runner/Graphics/DeviceTexture.h"
#include "runner/RoomDraw/ElementDraw.h"
#include "runner/RoomDraw/RoomDraw.h"

bool RoomDraw_ActiveCameraViewSize(float*, float*) { return false; }
bool RoomDraw_SetActiveCamera(int32_t) { return false; }
void RoomDraw_ClearActiveCamera() {}
void RoomDraw_BeginActiveCamera() {}
void RoomDraw_EndActiveCamera() {}
void RoomDraw_EndDefaultCamera() {}
void RoomDraw_UpdateCamera(int32_t) {}
bool RoomDraw_CameraView(int32_t, float*, float*, float*, float*, float*) { return false; }
void RoomDraw_ApplyRectView(float x, float y, float w, float h, float angle) {
    GR_SetOrthoCamera(x, y, w, h, angle);
    g_RoomDraw.viewArea[0] = x;
    g_RoomDraw.viewArea[1] = y;
    g_RoomDraw.viewArea[2] = x + w;
    g_RoomDraw.viewArea[3] = y + h;
}
void RoomDraw_AppSurfaceFrameStart() {}
void RoomDraw_AppSurfaceToWindow(int32_t, int32_t, int32_t, int32_t, int32_t, bool) {}

CInstance* RoomDraw_MethodSelf() { return Layer_EnsureScriptInstance(); }
