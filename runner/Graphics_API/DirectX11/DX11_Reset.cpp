// The display reset: every change of mode or size asked for during a frame
// (full-screen, windowed, a size request, vsync or anti-aliasing) is applied
// at the start of the next frame by GraphicsResetM, which sizes the back
// buffer, styles and places the window and resizes the swap chain.
#include "runner/Graphics_API/DirectX11/DX11_Reset.h"

#include "runner/Graphics/AppSurface.h"

#include <cstdarg>
#include <cstdio>

#include "platform/win32/Window.h"
#include "runner/Code/Console.h"
#include "runner/CommandLine.h"
#include "runner/Graphics/FrameTiming.h"
#include "runner/Graphics/Graphics.h"
#include "runner/Graphics/RenderStateManager.h"
#include "runner/Graphics/SurfaceTable.h"
#include "runner/Graphics_API/DirectX11/DX11_Globals.h"
#include "runner/IO/GR_Window.h"
#include "runner/Win32/SharedRunnerBlock.h"
#include "runner/Win32/WindowState.h"

int32_t g_StartFullscreenWidth = -1, g_StartFullscreenHeight = -1;
bool g_FullscreenAchieved = false;

namespace dx11_reset {
void Verbose(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Verbose(const char* format, ...) {
    if (!g_DebugActivation) return;
    char text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    g_DebugConsole->Output("%s", text);
}

// The window's client size as the display server holds it, when it can be
// read and the window has an area: the size the drawable really has, which
// a refused or late full-screen request or a window manager's own limits
// make differ from the size asked for.
bool DrawableSize(void* window, int32_t* w, int32_t* h) {
    // Without a screen (the offscreen driver) nothing refuses or changes a
    // size: the sizes asked for stand.
    if (!win32::DisplayHasScreen()) return false;
    win32::Rect r{};
    if (window == nullptr || win32::IsIconic(window) || !win32::GetClientRect(window, &r)) return false;
    if (r.right - r.left <= 0 || r.bottom - r.top <= 0) return false;
    *w = r.right - r.left, *h = r.bottom - r.top;
    return true;
}

// The back buffer's new size in force: the screen texture at that size, the
// render size and a cleared frame. The application surface drawing size is
// noted too, so that a room start asking for the same size applies nothing
// again.
void ApplyBackBufferSize(int32_t bw, int32_t bh) {
    g_AppSurfaceDrawingWidth = bw;
    g_AppSurfaceDrawingHeight = bh;
    if (GR_D3D_Device != nullptr) {
        Graphics_FreeScreenTexture();
        Graphics_EnsureScreenTexture();
        Graphics::SetRenderSize(bw, bh);
        Graphics::Clear(0, 1.0f, 0, 7);
    }
}

// The window rectangle around a client rectangle in the windowed style.
void Grow(void* window, int32_t* x, int32_t* y, int32_t* w, int32_t* h) {
    if (!g_GRWindow.windowedBordered) return;
    int32_t l, t, r, b;
    win32::GetWindowBorders(window, &l, &t, &r, &b);
    *x -= l, *y -= t, *w += l + r, *h += t + b;
}
}  // namespace dx11_reset

void GraphicsResetM() {
    using dx11_reset::Verbose;
    SharedRunnerBlock* rec = g_SharedRunnerBlock;
    if (rec == nullptr) return;
    GRWindowState& w = g_GRWindow;
    Verbose("GraphicsResetM called with %d %d\n", w.requestedWidth, w.requestedHeight);
    g_FramePacing.vblankBroken = false;
    void* window = Window_Handle();
    const bool wanted = rec->isFullscreen != 0;

    bool wasFullscreen = g_FullscreenAchieved;
    if (!wanted && g_StartFullscreenWidth != -1) {
        wasFullscreen = true;
        if (w.requestedWidth == -1) {
            w.requestedWidth = g_StartFullscreenWidth;
            w.requestedHeight = g_StartFullscreenHeight;
        }
        g_StartFullscreenWidth = g_StartFullscreenHeight = -1;
    }
    const bool stays = wanted && wasFullscreen;
    const bool requested = w.requestedWidth != -1 && w.requestedHeight != -1;
    int32_t bw = int32_t(g_BackBufferWidth), bh = int32_t(g_BackBufferHeight);
    const int32_t tw = requested && !stays ? w.requestedWidth : bw, th = requested && !stays ? w.requestedHeight : bh;
    bool unchanged = (tw == bw && th == bh) || stays;
    // Leaving full-screen with no request goes back to the remembered
    // windowed size.
    if (!wanted && wasFullscreen && !requested && w.windowedWidth > 0 && w.windowedHeight > 0) {
        unchanged = w.windowedWidth == bw && w.windowedHeight == bh;
    }

    if (!wanted) {
        if (wasFullscreen) {
            win32::SetWindowFullscreenDesktop(window, false);
            win32::SetWindowBordered(window, w.windowedBordered);
        }
        if (!requested && !unchanged) {
            rec->clientWidth = w.windowedWidth;
            rec->clientHeight = w.windowedHeight;
        }
        g_FullscreenAchieved = false;
    } else if (!stays) {
        if (g_FramePacing.firstShow && !g_WallpaperMode) win32::ShowWindowAndPump(window);
        if (rec->borderlessFullscreen != 0) {
            win32::SetWindowBordered(window, false);
        } else {
            win32::SetWindowFullscreenDesktop(window, true);
        }
        int32_t mw = 0, mh = 0;
        Graphics::GetMonitorSize(&mw, &mh);
        if (mw > 0 && mh > 0) {
            bw = rec->clientWidth = g_ActualDisplayWidth = mw;
            bh = rec->clientHeight = g_ActualDisplayHeight = mh;
        }
        Verbose("GraphicsResetM setting width to %d height to %d\n", bw, bh);
        if (rec->borderlessFullscreen != 0) w.recentre = true;
        g_FullscreenAchieved = true;
    }

    const Graphics::MonitorRect m = Graphics::GetMonitorRect();
    if (!wanted) {
        if (requested) {
            bw = w.requestedWidth, bh = w.requestedHeight;
            Verbose("GraphicsResetM(2) setting width to %d height to %d\n", bw, bh);
            w.windowedWidth = bw, w.windowedHeight = bh;
        }
        if (!unchanged && w.windowedWidth > 0 && w.windowedHeight > 0) {
            bw = rec->clientWidth = w.windowedWidth;
            bh = rec->clientHeight = w.windowedHeight;
            Verbose("GraphicsResetM(3) setting width to %d height to %d\n", bw, bh);
        }
        int32_t x, y, ww = bw, wh = bh;
        if (!w.recentre) {
            win32::Rect frame{};
            win32::GetWindowRect(window, &frame);
            int32_t cx = frame.left, cy = frame.top;
            dx11_reset::Grow(window, &cx, &cy, &ww, &wh);
            x = w.deferredX != -1 ? w.deferredX : frame.left;
            y = w.deferredY != -1 ? w.deferredY : frame.top;
            Verbose("GraphicsResetM setting windowrect to %d %d %d %d pos to %d %d\n", frame.left, frame.top,
                    frame.left + ww, frame.top + wh, x, y);
        } else {
            g_ReleaseConsole->Output("Resizing window...\n");
            x = m.left + ((m.right - m.left - bw) + 1) / 2;
            y = m.top + ((m.bottom - m.top - bh) + 1) / 2;
            dx11_reset::Grow(window, &x, &y, &ww, &wh);
            if (w.deferredX != -1) x = w.deferredX, y = w.deferredY;
            Verbose("GraphicsResetM2 setting windowrect to %d %d %d %d pos to %d %d\n", x, y, x + ww, y + wh, x, y);
        }
        win32::SetWindowPos(window, x, y, ww, wh);
        // The window manager may have given another size (or none yet): the
        // back buffer takes the size the window has.
        if (dx11_reset::DrawableSize(window, &bw, &bh)) {
            rec->clientWidth = bw, rec->clientHeight = bh;
        }
        Graphics::CreateSwapChain(window, bw, bh, g_ScreenFlags);
    } else {
        if (requested && !stays) w.windowedWidth = w.requestedWidth, w.windowedHeight = w.requestedHeight;
        if (w.recentre) {
            g_ReleaseConsole->Output("Resizing fullscreen window...\n");
            const int32_t x = m.left + ((m.right - m.left - bw) + 1) / 2;
            const int32_t y = m.top + ((m.bottom - m.top - bh) + 1) / 2;
            win32::SetWindowPos(window, x, y, bw, bh);
            Verbose("GraphicsResetM3 setting windowrect to %d %d %d %d pos to %d %d\n", x, y, x + bw, y + bh, x, y);
        }
        // Full screen asked for is not full screen had: without a window
        // manager, or with one that keeps the window tiled, the window stays
        // the size it was, and the game draws and takes the mouse in that.
        if (dx11_reset::DrawableSize(window, &bw, &bh)) {
            rec->clientWidth = bw, rec->clientHeight = bh;
        }
        Graphics::CreateSwapChain(window, bw, bh, g_ScreenFlags);
    }

    dx11_reset::ApplyBackBufferSize(bw, bh);
    w.deferredX = w.deferredY = -1;
    w.requestedWidth = w.requestedHeight = -1;
    w.recentre = false;
    w.sizeRequested = false;
    w.changePending = false;
}

void Graphics::ResetForNewGame() {
    GR_Surface_FreeAll();
    Graphics::ResetDisplay();
}

void Graphics::ResetDisplay() {
    GraphicsResetM();
    if (GR_D3D_Device == nullptr) return;
    Graphics::Clear(0, 1.0f, 0, 7);
    RenderStateManager::ApplyAll();
}

bool Graphics::FollowWindowSize() {
    SharedRunnerBlock* rec = g_SharedRunnerBlock;
    void* window = Window_Handle();
    if (rec == nullptr || GR_D3D_Device == nullptr || g_SwapChain == nullptr || window == nullptr) return false;
    // A window with no screen (the offscreen driver) has no user or window
    // manager to resize it: only the game does, through the reset.
    int32_t w = 0, h = 0;
    if (!dx11_reset::DrawableSize(window, &w, &h)) return false;
    if (uint32_t(w) == g_BackBufferWidth && uint32_t(h) == g_BackBufferHeight) return false;
    dx11_reset::Verbose("Window drawable is %d by %d: resizing the back buffer\n", w, h);
    rec->clientWidth = w, rec->clientHeight = h;
    // A window resized while windowed (by the user or the window manager)
    // is the windowed size to come back to.
    if (rec->isFullscreen == 0) g_GRWindow.windowedWidth = w, g_GRWindow.windowedHeight = h;
    Graphics::CreateSwapChain(window, w, h, g_ScreenFlags);
    dx11_reset::ApplyBackBufferSize(w, h);
    RenderStateManager::ApplyAll();
    return true;
}

void Graphics::RestoreWindowRect() {
    const SharedRunnerBlock* rec = g_SharedRunnerBlock;
    const GRWindowState& w = g_GRWindow;
    if (rec == nullptr || rec->isFullscreen != 0 || rec->swapChainFullscreen != 0) return;
    if (w.requestedWidth == -1 || w.requestedHeight == -1) return;
    void* window = Window_Handle();
    win32::Rect frame{};
    if (!win32::GetWindowRect(window, &frame)) return;
    int32_t x = frame.left, y = frame.top, ww = w.requestedWidth, wh = w.requestedHeight;
    int32_t cx = x, cy = y;
    dx11_reset::Grow(window, &cx, &cy, &ww, &wh);
    win32::SetWindowPos(window, x, y, ww, wh);
    if (GR_D3D_Device != nullptr) Graphics::SetRenderSize(w.requestedWidth, w.requestedHeight);
}

void Graphics_DisplayReset(uint32_t antiAliasing, bool vsync) {
    Graphics::SetAntiAliasing(antiAliasing);
    Graphics::SetVSync(vsync);
    g_FramePacing.resetPending = 1;
}
