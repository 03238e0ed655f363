// The global object table: every script-visible object has a slot in it from
// construction until the collector releases it. Free slots are kept in a
// stack of ranges, so slots are reused most-recently-freed first and a growth
// step hands out a whole new range without scanning.
#pragma once

#include <cstdint>

class QXObjectBase;

// An inclusive range of free slots.
struct ObjectTableRange {
    uint32_t start;
    uint32_t end;
};

struct ObjectTable {
    QXObjectBase** slots;
    int32_t capacity;
    int32_t count;  // live entries
    int32_t hint;   // the last slot handed out or the lowest slot freed since
    ObjectTableRange* freeRanges;  // room for capacity ranges
    int32_t freeRangeCount;
    uint32_t* liveBits;  // one bit per slot, (capacity + 31) / 32 words
};

extern ObjectTable g_ObjectTable;

constexpr int32_t kObjectTableInitialCapacity = 128;

// Makes the table: capacity 128, one free range 0 to 127. Any previous
// storage is freed (the objects it named are not touched).
void ObjectTable_Init();
// Frees the table's storage; the next ObjectTable_Add makes it again.
void ObjectTable_Release();

// Enters object, stores and returns its slot. Grows the table by half when
// it is full (128, 193, 291, ...).
int32_t ObjectTable_Add(QXObjectBase* object);
// Clears the object's slot, records it as a free range (see
// ObjectTable_RecordFreedRange), lowers the hint, clears its live bit and
// sets the object's slot to -1. An object that is not entered is left alone.
void ObjectTable_Remove(QXObjectBase* object);

// The usual course of ObjectTable_Add on the main thread: the first slot of
// the top free range, when it is free and the table is not full, is taken
// as ObjectTable_Add would take it (the caller stores it as the object's
// slot). -1, with nothing changed, for every other case, which
// ObjectTable_Add then handles.
inline int32_t ObjectTable_TakeTopSlot(QXObjectBase* object) {
    ObjectTable& t = g_ObjectTable;
    if (t.count >= t.capacity || t.freeRangeCount <= 0) return -1;
    ObjectTableRange& top = t.freeRanges[t.freeRangeCount - 1];
    const uint32_t candidate = top.start;
    if (candidate >= uint32_t(t.capacity) || t.slots[candidate] != nullptr) return -1;
    if (++top.start > top.end) --t.freeRangeCount;
    const int32_t slot = int32_t(candidate);
    t.slots[slot] = object;
    t.hint = slot;
    t.liveBits[slot >> 5] |= 1u << (slot & 31);
    ++t.count;
    return slot;
}

// Records the slots of range, all free now, as the free-range stack's top:
// a range ending just below the top range's start joins it (the range then
// hands out the same slots in the same order as the two would, these
// first), so a sweep that frees a run of slots from the highest down leaves
// one range for the run. Otherwise it is pushed, or dropped when the stack
// is full (its slots are then still found by the scan).
inline void ObjectTable_RecordFreedRange(ObjectTableRange range) {
    ObjectTable& t = g_ObjectTable;
    if (t.freeRangeCount > 0 && t.freeRanges[t.freeRangeCount - 1].start == range.end + 1u) {
        t.freeRanges[t.freeRangeCount - 1].start = range.start;
    } else if (t.freeRangeCount < t.capacity) {
        t.freeRanges[t.freeRangeCount++] = range;
    }
}

// The removal of an object the caller knows is entered at its slot (the
// collector's sweep, which found it there; ObjectTable_Remove after its
// checks), inline; the object's own slot field is left to the caller.
inline void ObjectTable_RemoveEntered(int32_t slot) {
    ObjectTable& t = g_ObjectTable;
    t.slots[slot] = nullptr;
    ObjectTable_RecordFreedRange(ObjectTableRange{uint32_t(slot), uint32_t(slot)});
    if (slot < t.hint) t.hint = slot;
    t.liveBits[slot >> 5] &= ~(1u << (slot & 31));
    --t.count;
}

inline bool ObjectTable_IsLive(int32_t slot) {
    return slot >= 0 && slot < g_ObjectTable.capacity &&
           (g_ObjectTable.liveBits[slot >> 5] & (1u << (slot & 31))) != 0;
}
