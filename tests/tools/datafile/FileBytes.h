// Little-endian reads from a written file, for checking fields at the offsets
// the file format gives (written out by hand in the tests, not taken from the
// layout header, so that a mistake shared by writer and header still shows).
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace datafile_test {

struct FileBytes {
    const std::vector<uint8_t>& b;

    uint8_t u8(size_t at) const { return b.at(at); }
    uint16_t u16(size_t at) const { return uint16_t(b.at(at) | b.at(at + 1) << 8); }
    int16_t i16(size_t at) const { return int16_t(u16(at)); }
    uint32_t u32(size_t at) const {
        return uint32_t(b.at(at)) | uint32_t(b.at(at + 1)) << 8 | uint32_t(b.at(at + 2)) << 16 |
               uint32_t(b.at(at + 3)) << 24;
    }
    int32_t i32(size_t at) const { return int32_t(u32(at)); }
    uint64_t u64(size_t at) const { return u32(at) | uint64_t(u32(at + 4)) << 32; }
    float f32(size_t at) const {
        uint32_t bits = u32(at);
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    }
    std::string tag(size_t at) const { return std::string(b.begin() + long(at), b.begin() + long(at) + 4); }
    // The zero-terminated text at an image offset.
    std::string text(size_t at) const {
        std::string s;
        while (b.at(at) != 0) s += char(b.at(at++));
        return s;
    }
    bool zeros(size_t at, size_t count) const {
        for (size_t i = 0; i < count; ++i)
            if (b.at(at + i) != 0) return false;
        return true;
    }
};

inline void PutU32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.at(at + i) = uint8_t(v >> (8 * i));
}

}  // namespace datafile_test
