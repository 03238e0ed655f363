#include <cstring>
#include <vector>

#include "runner/Code/Error.h"
#include "runner/Code/Operators.h"
#include "runner/Support/RandomGenerator.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Support/DsCascade.h"
#include "runner/Support/DsContainers.h"
#include "runner/Support/DsSort.h"

namespace ds_list {

void ZeroItems(RValue* items, int64_t from, int64_t to) {
    if (to > from) std::memset(static_cast<void*>(items + from), 0, size_t(to - from) * sizeof(RValue));
}

struct SortContext {
    const RValue* items;
    int32_t direction;
};

bool SortLess(void* context, int32_t a, int32_t b) {
    const auto* c = static_cast<const SortContext*>(context);
    return RValue_Compare(&c->items[a], &c->items[b], g_DsEpsilon, false) * c->direction < 0;
}

}  // namespace ds_list

CDS_List::~CDS_List() {
    Clear();
    MemoryManager::Free(items);
    items = nullptr;
    capacity = 0;
}

bool CDS_List::Reserve(int64_t needed, int64_t newCapacity) {
    if (needed <= capacity) return true;
    if (needed > kDsMaxItems) {
        Error_Raise("ds_list cannot hold more than %lld items", static_cast<long long>(kDsMaxItems));
        return false;
    }
    if (newCapacity > kDsMaxItems) newCapacity = kDsMaxItems;
    if (newCapacity < needed) newCapacity = needed;
    items = static_cast<RValue*>(
        MemoryManager::ReAlloc(items, size_t(newCapacity) * sizeof(RValue), __FILE__, __LINE__, false));
    ds_list::ZeroItems(items, capacity, newCapacity);
    capacity = static_cast<int32_t>(newCapacity);
    return true;
}

bool CDS_List::Add(const RValue* value) {
    if (count >= capacity) {
        const int64_t grow = capacity / 8 > 16 ? capacity / 8 : 16;
        if (!Reserve(int64_t(count) + 1, int64_t(count) + grow)) return false;
    }
    if (Ds_ValueNeedsProxy(value)) Ds_EnsureProxy(&proxy, DS_KIND_LIST, this);
    Ds_StoreValue(&items[count], value, proxy);
    ++count;
    return true;
}

void CDS_List::Insert(int32_t index, const RValue* value) {
    if (index < 0 || index > count) return;
    const int64_t newCount = int64_t(count) + 1;
    if (newCount >= capacity && !Reserve(newCount, newCount + 16)) return;
    const RValue copy = *value;  // value may live in the moved part
    std::memmove(static_cast<void*>(items + index + 1), items + index, size_t(count - index) * sizeof(RValue));
    ds_list::ZeroItems(items, index, index + 1);
    if (Ds_ValueNeedsProxy(&copy)) Ds_EnsureProxy(&proxy, DS_KIND_LIST, this);
    Ds_StoreValue(&items[index], &copy, proxy);
    ++count;
}

void CDS_List::Delete(int32_t index) {
    if (index < 0 || index >= count) return;
    RValue_FreeIfCounted(&items[index]);
    std::memmove(static_cast<void*>(items + index), items + index + 1, size_t(count - index - 1) * sizeof(RValue));
    ds_list::ZeroItems(items, count - 1, count);
    --count;
}

void CDS_List::Replace(int32_t index, const RValue* value) {
    if (index < 0 || index >= count) {
        Error_Raise("ds_list_replace :: Trying to access an out-of-bounds index [| %d]", index);
        return;
    }
    if (Ds_ValueNeedsProxy(value)) Ds_EnsureProxy(&proxy, DS_KIND_LIST, this);
    Ds_StoreValue(&items[index], value, proxy);
}

