// The maths builtins against the same float or double expressions computed
// here, their errors, and the entry points of compiled code against their
// builtins.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>

#include "runner/Code/Operators.h"
#include "runner/Function/Function_Math.h"
#include "runner/Function/Function_String.h"
#include "runner/Function/Random.h"
#include "tests/runner/Function/BuiltinCallSupport.h"

namespace {

// Every maths test shares this fixture because the epsilon is a global: the epsilon test leaves it
// at 0.25, and a later sqrt case would then accept inputs it must reject.
class MathBuiltinTest : public BuiltinTest {
protected:
    // Puts back 1e-05 before the base teardown. The range error and sqrt rows count on this value,
    // whatever order the tests run in.
    void TearDown() override {
        Math_SetEpsilon(1e-05);
        BuiltinTest::TearDown();
    }
    // Wraps each double as a number value, calls the named builtin and hands back the plain
    // double. Call is given braced lists, whose length is fixed where they are written, so each
    // argument count has its own case. Pass zero to four arguments or exactly six: the default
    // case reads values[0] to values[5].
    double R(const char* name, std::initializer_list<double> args) {
        std::vector<RValue> values;
        for (double d : args) values.push_back(Num(d));
        RValue r;
        switch (values.size()) {
            case 0: r = Call(name, {}); break;
            case 1: r = Call(name, {values[0]}); break;
            case 2: r = Call(name, {values[0], values[1]}); break;
            case 3: r = Call(name, {values[0], values[1], values[2]}); break;
            case 4: r = Call(name, {values[0], values[1], values[2], values[3]}); break;
            default: r = Call(name, {values[0], values[1], values[2], values[3], values[4], values[5]}); break;
        }
        // Checks the kind before val is read, since val means a double only for a number. It is an
        // EXPECT because the fatal ASSERT macros cannot be used in a function that returns a
        // value.
        EXPECT_EQ(RValue_Kind(&r), VALUE_NUMBER) << name;
        return r.val;
    }
};

// Stricter than == on zeros, where 0.0 and -0.0 differ, and looser on NaN, where two NaNs match
// whatever their payload.
bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0 || (a != a && b != b); }

TEST_F(MathBuiltinTest, RoundIsTiesToEvenThroughA64BitInteger) {
    // 2^63 is one past the largest int64_t, so round gives 0 for it as it does for 1e300, while
    // -2^63 fits exactly and comes back unchanged.
    const double two63 = 9223372036854775808.0;
    struct Case {
        // 4503599627370497 is 2^52 + 1, where doubles are spaced one apart. Rounding by adding 0.5
        // and flooring would hit a tie in the addition and give 4503599627370498, so this row
        // catches that shortcut.
        double x, want;
    } cases[] = {{0.5, 0},   {1.5, 2},     {2.5, 2},        {-2.5, -2},  {-0.5, 0},     {-0.4, 0},
                 {3.7, 4},   {kInf, kInf}, {-kInf, -kInf},  {kNaN, kNaN}, {two63, 0},   {-two63, -two63},
                 {1e300, 0}, {4503599627370497.0, 4503599627370497.0}};
    for (const Case& c : cases) EXPECT_TRUE(SameBits(R("round", {c.x}), c.want)) << c.x;
    EXPECT_TRUE(SameBits(R("round", {-0.5}), 0.0)) << "no negative zero";
}

