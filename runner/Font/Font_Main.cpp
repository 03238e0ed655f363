// The font table and the FONT chunk reader.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "runner/Code/Console.h"
#include "runner/Font/Font_Class.h"
#include "runner/Support/UTF8.h"
#include "runner/Support/ImageReader.h"
#include "runner/Sprite/Sprite_Class.h"
#include "tools/datafile/DataFileLayout.h"

// Size of the pages of run-time font glyph caches (font_texture_page_size).
int32_t Font_TexturePageSize = 1024;

namespace font_table {

// Slot i of this vector and of s_names describe the same font. A null entry is an empty slot, and
// slots are never closed up, so an index a script holds keeps meaning the same slot until the
// whole table is emptied.
std::vector<CFontVN*> s_fonts;
std::vector<char*> s_names;
// The fonts the game file made, and their names, for Font_Restore. A file
// font taken out of its slot stays alive here.
std::vector<CFontVN*> s_fileFonts;
// These copies are separate from s_names, because Font_Delete frees the name in s_names while
// Font_Restore still needs the original text.
std::vector<char*> s_fileNames;
int32_t s_count = 0;
int32_t s_capacity = 0;

// The caller owns the result and must release it with delete[]. The copy takes n + 1 bytes so that
// the terminator comes along.
char* CopyName(const char* text) {
    const size_t n = std::strlen(text);
    char* copy = new char[n + 1];
    std::memcpy(copy, text, n + 1);
    return copy;
}

// Decides ownership: a font listed in s_fileFonts belongs to that list even while it sits in a
// slot. The search is linear, so emptying the whole table compares each slot against the file
// list.
bool IsFileFont(const CFontVN* f) {
    if (f == nullptr) return false;
    for (const CFontVN* g : s_fileFonts)
        if (g == f) return true;
    return false;
}

// Takes the font out of slot i: a file font is kept for a restore, any
// other is destroyed.
void Vacate(size_t i) {
    if (!IsFileFont(s_fonts[i])) delete s_fonts[i];
    s_fonts[i] = nullptr;
}

// The order matters. Vacate asks s_fileFonts who owns a font, so the slots are emptied first,
// while that list is still whole. A file font that also sits in a slot is then deleted once, by
// the second loop.
void DeleteAll() {
    for (size_t i = 0; i < s_fonts.size(); ++i) Vacate(i);
    for (CFontVN* f : s_fileFonts) delete f;
    for (char* n : s_names) delete[] n;
    for (char* n : s_fileNames) delete[] n;
    s_fonts.clear();
    s_names.clear();
    s_fileFonts.clear();
    s_fileNames.clear();
    s_count = s_capacity = 0;
}

// Appends a valid font under a made name; destroys an invalid one.
int32_t Append(CFontVN* font) {
    // Append takes ownership of the font in either case, so the caller must not touch the pointer
    // after a result of -1. No slot is used up by a failure.
    if (!font->valid) {
        delete font;
        return -1;
    }
    // With count and capacity both at 3, the capacity becomes 8 and stays there for the next four
    // fonts. The vectors themselves are sized by s_count.
    if (s_count == s_capacity) s_capacity = s_count + 5;
    // A new font goes after the last slot, even when Font_Delete has left empty ones before it.
    // The made name carries the index, so slot 12 becomes __newfont12.
    const int32_t i = s_count++;
    s_fonts.resize(size_t(s_count), nullptr);
    s_names.resize(size_t(s_count), nullptr);
    char name[256];
    std::snprintf(name, sizeof name, "__newfont%d", i);
    s_fonts[size_t(i)] = font;
    s_names[size_t(i)] = CopyName(name);
    return i;
}

// Builds the UTF-8 text that gives frame 0 the character first, frame 1 the next one, and so on.
// With first = 65 and three frames the map is "ABC".
std::string SpriteMap(int32_t sprite, int32_t first) {
    const CSprite* s = Sprite_Data(sprite);
    std::string map;
    // A sprite without frame entries makes no font; glyphs hold 16-bit
    // characters, so no map needs more than 65536 of them.
    // Only frames with an entry count (a skeleton sprite's frame count is a
    // marker).
    if (s == nullptr) return map;
    const int32_t frames = std::min(s->frameCount, s->EntryCount());
    if (frames < 1 || s->pageEntries[0] == nullptr) return map;
    const int32_t n = frames < 0x10000 ? frames : 0x10000;
    for (int32_t i = 0; i < n; ++i) {
        char buffer[4];
        const int n = UTF8_EncodeChar(buffer, uint32_t(first + i));
        map.append(buffer, size_t(n));
    }
    return map;
}

// Takes ownership of the new font. An invalid one is destroyed before the slot is touched, so a
// failed replacement leaves the old font in use. The slot's name stays as it was.
bool Replace(int32_t index, CFontVN* font) {
    if (!font->valid) {
        delete font;
        return false;
    }
    Vacate(size_t(index));
    s_fonts[size_t(index)] = font;
    return true;
}

// Checks one FONT record; false with a message naming the slot.
bool CheckRecord(const ImageReader& r, uint32_t at, uint32_t slot, uint32_t version) {
    using namespace datafile::font;
    auto fail = [&](const char* what) {
        g_ErrorConsole->Output("FONT: font %u: %s\n", slot, what);
        return false;
    };
    const uint32_t glyphsAt = GlyphsOffset(version);
    if (!r.Has(at, glyphsAt)) return fail("record lies outside the file");
    if (r.U32(at + NAME) != 0 && r.Text(r.U32(at + NAME)) == nullptr) return fail("asset name lies outside the file");
    if (r.U32(at + FACE_NAME) != 0 && r.Text(r.U32(at + FACE_NAME)) == nullptr)
        return fail("face name lies outside the file");
    const uint32_t entry = r.U32(at + PAGE_ENTRY);
    if (entry != 0 && !r.Has(entry, datafile::tpag::ENTRY_SIZE)) return fail("page entry lies outside the file");
    const uint32_t g = r.U32(at + GlyphCountOffset(version));
    // The limit on g is tested first. The product is taken in 64 bits, so a huge count cannot wrap
    // round to a small size and pass the range check.
    if (g > 0x10000 || !r.Has(uint64_t(at) + glyphsAt, uint64_t(g) * 4)) return fail("glyph offsets lie outside the file");
    // Starting at -1 lets character 0 be the first glyph. The comparison below rejects equal
    // values too, so a character can occur once per font.
    int32_t previous = -1;
    for (uint32_t i = 0; i < g; ++i) {
        const uint32_t ga = r.U32(uint64_t(at) + glyphsAt + 4 * uint64_t(i));
        if (ga == 0 || !r.Has(ga, GLYPH_SIZE)) return fail("a glyph record lies outside the file");
        uint16_t ch;
        int16_t pairs;
        // The fields are copied out with memcpy because a record's offset in the file need not be
        // aligned for a 16-bit read.
        std::memcpy(&ch, r.base + ga + GLYPH_CHAR, 2);
        std::memcpy(&pairs, r.base + ga + GLYPH_PAIR_COUNT, 2);
        if (int32_t(ch) <= previous) return fail("glyphs are not in ascending order of their characters");
        previous = ch;
        if (pairs < 0 || !r.Has(uint64_t(ga) + GLYPH_SIZE, uint64_t(pairs) * PAIR_SIZE))
            return fail("a glyph's kerning pairs lie outside the file");
        // This start value lies below any int16_t, so the first pair passes whatever its character
        // is, even -32768.
        int32_t other = -0x10000;
        for (int32_t k = 0; k < pairs; ++k) {
            int16_t o;
            std::memcpy(&o, r.base + ga + GLYPH_SIZE + PAIR_SIZE * uint32_t(k), 2);
            if (o <= other) return fail("kerning pairs are not in ascending order");
            other = o;
        }
    }
    return true;
}

}  // namespace font_table

