// Random edits of a writer-built file for the chunk readers' fuzz tests: a
// few byte writes, bit flips and hostile 32-bit words (0, all ones, the file
// size and just below it, small counts, a value of the reader's choosing).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

// The round count and seed of the loader's fuzz tests: the environment
// variables VANTORINE_WAD_FUZZ_ITERATIONS and VANTORINE_WAD_FUZZ_SEED override
// the test's own, so that every one of them can be run longer or reseeded.
inline uint64_t FuzzSetting(const char* name, uint64_t fallback) {
    const char* text = std::getenv(name);
    return text != nullptr && *text != '\0' ? std::strtoull(text, nullptr, 10) : fallback;
}
inline uint64_t FuzzIterations(uint64_t fallback) { return FuzzSetting("VANTORINE_WAD_FUZZ_ITERATIONS", fallback); }
inline uint64_t FuzzSeed(uint64_t fallback) { return FuzzSetting("VANTORINE_WAD_FUZZ_SEED", fallback); }

// One of the words most likely to hit a bound.
inline uint32_t HostileWord(std::mt19937& rng, uint32_t fileSize, uint32_t special) {
    switch (rng() % 7) {
        case 0: return 0;
        case 1: return 0xFFFFFFFFu;
        case 2: return special;
        case 3: return fileSize;
        case 4: return fileSize - 1 - rng() % 16;
        case 5: return rng() % 8;
        default: return rng() % fileSize;
    }
}

// One to four edits of bytes[from, end).
inline void MutateBytes(std::vector<uint8_t>& bytes, uint32_t from, std::mt19937& rng, uint32_t special) {
    const uint32_t size = uint32_t(bytes.size());
    const int edits = 1 + int(rng() % 4);
    for (int e = 0; e < edits; ++e) {
        const uint32_t at = from + rng() % (size - from);
        switch (rng() % 3) {
            case 0: bytes[at] = uint8_t(rng()); break;
            case 1: bytes[at] ^= uint8_t(1u << (rng() % 8)); break;
            default:
                if (at + 4 <= size) {
                    const uint32_t word = HostileWord(rng, size, special);
                    std::memcpy(bytes.data() + (at & ~3u), &word, sizeof word);
                }
                break;
        }
    }
}
