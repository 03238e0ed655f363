#include "runner/Variable/ObjectTable.h"

#include <cstring>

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

void Grow() {
    ObjectTable& t = g_ObjectTable;
    const int32_t oldCapacity = t.capacity;
    const int32_t newCapacity = ((oldCapacity + 1) * 3) / 2;
    t.slots = static_cast<QXObjectBase**>(
        MemoryManager::ReAllocArray(t.slots, size_t(newCapacity), sizeof(QXObjectBase*), __FILE__, __LINE__));
    t.freeRanges = static_cast<ObjectTableRange*>(MemoryManager::ReAllocArray(
        t.freeRanges, size_t(newCapacity), sizeof(ObjectTableRange), __FILE__, __LINE__));
    t.liveBits = static_cast<uint32_t*>(
        MemoryManager::ReAllocArray(t.liveBits, size_t(LiveWords(newCapacity)), sizeof(uint32_t), __FILE__, __LINE__));
    t.capacity = newCapacity;
    PushRange(uint32_t(oldCapacity), uint32_t(newCapacity - 1));
}

}  // namespace

void ObjectTable_Release() {
    ObjectTable& t = g_ObjectTable;
    MemoryManager::Free(t.slots);
    MemoryManager::Free(t.freeRanges);
    MemoryManager::Free(t.liveBits);
    t = ObjectTable{};
}

void ObjectTable_Init() {
    ObjectTable_Release();
    ObjectTable& t = g_ObjectTable;
    t.capacity = kObjectTableInitialCapacity;
    t.slots = static_cast<QXObjectBase**>(
        MemoryManager::AllocArray(size_t(t.capacity), sizeof(QXObjectBase*), __FILE__, __LINE__));
    t.freeRanges = static_cast<ObjectTableRange*>(
        MemoryManager::AllocArray(size_t(t.capacity), sizeof(ObjectTableRange), __FILE__, __LINE__));
    t.liveBits = static_cast<uint32_t*>(
        MemoryManager::AllocArray(size_t(LiveWords(t.capacity)), sizeof(uint32_t), __FILE__, __LINE__));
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
