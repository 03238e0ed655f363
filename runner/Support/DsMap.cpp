#include <cstring>

#include "runner/Code/Conversion.h"
#include "runner/Code/Error.h"
#include "runner/Code/Operators.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Support/DsCascade.h"
#include "runner/Support/DsContainers.h"

namespace ds_map {


constexpr uint32_t kInitialIndexSize = 16;
// The most pairs a map reserves at creation.
constexpr int32_t kMaxReserve = 1024;

uint32_t HashBytes(const void* p, size_t n) { return CRC32_Update(0xFFFFFFFFu, p, n); }

void ReleaseToUndefined(RValue* v) {
    v->kind &= kRValueKindMask;
    RValue_FreeIfCounted(v);
    v->v64 = 0;
    v->flags = 0;
    v->kind = VALUE_UNDEFINED;
}

bool IsLegalKey(const RValue* key) {
    switch (RValue_Kind(key)) {
        case VALUE_NUMBER: case VALUE_STRING: case VALUE_ARRAY: case VALUE_PTR: case VALUE_UNDEFINED:
        case VALUE_OBJECT: case VALUE_INT32: case VALUE_INT64: case VALUE_BOOL: case VALUE_REF:
            return true;
        default:
            return false;
    }
}

void IndexInsert(DsHashMap& t, DsMapElement* e) {
    DsMapElement** link = &t.index[e->hash & t.indexMask];
    while (*link != nullptr) link = &(*link)->indexNext;
    e->indexNext = nullptr;
    *link = e;
}

void IndexRemove(DsHashMap& t, DsMapElement* e) {
    for (DsMapElement** link = &t.index[e->hash & t.indexMask]; *link != nullptr; link = &(*link)->indexNext) {
        if (*link == e) {
            *link = e->indexNext;
            return;
        }
    }
}

// Rebuilt in iteration order, so elements of one full hash keep their chain
// order in the index.
void IndexRebuild(DsHashMap& t, uint32_t size) {
    // A reserved map's first index is freed with its buckets.
    if (!t.indexWithBuckets) MemoryManager::Free(t.index);
    t.indexWithBuckets = false;
    t.index = static_cast<DsMapElement**>(VN_ALLOC(size_t(size) * sizeof(DsMapElement*), true));
    t.indexMask = size - 1;
    for (int32_t b = 0; b <= t.mask; ++b)
        for (DsMapElement* e = t.buckets[b].head; e != nullptr; e = e->next) IndexInsert(t, e);
}

// The element after e in iteration order.
DsMapElement* NextInOrder(const DsHashMap& t, const DsMapElement* e) {
    if (e->next != nullptr) return e->next;
    for (int32_t b = static_cast<int32_t>(e->hash & static_cast<uint32_t>(t.mask)) + 1; b <= t.mask; ++b)
        if (t.buckets[b].head != nullptr) return t.buckets[b].head;
    return nullptr;
}

}  // namespace ds_map

uint32_t DsKey_Hash(const RValue* key) {
    switch (RValue_Kind(key)) {
        case VALUE_STRING: {
            const char* text = key->pRefString != nullptr ? RefCountedString_Text(key->pRefString) : "";
            return ds_map::HashBytes(text, std::strlen(text));
        }
        case VALUE_ARRAY: case VALUE_PTR: case VALUE_VEC3: case VALUE_OBJECT: case VALUE_VEC4: case VALUE_VEC44:
        case VALUE_ACCESSOR:
            return ds_map::HashBytes(&key->v64, 8);
        case VALUE_UNDEFINED:
        case VALUE_UNSET:
            return 0;
        case VALUE_NUMBER:
            return ds_map::HashBytes(&key->val, 8);
        default: {
            RValue plain = *key;
            plain.kind &= kRValueKindMask;
            const double d = RValue_ToReal(&plain);
            return ds_map::HashBytes(&d, 8);
        }
    }
}

CDS_Map::CDS_Map(int32_t buckets, int32_t reserved) {
    if (buckets < 1) buckets = kDsMapDefaultBuckets;
    if (buckets > kDsMapMaxBuckets) buckets = kDsMapMaxBuckets;
    table.mask = buckets - 1;
    table.count = 0;
    table.index = nullptr;
    table.indexMask = 0;
    table.indexWithBuckets = false;
    if (reserved <= 0) {
        table.buckets = static_cast<DsMapBucket*>(VN_ALLOC(size_t(buckets) * sizeof(DsMapBucket), true));
        return;
    }
    reserveCount = reserved < ds_map::kMaxReserve ? reserved : ds_map::kMaxReserve;
    reserve = VN_ALLOC(size_t(reserveCount) * sizeof(DsMapElement), false);
    // An index as large as the reserve (it grows only past it), made with
    // the buckets in one block: a map made for a known set of keys costs one
    // allocation less.
    uint32_t size = 1;
    while (size < uint32_t(reserveCount)) size *= 2;
    const size_t bucketBytes = size_t(buckets) * sizeof(DsMapBucket);
    auto* block = static_cast<uint8_t*>(VN_ALLOC(bucketBytes + size_t(size) * sizeof(DsMapElement*), true));
    table.buckets = reinterpret_cast<DsMapBucket*>(block);
    table.index = reinterpret_cast<DsMapElement**>(block + bucketBytes);
    table.indexMask = size - 1;
    table.indexWithBuckets = true;
}

