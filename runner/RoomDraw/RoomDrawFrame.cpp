// The frame's draw: views, the copy to the window, the GUI pass and the GUI
// transform.
#include <cmath>

#include "runner/Code/Error.h"
#include "runner/Debug/ProfileScope.h"
#include "runner/Graphics/Shapes.h"
#include "runner/IO/Quor_GUI.h"
#include "runner/UILayer/UILayer.h"
#include "runner/Graphics/AppSurface.h"
#include "runner/Graphics/Camera.h"
#include "runner/Graphics/DeviceTexture.h"
#include "runner/Graphics/DrawState.h"
#include "runner/Graphics/Graphics.h"
#include "runner/Graphics/Matrix.h"
#include "runner/Graphics/SurfaceTable.h"
#include "runner/Graphics/TextureTable.h"
#include "runner/Graphics_API/DirectX11/DX11_Globals.h"
#include "runner/IO/GR_Window.h"
#include "runner/Room/LayerScripts.h"
#include "runner/Room/Layers.h"
#include "runner/Room/Room.h"
#include "runner/RoomDraw/RoomDraw.h"
#include "runner/RoomDraw/RoomDrawCameras.h"
#include "runner/Run/FrameOrder.h"
#include "runner/Run/FrameStages.h"
#include "runner/Run/GlobalVariables.h"
#include "runner/Sprite/Sprite_Class.h"
#include "runner/Support/Timing.h"

