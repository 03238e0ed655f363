#include "platform/win32/Messages.h"

#include "platform/win32/Window.h"

#include <SDL.h>

#include <atomic>
#include <deque>
#include <mutex>

namespace win32 {

namespace {
std::once_flag s_initOnce;
std::atomic<bool> s_ready{false};
Uint32 s_threadMessageEvent = static_cast<Uint32>(-1);
Uint32 s_windowMessageEvent = static_cast<Uint32>(-1);
// Messages an SDL event produced beyond the first, handed out in order.
std::deque<Msg> s_pendingMessages;
WindowProcFn s_windowProc = nullptr;

// Virtual-key code of a scancode; 0 for keys without one.
uint32_t VirtualKeyOfScancode(SDL_Scancode sc) {
    if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z) return 'A' + (sc - SDL_SCANCODE_A);
    if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_9) return '1' + (sc - SDL_SCANCODE_1);
    if (sc == SDL_SCANCODE_0) return '0';
    if (sc >= SDL_SCANCODE_F1 && sc <= SDL_SCANCODE_F12) return 0x70 + (sc - SDL_SCANCODE_F1);
    if (sc >= SDL_SCANCODE_KP_1 && sc <= SDL_SCANCODE_KP_9) return 0x61 + (sc - SDL_SCANCODE_KP_1);
    switch (sc) {
        case SDL_SCANCODE_KP_0: return 0x60;
        case SDL_SCANCODE_RETURN: case SDL_SCANCODE_KP_ENTER: return VK_RETURN;
        case SDL_SCANCODE_ESCAPE: return 27;
        case SDL_SCANCODE_BACKSPACE: return 8;
        case SDL_SCANCODE_TAB: return 9;
        case SDL_SCANCODE_SPACE: return 32;
        case SDL_SCANCODE_MINUS: return 0xBD;
        case SDL_SCANCODE_EQUALS: return 0xBB;
        case SDL_SCANCODE_LEFTBRACKET: return 0xDB;
        case SDL_SCANCODE_RIGHTBRACKET: return 0xDD;
        case SDL_SCANCODE_BACKSLASH: return 0xDC;
        case SDL_SCANCODE_SEMICOLON: return 0xBA;
        case SDL_SCANCODE_APOSTROPHE: return 0xDE;
        case SDL_SCANCODE_GRAVE: return 0xC0;
        case SDL_SCANCODE_COMMA: return 0xBC;
        case SDL_SCANCODE_PERIOD: return 0xBE;
        case SDL_SCANCODE_SLASH: return 0xBF;
        case SDL_SCANCODE_CAPSLOCK: return 20;
        case SDL_SCANCODE_PRINTSCREEN: return 0x2C;
        case SDL_SCANCODE_SCROLLLOCK: return 0x91;
        case SDL_SCANCODE_PAUSE: return 19;
        case SDL_SCANCODE_INSERT: return 45;
        case SDL_SCANCODE_HOME: return 36;
        case SDL_SCANCODE_PAGEUP: return 33;
        case SDL_SCANCODE_DELETE: return 46;
        case SDL_SCANCODE_END: return 35;
        case SDL_SCANCODE_PAGEDOWN: return 34;
        case SDL_SCANCODE_RIGHT: return 39;
        case SDL_SCANCODE_LEFT: return 37;
        case SDL_SCANCODE_DOWN: return 40;
        case SDL_SCANCODE_UP: return 38;
        case SDL_SCANCODE_NUMLOCKCLEAR: return 0x90;
        case SDL_SCANCODE_KP_DIVIDE: return 0x6F;
        case SDL_SCANCODE_KP_MULTIPLY: return 0x6A;
        case SDL_SCANCODE_KP_MINUS: return 0x6D;
        case SDL_SCANCODE_KP_PLUS: return 0x6B;
        case SDL_SCANCODE_KP_PERIOD: return 0x6E;
        case SDL_SCANCODE_LSHIFT: case SDL_SCANCODE_RSHIFT: return VK_SHIFT;
        case SDL_SCANCODE_LCTRL: case SDL_SCANCODE_RCTRL: return VK_CONTROL;
        case SDL_SCANCODE_LALT: case SDL_SCANCODE_RALT: return VK_MENU;
        case SDL_SCANCODE_LGUI: return 0x5B;
        case SDL_SCANCODE_RGUI: return 0x5C;
        case SDL_SCANCODE_APPLICATION: return 0x5D;
        default: return 0;
    }
}

