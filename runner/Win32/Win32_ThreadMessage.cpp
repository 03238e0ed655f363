// Thread messages, and the window messages the window procedure hands on.
#include "platform/win32/Messages.h"
#include "platform/win32/Window.h"
#include "runner/Code/Console.h"
#include "runner/Win32/Win32_Support.h"
#include "runner/Win32/OS_Services.h"
#include "runner/Win32/Win32_Window.h"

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
        default:
            // Device changes (gamepads) and the resize message (the canvas
            // size) are handled by subsystems not built yet.
            g_DebugConsole->Output("Runner_HandleThreadMessage: message %u (wParam %llu, lParam %lld) not handled\n",
                                   message, static_cast<unsigned long long>(wParam), static_cast<long long>(lParam));
            break;
    }
}
