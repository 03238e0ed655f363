/*
 * Keeps one INI document in memory behind g_openFile and lets scripts and compiled code read,
 * change and close it. Opening flushes and replaces whatever was open; the entries that read,
 * write or delete then act on that shared object. Those entries raise an error and return early
 * while nothing is open, so an open has to come first. Reals are stored as text, written and
 * parsed in the C locale.
 */
#include "runner/Function/Function_Ini.h"

#include <locale.h>

#include <cstdio>
#include <cstdlib>

#include "runner/Code/Arguments.h"
#include "runner/Code/Conversion.h"
#include "runner/Code/Error.h"
#include "runner/Code/RValue.h"
#include "runner/Code/RefString.h"
#include "runner/Function/Function.h"
#include "runner/IO/IniFile.h"
#include "runner/Platform/MemoryManager.h"

namespace function_ini {

// Owned here; null means no file is open. CloseOpen and F_IniClose both null it after the delete,
// so a second close finds nothing to free.
IniFile* g_openFile = nullptr;

locale_t CLocale() {
    // Created on the first call and then reused, so the handle is never freed.
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return locale;
}

// C atof in the C locale: leading blanks, then a decimal number; 0 for text
// that is not one.
double ParseReal(const char* text) { return text != nullptr ? strtod_l(text, nullptr, CLocale()) : 0.0; }

// "%f" in the C locale. The buffer holds the longest double's form (309
// digits before the point), so nothing is ever cut.
void FormatReal(double value, char* out, size_t size) {
    // snprintf takes its decimal separator from the current locale. With a comma, 0.5 would be
    // stored as "0,500000" and ParseReal would stop at the comma and give 0. uselocale affects the
    // calling thread only, and the earlier locale is put back afterwards.
    const locale_t previous = uselocale(CLocale());
    std::snprintf(out, size, "%f", value);
    uselocale(previous);
}

void CloseOpen() {
    if (g_openFile == nullptr) return;
    // The flush must come before the delete. It returns a buffer the caller owns, freed at once
    // because the text is not needed here.
    VN_FREE(g_openFile->Flush());
    delete g_openFile;
    g_openFile = nullptr;
}

}  // namespace function_ini

void Ini_Open(const char* fileName) {
    // Returns before CloseOpen, so a null or empty name leaves the current file open and
    // unflushed.
    if (fileName == nullptr || fileName[0] == 0) return;
    function_ini::CloseOpen();
    function_ini::g_openFile = new IniFile(fileName, false, false);
}

// Null text opens an empty document, so later reads give their defaults instead of raising an
// error.
void Ini_OpenFromString(const char* text) {
    function_ini::CloseOpen();
    function_ini::g_openFile = new IniFile();
    function_ini::g_openFile->LoadFromString(text != nullptr ? text : "");
}

double Ini_ReadReal(const char* section, const char* key, double defaultValue) {
    if (function_ini::g_openFile == nullptr) {
        Error_Raise("Trying to read from undefined INI file");
        return defaultValue;
    }
    const IniKey* k = function_ini::g_openFile->GetKey(section, key);
    // The default stands in for a missing key only. A value such as "abc" reads as 0, and "12px"
    // reads as 12 because parsing stops at the first character that does not fit.
    return k != nullptr ? function_ini::ParseReal(k->value.c_str()) : defaultValue;
}

void Ini_WriteReal(const char* section, const char* key, double value) {
    if (function_ini::g_openFile == nullptr) {
        Error_Raise("Trying to write to undefined INI file");
        return;
    }
    // Six decimals are kept, so 0.1234567 is stored as "0.123457". The longest form is a sign, 309
    // digits, a point and six decimals: 317 characters plus the terminator.
    char text[512];
    function_ini::FormatReal(value, text, sizeof text);
    function_ini::g_openFile->WriteString(section, key, text);
}

void Ini_CloseOpenFile() { function_ini::CloseOpen(); }

void F_IniOpen(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
    Ini_Open(Arg_GetString(argc, args, 0));
}

void F_IniOpenFromString(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
    Ini_OpenFromString(Arg_GetString(argc, args, 0));
}

// Repeats the steps of CloseOpen because the flushed text is the result here. With no file open it
// gives an empty string and raises no error.
void F_IniClose(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
    if (function_ini::g_openFile == nullptr) {
        RValue_SetString(&result, "");
        return;
    }
    char* text = function_ini::g_openFile->Flush();
    delete function_ini::g_openFile;
    function_ini::g_openFile = nullptr;
    RValue_SetString(&result, text != nullptr ? text : "");
    // Freed only after the result has been set from it.
    VN_FREE(text);
}

