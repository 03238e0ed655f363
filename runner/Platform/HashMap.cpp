/*
 * Implements the parts of the two hash map families that are not inline: entry array handling,
 * growth, insertion and removal. Each insertion or removal turns the key into a non-zero stored
 * hash, walks from its home bucket and keeps the Robin Hood order that the inline lookups rely on
 * to stop early. VariableMap does its own probing here and reports changes to the member caches;
 * the general map's functions mostly compute a hash and hand over to the header's templates. A
 * failed allocation leaves a map usable, on its old array or on the shared empty bucket.
 */
#include "runner/Platform/HashMap.h"

#include <cstring>

#include "runner/Platform/MemberEpoch.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Platform/MurmurHash3.h"

// Start at 1: a cache that was never filled holds epoch 0.
uint64_t g_MemberCellEpoch = 1;
uint64_t g_MemberAddEpoch = 1;
std::atomic<uint64_t> g_MemberDeleteEpoch{0};

// ---------------------------------------------------------------------------
// Entry arrays

namespace {

HashMapAllocFn s_allocOverride = nullptr;

}  // namespace

// Callers use the block without clearing it, so an override must return zero-filled memory or null
// too.
void* HashMap_AllocEntries(size_t bytes) {
    if (s_allocOverride != nullptr) return s_allocOverride(bytes);
    // Zero-filled: every hash starts cleared.
    return MemoryManager::Alloc(bytes, __FILE__, __LINE__, true);
}

// Blocks from the override are still released through MemoryManager::Free, so it must return
// memory which that call accepts.
void HashMap_SetAllocOverride(HashMapAllocFn alloc) { s_allocOverride = alloc; }

alignas(16) unsigned char g_HashMapNoEntries[32] = {};

void HashMap_FreeEntries(void* entries) {
    if (HashMap_HasNoEntries(entries)) return;
    MemoryManager::Free(entries, false);
}

// ---------------------------------------------------------------------------
// Hashes

uint32_t HashMap_HashString(const char* key) {
    // The result can still be 0, which would mark an empty bucket, so callers pass it through
    // HashMap_StoredHash before storing or probing.
    return MurmurHash3_x86_32(key, std::strlen(key), 0) & 0x7FFFFFFFu;
}

// ---------------------------------------------------------------------------
// VariableMap

// (entries names the unused first entries until Rebuild: a null one would
// read as the compact form.)
VariableMap::VariableMap()
    : entries(firstEntries), count(0), compactArea(), capacity(8), mask(0), growThreshold(0), firstEntries() {
    Rebuild();
}

VariableMap::VariableMap(FirstEntriesInside)
    : entries(firstEntries),
      count(0),
      compactArea(),
      capacity(kFirstEntries),
      mask(kFirstEntries - 1),
      growThreshold(hashmap_detail::Threshold(kFirstEntries, 0.6f)),
      firstEntries() {}

// Only the fields are written: the hashes, cell numbers and free cells of
// the compact form and the capacity fields; the cells are written as they
// are handed out.
VariableMap::VariableMap(CompactInBlock)
    : entries(nullptr),
      count(0),
      capacity(kFirstEntries),
      mask(kFirstEntries - 1),
      growThreshold(hashmap_detail::Threshold(kFirstEntries, 0.6f)) {
    // This clears the whole word, including the free-cell byte at its top, so the free cells are
    // set last: (1 << 5) - 1 = 0x1F marks all five as free.
    CompactCells() = 0;
    ClearCompact();
    BlockFreeCells() = uint8_t((1u << kBlockCells) - 1);
}

VariableMap::~VariableMap() {
    if (!EntriesInside()) HashMap_FreeEntries(entries);
}

// Buckets are copied one to one, because both forms use mask 7 and the same probing order. entries
// is set only after the loop: EntryAt decodes the compact form only while it is null.
void VariableMap::Expand() {
    if (entries != nullptr) return;
    Entry* e = BlockEntries();
    for (int32_t i = 0; i < kFirstEntries; ++i) {
        e[i] = EntryAt(i);
    }
    entries = e;
}

void VariableMap::Rebuild() {
    Expand();
    const int32_t wanted = hashmap_detail::NextPowerOfTwo(capacity);
    auto* fresh = static_cast<Entry*>(HashMap_AllocEntries(sizeof(Entry) * static_cast<size_t>(wanted)));
    count = 0;
    if (fresh == nullptr) {
        capacity = 1;
        mask = 0;
        entries = HashMap_NoEntries<Entry>();
        growThreshold = -1;
        return;
    }
    capacity = wanted;
    mask = wanted - 1;
    entries = fresh;
    growThreshold = hashmap_detail::Threshold(wanted, 0.6f);
}

