// The GUI size and the window-to-GUI transform, and the application surface
// switches, shared by the platform builtins and the room drawing's GUI pass.
// Main thread only.
#pragma once

#include <cstdint>

constexpr float kGuiNoOffset = 2147483648.0f;

struct GuiState {
    int32_t width = -1, height = -1;     // -1: no GUI size set
    float xScale = 1.0f, yScale = 1.0f;
    float xOffset = kGuiNoOffset, yOffset = kGuiNoOffset;  // maximised mode only
    bool maximised = false;
    bool passActive = false;             // the room drawing's GUI pass runs
    float m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
};
extern GuiState g_Gui;

struct ApplicationSurfaceState {
    bool enabled = true;
    bool drawn = true;
    bool keepAspect = false;          // the keep-aspect-ratio option
    bool activeLastFrame = true;      // the surface was enabled in the previous frame
    int32_t savedWidth = 0, savedHeight = 0;
};
extern ApplicationSurfaceState g_AppSurface;
// The application surface's id and size (0xFEEEDEAD and -1 at start; the
// surface code sets them, Graphics/AppSurface.h).
extern int32_t g_ApplicationSurface;
extern int32_t g_ApplicationSurfaceWidth;
extern int32_t g_ApplicationSurfaceHeight;

// Start values (GUI size unset, identity transform, surface enabled and drawn).
void GUI_Reset();
// The transform of a window point, in floats, without rounding. The room
// drawing's GUI pass keeps the matrix (GUI_ComputeTransform).
float GUI_WindowToGUIX(float x, float y);
float GUI_WindowToGUIY(float x, float y);
void GUI_TransformPoint(float x, float y, float* outX, float* outY);
// The window rectangle (client pixels) the application surface is drawn in.
void GUI_ApplicationPosition(float* left, float* top, float* right, float* bottom);
// The application surface's size, false when it does not exist.
bool GUI_ApplicationSurfaceSize(int32_t* width, int32_t* height);
