// The collector's state, the root stack, the write barrier, the mark stack,
// the generation records and the release of single objects.
#include "runner/Code/GC.h"

#include <algorithm>
#include <cstring>
#include <typeinfo>

#include "runner/Code/GCInternal.h"
#include "runner/Code/RValue.h"
#include "runner/Platform/HashMap.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Support/ThreadRecord.h"
#include "runner/Variable/GCArrayThing.h"
#include "runner/Variable/ObjectTable.h"
#include "runner/Variable/QXObjectBase.h"

bool g_GCActive = true;
bool g_GCAutomatic = true;
bool g_GCCollectRequested = false;
bool g_GCThreadInUse = true;
bool g_GCThreadRequested = true;
bool g_GCUseNotedGeneration = true;
// Minus one is below every valid generation, so the first note of generation 0 already raises it.
int32_t g_GCNotedGeneration = -1;
int32_t g_GCNextGeneration = 0;
int32_t g_GCStepCounter = 0;
int32_t g_GCLastGeneration = 0;
bool g_GCStepCompleted = false;
int32_t g_GCState = GC_STATE_IDLE;
int32_t g_GCGenerationCollected = 0;
// One past the last generation means that none is being marked; Marking() is false for this value.
int32_t g_GCGenerationBeingMarked = kGCGenerationCount;
uint8_t g_GCForceFlag = 1;
// Compared with each object's creation and mark stamps to tell whether it was made or marked in
// the current collection. Starting at 1 leaves room for the "stamp minus one" that
// GC_WriteBarrierUnseen writes.
uint32_t g_GCStamp = 1;
int32_t g_GCMarkedCount = 0;
int64_t g_GCTargetStepTime = 100;
int64_t g_GCFrameReserve = 2000;
bool g_GCHeadless = false;
bool g_GCClockStandsStill = false;
int32_t g_GCCurrentGeneration = 0;
int32_t g_GCDisposeSlot = -1;
GCFrameTiming g_GCFrameTiming = {false, 0.0, 0, 0};

GCDisposeCallFn g_GCDisposeCall = nullptr;
GCAddRootsFn g_GCAddRoots = nullptr;
QXObjectBase* g_GCGlobalObject = nullptr;

GCRootStack g_GCRootStack;
GCMarkStack g_GCMarkStack;
// At most one long array is scanned in slices at a time. A null holder means that no scan is
// pending, and the index is the next item to mark.
GCArrayScan g_GCArrayScan = {nullptr, 0};
int32_t g_GCStepMarkWork = 0;

int64_t g_GCWriteBarrierCount = 0;
QXObjectBase* g_GCLastBarrierContainer = nullptr;
QXObjectBase* g_GCLastBarrierObject = nullptr;

// Constant-initialised, so that objects made by static initialisers find
// their ranges; the remembered sets are made on first use.
GCGeneration g_GCGenerations[kGCGenerationCount] = {
    {nullptr, nullptr, 0, 0, 0, 2147483647, -1, -1, 0, 0, 0, 0, 0.0f, 0, 0, 0, 0, 0},
    {nullptr, nullptr, 0, 0, 1, 2147483647, -1, -1, 0, 0, 0, 0, 0.0f, 0, 0, 0, 0, 0},
    {nullptr, nullptr, 0, 0, 2, 2147483647, -1, -1, 0, 0, 0, 0, 0.0f, 0, 0, 0, 0, 0},
    {nullptr, nullptr, 0, 0, 3, 2147483647, -1, -1, 0, 0, 0, 0, 0.0f, 0, 0, 0, 0, 0},
    {nullptr, nullptr, 0, 0, 4, 2147483647, -1, -1, 0, 0, 0, 0, 0.0f, 0, 0, 0, 0, 0},
};

namespace {

constexpr int32_t kRememberedSetCapacity = 16;

const char kBarrierThreadText[] =
    "You are copying a struct/array to another struct/array or a data structure on a thread";

// Brings any number into the range of the generation table: -3 becomes 0, and a number past the
// end becomes the last generation.
inline int32_t ClampGeneration(int32_t generation) {
    return generation < 0 ? 0 : (generation >= kGCGenerationCount ? kGCGenerationCount - 1 : generation);
}

inline bool Marking() { return g_GCState == GC_STATE_MARKING && g_GCGenerationBeingMarked < kGCGenerationCount; }

// Neither made nor marked in this collection, and inside it.
inline bool BarrierMayQueue(const QXObjectBase* b) {
    return b->creationStamp != g_GCStamp && b->lastMarkStamp != g_GCStamp &&
           b->generation <= g_GCGenerationCollected;
}

}  // namespace

