// Encoders for image fixtures, built with the same libraries the decoders
// use, so tests make their files instead of checking binaries in.
#pragma once

#include <bzlib.h>
#include <gif_lib.h>
#include <png.h>

#include <cstdio>
#include <cstdint>
#include <cstring>
#include <jpeglib.h>
#include <string>
#include <vector>

namespace image_test {

using Bytes = std::vector<uint8_t>;

// Builds image files in memory and returns each as a byte vector. PNG and GIF output reaches the
// vector through a write callback that finds it by the library's user pointer, JPEG and bzip2
// output is first made in a separate buffer and then copied, and the remaining headers are filled
// in by hand at fixed offsets, low byte first. Each encoder call creates and releases its own
// library state, so calls are independent of one another. Sample buffers must hold complete rows,
// since their length isn't checked against the size.
inline void PngWrite(png_structp png, png_bytep data, png_size_t n) {
    Bytes* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + n);
}
// Without a flush function libpng would fall back to its stdio one, which treats the io pointer as
// a FILE.
inline void PngFlush(png_structp) {}

// rows: width * channels * (depth / 8) bytes each (16-bit samples big-endian).
inline Bytes EncodePNG(int width, int height, int colourType, int depth, const Bytes& samples,
                       const std::vector<png_color>& palette = {}, const Bytes& trns = {}) {
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // With no error handlers given, libpng reports a failure by jumping back here, so a failed
    // encode returns an empty vector.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, PngWrite, PngFlush);
    png_set_IHDR(png, info, width, height, depth, colourType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // PLTE and tRNS have to be set after IHDR and before png_write_info, which writes the chunks
    // that precede the pixel data.
    if (!palette.empty()) png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    if (!trns.empty()) png_set_tRNS(png, info, trns.data(), static_cast<int>(trns.size()), nullptr);
    png_write_info(png, info);
    // The stride comes from the buffer, so it fits any channel count or depth: 16 bytes over 2
    // rows give 8 per row. The height must not be 0.
    const size_t rowBytes = samples.size() / height;
    for (int y = 0; y < height; ++y) png_write_row(png, const_cast<uint8_t*>(samples.data() + y * rowBytes));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

inline Bytes EncodeRGBA(int width, int height, uint8_t seed = 0) {
    Bytes s(static_cast<size_t>(width) * height * 4);
    // The cast wraps at 256: with seed 0, byte 36 is 252 and byte 37 is 3.
    for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<uint8_t>(i * 7 + seed);
    return EncodePNG(width, height, PNG_COLOR_TYPE_RGBA, 8, s);
}

inline int GifWrite(GifFileType* gif, const GifByteType* data, int n) {
    Bytes* out = static_cast<Bytes*>(gif->UserData);
    out->insert(out->end(), data, data + n);
    // giflib takes a count other than n as a write error.
    return n;
}

struct GifFrame {
    int left = 0, top = 0, width = 0, height = 0;
    Bytes indices;
};

// A GIF with a 4-colour global map; gce < 0 writes no control block, else the
// block's flags byte is gce and its transparent index transparentIndex.
inline Bytes EncodeGIF(int screenW, int screenH, const std::vector<GifColorType>& colours, const GifFrame& frame,
                       int gce = -1, int transparentIndex = 0) {
    Bytes out;
    int err = 0;
    GifFileType* gif = EGifOpen(&out, GifWrite, &err);
    // giflib accepts only a power of two as the colour count. The screen descriptor copies this
    // map, so it is still ours to free below.
    ColorMapObject* map = GifMakeMapObject(static_cast<int>(colours.size()), colours.data());
    // Selects GIF89a, and must come before the screen descriptor, which is written after the
    // signature.
    EGifSetGifVersion(gif, true);
    EGifPutScreenDesc(gif, screenW, screenH, 8, 0, map);
    if (gce >= 0) {
        const GifByteType block[4] = {static_cast<GifByteType>(gce), 0, 0, static_cast<GifByteType>(transparentIndex)};
        // A control block applies to the image that follows it, hence its place before the image
        // descriptor.
        EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, block);
    }
    EGifPutImageDesc(gif, frame.left, frame.top, frame.width, frame.height, false, nullptr);
    for (int y = 0; y < frame.height; ++y)
        EGifPutLine(gif, const_cast<GifPixelType*>(frame.indices.data() + y * frame.width), frame.width);
    EGifCloseFile(gif, &err);
    GifFreeMapObject(map);
    return out;
}

inline Bytes EncodeJPEG(int width, int height, int components, const Bytes& samples) {
    jpeg_compress_struct c;
    jpeg_error_mgr e;
    // The standard handler ends the process on a fatal error, so there is no failure result to
    // return.
    c.err = jpeg_std_error(&e);
    jpeg_create_compress(&c);
    unsigned char* mem = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &mem, &size);
    c.image_width = width;
    c.image_height = height;
    c.input_components = components;
    // Has to be set before jpeg_set_defaults, which picks the file's colour space from it.
    c.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 3 ? JCS_RGB : JCS_CMYK;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 100, TRUE);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = const_cast<uint8_t*>(samples.data() + c.next_scanline * width * components);
        jpeg_write_scanlines(&c, &row, 1);
    }
    // mem and size are final only after this call; the library allocated the buffer with malloc,
    // so it is copied and then freed.
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    Bytes out(mem, mem + size);
    free(mem);
    return out;
}

