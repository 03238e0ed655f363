/*
 * Maps a position in compiled code to a source line, its file name and its text.
 * Debug_FindLineRecord turns the code position into a record, whose source field is a position in
 * the script text counted in characters, not bytes. Debug_GetSourceLine looks that position up in
 * a line table, which it builds at the first request for a text and keeps in a cache shared by the
 * whole file. Debug_GetSourceLineText walks the text itself and does not use the cache. The cache
 * has no lock, so calls must not overlap.
 */
#include "runner/Debug/DebugSource.h"

#include <cstdlib>
#include <cstring>

#include "runner/Code/RefString.h"
#include "runner/Script/VM.h"

namespace {

// Decodes one UTF-8 code point at p (a malformed byte counts as one
// character); returns the bytes it took.
int32_t CodePoint(const unsigned char* p, uint32_t* cp) {
    const unsigned char c = p[0];
    // The lead byte gives the length: C3 A9 has lead C3, so two bytes, and decodes to (3 << 6) |
    // 0x29 = 0xE9.
    int32_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
    for (int32_t i = 1; i < n; ++i) {
        // The terminating zero is not a continuation byte, so a sequence cut off by the end of the
        // text stops here and nothing beyond the terminator is read.
        if ((p[i] & 0xC0) != 0x80) {
            n = 1;
            break;
        }
    }
    if (n == 1) {
        *cp = c;
    } else {
        uint32_t v = c & (0x7F >> n);
        for (int32_t i = 1; i < n; ++i) v = v << 6 | (p[i] & 0x3F);
        *cp = v;
    }
    return n;
}

// The line-table cache: open addressing keyed by the text's address, Robin
// Hood displacement; hash ((address >> 8) + 1) & 0x7FFFFFFF, 0 an empty slot.
struct CacheSlot {
    uint32_t hash;
    const char* key;
    SourceLineTable* value;
};
CacheSlot* s_slots = nullptr;
// Zero or a power of two, since slots are found by masking with s_capacity - 1. Grow starts it at
// 8 and doubles it.
uint32_t s_capacity = 0;
uint32_t s_count = 0;
// The greatest distance at which an item was placed since the last Grow or Reset.
// SourceLineCache_Find stops there.
int32_t s_longestProbe = 0;

uint32_t HashOf(const char* key) {
    // Addresses within the same 256-byte block share a hash, so a lookup must compare the key too.
    const uint32_t h = uint32_t(((reinterpret_cast<uintptr_t>(key) >> 8) + 1) & 0x7FFFFFFF);
    return h == 0 ? 1 : h;
}

// Needs at least one empty slot or the loop would not end, which the load limit in
// SourceLineCache_Insert ensures. It does not look for an equal key.
void PutSlot(CacheSlot item) {
    uint32_t at = item.hash & (s_capacity - 1);
    int32_t distance = 0;
    for (;;) {
        CacheSlot& slot = s_slots[at];
        if (slot.hash == 0) {
            slot = item;
            if (distance > s_longestProbe) s_longestProbe = distance;
            return;
        }
        // How far the resident sits from its home slot, with wrap-around: at capacity 8, home 6
        // and position 1 give (1 - 6) & 7 = 3.
        const int32_t theirs = int32_t((at - (slot.hash & (s_capacity - 1))) & (s_capacity - 1));
        if (theirs < distance) {
            // The item further from home takes the slot, and the loop carries the displaced one
            // onward from its own distance. This keeps probe runs short.
            CacheSlot displaced = slot;
            slot = item;
            item = displaced;
            if (distance > s_longestProbe) s_longestProbe = distance;
            distance = theirs;
        }
        at = (at + 1) & (s_capacity - 1);
        ++distance;
    }
}

void Grow(uint32_t capacity) {
    CacheSlot* old = s_slots;
    const uint32_t oldCapacity = s_capacity;
    s_slots = static_cast<CacheSlot*>(std::calloc(capacity, sizeof(CacheSlot)));
    s_capacity = capacity;
    // Distances change with the new mask, so the maximum is gathered again as the items are put
    // back.
    s_longestProbe = 0;
    for (uint32_t i = 0; i < oldCapacity; ++i)
        if (old[i].hash != 0) PutSlot(old[i]);
    std::free(old);
}

}  // namespace

