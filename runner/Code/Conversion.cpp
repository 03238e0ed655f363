/*
 * Converts script values to reals, integers, booleans, pointers, hashes and printable text, parses
 * numbers out of text, and writes values to binary records and reads them back. The RValue_To
 * functions switch on the value's kind; strings go through the String_Parse functions, which share
 * the digit readers and the g_StrictNumberParsing switch, and kinds with no sensible result end in
 * Error_Raise. Printing recurses through AppendValue, which grows one caller-owned buffer. It
 * shares g_PrintNestingLevel, which decides quoting, and g_PrintSet, which stops cycles, with any
 * printing started from a "toString" method. Records are read back with the alignment they were
 * written with, because padding depends on the offset in the buffer.
 */
#include "runner/Code/Conversion.h"

#include <zlib.h>

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstring>
#include <locale.h>

#include "runner/Code/Console.h"
#include "runner/Code/Array.h"
#include "runner/Code/Error.h"
#include "runner/Code/ScriptCall.h"
#include "runner/Object/Instance.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Variable/GCArrayThing.h"
#include "runner/Variable/JSObject.h"
#include "runner/Variable/QXObjectBase.h"
#include "runner/Variable/VariableAccess.h"

// --- handle types ------------------------------------------------------------

const RefTypeRow RefTypeTable[kRefTypeCount] = {
    {"instance", 0x04000001},
    {"ds_list", 0x02000001},
    {"ds_map", 0x02000002},
    {"ds_grid", 0x02000004},
    {"ds_queue", 0x02000008},
    {"ds_stack", 0x02000010},
    {"ds_priority", 0x02000020},
    {"object", 0x01000000},
    {"sprite", 0x01000001},
    {"sound", 0x01000002},
    {"room", 0x01000003},
    {"path", 0x01000004},
    {"script", 0x01000005},
    {"font", 0x01000006},
    {"timeline", 0x01000007},
    {"shader", 0x01000008},
    {"sequence", 0x01000009},
    {"animcurve", 0x0100000A},
    {"particle_system_resource", 0x0100000B},
    {"dbgref", 0x04000002},
    {"particle_system_instance", 0x04000004},
    {"particle_emitter", 0x04000008},
    {"particle_type", 0x04000010},
    {"buffer", 0x08000001},
    {"vertex_buffer", 0x08000002},
    {"vertex_format", 0x08000003},
    {"surface", 0x08000004},
    {"time_source", 0x08000005},
    {"layer", 0x08000006},
    {"flexpanel", 0x08000007},
    {"tilemap", 0x0100000C},
    {"tileset", 0x0100000D},
};

// Codes are compared whole, so a code with the right class byte but a number the table lacks also
// gives "unknown".
const char* Ref_TypeName(uint32_t code) {
    for (const RefTypeRow& row : RefTypeTable)
        if (row.code == code) return row.name;
    return "unknown";
}

// The match is exact and case-sensitive. The codes in the table all fit a positive int32, so -1
// cannot be mistaken for one of them.
int32_t Ref_TypeFromName(const char* name) {
    for (const RefTypeRow& row : RefTypeTable)
        if (std::strcmp(row.name, name) == 0) return static_cast<int32_t>(row.code);
    return -1;
}

namespace conversion_hooks {
// While this is null, asset refs print their index instead of a name.
AssetNameFn g_AssetName = nullptr;
}  // namespace conversion_hooks

void Conversion_SetAssetNameHook(AssetNameFn name) { conversion_hooks::g_AssetName = name; }

// An object value yields its own pointer, which may be null. Numeric kinds and two kinds of ref
// are taken as an id and looked up; strings, arrays, undefined and the rest give null without
// raising an error.
QXObjectBase* RValue_ResolveObject(const RValue* v) {
    switch (RValue_Kind(v)) {
        case VALUE_OBJECT: return v->pObj;
        case VALUE_NUMBER:
        case VALUE_INT32:
        case VALUE_INT64:
        case VALUE_BOOL: break;
        case VALUE_REF: {
            const uint32_t code = RValue_RefType(v);
            // Only object and instance refs name something Instance_FindByIdOrObject can look up.
            // A sprite ref with index 3 must stop here, or it would be looked up as object or
            // instance 3.
            if (code != kRefTypeAssetBase + 0 && code != kRefTypeInstance) return nullptr;
            break;
        }
        default: return nullptr;
    }
    // Only numeric kinds and refs get here, so the conversion has no text to parse. A real is cut
    // toward zero: 100003.9 looks up 100003.
    return reinterpret_cast<QXObjectBase*>(Instance_FindByIdOrObject(static_cast<int32_t>(RValue_ToInt64(v))));
}

// --- helpers -------------------------------------------------------------------

namespace {

// Indexed directly by value kind, so the order must follow the kind numbers. RValue_KindName
// checks the range before it indexes.
const char* const kKindNames[16] = {
    "number", "string", "array", "ptr",   "vec3", "undefined", "struct", "int32",
    "vec4",   "vec44",  "int64", "accessor", "null", "bool",    "iterator", "ref",
};

// Toward zero; NaN and values outside the int32 range give INT32_MIN.
int32_t DoubleToInt32(double d) {
    // The test is negated so that NaN, which fails every comparison, takes this return. The lower
    // bound lies one below INT32_MIN because -2147483648.5 still truncates to a valid -2147483648.
    // Casting a value outside the range would be undefined behaviour.
    if (!(d > -2147483649.0 && d < 2147483648.0)) return INT32_MIN;
    return static_cast<int32_t>(d);
}

// Toward zero; NaN and finite values outside the int64 range give INT64_MIN.
int64_t DoubleToInt64Bits(double d) {
    // Both bounds are powers of two that a double holds exactly. The upper one is excluded because
    // INT64_MAX itself has no double; the nearest is 2^63, which is already out of range.
    if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) return INT64_MIN;
    return static_cast<int64_t>(d);
}

// Toward zero to 64 bits, keeping the low 32: the truncation of a 64-bit
// conversion, so values outside the int64 range and NaN give 0.
uint32_t DoubleToLow32(double d) {
    // 4294967297.0 gives 1 and -1.0 gives 0xFFFFFFFF. The zero for NaN comes from INT64_MIN, whose
    // low 32 bits are clear.
    return static_cast<uint32_t>(static_cast<uint64_t>(DoubleToInt64Bits(d)));
}

// The range from tab to carriage return also takes in line feed, vertical tab and form feed.
bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// 99 is larger than any base used here, so the callers' "digit < base" test also ends a run at the
// terminating zero.
int DigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    return 99;
}

