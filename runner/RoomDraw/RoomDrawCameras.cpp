#include "runner/RoomDraw/RoomDrawCameras.h"

#include "runner/RoomDraw/ElementDraw.h"
#include "runner/RoomDraw/RoomDraw.h"

bool RoomDraw_ActiveCameraViewSize(float*, float*) { return false; }

CInstance* RoomDraw_MethodSelf() { return Layer_EnsureScriptInstance(); }
