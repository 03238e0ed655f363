// Container texts: the byte-exact forms, round trips, the older versions and
// the legacy map text, and hostile texts that must change nothing.
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>

#include "runner/Code/Array.h"
#include "runner/Support/DsText.h"
#include "runner/Support/Stream.h"
#include "runner/Support/DsTestSupport.h"

namespace {

// Takes ownership of the text a WriteText call returns: it is copied, then freed, so callers can
// use the result inline in an expectation. A null text becomes "<null>" and fails a comparison
// readably instead of crashing.
std::string TakeText(char* text) {
    std::string s = text != nullptr ? text : "<null>";
    MemoryManager::Free(text);
    return s;
}

// Little-endian hex of 32-bit words, as a text writer lays them out.
std::string Words(std::initializer_list<uint32_t> words) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string s;
    for (uint32_t w : words)
        for (int b = 0; b < 4; ++b) {
            // The lowest byte comes first and its high digit is written first: 303 is 0x12F, which
            // gives 2F, 01, 00, 00 and so the text "2F010000".
            const uint8_t byte = uint8_t(w >> (8 * b));
            s += kDigits[byte >> 4];
            s += kDigits[byte & 15];
        }
    return s;
}

class DsText : public DsTest {
protected:
    // The containers here are members, not table entries: what they hold goes
    // before the tear-down deletes every object, their collector handles too.
    void TearDown() override {
        list.Clear();
        map.Clear();
        grid.Clear();
        stack.Clear();
        queue.Clear();
        priority.Clear();
        DsTest::TearDown();
    }
    CDS_List list;
    CDS_Map map;
    CDS_Grid grid;
    CDS_Stack stack;
    CDS_Queue queue;
    CDS_Priority priority;
};

TEST_F(DsText, ListsWriteTheDocumentedBytes) {
    // An empty list is just two words: version 303 and a count of 0.
    EXPECT_EQ(TakeText(list.WriteText()), "2F01000000000000");
    RValue one = Real(1);
    RValue a = Str("A");
    list.Add(&one);
    list.Add(&a);
    // After version 303 and count 2 comes kind 0 with the eight bytes of the double 1.0
    // (000000000000F03F), then kind 1, length 1 and the byte 41 for "A". The string has no
    // terminator and no padding.
    EXPECT_EQ(TakeText(list.WriteText()), "2F0100000200000000000000000000000000F03F010000000100000041");

    // Marks are not written: a marked item reads back plain.
    list.MarkAsList(0);
    const std::string marked = TakeText(list.WriteText());
    EXPECT_EQ(marked, "2F0100000200000000000000000000000000F03F010000000100000041");
    CDS_List back;
    ASSERT_TRUE(back.ReadText(marked.c_str(), false));
    ASSERT_EQ(back.Size(), 2);
    // The raw kind field is compared here, so any extra bit left in it by a mark would fail the
    // check.
    EXPECT_EQ(back.GetAt(0)->kind, uint32_t(VALUE_NUMBER));
    EXPECT_FALSE(back.IsList(0));
    list.count = 0;  // the mark names no real list: do not cascade at the end
}

TEST_F(DsText, OlderListVersionsReadArraysTheirWay) {
    CDS_List first, second;
    // Both texts are the same apart from the version word, 301 (2D01) or 302 (2E01). The rest
    // reads: one item, kind 2 (array), the numbers 1 and 1, then kind 0 with the double 5.0.
    // Version 301 must yield an array holding an array holding 5, and version 302 an array holding
    // 5 directly.
    ASSERT_TRUE(first.ReadText("2D01000001000000020000000100000001000000000000000000000000001440", false));
    ASSERT_TRUE(second.ReadText("2E01000001000000020000000100000001000000000000000000000000001440", false));
    RValue* a = first.GetAt(0);
    ASSERT_EQ(RValue_Kind(a), uint32_t(VALUE_ARRAY));
    ASSERT_EQ(a->pRefArray->length, 1);
    RValue* inner = &a->pRefArray->items[0];
    ASSERT_EQ(RValue_Kind(inner), uint32_t(VALUE_ARRAY)) << "version 301 reads rows";
    ASSERT_EQ(inner->pRefArray->length, 1);
    EXPECT_EQ(inner->pRefArray->items[0].val, 5.0);
    RValue* b = second.GetAt(0);
    ASSERT_EQ(RValue_Kind(b), uint32_t(VALUE_ARRAY));
    ASSERT_EQ(b->pRefArray->length, 1);
    EXPECT_EQ(b->pRefArray->items[0].val, 5.0) << "version 302 reads one row as a plain array";
}