// The C library's integer conversion in the C locale: white space, a sign,
// "0x" for base 16, digits. limit is the largest magnitude of the result type
// (saturating there on overflow); for an unsigned conversion a '-' negates
// modulo the type's range. *end stays at text when no digit was read.
uint64_t ReadInteger(const char* text, int base, uint64_t limit, bool isSigned, const char** end,
                     bool* negative, bool* overflowed) {
    // The sign and the overflow come back separately from the magnitude, so ReadUnsigned and
    // ReadSigned can each apply their own rule for negation.
    const char* p = text;
    while (IsSpace(*p)) ++p;
    bool neg = false;
    if (*p == '+' || *p == '-') neg = *p++ == '-';
    // The prefix is skipped only when a hex digit follows it. In "0xg" the number is the leading 0
    // and *end stops at the 'x'.
    if (base == 16 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && DigitValue(p[2]) < 16) p += 2;
    const char* digits = p;
    uint64_t value = 0;
    bool overflow = false;
    // A signed conversion may reach one more below zero than above it.
    const uint64_t magnitudeLimit = isSigned && neg ? limit + 1 : limit;
    // After an overflow the loop goes on without computing, so *end still lands behind the last
    // digit and the caller does not take the rest for trailing text.
    for (int d; (d = DigitValue(*p)) < base; ++p) {
        if (overflow) continue;
        // The division tests value * base + d against the limit without computing a product that
        // could wrap. For a positive int32 in base 10 with value 214748364, digit 7 gives
        // (2147483647 - 7) / 10 = 214748364 and passes, while digit 8 gives 214748363 and
        // overflows.
        if (value > (magnitudeLimit - d) / base) {
            overflow = true;
            value = magnitudeLimit;
        } else {
            value = value * base + d;
        }
    }
    *negative = neg;
    *overflowed = overflow;
    // White space or a sign alone is not a number. Resetting *end to text is how callers tell
    // "nothing read" from a real zero.
    if (p == digits) {
        *end = text;
        return 0;
    }
    *end = p;
    // A signed overflow falls through with the saturated magnitude, which ReadSigned then negates
    // if needed.
    if (overflow && !isSigned) return limit;  // unsigned saturation ignores the sign
    return value;
}

// With bits32, "-1" becomes 0xFFFFFFFF. After an overflow the sign is ignored, so "-5000000000"
// also gives 0xFFFFFFFF.
uint64_t ReadUnsigned(const char* text, int base, bool bits32, const char** end) {
    bool neg, overflow;
    const uint64_t limit = bits32 ? 0xFFFFFFFFull : ~0ull;
    uint64_t v = ReadInteger(text, base, limit, false, end, &neg, &overflow);
    if (neg && !overflow) v = (0 - v) & limit;
    return v;
}

// The negation is done on the unsigned value, so a magnitude of 2^63 becomes INT64_MIN without
// signed overflow.
int64_t ReadSigned(const char* text, int base, bool bits32, const char** end) {
    bool neg, overflow;
    const uint64_t limit = bits32 ? 0x7FFFFFFFull : 0x7FFFFFFFFFFFFFFFull;
    uint64_t v = ReadInteger(text, base, limit, true, end, &neg, &overflow);
    return neg ? static_cast<int64_t>(0 - v) : static_cast<int64_t>(v);
}

// Whether c continues a digit group after a separator.
bool ContinuesGroup(char c, int base) {
    // In base 16 only 0-9 and the capitals A-F can open a group after a separator, whereas the
    // first group accepts both cases.
    if (base == 16) return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
    return DigitValue(c) < base;
}

// Digit groups joined by '_' in 64-bit integers (wrapping on overflow).
uint64_t ReadGroups64(const char* text, int base, const char** end) {
    // The first group is read as unsigned, so it may carry a sign or use all 64 bits; "-1" wraps
    // to all ones and becomes -1 again in the caller's signed cast.
    uint64_t value = ReadUnsigned(text, base, false, end);
    if (*end == text) return value;
    const char* p = *end;
    // Several underscores in a row count as one separator. Trailing ones are consumed too, so "5_"
    // is read to its end and passes a strict check.
    while (*p == '_') {
        while (*p == '_') ++p;
        if (!ContinuesGroup(*p, base)) break;
        const char* runEnd;
        const uint64_t run = static_cast<uint64_t>(ReadSigned(p, base, false, &runEnd));
        uint64_t scale = 1;
        // The scale follows the number of characters in the group, not its value, so leading zeros
        // count: "1_000" is 1 * 1000 + 0 and "12_05" is 12 * 100 + 5 = 1205.
        for (const char* c = p; c < runEnd; ++c) scale *= static_cast<uint64_t>(base);
        value = value * scale + run;
        p = runEnd;
    }
    *end = p;
    return value;
}

// The same in 32 bits: each step computed in double precision and truncated.
uint32_t ReadGroups32(const char* text, int base, const char** end) {
    // The first group saturates at 0xFFFFFFFF, while the later steps keep the low 32 bits of the
    // result.
    uint32_t value = static_cast<uint32_t>(ReadUnsigned(text, base, true, end));
    if (*end == text) return value;
    const char* p = *end;
    while (*p == '_') {
        while (*p == '_') ++p;
        if (!ContinuesGroup(*p, base)) break;
        const char* runEnd;
        const int64_t run = ReadSigned(p, base, true, &runEnd);
        // For "4_294_967_297" the value goes 4, 4294, 4294967 and then 4294967297.0, whose low 32
        // bits leave 1.
        const double scaled = static_cast<double>(value) *
                              std::pow(static_cast<double>(base), static_cast<double>(runEnd - p));
        value = DoubleToLow32(scaled + static_cast<double>(run));
        p = runEnd;
    }
    *end = p;
    return value;
}

locale_t CLocale() {
    // Created once, on first use, and kept for the life of the program. Passing it explicitly
    // keeps '.' as the decimal point whatever setlocale has selected.
    static locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
}

// The standard decimal conversion: white space, a sign, digits with an
// optional fraction and exponent, or inf, infinity and nan in any case.
// Hexadecimal floating-point text is not read (only its leading 0).
double ReadDecimal(const char* text, const char** end) {
    const char* p = text;
    while (IsSpace(*p)) ++p;
    const bool neg = *p == '-';
    if (*p == '+' || *p == '-') ++p;
    // The C library's strtod would read "0x1p3" as hexadecimal, so this case is settled before the
    // call. Only the 0 counts and *end stops at the 'x', which makes "-0x10" fail in strict mode.
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        *end = p + 1;
        return neg ? -0.0 : 0.0;
    }
    char* e;
    // The call gets the whole text, not p, because strtod skips white space and sign itself and
    // sets e back to text when it finds no number.
    const double d = strtod_l(text, &e, CLocale());
    *end = e;
    return d;
}

// The base a "0b" or "0x" prefix selects, or 0.
int PrefixBase(const char* text) {
    // The prefix must be lower case and stand at the very start: " 0x10", "-0x10" and "0X10" all
    // give 0 and are read as decimal. Each character is tested only after the one before it
    // matched, so short texts are not read past their terminator.
    if (text[0] != '0') return 0;
    if (text[1] == 'b') return 2;
    if (text[1] == 'x') return 16;
    return 0;
}

// In strict mode the whole text must be used up, so "12abc" and "12 " are refused. Otherwise
// whatever follows the number is ignored and both give 12.
bool Accept(const char* end) { return !g_StrictNumberParsing || *end == '\0'; }

// Folds only the ASCII letters, independent of the locale. The final comparison holds only when
// both texts end together, so "tru" does not match "true".
bool EqualsIgnoringCase(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b) {
        char x = *a, y = *b;
        if (x >= 'A' && x <= 'Z') x += 'a' - 'A';
        if (y >= 'A' && y <= 'Z') y += 'a' - 'A';
        if (x != y) return false;
    }
    return *a == *b;
}

}  // namespace

// --- parsing -------------------------------------------------------------------

