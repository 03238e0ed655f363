// The vector sprite cache: per-shape Robin Hood maps of entries, variant
// lists, the global least-recently-used list, eviction and pruning.
#include "runner/Sprite/VectorCache.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "runner/Graphics/Graphics.h"
#include "runner/Sprite/VectorData.h"

// Hands out reusable vertex buffers and makes room for new ones by dropping those left unused
// longest. VectorCache_Acquire drives it: it finds the entry for a colour transform in the shape's
// map, picks a variant by scale, and on a miss calls VectorCache_Evict before it builds. A variant
// hangs on its entry's list and on the global list; detaching takes it off the first only, and its
// bytes stay in used until it is freed. The global list must keep the order of lastUsed, because
// the eviction loops stop at the first variant that is too young.
VectorCacheState g_VectorCache;

struct VectorCacheMap {
    struct Slot {
        VectorCacheEntry* entry;
        // Bit 31 keeps a real hash of 0 apart from an empty slot; code that wants the home slot
        // masks it off again.
        uint32_t hash;  // 31-bit hash with bit 31 set; 0: empty
    };
    Slot* slots = nullptr;
    int32_t capacity = 0;
    int32_t count = 0;
};

namespace {

// The frame loop's counter, which ages the variants (VectorCache_SetFrameSource).
int64_t (*s_frameSource)() = nullptr;

int64_t FrameNow() { return s_frameSource != nullptr ? s_frameSource() : 0; }

// Must be a power of two: slots are found by masking with capacity - 1, and growth only doubles
// it.
constexpr int32_t kInitialCapacity = 8;
constexpr int32_t kGrowProbe = 17;

// Adds the two halves of the key and keeps 31 bits, so key 0x0000000100000002 gives 3.
uint32_t HashOf(uint64_t key) { return uint32_t(((key >> 32) + (key & 0xFFFFFFFFu)) & 0x7FFFFFFFu); }

// Keeps the low 16 bits of each value, multipliers in 0..3 and offsets in 4..7; an offset of -1 is
// stored as 65535. Lookup and insertion both go through here, so they compare like with like.
void Colours(uint16_t out[8], const int32_t mul[4], const int32_t add[4]) {
    for (int c = 0; c < 4; ++c) out[c] = uint16_t(mul[c]), out[4 + c] = uint16_t(add[c]);
}

// The fill above which an insertion doubles the map first: 4 for a capacity of 8, so the sixth
// entry moves it to 16.
int32_t GrowAt(int32_t capacity) { return int32_t(double(capacity) * 0.6); }
// The map never shrinks; this is the fill that must be passed before a long probe alone may double
// it, 3 for a capacity of 8.
int32_t ShrinkAt(int32_t capacity) { return int32_t(double(capacity) * 0.4); }

// How far a slot lies past the home slot of the hash in it, wrapping at the end. With capacity 8,
// home 6 and slot 1 this is (1 + 8 - 6) & 7 = 3.
int32_t Distance(const VectorCacheMap* m, uint32_t slot, uint32_t hash) {
    const uint32_t home = (hash & 0x7FFFFFFFu) & uint32_t(m->capacity - 1);
    return int32_t((slot + uint32_t(m->capacity) - home) & uint32_t(m->capacity - 1));
}

void Rehash(VectorCacheMap* m, int32_t capacity);

// Places e; false when the probe ran to kGrowProbe and the map should grow.
bool Place(VectorCacheMap* m, VectorCacheEntry* e, bool mayGrow) {
    // Needs at least one empty slot or the loop would not end; the growth rule in
    // VectorCacheMap_Insert sees to that.
    uint32_t hash = HashOf(e->key) | 0x80000000u;
    VectorCacheEntry* carry = e;
    uint32_t i = (hash & 0x7FFFFFFFu) & uint32_t(m->capacity - 1);
    int32_t dist = 0;
    for (;;) {
        VectorCacheMap::Slot& s = m->slots[i];
        if (s.hash == 0) {
            s = {carry, hash};
            ++m->count;
            return true;
        }
        const int32_t theirs = Distance(m, i, s.hash);
        // The entry nearer its home gives up the slot and is carried on instead. This keeps
        // distances ordered along a run, which lets VectorCacheMap_Find stop early.
        if (theirs < dist) {
            std::swap(s.entry, carry);
            std::swap(s.hash, hash);
            dist = theirs;
        }
        ++dist;
        // Giving up is allowed only while the new entry itself is carried. After a swap the
        // carried entry is an older one that is in no slot, and returning would lose it.
        if (mayGrow && dist >= kGrowProbe && carry == e && m->count > ShrinkAt(m->capacity)) return false;
        i = (i + 1) & uint32_t(m->capacity - 1);
    }
}

// Moves the slots, not the entries, so pointers to entries stay valid. Place counts each entry
// again, hence the reset to 0, and with mayGrow false it cannot refuse one.
void Rehash(VectorCacheMap* m, int32_t capacity) {
    VectorCacheMap::Slot* old = m->slots;
    const int32_t oldCapacity = m->capacity;
    m->slots = new VectorCacheMap::Slot[size_t(capacity)]();
    m->capacity = capacity;
    m->count = 0;
    for (int32_t i = 0; i < oldCapacity; ++i)
        if (old[i].hash != 0) Place(m, old[i].entry, false);
    delete[] old;
}

// v must be off the global list; on an empty list it becomes both ends.
void LinkNewest(VectorCacheVariant* v) {
    VectorCacheState& c = g_VectorCache;
    v->olderGlobal = c.newest;
    v->newerGlobal = nullptr;
    if (c.newest != nullptr) c.newest->newerGlobal = v;
    c.newest = v;
    if (c.oldest == nullptr) c.oldest = v;
}

// v must be on the global list: with both links null it is taken for the sole member, and both
// ends are cleared.
void UnlinkGlobal(VectorCacheVariant* v) {
    VectorCacheState& c = g_VectorCache;
    if (v->olderGlobal != nullptr) v->olderGlobal->newerGlobal = v->newerGlobal;
    else c.oldest = v->newerGlobal;
    if (v->newerGlobal != nullptr) v->newerGlobal->olderGlobal = v->olderGlobal;
    else c.newest = v->olderGlobal;
    v->olderGlobal = v->newerGlobal = nullptr;
}

// Changes neither the owner nor its count, so VectorCache_Acquire can use it to move a variant
// within its entry. For a detached variant it does nothing.
void UnlinkOwner(VectorCacheVariant* v) {
    VectorCacheEntry* e = v->owner;
    if (v->prev != nullptr) v->prev->next = v->next;
    else if (e != nullptr) e->first = v->next;
    if (v->next != nullptr) v->next->prev = v->prev;
    v->prev = v->next = nullptr;
}

// Detaches v (its emptied entry freed unless protected), releases its
// buffer and frees it; the bytes it counted.
int64_t FreeVariant(VectorCacheVariant* v, VectorCacheEntry* protectedEntry) {
    // The caller must take the returned sum off used; only variantCount is adjusted here. It is
    // worked out first because v is gone by the end.
    const int64_t bytes = int64_t(v->byteSize) + kVectorCacheVariantOverhead;
    if (v->owner != nullptr) VectorCache_DetachVariant(v->owner->map, v, v->owner != protectedEntry);
    UnlinkGlobal(v);
    if (v->buffer != nullptr) Graphics::DeleteDeviceVertexBuffer(v->buffer);
    delete v;
    --g_VectorCache.variantCount;
    return bytes;
}

}  // namespace

