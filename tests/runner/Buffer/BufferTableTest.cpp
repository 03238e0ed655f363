// The buffer table, the buffer builtins called by name, and the block
// operations under them (copies, fills, strided copies) against byte models.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include "runner/Buffer/Buffer.h"
#include "runner/Buffer/BufferBuiltins.h"
#include "runner/Buffer/BufferTable.h"
#include "runner/Code/Console.h"
#include "runner/Code/Conversion.h"
#include "runner/Code/Error.h"
#include "runner/Code/ScriptCall.h"
#include "runner/Function/Function.h"
#include "runner/Function/Function_Type.h"
#include "runner/Platform/MemoryManager.h"
#include "support/Values.h"
#include "tests/runner/IO/FileAreaFixture.h"

namespace buffer_table_test {

// Drops every buffer and the table itself, so each test starts from an
// empty table of capacity 0.
void ResetTable() {
    // Buffers go first, while the table that lists them still exists. The pointer and the capacity
    // are then cleared together, since a capacity without a table would describe slots that are
    // not there.
    Buffer_DeleteAll();
    if (g_Buffers != nullptr) VN_FREE(g_Buffers);
    g_Buffers = nullptr;
    g_BufferCapacity = 0;
}

// Registers the group and calls its builtins by name.
class Calls {
public:
    void Start() {
        // These switches are global and some tests change them, so every test begins with reports
        // raised as errors and not suppressed.
        g_ScriptsLoaded = false;
        g_ErrorsSuppressed = 0;
        g_WarningsAreErrors = 0;
        // Emptying the function table before registering makes the buffer rows begin at 0, which
        // GroupRegistersItsRowsInOrder depends on.
        Function_FreeTable();
        ResetTable();
        Builtins_RegisterBuffers();
    }
    void Stop() {
        // Results are released here and not after each call, so a test may hold on to what Call
        // returned until it ends.
        for (RValue& v : held) RValue_FreeIfCounted(&v);
        held.clear();
        ResetTable();
        Function_FreeTable();
        g_CurrentBuiltin = nullptr;
    }
    // Finds the builtin by name, passes it pointers to copies of the arguments and keeps the
    // result in held. The arguments are released after the call, so a string passed in must not be
    // used again by the caller.
    RValue& Call(const char* name, std::initializer_list<RValue> args) {
        int32_t row = -1;
        EXPECT_TRUE(Function_Find(name, &row)) << name;
        std::vector<RValue> values(args);
        std::vector<RValue*> pointers;
        // Pointers are taken only once values is complete; adding to it later could move the
        // elements and leave them dangling.
        for (RValue& v : values) pointers.push_back(&v);
        held.push_back(Undefined());
        RValue& result = held.back();
        // An unknown name has already failed the expectation above, which does not stop the test.
        // Skipping the call keeps -1 from being used as a row, and the result stays undefined.
        if (row >= 0) {
            Function_CallBuiltin(ScriptCall_Instance(nullptr), ScriptCall_Instance(nullptr), result,
                                 int32_t(values.size()), row, pointers.data());
        }
        for (RValue& v : values) RValue_FreeIfCounted(&v);
        return result;
    }
    // A new buffer (through buffer_create) holding bytes, used size their length.
    RValue Make(int32_t kind, const std::string& bytes, int32_t size = -1, int32_t alignment = 1) {
        // A negative size stands for the length of bytes. An explicit size must be at least that
        // length, because the copy below does not check it.
        RValue id = Call("buffer_create", {Num(size < 0 ? double(bytes.size()) : size), Num(kind), Num(alignment)});
        IBuffer* b = Buffer_Get(RValue_RefIndex(&id));
        EXPECT_NE(b, nullptr);
        if (b != nullptr && !bytes.empty()) {
            std::memcpy(b->m_pData, bytes.data(), bytes.size());
            // The bytes are copied past the buffer's own write path, so the used size has to be
            // set by hand; the position stays at 0.
            b->m_UsedSize = uint32_t(bytes.size());
        }
        return id;
    }
    static IBuffer* Of(const RValue& id) { return Buffer_Get(RValue_RefIndex(&id)); }
    static std::string Bytes(const IBuffer* b) {
        // Takes the full capacity and not just the used size, so comparisons also see zeros and
        // the untouched tail. No buffer gives a text that fails the comparison instead of a crash.
        return b == nullptr ? "<none>" : std::string(reinterpret_cast<const char*>(b->m_pData), b->m_Size);
    }
    // Appending to a deque leaves references to its elements valid. Call returns such references,
    // and tests keep them across later calls.
    std::deque<RValue> held;
};

class BufferTableTest : public testing::Test, public Calls {
protected:
    void SetUp() override { Start(); }
    void TearDown() override { Stop(); }
};

std::string Text(const RValue& v) {
    // The kind is checked first because the string pointer may only be read from a string value.
    return RValue_Kind(&v) == VALUE_STRING ? RefCountedString_Text(v.pRefString) : "<not text>";
}

// --- the table ---------------------------------------------------------------------

TEST_F(BufferTableTest, SlotsGrowFrom32To64AndAreReusedLowestFirst) {
    std::vector<int32_t> ids;
    for (int i = 0; i < 33; ++i) {
        RValue& id = Call("buffer_create", {Num(4), Num(buffer_fixed), Num(1)});
        ASSERT_EQ(RValue_Kind(&id), uint32_t(VALUE_REF));
        EXPECT_EQ(RValue_RefType(&id), kRefTypeBuffer);
        ids.push_back(RValue_RefIndex(&id));
        // The table grows when it is full and not before: creations 0 to 31 fit in 32 slots, and
        // number 32 doubles it.
        EXPECT_EQ(g_BufferCapacity, i < 32 ? 32 : 64);
    }
    EXPECT_EQ(ids.front(), 0);
    EXPECT_EQ(ids.back(), 32);
    Call("buffer_delete", {Ref(kRefTypeBuffer, 5)});
    Call("buffer_delete", {Num(9)});  // a plain number is an index too
    EXPECT_EQ(Buffer_Get(5), nullptr);
    int32_t highest = 0, capacity = 0;
    // 33 made less 2 deleted leaves 31, while the highest live index is still 32.
    EXPECT_EQ(Buffer_CountLive(&highest, &capacity), 31);
    EXPECT_EQ(highest, 32);
    EXPECT_EQ(capacity, 64);
    // Slots 33 to 63 are free too, yet the freed slots 5 and then 9 are taken first.
    EXPECT_EQ(RValue_RefIndex(&Call("buffer_create", {Num(1), Num(buffer_grow), Num(1)})), 5);
    EXPECT_EQ(RValue_RefIndex(&Call("buffer_create", {Num(1), Num(buffer_grow), Num(1)})), 9);
    Buffer_DeleteAll();
    // With nothing live the highest index is -1. Either output pointer may be null.
    EXPECT_EQ(Buffer_CountLive(&highest, nullptr), 0);
    EXPECT_EQ(highest, -1);
}

TEST_F(BufferTableTest, CreateRefusesBadArgumentsAndUnknownKindsGiveTheirSlotBack) {
    struct Case {
        double size, kind, alignment;
        const char* error;
    };
    // The alignment values sit just outside the accepted range of 1 to 1024; the upper end itself
    // is accepted further down.
    const Case cases[] = {
        {16, 1, 0, "buffer_create: Illegal alignment size 0"},
        {16, 1, -1, "buffer_create: Illegal alignment size -1"},
        {16, 1, 1025, "buffer_create: Illegal alignment size 1025"},
        {-1, 1, 1, "buffer_create: Illegal size -1"},
        {16, 7, 1,
         "Unknown buffer type, should be one of buffer_fixed, buffer_grow, buffer_wrap, buffer_fast, buffer_vbuffer"},
    };
    for (const Case& c : cases) {
        Errors errors;
        RValue& r = Call("buffer_create", {Num(c.size), Num(c.kind), Num(c.alignment)});
        // A refused creation gives the plain number -1, not a reference.
        EXPECT_EQ(RValue_Kind(&r), uint32_t(VALUE_NUMBER)) << c.error;
        EXPECT_EQ(r.val, -1.0) << c.error;
        EXPECT_EQ(errors.Last(), c.error);
    }
    // The unknown kind's slot was given back: the next buffer takes slot 0.
    EXPECT_EQ(Buffer_CountLive(nullptr, nullptr), 0);
    EXPECT_EQ(RValue_RefIndex(&Call("buffer_create", {Num(16), Num(buffer_vbuffer), Num(1024)})), 0);
    RValue& fast = Call("buffer_create", {Num(3), Num(buffer_fast), Num(1)});
    EXPECT_NE(dynamic_cast<Buffer_Fast*>(Of(fast)), nullptr);
}

TEST_F(BufferTableTest, BadIdsRaiseTheirMessagesAndLeaveThePresetResults) {
    // Making and deleting twice leaves a table of 32 slots with none live. Index 3 is then inside
    // the table but free, while 32, 40 and 999 are outside it, and the two situations have
    // different messages.
    RValue id = Make(buffer_fixed, "abcd");
    Call("buffer_delete", {id});
    Call("buffer_create", {Num(2), Num(buffer_fixed), Num(1)});  // slot 0 again
    Call("buffer_delete", {Num(0)});
    struct Case {
        const char* name;
        RValue arg;
        const char* error;
        // The result expected after the failed lookup: 0 for buffer_read, -1 for the other rows.
        double preset;
    };
    const Case cases[] = {
        {"buffer_get_size", Num(999), "buffer_get_size argument 1 invalid reference to (buffer) - requested 999 max is 32",
         -1},
        {"buffer_get_size", Num(-1), "buffer_get_size argument 1 invalid reference to (buffer) - requested -1 max is 32",
         -1},
        {"buffer_get_size", Num(3), "Illegal Buffer Index 3", -1},
        {"buffer_tell", Ref(kRefTypeBuffer, 0), "Illegal Buffer Index 0", -1},
        {"buffer_tell", Ref(kRefTypeBuffer, 32), "buffer_tell argument 1 invalid reference to (buffer) - requested 32 max is 32",
         -1},
        {"buffer_tell", Ref(kRefTypeBuffer, -1), "buffer_tell argument 1 invalid reference to (buffer) - requested -1 max is 32",
         -1},
        {"buffer_get_used_size", Num(1), "Illegal Buffer Index 1", -1},
        {"buffer_read", Num(1), "Illegal Buffer Index 1", 0},
        {"buffer_get_type", Num(40), "buffer_get_type argument 1 invalid reference to (buffer) - requested 40 max is 32",
         -1},
    };
    for (const Case& c : cases) {
        Errors errors;
        // One call shape serves every row; the second argument is there for buffer_read, which
        // also takes a type.
        RValue& r = Call(c.name, {c.arg, Num(1), Num(1)});
        EXPECT_EQ(errors.Last(), c.error) << c.name;
        EXPECT_EQ(RValue_Kind(&r), uint32_t(VALUE_NUMBER)) << c.name;
        EXPECT_EQ(r.val, c.preset) << c.name;
    }
    // A ref of another type is a type error, and no buffer index.
    Errors errors;
    EXPECT_EQ(Call("buffer_get_size", {Ref(0x02000001, 0)}).val, -1.0);
    // One call makes two reports: the type mismatch, then the range check on the -1 that the
    // mismatch leaves as the index.
    EXPECT_EQ(errors.Count(), 2);
    EXPECT_EQ(errors.Last(), "buffer_get_size argument 1 invalid reference to (buffer) - requested -1 max is 32");
    // A free slot inside the table reads -1 quietly from the property readers.
    Errors quiet;
    EXPECT_EQ(Call("buffer_get_type", {Num(3)}).val, -1.0);
    EXPECT_EQ(Call("buffer_get_alignment", {Num(3)}).val, -1.0);
    EXPECT_EQ(quiet.Count(), 0);
    // Compiled code's direct forms.
    RValue one = Num(1);
    // These take a bare index, and both an index past the table and a negative one give the plain
    // \"Illegal Buffer Index\" message.
    EXPECT_EQ(Buffer_Write(77, eBuffer_U8, &one), -1);
    EXPECT_EQ(quiet.Last(), "Illegal Buffer Index 77");
    const uint8_t bytes[2] = {1, 2};
    EXPECT_EQ(Buffer_WriteBytes(-4, bytes, 2), -1);
    EXPECT_EQ(quiet.Last(), "Illegal Buffer Index -4");
}

TEST_F(BufferTableTest, ExistsAndPropertiesByArgumentKind) {
    // The table was empty, so this buffer has index 0, and the cases below spell that 0 in
    // different kinds of value.
    RValue id = Make(buffer_wrap, "", 8, 4);
    struct Case {
        RValue arg;
        bool exists;
    };
    RValue text = Str("0");  // Call releases the values it is given
    // Whatever converts to 0 finds the buffer, even false and the text \"0\". Undefined, a free
    // slot, an index far outside and a reference of another type all answer no without raising an
    // error.
    const Case cases[] = {
        {id, true},           {Num(0), true},      {Int32(0), true},     {Int64(0), true},
        {Bool(false), true},  {text, true},        {Undefined(), false}, {Num(1), false},
        {Num(1e9), false},    {Ref(0x02000002, 0), false},
    };
    Errors errors;
    for (const Case& c : cases) {
        RValue& r = Call("buffer_exists", {c.arg});
        EXPECT_EQ(RValue_ToBool(&r), c.exists) << RValue_KindName(&c.arg);
    }
    EXPECT_EQ(errors.Count(), 0);
    EXPECT_EQ(Call("buffer_get_type", {id}).val, double(buffer_wrap));
    EXPECT_EQ(Call("buffer_get_alignment", {id}).val, 4.0);
    EXPECT_EQ(Call("buffer_get_type", {Undefined()}).val, -1.0);
    EXPECT_EQ(errors.Count(), 0);
    // The general handle check and buffer_exists have to agree both before and after the deletion.
    EXPECT_TRUE(Handle_Exists(kRefTypeBuffer, 0));
    Call("buffer_delete", {id});
    EXPECT_FALSE(RValue_ToBool(&Call("buffer_exists", {id})));
    EXPECT_FALSE(Handle_Exists(kRefTypeBuffer, 0));
    // text was released by the call it was passed to.
}

TEST_F(BufferTableTest, DeleteIsRefusedWhileTheBufferIsInUse) {
    RValue id = Make(buffer_fixed, "ab");
    // Set by hand to stand for another user of the buffer; the count also appears in the message.
    Of(id)->m_UseCount = 1;
    Errors errors;
    Call("buffer_delete", {id});
    EXPECT_EQ(errors.Last(), "Cannot delete buffer, it's in use by 1 others");
    ASSERT_NE(Of(id), nullptr);
    Of(id)->m_UseCount = 0;
    Call("buffer_delete", {id});
    EXPECT_EQ(Of(id), nullptr);
    Call("buffer_delete", {id});  // no live buffer: nothing more
    // Still the one error from the refused deletion: deleting an id whose buffer is gone is
    // silent.
    EXPECT_EQ(errors.Count(), 1);
}

TEST_F(BufferTableTest, TypedAccessThroughTheBuiltins) {
    RValue id = Make(buffer_fixed, "", 4);
    // A write that succeeds gives 0 and moves the position by the size of the type, here to 2.
    EXPECT_EQ(Call("buffer_write", {id, Num(eBuffer_U16), Num(0x1234)}).val, 0.0);
    EXPECT_EQ(Call("buffer_tell", {id}).val, 2.0);
    Errors errors;
    // The write is still made after the message (the text "undefined").
    EXPECT_EQ(Call("buffer_write", {id, Num(eBuffer_Text), Undefined()}).val, -2.0);
    // The call ran with 2 of the 4 bytes left, too few for the 9 bytes of that text, and gave -2.
    EXPECT_EQ(errors.Last(), "buffer_write: argument 3 incorrect type (undefined) expecting a Number (QXGR)");
    EXPECT_EQ(Call("buffer_seek", {id, Num(0), Num(0)}).val, 0.0);
    EXPECT_EQ(RValue_ToInt32(&Call("buffer_read", {id, Num(eBuffer_U16)})), 0x1234);
    // At the end, and with reports thrown as they are while a game runs: the
    // read is logged, not raised, and gives 0.
    Call("buffer_seek", {id, Num(0), Num(4)});
    {
        // The console is swapped for one that records text, because with g_ScriptsLoaded set the
        // report goes there. Both globals are put back right after the read, before anything is
        // checked, so later calls raise errors again.
        TErrStreamConsole log;
        tagIConsole* const release = g_ReleaseConsole;
        g_ReleaseConsole = &log;
        g_ScriptsLoaded = true;
        // The count is compared with itself afterwards, as earlier steps of this test have already
        // raised errors.
        const int raised = errors.Count();
        RValue& outside = Call("buffer_read", {id, Num(eBuffer_U8)});
        g_ScriptsLoaded = false;
        g_ReleaseConsole = release;
        EXPECT_EQ(errors.Count(), raised);
        EXPECT_EQ(std::string(log.Text()), "Attempting to read from outside the buffer, returning 0\n");
        EXPECT_EQ(RValue_Kind(&outside), uint32_t(VALUE_NUMBER));
        EXPECT_EQ(outside.val, 0.0);
    }
    Call("buffer_poke", {id, Num(3), Num(eBuffer_U8), Num(9)});
    EXPECT_EQ(RValue_ToInt32(&Call("buffer_peek", {id, Num(3), Num(eBuffer_U8)})), 9);
    // Offset 4 is just past the 4 bytes. A peek there gives undefined, whereas the sequential read
    // at the end gave the number 0.
    EXPECT_EQ(RValue_Kind(&Call("buffer_peek", {id, Num(4), Num(eBuffer_U8)})), uint32_t(VALUE_UNDEFINED));
    EXPECT_EQ(Call("buffer_sizeof", {Num(eBuffer_F64)}).val, 8.0);
    RValue& address = Call("buffer_get_address", {id});
    EXPECT_EQ(RValue_Kind(&address), uint32_t(VALUE_PTR));
    // Compared before the resize below, which may move the bytes to another block.
    EXPECT_EQ(address.ptr, Of(id)->m_pData);
    Call("buffer_resize", {id, Num(10)});
    EXPECT_EQ(Call("buffer_get_size", {id}).val, 10.0);

    // The used size only grows, and never past the capacity.
    RValue used = Make(buffer_fixed, "0123456789", 32);
    Call("buffer_set_used_size", {used, Num(0)});
    // The request for 0 is ignored and 10 stays; the request for 50 is cut to the capacity of 32.
    // A negative size is an error and not a request.
    EXPECT_EQ(Call("buffer_get_used_size", {used}).val, 10.0);
    Call("buffer_set_used_size", {used, Num(50)});
    EXPECT_EQ(Call("buffer_get_used_size", {used}).val, 32.0);
    Call("buffer_set_used_size", {used, Num(-1)});
    EXPECT_EQ(errors.Last(), "Illegal size passed to buffer_set_used_size -1");

    // A surface id that names no surface.
    Call("buffer_get_surface", {id, Num(12345), Num(0)});
    EXPECT_EQ(errors.Last(), "surface does not exist 12345");
}

TEST_F(BufferTableTest, DigestAndCompressionRowsUseTheTable) {
    RValue id = Make(buffer_fixed, "abc");
    // The digest of \"abc\" is a published MD5 test value, so this does not rest on the code under
    // test.
    EXPECT_EQ(Text(Call("buffer_md5", {id, Num(0), Num(3)})), "900150983cd24fb0d6963f7d28e17f72");
    // A size of -1 takes the bytes up to the end; the 3 bytes become 4 characters without padding.
    EXPECT_EQ(Text(Call("buffer_base64_encode", {id, Num(0), Num(-1)})), "YWJj");
    RValue& decoded = Call("buffer_base64_decode", {Str("YWJj")});
    EXPECT_EQ(Bytes(Of(decoded)), "abc");
    RValue& packed = Call("buffer_compress", {id, Num(0), Num(-1)});
    ASSERT_NE(Of(packed), nullptr);
    // packed refers to an element of held and stays valid although this call adds another one.
    RValue& unpacked = Call("buffer_decompress", {packed});
    EXPECT_EQ(Bytes(Of(unpacked)), "abc");
    // The source, the decoded, the compressed and the decompressed buffer: each of the three
    // operations made a new one.
    EXPECT_EQ(Buffer_CountLive(nullptr, nullptr), 4);
}

TEST_F(BufferTableTest, GroupRegistersItsRowsInOrder) {
    const char* names[] = {"buffer_create", "buffer_delete", "buffer_write", "buffer_read", "buffer_poke"};
    // Starting at -1 demands row 0 for the first name, then one row more for each name after it.
    int32_t previous = -1;
    for (const char* name : names) {
        int32_t row = -1;
        ASSERT_TRUE(Function_Find(name, &row)) << name;
        EXPECT_EQ(row, previous + 1) << name;
        previous = row;
    }
    int32_t last = -1, count = 0;
    Function_Find("buffer_decompress", &last);
    // Rows are addressed by number, so a row added or removed in the middle would shift this one
    // and be noticed here.
    EXPECT_EQ(last, 44);
    const char* name = nullptr;
    BuiltinScriptFn fn = nullptr;
    // Row 18 is checked from the other side, from number to name and argument count.
    Function_GetInfo(18, &name, &fn, &count);
    EXPECT_STREQ(name, "buffer_copy_stride");
    EXPECT_EQ(count, 8);
}

// --- copies ----------------------------------------------------------------------

TEST_F(BufferTableTest, CopyChecksBothBuffersThenCopiesUsedBytes) {
    RValue a = Make(buffer_fixed, "abcdef", 8);
    RValue b = Make(buffer_fixed, "", 8);
    Errors errors;
    struct Case {
        RValue source, destination;
        const char* error;
    };
    // The source is looked up first, then the destination, and only two live buffers are compared
    // with each other.
    const Case cases[] = {
        {Num(5), b, "Illegal Source Buffer Index 5"},
        {a, Num(6), "Illegal Destination Buffer Index 6"},
        {a, a, "Source and Destination buffers can't be the same"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Call("buffer_copy", {c.source, Num(0), Num(4), c.destination, Num(0)}).val, 0.0);
        EXPECT_EQ(errors.Last(), c.error);
    }
    Call("buffer_copy", {a, Num(2), Num(-1), b, Num(1)});
    // Size -1 stands for the source's 8 bytes, cut to the 6 after offset 2: \"cdef\" and two
    // zeros. Placed at 1 they end at 7, which becomes the used size.
    EXPECT_EQ(Bytes(Of(b)), std::string("\0cdef\0\0\0", 8));
    EXPECT_EQ(Of(b)->m_UsedSize, 7u);  // bytes past the source's used size came too
    // At the used size nothing is copied though the capacity holds bytes.
    Of(b)->m_UsedSize = 0;
    // Offset 6 equals the source's used size, so there is nothing to copy.
    Call("buffer_copy", {a, Num(6), Num(2), b, Num(0)});
    EXPECT_EQ(Of(b)->m_UsedSize, 0u);
}

TEST_F(BufferTableTest, CopyStrideFollowsItsChecksAndStops) {
    RValue six = Make(buffer_fixed, "abcdef");
    RValue big = Make(buffer_fixed, "", 16);
    Errors errors;
    // Elements of 2 every 4 bytes: the third starts at source byte 8.
    Call("buffer_copy_stride", {Num(0), Num(0), Num(2), Num(4), Num(3), Num(1), Num(0), Num(2)});
    // Elements at source bytes 0 and 4 land at 0 and 2. Byte 8 is outside the 6-byte source, so
    // the copy ends quietly there and the used size stays 4.
    EXPECT_EQ(Bytes(Of(big)).substr(0, 6), std::string("abef\0\0", 6));
    EXPECT_EQ(Of(big)->m_UsedSize, 4u);
    EXPECT_EQ(errors.Count(), 0);
    struct Case {
        double source, size, count, destination;
        const char* error;
    };
    // Each row breaks one check: source index, size, count, destination index, then both being the
    // same buffer.
    const Case cases[] = {
        {7, 1, 1, 1, "Illegal Source Buffer Index 7"},
        {0, -1, 1, 1, "Size cannot be a negative number"},
        {0, 1, -1, 1, "Count cannot be a negative number"},
        {0, 1, 1, 9, "Illegal Destination Buffer Index 9"},
        {0, 1, 1, 0, "Source and Destination buffers can't be the same"},
    };
    for (const Case& c : cases) {
        Call("buffer_copy_stride", {Num(c.source), Num(0), Num(c.size), Num(1), Num(c.count), Num(c.destination),
                                    Num(0), Num(1)});
        EXPECT_EQ(errors.Last(), c.error);
    }
    // A grow destination is resized to exactly the last element's end.
    RValue grow = Make(buffer_grow, "", 1);
    Call("buffer_copy_stride", {six, Num(-5), Num(2), Num(2), Num(3), grow, Num(1), Num(3)});
    // The end is 1 + 2 * 3 + 2 = 9, worked out from three whole elements even though the third is
    // cut short.
    EXPECT_EQ(Of(grow)->m_Size, 9u);
    // Source offset -5 counts from the end of the 6 bytes and means 1. The elements \"bc\", \"de\"
    // and a lone \"f\" land at 1, 4 and 7; the copy stops when the source runs out, and the gaps
    // stay zero.
    EXPECT_EQ(Bytes(Of(grow)), std::string("\0bc\0de\0f", 8) + std::string(1, '\0'));
    // Hostile counts over small buffers finish.
    RValue wrap = Make(buffer_wrap, "xyz");
    RValue ring = Make(buffer_wrap, "", 5);
    // Done byte by byte this would be about 4.6 * 10^18 steps, so the copy has to find a shorter
    // way to the same result.
    Call("buffer_copy_stride", {wrap, Num(0), Num(2147483647), Num(1), Num(2147483647), ring, Num(0), Num(2)});
    EXPECT_EQ(Of(ring)->m_UsedSize, 5u);
    // With both strides 0, every element is the same 6 bytes on the same place, so the outcome
    // equals one copy.
    Call("buffer_copy_stride", {six, Num(0), Num(6), Num(0), Num(2147483647), big, Num(0), Num(0)});
    EXPECT_EQ(Bytes(Of(big)).substr(0, 6), "abcdef");
    // An empty source with a negative offset copies nothing.
    RValue none = Make(buffer_fixed, "", 0);
    Call("buffer_copy_stride", {none, Num(-3), Num(1), Num(1), Num(1), big, Num(0), Num(1)});
    EXPECT_EQ(Bytes(Of(big)).substr(0, 6), "abcdef");
}

// --- fills ---------------------------------------------------------------------

TEST_F(BufferTableTest, FillExamples) {
    struct Case {
        const char* name;
        int32_t kind, size, alignment;
        double offset, type, value, length;
        std::string before, after;
    };
    // Dots tell a byte that was never touched apart from one that was zeroed.
    const std::string dots(10, '.');
    // In the first row the offset 1 rounds up to 4: bytes 1 to 3 are zeroed, 'v' goes to 4 and 8,
    // and the bytes between and after become zero up to 10. In the wrap row -1 means 3, so the
    // bytes of \"wxwx\" go to 3, 0, 1 and 2.
    const Case cases[] = {
        {"aligned 4", buffer_fixed, 10, 4, 1, eBuffer_U8, 'v', 9, dots, std::string(".\0\0\0v\0\0\0v\0", 10)},
        {"aligned 1", buffer_fixed, 10, 1, 1, eBuffer_U8, 'v', 9, dots, ".vvvvvvvvv"},
        {"a tail too short", buffer_fixed, 10, 1, 0, eBuffer_U32, 0x64636261, 6, dots, "abcd......"},
        {"negative size: all", buffer_fixed, 10, 2, 0, eBuffer_U16, 0x7877, -1, dots, "wxwxwxwxwx"},
        {"offset outside", buffer_fixed, 10, 1, 10, eBuffer_U8, 'v', 1, dots, dots},
        {"wrap goes round", buffer_wrap, 4, 1, -1, eBuffer_U16, 0x7877, 4, "....", "xwxw"},
        {"bad type", buffer_fixed, 10, 1, 0, 14, 1, 1, dots, dots},
    };
    for (const Case& c : cases) {
        RValue id = Make(c.kind, c.before, c.size, c.alignment);
        Call("buffer_fill", {id, Num(c.offset), Num(c.type), Num(c.value), Num(c.length)});
        EXPECT_EQ(Bytes(Of(id)), c.after) << c.name;
    }
    RValue text = Make(buffer_fixed, dots);
    Call("buffer_fill", {text, Num(0), Num(eBuffer_String), Str("ab"), Num(7)});
    // The element is \"ab\" with its closing zero, 3 bytes. Two fit in 7, and the one byte left
    // over is not touched.
    EXPECT_EQ(Bytes(Of(text)), std::string("ab\0ab\0...", 9) + ".");
    Call("buffer_fill", {text, Num(0), Num(eBuffer_Text), Str(""), Num(10)});  // no element: nothing
    EXPECT_EQ(Bytes(Of(text)), std::string("ab\0ab\0...", 9) + ".");
}

// A byte-at-a-time model of Fill, written from its rules.
std::string ModelFill(std::string bytes, uint32_t alignment, bool wrap, int64_t offset, int64_t size,
                      const std::string& element, int32_t stride, uint32_t* used) {
    const int64_t n = int64_t(bytes.size());
    if (n == 0 || element.empty()) return bytes;
    // A negative size stands for the full capacity, even when the offset is not 0.
    if (size < 0) size = n;
    if (wrap) {
        // C++ keeps the sign in a remainder, so n is added before the second one: with n = 4, -1
        // becomes 3.
        offset = ((offset % n) + n) % n;
    } else {
        // Without wrapping, an offset outside writes nothing and the size is cut at the end. A
        // wrapping fill keeps its size and may go round many times.
        if (offset < 0 || offset >= n) return bytes;
        if (size > n - offset) size = n - offset;
    }
    int64_t len = int64_t(element.size());
    // A stride shorter than the element cuts the element, so neighbours do not overlap: 4 bytes at
    // stride 2 write just their first 2.
    if (stride > 0 && len > stride) len = stride;
    // When not even one element fits, the leading gap is not zeroed either.
    if (size < len) return bytes;
    const int64_t end = offset + size;
    // Raises the used size to the byte after at, and never lowers it. The position is not wrapped
    // yet, so a fill that passes the end counts as the full capacity n.
    auto touch = [&](int64_t at) {
        const uint64_t u = uint64_t(at + 1 < n ? at + 1 : n);
        if (u > *used) *used = uint32_t(u);
    };
    // Elements start at start; the bytes before it are a gap. Nothing more
    // is written once less than an element is left before the end.
    int64_t start = offset;
    // Alignment counts only without a positive stride: offset 1 at alignment 4 starts at 4, while
    // a strided fill starts at the offset itself.
    if (stride <= 0 && offset % alignment != 0) start = (offset + alignment - 1) / alignment * alignment;
    // c runs on past n and is reduced only when a byte is written. Alignment therefore follows the
    // unwrapped position: at alignment 4 in a 6-byte ring the one-byte elements go to 0, 4, then
    // 8, which is byte 2.
    int64_t c = offset;
    while (end - c >= len) {
        if (c == start) {
            for (int64_t j = 0; j < len; ++j) {
                bytes[size_t((c + j) % n)] = element[size_t(j)];
                touch(c + j);
            }
            c += len;
            // The strided start counts from the previous start, the aligned one from the end of
            // the element just written. It may equal c, and then the next element follows without
            // a gap.
            start = stride > 0 ? start + stride : (c + alignment - 1) / alignment * alignment;
            continue;
        }
        // Zeroes the gap before the next element, or up to the end if that comes first.
        for (; c < start && c < end; ++c) {
            bytes[size_t(c % n)] = '\0';
            touch(c);
        }
    }
    return bytes;
}

TEST(BufferBlocks, FillMatchesAByteModel) {
    // A fixed seed gives the same sequence on every run, so a round number in a failure message is
    // enough to find the case again.
    std::mt19937 random(29);
    for (int round = 0; round < 3000; ++round) {
        const int32_t kind = random() % 2 == 0 ? buffer_wrap : buffer_fixed;
        // Sizes run from 0 to 12, so empty buffers and ones smaller than an element are included;
        // alignments are 1, 2, 4 and 8.
        const int32_t size = int32_t(random() % 13);
        const int32_t alignment = 1 << (random() % 4);
        const int32_t type = 1 + int32_t(random() % 13);
        // Offsets from -8 to 21 fall before, inside and after the buffer; lengths from -4 to 35
        // include the negative form.
        const int64_t offset = int64_t(random() % 30) - 8;
        int64_t length = int64_t(random() % 40) - 4;
        // At most 12 bytes of capacity against 1000 or more to fill makes for many rounds of the
        // ring.
        if (kind == buffer_wrap && random() % 4 == 0) length = 1000 + int64_t(random() % 5000);
        // A third of the rounds use strides 0 to 5. Stride 0 has to behave like the negative
        // value, packing by alignment.
        const int32_t stride = random() % 3 == 0 ? int32_t(random() % 6) : -1;
        Buffer_Standard b(size, kind, alignment);
        std::string before;
        for (int32_t i = 0; i < size; ++i) before += char('A' + random() % 26);
        if (size > 0) std::memcpy(b.m_pData, before.data(), size_t(size));
        // A random used size shows both that a fill raises it and that it does not pull down a
        // larger one.
        const uint32_t usedBefore = uint32_t(random() % (size + 1));
        b.m_UsedSize = usedBefore;
        RValue value = type >= eBuffer_String ? Str(random() % 4 == 0 ? "" : "pq") : Num(double(random() % 70000));
        std::string element;
        if (type == eBuffer_String || type == eBuffer_Text) {
            element = Text(value);
            // Only eBuffer_String carries a closing zero. An empty text is thus a one-byte element
            // for it and no element at all for eBuffer_Text.
            if (type == eBuffer_String) element += '\0';
        } else {
            // The value's bytes as a write gives them.
            Buffer_Standard probe(8, buffer_fixed, 1);
            // The expected bytes of U16 and U32 elements are those a signed write of the same
            // width gives.
            const int32_t as = type == eBuffer_U16 ? eBuffer_S16 : type == eBuffer_U32 ? eBuffer_S32 : type;
            probe.Write(as, &value);
            // The probe holds 8 bytes for any type; only as many as the type has belong to the
            // element.
            element.assign(reinterpret_cast<const char*>(probe.m_pData), size_t(Buffer_DataTypeSize(type)));
        }
        uint32_t used = usedBefore;
        // The model is given the alignment that the buffer holds, so both sides round to the same
        // positions.
        const std::string expected =
            ModelFill(before, b.m_Alignment, kind == buffer_wrap, offset, length, element, stride, &used);
        b.Fill(offset, length, type, &value, stride, true);
        const std::string got(reinterpret_cast<const char*>(b.m_pData), size_t(size));
        ASSERT_EQ(got, expected) << "round " << round << " kind " << kind << " size " << size << " align "
                                 << alignment << " type " << type << " offset " << offset << " length " << length
                                 << " stride " << stride;
        ASSERT_EQ(b.m_UsedSize, used) << "round " << round;
        // A fill works from its own offset and must leave the read and write position alone.
        EXPECT_EQ(b.m_Position, 0u);
        RValue_FreeIfCounted(&value);
    }
}

TEST(BufferBlocks, WrappedRunsOfACopy) {
    // 10 bytes from offset 2 of a 6-byte ring into a 4-byte ring at 3: runs
    // of 1, 3, 1, 4 and 1 bytes ending at offset 1.
    Buffer_Standard source(6, buffer_wrap, 1), destination(4, buffer_wrap, 1);
    std::memcpy(source.m_pData, "abcdef", 6);
    source.m_UsedSize = 6;
    // The result is the offset after the run, wrapped: (3 + 10) mod 4 = 1.
    EXPECT_EQ(IBuffer::CopyMemoryToBuffer(&destination, source.m_pData, 6, 2, 10, 3, false, true, true), 1);
    // Destination bytes written in order c|def|a|bcde|f: last writers win.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(destination.m_pData), 4), "fcde");
    uint8_t plain[4] = {'.', '.', '.', '.'};
    // The raw routine under it, with the same run into plain memory, has to give the same offset
    // and bytes.
    EXPECT_EQ(Memory_CopyWrapped(plain, 4, source.m_pData, 6, 2, 10, 3, true, true), 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(plain), 4), "fcde");
    // Without wrapping, a destination offset at its size, or a source offset at its size in the
    // next call, is refused with -1.
    EXPECT_EQ(Memory_CopyWrapped(plain, 4, source.m_pData, 6, 0, 2, 4, false, false), -1);
    EXPECT_EQ(Memory_CopyWrapped(plain, 4, source.m_pData, 6, 6, 2, 0, false, false), -1);
    // The 9 bytes are cut to the 6 of the source and then to the 3 places after offset 1. The
    // result 1 + 3 = 4 is the plain end, and byte 0 keeps its 'f'.
    EXPECT_EQ(Memory_CopyWrapped(plain, 4, source.m_pData, 6, 0, 9, 1, false, false), 4);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(plain), 4), "fabc");
    // CopyTo grows a grow buffer to exactly the end.
    Buffer_Standard grow(4, buffer_grow, 1);
    // The end is 10 + 3 = 13, although the buffer began with 4 bytes.
    source.CopyTo(0, 3, &grow, 10, true);
    EXPECT_EQ(grow.m_Size, 13u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(grow.m_pData) + 10, 3), "abc");
}

