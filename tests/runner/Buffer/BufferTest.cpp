// Byte buffers: the kinds' rules at the end of the block, alignment and its
// phase across wraps, typed access, raw access, files and half floats.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "runner/Buffer/Buffer.h"
#include "runner/Code/RValue.h"
#include "runner/Code/RefString.h"
#include "runner/Platform/MemoryManager.h"
#include "tests/runner/IO/FileAreaFixture.h"

namespace {

// A value cell that releases what it holds.
struct Value {
    // Each constructor puts a real number in here first, so RValue_SetString and the freeing in
    // the destructor meet an initialised cell.
    RValue v;
    Value() { RValue_FromReal(&v, 0.0); }
    explicit Value(double d) { RValue_FromReal(&v, d); }
    explicit Value(const char* text) {
        RValue_FromReal(&v, 0.0);
        RValue_SetString(&v, text);
    }
    ~Value() { RValue_FreeIfCounted(&v); }
    // A copy would share the string pointer with the original, and both destructors would then
    // release it.
    Value(const Value&) = delete;
    Value& operator=(const Value&) = delete;
    uint32_t Kind() const { return RValue_Kind(&v); }
    // Reads the string pointer without looking at the kind, so call it just after a read that gave
    // a text.
    std::string Text() const { return RefCountedString_Text(v.pRefString); }
    // The number a read gave, whatever its kind.
    double Number() const {
        // An int64 becomes a double here, which is exact up to 2^53. A kind other than the two
        // integers is taken as a real, so a cell holding a text gives a meaningless number.
        switch (Kind()) {
            case VALUE_INT32: return v.v32;
            case VALUE_INT64: return double(v.v64);
            default: return v.val;
        }
    }
};

// The explicit length keeps zero bytes in the result. Nothing checks n against the block, so n
// must not exceed m_Size.
std::string Bytes(const IBuffer& b, uint32_t n) { return std::string(reinterpret_cast<const char*>(b.m_pData), n); }

TEST(Buffer, TheKindsFollowTheirRulesAtTheEnd) {
    // One row of the table: the buffer to build and the steps to run on it. The check sees a new
    // buffer with the position at 0 and must not destroy it.
    struct Case {
        const char* name;
        int32_t kind, size, alignment;
        std::function<void(IBuffer&)> check;
    };
    const std::vector<Case> cases = {
        {"grow from 0 with one byte becomes 4 bytes", buffer_grow, 0, 1,
         [](IBuffer& b) {
             // An empty block starts growing at 4 rather than doubling 0, while the used size
             // counts just the one byte written.
             Value v(7);
             EXPECT_EQ(b.Write(eBuffer_U8, &v.v), 0);
             EXPECT_EQ(b.m_Size, 4u);
             EXPECT_EQ(b.m_UsedSize, 1u);
         }},
        {"grow of 1 doubles to hold a u32, then a text", buffer_grow, 1, 1,
         [](IBuffer& b) {
             // The u32 needs 4 bytes, so 1 doubles to 2 and then 4. The text needs 6 with its
             // terminator, so 4 doubles to 8.
             Value n(0x01020304), t("hello");
             EXPECT_EQ(b.Write(eBuffer_U32, &n.v), 0);
             EXPECT_EQ(b.m_Size, 4u);
             b.Seek(0, 0);
             EXPECT_EQ(b.Write(eBuffer_String, &t.v), 0);
             EXPECT_EQ(b.m_Size, 8u);
             EXPECT_EQ(Bytes(b, 6), std::string("hello\0", 6));
         }},
        {"alignment 4 puts a u32 after a u8 at 4", buffer_fixed, 16, 4,
         [](IBuffer& b) {
             // After the u8 the position is 1, which rounds up to 4. The three skipped bytes keep
             // their zeros, yet they count as used: the end is 8, not 5.
             Value one(0xAA), word(0x11223344);
             EXPECT_EQ(b.Write(eBuffer_U8, &one.v), 0);
             EXPECT_EQ(b.Write(eBuffer_U32, &word.v), 0);
             EXPECT_EQ(b.m_UsedSize, 8u);
             EXPECT_EQ(Bytes(b, 8), std::string("\xAA\0\0\0\x44\x33\x22\x11", 8));
         }},
        {"wrap keeps the alignment continuous through its phase", buffer_wrap, 6, 4,
         [](IBuffer& b) {
             // The second write puts 05 06 at 4 and 5, wraps, and puts 07 08 at 0 and 1. The phase
             // becomes 6 % 4 = 2, so position 2 counts as 4 and is already aligned. The third
             // write therefore starts at 2, fills up to 5 and wraps again, which brings the phase
             // to (2 + 6) % 4 = 0.
             Value a(0x04030201), c(0x08070605);
             EXPECT_EQ(b.Write(eBuffer_U32, &a.v), 0);
             EXPECT_EQ(b.Write(eBuffer_U32, &c.v), 0);
             EXPECT_EQ(b.m_Position, 2u);
             EXPECT_EQ(b.m_AlignmentPhase, 2u);
             EXPECT_EQ(Bytes(b, 6), std::string("\x07\x08\x03\x04\x05\x06", 6));
             EXPECT_EQ(b.Write(eBuffer_U32, &a.v), 0);
             EXPECT_EQ(Bytes(b, 6), std::string("\x07\x08\x01\x02\x03\x04", 6));
             EXPECT_EQ(b.m_Position, 0u);
         }},
        {"fixed refuses what does not fit and reads -3 past its end", buffer_fixed, 4, 1,
         [](IBuffer& b) {
             // A refused write leaves no partial bytes: 1 + 4 passes the end at 4, and the block
             // stays zero. A failed read stores -3 in the value and does not move the position.
             Value word(1), out;
             b.Seek(0, 1);
             EXPECT_EQ(b.Write(eBuffer_U32, &word.v), -2);
             EXPECT_EQ(Bytes(b, 4), std::string(4, '\0'));
             b.Seek(0, 3);
             EXPECT_EQ(b.Read(eBuffer_U16, &out.v), -1);
             EXPECT_EQ(out.Number(), -3.0);
             EXPECT_EQ(b.m_Position, 3u);
             b.Seek(0, 4);
             EXPECT_EQ(b.Write(eBuffer_U8, &word.v), -2);
         }},
        {"a text without terminator reads to the end and steps past it", buffer_fixed, 4, 1,
         [](IBuffer& b) {
             // The read steps over the text and one terminator whether or not there was one, so
             // the position ends at 4 + 1 = 5, beyond the size of 4.
             std::memcpy(b.m_pData, "abcd", 4);
             Value out;
             EXPECT_EQ(b.Read(eBuffer_String, &out.v), 0);
             EXPECT_EQ(out.Text(), "abcd");
             EXPECT_EQ(b.m_Position, 5u);
         }},
        {"peek outside the block leaves the value alone", buffer_fixed, 2, 1,
         [](IBuffer& b) {
             // The largest int64 offset is there because adding the value's size to it would
             // overflow in a careless range check. The Poke needs bytes 1 and 2 of a 2-byte block,
             // so it is dropped whole and the used size stays 0.
             Value out(42);
             b.Peek(0, eBuffer_U32, &out.v);
             EXPECT_EQ(out.Number(), 42.0);
             b.Peek(-1, eBuffer_U8, &out.v);
             EXPECT_EQ(out.Number(), 42.0);
             b.Peek(std::numeric_limits<int64_t>::max(), eBuffer_U8, &out.v);
             EXPECT_EQ(out.Number(), 42.0);
             Value big(7);
             b.Poke(1, eBuffer_U16, &big.v);
             EXPECT_EQ(b.m_UsedSize, 0u);
         }},
        {"seek from the end counts back and stops at 0", buffer_fixed, 10, 1,
         [](IBuffer& b) {
             // Base 2 subtracts the offset from the size, 10 - 3 = 7. Base 0 has no upper limit,
             // so 1000 stands in a block of 10. An unknown base such as 7 leaves the position
             // alone and returns it.
             EXPECT_EQ(b.Seek(2, 3), 7);
             EXPECT_EQ(b.Seek(2, 20), 0);
             EXPECT_EQ(b.Seek(1, -5), 0);
             EXPECT_EQ(b.Seek(0, 1000), 1000);
             EXPECT_EQ(b.Seek(7, 1), 1000);
         }},
        {"booleans read the stored byte as it is", buffer_fixed, 4, 1,
         [](IBuffer& b) {
             // The 2 is poked in as a u8 because writing it as a bool would store 1.
             Value two(2), out;
             b.Poke(0, eBuffer_U8, &two.v);
             b.Peek(0, eBuffer_Bool, &out.v);
             EXPECT_EQ(out.Kind(), uint32_t(VALUE_INT32));
             EXPECT_EQ(out.Number(), 2.0);
         }},
        {"wrap of size 0 has nothing to wrap round", buffer_wrap, 0, 4,
         [](IBuffer& b) {
             // With no bytes there is no remainder to take, so each call has to give up before
             // dividing by the size. The -3 left by the failed read is still there at the end,
             // which shows that the Peek did not touch the value.
             Value v(1), out(5);
             EXPECT_EQ(b.Write(eBuffer_U8, &v.v), -2);
             EXPECT_EQ(b.Read(eBuffer_U8, &out.v), -1);
             EXPECT_EQ(out.Number(), -3.0);
             EXPECT_EQ(b.Seek(1, 9), 0);
             char bytes[4];
             EXPECT_EQ(b.WriteMemory("abcd", 1, 4), 0);
             EXPECT_EQ(b.ReadMemory(bytes, 1, 4), 0);
             b.Poke(3, eBuffer_U32, &v.v);
             b.Peek(3, eBuffer_U32, &out.v);
             EXPECT_EQ(out.Number(), -3.0);
         }},
        {"growth past the largest size fails without writing", buffer_grow, 8, 1,
         [](IBuffer& b) {
             // Two bytes are left below the limit and each write wants four. The three calls
             // report this differently: -1 from Write, -2 from WriteRaw and 0 items from
             // WriteMemory.
             Value v(1);
             b.Seek(0, kBufferMaxSize - 2);
             EXPECT_EQ(b.Write(eBuffer_U32, &v.v), -1);
             EXPECT_EQ(b.m_Size, 8u);
             EXPECT_EQ(b.WriteRaw(eBuffer_U8, "abcd", 4), -2);
             EXPECT_EQ(b.WriteMemory("abcd", 1, 4), 0);
             EXPECT_EQ(b.m_Size, 8u);
         }},
        {"raw writes: type 1 only, unaligned; grow doubles, others refuse", buffer_fixed, 4, 4,
         [](IBuffer& b) {
             // The raw write starts at 1 although the alignment is 4. The next one would need 3 +
             // 2 = 5 bytes of 4, so neither of its bytes is stored.
             EXPECT_EQ(b.WriteRaw(eBuffer_S8, "ab", 2), -4);
             b.Seek(0, 1);
             EXPECT_EQ(b.WriteRaw(eBuffer_U8, "ab", 2), 0);
             EXPECT_EQ(b.m_Position, 3u);
             EXPECT_EQ(b.WriteRaw(eBuffer_U8, "cd", 2), -2);
             EXPECT_EQ(Bytes(b, 4), std::string("\0ab\0", 4));
         }},
        {"memory writes cut at the end of a fixed buffer and wrap in a wrap buffer", buffer_wrap, 4, 1,
         [](IBuffer& b) {
             // From position 3 the five bytes go to 3, 0, 1, 2 and 3 again, so '!' replaces 'w'
             // and the position ends at 0. Reading five from 2 takes the same path round and sees
             // 'z' twice.
             b.Seek(0, 3);
             EXPECT_EQ(b.WriteMemory("wxyz!", 1, 5), 5);
             EXPECT_EQ(Bytes(b, 4), "xyz!");
             EXPECT_EQ(b.m_Position, 0u);
             char out[6] = {};
             b.Seek(0, 2);
             EXPECT_EQ(b.ReadMemory(out, 1, 5), 5);
             EXPECT_STREQ(out, "z!xyz");
             // Two of the three bytes fit from position 2. That leaves the position at the end, so
             // the following read gets 0 items.
             IBuffer* fixed = new Buffer_Standard(4, buffer_fixed, 1);
             fixed->Seek(0, 2);
             EXPECT_EQ(fixed->WriteMemory("abc", 1, 3), 2);
             EXPECT_EQ(fixed->ReadMemory(out, 1, 3), 0);
             fixed->Destroy(1);
         }},
        {"resize keeps the bytes and resets a position past the end", buffer_grow, 8, 1,
         [](IBuffer& b) {
             // The write leaves the position at 8, which is outside the new block of 4 and so goes
             // back to 0, and the used size is cut to 4. Growing to 6 adds zero bytes, not the old
             // 'e' and 'f'. A negative size changes nothing.
             EXPECT_EQ(b.WriteMemory("abcdefgh", 1, 8), 8);
             b.Resize(4);
             EXPECT_EQ(b.m_Size, 4u);
             EXPECT_EQ(b.m_Position, 0u);
             EXPECT_EQ(b.m_UsedSize, 4u);
             b.Resize(6);
             EXPECT_EQ(Bytes(b, 6), std::string("abcd\0\0", 6));
             b.Resize(-1);
             EXPECT_EQ(b.m_Size, 6u);
         }},
        {"strings through the scratch value", buffer_grow, 0, 1,
         [](IBuffer& b) {
             // A null text does not come back as an empty string: the second read gives one byte
             // with the value 4. Callers own the strings from ReadString and free them with
             // VN_FREE. The scratch cell must end undefined, so that it holds on to no text
             // between calls.
             EXPECT_EQ(b.WriteString("one"), 0);
             EXPECT_EQ(b.WriteString(nullptr), 0);
             b.Seek(0, 0);
             char* one = b.ReadString();
             char* four = b.ReadString();
             EXPECT_STREQ(one, "one");
             EXPECT_STREQ(four, "\x04");
             VN_FREE(one);
             VN_FREE(four);
             EXPECT_EQ(RValue_Kind(&b.m_Scratch), uint32_t(VALUE_UNDEFINED));
         }},
    };
    // The checks are void lambdas, so a fatal assertion in one returns from the lambda alone and
    // Destroy is still reached. The trace names the row that failed.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IBuffer* b = new Buffer_Standard(c.size, c.kind, c.alignment);
        c.check(*b);
        b->Destroy(1);
    }
}

