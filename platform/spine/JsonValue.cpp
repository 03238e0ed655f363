/*
 * Turns a span of JSON text into a tree of Value objects by recursive descent. Parse resets its
 * outputs and sets up a Reader, whose Val looks at the first character and hands over to Str, Num
 * or Literal, or calls itself for array elements and object members. These methods share one
 * cursor, p, which moves forward through the text, and they check it against end before reading,
 * so the text needs no terminating zero. A failure stores a message and returns false, and each
 * caller passes that false straight up.
 */
#include "platform/spine/JsonValue.h"

#include <cstdlib>
#include <cstring>
#include <locale.h>

namespace spine::json {

// Defined here, not inline in the class, because Member holds a Value and so is still incomplete
// where Value declares its vector of them.
Value::Value() = default;
Value::~Value() = default;
Value::Value(Value&&) noexcept = default;
Value& Value::operator=(Value&&) noexcept = default;

// Scans the members in text order, so the first of two equal keys wins: {"a":1,"a":2} yields 1 for
// "a". The pointer refers into this Value and is good only while its members stay unchanged.
const Value* Value::Get(std::string_view key) const {
    if (type != Type::Object) return nullptr;
    for (const auto& m : members)
        if (m.first == key) return &m.second;
    return nullptr;
}

namespace {

struct Reader {
    const char* p;
    const char* end;
    String& error;

