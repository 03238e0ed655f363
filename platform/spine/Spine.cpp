/*
 * Routes allocation through three process-wide hooks, each of which falls back to the C library
 * when null. Memory must be freed by the counterpart of what allocated it, so install matching
 * hooks before the first Alloc.
 */
#include "platform/spine/Spine.h"

#include <cstdlib>

namespace spine {

namespace {

AllocFn g_alloc = nullptr;
FreeFn g_free = nullptr;
ReallocFn g_realloc = nullptr;

}  // namespace

void SetAllocators(AllocFn alloc, FreeFn free, ReallocFn realloc) {
    g_alloc = alloc;
    g_free = free;
    g_realloc = realloc;
}

void* Alloc(size_t size) { return g_alloc != nullptr ? g_alloc(size) : std::malloc(size); }

void Free(void* block) {
    if (g_free != nullptr)
        g_free(block);
    else
        std::free(block);
}

void* Realloc(void* block, size_t size) {
    return g_realloc != nullptr ? g_realloc(block, size) : std::realloc(block, size);
}

}  // namespace spine