namespace {

float WindowWidth() { return static_cast<float>(g_BackBufferWidth); }
float WindowHeight() { return static_cast<float>(g_BackBufferHeight); }
int32_t WindowWidthInt() { return static_cast<int32_t>(g_BackBufferWidth); }
int32_t WindowHeightInt() { return static_cast<int32_t>(g_BackBufferHeight); }

// Both tests are needed: the setting can be on while the surface does not exist, and then the room
// is drawn straight into the window.
bool AppSurfaceOn() { return g_AppSurface.enabled && GR_Surface_Exists(g_ApplicationSurface); }

// A float rounded half up and truncated, 0 for what no int32 holds.
int32_t PortPixel(float v) {
    const float r = v + 0.5f;
    // The test comes before the cast because converting a float outside the int32 range is
    // undefined. The bound is the largest float below 2^31, so a huge or NaN port edge becomes 0.
    if (!std::isfinite(r) || r >= 2147483520.0f || r <= -2147483520.0f) return 0;
    return static_cast<int32_t>(r);
}

void ClearWindowColour() { GR_Draw_Clear(GR_Window_GetColour()); }

// The current view area: the culling rectangle a camera or pass set.
void CurrentArea(float out[4]) {
    Graphics::GetCullRect(out);
    for (int k = 0; k < 4; ++k) g_RoomDraw.viewArea[k] = out[k];
}

// Draws one room view into its own surface when it has one that exists, otherwise into its scaled
// port on the current target. Camera begin, room draw and camera end run in that order, and the
// target and port scale are put back at the end so the next view starts from the same state.
void DrawView(CRoom* room, int32_t index) {
    // Set before the visibility test, so it moves on for hidden views too; DrawRoom puts it back
    // to 0 after the last view.
    g_ViewCurrent = index;
    RoomView& v = room->views[index];
    if (!v.visible) return;
    const float savedScaleX = g_ViewPortScaleX, savedScaleY = g_ViewPortScaleY;
    float fallbackW, fallbackH;
    const int32_t surface = v.surfaceId;
    const bool toSurface = surface != -1 && GR_Surface_Exists(surface);
    if (toSurface) {
        // What is batched so far belongs to the old target and has to be drawn before the target
        // changes.
        Graphics::Flush();
        RoomDraw_SetActiveCamera(v.cameraId);
        GR_Surface_SetTargetExt(0, surface, -1);
        g_RoomDraw.viewSurfaceInUse = GR_Texture_GetDeviceTexture(GR_Surface_GetTexture(surface));
        Graphics::SetViewport(0, 0, GR_Surface_GetWidth(surface), GR_Surface_GetHeight(surface));
        fallbackW = static_cast<float>(GR_Surface_GetWidth(surface));
        fallbackH = static_cast<float>(GR_Surface_GetHeight(surface));
    } else {
        // Ports are kept in room units and scaled to the target here. With a horizontal scale of
        // 1.5, a port at x 640 and 640 wide starts at pixel 960 and is 960 wide.
        Graphics::SetViewport(PortPixel(static_cast<float>(v.portX) * g_ViewPortScaleX),
                              PortPixel(static_cast<float>(v.portY) * g_ViewPortScaleY),
                              PortPixel(static_cast<float>(v.portWidth) * g_ViewPortScaleX),
                              PortPixel(static_cast<float>(v.portHeight) * g_ViewPortScaleY));
        fallbackW = static_cast<float>(v.portWidth);
        fallbackH = static_cast<float>(v.portHeight);
    }
    // The port or surface size is only the fallback; an active camera's view size replaces it
    // below. The size reaches DrawTheRoom, which lays out the view's UI layers with it.
    float w = fallbackW, h = fallbackH;
    if (RoomDraw_SetActiveCamera(v.cameraId)) {
        RoomDraw_BeginActiveCamera();
        RoomDraw_ActiveCameraViewSize(&w, &h);
    }
    float area[4];
    CurrentArea(area);
    // The view number and port scale are published for the layer code while this view draws, then
    // set back to 0 and 1.
    g_LayerDrawView = index;
    g_LayerPortScaleX = g_ViewPortScaleX;
    g_LayerPortScaleY = g_ViewPortScaleY;
    DrawTheRoom(area, w, h);
    g_LayerDrawView = 0;
    g_LayerPortScaleX = g_LayerPortScaleY = 1.0f;
    // The draw events may have switched cameras, so the view's own camera is made active again
    // before its end script runs.
    if (RoomDraw_SetActiveCamera(v.cameraId)) RoomDraw_EndActiveCamera();
    RoomDraw_ClearActiveCamera();
    if (toSurface) {
        g_RoomDraw.viewSurfaceInUse = nullptr;
        GR_Surface_ResetTarget();
    }
    g_ViewPortScaleX = savedScaleX;
    g_ViewPortScaleY = savedScaleY;
}

// The projection is centred on the origin, which is why the GUI and cursor view matrices shift by
// half the window. The negative height makes y grow downwards.
void SetGuiProjection() {
    Graphics::SetViewport(0, 0, WindowWidthInt(), WindowHeightInt());
    float projection[16];
    Matrix_BuildOrtho(projection, WindowWidth(), -WindowHeight(), 1.0f, 32000.0f);
    Graphics::SetMatrix(Graphics::kMatrixProjection, projection);
}

// Steps 3 and 4 of the GUI pass: the transform, the stored window-to-GUI
// matrix, the GUI area and the view matrix. A transform that cannot be
// computed leaves the previous one in force.
void ApplyGuiTransform() {
    float view[16], windowToGui[16], sx, sy, ox, oy;
    if (GUI_ComputeTransform(view, windowToGui, &sx, &sy, &ox, &oy)) {
        for (int k = 0; k < 16; ++k) {
            g_RoomDraw.guiView[k] = view[k];
            g_RoomDraw.windowToGui[k] = windowToGui[k];
            // The same matrix in rows of four: element 13 goes to m[3][1].
            g_Gui.m[k / 4][k % 4] = windowToGui[k];
        }
        GUI_GetVisibleRect(g_RoomDraw.guiArea);
        g_RoomDraw.guiValid = true;
    }
    // Stays true once a transform has succeeded, so a later failure reapplies the stored matrix
    // and area. Before the first success nothing is set.
    if (g_RoomDraw.guiValid) {
        const float* a = g_RoomDraw.guiArea;
        for (int k = 0; k < 4; ++k) g_RoomDraw.viewArea[k] = a[k];
        Graphics::SetMatrix(Graphics::kMatrixView, g_RoomDraw.guiView);
        // The area is stored as left, top, right, bottom, while this call takes a corner and a
        // size, hence the subtractions.
        Graphics::SetViewAreaRect(a[0], a[1], a[2] - a[0], a[3] - a[1], 0);
    }
}

// Runs the GUI events in a fixed order: both begin passes, layout and drawing of the GUI UI
// layers, the main GUI pass, then both end passes. The two flags are up for exactly this span. The
// active lists are brought up to date after each step, so what a script created or destroyed
// counts in the next one.
void GuiPass() {
    g_RoomDraw.inGui = true;
    g_Gui.passActive = true;
    SetGuiProjection();
    ApplyGuiTransform();
    // Each pass starts from the GUI area in force: a display_set_gui_size
    // made by an earlier pass (which recomputes the transform at once)
    // carries on through the rest of the GUI pass.
    const float start[4] = {g_RoomDraw.viewArea[0], g_RoomDraw.viewArea[1], g_RoomDraw.viewArea[2],
                            g_RoomDraw.viewArea[3]};
    const auto pass = [&start](int32_t sub, int32_t mask) {
        const float* a = g_RoomDraw.guiValid ? g_RoomDraw.guiArea : start;
        const float area[4] = {a[0], a[1], a[2], a[3]};
        Room_DrawEventPass(area, 8, sub, mask);
        UpdateActiveLists();
    };
    pass(kDrawSubBegin, kLayerKindUiGui);
    pass(kDrawSubGuiBegin, kLayerKindRoom | kLayerKindUiView);
    // Read after the begin passes: it holds the area the last of them set, or a newer one if a
    // script made the transform be recomputed.
    const float current[4] = {g_RoomDraw.viewArea[0], g_RoomDraw.viewArea[1], g_RoomDraw.viewArea[2],
                              g_RoomDraw.viewArea[3]};
    {
        // Layout waits until the begin passes are over, so that a GUI size changed there already
        // shapes the layers drawn next.
        const float* a = g_RoomDraw.guiValid ? g_RoomDraw.guiArea : start;
        UILayer_LayoutAll(vn::uilayer::Rect{a[0], a[1], a[2], a[3]}, kLayerKindUiGui);
    }
    Room_DrawLayers(current, kLayerKindUiGui);
    UpdateActiveLists();
    pass(kDrawSubGui, kLayerKindRoom | kLayerKindUiView);
    pass(kDrawSubEnd, kLayerKindUiGui);
    pass(kDrawSubGuiEnd, kLayerKindRoom | kLayerKindUiView);
    g_Gui.passActive = false;
    g_RoomDraw.inGui = false;
}

}  // namespace

