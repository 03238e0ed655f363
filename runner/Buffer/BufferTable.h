// The buffer table: the slots that buffer ids index. A free slot holds null;
// slots are reused lowest index first; the capacity starts at 32 and doubles
// when no slot is free.
//
// Only the operations the rest of the runner calls are here; the buffer_*
// builtins that make and delete buffers are not registered yet.
#pragma once

#include <cstdint>

#include "runner/Code/RValue.h"

class IBuffer;

// A new buffer of the kind (a Buffer_Fast for kind 3, else a
// Buffer_Standard) in the first free slot; its index. An unknown kind raises
// "Unknown buffer type, should be one of buffer_fixed, buffer_grow,
// buffer_wrap, buffer_fast, buffer_vbuffer" and gives -1.
int32_t Buffer_Create(int32_t size, int32_t kind, int32_t alignment);
// Enters an existing buffer (the table owns it from then on); its index.
int32_t Buffer_Add(IBuffer* buffer);
// The buffer in the slot, or null (outside the table, or a free slot).
IBuffer* Buffer_Get(int32_t index);
// Destroys the buffer in the slot and frees the slot; nothing for an index
// that names no buffer.
void Buffer_Delete(int32_t index);
// Typed write at the buffer's position: its status; a bad index raises
// "Illegal Buffer Index %d" and gives -1.
int32_t Buffer_Write(int32_t index, int32_t type, const RValue* value);
// Live buffers; *highest the highest live index (-1 none), *capacity the
// table's capacity.
int32_t Buffer_CountLive(int32_t* highest, int32_t* capacity);
// Destroys every buffer and empties the table.
void Buffer_DeleteAll();