// Packs the offsets and rotates them left by 8 bits, so that equal multipliers and offsets do not
// cancel in the XOR. Multipliers of 256 with zero offsets give 0x0100010001000100, whose hash
// 0x02000200 has home slot 0 of 8; textured sets the lowest bit and leads to slot 1. Different
// transforms can share a key, so a match needs the colours compared too.
uint64_t VectorCache_Key(const int32_t mul[4], const int32_t add[4], bool textured) {
    uint16_t c[8];
    Colours(c, mul, add);
    const uint64_t off = (((uint64_t(c[4]) << 16 | c[5]) << 16 | c[6]) << 16) | c[7];
    const uint64_t rot = (off << 8) | (off >> 56);
    const uint64_t m = ((uint64_t(c[0]) << 32 | uint64_t(c[1]) << 16 | c[2]) << 16) | (c[3] & 0xFFFFu);
    return rot ^ m ^ (textured ? 1u : 0u);
}

VectorCacheMap* VectorCacheMap_Init() {
    auto* m = new VectorCacheMap();
    m->slots = new VectorCacheMap::Slot[kInitialCapacity]();
    m->capacity = kInitialCapacity;
    return m;
}

int32_t VectorCacheMap_Count(const VectorCacheMap* map) { return map != nullptr ? map->count : 0; }
int32_t VectorCacheMap_Capacity(const VectorCacheMap* map) { return map != nullptr ? map->capacity : 0; }