// Keys that carry the extended-key bit: the right Alt and Ctrl keys, the
// keypad's Enter and divide, and the navigation block.
bool IsExtendedScancode(SDL_Scancode sc) {
    switch (sc) {
        case SDL_SCANCODE_RALT: case SDL_SCANCODE_RCTRL: case SDL_SCANCODE_KP_ENTER: case SDL_SCANCODE_KP_DIVIDE:
        case SDL_SCANCODE_INSERT: case SDL_SCANCODE_DELETE: case SDL_SCANCODE_HOME: case SDL_SCANCODE_END:
        case SDL_SCANCODE_PAGEUP: case SDL_SCANCODE_PAGEDOWN: case SDL_SCANCODE_LEFT: case SDL_SCANCODE_RIGHT:
        case SDL_SCANCODE_UP: case SDL_SCANCODE_DOWN: case SDL_SCANCODE_LGUI: case SDL_SCANCODE_RGUI:
            return true;
        default:
            return false;
    }
}

// Button-state flags of mouse messages (left 1, right 2, middle 0x10,
// first X 0x20, second X 0x40), from SDL's button mask.
uint64_t MouseKeyFlags(uint32_t buttons) {
    uint64_t flags = 0;
    if (buttons & SDL_BUTTON_LMASK) flags |= 0x01;
    if (buttons & SDL_BUTTON_RMASK) flags |= 0x02;
    if (buttons & SDL_BUTTON_MMASK) flags |= 0x10;
    if (buttons & SDL_BUTTON_X1MASK) flags |= 0x20;
    if (buttons & SDL_BUTTON_X2MASK) flags |= 0x40;
    const SDL_Keymod mod = SDL_GetModState();
    if (mod & KMOD_SHIFT) flags |= 0x04;
    if (mod & KMOD_CTRL) flags |= 0x08;
    return flags;
}

int64_t PointLParam(int32_t x, int32_t y) {
    return static_cast<int64_t>((static_cast<uint32_t>(static_cast<uint16_t>(y)) << 16) |
                                static_cast<uint16_t>(x));
}

}  // namespace

uint32_t VirtualKeyOfScancodeNumber(int scancode) {
    if (scancode <= 0 || scancode >= SDL_NUM_SCANCODES) return 0;
    return VirtualKeyOfScancode(static_cast<SDL_Scancode>(scancode));
}

