// Byte buffers: a block of bytes with a kind, an alignment, a read/write
// position and a used size, read and written as little-endian typed values.
//
// Kinds: fixed (a write that does not fit fails), grow (the block grows),
// wrap (positions wrap round to 0), fast (unsigned bytes only), vbuffer
// (behaves as fixed). Every access is bounds-checked in 64-bit arithmetic;
// operations report statuses and never raise: 0 done, -1 bad type, missing
// text, impossible growth or an out-of-range read (value -3), -2 no room,
// -4 wrong type for raw or fast access.
//
// A buffer has no lock of its own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runner/Code/RValue.h"

enum BufferKind : int32_t {
    buffer_fixed = 0,
    buffer_grow = 1,
    buffer_wrap = 2,
    buffer_fast = 3,
    buffer_vbuffer = 4,
};

enum BufferDataType : int32_t {
    eBuffer_U8 = 1,
    eBuffer_S8 = 2,
    eBuffer_U16 = 3,
    eBuffer_S16 = 4,
    eBuffer_U32 = 5,
    eBuffer_S32 = 6,
    eBuffer_F16 = 7,
    eBuffer_F32 = 8,
    eBuffer_F64 = 9,
    eBuffer_Bool = 10,
    eBuffer_String = 11,  // text and a 0 byte
    eBuffer_U64 = 12,
    eBuffer_Text = 13,    // text without terminator
};

// Bytes of a data type: 1 for 1, 2, 10; 2 for 3, 4, 7; 4 for 5, 6, 8; 8 for
// 9, 12; 0 for the texts and unknown codes.
int32_t Buffer_DataTypeSize(int32_t type);

// IEEE 754 binary16: from a number (rounded to single precision first; ties
// round away from zero; 65520 and above give infinity) and back (exact).
uint16_t Half_FromFloat(double value);
float Half_ToFloat(uint16_t half);

// The largest size a buffer may have.
constexpr int64_t kBufferMaxSize = 0x7FFFFFFF;

class IBuffer {
public:
    // Allocates size + alignment zero-filled bytes; on failure the buffer is
    // empty (size 0). The alignment becomes the smallest power of two at
    // least as large, from 1 to 1024.
    IBuffer(int32_t size, int32_t kind, int32_t alignment);
    // Over given memory (not copied, not aligned); owns: freed with the buffer.
    IBuffer(void* data, int32_t size, int32_t kind, int32_t alignment, bool owns);
    // A grow buffer of size 0 with alignment 1.
    IBuffer();
    virtual ~IBuffer();
    IBuffer(const IBuffer&) = delete;
    IBuffer& operator=(const IBuffer&) = delete;

