/*
 * Answers script questions about extension packages and their options, and lets scripts define,
 * call and free functions of external libraries. Option lookups find the package by name in
 * g_Extensions, then OptionValue decodes the stored base64 text and gives it the option's type.
 * The Extension_ functions near the end offer the same lookups to C++ callers. The external_
 * builtins check their arguments and pass the work to the DLL and External functions;
 * Builtins_RegisterExtension leaves them out under a store switch.
 */
#include "runner/Function/Function_Extension.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runner/CommandLine.h"
#include "runner/Code/Arguments.h"
#include "runner/Code/Array.h"
#include "runner/Code/Error.h"
#include "runner/Code/RValue.h"
#include "runner/Code/RefString.h"
#include "runner/Extension/Extension.h"
#include "runner/Support/Digest.h"
#include "runner/Function/Function.h"
#include "runner/Runner/GameImage.h"
#include "runner/Variable/QXObjectBase.h"

namespace function_extension {

// Tested in g_General.infoFlags at registration; when the bit is set, the external_ builtins are
// not registered.
constexpr uint32_t kStoreSwitchFlag = 0x1000;

// Releases the old value first, so r must already be initialised.
void SetUndefined(RValue& r) {
    RValue_FreeIfCounted(&r);
    RValue_InitUndefined(&r);
}

// The option's base64 value decoded.
std::string Decode(const std::string& base64) {
    // Base64 turns 4 characters into at most 3 bytes, and 4 spare bytes are added: 8 characters
    // get a buffer of 10 for up to 6 decoded bytes.
    std::vector<uint8_t> buffer((3 * base64.size()) / 4 + 4, 0);
    const size_t n = base64_decode(base64.c_str(), buffer.data(), buffer.size(), true);
    // Built from the decoded length rather than from a terminator, so zero bytes inside the data
    // are kept.
    return std::string(reinterpret_cast<const char*>(buffer.data()), n);
}

// result becomes the option's typed value.
void OptionValue(RValue& result, const ExtensionOption& option) {
    const std::string text = Decode(option.value);
    switch (option.type) {
        case 0:
            RValue_FreeIfCounted(&result);
            // Only the exact text "True" counts as true; "true" and "1" both give false.
            RValue_FromBool(&result, text == "True");
            break;
        case 1:
            // Parsed as a float and then widened, so "0.1" becomes about 0.1000000015. A text that
            // does not start with a number gives 0.
            RValue_SetReal(&result, static_cast<double>(std::strtof(text.c_str(), nullptr)));
            break;
        case 2:
            // Handed over as a C string, so the value ends at the first zero byte.
            RValue_SetString(&result, text.c_str());
            break;
        default:
            SetUndefined(result);
            break;
    }
}

// Finds the package named by argument 0. Null means there is none, and callers must test for it.
const ExtensionPackage* Package(int32_t argc, RValue* args) {
    const int32_t index = Extension_FindByName(Arg_GetString(argc, args, 0));
    return index >= 0 ? &g_Extensions[size_t(index)] : nullptr;
}

// The value of an option of a package, as extension_get_option_value gives
// it; undefined when either does not exist.
void OptionByName(RValue& result, const char* extension, const char* name) {
    // Set before the search, so every early return leaves a valid undefined.
    SetUndefined(result);
    const int32_t index = Extension_FindByName(extension);
    if (index < 0 || name == nullptr) return;
    // The first option with the exact name wins, which agrees with how extension_get_options
    // treats repeated names.
    for (const ExtensionOption& o : g_Extensions[size_t(index)].options) {
        if (o.name == name) {
            OptionValue(result, o);
            return;
        }
    }
}

// Callers store their fallback result before this check, so they can simply return when it fails.
bool CheckCount(int32_t argc, int32_t want, const char* message) {
    if (argc == want) return true;
    Error_Raise("%s", message);
    return false;
}

void F_ExtensionExists(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    RValue_SetReal(&result, 0.0);
    if (!CheckCount(argc, 1, "extension_exists() - requires one argument to be passed in")) return;
    RValue_SetReal(&result, Package(argc, args) != nullptr ? 1.0 : 0.0);
}

void F_ExtensionGetVersion(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    SetUndefined(result);
    if (!CheckCount(argc, 1, "extension_get_version() - requires one argument to be passed in")) return;
    // An unknown package is no error here: the result just stays undefined.
    if (const ExtensionPackage* p = Package(argc, args)) RValue_SetString(&result, p->version.c_str());
}

void F_ExtensionGetOptionCount(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    SetUndefined(result);
    if (!CheckCount(argc, 1, "extension_get_option_count() - requires one argument to be passed in")) return;
    if (const ExtensionPackage* p = Package(argc, args)) RValue_SetReal(&result, double(p->options.size()));
}

void F_ExtensionGetOptionNames(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    SetUndefined(result);
    if (!CheckCount(argc, 1, "extension_get_option_names() - requires one argument to be passed in")) return;
    const ExtensionPackage* p = Package(argc, args);
    if (p == nullptr) return;
    // The result was made undefined above and holds nothing to release, so its fields can be
    // overwritten directly.
    result.pRefArray = Array_Create();
    result.flags = 0;
    result.kind = VALUE_ARRAY;
    // Repeated names are all listed, so this array can be longer than the struct of
    // extension_get_options has members.
    for (size_t i = 0; i < p->options.size(); ++i) {
        RValue name;
        RValue_InitString(&name, p->options[i].name.c_str());
        Array_SetElement(&result, &name, nullptr, static_cast<int32_t>(i));
        RValue_FreeIfCounted(&name);
    }
}

void F_ExtensionGetOptions(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    SetUndefined(result);
    if (!CheckCount(argc, 1, "extension_get_options() - requires one argument to be passed in")) return;
    const ExtensionPackage* p = Package(argc, args);
    if (p == nullptr) return;
    RValue_NewStruct(&result);
    for (const ExtensionOption& o : p->options) {
        // A repeated name keeps the first option's value.
        if (result.pObj->HasVariable(o.name.c_str())) continue;
        RValue value;
        // OptionValue releases what its target holds, so the local has to be initialised before
        // the call.
        RValue_InitUndefined(&value);
        OptionValue(value, o);
        result.pObj->Add(o.name.c_str(), &value, 0);
        RValue_FreeIfCounted(&value);
    }
}

void F_ExtensionGetOptionValue(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    SetUndefined(result);
    if (!CheckCount(argc, 2, "extension_get_option_value() - requires two arguments to be passed in")) return;
    // Kept as copies, so the first text does not depend on what the second Arg_GetString call
    // does.
    const std::string extension = Arg_GetString(argc, args, 0);
    const std::string option = Arg_GetString(argc, args, 1);
    OptionByName(result, extension.c_str(), option.c_str());
}

// The live-wallpaper refusal; false when the builtin must stop.
bool WallpaperAllows(const char* name) {
    if (!g_WallpaperMode) return true;
    Error_Raise("Error :: %s invalid in a Live Wallpaper\n", name);
    // With errors suppressed the builtin carries on even in wallpaper mode.
    return g_ErrorsSuppressed != 0;
}

// Arguments are the library, the function name, the call type, the result type, a count n and then
// n argument types. The result is -1 until a definition succeeds.
void F_ExternalDefine(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    RValue_SetReal(&result, -1.0);
    if (!WallpaperAllows("external_define")) return;
    if (argc < 5) {
        Error_Raise("Wrong number of arguments to external_define()");
        return;
    }
    const std::string library = Arg_GetString(argc, args, 0);
    const std::string name = Arg_GetString(argc, args, 1);
    const int32_t callType = Arg_GetInt32(argc, args, 2);
    const int32_t resultType = Arg_GetInt32(argc, args, 3);
    const int32_t n = Arg_GetInt32(argc, args, 4);
    // The total must be exactly n + 5, so two arguments mean 7 values. Adding in 64 bits keeps a
    // huge n from overflowing.
    if (n < 0 || int64_t(argc) != int64_t(n) + 5) {
        Error_Raise("Wrong number of arguments to external_define()");
        return;
    }
    // Must come before the loop, because kinds has just 16 slots.
    if (n > 16) {
        Error_Raise("DLL functions can have at most 16 arguments");
        return;
    }
    int32_t kinds[16] = {};
    for (int32_t i = 0; i < n; ++i) {
        const int32_t type = Arg_GetInt32(argc, args, 5 + i);
        // From five arguments on, each type has to be 0; with four or fewer, both kinds may be
        // mixed.
        if (n >= 5 && type != 0) {
            Error_Raise("DLL functions with more than 4 arguments cannot have string arguments");
            return;
        }
        // Reduces the type to 0 or 1: a 1 stays, and other values count as 0.
        kinds[i] = type == 1 ? 1 : 0;
    }
    const int32_t id = DLL_DefineByName(library.c_str(), name.c_str(), callType, n, kinds, resultType == 1);
    RValue_SetReal(&result, id);
    // The id is stored first, so the script sees -1 if execution goes on after the error.
    if (id == -1) Error_Raise("Error defining an external function.");
}

void F_ExternalCall(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args) {
    RValue_SetReal(&result, -1.0);
    if (!WallpaperAllows("external_call")) return;
    const int32_t id = Arg_GetInt32(argc, args, 0);
    // A negative id, such as the -1 of a failed external_define, ends the call with the result
    // still -1.
    if (id < 0) return;
    // The id is skipped, so the library function sees only its own arguments.
    DLL_Call(self, other, id, argc - 1, args + 1, &result);
}

void F_ExternalFree(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    SetUndefined(result);
    if (!WallpaperAllows("external_free")) return;
    External_Free(Arg_GetString(argc, args, 0));
}

// Holds the text last returned by TextOf on this thread. The next TextOf call on the thread
// overwrites it, so callers of Extension_GetVersionText and Extension_GetOptionText must copy what
// they want to keep.
thread_local std::string t_text;

// Presents the value as a list of one argument; the cast is needed because the function takes a
// non-const pointer.
const char* TextOf(const RValue& value) {
    t_text = Arg_GetString(1, const_cast<RValue*>(&value), 0);
    return t_text.c_str();
}

}  // namespace function_extension

