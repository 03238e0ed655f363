// The nine-slice settings object as scripts see it: its properties with
// their index rules, conversions, messages and changed flag, and the three
// nine-slice builtins called by row as compiled code calls them.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <deque>
#include <set>
#include <string>
#include <vector>

#include "runner/Code/Array.h"
#include "runner/Code/BuiltinFunctions.h"
#include "runner/Code/Console.h"
#include "runner/Code/Error.h"
#include "runner/Code/RefCountedArray.h"
#include "runner/Code/ScriptCall.h"
#include "runner/Function/Function_Resource.h"
#include "runner/GC/GCTestSupport.h"
#include "runner/Sprite/NineSlice.h"
#include "runner/Sprite/Sprite_Class.h"
#include "runner/Variable/VariableNames.h"
#include "tests/support/Values.h"

namespace sprite_nine_slice_test {
namespace {

// Drives the nine-slice object the way compiled code does: properties through the prototype's
// cells, builtins through their row in the function table. Read and Write look up a cell by name
// and pass it on with the object, while Call finds the row and passes pointers to the arguments.
// Results are kept in held_ until TearDown, and console output collects in log, where tests
// compare it word for word. SetUp replaces the global console and fills the function table, so
// TearDown has to undo both before the next test.
constexpr uint32_t kSpriteRef = 0x01000001;

// Appends each formatted message to one string, so a test can check both the wording and the
// number of messages. A message longer than 511 characters would be cut by the buffer.
struct Log : tagIConsole {
    std::string text;
    void Output(const char* format, ...) override {
        char line[512];
        va_list a;
        va_start(a, format);
        std::vsnprintf(line, sizeof line, format, a);
        va_end(a);
        text += line;
    }
};

// Builds on the collector's fixture, whose SetUp runs first and whose TearDown runs last, so
// sprites and values are let go of while the collector's state still exists.
class NineSliceTest : public GCTest {
protected:
    void SetUp() override {
        GCTest::SetUp();
        // The replacement console is a member of this fixture and dies with it, so the old pointer
        // must be back in place before the test object is destroyed.
        saved_ = g_DebugConsole;
        g_DebugConsole = &log;
        g_ErrorsSuppressed = 1;
        g_LastErrorMessage[0] = 0;
        // Empties the table first, so that the builtins found by name come from the registration
        // that follows.
        Function_FreeTable();
        Builtins_RegisterResource();
    }
    void TearDown() override {
        for (RValue& v : held_) RValue_FreeIfCounted(&v);
        held_.clear();
        Function_FreeTable();
        Sprite_ResetTable();
        g_DebugConsole = saved_;
        g_ErrorsSuppressed = 0;
        g_GCActive = true;
        GCTest::TearDown();
    }

    // Property access as compiled code makes it (index INT32_MIN: plain).
    static RValue* Cell(QXObjectBase* o, const char* name) {
        // The cell belongs to the prototype, which the objects of the class share; that is why the
        // object itself is passed along with it on every access.
        return o->prototype->FindVariableBySlot(Variable_FindSlot(name));
    }
    // The value returned is a plain copy of the one in held_, which TearDown releases, so callers
    // must not free it themselves.
    RValue Read(QXObjectBase* o, const char* name, int32_t i = kArrayIndexWhole) {
        held_.push_back(Undefined());
        Property_Read(&held_.back(), Cell(o, name), o, i);
        return held_.back();
    }
    // Takes over the value: it is released after the write, so a temporary array can be passed
    // straight in and must not be used by the caller afterwards.
    static void Write(QXObjectBase* o, const char* name, RValue v, int32_t i = kArrayIndexWhole) {
        Property_Write(Cell(o, name), &v, o, i);
        RValue_FreeIfCounted(&v);
    }
    // Builds a script array from the numbers. The caller gets the array and has to release it,
    // which Write does when it is the argument.
    static RValue Numbers(std::vector<double> values) {
        RValue a = Raw(VALUE_ARRAY);
        a.pRefArray = Array_Create();
        for (size_t i = 0; i < values.size(); ++i) {
            RValue n = Num(values[i]);
            Array_SetElement(&a, &n, nullptr, int32_t(i));
        }
        return a;
    }
    static std::vector<int32_t> Modes(const CNineSliceData* n) { return {n->tileMode, n->tileMode + 5}; }

    const RValue& Call(const char* name, std::vector<RValue> args) {
        int32_t row = -1;
        EXPECT_TRUE(Function_Find(name, &row)) << name;
        std::vector<RValue*> pointers;
        // Pointers are taken only once args is complete, and the vector does not grow after that,
        // so they stay valid during the call.
        for (RValue& v : args) pointers.push_back(&v);
        held_.push_back(Undefined());
        Function_CallBuiltin(nullptr, nullptr, held_.back(), int32_t(args.size()), row, pointers.data());
        return held_.back();
    }
    static RValue Sprite(int32_t i) { return Ref(kSpriteRef, i); }

