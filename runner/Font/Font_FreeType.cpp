// Fonts from font files: FreeType's set-up, finding the file (save area,
// bundle, system fonts folder), measuring every glyph and reading kerning
// up front, and the glyph cache that renders glyphs on first use.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MODULE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "runner/Code/Console.h"
#include "runner/Code/Error.h"
#include "runner/Font/Font_Class.h"
#include "runner/Graphics/DeviceTexture.h"
#include "runner/Graphics/FrameTiming.h"
#include "runner/Graphics/Graphics.h"
#include "runner/Graphics/TextureTable.h"
#include "runner/IO/LoadSave.h"
#include "runner/Platform/MemoryManager.h"

// Finds a font file's bytes, opens them with FreeType and builds a table of glyph records sorted
// by character, measured up front but rendered on first use. Loading runs from the constructor
// through LoadFontFile to LoadFontBytes, which also creates the cache texture. Later GetGlyph
// hands a record marked x = y = -1 to GlyphCache::AddGlyph, which renders it into a cell; eviction
// and Rebuild put the mark back. The library handle and its spread are shared between fonts, so
// Font_InitFreeType has to run before a font loads.
bool g_FontAddEnableAA = true;
const char* g_SystemFontFolder = "/usr/share/fonts";

namespace font_freetype {

// Null until Font_InitFreeType succeeds; loading a face and setting the spread both test for that.
FT_Library s_library = nullptr;

// A 26.6 value rounded up to whole pixels.
long Ceil64(long v) { return (v + 63) >> 6; }

// Values that go into the 16-bit fields of a glyph record.
bool Fits16(long v) { return v >= INT16_MIN && v <= INT16_MAX; }
// Clamps where a plain cast would wrap: 40000 becomes 32767, not -25536. Fits16 is asked
// separately where an oversized value must refuse the font.
int16_t Sat16(long v) { return int16_t(std::clamp<long>(v, INT16_MIN, INT16_MAX)); }

// Font tables store numbers with the high byte first, whatever the machine's own order.
uint16_t BE16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }

// A name that stays below the system fonts folder: relative, no ".." part.
bool BelowFolder(const char* name) {
    // A leading slash of either kind would make the name absolute or start it outside the relative
    // form expected here.
    if (name == nullptr || name[0] == 0 || name[0] == '/' || name[0] == '\\') return false;
    if (std::strchr(name, ':') != nullptr) return false;
    const char* p = name;
    while (*p != 0) {
        const char* e = p;
        while (*e != 0 && *e != '/' && *e != '\\') ++e;
        // Compares whole parts between separators, so "a/../b" is refused while "a..b" passes. A
        // backslash also ends a part because SystemPath later turns it into a slash.
        if (e - p == 2 && p[0] == '.' && p[1] == '.') return false;
        p = *e != 0 ? e + 1 : e;
    }
    return true;
}

