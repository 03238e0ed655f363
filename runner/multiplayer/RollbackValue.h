// The byte encoding of script values that rollback states and player
// preferences travel in. Little-endian, unpadded, written through a buffer's
// typed slots. Shared containers (structs, arrays, methods, animation
// curves with their channels and points) are written once
// and referred to afterwards by a RefID, cycles included; instances are only
// ever referred to by id; with an instance index map, refs are written as
// positions in the saved instance list.
//
// The reader trusts nothing in a block: a negative or oversized length or
// count, or a block that ends early, fails the read without leaving the
// buffer or allocating more than the remaining bytes justify. Both walks use
// explicit work stacks, so nesting depth is bounded by memory, not by the
// native stack.
//
// Main thread only; a context belongs to one write or one read.
#pragma once

#include <cstdint>
#include <map>
#include <unordered_map>
#include <vector>

#include "runner/Code/RValue.h"

class IBuffer;
class CInstance;
class QXObjectBase;
class VariableMap;

// The header written before every shared object other than an instance.
enum RollbackReferenceKind : uint8_t {
    kRollbackRefNew = 0,         // s32 RefID, then the content
    kRollbackRefBack = 1,        // s32 RefID of an object written earlier
    kRollbackRefSelf = 2,        // the self instance
    kRollbackRefNewNoId = 3,     // content without RefID (a missing array)
};

// Context of one write.
struct RollbackSerialiser {
    int32_t nextRefId = 0;
    std::unordered_map<const void*, int32_t> seen;  // object address -> RefID
    std::map<int32_t, int32_t> instanceIndex;       // instance id -> position in the saved list

    // Fills the instance index map from a list of instances (null entries skipped).
    void MapInstances(CInstance* const* instances, int32_t count);
};

// An object value of an instance that did not exist when it was read.
struct RollbackPendingInstance {
    RValue* target;
    int32_t id;
    int32_t objectIndex;
};

// Context of one read.
struct RollbackDeserialiser {
    std::vector<uint32_t> mapping;                    // position -> instance id; empty: no mapping
    std::unordered_map<int32_t, RValue> references;   // RefID -> object value (arrays as their record)
    std::vector<RollbackPendingInstance> pending;
};

// Writes one value. False only when a nested member list could not be
// written; values that cannot be encoded are reported and skipped.
bool Rollback_WriteValue(RollbackSerialiser& context, IBuffer* buffer, CInstance* self, const RValue* value);

// Reads one value into value (released first). False when the block is
// malformed beyond what the reports cover: it ended early, or a length or
// count does not fit in what remains. Objects are recorded with the
// collector's write barrier against owner (may be null).
bool Rollback_ReadValue(RollbackDeserialiser& context, IBuffer* buffer, CInstance* self, QXObjectBase* owner,
                        RValue* value);

// Points every pending instance reference at its instance, reporting those
// that still do not exist (they stay null).
void Rollback_ResolvePendingInstances(RollbackDeserialiser& context);

// The members of a member map (may be null: none), each set member as text
// name and value, in slot order; their number is added to count (the
// caller writes the count before them). False when a nested value could
// not be written.
bool Rollback_WriteMembers(RollbackSerialiser& context, IBuffer* buffer, CInstance* self, const VariableMap* memberMap,
                           int32_t& count);
// Reads one member (name, value) and sets it on object by name (may be
// null: read and dropped). False when the block is malformed.
bool Rollback_ReadMember(RollbackDeserialiser& context, IBuffer* buffer, CInstance* self, QXObjectBase* object);

// The method builtins that restoring a method value needs, installed by the
// function module at start-up. Without them a method is written with no
// function (-1) and read back as undefined.
struct RollbackMethodHooks {
    // method(context, function): args[0] the bound context, args[1] the
    // function index.
    void (*make)(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
    // The method value's function index, or -1.
    int32_t (*functionIndex)(const RValue* value);
};
extern RollbackMethodHooks g_RollbackMethodHooks;
