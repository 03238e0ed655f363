// The engine's own image forms (raw, DeltaImage), DDS headers, halving and
// the decode jobs.
#include "runner/Graphics/Image.h"

#include <bzlib.h>

#include <cstring>

#include "runner/Platform/JobManager.h"
#include "runner/Platform/MemoryManager.h"

// Recognises an image by its first bytes, checks its header against the size of the data and turns
// it into 32-bit pixels. DeltaImage data go through DeltaImage_Decode, which unpacks a compressed
// outer layer with Bunzip when there is one and then runs DecodeStream. The asynchronous entry
// points all meet in QueueDecode, which hands a heap record to the job manager; RunDecodeJob later
// picks the decoder by form, calls back and frees the record. The scale below is the shared state
// ShrinkByGlobalScale reads when it halves pixels in place.
int g_TextureGlobalScale = 1;

namespace image_cpp {

// Builds the value from single bytes, so p needs no alignment and the result is little-endian on
// any host. The caller must have checked that four bytes are there.
uint32_t ReadU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
uint16_t ReadU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// Sign-extends the low bits of v.
int SignExtend(uint32_t v, int bits) {
    // Flipping the sign bit and subtracting it again maps the upper half of the range to
    // negatives. With bits = 2, v = 3 gives 3 ^ 2 = 1, then 1 - 2 = -1; v = 1 gives 3 - 2 = 1.
    const uint32_t m = 1u << (bits - 1);
    // Higher bits are dropped here, so callers may pass a shifted word without masking the fields
    // above the one they want.
    v &= (1u << bits) - 1;
    return static_cast<int>(v ^ m) - static_cast<int>(m);
}

// Most pixels one stream byte can produce: a long run of two bytes writes up
// to 33 + 31 * 256 + 255 pixels.
constexpr uint64_t kDeltaMaxPixelsPerByte = (33 + 31 * 256 + 255) / 2 + 1;
// Most stream bytes one pixel can take: a colour operation with four bytes.
constexpr uint64_t kDeltaMaxBytesPerPixel = 5;

// Decodes a "fioq" image of the given size; null when the stream ends early.
// Decompresses one bzip2 stream (small-memory mode) into a block of at most
// limit bytes. The block starts small and doubles as the output arrives, so
// a header that claims a large image costs memory only for what the stream
// really holds. Null when the stream is bad, ends early or would pass limit.
char* Bunzip(const uint8_t* data, size_t size, size_t limit, size_t* got) {
    // The zeroed stream leaves the allocator hooks null, which makes bzip2 use its default
    // allocator. The size check comes first because avail_in holds 32 bits.
    bz_stream z;
    std::memset(&z, 0, sizeof z);
    if (size > UINT32_MAX || BZ2_bzDecompressInit(&z, 0, 1) != BZ_OK) return nullptr;
    size_t capacity = limit < 65536 ? limit : 65536;
    char* block = static_cast<char*>(VN_ALLOC(capacity, false));
    z.next_in = const_cast<char*>(reinterpret_cast<const char*>(data));
    z.avail_in = static_cast<unsigned int>(size);
    size_t done = 0;
    int rc = BZ_OK;
    while (block != nullptr) {
        // Set afresh on every pass, because the block may have moved when it grew; done keeps the
        // offset of the output so far.
        z.next_out = block + done;
        z.avail_out = static_cast<unsigned int>(capacity - done);
        rc = BZ2_bzDecompress(&z);
        done = capacity - z.avail_out;
        if (rc != BZ_OK) break;                            // the end, or an error
        // Room is left but no input is: without this exit the loop would call the library forever
        // with nothing to feed it. rc is still BZ_OK, so the result counts as a failure below.
        if (z.avail_out != 0 && z.avail_in == 0) break;     // input used up early
        if (z.avail_out != 0) continue;
        if (capacity == limit) break;                      // more than the header allows
        // Comparing with half the limit clamps the last step and keeps the doubling from
        // overflowing. A limit of 200000 gives 65536, 131072, 200000.
        const size_t grown = capacity > limit / 2 ? limit : capacity * 2;
        char* bigger = static_cast<char*>(VN_REALLOC(block, grown, false));
        // The old block is still held when growing fails; rc is BZ_OK at this point, so the common
        // exit below frees it.
        if (bigger == nullptr) break;
        block = bigger;
        capacity = grown;
    }
    BZ2_bzDecompressEnd(&z);
    // Success means the library reported the end of the stream; every other way out of the loop, a
    // failed first allocation included, lands here.
    if (rc != BZ_STREAM_END) {
        if (block != nullptr) VN_FREE(block);
        return nullptr;
    }
    *got = done;
    return block;
}

// Runs a byte-coded stream in which the first byte's range selects the operation: repeat a
// remembered colour, repeat the current one, add small differences to it, or replace channels. The
// state is the current pixel, which starts as opaque black, and a table of 64 remembered colours.
// The caller must pass at least 12 bytes, since the header is skipped and size - 12 would wrap,
// and sides already checked against kImageMaxSide.
uint8_t* DecodeStream(const uint8_t* data, size_t size, int width, int height) {
    const uint64_t total = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
    // A stream too short to describe every pixel is refused before allocating.
    if ((static_cast<uint64_t>(size) - 12) * kDeltaMaxPixelsPerByte < total) return nullptr;
    uint8_t* out = static_cast<uint8_t*>(VN_ALLOC(total * 4, false));
    if (out == nullptr) return nullptr;
    uint8_t px[4] = {0, 0, 0, 255};
    uint8_t index[64][4];
    std::memset(index, 0, sizeof index);
    size_t at = 12;
    uint64_t written = 0;
    auto put = [&](uint64_t count) {
        // A run may claim more pixels than are left; cutting it here keeps the writes inside the
        // block.
        if (count > total - written) count = total - written;
        for (uint64_t i = 0; i < count; ++i) std::memcpy(out + (written + i) * 4, px, 4);
        written += count;
    };
    // The slot follows from the colour itself, so a later colour with the same hash replaces the
    // earlier one. For 10, 20, 30, 255 the exclusive or is 255, and 255 & 63 gives slot 63.
    auto remember = [&]() { std::memcpy(index[(px[0] ^ px[1] ^ px[2] ^ px[3]) & 63], px, 4); };
    while (written < total) {
        if (at >= size) {
            VN_FREE(out);
            return nullptr;
        }
        const uint8_t b = data[at++];
        if (b < 0x40) {
            // A slot not yet filled yields 0, 0, 0, 0, because the table starts zeroed. The colour
            // already sits in its slot, so it is not remembered again.
            std::memcpy(px, index[b], 4);
            put(1);
        } else if (b < 0x60) {
            put(1 + (b & 31));
        } else if (b < 0x80) {
            // Leaves the while loop with pixels still missing, and the check after the loop then
            // frees the block and returns null. The other truncated operations end the same way.
            if (at >= size) break;
            // Long runs start where the short ones stop at 32. Bytes 0x61 0x05 give 33 + 1 * 256 +
            // 5 = 294 pixels.
            put(33 + ((b & 31) * 256 + data[at++]));
        } else if (b < 0xC0) {
            // Two bits a channel, from -2 to 1, and the sum wraps modulo 256. Byte 0x9E adds 1 to
            // red, -1 to green and -2 to blue; alpha stays.
            px[0] = static_cast<uint8_t>(px[0] + SignExtend(b >> 4, 2));
            px[1] = static_cast<uint8_t>(px[1] + SignExtend(b >> 2, 2));
            px[2] = static_cast<uint8_t>(px[2] + SignExtend(b, 2));
            remember();
            put(1);
        } else if (b < 0xE0) {
            if (at >= size) break;
            const uint32_t v = static_cast<uint32_t>(b) << 8 | data[at++];
            // Below the three tag bits lie five bits for red, then four each for green and blue,
            // so red moves by -16 to 15 and the others by -8 to 7.
            px[0] = static_cast<uint8_t>(px[0] + SignExtend(v >> 8, 5));
            px[1] = static_cast<uint8_t>(px[1] + SignExtend(v >> 4, 4));
            px[2] = static_cast<uint8_t>(px[2] + SignExtend(v, 4));
            remember();
            put(1);
        } else if (b < 0xF0) {
            // at is at most size here, so the subtraction cannot wrap.
            if (size - at < 2) break;
            const uint32_t v = static_cast<uint32_t>(b) << 16 | static_cast<uint32_t>(data[at]) << 8 | data[at + 1];
            at += 2;
            px[0] = static_cast<uint8_t>(px[0] + SignExtend(v >> 15, 5));
            px[1] = static_cast<uint8_t>(px[1] + SignExtend(v >> 10, 5));
            px[2] = static_cast<uint8_t>(px[2] + SignExtend(v >> 5, 5));
            px[3] = static_cast<uint8_t>(px[3] + SignExtend(v, 5));
            remember();
            put(1);
        } else {
            bool ok = true;
            for (int c = 0; c < 4; ++c) {
                // Bits 3 down to 0 of the first byte say which of red, green, blue and alpha
                // follow as whole bytes; the others keep their value. 0xF8 0x20 sets red to 0x20
                // alone.
                if ((b & (8 >> c)) == 0) continue;
                if (at >= size) {
                    ok = false;
                    break;
                }
                px[c] = data[at++];
            }
            // The break inside the for loop leaves just that loop, so the flag carries the
            // truncation out to the while loop.
            if (!ok) break;
            remember();
            put(1);
        }
    }
    if (written < total) {
        VN_FREE(out);
        return nullptr;
    }
    return out;
}

// What a queued decode needs on the worker. It holds the caller's pointer to the encoded bytes,
// not a copy, and form selects the decoder. RunDecodeJob frees the record once the job is
// accepted.
struct DecodeJobRecord {
    const void* bytes;
    size_t size;
    ImageDecodeCallback callback;
    void* user;
    bool mayShrink;
    int form;
};

// Halves pixels in place while the global scale allows; updates the size.
void ShrinkByGlobalScale(uint8_t* pixels, int* width, int* height) {
    // Works on a local copy, so the shared scale is left as it was. With scale 4, a 10 x 6 image
    // becomes 5 x 3 and then 2 x 1; a side below 2 stops the halving early. The block keeps its
    // original allocation size.
    int s = g_TextureGlobalScale;
    while (s > 1 && *width >= 2 && *height >= 2) {
        const int w = *width / 2, h = *height / 2;
        Image_Downscale(w, h, pixels, *width, *height, pixels);
        *width = w;
        *height = h;
        s /= 2;
    }
}

// Runs one queued decode and calls the callback exactly once, whether it worked or not. Ownership
// of the pixels passes to the callback, while the job record is freed here afterwards.
void RunDecodeJob(void* argument) {
    DecodeJobRecord* job = static_cast<DecodeJobRecord*>(argument);
    int w = -1, h = -1;
    uint8_t* pixels = nullptr;
    switch (job->form) {
    case IMAGE_FORM_PNG: {
        if (PNG_ReadHeader(job->bytes, job->size, &w, &h)) {
            PNGDecodeContext c;
            c.bytes = static_cast<const uint8_t*>(job->bytes);
            c.size = job->size;
            // The header is read first so that the block can be allocated here and handed to
            // ReadPNG, which reports the final size back in the context.
            c.preallocatedSize = static_cast<size_t>(w) * static_cast<size_t>(h) * 4;
            c.pixels = static_cast<uint8_t*>(VN_ALLOC(c.preallocatedSize, false));
            if (c.pixels != nullptr && ReadPNG(&c)) {
                pixels = c.pixels;
                w = c.width;
                h = c.height;
                if (job->mayShrink) ShrinkByGlobalScale(pixels, &w, &h);
            } else {
                VN_FREE(c.pixels);
            }
        }
        break;
    }
    case IMAGE_FORM_DELTA: pixels = DeltaImage_Decode(job->bytes, job->size, &w, &h); break;
    case IMAGE_FORM_GIF: pixels = ReadGIF(job->bytes, job->size, &w, &h, true); break;
    case IMAGE_FORM_JPEG: pixels = ReadJPEG(job->bytes, job->size, &w, &h); break;
    default: break;
    }
    // A decoder may have set a size before failing, so both sides are reset to keep null pixels
    // paired with -1 x -1.
    if (pixels == nullptr) w = h = -1;
    job->callback(pixels, w, h, job->user);
    VN_FREE(job);
}

bool QueueDecode(int form, const void* bytes, size_t size, ImageDecodeCallback callback, void* user,
                 int32_t token, bool mayShrink) {
    if (bytes == nullptr || size == 0 || callback == nullptr || g_pJobManager == nullptr) return false;
    DecodeJobRecord* job = static_cast<DecodeJobRecord*>(VN_ALLOC(sizeof(DecodeJobRecord), true));
    if (job == nullptr) return false;
    *job = DecodeJobRecord{bytes, size, callback, user, mayShrink, form};
    // Once the task is accepted the record belongs to RunDecodeJob and must not be touched here; a
    // negative result means it was refused, and the record is freed at once.
    if (g_pJobManager->SubmitTask(RunDecodeJob, job, token, nullptr, 0, false) < 0) {
        VN_FREE(job);
        return false;
    }
    return true;
}

}  // namespace image_cpp

