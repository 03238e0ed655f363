// Text forms of values, "{n}" placeholders and search-and-replace: the text
// functions the string and debug builtins build on.
#pragma once

#include <cstdint>
#include <string>

struct RValue;

// Sets result to a string: with a string first argument and more arguments,
// the first is a format whose "{0}", "{1}", ... take the texts of the others;
// a lone string is shared as it is; any other first argument gives its text
// form (further arguments ignored). escapes turns "{{" and "}}" into single
// braces.
void String_FromValue(RValue* result, int32_t argc, RValue* args, bool escapes);

// format with "{k}" replaced by texts[k] for k below n; other braces stay,
// except that with escapes "{{" and "}}" become single braces (n > 0). A
// null format gives the empty text; n == 0 gives the format unchanged.
std::string String_FormatPlaceholders(const char* format, const char* const* texts, int32_t n, bool escapes);

// text with the first (or, with all, every) occurrence of find replaced.
// Matches start at character starts and never overlap; the replacement is
// never searched. An empty find gives a copy. False (and nothing written)
// for a null text.
bool String_Replace(const char* text, const char* find, const char* replacement, bool all, std::string* out);

// The low byte of each 16-bit unit, up to the terminating zero unit.
std::string String_NarrowFromWide(const uint16_t* text);
