// The reference check of persistent managed instances at a room change:
// every ref (taken as an instance id) held in their variables, structs and
// arrays, that names no managed instance of the room is reported on the
// debug console with the variable or member that holds it, since a saved
// state writes such a ref as undefined. It only prints.
#pragma once

#include <cstdint>
#include <unordered_set>
#include <vector>

class CInstance;
class QXObjectBase;
class VariableMap;
struct RValue;

struct RollbackRefCheck {
    struct Visit {
        const RValue* value;
        int32_t slot;  // the variable or member reported
    };
    std::unordered_set<const void*> visited;  // objects, and arrays by their record
    std::unordered_set<int32_t> roomInstances;
    std::vector<Visit> work;  // values still to visit: the walk's own stack

    explicit RollbackRefCheck(const std::vector<CInstance*>& instances);
};

// Walks the instance's variables down through every struct and array; the
// walk keeps its own work stack, so any nesting is walked.
void RollbackRefCheck_CheckInstance(RollbackRefCheck& context, CInstance* instance);
// Queues every set member of a member map (may be null), each under its own
// slot, to be visited in table order.
void RollbackRefCheck_WalkMembers(RollbackRefCheck& context, CInstance* root, const VariableMap* memberMap);
// Visits one value: a ref to no instance of the room is reported under
// slotId; an array or object not seen yet is marked and what it holds queued.
void RollbackRefCheck_VisitValue(RollbackRefCheck& context, CInstance* root, int32_t slotId, const RValue* value);
// True when the object is the root instance or was visited already.
bool RollbackRefCheck_Seen(const RollbackRefCheck& context, const CInstance* root, const void* object);

// The check over the current room: the managed, live, not deferred-destroyed
// instances make the set; the persistent ones among them are walked.
void Rollback_CheckManagedReferences();
