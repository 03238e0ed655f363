// Member caches for compiled code's whole-variable member accesses.
//
// A member access of compiled code names the same variable slot every time
// and usually meets the same object (a method's self, a loop's struct). A
// cache (one per variable record of a compiled unit, or a call site's own)
// keeps the last object, the object that owned the cell (the object itself,
// or its immediate prototype) and the cell, so the next access with that
// object skips the member map. Cells (in the map's block or allocated on
// their own) never move when a map grows or is rehashed, so a cell stays
// the member of its object until a cell is freed, a member removed or
// replaced, or the object recycled or deleted; each such event anywhere
// moves the cell epoch, and a cache filled under an older epoch is not
// trusted. An inherited cell is
// also dropped when the object's prototype changes or any object gains a
// member (the object may now shadow it: the add epoch). Builtin slots of
// instances, missing members, cells holding an accessor and indexed access
// always take the full path.
//
// A cache also remembers the position of an own cell's entry in the member
// map. Another object whose map holds the same slot at that position (a
// struct of the same constructor: one tree node after another) is answered
// from its own live entry without a lookup (MemberCache_ProbeEntry).
//
// Compiled code, and so every cache, lives on the main thread.
#pragma once

#include <cstdint>

#include "runner/Code/Array.h"
#include "runner/Code/RValue.h"
#include "runner/Platform/MemberEpoch.h"
#include "runner/Platform/ObjectArena.h"
#include "runner/Variable/GlobalObject.h"
#include "runner/Variable/QXObjectBase.h"
#include "runner/Variable/VariableAccess.h"

// One cache; zero-initialised it matches nothing.
struct MemberCache {
    QXObjectBase* object = nullptr;
    QXObjectBase* owner = nullptr;  // object itself, or its prototype for an inherited cell
    RValue* cell = nullptr;
    uint64_t cellEpoch = 0;
    uint64_t addEpoch = 0;
    int32_t slot = -1;
    int32_t entry = -1;  // position of an own cell's entry in its object's member map, or -1
    // Bytes from the owner's member map to the cell when the cell lies in the
    // map's block (below 256), else -1: where a struct of the same layout
    // keeps the member's cell.
    int32_t cellOffset = -1;
};

// The own cell of o for slot when o's member map holds the slot at the
// position the cache remembers, else null. Structs made by one constructor
// put their members into their maps in the same order, so one position
// serves every struct of that layout. The entry is read from o's live map,
// so no epoch is needed: an entry with the slot's hash is that slot's
// member. Instances' builtin rows take the full path.
//
// A map whose entries still lie inside it, whose entry names the cell at
// the remembered offset in its block, answers with that address as
// computed from the map: the loads of the map's header, of the entry and of
// the cell then wait for the map's address alone, not one for another (the
// entry only confirms the guess).
//
// An object of the arena is never an instance, and its map, when it has one,
// heads its companion block, which reads as an empty compact map otherwise
// (see QXObjectBase.cpp): the map's address follows from the object's, and
// the object itself is not read at all (a walk over linked structs then
// waits for one block per struct, not for the object and then its block).
//
// Whether compact map m's remembered bucket holds slot's code (slot >= 0).
[[gnu::always_inline]] inline bool MemberCache_CompactBucketHolds(const MemberCache* c, const VariableMap* m,
                                                                  int32_t slot) {
    const uint32_t i = static_cast<uint32_t>(c->entry);
    const uint32_t code = VariableMap::CompactCode(static_cast<uint32_t>(slot) + 1u);
    return i < static_cast<uint32_t>(VariableMap::kFirstEntries) && code != 0 && m->CompactCodeAt(i) == code;
}
// The cell at the remembered offset of m, as computed from m's address: its
// loads wait for the map's address alone, not for the entry that confirms it.
[[gnu::always_inline]] inline RValue* MemberCache_GuessedCell(const MemberCache* c, const VariableMap* m) {
    RValue* guess = reinterpret_cast<RValue*>(reinterpret_cast<uintptr_t>(m) + uint32_t(c->cellOffset));
    asm("" : "+r"(guess));
    return guess;
}

