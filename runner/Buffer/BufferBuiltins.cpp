/*
 * Carries out the buffer builtins that produce digests, base64 text or new buffers by calling the
 * buffer's own methods. Functions that make a buffer pass it to Enter, which puts it in the buffer
 * table and writes its ref, or destroys it when the table takes none. Compress and Decompress
 * first turn their raw block into a buffer with Buffer_NewFromBlock.
 */
#include "runner/Buffer/BufferBuiltins.h"

#include "runner/Buffer/Buffer.h"
#include "runner/Code/Error.h"
#include "runner/Platform/MemoryManager.h"

BufferTableAddFn g_BufferTableAdd = nullptr;

namespace buffer_builtins {

void SetBufferRef(RValue& result, int32_t index) {
    RValue_FreeIfCounted(&result);
    // The type code fills the high half and the index the low half, so index 5 gives
    // 0x0800000100000005. The cast to uint32_t keeps -1 from sign-extending over the type code.
    result.v64 = static_cast<int64_t>((uint64_t{kRefTypeBuffer} << 32) | static_cast<uint32_t>(index));
    result.flags = 0;
    result.kind = VALUE_REF;
}

// Enters buffer; result its ref, or ref -1 (buffer destroyed).
void Enter(RValue& result, IBuffer* buffer) {
    int32_t index = -1;
    if (buffer != nullptr && g_BufferTableAdd != nullptr) index = g_BufferTableAdd(buffer);
    if (index < 0 && buffer != nullptr) buffer->Destroy(1);
    SetBufferRef(result, index);
}

}  // namespace buffer_builtins

IBuffer* Buffer_NewFromBlock(uint8_t* block, uint32_t length, int32_t kind, int32_t alignment) {
    if (block == nullptr) return nullptr;
    // Refused blocks are freed here, because the caller has given up ownership whatever the
    // outcome.
    if (length == 0 || length > uint32_t(kBufferMaxSize)) {
        VN_FREE(block);
        return nullptr;
    }
    if (kind == buffer_fast) {
        auto* fast = new Buffer_Fast(int32_t(length), alignment);
        // The copy is made only if the fast buffer got its full size. It has its own storage, so
        // the block is freed either way.
        if (fast->m_Size == length) fast->WriteRaw(eBuffer_U8, block, int32_t(length));
        VN_FREE(block);
        return fast;
    }
    auto* buffer = new Buffer_Standard(block, int32_t(length), kind, alignment, true);
    // The bytes are already in place and no write runs to count them, so the used size is set by
    // hand.
    buffer->m_UsedSize = length;
    return buffer;
}

void BufferBuiltin_MD5(RValue& result, IBuffer* buffer, int64_t offset, int64_t size) {
    if (buffer != nullptr) buffer->MD5(&result, offset, size);
}

void BufferBuiltin_SHA1(RValue& result, IBuffer* buffer, int64_t offset, int64_t size) {
    if (buffer != nullptr) buffer->SHA1(&result, offset, size);
}

void BufferBuiltin_CRC32(RValue& result, IBuffer* buffer, int64_t offset, int64_t size) {
    if (buffer != nullptr) buffer->CRC32(&result, offset, size);
}

void BufferBuiltin_Base64Encode(RValue& result, IBuffer* buffer, int64_t offset, int64_t size) {
    if (buffer != nullptr) buffer->Base64Encode(&result, offset, size);
}

void BufferBuiltin_Base64Decode(RValue& result, const char* text) {
    auto* buffer = new Buffer_Standard(0, buffer_grow, 1);
    if (!buffer->Base64Decode(text, 0, -1)) {
        // The buffer is not in the table yet, so it has to be destroyed here.
        buffer->Destroy(1);
        buffer_builtins::SetBufferRef(result, -1);
        return;
    }
    buffer_builtins::Enter(result, buffer);
}

void BufferBuiltin_Base64DecodeExt(IBuffer* buffer, const char* text, int64_t offset) {
    if (buffer != nullptr) buffer->Base64Decode(text, offset, -1);
}

void BufferBuiltin_Compress(RValue& result, IBuffer* buffer, int64_t offset, int64_t size) {
    buffer_builtins::SetBufferRef(result, -1);
    if (buffer == nullptr) {
        Error_Raise("Error in buffer_compress(): Illegal Buffer Index");
        return;
    }
    uint32_t length = 0;
    uint8_t* block = buffer->Compress(offset, size, &length);
    // A failed compression gives a null block, which yields no buffer and leaves the ref at -1.
    // The same holds in BufferBuiltin_Decompress.
    IBuffer* made = Buffer_NewFromBlock(block, length, int32_t(buffer->m_Kind), int32_t(buffer->m_Alignment));
    if (made != nullptr) buffer_builtins::Enter(result, made);
}

void BufferBuiltin_Decompress(RValue& result, IBuffer* buffer) {
    buffer_builtins::SetBufferRef(result, -1);
    if (buffer == nullptr) {
        Error_Raise("Error in buffer_decompress(): Illegal Buffer Index");
        return;
    }
    uint32_t length = 0;
    uint8_t* block = buffer->Decompress(&length);
    IBuffer* made = Buffer_NewFromBlock(block, length, int32_t(buffer->m_Kind), int32_t(buffer->m_Alignment));
    if (made != nullptr) buffer_builtins::Enter(result, made);
}
