// Keyboard, cursor and input-method calls of the input state, standing in for
// the user32 and imm32 calls it makes, on SDL2. Key codes are the virtual-key
// codes the window messages carry; 160-165 name the left and right Shift,
// Control and Alt keys.
#pragma once

#include <cstdint>

namespace win32 {

using WindowHandle = void*;

// Whether virtual key vk is physically down now (SDL's keyboard state, which
// is known only while a window of the game has the keyboard focus).
bool GetAsyncKeyDown(uint32_t vk);
// The toggle state of Num Lock (SDL's modifier state).
bool GetNumLockOn();
// Sets SDL's Num Lock toggle state.
void SetNumLockOn(bool on);

// Tests replace the key and Num Lock states here (null: SDL's own).
using AsyncKeyStateFn = bool (*)(uint32_t vk);
void SetAsyncKeyStateOverride(AsyncKeyStateFn fn);
using NumLockStateFn = bool (*)();
void SetNumLockStateOverride(NumLockStateFn fn);

// A synthetic key event for virtual key vk, pushed into the game's own event
// queue (never the system's): it arrives as a key message at the next pump.
// False when the key has no scancode here or the queue refuses it.
bool SendSyntheticKey(WindowHandle window, uint32_t vk, bool down);

// The cursor's position in the window's client area when the window has the
// input focus and the global cursor can be read; false otherwise.
bool GetCursorClientPosition(WindowHandle window, int32_t* x, int32_t* y);
// Moves the cursor to a client position of the window.
void SetCursorClientPosition(WindowHandle window, int32_t x, int32_t y);
// The cursor in screen (desktop) coordinates, and moving it there.
void GetCursorScreenPosition(int32_t* x, int32_t* y);
void SetCursorScreenPosition(int32_t x, int32_t y);
// Whether the window has the input focus (SDL_WINDOW_INPUT_FOCUS).
bool WindowHasInputFocus(WindowHandle window);

// The input-method context: text input on or off, and where its composition
// window is placed (client pixels).
void StartTextInput();
void StopTextInput();
void SetTextInputPosition(int32_t x, int32_t y);

}  // namespace win32
