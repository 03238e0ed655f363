/*
 * Computes how GUI coordinates map to the window and back, and holds the state the room draw's
 * code shares. One function turns the window size, the GUI settings and the application surface's
 * rectangle into a view matrix and its inverse. The visible GUI area is worked out from that same
 * transform, so the two agree. The last two functions take room positions to window positions
 * through the view matrix in force, so their answer depends on when they are called.
 */
#include "runner/RoomDraw/RoomDrawState.h"

#include <cmath>
#include <cstdint>

#include "runner/Graphics/Graphics.h"
#include "runner/Graphics/Matrix.h"
#include "runner/Graphics/SurfaceTable.h"
#include "runner/Graphics_API/DirectX11/DX11_Globals.h"
#include "runner/IO/GR_Window.h"
#include "runner/IO/Quor_GUI.h"

RoomDrawState g_RoomDraw;

namespace room_draw_state {

float WindowWidth() { return static_cast<float>(g_BackBufferWidth); }
float WindowHeight() { return static_cast<float>(g_BackBufferHeight); }

bool AppSurfaceOn() { return g_AppSurface.enabled && GR_Surface_Exists(g_ApplicationSurface); }

// Drops the fraction, so callers floor or ceil first. Values that are not finite or do not fit
// give 0, since casting them would be undefined.
int32_t FloorToInt(double v) {
    if (!std::isfinite(v) || v >= 2147483647.0 || v <= -2147483648.0) return 0;
    return static_cast<int32_t>(v);
}

// The application surface's rectangle in the window: its corner and its
// half sizes in whole pixels.
void AppSurfaceCentre(float* cx, float* cy) {
    float l, t, r, b;
    // The halves are cut to whole pixels: a rectangle from 0 to 1281 has its centre at 640.
    GR_Window_GetAppSurfaceRect(&l, &t, &r, &b);
    *cx = l + static_cast<float>(static_cast<int64_t>(r - l) / 2);
    *cy = t + static_cast<float>(static_cast<int64_t>(b - t) / 2);
}

}  // namespace room_draw_state

// Returns false, with no output written, when no usable scale exists; callers then keep the
// previous transform.
bool GUI_ComputeTransform(float view[16], float windowToGui[16], float* sx, float* sy, float* ox, float* oy) {
    const float ww = room_draw_state::WindowWidth(), wh = room_draw_state::WindowHeight();
    float gw, gh;
    // A negative GUI size means none was set: the application surface's size is used, or the
    // window's without one. Width and height are decided separately.
    if (g_Gui.width >= 0) {
        gw = static_cast<float>(g_Gui.width);
    } else {
        gw = room_draw_state::AppSurfaceOn() ? static_cast<float>(GR_Surface_GetWidth(g_ApplicationSurface)) : ww;
    }
    if (g_Gui.height >= 0) {
        gh = static_cast<float>(g_Gui.height);
    } else {
        gh = room_draw_state::AppSurfaceOn() ? static_cast<float>(GR_Surface_GetHeight(g_ApplicationSurface)) : wh;
    }
    float x1, y1, x2, y2;
    GR_Window_GetAppSurfaceRect(&x1, &y1, &x2, &y2);
    const float aw = x2 - x1, ah = y2 - y1;
    float scaleX, scaleY, offsetX, offsetY;
    // A maximised GUI takes its scale from the settings and starts at the window's top left corner
    // plus any offset, instead of being fitted to the application surface's rectangle.
    if (g_Gui.maximised) {
        offsetX = -std::floor(ww * 0.5f) + (g_Gui.xOffset != kGuiNoOffset ? g_Gui.xOffset : 0.0f);
        offsetY = -std::floor(wh * 0.5f) + (g_Gui.yOffset != kGuiNoOffset ? g_Gui.yOffset : 0.0f);
        scaleX = g_Gui.xScale;
        scaleY = g_Gui.yScale;
    } else {
        // A minimised window (empty rectangle) or a GUI size of 0 has no
        // transform.
        if (!(aw > 0) || !(ah > 0) || !(gw > 0) || !(gh > 0)) return false;
        // A 640 wide GUI in a 1280 wide rectangle gets scale 2 and offset -640, so GUI x 0 to 640
        // covers -640 to 640 around the centre.
        scaleX = aw / gw;
        scaleY = ah / gh;
        offsetX = -aw / 2.0f;
        offsetY = -ah / 2.0f;
    }
    if (!(scaleX != 0) || !(scaleY != 0) || !std::isfinite(scaleX) || !std::isfinite(scaleY) ||
        !std::isfinite(offsetX) || !std::isfinite(offsetY))
        return false;
    Matrix_Identity(view);
    view[0] = scaleX;
    view[5] = scaleY;
    view[12] = offsetX;
    view[13] = offsetY;
    view[14] = 16000.0f;
    Matrix_Identity(windowToGui);
    windowToGui[0] = 1.0f / scaleX;
    windowToGui[5] = 1.0f / scaleY;
    // Undoes centring, offset and scale at once. In a 1600 wide window with that scale and offset
    // this is -(800 - 640) / 2 = -80, so window x 160 gives 80 - 80 = 0.
    windowToGui[12] = -(ww / 2.0f + offsetX) / scaleX;
    windowToGui[13] = -(wh / 2.0f + offsetY) / scaleY;
    windowToGui[14] = -1.0f;
    *sx = scaleX;
    *sy = scaleY;
    *ox = offsetX;
    *oy = offsetY;
    return true;
}

void GUI_GetVisibleRect(float out[4]) {
    float view[16], inverse[16], sx, sy, ox, oy;
    if (!GUI_ComputeTransform(view, inverse, &sx, &sy, &ox, &oy)) {
        // Without a transform the last stored area is returned, so out may be that very array.
        for (int k = 0; k < 4; ++k) out[k] = g_RoomDraw.guiArea[k];
        return;
    }
    const double ww = room_draw_state::WindowWidth(), wh = room_draw_state::WindowHeight();
    // Takes the window's edges back to GUI units and rounds outwards, so partly visible units
    // count. The 1600 wide example gives -80 to 720, wider than the GUI itself.
    out[0] = static_cast<float>(room_draw_state::FloorToInt(std::floor((-ww / 2 - ox) / sx)));
    out[2] = static_cast<float>(room_draw_state::FloorToInt(std::ceil((ww / 2 - ox) / sx)));
    out[1] = static_cast<float>(room_draw_state::FloorToInt(std::floor((-wh / 2 - oy) / sy)));
    out[3] = static_cast<float>(room_draw_state::FloorToInt(std::ceil((wh / 2 - oy) / sy)));
}

// View space is centred on the origin, so the application surface's centre in the window is added
// last. The y term matters only when the view is rotated or skewed.
float Room_ToWindowX(float x, float y) {
    float v[16], cx, cy;
    Graphics::GetMatrix(Graphics::kMatrixView, v);
    room_draw_state::AppSurfaceCentre(&cx, &cy);
    return x * v[0] + y * v[4] + v[12] + cx;
}

float Room_ToWindowY(float x, float y) {
    float v[16], cx, cy;
    Graphics::GetMatrix(Graphics::kMatrixView, v);
    room_draw_state::AppSurfaceCentre(&cx, &cy);
    return x * v[1] + y * v[5] + v[13] + cy;
}
