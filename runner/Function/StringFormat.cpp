/*
 * Builds strings from values, fills numbered placeholders and replaces text. String_FromValue
 * chooses between sharing a lone string, formatting through String_FormatPlaceholders and
 * converting a single value. Both scanners keep a copy pointer at the first character not yet
 * output and a pos pointer that searches ahead, so unchanged text is appended in whole runs. The
 * placeholder texts sit in one function-level static cache that grows without a lock.
 */
#include "runner/Function/StringFormat.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "runner/Code/Arguments.h"
#include "runner/Code/Conversion.h"
#include "runner/Code/RValue.h"
#include "runner/Support/UTF8.h"
#include "runner/Platform/MemoryManager.h"

namespace {

// "{0}", "{1}", ...: grown to the largest argument count seen, never shrunk.
std::vector<std::string>& PlaceholderCache() {
    static std::vector<std::string> cache;
    return cache;
}

void ExtendPlaceholderCache(int32_t n) {
    std::vector<std::string>& cache = PlaceholderCache();
    // The current size is the number of the next entry, so entry k always holds "{k}".
    while (static_cast<int32_t>(cache.size()) < n) {
        char text[16];
        std::snprintf(text, sizeof text, "{%d}", static_cast<int>(cache.size()));
        cache.emplace_back(text);
    }
}

}  // namespace

std::string String_FormatPlaceholders(const char* format, const char* const* texts, int32_t n, bool escapes) {
    if (format == nullptr) return std::string();
    if (n <= 0) return std::string(format);
    ExtendPlaceholderCache(n);
    const std::vector<std::string>& cache = PlaceholderCache();
    std::string out;
    const char* copy = format;
    const char* pos = format;
    for (;;) {
        bool matched = false;
        for (int32_t k = 0; k < n; ++k) {
            const std::string& ph = cache[static_cast<size_t>(k)];
            // The closing brace is part of the comparison, so "{1}" cannot match the start of
            // "{10}" and at most one k fits.
            if (std::strncmp(pos, ph.c_str(), ph.size()) == 0) {
                out.append(copy, static_cast<size_t>(pos - copy));
                // A null text removes the placeholder and puts nothing in its place.
                if (texts[k] != nullptr) out.append(texts[k]);
                pos += ph.size();
                copy = pos;
                matched = true;
                break;
            }
        }
        if (!matched) {
            // Placeholders are tried first, at each brace. With escapes "{{0}}" becomes "{0}",
            // since the first pair is consumed before "{0}" could match; without escapes the outer
            // braces stay and the inner "{0}" is filled.
            if (escapes && ((pos[0] == '{' && pos[1] == '{') || (pos[0] == '}' && pos[1] == '}'))) {
                out.append(copy, static_cast<size_t>(pos - copy));
                out.push_back(pos[0]);
                pos += 2;
                copy = pos;
            } else {
                // An unmatched brace is only stepped over; it is output later with the run that
                // starts at copy.
                pos = UTF8_Next(pos);
            }
        }
        while (*pos != 0 && *pos != '{' && *pos != '}') pos = UTF8_Next(pos);
        if (*pos == 0) {
            out.append(copy);
            return out;
        }
    }
}

void String_FromValue(RValue* result, int32_t argc, RValue* args, bool escapes) {
    if (argc >= 1 && RValue_Kind(&args[0]) == VALUE_STRING) {
        if (argc < 2) {
            // No formatting happens here, so escapes has no effect on a lone string.
            RValue_SetStringRecord(result, args[0].pRefString);
            return;
        }
        std::vector<const char*> texts(static_cast<size_t>(argc - 1));
        // Shifted by one because args[0] is the format: "{0}" takes args[1].
        for (int32_t k = 1; k < argc; ++k) texts[static_cast<size_t>(k - 1)] = Arg_GetString(argc, args, k);
        const std::string text = String_FormatPlaceholders(RefCountedString_Text(args[0].pRefString), texts.data(),
                                                           argc - 1, escapes);
        RValue_SetString(result, text.c_str());
        return;
    }
    int32_t capacity = 256;
    char* start = static_cast<char*>(VN_ALLOC(static_cast<size_t>(capacity), false));
    start[0] = 0;
    char* cursor = start;
    // The call gets the addresses of cursor, start and capacity so that it can replace the buffer.
    // Afterwards use and free start, never an earlier copy of it. With no arguments the buffer
    // still holds the empty text.
    if (argc >= 1) RValue_AppendText(&cursor, &start, &capacity, &args[0]);
    RValue_SetString(result, start);
    VN_FREE(start);
}

bool String_Replace(const char* text, const char* find, const char* replacement, bool all, std::string* out) {
    if (text == nullptr) return false;
    const size_t n = find != nullptr ? std::strlen(find) : 0;
    if (n == 0) {
        *out = text;
        return true;
    }
    const size_t r = replacement != nullptr ? std::strlen(replacement) : 0;
    const size_t length = std::strlen(text);
    std::string result;
    result.reserve(256);
    const char* const end = text + length;
    const char* copy = text;
    const char* pos = text;
    // At least n bytes must remain, which keeps the comparison inside the text.
    while (static_cast<size_t>(end - pos) >= n) {
        if (std::memcmp(pos, find, n) == 0) {
            result.append(copy, static_cast<size_t>(pos - copy));
            result.append(replacement != nullptr ? replacement : "", r);
            // Copying resumes after the whole match, so matches cannot overlap: "aaa" with "aa"
            // replaced by "b" gives "ba".
            copy = pos + n;
            if (!all) break;
            pos += n;
        } else {
            pos = UTF8_Next(pos);
        }
        while (*pos != 0 && *pos != find[0]) pos = UTF8_Next(pos);
        if (*pos == 0) break;
    }
    // Adds what follows the last replacement, or the whole text when nothing matched.
    result.append(copy, static_cast<size_t>(end - copy));
    *out = std::move(result);
    return true;
}

std::string String_NarrowFromWide(const uint16_t* text) {
    std::string out;
    if (text == nullptr) return out;
    // The full unit is tested for the end but only its low byte is kept: 0x0141 gives 0x41, and
    // 0x0100 adds a zero byte without stopping.
    for (const uint16_t* p = text; *p != 0; ++p) out.push_back(static_cast<char>(*p & 0xFF));
    return out;
}
