// Debug references: named places that hold a value (a variable of a struct
// or instance, an element of the array such a variable holds, or a place
// reached from another reference). The debug views read and write their
// controls' values through them. A reference holds its target weakly and
// fails every read and write once the target is gone. Records are never
// freed, so ids stay valid for the whole run.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "runner/Code/RValue.h"

class CWeakRef;
class QXObjectBase;

constexpr uint32_t kRefTypeDbgRef = 0x04000002;
constexpr int32_t kDbgRefNoIndex = INT32_MIN;

struct DbgRef {
    DbgRef* parent = nullptr;
    DbgRef* indexRef = nullptr;
    CWeakRef* target = nullptr;
    int32_t slot = -1;
    int32_t index = kDbgRefNoIndex;
    std::string name;
};

int32_t DbgRef_Create(const char* variableName, QXObjectBase* target, int32_t slot, int32_t index);
int32_t DbgRef_CreateIndexed(const char* variableName, QXObjectBase* target, int32_t slot, int32_t indexRef);
int32_t DbgRef_CreateChild(int32_t base, int32_t indexRef);
int32_t DbgRef_CreateElement(int32_t base, int32_t index);
int32_t DbgRef_CreateMember(int32_t base, int32_t slot, int32_t index);

// The record of an id, or null when the slot holds none.
DbgRef* DbgRef_Get(int32_t id);
int32_t DbgRef_Count();
// result is set only when the read succeeds (the caller frees it).
bool DbgRef_Read(const DbgRef* ref, RValue* result);
bool DbgRef_Write(const DbgRef* ref, const RValue* value);

// ref_create (target, variable, [index]).
void F_RefCreate(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
// Installs the "dbgref" handle hook.
void DbgRef_InstallHook();
