// The script's string builtins: length and bytes, characters and search,
// copies and edits, case, filters, trimming, splitting and joining,
// repetition, number formatting and the per-character iterator.
#pragma once

#include <cstdint>

struct RValue;
class CInstance;

// Gives the string rows of the maths group (registered by
// Builtins_RegisterMath, which must come first) their bodies: the text forms
// string, @@string@@ and string_ext included.
void Builtins_RegisterString();

// The largest text a builder makes (the length field's 31 bits).
constexpr uint64_t kStringMaxBytes = 0x7FFFFFFFu;

#define VN_STRING_BUILTIN(name) void name(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args)
VN_STRING_BUILTIN(F_String);
VN_STRING_BUILTIN(F_StringNoEscapes);
VN_STRING_BUILTIN(F_StringExt);
VN_STRING_BUILTIN(F_StringFormat);
VN_STRING_BUILTIN(F_StringLength);
VN_STRING_BUILTIN(F_StringPos);
VN_STRING_BUILTIN(F_StringPosExt);
VN_STRING_BUILTIN(F_StringLastPos);
VN_STRING_BUILTIN(F_StringLastPosExt);
VN_STRING_BUILTIN(F_StringCopy);
VN_STRING_BUILTIN(F_StringCharAt);
VN_STRING_BUILTIN(F_StringOrdAt);
VN_STRING_BUILTIN(F_StringByteLength);
VN_STRING_BUILTIN(F_StringByteAt);
VN_STRING_BUILTIN(F_StringSetByteAt);
VN_STRING_BUILTIN(F_StringDelete);
VN_STRING_BUILTIN(F_StringInsert);
VN_STRING_BUILTIN(F_StringLower);
VN_STRING_BUILTIN(F_StringUpper);
VN_STRING_BUILTIN(F_StringRepeat);
VN_STRING_BUILTIN(F_StringLetters);
VN_STRING_BUILTIN(F_StringDigits);
VN_STRING_BUILTIN(F_StringLettersDigits);
VN_STRING_BUILTIN(F_StringReplace);
VN_STRING_BUILTIN(F_StringReplaceAll);
VN_STRING_BUILTIN(F_StringCount);
VN_STRING_BUILTIN(F_StringHashToNewline);
VN_STRING_BUILTIN(F_StringTrimStart);
VN_STRING_BUILTIN(F_StringTrimEnd);
VN_STRING_BUILTIN(F_StringTrim);
VN_STRING_BUILTIN(F_StringStartsWith);
VN_STRING_BUILTIN(F_StringEndsWith);
VN_STRING_BUILTIN(F_StringSplit);
VN_STRING_BUILTIN(F_StringSplitExt);
VN_STRING_BUILTIN(F_StringJoin);
VN_STRING_BUILTIN(F_StringJoinExt);
VN_STRING_BUILTIN(F_StringConcat);
VN_STRING_BUILTIN(F_StringConcatExt);
VN_STRING_BUILTIN(F_StringForeach);
#undef VN_STRING_BUILTIN
