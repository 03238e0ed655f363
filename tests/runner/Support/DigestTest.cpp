/*
 * Checks the digest, checksum and Base64 routines against fixed answers, against zlib and against
 * one another. Two helpers run the MD5 and SHA-1 call sequences from set-up to hex text, so a
 * table row needs just an input and its digest and can be fed whole or in pieces. The CRC-32 tests
 * share the global table g_CRC32Table, which one of them disturbs and puts back. Base64 bounds
 * checks fill the buffer with a marker first, so that a stray write shows. Random data comes from
 * fixed seeds.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "runner/Code/Conversion.h"
#include "runner/Support/Digest.h"
#include "support/Values.h"

namespace digest_test {

// Feeds s in pieces of chunk bytes, with 0 meaning one piece. That case steps by s.size() + 1,
// because a step of 0 would never end the loop, even for an empty s. An empty s makes no update
// call, so its digest comes from MD5Init and MD5Final alone.
std::string Md5(const std::string& s, size_t chunk = 0) {
    MD5Context ctx;
    MD5Init(&ctx);
    if (chunk == 0) chunk = s.size() + 1;
    for (size_t i = 0; i < s.size(); i += chunk) MD5Update(&ctx, s.data() + i, std::min(chunk, s.size() - i));
    MD5Final(&ctx);
    char out[33];
    MD5_FormatDigest(&ctx, out);
    return out;
}

// Same feeding scheme as Md5. The result check is an EXPECT because a fatal ASSERT cannot be used
// in a function that returns a value.
std::string Sha1(const std::string& s, size_t chunk = 0) {
    SHA1Context ctx;
    SHA1Reset(&ctx);
    if (chunk == 0) chunk = s.size() + 1;
    for (size_t i = 0; i < s.size(); i += chunk) SHA1Input(&ctx, s.data() + i, std::min(chunk, s.size() - i));
    EXPECT_EQ(SHA1Result(&ctx), 1);
    char out[41];
    SHA1_FormatDigest(&ctx, out);
    return out;
}

std::string Repeat(const std::string& s, int n) {
    std::string r;
    for (int i = 0; i < n; ++i) r += s;
    return r;
}

}  // namespace digest_test

// Padding adds one marker byte and an 8-byte length, so 55 bytes are the most that fit one 64-byte
// block (55 + 1 + 8 = 64). From 56 on a second block is needed.
TEST(Digest, Md5MatchesTheRfc1321SuiteAndBlockEdges) {
    using digest_test::Md5;
    struct Case {
        std::string in;
        const char* md5;
    };
    const Case cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {digest_test::Repeat("1234567890", 8), "57edf4a22be3c955ac49da2e2107b67a"},
        {std::string(55, 'a'), "ef1772b6dff9a122358552954ad0df65"},
        {std::string(56, 'a'), "3b0c8ac703f828b04c6c197006d17218"},
        {std::string(63, 'a'), "b06521f39153d618550606be297466d5"},
        {std::string(64, 'a'), "014842d480b571495a4a0363793f7367"},
        {std::string(65, 'a'), "c743a45e0d2e6a95cb859adae0248435"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Md5(c.in), c.md5) << c.in.size();
        // Fed in uneven runs the digest is the same.
        EXPECT_EQ(Md5(c.in, 7), c.md5) << c.in.size();
    }
}

// One million bytes are exactly 15,625 blocks of 64, and the repeated text is 640 bytes, or 10
// blocks, so for both the padding fills a block of its own.
TEST(Digest, Sha1MatchesTheRfc3174SuiteAndBlockEdges) {
    using digest_test::Sha1;
    struct Case {
        std::string in;
        const char* sha1;
    };
    const Case cases[] = {
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
        {digest_test::Repeat("0123456701234567012345670123456701234567012345670123456701234567", 10),
         "dea356a2cddd90c7a7ecedc5ebb563934f460452"},
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {std::string(55, 'a'), "c1c8bbdc22796e28c0e15163d20899b65621d65a"},
        {std::string(56, 'a'), "c2db330f6083854c99d4b5bfb6e8f29f201be699"},
        {std::string(63, 'a'), "03f09f5b158a7a8cdad920bddc29b81c18a551f5"},
        {std::string(64, 'a'), "0098ba824b5c16427bd7a1122a5a442a25ec644d"},
        {std::string(65, 'a'), "11655326c708d70319be2610e8a57d9a5b959d3b"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Sha1(c.in), c.sha1) << c.in.size();
        EXPECT_EQ(Sha1(c.in, 13), c.sha1) << c.in.size();
    }
}

TEST(Digest, Sha1InputAfterResultCorruptsTheContext) {
    SHA1Context ctx;
    SHA1Reset(&ctx);
    SHA1Input(&ctx, "abc", 3);
    ASSERT_EQ(SHA1Result(&ctx), 1);
    EXPECT_EQ(SHA1Result(&ctx), 1);  // asking again keeps the digest
    char out[41];
    SHA1_FormatDigest(&ctx, out);
    EXPECT_STREQ(out, "a9993e364706816aba3e25717850c26c9cd0d89d");
    SHA1Input(&ctx, "d", 1);
    EXPECT_EQ(ctx.corrupted, 1);
    EXPECT_EQ(SHA1Result(&ctx), 0);

    // A message length that passes 2^64 - 1 bits corrupts it too.
    SHA1Reset(&ctx);
    // The two counters form one 64-bit count of bits. Set by hand to 2^64 - 8, they leave no room
    // for another byte: it adds 8 and the count no longer fits.
    ctx.lengthLow = 0xFFFFFFF8u;
    ctx.lengthHigh = 0xFFFFFFFFu;
    SHA1Input(&ctx, "x", 1);
    EXPECT_EQ(SHA1Result(&ctx), 0);
}

// The result is the CRC register without the final inversion: the usual check value for 123456789
// is 0xCBF43926, and its complement is 0x340BC6D9. With length 0 the start value 0xFFFFFFFF comes
// back.
TEST(Digest, Crc32IsTheInvertedStandardChecksumAndCarriesAcrossRuns) {
    EXPECT_EQ(CRC32_Calc("123456789", 9), 0x340BC6D9u);
    EXPECT_EQ(CRC32_Calc("abc", 3), 0xCADBBE3Du);
    EXPECT_EQ(CRC32_Calc("abc", 0), 0xFFFFFFFFu);
    // The string form and the byte form share the table.
    EXPECT_EQ(CRC32_CalcString("123456789"), CRC32_Calc("123456789", 9));

    // Short and long runs, in one piece and split, against zlib's checksum.
    std::mt19937 rng(32);
    for (size_t n : {1u, 63u, 64u, 65u, 1000u, 100000u}) {
        std::vector<uint8_t> data(n);
        for (uint8_t& b : data) b = static_cast<uint8_t>(rng());
        const uint32_t expected = static_cast<uint32_t>(crc32(0, data.data(), static_cast<uInt>(n))) ^ 0xFFFFFFFFu;
        EXPECT_EQ(CRC32_Calc(data.data(), n), expected) << n;
        // cut lies in 0 to n - 1, so the first part may be empty but the second never is. Without
        // a final inversion, the first part's result can go straight into CRC32_Update as the
        // running value.
        const size_t cut = rng() % n;
        EXPECT_EQ(CRC32_Update(CRC32_Calc(data.data(), cut), data.data() + cut, n - cut), expected) << n << " " << cut;
    }
    // The text form, byte loop only, agrees with the byte form on long texts.
    const std::string text(300, 'q');
    EXPECT_EQ(CRC32_CalcString(text.c_str()), CRC32_Calc(text.data(), text.size()));
}

// A negative length has to count as empty: taken as unsigned, -5 would be a huge size and the null
// pointer would be read.
TEST(Digest, Crc32EdgeCasesReadNothingAndTheTableIsBuiltOnce) {
    struct Case {
        const char* what;
        uint32_t got, want;
    } cases[] = {
        {"null text", CRC32_CalcString(nullptr), 0xFFFFFFFFu},
        {"empty text", CRC32_CalcString(""), 0xFFFFFFFFu},
        {"length 0, no data", CRC32_Calc(nullptr, 0), 0xFFFFFFFFu},
        {"length -5, no data", CRC32_Calc(nullptr, -5), 0xFFFFFFFFu},
        {"abc counted", CRC32_Calc("abc", 3), 0xCADBBE3Du},
        {"abc text", CRC32_CalcString("abc"), 0xCADBBE3Du},
        {"text against its length", CRC32_CalcString("mycelium"), CRC32_Calc("mycelium", 8)},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
    // Kept in a signed 32-bit integer the result has the same bits.
    const int32_t kept = static_cast<int32_t>(CRC32_Calc("abc", 3));
    // 0xCADBBE3D is 3403398717; less 2^32 that is -891568579.
    EXPECT_EQ(kept, -891568579);
    EXPECT_EQ(static_cast<uint32_t>(kept), 0xCADBBE3Du);

    CRC32_InitTable();
    ASSERT_TRUE(g_CRC32Table.built);
    EXPECT_EQ(g_CRC32Table.entry[1], 0x77073096u);
    EXPECT_EQ(g_CRC32Table.entry[255], 0x2D02EF8Du);
    // A second call changes nothing, even over a disturbed entry.
    const uint32_t saved = g_CRC32Table.entry[7];
    // A rebuild would overwrite this zero, so it shows whether the second call does any work. The
    // saved value must go back afterwards, since later checksums in the process read the same
    // table.
    g_CRC32Table.entry[7] = 0;
    CRC32_InitTable();
    EXPECT_EQ(g_CRC32Table.entry[7], 0u);
    g_CRC32Table.entry[7] = saved;
}

TEST(Base64, EncodesTheRfc4648VectorsAndRefusesASmallBuffer) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
                          {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"ab", "YWI="}};
    for (const Case& c : cases) {
        char buf[16];
        std::memset(buf, '#', sizeof buf);
        base64_encode(c.in, std::strlen(c.in), buf, sizeof buf);
        EXPECT_STREQ(buf, c.out);
    }
    Errors errors;
    char small[8];
    std::memset(small, '#', sizeof small);
    // Six bytes give 4 * ((6 + 2) / 3) = 8 characters, and the terminator is the ninth. The size
    // is checked before the first write, so the marker in small[0] survives.
    base64_encode("foobar", 6, small, 8);  // needs 9
    EXPECT_EQ(errors.Count(), 1);
    EXPECT_NE(errors.Last().find("encoded size 9, buffer size 8"), std::string::npos) << errors.Last();
    EXPECT_EQ(small[0], '#');
}

// The rows follow three quarters of the characters before the padding, rounded down: QUI= has
// three, and 9 / 4 gives 2; Zm9vY has five, and 15 / 4 gives 3.
TEST(Base64, DecodeLengthTable) {
    struct Case {
        const char* text;
        int32_t len;
    };
    const Case cases[] = {{"QUJD", 3}, {"QUI=", 2}, {"QQ==", 1}, {"QQ", 1},  {"", 0},
                          {"Zm9vYmFy", 6}, {"Zm9vYg==", 4}, {"Q", 0}, {"Zm9vY", 3}};
    for (const Case& c : cases) EXPECT_EQ(base64_decode_len(c.text), c.len) << c.text;
    EXPECT_EQ(base64_decode_len(nullptr), 0);
}

// The terminator comes out of the given size: with size 3, YWJj yields two bytes when terminated
// and three when not. A small buffer may also cut a group short, as the row with size 2 shows.
TEST(Base64, DecodeCopiesOnlyDecodedBytesAndStaysInsideItsBuffer) {
    struct Case {
        const char* text;
        size_t size;
        bool terminate;
        std::string bytes;  // what was written before the terminator
    };
    const Case cases[] = {
        {"YWJj", 4, true, "abc"},
        {"YWJj", 3, true, "ab"},
        {"YWJj", 3, false, "abc"},
        {"YWJj", 2, false, "ab"},
        {"", 1, true, ""},
        {"Zm9v\nYmFy", 16, false, "foo"},   // stops at the line break
        {"Zm=vYmFy", 16, false, "f"},       // an early pad ends decoding
        {"*Zm9v", 16, false, ""},           // a stray first character decodes nothing
        {"Zm9vY", 16, false, "foo"},        // a single leftover character gives no byte
    };
    for (const Case& c : cases) {
        uint8_t buf[20];
        std::memset(buf, 0xAA, sizeof buf);
        const size_t n = base64_decode(c.text, buf, c.size, c.terminate);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), n), c.bytes) << c.text << " " << c.size;
        if (c.terminate) {
            EXPECT_EQ(buf[n], 0) << c.text;
        }
        const size_t touched = n + (c.terminate ? 1 : 0);
        for (size_t k = touched; k < sizeof buf; ++k) ASSERT_EQ(buf[k], 0xAA) << c.text << " wrote byte " << k;
    }
    // The early pad yields fewer bytes than the length the text announces.
    EXPECT_GT(static_cast<size_t>(base64_decode_len("Zm=vYmFy")), 1u);
}

TEST(Base64, RandomRoundTrips) {
    std::mt19937 rng(16);
    for (int round = 0; round < 200; ++round) {
        std::vector<uint8_t> data(rng() % 70);
        for (uint8_t& b : data) b = static_cast<uint8_t>(rng());
        // An exact fit: each started group of three bytes takes four characters, plus one
        // terminator. Four bytes need 4 * 2 + 1 = 9, and no bytes need 1.
        std::vector<char> text(4 * ((data.size() + 2) / 3) + 1);
        base64_encode(data.data(), data.size(), text.data(), text.size());
        ASSERT_EQ(base64_decode_len(text.data()), static_cast<int32_t>(data.size()));
        std::vector<uint8_t> back(data.size() + 1);
        ASSERT_EQ(base64_decode(text.data(), back.data(), back.size(), true), data.size());
        back.pop_back();
        EXPECT_EQ(back, data);
    }
}
