// The language table of the game data file (LANG): entry names and, for each
// language, two texts and one text per entry. Every text points into the
// loaded data image or is null. Read once at load; nothing else changes it.
#pragma once

#include <cstddef>
#include <cstdint>

struct LanguageRecord {
    const char* first;
    const char* second;
    const char** texts;  // entry-count texts, in entry order
};

struct LanguageTable {
    int32_t languageCount = 0;
    int32_t entryCount = 0;
    const char** entryNames = nullptr;
    LanguageRecord* languages = nullptr;
    int32_t current = -1;  // -1 while the table is empty
};

extern LanguageTable g_LanguageTable;

// Reads a LANG chunk body into the table (the old one is freed first). A
// chunk whose counts, records or texts do not fit is refused with a message
// naming LANG and leaves the table empty.
bool Language_Load(const uint8_t* body, uint32_t size, const uint8_t* image, size_t imageSize);
// Empties the table.
void Language_Free();
