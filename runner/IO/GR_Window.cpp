/*
 * Keeps the game window's size, position, border, full-screen state and cursor, and converts
 * points between window, view-port and room coordinates. Setters that change size, border or full
 * screen record what is wanted and flag a pending change for the display reset, and position calls
 * take that flag into account. Port slots are filled first and their common scale computed from
 * them; the mappings then combine letterbox, client size, surface size and that scale into factors
 * shared by both directions. Hooks and a camera lookup supply back buffer, room, monitor and
 * matrices, and the code falls back to plain results when they are null.
 */
#include "runner/IO/GR_Window.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/win32/Input.h"
#include "platform/win32/Window.h"
#include "runner/Code/Console.h"
#include "runner/CommandLine.h"
#include "runner/IO/Quor_GUI.h"
#include "runner/IO/IO_Main.h"
#include "runner/Option/Options.h"
#include "runner/Win32/SharedRunnerBlock.h"
#include "runner/Win32/WindowState.h"

GRWindowState g_GRWindow;
ViewPortSlot g_ViewPorts[kViewPortSlots];
// Number of slots whose active flag is set. The code that sets or clears a flag adjusts it too, so
// changing a flag directly would put it out of step.
int32_t g_ViewPortsActive = 0;
// Application-surface pixels per port unit on each axis; 1 when no usable port extent exists.
// Refreshed by GR_View_ComputePortScale, not by setting or clearing a port.
float g_ViewPortScaleX = 1.0f, g_ViewPortScaleY = 1.0f;

namespace gr_window {
// Client size reported while there is no window or its rectangle cannot be read.
int32_t g_fallbackWidth = 0;
int32_t g_fallbackHeight = 0;
std::string g_caption;
GRCameraMatricesFn g_cameraLookup = nullptr;
GRWindowHooks g_hooks{nullptr, nullptr, nullptr, nullptr};

// May be null, so callers test it before reading or writing the full-screen flag and the size
// limits.
SharedRunnerBlock* Record() { return g_SharedRunnerBlock; }

// A window change for the device layer's next reset, which the frame timer
// runs at the start of the next frame.
void MarkPending() {
    // While this flag is set, GR_Window_SetPosition stores its target instead of moving the
    // window, and GR_Window_Center also notes that centring was asked for.
    g_GRWindow.changePending = true;
    if (g_hooks.requestDisplayReset != nullptr) g_hooks.requestDisplayReset();
}

// Gives 0 by 0 without a hook, and the letterbox code then works from that empty size.
void BackBufferSize(float* width, float* height) {
    uint32_t w = 0, h = 0;
    if (g_hooks.backBufferSize != nullptr) g_hooks.backBufferSize(&w, &h);
    *width = float(w), *height = float(h);
}

// The size of the room being played; false when none is.
bool RoomSize(float* width, float* height) { return g_hooks.roomSize != nullptr && g_hooks.roomSize(width, height); }

bool Fullscreen() { return Record() != nullptr && Record()->isFullscreen != 0; }

// The rectangle is in screen coordinates: its left and top are the client's place on the desktop,
// which is why they serve as the window position and are compared with display rectangles.
bool ClientRect(win32::Rect* r) { return Window_Handle() != nullptr && win32::GetClientRect(Window_Handle(), r); }

bool SystemCursorsEnabled() { return Option_IsSet(kOptionShowCursor); }

// A negative index means no system cursor matches the constant; the cursor shown and the stored
// index then stay as they are.
void ShowCursorIndex(int32_t index) {
    if (index < 0 || !SystemCursorsEnabled()) return;
    g_GRWindow.cursorIndex = index;
    win32::SetSystemCursor(index);
}

// The window rectangle a client rectangle needs in the given style.
void Grow(bool bordered, int32_t* x, int32_t* y, int32_t* w, int32_t* h) {
    if (!bordered) return;
    int32_t l, t, r, b;
    // With borders of 8 left, 31 top, 8 right and 8 bottom, a client of 800 x 600 at (100, 100)
    // becomes a window of 816 x 639 at (92, 69).
    win32::GetWindowBorders(Window_Handle(), &l, &t, &r, &b);
    *x -= l, *y -= t, *w += l + r, *h += t + b;
}

// The mapping factors of the current frame; false when any is unusable (a
// client no wider than the letterbox, no scale), so nothing maps.
bool Factors(float ox, float oy, float* kx, float* ky) {
    // Bars lie on both sides, hence twice the offset. A client 1000 wide with bars of 100 leaves
    // 800; a surface 400 wide and a port scale of 2 give kx = 400 / 800 / 2 = 0.25, so window x
    // 500 maps to (500 - 100) * 0.25 = 100 in port units.
    const float cw = float(GR_Window_GetWidth()) - 2 * ox, ch = float(GR_Window_GetHeight()) - 2 * oy;
    const float sw = float(g_ApplicationSurfaceWidth), sh = float(g_ApplicationSurfaceHeight);
    // Written as negated comparisons so that a value that is not a number is refused as well; the
    // zero tests keep the divisions below defined.
    if (!(cw > 0) || !(ch > 0) || g_ViewPortScaleX == 0 || g_ViewPortScaleY == 0) return false;
    *kx = sw / cw / g_ViewPortScaleX;
    *ky = sh / ch / g_ViewPortScaleY;
    return std::isfinite(*kx) && std::isfinite(*ky);
}

// Slots from 8 up and ports whose surface is not -1 are never found by position, though
// GR_View_WindowToView still maps through them when asked by slot.
bool IsCandidate(int32_t slot) {
    const ViewPortSlot& v = g_ViewPorts[slot];
    return slot < 8 && v.active != 0 && v.surface == -1;
}

// The search of ToRoomCoords: the containing candidate (or -1), the outputs
// mapped through it or through the last one tried.
int32_t Search(float x, float y, float* rx, float* ry, bool useCamera, bool* anyCandidate) {
    float ox, oy, kx = 0, ky = 0;
    GR_Window_GetLetterbox(&ox, &oy);
    *anyCandidate = false;
    if (!Factors(ox, oy, &kx, &ky)) return -1;
    // Truncated in the same way as in GR_View_WindowToView, so the hit test and the mapped result
    // agree on the pixel.
    const float px = std::trunc((x - ox) * kx), py = std::trunc((y - oy) * ky);
    // Runs from the highest slot down, so where ports overlap the higher slot wins.
    for (int32_t slot = kViewPortSlots - 1; slot >= 0; --slot) {
        if (!IsCandidate(slot)) continue;
        *anyCandidate = true;
        // Mapped before the hit test on purpose: after a miss the outputs still hold the mapping
        // of the lowest-numbered candidate that could be mapped, which GR_Window_ToRoomCoords
        // relies on.
        GR_View_WindowToView(slot, x, y, rx, ry, useCamera);
        const ViewPortSlot& v = g_ViewPorts[slot];
        // Left and top edges belong to the port, right and bottom do not. With ports at 0 to 320
        // and 320 to 640, x = 320 is in the second alone.
        if (v.portX <= px && px < v.portX + v.portW && v.portY <= py && py < v.portY + v.portH) return slot;
    }
    return -1;
}
}  // namespace gr_window

