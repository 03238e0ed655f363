// The PNG encoder, read back with libpng: exact pixels, the same bytes to a
// file and to a buffer, and failures that leave the old file alone.
#include <png.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "runner/Buffer/Buffer.h"
#include "runner/IO/PngWriter.h"
#include "tests/runner/IO/FileAreaFixture.h"

namespace {

// The encoder's output is decoded again with libpng and compared with the input pixels, byte for
// byte. Decode walks over the bytes in memory through a cursor and reports any libpng error as a
// result whose ok is false. The tests make repeatable pixel data, encode it to a file or a buffer,
// and check the pixels, the bytes or the state left after a failure. File output goes through the
// save area, so the file tests rely on the fixture's folders and on its forced faults.
struct DecodedPng {
    bool ok = false;
    png_uint_32 width = 0, height = 0;
    int depth = 0, colourType = 0, interlace = 0;
    std::vector<uint8_t> pixels;
};

struct PngReadCursor {
    const uint8_t* data;
    size_t size, at;
};

void ReadFromCursor(png_structp png, png_bytep out, png_size_t n) {
    auto* c = static_cast<PngReadCursor*>(png_get_io_ptr(png));
    // Comparing with what is left avoids a sum that could overflow. png_error does not return: it
    // jumps back to the setjmp in Decode, so the copy below is not reached.
    if (n > c->size - c->at) png_error(png, "truncated");
    std::memcpy(out, c->data + c->at, n);
    c->at += n;
}

// libpng's own reading of the bytes, as a check independent of the writer.
DecodedPng Decode(const uint8_t* data, size_t size) {
    DecodedPng d;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    PngReadCursor cursor{data, size, 0};
    // The row list lives on the heap behind a pointer that does not change after setjmp, so the
    // error branch can still delete it. Both ways out of the function free it.
    std::vector<png_bytep>* rows = new std::vector<png_bytep>();
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        delete rows;
        // Fields of d may have been changed since setjmp and cannot be relied on after the jump,
        // so a fresh result is returned.
        return DecodedPng{};
    }
    png_set_read_fn(png, &cursor, ReadFromCursor);
    png_read_info(png, info);
    d.width = png_get_image_width(png, info);
    d.height = png_get_image_height(png, info);
    d.depth = png_get_bit_depth(png, info);
    d.colourType = png_get_color_type(png, info);
    d.interlace = png_get_interlace_type(png, info);
    // Room is made for four bytes a pixel, which fits 8-bit RGBA. No conversion is asked of
    // libpng, so this decoder suits images with rows of that size or smaller.
    d.pixels.assign(size_t(d.width) * d.height * 4, 0);
    // The pointers lead into the pixel vector, so it must have its final size before this loop. At
    // width 257 each row starts 1028 bytes after the one before.
    for (png_uint_32 y = 0; y < d.height; ++y) rows->push_back(d.pixels.data() + size_t(y) * d.width * 4);
    png_read_image(png, rows->data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    delete rows;
    d.ok = true;
    return d;
}

// A fixed seed gives the same bytes in every run, so a failure can be repeated.
std::vector<uint8_t> RandomPixels(int w, int h, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> p(size_t(w) * h * 4);
    for (uint8_t& b : p) b = uint8_t(rng());
    return p;
}

std::vector<uint8_t> BufferBytes(IBuffer& b) { return std::vector<uint8_t>(b.m_pData, b.m_pData + b.m_UsedSize); }

class PngWriter : public file_area_test::FileAreaTest {};

TEST_F(PngWriter, OddSizesDecodeToTheInput) {
    const std::pair<int, int> sizes[] = {{1, 1}, {3, 5}, {17, 2}, {1, 300}, {257, 3}};
    for (const auto& [w, h] : sizes) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        const std::vector<uint8_t> pixels = RandomPixels(w, h, unsigned(w * 31 + h));
        IBuffer out;
        // A null file name sends the PNG to the buffer; with a name and no buffer it goes to a
        // file.
        ASSERT_EQ(write_png_file(nullptr, pixels.data(), w, h, &out), 1);
        const DecodedPng d = Decode(out.m_pData, out.m_UsedSize);
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(d.width, png_uint_32(w));
        EXPECT_EQ(d.height, png_uint_32(h));
        EXPECT_EQ(d.depth, 8);
        EXPECT_EQ(d.colourType, PNG_COLOR_TYPE_RGB_ALPHA);
        EXPECT_EQ(d.interlace, PNG_INTERLACE_NONE);
        EXPECT_EQ(d.pixels, pixels);
    }
}

