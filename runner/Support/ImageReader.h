// Bounds-checked reads of the game data image for the chunk readers. Callers
// test Has() before reading; texts are only handed out when their terminator
// lies inside the image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

struct ImageReader {
    const uint8_t* base;
    size_t size;

    bool Has(uint64_t offset, uint64_t bytes) const {
        return base != nullptr && offset <= size && bytes <= size - offset;
    }
    uint32_t U32(uint64_t offset) const {
        uint32_t v;
        std::memcpy(&v, base + offset, sizeof v);
        return v;
    }
    int32_t I32(uint64_t offset) const { return int32_t(U32(offset)); }
    float F32(uint64_t offset) const {
        float v;
        std::memcpy(&v, base + offset, sizeof v);
        return v;
    }
    // The zero-terminated text at offset, or null when it starts or runs
    // outside the image (offset 0 means no text).
    const char* Text(uint32_t offset) const {
        if (base == nullptr || offset == 0 || offset >= size) return nullptr;
        return std::memchr(base + offset, 0, size - offset) != nullptr ? reinterpret_cast<const char*>(base + offset)
                                                                      : nullptr;
    }
};

inline uint32_t ReadU32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// A text reference: 0 is no text; otherwise a zero-terminated text that
// starts and ends inside the image.
inline bool ImageText(const uint8_t* image, size_t imageSize, uint32_t offset, const char** text) {
    *text = nullptr;
    if (offset == 0) return true;
    if (image == nullptr || offset >= imageSize) return false;
    if (std::memchr(image + offset, 0, imageSize - offset) == nullptr) return false;
    *text = reinterpret_cast<const char*>(image + offset);
    return true;
}