// --- state ----------------------------------------------------------------------

void GR_Window_ResetState() {
    // The whole state is replaced first, since this would otherwise wipe the cursor set next.
    // Caption, hooks, camera lookup and fallback size are not touched.
    g_GRWindow = GRWindowState{};
    g_GRWindow.cursor = Option_IsSet(kOptionShowCursor) ? 0 : -1;
    for (ViewPortSlot& v : g_ViewPorts) v = ViewPortSlot{};
    g_ViewPortsActive = 0;
    g_ViewPortScaleX = g_ViewPortScaleY = 1.0f;
}

// Lighter than GR_Window_ResetState: requested sizes, border choice and port scale survive, and
// the slots lose their active flag but keep their other fields.
void GR_Window_Init() {
    g_GRWindow.cursor = Option_IsSet(kOptionShowCursor) ? 0 : -1;
    g_AppSurface.enabled = true;
    g_AppSurface.drawn = true;
    for (ViewPortSlot& v : g_ViewPorts) v.active = 0;
    g_ViewPortsActive = 0;
}

// Read from the window at each call, so a size requested but not yet applied does not show here.
int32_t GR_Window_GetWidth() {
    win32::Rect r{};
    return gr_window::ClientRect(&r) ? r.right - r.left : gr_window::g_fallbackWidth;
}

int32_t GR_Window_GetHeight() {
    win32::Rect r{};
    return gr_window::ClientRect(&r) ? r.bottom - r.top : gr_window::g_fallbackHeight;
}

void GR_Window_GetAppSurfaceRect(int32_t* left, int32_t* top, int32_t* right, int32_t* bottom) {
    // The float overload yields whole numbers on each path, so the casts below drop no fraction.
    float l, t, r, b;
    GR_Window_GetAppSurfaceRect(&l, &t, &r, &b);
    *left = int32_t(l), *top = int32_t(t), *right = int32_t(r), *bottom = int32_t(b);
}

void GR_Window_SetFallbackClientSize(int32_t width, int32_t height) {
    gr_window::g_fallbackWidth = width;
    gr_window::g_fallbackHeight = height;
}

int32_t GR_Window_GetX() {
    win32::Rect r{};
    return gr_window::ClientRect(&r) ? r.left : 0;
}
int32_t GR_Window_GetY() {
    win32::Rect r{};
    return gr_window::ClientRect(&r) ? r.top : 0;
}

void GR_Window_SetCaption(const char* text) {
    // Stored before it is applied, so a caption set while there is no window is kept and reaches
    // the window at a later GR_Window_ApplyCaption. Null counts as empty.
    gr_window::g_caption = text != nullptr ? text : "";
    GR_Window_ApplyCaption();
}
const char* GR_Window_GetCaption() { return gr_window::g_caption.c_str(); }
void GR_Window_ApplyCaption() {
    if (Window_Handle() != nullptr) win32::SetWindowTitle(Window_Handle(), gr_window::g_caption.c_str());
}