using namespace font_table;

void Font_Init() {
    Font_InitFreeType();
    DeleteAll();
}

void Font_Reinit() {
    for (CFontVN* f : s_fonts)
        if (f != nullptr) f->FreeTexture();
    for (CFontVN* f : s_fileFonts)
        if (f != nullptr) f->FreeTexture();
    Font_Init();
}

// Works in two passes over the slot offsets. The first only checks, so a bad chunk returns false
// with the present table untouched; the second deletes the old fonts and builds the new ones.
bool Font_Load(const uint8_t* chunk, uint32_t size, const uint8_t* image, size_t imageSize, uint32_t version) {
    if (size < 4) {
        g_ErrorConsole->Output("FONT: the chunk of %u bytes has no slot count\n", size);
        return false;
    }
    const uint32_t n = ReadU32(chunk);
    // Dividing the size avoids an overflow in 4 * n. A chunk of 12 bytes leaves 8 after the count,
    // enough for 2 slots.
    if (n > (size - 4) / 4) {
        g_ErrorConsole->Output("FONT: %u slots do not fit in the chunk of %u bytes\n", n, size);
        return false;
    }
    const ImageReader r{image, imageSize};
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t at = ReadU32(chunk + 4 + 4 * size_t(i));
        if (at != 0 && !CheckRecord(r, at, i, version)) return false;
    }
    DeleteAll();
    s_count = s_capacity = int32_t(n);
    s_fonts.assign(n, nullptr);
    s_names.assign(n, nullptr);
    s_fileFonts.assign(n, nullptr);
    s_fileNames.assign(n, nullptr);
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t at = ReadU32(chunk + 4 + 4 * size_t(i));
        // An offset of 0 keeps the slot empty but still counted, so the fonts after it keep their
        // indices.
        if (at == 0) continue;
        auto* f = new CFontVN();
        f->LoadFromChunk(image, imageSize, at, version);
        // The slot and the file list share one object here. Vacate relies on this to keep the font
        // alive when a script replaces or deletes it.
        s_fonts[i] = s_fileFonts[i] = f;
        const char* name = r.Text(r.U32(at + datafile::font::NAME));
        s_names[i] = CopyName(name != nullptr ? name : "");
        s_fileNames[i] = CopyName(s_names[i]);
    }
    return true;
}

