// The font record: construction of each kind, glyph lookup, kerning and
// widths.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "runner/Font/Font_Class.h"
#include "runner/Support/UTF8.h"
#include "runner/Graphics/TextureTable.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Support/ImageReader.h"
#include "runner/Sprite/Sprite_Class.h"
#include "tools/datafile/DataFileLayout.h"

// SetFresh reads this, so a change reaches a font only when it is constructed or cleared.
int32_t g_FontSDFSpread = 8;

namespace font_class {

// The copy comes from new[], to match the delete[] in Clear. Null stays null.
char* CopyFontText(const char* text) {
    if (text == nullptr) return nullptr;
    const size_t n = std::strlen(text);
    char* copy = new char[n + 1];
    std::memcpy(copy, text, n + 1);
    return copy;
}

// The pair of g for the character before it; null when none.
const FontKerning* FindPair(const FontGlyph* g, int32_t previous) {
    // Binary search, so the pairs must be in ascending order of other. With others 65, 84, 86 and
    // previous 84, the first mid is 1 and hits. A glyph without pairs starts with hi at -1 and
    // skips the loop.
    const FontKerning* pairs = g->Pairs();
    int32_t lo = 0, hi = g->kerningCount - 1;
    while (lo <= hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        if (pairs[mid].other == previous) return &pairs[mid];
        if (pairs[mid].other < previous) lo = mid + 1;
        else hi = mid - 1;
    }
    return nullptr;
}

// The advance of g after previous: its shift plus its pair's amount.
int32_t Advance(const FontGlyph* g, int32_t previous) {
    // A character without a glyph adds no advance, though the width methods still count the
    // spacing beside it.
    if (g == nullptr) return 0;
    const FontKerning* k = FindPair(g, previous);
    return g->shift + (k != nullptr ? k->amount : 0);
}

// Truncation to 32 bits that saturates instead of overflowing (a file's
// scales are not to be trusted); NaN gives 0.
int32_t Trunc32(float v) {
    if (!(v == v)) return 0;
    // As a float this constant rounds up to 2147483648, so whatever passes the test is at most
    // 2147483520 and fits the cast.
    if (v >= 2147483647.0f) return INT32_MAX;
    if (v <= -2147483648.0f) return INT32_MIN;
    return int32_t(v);
}

}  // namespace font_class

using namespace font_class;

int32_t UTF32_Length(const uint32_t* text) {
    if (text == nullptr) return 0;
    int32_t n = 0;
    while (text[n] != 0) ++n;
    return n;
}

// Overwrites the pointers without freeing them, so it may run only when the font owns nothing:
// before Clear in a constructor, where the fields are still indeterminate, and at the end of
// Clear.
void CFontVN::SetFresh() {
    name = nullptr;
    pageEntry = nullptr;
    glyphs = nullptr;
    fontFile = nullptr;
    glyphCache = GlyphCache();
    cacheCells = nullptr;
    fontFileSize = 0;
    size = 12.0f;
    ascenderOffset = 0;
    ascender = 0;
    sdfSpread = g_FontSDFSpread;
    effects = FontEffectParams();
    antialias = 0;
    first = 32;
    last = 128;
    spriteIndex = -1;
    lineHeight = 0;
    textureId = -1;
    glyphCount = 0;
    scaleX = scaleY = 1.0f;
    bold = italic = 0;
    valid = 1;
    sdfEnabled = 0;
    ownedGlyphs_ = nullptr;
    ownedEntry_ = nullptr;
    ownsFileGlyphs_ = false;
}

CFontVN::CFontVN() {
    SetFresh();
    Clear();
}

CFontVN::~CFontVN() { Clear(); }

void CFontVN::FreeTexture() {
    if (textureId >= 0) GR_Texture_Free(textureId);
    // A font file's cache loses its pixels with it.
    if (glyphCache.textureId == textureId) {
        // The cache only borrows the texture id, so it is reset here to keep it from naming a
        // freed texture.
        glyphCache.textureId = -1;
        glyphCache.deviceTexture = nullptr;
    }
    textureId = -1;
}

