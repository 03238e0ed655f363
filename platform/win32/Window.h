// The game window and the displays, standing in for the Win32 window and
// monitor calls the renderer uses, on SDL2's video subsystem (the offscreen
// driver where there is no display). A window handle is the SDL window; a
// monitor handle is the SDL display index + 1 (0 is no monitor).
#pragma once

#include <cstdint>
#include <string>

namespace win32 {

using WindowHandle = void*;
using MonitorHandle = uintptr_t;

struct Rect {
    int32_t left, top, right, bottom;
};

// Initialises SDL's video subsystem once (the offscreen driver when no
// display is reachable). False when it cannot be started. A display that is
// named (DISPLAY, WAYLAND_DISPLAY) but does not answer is tried again for a
// moment (a busy or starting server) before the offscreen driver is taken.
bool InitVideo();
// Why the offscreen driver stands in for a display that is named, or empty:
// "the display :1 could not be opened".
const char* VideoFallbackReason();
// Where the video start-up loads Mesa's driver ahead of the OpenGL library:
// the first folder of LIBGL_DRIVERS_PATH (driversPath) when it names one,
// else the "dri" folder beside Mesa's GLX or EGL library; empty when neither
// gives a folder.
std::string PreloadedDriverPath(const std::string& vendorLibrary, const char* driversPath);
// The driver the video start-up loaded that way, or empty.
const std::string& PreloadedDriver();
// Whether the video start-up loads Mesa's driver ahead for GLX (else EGL):
// not where the user named another vendor's library or NVIDIA's kernel
// driver is installed, where it would be loaded for nothing and SDL's own
// load would wait for it.
bool DriverPreloadWanted(bool glx);

// The OpenGL attributes of every window and of the renderer's context, so
// that their surfaces match: 4.5 core, double-buffered, no depth or stencil
// (the renderer's back buffer is a texture).
void SetOpenGLAttributes();

// A window of the given client size that OpenGL can draw into; hidden when
// asked. Null when the window cannot be made.
WindowHandle CreateGameWindow(const char* title, int width, int height, bool hidden);
void DestroyGameWindow(WindowHandle window);

// The window's rectangle in screen coordinates: the client area grown by the
// frame (SDL_GetWindowBordersSize; no frame when it is unknown). False for a
// null window.
bool GetWindowRect(WindowHandle window, Rect* rect);
// The client area's rectangle in screen coordinates, as the display server
// holds it (not SDL's idea of the size, which follows a full-screen request
// even when it is not carried out). Read once and kept until the event pump
// drains or a window is changed here.
bool GetClientRect(WindowHandle window, Rect* rect);
// Drops the kept client rectangle: the next GetClientRect reads it again.
void InvalidateWindowGeometry();
// The frame's widths (0 each when unknown).
void GetWindowBorders(WindowHandle window, int32_t* left, int32_t* top, int32_t* right, int32_t* bottom);
// Places the window so that its rectangle (frame included) is x, y, w × h.
void SetWindowPos(WindowHandle window, int32_t x, int32_t y, int32_t w, int32_t h);
// Bordered or borderless style.
void SetWindowBordered(WindowHandle window, bool bordered);
bool GetWindowBordered(WindowHandle window);
// Full-screen as a desktop-sized window, or windowed again (nothing on a
// display without a screen).
void SetWindowFullscreenDesktop(WindowHandle window, bool on);
// The client size limits (0 = none).
void SetWindowSizeLimits(WindowHandle window, int32_t minW, int32_t minH, int32_t maxW, int32_t maxH);
void RestoreWindow(WindowHandle window);
// The 15 system cursors by index (0 arrow, 1 none, 2 cross, 3 I-beam, 4-7
// the sizing arrows, 8 up arrow, 9 wait, 10 hand, 11 no, 12 application
// starting, 13 help, 14 size all) on SDL's twelve: up arrow and help show
// the arrow, application starting the wait arrow, none hides the cursor.
void SetSystemCursor(int32_t index);
// The SDL cursor an index maps to (-1 for none/hidden), for tests.
int32_t SystemCursorFor(int32_t index);
bool IsIconic(WindowHandle window);
void ShowWindowMinimized(WindowHandle window);
// ShowWindow(SW_SHOW) and UpdateWindow, then one pass of the event pump.
void ShowWindowAndPump(WindowHandle window);

// Displays: count, bounds and name (SDL's display name).
int GetDisplayCount();
bool GetDisplayRect(int index, Rect* rect);
const char* GetDisplayName(int index);
// The refresh rate (Hz) of the current mode of the display showing the window
// (display 0 without one); 0 when it cannot be read.
int GetDisplayRefreshRate(WindowHandle window);
// The display containing the point, else the nearest one (by distance to its
// rectangle); 0 when there are no displays.
MonitorHandle MonitorFromPoint(int32_t x, int32_t y);
// Whether the displays are real screens that bound a window (false on the
// offscreen and dummy drivers, whose windows may have any size).
bool DisplayHasScreen();
// The primary display's size (display 0); 0 × 0 without one.
void GetPrimaryScreenSize(int32_t* width, int32_t* height);

// The window's caption.
void SetWindowTitle(WindowHandle window, const char* title);
// Shows or hides the mouse cursor over the game's windows.
void ShowCursor(bool show);
// Takes or releases the mouse capture (the window keeps getting the mouse
// while a button is held outside it).
void SetCapture(WindowHandle window, bool capture);
// Shows the window and brings it to the front with the keyboard focus.
void BringToFront(WindowHandle window);
// The modifier keys held now: Shift 1, Alt 2, Ctrl 4.
int32_t GetKeyModifiers();

// A message box with the given buttons (texts, left to right; the first is
// the default); the index of the one pressed, or -1 when the box cannot be
// shown (no display).
int ShowMessageBox(WindowHandle parent, const char* title, const char* text, const char* const* buttons,
                   int buttonCount);
// Puts the text on the clipboard; false when there is none.
bool SetClipboardText(const char* text);

}  // namespace win32