bool IsFile(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The path a system font name names, or empty.
std::string SystemPath(const char* name) {
    // Tries the name as given first and then with ".ttf" added, so "sub\Sans" can find sub/Sans or
    // sub/Sans.ttf under the folder.
    if (!BelowFolder(name)) return std::string();
    std::string path = std::string(g_SystemFontFolder) + "/" + name;
    for (char& c : path)
        if (c == '\\') c = '/';
    if (IsFile(path)) return path;
    path += ".ttf";
    if (IsFile(path)) return path;
    return std::string();
}

// Kerning pairs from the raw 'kern' table: for each right-hand glyph index,
// the pairs {left character, amount} of the listed left characters, in
// table order.
using PairsByRight = std::unordered_map<FT_UInt, std::vector<FontKerning>>;

// The face's size must be set before this runs, since amounts are scaled with its x_scale. Only
// pairs whose left glyph is in listed are kept, and a damaged or absent table leaves out with
// whatever was read so far.
void ReadKerning(FT_Face face, const std::unordered_map<FT_UInt, std::vector<uint32_t>>& listed, PairsByRight* out) {
    FT_ULong length = 0;
    // With a null buffer FreeType reports just the table's length. Four bytes are the least that
    // hold the version and the sub-table count.
    if (FT_Load_Sfnt_Table(face, TTAG_kern, 0, nullptr, &length) != 0 || length < 4) return;
    std::vector<uint8_t> t(length);
    if (FT_Load_Sfnt_Table(face, TTAG_kern, 0, t.data(), &length) != 0) return;
    const size_t n = std::min<size_t>(length, t.size());
    const FT_Fixed scale = face->size->metrics.x_scale;
    const uint32_t tables = BE16(&t[2]);
    size_t at = 4;
    // Stops when the count is reached or fewer than the 6 bytes of a sub-table header remain, so a
    // count larger than the data cannot lead past the end.
    for (uint32_t k = 0; k < tables && at + 6 <= n; ++k) {
        const size_t left = n - at;
        size_t len = BE16(&t[at + 2]);
        const uint16_t coverage = BE16(&t[at + 4]);
        if (len < 6 || len > left) len = left;  // lengths are clamped to the table
        // Accepts format 0 sub-tables that are horizontal and hold kerning values rather than
        // minimums. The 14 bytes are the 6-byte sub-table header plus the 8-byte format 0 header.
        if (coverage < 0x100 && (coverage & 3) == 1 && len >= 14) {
            size_t pairs = BE16(&t[at + 6]);
            // The stated count is cut to what the sub-table can hold: 74 bytes leave room for (74
            // - 14) / 6 = 10 pairs even if the count says 100.
            pairs = std::min(pairs, (len - 14) / 6);
            const uint8_t* p = &t[at + 14];
            for (size_t i = 0; i < pairs; ++i, p += 6) {
                const auto found = listed.find(BE16(p));
                if (found == listed.end()) continue;
                const FT_UInt right = BE16(p + 2);
                const FT_Fixed value = int16_t(BE16(p + 4));
                // Scales font units to 26.6 pixels and rounds to the nearest whole pixel: 40 gives
                // 72 >> 6 = 1, and -40 gives -8 >> 6 = -1.
                const int16_t amount = Sat16((FT_MulFix(value, scale) + 32) >> 6);
                // Several characters can share one glyph, so a pair is stored once for each
                // character that maps to the left glyph.
                for (uint32_t l : found->second) (*out)[right].push_back(FontKerning{int16_t(l), amount});
            }
        }
        // len is at least 6 here, because a smaller value was replaced by the rest of the table,
        // so the loop moves forward on each pass.
        at += len;
    }
}

}  // namespace font_freetype

using namespace font_freetype;

// --- FreeType set-up and the system folder ----------------------------------------

void Font_InitFreeType() {
    // A second call keeps the existing library and only reads the spread again.
    if (s_library == nullptr) {
        const FT_Error e = FT_Init_FreeType(&s_library);
        if (e != 0) {
            s_library = nullptr;
            g_DebugConsole->Output("Error while initialising FreeType %d\n", e);
            return;
        }
    }
    FT_Int spread = 0;
    // Copies FreeType's current setting into g_FontSDFSpread, which AddGlyph compares with to know
    // whether the property must be set.
    const FT_Error e = FT_Property_Get(s_library, "bsdf", "spread", &spread);
    if (e != 0) g_DebugConsole->Output("Couldn't get SDF spread value from FreeType %d\n", e);
    else g_FontSDFSpread = spread;
}

// Sets FreeType's spread; false when it refuses.
bool Font_SetFreeTypeSpread(int32_t spread) {
    if (s_library == nullptr) return false;
    FT_Int value = spread;
    if (FT_Property_Set(s_library, "bsdf", "spread", &value) != 0) return false;
    // Recorded only after FreeType accepted the value, so the global keeps matching the library's
    // real setting.
    g_FontSDFSpread = spread;
    return true;
}

bool SystemFont_Exists(const char* name) { return !SystemPath(name).empty(); }

// Returns a block the caller owns, with one zero byte after the data that size does not count. On
// failure the result is null and size stays 0.
uint8_t* SystemFont_Read(const char* name, int32_t* size) {
    *size = 0;
    const std::string path = SystemPath(name);
    if (path.empty()) return nullptr;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return nullptr;
    std::fseek(f, 0, SEEK_END);
    const long n = std::ftell(f);
    std::fseek(f, 0, SEEK_SET);
    // ftell gives -1 on failure, and the upper limit keeps the length plus its extra byte within
    // an int32_t.
    if (n < 0 || n > INT32_MAX - 1) {
        std::fclose(f);
        return nullptr;
    }
    auto* block = static_cast<uint8_t*>(VN_ALLOC(size_t(n) + 1, false));
    const size_t got = std::fread(block, 1, size_t(n), f);
    std::fclose(f);
    if (got != size_t(n)) {
        VN_FREE(block);
        return nullptr;
    }
    block[n] = 0;
    *size = int32_t(n);
    return block;
}