// The stored colour is made opaque and the getter strips the top byte again: 0x00112233 is kept as
// 0xFF112233 and read back as 0x112233.
void GR_Window_SetColour(uint32_t colour) { g_GRWindow.colour = colour | 0xFF000000u; }
uint32_t GR_Window_GetColour() { return g_GRWindow.colour & 0xFFFFFFu; }

// Turns a script's cursor constant into a system cursor index. Constants without an entry, such as
// -20 or a positive number, give -1, which gr_window::ShowCursorIndex ignores.
int32_t GR_Window_CursorIndexFor(int32_t c) {
    switch (c) {
        case 0: case -2: return 0;
        case -1: case -5: return 1;
        case -3: return 2;
        case -4: return 3;
        case -6: return 4;
        case -7: return 5;
        case -8: return 6;
        case -9: return 7;
        case -10: return 8;
        case -11: return 9;
        case -12: case -21: return 10;
        case -19: return 12;
        case -22: return 14;
        default: return c <= -13 && c >= -18 ? 11 : -1;
    }
}

void GR_Window_SetCursor(int32_t constant) {
    // Remembered even while the mouse is locked, because unlocking shows the cursor for this
    // constant.
    g_GRWindow.cursor = constant;
    if (IO_GetMouseLocked()) return;
    gr_window::ShowCursorIndex(GR_Window_CursorIndexFor(constant));
}
int32_t GR_Window_GetCursor() { return g_GRWindow.cursor; }

void GR_Window_SetMousePosition(int32_t x, int32_t y) {
    // Without input focus the pointer is left alone, so a game in the background does not pull it
    // away from another program.
    if (Window_Handle() == nullptr || !win32::WindowHasInputFocus(Window_Handle())) return;
    win32::SetCursorClientPosition(Window_Handle(), x, y);
}
int32_t GR_Window_GetMouseX() { return IO_GetDeviceX(0); }
int32_t GR_Window_GetMouseY() { return IO_GetDeviceY(0); }

void GR_Window_SetMouseLocked(bool locked) {
    // An unchanged state returns early, so repeated calls do not set the system cursor again.
    if (locked == IO_GetMouseLocked()) return;
    IO_SetMouseLocked(locked);
    // Locking shows index 1, the one constant -1 maps to, without overwriting the stored constant;
    // unlocking can therefore bring the earlier cursor back.
    gr_window::ShowCursorIndex(locked ? 1 : GR_Window_CursorIndexFor(g_GRWindow.cursor));
}
bool GR_Window_GetMouseLocked() { return IO_GetMouseLocked(); }
int32_t GR_Window_GetMouseDeltaX() { return IO_GetMouseDeltaX(); }
int32_t GR_Window_GetMouseDeltaY() { return IO_GetMouseDeltaY(); }

void GR_Window_Center() {
    if (gr_window::Fullscreen() || g_WallpaperMode || Window_Handle() == nullptr) return;
    win32::Rect wr{};
    win32::GetWindowRect(Window_Handle(), &wr);
    int32_t dw = 0, dh = 0;
    win32::GetPrimaryScreenSize(&dw, &dh);
    // The whole frame is centred, not the client area: a window of 816 x 639 on a 1920 x 1080
    // screen goes to (552, 220).
    const int32_t w = wr.right - wr.left, h = wr.bottom - wr.top;
    win32::SetWindowPos(Window_Handle(), (dw - w) / 2, (dh - h) / 2, w, h);
    // Moved now, but a pending change may still alter the size, so the wish to be centred is
    // recorded as well.
    if (g_GRWindow.changePending) g_GRWindow.recentre = true;
}

void GR_Window_SetPosition(int32_t x, int32_t y) {
    if (gr_window::Fullscreen() || g_WallpaperMode) return;
    int32_t l = 0, t = 0, r = 0, b = 0;
    win32::GetWindowBorders(Window_Handle(), &l, &t, &r, &b);
    // x and y name the client corner. The caption is taken as what the top border has beyond the
    // bottom one: borders 8, 31, 8, 8 give a caption of 23, so the window goes to (x - 8, y - 23 -
    // 8), which puts the client at (x, y).
    const int32_t caption = g_GRWindow.windowedBordered && t > b ? t - b : 0;
    const int32_t wx = x - (l + r) / 2, wy = y - caption - ((t + b) - caption) / 2;
    // With a change pending the window stays put and its frame position, borders already
    // subtracted, is stored. A later call replaces it.
    if (g_GRWindow.changePending) {
        g_GRWindow.deferredX = wx;
        g_GRWindow.deferredY = wy;
        return;
    }
    win32::Rect wr{};
    if (win32::GetWindowRect(Window_Handle(), &wr)) {
        win32::SetWindowPos(Window_Handle(), wx, wy, wr.right - wr.left, wr.bottom - wr.top);
    }
}