    bool Fail(const char* what) {
        // Keeps the first message, which is the most specific one: after Hex4 reports "bad
        // escape", the "lone surrogate" that Str adds is dropped.
        if (error.empty()) error = what;
        return false;
    }
    void Skip() {
        while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')) ++p;
    }
    // Matches a prefix only. In [trueish] it accepts "true", and the array loop then rejects the
    // "i" that follows.
    bool Literal(const char* word) {
        size_t n = std::strlen(word);
        if (size_t(end - p) < n || std::memcmp(p, word, n) != 0) return Fail("invalid literal");
        p += n;
        return true;
    }
    // Puts the high bits in a lead byte and six bits in each byte after it. For example, 0x20AC
    // takes the three-byte branch and gives E2 82 AC.
    static void AppendUtf8(String& s, unsigned cp) {
        if (cp < 0x80) {
            s += char(cp);
        } else if (cp < 0x800) {
            s += char(0xC0 | (cp >> 6));
            s += char(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            s += char(0xE0 | (cp >> 12));
            s += char(0x80 | ((cp >> 6) & 0x3F));
            s += char(0x80 | (cp & 0x3F));
        } else {
            s += char(0xF0 | (cp >> 18));
            s += char(0x80 | ((cp >> 12) & 0x3F));
            s += char(0x80 | ((cp >> 6) & 0x3F));
            s += char(0x80 | (cp & 0x3F));
        }
    }
    bool Hex4(unsigned& out) {
        if (end - p < 4) return Fail("truncated escape");
        out = 0;
        for (int i = 0; i < 4; ++i) {
            char c = *p++;
            out <<= 4;
            if (c >= '0' && c <= '9') out |= unsigned(c - '0');
            else if (c >= 'a' && c <= 'f') out |= unsigned(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') out |= unsigned(c - 'A' + 10);
            else return Fail("bad escape");
        }
        return true;
    }
    // Expects p on the opening quote and appends to out without clearing it, so callers pass an
    // empty string.
    bool Str(String& out) {
        ++p;  // opening quote
        while (true) {
            if (p >= end) return Fail("unterminated string");
            char c = *p++;
            if (c == '"') return true;
            // The cast matters where char is signed: bytes of 0x80 and up, as in UTF-8 text, would
            // be negative and count as control characters.
            if (static_cast<unsigned char>(c) < 0x20) return Fail("control character in string");
            if (c != '\\') {
                out += c;
                continue;
            }
            if (p >= end) return Fail("unterminated string");
            char e = *p++;
            switch (e) {
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case '/': out += '/'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u': {
                    unsigned cp = 0;
                    if (!Hex4(cp)) return false;
                    if (cp >= 0xD800 && cp < 0xDC00) {
                        unsigned lo = 0;
                        if (end - p < 2 || p[0] != '\\' || p[1] != 'u') return Fail("lone surrogate");
                        p += 2;
                        if (!Hex4(lo) || lo < 0xDC00 || lo > 0xDFFF) return Fail("lone surrogate");
                        // Each half of the pair carries ten bits. D83D followed by DE00 gives
                        // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
                        return Fail("lone surrogate");
                    }
                    AppendUtf8(out, cp);
                    break;
                }
                default: return Fail("bad escape");
            }
        }
    }
    // Checks the JSON grammar by hand first, since strtod alone would also take forms such as hex,
    // "inf" or leading spaces.
    bool Num(double& out) {
        const char* s = p;
        if (p < end && *p == '-') ++p;
        if (p >= end || !(*p >= '0' && *p <= '9')) return Fail("bad number");
        // A leading zero ends the integer part, so 012 stops after the 0 and the caller rejects
        // the "12" left over.
        if (*p == '0') ++p;
        else
            while (p < end && *p >= '0' && *p <= '9') ++p;
        if (p < end && *p == '.') {
            ++p;
            if (p >= end || !(*p >= '0' && *p <= '9')) return Fail("bad number");
            while (p < end && *p >= '0' && *p <= '9') ++p;
        }
        if (p < end && (*p == 'e' || *p == 'E')) {
            ++p;
            if (p < end && (*p == '+' || *p == '-')) ++p;
            if (p >= end || !(*p >= '0' && *p <= '9')) return Fail("bad number");
            while (p < end && *p >= '0' && *p <= '9') ++p;
        }
        if (p - s > 64) return Fail("number too long");
        // strtod_l needs a terminated string, hence the copy. The limit of 64 characters leaves
        // room for the zero.
        char buf[72];
        std::memcpy(buf, s, size_t(p - s));
        buf[p - s] = 0;
        // The C locale's decimal point whatever the process locale is.
        static locale_t c = newlocale(LC_NUMERIC_MASK, "C", nullptr);
        out = strtod_l(buf, nullptr, c);
        return true;
    }
    // Expects v freshly constructed: "null" and "false" rely on the default type and boolean. The
    // outermost value has depth 0, so 33 nested arrays pass and a 34th fails, which bounds the
    // recursion.
    bool Val(Value& v, int depth) {
        if (depth > kMaxDepth) return Fail("nesting too deep");
        Skip();
        if (p >= end) return Fail("unexpected end of text");
        switch (*p) {
            case '{': {
                v.type = Type::Object;
                ++p;
                Skip();
                // The empty object is handled before the loop because the loop demands a name on
                // every round; that is also what rejects a trailing comma.
                if (p < end && *p == '}') {
                    ++p;
                    return true;
                }
                while (true) {
                    Skip();
                    if (p >= end || *p != '"') return Fail("expected a member name");
                    // The member is added first and filled in place. The recursion grows only the
                    // new value's own vectors, so the reference from back() stays valid.
                    v.members.emplace_back();
                    if (!Str(v.members.back().first)) return false;
                    Skip();
                    if (p >= end || *p != ':') return Fail("expected ':'");
                    ++p;
                    if (!Val(v.members.back().second, depth + 1)) return false;
                    Skip();
                    if (p < end && *p == ',') {
                        ++p;
                        continue;
                    }
                    if (p < end && *p == '}') {
                        ++p;
                        return true;
                    }
                    return Fail("expected ',' or '}'");
                }
            }
            case '[': {
                v.type = Type::Array;
                ++p;
                Skip();
                if (p < end && *p == ']') {
                    ++p;
                    return true;
                }
                while (true) {
                    v.items.emplace_back();
                    if (!Val(v.items.back(), depth + 1)) return false;
                    Skip();
                    if (p < end && *p == ',') {
                        ++p;
                        continue;
                    }
                    if (p < end && *p == ']') {
                        ++p;
                        return true;
                    }
                    return Fail("expected ',' or ']'");
                }
            }
            case '"': v.type = Type::String; return Str(v.string);
            case 't': v.type = Type::Bool; v.boolean = true; return Literal("true");
            case 'f': v.type = Type::Bool; return Literal("false");
            case 'n': return Literal("null");
            default: v.type = Type::Number; return Num(v.number);
        }
    }
};

}  // namespace

bool Parse(const char* text, size_t length, Value& out, String& error) {
    // Old content is dropped up front. After a failure, out may hold the part of the tree read so
    // far.
    out = Value();
    error.clear();
    if (text == nullptr) return (error = "no text", false);
    Reader r{text, text + length, error};
    if (!r.Val(out, 0)) return false;
    r.Skip();
    // Val stops right after one value, so "1 2" is caught here, while trailing white space has
    // been skipped.
    if (r.p != r.end) return (error = "text after the value", false);
    return true;
}

}  // namespace spine::json
