// Small routines the script runtime shares with the debugger: the value-kind
// accessor, the interpreter's start-up step, the debugger's data watches and
// the collection list that `with` gathers its targets on.
#pragma once

#include <cstdint>

#include "runner/Code/RValue.h"

// The value's kind: the low 24 bits of its kind word.
inline uint32_t RValue_GetKind(const RValue* v) { return v->kind & kRValueKindMask; }

// --- data watches ------------------------------------------------------------

constexpr int32_t kDataWatchCount = 256;
// The address of a free entry.
constexpr uint64_t kDataWatchFree = 0xFFFFFFFFu;
// What Debug_PoisonDataWatches writes into each watched address.
constexpr uint32_t kDataWatchPoison = 0xFFFF0000u;

// Every entry starts free, before any start-up step has cleared the table.
struct DataWatch {
    uint32_t savedValue = 0;  // the 32 bits found at the address when it was added
    uint64_t address = kDataWatchFree;
    uint32_t size = 0;
    uint64_t extra = 0;
};

extern DataWatch g_DataWatches[kDataWatchCount];
// Set by the debugger to keep Debug_PoisonDataWatches from writing.
extern bool g_DataWatchPoisonSuspended;
// Instructions the interpreter has run since it last polled the debugger.
extern int64_t g_VMInstructionsSincePoll;

// Marks every entry free and zeroes the saved values.
void Debug_ClearDataWatches();
// Watches address unless it is watched already: the first free entry takes
// it, the size and the extra word, and saves the 32-bit value found at the
// address. A full table ignores the request.
void Debug_AddDataWatch(void* address, uint32_t size, uint64_t extra);
// Unless suspended, writes 0xFFFF0000 into the first 32 bits of every
// watched address.
void Debug_PoisonDataWatches();

// The interpreter's start-up step (logged as "VM Init\n" by the start-up):
// clears the data watches and the instruction count since the last poll.
void VM_Init();

// --- the collection list -----------------------------------------------------
//
// One process-wide circular doubly linked list threaded through a link field
// of every room instance; `with` gathers the instances of an object on it.
// A link that is not on the list points to itself and has no owner.

struct InstanceCollectionList;

struct InstanceCollectionLink {
    InstanceCollectionLink* next;
    InstanceCollectionLink* prev;
    InstanceCollectionList* owner;  // the list while the link is on it, else null
};

struct InstanceCollectionList {
    InstanceCollectionLink* head;  // null when empty
    InstanceCollectionLink* tail;
    int32_t count;
};

extern InstanceCollectionList g_InstanceCollectionList;

// A link that is on no list.
inline void InstanceCollectionLink_Init(InstanceCollectionLink* link) {
    link->next = link;
    link->prev = link;
    link->owner = nullptr;
}

// Takes the link off the collection list when it is on it (neighbours, head
// and tail fixed; its links then point to itself and its owner is cleared)
// and appends it at the tail.
void Instance_MoveToCollectionEnd(InstanceCollectionLink* link);
// The same, answering whether the link had been on the list.
bool Instance_MoveToCollectionEndWasListed(InstanceCollectionLink* link);
// Takes the link off the collection list; a link not on it is left alone.
void Instance_RemoveFromCollection(InstanceCollectionLink* link);