bool Font_SetTexturePageSize(int32_t size) {
    // Capped at 32767 because cell positions end up in the 16-bit x and y of a glyph record.
    // Without a known device limit, 16384 is used.
    const int32_t largest = std::min<int32_t>(g_MaxTextureSize > 0 ? g_MaxTextureSize : 16384, 32767);
    if (size <= 0 || size > largest) {
        g_DebugConsole->Output("font_texture_page_size %d refused: it must be between 1 and %d\n", size, largest);
        return false;
    }
    // Read when a font is loaded, so fonts that already have a cache texture keep their size.
    Font_TexturePageSize = size;
    return true;
}

// --- the font --------------------------------------------------------------------

CFontVN::CFontVN(const char* file, float size_, bool bold_, bool italic_, int32_t first_, int32_t last_) {
    SetFresh();
    Clear();
    name = nullptr;
    if (file != nullptr) {
        const size_t n = std::strlen(file);
        name = new char[n + 1];
        std::memcpy(name, file, n + 1);
    }
    size = size_;
    bold = bold_;
    italic = italic_;
    first = std::max(first_, 0);
    last = last_;  // replaced by the load
    // Taken from the global once, at construction; changing the global later does not affect this
    // font.
    antialias = g_FontAddEnableAA ? 3 : 0;
    LoadFontFile();
}

// Takes apart what LoadFontBytes built, including a load that stopped half way. The early return
// makes a repeated call do nothing.
void CFontVN::FreeFontFileGlyphs() {
    if (cacheCells == nullptr && glyphCache.face == nullptr && !ownsFileGlyphs_) return;
    if (ownsFileGlyphs_ && glyphs != nullptr) {
        for (int32_t i = 0; i < glyphCount; ++i) std::free(const_cast<FontGlyph*>(glyphs[i]));
        std::free(glyphs);
        glyphs = nullptr;
    }
    ownsFileGlyphs_ = false;
    // The face reads from the fontFile bytes in place, since FreeType does not copy them, so it
    // has to be closed while those bytes still exist.
    if (glyphCache.face != nullptr) FT_Done_Face(glyphCache.face);
    glyphCache.face = nullptr;
    // The records are already freed at this point, which is why Release deletes cells without
    // touching the glyph they point to.
    glyphCache.Release();
    delete[] cacheCells;
    cacheCells = nullptr;
}

void CFontVN::LoadFontFile() {
    const char* file = name != nullptr ? name : "";
    // 1. The bytes: save area, bundle, system fonts folder.
    int32_t bytes = 0;
    uint8_t* data = nullptr;
    // The first place that has the file wins, so a file in the save area hides one of the same
    // name in the bundle, which in turn hides a system font.
    if (LoadSave_SaveFileExists(file)) data = LoadSave_ReadSaveFile(file, &bytes);
    else if (LoadSave_BundleFileExists(file)) data = LoadSave_ReadBundleFile(file, &bytes);
    else if (SystemFont_Exists(file)) data = SystemFont_Read(file, &bytes);
    if (data == nullptr) {
        g_DebugConsole->Output("FreeType :: unable to find font file %s\n", file);
        valid = 0;
        return;
    }
    LoadFontBytes(data, bytes);
}