// MemberCache_ProbeMap is the probe over o's map m (not null): o's companion
// block when inArena, else o->members.
[[gnu::always_inline]] inline RValue* MemberCache_ProbeMap(const MemberCache* c, const VariableMap* m,
                                                          const QXObjectBase* o, int32_t slot, bool inArena) {
    const uint32_t i = static_cast<uint32_t>(c->entry);
    if (slot < 0) return nullptr;
    const uint32_t hash = static_cast<uint32_t>(slot) + 1u;
    if (m->IsCompact()) {
        // The bucket's code and cell number, in the map's first line; the
        // cell is guessed from the remembered offset (a negative offset, as
        // an unsigned number, matches no cell).
        if (!MemberCache_CompactBucketHolds(c, m, slot)) return nullptr;
        if (!inArena && o->kind == OBJECT_KIND_INSTANCE && slot < kVariableSlotUserBase) return nullptr;
        const uint32_t cell = m->CompactCellOf(i);
        if (uint32_t(c->cellOffset) != VariableMap::BlockCellOffset(cell)) return m->BlockCell(cell);
        return MemberCache_GuessedCell(c, m);
    }
    if (c->cellOffset >= 0 && i < static_cast<uint32_t>(VariableMap::kFirstEntries)) {
        RValue* guess = reinterpret_cast<RValue*>(reinterpret_cast<uintptr_t>(m) + uint32_t(c->cellOffset));
        const VariableMapEntry& e = m->firstEntries[i];
        if (e.hash == hash && e.value == guess && m->entries == m->firstEntries &&
            i <= static_cast<uint32_t>(m->mask)) {
            if (!inArena && o->kind == OBJECT_KIND_INSTANCE && slot < kVariableSlotUserBase) return nullptr;
            // Keeps the compiler from answering with e.value, equal here,
            // which would make the cell's loads wait for the entry again.
            asm("" : "+r"(guess));
            return guess;
        }
    }
    if (i > static_cast<uint32_t>(m->mask)) return nullptr;
    const VariableMapEntry& e = m->entries[i];
    if (e.hash != hash) return nullptr;
    if (!inArena && o->kind == OBJECT_KIND_INSTANCE && slot < kVariableSlotUserBase) return nullptr;
    return e.value;
}

[[gnu::always_inline]] inline RValue* MemberCache_ProbeEntry(const MemberCache* c, const QXObjectBase* o, int32_t slot) {
    const bool inArena = ObjectArena::Holds(o);
    const VariableMap* m =
        inArena ? static_cast<const VariableMap*>(ObjectArena::BlockOf(o)) : o->members;
    if (m == nullptr) return nullptr;
    return MemberCache_ProbeMap(c, m, o, slot, inArena);
}

// The cached cell for (object, slot) when the cache still holds, else null.
// A filled cache names a real object and its cell, and an empty one names
// neither: a null o matches only an empty cache, whose null cell is the
// answer, so o needs no test of its own.
inline RValue* MemberCache_Probe(const MemberCache* c, const QXObjectBase* o, int32_t slot) {
    if (c->object != o || c->slot != slot || c->cellEpoch != MemberCache_CellEpoch()) return nullptr;
    if (c->owner != o && (o->prototype != c->owner || c->addEpoch != g_MemberAddEpoch)) return nullptr;
    return c->cell;
}

// The cached forms of the whole-value member accesses: each behaves exactly
// as the uncached call it names (results, errors, barriers), filling the
// cache with the cell its lookup found. A hit (the cell the cache names,
// holding neither an accessor nor an array, whose read marks its owner) is
// inline in compiled code; everything else goes out of line.
//   Variable_GetOnObjectCached: Variable_GetOnObject(object, slot, kArrayIndexWhole, result, false, false)
//   Variable_GetOnTargetCached: Variable_GetOnTarget(target, slot, kArrayIndexWhole, result, false, false)
//   Variable_SetOnObjectCached: Variable_SetOnObject(object, slot, kArrayIndexWhole, value)
//   Variable_SetOnTargetCached: Variable_SetOnTarget (quiet: Variable_SetOnTargetQuiet), kArrayIndexWhole
bool MemberCache_GetOnObjectSlow(MemberCache* cache, QXObjectBase* object, int32_t slot, RValue* result);
bool MemberCache_GetOnTargetSlow(MemberCache* cache, const RValue* target, int32_t slot, RValue* result);
bool MemberCache_SetOnObjectSlow(MemberCache* cache, QXObjectBase* object, int32_t slot, const RValue* value);
void Variable_SetOnTargetCached(MemberCache* cache, const RValue* target, int32_t slot, const RValue* value,
                                bool quiet);