int32_t GC_GetCurrentGeneration() { return g_GCCurrentGeneration; }

// The pointer is kept even while the collector is off, but the object is then not put into the
// oldest generation's remembered set.
void GC_RegisterGlobalObject(QXObjectBase* object) {
    g_GCGlobalObject = object;
    if (object != nullptr && g_GCActive) GCGeneration_Remember(GC_RememberedSet(kGCGenerationCount - 1), object);
}

// --- root stack ------------------------------------------------------------

void GC_PushRoot(QXObjectBase* object) {
    if (!g_GCActive) return;
    GCRootStack& s = g_GCRootStack;
    // Growing may move the storage, so a pointer into the stack must not be kept across a push.
    if (s.depth >= s.capacity) GC_GrowDoubling(&s.objects, &s.capacity);
    s.objects[s.depth++] = object;
}

// Popping too many empties the stack, and a negative count pops nothing: from depth 5, 2 leaves 3,
// 9 leaves 0 and -1 leaves 5.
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

void GC_WriteBarrierFull(QXObjectBase* a, QXObjectBase* b) {
    if (!g_GCActive) return;
    Runner_CheckMainThread(kBarrierThreadText);
    ++g_GCWriteBarrierCount;
    g_GCLastBarrierContainer = a;
    g_GCLastBarrierObject = b;
    if (a == nullptr || b == nullptr) return;
    GC_WriteBarrierRecord(a, b);
}

// Does two separate jobs for a store of b into a: it keeps marking from missing b, and it records
// references from an older to a younger generation. Neither pointer may be null.
void GC_WriteBarrierRecord(QXObjectBase* a, QXObjectBase* b) {
    // An object stored into one that marking has already traversed (or that
    // was made during the collection, which marking never traverses) would
    // otherwise be missed.
    const bool marking = Marking();
    bool queued = false;
    // A container not yet traversed needs nothing here, as marking will meet b through it.
    if (marking && BarrierMayQueue(b) && (a->lastMarkStamp == g_GCStamp || a->creationStamp == g_GCStamp)) {
        GC_AddToMarkStack(b, false);
        queued = true;
    }
    // A collection of young generations does not go through older containers, so the reference
    // must be found from the remembered sets. With a in generation 3 and b in 1, b enters set 1
    // and a enters set 2; set 3 is left alone.
    if (a->generation > b->generation) {
        const int32_t young = ClampGeneration(b->generation);
        const int32_t old = ClampGeneration(a->generation);
        // Only this flag is set, without the "older" one, which tells GC_RemoveFromRememberedSets
        // that the set of b's own generation is enough to search.
        b->flags |= kObjectFlagRemembered;
        GCGeneration_RememberOnly(GC_RememberedSet(young), b);
        // Here b is queued even if a has not been traversed, since a may lie outside the
        // generations being marked. The flag from above avoids a second attempt.
        if (marking && !queued && BarrierMayQueue(b)) GC_AddToMarkStack(b, false);
        for (int32_t j = young + 1; j < old; ++j) GCGeneration_Remember(GC_RememberedSet(j), a);
    }
}

// For writes into a where the stored objects are not known. The container itself is remembered in
// the set of every younger generation, so an object in generation 3 enters sets 0, 1 and 2.
void GC_WriteBarrierUnseen(QXObjectBase* a) {
    if (!g_GCActive || a == nullptr) return;
    const int32_t own = ClampGeneration(a->generation);
    for (int32_t j = 0; j < own; ++j) GCGeneration_Remember(GC_RememberedSet(j), a);
    if (Marking()) {
        // Already traversed in this pass: once more, after the write.
        if (a->lastMarkStamp >= g_GCStamp) {
            // GC_AddToMarkStack refuses objects that carry the current stamp, so the stamp is set
            // back first. The count is lowered with it, as the object is no longer marked.
            a->lastMarkStamp = g_GCStamp - 1;
            --g_GCMarkedCount;
        }
        // Forced, because the container may be older than the generation being marked and would be
        // refused otherwise.
        GC_AddToMarkStack(a, true);
    }
}