// A byte-at-a-time model of the plain copy: every byte in order, the last
// writer winning.
int64_t ModelCopy(const std::string& src, bool srcWrap, std::string& dst, bool dstWrap, int64_t so, int64_t count,
                  int64_t dof) {
    // Both sizes must be at least 1, as they divide below, and a source that does not wrap needs
    // an offset no greater than S.
    const int64_t S = int64_t(src.size()), D = int64_t(dst.size());
    bool split = false;
    if (srcWrap) {
        so = ((so % S) + S) % S;
        if (count < 0) count = S;
        // split records that the run crosses an end of either ring, which decides the form of the
        // result.
        split = so + count > S;
    } else {
        if (so < 0) so = 0;
        if (count < 0) count = S;
        if (count > S - so) count = S - so;
    }
    if (dstWrap) {
        dof = ((dof % D) + D) % D;
        split = split || dof + count > D;
    } else {
        if (dof < 0) dof = 0;
        // Only the destination offset can fail, and then nothing is written; a negative one is
        // taken as 0.
        if (dof >= D) return -1;
        if (count > D - dof) count = D - dof;
    }
    for (int64_t k = 0; k < count; ++k) dst[size_t((dof + k) % D)] = src[size_t((so + k) % S)];
    // A run in one piece returns its plain end, which may be D itself; a split run returns it
    // wrapped. For 3 bytes at offset 1 of 4 that is 4 in the first case but 0 when the source
    // wrapped on the way.
    return split ? (dof + count) % D : dof + count;
}