CDS_Map::~CDS_Map() {
    Clear();
    if (!table.indexWithBuckets) MemoryManager::Free(table.index);
    MemoryManager::Free(table.buckets);
    MemoryManager::Free(reserve);
    table.buckets = nullptr;
    table.index = nullptr;
    reserve = nullptr;
}

void CDS_Map::FreeElement(DsMapElement* e) {
    const auto first = reinterpret_cast<uintptr_t>(reserve);
    const auto at = reinterpret_cast<uintptr_t>(e);
    if (first != 0 && at >= first && at < first + size_t(reserveCount) * sizeof(DsMapElement)) return;
    MemoryManager::Free(e);
}

DsMapElement* CDS_Map::FindElement(const RValue* key, uint32_t hash) const {
    if (table.index == nullptr) return nullptr;
    for (DsMapElement* e = table.index[hash & table.indexMask]; e != nullptr; e = e->indexNext) {
        if (e->hash == hash && RValue_Compare(&e->pair->key, key, g_DsEpsilon, false) == 0) return e;
    }
    return nullptr;
}

DsMapPair* CDS_Map::Find(const RValue* key) const {
    DsMapElement* e = FindElement(key, DsKey_Hash(key));
    return e != nullptr ? e->pair : nullptr;
}

void CDS_Map::Append(const RValue* key, const RValue* value, uint32_t hash) {
    DsMapElement* e;
    if (reserveUsed < reserveCount) {
        // Every field is written below.
        e = static_cast<DsMapElement*>(reserve) + reserveUsed++;
    } else {
        e = static_cast<DsMapElement*>(VN_ALLOC(sizeof(DsMapElement), true));
    }
    e->hash = hash;
    Ds_CopyValue(&e->pair->key, key, proxy);
    Ds_CopyValue(&e->pair->value, value, proxy);
    DsMapBucket& bucket = table.buckets[hash & static_cast<uint32_t>(table.mask)];
    e->prev = bucket.tail;
    e->next = nullptr;
    if (bucket.tail != nullptr) {
        bucket.tail->next = e;
    } else {
        bucket.head = e;
    }
    bucket.tail = e;
    ++table.count;
    if (table.index == nullptr) {
        ds_map::IndexRebuild(table, ds_map::kInitialIndexSize);
    } else if (static_cast<uint32_t>(table.count) > table.indexMask + 1) {
        ds_map::IndexRebuild(table, (table.indexMask + 1) * 2);
    } else {
        ds_map::IndexInsert(table, e);
    }
}

bool CDS_Map::Add(const RValue* key, const RValue* value) {
    const uint32_t hash = DsKey_Hash(key);
    if (FindElement(key, hash) != nullptr) return false;
    const RValue k = *key;
    const RValue v = *value;
    if (Ds_ValueNeedsProxy(&k) || Ds_ValueNeedsProxy(&v)) Ds_EnsureProxy(&proxy, DS_KIND_MAP, this);
    Append(&k, &v, hash);
    return true;
}

void CDS_Map::AddNew(const RValue* key, uint32_t hash, const RValue* value) {
    const RValue k = *key;
    const RValue v = *value;
    if (Ds_ValueNeedsProxy(&k) || Ds_ValueNeedsProxy(&v)) Ds_EnsureProxy(&proxy, DS_KIND_MAP, this);
    Append(&k, &v, hash);
}

bool CDS_Map::AddText(const char* key, double real, const char* text) {
    RValue k;
    RValue_InitString(&k, key);
    RValue v;
    if (text != nullptr) {
        RValue_InitString(&v, text);
    } else {
        RValue_FromReal(&v, real);
    }
    const bool added = Add(&k, &v);
    RValue_FreeIfCounted(&k);
    RValue_FreeIfCounted(&v);
    return added;
}

