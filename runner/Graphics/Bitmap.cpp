// 32-bit bitmaps, TBitmap image blocks and the bitmap loader.
#include "runner/Graphics/Bitmap.h"

#include <cstdlib>
#include <cstring>

#include "runner/Platform/MemoryManager.h"

namespace bitmap_cpp {

// memcpy instead of a pointer cast, so the field may sit at any address, aligned or not; the bytes
// are taken in the machine's own order.
uint32_t ReadU32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
void WriteU32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
void WriteU16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }

// Format 0 and numbers past 7 count as 32 bits, which matches the default of FormatFromBits, so an
// unknown depth is sized the same way in both directions.
int BitsPerPixel(uint32_t format) {
    switch (format) {
    case 1: return 1;
    case 2: return 4;
    case 3: return 8;
    case 4: return 15;
    case 5: return 16;
    case 6: return 24;
    default: return 32;
    }
}

uint32_t FormatFromBits(int bits) {
    switch (bits) {
    case 1: return 1;
    case 4: return 2;
    case 8: return 3;
    case 15: return 4;
    case 16: return 5;
    case 24: return 6;
    default: return 7;
    }
}

// 15-bit pixels take 16 bits of a row.
int64_t PitchOf(uint32_t format, int width) {
    // Rows are padded to whole 32-bit words: width 5 at 24 bits is 120 bits, (120 + 31) / 32 = 4
    // words, so 16 bytes. The 64-bit product keeps very wide rows from overflowing, and a negative
    // width counts as 0.
    int bits = BitsPerPixel(format);
    if (bits == 15) bits = 16;
    return (static_cast<int64_t>(width < 0 ? 0 : width) * bits + 31) / 32 * 4;
}

// Writes the 52-byte block header for a 32-bit image.
void WriteHeader(uint8_t* block, int width, int height, int bits) {
    // Clearing first gives the 8 unused bytes and the info fields not written below (compression,
    // palette counts) a defined value of 0. The pixels after the header are left alone.
    std::memset(block, 0, kBitmapPixelOffset);
    WriteU32(block + 8, kBitmapPixelOffset);
    uint8_t* info = block + kBitmapInfoOffset;
    WriteU32(info, 40);
    WriteU32(info + 4, static_cast<uint32_t>(width));
    WriteU32(info + 8, static_cast<uint32_t>(height));
    WriteU16(info + 12, 1);
    WriteU16(info + 14, static_cast<uint16_t>(bits));
}

// Reads a block's header: false unless it describes pitch x height bytes of
// pixels inside the block.
bool ReadHeader(const uint8_t* block, size_t size, int* width, int* height, uint32_t* format, uint32_t* offset) {
    // Must come first: the fields read below all lie in the first 52 bytes. The out parameters are
    // written only on success, so a caller must not use them after false.
    if (block == nullptr || size < kBitmapPixelOffset) return false;
    const uint32_t off = ReadU32(block + 8);
    const int32_t w = static_cast<int32_t>(ReadU32(block + kBitmapInfoOffset + 4));
    const int32_t h = static_cast<int32_t>(ReadU32(block + kBitmapInfoOffset + 8));
    uint16_t bits;
    std::memcpy(&bits, block + kBitmapInfoOffset + 14, 2);
    // The offset test also protects the next check: size - off is unsigned and would wrap to a
    // huge number if off were larger than size.
    if (w < 0 || h < 0 || off > size) return false;
    const uint32_t f = FormatFromBits(bits);
    // A 2 x 2 image at 32 bits has pitch 8 and needs 16 bytes, so with offset 52 the block must
    // hold at least 68. The product is taken in 64 bits, where the largest pitch times the largest
    // height still fits.
    if (static_cast<uint64_t>(PitchOf(f, w)) * static_cast<uint64_t>(h) > size - off) return false;
    *width = w;
    *height = h;
    *format = f;
    *offset = off;
    return true;
}

}  // namespace bitmap_cpp

// --- TBitmap --------------------------------------------------------------------------

TBitmap* TBitmap_New() { return new TBitmap(); }

// The pixel start points into the same block, so this one free covers both.
TBitmap::~TBitmap() { VN_FREE(m_block); }

void TBitmap::UpdatePitch() { m_pitch = static_cast<int>(bitmap_cpp::PitchOf(m_format, m_width)); }

// Changes the size and pitch but not an existing block. Set the sizes and format before the first
// Lock, which allocates from them once and then keeps that block.
void TBitmap::SetWidth(int width) {
    m_width = width;
    ++m_changeCounter;
    UpdatePitch();
}

