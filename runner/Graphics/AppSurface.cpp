/*
 * Keeps the application surface in being and at the right size, and draws a surface to the window.
 * AppSurface_FrameStart creates, frees or resizes it according to g_AppSurface.
 * Room_UpdateAppSurfaceSize derives the drawing size from the room and records a pending resize,
 * which a later AppSurface_FrameStart applies. AppSurface_DrawToWindow places the picture with
 * AppSurface_TargetRect.
 */
#include "runner/Graphics/AppSurface.h"

#include <algorithm>

#include "runner/IO/Quor_GUI.h"
#include "runner/Graphics/Camera.h"
#include "runner/Graphics/DeviceTexture.h"
#include "runner/Graphics/Graphics.h"
#include "runner/Graphics/RenderStateManager.h"
#include "runner/Graphics/RoomView.h"
#include "runner/Graphics/SurfaceTable.h"
#include "runner/Graphics/TextureTable.h"
#include "runner/Graphics/CurrentShader.h"

// Recorded by surface_resize on the application surface (SurfaceTable.cpp).
void Surface_RecordPendingResize(int32_t width, int32_t height);

int32_t g_AppSurfaceDrawingWidth = -1;
int32_t g_AppSurfaceDrawingHeight = -1;
uint64_t g_AppSurfaceTime = 0;

namespace app_surface {

constexpr uint32_t kFormatRGBA8 = 6;

// The global and the surface code's own record of the id must agree, so both are set together
// here.
void SetId(int32_t id) {
    g_ApplicationSurface = id;
    GR_Surface_SetApplicationSurface(id);
}

}  // namespace app_surface

void AppSurface_Reset() {
    // -1 equals no computed size, as those are at least 1, so the next Room_UpdateAppSurfaceSize
    // with a room passes its comparison and sets the size again.
    g_AppSurfaceDrawingWidth = g_AppSurfaceDrawingHeight = -1;
    g_AppSurfaceTime = 0;
}

void AppSurface_FrameStart() {
    using namespace app_surface;
    ApplicationSurfaceState& s = g_AppSurface;
    uint32_t backWidth = 0, backHeight = 0;
    Graphics::GetBackBufferSize(&backWidth, &backHeight);
    if (!s.enabled) {
        g_ApplicationSurfaceWidth = int32_t(backWidth);
        g_ApplicationSurfaceHeight = int32_t(backHeight);
        if (g_ApplicationSurface != kNoApplicationSurface) {
            GR_Surface_Free(g_ApplicationSurface, true);
            SetId(kNoApplicationSurface);
        }
    } else {
        // On the first frame after being switched on, the saved size replaces the window size that
        // the disabled branch stores.
        if (!s.activeLastFrame) {
            g_ApplicationSurfaceWidth = s.savedWidth;
            g_ApplicationSurfaceHeight = s.savedHeight;
        }
        if (g_ApplicationSurface < 0 || !GR_Surface_Exists(g_ApplicationSurface)) {
            // A size never set yet is the window's.
            if (g_ApplicationSurfaceWidth <= 0 || g_ApplicationSurfaceHeight <= 0) {
                g_ApplicationSurfaceWidth = int32_t(backWidth);
                g_ApplicationSurfaceHeight = int32_t(backHeight);
            }
            const int32_t id =
                GR_Surface_Create(g_ApplicationSurfaceWidth, g_ApplicationSurfaceHeight, -1, kFormatRGBA8);
            SetId(id >= 0 ? id : kNoApplicationSurface);
            // The new surface already has this size, so a room that asks for the same one causes
            // no resize.
            g_AppSurfaceDrawingWidth = g_ApplicationSurfaceWidth;
            g_AppSurfaceDrawingHeight = g_ApplicationSurfaceHeight;
        }
        int32_t w = 0, h = 0;
        if (GR_Surface_GetPendingResize(&w, &h)) {
            GR_Surface_ClearPendingResize();
            if (g_ApplicationSurface >= 0 && GR_Surface_Resize(g_ApplicationSurface, w, h)) {
                GR_Surface_SetApplicationSurface(g_ApplicationSurface);
            }
            g_ApplicationSurfaceWidth = w;
            g_ApplicationSurfaceHeight = h;
        }
    }
    s.activeLastFrame = s.enabled;
}

