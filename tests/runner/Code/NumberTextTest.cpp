/*
 * Checks how doubles become text: the shortest digits that read back to the same double, digits
 * rounded to a requested precision, and the refusal of buffers that are too small. The tests go
 * through two helpers that fill a buffer with a non-zero byte, run a conversion and turn the
 * returned end pointer, or null, into a std::string. One helper starts from a double, the other
 * hands ready-made digits to the layout step, so that its limits can be probed with digit strings
 * of a chosen length.
 */
#include "runner/Code/NumberText.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace {

// The text of d, or "<null>" when the conversion refused the buffer.
std::string ToText(double d, int p = 0, int size = 256) {
    // No byte of the fill is zero, so a terminator found later was written by the conversion.
    std::string buf(size, '\x7f');
    char* end = Double_ToText(buf.data(), &d, p, size);
    if (!end) return "<null>";
    EXPECT_EQ(*end, '\0');
    // At end == size the check above would read the std::string's own terminator and pass, so the
    // bound is tested separately.
    EXPECT_LT(end - buf.data(), size);
    return std::string(buf.data(), end);
}

// k is the place of the decimal point counted from the first digit: "123" with k = 1 is 1.23, with
// k = 3 it is 123, and "12" with k = -5 is 0.0000012.
std::string Layout(const char* digits, int k, bool neg, int size) {
    const int n = static_cast<int>(std::strlen(digits));
    char* s = Double_AllocDigits(n);
    std::memcpy(s, digits, n + 1);
    std::string buf(size, '\x7f');
    char* end = Double_LayoutDigits(buf.data(), s, s + n, k, neg, size);
    if (!end) return "<null>";
    EXPECT_LT(end - buf.data(), size);
    return std::string(buf.data(), end);
}

// Large values stay plain while at most 20 zeros have to be appended: 1e20 needs 20, 1e21 needs 21
// and turns to exponent notation. With 17 digits the same limit falls between e36 and e37.
TEST(NumberText, ShortestLayouts) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0.1, "0.1"},
        {1.5, "1.5"},
        {100, "100"},
        {123456, "123456"},
        {-2.25, "-2.25"},
        {1e-6, "0.000001"},
        {1.5e-6, "0.0000015"},
        {1e-7, "1e-7"},
        {-1.25e-7, "-1.25e-7"},
        {1e20, "100000000000000000000"},
        {1e21, "1e+21"},
        {1.2345678901234568e20, "123456789012345680000"},
        {1.2345678901234568e21, "1234567890123456800000"},
        {1.2345678901234568e36, "1234567890123456800000000000000000000"},
        {1.2345678901234568e37, "1.2345678901234568e+37"},
        {5e-324, "5e-324"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
        {0.0, "0"},
        {-0.0, "-0"},
        {std::numeric_limits<double>::infinity(), "Infinity"},
        {-std::numeric_limits<double>::infinity(), "-Infinity"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
        {-std::numeric_limits<double>::quiet_NaN(), "NaN"},
    };
    for (const auto& c : cases) EXPECT_EQ(ToText(c.value), c.text) << c.value;
}

TEST(NumberText, ShortestDigitsRoundTripExactly) {
    std::mt19937_64 rng(20240611);
    for (int i = 0; i < 200000; ++i) {
        // Random bits reach every exponent. The narrow band below keeps sign and mantissa and sets
        // a biased exponent of 1000 to 1099, which is 2^-23 up to 2^76.
        uint64_t bits = rng();
        // Every fourth value is drawn from a narrow exponent band so that the
        // plain layouts (not only exponent notation) are exercised.
        if (i % 4 == 0) bits = (bits & 0x800FFFFFFFFFFFFFull) | ((uint64_t)(1000 + rng() % 100) << 52);
        double d;
        std::memcpy(&d, &bits, sizeof d);
        if (!std::isfinite(d)) continue;
        const std::string t = ToText(d);
        double back = 0;
        auto r = std::from_chars(t.data(), t.data() + t.size(), back);
        ASSERT_EQ(r.ptr, t.data() + t.size()) << t;
        uint64_t backBits;
        std::memcpy(&backBits, &back, sizeof back);
        // Bits are compared instead of values, so no tolerance hides a wrong last digit.
        ASSERT_EQ(backBits, bits) << t;
    }
}

