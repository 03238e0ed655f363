// Reading dynamic values as native types, their text form, the text-to-number
// parsers, the handle type table and the value record of saved games.
//
#pragma once

#include <cstddef>
#include <cstdint>

#include "runner/Code/RValue.h"

class QXObjectBase;

// --- handle types ------------------------------------------------------------

// One row of the ref type table. The code's top byte is its class: 0x01
// assets (the low 24 bits are the asset kind), 0x02 containers, 0x04
// instance-like handles, 0x08 runtime resources.
struct RefTypeRow {
    const char* name;
    uint32_t code;
};
constexpr int kRefTypeCount = 32;
extern const RefTypeRow RefTypeTable[kRefTypeCount];

// The name of the first row with this code; "unknown" when none.
const char* Ref_TypeName(uint32_t code);
// The code of the first row whose name equals name byte for byte; -1 when none.
int32_t Ref_TypeFromName(const char* name);

// The name of asset index of that kind (the asset tables' Asset_GetName, which
// start-up installs); asset handles print it. Null, or no hook: no name, and
// the handle prints its index.
using AssetNameFn = const char* (*)(int32_t index, int32_t kind);
void Conversion_SetAssetNameHook(AssetNameFn name);

// The script-visible object a value designates: an object value's object; a
// number, int32, int64 or bool, or a ref to an object or an instance, the
// instance found for that number as an instance id or object index
// (Instance_FindByIdOrObject, which raises when there is none); null for
// anything else.
QXObjectBase* RValue_ResolveObject(const RValue* v);

// --- conversions -------------------------------------------------------------

// Errors are raised with Error_Raise; when raising returns the result is 0
// (false, null), except that a string the parser rejected gives what the
// parser reached.
double RValue_ToReal(const RValue* v);
int32_t RValue_ToInt32(const RValue* v);
int64_t RValue_ToInt64(const RValue* v);
bool RValue_ToBool(const RValue* v);
int64_t RValue_ToPointer(const RValue* v);
// The key of a variable-name hash.
int64_t RValue_ToHash(const RValue* v);
uint32_t RValue_ToKey32(const RValue* v);

// "number", "string", ... ; an object value is "method" when its object is a
// method, else "struct" (also for a null object); codes above 15 "unknown".
const char* RValue_KindName(const RValue* v);

// The CRC-32 lookup table (reflected polynomial 0xEDB88320) and whether it
// has been built.
struct CRC32Table {
    uint32_t entry[256];
    bool built;
};
extern CRC32Table g_CRC32Table;
// Builds the table unless it is built already; later calls change nothing.
void CRC32_InitTable();
// CRC-32 of a zero-terminated text, starting from 0xFFFFFFFF, without the
// final inversion; null and "" give 0xFFFFFFFF.
uint32_t CRC32_CalcString(const char* text);
// The same over length bytes; a length below 1 gives 0xFFFFFFFF and reads
// nothing. Callers with 64-bit sizes use CRC32_Update.
uint32_t CRC32_Calc(const void* data, int32_t length);
// Carries the register crc over n more bytes (CRC32_Calc starts it at
// 0xFFFFFFFF), for data taken in several runs or longer than 2 GB.
uint32_t CRC32_Update(uint32_t crc, const void* data, size_t n);

// --- text form ---------------------------------------------------------------

// Nesting level of the text form: strings are quoted above level 0. Shared
// with the text form of structs.
extern int g_PrintNestingLevel;

// The arrays and objects being printed, so that a container reached again
// inside itself is cut off instead of printed forever.
bool PrintSet_Contains(const void* p);
void PrintSet_Add(const void* p);
// Removing an address that is not in the set reports it on the error console.
void PrintSet_Remove(const void* p);

// Appends the text form of v at *cursor of the zero-terminated text in
// *start (a memory-manager block of *capacity bytes, or null with capacity
// 0), growing it to max(2 x capacity, needed) when it does not fit, and moves
// *cursor to the new terminator.
void RValue_AppendText(char** cursor, char** start, int32_t* capacity, const RValue* v);

// A growable, zero-terminated text owned by its user.
struct TextBuffer {
    char* text;
    uint32_t capacity;
    uint32_t length;
};

// Makes room for n more bytes (growing by half, at least to 1.5 x the needed
// size) and returns the end of the text.
char* TextBuffer_Reserve(TextBuffer* buffer, uint32_t n);
// Appends the text form of v.
void TextBuffer_AppendValue(TextBuffer* buffer, const RValue* v);
void TextBuffer_Free(TextBuffer* buffer);

// --- parsing -----------------------------------------------------------------

// Strict number parsing: text left after the number makes a parse fail. On
// unless the game's options turn it off.
extern bool g_StrictNumberParsing;

// Each writes what the conversion reached to *out (String_ParseBool leaves
// it unchanged on failure) and returns success. "0b" and "0x" select base 2
// and 16; '_' separates digit groups; the real parser also reads "ref " texts.
bool String_ParseReal(const char* text, double* out);
bool String_ParseInt64(const char* text, int64_t* out);
bool String_ParseInt32(const char* text, int32_t* out);
bool String_ParseBool(const char* text, bool* out);

// The parsers as the interpreter's routines: a null text reads as empty;
// on failure *failed is set, the result is false / 0 and, when raise is
// set, "unable to convert string \"%s\" to bool" (float, int64) is raised.
bool String_ToBool(const char* text, bool raise, bool* failed);
double String_ToReal(const char* text, bool raise, bool* failed);
int64_t String_ToInt64(const char* text, bool raise, bool* failed);

// --- value records -----------------------------------------------------------

// The byte buffers value records are written to and read from. Before each
// field the position is rounded up to a multiple of the alignment; fields are
// little-endian.
struct ValueRecordWriter {
    uint8_t* data;  // memory-manager block, null until the first write
    size_t capacity;
    size_t used;
    uint32_t alignment;  // 1 packs the fields back to back
};
void ValueRecordWriter_Free(ValueRecordWriter* writer);

struct ValueRecordReader {
    const uint8_t* data;
    size_t size;
    size_t position;
    uint32_t alignment;
};

// Deepest array nesting a record may have. Deeper arrays are written as
// undefined, and a record nested deeper is refused when read.
constexpr int kValueRecordMaxDepth = 256;

// Writes v: its kind word, then its payload by kind. An array met again
// inside itself, or nested deeper than kValueRecordMaxDepth, is written as
// undefined and reported.
void RValue_WriteRecord(const RValue* v, ValueRecordWriter* writer);

// Reads one record into v, which the caller starts from a zeroed value; v's
// flags are not touched. Records are not trusted: an unknown kind, an array
// length that is negative or larger than the rest of the buffer could hold,
// a record nested too deep, or a record cut short is refused with an error;
// v is then undefined and the result false. A raw pointer value is refused
// (its payload is skipped, v is undefined) but reading goes on. Struct,
// method and accessor kinds, which records cannot carry, read as undefined.
bool RValue_ReadRecord(RValue* v, ValueRecordReader* reader);