TEST(Buffer, AlignmentRoundsUpToAPowerOfTwo) {
    // Pairs of requested and resulting alignment. Zero and negative requests become 1, others
    // round up to a power of two, and 1024 is the ceiling, so 5000 also gives 1024.
    const int32_t requests[][2] = {{0, 1}, {1, 1}, {3, 4}, {4, 4}, {600, 1024}, {5000, 1024}, {-7, 1}};
    for (const auto& r : requests) {
        Buffer_Standard b(8, buffer_fixed, r[0]);
        EXPECT_EQ(b.m_Alignment, uint32_t(r[1])) << r[0];
        // The block's address has to be aligned as well, since the write rules align just the
        // offset within it.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(b.m_pData) % b.m_Alignment, 0u);
    }
}

TEST(Buffer, TheFastKindReadsAndWritesUnsignedBytesOnly) {
    Buffer_Fast fast(2, 1);
    Buffer_Standard standard(2, buffer_fixed, 1);
    // 0x1FF does not fit a byte, so both kinds must store its low eight bits, 255.
    Value v(0x1FF), out(9);
    EXPECT_EQ(fast.Write(eBuffer_S8, &v.v), -4);
    EXPECT_EQ(fast.Write(eBuffer_U8, &v.v), 0);
    EXPECT_EQ(standard.Write(eBuffer_U8, &v.v), 0);
    fast.Seek(0, 0);
    standard.Seek(0, 0);
    // An unsupported type gives -4 and also clears the value, here from 9 to 0.
    EXPECT_EQ(fast.Read(eBuffer_S8, &out.v), -4);
    EXPECT_EQ(out.Number(), 0.0);
    EXPECT_EQ(fast.Read(eBuffer_U8, &out.v), 0);
    // The same byte comes back as a real from the fast kind and as an int32 from the standard one,
    // so the two are not interchangeable for code that looks at the kind.
    EXPECT_EQ(out.Kind(), uint32_t(VALUE_NUMBER));
    EXPECT_EQ(out.Number(), 255.0);
    EXPECT_EQ(standard.Read(eBuffer_U8, &out.v), 0);
    EXPECT_EQ(out.Kind(), uint32_t(VALUE_INT32));
    fast.Seek(0, 2);
    EXPECT_EQ(fast.Write(eBuffer_U8, &v.v), -2);
    // At the end of the block the fast kind's read gives -2, where the standard kind gives -1.
    EXPECT_EQ(fast.Read(eBuffer_U8, &out.v), -2);
    fast.Poke(1, eBuffer_U8, &v.v);
    EXPECT_EQ(fast.m_UsedSize, 2u);
    fast.Peek(2, eBuffer_U8, &out.v);
    EXPECT_EQ(out.Number(), 0.0);
    fast.Peek(1, eBuffer_U8, &out.v);
    EXPECT_EQ(out.Number(), 255.0);
}

