// The game window: its creation with the size rules and the caption, the
// cursor, the pointer table of touch input, and the window procedure that
// turns window messages into the runner's input, focus, resize and quit
// handling.
#pragma once

#include <cstdint>

#include "runner/Win32/WindowState.h"

// Creates the game window (the "Create Window" start-up step) with the
// general chunk's size fitted to the screen.
void Window_Create(int32_t width, int32_t height);
// Destroys the window when it exists and forgets it.
void Window_Destroy();
// The handle, the pointer table and the input sink: WindowState.h.

// The window procedure.
int64_t Window_Procedure(void* window, uint32_t message, uint64_t wParam, int64_t lParam);

// The size rules: a game wider than the screen gets the screen's width (the
// height scaled when keeping the aspect ratio, truncated); a height above the
// available height (screen height less decoration) is reduced to it (the
// width scaled again when keeping the aspect).
void Window_FitToScreen(int32_t* width, int32_t* height, int32_t screenWidth, int32_t screenHeight,
                        int32_t decorationHeight, bool keepAspect);

// The caption the window is given ("Made with Vantorine" when the game names
// none).
const char* Window_Caption();

// Window state read by other parts.
extern int32_t g_WindowCaptureCount;
extern bool g_WindowSizing;
extern bool g_WindowVerboseLog;
