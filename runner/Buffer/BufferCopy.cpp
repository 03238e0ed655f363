// Copying plain memory into a byte buffer, and base64 decoding on top of it.
#include <cstring>

#include "runner/Buffer/Buffer.h"
#include "runner/Support/Digest.h"
#include "runner/Platform/MemoryManager.h"

namespace {

// Writes count bytes of the source, read cyclically from sourceOffset, to
// out[0, count). After one whole period the rest is copied from what is
// already written, doubling each time, so a small wrapping source costs a
// few copies however long the run. Overlapping memory keeps the plain
// period-by-period order.
void CopyCyclic(uint8_t* out, int64_t count, const uint8_t* source, int64_t sourceSize, int64_t sourceOffset,
                bool overlap) {
    int64_t done = 0;
    while (done < count) {
        int64_t n = count - done;
        if (n > sourceSize - sourceOffset) n = sourceSize - sourceOffset;
        std::memmove(out + done, source + sourceOffset, size_t(n));
        done += n;
        sourceOffset = (sourceOffset + n) % sourceSize;
        if (!overlap && done >= sourceSize) break;  // one whole period written
    }
    // Bytes a whole number of periods apart are equal: copy forward from
    // the longest such stretch already written, doubling it each turn.
    while (done < count) {
        const int64_t back = done / sourceSize * sourceSize;
        const int64_t n = back < count - done ? back : count - done;
        std::memcpy(out + done, out + done - back, size_t(n));
        done += n;
    }
}

// The split copy of a run that wraps on either side. When the destination
// wraps, a run longer than it writes every byte more than once and only its
// last destination-size bytes remain, so the rest is skipped. The run then
// covers at most two pieces of the destination. Returns the destination
// offset after the run and the end of the highest byte written.
int64_t CopyWrappedRuns(uint8_t* destination, int64_t size, int64_t destinationOffset, const uint8_t* source,
                        int64_t sourceSize, int64_t sourceOffset, int64_t count, bool destinationWraps,
                        int64_t* highestEnd) {
    // Memory shared by both sides changes the source as it is written, so
    // such a copy keeps every write in order.
    const bool overlap = source < destination + size && destination < source + sourceSize;
    if (destinationWraps && count > size && !overlap) {
        const int64_t skip = count - size;
        destinationOffset = (destinationOffset + skip % size) % size;
        sourceOffset = (sourceOffset + skip % sourceSize) % sourceSize;
        count = size;
    }
    *highestEnd = 0;
    while (count > 0) {
        int64_t piece = count;
        if (piece > size - destinationOffset) piece = size - destinationOffset;
        CopyCyclic(destination + destinationOffset, piece, source, sourceSize, sourceOffset, overlap);
        if (destinationOffset + piece > *highestEnd) *highestEnd = destinationOffset + piece;
        destinationOffset = (destinationOffset + piece) % size;
        sourceOffset = (sourceOffset + piece % sourceSize) % sourceSize;
        count -= piece;
    }
    return destinationOffset;
}

}  // namespace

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
    int64_t highest = 0;
    destinationOffset = CopyWrappedRuns(d.m_pData, int64_t(d.m_Size), destinationOffset, source, sourceSize,
                                        sourceOffset, count, destinationWraps, &highest);
    d.NoteUsed(uint64_t(highest));
    return destinationOffset;
}

int64_t Memory_CopyWrapped(uint8_t* destination, int64_t destinationSize, const uint8_t* source, int64_t sourceSize,
                           int64_t sourceOffset, int64_t count, int64_t destinationOffset, bool destinationWraps,
                           bool sourceWraps) {
    if (destination == nullptr || source == nullptr || sourceSize < 1 || sourceOffset >= sourceSize) return -1;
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
    const int64_t size = destinationSize;
    if (size < 1) return -1;
    if (destinationWraps) {
        destinationOffset %= size;
        if (destinationOffset < 0) destinationOffset += size;
        if (destinationOffset + count > size) split = true;
    } else {
        if (destinationOffset < 0) destinationOffset = 0;
        if (destinationOffset >= size) return -1;
        if (count > size - destinationOffset) count = size - destinationOffset;
    }
    if (!split) {
        if (count > 0) std::memmove(destination + destinationOffset, source + sourceOffset, size_t(count));
        return destinationOffset + count;
    }
    int64_t highest = 0;
    return CopyWrappedRuns(destination, size, destinationOffset, source, sourceSize, sourceOffset, count,
                           destinationWraps, &highest);
}

void IBuffer::CopyTo(int64_t sourceOffset, int64_t size, IBuffer* destination, int64_t destinationOffset,
                     bool skipWhenEmpty) {
    if (destination == nullptr || destination == this) return;
    if (skipWhenEmpty) {
        const int64_t used = m_UsedSize;
        const int64_t from = sourceOffset < used ? sourceOffset : used;
        const uint64_t available = uint64_t(used - from);
        const uint64_t asked = uint64_t(size);
        if ((asked < available ? asked : available) == 0) return;
    }
    CopyMemoryToBuffer(destination, m_pData, m_Size, sourceOffset, size, destinationOffset,
                       destination->m_Kind == buffer_grow || destination->m_Size == 0,
                       destination->m_Kind == buffer_wrap, m_Kind == buffer_wrap);
}

