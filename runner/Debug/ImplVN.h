// The overlay's platform back end: hands the UI library the display size,
// the time step and the engine's mouse, keyboard and gamepad state before
// each UI frame (the library's 1.86 input fields, filled once per frame).
//
// Main thread only, with the overlay's UI context current.
#pragma once

#include <cstdint>

// The keys the back end knows, named as the keys they stand for. The UI
// library of this build names only some of them (ImplVN_LibraryKey); the
// others are kept by the back end under these names.
enum VNUIKey : int32_t {
    kVNKeyNone = 0,
    kVNKeyTab, kVNKeyLeftArrow, kVNKeyRightArrow, kVNKeyUpArrow, kVNKeyDownArrow, kVNKeyPageUp, kVNKeyPageDown,
    kVNKeyHome, kVNKeyEnd, kVNKeyInsert, kVNKeyDelete, kVNKeyBackspace, kVNKeySpace, kVNKeyEnter, kVNKeyEscape,
    kVNKeyLeftCtrl, kVNKeyLeftShift, kVNKeyLeftAlt, kVNKeyLeftSuper, kVNKeyRightCtrl, kVNKeyRightShift,
    kVNKeyRightAlt, kVNKeyRightSuper,
    kVNKey0, kVNKey9 = kVNKey0 + 9,
    kVNKeyA, kVNKeyZ = kVNKeyA + 25,
    kVNKeyF1, kVNKeyF12 = kVNKeyF1 + 11,
    kVNKeyApostrophe, kVNKeyComma, kVNKeyMinus, kVNKeyPeriod, kVNKeySlash, kVNKeySemicolon, kVNKeyEqual,
    kVNKeyLeftBracket, kVNKeyBackslash, kVNKeyRightBracket, kVNKeyGraveAccent, kVNKeyPrintScreen, kVNKeyPause,
    kVNKeyKeypad0, kVNKeyKeypad9 = kVNKeyKeypad0 + 9,
    kVNKeyKeypadDecimal, kVNKeyKeypadDivide, kVNKeyKeypadMultiply, kVNKeyKeypadSubtract, kVNKeyKeypadAdd,
    // Gamepad keys.
    kVNKeyGamepadStart, kVNKeyGamepadBack, kVNKeyGamepadFaceLeft, kVNKeyGamepadFaceRight, kVNKeyGamepadFaceUp,
    kVNKeyGamepadFaceDown, kVNKeyGamepadDpadLeft, kVNKeyGamepadDpadRight, kVNKeyGamepadDpadUp,
    kVNKeyGamepadDpadDown, kVNKeyGamepadL1, kVNKeyGamepadR1, kVNKeyGamepadL2, kVNKeyGamepadR2, kVNKeyGamepadL3,
    kVNKeyGamepadR3, kVNKeyGamepadLStickLeft, kVNKeyGamepadLStickRight, kVNKeyGamepadLStickUp,
    kVNKeyGamepadLStickDown, kVNKeyGamepadRStickLeft, kVNKeyGamepadRStickRight, kVNKeyGamepadRStickUp,
    kVNKeyGamepadRStickDown,
    kVNKeyCount
};

// The key of a Windows virtual-key code (kVNKeyNone for codes without one:
// the generic shift, control and alt keys among them, which reach the
// library only as modifier states).
VNUIKey ImplVN_KeyFromVirtualKey(int32_t virtualKey);
// The library's own named key (ImGuiKey_*) for a key, or -1 when the library
// does not name it.
int32_t ImplVN_LibraryKey(VNUIKey key);

// Names the back end and fills the library's key map (once, at start-up).
void ImplVN_Init();
// Display size and mouse divided by the overlay scale, the time step, the
// mouse buttons and wheel, the keys and modifiers, the gamepad.
void ImplVN_NewFrame();

// The gamepad keys as last sent: down state and analog value (0..1) per key,
// for every key from kVNKeyGamepadStart on. The library gets the ones it
// has navigation inputs for.
struct ImplVNGamepadState {
    bool down[kVNKeyCount];
    float value[kVNKeyCount];
};
extern ImplVNGamepadState g_ImplVNGamepad;
// Stick values within this of 0 count as 0.
constexpr float kImplVNStickDeadZone = 0.1f;