void GR_Window_SetSize(int32_t w, int32_t h) {
    if (w <= 0 || h <= 0) return;
    // Three steps in a fixed order: limit to the texture size, then to the monitor, then compare
    // with the current size.
    if (w > kGRMaxTextureSize || h > kGRMaxTextureSize) {
        // Logged once until GR_Window_ResetState, so a game that sets its size each step does not
        // flood the console.
        if (!g_GRWindow.clampLogged) {
            g_DebugConsole->Output("Window size %d x %d is above the largest texture (%d): clamped\n", w, h,
                                   kGRMaxTextureSize);
            g_GRWindow.clampLogged = true;
        }
        if (w > kGRMaxTextureSize) w = kGRMaxTextureSize;
        if (h > kGRMaxTextureSize) h = kGRMaxTextureSize;
    }
    // A window larger than its monitor cannot be shown whole: the size is
    // clamped to the monitor's (a display without a screen has no limit).
    int32_t mw = 0, mh = 0;
    if (win32::DisplayHasScreen() && gr_window::g_hooks.monitorSize != nullptr) gr_window::g_hooks.monitorSize(&mw, &mh);
    if (mw > 0 && w > mw) w = mw;
    if (mh > 0 && h > mh) h = mh;
    // Compared after clamping, so an oversized request that ends at the present size causes no
    // display reset.
    if (w == GR_Window_GetWidth() && h == GR_Window_GetHeight()) return;
    g_GRWindow.requestedWidth = w;
    g_GRWindow.requestedHeight = h;
    // Nothing is resized here. In full screen the request is stored without asking for a reset.
    g_GRWindow.sizeRequested = true;
    if (!gr_window::Fullscreen()) gr_window::MarkPending();
}

void GR_Window_SetRectangle(int32_t x, int32_t y, int32_t w, int32_t h) {
    // Position goes first: GR_Window_SetSize may mark a change as pending, after which the
    // position would be deferred instead of applied at once.
    GR_Window_SetPosition(x, y);
    GR_Window_SetSize(w, h);
}

void GR_Window_SetShowBorder(bool show) {
    if (show == g_GRWindow.windowedBordered) return;
    // Kept even in full screen, where the window is left alone; GR_Window_SetFullscreen reads it
    // when going back to a window.
    g_GRWindow.windowedBordered = show;
    if (gr_window::Fullscreen()) return;
    void* window = Window_Handle();
    if (window != nullptr) {
        win32::Rect client{}, frame{};
        // Both rectangles are read before the style changes, since the new border would alter
        // them.
        win32::GetClientRect(window, &client);
        win32::GetWindowRect(window, &frame);
        win32::SetWindowBordered(window, show);
        // Bordered: the frame grows around the client from the same window
        // corner; borderless: the window takes the client area's place.
        const int32_t x = show ? frame.left : client.left, y = show ? frame.top : client.top;
        // The corner is a scratch copy: Grow shifts it, but the window is placed at x and y and
        // takes just the grown width and height. Grow runs after the style change so that it
        // measures the new borders.
        int32_t corner[2] = {x, y}, w = client.right - client.left, h = client.bottom - client.top;
        gr_window::Grow(show, &corner[0], &corner[1], &w, &h);
        win32::SetWindowPos(window, x, y, w, h);
    }
    gr_window::MarkPending();
}
bool GR_Window_GetShowBorder() { return g_GRWindow.windowedBordered; }

void GR_Window_SetFullscreen(bool on) {
    SharedRunnerBlock* rec = gr_window::Record();
    if (rec == nullptr || (rec->isFullscreen != 0) == on) return;
    if (on) {
        // Saved before the window is altered, because these getters read the live client area.
        g_GRWindow.windowedWidth = GR_Window_GetWidth();
        g_GRWindow.windowedHeight = GR_Window_GetHeight();
    }
    rec->isFullscreen = on ? 1 : 0;
    void* window = Window_Handle();
    // The window itself is restyled here in borderless mode alone; otherwise the flag and the
    // pending reset carry the change.
    if (rec->borderlessFullscreen != 0 && window != nullptr) {
        win32::SetWindowBordered(window, on ? false : g_GRWindow.windowedBordered);
        // The saved size is zero until full screen has been entered through this function, and an
        // empty window must not be set.
        if (!on && g_GRWindow.windowedWidth > 0 && g_GRWindow.windowedHeight > 0) {
            win32::Rect client{};
            win32::GetClientRect(window, &client);
            // Size is restored but no position was saved, so the window returns at the client's
            // present corner.
            int32_t x = client.left, y = client.top, w = g_GRWindow.windowedWidth, h = g_GRWindow.windowedHeight;
            gr_window::Grow(g_GRWindow.windowedBordered, &x, &y, &w, &h);
            win32::SetWindowPos(window, x, y, w, h);
        }
    }
    gr_window::MarkPending();
}
bool GR_Window_GetFullscreen() { return gr_window::Fullscreen(); }

void GR_Window_EnableBorderlessFullscreen(bool on) {
    if (gr_window::Record() != nullptr) gr_window::Record()->borderlessFullscreen = on ? 1 : 0;
}
bool GR_Window_GetBorderlessFullscreen() {
    return Window_Handle() != nullptr && gr_window::Record() != nullptr && gr_window::Record()->borderlessFullscreen;
}
int32_t GR_Window_GetWindowedWidth() { return g_GRWindow.windowedWidth; }
int32_t GR_Window_GetWindowedHeight() { return g_GRWindow.windowedHeight; }