// Keeps data in fontFile for as long as the face is open. Each refusal sets valid to 0 and
// returns, leaving the parts already stored in members for FreeFontFileGlyphs to release.
void CFontVN::LoadFontBytes(uint8_t* data, int32_t bytes) {
    const char* file = name != nullptr ? name : "";
    fontFile = data;
    fontFileSize = uint32_t(bytes);
    // 2. The face.
    FT_Face face = nullptr;
    FT_Error e = s_library == nullptr ? FT_Err_Invalid_Library_Handle
                                      : FT_New_Memory_Face(s_library, data, FT_Long(bytes), 0, &face);
    if (e != 0) {
        g_DebugConsole->Output("FreeType :: error = %08x(%d) :: Unable to open font file %s\n", e, e, file);
        valid = 0;
        return;
    }
    // Stored before the later steps can fail, so the face is released with the font.
    glyphCache.face = face;
    // 3. The size: a size that is not a positive finite number, or too large
    // for 26.6 pixels, is refused as FreeType refuses a size.
    const bool sizeOk = std::isfinite(size) && size > 0.0f && double(size) * 64.0 < 2147483647.0;
    // The size is in points at 96 dpi, passed in 26.6 form: 12 becomes 768 and gives 12 * 96 / 72
    // = 16 pixels to the em.
    e = sizeOk ? FT_Set_Char_Size(face, 0, FT_F26Dot6(size * 64.0f), 96, 96) : FT_Err_Invalid_Pixel_Size;
    if (e != 0) {
        g_DebugConsole->Output("FreeType :: error = %08x(%d) :: Unable to set font pixel size\n", e, e);
        valid = 0;
        return;
    }
    // 4. The charmap.
    e = FT_Select_Charmap(face, FT_ENCODING_UNICODE);
    if (e != 0) {
        g_DebugConsole->Output("FreeType :: error = %08x(%d) :: Unable to select unicode font character map\n", e, e);
        valid = 0;
        return;
    }
    // 5. The characters below U+10000 (in charmap order) and the count of all.
    std::vector<std::pair<uint32_t, FT_UInt>> chars;
    // Starts at 1 to count the extra space record along with the characters of the charmap.
    int64_t all = 1;
    uint32_t highest = 0;
    FT_UInt index = 0;
    for (FT_ULong c = FT_Get_First_Char(face, &index); index != 0; c = FT_Get_Next_Char(face, c, &index)) {
        ++all;
        // A record's ch has 16 bits, so higher characters get no record, though they still count
        // in all when the cache is sized.
        if (c < 0x10000) {
            chars.emplace_back(uint32_t(c), index);
            highest = std::max(highest, uint32_t(c));
        }
        if (all > 0x200000) break;  // a charmap cannot hold more: a broken walk
    }
    // Set from the charmap whatever the caller passed. Together with first it limits which
    // characters get kerning; records are made for all of those collected above.
    last = int32_t(highest);
    const FT_Size_Metrics& m = face->size->metrics;
    const long A = m.ascender;
    // 7. The characters kerning is read for, by glyph index.
    std::unordered_map<FT_UInt, std::vector<uint32_t>> listed;
    for (const auto& [c, gi] : chars)
        if (int64_t(c) >= first && int64_t(c) <= last) listed[gi].push_back(c);
    PairsByRight pairs;
    if (FT_HAS_KERNING(face)) ReadKerning(face, listed, &pairs);

    const size_t count = chars.size() + 1;
    auto** table = static_cast<const FontGlyph**>(std::calloc(count, sizeof(FontGlyph*)));
    if (table == nullptr) throw std::bad_alloc();
    glyphs = table;
    glyphCount = 0;
    // Set before any record exists, and glyphCount grows only as records are stored, so a table
    // left part-filled by a throw can still be freed up to that count.
    ownsFileGlyphs_ = true;
    auto newRecord = [](size_t pairCount) {
        // The kerning pairs sit in the same block right behind the record, where Pairs() finds
        // them, so one free releases both. calloc leaves unset metrics at 0.
        auto* g = static_cast<FontGlyph*>(std::calloc(1, sizeof(FontGlyph) + pairCount * sizeof(FontKerning)));
        if (g == nullptr) throw std::bad_alloc();
        return g;
    };
    bool fits = true;
    // 6. The space record in slot 0.
    {
        FontGlyph* g = newRecord(0);
        long advance = 0;
        if (FT_Load_Glyph(face, FT_Get_Char_Index(face, 32), FT_LOAD_DEFAULT) == 0) advance = face->glyph->advance.x;
        g->ch = 32;
        g->shift = Sat16(Ceil64(advance));
        fits &= Fits16(Ceil64(advance));
        table[glyphCount++] = g;
    }
    // 8. Every character's metrics and its kerning pairs.
    for (const auto& [c, gi] : chars) {
        std::vector<FontKerning>* kern = nullptr;
        if (int64_t(c) >= first && int64_t(c) <= last) {
            auto found = pairs.find(gi);
            if (found != pairs.end()) kern = &found->second;
        }
        if (kern != nullptr) {
            // Kerning in the drawing code searches these by binary search. The stable sort keeps
            // pairs for the same character in table order.
            std::stable_sort(kern->begin(), kern->end(),
                             [](const FontKerning& a, const FontKerning& b) { return a.other < b.other; });
            // kerningCount is a 16-bit field, so a longer list is cut to what it can count.
            if (kern->size() > size_t(INT16_MAX)) kern->resize(size_t(INT16_MAX));
        }
        const size_t n = kern != nullptr ? kern->size() : 0;
        FontGlyph* g = newRecord(n);
        g->ch = uint16_t(c);
        // Marks the glyph as not yet in the cache. GetGlyph renders it when it sees both fields at
        // -1.
        g->x = g->y = int16_t(-1);
        if (FT_Load_Glyph(face, gi, FT_LOAD_DEFAULT) == 0) {
            const FT_Glyph_Metrics& gm = face->glyph->metrics;
            // Height runs from the ascender line down to the glyph's lowest edge, so the gap above
            // the glyph is part of it. With ascender 12, height 10 and bearing 9 pixels, h is 12 +
            // 10 - 9 = 13. AddGlyph uses the same measure for the rendered image.
            const long w = Ceil64(gm.width), h = Ceil64(A + gm.height - gm.horiBearingY),
                       shift = Ceil64(gm.horiAdvance), offset = Ceil64(gm.horiBearingX);
            fits &= Fits16(w) && Fits16(h) && Fits16(shift) && Fits16(offset);
            g->w = Sat16(w);
            g->h = Sat16(h);
            g->shift = Sat16(shift);
            g->offset = Sat16(offset);
        }
        g->kerningCount = int16_t(n);
        if (n > 0) std::memcpy(g->Pairs(), kern->data(), n * sizeof(FontKerning));
        table[glyphCount++] = g;
    }
    // Glyph records hold 16-bit fields: a size whose glyphs do not fit them
    // is refused as a size FreeType cannot set.
    if (!fits) {
        e = FT_Err_Invalid_Pixel_Size;
        g_DebugConsole->Output("FreeType :: error = %08x(%d) :: Unable to set font pixel size\n", e, e);
        valid = 0;
        return;
    }
    // 9. Sorted by character; the line height.
    std::stable_sort(table, table + glyphCount, [](const FontGlyph* a, const FontGlyph* b) { return a->ch < b->ch; });
    lineHeight = int32_t(std::clamp<long>(Ceil64(m.height), 0, INT32_MAX));
    // 10. The cache texture: about four times as many cells as characters.
    const int64_t cw = Ceil64(m.max_advance) + 4, ch = Ceil64(m.height) + 4;
    int64_t S = Font_TexturePageSize > 0 ? Font_TexturePageSize : 1024;
    // The page is halved while it holds more than four cells per character. With a 20 by 24 cell
    // and 100 characters, 1024 holds 2184, 512 holds 546 and 256 holds 136, so it stops at 256.
    // The 1 guards the division against an empty cell.
    const int64_t cell = std::max<int64_t>(cw * ch, 1);
    while (S > 1 && S * S / cell > 4 * all) S /= 2;
    // 11. The cache.
    glyphCache.spread = sdfSpread;
    glyphCache.sdfMode = 0;
    // No cell exists yet. The first rendered glyph is larger than -1, which makes AddGlyph set a
    // size and call Rebuild.
    glyphCache.cellWidth = glyphCache.cellHeight = -1;
    const int32_t id = GR_Texture_CreateEmpty(int(S), int(S), false, false, kSurfaceRGBA8);
    const CTexture* t = GR_Texture_Exists(id);
    textureId = id;
    glyphCache.textureId = id;
    if (t == nullptr || t->texture == nullptr || t->texture->pixels == nullptr) {
        // Without a device texture AddGlyph gives up at its texture test, so glyphs stay marked -1
        // and draw nothing.
        glyphCache.deviceTexture = nullptr;
        // Not thrown: the font is still being built and must be freed.
        Error_RaiseNoThrow("Couldn't initialise glyph cache due to missing texture");
    } else {
        DeviceTexture* d = t->texture;
        glyphCache.deviceTexture = d;
        glyphCache.textureWidth = int32_t(d->width);
        glyphCache.textureHeight = int32_t(d->height);
        auto* px = reinterpret_cast<uint32_t*>(d->pixels);
        // White with alpha 0, so that filtering at a glyph's edge mixes in white and not a dark
        // fringe.
        std::fill(px, px + size_t(d->width) * d->height, 0x00FFFFFFu);
    }
    // 12. The cells table.
    cacheCells = new GlyphCacheCell*[size_t(glyphCount)]();
}

