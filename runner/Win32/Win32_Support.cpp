/*
 * Drains the window message queue on the recorded main thread, sending windowless messages to
 * Runner_HandleThreadMessage and the others to the window procedure.
 */
#include "runner/Win32/Win32_Support.h"

#include "platform/win32/Messages.h"
#include "platform/win32/Thread.h"
#include "runner/Win32/Win32_Main.h"

void ProcessMessages() {
    if (g_MainThreadId == 0 || win32::GetCurrentThreadId() != g_MainThreadId) return;
    // An end signal closes the game as its window's close box does.
    if (Win32_TakeEndSignal()) Runner_HandleThreadMessage(win32::WM_CLOSE, 0, 0);
    win32::Msg msg;
    while (win32::PeekMessage(&msg)) {
        if (msg.message == win32::WM_QUIT) {
            g_Running = false;
            g_QuitRequested = true;
            // Messages queued behind the quit message are left unread by this call.
            break;
        }
        // A message taken by a dialog must not be dispatched a second time.
        if (win32::IsDialogMessage(msg)) continue;
        if (msg.window == nullptr) {
            Runner_HandleThreadMessage(msg.message, msg.wParam, msg.lParam);
            continue;
        }
        win32::TranslateMessage(msg);
        win32::DispatchMessage(msg);
    }
}
