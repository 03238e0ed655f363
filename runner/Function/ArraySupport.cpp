/*
 * Creates, grows, fills and reads the arrays that builtins return. A builtin makes its result
 * array first, may reserve room, then stores into it by index. Messages carry the name of the
 * builtin running at that moment.
 */
#include "runner/Function/ArraySupport.h"

#include <cstdint>
#include <cstring>

#include "runner/Code/Arguments.h"
#include "runner/Code/Array.h"
#include "runner/Code/BuiltinFunctions.h"
#include "runner/Code/Error.h"
#include "runner/Code/RefCountedArray.h"
#include "runner/Platform/MemoryManager.h"

const char* array_support::Name() { return Builtin_GetName(g_CurrentBuiltin); }

RefCountedArray* array_support::NewResultArray(RValue& result) {
    RefCountedArray* a = Array_Create();
    a->ownerStamp = g_ArrayOwnerStamp;
    RValue_FreeIfCounted(&result);
    result.pRefArray = a;
    result.flags = 0;
    result.kind = VALUE_ARRAY;
    return a;
}

bool array_support::Reserve(RefCountedArray* a, int64_t capacity) {
    if (capacity <= a->capacity) return true;
    RValue* items = nullptr;
    if (capacity <= INT32_MAX) {
        // Keeps a refused allocation from raising by itself, so it comes back as null and the
        // message below is raised instead. The array's fields change only after success.
        MemoryManager::NoRaiseScope quiet;
        items = static_cast<RValue*>(VN_REALLOC(a->items, size_t(capacity) * sizeof(RValue), false));
    }
    if (items == nullptr) {
        Error_Raise("%s :: unable to hold %lld elements", array_support::Name(), static_cast<long long>(capacity));
        return false;
    }
    std::memset(static_cast<void*>(items + a->capacity), 0, size_t(capacity - a->capacity) * sizeof(RValue));
    a->items = items;
    a->capacity = static_cast<int32_t>(capacity);
    return true;
}

void array_support::Store(RefCountedArray* a, int64_t i, const RValue* v) {
    RValue holder;
    holder.pRefArray = a;
    holder.flags = 0;
    holder.kind = VALUE_ARRAY;
    Array_SetElement(&holder, v, nullptr, static_cast<int32_t>(i));
}

// The pointer leads into the array's storage, so it must not be kept across a Reserve or Store,
// which can move the items.
const RValue* array_support::Slot(const RefCountedArray* a, int64_t i) {
    static const RValue kNothing = {{0.0}, 0, VALUE_UNDEFINED};
    if (a == nullptr || i < 0 || i >= a->capacity) return &kNothing;
    return a->items + i;
}