VectorCacheEntry* VectorCacheMap_Find(VectorCacheMap* m, const int32_t mul[4], const int32_t add[4], bool textured) {
    if (m == nullptr) return nullptr;
    uint16_t c[8];
    Colours(c, mul, add);
    const uint32_t hash = HashOf(VectorCache_Key(mul, add, textured)) | 0x80000000u;
    uint32_t i = (hash & 0x7FFFFFFFu) & uint32_t(m->capacity - 1);
    for (int32_t dist = 0; dist < m->capacity; ++dist) {
        const VectorCacheMap::Slot& s = m->slots[i];
        // An entry nearer its home than this probe shows that the wanted one is absent, since
        // Place would have put it here.
        if (s.hash == 0 || Distance(m, i, s.hash) < dist) return nullptr;
        if (s.hash == hash && s.entry->textured == uint8_t(textured) &&
            std::memcmp(s.entry->colours, c, sizeof c) == 0)
            return s.entry;
        i = (i + 1) & uint32_t(m->capacity - 1);
    }
    return nullptr;
}

VectorCacheEntry* VectorCacheMap_Insert(VectorCacheMap* m, const int32_t mul[4], const int32_t add[4],
                                        bool textured) {
    // Does not look for a duplicate, so the caller must have tried VectorCacheMap_Find first.
    auto* e = new VectorCacheEntry();
    e->key = VectorCache_Key(mul, add, textured);
    e->textured = textured ? 1 : 0;
    Colours(e->colours, mul, add);
    e->map = m;
    if (m->count > GrowAt(m->capacity)) Rehash(m, m->capacity * 2);
    // The doubling ends even when many hashes are equal: once the count is no more than ShrinkAt,
    // Place accepts a probe of any length.
    while (!Place(m, e, true)) {
        // A run of kGrowProbe: the new entry is not placed yet; twice the
        // size, then again.
        Rehash(m, m->capacity * 2);
    }
    return e;
}

// Matches by pointer, not by colours, and leaves the entry itself to the caller to delete.
bool VectorCacheMap_Remove(VectorCacheMap* m, VectorCacheEntry* e) {
    if (m == nullptr) return false;
    const uint32_t hash = HashOf(e->key) | 0x80000000u;
    uint32_t i = (hash & 0x7FFFFFFFu) & uint32_t(m->capacity - 1);
    for (int32_t dist = 0; dist < m->capacity; ++dist) {
        VectorCacheMap::Slot& s = m->slots[i];
        if (s.hash == 0) return false;
        if (s.entry == e) {
            // Backward shift: later slots of the run move back one place
            // until an empty slot or one at its home position.
            uint32_t hole = i;
            for (;;) {
                const uint32_t next = (hole + 1) & uint32_t(m->capacity - 1);
                VectorCacheMap::Slot& n = m->slots[next];
                if (n.hash == 0 || Distance(m, next, n.hash) == 0) break;
                // Example: slots 2 and 3 hold entries with home 2, and slot 4 one with home 4.
                // Removing the first moves the second to slot 2, leaves slot 4 alone and empties
                // slot 3.
                m->slots[hole] = n;
                hole = next;
            }
            m->slots[hole] = {nullptr, 0};
            --m->count;
            return true;
        }
        i = (i + 1) & uint32_t(m->capacity - 1);
    }
    return false;
}

// The variant stays on the global list and in used. Returns false, with nothing changed, when v
// has no owner or its entry belongs to another map.
bool VectorCache_DetachVariant(VectorCacheMap* map, VectorCacheVariant* v, bool freeEmptyEntry) {
    VectorCacheEntry* e = v->owner;
    if (e == nullptr || e->map != map) return false;
    UnlinkOwner(v);
    --e->count;
    v->owner = nullptr;
    if (e->count <= 0 && freeEmptyEntry) {
        // Must come before the delete, as the removal reads the entry's key.
        VectorCacheMap_Remove(map, e);
        delete e;
    }
    return true;
}