void GUI_ApplyMatrices() { ApplyGuiTransform(); }

// Unlike GUI_ApplyMatrices, this also sets the viewport and projection again, for use after
// something else has replaced them.
void GUI_RestoreView() {
    SetGuiProjection();
    ApplyGuiTransform();
}

// Works in two rounds. All visible views' cameras are updated first, since an update script may
// move any view or camera; only then are the ports recorded and their common extent measured. The
// result is the scale that fits that extent to the application surface.
void Room_UpdateViewCameras() {
    CRoom* room = g_RunRoom;
    if (room == nullptr) return;
    // With views off the port scales keep the caller's value; DrawRoom has set them to 1 by then.
    if (!room->viewsEnabled) {
        for (int32_t i = 0; i < 8; ++i) GR_View_ClearPort(i);
        return;
    }
    for (int32_t i = 0; i < 8; ++i) {
        const RoomView& v = room->views[i];
        if (!v.visible) continue;
        // Lets the camera's update script see which view it is being run for. A camera shared by
        // two visible views is updated once for each.
        g_ViewCurrent = i;
        if (v.cameraId != -1) RoomDraw_UpdateCamera(v.cameraId);
    }
    g_ViewCurrent = 0;
    // The extent starts inside out, so with no visible view the differences below are negative and
    // the scale stays 1.
    float minX = 999999, maxX = -999999, minY = 999999, maxY = -999999;
    for (int32_t i = 0; i < 8; ++i) {
        const RoomView& v = room->views[i];
        GR_View_ClearPort(i);
        if (!v.visible) continue;
        // The room view's own rectangle stands in when its camera does not exist.
        float vx = v.viewX, vy = v.viewY, vw = v.viewWidth, vh = v.viewHeight, angle = v.angle;
        RoomDraw_CameraView(v.cameraId, &vx, &vy, &vw, &vh, &angle);
        GR_View_SetPort(i, static_cast<float>(v.portX), static_cast<float>(v.portY), static_cast<float>(v.portWidth),
                        static_cast<float>(v.portHeight), vx, vy, vw, vh, angle, v.surfaceId, v.cameraId);
        minX = std::fmin(minX, static_cast<float>(v.portX));
        maxX = std::fmax(maxX, static_cast<float>(v.portX) + static_cast<float>(v.portWidth));
        minY = std::fmin(minY, static_cast<float>(v.portY));
        maxY = std::fmax(maxY, static_cast<float>(v.portY) + static_cast<float>(v.portHeight));
    }
    // Ports of no extent (or no visible view) keep the scale at 1.
    const float sw = static_cast<float>(g_ApplicationSurfaceWidth), sh = static_cast<float>(g_ApplicationSurfaceHeight);
    // Two 640 wide ports side by side span 1280; on an application surface 1920 wide the scale is
    // 1920 / 1280 = 1.5.
    g_ViewPortScaleX = maxX - minX > 0 ? sw / (maxX - minX) : 1.0f;
    g_ViewPortScaleY = maxY - minY > 0 ? sh / (maxY - minY) : 1.0f;
}