// Eight buckets have threshold 4, so an insertion that finds count at 5 grows the map to 16 with
// threshold 9.
bool VariableMap::Grow() {
    // The new entries first: without them the map stays as it is.
    const int32_t oldCapacity = capacity;
    const int32_t larger = HashMap_HasNoEntries(entries) ? kHashMapCapacityAfterNoEntries
                                                         : hashmap_detail::NextPowerOfTwo(oldCapacity * 2);
    auto* fresh = static_cast<Entry*>(HashMap_AllocEntries(sizeof(Entry) * static_cast<size_t>(larger)));
    if (fresh == nullptr) return false;
    Entry* old = entries;
    capacity = larger;
    mask = larger - 1;
    entries = fresh;
    // Insert counts every entry again. The new threshold is already in place and high enough that
    // these insertions cannot grow the map in turn: even eight entries from a full array of 8 stay
    // below 9.
    count = 0;
    growThreshold = hashmap_detail::Threshold(larger, 0.6f);
    for (int32_t i = 0; i < oldCapacity; ++i) {
        if (old[i].hash != 0) Insert(old[i].key, old[i].value);
    }
    if (!IsInside(old)) HashMap_FreeEntries(old);
    return true;
}

void VariableMap::Insert(int32_t slot, RValue* cell) {
    const uint32_t h = static_cast<uint32_t>(slot) + 1u;
    if (h - 1u >= 0x7FFFFFFFu) return;  // slot < 0 or slot == 2^31 - 1: no distinct hash
    // Must come before any use of entries, which is null in the compact form; even replacing a
    // cell expands the map.
    Expand();
    MemberCache_MemberAdded();
    // A failed growth is tolerated while a bucket is free, since the walk below needs an empty
    // bucket to end on.
    if (count > growThreshold && capacity < hashmap_detail::kMaxCapacity && !Grow() &&
        (count >= capacity || HashMap_HasNoEntries(entries))) {
        // Full (or without entries), and no larger array could be had: only a
        // slot already in the map can take the cell.
        for (int32_t k = 0; k < capacity; ++k) {
            if (entries[k].hash == h) {
                entries[k].value = cell;
                MemberCache_CellsChanged();
            }
        }
        return;
    }
    ++count;
    Entry carried{cell, slot, h};
    const uint32_t m = static_cast<uint32_t>(mask);
    uint32_t i = h & m;
    uint32_t dist = 0;
    // Example with mask 7: slots 7 and 0 (hashes 8 and 1) sit in buckets 0 and 1. Slot 15 (hash
    // 16, home 0) passes bucket 0, then at distance 1 displaces slot 0, which is at distance 0;
    // slot 0 is carried on to bucket 2.
    while (entries[i].hash != 0) {
        Entry& e = entries[i];
        if (e.hash == carried.hash) {  // one hash per slot: same slot
            if (e.value != carried.value) MemberCache_CellsChanged();
            e = carried;
            --count;
            return;
        }
        const uint32_t d = hashmap_detail::Displacement(e.hash, i, m);
        if (d < dist) {
            const Entry resident = e;
            e = carried;
            carried = resident;
            dist = d;
        }
        i = (i + 1) & m;
        ++dist;
    }
    entries[i] = carried;
}

void VariableMap::Remove(int32_t slot) {
    const uint32_t h = static_cast<uint32_t>(slot) + 1u;
    if (entries == nullptr) {
        // Checked first so that removing an absent slot leaves the map compact.
        if (FindEntry(slot) < 0) return;
        Expand();
    }
    const uint32_t m = static_cast<uint32_t>(mask);
    // Each valid slot has its own hash, so equal hashes need no key comparison.
    const int32_t found = hashmap_detail::Probe(entries, m, h, [](const Entry&) { return true; });
    if (found < 0) return;
    MemberCache_CellsChanged();
    uint32_t i = static_cast<uint32_t>(found);
    uint32_t j = (i + 1) & m;
    // Closing the gap keeps later entries reachable, as a lookup stops at an empty bucket. With
    // hashes 8, 16 and 1 in buckets 0 to 2, removing 8 moves 16 to bucket 0 and 1 to bucket 1, and
    // bucket 2 is cleared.
    while (entries[j].hash != 0 && hashmap_detail::Displacement(entries[j].hash, j, m) != 0) {
        entries[i] = entries[j];
        i = j;
        j = (j + 1) & m;
    }
    entries[i].hash = 0;
    --count;
}

