// Secure maps: a map's JSON text in base64 behind an 80-character key made
// from the machine's identity, so that a file or buffer written on one
// machine loads as no map on another. The text is not enciphered.
//
// Layout: 80 lower-case hex characters of the key, then the base64 text
// (standard alphabet, '=' padding) of the JSON text and its 0 byte. The file
// ends with the last base64 character; the buffer form is written as text
// without terminator.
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

// The bodies of the four builtins; the caller checked the map.
// 0 when the file was written whole, -1 when nothing was written.
double DsSecure_SaveFile(int32_t mapIndex, const char* name);
// The write's status at the buffer's position (type 13); -1 with "Illegal
// Buffer Index %d" raised for an index that names no buffer.
double DsSecure_SaveBuffer(int32_t mapIndex, int32_t bufferIndex);
// The new map's index, or -1 (no file, another key, no JSON object).
int32_t DsSecure_LoadFile(const char* name);
int32_t DsSecure_LoadBuffer(int32_t bufferIndex);
// The body of both loads: the secure data of size bytes (no terminator
// needed), checked and decoded; the new map's index or -1.
int32_t DsSecure_LoadData(const uint8_t* data, uint64_t size);
