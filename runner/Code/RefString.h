// Reference-counted strings: the shared record a string value points to.
// Copying a string value shares the record; the text goes when the last
// reference does. Literals of the compiled game wrap their text in place and
// mark it constant, so only the record is ever freed.
#pragma once

#include <cstddef>
#include <cstdint>

struct RValue;

// Bit 31 of the length word: the text is constant and not owned by the record.
constexpr uint32_t kRefStringConstant = 0x80000000u;
constexpr uint32_t kRefStringLengthMask = 0x7FFFFFFFu;

struct RefCountedString {
    const char* text;   // zero-terminated UTF-8, may be null (empty string)
    uint32_t refCount;  // values and holders referring to this record
    uint32_t length;    // bits 0-30 byte length without terminator; bit 31 constant
};

static_assert(sizeof(RefCountedString) == 16, "the string record's layout is fixed");
static_assert(offsetof(RefCountedString, refCount) == 8);
static_assert(offsetof(RefCountedString, length) == 12);

// The shared empty text (one zero byte that is never freed).
const char* String_Empty();

// A new memory-manager block holding a copy of text and its terminator; null
// gives null.
char* String_Duplicate(const char* text);

// Index of the first zero byte among the first n bytes, or n when there is none.
size_t String_LengthBounded(const char* bytes, size_t n);

// Drops one reference; at zero the owned text and the record are freed. The
// count falls atomically because the collector releases strings too.
void RefCountedString_Release(RefCountedString* record);

// Makes v a string over constant text (not copied, never freed). v's previous
// content is not released and its flags are kept.
void RValue_SetConstString(RValue* v, const char* text);
// Releases v's counted content, clears payload and flags, then makes v a
// string holding its own copy of text (null text: a record with no text).
void RValue_SetString(RValue* v, const char* text);
// As RValue_SetString for a value that holds nothing: nothing is released
// and the flags are not cleared.
void RValue_InitString(RValue* v, const char* text);
// Releases v's counted content, clears payload and flags, then makes v share
// record (whose count goes up by one). A null record gives the empty string.
void RValue_SetStringRecord(RValue* v, RefCountedString* record);

// Readers treat a null record and a null text as the empty string.
inline const char* RefCountedString_Text(const RefCountedString* record) {
    return (record != nullptr && record->text != nullptr) ? record->text : String_Empty();
}
inline uint32_t RefCountedString_Length(const RefCountedString* record) {
    return record != nullptr ? (record->length & kRefStringLengthMask) : 0;
}