TEST_F(MathBuiltinTest, DoublePrecisionRowsMatchTheirExpressions) {
    const double pi = 3.141592653589793;
    const double x = 0.7;
    const double y = -1.3;
    struct Case {
        const char* name;
        std::vector<double> args;
        double want;
    };
    // Rows whose result is a choice: sqrt of -1e-06 lies within the 1e-05 epsilon and gives 0
    // without an error; median of an even count takes the upper middle, so 4, 1, 3, 2 sorts to 1,
    // 2, 3, 4 and gives 3; clamp applies the lower bound first, so 5 with bounds 10 and 0 goes to
    // 10 and then to 0. log2 is expected as a quotient of logs, which may differ from std::log2 in
    // the last bit.
    const std::vector<Case> cases = {
        {"abs", {y}, 1.3},
        {"floor", {y}, -2},
        {"ceil", {y}, -1},
        {"frac", {-1.25}, -0.25},
        {"sign", {kNaN}, -1},
        {"sign", {0}, 0},
        {"sign", {y}, -1},
        {"sqr", {y}, y * y},
        {"sqrt", {-1e-06}, 0},
        {"exp", {x}, std::exp(x)},
        {"ln", {x}, std::log(x)},
        {"log2", {x}, std::log(x) / std::log(2.0)},
        {"log10", {x}, std::log10(x)},
        {"logn", {3, x}, std::log(x) / std::log(3.0)},
        {"power", {y, 3}, std::pow(y, 3)},
        {"sin", {x}, std::sin(x)},
        {"cos", {x}, std::cos(x)},
        {"tan", {x}, std::tan(x)},
        {"arcsin", {0.1}, std::asin(static_cast<double>(0.1f))},
        {"arccos", {1.000001}, 0},
        {"arctan", {x}, std::atan(x)},
        {"arctan2", {y, x}, std::atan2(y, x)},
        {"dsin", {30}, std::sin(30 * pi / 180)},
        {"dcos", {30}, std::cos(30 * pi / 180)},
        {"dtan", {30}, std::tan(30 * pi / 180)},
        {"darcsin", {0.1}, std::asin(0.1) * 180 / pi},
        {"darccos", {0.1}, std::acos(0.1) * 180 / pi},
        {"darctan", {x}, std::atan(x) * 180 / pi},
        {"darctan2", {y, x}, std::atan2(y, x) * 180 / pi},
        {"degtorad", {x}, x * pi / 180},
        {"radtodeg", {x}, x * 180 / pi},
        {"mean", {1, 2, 4}, 7.0 / 3},
        {"mean", {}, 0},
        {"median", {3, 1, 2}, 2},
        {"median", {4, 1, 3, 2}, 3},
        {"median", {kNaN, 1, 2}, 2},
        {"median", {}, 0},
        {"clamp", {5, 10, 0}, 0},
        {"clamp", {kNaN, 0, 1}, kNaN},
        {"clamp", {5, kNaN, 3}, 3},
        {"lerp", {2, 4, 0.25}, 0.25 * (4 - 2) + 2},
        {"dot_product", {1, 2, 3, 4}, 4.0 * 2 + 3.0 * 1},
        {"dot_product_3d", {1, 2, 3, 4, 5, 6}, 6.0 * 3 + (5.0 * 2 + 4.0 * 1)},
    };
    // The arguments sit in a vector, which R cannot take, so the dispatch by count is repeated
    // here. The same limit holds: a row may have up to four arguments or six, not five.
    for (const Case& c : cases) {
        std::vector<RValue> values;
        for (double d : c.args) values.push_back(Num(d));
        RValue r;
        switch (values.size()) {
            case 0: r = Call(c.name, {}); break;
            case 1: r = Call(c.name, {values[0]}); break;
            case 2: r = Call(c.name, {values[0], values[1]}); break;
            case 3: r = Call(c.name, {values[0], values[1], values[2]}); break;
            case 4: r = Call(c.name, {values[0], values[1], values[2], values[3]}); break;
            default: r = Call(c.name, {values[0], values[1], values[2], values[3], values[4], values[5]}); break;
        }
        // Comparing bits lets the NaN row of clamp pass and makes a result that is off by one unit
        // in the last place fail.
        EXPECT_TRUE(SameBits(r.val, c.want)) << c.name << " gave " << r.val << " want " << c.want;
    }
    // 0.1f widened to double is about 0.1000000015, enough to change the arcsine. The darcsin row
    // above expects the full double 0.1 instead.
    EXPECT_FALSE(SameBits(R("arcsin", {0.1}), std::asin(0.1))) << "arcsin reads a float";
}

