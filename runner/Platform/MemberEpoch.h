// The epochs that tell per-call-site member caches (runner/Variable/
// MemberCache.h) when a remembered member cell may no longer be the member
// it was. The cell epoch moves when a value cell is freed, a member map
// entry is removed or its cell replaced, or an object's memory is reused;
// the add epoch moves when any member map gains an entry.
//
// Member maps, value cells and object reuse belong to the main thread (the
// collector thread puts the cells it frees on a list of its own, which the
// main thread takes over), so those events are plain increments. The one
// event of another thread is an object deleted there: its memory may come
// back to the main thread as a new object at the same address. It moves an
// atomic epoch of its own, which the cell epoch includes; the memory
// manager's hand-over of that block orders it before the main thread's read.
#pragma once

#include <atomic>
#include <cstdint>

extern uint64_t g_MemberCellEpoch;
extern uint64_t g_MemberAddEpoch;
extern std::atomic<uint64_t> g_MemberDeleteEpoch;

inline void MemberCache_CellsChanged() { ++g_MemberCellEpoch; }
inline void MemberCache_MemberAdded() { ++g_MemberAddEpoch; }
// Any thread.
inline void MemberCache_ObjectDeleted() { g_MemberDeleteEpoch.fetch_add(1, std::memory_order_relaxed); }

inline uint64_t MemberCache_CellEpoch() {
    return g_MemberCellEpoch + g_MemberDeleteEpoch.load(std::memory_order_relaxed);
}