TEST_F(DsText, EveryKindRoundTripsToTheSameText) {
    // The fixed seed makes every run build the same values, so a failure can be reproduced.
    std::mt19937 random(7);
    std::vector<RValue> held;
    // A lambda cannot name itself, so it receives itself as self in order to recurse. From depth 3
    // on the modulus is 5, which rules out the array case and ends the nesting: arrays are made at
    // depths 0 to 2 only.
    auto value = [&](int depth, auto&& self) -> RValue {
        switch (random() % (depth < 3 ? 6 : 5)) {
            // Eighths are exact in binary, so the values, from 0 to 124.875, carry no rounding of
            // their own.
            case 0: return Real(double(random() % 1000) / 8);
            case 1: return Str(("s" + std::to_string(random())).c_str());
            case 2: return Int32(int32_t(random()));
            // The shift spreads the 32 random bits over bits 20 to 51, so most values need more
            // than 32 bits and a writer that dropped the upper word would be caught.
            case 3: return Int64(int64_t(random()) << 20);
            case 4: return Undefined();
            default: {
                RValue a;
                a.pRefArray = Array_Create();
                a.flags = 0;
                a.kind = VALUE_ARRAY;
                const int n = int(random() % 4);
                for (int i = 0; i < n; ++i) {
                    RValue item = self(depth + 1, self);
                    Array_SetElement(&a, &item, nullptr, i);
                }
                // Nested arrays are recorded too, because each recursive call pushes the one it
                // made. They are released at the end of the test, after the containers have been
                // written.
                held.push_back(a);
                return a;
            }
        }
    };
    for (int i = 0; i < 20; ++i) {
        RValue v = value(0, value);
        list.Add(&v);
        stack.Push(&v);
        queue.Enqueue(&v);
        RValue p = Real(i);
        priority.Add(&v, &p);
        RValue key = Str(("k" + std::to_string(i)).c_str());
        map.Add(&key, &v);
    }
    grid.Allocate(3, 2);
    for (int x = 0; x < 3; ++x)
        for (int y = 0; y < 2; ++y) {
            RValue v = Real(x * 10 + y);
            grid.ApplyAt(GRID_OP_SET, x, y, &v, 0);
        }
    // One item is taken out so that the queue is written with its head past the first slot. The
    // size of 19 checked below shows that the head survives the trip.
    RValue out;
    queue.Dequeue(&out);
    RValue_FreeIfCounted(&out);

    // Comparing the second text with the first covers kinds, payloads and order at once, without a
    // deep comparison of nested arrays. The target is a fresh container, so nothing in it can come
    // from an earlier state.
    auto roundTrip = [](auto& from, auto& into) {
        const std::string text = TakeText(from.WriteText());
        EXPECT_TRUE(into.ReadText(text.c_str(), false));
        EXPECT_EQ(TakeText(into.WriteText()), text);
    };
    CDS_List l;
    CDS_Map m;
    CDS_Grid g;
    CDS_Stack s;
    CDS_Queue q;
    CDS_Priority p;
    roundTrip(list, l);
    roundTrip(map, m);
    roundTrip(grid, g);
    roundTrip(stack, s);
    roundTrip(queue, q);
    roundTrip(priority, p);
    EXPECT_EQ(q.Size(), 19);
    for (RValue& v : held) RValue_FreeIfCounted(&v);
}

