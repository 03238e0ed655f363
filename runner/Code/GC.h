// The garbage collector: a generational, incremental mark-and-sweep collector
// over every script-visible object (QXObjectBase).
//
// Objects live in five generations, 0 (youngest) to 4 (oldest). A collection
// of generation g takes g and every younger generation; older objects count
// as live, and younger objects they refer to are reached through the
// per-generation remembered sets that the write barrier keeps. Marking is
// incremental within a time budget per step (one step per frame); the final
// release of unreachable objects can be handed to the collector thread
// ("GC Thread"). After a collection of generation 2 or higher the survivors
// below it move up a generation and the object table is compacted.
//
// Everything here belongs to the main thread except the collector thread's
// own release of objects already taken out of the object table.
#pragma once

#include <cstdint>

#include "runner/Support/ThreadRecord.h"
#include "runner/Variable/QXObjectBase.h"

class QXObjectBase;
class GCArrayThing;
class PointerHashMap;
struct RValue;
struct RefCountedArray;

constexpr int32_t kGCGenerationCount = 5;

// --- settings and state --------------------------------------------------

// When off, nothing is collected, the barrier does nothing and GC_PushRoot
// does nothing. On by default.
extern bool g_GCActive;
// The per-frame step runs (gc_enable / gc_is_enabled); "-headless" turns it
// off.
extern bool g_GCAutomatic;
// Set by gc_collect together with next generation 3; the next step consumes
// it and runs as a blocking collection.
extern bool g_GCCollectRequested;
// Whether sweeps of incremental steps hand their releases to the collector
// thread, and the setting asked for (applied after each marking phase).
extern bool g_GCThreadInUse;
extern bool g_GCThreadRequested;
// Raise the next generation to the noted generation + 1 (at most 3).
extern bool g_GCUseNotedGeneration;
// Highest generation reported by GC_NoteGeneration since the last step, -1
// for none.
extern int32_t g_GCNotedGeneration;
// Generation the next collection takes.
extern int32_t g_GCNextGeneration;
// "gc_frame": advanced when a collection finishes or ends after running
// dispose methods; not while marking continues.
extern int32_t g_GCStepCounter;
// "generation_collected": generation of the last finished collection.
extern int32_t g_GCLastGeneration;
// Set when the last GC_Collect finished a collection.
extern bool g_GCStepCompleted;

enum GCStateKind : int32_t {
    GC_STATE_IDLE = 0,
    GC_STATE_MARKING = 1,
    GC_STATE_DISPOSED = 2,  // dispose methods ran: the collection ends without freeing
};
extern int32_t g_GCState;
// Generation of the collection under way (or the last one).
extern int32_t g_GCGenerationCollected;
// Marking skips unforced objects older than this; 5 = no marking under way.
extern int32_t g_GCGenerationBeingMarked;
// Lets the next QXObjectBase::Mark traverse an object whatever its
// generation; cleared by every Mark that gets past the generation test.
extern uint8_t g_GCForceFlag;
// Incremented when a collection starts; mark and creation stamps compare with
// it. Starts at 1.
extern uint32_t g_GCStamp;
// Objects marked in the current collection.
extern int32_t g_GCMarkedCount;
// Time budget of a step in µs (gc_target_frame_time); negative: its magnitude,
// or more in frame-relative mode (the time left in the frame less the
// reserve).
extern int64_t g_GCTargetStepTime;
extern int64_t g_GCFrameReserve;
// Set from the command line's "-headless": GC_CollectAll does nothing.
extern bool g_GCHeadless;
// Set while the clock stands still within a frame (a run stepped by a fixed
// clock): no step's budget could run out by the clock, so every collection
// would be marked in one step. Marking then counts a microsecond of the
// budget for every 32 entries (about what this runner marks in that time),
// so a step stays near its budget and the run stays repeatable.
extern bool g_GCClockStandsStill;
// Generation new objects enter: 4 while the game data is loaded, else 0.
extern int32_t g_GCCurrentGeneration;
// Variable slot of "@@Dispose@@" once the collector has found it, else -1.
// GetDisposeMethod answers null while it is unknown or the collector is off.
extern int32_t g_GCDisposeSlot;

// What the frame loop tells the collector about the frame, for the budget in
// frame-relative mode and the collector thread's period.
struct GCFrameTiming {
    bool frameRelative;             // frames are paced to a fixed rate
    double fps;                     // target frames per second, 0 for none
    int64_t frameStart;             // clock at the start of the current frame
    int64_t previousPresentOffset;  // previous frame: start of its present - its frame start
};
extern GCFrameTiming g_GCFrameTiming;

