// Decoding one 2048 x 2048 texture page: as PNG (libpng, RGBA) and as
// DeltaImage (colour changes every few pixels with short runs between).
// Counter: decoded megapixels per second (Mpixels/s).
#include <benchmark/benchmark.h>
#include <png.h>

#include <cstring>
#include <vector>

#include "runner/Graphics/Image.h"

namespace image_decode_bench {

// Builds one 2048 x 2048 page in memory for each of two formats, then times decoding it from those
// bytes. MakePng sends PageSample's colours through libpng, whose write callbacks collect the file
// in a vector, while MakeDelta writes its byte stream by hand and holds a different picture. Both
// inputs are made before the timed loop, so encoding is not measured. Freeing the decoded pixels
// is inside the loop and counts towards the result.
constexpr int kSide = 2048;

void PngAppend(png_structp png, png_bytep data, png_size_t n) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + n);
}
void PngNoFlush(png_structp) {}

// A page with gradients and blocks, so both forms compress as a page would.
uint8_t PageSample(int x, int y, int k) {
    // Numbers the 64-pixel blocks 0 to 3; block 0 gets alpha 0 and the others 255.
    const int block = ((x / 64) ^ (y / 64)) & 3;
    // At x = 64, y = 0, k = 0 the block is 1 and the sample is (64 + 0 + 40) / 8 = 13. Larger sums
    // wrap in the cast: 1038 at the far corner becomes 14.
    return static_cast<uint8_t>(k == 3 ? (block == 0 ? 0 : 255) : (x * (k + 1) + y * (3 - k) + block * 40) / 8);
}

std::vector<uint8_t> MakePng() {
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng keeps this pointer and PngAppend gets it back on each write, so out must stay in
    // place until png_write_end has returned.
    png_set_write_fn(png, &out, PngAppend, PngNoFlush);
    png_set_IHDR(png, info, kSide, kSide, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<uint8_t> row(kSide * 4);
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x)
            for (int k = 0; k < 4; ++k) row[x * 4 + k] = PageSample(x, y, k);
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

std::vector<uint8_t> MakeDelta() {
    std::vector<uint8_t> b(12, 0);
    std::memcpy(b.data(), "fioq", 4);
    // Little-endian sizes: 2048 is 0x0800, so the low bytes are 0 and the high bytes 8.
    b[4] = b[6] = static_cast<uint8_t>(kSide & 0xFF);
    b[5] = b[7] = static_cast<uint8_t>(kSide >> 8);
    // Per 8 pixels: a colour change, a small difference and a run of 6.
    for (int i = 0; i < kSide * kSide / 8; ++i) {
        // Six bytes go in per turn, 524,288 turns in all. The low byte of i changes every turn, so
        // neighbouring groups never repeat a colour.
        b.insert(b.end(), {0xFE, static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 3), static_cast<uint8_t>(i >> 6)});
        b.push_back(0x95);
        b.push_back(0x45);
    }
    return b;
}

void BM_DecodePagePNG(benchmark::State& state) {
    const std::vector<uint8_t> file = MakePng();
    for (auto _ : state) {
        PNGDecodeContext c;
        c.bytes = file.data();
        c.size = file.size();
        if (!ReadPNG(&c)) state.SkipWithError("decode failed");
        Image_Free(c.pixels);
    }
    // One iteration counts as about 4.19 megapixels; the flag multiplies that by the iterations
    // and divides by the time.
    state.counters["Mpixels"] =
        benchmark::Counter(static_cast<double>(kSide) * kSide / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_DecodePagePNG)->Unit(benchmark::kMillisecond);

void BM_DecodePageDeltaImage(benchmark::State& state) {
    const std::vector<uint8_t> file = MakeDelta();
    for (auto _ : state) {
        int w = 0, h = 0;
        uint8_t* px = DeltaImage_Decode(file.data(), file.size(), &w, &h);
        if (px == nullptr) state.SkipWithError("decode failed");
        Image_Free(px);
    }
    state.counters["Mpixels"] =
        benchmark::Counter(static_cast<double>(kSide) * kSide / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_DecodePageDeltaImage)->Unit(benchmark::kMillisecond);

}  // namespace image_decode_bench