TEST(BufferBlocks, WrappedCopiesMatchTheByteModel) {
    // Runs longer than either side, from every offset, against the model;
    // long runs over small wrapping buffers finish at once: only the last
    // destination-size bytes are written, and a short source is repeated by
    // doubling what is already written.
    std::mt19937 random(64);
    for (int round = 0; round < 400; ++round) {
        // Destinations reach 40 bytes and sources only 9, so a wrapping source often has to repeat
        // itself to fill one.
        const int64_t S = 1 + int64_t(random() % 9), D = 1 + int64_t(random() % 40);
        const bool sw = random() % 4 != 0, dw = random() % 2 != 0;
        std::string src, dst, want;
        for (int64_t i = 0; i < S; ++i) src += char('a' + i);
        for (int64_t i = 0; i < D; ++i) dst += char('A' + i % 26);
        want = dst;
        // The source offset stays inside the source; the destination offset runs from half a size
        // before the start to half a size past the end.
        const int64_t so = int64_t(random() % uint32_t(S)), dof = int64_t(random() % uint32_t(2 * D)) - D / 2;
        const int64_t count = int64_t(random() % 120);
        // The model changes want in place, while got below is a fresh copy of the same starting
        // bytes.
        const int64_t expected = ModelCopy(src, sw, want, dw, so, count, dof);
        std::string got = dst;
        EXPECT_EQ(Memory_CopyWrapped(reinterpret_cast<uint8_t*>(got.data()), D,
                                     reinterpret_cast<const uint8_t*>(src.data()), S, so, count, dof, dw, sw),
                  expected)
            << "round " << round;
        ASSERT_EQ(got, want) << "round " << round << " S " << S << " D " << D << " so " << so << " count " << count
                             << " dof " << dof << " wraps " << sw << dw;
    }

    Buffer_Standard one(1, buffer_wrap, 1), other(1, buffer_wrap, 1);
    one.m_pData[0] = 'x';
    one.m_UsedSize = 1;
    other.m_pData[0] = '.';
    // Over two billion bytes between rings of one byte: each of them is 'x', and the used size
    // stops at the capacity.
    one.CopyTo(0, 0x7FFFFFFF, &other, 0, false);
    EXPECT_EQ(other.m_pData[0], 'x');
    EXPECT_EQ(other.m_UsedSize, 1u);
    // Three bytes repeated over a megabyte ring from offset 5.
    const int64_t ring = 1 << 20;
    Buffer_Standard three(3, buffer_wrap, 1), big(uint32_t(ring), buffer_wrap, 1);
    std::memcpy(three.m_pData, "abc", 3);
    three.m_UsedSize = 3;
    // The run is one byte short of 2048 rounds of the ring, so starting from 5 it ends at 4.
    EXPECT_EQ(IBuffer::CopyMemoryToBuffer(&big, three.m_pData, 3, 1, 0x7FFFFFFF, 5, false, true, true),
              (int64_t(5) + 0x7FFFFFFF) % ring);
    // Byte k of the run lands at (5 + k) mod ring and is "abc"[(1 + k) mod 3];
    // the last ring-size bytes of the run are what stays.
    const int64_t first = 0x7FFFFFFF - ring;
    bool same = true;
    // Ends at the first wrong byte, so a failure is reported once and not up to a million times.
    for (int64_t k = first; k < 0x7FFFFFFF && same; ++k)
        same = big.m_pData[(5 + k) % ring] == uint8_t("abc"[(1 + k) % 3]);
    EXPECT_TRUE(same);
    EXPECT_EQ(big.m_UsedSize, uint32_t(ring));
}