void CDS_List::Set(int32_t index, const RValue* value, RValue* old) {
    if (index < 0) {
        Error_Raise("DS_LIST index is negative (%d)\n", index);
        return;
    }
    const RValue copy = *value;
    if (index >= count) {
        const int64_t newCount = int64_t(index) + 1;
        if (newCount >= capacity && !Reserve(newCount, newCount + 16)) return;
        count = static_cast<int32_t>(newCount);
    }
    if (old != nullptr) {
        RValue_CopyInit(old, &items[index]);
        old->kind &= kRValueKindMask;
    }
    if (Ds_ValueNeedsProxy(&copy)) Ds_EnsureProxy(&proxy, DS_KIND_LIST, this);
    Ds_StoreValue(&items[index], &copy, proxy);
}

RValue* CDS_List::GetAt(int32_t index) const { return index >= 0 && index < count ? &items[index] : nullptr; }

int32_t CDS_List::FindIndex(const RValue* value) const {
    for (int32_t i = 0; i < count; ++i)
        if (RValue_Compare(&items[i], value, g_DsEpsilon, false) == 0) return i;
    return -1;
}

void CDS_List::Clear() {
    {
        DsClearScope scope(this);
        for (int32_t i = 0; i < count; ++i) {
            RValue* item = &items[i];
            Ds_CascadeItem(item);
            item->kind &= kRValueKindMask;
            RValue_FreeIfCounted(item);
            item->v64 = 0;
            item->flags = 0;
            item->kind = VALUE_UNDEFINED;
        }
        ds_list::ZeroItems(items, 0, capacity);
        count = 0;
        Ds_DetachProxy(&proxy);
    }
}

void CDS_List::CopyFrom(const CDS_List* source) {
    if (source == this) return;
    if (source == nullptr) {
        Clear();
        return;
    }
    for (int32_t i = 0; i < capacity; ++i) RValue_FreeIfCounted(&items[i]);
    ds_list::ZeroItems(items, 0, capacity);
    if (source->capacity != capacity) {
        items = static_cast<RValue*>(
            MemoryManager::ReAlloc(items, size_t(source->capacity) * sizeof(RValue), __FILE__, __LINE__, false));
        capacity = source->capacity;
        ds_list::ZeroItems(items, 0, capacity);
    }
    if (source->proxy != nullptr) Ds_EnsureProxy(&proxy, DS_KIND_LIST, this);
    for (int32_t i = 0; i < capacity; ++i) Ds_StoreValue(&items[i], &source->items[i], proxy);
    count = source->count;
}

void CDS_List::Shuffle() {
    for (int64_t n = int64_t(count) * 8; n > 0; --n) {
        const int32_t i = Random_Integer(count);
        const int32_t j = Random_Integer(count);
        const RValue t = items[i];
        items[i] = items[j];
        items[j] = t;
    }
}

void CDS_List::Sort(bool ascending) {
    if (count < 2) return;
    std::vector<int32_t> order(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) order[size_t(i)] = i;
    ds_list::SortContext context{items, ascending ? 1 : -1};
    Ds_SortOrder(order, ds_list::SortLess, &context);
    std::vector<RValue> sorted(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) sorted[size_t(i)] = items[order[size_t(i)]];
    std::memcpy(static_cast<void*>(items), sorted.data(), size_t(count) * sizeof(RValue));
}

void CDS_List::MarkAsList(int32_t index) {
    if (index >= 0 && index < count) items[index].kind |= kDsMarkList;
}

void CDS_List::MarkAsMap(int32_t index) {
    if (index >= 0 && index < count) items[index].kind |= kDsMarkMap;
}

bool CDS_List::IsList(int32_t index) const {
    return index >= 0 && index < count && (items[index].kind & kDsMarkList) != 0;
}

bool CDS_List::IsMap(int32_t index) const {
    return index >= 0 && index < count && (items[index].kind & kDsMarkMap) != 0;
}

void CDS_List::MarkValues() const {
    for (int32_t i = 0; i < count; ++i) Ds_MarkStoredValue(&items[i]);
}
