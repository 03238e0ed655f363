// Value operators over every pair of operand kinds, integer division, string
// repetition and concatenation, and the three-way comparison behind ==, <, ...
#include "runner/Code/Operators.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "runner/Code/Array.h"
#include "runner/Code/Error.h"
#include "runner/Code/RValue.h"
#include "runner/Code/RefString.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Variable/QXObjectBase.h"
#include "support/ObjectReset.h"
#include "support/Values.h"

namespace {


// --- values --------------------------------------------------------------------

RValue I32(int32_t i) {
    RValue v = Raw(VALUE_INT32);
    v.v32 = i;
    return v;
}
RValue I64(int64_t i) { return Raw(VALUE_INT64, i); }
RValue Undef() { return Raw(VALUE_UNDEFINED); }
RValue Unset() { return Raw(VALUE_UNSET); }
// The type code fills the upper 32 bits and the index the lower ones. The cast to uint32_t keeps a
// negative index from spreading its sign over the code: -1 becomes 0xFFFFFFFF in the low half.
RValue RefV(uint32_t code, int32_t index) {
    return Raw(VALUE_REF, static_cast<int64_t>((uint64_t{code} << 32) | static_cast<uint32_t>(index)));
}
// A string value whose record carries no text.
RValue NoText() { return Str(nullptr); }

// Owns a value for the length of a test and releases it at the end.
struct Held {
    RValue v;
    // Copying an RValue adds no reference, so Held takes over the one the caller had. The value
    // passed in must not be released by anyone else.
    explicit Held(const RValue& value) : v(value) {}
    // A copied Held would release the same record a second time.
    Held(const Held&) = delete;
    ~Held() { RValue_FreeIfCounted(&v); }
};

std::string Text(const RValue& v) {
    return std::string(RefCountedString_Text(v.pRefString));
}

// Runs f and returns the errors it raised (empty when none), the last one's
// text when there was one.
std::string ErrorsOf(const std::function<void()>& f) {
    // The counter decides whether something was raised, since the message buffer keeps its text
    // between calls. Clearing it first stops an older message from passing as the new one. This
    // works because a raised error returns to the caller here; f runs to its end and the count is
    // compared afterwards.
    const int before = g_ErrorRaiseCount;
    g_LastErrorMessage[0] = '\0';
    f();
    return g_ErrorRaiseCount == before ? std::string() : std::string(g_LastErrorMessage);
}

// --- the expected outcome of one operator case -----------------------------------

// The value an operator leaves: a kind and the payload that kind shows.
struct Expect {
    // Holds the kind without flag bits, or the marker 0xFFFFFFFE, which asks for a comparison with
    // the operand as it was.
    uint32_t kind;
    double number = 0;       // number, bool
    // Wide enough for both integer kinds; an int32 result is widened for the comparison.
    int64_t integer = 0;     // int32, int64
    const char* text = "";   // string
};
Expect ENum(double d) { return {VALUE_NUMBER, d}; }
Expect EI32(int32_t i) { return {VALUE_INT32, 0, i}; }
Expect EI64(int64_t i) { return {VALUE_INT64, 0, i}; }
Expect EStr(const char* t) { return {VALUE_STRING, 0, 0, t}; }
// The left operand as it was (type errors, refused string additions, zero
// integer divisors).
Expect ESame() { return {0xFFFFFFFEu}; }

// The before argument matters only for ESame. For every other expectation it is ignored, which is
// why some callers simply pass the result itself.
void ExpectValue(const RValue& got, const Expect& e, const RValue& before, const std::string& where) {
    SCOPED_TRACE(where);
    if (e.kind == 0xFFFFFFFEu) {
        // The raw kind word and the payload are compared, so for a string this demands the very
        // same record, not just equal text.
        EXPECT_EQ(got.kind, before.kind);
        EXPECT_EQ(got.v64, before.v64);
        return;
    }
    // The kind must be right before the switch reads a payload member. A failed ASSERT leaves this
    // helper only, and the calling test goes on with its next case.
    ASSERT_EQ(RValue_Kind(&got), e.kind);
    switch (e.kind) {
        case VALUE_NUMBER:
            // NaN is unequal to itself, so EXPECT_EQ could not confirm it.
            if (std::isnan(e.number)) {
                EXPECT_TRUE(std::isnan(got.val));
            } else {
                // Exact on purpose: the expected numbers in the tables are results the arithmetic
                // gives without rounding, or infinities, so no tolerance is needed.
                EXPECT_EQ(got.val, e.number);
            }
            break;
        case VALUE_INT32:
            EXPECT_EQ(got.v32, e.integer);
            break;
        case VALUE_INT64:
            EXPECT_EQ(got.v64, e.integer);
            break;
        case VALUE_STRING:
            EXPECT_EQ(Text(got), e.text);
            break;
        default:
            FAIL() << "unexpected result kind";
    }
}

enum Op { kAdd, kSub, kMul, kDiv, kMod };
// Indexed by Op, so the order must follow the enum.
const char* const kOpNames[] = {"+=", "-=", "*=", "/=", "%="};

// Hands back the operator's own return value, which RunCases compares with the address of the left
// operand.
RValue* Apply(Op op, RValue* a, const RValue* b) {
    switch (op) {
        case kAdd: return RValue_AddAssign(a, b);
        case kSub: return RValue_SubAssign(a, b);
        case kMul: return RValue_MulAssign(a, b);
        case kDiv: return RValue_DivAssign(a, b);
        case kMod: return RValue_ModAssign(a, b);
    }
    return a;
}

struct OpCase {
    Op op;
    // Operands are factories instead of values because every case runs twice, and the compound
    // assignment changes or replaces its left operand. Each run therefore builds its own pair with
    // fresh reference counts.
    std::function<RValue()> lhs;
    std::function<RValue()> rhs;
    Expect result;
    const char* error;  // the error raised, or null
};

// Each case runs as a compound assignment and as the two-operand form (which
// must leave both operands alone and give the same result and error).
void RunCases(const std::vector<OpCase>& cases) {
    // Two blocks per case, each with its own Held operands that are released at the end of the
    // block. A reference kept by the first form cannot reach the counts checked for the second.
    for (size_t i = 0; i < cases.size(); ++i) {
        const OpCase& c = cases[i];
        const std::string where = std::string("case ") + std::to_string(i) + " " + kOpNames[c.op];
        {
            Held a(c.lhs());
            Held b(c.rhs());
            // A plain copy that holds no reference. After the operator has run, its string pointer
            // may name a record that is gone, so it serves for comparing bits and must not be
            // followed.
            const RValue before = a.v;
            RValue* r = nullptr;
            const std::string err = ErrorsOf([&] { r = Apply(c.op, &a.v, &b.v); });
            EXPECT_EQ(r, &a.v) << where;
            EXPECT_EQ(err, c.error != nullptr ? c.error : "") << where;
            ExpectValue(a.v, c.result, before, where);
        }
        {
            Held a(c.lhs());
            Held b(c.rhs());
            const RValue aBefore = a.v;
            const RValue bBefore = b.v;
            // Starts as undefined, so the kind seen afterwards was put there by the operator.
            Held result(Undef());
            std::string err;
            switch (c.op) {
                case kAdd: err = ErrorsOf([&] { RValue_Add(&result.v, &a.v, &b.v); }); break;
                case kSub: err = ErrorsOf([&] { RValue_Sub(&result.v, &a.v, &b.v); }); break;
                case kMul: err = ErrorsOf([&] { RValue_Mul(&result.v, &a.v, &b.v); }); break;
                case kDiv: err = ErrorsOf([&] { RValue_Div(&result.v, &a.v, &b.v); }); break;
                case kMod: err = ErrorsOf([&] { RValue_Mod(&result.v, &a.v, &b.v); }); break;
            }
            EXPECT_EQ(err, c.error != nullptr ? c.error : "") << where << " (two-operand)";
            // With ESame the destination must equal the left operand: a refused "a" + 1 still
            // leaves the string "a" in the result, together with the error.
            ExpectValue(result.v, c.result, aBefore, where + " (two-operand)");
            // Kind and payload of both operands are compared bit for bit, so even swapping a
            // string for an equal copy would show.
            EXPECT_EQ(a.v.kind, aBefore.kind) << where;
            EXPECT_EQ(a.v.v64, aBefore.v64) << where;
            EXPECT_EQ(b.v.kind, bBefore.kind) << where;
            EXPECT_EQ(b.v.v64, bBefore.v64) << where;
            if (RValue_Kind(&a.v) == VALUE_STRING && a.v.pRefString != nullptr) {
                // The operands' records keep exactly their own references.
                const bool shared = RValue_Kind(&result.v) == VALUE_STRING && result.v.pRefString == a.v.pRefString;
                // One reference belongs to the Held operand. A second is right only if the result
                // points to the same record, as after the refused "a" + 1; any other count means a
                // reference was lost or leaked.
                EXPECT_EQ(a.v.pRefString->refCount, shared ? 2u : 1u) << where;
            }
        }
    }
}

// These one-letter factories capture their argument by value and build the RValue when called,
// which keeps the table rows short. S captures just the pointer, so its text has to outlive the
// table; the rows use literals.
auto N(double d) { return [d] { return Num(d); }; }
auto B(bool b) { return [b] { return Bool(b); }; }
auto I(int32_t i) { return [i] { return I32(i); }; }
auto L(int64_t i) { return [i] { return I64(i); }; }
auto S(const char* t) { return [t] { return Str(t); }; }
auto U() { return [] { return Undef(); }; }
// Only its address is used: P makes a pointer value of it and PtrText prints the same address for
// the expected error text.
int g_Target;
auto P() { return [] { return Ptr(&g_Target); }; }

// The text a pointer value prints as in error messages.
std::string PtrText() {
    // Sixteen hexadecimal digits and the terminator.
    char text[17];
    const auto address = static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(&g_Target));
    std::snprintf(text, sizeof text, "%016llX", address);
    return text;
}