int32_t Font_Add(const char* file, float size, bool bold, bool italic, int32_t first, int32_t last) {
    return Append(new CFontVN(file, size, bold, italic, first, last));
}

int32_t Font_AddSprite(int32_t sprite, int32_t first, bool proportional, int32_t separation) {
    // The temporary string from SpriteMap lives until the end of this full expression, so the
    // pointer stays good throughout the call.
    return Font_AddSpriteExt(sprite, SpriteMap(sprite, first).c_str(), proportional, separation);
}

int32_t Font_AddSpriteExt(int32_t sprite, const char* map, bool proportional, int32_t separation) {
    return Append(new CFontVN(sprite, map, proportional, separation));
}

bool Font_ReplaceSprite(int32_t index, int32_t sprite, int32_t first, bool proportional, int32_t separation) {
    // The index is tested here as well as in the Ext function, which saves building a map for a
    // slot that does not exist.
    if (index < 0 || index >= s_count) return false;
    return Font_ReplaceSpriteExt(index, sprite, SpriteMap(sprite, first).c_str(), proportional, separation);
}

bool Font_ReplaceSpriteExt(int32_t index, int32_t sprite, const char* map, bool proportional, int32_t separation) {
    if (index < 0 || index >= s_count) return false;
    return Replace(index, new CFontVN(sprite, map, proportional, separation));
}

bool Font_Delete(int32_t index) {
    // A second delete of the same index returns false, because the slot is already null. s_count
    // does not shrink, and a deleted file font can come back through Font_Restore.
    if (!Font_Exists(index)) return false;
    Vacate(size_t(index));
    delete[] s_names[size_t(index)];
    s_names[size_t(index)] = nullptr;
    return true;
}

bool Font_Exists(int32_t index) { return Font_Data(index) != nullptr; }

CFontVN* Font_Data(int32_t index) {
    if (index < 0 || index >= s_count) return nullptr;
    return s_fonts[size_t(index)];
}

int32_t Font_Number() { return s_count; }
// Counts the slots of the FONT chunk, empty ones included. Fonts added at run time have indices
// from this number upwards.
int32_t Font_NumberAtLoad() { return int32_t(s_fileFonts.size()); }

const char* Font_GetName(int32_t index) {
    if (!Font_Exists(index) || s_names[size_t(index)] == nullptr) return "<undefined>";
    return s_names[size_t(index)];
}

// Compares case-sensitively and returns the lowest matching index when several fonts share a name.
int32_t Font_Find(const char* name) {
    if (name == nullptr) return -1;
    for (int32_t i = 0; i < s_count; ++i)
        if (s_fonts[size_t(i)] != nullptr && s_names[size_t(i)] != nullptr && std::strcmp(s_names[size_t(i)], name) == 0)
            return i;
    return -1;
}

void Font_ListIndices(std::vector<int32_t>& list) {
    for (int32_t i = 0; i < s_count; ++i)
        if (s_fonts[size_t(i)] != nullptr) list.push_back(i);
}

void Font_Restore(int32_t index) {
    if (index < 0 || size_t(index) >= s_fileFonts.size() || index >= s_count) return;
    const size_t i = size_t(index);
    // Nothing to do when the slot still holds its file font, or when both are null. Without this
    // return, the steps below would needlessly renew the name.
    if (s_fonts[i] == s_fileFonts[i]) return;
    // A run-time font in the slot is destroyed here, so pointers to it end with this call. If the
    // file had no font in this slot, the slot ends up empty and without a name.
    Vacate(i);
    s_fonts[i] = s_fileFonts[i];
    delete[] s_names[i];
    s_names[i] = s_fileNames[i] != nullptr ? CopyName(s_fileNames[i]) : nullptr;
}

