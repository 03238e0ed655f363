// The bodies of the digest, base64 and compression buffer builtins, over the
// buffer's own operations. The buffer table's builtin frame finds the
// buffer from its id (null: no live buffer) and reads the numbers; these
// functions do the rest.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "runner/Code/RValue.h"

class IBuffer;

// The ref type code of buffer ids.
constexpr uint32_t kRefTypeBuffer = 0x08000001;

// Enters a new buffer into the buffer table and answers its index, or -1
// when it could not be entered (the caller then destroys it). Installed by
// the buffer table; while it is null no buffer can be entered, so the
// builtins that make buffers answer the buffer ref -1.
using BufferTableAddFn = int32_t (*)(IBuffer* buffer);
extern BufferTableAddFn g_BufferTableAdd;

// A new buffer over a block of the memory manager (taken over) of the kind
// and alignment, size and used size length, position 0. The fast kind copies
// the block (position at the end) and frees it. Null when length is 0 or
// the block is null (the block is freed).
IBuffer* Buffer_NewFromBlock(uint8_t* block, uint32_t length, int32_t kind, int32_t alignment);

// result becomes the text, number or buffer ref the builtin answers.
void BufferBuiltin_MD5(RValue& result, IBuffer* buffer, int64_t offset, int64_t size);
void BufferBuiltin_SHA1(RValue& result, IBuffer* buffer, int64_t offset, int64_t size);
void BufferBuiltin_CRC32(RValue& result, IBuffer* buffer, int64_t offset, int64_t size);
void BufferBuiltin_Base64Encode(RValue& result, IBuffer* buffer, int64_t offset, int64_t size);
// A new grow buffer (alignment 1) holding the decoded bytes, entered only
// when something was decoded; the buffer ref -1 otherwise.
void BufferBuiltin_Base64Decode(RValue& result, const char* text);
// Decodes into buffer at offset (buffer_base64_decode_ext); null does nothing.
void BufferBuiltin_Base64DecodeExt(IBuffer* buffer, const char* text, int64_t offset);
// A new buffer of the source's kind and alignment holding the compressed
// range or the inflated used bytes; the buffer ref -1 when nothing came of
// it. A null buffer raises "Error in buffer_compress(): Illegal Buffer
// Index" (or buffer_decompress()).
void BufferBuiltin_Compress(RValue& result, IBuffer* buffer, int64_t offset, int64_t size);
void BufferBuiltin_Decompress(RValue& result, IBuffer* buffer);