// A cell whose whole value is read by a plain copy. Accessors never live in
// the arena, so a struct of the arena is known plain without reading it.
inline bool MemberCache_PlainRead(const RValue* cell) {
    const uint32_t k = RValue_Kind(cell);
    if (k == VALUE_ARRAY) return false;
    return k != VALUE_OBJECT || cell->pObj == nullptr || ObjectArena::Holds(cell->pObj) ||
           cell->pObj->kind != OBJECT_KIND_PROPERTY;
}

// The arena's range, read once for all the tests of one read (it does not
// change once reserved).
struct MemberCacheArena {
    uintptr_t first;
    uintptr_t bytes;
    bool Holds(const void* p) const { return reinterpret_cast<uintptr_t>(p) - first < bytes; }
};
[[gnu::always_inline]] inline MemberCacheArena MemberCache_Arena() {
    const uintptr_t bytes = ObjectArena::g_Bytes.load(std::memory_order_acquire);
    return {ObjectArena::g_First.load(std::memory_order_relaxed), bytes};
}

// The cell a read answers from without going out of line: the cached cell
// of the same object, else the own cell of another object whose map holds
// the slot at the remembered position (one tree node after another). Only
// the first form is remembered; the second reads the live map each time.
[[gnu::always_inline]] inline const RValue* MemberCache_ReadCell(const MemberCache* c, const QXObjectBase* o,
                                                                int32_t slot, MemberCacheArena arena) {
    const RValue* cell = MemberCache_Probe(c, o, slot);
    if (cell == nullptr && o != nullptr) {
        const bool inArena = arena.Holds(o);
        const VariableMap* m = inArena ? static_cast<const VariableMap*>(ObjectArena::BlockOf(o)) : o->members;
        if (m != nullptr) cell = MemberCache_ProbeMap(c, m, o, slot, inArena);
    }
    return cell;
}
[[gnu::always_inline]] inline const RValue* MemberCache_ReadCell(const MemberCache* c, const QXObjectBase* o,
                                                                int32_t slot) {
    return MemberCache_ReadCell(c, o, slot, MemberCache_Arena());
}

// A read that hands back a struct is usually followed by a member access of
// that struct (a walk over linked structs): its member map, and its cell
// where this cache's member lies in a struct of the same layout, are asked
// for now, while the caller goes on, rather than when that access runs.
// (The compiler drops a __builtin_prefetch behind these tests; the asm form
// stays.)
inline void MemberCache_Prefetch(const void* p) {
#if defined(__x86_64__) || defined(__i386__)
    asm volatile("prefetcht0 %0" : : "m"(*static_cast<const char*>(p)));
#else
    __builtin_prefetch(p);
#endif
}
//
// MemberCache_PlainRead, and on a plain read of a struct the prefetch of its
// members, with one look at the value's kind and at where its object lies.
// An object of the arena keeps its map in its companion block: the block is
// asked for without reading the object, which a cached read of an arena
// struct never looks at.
//
// A struct read from the member of a struct made shortly after it (both in
// one chunk of the arena, the holder's block above its own) was most likely
// made while its holder's arguments were made: a structure built bottom up,
// where each struct's members are made before it, lies in the arena in that
// order (a tree in post-order, a list built by prepending). The structs made
// just before it are then its own members and theirs, which a walk reaches
// next, each only after the one before has named it. Their blocks' first
// lines (compact map and first two cells) are asked for now, all at once.
constexpr int32_t kMemberCachePrefetchBefore = 6;
// How far above the struct's block the holder's cell may lie (bytes).
constexpr uintptr_t kMemberCacheMadeBeforeWindow = uintptr_t(64) << 10;
[[gnu::always_inline]] inline bool MemberCache_PlainReadPrefetch(const MemberCache* c, const RValue* cell,
                                                                MemberCacheArena arena) {
    const uint32_t k = RValue_Kind(cell);
    if (k != VALUE_OBJECT) return k != VALUE_ARRAY;
    const QXObjectBase* o = cell->pObj;
    if (o == nullptr) return true;
    const char* m;
    if (arena.Holds(o)) {
        m = static_cast<const char*>(ObjectArena::BlockOf(o));
        MemberCache_Prefetch(m);
        // The holder's cell, when it lies in a block above this one within
        // the window, is in the same chunk: the blocks below this one then
        // belong to the structs made just before it (or, at the chunk's
        // start, to its cell area: a prefetch there is only wasted).
        if (reinterpret_cast<uintptr_t>(cell) - reinterpret_cast<uintptr_t>(m) < kMemberCacheMadeBeforeWindow) {
            // Unrolled: six prefetches at fixed offsets from the block.
#pragma GCC unroll 8
            for (int32_t j = 1; j <= kMemberCachePrefetchBefore; ++j)
                MemberCache_Prefetch(m - ObjectArena::kBlockBytes * size_t(j));
        }
        return true;
    }
    if (o->kind == OBJECT_KIND_PROPERTY) return false;
    m = reinterpret_cast<const char*>(o->members);
    if (m == nullptr) return true;
    MemberCache_Prefetch(m);
    if (c->cellOffset >= 64) MemberCache_Prefetch(m + c->cellOffset);
    return true;
}

