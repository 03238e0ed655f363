// The custom vertex-format table and its builtins, called through the
// builtin table as scripts call them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/d3d11/D3D11.h"
#include "runner/Code/Array.h"
#include "runner/Code/Error.h"
#include "runner/Code/RValue.h"
#include "runner/Function/Function.h"
#include "runner/Graphics/VertexFormat.h"
#include "runner/Variable/QXObjectBase.h"

namespace vertex_format_test {
namespace {

// Each test drives the vertex-format builtins by name, as a script would, then looks at the format
// record, the raised error or the converted bytes. SetUp fills the builtin table, Call looks a
// name up there and runs it, and Build strings several calls into a finished format. The format
// being built, the table of finished formats and the last error are state shared between calls, so
// order matters: begin, then adds, then end. TearDown empties both tables, so SetUp has to
// register again for the next test.
class VertexFormatTest : public ::testing::Test {
protected:
    void SetUp() override { Builtins_RegisterVertexFormats(); }
    void TearDown() override {
        VertexFormat_DeleteAll();
        Function_FreeTable();
    }

    // Resolves the name through the function table and invokes the function pointer found there,
    // with null for both instance arguments. The registered argument count is fetched but not
    // enforced here, so a test can pass a wrong argc on purpose and see the builtin's own check.
    // The result starts as unset, and that is what the caller gets if there is no function to run.
    static RValue Call(const char* name, int32_t argc = 0, RValue* args = nullptr) {
        int32_t index = -1;
        EXPECT_TRUE(Function_Find(name, &index)) << name;
        BuiltinScriptFn fn = nullptr;
        const char* registered = nullptr;
        int32_t argumentCount = 0;
        Function_GetInfo(index, &registered, &fn, &argumentCount);
        RValue result;
        RValue_InitUnset(&result);
        if (fn != nullptr) fn(result, nullptr, nullptr, argc, args);
        return result;
    }
    static RValue Number(double d) {
        RValue v;
        RValue_FromReal(&v, d);
        return v;
    }
    // The id a handle carries.
    static uint32_t Id(const RValue& handle) {
        EXPECT_EQ(handle.kind, static_cast<uint32_t>(VALUE_REF));
        EXPECT_EQ(static_cast<uint32_t>(static_cast<uint64_t>(handle.v64) >> 32), kRefTypeVertexFormat);
        return static_cast<uint32_t>(handle.v64 & 0xFFFFFFFF);
    }
    // Begins, calls each add, ends; the format record.
    static VertexFormat* Build(std::initializer_list<const char*> adds) {
        Call("vertex_format_begin");
        for (const char* a : adds) Call(a);
        return VertexFormat_Get(Id(Call("vertex_format_end")));
    }
    static std::string LastError() { return g_LastErrorMessage; }
};

TEST_F(VertexFormatTest, LayoutsStridesAndInputDescriptions) {
    // Position is two floats, so the offsets run 0, 8, 12 and the stride is 8 + 4 + 4 = 16. Both
    // spellings of colour add the same usage, and the semantic index counts repeats of a usage: 0
    // for the first, 1 for the second.
    VertexFormat* f = Build({"vertex_format_add_position", "vertex_format_add_colour", "vertex_format_add_color"});
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->stride, 16u);
    EXPECT_EQ(f->allMask, 7u);
    EXPECT_EQ(f->usageMask, 6u);
    ASSERT_NE(f->inputElements, nullptr);
    EXPECT_EQ(f->inputElements[1].SemanticIndex, 0u);  // COLOR0
    EXPECT_EQ(f->inputElements[2].SemanticIndex, 1u);  // COLOR1
    EXPECT_STREQ(VertexFormat_UsageName(f->elements[2].usage), "COLOR");
    EXPECT_EQ(f->inputElements[2].Format, d3d11::FORMAT_R8G8B8A8_UNORM);
    EXPECT_EQ(f->inputElements[2].AlignedByteOffset, 12u);

    f = Build({"vertex_format_add_position_3d", "vertex_format_add_normal", "vertex_format_add_texcoord",
               "vertex_format_add_textcoord"});
    ASSERT_NE(f, nullptr);
    // Running sum of the sizes before each element: 12 for the 3D position, 12 for the normal and
    // 8 for each texture coordinate, ending at 40.
    const uint32_t offsets[4] = {0, 12, 24, 32};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(f->elements[i].offset, offsets[i]);
    EXPECT_EQ(f->stride, 40u);
    EXPECT_EQ(f->inputElements[3].SemanticIndex, 1u);  // TEXCOORD1
    EXPECT_EQ(f->inputElements[1].Format, d3d11::FORMAT_R32G32B32_FLOAT);

    // Custom: ubyte4 with usage 5 is stored as texture coordinates.
    Call("vertex_format_begin");
    // Type first, then usage. The type is stored as given, while usage 5 comes back as 4.
    RValue args[2] = {Number(6), Number(5)};
    Call("vertex_format_add_custom", 2, args);
    f = VertexFormat_Get(Id(Call("vertex_format_end")));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->elements[0].type, 6u);
    EXPECT_EQ(f->elements[0].usage, 4u);
    EXPECT_EQ(f->inputElements[0].Format, d3d11::FORMAT_R8G8B8A8_UINT);
}

