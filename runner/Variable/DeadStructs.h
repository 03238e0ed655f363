// The main thread's release of the commonest dead object of a sweep: a plain
// struct with no weak references and a compact member map whose block cells
// hold nothing to release. It leaves the object table, its map is emptied in
// place and kept, and it waits for reuse, as QXObjectBase::SweepDeadPlain
// leaves it. A run of such releases links its objects in a chain of its own
// and moves the cell epoch once: DeadStructRun_Finish puts the chain on the
// front of the kind's free list, where pushing them one by one, in the order
// released, would have put them. Whatever else the releasing code pushes on
// that list, or reads of the epoch, must come after a Finish.
#pragma once

#include <cstdint>

#include "runner/Code/RValue.h"
#include "runner/Platform/HashMap.h"
#include "runner/Platform/MemberEpoch.h"
#include "runner/Variable/ObjectTable.h"
#include "runner/Variable/QXObjectBase.h"

struct DeadStructRun {
    int32_t kind;               // the free list the chain goes on
    QXObjectBase* head;         // the last released: the list's head to be
    QXObjectBase* tail;         // the first released
    uint64_t cellEpochMoves;    // put off until Finish
    // The object table as Start found it (nothing grows it before Finish),
    // and what the run has taken out of it but not yet recorded there: the
    // last slots freed, each just below the one before, as the one range the
    // table would make of them (open; {1, 0} before the first, a range that
    // slot 0 extends to its own), and the number and lowest of those
    // recorded before them.
    QXObjectBase** slots;
    uint32_t* liveBits;
    ObjectTableRange open;
    int32_t slotsFreed;
    uint32_t lowestFreed;
};

inline DeadStructRun DeadStructRun_Start(int32_t kind) {
    const ObjectTable& t = g_ObjectTable;
    return DeadStructRun{kind, nullptr, nullptr, 0, t.slots, t.liveBits, {1, 0}, 0, 0xFFFFFFFFu};
}

// A dead struct's prototype, class and flags as a struct waiting for reuse
// has them (the flags only read when they are already so).
[[gnu::always_inline]] inline void DeadStruct_ClearHeader(QXObjectBase* object) {
    object->prototype = nullptr;
    object->className = nullptr;
    if (object->flags != kObjectFlagExtensible) object->flags = kObjectFlagExtensible;
}

// The open range goes to the table's free-range stack and into the counts.
inline void DeadStructRun_CloseRange(DeadStructRun* run) {
    const ObjectTableRange r = run->open;
    if (r.start > r.end) return;
    ObjectTable_RecordFreedRange(r);
    run->slotsFreed += int32_t(r.end - r.start) + 1;
    if (r.start < run->lowestFreed) run->lowestFreed = r.start;
    run->open = ObjectTableRange{1, 0};
}

// Out of the table, as GC_LeaveTable: what ObjectTable_RemoveEntered does at
// once, the free range, count and hint put off until Finish. The fields a
// young struct's sweep finds as they must end are only read: the object's
// second cache line then stays clean, and a sweep over many dead structs
// writes back less.
[[gnu::always_inline]] inline void DeadStructRun_LeaveTable(DeadStructRun* run, QXObjectBase* object, int32_t slot) {
    run->slots[slot] = nullptr;
    run->liveBits[slot >> 5] &= ~(1u << (slot & 31));
    const uint32_t s = uint32_t(slot);
    if (s + 1u == run->open.start) {
        run->open.start = s;
    } else {
        DeadStructRun_CloseRange(run);
        run->open = ObjectTableRange{s, s};
    }
    object->slot = -1;
    if (object->generation != 0) object->generation = 0;
    DeadStruct_ClearHeader(object);
}

// Releases object, entered in the table at slot (the caller found it
// there), into the run when it has the common shape and the run's kind (the
// caller knows its class is QXObjectBase itself); false, with nothing
// changed, for anything else.
[[gnu::always_inline]] inline bool DeadStructRun_Release(DeadStructRun* run, QXObjectBase* object, int32_t slot) {
    VariableMap* map = object->members;
    if (object->slot != slot || object->kind != run->kind || object->weakRefs != nullptr || map == nullptr ||
        !map->IsCompact()) {
        return false;
    }
    // The block cells in use are exactly the members; a struct whose fifth
    // cell is in use takes the general release.
    static_assert(VariableMap::kBlockCells == 5, "the count below is of the first four cells");
    uint8_t& freeCells = map->BlockFreeCells();
    const uint32_t used = ~uint32_t(freeCells) & ((1u << VariableMap::kBlockCells) - 1u);
    const int32_t left = map->count;
    if (used > 15u) return false;
    // Four bits to a count of cells in use: the bits set of each value of used.
    if (int32_t((0x4332322132212110ull >> (4u * used)) & 15u) != left) return false;
    // The cells of the block's first line (and of its second when one of
    // those is in use), in use or free, are looked at and emptied alike (a
    // free cell holds nothing anyone reads): no loop over the cells in use,
    // and a struct of up to two members touches its block's first line
    // only. Strings and arrays (kinds 1 and 2) hold counts to release.
    // One bit per kind (its low five bits: every kind but unset is below 16,
    // and unset's low bits are 31), two cells at once.
    static_assert(VALUE_STRING == 1 && VALUE_ARRAY == 2 && VALUE_REF < 31 && (VALUE_UNSET & 31u) == 31);
    constexpr uint32_t kCounted = (1u << VALUE_STRING) | (1u << VALUE_ARRAY);
    RValue* const first = map->BlockCell(0);
    RValue* const second = map->BlockCell(2);
    const bool both = (used & 0xCu) != 0;
    if ((((1u << (first[0].kind & 31u)) | (1u << (first[1].kind & 31u))) & kCounted) != 0) return false;
    if (both && (((1u << (second[0].kind & 31u)) | (1u << (second[1].kind & 31u))) & kCounted) != 0) return false;
    DeadStructRun_LeaveTable(run, object, slot);
    if (object->weakRefCount != 0) object->weakRefCount = 0;
    RValue_InitUndefined(&first[0]);
    RValue_InitUndefined(&first[1]);
    if (both) {
        RValue_InitUndefined(&second[0]);
        RValue_InitUndefined(&second[1]);
    }
    map->ClearCompact();
    freeCells = uint8_t(freeCells | used);
    map->count = 0;
    // A cell freed for each member, and the object's memory to be reused.
    run->cellEpochMoves += uint64_t(left) + 1u;
    object->freePrev = nullptr;
    object->freeNext = run->head;
    if (run->head != nullptr) {
        run->head->freePrev = object;
    } else {
        run->tail = object;
    }
    run->head = object;
    return true;
}

// The run's slots are recorded free in the table, its objects go on the
// front of its kind's free list and the epoch moves; the run is empty again
// (and may go on while the table has not grown).
inline void DeadStructRun_Finish(DeadStructRun* run) {
    g_MemberCellEpoch += run->cellEpochMoves;
    run->cellEpochMoves = 0;
    DeadStructRun_CloseRange(run);
    if (run->slotsFreed > 0) {
        ObjectTable& t = g_ObjectTable;
        t.count -= run->slotsFreed;
        if (int32_t(run->lowestFreed) < t.hint) t.hint = int32_t(run->lowestFreed);
        run->slotsFreed = 0;
        run->lowestFreed = 0xFFFFFFFFu;
    }
    if (run->head == nullptr) return;
    QXObjectBase*& list = g_ObjectFreeLists[run->kind];
    run->tail->freeNext = list;
    if (list != nullptr) list->freePrev = run->tail;
    list = run->head;
    run->head = nullptr;
    run->tail = nullptr;
}
