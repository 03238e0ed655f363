/*
 * Keeps the builtin rows in one growing block and a map from each name to its newest row.
 * Registration appends a row and then updates the map, while lookup asks the script and extension
 * hooks before the map. The map holds indices rather than row addresses, because growth can move
 * the block. Freeing the table drops both but leaves the hooks installed.
 */
#include "runner/Code/BuiltinFunctions.h"

#include "runner/Code/Arguments.h"
#include "runner/Code/Error.h"
#include "runner/Code/RefString.h"
#include "runner/Platform/HashMap.h"
#include "runner/Platform/MemoryManager.h"

BuiltinFunctionEntry* g_BuiltinFunctions = nullptr;
int32_t g_BuiltinFunctionCount = 0;
int32_t g_BuiltinFunctionCapacity = 0;
BuiltinFunctionEntry* g_CurrentBuiltin = nullptr;

namespace {

// Name -> row index of the row registered last under that name. The keys are
// the map's own copies of the names. Made on first use.
StringHashMap* g_BuiltinNames = nullptr;

FunctionScriptFindFn g_FunctionFindScript = nullptr;
FunctionTableFreedFn g_FunctionTableFreed = nullptr;

StringHashMap& BuiltinNames() {
    if (g_BuiltinNames == nullptr) g_BuiltinNames = new StringHashMap(1024);
    return *g_BuiltinNames;
}

}  // namespace

FunctionScriptFindFn g_FunctionFindExtension = nullptr;

void Function_SetHooks(FunctionScriptFindFn findScript, FunctionTableFreedFn tableFreed) {
    g_FunctionFindScript = findScript;
    g_FunctionTableFreed = tableFreed;
}

void Function_Add(const char* name, BuiltinScriptFn function, int32_t argumentCount, int32_t flag) {
    (void)flag;
    // The first call finds 0 of 0 and makes room for 500 rows; the 501st row raises that to 1000.
    if (g_BuiltinFunctionCount >= g_BuiltinFunctionCapacity) {
        const int32_t capacity = g_BuiltinFunctionCapacity + kBuiltinTableGrowth;
        void* rows = VN_REALLOC(g_BuiltinFunctions, sizeof(BuiltinFunctionEntry) * static_cast<size_t>(capacity),
                                false);
        // The memory manager has reported the failure; the table stays.
        if (rows == nullptr) return;
        g_BuiltinFunctions = static_cast<BuiltinFunctionEntry*>(rows);
        g_BuiltinFunctionCapacity = capacity;
    }
    const int32_t index = g_BuiltinFunctionCount++;
    g_BuiltinFunctions[index] = BuiltinFunctionEntry{name, function, argumentCount};

    StringHashMap& names = BuiltinNames();
    // If rows 10 and 42 share a name, lookup gives 42 while index 10 still reaches its own row.
    // The map is changed before the error is raised, so it already agrees with the table by then.
    if (int32_t* existing = names.Find(name)) {
        // The later row takes over the name; the earlier one keeps its index.
        *existing = index;
        Error_Raise("Function_Add being called twice for the same function name %s", name);
        return;
    }
    // Only a new name gets a duplicated key, which the map then owns until Function_FreeTable
    // releases it.
    names.Insert(String_Duplicate(name), index);
}

void Function_Replace(const char* name, BuiltinScriptFn function) {
    if (name == nullptr || g_BuiltinNames == nullptr) return;
    // Only the function changes, so indices bound earlier reach the new body, and the argument
    // count stays as registered.
    if (const int32_t* index = g_BuiltinNames->Find(name)) g_BuiltinFunctions[*index].function = function;
}

bool Function_Find(const char* name, int32_t* index) {
    *index = kFunctionIndexNone;
    if (name == nullptr || name[0] == '\0') return false;
    // Scripts, then extension functions, shadow builtins of the same name.
    const int32_t script = g_FunctionFindScript != nullptr ? g_FunctionFindScript(name) : -1;
    // Script 7 becomes 100007 and extension function 3 becomes 500003, so the result alone tells
    // which kind was found.
    if (script >= 0) {
        *index = kFunctionIndexScriptBase + script;
        return true;
    }
    const int32_t extension = g_FunctionFindExtension != nullptr ? g_FunctionFindExtension(name) : -1;
    if (extension >= 0) {
        *index = kFunctionIndexExtensionBase + extension;
        return true;
    }
    if (g_BuiltinNames == nullptr) return false;
    const int32_t* row = g_BuiltinNames->Find(name);
    if (row == nullptr) return false;
    *index = *row;
    return true;
}

void Function_GetInfo(int32_t index, const char** name, BuiltinScriptFn* function, int32_t* argumentCount) {
    // The outputs stay untouched here, so a caller that may pass a bad index must set them
    // beforehand.
    if (index < 0 || index >= g_BuiltinFunctionCount) return;
    const BuiltinFunctionEntry& row = g_BuiltinFunctions[index];
    *name = row.name;
    *function = row.function;
    *argumentCount = row.argumentCount;
}

void Function_FreeTable() {
    VN_FREE(g_BuiltinFunctions);
    g_BuiltinFunctions = nullptr;
    g_BuiltinFunctionCount = 0;
    g_BuiltinFunctionCapacity = 0;
    // This pointed into the block just freed.
    g_CurrentBuiltin = nullptr;
    // Cached methods are keyed by row index: the rows are going.
    if (g_FunctionTableFreed != nullptr) g_FunctionTableFreed();
    if (g_BuiltinNames != nullptr) {
        // The keys are the map's own copies and are freed before the map that lists them. The next
        // Function_Add makes a new map.
        for (auto& entry : *g_BuiltinNames) VN_FREE(const_cast<char*>(entry.key));
        delete g_BuiltinNames;
        g_BuiltinNames = nullptr;
    }
}

void F_NotBuiltYet(RValue&, CInstance*, CInstance*, int32_t, RValue*) {
    // The name comes from the current row, so this relies on the call layer having set it.
    Error_Raise("%s: not built yet", Builtin_GetName(g_CurrentBuiltin));
}
