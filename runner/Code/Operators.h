// The arithmetic and comparison operators of the compiled scripts on dynamic
// values.
//
// Five compound assignments do the work (+=, -=, *=, /=, %=): they change the
// left value in place and return it. The two-operand forms write a new value
// into result, which must hold nothing and be neither operand: the left
// operand is copied into it and the compound assignment applied. A double or
// integer on the left always computes as a number, an integer on the right as
// an int32 (1 - x with x an int32 gives a number, x - 1 an int32).
//
// Every comparison goes through the one three-way RValue_Compare with the
// math epsilon. Two numbers take an inline fast path in every operator here;
// everything else dispatches out of line.
//
// Errors are raised with Error_Raise. When raising returns, a type error or a
// string addition leaves the left operand unchanged, an integer division or
// modulo by zero leaves it unchanged too, and a real modulo by zero stores
// fmod's NaN.
#pragma once

#include <cstdint>

#include "runner/Code/RValue.h"

// The tolerance of the script comparisons; 0.00001 at start. Set through
// Math_SetEpsilon, which also sets the two thresholds the number orderings
// test the difference a - b against, so that each is one subtraction and one
// comparison: a < b when it is below g_MathLessBelow (minus epsilon clamped
// at 0), a > b when it is at least g_MathGreaterFrom (the next double above
// a band of epsilon, 0 for an empty band).
extern double g_MathEpsilon;
extern double g_MathLessBelow;
extern double g_MathGreaterFrom;
void Math_SetEpsilon(double epsilon);

// --- three-way comparison ----------------------------------------------------

// Result of RValue_Compare when the two values have no order (NaN, undefined
// against a number).
constexpr int32_t kCompareUnordered = -2;

// -1 when a is less, 0 when equal, 1 when a is greater (or merely unequal
// where there is no order), kCompareUnordered when unordered. Numbers are
// equal within epsilon. With report set (the orderings), array mixtures raise
// "Illegal array use" and strings that do not parse raise their conversion
// errors; with it clear (equality) both stay silent.
int32_t RValue_Compare(const RValue* a, const RValue* b, double epsilon, bool report);

// The number-against-number rule of RValue_Compare: a NaN difference is equal
// for two infinities of the same sign and unordered otherwise.
inline int32_t RValue_CompareReals(double a, double b, double epsilon) {
    const double d = a - b;
    if (d != d) return a == b ? 0 : kCompareUnordered;
    if (d <= epsilon && d >= -epsilon) return 0;
    return d < 0 ? -1 : 1;
}

// RValue_Compare with the math epsilon, inline for two numbers.
inline int32_t RValue_CompareOperands(const RValue* a, const RValue* b, bool report) {
    if (((a->kind | b->kind) & kRValueKindMask) == VALUE_NUMBER) {
        return RValue_CompareReals(a->val, b->val, g_MathEpsilon);
    }
    return RValue_Compare(a, b, g_MathEpsilon, report);
}

// --- support -----------------------------------------------------------------

// a becomes a new string holding b's text (empty unless b is a string with a
// record) repeated RValue_ToInt32 (a) times; none for a count of 0 or less.
// A result longer than a string record can hold raises "unable to repeat
// string: the result of %llu bytes is too long" and leaves a as it was,
// instead of corrupting the record's length word.
void RValue_RepeatString(RValue* a, const RValue* b);

// Raises "invalid type for <op> lhs=<a> (type=<kind>), rhs=<b> (type=<kind>)"
// with the text forms of both values. Neither value changes.
void RValue_OperatorTypeError(const char* op, const RValue* a, const RValue* b);

// The string case of +=: t (a string value) becomes a new string record
// holding t's text followed by s's (a null record counts as empty); t's old
// record loses one reference. When t is the only holder of its record (count
// 1, text not constant, s another record) the text is appended in place
// instead, into spare bytes that grow geometrically; a record anything else
// holds is never changed. A result too long for a string record raises
// "unable to add strings: the result of %llu bytes is too long" and leaves t
// as it was, instead of corrupting the record's length word.
void RValue_ConcatString(RValue* t, RefCountedString* s);

// A double or i32 operand as a number value.
inline RValue RValue_OperatorNumber(double d) {
    RValue v;
    RValue_FromReal(&v, d);
    return v;
}

// --- compound assignments ----------------------------------------------------

