// The engine's open-addressing hash maps with Robin Hood probing.
//
// Two families share the probing, the 31-bit hashes (0 marks an empty
// bucket), the growth rule at 60 % load and backward-shift removal:
//  - VariableMap: the member map of every script-visible object, slot id to
//    value cell, compared by hash only;
//  - HashMap<K, V>: the general map, keyed by text, by pointer or by int32,
//    with an entry-release callback and an early growth when probes get long.
//
// Lookups are small inline functions and never allocate: they run on every
// member access of compiled scripts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

struct RValue;

// ---------------------------------------------------------------------------
// Hashes and key equality

// Text key: MurmurHash3 x86 32-bit of the bytes without the terminator, seed
// 0, masked to 31 bits.
uint32_t HashMap_HashString(const char* key);
inline bool HashMap_CompareString(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

// Pointer key: (p >> 6) * 7 + 1 in 32 bits (not masked).
inline uint32_t HashMap_HashPointer(const void* p) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p) >> 6) * 7u + 1u;
}
inline bool HashMap_ComparePointer(const void* a, const void* b) { return a == b; }

// Int32 key: 1 + k * 0x9E3779B1 modulo 2^32 (not masked).
inline uint32_t HashMap_HashInt(int32_t key) { return 1u + static_cast<uint32_t>(key) * 0x9E3779B1u; }
inline bool HashMap_CompareInt(int32_t a, int32_t b) { return a == b; }
// The rooms' id maps: 1 - k * 0x61C8864F modulo 2^32 (not masked).
inline uint32_t Hash_Integer(int32_t key) { return 1u - static_cast<uint32_t>(key) * 0x61C8864Fu; }

// The hash kept in a bucket: 31 bits, never 0. A key whose masked hash is 0
// would otherwise look like an empty bucket; it is stored with hash 1 instead
// (such keys then compare by key with the others of hash 1).
inline uint32_t HashMap_StoredHash(uint32_t hash) {
    hash &= 0x7FFFFFFFu;
    return hash + (hash == 0);
}

// Entry arrays: zero-filled blocks from the memory manager.
void* HashMap_AllocEntries(size_t bytes);
void HashMap_FreeEntries(void* entries);
// What a map holds when no entry array could be had for it at its creation
// or rebuild (the memory manager has reported the failure): one shared empty
// bucket that nothing writes. Lookups and walks find nothing in it; the next
// insertion grows the map first (the grow threshold is -1) and is dropped
// while no array can be had. Freeing it does nothing.
extern unsigned char g_HashMapNoEntries[32];
template <class E>
inline E* HashMap_NoEntries() {
    static_assert(sizeof(E) <= sizeof g_HashMapNoEntries, "one entry fits the shared empty bucket");
    return reinterpret_cast<E*>(g_HashMapNoEntries);
}
inline bool HashMap_HasNoEntries(const void* entries) { return entries == static_cast<const void*>(g_HashMapNoEntries); }
// The capacity a map takes when it grows out of the shared empty bucket.
constexpr int32_t kHashMapCapacityAfterNoEntries = 8;
// Tests replace the entry allocation (null restores the memory manager's) to
// see how growth copes with a failed one.
using HashMapAllocFn = void* (*)(size_t bytes);
void HashMap_SetAllocOverride(HashMapAllocFn alloc);

// Visits the occupied entries of an entry array in table order.
template <class E>
class HashMapIterator {
public:
    HashMapIterator(E* p, E* end) : m_p(p), m_end(end) { Skip(); }
    E& operator*() const { return *m_p; }
    E* operator->() const { return m_p; }
    HashMapIterator& operator++() {
        ++m_p;
        Skip();
        return *this;
    }
    bool operator==(const HashMapIterator& o) const { return m_p == o.m_p; }
    bool operator!=(const HashMapIterator& o) const { return m_p != o.m_p; }

private:
    void Skip() {
        while (m_p != m_end && m_p->hash == 0) ++m_p;
    }
    E* m_p;
    E* m_end;
};

