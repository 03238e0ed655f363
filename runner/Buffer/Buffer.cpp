/*
 * Implements a block of bytes with a cursor, into which script values are packed as little-endian
 * numbers or texts and from which they are unpacked. Typed writes go from a value through Encode
 * to bytes, then into the block; typed reads take the reverse path through Decode. The buffer's
 * kind decides what happens at the end of the block: a grow buffer resizes, a wrap buffer
 * continues at the start, and the others refuse or cut the operation. The cursor, the alignment
 * phase and the high-water mark of used bytes are shared state, so code that changes the size or
 * the cursor has to keep them consistent.
 */
#include "runner/Buffer/Buffer.h"

#include <cstring>
#include <string>

#include "runner/Code/Arguments.h"
#include "runner/Code/Conversion.h"
#include "runner/Code/RefString.h"
#include "runner/IO/LoadSave.h"
#include "runner/Platform/MemoryManager.h"

namespace buffer_impl {

// Gives the smallest power of two that is not below the request, held between 1 and 1024: 5
// becomes 8, 3000 becomes 1024, zero or a negative number becomes 1. The masks in AlignUp and
// AlignPosition work only with powers of two.
uint32_t RoundAlignment(int32_t requested) {
    uint32_t a = 1;
    while (a < 1024 && int64_t(a) < int64_t(requested)) a <<= 1;
    return a;
}

// Moves a pointer forward by at most alignment - 1 bytes, which is why the allocations here ask
// for m_Alignment bytes more than the data needs.
uint8_t* AlignUp(uint8_t* p, uint32_t alignment) {
    const uintptr_t v = reinterpret_cast<uintptr_t>(p);
    return reinterpret_cast<uint8_t*>((v + alignment - 1) & ~uintptr_t(alignment - 1));
}

// Remainder in 0 to m - 1 for a positive m, also when a is negative, where the plain operator
// would give a negative result: Mod(-3, 8) is 5.
int64_t Mod(int64_t a, int64_t m) {
    const int64_t r = a % m;
    return r < 0 ? r + m : r;
}

// Like the setters after it, this releases the old value before overwriting it, since a counted
// reference still held there would otherwise be lost.
void SetInt32(RValue* v, int32_t i) {
    RValue_FreeIfCounted(v);
    v->v64 = 0;
    v->v32 = i;
    v->flags = 0;
    v->kind = VALUE_INT32;
}

void SetInt64(RValue* v, int64_t i) {
    RValue_FreeIfCounted(v);
    v->v64 = i;
    v->flags = 0;
    v->kind = VALUE_INT64;
}

void SetNumber(RValue* v, double d) {
    RValue_FreeIfCounted(v);
    RValue_FromReal(v, d);
}

// The bytes need no terminator, because the temporary string supplies one. The value is set from a
// C string, so it ends at the first zero byte even when n goes further.
void SetText(RValue* v, const uint8_t* bytes, size_t n) {
    const std::string text = n > 0 ? std::string(reinterpret_cast<const char*>(bytes), n) : std::string();
    RValue_SetString(v, text.c_str());
}

// The little-endian bytes of a value of a fixed-size type; false for the
// texts and unknown codes.
bool Encode(int32_t type, const RValue* value, uint8_t* out) {
    // Integers are narrowed by casts, not clamped: 300 stored as eBuffer_U8 keeps its low byte,
    // 44.
    uint64_t bits = 0;
    switch (type) {
        case eBuffer_U8:
        case eBuffer_S8: bits = uint8_t(Arg_GetInt32(1, value, 0)); break;
        case eBuffer_U16: bits = uint16_t(Arg_GetUInt32(1, value, 0)); break;
        case eBuffer_S16: bits = uint16_t(Arg_GetInt32(1, value, 0)); break;
        case eBuffer_U32: bits = Arg_GetUInt32(1, value, 0); break;
        case eBuffer_S32: bits = uint32_t(Arg_GetInt32(1, value, 0)); break;
        case eBuffer_F16: bits = Half_FromFloat(Arg_GetReal(1, value, 0)); break;
        case eBuffer_F32: {
            const float f = Arg_GetFloat(1, value, 0);
            uint32_t u;
            // Copying the bits is the defined way to view a float as an integer; a pointer cast
            // would break the aliasing rules.
            std::memcpy(&u, &f, 4);
            bits = u;
            break;
        }
        case eBuffer_F64: {
            const double d = Arg_GetReal(1, value, 0);
            std::memcpy(&bits, &d, 8);
            break;
        }
        case eBuffer_Bool: bits = Arg_GetBool(1, value, 0) ? 1 : 0; break;
        case eBuffer_U64: bits = uint64_t(RValue_ToInt64(value)); break;
        default: return false;
    }
    // Eight bytes are written whatever the type, so out needs room for eight. The caller uses just
    // the first Buffer_DataTypeSize(type) of them.
    for (int i = 0; i < 8; ++i) out[i] = uint8_t(bits >> (8 * i));
    return true;
}

// The little-endian value of the N bytes at b.
template <int N>
uint64_t LittleEndian(const uint8_t* b) {
    // Starts from the highest byte, so the result does not depend on the machine's byte order:
    // bytes 34 12 (hex) give 0x1234.
    uint64_t bits = 0;
    for (int i = N - 1; i >= 0; --i) bits = (bits << 8) | b[i];
    return bits;
}

// The value of type stored at b (Buffer_DataTypeSize(type) bytes); 0 for the
// texts and unknown codes, which read no bytes.
[[gnu::always_inline]] inline void Decode(int32_t type, const uint8_t* b, RValue* out) {
    // Widths and signs are restored by the casts. A stored bool is returned as its raw byte, so a
    // byte of 7 read as eBuffer_Bool gives 7.
    switch (type) {
        case eBuffer_U8:
        case eBuffer_Bool: SetInt32(out, int32_t(b[0])); break;
        case eBuffer_S8: SetInt32(out, int32_t(int8_t(b[0]))); break;
        case eBuffer_U16: SetInt32(out, int32_t(uint16_t(LittleEndian<2>(b)))); break;
        // The cast through int16_t extends the sign: bytes FF FF give -1 here, but 65535 as
        // eBuffer_U16.
        case eBuffer_S16: SetInt32(out, int32_t(int16_t(uint16_t(LittleEndian<2>(b))))); break;
        // Goes into a 64-bit value because the upper half of the unsigned range does not fit in an
        // int32.
        case eBuffer_U32: SetInt64(out, int64_t(uint32_t(LittleEndian<4>(b)))); break;
        case eBuffer_S32: SetInt32(out, int32_t(uint32_t(LittleEndian<4>(b)))); break;
        case eBuffer_F16: SetNumber(out, double(Half_ToFloat(uint16_t(LittleEndian<2>(b))))); break;
        case eBuffer_F32: {
            const uint32_t u = uint32_t(LittleEndian<4>(b));
            float f;
            std::memcpy(&f, &u, 4);
            SetNumber(out, double(f));
            break;
        }
        case eBuffer_F64: {
            const uint64_t bits = LittleEndian<8>(b);
            double d;
            std::memcpy(&d, &bits, 8);
            SetNumber(out, d);
            break;
        }
        // The result is signed, so stored values of 2^63 and above come out negative.
        case eBuffer_U64: SetInt64(out, int64_t(LittleEndian<8>(b))); break;
        default: SetNumber(out, 0.0); break;
    }
}

bool IsText(int32_t type) { return type == eBuffer_String || type == eBuffer_Text; }

// The bytes a value of type is stored as: *bytes points into small (8 bytes)
// or at the value's text. False for a missing text.
bool ValueBytes(int32_t type, const RValue* value, uint8_t* small, const uint8_t** bytes, uint64_t* length) {
    // Encode's result is not needed here: a code it does not know has a size of 0, so the length
    // says that there is nothing to store.
    if (!IsText(type)) {
        Encode(type, value, small);
        *bytes = small;
        *length = uint64_t(Buffer_DataTypeSize(type));
        return true;
    }
    if (value == nullptr) return false;
    // *bytes will point into the value's own text, not a copy, so the value must stay unchanged
    // until the bytes have been copied. eBuffer_String counts the terminating zero and
    // eBuffer_Text does not: "abc" takes 4 bytes or 3.
    const char* text = Arg_GetString(1, value, 0);
    if (text == nullptr) return false;
    *bytes = reinterpret_cast<const uint8_t*>(text);
    *length = std::strlen(text) + (type == eBuffer_String ? 1 : 0);
    return true;
}

}  // namespace buffer_impl

