#include "runner/Variable/ObjectTable.h"

#include <cstring>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "runner/Platform/MemoryManager.h"
#include "runner/Support/ThreadRecord.h"
#include "runner/Variable/QXObjectBase.h"

ObjectTable g_ObjectTable;

namespace {

int32_t LiveWords(int32_t capacity) { return (capacity + 31) / 32; }

void PushRange(uint32_t start, uint32_t end) {
    ObjectTable& t = g_ObjectTable;
    // The stack holds at most one range per free slot, so it fits; should it
    // ever be full the slot is still found by the scan.
    if (t.freeRangeCount >= t.capacity) return;
    t.freeRanges[t.freeRangeCount++] = ObjectTableRange{start, end};
}

// The table's three arrays, zeroed when made and in every entry a growth
// adds. On Linux each is a mapping of its own: a growth extends it in place
// or moves its pages (mremap), so the entries are never copied or cleared
// again, however large the table has become; elsewhere the memory manager's
// zeroing reallocation does it.
#if defined(__linux__)
size_t MappedBytes(size_t bytes) {
    static const size_t page = size_t(::sysconf(_SC_PAGESIZE));
    return (bytes + page - 1) / page * page;
}
void* TableAlloc(size_t count, size_t size) {
    void* p = ::mmap(nullptr, MappedBytes(count * size), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}
// The bytes past the old count within its last page were never written.
void* TableGrow(void* p, size_t oldCount, size_t count, size_t size) {
    void* q = ::mremap(p, MappedBytes(oldCount * size), MappedBytes(count * size), MREMAP_MAYMOVE);
    return q == MAP_FAILED ? nullptr : q;
}
void TableFree(void* p, size_t count, size_t size) {
    if (p != nullptr) ::munmap(p, MappedBytes(count * size));
}
#else
void* TableAlloc(size_t count, size_t size) { return MemoryManager::AllocArray(count, size, __FILE__, __LINE__); }
void* TableGrow(void* p, size_t, size_t count, size_t size) {
    return MemoryManager::ReAllocArray(p, count, size, __FILE__, __LINE__);
}
void TableFree(void* p, size_t, size_t) { MemoryManager::Free(p); }
#endif

void Grow() {
    ObjectTable& t = g_ObjectTable;
    const int32_t oldCapacity = t.capacity;
    const int32_t newCapacity = ((oldCapacity + 1) * 3) / 2;
    t.slots = static_cast<QXObjectBase**>(
        TableGrow(t.slots, size_t(oldCapacity), size_t(newCapacity), sizeof(QXObjectBase*)));
    t.freeRanges = static_cast<ObjectTableRange*>(
        TableGrow(t.freeRanges, size_t(oldCapacity), size_t(newCapacity), sizeof(ObjectTableRange)));
    t.liveBits = static_cast<uint32_t*>(
        TableGrow(t.liveBits, size_t(LiveWords(oldCapacity)), size_t(LiveWords(newCapacity)), sizeof(uint32_t)));
    t.capacity = newCapacity;
    PushRange(uint32_t(oldCapacity), uint32_t(newCapacity - 1));
}

}  // namespace

void ObjectTable_Release() {
    ObjectTable& t = g_ObjectTable;
    TableFree(t.slots, size_t(t.capacity), sizeof(QXObjectBase*));
    TableFree(t.freeRanges, size_t(t.capacity), sizeof(ObjectTableRange));
    TableFree(t.liveBits, size_t(LiveWords(t.capacity)), sizeof(uint32_t));
    t = ObjectTable{};
}

void ObjectTable_Init() {
    ObjectTable_Release();
    ObjectTable& t = g_ObjectTable;
    t.capacity = kObjectTableInitialCapacity;
    t.slots = static_cast<QXObjectBase**>(TableAlloc(size_t(t.capacity), sizeof(QXObjectBase*)));
    t.freeRanges = static_cast<ObjectTableRange*>(TableAlloc(size_t(t.capacity), sizeof(ObjectTableRange)));
    t.liveBits = static_cast<uint32_t*>(TableAlloc(size_t(LiveWords(t.capacity)), sizeof(uint32_t)));
    t.count = 0;
    t.hint = 0;
    t.freeRangeCount = 0;
    PushRange(0, uint32_t(t.capacity - 1));
}

// The byte 7 in place of the second 'a' of "array" is part of the text.
const char kObjectTableThreadText[] =
    "You are allocating a struct/array on a thread - this can also be caused by putting an object\x07"
    "rray into a data structure (i.e. a ds_map) on a thread";

int32_t ObjectTable_Add(QXObjectBase* object) {
    // Reports only: the object is still entered.
    Runner_CheckMainThread(kObjectTableThreadText);
    ObjectTable& t = g_ObjectTable;
    if (t.slots == nullptr) ObjectTable_Init();
    if (t.count == t.capacity) Grow();

    int32_t slot = -1;
    while (t.freeRangeCount > 0 && slot < 0) {
        ObjectTableRange& top = t.freeRanges[t.freeRangeCount - 1];
        const uint32_t candidate = top.start;
        if (candidate < uint32_t(t.capacity) && t.slots[candidate] == nullptr) slot = int32_t(candidate);
        ++top.start;
        if (top.start > top.end) --t.freeRangeCount;
    }
    if (slot < 0) {
        int32_t i = (t.hint >= 0 && t.hint < t.capacity) ? t.hint : 0;
        for (int32_t n = 0; n < t.capacity; ++n) {
            if (t.slots[i] == nullptr) {
                slot = i;
                break;
            }
            if (++i == t.capacity) i = 0;
        }
    }

    t.slots[slot] = object;
    t.hint = slot;
    t.liveBits[slot >> 5] |= 1u << (slot & 31);
    ++t.count;
    object->slot = slot;
    return slot;
}

void ObjectTable_Remove(QXObjectBase* object) {
    ObjectTable& t = g_ObjectTable;
    const int32_t slot = object->slot;
    if (slot < 0 || slot >= t.capacity || t.slots[slot] != object) return;
    ObjectTable_RemoveEntered(slot);
    object->slot = -1;
}