namespace hashmap_detail {

// Steps the entry in bucket i stands from its home bucket:
// (capacity - home + i) & mask, which is (i - home) & mask because the
// capacity is a power of two.
inline uint32_t Displacement(uint32_t hash, uint32_t i, uint32_t mask) { return (i - (hash & mask)) & mask; }

// Robin Hood lookup of stored hash h: stops at an empty bucket, at a match, or
// as soon as the walk is longer than the resident's own displacement (an entry
// is never kept farther from home than a richer one it passed). Terminates in
// a full table too: the step count eventually exceeds every displacement.
template <class E, class Match>
inline int32_t Probe(const E* entries, uint32_t mask, uint32_t h, Match match) {
    uint32_t i = h & mask;
    for (uint32_t steps = 0;; ++steps) {
        const uint32_t eh = entries[i].hash;
        if (eh == 0) return -1;
        if (eh == h && match(entries[i])) return static_cast<int32_t>(i);
        if (steps > Displacement(eh, i, mask)) return -1;
        i = (i + 1) & mask;
    }
}

constexpr int32_t kMaxCapacity = 1 << 30;

// Capacities are powers of two from 1 to 2^30.
inline int32_t NextPowerOfTwo(int32_t n) {
    int32_t c = 1;
    while (c < n && c < kMaxCapacity) c <<= 1;
    return c;
}

inline int32_t Threshold(int32_t capacity, float load) {
    return static_cast<int32_t>(static_cast<float>(capacity) * load);
}

}  // namespace hashmap_detail

// ---------------------------------------------------------------------------
// VariableMap: slot id -> value cell

struct VariableMapEntry {
    RValue* value;
    int32_t key;    // variable slot id
    uint32_t hash;  // (slot + 1) & 0x7FFFFFFF; 0 = empty
};

class VariableMap;

// Visits the occupied buckets of a member map in bucket order, in either of
// its forms (for the compact form the entry is made up in the iterator).
template <class E>
class VariableMapIterator {
public:
    VariableMapIterator(const VariableMap* map, int32_t i) : m_map(map), m_i(i) { Skip(); }
    E& operator*() const;
    E* operator->() const { return &**this; }
    VariableMapIterator& operator++() {
        ++m_i;
        Skip();
        return *this;
    }
    bool operator==(const VariableMapIterator& o) const { return m_i == o.m_i; }
    bool operator!=(const VariableMapIterator& o) const { return m_i != o.m_i; }

private:
    inline void Skip();
    const VariableMap* m_map;
    int32_t m_i;
    mutable VariableMapEntry m_made{};
};

class VariableMap {
public:
    using Entry = VariableMapEntry;

    // The compact form of an object's member map, which heads a block of
    // kBlockBytes: while every member has one of the block's kBlockCells
    // cells and a slot with a compact code (see CompactCode), the map keeps
    // its eight buckets, in the usual form's Robin Hood order (CompactPlace),
    // as 16-bit codes and 3-bit cell numbers in the first line of
    // the block (entries is null), with the count and the first two cells
    // beside them: a struct of up to two members is read, made and released
    // in that one line. The other three cells lie in the second line, after
    // the capacity fields. Any other change first expands it (Expand) into
    // entries of the usual form kept in the block's second half, the
    // buckets unchanged; the cells stay where they are.
    struct CompactInBlock {};
    explicit VariableMap(CompactInBlock);
    static constexpr size_t kBlockBytes = 256;
    static constexpr size_t kCompactCellOfAt = 12;   // uint32_t: bits 3b to 3b + 2, bucket b's cell
    static constexpr size_t kBlockFreeCellsAt = 15;  // uint8_t: bit i, cell i is free (the word's top byte)
    static constexpr size_t kCompactHashesAt = 16;   // uint16_t[8] codes, 0 = empty
    static constexpr size_t kCompactHashesEnd = 32;
    static constexpr uint32_t kCompactCellOfMask = 0xFFFFFFu;
    static constexpr int32_t kBlockCells = 5;
    static constexpr size_t kBlockEntriesAt = 128;
    // Cells 0 and 1 end the first line, 2, 3 and 4 follow the capacity
    // fields and fill the second.
    static constexpr uint32_t BlockCellOffset(uint32_t i) { return 32u + 16u * i + 16u * (i >> 1) - 16u * (i >> 2); }
    static constexpr size_t kBlockCellsEnd = 128;
    // The index of the block cell at offset bytes from the map, or -1.
    static int32_t BlockCellIndexAt(uintptr_t offset) {
        if (offset - 32u < 32u) return int32_t((offset - 32u) / 16u);
        if (offset - 80u < 48u) return int32_t(2 + (offset - 80u) / 16u);
        return -1;
    }
    // The 16-bit code a compact bucket keeps for stored hash h (slot + 1),
    // or 0 for a hash the compact form cannot hold: the builtin slots below
    // kCompactLowCodes - 1 keep their hash, the user slots from
    // kCompactUserHash - 1 (VariableNames.h's user base) on theirs moved
    // down to follow them. One code per hash, and back (CompactHashOf).
    static constexpr uint32_t kCompactLowCodes = 4096;
    static constexpr uint32_t kCompactUserHash = 100001;
    static uint32_t CompactCode(uint32_t h) {
        const uint32_t user = h - kCompactUserHash;
        if (user < 0x10000u - kCompactLowCodes) return user + kCompactLowCodes;
        return h < kCompactLowCodes ? h : 0;
    }
    static uint32_t CompactHashOf(uint32_t code) {
        return code < kCompactLowCodes ? code : code - kCompactLowCodes + kCompactUserHash;
    }

