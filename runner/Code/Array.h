// Arrays: creation, the indexed read and write paths of compiled code and of
// the engine, copy-on-write splitting, "Property" accessors in variables and
// items, and the array literal.
//
// Copy-on-write (only with g_ArrayCopyOnWrite on): a record counts the values
// that share it and carries an owner stamp. An indexed write through a
// variable splits a shared record that another owner stamped: the variable
// takes a copy stamped with g_ArrayOwnerStamp and the old record loses one
// count. With the current stamp 0 (compiled scripts) a record stamped 0 is
// never split, so assignment shares arrays.
#pragma once

#include <cstdint>

#include "runner/Code/RValue.h"
#include "runner/Code/RefCountedArray.h"

class QXObjectBase;
class GCArrayThing;

// The index that means the whole variable, with no index.
constexpr int32_t kArrayIndexWhole = INT32_MIN;
// Array_CopyRange's count for "the source's length".
constexpr int32_t kArrayCopyAll = 0x7FFFFFFF;

// What the last failed indexed access of the engine paths saw; the variable
// access layer builds its message from it.
struct ArrayIndexFailure {
    uint8_t failed;
    int32_t index;
    int32_t length;
};
extern ArrayIndexFailure g_IndexFailure;

// Stamp carried in the flags of item references; the array builtins that
// take an item reference advance it by 16 after use.
extern uint32_t g_ArrayItemRefStamp;
// Start-up: the item-reference stamp takes the microsecond clock's value.
void Array_InitItemRefStamp();

// Holder of the array whose item the last indexed write returned; null after
// an indexed read.
extern GCArrayThing* g_CurrentArrayHolder;

// --- records -------------------------------------------------------------

// A new empty array (holder and zeroed record); with copy-on-write on, count
// 1 and owner stamp 0.
RefCountedArray* Array_Create();
// A new array owned by stamp holding copies of count items of src from start
// (kArrayCopyAll = all). A range reaching outside the source is cut to the
// part inside it. With copy-on-write on, src loses one count. Null src gives
// null.
RefCountedArray* Array_CopyRange(RefCountedArray* src, int64_t stamp, int32_t start, int32_t count);

// --- compiled code's item access -----------------------------------------

// The full paths behind the inline tests below.
RValue* Array_WriteSlotSlow(RValue* v, int32_t i);
// GC_WriteBarrierUnseen with the record's holder.
void Array_WriteSlotHolder(RefCountedArray* a);
RValue* Array_ReadSlotFailed(RValue* v, int32_t i);

// Makes v an array that can take item i (creating, splitting and growing it)
// and returns the item for the caller to assign into, without the holder's
// barrier (the pinned form's caller assigns with the holder on the root
// stack). A negative index, or one whose length would not fit in 32 bits,
// raises the bounds error, records g_IndexFailure, leaves v alone and returns
// a scratch cell.
inline RValue* Array_WriteSlotBare(RValue* v, int32_t i) {
    // Fast path: an item in range of a writable array that needs no split.
    if (RValue_Kind(v) == VALUE_ARRAY) {
        RefCountedArray* a = v->pRefArray;
        if (a != nullptr && static_cast<uint32_t>(i) < static_cast<uint32_t>(a->length) &&
            (a->flags & kArrayFlagImmutable) == 0 &&
            (!g_ArrayCopyOnWrite || a->ownerStamp == g_ArrayOwnerStamp || a->refCount == 1)) {
            return a->items + i;
        }
    }
    return Array_WriteSlotSlow(v, i);
}
// Array_WriteSlotBare for a caller whose assignment passes the barrier with
// the root stack's top (the variable's owner) as container, not the array's
// holder: the holder goes through GC_WriteBarrierUnseen.
inline RValue* Variable_ArrayWriteSlot(RValue* v, int32_t i) {
    RValue* item = Array_WriteSlotBare(v, i);
    if (g_GCActive && RValue_Kind(v) == VALUE_ARRAY && v->pRefArray != nullptr) Array_WriteSlotHolder(v->pRefArray);
    return item;
}
// Variable_ArrayWriteSlot, then pushes the array's holder on the root stack
// (null when v is not an array); the caller pops it after the assignment.
RValue* Variable_ArrayWriteSlotPinned(RValue* v, int32_t i);
// Item i for reading. Out of range or not an array: raises the error and
// returns an undefined scratch cell.
inline RValue* Variable_ArrayReadSlot(RValue* v, int32_t i) {
    if (RValue_Kind(v) == VALUE_ARRAY) {
        RefCountedArray* a = v->pRefArray;
        if (a != nullptr && static_cast<uint32_t>(i) < static_cast<uint32_t>(a->length)) return a->items + i;
    }
    return Array_ReadSlotFailed(v, i);
}
// Item i when v is an array with a record and i is in range, else null. An
// unset v raises "ARRAY argument is unset".
RValue* Array_ItemOrNull(RValue* v, int32_t i);

// --- the engine's indexed access -----------------------------------------

// Indexed read (write false) or write (write true) of variable v of self.
// A read copies the item into result (through an accessor it holds). A write
// turns the item into an array and makes result an item reference to it;
// with grow, an index at or past the end extends the array first. False, with
// g_IndexFailure set and result number 0, when the index is not in range.
bool Variable_GetArrayElement(RValue* result, RValue* v, QXObjectBase* self, int32_t i, bool write, bool grow);
// Stores source into item i of v's array (creating, splitting and growing
// it), or into v itself for kArrayIndexWhole. A negative index writes nothing
// and records g_IndexFailure.
void Variable_SetArrayElement(RValue* v, const RValue* source, QXObjectBase* self, int32_t i);
// Stores into item i of the array a itself: no split, no stamping. A value
// that is not an array with a record is left alone.
void Array_SetElement(RValue* a, const RValue* source, QXObjectBase* self, int32_t i);

// --- "Property" accessors (Property_Create is with the object base) --------

// Reads slot into result: through the accessor it holds (getter called with
// the index as an int64), else by copy.
void Property_Read(RValue* result, const RValue* slot, QXObjectBase* self, int32_t i);
// Writes source into slot: through the accessor it holds (setter called with
// the value and the index), else by assignment.
void Property_Write(RValue* slot, const RValue* source, QXObjectBase* self, int32_t i);

// --- literal -------------------------------------------------------------

// The array literal: result (holding nothing before) becomes a new array of
// the n values; each variadic argument is a const RValue* to one element.
void RValue_NewArrayLiteral(RValue* result, QXObjectBase* self, int32_t n, ...);
