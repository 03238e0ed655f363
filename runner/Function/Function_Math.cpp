/*
 * Implements the arithmetic, trigonometry, vector and epsilon builtins and registers them together
 * with the type, array, random and string rows of one table. A builtin reads its arguments through
 * Arg_GetReal or Arg_GetFloat, computes, and stores a real in result; the choice of reader decides
 * whether it works in double or single precision. The Math_ functions hold the arithmetic that the
 * script builtins share with direct callers. The square root and inverse trigonometry checks
 * depend on g_MathEpsilon, which scripts can change. Builtins_RegisterMath has to run before
 * Builtins_RegisterString, which rebinds the string rows.
 */
#include "runner/Function/Function_Math.h"

#include "runner/Function/Function_Type.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "runner/Code/Arguments.h"
#include "runner/Code/Error.h"
#include "runner/Code/Operators.h"
#include "runner/Code/RValue.h"
#include "runner/Function/Function.h"
#include "runner/Function/Function_Array.h"
#include "runner/Function/Random.h"

namespace {

constexpr double kPi = 3.141592653589793;
// Keeps the float formulas in single precision throughout; using kPi there would promote them to
// double and change the last digits of their results.
constexpr float kPiF = 3.1415927f;

// v with a fractional part below 0.0001 in magnitude dropped.
float SnapNearWhole(float v) {
    // modf cuts towards zero, so only values just beyond a whole number, away from zero, are
    // snapped: 2.00005 becomes 2, while 1.99995 has the fraction 0.99995 and stays. NaN fails the
    // comparison and is returned as it came.
    float whole;
    const float fraction = std::modf(v, &whole);
    return std::fabs(static_cast<double>(fraction)) < 0.0001 ? whole : v;
}

// The extremum of values by their real reading (greater: max).
RValue& Extremum(RValue& result, int32_t n, const RValue* values, bool greater) {
    // No values at all give 0, which is what min() and max() return without arguments.
    if (n <= 0 || values == nullptr) {
        RValue_SetReal(&result, 0.0);
        return result;
    }
    int32_t best = 0;
    double bestValue = Arg_GetReal(n, values, 0);
    for (int32_t i = 1; i < n; ++i) {
        const double v = Arg_GetReal(n, values, i);
        // The comparison is strict, so the first of equal values wins: the maximum of 3, 7, 7 is
        // the one at index 1. A NaN in first place is never beaten and becomes the result, while a
        // later NaN never beats anything and is passed over.
        if (greater ? v > bestValue : v < bestValue) {
            bestValue = v;
            best = i;
        }
    }
    // Assigns the winning argument itself, not its real reading, so the result is not forced to be
    // a real.
    RValue_Assign(&result, &values[best]);
    return result;
}

// The inverse sine or cosine of x clamped to [-1, 1]; false (after raising
// "Error in function <name>().") outside [-1 - epsilon, 1 + epsilon] or NaN.
bool InverseTrigInput(double x, const char* name, double* clamped) {
    const double eps = g_MathEpsilon;
    // Written as a negated range test so that NaN, for which both comparisons are false, is
    // rejected too.
    if (!(x >= -1.0 - eps && x <= 1.0 + eps)) {
        Error_Raise("Error in function %s().", name);
        return false;
    }
    *clamped = std::fmin(std::fmax(x, -1.0), 1.0);
    // Reached with *clamped inside [-1, 1]. With an epsilon of 0.00001, an input of 1.000001
    // passes and becomes 1, where asin or acos of the raw value would give NaN. On failure
    // *clamped is left unwritten, so callers must test the return value before using it.
    return true;
}

// The common builtin signature, with the two instance parameters unnamed because none of these
// functions use them.
#define VN_MATH_BUILTIN(name) void name(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)

// The builtins of one double argument that follow IEEE arithmetic.
#define VN_MATH_UNARY(name, expression)                        \
    VN_MATH_BUILTIN(name) {                                    \
        const double x = Arg_GetReal(argc, args, 0);           \
        RValue_SetReal(&result, (expression));                 \
    }

// None of these raise an error: ln of 0 gives minus infinity and ln of -1 gives NaN. F_Sign gives
// -1 for NaN, since both of its comparisons fail. F_Frac keeps the sign, so -2.75 gives -0.75. The
// degree forms convert through kPi, so F_DSin of 180 is a tiny number near 1e-16 and not exactly
// 0.
VN_MATH_UNARY(F_Abs, Math_Abs(x))
VN_MATH_UNARY(F_Round, Math_Round(x))
VN_MATH_UNARY(F_Floor, std::floor(x))
VN_MATH_UNARY(F_Ceil, std::ceil(x))
VN_MATH_UNARY(F_Sign, x > 0.0 ? 1.0 : (x == 0.0 ? 0.0 : -1.0))
VN_MATH_UNARY(F_Frac, x - std::trunc(x))
VN_MATH_UNARY(F_Sqr, x * x)
VN_MATH_UNARY(F_Exp, std::exp(x))
VN_MATH_UNARY(F_Ln, std::log(x))
VN_MATH_UNARY(F_Log2, std::log(x) / std::log(2.0))
VN_MATH_UNARY(F_Log10, std::log10(x))
VN_MATH_UNARY(F_Sin, Math_Sin(x))
VN_MATH_UNARY(F_Cos, std::cos(x))
VN_MATH_UNARY(F_Tan, std::tan(x))
VN_MATH_UNARY(F_ArcTan, std::atan(x))
VN_MATH_UNARY(F_DSin, std::sin(x * kPi / 180.0))
VN_MATH_UNARY(F_DCos, std::cos(x * kPi / 180.0))
VN_MATH_UNARY(F_DTan, std::tan(x * kPi / 180.0))
VN_MATH_UNARY(F_DArcTan, std::atan(x) * 180.0 / kPi)
VN_MATH_UNARY(F_DegToRad, Math_DegToRad(x))
VN_MATH_UNARY(F_RadToDeg, x * 180.0 / kPi)

#undef VN_MATH_UNARY

VN_MATH_BUILTIN(F_Sqrt) {
    const double x = Arg_GetReal(argc, args, 0);
    // Stored before the checks, so both error paths leave 0 as the result.
    RValue_SetReal(&result, 0.0);
    // NaN needs its own test: it would pass the comparison below, and fmax would then turn it into
    // 0 without an error.
    if (std::isnan(x)) {
        Error_Raise("Cannot apply sqrt to NaN");
        return;
    }
    // Values slightly below zero, as rounding can produce, count as zero. With an epsilon of
    // 0.00001, -0.000001 gives 0 while -0.5 raises the error.
    if (x < -g_MathEpsilon) {
        Error_Raise("Cannot apply sqrt to negative number.");
        return;
    }
    RValue_SetReal(&result, std::sqrt(std::fmax(x, 0.0)));
}

VN_MATH_BUILTIN(F_ArcSin) {
    // Read in single precision, computed in double.
    const double x = static_cast<double>(Arg_GetFloat(argc, args, 0));
    // The result stays 0 when InverseTrigInput refuses the value; the other inverse sine and
    // cosine builtins follow the same pattern.
    RValue_SetReal(&result, 0.0);
    double c;
    if (InverseTrigInput(x, "arcsin", &c)) RValue_SetReal(&result, std::asin(c));
}

VN_MATH_BUILTIN(F_ArcCos) {
    const double x = Arg_GetReal(argc, args, 0);
    RValue_SetReal(&result, 0.0);
    double c;
    if (InverseTrigInput(x, "arccos", &c)) RValue_SetReal(&result, std::acos(c));
}

VN_MATH_BUILTIN(F_DArcSin) {
    const double x = Arg_GetReal(argc, args, 0);
    RValue_SetReal(&result, 0.0);
    double c;
    // The input is a ratio, so the range check is the same as for radians; only the answer is
    // converted to degrees.
    if (InverseTrigInput(x, "arcsin", &c)) RValue_SetReal(&result, std::asin(c) * 180.0 / kPi);
}

VN_MATH_BUILTIN(F_DArcCos) {
    const double x = Arg_GetReal(argc, args, 0);
    RValue_SetReal(&result, 0.0);
    double c;
    if (InverseTrigInput(x, "arccos", &c)) RValue_SetReal(&result, std::acos(c) * 180.0 / kPi);
}

VN_MATH_BUILTIN(F_ArcTan2) {
    // The y argument comes first, as in atan2 itself, and the quadrant follows from both signs.
    const double y = Arg_GetReal(argc, args, 0);
    const double x = Arg_GetReal(argc, args, 1);
    RValue_SetReal(&result, std::atan2(y, x));
}

VN_MATH_BUILTIN(F_DArcTan2) {
    const double y = Arg_GetReal(argc, args, 0);
    const double x = Arg_GetReal(argc, args, 1);
    // Gives degrees from -180 to 180 with the sign of y, so (1, 0) gives 90. Math_PointDirection
    // differs: it turns the other way and reports 0 to 360.
    RValue_SetReal(&result, std::atan2(y, x) * 180.0 / kPi);
}

VN_MATH_BUILTIN(F_Power) {
    const double x = Arg_GetReal(argc, args, 0);
    const double n = Arg_GetReal(argc, args, 1);
    // Follows pow without an error check: a negative base with a fractional exponent, such as -8
    // to the power 0.5, gives NaN.
    RValue_SetReal(&result, std::pow(x, n));
}

VN_MATH_BUILTIN(F_LogN) {
    // The base is the first argument: logn(2, 8) is log(8) / log(2), which is 3. A base of 1
    // divides by zero and yields an infinity or NaN.
    const double n = Arg_GetReal(argc, args, 0);
    const double x = Arg_GetReal(argc, args, 1);
    RValue_SetReal(&result, std::log(x) / std::log(n));
}

VN_MATH_BUILTIN(F_Min) { Math_Min(result, argc, args); }
VN_MATH_BUILTIN(F_Max) { Math_Max(result, argc, args); }

VN_MATH_BUILTIN(F_Mean) {
    // Avoids 0 / 0, which would give NaN.
    if (argc <= 0) {
        RValue_SetReal(&result, 0.0);
        return;
    }
    double sum = 0.0;
    for (int32_t i = 0; i < argc; ++i) sum += Arg_GetReal(argc, args, i);
    RValue_SetReal(&result, sum / argc);
}

VN_MATH_BUILTIN(F_Median) {
    if (argc <= 0) {
        RValue_SetReal(&result, 0.0);
        return;
    }
    // Sorts a copy, so the caller's arguments keep their order.
    std::vector<double> values(static_cast<size_t>(argc));
    for (int32_t i = 0; i < argc; ++i) values[size_t(i)] = Arg_GetReal(argc, args, i);
    // Ascending, with NaN after every number: a consistent order.
    std::sort(values.begin(), values.end(), [](double a, double b) {
        if (std::isnan(a)) return false;
        return std::isnan(b) || a < b;
    });
    // Takes the upper middle value for an even count instead of averaging: 1, 2, 3, 4 has index 4
    // / 2 = 2 and gives 3. With an odd count such as 5, 1, 3 the index is 1, which gives 3.
    RValue_SetReal(&result, values[size_t(argc / 2)]);
}

VN_MATH_BUILTIN(F_Clamp) {
    const double x = Arg_GetReal(argc, args, 0);
    const double lo = Arg_GetReal(argc, args, 1);
    const double hi = Arg_GetReal(argc, args, 2);
    RValue_SetReal(&result, Math_Clamp(x, lo, hi));
}

VN_MATH_BUILTIN(F_Lerp) {
    const double a = Arg_GetReal(argc, args, 0);
    const double b = Arg_GetReal(argc, args, 1);
    const double t = Arg_GetReal(argc, args, 2);
    // t is not limited to 0..1, so values outside it extrapolate: a = 10, b = 20, t = 1.5 gives
    // 1.5 * 10 + 10 = 25.
    RValue_SetReal(&result, t * (b - a) + a);
}

VN_MATH_BUILTIN(F_PointDistance) {
    // The coordinates are rounded to float before the subtraction, so above 16777216 differences
    // of 1 can vanish. The points (0, 0) and (3, 4) give the root of 9 + 16, which is 5.
    const float x1 = Arg_GetFloat(argc, args, 0);
    const float y1 = Arg_GetFloat(argc, args, 1);
    const float x2 = Arg_GetFloat(argc, args, 2);
    const float y2 = Arg_GetFloat(argc, args, 3);
    const float dx = x2 - x1;
    const float dy = y2 - y1;
    RValue_SetReal(&result, static_cast<double>(std::sqrt(dx * dx + dy * dy)));
}

VN_MATH_BUILTIN(F_PointDistance3D) {
    // All three coordinates of the first point come before those of the second.
    const float x1 = Arg_GetFloat(argc, args, 0);
    const float y1 = Arg_GetFloat(argc, args, 1);
    const float z1 = Arg_GetFloat(argc, args, 2);
    const float x2 = Arg_GetFloat(argc, args, 3);
    const float y2 = Arg_GetFloat(argc, args, 4);
    const float z2 = Arg_GetFloat(argc, args, 5);
    const float dx = x2 - x1;
    const float dy = y2 - y1;
    const float dz = z2 - z1;
    RValue_SetReal(&result, static_cast<double>(std::sqrt(dx * dx + dy * dy + dz * dz)));
}

VN_MATH_BUILTIN(F_PointDirection) {
    const float x1 = Arg_GetFloat(argc, args, 0);
    const float y1 = Arg_GetFloat(argc, args, 1);
    const float x2 = Arg_GetFloat(argc, args, 2);
    const float y2 = Arg_GetFloat(argc, args, 3);
    RValue_SetReal(&result, static_cast<double>(Math_PointDirection(x1, y1, x2, y2)));
}

VN_MATH_BUILTIN(F_LengthDirX) {
    const float length = Arg_GetFloat(argc, args, 0);
    const float direction = Arg_GetFloat(argc, args, 1);
    RValue_SetReal(&result, static_cast<double>(Math_LengthDirX(length, direction)));
}

VN_MATH_BUILTIN(F_LengthDirY) {
    const float length = Arg_GetFloat(argc, args, 0);
    const float direction = Arg_GetFloat(argc, args, 1);
    RValue_SetReal(&result, static_cast<double>(Math_LengthDirY(length, direction)));
}

VN_MATH_BUILTIN(F_DotProduct) {
    // Read and summed in double, unlike the normalised forms, which work in float.
    const double x1 = Arg_GetReal(argc, args, 0);
    const double y1 = Arg_GetReal(argc, args, 1);
    const double x2 = Arg_GetReal(argc, args, 2);
    const double y2 = Arg_GetReal(argc, args, 3);
    RValue_SetReal(&result, y2 * y1 + x2 * x1);
}

VN_MATH_BUILTIN(F_DotProduct3D) {
    const double x1 = Arg_GetReal(argc, args, 0);
    const double y1 = Arg_GetReal(argc, args, 1);
    const double z1 = Arg_GetReal(argc, args, 2);
    const double x2 = Arg_GetReal(argc, args, 3);
    const double y2 = Arg_GetReal(argc, args, 4);
    const double z2 = Arg_GetReal(argc, args, 5);
    RValue_SetReal(&result, z2 * z1 + (y2 * y1 + x2 * x1));
}

VN_MATH_BUILTIN(F_DotProductNormalised) {
    const float x1 = Arg_GetFloat(argc, args, 0);
    const float y1 = Arg_GetFloat(argc, args, 1);
    const float x2 = Arg_GetFloat(argc, args, 2);
    const float y2 = Arg_GetFloat(argc, args, 3);
    // Dividing by both lengths leaves the cosine of the angle between the vectors: (3, 4) and (4,
    // 3) give 24 / (5 * 5) = 0.96. A vector of length zero makes this 0 / 0, so the result is NaN
    // and no error is raised.
    const float length1 = std::sqrt(x1 * x1 + y1 * y1);
    const float length2 = std::sqrt(x2 * x2 + y2 * y2);
    RValue_SetReal(&result, static_cast<double>((y2 * y1 + x2 * x1) / (length2 * length1)));
}

VN_MATH_BUILTIN(F_DotProduct3DNormalised) {
    const float x1 = Arg_GetFloat(argc, args, 0);
    const float y1 = Arg_GetFloat(argc, args, 1);
    const float z1 = Arg_GetFloat(argc, args, 2);
    const float x2 = Arg_GetFloat(argc, args, 3);
    const float y2 = Arg_GetFloat(argc, args, 4);
    const float z2 = Arg_GetFloat(argc, args, 5);
    // Same scheme as the 2D form with z added to the lengths and the product; a zero vector again
    // gives NaN.
    const float length1 = std::sqrt(x1 * x1 + y1 * y1 + z1 * z1);
    const float length2 = std::sqrt(x2 * x2 + y2 * y2 + z2 * z2);
    RValue_SetReal(&result, static_cast<double>((y2 * y1 + x2 * x1 + z2 * z1) / (length2 * length1)));
}

VN_MATH_BUILTIN(F_AngleDifference) {
    const float a = Arg_GetFloat(argc, args, 0);
    const float b = Arg_GetFloat(argc, args, 1);
    // The inner fmod leaves a value between -360 and 360, and adding 540 makes it positive so that
    // the outer fmod cannot return a negative. For 10 and 350: -340, then 200, then 200 - 180 =
    // 20, the short way round. The result lies in [-180, 180), so angles exactly 180 apart give
    // -180.
    RValue_SetReal(&result, static_cast<double>(std::fmod(std::fmod(a - b, 360.0f) + 540.0f, 360.0f) - 180.0f));
}

void F_MathGetEpsilon(RValue& result, CInstance*, CInstance*, int32_t, RValue*) { RValue_SetReal(&result, g_MathEpsilon); }

void F_MathSetEpsilon(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
    const double e = Arg_GetReal(argc, args, 0);
    // Negative values, values of 1 or more, and NaN are ignored without an error, and the old
    // epsilon stays in force.
    if (!(e >= 0.0 && e < 1.0)) return;
    // Zero is accepted but replaced by 1e-11, so a script cannot switch the tolerance off
    // completely.
    Math_SetEpsilon(e == 0.0 ? 1e-11 : e);
}

#undef VN_MATH_BUILTIN


// One registration row: the script-visible name, its body and its argument count. Several names
// may share a body, as "randomize" and "randomise" do.
struct MathRow {
    const char* name;
    BuiltinScriptFn function;  // null: the string module binds it (Builtins_RegisterString)
    // -1 appears on rows such as "min" and "mean", whose bodies loop over however many arguments
    // argc reports.
    int32_t argumentCount;
    // A row whose mere presence changes other code (a registered "method"
    // is called to make methods from function indices) is left out while it
    // has no body.
    bool onlyWhenBuilt;
};

// The group's rows in their fixed order (row indices follow from it). The
// null rows are the string builtins, which Builtins_RegisterString rebinds
// right after; until then they hold the guard body (F_NotBuiltYet).
const MathRow kMathRows[] = {
    {"is_bool", F_IsBool, 1, false},
    {"is_real", F_IsReal, 1, false},
    {"is_numeric", F_IsNumeric, 1, false},
    {"is_string", F_IsString, 1, false},
    {"is_array", F_IsArray, 1, false},
    {"is_undefined", F_IsUndefined, 1, false},
    {"is_int32", F_IsInt32, 1, false},
    {"is_int64", F_IsInt64, 1, false},
    {"is_ptr", F_IsPtr, 1, false},
    {"is_struct", F_IsStruct, 1, false},
    {"is_callable", F_IsCallable, 1, false},
    {"is_handle", F_IsHandle, 1, false},
    {"method", F_Method, 2, true},
    {"method_get_index", F_MethodGetIndex, 1, false},
    {"method_get_self", F_MethodGetSelf, 1, false},
    {"method_call", F_MethodCall, -1, false},
    {"is_method", F_IsMethod, 1, false},
    {"is_nan", F_IsNaN, 1, false},
    {"is_infinity", F_IsInfinity, 1, false},
    {"typeof", F_TypeOf, 1, false},
    {"instanceof", F_InstanceOf, 1, false},
    {"is_instanceof", F_IsInstanceOf, 2, false},
    {"array_length", F_ArrayLength, 1, false},
    {"array_length_1d", F_ArrayLength, 1, false},
    {"array_length_2d", F_ArrayLength2D, 2, false},
    {"array_height_2d", F_ArrayHeight2D, 1, false},
    {"@@array_get@@", F_ArrayGetInternal, 2, false},
    {"array_get", F_ArrayGet, 2, false},
    {"array_set", F_ArraySet, 3, false},
    {"array_set_pre", F_ArraySetPre, 3, false},
    {"array_set_post", F_ArraySetPost, 3, false},
    {"@@array_get_2D@@", F_ArrayGet2D, 2, false},
    {"array_set_2D", F_ArraySet2D, 3, false},
    {"array_set_2D_pre", F_ArraySet2DPre, 3, false},
    {"array_set_2D_post", F_ArraySet2DPost, 3, false},
    {"array_equals", F_ArrayEquals, 2, false},
    {"array_create", F_ArrayCreate, -1, false},
    {"array_copy", F_ArrayCopy, 5, false},
    {"array_resize", F_ArrayResize, 2, false},
    {"array_push", F_ArrayPush, -1, false},
    {"array_pop", F_ArrayPop, 1, false},
    {"array_shift", F_ArrayShift, 1, false},
    {"array_insert", F_ArrayInsert, -1, false},
    {"array_delete", F_ArrayDelete, 3, false},
    {"array_sort", F_ArraySort, 2, false},
    {"array_shuffle", F_ArrayShuffle, -1, false},
    {"array_shuffle_ext", F_ArrayShuffleExt, -1, false},
    {"array_first", F_ArrayFirst, 1, false},
    {"array_last", F_ArrayLast, 1, false},
    {"array_create_ext", F_ArrayCreateExt, 2, false},
    {"array_find_index", F_ArrayFindIndex, -1, false},
    {"array_get_index", F_ArrayGetIndex, -1, false},
    {"array_contains", F_ArrayContains, -1, false},
    {"array_contains_ext", F_ArrayContainsExt, -1, false},
    {"array_any", F_ArrayAny, -1, false},
    {"array_all", F_ArrayAll, -1, false},
    {"array_foreach", F_ArrayForEach, -1, false},
    {"array_reduce", F_ArrayReduce, -1, false},
    {"array_filter", F_ArrayFilter, -1, false},
    {"array_filter_ext", F_ArrayFilterExt, -1, false},
    {"array_map", F_ArrayMap, -1, false},
    {"array_map_ext", F_ArrayMapExt, -1, false},
    {"array_copy_while", F_ArrayCopyWhile, -1, false},
    {"array_unique", F_ArrayUnique, -1, false},
    {"array_unique_ext", F_ArrayUniqueExt, -1, false},
    {"array_reverse", F_ArrayReverse, -1, false},
    {"array_reverse_ext", F_ArrayReverseExt, -1, false},
    {"array_concat", F_ArrayConcat, -1, false},
    {"array_union", F_ArrayUnion, -1, false},
    {"array_intersection", F_ArrayIntersection, -1, false},
    {"@@array_set_owner@@", F_ArraySetOwner, 1, false},
    {"random", F_Random, 1, false},
    {"random_range", F_RandomRange, 2, false},
    {"irandom", F_IRandom, 1, false},
    {"irandom_range", F_IRandomRange, 2, false},
    {"random_set_seed", F_RandomSetSeed, 1, false},
    {"random_get_seed", F_RandomGetSeed, 0, false},
    {"randomize", F_Randomize, 0, false},
    {"randomise", F_Randomize, 0, false},
    {"abs", F_Abs, 1, false},
    {"round", F_Round, 1, false},
    {"floor", F_Floor, 1, false},
    {"ceil", F_Ceil, 1, false},
    {"sign", F_Sign, 1, false},
    {"frac", F_Frac, 1, false},
    {"sqrt", F_Sqrt, 1, false},
    {"sqr", F_Sqr, 1, false},
    {"exp", F_Exp, 1, false},
    {"ln", F_Ln, 1, false},
    {"log2", F_Log2, 1, false},
    {"log10", F_Log10, 1, false},
    {"sin", F_Sin, 1, false},
    {"cos", F_Cos, 1, false},
    {"tan", F_Tan, 1, false},
    {"arcsin", F_ArcSin, 1, false},
    {"arccos", F_ArcCos, 1, false},
    {"arctan", F_ArcTan, 1, false},
    {"arctan2", F_ArcTan2, 2, false},
    {"dsin", F_DSin, 1, false},
    {"dcos", F_DCos, 1, false},
    {"dtan", F_DTan, 1, false},
    {"darcsin", F_DArcSin, 1, false},
    {"darccos", F_DArcCos, 1, false},
    {"darctan", F_DArcTan, 1, false},
    {"darctan2", F_DArcTan2, 2, false},
    {"degtorad", F_DegToRad, 1, false},
    {"radtodeg", F_RadToDeg, 1, false},
    {"power", F_Power, 2, false},
    {"logn", F_LogN, 2, false},
    {"min", F_Min, -1, false},
    {"max", F_Max, -1, false},
    {"mean", F_Mean, -1, false},
    {"median", F_Median, -1, false},
    {"choose", F_Choose, -1, false},
    {"clamp", F_Clamp, 3, false},
    {"lerp", F_Lerp, 3, false},
    {"real", F_Real, 1, false},
    {"bool", F_Bool, 1, false},
    {"string", nullptr, -1, false},
    {"@@string@@", nullptr, -1, false},
    {"int64", F_Int64, 1, false},
    {"ptr", F_Ptr, 1, false},
    {"handle_parse", F_HandleParse, 1, false},
    {"string_format", nullptr, 3, false},
    {"chr", F_Chr, 1, false},
    {"ansi_char", F_AnsiChar, 1, false},
    {"ord", F_Ord, 1, false},
    {"string_length", nullptr, 1, false},
    {"string_pos", nullptr, 2, false},
    {"string_pos_ext", nullptr, 3, false},
    {"string_last_pos", nullptr, 2, false},
    {"string_last_pos_ext", nullptr, 3, false},
    {"string_copy", nullptr, 3, false},
    {"string_char_at", nullptr, 2, false},
    {"string_ord_at", nullptr, 2, false},
    {"string_byte_length", nullptr, 1, false},
    {"string_byte_at", nullptr, 2, false},
    {"string_set_byte_at", nullptr, 3, false},
    {"string_delete", nullptr, 3, false},
    {"string_insert", nullptr, 3, false},
    {"string_lower", nullptr, 1, false},
    {"string_upper", nullptr, 1, false},
    {"string_repeat", nullptr, 2, false},
    {"string_letters", nullptr, 1, false},
    {"string_digits", nullptr, 1, false},
    {"string_lettersdigits", nullptr, 1, false},
    {"string_replace", nullptr, 3, false},
    {"string_replace_all", nullptr, 3, false},
    {"string_count", nullptr, 2, false},
    {"string_hash_to_newline", nullptr, 1, false},
    {"string_ext", nullptr, 2, false},
    {"string_trim_start", nullptr, 1, false},
    {"string_trim_end", nullptr, 1, false},
    {"string_trim", nullptr, 1, false},
    {"string_starts_with", nullptr, 2, false},
    {"string_ends_with", nullptr, 2, false},
    {"string_split", nullptr, -1, false},
    {"string_split_ext", nullptr, -1, false},
    {"string_join", nullptr, -1, false},
    {"string_join_ext", nullptr, -1, false},
    {"string_concat", nullptr, -1, false},
    {"string_concat_ext", nullptr, -1, false},
    {"string_foreach", nullptr, -1, false},
    {"point_distance", F_PointDistance, 4, false},
    {"point_direction", F_PointDirection, 4, false},
    {"lengthdir_x", F_LengthDirX, 2, false},
    {"lengthdir_y", F_LengthDirY, 2, false},
    {"point_distance_3d", F_PointDistance3D, 6, false},
    {"dot_product", F_DotProduct, 4, false},
    {"dot_product_normalised", F_DotProductNormalised, 4, false},
    {"dot_product_normalized", F_DotProductNormalised, 4, false},
    {"dot_product_3d", F_DotProduct3D, 6, false},
    {"dot_product_3d_normalised", F_DotProduct3DNormalised, 6, false},
    {"dot_product_3d_normalized", F_DotProduct3DNormalised, 6, false},
    {"math_set_epsilon", F_MathSetEpsilon, 1, false},
    {"math_get_epsilon", F_MathGetEpsilon, 0, false},
    {"angle_difference", F_AngleDifference, 1, false},
    {"weak_ref_create", F_WeakRefCreate, 1, false},
    {"weak_ref_alive", F_WeakRefAlive, 1, false},
    {"weak_ref_any_alive", F_WeakRefAnyAlive, -1, false},
};

// Stops the build when a row is added or dropped unnoticed, since that would shift the indices of
// the rows after it. It checks the count only; swapping two rows still compiles.
static_assert(sizeof(kMathRows) / sizeof(kMathRows[0]) == 180, "the maths group has 180 rows");

}  // namespace


