/*
 * Creates and destroys the game window and turns its messages into input sink calls, focus changes
 * and quit requests. Window_Create registers Window_Procedure, which then handles each message by
 * itself or through Runner_HandleThreadMessage. A case that returns has answered the message; one
 * that breaks goes on to the default handling at the end. The handle, the touch pointer table and
 * the sink are shared through g_WindowState, while the focus flag and the window size live in the
 * shared runner block when there is one.
 */
#include "runner/Win32/Win32_Window.h"

#include "platform/win32/Messages.h"
#include "platform/win32/Window.h"
#include "runner/Code/Console.h"
#include "runner/CommandLine.h"
#include "runner/Debug/DebugOverlay.h"
#include "runner/Option/Options.h"
#include "runner/Runner/General.h"
#include "runner/Win32/SharedRunnerBlock.h"
#include "runner/Win32/Win32_Support.h"

// Number of mouse buttons held down. The mouse is captured when it leaves 0 and released when it
// returns to 0.
int32_t g_WindowCaptureCount = 0;
bool g_WindowSizing = false;
bool g_WindowVerboseLog = false;

namespace win32_window {

// The handle, the pointer table and the input sink live in WindowState.
win32::WindowHandle& g_window = g_WindowState.handle;
// A reference to the whole array, not a pointer, so that range loops work and r - g_pointers gives
// a record's index.
WindowPointerRecord (&g_pointers)[kWindowPointerRecords] = g_WindowState.pointers;
const WindowInputSink*& g_sink = g_WindowState.sink;

void SetFocusFlag(bool on) {
    if (g_SharedRunnerBlock != nullptr) g_SharedRunnerBlock->hasFocus = on ? 1 : 0;
}
// Without a shared block there is nowhere to store the flag, and the window counts as focused.
bool FocusFlag() { return g_SharedRunnerBlock == nullptr || g_SharedRunnerBlock->hasFocus != 0; }

// The 16-bit cast keeps the sign: 0xFFFB reads as -5. While the mouse is captured, positions left
// of or above the client area are negative.
inline int32_t LowSigned(int64_t l) { return static_cast<int16_t>(l & 0xFFFF); }
inline int32_t HighSigned(int64_t l) { return static_cast<int16_t>((l >> 16) & 0xFFFF); }

void ReportKey(bool down, int32_t key, int64_t lParam) {
    if (g_sink == nullptr) return;
    const int32_t modifiers = win32::GetKeyModifiers();
    if (down) {
        if (g_sink->keyDown) g_sink->keyDown(key, modifiers, (lParam & win32::kKeyRepeatBit) != 0);
    } else if (g_sink->keyUp) {
        g_sink->keyUp(key, modifiers);
    }
}

// Alt and Ctrl report themselves and then their left or right key.
void ReportKeyMessage(bool down, uint64_t wParam, int64_t lParam) {
    // Right Ctrl down reports VK_CONTROL and then 163, and its release reports the same two in the
    // same order. The extended-key bit tells the right key from the left.
    const int32_t key = static_cast<int32_t>(wParam);
    const bool right = (lParam & win32::kKeyExtendedBit) != 0;
    ReportKey(down, key, lParam);
    if (key == static_cast<int32_t>(win32::VK_MENU)) ReportKey(down, right ? 165 : 164, lParam);
    if (key == static_cast<int32_t>(win32::VK_CONTROL)) ReportKey(down, right ? 163 : 162, lParam);
}

int32_t ButtonOf(uint32_t message, uint64_t wParam) {
    switch (message) {
        case win32::WM_LBUTTONDOWN: case win32::WM_LBUTTONUP: return 1;
        case win32::WM_RBUTTONDOWN: case win32::WM_RBUTTONUP: return 2;
        case win32::WM_MBUTTONDOWN: case win32::WM_MBUTTONUP: return 3;
        // The two extra buttons share one message, and the high word of wParam tells them apart: 2
        // gives button 5, anything else button 4.
        default: return ((wParam >> 16) & 0xFFFF) == 2 ? 5 : 4;
    }
}

// A record is in use while its state is negative, that is, while the top bit is set. The state is
// tested along with the id so that a free record is never matched. Null for a pointer that has no
// record.
WindowPointerRecord* FindPointer(int32_t id) {
    for (WindowPointerRecord& r : g_pointers)
        if (r.state < 0 && r.id == id) return &r;
    return nullptr;
}

// A pointer's slot is its record's index, so it stays the same from press to release. Records from
// kWindowDeviceSlots upward are tracked but not reported.
void FeedDeviceSlot(const WindowPointerRecord* r, bool down) {
    const int32_t slot = static_cast<int32_t>(r - g_pointers);
    if (slot < kWindowDeviceSlots && g_sink != nullptr && g_sink->deviceMouse) g_sink->deviceMouse(slot, r->x, r->y, down);
}

}  // namespace win32_window

