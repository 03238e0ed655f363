/*
 * Serves scratch memory by moving a cursor through a main block and, once that is used up, through
 * chained extra chunks. The chunk size reached during a frame is remembered, and the reset grows
 * the main block to it, so a later frame with similar needs can do without chunks. The state is
 * global and each public function holds the mutex while touching it.
 */
#include "runner/Code/Nursery.h"

#include <cstdint>
#include <cstring>

#include "runner/Platform/MemoryManager.h"
#include "runner/Platform/Mutex.h"

namespace {

// An extra chunk: the link to the next one, then its data.
struct NurseryChunk {
    NurseryChunk* next;
};

struct Nursery {
    char* mainBlock;
    size_t mainSize;
    NurseryChunk* chunks;
    char* cursor;
    size_t remaining;
    void* last;
    size_t sizeReached;
};

Nursery g_Nursery;

// Made on first use and never destroyed, so that a thread may still use the
// nursery while statics are torn down.
Mutex& NurseryMutex() {
    static Mutex* m = new Mutex("NurseryMutex");
    return *m;
}

char* ChunkData(NurseryChunk* c) { return reinterpret_cast<char*>(c + 1); }

void FreeChunks() {
    for (NurseryChunk* c = g_Nursery.chunks; c;) {
        NurseryChunk* next = c->next;
        VN_FREE(c);
        c = next;
    }
    g_Nursery.chunks = nullptr;
}

}  // namespace

void* Nursery_Alloc(size_t n) {
    MutexHold hold(&NurseryMutex());
    Nursery& ns = g_Nursery;
    if (n > ns.remaining) {
        // Keeps n * 3 / 2 plus the chunk header from overflowing size_t.
        if (n > SIZE_MAX / 3 - sizeof(NurseryChunk)) return nullptr;
        size_t size = ns.sizeReached * 3 / 2;
        // Starting empty, a request for 100 bytes makes a chunk of 150; the next chunk has 225
        // unless one request needs more.
        if (size < n) size = n * 3 / 2;
        auto* c = static_cast<NurseryChunk*>(VN_ALLOC(sizeof(NurseryChunk) + size, true));
        if (!c) return nullptr;
        ns.sizeReached = size;
        c->next = ns.chunks;
        ns.chunks = c;
        // The unused tail of the previous block is given up until the reset, but pointers into it
        // stay valid.
        ns.cursor = ChunkData(c);
        ns.remaining = size;
    }
    void* result = ns.cursor;
    ns.last = result;
    ns.cursor += n;
    ns.remaining -= n;
    return result;
}

void Nursery_FreeLast(void* p) {
    MutexHold hold(&NurseryMutex());
    Nursery& ns = g_Nursery;
    if (!p || p != ns.last) return;
    ns.remaining += ns.cursor - static_cast<char*>(p);
    ns.cursor = static_cast<char*>(p);
    // Just one step back is possible: the allocation before p is not remembered.
    ns.last = nullptr;
}

void Nursery_Reset() {
    MutexHold hold(&NurseryMutex());
    Nursery& ns = g_Nursery;
    FreeChunks();
    if (ns.sizeReached != ns.mainSize) {
        char* grown = static_cast<char*>(
            ns.mainBlock ? VN_REALLOC(ns.mainBlock, ns.sizeReached, true)
                         : VN_ALLOC(ns.sizeReached, true));
        // If the block cannot be resized, the old one stays in use, and the sizes still differ, so
        // the next reset tries again.
        if (grown || ns.sizeReached == 0) {
            ns.mainBlock = grown;
            ns.mainSize = ns.sizeReached;
        }
    }
    ns.cursor = ns.mainBlock;
    ns.remaining = ns.mainSize;
    ns.last = nullptr;
}

void Nursery_Release() {
    MutexHold hold(&NurseryMutex());
    FreeChunks();
    VN_FREE(g_Nursery.mainBlock);
    // Clearing sizeReached as well makes growth start over from nothing.
    g_Nursery = Nursery{};
}

NurseryStats Nursery_GetStats() {
    MutexHold hold(&NurseryMutex());
    int count = 0;
    for (NurseryChunk* c = g_Nursery.chunks; c; c = c->next) ++count;
    return {g_Nursery.mainSize, g_Nursery.sizeReached, g_Nursery.remaining, count};
}
