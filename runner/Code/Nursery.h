// The nursery: per-frame scratch memory for the temporary texts and values
// that builtins hand out. Allocation bumps a cursor under "NurseryMutex";
// everything is given back at once by the reset at the next frame.
#pragma once

#include <cstddef>

// n bytes valid until the next Nursery_Reset. Chunks are zero-filled when
// made; memory reused from the main block is not cleared again.
void* Nursery_Alloc(size_t n);
// Gives back p when it is the last allocation; anything else is ignored.
void Nursery_FreeLast(void* p);
// Once a frame: frees the extra chunks and sizes the main block to the
// largest chunk needed so far.
void Nursery_Reset();

// Frees every block and returns the nursery to its empty starting state.
void Nursery_Release();

struct NurseryStats {
    size_t mainSize;     // bytes of the main block (0 while there is none)
    size_t sizeReached;  // size of the most recent chunk
    size_t remaining;    // bytes left in the current block or chunk
    int chunkCount;      // extra chunks in the chain
};
NurseryStats Nursery_GetStats();
