/*
 * Steps through, decodes, encodes, compares and classifies UTF-8 text without validating it.
 * Decoding and stepping both take the byte count from UTF8_CharBytes, so a decoded code point and
 * the step past it cover the same bytes; the comparisons are loops over that pair. The case
 * functions share one locale, made on first use, and fall back to ASCII ranges when it cannot be
 * made.
 */
#include "runner/Support/UTF8.h"

#include <clocale>
#include <cwctype>
#include <locale.h>
#include <wctype.h>

namespace {

// The UTF-8 classification locale, made once; (locale_t)0 when the C
// library has none, and then only ASCII letters map.
locale_t Utf8Locale() {
    // The initialiser of a local static runs once even when several threads arrive together; the
    // locale is then kept for the rest of the run.
    static const locale_t locale = [] {
        // C libraries name this locale differently, so the next name is tried only when the one
        // before gave nothing.
        locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
        if (l == static_cast<locale_t>(nullptr)) l = newlocale(LC_CTYPE_MASK, "C.utf8", static_cast<locale_t>(nullptr));
        if (l == static_cast<locale_t>(nullptr)) l = newlocale(LC_CTYPE_MASK, "en_US.UTF-8", static_cast<locale_t>(nullptr));
        return l;
    }();
    return locale;
}

}  // namespace

const char* UTF8_Next(const char* p) {
    if (*p == 0) return p;
    const int n = UTF8_CharBytes(static_cast<uint8_t>(*p));
    for (int k = 1; k < n; ++k) {
        // A cut-off character ends at the terminator: for E2 82 00 the step is 2 bytes, not 3, so
        // a loop cannot run past the text.
        if (p[k] == 0) return p + k;
    }
    return p + n;
}

uint32_t UTF8_DecodeChar(const char* p) {
    const uint8_t b0 = static_cast<uint8_t>(p[0]);
    const int n = UTF8_CharBytes(b0);
    if (n == 1) return b0;
    // Bytes missing at the end of the text count as zero bits.
    uint32_t tail[3] = {0, 0, 0};
    for (int k = 1; k < n; ++k) {
        const uint8_t b = static_cast<uint8_t>(p[k]);
        if (b == 0) break;
        // The top two bits are dropped unchecked, so a byte that is no continuation byte still
        // adds its low six bits.
        tail[k - 1] = b & 0x3Fu;
    }
    switch (n) {
        case 2: return (b0 & 0x1Fu) << 6 | tail[0];
        // E2 82 AC gives 0x2000 | 0x80 | 0x2C = 0x20AC.
        case 3: return (b0 & 0x0Fu) << 12 | tail[0] << 6 | tail[1];
        default: return (b0 & 0x07u) << 18 | tail[0] << 12 | tail[1] << 6 | tail[2];
    }
}

// At the terminator it returns 0 and leaves *p in place, so a loop may end on 0.
uint32_t UTF8_ReadChar(const char** p) {
    const uint32_t cp = UTF8_DecodeChar(*p);
    *p = UTF8_Next(*p);
    return cp;
}

// No terminating zero is written; a caller that builds a text must add it.
int UTF8_EncodeChar(char* buffer, uint32_t cp) {
    auto* out = reinterpret_cast<uint8_t*>(buffer);
    if (cp < 0x80) {
        out[0] = static_cast<uint8_t>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<uint8_t>(0xC0 | (cp >> 6));
        out[1] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = static_cast<uint8_t>(0xE0 | (cp >> 12));
        out[1] = static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
        return 3;
    }
    // The mask keeps 21 bits in all, so higher bits of cp are lost.
    out[0] = static_cast<uint8_t>(0xF0 | ((cp >> 18) & 0x07));
    out[1] = static_cast<uint8_t>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
    return 4;
}

void UTF8_WriteChar(char** p, uint32_t cp) { *p += UTF8_EncodeChar(*p, cp); }