// --- the operator tables -----------------------------------------------------------

TEST(Operators, AddOverKindPairs) {
    // Two int32 stay int32, an int64 on either side widens the result to int64, and a number on
    // either side makes it a number. Integer overflow wraps in the width of the result: INT32_MAX
    // + 1 is INT32_MIN between two int32, but 2147483648 once the 1 is an int64. A string on the
    // right of a number or int32 is parsed, while a string on the left accepts only another
    // string. Number plus undefined raises an error and leaves the number 1.
    RunCases({
        {kAdd, N(1.5), N(2.25), ENum(3.75), nullptr},
        {kAdd, N(1), I(2), ENum(3), nullptr},
        {kAdd, N(1), L(2), ENum(3), nullptr},
        {kAdd, N(1), B(true), ENum(2), nullptr},
        {kAdd, N(1), S("2.5"), ENum(3.5), nullptr},
        {kAdd, N(1), U(), ENum(1), "REAL argument incorrect type undefined"},
        {kAdd, B(true), N(1), ENum(2), nullptr},
        {kAdd, I(7), I(5), EI32(12), nullptr},
        {kAdd, I(7), N(0.5), ENum(7.5), nullptr},
        {kAdd, I(INT32_MAX), I(1), EI32(INT32_MIN), nullptr},
        {kAdd, I(7), L(5), EI64(12), nullptr},
        {kAdd, I(INT32_MAX), L(1), EI64(int64_t{INT32_MAX} + 1), nullptr},
        {kAdd, I(-1), L(0), EI64(-1), nullptr},
        {kAdd, I(7), B(true), EI32(8), nullptr},
        {kAdd, I(7), S("5"), EI32(12), nullptr},
        {kAdd, L(5), N(0.5), ENum(5.5), nullptr},
        {kAdd, L(INT64_MAX), I(1), EI64(INT64_MIN), nullptr},
        {kAdd, L(5), I(-7), EI64(-2), nullptr},
        {kAdd, S("a"), S("b"), EStr("ab"), nullptr},
        {kAdd, S(""), S("b"), EStr("b"), nullptr},
        {kAdd, [] { return NoText(); }, S("b"), EStr("b"), nullptr},
        {kAdd, S("a"), N(1), ESame(), "unable to add a number to string"},
        {kAdd, S("a"), I(1), ESame(), "unable to add a number to string"},
        {kAdd, U(), N(1), ESame(), "invalid type for += lhs=undefined (type=5), rhs=1 (type=0)"},
    });
}

TEST(Operators, SubOverKindPairs) {
    // Unlike addition, subtraction parses a string on the left, and the result is then a number
    // even if the right side is an int32: "10" - 4 is the number 6. Integers wrap downwards too,
    // so INT32_MIN - 1 gives INT32_MAX.
    RunCases({
        {kSub, N(1), N(0.25), ENum(0.75), nullptr},
        {kSub, B(false), N(1), ENum(-1), nullptr},
        {kSub, S("10"), N(4), ENum(6), nullptr},
        {kSub, S("10"), I(4), ENum(6), nullptr},
        {kSub, I(INT32_MIN), I(1), EI32(INT32_MAX), nullptr},
        {kSub, I(3), L(5), EI64(-2), nullptr},
        {kSub, I(3), N(0.5), ENum(2.5), nullptr},
        {kSub, L(INT64_MIN), L(1), EI64(INT64_MAX), nullptr},
        {kSub, L(3), N(0.5), ENum(2.5), nullptr},
        {kSub, U(), I(1), ESame(), "invalid type for -= lhs=undefined (type=5), rhs=1 (type=7)"},
    });
    // The text is parsed first; a text that is no number raises the conversion error.
    Held a(Str("x"));
    Held one(Num(1));
    EXPECT_EQ(ErrorsOf([&] { RValue_SubAssign(&a.v, &one.v); }), "unable to convert string \"x\" to number");
    // The failed conversion does not restore the left operand: the string has already turned into
    // a number when the error is raised, unlike the ESame cases.
    EXPECT_EQ(RValue_Kind(&a.v), VALUE_NUMBER);
}

TEST(Operators, MulOverKindPairs) {
    // A string on the right is repeated by the count on the left, cut to a whole number: 2.9 gives
    // two copies, 0 and -1 give the empty string. The reverse order is a type error. Integer
    // products wrap: 65536 * 65536 is 2^32, whose low 32 bits are 0, and INT64_MAX * 2 is 2^64 -
    // 2, read as -2. An int32 times a bool becomes a number, whereas an int32 plus a bool stays
    // int32.
    RunCases({
        {kMul, N(1.5), N(4), ENum(6), nullptr},
        {kMul, N(3), S("ab"), EStr("ababab"), nullptr},
        {kMul, N(2.9), S("ab"), EStr("abab"), nullptr},
        {kMul, N(0), S("ab"), EStr(""), nullptr},
        {kMul, N(-1), S("ab"), EStr(""), nullptr},
        {kMul, I(2), S("xy"), EStr("xyxy"), nullptr},
        {kMul, L(2), S("z"), EStr("zz"), nullptr},
        {kMul, B(true), S("q"), EStr("q"), nullptr},
        {kMul, N(4), [] { return NoText(); }, EStr(""), nullptr},
        {kMul, S("ab"), N(3), ESame(), "invalid type for *= lhs=ab (type=1), rhs=3 (type=0)"},
        {kMul, I(3), I(4), EI32(12), nullptr},
        {kMul, I(65536), I(65536), EI32(0), nullptr},
        {kMul, I(-3), I(4), EI32(-12), nullptr},
        {kMul, I(3), L(4), EI64(12), nullptr},
        {kMul, I(3), N(0.5), ENum(1.5), nullptr},
        {kMul, I(3), B(true), ENum(3), nullptr},
        {kMul, L(3), I(-4), EI64(-12), nullptr},
        {kMul, L(INT64_MAX), L(2), EI64(-2), nullptr},
        {kMul, L(3), N(0.5), ENum(1.5), nullptr},
        {kMul, U(), N(2), ESame(), "invalid type for *= lhs=undefined (type=5), rhs=2 (type=0)"},
    });
}