// The full dispatch over every pair of kinds; the inline forms below call
// these whenever an operand is not a number.
RValue* RValue_AddAssignMixed(RValue* a, const RValue* b);
RValue* RValue_SubAssignMixed(RValue* a, const RValue* b);
RValue* RValue_MulAssignMixed(RValue* a, const RValue* b);
RValue* RValue_DivAssignMixed(RValue* a, const RValue* b);
RValue* RValue_AddAssignRealMixed(RValue* a, double d);

inline RValue* RValue_AddAssign(RValue* a, const RValue* b) {
    if (((a->kind | b->kind) & kRValueKindMask) == VALUE_NUMBER) {
        a->val += b->val;
        return a;
    }
    // Two strings go straight to the concatenation: building a string by
    // appends is this path.
    if ((a->kind & kRValueKindMask) == VALUE_STRING && (b->kind & kRValueKindMask) == VALUE_STRING) {
        RValue_ConcatString(a, b->pRefString);
        return a;
    }
    return RValue_AddAssignMixed(a, b);
}

inline RValue* RValue_AddAssignReal(RValue* a, double d) {
    if ((a->kind & kRValueKindMask) == VALUE_NUMBER) {
        a->val += d;
        return a;
    }
    return RValue_AddAssignRealMixed(a, d);
}

// The right operand computes as an int32; a type error shows it as a number.
RValue* RValue_AddAssignInt(RValue* a, int32_t i);

inline RValue* RValue_SubAssign(RValue* a, const RValue* b) {
    if (((a->kind | b->kind) & kRValueKindMask) == VALUE_NUMBER) {
        a->val -= b->val;
        return a;
    }
    return RValue_SubAssignMixed(a, b);
}

inline RValue* RValue_MulAssign(RValue* a, const RValue* b) {
    if (((a->kind | b->kind) & kRValueKindMask) == VALUE_NUMBER) {
        a->val *= b->val;
        return a;
    }
    return RValue_MulAssignMixed(a, b);
}

// Real division by zero gives an infinity or NaN without error; integer
// division by zero raises "divide by zero".
inline RValue* RValue_DivAssign(RValue* a, const RValue* b) {
    if (((a->kind | b->kind) & kRValueKindMask) == VALUE_NUMBER) {
        a->val /= b->val;
        return a;
    }
    return RValue_DivAssignMixed(a, b);
}

// Remainders take the sign of the dividend; a zero (or NaN) divisor raises
// "unable to mod by 0".
RValue* RValue_ModAssign(RValue* a, const RValue* b);

// --- two-operand forms -------------------------------------------------------

// Out of line: copy a into result, then the compound assignment.
RValue* RValue_AddMixed(RValue* result, const RValue* a, const RValue* b);
RValue* RValue_SubMixed(RValue* result, const RValue* a, const RValue* b);
RValue* RValue_MulMixed(RValue* result, const RValue* a, const RValue* b);
RValue* RValue_DivMixed(RValue* result, const RValue* a, const RValue* b);

// result = the number x, with a's flags (as a copy of a would have).
inline RValue* RValue_SetOperatorResult(RValue* result, const RValue* a, double x) {
    result->val = x;
    RValue_SetTagWord(result, RValue_TagWord(a->flags, VALUE_NUMBER));
    return result;
}

inline RValue* RValue_Add(RValue* result, const RValue* a, const RValue* b) {
    if (((a->kind | b->kind) & kRValueKindMask) == VALUE_NUMBER) {
        return RValue_SetOperatorResult(result, a, a->val + b->val);
    }
    return RValue_AddMixed(result, a, b);
}
inline RValue* RValue_Sub(RValue* result, const RValue* a, const RValue* b) {
    if (((a->kind | b->kind) & kRValueKindMask) == VALUE_NUMBER) {
        return RValue_SetOperatorResult(result, a, a->val - b->val);
    }
    return RValue_SubMixed(result, a, b);
}
inline RValue* RValue_Mul(RValue* result, const RValue* a, const RValue* b) {
    if (((a->kind | b->kind) & kRValueKindMask) == VALUE_NUMBER) {
        return RValue_SetOperatorResult(result, a, a->val * b->val);
    }
    return RValue_MulMixed(result, a, b);
}
inline RValue* RValue_Div(RValue* result, const RValue* a, const RValue* b) {
    if (((a->kind | b->kind) & kRValueKindMask) == VALUE_NUMBER) {
        return RValue_SetOperatorResult(result, a, a->val / b->val);
    }
    return RValue_DivMixed(result, a, b);
}
RValue* RValue_Mod(RValue* result, const RValue* a, const RValue* b);