TEST_F(PngWriter, EncodeOptionsChangeOnlyTheCodingNotThePixels) {
    // A gradient, where adaptive filtering picks other filters than none.
    std::vector<uint8_t> pixels(size_t(64) * 48 * 4);
    // Each value is column times 3 plus row times 2 plus channel, cut to a byte. For i = 1322 that
    // is column 10, row 5, channel 2, so 30 + 10 + 2 = 42.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t((i / 4) % 64 * 3 + (i / 256) * 2 + i % 4);
    auto encode = [&](const PngEncodeOptions* options) {
        uint8_t* png = nullptr;
        size_t size = 0;
        const bool ok = options != nullptr ? PNG_EncodeRGBA(pixels.data(), 64, 48, &png, &size, *options)
                                           : PNG_EncodeRGBA(pixels.data(), 64, 48, &png, &size);
        EXPECT_TRUE(ok);
        std::vector<uint8_t> out(png, png + size);
        // The encoder's block is released with std::free, unlike the file data that goes through
        // VN_FREE.
        std::free(png);
        return out;
    };
    const PngEncodeOptions defaults;
    PngEncodeOptions stored;
    stored.filters = kPngFilterNone;
    stored.level = 9;
    const std::vector<uint8_t> plain = encode(nullptr), same = encode(&defaults), unfiltered = encode(&stored);
    // The builtins' bytes stay libpng's defaults.
    EXPECT_EQ(same, plain);
    // Without this check the options could be ignored and the pixel comparison below would still
    // pass.
    EXPECT_NE(unfiltered, plain);
    const DecodedPng d = Decode(unfiltered.data(), unfiltered.size());
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.pixels, pixels);
}

TEST_F(PngWriter, FileAndBufferGetTheSameBytes) {
    const std::vector<uint8_t> pixels = RandomPixels(9, 7, 3);
    ASSERT_EQ(write_png_file("shots/one.png", pixels.data(), 9, 7, nullptr), 1);
    // A missing file becomes a marker text, so the comparison further down fails plainly.
    const std::string file = ReadFile(save + "shots/one.png").value_or("<missing>");
    IBuffer out;
    const uint8_t lead[3] = {1, 2, 3};
    out.WriteMemory(lead, 1, 3);  // the PNG goes at the buffer's position
    ASSERT_EQ(write_png_file(nullptr, pixels.data(), 9, 7, &out), 1);
    const std::vector<uint8_t> bytes = BufferBytes(out);
    // The three lead bytes must still be there, with the PNG following them, which is why the
    // comparison starts at offset 3.
    ASSERT_EQ(bytes.size(), file.size() + 3);
    EXPECT_EQ(std::string(bytes.begin() + 3, bytes.end()), file);
}

TEST_F(PngWriter, FailuresGiveZeroAndKeepTheOldFile) {
    const std::vector<uint8_t> first = RandomPixels(4, 4, 1), second = RandomPixels(4, 4, 2);
    ASSERT_EQ(write_png_file("keep.png", first.data(), 4, 4, nullptr), 1);
    const std::string before = ReadFile(save + "keep.png").value_or("<missing>");
    for (const win32::FileFault fault : {win32::FileFault::Write, win32::FileFault::Sync, win32::FileFault::Rename}) {
        win32::SetFileFault(fault);
        EXPECT_EQ(write_png_file("keep.png", second.data(), 4, 4, nullptr), 0);
        EXPECT_EQ(ReadFile(save + "keep.png"), before);
    }
    // The fault is cleared so that the refusals below come from their own inputs.
    win32::SetFileFault(win32::FileFault::None);
    EXPECT_EQ(Listing(save), "keep.png;");

    // Sizes and inputs that cannot make a PNG; none of them writes anything.
    IBuffer out;
    EXPECT_EQ(write_png_file(nullptr, first.data(), 0, 4, &out), 0);
    EXPECT_EQ(write_png_file(nullptr, first.data(), 4, -1, &out), 0);
    EXPECT_EQ(write_png_file(nullptr, nullptr, 4, 4, &out), 0);
    EXPECT_EQ(write_png_file(nullptr, first.data(), 4, 4, nullptr), 0);
    // The pixel vector holds just 64 bytes, so this size has to be refused before a single row is
    // read.
    EXPECT_EQ(write_png_file("big.png", first.data(), INT32_MAX, INT32_MAX, nullptr), 0);
    EXPECT_EQ(out.m_UsedSize, 0u);
    // libpng's own limit on the width fails in the header stage.
    const std::vector<uint8_t> wide(size_t(2000000) * 4, 0x80);
    // libpng accepts widths up to 1,000,000 by default, and this is twice that. The pixel data is
    // really there, so the header is the stage that fails.
    const std::string log = DebugOutput([&] { EXPECT_EQ(write_png_file(nullptr, wide.data(), 2000000, 1, &out), 0); });
    EXPECT_NE(log.find("[write_png_file] Error during writing header\n"), std::string::npos) << log;
    EXPECT_EQ(out.m_UsedSize, 0u);
    // A fixed buffer too small for the whole PNG is a failure, not a cut file.
    IBuffer small(16, buffer_fixed, 1);
    // The PNG signature and header chunk alone take 8 + 25 = 33 bytes, more than the 16 available.
    EXPECT_EQ(write_png_file(nullptr, first.data(), 4, 4, &small), 0);
    EXPECT_EQ(Listing(save), "keep.png;");
}

}  // namespace
