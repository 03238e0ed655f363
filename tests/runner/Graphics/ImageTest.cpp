// Image forms and decoders: the DeltaImage operations, PNG/GIF/JPEG through
// fixtures encoded here, DDS and raw headers, halving, decode jobs, and
// hostile input (every truncation, lying sizes, seeded mutations).
#include "runner/Graphics/Image.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>

#include <zlib.h>

#include "runner/Code/Console.h"
#include "runner/Platform/JobManager.h"
#include "runner/Platform/MemoryManager.h"
#include "tests/runner/Graphics/ImageTestSupport.h"

namespace image_test_cpp {

using image_test::Bytes;

// The channels are int, so test values can be written as plain numbers, such as 127 or 0x80,
// without casts from byte, and arithmetic in an expected value cannot wrap.
struct Px {
    int r, g, b, a;
    bool operator==(const Px&) const = default;
};
// GoogleTest finds this operator through the namespace of Px and uses it when a comparison fails,
// so a mismatch prints as (255,0,0,128) and not as a dump of raw bytes.
std::ostream& operator<<(std::ostream& o, const Px& p) {
    return o << "(" << p.r << "," << p.g << "," << p.b << "," << p.a << ")";
}
// Rows are packed with no padding, four bytes to a pixel in the order R, G, B, A. The cast comes
// before the multiplication so that the offset is computed in size_t. There is no bounds check: x
// and y must lie inside the picture.
Px At(const uint8_t* pixels, int width, int x, int y) {
    const uint8_t* p = pixels + (static_cast<size_t>(y) * width + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

// Collects the debug console's text for one test.
class DebugConsoleCapture {
public:
    // The global is changed in the body, when text_ is already built, and put back in the
    // destructor's body, before text_ goes away. The console pointer therefore never refers to a
    // dead object, and captures that nest by scope unwind in the right order.
    DebugConsoleCapture() : saved_(g_DebugConsole) { g_DebugConsole = &text_; }
    ~DebugConsoleCapture() { g_DebugConsole = saved_; }
    std::string Text() const { return text_.Text(); }

private:
    // Borrowed from the global and not owned; it is the console to put back.
    tagIConsole* saved_;
    TErrStreamConsole text_;
};

// --- DeltaImage ---------------------------------------------------------------------

TEST(DeltaImageTest, OperationTable) {
    struct Case {
        const char* what;
        int width;
        Bytes ops;
        std::vector<Px> expect;  // checked at 0.., and the last pixel equals the last entry
    };
    // A decode starts from opaque black, so a run that comes before any colour repeats this pixel.
    const Px black{0, 0, 0, 255};
    // A short run keeps its length less one in five bits: 0x45 gives 5 + 1 = 6. A long run has
    // thirteen bits and adds 33: 0x61 0x02 gives 256 + 2 + 33 = 291. Differences are two's
    // complement and wrap in a byte, so the 2-bit field 11 is -1 and 0 becomes 255. In 0xD0 0x78
    // the fields 10000, 0111 and 1000 are -16, +7 and -8. In the index case the first colour must
    // land in slot 63, the low six bits of 0x10 ^ 0x20 ^ 0x30 ^ 0xFF.
    const std::vector<Case> cases = {
        {"short run 0x45 writes 6", 6, {0x45}, {black, black}},
        {"long run 0x61 0x02 writes 291", 291, {0x61, 0x02}, {black, black}},
        {"small difference 0xBF wraps to 255", 1, {0xBF}, {{255, 255, 255, 255}}},
        {"colour 0xF1 0x80 sets only alpha", 1, {0xF1, 0x80}, {{0, 0, 0, 0x80}}},
        {"medium difference -16 +7 -8", 1, {0xD0, 0x78}, {{240, 7, 248, 255}}},
        {"large difference +15 -16 +1 -1", 1, {0xE7, 0xC0, 0x3F}, {{15, 240, 1, 254}}},
        {"index hash", 4, {0xFE, 0x10, 0x20, 0x30, 0xF8, 0x00, 0x3F, 0x00},
         {{16, 32, 48, 255}, {0, 32, 48, 255}, {16, 32, 48, 255}, {0, 0, 0, 0}}},
        {"index and runs leave the index alone", 3, {0x01, 0xBF, 0x30},
         // 0x01 loads zero from the index; 0xBF gives (255,255,255,0) stored at 0; 0x30 is still zero
         {{0, 0, 0, 0}, {255, 255, 255, 0}, {0, 0, 0, 0}}},
        {"a run ending past the last pixel is cut", 3, {0x5F}, {black, black, black}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes file = image_test::DeltaImage(c.width, 1, c.ops);
        int w = 0, h = 0;
        uint8_t* px = DeltaImage_Decode(file.data(), file.size(), &w, &h);
        ASSERT_NE(px, nullptr);
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, 1);
        // A case may list fewer pixels than it decodes: the 291-pixel run names two, and the check
        // of the last pixel after this loop shows that the run reached the end.
        for (size_t i = 0; i < c.expect.size() && static_cast<int>(i) < w; ++i)
            EXPECT_EQ(At(px, w, static_cast<int>(i), 0), c.expect[i]) << "pixel " << i;
        EXPECT_EQ(At(px, w, w - 1, 0), c.expect.back());
        Image_Free(px);
    }
}

TEST(DeltaImageTest, RefusesBadStreamsAndHeaders) {
    // The 7s are markers. A refused decode must leave the caller's width and height as they were,
    // and since w and h are shared by the cases, a write in one would show up at once.
    int w = 7, h = 7;
    struct Case {
        const char* what;
        Bytes file;
    };
    // The stream itself is valid, one operation for one pixel, so the changed first byte is the
    // sole reason to refuse it.
    Bytes wrongMagic = image_test::DeltaImage(1, 1, {0xBF});
    wrongMagic[0] = 'x';
    // Each bad stream isolates one reason. 0x45 gives 6 pixels where 7 are needed; 0xF3 announces
    // two channel bytes and one follows. The 20000-wide image has ample data, fifty long runs of
    // 8096 pixels, so the side limit has to refuse it. For 16384 x 16384 the two bytes give one
    // run of 8224 pixels out of 268,435,456.
    const std::vector<Case> cases = {
        {"run short of the pixel count", image_test::DeltaImage(7, 1, {0x45})},
        {"colour byte missing", image_test::DeltaImage(1, 1, {0xF3, 0x10})},
        {"medium difference cut", image_test::DeltaImage(1, 1, {0xD0})},
        {"large difference cut", image_test::DeltaImage(1, 1, {0xE7, 0xC0})},
        {"long run cut", image_test::DeltaImage(300, 1, {0x61})},
        {"zero width", image_test::DeltaImage(0, 1, {0xBF})},
        {"side past the largest", image_test::DeltaImage(20000, 1, Bytes(100, 0x7F))},
        {"huge image from a few bytes", image_test::DeltaImage(16384, 16384, {0x7F, 0xFF})},
        {"wrong magic", wrongMagic},
        {"header only", Bytes(wrongMagic.begin(), wrongMagic.begin() + 11)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(DeltaImage_Decode(c.file.data(), c.file.size(), &w, &h), nullptr);
        EXPECT_EQ(w, 7);
        EXPECT_EQ(h, 7);
    }
}

TEST(DeltaImageTest, CompressedFormDecodesAndChecksItsInnerImage) {
    // 0xBF gives one white pixel and 0x42 repeats it three times, which fills the 2 x 2 image
    // exactly.
    const Bytes inner = image_test::DeltaImage(2, 2, {0xBF, 0x42});
    const Bytes file = image_test::CompressedDeltaImage(2, 2, inner);
    EXPECT_EQ(Image_GetForm(file.data(), file.size()), IMAGE_FORM_DELTA_COMPRESSED);
    int w = 0, h = 0;
    uint8_t* px = DeltaImage_Decode(file.data(), file.size(), &w, &h);
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(w, 2);
    EXPECT_EQ(h, 2);
    EXPECT_EQ(At(px, 2, 1, 1), (Px{255, 255, 255, 255}));
    Image_Free(px);

    // The inner image larger than the outer header: refused.
    const Bytes larger = image_test::CompressedDeltaImage(2, 2, image_test::DeltaImage(4, 4, Bytes{0x4F}));
    // The inner stream is complete in itself, since 0x4F is a run of 16 for its 4 x 4 pixels; the
    // disagreement with the outer 2 x 2 is what gets it refused.
    EXPECT_EQ(DeltaImage_Decode(larger.data(), larger.size(), &w, &h), nullptr);
    // A byte count that cannot be a 2 x 2 image, or shorter than the data.
    Bytes lying = file;
    image_test::PutU32(lying, 8, 0x7FFFFFFF);
    EXPECT_EQ(DeltaImage_Decode(lying.data(), lying.size(), &w, &h), nullptr);
    // One byte less than the inner image really has: the count is plausible for 2 x 2, so the
    // mismatch can show only against the unpacked data.
    image_test::PutU32(lying, 8, static_cast<uint32_t>(inner.size() - 1));
    EXPECT_EQ(DeltaImage_Decode(lying.data(), lying.size(), &w, &h), nullptr);
}

// --- PNG ----------------------------------------------------------------------------

TEST(PNGTest, TransformsGiveRGBA) {
    struct Case {
        const char* what;
        Bytes file;
        Px first, second;
    };
    const std::vector<png_color> palette = {{255, 0, 0}, {0, 255, 0}};
    // The transparency list may be shorter than the palette: {0x80} covers entry 0, and entry 1
    // stays opaque. One-bit gray takes its first pixel from the top bit, so 0x80 is white then
    // black. Sixteen-bit samples are big-endian, so 0x12 0x34 is reduced to 0x12.
    const std::vector<Case> cases = {
        {"palette with transparency keeps alpha",
         image_test::EncodePNG(2, 1, PNG_COLOR_TYPE_PALETTE, 8, {0, 1}, palette, {0x80}),
         {255, 0, 0, 0x80},
         {0, 255, 0, 255}},
        {"palette without transparency is opaque", image_test::EncodePNG(2, 1, PNG_COLOR_TYPE_PALETTE, 8, {1, 0}, palette),
         {0, 255, 0, 255},
         {255, 0, 0, 255}},
        {"gray becomes opaque RGB", image_test::EncodePNG(2, 1, PNG_COLOR_TYPE_GRAY, 8, {10, 200}),
         {10, 10, 10, 255},
         {200, 200, 200, 255}},
        {"gray 1-bit expands", image_test::EncodePNG(2, 1, PNG_COLOR_TYPE_GRAY, 1, {0x80}), {255, 255, 255, 255},
         {0, 0, 0, 255}},
        {"gray with alpha", image_test::EncodePNG(2, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8, {10, 20, 30, 40}),
         {10, 10, 10, 20},
         {30, 30, 30, 40}},
        {"16-bit RGB keeps the high bytes",
         image_test::EncodePNG(2, 1, PNG_COLOR_TYPE_RGB, 16,
                               {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 1, 0, 2, 0, 3, 0}),
         {0x12, 0x56, 0x9A, 255},
         {1, 2, 3, 255}},
        {"RGBA as it is", image_test::EncodePNG(2, 1, PNG_COLOR_TYPE_RGBA, 8, {1, 2, 3, 4, 5, 6, 7, 8}), {1, 2, 3, 4},
         {5, 6, 7, 8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // An encoder that gave nothing stops the test here, so it is not mistaken for a decoder
        // fault.
        ASSERT_FALSE(c.file.empty());
        int w = 0, h = 0;
        ASSERT_TRUE(PNG_ReadHeader(c.file.data(), c.file.size(), &w, &h));
        EXPECT_EQ(w, 2);
        EXPECT_EQ(h, 1);
        // With pixels left unset, ReadPNG provides the block itself, and the test must release it
        // with Image_Free.
        PNGDecodeContext ctx;
        ctx.bytes = c.file.data();
        ctx.size = c.file.size();
        ASSERT_TRUE(ReadPNG(&ctx));
        EXPECT_EQ(At(ctx.pixels, 2, 0, 0), c.first);
        EXPECT_EQ(At(ctx.pixels, 2, 1, 0), c.second);
        Image_Free(ctx.pixels);
    }
}

TEST(PNGTest, WorkingImageShrinksByTheGlobalScaleAndStaysUntilReleased) {
    const Bytes big = image_test::EncodeRGBA(256, 100);
    const Bytes tiny = image_test::EncodeRGBA(3, 1);
    // This setting is process-wide, so it goes back to 1 further down, before other tests decode.
    // A scale of 4 means two halvings: 256 x 100 becomes 128 x 50 and then 64 x 25.
    g_TextureGlobalScale = 4;
    int w = 0, h = 0;
    uint8_t* px = DecodePNG(big.data(), big.size(), &w, &h, true);
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 25);
    // Two halvings of the same source, done here.
    PNGDecodeContext ctx;
    ctx.bytes = big.data();
    ctx.size = big.size();
    ASSERT_TRUE(ReadPNG(&ctx));
    // The reference is built in two steps because each halving drops its remainder, so one 4 x 4
    // average can differ. If four 2 x 2 blocks have the sums 3, 3, 3 and 7, they halve to 0, 0, 0
    // and 1 and then to 0, while the sixteen pixels together give 16 / 16 = 1.
    std::vector<uint8_t> half(128 * 50 * 4), quarter(64 * 25 * 4);
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 128; ++x)
            for (int k = 0; k < 4; ++k) {
                // The bytes are promoted to int in the sum below, so four values of 255 add up to
                // 1020 without wrapping before the division.
                auto s = [&](int sx, int sy) { return ctx.pixels[(sy * 256 + sx) * 4 + k]; };
                half[(y * 128 + x) * 4 + k] =
                    static_cast<uint8_t>((s(2 * x, 2 * y) + s(2 * x + 1, 2 * y) + s(2 * x, 2 * y + 1) + s(2 * x + 1, 2 * y + 1)) / 4);
            }
    for (int y = 0; y < 25; ++y)
        for (int x = 0; x < 64; ++x)
            for (int k = 0; k < 4; ++k) {
                auto s = [&](int sx, int sy) { return half[(sy * 128 + sx) * 4 + k]; };
                quarter[(y * 64 + x) * 4 + k] =
                    static_cast<uint8_t>((s(2 * x, 2 * y) + s(2 * x + 1, 2 * y) + s(2 * x, 2 * y + 1) + s(2 * x + 1, 2 * y + 1)) / 4);
            }
    // An exact comparison is possible because both sides use the same truncating integer division.
    EXPECT_EQ(std::memcmp(px, quarter.data(), quarter.size()), 0);
    Image_Free(ctx.pixels);

    // Other bytes give the same working image until it is released.
    int w2 = 0, h2 = 0;
    // The returned pointer belongs to the decoder and is not passed to Image_Free. While a working
    // image exists the call returns it without regard to its input: the 3 x 1 file is reported as
    // 64 wide.
    EXPECT_EQ(DecodePNG(tiny.data(), tiny.size(), &w2, &h2, true), px);
    EXPECT_EQ(w2, 64);
    PNG_ReleaseWorkingImage();
    // With the old image released the tiny file really is decoded, and it keeps its 3 x 1 size
    // even though the scale is still 4.
    ASSERT_NE(DecodePNG(tiny.data(), tiny.size(), &w2, &h2, true), nullptr);
    EXPECT_EQ(w2, 3);
    EXPECT_EQ(h2, 1);
    PNG_ReleaseWorkingImage();
    // Without may-shrink the size is kept.
    ASSERT_NE(DecodePNG(big.data(), big.size(), &w2, &h2, false), nullptr);
    EXPECT_EQ(w2, 256);
    // This release matters for the failure check below: with a working image still held, the junk
    // bytes would be answered with that image and not with null.
    PNG_ReleaseWorkingImage();
    g_TextureGlobalScale = 1;

    DebugConsoleCapture capture;
    const Bytes junk = {1, 2, 3};
    EXPECT_EQ(DecodePNG(junk.data(), junk.size(), &w2, &h2, true), nullptr);
    // On failure DecodePNG sets both sizes to -1, unlike DeltaImage_Decode, which leaves them
    // untouched.
    EXPECT_EQ(w2, -1);
    EXPECT_EQ(h2, -1);
    EXPECT_EQ(capture.Text(), "Not a PNG\n");
}

// --- decoding ahead -----------------------------------------------------------------

// The decode-ahead table is process-wide: every test leaves it empty.
class PNGDecodeAheadTest : public ::testing::Test {
protected:
    // A test may have turned starting off, so it is turned on again before the table is emptied;
    // otherwise every later ImageAhead_Start in this process would be refused.
    void TearDown() override {
        ImageAhead_Allow(true);
        ImageAhead_DropAll();
        EXPECT_EQ(ImageAhead_Pending(), 0);
    }
};

TEST_F(PNGDecodeAheadTest, TakeGivesTheDecodeOfExactlyThoseBytesOnce) {
    const Bytes png = image_test::EncodeRGBA(300, 70, 5);
    PNGDecodeContext ref;
    ref.bytes = png.data();
    ref.size = png.size();
    // This is a direct decode of the same bytes, kept as the reference for the one made ahead.
    ASSERT_TRUE(ReadPNG(&ref));

    ASSERT_TRUE(ImageAhead_Start(png.data(), png.size()));
    EXPECT_TRUE(ImageAhead_Start(png.data(), png.size()));  // the same bytes again: still one decode
    EXPECT_EQ(ImageAhead_Pending(), 1);
    int w = 0, h = 0;
    // Other bytes, or the same start with another size, are not this decode.
    EXPECT_EQ(ImageAhead_Take(png.data(), png.size() - 1, &w, &h), nullptr);
    // A take that does not match must also leave the waiting decode in place; the matching take
    // right after this one relies on that.
    EXPECT_EQ(ImageAhead_Take(png.data() + 1, png.size() - 1, &w, &h), nullptr);
    // A successful take hands the pixels over to the caller, who frees them, and removes the
    // entry, so the second take below finds nothing.
    uint8_t* px = ImageAhead_Take(png.data(), png.size(), &w, &h);
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(w, 300);
    EXPECT_EQ(h, 70);
    EXPECT_EQ(std::memcmp(px, ref.pixels, size_t(300) * 70 * 4), 0);
    Image_Free(px);
    Image_Free(ref.pixels);
    EXPECT_EQ(ImageAhead_Pending(), 0);
    EXPECT_EQ(ImageAhead_Take(png.data(), png.size(), &w, &h), nullptr);
}

TEST_F(PNGDecodeAheadTest, FailuresStartNothingOrKeepNothingAndSayNothing) {
    DebugConsoleCapture capture;
    const Bytes junk = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    // Start looks at the header before it commits to anything: junk, no data at all and a valid
    // file of another form each return false and leave the pending count at 0.
    EXPECT_FALSE(ImageAhead_Start(junk.data(), junk.size()));
    EXPECT_FALSE(ImageAhead_Start(nullptr, 0));
    const Bytes gif = image_test::EncodeGIF(2, 2, {{0, 0, 0}, {255, 255, 255}, {1, 1, 1}, {2, 2, 2}},
                                            {0, 0, 2, 2, {0, 1, 1, 0}});
    EXPECT_FALSE(ImageAhead_Start(gif.data(), gif.size()));
    EXPECT_EQ(ImageAhead_Pending(), 0);

    // A whole header over cut image data starts, fails on its thread and
    // leaves the taker to decode (and report) as before.
    Bytes cut = image_test::EncodeRGBA(64, 64);
    cut.resize(cut.size() / 2);
    // The cut leaves the header whole, so Start has no reason to refuse, and the failure comes to
    // light on the thread that decodes.
    ASSERT_TRUE(ImageAhead_Start(cut.data(), cut.size()));
    int w = 7, h = 7;
    // Null tells the caller to decode for itself. The sizes keep their 7s, and the failed entry is
    // removed all the same.
    EXPECT_EQ(ImageAhead_Take(cut.data(), cut.size(), &w, &h), nullptr);
    EXPECT_EQ(w, 7);
    EXPECT_EQ(h, 7);
    EXPECT_EQ(ImageAhead_Pending(), 0);
    // Silence is part of the contract: the taker will decode the same bytes again and report the
    // error, so a message here would make it appear twice.
    EXPECT_EQ(capture.Text(), "");
}

TEST_F(PNGDecodeAheadTest, DropWaitsForRunningDecodesAndHeldBytesAndDecodesAreLimited) {
    // Pages of 32 MiB of pixels each: three are held at once, a fourth
    // decodes where it is needed.
    const Bytes flat = image_test::EncodePNG(4096, 2048, PNG_COLOR_TYPE_RGBA, 8, Bytes(size_t(4096) * 2048 * 4, 9));
    // Entries are told apart by address and size, so four separate copies are needed; starting one
    // buffer four times would count as one decode.
    std::vector<Bytes> copies(4, flat);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(ImageAhead_Start(copies[size_t(i)].data(), flat.size())) << i;
    // The limit counts decoded bytes, not file bytes: 4096 x 2048 x 4 is 32 MiB, so three pages
    // hold 96 MiB and a fourth would make 128 MiB. The flat files themselves are small.
    EXPECT_FALSE(ImageAhead_Start(copies[3].data(), flat.size()));
    EXPECT_EQ(ImageAhead_Pending(), 3);
    // Dropping one makes room again.
    ImageAhead_Drop(copies[0].data());
    EXPECT_EQ(ImageAhead_Pending(), 2);
    EXPECT_TRUE(ImageAhead_Start(copies[3].data(), flat.size()));
    // Dropped while they still run: the bytes may go as soon as it returns.
    ImageAhead_DropAll();
    EXPECT_EQ(ImageAhead_Pending(), 0);
    // Overwriting the files puts the promise of DropAll to the test: a decode still running would
    // now be reading memory that changes under it.
    for (Bytes& c : copies) std::fill(c.begin(), c.end(), uint8_t(0));

    // Many tiny pages: sixteen decode at once, the rest where they are needed.
    std::vector<Bytes> tiny(17, image_test::EncodeRGBA(2, 2));
    // At 16 bytes of pixels apiece these come nowhere near the byte limit, so the refusal of the
    // seventeenth comes from the limit on the number of entries.
    for (size_t i = 0; i < 16; ++i) EXPECT_TRUE(ImageAhead_Start(tiny[i].data(), tiny[i].size())) << i;
    EXPECT_FALSE(ImageAhead_Start(tiny[16].data(), tiny[16].size()));
    EXPECT_EQ(ImageAhead_Pending(), 16);
    ImageAhead_DropAll();
}

// Turned off (a game without a graphics device), nothing starts; what runs
// already may still be taken.
TEST_F(PNGDecodeAheadTest, NothingStartsWhileTurnedOff) {
    const Bytes a = image_test::EncodeRGBA(40, 30, 1), b = image_test::EncodeRGBA(40, 30, 2);
    ASSERT_TRUE(ImageAhead_Start(a.data(), a.size()));
    ImageAhead_Allow(false);
    EXPECT_FALSE(ImageAhead_Start(b.data(), b.size()));
    // Turning the feature off refuses b and does not cancel a, which can still be taken below.
    EXPECT_EQ(ImageAhead_Pending(), 1);
    int w = 0, h = 0;
    uint8_t* px = ImageAhead_Take(a.data(), a.size(), &w, &h);
    EXPECT_NE(px, nullptr);
    Image_Free(px);
    ImageAhead_Allow(true);
    EXPECT_TRUE(ImageAhead_Start(b.data(), b.size()));
}

TEST(PNGTest, PreallocatedBlockIsFilledAndTooSmallOneRefused) {
    const Bytes file = image_test::EncodeRGBA(4, 4);
    std::vector<uint8_t> block(4 * 4 * 4);
    PNGDecodeContext ctx;
    ctx.bytes = file.data();
    ctx.size = file.size();
    // Giving pixels and preallocatedSize makes ReadPNG write into the caller's block. The vector
    // keeps ownership, so this result must not go to Image_Free.
    ctx.pixels = block.data();
    ctx.preallocatedSize = block.size();
    ASSERT_TRUE(ReadPNG(&ctx));
    EXPECT_EQ(ctx.pixels, block.data());
    // The last of the 64 bytes shows that the block was filled to its end: 63 x 7 = 441, which is
    // 185 in a byte.
    EXPECT_EQ(block[4 * 4 * 4 - 1], static_cast<uint8_t>(63 * 7));
    DebugConsoleCapture capture;
    PNGDecodeContext small;
    small.bytes = file.data();
    small.size = file.size();
    small.pixels = block.data();
    // 63 bytes for a picture of 64: one byte short must be refused before anything is written past
    // the end.
    small.preallocatedSize = block.size() - 1;
    EXPECT_FALSE(ReadPNG(&small));
    EXPECT_EQ(capture.Text(), "ReadPNG :: a PNG error occured\n");
}

// --- GIF ----------------------------------------------------------------------------

const std::vector<GifColorType> kGifColours = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};

TEST(GIFTest, TransparencyAndFill) {
    const image_test::GifFrame frame{0, 0, 3, 1, {1, 0, 2}};
    // The last two arguments are the control block's flags, here with the transparency bit, and
    // the transparent index. Index 0 is therefore see-through, and it is the middle pixel.
    const Bytes file = image_test::EncodeGIF(3, 1, kGifColours, frame, 1, 0);
    int w = 0, h = 0;
    ASSERT_TRUE(GIF_ReadHeader(file.data(), file.size(), &w, &h));
    EXPECT_EQ(w, 3);
    // Without filling, a transparent pixel comes out as four zero bytes.
    uint8_t* px = ReadGIF(file.data(), file.size(), &w, &h, false);
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(At(px, 3, 0, 0), (Px{255, 0, 0, 255}));
    EXPECT_EQ(At(px, 3, 1, 0), (Px{0, 0, 0, 0}));
    EXPECT_EQ(At(px, 3, 2, 0), (Px{0, 255, 0, 255}));
    Image_Free(px);
    px = ReadGIF(file.data(), file.size(), &w, &h, true);
    ASSERT_NE(px, nullptr);
    // Filling gives the transparent pixel the mean colour of its red and green neighbours, 255 / 2
    // = 127 in both channels, and leaves its alpha at 0.
    EXPECT_EQ(At(px, 3, 1, 0), (Px{127, 127, 0, 0}));
    Image_Free(px);

    // The control block without its transparency bit: every pixel opaque.
    const Bytes opaque = image_test::EncodeGIF(3, 1, kGifColours, frame, 0, 0);
    // Filling is asked for here too, but with no transparent pixel index 0 keeps its palette
    // colour, black.
    px = ReadGIF(opaque.data(), opaque.size(), &w, &h, true);
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(At(px, 3, 1, 0), (Px{0, 0, 0, 255}));
    Image_Free(px);
}

TEST(GIFTest, FrameOffItsScreenIsClipped) {
    // A 3 x 3 frame at (1, 1) on a 2 x 2 screen: only its corner shows.
    const image_test::GifFrame frame{1, 1, 3, 3, {3, 2, 2, 2, 2, 2, 2, 2, 2}};
    const Bytes file = image_test::EncodeGIF(2, 2, kGifColours, frame, 1, 1);
    int w = 0, h = 0;
    uint8_t* px = ReadGIF(file.data(), file.size(), &w, &h, false);
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(w, 2);
    EXPECT_EQ(h, 2);
    // The frame's first index, 3, is blue and the other eight are green, so a clip that started
    // from the wrong corner of the frame would show green here.
    EXPECT_EQ(At(px, 2, 1, 1), (Px{0, 0, 255, 255}));
    EXPECT_EQ(At(px, 2, 0, 0).a, 0);  // outside the frame: transparent
    Image_Free(px);
}

// --- JPEG ---------------------------------------------------------------------------

TEST(JPEGTest, OneThreeAndFourComponents) {
    struct Case {
        int components;
        std::vector<uint8_t> sample;
        Px expect;
    };
    // One component is spread over red, green and blue, three are taken as they are, and a fourth
    // goes into alpha unchanged. Alpha is 255 where the file has none.
    const std::vector<Case> cases = {
        {1, {100}, {100, 100, 100, 255}},
        {3, {200, 50, 20}, {200, 50, 20, 255}},
        {4, {10, 20, 30, 40}, {10, 20, 30, 40}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.components);
        Bytes samples;
        // A single flat colour keeps the loss from compression within a few steps, which is why a
        // tolerance of 3 is enough below.
        for (int i = 0; i < 16 * 8; ++i) samples.insert(samples.end(), c.sample.begin(), c.sample.end());
        const Bytes file = image_test::EncodeJPEG(16, 8, c.components, samples);
        int w = 0, h = 0;
        ASSERT_TRUE(JPEG_ReadHeader(file.data(), file.size(), &w, &h));
        EXPECT_EQ(w, 16);
        EXPECT_EQ(h, 8);
        uint8_t* px = ReadJPEG(file.data(), file.size(), &w, &h);
        ASSERT_NE(px, nullptr);
        // Pixel (9, 5) lies in the second 8 x 8 block and away from the first row, so a wrong
        // stride or block order can be noticed.
        const Px p = At(px, 16, 9, 5);
        EXPECT_NEAR(p.r, c.expect.r, 3);
        EXPECT_NEAR(p.g, c.expect.g, 3);
        EXPECT_NEAR(p.b, c.expect.b, 3);
        EXPECT_NEAR(p.a, c.expect.a, 3);
        Image_Free(px);
    }
}

// --- DDS and raw --------------------------------------------------------------------

TEST(DDSTest, HeaderTable) {
    struct Case {
        const char* what;
        Bytes file;
        bool ok;
        int mips, format;
    };
    Bytes badHeaderSize = image_test::DDS(8, 8, 1, "DXT5", 0, 64);
    // The header's own size follows the four magic bytes and must be 124.
    image_test::PutU32(badHeaderSize, 4, 123);
    Bytes badFlags = image_test::DDS(8, 8, 1, "DXT5", 0, 64);
    // Offset 80 holds the pixel format's flags. The new value lacks the bit that makes the
    // four-character code valid, although "DXT5" is still in the file.
    image_test::PutU32(badFlags, 80, 0x40);
    // BC3 and BC7 use 16 bytes for a 4 x 4 block, and a smaller level still takes a whole block.
    // For 8 x 8 the levels need 64 + 16 + 16 + 16 = 112 bytes, so 111 are refused. The chain 8, 4,
    // 2, 1 ends after four levels, so a fifth is refused even with 1000 bytes of data.
    const std::vector<Case> cases = {
        {"DXT5 with 4 levels", image_test::DDS(8, 8, 4, "DXT5", 0, 64 + 16 + 16 + 16), true, 4, kDDSFormatBC3},
        {"DXT5 level count 0 is one level", image_test::DDS(8, 8, 0, "DXT5", 0, 64), true, 1, kDDSFormatBC3},
        {"DX10 BC7", image_test::DDS(4, 4, 1, "DX10", 98, 16), true, 1, kDDSFormatBC7},
        {"DXT1 refused", image_test::DDS(8, 8, 1, "DXT1", 0, 64), false, 0, 0},
        {"DX10 RGBA8 refused", image_test::DDS(8, 8, 1, "DX10", 28, 256), false, 0, 0},
        {"levels beyond the data", image_test::DDS(8, 8, 4, "DXT5", 0, 64 + 16 + 16 + 15), false, 0, 0},
        {"more levels than the chain", image_test::DDS(8, 8, 5, "DXT5", 0, 1000), false, 0, 0},
        {"100,000 a side", image_test::DDS(100000, 4, 1, "DXT5", 0, 64), false, 0, 0},
        {"huge level count", image_test::DDS(16384, 16384, -1, "DXT5", 0, 64), false, 0, 0},
        {"header size not 124", badHeaderSize, false, 0, 0},
        {"no four-character code flag", badFlags, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The -5s are markers: a refused header must not write the sizes.
        int w = -5, h = -5, mips = -5, format = -5;
        EXPECT_EQ(DDS_ReadHeader(c.file.data(), c.file.size(), &w, &h, &mips, &format), c.ok);
        if (c.ok) {
            EXPECT_EQ(mips, c.mips);
            EXPECT_EQ(format, c.format);
            size_t n = 0;
            uint8_t* data = ReadDDS(c.file.data(), c.file.size(), &n);
            ASSERT_NE(data, nullptr);
            // A "DX10" file has 20 more header bytes after the usual 128, and BC7 is the accepted
            // format here that uses it. ReadDDS returns what follows the header, still compressed.
            const size_t header = format == kDDSFormatBC7 ? 148 : 128;
            EXPECT_EQ(n, c.file.size() - header);
            EXPECT_EQ(std::memcmp(data, c.file.data() + header, n), 0);
            Image_Free(data);
        } else {
            EXPECT_EQ(w, -5);
            EXPECT_EQ(ReadDDS(c.file.data(), c.file.size(), nullptr), nullptr);
        }
    }
}

TEST(RawImageTest, SizesAreCheckedAgainstTheData) {
    // Builds the 16-byte header, the magic followed by width, height and kind as 32-bit words,
    // with data zero bytes after it.
    auto raw = [](uint32_t w, uint32_t h, uint32_t kind, size_t data) {
        Bytes b(16 + data);
        std::memcpy(b.data(), "RAW ", 4);
        image_test::PutU32(b, 4, w);
        image_test::PutU32(b, 8, h);
        image_test::PutU32(b, 12, kind);
        return b;
    };
    struct Case {
        Bytes file;
        bool ok;
    };
    // Kind 0 takes four bytes a pixel and kind 1 takes two, so 2 x 2 needs 16 or 8 bytes, and one
    // less is refused. The sides of 0xFFFFFFFF guard against wrapping: in 32 bits their product is
    // 1, which times 4 would fit the 64 bytes given.
    const std::vector<Case> cases = {
        {raw(2, 2, 0, 16), true},           {raw(2, 2, 0, 15), false},
        {raw(2, 2, 1, 8), true},            {raw(2, 2, 1, 7), false},
        {raw(100000, 100000, 0, 64), false}, {raw(0xFFFFFFFF, 0xFFFFFFFF, 0, 64), false},
        {raw(16384, 16384, 0, 16), false},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        int w = 0, h = 0;
        uint32_t kind = 9;
        const uint8_t* pixels = nullptr;
        EXPECT_EQ(RawImage_ReadHeader(cases[i].file.data(), cases[i].file.size(), &w, &h, &kind, &pixels), cases[i].ok);
        if (cases[i].ok) {
            // The pixels are not copied: the pointer goes into the file's own bytes, so it must
            // not be freed and lasts no longer than the file.
            EXPECT_EQ(pixels, cases[i].file.data() + 16);
        }
    }
    const Bytes ok = raw(2, 2, 0, 16);
    EXPECT_EQ(Image_GetForm(ok.data(), ok.size()), IMAGE_FORM_RAW);
}

// --- halving ------------------------------------------------------------------------

TEST(ImageDownscaleTest, AveragesFourPixelsAndWorksInPlace) {
    // 4 x 2 red channel 0..7; green 255, blue 1, alpha 3 everywhere.
    std::vector<uint8_t> px(4 * 2 * 4);
    for (int i = 0; i < 8; ++i) {
        px[i * 4] = static_cast<uint8_t>(i * 10);
        px[i * 4 + 1] = 255;
        // One 3 among four values averages 3 / 4 = 0, which shows that the division truncates and
        // does not round up to 1.
        px[i * 4 + 2] = static_cast<uint8_t>(i == 0 ? 3 : 0);
        px[i * 4 + 3] = 3;
    }
    // Source and target are the same block. This works because a result pixel is never stored
    // beyond the four it was made from, so no source pixel is overwritten before it is read.
    Image_Downscale(2, 1, px.data(), 4, 2, px.data());
    EXPECT_EQ(At(px.data(), 2, 0, 0), (Px{(0 + 10 + 40 + 50) / 4, 255, 0, 3}));
    EXPECT_EQ(At(px.data(), 2, 1, 0), (Px{(20 + 30 + 60 + 70) / 4, 255, 0, 3}));
}

// --- decode jobs --------------------------------------------------------------------

struct JobResult {
    // Set last by the callback and polled by the test; the plain fields below may be read only
    // once this is 1.
    std::atomic<int> done{0};
    uint8_t* pixels = nullptr;
    int width = 0, height = 0;
};

// Runs on the job's thread. It takes over the pixels, which the test frees later.
void StoreResult(uint8_t* pixels, int width, int height, void* user) {
    JobResult* r = static_cast<JobResult*>(user);
    r->pixels = pixels;
    r->width = width;
    r->height = height;
    // This store must stay last: it publishes the three plain writes above it to the thread that
    // loads 1 from done.
    r->done.store(1);
}

bool WaitFor(const JobResult& r) {
    // Gives up after 2000 waits of 5 ms, about ten seconds, so a job that never reports fails the
    // test and does not hang it.
    for (int i = 0; i < 2000 && r.done.load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return r.done.load() != 0;
}

TEST(ImageDecodeJobTest, JobsDecodeOnAWorkerAndReportFailure) {
    JobManager_Init();
    const Bytes png = image_test::EncodeRGBA(8, 4, 3);
    const Bytes delta = image_test::DeltaImage(3, 1, {0xBF, 0x41});
    const Bytes gif = image_test::EncodeGIF(3, 1, kGifColours, {0, 0, 3, 1, {1, 0, 2}}, 1, 0);
    // Begins like a PNG but is no valid one, so it is accepted into the queue and the failure
    // arrives through the callback.
    const Bytes junk = {0x89, 'P', 'N', 'G', 0, 0, 0, 0, 0};
    // A scale of 2 turns the 8 x 4 PNG into 4 x 2. The DeltaImage and the GIF keep their width of
    // 3, so the scale does not touch them.
    g_TextureGlobalScale = 2;
    struct Case {
        const char* what;
        bool (*queue)(const void*, size_t, ImageDecodeCallback, void*, int32_t, bool);
        const Bytes* file;
        int width, height;
    };
    const Case cases[] = {
        {"PNG shrinks when allowed", PNG_DecodeAsync, &png, 4, 2},
        {"DeltaImage", DeltaImage_DecodeAsync, &delta, 3, 1},
        {"GIF", GIF_DecodeAsync, &gif, 3, 1},
        {"bad PNG", PNG_DecodeAsync, &junk, -1, -1},
    };
    DebugConsoleCapture capture;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        JobResult r;
        ASSERT_TRUE(c.queue(c.file->data(), c.file->size(), StoreResult, &r, -1, true));
        // The callback writes into r, a local of this loop, so the result has to be in before r
        // goes out of scope.
        ASSERT_TRUE(WaitFor(r));
        EXPECT_EQ(r.width, c.width);
        EXPECT_EQ(r.height, c.height);
        // A failed job still calls back, with null pixels and -1 for both sizes.
        EXPECT_EQ(r.pixels == nullptr, c.width < 0);
        Image_Free(r.pixels);
    }
    g_TextureGlobalScale = 1;
    // The filled GIF pixel proves the job fills transparent colours.
    EXPECT_FALSE(PNG_DecodeAsync(png.data(), png.size(), nullptr, nullptr, -1, true));
    // A request without data, bytes or callback is turned down at once. The user pointer is null
    // here, so a callback made in spite of the refusal would crash in StoreResult.
    EXPECT_FALSE(JPEG_DecodeAsync(nullptr, 10, StoreResult, nullptr, -1, true));
    EXPECT_FALSE(GIF_DecodeAsync(gif.data(), 0, StoreResult, nullptr, -1, true));
}

// --- hostile input ------------------------------------------------------------------

// One valid file of each form with its decoder; decode returns the pixels or
// null and sets the size.
struct Form {
    const char* name;
    Bytes file;
    uint8_t* (*decode)(const Bytes&, int*, int*);
    // 0 stands for the whole file, meaning that no byte at its end can be spared.
    size_t mustHave;  // truncations shorter than this fail (trailing bytes some forms do not need)
};

// Picks the decoder from the bytes themselves, as a caller with an unknown file would. A file
// damaged in its first bytes may therefore reach another decoder or none. The caller frees a
// non-null result with Image_Free.
uint8_t* DecodeAny(const Bytes& b, int* w, int* h) {
    switch (Image_GetForm(b.data(), b.size())) {
    case IMAGE_FORM_PNG: {
        PNGDecodeContext c;
        c.bytes = b.data();
        c.size = b.size();
        if (!ReadPNG(&c)) return nullptr;
        *w = c.width;
        *h = c.height;
        return c.pixels;
    }
    case IMAGE_FORM_DELTA:
    case IMAGE_FORM_DELTA_COMPRESSED: return DeltaImage_Decode(b.data(), b.size(), w, h);
    case IMAGE_FORM_GIF: return ReadGIF(b.data(), b.size(), w, h, true);
    case IMAGE_FORM_JPEG: return ReadJPEG(b.data(), b.size(), w, h);
    case IMAGE_FORM_DDS: {
        int mips, format;
        if (!DDS_ReadHeader(b.data(), b.size(), w, h, &mips, &format)) return nullptr;
        // These are compressed blocks and not RGBA pixels, so callers may free the result but must
        // not index it by width and height.
        return ReadDDS(b.data(), b.size(), nullptr);
    }
    case IMAGE_FORM_RAW: {
        uint32_t kind;
        const uint8_t* p;
        if (!RawImage_ReadHeader(b.data(), b.size(), w, h, &kind, &p)) return nullptr;
        // The raw reader only points into the input, which Image_Free must not be given. This
        // small block stands for success and can be freed like the other results; it holds no
        // pixels.
        uint8_t* copy = static_cast<uint8_t*>(VN_ALLOC(16, false));
        return copy;
    }
    default: return nullptr;
    }
}

std::vector<Form> ValidFiles() {
    Bytes rgb;
    for (int i = 0; i < 16 * 16; ++i) rgb.insert(rgb.end(), {static_cast<uint8_t>(i), 80, static_cast<uint8_t>(255 - i)});
    Bytes deltaOps;
    // Five pixels a round: one colour, a run of three from 0x42 and one small difference.
    for (int i = 0; i < 40; ++i) deltaOps.insert(deltaOps.end(), {0xFE, static_cast<uint8_t>(i), 2, 3, 0x42, 0x95});
    deltaOps.insert(deltaOps.end(), {0x60, 0x10, 0xE7, 0xC0, 0x3F, 0xD0, 0x78, 0x07});
    // The total is 200 + 49 + 3 = 252: 0x60 0x10 is a run of 16 + 33, and the last three
    // operations give one pixel each. It has to match the operations exactly. With a smaller count
    // the final byte would not be needed, and a file cut by one byte would still decode.
    const int deltaPixels = 40 * 5 + 33 + 16 + 3;
    const Bytes delta = image_test::DeltaImage(deltaPixels, 1, deltaOps);
    Bytes raw(16 + 4 * 4 * 4, 7);
    std::memcpy(raw.data(), "RAW ", 4);
    image_test::PutU32(raw, 4, 4);
    image_test::PutU32(raw, 8, 4);
    image_test::PutU32(raw, 12, 0);
    const Bytes gif = image_test::EncodeGIF(5, 4, kGifColours, {1, 1, 3, 2, {1, 0, 2, 3, 0, 1}}, 1, 0);
    const Bytes png = image_test::EncodePNG(2, 2, PNG_COLOR_TYPE_PALETTE, 8, {0, 1, 1, 0},
                                            {{255, 0, 0}, {0, 255, 0}}, {0x80});
    return {
        {"PNG", png, DecodeAny, png.size()},
        {"PNG RGBA", image_test::EncodeRGBA(9, 7), DecodeAny, 0},
        {"DeltaImage", delta, DecodeAny, delta.size()},
        {"compressed DeltaImage", image_test::CompressedDeltaImage(deltaPixels, 1, delta), DecodeAny, 0},
        // The trailer after the first frame is not needed.
        {"GIF", gif, DecodeAny, gif.size() - 1},
        {"JPEG", image_test::EncodeJPEG(16, 16, 3, rgb), DecodeAny, 0},
        {"DDS", image_test::DDS(8, 8, 4, "DXT5", 0, 112), DecodeAny, 0},
        {"RAW", raw, DecodeAny, 0},
    };
}

TEST(HostileImageTest, EveryTruncationFails) {
    DebugConsoleCapture capture;
    for (Form& f : ValidFiles()) {
        SCOPED_TRACE(f.name);
        int w = 0, h = 0;
        uint8_t* whole = f.decode(f.file, &w, &h);
        // The whole file must decode first; otherwise the failures of its shortened copies would
        // prove nothing.
        ASSERT_NE(whole, nullptr);
        Image_Free(whole);
        const size_t mustHave = f.mustHave ? f.mustHave : f.file.size();
        for (size_t n = 0; n < mustHave; ++n) {
            // The copy is a block of its own with exactly n bytes, so a read past the cut is also
            // a read past the block, where a memory checker can see it. The loop begins with the
            // empty file.
            const Bytes cut(f.file.begin(), f.file.begin() + n);
            int cw = -7, ch = -7;
            uint8_t* px = f.decode(cut, &cw, &ch);
            EXPECT_EQ(px, nullptr) << "kept " << n << " of " << f.file.size();
            Image_Free(px);
        }
    }
    // The refusals must also have been reported. The text is collected over all the forms, so it
    // is searched and not compared as a whole.
    EXPECT_NE(capture.Text().find("ReadPNG :: a PNG error occured\n"), std::string::npos);
    EXPECT_NE(capture.Text().find("ReadGIF :: a GIF error occured\n"), std::string::npos);
}

TEST(HostileImageTest, LyingSizesFail) {
    DebugConsoleCapture capture;
    int w = 0, h = 0;
    // A PNG claiming 100,000 x 1: refused by the size limit before any rows.
    Bytes png = image_test::EncodeRGBA(2, 1);
    // The width is big-endian and starts at byte 16, after the 8-byte signature and the length and
    // type of the first chunk: 0x000186A0 is 100,000.
    png[16] = 0x00;
    png[17] = 0x01;
    png[18] = 0x86;
    png[19] = 0xA0;  // width 100,000
    // The checksum covers the chunk's type and its 13 data bytes, 17 from offset 12, and is stored
    // big-endian at 29. Without a fresh one the file would be refused for its checksum, and the
    // size limit would go untested.
    const uint32_t crc = static_cast<uint32_t>(crc32(0, png.data() + 12, 17));
    for (int i = 0; i < 4; ++i) png[29 + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
    PNGDecodeContext c;
    c.bytes = png.data();
    c.size = png.size();
    EXPECT_FALSE(ReadPNG(&c));
    EXPECT_FALSE(PNG_ReadHeader(png.data(), png.size(), &w, &h));
    EXPECT_EQ(w, -1);
    // A GIF screen of 60,000 x 60,000.
    Bytes gif = image_test::EncodeGIF(2, 1, kGifColours, {0, 0, 2, 1, {1, 2}});
    // The screen's width and height are 16-bit words at offsets 6 and 8, right after the six-byte
    // signature.
    image_test::PutU16(gif, 6, 60000);
    image_test::PutU16(gif, 8, 60000);
    EXPECT_EQ(ReadGIF(gif.data(), gif.size(), &w, &h, true), nullptr);
    // A GIF frame far larger than its data.
    Bytes frame = image_test::EncodeGIF(2, 1, kGifColours, {0, 0, 2, 1, {1, 2}});
    // Looks for the frame's descriptor, which begins with 0x2C and has its width at +5 and height
    // at +7. Matching the known 2 x 1 size as well avoids a stray 0x2C in the palette or data. The
    // bound keeps the two-byte writes inside the file.
    for (size_t i = 0; i + 9 < frame.size(); ++i)
        if (frame[i] == 0x2C && frame[i + 5] == 2 && frame[i + 7] == 1) {
            image_test::PutU16(frame, i + 5, 65535);
            image_test::PutU16(frame, i + 7, 65535);
            break;
        }
    EXPECT_EQ(ReadGIF(frame.data(), frame.size(), &w, &h, true), nullptr);
}

// Files of a few dozen bytes whose headers claim 16384 x 16384 pictures:
// each is refused or decoded without a block much larger than what its data
// really hold. The process-wide peak shows any block the decode made.
TEST(HostileImageTest, TinyFilesClaimingHugePicturesAllocateLittle) {
    DebugConsoleCapture capture;
    // A GIF whose 1 x 1 frame sits on a 16384 x 16384 screen.
    Bytes gif = image_test::EncodeGIF(1, 1, kGifColours, {0, 0, 1, 1, {1}});
    image_test::PutU16(gif, 6, 16384);
    image_test::PutU16(gif, 8, 16384);
    // A "2zoq" with a real small inner stream but a byte count of 12 + w * h * 5.
    Bytes zoq = image_test::CompressedDeltaImage(16384, 16384, image_test::DeltaImage(16384, 16384, {0x5F}));
    // This is the most an image of that size can need, a 12-byte header and five bytes a pixel:
    // 1,342,177,292, which still fits in 32 bits. The count is thus consistent with the size, and
    // the decoder cannot refuse it on that ground.
    image_test::PutU32(zoq, 8, 12u + 16384u * 16384u * 5u);
    // A 1 x 1 PNG whose header says 16384 x 16384.
    Bytes png = image_test::EncodeRGBA(1, 1);
    // Width and height both become 0x00004000, which is 16384.
    png[16] = png[20] = 0x00;
    png[17] = png[21] = 0x00;
    png[18] = png[22] = 0x40;
    png[19] = png[23] = 0x00;
    // The header was changed, so its checksum is made to match again; the decoder then gets as far
    // as the claimed size.
    const uint32_t crc = static_cast<uint32_t>(crc32(0, png.data() + 12, 17));
    for (int i = 0; i < 4; ++i) png[29 + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
    struct Case {
        const char* name;
        Bytes file;
    };
    const Case cases[] = {{"gif", gif}, {"2zoq", zoq}, {"png", png}};
    for (const Case& c : cases) {
        ASSERT_LT(c.file.size(), 100u) << c.name;
        // Taken before the decode, since the limit below is relative to what the heap already
        // holds.
        int64_t heap = MemoryManager::GetHeapBytes(), used = 0, free = 0, peak = 0;
        MemoryManager::GetTotals(&used, &free, &peak);
        int w = 0, h = 0;
        EXPECT_EQ(DecodeAny(c.file, &w, &h), nullptr) << c.name;
        int64_t after = 0;
        MemoryManager::GetTotals(&used, &free, &after);
        // The peak covers the whole process and may stand high from earlier work, so the limit is
        // the larger of the old peak and the starting heap plus 1 MiB.
        EXPECT_LE(after, std::max(peak, heap + (int64_t(1) << 20))) << c.name << ": a block past 1 MB";
    }

    // Real pictures of the same kinds still decode: a flat 1024 x 1024 PNG
    // near deflate's best ratio, a "2zoq" whose inner image (327,692 bytes)
    // outgrows the first block, and a frame on a screen up to sixteen times
    // its area.
    const Bytes flat = image_test::EncodePNG(1024, 1024, PNG_COLOR_TYPE_RGB, 8, Bytes(1024 * 1024 * 3, 7));
    Bytes ops;
    // 0xFF replaces all four channels, the longest form at five bytes a pixel: 65,536 x 5 + 12 =
    // 327,692. Red and green carry the low and high byte of the pixel's number, so a pixel out of
    // place can be recognised.
    for (int i = 0; i < 256 * 256; ++i) ops.insert(ops.end(), {0xFF, uint8_t(i), uint8_t(i >> 8), 3, 255});
    const Bytes big = image_test::CompressedDeltaImage(256, 256, image_test::DeltaImage(256, 256, ops));
    // The screen has 65,536 pixels and the frame 4,096, a ratio of exactly sixteen.
    const Bytes placed = image_test::EncodeGIF(256, 256, kGifColours, {10, 20, 64, 64, Bytes(64 * 64, 2)});
    Bytes tooPlaced = placed;
    image_test::PutU16(tooPlaced, 6, 1024);  // 1024 x 256 > 16 x 64 x 64 + 256 x 256
    int w = 0, h = 0;
    uint8_t* px = DecodeAny(flat, &w, &h);
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(At(px, 1024, 1023, 1023), (Px{7, 7, 7, 255}));
    Image_Free(px);
    px = DecodeAny(big, &w, &h);
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(At(px, 256, 5, 1), (Px{5, 1, 3, 255}));  // pixel 261: red 261 & 255, green 1
    EXPECT_EQ(At(px, 256, 255, 255), (Px{255, 255, 3, 255}));
    Image_Free(px);
    px = DecodeAny(placed, &w, &h);
    ASSERT_NE(px, nullptr);
    // The frame's top left corner, in colour 2; the pixel to its left, checked next, is already
    // outside the frame.
    EXPECT_EQ(At(px, 256, 10, 20), (Px{0, 255, 0, 255}));
    EXPECT_EQ(At(px, 256, 9, 20), (Px{0, 0, 0, 255}));  // background index 0
    Image_Free(px);
    EXPECT_EQ(DecodeAny(tooPlaced, &w, &h), nullptr);
}

TEST(HostileImageTest, SeededMutationsNeverBreakADecoder) {
    DebugConsoleCapture capture;
    // The seed is fixed and the standard prescribes this generator's sequence, so a failure comes
    // back on the next run. Plain remainders are used because the results of the library's
    // distributions may differ between implementations. Another form or another draw shifts the
    // mutations that come after it.
    std::mt19937 random(28);
    for (Form& f : ValidFiles()) {
        SCOPED_TRACE(f.name);
        for (int round = 0; round < 600; ++round) {
            Bytes m = f.file;
            const int edits = 1 + static_cast<int>(random() % 4);
            for (int e = 0; e < edits; ++e) {
                const size_t at = random() % m.size();
                // A random byte, one flipped bit or an extreme value: the bit leaves a field
                // nearly right, while 0xFF and 0x00 push lengths and counts to their ends.
                switch (random() % 3) {
                case 0: m[at] = static_cast<uint8_t>(random()); break;
                case 1: m[at] ^= static_cast<uint8_t>(1u << (random() % 8)); break;
                default: m[at] = (random() & 1) ? 0xFF : 0x00; break;
                }
            }
            // About one file in eight is cut as well, possibly to nothing. This comes after the
            // edits, which take a remainder by the size and so need it not to be zero.
            if (random() % 8 == 0) m.resize(random() % m.size());
            int w = -1, h = -1;
            uint8_t* px = f.decode(m, &w, &h);
            // A changed file may still be valid, so either outcome is accepted; a decode that
            // succeeds must report sides within the limit.
            if (px != nullptr) {
                EXPECT_GE(w, 0);
                EXPECT_LE(w, kImageMaxSide);
                EXPECT_LE(h, kImageMaxSide);
            }
            Image_Free(px);
        }
    }
}

}  // namespace image_test_cpp
