#include "runner/Run/InstanceQueues.h"

#include <cstring>

#include "runner/Object/CollisionTree.h"
#include "runner/Object/Instance.h"
#include "runner/Platform/MemoryManager.h"

CRoom* g_RunRoom = nullptr;
int64_t g_EventPassCounter = 0;
bool g_InstanceListChanged = false;
bool g_InstanceActiveListChanged = false;
bool g_CollisionTreeHoldsAll = false;

CInstance** g_ObjectChangeQueue = nullptr;
int32_t g_ObjectChangeCount = 0;
CInstance** g_ActivationChangeSet = nullptr;
int32_t g_ActivationChangeCount = 0;
CInstance** g_DepthChangeQueue = nullptr;
int32_t g_DepthChangeCount = 0;

CollisionTreeHooks g_CollisionTree = {CollisionTree_DoMarkDirty, CollisionTree_DoRemove, CollisionTree_DoUpdate};

namespace instance_queues {

int32_t s_objectChangeCapacity = 0;
int32_t s_activationCapacity = 0;
int32_t s_depthChangeCapacity = 0;

bool Contains(CInstance* const* items, int32_t count, const CInstance* instance) {
    for (int32_t i = 0; i < count; ++i)
        if (items[i] == instance) return true;
    return false;
}

void Append(CInstance*** items, int32_t* count, int32_t* capacity, CInstance* instance) {
    if (*count >= *capacity) {
        const int32_t grown = *capacity < 32 ? 32 : *capacity * 2;
        auto* bigger = static_cast<CInstance**>(VN_REALLOC(*items, size_t(grown) * sizeof(CInstance*), false));
        if (bigger == nullptr) return;  // the memory manager has reported it
        *items = bigger;
        *capacity = grown;
    }
    (*items)[(*count)++] = instance;
}

void RemoveKeepingOrder(CInstance** items, int32_t* count, const CInstance* instance) {
    int32_t kept = 0;
    for (int32_t i = 0; i < *count; ++i)
        if (items[i] != instance) items[kept++] = items[i];
    *count = kept;
}

}  // namespace instance_queues

void Run_QueueObjectChange(CInstance* instance) {
    if (instance_queues::Contains(g_ObjectChangeQueue, g_ObjectChangeCount, instance)) return;
    instance_queues::Append(&g_ObjectChangeQueue, &g_ObjectChangeCount, &instance_queues::s_objectChangeCapacity,
                            instance);
}

void Run_QueueDepthChange(CInstance* instance) {
    if (instance_queues::Contains(g_DepthChangeQueue, g_DepthChangeCount, instance)) return;
    instance_queues::Append(&g_DepthChangeQueue, &g_DepthChangeCount, &instance_queues::s_depthChangeCapacity,
                            instance);
}

void Run_AddActivationChange(CInstance* instance) {
    if (instance_queues::Contains(g_ActivationChangeSet, g_ActivationChangeCount, instance)) return;
    instance_queues::Append(&g_ActivationChangeSet, &g_ActivationChangeCount,
                            &instance_queues::s_activationCapacity, instance);
}

void Run_ApplyObjectChanges() {
    // An object change made by ApplyObjectChange's callers may queue again:
    // walk by index.
    for (int32_t i = 0; i < g_ObjectChangeCount; ++i) {
        CInstance* instance = g_ObjectChangeQueue[i];
        instance->ApplyObjectChange();
        instance->instanceFlags &= ~kInstanceObjectChangeQueued;
    }
    g_ObjectChangeCount = 0;
}

void Run_ClearPendingChanges() {
    VN_FREE(g_ObjectChangeQueue);
    VN_FREE(g_ActivationChangeSet);
    VN_FREE(g_DepthChangeQueue);
    g_DepthChangeQueue = nullptr;
    g_DepthChangeCount = 0;
    instance_queues::s_depthChangeCapacity = 0;
    g_ObjectChangeQueue = nullptr;
    g_ActivationChangeSet = nullptr;
    g_ObjectChangeCount = 0;
    g_ActivationChangeCount = 0;
    instance_queues::s_objectChangeCapacity = 0;
    instance_queues::s_activationCapacity = 0;
}

void Run_UnregisterInstance(CInstance* instance) {
    instance_queues::RemoveKeepingOrder(g_ActivationChangeSet, &g_ActivationChangeCount, instance);
    instance_queues::RemoveKeepingOrder(g_ObjectChangeQueue, &g_ObjectChangeCount, instance);
    instance_queues::RemoveKeepingOrder(g_DepthChangeQueue, &g_DepthChangeCount, instance);
}
