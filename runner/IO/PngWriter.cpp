/*
 * Encodes RGBA pixels to a PNG in memory and then hands the finished bytes to a save file or a
 * buffer. write_png_file calls PNG_EncodeRGBA, which sets up libpng and a row table and lets
 * RunStages drive the encoder, while WriteBytes collects the output in a growing block. libpng
 * reports errors by longjmp back into RunStages, so the resources are owned one frame further up,
 * in PNG_EncodeRGBA, and freed there on success and failure alike.
 */
#include "runner/IO/PngWriter.h"

#include <png.h>

#include <climits>
#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include "runner/Buffer/Buffer.h"
#include "runner/Code/Console.h"
#include "runner/IO/LoadSave.h"

static_assert(kPngFilterNone == PNG_FILTER_NONE, "the filter mask is libpng's");

namespace png_writer {

// The growing output block. Plain data: libpng's error path longjmps over
// the frames that use it, so nothing here has a destructor.
struct Output {
    uint8_t* data;
    size_t size;
    size_t capacity;
};

void WriteBytes(png_structp png, png_bytep bytes, png_size_t count) {
    auto* out = static_cast<Output*>(png_get_io_ptr(png));
    // Written as a subtraction because out->size + count could itself wrap; once this passes, the
    // sums below cannot.
    if (count > SIZE_MAX - out->size) png_error(png, "output too large");
    if (out->size + count > out->capacity) {
        size_t capacity = out->capacity != 0 ? out->capacity : 4096;
        // Doubles until the bytes fit: with 4000 bytes held and 5000 more to come, 4096 grows
        // through 8192 to 16384.
        while (capacity < out->size + count) {
            if (capacity > SIZE_MAX / 2) png_error(png, "output too large");
            capacity *= 2;
        }
        auto* grown = static_cast<uint8_t*>(std::realloc(out->data, capacity));
        // png_error does not return. The old block is still in out->data, since realloc leaves it
        // alone on failure, and PNG_EncodeRGBA frees it.
        if (grown == nullptr) png_error(png, "out of memory");
        out->data = grown;
        out->capacity = capacity;
    }
    std::memcpy(out->data + out->size, bytes, count);
    out->size += count;
}

// Memory needs no flushing, but the function must exist: given a null pointer, libpng falls back
// to its own flush, which treats the I/O pointer as a FILE.
void Flush(png_structp) {}

// The libpng stages, each under its own error jump so that a failure names
// its stage. Nothing changes in this frame between a setjmp and the calls it
// guards, so no local needs to be volatile.
bool RunStages(png_structp png, png_infop info, png_bytep* rows, int32_t width, int32_t height, Output* out,
               const PngEncodeOptions& options) {
    // setjmp returns 0 when first called and non-zero when png_error jumps back. Each later setjmp
    // replaces the target, so the message matches the stage that was running.
    if (setjmp(png_jmpbuf(png))) {
        g_DebugConsole->Output("[write_png_file] Error during init_io\n");
        return false;
    }
    png_set_write_fn(png, out, WriteBytes, Flush);
    // A negative option makes no call at all, which leaves libpng's own choice in force.
    if (options.filters >= 0) png_set_filter(png, PNG_FILTER_TYPE_BASE, options.filters);
    if (options.level >= 0) png_set_compression_level(png, options.level);

    if (setjmp(png_jmpbuf(png))) {
        g_DebugConsole->Output("[write_png_file] Error during writing header\n");
        return false;
    }
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);

    if (setjmp(png_jmpbuf(png))) {
        g_DebugConsole->Output("[write_png_file] Error during writing bytes");
        return false;
    }
    png_write_image(png, rows);

    if (setjmp(png_jmpbuf(png))) {
        g_DebugConsole->Output("[write_png_file] Error during end of write");
        return false;
    }
    png_write_end(png, nullptr);
    return true;
}

}  // namespace png_writer

bool PNG_EncodeRGBA(const uint8_t* pixels, int32_t width, int32_t height, uint8_t** result, size_t* resultSize) {
    return PNG_EncodeRGBA(pixels, width, height, result, resultSize, PngEncodeOptions{});
}

bool PNG_EncodeRGBA(const uint8_t* pixels, int32_t width, int32_t height, uint8_t** result, size_t* resultSize,
                    const PngEncodeOptions& options) {
    using namespace png_writer;
    *result = nullptr;
    *resultSize = 0;
    if (pixels == nullptr || width <= 0 || height <= 0) return false;
    const uint64_t stride = uint64_t(width) * 4;
    // The product cannot wrap in 64 bits: even with both sides at INT32_MAX, 4 * width * height
    // stays below 2^64. The limit also keeps the row offsets below within size_t.
    if (stride * uint64_t(height) > uint64_t(SIZE_MAX / 2)) return false;

    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) {
        g_DebugConsole->Output("[write_png_file] png_create_write_struct failed\n");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        g_DebugConsole->Output("[write_png_file] png_create_info_struct failed\n");
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    auto* rows = static_cast<png_bytep*>(std::malloc(size_t(height) * sizeof(png_bytep)));
    if (rows == nullptr) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    // The cast is needed because libpng takes non-const row pointers, though writing only reads
    // them. The pixels must stay alive until RunStages returns.
    for (int32_t y = 0; y < height; ++y) rows[y] = const_cast<png_bytep>(pixels + size_t(y) * stride);

    Output out{nullptr, 0, 0};
    // The jump lands inside RunStages, not here, so png, info, rows and out still hold their
    // values for the clean-up after an error.
    const bool ok = RunStages(png, info, rows, width, height, &out, options);
    std::free(rows);
    png_destroy_write_struct(&png, &info);
    if (!ok) {
        // A failure part-way may leave some output behind; the caller is told there is nothing to
        // free, so it goes here.
        std::free(out.data);
        return false;
    }
    *result = out.data;
    *resultSize = out.size;
    return true;
}

int write_png_file(const char* fileName, const uint8_t* pixels, int32_t width, int32_t height, IBuffer* buffer) {
    // One target is enough; when both are given, the file is written and the buffer is left
    // untouched.
    if (fileName == nullptr && buffer == nullptr) return 0;
    uint8_t* png = nullptr;
    size_t size = 0;
    if (!PNG_EncodeRGBA(pixels, width, height, &png, &size)) return 0;
    bool ok;
    if (fileName != nullptr) {
        // The whole file in one piece: a failed write leaves the old file.
        ok = size <= size_t(INT32_MAX) && LoadSave_WriteSaveFile(fileName, png, static_cast<int32_t>(size));
    } else {
        // A buffer that takes only part of the bytes counts as a failure.
        ok = buffer->WriteMemory(png, 1, static_cast<int64_t>(size)) == static_cast<int64_t>(size);
    }
    std::free(png);
    return ok ? 1 : 0;
}
