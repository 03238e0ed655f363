// The built-in image blob: pictures the engine draws with itself (particle
// shapes, the debug overlay's sheet), made in code at first use. Layout: u32
// count, count {u32 byte size, u32 offset}, then the images at offsets that
// are multiples of 128, the first at 256.
#include "runner/Graphics/EmbeddedImages.h"

#include <png.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "runner/Graphics/DeviceTexture.h"

namespace embedded_images {

// Borrowed, not owned: the memory given to EmbeddedImages_Init has to stay in place while textures
// are still made from it.
const uint8_t* s_blob = nullptr;
size_t s_span = 0;  // from the blob's start to the end of its last entry
// Owns the built-in blob. It is filled once and not resized afterwards, which keeps the pointer
// from EmbeddedImages_BuiltIn valid.
std::vector<uint8_t> s_builtIn;

// Writes the low byte first. ReadU32At copies in the host's byte order, so the two agree on a
// little-endian machine. The four bytes must already exist in b.
void PutU32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// White pixels whose alpha is the shape's coverage at (x, y) in -1..1.
using Shape = float (*)(float x, float y);
float Disk(float x, float y) { return x * x + y * y <= 0.9f ? 1.0f : 0.0f; }
float Square(float x, float y) { return std::fabs(x) < 0.8f && std::fabs(y) < 0.8f ? 1.0f : 0.0f; }
// On 64 rows the pixel centres nearest the middle lie at 0.016, 0.047 and 0.078 on either side, so
// the line is six pixels thick.
float Line(float, float y) { return std::fabs(y) < 0.08f ? 1.0f : 0.0f; }
// The absolute cosine peaks five times in a full turn, giving five points whose edge runs between
// radius 0.35 and 0.9.
float Star(float x, float y) {
    const float r = std::sqrt(x * x + y * y), a = std::atan2(y, x);
    return r < 0.35f + 0.55f * std::fabs(std::cos(2.5f * a)) ? 1.0f : 0.0f;
}
float Circle(float x, float y) {
    const float r = std::sqrt(x * x + y * y);
    return r > 0.8f && r < 0.95f ? 1.0f : 0.0f;
}
// Full at radius 0.7 and fading linearly to nothing 0.2 away, at 0.5 and 0.9.
float Ring(float x, float y) {
    const float r = std::sqrt(x * x + y * y);
    return std::fmax(0.0f, 1.0f - std::fabs(r - 0.7f) * 5.0f);
}
float Sphere(float x, float y) { return std::fmax(0.0f, 1.0f - std::sqrt(x * x + y * y)); }
// Adds a soft round glow to a cross: the product x * y is near 0 along both axes, which lights
// them out to the border. The sum can pass 1 and is capped.
float Flare(float x, float y) {
    const float r = std::sqrt(x * x + y * y);
    return std::fmin(1.0f, std::fmax(0.0f, 1.0f - r) * 0.5f + std::fmax(0.0f, 0.1f - std::fabs(x * y)) * 8.0f);
}
float Spark(float x, float y) { return std::fmax(0.0f, 1.0f - (std::fabs(x) + std::fabs(y)) * 1.2f); }
// Seven lobes, with an edge between radius 0.3 and 0.9; inside it the alpha falls from 1 at the
// centre.
float Explosion(float x, float y) {
    const float r = std::sqrt(x * x + y * y), a = std::atan2(y, x);
    return r < 0.6f + 0.3f * std::sin(7.0f * a) ? 1.0f - r * 0.5f : 0.0f;
}
float Cloud(float x, float y) {
    return std::fmax(0.0f, 1.0f - std::sqrt(x * x + y * y)) * (0.75f + 0.25f * std::sin(9.0f * x) * std::cos(7.0f * y));
}
float Smoke(float x, float y) { return std::fmax(0.0f, 0.8f - std::sqrt(x * x + y * y)) * (0.8f + 0.2f * std::sin(13.0f * (x + y))); }
// The sine of three times the angle is near 0 every 60 degrees, which gives six arms; the second
// test fills a small disk where they meet.
float Snow(float x, float y) {
    const float a = std::atan2(y, x), r = std::sqrt(x * x + y * y);
    return r < 0.9f && std::fabs(std::sin(3.0f * a)) < 0.15f ? 1.0f : (r < 0.2f ? 1.0f : 0.0f);
}
// At 64 x 64 only the centres at 0.016 either side pass the limit, the next being at 0.047, so
// this is a block of 2 x 2 pixels.
float Pixel(float x, float y) { return std::fabs(x) < 0.04f && std::fabs(y) < 0.04f ? 1.0f : 0.0f; }

// The position is the image's index in the blob, so reordering rows changes which picture an index
// gives. BuildBuiltIn reads exactly 15 entries.
const Shape kShapes[15] = {Pixel, Disk, Square, Line, Star, Circle, Ring, Sphere,
                           Flare, Spark, Explosion, Cloud, Smoke, Snow, Sphere};

std::vector<uint8_t> ShapePixels(Shape shape, int w, int h) {
    std::vector<uint8_t> px(size_t(w) * size_t(h) * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Samples at pixel centres, so a shape comes out symmetric: for a width of 64, x = 0
            // maps to -0.984 and x = 63 to 0.984.
            const float fx = (float(x) + 0.5f) / float(w) * 2.0f - 1.0f, fy = (float(y) + 0.5f) / float(h) * 2.0f - 1.0f;
            float a = shape(fx, fy);
            a = a < 0 ? 0 : (a > 1 ? 1 : a);
            uint8_t* p = &px[(size_t(y) * size_t(w) + size_t(x)) * 4];
            p[0] = p[1] = p[2] = 255;
            p[3] = uint8_t(a * 255.0f);
        }
    return px;
}

// A 16-byte header (tag, width, height, a zero word) followed by the RGBA rows. A 64 x 64 picture
// takes 16 + 16384 = 16400 bytes.
std::vector<uint8_t> Raw(const std::vector<uint8_t>& px, int w, int h) {
    std::vector<uint8_t> b(16 + px.size());
    std::memcpy(b.data(), "RAW ", 4);
    PutU32(b, 4, uint32_t(w));
    PutU32(b, 8, uint32_t(h));
    PutU32(b, 12, 0);
    std::memcpy(b.data() + 16, px.data(), px.size());
    return b;
}

std::vector<uint8_t> Png(const std::vector<uint8_t>& px, int w, int h) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = uint32_t(w);
    image.height = uint32_t(h);
    image.format = PNG_FORMAT_RGBA;
    // Encoded once, into room for the largest result, with zlib's fast
    // setting: the picture is the same, made at start-up.
    image.flags = PNG_IMAGE_FLAG_FAST;
    png_alloc_size_t size = PNG_IMAGE_PNG_SIZE_MAX(image);
    std::vector<uint8_t> b(size);
    // size goes in as the buffer's capacity and comes back as the bytes written, which the resize
    // then trims to. A row stride of 0 means tightly packed rows. A failed write gives an empty
    // vector, so the entry keeps its place in the table with size 0.
    if (!png_image_write_to_memory(&image, b.data(), &size, 0, px.data(), 0, nullptr)) return {};
    b.resize(size);
    return b;
}

