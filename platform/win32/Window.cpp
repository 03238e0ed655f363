#include "platform/win32/Window.h"

#include "platform/win32/WindowGeometry.h"

#include <SDL.h>
#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <cstdlib>
#include <string>
#include <system_error>
#include <thread>

namespace win32 {

namespace {

// Mesa's software rasterizer starts one thread per processor and wakes them
// all at every scene flush (each render-target change, each read of a
// target). The wake-ups fall on the driver's GL thread (below), not on the
// game's, and at 1920 x 1080 the pixels of a frame take the threads together
// about 115-160 ms of CPU, so eight of them about halve a frame's wall time
// against four; more fight for the processors of a shared machine. At most
// eight are kept unless the user chose a count. A hardware driver ignores
// the variable. Read when the driver is loaded, so set before.
void LimitSoftwareRasterizerThreads() {
    constexpr unsigned kMaxThreads = 8;
    const unsigned cpus = std::thread::hardware_concurrency();
    const unsigned n = cpus == 0 || cpus > kMaxThreads ? kMaxThreads : cpus;
    setenv("LP_NUM_THREADS", std::to_string(n).c_str(), 0);
}

// Mesa's GL thread: GL calls are queued and run by a thread of the driver's,
// so the driver's own work (with the software rasterizer: the vertex stage,
// binning and state validation, about a third of a frame) leaves the game's
// thread. The layer keeps its frames free of calls that wait for that thread
// (maps, queries). Unless the user chose; drivers not of Mesa ignore it.
// Read when the driver is loaded, so set before.
void UseDriverGLThread() { setenv("mesa_glthread", "true", 0); }

// The display the environment names, or empty.
std::string NamedDisplay() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* v = std::getenv(name);
        if (v != nullptr && v[0] != 0) return v;
    }
    return {};
}

// A named display that refuses the first connection is asked again this
// often, this far apart, before the game goes on without a window.
constexpr int kDisplayRetries = 10;
constexpr uint32_t kDisplayRetryMs = 100;

std::string s_fallbackReason;
std::string s_preloadedDriver;  // written by the loading thread before it is joined

// Mesa's driver and the LLVM it links take about 25 ms to load and relocate,
// most of the time it takes to load the OpenGL library. A thread loads them
// while SDL connects to the display, so that SDL's own load finds them in
// place. The driver lies beside Mesa's GLX or EGL library (all of Mesa's
// drivers are one file under several names); a driver of another vendor is
// not affected, it is loaded by its own library as before.
void PreloadDriver(bool glx) {
    void* vendor = dlopen(glx ? "libGLX_mesa.so.0" : "libEGL_mesa.so.0", RTLD_NOW | RTLD_LOCAL);
    if (vendor == nullptr) return;
    link_map* map = nullptr;
    const std::string path = dlinfo(vendor, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr && map->l_name != nullptr
                                 ? PreloadedDriverPath(map->l_name, std::getenv("LIBGL_DRIVERS_PATH"))
                                 : std::string();
    if (!path.empty() && dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL) != nullptr) s_preloadedDriver = path;
    dlopen(glx ? "libGL.so.1" : "libEGL.so.1", RTLD_NOW | RTLD_LOCAL);
}

}  // namespace

const std::string& PreloadedDriver() { return s_preloadedDriver; }

bool DriverPreloadWanted(bool glx) {
    const char* vendor = std::getenv(glx ? "__GLX_VENDOR_LIBRARY_NAME" : "__EGL_VENDOR_LIBRARY_FILENAMES");
    if (vendor != nullptr && vendor[0] != 0 && (!glx || std::strcmp(vendor, "mesa") != 0)) return false;
    return access("/proc/driver/nvidia/version", F_OK) != 0;
}

std::string PreloadedDriverPath(const std::string& vendorLibrary, const char* driversPath) {
    if (driversPath != nullptr && driversPath[0] != 0) {
        const std::string first(driversPath, std::strcspn(driversPath, ":"));
        return first.empty() ? std::string() : first + "/swrast_dri.so";
    }
    const size_t cut = vendorLibrary.find_last_of('/');
    return cut == std::string::npos ? std::string() : vendorLibrary.substr(0, cut) + "/dri/swrast_dri.so";
}

const char* VideoFallbackReason() { return s_fallbackReason.c_str(); }