bool g_StrictNumberParsing = true;

// Tries a "0b" or "0x" prefix, then a decimal number, then a number directly after "ref ". *out is
// written even when the result is false, so callers must go by the return value.
bool String_ParseReal(const char* text, double* out) {
    // Prefixed texts are read as 64-bit integers and reinterpreted as signed before the conversion
    // to double: sixteen F digits after "0x" give -1.0.
    if (const int base = PrefixBase(text)) {
        const char* end;
        *out = static_cast<double>(static_cast<int64_t>(ReadGroups64(text + 2, base, &end)));
        // A bare "0x" or "0b" has no digits, leaves end at text + 2 and is refused.
        return end != text + 2 && Accept(end);
    }
    const char* end;
    *out = ReadDecimal(text, &end);
    if (end != text) return Accept(end);
    // Reached only when no decimal number could be read at the start, so a plain number never pays
    // for this test. "ref 12" gives 12.
    if (std::strncmp(text, "ref ", 4) != 0) return false;
    *out = ReadDecimal(text + 4, &end);
    return end != text + 4 && Accept(end);
}

// Reads whole numbers only, so in strict mode "3.5" is refused at the '.'. Underscore groups work
// here without a prefix: "1_000" is 1000, while String_ParseReal stops at the underscore.
bool String_ParseInt64(const char* text, int64_t* out) {
    const int prefix = PrefixBase(text);
    const char* start = prefix ? text + 2 : text;
    const char* end;
    *out = static_cast<int64_t>(ReadGroups64(start, prefix ? prefix : 10, &end));
    return end != start && Accept(end);
}

// The unsigned 32-bit result is reinterpreted as signed, so "4294967295" and "-1" both give -1.
bool String_ParseInt32(const char* text, int32_t* out) {
    const int prefix = PrefixBase(text);
    const char* start = prefix ? text + 2 : text;
    const char* end;
    *out = static_cast<int32_t>(ReadGroups32(start, prefix ? prefix : 10, &end));
    return end != start && Accept(end);
}

// Numbers are tried first and count as true above 0.5, so "1" is true and "0.5" is false. The
// words are compared only when that fails, and *out is left alone when nothing matches.
bool String_ParseBool(const char* text, bool* out) {
    double d;
    if (String_ParseReal(text, &d)) {
        *out = d > 0.5;
        return true;
    }
    if (EqualsIgnoringCase(text, "true")) {
        *out = true;
        return true;
    }
    if (EqualsIgnoringCase(text, "false")) {
        *out = false;
        return true;
    }
    return false;
}

// --- conversions -----------------------------------------------------------------
//
// A room instance (object kind 1) converts to its id.

namespace conversion_cpp {
// The id of an object value's room instance; false for any other value.
inline bool InstanceIdOf(const RValue* v, int32_t* id) {
    // Instance_Of gives null for objects that are not room instances. Plain structs and methods
    // therefore report false here, and the numeric conversions raise an error for them.
    if (RValue_Kind(v) != VALUE_OBJECT) return false;
    const CInstance* i = Instance_Of(v->pObj);
    if (i == nullptr) return false;
    *id = i->id;
    return true;
}
}  // namespace conversion_cpp

// The names go into error messages. Methods are objects too, so they are picked out before the
// table, which would call them "struct".
const char* RValue_KindName(const RValue* v) {
    const uint32_t kind = RValue_Kind(v);
    if (kind > 15) return "unknown";
    if (kind == VALUE_OBJECT && v->pObj != nullptr && v->pObj->kind == OBJECT_KIND_SCRIPTREF) return "method";
    return kKindNames[kind];
}

// The return after each Error_Raise matters only if that call comes back; it then supplies a
// harmless zero.
double RValue_ToReal(const RValue* v) {
    switch (RValue_Kind(v)) {
        case VALUE_NUMBER:
        case VALUE_BOOL:
            return v->val;
        case VALUE_STRING: {
            const char* text = RValue_StringText(v);
            // A string value without text converts to 0 quietly, whereas an empty text holds no
            // number and raises the error below.
            if (text == nullptr) return 0.0;
            double d = 0.0;
            if (!String_ParseReal(text, &d)) Error_Raise("unable to convert string \"%s\" to number", text);
            return d;
        }
        case VALUE_INT32:
            return static_cast<double>(v->v32);
        case VALUE_INT64:
            return static_cast<double>(v->v64);
        case VALUE_REF:
            // Only the index of a ref takes part. Its type is dropped, so a sprite ref and a sound
            // ref with the same index convert to the same number.
            return static_cast<double>(RValue_RefIndex(v));
        case VALUE_UNSET:
            Error_Raise("REAL argument is unset");
            return 0.0;
        default:
            // Objects land in this default case. A room instance gives its id; other structs,
            // arrays, undefined and null raise the error with their kind name.
            if (int32_t id; conversion_cpp::InstanceIdOf(v, &id)) return double(id);
            Error_Raise("REAL argument incorrect type %s", RValue_KindName(v));
            return 0.0;
    }
}

// Text is parsed as an integer, not as a real that is then cut, so "3.7" raises an error in strict
// mode while the real 3.7 gives 3.
int32_t RValue_ToInt32(const RValue* v) {
    switch (RValue_Kind(v)) {
        case VALUE_NUMBER:
        case VALUE_BOOL:
            return DoubleToInt32(v->val);
        case VALUE_STRING: {
            const char* text = RValue_StringText(v);
            if (text == nullptr) return 0;
            int32_t i = 0;
            if (!String_ParseInt32(text, &i)) Error_Raise("unable to convert string \"%s\" to integer", text);
            return i;
        }
        case VALUE_ARRAY:
            Error_Raise("I32 argument is array");
            return 0;
        case VALUE_PTR:
        case VALUE_INT64:
            // 64-bit values keep their low 32 bits, so 4294967297 gives 1. A real of the same size
            // goes through DoubleToInt32 and gives INT32_MIN instead.
            return static_cast<int32_t>(static_cast<uint32_t>(v->v64));
        case VALUE_UNDEFINED:
            Error_Raise("I32 argument is undefined");
            return 0;
        case VALUE_INT32:
            return v->v32;
        case VALUE_REF:
            return RValue_RefIndex(v);
        case VALUE_UNSET:
            Error_Raise("I32 argument is unset");
            return 0;
        default:
            if (int32_t id; conversion_cpp::InstanceIdOf(v, &id)) return id;
            Error_Raise("I32 argument incorrect type %d", static_cast<int>(RValue_Kind(v)));
            return 0;
    }
}

