// The keyboard and mouse builtins of the interaction group.
#include "platform/win32/Input.h"
#include "runner/Code/Arguments.h"
#include "runner/Code/RValue.h"
#include "runner/Function/Function.h"
#include "runner/IO/IO_Main.h"

namespace io_builtins {

inline void Real(RValue& r, double d) { RValue_FromReal(&r, d); }

void F_KeyboardCheckDirect(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    const int32_t key = Arg_GetInt32(argc, args, 0);
    bool down = false;
    if (key == 1) {
        for (uint32_t k = 8; k <= 254 && !down; ++k) down = win32::GetAsyncKeyDown(k);
    } else if (key >= 0 && key <= 255) {
        down = win32::GetAsyncKeyDown(static_cast<uint32_t>(key));
    }
    Real(r, down ? 1.0 : 0.0);
}

void F_MouseCheckButton(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    Mouse_CheckButton(&r, Arg_GetInt32(argc, args, 0), 0);
}
void F_MouseCheckButtonPressed(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    Mouse_CheckButtonPressed(&r, Arg_GetInt32(argc, args, 0), 0);
}
void F_MouseCheckButtonReleased(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    Mouse_CheckButtonReleased(&r, Arg_GetInt32(argc, args, 0), 0);
}

void F_KeyboardGetNumlock(RValue& r, CInstance*, CInstance*, int32_t, RValue*) {
    Real(r, win32::GetNumLockOn() ? 1.0 : 0.0);
}

// A press and release of Num Lock when the state differs; the toggle is
// SDL's own, so it is set with the events.
void F_KeyboardSetNumlock(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
    const bool on = Arg_GetBool(argc, args, 0);
    if (on == win32::GetNumLockOn()) return;
    IO_SyntheticKeyPress(0x90);
    IO_SyntheticKeyRelease(0x90);
    win32::SetNumLockOn(on);
}

void F_KeyboardKeyPress(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
    IO_SyntheticKeyPress(Arg_GetInt32(argc, args, 0));
}
void F_KeyboardKeyRelease(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
    IO_SyntheticKeyRelease(Arg_GetInt32(argc, args, 0));
}

void F_KeyboardVirtualShow(RValue&, CInstance*, CInstance*, int32_t, RValue*) { IO_VirtualKeyboardShow(); }
void F_KeyboardVirtualHide(RValue&, CInstance*, CInstance*, int32_t, RValue*) { IO_VirtualKeyboardHide(); }
void F_KeyboardVirtualStatus(RValue& r, CInstance*, CInstance*, int32_t, RValue*) {
    RValue_FromBool(&r, IO_VirtualKeyboardStatus());
}
void F_KeyboardVirtualHeight(RValue& r, CInstance*, CInstance*, int32_t, RValue*) { Real(r, 0.0); }
void F_KeyboardVirtualSetPosition(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
    IO_SetVirtualKeyboardPosition(Arg_GetInt32(argc, args, 0), Arg_GetInt32(argc, args, 1));
}

}  // namespace io_builtins

void Builtins_RegisterInteractionInput() {
    using namespace io_builtins;
    Function_Add("keyboard_get_numlock", F_KeyboardGetNumlock, 0, 1);
    Function_Add("keyboard_set_numlock", F_KeyboardSetNumlock, 1, 1);
    Function_Add("keyboard_key_press", F_KeyboardKeyPress, 1, 1);
    Function_Add("keyboard_key_release", F_KeyboardKeyRelease, 1, 1);
    Function_Add("keyboard_check_direct", F_KeyboardCheckDirect, 1, 1);
    Function_Add("mouse_check_button", F_MouseCheckButton, 1, 1);
    Function_Add("mouse_check_button_pressed", F_MouseCheckButtonPressed, 1, 1);
    Function_Add("mouse_check_button_released", F_MouseCheckButtonReleased, 1, 1);
    Function_Add("keyboard_virtual_show", F_KeyboardVirtualShow, 4, 1);
    Function_Add("keyboard_virtual_hide", F_KeyboardVirtualHide, 0, 1);
    Function_Add("keyboard_virtual_status", F_KeyboardVirtualStatus, 0, 1);
    Function_Add("keyboard_virtual_height", F_KeyboardVirtualHeight, 0, 1);
    Function_Add("keyboard_virtual_set_position", F_KeyboardVirtualSetPosition, 2, 1);
}