// A byte-at-a-time model of the strided copy.
void ModelStride(const std::string& src, bool srcWrap, std::string& dst, bool dstWrap, uint32_t* used,
                 int64_t so, int64_t size, int64_t ss, int64_t count, int64_t dof, int64_t ds) {
    // Walks element by element and byte by byte, with strides that may be zero or negative. The
    // real copy has to match it in bytes and in used size.
    const int64_t S = int64_t(src.size()), D = int64_t(dst.size());
    for (int64_t i = 0; i < count; ++i) {
        for (int64_t j = 0; j < size; ++j) {
            int64_t a = so + i * ss + j, b = dof + i * ds + j;
            // The size is tested first because a remainder by zero is not defined.
            if (srcWrap && S > 0) a = ((a % S) + S) % S;
            if (dstWrap && D > 0) b = ((b % D) + D) % D;
            // Leaving a side that does not wrap ends the whole copy and not only the element;
            // bytes already written stay.
            if (a < 0 || a >= S || b < 0 || b >= D) return;
            dst[size_t(b)] = src[size_t(a)];
            // Uses the wrapped position, unlike the fill model. It comes to the same, since a run
            // crossing the end writes the last byte as well.
            if (uint32_t(b + 1) > *used) *used = uint32_t(b + 1);
        }
    }
}

