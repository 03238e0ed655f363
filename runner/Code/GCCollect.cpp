// Collections: the step (GC_Collect) with its scheduler, the collection run
// (start, budget, roots, incremental marking, scan, dispose pass, sweep,
// remembered-set promotion, compaction, statistics) and the whole-heap entry
// points.
#include <algorithm>
#include <cstring>
#include <typeinfo>

#include "runner/Code/GC.h"
#include "runner/Code/GCInternal.h"
#include "runner/Code/RValue.h"
#include "runner/Platform/HashMap.h"
#include "runner/Platform/ObjectArena.h"
#include "runner/Support/Timing.h"
#include "runner/Variable/GCArrayThing.h"
#include "runner/Variable/DeadStructs.h"
#include "runner/Variable/GCObjectContainer.h"
#include "runner/Variable/ObjectTable.h"
#include "runner/Variable/QXObjectBase.h"
#include "runner/Variable/VariableNames.h"

GCMarkBits g_GCMarkBits;
int32_t g_GCScanLowest = 0;
int32_t g_GCScanEnd = 0;
GCList<int32_t> g_GCCandidates;
GCList<QXObjectBase*> g_GCDeferredRelease;
double g_GCQuotaAverage = 0.0;
int32_t g_GCQuotaPreviousLive = -1;
int64_t g_GCPreviousStepOffset = 0;
int64_t g_GCPreviousStepDuration = 0;