// cacheCells exists only after a font file has loaded fully, so other fonts are left as they are.
// A change of mode empties the cache, because its images are of the other kind.
void CFontVN::SetSDF(bool on) {
    if (cacheCells == nullptr) return;
    sdfEnabled = on ? 1 : 0;
    if (glyphCache.sdfMode != sdfEnabled) {
        glyphCache.sdfMode = sdfEnabled;
        glyphCache.Rebuild();
    }
}

void CFontVN::SetSDFSpread(int32_t spread) {
    if (cacheCells == nullptr) return;
    sdfSpread = spread;
    if (glyphCache.spread != spread) {
        glyphCache.spread = spread;
        // Plain coverage images do not depend on the spread, so they are kept; the new value is
        // used once distance fields are switched on.
        if (glyphCache.sdfMode != 0) glyphCache.Rebuild();
    }
}

// --- the glyph cache ----------------------------------------------------------------

void GlyphCache::Release() {
    // Frees the cells without marking their glyphs, unlike Rebuild, so it suits only a font that
    // is being taken apart.
    for (GlyphCacheCell* c = head; c != nullptr;) {
        GlyphCacheCell* next = c->next;
        delete c;
        c = next;
    }
    head = tail = nullptr;
    cellCount = 0;
    textureId = -1;
    deviceTexture = nullptr;
}