namespace gr_window {
// Taking a member pointer lets the four setters share the null check and the push to the window.
// The value is stored first because GR_Window_SizeLimitsChanged reads all four limits from the
// record.
void SetLimit(int32_t SharedRunnerBlock::*field, int32_t v) {
    if (Record() == nullptr) return;
    Record()->*field = v;
    GR_Window_SizeLimitsChanged();
}
}  // namespace gr_window
void GR_Window_SetMinWidth(int32_t v) { gr_window::SetLimit(&SharedRunnerBlock::minWidth, v); }
void GR_Window_SetMaxWidth(int32_t v) { gr_window::SetLimit(&SharedRunnerBlock::maxWidth, v); }
void GR_Window_SetMinHeight(int32_t v) { gr_window::SetLimit(&SharedRunnerBlock::minHeight, v); }
void GR_Window_SetMaxHeight(int32_t v) { gr_window::SetLimit(&SharedRunnerBlock::maxHeight, v); }
// SDL keeps the limits itself, so they are handed to the window here.
void GR_Window_SizeLimitsChanged() {
    const SharedRunnerBlock* r = gr_window::Record();
    if (r != nullptr) win32::SetWindowSizeLimits(Window_Handle(), r->minWidth, r->minHeight, r->maxWidth, r->maxHeight);
}
void GR_Window_Minimise() { win32::ShowWindowMinimized(Window_Handle()); }
void GR_Window_Restore() { win32::RestoreWindow(Window_Handle()); }

// --- monitors ---------------------------------------------------------------------

int32_t GR_Window_GetMonitors(int32_t x1, int32_t y1, int32_t x2, int32_t y2, std::vector<GRMonitor>* list) {
    list->clear();
    const int32_t n = win32::GetDisplayCount();
    for (int32_t i = 0; i < n; ++i) {
        win32::Rect r{};
        // A display that cannot be read is skipped, so an index into the list need not equal the
        // display's own index.
        if (!win32::GetDisplayRect(i, &r)) continue;
        GRMonitor m{};
        m.rect[0] = r.left, m.rect[1] = r.top, m.rect[2] = r.right, m.rect[3] = r.bottom;
        // Strict comparisons: rectangles that merely touch have no overlap and the overlap field
        // keeps its initial value. For x from 1800 to 2000, monitors 0 to 1920 and 1920 to 3840
        // get 1800 to 1920 and 1920 to 2000.
        if (x2 > r.left && r.right > x1 && y2 > r.top && r.bottom > y1) {
            m.overlap[0] = std::max(x1, r.left), m.overlap[1] = std::max(y1, r.top);
            m.overlap[2] = std::min(x2, r.right), m.overlap[3] = std::min(y2, r.bottom);
        }
        list->push_back(m);
    }
    return int32_t(list->size());
}

// Returns an index into the list: the monitor sharing the largest area with the rectangle, else
// the closest one if nearest is set, else -1. Ties go to the earlier entry.
int32_t GR_Window_ChooseMonitor(int32_t x, int32_t y, int32_t w, int32_t h, int32_t count, const GRMonitor* list,
                                bool nearest) {
    if (list == nullptr || count <= 0) return -1;
    // Doubles, so that x + w cannot overflow for extreme positions.
    const double x1 = x, y1 = y, x2 = double(x) + w, y2 = double(y) + h;
    int32_t best = -1;
    // Starts below zero so that a monitor touched along an edge, with a shared area of 0, still
    // counts as a match.
    double bestArea = -1;
    for (int32_t i = 0; i < count; ++i) {
        const double* r = list[i].rect;
        if (!(r[0] <= x2 && x1 <= r[2] && r[1] <= y2 && y1 <= r[3])) continue;
        const double area = (std::min(x2, r[2]) - std::max(x1, r[0])) * (std::min(y2, r[3]) - std::max(y1, r[1]));
        if (area > bestArea) best = i, bestArea = area;
    }
    if (best >= 0 || !nearest) return best;
    double bestDistance = 0;
    for (int32_t i = 0; i < count; ++i) {
        const double* r = list[i].rect;
        // The gap on each axis, 0 where the ranges meet. For a monitor of 1920 x 1080 at the
        // origin and a window corner at (1950, 1120) the gaps are 30 and 40, a distance of 50.
        const double gx = x1 > r[2] ? x1 - r[2] : r[0] > x2 ? r[0] - x2 : 0;
        const double gy = y1 > r[3] ? y1 - r[3] : r[1] > y2 ? r[1] - y2 : 0;
        const double d = std::sqrt(gx * gx + gy * gy);
        if (best < 0 || d < bestDistance) best = i, bestDistance = d;
    }
    return best;
}

