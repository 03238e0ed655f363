/*
 * Implements the string builtins. Most bodies read their text arguments as a pointer and byte
 * length, move through them one UTF-8 character at a time, build the answer in a std::string and
 * store it in result. Script positions are 1-based and count characters, except in the byte
 * builtins. Builders whose output can outgrow their input check the size limit and leave result
 * untouched when it is exceeded. Registration at the end replaces the bodies of existing rows, so
 * those rows must be added first.
 */
#include "runner/Function/Function_String.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <locale.h>
#include <string>
#include <vector>

#include "runner/Code/Arguments.h"
#include "runner/Code/Array.h"
#include "runner/Code/Error.h"
#include "runner/Code/Exception.h"
#include "runner/Code/RValue.h"
#include "runner/Code/ScriptCall.h"
#include "runner/Function/Function.h"
#include "runner/Function/Function_Array.h"
#include "runner/Function/StringFormat.h"
#include "runner/Support/UTF8.h"

namespace string_builtins {

// A text argument and its byte length.
struct Text {
    // Borrowed, not owned: the bytes belong to the argument or array item they came from. Texts
    // made by GetText end in a zero byte, but the pieces Split makes are slices, where only n
    // marks the end.
    const char* p;
    size_t n;
};

// The length runs to the first zero byte, so it can serve as the end for memcmp and pointer
// arithmetic below.
Text GetText(int32_t argc, const RValue* args, int32_t i) {
    const char* p = Arg_GetString(argc, args, i);
    return Text{p, std::strlen(p)};
}

// False (after the error naming the builtin) when a result of n bytes is
// more than a string can hold.
bool SizeFits(uint64_t n, const char* builtin) {
    // The count is 64-bit so that callers can add or multiply lengths without wrapping before the
    // comparison. When this returns false they return at once.
    if (n <= kStringMaxBytes) return true;
    Error_Raise("%s :: the result would be longer than %u bytes", builtin, static_cast<unsigned>(kStringMaxBytes));
    return false;
}

// The slice may end in the middle of a longer text, so it is copied to give it the terminator that
// c_str() hands on.
void SetBytes(RValue& result, const char* bytes, size_t n) {
    const std::string copy(bytes, n);
    RValue_SetString(&result, copy.c_str());
}

// Walks up to k characters; *walked tells how many were taken before the
// terminator stopped the walk.
const char* Walk(const char* p, int64_t k, int64_t* walked) {
    // A k of zero or less returns p unchanged. For "abc" with k = 5 the walk stops on the
    // terminator with *walked = 3, and walked < k is how callers notice that the text was too
    // short.
    int64_t i = 0;
    while (i < k && *p != 0) {
        p = UTF8_Next(p);
        ++i;
    }
    if (walked != nullptr) *walked = i;
    return p;
}

// The previous character start (back over continuation bytes), never before
// start.
const char* StepBack(const char* start, const char* p) {
    if (p <= start) return start;
    // Continuation bytes have the form 10xxxxxx. In the bytes 61 C3 A9, a step back from the end
    // meets A9, which is one, and goes on to C3, where the character starts.
    --p;
    while (p > start && (static_cast<uint8_t>(*p) & 0xC0) == 0x80) --p;
    return p;
}

// The length test comes first and keeps memcmp inside the text. An empty sub matches at every
// position.
bool MatchAt(const Text& text, const char* at, const Text& sub) {
    const size_t offset = static_cast<size_t>(at - text.p);
    return offset + sub.n <= text.n && std::memcmp(at, sub.p, sub.n) == 0;
}

// The 1-based position of the first match at a character start from p
// (whose position is pos), 0 when none.
double ForwardSearch(const Text& text, const char* p, int64_t pos, const Text& sub) {
    // Must come before the next line, where the subtraction would wrap if sub were the longer
    // text.
    if (text.n < sub.n) return 0;
    // The last byte position where sub still fits, so memcmp cannot read past the text. For an
    // empty sub this is the terminator itself, and the first comparison succeeds: searching "abc"
    // for "" from the start gives 1.
    const char* const last = text.p + (text.n - sub.n);
    while (p <= last) {
        if (std::memcmp(p, sub.p, sub.n) == 0) return static_cast<double>(pos);
        if (*p == 0) break;
        p = UTF8_Next(p);
        ++pos;
    }
    return 0;
}

// The position of the last match at or before the candidate p (position
// pos), stepping back character by character.
double BackwardSearch(const Text& text, const char* p, int64_t pos, const Text& sub) {
    // The pointer p and pos must name the same character, since both go back together. A candidate
    // too close to the end for sub to fit is simply no match, so callers may start at the last
    // character or at the terminator.
    while (pos >= 1) {
        if (MatchAt(text, p, sub)) return static_cast<double>(pos);
        if (p == text.p) break;
        p = StepBack(text.p, p);
        --pos;
    }
    return 0;
}

// Copies the characters for which keep(first byte) holds.
template <typename Keep>
void Filter(RValue& result, int32_t argc, RValue* args, Keep keep) {
    // The predicate sees only the first byte, but the whole character is copied or dropped. A
    // character is therefore not split, and ASCII predicates remove multi-byte characters
    // entirely.
    const Text t = GetText(argc, args, 0);
    std::string out;
    out.reserve(t.n);
    for (const char* p = t.p; *p != 0;) {
        const char* next = UTF8_Next(p);
        if (keep(static_cast<uint8_t>(*p))) out.append(p, static_cast<size_t>(next - p));
        p = next;
    }
    RValue_SetString(&result, out.c_str());
}

// Shared by string_lower and string_upper. Only characters that the tables map are encoded again;
// the rest are copied byte for byte.
void MapCase(RValue& result, int32_t argc, RValue* args, bool upper) {
    const Text t = GetText(argc, args, 0);
    std::string out;
    out.reserve(t.n);
    char encoded[4];
    for (const char* p = t.p; *p != 0;) {
        const char* next = UTF8_Next(p);
        const uint32_t cp = UTF8_DecodeChar(p);
        const bool maps = upper ? UTF8_IsLower(cp) : UTF8_IsUpper(cp);
        const uint32_t mapped = maps ? (upper ? UTF8_ToUpper(cp) : UTF8_ToLower(cp)) : cp;
        if (mapped != cp) {
            out.append(encoded, static_cast<size_t>(UTF8_EncodeChar(encoded, mapped)));
        } else {
            out.append(p, static_cast<size_t>(next - p));
        }
        p = next;
    }
    // A mapped character may take a different number of bytes than the original, so the size is
    // known only after the loop.
    if (!SizeFits(out.size(), upper ? "string_upper" : "string_lower")) return;
    RValue_SetString(&result, out.c_str());
}

// Compares ASCII ranges directly, so the process locale has no influence. The bytes of multi-byte
// characters are above 0x7F and fail this test and the next.
bool IsAsciiLetter(uint8_t b) { return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z'); }
bool IsAsciiDigit(uint8_t b) { return b >= '0' && b <= '9'; }

// Trimming: which ends, and the builtin's messages.
struct TrimKind {
    // The two flags choose the ends to trim; string_trim sets both, and its start is done before
    // its end.
    bool start;
    bool end;
    const char* countError;
    const char* arrayError;
};

// With one argument whitespace is trimmed. With two, the second is an array of texts, and each is
// removed from the chosen ends for as long as one of them still matches. The text is not copied
// while this runs: only begin and end move.
void Trim(RValue& result, int32_t argc, RValue* args, const TrimKind& kind) {
    if (argc != 1 && argc != 2) {
        Error_Raise("%s", kind.countError);
        return;
    }
    const Text t = GetText(argc, args, 0);
    const char* begin = t.p;
    const char* end = t.p + t.n;
    if (argc == 1) {
        if (kind.start) {
            while (*begin != 0 && UTF8_IsWhitespace(begin)) begin = UTF8_Next(begin);
        }
        if (kind.end) {
            // The end is found by walking forwards and remembering where the last non-whitespace
            // character ended. For "a b  " that is offset 3. A text of whitespace only leaves
            // lastEnd at begin, and the result is empty.
            const char* lastEnd = begin;
            for (const char* p = begin; *p != 0;) {
                const char* next = UTF8_Next(p);
                if (!UTF8_IsWhitespace(p)) lastEnd = next;
                p = next;
            }
            end = lastEnd;
        }
        SetBytes(result, begin, static_cast<size_t>(end - begin));
        return;
    }
    RefCountedArray* set = Arg_GetArray(argc, args, 1, false);
    // Without an array there is nothing to trim with, and result stays as it was.
    if (RValue_Kind(&args[1]) != VALUE_ARRAY) return;
    const int32_t count = set != nullptr ? set->length : 0;
    std::vector<Text> texts;
    // All items are checked before anything is trimmed, so one item that is not a string fails the
    // whole call. The texts point into the array's strings.
    for (int32_t k = 0; k < count; ++k) {
        const RValue* item = &set->items[k];
        if (RValue_Kind(item) != VALUE_STRING) {
            Error_Raise("%s", kind.arrayError);
            return;
        }
        const char* p = RefCountedString_Text(item->pRefString);
        const size_t n = std::strlen(p);
        // An empty text matches everywhere and removes nothing: skipped, so
        // the trim ends.
        if (n > 0) texts.push_back(Text{p, n});
    }
    if (kind.start) {
        for (size_t k = 0; k < texts.size();) {
            const Text& s = texts[k];
            if (static_cast<size_t>(end - begin) >= s.n && std::memcmp(begin, s.p, s.n) == 0) {
                begin += s.n;
                // Starting over after each removal gives earlier texts priority and repeats them.
                // With "ab" and "-", "abab-x" loses "ab" twice, then "-", and "x" is left.
                k = 0;
            } else {
                ++k;
            }
        }
    }
    if (kind.end) {
        for (size_t k = 0; k < texts.size();) {
            const Text& s = texts[k];
            // The room is measured from the begin already moved by the start trim, so the ends
            // cannot cross. Trimming "aba" with "ab" and "ba" removes "ab" in front, and "ba" no
            // longer fits in the "a" that is left.
            if (static_cast<size_t>(end - begin) >= s.n && std::memcmp(end - s.n, s.p, s.n) == 0) {
                end -= s.n;
                k = 0;
            } else {
                ++k;
            }
        }
    }
    SetBytes(result, begin, static_cast<size_t>(end - begin));
}

// result becomes a new array of the pieces, stored from the last index down.
void SetPieceArray(RValue& result, const std::vector<Text>& pieces) {
    // The old value goes before the pieces are read, so they must not point into it.
    RValue_FreeIfCounted(&result);
    result.pRefArray = Array_Create();
    result.pRefArray->ownerStamp = g_ArrayOwnerStamp;
    result.flags = 0;
    result.kind = VALUE_ARRAY;
    // The k-- > 0 form counts an unsigned index down to 0 without wrapping. Storing the highest
    // index first means that all later stores fall inside the array.
    for (size_t k = pieces.size(); k-- > 0;) {
        RValue piece;
        piece.flags = 0;
        // A piece is a slice without a terminator, so it is copied before it becomes a string
        // value.
        const std::string text(pieces[k].p, pieces[k].n);
        RValue_InitString(&piece, text.c_str());
        Array_SetElement(&result, &piece, nullptr, static_cast<int32_t>(k));
        RValue_FreeIfCounted(&piece);
    }
}

// result becomes a one-element array holding value itself.
void SetSingleArray(RValue& result, const RValue* value) {
    // Used when nothing is to be split. The value keeps its kind: string_split(12, "") gives an
    // array with the number 12, not the text "12".
    RValue_FreeIfCounted(&result);
    result.pRefArray = Array_Create();
    result.pRefArray->ownerStamp = g_ArrayOwnerStamp;
    result.flags = 0;
    result.kind = VALUE_ARRAY;
    Array_SetElement(&result, value, nullptr, 0);
}

// The delimiter matching at p (the first in order that fits), or null; *any
// is cleared when no delimiter fits before the end any more.
const Text* DelimiterAt(const Text& text, const char* p, const std::vector<Text>& delimiters, bool* any) {
    *any = false;
    // Bytes from p to the end. It only shrinks as Split moves on, so once no delimiter fits, none
    // will fit later, and Split may stop.
    const size_t left = text.n - static_cast<size_t>(p - text.p);
    // The order of the list decides, not the length: with "a" before "ab", the text "ab" is cut
    // after "a". Empty delimiters are passed over, as they would match without moving p.
    for (const Text& d : delimiters) {
        if (d.n == 0 || d.n > left) continue;
        *any = true;
        if (std::memcmp(p, d.p, d.n) == 0) return &d;
    }
    return nullptr;
}

// Pieces are slices of text, so text must stay alive until SetPieceArray has copied them.
void Split(RValue& result, const Text& text, const std::vector<Text>& delimiters, bool removeEmpty,
           int32_t maxSplits) {
    std::vector<Text> pieces;
    const char* pieceStart = text.p;
    const char* p = text.p;
    int32_t splits = 0;
    while (splits < maxSplits && *p != 0) {
        bool any = false;
        const Text* d = DelimiterAt(text, p, delimiters, &any);
        if (!any) break;
        if (d != nullptr) {
            const size_t n = static_cast<size_t>(p - pieceStart);
            // With removeEmpty an empty piece is dropped, but its delimiter still counts as a
            // split. For ",a,b" with a limit of 1, the only split is used on the first comma, and
            // the result is the single piece "a,b".
            if (n > 0 || !removeEmpty) pieces.push_back(Text{pieceStart, n});
            // The search goes on behind the delimiter, so matches do not overlap.
            p += d->n;
            pieceStart = p;
            ++splits;
        } else {
            p = UTF8_Next(p);
        }
    }
    // What follows the last split becomes the final piece, further delimiters included. "a," split
    // at "," gives "a" and "", and with removeEmpty only "a".
    const size_t rest = text.n - static_cast<size_t>(pieceStart - text.p);
    if (rest > 0 || !removeEmpty) pieces.push_back(Text{pieceStart, rest});
    SetPieceArray(result, pieces);
}

}  // namespace string_builtins

using namespace string_builtins;

void F_String(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    if (argc < 1) {
        RValue_SetString(&result, "");
        return;
    }
    String_FromValue(&result, argc, args, true);
}

// Differs from F_String only in the last flag given to String_FromValue.
void F_StringNoEscapes(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    if (argc < 1) {
        RValue_SetString(&result, "");
        return;
    }
    String_FromValue(&result, argc, args, false);
}

void F_StringExt(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    if (argc < 1 || RValue_Kind(&args[0]) != VALUE_STRING) {
        Error_Raise("string_ext :: argument 0 is not a string");
        return;
    }
    if (argc < 2 || RValue_Kind(&args[1]) != VALUE_ARRAY) {
        Error_Raise("string_ext :: argument 1 is not an array");
        return;
    }
    RefCountedArray* a = args[1].pRefArray;
    const int32_t n = a != nullptr ? a->length : 0;
    std::vector<const char*> texts(static_cast<size_t>(n));
    // The array's items are passed as if they were an argument list, so they are read by the same
    // rules as arguments. The pointers are borrowed and used right away in the next statement.
    for (int32_t k = 0; k < n; ++k) texts[static_cast<size_t>(k)] = Arg_GetString(n, a->items, k);
    const std::string text =
        String_FormatPlaceholders(RefCountedString_Text(args[0].pRefString), texts.data(), n, true);
    RValue_SetString(&result, text.c_str());
}

void F_StringFormat(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    // A value that is already a string is returned as it is, without looking at the width or the
    // decimals.
    if (argc >= 1 && RValue_Kind(&args[0]) == VALUE_STRING) {
        RValue_SetStringRecord(&result, args[0].pRefString);
        return;
    }
    // Field widths and decimals above 2^20 are cut there: the text is built
    // whole, so the bound keeps it to a few megabytes.
    constexpr int32_t kLimit = 1 << 20;
    const double value = Arg_GetReal(argc, args, 0);
    int32_t total = Arg_GetInt32(argc, args, 1);
    int32_t decimals = Arg_GetInt32(argc, args, 2);
    total = total < 0 ? 0 : (total > kLimit ? kLimit : total);
    decimals = decimals < 0 ? 0 : (decimals > kLimit ? kLimit : decimals);
    // The first number covers only the places before the point; the point and the decimals are
    // added to it. For 3.14159 with 5 and 2 the width is 5 + 1 + 2 = 8, the format "%8.2f", and
    // the result "3.14" behind four spaces. Without decimals no place is added for the point.
    const int32_t width = total + (decimals != 0 ? 1 : 0) + decimals;
    char format[64];
    std::snprintf(format, sizeof format, "%%%d.%df", width, decimals);
    // Numbers are printed in the C locale whatever the process uses.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    // The locale is switched for this thread only, around both print calls, and must be put back
    // before returning, or later number output on the thread would change as well.
    const locale_t saved = uselocale(cLocale);
    // The first call only measures. The second writes into a buffer with one more byte for the
    // terminator, which is then cut off. A failed measurement leaves the result empty.
    const int needed = std::snprintf(nullptr, 0, format, value);
    std::string out;
    if (needed > 0) {
        out.resize(static_cast<size_t>(needed) + 1);
        std::snprintf(out.data(), out.size(), format, value);
        out.resize(static_cast<size_t>(needed));
    }
    uselocale(saved);
    RValue_SetString(&result, out.c_str());
}

void F_StringLength(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    RValue_SetReal(&result, UTF8_Length(Arg_GetString(argc, args, 0)));
}

// Bytes, not characters: "é" in UTF-8 has a byte length of 2 and a string_length of 1.
void F_StringByteLength(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    RValue_SetReal(&result, static_cast<double>(std::strlen(Arg_GetString(argc, args, 0))));
}

void F_StringByteAt(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    const Text t = GetText(argc, args, 0);
    // Widened to 64 bits before subtracting, so the lowest 32-bit index cannot overflow. Indexes
    // below 1 read the first byte.
    int64_t i = static_cast<int64_t>(Arg_GetInt32(argc, args, 1)) - 1;
    if (i < 0) i = 0;
    // Past the end: the last byte; the empty text has none and gives 0.
    if (static_cast<size_t>(i) >= t.n) i = t.n > 0 ? static_cast<int64_t>(t.n) - 1 : 0;
    RValue_SetReal(&result, static_cast<uint8_t>(t.p[i]));
}

void F_StringSetByteAt(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    const Text t = GetText(argc, args, 0);
    const int64_t i = static_cast<int64_t>(Arg_GetInt32(argc, args, 1)) - 1;
    const int32_t byte = Arg_GetInt32(argc, args, 2);
    std::string copy(t.p, t.n);
    // An index outside the text raises the error, but the unchanged text is still stored as the
    // result below.
    if (i < 0 || static_cast<size_t>(i) >= t.n) {
        Error_Raise("string_set_byte_at : index beyond end of string");
    } else {
        // Only the low 8 bits are used: 300 writes 44. Writing 0 shortens the result to the bytes
        // in front of it, because the result is taken as a zero-terminated text.
        copy[static_cast<size_t>(i)] = static_cast<char>(byte & 0xFF);
    }
    RValue_SetString(&result, copy.c_str());
}

void F_StringCharAt(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    const char* text = Arg_GetString(argc, args, 0);
    const int64_t pos = Arg_GetInt32(argc, args, 1);
    // A position below 1 means the first character. Walking one character less than the position
    // turns the 1-based count into steps.
    const char* p = Walk(text, (pos < 1 ? 1 : pos) - 1, nullptr);
    SetBytes(result, p, static_cast<size_t>(UTF8_Next(p) - p));
}

void F_StringOrdAt(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    const char* text = Arg_GetString(argc, args, 0);
    const int64_t pos = Arg_GetInt32(argc, args, 1);
    const int64_t k = (pos < 1 ? 1 : pos) - 1;
    int64_t walked = 0;
    const char* p = Walk(text, k, &walked);
    // Tells a position just behind the text from one further out. For "abc", position 4 walks all
    // 3 steps and gives 0 for the terminator, while position 5 would need 4 steps and gives -1.
    if (walked < k) {
        RValue_SetReal(&result, -1);
        return;
    }
    RValue_SetReal(&result, *p == 0 ? 0.0 : static_cast<double>(UTF8_DecodeChar(p)));
}

// The text to look for is the first argument and the text to search is the second, as in the other
// position builtins and string_count.
void F_StringPos(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    const Text sub = GetText(argc, args, 0);
    const Text text = GetText(argc, args, 1);
    RValue_SetReal(&result, ForwardSearch(text, text.p, 1, sub));
}

void F_StringPosExt(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    const Text sub = GetText(argc, args, 0);
    const Text text = GetText(argc, args, 1);
    const int64_t start = Arg_GetInt32(argc, args, 2);
    // A negative start finds nothing, while 0 is treated as 1.
    if (start < 0) {
        RValue_SetReal(&result, 0);
        return;
    }
    int64_t walked = 0;
    const char* p = Walk(text.p, (start < 1 ? 1 : start) - 1, &walked);
    // The position handed on comes from the steps really taken. A start far past the end puts p on
    // the terminator, where only an empty sub can match, giving the length plus 1.
    RValue_SetReal(&result, ForwardSearch(text, p, walked + 1, sub));
}

void F_StringLastPos(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    const Text sub = GetText(argc, args, 0);
    const Text text = GetText(argc, args, 1);
    if (text.n < sub.n || text.n == 0) {
        RValue_SetReal(&result, 0);
        return;
    }
    // The search begins at the last character, whose position equals the character count. The test
    // above has ruled out an empty text, which has no last character.
    const char* last = StepBack(text.p, text.p + text.n);
    RValue_SetReal(&result, BackwardSearch(text, last, UTF8_Length(text.p), sub));
}

void F_StringLastPosExt(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    const Text sub = GetText(argc, args, 0);
    const Text text = GetText(argc, args, 1);
    const int64_t start = Arg_GetInt32(argc, args, 2);
    // A start of 0 would compare at the first character and report 0 either
    // way.
    if (start <= 0 || text.n < sub.n) {
        RValue_SetReal(&result, 0);
        return;
    }
    int64_t walked = 0;
    const char* p = Walk(text.p, start - 1, &walked);
    // A start behind the text begins on the terminator, one position after the last character, and
    // steps back from there.
    RValue_SetReal(&result, BackwardSearch(text, p, walked + 1, sub));
}

void F_StringCount(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    const Text sub = GetText(argc, args, 0);
    const Text text = GetText(argc, args, 1);
    double count = 0;
    // Moves on by one character even after a match, so overlapping matches count: "aa" is found
    // twice in "aaa". string_replace_all counts without overlap.
    for (const char* p = text.p; *p != 0; p = UTF8_Next(p)) {
        if (MatchAt(text, p, sub)) ++count;
    }
    RValue_SetReal(&result, count);
}

// An empty affix gives true here and in string_ends_with, as comparing zero bytes succeeds.
void F_StringStartsWith(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    const Text text = GetText(argc, args, 0);
    const Text affix = GetText(argc, args, 1);
    RValue_SetBool(&result, text.n >= affix.n && std::memcmp(text.p, affix.p, affix.n) == 0);
}

void F_StringEndsWith(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    const Text text = GetText(argc, args, 0);
    const Text affix = GetText(argc, args, 1);
    // The length test must come first, or the subtraction would point in front of the text.
    RValue_SetBool(&result, text.n >= affix.n && std::memcmp(text.p + text.n - affix.n, affix.p, affix.n) == 0);
}

void F_StringCopy(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    const char* text = Arg_GetString(argc, args, 0);
    const int64_t pos = Arg_GetInt32(argc, args, 1);
    const int64_t count = Arg_GetInt32(argc, args, 2);
    int64_t walked = 0;
    // A position below 1 starts at the first character, and the count is not reduced for it:
    // copying 2 characters of "hello" from -2 gives "he".
    const int64_t skip = pos - 1 < 0 ? 0 : pos - 1;
    const char* from = Walk(text, skip, &walked);
    if (walked < skip) {
        RValue_SetString(&result, "");
        return;
    }
    // A count that is too large ends at the terminator, and a negative one copies nothing.
    const char* to = Walk(from, count < 0 ? 0 : count, nullptr);
    SetBytes(result, from, static_cast<size_t>(to - from));
}

void F_StringDelete(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    const Text t = GetText(argc, args, 0);
    const int64_t pos = Arg_GetInt32(argc, args, 1);
    const int64_t count = Arg_GetInt32(argc, args, 2);
    const int64_t L = UTF8_Length(t.p);
    // Positive positions become 0-based; 0 and negative ones stay, and negatives count from the
    // end, so -1 is the last character. Positions 0 and 1 both mean the first.
    const int64_t i = pos >= 1 ? pos - 1 : pos;
    // Outside the text only a warning is given and the text is returned unchanged. For an empty
    // text every index lands here.
    if (i < -L || i >= L) {
        Error_Warning("string_delete :: index is not within the string bounds.\n");
        RValue_SetString(&result, t.p);
        return;
    }
    // Makes a negative index count from the front: -1 in a text of 5 characters becomes 4.
    int64_t start = i >= 0 ? (i < L - 1 ? i : L - 1) : (i + L > 0 ? i + L : 0);
    int64_t k = 0;
    if (count >= 0) {
        k = count < L - start ? count : L - start;
    } else {
        // A negative count removes backwards, with the start character included. For "hello" at
        // position 4 with -2, start is 3 and k is 2, so start moves to 3 + 1 - 2 = 2, "ll" goes
        // and "heo" is left.
        k = -count < start + 1 ? -count : start + 1;
        start = start + 1 - k;
    }
    const char* from = Walk(t.p, start, nullptr);
    const char* to = Walk(from, k, nullptr);
    std::string out(t.p, static_cast<size_t>(from - t.p));
    out.append(to);
    RValue_SetString(&result, out.c_str());
}

void F_StringInsert(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    const Text sub = GetText(argc, args, 0);
    const Text text = GetText(argc, args, 1);
    const int64_t pos = Arg_GetInt32(argc, args, 2);
    // Checked before anything is built, with the sum done in 64 bits.
    if (!SizeFits(uint64_t{sub.n} + text.n, "string_insert")) return;
    // Positions below 2 insert in front of the text; positions past the end append.
    const char* at = Walk(text.p, pos - 1 < 0 ? 0 : pos - 1, nullptr);
    std::string out;
    out.reserve(sub.n + text.n);
    out.append(text.p, static_cast<size_t>(at - text.p));
    out.append(sub.p, sub.n);
    out.append(at);
    RValue_SetString(&result, out.c_str());
}

void F_StringReplace(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    std::string out;
    String_Replace(Arg_GetString(argc, args, 0), Arg_GetString(argc, args, 1), Arg_GetString(argc, args, 2), false,
                   &out);
    RValue_SetString(&result, out.c_str());
}

void F_StringReplaceAll(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    const Text text = GetText(argc, args, 0);
    const Text find = GetText(argc, args, 1);
    const Text with = GetText(argc, args, 2);
    // A growing replacement is sized first, so a result that cannot fit is
    // refused before it is built.
    if (find.n > 0 && with.n > find.n) {
        uint64_t matches = 0;
        for (const char* p = text.p; *p != 0;) {
            if (MatchAt(text, p, find)) {
                ++matches;
                // Steps over the whole match, so matches are counted without overlap. With 10
                // bytes of text, 3 matches and 1 byte replaced by 4, the size tested is 10 + 3 * 3
                // = 19.
                p += find.n;
            } else {
                p = UTF8_Next(p);
            }
        }
        if (!SizeFits(text.n + matches * (with.n - find.n), "string_replace_all")) return;
    }
    std::string out;
    String_Replace(text.p, find.p, with.p, true, &out);
    RValue_SetString(&result, out.c_str());
}

void F_StringRepeat(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    const Text t = GetText(argc, args, 0);
    const int32_t count = Arg_GetInt32(argc, args, 1);
    // Settles the empty cases first, so count is positive when it is cast to unsigned for the
    // product below.
    if (count <= 0 || t.n == 0) {
        RValue_SetString(&result, "");
        return;
    }
    if (!SizeFits(uint64_t{t.n} * static_cast<uint64_t>(count), "string_repeat")) return;
    std::string out;
    out.reserve(t.n * static_cast<size_t>(count));
    for (int32_t k = 0; k < count; ++k) out.append(t.p, t.n);
    RValue_SetString(&result, out.c_str());
}

void F_StringLower(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    MapCase(result, argc, args, false);
}
void F_StringUpper(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    MapCase(result, argc, args, true);
}
void F_StringLetters(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    Filter(result, argc, args, IsAsciiLetter);
}
void F_StringDigits(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    Filter(result, argc, args, IsAsciiDigit);
}
void F_StringLettersDigits(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    Filter(result, argc, args, [](uint8_t b) { return IsAsciiLetter(b) || IsAsciiDigit(b); });
}

// Each "#" becomes a carriage return and line feed, unless a backslash stands right in front of
// it; that pair becomes a plain "#".
void F_StringHashToNewline(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    const Text t = GetText(argc, args, 0);
    std::string out;
    out.reserve(t.n + t.n / 4);
    bool afterBackslash = false;
    for (const char* p = t.p; *p != 0;) {
        const char* next = UTF8_Next(p);
        if (*p == '#') {
            if (afterBackslash) {
                // The backslash was already copied, so it is overwritten: "a\#b" gives "a#b".
                out.back() = '#';
            } else {
                out.append("\r\n");
            }
            afterBackslash = false;
        } else {
            // Only the character directly before counts, and a backslash does not escape another:
            // with two backslashes before "#", the first stays and the second turns into the "#".
            afterBackslash = *p == '\\';
            out.append(p, static_cast<size_t>(next - p));
        }
        p = next;
    }
    // Each converted "#" adds one byte, so the result can be longer than the text it came from.
    if (!SizeFits(out.size(), "string_hash_to_newline")) return;
    RValue_SetString(&result, out.c_str());
}

void F_StringTrimStart(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    Trim(result, argc, args,
         {true, false, "string_trim_start:: function expects either 1 or 2 arguments",
          "string_trim_start :: argument1 should be an array of strings"});
}
void F_StringTrimEnd(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    Trim(result, argc, args,
         {false, true, "string_trim_end :: function expects either 1 or 2 arguments",
          "string_trim_end :: argument1 should be an array of strings"});
}
void F_StringTrim(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    Trim(result, argc, args,
         {true, true, "string_trim :: function expects either 1 or 2 arguments",
          "string_trim :: argument1 should be an array of strings"});
}

void F_StringSplit(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    const bool removeEmpty = argc > 2 && Arg_GetBool(argc, args, 2);
    // The default is the largest 32-bit value, which in practice means no limit.
    const int32_t maxSplits = argc > 3 ? Arg_GetInt32(argc, args, 3) : 0x7FFFFFFF;
    const Text text = GetText(argc, args, 0);
    const Text delimiter = GetText(argc, args, 1);
    // A given limit of zero or less, or an empty delimiter, leaves nothing to split, and the first
    // argument comes back unconverted in a one-element array.
    if ((argc > 3 && maxSplits <= 0) || delimiter.n == 0) {
        RValue none;
        RValue_InitUndefined(&none);
        SetSingleArray(result, argc >= 1 ? &args[0] : &none);
        return;
    }
    Split(result, text, {delimiter}, removeEmpty, maxSplits);
}

void F_StringSplitExt(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    if (argc < 2 || RValue_Kind(&args[1]) != VALUE_ARRAY) {
        Error_Raise("string_split_ext :: argument 1 is not an array");
        return;
    }
    const bool removeEmpty = argc > 2 && Arg_GetBool(argc, args, 2);
    const int32_t maxSplits = argc > 3 ? Arg_GetInt32(argc, args, 3) : 0x7FFFFFFF;
    if (argc > 3 && maxSplits <= 0) {
        SetSingleArray(result, &args[0]);
        return;
    }
    const Text text = GetText(argc, args, 0);
    RefCountedArray* a = args[1].pRefArray;
    const int32_t n = a != nullptr ? a->length : 0;
    std::vector<Text> delimiters;
    // Reads the items by the same rules as arguments. Empty delimiters are kept here and passed
    // over during the search; if the list has no usable one, the text stays in one piece.
    for (int32_t k = 0; k < n; ++k) delimiters.push_back(GetText(n, a->items, k));
    Split(result, text, delimiters, removeEmpty, maxSplits);
}

void F_StringJoin(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    const Text delimiter = GetText(argc, args, 0);
    std::string out;
    for (int32_t k = 1; k < argc; ++k) {
        const Text t = GetText(argc, args, k);
        // Tested in each round before appending, for the text and a delimiter together, so out
        // does not grow past the limit.
        if (!SizeFits(uint64_t{out.size()} + t.n + delimiter.n, "string_join")) return;
        out.append(t.p, t.n);
        // A delimiter goes between texts only. With the delimiter as the sole argument the loop
        // does not run and the result is empty.
        if (k + 1 < argc) out.append(delimiter.p, delimiter.n);
    }
    RValue_SetString(&result, out.c_str());
}

void F_StringConcat(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    if (argc < 1) {
        Error_Raise("string_concat :: needs at least 1 argument to operate on");
        return;
    }
    // A single string is passed on by its record, so its text is not rebuilt.
    if (argc == 1 && RValue_Kind(&args[0]) == VALUE_STRING) {
        RValue_SetStringRecord(&result, args[0].pRefString);
        return;
    }
    std::string out;
    for (int32_t k = 0; k < argc; ++k) {
        const Text t = GetText(argc, args, k);
        if (!SizeFits(uint64_t{out.size()} + t.n, "string_concat")) return;
        out.append(t.p, t.n);
    }
    RValue_SetString(&result, out.c_str());
}

// The texts of the elements Array_ResolveRange selects, each followed by
// delimiter (null: none) and the last delimiter removed; false (result left
// as it is) when the range was refused.
static bool StringAppendRange(std::string* out, const char* name, const RValue* array, int32_t argc, const RValue* args,
                 int32_t offsetArg, const Text* delimiter) {
    // Shared by string_join_ext and string_concat_ext. The argument at offsetArg is where the
    // optional range begins: 2 when the array is argument 1, and 1 when it is argument 0.
    ArrayRange r{};
    if (!Array_ResolveRange(name, array->pRefArray, argc, args, offsetArg, &r)) return false;
    // The loop is counted by k and not by comparing i, so it works for a step in either direction.
    for (int64_t k = 0, i = r.start; k < r.count; ++k, i += r.step) {
        // Presents one element as an argument list of length 1, so it is read as an argument would
        // be.
        const char* t = Arg_GetString(1, &array->pRefArray->items[i], 0);
        const size_t n = std::strlen(t);
        const size_t d = delimiter != nullptr ? delimiter->n : 0;
        if (!SizeFits(uint64_t{out->size()} + n + d, name)) return false;
        out->append(t, n);
        if (delimiter != nullptr) out->append(delimiter->p, delimiter->n);
    }
    // Takes back the delimiter after the last element. The count test is needed: with no elements
    // nothing was appended, and the subtraction would wrap.
    if (delimiter != nullptr && r.count > 0) out->resize(out->size() - delimiter->n);
    return true;
}

void F_StringJoinExt(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    // Without an array argument the result is the empty string and no error; an argument of
    // another kind does raise one.
    if (argc < 2) {
        RValue_SetString(&result, "");
        return;
    }
    if (RValue_Kind(&args[1]) != VALUE_ARRAY) {
        Error_Raise("string_join_ext :: argument 1 is not an array");
        return;
    }
    const Text delimiter = GetText(argc, args, 0);
    std::string out;
    if (StringAppendRange(&out, "string_join_ext", &args[1], argc, args, 2, &delimiter)) RValue_SetString(&result, out.c_str());
}

void F_StringConcatExt(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    if (argc < 1 || RValue_Kind(&args[0]) != VALUE_ARRAY) {
        Error_Raise("string_concat_ext :: argument 0 is not an array");
        return;
    }
    std::string out;
    if (StringAppendRange(&out, "string_concat_ext", &args[0], argc, args, 1, nullptr)) RValue_SetString(&result, out.c_str());
}

// Calls a method once per character with the character and its 1-based position. A negative length
// goes backwards from the start. Nothing is written to result.
void F_StringForeach(RValue& /*result*/, CInstance* self, CInstance* other, int32_t argc, RValue* args) {
    RValue* callee = Arg_GetMethod(argc, args, 1, self, other);
    if (callee == nullptr) return;
    const char* text = Arg_GetString(argc, args, 0);
    const double L = UTF8_Length(text);
    const double position = argc > 2 ? Arg_GetReal(argc, args, 2) : 1.0;
    const double length = argc > 3 ? Arg_GetReal(argc, args, 3) : L;
    // Positive positions become 0-based; negative ones are kept and count from the end.
    const double p = position > 0 ? position - 1 : position;
    if (p < -L || p >= L) {
        Error_Warning("string_foreach :: index is not within the string bounds.\n");
        return;
    }
    if (L == 0) return;
    const int64_t start = static_cast<int64_t>(p >= 0 ? (p < L - 1 ? p : L - 1) : (p + L > 0 ? p + L : 0));
    const bool forwards = length >= 0;
    // The number of characters that can be visited from start: to the end when going forwards, or
    // back to the first one, start included, when going backwards.
    const double limit = forwards ? L - static_cast<double>(start) : static_cast<double>(start) + 1;
    // The limit is applied before the cast, so an infinite length simply runs to the end of the
    // text. Fractions are cut: a length of 2.9 visits 2 characters, and 0.5 visits none.
    const int64_t count = static_cast<int64_t>(std::trunc(std::fmin(forwards ? length : -length, limit)));
    if (count <= 0) return;
    // The character string and whatever the method returns are released after each call, or every
    // character would leak them. The return value is not looked at, so it cannot stop the loop.
    auto call = [&](const char* at, int64_t pos) {
        RValue callArgs[2];
        callArgs[0].flags = 0;
        RValue_InitString(&callArgs[0], std::string(at, static_cast<size_t>(UTF8_Next(at) - at)).c_str());
        RValue_FromReal(&callArgs[1], static_cast<double>(pos));
        RValue callResult;
        RValue_InitUndefined(&callResult);
        Method_CallWithOther(self, other, callResult, callee, 2, callArgs);
        RValue_FreeIfCounted(&callResult);
        RValue_FreeIfCounted(&callArgs[0]);
    };
    if (forwards) {
        const char* at = Walk(text, start, nullptr);
        for (int64_t k = 0; k < count && *at != 0; ++k) {
            call(at, start + 1 + k);
            at = UTF8_Next(at);
        }
        return;
    }
    // Backwards: the byte offsets of the last count characters up to start.
    std::vector<size_t> ring(static_cast<size_t>(count));
    // The walk goes forwards to start and overwrites the oldest offset each time. With start 4 and
    // count 2, the offsets of characters 0 to 4 pass through two places, and those of 3 and 4
    // remain.
    const char* at = text;
    int64_t reached = 0;
    for (; reached <= start && *at != 0; ++reached) {
        ring[static_cast<size_t>(reached % count)] = static_cast<size_t>(at - text);
        at = UTF8_Next(at);
    }
    // Reads the offsets back from the newest, using the same remainder as the writing loop. In the
    // example the method gets positions 5 and then 4.
    for (int64_t k = 0, index = reached - 1; k < count && index >= 0; ++k, --index) {
        call(text + ring[static_cast<size_t>(index % count)], index + 1);
    }
}

// Only names and bodies are given here, no argument counts. A new builtin therefore needs its row
// added in the maths group as well as a line here.
void Builtins_RegisterString() {
    // The rows are the maths group's (Builtins_RegisterMath), in its order.
    Function_Replace("string", F_String);
    Function_Replace("@@string@@", F_StringNoEscapes);
    Function_Replace("string_format", F_StringFormat);
    Function_Replace("string_length", F_StringLength);
    Function_Replace("string_pos", F_StringPos);
    Function_Replace("string_pos_ext", F_StringPosExt);
    Function_Replace("string_last_pos", F_StringLastPos);
    Function_Replace("string_last_pos_ext", F_StringLastPosExt);
    Function_Replace("string_copy", F_StringCopy);
    Function_Replace("string_char_at", F_StringCharAt);
    Function_Replace("string_ord_at", F_StringOrdAt);
    Function_Replace("string_byte_length", F_StringByteLength);
    Function_Replace("string_byte_at", F_StringByteAt);
    Function_Replace("string_set_byte_at", F_StringSetByteAt);
    Function_Replace("string_delete", F_StringDelete);
    Function_Replace("string_insert", F_StringInsert);
    Function_Replace("string_lower", F_StringLower);
    Function_Replace("string_upper", F_StringUpper);
    Function_Replace("string_repeat", F_StringRepeat);
    Function_Replace("string_letters", F_StringLetters);
    Function_Replace("string_digits", F_StringDigits);
    Function_Replace("string_lettersdigits", F_StringLettersDigits);
    Function_Replace("string_replace", F_StringReplace);
    Function_Replace("string_replace_all", F_StringReplaceAll);
    Function_Replace("string_count", F_StringCount);
    Function_Replace("string_hash_to_newline", F_StringHashToNewline);
    Function_Replace("string_ext", F_StringExt);
    Function_Replace("string_trim_start", F_StringTrimStart);
    Function_Replace("string_trim_end", F_StringTrimEnd);
    Function_Replace("string_trim", F_StringTrim);
    Function_Replace("string_starts_with", F_StringStartsWith);
    Function_Replace("string_ends_with", F_StringEndsWith);
    Function_Replace("string_split", F_StringSplit);
    Function_Replace("string_split_ext", F_StringSplitExt);
    Function_Replace("string_join", F_StringJoin);
    Function_Replace("string_join_ext", F_StringJoinExt);
    Function_Replace("string_concat", F_StringConcat);
    Function_Replace("string_concat_ext", F_StringConcatExt);
    Function_Replace("string_foreach", F_StringForeach);
}