// Zero means "no fixed size" and covers both the texts and unknown codes. Read and Peek handle
// texts separately and then take a zero as an unknown code.
int32_t Buffer_DataTypeSize(int32_t type) {
    switch (type) {
        case eBuffer_U8:
        case eBuffer_S8:
        case eBuffer_Bool: return 1;
        case eBuffer_U16:
        case eBuffer_S16:
        case eBuffer_F16: return 2;
        case eBuffer_U32:
        case eBuffer_S32:
        case eBuffer_F32: return 4;
        case eBuffer_F64:
        case eBuffer_U64: return 8;
        default: return 0;
    }
}

// Converts through a 32-bit float by moving its exponent from bias 127 to bias 15 and keeping the
// top 10 of its 23 mantissa bits. For example 1.0 has e = 127, so its half exponent is 15 and the
// result is 0x3C00.
uint16_t Half_FromFloat(double value) {
    const float f = float(value);
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    const uint32_t sign = (bits >> 16) & 0x8000u;
    const uint32_t e = (bits >> 23) & 0xFFu;
    const uint32_t m = bits & 0x7FFFFFu;
    // A NaN keeps its sign but not its payload; without this test it would fall into the infinity
    // case below.
    if (e == 0xFF && m != 0) return uint16_t(sign | 0x7E00u);
    // Bit 12 is the highest of the 13 dropped bits. When it is set, the kept part goes up by one,
    // so an exact tie rounds away from zero.
    const uint32_t rounded = (m & 0x1000u) != 0 ? m + 0x2000u : m;
    uint32_t half;
    // An exponent of 143 means 2^16 or more, beyond the largest finite half, and infinity itself
    // also ends here.
    if (e >= 143) {
        half = 0x7C00u;
    } else if (e >= 113) {
        // Rounding can carry out of the mantissa; the half then gets the next exponent and a zero
        // mantissa. With 65520, e is 142 and the carry gives 31 << 10, which is infinity.
        half = (rounded & 0x800000u) != 0 ? (e - 111) << 10 : ((e - 112) << 10) | (rounded >> 13);
    } else {
        // Below the smallest normal half: the mantissa with its hidden bit,
        // shifted into place; nothing is left once the shift reaches 24.
        const uint32_t shift = (113 - e) + 13;
        // 2^-24 has e = 103, so the shift is 23 and the hidden bit lands on 1, the smallest half.
        // One exponent lower the shift is 24 and the result is a signed zero.
        half = shift >= 24 ? 0 : (rounded | 0x800000u) >> shift;
    }
    return uint16_t(sign | half);
}

