// Builtin argument readers: accepted kinds and their conversions, the type
// errors with the builtin's name and the argument's position, neutral values,
// reads past the argument count, handle checks and the instance context.
#include "runner/Code/Arguments.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "runner/Code/Console.h"
#include "runner/Code/Conversion.h"
#include "runner/Code/Error.h"
#include "runner/Code/ScriptCall.h"
#include "runner/Function/Function.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Variable/GCArrayThing.h"
#include "runner/Variable/QXObjectBase.h"
#include "runner/Variable/ScriptRef.h"
#include "support/Values.h"

namespace {

// The words in the upper half of a reference, with the index in the lower half, as the
// Arg_GetRefValue expectation in HandleReader spells out. The messages expected there name the
// first two as sprite and sound, while CallableValues counts on only kScript references being
// callable.
constexpr uint32_t kSprite = 0x01000001;
constexpr uint32_t kSound = 0x01000002;
constexpr uint32_t kScript = 0x01000005;

// Fills a fresh record by hand instead of going through the array write path. Length and capacity
// are both the number of items, so there are no spare cells, and the immutable flag goes on last,
// after the items are in place.
RValue Arr(std::vector<double> items, bool immutable = false) {
    auto* holder = new GCArrayThing();
    RefCountedArray* a = holder->array;
    a->length = a->capacity = static_cast<int32_t>(items.size());
    // The extra byte keeps the request above zero for an empty list, where the product is 0 and 1
    // byte is asked for.
    a->items = static_cast<RValue*>(VN_ALLOC(items.size() * sizeof(RValue) + 1, true));
    for (size_t k = 0; k < items.size(); ++k) RValue_FromReal(&a->items[k], items[k]);
    if (immutable) a->flags |= kArrayFlagImmutable;
    // The record, not the holder that created it, goes into the value; ArrayReader later compares
    // the reader's result with this same pointer.
    return Raw(VALUE_ARRAY, reinterpret_cast<int64_t>(a));
}
// Structs and instances share one value kind and differ only in the object's own kind, which is
// the difference StructReader needs.
RValue Object(int32_t objectKind) {
    RValue v{};
    RValue_FromObject(&v, QXObjectBase::Alloc(0, kDefaultMemberKindUnset, objectKind));
    return v;
}


// NaN is unequal to itself, so a plain == would fail the cases that expect kNaN, such as the text
// "12abc". Overload resolution picks this function for double; float matches the template below
// exactly and gets plain ==, so a NaN expectation in a float table would not match.
bool Same(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }
template <class R>
bool Same(R a, R b) {
    return a == b;
}

// One reader case: the argument, the expected result and the expected error
// message (null: no error).
template <class R>
struct Case {
    const char* label;
    // Released by RunCases once the case is checked, so a value must not be shared between two
    // cases.
    RValue value;
    R expected;
    const char* error;
};

// The inline readers are called through a plain function of the same shape:
// an always-inline function cannot be called through a pointer.
#define VN_THROUGH(f) [](int32_t argc, const RValue* args, int32_t i) { return f(argc, args, i); }

// Calls the reader with a count of 1 and index 0, which is why the messages in these tables say
// "argument 1". Each case gets its own Errors, so an error raised by one case is not counted
// against the next. The cases are taken by value because their arguments are freed along the way.
template <class R>
void RunCases(R (*reader)(int32_t, const RValue*, int32_t), std::vector<Case<R>> cases) {
    for (Case<R>& c : cases) {
        Errors errors;
        const R got = reader(1, &c.value, 0);
        EXPECT_TRUE(Same(got, c.expected)) << c.label << ": got " << got << ", expected " << c.expected;
        if (c.error == nullptr) {
            EXPECT_EQ(errors.Count(), 0) << c.label << ": " << errors.Last();
        } else {
            // The count is checked as well as the text: a reader that raised the right message
            // twice would pass the text check alone.
            EXPECT_EQ(errors.Count(), 1) << c.label;
            EXPECT_EQ(errors.Last(), c.error) << c.label;
        }
        // The loop variable is a reference, so this releases the value in the vector itself. It
        // comes last because the reader worked on that same value.
        RValue_FreeIfCounted(&c.value);
    }
}

// Records the call the "method" builtin receives and answers a marker.
struct MethodCall {
    int calls = 0;
    CInstance* self = nullptr;
    CInstance* other = nullptr;
    // Starts at -1, like index below, so that "never called" cannot be mistaken for a call with no
    // arguments or for function number 0.
    int32_t argc = -1;
    uint32_t firstKind = 0;
    double index = -1;
} g_MethodCall;

// Sits in row 0 as the "method" builtin, which Arg_GetMethod calls to turn a function number into
// a method. It reads args[0] and args[1] without looking at argc, so a caller has to pass two
// arguments.
void FakeMethod(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args) {
    ++g_MethodCall.calls;
    g_MethodCall.self = self;
    g_MethodCall.other = other;
    g_MethodCall.argc = argc;
    g_MethodCall.firstKind = args[0].kind;
    // Reads the payload as a double without checking the kind, so the function number has to
    // arrive as a real; MethodReader expects 1.0 for Num(1).
    g_MethodCall.index = args[1].val;
    RValue_FromReal(&result, 4242.0);
}

// Gives row 1 something to point at. The tests need the row for its name and for the callable
// checks, not for what it does when run.
void Nothing(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}

// Every test runs inside a builtin named "test_builtin" (row 1 of a table
// whose row 0 is the "method" builtin).
class ArgumentsTest : public testing::Test {
protected:
    // Empties the table first so that the order of the two Function_Add calls fixes the row
    // numbers. Other tests count on them: Num(1) is callable because row 1 exists, and Num(2) is
    // not because it lies past the last row.
    void SetUp() override {
        Function_FreeTable();
        Function_Add("method", FakeMethod, 2, 0);
        Function_Add("test_builtin", Nothing, -1, 0);
        // Points into the table, so it can be set only after both rows are added. Setting it for
        // each test also undoes NoBuiltinRunningNamesUnknownFunction, which leaves it null.
        g_CurrentBuiltin = &g_BuiltinFunctions[1];
        // The recorder is a global, and calls from an earlier test would otherwise add to the
        // count MethodReader compares with 0 and 1.
        g_MethodCall = MethodCall{};
    }
    void TearDown() override { Function_FreeTable(); }
};

// Text has two ways to fail. "-5" and "" do not start with a digit and are type errors worth 0.0,
// while "12abc" and "0xZ" start with one, fail to convert and give NaN without an error. Trailing
// blanks are ignored, including the two-byte UTF-8 no-break space. A reference gives its index
// alone, here 3, and 1 << 40 fits a double exactly.
TEST_F(ArgumentsTest, RealReader) {
    RunCases<double>(VN_THROUGH(Arg_GetReal), {
        {"number", Num(2.5), 2.5, nullptr},
        {"bool", Bool(true), 1.0, nullptr},
        {"int32", Int32(-7), -7.0, nullptr},
        {"int64", Int64(int64_t{1} << 40), 1099511627776.0, nullptr},
        {"ref index", Ref(kSprite, 3), 3.0, nullptr},
        {"digit text", Str("12"), 12.0, nullptr},
        {"hex text", Str("0x1F"), 31.0, nullptr},
        {"exponent text", Str("1.5e3"), 1500.0, nullptr},
        {"trailing space", Str("12 \t"), 12.0, nullptr},
        {"trailing no-break space", Str("12\xC2\xA0"), 12.0, nullptr},
        {"trailing junk", Str("12abc"), kNaN, nullptr},
        {"hex without digits", Str("0xZ"), kNaN, nullptr},
        {"negative text", Str("-5"), 0.0, "test_builtin argument 1 incorrect type (string) expecting a Number (QXGR)"},
        {"empty text", Str(""), 0.0, "test_builtin argument 1 incorrect type (string) expecting a Number (QXGR)"},
        {"undefined", Undefined(), 0.0,
         "test_builtin argument 1 incorrect type (undefined) expecting a Number (QXGR)"},
        {"array", Arr({1}), 0.0, "test_builtin argument 1 incorrect type (array) expecting a Number (QXGR)"},
        {"ptr", Ptr(nullptr), 0.0, "test_builtin argument 1 incorrect type (ptr) expecting a Number (QXGR)"},
    });
}

// Unlike the real reader, this one takes a leading minus, provided a digit follows: "-5" is read,
// "-" and "-x" are type errors. The number case expects 0.1f because 0.1 is rounded to single
// precision and the comparison is exact.
TEST_F(ArgumentsTest, FloatReader) {
    RunCases<float>(VN_THROUGH(Arg_GetFloat), {
        {"number rounds to single", Num(0.1), 0.1f, nullptr},
        {"negative text", Str("-5"), -5.0f, nullptr},
        {"digit text", Str("0.5"), 0.5f, nullptr},
        {"minus alone", Str("-"), 0.0f, "test_builtin argument 1 incorrect type (string) expecting a Number (QXGF)"},
        {"minus letter", Str("-x"), 0.0f,
         "test_builtin argument 1 incorrect type (string) expecting a Number (QXGF)"},
        {"struct", Object(OBJECT_KIND_STRUCT), 0.0f,
         "test_builtin argument 1 incorrect type (struct) expecting a Number (QXGF)"},
    });
}

TEST_F(ArgumentsTest, Int32Reader) {
    RunCases<int32_t>(VN_THROUGH(Arg_GetInt32), {
        {"4294967295.0 keeps low bits", Num(4294967295.0), -1, nullptr},
        {"2147483648.0 wraps", Num(2147483648.0), INT32_MIN, nullptr},
        {"toward zero", Num(-2.7), -2, nullptr},
        {"int32 max, fraction dropped", Num(2147483647.9), INT32_MAX, nullptr},
        {"int32 min, fraction dropped", Num(-2147483648.9), INT32_MIN, nullptr},
        {"below int32 keeps low bits", Num(-2147483649.0), INT32_MAX, nullptr},
        {"NaN", Num(kNaN), 0, nullptr},
        {"beyond 64 bits", Num(1e30), 0, nullptr},
        {"bool", Bool(true), 1, nullptr},
        {"int64 low bits", Int64(0x100000005), 5, nullptr},
        {"ref index", Ref(kSound, 7), 7, nullptr},
        {"hex text", Str("0x1F"), 31, nullptr},
        {"hex text beyond 32 bits", Str("0xFFFFFFFFF"), -1, nullptr},
        {"decimal text", Str("3.9"), 3, nullptr},
        {"letters", Str("abc"), 0, "test_builtin argument 1 incorrect type (string) expecting a Number (QXGI32)"},
        {"ptr", Ptr(nullptr), 0, "test_builtin argument 1 incorrect type (ptr) expecting a Number (QXGI32)"},
    });
}

// The two ends behave differently. 4294967295.0 comes through unchanged, but -3e9 does not wrap:
// its low 32 bits would be 1294967296, and the expected 0x80000000 is the bit pattern of INT32_MIN
// instead. Smaller negatives do wrap, so -1.0 gives 4294967295.
TEST_F(ArgumentsTest, UInt32Reader) {
    RunCases<uint32_t>(Arg_GetUInt32, {
        {"-1.0", Num(-1.0), 4294967295u, nullptr},
        {"4294967295.0", Num(4294967295.0), 4294967295u, nullptr},
        {"negative beyond 32 bits", Num(-3e9), 0x80000000u, nullptr},
        {"int32 -2", Int32(-2), 4294967294u, nullptr},
        {"negative text", Str("-1"), 0u,
         "test_builtin argument 1 incorrect type (string) expecting a Number (QXGU32)"},
    });
}

// Decimal text passes through a double and loses precision above 2 to the 53rd: 9007199254740993
// has no double and comes back as 9007199254740992. Hex text does not take that route, so
// 0x7FFFFFFFFFFFFFFF keeps every bit. A reference gives its sign-extended index without the type
// half. The error text carries no tag in brackets here.
TEST_F(ArgumentsTest, Int64Reader) {
    RunCases<int64_t>(Arg_GetInt64, {
        {"toward zero", Num(-2.5), -2, nullptr},
        {"large number", Num(2.5e18), 2500000000000000000, nullptr},
        {"int32 sign-extends", Int32(-1), -1, nullptr},
        {"ref index sign-extends", Ref(kSound, -1), -1, nullptr},
        {"hex text keeps 64 bits", Str("0x7FFFFFFFFFFFFFFF"), INT64_MAX, nullptr},
        {"small hex text", Str("0x10"), 16, nullptr},
        {"decimal text goes through a double", Str("9007199254740993"), 9007199254740992, nullptr},
        {"undefined", Undefined(), 0, "test_builtin argument 1 incorrect type (undefined) expecting a Number"},
    });
}

// A number is true only above one half, so 0.5 and -1 are both false. Undefined is a quiet false,
// a pointer is true when it is not null, and a struct is true. Text is refused even when it is
// "1", although the numeric readers accept digits.
TEST_F(ArgumentsTest, BoolReader) {
    int target = 0;
    RunCases<bool>(VN_THROUGH(Arg_GetBool), {
        {"0.6", Num(0.6), true, nullptr},
        {"0.5", Num(0.5), false, nullptr},
        {"bool true", Bool(true), true, nullptr},
        {"int32 0", Int32(0), false, nullptr},
        {"int32 -1", Int32(-1), false, nullptr},
        {"int64 5", Int64(5), true, nullptr},
        {"ref index 0", Ref(kSprite, 0), false, nullptr},
        {"undefined", Undefined(), false, nullptr},
        {"null ptr", Ptr(nullptr), false, nullptr},
        {"ptr", Ptr(&target), true, nullptr},
        {"struct", Object(OBJECT_KIND_STRUCT), true, nullptr},
        {"text", Str("1"), false, "test_builtin argument 1 incorrect type (string) expecting a Boolean (QXGB)"},
    });
}

// A failed Arg_GetNumberOrPtr gives -1, which Int32(-1) also gives as a valid result, so only the
// raised error tells the two apart. It refuses bool and digit text, both of which the integer
// readers accept.
TEST_F(ArgumentsTest, PointerReaders) {
    int target = 0;
    RunCases<void*>(Arg_GetPtr, {
        {"ptr", Ptr(&target), &target, nullptr},
        {"number", Num(1), nullptr, "test_builtin argument 1 incorrect type (number) expecting a Pointer"},
    });
    RunCases<int64_t>(Arg_GetNumberOrPtr, {
        {"number toward zero", Num(-3.7), -3, nullptr},
        {"ptr", Ptr(&target), reinterpret_cast<int64_t>(&target), nullptr},
        {"int32", Int32(-1), -1, nullptr},
        {"bool", Bool(true), -1, "test_builtin argument 1 incorrect type (bool) expecting a Number or Pointer"},
        {"text", Str("1"), -1, "test_builtin argument 1 incorrect type (string) expecting a Number or Pointer"},
    });
}

TEST_F(ArgumentsTest, StringReader) {
    RValue own = Str("abc");
    // Comparing two char pointers with EXPECT_EQ compares addresses, not characters. The result
    // points into the value's own string, so it must be used before the value is freed on the next
    // line.
    EXPECT_EQ(Arg_GetString(1, &own, 0), own.pRefString->text) << "a string's own text is not copied";
    RValue_Free(&own);

    struct TextCase {
        const char* label;
        RValue value;
        const char* text;
        const char* error;
    };
    // Whole numbers print without decimals and 0.5 prints with two. Undefined and arrays become
    // text without an error, and so does a string value with no record, as "". The null kind and
    // vec3 raise, and even then the result is an empty text rather than a null pointer.
    std::vector<TextCase> cases = {
        {"number 3", Num(3), "3", nullptr},
        {"number 0.5", Num(0.5), "0.50", nullptr},
        {"bool", Bool(true), "1", nullptr},
        {"undefined", Undefined(), "undefined", nullptr},
        {"array", Arr({1, 2}), "[ 1,2 ]", nullptr},
        {"string without record", Raw(VALUE_STRING), "", nullptr},
        {"null kind", Raw(VALUE_NULL), "", "test_builtin argument 1 incorrect type (null) expecting a String (QXGS)"},
        {"vec3", Raw(VALUE_VEC3), "", "test_builtin argument 1 incorrect type (vec3) expecting a String (QXGS)"},
    };
    for (TextCase& c : cases) {
        Errors errors;
        EXPECT_STREQ(Arg_GetString(1, &c.value, 0), c.text) << c.label;
        EXPECT_EQ(errors.Count(), c.error ? 1 : 0) << c.label;
        if (c.error) {
            EXPECT_EQ(errors.Last(), c.error) << c.label;
        }
    }
}

TEST_F(ArgumentsTest, StructReader) {
    RValue s = Object(OBJECT_KIND_STRUCT);
    RValue instance = Object(OBJECT_KIND_INSTANCE);
    // Shares the object with s, so the kind word is the only difference between the accepted case
    // and the refused one.
    RValue flagged = s;
    flagged.kind |= 0x01000000;  // the whole kind word must be 6
    RValue empty = Raw(VALUE_OBJECT);
    RValue number = Num(1);
    // The message for the flagged value still says "struct": the type name ignores the high bits
    // that the reader's own check does not. An instance has a message of its own, while a null
    // object is reported like any other wrong value.
    struct StructCase {
        const char* label;
        RValue* value;
        QXObjectBase* expected;
        const char* error;
    } cases[] = {
        {"struct", &s, s.pObj, nullptr},
        {"instance", &instance, nullptr, "test_builtin argument 1 cannot be an instance"},
        {"kind with high bits", &flagged, nullptr,
         "test_builtin argument 1 incorrect type (struct) needs to be a struct"},
        {"null object", &empty, nullptr, "test_builtin argument 1 incorrect type (struct) needs to be a struct"},
        {"number", &number, nullptr, "test_builtin argument 1 incorrect type (number) needs to be a struct"},
    };
    for (const StructCase& c : cases) {
        Errors errors;
        EXPECT_EQ(Arg_GetStruct(1, c.value, 0), c.expected) << c.label;
        EXPECT_EQ(errors.Count(), c.error ? 1 : 0) << c.label;
        if (c.error) {
            EXPECT_EQ(errors.Last(), c.error) << c.label;
        }
    }
}

// The three calls pass the same index, 2. The real reader adds one and reports argument 3; the
// array and method readers print the index as it is, in the form with "::". A caller reading these
// messages cannot assume one numbering.
TEST_F(ArgumentsTest, PositionsCountFromOneExceptArrayAndMethod) {
    RValue args[3] = {Num(1), Num(2), Str("x")};
    Errors errors;
    Arg_GetReal(3, args, 2);
    EXPECT_EQ(errors.Last(), "test_builtin argument 3 incorrect type (string) expecting a Number (QXGR)");
    Arg_GetArray(3, args, 2, false);
    EXPECT_EQ(errors.Last(), "test_builtin :: argument 2 is not an array");
    Arg_GetMethod(3, args, 2, nullptr, nullptr);
    EXPECT_EQ(errors.Last(), "test_builtin :: argument 2 is neither a method or a function");
    EXPECT_EQ(errors.Count(), 3);
    RValue_Free(&args[2]);
}

TEST_F(ArgumentsTest, NoBuiltinRunningNamesUnknownFunction) {
    // With no builtin to take a name from, the reader must fall back to a fixed text instead of
    // reading through the null pointer.
    g_CurrentBuiltin = nullptr;
    RValue v = Undefined();
    Errors errors;
    EXPECT_EQ(Arg_GetInt32(1, &v, 0), 0);
    EXPECT_EQ(errors.Last(), "Unknown Function argument 1 incorrect type (undefined) expecting a Number (QXGI32)");
    EXPECT_STREQ(Builtin_GetName(nullptr), "Unknown Function");
}

TEST_F(ArgumentsTest, PositionsPastTheCountReadAsUndefined) {
    // Values beyond the count exist in memory but must not be read.
    RValue args[2] = {Num(1), Num(5)};
    Errors errors;
    EXPECT_EQ(Arg_GetReal(1, args, 1), 0.0);
    EXPECT_EQ(errors.Last(), "test_builtin argument 2 incorrect type (undefined) expecting a Number (QXGR)");
    // A negative index counts as outside too. The message still adds one to it, so index -1 is
    // reported as argument 0.
    EXPECT_EQ(Arg_GetInt64(1, args, -1), 0);
    EXPECT_EQ(errors.Last(), "test_builtin argument 0 incorrect type (undefined) expecting a Number");
    EXPECT_EQ(Arg_GetArray(1, args, 1, false), nullptr);
    EXPECT_EQ(Arg_GetMethod(0, nullptr, 0, nullptr, nullptr), nullptr);
    EXPECT_EQ(Arg_GetFloat(1, args, 1), 0.0f);
    EXPECT_EQ(errors.Last(), "test_builtin argument 2 incorrect type (undefined) expecting a Number (QXGF)");
    EXPECT_EQ(Arg_GetInt32(1, args, 1), 0);
    EXPECT_EQ(Arg_GetReal(0, args, 0), 0.0) << "a count of 0 reads nothing";
    // Seven errors: real twice, then int64, array, method, float and int32 once each. The second
    // real read has a count of 0 although args holds values.
    EXPECT_EQ(errors.Count(), 7);
    EXPECT_FALSE(Arg_GetBool(1, args, 1)) << "undefined reads as false";
    EXPECT_STREQ(Arg_GetString(0, nullptr, 0), "undefined");
    RValue text[2] = {Num(1), Str("past")};
    EXPECT_STREQ(Arg_GetString(1, text, 1), "undefined") << "a string past the count is not read";
    RValue_Free(&text[1]);
    // Still seven, because the bool and string readers accept undefined, and a position past the
    // count is treated as exactly that.
    EXPECT_EQ(errors.Count(), 7);
}

// The last argument asks for an array that may be written. With false the immutable array is
// handed out, with true it is refused and the result is null.
TEST_F(ArgumentsTest, ArrayReader) {
    RValue args[2] = {Arr({1, 2}), Arr({3}, true)};
    Errors errors;
    EXPECT_EQ(Arg_GetArray(2, args, 0, true), args[0].pRefArray);
    EXPECT_EQ(Arg_GetArray(2, args, 1, false), args[1].pRefArray) << "an immutable array can be read";
    EXPECT_EQ(errors.Count(), 0);
    EXPECT_EQ(Arg_GetArray(2, args, 1, true), nullptr);
    EXPECT_EQ(errors.Last(), "test_builtin :: argument 1 cannot be an immutable array");
}

// A plain number picks a function by range: builtin rows from 0, scripts from 100000 and extension
// functions from 500000. Two rows exist, so 0 and 1 are callable and 2 is not. Among references
// the type decides as well: index 0 is callable as a script and not as a sprite.
TEST_F(ArgumentsTest, CallableValues) {
    RValue method = Method();
    struct CallableCase {
        const char* label;
        RValue value;
        bool callable;
    } cases[] = {
        {"method", method, true},
        {"struct", Object(OBJECT_KIND_STRUCT), false},
        {"builtin row 1", Num(1), true},
        {"past the rows", Num(2), false},
        {"negative", Int32(-1), false},
        {"int64 row 0", Int64(0), true},
        {"bool row 1", Bool(true), true},
        {"NaN", Num(kNaN), false},
        {"script ref", Ref(kScript, 0), true},
        {"sprite ref", Ref(kSprite, 0), false},
        {"text", Raw(VALUE_STRING), false},
        {"undefined", Undefined(), false},
        {"script 100003", Num(100003), true},
        {"script ref 100003", Ref(kScript, 100003), true},
        {"no script at 100004", Int32(100004), false},
        {"extension 500002", Num(500002), true},
        {"no extension at 500003", Num(500003), false},
    };
    // Script 3 exists and extension function 2 is known.
    g_ScriptCallScriptExists = [](int32_t i) { return i == 100003; };
    // The two hooks are asked differently: the script hook gets the whole number, 100003, while
    // this one gets the number less 500000, so 500002 arrives as 2.
    g_ExtensionGetFunctionName = [](int32_t id) -> const char* { return id == 2 ? "ext_two" : nullptr; };
    for (const CallableCase& c : cases) EXPECT_EQ(RValue_IsCallable(&c.value), c.callable) << c.label;

    // Arg_GetMethod takes the same numbers.
    Errors errors;
    RValue script = Num(100003);
    EXPECT_NE(Arg_GetMethod(1, &script, 0, nullptr, nullptr), nullptr);
    RValue none = Num(100004);
    EXPECT_EQ(Arg_GetMethod(1, &none, 0, nullptr, nullptr), nullptr);
    EXPECT_EQ(errors.Last(), "test_builtin :: argument 0 is neither a method or a function");
    // Both hooks are globals that outlive the test, so they are cleared before another test can be
    // answered by these lambdas.
    g_ScriptCallScriptExists = nullptr;
    g_ExtensionGetFunctionName = nullptr;
}

TEST_F(ArgumentsTest, MethodReader) {
    RValue args[2] = {Method(), Num(1)};
    // Invented addresses, good only for comparing. The fake records them, and nothing on this path
    // may read through them.
    auto* self = reinterpret_cast<CInstance*>(0x1000);
    auto* other = reinterpret_cast<CInstance*>(0x2000);
    Errors errors;
    EXPECT_EQ(Arg_GetMethod(2, args, 0, self, other), &args[0]) << "a method is handed back as it is";
    EXPECT_EQ(g_MethodCall.calls, 0);

    // A number is not a method yet, so the reader calls row 0 with undefined first and the number
    // second, passing self and other through. The result sits in a cell other than the argument.
    const RValue* made = Arg_GetMethod(2, args, 1, self, other);
    ASSERT_NE(made, nullptr);
    EXPECT_NE(made, &args[1]);
    EXPECT_EQ(made->kind, VALUE_NUMBER);
    EXPECT_EQ(made->val, 4242.0) << "the method builtin's result";
    EXPECT_EQ(g_MethodCall.calls, 1);
    EXPECT_EQ(g_MethodCall.self, self);
    EXPECT_EQ(g_MethodCall.other, other);
    EXPECT_EQ(g_MethodCall.argc, 2);
    EXPECT_EQ(g_MethodCall.firstKind, VALUE_UNDEFINED);
    EXPECT_EQ(g_MethodCall.index, 1.0);
    EXPECT_EQ(errors.Count(), 0);
}

TEST_F(ArgumentsTest, HandleReader) {
    // Only null or not null matters in this table: entry 1 is the dead one, and the rest just need
    // some address.
    const void* live[4] = {&live, nullptr, &live, &live};
    struct RefCase {
        const char* label;
        RValue value;
        int32_t count;
        const void* const* table;
        // Skips the range and table checks, but not the type check: a sprite given for a sound
        // still raises with this set.
        bool noCheck;
        // Suppresses the type error alone; the result for a wrong type is still -1.
        bool quiet;
        int32_t expected;
        int errorCount;
        const char* lastError;
    };
    const char* typeError = "test_builtin argument 1 incorrect type (sprite) expecting a sound";
    // A wrong type turns the index into -1, which then fails the range check as well, so one bad
    // argument raises two errors and the range message is the last. A plain number has no type to
    // compare and goes straight to the range check, where valid means below the count: 3 fails
    // against a count of 3. An index that fails the range or table check is still returned, so
    // callers have to act on the error.
    const RefCase cases[] = {
        {"matching ref", Ref(kSound, 4), 10, nullptr, false, false, 4, 0, nullptr},
        {"plain number", Num(3), 10, nullptr, false, false, 3, 0, nullptr},
        {"plain number at the count", Num(3), 3, nullptr, false, false, 3, 1,
         "test_builtin argument 1 invalid reference to (sound) - requested 3 max is 3"},
        {"other ref type, then the range check", Ref(kSprite, 4), 10, nullptr, false, false, -1, 2,
         "test_builtin argument 1 invalid reference to (sound) - requested -1 max is 10"},
        {"other ref type without check", Ref(kSprite, 4), 10, nullptr, true, false, -1, 1, typeError},
        {"other ref type quietly", Ref(kSprite, 4), 10, nullptr, true, true, -1, 0, nullptr},
        {"undefined", Undefined(), 10, nullptr, true, false, -1, 1,
         "test_builtin argument 1 incorrect type (undefined) expecting a sound"},
        {"dead table entry", Num(1), 4, live, false, false, 1, 1,
         "test_builtin argument 1 invalid reference to (sound) - requested 1 max is 4"},
        {"live table entry", Num(2), 4, live, false, false, 2, 0, nullptr},
        {"out of range without check", Num(99), 4, live, true, false, 99, 0, nullptr},
    };
    for (const RefCase& c : cases) {
        Errors errors;
        EXPECT_EQ(Arg_GetRef(1, &c.value, 0, kSound, c.count, c.table, c.noCheck, c.quiet), c.expected) << c.label;
        EXPECT_EQ(errors.Count(), c.errorCount) << c.label;
        if (c.lastError) {
            EXPECT_EQ(errors.Last(), c.lastError) << c.label;
        }
    }

    RValue sound = Ref(kSound, 4);
    // The whole reference comes back rather than the index, with the type in the upper 32 bits:
    // 0x0100000200000004 for sound 4.
    EXPECT_EQ(Arg_GetRefValue(1, &sound, 0, kSound, false), static_cast<int64_t>((uint64_t{kSound} << 32) | 4));
    Errors errors;
    RValue sprite = Ref(kSprite, 4);
    // A type word with no name of its own is printed as "unknown".
    Arg_GetRefValue(1, &sprite, 0, 0x0F000000, false);
    EXPECT_EQ(errors.Last(), "test_builtin argument 1 incorrect type (sprite) expecting a unknown");
}

bool OddOnly(int32_t index) { return index % 2 != 0; }

TEST_F(ArgumentsTest, CheckedHandleReader) {
    RValue args[2] = {Ref(kSound, 3), Ref(kSound, 4)};
    Errors errors;
    EXPECT_EQ(Arg_GetRefChecked(2, args, 0, kSound, OddOnly, false, false), 3);
    EXPECT_EQ(errors.Count(), 0);
    // A rejected index is returned all the same; only the error tells the caller that OddOnly
    // turned 4 down.
    EXPECT_EQ(Arg_GetRefChecked(2, args, 1, kSound, OddOnly, false, false), 4);
    EXPECT_EQ(errors.Last(), "test_builtin argument 2 invalid reference to (sound) - requested 4");
    EXPECT_EQ(Arg_GetRefChecked(2, args, 1, kSound, nullptr, false, false), args[1].v64)
        << "without a validator the whole value comes back";
    // With this flag set the validator is not consulted, although 4 would fail it, and the result
    // is the whole 64-bit value as if no validator had been given. The count below stays at 1 from
    // the earlier rejection.
    EXPECT_EQ(Arg_GetRefChecked(2, args, 1, kSound, OddOnly, true, false), args[1].v64);
    EXPECT_EQ(errors.Count(), 1);
}

// Only an object of instance kind passes. A struct and a null pointer both raise, and the function
// returns nothing, so the error is its whole effect.
TEST_F(ArgumentsTest, InstanceContext) {
    QXObjectBase* instance = QXObjectBase::Alloc(0, kDefaultMemberKindUnset, OBJECT_KIND_INSTANCE);
    QXObjectBase* structure = QXObjectBase::Alloc(0, kDefaultMemberKindUnset, OBJECT_KIND_STRUCT);
    Errors errors;
    Builtin_CheckInstanceContext(instance);
    EXPECT_EQ(errors.Count(), 0);
    Builtin_CheckInstanceContext(structure);
    EXPECT_EQ(errors.Last(), "test_builtin() must be called in an instance context");
    Builtin_CheckInstanceContext(nullptr);
    EXPECT_EQ(errors.Count(), 2);
}

TEST_F(ArgumentsTest, ErrorAndConsoleText) {
    Errors errors;
    // Were this text used as a format, %s and %d would read arguments that nobody passed.
    Error_RaiseText("100% sure %s %d");
    EXPECT_EQ(errors.Last(), "100% sure %s %d") << "the text is not a format";

    // Formats into 4,096 bytes, well above the limit under test, so a text that arrives short was
    // cut before it got here. Each call replaces the text, which is why the first result is copied
    // out before the second call.
    struct Capture : tagIConsole {
        std::string text;
        void Output(const char* format, ...) override {
            char buffer[4096];
            va_list list;
            va_start(list, format);
            std::vsnprintf(buffer, sizeof buffer, format, list);
            va_end(list);
            text = buffer;
        }
    } capture;
    tagIConsole* saved = g_ErrorConsole;
    g_ErrorConsole = &capture;
    ErrorConsole_Printf("%d items", 3);
    const std::string formatted = capture.text;
    const std::string longText(2000, 'x');
    // The result would need 2,001 characters and a terminator. With 1,024 bytes, 1,023 characters
    // fit, so the last x's and the "!" are lost.
    ErrorConsole_Printf("%s!", longText.c_str());
    // Put back before the function ends, since capture is a local and the global would otherwise
    // point at a dead object.
    g_ErrorConsole = saved;
    EXPECT_EQ(formatted, "3 items");
    EXPECT_EQ(capture.text, std::string(1023, 'x')) << "cut at 1,024 bytes";
}

}  // namespace
