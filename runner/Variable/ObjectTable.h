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
// Clears the object's slot, pushes it as a free range, lowers the hint,
// clears its live bit and sets the object's slot to -1. An object that is not
// entered is left alone.
void ObjectTable_Remove(QXObjectBase* object);

inline bool ObjectTable_IsLive(int32_t slot) {
    return slot >= 0 && slot < g_ObjectTable.capacity &&
           (g_ObjectTable.liveBits[slot >> 5] & (1u << (slot & 31))) != 0;
}