void F_IniReadString(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    if (function_ini::g_openFile == nullptr) {
        Error_Raise("Trying to read from undefined INI file");
        return;
    }
    const char* section = Arg_GetString(argc, args, 0);
    const char* key = Arg_GetString(argc, args, 1);
    const IniKey* k = function_ini::g_openFile->GetKey(section, key);
    if (k != nullptr) {
        RValue_SetString(&result, k->value.c_str());
        return;
    }
    // The default as text, whatever its kind.
    char* start = nullptr;
    char* cursor = nullptr;
    int32_t capacity = 0;
    if (argc > 2) {
        RValue_AppendText(&cursor, &start, &capacity, &args[2]);
    } else {
        // With fewer than three arguments the default is the text form of undefined.
        RValue undefinedValue;
        undefinedValue.v64 = 0;
        undefinedValue.flags = 0;
        undefinedValue.kind = VALUE_UNDEFINED;
        RValue_AppendText(&cursor, &start, &capacity, &undefinedValue);
    }
    RValue_SetString(&result, start != nullptr ? start : "");
    VN_FREE(start);
}

void F_IniReadReal(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    const double defaultValue = Arg_GetReal(argc, args, 2);
    // Set first so that the caller gets the default even when the error path returns.
    RValue_SetReal(&result, defaultValue);
    if (function_ini::g_openFile == nullptr) {
        Error_Raise("Trying to read from undefined INI file");
        return;
    }
    RValue_SetReal(&result, Ini_ReadReal(Arg_GetString(argc, args, 0), Arg_GetString(argc, args, 1), defaultValue));
}

void F_IniWriteString(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
    if (function_ini::g_openFile == nullptr) {
        Error_Raise("Trying to write to undefined INI file");
        return;
    }
    function_ini::g_openFile->WriteString(Arg_GetString(argc, args, 0), Arg_GetString(argc, args, 1),
                                          Arg_GetString(argc, args, 2));
}

void F_IniWriteReal(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
    if (function_ini::g_openFile == nullptr) {
        Error_Raise("Trying to write to undefined INI file");
        return;
    }
    Ini_WriteReal(Arg_GetString(argc, args, 0), Arg_GetString(argc, args, 1), Arg_GetReal(argc, args, 2));
}

void F_IniKeyExists(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    if (function_ini::g_openFile == nullptr) {
        Error_Raise("Trying to read from undefined INI file");
        return;
    }
    // Looks the key up without reading its value; the answer is a real, 1 or 0.
    const bool found =
        function_ini::g_openFile->GetKey(Arg_GetString(argc, args, 0), Arg_GetString(argc, args, 1)) != nullptr;
    RValue_SetReal(&result, found ? 1.0 : 0.0);
}

void F_IniSectionExists(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    if (function_ini::g_openFile == nullptr) {
        Error_Raise("Trying to read from undefined INI file");
        return;
    }
    const bool found = function_ini::g_openFile->FindSection(Arg_GetString(argc, args, 0)) != nullptr;
    RValue_SetReal(&result, found ? 1.0 : 0.0);
}

void F_IniKeyDelete(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
    if (function_ini::g_openFile == nullptr) {
        Error_Raise("Trying to change undefined INI file");
        return;
    }
    function_ini::g_openFile->DeleteKey(Arg_GetString(argc, args, 0), Arg_GetString(argc, args, 1));
}

void F_IniSectionDelete(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
    if (function_ini::g_openFile == nullptr) {
        Error_Raise("Trying to change undefined INI file");
        return;
    }
    function_ini::g_openFile->DeleteSection(Arg_GetString(argc, args, 0));
}

void Builtins_RegisterIni() {
    Function_Add("ini_open_from_string", F_IniOpenFromString, 1, 1);
    Function_Add("ini_open", F_IniOpen, 1, 1);
    Function_Add("ini_close", F_IniClose, 0, 1);
    Function_Add("ini_read_string", F_IniReadString, 3, 1);
    Function_Add("ini_read_real", F_IniReadReal, 3, 1);
    Function_Add("ini_write_string", F_IniWriteString, 3, 1);
    Function_Add("ini_write_real", F_IniWriteReal, 3, 1);
    Function_Add("ini_key_exists", F_IniKeyExists, 2, 1);
    Function_Add("ini_section_exists", F_IniSectionExists, 1, 1);
    Function_Add("ini_key_delete", F_IniKeyDelete, 2, 1);
    Function_Add("ini_section_delete", F_IniSectionDelete, 1, 1);
}
