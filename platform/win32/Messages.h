// The message queue standing in for the Win32 thread message queue, on SDL2's
// event queue (SDL initialised for events only): SDL events are turned into
// window messages, and messages posted from any thread travel as SDL user
// events, so both keep one order.
#pragma once

#include <cstdint>

namespace win32 {

using WindowHandle = void*;

// A pumped message. A null window marks a thread message (or the quit message).
struct Msg {
    WindowHandle window;
    uint32_t message;
    uint64_t wParam;
    int64_t lParam;
};

constexpr uint32_t WM_DESTROY = 0x0002;
constexpr uint32_t WM_SIZE = 0x0005;
constexpr uint32_t WM_ACTIVATE = 0x0006;
constexpr uint32_t WM_SETFOCUS = 0x0007;
constexpr uint32_t WM_KILLFOCUS = 0x0008;
constexpr uint32_t WM_CLOSE = 0x0010;
constexpr uint32_t WM_QUIT = 0x0012;
constexpr uint32_t WM_ERASEBKGND = 0x0014;
constexpr uint32_t WM_ACTIVATEAPP = 0x001C;
constexpr uint32_t WM_SETCURSOR = 0x0020;
constexpr uint32_t WM_GETMINMAXINFO = 0x0024;
constexpr uint32_t WM_NCACTIVATE = 0x0086;
constexpr uint32_t WM_KEYDOWN = 0x0100;
constexpr uint32_t WM_KEYUP = 0x0101;
constexpr uint32_t WM_CHAR = 0x0102;
constexpr uint32_t WM_SYSKEYDOWN = 0x0104;
constexpr uint32_t WM_SYSKEYUP = 0x0105;
constexpr uint32_t WM_SYSCOMMAND = 0x0112;
constexpr uint32_t WM_MENUCHAR = 0x0120;
constexpr uint32_t WM_MOUSEMOVE = 0x0200;
constexpr uint32_t WM_LBUTTONDOWN = 0x0201;
constexpr uint32_t WM_LBUTTONUP = 0x0202;
constexpr uint32_t WM_RBUTTONDOWN = 0x0204;
constexpr uint32_t WM_RBUTTONUP = 0x0205;
constexpr uint32_t WM_MBUTTONDOWN = 0x0207;
constexpr uint32_t WM_MBUTTONUP = 0x0208;
constexpr uint32_t WM_MOUSEWHEEL = 0x020A;
constexpr uint32_t WM_XBUTTONDOWN = 0x020B;
constexpr uint32_t WM_XBUTTONUP = 0x020C;
constexpr uint32_t WM_SIZING = 0x0214;
constexpr uint32_t WM_CAPTURECHANGED = 0x0215;
constexpr uint32_t WM_DEVICECHANGE = 0x0219;
constexpr uint32_t WM_EXITSIZEMOVE = 0x0232;
constexpr uint32_t WM_POINTERUPDATE = 0x0245;
constexpr uint32_t WM_POINTERDOWN = 0x0246;
constexpr uint32_t WM_POINTERUP = 0x0247;
constexpr uint32_t WM_IME_NOTIFY = 0x0282;
constexpr uint32_t WM_DPICHANGED = 0x02E0;
constexpr uint32_t SC_KEYMENU = 0xF100;
constexpr uint32_t VK_RETURN = 13;
constexpr uint32_t VK_SHIFT = 16;
constexpr uint32_t VK_CONTROL = 17;
constexpr uint32_t VK_MENU = 18;
constexpr uint32_t VK_F4 = 115;
// lParam bits of key messages.
constexpr int64_t kKeyExtendedBit = int64_t{1} << 24;
constexpr int64_t kKeyAltDownBit = int64_t{1} << 29;
constexpr int64_t kKeyRepeatBit = int64_t{1} << 30;
constexpr int64_t kKeyUpBit = int64_t{1} << 31;

// The virtual-key code SDL scancode number scancode is reported as; 0 for
// keys without one (Shift, Ctrl and Alt report 16, 17 and 18 on both sides).
uint32_t VirtualKeyOfScancodeNumber(int scancode);

// Initialises SDL's event queue (SDL_INIT_EVENTS) once; later calls only
// report whether that worked. Thread-safe.
bool InitMessages();

// Takes the next message off the queue. SDL events with no message
// counterpart yet are dropped. False when the queue is empty.
bool PeekMessage(Msg* msg);

// Turns one SDL event (an SDL_Event) of the given window into the window
// messages it stands for, at most capacity of them, as the window would
// receive them: keys as virtual-key codes with the extended-key bit for the
// right Alt and Ctrl keys and the system variants while Alt is held, text as
// one character message per UTF-16 unit, buttons, wheel steps of 120 per
// notch, touches as pointer messages (the pointer id in the low word of
// wParam, the client position in lParam), focus, size, close and device
// changes. Returns how many were written.
int TranslateEvent(const void* sdlEvent, WindowHandle window, Msg* out, int capacity);

// The window procedure that DispatchMessage and SendMessage call.
using WindowProcFn = int64_t (*)(WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam);
void RegisterWindowProc(WindowProcFn proc);
// Calls the window procedure at once (nothing without one: 0).
int64_t SendMessage(WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam);
// Hands a pumped window message to the window procedure.
int64_t DispatchMessage(const Msg& msg);
// Character messages come from the text events already: nothing to add.
inline void TranslateMessage(const Msg&) {}
// This layer has no modeless dialogs: no message is taken by one.
inline bool IsDialogMessage(const Msg&) { return false; }
// The system's default handling: Alt+F4 (a system key-down of F4) posts the
// close message, Alt+Enter becomes the key-menu command with lParam 13, a
// close message destroys the window's messages with a destroy message.
int64_t DefWindowProc(WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam);
// Queues a message for the window; callable from any thread.
bool PostMessage(WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam);

// Queues a thread message for the thread that pumps; callable from any thread.
bool PostThreadMessage(uint32_t message, uint64_t wParam, int64_t lParam);
// Queues the quit message.
bool PostQuitMessage();

}  // namespace win32