void TBitmap::SetHeight(int height) {
    m_height = height;
    ++m_changeCounter;
    UpdatePitch();
}

void TBitmap::SetFormat(uint32_t format) {
    m_format = format;
    ++m_changeCounter;
    UpdatePitch();
}

uint8_t* TBitmap::Lock(int row, uint8_t** rowAddress, int* pitch) {
    // The block is made on first use. If the allocation fails, the pixel start stays null, so both
    // the return value and the row address come back null while the pitch is still reported.
    if (m_block == nullptr && m_width >= 0 && m_height >= 0) {
        const size_t size = kBitmapPixelOffset + static_cast<size_t>(m_pitch) * static_cast<size_t>(m_height);
        m_block = static_cast<uint8_t*>(VN_ALLOC(size, true));
        if (m_block != nullptr) {
            bitmap_cpp::WriteHeader(m_block, m_width, m_height, 32);
            m_blockSize = size;
            m_pixelStart = m_block + kBitmapPixelOffset;
        }
    }
    if (pitch) *pitch = m_pitch;
    // A row outside 0..height-1 gives a null address rather than a pointer past the block; callers
    // test the row pointer before touching pixels.
    if (rowAddress)
        *rowAddress = m_pixelStart != nullptr && row >= 0 && row < m_height
                          ? m_pixelStart + static_cast<size_t>(row) * m_pitch
                          : nullptr;
    return m_pixelStart;
}

// Width, height, format and pitch survive, so a later Lock makes a new block of the same size.
void TBitmap::Release() {
    VN_FREE(m_block);
    m_block = nullptr;
    m_pixelStart = nullptr;
    m_blockSize = 0;
    ++m_changeCounter;
}

bool TBitmap::AttachBlock(uint8_t* block, size_t size) {
    int w, h;
    uint32_t f, off;
    // The image is used as 32-bit whatever depth its header names, so the size is tested again
    // with 4 bytes a pixel. A 4 x 4 image at 8 bits passes ReadHeader with 16 bytes, but here it
    // needs 64. Nothing has changed yet, so on false the caller still owns the block.
    if (!bitmap_cpp::ReadHeader(block, size, &w, &h, &f, &off) ||
        static_cast<uint64_t>(w) * 4 * static_cast<uint64_t>(h) > size - off)
        return false;
    // Attaching the block already held must not free it, as it stays in use.
    if (m_block != block) VN_FREE(m_block);
    m_block = block;
    m_blockSize = size;
    m_pixelStart = block + off;
    m_width = w;
    m_height = h;
    m_format = 7;
    m_pitch = 4 * w;
    ++m_changeCounter;
    return true;
}

void TBitmap::CopyFrom(IBitmap* other) {
    // A null or foreign IBitmap gives a null source here and takes the path without pixels below.
    // Copying onto itself has to stop at once, since the next step frees the very block that would
    // be copied.
    TBitmap* source = dynamic_cast<TBitmap*>(other);
    if (source == this) return;
    VN_FREE(m_block);
    m_block = nullptr;
    m_pixelStart = nullptr;
    m_blockSize = 0;
    m_width = other != nullptr ? other->GetWidth() : 0;
    m_height = other != nullptr ? other->GetHeight() : 0;
    ++m_changeCounter;
    int w, h;
    uint32_t f, off;
    // The pixel offset counts from the block start, as in the blocks made
    // here, so a copy keeps its pixels; a block whose header does not fit it
    // is not copied.
    if (source == nullptr || source->m_block == nullptr ||
        !bitmap_cpp::ReadHeader(source->m_block, source->m_blockSize, &w, &h, &f, &off)) {
        // Without a usable block just the size is taken over; the format stays this bitmap's own,
        // and a later Lock allocates a fresh block.
        UpdatePitch();
        return;
    }
    m_block = static_cast<uint8_t*>(VN_ALLOC(source->m_blockSize, false));
    if (m_block == nullptr) return;
    std::memcpy(m_block, source->m_block, source->m_blockSize);
    m_blockSize = source->m_blockSize;
    m_pixelStart = m_block + off;
    // Size and format come from the copied header, not from the source's getters, so they describe
    // the block even if the source's setters were called after it was made.
    m_width = w;
    m_height = h;
    m_format = f;
    UpdatePitch();
}

// --- BitmapLoader ---------------------------------------------------------------------

BitmapLoader::~BitmapLoader() { VN_FREE(m_block); }