int32_t GC_GetCurrentGeneration();

// --- hooks of the layers above ---------------------------------------------

// Calls an object's dispose method (the cell holding it) with the object as
// self and no arguments; false when no call was made (no game running). Set
// by the script-call layer; while it is null dispose methods are not run.
using GCDisposeCallFn = bool (*)(QXObjectBase* self, RValue* method);
extern GCDisposeCallFn g_GCDisposeCall;

struct GCGeneration;
// Adds the engine-held objects that live outside rooms and the keep-alive
// container (the auxiliary instances of the current room) to the record's
// root list with GCGeneration_AddObject (record, object, true). Called at
// every step; null for none.
using GCAddRootsFn = void (*)(GCGeneration* record);
extern GCAddRootsFn g_GCAddRoots;

// --- entry points ----------------------------------------------------------

// One step. A negative generation is the per-frame step; 0 to 4 forces a
// blocking collection of that generation (4 collects everything). Higher
// generations are ignored.
void GC_Collect(int32_t generation);
// A blocking collection of everything with automatic collection forced on,
// then the collector thread's releases are finished. Nothing in headless mode.
void GC_CollectAll();
// Finishes the thread's releases, sets the next generation and the step
// counter to 0 and resets the five generation records.
void GC_ResetGenerations();
// Finishes the thread's releases; takes the global object out of the
// remembered sets and forgets it, the keep-alive container and the shared
// prototypes.
void GC_DropGlobalRoots();

// The holder of the global variables: remembered in generation 4's set, so
// that it roots every collection (the game data loader registers it).
extern QXObjectBase* g_GCGlobalObject;
void GC_RegisterGlobalObject(QXObjectBase* object);

// --- root stack ----------------------------------------------------------

// Objects whose variables compiled code is writing; the top one is the
// container the value layer passes to the write barrier.
struct GCRootStack {
    QXObjectBase** objects;
    int32_t depth;
    int32_t capacity;  // doubles from 1
};
extern GCRootStack g_GCRootStack;

void GC_PushRoot(QXObjectBase* object);
// Pops n entries (never below 0); returns the new depth.
int32_t GC_PopRoots(int32_t n);
// The top object, or null when the stack is empty.
QXObjectBase* GC_RootTop();

// Keeps an object on the root stack for a scope. The stack goes back to its
// depth at entry on every exit, also when an exception passes, and a push
// that did nothing (collector off) is not popped.
class GCRootScope {
public:
    // The push in place while the stack has room (GC_PushRoot grows it);
    // the pop puts the depth back, which is what GC_PopRoots of the extra
    // entries leaves.
    explicit GCRootScope(QXObjectBase* object) : m_depth(g_GCRootStack.depth) {
        GCRootStack& s = g_GCRootStack;
        if (g_GCActive && s.depth < s.capacity) {
            s.objects[s.depth++] = object;
        } else {
            GC_PushRoot(object);
        }
    }
    ~GCRootScope() {
        if (g_GCRootStack.depth > m_depth) g_GCRootStack.depth = m_depth;
    }
    GCRootScope(const GCRootScope&) = delete;
    GCRootScope& operator=(const GCRootScope&) = delete;

private:
    int32_t m_depth;
};

// --- barrier and generation notes ----------------------------------------

// Called when a reference to object is stored into container. While marking
// it queues an object stored into one already marked (or made during the
// collection); when the container is older it enters the object in its
// generation's remembered set and the container in the sets of the
// generations between them.
inline void GC_WriteBarrier(QXObjectBase* container, QXObjectBase* object);
// The barrier's full course (thread check, counts, marking, remembered sets),
// and its part after the counts, which the inline form calls only when a
// collection is marking or the container is older than the object.
void GC_WriteBarrierFull(QXObjectBase* container, QXObjectBase* object);
void GC_WriteBarrierRecord(QXObjectBase* container, QXObjectBase* object);
// Barrier for a container that is about to take a value the barrier never
// sees (an item handed out by Variable_ArrayWriteSlot, assigned by its
// caller): a collection of any younger generation traverses the container,
// and a marking in progress traverses it again after the write.
void GC_WriteBarrierUnseen(QXObjectBase* container);
// Barrier calls seen with the collector on, and the arguments of the last
// one (diagnostics).
extern int64_t g_GCWriteBarrierCount;
extern QXObjectBase* g_GCLastBarrierContainer;
extern QXObjectBase* g_GCLastBarrierObject;

