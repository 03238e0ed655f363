/*
 * Builds arrays for native callers, either by pushing values onto an existing record or by making
 * a whole array from C data. The bulk builders share NewArrayOf, which sizes the items and puts
 * the array into the result before they fill it. Pushing grows the record by one slot when it is
 * full.
 */
#include "runner/Code/ArrayBuild.h"

#include <cstring>

#include "runner/Code/Array.h"
#include "runner/Code/GC.h"
#include "runner/Code/RValue.h"
#include "runner/Code/RefCountedArray.h"
#include "runner/Code/RefString.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Variable/GCArrayThing.h"

// Overwrites slot without releasing it, so the slot must hold nothing counted on entry.
void RValue_CopyRefInto(RValue* slot, const RValue* value) {
    switch (RValue_Kind(value)) {
        case VALUE_STRING:
        case VALUE_ARRAY:
        case VALUE_OBJECT:
            slot->v64 = 0;
            RValue_CopyCounted(slot, value);
            slot->kind = value->kind;
            slot->flags = value->flags;
            break;
        default: *slot = *value; break;
    }
}

void Array_PushRecord(RefCountedArray* a, const RValue* value) {
    // At INT32_MAX the length + 1 below would overflow, so the value is dropped.
    if (a == nullptr || value == nullptr || a->length == INT32_MAX) return;
    if (a->length >= a->capacity) {
        // Exactly the new length, no doubling.
        const int32_t capacity = a->length + 1;
        auto* items = static_cast<RValue*>(VN_REALLOC(a->items, size_t(capacity) * sizeof(RValue), false));
        // Items and capacity still describe the old block here, so the array stays usable without
        // the new value.
        if (items == nullptr) return;
        // The slot taken below is released before use, so it must not hold garbage: growing from 3
        // to 4 clears index 3.
        std::memset(static_cast<void*>(items + a->capacity), 0, size_t(capacity - a->capacity) * sizeof(RValue));
        a->items = items;
        a->capacity = capacity;
    }
    RValue* slot = &a->items[a->length++];
    RValue_FreeIfCounted(slot);
    RValue_InitUndefined(slot);
    GCRootScope root(a->holder);
    RValue_CopyRefInto(slot, value);
}

void Array_Push(RValue* array, const RValue* value) {
    if (array == nullptr || RValue_Kind(array) != VALUE_ARRAY || array->pRefArray == nullptr) return;
    Array_PushRecord(array->pRefArray, value);
}

int32_t Array_LengthOf(const RValue* value) {
    if (value == nullptr || RValue_Kind(value) != VALUE_ARRAY || value->pRefArray == nullptr) return -1;
    return value->pRefArray->length;
}

namespace array_build {

RefCountedArray* NewArrayOf(RValue* result, int32_t n) {
    RefCountedArray* a = Array_Create();
    if (n > 0) {
        a->items = static_cast<RValue*>(VN_ALLOC(size_t(n) * sizeof(RValue), true));
        // If the allocation fails, length stays 0 and the fill loops, bounded by it, write
        // nothing.
        if (a->items != nullptr) a->capacity = a->length = n;
    }
    RValue_FreeIfCounted(result);
    result->pRefArray = a;
    result->flags = 0;
    result->kind = VALUE_ARRAY;
    return a;
}

}  // namespace array_build

using namespace array_build;

void Array_CreateFromReals(RValue* result, int32_t n, const double* reals) {
    RefCountedArray* a = NewArrayOf(result, n);
    for (int32_t i = 0; i < a->length; ++i) RValue_FromReal(&a->items[i], reals[i]);
}

void Array_CreateFromPairs(RValue* result, int32_t n, const uint64_t* payloads, const int32_t* isText) {
    RefCountedArray* a = NewArrayOf(result, n);
    GCRootScope root(a->holder);
    for (int32_t i = 0; i < a->length; ++i) {
        if (isText[i] == 0) {
            // The bits are stored unconverted: payload 0x3FF0000000000000 reads back as 1.0.
            a->items[i].v64 = int64_t(payloads[i]);
            a->items[i].flags = 0;
            a->items[i].kind = VALUE_NUMBER;
        } else {
            RValue_InitString(&a->items[i], reinterpret_cast<const char*>(uintptr_t(payloads[i])));
        }
    }
}