// Leaves the font empty but usable again, which lets LoadFromChunk start with it and the
// destructor consist of it. Calling it twice is harmless, since SetFresh has nulled what was
// freed.
void CFontVN::Clear() {
    // The face reads the file bytes: it goes first.
    FreeFontFileGlyphs();
    delete[] name;
    if (fontFile != nullptr) VN_FREE(fontFile);
    std::free(ownedGlyphs_);
    if (ownedEntry_ != nullptr) {
        // The entry was registered by the built-in font's constructor, so it is withdrawn before
        // its page is freed and the entry deleted.
        GR_Texture_ForgetEntry(ownedEntry_);
        if (ownedEntry_->page >= 0) GR_Texture_Free(ownedEntry_->page);
        delete ownedEntry_;
    }
    FreeTexture();
    SetFresh();
}

// One allocation: the pointer table, then the records and their pairs.
namespace font_class {
struct GlyphBlock {
    const FontGlyph** table;
    uint8_t* records;
};
// The table lies at the start of the block, so owner and table are the same address and only owner
// is to be freed. With 8-byte pointers, 3 glyphs and 2 pairs take 3 * (8 + 18) + 2 * 4 = 86 bytes,
// and the records start at byte 24. The records are packed, so they need no alignment.
GlyphBlock AllocGlyphs(size_t count, size_t pairs, void** owner) {
    const size_t bytes = count * (sizeof(FontGlyph*) + sizeof(FontGlyph)) + pairs * sizeof(FontKerning);
    // calloc may return null for zero bytes, which would look like a failure, so at least one byte
    // is asked for.
    void* block = std::calloc(bytes > 0 ? bytes : 1, 1);
    if (block == nullptr) throw std::bad_alloc();
    *owner = block;
    GlyphBlock b;
    b.table = static_cast<const FontGlyph**>(block);
    b.records = static_cast<uint8_t*>(block) + count * sizeof(FontGlyph*);
    return b;
}
}  // namespace font_class

CFontVN::CFontVN(int32_t sprite, const char* map, bool proportional, int32_t separation) {
    SetFresh();
    Clear();
    const CSprite* s = Sprite_Data(sprite);
    if (s == nullptr) {
        valid = 0;
        return;
    }
    if (s->name != nullptr) name = CopyFontText(s->name);
    // Only frames that have an entry can be glyphs: a skeleton sprite's frame
    // count is a marker, its entries are its atlas pages.
    const size_t frames = size_t(std::max(0, std::min(s->frameCount, s->EntryCount())));
    if (frames < 1 || s->pageEntries[0] == nullptr) {
        valid = 0;
        return;
    }
    spriteIndex = sprite;
    std::vector<uint32_t> codes;
    bool hasSpace = false;
    for (const char* p = map != nullptr ? map : ""; *p != 0;) {
        const uint32_t c = UTF8_ReadChar(&p);
        hasSpace |= c == 32;
        codes.push_back(c);
    }
    // Characters past the last frame are dropped: a map of five characters on a three-frame sprite
    // keeps three. A shorter map leaves the later frames unused.
    size_t n = std::min(codes.size(), size_t(s->frameCount));
    if (n > frames) {
        // The map names frames the sprite has no entries for.
        valid = 0;
        return;
    }
    codes.resize(n);
    // A map without a space gets an extra glyph for it at the end; its advance is filled in after
    // the loop.
    const bool addedSpace = !hasSpace;
    if (addedSpace) {
        codes.push_back(32);
        ++n;
    }
    GlyphBlock b = AllocGlyphs(n, 0, &ownedGlyphs_);
    glyphs = b.table;
    glyphCount = int32_t(n);
    auto* records = reinterpret_cast<FontGlyph*>(b.records);
    int32_t widest = -999;
    for (size_t i = 0; i < n; ++i) {
        float left = 0, right = float(s->width);
        if (i < frames && proportional) {
            if (s->kind == kSpriteKindSWF || s->kind == kSpriteKindSVG) {
                // Vector frames report the whole frame as their bounds.
                left = 0;
                right = float(s->width);
            } else if (const TPageEntry* e = s->pageEntries[i]) {
                left = float(e->xOffset);
                right = left + float(e->cropWidth);
            }
        }
        FontGlyph& g = records[i];
        g.ch = uint16_t(codes[i]);
        g.x = g.y = 0;
        // For sprite fonts w holds the frame index, not a width, so a glyph still finds its frame
        // once the table is sorted.
        g.w = int16_t(i);
        g.h = int16_t(s->height);
        // A proportional frame with xOffset 3, cropWidth 10 and separation 2 gets shift 13 - 3 + 2
        // = 12 and offset -3, which cancels the empty margin on its left. Without proportional, a
        // sprite 16 wide gets shift 18 and offset 0.
        g.shift = int16_t(Trunc32(right - left + float(separation)));
        g.offset = int16_t(Trunc32(-left));
        g.yoffset = 0;
        g.kerningCount = 0;
        lineHeight = std::max(lineHeight, int32_t(g.h));
        // Spaces are kept out of the maximum, so the added one takes the widest advance among the
        // visible characters.
        if (!(addedSpace && i == n - 1) && codes[i] != 32) widest = std::max(widest, int32_t(g.shift));
        glyphs[i] = &g;
    }
    if (addedSpace) records[n - 1].shift = int16_t(widest);
    // Only the pointers move; the records stay in map order. It has to come before first is read
    // from glyphs[0].
    std::sort(glyphs, glyphs + n, [](const FontGlyph* a, const FontGlyph* c) { return a->ch < c->ch; });
    first = n > 0 ? glyphs[0]->ch : 0;
    last = first + glyphCount;
}

