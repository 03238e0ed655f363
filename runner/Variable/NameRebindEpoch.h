// The epoch that tells a kept name-to-slot answer that found something
// (a builtin row or a mapped slot) whether it still holds. It moves when a
// name's answer can change other than by the name's first appearance: a
// name mapped again, a builtin variable row added, the variable-name map or
// the builtin variable table started anew. An answer of "no such name" also
// needs g_VariableNamesEpoch (VariableNames.h), which moves on every
// addition, to stay the same.
//
// Main thread only, like the registry.
#pragma once

#include <cstdint>

extern uint32_t g_VariableNamesRebindEpoch;