    bool IsCompact() const { return entries == nullptr; }
    // Bucket b's code, 0 when empty.
    uint32_t CompactCodeAt(uint32_t bucket) const {
        return reinterpret_cast<const uint16_t*>(reinterpret_cast<uintptr_t>(this) + kCompactHashesAt)[bucket];
    }
    void SetCompactCode(uint32_t bucket, uint32_t code) {
        reinterpret_cast<uint16_t*>(reinterpret_cast<uintptr_t>(this) + kCompactHashesAt)[bucket] = uint16_t(code);
    }
    uint32_t& CompactCells() const {
        return *reinterpret_cast<uint32_t*>(reinterpret_cast<uintptr_t>(this) + kCompactCellOfAt);
    }
    uint32_t CompactCellOf(uint32_t bucket) const { return (CompactCells() >> (3 * bucket)) & 7u; }
    // The bucket of a compact map that holds stored hash h, or -1: the usual
    // form's Robin Hood walk over the codes (a member lies at or after its
    // home bucket and never past one nearer its own home).
    int32_t CompactBucketOf(uint32_t h) const {
        const uint32_t code = CompactCode(h);
        if (code == 0) return -1;
        uint32_t i = h & 7u;
        for (uint32_t steps = 0; steps < uint32_t(kFirstEntries); ++steps) {
            const uint32_t c = CompactCodeAt(i);
            if (c == code) return int32_t(i);
            if (c == 0 || steps > ((i - CompactHashOf(c)) & 7u)) return -1;
            i = (i + 1) & 7u;
        }
        return -1;
    }
    // Enters an absent member (code, a compact code, for stored hash h, with
    // block cell `cell`) where the usual form's Insert would put it: from its
    // home bucket on, taking the place of a member nearer its own home and
    // carrying that one on. A free bucket must exist (a compact map holds at
    // most kBlockCells of its eight).
    void CompactPlace(uint32_t h, uint32_t code, uint32_t cell) {
        uint32_t i = h & 7u;
        for (uint32_t dist = 0;; ++dist, i = (i + 1) & 7u) {
            const uint32_t c = CompactCodeAt(i);
            if (c == 0) {
                SetCompactCode(i, code);
                SetCompactCellOf(i, cell);
                return;
            }
            const uint32_t d = (i - CompactHashOf(c)) & 7u;
            if (d < dist) {
                const uint32_t residentCell = CompactCellOf(i);
                SetCompactCode(i, code);
                SetCompactCellOf(i, cell);
                code = c, cell = residentCell, dist = d;
            }
        }
    }
    void SetCompactCellOf(uint32_t bucket, uint32_t cell) {
        CompactCells() = (CompactCells() & ~(7u << (3 * bucket))) | (cell << (3 * bucket));
    }
    // Block cell i taken for bucket's member: its cell number set and the
    // cell no longer free, in one store of the word that holds both (a
    // narrower store of one part, then the word's load, would make the load
    // wait for the store to reach the cache).
    void TakeBlockCellFor(uint32_t bucket, uint32_t i) {
        uint32_t& w = CompactCells();
        w = (w & ~(7u << (3 * bucket)) & ~(1u << (8 * kBlockFreeCellsOfWord + i))) | (i << (3 * bucket));
    }
    static constexpr uint32_t kBlockFreeCellsOfWord = uint32_t(kBlockFreeCellsAt - kCompactCellOfAt);
    // Every bucket and cell number of the compact form cleared (the free
    // cells are left).
    void ClearCompact() {
        CompactCells() &= ~kCompactCellOfMask;
        std::memset(reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(this) + kCompactHashesAt), 0,
                    kCompactHashesEnd - kCompactHashesAt);
    }
    uint8_t& BlockFreeCells() const {
        return *reinterpret_cast<uint8_t*>(reinterpret_cast<uintptr_t>(this) + kBlockFreeCellsAt);
    }
    RValue* BlockCell(uint32_t i) const {
        return reinterpret_cast<RValue*>(reinterpret_cast<uintptr_t>(this) + BlockCellOffset(i));
    }
    Entry* BlockEntries() const {
        return reinterpret_cast<Entry*>(reinterpret_cast<uintptr_t>(this) + kBlockEntriesAt);
    }
    // The compact form, expanded in place (no-op for the usual form).
    void Expand();
    // An emptied map of a block whose entries lie in the block, back to the
    // compact form (no-op otherwise).
    void CompactIfEmpty() {
        if (count == 0 && entries == BlockEntries()) {
            entries = nullptr;
            ClearCompact();
        }
    }
    // The entry of bucket i (0 <= i < capacity), copied, in either form.
    Entry EntryAt(int32_t i) const {
        if (entries != nullptr) return entries[i];
        const uint32_t code = CompactCodeAt(uint32_t(i));
        if (code == 0) return Entry{nullptr, 0, 0};
        const uint32_t h = CompactHashOf(code);
        return Entry{BlockCell(CompactCellOf(uint32_t(i))), int32_t(h) - 1, h};
    }

    // Capacity 8, count 0, mask 7, grow threshold 4, every hash cleared.
    VariableMap();
    // The same, with the first eight entries kept inside the map itself
    // (firstEntries) instead of a second block: an object's member map, whose
    // lookups then touch one block fewer. Nothing can fail here. The map moves
    // to an allocated array when it grows past them.
    struct FirstEntriesInside {};
    explicit VariableMap(FirstEntriesInside);
    ~VariableMap();
    VariableMap(const VariableMap&) = delete;
    VariableMap& operator=(const VariableMap&) = delete;

    // Value cell of the slot, or null. Valid slots are 0 to 2^31 - 2; for
    // them (slot + 1) is the 31-bit hash. Invalid slots give an unsigned sum
    // that is 0 or above 2^31 - 1 and so never equals a stored hash: they are
    // always absent.
    RValue* Find(int32_t slot) const {
        const uint32_t h = static_cast<uint32_t>(slot) + 1u;
        if (entries == nullptr) {
            // Compact (h = 0, slot -1, has no code and is absent).
            const int32_t i = CompactBucketOf(h);
            return i >= 0 ? BlockCell(CompactCellOf(uint32_t(i))) : nullptr;
        }
        const uint32_t m = static_cast<uint32_t>(mask);
        uint32_t i = h & m;
        for (uint32_t steps = 0;; ++steps) {
            const Entry& e = entries[i];
            if (e.hash == 0) return nullptr;
            if (e.hash == h) return e.value;
            if (steps > hashmap_detail::Displacement(e.hash, i, m)) return nullptr;
            i = (i + 1) & m;
        }
    }

    // Position of the slot's entry in entries, or -1 (as Find).
    int32_t FindEntry(int32_t slot) const {
        const uint32_t h = static_cast<uint32_t>(slot) + 1u;
        if (entries == nullptr) return CompactBucketOf(h);
        const uint32_t m = static_cast<uint32_t>(mask);
        uint32_t i = h & m;
        for (uint32_t steps = 0;; ++steps) {
            const Entry& e = entries[i];
            if (e.hash == 0) return -1;
            if (e.hash == h) return static_cast<int32_t>(i);
            if (steps > hashmap_detail::Displacement(e.hash, i, m)) return -1;
            i = (i + 1) & m;
        }
    }

    // Adds the slot or replaces its cell. Invalid slots (negative, 2^31 - 1)
    // have no distinct hash and are ignored.
    void Insert(int32_t slot, RValue* cell);
    // Removes the slot by backward shift; no-op when absent.
    void Remove(int32_t slot);
    // After the capacity field was set: sets the mask, allocates capacity
    // cleared entries, clears the count, recomputes the grow threshold. The
    // previous entry array is not freed (the caller still holds it, and frees
    // it unless it is firstEntries). A
    // capacity that is not a power of two is rounded up to one. Without an
    // array the map holds the shared empty bucket (HashMap_NoEntries).
    void Rebuild();

    VariableMapIterator<Entry> begin() { return {this, 0}; }
    VariableMapIterator<Entry> end() { return {this, capacity}; }
    VariableMapIterator<const Entry> begin() const { return {this, 0}; }
    VariableMapIterator<const Entry> end() const { return {this, capacity}; }

    // In this order: what a compact map's reads, its members' making and its
    // release touch comes first, in the block's first line (see
    // CompactInBlock), the capacity fields after it.
    Entry* entries;
    int32_t count;
    // The compact form's cell numbers and free cells, hashes and first two
    // cells, reached through the accessors above (unused by the usual form).
    unsigned char compactArea[64 - sizeof(Entry*) - sizeof(int32_t)];
    int32_t capacity;
    int32_t mask;
    int32_t growThreshold;  // trunc(capacity * 0.6f)
    // Storage for the first entries of a map made with FirstEntriesInside;
    // unused otherwise.
    static constexpr int32_t kFirstEntries = 8;
    Entry firstEntries[kFirstEntries];

    // The entries lie in the map or its block (the compact form counts): they
    // are not freed with it.
    bool EntriesInside() const { return IsInside(entries); }
    bool IsInside(const Entry* e) const { return e == firstEntries || e == nullptr || e == BlockEntries(); }