int64_t RValue_ToInt64(const RValue* v) {
    switch (RValue_Kind(v)) {
        case VALUE_NUMBER:
        case VALUE_BOOL: {
            const double d = v->val;
            // NaN and the infinities are settled first because DoubleToInt64Bits would turn all
            // three into INT64_MIN. Finite values beyond the range, such as 1e300, still give
            // INT64_MIN whatever their sign.
            if (std::isnan(d)) return 0;
            if (std::isinf(d)) return d > 0 ? INT64_MAX : INT64_MIN;
            return DoubleToInt64Bits(d);
        }
        case VALUE_STRING: {
            const char* text = RValue_StringText(v);
            if (text == nullptr) return 0;
            int64_t i = 0;
            if (!String_ParseInt64(text, &i)) Error_Raise("unable to convert string \"%s\" to int64", text);
            return i;
        }
        case VALUE_ARRAY:
            Error_Raise("INT64 argument is array");
            return 0;
        case VALUE_PTR:
        case VALUE_INT64:
            return v->v64;
        case VALUE_UNDEFINED:
            Error_Raise("I64 argument is undefined");
            return 0;
        case VALUE_INT32:
            return v->v32;
        case VALUE_REF:
            return RValue_RefIndex(v);
        case VALUE_UNSET:
            Error_Raise("I64 argument is unset");
            return 0;
        default:
            if (int32_t id; conversion_cpp::InstanceIdOf(v, &id)) return id;
            Error_Raise("I64 argument incorrect type %d", static_cast<int>(RValue_Kind(v)));
            return 0;
    }
}

// True means greater than zero for integers and refs and greater than 0.5 for reals, so negative
// numbers are false: -1 converts to false.
bool RValue_ToBool(const RValue* v) {
    switch (RValue_Kind(v)) {
        case VALUE_NUMBER:
        case VALUE_BOOL:
            return v->val > 0.5;
        case VALUE_STRING: {
            const char* text = RValue_StringText(v);
            if (text == nullptr) return false;
            bool b = false;
            if (!String_ParseBool(text, &b)) Error_Raise("unable to convert string \"%s\" to bool", text);
            return b;
        }
        case VALUE_ARRAY:
            Error_Raise("bool argument is array");
            return false;
        case VALUE_PTR:
        case VALUE_OBJECT:
            // Objects are judged by their pointer alone, so any struct, method or instance is true
            // and no id is looked up.
            return v->ptr != nullptr;
        // Undefined is simply false here, while the other numeric conversions raise an error for
        // it.
        case VALUE_UNDEFINED:
            return false;
        case VALUE_INT32:
            return v->v32 > 0;
        case VALUE_INT64:
            return v->v64 > 0;
        case VALUE_REF:
            return RValue_RefIndex(v) > 0;
        case VALUE_UNSET:
            Error_Raise("bool argument is unset");
            return false;
        default:
            Error_Raise("bool argument incorrect type %d", static_cast<int>(RValue_Kind(v)));
            return false;
    }
}

// Arrays and objects are accepted here, unlike in the integer conversions, and give the address
// they hold.
int64_t RValue_ToPointer(const RValue* v) {
    switch (RValue_Kind(v)) {
        case VALUE_NUMBER:
        case VALUE_BOOL:
            return DoubleToInt64Bits(v->val);
        case VALUE_STRING: {
            const char* text = RValue_StringText(v);
            if (text == nullptr) return 0;
            const char* end;
            // Text is read as hexadecimal with or without "0x", so "1F" and "0x1F" both give 31.
            // The end is not checked: reading stops at the first other character, and text without
            // digits gives 0.
            return ReadSigned(text, 16, false, &end);
        }
        case VALUE_ARRAY:
        case VALUE_PTR:
        case VALUE_OBJECT:
        case VALUE_INT64:
            return v->v64;
        case VALUE_UNDEFINED:
            Error_Raise("PTR argument is undefined");
            return 0;
        case VALUE_INT32:
            return v->v32;
        case VALUE_REF:
            return RValue_RefIndex(v);
        case VALUE_UNSET:
            Error_Raise("PTR argument is unset");
            return 0;
        default:
            Error_Raise("PTR argument incorrect type %d", static_cast<int>(RValue_Kind(v)));
            return 0;
    }
}

// Filled by CRC32_InitTable; its built flag is what the lookup helper tests before handing out the
// entries.
CRC32Table g_CRC32Table;

// Does nothing once the table stands, so repeated calls cost one test. The flag is set after the
// last entry is written.
void CRC32_InitTable() {
    if (g_CRC32Table.built) return;
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        // The bit-by-bit form of the reflected CRC-32 polynomial, one step for each of the eight
        // bits. Entry 128 is shifted right seven times to 1, and the eighth step turns that into
        // 0xEDB88320.
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        g_CRC32Table.entry[i] = c;
    }
    g_CRC32Table.built = true;
}

namespace conversion_crc {

// Start-up builds the table before any caller can reach the routines; code
// that runs earlier (static initialisers, tests) still gets the right value.
inline const uint32_t* Table() {
    if (!g_CRC32Table.built) [[unlikely]] CRC32_InitTable();
    return g_CRC32Table.entry;
}

}  // namespace conversion_crc

// Returns the raw register without the final inversion of the usual CRC-32, so the result is the
// bitwise complement of what zlib's crc32 gives for the same bytes. A null text and an empty one
// both give 0xFFFFFFFF.
uint32_t CRC32_CalcString(const char* text) {
    uint32_t crc = 0xFFFFFFFFu;
    if (text == nullptr) return crc;
    const uint32_t* table = conversion_crc::Table();
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
        crc = table[(crc ^ *p) & 0xFF] ^ (crc >> 8);
    return crc;
}

uint32_t CRC32_Calc(const void* data, int32_t length) {
    // Catches negative lengths before the cast to size_t would turn them into huge ones, and gives
    // the same value as empty data.
    if (length < 1) return 0xFFFFFFFFu;
    return CRC32_Update(0xFFFFFFFFu, data, static_cast<size_t>(length));
}

// Takes and returns the raw register, so data can be fed in pieces: start with 0xFFFFFFFF and pass
// each result to the next call. Both paths must give identical results, since the length alone
// decides which one runs.
uint32_t CRC32_Update(uint32_t crc, const void* data, size_t n) {
    const unsigned char* p = static_cast<const unsigned char*>(data);
    // Long runs go to zlib's crc32, many times faster than the byte loop; it
    // works on the inverted register.
    if (n >= 64) {
        // zlib inverts the register on entry and again on exit. Complementing it here and on
        // return cancels both, so the result matches the table loop.
        crc = ~crc;
        while (n > 0) {
            // zlib takes its length as a uInt, which can be narrower than size_t, so longer data
            // goes in pieces of at most 1 GiB.
            const uInt chunk = n > 0x40000000u ? 0x40000000u : static_cast<uInt>(n);
            crc = static_cast<uint32_t>(crc32(crc, p, chunk));
            p += chunk;
            n -= chunk;
        }
        return ~crc;
    }
    const uint32_t* table = conversion_crc::Table();
    for (size_t i = 0; i < n; ++i) crc = table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return crc;
}

// Numbers hash by their stored bits, not by their value: the real 1.0 gives 0x3FF0000000000000
// while the int32 1 gives 1. A string without text gives 0, which differs from the 0xFFFFFFFF of
// an empty text.
int64_t RValue_ToHash(const RValue* v) {
    switch (RValue_Kind(v)) {
        case VALUE_STRING:
            return v->pRefString != nullptr ? CRC32_CalcString(RefCountedString_Text(v->pRefString)) : 0;
        case VALUE_UNDEFINED:
            return 1;
        case VALUE_INT32:
            return v->v32;
        case VALUE_UNSET:
            Error_Raise("HASH argument is unset");
            return v->v64;
        default:
            return v->v64;
    }
}

