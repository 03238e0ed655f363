/*
 * Keeps one program-wide set of JSON callbacks and forwards each request to the installed one,
 * giving a fixed fallback result where an entry is null.
 */
#include "runner/Function/JsonHooks.h"

#include "runner/Code/RValue.h"

namespace {
JsonHooks s_hooks{};
}  // namespace

void Json_SetHooks(const JsonHooks* hooks) { s_hooks = hooks != nullptr ? *hooks : JsonHooks{}; }

bool JsonHook_Parse(RValue* out, const char* text) {
    if (s_hooks.parse != nullptr) return s_hooks.parse(out, text);
    // Out is written on this path too, so a caller may read it after false.
    RValue_InitUndefined(out);
    return false;
}

std::string JsonHook_Stringify(const RValue* value, bool pretty) {
    return s_hooks.stringify != nullptr ? s_hooks.stringify(value, pretty) : std::string();
}

void JsonHook_TreeToValue(RValue* out, const char* key, json_object* tree) {
    if (s_hooks.treeToValue != nullptr) {
        s_hooks.treeToValue(out, key, tree);
        return;
    }
    RValue_InitUndefined(out);
}
