#include "runner/Code/GC.h"

#include "runner/Code/RValue.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Variable/GCArrayThing.h"
#include "runner/Variable/ObjectTable.h"
#include "runner/Variable/QXObjectBase.h"

bool g_GCActive = true;
uint32_t g_GCStamp = 1;
int32_t g_GCCurrentGeneration = 0;
int32_t g_GCGenerationBeingMarked = kGCGenerationCount;
uint8_t g_GCForceFlag = 1;
int32_t g_GCMarkedCount = 0;
int32_t g_GCNotedGeneration = -1;
int32_t g_GCDisposeSlot = -1;

GCRootStack g_GCRootStack;
GCMarkStack g_GCMarkStack;

int64_t g_GCWriteBarrierCount = 0;
QXObjectBase* g_GCLastBarrierContainer = nullptr;
QXObjectBase* g_GCLastBarrierObject = nullptr;

GCGeneration g_GCGenerations[kGCGenerationCount] = {
    {0, 2147483647, -1}, {1, 2147483647, -1}, {2, 2147483647, -1}, {3, 2147483647, -1}, {4, 2147483647, -1},
};

namespace {

// Doubles a growable array's capacity from 1, with zero-filled growth.
template <class T>
void GrowDoubling(T** items, int32_t* capacity) {
    const int32_t grown = *capacity > 0 ? *capacity * 2 : 1;
    *items = static_cast<T*>(MemoryManager::ReAllocArray(*items, size_t(grown), sizeof(T), __FILE__, __LINE__));
    *capacity = grown;
}

}  // namespace

int32_t GC_GetCurrentGeneration() { return g_GCCurrentGeneration; }

// --- root stack ------------------------------------------------------------

void GC_PushRoot(QXObjectBase* object) {
    if (!g_GCActive) return;
    GCRootStack& s = g_GCRootStack;
    if (s.depth >= s.capacity) GrowDoubling(&s.objects, &s.capacity);
    s.objects[s.depth++] = object;
}

int32_t GC_PopRoots(int32_t n) {
    GCRootStack& s = g_GCRootStack;
    s.depth = n >= s.depth ? 0 : s.depth - (n > 0 ? n : 0);
    return s.depth;
}

QXObjectBase* GC_RootTop() {
    const GCRootStack& s = g_GCRootStack;
    return s.depth > 0 ? s.objects[s.depth - 1] : nullptr;
}

// --- barrier and generation notes --------------------------------------------

void GC_WriteBarrier(QXObjectBase* container, QXObjectBase* object) {
    if (!g_GCActive) return;
    // Stand-in until the generational collector: record the call only.
    ++g_GCWriteBarrierCount;
    g_GCLastBarrierContainer = container;
    g_GCLastBarrierObject = object;
}

void GC_NoteGeneration(QXObjectBase* object) {
    if (object != nullptr && object->generation > g_GCNotedGeneration) g_GCNotedGeneration = object->generation;
}

// --- mark stack --------------------------------------------------------------

void GC_AddToMarkStack(QXObjectBase* object, bool force) {
    if (object == nullptr) return;
    if ((object->flags & kObjectFlagQueued) != 0 || object->lastMarkStamp >= g_GCStamp) return;
    if (!force && object->generation > g_GCGenerationBeingMarked) return;
    object->flags |= kObjectFlagQueued;
    GCMarkStack& s = g_GCMarkStack;
    if (s.count >= s.capacity) GrowDoubling(&s.entries, &s.capacity);
    s.entries[s.count++] = GCMarkEntry{object, uint8_t(force ? 1 : 0)};
}

void GC_MarkValue(const RValue* value) {
    switch (RValue_Kind(value)) {
        case VALUE_OBJECT:
        case VALUE_ACCESSOR:
            GC_AddToMarkStack(value->pObj, false);
            break;
        case VALUE_ARRAY:
            if (value->pRefArray != nullptr) GC_AddToMarkStack(value->pRefArray->holder, false);
            break;
        default:
            break;
    }
}

void GC_MarkRootValue(const RValue* value) { GC_MarkValue(value); }

void GC_ClearMarkStack() {
    GCMarkStack& s = g_GCMarkStack;
    for (int32_t i = 0; i < s.count; ++i) s.entries[i].object->flags &= ~kObjectFlagQueued;
    s.count = 0;
    s.readPos = 0;
}

// --- generation records ------------------------------------------------------

void GCGeneration_AddSlot(GCGeneration* record, int32_t slot) {
    if (slot < record->lowestSlot) record->lowestSlot = slot;
    if (slot > record->highestSlot) record->highestSlot = slot;
}

void GCGeneration_ClearSlots(GCGeneration* record) {
    record->lowestSlot = 2147483647;
    record->highestSlot = -1;
}

void GC_RecordSlot(QXObjectBase* object) {
    if (!g_GCActive || object->slot < 0) return;
    if (object->generation < 0 || object->generation >= kGCGenerationCount) return;
    GCGeneration_AddSlot(&g_GCGenerations[object->generation], object->slot);
}

// --- release -------------------------------------------------------------------

void GC_DeferredList_Add(GCThreadContext* context, RValue* value, int32_t tag) {
    if (context->deferredCount >= context->deferredCapacity)
        GrowDoubling(&context->deferred, &context->deferredCapacity);
    context->deferred[context->deferredCount++] = GCDeferredValue{value, tag};
}

void GC_ArrayDeleteList_Add(GCThreadContext* context, GCArrayThing* holder) {
    if (context->arraysToDeleteCount >= context->arraysToDeleteCapacity)
        GrowDoubling(&context->arraysToDelete, &context->arraysToDeleteCapacity);
    context->arraysToDelete[context->arraysToDeleteCount++] = holder;
}

void GCThreadContext_Destroy(GCThreadContext* context) {
    MemoryManager::Free(context->deferred);
    MemoryManager::Free(context->arraysToDelete);
    *context = GCThreadContext{};
}

void GC_FreeObject(QXObjectBase* object, bool keep) {
    if (object->kind == OBJECT_KIND_SCRIPTREF) {
        ObjectTable_Remove(object);
        object->PreFree();
        delete object;
        return;
    }
    if (object->slot >= 0) {
        ObjectTable_Remove(object);
        object->generation = 0;
    }
    object->prototype = nullptr;
    object->className = nullptr;
    object->flags = kObjectFlagExtensible;
    const int32_t kind = object->kind;
    object->Free(keep);  // other kinds than these delete themselves here
    if (kind == OBJECT_KIND_STRUCT || kind == OBJECT_KIND_ACCESSOR_PAIR || kind == OBJECT_KIND_PROPERTY)
        ObjectFreeList_Push(object);
}
