// UTF-8 text routines shared by the string builtins, fonts, file names and
// text input. A character's byte count comes from its first byte alone (no
// validation); every step stops at the terminating zero byte, so a character
// cut short by the end of the text ends there and is decoded from the bytes
// it has.
#pragma once

#include <cstddef>
#include <cstdint>

// Bytes of the character that starts with b: 1 below 0x80, 4 for 11110xxx,
// otherwise 3 when bit 0x20 is set and 2 when it is clear.
inline int UTF8_CharBytes(uint8_t b) {
    if (b < 0x80) return 1;
    if ((b & 0xF8) == 0xF0) return 4;
    return (b & 0x20) != 0 ? 3 : 2;
}

// The start of the next character; p itself at the terminator.
const char* UTF8_Next(const char* p);

// The code point at *p; *p moves past the character.
uint32_t UTF8_ReadChar(const char** p);
// The code point at p.
uint32_t UTF8_DecodeChar(const char* p);
// Writes the shortest encoding of cp (1 to 4 bytes) and moves *p past it.
void UTF8_WriteChar(char** p, uint32_t cp);
// Writes the encoding of cp into buffer (room for 4 bytes); returns its count.
int UTF8_EncodeChar(char* buffer, uint32_t cp);
// Bytes of the text that are not continuation bytes (10xxxxxx).
int32_t UTF8_Length(const char* text);
// Whether the character at p is white space.
bool UTF8_IsWhitespace(const char* p);
// Compares up to n characters by code point: a's minus b's at the first
// difference, stopping also at the end of a; 0 when equal.
int32_t UTF8_CompareN(const char* a, const char* b, int32_t n);
// Compares after lower-casing the low 16 bits of each code point; at the
// first difference (or a's end) the difference of the code points as they
// stand in the texts.
int32_t UTF8_CompareNoCase(const char* a, const char* b);
// The last character equal to c1 or c2, or null.
const char* UTF8_FindLastOf(const char* text, char c1, char c2);

// Case mapping and classification on 16-bit code points under a C.UTF-8
// locale object, whatever the process locale. Code points at U+10000 and
// above are returned unchanged.
uint32_t UTF8_ToLower(uint32_t cp);
uint32_t UTF8_ToUpper(uint32_t cp);
bool UTF8_IsUpper(uint32_t cp);
bool UTF8_IsLower(uint32_t cp);
