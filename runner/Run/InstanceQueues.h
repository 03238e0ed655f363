// The runner state room instances are listed in between event phases: the
// current room, the event-pass counter, the queued object changes and the
// queued activation changes, and the collision tree's hooks.
//
// The frame's list update applies the queues after each phase; until it
// exists the queues are applied by whoever calls Run_ApplyObjectChanges.
//
// Main thread only.
#pragma once

#include <cstdint>

class CInstance;
class CRoom;

// The room being played, or null.
extern CRoom* g_RunRoom;
// The event-pass counter: each instance copies it when made.
extern int64_t g_EventPassCounter;
// Raised when an instance's activation changes (the two list-changed flags
// of the main loop).
extern bool g_InstanceListChanged;
extern bool g_InstanceActiveListChanged;
// Raised by the first collision query against every instance: from then on
// the collision tree holds every instance.
extern bool g_CollisionTreeHoldsAll;

// Instances whose object index changed and whose list membership has not yet
// moved (no duplicates; doubles when full).
extern CInstance** g_ObjectChangeQueue;
extern int32_t g_ObjectChangeCount;
// Instances whose activation changed since the lists were last reconciled
// (no duplicates).
extern CInstance** g_ActivationChangeSet;
extern int32_t g_ActivationChangeCount;

void Run_QueueObjectChange(CInstance* instance);
void Run_AddActivationChange(CInstance* instance);
// Moves every queued instance's list membership to its new object and
// empties the queue.
void Run_ApplyObjectChanges();
// Empties both queues without applying them and frees their storage.
void Run_ClearPendingChanges();
// The instance is being freed: it leaves both queues (the order of the
// others is kept).
void Run_UnregisterInstance(CInstance* instance);

// The collision tree. Each hook is null until the tree installs it; a null
// hook does nothing.
struct CollisionTreeHooks {
    void (*markDirty)(CInstance* instance);
    void (*remove)(CInstance* instance);
    // The instance's box changed from the old box (left, top, right, bottom).
    void (*update)(CInstance* instance, const float oldBox[4]);
    // Room-wide operations: delete the trees, build them again from the
    // room's instances (clearing the objects' query flags when asked), reset
    // them to empty, and take an instance in as a new one.
    void (*deleteAll)();
    void (*rebuild)(CRoom* room, bool clearQueryFlags);
    void (*reset)();
    void (*addInstance)(CInstance* instance);
};
extern CollisionTreeHooks g_CollisionTree;
inline void CollisionTree_MarkDirty(CInstance* instance) {
    if (g_CollisionTree.markDirty != nullptr) g_CollisionTree.markDirty(instance);
}
inline void CollisionTree_RemoveInstance(CInstance* instance) {
    if (g_CollisionTree.remove != nullptr) g_CollisionTree.remove(instance);
}
inline void CollisionTree_DeleteAll() {
    if (g_CollisionTree.deleteAll != nullptr) g_CollisionTree.deleteAll();
}
inline void CollisionTree_Rebuild(CRoom* room, bool clearQueryFlags) {
    if (g_CollisionTree.rebuild != nullptr) g_CollisionTree.rebuild(room, clearQueryFlags);
}
inline void CollisionTree_Reset() {
    if (g_CollisionTree.reset != nullptr) g_CollisionTree.reset();
}
inline void CollisionTree_AddInstance(CInstance* instance) {
    if (g_CollisionTree.addInstance != nullptr) g_CollisionTree.addInstance(instance);
}
inline void CollisionTree_Update(CInstance* instance, const float oldBox[4]) {
    if (g_CollisionTree.update != nullptr) g_CollisionTree.update(instance, oldBox);
}