// The debug overlay's sheet: a grid of 16 x 8 cells, each a framed square.
std::vector<uint8_t> Sheet() {
    const int w = 256, h = 128;
    std::vector<uint8_t> px(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Marks the first and last pixel of each 16-pixel cell in both directions, so
            // neighbouring frames meet as a line two pixels thick.
            const bool edge = x % 16 == 0 || y % 16 == 0 || x % 16 == 15 || y % 16 == 15;
            uint8_t* p = &px[(size_t(y) * w + size_t(x)) * 4];
            p[0] = p[1] = p[2] = 255;
            p[3] = edge ? 255 : 0;
        }
    return px;
}

void BuildBuiltIn() {
    std::vector<std::vector<uint8_t>> entries;
    for (int i = 0; i < 15; ++i) entries.push_back(Raw(ShapePixels(kShapes[i], 64, 64), 64, 64));
    entries.push_back(Raw(Sheet(), 256, 128));
    entries.push_back(Png(ShapePixels(Sphere, 64, 64), 64, 64));
    std::vector<uint8_t>& b = s_builtIn;
    // The table for 17 entries needs 4 + 17 * 8 = 140 bytes. The 256 reserved bytes hold 31
    // entries at most; beyond that PutU32 would write over image data.
    b.assign(256, 0);
    PutU32(b, 0, uint32_t(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i) {
        const size_t at = b.size();
        PutU32(b, 4 + i * 8, uint32_t(entries[i].size()));
        PutU32(b, 8 + i * 8, uint32_t(at));
        b.insert(b.end(), entries[i].begin(), entries[i].end());
        // Pads to the next multiple of 128 after the true size has been recorded. The first image
        // starts at 256 and ends at 16656, so the second starts at 16768.
        b.resize((b.size() + 127) / 128 * 128, 0);
    }
}

// Copies the bytes instead of dereferencing a cast pointer, so p needs no alignment.
uint32_t ReadU32At(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

}  // namespace embedded_images

// The span is the furthest end of an entry, so the entries may lie in any order. The count and
// table are read as they stand, so blob must point to a complete table. Null forgets the current
// blob.
void EmbeddedImages_Init(const uint8_t* blob) {
    embedded_images::s_blob = blob;
    embedded_images::s_span = 0;
    if (blob == nullptr) return;
    const uint32_t n = embedded_images::ReadU32At(blob);
    size_t end = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const size_t e = size_t(embedded_images::ReadU32At(blob + 8 + i * 8)) +
                         embedded_images::ReadU32At(blob + 4 + i * 8);
        if (e > end) end = e;
    }
    embedded_images::s_span = end;
}

const uint8_t* EmbeddedImages_BuiltIn() {
    if (embedded_images::s_builtIn.empty()) embedded_images::BuildBuiltIn();
    return embedded_images::s_builtIn.data();
}

// The range is half open: the header and the padding between images count as inside, the byte at
// the span's end doesn't.
bool EmbeddedImages_Contains(const void* p) {
    const auto* b = static_cast<const uint8_t*>(p);
    return embedded_images::s_blob != nullptr && b >= embedded_images::s_blob &&
           b < embedded_images::s_blob + embedded_images::s_span;
}

int32_t EmbeddedImages_Count() {
    return embedded_images::s_blob != nullptr ? int32_t(embedded_images::ReadU32At(embedded_images::s_blob)) : 0;
}

DeviceTexture* EmbeddedImages_CreateTexture(int32_t index) {
    if (embedded_images::s_blob == nullptr) EmbeddedImages_Init(EmbeddedImages_BuiltIn());
    // Count is read from the recorded blob, so this check must follow the Init above; before it
    // the count would be 0 and each index would be refused.
    if (index < 0 || index >= EmbeddedImages_Count()) return nullptr;
    const uint8_t* b = embedded_images::s_blob;
    const uint32_t size = embedded_images::ReadU32At(b + 4 + size_t(index) * 8);
    const uint32_t at = embedded_images::ReadU32At(b + 8 + size_t(index) * 8);
    return Graphics::CreateTextureFromImage(b + at, size, nullptr, true);
}
