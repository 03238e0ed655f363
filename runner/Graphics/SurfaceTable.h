// The surface table as the buffer and render-target code need it: surfaces
// by id, each a colour render-target texture (and, when asked, a depth
// texture) of a size. Ids are refs of type "surface"; they come from outside
// and every lookup checks them.
//
// A stand-in for the drawing subsystem's surfaces: creation, lookup and
// freeing only (no drawing, no application surface, no target switching).
// Main thread only.
#pragma once

#include <cstdint>

constexpr uint32_t kRefTypeSurface = 0x08000004;

struct SurfaceRecord {
    int32_t id;
    int32_t colourTexture;  // texture id
    int32_t depthTexture;   // texture id, -1 none
    int32_t width, height;
};

// A new surface of width x height in the format (6 "surface_rgba8unorm" and
// the other surface formats), with a depth texture when withDepth; id -1
// takes the next free id. The id, or -1 for a bad size or format.
int32_t GR_Surface_Create(int32_t width, int32_t height, int32_t id, uint32_t format, bool withDepth);
bool GR_Surface_Exists(int32_t id);
// The record, or null.
const SurfaceRecord* GR_Surface_Get(int32_t id);
// The colour texture id, or -1.
int32_t GR_Surface_GetTexture(int32_t id);
// The size, or -1 when missing.
int32_t GR_Surface_GetWidth(int32_t id);
int32_t GR_Surface_GetHeight(int32_t id);
// Frees the surface's textures and record; false when it does not exist or
// its texture is a current render target.
bool GR_Surface_Free(int32_t id);
// Frees every surface.
void GR_Surface_FreeAll();
// Forgets every record without freeing textures (the texture table frees
// them itself at game end).
void GR_Surface_ForgetAll();
// The number of live surfaces.
int32_t GR_Surface_Count();
