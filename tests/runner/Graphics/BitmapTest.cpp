// 32-bit bitmaps: fills, conversions with background removal and smoothing,
// opaque bounds, resizing, sub-rectangles, TBitmap blocks and the loader.
#include "runner/Graphics/Bitmap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace bitmap_test_cpp {

// Full alpha in the top byte. ORed onto a colour, it gives the word an opaque pixel is expected to
// hold.
constexpr uint32_t kOpaque = 0xFF000000u;

// A format-6 (24-bit) TBitmap from 0xRRGGBB-style words, bytes b0 b1 b2.
std::unique_ptr<TBitmap> Bitmap24(int w, int h, const std::vector<uint32_t>& rgb) {
    // Rows are given in the order of y, so the last row of the list is the bottom one, and its
    // first pixel is what background removal takes as the key.
    std::unique_ptr<TBitmap> t(TBitmap_New());
    t->SetFormat(6);
    t->SetWidth(w);
    t->SetHeight(h);
    for (int y = 0; y < h; ++y) {
        uint8_t* row = nullptr;
        int pitch = 0;
        // The row address is asked for per row because the pitch can exceed 3 * w: three pixels
        // take 9 bytes but a row spans 12.
        t->Lock(y, &row, &pitch);
        EXPECT_EQ(pitch % 4, 0);
        for (int x = 0; x < w; ++x) {
            const uint32_t v = rgb[y * w + x];
            // The low byte goes first, so 0x0000FF is stored as FF 00 00 and reads back from a
            // CBitmap32 as 0xFF0000FF.
            row[x * 3] = static_cast<uint8_t>(v);
            row[x * 3 + 1] = static_cast<uint8_t>(v >> 8);
            row[x * 3 + 2] = static_cast<uint8_t>(v >> 16);
        }
    }
    return t;
}

// Rows of a CBitmap32 are packed without padding, so the index is y * width + x. Nothing checks
// the range; callers must stay inside the bitmap.
uint32_t Pixel(const CBitmap32& b, int x, int y) { return b.GetData(nullptr)[y * b.GetWidth() + x]; }

TEST(CBitmap32Test, FilledBitmapSwapsRedAndBlueAndHasAtLeastOnePixelASide) {
    CBitmap32 b(0, 5, 0x123456);
    EXPECT_TRUE(b.IsValid());
    EXPECT_EQ(b.GetWidth(), 1);
    EXPECT_EQ(b.GetHeight(), 5);
    int length = 0;
    b.GetData(&length);
    // The length is in bytes: 1 * 5 pixels of 4 bytes.
    EXPECT_EQ(length, 20);
    EXPECT_EQ(Pixel(b, 0, 4), 0xFF563412u);
}

TEST(CBitmap32Test, ConversionReadsThreeBytesWithThePitchAndRemovesTheBackground) {
    const uint32_t M = 0xFF00FF, R = 0x0000FF, G = 0x00FF00;
    // 3 x 3 (rows padded to 12 bytes), bottom-left magenta.
    auto t = Bitmap24(3, 3, {M, M, M, M, R, G, M, M, M});
    // The three flags are background removal, smoothing and keeping the source alpha. With none
    // set, magenta is an ordinary colour and the result is opaque.
    CBitmap32 plain(t.get(), false, false, false);
    EXPECT_EQ(Pixel(plain, 1, 1), kOpaque | R);
    EXPECT_EQ(Pixel(plain, 2, 1), kOpaque | G);
    CBitmap32 keyed(t.get(), true, false, false);
    EXPECT_EQ(Pixel(keyed, 1, 1), kOpaque | R);
    // Transparent pixels take the colour of their first opaque neighbour
    // (left, right, above, below) and stay transparent.
    EXPECT_EQ(Pixel(keyed, 1, 0), R);  // below is red
    EXPECT_EQ(Pixel(keyed, 0, 1), R);  // right is red
    // Its left neighbour (1, 0) is itself transparent and is passed over, so the green pixel below
    // supplies the colour.
    EXPECT_EQ(Pixel(keyed, 2, 0), G);  // below is green
    EXPECT_EQ(Pixel(keyed, 0, 0) >> 24, 0u);
    float bounds[4];
    keyed.GetOpaqueBounds(bounds);
    // Bounds are left, top, right, bottom, with the last two inclusive: the opaque pixels (1, 1)
    // and (2, 1) give 1, 1, 2, 1.
    EXPECT_EQ(bounds[0], 1);
    EXPECT_EQ(bounds[1], 1);
    EXPECT_EQ(bounds[2], 2);
    EXPECT_EQ(bounds[3], 1);
}

