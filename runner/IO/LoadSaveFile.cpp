/*
 * Keeps whole files in memory behind a stdio-like stream. LoadSave_fopen loads the file into a
 * grow buffer, or starts an empty one, and the read, write, seek and end-of-file calls then share
 * that buffer's single position. LoadSave_fclose is where a write stream reaches the save area, so
 * a stream that is never closed loses its writes. Most calls accept a null stream and return a
 * harmless default, so a caller that ignores a failed open still gets defined results.
 */
#include "runner/IO/LoadSaveFile.h"

#include <locale.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "runner/Buffer/Buffer.h"
#include "runner/Code/RefString.h"
#include "runner/IO/LoadSave.h"
#include "runner/Platform/MemoryManager.h"

namespace loadsave_file {

// The C locale for number parsing, whatever the process's locale.
locale_t CLocale() {
    // Created on the first call and kept for the life of the process; the static initialisation is
    // thread-safe, so callers share one handle and must not free it.
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return locale;
}

bool IsSpace(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Bytes that can be part of a C-syntax number (digits, signs, point,
// exponents, hexadecimal digits, "inf", "nan(...)").
bool IsNumberByte(uint8_t c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '+' ||
           c == '-' || c == '(' || c == ')' || c == '_';
}

}  // namespace loadsave_file

LoadSave_FILE* LoadSave_fopen(const char* path, const char* mode) {
    if (path == nullptr || mode == nullptr) return nullptr;
    // The mode letters are looked for anywhere in the string, so "rt" and "tr" mean the same. "a"
    // implies both reading and writing, while "r+" reads the old contents and may then overwrite
    // them.
    const bool text = std::strchr(mode, 't') != nullptr;
    const bool append = std::strchr(mode, 'a') != nullptr;
    const bool read = std::strchr(mode, 'r') != nullptr || append;
    const bool write = std::strchr(mode, 'w') != nullptr || std::strchr(mode, '+') != nullptr || append;

    IBuffer* buffer = nullptr;
    if (read) {
        int32_t size = 0;
        uint8_t* data = LoadSave_ReadBundleFile(path, &size);
        // The bundle comes first, so a file present in both places is read from the bundle even if
        // a newer copy was saved.
        if (data == nullptr) data = LoadSave_ReadSaveFile(path, &size);
        if (data != nullptr) {
            buffer = new Buffer_Standard(size, buffer_grow, 1);
            if (buffer->m_Size < uint32_t(size)) {
                // The block could not be had: no stream rather than a short one.
                delete buffer;
                VN_FREE(data);
                return nullptr;
            }
            if (size > 0) std::memcpy(buffer->m_pData, data, size_t(size));
            buffer->m_UsedSize = uint32_t(size);
            // The mark is skipped by moving the position only. Its three bytes stay in the buffer,
            // and offset 0 of a later seek is still the mark.
            if (text && size >= 3 && std::memcmp(data, "\xEF\xBB\xBF", 3) == 0) buffer->m_Position = 3;
            VN_FREE(data);
        }
    }
    if (write) {
        if (buffer != nullptr && append) {
            // Appending starts after the last loaded byte. With "r+" the position stays where
            // loading left it, so writes overwrite from there.
            buffer->m_Position = buffer->m_UsedSize;
        } else if (buffer == nullptr) {
            buffer = new Buffer_Standard();
        }
        // The used size becomes the larger of used size and position, capped at the block's size:
        // 10 loaded bytes opened with "a" give position 10 and used size 10.
        const uint32_t used = buffer->m_UsedSize > buffer->m_Position ? buffer->m_UsedSize : buffer->m_Position;
        buffer->m_UsedSize = used < buffer->m_Size ? used : buffer->m_Size;
    }
    if (buffer == nullptr) return nullptr;

    auto* stream = static_cast<LoadSave_FILE*>(VN_ALLOC(sizeof(LoadSave_FILE), true));
    if (stream == nullptr) {
        delete buffer;
        return nullptr;
    }
    stream->buffer = buffer;
    stream->text = text ? 1 : 0;
    // A read stream has no path, and LoadSave_fclose saves only when there is one.
    stream->path = write ? String_Duplicate(path) : nullptr;
    stream->write = write ? 1 : 0;
    return stream;
}

bool LoadSave_fclose(LoadSave_FILE* stream) {
    if (stream == nullptr) return false;
    bool saved = false;
    // The save must come before the buffer and the path are freed, since it needs both.
    if (stream->write != 0 && stream->path != nullptr) saved = stream->buffer->Save(stream->path, 0, -1);
    VN_FREE(stream->path);
    delete stream->buffer;
    VN_FREE(stream);
    return saved;
}

size_t LoadSave_fread(void* destination, size_t elementSize, size_t count, LoadSave_FILE* stream) {
    if (stream == nullptr || elementSize == 0) return 0;
    const int64_t n = stream->buffer->ReadMemory(destination, int64_t(elementSize), int64_t(count));
    // Only whole elements count: 10 bytes read with an element size of 4 give 2. The zero check
    // above also protects this division.
    return size_t(n) / elementSize;
}

int64_t LoadSave_fwrite(const void* source, size_t elementSize, size_t count, LoadSave_FILE* stream) {
    if (stream == nullptr) return 0;
    return stream->buffer->WriteMemory(source, int64_t(elementSize), int64_t(count));
}

int64_t LoadSave_fputs(LoadSave_FILE* stream, const char* text) {
    if (stream == nullptr || text == nullptr || text[0] == 0) return 0;
    std::string converted;
    for (size_t i = 0; text[i] != 0; ++i) {
        // An existing "\r\n" is left alone and a bare "\n" gains a "\r", so "a\nb" goes out as 4
        // bytes. Testing i first keeps text[i - 1] from reading before the string.
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) converted += '\r';
        converted += text[i];
    }
    return stream->buffer->WriteMemory(converted.data(), 1, int64_t(converted.size()));
}

int32_t LoadSave_fgetc(LoadSave_FILE* stream) {
    if (stream == nullptr) return 255;
    IBuffer* b = stream->buffer;
    if (b->m_Position < b->m_Size) return b->m_pData[b->m_Position++];
    // Stops at the largest position instead of wrapping to 0, which would start the data over
    // again.
    if (b->m_Position < UINT32_MAX) ++b->m_Position;
    return 255;
}

int32_t LoadSave_fscanf_real(LoadSave_FILE* stream, double* value) {
    if (value != nullptr) *value = 0.0;
    if (stream == nullptr) return 0;
    IBuffer* b = stream->buffer;
    const uint32_t end = b->m_UsedSize;
    uint32_t p = b->m_Position;
    while (p < end && loadsave_file::IsSpace(b->m_pData[p])) ++p;
    // The number's candidate bytes, copied so that the parser meets a
    // terminator and never reads past the data.
    uint32_t q = p;
    while (q < end && loadsave_file::IsNumberByte(b->m_pData[q])) ++q;
    if (q == p) return 0;
    const std::string candidate(reinterpret_cast<const char*>(b->m_pData + p), q - p);
    char* stop = nullptr;
    const double v = strtod_l(candidate.c_str(), &stop, loadsave_file::CLocale());
    const int32_t used = int32_t(stop - candidate.c_str());
    // Letters count as candidate bytes, so "xyz" gets this far and is refused by the parser. The
    // position has not moved yet, not even past the white space.
    if (used == 0) return 0;
    if (value != nullptr) *value = v;
    // Only what the parser took is consumed: for "  12.5xyz" the candidate is "12.5xyz", the
    // result is 4, and the position moves on by 6 to the "x".
    b->m_Position = p + uint32_t(used);
    return used;
}

int64_t LoadSave_fseek(LoadSave_FILE* stream, int64_t offset, int32_t origin) {
    if (stream == nullptr) return 0;
    // An unknown origin moves nothing and reports the current position.
    if (origin < 0 || origin > 2) return stream->buffer->m_Position;
    return stream->buffer->Seek(origin, offset);
}

int64_t LoadSave_ftell(LoadSave_FILE* stream) { return stream != nullptr ? stream->buffer->m_Position : 0; }

bool LoadSave_feof(LoadSave_FILE* stream) {
    // A null stream counts as ended, so a loop that reads until the end stops at once.
    return stream == nullptr || stream->buffer->m_Position >= stream->buffer->m_Size;
}

bool LoadSave_feoln(LoadSave_FILE* stream) {
    // The end test has to come first: it guarantees that the byte read below lies inside the
    // block.
    if (LoadSave_feof(stream)) return true;
    const uint8_t c = stream->buffer->m_pData[stream->buffer->m_Position];
    return c == '\r' || c == '\n';
}
