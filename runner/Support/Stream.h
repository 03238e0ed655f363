// A small growable little-endian memory stream (container texts, sprite
// data) and the inflation of length-prefixed zlib blocks into one.
#pragma once

#include <cstddef>
#include <cstdint>

class CStream {
public:
    // Owns size zero-filled bytes (none for size <= 0); position 0.
    explicit CStream(int64_t size = 0);
    // A view over bytes it must not free: size valid bytes, position 0.
    CStream(const uint8_t* bytes, int64_t size);
    ~CStream();
    CStream(const CStream&) = delete;
    CStream& operator=(const CStream&) = delete;

    // Decodes hex digit pairs up to the first pair that is not two hex
    // digits (a lone last digit is ignored); size = pairs read, position 0.
    // An empty text leaves the stream as it is.
    void FromHex(const char* text);
    // A new text (MemoryManager) of the bytes before the position as upper-
    // case hex digits; null when nothing was written.
    char* ToHex() const;

    void WriteInt32(int32_t v);
    void WriteInt64(int64_t v);
    void WriteDouble(double v);
    // u32 length, then the bytes; a null text writes length 0.
    void WriteString(const char* text);
    void WriteStringBytes(const char* bytes, uint32_t length);
    // The count written: 0 for a count below 1 or no bytes.
    int64_t WriteBytes(const void* bytes, int64_t count);

    // At or past the end: 0, position kept.
    int32_t ReadInt32();
    int64_t ReadInt64();
    double ReadDouble();
    // u32 length; 0 gives null, else a new zero-terminated text of the
    // length's bytes (fewer when the stream ends first).
    char* ReadString();
    // Copies at most the remaining bytes; gives how many.
    int64_t ReadBytes(void* destination, int64_t count);

    int64_t Size() const { return size; }
    int64_t Position() const { return position; }
    int64_t Remaining() const { return position < size ? size - position : 0; }
    const uint8_t* Data() const { return data; }
    // Origin 0 from the start, 1 from the position, 2 from the size; the new
    // position, clamped to [0, size].
    int64_t Seek(int64_t offset, int origin);

    bool notOwner = false;
    int64_t size = 0;
    int64_t position = 0;
    uint8_t* data = nullptr;

private:
    bool Reserve(int64_t count);
};

// Inflates the next length-prefixed zlib block of source (or, for length 0
// or nothing left, the whole source) into a new owning stream at position 0;
// null on failure.
CStream* ZDecompressStream(CStream* source);
// Inflates from source's position to its end, appended to destination;
// 0 on success, else a negative code. Output stops with an error past
// 0x7FFFFFFF bytes.
int CStream_Inflate(CStream* source, CStream* destination);
