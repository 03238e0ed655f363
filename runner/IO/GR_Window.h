// The window-state services the input state and the platform builtins use:
// the client size, the mouse in room coordinates, cursor placement and the
// locked mouse. The window state module of the renderer will own these; until
// it exists they answer from the game window (or, with no window, from the
// size given to GR_Window_SetFallbackClientSize), and room positions are the
// window positions (no views yet).
#pragma once

#include <cstdint>

int32_t GR_Window_GetWidth();
// The rectangle (left, top, right, bottom) of the window in which the
// application surface is shown: until window graphics place it, the whole
// client area.
void GR_Window_GetAppSurfaceRect(int32_t* left, int32_t* top, int32_t* right, int32_t* bottom);
int32_t GR_Window_GetHeight();
// The size reported while no game window exists (start 0 × 0).
void GR_Window_SetFallbackClientSize(int32_t width, int32_t height);
// Moves the cursor to a client position of the game window.
void GR_Window_SetMousePosition(int32_t x, int32_t y);
// Device 0-9's position in room coordinates; 0 for other devices.
double GR_Window_GetMouseRoomX(int32_t device);
double GR_Window_GetMouseRoomY(int32_t device);
int32_t GR_Window_GetMouseDeltaX();
int32_t GR_Window_GetMouseDeltaY();
// Locking (or unlocking) starts the skip count again when the mode changes.
void GR_Window_SetMouseLocked(bool locked);
bool GR_Window_GetMouseLocked();