int TranslateEvent(const void* sdlEvent, WindowHandle window, Msg* out, int capacity) {
    const SDL_Event& ev = *static_cast<const SDL_Event*>(sdlEvent);
    int n = 0;
    auto emit = [&](uint32_t message, uint64_t wParam, int64_t lParam) {
        if (n < capacity) out[n++] = Msg{window, message, wParam, lParam};
    };
    switch (ev.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            const uint32_t vk = VirtualKeyOfScancode(ev.key.keysym.scancode);
            if (vk == 0) break;
            const bool down = ev.type == SDL_KEYDOWN;
            const bool alt = (ev.key.keysym.mod & KMOD_ALT) != 0 || vk == VK_MENU;
            const bool ctrl = (ev.key.keysym.mod & KMOD_CTRL) != 0;
            // Alt without Ctrl makes the system variants, as does F10.
            const bool system = (alt && !ctrl) || vk == 0x79;
            int64_t lParam = 1 | (static_cast<int64_t>(ev.key.keysym.scancode & 0xFF) << 16);
            if (IsExtendedScancode(ev.key.keysym.scancode)) lParam |= kKeyExtendedBit;
            if (alt) lParam |= kKeyAltDownBit;
            if (!down || ev.key.repeat) lParam |= kKeyRepeatBit;
            if (!down) lParam |= kKeyUpBit;
            emit(down ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP), vk, lParam);
            break;
        }
        case SDL_TEXTINPUT: {
            // UTF-8 to UTF-16 units, one character message each.
            const unsigned char* p = reinterpret_cast<const unsigned char*>(ev.text.text);
            const unsigned char* end = p + SDL_strlen(ev.text.text);
            while (p < end) {
                uint32_t c = *p;
                int extra = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
                if (c >= 0x80) c &= 0x3F >> extra;
                ++p;
                for (int i = 0; i < extra && p < end; ++i, ++p) c = (c << 6) | (*p & 0x3F);
                if (c >= 0x10000) {
                    c -= 0x10000;
                    emit(WM_CHAR, 0xD800 + (c >> 10), 1);
                    emit(WM_CHAR, 0xDC00 + (c & 0x3FF), 1);
                } else {
                    emit(WM_CHAR, c, 1);
                }
            }
            break;
        }
        case SDL_MOUSEMOTION:
            emit(WM_MOUSEMOVE, MouseKeyFlags(ev.motion.state), PointLParam(ev.motion.x, ev.motion.y));
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            if (ev.button.which == SDL_TOUCH_MOUSEID) break;  // touches come as pointer messages
            const bool down = ev.type == SDL_MOUSEBUTTONDOWN;
            uint64_t xButton = 0;
            uint32_t message;
            switch (ev.button.button) {
                case SDL_BUTTON_LEFT: message = down ? WM_LBUTTONDOWN : WM_LBUTTONUP; break;
                case SDL_BUTTON_RIGHT: message = down ? WM_RBUTTONDOWN : WM_RBUTTONUP; break;
                case SDL_BUTTON_MIDDLE: message = down ? WM_MBUTTONDOWN : WM_MBUTTONUP; break;
                case SDL_BUTTON_X1: message = down ? WM_XBUTTONDOWN : WM_XBUTTONUP; xButton = 1; break;
                case SDL_BUTTON_X2: message = down ? WM_XBUTTONDOWN : WM_XBUTTONUP; xButton = 2; break;
                default: return n;
            }
            emit(message, (xButton << 16) | MouseKeyFlags(SDL_GetMouseState(nullptr, nullptr)),
                 PointLParam(ev.button.x, ev.button.y));
            break;
        }
        case SDL_MOUSEWHEEL: {
            int32_t steps = ev.wheel.y;
            if (ev.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) steps = -steps;
            if (steps == 0) break;
            const int32_t delta = steps * 120;
            emit(WM_MOUSEWHEEL, (static_cast<uint64_t>(static_cast<uint16_t>(delta)) << 16) |
                                    MouseKeyFlags(SDL_GetMouseState(nullptr, nullptr)),
                 0);
            break;
        }
        case SDL_FINGERDOWN:
        case SDL_FINGERMOTION:
        case SDL_FINGERUP: {
            Rect client{0, 0, 0, 0};
            GetClientRect(window, &client);
            const int w = client.right - client.left, h = client.bottom - client.top;
            const int32_t x = static_cast<int32_t>(ev.tfinger.x * static_cast<float>(w));
            const int32_t y = static_cast<int32_t>(ev.tfinger.y * static_cast<float>(h));
            const uint16_t id = static_cast<uint16_t>(ev.tfinger.fingerId + 1);
            const uint32_t message = ev.type == SDL_FINGERDOWN   ? WM_POINTERDOWN
                                     : ev.type == SDL_FINGERUP ? WM_POINTERUP
                                                               : WM_POINTERUPDATE;
            emit(message, id, PointLParam(x, y));
            break;
        }
        case SDL_WINDOWEVENT:
            switch (ev.window.event) {
                case SDL_WINDOWEVENT_FOCUS_GAINED:
                    emit(WM_ACTIVATEAPP, 1, 0);
                    emit(WM_NCACTIVATE, 1, 0);
                    emit(WM_ACTIVATE, 1, 0);
                    emit(WM_SETFOCUS, 0, 0);
                    break;
                case SDL_WINDOWEVENT_FOCUS_LOST:
                    emit(WM_NCACTIVATE, 0, 0);
                    emit(WM_ACTIVATE, 0, 0);
                    emit(WM_ACTIVATEAPP, 0, 0);
                    emit(WM_KILLFOCUS, 0, 0);
                    break;
                case SDL_WINDOWEVENT_SIZE_CHANGED:
                    emit(WM_SIZE, 0, PointLParam(ev.window.data1, ev.window.data2));
                    break;
                case SDL_WINDOWEVENT_MINIMIZED:
                    emit(WM_SIZE, 1, 0);
                    break;
                case SDL_WINDOWEVENT_CLOSE:
                    emit(WM_CLOSE, 0, 0);
                    break;
                default:
                    break;
            }
            break;
        case SDL_JOYDEVICEADDED:
        case SDL_JOYDEVICEREMOVED:
            emit(WM_DEVICECHANGE, 7, 0);
            break;
        default:
            break;
    }
    return n;
}

void RegisterWindowProc(WindowProcFn proc) { s_windowProc = proc; }

int64_t SendMessage(WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam) {
    return s_windowProc != nullptr ? s_windowProc(window, message, wParam, lParam) : 0;
}

int64_t DispatchMessage(const Msg& msg) { return SendMessage(msg.window, msg.message, msg.wParam, msg.lParam); }

int64_t DefWindowProc(WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam) {
    (void)lParam;
    if (message == WM_SYSKEYDOWN && wParam == VK_F4) {
        PostMessage(window, WM_CLOSE, 0, 0);
    } else if (message == WM_SYSKEYDOWN && wParam == VK_RETURN) {
        SendMessage(window, WM_SYSCOMMAND, SC_KEYMENU, 13);
    } else if (message == WM_CLOSE) {
        SendMessage(window, WM_DESTROY, 0, 0);
    }
    return 0;
}