// Shrinks the size to the screen, width first and then height, and never enlarges it. With
// keepAspect, 2000 by 1000 on a 1000 by 400 screen without decoration becomes 1000 by 500 and then
// 800 by 400. A screen measure of 0 or less leaves its side unlimited.
void Window_FitToScreen(int32_t* width, int32_t* height, int32_t screenWidth, int32_t screenHeight,
                        int32_t decorationHeight, bool keepAspect) {
    if (screenWidth > 0 && *width > screenWidth) {
        // The other side is worked out before this one is overwritten, since the ratio needs the
        // old value. The product is taken in 64 bits so that large sizes do not overflow.
        if (keepAspect) *height = static_cast<int32_t>(static_cast<int64_t>(screenWidth) * *height / *width);
        *width = screenWidth;
    }
    const int32_t available = screenHeight - decorationHeight;
    if (screenHeight > 0 && available > 0 && *height > available) {
        if (keepAspect) *width = static_cast<int32_t>(static_cast<int64_t>(available) * *width / *height);
        *height = available;
    }
}

const char* Window_Caption() {
    return g_General.displayName != nullptr && g_General.displayName[0] != 0 ? g_General.displayName
                                                                             : "Made with Vantorine";
}

void Window_Create(int32_t width, int32_t height) {
    using namespace win32_window;
    if (g_WallpaperMode) {
        // A live wallpaper needs a desktop that hosts windows behind its
        // icons; this one has none, so the game runs in a window.
        g_ReleaseConsole->Output("Live wallpaper mode is not available on this desktop: running in a window\n");
    }
    if (!win32::InitVideo()) {
        g_ReleaseConsole->Output("Failed to create mainwindow\n");
        return;
    }
    // A fallback reason is only logged; window creation goes on.
    if (win32::VideoFallbackReason()[0] != 0) {
        g_ReleaseConsole->Output("Running without a window: %s\n", win32::VideoFallbackReason());
    }
    int32_t screenWidth = 0, screenHeight = 0;
    win32::GetPrimaryScreenSize(&screenWidth, &screenHeight);
    // A runner started by game_change takes the old window's size.
    if (g_SharedRunnerBlockInherited && g_SharedRunnerBlock != nullptr && g_SharedRunnerBlock->clientWidth > 0 &&
        g_SharedRunnerBlock->clientHeight > 0) {
        // The inherited size replaces the arguments before the defaults and the fitting, so it is
        // limited to the present screen as well.
        width = g_SharedRunnerBlock->clientWidth;
        height = g_SharedRunnerBlock->clientHeight;
    }
    // Each side has its own default: 0 by 900 becomes 640 by 900 before fitting.
    if (width <= 0) width = 640;
    if (height <= 0) height = 480;
    // The window manager's decoration is outside the client size here.
    Window_FitToScreen(&width, &height, screenWidth, screenHeight, 0, false);
    // Stored after the fitting, so the block holds the size the window is created with. Window and
    // client sizes are equal because the decoration is not counted.
    if (g_SharedRunnerBlock != nullptr) {
        g_SharedRunnerBlock->clientWidth = width;
        g_SharedRunnerBlock->clientHeight = height;
        g_SharedRunnerBlock->windowWidth = width;
        g_SharedRunnerBlock->windowHeight = height;
    }
    g_DebugConsole->Output("AdjustWindowRectEx\n");
    g_DebugConsole->Output("RegisterClassEx\n");
    // Registered before the window is made, so that the window has its handler from the start.
    win32::RegisterWindowProc(Window_Procedure);
    g_DebugConsole->Output("CreateWindowEx\n");
    g_window = win32::CreateGameWindow("", width, height, false);
    if (g_window == nullptr) {
        g_ReleaseConsole->Output("Failed to create mainwindow\n");
        return;
    }
    win32::SetWindowTitle(g_window, Window_Caption());
    const bool showCursor = Option_IsSet(kOptionShowCursor);
    win32::ShowCursor(showCursor);
}

