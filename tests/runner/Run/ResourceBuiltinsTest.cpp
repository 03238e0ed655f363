// The script-call and object-type builtins: what script_execute and its
// array form pass on and leave current, the constructor allowance, the
// missing-script error, script names, and the object queries and setters.
#include <cstring>
#include <string>
#include <vector>

#include "runner/Code/Array.h"
#include "runner/Code/RefCountedArray.h"
#include "runner/Code/RefString.h"
#include "runner/Function/Function.h"
#include "runner/Function/Function_Resource.h"
#include "runner/Function/Function_Type.h"
#include "runner/Variable/Constructor.h"
#include "tests/runner/Run/RoomWorld.h"
#include "tests/runner/Script/ImageBuilder.h"
#include "tests/support/Values.h"

namespace {

// What the stub functions saw of their calls. The -1 defaults tell "no stub recorded a count"
// apart from a call with zero arguments.
struct Seen {
    int calls = 0;
    int32_t argc = -1;
    int32_t currentCount = -1;  // argument_count inside the call
    std::vector<double> numbers;
    std::vector<std::string> texts;
};
// A global, because the stubs are plain functions without a place for test state. Tests that make
// several calls reset it between them.
Seen g_seen;

// Stands in for a compiled script. It reads the global argument count while the call is still
// running, since the caller puts the old value back afterwards. Strings and numbers go to separate
// lists, so the order between the two kinds is not kept.
RValue& ScrCount(CInstance*, CInstance*, RValue& result, int32_t argc, RValue** args) {
    ++g_seen.calls;
    g_seen.argc = argc;
    g_seen.currentCount = g_CurrentArgumentCount;
    for (int32_t i = 0; i < argc; ++i) {
        if (RValue_Kind(args[i]) == VALUE_STRING) g_seen.texts.push_back(RValue_StringText(args[i]));
        else g_seen.numbers.push_back(RValue_ToReal(args[i]));
    }
    // The result may already hold a counted value, which must be released before it is
    // overwritten.
    RValue_FreeIfCounted(&result);
    RValue_InitString(&result, "done");
    return result;
}

// Stands in for a compiled constructor. The call is counted before Constructor_Begin, so it shows
// in the record even when that raises. The argument count is left alone, which lets a test tell
// this stub from the other one.
RValue& ScrCtor(CInstance* self, CInstance*, RValue& result, int32_t, RValue**) {
    ++g_seen.calls;
    Constructor_Begin(self, nullptr);
    return result;
}

// Stands in for a builtin row, which gets its arguments as an array of values and not of pointers.
// The 42 tells its result from the script's "done".
void Record(RValue& result, CInstance*, CInstance*, int32_t argc, RValue*) {
    ++g_seen.calls;
    g_seen.argc = argc;
    RValue_SetReal(&result, 42.0);
}

const QXCScriptRow kCountRow("vnl_Script_scr_count", ScrCount, nullptr);
const QXCScriptRow kCtorRow("vnl_Script_scr_ctor", ScrCtor, nullptr);

// Sets up two scripts and one extra builtin on top of the resource builtins. A number from 100000
// up names a script, so 100000 is scr_count and 100001 is scr_ctor, while smaller numbers reach
// the builtin rows first.
class ResourceBuiltinsTest : public RoomWorld {
protected:
    void SetUp() override {
        RoomWorld::SetUp();
        Function_FreeTable();
        Builtins_RegisterResource();
        Function_Add("record", Record, -1, 0);
        // The row depends on how many resource builtins were registered before it, so it is looked
        // up and not assumed.
        Function_Find("record", &recordRow);
        BuildScriptChunk(image, {{"vnl_Script_scr_count", 0}, {"vnl_Script_scr_ctor", 1}});
        ASSERT_TRUE(Script_Load(image.Body(), image.BodySize(), image.Data(), image.Size()));
        // The stubs are attached by hand, and only after the load, because the script entries do
        // not exist before it.
        Script_Data(0)->compiledRow = &kCountRow;
        Script_Data(1)->compiledRow = &kCtorRow;
        g_seen = Seen{};
        g_LastErrorMessage[0] = 0;
        g_PendingNewCount = 0;
    }
    void TearDown() override {
        // Held values are released first, while the scripts, the function table and the world they
        // may refer to still exist.
        for (RValue& v : held) RValue_FreeIfCounted(&v);
        held.clear();
        Script_Free();
        Function_FreeTable();
        g_PendingNewCount = 0;
        RoomWorld::TearDown();
    }
    // The start value lets a test see whether a builtin left its result untouched. The result goes
    // to the held list, and the arguments are released after the call, so a counted argument that
    // is used again needs a reference of its own.
    RValue Call(BuiltinScriptFn f, std::vector<RValue> args, RValue start = Undefined()) {
        RValue r = start;
        f(r, nullptr, nullptr, int32_t(args.size()), args.data());
        held.push_back(r);
        for (RValue& a : args) RValue_FreeIfCounted(&a);
        return r;
    }
    // Starts from an empty literal and sets the elements in rising index order, so the length ends
    // up as the number of items.
    RValue Array(const std::vector<RValue>& items) {
        RValue a = Undefined();
        RValue_NewArrayLiteral(&a, nullptr, 0);
        for (size_t k = 0; k < items.size(); ++k) Array_SetElement(&a, &items[k], nullptr, int32_t(k));
        return a;
    }
    // Hands a value to the held list, which releases it at tear-down, and returns it for use until
    // then.
    RValue Keep(RValue v) {
        held.push_back(v);
        return v;
    }
    // A value of another kind gives a marker text, so a wrong kind shows up as a failed comparison
    // and its payload is never read as a string.
    static std::string Text(const RValue& v) {
        return RValue_Kind(&v) == VALUE_STRING ? RValue_StringText(&v) : "(not a string)";
    }