// The same, reading the arena's range only for a struct value.
[[gnu::always_inline]] inline bool MemberCache_PlainReadPrefetch(const MemberCache* c, const RValue* cell) {
    const uint32_t k = RValue_Kind(cell);
    if (k != VALUE_OBJECT) return k != VALUE_ARRAY;
    if (cell->pObj == nullptr) return true;
    return MemberCache_PlainReadPrefetch(c, cell, MemberCache_Arena());
}

inline bool Variable_GetOnObjectCached(MemberCache* c, QXObjectBase* o, int32_t slot, RValue* r) {
    const RValue* cell = MemberCache_ReadCell(c, o, slot);
    if (cell != nullptr && MemberCache_PlainReadPrefetch(c, cell)) {
        RValue_AssignObjectOrOther(r, cell);
        return true;
    }
    return MemberCache_GetOnObjectSlow(c, o, slot, r);
}

// Whether an arena struct's map m is still compact and holds the slot at the
// remembered position with its cell at the remembered offset (one struct of
// a constructor after another): the course of MemberCache_ProbeMap that a
// walk over linked structs takes, with nothing else to test. The cell is
// then MemberCache_GuessedCell (m).
[[gnu::always_inline]] inline bool MemberCache_ArenaCompactHit(const MemberCache* c, const VariableMap* m,
                                                               int32_t slot) {
    if (!m->IsCompact() || slot < 0 || !MemberCache_CompactBucketHolds(c, m, slot)) return false;
    return uint32_t(c->cellOffset) == VariableMap::BlockCellOffset(m->CompactCellOf(static_cast<uint32_t>(c->entry)));
}

// The same for an arena struct whose map has left the compact form (a struct
// of more members than the compact form holds, one after another of its
// constructor): the own cell of the entry at the remembered position when it
// holds the slot, else null. An object of the arena is never an instance.
[[gnu::always_inline]] inline const RValue* MemberCache_ArenaExpandedHit(const MemberCache* c, const VariableMap* m,
                                                                        int32_t slot) {
    const uint32_t i = static_cast<uint32_t>(c->entry);
    if (m->IsCompact() || slot < 0 || i > static_cast<uint32_t>(m->mask)) return nullptr;
    const VariableMapEntry& e = m->entries[i];
    return e.hash == static_cast<uint32_t>(slot) + 1u ? e.value : nullptr;
}

// The own cell of arena struct o for slot that its live map keeps at the
// cache's remembered position, in either form of the map, else null.
[[gnu::always_inline]] inline RValue* MemberCache_ArenaOwnCell(const MemberCache* c, const QXObjectBase* o,
                                                              int32_t slot) {
    const VariableMap* m = static_cast<const VariableMap*>(ObjectArena::BlockOf(o));
    if (MemberCache_ArenaCompactHit(c, m, slot)) return MemberCache_GuessedCell(c, m);
    return const_cast<RValue*>(MemberCache_ArenaExpandedHit(c, m, slot));
}

// Variable_GetOnTargetCached past its first course (out of line).
bool MemberCache_GetOnTargetGeneral(MemberCache* cache, const RValue* target, int32_t slot, RValue* result);

