// Debug references: ref_create's forms, reads and writes through them,
// weak targets, names and the messages.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "runner/Code/Array.h"
#include "runner/Code/Error.h"
#include "runner/Code/RefCountedArray.h"
#include "runner/Code/RefString.h"
#include "runner/Debug/DebugRefs.h"
#include "runner/Function/Function_Graphics.h"
#include "runner/Object/Instance.h"
#include "runner/Variable/ObjectTestSupport.h"
#include "runner/Variable/VariableAccess.h"
#include "runner/Variable/VariableNames.h"
#include "support/Values.h"

namespace debug_refs_test {
namespace {

// The fixture for the reference tests. Create makes references, Read and DbgRef_Write go through
// them by id, and the error tests read the text left in g_LastErrorMessage. Errors are suppressed
// for the length of a test, so a failing builtin leaves its message behind for Error().
class DebugRefsTest : public ObjectTest {
protected:
    void SetUp() override {
        ObjectTest::SetUp();
        // Saved before it is overwritten, so that TearDown can put back whatever value the run
        // had.
        saved_ = g_ErrorsSuppressed;
        g_ErrorsSuppressed = 1;
        // Writing the terminator to the first byte empties the message buffer.
        g_LastErrorMessage[0] = 0;
    }
    void TearDown() override {
        // The arguments are released while the object system is still up, so this loop has to come
        // before ObjectTest::TearDown.
        for (RValue& v : held_) RValue_FreeIfCounted(&v);
        held_.clear();
        g_ErrorsSuppressed = saved_;
        g_ErrorNotedWhileSuppressed = 0;
        ObjectTest::TearDown();
    }
    // ref_create with the arguments; the id, or -1 with no dbgref result.
    int32_t Create(std::vector<RValue> args) {
        // Emptied on every call, so Error() afterwards shows this call's message and not one left
        // by an earlier call.
        g_LastErrorMessage[0] = 0;
        RValue r{};
        F_RefCreate(r, nullptr, nullptr, int32_t(args.size()), args.data());
        // Create takes over its arguments: each is freed once, in TearDown, and the caller must
        // not free it too. Until then strings and objects passed in stay held.
        for (RValue& a : args) held_.push_back(a);
        // The upper 32 bits of v64 carry the reference type and the lower 32 the id. A dbgref with
        // id 5 has kRefTypeDbgRef above and 5 below, and the return gives 5.
        if (RValue_Kind(&r) != VALUE_REF || uint32_t(uint64_t(r.v64) >> 32) != kRefTypeDbgRef) return -1;
        return int32_t(r.v64 & 0xFFFFFFFF);
    }
    static RValue DbgRefValue(int32_t id) { return Ref(kRefTypeDbgRef, id); }
    // The number a reference reads, or NaN when the read fails.
    double Read(int32_t id) {
        RValue v{};
        // NaN compares unequal to everything, itself included, so tests for a failed read use
        // std::isnan and not EXPECT_EQ.
        if (!DbgRef_Read(DbgRef_Get(id), &v)) return kNaN;
        // Only VALUE_NUMBER passes; a successful read of another kind, an int64 included, gives
        // -12345 and so stays apart from a failed one.
        const double d = RValue_Kind(&v) == VALUE_NUMBER ? v.val : -12345;
        RValue_FreeIfCounted(&v);
        return d;
    }
    // Uses up v: pass a fresh value and do not free it afterwards.
    static void SetMember(QXObjectBase* o, const char* name, RValue v) {
        Variable_SetOnObject(o, Variable_FindOrAddSlot(name), kArrayIndexWhole, &v);
        RValue_FreeIfCounted(&v);
    }
    static RValue Numbers(std::vector<double> values) {
        RValue v{};
        Array_CreateFromReals(&v, int32_t(values.size()), values.data());
        return v;
    }
    static std::string Error() { return g_LastErrorMessage; }