int32_t UTF8_Length(const char* text) {
    int32_t n = 0;
    if (text == nullptr) return 0;
    for (const auto* p = reinterpret_cast<const uint8_t*>(text); *p != 0; ++p) {
        // A stray continuation byte is not counted: 41 80 has length 1, although UTF8_Next takes
        // two steps through it.
        if ((*p & 0xC0) != 0x80) ++n;
    }
    return n;
}

bool UTF8_IsWhitespace(const char* p) {
    const uint32_t c = UTF8_DecodeChar(p);
    if (c >= 0x09 && c <= 0x0D) return true;
    if (c >= 0x2000 && c <= 0x200D) return true;
    switch (c) {
        case 0x20: case 0x85: case 0xA0: case 0x1680: case 0x180E: case 0x2028: case 0x2029:
        case 0x202F: case 0x205F: case 0x2060: case 0x3000: case 0xFEFF:
            return true;
        default:
            return false;
    }
}

int32_t UTF8_CompareN(const char* a, const char* b, int32_t n) {
    for (int32_t k = 0; k < n; ++k) {
        const uint32_t ca = UTF8_DecodeChar(a);
        const uint32_t cb = UTF8_DecodeChar(b);
        if (ca != cb) return static_cast<int32_t>(ca) - static_cast<int32_t>(cb);
        // The characters were equal here, so the end of a ends the comparison before either
        // pointer moves on.
        if (*a == 0) break;
        a = UTF8_Next(a);
        b = UTF8_Next(b);
    }
    return 0;
}

int32_t UTF8_CompareNoCase(const char* a, const char* b) {
    for (;;) {
        const uint32_t ca = UTF8_DecodeChar(a);
        const uint32_t cb = UTF8_DecodeChar(b);
        if (UTF8_ToLower(ca & 0xFFFF) != UTF8_ToLower(cb & 0xFFFF)) {
            // The difference uses the unmapped code points: "a" against "B" gives 97 - 66 = 31.
            return static_cast<int32_t>(ca) - static_cast<int32_t>(cb);
        }
        if (*a == 0) return 0;
        a = UTF8_Next(a);
        // b may end first; the next comparison then sees its terminator.
        b = UTF8_Next(b);
    }
}

const char* UTF8_FindLastOf(const char* text, char c1, char c2) {
    const char* found = nullptr;
    // Stepping works only forwards, so the whole text is walked and the latest hit kept; text must
    // not be null.
    for (const char* p = text; *p != 0; p = UTF8_Next(p)) {
        if (*p == c1 || *p == c2) found = p;
    }
    return found;
}

uint32_t UTF8_ToLower(uint32_t cp) {
    if (cp >= 0x10000) return cp;
    const locale_t l = Utf8Locale();
    // Without a locale just A to Z change, 65 becoming 97; everything else comes back as it is.
    if (l == static_cast<locale_t>(nullptr)) return (cp >= 'A' && cp <= 'Z') ? cp + 32 : cp;
    return static_cast<uint32_t>(towlower_l(static_cast<wint_t>(cp), l));
}

uint32_t UTF8_ToUpper(uint32_t cp) {
    if (cp >= 0x10000) return cp;
    const locale_t l = Utf8Locale();
    if (l == static_cast<locale_t>(nullptr)) return (cp >= 'a' && cp <= 'z') ? cp - 32 : cp;
    return static_cast<uint32_t>(towupper_l(static_cast<wint_t>(cp), l));
}

bool UTF8_IsUpper(uint32_t cp) {
    if (cp >= 0x10000) return false;
    const locale_t l = Utf8Locale();
    if (l == static_cast<locale_t>(nullptr)) return cp >= 'A' && cp <= 'Z';
    return iswupper_l(static_cast<wint_t>(cp), l) != 0;
}

bool UTF8_IsLower(uint32_t cp) {
    if (cp >= 0x10000) return false;
    const locale_t l = Utf8Locale();
    if (l == static_cast<locale_t>(nullptr)) return cp >= 'a' && cp <= 'z';
    return iswlower_l(static_cast<wint_t>(cp), l) != 0;
}
