// The gamepad group: the gamepad_* builtins over the slots and the mapping
// database.
#include <cstring>
#include <string>

#include "runner/Code/Arguments.h"
#include "runner/Code/BuiltinFunctions.h"
#include "runner/Code/Console.h"
#include "runner/Code/Error.h"
#include "runner/Code/RValue.h"
#include "runner/Code/RefString.h"
#include "runner/IO/Gamepad.h"
#include "runner/IO/GamepadBackends.h"
#include "runner/IO/GamepadMapping.h"

namespace gamepad_builtins {

// The handlers below that look up a pad and return a number call this with 0 first, so an early
// exit, such as a device out of range, leaves 0 as the result. The real value then overwrites it.
inline void Real(RValue& r, double d) { RValue_FromReal(&r, d); }

// The pad of the device argument, or null outside the valid range.
CGamepad* Pad(int32_t argc, RValue* args, int32_t* device = nullptr) {
    // The index is stored before the lookup, so the caller receives it even when the result is
    // null. Callers must still test the pad before they use the index for a translation.
    const int32_t d = Arg_GetInt32(argc, args, 0);
    if (device != nullptr) *device = d;
    return Gamepad_Get(d);
}

// Support here means that the XInput layer is loaded. It says nothing about whether a pad is
// connected, which is what F_IsConnected answers.
void F_IsSupported(RValue& r, CInstance*, CInstance*, int32_t, RValue*) {
    Real(r, Gamepad_IsXInputLoaded() ? 1.0 : 0.0);
}
void F_GetDeviceCount(RValue& r, CInstance*, CInstance*, int32_t, RValue*) { Real(r, double(g_GamepadCount)); }
void F_IsConnected(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    Real(r, 0.0);
    if (CGamepad* p = Pad(argc, args)) Real(r, p->IsConnected() ? 1.0 : 0.0);
}
void F_GetDescription(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    CGamepad* p = Pad(argc, args);
    RValue_SetString(&r, p != nullptr ? p->GetDescription() : "");
}
void F_GetButtonThreshold(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    Real(r, 0.0);
    // The field is a float widened to double, so a threshold set to 0.1 reads back as about
    // 0.1000000015. Scripts that compare for equality will notice this.
    if (CGamepad* p = Pad(argc, args)) Real(r, double(p->buttonThreshold));
}
// The pad is checked before the value, so a device out of range gives 0 without an error even when
// the value is bad too.
void F_SetButtonThreshold(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    Real(r, 0.0);
    CGamepad* p = Pad(argc, args);
    if (p == nullptr) return;
    const float v = Arg_GetFloat(argc, args, 1);
    // Both ends are accepted: 0 and 1 are stored, while 1.01 raises the error and leaves the old
    // threshold in place. A NaN fails both comparisons, so it takes the error path as well.
    if (v >= 0.0f && v <= 1.0f)
        p->buttonThreshold = v;
    else
        Error_Raise("Button threshold is outside the accepted range");
}
void F_GetAxisDeadzone(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    Real(r, 0.0);
    if (CGamepad* p = Pad(argc, args)) Real(r, double(p->axisDeadZone));
}
void F_SetAxisDeadzone(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    Real(r, 0.0);
    CGamepad* p = Pad(argc, args);
    if (p == nullptr) return;
    const float v = Arg_GetFloat(argc, args, 1);
    // The same inclusive range as the button threshold. A rejected value leaves the previous dead
    // zone untouched.
    if (v >= 0.0f && v <= 1.0f)
        p->axisDeadZone = v;
    else
        Error_Raise("Axis dead zone is outside the accepted range");
}
void F_ButtonCount(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    Real(r, 0.0);
    if (CGamepad* p = Pad(argc, args)) Real(r, double(p->GetButtonCount()));
}

// The readers warn once when the XInput layer is missing and go on.
template <bool (CGamepad::*Test)(int32_t) const>
void F_ButtonTest(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    Real(r, 0.0);
    Gamepad_WarnNoXInput();
    int32_t device = 0;
    CGamepad* p = Pad(argc, args, &device);
    if (p == nullptr) return;
    // The script's button constant is translated for this particular device, so the translation
    // has to wait until the pad is known to exist.
    const int32_t code = Gamepad_TranslateButton(device, Arg_GetInt32(argc, args, 1));
    // Test is a member function pointer fixed at compile time. One template body therefore serves
    // the down, pressed and released checks, which differ only in the instantiation named at
    // registration.
    Real(r, (p->*Test)(code) ? 1.0 : 0.0);
}
void F_ButtonValue(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    Real(r, 0.0);
    Gamepad_WarnNoXInput();
    int32_t device = 0;
    CGamepad* p = Pad(argc, args, &device);
    if (p == nullptr) return;
    Real(r, double(p->ButtonValue(Gamepad_TranslateButton(device, Arg_GetInt32(argc, args, 1)))));
}
void F_AxisCount(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    Real(r, 0.0);
    if (CGamepad* p = Pad(argc, args)) Real(r, double(p->GetAxisCount()));
}
void F_AxisValue(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    Real(r, 0.0);
    Gamepad_WarnNoXInput();
    int32_t device = 0;
    CGamepad* p = Pad(argc, args, &device);
    if (p == nullptr) return;
    // Axis numbers go through their own translation, apart from the one for buttons, because the
    // same script constant may stand for a different raw axis on another device.
    Real(r, double(p->GetAxisValue(Gamepad_TranslateAxis(device, Arg_GetInt32(argc, args, 1)))));
}
void F_HatValue(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    Real(r, 0.0);
    Gamepad_WarnNoXInput();
    // The hat number is passed on as given. Unlike buttons and axes it has no translation step, so
    // scripts address hats by the number the pad itself uses.
    if (CGamepad* p = Pad(argc, args)) Real(r, double(p->GetHatValue(Arg_GetInt32(argc, args, 1))));
}
void F_HatCount(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    Real(r, 0.0);
    if (CGamepad* p = Pad(argc, args)) Real(r, double(p->GetHatCount()));
}
// The result is not written, and a device out of range is ignored without a message.
void F_RemoveMapping(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
    if (CGamepad* p = Pad(argc, args)) p->RemoveMapping();
}
void F_TestMapping(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
    CGamepad* p = Pad(argc, args);
    // The mapping text is read only once the pad is known, so an invalid device never touches the
    // second argument.
    if (p != nullptr) p->TestMapping(Arg_GetString(argc, args, 1));
}
// Failures come back as ordinary text and no error is raised. A script has to compare the result
// with these two messages before it treats it as a mapping.
void F_GetMapping(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    CGamepad* p = Pad(argc, args);
    std::string text;
    if (p == nullptr)
        text = "device index out of range";
    else if (!p->GetMappingText(&text))
        text = "no mapping";
    RValue_SetString(&r, text.c_str());
}
void F_GetGuid(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    CGamepad* p = Pad(argc, args);
    // Three outcomes in order: the message for a bad device, the pad's own GUID text, or "none"
    // when the pad has no GUID.
    const char* text = p == nullptr ? "device index out of range" : p->GetGUID() != nullptr ? p->GetGUID() : "none";
    RValue_SetString(&r, text);
}
void F_SetVibration(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    Real(r, 0.0);
    Gamepad_WarnNoXInput();
    if (CGamepad* p = Pad(argc, args)) p->SetVibration(Arg_GetFloat(argc, args, 1), Arg_GetFloat(argc, args, 2));
}
void F_Enumerate(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_AddMappingFromString(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
    const char* text = Arg_GetString(argc, args, 0);
    // The parsed record is unlinked and owned by this function until the steps below hand it to
    // the database list.
    GamepadMapping* record = GamepadMappings_ParseOne(text);
    if (record == nullptr) {
        // Empty lines and comments are not mappings either.
        if (text[0] == '\0' || text[0] == '#') g_ReleaseConsole->Output("Unable to parse mapping string - %s\n", text);
        return;
    }
    record->inDatabase = true;
    // The old head has to be saved in next before the head is replaced, or the rest of the list
    // would be lost. Putting the record in front makes it win over older records with the same
    // GUID, because the lookup returns the newest match. The older ones stay in the list.
    record->next = g_GamepadMappings;
    g_GamepadMappings = record;
}
void F_AddMappingFromFile(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    Real(r, double(GamepadMappings_LoadFile(Arg_GetString(argc, args, 0))));
}
void F_GetHardwareMappings(RValue& r, CInstance*, CInstance*, int32_t, RValue*) {
    std::string all;
    // The walk starts at the newest record, so the text lists mappings in the reverse of the order
    // they were added. Each one ends with a line break, the last included, and an empty database
    // gives an empty text.
    for (const GamepadMapping* m = g_GamepadMappings; m != nullptr; m = m->next) {
        all += GamepadMapping_ToString(m);
        all += '\n';
    }
    RValue_SetString(&r, all.c_str());
}
void F_SetColour(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    Real(r, 0.0);
    Gamepad_WarnNoXInput();
    CGamepad* p = Pad(argc, args);
    (void)Arg_GetInt32(argc, args, 1);
    if (p != nullptr) p->SetColour();
}

// Only a string names an option.
const char* OptionName(int32_t argc, RValue* args) {
    // The count is tested first because args[1] may only be looked at when it was passed. A number
    // or a missing argument gives null, and the callers handle that as a name that matches nothing
    // they can report.
    if (argc < 2 || RValue_Kind(&args[1]) != VALUE_STRING) return nullptr;
    return RValue_StringText(&args[1]);
}
void F_SetOption(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    RValue_FromBool(&r, false);
    Gamepad_WarnNoXInput();
    int32_t device = 0;
    CGamepad* p = Pad(argc, args, &device);
    if (p == nullptr) return;
    const char* name = OptionName(argc, args);
    // The count check guards args[2], the value to store. When it is missing the option call is
    // skipped and the failure message is printed, with the result still false.
    if (argc > 2 && p->SetOption(name, &args[2])) {
        RValue_FromBool(&r, true);
        return;
    }
    g_ReleaseConsole->Output("Failed to set option '%s' for gamepad %d.\n", name != nullptr ? name : "", device);
}
void F_GetOption(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    Gamepad_WarnNoXInput();
    int32_t device = 0;
    CGamepad* p = Pad(argc, args, &device);
    if (p == nullptr) return;
    const char* name = OptionName(argc, args);
    if (GamepadOption* o = p->FindOption(name)) {
        // The result is written only here. For a device out of range or an unknown option, r keeps
        // whatever the caller had put in it.
        RValue_Assign(&r, &o->value);
        return;
    }
    g_ReleaseConsole->Output("Could not get option '%s' for gamepad %d.\n", name != nullptr ? name : "", device);
}

}  // namespace gamepad_builtins

void Builtins_RegisterGamepad() {
    using namespace gamepad_builtins;
    Function_Add("gamepad_is_supported", F_IsSupported, 0, 1);
    Function_Add("gamepad_get_device_count", F_GetDeviceCount, 0, 1);
    Function_Add("gamepad_is_connected", F_IsConnected, 1, 1);
    Function_Add("gamepad_get_description", F_GetDescription, 1, 1);
    Function_Add("gamepad_get_button_threshold", F_GetButtonThreshold, 1, 1);
    Function_Add("gamepad_set_button_threshold", F_SetButtonThreshold, 2, 1);
    Function_Add("gamepad_get_axis_deadzone", F_GetAxisDeadzone, 1, 1);
    Function_Add("gamepad_set_axis_deadzone", F_SetAxisDeadzone, 2, 1);
    Function_Add("gamepad_button_count", F_ButtonCount, 1, 1);
    Function_Add("gamepad_button_check", F_ButtonTest<&CGamepad::ButtonDown>, 2, 1);
    Function_Add("gamepad_button_check_pressed", F_ButtonTest<&CGamepad::ButtonPressed>, 2, 1);
    Function_Add("gamepad_button_check_released", F_ButtonTest<&CGamepad::ButtonReleased>, 2, 1);
    Function_Add("gamepad_button_value", F_ButtonValue, 2, 1);
    Function_Add("gamepad_axis_count", F_AxisCount, 1, 1);
    Function_Add("gamepad_axis_value", F_AxisValue, 2, 1);
    Function_Add("gamepad_hat_value", F_HatValue, 2, 1);
    Function_Add("gamepad_hat_count", F_HatCount, 1, 1);
    Function_Add("gamepad_remove_mapping", F_RemoveMapping, 1, 1);
    Function_Add("gamepad_test_mapping", F_TestMapping, 2, 1);
    Function_Add("gamepad_get_mapping", F_GetMapping, 1, 1);
    Function_Add("gamepad_get_guid", F_GetGuid, 1, 1);
    Function_Add("gamepad_set_vibration", F_SetVibration, 3, 1);
    Function_Add("gamepad_enumerate", F_Enumerate, 0, 1);
    Function_Add("gamepad_add_hardware_mapping_from_string", F_AddMappingFromString, 1, 1);
    Function_Add("gamepad_add_hardware_mapping_from_file", F_AddMappingFromFile, 1, 1);
    Function_Add("gamepad_get_hardware_mappings", F_GetHardwareMappings, 0, 1);
    // Both spellings are bound to the same handler, so a change to it affects both script names.
    Function_Add("gamepad_set_color", F_SetColour, 2, 1);
    Function_Add("gamepad_set_colour", F_SetColour, 2, 1);
    Function_Add("gamepad_set_option", F_SetOption, 3, 1);
    Function_Add("gamepad_get_option", F_GetOption, 2, 1);
    // Each source adds its records in front of the earlier ones, so for the same GUID the
    // environment variable wins over the file, and the file wins over the built-in list.
    GamepadMappings_LoadStartup();
}
