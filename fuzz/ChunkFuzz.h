// The walk the chunk-reader fuzz targets share: the input is a game data
// file ("FORM", u32 size, then chunks of {tag, u32 size, body}), copied into
// a block of exactly its size so that reads past it are caught; read(body,
// length, image, size) runs for every chunk with the given tag.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

template <class Read>
void Fuzz_ForEachChunk(const uint8_t* data, size_t size, const char (&tag)[5], Read read) {
    auto* image = static_cast<uint8_t*>(std::malloc(size == 0 ? 1 : size));
    if (size > 0) std::memcpy(image, data, size);
    size_t at = 8;
    while (size >= 8 && at + 8 <= size) {
        uint32_t length;
        std::memcpy(&length, image + at + 4, 4);
        if (length > size - at - 8) break;
        if (std::memcmp(image + at, tag, 4) == 0) read(image + at + 8, length, image, size);
        at += 8 + size_t(length);
    }
    std::free(image);
}