// Called when undefined overwrites a value that referred to object (an array
// is reported through its holder): raises the noted generation to the
// object's generation.
void GC_NoteGeneration(QXObjectBase* object);

// Takes an object that is freed outside a collection out of the remembered
// sets of generations 0 to its own and off the mark stack. Callers call it
// first when the collector is on.
void GC_ForgetObject(QXObjectBase* object);

// --- mark stack ----------------------------------------------------------

struct GCMarkEntry {
    QXObjectBase* object;  // null once the object was forgotten
    uint8_t force;
};
struct GCMarkStack {
    GCMarkEntry* entries;
    int32_t count;
    int32_t capacity;  // doubles from 1
    int32_t readPos;   // where marking resumes in the next step
};
extern GCMarkStack g_GCMarkStack;

// Queues object for marking: nothing when it is null, already queued or
// stamped in this collection, or (unforced) older than the generation being
// marked; otherwise sets its queued flag and pushes it.
void GC_AddToMarkStack(QXObjectBase* object, bool force);
// Queues the object a value refers to: struct or method (kind 6) and accessor
// (kind 11) directly, an array through its holder.
void GC_MarkValue(const RValue* value);
void GC_MarkRootValue(const RValue* value);
// Empties the mark stack, clearing the queued flags of the entries not
// marked yet, and drops the array scan under way.
void GC_ClearMarkStack();

// --- array items -----------------------------------------------------------

// An array holder's items are queued by the marking loop in slices, so that
// one large array does not have to fit in one step. Between steps at most one
// array is part-way: its holder counts as marked (the barrier queues what is
// stored into it) and items from the saved index on are still to be queued.
// Arrays of at most kGCArraySlice items are queued whole by Mark.
constexpr int32_t kGCArraySlice = 32;
// Called by the holder's Mark once the holder itself is marked.
void GC_MarkArrayItems(GCArrayThing* holder);
// Code that moves items inside an array without passing them through the
// write barrier calls one of these first. Removed: items [begin, begin +
// count) go and the ones after them move down by count. Moved: any other
// reordering (the scan under way of that array finishes at once).
void GC_ArrayItemsRemoved(RefCountedArray* array, int32_t begin, int32_t count);
void GC_ArrayItemsMoved(RefCountedArray* array);
// Whether an array's items are part-way through being queued (tests and
// diagnostics), and the work of the last step's marking: entries marked plus
// array items queued in slices.
bool GC_ArrayScanPending();
extern int32_t g_GCStepMarkWork;

// --- generation records --------------------------------------------------

struct GCGeneration {
    PointerHashMap* remembered;  // extra roots of this generation's collections
    QXObjectBase** roots;        // root list, rebuilt at every step
    int32_t rootCount;
    int32_t rootCapacity;        // doubles from 1
    int32_t number;
    int32_t lowestSlot;          // 2147483647 when empty
    int32_t highestSlot;         // -1 when empty
    int32_t lastCollection;      // step counter at its last collection, -1 never
    int32_t baselineSurvivors;
    int32_t baselineFreed;
    int32_t survivors;           // "objects_touched" of its last collection
    int32_t freed;               // "objects_collected"
    float ratio;                 // freed per survivor, 4096 when reset
    int32_t previousMaxAge;
    int32_t maxAge;              // largest stamp - creation stamp among its remembered roots
    int32_t baselineGeneration;
    int64_t time;                // "traversal_time" of the current or last collection, µs
    int64_t previousTime;
};
extern GCGeneration g_GCGenerations[kGCGenerationCount];

// Makes a record: remembered set of 16 buckets, empty root list and slot
// range, counters zero. Destroy frees its set and list.
void GCGeneration_Construct(GCGeneration* record);
void GCGeneration_Destroy(GCGeneration* record);
// Empties the root list, the remembered set (release callback per entry when
// one is set; the capacity is kept) and the slot range; counters zero, ratio
// 4096, never collected.
void GCGeneration_Reset(GCGeneration* record);
void GCGeneration_ClearList(GCGeneration* record);
void GCGeneration_AddSlot(GCGeneration* record, int32_t slot);
void GCGeneration_ClearSlots(GCGeneration* record);
// Appends to the root list when forced or when the object belongs to the
// record's generation.
void GCGeneration_AddObject(GCGeneration* record, QXObjectBase* object, bool force);
// Remember sets the object's remembered flags (bits 5 and 6) and inserts it;
// RememberOnly inserts without touching the flags.
void GCGeneration_Remember(PointerHashMap* set, QXObjectBase* object);
void GCGeneration_RememberOnly(PointerHashMap* set, QXObjectBase* object);
// Records an object's table slot in its generation's range when the
// collector is on.
void GC_RecordSlot(QXObjectBase* object);
// GC_RecordSlot for an object whose table slot and generation are given
// (a new object's, before they are read back from it).
inline void GC_RecordSlotOf(int32_t slot, int32_t generation) {
    if (!g_GCActive || slot < 0 || generation < 0 || generation >= kGCGenerationCount) return;
    GCGeneration& r = g_GCGenerations[generation];
    if (slot < r.lowestSlot) r.lowestSlot = slot;
    if (slot > r.highestSlot) r.highestSlot = slot;
}