TEST(Operators, DivOverKindPairs) {
    // The expected message contains the address of g_Target, known only at run time, so it is
    // built here. The case keeps the bare c_str() pointer, and the string must therefore stay
    // alive and unchanged until RunCases returns.
    static std::string ptrError;
    ptrError = "invalid type for /= lhs=1 (type=0), rhs=" + PtrText() + " (type=3)";
    static std::string ptrError64;
    ptrError64 = "invalid type for /= lhs=7 (type=10), rhs=" + PtrText() + " (type=3)";
    // Integer quotients are cut towards zero, so -7 / 2 is -3. A zero divisor is an error only
    // between integers, and the left operand then stays; as soon as one side is a number, IEEE
    // rules give infinity or NaN without an error. INT32_MIN / -1 wraps in 32 bits, but with an
    // int64 divisor the quotient 2147483648 fits and is kept.
    RunCases({
        {kDiv, N(1), N(4), ENum(0.25), nullptr},
        {kDiv, N(1), N(0), ENum(kInf), nullptr},
        {kDiv, N(0), N(0), ENum(kNaN), nullptr},
        {kDiv, N(1), I(4), ENum(0.25), nullptr},
        {kDiv, N(1), P(), ESame(), ptrError.c_str()},
        {kDiv, B(true), N(2), ENum(0.5), nullptr},
        {kDiv, S("9"), N(2), ENum(4.5), nullptr},
        {kDiv, I(7), I(2), EI32(3), nullptr},
        {kDiv, I(-7), I(2), EI32(-3), nullptr},
        {kDiv, I(1), I(0), ESame(), "divide by zero"},
        {kDiv, I(-3), L(2), EI64(-1), nullptr},
        {kDiv, I(1), L(0), ESame(), "divide by zero"},
        {kDiv, I(7), N(2), ENum(3.5), nullptr},
        {kDiv, I(7), N(0), ENum(kInf), nullptr},
        {kDiv, L(-7), I(2), EI64(-3), nullptr},
        {kDiv, L(7), I(0), ESame(), "divide by zero"},
        {kDiv, L(7), L(0), ESame(), "divide by zero"},
        {kDiv, L(7), N(2), ENum(3.5), nullptr},
        {kDiv, L(7), P(), ESame(), ptrError64.c_str()},
        {kDiv, U(), N(1), ESame(), "invalid type for /= lhs=undefined (type=5), rhs=1 (type=0)"},
        // The most negative integer divided by -1 wraps instead of trapping.
        {kDiv, I(INT32_MIN), I(-1), EI32(INT32_MIN), nullptr},
        {kDiv, L(INT64_MIN), L(-1), EI64(INT64_MIN), nullptr},
        {kDiv, L(INT64_MIN), I(-1), EI64(INT64_MIN), nullptr},
        {kDiv, I(INT32_MIN), L(-1), EI64(-int64_t{INT32_MIN}), nullptr},
    });
}

TEST(Operators, ModOverKindPairs) {
    static std::string ptrError;
    ptrError = "invalid type for %= lhs=7 (type=7), rhs=" + PtrText() + " (type=3)";
    // The remainder takes the sign of the left operand: -7.5 % 2 is -1.5 and 7 % -3 is 1. A zero
    // divisor raises the same error for every kind, but the outcome differs: integers keep the
    // left operand, while a calculation in numbers leaves NaN. A NaN divisor counts as zero here,
    // with the same message.
    RunCases({
        {kMod, N(-7.5), N(2), ENum(-1.5), nullptr},
        {kMod, N(7.5), N(-2), ENum(1.5), nullptr},
        {kMod, N(7), I(4), ENum(3), nullptr},
        {kMod, N(5), N(0), ENum(kNaN), "unable to mod by 0"},
        {kMod, N(5), N(kNaN), ENum(kNaN), "unable to mod by 0"},
        {kMod, S("7"), N(4), ENum(3), nullptr},
        {kMod, S("7"), N(0), ENum(kNaN), "unable to mod by 0"},
        {kMod, B(true), N(2), ENum(1), nullptr},
        {kMod, I(-7), I(3), EI32(-1), nullptr},
        {kMod, I(7), I(-3), EI32(1), nullptr},
        {kMod, I(7), I(0), ESame(), "unable to mod by 0"},
        {kMod, I(-7), L(3), EI64(-1), nullptr},
        {kMod, I(7), N(2.5), ENum(2), nullptr},
        {kMod, I(7), P(), ESame(), ptrError.c_str()},
        {kMod, L(-7), I(3), EI64(-1), nullptr},
        {kMod, L(7), L(0), ESame(), "unable to mod by 0"},
        {kMod, L(7), N(0), ENum(kNaN), "unable to mod by 0"},
        {kMod, U(), N(1), ESame(), "invalid type for %= lhs=undefined (type=5), rhs=1 (type=0)"},
        // The remainder of the most negative integer by -1 is 0, without a trap.
        {kMod, I(INT32_MIN), I(-1), EI32(0), nullptr},
        {kMod, L(INT64_MIN), L(-1), EI64(0), nullptr},
        {kMod, L(INT64_MIN), I(-1), EI64(0), nullptr},
    });
}

// --- the double, float and i32 forms ------------------------------------------------

TEST(Operators, IntegerOnTheLeftComputesAsNumberOnTheRightAsInt32) {
    // The side of the plain integer decides the kind of the result. On the right it acts as an
    // int32, so x - 1 is the int32 4; on the left it acts as a number, so 1 - x is the number -4.
    // Swapping operands in a caller can thus change the kind even where the value is the same.
    Held x(I32(5));
    struct Case {
        const char* name;
        std::function<void(RValue*)> op;
        Expect result;
    };
    // The lambdas refer to x by reference, so every row reads the same operand, and x has to
    // outlive the table.
    const Case cases[] = {
        {"x - 1", [&](RValue* r) { RValue_SubInt(r, &x.v, 1); }, EI32(4)},
        {"1 - x", [&](RValue* r) { RValue_IntSub(r, 1, &x.v); }, ENum(-4)},
        {"x + 1", [&](RValue* r) { RValue_AddInt(r, &x.v, 1); }, EI32(6)},
        {"1 + x", [&](RValue* r) { RValue_IntAdd(r, 1, &x.v); }, ENum(6)},
        {"x * 3", [&](RValue* r) { RValue_MulInt(r, &x.v, 3); }, EI32(15)},
        {"3 * x", [&](RValue* r) { RValue_IntMul(r, 3, &x.v); }, ENum(15)},
        {"x % 3", [&](RValue* r) { RValue_ModInt(r, &x.v, 3); }, EI32(2)},
        {"x + 0.5", [&](RValue* r) { RValue_AddReal(r, &x.v, 0.5); }, ENum(5.5)},
        {"x + 0.5f", [&](RValue* r) { RValue_AddFloat(r, &x.v, 0.5f); }, ENum(5.5)},
        {"x - 0.5f", [&](RValue* r) { RValue_SubFloat(r, &x.v, 0.5f); }, ENum(4.5)},
        {"x - 0.5", [&](RValue* r) { RValue_SubReal(r, &x.v, 0.5); }, ENum(4.5)},
        {"x * 0.5", [&](RValue* r) { RValue_MulReal(r, &x.v, 0.5); }, ENum(2.5)},
        {"x / 2.0", [&](RValue* r) { RValue_DivReal(r, &x.v, 2.0); }, ENum(2.5)},
        {"0.5 + x", [&](RValue* r) { RValue_RealAdd(r, 0.5, &x.v); }, ENum(5.5)},
        {"0.5 - x", [&](RValue* r) { RValue_RealSub(r, 0.5, &x.v); }, ENum(-4.5)},
        {"0.5 * x", [&](RValue* r) { RValue_RealMul(r, 0.5, &x.v); }, ENum(2.5)},
        {"10 / x", [&](RValue* r) { RValue_RealDiv(r, 10, &x.v); }, ENum(2)},
    };
    for (const Case& c : cases) {
        Held r(Undef());
        EXPECT_EQ(ErrorsOf([&] { c.op(&r.v); }), "") << c.name;
        ExpectValue(r.v, c.result, x.v, c.name);
    }
    // All rows shared x, so one check after the loop is enough to show that no form wrote to its
    // operand.
    EXPECT_EQ(x.v.v32, 5);
}

