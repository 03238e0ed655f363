// PNG decoding through libpng over bytes in memory, and the main thread's
// PNG working image.
#include <png.h>

#include <csetjmp>
#include <cstring>

#include "runner/Code/Console.h"
#include "runner/Graphics/Image.h"
#include "runner/Platform/MemoryManager.h"

namespace image_png_cpp {

// Reads from the in-memory cursor; a read past the end is a libpng error.
void PNG_MemoryRead(png_structp png, png_bytep out, png_size_t count) {
    PNGDecodeContext* c = static_cast<PNGDecodeContext*>(png_get_io_ptr(png));
    // The first test keeps the unsigned subtraction from wrapping. With size 100 and position 90,
    // a count of 20 exceeds the 10 left and fails. png_error does not return, so the copy is never
    // reached.
    if (c->position > c->size || count > c->size - c->position) png_error(png, "read past the end of the data");
    std::memcpy(out, c->bytes + c->position, count);
    c->position += count;
}

// libpng does not allow an error handler to return. This jumps to the setjmp in Decode, and the
// message text is dropped.
void SilentError(png_structp png, png_const_charp) { png_longjmp(png, 1); }

// After each row: a decode asked to stop fails there.
void StopWhenAsked(png_structp png, png_uint_32, int) {
    const PNGDecodeContext* c = static_cast<PNGDecodeContext*>(png_get_io_ptr(png));
    // Relaxed order is enough because the flag only asks for a stop and no other data is read on
    // the strength of it. The pointer is not null here: Decode installs this callback only when
    // stop is set.
    if (c->stop->load(std::memory_order_relaxed)) png_error(png, "stopped");
}
void SilentWarning(png_structp, png_const_charp) {}

constexpr uint64_t kDeflateMostPerByte = 1032;

// Non-null pixels mean the slot is occupied. DecodePNG fills it and PNG_ReleaseWorkingImage
// empties it.
struct WorkingImage {
    uint8_t* pixels = nullptr;
    int width = -1, height = -1;
};
WorkingImage g_PNGWorkingImage;

// Sets up and applies the transforms; reads the rows when readRows is set.
// Returns false on any libpng error; the structures are destroyed either way.
bool Decode(PNGDecodeContext* c, bool readRows) {
    // The size test must come before png_sig_cmp, which reads eight bytes.
    if (c->bytes == nullptr || c->size < 8 || png_sig_cmp(c->bytes, 0, 8) != 0) {
        if (!c->quiet) g_DebugConsole->Output("Not a PNG\n");
        return false;
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, SilentError, SilentWarning);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    png_infop endInfo = png_create_info_struct(png);
    // Set before the jump point and not changed after it.
    uint8_t* volatile own = nullptr;
    // Both pointers are assigned after setjmp and read in the error branch, so they need volatile
    // to keep their latest values across the jump. The variable own is set only for a block
    // allocated here, so a caller's preallocated block is never freed.
    png_bytep* volatile rows = nullptr;
    // If either info structure is missing, the condition stops before setjmp and shares the same
    // cleanup. The destroy call below then gets null for the missing one.
    if (info == nullptr || endInfo == nullptr || setjmp(png_jmpbuf(png))) {
        if (rows != nullptr) VN_FREE(rows);
        if (own != nullptr) VN_FREE(own);
        png_destroy_read_struct(&png, info ? &info : nullptr, endInfo ? &endInfo : nullptr);
        if (!c->quiet) g_DebugConsole->Output("ReadPNG :: a PNG error occured\n");
        return false;
    }
    // Must precede png_read_info, which then raises an error for a header with a larger side.
    png_set_user_limits(png, kImageMaxSide, kImageMaxSide);
    // The signature was already checked above, so reading starts after it. png_set_sig_bytes below
    // must give the same count, or libpng would look for the signature in the wrong place.
    c->position = 8;
    png_set_read_fn(png, c, PNG_MemoryRead);
    if (c->stop != nullptr) png_set_read_status_fn(png, StopWhenAsked);
    png_set_sig_bytes(png, 8);
    png_read_info(png, info);
    // Colour type and depth are those of the file, read before any transform. The choices below
    // depend on them.
    const int colour = png_get_color_type(png, info);
    const int depth = png_get_bit_depth(png, info);
    {
        // Deflate gives at most 1032 bytes for each byte it reads, so the
        // bytes after the header bound the pixels the file can really hold;
        // a header claiming more is refused before anything is allocated.
        const uint64_t bits = static_cast<uint64_t>(png_get_image_width(png, info)) *
                              png_get_image_height(png, info) * png_get_channels(png, info) *
                              static_cast<uint64_t>(depth);
        // Cannot wrap: the size is at least 8 and PNG_MemoryRead never moves the position past it.
        const uint64_t left = c->size - c->position;
        // With 100 bytes left the limit is 100 * 1032 + 1032 = 104232 bytes. A 1000 by 1000 RGBA
        // header at 8 bits needs 4000000 and is refused.
        if (bits / 8 > left * kDeflateMostPerByte + kDeflateMostPerByte) png_error(png, "too little data for the size");
    }
    if (colour == PNG_COLOR_TYPE_PALETTE) {
        png_set_palette_to_rgb(png);
        if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    }
    if (colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_GRAY_ALPHA) {
        if (depth < 8) png_set_expand_gray_1_2_4_to_8(png);
        png_set_gray_to_rgb(png);
    }
    if (depth == 16) png_set_strip_16(png);
    // Transparency from a tRNS chunk counts only for palette images. Other images without an alpha
    // channel get an opaque fourth byte from the filler.
    const bool hasAlpha = (colour & PNG_COLOR_MASK_ALPHA) != 0 ||
                          (colour == PNG_COLOR_TYPE_PALETTE && png_get_valid(png, info, PNG_INFO_tRNS));
    if (!hasAlpha) png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    // Applies the transforms to the info structure. Without it the row size read below would still
    // describe the file's own layout.
    png_read_update_info(png, info);
    const uint32_t w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    const size_t rowBytes = png_get_rowbytes(png, info);
    // Confirms that the transforms ended in four bytes per pixel, so a width of 5 must give 20.
    // The row pointers and the block size rely on it.
    if (rowBytes != static_cast<size_t>(w) * 4) png_error(png, "unexpected row size");
    c->width = static_cast<int>(w);
    c->height = static_cast<int>(h);
    if (readRows) {
        const size_t total = rowBytes * h;
        uint8_t* block = c->pixels;
        // A supplied block must hold width * height * 4 bytes: 20000 for an image of 100 by 50.
        if (block != nullptr && c->preallocatedSize < total) png_error(png, "preallocated block too small");
        if (block == nullptr) {
            own = static_cast<uint8_t*>(VN_ALLOC(total, false));
            block = own;
        }
        rows = static_cast<png_bytep*>(VN_ALLOC(sizeof(png_bytep) * h, false));
        for (uint32_t y = 0; y < h; ++y) rows[y] = block + y * rowBytes;
        png_read_image(png, rows);
        // Reads the chunks after the pixels. An error here still fails the decode, and c->pixels
        // is assigned only afterwards, so the context never points to a block freed by the error
        // branch.
        png_read_end(png, endInfo);
        VN_FREE(rows);
        rows = nullptr;
        c->pixels = block;
    }
    png_destroy_read_struct(&png, &info, &endInfo);
    return true;
}

}  // namespace image_png_cpp

