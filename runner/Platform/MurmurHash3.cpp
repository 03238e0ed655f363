/*
 * Hashes a byte range without keeping state: whole 4-byte blocks are mixed into h1 in order, then
 * the leftover bytes, then the length, before FMix32 finishes.
 */
#include "runner/Platform/MurmurHash3.h"

#include <cstring>

namespace {

// r must stay within 1 to 31, because a shift by 32 is undefined; the callers pass 13 and 15.
inline uint32_t Rotl32(uint32_t x, int r) { return (x << r) | (x >> (32 - r)); }

// Final avalanche: every input bit affects every output bit.
inline uint32_t FMix32(uint32_t h) {
    h ^= h >> 16;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    h *= 0xC2B2AE35u;
    h ^= h >> 16;
    return h;
}

constexpr uint32_t kC1 = 0xCC9E2D51u;
constexpr uint32_t kC2 = 0x1B873593u;

}  // namespace

uint32_t MurmurHash3_x86_32(const void* data, size_t length, uint32_t seed) {
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    const size_t nblocks = length / 4;
    uint32_t h1 = seed;

    for (size_t b = 0; b < nblocks; ++b) {
        uint32_t k1;
        std::memcpy(&k1, bytes + b * 4, 4);  // blocks may be unaligned; x86 is little-endian
        k1 *= kC1;
        k1 = Rotl32(k1, 15);
        k1 *= kC2;
        h1 ^= k1;
        h1 = Rotl32(h1, 13);
        h1 = h1 * 5u + 0xE6546B64u;
    }

    const unsigned char* tail = bytes + nblocks * 4;
    uint32_t k1 = 0;
    // Length 7 leaves bytes 4 to 6 here, entering k1 at bits 0, 8 and 16; remainder 0 leaves h1
    // alone.
    switch (length & 3) {
        case 3: k1 ^= uint32_t(tail[2]) << 16; [[fallthrough]];
        case 2: k1 ^= uint32_t(tail[1]) << 8; [[fallthrough]];
        case 1:
            k1 ^= tail[0];
            k1 *= kC1;
            k1 = Rotl32(k1, 15);
            k1 *= kC2;
            h1 ^= k1;
    }

    // Keeps one zero byte and two apart, as both give k1 = 0 above.
    h1 ^= static_cast<uint32_t>(length);
    return FMix32(h1);
}