namespace {

constexpr int32_t kRememberedSetMinimum = 16;
constexpr int32_t kMarkClockInterval = 32;
constexpr int64_t kSmallCollectionSurvivors = 200;
constexpr int64_t kSmallCollectionTime = 500;

// Largest age among the forced roots of the collection's own generation.
int32_t s_pendingMaxAge = 0;

// The dead array holders of the main thread's sweep, released at its end.
GCList<GCArrayThing*> s_deadHolders;

inline bool MarkBit(int32_t slot) { return (g_GCMarkBits.words[slot >> 5] & (1u << (slot & 31))) != 0; }

void ResizeMarkBits(int32_t slotCount) {
    const int32_t words = (slotCount + 31) / 32;
    if (words > g_GCMarkBits.wordCount) {
        g_GCMarkBits.words = static_cast<uint32_t*>(
            MemoryManager::ReAllocArray(g_GCMarkBits.words, size_t(words), sizeof(uint32_t), __FILE__, __LINE__));
        // The growth of a pool cell is zero-filled only past the old cell's
        // size class: clear the new words themselves.
        std::memset(g_GCMarkBits.words + g_GCMarkBits.wordCount, 0,
                    size_t(words - g_GCMarkBits.wordCount) * sizeof(uint32_t));
        g_GCMarkBits.wordCount = words;
    }
}

void ClearMarkBits() {
    if (g_GCMarkBits.words != nullptr)
        std::memset(g_GCMarkBits.words, 0, size_t(g_GCMarkBits.wordCount) * sizeof(uint32_t));
}

inline int32_t PowerOfTwoAtLeast(int32_t n) {
    int32_t c = 1;
    while (c < n) c <<= 1;
    return c;
}

// Rebuilds a remembered set that has become sparse at a smaller capacity.
void ShrinkRememberedSet(PointerHashMap* set) {
    if (set == nullptr || set->capacity <= kRememberedSetMinimum || set->capacity <= kRememberedSetMinimum * set->count)
        return;
    const int32_t capacity =
        PowerOfTwoAtLeast(std::max(kRememberedSetMinimum, int32_t(double(set->count) * 1.6666666)));
    if (set->capacity < capacity) return;
    PointerMap::Entry* old = set->entries;
    const int32_t oldCapacity = set->capacity;
    set->capacity = capacity;
    HashMap_Rebuild<void*, void*>(set);
    for (int32_t i = 0; i < oldCapacity; ++i) {
        if (old[i].hash != 0) HashMap_InsertHashed<void*, void*>(set, old[i].key, old[i].value, old[i].hash);
    }
    HashMap_FreeEntries(old);
}

// The deadline of this step.
int64_t StepDeadline(int64_t now) {
    int64_t budget = g_GCTargetStepTime;
    if (budget < 0) {
        budget = -budget;
        const GCFrameTiming& f = g_GCFrameTiming;
        if (f.frameRelative && f.fps > 0.0) {
            const int64_t t = f.previousPresentOffset - g_GCPreviousStepOffset - g_GCPreviousStepDuration;
            int64_t left = int64_t(1000000.0 / f.fps) - (now - f.frameStart);
            if (t > 0) left -= t;
            left -= g_GCFrameReserve;
            budget = std::max(budget, left);
        }
    }
    return now + budget;
}

// Starts a collection of generation g (idle only).
void StartCollection(int32_t g) {
    ++g_GCStamp;
    g_GCGenerationCollected = g;
    GCGeneration& r = g_GCGenerations[g];
    r.previousTime = r.time;
    r.time = 0;
    r.freed = 0;

    int32_t lowest = 2147483647;
    int32_t highest = -1;
    for (int32_t j = 0; j <= g; ++j) {
        lowest = std::min(lowest, g_GCGenerations[j].lowestSlot);
        highest = std::max(highest, g_GCGenerations[j].highestSlot);
    }
    const int32_t capacity = g_ObjectTable.capacity;
    g_GCScanLowest = std::max(0, lowest);
    g_GCScanEnd = std::min(highest + 1, capacity);
    if (g_GCScanEnd < g_GCScanLowest) g_GCScanEnd = g_GCScanLowest;

    // Entries left from an abandoned pass.
    GC_ClearMarkStack();
    g_GCState = GC_STATE_MARKING;
    g_GCMarkedCount = 0;
    g_GCGenerationBeingMarked = g;

    int32_t maxAge = 0;
    for (const PointerMap::Entry& e : *GC_RememberedSet(g)) {
        auto* object = static_cast<QXObjectBase*>(e.key);
        GC_AddToMarkStack(object, true);
        if (object->generation == g) maxAge = std::max(maxAge, int32_t(g_GCStamp - object->creationStamp));
    }
    s_pendingMaxAge = maxAge;
}

// Queues the next slice of the array under way; returns the items queued.
// The array is read afresh each time: the program may have grown, shrunk or
// moved its storage since the last slice.
int32_t ScanArraySlice() {
    GCArrayScan& scan = g_GCArrayScan;
    RefCountedArray* a = scan.holder->array;
    const int32_t from = scan.next;
    if (a == nullptr || from >= a->length) {
        scan = GCArrayScan{nullptr, 0};
        return 0;
    }
    const int32_t end = std::min(a->length, from + kGCArraySlice);
    for (int32_t i = from; i < end; ++i) GC_MarkValue(&a->items[i]);
    if (end >= a->length) {
        scan = GCArrayScan{nullptr, 0};
    } else {
        scan.next = end;
    }
    return end - from;
}

// Marks from the saved position (the array under way first); false when the
// deadline passed (the position is kept for the next step). The clock is
// read once the quota of work is done and then after every
// kMarkClockInterval units (an entry marked or an array item queued).
bool MarkUntil(bool blocking, int32_t quota, int64_t deadline) {
    GCMarkStack& s = g_GCMarkStack;
    int32_t processed = 0;
    int32_t nextCheck = quota > 0 ? quota : kMarkClockInterval;
    for (;;) {
        if (g_GCArrayScan.holder != nullptr) {
            processed += ScanArraySlice();
        } else if (s.readPos < s.count) {
            const GCMarkEntry e = s.entries[s.readPos++];
            if (e.object != nullptr) {
                g_GCForceFlag = e.force;
                e.object->Mark(g_GCMarkBits.words, g_GCMarkBits.wordCount * 32);
                e.object->flags &= ~kObjectFlagQueued;
            }
            ++processed;
        } else {
            break;
        }
        if (!blocking && processed >= nextCheck) {
            nextCheck = processed + kMarkClockInterval;
            // A clock standing still counts the work done instead.
            const int64_t worked = g_GCClockStandsStill ? processed / kMarkClockInterval : 0;
            if (Timing_GetMicroseconds() + worked > deadline) {
                g_GCStepMarkWork = processed;
                return false;
            }
        }
    }
    g_GCStepMarkWork = processed;
    // Drained: barrier entries of later steps start afresh.
    s.count = 0;
    s.readPos = 0;
    return true;
}

// Every live slot of the scan range whose mark bit is clear; returns the
// number of marked live slots in the range.
int32_t ScanCandidates() {
    GCList<int32_t>& list = g_GCCandidates;
    list.count = 0;
    int32_t marked = 0;
    const int32_t lo = g_GCScanLowest;
    const int32_t hi = g_GCScanEnd;
    if (lo >= hi) return 0;
    const uint32_t* live = g_ObjectTable.liveBits;
    int32_t count = 0;
    for (int32_t w = lo >> 5; w <= (hi - 1) >> 5; ++w) {
        uint32_t inRange = ~0u;
        if (w == lo >> 5) inRange &= ~0u << (lo & 31);
        if (w == (hi - 1) >> 5 && (hi & 31) != 0) inRange &= ~0u >> (32 - (hi & 31));
        const uint32_t l = live[w] & inRange;
        const uint32_t m = g_GCMarkBits.words[w];
        marked += __builtin_popcount(l & m);
        uint32_t c = l & ~m;
        if (c == 0) continue;
        // Room for the word's candidates first, then no test for each.
        const int32_t needed = count + __builtin_popcount(c);
        while (needed > list.capacity) GC_GrowDoubling(&list.items, &list.capacity);
        int32_t* const items = list.items;
        do {
            items[count++] = w * 32 + __builtin_ctz(c);
            c &= c - 1;
        } while (c != 0);
    }
    list.count = count;
    return marked;
}

inline QXObjectBase* CandidateObject(int32_t slot) {
    return slot < g_ObjectTable.capacity ? g_ObjectTable.slots[slot] : nullptr;
}

// Prefetches for the candidate i of a walk that goes on to i + step and
// reads memberLines lines of each object's member block.
[[gnu::always_inline]] inline void PrefetchCandidate(int32_t i, int32_t step, int32_t memberLines) {
    const int32_t n = g_GCCandidates.count;
    const int32_t far = i + step * kGCPrefetchObjectsAhead;
    if (far >= 0 && far < n) {
        if (const QXObjectBase* o = CandidateObject(g_GCCandidates.items[far])) GC_PrefetchObject(o);
    }
    const int32_t near = i + step * kGCPrefetchMembersAhead;
    if (memberLines > 0 && near >= 0 && near < n) {
        if (const QXObjectBase* o = CandidateObject(g_GCCandidates.items[near])) GC_PrefetchMembers(o, memberLines);
    }
}

// Runs the dispose methods of unreachable objects; true when any ran.
bool RunDisposeMethods(int32_t g) {
    if (g_GCDisposeSlot < 0) g_GCDisposeSlot = Variable_FindSlot("@@Dispose@@");
    if (g_GCDisposeSlot < 0 || g_GCDisposeCall == nullptr) return false;
    bool any = false;
    for (int32_t i = 0; i < g_GCCandidates.count; ++i) {
        PrefetchCandidate(i, 1, kGCMemberMapLines);
        QXObjectBase* object = CandidateObject(g_GCCandidates.items[i]);
        if (object == nullptr || object->generation > g || object->creationStamp == g_GCStamp ||
            (object->flags & kObjectFlagDisposed) != 0) {
            continue;
        }
        RValue* method = GC_GetDisposeMethod(object);
        if (method != nullptr && g_GCDisposeCall(object, method)) {
            object->flags |= kObjectFlagDisposed;
            any = true;
        }
    }
    return any;
}

// Releases an array holder's items and members while every array record is
// still there, so that the holder's deletion later touches nothing else.
void EmptyArrayHolder(GCArrayThing* holder) {
    QXObjectBase::FreeMembersDeferred(holder, false, nullptr);
    RefCountedArray* a = holder->array;
    if (a == nullptr) return;
    for (int32_t i = 0; i < a->length; ++i) {
        RValue* item = &a->items[i];
        RValue_FreeIfCounted(item);
        item->v64 = 0;
        item->flags = 0;
        item->kind = VALUE_UNDEFINED;
    }
    a->length = 0;
}

// The release of one unreachable object by the main thread's sweep. Plain
// objects (structs and the like, kept for reuse) take GC_FreeObject's course
// without its virtual calls.
inline void FreeDeadObject(QXObjectBase* object) {
    if (object->kind == OBJECT_KIND_SCRIPTREF || typeid(*object) != typeid(QXObjectBase)) {
        GC_FreeObject(object, true);
        return;
    }
    // Structs waiting for reuse keep their small emptied member map, so that
    // the next struct made from the free list refills it without allocating.
    QXObjectBase::SweepDeadPlain(object);
}

// The collector thread's sweep (see Sweep): the dead leave the table now and
// are released by the thread.
int32_t SweepToThread(int32_t g) {
    GCList<QXObjectBase*>& dead = g_GCDeferredRelease;
    int32_t freed = 0;
    for (int32_t i = g_GCCandidates.count - 1; i >= 0; --i) {
        PrefetchCandidate(i, -1, 0);
        QXObjectBase* object = CandidateObject(g_GCCandidates.items[i]);
        if (object == nullptr || object->creationStamp == g_GCStamp || object->generation > g) continue;
        if ((object->flags & (kObjectFlagRemembered | kObjectFlagRememberedOlder)) != 0)
            GC_RemoveFromRememberedSets(object);
        ++freed;
        dead.Push(object);
        GC_PreFree(object);
        ObjectTable_Remove(object);
        object->slot = -1;
    }
    return freed;
}

// How far ahead the main thread's sweep asks for a dead object's lines
// (three of them, about 12 ns of work apart in a run of dead structs): with
// the dead of a large young collection spread over tens of megabytes, 16
// objects ahead left the sweep waiting on most member blocks; 32 (and 48)
// has them in time more often, and further ahead they are dropped again
// before use.
constexpr int32_t kSweepPrefetchAhead = 32;

// The lines of the dead object kSweepPrefetchAhead places on in a walk
// downwards from i: its header and, for an object of the arena, the first
// line of its member block, whose address follows from the object's. For
// any other object that address names nothing: a prefetch of it is harmless,
// and cheaper than the test.
[[gnu::always_inline]] inline void PrefetchDeadAhead(const int32_t* items, QXObjectBase* const* slots, int32_t i) {
    const int32_t far = i - kSweepPrefetchAhead;
    if (far < 0) return;
    const QXObjectBase* o = slots[items[far]];
    if (o == nullptr) return;
    GC_PrefetchObject(o);
    __builtin_prefetch(ObjectArena::BlockOf(o), 1);
}

// Frees the unreachable candidates; returns how many. One walk from the
// highest slot down touches each dead object once: it leaves the remembered
// sets and, on the main thread, is released there and then, except array
// holders. An array value's release touches its record, which its holder
// owns: holders are emptied and deleted after everything else. The common
// dead struct is released into a run (DeadStructs.h), finished before any
// other release and at the end, so the free list's order is the order of
// release.
int32_t Sweep(int32_t g, bool blocking) {
    if (GC_ThreadUsable() && !blocking) return SweepToThread(g);
    GCList<GCArrayThing*>& holders = s_deadHolders;
    holders.count = 0;
    int32_t freed = 0;
    DeadStructRun run = DeadStructRun_Start(OBJECT_KIND_STRUCT);
    // The stamp moves when a collection starts only.
    const uint32_t stamp = g_GCStamp;
    // The candidates are slots below the table's capacity when they were
    // found, and the table only grows.
    const int32_t* const items = g_GCCandidates.items;
    for (int32_t i = g_GCCandidates.count - 1; i >= 0; --i) {
        // Read afresh: a release other than the run's may grow the table.
        QXObjectBase* const* const slots = g_ObjectTable.slots;
        PrefetchDeadAhead(items, slots, i);
        const int32_t slot = items[i];
        QXObjectBase* object = slots[slot];
        if (object == nullptr || object->creationStamp == stamp || object->generation > g) continue;
        if ((object->flags & (kObjectFlagRemembered | kObjectFlagRememberedOlder)) != 0)
            GC_RemoveFromRememberedSets(object);
        ++freed;
        const int32_t kind = object->kind;
        if (kind == OBJECT_KIND_STRUCT && typeid(*object) == typeid(QXObjectBase) &&
            DeadStructRun_Release(&run, object, slot)) {
            continue;
        }
        if (kind == OBJECT_KIND_ARRAY) {
            holders.Push(static_cast<GCArrayThing*>(object));
        } else {
            DeadStructRun_Finish(&run);
            FreeDeadObject(object);
            run = DeadStructRun_Start(OBJECT_KIND_STRUCT);  // the table as it is now
        }
    }
    DeadStructRun_Finish(&run);

    for (int32_t i = 0; i < holders.count; ++i) EmptyArrayHolder(holders.items[i]);
    for (int32_t i = 0; i < holders.count; ++i) GC_FreeObject(holders.items[i], true);
    holders.count = 0;
    return freed;
}

// Survivors below g - 1 have moved up a generation: so do the remembered sets.
void PromoteRememberedSets(int32_t g) {
    PointerHashMap* from = GC_RememberedSet(g - 2);
    PointerHashMap* into = GC_RememberedSet(g - 1);
    for (const PointerMap::Entry& e : *from) HashMap_InsertPointer(into, e.key, e.value);
    for (int32_t j = g - 2; j >= 1; --j) g_GCGenerations[j].remembered = g_GCGenerations[j - 1].remembered;
    PointerMap::Entry* old = from->entries;
    HashMap_Rebuild<void*, void*>(from);
    HashMap_FreeEntries(old);
    g_GCGenerations[0].remembered = from;
}

// Promotes the survivors of generations 0 to top that are below g - 1 and
// packs the objects of their slot range towards its start.
void Compact(int32_t g, int32_t top, int32_t firstCandidate) {
    ObjectTable& t = g_ObjectTable;
    int32_t lowest = 2147483647;
    int32_t highest = -1;
    for (int32_t j = 0; j <= top; ++j) {
        lowest = std::min(lowest, g_GCGenerations[j].lowestSlot);
        highest = std::max(highest, g_GCGenerations[j].highestSlot);
        GCGeneration_ClearSlots(&g_GCGenerations[j]);
    }
    if (firstCandidate >= 0 && firstCandidate < lowest) lowest = firstCandidate;
    highest = std::min(highest, t.capacity - 1);
    if (lowest > highest) return;

    int32_t next = lowest;
    int32_t lastPlaced = -1;
    for (int32_t w = lowest >> 5; w <= highest >> 5; ++w) {
        uint32_t bits = t.liveBits[w];
        if (w == lowest >> 5) bits &= ~0u << (lowest & 31);
        if (w == highest >> 5 && (highest & 31) != 31) bits &= ~0u >> (31 - (highest & 31));
        while (bits != 0) {
            const int32_t s = w * 32 + __builtin_ctz(bits);
            bits &= bits - 1;
            QXObjectBase* object = t.slots[s];
            if (object == nullptr) continue;  // a stray live bit
            if (object->generation < g - 1) ++object->generation;
            if (next < s) {
                t.slots[next] = object;
                t.slots[s] = nullptr;
                t.liveBits[next >> 5] |= 1u << (next & 31);
                t.liveBits[s >> 5] &= ~(1u << (s & 31));
                object->slot = next;
            }
            if (object->generation >= 0 && object->generation < kGCGenerationCount)
                GCGeneration_AddSlot(&g_GCGenerations[object->generation], object->slot);
            lastPlaced = object->slot;
            next = lastPlaced + 1;
        }
    }
    // Everything from the last placed object up is free or skipped by the
    // table (it passes over occupied slots).
    t.freeRanges[0] = ObjectTableRange{uint32_t(lastPlaced >= 0 ? lastPlaced : lowest), uint32_t(t.capacity - 1)};
    t.freeRangeCount = 1;
}

void UpdateStatistics(GCGeneration& r, int32_t g, int32_t step) {
    if (r.lastCollection == -1) {
        r.baselineSurvivors = g_GCMarkedCount;
        r.baselineFreed = r.freed;
        r.baselineGeneration = g;
    } else if (step - r.lastCollection > 1) {
        r.baselineGeneration = g;
        for (int32_t j = g + 1; j < kGCGenerationCount; ++j) {
            if (g_GCGenerations[j].lastCollection <= r.lastCollection) continue;
            r.baselineSurvivors = g_GCMarkedCount;
            r.ratio = g_GCMarkedCount > 0 ? float(r.freed) / float(g_GCMarkedCount) : 4096.0f;
            r.previousMaxAge = r.maxAge;
            r.baselineGeneration = j;
        }
    }
    r.maxAge = s_pendingMaxAge;
    r.lastCollection = step;
    r.survivors = g_GCMarkedCount;
}

}  // namespace