TEST_F(VertexFormatTest, IdsCountUpAndAreNeverReused) {
    uint32_t first = Build({"vertex_format_add_position"})->id;
    EXPECT_EQ(first & kVertexFormatCustomBit, kVertexFormatCustomBit);
    // A plain number holding the id is passed here instead of a reference; delete and exists
    // accept it as well.
    RValue handle = Number(first);
    Call("vertex_format_delete", 1, &handle);
    RValue exists = Call("vertex_format_exists", 1, &handle);
    EXPECT_FALSE(RValue_AsBool(&exists));
    EXPECT_EQ(VertexFormat_Get(first), nullptr);
    uint32_t second = Build({"vertex_format_add_position"})->id;
    // Holds because deleting a format doesn't give its id back: the counter moves on, so a stale
    // id can't come to name a newer format.
    EXPECT_EQ(second, first + 1);
    RValue h2 = Number(second);
    exists = Call("vertex_format_exists", 1, &h2);
    EXPECT_TRUE(RValue_AsBool(&exists));
    // Deleting an unknown id is silent.
    int errors = g_ErrorRaiseCount;
    RValue unknown = Number(12345);
    Call("vertex_format_delete", 1, &unknown);
    EXPECT_EQ(g_ErrorRaiseCount, errors);
    // Built-in ids are never in the table.
    EXPECT_EQ(VertexFormat_Get(16), nullptr);
}

TEST_F(VertexFormatTest, EqualFormatsBuiltSeparately) {
    VertexFormat* a = Build({"vertex_format_add_position", "vertex_format_add_colour"});
    VertexFormat* b = Build({"vertex_format_add_position", "vertex_format_add_colour"});
    // Same elements and same stride as the other two, but in the other order, so the offsets
    // differ and the formats are not equal.
    VertexFormat* c = Build({"vertex_format_add_colour", "vertex_format_add_position"});
    ASSERT_NE(a, b);
    EXPECT_TRUE(VertexFormat_Equal(a, b));
    EXPECT_FALSE(VertexFormat_Equal(a, c));
    EXPECT_NE(a->id, b->id);
    // Lookups answer each id, whatever the cache holds.
    EXPECT_EQ(VertexFormat_Get(a->id), a);
    EXPECT_EQ(VertexFormat_Get(c->id), c);
    EXPECT_EQ(VertexFormat_Get(a->id), a);
}

TEST_F(VertexFormatTest, Messages) {
    struct Case {
        const char* builtin;
        const char* message;
    };
    // Outside a format.
    const Case outside[] = {
        {"vertex_format_add_position", "vertex_format_add_position(): haven't started a new format."},
        {"vertex_format_add_color", "vertex_format_add_colour(): haven't started a new format."},
        {"vertex_format_add_texcoord", "vertex_format_add_textcoord(): haven't started a new format."},
        {"vertex_format_end", "vertex_format_end(): Can't end format, you haven't started one yet."},
    };
    // The alternative spellings report under one name: color as colour, and texcoord as textcoord.
    for (const Case& c : outside) {
        Call(c.builtin);
        EXPECT_EQ(LastError(), c.message);
    }
    Call("vertex_format_begin");
    // The refused second begin leaves the first format open, and the rest of the test goes on
    // adding to it.
    Call("vertex_format_begin");
    EXPECT_EQ(LastError(), "vertex_format_begin(): Can't start a new format, still creating another one.");
    RValue one = Number(1);
    // A format is still open here, yet the message is about the count, so the argument count is
    // checked before the open format.
    Call("vertex_format_begin", 1, &one);
    EXPECT_EQ(LastError(), "vertex_format_begin(): Illegal argument count");
    // Usage 1 is acceptable, so type 7 alone causes this error; the next call pairs a good type
    // with usage 15 to reach the usage check.
    RValue bad[2] = {Number(7), Number(1)};
    Call("vertex_format_add_custom", 2, bad);
    EXPECT_EQ(LastError(), "vertex_format_add_custom(): illegal types");
    bad[0] = Number(1);
    bad[1] = Number(15);
    Call("vertex_format_add_custom", 2, bad);
    EXPECT_EQ(LastError(), "vertex_format_add_custom(): illegal usage");
    // 32 elements fit; the 33rd is refused and changes nothing.
    for (int i = 0; i < 32; ++i) Call("vertex_format_add_colour");
    // Taken after the 32 accepted adds, so the difference of one belongs to the 33rd alone.
    int errors = g_ErrorRaiseCount;
    Call("vertex_format_add_color");
    EXPECT_EQ(g_ErrorRaiseCount, errors + 1);
    EXPECT_EQ(LastError(), "vertex_format_add_colour(): Too many elements");
    VertexFormat* f = VertexFormat_Get(Id(Call("vertex_format_end")));
    ASSERT_NE(f, nullptr);
    // Exactly 32 also shows that the two refused custom adds left no element behind; 32 colours of
    // 4 bytes give the stride of 128.
    EXPECT_EQ(f->elementCount, 32u);
    EXPECT_EQ(f->stride, 128u);
}

