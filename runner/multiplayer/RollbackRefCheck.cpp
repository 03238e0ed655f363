/*
 * Searches what persistent instances hold for refs that name no managed instance of the room, and
 * prints a warning for those it meets. One context serves the whole check: its work stack replaces
 * recursion, as visiting a container pushes its contents for the loop in
 * RollbackRefCheck_CheckInstance to pop. Its visited set is shared too, so a struct reachable from
 * two instances is walked once, under the first.
 */
#include "runner/multiplayer/RollbackRefCheck.h"

#include <algorithm>

#include "runner/Code/Console.h"
#include "runner/Code/RValue.h"
#include "runner/Object/Instance.h"
#include "runner/Platform/HashMap.h"
#include "runner/Variable/GCArrayThing.h"
#include "runner/Variable/QXObjectBase.h"
#include "runner/Variable/VariableNames.h"
#include "runner/multiplayer/RollbackSnapshot.h"

RollbackRefCheck::RollbackRefCheck(const std::vector<CInstance*>& instances) {
    for (CInstance* i : instances) {
        if (i != nullptr) roomInstances.insert(i->id);
    }
}

void RollbackRefCheck_WalkMembers(RollbackRefCheck& c, CInstance*, const VariableMap* memberMap) {
    if (memberMap == nullptr) return;
    // Pushed in reverse, so that members are visited in table order.
    const size_t first = c.work.size();
    for (const VariableMapEntry& e : *memberMap) {
        if (e.value != nullptr && !RValue_IsUnset(e.value)) c.work.push_back({e.value, e.key});
    }
    // Only the new part is turned round; older entries below keep their place. With x waiting and
    // members a, b, c the stack becomes x, c, b, a, and a is popped first.
    std::reverse(c.work.begin() + long(first), c.work.end());
}

// The root is compared separately because it is never put into visited.
bool RollbackRefCheck_Seen(const RollbackRefCheck& c, const CInstance* root, const void* object) {
    return object == root || c.visited.count(object) != 0;
}

void RollbackRefCheck_VisitValue(RollbackRefCheck& c, CInstance* root, int32_t slot, const RValue* value) {
    switch (RValue_Kind(value)) {
        case VALUE_ARRAY: {
            RefCountedArray* a = value->pRefArray;
            if (a == nullptr || RollbackRefCheck_Seen(c, root, a)) break;
            // Marked before its elements are queued, so an array that contains itself is dropped
            // when met again and the walk ends.
            c.visited.insert(a);
            if (a->items == nullptr) break;
            // Elements have no name, so they carry the slot of what holds the array. Pushing
            // backwards makes element 0 the first one popped.
            for (int32_t k = a->length - 1; k >= 0; --k) c.work.push_back({&a->items[k], slot});
            break;
        }
        case VALUE_OBJECT: {
            QXObjectBase* o = value->pObj;
            // Instances are not entered from here; a persistent managed one gets its own walk.
            if (o == nullptr || o->kind == OBJECT_KIND_INSTANCE || RollbackRefCheck_Seen(c, root, o)) break;
            c.visited.insert(o);
            RollbackRefCheck_WalkMembers(c, root, o->members);
            break;
        }
        case VALUE_REF:
            if (c.roomInstances.count(RValue_RefIndex(value)) == 0) {
                g_DebugConsole->Output(
                    "Warning! Object referenced in variable '%s' does not exist in the current room. Likely "
                    "caused by creating the object in a different room. This reference will be replaced with "
                    "'undefined' in Rollback state.\n",
                    Variable_GetName(slot));
            }
            break;
        default: break;
    }
}

void RollbackRefCheck_CheckInstance(RollbackRefCheck& c, CInstance* root) {
    c.work.clear();
    RollbackRefCheck_WalkMembers(c, root, root->members);
    while (!c.work.empty()) {
        const RollbackRefCheck::Visit v = c.work.back();
        c.work.pop_back();
        RollbackRefCheck_VisitValue(c, root, v.slot, v.value);
    }
}

void Rollback_CheckManagedReferences() {
    const std::vector<CInstance*> managed = Rollback_InstancesToSave();
    RollbackRefCheck context(managed);
    for (CInstance* i : managed) {
        if ((i->instanceFlags & kInstancePersistent) != 0) RollbackRefCheck_CheckInstance(context, i);
    }
}
