// The interaction group: keyboard, mouse, dialog, error and high-score
// builtins.
#include <cstdlib>
#include <string>

#include "platform/win32/Input.h"
#include "runner/Debug/DebuggerHooks.h"
#include "runner/Code/Arguments.h"
#include "runner/Code/Console.h"
#include "runner/Code/Conversion.h"
#include "runner/Code/Error.h"
#include "runner/Code/RValue.h"
#include "runner/Code/RefString.h"
#include "runner/Code/BuiltinFunctions.h"
#include "runner/IO/Dialogs.h"
#include "runner/IO/GR_Window.h"
#include "runner/IO/HighScore.h"
#include "runner/IO/Gesture.h"
#include "runner/IO/IO_Main.h"
#include "runner/IO/LoadSave.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Win32/Win32_Process.h"

namespace io_builtins {

// A builtin that never writes r, by this helper or another, leaves the result as its caller
// prepared it.
inline void Real(RValue& r, double d) { RValue_FromReal(&r, d); }

// Asks the platform layer for the key state instead of reading the frame's flags, so the key map
// and keyboard_clear, which only touch those flags, have no part in the answer.
void F_KeyboardCheckDirect(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    const int32_t key = Arg_GetInt32(argc, args, 0);
    bool down = false;
    if (key == 1) {
        // The scan starts at 8 because the Windows virtual-key codes 1 to 6 are mouse buttons and
        // Cancel, so a held mouse button does not count as "some key". It stops at the first key
        // found down.
        for (uint32_t k = 8; k <= 254 && !down; ++k) down = win32::GetAsyncKeyDown(k);
    } else if (key >= 0 && key <= 255) {
        // Code 0 is polled like any other code here and does not mean "no key" as it does in
        // KeyRule. Codes outside 0-255 read as up.
        down = win32::GetAsyncKeyDown(static_cast<uint32_t>(key));
    }
    Real(r, down ? 1.0 : 0.0);
}

// The three mouse tests take the special codes of ButtonTest: -1 asks for any button and 0 for
// none. The device is fixed at 0.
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
    // The key is a toggle, so pressing it when the state already matches would switch it the wrong
    // way.
    if (on == win32::GetNumLockOn()) return;
    IO_SyntheticKeyPress(0x90);
    // The release also removes the mark the press set in g_syntheticKeys, so IO_End has nothing
    // left to let go for this key.
    IO_SyntheticKeyRelease(0x90);
    win32::SetNumLockOn(on);
}

// A press without its release stays marked until IO_End releases it. Codes outside 1-254 are
// dropped by the callee.
void F_KeyboardKeyPress(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
    IO_SyntheticKeyPress(Arg_GetInt32(argc, args, 0));
}
void F_KeyboardKeyRelease(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
    IO_SyntheticKeyRelease(Arg_GetInt32(argc, args, 0));
}

// Registered with four arguments, none of which is read.
void F_KeyboardVirtualShow(RValue&, CInstance*, CInstance*, int32_t, RValue*) { IO_VirtualKeyboardShow(); }
void F_KeyboardVirtualHide(RValue&, CInstance*, CInstance*, int32_t, RValue*) { IO_VirtualKeyboardHide(); }
void F_KeyboardVirtualStatus(RValue& r, CInstance*, CInstance*, int32_t, RValue*) {
    RValue_FromBool(&r, IO_VirtualKeyboardStatus());
}
// The height is reported as 0 whether or not the keyboard counts as shown.
void F_KeyboardVirtualHeight(RValue& r, CInstance*, CInstance*, int32_t, RValue*) { Real(r, 0.0); }
// Reaches the platform only once keyboard_virtual_hide has run, because
// IO_SetVirtualKeyboardPosition tests the flag set there.
void F_KeyboardVirtualSetPosition(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
    IO_SetVirtualKeyboardPosition(Arg_GetInt32(argc, args, 0), Arg_GetInt32(argc, args, 1));
}


