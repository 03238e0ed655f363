// The overlay's renderer back end: the UI library's triangle lists drawn
// through the engine's vertex batch, render states and matrices, and the
// font atlas as a device texture.
//
// Main thread only, with the overlay's UI context current.
#pragma once

#include <cstdint>

struct ImDrawData;
struct DeviceTexture;

struct ImplVNGfxData {
    int32_t vertexBufferSize;  // recorded, not used: the batch holds the vertices
    int32_t indexBufferSize;
    DeviceTexture* fontTexture;
};
extern ImplVNGfxData g_ImplVNGfx;

// The three batch operations the drawing uses; the renderer's by default.
// Tests put a recorder in front of them.
struct ImplVNGfxBatch {
    void* (*allocVerts)(int primitive, void* texture, uint32_t format, int count);
    void (*flush)();
    void (*setScissor)(int32_t x, int32_t y, int32_t width, int32_t height);
};
extern ImplVNGfxBatch g_ImplVNGfxBatch;

// Names the back end, sets its flags and data (once, at start-up).
void ImplVNGfx_Init();
// The atlas's texture id: a fixed id that the drawing resolves to the
// current font texture (made again when it is missing), so draw data never
// names a texture that was freed since the frame was built.
void* ImplVNGfx_FontTextureId();
// The font atlas as a new device texture; the previous one is freed.
void ImplVNGfx_CreateFontsTexture();
// The font texture is forgotten (and freed) so that the next frame makes it.
void ImplVNGfx_InvalidateFontsTexture();
// Whether the back end has a font texture that still exists.
bool ImplVNGfx_HasFontsTexture();
// Draws a rendered UI frame; every render state, matrix and the state stack
// depth are as before afterwards, the scissor over the whole window.
void ImplVNGfx_RenderDrawData(ImDrawData* drawData);
// World and view matrices, an orthographic projection of the window in
// pixels, culling, depth, lighting and fog off, blending on.
void ImplVNGfx_SetupRenderState();

// The 24-byte textured vertex of the batch.
struct ImplVNGfxVertex {
    float u, v;
    uint32_t colour;
    float x, y, z;
};