// Draws the room once for one view area: begin events, the layers themselves, then end events. The
// caller must have set target, viewport and camera. DrawView and the path without views both end
// up here.
void DrawTheRoom(const float area[4], float width, float height) {
    VN_PROFILE_SCOPE(kProfileCategoryEngine, kProfileDrawTheRoom);
    for (int k = 0; k < 4; ++k) g_RoomDraw.viewArea[k] = area[k];
    CRoom* room = g_RunRoom;
    if (room != nullptr && room->clearDisplay) {
        const int64_t start = Timing_GetMicroseconds();
        Graphics::Clear(0, 1.0f, 0, 6);
        g_AppSurfaceTime += static_cast<uint64_t>(Timing_GetMicroseconds() - start);
    }
    // View UI layers are laid out to the size of the view being drawn.
    UILayer_LayoutAll(vn::uilayer::Rect{0, 0, width, height}, kLayerKindUiView);
    Room_DrawEventPass(area, 8, kDrawSubBegin, kLayerKindRoom | kLayerKindUiView);
    // Done between the steps so that instances created or destroyed by the events are settled
    // before the layers are walked.
    UpdateActiveLists();
    Room_DrawLayers(area, kLayerKindRoom | kLayerKindUiView);
    UpdateActiveLists();
    Room_DrawEventPass(area, 8, kDrawSubEnd, kLayerKindRoom | kLayerKindUiView);
    UpdateActiveLists();
}

