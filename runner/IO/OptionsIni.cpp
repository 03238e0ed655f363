/*
 * Reads the start-up INI and copies its settings into the engine's option globals. A parsed INI
 * comes from OptionsIni_Load or OptionsIni_Parse, is passed to Options_ReadPreGraphics and
 * Options_ReadIni, and is released with OptionsIni_Free. Both readers look values up through
 * OptionsIni_GetKey, where null means the key is absent and the option keeps its present value.
 */
#include "runner/IO/OptionsIni.h"

#include <cstring>

#include "runner/Code/Console.h"
#include "runner/Extension/Extension.h"
#include "runner/IO/IniFile.h"
#include "runner/IO/LoadSave.h"
#include "runner/Option/Options.h"
#include "runner/Support/DsSecure.h"
#include "runner/Support/Timing.h"

OptionsIni* OptionsIni_Parse(const char* text, size_t length) {
    IniFile* ini = new IniFile();
    // A null text still gives an INI, just an empty one, so the result has to be freed in either
    // case.
    if (text != nullptr) ini->LoadFromBytes(reinterpret_cast<const uint8_t*>(text), length);
    return ini;
}

OptionsIni* OptionsIni_Load(const char* path) {
    // Read from the bundle only, at once.
    if (path == nullptr || !LoadSave_BundleFileExists(path)) return nullptr;
    return new IniFile(path, true, true);
}

void OptionsIni_Free(OptionsIni* ini) { delete ini; }

const char* OptionsIni_GetKey(const OptionsIni* ini, const char* section, const char* key) {
    if (ini == nullptr) return nullptr;
    const IniKey* k = ini->GetKey(section, key);
    // The text belongs to the INI, so it must not be used after OptionsIni_Free.
    return k != nullptr ? k->value.c_str() : nullptr;
}

int32_t OptionsIni_SectionCount(const OptionsIni* ini) { return ini != nullptr ? ini->SectionCount() : 0; }

const char* OptionsIni_SectionName(const OptionsIni* ini, int32_t index) {
    const IniSection* s = ini != nullptr ? ini->SectionAt(index) : nullptr;
    return s != nullptr ? s->name.c_str() : nullptr;
}

void Options_ReadPreGraphics(const OptionsIni* ini) {
    if (ini == nullptr) return;
    for (int32_t i = 0; i < OptionsIni_SectionCount(ini); ++i) {
        const char* section = OptionsIni_SectionName(ini, i);
        const char* file = OptionsIni_GetKey(ini, section, "PreGraphicsInitFile");
        if (file == nullptr) continue;
        const char* arg = OptionsIni_GetKey(ini, section, "PreGraphicsInitArg");
        // The setting is stored before the call below, which reads the argument back through
        // Options_PreGraphicsInitArg; arg is null when the section names only the file.
        Options_SetPreGraphicsInit(file, arg);
        DLL_PreGraphicsInit(file, "PreGraphicsInitialisation", Options_PreGraphicsInitArg());
    }
    const char* margin = OptionsIni_GetKey(ini, "Windows", "SleepMargin");
    // A margin given on the command line wins over the file. Otherwise negative values are raised
    // to 0: -5 gives 0 and 15 gives 15.
    if (margin != nullptr && !Options_SleepMarginFromCommandLine()) {
        const int32_t v = Options_DecimalValue(margin);
        g_SleepMargin = v > 0 ? v : 0;
    }
}

void Options_ReadIni(const OptionsIni* ini) {
    if (ini == nullptr) return;
    // In the order of g_OrientationAllowed.
    static const char* const kOrientationKeys[4] = {"OrientLandscape", "OrientPortrait", "OrientLandscapeFlipped",
                                                    "OrientPortraitFlipped"};
    for (int k = 0; k < 4; ++k) {
        const char* v = OptionsIni_GetKey(ini, "DEFAULT", kOrientationKeys[k]);
        if (v == nullptr) continue;
        // The comparison is exact, so "true" is not recognised as a word and goes to the numeric
        // reading below, as "1" and "0" do.
        if (std::strcmp(v, "True") == 0) {
            g_OrientationAllowed[k] = true;
        } else if (std::strcmp(v, "False") == 0) {
            g_OrientationAllowed[k] = false;
        } else {
            g_OrientationAllowed[k] = Options_DecimalValue(v) != 0;
        }
    }
    if (const char* v = OptionsIni_GetKey(ini, "DEFAULT", "Debug")) {
        if (Options_DecimalValue(v) != 0) {
            g_DebugMode = true;
            g_DebugOverlayFlags[0] = g_DebugOverlayFlags[1] = 0x40000002u;
        } else {
            // Unlike "Trace", a zero here actively switches the mode off.
            g_DebugMode = false;
        }
    }
    if (const char* v = OptionsIni_GetKey(ini, "DEFAULT", "Trace")) {
        // This key can only switch tracing on; a zero leaves g_ScriptTrace as it was.
        if (Options_DecimalValue(v) != 0) g_ScriptTrace = true;
    }
    // The secure-map key derivation; its value is never written to a log.
    if (const char* v = OptionsIni_GetKey(ini, "DEFAULT", "SecureMapKey")) {
        if (!DsSecure_SetKeySettingText(v))
            g_ErrorConsole->Output("options.ini: SecureMapKey is malformed; the built-in derivation stays\n");
    }
}
