#include "runner/Code/Array.h"

#include <cstdarg>
#include <cstring>

#include "runner/Code/Error.h"
#include "runner/Code/GC.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Support/Timing.h"
#include "runner/Variable/GCArrayThing.h"
#include "runner/Variable/QXObjectBase.h"

ArrayIndexFailure g_IndexFailure = {0, 0, 0};
uint32_t g_ArrayItemRefStamp = 0;
GCArrayThing* g_CurrentArrayHolder = nullptr;

void Array_InitItemRefStamp() { g_ArrayItemRefStamp = static_cast<uint32_t>(Timing_GetMicroseconds()); }

namespace {

// Cells handed out where no item may be read or written: the caller reads or
// assigns there at once. The collector does not see them, so what a write
// left in one is dropped on the next use without touching arrays or objects
// (they may be gone by then); only a string's count is given back.
RValue s_writeScratch;
RValue s_readScratch;

RValue* FreshScratch(RValue* cell) {
    if (RValue_Kind(cell) == VALUE_STRING) RValue_Free(cell);
    cell->v64 = 0;
    cell->flags = 0;
    cell->kind = VALUE_UNDEFINED;
    return cell;
}

bool HoldsAccessor(const RValue* v) {
    return RValue_Kind(v) == VALUE_OBJECT && v->pObj != nullptr && v->pObj->kind == OBJECT_KIND_PROPERTY;
}

int32_t LengthOf(const RValue* v) {
    return RValue_Kind(v) == VALUE_ARRAY && v->pRefArray != nullptr ? v->pRefArray->length : 0;
}

void RecordIndexFailure(int32_t i, int32_t length) {
    g_IndexFailure.failed = 1;
    g_IndexFailure.index = i;
    g_IndexFailure.length = length;
}

// Releases v's counted content and makes it an array value with a new record.
// The flags (a member's property flags) stay.
RefCountedArray* MakeArray(RValue* v) {
    RValue_FreeIfCounted(v);
    RefCountedArray* a = Array_Create();
    v->pRefArray = a;
    v->kind = VALUE_ARRAY;
    return a;
}

// Extends a to length i + 1 (i >= length, i < INT32_MAX). When the storage is
// too small it grows to exactly the new length, or by half with the
// grow-by-half flag unless exact is asked; the growth is zero-filled (number
// 0.0). False, with nothing changed, when the memory manager refuses.
bool GrowLength(RefCountedArray* a, int32_t i, bool exact) {
    const int32_t length = i + 1;
    if (length > a->capacity) {
        int64_t capacity = length;
        if (!exact && (a->flags & kArrayFlagGrowByHalf) != 0) {
            capacity = int64_t(a->capacity) * 3 / 2;
            if (capacity < length) capacity = length;
            if (capacity > INT32_MAX) capacity = INT32_MAX;
        }
        auto* items = static_cast<RValue*>(VN_REALLOC(a->items, size_t(capacity) * sizeof(RValue), false));
        if (items == nullptr) return false;
        const size_t growth = size_t(capacity - a->capacity) * sizeof(RValue);
        std::memset(static_cast<void*>(items + a->capacity), 0, growth);
        a->items = items;
        a->capacity = static_cast<int32_t>(capacity);
    }
    a->length = length;
    return true;
}

// The barrier's container for a variable whose owner is not known (an empty
// root stack, a null self): the global object.
inline QXObjectBase* ContainerOrGlobal(QXObjectBase* container) {
    return container != nullptr ? container : g_GCGlobalObject;
}

// The copy-on-write split before an indexed write through v: a record that
// another owner stamped and that other values share is replaced in v by a
// copy stamped with the current owner.
void SplitIfShared(RValue* v, QXObjectBase* container) {
    RefCountedArray* a = v->pRefArray;
    if (!g_ArrayCopyOnWrite || a->ownerStamp == g_ArrayOwnerStamp || a->refCount == 1) return;
    RefCountedArray* copy = Array_CopyRange(a, g_ArrayOwnerStamp, 0, kArrayCopyAll);
    v->pRefArray = copy;
    GC_WriteBarrier(ContainerOrGlobal(container), copy->holder);
}

// Store of source into item i of a: immutability, growth, the index check
// and the store through any accessor the item holds, under a root.
void StoreElement(RefCountedArray* a, const RValue* source, QXObjectBase* self, int32_t i) {
    if ((a->flags & kArrayFlagImmutable) != 0) Error_Raise("Unable to write to immutable array");
    if (i >= a->length) {
        // One past INT32_MAX is no length.
        if (i == INT32_MAX) {
            RecordIndexFailure(i, a->length);
            return;
        }
        // A source inside the storage is found again after the storage moved.
        const auto at = reinterpret_cast<uintptr_t>(source);
        const auto base = reinterpret_cast<uintptr_t>(a->items);
        const size_t bytes = size_t(a->capacity) * sizeof(RValue);
        const bool inside = a->items != nullptr && at >= base && at < base + bytes;
        const size_t offset = inside ? (at - base) / sizeof(RValue) : 0;
        if (!GrowLength(a, i, false)) return;
        if (inside) source = a->items + offset;
    }
    if (i < 0) {
        RecordIndexFailure(i, a->length);
        return;
    }
    const int32_t depth = g_GCRootStack.depth;
    GC_PushRoot(a->holder);
    Property_Write(a->items + i, source, self, i);
    GC_PopRoots(g_GCRootStack.depth - depth);
}

// The failed engine read: the record, result number 0.0.
bool IndexFailed(RValue* result, int32_t i, int32_t length) {
    RecordIndexFailure(i, length);
    RValue_FreeIfCounted(result);
    RValue_FromReal(result, 0.0);
    return false;
}

// Member k of an accessor as the pointer it holds; null when missing.
void* AccessorMember(QXObjectBase* accessor, int32_t k) {
    const RValue* cell = accessor->FindVariableBySlot(k);
    return cell != nullptr && RValue_Kind(cell) == VALUE_PTR ? cell->ptr : nullptr;
}

// The self an accessor runs with: its bound self, else the caller's.
QXObjectBase* AccessorSelf(QXObjectBase* accessor, QXObjectBase* self) {
    auto* bound = static_cast<QXObjectBase*>(AccessorMember(accessor, 0));
    QXObjectBase* target = bound != nullptr ? bound : self;
    if (target == nullptr) Error_Raise("Dynamically bound property called with NULL self");
    return target;
}

void MakeInt64(RValue* v, int32_t i) {
    v->v64 = i;
    v->flags = 0;
    v->kind = VALUE_INT64;
}

}  // namespace

