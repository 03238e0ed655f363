// Kept out of the unity batches: SDL's window-manager header brings in
// Xlib's, whose macros (None, Status, Bool, ...) clash with other files.
#include "platform/win32/WindowGeometry.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <cstring>

namespace win32 {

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

}  // namespace win32