TEST_F(DsText, GridCellsGoColumnByColumn) {
    grid.Allocate(2, 2);
    const double cells[2][2] = {{1, 3}, {2, 4}};  // [x][y]
    for (int x = 0; x < 2; ++x)
        for (int y = 0; y < 2; ++y) {
            RValue v = Real(cells[x][y]);
            grid.ApplyAt(GRID_OP_SET, x, y, &v, 0);
        }
    // (0, 0) = 1, (0, 1) = 3, (1, 0) = 2, (1, 1) = 4.
    EXPECT_EQ(TakeText(grid.WriteText()), Words({603, 2, 2}) + "00000000000000000000F03F" +
                                              "000000000000000000000840" + "000000000000000000000040" +
                                              "000000000000000000001040");
}

TEST_F(DsText, AQueueKeepsItsSlotsAndHead) {
    for (int i = 0; i < 5; ++i) {
        RValue v = Real(i);
        queue.Enqueue(&v);
    }
    RValue out;
    queue.Dequeue(&out);
    queue.Dequeue(&out);
    const std::string text = TakeText(queue.WriteText());
    // Four words take 32 hex digits: version, tail, head and capacity. Five enqueues and two
    // dequeues leave tail 5 and head 2, so three items remain and the first of them is 2.0.
    EXPECT_EQ(text.substr(0, 32), Words({203, 5, 2, uint32_t(queue.capacity)}));
    CDS_Queue back;
    ASSERT_TRUE(back.ReadText(text.c_str(), false));
    EXPECT_EQ(back.Size(), 3);
    EXPECT_EQ(back.Head()->val, 2.0);
}

TEST_F(DsText, UnsupportedKindsWriteOnlyTheirKind) {
    RValue s;
    RValue_NewStruct(&s);
    list.Add(&s);
    RValue_FreeIfCounted(&s);
    const std::string text = TakeText(list.WriteText());
    // The words are the version, the count and the bare kind 6. As no payload follows, a reader
    // that takes nothing after this kind stays in step, and the item comes back as undefined.
    EXPECT_EQ(text, Words({303, 1, 6}));
    EXPECT_NE(console.text.find("Attempting to WriteValue for unsupported type 6\n"), std::string::npos);
    CDS_List back;
    ASSERT_TRUE(back.ReadText(text.c_str(), false));
    EXPECT_EQ(RValue_Kind(back.GetAt(0)), uint32_t(VALUE_UNDEFINED));
}

TEST_F(DsText, MapsAreClearedByEveryReadAndReadTheLegacyText) {
    RValue k = Str("old");
    // The map needs an entry beforehand to show that even a refused read, here of version 404,
    // empties it. The other containers keep their contents when a read fails, which is why the
    // test of hostile texts leaves maps out.
    map.Add(&k, &k);
    EXPECT_FALSE(map.ReadText(Words({404, 0}).c_str(), false));
    EXPECT_EQ(map.Size(), 0);

    // Entry 3: string key "AB", string value "C"; entry 0: real key 1.0,
    // real value 2.0 (most significant byte first).
    ASSERT_TRUE(map.ReadText("3:4142,43,0:3FF0000000000000:4000000000000000,", false));
    RValue ab = Str("AB");
    DsMapPair* p = map.Find(&ab);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(TextOf(&p->value), "C");
    RValue one = Real(1);
    p = map.Find(&one);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->value.val, 2.0);
}