void GR_Window_EnsureOnScreen() {
    win32::Rect client{};
    if (!gr_window::ClientRect(&client)) return;
    int32_t x = client.left, y = client.top;
    const int32_t w = client.right - client.left, h = client.bottom - client.top;
    std::vector<GRMonitor> list;
    const int32_t n = GR_Window_GetMonitors(x, y, x + w, y + h, &list);
    // Touching a monitor at all is enough to leave the window where it is; this moves windows that
    // are wholly outside, not ones partly cut off.
    if (n == 0 || GR_Window_ChooseMonitor(x, y, w, h, n, list.data(), false) >= 0) return;
    const int32_t m = GR_Window_ChooseMonitor(x, y, w, h, n, list.data(), true);
    if (m < 0) return;
    const double* r = list[size_t(m)].rect;
    // Each axis moves just far enough to lie flush inside the nearest monitor's edge, or not at
    // all if it already meets it. A client 800 wide at x = 2000 beside a monitor ending at 1920
    // moves to 1120.
    if (r[0] > x + w) x = int32_t(r[0]); else if (x > r[2]) x = int32_t(r[2]) - w;
    if (r[1] > y + h) y = int32_t(r[1]); else if (y > r[3]) y = int32_t(r[3]) - h;
    int32_t wx = x, wy = y, ww = w, wh = h;
    // The position was worked out for the client area, so the borders the window has now are added
    // back before it is placed.
    gr_window::Grow(win32::GetWindowBordered(Window_Handle()), &wx, &wy, &ww, &wh);
    win32::SetWindowPos(Window_Handle(), wx, wy, ww, wh);
}

// --- view ports ---------------------------------------------------------------------

void GR_View_SetPort(int32_t slot, float px, float py, float pw, float ph, float vx, float vy, float vw, float vh,
                     float angle, int32_t surface, int32_t camera) {
    if (slot < 0 || slot >= kViewPortSlots) return;
    ViewPortSlot& v = g_ViewPorts[slot];
    // Replacing an active port must not raise the count a second time.
    if (v.active == 0) ++g_ViewPortsActive;
    // The view rectangle is passed ahead of the port rectangle, the reverse of the parameter
    // order.
    v = ViewPortSlot{1, vx, vy, vw, vh, px, py, pw, ph, angle, surface, camera};
}

void GR_View_ClearPort(int32_t slot) {
    if (slot < 0 || slot >= kViewPortSlots) return;
    if (g_ViewPorts[slot].active != 0) --g_ViewPortsActive;
    // Just the flag is cleared; the old rectangles stay in the slot, so readers must test active
    // first.
    g_ViewPorts[slot].active = 0;
}

// Derives the scale from the box around the active ports among the first 8 slots. Ports at 0 to
// 320 and 320 to 640 on a surface 1280 wide give 1280 / 640 = 2. Call it again after ports or the
// surface size change, or the mappings use the old scale.
void GR_View_ComputePortScale() {
    float left = 0, right = 0, top = 0, bottom = 0;
    bool any = false;
    for (int32_t s = 0; s < 8; ++s) {
        const ViewPortSlot& v = g_ViewPorts[s];
        if (v.active == 0) continue;
        // The first active port sets the bounds outright, so the zero start values do not stretch
        // a box that lies away from the origin.
        if (!any || v.portX < left) left = v.portX;
        if (!any || v.portY < top) top = v.portY;
        if (!any || v.portX + v.portW > right) right = v.portX + v.portW;
        if (!any || v.portY + v.portH > bottom) bottom = v.portY + v.portH;
        any = true;
    }
    g_ViewPortScaleX = any && right > left ? float(g_ApplicationSurfaceWidth) / (right - left) : 1.0f;
    g_ViewPortScaleY = any && bottom > top ? float(g_ApplicationSurfaceHeight) / (bottom - top) : 1.0f;
}

void GR_View_SetCameraLookup(GRCameraMatricesFn fn) { gr_window::g_cameraLookup = fn; }

void GR_Window_SetHooks(const GRWindowHooks* hooks) {
    // The hooks are copied, so the caller's struct need not stay alive, but the functions in it
    // must. Null removes them all.
    gr_window::g_hooks = hooks != nullptr ? *hooks : GRWindowHooks{nullptr, nullptr, nullptr, nullptr};
}

// --- mappings -----------------------------------------------------------------------

void GR_Window_GetLetterbox(float* ox, float* oy) {
    *ox = *oy = 0;
    const float sw = float(g_ApplicationSurfaceWidth), sh = float(g_ApplicationSurfaceHeight);
    // Without aspect keeping, or with an empty surface, there are no bars; the size tests also
    // protect the divisions below.
    if (!g_AppSurface.keepAspect || !g_AppSurface.enabled || !(sw > 0) || !(sh > 0)) return;
    float W, H;
    gr_window::BackBufferSize(&W, &H);
    const float aspect = sw / sh;
    // A buffer taller than the picture gets bars above and below, otherwise at the sides. For a
    // 1600 x 900 surface, a 1920 x 1200 buffer gives oy = (1200 - 1080) / 2 = 60, and 2560 x 1080
    // gives ox = (2560 - 1920) / 2 = 320.
    if (H > W / aspect) {
        *oy = std::rint((H - (sh / sw) * W) * 0.5f);
    } else {
        *ox = std::rint((W - aspect * H) * 0.5f);
    }
}

