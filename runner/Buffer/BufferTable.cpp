/*
 * Maps integer ids to buffer objects through one growing array of pointers. Creation goes in two
 * steps: a slot is reserved with a placeholder under the allocation lock, then the finished object
 * replaces it, or null gives the slot back. In between, lookups answer null for that id, while
 * other allocations see the slot as taken. Deletion clears the slot and lowers the search start so
 * the index is used again. The hook installer at the end hands these functions to code that
 * reaches the table through function pointers.
 */
#include "runner/Buffer/BufferTable.h"

#include <cstring>
#include <new>

#include "runner/Buffer/Buffer.h"
#include "runner/Buffer/BufferAsync.h"
#include "runner/Buffer/BufferBuiltins.h"
#include "runner/Code/Error.h"
#include "runner/Code/HandleTables.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Platform/Mutex.h"
#include "runner/Run/FrameClock.h"
#include "runner/Support/AsyncRequests.h"

IBuffer** g_Buffers = nullptr;
int32_t g_BufferCapacity = 0;
// Buffers handed over with an asynchronous event are deleted after it.
void (*g_AsyncDeleteBuffer)(int32_t bufferIndex) = Buffer_Delete;

namespace buffer_table {

Mutex g_allocMutex;
// No slot below this index is free: allocation searches from here, so that
// many live buffers do not make each new one walk them all.
int32_t g_lowestFree = 0;

void SlotFreed(int32_t index) {
    // Only ever lowers the start; freeing a slot above it leaves the rule true as it is.
    if (index < g_lowestFree) g_lowestFree = index;
}

// Only the address matters: it is neither null nor a real buffer, so it marks a slot as taken but
// not ready.
alignas(IBuffer*) char g_placeholderByte;
IBuffer* Placeholder() { return reinterpret_cast<IBuffer*>(&g_placeholderByte); }

bool Live(int32_t index) { return Buffer_Get(index) != nullptr; }

// Fills a reserved slot, or gives it back when buffer is null.
void Fill(int32_t index, IBuffer* buffer) {
    MutexHold hold(Buffer_AllocMutex());
    g_Buffers[index] = buffer;
    if (buffer == nullptr) SlotFreed(index);
}

// On -1 the buffer has not been stored or destroyed, so it is still the caller's.
int32_t Enter(IBuffer* buffer) {
    const int32_t index = Buffer_AllocSlot();
    if (index >= 0) Fill(index, buffer);
    return index;
}

bool Exists(int32_t index) { return Live(index); }

}  // namespace buffer_table

Mutex* Buffer_AllocMutex() {
    if (!buffer_table::g_allocMutex.IsInitialised()) buffer_table::g_allocMutex.Init("Buffer_Alloc");
    return &buffer_table::g_allocMutex;
}

// The frame's own lock: one lock for the frame and the buffers' contents.
Mutex* Buffer_ContentMutex() { return Run_BufferMutex(); }

int32_t Buffer_AllocSlot() {
    using namespace buffer_table;
    MutexHold hold(Buffer_AllocMutex());
    // With slots 0 to 4 taken the start is 5. Deleting 2 lowers it to 2, the next call takes 2 and
    // sets it to 3, and the call after that walks past 3 and 4 to reach 5.
    for (int32_t i = g_lowestFree; i < g_BufferCapacity; ++i) {
        if (g_Buffers[i] == nullptr) {
            g_Buffers[i] = Placeholder();
            g_lowestFree = i + 1;
            return i;
        }
    }
    // Keeps the doubling inside int32_t: capacities run 32, 64 and so on up to 1073741824, which
    // is above INT32_MAX / 2, so a full table of that size answers -1.
    if (g_BufferCapacity > INT32_MAX / 2) return -1;
    const int32_t old = g_BufferCapacity;
    const int32_t grown = old == 0 ? 32 : old * 2;
    auto** table = static_cast<IBuffer**>(VN_ALLOC(sizeof(IBuffer*) * size_t(grown), true));
    if (table == nullptr) return -1;
    if (old > 0) std::memcpy(table, g_Buffers, sizeof(IBuffer*) * size_t(old));
    if (g_Buffers != nullptr) VN_FREE(g_Buffers);
    g_Buffers = table;
    g_BufferCapacity = grown;
    // The search found nothing free, so the first new slot is the lowest free one: growing from 32
    // to 64 hands out 32 and moves the start to 33.
    g_Buffers[old] = Placeholder();
    g_lowestFree = old + 1;
    return old;
}

int32_t Buffer_Create(int32_t size, int32_t kind, int32_t alignment) {
    const int32_t index = Buffer_AllocSlot();
    if (index < 0) return -1;
    IBuffer* buffer = nullptr;
    switch (kind) {
        case buffer_fast: buffer = new Buffer_Fast(size, alignment); break;
        case buffer_fixed:
        case buffer_grow:
        case buffer_wrap:
        case buffer_vbuffer: buffer = new Buffer_Standard(size, kind, alignment); break;
        default: break;
    }
    // Done before the error is raised, so an unknown kind has already given its slot back,
    // whatever the raise does. Null is what frees it here.
    buffer_table::Fill(index, buffer);
    if (buffer == nullptr) {
        Error_Raise(
            "Unknown buffer type, should be one of buffer_fixed, buffer_grow, buffer_wrap, buffer_fast, "
            "buffer_vbuffer");
        return -1;
    }
    return index;
}

