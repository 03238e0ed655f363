/*
 * Reads the LANG chunk into one global table and frees it again. Language_Load drops the old
 * table, checks that the declared counts fit the chunk, then resolves each text offset against the
 * data image. Any refusal goes through LangRefuse, which reports it and frees whatever was built
 * so far. Only the pointer arrays are owned; the texts belong to the image, which has to outlive
 * the table.
 */
#include "runner/Run/Language.h"

#include <cstdarg>
#include <cstdio>

#include "runner/Code/Console.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Support/ImageReader.h"

LanguageTable g_LanguageTable;

namespace {

constexpr uint64_t kLangHeaderFields = 3;  // unread word, language count, entry count

// Returns false so that a caller can report, clean up and fail in one return statement. A message
// longer than 159 characters is cut.
__attribute__((format(printf, 1, 2))) bool LangRefuse(const char* format, ...) {
    char text[160];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    g_ErrorConsole->Output("LANG: %s\n", text);
    Language_Free();
    return false;
}

}  // namespace

void Language_Free() {
    LanguageTable& t = g_LanguageTable;
    if (t.languages != nullptr)
        for (int32_t i = 0; i < t.languageCount; ++i) VN_FREE(t.languages[i].texts);
    VN_FREE(t.languages);
    VN_FREE(t.entryNames);
    // Back to the member defaults, so current is -1 again and a second call finds nothing left to
    // free.
    t = LanguageTable{};
}

bool Language_Load(const uint8_t* body, uint32_t size, const uint8_t* image, size_t imageSize) {
    Language_Free();
    if (body == nullptr || size < kLangHeaderFields * 4)
        return LangRefuse("the chunk of %u bytes is too small for its counts", size);
    // A count with its top bit set turns negative here and ends up as an empty table below, not as
    // a refusal.
    const int32_t languages = int32_t(ReadU32(body + 4));
    const int32_t entries = int32_t(ReadU32(body + 8));
    LanguageTable& t = g_LanguageTable;
    if (languages < 1 || entries < 1) return true;  // an empty table, current -1

    // Field counts in 64 bits: both counts are below 2^31, so nothing wraps.
    const uint64_t E = uint64_t(entries), L = uint64_t(languages);
    // Counted in 32-bit words: 2 languages of 3 entries need 3 + 3 + 2 * (3 + 2) = 16 words, or 64
    // bytes.
    const uint64_t fields = kLangHeaderFields + E + L * (E + 2);
    // The division rounds down, so an incomplete word at the end of the chunk does not count as a
    // field.
    if (fields > size / 4)
        return LangRefuse("%d languages of %d entries do not fit in the chunk", languages, entries);

    auto field = [&](uint64_t i) { return ReadU32(body + i * 4); };
    auto text = [&](uint64_t i, const char** out) { return ImageText(image, imageSize, field(i), out); };

    t.entryNames = static_cast<const char**>(VN_ALLOC(sizeof(char*) * E, true));
    t.languages = static_cast<LanguageRecord*>(VN_ALLOC(sizeof(LanguageRecord) * L, true));
    if (t.entryNames == nullptr || t.languages == nullptr)
        return LangRefuse("no memory for %d languages of %d entries", languages, entries);
    t.languageCount = languages;  // so that a refusal below frees every array made
    t.entryCount = entries;
    for (uint64_t e = 0; e < E; ++e)
        if (!text(kLangHeaderFields + e, &t.entryNames[e]))
            return LangRefuse("entry name %u: text at offset %u lies outside the file", unsigned(e),
                              field(kLangHeaderFields + e));
    for (uint64_t i = 0; i < L; ++i) {
        LanguageRecord& r = t.languages[i];
        // Each record is two header texts followed by one text per entry. With 3 entries, language
        // 1 starts at word 3 + 3 + 1 * 5 = 11 and its entry texts are words 13 to 15.
        const uint64_t at = kLangHeaderFields + E + i * (E + 2);
        if (!text(at, &r.first) || !text(at + 1, &r.second))
            return LangRefuse("language %u: a text of its header lies outside the file", unsigned(i));
        r.texts = static_cast<const char**>(VN_ALLOC(sizeof(char*) * E, true));
        if (r.texts == nullptr) return LangRefuse("no memory for the texts of language %u", unsigned(i));
        for (uint64_t e = 0; e < E; ++e)
            if (!text(at + 2 + e, &r.texts[e]))
                return LangRefuse("language %u: text %u lies outside the file", unsigned(i), unsigned(e));
    }
    // Set last, so a load refused part way never shows a current language.
    t.current = 0;
    return true;
}
