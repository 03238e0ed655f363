// Secure maps: a map's JSON text in base64 behind the machine key
// (runner/Support/DsSecure.h), so that a file or buffer written on one
// machine loads as no map on another. The text is not enciphered.
//
// Layout: 80 lower-case hex characters of the key, then the base64 text
// (standard alphabet, '=' padding) of the JSON text and its 0 byte. The file
// ends with the last base64 character; the buffer form is written as text
// without terminator.
//
// Main thread.
#pragma once

#include <cstdint>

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