uint32_t RValue_ToKey32(const RValue* v) {
    switch (RValue_Kind(v)) {
        case VALUE_NUMBER:
            // Unlike RValue_ToHash, this cuts a real toward zero, so 1.0, 1.9 and the int64 1
            // share the key 1. Equal keys therefore do not prove equal values.
            return DoubleToLow32(v->val);
        case VALUE_STRING:
            return v->pRefString != nullptr ? CRC32_CalcString(RefCountedString_Text(v->pRefString)) : 0;
        case VALUE_ARRAY:
            // An array is keyed by the low half of its item block's address, not by its contents,
            // so the key changes when that block moves.
            return v->pRefArray != nullptr
                       ? static_cast<uint32_t>(reinterpret_cast<uintptr_t>(v->pRefArray->items))
                       : 0;
        case VALUE_UNDEFINED:
            return 1;
        case VALUE_UNSET:
            Error_Raise("HASH argument is unset");
            return static_cast<uint32_t>(v->v64);
        default:
            return static_cast<uint32_t>(v->v64);
    }
}

// --- text form ---------------------------------------------------------------------

int g_PrintNestingLevel = 0;

namespace {

// Sorted addresses of the containers being printed.
struct PrintSet {
    const void** items;
    int32_t count;
    int32_t capacity;
};
// Shared by all printing in progress, including printing started inside a "toString" method. That
// is how a cycle running through script code is noticed.
PrintSet g_PrintSet;

// Index of the first entry not below p.
int32_t PrintSet_LowerBound(const void* p) {
    // Returns count when every entry is below p, so the result serves both as a lookup position
    // and as an insertion point. With entries at addresses 10 and 30, looking for 20 gives 1.
    int32_t lo = 0, hi = g_PrintSet.count;
    while (lo < hi) {
        const int32_t mid = (lo + hi) / 2;
        if (g_PrintSet.items[mid] < p) lo = mid + 1;
        else hi = mid;
    }
    return lo;
}

}  // namespace

// The position may be one past the last entry, so the bound is tested before the entry is read.
bool PrintSet_Contains(const void* p) {
    const int32_t i = PrintSet_LowerBound(p);
    return i < g_PrintSet.count && g_PrintSet.items[i] == p;
}

// Does not look for duplicates. The printing code asks PrintSet_Contains first, so an address is
// entered once and a single removal clears it.
void PrintSet_Add(const void* p) {
    if (g_PrintSet.count == g_PrintSet.capacity) {
        // Capacity grows 10, 15, 22, 33. The first allocation goes through the same call with a
        // null block.
        const int32_t capacity = g_PrintSet.capacity == 0 ? 10 : g_PrintSet.capacity + g_PrintSet.capacity / 2;
        auto* items = static_cast<const void**>(VN_REALLOC(g_PrintSet.items, capacity * sizeof(void*), false));
        // The old block and its entries stay in use when growing fails; p is then not entered.
        if (items == nullptr) return;
        g_PrintSet.items = items;
        g_PrintSet.capacity = capacity;
    }
    const int32_t i = PrintSet_LowerBound(p);
    // The ranges overlap, so this has to be memmove. The position is found after any growth, and
    // the shift opens the gap that keeps the entries sorted.
    std::memmove(g_PrintSet.items + i + 1, g_PrintSet.items + i, (g_PrintSet.count - i) * sizeof(void*));
    g_PrintSet.items[i] = p;
    ++g_PrintSet.count;
}

// Only the address is compared and nothing is read through p. An address not in the set is
// reported on the error console and the set stays as it is.
void PrintSet_Remove(const void* p) {
    const int32_t i = PrintSet_LowerBound(p);
    if (i >= g_PrintSet.count || g_PrintSet.items[i] != p) {
        g_ErrorConsole->Output("This should not happen\n");
        return;
    }
    std::memmove(g_PrintSet.items + i, g_PrintSet.items + i + 1, (g_PrintSet.count - i - 1) * sizeof(void*));
    --g_PrintSet.count;
}