void Room_UpdateAppSurfaceSize() {
    RunningRoomViews room{};
    if (!Camera_RoomViews(&room)) return;
    int64_t w = 0, h = 0;
    if (room.enabled) {
        // The size reaches from the origin to the farthest right and bottom edges of the visible
        // ports. Ports of 640x480 at (0,0) and 320x480 at (640,0) give 960x480. The sums are
        // 64-bit, so large ports cannot overflow.
        w = h = 8;
        for (int32_t k = 0; k < kRoomViewCount; ++k) {
            const RoomView& v = room.views[k];
            if (v.visible == 0) continue;
            w = std::max(w, int64_t(v.portX) + v.portWidth);
            h = std::max(h, int64_t(v.portY) + v.portHeight);
        }
    } else {
        w = room.width;
        h = room.height;
    }
    const int64_t largest = g_MaxTextureSize > 0 ? g_MaxTextureSize : 16384;
    w = std::clamp<int64_t>(w, 1, largest);
    h = std::clamp<int64_t>(h, 1, largest);
    // Without this return an unchanged room would record a new resize on every call.
    if (w == g_AppSurfaceDrawingWidth && h == g_AppSurfaceDrawingHeight) return;
    g_AppSurfaceDrawingWidth = int32_t(w);
    g_AppSurfaceDrawingHeight = int32_t(h);
    Graphics::SetRenderSize(int32_t(w), int32_t(h));
    // The surface follows the drawing size from the next frame on.
    Surface_RecordPendingResize(int32_t(w), int32_t(h));
}

void AppSurface_TargetRect(float sw, float sh, float x, float y, float w, float h, bool keep, float out[4]) {
    out[0] = x;
    out[1] = y;
    out[2] = w;
    out[3] = h;
    if (!keep || !(sw > 0) || !(sh > 0)) return;
    // Fitting 640x480 into 1920x1080 gives w / a = 1440, more than 1080, so the width becomes 1440
    // and x moves by 240. Into 800x800 the height becomes 600 and y moves by 100.
    const float a = sw / sh;
    if (h > w / a) {
        out[3] = w / a;
        out[1] = y + (h - out[3]) / 2;
    } else if (w / a > h) {
        out[2] = a * h;
        out[0] = x + (w - out[2]) / 2;
    }
}

void AppSurface_DrawToWindow(int32_t surface, int32_t x, int32_t y, int32_t w, int32_t h, bool keepAspect,
                             bool resetStates) {
    // Draws still batched must go out under the states they were issued with, before those change.
    Graphics::Flush();
    if (GR_Texture_GetDeviceTexture(GR_Surface_GetTexture(surface)) == nullptr) return;
    ShaderAsset* shader = nullptr;
    if (resetStates) {
        for (uint32_t state : {8u, 1u, 21u, 13u, 12u, 5u, 25u}) StateBlock_SetRenderState(state, 0);
        // Remembered before it is replaced by none, so that it can be put back after the draw.
        shader = GR_Shader_Pending();
        GR_Shader_SetCurrent(nullptr);
        GR_Shader_Apply();
    }
    float r[4];
    AppSurface_TargetRect(float(GR_Surface_GetWidth(surface)), float(GR_Surface_GetHeight(surface)), float(x),
                          float(y), float(w), float(h), keepAspect, r);
    GR_Surface_DrawStretched(surface, r[0], r[1], r[2], r[3], 0xFFFFFF, 1.0f);
    // The stretched draw has to go out before the states and the shader are restored.
    Graphics::Flush();
    if (resetStates) {
        RenderStateManager::ApplyAll();
        GR_Shader_SetCurrent(shader);
        if (GR_Shader_ChangePending()) GR_Shader_Apply();
    }
}