TEST(NumberText, PrecisionGivesRoundedSignificantDigits) {
    EXPECT_EQ(ToText(1.0 / 3, 3), "0.333");
    EXPECT_EQ(ToText(2.0 / 3, 3), "0.667");
    EXPECT_EQ(ToText(123456, 2), "120000");
    EXPECT_EQ(ToText(0.1, 5), "0.1");  // trailing zeros are not digits
    // Rounding to two digits carries into the next decade, and the layout then has to supply the
    // zero.
    EXPECT_EQ(ToText(9.99, 2), "10");
    // Enough precision shows the exact binary value.
    EXPECT_EQ(ToText(0.1, 20), "0.10000000000000000555");
    // The smallest subnormal is about 4.94e-324; without a precision the single digit 5 already
    // identifies it.
    EXPECT_EQ(ToText(5e-324, 3), "4.94e-324");
    // Precisions past every double's exact expansion only need the buffer.
    EXPECT_EQ(ToText(0.5, 2000, 2010), "0.5");
    EXPECT_EQ(ToText(-1e-7, 1), "-1e-7");
}

TEST(NumberText, BufferTooSmall) {
    const double values[] = {0.0, -0.0, 1.0, 0.1, 5e-324, 1e300,
                             std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::quiet_NaN()};
    // The minimum size does not depend on the text: even "0" is refused in 9 bytes.
    for (double v : values) {
        EXPECT_EQ(ToText(v, 0, 9), "<null>") << v;
        EXPECT_NE(ToText(v, 0, 10), "<null>") << v;
        // The precision raises the minimum size.
        EXPECT_EQ(ToText(v, 5, 14), "<null>") << v;
    }
    // A layout that needs more room than the buffer has.
    EXPECT_EQ(ToText(1e20, 0, 21), "<null>");
    // 21 digits and the terminator fill exactly 22 bytes.
    EXPECT_EQ(ToText(1e20, 0, 22), "100000000000000000000");
    EXPECT_EQ(ToText(-1.2345678901234567e-5, 0, 24), "<null>");
    EXPECT_EQ(ToText(-1.2345678901234567e-5, 0, 25), "-0.000012345678901234568");
}

TEST(NumberText, LayoutBoundaries) {
    // Digit count rule, then the exponent must end before the last byte.
    EXPECT_EQ(Layout("5", -323, false, 7), "5e-324");
    EXPECT_EQ(Layout("5", -323, true, 7), "<null>");
    EXPECT_EQ(Layout("5", -323, true, 8), "-5e-324");
    // "1.23" would fit in 8 bytes, yet three digits demand 9: the count of digits sets a minimum
    // before the layout is chosen.
    EXPECT_EQ(Layout("123", 1, false, 8), "<null>");
    EXPECT_EQ(Layout("123", 1, false, 9), "1.23");
    EXPECT_EQ(Layout("123", 3, false, 9), "123");
    EXPECT_EQ(Layout("12", 22, false, 40), "1200000000000000000000");
    EXPECT_EQ(Layout("12", 23, false, 40), "1.2e+22");
    EXPECT_EQ(Layout("12", -5, false, 40), "0.0000012");
    EXPECT_EQ(Layout("12", -6, false, 40), "1.2e-7");
    EXPECT_EQ(Layout("7", 1, true, 7), "-7");
}

TEST(NumberText, NonFiniteTest) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double max = std::numeric_limits<double>::max();
    const double neg = -inf;
    EXPECT_TRUE(Double_IsNonFinite(&inf));
    EXPECT_TRUE(Double_IsNonFinite(&neg));
    EXPECT_TRUE(Double_IsNonFinite(&nan));
    EXPECT_FALSE(Double_IsNonFinite(&max));
}

}  // namespace