// The cell a cached read of member slot of o answers a hit from, with the
// full read's failure records set; null on a miss, nothing written.
[[gnu::always_inline]] inline const RValue* MemberCache_HitCell(MemberCache* c, const QXObjectBase* o, int32_t slot) {
    const MemberCacheArena arena = MemberCache_Arena();
    const RValue* cell;
    if (arena.Holds(o)) {
        const VariableMap* m = static_cast<const VariableMap*>(ObjectArena::BlockOf(o));
        if (MemberCache_ArenaCompactHit(c, m, slot)) {
            cell = MemberCache_GuessedCell(c, m);
            // A cell inside the block: the caller's test for null goes.
            if (cell == nullptr) __builtin_unreachable();
        } else {
            cell = MemberCache_ArenaExpandedHit(c, m, slot);
            if (cell == nullptr) return nullptr;
        }
    } else {
        cell = MemberCache_Probe(c, o, slot);
        if (cell == nullptr) return nullptr;
    }
    if (!MemberCache_PlainReadPrefetch(c, cell, arena)) return nullptr;
    g_IndexFailure.failed = 0;
    g_VariableNoInstance = 0;
    return cell;
}

// Inline for a struct of the arena (a member of one struct of a constructor
// after another, as a walk over linked structs reads), answered from its
// block alone in compact form, else from the entry at the remembered
// position, and for any other object whose cache still
// holds (an instance's own member): everything else goes out of line to
// MemberCache_GetOnTargetGeneral, so the inline part stays short.
[[gnu::always_inline]] inline bool Variable_GetOnTargetCached(MemberCache* c, const RValue* t, int32_t slot,
                                                              RValue* r) {
    if (RValue_Kind(t) == VALUE_OBJECT) {
        if (const RValue* cell = MemberCache_HitCell(c, t->pObj, slot); cell != nullptr) {
            RValue_AssignObjectOrOther(r, cell);
            return true;
        }
    }
    return MemberCache_GetOnTargetGeneral(c, t, slot, r);
}

// Variable_GetGlobal (slot, kArrayIndexWhole, result, false, false) through
// cache, which remembers the global object's own cell of the slot (a global
// read never looks at the prototype). A hit is a set cell that holds neither
// an accessor nor an array, copied as the full read copies it; everything
// else (a missing or unset member, which the full read makes or turns into a
// builtin method, an accessor, an array) takes the full read out of line.
// The global object lies in the arena: when the cache no longer holds (the
// cell epoch moves with every object made from a released one), its own
// cell at the remembered position is taken from its map, inline.
bool MemberCache_GetGlobalSlow(MemberCache* cache, int32_t slot, RValue* result);
inline bool Variable_GetGlobalCached(MemberCache* c, int32_t slot, RValue* r) {
    QXObjectBase* const global = g_GlobalObject;
    const RValue* cell = MemberCache_Probe(c, global, slot);
    if (cell == nullptr || c->owner != global) {
        cell = ObjectArena::Holds(global) ? MemberCache_ArenaOwnCell(c, global, slot) : nullptr;
    }
    if (cell != nullptr && global->capacityHint != 0 && RValue_Kind(cell) != VALUE_UNSET &&
        MemberCache_PlainRead(cell)) {
        RValue_AssignObjectOrOther(r, cell);
        return true;
    }
    return MemberCache_GetGlobalSlow(c, slot, r);
}

// Adds the reference a copy of a string, array or accessor value takes
// (RValue_CopyInit's count and barrier), out of line.
void MemberCache_CountCopy(const RValue* value);
// A copy of a plain cell as a new value: a struct's passes the barrier
// inline, a string's, array's or accessor's reference is added out of line.
[[gnu::always_inline]] inline RValue MemberCache_CopyOut(const RValue* cell) {
    uint64_t payload, tag;
    RValue_LoadWords(cell, &payload, &tag);
    RValue out;
    RValue_StoreWords(&out, payload, tag);
    const uint32_t k = static_cast<uint32_t>(tag >> 32) & kRValueKindMask;
    if (k == VALUE_OBJECT) {
        if (out.pObj != nullptr) GC_WriteBarrier(RValue_BarrierContainer(), out.pObj);
    } else if (((1u << (k & 31)) & (kRValueReleasedMask | (1u << VALUE_ACCESSOR))) != 0) {
        MemberCache_CountCopy(&out);
    }
    return out;
}

