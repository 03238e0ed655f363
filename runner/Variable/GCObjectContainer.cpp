/*
 * Keeps a set of objects alive by marking them whenever the container itself is marked.
 * AddGlobalObject and RemoveGlobalObject edit that set through g_GCObjectContainer and do nothing
 * while it is null, so an object offered before the container exists is not recorded.
 */
#include "runner/Variable/GCObjectContainer.h"

#include "runner/Code/GC.h"

GCObjectContainer* g_GCObjectContainer = nullptr;

namespace {

// After a removal: when the set is below a quarter full, rebuild it at the
// power of two at or above max(trunc(count * 1.6666666), 8).
void ShrinkIfSparse(PointerHashMap* set) {
    // For 10 objects in 64 buckets, 64 > 40 holds and m is 16; smearing the bits of m - 1 = 15
    // leaves 15, so the set is rebuilt at 16.
    if (set->capacity <= 4 * set->count) return;
    int32_t m = int32_t(float(set->count) * 1.6666666f);
    if (m < 8) m = 8;
    uint32_t c = uint32_t(m - 1);
    c |= c >> 1;
    c |= c >> 2;
    c |= c >> 4;
    c |= c >> 8;
    c |= c >> 16;
    const int32_t newCapacity = int32_t(c + 1);
    if (set->capacity < newCapacity) return;

    PointerMap::Entry* old = set->entries;
    const int32_t oldCapacity = set->capacity;
    set->capacity = newCapacity;
    // The old entries are held aside, put back under their stored hashes (0 marks an empty bucket)
    // and freed last, since the loop still reads them.
    HashMap_Rebuild<void*, void*>(set);
    for (int32_t i = 0; i < oldCapacity; ++i) {
        if (old[i].hash != 0) HashMap_InsertHashed<void*, void*>(set, old[i].key, old[i].value, old[i].hash);
    }
    HashMap_FreeEntries(old);
}

}  // namespace

GCObjectContainer::GCObjectContainer()
    : QXObjectBase(Variable_GetInstanceCount(), kDefaultMemberKindUnset), set(new PointerHashMap(8)) {
    EnterObjectTable(OBJECT_KIND_CONTAINER);
}

GCObjectContainer::~GCObjectContainer() {
    delete set;
    set = nullptr;
}

bool GCObjectContainer::Mark(uint32_t* markBits, int32_t bitCount) {
    if (!QXObjectBase::Mark(markBits, bitCount)) return false;
    for (const PointerMap::Entry& e : *set) GC_AddToMarkStack(static_cast<QXObjectBase*>(e.value), false);
    return true;
}

void GCObjectContainer::Free(bool keepTable) {
    ReleaseMembers(keepTable);
    delete this;
}

void GCObjectContainer::ThreadFree(bool keepTable, GCThreadContext* context) {
    FreeMembersDeferred(this, keepTable, context);
    delete this;
}

void AddGlobalObject(QXObjectBase* object) {
    if (g_GCObjectContainer == nullptr || object == nullptr) return;
    HashMap_InsertPointer(g_GCObjectContainer->set, object, object);
    GC_WriteBarrier(g_GCObjectContainer, object);
}

void RemoveGlobalObject(QXObjectBase* object) {
    // An instance's physics body is destroyed here first once instances and
    // physics exist.
    if (g_GCObjectContainer == nullptr || object == nullptr) return;
    PointerHashMap* set = g_GCObjectContainer->set;
    if (HashMap_RemovePointer(set, object)) ShrinkIfSparse(set);
}