const DebugLineRecord* Debug_FindLineRecord(const VMBuffer* debugInfo, int32_t position) {
    if (debugInfo == nullptr || debugInfo->code == nullptr) return nullptr;
    const int32_t pairs = debugInfo->size / 8;
    if (pairs <= 0) return nullptr;
    const auto* records = reinterpret_cast<const DebugLineRecord*>(debugInfo->code);
    const DebugLineRecord* found = nullptr;
    for (int32_t i = 0; i < pairs; ++i) {
        int32_t offset;
        std::memcpy(&offset, &records[i].offset, 4);
        // Records must be in ascending offset order. With offsets 0, 12 and 40, position 20 gives
        // the record at 12, and a position before the first offset gives null.
        if (offset > position) break;
        found = &records[i];
    }
    return found;
}

SourceLineTable* SourceLines_Build(const char* text) {
    if (text == nullptr) text = "";
    uint32_t newlines = 0;
    for (const char* p = text; *p != 0; ++p) newlines += *p == '\n';
    auto* table = static_cast<SourceLineTable*>(std::calloc(1, sizeof(SourceLineTable)));
    // Room for the first line, one entry per newline and the closing entry.
    table->entries = static_cast<SourceLineEntry*>(std::calloc(size_t(newlines) + 2, sizeof(SourceLineEntry)));
    table->entries[0] = {0, 1, nullptr};
    uint32_t n = 1;
    uint32_t line = 1;
    char* file = nullptr;
    uint32_t k = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    while (*p != 0) {
        uint32_t cp;
        const int32_t bytes = CodePoint(p, &cp);
        if (cp == '\n') {
            // A directive counts from the second character after the newline.
            const char* after = reinterpret_cast<const char*>(p + 1);
            // The test for zero comes first because the comparison starts one character further
            // on.
            if (after[0] != 0 && std::strncmp(after + 1, "#line ", 6) == 0) {
                const char* q = after + 7;
                while (*q == ' ' || *q == '\t') ++q;
                const char* nameStart = q;
                while (*q != 0 && *q != ' ' && *q != '\t' && *q != '\n' && *q != '\r') ++q;
                if (q > nameStart) {
                    // Each directive gets its own copy, owned by the table, even if the name
                    // repeats. SourceLines_Free relies on that to tell neighbours apart by
                    // pointer.
                    file = static_cast<char*>(std::malloc(size_t(q - nameStart) + 1));
                    std::memcpy(file, nameStart, size_t(q - nameStart));
                    file[q - nameStart] = 0;
                }
                while (*q == ' ' || *q == '\t') ++q;
                uint32_t number = 0;
                while (*q >= '0' && *q <= '9' && number < 100000000u) number = number * 10 + uint32_t(*q++ - '0');
                line = number - 1;
            }
            ++line;
            table->entries[n++] = {k, line, file};
        }
        p += bytes;
        ++k;
    }
    // Closes the last line's range, so a search may read entries[mid + 1] for any line. It is left
    // out of count. "a\nbc" gives starts 0 and 1 and the closing start 4, with count 2.
    table->entries[n] = {k, line, nullptr};
    table->count = n;
    return table;
}

void SourceLines_Free(SourceLineTable* table) {
    if (table == nullptr) return;
    // A file name is shared by the entries after its directive: free each once.
    char* last = nullptr;
    for (uint32_t i = 0; i < table->count; ++i) {
        if (table->entries[i].file != nullptr && table->entries[i].file != last) {
            last = table->entries[i].file;
            std::free(last);
        }
    }
    std::free(table->entries);
    std::free(table);
}

// Frees the line tables as well, so pointers from SourceLineCache_Find are dead afterwards.
// Entries are keyed by address, so reset before a text's memory is reused, or the new text would
// get the old one's lines.
void SourceLineCache_Reset() {
    for (uint32_t i = 0; i < s_capacity; ++i)
        if (s_slots[i].hash != 0) SourceLines_Free(s_slots[i].value);
    std::free(s_slots);
    s_slots = nullptr;
    s_capacity = s_count = 0;
    s_longestProbe = 0;
}

