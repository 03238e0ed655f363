// What the variable-access paths ask of the room and the object types, which
// sit above the value core: the instances a target number names. The object
// module fills these hooks at start-up (InstanceTargets_InstallCoreHooks,
// runner/Object/InstanceTargets.cpp). Until then, and for a null member,
// there is no current room and no object type.
#pragma once

#include <cstdint>

class CInstance;
class QXObjectBase;

// Called for each instance met; context is the caller's.
using InstanceVisitFn = void (*)(QXObjectBase* instance, void* context);

struct InstanceTargetHooks {
    // Whether a room is current.
    bool (*hasCurrentRoom)();
    // The first instance of the current room's active list that is active, or
    // with activeOnly false the first of the list; null for none.
    QXObjectBase* (*firstRoomInstance)(bool activeOnly);
    // Visits every active instance of the current room's active list in list
    // order; answers how many there were.
    int32_t (*forEachActiveRoomInstance)(InstanceVisitFn visit, void* context);
    // The first active instance of object index n: its own instance list,
    // then the pending object-change list, then the pending activation-change
    // set (the last two matching by the object or an ancestor).
    QXObjectBase* (*firstActiveInstanceOfObject)(int32_t n);
    // Visits every active instance of the object's own list, then every active
    // matching instance of the pending object-change list and, with
    // activationSet, of the pending activation-change set. Answers how many
    // were met; a matching pending instance that is not active counts without
    // being visited.
    int32_t (*forEachInstanceOfObject)(int32_t n, bool activationSet, InstanceVisitFn visit, void* context);
    // The first instance the instance iterator yields for object index n,
    // whatever its flags.
    QXObjectBase* (*iteratorFirstOfObject)(int32_t n);
    // Instance_FindByIdOrObject's object lookup: when the object's own list
    // holds an active instance, the first active matching instance of the
    // activation-change set, else of the object-change list, else of the own
    // list.
    QXObjectBase* (*firstInstanceForObjectLookup)(int32_t n);
    // The name of object type n ("" when it has none); null when n names none.
    const char* (*objectTypeName)(int32_t n);
    // The name of the instance's object type; null when it has none.
    const char* (*instanceObjectName)(const CInstance* instance);
    // The instance with that id, whatever its flags; null for none.
    CInstance* (*findById)(int32_t id);
};
void InstanceTargets_SetHooks(const InstanceTargetHooks& hooks);
extern InstanceTargetHooks g_InstanceTargetHooks;