TEST(BufferBlocks, StridedCopyMatchesAByteModel) {
    std::mt19937 random(1029);
    for (int round = 0; round < 3000; ++round) {
        const bool srcWrap = random() % 2 == 0, dstWrap = random() % 2 == 0;
        const int32_t S = 1 + int32_t(random() % 9), D = 1 + int32_t(random() % 9);
        Buffer_Standard source(S, srcWrap ? buffer_wrap : buffer_fixed, 1);
        Buffer_Standard destination(D, dstWrap ? buffer_wrap : buffer_fixed, 1);
        std::string src, dst;
        for (int32_t i = 0; i < S; ++i) src += char('a' + i);
        for (int32_t i = 0; i < D; ++i) dst += '.';
        std::memcpy(source.m_pData, src.data(), size_t(S));
        std::memcpy(destination.m_pData, dst.data(), size_t(D));
        const int64_t so = random() % S, dof = random() % D;
        // Elements of up to 14 bytes are longer than any buffer here, and counts of up to 400 lead
        // wrapping copies over the same bytes many times.
        const int64_t size = 1 + random() % 14, count = 1 + random() % (random() % 3 == 0 ? 400 : 6);
        // Strides from -3 to 5 cover backward steps, standing still and overlapping elements.
        const int64_t ss = int64_t(random() % 9) - 3, ds = int64_t(random() % 9) - 3;
        // Matches the destination, whose used size is still 0 because its bytes were copied in
        // directly.
        uint32_t used = 0;
        ModelStride(src, srcWrap, dst, dstWrap, &used, so, size, ss, count, dof, ds);
        IBuffer::CopyStrided(&source, so, size, ss, count, &destination, dof, ds);
        ASSERT_EQ(std::string(reinterpret_cast<char*>(destination.m_pData), size_t(D)), dst)
            << "round " << round << " S " << S << (srcWrap ? "w" : "") << " D " << D << (dstWrap ? "w" : "")
            << " so " << so << " size " << size << " ss " << ss << " count " << count << " do " << dof << " ds "
            << ds;
        ASSERT_EQ(destination.m_UsedSize, used) << "round " << round;
    }
}