void GC_RunCollection(int32_t g, int32_t step, bool blocking) {
    if (!g_GCActive) {
        g_GCStepCompleted = true;
        return;
    }
    ObjectTable& t = g_ObjectTable;
    ResizeMarkBits(t.capacity);
    if (g_GCState == GC_STATE_IDLE) {
        ClearMarkBits();
        if (g < 0 || g >= kGCGenerationCount) return;
        StartCollection(g);
    }
    g = g_GCGenerationCollected;
    GCGeneration& r = g_GCGenerations[g];

    const int64_t start = Timing_GetMicroseconds();
    const int64_t deadline = StepDeadline(start);
    g_GCPreviousStepOffset = start - g_GCFrameTiming.frameStart;
    auto spent = [start]() { return Timing_GetMicroseconds() - start; };
    auto endStep = [&r, &spent]() {
        const int64_t d = spent();
        r.time += d;
        g_GCPreviousStepDuration = d;
    };

    // Roots, at every step.
    GCGeneration_ClearList(&r);
    if (g_GCAddRoots != nullptr) g_GCAddRoots(&r);
    for (int32_t i = 0; i < r.rootCount; ++i) GC_AddToMarkStack(r.roots[i], true);

    // The quota of entries marked before the clock is first read follows the
    // growth of live objects.
    const int32_t live = t.count;
    if (g_GCQuotaPreviousLive >= 0)
        g_GCQuotaAverage = 0.98 * g_GCQuotaAverage + 0.02 * 3.0 * double(std::max(0, live - g_GCQuotaPreviousLive));
    g_GCQuotaPreviousLive = live;
    const int32_t quota = int32_t(g_GCQuotaAverage);

    const int32_t markedBefore = g_GCMarkedCount;
    if (!MarkUntil(blocking, quota, deadline)) {
        endStep();
        return;
    }
    // The rest would not fit: what the previous collection took, less what
    // this one has taken so far, from now.
    if (!blocking && g_GCMarkedCount > markedBefore && r.time > 0 && r.previousTime - r.time + start > deadline) {
        endStep();
        return;
    }

    if (GC_ThreadUsable()) {
        if (!blocking && !GC_ThreadCaughtUp()) {
            g_GCPreviousStepDuration = spent();
            return;
        }
        GC_WaitForThread();
    }
    g_GCThreadInUse = g_GCThreadRequested;
    g_GCGenerationBeingMarked = kGCGenerationCount;

    const int32_t markedInRange = ScanCandidates();
    const int32_t scanSize = g_GCScanEnd - g_GCScanLowest;

    if (RunDisposeMethods(g)) {
        g_GCState = GC_STATE_DISPOSED;
        g_GCScanLowest = g_GCScanEnd = 0;
        g_GCPreviousStepDuration = spent();
        return;
    }

    const int32_t firstCandidate = g_GCCandidates.count > 0 ? g_GCCandidates.items[0] : -1;
    r.freed += Sweep(g, blocking);
    if (GC_ThreadUsable() && !blocking) GC_PostBatch();

    if (g >= 2) PromoteRememberedSets(g);

    int32_t top = -1;
    if (g >= 2) top = g - 2;
    if (markedInRange > 0 && double(scanSize) / double(markedInRange) > 2.0) top = g >= 2 ? g - 2 : g;
    if (top >= 0) Compact(g, top, firstCandidate);

    UpdateStatistics(r, g, step);
    g_GCState = GC_STATE_IDLE;
    endStep();
    g_GCScanLowest = g_GCScanEnd = 0;
    g_GCStepCompleted = true;
}

