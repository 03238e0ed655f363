/*
 * Keeps the shared pass counter and list flags, and three queues of instances waiting for an
 * object, depth or activation change. The queues share one mechanism: a flag on the instance marks
 * membership and a field holds its slot, so adding needs no search and leaving usually needs none.
 * Object changes are applied here by walking their queue, while the other two are only filled and
 * emptied here. An instance has to be unregistered before it is freed, or a queue would keep a
 * dangling pointer.
 */
#include "runner/Object/InstanceQueues.h"

#include <cstring>

#include "runner/Object/CollisionTree.h"
#include "runner/Object/Instance.h"
#include "runner/Platform/MemoryManager.h"

int64_t g_EventPassCounter = 0;
bool g_InstanceListChanged = false;
bool g_InstanceActiveListChanged = false;
bool g_InstanceListsDirty = true;
bool g_CollisionTreeHoldsAll = false;

CInstance** g_ObjectChangeQueue = nullptr;
int32_t g_ObjectChangeCount = 0;
CInstance** g_ActivationChangeSet = nullptr;
int32_t g_ActivationChangeCount = 0;
CInstance** g_DepthChangeQueue = nullptr;
int32_t g_DepthChangeCount = 0;

// The three per-instance hooks are set from the start. The remaining four are null through
// aggregate initialisation, so the room-wide wrappers do nothing until those are filled in.
CollisionTreeHooks g_CollisionTree = {CollisionTree_DoMarkDirty, CollisionTree_DoRemove, CollisionTree_DoUpdate};

namespace instance_queues {

int32_t s_objectChangeCapacity = 0;
int32_t s_activationCapacity = 0;
int32_t s_depthChangeCapacity = 0;

// One of the three queues: its storage, the instance flag that marks
// membership and the instance field that keeps the slot.
struct Queue {
    // Points at the global array pointer, not at the array, because growing the queue replaces the
    // array.
    CInstance*** items;
    int32_t* count;
    int32_t* capacity;
    uint32_t flag;
    int32_t CInstance::*slot;
};
const Queue kObjectChanges{&g_ObjectChangeQueue, &g_ObjectChangeCount, &s_objectChangeCapacity,
                           kInstanceObjectChangeQueued, &CInstance::objectQueueSlot};
const Queue kDepthChanges{&g_DepthChangeQueue, &g_DepthChangeCount, &s_depthChangeCapacity,
                          kInstanceDepthChangeQueued, &CInstance::depthQueueSlot};
const Queue kActivations{&g_ActivationChangeSet, &g_ActivationChangeCount, &s_activationCapacity,
                         kInstanceActivationQueued, &CInstance::activationQueueSlot};

void Add(const Queue& q, CInstance* instance) {
    // The flag is the duplicate check, so it has to be cleared whenever an instance leaves a
    // queue; otherwise it could never be queued again.
    if ((instance->instanceFlags & q.flag) != 0) return;
    if (*q.count >= *q.capacity) {
        // Capacity goes 0, 32, 64, 128 and so on.
        const int32_t grown = *q.capacity < 32 ? 32 : *q.capacity * 2;
        auto* bigger = static_cast<CInstance**>(VN_REALLOC(*q.items, size_t(grown) * sizeof(CInstance*), false));
        // Pointer, capacity and flag are still unchanged here, so the instance is simply not
        // queued and a later call can try again.
        if (bigger == nullptr) return;  // the memory manager has reported it
        *q.items = bigger;
        *q.capacity = grown;
    }
    instance->*q.slot = *q.count;
    (*q.items)[(*q.count)++] = instance;
    instance->instanceFlags |= q.flag;
}

// The instance's slot is emptied in place, so the others keep their order
// at O(1); empty slots at the end are dropped. Readers skip empty slots.
void Leave(const Queue& q, CInstance* instance) {
    if ((instance->instanceFlags & q.flag) == 0) return;
    CInstance** items = *q.items;
    const int32_t slot = instance->*q.slot;
    // The stored slot is used only if it really names this instance; otherwise the whole queue is
    // searched. With A, B, C queued, B leaving gives A, null, C, and C leaving after that drops
    // both trailing slots and leaves a count of 1.
    if (slot >= 0 && slot < *q.count && items[slot] == instance) {
        items[slot] = nullptr;
    } else {
        for (int32_t k = 0; k < *q.count; ++k)
            if (items[k] == instance) items[k] = nullptr;
    }
    while (*q.count > 0 && items[*q.count - 1] == nullptr) --*q.count;
    instance->instanceFlags &= ~q.flag;
    instance->*q.slot = -1;
}

// The storage stays for reuse. The slot fields keep old values, which does no harm because Leave
// looks at the flag first.
void Empty(const Queue& q) {
    for (int32_t k = 0; k < *q.count; ++k)
        if (CInstance* i = (*q.items)[k]) i->instanceFlags &= ~q.flag;
    *q.count = 0;
}

}  // namespace instance_queues

void Run_QueueObjectChange(CInstance* instance) { instance_queues::Add(instance_queues::kObjectChanges, instance); }
void Run_QueueDepthChange(CInstance* instance) { instance_queues::Add(instance_queues::kDepthChanges, instance); }
void Run_AddActivationChange(CInstance* instance) { instance_queues::Add(instance_queues::kActivations, instance); }
void Run_ClearDepthChanges() { instance_queues::Empty(instance_queues::kDepthChanges); }
void Run_ClearActivationChanges() { instance_queues::Empty(instance_queues::kActivations); }

void Run_ApplyObjectChanges() {
    // An object change made by ApplyObjectChange's callers may queue again:
    // walk by index.
    for (int32_t i = 0; i < g_ObjectChangeCount; ++i) {
        // Array and count are read afresh each round: an instance queued during the walk may move
        // the array, and is handled in the same walk.
        CInstance* instance = g_ObjectChangeQueue[i];
        if (instance == nullptr) continue;
        instance->ApplyObjectChange();
        // Cleared after the change, so queueing this instance again from within its own
        // ApplyObjectChange has no effect.
        instance->instanceFlags &= ~kInstanceObjectChangeQueued;
    }
    g_ObjectChangeCount = 0;
}

void Run_ClearPendingChanges() {
    using namespace instance_queues;
    for (const Queue* q : {&kObjectChanges, &kDepthChanges, &kActivations}) {
        // Has to come before the free, since clearing the flags reads the instances out of the
        // array.
        Empty(*q);
        VN_FREE(*q->items);
        *q->items = nullptr;
        *q->capacity = 0;
    }
}

void Run_UnregisterInstance(CInstance* instance) {
    using namespace instance_queues;
    Leave(kActivations, instance);
    Leave(kObjectChanges, instance);
    Leave(kDepthChanges, instance);
}