// The key tests of keyboard_check and its pressed and released forms: key 0
// none of 0-255 has the flag, 1 some key has it, 2-255 that key, else 0.
template <bool (*Test)(int32_t)>
bool KeyRule(int32_t key) {
    // With only key 65 flagged, key 1 gives true, 0 false, 65 true, and 66 or 300 false. The scan
    // includes codes 0 and 1, which cannot be asked for singly because they carry the "none" and
    // "some" meanings.
    if (key == 0 || key == 1) {
        bool any = false;
        for (int32_t k = 0; k < kIOKeyCount && !any; ++k) any = Test(k);
        return key == 1 ? any : !any;
    }
    return key >= 2 && key <= 255 && Test(key);
}

// Takes the detour through IO_KeyboardCheck so that C++ callers and scripts share one rule for the
// down state.
void F_KeyboardCheck(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    Real(r, IO_KeyboardCheck(Arg_GetInt32(argc, args, 0)) ? 1.0 : 0.0);
}
void F_KeyboardCheckPressed(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    Real(r, KeyRule<IO_Key_Pressed>(Arg_GetInt32(argc, args, 0)) ? 1.0 : 0.0);
}
void F_KeyboardCheckReleased(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    Real(r, KeyRule<IO_Key_Released>(Arg_GetInt32(argc, args, 0)) ? 1.0 : 0.0);
}

void F_KeyboardSetMap(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
    const int32_t key = Arg_GetInt32(argc, args, 0);
    const int32_t to = Arg_GetInt32(argc, args, 1);
    // The target code is not range-checked. A target outside 0-255 mutes the key: mapping 65 to -1
    // stores 4294967295, and the key handlers drop mapped codes above 255.
    if (key < 256) IO_SetKeyMap(key, to);
}
void F_KeyboardGetMap(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    // A key outside the table comes back unchanged.
    Real(r, IO_GetKeyMap(Arg_GetInt32(argc, args, 0)));
}
void F_KeyboardUnsetMap(RValue&, CInstance*, CInstance*, int32_t, RValue*) { IO_ResetKeyMap(); }

void F_KeyboardClear(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
    const int32_t key = Arg_GetInt32(argc, args, 0);
    // Messages still queued must reach the pending state before the clear. In the other order, a
    // press waiting in the queue would arrive afterwards and show the key down in the next step.
    Win32_PumpMessages();
    IO_ClearKey(key);
}

void F_MouseWheelUp(RValue& r, CInstance*, CInstance*, int32_t, RValue*) { Real(r, IO_Wheel_Up(0) ? 1.0 : 0.0); }
void F_MouseWheelDown(RValue& r, CInstance*, CInstance*, int32_t, RValue*) { Real(r, IO_Wheel_Down(0) ? 1.0 : 0.0); }

void F_MouseClear(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
    const int32_t button = Arg_GetInt32(argc, args, 0);
    // Pumped first for the same reason as in keyboard_clear.
    Win32_PumpMessages();
    if (button == -1 || button == -2) {
        // -1 starts at button 1 and clears all of them; -2 starts at button 2 and leaves button 1
        // alone. Other values outside 1 to kIOButtonCount, 0 included, clear nothing.
        for (int32_t b = button == -1 ? 1 : 2; b <= kIOButtonCount; ++b) IO_ClearButton(b, 0);
    } else if (button >= 1 && button <= kIOButtonCount) {
        IO_ClearButton(button, 0);
    }
}

void F_IoClear(RValue&, CInstance*, CInstance*, int32_t, RValue*) {
    // Delivers the queued messages so that the clear below wipes them together with the older
    // state.
    Win32_PumpMessages();
    IO_Clear();
}

void F_DeviceMouseDbclickEnable(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
    // Registered with no arguments, so argc is tested before the read. A call without an argument
    // turns double clicks off.
    IO_SetDoubleClickEnabled(argc > 0 && Arg_GetBool(argc, args, 0));
}

// Accepts the call and does nothing, so scripts that use it keep running.
void F_BrowserInputCapture(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}