// --- records ---------------------------------------------------------------

RefCountedArray* Array_Create() {
    auto* holder = new GCArrayThing();
    RefCountedArray* a = holder->array;
    if (g_ArrayCopyOnWrite) {
        a->refCount = 1;
        a->ownerStamp = 0;
    }
    return a;
}

RefCountedArray* Array_CopyRange(RefCountedArray* src, int64_t stamp, int32_t start, int32_t count) {
    if (src == nullptr) return nullptr;
    const int32_t length = src->length;
    if (count == kArrayCopyAll) count = length;
    // Callers pass a range inside the source; anything else is cut to it
    // rather than read past the items.
    if (start < 0) start = 0;
    if (start > length) start = length;
    if (count < 0) count = 0;
    if (count > length - start) count = length - start;

    RefCountedArray* copy = Array_Create();
    copy->ownerStamp = stamp;
    if (count > 0) {
        copy->items = static_cast<RValue*>(VN_ALLOC(size_t(count) * sizeof(RValue), true));
        if (copy->items != nullptr) {
            copy->length = count;
            copy->capacity = count;
        }
    }
    const int32_t depth = g_GCRootStack.depth;
    GC_PushRoot(copy->holder);
    for (int32_t k = 0; k < copy->length; ++k) RValue_CopyInit(&copy->items[k], &src->items[start + k]);
    GC_PopRoots(g_GCRootStack.depth - depth);
    if (g_ArrayCopyOnWrite) --src->refCount;
    return copy;
}

// --- compiled code's item access ---------------------------------------------

RValue* Array_WriteSlotSlow(RValue* v, int32_t i) {
    // No item can be made at a negative index, nor at INT32_MAX, whose length
    // would not fit.
    if (i < 0 || i == INT32_MAX) {
        const int32_t length = LengthOf(v);
        RecordIndexFailure(i, length);
        Error_Raise("index out of bounds request %d maximum size is %d", i, length);
        return FreshScratch(&s_writeScratch);
    }
    RefCountedArray* a;
    if (RValue_Kind(v) != VALUE_ARRAY || v->pRefArray == nullptr) {
        a = MakeArray(v);
        a->ownerStamp = g_ArrayOwnerStamp;
        GC_WriteBarrier(ContainerOrGlobal(GC_RootTop()), a->holder);
    } else {
        SplitIfShared(v, GC_RootTop());
        a = v->pRefArray;
    }
    if ((a->flags & kArrayFlagImmutable) != 0) Error_Raise("Unable to write to immutable array");
    if (i >= a->length && !GrowLength(a, i, false)) return FreshScratch(&s_writeScratch);
    return a->items + i;
}