namespace buffer_copy {

int64_t Gcd(int64_t a, int64_t b) {
    while (b != 0) {
        const int64_t t = a % b;
        a = b;
        b = t;
    }
    return a;
}

// Elements after which a side's element starts repeat: size / gcd(size,
// stride) when it wraps, 1 for a stride of 0; 0 when they never repeat
// (the side then runs out after at most size / |stride| + 1 elements).
int64_t Period(int64_t size, int64_t stride, bool wraps) {
    if (stride == 0) return 1;
    if (!wraps) return 0;
    int64_t step = stride % size;
    if (step < 0) step += size;
    if (step == 0) return 1;
    return size / Gcd(size, step);
}

struct Side {
    uint8_t* data;
    int64_t size, offset, stride;
    bool wraps;
    // Element i's first byte index (modulo the size when wrapping), or -1
    // when it lies outside a side that does not wrap. *limit: the bytes of
    // the element that fit before the end (unbounded when wrapping).
    int64_t Start(int64_t i, int64_t elementSize, int64_t* limit) const {
        int64_t at = offset + i * stride;
        if (wraps) {
            at %= size;
            if (at < 0) at += size;
            *limit = elementSize;
            return at;
        }
        if (at < 0 || at >= size) return -1;
        *limit = size - at < elementSize ? size - at : elementSize;
        return at;
    }
};

// Copies element i; false when the copy stops inside it.
bool CopyElement(const Side& s, const Side& d, IBuffer& destination, int64_t i, int64_t elementSize) {
    int64_t sLimit = 0, dLimit = 0;
    int64_t sAt = s.Start(i, elementSize, &sLimit);
    int64_t dAt = d.Start(i, elementSize, &dLimit);
    if (sAt < 0 || dAt < 0) return false;
    const int64_t fits = sLimit < dLimit ? sLimit : dLimit;
    int64_t j = 0;
    // A wrapping destination keeps only the last size bytes of a longer run.
    if (d.wraps && fits > d.size) {
        j = fits - d.size;
        sAt = s.wraps ? (sAt + j) % s.size : sAt + j;
        dAt = (dAt + j) % d.size;
        destination.m_UsedSize = uint32_t(d.size);
    }
    while (j < fits) {
        int64_t chunk = fits - j;
        if (chunk > s.size - sAt) chunk = s.size - sAt;
        if (chunk > d.size - dAt) chunk = d.size - dAt;
        std::memmove(d.data + dAt, s.data + sAt, size_t(chunk));
        const uint64_t end = uint64_t(dAt + chunk);
        if (end > destination.m_UsedSize) destination.m_UsedSize = uint32_t(end);
        j += chunk;
        sAt = (sAt + chunk) % s.size;
        dAt = (dAt + chunk) % d.size;
    }
    return fits == elementSize;
}

}  // namespace buffer_copy

void IBuffer::CopyStrided(IBuffer* source, int64_t sourceOffset, int64_t elementSize, int64_t sourceStride,
                          int64_t count, IBuffer* destination, int64_t destinationOffset, int64_t destinationStride) {
    using namespace buffer_copy;
    if (source == nullptr || destination == nullptr || source == destination || elementSize <= 0 || count <= 0) return;
    if (source->m_Size == 0 || destination->m_Size == 0 || source->m_pData == nullptr ||
        destination->m_pData == nullptr) {
        return;
    }
    const Side s{source->m_pData, source->m_Size, sourceOffset, sourceStride, source->m_Kind == buffer_wrap};
    const Side d{destination->m_pData, destination->m_Size, destinationOffset, destinationStride,
                 destination->m_Kind == buffer_wrap};
    // With both sides repeating, element i + period writes what element i
    // wrote: the first period finds any stop, the last period leaves the
    // final bytes.
    const int64_t ps = Period(s.size, s.stride, s.wraps), pd = Period(d.size, d.stride, d.wraps);
    int64_t period = 0;
    if (ps > 0 && pd > 0) {
        const int64_t g = Gcd(ps, pd);
        if (ps / g <= count / pd + 1) period = ps / g * pd;
    }
    if (period > 0 && count > 2 * period) {
        for (int64_t i = 0; i < period; ++i) {
            if (!CopyElement(s, d, *destination, i, elementSize)) return;
        }
        for (int64_t i = count - period; i < count; ++i) CopyElement(s, d, *destination, i, elementSize);
        return;
    }
    for (int64_t i = 0; i < count; ++i) {
        if (!CopyElement(s, d, *destination, i, elementSize)) return;
    }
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