bool InitVideo() {
    LimitSoftwareRasterizerThreads();
    UseDriverGLThread();
    if (SDL_WasInit(SDL_INIT_VIDEO) != 0) return true;
    const char* hint = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    const char* x11 = std::getenv("DISPLAY");
    const bool glx = hint != nullptr ? std::strcmp(hint, "x11") == 0 : x11 != nullptr && x11[0] != 0;
    std::jthread preload;
    try {
        if (DriverPreloadWanted(glx)) preload = std::jthread([glx] { PreloadDriver(glx); });
    } catch (const std::system_error&) {
        // No thread to spare: SDL loads the driver itself, as it always could.
    }
    // SDL takes its offscreen driver by itself when no display answers. A
    // display the environment names that does not answer at once (a busy or
    // starting server) is asked again for a moment, unless the user chose a
    // driver.
    const std::string display = NamedDisplay();
    const bool chosen = hint != nullptr;
    bool up = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    if (!display.empty() && !chosen) {
        for (int i = 0; i < kDisplayRetries && (!up || !DisplayHasScreen()); ++i) {
            if (up) SDL_QuitSubSystem(SDL_INIT_VIDEO);
            SDL_Delay(kDisplayRetryMs);
            up = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
        }
        if (!up || !DisplayHasScreen()) s_fallbackReason = "the display " + display + " could not be opened";
    }
    if (!up) {
        // No display: fall back to the offscreen driver.
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    }
    // The OpenGL library stays loaded for the whole run, so closing the
    // last window does not unload the driver under a later one.
    if (preload.joinable()) preload.join();
    SDL_GL_LoadLibrary(nullptr);
    return true;
}

void SetOpenGLAttributes() {
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
}

WindowHandle CreateGameWindow(const char* title, int width, int height, bool hidden) {
    if (!InitVideo()) return nullptr;
    SetOpenGLAttributes();
    uint32_t flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | (hidden ? SDL_WINDOW_HIDDEN : 0);
    return SDL_CreateWindow(title != nullptr ? title : "", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width,
                            height, flags);
}

void DestroyGameWindow(WindowHandle window) {
    InvalidateWindowGeometry();
    if (window != nullptr) SDL_DestroyWindow(static_cast<SDL_Window*>(window));
}

namespace {
// The last client rectangle read from the display server, kept until the
// event pump drains or the layer changes a window, so that the many size
// queries of a frame cost one round trip to the server.
struct ClientCache {
    WindowHandle window = nullptr;
    Rect client{0, 0, 0, 0};
    bool valid = false;
};
ClientCache s_client;
}  // namespace

void InvalidateWindowGeometry() { s_client.valid = false; }

bool GetClientRect(WindowHandle window, Rect* rect) {
    if (window == nullptr || rect == nullptr) return false;
    if (!s_client.valid || s_client.window != window) {
        Rect r{};
        if (!QueryClientGeometry(window, &r)) return false;
        s_client = ClientCache{window, r, true};
    }
    *rect = s_client.client;
    return true;
}

void GetWindowBorders(WindowHandle window, int32_t* left, int32_t* top, int32_t* right, int32_t* bottom) {
    int t = 0, l = 0, b = 0, r = 0;
    if (window == nullptr || SDL_GetWindowBordersSize(static_cast<SDL_Window*>(window), &t, &l, &b, &r) != 0) {
        t = l = b = r = 0;
    }
    *left = l, *top = t, *right = r, *bottom = b;
}

bool GetWindowRect(WindowHandle window, Rect* rect) {
    if (!GetClientRect(window, rect)) return false;
    int32_t l, t, r, b;
    GetWindowBorders(window, &l, &t, &r, &b);
    rect->left -= l, rect->top -= t, rect->right += r, rect->bottom += b;
    return true;
}

void SetWindowPos(WindowHandle window, int32_t x, int32_t y, int32_t w, int32_t h) {
    if (window == nullptr) return;
    int32_t l, t, r, b;
    GetWindowBorders(window, &l, &t, &r, &b);
    SDL_Window* sdl = static_cast<SDL_Window*>(window);
    const int cw = w - l - r, ch = h - t - b;
    if (cw > 0 && ch > 0) SDL_SetWindowSize(sdl, cw, ch);
    SDL_SetWindowPosition(sdl, x + l, y + t);
    InvalidateWindowGeometry();
}

void SetWindowBordered(WindowHandle window, bool bordered) {
    if (window != nullptr) SDL_SetWindowBordered(static_cast<SDL_Window*>(window), bordered ? SDL_TRUE : SDL_FALSE);
    InvalidateWindowGeometry();
}

