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
struct RValue;

struct RollbackRefCheck {
    std::unordered_set<const void*> visited;  // objects, and arrays by their record
    std::unordered_set<int32_t> roomInstances;

    explicit RollbackRefCheck(const std::vector<CInstance*>& instances);
};

// Walks the instance's variables (an explicit work stack: any nesting).
void RollbackRefCheck_CheckInstance(RollbackRefCheck& context, CInstance* instance);

// The check over the current room: the managed, live, not deferred-destroyed
// instances make the set; the persistent ones among them are walked.
void Rollback_CheckManagedReferences();