int32_t Buffer_CreateFromMemory(void* bytes, int32_t size, bool takeOwnership, int32_t kind, int32_t alignment) {
    if (size < 0) return -1;
    const int32_t index = Buffer_AllocSlot();
    if (index < 0) return -1;
    IBuffer* buffer;
    if (kind == buffer_fast) {
        buffer = new Buffer_Fast(size, alignment);
        if (bytes != nullptr && int64_t(buffer->m_Size) == size) buffer->WriteRaw(eBuffer_U8, bytes, size);
    } else {
        buffer = new Buffer_Standard(bytes, size, kind, alignment, takeOwnership);
    }
    // Counts the whole block as used, also when no bytes were copied in.
    buffer->m_UsedSize = buffer->m_Size;
    buffer_table::Fill(index, buffer);
    return index;
}

int32_t Buffer_CreateFixedCopy(const void* bytes, int32_t length) {
    using namespace buffer_table;
    if (length < 0 || (length > 0 && bytes == nullptr)) return -1;
    // An empty input still gets one byte of storage, while the used size set below stays 0.
    const int32_t size = length > 0 ? length : 1;
    // The object and a copy of the bytes share one block, which deleting the
    // buffer frees (the buffer does not own the bytes, so never frees them
    // on their own; a resize moves them into a block of their own).
    void* block = ::operator new(sizeof(Buffer_Standard) + size_t(size), std::nothrow);
    if (block == nullptr) return -1;
    auto* data = static_cast<uint8_t*>(block) + sizeof(Buffer_Standard);
    if (length > 0) std::memcpy(data, bytes, size_t(length));
    else data[0] = 0;
    IBuffer* buffer = new (block) Buffer_Standard(data, size, buffer_fixed, 1, false);
    buffer->m_UsedSize = uint32_t(length);
    int32_t index = -1;
    {
        // The slot is found and filled under one hold.
        MutexHold hold(Buffer_AllocMutex());
        for (int32_t i = g_lowestFree; i < g_BufferCapacity; ++i) {
            if (g_Buffers[i] == nullptr) {
                index = i;
                break;
            }
        }
        // Filled directly, with no placeholder, because the lock is held from the search to the
        // store.
        if (index >= 0) {
            g_Buffers[index] = buffer;
            g_lowestFree = index + 1;
        }
    }
    if (index >= 0) return index;
    // The table is full: it grows through the common path.
    index = Buffer_AllocSlot();
    if (index < 0) {
        // The object sits at the start of the shared block, so this releases the copied bytes too.
        delete buffer;
        return -1;
    }
    Fill(index, buffer);
    return index;
}

void Buffer_Delete(int32_t index) {
    MutexHold hold(Buffer_AllocMutex());
    // A slot that is reserved but not yet filled counts as not live and is left alone, so its
    // creator can still fill it.
    if (!buffer_table::Live(index)) return;
    IBuffer* buffer = g_Buffers[index];
    // Cleared before the object is destroyed, so a lookup of this index during the teardown
    // answers null and not a half-destroyed buffer.
    g_Buffers[index] = nullptr;
    buffer_table::SlotFreed(index);
    buffer->Destroy(1);
}

int32_t Buffer_Write(int32_t index, int32_t type, const RValue* value) {
    IBuffer* buffer = Buffer_Get(index);
    if (buffer == nullptr) {
        Error_Raise("Illegal Buffer Index %d", index);
        return -1;
    }
    return buffer->Write(type, value);
}

int32_t Buffer_WriteBytes(int32_t index, const uint8_t* bytes, int32_t count) {
    IBuffer* buffer = Buffer_Get(index);
    if (buffer == nullptr) {
        Error_Raise("Illegal Buffer Index %d", index);
        return -1;
    }
    return buffer->WriteRaw(eBuffer_U8, bytes, count);
}

int32_t Buffer_CountLive(int32_t* highestIndex, int32_t* capacity) {
    int32_t live = 0, highest = -1;
    // Walks the whole table upwards, so the last live index seen is the highest; placeholders are
    // not counted.
    for (int32_t i = 0; i < g_BufferCapacity; ++i) {
        if (buffer_table::Live(i)) {
            ++live;
            highest = i;
        }
    }
    if (highestIndex != nullptr) *highestIndex = highest;
    if (capacity != nullptr) *capacity = g_BufferCapacity;
    return live;
}

void Buffer_DeleteAll() {
    MutexHold hold(Buffer_AllocMutex());
    for (int32_t i = 0; i < g_BufferCapacity; ++i) {
        IBuffer* buffer = g_Buffers[i];
        g_Buffers[i] = nullptr;
        // Unlike a single delete, this also clears reserved slots, but the placeholder is no
        // object and must not be destroyed.
        if (buffer != nullptr && buffer != buffer_table::Placeholder()) buffer->Destroy(1);
    }
    // Each slot is null now, so the search may start from 0 again.
    buffer_table::g_lowestFree = 0;
}

void BufferTable_InstallHooks() {
    g_BufferTableAdd = buffer_table::Enter;
    g_BufferTableLookup = Buffer_Get;
    g_BufferTableDelete = Buffer_Delete;
    Handle_SetTableHook(kRefTypeBuffer, buffer_table::Exists);
}
