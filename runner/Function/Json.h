// JSON text: script values and ds_map / ds_list trees to and from JSON,
// written and tokenised by json-c (plain texts json_parse reads itself).
//
// Values JSON has no type for travel as strings: "@@nan$$", "@@infinity$$",
// "@@-infinity$$", "@i64@<hex>$i64$" for 64-bit integers a double cannot
// hold, and "@ref <type>(<index>)" for handles.
//
// Filters and revivers are script code: what they may change (members, map
// entries) is copied before it is converted, and every partial tree, copied
// value and visit-set entry is released on every exit, also when a script
// error passes through. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "runner/Code/RValue.h"

struct json_object;
class CInstance;
class CDS_Map;
class CDS_List;

// Deepest nesting json_stringify (and json_encode) converts; deeper raises an
// error. A level takes about half a kilobyte of stack in an optimised build
// and a few in a sanitizer build, so this leaves ample room on any thread's
// stack; the reader accepts far less (kJsonMaxReadDepth) anyway.
constexpr int32_t kJsonMaxWriteDepth = 1000;
// Deepest nesting the tokener accepts.
constexpr int32_t kJsonMaxReadDepth = 128;

// --- internal operations ---------------------------------------------------------

// A new tree (null for JSON null). The filter of a running json_stringify
// applies.
json_object* JSON_ValueToObject(const char* key, const RValue* value);
// out (holding nothing) becomes the value of tree; the reviver of a running
// json_parse applies.
void JSON_ObjectToValue(RValue* out, const char* key, json_object* tree);
// Never raises: false with the error text held (JSON_LastParseError), out
// undefined.
bool JSON_Parse(RValue* out, const char* text);
const char* JSON_LastParseError();
// Off: every text goes through json-c's tokener and tree, as the lenient
// forms always do (on by default; tests compare the two readings).
void JSON_SetPlainReaderForTests(bool on);
// How many texts the plain reader has read so far.
int64_t JSON_PlainReadsForTests();
json_object* JSON_MapToObject(CDS_Map* map);
// *text (a memory-manager text or null) is freed and replaced by the map's
// JSON in json-c's spaced layout; nothing for a bad index.
void JSON_MapToText(int32_t mapIndex, char** text);
// A new map (target < 0) or the target filled (-1 returned); -1 when the text
// does not parse or its top is not an object.
int32_t JSON_DecodeToMap(const char* text, int32_t target);
int32_t JSON_ObjectToNewMap(json_object* object);
int32_t JSON_ArrayToNewList(json_object* value, const char* member);
void JSON_FillMap(json_object* object, CDS_Map* map);
void JSON_FillList(json_object* value, const char* member, CDS_List* list);
void JSON_ScalarToValue(json_object* value, RValue* out);
// out becomes a ref, or undefined when the text names none.
void JSON_ParseRefText(RValue* out, const char* text);

// Reads size bytes of outside text as json_parse and json_decode do (cut at
// a NUL byte) and releases everything they built: the body of a fuzz target.
void JSON_ReadUntrusted(const uint8_t* data, size_t size);

// The JSON text of a value (json_stringify without a filter); pretty selects
// json-c's pretty layout.
std::string JSON_StringifyText(const RValue* value, bool pretty);

// --- builtins ------------------------------------------------------------------------

void F_JsonStringify(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_JsonParse(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_JsonEncode(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_JsonDecode(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);

// Installs g_StructJSON (Struct_ToJSONObject's side of the library) and
// registers the four builtins directly, until the file builtin group exists.
void JSON_Init();
void JSON_RegisterBuiltins();
