// The block an object's member map is made as the head of, with the
// object's first member cells, and the inline creation of a member in it.
//
// Every member map is made as the head of a block that also holds the
// object's first member cells: a small struct's members are then one
// allocation with their map. The map starts in its compact form (see
// VariableMap::CompactInBlock): a struct of up to two members then lies in
// the block's first line, one of up to five in its first 128 bytes. A block
// cell
// belongs to the block for as long as the map lives: released, it goes back
// to the block, never to the free list, and it is freed with the block.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runner/Code/RValue.h"
#include "runner/Platform/HashMap.h"
#include "runner/Platform/MemberEpoch.h"
#include "runner/Variable/QXObjectBase.h"

constexpr int32_t kBlockCells = VariableMap::kBlockCells;
static_assert(VariableMap::kCompactUserHash == uint32_t(kVariableSlotUserBase) + 1u,
              "the compact codes of user slots start at the user base");
struct MemberBlock {
    VariableMap map{VariableMap::CompactInBlock{}};
    unsigned char rest[VariableMap::kBlockBytes - sizeof(VariableMap)];  // the map's expanded entries' tail
};
static_assert(sizeof(MemberBlock) == VariableMap::kBlockBytes, "a member block fits one pool cell");
static_assert(offsetof(MemberBlock, map) == 0, "the map is the block's head");
static_assert(VariableMap::kBlockEntriesAt + sizeof(VariableMapEntry) * VariableMap::kFirstEntries ==
                  VariableMap::kBlockBytes,
              "the expanded entries end the block");
static_assert(VariableMap::kBlockCellsEnd <= VariableMap::kBlockEntriesAt, "the cells lie before the expanded entries");
static_assert(VariableMap::BlockCellOffset(0) % alignof(RValue) == 0 && VariableMap::BlockCellOffset(2) % alignof(RValue) == 0,
              "the cells are aligned");

inline MemberBlock* BlockOf(VariableMap* map) { return reinterpret_cast<MemberBlock*>(map); }

// A new member of object, whose member map exists, for a slot the caller
// found missing: a free cell of the block (else one from the cell free
// list), holding nothing of the object's default member kind, entered in
// the map. Inline where members are made (QXObjectBase::CreateVariableDirect
// and a member cache's write of a new member).
[[gnu::always_inline]] inline RValue* MemberBlock_CreateMember(QXObjectBase* object, int32_t id) {
    VariableMap* m = object->members;
    const uint32_t h = static_cast<uint32_t>(id) + 1u;
    uint8_t& freeCells = m->BlockFreeCells();
    if (m->IsCompact()) {
        // A free cell of the block and a slot with a compact code: the
        // member stays compact, in the bucket Insert would give it.
        const uint32_t home = h & 7u;
        const uint32_t code = VariableMap::CompactCode(h);
        // (A slot made again, which Insert gives the new cell, expands.)
        if (code != 0 && freeCells != 0 && (m->CompactCodeAt(home) == 0 || m->CompactBucketOf(h) < 0)) {
            const uint32_t i = static_cast<uint32_t>(__builtin_ctz(freeCells));
            if (m->CompactCodeAt(home) == 0) {
                m->TakeBlockCellFor(home, i);
                m->SetCompactCode(home, code);
            } else {
                // Its home bucket taken (two slots of one home): placed as
                // Insert would place it, the map staying compact.
                m->CompactPlace(h, code, i);
                freeCells = uint8_t(freeCells & ~(1u << i));
            }
            RValue* cell = m->BlockCell(i);
            cell->v64 = 0;
            cell->flags = 0;
            cell->kind = object->defaultMemberKind;
            MemberCache_MemberAdded();
            ++m->count;
            return cell;
        }
        m->Expand();
    }
    RValue* cell;
    if (freeCells != 0) {
        const int32_t i = __builtin_ctz(freeCells);
        freeCells = uint8_t(freeCells & ~(1u << i));
        cell = m->BlockCell(uint32_t(i));
    } else {
        cell = ValueCell_Alloc();
    }
    cell->v64 = 0;
    cell->flags = 0;
    cell->kind = object->defaultMemberKind;
    // A free home bucket below the grow threshold (a small struct's members
    // as its constructor adds them): the entry goes there, which is where
    // Insert would put it, without its walk.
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
