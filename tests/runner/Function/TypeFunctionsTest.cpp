// The type tests, conversions, method and weak-reference builtins, the
// method cache, and handle existence.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runner/Code/Array.h"
#include "runner/Code/Error.h"
#include "runner/Code/RefCountedArray.h"
#include "runner/Code/RefString.h"
#include "runner/Code/ScriptCall.h"
#include "runner/Function/Function.h"
#include "runner/Function/Function_Math.h"
#include "runner/Function/Function_Type.h"
#include "runner/Object/Instance.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Script/Code.h"
#include "runner/Script/Link.h"
#include "runner/Script/Script.h"
#include "runner/Support/ThreadRecord.h"
#include "runner/Variable/ObjectTestSupport.h"
#include "support/Values.h"
#include "tests/runner/Script/ImageBuilder.h"

namespace {

// These are the type part of a ref value. ExpectRef compares it with RValue_RefType, apart from
// the index.
constexpr uint32_t kTypeRefScript = 0x01000005;
constexpr uint32_t kTypeRefInstance = 0x04000001;
constexpr uint32_t kTypeRefBuffer = 0x08000001;

// What the recording builtin and the compiled script saw.
struct Seen {
    int calls = 0;
    std::vector<double> args;
    CInstance* self = nullptr;
};
Seen g_seen;

// Builtins get their arguments as one block of values, while compiled scripts such as ScriptAnimal
// get an array of pointers. The argument list is cleared on each call, so it shows the last call,
// while calls adds up until a test resets g_seen.
void RecordArgs(RValue& result, CInstance* self, CInstance*, int32_t argc, RValue* args) {
    ++g_seen.calls;
    g_seen.self = self;
    g_seen.args.clear();
    for (int32_t i = 0; i < argc; ++i) g_seen.args.push_back(RValue_ToReal(&args[i]));
    RValue_SetReal(&result, 42.0);
}

RValue& ScriptAnimal(CInstance* self, CInstance*, RValue& result, int32_t argc, RValue** args) {
    ++g_seen.calls;
    g_seen.self = self;
    g_seen.args.clear();
    for (int32_t i = 0; i < argc; ++i) g_seen.args.push_back(RValue_ToReal(args[i]));
    // 7 here against 42 in RecordArgs tells which of the two callees produced a result.
    RValue_SetReal(&result, 7.0);
    return result;
}
// This script is never expected to do anything when run. The tests use it for its name and its
// index, 100001.
RValue& ScriptDog(CInstance*, CInstance*, RValue& result, int32_t, RValue**) { return result; }

// The rows live at file scope because Script_Data keeps pointers to them, so they have to outlast
// each test's scripts.
constexpr QXCScriptRow kAnimalRow("vnl_Script_Animal", ScriptAnimal, nullptr);
constexpr QXCScriptRow kDogRow("vnl_Script_Dog", ScriptDog, nullptr);

// The handle hook is a plain function without a context argument, so the value it reports has to
// sit in a global that the test sets first.
int32_t g_lastInstanceId = 0;
int32_t LastInstanceId() { return g_lastInstanceId; }
// Only slot 2 is live, so "ref buffer 2" keeps its index while "ref buffer 3" parses to -1.
bool LiveBufferSlot(int32_t index) { return index == 2; }

class TypeFunctionsTest : public ObjectTest {
protected:
    void SetUp() override {
        ObjectTest::SetUp();
        Runner_MarkMainThread();
        g_ErrorsSuppressed = 0;
        // The table is emptied before registration, so rows left by another test cannot shift the
        // indices or hide a missing builtin.
        Function_FreeTable();
        Builtins_RegisterMath();
        Function_Add("record", RecordArgs, -1, 0);
        // The row of "record" depends on how many builtins were registered before it. It is
        // therefore looked up by name and never written as a number in the tests.
        ASSERT_TRUE(Function_Find("record", &recordRow));
        g_seen = Seen{};
        // Two scripts: 100000 Animal, 100001 Dog, loaded from a small chunk
        // and given their compiled rows.
        BuildScriptChunk(image, {{"vnl_Script_Animal", 0}, {"vnl_Script_Dog", 1}});
        ASSERT_TRUE(Script_Load(image.Body(), image.BodySize(), image.Data(), image.Size()));
        ASSERT_EQ(Script_Number(), 2);
        // The chunk supplies only names and ids, so the compiled functions are attached by hand
        // after loading. Without them F_Method would have no ScriptAnimal to put into its method.
        Script_Data(0)->compiledRow = &kAnimalRow;
        Script_Data(1)->compiledRow = &kDogRow;
        g_ScriptCallScriptExists = Script_Exists;
    }
    void TearDown() override {
        // Kept values go first: the methods among them refer to the code and static structs of
        // scripts that Script_Free takes down next.
        for (RValue& v : held) RValue_FreeIfCounted(&v);
        held.clear();
        Script_Free();
        g_ScriptCallScriptExists = nullptr;
        // The hooks are process-wide, so one left set would change what Handle_Exists and
        // F_HandleParse answer in later tests.
        g_HandleLastInstanceId = nullptr;
        Handle_SetTableHook(kTypeRefBuffer, nullptr);
        Function_FreeTable();
        g_ErrorsSuppressed = 0;
        ObjectTest::TearDown();
    }