// --- files ---------------------------------------------------------------------

class BufferTableFiles : public file_area_test::FileAreaTest, public Calls {
protected:
    void SetUp() override {
        // The file area is set up before the buffers and taken down after them, so it is there
        // whenever a builtin reads or writes.
        FileAreaTest::SetUp();
        Start();
    }
    void TearDown() override {
        Stop();
        FileAreaTest::TearDown();
    }
};

TEST_F(BufferTableFiles, SaveAndLoadRoundTrips) {
    RValue id = Make(buffer_fixed, "0123456789", 16);
    EXPECT_EQ(Call("buffer_save", {id, Str("all.bin")}).val, 0.0);
    // The used 10 bytes are saved, not the capacity of 16.
    EXPECT_EQ(ReadFile(save + "all.bin"), "0123456789");
    Call("buffer_save_ext", {id, Str("part.bin"), Num(4), Num(3)});
    EXPECT_EQ(ReadFile(save + "part.bin"), "456");

    RValue& loaded = Call("buffer_load", {Str("all.bin")});
    IBuffer* b = Of(loaded);
    ASSERT_NE(b, nullptr);
    // The loaded buffer can grow, but it starts with exactly the file's length.
    EXPECT_EQ(b->m_Kind, uint32_t(buffer_grow));
    EXPECT_EQ(Bytes(b), "0123456789");
    EXPECT_EQ(b->m_UsedSize, 10u);

    RValue into = Make(buffer_fixed, "..........");
    Call("buffer_load_ext", {into, Str("part.bin"), Num(8)});
    // The file holds \"456\", but only 2 bytes are left after offset 8 of a fixed buffer, so the
    // last one is dropped.
    EXPECT_EQ(Bytes(Of(into)), "........45");
    Call("buffer_load_partial", {into, Str("all.bin"), Num(2), Num(3), Num(1)});
    // Three bytes from file offset 2 go to buffer offset 1; everything around them stays.
    EXPECT_EQ(Bytes(Of(into)), ".234....45");

    g_DebugConsoleObject.enabled = true;
    testing::internal::CaptureStdout();
    // Counted before the failing load to show that it leaves no empty buffer behind in the table.
    const int32_t live = Buffer_CountLive(nullptr, nullptr);
    RValue& missing = Call("buffer_load", {Str("missing.bin")});
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(RValue_Kind(&missing), uint32_t(VALUE_NUMBER));
    EXPECT_EQ(missing.val, -1.0);
    EXPECT_NE(out.find("ERROR!!! :: Failed to open file: missing.bin for buffer_load()\n"), std::string::npos) << out;
    EXPECT_EQ(Buffer_CountLive(nullptr, nullptr), live);

    // A file that could not be written is reported.
    win32::SetFileFault(win32::FileFault::Sync);
    // The same call gave 0 at the top of the test, so the -1 comes from the injected fault.
    EXPECT_EQ(Call("buffer_save", {id, Str("all.bin")}).val, -1.0);
}

}  // namespace buffer_table_test