bool VectorCache_Evict(int32_t bytes, VectorCacheEntry* protectedEntry, bool useAgeLimit, int64_t ageLimit,
                       int64_t countLimit) {
    VectorCacheState& c = g_VectorCache;
    // With limit 1000, used 900 and bytes 300, 100 are free and need is 200. Negative bytes ask
    // for the whole limit, which makes need equal to used.
    const int64_t need = int64_t(bytes < 0 ? c.limit : bytes) - (int64_t(c.limit) - c.used);
    if (need < 1) return true;
    const int64_t now = FrameNow();
    // With useAgeLimit, variants used at now, now - 1 or now - 2 stay; an ageLimit from 0 up can
    // only make the rule stricter. Without a frame source now is 0 and the threshold -3, so such a
    // call frees nothing.
    const int64_t threshold = ageLimit >= 0 && ageLimit < now - 3 ? ageLimit : now - 3;
    if (countLimit < 0) countLimit = c.variantCount;
    int64_t freed = 0, count = 0;
    while (c.oldest != nullptr && freed < need && count < countLimit) {
        VectorCacheVariant* v = c.oldest;
        if (useAgeLimit && v->lastUsed > threshold) break;
        freed += FreeVariant(v, protectedEntry);
        ++count;
    }
    // What was freed is booked even when it falls short and the result is false.
    c.used = int32_t(std::max<int64_t>(c.used - freed, 0));
    return freed >= need;
}

void VectorCache_Tick() {
    VectorCacheState& c = g_VectorCache;
    const int64_t now = FrameNow();
    const int64_t t = now - c.pruneAge;
    const bool pruning = t >= 0;
    if (pruning) {
        int64_t step = int64_t(std::floor(double(c.limit) * double(c.pruneFraction)));
        if (step == 0) step = 1;
        step = std::min<int64_t>(step, c.used);
        // Unused credit does not pile up beyond one step, while a debt is paid off step by step.
        // With the default settings a step is 335544, so a credit of -1000000 turns positive on
        // the third pruning tick.
        c.pruneCredit = int32_t(std::min<int64_t>(int64_t(c.pruneCredit) + step, step));
    }
    int64_t freed = 0;
    if (c.used > c.limit) {
        const int64_t excess = int64_t(c.used) - c.limit;
        const uint32_t total = c.variantCount;
        uint32_t count = 0;
        while (c.oldest != nullptr && freed < excess && count < total && c.oldest->lastUsed <= now - 3) {
            freed += FreeVariant(c.oldest, nullptr);
            ++count;
        }
        c.used = int32_t(std::max<int64_t>(c.used - freed, 0));
        c.maxUsed = c.used;
    }
    if (pruning) {
        c.pruneCredit = int32_t(std::max<int64_t>(int64_t(c.pruneCredit) - freed, INT32_MIN));
        if (c.pruneCredit > 0) {
            const int32_t before = c.used;
            // Ask for the credit beyond what is free now, so need = credit.
            const int64_t ask = int64_t(c.pruneCredit) + (int64_t(c.limit) - c.used);
            VectorCache_Evict(int32_t(std::min<int64_t>(ask, INT32_MAX)), nullptr, true, t, -1);
            // Whole variants go, so more than the credit may be freed; the credit then drops below
            // 0 and holds back later pruning.
            c.pruneCredit -= before - c.used;
        }
    }
}

void VectorCache_SetLimit(int32_t n) {
    VectorCacheState& c = g_VectorCache;
    if (n == c.limit) return;
    c.maxUsed = 0;
    if (n > c.limit) {
        c.limit = n;
        return;
    }
    const int32_t m = std::max(n, 0);
    if (c.used > m) {
        // The old limit is still in force here, so need comes to used - m: limit 1000, used 900
        // and m 600 ask for 400 and free at least 300 if age permits.
        const int64_t wanted = int64_t(c.limit) - m;
        VectorCache_Evict(int32_t(std::min<int64_t>(wanted, INT32_MAX)), nullptr, true, -1, -1);
        if (c.used > m) {
            // What cannot go yet is detached, and freed by a later eviction.
            int64_t excess = int64_t(c.used) - m;
            for (VectorCacheVariant* v = c.oldest; v != nullptr && excess > 0; v = v->newerGlobal) {
                if (v->owner != nullptr) VectorCache_DetachVariant(v->owner->map, v, true);
                excess -= int64_t(v->byteSize) + kVectorCacheVariantOverhead;
            }
        }
    }
    // Stored last, because VectorCache_Evict measures free room against c.limit.
    c.limit = m;
}

// Frames since the least recently used variant was handed out, or -1 for an empty cache.
int64_t VectorCache_OldestEntryAge() {
    const VectorCacheState& c = g_VectorCache;
    return c.oldest != nullptr ? FrameNow() - c.oldest->lastUsed : -1;
}