ImageForm Image_GetForm(const void* bytes, size_t size) {
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    // JPEG is recognised by three bytes and the other forms by four, hence the two separate length
    // checks.
    if (p == nullptr || size < 3) return IMAGE_FORM_UNKNOWN;
    if (p[0] == 0xFF && p[1] == 0xD8 && p[2] == 0xFF) return IMAGE_FORM_JPEG;
    if (size < 4) return IMAGE_FORM_UNKNOWN;
    if (std::memcmp(p, "RAW ", 4) == 0) return IMAGE_FORM_RAW;
    if (std::memcmp(p, "\x89PNG", 4) == 0) return IMAGE_FORM_PNG;
    if (std::memcmp(p, "fioq", 4) == 0) return IMAGE_FORM_DELTA;
    if (std::memcmp(p, "2zoq", 4) == 0) return IMAGE_FORM_DELTA_COMPRESSED;
    if (std::memcmp(p, "GIF8", 4) == 0) return IMAGE_FORM_GIF;
    if (std::memcmp(p, "DDS ", 4) == 0) return IMAGE_FORM_DDS;
    return IMAGE_FORM_UNKNOWN;
}

void Image_Free(void* pixels) { VN_FREE(pixels); }

bool RawImage_ReadHeader(const void* bytes, size_t size, int* width, int* height, uint32_t* kind,
                         const uint8_t** pixels) {
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    if (p == nullptr || size < 16 || std::memcmp(p, "RAW ", 4) != 0) return false;
    const uint32_t w = image_cpp::ReadU32(p + 4), h = image_cpp::ReadU32(p + 8), k = image_cpp::ReadU32(p + 12);
    if (w > static_cast<uint32_t>(kImageMaxSide) || h > static_cast<uint32_t>(kImageMaxSide)) return false;
    // Computed in 64 bits so that large sides cannot wrap. A 4 x 4 image of kind 1 needs 32 bytes,
    // so with its header at least 48. A zero side needs none and is accepted.
    const uint64_t need = static_cast<uint64_t>(w) * h * (k == 1 ? 2 : 4);
    if (need > static_cast<uint64_t>(size) - 16) return false;
    if (width) *width = static_cast<int>(w);
    if (height) *height = static_cast<int>(h);
    if (kind) *kind = k;
    if (pixels) *pixels = p + 16;
    return true;
}