// Keeps the highest generation noted so far; younger objects leave it unchanged.
void GC_NoteGeneration(QXObjectBase* object) {
    if (object != nullptr && object->generation > g_GCNotedGeneration) g_GCNotedGeneration = object->generation;
}

void GC_RemoveFromRememberedSets(QXObjectBase* object) {
    const uint32_t f = object->flags;
    if ((f & (kObjectFlagRemembered | kObjectFlagRememberedOlder)) == 0) return;
    const int32_t own = ClampGeneration(object->generation);
    // The "older" flag means the object may be in sets below its own generation as well. An object
    // of generation 3 with it is looked up in sets 0 to 3, and without it in set 3 alone.
    if ((f & kObjectFlagRememberedOlder) != 0) {
        for (int32_t j = 0; j <= own; ++j) {
            if (g_GCGenerations[j].remembered != nullptr) HashMap_RemovePointer(g_GCGenerations[j].remembered, object);
        }
    } else if (g_GCGenerations[own].remembered != nullptr) {
        HashMap_RemovePointer(g_GCGenerations[own].remembered, object);
    }
}

void GC_ForgetObject(QXObjectBase* object) {
    if (object == nullptr) return;
    const int32_t own = ClampGeneration(object->generation);
    // Searches the sets whatever the flags say, unlike GC_RemoveFromRememberedSets, so that no
    // pointer to the object is left behind in them.
    for (int32_t j = 0; j <= own; ++j) {
        if (g_GCGenerations[j].remembered != nullptr) HashMap_RemovePointer(g_GCGenerations[j].remembered, object);
    }
    // A queued object must not be marked after it is gone.
    if ((object->flags & kObjectFlagQueued) != 0) {
        GCMarkStack& s = g_GCMarkStack;
        for (int32_t i = s.readPos; i < s.count; ++i) {
            // The entry is emptied and not taken out, so the read position and the other entries
            // keep their places. Whoever reads the stack must skip null objects.
            if (s.entries[i].object == object) s.entries[i].object = nullptr;
        }
        object->flags &= ~kObjectFlagQueued;
    }
    // The pending slice scan and the global object pointer also refer to objects without owning
    // them, so they must let go here too.
    if (g_GCArrayScan.holder == object) g_GCArrayScan = GCArrayScan{nullptr, 0};
    if (g_GCGlobalObject == object) g_GCGlobalObject = nullptr;
}

// --- mark stack --------------------------------------------------------------

void GC_AddToMarkStack(QXObjectBase* object, bool force) {
    if (object == nullptr) return;
    // Keeps an object from being queued twice or marked again in one collection. This holds for
    // forced entries too; force lifts only the generation limit below.
    if ((object->flags & kObjectFlagQueued) != 0 || object->lastMarkStamp >= g_GCStamp) return;
    if (!force && object->generation > g_GCGenerationBeingMarked) return;
    // The flag stays set as long as the entry waits, and GC_ForgetObject relies on it to know
    // whether the stack has to be searched.
    object->flags |= kObjectFlagQueued;
    GCMarkStack& s = g_GCMarkStack;
    if (s.count >= s.capacity) GC_GrowDoubling(&s.entries, &s.capacity);
    s.entries[s.count++] = GCMarkEntry{object, uint8_t(force ? 1 : 0)};
}

// Only objects, accessors and arrays lead to something to mark. An array is queued through its
// holder object, and a null pointer or holder is ignored by GC_AddToMarkStack.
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

// Root values are under the same generation limit as others; they are not forced.
void GC_MarkRootValue(const RValue* value) { GC_MarkValue(value); }

void GC_ClearMarkStack() {
    GCMarkStack& s = g_GCMarkStack;
    // Entries before the read position were marked and their flags cleared;
    // their objects may be gone since.
    for (int32_t i = s.readPos; i < s.count; ++i) {
        // A flag left set would make GC_AddToMarkStack refuse the object in later collections.
        // Null entries come from GC_ForgetObject.
        if (s.entries[i].object != nullptr) s.entries[i].object->flags &= ~kObjectFlagQueued;
    }
    // The storage is kept for the next pass; only the positions go back to the start.
    s.count = 0;
    s.readPos = 0;
    g_GCArrayScan = GCArrayScan{nullptr, 0};
}

// --- array items ---------------------------------------------------------------