// value op double / float / i32. The double forms are inline: a number on
// the other side computes on the spot, anything else dispatches out of line.
RValue* RValue_AddRealMixed(RValue* result, const RValue* a, double d);
inline RValue* RValue_AddReal(RValue* result, const RValue* a, double d) {
    if ((a->kind & kRValueKindMask) == VALUE_NUMBER) {
        RValue_CopyWords(result, a);
        result->val += d;
        return result;
    }
    return RValue_AddRealMixed(result, a, d);
}
inline RValue* RValue_AddFloat(RValue* result, const RValue* a, float f) {
    return RValue_AddReal(result, a, static_cast<double>(f));
}
RValue* RValue_AddInt(RValue* result, const RValue* a, int32_t i);
// The constant forms test a's kind alone; the constant becomes a value only
// on the way out of line, so the number course stores nothing for it.
RValue* RValue_SubRealMixed(RValue* result, const RValue* a, double d);
RValue* RValue_MulRealMixed(RValue* result, const RValue* a, double d);
RValue* RValue_DivRealMixed(RValue* result, const RValue* a, double d);
inline RValue* RValue_SubReal(RValue* result, const RValue* a, double d) {
    if ((a->kind & kRValueKindMask) == VALUE_NUMBER) return RValue_SetOperatorResult(result, a, a->val - d);
    return RValue_SubRealMixed(result, a, d);
}
inline RValue* RValue_SubFloat(RValue* result, const RValue* a, float f) {
    return RValue_SubReal(result, a, static_cast<double>(f));
}
RValue* RValue_SubInt(RValue* result, const RValue* a, int32_t i);
inline RValue* RValue_MulReal(RValue* result, const RValue* a, double d) {
    if ((a->kind & kRValueKindMask) == VALUE_NUMBER) return RValue_SetOperatorResult(result, a, a->val * d);
    return RValue_MulRealMixed(result, a, d);
}
RValue* RValue_MulInt(RValue* result, const RValue* a, int32_t i);
inline RValue* RValue_DivReal(RValue* result, const RValue* a, double d) {
    if ((a->kind & kRValueKindMask) == VALUE_NUMBER) return RValue_SetOperatorResult(result, a, a->val / d);
    return RValue_DivRealMixed(result, a, d);
}
RValue* RValue_ModInt(RValue* result, const RValue* a, int32_t i);

// double / i32 op value: the left operand is made a number first.
inline RValue* RValue_RealAdd(RValue* result, double d, const RValue* b) {
    const RValue a = RValue_OperatorNumber(d);
    return RValue_Add(result, &a, b);
}
inline RValue* RValue_IntAdd(RValue* result, int32_t i, const RValue* b) { return RValue_RealAdd(result, i, b); }
inline RValue* RValue_RealSub(RValue* result, double d, const RValue* b) {
    const RValue a = RValue_OperatorNumber(d);
    return RValue_Sub(result, &a, b);
}
inline RValue* RValue_IntSub(RValue* result, int32_t i, const RValue* b) { return RValue_RealSub(result, i, b); }
inline RValue* RValue_RealMul(RValue* result, double d, const RValue* b) {
    const RValue a = RValue_OperatorNumber(d);
    return RValue_Mul(result, &a, b);
}
inline RValue* RValue_IntMul(RValue* result, int32_t i, const RValue* b) { return RValue_RealMul(result, i, b); }
inline RValue* RValue_RealDiv(RValue* result, double d, const RValue* b) {
    const RValue a = RValue_OperatorNumber(d);
    return RValue_Div(result, &a, b);
}

// Integer division (the script's div): the divisor is RValue_ToInt64 (b), a
// zero divisor raises "divide by zero". An int32 or int64 left operand keeps
// its kind; any other is truncated toward zero to a 64-bit integer and the
// quotient stored as a number. Result flags are 0.
RValue* RValue_IntDiv(RValue* result, const RValue* a, const RValue* b);
RValue* RValue_IntDivInt(RValue* result, const RValue* a, int64_t n);

// --- comparisons -------------------------------------------------------------