    ImageBuilder image;
    std::vector<RValue> held;
    int32_t recordRow = -1;
};

// The first argument names the function, so three arguments reach the script as two. The same
// builtin is then tried with a script reference, a builtin row number and a method value.
TEST_F(ResourceBuiltinsTest, ScriptExecutePassesTheRestAndSetsTheCount) {
    // Kept to check that the count set for the inner call is put back once it returns.
    const int32_t outer = g_CurrentArgumentCount;
    const RValue r = Call(F_ScriptExecute, {Ref(0x01000005, 100000), Num(1), Num(2)});
    EXPECT_EQ(g_seen.argc, 2);
    EXPECT_EQ(g_seen.currentCount, 2);
    EXPECT_EQ(g_seen.numbers, (std::vector<double>{1, 2}));
    EXPECT_EQ(Text(r), "done");
    EXPECT_EQ(g_CurrentArgumentCount, outer);

    // A builtin row: called with no arguments, and left the current builtin.
    g_seen = Seen{};
    // Cleared so that the later check can only pass if the call itself set it.
    g_CurrentBuiltin = nullptr;
    EXPECT_EQ(Call(F_ScriptExecute, {Num(recordRow)}).val, 42.0);
    EXPECT_EQ(g_seen.argc, 0);
    EXPECT_EQ(g_CurrentBuiltin, &g_BuiltinFunctions[recordRow]);

    // A method value of a script.
    g_seen = Seen{};
    RValue method = Keep(Call(F_Method, {Undefined(), Num(100000)}));
    Call(F_ScriptExecute, {method, Str("x")});
    EXPECT_EQ(g_seen.texts, (std::vector<std::string>{"x"}));
}

// The same number can mean a row or a script. With one row, 0 is that row, 1 falls through to
// script 1, and 2 is neither a row nor one of the two loaded scripts, so it raises.
TEST_F(ResourceBuiltinsTest, APlainScriptIndexPastTheBuiltinRowsRunsThatScript) {
    // One builtin row: index 1 is no row, and Script_Exists takes it as
    // script 1. What was accepted is what runs.
    Function_FreeTable();
    Function_Add("record", Record, -1, 0);
    Call(F_ScriptExecute, {Num(1), Num(5)});
    EXPECT_STREQ(g_LastErrorMessage, "");
    EXPECT_EQ(g_seen.calls, 1);
    EXPECT_EQ(g_seen.argc, -1);  // scr_ctor ran, which records no count
    Call(F_ScriptExecute, {Num(2)});
    EXPECT_STREQ(g_LastErrorMessage, "Trying to execute non-existing script.");
}

// The three values miss in different ways: 100005 is past the two loaded scripts, -1 is negative,
// and 99999 is the last number below the script range and no builtin row either.
TEST_F(ResourceBuiltinsTest, MissingScriptsRaiseAndLeaveTheResult) {
    for (RValue f : {Num(100005), Num(-1), Num(99999)}) {
        g_LastErrorMessage[0] = 0;
        const RValue r = Call(F_ScriptExecute, {f, Num(1)}, Num(8));
        EXPECT_STREQ(g_LastErrorMessage, "Trying to execute non-existing script.");
        // The 8 passed in as the start value must come back, since a failed call writes no result.
        EXPECT_EQ(r.val, 8.0);
    }
    EXPECT_EQ(g_seen.calls, 0);
}

TEST_F(ResourceBuiltinsTest, ConstructorsRunThroughScriptExecuteOnly) {
    Call(F_ScriptExecute, {Num(100001)});
    EXPECT_EQ(g_seen.calls, 1);
    EXPECT_STREQ(g_LastErrorMessage, "");
    // If the allowance stayed raised, a later direct call of a constructor would pass unnoticed.
    EXPECT_EQ(g_PendingNewCount, 0);  // the allowance is put back
    Call(F_ScriptExecuteExt, {Num(100001)});
    EXPECT_STREQ(g_LastErrorMessage, "");
    // A direct call still raises.
    RValue r = Undefined();
    // Calls the stub without script_execute, so no allowance has been granted and
    // Constructor_Begin raises.
    ScrCtor(nullptr, nullptr, r, 0, nullptr);
    EXPECT_STREQ(g_LastErrorMessage,
                 "calling a constructor directly - constructors should only be called using new\n");
}

// After the function and the array come an optional start offset and an optional count. Offset 3
// without a count passes 13 and 14. Offset 5 equals the length and gives a call without arguments,
// while 6 and -1 raise. A count of 9 from offset 4 is cut to the one element left, and a negative
// count passes nothing but still runs the script.
TEST_F(ResourceBuiltinsTest, ScriptExecuteExtTakesASliceOfTheArray) {
    const RValue five = Keep(Array({Num(10), Num(11), Num(12), Num(13), Num(14)}));
    struct Case {
        std::vector<RValue> args;
        std::vector<double> passed;
        const char* error;
    };
    const RValue f = Ref(0x01000005, 100000);
    const std::vector<Case> cases = {
        {{f, five}, {10, 11, 12, 13, 14}, ""},
        {{f, five, Num(1), Num(2)}, {11, 12}, ""},
        {{f, five, Num(3)}, {13, 14}, ""},
        {{f, five, Num(5)}, {}, ""},
        {{f, five, Num(6)}, {}, "array base offset 6 is out of range 0..5"},
        {{f, five, Num(-1)}, {}, "array base offset -1 is out of range 0..5"},
        {{f, five, Num(0), Num(-3)}, {}, ""},
        {{f, five, Num(4), Num(9)}, {14}, ""},
        {{f, Num(3)}, {}, "script_execute_ext : argument 2 is not an array"},
        {{f, Num(3), Num(0), Num(1)}, {}, "script_execute_ext : argument 2 is not an array"},
        {{f}, {}, ""},
    };
    for (size_t k = 0; k < cases.size(); ++k) {
        SCOPED_TRACE(k);
        g_seen = Seen{};
        g_LastErrorMessage[0] = 0;
        std::vector<RValue> args = cases[k].args;
        // Copying a value onto itself takes one more reference. The array is shared by the cases
        // and also owned by the held list, so without this the release in Call would free it too
        // early.
        for (RValue& a : args) RValue_CopyInit(&a, &a);  // each call releases its own
        Call(F_ScriptExecuteExt, args);
        EXPECT_STREQ(g_LastErrorMessage, cases[k].error);
        EXPECT_EQ(g_seen.numbers, cases[k].passed);
        // A refused slice must not reach the script at all, while an empty one still makes exactly
        // one call.
        EXPECT_EQ(g_seen.calls, std::strlen(cases[k].error) == 0 ? 1 : 0);
    }
}

// The array has 200 elements, so the builtin has to pass on far more arguments than the other
// cases do, and each of them is a counted string.
TEST_F(ResourceBuiltinsTest, ALongArrayIsCopiedAndReleased) {
    RValue text = Keep(Str("shared text"));
    std::vector<RValue> items(200, text);
    const RValue many = Keep(Array(items));
    // Taken after the array is built, so the references it holds are already counted and only
    // those taken by the call itself could change the number.
    const uint32_t before = text.pRefString->refCount;
    RValue f = Ref(0x01000005, 100000);
    RValue args[] = {f, many};
    RValue r = Undefined();
    // Called directly and not through Call, which would release the array although the held list
    // still owns it.
    F_ScriptExecuteExt(r, nullptr, nullptr, 2, args);
    held.push_back(r);
    EXPECT_EQ(g_seen.argc, 200);
    EXPECT_EQ(g_seen.texts.size(), 200u);
    // The stub keeps its own copies of the characters and no references, so a higher count here
    // would mean that the builtin kept some.
    EXPECT_EQ(text.pRefString->refCount, before);
}

// The two queries read plain numbers differently. For 0, script_get_name gives the name of builtin
// row 0, while script_exists takes it as script 0 and answers 1. For 5 the name is again a
// builtin's, but there is no script 5, so the answer is 0. Script names come back without the
// prefix they have in the chunk.
TEST_F(ResourceBuiltinsTest, ScriptNamesAndExistence) {
    struct Case {
        RValue f;
        const char* name;
        double exists;
    };
    const Case cases[] = {
        {Num(5), g_BuiltinFunctions[5].name, 0},
        {Num(-1), "<undefined>", 0},
        {Num(100000), "scr_count", 1},
        {Ref(0x01000005, 100001), "scr_ctor", 1},
        {Num(100009), "<undefined>", 0},
        {Num(99999), "<unknown>", 0},
        {Num(0), g_BuiltinFunctions[0].name, 1},  // Script_Exists also takes a plain index
        {Ref(0x01000001, 100000), "<undefined>", 0},  // another reference type
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Text(Call(F_ScriptGetName, {c.f})), c.name);
        EXPECT_EQ(Call(F_ScriptExists, {c.f}).val, c.exists);
    }
    // A method value is named after the script it wraps.
    RValue method = Keep(Call(F_Method, {Undefined(), Num(100000)}));
    EXPECT_EQ(Text(Call(F_ScriptGetName, {method})), "scr_count");
}