// --- release -------------------------------------------------------------

// A list of released value cells (linked through their first 8 bytes).
struct ValueCellList {
    RValue* head;
    RValue* tail;
    int32_t count;
};

// Tag of a deferred value: 0 an array item released in place (its cell is
// not a member cell), 1 a pool cell that goes back on the cell list once
// released, 2 a member's value moved into the entry itself (held; value is
// null). Member releases use 2: the member's cell is free at once, so the
// list never points into a member block that may be freed before it is
// processed.
struct GCDeferredValue {
    RValue* value;
    int32_t tag;
    alignas(8) unsigned char held[16];  // the bits of the held value (tag 2)
};

// What the collector thread fills while it releases objects: cells, the
// string and array values whose release must happen on the main thread, and
// the array holders to delete once those values are released.
struct GCThreadContext {
    ValueCellList cells;
    GCDeferredValue* deferred;
    int32_t deferredCount;
    int32_t deferredCapacity;  // doubles from 1
    GCArrayThing** arraysToDelete;
    int32_t arraysToDeleteCount;
    int32_t arraysToDeleteCapacity;  // doubles from 1
};

void GC_DeferredList_Add(GCThreadContext* context, RValue* value, int32_t tag);
// Moves a string or array value into the list (tag 2); the caller then
// clears its cell without releasing the value.
void GC_DeferredList_Hold(GCThreadContext* context, const RValue* value);
void GC_ArrayDeleteList_Add(GCThreadContext* context, GCArrayThing* holder);
// Frees the context's list storage (not the cells or objects it names).
void GCThreadContext_Destroy(GCThreadContext* context);

// Releases one unreachable object on the main thread. A method is taken out
// of the object table, run through PreFree and deleted. Any other object
// leaves the object table, loses class name and prototype, gets flags 1 and
// its Free (keep); kinds 0, 2 and 4 (and plain objects of other kinds) then
// wait on their kind's free list, other classes delete themselves in Free.
void GC_FreeObject(QXObjectBase* object, bool keep);
// The collector thread's release of one object already out of the table:
// ThreadFree into the context; reusable objects go on the thread's per-kind
// lists, which GC_ProcessDeferred hands to the main lists.
void GC_ThreadFreeObject(QXObjectBase* object, bool keep, GCThreadContext* context);

// The object's dispose method cell, or null; and its PreFree.
RValue* GC_GetDisposeMethod(QXObjectBase* object);
void GC_PreFree(QXObjectBase* object);

// --- collector thread --------------------------------------------------------

// Starts the "GC Thread" (once; the game data loader calls it with the
// collector on). Stop waits for its last batch, ends it and finishes what it
// left (shut-down and tests).
void GC_StartThread();
void GC_StopThread();
bool GC_ThreadRunning();
// When the thread is in use: waits until it has released every posted batch,
// then GC_ProcessDeferred.
void GC_WaitForThread();
// Main thread, with the thread caught up: hands the thread's per-kind lists
// to the main ones, releases the deferred strings and arrays and returns
// their cells, empties the context's lists and the deferred-release list.
void GC_ProcessDeferred();
// The collector thread's release context.
GCThreadContext* GC_GetThreadContext();
// "collection_time": µs the thread spent on its last cycle.
int64_t GC_GetThreadCollectionTime();

// The barrier's fast exit, inline: off the main thread the full course (which
// reports the thread error); with nothing to record after the counts, none.
inline void GC_WriteBarrier(QXObjectBase* container, QXObjectBase* object) {
    if (!g_GCActive) return;
    if (!Runner_IsMainThreadInline()) {
        GC_WriteBarrierFull(container, object);
        return;
    }
    ++g_GCWriteBarrierCount;
    g_GCLastBarrierContainer = container;
    g_GCLastBarrierObject = object;
    if (container == nullptr || object == nullptr) return;
    if (g_GCState != GC_STATE_MARKING && container->generation <= object->generation) return;
    GC_WriteBarrierRecord(container, object);
}