void Window_Destroy() {
    using namespace win32_window;
    // A repeated call, or one after a failed creation, has nothing to destroy.
    if (g_window == nullptr) return;
    win32::DestroyGameWindow(g_window);
    g_window = nullptr;
    // Buttons still held will not be released on this window, so the count must not carry over to
    // the next one.
    g_WindowCaptureCount = 0;
}

int64_t Window_Procedure(void* window, uint32_t message, uint64_t wParam, int64_t lParam) {
    using namespace win32_window;
    switch (message) {
        case win32::WM_DESTROY:
            win32::PostQuitMessage();
            break;
        case win32::WM_SIZE:
            // Passed on under the runner's own number, the one Runner_HandleThreadMessage knows a
            // size change by.
            Runner_HandleThreadMessage(kRunnerResizeMessage, wParam, lParam);
            break;
        case win32::WM_ACTIVATE:
            Runner_HandleThreadMessage(message, wParam, lParam);
            break;
        case win32::WM_SETFOCUS:
            SetFocusFlag(true);
            if (g_WindowVerboseLog) g_ErrorConsole->Output("WM_SETFOCUS setting focus to true\n");
            break;
        case win32::WM_KILLFOCUS:
            SetFocusFlag(false);
            if (g_WindowVerboseLog) g_ErrorConsole->Output("WM_KILLFOCUS setting focus to false\n");
            // A release that happens without focus may never arrive here, so records of touching
            // pointers are freed now. Both states set below, for a press and for a move, contain
            // bit 2. The last position is kept.
            for (WindowPointerRecord& r : g_pointers) {
                if ((r.state & 2) != 0) r = WindowPointerRecord{0, r.x, r.y, -1};
            }
            break;
        case win32::WM_CLOSE:
            g_ReleaseConsole->Output("###game_end###254\n");
            win32::PostQuitMessage();
            // Returning here skips the default handling; the game ends through the posted quit
            // message.
            return 0;
        case win32::WM_ERASEBKGND:
            // A nonzero answer says the background is already erased, so the system does not paint
            // over the game's picture.
            return 1;
        case win32::WM_ACTIVATEAPP:
            if (g_WindowVerboseLog) {
                g_ErrorConsole->Output(FocusFlag() ? "WM_ACTIVATEAPP when we do already have focus, setting it to %d\n"
                                                   : "WM_ACTIVATEAPP when we don't have focus, setting it to %d\n",
                                       wParam != 0 ? 1 : 0);
            }
            Runner_HandleThreadMessage(message, wParam, lParam);
            // Set last, so the log line above still shows the focus state from before this
            // message.
            SetFocusFlag(wParam != 0);
            break;
        case win32::WM_NCACTIVATE:
            if (!FocusFlag() && wParam == 1) {
                if (g_WindowVerboseLog) g_ErrorConsole->Output("WM_NCACTIVATE when we don't have focus, forcing focus\n");
                win32::BringToFront(window);
            } else if (g_WindowVerboseLog) {
                g_ErrorConsole->Output("WM_NCACTIVATE when we do already have focus\n");
            }
            break;
        case win32::WM_KEYDOWN:
        case win32::WM_SYSKEYDOWN:
            // Alt+F4 and Alt+Enter are left to the default handling, and the sink gets no key
            // press for them.
            if (message == win32::WM_SYSKEYDOWN && (wParam == win32::VK_F4 || wParam == win32::VK_RETURN))
                return win32::DefWindowProc(window, message, wParam, lParam);
            if (wParam == 229 || wParam == 242) return 0;
            ReportKeyMessage(true, wParam, lParam);
            return 0;
        case win32::WM_KEYUP:
        case win32::WM_SYSKEYUP:
            ReportKeyMessage(false, wParam, lParam);
            return 0;
        case win32::WM_CHAR:
            // The debug overlay gets each character as well as the game's sink.
            DebugOverlay_AddInputCharacter(static_cast<uint32_t>(wParam));
            Runner_HandleThreadMessage(message, wParam, lParam);
            return 0;
        case win32::WM_SYSCOMMAND:
            if (wParam == win32::SC_KEYMENU && lParam == 13 && Option_IsSet(kOptionAltEnterFullScreen)) {
                // Switching full screen belongs to the display, which has no
                // full-screen mode yet: the request is only logged.
                if (g_WindowVerboseLog) g_ErrorConsole->Output("Toggle fullscreen\n");
            }
            return 0;
        case win32::WM_MENUCHAR:
            return 0x00010000;
        case win32::WM_DEVICECHANGE:
        case win32::WM_MOUSEMOVE:
            Runner_HandleThreadMessage(message, wParam, lParam);
            break;
        case win32::WM_LBUTTONDOWN:
        case win32::WM_RBUTTONDOWN:
        case win32::WM_MBUTTONDOWN:
        case win32::WM_XBUTTONDOWN:
            // With left down, right down, left up, right up the count runs 1, 2, 1, 0: capture is
            // taken at the first press and kept until the last release. In wallpaper mode the
            // count is not touched.
            if (!g_WallpaperMode && g_WindowCaptureCount++ == 0) win32::SetCapture(window, true);
            if (g_sink != nullptr && g_sink->mouseDown)
                g_sink->mouseDown(ButtonOf(message, wParam), LowSigned(lParam), HighSigned(lParam));
            break;
        case win32::WM_LBUTTONUP:
        case win32::WM_RBUTTONUP:
        case win32::WM_MBUTTONUP:
        case win32::WM_XBUTTONUP:
            // The count may already be 0 when a release arrives, after WM_CAPTURECHANGED cleared
            // it; the test keeps it from going negative.
            if (!g_WallpaperMode && g_WindowCaptureCount > 0 && --g_WindowCaptureCount == 0)
                win32::SetCapture(window, false);
            if (g_sink != nullptr && g_sink->mouseUp)
                g_sink->mouseUp(ButtonOf(message, wParam), LowSigned(lParam), HighSigned(lParam));
            break;
        case win32::WM_MOUSEWHEEL:
            // A wheel message without movement is not passed on.
            if (static_cast<int16_t>((wParam >> 16) & 0xFFFF) == 0) return 1;
            Runner_HandleThreadMessage(message, wParam, lParam);
            return 0;
        case win32::WM_SIZING:
            g_WindowSizing = true;
            return 0;
        case win32::WM_EXITSIZEMOVE:
            g_WindowSizing = false;
            return 0;
        case win32::WM_CAPTURECHANGED:
            // Another window took the capture, so the next press must ask for it again. When
            // lParam names this window the count stands.
            if (reinterpret_cast<void*>(lParam) != window) g_WindowCaptureCount = 0;
            break;
        case win32::WM_POINTERDOWN: {
            WindowPointerRecord* r = nullptr;
            // The first free record is taken, so a new touch reuses the lowest free slot.
            for (WindowPointerRecord& candidate : g_pointers) {
                if (candidate.state >= 0) {
                    r = &candidate;
                    break;
                }
            }
            // With the table full the touch gets no record, and its later moves and release are
            // not found by FindPointer either.
            if (r == nullptr) break;
            *r = WindowPointerRecord{static_cast<int32_t>(0x80000003u), LowSigned(lParam), HighSigned(lParam),
                                     static_cast<int32_t>(wParam & 0xFFFF)};
            FeedDeviceSlot(r, true);
            return 0;
        }
        case win32::WM_POINTERUPDATE: {
            WindowPointerRecord* r = FindPointer(static_cast<int32_t>(wParam & 0xFFFF));
            if (r == nullptr) break;
            r->x = LowSigned(lParam);
            r->y = HighSigned(lParam);
            // Still negative, so the record stays in use; only the lowest bit differs from the
            // state set at the press.
            r->state = static_cast<int32_t>(0x80000002u);
            FeedDeviceSlot(r, true);
            return 0;
        }
        case win32::WM_POINTERUP: {
            WindowPointerRecord* r = FindPointer(static_cast<int32_t>(wParam & 0xFFFF));
            if (r == nullptr) break;
            r->x = LowSigned(lParam);
            r->y = HighSigned(lParam);
            r->id = -1;
            // The record is free from here on. FeedDeviceSlot can still report it, because the
            // slot comes from its place in the table and the final position stays in x and y.
            r->state = 0;
            FeedDeviceSlot(r, false);
            return 0;
        }
        case win32::WM_DPICHANGED:
            if (g_WindowVerboseLog)
                g_ErrorConsole->Output("WM_DPICHANGED  %d %d\n", static_cast<int>(wParam & 0xFFFF),
                                       static_cast<int>((wParam >> 16) & 0xFFFF));
            break;
        default:
            break;
    }
    return win32::DefWindowProc(window, message, wParam, lParam);
}