namespace buffer_table_test {

// Hostile arguments to every buffer builtin that neither makes nor frees
// buffers nor touches files: errors are fine, reads and writes outside a
// block are not (the sanitizer build sees those), and every buffer keeps its
// used size within its capacity.
TEST_F(BufferTableTest, HostileArgumentsNeverLeaveTheBlocks) {
    std::vector<RValue> ids;
    // Four kinds in four sizes, from empty to 16 bytes. No grow buffer is among them, so a huge
    // offset cannot turn into a huge block.
    for (int32_t kind : {buffer_fixed, buffer_wrap, buffer_fast, buffer_vbuffer})
        for (int32_t size : {0, 1, 7, 16}) ids.push_back(Make(kind, std::string(size_t(size), 'x'), size, 4));
    const char* rows[] = {"buffer_write", "buffer_read", "buffer_poke", "buffer_peek", "buffer_seek",
                          "buffer_copy", "buffer_copy_stride", "buffer_exists", "buffer_get_type",
                          "buffer_get_alignment", "buffer_fill", "buffer_get_size", "buffer_tell",
                          "buffer_md5", "buffer_sha1", "buffer_crc32", "buffer_base64_encode",
                          "buffer_base64_decode_ext", "buffer_sizeof", "buffer_get_used_size",
                          "buffer_set_used_size", "buffer_get_surface", "buffer_set_surface",
                          "buffer_get_surface_depth", "buffer_set_surface_depth",
                          "buffer_copy_from_vertex_buffer"};
    // Values around zero, around the buffer sizes and at both ends of a 32-bit integer, then one
    // no integer type can hold and one that is not a number.
    const double numbers[] = {-2147483648.0, -7, -1, 0, 1, 2, 3, 5, 8, 11, 13, 64, 2147483647.0, 1e300, kNaN};
    std::mt19937 random(4102);
    // Nearly every call has something wrong with it; suppressed reports let the loop run on. The
    // flag is global and is set back after the loop.
    g_ErrorsSuppressed = 1;
    for (int call = 0; call < 6000; ++call) {
        const char* row = rows[random() % (sizeof rows / sizeof rows[0])];
        std::vector<RValue> args;
        // From 0 to 8 arguments, so rows are called with too few as well as too many.
        const int argc = int(random() % 9);
        for (int a = 0; a < argc; ++a) {
            switch (random() % 5) {
                case 0: args.push_back(ids[random() % ids.size()]); break;
                // Indices 0 to 17: the 16 live buffers and two free slots after them.
                case 1: args.push_back(Num(double(random() % (ids.size() + 2)))); break;
                case 2: args.push_back(Str(random() % 2 == 0 ? "QUJD" : "12")); break;
                case 3: args.push_back(Undefined()); break;
                default: args.push_back(Num(numbers[random() % (sizeof numbers / sizeof numbers[0])])); break;
            }
        }
        int32_t index = -1;
        ASSERT_TRUE(Function_Find(row, &index));
        std::vector<RValue*> pointers;
        for (RValue& v : args) pointers.push_back(&v);
        RValue result = Undefined();
        // Call is not used here, as its braced list has a length fixed in the source and it would
        // keep 6000 results until the end.
        Function_CallBuiltin(ScriptCall_Instance(nullptr), ScriptCall_Instance(nullptr), result, argc, index,
                             pointers.data());
        RValue_FreeIfCounted(&result);
        for (RValue& v : args) RValue_FreeIfCounted(&v);
        for (const RValue& id : ids) {
            const IBuffer* b = Of(id);
            // None of the rows deletes a buffer, so every id must still find one after each call.
            ASSERT_NE(b, nullptr);
            ASSERT_LE(b->m_UsedSize, b->m_Size) << row;
        }
    }
    g_ErrorsSuppressed = 0;
}

}  // namespace buffer_table_test

