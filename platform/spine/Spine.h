// The skeletal-animation runtime's entry points the engine uses. The runtime
// does not load skeletons here yet: it keeps the allocation hooks the engine
// hands it, so that whatever it allocates later goes through the engine's
// memory manager.
#pragma once

#include <cstddef>

namespace spine {

using AllocFn = void* (*)(size_t size);
using FreeFn = void (*)(void* block);
using ReallocFn = void* (*)(void* block, size_t size);

// Installs the runtime's allocation hooks (null restores the C library's).
void SetAllocators(AllocFn alloc, FreeFn free, ReallocFn realloc);

// Allocation through the installed hooks.
void* Alloc(size_t size);
void Free(void* block);
void* Realloc(void* block, size_t size);

}  // namespace spine