// The text of a value (argument i, undefined when missing) with the
// value-to-text conversion, into a buffer that starts at 16 bytes.
std::string ValueText(int32_t argc, const RValue* args, int32_t i) {
    // A missing argument is converted as undefined instead of being read past the end of args.
    RValue undefinedValue;
    undefinedValue.v64 = 0;
    undefinedValue.flags = 0;
    undefinedValue.kind = VALUE_UNDEFINED;
    const RValue* v = i < argc ? &args[i] : &undefinedValue;
    int32_t capacity = 16;
    char* start = static_cast<char*>(VN_ALLOC(capacity, false));
    // Terminated before the append, so the buffer is a valid empty string from the start.
    start[0] = 0;
    char* cursor = start;
    // All three are passed by address because the append may move the text to a larger block.
    // Afterwards only start is sure to name the live block, so the copy and the free both go
    // through it.
    RValue_AppendText(&cursor, &start, &capacity, v);
    std::string text = start != nullptr ? start : "";
    VN_FREE(start);
    return text;
}

// Gives the dialogs a title that is never null.
const char* Caption() {
    const char* caption = GR_Window_GetCaption();
    return caption != nullptr ? caption : "";
}

// The debugger's event message of the blocking dialogs.
void NoteModalDialog() {
    if (g_DebuggerMessagesOn) Debug_AddEventMessage(1, "Show modal dialog");
}

void F_ShowMessage(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
    const std::string text = ValueText(argc, args, 0);
    NoteModalDialog();
    // Lives until the function returns, so the input clear below still runs inside the modal
    // scope.
    const DebugModalScope modal;
    Dialog_Table()->showMessage(text.c_str());
    // Keys and buttons held when the dialog opened may be let go while it has the focus. Without
    // the clear they could go on reading as down in the game.
    IO_Clear();
}

void F_ShowQuestion(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    const std::string text = ValueText(argc, args, 0);
    int answer;
    NoteModalDialog();
    {
        // The braces end the modal scope as soon as the dialog returns, before input is cleared
        // and the result is written.
        const DebugModalScope modal;
        answer = Dialog_Table()->showQuestion(Caption(), text.c_str());
    }
    IO_Clear();
    // Any answer other than 1 counts as no.
    Real(r, answer == 1 ? 1.0 : 0.0);
}

void F_ShowMessageAsync(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    const std::string text = ValueText(argc, args, 0);
    // The request id is returned, not an answer. The last argument is what separates a message
    // (false) from a question (true), and no modal scope is opened, unlike in the blocking forms.
    const int32_t id = Dialog_Table()->messageAsync(Caption(), text.c_str(), false);
    IO_Clear();
    Real(r, id);
}

void F_ShowQuestionAsync(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    const std::string text = ValueText(argc, args, 0);
    const int32_t id = Dialog_Table()->messageAsync(Caption(), text.c_str(), true);
    IO_Clear();
    Real(r, id);
}

void F_GetString(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    const std::string prompt = Arg_GetString(argc, args, 0);
    // The prompt is read as a string argument, but the default goes through the general
    // conversion, so a number or a missing value can serve as default text.
    const std::string initial = ValueText(argc, args, 1);
    std::string entered;
    bool ok;
    {
        const DebugModalScope modal;
        ok = Dialog_Table()->getString(Caption(), prompt.c_str(), initial.c_str(), &entered);
    }
    IO_Clear();
    // A cancelled dialog and an empty entry both return the empty string, so a script cannot tell
    // them apart.
    RValue_SetString(&r, ok ? entered.c_str() : "");
}

void F_GetInteger(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    const std::string prompt = Arg_GetString(argc, args, 0);
    const std::string initial = ValueText(argc, args, 1);
    std::string entered;
    bool ok;
    {
        const DebugModalScope modal;
        ok = Dialog_Table()->getString(Caption(), prompt.c_str(), initial.c_str(), &entered);
    }
    IO_Clear();
    // strtod reads the leading number and ignores the rest: "12abc" gives 12, "2.5" stays 2.5 and
    // "abc" gives 0. After a cancel r is not written at all.
    if (ok) Real(r, std::strtod(entered.c_str(), nullptr));
}