private:
    bool Grow();
};

static_assert(offsetof(VariableMap, count) + sizeof(int32_t) == VariableMap::kCompactCellOfAt &&
                  offsetof(VariableMap, capacity) == 64 && offsetof(VariableMap, firstEntries) == 80,
              "the compact form's fields and its first two cells fill the first line");
static_assert(VariableMap::BlockCellOffset(1) + 16 == 64 && VariableMap::BlockCellOffset(2) == 80 &&
                  VariableMap::BlockCellOffset(3) == 96 &&
                  VariableMap::BlockCellOffset(4) + 16 == VariableMap::kBlockCellsEnd,
              "the cells lie where BlockCellIndexAt finds them");

template <class E>
inline E& VariableMapIterator<E>::operator*() const {
    if (m_map->entries != nullptr) return m_map->entries[m_i];
    m_made = m_map->EntryAt(m_i);
    return m_made;
}

template <class E>
inline void VariableMapIterator<E>::Skip() {
    while (m_i < m_map->capacity &&
           (m_map->entries != nullptr ? m_map->entries[m_i].hash : m_map->CompactCodeAt(uint32_t(m_i))) == 0)
        ++m_i;
}

// ---------------------------------------------------------------------------
// The general map

template <class K, class V>
struct HashMapEntry {
    V value;
    K key;
    uint32_t hash;  // stored hash; 0 = empty
};