namespace {

// Points at the caller's own cursor, start and capacity, so when a nested call moves the buffer,
// all levels of the recursion and the caller see the new block.
struct TextOut {
    char** cursor;
    char** start;
    int32_t* capacity;
};

// The one place where the print buffer grows. It keeps the text zero-terminated after each piece,
// with the cursor on the terminator.
void Put(const TextOut& o, const char* piece, size_t len) {
    // The offset is taken before the reallocation, because the old cursor would point into a
    // released block afterwards. A null start counts as an empty text.
    const size_t offset = *o.start != nullptr ? static_cast<size_t>(*o.cursor - *o.start) : 0;
    const size_t used = offset + 1;
    if (used + len > static_cast<size_t>(*o.capacity)) {
        // Doubling keeps repeated appends cheap, and the minimum covers long pieces and a capacity
        // of 0. With capacity 256, offset 250 and 10 new bytes, 251 + 10 exceeds 256 and the block
        // grows to 512.
        size_t size = 2 * static_cast<size_t>(*o.capacity);
        if (size < used + len + 1) size = used + len + 1;
        char* grown = static_cast<char*>(VN_REALLOC(*o.start, size, false));
        // On failure the piece is dropped, and the text so far stays valid and terminated.
        if (grown == nullptr) return;
        *o.start = grown;
        *o.cursor = grown + offset;
        *o.capacity = static_cast<int32_t>(size);
    }
    std::memcpy(*o.cursor, piece, len);
    *o.cursor += len;
    **o.cursor = '\0';
}

void Put(const TextOut& o, const char* text) { Put(o, text, std::strlen(text)); }

// The longest 64-bit value, "-9223372036854775808", takes 20 characters, so 24 are enough. The
// length is passed on because to_chars writes no terminator.
template <class T>
void PutInteger(const TextOut& o, T value) {
    char text[24];
    auto r = std::to_chars(text, text + sizeof text, value);
    Put(o, text, r.ptr - text);
}

// Whole numbers print without decimals and the rest with two: 3.0 gives "3", 2.5 gives "2.50" and
// 0.001 gives "0.00".
void PutNumber(const TextOut& o, double d) {
    if (std::isnan(d)) return Put(o, "NaN");
    if (std::isinf(d)) return Put(o, d > 0 ? "inf" : "-inf");
    // The range is tested before the cast, which would be undefined outside it. A whole number too
    // large for 64 bits, such as 1e300, goes on to the fixed form and prints all its digits and
    // ".00".
    if (d >= -9223372036854775808.0 && d < 9223372036854775808.0 && d == std::trunc(d))
        return PutInteger(o, static_cast<long long>(d));
    char text[340];  // the widest "%.2f" of a double
    auto r = std::to_chars(text, text + sizeof text, d, std::chars_format::fixed, 2);
    Put(o, text, r.ptr - text);
}

// Writes 16 upper-case hex digits without a prefix, filled from the last one backwards: address
// 255 gives "00000000000000FF".
void PutPointer(const TextOut& o, const void* p) {
    if (p == nullptr) return Put(o, "null");
    char text[16];
    uint64_t u = reinterpret_cast<uintptr_t>(p);
    for (int i = 15; i >= 0; --i, u >>= 4) text[i] = "0123456789ABCDEF"[u & 15];
    Put(o, text, 16);
}

void PutQuoted(const TextOut& o, const char* text) {
    Put(o, "\"", 1);
    Put(o, text);
    Put(o, "\"", 1);
}

// An array item read as the engine's indexed read does (through any accessor
// it holds), released when printing is done with it, also when printing
// raises.
struct ReadItemValue {
    ReadItemValue(const RValue* slot, int32_t i) {
        // The value is made valid before the read fills it, so the destructor has something
        // well-defined to release even if the read leaves it alone.
        RValue_InitUndefined(&value);
        Property_Read(&value, slot, nullptr, i);
    }
    ~ReadItemValue() { RValue_FreeIfCounted(&value); }
    ReadItemValue(const ReadItemValue&) = delete;
    ReadItemValue& operator=(const ReadItemValue&) = delete;
    RValue value;
};

// Declared ahead because arrays print their items through it while it prints arrays through
// AppendArray.
void AppendValue(const TextOut& o, const RValue* v);

// Prints the items between "[ " and " ]" with bare commas, so two numbers give "[ 1,2 ]". The
// raised nesting level makes strings inside the array appear in quotes.
void AppendArray(const TextOut& o, const RValue* v) {
    RefCountedArray* array = v->pRefArray;
    ++g_PrintNestingLevel;
    // A null array record prints the same warning as a cycle.
    if (array == nullptr || PrintSet_Contains(array)) {
        PutQuoted(o, "Warning: recursive array found");
    } else {
        // The array is in the set only while its own items print. One that contains itself is
        // caught, while one that appears twice side by side is printed in full both times.
        PrintSet_Add(array);
        Put(o, "[ ", 2);
        for (int32_t i = 0; i < array->length; ++i) {
            if (i > 0) Put(o, ",", 1);
            // Items and length are read through the record at every step: a
            // toString method run while printing may grow the array. An item
            // holding a "Property" accessor prints what its getter gives.
            ReadItemValue item(&array->items[i], i);
            AppendValue(o, &item.value);
        }
        Put(o, " ]", 2);
        PrintSet_Remove(array);
    }
    --g_PrintNestingLevel;
}

// The nesting level and the set of things being printed are put back also
// when a "toString" method raises.
class NestingLevelScope {
public:
    // Saves the level found on entry instead of counting back down, so scopes can nest and set any
    // level, as AppendObject does with 0.
    explicit NestingLevelScope(int level) : m_saved(g_PrintNestingLevel) { g_PrintNestingLevel = level; }
    ~NestingLevelScope() { g_PrintNestingLevel = m_saved; }
    NestingLevelScope(const NestingLevelScope&) = delete;
    NestingLevelScope& operator=(const NestingLevelScope&) = delete;

private:
    int m_saved;
};

class PrintSetScope {
public:
    // Must be created only after PrintSet_Contains has answered no. Otherwise its destructor would
    // remove the entry that belongs to an outer print of the same object.
    explicit PrintSetScope(const void* p) : m_p(p) { PrintSet_Add(p); }
    ~PrintSetScope() { PrintSet_Remove(m_p); }
    PrintSetScope(const PrintSetScope&) = delete;
    PrintSetScope& operator=(const PrintSetScope&) = delete;

private:
    const void* m_p;
};

// An object prints what its "toString" method (found along the prototype
// chain) returns, when that is a string.
void AppendObject(const TextOut& o, const RValue* v) {
    QXObjectBase* object = v->pObj;
    if (object == nullptr) return Put(o, "null");
    NestingLevelScope nested(g_PrintNestingLevel + 1);
    // Tested before the object enters the set, or it would find itself and always print the
    // warning.
    if (PrintSet_Contains(object)) return PutQuoted(o, "Warning: recursive struct found");
    PrintSetScope printing(object);
    const int32_t slot = Variable_FindSlot("toString");
    // A negative slot means the name is unknown. The object then prints as nothing, as it does
    // when it has no "toString" or holds something there that cannot be called.
    if (slot < 0) return;
    RValue method = {{0.0}, 0, VALUE_UNDEFINED};
    if (!Variable_GetOnObject(object, slot, kArrayIndexWhole, &method, false, false)) return;
    if (!JS_IsCallable(&method)) {
        RValue_Destroy(&method);
        return;
    }
    RValue text = {{0.0}, 0, VALUE_UNDEFINED};
    {
        // The method runs at level 0, so strings it converts itself come out without quotes. The
        // object stays in the print set meanwhile, so a method that prints its own struct gets the
        // recursion warning instead of endless calls.
        NestingLevelScope topLevel(0);
        Method_CallAsSelf(ScriptCall_Instance(object), text, &method, 0, nullptr);
    }
    // The returned text goes in without quotes even inside an array. A result of another kind is
    // not converted and prints nothing.
    if (RValue_Kind(&text) == VALUE_STRING) Put(o, RefCountedString_Text(text.pRefString));
    RValue_Destroy(&text);
    RValue_Destroy(&method);
}

// Picks the text form by kind. Kinds without one, such as vectors, null and iterators, append
// nothing and raise no error.
void AppendValue(const TextOut& o, const RValue* v) {
    switch (RValue_Kind(v)) {
        case VALUE_NUMBER:
            return PutNumber(o, v->val);
        case VALUE_BOOL:
            return Put(o, v->val > 0.5 ? "1" : "0", 1);
        case VALUE_INT32:
            return PutInteger(o, v->v32);
        case VALUE_INT64:
            return PutInteger(o, static_cast<long long>(v->v64));
        case VALUE_STRING: {
            const char* text = RValue_StringText(v);
            if (text == nullptr) return;
            // Strings are quoted only inside a container: alone, abc prints as abc, but in an
            // array it prints as "abc".
            return g_PrintNestingLevel > 0 ? PutQuoted(o, text) : Put(o, text);
        }
        case VALUE_PTR:
            return PutPointer(o, v->ptr);
        case VALUE_UNDEFINED:
            return Put(o, "undefined");
        case VALUE_REF: {
            // Asset handles print the asset's name where its table knows it.
            const uint32_t code = RValue_RefType(v);
            const int32_t index = RValue_RefIndex(v);
            Put(o, "ref ", 4);
            Put(o, Ref_TypeName(code));
            Put(o, " ", 1);
            const AssetNameFn assetName = conversion_hooks::g_AssetName;
            // The hook is asked only for refs of the asset class with a non-negative index, and
            // gets the low 24 bits of the code as the asset type. A sprite ref with index 3 calls
            // it with 3 and 1; without a usable name it prints "ref sprite 3".
            const char* name = (code >> 24) == (kRefTypeAssetBase >> 24) && index >= 0 && assetName != nullptr
                                   ? assetName(index, int32_t(code & 0x00FFFFFF))
                                   : nullptr;
            // The hook may answer "<undefined>" for an index it has no asset for; the bare index
            // is more useful then.
            if (name != nullptr && std::strcmp(name, "<undefined>") != 0) return Put(o, name);
            return PutInteger(o, index);
        }
        case VALUE_ARRAY:
            return AppendArray(o, v);
        case VALUE_OBJECT:
            return AppendObject(o, v);
        case VALUE_UNSET:
            Error_Raise("STRING argument is unset");
            return;
        default:
            return;
    }
}

}  // namespace

// *start must be a memory-manager block of *capacity bytes, since it may be reallocated. Callers
// must use the updated pointers afterwards and drop any copies of the old ones.
void RValue_AppendText(char** cursor, char** start, int32_t* capacity, const RValue* v) {
    AppendValue(TextOut{cursor, start, capacity}, v);
}