    // Calls a builtin; the result is released at the end of the test.
    template <class... A>
    RValue Call(BuiltinScriptFn f, A... a) {
        // The extra Undefined keeps the array from having zero length when a test passes no
        // arguments. It is not counted in argc, so the builtin is told of the real arguments only.
        RValue args[] = {a..., Undefined()};
        RValue r = Undefined();
        // Self and other are null here. A test that needs the caller's self, as
        // MethodContextsAndTheirErrors does, has to call the builtin directly.
        f(r, nullptr, nullptr, int32_t(sizeof...(A)), args);
        held.push_back(r);
        return r;
    }
    // Hands a value over to the fixture, which releases it in TearDown. The returned copy is for
    // use only and must not be released by the test.
    RValue Keep(RValue v) {
        held.push_back(v);
        return v;
    }
    RValue Array(std::vector<RValue> items) {
        std::vector<const RValue*> p;
        for (const RValue& v : items) p.push_back(&v);
        RValue a = Undefined();
        switch (p.size()) {
            case 0: RValue_NewArrayLiteral(&a, nullptr, 0); break;
            case 1: RValue_NewArrayLiteral(&a, nullptr, 1, p[0]); break;
            case 2: RValue_NewArrayLiteral(&a, nullptr, 2, p[0], p[1]); break;
            // The literal function takes its items as variadic arguments, so each size has its own
            // call. This branch passes exactly three pointers: a longer list would lose its tail,
            // so tests keep to three items or fewer.
            default: RValue_NewArrayLiteral(&a, nullptr, 3, p[0], p[1], p[2]); break;
        }
        return Keep(a);
    }
    // A value that is no string, or a string without text, becomes a marker that no expected name
    // equals. Such a result fails the comparison and never reaches std::string as a null pointer.
    static std::string Text(const RValue& v) {
        const char* t = RValue_Kind(&v) == VALUE_STRING ? RValue_StringText(&v) : nullptr;
        return t != nullptr ? t : "<not a string>";
    }
    // IsTrue and IsFalse both answer false for a value that is not a bool. Expecting IsFalse
    // therefore also proves the kind, while expecting IsTrue to be false would accept undefined as
    // well.
    static bool IsTrue(const RValue& v) { return RValue_Kind(&v) == VALUE_BOOL && v.val != 0.0; }
    static bool IsFalse(const RValue& v) { return RValue_Kind(&v) == VALUE_BOOL && v.val == 0.0; }
    static void ExpectRef(const RValue& v, uint32_t code, int32_t index) {
        // A failed ASSERT in a helper leaves only the helper. It keeps the type and index from
        // being read out of a value that is no ref, while the calling test goes on.
        ASSERT_EQ(RValue_Kind(&v), uint32_t(VALUE_REF));
        EXPECT_EQ(RValue_RefType(&v), code);
        EXPECT_EQ(RValue_RefIndex(&v), index);
    }
    // A struct whose prototype chain is the given class names, nearest first.
    QXObjectBase* StructWithChain(std::vector<const char*> names) {
        // The returned struct itself gets no class name. With {"Dog", "Animal"} its prototype is
        // Dog, and Dog's prototype is Animal.
        QXObjectBase* s = NewStruct();
        QXObjectBase* at = s;
        for (const char* n : names) {
            QXObjectBase* p = NewStruct();
            p->className = n;
            at->prototype = p;
            at = p;
        }
        return s;
    }

