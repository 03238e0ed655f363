// Variable names and slot ids: the registry that turns a member, global or
// builtin variable name into the slot id objects key their members by, and
// back.
//
// Slot ids: 0 ... 9999 a builtin variable (its row, BuiltinVariables.h);
// 100000 + k script variable k (instance members, struct members and globals
// share one numbering); -1 none.
//
// The registry holds
//  - the variable-name list: entry k names slot 100000 + k (null for a slot
//    that was handed out without a name);
//  - the variable-name map: name -> slot, the run-time lookup;
//  - the global-variable name list, in the order the game declared them;
//  - the slot-name table used by the load-time binding of records that carry
//    no slot (and by older game files to name slots).
// Every text the registry keeps is its own copy.
//
// The tables grow whenever a name or a slot does not fit, whatever sizes the
// game file announced, and every slot bound at load time is published in the
// variable-name list and map: a slot handed out at run time is always past
// every slot bound at load, and a name bound at load finds the same slot when
// it is later looked up by text.
//
// Main thread only. Usable during static initialisation (the registry is made
// on first use).
#pragma once

#include <cstdint>

constexpr int32_t kVariableSlotUserBase = 100000;
constexpr int32_t kVariableSlotNone = -1;

// Empties the global-variable name list and the variable-name list (their
// texts are freed) and allocates them with the given capacities (0 leaves
// them unallocated), and starts a new empty variable-name map. Only the
// loading of a game file calls it.
void Variable_Init(int32_t globalCapacity, int32_t instanceCapacity);

// Moves whenever the variable-name map or the builtin variable table changes
// (a name added or bound again, a builtin row added, either started anew): a
// name-to-slot answer kept from them holds while it stays the same.
extern uint32_t g_VariableNamesEpoch;

// The run-time name-to-slot service: the mapped slot, else the builtin row,
// else a new slot 100000 + the list's count. Never fails (-1 for a null name).
int32_t Variable_FindOrAddSlot(const char* name);
// The mapped slot when not negative, else the builtin row, else -1. Adds
// nothing.
int32_t Variable_FindSlot(const char* name);
// The mapped slot, -1 when absent. Builtins are not consulted.
int32_t Variable_FindUserSlot(const char* name);
// The builtin row when name is one; else, for scope kinds 0, 1, 2 and 4, the
// mapped slot or -1; -1 for other kinds.
int32_t Variable_FindSlotForScope(const char* name, int32_t scopeKind);

// The name of a slot: below 100000 the builtin row's name ("<unknown built-in
// variable>" without such a row); otherwise, from the table the game file's
// format chooses, the slot's name or "<unknown variable>". Never null.
const char* Variable_GetName(int32_t slot);

// Maps a copy of name to slot (insert or replace). A slot of 100000 or more
// also raises the variable-name list's count past it, so that run-time slots
// never take it.
void Variable_RegisterName(const char* name, int32_t slot);

// Load-time lookup of a declared variable: a name of the global-variable
// name list or of the map keeps its slot, a builtin gives its row, anything
// else a new slot 100000 + the list's count (the list grows when full).
int32_t Variable_BindName(const char* name);
// Appends a copy of name to the global-variable name list (growing it).
void Variable_AddGlobalName(const char* name);
// Number of names in the global-variable name list.
int32_t Variable_GetGlobalNameCount();

// Load-time lookup of a variable record without a slot of its own: a
// builtin gives its row; a name of the slot-name table gives 100000 + its
// index; anything else takes a new entry of the table (past every slot the
// variable-name list knows), named in the list and the map as well.
int32_t Variable_FindOrAddSlotName(const char* name);
// Replaces the slot-name table by count empty entries (the old texts are
// freed).
void Variable_InitSlotNames(int32_t count);
// A variable record whose slot was fixed by the compiler: a copy of name
// becomes the name of slot in the slot-name table and in the variable-name
// list (both grow to hold it, the list's count is raised past it), and name
// is mapped to slot. Slots below 100000 are ignored.
void Variable_BindFixedSlot(const char* name, int32_t slot);

// Set by the game file loader: true when the game's bytecode format is 15 or
// later. Then the variable-name list and map name slots; before format 15 the
// slot-name table does.
extern bool g_VariableFormat15;

// The three counts of the game file. The instance count is the default
// member capacity of every new struct, method and instance and, with the
// global count, sizes the global object; the local count sizes the locals
// object of interpreted code.
int32_t Variable_GetGlobalCount();
void Variable_SetGlobalCount(int32_t count);
// Inline: every new struct asks for it.
extern int32_t g_InstanceCount;
inline int32_t Variable_GetInstanceCount() { return g_InstanceCount; }
void Variable_SetInstanceCount(int32_t count);
int32_t Variable_GetLocalCount();
void Variable_SetLocalCount(int32_t count);
