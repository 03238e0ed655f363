#include "runner/Buffer/BufferTable.h"

#include "runner/Buffer/Buffer.h"
#include "runner/Code/Error.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Platform/Mutex.h"

namespace buffer_table {

IBuffer** s_slots = nullptr;
int32_t s_capacity = 0;

// "Buffer_Alloc": slot reservation and deletion.
Mutex& AllocLock() {
    static Mutex* lock = new Mutex("Buffer_Alloc");
    return *lock;
}

// The first free slot (the table grows when none is), or -1 when it cannot.
int32_t FreeSlot() {
    for (int32_t k = 0; k < s_capacity; ++k)
        if (s_slots[k] == nullptr) return k;
    if (s_capacity >= (1 << 30)) return -1;
    const int32_t grown = s_capacity == 0 ? 32 : s_capacity * 2;
    auto** slots = static_cast<IBuffer**>(
        MemoryManager::ReAllocArray(s_slots, size_t(grown), sizeof(IBuffer*), __FILE__, __LINE__));
    if (slots == nullptr) return -1;
    for (int32_t k = s_capacity; k < grown; ++k) slots[k] = nullptr;
    s_slots = slots;
    const int32_t first = s_capacity;
    s_capacity = grown;
    return first;
}

}  // namespace buffer_table

int32_t Buffer_Add(IBuffer* buffer) {
    using namespace buffer_table;
    if (buffer == nullptr) return -1;
    MutexHold hold(&AllocLock());
    const int32_t slot = FreeSlot();
    if (slot >= 0) s_slots[slot] = buffer;
    return slot;
}

int32_t Buffer_Create(int32_t size, int32_t kind, int32_t alignment) {
    IBuffer* buffer = nullptr;
    switch (kind) {
        case buffer_fast: buffer = new Buffer_Fast(size, alignment); break;
        case buffer_fixed:
        case buffer_grow:
        case buffer_wrap:
        case buffer_vbuffer: buffer = new Buffer_Standard(size, kind, alignment); break;
        default:
            Error_Raise(
                "Unknown buffer type, should be one of buffer_fixed, buffer_grow, buffer_wrap, buffer_fast, "
                "buffer_vbuffer");
            return -1;
    }
    const int32_t index = Buffer_Add(buffer);
    if (index < 0) buffer->Destroy(1);
    return index;
}

IBuffer* Buffer_Get(int32_t index) {
    using namespace buffer_table;
    return index >= 0 && index < s_capacity ? s_slots[index] : nullptr;
}

void Buffer_Delete(int32_t index) {
    using namespace buffer_table;
    IBuffer* buffer = nullptr;
    {
        MutexHold hold(&AllocLock());
        if (index < 0 || index >= s_capacity) return;
        buffer = s_slots[index];
        s_slots[index] = nullptr;
    }
    if (buffer != nullptr) buffer->Destroy(1);
}

int32_t Buffer_Write(int32_t index, int32_t type, const RValue* value) {
    IBuffer* buffer = Buffer_Get(index);
    if (buffer == nullptr) {
        Error_Raise("Illegal Buffer Index %d", index);
        return -1;
    }
    return buffer->Write(type, value);
}

int32_t Buffer_CountLive(int32_t* highest, int32_t* capacity) {
    using namespace buffer_table;
    int32_t live = 0, top = -1;
    for (int32_t k = 0; k < s_capacity; ++k) {
        if (s_slots[k] == nullptr) continue;
        ++live;
        top = k;
    }
    if (highest != nullptr) *highest = top;
    if (capacity != nullptr) *capacity = s_capacity;
    return live;
}

void Buffer_DeleteAll() {
    using namespace buffer_table;
    for (int32_t k = 0; k < s_capacity; ++k) Buffer_Delete(k);
}