// The hit of Variable_GetOnTargetCached for a read into a new value (the
// kit's GetOn through a record), the target by value: true with *out the
// copy the assignment over an undefined local would make (a string's or
// array's count added, an object or accessor reported to the write
// barrier), with the same failure records. On false nothing is written and
// the caller reads through MemberCache_GetOnTargetGeneral into its undefined
// local, as Variable_GetOnTargetCached does.
[[gnu::always_inline]] inline bool Variable_ReadOnTargetHit(MemberCache* c, RValue t, int32_t slot, RValue* out) {
    if (RValue_Kind(&t) != VALUE_OBJECT) return false;
    const RValue* cell = MemberCache_HitCell(c, t.pObj, slot);
    if (cell == nullptr) return false;
    *out = MemberCache_CopyOut(cell);
    return true;
}

// The cell Variable_GetOnTargetCached would copy on a hit, with the same
// failure records, for a caller that uses the value in place right away (a
// member read only to be called: Method_CallMember). Null on a miss: the
// caller then reads a copy through Variable_GetOnTargetCached.
inline const RValue* Variable_PeekOnTargetCached(MemberCache* c, const RValue* t, int32_t slot) {
    if (RValue_Kind(t) != VALUE_OBJECT) return nullptr;
    const RValue* cell = MemberCache_Probe(c, t->pObj, slot);
    if (cell == nullptr || !MemberCache_PlainRead(cell)) return nullptr;
    g_IndexFailure.failed = 0;
    g_VariableNoInstance = 0;
    return cell;
}

// The own cell a cached write of a number may store into in place: the
// cached cell when it is o's own, else for a struct of the arena the cell
// its map keeps at the remembered position (one struct of a constructor
// after another); null otherwise.
[[gnu::always_inline]] inline RValue* MemberCache_OwnCellForWrite(const MemberCache* c, QXObjectBase* o, int32_t slot) {
    RValue* cell = MemberCache_Probe(c, o, slot);
    if (cell != nullptr && c->owner == o) return cell;
    return ObjectArena::Holds(o) ? MemberCache_ArenaOwnCell(c, o, slot) : nullptr;
}

// Inline: a number over an own cell that holds nothing counted, copied on
// the spot (nothing is released, so nothing can be collected meanwhile).
// The copy reads field by field and writes whole words: the number was
// usually just computed into its value by narrower stores, which one
// 16-byte load cannot take from the store buffer (it would wait for them to
// reach the cache).
inline bool Variable_SetOnObjectCached(MemberCache* c, QXObjectBase* o, int32_t slot, const RValue* value) {
    if (!g_ManagedCheckEnabled && RValue_Kind(value) == VALUE_NUMBER) {
        RValue* cell = MemberCache_OwnCellForWrite(c, o, slot);
        if (cell != nullptr && !RValue_IsCounted(cell) && MemberCache_PlainRead(cell)) {
            RValue_CopyPlainWords(cell, value);
            return true;
        }
    }
    return MemberCache_SetOnObjectSlow(c, o, slot, value);
}

// o.m += d for a number d, as compiled code writes the compound assignment
// of a member: the whole read, the addition, the whole write. In place when
// the own cell MemberCache_OwnCellForWrite finds holds a number and no
// managed-instance checks
// run (the read would copy the number, the sum is a number, and the write of
// a number over a number stores it as it is: nothing differs). Everything
// else takes the three steps (MemberCache_AddRealOnObjectSlow), errors and
// all.
void MemberCache_AddRealOnObjectSlow(MemberCache* cache, QXObjectBase* object, int32_t slot, double d);
[[gnu::always_inline]] inline void Variable_AddRealOnObjectCached(MemberCache* c, QXObjectBase* o, int32_t slot,
                                                                 double d) {
    if (!g_ManagedCheckEnabled) {
        RValue* cell = MemberCache_OwnCellForWrite(c, o, slot);
        if (cell != nullptr && RValue_Kind(cell) == VALUE_NUMBER) {
            cell->val += d;
            return;
        }
    }
    MemberCache_AddRealOnObjectSlow(c, o, slot, d);
}