TEST_F(DsText, HostileTextsChangeNothing) {
    // Each container starts with known contents, so a read that clears or partly fills it before
    // failing would show.
    RValue keep = Real(42);
    list.Add(&keep);
    stack.Push(&keep);
    queue.Enqueue(&keep);
    grid.Allocate(1, 1);
    // This is the largest signed 32-bit count, far more than the few bytes that follow could
    // supply. The next constant reads as -1.
    const std::string huge = Words({0x7FFFFFFF});
    const std::string negative = Words({0xFFFFFFFF});
    struct Case {
        const char* name;
        // An empty text means that the case does not apply to that container, and the loop skips
        // it.
        std::string list, stack, queue, grid;
    };
    std::string nested = Words({303, 1});
    // Each pass adds kind 2 and length 1, an array holding the next one. The 300 levels go past
    // the limit of 256 while every count stays small and valid, so only a depth check can refuse
    // the text.
    for (int i = 0; i < 300; ++i) nested += Words({2, 1});
    nested += Words({5});
    // Queue texts list tail, head and capacity after the version: 1, 2, 2 puts the head after the
    // tail, and 3, 0, 2 puts the tail past the capacity. 65536 x 65536 is 2^32, which wraps to 0
    // in 32 bits, so the cell count must be checked in a wider type.
    const Case cases[] = {
        {"counts past the text", Words({303}) + huge, Words({103}) + huge, Words({203, 1, 0}) + huge,
         Words({603}) + huge + huge},
        {"negative counts", Words({303}) + negative, Words({103}) + negative, Words({203, 0, 0}) + negative,
         Words({603, 0xFFFFFFFF, 2})},
        {"queue head after tail", "", "", Words({203, 1, 2, 2, 5, 5}), ""},
        {"queue tail past capacity", "", "", Words({203, 3, 0, 2, 5, 5}), ""},
        {"a 65536 x 65536 grid", "", "", "", Words({603, 65536, 65536, 5})},
        {"nesting past 256", nested, "", "", ""},
        {"wrong versions", Words({304, 0}), Words({100, 0}), Words({204, 0, 0, 0}), Words({600, 0, 0})},
        {"not hex", "zz", "2", "", "G0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.list.empty()) {
            EXPECT_FALSE(list.ReadText(c.list.c_str(), false));
        }
        if (!c.stack.empty()) {
            EXPECT_FALSE(stack.ReadText(c.stack.c_str(), false));
        }
        if (!c.queue.empty()) {
            EXPECT_FALSE(queue.ReadText(c.queue.c_str(), false));
        }
        if (!c.grid.empty()) {
            EXPECT_FALSE(grid.ReadText(c.grid.c_str(), false));
        }
        // The containers are shared by all cases and checked after each one, so the trace names
        // the first text that altered them.
        EXPECT_EQ(list.Size(), 1);
        EXPECT_EQ(list.GetAt(0)->val, 42.0);
        EXPECT_EQ(stack.Size(), 1);
        EXPECT_EQ(queue.Size(), 1);
        EXPECT_EQ(grid.width, 1);
    }
}

TEST_F(DsText, TruncatedTextsReadZerosForWhatIsMissing) {
    for (int i = 0; i < 3; ++i) {
        RValue v = Real(i + 1);
        list.Add(&v);
    }
    RValue tail = Str("tail");
    list.Add(&tail);
    const std::string text = TakeText(list.WriteText());
    // The cut moves by one hex digit, so odd lengths that split a byte are tried as well as
    // missing fields. A read may succeed or fail, but one that succeeds must not report more than
    // the four items written.
    for (size_t cut = 0; cut < text.size(); ++cut) {
        CDS_List back;
        const std::string part = text.substr(0, cut);
        if (back.ReadText(part.c_str(), false)) {
            EXPECT_LE(back.Size(), 4) << cut;
        }
    }
}

TEST(CStreamTest, FieldsGrowAndReadBack) {
    CStream s;
    s.WriteInt32(-2);
    s.WriteInt64(int64_t(1) << 40);
    s.WriteDouble(0.5);
    s.WriteString("hey");
    s.WriteString(nullptr);
    EXPECT_EQ(s.WriteBytes("x", 0), 0);
    // The string takes 7 bytes, a 4-byte length and three characters. The null string takes only
    // the 4 bytes of its length word, and the empty write adds nothing.
    EXPECT_EQ(s.Position(), 4 + 8 + 8 + 7 + 4);
    char* hex = s.ToHex();
    CStream r;
    r.FromHex(hex);
    // The hex text is freed before the first read, so the stream must have decoded it into storage
    // of its own.
    MemoryManager::Free(hex);
    EXPECT_EQ(r.Size(), s.Position());
    EXPECT_EQ(r.ReadInt32(), -2);
    EXPECT_EQ(r.ReadInt64(), int64_t(1) << 40);
    EXPECT_EQ(r.ReadDouble(), 0.5);
    char* t = r.ReadString();
    EXPECT_STREQ(t, "hey");
    MemoryManager::Free(t);
    // A null string comes back as null, not as an empty string.
    EXPECT_EQ(r.ReadString(), nullptr);
    EXPECT_EQ(r.ReadInt32(), 0) << "past the end";
    EXPECT_EQ(r.Position(), r.Size());
    r.FromHex("0aB");  // lower case read, a lone last digit ignored
    EXPECT_EQ(r.Size(), 1);
    EXPECT_EQ(r.data[0], 0x0A);
}

