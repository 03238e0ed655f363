#include "runner/Support/Stream.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "runner/Code/Console.h"
#include "runner/Platform/MemoryManager.h"

namespace {

constexpr int64_t kStreamLimit = 0x7FFFFFFF;
constexpr uInt kInflateChunk = 16384;

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

voidpf StreamZAlloc(voidpf, uInt items, uInt size) {
    return MemoryManager::Alloc(size_t(items) * size, __FILE__, __LINE__, false);
}
void StreamZFree(voidpf, voidpf p) { MemoryManager::Free(p); }

}  // namespace

CStream::CStream(int64_t initial) {
    if (initial > 0) {
        data = static_cast<uint8_t*>(MemoryManager::Alloc(size_t(initial), __FILE__, __LINE__, true));
        if (data != nullptr) size = initial;
    }
}

CStream::CStream(const uint8_t* bytes, int64_t count)
    : notOwner(true), size(bytes != nullptr && count > 0 ? count : 0), data(const_cast<uint8_t*>(bytes)) {}

CStream::~CStream() {
    if (!notOwner) MemoryManager::Free(data);
}

bool CStream::Reserve(int64_t count) {
    if (count <= 0) return true;
    if (position + count <= size) return true;
    if (notOwner || position + count > kStreamLimit) return false;
    const int64_t grown = std::min(kStreamLimit, std::max(position + count, size * 2));
    auto* more = static_cast<uint8_t*>(MemoryManager::ReAlloc(data, size_t(grown), __FILE__, __LINE__, true));
    if (more == nullptr) return false;
    // ReAlloc zero-fills only past the old block's size class.
    std::memset(more + size, 0, size_t(grown - size));
    data = more;
    size = grown;
    return true;
}

void CStream::FromHex(const char* text) {
    if (text == nullptr || text[0] == '\0') return;
    size_t pairs = 0;
    while (text[2 * pairs] != '\0' && text[2 * pairs + 1] != '\0' && HexDigit(text[2 * pairs]) >= 0 &&
           HexDigit(text[2 * pairs + 1]) >= 0)
        ++pairs;
    if (!notOwner) MemoryManager::Free(data);
    notOwner = false;
    data = pairs > 0 ? static_cast<uint8_t*>(MemoryManager::Alloc(pairs, __FILE__, __LINE__, false)) : nullptr;
    if (data == nullptr) pairs = 0;
    for (size_t i = 0; i < pairs; ++i)
        data[i] = uint8_t(HexDigit(text[2 * i]) << 4 | HexDigit(text[2 * i + 1]));
    size = int64_t(pairs);
    position = 0;
}

char* CStream::ToHex() const {
    const int64_t n = std::min(position, size);
    if (n <= 0) return nullptr;
    static const char kDigits[] = "0123456789ABCDEF";
    auto* text = static_cast<char*>(MemoryManager::Alloc(size_t(n) * 2 + 1, __FILE__, __LINE__, false));
    if (text == nullptr) return nullptr;
    for (int64_t i = 0; i < n; ++i) {
        text[2 * i] = kDigits[data[i] >> 4];
        text[2 * i + 1] = kDigits[data[i] & 15];
    }
    text[2 * n] = '\0';
    return text;
}

void CStream::WriteInt32(int32_t v) { WriteBytes(&v, 4); }
void CStream::WriteInt64(int64_t v) { WriteBytes(&v, 8); }
void CStream::WriteDouble(double v) { WriteBytes(&v, 8); }

void CStream::WriteStringBytes(const char* bytes, uint32_t length) {
    WriteBytes(&length, 4);
    if (length > 0) WriteBytes(bytes, length);
}

void CStream::WriteString(const char* text) {
    WriteStringBytes(text, text != nullptr ? uint32_t(std::strlen(text)) : 0);
}

int64_t CStream::WriteBytes(const void* bytes, int64_t count) {
    if (bytes == nullptr || count < 1 || !Reserve(count)) return 0;
    std::memcpy(data + position, bytes, size_t(count));
    position += count;
    return count;
}

int32_t CStream::ReadInt32() {
    int32_t v = 0;
    if (position + 4 <= size) {
        std::memcpy(&v, data + position, 4);
        position += 4;
    } else if (position < size) {
        // A value whose bytes run past the end reads as 0.
        position = size;
    }
    return v;
}

