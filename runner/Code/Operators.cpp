// Value operators and the three-way value comparison.
#include "runner/Code/Operators.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "runner/Code/Conversion.h"
#include "runner/Code/Error.h"
#include "runner/Platform/MemoryManager.h"

namespace {

// The number orderings' thresholds for an epsilon (see Operators.h).
double LessBelow(double epsilon) {
    // A band that is not above 0 (negative, -0, NaN) is empty: less is below 0.
    return epsilon > 0 ? -epsilon : 0.0;
}
double GreaterFrom(double epsilon) {
    // a - b > epsilon is a - b >= the next double above epsilon; nothing is
    // above an infinite one (NaN answers no); an empty band is 0 or more.
    const double inf = std::numeric_limits<double>::infinity();
    if (!(epsilon >= 0)) return 0.0;
    return epsilon == inf ? std::numeric_limits<double>::quiet_NaN() : std::nextafter(epsilon, inf);
}

}  // namespace

double g_MathEpsilon = 0.00001;
double g_MathLessBelow = LessBelow(0.00001);
double g_MathGreaterFrom = GreaterFrom(0.00001);

void Math_SetEpsilon(double epsilon) {
    g_MathEpsilon = epsilon;
    g_MathLessBelow = LessBelow(epsilon);
    g_MathGreaterFrom = GreaterFrom(epsilon);
}