// Draws the whole frame. Pre-draw events go to the window, the room goes to the application
// surface when there is one, then the window is the target again for post-draw events, the copy of
// the surface, the GUI pass and last the cursor sprite.
void DrawRoom() {
    VN_PROFILE_SCOPE(kProfileCategoryEngine, kProfileDrawRoom);
    CRoom* room = g_RunRoom;
    // Cameras a script destroyed last frame are no longer held by anyone.
    g_CameraManager.FreeDestroyed();
    RoomDraw_AppSurfaceFrameStart();
    const int32_t ww = WindowWidthInt(), wh = WindowHeightInt();
    Graphics::SetViewport(0, 0, ww, wh);
    RoomDraw_ApplyRectView(0, 0, WindowWidth(), WindowHeight(), 0);
    g_ViewPortScaleX = g_ViewPortScaleY = 1.0f;

    const bool clearDisplay = room != nullptr && room->clearDisplay;
    const float window[4] = {0, 0, WindowWidth(), WindowHeight()};
    // The pass clears the window itself just before the first instance that performs. If none did,
    // the clear is still owed and is handled below.
    const bool cleared = Room_PreDrawPass(window, 8, kDrawSubPreDraw, clearDisplay);
    UpdateActiveLists();
    bool clearLater = false;
    // Read once, after the pre-draw scripts have run, so that setting and resetting the target go
    // by the same answer.
    const bool appSurface = AppSurfaceOn();
    // Without an application surface the room goes straight into the window, which must be cleared
    // first. With one, the window is not drawn to until post-draw, so the clear can wait.
    if (clearDisplay && !cleared) {
        if (!appSurface)
            ClearWindowColour();
        else
            clearLater = true;
    }
    if (appSurface) GR_Surface_SetTargetExt(0, g_ApplicationSurface, -1);

    Room_UpdateViewCameras();
    g_RoomDraw.viewSurfaceInUse = nullptr;
    if (room != nullptr && !room->viewsEnabled) {
        g_ViewCurrent = 0;
        Graphics::Flush();
        const int32_t sw = appSurface ? GR_Surface_GetWidth(g_ApplicationSurface) : ww;
        const int32_t sh = appSurface ? GR_Surface_GetHeight(g_ApplicationSurface) : wh;
        Graphics::SetViewport(0, 0, sw, sh);
        // Views are off: the rectangle view spans the whole room and the viewport spans the whole
        // target, so the room is stretched to fit. A 640 wide room on a 1280 wide target is drawn
        // at double width.
        RoomDraw_ApplyRectView(0, 0, static_cast<float>(room->width), static_cast<float>(room->height), 0);
        float w = static_cast<float>(sw), h = static_cast<float>(sh);
        RoomDraw_BeginActiveCamera();
        RoomDraw_ActiveCameraViewSize(&w, &h);
        float area[4];
        CurrentArea(area);
        DrawTheRoom(area, w, h);
        RoomDraw_EndDefaultCamera();
        RoomDraw_ClearActiveCamera();
    } else if (room != nullptr) {
        // Clears the whole target once before the views, since their ports need not cover it.
        if (room->displayFlag) ClearWindowColour();
        for (int32_t i = 0; i < 8; ++i) DrawView(room, i);
        g_ViewCurrent = 0;
        Graphics::Flush();
    }
    if (appSurface) {
        const int64_t start = Timing_GetMicroseconds();
        GR_Surface_ResetTarget();
        g_AppSurfaceTime += static_cast<uint64_t>(Timing_GetMicroseconds() - start);
    }

    Graphics::SetViewport(0, 0, ww, wh);
    GR_SetOrthoCamera(0, 0, WindowWidth(), WindowHeight(), 0);
    RoomDraw_ApplyRectView(0, 0, WindowWidth(), WindowHeight(), 0);
    // Post-draw events work in window pixels, so the port scale is 1 for them and is then
    // restored.
    const float savedScaleX = g_ViewPortScaleX, savedScaleY = g_ViewPortScaleY;
    g_ViewPortScaleX = g_ViewPortScaleY = 1.0f;
    if (clearLater) ClearWindowColour();
    Room_DrawEventPass(window, 8, kDrawSubPostDraw, kLayerKindRoom | kLayerKindUiView);
    UpdateActiveLists();
    g_ViewPortScaleX = savedScaleX;
    g_ViewPortScaleY = savedScaleY;

    g_GR_Depth = 0;
    // The copy comes after the post-draw events and before the GUI, which therefore lies on top of
    // it. It is skipped when the settings turn the automatic draw off.
    if (appSurface && g_AppSurface.drawn)
        RoomDraw_AppSurfaceToWindow(g_ApplicationSurface, 0, 0, ww, wh, g_AppSurface.keepAspect);

    GuiPass();

    // The target set above has been reset by now, so anything left on the stack was set elsewhere
    // without a reset. The error ends the frame before the cursor is drawn.
    const int32_t depth = GR_Surface_StackCount();
    if (depth > 0) {
        Error_Raise("Unbalanced surface stack. You MUST use surface_reset_target() for each set. {%d}\n", depth);
        return;
    }
    if (Sprite_Exists(g_CursorSprite)) {
        // Moves the window's top left corner to the corner of the centred projection. In a 1280 by
        // 720 window the mouse at 640, 360 lands on 0, 0.
        float view[16];
        Matrix_Identity(view);
        view[12] = -WindowWidth() / 2.0f;
        view[13] = -WindowHeight() / 2.0f;
        view[14] = 16000.0f;
        Graphics::SetMatrix(Graphics::kMatrixView, view);
        const bool savedCull = GR_SpriteCullDisabled;
        // The last GUI pass set the culling rectangle in GUI units, while the cursor is placed in
        // window pixels, so it must not be culled against it.
        GR_SpriteCullDisabled = true;
        Sprite_Data(g_CursorSprite)
            ->Draw(0, static_cast<float>(GR_Window_GetMouseX()), static_cast<float>(GR_Window_GetMouseY()), 1, 1, 0,
                   0xFFFFFF, 1);
        GR_SpriteCullDisabled = savedCull;
        g_ViewCurrent = 0;
    }
}

// DrawRoom is reached through this stage pointer, so this has to run before the first frame is to
// be drawn.
void RoomDraw_Install() { g_FrameStages.drawRoom = DrawRoom; }
