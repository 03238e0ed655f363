/*
 * Loads CSV text into a grid of strings, and holds a few independent helpers for paths, sizes and
 * the check switch. Loading runs in two passes: SplitLines first finds the line bounds, which fix
 * the grid's size, then CSV_LoadTextToGrid decodes the fields and hands each to StoreField. Both
 * passes must treat quotes alike, or the fields would not fit the lines and columns counted
 * before.
 */
#include "runner/Function/TextData.h"

#include <cstring>
#include <string>
#include <vector>

#include "runner/Code/RValue.h"
#include "runner/IO/LoadSave.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Support/DsContainers.h"

namespace {

// Change this only through Runner_SetChecksEnabled, which passes the same value to the grid
// containers.
bool g_RunnerChecksEnabled = true;

inline bool IsLineEnd(uint8_t c) { return c == '\r' || c == '\n'; }

// Where each non-empty line starts and ends in the text. A line ends at CR,
// LF, CR LF or LF CR; line ends inside quotes belong to the field; runs of
// line ends make no empty lines.
struct CsvLine {
    size_t begin;
    size_t end;
};

std::vector<CsvLine> SplitLines(const uint8_t* text, size_t size) {
    std::vector<CsvLine> lines;
    size_t at = 0;
    while (at < size) {
        while (at < size && IsLineEnd(text[at])) ++at;  // empty lines and pairs
        if (at >= size) break;
        const size_t begin = at;
        bool quoted = false;
        while (at < size && (quoted || !IsLineEnd(text[at]))) {
            // A doubled quote flips the flag twice and so leaves it as it was. A quote that is
            // never closed makes the rest of the text one line.
            if (text[at] == '"') quoted = !quoted;
            ++at;
        }
        lines.push_back(CsvLine{begin, at});
    }
    return lines;
}

int32_t CommasOutsideQuotes(const uint8_t* text, const CsvLine& line) {
    int32_t commas = 0;
    bool quoted = false;
    for (size_t i = line.begin; i < line.end; ++i) {
        if (text[i] == '"') quoted = !quoted;
        else if (text[i] == ',' && !quoted) ++commas;
    }
    return commas;
}

void StoreField(CDS_Grid* grid, int32_t x, int32_t y, const std::string& field) {
    // The first line sets the width, so surplus fields of a longer line are dropped here.
    if (!grid->Inside(x, y)) return;
    RValue value;
    RValue_InitString(&value, field.c_str());
    RValue* cell = grid->Cell(x, y);
    // The old cell content is released before being overwritten. The new string then belongs to
    // the cell, which is why value is not freed.
    RValue_FreeIfCounted(cell);
    *cell = value;
}

}  // namespace

uint32_t NextPowerOfTwo(uint32_t value) {
    // Above 2^31 no power of two fits in 32 bits: p would wrap to 0 and the loop would never end.
    // For 5, p runs 1, 2, 4, 8.
    if (value == 0 || value > 0x80000000u) return 0;
    uint32_t p = 1;
    while (p < value) p <<= 1;
    return p;
}

char* FileName_Directory(const char* path, bool withSeparator) {
    size_t cut = 0;
    if (path != nullptr) {
        const char* a = std::strrchr(path, '/');
        const char* b = std::strrchr(path, '\\');
        const char* last = a > b ? a : b;
        // For "data/levels/a.csv" cut is 12 with the separator and 11 without. A null path or one
        // without a separator keeps cut at 0, giving an allocated empty text.
        if (last != nullptr) cut = size_t(last - path) + (withSeparator ? 1 : 0);
    }
    char* out = static_cast<char*>(MemoryManager::Alloc(cut + 1, __FILE__, __LINE__, true));
    if (out == nullptr) return nullptr;
    if (cut > 0) std::memcpy(out, path, cut);
    out[cut] = '\0';
    return out;
}

int32_t CSV_LoadTextToGrid(const uint8_t* bytes, int32_t size) {
    if (bytes == nullptr || size <= 0) return -1;
    const uint8_t* text = bytes;
    size_t length = size_t(size);
    // Skips the UTF-8 byte order mark, which would otherwise become part of the first field.
    if (length >= 3 && text[0] == 0xEF && text[1] == 0xBB && text[2] == 0xBF) {
        text += 3;
        length -= 3;
    }
    const std::vector<CsvLine> lines = SplitLines(text, length);
    if (lines.empty()) return -1;
    // Only the first line is counted: a,"b,c",d has two commas outside quotes and so three
    // columns.
    const int64_t columns = 1 + int64_t(CommasOutsideQuotes(text, lines[0]));
    if (columns < 1 || columns > 0x7FFFFFFF || lines.size() > 0x7FFFFFFF) return -1;

    RValue handle;
    DsGrid_Create(&handle, int32_t(columns), int32_t(lines.size()));
    const int32_t id = RValue_ToInt32(&handle);
    RValue_FreeIfCounted(&handle);
    if (id < 0) return -1;
    int32_t count = 0;
    // The array is fetched after the grid is created, so that it includes the new entry.
    CDS_Grid** grids = GetDsGridArray(&count);
    CDS_Grid* grid = id < count ? grids[id] : nullptr;
    if (grid == nullptr) return -1;

    std::string field;
    for (size_t y = 0; y < lines.size(); ++y) {
        const CsvLine& line = lines[y];
        int32_t x = 0;
        bool quoted = false;
        field.clear();
        for (size_t i = line.begin; i < line.end; ++i) {
            const uint8_t c = text[i];
            if (quoted) {
                if (c == '"') {
                    // Inside quotes a doubled quote stands for one: "a""b" gives a"b. The extra
                    // step of i keeps the second quote from closing the field.
                    if (i + 1 < line.end && text[i + 1] == '"') {
                        field.push_back('"');
                        ++i;
                    } else {
                        quoted = false;
                    }
                } else {
                    field.push_back(char(c));
                }
            } else if (c == '"') {
                quoted = true;
            } else if (c == ',') {
                StoreField(grid, x++, int32_t(y), field);
                field.clear();
            } else {
                field.push_back(char(c));
            }
        }
        // The last field has no comma after it, so it is stored here. A line ending in a comma
        // stores an empty last field.
        StoreField(grid, x, int32_t(y), field);
    }
    return id;
}

int32_t CSV_LoadToGrid(const char* fileName) {
    if (fileName == nullptr) return -1;
    int32_t size = 0;
    uint8_t* bytes = LoadSave_ReadSaveFile(fileName, &size);
    if (bytes == nullptr) bytes = LoadSave_ReadBundleFile(fileName, &size);
    if (bytes == nullptr) return -1;
    const int32_t id = CSV_LoadTextToGrid(bytes, size);
    // The grid holds its own strings by now, so the file bytes are freed whether or not loading
    // succeeded.
    MemoryManager::Free(bytes);
    return id;
}

void Runner_SetChecksEnabled(bool enabled) {
    g_RunnerChecksEnabled = enabled;
    DS_SetGridAccessChecks(enabled);
}

bool Runner_ChecksEnabled() { return g_RunnerChecksEnabled; }