void GC_MarkArrayItems(GCArrayThing* holder) {
    RefCountedArray* a = holder->array;
    if (a == nullptr) return;
    // Only one slice scan can be pending. If another array already holds it, a long array is
    // marked in one go below, like an array of at most one slice.
    if (a->length > kGCArraySlice && g_GCArrayScan.holder == nullptr) {
        // The marking loop takes it from here, a slice at a time.
        g_GCArrayScan = GCArrayScan{holder, 0};
        return;
    }
    for (int32_t i = 0; i < a->length; ++i) GC_MarkValue(&a->items[i]);
}

void GC_ArrayItemsRemoved(RefCountedArray* array, int32_t begin, int32_t count) {
    GCArrayScan& scan = g_GCArrayScan;
    if (scan.holder == nullptr || array == nullptr || array->holder != scan.holder || count <= 0) return;
    // Items not queued yet that move below the saved index are met again.
    if (scan.next > begin) scan.next = std::max(begin, scan.next - count);
}

// Has to run while the items are still in their old order, because the saved index says only which
// places were done. Marking all the rest at once makes the scan unnecessary, so it is dropped.
void GC_ArrayItemsMoved(RefCountedArray* array) {
    GCArrayScan& scan = g_GCArrayScan;
    if (scan.holder == nullptr || array == nullptr || array->holder != scan.holder) return;
    for (int32_t i = scan.next; i < array->length; ++i) GC_MarkValue(&array->items[i]);
    scan = GCArrayScan{nullptr, 0};
}

bool GC_ArrayScanPending() { return g_GCArrayScan.holder != nullptr; }

// --- generation records ------------------------------------------------------

void GCGeneration_Construct(GCGeneration* record) {
    // The number is the record's identity and has to survive the clearing. The set and root list
    // are overwritten without being freed, so the record must not own any on entry.
    const int32_t number = record->number;
    *record = GCGeneration{};
    record->number = number;
    record->remembered = new PointerHashMap(kRememberedSetCapacity);
    record->lowestSlot = 2147483647;
    record->highestSlot = -1;
    record->lastCollection = -1;
}

void GCGeneration_Destroy(GCGeneration* record) {
    delete record->remembered;
    record->remembered = nullptr;
    MemoryManager::Free(record->roots);
    record->roots = nullptr;
    record->rootCount = 0;
    record->rootCapacity = 0;
}

// Empties the record for reuse but keeps its root storage; it also makes the remembered set if
// there is none yet.
void GCGeneration_Reset(GCGeneration* record) {
    record->rootCount = 0;
    if (record->remembered == nullptr) {
        record->remembered = new PointerHashMap(kRememberedSetCapacity);
    } else {
        PointerMap* set = record->remembered;
        if (set->release != nullptr) {
            for (int32_t i = 0; i < set->capacity; ++i) {
                // Entries with hash 0 are passed over as unused. The release callback has to see
                // the others before the table is rebuilt.
                if (set->entries[i].hash != 0) set->release(&set->entries[i].key, &set->entries[i]);
            }
        }
        // Noted before the rebuild replaces the entries, so that the old block can still be freed
        // afterwards.
        PointerMap::Entry* old = set->entries;
        HashMap_Rebuild<void*, void*>(set);
        HashMap_FreeEntries(old);
    }
    GCGeneration_ClearSlots(record);
    record->lastCollection = -1;
    record->baselineSurvivors = 0;
    record->baselineFreed = 0;
    record->survivors = 0;
    record->freed = 0;
    record->ratio = 4096.0f;
    record->previousMaxAge = 0;
    record->maxAge = 0;
    record->baselineGeneration = 0;
    record->time = 0;
    record->previousTime = 0;
}

void GCGeneration_ClearList(GCGeneration* record) { record->rootCount = 0; }

// Widens the slot range to take in the slot. From the empty range, slot 7 gives 7 to 7, and slot 3
// then gives 3 to 7. The range never shrinks here, so it may cover slots of other objects.
void GCGeneration_AddSlot(GCGeneration* record, int32_t slot) {
    if (slot < record->lowestSlot) record->lowestSlot = slot;
    if (slot > record->highestSlot) record->highestSlot = slot;
}

// The lowest above the highest is the empty range: a loop from lowest to highest runs zero times,
// and the first slot added sets both ends.
void GCGeneration_ClearSlots(GCGeneration* record) {
    record->lowestSlot = 2147483647;
    record->highestSlot = -1;
}