void GC_ScheduleAfter(int32_t g) {
    GCGeneration& r = g_GCGenerations[g];
    bool promote = false;
    if (r.survivors <= kSmallCollectionSurvivors && r.time <= kSmallCollectionTime) {
        g_GCNextGeneration = 0;
        return;
    }
    const int32_t divisor = r.baselineSurvivors - r.baselineFreed;
    const double growth = divisor > 0 ? double(r.survivors - r.freed) / double(divisor) : 0.0;
    if (growth > 2.0) {
        promote = true;
    } else if (g < 3 && r.survivors > 0) {
        const float f = r.ratio;
        if (f == 0.0f) {
            promote = true;
        } else if (f > 0.0f) {
            const float freedPerSurvivor = float(r.freed) / float(r.survivors);
            r.ratio = f * 1.1f;
            promote = freedPerSurvivor < 4.0f && freedPerSurvivor / f < 0.5f;
        }
    }
    if (!promote && (g == 1 || g == 2)) {
        const int64_t younger = g_GCGenerations[g - 1].time;
        promote = younger > 0 && double(r.time) / double(younger) > 2.0;
    }
    if (!promote) {
        g_GCNextGeneration = 0;
        return;
    }
    g_GCNextGeneration = g + 1;
    if (g_GCNextGeneration >= kGCGenerationCount - 1) {
        g_GCNextGeneration = kGCGenerationCount - 2;
        g_GCGenerations[kGCGenerationCount - 2].baselineSurvivors = g_GCGenerations[kGCGenerationCount - 2].survivors;
    }
}

