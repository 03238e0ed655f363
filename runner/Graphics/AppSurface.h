// The application surface: the off-screen target every view of the room is
// drawn into. Its creation, resizing and freeing at the start of each
// frame's draw, its size at room start from the room's views, and its copy
// into the window (letterboxed with the keep-aspect option).
//
// Its switches (enabled, draw enable, the requested size) live in
// g_AppSurface (IO/Quor_GUI.h), which the display builtins set; its id and size
// in g_ApplicationSurface and g_ApplicationSurfaceWidth / Height.
//
// Main thread only.
#pragma once

#include <cstdint>

// The size last applied to the drawing: recorded when the surface is made,
// when a room start sizes the drawing, when the window is made and when the
// device is reset.
extern int32_t g_AppSurfaceDrawingWidth;
extern int32_t g_AppSurfaceDrawingHeight;
// Microseconds spent this frame resetting the application-surface target
// and clearing depth and stencil (the draw pass adds to it).
extern uint64_t g_AppSurfaceTime;

// The first step of the frame's draw: frees the surface while it is
// disabled, else makes it when missing (at the requested size after it was
// disabled) and applies a pending surface_resize.
void AppSurface_FrameStart();

// Room start and game load: the drawing size from the visible views' ports
// (at least 8 x 8) or, with views disabled, the room's size, clamped to the
// largest texture. A size different from the drawing size becomes the base
// drawing size and a pending resize of the surface.
void Room_UpdateAppSurfaceSize();

// The rectangle (x, y, w, h) the surface of size sw x sh takes in the
// window rectangle (x, y, w, h): the whole of it, or with keep set the
// largest centred one of the surface's aspect.
void AppSurface_TargetRect(float sw, float sh, float x, float y, float w, float h, bool keep, float out[4]);

// Copies the surface stretched into that rectangle of the current target;
// with reset the copy is plain (no culling, depth, lighting, fog, blending,
// alpha test, stencil or shader) and every state is sent again afterwards.
// A surface without a device texture is not copied.
void AppSurface_DrawToWindow(int32_t surface, int32_t x, int32_t y, int32_t w, int32_t h, bool keepAspect,
                             bool resetStates);

// Start values (tests, game restart).
void AppSurface_Reset();