namespace buffer_table_test {

TEST_F(BufferTableTest, BuffersMadeOverMemory) {
    char kept[4] = {'a', 'b', 'c', 'd'};
    // With false the bytes are copied, so an array on the stack will do and stays the caller's
    // own.
    const int32_t fast = Buffer_CreateFromMemory(kept, 4, false, buffer_fast, 1);
    IBuffer* f = Buffer_Get(fast);
    ASSERT_NE(f, nullptr);
    EXPECT_NE(reinterpret_cast<char*>(f->m_pData), kept);  // copied
    EXPECT_EQ(Bytes(f), "abcd");
    // The copy leaves the position behind the bytes, while the buffer that takes over a block
    // below begins at 0.
    EXPECT_EQ(f->m_Position, 4u);
    EXPECT_EQ(f->m_UsedSize, 4u);
    // A block that is handed over must come from VN_ALLOC, because the buffer frees it.
    auto* owned = static_cast<uint8_t*>(VN_ALLOC(3, true));
    std::memcpy(owned, "xyz", 3);
    const int32_t wrap = Buffer_CreateFromMemory(owned, 3, true, buffer_wrap, 1);
    IBuffer* w = Buffer_Get(wrap);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->m_pData, owned);  // wrapped, freed with the buffer
    EXPECT_EQ(w->m_Position, 0u);
    EXPECT_EQ(w->m_UsedSize, 3u);
    // The negative size is refused; owned is still valid here, as it belongs to the buffer at
    // wrap.
    EXPECT_EQ(Buffer_CreateFromMemory(owned, -1, false, buffer_fixed, 1), -1);
    // This frees owned too, so the pointer must not be used from here on.
    Buffer_Delete(wrap);
    EXPECT_EQ(Buffer_Get(wrap), nullptr);
}

}  // namespace buffer_table_test

namespace buffer_table_test {

// A fixed copy keeps its bytes in the object's own block: they are the
// caller's bytes, a resize moves them into a block of their own, and deleting
// the buffer frees the one block (the leak checker of the sanitizer build
// sees any left).
TEST_F(BufferTableTest, FixedCopiesHoldTheirBytes) {
    struct Case {
        std::string bytes;
        // The expected capacity. It differs from the length only for the empty text, which gets
        // one byte and a used size of 0.
        uint32_t size;
    };
    std::vector<int32_t> made;
    // Past the table's first capacity, so that the table grows on the way.
    for (int round = 0; round < 24; ++round) {
        // 24 rounds of 3 make 72 buffers, more than the 64 slots the table has after growing once.
        for (const Case& c : {Case{"hello", 5}, Case{"", 1}, Case{std::string(300, 'q'), 300}}) {
            const int32_t index = Buffer_CreateFixedCopy(c.bytes.data(), int32_t(c.bytes.size()));
            IBuffer* b = Buffer_Get(index);
            ASSERT_NE(b, nullptr);
            EXPECT_EQ(b->m_Kind, uint32_t(buffer_fixed));
            EXPECT_EQ(b->m_Size, c.size);
            EXPECT_EQ(b->m_UsedSize, uint32_t(c.bytes.size()));
            EXPECT_EQ(b->m_Position, 0u);
            EXPECT_NE(reinterpret_cast<const char*>(b->m_pData), c.bytes.data());
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(b->m_pData), c.bytes.size()), c.bytes);
            // Nothing is deleted during the loop, so an index that appears twice would mean a live
            // slot was given away.
            for (int32_t other : made) EXPECT_NE(other, index);
            made.push_back(index);
        }
    }
    IBuffer* grown = Buffer_Get(made[0]);
    // The first buffer made holds \"hello\". Resizing from 5 to 64 bytes keeps the text and fills
    // the new part with zeros.
    grown->Resize(64);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(grown->m_pData), 5), "hello");
    EXPECT_EQ(grown->m_pData[63], 0);
    for (int32_t index : made) {
        Buffer_Delete(index);
        EXPECT_EQ(Buffer_Get(index), nullptr);
    }
    // A negative length, and a null pointer with a length above 0, are refused with -1.
    EXPECT_EQ(Buffer_CreateFixedCopy("x", -1), -1);
    EXPECT_EQ(Buffer_CreateFixedCopy(nullptr, 4), -1);
}

}  // namespace buffer_table_test