SourceLineTable* SourceLineCache_Find(const char* text) {
    // Without slots the mask below would be meaningless and s_slots is null.
    if (s_capacity == 0) return nullptr;
    const uint32_t hash = HashOf(text);
    uint32_t at = hash & (s_capacity - 1);
    for (int32_t distance = 0; distance <= s_longestProbe; ++distance) {
        const CacheSlot& slot = s_slots[at];
        if (slot.hash == 0) return nullptr;
        if (slot.hash == hash && slot.key == text) return slot.value;
        at = (at + 1) & (s_capacity - 1);
    }
    return nullptr;
}

// The cache takes over the table and frees it at reset. The text must not be in the cache yet, so
// call SourceLineCache_Find first.
void SourceLineCache_Insert(const char* text, SourceLineTable* table) {
    if (s_capacity == 0) Grow(8);
    // At capacity 8 the limit is 4.8, so the fifth insert grows to 16 first. Long probe runs lower
    // the limit to 40 percent.
    if (float(s_count + 1) > 0.6f * float(s_capacity) ||
        (s_longestProbe > 16 && float(s_count + 1) > 0.4f * float(s_capacity)))
        Grow(s_capacity * 2);
    PutSlot({HashOf(text), text, table});
    ++s_count;
}

int32_t Debug_GetSourceLine(const DebugLineRecord* record, const char* text, char** file) {
    if (file != nullptr) *file = nullptr;
    if (record == nullptr || text == nullptr) return -1;
    SourceLineTable* table = SourceLineCache_Find(text);
    if (table == nullptr) {
        table = SourceLines_Build(text);
        SourceLineCache_Insert(text, table);
    }
    int32_t source;
    std::memcpy(&source, &record->source, 4);
    if (source < 0) return -1;
    const uint32_t position = uint32_t(source);
    uint32_t lo = 0, hi = table->count;  // entries [lo, hi) hold candidates
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        // A line covers the positions from its start up to, but not including, the next entry's
        // start. A position at or past the end of the text finds no line and gives -1.
        if (position < table->entries[mid].start) hi = mid;
        else if (position >= table->entries[mid + 1].start) lo = mid + 1;
        else {
            if (file != nullptr && table->entries[mid].file != nullptr)
                *file = String_Duplicate(table->entries[mid].file);
            return int32_t(table->entries[mid].line);
        }
    }
    return -1;
}

const char* Debug_GetSourceLineText(const DebugLineRecord* record, const char* text) {
    // The next call overwrites this buffer, so a caller that keeps the text must copy it.
    static char s_line[256];
    if (record == nullptr || text == nullptr) return "<unknown source line>";
    uint32_t characters = 0;
    for (const auto* p = reinterpret_cast<const unsigned char*>(text); *p != 0;) {
        uint32_t cp;
        p += CodePoint(p, &cp);
        ++characters;
    }
    int32_t source;
    std::memcpy(&source, &record->source, 4);
    uint32_t n = source < 0 ? 0 : uint32_t(source);
    // A position past the end falls back to the last character, so the last line is shown.
    if (n > characters) n = characters > 0 ? characters - 1 : 0;
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    const unsigned char* lineStart = p;
    for (uint32_t i = 0; i < n && *p != 0; ++i) {
        uint32_t cp;
        p += CodePoint(p, &cp);
        if (cp == '\n') lineStart = p;
    }
    size_t used = 0;
    for (const unsigned char* q = lineStart; *q != 0 && *q != '\n';) {
        uint32_t cp;
        const int32_t bytes = CodePoint(q, &cp);
        // Stops before a character that would not fit whole: with 254 bytes used, a two-byte
        // character is left out. The last byte is kept for the terminator.
        if (used + size_t(bytes) > 255) break;
        std::memcpy(s_line + used, q, size_t(bytes));
        used += size_t(bytes);
        q += bytes;
    }
    s_line[used] = 0;
    return s_line;
}