CFontVN::CFontVN(const BuiltinFontDesc& desc) {
    SetFresh();
    Clear();
    // The texture takes the image block: hand it a copy.
    auto* png = static_cast<uint8_t*>(VN_ALLOC(desc.pngSize, false));
    std::memcpy(png, desc.png, desc.pngSize);
    const int32_t id = GR_Texture_CreateFromImage(png, desc.pngSize);
    // A failed image leaves the font constructed but with valid at 0 and no glyphs, so callers
    // must check valid.
    const CTexture* t = id >= 0 ? GR_Texture_Exists(id) : nullptr;
    if (t == nullptr) {
        valid = 0;
        return;
    }
    // The entry covers the whole texture, and its last field, the page, is the texture id that
    // Clear later frees.
    ownedEntry_ = new TPageEntry{0, 0, int16_t(t->width), int16_t(t->height), 0, 0, int16_t(t->width),
                                 int16_t(t->height), int16_t(t->width), int16_t(t->height), int16_t(id)};
    GR_Texture_RegisterEntry(ownedEntry_);
    pageEntry = ownedEntry_;
    size = desc.size;
    bold = desc.bold;
    italic = desc.italic;
    first = int32_t(desc.firstWord & 0xFFFF);
    // The top byte is the antialias level plus one, and 0 leaves the default from SetFresh. A word
    // of 0x02000020 gives first 32 and antialias 1.
    if ((desc.firstWord >> 24) != 0) antialias = int32_t(desc.firstWord >> 24) - 1;
    last = desc.last;
    scaleX = desc.scaleX;
    scaleY = desc.scaleY;
    size_t pairs = 0;
    // Negative counts are taken as 0 here and again when the record is filled; the two must agree
    // or the records would overrun the block.
    for (int32_t i = 0; i < desc.glyphCount; ++i) pairs += size_t(std::max<int16_t>(desc.glyphs[i].kerningCount, 0));
    GlyphBlock b = AllocGlyphs(size_t(desc.glyphCount), pairs, &ownedGlyphs_);
    glyphs = b.table;
    glyphCount = desc.glyphCount;
    uint8_t* at = b.records;
    for (int32_t i = 0; i < desc.glyphCount; ++i) {
        const BuiltinGlyph& d = desc.glyphs[i];
        auto* g = reinterpret_cast<FontGlyph*>(at);
        *g = FontGlyph{d.ch, d.x, d.y, d.w, d.h, d.shift, d.offset, 0, std::max<int16_t>(d.kerningCount, 0)};
        if (g->kerningCount > 0) std::memcpy(g->Pairs(), d.pairs, size_t(g->kerningCount) * sizeof(FontKerning));
        glyphs[i] = g;
        lineHeight = std::max(lineHeight, int32_t(d.h));
        // Each record is followed directly by its own pairs, where Pairs() looks for them, so the
        // step varies: a glyph with two pairs takes 18 + 8 = 26 bytes.
        at += sizeof(FontGlyph) + size_t(g->kerningCount) * sizeof(FontKerning);
    }
    name = CopyFontText(desc.faceName);
}