// --- entry points ----------------------------------------------------------------

double Math_Abs(double x) { return std::fabs(x); }

// NaN fails the first test and gives -1, and negative zero passes it and gives 0, the same answers
// as F_Sign.
double Math_Sign(double x) {
    if (!(x >= 0.0)) return -1.0;
    return x != 0.0 ? 1.0 : 0.0;
}

// The upper limit is applied last and so wins when the limits are crossed: x = 5, lo = 10, hi = 0
// gives m = 10 and then 0. A NaN x fails both comparisons and is returned.
double Math_Clamp(double x, double lo, double hi) {
    const double m = lo > x ? lo : x;
    return hi < m ? hi : m;
}

double Math_DegToRad(double x) { return x * kPi / 180.0; }

double Math_Sin(double x) { return std::sin(x); }

float Math_LengthDirX(float length, float direction) {
    // In single precision the cosine of 90 degrees is not quite 0, so a length of 100 would give
    // about -0.000004; the snap turns that into zero.
    return SnapNearWhole(std::cos(direction * kPiF / 180.0f) * length);
}

float Math_LengthDirY(float length, float direction) {
    // Negated because directions turn towards smaller y: length 10 at 90 degrees gives -10. This
    // matches Math_PointDirection, which reports 90 for a point with a smaller y.
    return SnapNearWhole(-(std::sin(direction * kPiF / 180.0f) * length));
}