bool GetWindowBordered(WindowHandle window) {
    return window != nullptr && (SDL_GetWindowFlags(static_cast<SDL_Window*>(window)) & SDL_WINDOW_BORDERLESS) == 0;
}

void SetWindowFullscreenDesktop(WindowHandle window, bool on) {
    if (window == nullptr) return;
    // A display with no screen (the offscreen driver) has nothing to fill:
    // the window keeps its size, as where no window manager carries the
    // request out.
    if (!DisplayHasScreen()) return;
    SDL_Window* sdl = static_cast<SDL_Window*>(window);
    // Asked only on a change: SDL takes the same request again as a fresh
    // one, and without a window manager it would announce a size the window
    // never gets each time. Nor is full screen asked where no manager runs:
    // nobody would answer, and SDL waits 100 ms for the window to change
    // before taking the screen's size as the window's all the same.
    const bool now = (SDL_GetWindowFlags(sdl) & SDL_WINDOW_FULLSCREEN) != 0;
    if (now != on && (!on || WindowManagerRuns(window)))
        SDL_SetWindowFullscreen(sdl, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    InvalidateWindowGeometry();
}

void SetWindowSizeLimits(WindowHandle window, int32_t minW, int32_t minH, int32_t maxW, int32_t maxH) {
    if (window == nullptr) return;
    SDL_Window* sdl = static_cast<SDL_Window*>(window);
    SDL_SetWindowMinimumSize(sdl, minW > 0 ? minW : 0, minH > 0 ? minH : 0);
    // SDL reads 0 as no limit only when both are 0.
    SDL_SetWindowMaximumSize(sdl, maxW > 0 ? maxW : (maxH > 0 ? 16384 : 0), maxH > 0 ? maxH : (maxW > 0 ? 16384 : 0));
}

void RestoreWindow(WindowHandle window) {
    if (window != nullptr) SDL_RestoreWindow(static_cast<SDL_Window*>(window));
    InvalidateWindowGeometry();
}

int32_t SystemCursorFor(int32_t index) {
    static const int32_t kMap[15] = {SDL_SYSTEM_CURSOR_ARROW,    -1,
                                     SDL_SYSTEM_CURSOR_CROSSHAIR, SDL_SYSTEM_CURSOR_IBEAM,
                                     SDL_SYSTEM_CURSOR_SIZENESW,  SDL_SYSTEM_CURSOR_SIZENS,
                                     SDL_SYSTEM_CURSOR_SIZENWSE,  SDL_SYSTEM_CURSOR_SIZEWE,
                                     SDL_SYSTEM_CURSOR_ARROW,     SDL_SYSTEM_CURSOR_WAIT,
                                     SDL_SYSTEM_CURSOR_HAND,      SDL_SYSTEM_CURSOR_NO,
                                     SDL_SYSTEM_CURSOR_WAITARROW, SDL_SYSTEM_CURSOR_ARROW,
                                     SDL_SYSTEM_CURSOR_SIZEALL};
    return index >= 0 && index < 15 ? kMap[index] : SDL_SYSTEM_CURSOR_ARROW;
}

void SetSystemCursor(int32_t index) {
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return;
    static SDL_Cursor* s_cursors[SDL_NUM_SYSTEM_CURSORS] = {};
    const int32_t id = SystemCursorFor(index);
    if (id < 0) {
        SDL_ShowCursor(SDL_DISABLE);
        return;
    }
    if (s_cursors[id] == nullptr) s_cursors[id] = SDL_CreateSystemCursor(static_cast<SDL_SystemCursor>(id));
    if (s_cursors[id] != nullptr) SDL_SetCursor(s_cursors[id]);
    SDL_ShowCursor(SDL_ENABLE);
}

bool IsIconic(WindowHandle window) {
    return window != nullptr && (SDL_GetWindowFlags(static_cast<SDL_Window*>(window)) & SDL_WINDOW_MINIMIZED) != 0;
}

void ShowWindowMinimized(WindowHandle window) {
    if (window != nullptr) SDL_MinimizeWindow(static_cast<SDL_Window*>(window));
    InvalidateWindowGeometry();
}

void ShowWindowAndPump(WindowHandle window) {
    if (window != nullptr) SDL_ShowWindow(static_cast<SDL_Window*>(window));
    SDL_PumpEvents();
    InvalidateWindowGeometry();
}

int GetDisplayCount() {
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return 0;
    int n = SDL_GetNumVideoDisplays();
    return n < 0 ? 0 : n;
}

bool GetDisplayRect(int index, Rect* rect) {
    SDL_Rect r;
    if (index < 0 || index >= GetDisplayCount() || SDL_GetDisplayBounds(index, &r) != 0) return false;
    *rect = Rect{r.x, r.y, r.x + r.w, r.y + r.h};
    return true;
}

const char* GetDisplayName(int index) {
    const char* name = index >= 0 && index < GetDisplayCount() ? SDL_GetDisplayName(index) : nullptr;
    return name != nullptr ? name : "";
}

int GetDisplayRefreshRate(WindowHandle window) {
    const int index = window != nullptr ? SDL_GetWindowDisplayIndex(static_cast<SDL_Window*>(window)) : 0;
    SDL_DisplayMode mode{};
    if (index < 0 || index >= GetDisplayCount() || SDL_GetCurrentDisplayMode(index, &mode) != 0) return 0;
    return mode.refresh_rate > 0 ? mode.refresh_rate : 0;
}

MonitorHandle MonitorFromPoint(int32_t x, int32_t y) {
    int n = GetDisplayCount();
    MonitorHandle best = 0;
    int64_t bestDistance = INT64_MAX;
    for (int i = 0; i < n; ++i) {
        Rect r;
        if (!GetDisplayRect(i, &r)) continue;
        int64_t dx = x < r.left ? r.left - x : (x >= r.right ? x - r.right + 1 : 0);
        int64_t dy = y < r.top ? r.top - y : (y >= r.bottom ? y - r.bottom + 1 : 0);
        int64_t d = dx * dx + dy * dy;
        if (d < bestDistance) {
            bestDistance = d;
            best = static_cast<MonitorHandle>(i) + 1;
        }
    }
    return best;
}

bool DisplayHasScreen() {
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return false;
    const char* driver = SDL_GetCurrentVideoDriver();
    return driver != nullptr && std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0;
}

void GetPrimaryScreenSize(int32_t* width, int32_t* height) {
    Rect r{0, 0, 0, 0};
    GetDisplayRect(0, &r);
    *width = r.right - r.left;
    *height = r.bottom - r.top;
}

void SetWindowTitle(WindowHandle window, const char* title) {
    if (window != nullptr) SDL_SetWindowTitle(static_cast<SDL_Window*>(window), title != nullptr ? title : "");
}

void ShowCursor(bool show) {
    if (SDL_WasInit(SDL_INIT_VIDEO) != 0) SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
}

void SetCapture(WindowHandle window, bool capture) {
    if (window != nullptr) SDL_CaptureMouse(capture ? SDL_TRUE : SDL_FALSE);
}

void BringToFront(WindowHandle window) {
    if (window == nullptr) return;
    SDL_ShowWindow(static_cast<SDL_Window*>(window));
    SDL_RaiseWindow(static_cast<SDL_Window*>(window));
}

int32_t GetKeyModifiers() {
    const SDL_Keymod mod = SDL_GetModState();
    return ((mod & KMOD_SHIFT) ? 1 : 0) | ((mod & KMOD_ALT) ? 2 : 0) | ((mod & KMOD_CTRL) ? 4 : 0);
}

int ShowMessageBox(WindowHandle parent, const char* title, const char* text, const char* const* buttons,
                   int buttonCount) {
    if (buttonCount <= 0 || buttonCount > 8) return -1;
    // A box needs a display: without one reachable nothing is started for it.
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0 && NamedDisplay().empty()) return -1;
    if (!InitVideo() || !DisplayHasScreen()) return -1;
    SDL_MessageBoxButtonData data[8];
    // SDL lays the buttons out in reverse order of the array on some
    // back-ends; ids keep the caller's indices either way.
    for (int i = 0; i < buttonCount; ++i) {
        data[i].flags = i == 0 ? SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT : 0;
        data[i].buttonid = i;
        data[i].text = buttons[i];
    }
    SDL_MessageBoxData box{};
    box.flags = SDL_MESSAGEBOX_ERROR;
    box.window = static_cast<SDL_Window*>(parent);
    box.title = title;
    box.message = text;
    box.numbuttons = buttonCount;
    box.buttons = data;
    int pressed = -1;
    if (SDL_ShowMessageBox(&box, &pressed) != 0) return -1;
    return pressed;
}

bool SetClipboardText(const char* text) {
    return InitVideo() && SDL_SetClipboardText(text != nullptr ? text : "") == 0;
}

}  // namespace win32
