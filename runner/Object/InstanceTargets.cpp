// The object module's side of the variable-access hooks
// (runner/Variable/InstanceTargets.h): the instances of the current room and
// of an object type, pending changes included, in the order the variable
// reads and writes by target meet them.
#include "runner/Variable/InstanceTargets.h"

#include "runner/Object/EngineGlobals.h"
#include "runner/Object/Instance.h"
#include "runner/Object/InstanceQueues.h"
#include "runner/Object/Object.h"
#include "runner/Object/ObjectLists.h"
#include "runner/Object/RoomContents.h"

namespace instance_targets {

inline bool VariableAccess_IsActiveInstance(const CInstance* i) {
    return (i->instanceFlags & (kInstanceDestroyed | kInstanceDeactivated | kInstanceDestroyDeferred)) == 0;
}

// The instance's current type is object or has it as an ancestor.
// False for the empty slot of a pending queue.
inline bool VariableAccess_InstanceIsOf(const CInstance* i, const CObject* object) {
    return i != nullptr && i->object != nullptr && (i->object == object || Object_IsAncestor(i->object, object->objectIndex));
}

bool HasCurrentRoom() { return g_RunRoom != nullptr; }

// The first instance of the current room's active list that is active
// (bits 0, 1 and 20 clear), or with activeOnly false the first of the list.
QXObjectBase* FirstRoomInstance(bool activeOnly) {
    if (g_RunRoom == nullptr) return nullptr;
    for (CInstance* i = g_RunRoom.Contents()->active.first; i != nullptr; i = i->roomNext)
        if (!activeOnly || VariableAccess_IsActiveInstance(i)) return i;
    return nullptr;
}

// Calls visit on every active instance of the current room's active list in
// list order; answers how many there were.
int32_t ForEachActiveRoomInstance(InstanceVisitFn visit, void* context) {
    if (g_RunRoom == nullptr) return 0;
    int32_t n = 0;
    for (CInstance* i = g_RunRoom.Contents()->active.first; i != nullptr;) {
        CInstance* next = i->roomNext;
        if (VariableAccess_IsActiveInstance(i)) {
            visit(i, context);
            ++n;
        }
        i = next;
    }
    return n;
}

// The first active instance of an object index in first-match order: its own
// instance list, then the pending object-change list, then the pending
// activation-change set (the last two matching by the object or an ancestor).
QXObjectBase* FirstActiveInstanceOfObject(int32_t n) {
    const CObject* object = Object_FindByIndex(n);
    if (object == nullptr) return nullptr;
    for (const ObjectInstanceNode* node = object->instances.head; node != nullptr; node = node->next)
        if (VariableAccess_IsActiveInstance(node->instance)) return node->instance;
    for (int32_t k = 0; k < g_ObjectChangeCount; ++k) {
        CInstance* i = g_ObjectChangeQueue[k];
        if (VariableAccess_InstanceIsOf(i, object) && VariableAccess_IsActiveInstance(i)) return i;
    }
    for (int32_t k = 0; k < g_ActivationChangeCount; ++k) {
        CInstance* i = g_ActivationChangeSet[k];
        if (VariableAccess_InstanceIsOf(i, object) && VariableAccess_IsActiveInstance(i)) return i;
    }
    return nullptr;
}

// Calls visit on every active instance of the object's own list, then on
// every active matching instance of the pending object-change list and, with
// activationSet, of the pending activation-change set. Answers how many
// instances were met; a matching instance of the pending collections that is
// not active counts without being visited.
int32_t ForEachInstanceOfObject(int32_t n, bool activationSet, InstanceVisitFn visit, void* context) {
    const CObject* object = Object_FindByIndex(n);
    if (object == nullptr) return 0;
    int32_t met = 0;
    for (const ObjectInstanceNode* node = object->instances.head; node != nullptr;) {
        const ObjectInstanceNode* next = node->next;
        if (VariableAccess_IsActiveInstance(node->instance)) {
            visit(node->instance, context);
            ++met;
        }
        node = next;
    }
    auto pending = [&](CInstance* const* items, const int32_t* count) {
        for (int32_t k = 0; k < *count; ++k) {
            CInstance* i = items[k];
            if (!VariableAccess_InstanceIsOf(i, object)) continue;
            ++met;
            if (VariableAccess_IsActiveInstance(i)) visit(i, context);
        }
    };
    pending(g_ObjectChangeQueue, &g_ObjectChangeCount);
    if (activationSet) pending(g_ActivationChangeSet, &g_ActivationChangeCount);
    return met;
}

// The first instance the instance iterator yields for an object index (its
// with-descendants list, then the pending queues), whatever its flags.
QXObjectBase* IteratorFirstOfObject(int32_t n) {
    InstanceIterator it;
    InstanceIterator_Begin(&it, n, nullptr, nullptr, false);
    return InstanceIterator_Current(&it);
}

// For Instance_FindByIdOrObject: when the object's own list holds an active
// instance, the first active matching instance of the activation-change set,
// else of the object-change list, else of the own list.
QXObjectBase* FirstInstanceForObjectLookup(int32_t n) {
    const CObject* object = Object_FindByIndex(n);
    if (object == nullptr) return nullptr;
    CInstance* own = nullptr;
    for (const ObjectInstanceNode* node = object->instances.head; node != nullptr && own == nullptr; node = node->next)
        if (VariableAccess_IsActiveInstance(node->instance)) own = node->instance;
    if (own == nullptr) return nullptr;
    for (int32_t k = 0; k < g_ActivationChangeCount; ++k) {
        CInstance* i = g_ActivationChangeSet[k];
        if (VariableAccess_InstanceIsOf(i, object) && VariableAccess_IsActiveInstance(i)) return i;
    }
    for (int32_t k = 0; k < g_ObjectChangeCount; ++k) {
        CInstance* i = g_ObjectChangeQueue[k];
        if (VariableAccess_InstanceIsOf(i, object) && VariableAccess_IsActiveInstance(i)) return i;
    }
    return own;
}

// The name of object type n; null when n names none.
const char* ObjectTypeName(int32_t n) {
    const CObject* object = Object_FindByIndex(n);
    if (object == nullptr) return nullptr;
    return object->name != nullptr ? object->name : "";
}
const char* InstanceObjectName(const CInstance* i) {
    return i->object != nullptr ? ObjectTypeName(i->object->objectIndex) : nullptr;
}

}  // namespace instance_targets

void InstanceTargets_InstallCoreHooks() {
    using namespace instance_targets;
    InstanceTargets_SetHooks(InstanceTargetHooks{HasCurrentRoom, FirstRoomInstance, ForEachActiveRoomInstance,
                                                 FirstActiveInstanceOfObject, ForEachInstanceOfObject,
                                                 IteratorFirstOfObject, FirstInstanceForObjectLookup, ObjectTypeName,
                                                 InstanceObjectName, Instance_FindById});
}