void GC_Collect(int32_t generation) {
    g_GCStepCompleted = false;
    g_GCStepMarkWork = 0;
    if (!g_GCActive) return;
    if (!g_GCAutomatic && !g_GCCollectRequested) return;
    if (generation >= kGCGenerationCount) return;
    g_GCThreadFps.store(g_GCFrameTiming.fps, std::memory_order_relaxed);

    const bool blocking = g_GCCollectRequested || generation >= 0;
    if (blocking) g_GCState = GC_STATE_IDLE;
    g_GCCollectRequested = false;

    if (g_GCState == GC_STATE_IDLE) {
        if (generation >= 0) {
            g_GCNextGeneration = generation;
        } else if (g_GCUseNotedGeneration) {
            g_GCNextGeneration = std::max(g_GCNextGeneration, std::min(g_GCNotedGeneration + 1, 3));
            g_GCNotedGeneration = -1;
        }
        for (int32_t j = 0; j < g_GCNextGeneration; ++j) ShrinkRememberedSet(g_GCGenerations[j].remembered);
    }

    GC_RunCollection(g_GCNextGeneration, g_GCStepCounter, blocking);

    if (g_GCState == GC_STATE_MARKING) return;
    if (g_GCState == GC_STATE_DISPOSED) {
        g_GCLastGeneration = g_GCNextGeneration;
        g_GCState = GC_STATE_IDLE;
        ++g_GCStepCounter;
        return;
    }
    const int32_t g = g_GCGenerationCollected;
    g_GCLastGeneration = g;
    GC_ScheduleAfter(g);
    ++g_GCStepCounter;
}

void GC_CollectAll() {
    if (!g_GCActive || g_GCHeadless) return;
    const bool automatic = g_GCAutomatic;
    g_GCAutomatic = true;
    GC_Collect(kGCGenerationCount - 1);
    GC_WaitForThread();
    g_GCAutomatic = automatic;
}

void GC_ResetGenerations() {
    if (!g_GCActive) return;
    GC_WaitForThread();
    g_GCNextGeneration = 0;
    g_GCStepCounter = 0;
    for (GCGeneration& r : g_GCGenerations) GCGeneration_Reset(&r);
}

void GC_DropGlobalRoots() {
    if (!g_GCActive) return;
    GC_WaitForThread();
    if (g_GCGlobalObject != nullptr) {
        const int32_t own = std::min(std::max(g_GCGlobalObject->generation, 0), kGCGenerationCount - 1);
        for (int32_t j = 0; j <= own; ++j) {
            if (g_GCGenerations[j].remembered != nullptr)
                HashMap_RemovePointer(g_GCGenerations[j].remembered, g_GCGlobalObject);
        }
    }
    g_GCGlobalObject = nullptr;
    g_GCObjectContainer = nullptr;
    Struct_ForgetSharedPrototypes();
}