void GR_Window_GetAppSurfaceRect(float* left, float* top, float* right, float* bottom) {
    float W, H;
    gr_window::BackBufferSize(&W, &H);
    const float sw = float(g_ApplicationSurfaceWidth), sh = float(g_ApplicationSurfaceHeight);
    // Must stay the same test as in GR_Window_GetLetterbox, so that the rectangle and the offsets
    // describe one picture.
    if (!g_AppSurface.keepAspect || !g_AppSurface.enabled || !(sw > 0) || !(sh > 0)) {
        *left = *top = 0, *right = W, *bottom = H;
        return;
    }
    float ox, oy;
    GR_Window_GetLetterbox(&ox, &oy);
    const float aspect = sw / sh;
    // For the 1600 x 900 surface in a 1920 x 1200 buffer this gives left 0, top 60, right 1920 and
    // bottom 60 + 1080 = 1140.
    if (H > W / aspect) {
        *left = 0, *top = oy, *right = std::rint(W), *bottom = std::rint(oy + W * sh / sw);
    } else {
        *left = ox, *top = 0, *right = std::rint(ox + aspect * H), *bottom = std::rint(H);
    }
}

// Leaves both outputs untouched when it returns false, so callers that ignore the result set them
// beforehand. Without a usable camera the answer is in port units from the port's corner.
bool GR_View_WindowToView(int32_t view, float x, float y, float* vx, float* vy, bool useCamera) {
    if (view < 0 || view >= kViewPortSlots) return false;
    const ViewPortSlot& v = g_ViewPorts[view];
    if (v.active == 0 || v.portW == 0 || v.portH == 0) return false;
    float ox, oy, kx, ky;
    GR_Window_GetLetterbox(&ox, &oy);
    if (!gr_window::Factors(ox, oy, &kx, &ky)) return false;
    float mx = std::trunc((x - ox) * kx) - std::trunc(v.portX);
    float my = std::trunc((y - oy) * ky) - std::trunc(v.portY);
    float vp[16], inv[16];
    if (useCamera && gr_window::g_cameraLookup != nullptr && gr_window::g_cameraLookup(v.camera, vp, inv)) {
        // The port's range becomes -1 to 1: 160 in a port 320 wide gives 0, its centre. The
        // inverse matrix is then applied to that point with depth 0 and without a divide by w,
        // which fits a camera without perspective.
        const float nx = 2 * mx / v.portW - 1, ny = 2 * my / v.portH - 1;
        const float rx = std::trunc(nx * inv[0] + ny * inv[4] + inv[12] + 0.5f);
        const float ry = std::trunc(nx * inv[1] + ny * inv[5] + inv[13] + 0.5f);
        mx = rx, my = ry;
    }
    *vx = mx;
    *vy = my;
    return true;
}

void GR_Window_ToRoomCoords(float x, float y, float* rx, float* ry, bool useCamera) {
    float ox, oy;
    GR_Window_GetLetterbox(&ox, &oy);
    // Start from the unmapped point, so that every path writes both outputs.
    *rx = x - ox;
    *ry = y - oy;
    float roomWidth, roomHeight;
    // With no room being played the point is returned less the letterbox, unscaled.
    if (!gr_window::RoomSize(&roomWidth, &roomHeight)) return;
    bool any = false;
    // The slot is ignored: outside all ports, the mapping of the last candidate tried still
    // stands, so coordinates run on past the port's edge.
    gr_window::Search(x, y, rx, ry, useCamera, &any);
    if (any) return;
    // With no candidate port the room is stretched over the picture: a room 640 wide in a client
    // 1280 wide turns x = 300 into 150.
    const float cw = float(GR_Window_GetWidth()) - 2 * ox, ch = float(GR_Window_GetHeight()) - 2 * oy;
    if (!(cw > 0) || !(ch > 0)) return;
    *rx = std::trunc((x - ox) * roomWidth / cw);
    *ry = std::trunc((y - oy) * roomHeight / ch);
}

int32_t GR_Window_ViewAtPoint(float x, float y) {
    float roomWidth, roomHeight;
    if (!gr_window::RoomSize(&roomWidth, &roomHeight)) return -1;
    // Throwaway outputs. The camera is left out because the hit test works on port rectangles
    // alone.
    float rx = 0, ry = 0;
    bool any = false;
    return gr_window::Search(x, y, &rx, &ry, false, &any);
}

const ViewPortSlot* GR_Window_ViewRecordAtPoint(float x, float y, float* vx, float* vy, bool useCamera) {
    float roomWidth, roomHeight;
    if (!gr_window::RoomSize(&roomWidth, &roomHeight)) return nullptr;
    bool any = false;
    // On a miss vx and vy may have been written even though null is returned. A found record
    // points into g_ViewPorts, so a later change to that slot shows through it.
    const int32_t slot = gr_window::Search(x, y, vx, vy, useCamera, &any);
    return slot >= 0 ? &g_ViewPorts[slot] : nullptr;
}