BitmapLoader* BitmapLoader_FromPixels(const void* pixels, int width, int height) {
    if (pixels == nullptr || width <= 0 || height <= 0) return nullptr;
    const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
    uint8_t* block = static_cast<uint8_t*>(VN_ALLOC(kBitmapPixelOffset + bytes, false));
    if (block == nullptr) return nullptr;
    bitmap_cpp::WriteHeader(block, width, height, 32);
    // The caller keeps its own pixels; the loader owns this block and frees it in its destructor.
    std::memcpy(block + kBitmapPixelOffset, pixels, bytes);
    BitmapLoader* loader = new BitmapLoader();
    loader->m_block = block;
    loader->m_blockSize = kBitmapPixelOffset + bytes;
    loader->m_imageCount = 1;
    return loader;
}

IBitmap* BitmapLoader::GetFrame(uint32_t index) {
    if (index >= m_imageCount || m_block == nullptr) return nullptr;
    // Each call copies the block, so a frame can be edited or deleted without touching the loader
    // or other frames.
    uint8_t* copy = static_cast<uint8_t*>(VN_ALLOC(m_blockSize, false));
    if (copy == nullptr) return nullptr;
    std::memcpy(copy, m_block, m_blockSize);
    TBitmap* bitmap = TBitmap_New();
    // Ownership of the copy passes to the bitmap only when the attach succeeds; on failure it must
    // be freed here, apart from the bitmap.
    if (!bitmap->AttachBlock(copy, m_blockSize)) {
        VN_FREE(copy);
        delete bitmap;
        return nullptr;
    }
    return bitmap;
}

// --- CBitmap32 ------------------------------------------------------------------------

void CBitmap32::Allocate(int width, int height) {
    m_width = width;
    m_height = height;
    m_length = width * height * 4;
    // An empty size leaves the pixels null while the bitmap still becomes valid, so m_valid alone
    // does not promise pixels. That is why other methods test both.
    m_pixels = m_length > 0 ? static_cast<uint32_t*>(VN_ALLOC(static_cast<size_t>(m_length), false)) : nullptr;
    m_valid = 1;
}

CBitmap32::CBitmap32(int width, int height, uint32_t colour) {
    Allocate(width < 1 ? 1 : width, height < 1 ? 1 : height);
    // Swaps the lowest and third bytes and forces full alpha: 0x0000FF (red) becomes 0xFFFF0000.
    // The top byte of the colour is dropped.
    const uint32_t v = 0xFF000000u + ((colour & 0xFF) << 16) + (colour & 0xFF00) + ((colour >> 16) & 0xFF);
    for (int i = 0; i < m_width * m_height; ++i) m_pixels[i] = v;
}

CBitmap32::CBitmap32(IBitmap* bitmap, bool removeBackground, bool smooth, bool keepAlpha) {
    if (bitmap == nullptr) return;
    if (keepAlpha)
        Copy32From(bitmap);
    else
        ConvertFrom(bitmap);
    // A failed conversion leaves m_valid at 0, and ApplyOptions then returns without doing
    // anything.
    ApplyOptions(removeBackground, smooth);
}

void CBitmap32::ConvertFrom(IBitmap* bitmap) {
    TBitmap* copy = nullptr;
    IBitmap* from = bitmap;
    // Other formats go through a TBitmap copy, whose format is read from the block header or stays
    // 7 when there is no block to copy. If the result is still neither 6 nor 7, the bitmap stays
    // invalid.
    if (bitmap->GetFormat() != 6 && bitmap->GetFormat() != 7) {
        copy = TBitmap_New();
        copy->CopyFrom(bitmap);
        from = copy;
    }
    const int w = from->GetWidth(), h = from->GetHeight();
    const uint32_t format = from->GetFormat();
    if (w < 0 || h < 0 || (format != 6 && format != 7)) {
        delete copy;
        return;
    }
    const int step = format == 6 ? 3 : 4;
    Allocate(w, h);
    for (int y = 0; y < h; ++y) {
        uint8_t* row = nullptr;
        int pitch = 0;
        from->Lock(y, &row, &pitch);
        for (int x = 0; x < w; ++x) {
            uint32_t v = 0xFF000000u;
            // The pixel's three colour bytes must end inside the row: at 24 bits and width 5 the
            // last pixel ends at 4 * 3 + 3 = 15, within the pitch of 16. A pixel that does not fit
            // stays opaque black.
            if (row != nullptr && static_cast<int64_t>(x) * step + 3 <= pitch) {
                const uint8_t* p = row + static_cast<size_t>(x) * step;
                // The first byte lands lowest: bytes 10, 20, 30 (hex) give 0xFF302010. The fourth
                // byte of a 32-bit pixel is ignored, so the source alpha is lost here; Copy32From
                // keeps it.
                v += p[2] * 65536u + p[1] * 256u + p[0];
            }
            m_pixels[static_cast<size_t>(y) * w + x] = v;
        }
        from->Unlock();
    }
    delete copy;
}