TEST(CBitmap32Test, SmoothingTakes32ForEachTransparentNeighbour) {
    const uint32_t K = 0x000000, W = 0xFFFFFF;
    // Row 0: W W W W; row 1: K W W K (bottom-left black is the key).
    auto t = Bitmap24(4, 2, {W, W, W, W, K, W, W, K});
    CBitmap32 b(t.get(), true, true, false);
    // 255 - 32 = 223, for the transparent pixel on its left.
    EXPECT_EQ(Pixel(b, 1, 1) >> 24, 223u);  // touches one transparent pixel
    // The key pixel (0, 1) touches this one at a corner, so diagonal neighbours count too. The
    // softened pixel below it, at alpha 223, does not count as transparent.
    EXPECT_EQ(Pixel(b, 1, 0) >> 24, 223u);
    // 3 x 1 with both ends transparent: the middle touches two.
    auto t2 = Bitmap24(3, 1, {K, W, K});
    CBitmap32 b2(t2.get(), true, true, false);
    // 255 - 2 * 32 = 191.
    EXPECT_EQ(Pixel(b2, 1, 0) >> 24, 191u);
}

TEST(CBitmap32Test, OpaqueBoundsTable) {
    CBitmap32 clear(4, 8, 0);
    // White with alpha 0: colour alone must not make a pixel count as opaque.
    for (int i = 0; i < 32; ++i) clear.GetData(nullptr)[i] = 0x00FFFFFF;
    // Seeded with nines so that a call that left the array untouched would fail the zero check.
    float b[4] = {9, 9, 9, 9};
    clear.GetOpaqueBounds(b);
    EXPECT_EQ(b[0] + b[1] + b[2] + b[3], 0);
    // The last pixel, index 31, gets alpha 1, the smallest that is not fully transparent, and that
    // is enough to count.
    clear.GetData(nullptr)[7 * 4 + 3] = 0x01000000;
    clear.GetOpaqueBounds(b);
    EXPECT_EQ(b[0], 3);
    EXPECT_EQ(b[1], 7);
    EXPECT_EQ(b[2], 3);
    EXPECT_EQ(b[3], 7);
}

TEST(CBitmap32Test, ResizeSubRectanglesAndAlphaFromBrightness) {
    CBitmap32 b(4, 2, 0);
    // The low bits hold the pixel's own index, so a value tells where it came from: 5 is column 1
    // of row 1 in a bitmap 4 wide.
    for (int i = 0; i < 8; ++i) b.GetData(nullptr)[i] = kOpaque | static_cast<uint32_t>(i);
    // Taken before b is resized; the check on index 7 further down shows that the copy has pixels
    // of its own.
    CBitmap32 copy(b);
    // Arguments are x, y, width, height. Columns 1 to 3 end exactly at the right edge, which is
    // still valid.
    CBitmap32 sub(b, 1, 1, 3, 1);
    ASSERT_TRUE(sub.IsValid());
    EXPECT_EQ(Pixel(sub, 0, 0), kOpaque | 5u);
    EXPECT_EQ(Pixel(sub, 2, 0), kOpaque | 7u);
    // 2 + 3 = 5 exceeds the width of 4. The rectangle is refused, not clipped.
    EXPECT_FALSE(CBitmap32(b, 2, 0, 3, 1).IsValid());   // past the right edge
    EXPECT_FALSE(CBitmap32(b, 0, 1, 1, 2).IsValid());   // past the bottom
    EXPECT_FALSE(CBitmap32(b, -1, 0, 1, 1).IsValid());
    b.Resize(2, 1);
    EXPECT_EQ(b.GetWidth(), 2);
    int length = 0;
    b.GetData(&length);
    EXPECT_EQ(length, 8);
    EXPECT_EQ(Pixel(b, 0, 0), kOpaque | 0u);
    // Halving the width picks source column 1 * 4 / 2 = 2 unblended; a mix of neighbours would
    // give another index.
    EXPECT_EQ(Pixel(b, 1, 0), kOpaque | 2u);
    EXPECT_EQ(Pixel(copy, 3, 1), kOpaque | 7u);

    CBitmap32 mask(2, 2, 0);
    mask.GetData(nullptr)[0] = 0xFF030609;  // brightness (9 + 6 + 3) / 3 = 6
    mask.GetData(nullptr)[1] = 0xFFFFFFFF;
    // The mask is 2 x 2 and the target 3 x 1, so they share two pixels of the top row; the third
    // keeps its alpha.
    CBitmap32 target(3, 1, 0xFFFFFF);
    target.SetAlphaFromBrightness(mask);
    EXPECT_EQ(Pixel(target, 0, 0) >> 24, 6u);
    EXPECT_EQ(Pixel(target, 1, 0) >> 24, 255u);
    EXPECT_EQ(Pixel(target, 2, 0) >> 24, 255u);  // outside the common rectangle
}