void GlyphCache::Rebuild() {
    // Quads waiting in the batch still sample the old cells, so they are drawn before the cells
    // are given away.
    Graphics::Flush();
    for (GlyphCacheCell* c = head; c != nullptr;) {
        GlyphCacheCell* next = c->next;
        // Sends the glyph back to AddGlyph at its next lookup. It also keeps GetGlyph from
        // following its cacheCells entry, which points to the cell deleted here.
        if (c->glyph != nullptr) c->glyph->x = c->glyph->y = int16_t(-1);
        delete c;
        c = next;
    }
    head = tail = nullptr;
    cellCount = 0;
    if (cellWidth <= 0 || cellHeight <= 0) return;
    const int64_t across = textureWidth / (cellWidth + 2 * paddingX), down = textureHeight / (cellHeight + 2 * paddingY);
    // At least one cell is made even when none fits; AddGlyph then finds its rectangle off the
    // texture and refuses the glyph.
    const int64_t n = std::max<int64_t>(across * down, 1);
    int32_t x = paddingX, y = paddingY;
    for (int64_t i = 0; i < n; ++i) {
        auto* c = new GlyphCacheCell{nullptr, tail, nullptr, x, y, 0};
        if (tail != nullptr) tail->next = c;
        else head = c;
        tail = c;
        x += cellWidth + 2 * paddingX;
        // Wraps when another cell would pass the right edge. With width 256, cells of 20 and
        // padding 2, x runs 2, 26 and so on to 218; 242 is above 234 and starts a new row, giving
        // the 10 counted in across.
        if (x > textureWidth - paddingX - cellWidth) {
            x = paddingX;
            y += cellHeight + 2 * paddingY;
        }
    }
    cellCount = int32_t(n);
}