bool DeltaImage_ReadHeader(const void* bytes, size_t size, int* width, int* height) {
    const ImageForm f = Image_GetForm(bytes, size);
    if (size < 12 || (f != IMAGE_FORM_DELTA && f != IMAGE_FORM_DELTA_COMPRESSED)) return false;
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    *width = image_cpp::ReadU16(p + 4);
    *height = image_cpp::ReadU16(p + 6);
    return true;
}

// Decodes both DeltaImage forms and writes the size just on success. For the compressed form, the
// length field in the outer header becomes the limit for Bunzip, after being checked against the
// largest stream the size could need: 12 + 4 * 5 = 32 bytes for 2 x 2.
uint8_t* DeltaImage_Decode(const void* bytes, size_t size, int* width, int* height) {
    int w = 0, h = 0;
    if (!DeltaImage_ReadHeader(bytes, size, &w, &h)) return nullptr;
    if (w == 0 || h == 0 || w > kImageMaxSide || h > kImageMaxSide) return nullptr;
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    uint8_t* out = nullptr;
    if (Image_GetForm(bytes, size) == IMAGE_FORM_DELTA) {
        out = image_cpp::DecodeStream(p, size, w, h);
    } else {
        // The inner image is at most five bytes a pixel plus its header.
        const uint32_t inner = image_cpp::ReadU32(p + 8);
        const uint64_t most = 12 + static_cast<uint64_t>(w) * h * image_cpp::kDeltaMaxBytesPerPixel;
        if (inner < 12 || inner > most) return nullptr;
        size_t got = 0;
        char* block = image_cpp::Bunzip(p + 12, size - 12, inner, &got);
        if (block == nullptr) return nullptr;
        int iw = 0, ih = 0;
        // DecodeStream relies on at least 12 bytes and a plain stream, so both are checked on the
        // unpacked data; a compressed image nested in another is refused.
        if (got >= 12 && std::memcmp(block, "fioq", 4) == 0 && DeltaImage_ReadHeader(block, got, &iw, &ih) &&
            iw == w && ih == h)
            out = image_cpp::DecodeStream(reinterpret_cast<uint8_t*>(block), got, w, h);
        VN_FREE(block);
    }
    if (out == nullptr) return nullptr;
    *width = w;
    *height = h;
    return out;
}

