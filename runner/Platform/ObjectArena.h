// The arena of plain script objects: 128-byte object cells, each with a
// 256-byte companion block at an address that follows from the cell's.
//
// One range of address space is reserved once; it is committed a chunk at a
// time (8 MB-aligned chunks: 2 MB of cells, then 4 MB of companion blocks,
// the block of the cell at offset k lying at 2 MB + 2k), asked for as huge
// pages where the system grants them. A walk over linked objects can then
// ask for an object's block together with the object, without waiting for
// the object to name it, and a tree of objects spans a few pages only.
//
// Cells are handed out LIFO from a free list, then in ascending order from
// the chunk last taken into use. While one chunk is in use the next one is
// committed and faulted in on another thread; the first chunk, committed
// when it is first needed, is faulted in on one too. Nothing is given back to the
// system. When the range cannot be reserved or is used up, Alloc answers
// null and the caller takes its memory elsewhere. Thread-safe (one lock).
//
// Under AddressSanitizer the arena stays off: objects then come from the
// heap, where a read of a freed object is reported.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace ObjectArena {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kEnabled = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kEnabled = false;
#else
constexpr bool kEnabled = true;
#endif
#else
constexpr bool kEnabled = true;
#endif

constexpr size_t kCellBytes = 128;
constexpr size_t kBlockBytes = 2 * kCellBytes;
constexpr uintptr_t kChunkBytes = uintptr_t(8) << 20;
constexpr uintptr_t kCellAreaBytes = uintptr_t(2) << 20;

// The reserved range, [g_First, g_First + g_Bytes); both 0 until the first
// Alloc reserves it. Read without the lock: the start is stored before the
// size that makes it count.
extern std::atomic<uintptr_t> g_First;
extern std::atomic<uintptr_t> g_Bytes;

// True for an address inside the reserved range (cells and blocks alike).
inline bool Holds(const void* p) {
    const uintptr_t bytes = g_Bytes.load(std::memory_order_acquire);
    return reinterpret_cast<uintptr_t>(p) - g_First.load(std::memory_order_relaxed) < bytes;
}

// The companion block of a cell of the arena. Computed from the address
// alone: for any other address it names nothing, and only a prefetch may
// use it unchecked.
inline void* BlockOf(const void* cell) {
    const auto a = reinterpret_cast<uintptr_t>(cell);
    const uintptr_t chunk = a & ~(kChunkBytes - 1);
    return reinterpret_cast<void*>(chunk + kCellAreaBytes + 2 * (a - chunk));
}

// A zero-filled cell, or null when the arena cannot give one.
void* Alloc();
// Puts a cell of the arena back.
void Free(void* cell);

// Bytes committed (cells and blocks) of the chunks in use, and of them the
// bytes of cells not in use with their blocks. The chunk committed ahead
// counts once it comes into use.
int64_t CommittedBytes();
int64_t FreeBytes();

// The start of the chunk last faulted in ahead of use, 0 before the first.
uintptr_t ReadyAhead();

}  // namespace ObjectArena
