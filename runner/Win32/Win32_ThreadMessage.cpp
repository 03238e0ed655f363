// Thread messages, and the window messages the window procedure hands on.
#include "platform/win32/Messages.h"
#include "platform/win32/Window.h"
#include "runner/Code/Console.h"
#include "runner/Graphics/FrameTiming.h"
#include "runner/Graphics_API/DirectX11/DX11_Globals.h"
#include "runner/IO/GR_Window.h"
#include "runner/IO/GamepadBackends.h"
#include "runner/Run/FrameEvents.h"
#include "runner/Win32/Win32_Support.h"
#include "runner/Win32/OS_Services.h"
#include "runner/Win32/Win32_Window.h"

namespace {
// The window's client area changed size. A size the game asked for itself is
// applied by the reset it requested; in full screen the window's size is not
// the game's. Otherwise the new client size becomes the size the next
// graphics reset gives the back buffer (a zero size, a minimised window,
// keeps the current one) and a reset is requested.
void HandleResize(uint64_t wParam, int64_t lParam) {
    if (GR_D3D_Device == nullptr) return;
    const int32_t width = static_cast<int32_t>(lParam & 0xFFFF);
    const int32_t height = static_cast<int32_t>((lParam >> 16) & 0xFFFF);
    GRWindowState& w = g_GRWindow;
    if (GR_Window_GetFullscreen()) {
        if (g_WindowVerboseLog)
            g_ErrorConsole->Output("VN_Size missed setting canvas width height to %d by %d wParam %d User request %d\n",
                                   width, height, static_cast<int>(wParam), w.sizeRequested ? 1 : 0);
        return;
    }
    if (w.sizeRequested) return;
    if (width != 0 && height != 0) {
        // Already the back buffer's size (the window shown, a reset's own
        // move): nothing to rebuild.
        if (uint32_t(width) == g_BackBufferWidth && uint32_t(height) == g_BackBufferHeight) return;
        if (g_WindowVerboseLog)
            g_ErrorConsole->Output("VN_Size setting canvas width height to %d by %d\n", width, height);
        w.requestedWidth = width;
        w.requestedHeight = height;
    } else {
        w.requestedWidth = w.requestedHeight = -1;
    }
    w.changePending = true;
    g_FramePacing.resetPending = 1;
}
}  // namespace

void Runner_HandleThreadMessage(uint32_t message, uint64_t wParam, int64_t lParam) {
    const WindowInputSink* sink = Window_InputSink();
    switch (message) {
        case win32::WM_MOUSEMOVE:
            if (sink != nullptr && sink->mouseMove)
                sink->mouseMove(static_cast<int16_t>(lParam & 0xFFFF), static_cast<int16_t>((lParam >> 16) & 0xFFFF));
            break;
        case win32::WM_MOUSEWHEEL: {
            const int32_t delta = static_cast<int16_t>((wParam >> 16) & 0xFFFF);
            int32_t modifiers = 0;
            if (wParam & 0x04) modifiers |= 1;
            if (wParam & 0x08) modifiers |= 4;
            // Alt is not among the wheel message's flags: read from the keyboard.
            modifiers |= win32::GetKeyModifiers() & 2;
            if (sink != nullptr && sink->wheel) sink->wheel(delta / 120, modifiers);
            break;
        }
        case win32::WM_CHAR:
            if (sink != nullptr && sink->character) sink->character(static_cast<uint32_t>(wParam));
            break;
        case win32::WM_ACTIVATE:
            if ((wParam & 0xFFFF) == 0 && lParam == 0) {
                Pause_Request();
                if (g_WindowVerboseLog)
                    g_ErrorConsole->Output("WM_ACTIVATE called with wParam %d raising pause event\n",
                                           static_cast<int>(wParam));
            } else if (g_WindowVerboseLog) {
                g_ErrorConsole->Output("WM_ACTIVATE called with wParam %d being ignored\n", static_cast<int>(wParam));
            }
            break;
        case win32::WM_CLOSE:
            g_ReleaseConsole->Output("###game_end###254\n");
            win32::PostQuitMessage();
            break;
        case win32::WM_ACTIVATEAPP:
            if (sink != nullptr && sink->clearInput) sink->clearInput();
            break;
        case win32::WM_DEVICECHANGE:
            // A pad came or went: probe the joysticks and rescan the pads
            // (DirectInput too, unless it is switched off).
            Joystick_Refresh();
            Gamepad_DeviceChange();
            break;
        case kRunnerResizeMessage:
            HandleResize(wParam, lParam);
            break;
        default:
            g_DebugConsole->Output("Runner_HandleThreadMessage: message %u (wParam %llu, lParam %lld) not handled\n",
                                   message, static_cast<unsigned long long>(wParam), static_cast<long long>(lParam));
            break;
    }
}