TEST_F(MathBuiltinTest, SinglePrecisionRowsComputeInFloat) {
    const float pi = 3.1415927f;
    // Each constant is the float nearest to the double passed to the builtin, so both sides start
    // from the same rounded coordinates. Doing these sums in double would change the low bits and
    // break the exact comparisons.
    const float x1 = 1.1f, y1 = 2.3f, z1 = -0.7f, x2 = 4.9f, y2 = -3.3f, z2 = 0.2f;
    const float dx = x2 - x1, dy = y2 - y1, dz = z2 - z1;
    EXPECT_EQ(R("point_distance", {1.1, 2.3, 4.9, -3.3}), double(std::sqrt(dx * dx + dy * dy)));
    EXPECT_EQ(R("point_distance_3d", {1.1, 2.3, -0.7, 4.9, -3.3, 0.2}), double(std::sqrt(dx * dx + dy * dy + dz * dz)));
    // Directions run counterclockwise on a y axis that points down, so the atan2 angle is negated
    // and kept from going below zero. Here dy is -5.6 and dx is 3.8, a is about -55.8, and the
    // result is about 55.8; a downward vector has a = 90 and gives 270.
    const float a = std::atan2(dy, dx) * 180.0f / pi;
    EXPECT_EQ(R("point_direction", {1.1, 2.3, 4.9, -3.3}), double(a > 0 ? 360 - a : -a));
    EXPECT_EQ(R("dot_product_normalised", {1.1, 2.3, 4.9, -3.3}),
              double((y2 * y1 + x2 * x1) / (std::sqrt(x2 * x2 + y2 * y2) * std::sqrt(x1 * x1 + y1 * y1))));
    // Float addition is not associative, so the order y, x, then z is part of the expected value.
    EXPECT_EQ(R("dot_product_3d_normalized", {1.1, 2.3, -0.7, 4.9, -3.3, 0.2}),
              double((y2 * y1 + x2 * x1 + z2 * z1) /
                     (std::sqrt(x2 * x2 + y2 * y2 + z2 * z2) * std::sqrt(x1 * x1 + y1 * y1 + z1 * z1))));
    // Zero vectors have length 0, and the resulting 0 / 0 is passed on as NaN with no special
    // case.
    EXPECT_TRUE(std::isnan(R("dot_product_normalized", {0, 0, 0, 0})));

    struct Case {
        const char* name;
        std::vector<double> args;
        double want;
    };
    // lengthdir drops a tiny fraction left after truncating toward zero: 2.00005 becomes 2 and
    // -2.00003 becomes -2, but 1.99995 has the fraction 0.99995 and stays. angle_difference wraps
    // into -180 up to but not including 180: 10 - 350 = -340 becomes 20, and 180 - 0 becomes -180.
    const std::vector<Case> cases = {
        {"point_direction", {0, 0, 0, 10}, 270}, {"point_direction", {0, 0, 0, -10}, 90},
        {"point_direction", {0, 0, 0, 0}, 0},    {"point_direction", {0, 0, -5, 0}, 180},
        {"point_direction", {0, 0, 5, 0}, 0},    {"lengthdir_x", {10, 90}, 0},
        {"lengthdir_y", {10, 90}, -10},          {"lengthdir_x", {2.00005, 0}, 2},
        {"lengthdir_x", {1.99995, 0}, double(1.99995f)},
        {"lengthdir_x", {-2.00003, 0}, -2},      {"angle_difference", {10, 350}, 20},
        {"angle_difference", {350, 10}, -20},    {"angle_difference", {180, 0}, -180},
    };
    for (const Case& c : cases) {
        const double got = c.args.size() == 2 ? R(c.name, {c.args[0], c.args[1]})
                                              : R(c.name, {c.args[0], c.args[1], c.args[2], c.args[3]});
        EXPECT_EQ(got, c.want) << c.name << " " << c.args[0] << " " << c.args[1];
    }
}

TEST_F(MathBuiltinTest, RangeErrorsGiveZero) {
    struct Case {
        const char* name;
        double x;
        const char* message;
    } cases[] = {
        {"sqrt", kNaN, "Cannot apply sqrt to NaN"},
        {"sqrt", -0.001, "Cannot apply sqrt to negative number."},
        {"arcsin", 1.1, "Error in function arcsin()."},
        {"darcsin", kNaN, "Error in function arcsin()."},
        {"arccos", 1.1, "Error in function arccos()."},
        {"darccos", -1.1, "Error in function arccos()."},
    };
    // A range error is reported and the call still returns the number 0. 1.1 is beyond the
    // tolerance that let arccos accept 1.000001, and the degree variants report under the radian
    // names.
    for (const Case& c : cases) {
        Errors errors;
        EXPECT_EQ(R(c.name, {c.x}), 0) << c.name;
        EXPECT_EQ(errors.Last(), c.message);
    }
}