void F_GetStringAsync(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    const std::string prompt = Arg_GetString(argc, args, 0);
    const std::string initial = ValueText(argc, args, 1);
    // Same request as get_integer_async apart from the last flag, which is true there. The result
    // is the request id.
    Real(r, Dialog_Table()->stringAsync(Caption(), prompt.c_str(), initial.c_str(), false));
}

void F_GetIntegerAsync(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    const std::string prompt = Arg_GetString(argc, args, 0);
    const std::string initial = ValueText(argc, args, 1);
    Real(r, Dialog_Table()->stringAsync(Caption(), prompt.c_str(), initial.c_str(), true));
}

void F_GetLoginAsync(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    const std::string name = Arg_GetString(argc, args, 0);
    const std::string password = Arg_GetString(argc, args, 1);
    Real(r, Dialog_Table()->loginAsync(Caption(), name.c_str(), password.c_str()));
}

// The file dialogs: a chosen path goes to the front of the read (open) or
// write (save) whitelist as an exact file entry.
void FileDialog(RValue& r, bool save, int32_t argc, RValue* args, bool extended) {
    const std::string filter = Arg_GetString(argc, args, 0);
    const std::string name = Arg_GetString(argc, args, 1);
    // Only the _ext builtins are registered with four arguments; the short forms have two, so
    // arguments 2 and 3 must not be read for them.
    const std::string directory = extended ? Arg_GetString(argc, args, 2) : "";
    const std::string title = extended ? Arg_GetString(argc, args, 3) : "";
    std::string chosen;
    const bool ok =
        Dialog_Table()->fileDialog(save, filter.c_str(), name.c_str(), directory.c_str(), title.c_str(), &chosen);
    // An accepted dialog with an empty path is handled like a cancel, so an empty entry never
    // reaches the whitelist.
    if (ok && !chosen.empty()) {
        LoadSave_WhitelistAdd(save ? kWhitelistWrite : kWhitelistRead, chosen.c_str(), false);
    } else {
        // The dialog may have written to chosen before it failed; emptying it makes the script
        // receive "" on every unsuccessful path.
        chosen.clear();
    }
    IO_Clear();
    RValue_SetString(&r, chosen.c_str());
}

void F_GetOpenFilename(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    FileDialog(r, false, argc, args, false);
}
void F_GetSaveFilename(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    FileDialog(r, true, argc, args, false);
}
void F_GetOpenFilenameExt(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    FileDialog(r, false, argc, args, true);
}
void F_GetSaveFilenameExt(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    FileDialog(r, true, argc, args, true);
}

// The text is raised literally, after the debugger's event message; the
// abort flag is read.
void F_ShowError(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
    const std::string text = Arg_GetString(argc, args, 0);
    (void)Arg_GetBool(argc, args, 1);
    if (g_DebuggerMessagesOn) Debug_AddEventMessage(1, "Show error");
    Error_Raise("%s", text.c_str());
}

void F_ShowInfo(RValue&, CInstance*, CInstance*, int32_t, RValue*) {
    g_DebugConsole->Output("show_info(str) not supported\n");
    // Input is cleared as after a real dialog, although nothing was shown.
    IO_Clear();
}

void F_LoadInfo(RValue& r, CInstance*, CInstance*, int32_t, RValue*) {
    g_DebugConsole->Output("load_info(str) not supported\n");
    // Always answers 0; the argument it is registered with is not read.
    Real(r, 0.0);
}

}  // namespace io_builtins

// Stands outside the namespace so that code including the IO header can call it; KeyRule itself is
// visible only here.
bool IO_KeyboardCheck(int32_t key) { return io_builtins::KeyRule<IO_Key_Down>(key); }

void Gesture_RegisterBuiltins() { Builtins_RegisterGesture(); }

