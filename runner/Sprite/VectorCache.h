// The vector sprite cache: GPU vertex buffers of drawn shapes, one per
// shape, colour transform, textured mode and anti-aliasing scale, kept under
// a byte budget. Each shape has a map of entries (colour transform and
// textured mode), each entry a list of variants (anti-aliasing scales), and
// every variant sits on one global least-recently-used list that eviction
// and the per-frame pruning walk from the oldest end.
//
// Main thread only.
#pragma once

#include <cstdint>

struct DeviceVertexBuffer;
struct VectorShape;
struct VectorCacheEntry;
struct VectorCacheMap;

struct VectorCacheVariant {
    float aaScale = 0;  // 0: built without anti-aliasing
    DeviceVertexBuffer* buffer = nullptr;
    int32_t vertexCount = 0;
    int32_t byteSize = 0;
    int32_t stride = 16;
    int64_t lastUsed = 0;
    VectorCacheEntry* owner = nullptr;  // null once detached
    VectorCacheVariant* prev = nullptr;
    VectorCacheVariant* next = nullptr;
    VectorCacheVariant* olderGlobal = nullptr;
    VectorCacheVariant* newerGlobal = nullptr;
};

struct VectorCacheEntry {
    uint64_t key = 0;
    uint8_t textured = 0;
    uint16_t colours[8] = {};  // multipliers r, g, b, a, then offsets
    const VectorShape* shape = nullptr;
    VectorCacheMap* map = nullptr;
    VectorCacheVariant* first = nullptr;
    int32_t count = 0;
};

// What a variant counts towards the budget besides its vertices.
constexpr int32_t kVectorCacheVariantOverhead = 72;

struct VectorCacheState {
    int32_t limit = 33554432;
    int64_t pruneAge = 1800;
    float pruneFraction = 0.01f;
    int32_t used = 0;
    int32_t maxUsed = 0;
    int32_t pruneCredit = 0;
    uint32_t variantCount = 0;
    VectorCacheVariant* oldest = nullptr;
    VectorCacheVariant* newest = nullptr;
};
extern VectorCacheState g_VectorCache;

// The per-shape map.
uint64_t VectorCache_Key(const int32_t mul[4], const int32_t add[4], bool textured);
VectorCacheMap* VectorCacheMap_Init();
VectorCacheEntry* VectorCacheMap_Find(VectorCacheMap* map, const int32_t mul[4], const int32_t add[4], bool textured);
// A new empty entry for the colour transform (not yet present).
VectorCacheEntry* VectorCacheMap_Insert(VectorCacheMap* map, const int32_t mul[4], const int32_t add[4],
                                        bool textured);
// Removes the entry (backward-shift deletion); false when absent.
bool VectorCacheMap_Remove(VectorCacheMap* map, VectorCacheEntry* entry);
int32_t VectorCacheMap_Count(const VectorCacheMap* map);
int32_t VectorCacheMap_Capacity(const VectorCacheMap* map);

// Frees from the oldest end until bytes (the limit when negative) fit; see
// the implementation for the age and count rules. True when enough fits.
bool VectorCache_Evict(int32_t bytes, VectorCacheEntry* protectedEntry, bool useAgeLimit, int64_t ageLimit,
                       int64_t countLimit);
void VectorCache_Tick();
void VectorCache_SetLimit(int32_t limit);
int64_t VectorCache_OldestEntryAge();
bool VectorCache_DetachVariant(VectorCacheMap* map, VectorCacheVariant* variant, bool freeEmptyEntry);
void VectorCache_FreeShapeMap(VectorShape* shape);

// The variant of shape for the colour transform and scale, built when
// missing and room can be made; null: draw without the cache. build fills a
// new device buffer and reports its vertex count (false: nothing built).
using VectorCacheBuild = bool (*)(void* user, DeviceVertexBuffer** buffer, int32_t* vertexCount);
VectorCacheVariant* VectorCache_Acquire(VectorShape* shape, const int32_t mul[4], const int32_t add[4], bool textured,
                                        float wanted, int32_t vertexCount, VectorCacheBuild build, void* user);
// Frees every variant and resets the state's counters (limits kept): the
// device is going, or tests start over.
void VectorCache_FreeAll();
// The frame loop's counter, which the variants' ages count in (null: frame 0).
void VectorCache_SetFrameSource(int64_t (*source)());
void VectorCache_ResetSettings();