uint64_t DDS_LevelSize(int width, int height) {
    // Sides are rounded up to whole 4 x 4 blocks of 16 bytes, with a side below 1 counted as 1. A
    // 5 x 3 level takes 2 * 1 blocks, 32 bytes.
    const uint64_t bw = (static_cast<uint64_t>(width < 1 ? 1 : width) + 3) / 4;
    const uint64_t bh = (static_cast<uint64_t>(height < 1 ? 1 : height) + 3) / 4;
    return bw * bh * 16;
}

bool DDS_ReadHeader(const void* bytes, size_t size, int* width, int* height, int* mipCount, int* format) {
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    if (p == nullptr || size < 128 || std::memcmp(p, "DDS ", 4) != 0) return false;
    using image_cpp::ReadU32;
    if (ReadU32(p + 4) != 124 || ReadU32(p + 76) != 32 || ReadU32(p + 80) != 4) return false;
    size_t headerSize = 128;
    int f;
    if (std::memcmp(p + 84, "DXT5", 4) == 0) {
        f = kDDSFormatBC3;
    } else if (std::memcmp(p + 84, "DX10", 4) == 0) {
        // The extra header adds 20 bytes after the first 128, so the size is checked before its
        // first field is read.
        if (size < 148 || ReadU32(p + 128) != 98) return false;
        f = kDDSFormatBC7;
        headerSize = 148;
    } else {
        return false;
    }
    const uint32_t h = ReadU32(p + 12), w = ReadU32(p + 16);
    uint32_t mips = ReadU32(p + 28);
    if (w == 0 || h == 0 || w > static_cast<uint32_t>(kImageMaxSide) || h > static_cast<uint32_t>(kImageMaxSide))
        return false;
    if (mips == 0) mips = 1;
    // No more levels than the chain down to 1 x 1 has, all inside the data.
    uint32_t chain = 1;
    // A 256 x 64 image gives 9 levels. The limit also keeps the shifts below small, at most 14 for
    // the largest side.
    for (uint32_t s = w > h ? w : h; s > 1; s >>= 1) ++chain;
    if (mips > chain) return false;
    uint64_t need = 0;
    // The shorter side may shift down to 0, which DDS_LevelSize counts as 1. An 8 x 2 image with 4
    // levels needs 32 + 16 + 16 + 16 = 80 bytes.
    for (uint32_t i = 0; i < mips; ++i) need += DDS_LevelSize(static_cast<int>(w >> i), static_cast<int>(h >> i));
    if (need > static_cast<uint64_t>(size - headerSize)) return false;
    if (width) *width = static_cast<int>(w);
    if (height) *height = static_cast<int>(h);
    if (mipCount) *mipCount = static_cast<int>(mips);
    if (format) *format = f;
    return true;
}