    Log log;
    tagIConsole* saved_ = nullptr;
    // A deque and not a vector, because Call returns references into it: adding at the end leaves
    // references to earlier elements valid, so a test can go on using one result after further
    // calls.
    std::deque<RValue> held_;
};

// The prototype's map orders its members by slot (a name registered earlier
// in the process comes first), so the names are compared as a set.
TEST_F(NineSliceTest, PrototypeHasTheSixProperties) {
    // Tests do not delete the objects they make with new; these are left to the collector.
    auto* n = new CNineSliceData();
    ASSERT_NE(n->prototype, nullptr);
    EXPECT_STREQ(n->className, "NineSlice");
    EXPECT_STREQ(n->prototype->className, "NineSlicePrototype");
    EXPECT_EQ(n->kind, OBJECT_KIND_NINESLICE);
    std::set<std::string> names;
    for (const VariableMapEntry& e : *n->prototype->members) names.insert(Variable_GetName(e.key));
    EXPECT_EQ(names, (std::set<std::string>{"left", "top", "right", "bottom", "enabled", "tilemode"}));
    auto* other = new CNineSliceData();
    EXPECT_EQ(other->prototype, n->prototype) << "one prototype for the class";
}

TEST_F(NineSliceTest, BordersAndEnabledConvertAndOnlyBordersMarkTheCacheChanged) {
    auto* n = new CNineSliceData();
    struct Row {
        const char* name;
        RValue value;
        // A pointer to the member lets one loop compare the field itself as well as what the
        // property reads back.
        int32_t CNineSliceData::* field;
    } rows[] = {{"left", Num(7.9), &CNineSliceData::left},
                {"top", Str("12"), &CNineSliceData::top},
                {"right", Num(-3.5), &CNineSliceData::right},
                {"bottom", Bool(true), &CNineSliceData::bottom}};
    // Fractions are cut toward zero, so 7.9 gives 7 and -3.5 gives -3. The string is parsed, true
    // becomes 1, and a negative border is stored as it is.
    const int32_t expected[] = {7, 12, -3, 1};
    for (size_t i = 0; i < 4; ++i) {
        // Cleared on every pass, so each border has to set the flag by its own write.
        n->changed = false;
        Write(n, rows[i].name, rows[i].value);
        EXPECT_EQ(n->*rows[i].field, expected[i]) << rows[i].name;
        EXPECT_TRUE(n->changed) << rows[i].name;
        EXPECT_EQ(Read(n, rows[i].name).val, double(expected[i])) << rows[i].name;
    }
    n->changed = false;
    Write(n, "enabled", Num(2));
    EXPECT_TRUE(n->enabled);
    EXPECT_FALSE(n->changed) << "switching drawing on leaves the cache valid";
    const RValue on = Read(n, "enabled");
    EXPECT_EQ(RValue_Kind(&on), uint32_t(VALUE_NUMBER));
    // The 2 written before is not kept: any nonzero number switches drawing on, and the property
    // reads back as the number 1, not as a boolean.
    EXPECT_EQ(on.val, 1.0);
    Write(n, "enabled", Num(0));
    EXPECT_FALSE(n->enabled);
}

TEST_F(NineSliceTest, IndexOnAPlainPropertyRaisesAndChangesNothing) {
    auto* n = new CNineSliceData();
    n->left = 4;
    n->changed = false;
    for (const char* name : {"left", "top", "right", "bottom", "enabled"}) {
        Errors e;
        // Index 0 counts as an index too; only the whole-value marker is accepted on a plain
        // property.
        Read(n, name, 0);
        EXPECT_EQ(e.Last(), "trying to index a property which is not an array") << name;
        // A second capture, so that the message checked below comes from the write and not from
        // the read before it.
        Errors w;
        Write(n, name, Num(9), 2);
        EXPECT_EQ(w.Last(), "trying to index a property which is not an array") << name;
    }
    EXPECT_EQ(n->left, 4);
    EXPECT_FALSE(n->enabled);
    EXPECT_FALSE(n->changed);
}

TEST_F(NineSliceTest, TileModeWholeArray) {
    auto* n = new CNineSliceData();
    n->changed = false;
    Write(n, "tilemode", Numbers({0, 1, 2, 3, 9}));
    // Modes 0 to 4 are valid. The 9 is stored as 0, which is stretch, and the four valid entries
    // around it are still taken.
    EXPECT_EQ(Modes(n), (std::vector<int32_t>{0, 1, 2, 3, 0}));
    EXPECT_TRUE(n->changed);
    // A bad mode is only reported on the console; it does not raise an error.
    EXPECT_EQ(log.text, "Invalid mode (9) passed to tilemode property in nineslice, defaulting to stretch mode\n");

    const RValue whole = Read(n, "tilemode");
    ASSERT_EQ(RValue_Kind(&whole), uint32_t(VALUE_ARRAY));
    ASSERT_EQ(whole.pRefArray->length, 5);
    EXPECT_EQ(whole.pRefArray->items[3].val, 3.0);
    // The array read is a copy: writing it leaves the object alone.
    RValue copy = whole;
    RValue four = Num(4);
    Array_SetElement(&copy, &four, nullptr, 1);
    EXPECT_EQ(n->tileMode[1], 1);

    // Longer arrays use their first five; a -1 is invalid too.
    Write(n, "tilemode", Numbers({4, 4, -1, 4, 4, 2}));
    // The -1 in third place becomes 0 and the sixth element, 2, is ignored.
    EXPECT_EQ(Modes(n), (std::vector<int32_t>{4, 4, 0, 4, 4}));

    n->changed = false;
    Errors small;
    // The length is checked before anything is stored, so a short array leaves all five modes and
    // the flag as they were.
    Write(n, "tilemode", Numbers({1, 1}));
    EXPECT_EQ(small.Last(), "Array passed to tilemode property is too small - should have 5 elements");
    EXPECT_EQ(Modes(n), (std::vector<int32_t>{4, 4, 0, 4, 4}));
    EXPECT_FALSE(n->changed);

    Errors none;
    Write(n, "tilemode", Num(2));  // not an array: nothing happens
    EXPECT_EQ(none.Count(), 0);
    EXPECT_EQ(Modes(n), (std::vector<int32_t>{4, 4, 0, 4, 4}));
    EXPECT_FALSE(n->changed);
}

TEST_F(NineSliceTest, TileModeByIndex) {
    auto* n = new CNineSliceData();
    n->changed = false;
    Write(n, "tilemode", Num(2), 4);
    EXPECT_EQ(n->tileMode[4], 2);
    EXPECT_TRUE(n->changed);
    EXPECT_EQ(Read(n, "tilemode", 4).val, 2.0);
    // The range rule for whole arrays holds for a single entry as well: 7 is stored as 0 and
    // reported.
    Write(n, "tilemode", Num(7), 0);
    EXPECT_EQ(n->tileMode[0], 0);
    EXPECT_NE(log.text.find("Invalid mode (7)"), std::string::npos);

    n->changed = false;
    // The values just outside the valid range 0 to 4, one on each side. Reading and writing raise
    // the same message, and neither touches the modes or the flag.
    for (int32_t bad : {5, -1}) {
        Errors r;
        Read(n, "tilemode", bad);
        EXPECT_EQ(r.Last(), "trying to access index " + std::to_string(bad) + " from an array with 5 elements");
        Errors w;
        Write(n, "tilemode", Num(1), bad);
        EXPECT_EQ(w.Last(), "trying to access index " + std::to_string(bad) + " from an array with 5 elements");
    }
    EXPECT_EQ(Modes(n), (std::vector<int32_t>{0, 0, 0, 0, 2}));
    EXPECT_FALSE(n->changed);
}

TEST_F(NineSliceTest, CreateGivesAnUnattachedObject) {
    // The sprite is here only to show that creating an object attaches it to nothing.
    const int32_t s = Sprite_AddEmpty("spr_a");
    const RValue& made = Call("sprite_nineslice_create", {});
    ASSERT_EQ(RValue_Kind(&made), uint32_t(VALUE_OBJECT));
    ASSERT_EQ(made.pObj->kind, OBJECT_KIND_NINESLICE);
    EXPECT_EQ(Sprite_Data(s)->nineSlice, nullptr);
    EXPECT_NE(Call("sprite_nineslice_create", {}).pObj, made.pObj) << "a new object each call";
}

TEST_F(NineSliceTest, GetAttachesOneDisabledObjectOnFirstCall) {
    const int32_t s = Sprite_AddEmpty("spr_a");
    const RValue& first = Call("sprite_get_nineslice", {Sprite(s)});
    ASSERT_EQ(RValue_Kind(&first), uint32_t(VALUE_OBJECT));
    auto* n = static_cast<CNineSliceData*>(first.pObj);
    EXPECT_EQ(Sprite_Data(s)->nineSlice, n);
    EXPECT_FALSE(n->enabled);
    EXPECT_EQ(n->left + n->top + n->right + n->bottom, 0);
    EXPECT_EQ(Modes(n), (std::vector<int32_t>{0, 0, 0, 0, 0}));
    EXPECT_EQ(Call("sprite_get_nineslice", {Sprite(s)}).pObj, n) << "the same object after";
    GC_CollectAll();
    EXPECT_TRUE(IsLive(n)) << "the sprite keeps it";

    Errors count;
    // One argument too many is an error, not something to ignore.
    Call("sprite_get_nineslice", {Sprite(s), Num(1)});
    EXPECT_EQ(count.Last(), "Invalid number of arguments to sprite_get_nineslice() - should be 1 argument");
}

TEST_F(NineSliceTest, GetAndSetOnAMissingSprite) {
    const int32_t s = Sprite_AddEmpty("spr_a");
    // Deleting a sprite that was just added gives an index that was valid once and no longer finds
    // anything.
    ASSERT_TRUE(Sprite_Delete(s));
    const RValue& got = Call("sprite_get_nineslice", {Sprite(s)});
    EXPECT_EQ(RValue_AsReal(&got), -1.0);
    const RValue& set = Call("sprite_set_nineslice", {Sprite(s), Num(-1)});
    EXPECT_EQ(RValue_AsReal(&set), -1.0);
    const std::string line = "Sprite id " + std::to_string(s) + " not found\n";
    // Each of the two calls logs the line once and raises nothing, so the text is the line twice.
    EXPECT_EQ(log.text, line + line);
}

TEST_F(NineSliceTest, SetAttachesDetachesAndRefusesOtherValues) {
    const int32_t s = Sprite_AddEmpty("spr_a");
    const RValue& made = Call("sprite_nineslice_create", {});
    auto* n = static_cast<CNineSliceData*>(made.pObj);

    // The builtin returns -1 on success as well as for a missing sprite, so its result does not
    // tell a script whether the object was attached.
    EXPECT_EQ(RValue_AsReal(&Call("sprite_set_nineslice", {Sprite(s), made})), -1.0);
    EXPECT_EQ(Sprite_Data(s)->nineSlice, n);

    const std::string refusal =
        "Invalid second argument passed to sprite_set_nineslice() - should be a nineslice object\n";
    // A plain struct is an object value too, so this case passes only if the kind of object is
    // checked and not just the kind of value.
    RValue plain = Struct();
    for (RValue other : {Num(3), Str("x"), plain}) {
        // Emptied on each pass, so the exact comparison sees a single refusal.
        log.text.clear();
        Call("sprite_set_nineslice", {Sprite(s), other});
        EXPECT_EQ(log.text, refusal);
        EXPECT_EQ(Sprite_Data(s)->nineSlice, n) << "a refused value changes nothing";
    }
    // Hands the struct to held_, so that TearDown releases it.
    held_.push_back(plain);

    // The number -1 detaches, here as a 64-bit integer; other numbers, such as the 3 above, are
    // refused. The sprite's proxy goes together with the object.
    Call("sprite_set_nineslice", {Sprite(s), Int64(-1)});
    EXPECT_EQ(Sprite_Data(s)->nineSlice, nullptr);
    EXPECT_EQ(Sprite_Data(s)->gcProxy, nullptr);

    Errors count;
    Call("sprite_set_nineslice", {Sprite(s)});
    EXPECT_EQ(count.Last(), "Invalid number of arguments passed to sprite_set_nineslice() - should be 2 arguments");
}

// One object on two sprites: a border written once is what both hold, and
// letting one sprite go keeps the object for the other.
TEST_F(NineSliceTest, OneObjectSharedByTwoSprites) {
    const int32_t a = Sprite_AddEmpty("spr_a"), b = Sprite_AddEmpty("spr_b");
    const RValue& got = Call("sprite_get_nineslice", {Sprite(a)});
    // The value is copied but still refers to the same object, so both sprites now hold one and
    // the same.
    Call("sprite_set_nineslice", {Sprite(b), got});
    auto* n = static_cast<CNineSliceData*>(got.pObj);
    Write(n, "left", Num(6));
    EXPECT_EQ(Sprite_Data(a)->nineSlice->left, 6);
    EXPECT_EQ(Sprite_Data(b)->nineSlice->left, 6);

    Call("sprite_set_nineslice", {Sprite(a), Num(-1)});
    // Sprite a has let go, so only b's hold can bring the object through this collection.
    GC_CollectAll();
    ASSERT_TRUE(IsLive(n));
    EXPECT_EQ(Sprite_Data(b)->nineSlice, n);
    Call("sprite_set_nineslice", {Sprite(b), Num(-1)});
    held_.clear();  // the test's own copies of the value hold nothing
    GC_CollectAll();
    // n now serves only as an address to ask about; its fields must not be read after the
    // collection.
    EXPECT_FALSE(IsLive(n)) << "no sprite holds it any more";
}

}  // namespace
}  // namespace sprite_nine_slice_test