    // --- the virtual operations, in table order ---
    // Frees the block; flags bit 0 also deletes the object.
    virtual void Destroy(uint32_t flags);
    virtual int32_t Write(int32_t type, const RValue* value);
    // Type 1 only (else -4): count bytes at the position, unaligned; a grow
    // buffer grows to max(2 x size, end), other kinds give -2 when short.
    virtual int32_t WriteRaw(int32_t type, const void* bytes, int32_t count);
    virtual int32_t Read(int32_t type, RValue* out);
    // Base 0 start, 1 relative, 2 end (the offset counts back); the new position.
    virtual int64_t Seek(int32_t base, int64_t offset);
    // At offset, no alignment, the position unchanged. A value not wholly
    // inside the buffer is not read (out untouched); wrap reduces the offset.
    virtual void Peek(int64_t offset, int32_t type, RValue* out);
    // At offset, never grows; a value that does not fit is not written.
    virtual void Poke(int64_t offset, int32_t type, const RValue* value);
    // Writes bytes [offset, offset + size) of the used size to the file in
    // the save area (negative size: to the used size).
    virtual bool Save(const char* fileName, int64_t offset, int64_t size);
    // Reads the file (save area first, then the bundle) and copies its bytes
    // [sourceOffset, + size) to destinationOffset. False when no file was read.
    virtual bool Load(const char* fileName, int64_t sourceOffset, int64_t size, int64_t destinationOffset);
    // The base64 text of a range of the used size (offset clamped into it,
    // negative size: to its end); the empty text when nothing is used.
    virtual void Base64Encode(RValue* out, int64_t offset, int64_t size);
    // Decodes text and copies the decoded bytes (only those) to offset as
    // CopyMemoryToBuffer does (size bytes at most, negative: all); grow
    // buffers and empty buffers may grow, wrap buffers wrap. False, nothing
    // written, for a null text or one that decodes to no byte.
    virtual bool Base64Decode(const char* text, int64_t offset, int64_t size);
    // Digest texts and the CRC-32 number of a range of the capacity (negative
    // size: the capacity). Wrap buffers take the offset modulo the size and
    // read on from 0 as often as the count asks; the others clamp the offset
    // and cut the count at the end. A zero-capacity buffer leaves out alone.
    virtual void MD5(RValue* out, int64_t offset, int64_t size);
    virtual void SHA1(RValue* out, int64_t offset, int64_t size);
    virtual void CRC32(RValue* out, int64_t offset, int64_t size);
    // A negative size or a failed allocation changes nothing.
    virtual void Resize(int32_t newSize);
    // Copies a range of this buffer's capacity (not only its used bytes) into
    // destination with CopyMemoryToBuffer's rules: growth when destination is
    // grow or empty, wrap on either side by kind. skipWhenEmpty copies nothing
    // when no used byte lies in the range. A copy into itself does nothing.
    virtual void CopyTo(int64_t sourceOffset, int64_t size, IBuffer* destination, int64_t destinationOffset,
                        bool skipWhenEmpty);
    // Fills [offset, offset + size) (negative size: the whole buffer; wrap
    // buffers take the offset modulo the size and may go round) with the
    // value's bytes as typed: an element every stride bytes from the offset
    // when stride > 0, else one at every multiple of the alignment. The bytes
    // between elements are zeroed when zeroGaps; a tail shorter than an
    // element is left alone. The position is untouched.
    virtual void Fill(int64_t offset, int64_t size, int32_t type, const RValue* value, int32_t stride,
                      bool zeroGaps);
    // Surfaces: GetSurface appends the whole surface's rows (top first, no
    // padding) at the position, one WriteRaw per row; GetSurfaceDepth the
    // same with its depth texture's 32-bit floats. SetSurface writes the
    // surface's bytes from offset (nothing unless they lie wholly inside the
    // buffer) and SetSurfaceDepth its depth values. Missing surfaces and
    // textures do nothing (false).
    virtual void GetSurface(int32_t surface);
    virtual bool GetSurfaceDepth(int32_t surface);
    virtual void SetSurface(int32_t surface, int64_t offset);
    virtual bool SetSurfaceDepth(int32_t surface, int64_t offset);
    // A new block (memory manager) holding the zlib stream of a range of the
    // used size (clamped as for Base64Encode), or null; *outLength its length.
    virtual uint8_t* Compress(int64_t offset, int64_t size, uint32_t* outLength);
    // A new block holding the inflated used bytes, or null (errors go to the
    // debug console); *outLength its length.
    virtual uint8_t* Decompress(uint32_t* outLength);

    // Copies count bytes of source (sourceSize bytes) from sourceOffset to
    // destinationOffset of destination. The source range is clamped into the
    // source (negative count: all of it) or, with sourceWraps, read round to
    // 0. A growing grow buffer (mayGrow and kind grow) is resized to exactly
    // the end; a wrapping destination takes the bytes round to 0; any other
    // is cut at its end. The used size rises to the end of what was written.
    // The end offset in the destination, or -1 (null buffers, an empty
    // source, an offset outside the source or the destination, a size past
    // the largest a buffer may have).
    static int64_t CopyMemoryToBuffer(IBuffer* destination, const uint8_t* source, int64_t sourceSize,
                                      int64_t sourceOffset, int64_t count, int64_t destinationOffset, bool mayGrow,
                                      bool destinationWraps, bool sourceWraps);