void CBitmap32::Copy32From(IBitmap* bitmap) {
    const int w = bitmap->GetWidth(), h = bitmap->GetHeight();
    if (bitmap->GetFormat() != 7 || w < 0 || h < 0) return;
    Allocate(w, h);
    for (int y = 0; y < h; ++y) {
        uint8_t* row = nullptr;
        int pitch = 0;
        bitmap->Lock(y, &row, &pitch);
        uint32_t* out = m_pixels + static_cast<size_t>(y) * w;
        // A row that is absent or too short becomes transparent black instead of being read past
        // its end.
        if (row != nullptr && pitch >= w * 4)
            std::memcpy(out, row, static_cast<size_t>(w) * 4);
        else
            std::memset(out, 0, static_cast<size_t>(w) * 4);
        bitmap->Unlock();
    }
}

void CBitmap32::ApplyOptions(bool removeBackground, bool smooth) {
    if (!m_valid || m_pixels == nullptr) return;
    const int w = m_width, h = m_height;
    uint32_t* px = m_pixels;
    if (removeBackground) {
        // The background colour is the first pixel of the last row, index 8 in a 4 x 3 image.
        // Alpha takes no part in the comparison.
        const uint32_t key = px[static_cast<size_t>(h - 1) * w] & 0xFFFFFF;
        for (int i = 0; i < w * h; ++i)
            if ((px[i] & 0xFFFFFF) == key) px[i] &= 0xFFFFFF;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uint32_t& p = px[static_cast<size_t>(y) * w + x];
                // Transparent pixels take the colour of the first neighbour with alpha, in the
                // order left, right, up, down, and keep alpha 0. Texture filtering at the edge
                // then blends in that colour rather than the background's. Alpha does not change
                // in this pass, so the scan order does not affect which neighbours qualify.
                if ((p >> 24) != 0) continue;
                const int nx[4] = {x - 1, x + 1, x, x}, ny[4] = {y, y, y - 1, y + 1};
                for (int k = 0; k < 4; ++k) {
                    if (nx[k] < 0 || ny[k] < 0 || nx[k] >= w || ny[k] >= h) continue;
                    const uint32_t q = px[static_cast<size_t>(ny[k]) * w + nx[k]];
                    if ((q >> 24) == 0) continue;
                    p = q & 0xFFFFFF;
                    break;
                }
            }
    }
    if (smooth) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Each transparent pixel takes 32 from the alpha of its neighbours, diagonals
                // included. The losses add up: an opaque pixel beside three transparent ones ends
                // at 255 - 96 = 159.
                if ((px[static_cast<size_t>(y) * w + x] >> 24) != 0) continue;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int qx = x + dx, qy = y + dy;
                        if (qx < 0 || qy < 0 || qx >= w || qy >= h) continue;
                        uint32_t& q = px[static_cast<size_t>(qy) * w + qx];
                        // The test keeps the subtraction from borrowing below zero; the colour
                        // bytes are untouched as only the top byte changes.
                        if ((q >> 24) >= 32) q -= 32u << 24;
                    }
            }
    }
}

CBitmap32::CBitmap32(const CBitmap32& other) {
    m_width = other.m_width;
    m_height = other.m_height;
    m_valid = other.m_valid;
    if (other.m_valid) {
        Allocate(other.m_width, other.m_height);
        if (m_pixels != nullptr) std::memcpy(m_pixels, other.m_pixels, static_cast<size_t>(m_length));
    }
}

CBitmap32::CBitmap32(const CBitmap32& source, int x, int y, int width, int height) {
    // The sums are made in 64 bits so that a large x plus width cannot wrap and pass the test. A
    // refused rectangle leaves an invalid bitmap of size 0.
    if (!source.m_valid || x < 0 || y < 0 || width < 0 || height < 0 ||
        static_cast<int64_t>(x) + width > source.m_width || static_cast<int64_t>(y) + height > source.m_height)
        return;
    Allocate(width, height);
    // Rows are copied one by one because the two images differ in row length: for x = 2, y = 1 in
    // a source 10 wide, the first row starts at pixel 12.
    for (int r = 0; r < height; ++r)
        std::memcpy(m_pixels + static_cast<size_t>(r) * width,
                    source.m_pixels + static_cast<size_t>(y + r) * source.m_width + x, static_cast<size_t>(width) * 4);
}

