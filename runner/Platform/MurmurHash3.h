// MurmurHash3, x86 32-bit variant: the string hash of the engine's text-keyed
// maps and of the sprite-name table.
#pragma once

#include <cstddef>
#include <cstdint>

// Hashes length bytes at data with the given seed (4-byte little-endian
// blocks, a tail of 1 to 3 bytes, the final avalanche mix).
uint32_t MurmurHash3_x86_32(const void* data, size_t length, uint32_t seed);
