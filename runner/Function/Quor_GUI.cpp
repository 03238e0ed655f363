/*
 * Maps window positions to GUI coordinates with a matrix kept in g_Gui.m. GUI_ComputeMatrices
 * rebuilds it from the window size, the displayed application surface and the GUI settings, while
 * the point functions only read it. A change to any of those inputs therefore shows in converted
 * points only after the matrix is computed again.
 */
#include "runner/Function/Quor_GUI.h"

#include <cmath>

#include "runner/IO/GR_Window.h"
#include "runner/StartUp.h"

GuiState g_Gui;
ApplicationSurfaceState g_AppSurface;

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

void GUI_ComputeMatrices() {
    float (&m)[4][4] = g_Gui.m;
    m[0][0] = m[1][1] = m[2][2] = m[3][3] = 1.0f;
    m[0][1] = m[0][2] = m[0][3] = m[1][0] = m[1][2] = m[1][3] = m[2][0] = m[2][1] = m[2][3] = 0.0f;
    m[3][0] = m[3][1] = m[3][2] = 0.0f;
    const float ww = static_cast<float>(GR_Window_GetWidth());
    const float wh = static_cast<float>(GR_Window_GetHeight());
    if (g_Gui.maximised) {
        // A zero scale counts as 1, which keeps the divisions below finite.
        const float sx = g_Gui.xScale != 0.0f ? g_Gui.xScale : 1.0f;
        const float sy = g_Gui.yScale != 0.0f ? g_Gui.yScale : 1.0f;
        const float ox = g_Gui.xOffset == kGuiNoOffset ? 0.0f : g_Gui.xOffset;
        const float oy = g_Gui.yOffset == kGuiNoOffset ? 0.0f : g_Gui.yOffset;
        m[0][0] = 1.0f / sx;
        m[1][1] = 1.0f / sy;
        // The fraction is the half pixel of an odd window size. With ww 1281, scale 2 and no
        // offset, the shift is -(0.5 + 0) / 2 = -0.25.
        m[3][0] = -((ww / 2.0f - std::floor(ww / 2.0f)) + ox) / sx;
        m[3][1] = -((wh / 2.0f - std::floor(wh / 2.0f)) + oy) / sy;
        return;
    }
    float l, t, r, b;
    GUI_ApplicationPosition(&l, &t, &r, &b);
    const float aw = r - l, ah = b - t;
    // With nothing displayed the identity set above stays, so window positions pass through
    // unchanged.
    if (aw <= 0.0f || ah <= 0.0f) return;
    float gw = ww, gh = wh;
    int32_t sw = 0, sh = 0;
    // An explicit GUI size counts only when both sides are set; otherwise the surface size is
    // used, then the window size.
    if (g_Gui.width >= 0 && g_Gui.height >= 0) {
        gw = static_cast<float>(g_Gui.width);
        gh = static_cast<float>(g_Gui.height);
    } else if (GUI_ApplicationSurfaceSize(&sw, &sh)) {
        gw = static_cast<float>(sw);
        gh = static_cast<float>(sh);
    }
    m[0][0] = gw / aw;
    m[1][1] = gh / ah;
    // Half the spare width is the left margin. For window 1000, shown width 800 and GUI 400, the
    // scale is 0.5 and the shift -50, so x 100 gives 0 and x 900 gives 400.
    m[3][0] = -((ww - aw) / 2.0f) * gw / aw;
    m[3][1] = -((wh - ah) / 2.0f) * gh / ah;
}

float GUI_WindowToGUIX(float x, float y) { return x * g_Gui.m[0][0] + y * g_Gui.m[1][0] + g_Gui.m[3][0]; }
float GUI_WindowToGUIY(float x, float y) { return x * g_Gui.m[0][1] + y * g_Gui.m[1][1] + g_Gui.m[3][1]; }

void GUI_TransformPoint(float x, float y, float* outX, float* outY) {
    *outX = GUI_WindowToGUIX(x, y);
    *outY = GUI_WindowToGUIY(x, y);
}