// Without force, an object whose generation is not the record's is silently skipped. Nothing
// checks for duplicates, so an object added twice is listed twice.
void GCGeneration_AddObject(GCGeneration* record, QXObjectBase* object, bool force) {
    if (object == nullptr || (!force && object->generation != record->number)) return;
    if (record->rootCount >= record->rootCapacity) GC_GrowDoubling(&record->roots, &record->rootCapacity);
    record->roots[record->rootCount++] = object;
}

// Sets both flags, so that removal later searches all the sets up to the object's generation.
// GCGeneration_RememberOnly leaves the flags to its caller.
void GCGeneration_Remember(PointerHashMap* set, QXObjectBase* object) {
    object->flags |= kObjectFlagRemembered | kObjectFlagRememberedOlder;
    HashMap_InsertPointer(set, object, object);
}

void GCGeneration_RememberOnly(PointerHashMap* set, QXObjectBase* object) {
    HashMap_InsertPointer(set, object, object);
}

void GC_RecordSlot(QXObjectBase* object) {
    if (!g_GCActive || object->slot < 0) return;
    // An object outside the table is left out instead of being clamped, as its slot would
    // otherwise widen the range of the wrong generation.
    if (object->generation < 0 || object->generation >= kGCGenerationCount) return;
    GCGeneration_AddSlot(&g_GCGenerations[object->generation], object->slot);
}

// --- release -------------------------------------------------------------------

void GC_DeferredList_Add(GCThreadContext* context, RValue* value, int32_t tag) {
    if (context->deferredCount >= context->deferredCapacity)
        GC_GrowDoubling(&context->deferred, &context->deferredCapacity);
    // Keeps the address and not the value, so the value must stay in place until the list has been
    // worked through.
    context->deferred[context->deferredCount++] = GCDeferredValue{value, tag, {}};
}

// For a value whose own place will not last: its bytes are kept inside the entry. Tag 2 with a
// null address marks such an entry.
void GC_DeferredList_Hold(GCThreadContext* context, const RValue* value) {
    if (context->deferredCount >= context->deferredCapacity)
        GC_GrowDoubling(&context->deferred, &context->deferredCapacity);
    static_assert(sizeof(RValue) == sizeof(GCDeferredValue::held), "a held value fits its entry");
    GCDeferredValue& d = context->deferred[context->deferredCount++];
    d.value = nullptr;
    d.tag = 2;
    // A plain byte copy leaves the reference count alone, so the reference passes to the entry and
    // the caller must not release it as well.
    std::memcpy(d.held, value, sizeof(RValue));
}

void GC_ArrayDeleteList_Add(GCThreadContext* context, GCArrayThing* holder) {
    if (context->arraysToDeleteCount >= context->arraysToDeleteCapacity)
        GC_GrowDoubling(&context->arraysToDelete, &context->arraysToDeleteCapacity);
    context->arraysToDelete[context->arraysToDeleteCount++] = holder;
}

// Frees only the two lists. Values and arrays still waiting in them are not released, so both have
// to be worked through first.
void GCThreadContext_Destroy(GCThreadContext* context) {
    MemoryManager::Free(context->deferred);
    MemoryManager::Free(context->arraysToDelete);
    *context = GCThreadContext{};
}

RValue* GC_GetDisposeMethod(QXObjectBase* object) { return object->GetDisposeMethod(); }

void GC_PreFree(QXObjectBase* object) { object->PreFree(); }

void GC_FreeObject(QXObjectBase* object, bool keep) {
    // Method objects leave the table and are deleted here at once. The keep argument has no effect
    // on them.
    if (object->kind == OBJECT_KIND_SCRIPTREF) {
        ObjectTable_Remove(object);
        object->PreFree();
        delete object;
        return;
    }
    GC_LeaveTable(object);
    // The kind and the dynamic type are read before Free, because Free may delete the object and
    // nothing in it may be read after that.
    const int32_t kind = object->kind;
    // Plain objects made by Alloc with another kind (the shared prototypes)
    // have no Free that deletes them: they wait for reuse like structs.
    const bool reused = GC_IsReusedKind(kind) || typeid(*object) == typeid(QXObjectBase);
    object->Free(keep);  // other classes delete themselves here
    // Reached with a live object only for the reused classes, whose Free leaves the memory in
    // place.
    if (reused) ObjectFreeList_Push(object);
}
