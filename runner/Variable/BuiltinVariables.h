// The builtin variable registry: the names scripts use like variables ("x",
// "room_speed", "view_xview[i]") whose values live in the runner's own state.
// Each is a row of a fixed table with a getter and, when scripts may write
// it, a setter; the row index is the variable's slot id (below 100000).
//
// Rows are registered once at start-up in a fixed order: the instance
// variables first (rows below g_InstanceBuiltinCount, which apply only to
// instances), then the global ones. The registry holds the table and the
// lookups; the modules that own the variables register their rows through
// the two registrars start-up hands it (runner/CoreHooks.cpp). Main thread
// only; the rows do not change after start-up.
#pragma once

#include <cstddef>
#include <cstdint>

struct RValue;
class CInstance;

// The array index passed when the access has no index (the lowest 32-bit
// integer, as for whole-variable array access).
constexpr int32_t kBuiltinVariableNoIndex = INT32_MIN;

// Stores the variable's value in result (which arrives unset). The setter only
// reads value. Both answer true on success.
using BuiltinVariableGetter = bool (*)(CInstance* self, int32_t arrayIndex, RValue* result);
using BuiltinVariableSetter = bool (*)(CInstance* self, int32_t arrayIndex, const RValue* value);

struct BuiltinVariableEntry {
    char* name;  // the table's own copy
    BuiltinVariableGetter getter;
    BuiltinVariableSetter setter;  // null: read-only
    uint8_t writable;              // 1 exactly when setter is set
    uint8_t readsNoInstance;       // 1: a global value among the instance rows
};

constexpr int32_t kBuiltinVariableMax = 500;

extern BuiltinVariableEntry g_BuiltinVariables[kBuiltinVariableMax];
extern int32_t g_BuiltinVariableCount;
// Row count when the global rows begin: rows below it are instance variables.
extern int32_t g_InstanceBuiltinCount;
// The row of "argument_relative" (-1 until it is registered). "argument" and
// "argument0" to "argument15" are the 17 rows after it, in that order; the
// interpreter's argument reads name them by these rows.
extern int32_t g_ArgumentRelativeRow;

// One row as its module declares it. A row without getter, or a writable
// row without setter, gets a stub that raises "built in variable <name>
// cannot be read (set): not built yet".
struct BuiltinVariableRow {
    const char* name;  // lives for the whole run (the name map keys by it)
    bool writable;
    BuiltinVariableGetter getter = nullptr;
    BuiltinVariableSetter setter = nullptr;
    // A global value registered among the instance rows (delta_time,
    // async_load, ...): its getter reads no instance.
    bool readsNoInstance = false;
};
// Appends the rows in their order (Variable_BuiltIn_Add for each).
void Variable_BuiltIn_AddRows(const BuiltinVariableRow* rows, size_t count);

// The two registrars: the instance rows' and the global rows' (which ends
// with the operating-system, rollback and wallpaper rows). Null: none.
using BuiltinVariableRegistrar = void (*)();
void Variable_BuiltIn_SetRegistrars(BuiltinVariableRegistrar instanceRows, BuiltinVariableRegistrar globalRows);

// Start-up: a new name map, all rows cleared, then the instance registrar,
// the instance builtin count, and the global registrar.
void Variable_BuiltIn_Init();
// Appends a row for name (its text copied into the row; the name map keys by
// the caller's text, which must live for the whole run) and maps name to it.
// A full table shows "INTERNAL ERROR: Adding too many variables" and
// registers nothing. flag is accepted and not kept.
void Variable_BuiltIn_Add(const char* name, BuiltinVariableGetter getter, BuiltinVariableSetter setter, int32_t flag);
// The row of name, -1 when it is not registered.
int32_t Variable_BuiltIn_Find(const char* name);
// The row's name; "<unknown built-in variable>" outside the rows.
const char* Variable_BuiltIn_GetName(int32_t row);
// Sets result unset, then answers false for an index outside the rows, else
// the row's getter.
bool Variable_BuiltIn_Get(CInstance* self, int32_t row, int32_t arrayIndex, RValue* result);
// Whether the row works on an instance's fields: an instance row that is not
// one of the global values registered among them.
bool Variable_BuiltIn_IsInstanceField(int32_t row);
// Whether an access to the row with this self must not go to the row: an
// instance-field row and a self that is no instance. Only an instance has the
// fields its getter and setter work on; on a struct or the global object
// running as self the name is an ordinary member of that object, and with no
// self there is nothing to reach.
bool Variable_BuiltIn_OffAnInstance(const CInstance* self, int32_t row);
// False for an index outside the rows or a row without setter, else the
// setter's answer. Read-only rows are refused here without a message; the
// variable-write path reports them.
bool Variable_BuiltIn_Set(CInstance* self, int32_t row, int32_t arrayIndex, const RValue* value);