bool CFontVN::LoadFromChunk(const uint8_t* image, size_t imageSize, uint32_t at, uint32_t version) {
    using namespace datafile::font;
    Clear();
    const ImageReader r{image, imageSize};
    const uint32_t entry = r.U32(at + PAGE_ENTRY);
    // An offset of 0 means the font has no page entry.
    pageEntry = entry != 0 ? reinterpret_cast<const TPageEntry*>(image + entry) : nullptr;
    const bool extended = version >= EXTENDED_SINCE;
    // The field is a float in extended versions, where its sign is dropped, and an integer in
    // earlier ones.
    size = extended ? std::fabs(r.F32(at + SIZE)) : float(r.I32(at + SIZE));
    bold = r.U32(at + BOLD) != 0;
    italic = r.U32(at + ITALIC) != 0;
    const uint32_t word = r.U32(at + FIRST_WORD);
    first = int32_t(word & 0xFFFF);
    if ((word >> 24) != 0) antialias = int32_t(word >> 24) - 1;
    last = r.I32(at + LAST);
    scaleX = r.F32(at + SCALE_X);
    scaleY = r.F32(at + SCALE_Y);
    if (extended) {
        ascenderOffset = r.I32(at + ASCENDER_OFFSET);
        ascender = r.I32(at + ASCENDER);
        sdfSpread = r.I32(at + SDF_SPREAD);
        // Distance-field drawing follows from a positive spread. Earlier versions store none, so
        // they keep the default spread with the mode off.
        sdfEnabled = sdfSpread > 0;
        lineHeight = r.I32(at + LINE_HEIGHT);
    }
    glyphCount = int32_t(r.U32(at + GlyphCountOffset(version)));
    const char* face = r.Text(r.U32(at + FACE_NAME));
    name = CopyFontText(face != nullptr ? face : "");
    // The pointer table is the font's; the records stay in the image.
    auto** table = static_cast<const FontGlyph**>(std::calloc(size_t(std::max(glyphCount, 1)), sizeof(FontGlyph*)));
    if (table == nullptr) throw std::bad_alloc();
    ownedGlyphs_ = table;
    glyphs = table;
    int32_t tallest = 0;
    for (int32_t i = 0; i < glyphCount; ++i) {
        // Offsets are 4 bytes apart, so glyph 2 is found through the one 8 bytes into the list.
        // The table points into the image, which must therefore outlive the font's use of it.
        table[i] = reinterpret_cast<const FontGlyph*>(image + r.U32(at + GlyphsOffset(version) + 4 * uint64_t(i)));
        tallest = std::max(tallest, int32_t(table[i]->h));
    }
    // Zero covers both earlier versions, which do not read the field, and a stored 0.
    if (lineHeight == 0) lineHeight = tallest;
    return true;
}

int32_t CFontVN::GetShift(int32_t ch) const {
    const FontGlyph* g = GetGlyph(ch, false);
    return g != nullptr ? g->shift : 0;
}

int32_t CFontVN::GetKernedShift(int32_t previous, int32_t ch) const {
    return Advance(GetGlyph(ch, false), previous);
}

// Truncates to whole pixels after each character and again after each spacing, so fractions do not
// build up. With advances 10 and 7, scaleX 1.5 and spacing 1, w is 15, acc 16, then w is 26.
// Returning w rather than acc leaves out the spacing after the last character.
int32_t CFontVN::TextWidth(const uint32_t* text, float spacing) const {
    if (text == nullptr || text[0] == 0) return 0;
    int32_t acc = 0, w = 0;
    int32_t prev = -1;
    for (const uint32_t* p = text; *p != 0; ++p) {
        const int32_t a = Advance(GetGlyph(int32_t(*p), false), prev);
        w = Trunc32(float(a) * scaleX + float(acc));
        acc = Trunc32(float(w) + spacing);
        prev = int32_t(*p);
    }
    return w;
}

// Keeps fractions, unlike TextWidth: the same two characters give 15 + 1 + 10.5 = 26.5.
float CFontVN::RunWidth(const uint32_t* text, int32_t n, float spacing) const {
    if (text == nullptr || n < 1) return 0.0f;
    float total = 0.0f;
    int32_t prev = -1;
    for (int32_t i = 0; i < n && text[i] != 0; ++i) {
        total += float(Advance(GetGlyph(int32_t(text[i]), false), prev)) * scaleX;
        // The test looks at the text, not at n, so a run cut short by n includes the spacing
        // before the next character. It reads one element past the run, which must exist.
        if (text[i + 1] != 0) total += spacing;
        prev = int32_t(text[i]);
    }
    return total;
}

// The text plays no part: the result is the height of one line.
int32_t CFontVN::TextHeight(const char*) const { return Trunc32(float(lineHeight) * scaleY); }

intptr_t CFontVN::GetTexture() const {
    return pageEntry != nullptr ? reinterpret_cast<intptr_t>(pageEntry) : intptr_t(textureId);
}