    // buffer_copy_stride's copy: element i byte j goes from source byte
    // sourceOffset + i * sourceStride + j to destination byte
    // destinationOffset + i * destinationStride + j. An index outside a side
    // stops the whole copy unless that side wraps (then it is taken modulo
    // its size); each byte raises the destination's used size past it.
    // Repeating element patterns are copied only as often as they can change
    // the result, so huge counts over small buffers end quickly.
    static void CopyStrided(IBuffer* source, int64_t sourceOffset, int64_t elementSize, int64_t sourceStride,
                            int64_t count, IBuffer* destination, int64_t destinationOffset,
                            int64_t destinationStride);

    // --- raw access ---
    // The bytes moved: a grow buffer grows to exactly the end, the others are
    // cut at their end, wrap copies in runs that wrap round to 0.
    int64_t WriteMemory(const void* bytes, int64_t elementSize, int64_t count);
    int64_t ReadMemory(void* destination, int64_t elementSize, int64_t count);
    // Write with type 11 through the scratch value (null text: the text "\x04").
    int32_t WriteString(const char* text);
    // Read with type 11: a new copy (VN_FREE) of the text, or null.
    char* ReadString();

    uint8_t* m_pBlock = nullptr;
    uint32_t m_BlockLength = 0;
    uint8_t* m_pData = nullptr;
    uint32_t m_Size = 0;
    uint32_t m_Alignment = 1;
    uint32_t m_Kind = buffer_grow;
    uint32_t m_Position = 0;
    uint32_t m_UsedSize = 0;
    uint32_t m_AlignmentPhase = 0;
    RValue m_Scratch;
    uint8_t m_OwnsMemory = 1;
    uint32_t m_UseCount = 0;

protected:
    // Rounds the position up to the alignment (wrap: into [0, size)).
    void AlignPosition();
    void NoteUsed(uint64_t end);
    // Copies n bytes in or out at offset (reduced modulo size), wrapping to 0.
    void CopyInWrapped(uint64_t offset, const uint8_t* bytes, uint64_t n);
    void CopyOutWrapped(uint64_t offset, uint8_t* bytes, uint64_t n) const;
    void FreeBlock();
    bool IsWrap() const { return m_Kind == buffer_wrap; }
};

// Inflates a zlib stream into a new block (memory manager), growing the
// output geometrically; output that would reach limit bytes stops with the
// inflate error, as do garbage and truncated streams. Null on failure.
constexpr uint32_t kInflateLimit = 0x7FFFFFFF;
uint8_t* Zlib_Inflate(const uint8_t* data, uint32_t size, uint32_t* outLength, uint32_t limit = kInflateLimit);

// CopyMemoryToBuffer's range rules between two plain blocks, without growth
// or used size; with no destination wrap an offset at or beyond the
// destination size gives -1. The end offset in the destination, or -1.
int64_t Memory_CopyWrapped(uint8_t* destination, int64_t destinationSize, const uint8_t* source, int64_t sourceSize,
                           int64_t sourceOffset, int64_t count, int64_t destinationOffset, bool destinationWraps,
                           bool sourceWraps);

class Buffer_Standard : public IBuffer {
public:
    using IBuffer::IBuffer;
    ~Buffer_Standard() override;
};

// Unsigned 8-bit access only, no alignment, no growth.
class Buffer_Fast : public IBuffer {
public:
    Buffer_Fast(int32_t size, int32_t alignment) : IBuffer(size, buffer_fast, alignment) {}
    Buffer_Fast(void* data, int32_t size, int32_t alignment, bool owns)
        : IBuffer(data, size, buffer_fast, alignment, owns) {}
    int32_t Write(int32_t type, const RValue* value) override;
    int32_t Read(int32_t type, RValue* out) override;
    void Peek(int64_t offset, int32_t type, RValue* out) override;
    void Poke(int64_t offset, int32_t type, const RValue* value) override;
};
