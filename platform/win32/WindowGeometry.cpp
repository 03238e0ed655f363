// Kept out of the unity batches: SDL's window-manager header brings in
// Xlib's, whose macros (None, Status, Bool, ...) clash with other files.
#include "platform/win32/WindowGeometry.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <cstring>

#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xatom.h>
#endif

namespace win32 {

#if defined(SDL_VIDEO_DRIVER_X11)
namespace {

bool s_xError = false;
int NoteXError(Display*, XErrorEvent*) {
    s_xError = true;
    return 0;
}

// The window a check property on w names, or 0.
::Window NamedWindow(Display* display, ::Window w, Atom check) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    ::Window named = 0;
    if (XGetWindowProperty(display, w, check, 0, 1, False, XA_WINDOW, &type, &format, &count, &after, &data) ==
            Success &&
        type == XA_WINDOW && format == 32 && count == 1 && data != nullptr)
        named = ::Window(*reinterpret_cast<const unsigned long*>(data));
    if (data != nullptr) XFree(data);
    return named;
}

}  // namespace
#endif

bool QueryClientGeometry(WindowHandle window, Rect* rect) {
    if (window == nullptr || rect == nullptr) return false;
    SDL_Window* sdl = static_cast<SDL_Window*>(window);
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(sdl, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_X11 &&
        info.info.x11.display != nullptr && info.info.x11.window != 0) {
        Display* display = info.info.x11.display;
        XWindowAttributes attributes;
        std::memset(&attributes, 0, sizeof attributes);
        if (XGetWindowAttributes(display, info.info.x11.window, &attributes) != 0 && attributes.width > 0 &&
            attributes.height > 0) {
            int x = 0, y = 0;
            ::Window child = 0;
            if (XTranslateCoordinates(display, info.info.x11.window, attributes.root, 0, 0, &x, &y, &child) == 0) {
                x = attributes.x, y = attributes.y;
            }
            *rect = Rect{x, y, x + attributes.width, y + attributes.height};
            return true;
        }
    }
#endif
    int x = 0, y = 0, w = 0, h = 0;
    SDL_GetWindowPosition(sdl, &x, &y);
    SDL_GL_GetDrawableSize(sdl, &w, &h);
    if (w <= 0 || h <= 0) SDL_GetWindowSize(sdl, &w, &h);
    *rect = Rect{x, y, x + w, y + h};
    return true;
}

bool WindowManagerRuns(WindowHandle window) {
    if (window == nullptr) return false;
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(static_cast<SDL_Window*>(window), &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_X11 &&
        info.info.x11.display != nullptr && info.info.x11.window != 0) {
        Display* display = info.info.x11.display;
        // An atom nobody made was never set on any window.
        const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
        if (check == 0) return false;
        XWindowAttributes attributes;
        std::memset(&attributes, 0, sizeof attributes);
        if (XGetWindowAttributes(display, info.info.x11.window, &attributes) == 0) return false;
        // A property left by a manager that has gone names a window that no
        // longer exists: reading it is an X error, caught here rather than
        // by the default handler, which ends the process.
        XSync(display, False);
        s_xError = false;
        int (*previous)(Display*, XErrorEvent*) = XSetErrorHandler(NoteXError);
        const ::Window named = NamedWindow(display, attributes.root, check);
        const bool announced = named != 0 && NamedWindow(display, named, check) == named;
        XSync(display, False);
        XSetErrorHandler(previous);
        return announced && !s_xError;
    }
#endif
    return true;
}

}  // namespace win32
