// The JSON reader and writer as the modules below the builtins reach them
// (the JSON library, Json.h, installs them through Runner_InstallCoreHooks):
// JSON texts to and from script values, and json-c trees to values. Until
// installed no text parses, every value writes as "" and a tree converts to
// undefined.
//
// Main thread only.
#pragma once

#include <string>

struct RValue;
struct json_object;

struct JsonHooks {
    // JSON_Parse, JSON_StringifyText and JSON_ObjectToValue (Json.h).
    bool (*parse)(RValue* out, const char* text);
    std::string (*stringify)(const RValue* value, bool pretty);
    void (*treeToValue)(RValue* out, const char* key, json_object* tree);
};
// Installs the library's functions (copied); null removes them.
void Json_SetHooks(const JsonHooks* hooks);

// Through the hooks: false (out left undefined) when the text does not
// parse; the text of a value; out (holding nothing) becomes the tree's value.
bool JsonHook_Parse(RValue* out, const char* text);
std::string JsonHook_Stringify(const RValue* value, bool pretty);
void JsonHook_TreeToValue(RValue* out, const char* key, json_object* tree);