// Returns the current end of the text and leaves length alone; the caller writes there and then
// adds what it wrote.
char* TextBuffer_Reserve(TextBuffer* buffer, uint32_t n) {
    // One byte is held back for the terminator. The arithmetic is signed, so an empty buffer gives
    // -1 and always allocates.
    const int64_t room = static_cast<int64_t>(buffer->capacity) - buffer->length - 1;
    if (static_cast<int64_t>(n) > room) {
        // Takes the larger of 1.5 times the old capacity and 1.5 times the needed length. With
        // capacity 100, length 90 and n = 20 the room is 9, the candidates are 150 and 165, and
        // 165 is allocated.
        uint64_t capacity = (buffer->capacity != 0 ? buffer->capacity : n) * uint64_t{3} / 2;
        const uint64_t least = (static_cast<uint64_t>(buffer->length) + n) * 3 / 2;
        if (capacity < least) capacity = least;
        char* grown = static_cast<char*>(VN_ALLOC(capacity, false));
        // When no memory is left the old end comes back without the requested room, so callers
        // must compare the capacity before they write.
        if (grown == nullptr) return buffer->text != nullptr ? buffer->text + buffer->length : nullptr;
        // The extra byte carries the terminator over. The old block is freed only after this copy.
        if (buffer->text != nullptr) std::memcpy(grown, buffer->text, buffer->length + 1);
        else grown[0] = '\0';
        VN_FREE(buffer->text);
        buffer->text = grown;
        buffer->capacity = static_cast<uint32_t>(capacity);
    }
    return buffer->text + buffer->length;
}

// Prints into a scratch block of its own, because the print code grows its buffer by its own
// rules, and then copies the finished text over in one piece.
void TextBuffer_AppendValue(TextBuffer* buffer, const RValue* v) {
    int32_t capacity = 256;
    char* start = static_cast<char*>(VN_ALLOC(capacity, false));
    if (start == nullptr) return;
    start[0] = '\0';
    char* cursor = start;
    RValue_AppendText(&cursor, &start, &capacity, v);
    const uint32_t len = static_cast<uint32_t>(cursor - start);
    char* end = TextBuffer_Reserve(buffer, len + 1);
    // Reserve can return a valid pointer without enough room, so the space is measured again. If
    // it does not suffice, the value is left out whole and the buffer stays unchanged.
    if (end != nullptr && buffer->capacity - buffer->length > len) {
        std::memcpy(end, start, len + 1);
        buffer->length += len;
    }
    VN_FREE(start);
}

// The reset to an empty buffer clears the old pointer, so the buffer can be filled again and a
// second call does not release the same block.
void TextBuffer_Free(TextBuffer* buffer) {
    VN_FREE(buffer->text);
    *buffer = TextBuffer{};
}

// --- value records -------------------------------------------------------------------