TEST_F(VertexFormatTest, GetInfo) {
    Call("vertex_format_begin");
    Call("vertex_format_add_position");
    Call("vertex_format_add_colour");
    RValue handle = Call("vertex_format_end");
    RValue info = Call("vertex_format_get_info", 1, &handle);
    ASSERT_EQ(RValue_Kind(&info), static_cast<uint32_t>(VALUE_OBJECT));
    QXObjectBase* s = info.pObj;
    EXPECT_EQ(RValue_AsReal(s->FindVariable("stride")), 12.0);
    EXPECT_EQ(RValue_AsReal(s->FindVariable("num_elements")), 2.0);
    RValue* elements = s->FindVariable("elements");
    ASSERT_NE(elements, nullptr);
    ASSERT_EQ(RValue_Kind(elements), static_cast<uint32_t>(VALUE_ARRAY));
    ASSERT_EQ(elements->pRefArray->length, 2);
    // One row per element, in the order of names below. Position has size 8 at offset 0, so the
    // colour, size 4, starts at offset 8 and the stride is 12.
    const double want[2][4] = {{1, 2, 8, 0}, {2, 5, 4, 8}};
    const char* names[4] = {"usage", "type", "size", "offset"};
    for (int i = 0; i < 2; ++i) {
        QXObjectBase* e = elements->pRefArray->items[i].pObj;
        for (int k = 0; k < 4; ++k) EXPECT_EQ(RValue_AsReal(e->FindVariable(names[k])), want[i][k]) << i << names[k];
    }
    // The elements array and its structs were read through info, so it is released only after the
    // last of those reads.
    RValue_FreeIfCounted(&info);

    // A format without elements reports "elements" as the number 0.
    Call("vertex_format_begin");
    RValue empty = Call("vertex_format_end");
    info = Call("vertex_format_get_info", 1, &empty);
    ASSERT_EQ(RValue_Kind(&info), static_cast<uint32_t>(VALUE_OBJECT));
    RValue* e = info.pObj->FindVariable("elements");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(RValue_Kind(e), static_cast<uint32_t>(VALUE_NUMBER));
    EXPECT_EQ(e->val, 0.0);
    RValue_FreeIfCounted(&info);

    // An unknown format gives undefined.
    RValue gone = handle;
    // Deletion goes by plain number and the query after it by the original reference; both lead to
    // the same record.
    RValue id = Number(Id(handle));
    Call("vertex_format_delete", 1, &id);
    info = Call("vertex_format_get_info", 1, &gone);
    EXPECT_EQ(RValue_Kind(&info), static_cast<uint32_t>(VALUE_UNSET));
}

TEST_F(VertexFormatTest, CopyToBufferSwapsComponentsAndStaysInside) {
    VertexFormat* f = Build({"vertex_format_add_position", "vertex_format_add_colour"});  // stride 12
    // Larger than the limit of 20 passed below, so a write past that limit lands in bytes the test
    // can check.
    uint8_t buffer[40];
    for (int i = 0; i < 40; ++i) buffer[i] = static_cast<uint8_t>(i);
    // From offset 4: one whole vertex fits in 16 bytes, the second does not.
    VertexBuffer_CopyToBuffer(f, buffer, 2, 4, 20, false);
    // Each 4-byte component is reversed on its own: 4, 5, 6, 7 becomes 7, 6, 5, 4.
    const uint8_t first[12] = {7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12};
    EXPECT_EQ(std::memcmp(buffer + 4, first, 12), 0);
    for (int i = 16; i < 40; ++i) EXPECT_EQ(buffer[i], i);
    // A wrap buffer carries on from its start.
    for (int i = 0; i < 40; ++i) buffer[i] = static_cast<uint8_t>(i);
    VertexBuffer_CopyToBuffer(f, buffer, 1, 14, 20, true);
    // The word at 18 wraps to bytes 18, 19, 0, 1; the colour at 22 to 2..5.
    const uint8_t wrapped[6] = {19, 18, 5, 4, 3, 2};
    EXPECT_EQ(std::memcmp(buffer, wrapped, 6), 0);
    EXPECT_EQ(buffer[18], 1);
    EXPECT_EQ(buffer[19], 0);
    for (int i = 20; i < 40; ++i) EXPECT_EQ(buffer[i], i);
    // A format without elements is refused.
    Call("vertex_format_begin");
    VertexFormat* empty = VertexFormat_Get(Id(Call("vertex_format_end")));
    for (int i = 0; i < 40; ++i) buffer[i] = static_cast<uint8_t>(i);
    // Wrapping is on and three vertices are asked for, yet no byte may change, because the format
    // has no components to swap.
    VertexBuffer_CopyToBuffer(empty, buffer, 3, 0, 40, true);
    for (int i = 0; i < 40; ++i) EXPECT_EQ(buffer[i], i);
    EXPECT_FALSE(VertexBuffer_NeedsConversion());
}

}  // namespace
}  // namespace vertex_format_test
