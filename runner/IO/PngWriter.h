// The engine's PNG encoder: 8-bit RGBA, not interlaced, zlib's default
// compression, rows top to bottom. The screen, surface and sprite saving
// builtins convert their pixels to RGBA and call it.
#pragma once

#include <cstddef>
#include <cstdint>

class IBuffer;

// Encodes width x height pixels of 4 bytes (red, green, blue, alpha; rows
// top to bottom, no padding) and writes the PNG to fileName in the save
// area, in one piece, or, when fileName is null, into buffer at its
// position. 1 on success, 0 on failure: no pixels, sizes of 0 or less or too
// large, an encoder error, a file that cannot be written (the old one is
// then left as it was), or a buffer that cannot take every byte.
int write_png_file(const char* fileName, const uint8_t* pixels, int32_t width, int32_t height, IBuffer* buffer);

// The encoding step alone: a new block (free it with std::free) holding the
// PNG, and its size; false on any failure (nothing to free then).
bool PNG_EncodeRGBA(const uint8_t* pixels, int32_t width, int32_t height, uint8_t** png, size_t* size);

// How the rows are filtered and compressed; the defaults are libpng's
// (adaptive filtering, zlib's default level), which the builtins use.
// Filtering "none" with level 9 suits pages loaded often: smaller than the
// default for flat art, and decoded in about two thirds of the time.
constexpr int kPngFilterNone = 0x08;  // libpng's PNG_FILTER_NONE
struct PngEncodeOptions {
    int filters = -1;  // a PNG_FILTER_* mask, or -1
    int level = -1;    // zlib level 0..9, or -1
};
bool PNG_EncodeRGBA(const uint8_t* pixels, int32_t width, int32_t height, uint8_t** png, size_t* size,
                    const PngEncodeOptions& options);
