// Asynchronous buffer saves and loads: each call (or each group of calls
// between buffer_async_group_begin and buffer_async_group_end) becomes one
// request on the runner's asynchronous request list. The file work runs in
// the request's first per-frame call and the script learns the outcome from
// an Other event 72 whose map holds "id", "status" (1 all files done, 0
// otherwise) and "error" (0).
//
// Main thread only.
#pragma once

#include <cstdint>

#include "runner/Code/RValue.h"
#include "runner/Support/AsyncRequests.h"

class IBuffer;

// Buffer ids to buffers. The buffer table is not part of this module: until
// it installs this lookup, no buffer id names a live buffer and every
// request here fails with "Illegal Buffer Index %d".
using BufferTableLookupFn = IBuffer* (*)(int32_t index);
extern BufferTableLookupFn g_BufferTableLookup;
// Deletes the buffer with the id (the table's delete, which refuses a buffer
// in use); null until the buffer table installs it: nothing is deleted.
using BufferTableDeleteFn = void (*)(int32_t index);
extern BufferTableDeleteFn g_BufferTableDelete;

// The live buffer with the id, or null (also while no table is installed).
IBuffer* Buffer_FromIndex(int32_t index);
// Lowers a buffer's use count, with the console messages for a count that
// would go below zero and for an id that names no buffer.
void Buffer_DecrementUseCount(int32_t index);

struct AsyncBufferOp {
    AsyncBufferOp* next = nullptr;
    int32_t bufferIndex = -1;
    char* fileName = nullptr;  // own copy
    uint8_t* data = nullptr;   // own copy of the bytes to save; null for a load
    uint32_t size = 0;
    uint32_t offset = 0;
    uint64_t userValue = 0;
    uint8_t skip = 0;
};

struct ASYNC_SAVE_LOAD_REQ_CONTEXT : HTTP_REQ_CONTEXT {
    ~ASYNC_SAVE_LOAD_REQ_CONTEXT() override;
    AsyncBufferOp* ops = nullptr;
    char* groupName = nullptr;  // own copy
    uint8_t save = 0;
    uint32_t success = 1;
    uint32_t error = 0;
    uint8_t inGroup = 0;
    uint8_t groupNameEmpty = 0;
    uint64_t location = 0;
};

// Request ids; -1 when nothing was made. process null: Buffer_AsyncComplete.
int32_t Buffer_SaveAsync(int32_t bufferIndex, const char* fileName, int64_t offset, int64_t size,
                         AsyncProcessFn process, uint64_t userValue, uint64_t location, bool useGroup,
                         const char* groupName);
int32_t Buffer_LoadAsync(int32_t bufferIndex, const char* fileName, int64_t offset, int64_t size,
                         AsyncProcessFn process, uint64_t userValue, uint64_t location, bool useGroup,
                         const char* groupName);
// Makes one request of the op list (taken over). A load list of more than one
// op that reaches into the bundle is refused (-1): its ops are freed and
// their buffers' use counts lowered.
int32_t Buffer_StartAsyncRequest(bool save, AsyncBufferOp* ops, const char* groupName, bool inGroup,
                                 AsyncProcessFn process, uint64_t location, bool clearQueues);
bool Buffer_InAsyncGroup();
void Buffer_AsyncWorker(HTTP_REQ_CONTEXT* request);
int32_t Buffer_AsyncComplete(HTTP_REQ_CONTEXT* request, void* userData, int32_t* asyncMapIndex);
// Drops the open group and the queued ops (game end).
void Buffer_AsyncReset();

// buffer_save_async, buffer_load_async, buffer_async_group_begin,
// buffer_async_group_end, buffer_async_group_option.
void Builtins_RegisterBufferAsync();