// The conversion is exact, since a float has more exponent and mantissa bits than a half. Adding
// 112 to the exponent changes bias 15 into bias 127.
float Half_ToFloat(uint16_t h) {
    const uint32_t sign = uint32_t(h & 0x8000u) << 16;
    uint32_t e = (h >> 10) & 0x1Fu;
    uint32_t m = h & 0x3FFu;
    uint32_t bits;
    // Infinity has a zero mantissa and stays infinity; a NaN keeps its payload in the upper
    // mantissa bits.
    if (e == 0x1F) {
        bits = sign | 0x7F800000u | (m << 13);
    } else if (e != 0) {
        bits = sign | ((e + 112) << 23) | (m << 13);
    } else if (m == 0) {
        bits = sign;
    } else {
        // A denormal half is a normal float: normalise the mantissa.
        e = 113;
        // Ends because m is not zero here. For h = 1 the mantissa is shifted ten times and e drops
        // from 113 to 103, which is 2^-24.
        while ((m & 0x400u) == 0) {
            m <<= 1;
            --e;
        }
        bits = sign | (e << 23) | ((m & 0x3FFu) << 13);
    }
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// --- construction -------------------------------------------------------------

IBuffer::IBuffer(int32_t size, int32_t kind, int32_t alignment) {
    RValue_InitUnset(&m_Scratch);
    m_Scratch.kind = VALUE_UNDEFINED;
    m_Kind = uint32_t(kind);
    m_Alignment = buffer_impl::RoundAlignment(alignment);
    const uint32_t wanted = size > 0 ? uint32_t(size) : 0;
    // The extra m_Alignment bytes leave room for AlignUp to move the start: 100 bytes at alignment
    // 16 take a block of 116. A negative size counts as zero.
    m_pBlock = static_cast<uint8_t*>(VN_ALLOC(size_t(wanted) + m_Alignment, true));
    if (m_pBlock != nullptr) {
        m_BlockLength = wanted + m_Alignment;
        m_pData = buffer_impl::AlignUp(m_pBlock, m_Alignment);
        m_Size = wanted;
    }
}

// Wraps memory that already exists, using its address as it is, without aligning it. With owns
// set, FreeBlock later hands the pointer to VN_FREE, so it has to come from the matching
// allocator. A Resize moves the contents to a new block, after which the given memory no longer
// follows the buffer.
IBuffer::IBuffer(void* data, int32_t size, int32_t kind, int32_t alignment, bool owns) {
    RValue_InitUnset(&m_Scratch);
    m_Scratch.kind = VALUE_UNDEFINED;
    m_Kind = uint32_t(kind);
    m_Alignment = buffer_impl::RoundAlignment(alignment);
    m_pBlock = m_pData = static_cast<uint8_t*>(data);
    m_Size = data != nullptr && size > 0 ? uint32_t(size) : 0;
    m_BlockLength = m_Size + m_Alignment;
    m_OwnsMemory = owns ? 1 : 0;
}

IBuffer::IBuffer() {
    RValue_InitUnset(&m_Scratch);
    m_Scratch.kind = VALUE_UNDEFINED;
}

IBuffer::~IBuffer() { FreeBlock(); }

Buffer_Standard::~Buffer_Standard() = default;

// May run more than once, as when Destroy empties the object and the destructor runs later: the
// pointers are null after the first pass. The zero size then makes typed reads and writes fail
// instead of touching freed memory.
void IBuffer::FreeBlock() {
    if (m_OwnsMemory && m_pBlock != nullptr) VN_FREE(m_pBlock);
    m_pBlock = m_pData = nullptr;
    m_Size = m_BlockLength = m_UsedSize = 0;
    RValue_FreeIfCounted(&m_Scratch);
    m_Scratch.v64 = 0;
    m_Scratch.kind = VALUE_UNDEFINED;
}

void IBuffer::Destroy(uint32_t flags) {
    // With bit 0 set the object itself is deleted, so the caller must not use it afterwards.
    // Without it only the contents go and the object stays behind, empty.
    if ((flags & 1) != 0) {
        delete this;
    } else {
        FreeBlock();
    }
}

// --- helpers ------------------------------------------------------------------

void IBuffer::AlignPosition() {
    // Rounds the cursor up to the alignment, counted over the whole distance travelled and not
    // from the start of the block. m_AlignmentPhase holds the bytes of the completed turns, modulo
    // the alignment. With size 10, alignment 4 and position 9, the cursor goes to 12, which is
    // position 2 with phase 2; 2 + 2 is a multiple of 4, so it counts as aligned.
    const uint64_t a = m_Alignment;
    uint64_t p = ((uint64_t(m_Position) + m_AlignmentPhase + a - 1) & ~(a - 1)) - m_AlignmentPhase;
    if (IsWrap() && m_Size > 0 && p >= m_Size) {
        // Whole turns at once, each adding the size to the phase.
        const uint64_t turns = p / m_Size;
        p -= turns * m_Size;
        m_AlignmentPhase = uint32_t((m_AlignmentPhase + (turns % a) * (m_Size % a)) % a);
    }
    // Rounding up near the top of the 32-bit range can pass it, so the position stops at the
    // maximum instead of starting again at a low value.
    m_Position = p > UINT32_MAX ? UINT32_MAX : uint32_t(p);
}

// Raises the high-water mark, which Save uses as the length of the contents. The mark is also cut
// to m_Size, so a call after shrinking brings it back into range.
void IBuffer::NoteUsed(uint64_t end) {
    const uint64_t used = end > m_UsedSize ? end : m_UsedSize;
    m_UsedSize = uint32_t(used < m_Size ? used : m_Size);
}

void IBuffer::CopyInWrapped(uint64_t offset, const uint8_t* bytes, uint64_t n) {
    // The size must not be zero here, because of the remainder; callers check that first.
    offset %= m_Size;
    while (n > 0) {
        // Each run stops at the end of the block: with size 8, offset 6 and n 5, two bytes go to 6
        // and three to 0. If n exceeds the size, later bytes overwrite earlier ones.
        const uint64_t run = n < m_Size - offset ? n : m_Size - offset;
        std::memcpy(m_pData + offset, bytes, size_t(run));
        bytes += run;
        n -= run;
        offset = (offset + run) % m_Size;
    }
}

// Mirrors CopyInWrapped; when n exceeds the size, the contents are repeated in the output.
void IBuffer::CopyOutWrapped(uint64_t offset, uint8_t* bytes, uint64_t n) const {
    offset %= m_Size;
    while (n > 0) {
        const uint64_t run = n < m_Size - offset ? n : m_Size - offset;
        std::memcpy(bytes, m_pData + offset, size_t(run));
        bytes += run;
        n -= run;
        offset = (offset + run) % m_Size;
    }
}

// --- typed access -------------------------------------------------------------

int32_t IBuffer::Write(int32_t type, const RValue* value) {
    // Alignment comes before the checks, so the cursor may have moved even when the write is
    // refused. The result is 0 for success, -2 when the buffer has no room, and -1 for a bad type,
    // a missing text or a failed growth.
    AlignPosition();
    const bool grow = m_Kind == buffer_grow;
    // A grow buffer may start at or past its end, since it is enlarged below. An empty wrap buffer
    // has to be refused, because its size is used as a divisor.
    if ((!grow && !IsWrap() && m_Position >= m_Size) || (IsWrap() && m_Size == 0)) return -2;
    if (type < 1 || type > 13) return -1;
    uint8_t small[8];
    const uint8_t* bytes = small;
    uint64_t length = 0;
    if (!buffer_impl::ValueBytes(type, value, small, &bytes, &length)) return -1;
    const uint64_t end = uint64_t(m_Position) + length;
    if (IsWrap()) {
        // Byte by byte round the block: every pass over the end adds the size
        // to the phase.
        const uint64_t turns = end / m_Size;
        CopyInWrapped(m_Position, bytes, length);
        // Passing the end means that the tail of the block was written, so the whole size counts
        // as used. Otherwise the used part reaches to end.
        NoteUsed(length >= m_Size ? m_Size : (end > m_Size ? m_Size : end));
        m_Position = uint32_t(end % m_Size);
        m_AlignmentPhase =
            uint32_t((m_AlignmentPhase + (turns % m_Alignment) * (m_Size % m_Alignment)) % m_Alignment);
        return 0;
    }
    if (end > m_Size) {
        if (!grow) return -2;
        if (end > uint64_t(kBufferMaxSize)) return -1;
        // Doubling keeps repeated small writes from copying the block each time. From size 0 with
        // end 10 it tries 4, 8, 16. The last doubling can pass kBufferMaxSize, so it is cut back
        // to that, which still holds end after the check above.
        uint64_t newSize = m_Size == 0 ? 4 : m_Size;
        while (newSize < end) newSize *= 2;
        if (newSize > uint64_t(kBufferMaxSize)) newSize = uint64_t(kBufferMaxSize);
        Resize(int32_t(newSize));
        // Resize reports nothing, so a failed allocation is seen by the size not having grown.
        if (m_Size < end) return -1;
    }
    if (length > 0) std::memcpy(m_pData + m_Position, bytes, size_t(length));
    m_Position = uint32_t(end);
    NoteUsed(end);
    return 0;
}

int32_t IBuffer::Read(int32_t type, RValue* out) {
    // The output is a valid number on every path: 0 for a type code that cannot be read, -3 when
    // the read would start or run past the end.
    buffer_impl::SetNumber(out, 0.0);
    AlignPosition();
    if ((!IsWrap() && m_Position >= m_Size) || m_Size == 0) {
        buffer_impl::SetNumber(out, -3.0);
        return -1;
    }
    if (buffer_impl::IsText(type)) {
        // Both text types read the same way, up to a zero byte or the end of the block, even in a
        // wrap buffer. The cursor then skips one byte more for the terminator, whether or not one
        // was found, so it can end beyond m_Size; the next AlignPosition folds it back in a wrap
        // buffer.
        const size_t n = String_LengthBounded(reinterpret_cast<const char*>(m_pData + m_Position), m_Size - m_Position);
        buffer_impl::SetText(out, m_pData + m_Position, n);
        const uint64_t next = uint64_t(m_Position) + n + 1;
        m_Position = next > UINT32_MAX ? UINT32_MAX : uint32_t(next);
        return 0;
    }
    const uint64_t size = uint64_t(Buffer_DataTypeSize(type));
    if (!IsWrap() && uint64_t(m_Position) + size > m_Size) {
        buffer_impl::SetNumber(out, -3.0);
        return -1;
    }
    if (size == 0) return -1;
    uint8_t bytes[8];
    if (IsWrap()) {
        const uint64_t end = uint64_t(m_Position) + size;
        // The bytes are gathered into a local array first, since a value may lie partly at the end
        // of the block and partly at its start.
        CopyOutWrapped(m_Position, bytes, size);
        const uint64_t turns = end / m_Size;
        m_Position = uint32_t(end % m_Size);
        m_AlignmentPhase =
            uint32_t((m_AlignmentPhase + (turns % m_Alignment) * (m_Size % m_Alignment)) % m_Alignment);
    } else {
        std::memcpy(bytes, m_pData + m_Position, size_t(size));
        m_Position += uint32_t(size);
    }
    buffer_impl::Decode(type, bytes, out);
    return 0;
}

// Base 0 counts from the start, 1 from the cursor and 2 backwards from the end, so base 2 with
// offset 3 in a buffer of 10 gives 7. Other bases just return the current position. Bases 0 and 1
// may leave the cursor past the end of a buffer; a grow buffer then fills the gap with zeros when
// it is written.
int64_t IBuffer::Seek(int32_t base, int64_t offset) {
    switch (base) {
        case 0:
            m_AlignmentPhase = 0;
            m_Position = offset < 0 ? 0 : offset > int64_t(UINT32_MAX) ? UINT32_MAX : uint32_t(offset);
            break;
        case 2: {
            m_AlignmentPhase = 0;
            const int64_t back = offset < 0 ? 0 : offset > int64_t(m_Size) ? int64_t(m_Size) : offset;
            m_Position = uint32_t(int64_t(m_Size) - back);
            break;
        }
        case 1: {
            // Offsets are clamped to what a position can hold first, so the
            // sum cannot overflow.
            const int64_t step = offset < -int64_t(UINT32_MAX) ? -int64_t(UINT32_MAX)
                                 : offset > int64_t(UINT32_MAX) ? int64_t(UINT32_MAX)
                                                                : offset;
            const int64_t p = int64_t(m_Position) + step;
            if (IsWrap()) {
                if (m_Size == 0) {
                    m_Position = 0;
                    break;
                }
                // With size 10, alignment 4, phase 0 and position 2, a step of -5 gives p = -3 and
                // r = 7. The whole turns are -10, which moves the phase to 2, and 7 + 2 has the
                // same remainder by 4 as -3.
                const int64_t r = buffer_impl::Mod(p, m_Size);
                // p - r whole turns of the size (negative going back), each
                // moving the phase by the size.
                const int64_t a = m_Alignment;
                m_AlignmentPhase = uint32_t(buffer_impl::Mod(int64_t(m_AlignmentPhase) + buffer_impl::Mod(p - r, a), a));
                m_Position = uint32_t(r);
            } else {
                m_Position = p < 0 ? 0 : p > int64_t(UINT32_MAX) ? UINT32_MAX : uint32_t(p);
            }
            break;
        }
        default: break;
    }
    return m_Position;
}

// Reads at an exact offset without aligning it or moving the cursor. An offset that is negative or
// leaves no room for the value returns with out untouched, unlike Read, which stores a number on
// failure.
void IBuffer::Peek(int64_t offset, int32_t type, RValue* out) {
    if (offset < 0 || out == nullptr) return;
    const int64_t size = Buffer_DataTypeSize(type);
    if (IsWrap()) {
        if (m_Size == 0) return;
        offset %= m_Size;
    } else if (offset > int64_t(m_Size) - size) {
        return;
    }
    // Texts have size 0 in the range check above, so an offset equal to m_Size gets this far and
    // is read with a limit of zero bytes.
    if (buffer_impl::IsText(type)) {
        const size_t n = String_LengthBounded(reinterpret_cast<const char*>(m_pData + offset), m_Size - size_t(offset));
        buffer_impl::SetText(out, m_pData + offset, n);
        return;
    }
    if (size == 0) {
        buffer_impl::SetNumber(out, 0.0);
        return;
    }
    if (!IsWrap()) {
        buffer_impl::Decode(type, m_pData + offset, out);
        return;
    }
    uint8_t bytes[8];
    CopyOutWrapped(uint64_t(offset), bytes, uint64_t(size));
    buffer_impl::Decode(type, bytes, out);
}

// Stores at an exact offset without aligning, growing or moving the cursor. A value that does not
// fit in a buffer that does not wrap is dropped whole, not cut.
void IBuffer::Poke(int64_t offset, int32_t type, const RValue* value) {
    if (offset < 0 || type < 1 || type > 13) return;
    if (IsWrap()) {
        if (m_Size == 0) return;
        offset %= m_Size;
    }
    if (type == eBuffer_U8 || type == eBuffer_S8) {
        if (offset >= int64_t(m_Size)) return;
        m_pData[offset] = uint8_t(Arg_GetInt32(1, value, 0));
        NoteUsed(uint64_t(offset) + 1);
        return;
    }
    uint8_t small[8];
    const uint8_t* bytes = small;
    uint64_t length = 0;
    if (!buffer_impl::ValueBytes(type, value, small, &bytes, &length)) return;
    if (IsWrap()) {
        CopyInWrapped(uint64_t(offset), bytes, length);
    } else {
        if (uint64_t(offset) + length > m_Size) return;
        if (length > 0) std::memcpy(m_pData + offset, bytes, size_t(length));
    }
    // In a wrap buffer the sum may exceed the size; NoteUsed then cuts it to the whole block,
    // which is right because the tail was written.
    NoteUsed(uint64_t(offset) + length);
}

// Copies bytes at the cursor without alignment, all or nothing. Even a wrap buffer does not go
// round here: a range past the end is refused unless the buffer can grow. The source must not lie
// inside this buffer, since Resize may free the old block before the copy.
int32_t IBuffer::WriteRaw(int32_t type, const void* bytes, int32_t count) {
    if (type != eBuffer_U8) return -4;
    if (count < 0 || (bytes == nullptr && count > 0)) return -2;
    const uint64_t end = uint64_t(m_Position) + uint64_t(count);
    if (end > m_Size) {
        if (m_Kind != buffer_grow || end > uint64_t(kBufferMaxSize)) return -2;
        const uint64_t doubled = uint64_t(m_Size) * 2;
        // Doubles the size, or goes straight to end when that is larger: size 8 with end 50 gives
        // 50.
        uint64_t newSize = doubled > end ? doubled : end;
        if (newSize > uint64_t(kBufferMaxSize)) newSize = uint64_t(kBufferMaxSize);
        Resize(int32_t(newSize));
        if (m_Size < end) return -2;
    }
    if (count > 0) std::memcpy(m_pData + m_Position, bytes, size_t(count));
    m_Position = uint32_t(end);
    NoteUsed(end);
    return 0;
}

// Returns the number of bytes stored, not of elements. A grow buffer takes everything or nothing,
// a wrap buffer goes round, and the others store as much as fits.
int64_t IBuffer::WriteMemory(const void* bytes, int64_t elementSize, int64_t count) {
    // Dividing the limit by count tests the product before it is formed, so the multiplication
    // below cannot overflow.
    if (elementSize < 0 || count < 0 || (count > 0 && elementSize > INT64_MAX / count)) return 0;
    int64_t n = elementSize * count;
    if (n <= 0) {
        // An empty write still extends the used part up to the cursor, which matters after a Seek
        // past the written bytes.
        NoteUsed(m_Position);
        return 0;
    }
    if (bytes == nullptr) return 0;
    const auto* src = static_cast<const uint8_t*>(bytes);
    if (m_Kind == buffer_grow) {
        const uint64_t end = uint64_t(m_Position) + uint64_t(n);
        if (end > m_Size) {
            if (end > uint64_t(kBufferMaxSize)) return 0;
            // Grows to exactly the needed end, without the doubling of the other writes. The
            // cursor survives, because it lies below the new size.
            Resize(int32_t(end));
            if (m_Size < end) return 0;
        }
    } else if (m_Size == 0) {
        return 0;
    } else if (IsWrap()) {
        // Seek can leave the cursor beyond the block, so it is folded in first. With size 8, start
        // 6 and n 20, the cursor ends at (6 + 4) % 8 = 2.
        const uint64_t start = m_Position % m_Size;
        CopyInWrapped(start, src, uint64_t(n));
        m_Position = uint32_t((start + uint64_t(n) % m_Size) % m_Size);
        NoteUsed(uint64_t(n) >= m_Size ? m_Size : start + uint64_t(n));
        return n;
    } else {
        if (m_Position >= m_Size) return 0;
        if (n > int64_t(m_Size - m_Position)) n = int64_t(m_Size - m_Position);
    }
    std::memcpy(m_pData + m_Position, src, size_t(n));
    m_Position += uint32_t(n);
    NoteUsed(m_Position);
    return n;
}

// Returns the bytes copied, which may be fewer than asked for at the end of the block. A wrap
// buffer always supplies the full n, repeating its contents if necessary.
int64_t IBuffer::ReadMemory(void* destination, int64_t elementSize, int64_t count) {
    if (destination == nullptr || elementSize <= 0 || count <= 0 || elementSize > INT64_MAX / count) return 0;
    int64_t n = elementSize * count;
    auto* dst = static_cast<uint8_t*>(destination);
    if (m_Size == 0) return 0;
    if (IsWrap()) {
        const uint64_t start = m_Position % m_Size;
        CopyOutWrapped(start, dst, uint64_t(n));
        m_Position = uint32_t((start + uint64_t(n) % m_Size) % m_Size);
        return n;
    }
    if (m_Position >= m_Size) return 0;
    if (n > int64_t(m_Size - m_Position)) n = int64_t(m_Size - m_Position);
    std::memcpy(dst, m_pData + m_Position, size_t(n));
    m_Position += uint32_t(n);
    return n;
}

int32_t IBuffer::WriteString(const char* text) {
    // A null text is replaced by a text of one byte with the value 4, so something is still
    // written. The scratch value is emptied afterwards and does not keep the text alive between
    // calls.
    RValue_SetString(&m_Scratch, text != nullptr ? text : "\x04");
    const int32_t status = Write(eBuffer_String, &m_Scratch);
    RValue_FreeIfCounted(&m_Scratch);
    m_Scratch.v64 = 0;
    m_Scratch.flags = 0;
    m_Scratch.kind = VALUE_UNDEFINED;
    return status;
}

char* IBuffer::ReadString() {
    Read(eBuffer_String, &m_Scratch);
    char* copy = nullptr;
    // The duplicate has to be made before the scratch value releases its string. After a failed
    // read the scratch holds a number, so the kind test makes the result null.
    if (RValue_Kind(&m_Scratch) == VALUE_STRING) copy = String_Duplicate(RefCountedString_Text(m_Scratch.pRefString));
    RValue_FreeIfCounted(&m_Scratch);
    m_Scratch.v64 = 0;
    m_Scratch.flags = 0;
    m_Scratch.kind = VALUE_UNDEFINED;
    return copy;
}

// --- size -----------------------------------------------------------------------

void IBuffer::Resize(int32_t newSize) {
    if (newSize < 0) return;
    // The new block is obtained before the old one is given up, so a failed allocation leaves the
    // buffer exactly as it was.
    uint8_t* block = static_cast<uint8_t*>(VN_ALLOC(size_t(newSize) + m_Alignment, false));
    if (block == nullptr) return;
    uint8_t* data = buffer_impl::AlignUp(block, m_Alignment);
    const uint32_t keep = m_Size < uint32_t(newSize) ? m_Size : uint32_t(newSize);
    // Each byte is touched once: the kept ones copied, the rest zeroed.
    if (keep > 0) std::memcpy(data, m_pData, keep);
    std::memset(data + keep, 0, size_t(uint32_t(newSize) - keep));
    // Memory the buffer does not own is left to its owner; from here on the buffer owns the new
    // block.
    if (m_OwnsMemory && m_pBlock != nullptr) VN_FREE(m_pBlock);
    m_pBlock = block;
    m_pData = data;
    m_OwnsMemory = 1;
    m_Size = uint32_t(newSize);
    m_BlockLength = m_Size + m_Alignment;
    // A cursor at or beyond the new end returns to the start, not to the end: position 60 in a
    // buffer shrunk to 40 becomes 0.
    if (m_Position >= m_Size) {
        m_Position = 0;
        m_AlignmentPhase = 0;
    }
    NoteUsed(m_Position);
}

// --- files ----------------------------------------------------------------------

bool IBuffer::Save(const char* fileName, int64_t offset, int64_t size) {
    // Without used bytes an empty file is written, and the clamping below can rely on at least one
    // byte.
    if (m_UsedSize == 0) return LoadSave_WriteSaveFile(fileName, nullptr, 0);
    const int64_t used = m_UsedSize;
    if (offset < 0) offset = 0;
    // An offset past the used part moves back to its last byte: with 10 bytes used, offset 50 and
    // size -1 save the byte at 9. A negative size means all that follows the offset.
    if (offset > used - 1) offset = used - 1;
    if (size < 0 || size > used - offset) size = used - offset;
    // The range is contiguous in the block: the file layer takes it as it is.
    return LoadSave_WriteSaveFile(fileName, m_pData + offset, int32_t(size));
}

// Copies part of a file into the block without moving the cursor. The result tells whether the
// file could be read, not whether bytes were stored: an empty file or a destination past the end
// still gives true.
bool IBuffer::Load(const char* fileName, int64_t sourceOffset, int64_t size, int64_t destinationOffset) {
    if (fileName == nullptr) return false;
    if (std::strncmp(fileName, "http://", 7) == 0 || std::strncmp(fileName, "https://", 8) == 0) return false;
    int32_t length = 0;
    uint8_t* file = nullptr;
    // The save area is looked at first, so a saved file takes the place of a bundled one with the
    // same name.
    if (LoadSave_SaveFileExists(fileName)) {
        file = LoadSave_ReadSaveFile(fileName, &length);
    } else if (LoadSave_BundleFileExists(fileName)) {
        file = LoadSave_ReadBundleFile(fileName, &length);
    }
    if (file == nullptr) return false;
    if (length == 0 || sourceOffset >= length) {
        VN_FREE(file);
        return true;
    }
    if (sourceOffset < 0) sourceOffset = 0;
    if (size < 0 || size > length - sourceOffset) size = length - sourceOffset;
    // Only a wrap buffer can use a negative destination, which Mod later folds into the block.
    if (destinationOffset < 0 && !IsWrap()) destinationOffset = 0;
    const uint8_t* src = file + sourceOffset;
    if (m_Kind == buffer_grow) {
        // Offsets beyond the largest size cannot be reached (nor summed safely).
        if (destinationOffset > kBufferMaxSize) size = 0;
        const int64_t end = size > 0 ? destinationOffset + size : 0;
        if (end > int64_t(m_Size)) {
            if (end <= kBufferMaxSize) Resize(int32_t(end));
            // When the buffer could not reach the needed size, nothing is copied, not even the
            // part that would fit.
            if (end > int64_t(m_Size)) size = 0;
        }
        if (size > 0) {
            std::memcpy(m_pData + destinationOffset, src, size_t(size));
            NoteUsed(uint64_t(destinationOffset + size));
        }
    } else if (m_Size == 0) {
        // Nothing to copy into.
    } else if (IsWrap()) {
        const int64_t start = buffer_impl::Mod(destinationOffset, m_Size);
        CopyInWrapped(uint64_t(start), src, uint64_t(size));
        NoteUsed(uint64_t(size) >= m_Size ? m_Size : uint64_t(start + size));
    } else if (destinationOffset < int64_t(m_Size)) {
        if (size > int64_t(m_Size) - destinationOffset) size = int64_t(m_Size) - destinationOffset;
        std::memcpy(m_pData + destinationOffset, src, size_t(size));
        NoteUsed(uint64_t(destinationOffset + size));
    }
    VN_FREE(file);
    return true;
}

// --- operations of later layers -------------------------------------------------

namespace buffer_impl {
void SetUndefined(RValue* out) {
    if (out == nullptr) return;
    RValue_FreeIfCounted(out);
    out->v64 = 0;
    out->flags = 0;
    out->kind = VALUE_UNDEFINED;
}
}  // namespace buffer_impl

void IBuffer::Fill(int64_t offset, int64_t size, int32_t type, const RValue* value, int32_t stride,
                   bool zeroGaps) {
    // Fill repeats one encoded value over a range, without using or moving the cursor. The type
    // test relies on the codes running from eBuffer_U8 to eBuffer_Text.
    if (m_Size == 0 || m_pData == nullptr || type < eBuffer_U8 || type > eBuffer_Text) return;
    // The unsigned 16- and 32-bit codes read their value as the signed ones do.
    const int32_t encodeAs = type == eBuffer_U16 ? eBuffer_S16 : type == eBuffer_U32 ? eBuffer_S32 : type;
    uint8_t small[8];
    const uint8_t* bytes = nullptr;
    uint64_t length64 = 0;
    if (!buffer_impl::ValueBytes(encodeAs, value, small, &bytes, &length64)) return;
    int64_t length = int64_t(length64);
    const int64_t bufferSize = m_Size;
    // A negative size stands for the length of the buffer. Only a wrap buffer may then exceed its
    // end; for the others the range is cut, or ignored when it starts outside.
    if (size < 0) size = bufferSize;
    if (IsWrap()) {
        offset = buffer_impl::Mod(offset, bufferSize);
    } else {
        if (offset < 0 || offset >= bufferSize) return;
        if (size > bufferSize - offset) size = bufferSize - offset;
    }
    const bool strided = stride > 0;
    const int64_t alignment = m_Alignment;
    // An element longer than the stride is cut to it, so neighbouring elements do not overlap.
    if (strided && length > stride) length = stride;
    // An empty text has no element to repeat.
    if (length == 0 || size < length) return;
    if (IsWrap()) {
        // Elements start a period apart (the stride, or the element length
        // rounded up to the alignment), so the pattern repeats every
        // lcm(size, period) bytes of the cursor, and
        // one repeat covers the whole buffer: whole repeats before the last
        // ones change nothing that the last ones do not write again.
        const int64_t period = strided ? int64_t(stride) : (length + alignment - 1) / alignment * alignment;
        // Euclid's algorithm leaves the greatest common divisor in a, from which the least common
        // multiple follows. Size 10 and period 4 give 2, so the pattern repeats every 20 bytes.
        int64_t a = bufferSize, b = period;
        while (b != 0) {
            const int64_t t = a % b;
            a = b;
            b = t;
        }
        // The kept part also holds the partial element and the tail at its
        // two ends (each shorter than a period).
        const int64_t repeat = bufferSize / a * period;
        // The skipped length is a multiple of both the size and the period, so the remaining
        // elements land where they would have anyway. For a fill of 1000 bytes with size 10 and
        // period 4, 960 are skipped and 40 are left to do.
        if (repeat > 0 && size - 2 * period >= 2 * repeat) {
            const int64_t skip = ((size - 2 * period) / repeat - 1) * repeat;
            offset += skip;
            size -= skip;
            NoteUsed(uint64_t(bufferSize));
        }
    }

    // Bytes at an unbounded cursor land at cursor mod size (only wrap
    // buffers ever go past the end).
    auto put = [&](int64_t at, const uint8_t* from, int64_t n) {
        CopyInWrapped(uint64_t(at % bufferSize), from, uint64_t(n));
    };
    auto zero = [&](int64_t at, int64_t n) {
        at %= bufferSize;
        while (n > 0) {
            const int64_t run = n < bufferSize - at ? n : bufferSize - at;
            std::memset(m_pData + at, 0, size_t(run));
            n -= run;
            at = (at + run) % bufferSize;
        }
    };
    auto noteUsed = [&](int64_t to) { NoteUsed(uint64_t(to < bufferSize ? to : bufferSize)); };

    const int64_t end = offset + size;
    int64_t cursor = offset, done = 0, lastStart = offset;
    // With a stride the first element goes right at the offset. Without one, an unaligned offset
    // starts with a gap: at alignment 4, one-byte elements from offset 1 over 8 bytes land at 4
    // and 8.
    bool element = strided || offset % alignment == 0;
    // Elements and gaps alternate, with done equal to cursor - offset throughout. A remainder
    // shorter than one element ends the loop, so no element is cut at the end of the range.
    while (size - done >= length) {
        if (element) {
            put(cursor, bytes, length);
            lastStart = cursor;
            done += length;
            cursor += length;
            noteUsed(cursor);
            element = false;
            continue;
        }
        // Strided starts are measured from the previous start, so the spacing does not depend on
        // the element's length; the gap is zero when the element fills the stride.
        int64_t next = strided ? lastStart + stride : (cursor + alignment - 1) / alignment * alignment;
        if (next > end) next = end;
        const int64_t gap = next - cursor;
        // Without zeroGaps the bytes between elements keep their old contents, though they still
        // count as used.
        if (gap > 0 && zeroGaps) zero(cursor, gap);
        done += gap;
        cursor = next;
        if (gap > 0) noteUsed(cursor);
        element = length + done <= size;
        if (!element) break;
    }
}


// --- the fast kind --------------------------------------------------------------

int32_t Buffer_Fast::Write(int32_t type, const RValue* value) {
    // This kind handles single unsigned bytes only, with no alignment, growth or wrapping. Another
    // type gives -4 and a full buffer gives -2.
    if (type != eBuffer_U8) return -4;
    if (m_Position >= m_Size) return -2;
    m_pData[m_Position] = uint8_t(Arg_GetInt32(1, value, 0));
    ++m_Position;
    if (m_Position > m_UsedSize) m_UsedSize = m_Position;
    return 0;
}

int32_t Buffer_Fast::Read(int32_t type, RValue* out) {
    // A failed read leaves 0 in out, not the -3 of the general Read, so the status is needed to
    // tell it from a stored zero.
    buffer_impl::SetNumber(out, 0.0);
    if (type != eBuffer_U8) return -4;
    if (m_Position >= m_Size) return -2;
    buffer_impl::SetNumber(out, double(m_pData[m_Position]));
    ++m_Position;
    return 0;
}

void Buffer_Fast::Peek(int64_t offset, int32_t type, RValue* out) {
    if (out == nullptr) return;
    // An offset or type that is refused gives 0, where the general Peek may leave out unchanged.
    buffer_impl::SetNumber(out, 0.0);
    if (type == eBuffer_U8 && offset >= 0 && offset < int64_t(m_Size)) buffer_impl::SetNumber(out, m_pData[offset]);
}

void Buffer_Fast::Poke(int64_t offset, int32_t type, const RValue* value) {
    if (type != eBuffer_U8 || offset < 0 || offset >= int64_t(m_Size)) return;
    m_pData[offset] = uint8_t(Arg_GetInt32(1, value, 0));
    // The range check above keeps offset + 1 within m_Size, so the cast loses nothing and the mark
    // needs no clamping.
    if (uint64_t(offset) + 1 > m_UsedSize) m_UsedSize = uint32_t(offset + 1);
}