// Renders one glyph into the cell that was filled longest ago and returns that cell. On null the
// record keeps x = y = -1, so it draws nothing and is tried again at the next lookup.
GlyphCacheCell* GlyphCache::AddGlyph(FontGlyph* g, uint32_t frame, bool antialias) {
    FT_Face f = face;
    if (f == nullptr) return nullptr;
    // 1. Load and render (then the distance field, made with this cache's
    // spread).
    bool rendered = false;
    if (FT_Load_Glyph(f, FT_Get_Char_Index(f, g->ch), FT_LOAD_DEFAULT) == 0) {
        // An outline wider or taller than the cache texture can never be
        // cached: it is refused before rendering, since rendering a hostile
        // outline (and its distance field) can take minutes.
        if (f->glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
            FT_BBox box;
            FT_Outline_Get_CBox(&f->glyph->outline, &box);
            // A distance field adds the spread on both sides of the outline, so it counts twice in
            // each direction.
            const int64_t pad = sdfMode != 0 ? 2 * int64_t(std::max(spread, 0)) : 0;
            const int64_t gw = (int64_t(box.xMax) - box.xMin + 63) / 64 + pad;
            const int64_t gh = (int64_t(box.yMax) - box.yMin + 63) / 64 + pad;
            if (gw > textureWidth || gh > textureHeight) {
                g_DebugConsole->Output(
                    "ERROR: Font cache too small for font glyph - cache size is %dx%d, glyph bounds are %d,%d to %d,%d\n",
                    textureWidth, textureHeight, 0, 0, int32_t(std::min<int64_t>(gw, INT32_MAX)),
                    int32_t(std::min<int64_t>(gh, INT32_MAX)));
                return nullptr;
            }
        }
        rendered = FT_Render_Glyph(f->glyph, antialias ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO) == 0;
        if (rendered && sdfMode != 0) {
            // The spread belongs to the library, not the face, so another font may have changed it
            // since this cache last rendered.
            if (spread != g_FontSDFSpread) Font_SetFreeTypeSpread(spread);
            // Works on the bitmap just rendered and replaces it with a distance field, which is
            // why the normal render has to come first.
            FT_Render_Glyph(f->glyph, FT_RENDER_MODE_SDF);
        }
    }
    const FT_GlyphSlot slot = f->glyph;
    const FT_Bitmap& bm = slot->bitmap;
    const long A = f->size->metrics.ascender;
    // Empty rows between the ascender line and the top of the glyph; negative when the glyph rises
    // above that line.
    const long top = Ceil64(A - slot->metrics.horiBearingY);
    // 2. Grow the cells to hold it.
    if (rendered) {
        const long t = std::max<long>(top, 0);
        const long needW = long(bm.width), needH = long(bm.rows) + t;
        // Cells share one size and only grow. Growing discards the whole cache, so it has to
        // happen before a cell is taken from the list.
        if (cellWidth < needW || cellHeight < needH) {
            cellWidth = int32_t(std::min<long>(std::max<long>(cellWidth, needW), INT16_MAX));
            cellHeight = int32_t(std::min<long>(std::max<long>(cellHeight, needH), INT16_MAX));
            Rebuild();
        }
    }
    // 3. The tail cell becomes the head.
    GlyphCacheCell* c = tail;
    if (c == nullptr) return nullptr;
    // With a single cell, tail and head are the same and there is nothing to relink.
    if (c != head) {
        tail = c->previous;
        tail->next = nullptr;
        c->previous = nullptr;
        c->next = head;
        head->previous = c;
        head = c;
    }
    // 4. Evict what it held; quads of this frame still sample it.
    if (c->glyph != nullptr) {
        // A matching stamp means this frame used the old glyph, so its quads may still be waiting;
        // they must be drawn before the texels are overwritten.
        if (c->stamp == frame) Graphics::Flush();
        c->glyph->x = c->glyph->y = int16_t(-1);
        c->glyph = nullptr;
    }
    // 6. The padded rectangle must lie on the texture.
    const int32_t left = c->x - 2, rectTop = c->y - 2, w = cellWidth + 4, h = cellHeight + 4;
    // Tested before the cell takes the glyph, so on refusal the cell stays empty and the record
    // keeps its -1 mark.
    if (left < 0 || rectTop < 0 || int64_t(left) + w > textureWidth || int64_t(rectTop) + h > textureHeight ||
        deviceTexture == nullptr || deviceTexture->pixels == nullptr) {
        g_DebugConsole->Output(
            "ERROR: Font cache too small for font glyph - cache size is %dx%d, glyph bounds are %d,%d to %d,%d\n",
            textureWidth, textureHeight, left, rectTop, left + w, rectTop + h);
        return nullptr;
    }
    // 5. The cell takes the glyph.
    c->glyph = g;
    c->stamp = frame;
    g->x = int16_t(c->x);
    g->y = int16_t(c->y);
    // 7. Clear, then copy the coverage into alpha under white.
    auto* px = reinterpret_cast<uint32_t*>(deviceTexture->pixels);
    const size_t stride = size_t(deviceTexture->width);
    // Clears the padding as well as the cell, so nothing of the previous glyph shows at the border
    // that quads sample.
    for (int32_t row = 0; row < h; ++row)
        std::fill_n(px + size_t(rectTop + row) * stride + size_t(left), size_t(w), 0x00FFFFFFu);
    if (rendered) {
        // Replaces the measured values with those of the real bitmap, which is wider and taller
        // for a distance field.
        g->w = Sat16(long(bm.width));
        g->shift = Sat16(Ceil64(slot->metrics.horiAdvance));
        g->offset = Sat16(Ceil64(slot->metrics.horiBearingX));
        long t = top;
        // A glyph rising above the ascender line keeps its rows from the cell's top and is moved
        // up by yoffset when drawn. A top of -3 with 10 rows gives yoffset -3 and h 10; a top of 5
        // gives h 15, with the image starting in row 5.
        if (t < 0) {
            g->yoffset = Sat16(t);
            t = 0;
        }
        g->h = Sat16(t + long(bm.rows));
        // Cell sizes are capped at INT16_MAX, so the copy is limited to the cell and not to the
        // bitmap.
        const long rows = std::min<long>(long(bm.rows), cellHeight - t);
        const long cols = std::min<long>(long(bm.width), cellWidth);
        for (long r = 0; r < rows; ++r) {
            // A negative pitch means the rows are stored bottom up, so row r is counted from the
            // other end.
            const uint8_t* src = bm.buffer + (bm.pitch >= 0 ? r * bm.pitch : (long(bm.rows) - 1 - r) * -bm.pitch);
            uint32_t* dst = px + size_t(c->y + t + r) * stride + size_t(c->x);
            for (long x = 0; x < cols; ++x) {
                uint32_t a = 0;
                switch (bm.pixel_mode) {
                    // One bit per pixel, highest bit first: x = 10 reads bit 5 of byte 1. In the
                    // next two cases 85 and 17 stretch the largest values, 3 and 15, to 255.
                    case FT_PIXEL_MODE_MONO: a = (src[x >> 3] >> (7 - (x & 7))) & 1 ? 255 : 0; break;
                    case FT_PIXEL_MODE_GRAY2: a = ((src[x >> 2] >> (6 - 2 * (x & 3))) & 3) * 85; break;
                    case FT_PIXEL_MODE_GRAY4: a = ((src[x >> 1] >> (4 - 4 * (x & 1))) & 15) * 17; break;
                    case FT_PIXEL_MODE_GRAY:
                    case FT_PIXEL_MODE_LCD:
                    case FT_PIXEL_MODE_LCD_V: a = src[x]; break;
                    default: a = 0; break;
                }
                dst[x] = 0x00FFFFFFu | a << 24;
            }
        }
    }
    // 8. Upload what changed.
    Graphics::UpdateTextureRect(deviceTexture, left, rectTop, w, h, false);
    return c;
}