TEST(TBitmapTest, CopiesKeepTheirPixelsAndRoundTripThroughCBitmap32) {
    CBitmap32 b(3, 2, 0);
    for (int i = 0; i < 6; ++i) b.GetData(nullptr)[i] = 0x10203040u + static_cast<uint32_t>(i);
    std::unique_ptr<TBitmap> t(b.ToTBitmap());
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->GetFormat(), 7u);
    std::unique_ptr<TBitmap> copy(TBitmap_New());
    copy->CopyFrom(t.get());
    EXPECT_EQ(copy->GetWidth(), 3);
    EXPECT_EQ(copy->GetFormat(), 7u);
    CBitmap32 back(copy.get(), false, false, true);
    ASSERT_TRUE(back.IsValid());
    for (int i = 0; i < 6; ++i) EXPECT_EQ(back.GetData(nullptr)[i], 0x10203040u + i);
    // Without keep-alpha the fourth byte is replaced by an opaque alpha.
    CBitmap32 opaque(copy.get(), false, false, false);
    EXPECT_EQ(opaque.GetData(nullptr)[5], 0xFF203045u);
    // A 32-bit copy of a 24-bit bitmap is refused.
    auto t24 = Bitmap24(1, 1, {0});
    EXPECT_FALSE(CBitmap32(t24.get(), false, false, true).IsValid());
    // Copying a bitmap without a block leaves none.
    std::unique_ptr<TBitmap> empty(TBitmap_New());
    empty->SetWidth(5);
    // copy held a block from the earlier CopyFrom, so this also shows that the old block is
    // dropped, not kept beside the new width.
    copy->CopyFrom(empty.get());
    EXPECT_EQ(copy->GetWidth(), 5);
    EXPECT_EQ(copy->m_block, nullptr);
}

TEST(TBitmapTest, PitchRoundsRowsUpToFourBytes) {
    struct Case {
        uint32_t format;
        int width, pitch;
    };
    // Rows go up to whole bytes, then to a multiple of four. Format 2 has 4 bits a pixel: 9 pixels
    // are 36 bits, 5 bytes, pitch 8. The unknown format 99 still gets a pitch.
    const Case cases[] = {{1, 9, 4}, {2, 9, 8}, {3, 5, 8}, {4, 3, 8}, {5, 2, 4}, {6, 3, 12}, {7, 3, 12}, {99, 1, 4}};
    for (const Case& c : cases) {
        std::unique_ptr<TBitmap> t(TBitmap_New());
        t->SetFormat(c.format);
        t->SetWidth(c.width);
        // The pitch is ready once format and width are set, with no height and no block yet.
        EXPECT_EQ(t->m_pitch, c.pitch) << "format " << c.format;
    }
}

TEST(BitmapLoaderTest, HandsOutFramesOnCopiesOfItsBlock) {
    const uint32_t pixels[4] = {1, 2, 3, 0xFF000004u};
    std::unique_ptr<BitmapLoader> loader(BitmapLoader_FromPixels(pixels, 2, 2));
    ASSERT_NE(loader, nullptr);
    EXPECT_EQ(loader->GetFrameCount(), 1u);
    EXPECT_FALSE(loader->Reserved());
    // An index at or past the frame count gives null.
    EXPECT_EQ(loader->GetFrame(1), nullptr);
    // The caller owns the returned frame and must delete it.
    std::unique_ptr<IBitmap> frame(loader->GetFrame(0));
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->GetWidth(), 2);
    EXPECT_EQ(frame->GetFormat(), 7u);
    CBitmap32 b(frame.get(), false, false, true);
    EXPECT_EQ(Pixel(b, 1, 1), 0xFF000004u);
    EXPECT_EQ(BitmapLoader_FromPixels(pixels, 0, 2), nullptr);
}

TEST(TBitmapTest, AttachRefusesABlockTooSmallForItsHeader) {
    const uint32_t pixels[4] = {1, 2, 3, 4};
    std::unique_ptr<BitmapLoader> loader(BitmapLoader_FromPixels(pixels, 2, 2));
    // The header is altered in a copy, so the loader's own block stays intact.
    std::vector<uint8_t> block(loader->m_block, loader->m_block + loader->m_blockSize);
    // Four equal bytes give the same width in either byte order. The pixels it calls for far
    // exceed the block's size.
    std::memset(block.data() + 16, 0x7F, 4);  // width 0x7F7F7F7F
    std::unique_ptr<TBitmap> t(TBitmap_New());
    EXPECT_FALSE(t->AttachBlock(block.data(), block.size()));
    // A refused attach leaves the bitmap without a block.
    EXPECT_EQ(t->m_block, nullptr);
}

}  // namespace bitmap_test_cpp