void Array_WriteSlotHolder(RefCountedArray* a) { GC_WriteBarrierUnseen(a->holder); }

RValue* Variable_ArrayWriteSlotPinned(RValue* v, int32_t i) {
    RValue* item = Array_WriteSlotBare(v, i);
    const bool isArray = RValue_Kind(v) == VALUE_ARRAY && v->pRefArray != nullptr;
    GC_PushRoot(isArray ? v->pRefArray->holder : nullptr);
    return item;
}

RValue* Array_ReadSlotFailed(RValue* v, int32_t i) {
    if (RValue_Kind(v) == VALUE_ARRAY) {
        Error_Raise("index out of bounds request %d maximum size is %d", i, LengthOf(v));
    } else {
        Error_Raise("trying to index variable that is not an array");
    }
    return FreshScratch(&s_readScratch);
}

RValue* Array_ItemOrNull(RValue* v, int32_t i) {
    if (RValue_Kind(v) == VALUE_UNSET) {
        Error_Raise("ARRAY argument is unset");
        return nullptr;
    }
    if (RValue_Kind(v) != VALUE_ARRAY || v->pRefArray == nullptr) return nullptr;
    RefCountedArray* a = v->pRefArray;
    return i >= 0 && i < a->length ? a->items + i : nullptr;
}

// --- the engine's indexed access ---------------------------------------------

bool Variable_GetArrayElement(RValue* result, RValue* v, QXObjectBase* self, int32_t i, bool write, bool grow) {
    if (i == kArrayIndexWhole) {
        if (g_ArrayCopyOnWrite && RValue_Kind(v) == VALUE_ARRAY && v->pRefArray != nullptr &&
            v->pRefArray->ownerStamp == 0) {
            v->pRefArray->ownerStamp = g_ArrayOwnerStamp;
        }
        // Through the accessor v holds, else a copy of v.
        Property_Read(result, v, self, i);
        return true;
    }

    RefCountedArray* a = RValue_Kind(v) == VALUE_ARRAY ? v->pRefArray : nullptr;
    if (a == nullptr) {
        if (!write) {
            // An array value without a record has no item in range.
            if (RValue_Kind(v) == VALUE_ARRAY) return IndexFailed(result, i, 0);
            if (!HoldsAccessor(v)) {
                Error_Raise("trying to index a variable which is not an array");
                RValue_Assign(result, v);
                return true;
            }
            Property_Read(result, v, self, i);
            return true;
        }
        a = MakeArray(v);
        // The container is the object whose variable this is.
        GC_WriteBarrier(ContainerOrGlobal(self), a->holder);
    }
    if (a->ownerStamp == 0) a->ownerStamp = g_ArrayOwnerStamp;

    if (i >= 0 && write && grow) {
        if (i >= a->length) {
            if (i == INT32_MAX || !GrowLength(a, i, true)) return IndexFailed(result, i, a->length);
        }
        if (g_ArrayCopyOnWrite && a->ownerStamp != g_ArrayOwnerStamp) {
            a = Array_CopyRange(a, g_ArrayOwnerStamp, 0, kArrayCopyAll);
            v->pRefArray = a;
            GC_WriteBarrier(ContainerOrGlobal(self), a->holder);
        }
    }
    if (i < 0 || i >= a->length) return IndexFailed(result, i, a->length);

    RValue* item = a->items + i;
    if (!write) {
        Property_Read(result, item, self, i);
        g_CurrentArrayHolder = nullptr;
        return true;
    }
    // The write form hands out the item as an array for the next index.
    if (RValue_Kind(item) != VALUE_ARRAY) {
        RefCountedArray* inner = MakeArray(item);
        GC_WriteBarrier(a->holder, inner->holder);
    }
    RValue_FreeIfCounted(result);
    result->ptr = item;
    result->flags = g_ArrayItemRefStamp;
    result->kind = VALUE_PTR;
    g_CurrentArrayHolder = a->holder;
    return true;
}

