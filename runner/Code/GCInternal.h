// State the collector's translation units share: the mark bitmap, the scan,
// the deferred-release list and the handshake with the collector thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "runner/Code/GC.h"
#include "runner/Platform/HashMap.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Platform/ObjectArena.h"
#include "runner/Variable/ObjectTable.h"
#include "runner/Variable/QXObjectBase.h"

// Doubles a growable array's capacity from 1, with zero-filled growth.
template <class T>
inline void GC_GrowDoubling(T** items, int32_t* capacity) {
    const int32_t grown = *capacity > 0 ? *capacity * 2 : 1;
    *items = static_cast<T*>(MemoryManager::ReAllocArray(*items, size_t(grown), sizeof(T), __FILE__, __LINE__));
    *capacity = grown;
}

// The object kinds whose released objects are kept for reuse (by the main
// thread's sweep and the collector thread alike).
inline bool GC_IsReusedKind(int32_t kind) {
    return kind == OBJECT_KIND_STRUCT || kind == OBJECT_KIND_ACCESSOR_PAIR || kind == OBJECT_KIND_PROPERTY;
}

// The release walks over dead objects prefetch the objects some way ahead of
// the one in hand and, nearer (once an object is in the cache), the lines of
// its member block the walk reads: dead objects lie all over memory and each
// waits for memory when first touched; this way several such waits overlap.
// The helpers are inlined by force: the compiler takes a function that only
// prefetches for one without effect and drops its calls.
constexpr int32_t kGCPrefetchObjectsAhead = 16;
constexpr int32_t kGCPrefetchMembersAhead = 8;
// A member map heads a block of 256 bytes; a small struct's compact map and
// its first two cells fill the first line.
constexpr int32_t kGCMemberBlockLines = 1;
constexpr int32_t kGCMemberMapLines = 3;

[[gnu::always_inline]] inline void GC_PrefetchObject(const QXObjectBase* object) {
    const char* p = reinterpret_cast<const char*>(object);
    __builtin_prefetch(p, 1);
    __builtin_prefetch(p + 64, 1);
    __builtin_prefetch(p + sizeof(QXObjectBase) - 1, 1);
}

// An object of the arena has its map in its companion block, whose address
// needs no read of the object.
[[gnu::always_inline]] inline void GC_PrefetchMembers(const QXObjectBase* object, int32_t lines) {
    const char* p;
    if (ObjectArena::Holds(object)) {
        p = static_cast<const char*>(ObjectArena::BlockOf(object));
    } else {
        if (object->members == nullptr) return;
        p = reinterpret_cast<const char*>(object->members);
    }
    for (int32_t line = 0; line < lines; ++line) __builtin_prefetch(p + 64 * line, 1);
}

// For a walk up the n dead objects of items, at i.
[[gnu::always_inline]] inline void GC_PrefetchDead(QXObjectBase* const* items, int32_t n, int32_t i) {
    if (i + kGCPrefetchObjectsAhead < n) GC_PrefetchObject(items[i + kGCPrefetchObjectsAhead]);
    if (i + kGCPrefetchMembersAhead < n) GC_PrefetchMembers(items[i + kGCPrefetchMembersAhead], kGCMemberBlockLines);
}

// Generation j's remembered set, made on first use (16 buckets).
inline PointerHashMap* GC_RememberedSet(int32_t generation) {
    GCGeneration& r = g_GCGenerations[generation];
    if (r.remembered == nullptr) r.remembered = new PointerHashMap(16);
    return r.remembered;
}

// A growable array of the collector (doubling from 1).
template <class T>
struct GCList {
    T* items;
    int32_t count;
    int32_t capacity;

    void Push(T value) {
        if (count >= capacity) GC_GrowDoubling(&items, &capacity);
        items[count++] = value;
    }
};

// One bit per object-table slot.
struct GCMarkBits {
    uint32_t* words;
    int32_t wordCount;
};
extern GCMarkBits g_GCMarkBits;

// The array whose items the marking loop is queueing, and the next item;
// holder null when none is.
struct GCArrayScan {
    GCArrayThing* holder;
    int32_t next;
};
extern GCArrayScan g_GCArrayScan;

// Slot range [lowest, end) the current collection scans.
extern int32_t g_GCScanLowest;
extern int32_t g_GCScanEnd;

// The sweep's candidates (slots of unmarked live objects of the scan range)
// and the objects handed to the collector thread.
extern GCList<int32_t> g_GCCandidates;
extern GCList<QXObjectBase*> g_GCDeferredRelease;

// Marking quota: running average of the growth of live objects between steps
// (times 3), and the live count at the previous step (-1 before the first).
extern double g_GCQuotaAverage;
extern int32_t g_GCQuotaPreviousLive;

// The previous step's start within its frame and its duration (µs), for the
// frame-relative budget.
extern int64_t g_GCPreviousStepOffset;
extern int64_t g_GCPreviousStepDuration;

// Handshake: the main thread posts a batch (the deferred-release list, batch
// size objects), the thread counts it done once released.
extern std::atomic<int32_t> g_GCPosted;
extern std::atomic<int32_t> g_GCDone;
extern int32_t g_GCBatchSize;

// Runs (or continues) a collection of generation g. Part of GC_Collect.
void GC_RunCollection(int32_t g, int32_t step, bool blocking);
// The scheduler's choice after a finished collection of generation g: sets
// the next generation from record g's statistics.
void GC_ScheduleAfter(int32_t g);
// Whether sweeps may hand their releases to the thread: in use and running.
bool GC_ThreadUsable();
// Whether the thread has released every posted batch.
bool GC_ThreadCaughtUp();
// Hands the deferred-release list (or, with nothing in it, the holders still
// waiting for deletion) to the thread.
void GC_PostBatch();
// Removes object from the remembered sets its flags say it is in.
void GC_RemoveFromRememberedSets(QXObjectBase* object);
// The thread's frame period source (frames per second, as the main thread
// last saw it).
extern std::atomic<double> g_GCThreadFps;
// What every release of an unreachable object other than a script reference
// does first: out of the object table, no generation, no prototype or class
// name, only the extensible flag left.
inline void GC_LeaveTable(QXObjectBase* object) {
    if (object->slot >= 0) {
        ObjectTable_Remove(object);
        object->generation = 0;
    }
    object->prototype = nullptr;
    object->className = nullptr;
    object->flags = kObjectFlagExtensible;
}