// Equality tests never raise a conversion error; the orderings report. An
// unordered pair is neither equal, less, greater nor between; != is true.
//
// A test against undefined (x == undefined) is answered inline by
// RValue_Compare's rules for it, none of which raises: undefined equals
// undefined and an array value with no record, and nothing else.
inline bool RValue_EqualsUndefined(const RValue* v) {
    const uint32_t k = v->kind & kRValueKindMask;
    return k == VALUE_UNDEFINED || (k == VALUE_ARRAY && v->pRefArray == nullptr);
}
inline bool RValue_Equal(const RValue* a, const RValue* b) {
    if (((a->kind | b->kind) & kRValueKindMask) == VALUE_NUMBER) {
        return RValue_CompareReals(a->val, b->val, g_MathEpsilon) == 0;
    }
    if ((b->kind & kRValueKindMask) == VALUE_UNDEFINED) return RValue_EqualsUndefined(a);
    if ((a->kind & kRValueKindMask) == VALUE_UNDEFINED) return RValue_EqualsUndefined(b);
    return RValue_Compare(a, b, g_MathEpsilon, false) == 0;
}
inline bool RValue_NotEqual(const RValue* a, const RValue* b) { return !RValue_Equal(a, b); }
// RValue_CompareReals (a, b, g_MathEpsilon) < 0 and > 0 in one test each:
// less is a difference below the band [-epsilon, epsilon] (below 0 when the
// band is empty), greater one above it (0 or more when it is empty); a NaN
// difference is neither.
inline bool RValue_LessReals(double a, double b) { return a - b < g_MathLessBelow; }
inline bool RValue_GreaterReals(double a, double b) { return a - b >= g_MathGreaterFrom; }

inline bool RValue_Less(const RValue* a, const RValue* b) {
    if (((a->kind | b->kind) & kRValueKindMask) == VALUE_NUMBER) {
        return RValue_LessReals(a->val, b->val);
    }
    const int32_t r = RValue_Compare(a, b, g_MathEpsilon, true);
    return r != kCompareUnordered && r < 0;
}
inline bool RValue_LessEqual(const RValue* a, const RValue* b) {
    const int32_t r = RValue_CompareOperands(a, b, true);
    return r != kCompareUnordered && r <= 0;
}
inline bool RValue_Greater(const RValue* a, const RValue* b) {
    if (((a->kind | b->kind) & kRValueKindMask) == VALUE_NUMBER) {
        return RValue_GreaterReals(a->val, b->val);
    }
    return RValue_Compare(a, b, g_MathEpsilon, true) > 0;
}
inline bool RValue_GreaterEqual(const RValue* a, const RValue* b) {
    return RValue_CompareOperands(a, b, true) >= 0;
}

// The double and i32 operands are compared as number values (see
// RValue_OperatorNumber above).

inline bool RValue_EqualInt(const RValue* a, int32_t i) {
    const RValue b = RValue_OperatorNumber(i);
    return RValue_Equal(a, &b);
}
inline bool RValue_NotEqualInt(const RValue* a, int32_t i) {
    const RValue b = RValue_OperatorNumber(i);
    return RValue_NotEqual(a, &b);
}
inline bool RValue_LessInt(const RValue* a, int32_t i) {
    const RValue b = RValue_OperatorNumber(i);
    return RValue_Less(a, &b);
}
// Out of line: a is not a number.
bool RValue_LessRealMixed(const RValue* a, double d);
bool RValue_GreaterRealMixed(const RValue* a, double d);
inline bool RValue_LessReal(const RValue* a, double d) {
    if ((a->kind & kRValueKindMask) == VALUE_NUMBER) return RValue_LessReals(a->val, d);
    return RValue_LessRealMixed(a, d);
}
inline bool RValue_IntLess(int32_t i, const RValue* b) {
    const RValue a = RValue_OperatorNumber(i);
    return RValue_Less(&a, b);
}
inline bool RValue_RealLess(double d, const RValue* b) {
    const RValue a = RValue_OperatorNumber(d);
    return RValue_Less(&a, b);
}
inline bool RValue_LessEqualInt(const RValue* a, int32_t i) {
    const RValue b = RValue_OperatorNumber(i);
    return RValue_LessEqual(a, &b);
}
inline bool RValue_GreaterInt(const RValue* a, int32_t i) {
    const RValue b = RValue_OperatorNumber(i);
    return RValue_Greater(a, &b);
}
inline bool RValue_GreaterReal(const RValue* a, double d) {
    if ((a->kind & kRValueKindMask) == VALUE_NUMBER) return RValue_GreaterReals(a->val, d);
    return RValue_GreaterRealMixed(a, d);
}
inline bool RValue_IntGreater(int32_t i, const RValue* b) {
    const RValue a = RValue_OperatorNumber(i);
    return RValue_Greater(&a, b);
}
inline bool RValue_RealGreater(double d, const RValue* b) {
    const RValue a = RValue_OperatorNumber(d);
    return RValue_Greater(&a, b);
}
inline bool RValue_GreaterEqualInt(const RValue* a, int32_t i) {
    const RValue b = RValue_OperatorNumber(i);
    return RValue_GreaterEqual(a, &b);
}