TEST_F(MathBuiltinTest, MinAndMaxReturnTheArgumentItself) {
    RValue text = Keep(Str("5"));
    RValue& m = Call("max", {Num(1), Keep(text), Num(3)});
    ASSERT_EQ(RValue_Kind(&m), VALUE_STRING);
    // Comparing the string pointers shows that the argument's own string comes back. The string
    // "5" wins against 3 by its numeric value, yet is not converted to a number.
    EXPECT_EQ(m.pRefString, text.pRefString);
    EXPECT_EQ(Call("max", {Int32(2), Num(2)}).kind, uint32_t(VALUE_INT32)) << "ties keep the first";
    EXPECT_EQ(RValue_Kind(&Call("min", {})), VALUE_NUMBER);
    // A later argument replaces the current best only if it compares better, and comparisons with
    // NaN are false. A leading NaN therefore stays, and a later one is passed over.
    EXPECT_TRUE(std::isnan(Call("max", {Num(kNaN), Num(5)}).val));
    EXPECT_EQ(Call("max", {Num(5), Num(kNaN)}).val, 5);
    EXPECT_EQ(Call("min", {Num(5), Num(-1), Num(-1)}).val, -1);
}

TEST_F(MathBuiltinTest, EpsilonIsSetOnlyInsideItsRange) {
    // Zero is accepted but stored as the floor value 1e-11. The rejected values below must leave
    // that value in place, so this call has to come first.
    Call("math_set_epsilon", {Num(0)});
    EXPECT_EQ(R("math_get_epsilon", {}), 1e-11);
    for (double bad : {1.0, -0.5, kNaN}) {
        Call("math_set_epsilon", {Num(bad)});
        EXPECT_EQ(g_MathEpsilon, 1e-11);
    }
    Call("math_set_epsilon", {Num(0.25)});
    EXPECT_EQ(g_MathEpsilon, 0.25);
    EXPECT_EQ(R("sqrt", {-0.2}), 0) << "sqrt accepts down to -epsilon";
}