TEST(Operators, AddAssignRealAndIntForms) {
    Held i(I32(INT32_MAX));
    // The steps build on each other: INT32_MAX wraps to INT32_MIN here, and adding 0.5 next turns
    // that into the number -2147483647.5.
    RValue_AddAssignInt(&i.v, 1);
    ExpectValue(i.v, EI32(INT32_MIN), i.v, "int32 += i32 wraps");
    RValue_AddAssignReal(&i.v, 0.5);
    ExpectValue(i.v, ENum(INT32_MIN + 0.5), i.v, "int32 += double is a number");
    Held l(I64(INT64_MAX));
    RValue_AddAssignInt(&l.v, 1);
    ExpectValue(l.v, EI64(INT64_MIN), l.v, "int64 += i32 wraps");
    Held t(Bool(true));
    // A bool on the left becomes a number even though the added value is an integer.
    RValue_AddAssignInt(&t.v, 2);
    ExpectValue(t.v, ENum(3), t.v, "bool += i32 is a number");

    Held s(Str("a"));
    EXPECT_EQ(ErrorsOf([&] { RValue_AddAssignReal(&s.v, 1); }), "unable to add a number to string");
    EXPECT_EQ(ErrorsOf([&] { RValue_AddAssignInt(&s.v, 1); }), "unable to add a number to string");
    // Both refusals must leave the text alone.
    EXPECT_EQ(Text(s.v), "a");
    // The i32 shows as a number in the type error.
    Held u(Undef());
    EXPECT_EQ(ErrorsOf([&] { RValue_AddAssignInt(&u.v, 5); }),
              "invalid type for += lhs=undefined (type=5), rhs=5 (type=0)");
    // The message prints a fractional number with two decimals, hence 2.50, while the whole number
    // above shows as a bare 5.
    EXPECT_EQ(ErrorsOf([&] { RValue_AddAssignReal(&u.v, 2.5); }),
              "invalid type for += lhs=undefined (type=5), rhs=2.50 (type=0)");
    // After two type errors the left operand is still undefined; neither call turned it into a
    // number.
    EXPECT_EQ(RValue_Kind(&u.v), VALUE_UNDEFINED);
}

// --- integer division ----------------------------------------------------------------