void CDS_Map::Set(const RValue* key, const RValue* value, RValue* old) {
    if (!ds_map::IsLegalKey(key)) Error_Raise("Illegal key type for ds_map");
    const RValue k = *key;
    const RValue v = *value;
    const uint32_t hash = DsKey_Hash(&k);
    if (Ds_ValueNeedsProxy(&k) || Ds_ValueNeedsProxy(&v)) Ds_EnsureProxy(&proxy, DS_KIND_MAP, this);
    DsMapElement* e = FindElement(&k, hash);
    if (e != nullptr) {
        if (old != nullptr) RValue_CopyInit(old, &e->pair->value);
        Ds_StoreValue(&e->pair->key, &k, proxy);
        Ds_StoreValue(&e->pair->value, &v, proxy);
        return;
    }
    if (old != nullptr) RValue_CopyInit(old, &v);
    Append(&k, &v, hash);
}

bool CDS_Map::Replace(const RValue* key, const RValue* value) {
    const RValue k = *key;
    const RValue v = *value;
    const uint32_t hash = DsKey_Hash(&k);
    if (Ds_ValueNeedsProxy(&k) || Ds_ValueNeedsProxy(&v)) Ds_EnsureProxy(&proxy, DS_KIND_MAP, this);
    DsMapElement* e = FindElement(&k, hash);
    if (e != nullptr) {
        Ds_StoreValue(&e->pair->value, &v, proxy);
        return true;
    }
    Append(&k, &v, hash);
    return false;
}

void CDS_Map::Delete(const RValue* key) {
    DsMapElement* e = FindElement(key, DsKey_Hash(key));
    if (e == nullptr) return;
    DsMapBucket& bucket = table.buckets[e->hash & static_cast<uint32_t>(table.mask)];
    if (e->prev != nullptr) {
        e->prev->next = e->next;
    } else {
        bucket.head = e->next;
    }
    if (e->next != nullptr) {
        e->next->prev = e->prev;
    } else {
        bucket.tail = e->prev;
    }
    ds_map::IndexRemove(table, e);
    --table.count;
    ds_map::ReleaseToUndefined(&e->pair->key);
    ds_map::ReleaseToUndefined(&e->pair->value);
    FreeElement(e);
}

DsMapPair* CDS_Map::FindFirst() const {
    for (int32_t b = 0; b <= table.mask; ++b)
        if (table.buckets[b].head != nullptr) return table.buckets[b].head->pair;
    return nullptr;
}

DsMapPair* CDS_Map::FindLast() const {
    for (int32_t b = table.mask; b >= 0; --b)
        if (table.buckets[b].tail != nullptr) return table.buckets[b].tail->pair;
    return nullptr;
}

DsMapPair* CDS_Map::FindNext(const RValue* key) const {
    DsMapElement* e = FindElement(key, DsKey_Hash(key));
    if (e == nullptr) return nullptr;
    DsMapElement* next = ds_map::NextInOrder(table, e);
    return next != nullptr ? next->pair : nullptr;
}

DsMapPair* CDS_Map::FindPrevious(const RValue* key) const {
    // A walk without the hash test: keys equal within the epsilon match here.
    DsMapPair* previous = nullptr;
    for (int32_t b = 0; b <= table.mask; ++b) {
        for (DsMapElement* e = table.buckets[b].head; e != nullptr; e = e->next) {
            if (RValue_Compare(&e->pair->key, key, g_DsEpsilon, false) == 0) return previous;
            previous = e->pair;
        }
    }
    return nullptr;
}

void CDS_Map::ReleaseAll() {
    for (int32_t b = 0; b <= table.mask; ++b) {
        DsMapElement* e = table.buckets[b].head;
        while (e != nullptr) {
            DsMapElement* next = e->next;
            ds_map::ReleaseToUndefined(&e->pair->key);
            ds_map::ReleaseToUndefined(&e->pair->value);
            FreeElement(e);
            e = next;
        }
        table.buckets[b].head = nullptr;
        table.buckets[b].tail = nullptr;
    }
    table.count = 0;
    reserveUsed = 0;
    if (table.index != nullptr) std::memset(table.index, 0, size_t(table.indexMask + 1) * sizeof(DsMapElement*));
}

void CDS_Map::Clear() {
    DsClearScope scope(this);
    ForEach([](DsMapPair* pair) {
        Ds_CascadeItem(&pair->value);
        pair->value.kind &= kRValueKindMask;
    });
    ReleaseAll();
    Ds_DetachProxy(&proxy);
}

void CDS_Map::CopyFrom(const CDS_Map* source) {
    if (source == this) return;
    ReleaseAll();
    if (source == nullptr) return;
    if (source->proxy != nullptr) Ds_EnsureProxy(&proxy, DS_KIND_MAP, this);
    source->ForEach([this](DsMapPair* pair) { Append(&pair->key, &pair->value, DsKey_Hash(&pair->key)); });
}

void CDS_Map::MarkValues() const {
    ForEach([](DsMapPair* pair) {
        Ds_MarkStoredValue(&pair->key);
        Ds_MarkStoredValue(&pair->value);
    });
}