int64_t CStream::ReadInt64() {
    int64_t v = 0;
    if (position + 8 <= size) {
        std::memcpy(&v, data + position, 8);
        position += 8;
    } else if (position < size) {
        position = size;
    }
    return v;
}

double CStream::ReadDouble() {
    const int64_t bits = ReadInt64();
    double v;
    std::memcpy(&v, &bits, 8);
    return v;
}

char* CStream::ReadString() {
    const uint32_t length = uint32_t(ReadInt32());
    if (length == 0) return nullptr;
    const int64_t n = std::min<int64_t>(length, Remaining());
    auto* text = static_cast<char*>(MemoryManager::Alloc(size_t(n) + 1, __FILE__, __LINE__, false));
    if (text == nullptr) return nullptr;
    if (n > 0) std::memcpy(text, data + position, size_t(n));
    text[n] = '\0';
    position += n;
    return text;
}

int64_t CStream::ReadBytes(void* destination, int64_t count) {
    const int64_t n = std::min(count, Remaining());
    if (n <= 0 || destination == nullptr) return 0;
    std::memcpy(destination, data + position, size_t(n));
    position += n;
    return n;
}

int64_t CStream::Seek(int64_t offset, int origin) {
    int64_t base = 0;
    if (origin == 1) base = std::clamp<int64_t>(position, 0, size);
    else if (origin == 2) base = size;
    // Clamped to [0, size] without overflowing: the readers never leave the data.
    if (offset < -base) {
        position = 0;
    } else if (offset > size - base) {
        position = size;
    } else {
        position = base + offset;
    }
    return position;
}

int CStream_Inflate(CStream* source, CStream* destination) {
    if (source == nullptr || destination == nullptr) return -1;
    z_stream z{};
    z.zalloc = StreamZAlloc;
    z.zfree = StreamZFree;
    if (inflateInit(&z) != Z_OK) return Z_MEM_ERROR;
    uint8_t out[kInflateChunk];
    int result = Z_OK;
    while (result != Z_STREAM_END) {
        const int64_t left = source->Remaining();
        if (z.avail_in == 0) {
            if (left <= 0) {
                result = Z_DATA_ERROR;  // the input ended before the zlib stream did
                break;
            }
            z.next_in = source->data + source->position;
            z.avail_in = uInt(std::min<int64_t>(left, kInflateChunk));
            source->position += z.avail_in;
        }
        z.next_out = out;
        z.avail_out = kInflateChunk;
        result = inflate(&z, Z_NO_FLUSH);
        if (result == Z_NEED_DICT) result = Z_DATA_ERROR;
        if (result == Z_BUF_ERROR && z.avail_in == 0) result = Z_OK;  // wants more input
        if (result != Z_OK && result != Z_STREAM_END) break;
        const int64_t produced = int64_t(kInflateChunk - z.avail_out);
        if (produced > 0 && destination->WriteBytes(out, produced) != produced) {
            result = -1;
            break;
        }
    }
    // Input handed to zlib but not consumed stays unread.
    source->position -= z.avail_in;
    inflateEnd(&z);
    return result == Z_STREAM_END ? 0 : (result < 0 ? result : Z_DATA_ERROR);
}

CStream* ZDecompressStream(CStream* source) {
    if (source == nullptr) return nullptr;
    uint32_t length = 0;
    if (source->position < source->size) length = uint32_t(source->ReadInt32());
    CStream* view = nullptr;
    if (length > 0) {
        if (int64_t(length) > source->Remaining()) return nullptr;  // a length past the data
        view = new CStream(source->data + source->position, length);
        source->position += length;
    } else {
        view = new CStream(source->data, source->size);
        source->position = source->size;
    }
    g_DebugConsole->Output("ZDecompressStream %d\n", int32_t(length));
    auto* out = new CStream(0);
    const int code = CStream_Inflate(view, out);
    delete view;
    if (code != 0) {
        delete out;
        return nullptr;
    }
    g_DebugConsole->Output("Done ZDecompressStream\n");
    out->size = out->position;
    out->position = 0;
    return out;
}
