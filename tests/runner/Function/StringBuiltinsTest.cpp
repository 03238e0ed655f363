// The string builtins and the text routines under them: exact texts, 1-based
// positions, UTF-8 of one to four bytes, truncated and stray bytes, and
// random texts checked against a search over code points.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "runner/Code/Array.h"
#include "runner/Code/Error.h"
#include "runner/Code/RValue.h"
#include "runner/Function/Function_String.h"
#include "runner/Function/StringFormat.h"
#include "runner/Support/UTF8.h"
#include "support/Values.h"

namespace string_builtins_test {

using BuiltinFn = void (*)(RValue&, CInstance*, CInstance*, int32_t, RValue*);

// The result of one builtin call, released when it goes.
struct Result {
    // Starts undefined, so a builtin that refuses its arguments and writes nothing leaves a kind
    // the tests can check, and the destructor has a valid value to look at.
    RValue v;
    Result() { RValue_InitUndefined(&v); }
    ~Result() { RValue_FreeIfCounted(&v); }
    // Copy construction is deleted because two Results holding the same counted record would both
    // release it, while just one reference was taken.
    Result(const Result&) = delete;
    // EXPECT_EQ records a wrong kind but lets the method go on, so the kind is tested again before
    // pRefString is read. The placeholder text then makes the caller's comparison fail as well.
    std::string Text() const {
        EXPECT_EQ(RValue_Kind(&v), uint32_t(VALUE_STRING));
        return RValue_Kind(&v) == VALUE_STRING ? RefCountedString_Text(v.pRefString) : "<not a string>";
    }
    double Number() const {
        EXPECT_EQ(RValue_Kind(&v), uint32_t(VALUE_NUMBER));
        return v.val;
    }
    std::vector<std::string> Texts() const {
        std::vector<std::string> out;
        EXPECT_EQ(RValue_Kind(&v), uint32_t(VALUE_ARRAY));
        // A value of the wrong kind, or an array without a record, gives an empty list instead of
        // a read through an unsuitable pointer.
        if (RValue_Kind(&v) != VALUE_ARRAY || v.pRefArray == nullptr) return out;
        for (int32_t k = 0; k < v.pRefArray->length; ++k) {
            const RValue* item = &v.pRefArray->items[k];
            // An item that is not a string shows up as "<kind>", so it keeps its place in the list
            // and the comparison fails at that index.
            out.push_back(RValue_Kind(item) == VALUE_STRING ? RefCountedString_Text(item->pRefString) : "<kind>");
        }
        return out;
    }
};

// Calls fn with the values (which it releases afterwards).
void CallInto(Result& r, BuiltinFn fn, std::vector<RValue> args) {
    // The builtin sees the vector's own storage and no instances. A result that shares a record
    // with an argument must hold its own reference by the time this returns, since the arguments
    // are released next.
    fn(r.v, nullptr, nullptr, int32_t(args.size()), args.data());
    for (RValue& a : args) RValue_FreeIfCounted(&a);
}
std::string CallText(BuiltinFn fn, std::vector<RValue> args) {
    Result r;
    // Moving the vector hands its buffer over, so the values have one owner and are released once,
    // inside CallInto. The text returned below is a separate std::string, finished before r
    // releases the result.
    CallInto(r, fn, std::move(args));
    return r.Text();
}
double CallNumber(BuiltinFn fn, std::vector<RValue> args) {
    Result r;
    CallInto(r, fn, std::move(args));
    return r.Number();
}
std::vector<std::string> CallTexts(BuiltinFn fn, std::vector<RValue> args) {
    Result r;
    CallInto(r, fn, std::move(args));
    return r.Texts();
}

// An array value of texts.
RValue TextArray(const std::vector<std::string>& texts) {
    RValue a{};
    a.pRefArray = Array_Create();
    a.kind = VALUE_ARRAY;
    for (size_t k = 0; k < texts.size(); ++k) {
        RValue s = Str(texts[k].c_str());
        // The array has to keep its own reference to the text, because the local one is given up
        // on the next line. With an empty list the loop does not run and the array stays as it was
        // created.
        Array_SetElement(&a, &s, nullptr, int32_t(k));
        RValue_FreeIfCounted(&s);
    }
    return a;
}

TEST(Utf8Routines, StepDecodeAndEncodeStopAtTheTerminator) {
    // 1- to 4-byte characters: "a", "é", "€", U+1F600.
    const char* text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
    const uint32_t expected[] = {0x61, 0xE9, 0x20AC, 0x1F600};
    const char* p = text;
    for (uint32_t cp : expected) {
        char buffer[4];
        const char* before = p;
        // UTF8_ReadChar moves p past the character, so the distance from before to p is the
        // character's length in bytes: 1, 2, 3 and 4 in turn.
        EXPECT_EQ(UTF8_ReadChar(&p), cp);
        // A mismatch has to end the test here, because the next line takes p - before bytes out of
        // a buffer that holds 4.
        ASSERT_EQ(UTF8_EncodeChar(buffer, cp), int(p - before));
        EXPECT_EQ(std::string(buffer, size_t(p - before)), std::string(before, size_t(p - before)));
    }
    EXPECT_EQ(*p, 0);
    EXPECT_EQ(UTF8_Length(text), 4);
    // A truncated last character ends at the terminator and is decoded from
    // the bytes it has.
    struct Cut {
        const char* text;
        // Bytes that are missing count as zero bits. E2 82 gives (2 << 12) | (2 << 6) = 0x2080, F0
        // 9F gives 0x1F << 12 = 0x1F000, and a lone F0 has no payload bits set, so it gives 0.
        uint32_t lastCode;
        ptrdiff_t lastBytes;
    } cuts[] = {{"a\xF0", 0, 1}, {"a\xE2\x82", 0x2080, 2}, {"a\xF0\x9F", 0x1F000, 2}};
    for (const Cut& c : cuts) {
        const char* q = UTF8_Next(c.text);
        EXPECT_EQ(UTF8_DecodeChar(q), c.lastCode) << c.text;
        EXPECT_EQ(UTF8_Next(q) - q, c.lastBytes);
        EXPECT_EQ(*UTF8_Next(q), 0);
    }
    // Stray continuation bytes step as 2- and 3-byte leads but are not
    // counted by the length.
    EXPECT_EQ(UTF8_Length("\x80\xA0x"), 1);
    // 0x80 and 0xA0 differ in bit 0x20, the bit that also separates a 2-byte lead (110xxxxx) from
    // a 3-byte lead (1110xxxx). The first step therefore takes 0x80 and 'x', the second takes
    // 0xA0, 'x' and 'y'.
    const char* stray = "\x80xy\xA0xyz";
    EXPECT_EQ(UTF8_Next(stray), stray + 2);
    EXPECT_EQ(UTF8_Next(stray + 3), stray + 6);
}

TEST(Utf8Routines, CompareWhitespaceAndFindLast) {
    // The limit counts characters, and the result is the difference of the first two code points
    // that differ. With limit 2 the differing third letters are not reached; with limit 3 the
    // result is 'c' - 'd' = -1.
    EXPECT_EQ(UTF8_CompareN("abc", "abd", 2), 0);
    EXPECT_EQ(UTF8_CompareN("abc", "abd", 3), 'c' - 'd');
    // One character is two bytes here, so the whole é is decoded before comparing: 0xE9 - 0x65 =
    // 132. A comparison by bytes would start from 0xC3.
    EXPECT_EQ(UTF8_CompareN("\xC3\xA9", "e", 1), 0xE9 - 'e');
    EXPECT_EQ(UTF8_CompareNoCase("HeLLo", "hello"), 0);
    EXPECT_EQ(UTF8_CompareNoCase("\xC3\x89", "\xC3\xA9"), 0);  // É and é
    EXPECT_NE(UTF8_CompareNoCase("a", "b"), 0);
    EXPECT_TRUE(UTF8_IsWhitespace("\xE3\x80\x80"));  // U+3000
    EXPECT_TRUE(UTF8_IsWhitespace("\xEF\xBB\xBF"));  // U+FEFF
    EXPECT_FALSE(UTF8_IsWhitespace("\xE2\x80\x8E"));  // U+200E
    const char* path = "a/b\\c/d";
    // Either separator counts and the later one wins: the slash at index 5 comes after the
    // backslash at index 3.
    EXPECT_EQ(UTF8_FindLastOf(path, '/', '\\'), path + 5);
    EXPECT_EQ(UTF8_FindLastOf("abc", '/', '\\'), nullptr);
}

TEST(TextFormatting, PlaceholdersAndEscapes) {
    struct Row {
        const char* format;
        std::vector<const char*> texts;
        // With escapes on, a doubled brace around an index stands for one literal brace and the
        // index is not replaced. With escapes off, the outer braces are plain text and the inner
        // {0} is filled in. Indices outside the list and unclosed braces are copied through as
        // they stand.
        bool escapes;
        const char* expected;
    } rows[] = {
        {"{{0}}", {"T"}, true, "{0}"},
        {"{{0}}", {"T"}, false, "{T}"},
        {"{1}{0}", {"a", "b"}, true, "ba"},
        {"{2}", {"a", "b"}, true, "{2}"},
        {"{{", {}, true, "{{"},
        {"x{0", {"a"}, true, "x{0"},
        {"}{0}{", {"\xC3\xA9"}, true, "}\xC3\xA9{"},
        {"{10}{1}", {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "ten"}, true, "ten1"},
        {"", {"a"}, true, ""},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(String_FormatPlaceholders(r.format, r.texts.data(), int32_t(r.texts.size()), r.escapes), r.expected)
            << r.format;
    }
    EXPECT_EQ(String_FormatPlaceholders(nullptr, nullptr, 0, true), "");
}

TEST(TextFormatting, ReplaceAndNarrow) {
    struct Row {
        const char* text;
        const char* find;
        const char* with;
        // False stops after the first match. With true the scan goes left to right without overlap
        // and does not look again at what it inserted: "aaa" with "aa" to "b" gives "ba", and
        // "aXa" with "a" to "aa" gives "aaXaa". An empty search text changes nothing.
        bool all;
        const char* expected;
    } rows[] = {
        {"aaa", "aa", "b", true, "ba"},      {"abab", "ab", "x", false, "xab"}, {"abab", "ab", "x", true, "xx"},
        {"abc", "", "x", true, "abc"},       {"aXa", "a", "aa", true, "aaXaa"}, {"", "a", "b", true, ""},
        // Matches only at character starts: 0xA9 inside "é" is not a match.
        {"\xC3\xA9\xA9", "\xA9", "!", true, "\xC3\xA9!"},
    };
    for (const Row& r : rows) {
        std::string out;
        ASSERT_TRUE(String_Replace(r.text, r.find, r.with, r.all, &out));
        EXPECT_EQ(out, r.expected) << r.text << " / " << r.find;
    }
    // The starting value shows that a refused call leaves the output untouched and does not clear
    // it.
    std::string out = "kept";
    EXPECT_FALSE(String_Replace(nullptr, "a", "b", true, &out));
    EXPECT_EQ(out, "kept");
    // Narrowing keeps the low byte of each unit, so 0x0142 becomes 0x42, 'B'. The zero unit ends
    // the text.
    const uint16_t wide[] = {0x0041, 0x0142, 0};
    EXPECT_EQ(String_NarrowFromWide(wide), "AB");
}

TEST(TextFormatting, StringOfValues) {
    // A lone string is the same record with one more reference.
    RValue s = Str("same");
    {
        Result r;
        // Called directly and not through CallInto, which would release s before its record and
        // count could be compared. The two references counted below are s and r.v; r gives up its
        // own at the end of the block, and s is released after it.
        F_String(r.v, nullptr, nullptr, 1, &s);
        EXPECT_EQ(r.v.pRefString, s.pRefString);
        EXPECT_EQ(s.pRefString->refCount, 2u);
    }
    RValue_FreeIfCounted(&s);
    // When the first value is not a string there is no format to fill in, so that value alone
    // becomes the text and the rest is passed over.
    EXPECT_EQ(CallText(F_String, {Num(5), Str("ignored")}), "5");
    // Whole numbers print without decimals and others with two. 1e20 is whole but still gets
    // ".00", so the short form has an upper limit. Negative zero loses its sign.
    const std::pair<double, const char*> numbers[] = {{5, "5"},        {0.1, "0.10"}, {-0.0, "0"},
                                                      {1e20, "100000000000000000000.00"}, {kNaN, "NaN"}, {kInf, "inf"}};
    for (auto [value, text] : numbers) EXPECT_EQ(CallText(F_String, {Num(value)}), text) << value;
    // Placeholder numbers start at the value after the format, so {0} is the second argument of
    // the call.
    EXPECT_EQ(CallText(F_String, {Str("{0}+{1}={{2}}"), Num(1), Num(2)}), "1+2={2}");
    EXPECT_EQ(CallText(F_StringNoEscapes, {Str("{{0}}"), Str("T")}), "{T}");
    EXPECT_EQ(CallText(F_StringExt, {Str("{1}-{0}"), TextArray({"a", "b"})}), "b-a");
    // Has to exist before the call whose error it is asked about. Last() is compared with the full
    // message text.
    Errors errors;
    Result r;
    CallInto(r, F_StringExt, {Num(1), TextArray({})});
    EXPECT_EQ(errors.Last(), "string_ext :: argument 0 is not a string");
}

TEST(StringBuiltins, CharacterAccessByPosition) {
    const char* mixed = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";  // a é € 😀
    struct Row {
        const char* text;
        double pos;
        const char* charAt;
        // The code separates two cases in which the character is empty: one position past the end
        // gives 0, the terminator, while anything further gives -1. For "abc" these are positions
        // 4 and 5, for "" positions 1 and 2. Position 0 reads the first character, just as 1 does.
        double ordAt;
    } rows[] = {
        {"abc", 0, "a", 'a'},  {"abc", 1, "a", 'a'},  {"abc", 3, "c", 'c'}, {"abc", 4, "", 0},
        {"abc", 5, "", -1},    {"", 1, "", 0},        {"", 2, "", -1},      {mixed, 2, "\xC3\xA9", 0xE9},
        {mixed, 3, "\xE2\x82\xAC", 0x20AC}, {mixed, 4, "\xF0\x9F\x98\x80", 0x1F600}, {mixed, 5, "", 0},
        {"a\xF0", 2, "\xF0", 0},            {"a\xE2\x82", 2, "\xE2\x82", 0x2080},     {"a\xE2\x82", 3, "", 0},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(CallText(F_StringCharAt, {Str(r.text), Num(r.pos)}), r.charAt) << r.text << " @" << r.pos;
        EXPECT_EQ(CallNumber(F_StringOrdAt, {Str(r.text), Num(r.pos)}), r.ordAt) << r.text << " @" << r.pos;
    }
    EXPECT_EQ(CallNumber(F_StringLength, {Str(mixed)}), 4);
    // The four characters take 1 + 2 + 3 + 4 = 10 bytes. Byte positions are 1-based too, so byte 2
    // below is the lead byte of é.
    EXPECT_EQ(CallNumber(F_StringByteLength, {Str(mixed)}), 10);
    EXPECT_EQ(CallNumber(F_StringByteAt, {Str(mixed), Num(2)}), 0xC3);
    // Reading clamps the position to the text: -4 reads the first byte and 99 the last. An empty
    // text has neither and gives 0.
    EXPECT_EQ(CallNumber(F_StringByteAt, {Str("abc"), Num(-4)}), 'a');
    EXPECT_EQ(CallNumber(F_StringByteAt, {Str("abc"), Num(99)}), 'c');
    EXPECT_EQ(CallNumber(F_StringByteAt, {Str(""), Num(1)}), 0);
    // Only the low byte of the value is stored: 0x158 becomes 0x58, 'X'.
    EXPECT_EQ(CallText(F_StringSetByteAt, {Str("abc"), Num(2), Num(0x158)}), "aXc");
    Errors errors;
    // Writing does not clamp past the end as reading does. Position 4 of a 3-byte text raises an
    // error, and the text comes back unchanged.
    EXPECT_EQ(CallText(F_StringSetByteAt, {Str("abc"), Num(4), Num(65)}), "abc");
    EXPECT_EQ(errors.Last(), "string_set_byte_at : index beyond end of string");
}

TEST(StringBuiltins, Search) {
    const char* mixed = "\xC3\xA9x\xE2\x82\xACx\xF0\x9F\x98\x80x";  // é x € x 😀 x
    struct Row {
        BuiltinFn fn;
        const char* sub;
        const char* text;
        double start;  // NaN: no start argument
        // Positions count characters, not bytes: the emoji in mixed starts at byte 8 but at
        // position 5. An empty search text is found at the start by the forward search, at the
        // text's length by the backward one, and counted once per character. Counting allows
        // overlap, so "aa" occurs twice in "aaa". A forward start of 0 means 1, a negative one
        // finds nothing, and one past the end is pulled back to length + 1.
        double expected;
    } rows[] = {
        {F_StringPos, "", "abc", kNaN, 1},
        {F_StringPos, "c", "abc", kNaN, 3},
        {F_StringPos, "abcd", "abc", kNaN, 0},
        {F_StringPos, "x", mixed, kNaN, 2},
        {F_StringPos, "\xF0\x9F\x98\x80", mixed, kNaN, 5},
        {F_StringPosExt, "x", mixed, 3, 4},
        {F_StringPosExt, "x", mixed, 0, 2},
        {F_StringPosExt, "x", mixed, -1, 0},
        {F_StringPosExt, "", "abc", 10, 4},
        {F_StringPosExt, "c", "abc", 10, 0},
        {F_StringLastPos, "", "abc", kNaN, 3},
        {F_StringLastPos, "x", mixed, kNaN, 6},
        {F_StringLastPos, "\xC3\xA9", mixed, kNaN, 1},
        {F_StringLastPos, "x", "", kNaN, 0},
        {F_StringLastPosExt, "c", "abc", 10, 3},
        {F_StringLastPosExt, "x", mixed, 5, 4},
        {F_StringLastPosExt, "a", "abc", 0, 0},
        {F_StringLastPosExt, "a", "abc", -2, 0},
        {F_StringCount, "aa", "aaa", kNaN, 2},
        {F_StringCount, "", "abc", kNaN, 3},
        {F_StringCount, "a", "", kNaN, 0},
        {F_StringCount, "x", mixed, kNaN, 3},
    };
    for (const Row& r : rows) {
        std::vector<RValue> args = {Str(r.sub), Str(r.text)};
        // NaN compares unequal even to itself, so isnan is needed to tell rows without a start.
        // Those calls get two arguments.
        if (!std::isnan(r.start)) args.push_back(Num(r.start));
        EXPECT_EQ(CallNumber(r.fn, std::move(args)), r.expected) << r.sub << " in " << r.text << " from " << r.start;
    }
    // Stray continuation bytes and a cut character: nothing is read past the
    // terminator.
    // 0x80 leads a 2-byte character that takes 0xA0 with it.
    EXPECT_EQ(CallNumber(F_StringPos, {Str("z"), Str("\x80\xA0z")}), 2);
    EXPECT_EQ(CallNumber(F_StringLastPos, {Str("a"), Str("a\xF0")}), 1);
    // 0x82 is present as a byte, but inside the cut character that begins with 0xE2. Matches start
    // at character boundaries, so the count is 0.
    EXPECT_EQ(CallNumber(F_StringCount, {Str("\x82"), Str("a\xE2\x82")}), 0);
    const std::vector<std::pair<const char*, const char*>> affixes = {{"abc", "ab"}, {"abc", ""}, {"ab", "abc"}};
    for (auto [text, affix] : affixes) {
        Result starts, ends;
        CallInto(starts, F_StringStartsWith, {Str(text), Str(affix)});
        CallInto(ends, F_StringEndsWith, {Str(text), Str(affix)});
        ASSERT_EQ(RValue_Kind(&starts.v), uint32_t(VALUE_BOOL));
        const std::string t = text, a = affix;
        // The size test must come first. For "ab" and "abc" the subtraction in the suffix check
        // below would wrap round to a huge offset, and compare would throw.
        EXPECT_EQ(starts.v.val != 0, t.size() >= a.size() && t.compare(0, a.size(), a) == 0);
        EXPECT_EQ(ends.v.val != 0, t.size() >= a.size() && t.compare(t.size() - a.size(), a.size(), a) == 0);
    }
}

TEST(StringBuiltins, CopyDeleteInsert) {
    const char* mixed = "a\xC3\xA9\xE2\x82\xAC";  // a é €
    EXPECT_EQ(CallText(F_StringCopy, {Str("abcdef"), Num(2), Num(3)}), "bcd");
    // Position 0 is taken as 1 without shortening the count, so two characters are still copied.
    EXPECT_EQ(CallText(F_StringCopy, {Str("abc"), Num(0), Num(2)}), "ab");
    EXPECT_EQ(CallText(F_StringCopy, {Str("abc"), Num(4), Num(2)}), "");
    EXPECT_EQ(CallText(F_StringCopy, {Str("abc"), Num(2), Num(-1)}), "");
    EXPECT_EQ(CallText(F_StringCopy, {Str(mixed), Num(2), Num(9)}), "\xC3\xA9\xE2\x82\xAC");
    // A cut last character counts as one character and is copied with the bytes it has.
    EXPECT_EQ(CallText(F_StringCopy, {Str("a\xE2\x82"), Num(2), Num(1)}), "\xE2\x82");
    // A negative position counts from the end, so -1 removes the "f".
    EXPECT_EQ(CallText(F_StringDelete, {Str("abcdef"), Num(-1), Num(1)}), "abcde");
    // A negative count deletes backwards and includes the character at the position: from 3 with
    // -2, "c" and "b" go.
    EXPECT_EQ(CallText(F_StringDelete, {Str("abcdef"), Num(3), Num(-2)}), "adef");
    EXPECT_EQ(CallText(F_StringDelete, {Str("abcdef"), Num(0), Num(2)}), "cdef");
    EXPECT_EQ(CallText(F_StringDelete, {Str("abcdef"), Num(5), Num(100)}), "abcd");
    EXPECT_EQ(CallText(F_StringDelete, {Str(mixed), Num(2), Num(1)}), "a\xE2\x82\xAC");
    // The inserted text comes first among the arguments and ends up in front of the character at
    // the position. Positions off either end are clamped, so -5 puts it at the front and 99 at the
    // back.
    EXPECT_EQ(CallText(F_StringInsert, {Str("XY"), Str("abc"), Num(2)}), "aXYbc");
    EXPECT_EQ(CallText(F_StringInsert, {Str("X"), Str("abc"), Num(-5)}), "Xabc");
    EXPECT_EQ(CallText(F_StringInsert, {Str("X"), Str("abc"), Num(99)}), "abcX");
    EXPECT_EQ(CallText(F_StringInsert, {Str("X"), Str(mixed), Num(3)}), "a\xC3\xA9X\xE2\x82\xAC");
}

TEST(StringBuiltins, DeleteOutsideTheTextWarnsAndKeepsIt) {
    // A running count, so the test compares it with its own starting value and does not depend on
    // errors raised earlier. Positions 4 and -4 are each the first ones outside "abc" on their
    // side.
    const int before = g_ErrorRaiseCount;
    EXPECT_EQ(CallText(F_StringDelete, {Str(""), Num(1), Num(1)}), "");
    EXPECT_EQ(CallText(F_StringDelete, {Str("abc"), Num(4), Num(1)}), "abc");
    EXPECT_EQ(CallText(F_StringDelete, {Str("abc"), Num(-4), Num(1)}), "abc");
    EXPECT_EQ(g_ErrorRaiseCount, before);  // warnings, not errors
}

TEST(StringBuiltins, CaseFiltersAndNewlines) {
    struct Row {
        BuiltinFn fn;
        const char* text;
        // Case changes can alter the byte length both ways, so the result may not be sized from
        // the input: U+023A grows from 2 bytes to 3, and U+0130 shrinks from 2 to 1. The filters
        // keep ASCII letters and digits, so é is dropped. A backslash directly before '#' is
        // removed and keeps the '#'; in the last row the first of two backslashes stays.
        const char* expected;
    } rows[] = {
        {F_StringUpper, "abc\xC3\xA9", "ABC\xC3\x89"},
        {F_StringLower, "ABC\xC3\x89", "abc\xC3\xA9"},
        // U+023A lower-cases to U+2C65: two bytes become three.
        {F_StringLower, "\xC8\xBA", "\xE2\xB1\xA5"},
        {F_StringUpper, "\xE2\xB1\xA5", "\xC8\xBA"},
        {F_StringLower, "\xC4\xB0", "i"},                    // U+0130
        {F_StringLower, "\xF0\x90\x90\x80", "\xF0\x90\x90\x80"},  // U+10400 kept
        {F_StringUpper, "a\xF0", "A\xF0"},                   // a cut character is copied as it is
        {F_StringLetters, "a1\xC3\xA9_B", "aB"},
        {F_StringDigits, "a1\xC3\xA9_2", "12"},
        {F_StringLettersDigits, "a1\xC3\xA9_B", "a1B"},
        {F_StringHashToNewline, "a#b", "a\r\nb"},
        {F_StringHashToNewline, "a\\#b#c", "a#b\r\nc"},
        {F_StringHashToNewline, "\\\\#", "\\#"},
    };
    for (const Row& r : rows) EXPECT_EQ(CallText(r.fn, {Str(r.text)}), r.expected) << r.text;
}

TEST(StringBuiltins, CaseDoesNotDependOnTheProcessLocale) {
    // setlocale returns storage that a later call may overwrite, so the name is copied before the
    // locale changes. The check in between is an EXPECT, which lets the test go on to restore the
    // locale for the tests after it.
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(CallText(F_StringUpper, {Str("\xC3\xA9")}), "\xC3\x89");
    std::setlocale(LC_ALL, saved.c_str());
}

TEST(StringBuiltins, Trim) {
    // U+3000 counts as white space next to tab and newline, while the space between x and y is
    // inside the text and stays.
    EXPECT_EQ(CallText(F_StringTrim, {Str(" \t x y\xE3\x80\x80\n")}), "x y");
    EXPECT_EQ(CallText(F_StringTrimStart, {Str("  x ")}), "x ");
    EXPECT_EQ(CallText(F_StringTrimEnd, {Str("  x ")}), "  x");
    EXPECT_EQ(CallText(F_StringTrim, {Str("   ")}), "");
    // With a list, its texts replace white space as what is trimmed, and they are matched whole.
    // "ab" comes off both ends of "abcab".
    EXPECT_EQ(CallText(F_StringTrim, {Str("abcab"), TextArray({"ab"})}), "c");
    EXPECT_EQ(CallText(F_StringTrimEnd, {Str("x--"), TextArray({"-"})}), "x");
    // The list is tried again after a text comes off, so "+" and "-" can alternate in any order
    // until neither leads.
    EXPECT_EQ(CallText(F_StringTrimStart, {Str("+-+-x"), TextArray({"-", "+"})}), "x");
    // An empty text among them is passed over, so the trim ends.
    EXPECT_EQ(CallText(F_StringTrim, {Str("aaxaa"), TextArray({"", "a"})}), "x");
    Errors errors;
    Result wrongCount, wrongItem;
    CallInto(wrongCount, F_StringTrim, {Str("a"), TextArray({}), Num(1)});
    EXPECT_EQ(errors.Last(), "string_trim :: function expects either 1 or 2 arguments");
    EXPECT_EQ(RValue_Kind(&wrongCount.v), uint32_t(VALUE_UNDEFINED));
    RValue mixedArray = TextArray({"a"});
    RValue n = Num(1);
    // Makes the second item a number behind a valid first one, so looking at the first item alone
    // would not catch it. The array is then handed to CallInto, which releases it.
    Array_SetElement(&mixedArray, &n, nullptr, 1);
    CallInto(wrongItem, F_StringTrimEnd, {Str("a"), mixedArray});
    EXPECT_EQ(errors.Last(), "string_trim_end :: argument1 should be an array of strings");
    EXPECT_EQ(RValue_Kind(&wrongItem.v), uint32_t(VALUE_UNDEFINED));
}

TEST(StringBuiltins, SplitAndJoin) {
    using V = std::vector<std::string>;
    // The extra parentheses keep the commas inside the braces from being read by the macro as
    // separate arguments.
    EXPECT_EQ(CallTexts(F_StringSplit, {Str("a,,b"), Str(",")}), (V{"a", "", "b"}));
    EXPECT_EQ(CallTexts(F_StringSplit, {Str("a,,b"), Str(","), Bool(true)}), (V{"a", "b"}));
    // The fourth argument limits the splits, not the pieces: one split gives two pieces, and the
    // last keeps its remaining delimiters.
    EXPECT_EQ(CallTexts(F_StringSplit, {Str("a,b,c"), Str(","), Bool(false), Num(1)}), (V{"a", "b,c"}));
    EXPECT_EQ(CallTexts(F_StringSplit, {Str(""), Str(",")}), (V{""}));
    // Splitting an empty text gives one empty piece, so dropping empty pieces leaves an array of
    // length 0.
    EXPECT_EQ(CallTexts(F_StringSplit, {Str(""), Str(","), Bool(true)}), (V{}));
    EXPECT_EQ(CallTexts(F_StringSplit, {Str("a\xC3\xA9" "b"), Str("\xA9")}), (V{"a\xC3\xA9" "b"}));
    // A delimiter at the very end is followed by an empty piece, which is kept unless the third
    // argument drops it.
    EXPECT_EQ(CallTexts(F_StringSplit, {Str("x::y::"), Str("::")}), (V{"x", "y", ""}));
    EXPECT_EQ(CallTexts(F_StringSplitExt, {Str("a-b+c"), TextArray({"+", "-"})}), (V{"a", "b", "c"}));
    EXPECT_EQ(CallTexts(F_StringSplitExt, {Str("a-b"), TextArray({"", "toolong"})}), (V{"a-b"}));
    {
        // An empty delimiter, or no splits allowed: the value itself.
        Result r;
        // The number is stored as it is and not turned into text, so the item's kind is checked as
        // well as its value.
        CallInto(r, F_StringSplit, {Num(5), Str("")});
        ASSERT_EQ(RValue_Kind(&r.v), uint32_t(VALUE_ARRAY));
        ASSERT_EQ(r.v.pRefArray->length, 1);
        EXPECT_EQ(RValue_Kind(&r.v.pRefArray->items[0]), uint32_t(VALUE_NUMBER));
        EXPECT_EQ(r.v.pRefArray->items[0].val, 5);
        Result none;
        CallInto(none, F_StringSplit, {Str("a,b"), Str(","), Bool(false), Num(0)});
        EXPECT_EQ(none.Texts(), (V{"a,b"}));
    }
    Errors errors;
    Result notArray;
    CallInto(notArray, F_StringSplitExt, {Str("a"), Str(",")});
    EXPECT_EQ(errors.Last(), "string_split_ext :: argument 1 is not an array");
    EXPECT_EQ(CallText(F_StringJoin, {Str(",")}), "");
    EXPECT_EQ(CallText(F_StringJoin, {Str(","), Num(1), Num(2)}), "1,2");
    EXPECT_EQ(CallText(F_StringJoin, {Str(""), Str("a"), Str("b")}), "ab");
    EXPECT_EQ(CallText(F_StringConcat, {Str("a"), Num(1), Str("b")}), "a1b");
    RValue one = Str("one");
    {
        Result r;
        // A lone string comes back as the same record. The direct call keeps the test's own
        // reference in one alive for the pointer comparison.
        F_StringConcat(r.v, nullptr, nullptr, 1, &one);
        EXPECT_EQ(r.v.pRefString, one.pRefString);
    }
    RValue_FreeIfCounted(&one);
    Result noArgs;
    CallInto(noArgs, F_StringConcat, {});
    EXPECT_EQ(errors.Last(), "string_concat :: needs at least 1 argument to operate on");
}

TEST(StringBuiltins, JoinAndConcatOverPartOfAnArray) {
    struct Case {
        std::vector<double> range;  // offset, then length
        const char* joined;
        const char* concatenated;
    };
    // A negative offset counts from the end, and without a length the range runs to the end of the
    // array. A negative length walks backwards from the offset: {2, -2} over a, b, c gives c and
    // then b.
    const Case cases[] = {
        {{}, "a,b,c", "abc"},       {{1}, "b,c", "bc"},        {{1, 1}, "b", "b"},
        {{2, -2}, "c,b", "cb"},     {{-1}, "c", "c"},          {{0, 0}, "", ""},
    };
    for (const Case& c : cases) {
        // The two calls need an array each, because CallInto releases the arguments it is given.
        std::vector<RValue> joinArgs{Str(","), TextArray({"a", "b", "c"})};
        std::vector<RValue> concatArgs{TextArray({"a", "b", "c"})};
        for (double d : c.range) {
            joinArgs.push_back(Num(d));
            concatArgs.push_back(Num(d));
        }
        EXPECT_EQ(CallText(F_StringJoinExt, std::move(joinArgs)), c.joined);
        EXPECT_EQ(CallText(F_StringConcatExt, std::move(concatArgs)), c.concatenated);
    }
    EXPECT_EQ(CallText(F_StringJoinExt, {Str(",")}), "");
    Errors errors;
    Result outside;
    // Offset 5 lies outside an array of one item.
    CallInto(outside, F_StringJoinExt, {Str(","), TextArray({"a"}), Num(5)});
    EXPECT_EQ(RValue_Kind(&outside.v), uint32_t(VALUE_UNDEFINED)) << "a refused range leaves the result undefined";
    Result notArray;
    CallInto(notArray, F_StringConcatExt, {Str("a")});
    EXPECT_EQ(errors.Last(), "string_concat_ext :: argument 0 is not an array");
}

TEST(StringBuiltins, RepeatAndHugeResultsAreRefused) {
    EXPECT_EQ(CallText(F_StringRepeat, {Str("ab"), Num(3)}), "ababab");
    EXPECT_EQ(CallText(F_StringRepeat, {Str("ab"), Num(0)}), "");
    EXPECT_EQ(CallText(F_StringRepeat, {Str("ab"), Num(-2)}), "");
    Errors errors;
    Result huge;
    // 3 * 2000000000 is 6000000000 bytes, more than a 32-bit length can hold.
    CallInto(huge, F_StringRepeat, {Str("abc"), Num(2000000000)});
    EXPECT_EQ(errors.Count(), 1);
    EXPECT_NE(errors.Last().find("string_repeat"), std::string::npos);
    EXPECT_EQ(RValue_Kind(&huge.v), uint32_t(VALUE_UNDEFINED));
    // 2^16 matches each growing by 2^16 bytes: over 2^31, refused before it
    // is built.
    const std::string many(65536, 'a');
    const std::string wide(65537, 'b');
    Result replaced;
    CallInto(replaced, F_StringReplaceAll, {Str(many.c_str()), Str("a"), Str(wide.c_str())});
    // The collector is still the one from the top of the test, so the refused repeat and this
    // replacement add up to 2.
    EXPECT_EQ(errors.Count(), 2);
    EXPECT_NE(errors.Last().find("string_replace_all"), std::string::npos);
    EXPECT_EQ(CallText(F_StringReplace, {Str("abab"), Str("b"), Str("X")}), "aXab");
    EXPECT_EQ(CallText(F_StringReplaceAll, {Str("abab"), Str("b"), Str("XY")}), "aXYaXY");
}

TEST(StringBuiltins, Format) {
    struct Row {
        // The total is the width of the part before the point, sign included, and the decimals
        // come on top: 3.14159 with 4 and 2 gives "   3" and ".14", 7 characters. Negative widths
        // act as 0. 0.125 and 2.5 are exact ties in binary and round to the even digit, giving
        // 0.12 and 2.
        double value, total, decimals;
        const char* expected;
    } rows[] = {
        {3.14159, 4, 2, "   3.14"}, {0.125, 0, 2, "0.12"}, {2.5, 0, 0, "2"},  {2, 0, 0, "2"},
        {-1.5, 5, 1, "   -1.5"},    {7, -3, -1, "7"},      {1, 3, 0, "  1"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(CallText(F_StringFormat, {Num(r.value), Num(r.total), Num(r.decimals)}), r.expected) << r.value;
    }
    const std::string big = CallText(F_StringFormat, {Num(1e300), Num(0), Num(0)});
    EXPECT_EQ(big.size(), 301u);
    EXPECT_EQ(big.substr(0, 3), "100");
    // Widths are capped at 2^20, so a huge request still ends.
    const std::string wide = CallText(F_StringFormat, {Num(1), Num(2e9), Num(0)});
    EXPECT_EQ(wide.size(), size_t(1) << 20);
    RValue s = Str("as is");
    {
        Result r;
        // These are plain copies that add no reference to the record, so they are not released.
        // Only r and s give theirs up.
        RValue args[3] = {s, Num(9), Num(9)};
        F_StringFormat(r.v, nullptr, nullptr, 3, args);
        EXPECT_EQ(r.v.pRefString, s.pRefString);
    }
    RValue_FreeIfCounted(&s);
}

// What string_foreach's callback saw.
std::vector<std::pair<std::string, double>> g_ForeachCalls;

RValue& RecordForeach(CInstance*, CInstance*, RValue& result, int32_t argc, RValue** args) {
    // The callback gets the character as a string and its 1-based position. The text is copied
    // into the list, so nothing there depends on the argument's record after the call.
    if (argc == 2) g_ForeachCalls.emplace_back(RefCountedString_Text(args[0]->pRefString), args[1]->val);
    return result;
}

TEST(StringBuiltins, ForeachVisitsSelectedCharacters) {
    using Calls = std::vector<std::pair<std::string, double>>;
    struct Row {
        const char* text;
        // Start position, then count. A negative start counts from the end and a negative count
        // walks backwards, with positions still reported from the front: {-1, -2} over a, é and
        // the emoji visits 3 and then 2. A count of 0 visits nothing.
        std::vector<double> range;
        Calls expected;
    } rows[] = {
        {"abc", {}, {{"a", 1}, {"b", 2}, {"c", 3}}},
        {"abc", {-1, -3}, {{"c", 3}, {"b", 2}, {"a", 1}}},
        {"abc", {2, 1}, {{"b", 2}}},
        {"abc", {3, -2}, {{"c", 3}, {"b", 2}}},
        {"a\xC3\xA9\xF0\x9F\x98\x80", {-1, -2}, {{"\xF0\x9F\x98\x80", 3}, {"\xC3\xA9", 2}}},
        {"abc", {2, 0}, {}},
        {"", {}, {}},
    };
    for (const Row& r : rows) {
        // The list is global and would otherwise still hold the calls of the row before.
        g_ForeachCalls.clear();
        std::vector<RValue> args = {Str(r.text), Undefined()};
        // The method is written straight into its slot in the vector. The address is taken before
        // the push_back calls below, which may move the storage. CallInto later releases the
        // method with the other arguments.
        RValue_NewMethod(&args[1], RecordForeach, nullptr);
        for (double d : r.range) args.push_back(Num(d));
        Result result;
        CallInto(result, F_StringForeach, std::move(args));
        EXPECT_EQ(g_ForeachCalls, r.expected) << r.text;
    }
}

// Code points of a UTF-8 text.
std::vector<uint32_t> Decode(const std::string& s) {
    std::vector<uint32_t> out;
    // UTF8_ReadChar moves p forward, and the loop ends at the first zero byte.
    for (const char* p = s.c_str(); *p != 0;) out.push_back(UTF8_ReadChar(&p));
    return out;
}

TEST(StringBuiltins, SearchesAgreeWithCodePointSearchOnRandomText) {
    // The seed is fixed and the numbers are reduced with % and not with a library distribution, so
    // a failing round comes back with the same texts on the next run.
    std::mt19937 rng(1234);
    const std::vector<std::string> alphabet = {"a", "b", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"};
    auto randomText = [&](int maxChars) {
        std::string s;
        const int n = int(rng() % (maxChars + 1));
        for (int k = 0; k < n; ++k) s += alphabet[rng() % alphabet.size()];
        return s;
    };
    for (int round = 0; round < 300; ++round) {
        const std::string text = randomText(12);
        const std::string sub = randomText(2);
        // An empty search text has its own results, tested by fixed rows above. Here it would also
        // match at every index, and the splitting loop below would add 0 to i and not end.
        if (sub.empty()) continue;
        const std::vector<uint32_t> t = Decode(text), s = Decode(sub);
        std::vector<size_t> hits;  // 0-based code point indices
        // Written as a sum because t.size() - s.size() would wrap when the search text is the
        // longer one. These hits may overlap, which is what the position and count builtins are
        // held to.
        for (size_t i = 0; i + s.size() <= t.size(); ++i) {
            if (std::equal(s.begin(), s.end(), t.begin() + long(i))) hits.push_back(i);
        }
        EXPECT_EQ(CallNumber(F_StringPos, {Str(sub.c_str()), Str(text.c_str())}), hits.empty() ? 0 : hits[0] + 1.0);
        EXPECT_EQ(CallNumber(F_StringLastPos, {Str(sub.c_str()), Str(text.c_str())}),
                  hits.empty() ? 0 : hits.back() + 1.0);
        EXPECT_EQ(CallNumber(F_StringCount, {Str(sub.c_str()), Str(text.c_str())}), double(hits.size()));
        const double start = double(rng() % 8);
        double expectedExt = 0;
        for (size_t h : hits) {
            // A start of 0 is treated as 1. With hits at positions 1 and 4 and start 3, the
            // forward search gives 4 and the backward one below gives 1.
            if (h + 1 >= std::max(start, 1.0)) {
                expectedExt = h + 1.0;
                break;
            }
        }
        EXPECT_EQ(CallNumber(F_StringPosExt, {Str(sub.c_str()), Str(text.c_str()), Num(start)}), expectedExt);
        double expectedLastExt = 0;
        for (size_t h : hits) {
            // The hits are in rising order, so the last one assigned is the greatest position not
            // past the start. A start of 0 finds nothing.
            if (start >= 1 && h + 1 <= start) expectedLastExt = h + 1.0;
        }
        EXPECT_EQ(CallNumber(F_StringLastPosExt, {Str(sub.c_str()), Str(text.c_str()), Num(start)}), expectedLastExt)
            << text << " / " << sub << " from " << start;
        // Non-overlapping pieces and replacement, also by code points.
        std::vector<std::string> pieces;
        std::string replaced, piece;
        for (size_t i = 0; i < t.size();) {
            // A match skips its whole length, so unlike the hits above these do not overlap. For
            // "aaa" and "aa" there are 2 hits but one split: the pieces are "" and "a", and the
            // replaced text is "<>a".
            if (i + s.size() <= t.size() && std::equal(s.begin(), s.end(), t.begin() + long(i))) {
                pieces.push_back(piece);
                piece.clear();
                replaced += "<>";
                i += s.size();
            } else {
                char buffer[4];
                // Arguments are evaluated before the constructor runs, so the buffer is already
                // filled when the string copies from it.
                const std::string one(buffer, size_t(UTF8_EncodeChar(buffer, t[i])));
                piece += one;
                replaced += one;
                ++i;
            }
        }
        // The piece after the last match is added even when empty, so a text ending in a match
        // gives a final "", and an empty text gives one empty piece, as the split builtin does.
        pieces.push_back(piece);
        EXPECT_EQ(CallTexts(F_StringSplit, {Str(text.c_str()), Str(sub.c_str())}), pieces);
        EXPECT_EQ(CallTexts(F_StringSplitExt, {Str(text.c_str()), TextArray({sub})}), pieces);
        EXPECT_EQ(CallText(F_StringReplaceAll, {Str(text.c_str()), Str(sub.c_str()), Str("<>")}), replaced);
    }
}

}  // namespace string_builtins_test
