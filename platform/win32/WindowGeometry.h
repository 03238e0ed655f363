// The window's client area as the display server holds it. SDL keeps its
// own idea of a window's size, which it sets to the mode's size as soon as
// full screen is asked for, whether or not a window manager carries the
// request out (none does without a manager, nor a tiling one); the drawable
// GL draws into keeps the size the server gave the window. Main thread only.
#pragma once

#include "platform/win32/Window.h"

namespace win32 {

// The client rectangle in screen coordinates, read from the display server
// (X11: the window's attributes and its origin on the root window; other
// drivers: SDL's drawable size and window position). False for a null
// window or when nothing can be read.
bool QueryClientGeometry(WindowHandle window, Rect* rect);

// Whether a window manager runs on the window's X display, as the desktop
// conventions announce one: the root window's _NET_SUPPORTING_WM_CHECK names
// a window whose own property names itself. Full screen is the manager's to
// give; with none, nobody answers the request. True on other drivers (they
// carry the request out themselves); false for a null window.
bool WindowManagerRuns(WindowHandle window);

}  // namespace win32
