// The machine key of secure maps: an 80-character key made from the
// machine's identity, which secure map data starts with (the files and
// buffers themselves: runner/Function/DsSecureMaps.h).
//
// The key is rebuilt for every call and never kept or logged. Main thread.
#pragma once

#include <cstdint>

constexpr int32_t kDsSecureKeyLength = 80;

// The constants of the key derivation: the index of the character whose
// value picks the splice position, and the masks for an even and an odd
// position. A setting ("SecureMapKey" in options.ini, "pick,even,odd"); a
// change orphans every secure file written before it.
struct DsSecureKeySetting {
    int32_t pickIndex;
    uint8_t maskEven;
    uint8_t maskOdd;
};
extern DsSecureKeySetting g_DsSecureKeySetting;
// The values chosen once; Options start-up and tests restore them with this.
constexpr DsSecureKeySetting kDsSecureKeySettingDefault = {5, 0x5A, 0xC3};
// Reads "pick,even,odd" (decimal or 0x hex, pick >= 0, masks 0..255). False,
// the setting unchanged, for anything else.
bool DsSecure_SetKeySettingText(const char* text);

// A new text (VN_FREE) of the machine id, "NOT SUPPORTED" when the system
// has none (logged once: secure files are then not bound to the machine).
char* OS_GetMachineGuid();
// Tests: the id OS_GetMachineGuid answers instead of the system's (null: the
// system's again).
void OS_SetMachineGuidForTest(const char* guid);

// A new text (VN_FREE) of the 80-character key for the machine id, or null
// when no memory could be had.
char* DsSecure_MachineKeyFor(const char* guid);
char* DsSecure_MachineKey();
// Whether text (null: no) starts with the machine key; compared in ten steps
// of 8 characters, stopping at the first difference.
bool DsSecure_CheckMachineKey(const char* text);
