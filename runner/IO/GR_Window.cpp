#include "runner/IO/GR_Window.h"

#include "platform/win32/Input.h"
#include "platform/win32/Window.h"
#include "runner/IO/IO_Main.h"
#include "runner/Win32/Win32_Window.h"

namespace gr_window {
int32_t g_fallbackWidth = 0;
int32_t g_fallbackHeight = 0;

bool WindowSize(int32_t* w, int32_t* h) {
    win32::Rect r{};
    if (Window_Handle() == nullptr || !win32::GetWindowRect(Window_Handle(), &r)) return false;
    *w = r.right - r.left;
    *h = r.bottom - r.top;
    return true;
}
}  // namespace gr_window

int32_t GR_Window_GetWidth() {
    int32_t w = 0, h = 0;
    return gr_window::WindowSize(&w, &h) ? w : gr_window::g_fallbackWidth;
}

int32_t GR_Window_GetHeight() {
    int32_t w = 0, h = 0;
    return gr_window::WindowSize(&w, &h) ? h : gr_window::g_fallbackHeight;
}

void GR_Window_GetAppSurfaceRect(int32_t* left, int32_t* top, int32_t* right, int32_t* bottom) {
    *left = 0;
    *top = 0;
    *right = GR_Window_GetWidth();
    *bottom = GR_Window_GetHeight();
}

void GR_Window_SetFallbackClientSize(int32_t width, int32_t height) {
    gr_window::g_fallbackWidth = width;
    gr_window::g_fallbackHeight = height;
}

void GR_Window_SetMousePosition(int32_t x, int32_t y) { win32::SetCursorClientPosition(Window_Handle(), x, y); }

double GR_Window_GetMouseRoomX(int32_t device) {
    return device >= 0 && device < kIODeviceCount ? IO_GetDeviceX(device) : 0.0;
}
double GR_Window_GetMouseRoomY(int32_t device) {
    return device >= 0 && device < kIODeviceCount ? IO_GetDeviceY(device) : 0.0;
}

int32_t GR_Window_GetMouseDeltaX() { return IO_GetMouseDeltaX(); }
int32_t GR_Window_GetMouseDeltaY() { return IO_GetMouseDeltaY(); }
void GR_Window_SetMouseLocked(bool locked) { IO_SetMouseLocked(locked); }
bool GR_Window_GetMouseLocked() { return IO_GetMouseLocked(); }
