// The engine's memory manager. Every allocation of the runner goes through it:
// requests of up to 512 bytes and of exactly 16384 bytes come from fixed-size
// pools once Init has run; everything else is a heap block behind a 32-byte
// header. Usable from the first static initialiser on, at any time, from any
// thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace MemoryManager {

// Null for size 0. clear zero-fills the block. On failure the totals are
// printed, a runtime error is raised and the result is null.
void* Alloc(size_t size, const char* file, int line, bool clear = false);
// An address aligned to alignment (a power of two), not zero-filled; released
// with Free.
void* AllocAligned(size_t size, size_t alignment, const char* file = nullptr, int line = 0);
// Null is ignored. withoutStripe skips the free stripe lock. A pointer the
// manager did not hand out is passed to the C runtime's free.
void Free(void* p, bool withoutStripe = false);
// Moves the block to a new one of size bytes (never in place); the same size
// returns p, size 0 frees p and returns null, a failed move returns null and
// keeps p. clear zero-fills the growth. A block the manager did not make stops
// the program.
void* ReAlloc(void* p, size_t size, const char* file, int line, bool clear = false);
// ReAlloc with zero-filled growth on the block *variable holds, storing the
// result back. A failed move leaves *variable unchanged and returns null.
void* ReAllocPtr(void** variable, size_t size, const char* file, int line);
template <class T>
T* ReAllocPtr(T** variable, size_t size, const char* file, int line) {
    void* p = *variable;
    void* r = ReAllocPtr(&p, size, file, line);
    *variable = static_cast<T*>(p);
    return static_cast<T*>(r);
}
// The bytes usable at p, a block start the manager handed out: a pool cell's
// element size, a heap block's requested size (for an aligned address, the
// bytes from it to the block's end). 0 for null and for a pointer the manager
// did not make.
size_t UsableSize(const void* p);
// True only for heap blocks of the manager, also through an aligned address
// inside one. Pool cells, null and foreign pointers give false.
bool IsAllocated(const void* p);

// Receives the three totals by name: "totalUsed", "free", "peakUsage".
using DumpCallback = void (*)(void* context, const char* name, int64_t value);
// Hands each non-zero total to callback (when given) and, unless quiet, prints
// the total lines on the release console.
void DumpMemory(DumpCallback callback, void* context, bool quiet);
// Free bytes held in the pools of element sizes 8 to 512, 16384 and 32768.
int64_t GetPoolBytes();
// Measured totals: the C runtime heap in use less the free pool and value cell
// bytes, those free bytes, and the peak (raised to the measured total).
void GetTotals(int64_t* totalUsed, int64_t* free, int64_t* peak);
// Bytes currently held in heap blocks (the running total the peak follows).
int64_t GetHeapBytes();
// Enables the pools. Called once at start-up.
void Init();

// count × elementSize zero-filled bytes.
void* AllocArray(size_t count, size_t elementSize, const char* file, int line);
// Resizes to count × elementSize bytes with zero-filled growth.
void* ReAllocArray(void* p, size_t count, size_t elementSize, const char* file, int line);

// While one lives on a thread, an allocation failure on that thread is
// reported without being raised as a script exception: the allocation just
// answers null. The non-throwing operator new forms and the C allocation
// hooks run under one, since nothing may leave them by an exception.
class NoRaiseScope {
public:
    NoRaiseScope();
    ~NoRaiseScope();
    NoRaiseScope(const NoRaiseScope&) = delete;
    NoRaiseScope& operator=(const NoRaiseScope&) = delete;
};

}  // namespace MemoryManager

// Set by Init; the start-up sequence sets it again before loading the game.
// While clear every request is a heap block.
extern std::atomic<bool> g_MemoryPoolsEnabled;

#define VN_ALLOC(size, clear) MemoryManager::Alloc((size), __FILE__, __LINE__, (clear))
#define VN_ALLOC_ALIGNED(size, alignment) \
    MemoryManager::AllocAligned((size), (alignment), __FILE__, __LINE__)
#define VN_REALLOC(p, size, clear) MemoryManager::ReAlloc((p), (size), __FILE__, __LINE__, (clear))
#define VN_FREE(p) MemoryManager::Free((p), false)

// "MemoryManagerMutex": guards string reference counts and the release of
// their texts. The manager's own structures never take it. The start-up
// sequence creates it with MemoryManagerMutex_Init; Lock creates it when it
// does not exist yet. It is never destroyed.
void MemoryManagerMutex_Init();
void MemoryManagerMutex_Lock();
void MemoryManagerMutex_Unlock();

// Allocation hooks for libraries written to a C allocation interface. They
// never throw: a failure is reported and answers null.
void* Mem_Calloc(size_t count, size_t size);
void* Mem_Malloc(size_t size);
void* Mem_Realloc(void* p, size_t size);  // zero-filled growth
char* Mem_StrDup(const char* text);       // null gives null
void Mem_Free(void* p);

// A growable byte buffer in a C runtime block.
struct GrowBuffer {
    uint8_t* data;
    uint32_t capacity;
    uint32_t used;
};
// Grows the buffer (callers call it when extra more bytes do not fit) to the
// larger of 1.5 × capacity (1.5 × extra when empty) and 1.5 × (used + extra),
// copying the old contents into a new C runtime block. False, leaving the
// buffer as it was, when the size passes 32 bits or the block cannot be had.
bool GrowBuffer_Reserve(GrowBuffer* buffer, uint32_t extra);
