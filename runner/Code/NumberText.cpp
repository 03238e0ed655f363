/*
 * Turns a double into text in two steps. Double_ToText deals with non-finite values and zero
 * itself; for the rest GenerateDigits makes a bare digit string and a decimal point position,
 * which Double_LayoutDigits arranges as plain or exponent text. The digit string is a heap block
 * that passes from the first step to the second, which releases it.
 */
#include "runner/Code/NumberText.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

// Beyond this many significant digits every double's exact decimal expansion
// has ended (at most 767 digits), so more precision only adds zeros.
constexpr int kMaxPrecision = 780;

uint64_t Bits(const double* d) {
    uint64_t u;
    std::memcpy(&u, d, sizeof u);
    return u;
}

// Digits of a finite x > 0: the shortest round-trip string when p < 1, else p
// correctly rounded significant digits. The result has no leading or trailing
// zeros; *k is the decimal point position (x = 0.d1d2... x 10^k).
char* GenerateDigits(double x, int p, int* k, char** end) {
    char text[kMaxPrecision + 16];
    std::to_chars_result r;
    if (p < 1) {
        r = std::to_chars(text, text + sizeof text, x, std::chars_format::scientific);
    } else {
        int prec = p > kMaxPrecision ? kMaxPrecision : p;
        // Scientific precision counts the digits after the point, hence prec - 1: p = 3 turns
        // 1234.5 into 1.23e+03.
        r = std::to_chars(text, text + sizeof text, x, std::chars_format::scientific, prec - 1);
    }
    // text is "d[.ddd]e(+|-)xx".
    const char* ePos = static_cast<const char*>(std::memchr(text, 'e', r.ptr - text));
    int exp10 = 0;
    // from_chars accepts a minus sign but no plus sign, so a plus is stepped over.
    std::from_chars(ePos + (ePos[1] == '+' ? 2 : 1), r.ptr, exp10);

    char* s = Double_AllocDigits(static_cast<int>(ePos - text));
    char* o = s;
    for (const char* c = text; c < ePos; ++c)
        if (*c != '.') *o++ = *c;
    while (o > s + 1 && o[-1] == '0') --o;
    *o = '\0';
    *k = exp10 + 1;
    *end = o;
    // For 1234.5 the text 1.2345e+03 gives the digits 12345 and k = 4.
    return s;
}

}  // namespace

char* Double_AllocDigits(int n) { return new char[n + 1]; }

void Double_FreeDigits(char* s) { delete[] s; }

bool Double_IsNonFinite(const double* d) {
    return (Bits(d) & 0x7FF0000000000000ull) == 0x7FF0000000000000ull;
}

char* Double_LayoutDigits(char* b, char* s, char* e, int k, bool neg, int size) {
    const int n = static_cast<int>(e - s);
    char* const last = b + size - 1;  // the NUL may go here at the latest
    char* o = b;
    char* result = nullptr;
    // The exponent form writes at most n + 4 characters unchecked (sign, digits, point, e,
    // exponent sign); this test covers them.
    if (size < n + 6) goto done;
    if (neg) *o++ = '-';
    // 1e20 (n = 1, k = 21) stays plain and 1e21 becomes 1e+21; 1e-6 (k = -5) stays plain and 1e-7
    // does not.
    if (k < -5 || k > n + 20) {
        *o++ = s[0];
        if (n > 1) {
            *o++ = '.';
            std::memcpy(o, s + 1, n - 1);
            o += n - 1;
        }
        *o++ = 'e';
        int x = k - 1;
        *o++ = x >= 0 ? '+' : '-';
        if (x < 0) x = -x;
        char exp[12];
        auto r = std::to_chars(exp, exp + sizeof exp, x);
        const int len = static_cast<int>(r.ptr - exp);
        if (o + len > last) goto done;
        std::memcpy(o, exp, len);
        o += len;
    } else if (k < 1) {
        // 0.05 has the digit 5 and k = -1: one zero goes between the point and the digit.
        if (o + 2 + (-k) + n > last) goto done;
        *o++ = '0';
        *o++ = '.';
        std::memset(o, '0', -k);
        o += -k;
        std::memcpy(o, s, n);
        o += n;
    } else {
        if (k < n) {
            if (o + n + 1 > last) goto done;
            std::memcpy(o, s, k);
            o += k;
            *o++ = '.';
            std::memcpy(o, s + k, n - k);
            o += n - k;
        } else {
            if (o + k > last) goto done;
            std::memcpy(o, s, n);
            o += n;
            std::memset(o, '0', k - n);
            o += k - n;
        }
    }
    *o = '\0';
    result = o;
done:
    // Failures arrive here too, and may leave a partial text without a NUL in b.
    Double_FreeDigits(s);
    return result;
}

char* Double_ToText(char* b, const double* d, int p, int size) {
    if (p < 0) p = 0;
    // Even a short result needs this room; -Infinity with its NUL takes exactly 10 bytes, so the
    // copies below need no check.
    if (size < p + 10) return nullptr;
    const uint64_t u = Bits(d);
    const bool neg = (u >> 63) != 0;
    if (Double_IsNonFinite(d)) {
        const char* t = (u & 0x000FFFFFFFFFFFFFull) ? "NaN" : neg ? "-Infinity" : "Infinity";
        const size_t len = std::strlen(t);
        std::memcpy(b, t, len + 1);
        return b + len;
    }
    // Zero has no digits to generate, as GenerateDigits needs x > 0. The mask drops the sign bit,
    // so -0 also lands here and gives "-0".
    if ((u & 0x7FFFFFFFFFFFFFFFull) == 0) {
        char* o = b;
        if (neg) *o++ = '-';
        *o++ = '0';
        *o = '\0';
        return o;
    }
    int k;
    char* end;
    char* digits = GenerateDigits(std::fabs(*d), p, &k, &end);
    return Double_LayoutDigits(b, digits, end, k, neg, size);
}