TEST(Operators, IntDiv) {
    struct Case {
        // Plain values without Held: no row uses a string or another counted kind, so nothing has
        // to be released.
        RValue a;
        RValue b;
        Expect result;
        const char* error;
    };
    // Both operands are cut to integers before the division: 7 div 2.9 is 7 / 2 = 3, and a divisor
    // of 0.5 becomes 0 and raises the error. The result takes the kind of the left operand, with a
    // bool giving a number. NaN counts as 0, and 1e300 is limited to the largest int64, which as a
    // double is 2^63. Division by zero stores 0, not the left operand as /= does.
    const Case cases[] = {
        {Num(7.9), Num(2), ENum(3), nullptr},
        {Num(-9.5), I32(2), ENum(-4), nullptr},
        {Num(kNaN), Num(1), ENum(0), nullptr},
        {Num(1e300), Num(1), ENum(9223372036854775807.0), nullptr},
        {Bool(true), Num(1), ENum(1), nullptr},
        {I32(-7), Num(2), EI32(-3), nullptr},
        {I32(7), Num(2.9), EI32(3), nullptr},
        {I32(INT32_MIN), I32(-1), EI32(INT32_MIN), nullptr},
        {I64(-7), I32(2), EI64(-3), nullptr},
        {I64(INT64_MIN), I64(-1), EI64(INT64_MIN), nullptr},
        {Num(1), Num(0), ENum(0), "divide by zero"},
        {I32(1), Num(0.5), EI32(0), "divide by zero"},
        {I64(1), I64(0), EI64(0), "divide by zero"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        // The destination starts with a foreign value and flags set, so the checks show that kind,
        // payload and flags are all rewritten, also when the division fails.
        RValue r = Num(12345);
        r.flags = 7;
        EXPECT_EQ(ErrorsOf([&] { RValue_IntDiv(&r, &c.a, &c.b); }), c.error != nullptr ? c.error : "") << i;
        ExpectValue(r, c.result, c.a, "IntDiv case " + std::to_string(i));
        EXPECT_EQ(r.flags, 0u) << i;
    }
    Held s(Str("9"));
    RValue r{};
    RValue_IntDivInt(&r, &s.v, 4);
    ExpectValue(r, ENum(2), s.v, "string div i64");
    // Row 7 holds INT32_MIN, so the index has to follow if rows are added before it. The divisor
    // is beyond the int32 range and the quotient is 0, still as an int32.
    RValue_IntDivInt(&r, &cases[7].a, INT64_MIN);
    ExpectValue(r, EI32(0), s.v, "int32 div INT64_MIN");
}

// --- strings ---------------------------------------------------------------------------

TEST(Operators, ConcatenationMakesANewRecordAndKeepsSharedOnesIntact) {
    Held a(Str("ab"));
    Held shared(Undef());
    // The second holder raises the count to 2, which rules out an append into the record itself.
    RValue_Assign(&shared.v, &a.v);
    // This pointer holds no reference. It stays valid after the append because shared still keeps
    // the record alive.
    RefCountedString* old = a.v.pRefString;
    ASSERT_EQ(old->refCount, 2u);
    Held c(Str("c"));
    RValue_AddAssign(&a.v, &c.v);
    EXPECT_EQ(Text(a.v), "abc");
    EXPECT_EQ(RefCountedString_Length(a.v.pRefString), 3u);
    // The sum has a record of its own with one holder, and the old record lost exactly the
    // reference that a gave up.
    EXPECT_EQ(a.v.pRefString->refCount, 1u);
    EXPECT_NE(a.v.pRefString, old);
    EXPECT_EQ(old->refCount, 1u);
    EXPECT_EQ(Text(shared.v), "ab");

    // A string added to itself reads its text before the record goes.
    RValue_AddAssign(&a.v, &a.v);
    // Left and right name the same record here, so releasing or moving the left text before the
    // right one is read would lose the second half.
    EXPECT_EQ(Text(a.v), "abcabc");
    EXPECT_EQ(RefCountedString_Length(a.v.pRefString), 6u);

    // A constant text is copied, never taken over.
    Held k{RValue{}};
    RValue_SetConstString(&k.v, "const");
    RValue_AddAssign(&k.v, &c.v);
    EXPECT_EQ(Text(k.v), "constc");
    // The constant mark is a bit in the length word. It must not carry over to the new record,
    // whose text is an allocated copy.
    EXPECT_EQ(k.v.pRefString->length & kRefStringConstant, 0u);
}

// The only holder of a string appends into its own record: the record stays,
// its text moves only when the block is full, to one twice the size.
TEST(Operators, AppendToTheOnlyHolderGrowsItsOwnRecordGeometrically) {
    Held s(Str("ab"));
    // Kept without a reference to check later that the appends stayed in the same record. It may
    // be followed as long as s still points to it, which is asserted after the loop.
    RefCountedString* const record = s.v.pRefString;
    Held piece(Str("0123456789"));
    std::string expected = "ab";
    // Collects the address of the text block each time it changes, beginning with the first, so
    // the size of the list is the number of moves plus one.
    std::vector<const char*> texts{record->text};
    for (int i = 0; i < 20000; ++i) {
        RValue_AddAssign(&s.v, &piece.v);
        expected += "0123456789";
        if (record->text != texts.back()) texts.push_back(record->text);
    }
    // An ASSERT, since the lines below read through record and would touch a released one if s had
    // been given another.
    ASSERT_EQ(s.v.pRefString, record);
    EXPECT_EQ(record->refCount, 1u);
    EXPECT_EQ(RefCountedString_Length(record), expected.size());
    EXPECT_EQ(Text(s.v), expected);
    // 200 KB from an 8-byte cell by doublings: about 15 moves, not thousands.
    EXPECT_LE(texts.size(), 20u);
    // Two bounds on the final block: it must hold the 200002 bytes and the terminator, and it may
    // be at most twice that, so doubling does not overshoot.
    EXPECT_GE(MemoryManager::UsableSize(record->text), expected.size() + 1);
    EXPECT_LE(MemoryManager::UsableSize(record->text), 2 * (expected.size() + 1));
    // The right operand was read 20000 times and must have gained no reference.
    EXPECT_EQ(piece.v.pRefString->refCount, 1u);
    EXPECT_EQ(Text(piece.v), "0123456789");
}

// Appends in place copy pieces of every length exactly: short pieces are
// moved by words, longer ones by a block copy, each ending at its own byte.
TEST(Operators, AppendInPlaceCopiesPiecesOfEveryLengthExactly) {
    // The lengths sit at and beside multiples of 8, where a copy by words would first go a byte
    // too far or stop a byte short. Length 0 covers an append that adds nothing.
    for (const size_t length : {0, 1, 3, 7, 8, 9, 15, 16, 17, 33}) {
        SCOPED_TRACE(length);
        Held s(Str("x"));
        std::string expected = "x";
        // Many appends move the end of the text through different alignments and make the block
        // fill up and move several times.
        for (int i = 0; i < 300; ++i) {
            std::string text(length, ' ');
            // The letters depend on both the round and the position, so a piece that is shifted,
            // cut or left over from the round before does not match.
            for (size_t j = 0; j < length; ++j) text[j] = char('a' + (i * 7 + j) % 26);
            Held piece(Str(text.c_str()));
            RValue_AddAssign(&s.v, &piece.v);
            expected += text;
        }
        EXPECT_EQ(RefCountedString_Length(s.v.pRefString), expected.size());
        EXPECT_EQ(Text(s.v), expected);
    }
}

// A string anything else holds is never changed by an append through one of
// its holders: the appending value gets a new record, the other keeps its
// text. Each record starts with spare bytes (grown by an append in place), so
// writing there would go unseen by a length check alone.
TEST(Operators, AppendNeverChangesAStringAnotherHolderHas) {
    struct Case {
        const char* name;
        // Makes v a value sharing seed's text with another holder, whose
        // text read() gives.
        std::function<void(RValue* seed, RValue* v, std::function<std::string()>* read)> make;
    };
    // A writable array with room for "base+tail", so a stray append into it would change the text
    // checked at the end instead of faulting as a write to a literal could. It is static so that
    // the lambdas can use it without a capture.
    static char constant[16] = "base";
    // Starts as undefined; the first request for a write slot makes it an array.
    RValue array = Undefined();
    RValue object = Struct();
    const Case cases[] = {
        {"shared by two variables",
         [](RValue* seed, RValue* v, std::function<std::string()>* read) {
             RValue_Assign(v, seed);
             *read = [seed] { return Text(*seed); };
         }},
        {"constant",
         [](RValue*, RValue* v, std::function<std::string()>* read) {
             // This row ignores seed: the text belongs to the array above, and v gets a record
             // with no other holder. What protects the text here is the constant mark, not the
             // reference count.
             RValue_SetConstString(v, constant);
             *read = [] { return std::string(constant); };
         }},
        {"held by an array item",
         [&array](RValue* seed, RValue* v, std::function<std::string()>* read) {
             // Seed, the array item and v end up sharing one record, and read looks through the
             // array, so a write into the shared text would be seen there.
             RValue_Assign(Variable_ArrayWriteSlot(&array, 0), seed);
             RValue_Assign(v, Variable_ArrayWriteSlot(&array, 0));
             *read = [&array] { return Text(*Variable_ArrayWriteSlot(&array, 0)); };
         }},
        {"held by a struct member",
         [&object](RValue* seed, RValue* v, std::function<std::string()>* read) {
             object.pObj->Add("member", seed, 0);
             // The value is fetched from the struct again instead of from seed, so v shares
             // whatever the member holds.
             RValue_Assign(v, object.pObj->FindVariable("member"));
             *read = [&object] { return Text(*object.pObj->FindVariable("member")); };
         }},
    };
    Held tail(Str("+tail"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Held seed(Str("ba"));
        Held se(Str("se"));
        RValue_AddAssign(&seed.v, &se.v);
        ASSERT_EQ(Text(seed.v), "base");
        Held v(Undef());
        std::function<std::string()> read;
        c.make(&seed.v, &v.v, &read);
        // The constant record goes with the first append; a shared one stays.
        const uint32_t holders = v.v.pRefString->refCount;
        // False for the constant row, whose record has one holder and may disappear with the first
        // append.
        const bool shared = holders > 1;
        // Followed below only if the record was shared, because another holder then keeps it
        // alive.
        RefCountedString* const before = v.v.pRefString;
        // The first append has to move v to a record of its own. The next two find v as its sole
        // holder and may extend it in place, which must still not reach the old text.
        for (int i = 0; i < 3; ++i) RValue_AddAssign(&v.v, &tail.v);
        EXPECT_EQ(Text(v.v), "base+tail+tail+tail");
        EXPECT_EQ(v.v.pRefString->refCount, 1u);
        EXPECT_EQ(read(), "base");
        if (shared) {
            EXPECT_NE(v.v.pRefString, before);
            // The length is checked along with the text: bytes written behind the old terminator
            // with a raised length would show here.
            EXPECT_EQ(RefCountedString_Length(before), 4u);
            // Three appends, but just one reference given up: v leaves the shared record once.
            EXPECT_EQ(before->refCount, holders - 1);
        }
    }
    EXPECT_EQ(std::string(constant), "base");
    // The array and the struct live through the whole loop because the lambdas refer to them, so
    // they are released here and not per case.
    RValue_FreeIfCounted(&array);
    RValue_FreeIfCounted(&object);
    Test_DeleteEveryObject();
}

TEST(Operators, RepetitionOfALongPieceAndOfBytesPastAscii) {
    // Five bytes but four characters, as \xC3\xA9 is one letter in UTF-8. Lengths count bytes, so
    // 1000 copies make 5000.
    Held piece(Str("\xC3\xA9xyz"));
    Held n(Num(1000));
    n.v.flags = 7;  // the new string clears them
    RValue_MulAssign(&n.v, &piece.v);
    ASSERT_EQ(RValue_Kind(&n.v), VALUE_STRING);
    EXPECT_EQ(RefCountedString_Length(n.v.pRefString), 5000u);
    std::string expected;
    for (int i = 0; i < 1000; ++i) expected += "\xC3\xA9xyz";
    EXPECT_EQ(Text(n.v), expected);
    EXPECT_EQ(n.v.flags, 0u);
    EXPECT_EQ(piece.v.pRefString->refCount, 1u);
}

TEST(Operators, RepetitionTooLongForAStringIsRefused) {
    // 2147483647 * 4 is 8589934588. In 32 bits that product would wrap to -4, so the full figure
    // in the message shows that the size was worked out in a wider type before the refusal.
    Held piece(Str("abcd"));
    Held n(I32(INT32_MAX));
    EXPECT_EQ(ErrorsOf([&] { RValue_MulAssign(&n.v, &piece.v); }),
              "unable to repeat string: the result of 8589934588 bytes is too long");
    // The refusal comes before the left operand is touched: it is still the int32 count and not a
    // half-built string.
    ExpectValue(n.v, EI32(INT32_MAX), n.v, "left operand unchanged");
}

// --- the three-way comparison ---------------------------------------------------------

TEST(Compare, PairsOfKinds) {
    int x = 0;
    // Two elements of one array, so the order of their addresses is known. The pointer rows expect
    // the lower address to compare as greater (1) and the higher one as less (-1).
    int y[2] = {0, 0};
    // Each row is compared twice, without and with the report flag. In both modes the result is
    // the same in every row; the flag only decides whether an error such as a failed conversion is
    // raised.
    struct Case {
        const char* name;
        RValue a;
        RValue b;
        double epsilon;
        int32_t equality;  // result with the report flag off
        int32_t ordering;  // and on
        const char* error; // raised in ordering mode only, or null
    };
    // Results are -1, 0 and 1, with -2 for unordered. NaN is unordered against another number, but
    // against an integer or a string it gives 1. An int32 against a number is compared in float
    // precision, so 16777217 equals 16777216; an int64 goes through double, so 2^53 + 1 equals
    // 2^53. Text against an int32 keeps the low 32 bits: "4294967297" is 2^32 + 1 and equals 1.
    // Some pairs are not mirrored: a string without text gives 1 against "a" in either order.
    const Case cases[] = {
        {"1 vs 1.000000001, eps 1e-8", Num(1), Num(1.000000001), 1e-8, 0, 0, nullptr},
        {"1 vs 1.000000001, eps 0", Num(1), Num(1.000000001), 0, -1, -1, nullptr},
        {"2 vs 1", Num(2), Num(1), 1e-5, 1, 1, nullptr},
        {"NaN vs NaN", Num(kNaN), Num(kNaN), 1e-5, -2, -2, nullptr},
        {"NaN vs 1", Num(kNaN), Num(1), 1e-5, -2, -2, nullptr},
        {"inf vs inf", Num(kInf), Num(kInf), 1e-5, 0, 0, nullptr},
        {"-inf vs -inf", Num(-kInf), Num(-kInf), 1e-5, 0, 0, nullptr},
        {"inf vs -inf", Num(kInf), Num(-kInf), 1e-5, 1, 1, nullptr},
        {"bool 1 vs 1", Bool(true), Num(1), 1e-5, 0, 0, nullptr},
        {"int32 16777217 vs 16777216", I32(16777217), Num(16777216), 1e-5, 0, 0, nullptr},
        {"1.5 vs int32 1", Num(1.5), I32(1), 1e-5, 1, 1, nullptr},
        {"NaN vs int32", Num(kNaN), I32(1), 1e-5, 1, 1, nullptr},
        {"int32 max vs -1", I32(INT32_MAX), I32(-1), 1e-5, 1, 1, nullptr},
        {"int32 -1 vs int64 -1", I32(-1), I64(-1), 1e-5, 0, 0, nullptr},
        {"int64 -1 vs int32 0", I64(-1), I32(0), 1e-5, -1, -1, nullptr},
        {"int64 2^53+1 vs 2^53", I64((int64_t{1} << 53) + 1), Num(9007199254740992.0), 1e-5, 0, 0, nullptr},
        {"0.5 vs int64 1", Num(0.5), I64(1), 1e-5, -1, -1, nullptr},
        {"NaN vs int64", Num(kNaN), I64(1), 1e-5, 1, 1, nullptr},
        {"NaN vs \"5\" (no unordered result)", Num(kNaN), Str("5"), 1e-5, 1, 1, nullptr},
        {"\"5\" vs 5.000001 within epsilon", Str("5"), Num(5.000001), 1e-5, 0, 0, nullptr},
        {"bool 1 vs int64 2", Bool(true), I64(2), 1e-5, -1, -1, nullptr},
        {"ref vs int64 (low bits)", RefV(kRefTypeAssetBase + 1, -1), I64(-1), 1e-5, 0, 0, nullptr},
        {"int64 min vs max", I64(INT64_MIN), I64(INT64_MAX), 1e-5, -1, -1, nullptr},
        {"bool 1 vs int32 1", Bool(true), I32(1), 1e-5, 0, 0, nullptr},
        {"int32 2 vs bool 1", I32(2), Bool(true), 1e-5, 1, 1, nullptr},
        {"bool 0 vs int64 1", Bool(false), I64(1), 1e-5, -1, -1, nullptr},
        {"ref index -1 vs 0", RefV(kRefTypeAssetBase + 6, -1), Num(0), 1e-5, -1, -1, nullptr},
        {"ref vs int32 same index", RefV(kRefTypeAssetBase + 1, 3), I32(3), 1e-5, 0, 0, nullptr},
        {"ref vs ref other type", RefV(kRefTypeAssetBase + 1, 3), RefV(kRefTypeAssetBase + 2, 3), 1e-5, -1, -1,
         nullptr},
        {"ref vs ref same", RefV(kRefTypeAssetBase + 1, 3), RefV(kRefTypeAssetBase + 1, 3), 1e-5, 0, 0, nullptr},
        {"abc vs abd", Str("abc"), Str("abd"), 1e-5, -1, -1, nullptr},
        {"b vs a", Str("b"), Str("a"), 1e-5, 1, 1, nullptr},
        {"byte 0xC3 vs a (unsigned)", Str("\xC3"), Str("a"), 1e-5, 1, 1, nullptr},
        {"ab vs abc", Str("ab"), Str("abc"), 1e-5, -1, -1, nullptr},
        {"no text vs empty", NoText(), Str(""), 1e-5, 0, 0, nullptr},
        {"no text vs a", NoText(), Str("a"), 1e-5, 1, 1, nullptr},
        {"a vs no text", Str("a"), NoText(), 1e-5, 1, 1, nullptr},
        {"\"10\" vs 9", Str("10"), Num(9), 1e-5, 1, 1, nullptr},
        {"9 vs \"10\"", Num(9), Str("10"), 1e-5, -1, -1, nullptr},
        {"\"5\" vs 5", Str("5"), Num(5), 1e-5, 0, 0, nullptr},
        {"\"abc\" vs 9", Str("abc"), Num(9), 1e-5, 1, 1, "unable to convert string \"abc\" to float"},
        {"9 vs \"abc\"", Num(9), Str("abc"), 1e-5, 1, 1, "unable to convert string \"abc\" to float"},
        {"\"12\" vs int32 12", Str("12"), I32(12), 1e-5, 0, 0, nullptr},
        {"int32 3 vs \"12\"", I32(3), Str("12"), 1e-5, -1, -1, nullptr},
        {"\"x\" vs int32", Str("x"), I32(1), 1e-5, 1, 1, "unable to convert string \"x\" to int64"},
        {"\"4294967297\" vs int32 1 (low bits)", Str("4294967297"), I32(1), 1e-5, 0, 0, nullptr},
        {"\"-5\" vs int64 -5", Str("-5"), I64(-5), 1e-5, 0, 0, nullptr},
        {"int64 vs \"x\"", I64(1), Str("x"), 1e-5, 1, 1, "unable to convert string \"x\" to int64"},
        {"\"true\" vs bool 1", Str("true"), Bool(true), 1e-5, 0, 0, nullptr},
        {"bool 0 vs \"TRUE\"", Bool(false), Str("TRUE"), 1e-5, -1, -1, nullptr},
        {"\"yes\" vs bool 1", Str("yes"), Bool(true), 1e-5, 1, 1, "unable to convert string \"yes\" to bool"},
        {"same ptr", Ptr(&x), Ptr(&x), 1e-5, 0, 0, nullptr},
        {"lower ptr", Ptr(&y[0]), Ptr(&y[1]), 1e-5, 1, 1, nullptr},
        {"higher ptr", Ptr(&y[1]), Ptr(&y[0]), 1e-5, -1, -1, nullptr},
        {"same object", Raw(VALUE_OBJECT, reinterpret_cast<intptr_t>(&x)),
         Raw(VALUE_OBJECT, reinterpret_cast<intptr_t>(&x)), 1e-5, 0, 0, nullptr},
        {"other object", Raw(VALUE_OBJECT, reinterpret_cast<intptr_t>(&y[0])),
         Raw(VALUE_OBJECT, reinterpret_cast<intptr_t>(&y[1])), 1e-5, 1, 1, nullptr},
        {"same array", Raw(VALUE_ARRAY, reinterpret_cast<intptr_t>(&x)),
         Raw(VALUE_ARRAY, reinterpret_cast<intptr_t>(&x)), 1e-5, 0, 0, nullptr},
        {"two empty arrays", Raw(VALUE_ARRAY), Raw(VALUE_ARRAY), 1e-5, 1, 1, nullptr},
        {"empty array vs undefined", Raw(VALUE_ARRAY), Undef(), 1e-5, 0, 0, nullptr},
        {"undefined vs array", Undef(), Raw(VALUE_ARRAY, reinterpret_cast<intptr_t>(&x)), 1e-5, 1, 1, nullptr},
        {"array vs number", Raw(VALUE_ARRAY, reinterpret_cast<intptr_t>(&x)), Num(1), 1e-5, 1, 1,
         "Illegal array use"},
        {"int32 vs array", I32(1), Raw(VALUE_ARRAY), 1e-5, 1, 1, "Illegal array use"},
        {"undefined vs undefined", Undef(), Undef(), 1e-5, 0, 0, nullptr},
        {"undefined vs number", Undef(), Num(0), 1e-5, -2, -2, nullptr},
        {"int64 vs undefined", I64(0), Undef(), 1e-5, -2, -2, nullptr},
        {"string vs undefined", Str("a"), Undef(), 1e-5, 1, 1, nullptr},
        {"number vs ptr", Num(0), Ptr(&x), 1e-5, -1, -1, nullptr},
        {"ptr vs number", Ptr(&x), Num(0), 1e-5, 1, 1, nullptr},
        {"number vs vec3", Num(0), Raw(VALUE_VEC3), 1e-5, -1, -1, nullptr},
        {"null vs null", Raw(VALUE_NULL), Raw(VALUE_NULL), 1e-5, 1, 1, nullptr},
        {"unset vs ptr", Unset(), Ptr(&x), 1e-5, 1, 1, nullptr},
    };
    for (const Case& c : cases) {
        // The comparison runs inside ErrorsOf, so one statement checks both its result and that
        // the mode without reports stays silent, even for rows that name an error.
        EXPECT_EQ(ErrorsOf([&] { EXPECT_EQ(RValue_Compare(&c.a, &c.b, c.epsilon, false), c.equality) << c.name; }),
                  "")
            << c.name;
        EXPECT_EQ(ErrorsOf([&] { EXPECT_EQ(RValue_Compare(&c.a, &c.b, c.epsilon, true), c.ordering) << c.name; }),
                  c.error != nullptr ? c.error : "")
            << c.name;
    }
    // The strings in the table are made once and used by both calls above, so they are released
    // after all checks. The table is const, hence the copies; they share the record and add no
    // reference.
    for (const Case& c : cases) {
        RValue a = c.a;
        RValue b = c.b;
        RValue_FreeIfCounted(&a);
        RValue_FreeIfCounted(&b);
    }
}

TEST(Compare, UnsetRaisesInBothModes) {
    // Unset raises against a number, an integer, an array and itself, on either side. A pointer is
    // an exception: PairsOfKinds expects 1 and no error for it.
    const RValue pairs[][2] = {
        {Unset(), Num(0)}, {Unset(), Unset()}, {I32(0), Unset()}, {Raw(VALUE_ARRAY), Unset()}};
    for (const auto& p : pairs) {
        for (bool report : {false, true}) {
            // 9 is no result of the comparison, so the 0 checked below was really returned. That 0
            // is also the answer for equal values, so the error is what tells the two apart.
            int32_t r = 9;
            EXPECT_EQ(ErrorsOf([&] { r = RValue_Compare(&p[0], &p[1], 1e-5, report); }),
                      "Cannot compare unset variables");
            EXPECT_EQ(r, 0);
        }
    }
}

// --- the comparison operators -----------------------------------------------------------

TEST(Comparisons, OperatorsMapTheThreeWayResult) {
    struct Case {
        const char* name;
        RValue a;
        RValue b;
        bool eq, ne, lt, le, gt, ge;
    };
    // Undefined or NaN against a number is unordered: all four orderings are false, <= and >=
    // included, and only != holds. Because the unordered result is negative, <= cannot simply test
    // for "not greater". Values closer than the epsilon count as equal, so 1 and 1.000005 satisfy
    // ==, <= and >= but neither < nor >.
    const Case cases[] = {
        {"1 vs 2", Num(1), Num(2), false, true, true, true, false, false},
        {"2 vs 1", Num(2), Num(1), false, true, false, false, true, true},
        {"1 vs 1 + eps/2", Num(1), Num(1.000005), true, false, false, true, false, true},
        {"undefined vs 1", Undef(), Num(1), false, true, false, false, false, false},
        {"1 vs undefined", Num(1), Undef(), false, true, false, false, false, false},
        {"NaN vs NaN", Num(kNaN), Num(kNaN), false, true, false, false, false, false},
        {"undefined vs undefined", Undef(), Undef(), true, false, false, true, false, true},
        {"int32 3 vs 3.0", I32(3), Num(3), true, false, false, true, false, true},
        {"a vs b", Str("a"), Str("b"), false, true, true, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RValue_Equal(&c.a, &c.b), c.eq);
        EXPECT_EQ(RValue_NotEqual(&c.a, &c.b), c.ne);
        EXPECT_EQ(RValue_Less(&c.a, &c.b), c.lt);
        EXPECT_EQ(RValue_LessEqual(&c.a, &c.b), c.le);
        EXPECT_EQ(RValue_Greater(&c.a, &c.b), c.gt);
        EXPECT_EQ(RValue_GreaterEqual(&c.a, &c.b), c.ge);
    }
    // A separate pass, since each value is used by six comparisons before its record may go.
    for (const Case& c : cases) {
        RValue a = c.a;
        RValue b = c.b;
        RValue_FreeIfCounted(&a);
        RValue_FreeIfCounted(&b);
    }
}

TEST(Comparisons, EpsilonAtWork) {
    const RValue a = Num(0.1);
    const RValue b = Num(0.2);
    const RValue c = Num(0.3);
    RValue sum{};
    RValue_Add(&sum, &a, &b);
    // 0.1 + 0.2 gives 0.30000000000000004. Without this difference the checks below would pass
    // even if the epsilon were ignored. It is an ASSERT placed before the epsilon changes, so
    // leaving early cannot skip the restoring call.
    ASSERT_NE(sum.val, 0.3);
    EXPECT_TRUE(RValue_Equal(&sum, &c));
    // The exact values are ordered, but they lie within the epsilon, and equal values are not
    // less.
    EXPECT_FALSE(RValue_Less(&c, &sum));
    EXPECT_FALSE(RValue_EqualInt(&sum, 0));

    // The epsilon is global and shared with the other tests, which count on the default, so it is
    // saved here and put back at the end.
    const double saved = g_MathEpsilon;
    EXPECT_EQ(saved, 0.00001);
    // With an epsilon of 0 the rounding error alone decides, and both answers turn round.
    Math_SetEpsilon(0);
    EXPECT_FALSE(RValue_Equal(&sum, &c));
    EXPECT_TRUE(RValue_Less(&c, &sum));
    // Now 0.3 and 0 lie within the epsilon, so the sum equals the integer 0 that it differed from
    // above.
    Math_SetEpsilon(0.5);
    EXPECT_TRUE(RValue_EqualInt(&sum, 0));
    Math_SetEpsilon(saved);
}

// Two numbers take the inline orderings; they must answer as the three-way
// comparison does, at the edges of the epsilon band, with infinities, NaN and
// an empty band alike.
TEST(Comparisons, NumberFastPathsAgreeWithTheThreeWayResult) {
    const double inf = std::numeric_limits<double>::infinity();
    // 1.00001 and 0.99999 sit at the edge of the default epsilon around 1, and 1.000005 well
    // inside it. Both zeros are listed because they differ in bits but not in value.
    const double values[] = {0.0, -0.0, 1.0, 1.00001, 0.99999, 1.000005, 1.5, -1.0, inf, -inf, kNaN};
    // Odd settings are included too: a negative epsilon and NaN let no difference count as small,
    // while infinity takes in every finite one. A shortcut that rearranges the arithmetic would
    // part from the three-way result there first.
    const double epsilons[] = {0.00001, 0.0, -0.0, 0.5, -1.0, 1e-11, inf, kNaN};
    const double saved = g_MathEpsilon;
    for (const double e : epsilons) {
        Math_SetEpsilon(e);
        for (const double x : values) {
            for (const double y : values) {
                // std::to_string prints six decimals, so an epsilon of 1e-11 appears as 0.000000
                // in a failure, just like 0.
                SCOPED_TRACE(std::to_string(x) + " vs " + std::to_string(y) + ", epsilon " + std::to_string(e));
                const RValue a = Num(x);
                const RValue b = Num(y);
                const int32_t r = RValue_CompareReals(x, y, e);
                // The unordered result is below zero as well, so it has to be excluded before the
                // sign may be read as "less". For "greater" the sign is enough.
                EXPECT_EQ(RValue_Less(&a, &b), r != kCompareUnordered && r < 0);
                EXPECT_EQ(RValue_Greater(&a, &b), r > 0);
                EXPECT_EQ(RValue_LessReal(&a, y), r != kCompareUnordered && r < 0);
                EXPECT_EQ(RValue_GreaterReal(&a, y), r > 0);
                // Ties the result for bare doubles to the general comparison of two values, so all
                // three ways have to agree.
                EXPECT_EQ(RValue_Less(&a, &b), RValue_Compare(&a, &b, e, true) < 0 &&
                                                   RValue_Compare(&a, &b, e, true) != kCompareUnordered);
            }
        }
    }
    Math_SetEpsilon(saved);
}

// == and != with undefined on either side are answered inline: for every
// kind (and with a flag bit in the kind word) they give what the three-way
// comparison gives, and raise nothing.
TEST(Comparisons, EqualityWithUndefinedAgreesWithTheThreeWayResult) {
    int x = 0;
    Held text(Str("a"));
    Held empty(Str(""));
    RValue flagged = Undef();
    flagged.kind |= 0x80000000u;  // a high flag bit: still undefined
    RValue flaggedArray = Raw(VALUE_ARRAY);
    // A flag bit on an array without a record, which compares equal to undefined. An inline test
    // that looks at the whole kind word instead of the masked kind would miss it.
    flaggedArray.kind |= 0x01000000u;
    // The two strings are plain copies of the held values without a reference of their own, so
    // text and empty must outlive the table.
    const struct {
        const char* name;
        RValue v;
    } values[] = {
        {"undefined", Undef()},
        {"undefined, flag bit", flagged},
        {"array without record", Raw(VALUE_ARRAY)},
        {"array without record, flag bit", flaggedArray},
        {"array", Raw(VALUE_ARRAY, reinterpret_cast<intptr_t>(&x))},
        {"number 0", Num(0)},
        {"NaN", Num(kNaN)},
        {"bool false", Bool(false)},
        {"int32 0", I32(0)},
        {"int64 0", I64(0)},
        {"ref", RefV(1, 0)},
        {"string", text.v},
        {"empty string", empty.v},
        {"null ptr", Ptr(nullptr)},
        {"ptr", Ptr(&x)},
        {"null object", Raw(VALUE_OBJECT)},
        {"object", Raw(VALUE_OBJECT, reinterpret_cast<intptr_t>(&x))},
        {"unset", Unset()},
        {"null", Raw(VALUE_NULL)},
        {"vec3", Raw(VALUE_VEC3)},
    };
    const RValue undef = Undef();
    for (const auto& c : values) {
        SCOPED_TRACE(c.name);
        // The expected answers come from the three-way comparison itself, taken for each side
        // separately, so the table needs no column for them. These calls stay outside ErrorsOf:
        // only the operators below are held to raising nothing.
        const bool right = RValue_Compare(&c.v, &undef, g_MathEpsilon, false) == 0;
        const bool left = RValue_Compare(&undef, &c.v, g_MathEpsilon, false) == 0;
        EXPECT_EQ(ErrorsOf([&] {
                      EXPECT_EQ(RValue_Equal(&c.v, &undef), right);
                      EXPECT_EQ(RValue_Equal(&undef, &c.v), left);
                      EXPECT_EQ(RValue_NotEqual(&c.v, &undef), !right);
                      EXPECT_EQ(RValue_NotEqual(&undef, &c.v), !left);
                  }),
                  "");
    }
}

TEST(Comparisons, StringAgainstNumberEqualsSilentlyButOrderingReports) {
    Held abc(Str("abc"));
    Held five(Str("5"));
    const RValue n5 = Num(5);
    // The starting value is the opposite of the first expected answer, and the next two calls have
    // to flip it again, so a call that did not deliver a result would be noticed.
    bool r = true;
    EXPECT_EQ(ErrorsOf([&] { r = RValue_Equal(&abc.v, &n5); }), "");
    EXPECT_FALSE(r);
    EXPECT_EQ(ErrorsOf([&] { r = RValue_NotEqualInt(&abc.v, 5); }), "");
    EXPECT_TRUE(r);
    // Ordering turns the report flag on, so the same pair that was quietly unequal now raises the
    // conversion error, and the answer is false.
    EXPECT_EQ(ErrorsOf([&] { r = RValue_Less(&abc.v, &n5); }), "unable to convert string \"abc\" to float");
    EXPECT_FALSE(r);
    // The same report with the string on the right: the conversion error does not depend on which
    // side holds the text.
    EXPECT_EQ(ErrorsOf([&] { r = RValue_IntGreater(5, &abc.v); }), "unable to convert string \"abc\" to float");
    EXPECT_EQ(ErrorsOf([&] { r = RValue_Equal(&five.v, &n5); }), "");
    EXPECT_TRUE(r);
}

TEST(Comparisons, ScalarOperandForms) {
    const RValue three = Num(3);
    const RValue undef = Undef();
    struct Case {
        const char* name;
        // Filled while the table is built, so all comparisons have run before the loop starts, and
        // the loop just matches answers to names.
        bool got;
        bool want;
    };
    const Case cases[] = {
        {"3 == 3", RValue_EqualInt(&three, 3), true},
        {"3 != 3", RValue_NotEqualInt(&three, 3), false},
        {"3 < 4", RValue_LessInt(&three, 4), true},
        {"3 < 2.5", RValue_LessReal(&three, 2.5), false},
        {"2 < 3", RValue_IntLess(2, &three), true},
        {"3.5 < 3", RValue_RealLess(3.5, &three), false},
        {"3 <= 3", RValue_LessEqualInt(&three, 3), true},
        {"3 > 2", RValue_GreaterInt(&three, 2), true},
        {"3 > 3.5", RValue_GreaterReal(&three, 3.5), false},
        {"4 > 3", RValue_IntGreater(4, &three), true},
        {"2.5 > 3", RValue_RealGreater(2.5, &three), false},
        {"3 >= 3", RValue_GreaterEqualInt(&three, 3), true},
        {"undefined < 1", RValue_LessInt(&undef, 1), false},
        {"1 < undefined", RValue_IntLess(1, &undef), false},
        {"undefined <= 1", RValue_LessEqualInt(&undef, 1), false},
        {"undefined >= 1", RValue_GreaterEqualInt(&undef, 1), false},
        {"undefined > 1.0", RValue_GreaterReal(&undef, 1.0), false},
        {"undefined != 1", RValue_NotEqualInt(&undef, 1), true},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
}

// The forms with a number written into the code test the left operand's kind
// alone and leave the rest out of line: for every other kind they must give
// what the two-value operator gives for the same number, value, flags and
// error alike.
TEST(Comparisons, ConstantOperandFormsAnswerAsTheTwoValueOperators) {
    Held abc(Str("abc"));
    Held five(Str("5"));
    // Every kind but the last takes the path outside the inline test for numbers. The strings are
    // copies without a reference, so abc and five must stay alive for the whole test.
    const RValue lefts[] = {abc.v, five.v, I32(5), I64(-7), Bool(true), Undef(), Num(2.5)};
    // 0.0 brings in division by zero, and -1.5 a negative, fractional constant.
    const double constants[] = {2.0, 0.0, -1.5};
    for (const RValue& a : lefts) {
        for (const double d : constants) {
            SCOPED_TRACE("kind " + std::to_string(RValue_Kind(&a)) + ", constant " + std::to_string(d));
            const RValue b = Num(d);
            bool viaConstant = false, viaValue = false;
            // The constant form runs first, and its error text becomes the expectation for the
            // two-value form, so no messages are written out here.
            const std::string lessErrors = ErrorsOf([&] { viaConstant = RValue_LessReal(&a, d); });
            EXPECT_EQ(ErrorsOf([&] { viaValue = RValue_Less(&a, &b); }), lessErrors);
            EXPECT_EQ(viaConstant, viaValue) << "<";
            const std::string greaterErrors = ErrorsOf([&] { viaConstant = RValue_GreaterReal(&a, d); });
            EXPECT_EQ(ErrorsOf([&] { viaValue = RValue_Greater(&a, &b); }), greaterErrors);
            EXPECT_EQ(viaConstant, viaValue) << ">";
            using ConstantForm = RValue* (*)(RValue*, const RValue*, double);
            using ValueForm = RValue* (*)(RValue*, const RValue*, const RValue*);
            // All three operators run through one loop by function pointer; the two signatures
            // differ only in how the right operand is passed.
            const struct {
                const char* op;
                ConstantForm constant;
                ValueForm value;
            } forms[] = {{"-", RValue_SubReal, RValue_Sub}, {"*", RValue_MulReal, RValue_Mul},
                         {"/", RValue_DivReal, RValue_Div}};
            for (const auto& f : forms) {
                // Both destinations start out the same, so a form that raises an error and leaves
                // its destination alone still compares equal to one that does likewise.
                Held got(Undef()), want(Undef());
                const std::string errors = ErrorsOf([&] { f.constant(&got.v, &a, d); });
                EXPECT_EQ(ErrorsOf([&] { f.value(&want.v, &a, &b); }), errors) << f.op;
                // The raw kind word is compared, so a flag bit set by just one of the forms would
                // show.
                EXPECT_EQ(got.v.kind, want.v.kind) << f.op;
                EXPECT_EQ(got.v.flags, want.v.flags) << f.op;
                if (RValue_Kind(&want.v) == VALUE_STRING) {
                    // Strings are compared by text, since the two forms may return different
                    // records with the same content.
                    EXPECT_EQ(Text(got.v), Text(want.v)) << f.op;
                } else if (RValue_Kind(&want.v) == VALUE_NUMBER && std::isnan(want.v.val)) {
                    // The sign and payload bits of a NaN may differ between two calculations, so
                    // being NaN is all that is asked.
                    EXPECT_TRUE(std::isnan(got.v.val)) << f.op;
                } else {
                    // Comparing all 64 bits is stricter than comparing values: 0 and -0, as from
                    // -7 * 0.0, would count as different.
                    EXPECT_EQ(got.v.v64, want.v.v64) << f.op;
                }
            }
        }
    }
}

}  // namespace
