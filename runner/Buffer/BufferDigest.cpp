// The digest, checksum and base64 operations of byte buffers.
#include <cstdio>
#include <vector>

#include "runner/Buffer/Buffer.h"
#include "runner/Code/Conversion.h"
#include "runner/Code/RefString.h"
#include "runner/Support/Digest.h"
#include "runner/Platform/MemoryManager.h"

namespace buffer_digest {

// The size of the block a small wrap buffer's ring is repeated into.
constexpr int64_t kRingBlockBytes = 64 * 1024;

// Calls run(bytes, n) over the range of the capacity the digests read.
template <typename Run>
bool ForEachRun(const IBuffer& b, int64_t offset, int64_t size, Run run) {
    // The range is measured against m_Size, so bytes beyond m_UsedSize are digested too. False
    // means that run was not called, and the digest methods then return without writing their
    // result.
    const int64_t capacity = b.m_Size;
    if (capacity == 0 || b.m_pData == nullptr) return false;
    if (size < 0) size = capacity;
    if (b.m_Kind == buffer_wrap) {
        offset %= capacity;
        if (offset < 0) offset += capacity;
        // With capacity 10, offset 8 and size 25, the range passes the end, so the ring is
        // unrolled as bytes 8, 9, 0, 1 and so on, and one call takes the first 25 of them.
        if (capacity < kRingBlockBytes && size > capacity - offset) {
            // A small ring read many times over: feed a block of whole turns
            // (starting at the offset) instead of a call per turn.
            const int64_t turns = (kRingBlockBytes + capacity - 1) / capacity;
            std::vector<uint8_t> block(static_cast<size_t>(turns * capacity));
            for (size_t k = 0; k < block.size(); ++k)
                block[k] = b.m_pData[(offset + int64_t(k % size_t(capacity))) % capacity];
            const int64_t n = int64_t(block.size());
            // Since the block is a whole number of turns, the next one would start at the same
            // ring byte. It can therefore be fed again unchanged, and the remainder is simply its
            // beginning.
            for (; size >= n; size -= n) run(block.data(), block.size());
            if (size > 0) run(block.data(), static_cast<size_t>(size));
            return true;
        }
        while (size > 0) {
            const int64_t n = size < capacity - offset ? size : capacity - offset;
            run(b.m_pData + offset, static_cast<size_t>(n));
            size -= n;
            offset = 0;
        }
        return true;
    }
    // An offset past the end is pulled back to the last byte instead of failing: capacity 16,
    // offset 20 and size -1 digest the one byte at 15. A size of 0 makes no call but still returns
    // true, which gives the digest of empty input.
    if (offset < 0) offset = 0;
    if (offset > capacity - 1) offset = capacity - 1;
    if (size > capacity - offset) size = capacity - offset;
    if (size > 0) run(b.m_pData + offset, static_cast<size_t>(size));
    return true;
}

void SetText(RValue* out, const char* text) {
    RValue_FreeIfCounted(out);
    out->v64 = 0;
    out->flags = 0;
    RValue_InitString(out, text);
}

}  // namespace buffer_digest

void IBuffer::MD5(RValue* out, int64_t offset, int64_t size) {
    if (out == nullptr) return;
    MD5Context ctx;
    MD5Init(&ctx);
    if (!buffer_digest::ForEachRun(*this, offset, size, [&](const uint8_t* p, size_t n) { MD5Update(&ctx, p, n); }))
        return;
    MD5Final(&ctx);
    char text[33];
    MD5_FormatDigest(&ctx, text);
    buffer_digest::SetText(out, text);
}

void IBuffer::SHA1(RValue* out, int64_t offset, int64_t size) {
    if (out == nullptr) return;
    SHA1Context ctx;
    SHA1Reset(&ctx);
    if (!buffer_digest::ForEachRun(*this, offset, size, [&](const uint8_t* p, size_t n) { SHA1Input(&ctx, p, n); }))
        return;
    char text[45] = "";
    if (SHA1Result(&ctx)) SHA1_FormatDigest(&ctx, text);
    buffer_digest::SetText(out, text);
}

void IBuffer::CRC32(RValue* out, int64_t offset, int64_t size) {
    if (out == nullptr) return;
    // The register starts with all bits set and is stored as it stands after the last run; no
    // final inversion is done here.
    uint32_t crc = 0xFFFFFFFFu;
    if (!buffer_digest::ForEachRun(*this, offset, size,
                                   [&](const uint8_t* p, size_t n) { crc = CRC32_Update(crc, p, n); }))
        return;
    RValue_FreeIfCounted(out);
    out->flags = 0;
    RValue_FromReal(out, static_cast<double>(crc));
}

void IBuffer::Base64Encode(RValue* out, int64_t offset, int64_t size) {
    if (out == nullptr) return;
    // Unlike the digests, the encoder is limited to the used bytes and does not wrap, whatever the
    // buffer's kind.
    const int64_t used = m_UsedSize;
    if (used <= 0 || m_pData == nullptr) {
        buffer_digest::SetText(out, "");
        return;
    }
    if (offset < 0) offset = 0;
    if (offset > used - 1) offset = used - 1;
    if (size < 0) size = used;
    if (size > used - offset) size = used - offset;
    const size_t n = static_cast<size_t>(size);
    // Four characters for each started group of three bytes, plus the terminator: 4 bytes need 4 *
    // 2 + 1 = 9.
    const size_t capacity = 4 * ((n + 2) / 3) + 1;
    char* text = static_cast<char*>(VN_ALLOC(capacity, false));
    if (text == nullptr) {
        buffer_digest::SetText(out, "");
        return;
    }
    base64_encode(m_pData + offset, n, text, capacity);
    buffer_digest::SetText(out, text);
    VN_FREE(text);
}
