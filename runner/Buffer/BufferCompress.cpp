// zlib compression and inflation of byte buffers.
#include <zlib.h>

#include <cstring>

#include "runner/Buffer/Buffer.h"
#include "runner/Code/Console.h"
#include "runner/Platform/MemoryManager.h"

// Inflates a whole zlib stream into a block that the caller must free. Every failure returns null
// with *outLength at 0; a valid stream of no bytes returns a block with length 0.
uint8_t* Zlib_Inflate(const uint8_t* data, uint32_t size, uint32_t* outLength, uint32_t limit) {
    if (outLength != nullptr) *outLength = 0;
    if (data == nullptr || size < 1 || outLength == nullptr) return nullptr;
    z_stream stream;
    std::memset(&stream, 0, sizeof stream);
    stream.next_in = const_cast<Bytef*>(data);
    stream.avail_in = size;
    // zlib compares only the first character of this version text with its own, and also checks
    // the structure size.
    int rc = inflateInit_(&stream, "1.2.3", static_cast<int>(sizeof(z_stream)));
    if (rc != Z_OK) {
        g_DebugConsole->Output("inflateInit failed with error:%d\n", rc);
        return nullptr;
    }
    // Starts at twice the input but at least 8192: 1000 bytes in give 8192, 10000 give 20000.
    uint64_t capacity = 2ull * size > 8192 ? 2ull * size : 8192;
    if (capacity >= limit) capacity = limit - 1ull;
    uint8_t* out = static_cast<uint8_t*>(VN_ALLOC(capacity, false));
    if (out == nullptr) {
        inflateEnd(&stream);
        return nullptr;
    }
    stream.next_out = out;
    stream.avail_out = static_cast<uInt>(capacity);
    for (;;) {
        rc = inflate(&stream, Z_NO_FLUSH);
        if (rc == Z_STREAM_END) break;
        const char* message = stream.msg;
        if (rc == Z_OK && stream.avail_out == 0) {
            // Full: double the output, but never up to the limit.
            const uint64_t grown = capacity * 2 < limit ? capacity * 2 : limit - 1ull;
            // With a limit of 20000 the output grows from 8192 to 16384, then to 19999. After that
            // grown no longer exceeds capacity, so the stream is given up as too large.
            uint8_t* bigger = grown > capacity ? static_cast<uint8_t*>(VN_REALLOC(out, grown, false)) : nullptr;
            if (bigger != nullptr) {
                out = bigger;
                // The block may have moved, so next_out is rebuilt from the new start plus the old
                // capacity; capacity must therefore change last.
                stream.next_out = out + capacity;
                stream.avail_out = static_cast<uInt>(grown - capacity);
                capacity = grown;
                continue;
            }
            rc = Z_BUF_ERROR;
            message = "output too large";
        }
        // A stream that needs a preset dictionary also fails here, since none is supplied.
        if (rc != Z_OK) {
            // A truncated stream ends here too: without input inflate makes
            // no progress and answers Z_BUF_ERROR.
            g_DebugConsole->Output("inflate failed with error:%d %s\n", rc, message != nullptr ? message : "");
            inflateEnd(&stream);
            VN_FREE(out);
            return nullptr;
        }
    }
    *outLength = static_cast<uint32_t>(stream.total_out);
    inflateEnd(&stream);
    return out;
}

uint8_t* IBuffer::Compress(int64_t offset, int64_t size, uint32_t* outLength) {
    if (outLength != nullptr) *outLength = 0;
    const int64_t used = m_UsedSize;
    if (outLength == nullptr || used < 1 || m_pData == nullptr) return nullptr;
    if (offset < 0) offset = 0;
    // An offset past the end falls back to the last used byte: with 100 used, offset 150 and size
    // -1 compress just byte 99.
    if (offset > used - 1) offset = used - 1;
    if (size < 0) size = used;
    if (size > used - offset) size = used - offset;
    if (size < 1) return nullptr;
    const uLong n = static_cast<uLong>(size);
    // n + n / 100 + 12 is too small for short incompressible ranges; zlib's
    // own bound always fits.
    uLong capacity = n + n / 100 + 12;
    if (compressBound(n) > capacity) capacity = compressBound(n);
    uint8_t* out = static_cast<uint8_t*>(VN_ALLOC(capacity, false));
    if (out == nullptr) return nullptr;
    uLongf produced = capacity;
    // produced goes in as the room available and comes out as the compressed length.
    if (compress(out, &produced, m_pData + offset, n) != Z_OK) {
        VN_FREE(out);
        return nullptr;
    }
    uint8_t* shrunk = static_cast<uint8_t*>(VN_REALLOC(out, produced, false));
    // If shrinking fails, the larger block is still valid and is returned instead.
    if (shrunk != nullptr) out = shrunk;
    *outLength = static_cast<uint32_t>(produced);
    return out;
}

// Works on all used bytes from the start, regardless of the buffer's position.
uint8_t* IBuffer::Decompress(uint32_t* outLength) {
    if (outLength != nullptr) *outLength = 0;
    if (m_pData == nullptr || m_UsedSize < 1) return nullptr;
    return Zlib_Inflate(m_pData, m_UsedSize, outLength);
}
