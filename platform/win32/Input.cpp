#include "platform/win32/Input.h"

#include <SDL.h>

#include "platform/win32/Messages.h"

namespace win32 {

namespace {

AsyncKeyStateFn s_keyStateOverride = nullptr;
NumLockStateFn s_numLockOverride = nullptr;

// The scancodes of the sided codes; 0 when vk is not one of them.
SDL_Scancode SidedScancode(uint32_t vk) {
    switch (vk) {
        case 160: return SDL_SCANCODE_LSHIFT;
        case 161: return SDL_SCANCODE_RSHIFT;
        case 162: return SDL_SCANCODE_LCTRL;
        case 163: return SDL_SCANCODE_RCTRL;
        case 164: return SDL_SCANCODE_LALT;
        case 165: return SDL_SCANCODE_RALT;
        default: return SDL_SCANCODE_UNKNOWN;
    }
}

// The first scancode that reports vk; unknown when none does.
SDL_Scancode ScancodeOfVirtualKey(uint32_t vk) {
    const SDL_Scancode sided = SidedScancode(vk);
    if (sided != SDL_SCANCODE_UNKNOWN) return sided;
    for (int sc = 1; sc < SDL_NUM_SCANCODES; ++sc)
        if (VirtualKeyOfScancodeNumber(sc) == vk) return static_cast<SDL_Scancode>(sc);
    return SDL_SCANCODE_UNKNOWN;
}

}  // namespace

bool GetAsyncKeyDown(uint32_t vk) {
    if (s_keyStateOverride != nullptr) return s_keyStateOverride(vk);
    if (vk == 0 || vk > 255) return false;
    int count = 0;
    const Uint8* state = SDL_GetKeyboardState(&count);
    if (state == nullptr) return false;
    const SDL_Scancode sided = SidedScancode(vk);
    if (sided != SDL_SCANCODE_UNKNOWN) return sided < count && state[sided] != 0;
    for (int sc = 1; sc < count; ++sc)
        if (state[sc] != 0 && VirtualKeyOfScancodeNumber(sc) == vk) return true;
    return false;
}

bool GetNumLockOn() {
    if (s_numLockOverride != nullptr) return s_numLockOverride();
    return (SDL_GetModState() & KMOD_NUM) != 0;
}

void SetNumLockOn(bool on) {
    const int mod = SDL_GetModState();
    SDL_SetModState(static_cast<SDL_Keymod>(on ? (mod | KMOD_NUM) : (mod & ~KMOD_NUM)));
}

void SetAsyncKeyStateOverride(AsyncKeyStateFn fn) { s_keyStateOverride = fn; }
void SetNumLockStateOverride(NumLockStateFn fn) { s_numLockOverride = fn; }

bool SendSyntheticKey(WindowHandle window, uint32_t vk, bool down) {
    const SDL_Scancode sc = ScancodeOfVirtualKey(vk);
    if (sc == SDL_SCANCODE_UNKNOWN || !InitMessages()) return false;
    SDL_Event ev;
    SDL_zero(ev);
    ev.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    ev.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    ev.key.windowID = window != nullptr ? SDL_GetWindowID(static_cast<SDL_Window*>(window)) : 0;
    ev.key.keysym.scancode = sc;
    ev.key.keysym.sym = SDL_GetKeyFromScancode(sc);
    return SDL_PushEvent(&ev) == 1;
}

bool GetCursorClientPosition(WindowHandle window, int32_t* x, int32_t* y) {
    if (window == nullptr || !WindowHasInputFocus(window)) return false;
    int gx = 0, gy = 0, wx = 0, wy = 0;
    SDL_GetGlobalMouseState(&gx, &gy);
    SDL_GetWindowPosition(static_cast<SDL_Window*>(window), &wx, &wy);
    *x = gx - wx;
    *y = gy - wy;
    return true;
}

void SetCursorClientPosition(WindowHandle window, int32_t x, int32_t y) {
    if (window != nullptr) SDL_WarpMouseInWindow(static_cast<SDL_Window*>(window), x, y);
}

void GetCursorScreenPosition(int32_t* x, int32_t* y) {
    int gx = 0, gy = 0;
    SDL_GetGlobalMouseState(&gx, &gy);
    *x = gx;
    *y = gy;
}

void SetCursorScreenPosition(int32_t x, int32_t y) { SDL_WarpMouseGlobal(x, y); }

bool WindowHasInputFocus(WindowHandle window) {
    return window != nullptr && (SDL_GetWindowFlags(static_cast<SDL_Window*>(window)) & SDL_WINDOW_INPUT_FOCUS) != 0;
}

void StartTextInput() { SDL_StartTextInput(); }
void StopTextInput() { SDL_StopTextInput(); }

void SetTextInputPosition(int32_t x, int32_t y) {
    SDL_Rect rect{x, y, 1, 1};
    SDL_SetTextInputRect(&rect);
}

}  // namespace win32
