#include "runner/IO/Quor_GUI.h"

#include "runner/IO/GR_Window.h"

GuiState g_Gui;
ApplicationSurfaceState g_AppSurface;
int32_t g_ApplicationSurface = static_cast<int32_t>(0xFEEEDEAD);
int32_t g_ApplicationSurfaceWidth = -1;
int32_t g_ApplicationSurfaceHeight = -1;

void GUI_Reset() {
    g_Gui = GuiState{};
    g_AppSurface = ApplicationSurfaceState{};
}

bool GUI_ApplicationSurfaceSize(int32_t* width, int32_t* height) {
    if (!g_AppSurface.enabled || g_ApplicationSurfaceWidth <= 0 || g_ApplicationSurfaceHeight <= 0) return false;
    *width = g_ApplicationSurfaceWidth;
    *height = g_ApplicationSurfaceHeight;
    return true;
}

// Where the application surface is shown in the window: the window's own
// rectangle (letterboxed with keep-aspect), so the GUI and
// application_get_position agree with the drawing.
void GUI_ApplicationPosition(float* left, float* top, float* right, float* bottom) {
    GR_Window_GetAppSurfaceRect(left, top, right, bottom);
}

float GUI_WindowToGUIX(float x, float y) { return x * g_Gui.m[0][0] + y * g_Gui.m[1][0] + g_Gui.m[3][0]; }
float GUI_WindowToGUIY(float x, float y) { return x * g_Gui.m[0][1] + y * g_Gui.m[1][1] + g_Gui.m[3][1]; }

void GUI_TransformPoint(float x, float y, float* outX, float* outY) {
    *outX = GUI_WindowToGUIX(x, y);
    *outY = GUI_WindowToGUIY(x, y);
}