// --- lookup with caching ------------------------------------------------------------

const FontGlyph* CFontVN::GetGlyph(int32_t ch, bool resident) const {
    // Binary search over records sorted by ch.
    int32_t lo = 0, hi = glyphCount - 1;
    while (lo <= hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        const int32_t c = glyphs[mid]->ch;
        if (c < ch) {
            lo = mid + 1;
            continue;
        }
        if (c > ch) {
            hi = mid - 1;
            continue;
        }
        const FontGlyph* g = glyphs[mid];
        // A glyph without area, such as a space, takes no cell. Callers that need metrics alone
        // pass resident as false and cause no rendering.
        if (resident && cacheCells != nullptr && g->w > 0 && g->h > 0) {
            auto* own = const_cast<FontGlyph*>(g);
            const uint32_t frame = g_FramePacing.frameCount;
            // The mark is tested first, so an entry left over from a deleted cell is replaced
            // before it is followed. A later hit renews the stamp but does not move the cell in
            // the list.
            if (g->x == -1 && g->y == -1) cacheCells[mid] = glyphCache.AddGlyph(own, frame, antialias != 0);
            if (cacheCells[mid] != nullptr && cacheCells[mid]->glyph == own) cacheCells[mid]->stamp = frame;
        }
        return g;
    }
    // Characters without a record fall back to U+25AF, a hollow box. The test ends the recursion
    // after one step, and null comes back when the font lacks that glyph too.
    if (ch != 0x25AF) return GetGlyph(0x25AF, resident);
    return nullptr;
}