    std::vector<RValue> held_;
    int saved_ = 0;
};

TEST_F(DebugRefsTest, StructMemberReadsWritesAndFailsOnceGone) {
    QXObjectBase* s = NewStruct();
    SetMember(s, "hp", Num(7));
    const int32_t id = Create({Obj(s), Str("hp")});
    ASSERT_GE(id, 0);
    EXPECT_EQ(DbgRef_Get(id)->name, "hp");
    EXPECT_EQ(Read(id), 7);
    const RValue nine = Num(9);
    EXPECT_TRUE(DbgRef_Write(DbgRef_Get(id), &nine));
    // Read back from the struct itself, so the check does not lean on the reference that did the
    // writing.
    RValue got{};
    ASSERT_TRUE(Variable_GetOnObject(s, Variable_FindOrAddSlot("hp"), kArrayIndexWhole, &got, false, false));
    EXPECT_EQ(got.val, 9);
    // The reference does not hold the struct: once it goes, nothing reads.
    s->PreFree();
    EXPECT_TRUE(std::isnan(Read(id)));
    EXPECT_FALSE(DbgRef_Write(DbgRef_Get(id), &nine));
    // A slot number names its variable.
    QXObjectBase* t = NewStruct();
    SetMember(t, "mp", Num(3));
    // The second argument gives the slot in place of the name, and the third gives the index that
    // appears as "@2". The member holds a plain 3, so only the name is checked and nothing is
    // read.
    const int32_t bySlot = Create({Obj(t), Num(Variable_FindOrAddSlot("mp")), Num(2)});
    EXPECT_EQ(DbgRef_Get(bySlot)->name, "mp@2");
    EXPECT_EQ(Create({Obj(t), Num(99999999)}), -1) << "a number naming no slot";
    EXPECT_EQ(Error(), "Unable to create a ref");
}

TEST_F(DebugRefsTest, ElementsOfAReferencedArray) {
    QXObjectBase* s = NewStruct();
    SetMember(s, "list", Numbers({10, 11, 12, 13, 14, 15}));
    SetMember(s, "which", Num(3));
    const int32_t list = Create({Obj(s), Str("list")});
    const int32_t which = Create({Obj(s), Str("which")});
    // Each list element is 10 plus its index, so the value read tells which element was reached:
    // 12 is element 2.
    const struct {
        const char* what;
        std::vector<RValue> args;
        double value;
        const char* name;
    } cases[] = {
        {"element 2", {DbgRefValue(list), Num(2)}, 12, "list@2"},
        {"the third argument wins", {DbgRefValue(list), Num(2), Num(5)}, 15, "list@5"},
        {"an index that follows another reference", {DbgRefValue(list), DbgRefValue(which)}, 13, "list@which"},
    };
    for (const auto& c : cases) {
        const int32_t id = Create(c.args);
        ASSERT_GE(id, 0) << c.what;
        EXPECT_EQ(Read(id), c.value) << c.what;
        EXPECT_EQ(DbgRef_Get(id)->name, c.name) << c.what;
    }
    // A third argument of -1 cancels the index 2 given before it, so the name has no "@" part.
    const int32_t none = Create({DbgRefValue(list), Num(2), Num(-1)});
    EXPECT_EQ(DbgRef_Get(none)->index, kDbgRefNoIndex);
    EXPECT_EQ(DbgRef_Get(none)->name, "list");
    // Following the index reference every read.
    const int32_t follow = Create({DbgRefValue(list), DbgRefValue(which)});
    // The index is looked up at read time: "which" goes from 3 to 1 after follow was made, and
    // follow then reads element 1, which is 11.
    SetMember(s, "which", Num(1));
    EXPECT_EQ(Read(follow), 11);
    // Writes land in the array the struct holds.
    const RValue v = Num(99);
    EXPECT_TRUE(DbgRef_Write(DbgRef_Get(follow), &v));
    // A reference with the fixed index 1 sees the 99, which shows that follow wrote to element 1
    // of the shared array.
    const int32_t one = Create({DbgRefValue(list), Num(1)});
    EXPECT_EQ(Read(one), 99);
    // Members of a referenced struct: the member name does not show.
    QXObjectBase* inner = NewStruct();
    SetMember(inner, "a", Num(1));
    SetMember(inner, "b", Num(2));
    SetMember(s, "inner", Obj(inner));
    const int32_t base = Create({Obj(s), Str("inner")});
    const int32_t a = Create({DbgRefValue(base), Str("a")});
    const int32_t b = Create({DbgRefValue(base), Str("b")});
    EXPECT_EQ(Read(a), 1);
    EXPECT_EQ(Read(b), 2);
    // The names match although the reads above gave 1 and 2, so a name alone does not tell which
    // member is meant.
    EXPECT_EQ(DbgRef_Get(a)->name, DbgRef_Get(b)->name);
}

TEST_F(DebugRefsTest, BadArgumentsRaiseTheirMessages) {
    QXObjectBase* s = NewStruct();
    // Member "x" was never set on the struct, yet an id comes back: the variable needs no value
    // when the reference is made.
    const int32_t base = Create({Obj(s), Str("x")});
    ASSERT_GE(base, 0);
    EXPECT_EQ(Create({DbgRefValue(base), Ref(0x04000010, 1)}), -1);
    // rfind with position 0 tests for a prefix; the rest of the message depends on the handle and
    // is left out of the comparison.
    EXPECT_EQ(Error().rfind("argument 1 invalid handle, expecting dbgref got ", 0), 0u) << Error();
    EXPECT_EQ(Create({Ref(0x04000010, 1), Str("x")}), -1);
    EXPECT_EQ(Error().rfind("argument 0 invalid handle, expecting dbgref got ", 0), 0u) << Error();
    // No instance of that id: no reference, unless an index is given.
    EXPECT_EQ(Create({Num(123456), Str("hp")}), -1);
    EXPECT_EQ(Error(), "Unable to create a ref");
    // With index 0 given, the missing instance no longer stops creation. The failure moves to the
    // read, which gives NaN.
    const int32_t never = Create({Num(123456), Str("hp"), Num(0)});
    ASSERT_GE(never, 0);
    EXPECT_TRUE(std::isnan(Read(never)));
    EXPECT_EQ(DbgRef_Get(never)->name, "hp@0");
    EXPECT_EQ(DbgRef_Get(-1), nullptr);
    // Valid ids run from 0 to DbgRef_Count() - 1, so the count itself is the first id past the
    // end.
    EXPECT_EQ(DbgRef_Get(DbgRef_Count()), nullptr);
}

}  // namespace
}  // namespace debug_refs_test
