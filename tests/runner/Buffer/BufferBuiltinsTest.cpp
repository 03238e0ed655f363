// Copying memory into buffers, base64 decoding into them, and the bodies of
// the digest, base64 and compression buffer builtins.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "runner/Buffer/Buffer.h"
#include "runner/Buffer/BufferBuiltins.h"
#include "runner/Code/Error.h"
#include "runner/Code/RefString.h"
#include "runner/Platform/MemoryManager.h"

namespace buffer_builtins_test {

// A stand-in buffer table: entered buffers are kept here until the test ends.
std::vector<IBuffer*> g_table;
// Stands in for the runner's table hook: the index returned is the buffer's position in g_table,
// which is what Named later looks up.
int32_t AddToTable(IBuffer* b) {
    g_table.push_back(b);
    return int32_t(g_table.size()) - 1;
}

// Swaps the global table hook for AddToTable during a test and owns both the buffers and the
// result values, so the tests free neither themselves.
class BufferBuiltinsTest : public testing::Test {
protected:
    void SetUp() override {
        // The hook is a global shared with other tests, so the former value is kept and put back
        // in TearDown, even when a test has set the hook to null.
        saved = g_BufferTableAdd;
        g_BufferTableAdd = AddToTable;
    }
    void TearDown() override {
        // Each entry is destroyed once here, whether it came from Make or from a builtin. A test
        // must not destroy a buffer that is in the table.
        for (IBuffer* b : g_table) b->Destroy(1);
        // Clearing makes the next test's indices start again at 0 and keeps destroyed pointers
        // from being freed twice.
        g_table.clear();
        g_BufferTableAdd = saved;
        for (RValue& v : results) RValue_FreeIfCounted(&v);
    }
    // Hands out a fresh undefined value that TearDown frees. Starting undefined lets a test see
    // whether a builtin wrote to its result at all.
    RValue& Result() {
        results.push_back(RValue{});
        RValue_InitUndefined(&results.back());
        return results.back();
    }
    // Makes a buffer already filled and entered in g_table. A capacity of -1 means the length of
    // bytes; a given capacity must be at least that long, because the copy is not bounded by it.
    static IBuffer* Make(int32_t kind, const std::string& bytes, int32_t capacity = -1) {
        auto* b = new Buffer_Standard(capacity < 0 ? int32_t(bytes.size()) : capacity, kind, 1);
        std::memcpy(b->m_pData, bytes.data(), bytes.size());
        // The bytes were copied past the buffer's own methods, so the used size has to be set by
        // hand; calls that work on the used range would otherwise see nothing.
        b->m_UsedSize = uint32_t(bytes.size());
        g_table.push_back(b);
        return b;
    }
    // Reads the whole capacity, not the used size, so untouched filler bytes show up in the
    // comparisons.
    static std::string Bytes(const IBuffer* b) {
        return std::string(reinterpret_cast<const char*>(b->m_pData), b->m_Size);
    }
    // The buffer a builtin's buffer ref names, or null for ref -1.
    static IBuffer* Named(const RValue& v) {
        EXPECT_EQ(RValue_Kind(&v), uint32_t(VALUE_REF));
        EXPECT_EQ(RValue_RefType(&v), kRefTypeBuffer);
        const int32_t i = RValue_RefIndex(&v);
        return i >= 0 && i < int32_t(g_table.size()) ? g_table[size_t(i)] : nullptr;
    }
    // Result returns references to elements, and tests hold several at once. A deque keeps them
    // valid as more are appended at the end, where a growing vector would not.
    std::deque<RValue> results;
    BufferTableAddFn saved = nullptr;
};

TEST_F(BufferBuiltinsTest, CopyMemoryToBufferRanges) {
    struct Case {
        const char* name;
        int32_t kind;
        int32_t capacity;
        int64_t sourceOffset, count, destinationOffset;
        bool mayGrow, destinationWraps, sourceWraps;
        // The expected return value: the position just after the last byte written, or -1 when
        // nothing could be copied. It may equal the capacity, as in the wrap case that writes
        // index 3 of 4 and returns 4, not 0.
        int64_t end;
        std::string bytes;  // the destination afterwards ('.' untouched)
        uint32_t used;
    };
    const std::string source = "abcdef";
    // In "wrap destination", three bytes from offset 2 of a 4-byte ring land at 2, 3 and 0, giving
    // "c.ab" and end 1, while the used size covers the whole ring. "wrap source" reads e, f, then
    // a, b. A negative destination offset of -3 becomes 0 in a fixed buffer, but -1 in a ring
    // means index 3. A grow buffer extends only when mayGrow is set; otherwise the copy is cut to
    // the capacity.
    const Case cases[] = {
        {"plain", buffer_fixed, 8, 0, 3, 1, false, false, false, 4, ".abc....", 4},
        {"negative count: all", buffer_fixed, 8, 2, -1, 0, false, false, false, 4, "cdef....", 4},
        {"cut at the end", buffer_fixed, 4, 0, 6, 2, false, false, false, 4, "..ab", 4},
        {"offset past the end", buffer_fixed, 4, 0, 2, 4, false, false, false, -1, "....", 0},
        {"negative destination offset", buffer_fixed, 4, 0, 2, -3, false, false, false, 2, "ab..", 2},
        {"negative source offset clamps", buffer_fixed, 4, -5, 1, 0, false, false, false, 1, "a...", 1},
        {"source offset past the source", buffer_fixed, 4, 6, 1, 0, false, false, false, -1, "....", 0},
        {"wrap destination", buffer_wrap, 4, 0, 3, 2, false, true, false, 1, "c.ab", 4},
        {"wrap negative offset", buffer_wrap, 4, 0, 1, -1, false, true, false, 4, "...a", 4},
        {"wrap source", buffer_fixed, 8, 4, 4, 0, false, false, true, 4, "efab....", 4},
        {"grow", buffer_grow, 2, 0, 3, 2, true, false, false, 5, "..abc", 5},
        {"grow not allowed", buffer_grow, 2, 0, 3, 1, false, false, false, 2, ".a", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Buffer_Standard b(c.capacity, c.kind, 1);
        // Filling with dots marks the bytes the copy must leave alone.
        std::memset(b.m_pData, '.', b.m_Size);
        const int64_t end = IBuffer::CopyMemoryToBuffer(&b, reinterpret_cast<const uint8_t*>(source.data()),
                                                        int64_t(source.size()), c.sourceOffset, c.count,
                                                        c.destinationOffset, c.mayGrow, c.destinationWraps,
                                                        c.sourceWraps);
        EXPECT_EQ(end, c.end);
        std::string got = Bytes(&b);
        // Bytes added by growth read as zeros: show them as untouched.
        for (char& ch : got)
            if (ch == 0) ch = '.';
        EXPECT_EQ(got, c.bytes);
        EXPECT_EQ(b.m_UsedSize, c.used);
    }
    Buffer_Standard b(4, buffer_fixed, 1);
    // A null buffer, a null source and an empty source each return -1 instead of reading anything.
    EXPECT_EQ(IBuffer::CopyMemoryToBuffer(nullptr, b.m_pData, 4, 0, 1, 0, false, false, false), -1);
    EXPECT_EQ(IBuffer::CopyMemoryToBuffer(&b, nullptr, 4, 0, 1, 0, false, false, false), -1);
    EXPECT_EQ(IBuffer::CopyMemoryToBuffer(&b, b.m_pData, 0, 0, 1, 0, false, false, false), -1);
}

TEST_F(BufferBuiltinsTest, Base64DecodeIntoBuffers) {
    // "QUJD" is "ABC".
    IBuffer* fixed = Make(buffer_fixed, std::string(4, '.'));
    // Three bytes are decoded at offset 2 of 4: the fixed buffer drops the "C", while the ring
    // below writes it at index 0.
    EXPECT_TRUE(fixed->Base64Decode("QUJD", 2, -1));
    EXPECT_EQ(Bytes(fixed), "..AB");
    IBuffer* wrap = Make(buffer_wrap, std::string(4, '.'));
    EXPECT_TRUE(wrap->Base64Decode("QUJD", 2, -1));
    EXPECT_EQ(Bytes(wrap), "C.AB");
    IBuffer* sized = Make(buffer_fixed, std::string(4, '.'));
    // The last argument caps the bytes copied; -1 takes all that were decoded.
    EXPECT_TRUE(sized->Base64Decode("QUJD", 0, 2));
    EXPECT_EQ(Bytes(sized), "AB..");
    // An early "=" decodes fewer bytes than the length promises: only those
    // are copied, nothing past them.
    IBuffer* grow = Make(buffer_grow, "", 0);
    // Eight characters could hold six bytes, but decoding stops at the first "=" with one. The
    // buffer must grow from 0 to 1, not to 6.
    EXPECT_TRUE(grow->Base64Decode("QQ=AQUJD", 0, -1));
    EXPECT_EQ(Bytes(grow), "A");
    EXPECT_EQ(grow->m_UsedSize, 1u);
    IBuffer* untouched = Make(buffer_fixed, std::string(4, '.'));
    // None of these gives a whole byte: an empty text, a bad first character, a lone character
    // worth six bits, and padding at the start. The call reports false and the buffer keeps its
    // bytes.
    for (const char* text : {"", "*QUJD", "Q", "=QUJ"}) EXPECT_FALSE(untouched->Base64Decode(text, 0, -1)) << text;
    EXPECT_FALSE(untouched->Base64Decode(nullptr, 0, -1));
    EXPECT_EQ(Bytes(untouched), "....");
}

TEST_F(BufferBuiltinsTest, DigestBuiltins) {
    IBuffer* b = Make(buffer_fixed, "abc");
    RValue& md5 = Result();
    BufferBuiltin_MD5(md5, b, 0, 3);
    EXPECT_STREQ(RValue_StringText(&md5), "900150983cd24fb0d6963f7d28e17f72");
    RValue& sha1 = Result();
    BufferBuiltin_SHA1(sha1, b, 0, 3);
    EXPECT_STREQ(RValue_StringText(&sha1), "a9993e364706816aba3e25717850c26c9cd0d89d");
    RValue& crc = Result();
    BufferBuiltin_CRC32(crc, b, 0, 3);
    // The bitwise complement of the usual CRC-32 of "abc", 0x352441C2, so the final inversion is
    // not applied. It exceeds the signed 32-bit range and must be converted as unsigned, or it
    // would come out negative.
    EXPECT_EQ(crc.val, 3403398717.0);
    RValue& text = Result();
    BufferBuiltin_Base64Encode(text, Make(buffer_fixed, "ab"), 0, -1);
    EXPECT_STREQ(RValue_StringText(&text), "YWI=");
    RValue& untouched = Result();
    BufferBuiltin_MD5(untouched, nullptr, 0, 3);
    // With a null buffer the builtin leaves the result as it was, not an empty string.
    EXPECT_EQ(RValue_Kind(&untouched), uint32_t(VALUE_UNDEFINED));
}

TEST_F(BufferBuiltinsTest, Base64DecodeBuiltins) {
    RValue& two = Result();
    BufferBuiltin_Base64Decode(two, "QUI=");
    IBuffer* made = Named(two);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->m_Kind, uint32_t(buffer_grow));
    EXPECT_EQ(Bytes(made), "AB");
    for (const char* text : {"", "*QUI="}) {
        RValue& none = Result();
        // Taken before the call to show that a text without decoded bytes enters no buffer in the
        // table, besides giving ref -1.
        const size_t before = g_table.size();
        BufferBuiltin_Base64Decode(none, text);
        EXPECT_EQ(RValue_RefIndex(&none), -1) << text;
        EXPECT_EQ(g_table.size(), before) << text;
    }
    // Without a buffer table nothing can be entered.
    g_BufferTableAdd = nullptr;
    RValue& noTable = Result();
    BufferBuiltin_Base64Decode(noTable, "QUI=");
    EXPECT_EQ(RValue_RefIndex(&noTable), -1);
    g_BufferTableAdd = AddToTable;

    IBuffer* into = Make(buffer_wrap, std::string(4, '.'));
    BufferBuiltin_Base64DecodeExt(into, "QUJD", 2);
    EXPECT_EQ(Bytes(into), "C.AB");
    // A null destination has no result to inspect; the call only has to return.
    BufferBuiltin_Base64DecodeExt(nullptr, "QUJD", 2);
}

TEST_F(BufferBuiltinsTest, CompressThenDecompress) {
    std::string data;
    // A repeating run of seven letters compresses well, which the size check below relies on.
    for (int i = 0; i < 1000; ++i) data += char('a' + i % 7);
    for (int32_t kind : {int32_t(buffer_fixed), int32_t(buffer_fast), int32_t(buffer_grow)}) {
        SCOPED_TRACE(kind);
        IBuffer* source = Make(kind, data);
        RValue& packed = Result();
        BufferBuiltin_Compress(packed, source, 0, -1);
        IBuffer* z = Named(packed);
        ASSERT_NE(z, nullptr);
        EXPECT_EQ(z->m_Kind, uint32_t(kind));
        EXPECT_LT(z->m_Size, data.size());
        EXPECT_EQ(z->m_UsedSize, z->m_Size);
        // A fast buffer comes back positioned at its end and the other kinds at 0. Decompress
        // still restores all the data, so it does not start from the position.
        EXPECT_EQ(z->m_Position, kind == buffer_fast ? z->m_Size : 0u);
        RValue& unpacked = Result();
        BufferBuiltin_Decompress(unpacked, z);
        IBuffer* back = Named(unpacked);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(Bytes(back), data);
        EXPECT_EQ(back->m_Kind, uint32_t(kind));
    }
    RValue& garbage = Result();
    BufferBuiltin_Decompress(garbage, Make(buffer_fixed, "not a zlib stream"));
    EXPECT_EQ(RValue_RefIndex(&garbage), -1);
    RValue& empty = Result();
    // An empty range yields no stream at all, so the result is ref -1 and not a reference to an
    // empty buffer.
    BufferBuiltin_Compress(empty, Make(buffer_grow, "", 0), 0, -1);
    EXPECT_EQ(RValue_RefIndex(&empty), -1);

    // The error count is global and may already be above zero, so only the increase is checked.
    const int before = g_ErrorRaiseCount;
    RValue& bad = Result();
    BufferBuiltin_Compress(bad, nullptr, 0, -1);
    EXPECT_EQ(g_ErrorRaiseCount, before + 1);
    EXPECT_STREQ(g_LastErrorMessage, "Error in buffer_compress(): Illegal Buffer Index");
    EXPECT_EQ(RValue_RefIndex(&bad), -1);
    BufferBuiltin_Decompress(bad, nullptr);
    EXPECT_STREQ(g_LastErrorMessage, "Error in buffer_decompress(): Illegal Buffer Index");
}

}  // namespace buffer_builtins_test