void Variable_SetArrayElement(RValue* v, const RValue* source, QXObjectBase* self, int32_t i) {
    const bool isArray = RValue_Kind(v) == VALUE_ARRAY;
    if (HoldsAccessor(v) || (!isArray && i == kArrayIndexWhole)) {
        Property_Write(v, source, self, i);
        return;
    }
    if (isArray && i == kArrayIndexWhole) {
        RValue_Assign(v, source);
        return;
    }

    RValue held;
    bool holding = false;
    if (isArray && v->pRefArray != nullptr) {
        SplitIfShared(v, GC_RootTop());
    } else {
        // v[i] = v: keep the old content alive while v becomes an array.
        if (source == v) {
            RValue_CopyInit(&held, source);
            source = &held;
            holding = true;
        }
        RefCountedArray* fresh = MakeArray(v);
        GC_WriteBarrier(ContainerOrGlobal(GC_RootTop()), fresh->holder);
    }
    RefCountedArray* a = v->pRefArray;
    if (a->ownerStamp == 0) a->ownerStamp = g_ArrayOwnerStamp;
    StoreElement(a, source, self, i);
    if (holding) RValue_FreeIfCounted(&held);
}

void Array_SetElement(RValue* a, const RValue* source, QXObjectBase* self, int32_t i) {
    if (RValue_Kind(a) != VALUE_ARRAY || a->pRefArray == nullptr) return;
    StoreElement(a->pRefArray, source, self, i);
}

// --- accessors ---------------------------------------------------------------

void Property_Read(RValue* result, const RValue* slot, QXObjectBase* self, int32_t i) {
    if (!HoldsAccessor(slot)) {
        RValue_Assign(result, slot);
        return;
    }
    QXObjectBase* accessor = slot->pObj;
    QXObjectBase* target = AccessorSelf(accessor, self);
    if (target == nullptr) return;
    auto getter = reinterpret_cast<PropertyAccessorFn>(AccessorMember(accessor, 1));
    if (getter == nullptr) {
        Error_Raise("Unable to get property");
        return;
    }
    // Prototypes hold the accessors of their class; nothing is read there.
    if (target->kind == OBJECT_KIND_PROTOTYPE) return;
    RValue index;
    MakeInt64(&index, i);
    RValue* args[1] = {&index};
    getter(result, target, target, 1, args);
    const uint32_t k = RValue_Kind(result);
    if ((k == VALUE_OBJECT || k == VALUE_ACCESSOR) && result->pObj != nullptr) {
        GC_WriteBarrier(GC_RootTop(), result->pObj);
    } else if (k == VALUE_ARRAY && result->pRefArray != nullptr) {
        GC_WriteBarrier(GC_RootTop(), result->pRefArray->holder);
    }
}

void Property_Write(RValue* slot, const RValue* source, QXObjectBase* self, int32_t i) {
    if (!HoldsAccessor(slot)) {
        RValue_Assign(slot, source);
        return;
    }
    QXObjectBase* accessor = slot->pObj;
    if (accessor->FindVariableBySlot(0) == nullptr || accessor->FindVariableBySlot(2) == nullptr) return;
    auto setter = reinterpret_cast<PropertyAccessorFn>(AccessorMember(accessor, 2));
    if (setter == nullptr) {
        Error_Raise("Unable to set property");
        return;
    }
    QXObjectBase* target = AccessorSelf(accessor, self);
    if (target == nullptr) return;
    RValue index;
    MakeInt64(&index, i);
    RValue* args[2] = {const_cast<RValue*>(source), &index};
    RValue scratch;
    scratch.v64 = 0;
    scratch.flags = 0;
    scratch.kind = VALUE_UNDEFINED;
    // The setter's count is 1: the value; the index follows it.
    setter(&scratch, target, target, 1, args);
    RValue_FreeIfCounted(&scratch);
}

// --- literal -----------------------------------------------------------------

void RValue_NewArrayLiteral(RValue* result, QXObjectBase* self, int32_t n, ...) {
    result->pRefArray = Array_Create();
    result->flags = 0;
    result->kind = VALUE_ARRAY;
    const int64_t savedStamp = g_ArrayOwnerStamp;
    g_ArrayOwnerStamp = 0;
    const int32_t depth = g_GCRootStack.depth;
    GC_PushRoot(self);
    va_list elements;
    va_start(elements, n);
    for (int32_t k = 0; k < n; ++k) Array_SetElement(result, va_arg(elements, const RValue*), nullptr, k);
    va_end(elements);
    GC_PopRoots(g_GCRootStack.depth - depth);
    g_ArrayOwnerStamp = savedStamp;
}