void GR_View_RoomToPort(int32_t view, float x, float y, float* px, float* py) {
    *px = std::rint(x);
    *py = std::rint(y);
    // From here on a failed check leaves the rounded room point as the answer.
    if (view < 0 || view >= kViewPortSlots) return;
    const ViewPortSlot& v = g_ViewPorts[view];
    float m[16], inv[16];
    if (v.active == 0 || v.viewW == 0 || v.viewH == 0 || gr_window::g_cameraLookup == nullptr ||
        !gr_window::g_cameraLookup(v.camera, m, inv)) {
        return;
    }
    const float w = x * m[3] + y * m[7] + m[15];
    if (w == 0) return;
    // Clip coordinates from -1 to 1, scaled to the port: nx = 0 with a port 320 wide at 100 gives
    // 0.5 * 320 + 100 = 260.
    const float nx = (x * m[0] + y * m[4] + m[12]) / w, ny = (x * m[1] + y * m[5] + m[13]) / w;
    *px = std::trunc((nx * 0.5f + 0.5f) * v.portW + v.portX);
    *py = std::trunc((ny * 0.5f + 0.5f) * v.portH + v.portY);
}

namespace gr_window {
// A window coordinate as a pixel index; points far off (or not numbers) stay
// far off.
int32_t PixelOf(double v) {
    // The negated comparison also catches values that are not numbers, which become INT32_MIN. The
    // limits matter because converting an out-of-range double to int32_t is undefined.
    if (!(v > -2147483648.0)) return INT32_MIN;
    if (!(v < 2147483647.0)) return INT32_MAX;
    return int32_t(v);
}
}  // namespace gr_window

void GR_View_RoomToWindow(int32_t view, float roomX, float roomY, int32_t* px, int32_t* py) {
    *px = gr_window::PixelOf(std::nearbyint(double(roomX)));
    *py = gr_window::PixelOf(std::nearbyint(double(roomY)));
    // The rounded room point is the answer whenever the view, its camera or the factors cannot be
    // used.
    if (view < 0 || view >= kViewPortSlots) return;
    // The centre of the room pixel the rounded point names, so that a scaled
    // view never lands on the edge between two window pixels.
    const float x = float(*px) + 0.5f, y = float(*py) + 0.5f;
    const ViewPortSlot& v = g_ViewPorts[view];
    float m[16], inv[16];
    if (v.active == 0 || v.portW == 0 || v.portH == 0 || gr_window::g_cameraLookup == nullptr ||
        !gr_window::g_cameraLookup(v.camera, m, inv)) {
        return;
    }
    const float w = x * m[3] + y * m[7] + m[15];
    float ox, oy, kx, ky;
    GR_Window_GetLetterbox(&ox, &oy);
    if (w == 0 || !gr_window::Factors(ox, oy, &kx, &ky)) return;
    const float nx = (x * m[0] + y * m[4] + m[12]) / w, ny = (x * m[1] + y * m[5] + m[13]) / w;
    // The application-surface pixel, then the window pixel whose centre lies
    // nearest that pixel's centre (kx, ky map window pixels to surface
    // pixels), so that rounding never picks a neighbour.
    const double sx = std::floor((double(nx) * 0.5 + 0.5) * v.portW + v.portX);
    // With kx = 0.5 and ox = 0, pixel 10 gives floor(10.5 / 0.5 - 0.5) = 20, and window pixel 20
    // maps back to 20 * 0.5 = 10.
    const double sy = std::floor((double(ny) * 0.5 + 0.5) * v.portH + v.portY);
    *px = gr_window::PixelOf(std::floor((sx + 0.5) / kx + ox - 0.5));
    *py = gr_window::PixelOf(std::floor((sy + 0.5) / ky + oy - 0.5));
}

namespace gr_window {
void MouseRoom(int32_t device, float* rx, float* ry) {
    const float x = float(IO_GetDeviceX(device)), y = float(IO_GetDeviceY(device));
    float roomWidth, roomHeight;
    // Without a room the raw device position is returned, with the letterbox still in it, unlike
    // the fallback of GR_Window_ToRoomCoords.
    if (!RoomSize(&roomWidth, &roomHeight)) {
        *rx = x, *ry = y;
        return;
    }
    GR_Window_ToRoomCoords(x, y, rx, ry, true);
}
void ViewMouse(int32_t view, float* vx, float* vy) {
    float ox, oy;
    GR_Window_GetLetterbox(&ox, &oy);
    // The outputs get the position less the letterbox first, and this stays the answer when the
    // view is out of range, inactive or empty.
    const float x = float(IO_GetDeviceX(0)), y = float(IO_GetDeviceY(0));
    *vx = x - ox, *vy = y - oy;
    GR_View_WindowToView(view, x, y, vx, vy, true);
}
}  // namespace gr_window

double GR_Window_GetMouseRoomX(int32_t device) {
    // Checked before the device is read; an unknown device answers 0 rather than a position.
    if (device < 0 || device >= kIODeviceCount) return 0.0;
    float x, y;
    gr_window::MouseRoom(device, &x, &y);
    return x;
}
double GR_Window_GetMouseRoomY(int32_t device) {
    if (device < 0 || device >= kIODeviceCount) return 0.0;
    float x, y;
    gr_window::MouseRoom(device, &x, &y);
    return y;
}
// Uses device 0, and an invalid view is not refused here: it gets the unmapped position from
// gr_window::ViewMouse.
double GR_Window_GetViewMouseX(int32_t view) {
    float x, y;
    gr_window::ViewMouse(view, &x, &y);
    return x;
}
double GR_Window_GetViewMouseY(int32_t view) {
    float x, y;
    gr_window::ViewMouse(view, &x, &y);
    return y;
}
