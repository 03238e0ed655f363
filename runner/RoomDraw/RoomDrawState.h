// The room draw's global state, the GUI transform computed from the window,
// the application surface and the GUI settings, and the room-to-window
// transform: what the rooms, the layer elements and the UI layers below the
// draw pass read (the GUI area a layer or panel lays out in).
//
// Main thread only.
#pragma once

// The global draw state. The port scale (view-port pixels to
// application-surface pixels) is the window's g_ViewPortScaleX and Y.
struct RoomDrawState {
    float viewArea[4] = {0, 0, 0, 0};  // left, top, right, bottom in room units
    void* viewSurfaceInUse = nullptr;
    bool inGui = false;
    float windowToGui[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float guiView[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float guiArea[4] = {0, 0, 0, 0};
    bool guiValid = false;  // guiView and guiArea hold a computed transform
};
extern RoomDrawState g_RoomDraw;

// The GUI transform: the GUI view matrix, the window-to-GUI matrix, the scale
// and the offset. False, with nothing written, when the application
// surface's rectangle is empty or the GUI size is 0 (the previous transform
// stays in force).
bool GUI_ComputeTransform(float view[16], float windowToGui[16], float* sx, float* sy, float* ox, float* oy);
// The GUI area in GUI units (left, top, right, bottom).
void GUI_GetVisibleRect(float out[4]);

// A room point through the current view matrix to window pixels, centred
// on the application surface's rectangle in the window.
float Room_ToWindowX(float x, float y);
float Room_ToWindowY(float x, float y);