TEST(Buffer, ValuesKeepTheirBitsAndKinds) {
    // A number, the little-endian bytes it must become, and what reading them gives. Integers keep
    // their low bits: 300 - 256 = 44, and -1 as a u16 is 65535. A u32 reads back as an int64
    // because 4294967295 does not fit an int32.
    struct Case {
        int32_t type;
        double written;
        const char* bytes;
        uint32_t kind;
        double read;
    } cases[] = {
        {eBuffer_U8, 300, "\x2C", VALUE_INT32, 44},
        {eBuffer_S8, -2, "\xFE", VALUE_INT32, -2},
        {eBuffer_U16, -1, "\xFF\xFF", VALUE_INT32, 65535},
        {eBuffer_S16, -300, "\xD4\xFE", VALUE_INT32, -300},
        {eBuffer_U32, -1, "\xFF\xFF\xFF\xFF", VALUE_INT64, 4294967295.0},
        {eBuffer_S32, -5, "\xFB\xFF\xFF\xFF", VALUE_INT32, -5},
        {eBuffer_F16, 1.0, "\x00\x3C", VALUE_NUMBER, 1.0},
        {eBuffer_F32, 0.5, "\x00\x00\x00\x3F", VALUE_NUMBER, 0.5},
        {eBuffer_F64, -2.0, "\0\0\0\0\0\0\0\xC0", VALUE_NUMBER, -2.0},
        {eBuffer_Bool, 0.7, "\x01", VALUE_INT32, 1},
        {eBuffer_U64, 1099511627776.0, "\0\0\0\0\0\x01\0\0", VALUE_INT64, 1099511627776.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        Buffer_Standard b(16, buffer_fixed, 1);
        Value in(c.written), out;
        ASSERT_EQ(b.Write(c.type, &in.v), 0);
        // The length has to come from the type, because several of the expected byte strings
        // contain zeros and would end early as C strings.
        const size_t n = size_t(Buffer_DataTypeSize(c.type));
        EXPECT_EQ(b.m_Position, n);
        EXPECT_EQ(Bytes(b, uint32_t(n)), std::string(c.bytes, n));
        b.Seek(0, 0);
        ASSERT_EQ(b.Read(c.type, &out.v), 0);
        EXPECT_EQ(out.Kind(), c.kind);
        EXPECT_EQ(out.Number(), c.read);
        // Peek reads the value where it lies, also in the block's last bytes.
        Buffer_Standard tail(16, buffer_fixed, 1);
        // The value occupies the last n bytes, for example offset 14 for a u16, so a Peek that
        // demanded or touched more than n bytes would fail here.
        tail.Seek(0, int64_t(16 - n));
        ASSERT_EQ(tail.Write(c.type, &in.v), 0);
        Value peeked;
        tail.Peek(int64_t(16 - n), c.type, &peeked.v);
        EXPECT_EQ(peeked.Kind(), c.kind);
        EXPECT_EQ(peeked.Number(), c.read);
    }
    Buffer_Standard b(16, buffer_fixed, 1);
    Value text("abc"), out(1);
    // Unlike a string, a text is stored without a terminator, so the position is 3 and not 4. The
    // Peek at the end stops at the zero byte that follows in the block.
    EXPECT_EQ(b.Write(eBuffer_Text, &text.v), 0);
    EXPECT_EQ(b.m_Position, 3u);
    EXPECT_EQ(b.Write(99, &text.v), -1);
    // An unknown type gives -1 like a read past the end, but the value becomes 0 rather than -3.
    EXPECT_EQ(b.Read(99, &out.v), -1);
    EXPECT_EQ(out.Number(), 0.0);
    b.Peek(0, eBuffer_Text, &out.v);
    EXPECT_EQ(out.Text(), "abc");
}

// --- random sequences against a byte-at-a-time model ---------------------------

// The buffer rules written out one byte and one step at a time.
struct Model {
    std::vector<uint8_t> data;
    // The phase is the sum, modulo the alignment, of the block lengths passed by wrapping.
    // Position plus phase therefore behaves like an offset in an endless stream, and that sum is
    // what gets aligned.
    int64_t size, alignment, kind, position = 0, used = 0, phase = 0;

    Model(int64_t s, int64_t k, int64_t a) : data(size_t(s)), size(s), alignment(a), kind(k) {}
    bool Wrap() const { return kind == buffer_wrap; }
    void Align() {
        // Rounds position + phase up and takes the phase off again. With size 6, alignment 4 and
        // position 5 this gives 8, then the loop makes it position 2 with phase 2, and 2 + 2 is
        // still a multiple of 4. It is a loop because an alignment of 1024 can pass a small block
        // many times.
        position = (position + phase + alignment - 1) / alignment * alignment - phase;
        while (Wrap() && size > 0 && position >= size) {
            position -= size;
            phase = (phase + size) % alignment;
        }
    }
    void Step() {
        ++position;
        // Testing for equality is enough because Align has already brought a wrap position below
        // the size. The other kinds may rest at the size.
        if (Wrap() && position == size) {
            position = 0;
            phase = (phase + size) % alignment;
        }
    }
    // The cap matters after a shrink, when the old used size can be larger than the block.
    void Use(int64_t end) { used = std::min(std::max(used, end), size); }
    void Resize(int64_t n) {
        data.resize(size_t(n), 0);
        size = n;
        // The phase goes with the position, since it has no meaning without the wraps that led
        // there.
        if (position >= size) position = phase = 0;
        Use(position);
    }
    int Write(int32_t type, const std::vector<uint8_t>& bytes) {
        // Aligning comes before the checks and is not undone, so even a refused write can move the
        // position.
        Align();
        // This comes before the type check, so an unknown type at the end of a fixed buffer gives
        // -2 and not -1. A growing buffer passes, as it can make room.
        if ((kind != buffer_grow && !Wrap() && position >= size) || (Wrap() && size == 0)) return -2;
        if (type < 1 || type > 13) return -1;
        const int64_t n = int64_t(bytes.size());
        if (!Wrap() && position + n > size) {
            if (kind != buffer_grow) return -2;
            // An empty text can get here too when the position is beyond the block. At position 8
            // with size 4 the block doubles to 8, Resize finds the position at the end, and it
            // goes back to 0.
            int64_t grown = size == 0 ? 4 : size;
            while (grown < position + n) grown *= 2;
            Resize(grown);
        }
        int64_t highest = used;
        for (uint8_t byte : bytes) {
            data[size_t(position)] = byte;
            // Taken before Step, which may send the position back to 0. Four bytes written from 4
            // in a wrap block of 6 reach 6 here, although the position ends at 2.
            highest = std::max(highest, position + 1);
            Step();
        }
        // Round the end the highest byte written counts; elsewhere the
        // position (after aligning, even for an empty text).
        Use(Wrap() && !bytes.empty() ? highest : position);
        return 0;
    }
    // The bytes a read takes (empty for a failed read), -1 or 0 in *status.
    std::vector<uint8_t> Read(int32_t type, int* status) {
        Align();
        *status = -1;
        // Reading does not grow a buffer, so a growing one fails at its end like a fixed one.
        if ((!Wrap() && position >= size) || size == 0) return {};
        if (type == eBuffer_String || type == eBuffer_Text) {
            std::vector<uint8_t> text;
            // The scan stops at the end of the block even for the wrap kind. The position can then
            // be one past the size, and the next Align folds it back.
            for (int64_t p = position; p < size && data[size_t(p)] != 0; ++p) text.push_back(data[size_t(p)]);
            position += int64_t(text.size()) + 1;
            *status = 0;
            return text;
        }
        const int64_t n = Buffer_DataTypeSize(type);
        // Checked before a byte is taken, so a failed read moves the position no further than its
        // alignment did.
        if ((!Wrap() && position + n > size) || n == 0) return {};
        std::vector<uint8_t> bytes;
        for (int64_t i = 0; i < n; ++i) {
            bytes.push_back(data[size_t(position)]);
            Step();
        }
        *status = 0;
        return bytes;
    }
    int64_t Seek(int32_t base, int64_t offset) {
        if (base == 0) {
            phase = 0;
            // A wrap position may also lie beyond the block after this, until the next Align
            // reduces it.
            position = std::max<int64_t>(offset, 0);
        } else if (base == 2) {
            phase = 0;
            position = size - std::min(std::max<int64_t>(offset, 0), size);
        } else if (base == 1) {
            int64_t p = position + offset;
            if (Wrap()) {
                // Without this case the loops below would not end, as adding or subtracting 0
                // changes nothing.
                if (size == 0) {
                    p = 0;
                } else {
                    while (p < 0) {
                        // Undoes one wrap. With size 6, alignment 4 and phase 0, going from 1 back
                        // by 2 gives position 5 and phase 2, and 5 + 2 = 7 has the same remainder
                        // as -1. Adding the alignment first keeps the left side of the remainder
                        // positive.
                        phase = (alignment + phase - size % alignment) % alignment;
                        p += size;
                    }
                    while (p >= size) {
                        p -= size;
                        phase = (phase + size) % alignment;
                    }
                }
            } else {
                p = std::max<int64_t>(p, 0);
            }
            position = p;
        }
        return position;
    }
    // Takes no account of alignment and does not move the position. Outside the wrap kind a value
    // that does not fit is dropped whole, even in a growing buffer.
    void Poke(int64_t offset, const std::vector<uint8_t>& bytes) {
        if (offset < 0) return;
        if (Wrap()) {
            if (size == 0) return;
            offset %= size;
            for (size_t i = 0; i < bytes.size(); ++i) data[size_t((offset + int64_t(i)) % size)] = bytes[i];
        } else {
            if (offset + int64_t(bytes.size()) > size) return;
            for (size_t i = 0; i < bytes.size(); ++i) data[size_t(offset) + i] = bytes[i];
        }
        // For a wrapped value the end lies past the block and Use caps it: 4 bytes at offset 4 of
        // 6 mark all 6 as used.
        Use(offset + int64_t(bytes.size()));
    }
};

// The bytes the engine should store for a value of the test's forms.
std::vector<uint8_t> Encoded(int32_t type, double number, const std::string& text) {
    if (type == eBuffer_String || type == eBuffer_Text) {
        std::vector<uint8_t> out(text.begin(), text.end());
        if (type == eBuffer_String) out.push_back(0);
        return out;
    }
    uint64_t bits = 0;
    if (type == eBuffer_F16) {
        // Uses the engine's own conversion, so the random test checks where a half is stored,
        // while its rounding is left to the Half tests.
        bits = Half_FromFloat(number);
    } else if (type == eBuffer_F32) {
        const float f = float(number);
        uint32_t u;
        std::memcpy(&u, &f, 4);
        bits = u;
    } else if (type == eBuffer_F64) {
        std::memcpy(&bits, &number, 8);
    } else if (type == eBuffer_Bool) {
        bits = number > 0.5 ? 1 : 0;
    } else {
        // Going through int64 cuts the fraction towards zero and gives negative numbers their
        // two's complement bits. For -300 as an s16 the loop below takes the low two bytes, D4 and
        // FE.
        bits = uint64_t(int64_t(number));
    }
    std::vector<uint8_t> out;
    // Shifting puts the low byte first whatever the byte order of the machine.
    for (int i = 0; i < Buffer_DataTypeSize(type); ++i) out.push_back(uint8_t(bits >> (8 * i)));
    return out;
}

TEST(Buffer, RandomSequencesMatchAByteAtATimeModel) {
    // The fixed seed makes a failing sequence come up again in the next run of the same build.
    std::mt19937 random(20261217);
    const int32_t kinds[] = {buffer_fixed, buffer_grow, buffer_wrap, buffer_vbuffer};
    const int32_t alignments[] = {1, 2, 4, 8, 16, 1024};
    for (int sequence = 0; sequence < 400; ++sequence) {
        const int32_t kind = kinds[random() % 4];
        // From 0 to 23 bytes, so that empty blocks, ends and repeated wraps come up often within
        // 60 steps.
        const int32_t size = int32_t(random() % 24);
        const int32_t alignment = alignments[random() % 6];
        Buffer_Standard b(size, kind, alignment);
        Model m(size, kind, alignment);
        for (int op = 0; op < 60; ++op) {
            SCOPED_TRACE("sequence " + std::to_string(sequence) + " op " + std::to_string(op) + " kind " +
                         std::to_string(kind) + " size " + std::to_string(size) + " align " +
                         std::to_string(alignment));
            const int32_t type = int32_t(random() % 14);  // 0: an unknown code
            // Half of the numbers are eighths, which a double holds exactly, so they test the
            // cutting of fractions without rounding noise.
            const double number = double(int32_t(random() % 200000) - 100000) / ((random() % 2) ? 1.0 : 8.0);
            const std::string text(random() % 6, char('a' + random() % 26));
            Value in;
            if (type == eBuffer_String || type == eBuffer_Text) {
                RValue_SetString(&in.v, text.c_str());
            } else {
                RValue_SetReal(&in.v, number);
            }
            switch (random() % 5) {
                case 0:
                case 1: {
                    const int expected = m.Write(type, Encoded(type, number, text));
                    ASSERT_EQ(b.Write(type, &in.v), expected);
                    break;
                }
                case 2: {
                    int status = 0;
                    const std::vector<uint8_t> bytes = m.Read(type, &status);
                    Value out;
                    ASSERT_EQ(b.Read(type, &out.v), status);
                    if (status == 0 && (type == eBuffer_String || type == eBuffer_Text)) {
                        EXPECT_EQ(out.Text(), std::string(bytes.begin(), bytes.end()));
                    } else if (status == 0) {
                        // Turns the model's bytes into a value by peeking at them in a block of
                        // just their size. The raw 64 bits are compared because random bytes can
                        // form a NaN, which is not equal to itself.
                        Value again;
                        Buffer_Standard copy(int32_t(bytes.size()), buffer_fixed, 1);
                        std::memcpy(copy.m_pData, bytes.data(), bytes.size());
                        copy.Peek(0, type, &again.v);
                        EXPECT_EQ(out.Kind(), again.Kind());
                        EXPECT_EQ(out.v.v64, again.v.v64);
                    } else if (type >= 1 && type <= 13) {
                        EXPECT_EQ(out.Number(), -3.0);
                    }
                    break;
                }
                case 3: {
                    // Base 3 is unknown and must change nothing on either side.
                    const int32_t base = int32_t(random() % 4);
                    const int64_t offset = int64_t(random() % 80) - 30;
                    ASSERT_EQ(b.Seek(base, offset), m.Seek(base, offset));
                    break;
                }
                default: {
                    const int64_t offset = int64_t(random() % 40) - 4;
                    // The model skips the unknown type, and the comparison below then shows that
                    // the engine's Poke left everything alone.
                    if (type >= 1 && type <= 13) m.Poke(offset, Encoded(type, number, text));
                    b.Poke(offset, type, &in.v);
                    break;
                }
            }
            // The full state is compared after each step, whatever the step returned. These are
            // fatal because once the two differ, later steps say nothing. The block is compared
            // whole, including bytes beyond the used size.
            ASSERT_EQ(b.m_Size, uint64_t(m.size));
            ASSERT_EQ(b.m_Position, uint64_t(m.position));
            ASSERT_EQ(b.m_UsedSize, uint64_t(m.used));
            ASSERT_EQ(b.m_AlignmentPhase, uint64_t(m.phase));
            ASSERT_EQ(Bytes(b, b.m_Size), std::string(m.data.begin(), m.data.end()));
        }
    }
}

// --- half floats ------------------------------------------------------------------

TEST(Half, EveryHalfThatIsANumberRoundTrips) {
    for (uint32_t h = 0; h < 0x10000; ++h) {
        // An exponent of all ones with a nonzero fraction. Such values must stay NaN but need not
        // keep their exact bits, whereas both infinities and both zeros must round trip.
        const bool nan = (h & 0x7C00u) == 0x7C00u && (h & 0x3FFu) != 0;
        if (nan) {
            EXPECT_TRUE(std::isnan(Half_ToFloat(uint16_t(h))));
            continue;
        }
        ASSERT_EQ(Half_FromFloat(Half_ToFloat(uint16_t(h))), h) << std::hex << h;
    }
}

TEST(Half, ConversionsRoundAndSaturateAsSpecified) {
    struct Case {
        // 65504 is the largest finite half. 65520 lies midway to the next step, 65536, and becomes
        // infinity. 1 + 2^-11 lies midway between 0x3C00 and 0x3C01 and gives the odd one, so ties
        // round away from zero and not to even.
        double value;
        uint16_t half;
    } cases[] = {
        {1.0, 0x3C00},
        {65504.0, 0x7BFF},
        {65520.0, 0x7C00},
        {70000.0, 0x7C00},
        {std::ldexp(1.0, -24), 0x0001},
        {std::ldexp(1.0, -46), 0x0000},
        {1.0 + std::ldexp(1.0, -11), 0x3C01},
        {-2.0, 0xC000},
        {std::numeric_limits<double>::infinity(), 0x7C00},
        {-std::numeric_limits<double>::infinity(), 0xFC00},
        {std::numeric_limits<double>::quiet_NaN(), 0x7E00},
        {-std::numeric_limits<double>::quiet_NaN(), 0xFE00},
        // Below 2^-40 the shift passes 32 bits: nothing is left, sign kept.
        {std::ldexp(1.0, -41), 0x0000},
        {std::ldexp(1.0, -100), 0x0000},
        {-std::ldexp(1.0, -60), 0x8000},
        {1e-45, 0x0000},
        {0.0, 0x0000},
        {-0.0, 0x8000},
    };
    for (const Case& c : cases) EXPECT_EQ(Half_FromFloat(c.value), c.half) << c.value;
    EXPECT_EQ(Half_ToFloat(0x7C00), std::numeric_limits<float>::infinity());
    EXPECT_EQ(Half_ToFloat(0x0001), std::ldexp(1.0f, -24));
}

// --- files -------------------------------------------------------------------------

class BufferFiles : public file_area_test::FileAreaTest {};

// The arguments after the name are an offset and a length, with -1 for everything up to the used
// end. Here 10 of 16 bytes are used, so a length of 20 from offset 4 is cut to 6.
TEST_F(BufferFiles, SaveWritesARangeOfTheUsedBytes) {
    Buffer_Standard b(16, buffer_fixed, 1);
    b.WriteMemory("0123456789", 1, 10);
    EXPECT_TRUE(b.Save("range.bin", 4, -1));
    EXPECT_EQ(ReadFile(save + "range.bin"), "456789");
    EXPECT_TRUE(b.Save("cut.bin", 4, 20));
    EXPECT_EQ(ReadFile(save + "cut.bin"), "456789");
    // An offset beyond the used bytes is moved to the last of them, 9, so one byte is still
    // written.
    EXPECT_TRUE(b.Save("clamped.bin", 40, 1));
    EXPECT_EQ(ReadFile(save + "clamped.bin"), "9");
    Buffer_Standard empty(8, buffer_fixed, 1);
    EXPECT_TRUE(empty.Save("empty.bin", 0, -1));
    EXPECT_EQ(ReadFile(save + "empty.bin"), "");
    // A failed save keeps the old file.
    win32::SetFileFault(win32::FileFault::Sync);
    // The save reports the failed sync, and the file must still hold the range from the first
    // save.
    EXPECT_FALSE(b.Save("range.bin", 0, -1));
    EXPECT_EQ(ReadFile(save + "range.bin"), "456789");
}

TEST_F(BufferFiles, LoadCopiesIntoEachKindWithinItsBlock) {
    WriteFile(save + "three.bin", "abc");
    Buffer_Standard fixed(10, buffer_fixed, 1);
    // The numbers are the offset in the file, the length and the offset in the buffer. From 8 just
    // two of the three bytes fit a block of 10.
    EXPECT_TRUE(fixed.Load("three.bin", 0, -1, 8));
    EXPECT_EQ(Bytes(fixed, 10), std::string(8, '\0') + "ab");
    EXPECT_EQ(fixed.m_UsedSize, 10u);
    Buffer_Standard grow(10, buffer_grow, 1);
    EXPECT_TRUE(grow.Load("three.bin", 0, -1, 8));
    // Loading grows the block to exactly 8 + 3 = 11 and does not double it as a write would.
    EXPECT_EQ(grow.m_Size, 11u);
    EXPECT_EQ(Bytes(grow, 11).substr(8), "abc");
    Buffer_Standard wrap(4, buffer_wrap, 1);
    // Skips 'a' in the file, and the target -1 wraps to 3, so 'b' lands at 3 and 'c' at 0.
    EXPECT_TRUE(wrap.Load("three.bin", 1, -1, -1));
    EXPECT_EQ(Bytes(wrap, 4), std::string("c\0\0b", 4));
    // Adding the file's length to this offset would overflow. The load still returns true, but the
    // block does not grow.
    EXPECT_TRUE(grow.Load("three.bin", 0, -1, std::numeric_limits<int64_t>::max()));
    EXPECT_EQ(grow.m_Size, 11u);
    EXPECT_TRUE(fixed.Load("three.bin", 0, -1, std::numeric_limits<int64_t>::max()));
    EXPECT_TRUE(fixed.Load("three.bin", 5, -1, 0));  // nothing to copy
    EXPECT_FALSE(fixed.Load("missing.bin", 0, -1, 0));
    EXPECT_FALSE(fixed.Load("https://example.invalid/x", 0, -1, 0));
    // The bundle when the save area has no such file.
    WriteFile(bundle + "bundled.bin", "zz");
    EXPECT_TRUE(fixed.Load("bundled.bin", 0, -1, 0));
    EXPECT_EQ(Bytes(fixed, 2), "zz");
}

}  // namespace