namespace {

// Uses division, so the alignment need not be a power of two. Position 5 with alignment 4 gives 8;
// alignments 0 and 1 change nothing.
size_t AlignUp(size_t pos, uint32_t alignment) {
    if (alignment <= 1) return pos;
    return (pos + alignment - 1) / alignment * alignment;
}

// Room for n bytes at the aligned end; returns where they go, or null.
uint8_t* WriterPlace(ValueRecordWriter* w, size_t n) {
    // Alignment applies to the offset within the buffer, not to the memory address. With used 5,
    // alignment 4 and 4 bytes to write, the field goes to 8 and used becomes 12.
    const size_t at = AlignUp(w->used, w->alignment);
    if (at + n > w->capacity) {
        size_t capacity = w->capacity < 64 ? 64 : w->capacity * 2;
        while (capacity < at + n) capacity *= 2;
        auto* grown = static_cast<uint8_t*>(VN_REALLOC(w->data, capacity, true));
        // used has not moved yet, so a failed growth leaves the record as it was and WriteBytes
        // skips the field.
        if (grown == nullptr) return nullptr;
        w->data = grown;
        w->capacity = capacity;
    }
    // Zeroes the padding, so the same values written at the same offsets give the same bytes.
    std::memset(w->data + w->used, 0, at - w->used);
    w->used = at + n;
    return w->data + at;
}

void WriteBytes(ValueRecordWriter* w, const void* bytes, size_t n) {
    if (uint8_t* p = WriterPlace(w, n)) std::memcpy(p, bytes, n);
}

// Copies the value in the machine's own byte order. Most callers name T explicitly, because its
// size is part of the record layout and must match the type ReadRecord reads.
template <class T>
void WriteField(ValueRecordWriter* w, T value) {
    WriteBytes(w, &value, sizeof value);
}

// Ancestors of the array being written, to cut off cycles.
struct WriteChain {
    const RefCountedArray* array;
    const WriteChain* parent;
    // The outermost array has depth 1.
    int depth;
};

// Writes a 4-byte kind and then what that kind needs. With alignment 1 an int32 takes 8 bytes, and
// an array of two takes 4 for the kind, 4 for the length and 8 for each item, 24 in all.
// ReadRecord must be kept in step with any change here.
void WriteRecord(const RValue* v, ValueRecordWriter* w, const WriteChain* chain) {
    const uint32_t kind = v->kind;
    if (kind == VALUE_ARRAY && v->pRefArray != nullptr) {
        const RefCountedArray* array = v->pRefArray;
        bool refused = chain != nullptr && chain->depth >= kValueRecordMaxDepth;
        // Only the enclosing arrays are searched. An array that appears twice side by side is
        // written twice and reads back as two separate arrays.
        for (const WriteChain* c = chain; c != nullptr && !refused; c = c->parent) refused = c->array == array;
        if (refused) {
            Error_Raise("RValue_WriteRecord: array nested in itself or deeper than %d levels written as undefined",
                        kValueRecordMaxDepth);
            // The refused array still gets a record, so the parent's length matches the number of
            // items that follow it.
            WriteField<uint32_t>(w, VALUE_UNDEFINED);
            return;
        }
        WriteField<uint32_t>(w, kind);
        WriteField<int32_t>(w, array->length);
        // The link lives on this call's stack, which is enough because the nested calls that
        // follow it finish before this one returns.
        const WriteChain link{array, chain, chain != nullptr ? chain->depth + 1 : 1};
        for (int32_t i = 0; i < array->length; ++i) WriteRecord(&array->items[i], w, &link);
        return;
    }
    WriteField<uint32_t>(w, kind);
    switch (kind) {
        case VALUE_NUMBER:
        case VALUE_BOOL:
            WriteField<double>(w, v->val);
            break;
        case VALUE_STRING: {
            const char* text = RValue_StringText(v);
            // A missing text is written as a one-character string, so the reader still finds a
            // terminated text. It reads back as that character, not as a missing text.
            if (text == nullptr) text = "\x04";
            WriteBytes(w, text, std::strlen(text) + 1);
            break;
        }
        case VALUE_ARRAY:
            // An array without a record reads back as an empty array: the
            // reader always expects a length after the kind.
            WriteField<int32_t>(w, 0);
            break;
        case VALUE_PTR:
        case VALUE_INT64:
        case VALUE_REF:
            WriteField<uint64_t>(w, static_cast<uint64_t>(v->v64));
            break;
        case VALUE_INT32:
            WriteField<int32_t>(w, v->v32);
            break;
        default:
            break;
    }
}

// Bounds-checked reads; false when the field runs past the end.
bool ReadBytes(ValueRecordReader* r, void* out, size_t n) {
    const size_t at = AlignUp(r->position, r->alignment);
    // Comparing the remaining bytes with n avoids the sum at + n, which could wrap. Alignment
    // alone can push the offset past the end, so that is tested first.
    if (at > r->size || r->size - at < n) {
        // Moving to the end makes the following field reads fail too, so reading cannot resume in
        // the middle of a broken record.
        r->position = r->size;
        return false;
    }
    std::memcpy(out, r->data + at, n);
    r->position = at + n;
    return true;
}

template <class T>
bool ReadField(ValueRecordReader* r, T* out) {
    return ReadBytes(r, out, sizeof *out);
}

// A zero-terminated text in place; null when no terminator comes before the end.
const char* ReadText(ValueRecordReader* r) {
    // The result points into the reader's buffer and is valid only as long as that buffer is.
    const size_t at = AlignUp(r->position, r->alignment);
    if (at >= r->size) {
        r->position = r->size;
        return nullptr;
    }
    const char* text = reinterpret_cast<const char*>(r->data + at);
    const size_t len = String_LengthBounded(text, r->size - at);
    // A length equal to all that is left means no terminator was found within the buffer.
    if (len == r->size - at) {
        r->position = r->size;
        return nullptr;
    }
    r->position = at + len + 1;
    return text;
}

// Overwrites without releasing, so it suits values that own nothing at this point.
void MakeUndefined(RValue* v) {
    v->v64 = 0;
    v->kind = VALUE_UNDEFINED;
}

// Returns false so that ReadRecord can report, reset the value and leave in a single statement.
bool Refuse(RValue* v, const char* why) {
    Error_Raise("RValue_ReadRecord: %s", why);
    MakeUndefined(v);
    return false;
}

// A new array of length zero-filled items, made as Array_Create makes an
// empty one (a new holder; with copy-on-write on, count 1 and no owner).
RefCountedArray* NewArrayRecord(int32_t length) {
    // The holder is not deleted here; it belongs to the collector from the start.
    auto* holder = new GCArrayThing();
    RefCountedArray* array = holder->array;
    if (g_ArrayCopyOnWrite) array->refCount = 1;
    if (length > 0) {
        array->items = static_cast<RValue*>(VN_ALLOC(static_cast<size_t>(length) * sizeof(RValue), true));
        if (array->items == nullptr) return nullptr;  // the empty holder is left to the collector
    }
    // The length is set only once the items exist, so the array never claims items it has no
    // memory for.
    array->length = length;
    array->capacity = length;
    return array;
}

// Mirrors WriteRecord. The old content of v is overwritten without being released, so v must not
// own anything on entry. False means the reader cannot continue with a following record.
bool ReadRecord(RValue* v, ValueRecordReader* r, int depth) {
    v->v64 = 0;
    int32_t kind;
    if (!ReadField(r, &kind)) return Refuse(v, "record is truncated");
    switch (kind) {
        case VALUE_NUMBER:
        case VALUE_BOOL:
            v->kind = static_cast<uint32_t>(kind);
            // The kind is already set when the payload is read; Refuse turns the value back to
            // undefined if that read fails.
            if (!ReadField(r, &v->val)) return Refuse(v, "record is truncated");
            return true;
        case VALUE_STRING: {
            const char* text = ReadText(r);
            if (text == nullptr) return Refuse(v, "record is truncated");
            RValue_SetString(v, text);
            return true;
        }
        case VALUE_ARRAY: {
            int32_t length;
            if (!ReadField(r, &length)) return Refuse(v, "record is truncated");
            // Every item needs at least its kind field, which bounds what a
            // genuine length can be by what is left of the buffer.
            const size_t left = r->size - r->position;
            // Dividing the space left avoids a multiplication that could overflow. With 12 bytes
            // left, at most 3 items are believed, which keeps a damaged length from causing a huge
            // allocation.
            if (length < 0 || static_cast<size_t>(length) > left / sizeof(int32_t)) {
                Error_Raise("RValue_ReadRecord: array length %d does not fit the record", length);
                MakeUndefined(v);
                return false;
            }
            // The outermost array is at depth 0 here, so the limit accepts exactly as many levels
            // as WriteRecord writes.
            if (depth >= kValueRecordMaxDepth) return Refuse(v, "arrays nested too deep");
            RefCountedArray* array = NewArrayRecord(length);
            if (array == nullptr) return Refuse(v, "no memory for the array");
            v->pRefArray = array;
            v->kind = VALUE_ARRAY;
            for (int32_t i = 0; i < length; ++i) {
                if (!ReadRecord(&array->items[i], r, depth + 1)) {
                    // The items read so far stay with the array, which the
                    // collector frees; the value no longer refers to it.
                    array->length = i + 1;
                    MakeUndefined(v);
                    return false;
                }
            }
            return true;
        }
        case VALUE_PTR: {
            // The eight bytes are still consumed, which keeps the reader at the start of the next
            // record. That is why this case returns true although the value becomes undefined.
            uint64_t skipped;
            if (!ReadField(r, &skipped)) return Refuse(v, "record is truncated");
            Error_Raise("RValue_ReadRecord: pointer values cannot be read from a record");
            MakeUndefined(v);
            return true;
        }
        case VALUE_INT64:
        case VALUE_REF:
            v->kind = static_cast<uint32_t>(kind);
            if (!ReadField(r, &v->v64)) return Refuse(v, "record is truncated");
            return true;
        case VALUE_INT32:
            v->kind = VALUE_INT32;
            if (!ReadField(r, &v->v32)) return Refuse(v, "record is truncated");
            return true;
        case VALUE_OBJECT:
        case VALUE_ACCESSOR:
            // Structs, methods and accessors are written as their kind only.
            MakeUndefined(v);
            return true;
        case VALUE_VEC3:
        case VALUE_UNDEFINED:
        case VALUE_VEC4:
        case VALUE_VEC44:
        case VALUE_NULL:
        case VALUE_ITERATOR:
        case VALUE_UNSET:
            v->kind = static_cast<uint32_t>(kind);
            return true;
        // The size of an unknown kind's payload cannot be known, so the start of the next record
        // is lost and reading has to stop.
        default:
            Error_Raise("RValue_ReadRecord: unknown value kind %d", kind);
            MakeUndefined(v);
            return false;
    }
}

}  // namespace

// Appends at the writer's current end, so several values can be written one after another and read
// back in the same order. The null chain marks v as the outermost value.
void RValue_WriteRecord(const RValue* v, ValueRecordWriter* writer) { WriteRecord(v, writer, nullptr); }

// The alignment is kept, so the writer can be used again for records of the same layout.
void ValueRecordWriter_Free(ValueRecordWriter* writer) {
    VN_FREE(writer->data);
    writer->data = nullptr;
    writer->capacity = 0;
    writer->used = 0;
}

// Advances the reader past one value, so repeated calls read consecutive records. The reader's
// alignment must equal the writer's, and the data must start at the same offset.
bool RValue_ReadRecord(RValue* v, ValueRecordReader* reader) { return ReadRecord(v, reader, 0); }