TEST_F(MathBuiltinTest, EntryPointsEqualTheirBuiltinsOnRandomInputs) {
    // The fixed seed gives the same inputs on every run, so a failure can be reproduced.
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> any(-720, 720);
    for (int i = 0; i < 300; ++i) {
        const double a = any(rng), b = any(rng), c = any(rng), d = any(rng);
        // The direction entry points take floats while their builtins are passed doubles, so
        // equality also shows that the builtins narrow their arguments in the same way.
        const float fa = float(a), fb = float(b), fc = float(c), fd = float(d);
        EXPECT_TRUE(SameBits(Math_Abs(a), R("abs", {a})));
        EXPECT_TRUE(SameBits(Math_Sign(a), R("sign", {a})));
        EXPECT_TRUE(SameBits(Math_Clamp(a, b, c), R("clamp", {a, b, c})));
        EXPECT_TRUE(SameBits(Math_DegToRad(a), R("degtorad", {a})));
        EXPECT_TRUE(SameBits(Math_Sin(a), R("sin", {a})));
        EXPECT_TRUE(SameBits(Math_Round(a), R("round", {a})));
        EXPECT_TRUE(SameBits(double(Math_LengthDirX(fa, fb)), R("lengthdir_x", {a, b})));
        EXPECT_TRUE(SameBits(double(Math_LengthDirY(fa, fb)), R("lengthdir_y", {a, b})));
        EXPECT_TRUE(SameBits(double(Math_PointDirection(fa, fb, fc, fd)), R("point_direction", {a, b, c, d})));
        RValue values[3] = {Num(a), Num(b), Num(c)};
        // The entry points write their result through the first parameter. Starting from undefined
        // keeps an earlier result from passing as the new one.
        RValue mx = Undefined(), mn = Undefined();
        Math_Max(mx, 3, values);
        Math_Min(mn, 3, values);
        EXPECT_EQ(mx.val, R("max", {a, b, c}));
        EXPECT_EQ(mn.val, R("min", {a, b, c}));
    }
    EXPECT_EQ(Math_Sign(kNaN), -1);
    EXPECT_EQ(Math_LengthDirX(1.99995f, 0), 1.99995f);

    // Random entry points draw what their builtins draw.
    for (int64_t n : {int64_t(-3), int64_t(0), int64_t(7), INT64_MAX, INT64_MIN}) {
        Random_SeedShifted(42);
        const double e = Math_IRandom(n);
        // Seeding again rewinds the generator. Without it the builtin would draw the next number
        // in the sequence and the two results could not be compared.
        Random_SeedShifted(42);
        EXPECT_EQ(e, Call("irandom", {Int64(n)}).val) << n;
    }
    Random_SeedShifted(5);
    // A negative bound counts down to zero with both ends included, so -3 can give -3, -2, -1 or
    // 0.
    for (int i = 0; i < 50; ++i) {
        const double r = Math_IRandom(-3);
        EXPECT_TRUE(r == -3 || r == -2 || r == -1 || r == 0) << r;
    }
    Random_SeedShifted(8);
    // The widest possible range: its span, 2^64 - 1, does not fit in an int64_t.
    const double range = Math_IRandomRange(INT64_MIN, INT64_MAX);
    Random_SeedShifted(8);
    EXPECT_EQ(range, Call("irandom_range", {Int64(INT64_MIN), Int64(INT64_MAX)}).val);
    Random_SeedShifted(9);
    // The bounds are passed in reverse on purpose; the entry point and the builtin must treat them
    // alike.
    const double rr = Math_RandomRange(4, 2);
    Random_SeedShifted(9);
    EXPECT_EQ(rr, R("random_range", {4, 2}));
    Random_SeedShifted(9);
    const double rn = Math_Random(3);
    Random_SeedShifted(9);
    EXPECT_EQ(rn, R("random", {3}));
    RValue choices[2] = {Num(1), Num(2)};
    RValue chosen = Undefined();
    Math_Choose(chosen, 2, choices);
    EXPECT_TRUE(chosen.val == 1 || chosen.val == 2);
    // With a count of zero there is nothing to pick and the result is set to 0. chosen held 1 or 2
    // before, so the check proves that it was written.
    Math_Choose(chosen, 0, nullptr);
    EXPECT_EQ(chosen.val, 0);
}

TEST_F(MathBuiltinTest, TheGroupRegistersItsRowsInOrder) {
    int32_t row = -1;
    ASSERT_TRUE(Function_Find("is_bool", &row));
    // Positions are measured from the group's first row, so rows registered ahead of it do not
    // disturb the offsets. Inserting or moving a row inside the group does.
    const int32_t base = row;
    const char* name = nullptr;
    BuiltinScriptFn fn = nullptr;
    int32_t count = 0;
    Function_GetInfo(base + 22, &name, &fn, &count);
    EXPECT_STREQ(name, "array_length");
    ASSERT_TRUE(Function_Find("method", &row));
    EXPECT_EQ(row - base, 12);
    ASSERT_TRUE(Function_Find("angle_difference", &row));
    EXPECT_EQ(row - base, 176);
    Function_GetInfo(row, &name, &fn, &count);
    EXPECT_EQ(count, 1);
    ASSERT_TRUE(Function_Find("weak_ref_any_alive", &row));
    // This row must be the last in the whole table, so registering anything after it fails here.
    EXPECT_EQ(row, g_BuiltinFunctionCount - 1);
    // The string rows are the group's; their bodies come with the strings.
    Errors errors;
    // Before the string builtins are registered, the row exists but its body only reports an
    // error. This check must therefore run before Builtins_RegisterString, after which the same
    // name returns the real length.
    Call("string_length", {Str("abc")});
    EXPECT_EQ(errors.Last(), "string_length: not built yet");
    Builtins_RegisterString();
    EXPECT_EQ(Call("string_length", {Str("abc")}).val, 3);
}

}  // namespace
