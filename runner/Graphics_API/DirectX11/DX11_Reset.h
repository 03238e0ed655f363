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
// Frees every surface, GraphicsResetM, clears and re-applies the render
// states. The frame timer runs it when a reset is pending.
void ResetForNewGame();
// While windowed, resizes the window to the requested client size.
void RestoreWindowRect();
}  // namespace Graphics

// display_reset's effect: both options, then a reset at the next frame.
void Graphics_DisplayReset(uint32_t antiAliasing, bool vsync);