// Header layout shared by every instance of the general map.
template <class K, class V>
struct HashMap {
    using Key = K;
    using Value = V;
    using Entry = HashMapEntry<K, V>;
    // Called with (address of the entry's key field, address of the entry)
    // for an entry being replaced or removed, so the owner can free key texts
    // or values. Not called when the map is destroyed.
    using ReleaseFn = void (*)(K* key, Entry* entry);

    int32_t capacity;
    int32_t count;
    int32_t mask;
    int32_t growThreshold;  // trunc(capacity * 0.6f)
    Entry* entries;
    ReleaseFn release;
    int32_t longestProbe;   // longest insertion walk since the last rebuild
    int32_t lowThreshold;   // trunc(capacity * 0.4f)
};

// Key equality per key type.
template <class K>
struct HashMapKey;
template <>
struct HashMapKey<const char*> {
    static bool Equal(const char* a, const char* b) { return HashMap_CompareString(a, b); }
};
template <>
struct HashMapKey<void*> {
    static bool Equal(const void* a, const void* b) { return HashMap_ComparePointer(a, b); }
};
template <>
struct HashMapKey<int32_t> {
    static bool Equal(int32_t a, int32_t b) { return HashMap_CompareInt(a, b); }
};

// Sets the mask, allocates capacity cleared entries, clears the count and the
// longest probe, recomputes both thresholds. Does not free the previous array.
// Without an array the map holds the shared empty bucket (HashMap_NoEntries).
template <class K, class V>
void HashMap_Rebuild(HashMap<K, V>* map) {
    const int32_t capacity = hashmap_detail::NextPowerOfTwo(map->capacity);
    auto* fresh = static_cast<HashMapEntry<K, V>*>(
        HashMap_AllocEntries(sizeof(HashMapEntry<K, V>) * static_cast<size_t>(capacity)));
    map->count = 0;
    map->longestProbe = 0;
    if (fresh == nullptr) {
        map->capacity = 1;
        map->mask = 0;
        map->entries = HashMap_NoEntries<HashMapEntry<K, V>>();
        map->growThreshold = map->lowThreshold = -1;
        return;
    }
    map->capacity = capacity;
    map->mask = capacity - 1;
    map->entries = fresh;
    map->growThreshold = hashmap_detail::Threshold(capacity, 0.6f);
    map->lowThreshold = hashmap_detail::Threshold(capacity, 0.4f);
}