    ImageBuilder image;
    int32_t recordRow = -1;
    std::vector<RValue> held;
};

// --- type tests ------------------------------------------------------------------------

TEST_F(TypeFunctionsTest, KindTestsAndTypeofOverEveryKind) {
    RValue method = Call(F_Method, Undefined(), Int32(recordRow));
    QXObjectBase* target = NewStruct();
    RValue weak = Call(F_WeakRefCreate, Obj(target));
    CInstance* instance = new CInstance(0, 0, 100001, -1, false);
    struct Case {
        const char* name;
        RValue v;
        const char* typeName;
        // The flags stand in the same order as the ones and zeros in each row below, so a new flag
        // has to be added at the same place in all rows.
        bool real, string, array, ptr, undefined, int32, int64, boolean, numeric, handle, isStruct, isMethod;
    };
    // Some rows pin down differences between the tests. A method and a weak reference are structs
    // for is_struct, but an instance is not, although typeof calls it "struct". A real with the
    // mark bit set fails is_real yet is still numeric and a "number".
    const Case cases[] = {
        {"real", Num(1), "number", 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0},
        {"string", Keep(Str("a")), "string", 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {"array", Array({}), "array", 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {"ptr", Ptr(&g_seen), "ptr", 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0},
        {"undefined", Undefined(), "undefined", 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0},
        {"int32", Int32(1), "int32", 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0},
        {"int64", Int64(1), "int64", 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0},
        {"bool", Bool(true), "bool", 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0},
        {"ref", Ref(kTypeRefBuffer, 1), "ref", 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0},
        {"struct", Obj(NewStruct()), "struct", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0},
        {"method", method, "method", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1},
        {"weak ref", weak, "struct", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0},
        {"instance", Obj(reinterpret_cast<QXObjectBase*>(instance)), "struct", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {"vec3", Raw(VALUE_VEC3), "vec3", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {"null", Raw(VALUE_NULL), "null", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {"real with a mark bit", Raw(VALUE_NUMBER | 0x80000000u), "number", 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0},
        {"kind 20", Raw(20), "unknown", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    };
    // Each builtin is paired with a pointer to the flag it must match. One double loop then runs
    // all 12 tests over all 17 values, 204 checks in total.
    struct Test {
        BuiltinScriptFn f;
        bool Case::*expected;
    };
    const Test tests[] = {{F_IsReal, &Case::real},         {F_IsString, &Case::string},
                          {F_IsArray, &Case::array},       {F_IsPtr, &Case::ptr},
                          {F_IsUndefined, &Case::undefined}, {F_IsInt32, &Case::int32},
                          {F_IsInt64, &Case::int64},       {F_IsBool, &Case::boolean},
                          {F_IsNumeric, &Case::numeric},   {F_IsHandle, &Case::handle},
                          {F_IsStruct, &Case::isStruct},   {F_IsMethod, &Case::isMethod}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const Test& t : tests) {
            const RValue r = Call(t.f, c.v);
            ASSERT_EQ(RValue_Kind(&r), uint32_t(VALUE_BOOL));
            // c.*t.expected picks this test's flag out of the row. The pointer difference prints
            // the position in tests, since a function pointer would say little in a failure.
            EXPECT_EQ(r.val != 0.0, c.*t.expected) << "test #" << (&t - tests);
        }
        EXPECT_EQ(Text(Call(F_TypeOf, c.v)), c.typeName);
    }
    // The error recorder starts only after the loop, so the last error can only come from the
    // unset value.
    Errors e;
    EXPECT_EQ(RValue_Kind(&held.emplace_back(Call(F_TypeOf, Raw(VALUE_UNSET)))), uint32_t(VALUE_UNDEFINED));
    EXPECT_EQ(e.Last(), "typeof : argument is unset");
}

TEST_F(TypeFunctionsTest, NanInfinityAndCallable) {
    struct Case {
        const char* name;
        RValue v;
        bool nan, infinity;
    };
    // The question is whether the value converts to a number, not whether it is one: "12" is no
    // NaN, while "abc", an array and undefined are. None of those counts as infinite, and -inf
    // does.
    const Case cases[] = {
        {"abc", Keep(Str("abc")), true, false},   {"12", Keep(Str("12")), false, false},
        {"no text", Raw(VALUE_STRING), true, false}, {"array", Array({}), true, false},
        {"undefined", Undefined(), true, false},  {"struct", Obj(NewStruct()), true, false},
        {"NaN", Num(kNaN), true, false},          {"1", Num(1), false, false},
        {"-inf", Num(-kInf), false, true},        {"int32", Int32(3), false, false},
    };
    Errors e;
    for (const Case& c : cases) {
        EXPECT_EQ(IsTrue(Call(F_IsNaN, c.v)), c.nan) << c.name;
        EXPECT_EQ(IsTrue(Call(F_IsInfinity, c.v)), c.infinity) << c.name;
    }
    EXPECT_EQ(e.Count() == 0 || g_ErrorsSuppressed == 0, true);
    // Testing values that cannot be converted must leave the suppression counter at zero, or
    // errors raised by later calls would stay hidden.
    EXPECT_EQ(g_ErrorsSuppressed, 0) << "suppression restored";

    // A builtin row, a script index and a script ref are all callable. Two scripts are loaded, so
    // 100001 is the last valid index and 100002 names nothing.
    EXPECT_TRUE(IsTrue(Call(F_IsCallable, Int32(recordRow))));
    EXPECT_TRUE(IsTrue(Call(F_IsCallable, Num(100001))));
    EXPECT_FALSE(IsTrue(Call(F_IsCallable, Num(100002))));
    EXPECT_TRUE(IsTrue(Call(F_IsCallable, Ref(kTypeRefScript, 100000))));
    EXPECT_FALSE(IsTrue(Call(F_IsCallable, Obj(NewStruct()))));
}

// --- class names -------------------------------------------------------------------------

TEST_F(TypeFunctionsTest, InstanceofNamesTheClass) {
    // The name comes from the nearest prototype, with the script prefix removed: "vnl_Script_Dog"
    // gives "Dog", and Animal further up does not matter. Names of the "___struct___12" form are
    // all reported as "struct".
    QXObjectBase* dog = StructWithChain({"vnl_Script_Dog", "vnl_Script_Animal"});
    QXObjectBase* literal = StructWithChain({"___struct___12"});
    QXObjectBase* plain = NewStruct();
    // Without a prototype the struct's own class name is used, and without either the answer is
    // "<unknown>".
    plain->className = "Thing";
    QXObjectBase* nameless = NewStruct();
    CInstance* instance = new CInstance(0, 0, 100001, -1, false);
    EXPECT_EQ(Text(Call(F_InstanceOf, Obj(dog))), "Dog");
    EXPECT_EQ(Text(Call(F_InstanceOf, Obj(literal))), "struct");
    EXPECT_EQ(Text(Call(F_InstanceOf, Obj(plain))), "Thing");
    EXPECT_EQ(Text(Call(F_InstanceOf, Obj(nameless))), "<unknown>");
    EXPECT_EQ(Text(Call(F_InstanceOf, Obj(reinterpret_cast<QXObjectBase*>(instance)))), "instance");
    EXPECT_EQ(Text(Call(F_InstanceOf, Call(F_Method, Undefined(), Int32(recordRow)))), "function");
    EXPECT_EQ(Text(Call(F_InstanceOf, Call(F_WeakRefCreate, Obj(plain)))), "weakref");
    EXPECT_EQ(RValue_Kind(&held.emplace_back(Call(F_InstanceOf, Num(3)))), uint32_t(VALUE_UNDEFINED));
    Errors e;
    // The surplus argument is refused by count alone, although the first one is a valid struct.
    Call(F_InstanceOf, Obj(dog), Num(1));
    EXPECT_EQ(e.Last(), "too many arguments to instanceof");
}

TEST_F(TypeFunctionsTest, IsInstanceofWalksTheConstructorChain) {
    QXObjectBase* dog = StructWithChain({"vnl_Script_Dog", "vnl_Script_Animal"});
    QXObjectBase* animal = StructWithChain({"vnl_Script_Animal"});
    // The struct's own class name is not tried.
    QXObjectBase* own = NewStruct();
    own->className = "vnl_Script_Dog";
    RValue dogMethod = Call(F_Method, Undefined(), Num(100001));
    struct Case {
        const char* name;
        RValue value;
        RValue constructor;
        bool expected;
    };
    // The constructor index is turned into a script name, which is sought along the prototypes.
    // For dog and 100000 the first prototype, Dog, does not match and the second, Animal, does.
    // The bit 24 row is 16877217 and must not be cut down to 100001.
    const Case cases[] = {
        {"dog is a dog", Obj(dog), Num(100001), true},
        {"dog is an animal", Obj(dog), Num(100000), true},
        {"animal is no dog", Obj(animal), Num(100001), false},
        {"own class name", Obj(own), Num(100001), false},
        {"constructor as method", Obj(dog), dogMethod, true},
        {"a low index names a builtin row", Obj(dog), Num(1), false},
        {"-1", Obj(dog), Num(-1), false},
        {"bit 24", Obj(dog), Num(0x1000000 + 100001), false},
        {"no script", Obj(dog), Num(100005), false},
        {"number value", Num(1), Num(100000), false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsTrue(Call(F_IsInstanceOf, c.value, c.constructor)), c.expected) << c.name;
    // A builtin row name against the kind names of non-struct objects.
    EXPECT_FALSE(IsTrue(Call(F_IsInstanceOf, Call(F_Method, Undefined(), Int32(recordRow)), Int32(recordRow))));
}

// --- conversions ----------------------------------------------------------------------------

TEST_F(TypeFunctionsTest, Conversions) {
    // The values sit where a wrong rule would show. -3.7 must be cut toward zero to -3, not
    // rounded down to -4. "ff" is read as hexadecimal without a prefix, giving 255.
    const RValue r = Call(F_Real, Keep(Str("2.5")));
    EXPECT_EQ(RValue_Kind(&r), uint32_t(VALUE_NUMBER));
    EXPECT_EQ(r.val, 2.5);
    EXPECT_TRUE(IsTrue(Call(F_Bool, Num(0.6))));
    EXPECT_TRUE(IsFalse(Call(F_Bool, Num(0.4))));
    const RValue i = Call(F_Int64, Num(-3.7));
    EXPECT_EQ(RValue_Kind(&i), uint32_t(VALUE_INT64));
    EXPECT_EQ(i.v64, -3);
    const RValue p = Call(F_Ptr, Keep(Str("ff")));
    EXPECT_EQ(RValue_Kind(&p), uint32_t(VALUE_PTR));
    EXPECT_EQ(p.v64, 255);
    // The sign has to survive the widening to 64 bits. An unsigned step in between would give
    // 4294967294.
    EXPECT_EQ(Call(F_Ptr, Int32(-2)).v64, -2);
    Errors e;
    Call(F_Ptr, Undefined());
    EXPECT_EQ(e.Last(), "PTR argument is undefined");
    Call(F_Ptr, Raw(VALUE_VEC3));
    // The message ends with the number of the refused kind, so it changes if VALUE_VEC3 is
    // renumbered.
    EXPECT_EQ(e.Last(), "PTR argument incorrect type 4");
}

TEST_F(TypeFunctionsTest, ChrAnsiCharAndOrd) {
    struct Case {
        int32_t code;
        const char* bytes;
    };
    // The codes sit at the edges of the UTF-8 lengths: 0x7F is the last with one byte, 0x7FF the
    // last with two and 0xFFFF the last with three. For 0x20AC the bits split into 2, 2 and 0x2C,
    // giving E2 82 AC.
    const Case chr[] = {{0, ""},          {0x41, "A"},         {0x7F, "\x7F"},         {0x80, "\xC2\x80"},
                        {0x7FF, "\xDF\xBF"}, {0x20AC, "\xE2\x82\xAC"}, {0xFFFF, "\xEF\xBF\xBF"},
                        {0x1F600, "\xF0\x9F\x98\x80"}, {0x10FFFF, "\xF4\x8F\xBF\xBF"}};
    for (const Case& c : chr) {
        EXPECT_EQ(Text(Call(F_Chr, Int32(c.code))), c.bytes) << c.code;
        // Code 0 gives an empty text, so there are no bytes to read back. The empty string has its
        // own row in the ord table.
        if (c.code != 0) {
            EXPECT_EQ(Call(F_Ord, Keep(Str(c.bytes))).val, double(c.code)) << c.code;
        }
    }
    // Four bytes from the low 21 bits of anything larger, unsigned.
    EXPECT_EQ(Text(Call(F_Chr, Int32(-1))), "\xF7\xBF\xBF\xBF");
    // Only the low byte counts: 0x141 becomes 0x41, "A", and 0x100 becomes 0, which ends the text
    // at once.
    EXPECT_EQ(Text(Call(F_AnsiChar, Int32(0x141))), "A");
    EXPECT_EQ(Text(Call(F_AnsiChar, Int32(0x100))), "");
    struct OrdCase {
        const char* text;
        double code;
    };
    // A cut-off form stops at the terminator.
    const OrdCase ord[] = {{"", 0}, {"ab", 97}, {"\xF0", 0}, {"\xE2\x82", 0x2080}, {"\xC3", 0xC0}};
    for (const OrdCase& c : ord) EXPECT_EQ(Call(F_Ord, Keep(Str(c.text))).val, c.code) << c.text;
}

// --- handles -----------------------------------------------------------------------------------

TEST_F(TypeFunctionsTest, HandleParse) {
    // With 100010 as the last id, 100005 is kept, while 99 and 100011 are out of range and turn
    // into -4.
    g_lastInstanceId = 100010;
    g_HandleLastInstanceId = LastInstanceId;
    Handle_SetTableHook(kTypeRefBuffer, LiveBufferSlot);
    int32_t isRealRow = -1;
    ASSERT_TRUE(Function_Find("is_real", &isRealRow));
    struct Case {
        const char* text;
        bool defined;
        uint32_t code;
        int32_t index;
    };
    // Two kinds of failure are kept apart. Text without "ref", a known type name or an index gives
    // undefined. A well-formed handle to something that does not exist still gives a ref of its
    // type, with index -1, or -4 for instances. Scripts may be given by index or name, and text
    // after the index is ignored.
    const Case cases[] = {
        {"sprite 3", false, 0, 0},
        {"ref", false, 0, 0},
        {"ref buffer", false, 0, 0},
        {"ref nothing 3", false, 0, 0},
        {"ref instance 99", true, kTypeRefInstance, -4},
        {"ref instance -4", true, kTypeRefInstance, -4},
        {"ref instance 100005", true, kTypeRefInstance, 100005},
        {"ref instance 100011", true, kTypeRefInstance, -4},
        {"ref buffer 2", true, kTypeRefBuffer, 2},
        {"ref buffer 3", true, kTypeRefBuffer, -1},
        {"ref buffer -5", true, kTypeRefBuffer, -1},
        {"ref surface 0", true, 0x08000004, -1},
        {"ref ds_list 0", true, 0x02000001, -1},
        {"ref layer 7", true, 0x08000006, 7},
        {"ref script 100001 trailing", true, kTypeRefScript, 100001},
        {"ref script 100002", true, kTypeRefScript, -1},
        {"ref script Dog", true, kTypeRefScript, 100001},
        {"ref script is_real", true, kTypeRefScript, isRealRow},
        {"ref script nope", true, kTypeRefScript, -1},
        {"ref sprite 3", true, 0x01000001, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const RValue r = Call(F_HandleParse, Keep(Str(c.text)));
        if (!c.defined) {
            EXPECT_EQ(RValue_Kind(&r), uint32_t(VALUE_UNDEFINED));
        } else {
            ExpectRef(r, c.code, c.index);
        }
    }
    EXPECT_EQ(RValue_Kind(&held.emplace_back(Call(F_HandleParse, Num(3)))), uint32_t(VALUE_UNDEFINED));
}

TEST_F(TypeFunctionsTest, HandleExistsWithoutTables) {
    // No instance ids, no containers, no resource tables: nothing exists but
    // noone and the codes of no table.
    EXPECT_TRUE(Handle_Exists(kTypeRefInstance, -4));
    // The last-id hook is not set in this test, so even the first instance id counts as missing.
    EXPECT_FALSE(Handle_Exists(kTypeRefInstance, 100000));
    EXPECT_FALSE(Handle_Exists(0x02000002, 0));
    EXPECT_FALSE(Handle_Exists(0x08000005, 0));
    EXPECT_FALSE(Handle_Exists(0x04000002, 0));
    EXPECT_TRUE(Handle_Exists(0x04000008, -3));
    EXPECT_TRUE(Handle_Exists(0x7F000000, 1));
    EXPECT_FALSE(Handle_Exists(kTypeRefScript, -1));
    // 0x20 is the single bit 5 and gives kind 6. The low bits of 0x02000003 hold two set bits,
    // which name no one container, so the kind is 0.
    EXPECT_EQ(Handle_ContainerKind(0x02000020), 6);
    EXPECT_EQ(Handle_ContainerKind(0x02000003), 0);
}

// --- methods -----------------------------------------------------------------------------------

TEST_F(TypeFunctionsTest, MethodCacheSharesUnboundMethods) {
    const RValue a = Call(F_Method, Undefined(), Int32(recordRow));
    const RValue b = Call(F_Method, Undefined(), Num(recordRow));
    ASSERT_EQ(RValue_Kind(&a), uint32_t(VALUE_OBJECT));
    // The same object must come back whether the index arrives as an int32 or as a real, so the
    // number's kind plays no part in the lookup.
    EXPECT_EQ(a.pObj, b.pObj);
    QXObjectBase* s = NewStruct();
    const RValue c = Call(F_Method, Obj(s), Int32(recordRow));
    const RValue d = Call(F_Method, Obj(s), Int32(recordRow));
    // Methods with a self are made anew even for the same self and function. A shared one would
    // carry the self of whoever asked first.
    EXPECT_NE(c.pObj, d.pObj);
    EXPECT_NE(c.pObj, a.pObj);
    EXPECT_EQ(static_cast<CScriptRef*>(c.pObj)->boundSelf.pObj, s);

    // A script index: a method of class "method" with the script's static
    // struct, cached too.
    const RValue m1 = Call(F_Method, Undefined(), Num(100000));
    const RValue m2 = Call(F_Method, Undefined(), Num(100000));
    ASSERT_EQ(RValue_Kind(&m1), uint32_t(VALUE_OBJECT));
    EXPECT_EQ(m1.pObj, m2.pObj);
    auto* sm = static_cast<CScriptRef*>(m1.pObj);
    EXPECT_STREQ(sm->className, "method");
    EXPECT_EQ(sm->compiledFunction, &ScriptAnimal);
    ASSERT_NE(sm->staticStruct, nullptr);
    // The method and the script share one static struct, so statics set through either are seen by
    // both.
    EXPECT_EQ(sm->staticStruct, Script_Data(0)->staticStruct);

    // A method value naming a script makes a new method each time; one
    // naming a builtin is answered as it is.
    const RValue rebound = Call(F_Method, Obj(s), m1);
    EXPECT_NE(rebound.pObj, m1.pObj);
    EXPECT_EQ(static_cast<CScriptRef*>(rebound.pObj)->boundSelf.pObj, s);
    EXPECT_EQ(Call(F_Method, Obj(s), a).pObj, a.pObj);

    // 99999 is one below the first script and 100002 one past the last. The second value has
    // 100000 in its low bits and must not be cut down to it.
    for (const RValue& f : {Num(-1), Num(0x1000000 + 100000), Num(100002), Num(99999), Num(500003)}) {
        EXPECT_EQ(RValue_Kind(&held.emplace_back(Call(F_Method, Undefined(), f))), uint32_t(VALUE_UNDEFINED));
    }
    EXPECT_EQ(RValue_Kind(&held.emplace_back(Call(F_Method, Undefined(), Obj(NewStruct())))),
              uint32_t(VALUE_UNDEFINED));
}

TEST_F(TypeFunctionsTest, MethodContextsAndTheirErrors) {
    Errors e;
    const RValue unbound = Call(F_Method, Int32(-16), Int32(recordRow));
    EXPECT_EQ(e.Count(), 0);
    // -16 asks for no self: no error is raised, and the bound self stays unset.
    EXPECT_EQ(RValue_Kind(&static_cast<CScriptRef*>(unbound.pObj)->boundSelf), uint32_t(VALUE_UNSET));
    const RValue missing = Call(F_Method, Int32(123456), Int32(recordRow));
    EXPECT_EQ(e.Last(), "Unable to find instance for id 123456");
    // An id without an instance yields no method at all, rather than one that is silently unbound.
    EXPECT_EQ(RValue_Kind(&missing), uint32_t(VALUE_UNDEFINED));
    // self (-1) binds to the caller's self.
    QXObjectBase* self = NewStruct();
    RValue args[2] = {Int32(-1), Int32(recordRow)};
    RValue r = Undefined();
    // Call passes a null self, so this call is made by hand with the struct as the caller's self.
    F_Method(r, ScriptCall_Instance(self), nullptr, 2, args);
    held.push_back(r);
    EXPECT_EQ(static_cast<CScriptRef*>(r.pObj)->boundSelf.pObj, self);
}

// Method_Call of a function index goes through the registered "method"
// builtin: builtin rows, script indices and script refs all run.
TEST_F(TypeFunctionsTest, MethodCallOfIndicesRunsThroughTheMethodBuiltin) {
    RValue one = Num(1);
    RValue* args[1] = {&one};
    // The first callee ends in RecordArgs, the other two in ScriptAnimal. Both fill g_seen, so the
    // same checks serve all three. The results differ, 42 or 7, so only their kind is tested.
    for (const RValue& callee : {Num(recordRow), Num(100000), Ref(kTypeRefScript, 100000)}) {
        g_seen = Seen{};
        RValue r = Undefined();
        Method_Call(nullptr, nullptr, r, 1, &callee, args);
        held.push_back(r);
        EXPECT_EQ(g_seen.calls, 1);
        EXPECT_EQ(g_seen.args, std::vector<double>{1.0});
        EXPECT_EQ(RValue_Kind(&r), uint32_t(VALUE_NUMBER));
    }
}

TEST_F(TypeFunctionsTest, MethodCallOffsetAndCount) {
    const RValue f = Call(F_Method, Undefined(), Int32(recordRow));
    const RValue arr = Array({Num(1), Num(2), Num(3)});
    struct Case {
        const char* name;
        int argc;
        int32_t offset, count;
        std::vector<double> expected;
    };
    // A negative count walks backwards: offset 2 with count -2 reads index 2, then 1, giving {3,
    // 2}. Offsets are brought into range, so -1 is the last item and -10 the first, while count 0
    // means the rest. INT32_MIN has no positive 32-bit counterpart, so plain negation would
    // overflow.
    const Case cases[] = {
        {"all", 2, 0, 0, {1, 2, 3}},
        {"from 1", 3, 1, 0, {2, 3}},
        {"backwards from 2", 4, 2, -2, {3, 2}},
        {"offset before the start", 4, -10, 1, {1}},
        {"offset from the end", 3, -1, 0, {3}},
        {"past the end", 3, 5, 0, {}},
        {"count cut", 4, 1, 10, {2, 3}},
        {"backwards past the start", 4, 1, -5, {2, 1}},
        {"backwards from past the end", 4, 9, -2, {3, 2}},
        {"count -2^31", 4, 1, INT32_MIN, {2, 1}},
        {"offset -2^31", 3, INT32_MIN, 0, {1, 2, 3}},
    };
    for (const Case& c : cases) {
        g_seen = Seen{};
        // All four values are filled in every time, and argc decides how many the builtin is told
        // about. Rows with a small argc therefore test omitted arguments.
        RValue args[4] = {f, arr, Int32(c.offset), Int32(c.count)};
        RValue r = Undefined();
        F_MethodCall(r, nullptr, nullptr, c.argc, args);
        held.push_back(r);
        // The function still runs once when the range is empty, as in "past the end", just without
        // arguments.
        EXPECT_EQ(g_seen.calls, 1) << c.name;
        EXPECT_EQ(g_seen.args, c.expected) << c.name;
        EXPECT_EQ(r.val, 42.0) << c.name;
    }
    g_seen = Seen{};
    EXPECT_EQ(Call(F_MethodCall, f).val, 42.0);
    EXPECT_TRUE(g_seen.args.empty());
    Errors e;
    g_seen = Seen{};
    Call(F_MethodCall);
    EXPECT_EQ(e.Last(), "method_call : wrong number of arguments");
    Call(F_MethodCall, f, Num(1));
    EXPECT_EQ(e.Last(), "method_call : argument 1 must be an array");
    // Covers both refused calls: an error must stop the builtin before it runs the method.
    EXPECT_EQ(g_seen.calls, 0);
}

TEST_F(TypeFunctionsTest, MethodIndexAndSelf) {
    const RValue builtin = Call(F_Method, Undefined(), Int32(recordRow));
    const RValue script = Call(F_Method, Undefined(), Num(100001));
    // The ref has the script type even for a builtin, and then its index is the builtin's row.
    // Method_GetFunctionIndex gives the same number as a plain integer.
    ExpectRef(Call(F_MethodGetIndex, builtin), kTypeRefScript, recordRow);
    ExpectRef(Call(F_MethodGetIndex, script), kTypeRefScript, 100001);
    EXPECT_EQ(Method_GetFunctionIndex(&builtin), recordRow);
    EXPECT_EQ(Method_GetFunctionIndex(&script), 100001);
    // A method of a function no table knows.
    RValue stray = Keep(Method());
    // The lambda captures nothing, so it converts to a function pointer. It is a function of its
    // own that was never registered, and so no row matches it.
    static_cast<CScriptRef*>(stray.pObj)->builtinFunction = [](RValue&, CInstance*, CInstance*, int32_t, RValue*) {};
    ExpectRef(Call(F_MethodGetIndex, stray), kTypeRefScript, -1);
    EXPECT_EQ(Method_GetFunctionIndex(&stray), -1);
    const RValue number = Num(3);
    EXPECT_EQ(Method_GetFunctionIndex(&number), -1);
    EXPECT_EQ(RValue_Kind(&held.emplace_back(Call(F_MethodGetIndex, Num(3)))), uint32_t(VALUE_UNDEFINED));

    QXObjectBase* s = NewStruct();
    auto* instance = reinterpret_cast<QXObjectBase*>(new CInstance(0, 0, 100007, -1, false));
    EXPECT_EQ(Call(F_MethodGetSelf, Call(F_Method, Obj(s), Int32(recordRow))).pObj, s);
    // A bound instance is reported as a ref with its id, while a bound struct comes back as the
    // object itself.
    ExpectRef(Call(F_MethodGetSelf, Call(F_Method, Obj(instance), Int32(recordRow))), kTypeRefInstance, 100007);
    EXPECT_EQ(RValue_Kind(&held.emplace_back(Call(F_MethodGetSelf, builtin))), uint32_t(VALUE_UNDEFINED));
    EXPECT_EQ(RValue_Kind(&held.emplace_back(Call(F_MethodGetSelf, Obj(s)))), uint32_t(VALUE_UNDEFINED));
}

// A script the interpreter runs: its method carries the script's code object
// (not its compiled row), and that code object leads back to the script for
// method_get_index, method and is_instanceof.
TEST_F(TypeFunctionsTest, AnInterpretedScriptsMethodCarriesItsCodeAndLeadsBackToIt) {
    auto* code = new CCode(-1, 0);
    Script_Data(1)->code = code;  // the script's from here on
    const RValue m = Call(F_Method, Undefined(), Num(100001));
    ASSERT_EQ(RValue_Kind(&m), uint32_t(VALUE_OBJECT));
    const auto* sm = static_cast<const CScriptRef*>(m.pObj);
    EXPECT_EQ(sm->interpretedCode, code);
    // SetUp also gave this script kDogRow, so a null here shows that the code object takes
    // precedence over the compiled row.
    EXPECT_EQ(sm->compiledFunction, nullptr);
    ExpectRef(Call(F_MethodGetIndex, m), kTypeRefScript, 100001);
    // The new method can only be made by finding the script again from the code object, as m has
    // no compiled function to match.
    const RValue rebound = Call(F_Method, Obj(NewStruct()), m);
    ASSERT_EQ(RValue_Kind(&rebound), uint32_t(VALUE_OBJECT));
    EXPECT_NE(rebound.pObj, m.pObj);
    EXPECT_EQ(static_cast<const CScriptRef*>(rebound.pObj)->interpretedCode, code);
    QXObjectBase* dog = StructWithChain({"vnl_Script_Dog", "vnl_Script_Animal"});
    EXPECT_TRUE(IsTrue(Call(F_IsInstanceOf, Obj(dog), m)));
}

// --- weak references ----------------------------------------------------------------------------

TEST_F(TypeFunctionsTest, WeakReferences) {
    QXObjectBase* live = NewStruct();
    QXObjectBase* gone = NewStruct();
    const RValue w1 = Call(F_WeakRefCreate, Obj(live));
    const RValue w2 = Call(F_WeakRefCreate, Obj(gone));
    ASSERT_EQ(RValue_Kind(&w1), uint32_t(VALUE_OBJECT));
    EXPECT_EQ(static_cast<CWeakRef*>(w1.pObj)->target, live);
    gone->PreFree();  // what freeing the target does to its weak references
    EXPECT_TRUE(IsTrue(Call(F_WeakRefAlive, w1)));
    // A dead reference answers with a real false. Undefined is kept for an argument that is no
    // weak reference at all, such as the live struct below.
    EXPECT_TRUE(IsFalse(Call(F_WeakRefAlive, w2)));
    EXPECT_EQ(RValue_Kind(&held.emplace_back(Call(F_WeakRefAlive, Obj(live)))), uint32_t(VALUE_UNDEFINED));

    struct Case {
        const char* name;
        std::vector<RValue> items;
        int argc;
        int32_t offset, count;
        int expected;  // 1 true, 0 false, -1 undefined
    };
    // One non-reference in the range makes the answer undefined even after a live one, so finding
    // w1 first does not settle it. An empty range is undefined too. Offset -1 does not mean the
    // last item: with count 2 it covers positions -1 and 0, so only w1 is looked at.
    const Case cases[] = {
        {"one alive", {w2, w1}, 1, 0, 0, 1},
        {"none alive", {w2}, 1, 0, 0, 0},
        {"a non-reference", {w1, Num(5), w2}, 1, 0, 0, -1},
        {"non-reference first", {Num(5), w1}, 1, 0, 0, -1},
        {"empty", {}, 1, 0, 0, -1},
        {"from 1", {w1, w2}, 2, 1, 0, 0},
        {"negative offset eats the count", {w1, w2}, 3, -1, 2, 1},
        {"count 0", {w1}, 3, 0, 0, -1},
        {"offset past the end", {w1}, 2, 1, 0, -1},
        {"count cut", {w2, w1}, 3, 1, 99, 1},
    };
    for (const Case& c : cases) {
        RValue args[3] = {Array(c.items), Int32(c.offset), Int32(c.count)};
        RValue r = Undefined();
        F_WeakRefAnyAlive(r, nullptr, nullptr, c.argc, args);
        // Folds the three possible answers into one number, so that undefined cannot pass for
        // false.
        const int got = RValue_Kind(&r) == VALUE_UNDEFINED ? -1 : (IsTrue(r) ? 1 : 0);
        EXPECT_EQ(got, c.expected) << c.name;
    }

    Errors e;
    Call(F_WeakRefCreate);
    EXPECT_EQ(e.Last(), "incorrect number of arguments to weak_ref_create");
    Call(F_WeakRefCreate, Num(123456));
    EXPECT_EQ(e.Last(), "invalid argument passed to weak_ref_create");
    // The reference itself is valid. Only the count of two is wrong, and it has to be caught
    // first.
    Call(F_WeakRefAlive, w1, w1);
    EXPECT_EQ(e.Last(), "incorrect number of arguments to weak_ref_alive");
    Call(F_WeakRefAnyAlive);
    EXPECT_EQ(e.Last(), "incorrect number of arguments to weak_ref_any_alive");
    Call(F_WeakRefAnyAlive, w1);
    EXPECT_EQ(e.Last(), "first argument to weak_ref_any_alive is not an array");
    // This value has the array kind but no array made for it, so it passes the kind test and must
    // be stopped by the next one, with a message of its own.
    Call(F_WeakRefAnyAlive, Raw(VALUE_ARRAY));
    EXPECT_EQ(e.Last(), "array passed to weak_ref_any_alive is invalid");
}

}  // namespace