float Math_PointDirection(float x1, float y1, float x2, float y2) {
    const float dx = x2 - x1;
    const float dy = y2 - y1;
    // Vertical lines are answered directly with exactly 270 or 90, free of rounding in atan2. Two
    // identical points have no direction and give 0.
    if (dx == 0.0f) {
        if (dy > 0.0f) return 270.0f;
        return dy < 0.0f ? 90.0f : 0.0f;
    }
    const float a = std::atan2(dy, dx) * 180.0f / kPiF;
    // atan2 gives -180 to 180 with positive angles towards larger y, so the sign is flipped and
    // the result moved into 0 to 360. An offset of (1, 1) has a = 45 and gives 315; (1, -1) has a
    // = -45 and gives 45.
    return a > 0.0f ? 360.0f - a : -a;
}

RValue& Math_Max(RValue& result, int32_t n, const RValue* values) { return Extremum(result, n, values, true); }

RValue& Math_Min(RValue& result, int32_t n, const RValue* values) { return Extremum(result, n, values, false); }

double Math_Round(double x) {
    // Infinities and NaN come back unchanged, while finite values too large for a 64-bit integer
    // become 0 further down.
    if (!std::isfinite(x)) return x;
    // Default rounding mode (ties to even); the range is tested before the
    // conversion, which is undefined outside it.
    const double r = std::nearbyint(x);
    // The upper bound is exclusive because 2 to the power 63 does not itself fit an int64_t. A
    // value such as 1e19 therefore gives 0.
    if (!(r >= -9223372036854775808.0 && r < 9223372036854775808.0)) return 0.0;
    // Ties have gone to the even neighbour by now: 2.5 gives 2 and 3.5 gives 4. The trip through
    // an integer also removes negative zero, so -0.3 gives plain 0.
    return static_cast<double>(static_cast<int64_t>(r));
}

// --- registration ------------------------------------------------------------------

void Builtins_RegisterMath() {
    for (const MathRow& row : kMathRows) {
        // Skips a row only when it is flagged and has no body. "method" is the one flagged row and
        // has a body, so every row is registered and the table order carries over.
        if (row.function == nullptr && row.onlyWhenBuilt) continue;
        // A null row still gets its name and position now, with F_NotBuiltYet as a placeholder
        // that guards against calling a null pointer.
        Function_Add(row.name, row.function != nullptr ? row.function : F_NotBuiltYet, row.argumentCount, 1);
    }
}