// Bucket index of the key with stored hash h, or -1.
template <class K, class V>
inline int32_t HashMap_FindIndex(const HashMap<K, V>* map, K key, uint32_t h) {
    return hashmap_detail::Probe(map->entries, static_cast<uint32_t>(map->mask), h,
                                 [key](const HashMapEntry<K, V>& e) { return HashMapKey<K>::Equal(e.key, key); });
}

template <class K, class V>
void HashMap_InsertHashed(HashMap<K, V>* map, K key, V value, uint32_t h);

// Doubles the capacity and re-inserts every entry with its stored hash. The
// new entries are had first: when they cannot be, the map is left as it was
// (and stays usable) and the answer is false.
template <class K, class V>
bool HashMap_Grow(HashMap<K, V>* map) {
    const int32_t oldCapacity = map->capacity;
    const int32_t capacity = HashMap_HasNoEntries(map->entries) ? kHashMapCapacityAfterNoEntries
                                                                : hashmap_detail::NextPowerOfTwo(oldCapacity * 2);
    auto* fresh = static_cast<HashMapEntry<K, V>*>(
        HashMap_AllocEntries(sizeof(HashMapEntry<K, V>) * static_cast<size_t>(capacity)));
    if (fresh == nullptr) return false;
    HashMapEntry<K, V>* old = map->entries;
    map->capacity = capacity;
    map->mask = capacity - 1;
    map->entries = fresh;
    map->count = 0;
    map->growThreshold = hashmap_detail::Threshold(capacity, 0.6f);
    map->lowThreshold = hashmap_detail::Threshold(capacity, 0.4f);
    map->longestProbe = 0;
    for (int32_t i = 0; i < oldCapacity; ++i) {
        if (old[i].hash != 0) HashMap_InsertHashed(map, old[i].key, old[i].value, old[i].hash);
    }
    HashMap_FreeEntries(old);
    return true;
}

