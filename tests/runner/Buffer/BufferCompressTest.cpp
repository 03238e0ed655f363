/*
 * Compresses ranges of a buffer to zlib streams and inflates them again, checking the bytes, the
 * reported lengths and the errors logged for bad streams. Compress and the inflating calls return
 * a block that the caller must release with VN_FREE, and write its length through a pointer. On
 * failure they return null and set that length to 0. A helper packs test data for two of the
 * tests, and a console that replaces the global one while it lives collects the error texts.
 */
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "runner/Buffer/Buffer.h"
#include "runner/Code/Console.h"
#include "runner/Platform/MemoryManager.h"

namespace buffer_compress_test {

// Collects what is written to the debug console while it lives.
struct CapturedDebugConsole : tagIConsole {
    std::string text;
    // Member initialisers run before the constructor's body, so this keeps the old console before
    // the global is overwritten. Captures must end in reverse order of their creation to restore
    // it.
    tagIConsole* previous = g_DebugConsole;
    CapturedDebugConsole() { g_DebugConsole = this; }
    ~CapturedDebugConsole() override { g_DebugConsole = previous; }
    void Output(const char* format, ...) override {
        if (format == nullptr) return;
        // Longer messages are cut to 511 characters and still terminated.
        char line[512];
        va_list args;
        va_start(args, format);
        std::vsnprintf(line, sizeof line, format, args);
        va_end(args);
        text += line;
    }
};

// Returns the stream as a vector, so callers have nothing to free. The data must not be empty,
// since Compress gives null for an empty range.
std::vector<uint8_t> Compressed(const std::vector<uint8_t>& data) {
    Buffer_Standard b(static_cast<int32_t>(data.size()), buffer_fixed, 1);
    std::memcpy(b.m_pData, data.data(), data.size());
    b.m_UsedSize = static_cast<uint32_t>(data.size());
    uint32_t n = 0;
    uint8_t* block = b.Compress(0, -1, &n);
    EXPECT_NE(block, nullptr);
    std::vector<uint8_t> out(block, block + n);
    VN_FREE(block);
    return out;
}

}  // namespace buffer_compress_test

TEST(BufferCompress, RoundTripsRangesOfAnySize) {
    // A fixed seed makes a failing run repeatable.
    std::mt19937 rng(7);
    for (size_t size : {1u, 2u, 13u, 1000u, 70000u}) {
        // Random bytes do not compress: the output bound must still fit.
        std::vector<uint8_t> data(size);
        for (uint8_t& x : data) x = static_cast<uint8_t>(rng());
        std::vector<uint8_t> z = buffer_compress_test::Compressed(data);
        ASSERT_GE(z.size(), 2u);
        EXPECT_EQ(z[0], 0x78);  // zlib header

        Buffer_Standard in(static_cast<int32_t>(z.size()), buffer_grow, 1);
        std::memcpy(in.m_pData, z.data(), z.size());
        in.m_UsedSize = static_cast<uint32_t>(z.size());
        uint32_t n = 0;
        uint8_t* back = in.Decompress(&n);
        ASSERT_NE(back, nullptr) << size;
        EXPECT_EQ(std::vector<uint8_t>(back, back + n), data) << size;
        VN_FREE(back);
    }
    // A sub-range of the used size.
    Buffer_Standard b(8, buffer_fixed, 1);
    std::memcpy(b.m_pData, "abcdefgh", 8);
    b.m_UsedSize = 6;
    uint32_t n = 0;
    // Compress works on the used size, 6, not the capacity: a request for 100 bytes from offset 2
    // is cut to the four bytes at 2 to 5, so "gh" stays out.
    uint8_t* z = b.Compress(2, 100, &n);
    ASSERT_NE(z, nullptr);
    uint32_t m = 0;
    uint8_t* back = Zlib_Inflate(z, n, &m);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(back), m), "cdef");
    VN_FREE(back);
    VN_FREE(z);
}

TEST(BufferCompress, EmptyRangesGiveNothing) {
    Buffer_Standard b(4, buffer_fixed, 1);
    // A non-zero start shows that the call itself sets the length to 0.
    uint32_t n = 99;
    EXPECT_EQ(b.Compress(0, -1, &n), nullptr);  // nothing used
    EXPECT_EQ(n, 0u);
    n = 99;
    EXPECT_EQ(b.Decompress(&n), nullptr);
    EXPECT_EQ(n, 0u);
}

TEST(BufferCompress, BadStreamsEndWithTheInflateError) {
    std::vector<uint8_t> big(1 << 20, 0);  // a megabyte of zeros: about 1 KB compressed
    const std::vector<uint8_t> z = buffer_compress_test::Compressed(big);
    const std::vector<uint8_t> garbage = {'n', 'o', 't', ' ', 'z', 'l', 'i', 'b'};
    // Half a good stream has a valid header but ends early. That gives zlib's buffer error, -5,
    // where bytes that are no stream give its data error, -3.
    const std::vector<uint8_t> truncated(z.begin(), z.begin() + z.size() / 2);
    struct Case {
        const std::vector<uint8_t>* bytes;
        uint32_t limit;
        const char* log;
    };
    const Case cases[] = {
        {&garbage, kInflateLimit, "inflate failed with error:-3 "},
        {&truncated, kInflateLimit, "inflate failed with error:-5"},
        // Output that would reach the limit is refused, not allocated.
        {&z, 64 * 1024, "inflate failed with error:-5 output too large"},
    };
    for (const Case& c : cases) {
        // Made anew for each case, so a message from an earlier case cannot satisfy a later one.
        buffer_compress_test::CapturedDebugConsole console;
        uint32_t n = 99;
        EXPECT_EQ(Zlib_Inflate(c.bytes->data(), static_cast<uint32_t>(c.bytes->size()), &n, c.limit), nullptr);
        EXPECT_EQ(n, 0u);
        EXPECT_NE(console.text.find(c.log), std::string::npos) << console.text;
    }
    // The same stream under the real limit grows past its starting size.
    uint32_t n = 0;
    // Without a limit argument the default applies. The same stream that was refused at 65536
    // bytes now yields all 1048576.
    uint8_t* back = Zlib_Inflate(z.data(), static_cast<uint32_t>(z.size()), &n);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(n, big.size());
    EXPECT_EQ(std::vector<uint8_t>(back, back + n), big);
    VN_FREE(back);
}
