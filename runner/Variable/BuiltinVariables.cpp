/*
 * Keeps the table of built-in variables, in which a variable's row number is its identity, and a
 * hash map from name to row. Variable_BuiltIn_Init empties both and runs the two registrars,
 * instance rows first, and these add rows at the end of the table. Callers look a name up once and
 * then read or write by row number through the row's getter and setter. Changes to the table raise
 * two epoch counters, so that answers kept elsewhere can be noticed as stale.
 */
#include "runner/Variable/BuiltinVariables.h"

#include <array>
#include <cstddef>
#include <cstring>
#include <utility>

#include "runner/Code/Console.h"
#include "runner/Code/Error.h"
#include "runner/Code/RValue.h"
#include "runner/Platform/HashMap.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Variable/NameRebindEpoch.h"
#include "runner/Variable/QXObjectBase.h"
#include "runner/Variable/VariableNames.h"

BuiltinVariableEntry g_BuiltinVariables[kBuiltinVariableMax];
// Row of "argument_relative", or -1 while no such row has been added.
int32_t g_ArgumentRelativeRow = -1;
int32_t g_BuiltinVariableCount = 0;
// Rows below this number came from the instance registrar; rows from it upward are global.
int32_t g_InstanceBuiltinCount = 0;

namespace {

StringHashMap* g_BuiltinVariableMap = nullptr;
BuiltinVariableRegistrar g_InstanceRegistrar = nullptr;
BuiltinVariableRegistrar g_GlobalRegistrar = nullptr;

// The message goes to the error console. Not done: the message box
// (Win32_ShowMessage), which the value core cannot reach.
void ShowMessage(const char* text) { g_ErrorConsole->Output("%s\n", text); }

// --- rows without a body --------------------------------------------------------
// Every row of the runner's tables has its getter, and every writable row its
// setter. The stubs guard a row a module adds without one: reading or setting
// it raises an error that names the variable instead of calling null. Each
// row gets its own stub so that the report names the variable.

template <size_t Row>
bool NotBuiltGet(CInstance*, int32_t, RValue*) {
    // The row number is part of the function's type, since a getter is not told which row it was
    // called for.
    Error_Raise("built in variable %s cannot be read: not built yet\n", Variable_BuiltIn_GetName(int32_t(Row)));
    return false;
}

template <size_t Row>
bool NotBuiltSet(CInstance*, int32_t, const RValue*) {
    Error_Raise("built in variable %s cannot be set: not built yet\n", Variable_BuiltIn_GetName(int32_t(Row)));
    return false;
}

template <size_t... Rows>
constexpr std::array<BuiltinVariableGetter, sizeof...(Rows)> MakeNotBuiltGetters(std::index_sequence<Rows...>) {
    // Expands to one stub per row, in row order, so that element 5 reports the name of row 5.
    return {&NotBuiltGet<Rows>...};
}
template <size_t... Rows>
constexpr std::array<BuiltinVariableSetter, sizeof...(Rows)> MakeNotBuiltSetters(std::index_sequence<Rows...>) {
    return {&NotBuiltSet<Rows>...};
}
constexpr auto kNotBuiltGetters = MakeNotBuiltGetters(std::make_index_sequence<size_t(kBuiltinVariableMax)>{});
constexpr auto kNotBuiltSetters = MakeNotBuiltSetters(std::make_index_sequence<size_t(kBuiltinVariableMax)>{});

// Tests against the rows in use, not the table's size; the entries beyond are empty.
bool RowExists(int32_t row) { return row >= 0 && row < g_BuiltinVariableCount; }

}  // namespace

void Variable_BuiltIn_AddRows(const BuiltinVariableRow* rows, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const BuiltinVariableRow& row = rows[i];
        // The stubs are per row so that the report names the variable; a full
        // table takes no more rows (Variable_BuiltIn_Add reports it).
        const size_t at = g_BuiltinVariableCount < kBuiltinVariableMax ? size_t(g_BuiltinVariableCount) : 0;
        BuiltinVariableGetter getter = row.getter != nullptr ? row.getter : kNotBuiltGetters[at];
        BuiltinVariableSetter setter = nullptr;
        // A row that is not writable gets a null setter even if it names one, and
        // Variable_BuiltIn_Add derives the writable flag from that.
        if (row.writable) setter = row.setter != nullptr ? row.setter : kNotBuiltSetters[at];
        const int32_t added = g_BuiltinVariableCount;
        Variable_BuiltIn_Add(row.name, getter, setter, 0);
        // The count grows only if the row was accepted; a full table or a null name adds nothing.
        // The flag is set afterwards because Variable_BuiltIn_Add resets it to 0.
        if (g_BuiltinVariableCount > added) g_BuiltinVariables[added].readsNoInstance = row.readsNoInstance ? 1 : 0;
    }
}