bool PostMessage(WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam) {
    if (!InitMessages()) return false;
    SDL_Event ev;
    SDL_zero(ev);
    ev.type = s_windowMessageEvent;
    ev.user.windowID = window != nullptr ? SDL_GetWindowID(static_cast<SDL_Window*>(window)) : 0;
    ev.user.code = static_cast<Sint32>(message);
    ev.user.data1 = reinterpret_cast<void*>(static_cast<uintptr_t>(wParam));
    ev.user.data2 = reinterpret_cast<void*>(static_cast<intptr_t>(lParam));
    return SDL_PushEvent(&ev) == 1;
}

bool InitMessages() {
    std::call_once(s_initOnce, [] {
        if (SDL_InitSubSystem(SDL_INIT_EVENTS) != 0) return;
        s_threadMessageEvent = SDL_RegisterEvents(2);
        if (s_threadMessageEvent == static_cast<Uint32>(-1)) return;
        s_windowMessageEvent = s_threadMessageEvent + 1;
        s_ready.store(true, std::memory_order_release);
    });
    return s_ready.load(std::memory_order_acquire);
}

bool PeekMessage(Msg* msg) {
    if (!InitMessages()) return false;
    if (!s_pendingMessages.empty()) {
        *msg = s_pendingMessages.front();
        s_pendingMessages.pop_front();
        return true;
    }
    SDL_Event ev;
    while (SDL_PollEvent(&ev)) {
        if (ev.type == SDL_QUIT) {
            *msg = Msg{nullptr, WM_QUIT, 0, 0};
            return true;
        }
        if (ev.type == s_threadMessageEvent) {
            *msg = Msg{nullptr, static_cast<uint32_t>(ev.user.code),
                       static_cast<uint64_t>(reinterpret_cast<uintptr_t>(ev.user.data1)),
                       static_cast<int64_t>(reinterpret_cast<intptr_t>(ev.user.data2))};
            return true;
        }
        if (ev.type == s_windowMessageEvent) {
            *msg = Msg{SDL_GetWindowFromID(ev.user.windowID), static_cast<uint32_t>(ev.user.code),
                       static_cast<uint64_t>(reinterpret_cast<uintptr_t>(ev.user.data1)),
                       static_cast<int64_t>(reinterpret_cast<intptr_t>(ev.user.data2))};
            if (msg->window == nullptr) continue;  // its window is gone
            return true;
        }
        // Window, input and device events: the window they belong to (the
        // game's only window for device events), then its messages.
        Uint32 windowId = 0;
        switch (ev.type) {
            case SDL_KEYDOWN: case SDL_KEYUP: windowId = ev.key.windowID; break;
            case SDL_TEXTINPUT: windowId = ev.text.windowID; break;
            case SDL_MOUSEMOTION: windowId = ev.motion.windowID; break;
            case SDL_MOUSEBUTTONDOWN: case SDL_MOUSEBUTTONUP: windowId = ev.button.windowID; break;
            case SDL_MOUSEWHEEL: windowId = ev.wheel.windowID; break;
            case SDL_WINDOWEVENT: windowId = ev.window.windowID; break;
            default: break;
        }
        WindowHandle window = windowId != 0 ? SDL_GetWindowFromID(windowId) : nullptr;
        if (window == nullptr) window = SDL_GL_GetCurrentWindow();
        if (window == nullptr) window = SDL_GetMouseFocus();
        if (window == nullptr) window = SDL_GetKeyboardFocus();
        if (window == nullptr) continue;
        if (ev.type == SDL_WINDOWEVENT) InvalidateWindowGeometry();
        Msg produced[16];
        const int count = TranslateEvent(&ev, window, produced, 16);
        if (count == 0) continue;
        for (int i = 1; i < count; ++i) s_pendingMessages.push_back(produced[i]);
        *msg = produced[0];
        return true;
    }
    // The pump has drained: the window may have changed since the size was
    // last read.
    InvalidateWindowGeometry();
    return false;
}

bool PostThreadMessage(uint32_t message, uint64_t wParam, int64_t lParam) {
    if (!InitMessages()) return false;
    static_assert(sizeof(void*) == 8, "wParam and lParam travel in the event's two pointers");
    SDL_Event ev;
    SDL_zero(ev);
    ev.type = s_threadMessageEvent;
    ev.user.code = static_cast<Sint32>(message);
    ev.user.data1 = reinterpret_cast<void*>(static_cast<uintptr_t>(wParam));
    ev.user.data2 = reinterpret_cast<void*>(static_cast<intptr_t>(lParam));
    return SDL_PushEvent(&ev) == 1;
}

bool PostQuitMessage() {
    if (!InitMessages()) return false;
    SDL_Event ev;
    SDL_zero(ev);
    ev.type = SDL_QUIT;
    return SDL_PushEvent(&ev) == 1;
}

}  // namespace win32
