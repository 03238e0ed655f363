// The display reset (GraphicsResetM) and the graphics reset around it.
// Main thread only.
#pragma once

#include <cstdint>

// The client size the game asked for when it started full-screen (-1: none);
// leaving full-screen restores it.
extern int32_t g_StartFullscreenWidth, g_StartFullscreenHeight;
// The window is full-screen now (as opposed to wanted).
extern bool g_FullscreenAchieved;

// Re-applies the requested window size and the full-screen or windowed mode;
// consumes the requested size and position.
void GraphicsResetM();

namespace Graphics {
// Frees every surface, then ResetDisplay: the reset of a game change, where
// no surface of the old game may live on.
void ResetForNewGame();
// GraphicsResetM, clears and re-applies the render states. The frame timer
// runs it when a reset is pending: a change of window size or screen mode
// keeps every surface, the application surface among them.
void ResetDisplay();
// When the window's drawable (as the display server holds it) differs from
// the back buffer, resizes the swap chain and the back buffer to it without
// moving or sizing the window; true when it did. The frame timer runs it
// at the start of every frame without a pending reset, so drawing and the
// mouse mapping follow a window resized by the user or the window manager,
// or a full screen that was granted late or not at all. Nothing on a display
// without a screen (the offscreen driver), where only the game sizes the
// window.
bool FollowWindowSize();
// While windowed, resizes the window to the requested client size.
void RestoreWindowRect();
}  // namespace Graphics

// display_reset's effect: both options, then a reset at the next frame.
void Graphics_DisplayReset(uint32_t antiAliasing, bool vsync);