uint8_t* ReadDDS(const void* bytes, size_t size, size_t* dataSize) {
    int w, h, mips, format;
    if (!DDS_ReadHeader(bytes, size, &w, &h, &mips, &format)) return nullptr;
    const size_t header = format == kDDSFormatBC7 ? 148 : 128;
    // Everything after the header is copied, including bytes past the last level. The subtraction
    // cannot wrap, because DDS_ReadHeader has checked the size.
    const size_t n = size - header;
    uint8_t* out = static_cast<uint8_t*>(VN_ALLOC(n, false));
    if (out == nullptr) return nullptr;
    std::memcpy(out, static_cast<const uint8_t*>(bytes) + header, n);
    if (dataSize) *dataSize = n;
    return out;
}

void Image_Downscale(int destWidth, int destHeight, uint8_t* dest, int sourceWidth, int sourceHeight,
                     const uint8_t* source) {
    if (destWidth <= 0 || destHeight <= 0 || sourceWidth <= 0 || sourceHeight <= 0) return;
    // Steps are 16.16 fixed point, so ratios need not be whole: 5 columns to 2 give 163840, and
    // column 1 starts at source column 2.
    const int64_t xStep = static_cast<int64_t>(sourceWidth) * 65536 / destWidth;
    const int64_t yStep = static_cast<int64_t>(sourceHeight) * 65536 / destHeight;
    for (int y = 0; y < destHeight; ++y) {
        const int64_t sy = y * yStep / 65536;
        // The pixel below is the last row's own at the bottom edge.
        const int64_t sy1 = sy + 1 < sourceHeight ? sy + 1 : sy;
        for (int x = 0; x < destWidth; ++x) {
            const int64_t sx = x * xStep / 65536;
            // At the right edge the column is its own neighbour, so a source one pixel wide is
            // averaged with itself instead of read past its row.
            const int64_t sx1 = sx + 1 < sourceWidth ? sx + 1 : sx;
            const uint8_t* a = source + (sy * sourceWidth + sx) * 4;
            const uint8_t* b = source + (sy * sourceWidth + sx1) * 4;
            const uint8_t* c = source + (sy1 * sourceWidth + sx) * 4;
            const uint8_t* d = source + (sy1 * sourceWidth + sx1) * 4;
            uint8_t out[4];
            // Averages the 2 x 2 source pixels at the mapped position, rounding down. At a ratio
            // of 2 every source pixel is used once; from 8 columns to 2, columns 0, 1, 4 and 5 are
            // read.
            for (int k = 0; k < 4; ++k) out[k] = static_cast<uint8_t>((a[k] + b[k] + c[k] + d[k]) / 4);
            // Written after all four samples are read. When shrinking in place, the write position
            // never passes the read position, so pixels still needed are intact.
            std::memcpy(dest + (static_cast<int64_t>(y) * destWidth + x) * 4, out, 4);
        }
    }
}

