// The keyboard and mouse state scripts read during a step: 256 keys, the
// held and last keys, the typed text, and up to 10 pointer devices (device 0
// the mouse, the others touch contacts) with 5 buttons, a wheel and a
// position each.
//
// The state is double-buffered: the window messages change only the pending
// state, and IO_StartFrame rolls it into the current state that every query
// reads, so pressed and released hold for exactly one step. Key codes are
// virtual-key codes; buttons are 1 left, 2 right, 3 middle, 4 and 5 the side
// buttons. Every function checks its key (0-255), button (1-5) and device
// (0-9) and answers 0 or does nothing outside them.
//
// Main thread only.
#pragma once

#include <cstdint>

struct RValue;
class CInstance;

constexpr int32_t kIOKeyCount = 256;
constexpr int32_t kIODeviceCount = 10;
constexpr int32_t kIOButtonCount = 5;
constexpr int32_t kIOTypedTextMax = 1024;  // characters, a terminator besides
constexpr int32_t kIOLockSkipSteps = 10;
// Contact word bits: the device's first button or contact is down; the
// device was cleared and its next release is not reported.
constexpr uint32_t kIOContactDown = 1u << 0;
constexpr uint32_t kIOContactCleared = 1u << 29;

// --- window message handlers -----------------------------------------------
void IO_OnKeyDown(int32_t key, int32_t modifiers, bool repeat);
void IO_OnKeyUp(int32_t key, int32_t modifiers);
// One UTF-16 unit of a character message; a surrogate pair makes one
// character.
void IO_OnChar(uint32_t unit);
void IO_OnButtonDown(int32_t button, int32_t x, int32_t y);
void IO_OnButtonUp(int32_t button, int32_t x, int32_t y);
void IO_OnWheelUp();
void IO_OnWheelDown();
// The wheel amounts of a wheel message, in notches.
void IO_SetPendingWheelAmount(float x, float y);
// The cursor position of a mouse-move message.
void IO_OnMouseMove(int32_t x, int32_t y);
// A touch contact of device 0-9 moved (down) or ended: its position and
// contact word.
void IO_OnDeviceContact(int32_t device, int32_t x, int32_t y, bool down);

// --- frame and lifetime ------------------------------------------------------
// Start-up: clears everything, the key map back to identity, and hands the
// window procedure the handlers above.
void IO_Init();
// Every frame before the step: clears the step flags, rolls over and
// computes the mouse movement.
void IO_StartFrame();
// The frame's input stage: IO_StartFrame, then the pause event's update.
void IO_FrameStart();
void IO_RollOver();
// Shut-down: releases the synthetic keys and takes the handlers back.
void IO_End();
// The options file; nothing on this platform.
void IO_ReadOptions(void* options);

// --- queries -------------------------------------------------------------------
bool IO_Key_Down(int32_t key);
bool IO_Key_Pressed(int32_t key);
bool IO_Key_Released(int32_t key);
bool IO_Button_Down(int32_t button, int32_t device);
bool IO_Button_Pressed(int32_t button, int32_t device);
bool IO_Button_Released(int32_t button, int32_t device);
bool IO_Wheel_Up(int32_t device);
bool IO_Wheel_Down(int32_t device);
float IO_GetWheelAmountX(int32_t device);
float IO_GetWheelAmountY(int32_t device);
// The map entry of key; a key outside 0-255 comes back unchanged.
int32_t IO_GetKeyMap(int32_t key);
// A device's raw position in window client pixels (0 outside 0-9).
int32_t IO_GetDeviceX(int32_t device);
int32_t IO_GetDeviceY(int32_t device);
int32_t IO_GetMouseX();
int32_t IO_GetMouseY();
// The movement of the mouse since the previous step.
int32_t IO_GetMouseDeltaX();
int32_t IO_GetMouseDeltaY();
uint32_t IO_GetContactWord(int32_t device);
// The any-key flags that force the any-key keyboard events: 0 held and
// pressed, 1 released, 2 held. Only clears and input playback write them.
constexpr int32_t kIOAnyKeyHeldPressed = 0;
constexpr int32_t kIOAnyKeyReleased = 1;
constexpr int32_t kIOAnyKeyHeld = 2;
bool IO_AnyKeyFlag(int32_t which);

