// What the room draw reads of the active camera.
#pragma once

class CInstance;

// The active camera's view size; false when no camera is active.
bool RoomDraw_ActiveCameraViewSize(float* width, float* height);