void VectorCache_FreeShapeMap(VectorShape* shape) {
    VectorCacheMap* m = shape->cacheMap;
    if (m == nullptr) return;
    for (int32_t i = 0; i < m->capacity; ++i) {
        VectorCacheEntry* e = m->slots[i].entry;
        if (m->slots[i].hash == 0 || e == nullptr) continue;
        for (VectorCacheVariant* v = e->first; v != nullptr;) {
            VectorCacheVariant* next = v->next;
            // The entry is deleted below, so its variants must forget it. They stay on the global
            // list with their buffers, and eviction frees them later.
            v->owner = nullptr;
            v->prev = v->next = nullptr;
            v = next;
        }
        delete e;
    }
    delete[] m->slots;
    delete m;
    shape->cacheMap = nullptr;
}

VectorCacheVariant* VectorCache_Acquire(VectorShape* shape, const int32_t mul[4], const int32_t add[4], bool textured,
                                        float wanted, int32_t vertexCount, VectorCacheBuild build, void* user) {
    VectorCacheState& c = g_VectorCache;
    if (c.limit < 1 || shape->noCache || vertexCount <= 0) return nullptr;
    // Set before a shape gets its map, so that VectorShape_Free can release the map through the
    // pointer.
    g_VectorFreeShapeMap = VectorCache_FreeShapeMap;
    if (shape->cacheMap == nullptr) shape->cacheMap = VectorCacheMap_Init();
    VectorCacheEntry* e = VectorCacheMap_Find(shape->cacheMap, mul, add, textured);
    if (e == nullptr) {
        e = VectorCacheMap_Insert(shape->cacheMap, mul, add, textured);
        e->shape = shape;
    }
    VectorCacheVariant* v = e->first;
    for (; v != nullptr; v = v->next)
        if (0.8f * v->aaScale <= wanted && wanted <= 1.25f * v->aaScale) break;
    if (v == nullptr) {
        const int32_t stride = textured ? 24 : 16;
        const int64_t size = int64_t(vertexCount) * stride;
        // For example, 100 untextured vertices cost 100 * 16 + 72 = 1672 bytes.
        const int64_t total = size + kVectorCacheVariantOverhead;
        if (total > INT32_MAX) return nullptr;
        // Passing e as protected keeps it alive even if its last variant is evicted, as the new
        // one is about to join it.
        if (int64_t(c.used) + total > c.limit && !VectorCache_Evict(int32_t(total), e, true, -1, -1)) return nullptr;
        DeviceVertexBuffer* buffer = nullptr;
        int32_t built = 0;
        // Runs before any counter changes, so a failed build leaves nothing to undo.
        if (!build(user, &buffer, &built) || buffer == nullptr) return nullptr;
        v = new VectorCacheVariant();
        v->aaScale = wanted;
        v->buffer = buffer;
        v->vertexCount = built;
        v->stride = stride;
        // Taken from the same size as total, so freeing the variant gives back just what is added
        // to used here.
        v->byteSize = int32_t(size);
        v->owner = e;
        ++e->count;
        c.used += int32_t(total);
        c.maxUsed = std::max(c.maxUsed, c.used);
        ++c.variantCount;
    } else {
        UnlinkOwner(v);
        UnlinkGlobal(v);
    }
    // To the front of its entry and the newest end of the global list.
    v->prev = nullptr;
    v->next = e->first;
    if (e->first != nullptr) e->first->prev = v;
    e->first = v;
    LinkNewest(v);
    // Goes together with LinkNewest: a new time without the move would break the order by age.
    v->lastUsed = FrameNow();
    return v;
}

void VectorCache_SetFrameSource(int64_t (*source)()) { s_frameSource = source; }

// Ignores age and takes detached variants too. Emptied entries go with their variants, but each
// shape keeps its map.
void VectorCache_FreeAll() {
    VectorCacheState& c = g_VectorCache;
    while (c.oldest != nullptr) FreeVariant(c.oldest, nullptr);
    c.used = 0;
    c.maxUsed = 0;
    c.pruneCredit = 0;
}

void VectorCache_ResetSettings() {
    VectorCache_FreeAll();
    g_VectorCache.limit = 33554432;
    g_VectorCache.pruneAge = 1800;
    g_VectorCache.pruneFraction = 0.01f;
}