// Only stores the functions. They run in Variable_BuiltIn_Init, so they must be set before it.
void Variable_BuiltIn_SetRegistrars(BuiltinVariableRegistrar instanceRows, BuiltinVariableRegistrar globalRows) {
    g_InstanceRegistrar = instanceRows;
    g_GlobalRegistrar = globalRows;
}

void Variable_BuiltIn_Init() {
    delete g_BuiltinVariableMap;
    g_BuiltinVariableMap = new StringHashMap(8);
    // Name answers kept by callers may name other rows now.
    ++g_VariableNamesEpoch;
    ++g_VariableNamesRebindEpoch;
    for (BuiltinVariableEntry& row : g_BuiltinVariables) {
        // The names are owned copies and must be freed before the entry is overwritten.
        Mem_Free(row.name);
        row = BuiltinVariableEntry{};
    }
    g_BuiltinVariableCount = 0;
    g_ArgumentRelativeRow = -1;
    if (g_InstanceRegistrar != nullptr) g_InstanceRegistrar();
    // Taken between the two registrars, which fixes their order: if the first adds 3 rows, these
    // are 0 to 2 and global rows start at 3.
    g_InstanceBuiltinCount = g_BuiltinVariableCount;
    if (g_GlobalRegistrar != nullptr) g_GlobalRegistrar();
}

void Variable_BuiltIn_Add(const char* name, BuiltinVariableGetter getter, BuiltinVariableSetter setter, int32_t) {
    if (g_BuiltinVariableCount == kBuiltinVariableMax) {
        ShowMessage("INTERNAL ERROR: Adding too many variables");
        return;
    }
    if (name == nullptr) return;
    // Allows rows to be added before Variable_BuiltIn_Init has run, though that call discards
    // them.
    if (g_BuiltinVariableMap == nullptr) g_BuiltinVariableMap = new StringHashMap(8);
    BuiltinVariableEntry& row = g_BuiltinVariables[g_BuiltinVariableCount];
    Mem_Free(row.name);
    // The table keeps its own copy, so the caller's string need not outlive the call.
    row.name = Mem_StrDup(name);
    row.getter = getter;
    row.setter = setter;
    row.writable = setter != nullptr ? 1 : 0;
    row.readsNoInstance = 0;
    g_BuiltinVariableMap->Insert(name, g_BuiltinVariableCount);
    if (std::strcmp(name, "argument_relative") == 0) g_ArgumentRelativeRow = g_BuiltinVariableCount;
    // Raised after the entry is filled and the map knows it, as both use the old count as the new
    // row's number.
    ++g_BuiltinVariableCount;
    ++g_VariableNamesEpoch;
    ++g_VariableNamesRebindEpoch;
}

// -1 means no such variable, and the other functions here accept it as a row that does not exist.
int32_t Variable_BuiltIn_Find(const char* name) {
    if (name == nullptr || g_BuiltinVariableMap == nullptr) return -1;
    const int32_t* row = g_BuiltinVariableMap->Find(name);
    return row != nullptr ? *row : -1;
}

// Never returns null, so the result can go straight into an error message.
const char* Variable_BuiltIn_GetName(int32_t row) {
    if (!RowExists(row) || g_BuiltinVariables[row].name == nullptr) return "<unknown built-in variable>";
    return g_BuiltinVariables[row].name;
}

bool Variable_BuiltIn_Get(CInstance* self, int32_t row, int32_t arrayIndex, RValue* result) {
    // Set first, so that a missing row or getter leaves the result unset instead of holding an old
    // value.
    result->kind = VALUE_UNSET;
    if (!RowExists(row) || g_BuiltinVariables[row].getter == nullptr) return false;
    return g_BuiltinVariables[row].getter(self, arrayIndex, result);
}

bool Variable_BuiltIn_IsInstanceField(int32_t row) {
    return row >= 0 && row < g_InstanceBuiltinCount && g_BuiltinVariables[row].readsNoInstance == 0;
}

bool Variable_BuiltIn_OffAnInstance(const CInstance* self, int32_t row) {
    const QXObjectBase* o = reinterpret_cast<const QXObjectBase*>(self);
    // True when an instance row is used with no self, or with a self that is another kind of
    // object, such as a struct. Rows marked readsNoInstance do not count.
    return (o == nullptr || o->kind != OBJECT_KIND_INSTANCE) && Variable_BuiltIn_IsInstanceField(row);
}

bool Variable_BuiltIn_Set(CInstance* self, int32_t row, int32_t arrayIndex, const RValue* value) {
    // A read-only row has a null setter, so writing to it returns false here without raising an
    // error.
    if (!RowExists(row) || g_BuiltinVariables[row].setter == nullptr) return false;
    return g_BuiltinVariables[row].setter(self, arrayIndex, value);
}