// ---------------------------------------------------------------------------
// The general map

template void HashMap_InsertHashed(StringMap*, const char*, int32_t, uint32_t);
template void HashMap_InsertHashed(PointerMap*, void*, void*, uint32_t);
template void HashMap_InsertHashed(IntMap*, int32_t, int64_t, uint32_t);
template void HashMap_RemoveAt(StringMap*, int32_t);
template void HashMap_RemoveAt(PointerMap*, int32_t);
template void HashMap_RemoveAt(IntMap*, int32_t);
template void HashMap_Rebuild(StringMap*);
template void HashMap_Rebuild(PointerMap*);
template void HashMap_Rebuild(IntMap*);

// An equal text has its whole entry replaced, key pointer included, so the new text must stay
// valid as long as the entry does.
void HashMap_InsertString(StringMap* map, const char* key, int32_t value) {
    HashMap_InsertHashed(map, key, value, HashMap_StoredHash(HashMap_HashString(key)));
}

bool HashMap_RemoveString(StringMap* map, const char* key) {
    const int32_t i = HashMap_FindIndex(map, key, HashMap_StoredHash(HashMap_HashString(key)));
    if (i < 0) return false;
    HashMap_RemoveAt(map, i);
    return true;
}

// Pointers within the same 64-byte block share a hash and are told apart by key comparison.
void HashMap_InsertPointer(PointerMap* map, void* key, void* value) {
    HashMap_InsertHashed(map, key, value, HashMap_StoredHash(HashMap_HashPointer(key)));
}

bool HashMap_RemovePointer(PointerMap* map, void* key) {
    const int32_t i = HashMap_FindIndex(map, key, HashMap_StoredHash(HashMap_HashPointer(key)));
    if (i < 0) return false;
    HashMap_RemoveAt(map, i);
    return true;
}

void HashMap_RemovePointerIfSet(PointerMap** map, void* key) {
    if (map == nullptr || *map == nullptr || key == nullptr) return;
    HashMap_RemovePointer(*map, key);
}

// ---------------------------------------------------------------------------
// Owning wrappers

namespace {

template <class Map>
void InitMap(Map* map, int32_t initialCapacity, typename Map::ReleaseFn release) {
    // Rebuild reads this and rounds it up: 5 becomes 8, and 0 or less becomes 1. It frees no
    // earlier array, so a live map must not be initialised again.
    map->capacity = initialCapacity;
    map->count = 0;
    map->entries = nullptr;
    map->release = release;
    HashMap_Rebuild(map);
}

}  // namespace

// IntMap has no destructor; its owner must free the entries.
void HashMap_InitInt(IntMap* map, int32_t initialCapacity) { InitMap<IntMap>(map, initialCapacity, nullptr); }

void HashMap_InsertInt(IntMap* map, int32_t key, int64_t value) {
    HashMap_InsertHashed(map, key, value, HashMap_StoredHash(HashMap_HashInt(key)));
}

StringHashMap::StringHashMap(int32_t initialCapacity, ReleaseFn releaseFn) : StringMap{} {
    InitMap<StringMap>(this, initialCapacity, releaseFn);
}
StringHashMap::~StringHashMap() { HashMap_FreeEntries(entries); }

PointerHashMap::PointerHashMap(int32_t initialCapacity, ReleaseFn releaseFn) : PointerMap{} {
    InitMap<PointerMap>(this, initialCapacity, releaseFn);
}
PointerHashMap::~PointerHashMap() { HashMap_FreeEntries(entries); }

// The hash function stays fixed for the map's life, because growth reuses stored hashes and
// lookups must compute the same ones.
IntHashMap::IntHashMap(int32_t initialCapacity, HashFn hash) : IntMap{}, m_hash(hash ? hash : HashMap_HashInt) {
    InitMap<IntMap>(this, initialCapacity, nullptr);
}
IntHashMap::~IntHashMap() { HashMap_FreeEntries(entries); }

bool IntHashMap::Remove(int32_t key) {
    const int32_t i = HashMap_FindIndex<int32_t, int64_t>(this, key, HashMap_StoredHash(m_hash(key)));
    if (i < 0) return false;
    HashMap_RemoveAt<int32_t, int64_t>(this, i);
    return true;
}
