// Copying plain memory into a byte buffer, and base64 decoding on top of it.
#include <cstring>

#include "runner/Buffer/Buffer.h"
#include "runner/Function/Digest.h"
#include "runner/Platform/MemoryManager.h"

int64_t IBuffer::CopyMemoryToBuffer(IBuffer* destination, const uint8_t* source, int64_t sourceSize,
                                    int64_t sourceOffset, int64_t count, int64_t destinationOffset, bool mayGrow,
                                    bool destinationWraps, bool sourceWraps) {
    if (destination == nullptr || source == nullptr || sourceSize < 1 || sourceOffset >= sourceSize) return -1;

    // The source range.
    bool split = false;
    if (sourceWraps) {
        sourceOffset %= sourceSize;
        if (sourceOffset < 0) sourceOffset += sourceSize;
        if (count < 0) count = sourceSize;
        if (sourceOffset + count > sourceSize) split = true;
    } else {
        if (sourceOffset < 0) sourceOffset = 0;
        if (count < 0) count = sourceSize;
        if (count > sourceSize - sourceOffset) count = sourceSize - sourceOffset;
    }

    // The destination range.
    IBuffer& d = *destination;
    if (mayGrow && d.m_Kind == buffer_grow) {
        if (destinationOffset < 0) destinationOffset = 0;
        const int64_t end = destinationOffset + count;
        if (end > kBufferMaxSize) return -1;
        if (end > int64_t(d.m_Size)) {
            d.Resize(int32_t(end));
            if (int64_t(d.m_Size) != end) return -1;  // the block could not be had
        }
    } else {
        const int64_t size = d.m_Size;
        if (size == 0 || d.m_pData == nullptr) return -1;
        if (destinationWraps) {
            destinationOffset %= size;
            if (destinationOffset < 0) destinationOffset += size;
            if (destinationOffset + count > size) split = true;
        } else {
            if (destinationOffset < 0) destinationOffset = 0;
            if (destinationOffset >= size) return -1;
            if (count > size - destinationOffset) count = size - destinationOffset;
        }
    }

    if (!split) {
        if (count > 0) std::memmove(d.m_pData + destinationOffset, source + sourceOffset, size_t(count));
        d.NoteUsed(uint64_t(destinationOffset + count));
        return destinationOffset + count;
    }

    // Runs that wrap on either side.
    if (count == 0) return destinationOffset;
    const int64_t size = d.m_Size;
    int64_t remaining = count;
    while (remaining > 0) {
        int64_t chunk = remaining;
        if (chunk > size - destinationOffset) chunk = size - destinationOffset;
        if (chunk > sourceSize - sourceOffset) chunk = sourceSize - sourceOffset;
        std::memmove(d.m_pData + destinationOffset, source + sourceOffset, size_t(chunk));
        d.NoteUsed(uint64_t(destinationOffset + chunk));
        destinationOffset = (destinationOffset + chunk) % size;
        sourceOffset = (sourceOffset + chunk) % sourceSize;
        remaining -= chunk;
    }
    return destinationOffset;
}

bool IBuffer::Base64Decode(const char* text, int64_t offset, int64_t size) {
    if (text == nullptr) return false;
    const int32_t expected = base64_decode_len(text);
    if (expected < 1) return false;
    auto* bytes = static_cast<uint8_t*>(VN_ALLOC(size_t(expected), false));
    if (bytes == nullptr) return false;
    // An early "=" or a stray character stops the decoder short of the
    // length the text promises: only the bytes it produced are copied.
    const size_t decoded = base64_decode(text, bytes, size_t(expected), false);
    if (decoded == 0) {
        VN_FREE(bytes);
        return false;
    }
    CopyMemoryToBuffer(this, bytes, int64_t(decoded), 0, size, offset, m_Kind == buffer_grow || m_Size == 0,
                       m_Kind == buffer_wrap, false);
    VN_FREE(bytes);
    return true;
}