inline void PutU16(Bytes& b, size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}
inline void PutU32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A "fioq" image of the given size over an operation stream.
inline Bytes DeltaImage(int width, int height, const Bytes& ops) {
    // Zero-filled, so bytes 8 to 11 stay 0 here.
    Bytes b(12);
    std::memcpy(b.data(), "fioq", 4);
    PutU16(b, 4, static_cast<uint16_t>(width));
    PutU16(b, 6, static_cast<uint16_t>(height));
    b.insert(b.end(), ops.begin(), ops.end());
    return b;
}

// A "2zoq" wrapper around an inner image; the outer size is given apart.
inline Bytes CompressedDeltaImage(int width, int height, const Bytes& inner) {
    // bzip2 asks for the input size plus 1% and 600 bytes. On return n holds the packed length
    // instead of the capacity.
    unsigned int n = static_cast<unsigned int>(inner.size() * 2 + 600);
    Bytes packed(n);
    BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(packed.data()), &n,
                             const_cast<char*>(reinterpret_cast<const char*>(inner.data())),
                             static_cast<unsigned int>(inner.size()), 9, 0, 0);
    Bytes b(12 + n);
    std::memcpy(b.data(), "2zoq", 4);
    PutU16(b, 4, static_cast<uint16_t>(width));
    PutU16(b, 6, static_cast<uint16_t>(height));
    PutU32(b, 8, static_cast<uint32_t>(inner.size()));
    std::memcpy(b.data() + 12, packed.data(), n);
    return b;
}

// A DDS header (code "DXT5", "DXT1" or "DX10" with dxgiFormat) and data bytes.
inline Bytes DDS(int width, int height, int mips, const char* code, uint32_t dxgiFormat, size_t dataBytes) {
    const bool dx10 = std::strcmp(code, "DX10") == 0;
    // Magic of 4 bytes plus a header of 124 makes 128; DX10 adds a further 20.
    Bytes b(dx10 ? 148 : 128);
    std::memcpy(b.data(), "DDS ", 4);
    PutU32(b, 4, 124);
    PutU32(b, 12, static_cast<uint32_t>(height));
    PutU32(b, 16, static_cast<uint32_t>(width));
    PutU32(b, 28, static_cast<uint32_t>(mips));
    PutU32(b, 76, 32);
    PutU32(b, 80, 4);
    std::memcpy(b.data() + 84, code, 4);
    if (dx10) PutU32(b, 128, dxgiFormat);
    // The payload length is the caller's choice and isn't derived from the size or mip count.
    for (size_t i = 0; i < dataBytes; ++i) b.push_back(static_cast<uint8_t>(i));
    return b;
}

}  // namespace image_test
