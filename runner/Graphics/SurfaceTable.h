// Surfaces: off-screen render targets scripts create, draw into, read back
// and draw like textures. The table (ids only grow), the application
// surface's bookkeeping, the depth-buffer switch, and the render-target
// stack that surface_set_target / surface_reset_target push and pop, paired
// with the renderer's own target stack.
//
// Ids reach scripts as refs of type "surface"; they come from outside and
// every lookup checks them. Main thread only.
#pragma once

#include <cstdint>

class IBuffer;
class TBitmap;

constexpr uint32_t kRefTypeSurface = 0x08000004;
constexpr int32_t kNoApplicationSurface = int32_t(0xFEEEDEADu);

struct SurfaceRecord {
    int32_t id;
    int32_t colourTexture;  // texture id
    int32_t depthTexture;   // texture id, -1 none
    int32_t width, height;
};

// What the animated GIF writer needs of surfaces. Until the surface table
// installs these every surface counts as missing.
struct GifSurfaceHooks {
    bool (*exists)(int32_t surface) = nullptr;
    // The surface's device-texture format code (6: 8-bit RGBA) and size.
    uint32_t (*format)(int32_t surface) = nullptr;
    int32_t (*width)(int32_t surface) = nullptr;
    int32_t (*height)(int32_t surface) = nullptr;
    // The name scripts use for a format code ("surface_rgba8unorm").
    const char* (*formatName)(uint32_t format) = nullptr;
    // Reads the whole surface as width x height 32-bit pixels (byte 0 red,
    // 1 green, 2 blue) into out; false when the read-back fails.
    bool (*read)(int32_t surface, uint32_t* out, int32_t width, int32_t height) = nullptr;
};
extern GifSurfaceHooks g_GifSurfaceHooks;

// --- the table ---
// id < 0: a new surface under a fresh id; id >= 0: new textures for that
// existing surface. A depth texture is made while the depth switch is on.
// The id, or -1 when the id has no entry or a texture cannot be made.
int32_t GR_Surface_Create(int32_t width, int32_t height, int32_t id, uint32_t format);
bool GR_Surface_Exists(int32_t id);

// --- buffers ---
// The surface's rows (top first, no padding) appended to the buffer at its
// position, one write per row; DepthToBuffer the same with the depth
// texture's 32-bit floats. FromBuffer writes the surface's bytes from offset
// (nothing unless they lie wholly inside the buffer), DepthFromBuffer its
// depth values. Missing surfaces and textures do nothing (false).
void GR_Surface_ToBuffer(IBuffer& buffer, int32_t surface);
bool GR_Surface_DepthToBuffer(IBuffer& buffer, int32_t surface);
void GR_Surface_FromBuffer(IBuffer& buffer, int32_t surface, int64_t offset);
bool GR_Surface_DepthFromBuffer(IBuffer& buffer, int32_t surface, int64_t offset);
const SurfaceRecord* GR_Surface_Get(int32_t id);
// The application surface's stored size for its id, else the record's; -1
// when missing.
int32_t GR_Surface_GetWidth(int32_t id);
int32_t GR_Surface_GetHeight(int32_t id);
int32_t GR_Surface_GetTexture(int32_t id);
int32_t GR_Surface_GetDepthTexture(int32_t id);
// The colour texture's format; 0 when missing.
uint32_t GR_Surface_GetFormat(int32_t id);
bool GR_Surface_HasDepth(int32_t id);
bool GR_Surface_IsFormatValid(uint32_t format);
const char* GR_Surface_FormatName(uint32_t format);
// Without force the application surface stays.
void GR_Surface_Free(int32_t id, bool force);
void GR_Surface_FreeAll();
// Forgets every record without freeing textures (the texture table frees
// them itself at game end) and empties the target stack.
void GR_Surface_ForgetAll();
const SurfaceRecord* GR_Surface_ReleaseTextures(int32_t id);
bool GR_Surface_Resize(int32_t id, int32_t width, int32_t height);
int32_t GR_Surface_Count();

// --- application surface and depth switch ---
int32_t GR_Surface_GetApplicationSurface();
void GR_Surface_SetApplicationSurface(int32_t id);
// The pending resize surface_resize records for the application surface.
bool GR_Surface_GetPendingResize(int32_t* width, int32_t* height);
void GR_Surface_ClearPendingResize();
bool GR_Surface_GetDepthEnabled();
void GR_Surface_SetDepthEnabled(bool on);

// --- the render-target stack ---
bool GR_Surface_IsInTargetStack(int32_t id);
// stage 0-3; on stage 0 depth -1 means the surface itself and an entry is
// pushed.
bool GR_Surface_SetTargetExt(int32_t stage, int32_t id, int32_t depth);
bool GR_Surface_SetTarget(int32_t id, int32_t depth);
bool GR_Surface_ResetTarget();
// The room draw's GUI pass: when the targets go back to the window while it
// draws, the hook restores its view and answers true (null: no GUI pass).
void GR_Surface_SetGuiViewHook(bool (*restoreGuiView)());
int32_t GR_Surface_GetTarget();
int32_t GR_Surface_GetTargetDepth();
int32_t GR_Surface_GetTargetExt(int32_t stage);
int32_t GR_Surface_StackCount();
void GR_Surface_ForgetCamera(int32_t cameraId);
// Empties the stack and sets every current target back to -1 (game restart,
// tests).
void GR_Surface_ResetStack();

// A new 32-bit RGBA bitmap of a rectangle of the surface, off-surface pixels
// transparent black; null without a device, for a missing surface, a format
// other than 6, or a size <= 0 or too large.
TBitmap* GR_Surface_Screenshot_Part(int32_t id, int32_t x, int32_t y, int32_t width, int32_t height);

// --- drawing wrappers (origin 0, 0) ---
void GR_Surface_Draw(int32_t id, float x, float y);
void GR_Surface_DrawExt(int32_t id, float x, float y, float xs, float ys, float angle, uint32_t colour, float alpha);
void GR_Surface_DrawStretched(int32_t id, float x, float y, float w, float h, uint32_t colour, float alpha);
bool GR_Surface_DrawPart(int32_t id, float left, float top, float w, float h, float x, float y, float xs, float ys,
                         uint32_t colour, float alpha);
void GR_Surface_DrawGeneral(int32_t id, float left, float top, float w, float h, float x, float y, float xs,
                            float ys, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha);
void GR_Surface_DrawTiled(int32_t id, float x, float y, float xs, float ys, bool across, bool down, float al,
                          float at, float aw, float ah, uint32_t colour, float alpha);

// Converts one pixel of a surface format into the value scripts get: a
// number (6, 11, 12, 13) or an array of 4 reals (9, 10, 14, 15). The result
// is first the real 0; 1, or -1 for a null pixel or another format.
int32_t Surface_PixelToValue(struct RValue* result, const uint8_t* pixel, uint32_t format);

// The surface builtins (surface_*), registered by the graphics registrar.
void Builtins_RegisterSurfaces();
// surface_save and surface_save_part.
void Builtins_RegisterSurfaceSave();
// draw_surface* and screen_save / screen_save_part.
void Builtins_RegisterSurfaceDraw();
void Builtins_RegisterScreenSave();