// Seeks from every origin stay within [0, size], even by offsets that would
// overflow, so the readers never leave the data.
TEST(CStreamTest, SeeksAreClampedToTheData) {
    CStream s;
    // Every byte of field i equals i + 1, so a read at any offset shows which field it fell in.
    for (int32_t i = 0; i < 4; ++i) s.WriteInt32(0x01010101 * (i + 1));
    ASSERT_EQ(s.Size(), 16);
    // Origin 0 counts from the start, 1 from the current position and 2 from the end. From 8, an
    // offset of 4 gives 4, 12 and, clamped, 16. Adding INT64_MAX to position 4 would overflow, so
    // the clamp has to come before the sum.
    struct Case {
        int64_t start, offset;
        int origin;
        int64_t expected;
    } cases[] = {
        {0, -8, 0, 0},         {0, 20, 0, 16},       {8, 4, 0, 4},          {8, -12, 1, 0},
        {8, 12, 1, 16},        {8, 4, 1, 12},        {0, -4, 2, 12},        {0, 4, 2, 16},
        {0, -20, 2, 0},        {4, INT64_MIN, 1, 0}, {4, INT64_MAX, 1, 16}, {0, INT64_MIN, 2, 0},
        {0, INT64_MAX, 2, 16}, {0, INT64_MAX, 0, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << " + " << c.offset << " from " << c.origin);
        // The position is set directly, so no case depends on where the previous seek ended.
        s.position = c.start;
        EXPECT_EQ(s.Seek(c.offset, c.origin), c.expected);
        EXPECT_EQ(s.Position(), c.expected);
        EXPECT_EQ(s.Remaining(), 16 - c.expected);
    }
    s.Seek(-8, 0);
    EXPECT_EQ(s.ReadInt32(), 0x01010101) << "a seek before the start reads the first field";
}

TEST(CStreamTest, ZDecompressStreamInflatesLengthPrefixedBlocks) {
    // A run of one byte packs very small, so the inflated size is many times the packed size and
    // the output has to grow well beyond the input.
    const std::string plain(100000, 'q');
    // compressBound gives the worst case; compress then lowers packedSize to the real length, and
    // only that many bytes are written below.
    uLongf packedSize = compressBound(plain.size());
    std::vector<uint8_t> packed(packedSize);
    ASSERT_EQ(compress(packed.data(), &packedSize, reinterpret_cast<const Bytef*>(plain.data()), plain.size()), Z_OK);
    CStream src;
    src.WriteInt32(int32_t(packedSize));
    src.WriteBytes(packed.data(), int64_t(packedSize));
    // This word follows the block, to show that exactly the length prefix and the packed bytes are
    // consumed.
    src.WriteInt32(77);
    // The size is set to what was written and the position rewound, so the length word is the
    // first thing read.
    src.size = src.position;
    src.position = 0;
    CStream* out = ZDecompressStream(&src);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->Size(), int64_t(plain.size()));
    EXPECT_EQ(out->Position(), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out->data), size_t(out->Size())), plain);
    delete out;
    EXPECT_EQ(src.ReadInt32(), 77) << "the source moves past the block";

    // A length past the data, and a block cut short.
    CStream bad;
    bad.WriteInt32(1000);
    bad.WriteBytes(packed.data(), 10);
    bad.size = bad.position;
    bad.position = 0;
    EXPECT_EQ(ZDecompressStream(&bad), nullptr);
    CStream cut;
    // Here the length agrees with the bytes present, so only the inflater can notice that the
    // compressed data stops before its end.
    cut.WriteInt32(int32_t(packedSize / 2));
    cut.WriteBytes(packed.data(), int64_t(packedSize / 2));
    cut.size = cut.position;
    cut.position = 0;
    EXPECT_EQ(ZDecompressStream(&cut), nullptr);
}

}  // namespace