CBitmap32::~CBitmap32() {
    VN_FREE(m_pixels);
    m_pixels = nullptr;
    m_valid = 0;
}

void CBitmap32::GetOpaqueBounds(float* bounds) const {
    bounds[0] = bounds[1] = bounds[2] = bounds[3] = 0;
    if (!m_valid || m_pixels == nullptr) return;
    // Starts inside out, so the first pixel found sets all four edges, and right stays -1 when
    // none is found.
    int left = m_width, top = m_height, right = -1, bottom = -1;
    for (int y = 0; y < m_height; ++y)
        for (int x = 0; x < m_width; ++x) {
            if ((m_pixels[static_cast<size_t>(y) * m_width + x] >> 24) == 0) continue;
            if (x < left) left = x;
            if (x > right) right = x;
            if (y < top) top = y;
            if (y > bottom) bottom = y;
        }
    if (right < 0) return;
    // The edges are inclusive pixel positions: a single pixel at (3, 4) gives 3, 4, 3, 4, not a
    // rectangle of width 1.
    bounds[0] = static_cast<float>(left);
    bounds[1] = static_cast<float>(top);
    bounds[2] = static_cast<float>(right);
    bounds[3] = static_cast<float>(bottom);
}

TBitmap* CBitmap32::ToTBitmap() const {
    if (!m_valid) return nullptr;
    TBitmap* t = TBitmap_New();
    // Format and size go in before the first Lock, which sizes the block from them. The caller
    // owns the returned bitmap.
    t->SetFormat(7);
    t->SetWidth(m_width);
    t->SetHeight(m_height);
    for (int y = 0; y < m_height; ++y) {
        uint8_t* row = nullptr;
        int pitch = 0;
        t->Lock(y, &row, &pitch);
        if (row != nullptr) std::memcpy(row, m_pixels + static_cast<size_t>(y) * m_width, static_cast<size_t>(m_width) * 4);
        t->Unlock();
    }
    return t;
}

void CBitmap32::SetAlphaFromBrightness(const CBitmap32& other) {
    if (!m_valid || !other.m_valid || m_pixels == nullptr || other.m_pixels == nullptr) return;
    const int w = m_width < other.m_width ? m_width : other.m_width;
    const int h = m_height < other.m_height ? m_height : other.m_height;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint32_t& p = m_pixels[static_cast<size_t>(y) * m_width + x];
            const uint32_t q = other.m_pixels[static_cast<size_t>(y) * other.m_width + x];
            // Brightness is the plain mean of the three colour bytes: 0xFF8040 gives (64 + 128 +
            // 255) / 3 = 149. The other bitmap's alpha is ignored.
            const uint32_t brightness = ((q & 0xFF) + ((q >> 8) & 0xFF) + ((q >> 16) & 0xFF)) / 3;
            const uint32_t alpha = p >> 24;
            // Takes the lower of the two, so this can make a pixel more transparent but not less.
            // Pixels outside the shared area keep their alpha.
            p = (p & 0xFFFFFF) | (alpha < brightness ? alpha : brightness) << 24;
        }
}

void CBitmap32::Resize(int width, int height) {
    if (!m_valid || m_pixels == nullptr || width <= 0 || height <= 0 || (width == m_width && height == m_height))
        return;
    // The new pixels are allocated and filled before the old ones are freed, so a failed
    // allocation leaves the bitmap as it was.
    uint32_t* next = static_cast<uint32_t*>(VN_ALLOC(static_cast<size_t>(width) * height * 4, false));
    if (next == nullptr) return;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Rounds down: from 4 to 2 columns, x = 0, 1 read columns 0 and 2; from 2 to 4 they
            // read 0, 0, 1, 1. As x stays below width, the result stays below the old width.
            const int64_t sx = static_cast<int64_t>(m_width) * x / width;
            const int64_t sy = static_cast<int64_t>(m_height) * y / height;
            next[static_cast<size_t>(y) * width + x] = m_pixels[sy * m_width + sx];
        }
    VN_FREE(m_pixels);
    m_pixels = next;
    m_width = width;
    m_height = height;
    m_length = width * height * 4;
}
