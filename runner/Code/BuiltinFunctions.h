// The builtin function table: one row per builtin that scripts can call,
// reached by its row index, with the name map used at registration, at
// load-time binding and in messages. Also the numbering every callable
// shares (the function index).
//
// Main thread only: rows are registered during start-up and never removed
// until shut-down, so a row index stays valid for the whole run.
#pragma once

#include <cstdint>

#include "runner/Variable/ScriptRef.h"  // BuiltinScriptFn: the builtin signature

struct BuiltinFunctionEntry {
    const char* name;         // not copied: registrars pass literals
    BuiltinScriptFn function;
    int32_t argumentCount;    // -1: any number
};

// Function index ranges: 0 .. row count - 1 a builtin row, 100000 + n script
// n, 500000 + n extension function n, -1 nothing.
constexpr int32_t kFunctionIndexNone = -1;
constexpr int32_t kFunctionIndexScriptBase = 100000;
constexpr int32_t kFunctionIndexExtensionBase = 500000;

// Rows added to the table each time it fills up.
constexpr int32_t kBuiltinTableGrowth = 500;

// The table. Growth moves the rows: indices stay, addresses do not.
extern BuiltinFunctionEntry* g_BuiltinFunctions;
extern int32_t g_BuiltinFunctionCount;
extern int32_t g_BuiltinFunctionCapacity;

// The row whose function is running, null outside builtin calls. The call
// layer sets it around every builtin call and restores the previous one
// after; argument messages name it.
extern BuiltinFunctionEntry* g_CurrentBuiltin;

// Appends a row and maps name to it. A name registered before raises
// "Function_Add being called twice for the same function name %s"; the new
// row stays and takes over the name. flag is accepted and not kept.
void Function_Add(const char* name, BuiltinScriptFn function, int32_t argumentCount, int32_t flag);
// Rebinds the row registered under name; unknown names are ignored.
void Function_Replace(const char* name, BuiltinScriptFn function);
// Resolves name to a function index: scripts first, then extension
// functions, then builtins (the row registered last under the name). False
// and -1 for a null, empty or unknown name. Scripts and extension functions
// are not looked up until their tables exist.
bool Function_Find(const char* name, int32_t* index);
// Copies row index's fields; an index outside the table leaves them alone.
void Function_GetInfo(int32_t index, const char** name, BuiltinScriptFn* function, int32_t* argumentCount);
// Frees the rows (count and capacity back to 0) and empties the name map, so
// that a later pass can register the same names again.
void Function_FreeTable();

// Where the table meets the modules above it (start-up installs both; null:
// none): the script table's name lookup for Function_Find (Script_Find, the
// script index or -1) and what must go when the rows do (the method cache,
// keyed by row index).
using FunctionScriptFindFn = int32_t (*)(const char* name);
using FunctionTableFreedFn = void (*)();
void Function_SetHooks(FunctionScriptFindFn findScript, FunctionTableFreedFn tableFreed);
// The extension layer's lookup of a function name (its extension id, or -1);
// installed when the package table is read.
extern FunctionScriptFindFn g_FunctionFindExtension;

// The body a row gets when its module supplies none: raises
// "<name>: not built yet" rather than calling null. After the whole
// registration no row is bound to it.
void F_NotBuiltYet(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