// Robin Hood insertion of a key with stored hash h (see HashMap_StoredHash):
// adds it, or replaces the entry of an equal key after calling the release
// callback on it.
template <class K, class V>
void HashMap_InsertHashed(HashMap<K, V>* map, K key, V value, uint32_t h) {
    if ((map->count > map->growThreshold || (map->longestProbe >= 17 && map->count > map->lowThreshold)) &&
        map->capacity < hashmap_detail::kMaxCapacity && !HashMap_Grow(map) &&
        (map->count >= map->capacity || HashMap_HasNoEntries(map->entries))) {
        // Full (or without entries), and no larger array could be had (the
        // failure was reported): only an existing key can take the value.
        const int32_t at = HashMap_FindIndex(map, key, h);
        if (at < 0) return;
        HashMapEntry<K, V>& e = map->entries[at];
        if (map->release) map->release(&e.key, &e);
        e = HashMapEntry<K, V>{value, key, h};
        return;
    }
    ++map->count;
    HashMapEntry<K, V> carried{value, key, h};
    const uint32_t mask = static_cast<uint32_t>(map->mask);
    HashMapEntry<K, V>* entries = map->entries;
    uint32_t i = h & mask;
    uint32_t dist = 0;
    int32_t steps = 0;
    while (entries[i].hash != 0) {
        HashMapEntry<K, V>& e = entries[i];
        if (e.hash == carried.hash && HashMapKey<K>::Equal(e.key, carried.key)) {
            if (map->release) map->release(&e.key, &e);
            e = carried;
            --map->count;
            if (steps > map->longestProbe) map->longestProbe = steps;
            return;
        }
        const uint32_t d = hashmap_detail::Displacement(e.hash, i, mask);
        if (d < dist) {
            HashMapEntry<K, V> resident = e;
            e = carried;
            carried = resident;
            dist = d;
        }
        i = (i + 1) & mask;
        ++dist;
        ++steps;
    }
    entries[i] = carried;
    if (steps > map->longestProbe) map->longestProbe = steps;
}

// Removes the entry in bucket i: release callback, then every following entry
// that is away from its home bucket moves back by one.
template <class K, class V>
void HashMap_RemoveAt(HashMap<K, V>* map, int32_t index) {
    HashMapEntry<K, V>* entries = map->entries;
    const uint32_t mask = static_cast<uint32_t>(map->mask);
    uint32_t i = static_cast<uint32_t>(index);
    if (map->release) map->release(&entries[i].key, &entries[i]);
    uint32_t j = (i + 1) & mask;
    while (entries[j].hash != 0 && hashmap_detail::Displacement(entries[j].hash, j, mask) != 0) {
        entries[i] = entries[j];
        i = j;
        j = (j + 1) & mask;
    }
    entries[i].hash = 0;
    --map->count;
}

template <class K, class V>
HashMapIterator<HashMapEntry<K, V>> HashMap_Begin(HashMap<K, V>* map) {
    return {map->entries, map->entries + map->capacity};
}
template <class K, class V>
HashMapIterator<HashMapEntry<K, V>> HashMap_End(HashMap<K, V>* map) {
    return {map->entries + map->capacity, map->entries + map->capacity};
}

// The three keyings. Text keys are stored as given, not copied.
using StringMap = HashMap<const char*, int32_t>;
using PointerMap = HashMap<void*, void*>;
using IntMap = HashMap<int32_t, int64_t>;

extern template void HashMap_InsertHashed(StringMap*, const char*, int32_t, uint32_t);
extern template void HashMap_InsertHashed(PointerMap*, void*, void*, uint32_t);
extern template void HashMap_InsertHashed(IntMap*, int32_t, int64_t, uint32_t);
extern template void HashMap_RemoveAt(StringMap*, int32_t);
extern template void HashMap_RemoveAt(PointerMap*, int32_t);
extern template void HashMap_RemoveAt(IntMap*, int32_t);
extern template void HashMap_Rebuild(StringMap*);
extern template void HashMap_Rebuild(PointerMap*);
extern template void HashMap_Rebuild(IntMap*);

void HashMap_InsertString(StringMap* map, const char* key, int32_t value);
// The value stored for the text, or -1 when absent.
inline int32_t HashMap_FindString(const StringMap* map, const char* key) {
    const int32_t i = HashMap_FindIndex(map, key, HashMap_StoredHash(HashMap_HashString(key)));
    return i < 0 ? -1 : map->entries[i].value;
}
bool HashMap_RemoveString(StringMap* map, const char* key);

