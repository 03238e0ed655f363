// The array holder: the collector-visible object that owns an array record
// and its items. Array values point at the record; the record points back.
#pragma once

#include <cstdint>

#include "runner/Code/RValue.h"
#include "runner/Code/RefCountedArray.h"
#include "runner/Variable/QXObjectBase.h"

class GCArrayThing : public QXObjectBase {
public:
    // Kind 5, entered in the object table, with a zero-filled record whose
    // holder is this object.
    GCArrayThing();
    // Releases the items and frees their storage and the record.
    ~GCArrayThing() override;

    // The base marking, then what every item refers to (a long array's
    // items through the collector's sliced scan).
    bool Mark(uint32_t* markBits, int32_t bitCount) override;
    // The member release (without PreFree), then deletes itself.
    void Free(bool keepTable) override;
    // FreeMembersDeferred; string and array items go to the context for the
    // main thread, the rest are released; the length becomes 0. Without a
    // context it deletes itself; with one it waits on the context's delete
    // list.
    void ThreadFree(bool keepTable, GCThreadContext* context) override;

    RefCountedArray* array;
};

// Address of item i (items are consecutive values). No bounds check.
inline RValue* Array_ElementPtr(RefCountedArray* array, int32_t i) { return array->items + i; }
// The array's length. No check.
inline int32_t Array_GetLength(const RefCountedArray* array) { return array->length; }
