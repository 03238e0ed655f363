#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "runner/Buffer/Buffer.h"
#include "runner/Code/Conversion.h"
#include "runner/Code/RefString.h"
#include "runner/Support/Digest.h"
#include "support/Values.h"

namespace buffer_digest_test {

std::string Text(const RValue& v) {
    return RValue_Kind(&v) == VALUE_STRING ? RefCountedString_Text(v.pRefString) : "<not text>";
}

std::string Md5Of(const std::string& s) {
    MD5Context ctx;
    MD5Init(&ctx);
    MD5Update(&ctx, s.data(), s.size());
    MD5Final(&ctx);
    char out[33];
    MD5_FormatDigest(&ctx, out);
    return out;
}

void Fill(IBuffer& b, const char* bytes, uint32_t n) {
    std::memcpy(b.m_pData, bytes, n);
    b.m_UsedSize = n;
}

}  // namespace buffer_digest_test

TEST(BufferDigest, AbcGivesTheKnownDigestsAndChecksum) {
    Buffer_Standard b(3, buffer_fixed, 1);
    buffer_digest_test::Fill(b, "abc", 3);
    RValue v = Undefined();
    b.CRC32(&v, 0, 3);
    EXPECT_EQ(RValue_Kind(&v), VALUE_NUMBER);
    EXPECT_EQ(v.val, 3403398717.0);
    b.MD5(&v, 0, 3);
    EXPECT_EQ(buffer_digest_test::Text(v), "900150983cd24fb0d6963f7d28e17f72");
    b.SHA1(&v, 0, -1);
    EXPECT_EQ(buffer_digest_test::Text(v), "a9993e364706816aba3e25717850c26c9cd0d89d");
    b.Base64Encode(&v, 0, -1);
    EXPECT_EQ(buffer_digest_test::Text(v), "YWJj");
    RValue_Free(&v);
}

TEST(BufferDigest, RangesClampOrWrapByKind) {
    struct Case {
        int32_t kind;
        int64_t offset, size;
        std::string bytes;  // the unrolled bytes the range covers
    };
    const Case cases[] = {
        {buffer_wrap, 2, 6, "cdabcd"},     // wraps round to 0, count not cut
        {buffer_wrap, -1, 3, "dab"},       // offset brought into [0, size)
        {buffer_wrap, 6, 1, "c"},
        {buffer_fixed, 2, 6, "cd"},        // cut at the end
        {buffer_fixed, -5, 2, "ab"},       // offset clamped to 0
        {buffer_fixed, 9, 2, "d"},         // offset clamped to the last byte
        {buffer_grow, 1, -1, "bcd"},       // negative size: the capacity
        {buffer_fixed, 1, 0, ""},
    };
    for (const Case& c : cases) {
        Buffer_Standard b(4, c.kind, 1);
        buffer_digest_test::Fill(b, "abcd", 4);
        RValue v = Undefined();
        b.MD5(&v, c.offset, c.size);
        EXPECT_EQ(buffer_digest_test::Text(v), buffer_digest_test::Md5Of(c.bytes)) << c.kind << " " << c.offset;
        b.CRC32(&v, c.offset, c.size);
        EXPECT_EQ(v.val, static_cast<double>(CRC32_Calc(c.bytes.data(), c.bytes.size()))) << c.kind << " " << c.offset;
        RValue_Free(&v);
    }
}

// A small ring read far past its size is fed as blocks of whole turns: the
// digests equal those of the bytes unrolled, at every offset and for counts
// below, at and past a block.
TEST(BufferDigest, WrapRangesFarPastTheSizeDigestTheUnrolledBytes) {
    for (const std::string ring : {"abcd", "xyz", "q"}) {
        for (const int64_t offset : {int64_t(0), int64_t(2), int64_t(-1)}) {
            for (const int64_t size : {int64_t(70), int64_t(65536), int64_t(65538), int64_t(3 * 65536 + 7)}) {
                SCOPED_TRACE(testing::Message() << ring << " from " << offset << " for " << size);
                Buffer_Standard b(uint32_t(ring.size()), buffer_wrap, 1);
                buffer_digest_test::Fill(b, ring.data(), uint32_t(ring.size()));
                const int64_t n = int64_t(ring.size());
                std::string unrolled;
                for (int64_t k = 0; k < size; ++k) unrolled += ring[size_t((((offset + k) % n) + n) % n)];
                RValue v = Undefined();
                b.MD5(&v, offset, size);
                EXPECT_EQ(buffer_digest_test::Text(v), buffer_digest_test::Md5Of(unrolled));
                b.CRC32(&v, offset, size);
                EXPECT_EQ(v.val, static_cast<double>(CRC32_Calc(unrolled.data(), unrolled.size())));
                RValue_Free(&v);
            }
        }
    }
}

TEST(BufferDigest, EmptyBuffersAndBase64Ranges) {
    // A zero-capacity buffer leaves the value alone.
    Buffer_Standard none(0, buffer_grow, 1);
    RValue v = Num(7);
    none.MD5(&v, 0, -1);
    none.CRC32(&v, 0, -1);
    EXPECT_EQ(v.val, 7.0);
    none.Base64Encode(&v, 0, -1);
    EXPECT_EQ(buffer_digest_test::Text(v), "");

    // Base64 works on the used size, not the capacity.
    Buffer_Standard b(16, buffer_fixed, 1);
    buffer_digest_test::Fill(b, "ab", 2);
    b.Base64Encode(&v, 0, -1);
    EXPECT_EQ(buffer_digest_test::Text(v), "YWI=");
    b.Base64Encode(&v, 1, 100);
    EXPECT_EQ(buffer_digest_test::Text(v), "Yg==");
    RValue_Free(&v);
}
