// The block an object's member map is made as the head of, with the
// object's first member cells, and the inline creation of a member in it.
//
// Every member map is made as the head of a block that also holds the
// object's first member cells: a small struct's members are then one
// allocation with their map (the block fills one 256-byte pool cell, as the
// map alone did). A block cell belongs to the block for as long as the map
// lives: released, it goes back to the block, never to the free list, and
// it is freed with the block.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runner/Code/RValue.h"
#include "runner/Platform/HashMap.h"
#include "runner/Platform/MemberEpoch.h"
#include "runner/Variable/QXObjectBase.h"

constexpr int32_t kBlockCells = 6;
struct MemberBlock {
    VariableMap map{VariableMap::FirstEntriesInside{}};
    uint32_t freeCells = (1u << kBlockCells) - 1;  // bit i: cells[i] is free
    RValue cells[kBlockCells];
};
static_assert(sizeof(MemberBlock) <= 256, "a member block fits one pool cell");
static_assert(offsetof(MemberBlock, map) == 0, "the map is the block's head");

inline MemberBlock* BlockOf(VariableMap* map) { return reinterpret_cast<MemberBlock*>(map); }

// A new member of object, whose member map exists, for a slot the caller
// found missing: a free cell of the block (else one from the cell free
// list), holding nothing of the object's default member kind, entered in
// the map. Inline where members are made (QXObjectBase::CreateVariableDirect
// and a member cache's write of a new member).
inline RValue* MemberBlock_CreateMember(QXObjectBase* object, int32_t id) {
    VariableMap* members = object->members;
    MemberBlock* block = BlockOf(members);
    RValue* cell;
    if (block->freeCells != 0) {
        const int32_t i = __builtin_ctz(block->freeCells);
        block->freeCells &= ~(1u << i);
        cell = &block->cells[i];
    } else {
        cell = ValueCell_Alloc();
    }
    cell->v64 = 0;
    cell->flags = 0;
    cell->kind = object->defaultMemberKind;
    // A free home bucket below the grow threshold (a small struct's members
    // as its constructor adds them): the entry goes there, which is where
    // Insert would put it, without its walk.
    VariableMap* m = members;
    const uint32_t h = static_cast<uint32_t>(id) + 1u;
    VariableMapEntry& home = m->entries[h & static_cast<uint32_t>(m->mask)];
    if (h - 1u < 0x7FFFFFFFu && m->count <= m->growThreshold && home.hash == 0) {
        MemberCache_MemberAdded();
        ++m->count;
        home = VariableMapEntry{cell, id, h};
        return cell;
    }
    m->Insert(id, cell);
    return cell;
}