void HashMap_InsertPointer(PointerMap* map, void* key, void* value);
// Removes the key when present; true when it was.
bool HashMap_RemovePointer(PointerMap* map, void* key);
// As HashMap_RemovePointer through the address of the map pointer; a null
// map or a null key is ignored.
void HashMap_RemovePointerIfSet(PointerMap** map, void* key);

// Int32 keys with HashMap_HashInt: an empty map of the capacity (rounded up
// to a power of two, no release callback); insertion; the bucket of a key
// or -1.
void HashMap_InitInt(IntMap* map, int32_t initialCapacity);
void HashMap_InsertInt(IntMap* map, int32_t key, int64_t value);
inline int32_t HashMap_FindInt(const IntMap* map, int32_t key) {
    return HashMap_FindIndex(map, key, HashMap_StoredHash(HashMap_HashInt(key)));
}

// ---------------------------------------------------------------------------
// Owning wrappers: construct with a capacity (rounded up to a power of two),
// free the entry array on destruction.

class StringHashMap : public StringMap {
public:
    explicit StringHashMap(int32_t initialCapacity = 8, ReleaseFn releaseFn = nullptr);
    ~StringHashMap();
    StringHashMap(const StringHashMap&) = delete;
    StringHashMap& operator=(const StringHashMap&) = delete;

    int32_t* Find(const char* key) {
        const int32_t i = HashMap_FindIndex<const char*, int32_t>(this, key, HashMap_StoredHash(HashMap_HashString(key)));
        return i < 0 ? nullptr : &entries[i].value;
    }
    void Insert(const char* key, int32_t value) { HashMap_InsertString(this, key, value); }
    bool Remove(const char* key) { return HashMap_RemoveString(this, key); }
    int32_t Count() const { return count; }

    HashMapIterator<Entry> begin() { return HashMap_Begin<const char*, int32_t>(this); }
    HashMapIterator<Entry> end() { return HashMap_End<const char*, int32_t>(this); }
};

class PointerHashMap : public PointerMap {
public:
    explicit PointerHashMap(int32_t initialCapacity = 8, ReleaseFn releaseFn = nullptr);
    ~PointerHashMap();
    PointerHashMap(const PointerHashMap&) = delete;
    PointerHashMap& operator=(const PointerHashMap&) = delete;

    void** Find(void* key) {
        const int32_t i = HashMap_FindIndex<void*, void*>(this, key, HashMap_StoredHash(HashMap_HashPointer(key)));
        return i < 0 ? nullptr : &entries[i].value;
    }
    void Insert(void* key, void* value) { HashMap_InsertPointer(this, key, value); }
    bool Remove(void* key) { return HashMap_RemovePointer(this, key); }
    int32_t Count() const { return count; }

    HashMapIterator<Entry> begin() { return HashMap_Begin<void*, void*>(this); }
    HashMapIterator<Entry> end() { return HashMap_End<void*, void*>(this); }
};

// Int32 keys with the hash function the owner gives (HashMap_HashInt by
// default).
class IntHashMap : public IntMap {
public:
    using HashFn = uint32_t (*)(int32_t);

    explicit IntHashMap(int32_t initialCapacity = 8, HashFn hash = HashMap_HashInt);
    ~IntHashMap();
    IntHashMap(const IntHashMap&) = delete;
    IntHashMap& operator=(const IntHashMap&) = delete;

    int64_t* Find(int32_t key) {
        const int32_t i = HashMap_FindIndex<int32_t, int64_t>(this, key, HashMap_StoredHash(m_hash(key)));
        return i < 0 ? nullptr : &entries[i].value;
    }
    void Insert(int32_t key, int64_t value) {
        HashMap_InsertHashed<int32_t, int64_t>(this, key, value, HashMap_StoredHash(m_hash(key)));
    }
    bool Remove(int32_t key);
    int32_t Count() const { return count; }

    HashMapIterator<Entry> begin() { return HashMap_Begin<int32_t, int64_t>(this); }
    HashMapIterator<Entry> end() { return HashMap_End<int32_t, int64_t>(this); }

private:
    HashFn m_hash;
};