// --- the values behind the builtin variables ---------------------------------
int32_t IO_GetKey();
void IO_SetKey(int32_t key);
int32_t IO_GetLastKey();
void IO_SetLastKey(int32_t key);
int32_t IO_GetLastCharCode();
void IO_SetLastCharCode(int32_t code);
int32_t IO_GetButton(int32_t device);
void IO_SetButton(int32_t button, int32_t device);
int32_t IO_GetLastButton(int32_t device);
void IO_SetLastButton(int32_t button, int32_t device);
// The current typed text as UTF-8 into buffer (capacity bytes, terminated);
// answers the byte length.
int32_t IO_GetKeyboardString(char* buffer, int32_t capacity);
// The text's first 1024 characters become the current and pending text; null
// empties it.
void IO_SetKeyboardString(const char* utf8);

// Builtin variable rows (getter and setter pairs of the variable table).
bool IO_GV_KeyboardKey(CInstance* self, int32_t index, RValue* result);
bool IO_SV_KeyboardKey(CInstance* self, int32_t index, const RValue* value);
bool IO_GV_KeyboardLastKey(CInstance* self, int32_t index, RValue* result);
bool IO_SV_KeyboardLastKey(CInstance* self, int32_t index, const RValue* value);
bool IO_GV_KeyboardLastChar(CInstance* self, int32_t index, RValue* result);
bool IO_SV_KeyboardLastChar(CInstance* self, int32_t index, const RValue* value);
bool IO_GV_KeyboardString(CInstance* self, int32_t index, RValue* result);
bool IO_SV_KeyboardString(CInstance* self, int32_t index, const RValue* value);
bool IO_GV_MouseButton(CInstance* self, int32_t index, RValue* result);
bool IO_SV_MouseButton(CInstance* self, int32_t index, const RValue* value);
bool IO_GV_MouseLastButton(CInstance* self, int32_t index, RValue* result);
bool IO_SV_MouseLastButton(CInstance* self, int32_t index, const RValue* value);
bool IO_GV_MouseX(CInstance* self, int32_t index, RValue* result);
bool IO_GV_MouseY(CInstance* self, int32_t index, RValue* result);

// --- clears and the key map ----------------------------------------------------
void IO_Clear();
void IO_ClearKey(int32_t key);
void IO_ClearKeys();
void IO_ClearButton(int32_t button, int32_t device);
void IO_ClearDevice(int32_t device);
void IO_SetKeyMap(int32_t key, int32_t code);
void IO_ResetKeyMap();

// Wires input into the room transitions: every room start clears the input
// state (IO_Clear), every room end clears the virtual keys. Chains to what
// was installed before.
void IO_InstallTransitionServices();

// --- the locked mouse (the window state's GR_Window_*MouseLocked) ------------
void IO_SetMouseLocked(bool locked);
bool IO_GetMouseLocked();

// --- synthetic keys and the input-method window -------------------------------
// Keys 1-254: a synthetic key event into the game's own queue; press marks
// the key until its release.
void IO_SyntheticKeyPress(int32_t key);
void IO_SyntheticKeyRelease(int32_t key);
bool IO_IsSyntheticKeyMarked(int32_t key);
void IO_ReleaseSyntheticKeys();
void IO_VirtualKeyboardShow();
void IO_VirtualKeyboardHide();
bool IO_VirtualKeyboardStatus();
void IO_SetVirtualKeyboardPosition(int32_t x, int32_t y);

// The builtin button test: button -1 any of 1-5 has the flag, 0 none has it,
// 1-5 that button's flag, anything else 0. Results are reals.
void Mouse_CheckButton(RValue* result, int32_t button, int32_t device);
void Mouse_CheckButtonPressed(RValue* result, int32_t button, int32_t device);
void Mouse_CheckButtonReleased(RValue* result, int32_t button, int32_t device);

// The keyboard_check rule: key 0 no key 0-255 held, 1 any key held, 2-255
// that key held, anything else false.
bool IO_KeyboardCheck(int32_t key);
// The double-click option of the input layer (device_mouse_dbclick_enable).
void IO_SetDoubleClickEnabled(bool enabled);
bool IO_GetDoubleClickEnabled();

// Sets the window caption to "Made with Vantorine" and registers the
// interaction group (keyboard, mouse, dialogs, errors, high scores), then
// the gesture builtins.
void Builtins_RegisterInteraction();
void Gesture_RegisterBuiltins();