bool ReadPNG(PNGDecodeContext* context) { return image_png_cpp::Decode(context, true); }

bool ReadPNGHeader(PNGDecodeContext* context) { return image_png_cpp::Decode(context, false); }

bool PNG_ReadHeader(const void* bytes, size_t size, int* width, int* height) {
    PNGDecodeContext c;
    c.bytes = static_cast<const uint8_t*>(bytes);
    c.size = size;
    const bool ok = ReadPNGHeader(&c);
    *width = ok ? c.width : -1;
    *height = ok ? c.height : -1;
    return ok;
}

uint8_t* DecodePNG(const void* bytes, size_t size, int* width, int* height, bool mayShrink) {
    image_png_cpp::WorkingImage& wi = image_png_cpp::g_PNGWorkingImage;
    // While an image is held, bytes, size and mayShrink are ignored and the held image is
    // returned. Call PNG_ReleaseWorkingImage before decoding a different one.
    if (wi.pixels == nullptr) {
        PNGDecodeContext c;
        c.bytes = static_cast<const uint8_t*>(bytes);
        c.size = size;
        if (!ReadPNG(&c)) {
            *width = *height = -1;
            return nullptr;
        }
        wi.pixels = c.pixels;
        wi.width = c.width;
        wi.height = c.height;
        // Runs only on a fresh decode, so later calls return the stored result without shrinking
        // it again.
        if (mayShrink) Image_ShrinkByGlobalScale(wi.pixels, &wi.width, &wi.height);
    }
    *width = wi.width;
    *height = wi.height;
    // The slot keeps ownership: the pointer is good only until PNG_ReleaseWorkingImage, and the
    // caller must not free it.
    return wi.pixels;
}

bool PNG_WorkingImageHeld() { return image_png_cpp::g_PNGWorkingImage.pixels != nullptr; }

void PNG_ReleaseWorkingImage() {
    image_png_cpp::WorkingImage& wi = image_png_cpp::g_PNGWorkingImage;
    VN_FREE(wi.pixels);
    // Clearing the pointer makes the next DecodePNG decode afresh instead of returning the freed
    // block.
    wi = image_png_cpp::WorkingImage{};
}