void Image_ShrinkByGlobalScale(uint8_t* pixels, int* width, int* height) {
    image_cpp::ShrinkByGlobalScale(pixels, width, height);
}

bool PNG_DecodeAsync(const void* bytes, size_t size, ImageDecodeCallback callback, void* user, int32_t token,
                     bool mayShrink) {
    return image_cpp::QueueDecode(IMAGE_FORM_PNG, bytes, size, callback, user, token, mayShrink);
}
bool DeltaImage_DecodeAsync(const void* bytes, size_t size, ImageDecodeCallback callback, void* user,
                            int32_t token, bool mayShrink) {
    // One form value serves both kinds of DeltaImage, because DeltaImage_Decode looks at the magic
    // itself.
    return image_cpp::QueueDecode(IMAGE_FORM_DELTA, bytes, size, callback, user, token, mayShrink);
}
bool GIF_DecodeAsync(const void* bytes, size_t size, ImageDecodeCallback callback, void* user, int32_t token,
                     bool mayShrink) {
    return image_cpp::QueueDecode(IMAGE_FORM_GIF, bytes, size, callback, user, token, mayShrink);
}
bool JPEG_DecodeAsync(const void* bytes, size_t size, ImageDecodeCallback callback, void* user, int32_t token,
                      bool mayShrink) {
    return image_cpp::QueueDecode(IMAGE_FORM_JPEG, bytes, size, callback, user, token, mayShrink);
}
