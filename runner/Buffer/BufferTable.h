// The global buffer table: scripts hold buffer ids (refs of type "buffer"
// whose index is a slot here), the engine finds, writes and deletes buffers
// by index. Slots are reused lowest index first; the table starts empty,
// takes 32 slots at the first reservation and doubles whenever it is full.
//
// Locks: "Buffer_Alloc" guards reservation and deletion; "g_pBufferMutex"
// is held around each frame and by native code touching buffer contents
// between frames. Everything else is main thread only.
#pragma once

#include <cstdint>

#include "runner/Code/RValue.h"

class IBuffer;
class Mutex;

// The table (slots and capacity). A free slot is null; a slot reserved and
// not yet filled holds a placeholder that Buffer_Get never returns.
extern IBuffer** g_Buffers;
extern int32_t g_BufferCapacity;

// "Buffer_Alloc", and "g_pBufferMutex" (the lock the frame holds,
// Run_BufferMutex); made on first use.
Mutex* Buffer_AllocMutex();
Mutex* Buffer_ContentMutex();

// Reserves the lowest free slot (growing the table when none is free) and
// answers its index.
int32_t Buffer_AllocSlot();
// A new buffer in a new slot: kind 3 a Buffer_Fast, kinds 0, 1, 2 and 4 a
// Buffer_Standard. Any other kind raises "Unknown buffer type, should be one
// of buffer_fixed, buffer_grow, buffer_wrap, buffer_fast, buffer_vbuffer",
// gives the slot back and answers -1.
int32_t Buffer_Create(int32_t size, int32_t kind, int32_t alignment);
// A new buffer of size bytes in a new slot, used size size. Kind 3 copies
// the bytes (position at the end; the caller keeps its bytes); the other
// kinds wrap them without copying, position 0, freeing them with the buffer
// when takeOwnership (they must then come from the memory manager).
int32_t Buffer_CreateFromMemory(void* bytes, int32_t size, bool takeOwnership, int32_t kind, int32_t alignment);
// A new fixed buffer, alignment 1, holding a copy of length bytes (used size
// length, position 0; a size of 1 holding 0 when length is 0) in a new slot;
// -1 when length is negative or memory runs out.
int32_t Buffer_CreateFixedCopy(const void* bytes, int32_t length);

// The buffer a buffer id's index names, or null for an index outside the
// table, a free slot or a slot still being filled. Writers that produce a
// file's bytes into a script's buffer (PNG, GIF) start here: the id's index
// comes from outside, so check the result for null before use.
inline IBuffer* Buffer_Get(int32_t index);
// Destroys the buffer in the slot, if any, and frees the slot. Indices
// outside the table are ignored.
void Buffer_Delete(int32_t index);
// buffer_write for compiled code: a bad index raises "Illegal Buffer Index
// %d" and answers -1; otherwise IBuffer::Write's status.
int32_t Buffer_Write(int32_t index, int32_t type, const RValue* value);
// WriteRaw of count unsigned bytes at the buffer's position; a bad index
// raises "Illegal Buffer Index %d" and answers -1.
int32_t Buffer_WriteBytes(int32_t index, const uint8_t* bytes, int32_t count);
// The number of live buffers; *highestIndex the highest live slot (-1 when
// none), *capacity the table's capacity.
int32_t Buffer_CountLive(int32_t* highestIndex, int32_t* capacity);
// Destroys every buffer and frees every slot (the capacity stays).
void Buffer_DeleteAll();

// Installs the table's hooks: entering made buffers (g_BufferTableAdd) and
// the "buffer" existence test of Handle_Exists.
void BufferTable_InstallHooks();

// Creates the two locks, installs the table's hooks (buffer existence for
// handle tests, entering made buffers) and registers the "Buffers.." group.
void Builtins_RegisterBuffers();

namespace buffer_table {
// What a reserved slot holds until it is filled; never dereferenced.
extern char g_placeholderByte;
}  // namespace buffer_table

// Inline: every buffer builtin starts here.
inline IBuffer* Buffer_Get(int32_t index) {
    if (index < 0 || index >= g_BufferCapacity) return nullptr;
    IBuffer* buffer = g_Buffers[index];
    return buffer == reinterpret_cast<IBuffer*>(&buffer_table::g_placeholderByte) ? nullptr : buffer;
}

// Every buffer builtin has the standard builtin signature.
class CInstance;
#define VN_BUFFER_BUILTIN(name) void name(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args)
VN_BUFFER_BUILTIN(F_BufferCreate);
VN_BUFFER_BUILTIN(F_BufferDelete);
VN_BUFFER_BUILTIN(F_BufferWrite);
VN_BUFFER_BUILTIN(F_BufferRead);
VN_BUFFER_BUILTIN(F_BufferPoke);
VN_BUFFER_BUILTIN(F_BufferPeek);
VN_BUFFER_BUILTIN(F_BufferSeek);
VN_BUFFER_BUILTIN(F_BufferSave);
VN_BUFFER_BUILTIN(F_BufferSaveExt);
VN_BUFFER_BUILTIN(F_BufferLoad);
VN_BUFFER_BUILTIN(F_BufferLoadExt);
VN_BUFFER_BUILTIN(F_BufferLoadPartial);
VN_BUFFER_BUILTIN(F_BufferCopy);
VN_BUFFER_BUILTIN(F_BufferCopyStride);
VN_BUFFER_BUILTIN(F_BufferExists);
VN_BUFFER_BUILTIN(F_BufferGetType);
VN_BUFFER_BUILTIN(F_BufferGetAlignment);
VN_BUFFER_BUILTIN(F_BufferFill);
VN_BUFFER_BUILTIN(F_BufferGetSize);
VN_BUFFER_BUILTIN(F_BufferTell);
VN_BUFFER_BUILTIN(F_BufferResize);
VN_BUFFER_BUILTIN(F_BufferMD5);
VN_BUFFER_BUILTIN(F_BufferSHA1);
VN_BUFFER_BUILTIN(F_BufferCRC32);
VN_BUFFER_BUILTIN(F_BufferBase64Encode);
VN_BUFFER_BUILTIN(F_BufferBase64Decode);
VN_BUFFER_BUILTIN(F_BufferBase64DecodeExt);
VN_BUFFER_BUILTIN(F_BufferSizeof);
VN_BUFFER_BUILTIN(F_BufferGetAddress);
VN_BUFFER_BUILTIN(F_BufferGetUsedSize);
VN_BUFFER_BUILTIN(F_BufferSetUsedSize);
VN_BUFFER_BUILTIN(F_BufferGetSurface);
VN_BUFFER_BUILTIN(F_BufferGetSurfaceDepth);
VN_BUFFER_BUILTIN(F_BufferSetSurface);
VN_BUFFER_BUILTIN(F_BufferSetSurfaceDepth);
VN_BUFFER_BUILTIN(F_BufferCreateFromVertexBuffer);
VN_BUFFER_BUILTIN(F_BufferCreateFromVertexBufferExt);
VN_BUFFER_BUILTIN(F_BufferCopyFromVertexBuffer);
VN_BUFFER_BUILTIN(F_BufferCompress);
VN_BUFFER_BUILTIN(F_BufferDecompress);