namespace {

inline uint32_t KindOf(const RValue* v) { return v->kind & kRValueKindMask; }

// The real divisor or addend of an operator: a number directly, else
// converted (which may raise).
inline double RealOf(const RValue* v) { return KindOf(v) == VALUE_NUMBER ? v->val : RValue_ToReal(v); }

// Setters for a value whose counted content is already released (or that has
// none); flags stay.
inline void SetNumber(RValue* v, double d) {
    v->val = d;
    v->kind = VALUE_NUMBER;
}
inline void SetInt32(RValue* v, int32_t i) {
    v->v64 = 0;
    v->v32 = i;
    v->kind = VALUE_INT32;
}
inline void SetInt64(RValue* v, int64_t i) {
    v->v64 = i;
    v->kind = VALUE_INT64;
}

// Two's complement arithmetic at the operand width: computed unsigned, so
// overflow wraps instead of being undefined.
inline int32_t Wrap32(uint32_t u) { return static_cast<int32_t>(u); }
inline int64_t Wrap64(uint64_t u) { return static_cast<int64_t>(u); }
inline int32_t Add32(int32_t a, int32_t b) { return Wrap32(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }
inline int32_t Sub32(int32_t a, int32_t b) { return Wrap32(static_cast<uint32_t>(a) - static_cast<uint32_t>(b)); }
inline int32_t Mul32(int32_t a, int32_t b) { return Wrap32(static_cast<uint32_t>(a) * static_cast<uint32_t>(b)); }
inline int64_t Add64(int64_t a, int64_t b) { return Wrap64(static_cast<uint64_t>(a) + static_cast<uint64_t>(b)); }
inline int64_t Sub64(int64_t a, int64_t b) { return Wrap64(static_cast<uint64_t>(a) - static_cast<uint64_t>(b)); }
inline int64_t Mul64(int64_t a, int64_t b) { return Wrap64(static_cast<uint64_t>(a) * static_cast<uint64_t>(b)); }

// Truncated division and remainder for a non-zero divisor. The one quotient
// that does not fit (the minimum divided by -1) wraps back to the minimum and
// its remainder is 0, where the machine instruction would trap.
inline int64_t Div64(int64_t a, int64_t b) { return b == -1 ? Sub64(0, a) : a / b; }
inline int64_t Rem64(int64_t a, int64_t b) { return b == -1 ? 0 : a % b; }
// 32-bit quotients are taken in 64 bits and cut back, which wraps the same way.
inline int32_t Div32(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(int64_t{a} / b)); }
inline int32_t Rem32(int32_t a, int32_t b) { return static_cast<int32_t>(int64_t{a} % b); }

// Truncation toward zero of a double that may be NaN or out of range (a plain
// cast would be undefined): NaN gives 0, the rest saturates.
int64_t TruncToInt64(double d) {
    if (d != d) return 0;
    if (d >= 9223372036854775808.0) return INT64_MAX;
    if (d < -9223372036854775808.0) return INT64_MIN;
    return static_cast<int64_t>(d);
}
int32_t TruncToInt32(double d) {
    if (d != d) return 0;
    if (d >= 2147483648.0) return INT32_MAX;
    if (d < -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(d);
}

// A bool left operand computes as a number: its payload is already a double.
inline void BoolToNumber(RValue* a) {
    if (KindOf(a) == VALUE_BOOL) a->kind = VALUE_NUMBER;
}

// A string left operand of -=, /= and %= becomes the number its text parses
// to; the string reference goes.
inline void StringToNumber(RValue* a, double d) {
    RValue_Free(a);
    SetNumber(a, d);
}

// Longest text a string record can carry (its length word has 31 bits).
constexpr uint64_t kMaxStringLength = kRefStringLengthMask;

// A new record with count 1 owning text.
RefCountedString* NewStringRecord(char* text, uint32_t length) {
    auto* record = static_cast<RefCountedString*>(VN_ALLOC(sizeof(RefCountedString), false));
    if (record == nullptr) return nullptr;
    record->text = text;
    record->refCount = 1;
    record->length = length;
    return record;
}

// The text and byte length of a string value's record; a null record or text
// reads as empty.
inline const char* RecordText(const RefCountedString* record, uint32_t* length) {
    if (record == nullptr || record->text == nullptr) {
        *length = 0;
        return String_Empty();
    }
    *length = record->length & kRefStringLengthMask;
    return record->text;
}

// Copies n bytes; a short piece, the common append, is moved in two
// overlapping words instead of a call.
inline void CopyText(char* to, const char* from, uint32_t n) {
    if (n >= 8 && n <= 16) {
        uint64_t head, tail;
        std::memcpy(&head, from, 8);
        std::memcpy(&tail, from + n - 8, 8);
        std::memcpy(to, &head, 8);
        std::memcpy(to + n - 8, &tail, 8);
    } else if (n < 8) {
        for (uint32_t i = 0; i < n; ++i) to[i] = from[i];
    } else {
        std::memcpy(to, from, n);
    }
}

// t's record takes right's text at its end without a new record when t is
// its only holder: count 1, text owned (not constant) and not s itself. The
// text grows into the spare bytes of its block, else moves to a block twice
// its size, so a string built by appends costs linear time. False (nothing
// changed) when the record is shared, constant or without text, and when the
// block's size is unknown or a bigger one cannot be had.
bool AppendInPlace(RefCountedString* record, const RefCountedString* s, const char* right, uint32_t rightLength,
                   uint32_t length) {
    if (record == nullptr || record == s || record->refCount != 1 || record->text == nullptr ||
        (record->length & kRefStringConstant) != 0) {
        return false;
    }
    const uint32_t leftLength = record->length & kRefStringLengthMask;
    auto* text = const_cast<char*>(record->text);
    const size_t capacity = MemoryManager::UsableSize(text);
    if (capacity == 0) return false;
    if (size_t{length} + 1 > capacity) {
        uint64_t grown = uint64_t{capacity} * 2;
        if (grown < uint64_t{length} + 1) grown = uint64_t{length} + 1;
        if (grown > kMaxStringLength + 1) grown = kMaxStringLength + 1;
        auto* moved = static_cast<char*>(VN_ALLOC(static_cast<size_t>(grown), false));
        if (moved == nullptr) return false;
        std::memcpy(moved, text, leftLength);
        VN_FREE(text);
        text = moved;
        record->text = moved;
    }
    CopyText(text + leftLength, right, rightLength);
    text[length] = '\0';
    record->length = length;
    return true;
}

}  // namespace

// --- support -----------------------------------------------------------------

void RValue_OperatorTypeError(const char* op, const RValue* a, const RValue* b) {
    TextBuffer left{};
    TextBuffer right{};
    TextBuffer_AppendValue(&left, a);
    TextBuffer_AppendValue(&right, b);
    // The message is formatted before the buffers go, so nothing leaks when
    // raising does not return.
    char message[1024];
    std::snprintf(message, sizeof message, "invalid type for %s lhs=%s (type=%d), rhs=%s (type=%d)", op,
                  left.text != nullptr ? left.text : "", static_cast<int>(KindOf(a)),
                  right.text != nullptr ? right.text : "", static_cast<int>(KindOf(b)));
    TextBuffer_Free(&left);
    TextBuffer_Free(&right);
    Error_Raise("%s", message);
}

void RValue_ConcatString(RValue* t, RefCountedString* s) {
    const bool isString = KindOf(t) == VALUE_STRING;
    uint32_t leftLength = 0;
    uint32_t rightLength = 0;
    const char* left = isString ? RecordText(t->pRefString, &leftLength) : String_Empty();
    const char* right = RecordText(s, &rightLength);
    const uint64_t length = uint64_t{leftLength} + rightLength;
    // A longer text would spill into the record's constant bit.
    if (length > kMaxStringLength) {
        Error_Raise("unable to add strings: the result of %llu bytes is too long",
                    static_cast<unsigned long long>(length));
        return;
    }
    if (isString && AppendInPlace(t->pRefString, s, right, rightLength, static_cast<uint32_t>(length))) return;
    auto* text = static_cast<char*>(VN_ALLOC(length + 1, false));
    if (text == nullptr) return;
    std::memcpy(text, left, leftLength);
    std::memcpy(text + leftLength, right, rightLength);
    text[length] = '\0';
    RefCountedString* record = NewStringRecord(text, static_cast<uint32_t>(length));
    if (record == nullptr) {
        VN_FREE(text);
        return;
    }
    // Both texts are copied before the old record goes: s may be t's own.
    if (isString) {
        RefCountedString* old = t->pRefString;
        t->pRefString = record;
        if (old != nullptr) RefCountedString_Release(old);
    } else {
        RValue_FreeIfCounted(t);
        t->pRefString = record;
        t->kind = VALUE_STRING;
    }
}

void RValue_RepeatString(RValue* a, const RValue* b) {
    uint32_t pieceLength = 0;
    const char* piece = KindOf(b) == VALUE_STRING ? RecordText(b->pRefString, &pieceLength) : String_Empty();
    const int32_t count = RValue_ToInt32(a);
    const uint64_t length = count > 0 ? uint64_t{pieceLength} * static_cast<uint64_t>(count) : 0;
    if (length > kMaxStringLength) {
        Error_Raise("unable to repeat string: the result of %llu bytes is too long",
                    static_cast<unsigned long long>(length));
        return;
    }
    // The whole text is built before a is released: b may share a's record.
    auto* text = static_cast<char*>(VN_ALLOC(length + 1, false));
    if (text == nullptr) return;
    char* out = text;
    for (int32_t i = 0; i < count && pieceLength > 0; ++i, out += pieceLength) std::memcpy(out, piece, pieceLength);
    *out = '\0';
    RefCountedString* record = NewStringRecord(text, static_cast<uint32_t>(length));
    if (record == nullptr) {
        VN_FREE(text);
        return;
    }
    RValue_FreeIfCounted(a);
    a->pRefString = record;
    a->flags = 0;
    a->kind = VALUE_STRING;
}

// --- compound assignments ----------------------------------------------------

RValue* RValue_AddAssignMixed(RValue* a, const RValue* b) {
    BoolToNumber(a);
    switch (KindOf(a)) {
        case VALUE_NUMBER:
            SetNumber(a, a->val + RealOf(b));
            break;
        case VALUE_STRING:
            if (KindOf(b) == VALUE_STRING) {
                RValue_ConcatString(a, b->pRefString);
            } else {
                Error_Raise("unable to add a number to string");
            }
            break;
        case VALUE_INT32:
            if (KindOf(b) == VALUE_NUMBER) {
                SetNumber(a, static_cast<double>(a->v32) + b->val);
            } else if (KindOf(b) == VALUE_INT64) {
                SetInt64(a, Add64(a->v32, b->v64));
            } else {
                SetInt32(a, Add32(a->v32, RValue_ToInt32(b)));
            }
            break;
        case VALUE_INT64:
            if (KindOf(b) == VALUE_NUMBER) {
                SetNumber(a, static_cast<double>(a->v64) + b->val);
            } else {
                SetInt64(a, Add64(a->v64, RValue_ToInt64(b)));
            }
            break;
        default:
            RValue_OperatorTypeError("+=", a, b);
            break;
    }
    return a;
}

RValue* RValue_AddAssignRealMixed(RValue* a, double d) {
    BoolToNumber(a);
    switch (KindOf(a)) {
        case VALUE_NUMBER:
            a->val += d;
            break;
        case VALUE_STRING:
            Error_Raise("unable to add a number to string");
            break;
        case VALUE_INT32:
            SetNumber(a, static_cast<double>(a->v32) + d);
            break;
        case VALUE_INT64:
            SetNumber(a, static_cast<double>(a->v64) + d);
            break;
        default: {
            const RValue b = RValue_OperatorNumber(d);
            RValue_OperatorTypeError("+=", a, &b);
            break;
        }
    }
    return a;
}

RValue* RValue_AddAssignInt(RValue* a, int32_t i) {
    BoolToNumber(a);
    switch (KindOf(a)) {
        case VALUE_NUMBER:
            a->val += i;
            break;
        case VALUE_STRING:
            Error_Raise("unable to add a number to string");
            break;
        case VALUE_INT32:
            SetInt32(a, Add32(a->v32, i));
            break;
        case VALUE_INT64:
            SetInt64(a, Add64(a->v64, i));
            break;
        default: {
            const RValue b = RValue_OperatorNumber(i);
            RValue_OperatorTypeError("+=", a, &b);
            break;
        }
    }
    return a;
}

RValue* RValue_SubAssignMixed(RValue* a, const RValue* b) {
    BoolToNumber(a);
    switch (KindOf(a)) {
        case VALUE_STRING:
            StringToNumber(a, RValue_ToReal(a));
            [[fallthrough]];
        case VALUE_NUMBER:
            SetNumber(a, a->val - RealOf(b));
            break;
        case VALUE_INT32:
            if (KindOf(b) == VALUE_NUMBER) {
                SetNumber(a, static_cast<double>(a->v32) - b->val);
            } else if (KindOf(b) == VALUE_INT64) {
                SetInt64(a, Sub64(a->v32, b->v64));
            } else {
                SetInt32(a, Sub32(a->v32, RValue_ToInt32(b)));
            }
            break;
        case VALUE_INT64:
            if (KindOf(b) == VALUE_NUMBER) {
                SetNumber(a, static_cast<double>(a->v64) - b->val);
            } else {
                SetInt64(a, Sub64(a->v64, RValue_ToInt64(b)));
            }
            break;
        default:
            RValue_OperatorTypeError("-=", a, b);
            break;
    }
    return a;
}

RValue* RValue_MulAssignMixed(RValue* a, const RValue* b) {
    BoolToNumber(a);
    const uint32_t kb = KindOf(b);
    switch (KindOf(a)) {
        case VALUE_NUMBER:
            if (kb == VALUE_STRING) {
                RValue_RepeatString(a, b);
            } else {
                SetNumber(a, a->val * RealOf(b));
            }
            break;
        case VALUE_INT32:
            if (kb == VALUE_STRING) {
                RValue_RepeatString(a, b);
            } else if (kb == VALUE_INT32) {
                SetInt32(a, Mul32(a->v32, b->v32));
            } else if (kb == VALUE_INT64) {
                SetInt64(a, Mul64(a->v32, b->v64));
            } else {
                SetNumber(a, static_cast<double>(a->v32) * RealOf(b));
            }
            break;
        case VALUE_INT64:
            if (kb == VALUE_STRING) {
                RValue_RepeatString(a, b);
            } else if (kb == VALUE_INT32) {
                SetInt64(a, Mul64(a->v64, b->v32));
            } else if (kb == VALUE_INT64) {
                SetInt64(a, Mul64(a->v64, b->v64));
            } else {
                SetNumber(a, static_cast<double>(a->v64) * RealOf(b));
            }
            break;
        default:
            // A string times a number is not a repetition.
            RValue_OperatorTypeError("*=", a, b);
            break;
    }
    return a;
}

RValue* RValue_DivAssignMixed(RValue* a, const RValue* b) {
    BoolToNumber(a);
    const uint32_t kb = KindOf(b);
    switch (KindOf(a)) {
        case VALUE_NUMBER:
            if (kb == VALUE_PTR) {
                RValue_OperatorTypeError("/=", a, b);
            } else {
                SetNumber(a, a->val / RealOf(b));
            }
            break;
        case VALUE_STRING:
            // A ptr divisor is converted (and the conversion complains) here.
            StringToNumber(a, RValue_ToReal(a));
            SetNumber(a, a->val / RealOf(b));
            break;
        case VALUE_INT32:
            if (kb == VALUE_INT32) {
                if (b->v32 == 0) {
                    Error_Raise("divide by zero");
                } else {
                    SetInt32(a, Div32(a->v32, b->v32));
                }
            } else if (kb == VALUE_INT64) {
                if (b->v64 == 0) {
                    Error_Raise("divide by zero");
                } else {
                    SetInt64(a, Div64(a->v32, b->v64));
                }
            } else {
                SetNumber(a, static_cast<double>(a->v32) / RealOf(b));
            }
            break;
        case VALUE_INT64:
            if (kb == VALUE_PTR) {
                RValue_OperatorTypeError("/=", a, b);
            } else if (kb == VALUE_INT32 || kb == VALUE_INT64) {
                const int64_t n = kb == VALUE_INT32 ? b->v32 : b->v64;
                if (n == 0) {
                    Error_Raise("divide by zero");
                } else {
                    SetInt64(a, Div64(a->v64, n));
                }
            } else {
                SetNumber(a, static_cast<double>(a->v64) / RealOf(b));
            }
            break;
        default:
            RValue_OperatorTypeError("/=", a, b);
            break;
    }
    return a;
}

namespace {

// The real divisor of %=, raising for zero and NaN; the remainder is still
// taken afterwards (giving NaN) when raising returns.
double ModDivisor(const RValue* b) {
    const double d = RealOf(b);
    if (d == 0.0 || d != d) Error_Raise("unable to mod by 0");
    return d;
}

// The integer remainder a mod n into a of the given kind; a zero divisor
// raises and leaves a as it was.
void IntegerMod(RValue* a, int64_t dividend, int64_t n, bool wide) {
    if (n == 0) {
        Error_Raise("unable to mod by 0");
        return;
    }
    if (wide) {
        SetInt64(a, Rem64(dividend, n));
    } else {
        SetInt32(a, Rem32(static_cast<int32_t>(dividend), static_cast<int32_t>(n)));
    }
}

}  // namespace

RValue* RValue_ModAssign(RValue* a, const RValue* b) {
    BoolToNumber(a);
    const uint32_t ka = KindOf(a);
    const uint32_t kb = KindOf(b);
    if (kb == VALUE_PTR && (ka == VALUE_NUMBER || ka == VALUE_INT32 || ka == VALUE_INT64)) {
        RValue_OperatorTypeError("%=", a, b);
        return a;
    }
    switch (ka) {
        case VALUE_NUMBER: {
            const double d = ModDivisor(b);
            a->val = std::fmod(a->val, d);
            break;
        }
        case VALUE_STRING: {
            const double d = ModDivisor(b);
            StringToNumber(a, std::fmod(RValue_ToReal(a), d));
            break;
        }
        case VALUE_INT32:
            if (kb == VALUE_INT32) {
                IntegerMod(a, a->v32, b->v32, false);
            } else if (kb == VALUE_INT64) {
                IntegerMod(a, a->v32, b->v64, true);
            } else {
                const double d = ModDivisor(b);
                SetNumber(a, std::fmod(static_cast<double>(a->v32), d));
            }
            break;
        case VALUE_INT64:
            if (kb == VALUE_INT32 || kb == VALUE_INT64) {
                IntegerMod(a, a->v64, kb == VALUE_INT32 ? b->v32 : b->v64, true);
            } else {
                const double d = ModDivisor(b);
                SetNumber(a, std::fmod(static_cast<double>(a->v64), d));
            }
            break;
        default:
            RValue_OperatorTypeError("%=", a, b);
            break;
    }
    return a;
}

// --- two-operand forms -------------------------------------------------------

namespace {

inline RValue IntOperand(int32_t i) {
    RValue v;
    v.v64 = 0;
    v.v32 = i;
    v.flags = 0;
    v.kind = VALUE_INT32;
    return v;
}

}  // namespace

RValue* RValue_AddMixed(RValue* result, const RValue* a, const RValue* b) {
    RValue_CopyInit(result, a);
    return RValue_AddAssignMixed(result, b);
}
RValue* RValue_SubMixed(RValue* result, const RValue* a, const RValue* b) {
    RValue_CopyInit(result, a);
    return RValue_SubAssignMixed(result, b);
}
RValue* RValue_MulMixed(RValue* result, const RValue* a, const RValue* b) {
    RValue_CopyInit(result, a);
    return RValue_MulAssignMixed(result, b);
}
RValue* RValue_DivMixed(RValue* result, const RValue* a, const RValue* b) {
    RValue_CopyInit(result, a);
    return RValue_DivAssignMixed(result, b);
}
RValue* RValue_Mod(RValue* result, const RValue* a, const RValue* b) {
    RValue_CopyInit(result, a);
    return RValue_ModAssign(result, b);
}

RValue* RValue_AddRealMixed(RValue* result, const RValue* a, double d) {
    RValue_CopyInit(result, a);
    return RValue_AddAssignReal(result, d);
}
RValue* RValue_SubRealMixed(RValue* result, const RValue* a, double d) {
    const RValue b = RValue_OperatorNumber(d);
    return RValue_SubMixed(result, a, &b);
}
RValue* RValue_MulRealMixed(RValue* result, const RValue* a, double d) {
    const RValue b = RValue_OperatorNumber(d);
    return RValue_MulMixed(result, a, &b);
}
RValue* RValue_DivRealMixed(RValue* result, const RValue* a, double d) {
    const RValue b = RValue_OperatorNumber(d);
    return RValue_DivMixed(result, a, &b);
}
bool RValue_LessRealMixed(const RValue* a, double d) {
    const RValue b = RValue_OperatorNumber(d);
    const int32_t r = RValue_Compare(a, &b, g_MathEpsilon, true);
    return r != kCompareUnordered && r < 0;
}
bool RValue_GreaterRealMixed(const RValue* a, double d) {
    const RValue b = RValue_OperatorNumber(d);
    return RValue_Compare(a, &b, g_MathEpsilon, true) > 0;
}
RValue* RValue_AddInt(RValue* result, const RValue* a, int32_t i) {
    const RValue b = IntOperand(i);
    return RValue_Add(result, a, &b);
}
RValue* RValue_SubInt(RValue* result, const RValue* a, int32_t i) {
    const RValue b = IntOperand(i);
    return RValue_Sub(result, a, &b);
}
RValue* RValue_MulInt(RValue* result, const RValue* a, int32_t i) {
    const RValue b = IntOperand(i);
    return RValue_Mul(result, a, &b);
}
RValue* RValue_ModInt(RValue* result, const RValue* a, int32_t i) {
    const RValue b = IntOperand(i);
    return RValue_Mod(result, a, &b);
}

RValue* RValue_IntDiv(RValue* result, const RValue* a, const RValue* b) {
    return RValue_IntDivInt(result, a, RValue_ToInt64(b));
}

RValue* RValue_IntDivInt(RValue* result, const RValue* a, int64_t n) {
    result->flags = 0;
    const uint32_t ka = KindOf(a);
    // A zero divisor leaves a zero of the kind the quotient would have had.
    if (n == 0) {
        if (ka == VALUE_INT32) {
            SetInt32(result, 0);
        } else if (ka == VALUE_INT64) {
            SetInt64(result, 0);
        } else {
            SetNumber(result, 0.0);
        }
        Error_Raise("divide by zero");
        return result;
    }
    if (ka == VALUE_INT32) {
        // The 64-bit quotient cut to 32 bits: INT32_MIN div -1 wraps to INT32_MIN.
        SetInt32(result, static_cast<int32_t>(static_cast<uint32_t>(Div64(a->v32, n))));
    } else if (ka == VALUE_INT64) {
        SetInt64(result, Div64(a->v64, n));
    } else {
        const int64_t x = TruncToInt64(RealOf(a));
        SetNumber(result, static_cast<double>(Div64(x, n)));
    }
    return result;
}

// --- three-way comparison ----------------------------------------------------

namespace {

// The rule for a pair of kinds.
enum CompareRule : uint8_t {
    kOtherPair,       // -1 when a is a number, else 1
    kRealReal,        // real or bool against real or bool
    kRealInt32,       // real against int32 or ref, in single precision
    kInt32Real,
    kRealInt64,
    kInt64Real,
    kInt32Int32,      // int32 or ref against int32 or ref, not both ref
    kInt32Int64,
    kInt64Int32,
    kInt64Int64,
    kRefRef,
    kBoolInt32,
    kInt32Bool,
    kBoolInt64,
    kInt64Bool,
    kStringString,
    kRealString,
    kStringReal,
    kStringInt32,
    kInt32String,
    kStringInt64,
    kInt64String,
    kStringBool,
    kBoolString,
    kIdentity,        // ptr against ptr, object against object
    kArrayArray,
    kArrayUndefined,
    kUndefinedArray,
    kArrayMixed,      // array against a number-like kind, either order
    kUndefinedUndefined,
    kUnordered,       // undefined against a number-like kind, either order
    kUnset,
};

// Kind classes for the table: the 16 kinds, then unset, then anything else.
constexpr int kClassUnset = 16;
constexpr int kClassOther = 17;
constexpr int kClassCount = 18;

inline int KindClass(uint32_t kind) {
    if (kind <= VALUE_REF) return static_cast<int>(kind);
    return kind == VALUE_UNSET ? kClassUnset : kClassOther;
}

constexpr bool IsRealOrBool(int k) { return k == VALUE_NUMBER || k == VALUE_BOOL; }
constexpr bool IsInt32OrRef(int k) { return k == VALUE_INT32 || k == VALUE_REF; }
// The kinds that undefined, arrays and unset meet as numbers do.
constexpr bool IsNumberLike(int k) {
    return k == VALUE_NUMBER || k == VALUE_OBJECT || k == VALUE_INT32 || k == VALUE_INT64 || k == VALUE_BOOL ||
           k == VALUE_REF;
}

constexpr CompareRule RuleFor(int a, int b) {
    if (IsRealOrBool(a) && IsRealOrBool(b)) return kRealReal;
    if (a == VALUE_NUMBER && IsInt32OrRef(b)) return kRealInt32;
    if (IsInt32OrRef(a) && b == VALUE_NUMBER) return kInt32Real;
    if (a == VALUE_NUMBER && b == VALUE_INT64) return kRealInt64;
    if (a == VALUE_INT64 && b == VALUE_NUMBER) return kInt64Real;
    if (a == VALUE_REF && b == VALUE_REF) return kRefRef;
    if (IsInt32OrRef(a) && IsInt32OrRef(b)) return kInt32Int32;
    if (IsInt32OrRef(a) && b == VALUE_INT64) return kInt32Int64;
    if (a == VALUE_INT64 && IsInt32OrRef(b)) return kInt64Int32;
    if (a == VALUE_INT64 && b == VALUE_INT64) return kInt64Int64;
    if (a == VALUE_BOOL && IsInt32OrRef(b)) return kBoolInt32;
    if (IsInt32OrRef(a) && b == VALUE_BOOL) return kInt32Bool;
    if (a == VALUE_BOOL && b == VALUE_INT64) return kBoolInt64;
    if (a == VALUE_INT64 && b == VALUE_BOOL) return kInt64Bool;
    if (a == VALUE_STRING && b == VALUE_STRING) return kStringString;
    if (a == VALUE_NUMBER && b == VALUE_STRING) return kRealString;
    if (a == VALUE_STRING && b == VALUE_NUMBER) return kStringReal;
    if (a == VALUE_STRING && IsInt32OrRef(b)) return kStringInt32;
    if (IsInt32OrRef(a) && b == VALUE_STRING) return kInt32String;
    if (a == VALUE_STRING && b == VALUE_INT64) return kStringInt64;
    if (a == VALUE_INT64 && b == VALUE_STRING) return kInt64String;
    if (a == VALUE_STRING && b == VALUE_BOOL) return kStringBool;
    if (a == VALUE_BOOL && b == VALUE_STRING) return kBoolString;
    if (a == VALUE_PTR && b == VALUE_PTR) return kIdentity;
    if (a == VALUE_OBJECT && b == VALUE_OBJECT) return kIdentity;
    if (a == VALUE_ARRAY && b == VALUE_ARRAY) return kArrayArray;
    if (a == VALUE_ARRAY && b == VALUE_UNDEFINED) return kArrayUndefined;
    if (a == VALUE_UNDEFINED && b == VALUE_ARRAY) return kUndefinedArray;
    if (a == VALUE_ARRAY && IsNumberLike(b)) return kArrayMixed;
    if (IsNumberLike(a) && b == VALUE_ARRAY) return kArrayMixed;
    if (a == VALUE_UNDEFINED && b == VALUE_UNDEFINED) return kUndefinedUndefined;
    if (a == VALUE_UNDEFINED && IsNumberLike(b)) return kUnordered;
    if (IsNumberLike(a) && b == VALUE_UNDEFINED) return kUnordered;
    if (a == kClassUnset && (b == kClassUnset || b == VALUE_ARRAY || IsNumberLike(b))) return kUnset;
    if (b == kClassUnset && (a == VALUE_ARRAY || IsNumberLike(a))) return kUnset;
    return kOtherPair;
}

struct CompareTable {
    uint8_t rule[kClassCount][kClassCount];
};

constexpr CompareTable MakeCompareTable() {
    CompareTable t{};
    for (int a = 0; a < kClassCount; ++a) {
        for (int b = 0; b < kClassCount; ++b) t.rule[a][b] = RuleFor(a, b);
    }
    return t;
}

constexpr CompareTable kCompareTable = MakeCompareTable();

template <class T>
inline int32_t Sign(T a, T b) {
    return a < b ? -1 : (a > b ? 1 : 0);
}

// The single-precision rule of a real against an int32 or ref; a NaN
// difference gives 1.
inline int32_t CompareSingle(float a, float b, double epsilon) {
    const float d = a - b;
    if (std::fabs(static_cast<double>(d)) <= epsilon) return 0;
    return d < 0 ? -1 : 1;
}

// The real-against-int64 and real-against-parsed-text rule: a NaN difference
// gives 1.
inline int32_t CompareDifference(double d, double epsilon) {
    if (std::fabs(d) <= epsilon) return 0;
    return d < 0 ? -1 : 1;
}

inline const char* CompareText(const RValue* v) {
    return v->pRefString != nullptr && v->pRefString->text != nullptr ? v->pRefString->text : nullptr;
}

// The text of a string operand; a string with no text reads as empty.
inline const char* TextOrEmpty(const RValue* v) {
    const char* text = CompareText(v);
    return text != nullptr ? text : String_Empty();
}

bool ParseReal(const RValue* s, double* out, bool report) {
    const char* text = TextOrEmpty(s);
    if (String_ParseReal(text, out)) return true;
    if (report) Error_Raise("unable to convert string \"%s\" to float", text);
    return false;
}

bool ParseInt64(const RValue* s, int64_t* out, bool report) {
    const char* text = TextOrEmpty(s);
    if (String_ParseInt64(text, out)) return true;
    if (report) Error_Raise("unable to convert string \"%s\" to int64", text);
    return false;
}

bool ParseBool(const RValue* s, int32_t* out, bool report) {
    const char* text = TextOrEmpty(s);
    bool b = false;
    if (String_ParseBool(text, &b)) {
        *out = b ? 1 : 0;
        return true;
    }
    if (report) Error_Raise("unable to convert string \"%s\" to bool", text);
    return false;
}

int32_t CompareStrings(const RValue* a, const RValue* b) {
    const char* ta = CompareText(a);
    const char* tb = CompareText(b);
    if (ta != nullptr && tb != nullptr) {
        // strcmp orders by unsigned bytes.
        const int r = std::strcmp(ta, tb);
        return r < 0 ? -1 : (r > 0 ? 1 : 0);
    }
    const char* present = ta != nullptr ? ta : tb;
    return present == nullptr || present[0] == '\0' ? 0 : 1;
}

}  // namespace

int32_t RValue_Compare(const RValue* a, const RValue* b, double epsilon, bool report) {
    const uint32_t ka = KindOf(a);
    const uint32_t kb = KindOf(b);
    switch (kCompareTable.rule[KindClass(ka)][KindClass(kb)]) {
        case kRealReal:
            return RValue_CompareReals(a->val, b->val, epsilon);
        case kRealInt32:
            return CompareSingle(static_cast<float>(a->val), static_cast<float>(b->v32), epsilon);
        case kInt32Real:
            return CompareSingle(static_cast<float>(a->v32), static_cast<float>(b->val), epsilon);
        case kRealInt64:
            return CompareDifference(a->val - static_cast<double>(b->v64), epsilon);
        case kInt64Real:
            return CompareDifference(static_cast<double>(a->v64) - b->val, epsilon);
        case kInt32Int32:
            return Sign(a->v32, b->v32);
        case kInt32Int64:
            return Sign(int64_t{a->v32}, b->v64);
        case kInt64Int32:
            return Sign(a->v64, int64_t{b->v32});
        case kInt64Int64:
        case kRefRef:
            return Sign(a->v64, b->v64);
        case kBoolInt32:
            return Sign(TruncToInt32(a->val), b->v32);
        case kInt32Bool:
            return Sign(a->v32, TruncToInt32(b->val));
        case kBoolInt64:
            return Sign(TruncToInt64(a->val), b->v64);
        case kInt64Bool:
            return Sign(a->v64, TruncToInt64(b->val));
        case kStringString:
            return CompareStrings(a, b);
        case kRealString: {
            double x = 0.0;
            if (!ParseReal(b, &x, report)) return 1;
            return CompareDifference(a->val - x, epsilon);
        }
        case kStringReal: {
            double x = 0.0;
            if (!ParseReal(a, &x, report)) return 1;
            return CompareDifference(x - b->val, epsilon);
        }
        case kStringInt32: {
            int64_t x = 0;
            if (!ParseInt64(a, &x, report)) return 1;
            return Sign(static_cast<int32_t>(static_cast<uint32_t>(x)), b->v32);
        }
        case kInt32String: {
            int64_t x = 0;
            if (!ParseInt64(b, &x, report)) return 1;
            return Sign(a->v32, static_cast<int32_t>(static_cast<uint32_t>(x)));
        }
        case kStringInt64: {
            int64_t x = 0;
            if (!ParseInt64(a, &x, report)) return 1;
            return Sign(x, b->v64);
        }
        case kInt64String: {
            int64_t x = 0;
            if (!ParseInt64(b, &x, report)) return 1;
            return Sign(a->v64, x);
        }
        case kStringBool: {
            int32_t x = 0;
            if (!ParseBool(a, &x, report)) return 1;
            return Sign(x, TruncToInt32(b->val));
        }
        case kBoolString: {
            int32_t x = 0;
            if (!ParseBool(b, &x, report)) return 1;
            return Sign(TruncToInt32(a->val), x);
        }
        case kIdentity: {
            const auto pa = reinterpret_cast<uintptr_t>(a->ptr);
            const auto pb = reinterpret_cast<uintptr_t>(b->ptr);
            if (pa == pb) return 0;
            return pa < pb ? 1 : -1;
        }
        case kArrayArray:
            return a->pRefArray != nullptr && a->pRefArray == b->pRefArray ? 0 : 1;
        case kArrayUndefined:
            return a->pRefArray == nullptr ? 0 : 1;
        case kUndefinedArray:
            return b->pRefArray == nullptr ? 0 : 1;
        case kArrayMixed:
            if (report) Error_Raise("Illegal array use");
            return 1;
        case kUndefinedUndefined:
            return 0;
        case kUnordered:
            return kCompareUnordered;
        case kUnset:
            Error_Raise("Cannot compare unset variables");
            return 0;
        default:
            return ka == VALUE_NUMBER ? -1 : 1;
    }
}