void Builtins_RegisterInteraction() {
    using namespace io_builtins;
    // Sets the starting window caption, which the dialogs also use as their title until another
    // caption is set.
    GR_Window_SetCaption("Made with Vantorine");
    // The number after each handler is its argument count. Scripts find the handlers by the quoted
    // names, so renaming a C++ function is harmless while changing a string is not.
    Function_Add("show_message", F_ShowMessage, 1, 1);
    Function_Add("show_question", F_ShowQuestion, 1, 1);
    Function_Add("show_message_async", F_ShowMessageAsync, 1, 1);
    Function_Add("show_question_async", F_ShowQuestionAsync, 1, 1);
    Function_Add("show_error", F_ShowError, 2, 1);
    Function_Add("show_info", F_ShowInfo, 0, 1);
    Function_Add("load_info", F_LoadInfo, 1, 1);
    Function_Add("highscore_clear", F_HighscoreClear, 0, 1);
    Function_Add("highscore_add", F_HighscoreAdd, 2, 1);
    Function_Add("highscore_value", F_HighscoreValue, 1, 1);
    Function_Add("highscore_name", F_HighscoreName, 1, 1);
    Function_Add("draw_highscore", F_DrawHighscore, 4, 1);
    Function_Add("get_integer", F_GetInteger, 2, 1);
    Function_Add("get_integer_async", F_GetIntegerAsync, 2, 1);
    Function_Add("get_string", F_GetString, 2, 1);
    Function_Add("get_string_async", F_GetStringAsync, 2, 1);
    Function_Add("get_login_async", F_GetLoginAsync, 2, 1);
    Function_Add("get_open_filename", F_GetOpenFilename, 2, 1);
    Function_Add("get_save_filename", F_GetSaveFilename, 2, 1);
    Function_Add("get_open_filename_ext", F_GetOpenFilenameExt, 4, 1);
    Function_Add("get_save_filename_ext", F_GetSaveFilenameExt, 4, 1);
    Function_Add("keyboard_get_numlock", F_KeyboardGetNumlock, 0, 1);
    Function_Add("keyboard_set_numlock", F_KeyboardSetNumlock, 1, 1);
    Function_Add("keyboard_key_press", F_KeyboardKeyPress, 1, 1);
    Function_Add("keyboard_key_release", F_KeyboardKeyRelease, 1, 1);
    Function_Add("keyboard_set_map", F_KeyboardSetMap, 2, 1);
    Function_Add("keyboard_get_map", F_KeyboardGetMap, 1, 1);
    Function_Add("keyboard_unset_map", F_KeyboardUnsetMap, 0, 1);
    Function_Add("keyboard_check", F_KeyboardCheck, 1, 1);
    Function_Add("keyboard_check_pressed", F_KeyboardCheckPressed, 1, 1);
    Function_Add("keyboard_check_released", F_KeyboardCheckReleased, 1, 1);
    Function_Add("keyboard_check_direct", F_KeyboardCheckDirect, 1, 1);
    Function_Add("mouse_check_button", F_MouseCheckButton, 1, 1);
    Function_Add("mouse_check_button_pressed", F_MouseCheckButtonPressed, 1, 1);
    Function_Add("mouse_check_button_released", F_MouseCheckButtonReleased, 1, 1);
    Function_Add("mouse_wheel_up", F_MouseWheelUp, 0, 1);
    Function_Add("mouse_wheel_down", F_MouseWheelDown, 0, 1);
    Function_Add("keyboard_virtual_show", F_KeyboardVirtualShow, 4, 1);
    Function_Add("keyboard_virtual_hide", F_KeyboardVirtualHide, 0, 1);
    Function_Add("keyboard_virtual_status", F_KeyboardVirtualStatus, 0, 1);
    Function_Add("keyboard_virtual_height", F_KeyboardVirtualHeight, 0, 1);
    Function_Add("keyboard_virtual_set_position", F_KeyboardVirtualSetPosition, 2, 1);
    Function_Add("keyboard_clear", F_KeyboardClear, 1, 1);
    Function_Add("mouse_clear", F_MouseClear, 1, 1);
    Function_Add("io_clear", F_IoClear, 0, 1);
    // The count is 0 although the handler looks at an optional first argument, hence its own argc
    // test.
    Function_Add("device_mouse_dbclick_enable", F_DeviceMouseDbclickEnable, 0, 1);
    Function_Add("browser_input_capture", F_BrowserInputCapture, 1, 1);
    Gesture_RegisterBuiltins();
}
