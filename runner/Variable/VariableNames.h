// Variable names and slot ids: the registry that turns a member or variable
// name into the slot id objects key their members by.
//
// Minimal form: user names only (slots 100000 + k, in the order names are
// first seen) and the instance count. The builtin-variable rows, the
// global-variable list, the slot-name table and the load-time binding come
// with the full registry.
#pragma once

#include <cstdint>

constexpr int32_t kVariableSlotUserBase = 100000;

// The slot of name, added (as 100000 + its list index) when new. Never fails.
int32_t Variable_FindOrAddSlot(const char* name);
// The slot of name, or -1; adds nothing.
int32_t Variable_FindSlot(const char* name);
int32_t Variable_FindUserSlot(const char* name);
// The name of a user slot, or "<unknown variable>".
const char* Variable_GetName(int32_t slot);

// The instance count of the game file: the default member capacity of every
// new struct, method and instance.
int32_t Variable_GetInstanceCount();
void Variable_SetInstanceCount(int32_t count);
