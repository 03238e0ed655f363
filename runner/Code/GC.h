// The collector's entry points and the state that objects and values read.
//
// What is here is what the value model and the objects need from the
// collector: the root stack, the mark stack, the generation slot ranges, the
// per-collection stamp, the collector-thread release context and the release
// of one unreachable object. The write barrier is still a stand-in: it only
// records its calls (count and last arguments) until the generational
// collector with its remembered sets exists.
#pragma once

#include <cstdint>

class QXObjectBase;
class GCArrayThing;
struct RValue;

// --- settings and state --------------------------------------------------

// When off, nothing is collected, the barrier does nothing and GC_PushRoot
// does nothing. On by default.
extern bool g_GCActive;
// Incremented when a collection starts; mark and creation stamps compare with
// it. Starts at 1.
extern uint32_t g_GCStamp;
// Generation new objects enter: 4 while the game data is loaded, else 0.
extern int32_t g_GCCurrentGeneration;
// Marking skips unforced objects older than this; 5 = no marking under way.
extern int32_t g_GCGenerationBeingMarked;
// Lets the next QXObjectBase::Mark traverse an object whatever its
// generation; cleared by every Mark that gets past the generation test.
extern uint8_t g_GCForceFlag;
// Objects marked in the current collection.
extern int32_t g_GCMarkedCount;
// Highest generation reported by GC_NoteGeneration since the last step, -1
// for none.
extern int32_t g_GCNotedGeneration;
// Variable slot of "@@Dispose@@" once the collector has found it, else -1.
// GetDisposeMethod answers null while it is unknown or the collector is off.
extern int32_t g_GCDisposeSlot;

constexpr int32_t kGCGenerationCount = 5;

int32_t GC_GetCurrentGeneration();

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

// --- barrier and generation notes ----------------------------------------

// Called when a reference to object is stored into container.
// Stand-in: with the collector on, counts the call and records its arguments.
void GC_WriteBarrier(QXObjectBase* container, QXObjectBase* object);
extern int64_t g_GCWriteBarrierCount;
extern QXObjectBase* g_GCLastBarrierContainer;
extern QXObjectBase* g_GCLastBarrierObject;

// Called when undefined overwrites a value that referred to object (an array
// is reported through its holder): raises the noted generation to the
// object's generation.
void GC_NoteGeneration(QXObjectBase* object);

// --- mark stack ----------------------------------------------------------

struct GCMarkEntry {
    QXObjectBase* object;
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
// Empties the mark stack (clearing the queued flags it set).
void GC_ClearMarkStack();

// --- generation records --------------------------------------------------

// The slot range part of a generation record; the remembered set, root list
// and statistics come with the collector.
struct GCGeneration {
    int32_t number;
    int32_t lowestSlot;   // 2147483647 when empty
    int32_t highestSlot;  // -1 when empty
};
extern GCGeneration g_GCGenerations[kGCGenerationCount];

void GCGeneration_AddSlot(GCGeneration* record, int32_t slot);
void GCGeneration_ClearSlots(GCGeneration* record);
// Records an object's table slot in its generation's range when the
// collector is on.
void GC_RecordSlot(QXObjectBase* object);

// --- release -------------------------------------------------------------

// A list of released value cells (linked through their first 8 bytes).
struct ValueCellList {
    RValue* head;
    RValue* tail;
    int32_t count;
};

// Tag of a deferred value: 0 an array item (its cell is not a member cell),
// 1 a member cell that goes back on the cell list once released.
struct GCDeferredValue {
    RValue* value;
    int32_t tag;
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
void GC_ArrayDeleteList_Add(GCThreadContext* context, GCArrayThing* holder);
// Frees the context's list storage (not the cells or objects it names).
void GCThreadContext_Destroy(GCThreadContext* context);

// Releases one unreachable object on the main thread. A method is taken out
// of the object table, run through PreFree and deleted. Any other object
// leaves the object table, loses class name and prototype, gets flags 1 and
// its Free (keep); kinds 0, 2 and 4 then wait on their kind's free list,
// other kinds delete themselves in Free.
void GC_FreeObject(QXObjectBase* object, bool keep);