// Builds the parent chain 3, 2, 0 and leaves slot 1 empty, so each query can be tried on a filled
// slot, an empty slot and, for some, a number out of range.
TEST_F(ResourceBuiltinsTest, ObjectQueriesAndSetters) {
    CObject* a = AddObject(0, "obj_a");
    CObject* b = AddObject(2, "obj_b", a);
    CObject* c = AddObject(3, "obj_c", b);
    a->spriteIndex = 4;
    a->maskIndex = 6;
    a->flags = kObjectFlagVisible | kObjectFlagSolid;
    c->usesPhysics = true;
    // Slot 1 is empty.
    const auto real = [this](BuiltinScriptFn f, std::vector<RValue> args) { return Call(f, std::move(args)).val; };
    // Checks that the answer is a reference before taking it apart, and returns its type with its
    // index, so a right index under a wrong type still fails.
    const auto ref = [this](BuiltinScriptFn f, double obj) {
        const RValue r = Call(f, {Num(obj)});
        EXPECT_EQ(RValue_Kind(&r), uint32_t(VALUE_REF));
        return std::pair{RValue_RefType(&r), RValue_RefIndex(&r)};
    };
    EXPECT_EQ(ref(F_ObjectGetSprite, 0), (std::pair{0x01000001u, 4}));
    EXPECT_EQ(ref(F_ObjectGetMask, 0), (std::pair{0x01000001u, 6}));
    // An empty slot still answers with a reference of the sprite type, only with index -1.
    EXPECT_EQ(ref(F_ObjectGetSprite, 1), (std::pair{0x01000001u, -1}));
    EXPECT_EQ(ref(F_ObjectGetParent, 0), (std::pair{0x01000000u, -1}));  // the stored no-parent index
    EXPECT_EQ(ref(F_ObjectGetParent, 3), (std::pair{0x01000000u, 2}));
    EXPECT_EQ(ref(F_ObjectGetParent, 1), (std::pair{0x01000000u, -1}));
    EXPECT_EQ(real(F_ObjectGetSolid, {Num(0)}), 1.0);
    EXPECT_EQ(real(F_ObjectGetVisible, {Num(2)}), 1.0);  // a new record is visible
    EXPECT_EQ(real(F_ObjectGetPersistent, {Num(0)}), 0.0);
    EXPECT_EQ(real(F_ObjectGetPhysics, {Num(3)}), 1.0);
    EXPECT_EQ(real(F_ObjectGetSolid, {Num(1)}), 0.0);
    EXPECT_EQ(Text(Call(F_ObjectGetName, {Num(2)})), "obj_b");
    EXPECT_EQ(Text(Call(F_ObjectGetName, {Num(1)})), "<undefined>");
    EXPECT_EQ(Text(Call(F_ObjectGetName, {Num(40)})), "<undefined>");  // no range check
    const RValue exists = Call(F_ObjectExists, {Num(1)});
    EXPECT_EQ(RValue_Kind(&exists), uint32_t(VALUE_BOOL));
    EXPECT_EQ(exists.val, 0.0);
    EXPECT_EQ(Call(F_ObjectExists, {Ref(0x01000000, 3)}).val, 1.0);

    // An object does not count as its own ancestor.
    EXPECT_EQ(real(F_ObjectIsAncestor, {Num(0), Num(0)}), 0.0);
    // Object 3 reaches 0 only through 2, so the search has to follow the whole chain and not just
    // the direct parent.
    EXPECT_EQ(real(F_ObjectIsAncestor, {Num(3), Num(0)}), 1.0);
    EXPECT_EQ(real(F_ObjectIsAncestor, {Num(3), Num(2)}), 1.0);
    EXPECT_EQ(real(F_ObjectIsAncestor, {Num(0), Num(3)}), 0.0);
    EXPECT_EQ(real(F_ObjectIsAncestor, {Num(1), Num(0)}), 0.0);

    // Out of range: the argument error, and the empty-slot answer.
    EXPECT_EQ(real(F_ObjectGetSolid, {Num(9)}), 0.0);
    EXPECT_NE(std::string(g_LastErrorMessage).find("argument 1 invalid reference to (object) - requested 9 max is"),
              std::string::npos)
        << g_LastErrorMessage;

    // Setters change the type only.
    CInstance* live = Make(0);
    // Set to the type's old sprite, so the check at the end can tell whether the setter reached
    // the live instance as well.
    live->spriteIndex = 4;
    Call(F_ObjectSetSprite, {Num(0), Num(7)});
    Call(F_ObjectSetMask, {Num(0), Num(8)});
    Call(F_ObjectSetSolid, {Num(0), Bool(false)});
    Call(F_ObjectSetPersistent, {Num(0), Bool(true)});
    Call(F_ObjectSetVisible, {Num(0), Bool(false)});
    Call(F_ObjectSetSprite, {Num(1), Num(7)});  // an empty slot: nothing
    EXPECT_EQ(a->spriteIndex, 7);
    EXPECT_EQ(a->maskIndex, 8);
    // The type began with visible and solid. Clearing both and setting persistent must leave
    // exactly that one bit, which shows that each setter touches only its own flag.
    EXPECT_EQ(a->flags, kObjectFlagPersistent);
    EXPECT_EQ(live->spriteIndex, 4);
}

}  // namespace