// The result must be initialised beforehand, since its old value is released.
void Extension_OptionValue(RValue* result, const char* package, const char* option) {
    function_extension::OptionByName(*result, package, option);
}

const char* Extension_GetVersionText(const char* extension) {
    using namespace function_extension;
    RValue value;
    RValue_InitUndefined(&value);
    const int32_t index = Extension_FindByName(extension);
    if (index >= 0) RValue_SetString(&value, g_Extensions[size_t(index)].version.c_str());
    // The text is copied into t_text here, so the returned pointer outlives the value released
    // next.
    const char* text = TextOf(value);
    RValue_FreeIfCounted(&value);
    return text;
}

double Extension_GetOptionReal(const char* extension, const char* option) {
    using namespace function_extension;
    RValue value;
    RValue_InitUndefined(&value);
    OptionByName(value, extension, option);
    double d = 0.0;
    // Strings are not parsed: an option of type 2 with the text "5" gives 0, as does a missing
    // one.
    if (RValue_Kind(&value) == VALUE_NUMBER || RValue_Kind(&value) == VALUE_BOOL) d = RValue_ToReal(&value);
    RValue_FreeIfCounted(&value);
    return d;
}

const char* Extension_GetOptionText(const char* extension, const char* option) {
    using namespace function_extension;
    RValue value;
    RValue_InitUndefined(&value);
    OptionByName(value, extension, option);
    const char* text = TextOf(value);
    RValue_FreeIfCounted(&value);
    return text;
}

void Builtins_RegisterExtension() {
    using namespace function_extension;
    Function_Add("extension_exists", F_ExtensionExists, 1, 0);
    Function_Add("extension_get_version", F_ExtensionGetVersion, 1, 0);
    Function_Add("extension_get_option_count", F_ExtensionGetOptionCount, 1, 0);
    Function_Add("extension_get_option_names", F_ExtensionGetOptionNames, 1, 0);
    Function_Add("extension_get_options", F_ExtensionGetOptions, 1, 0);
    Function_Add("extension_get_option_value", F_ExtensionGetOptionValue, 2, 0);
    // Evaluated once, at registration, so both switches must be set before this function runs.
    if (g_StoreSwitch || (g_General.infoFlags & kStoreSwitchFlag) != 0) return;
    Function_Add("external_define", F_ExternalDefine, -1, 1);
    Function_Add("external_call", F_ExternalCall, -1, 1);
    Function_Add("external_free", F_ExternalFree, 1, 1);
}
