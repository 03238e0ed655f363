// The font table, the FONT reader on chunks built by the data-file writer,
// sprite fonts, glyph lookup and widths.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "runner/Font/Font_Class.h"
#include "runner/Graphics/TextureGroup.h"
#include "runner/Graphics/TextureTable.h"
#include "runner/Sprite/Sprite_Class.h"
#include "tests/runner/Runner/WadTestSupport.h"
#include "tools/datafile/DataFileWriter.h"

using namespace datafile;
using wad_test::ConsoleCapture;

namespace {

struct Built {
    std::vector<uint8_t> image;
    size_t body = 0;
    uint32_t size = 0;
};

Built Build(const std::vector<std::optional<FontRecord>>& fonts, uint8_t version) {
    DataFileWriter w(version);
    w.AddTexturePages(std::vector<TexturePageEntry>(2));
    w.AddFonts(fonts);
    w.AddStrings();
    Built b;
    b.image = w.Finish();
    for (size_t at = FORM_HEADER_SIZE; at + CHUNK_HEADER_SIZE <= b.image.size();) {
        uint32_t tag, size;
        std::memcpy(&tag, b.image.data() + at, 4);
        std::memcpy(&size, b.image.data() + at + 4, 4);
        if (tag == TAG_FONT) {
            b.body = at + CHUNK_HEADER_SIZE;
            b.size = size;
        }
        at += CHUNK_HEADER_SIZE + size;
    }
    return b;
}

bool Load(Built& b, uint8_t version) {
    return Font_Load(b.image.data() + b.body, b.size, b.image.data(), b.image.size(), version);
}

FontGlyphRecord Glyph(uint16_t ch, int16_t w, int16_t h, int16_t shift,
                      std::vector<std::pair<int16_t, int16_t>> kerning = {}) {
    FontGlyphRecord g;
    g.ch = ch;
    g.w = w;
    g.h = h;
    g.shift = shift;
    g.kerning = std::move(kerning);
    return g;
}

FontRecord Face(const char* name) {
    FontRecord r;
    r.name = std::string(name);
    r.faceName = std::string("Face ") + name;
    r.entry = 1;
    r.glyphs = {Glyph('A', 7, 10, 8), Glyph('B', 6, 12, 7, {{'A', -2}, {'B', 3}}), Glyph(0x25AF, 5, 9, 6)};
    return r;
}

std::vector<uint32_t> Codes(const char* text) {
    std::vector<uint32_t> c;
    for (const char* p = text; *p; ++p) c.push_back(uint8_t(*p));
    c.push_back(0);
    return c;
}

class FontTable : public ::testing::Test {
protected:
    void TearDown() override {
        Font_Init();
        Sprite_ResetTable();
    }
};

TEST_F(FontTable, BothRecordLayouts) {
    FontRecord a = Face("fnt_a");
    a.size = -12.0f;
    a.bold = true;
    a.first = 32;
    a.charset = 1;
    a.antialias = 2;
    a.last = 200;
    a.scaleX = 2.0f;
    a.ascenderOffset = 3;
    a.ascender = 11;
    a.sdfSpread = 4;
    FontRecord zero = Face("fnt_zero");
    zero.size = 9.0f;
    zero.lineHeight = 30;
    for (uint8_t version : {16, 17}) {
        SCOPED_TRACE(int(version));
        Built b = Build({a, std::nullopt, zero}, version);
        ASSERT_TRUE(Load(b, version));
        EXPECT_EQ(Font_Number(), 3);
        EXPECT_EQ(Font_NumberAtLoad(), 3);
        EXPECT_FALSE(Font_Exists(1));
        EXPECT_STREQ(Font_GetName(1), "<undefined>");
        EXPECT_EQ(Font_Find("fnt_zero"), 2);
        const CFontVN* f = Font_Data(0);
        ASSERT_NE(f, nullptr);
        EXPECT_STREQ(f->GetFontName(), "Face fnt_a");
        EXPECT_TRUE(f->GetBold());
        EXPECT_EQ(f->GetFirst(), 32);
        EXPECT_EQ(f->GetLast(), 200);
        EXPECT_EQ(f->antialias, 2);
        EXPECT_EQ(f->scaleX, 2.0f);
        EXPECT_EQ(f->glyphCount, 3);
        // The glyphs and page entry are the image's own bytes.
        EXPECT_GT(reinterpret_cast<const uint8_t*>(f->glyphs[0]), b.image.data());
        EXPECT_LT(reinterpret_cast<const uint8_t*>(f->glyphs[0]), b.image.data() + b.image.size());
        EXPECT_EQ(f->GetTexture(), reinterpret_cast<intptr_t>(f->pageEntry));
        if (version == 16) {
            // Short record: the size is an integer with its sign; no ascender
            // or spread; the line height is the tallest glyph.
            EXPECT_EQ(f->GetSize(), -12.0f);
            EXPECT_EQ(f->ascenderOffset, 0);
            EXPECT_FALSE(f->IsSDF());
            EXPECT_EQ(f->GetSDFSpread(), 8);
            EXPECT_EQ(f->lineHeight, 12);
            EXPECT_EQ(Font_Data(2)->lineHeight, 12);
        } else {
            EXPECT_EQ(f->GetSize(), 12.0f);
            EXPECT_EQ(f->ascenderOffset, 3);
            EXPECT_EQ(f->ascender, 11);
            EXPECT_TRUE(f->IsSDF());
            EXPECT_EQ(f->GetSDFSpread(), 4);
            EXPECT_EQ(f->lineHeight, 12);  // 0 in the record
            EXPECT_EQ(Font_Data(2)->lineHeight, 30);
            EXPECT_EQ(f->TextHeight(nullptr), 12);
        }
    }
}

TEST_F(FontTable, EmptyChunk) {
    Built b = Build({}, 17);
    ASSERT_TRUE(Load(b, 17));
    EXPECT_EQ(Font_Number(), 0);
    EXPECT_STREQ(Font_GetName(0), "<undefined>");
    EXPECT_EQ(Font_Data(0), nullptr);
    EXPECT_FALSE(Font_Delete(0));
}

// Every truncation and every bad offset, count or order fails the load with
// "FONT" and the slot, and leaves the table as it was.
TEST_F(FontTable, HostileChunksFailAndChangeNothing) {
    Built good = Build({Face("fnt_keep")}, 17);
    ASSERT_TRUE(Load(good, 17));
    CFontVN* before = Font_Data(0);

    auto expectRefused = [&](Built& b, const char* text) {
        ConsoleCapture console;
        EXPECT_FALSE(Load(b, 17)) << text;
        EXPECT_NE(console.Errors().find("FONT"), std::string::npos) << console.Errors();
        EXPECT_NE(console.Errors().find(text), std::string::npos) << console.Errors();
        EXPECT_EQ(Font_Data(0), before);
    };
    FontRecord unordered = Face("fnt_b");
    std::swap(unordered.glyphs[0], unordered.glyphs[1]);
    Built b1 = Build({std::nullopt, unordered}, 17);
    expectRefused(b1, "font 1: glyphs are not in ascending order");
    FontRecord pairs = Face("fnt_c");
    pairs.glyphs[1].kerning = {{'B', 1}, {'A', 1}};
    Built b2 = Build({pairs}, 17);
    expectRefused(b2, "font 0: kerning pairs are not in ascending order");
    FontRecord negative = Face("fnt_d");
    negative.glyphs[0].kerning = {{'A', 1}};
    Built b3 = Build({negative}, 17);
    // The pair count of glyph 'A' becomes -1.
    for (size_t at = b3.body; at + 18 < b3.image.size(); ++at)
        if (b3.image[at] == 'A' && b3.image[at + 1] == 0 && b3.image[at + 6] == 7 && b3.image[at + 16] == 1) {
            b3.image[at + 16] = 0xFF;
            b3.image[at + 17] = 0xFF;
        }
    expectRefused(b3, "kerning pairs lie outside the file");
    Built b4 = Build({Face("fnt_e")}, 17);
    const uint32_t tooMany = 1000;
    std::memcpy(b4.image.data() + b4.body, &tooMany, 4);
    expectRefused(b4, "1000 slots do not fit");

    // Cut the file anywhere inside the font records and glyphs, or flip a byte
    // of the chunk: never a crash, and a failure names FONT.
    std::mt19937 rng(7);
    for (int round = 0; round < 300; ++round) {
        Built m = Build({Face("fnt_f"), std::nullopt, Face("fnt_g")}, uint8_t(16 + round % 2));
        const size_t at = m.body + rng() % m.size;
        m.image[at] = uint8_t(rng());
        ConsoleCapture console;
        if (!Load(m, uint8_t(16 + round % 2))) {
            EXPECT_NE(console.Errors().find("FONT"), std::string::npos);
            continue;
        }
        // A load that passes gives glyphs that can be looked up and measured.
        for (int32_t i = 0; i < Font_Number(); ++i)
            if (const CFontVN* f = Font_Data(i)) (void)f->TextWidth(Codes("ABAB").data(), 1.0f);
        Load(good, 17);
        before = Font_Data(0);
    }
}

TEST_F(FontTable, LookupKerningAndWidths) {
    Built b = Build({Face("fnt")}, 17);
    ASSERT_TRUE(Load(b, 17));
    const CFontVN* f = Font_Data(0);
    EXPECT_EQ(f->GetGlyph('A', false)->shift, 8);
    // A missing character falls back to U+25AF.
    EXPECT_EQ(f->GetGlyph('Z', false)->ch, 0x25AF);
    EXPECT_EQ(f->GetShift('Z'), 6);
    // The pair lies on the second character and names the first.
    EXPECT_EQ(f->GetKernedShift('A', 'B'), 5);
    EXPECT_EQ(f->GetKernedShift('B', 'B'), 10);
    EXPECT_EQ(f->GetKernedShift('B', 'A'), 8);
    // A B: 8 + (7 - 2); the spacing counts once between two characters.
    EXPECT_EQ(f->TextWidth(Codes("AB").data(), 0.0f), 13);
    EXPECT_EQ(f->TextWidth(Codes("AB").data(), 2.0f), 15);
    EXPECT_EQ(f->TextWidth(Codes("").data(), 2.0f), 0);
    EXPECT_EQ(f->TextWidth(nullptr, 2.0f), 0);
    // Each step truncates: 8 * 1.5 = 12, + 0.6 -> 12, then 5 * 1.5 + 12 = 19.5 -> 19.
    const_cast<CFontVN*>(f)->scaleX = 1.5f;
    EXPECT_EQ(f->TextWidth(Codes("AB").data(), 0.6f), 19);
    EXPECT_FLOAT_EQ(f->RunWidth(Codes("AB").data(), 2, 0.6f), 12.0f + 0.6f + 7.5f);
    EXPECT_FLOAT_EQ(f->RunWidth(Codes("AB").data(), 1, 0.6f), 12.6f);
    EXPECT_EQ(f->RunWidth(Codes("AB").data(), 0, 0.6f), 0.0f);
    const_cast<CFontVN*>(f)->scaleX = 1.0f;
    EXPECT_EQ(UTF32_Length(Codes("ABC").data()), 3);

    // Without U+25AF the lookup gives null and does not recurse.
    FontRecord plain = Face("fnt_plain");
    plain.glyphs.pop_back();
    Built c = Build({plain}, 17);
    ASSERT_TRUE(Load(c, 17));
    EXPECT_EQ(Font_Data(0)->GetGlyph(0x25AF, true), nullptr);
    EXPECT_EQ(Font_Data(0)->GetGlyph('Q', true), nullptr);
    EXPECT_EQ(Font_Data(0)->TextWidth(Codes("QQ").data(), 1.0f), 1);
}

// Characters looked up over and over answer from the font's table as it is
// now: after the font is loaded again with other glyphs (the same number of
// them, so the new table may well take the old one's place) and after its
// table's records are reordered in place.
TEST_F(FontTable, RepeatedLookupsFollowTheCurrentTable) {
    Built b = Build({Face("fnt")}, 17);
    ASSERT_TRUE(Load(b, 17));
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(Font_Data(0)->GetGlyph('A', false)->shift, 8);
        EXPECT_EQ(Font_Data(0)->GetGlyph('B', false)->shift, 7);
    }
    FontRecord other = Face("fnt");
    other.glyphs = {Glyph('B', 6, 12, 3), Glyph('C', 4, 4, 4), Glyph(0x25AF, 5, 9, 6)};
    Built c = Build({other}, 17);
    ASSERT_TRUE(Load(c, 17));
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(Font_Data(0)->GetGlyph('A', false)->ch, 0x25AF) << "A is gone";
        EXPECT_EQ(Font_Data(0)->GetGlyph('B', false)->shift, 3);
        EXPECT_EQ(Font_Data(0)->GetGlyph('C', false)->shift, 4);
    }
    // The same table with B and C swapped, then sorted again.
    CFontVN* f = const_cast<CFontVN*>(Font_Data(0));
    std::swap(f->glyphs[0], f->glyphs[1]);
    EXPECT_EQ(f->GetGlyph('C', false)->ch, 0x25AF) << "no longer where the search looks";
    std::swap(f->glyphs[0], f->glyphs[1]);
    EXPECT_EQ(f->GetGlyph('C', false)->shift, 4);
    EXPECT_EQ(f->GetGlyph('B', false)->shift, 3);
}

// A sprite with frames whose page entries give each its crop.
class SpriteFonts : public FontTable {
protected:
    void SetUp() override {
        for (int i = 0; i < 3; ++i) entries_[i] = TPageEntry{0, 0, 4, 8, int16_t(i), 0, int16_t(3 + i), 8, 10, 8, 0};
        CSprite s;
        s.width = 10;
        s.height = 8;
        s.frameCount = 3;
        // The sprite owns its entry table.
        Sprite_Insert(0, s, "spr_font")->pageEntries = new const TPageEntry*[3]{&entries_[0], &entries_[1], &entries_[2]};
    }
    TPageEntry entries_[3];
};

TEST_F(SpriteFonts, ProportionalFromFirstAddsASpace) {
    const int32_t i = Font_AddSprite(0, 65, true, 1);
    ASSERT_EQ(i, 0);
    EXPECT_STREQ(Font_GetName(0), "__newfont0");
    const CFontVN* f = Font_Data(i);
    EXPECT_STREQ(f->GetFontName(), "spr_font");
    EXPECT_EQ(f->spriteIndex, 0);
    ASSERT_EQ(f->glyphCount, 4);
    EXPECT_EQ(f->GetFirst(), 32);
    EXPECT_EQ(f->GetLast(), 36);
    // Frame i has crop width 3 + i at x offset i; separation 1.
    for (int k = 0; k < 3; ++k) {
        const FontGlyph* g = f->GetGlyph(65 + k, false);
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->w, k);
        EXPECT_EQ(g->shift, 3 + k + 1);
        EXPECT_EQ(g->offset, -k);
        EXPECT_EQ(g->h, 8);
    }
    // The added space advances by the widest glyph.
    EXPECT_EQ(f->GetShift(32), 6);
    EXPECT_EQ(f->lineHeight, 8);
}

TEST_F(SpriteFonts, MapsAndModes) {
    // A map with a space keeps the space's own metrics; a longer map is cut.
    const CFontVN* spaced = Font_Data(Font_AddSpriteExt(0, "x y!?", true, 0));
    ASSERT_EQ(spaced->glyphCount, 3);
    EXPECT_EQ(spaced->GetGlyph(' ', false)->shift, 4);
    EXPECT_EQ(spaced->GetGlyph('!', false), nullptr);
    // Not proportional: every advance is the width plus separation.
    const CFontVN* fixed = Font_Data(Font_AddSpriteExt(0, "abc", false, 2));
    for (char c : {'a', 'b', 'c', ' '}) {
        EXPECT_EQ(fixed->GetShift(c), 12) << c;
        EXPECT_EQ(fixed->GetGlyph(c, false)->offset, 0);
    }
    // A sprite that does not exist or has no frames gives -1 and no slot.
    const int32_t count = Font_Number();
    EXPECT_EQ(Font_AddSpriteExt(7, "abc", true, 0), -1);
    CSprite empty;
    Sprite_Insert(1, empty, "spr_empty");
    EXPECT_EQ(Font_AddSprite(1, 65, true, 0), -1);
    EXPECT_EQ(Font_Add("missing.ttf", 12, false, false, 32, 127), -1);
    EXPECT_EQ(Font_Number(), count);
}

// A skeleton sprite's frame count is a marker, not the length of its entry
// array (here one atlas page): a font may use only the frames with entries.
TEST_F(SpriteFonts, SkeletonSpriteGivesOnlyItsEntries) {
    CSprite s;
    s.kind = kSpriteKindSkeleton;
    s.frameCount = kSpriteSkeletonFrameCount;
    s.pageCount = 1;
    s.width = 10;
    s.height = 8;
    Sprite_Insert(1, s, "spr_skeleton")->pageEntries = new const TPageEntry*[1]{&entries_[2]};
    const int32_t kept = Font_AddSprite(0, 65, true, 0);
    const CFontVN* keptFont = Font_Data(kept);
    const int32_t count = Font_Number();
    struct Case {
        const char* map;
        bool proportional;
    };
    for (const Case& c : {Case{"ABCDEFGH", true}, Case{"ABCDEFGH", false}, Case{"AB", true}}) {
        EXPECT_EQ(Font_AddSpriteExt(1, c.map, c.proportional, 0), -1) << c.map << " " << c.proportional;
        EXPECT_FALSE(Font_ReplaceSpriteExt(kept, 1, c.map, c.proportional, 0));
    }
    EXPECT_EQ(Font_Number(), count);
    EXPECT_EQ(Font_Data(kept), keptFont);
    // One character fits; its added space must not read a second entry.
    const CFontVN* one = Font_Data(Font_AddSpriteExt(1, "A", true, 0));
    ASSERT_NE(one, nullptr);
    ASSERT_EQ(one->glyphCount, 2);
    EXPECT_EQ(one->GetShift('A'), 5);
    EXPECT_EQ(one->GetShift(' '), 5);
    // The map built from the frames has one character per entry.
    const CFontVN* built = Font_Data(Font_AddSprite(1, 65, true, 0));
    ASSERT_NE(built, nullptr);
    EXPECT_EQ(built->glyphCount, 2);
    EXPECT_NE(built->GetGlyph('A', false), nullptr);
    EXPECT_EQ(built->GetGlyph('B', false), nullptr);
}

// A run-time texture group that listed a game-file font (replaced since) and
// a font added later: deleting the group restores the one and deletes the
// other.
TEST_F(SpriteFonts, DeletingARunTimeGroupRestoresAndDeletesItsFonts) {
    Built b = Build({Face("fnt_file")}, 17);
    ASSERT_TRUE(Load(b, 17));
    CFontVN* file = Font_Data(0);
    ASSERT_TRUE(Font_ReplaceSprite(0, 0, 65, true, 0));
    const int32_t added = Font_AddSprite(0, 65, true, 0);
    ASSERT_EQ(added, 1);
    const int32_t fonts[] = {0, added};
    const int32_t index = TextureGroup_New();
    TextureGroup* g = TextureGroup_Get(index);
    g->kind = kTextureGroupAdded;
    g->fonts = fonts;
    g->fontCount = 2;
    ASSERT_TRUE(TextureGroup_Delete(index));
    EXPECT_EQ(Font_Data(0), file);
    EXPECT_FALSE(Font_Exists(added));
    TextureGroup_FreeAll();
}

TEST_F(SpriteFonts, DeleteReplaceAndRestore) {
    Built b = Build({Face("fnt_file"), Face("fnt_two")}, 17);
    ASSERT_TRUE(Load(b, 17));
    CFontVN* file = Font_Data(0);
    // Deleting only empties the slot; the next add appends.
    EXPECT_TRUE(Font_Delete(1));
    EXPECT_FALSE(Font_Delete(1));
    EXPECT_EQ(Font_AddSprite(0, 65, true, 0), 2);
    EXPECT_EQ(Font_Find("fnt_two"), -1);
    // Replacing a file font keeps it for the restore.
    EXPECT_TRUE(Font_ReplaceSprite(0, 0, 65, true, 0));
    EXPECT_NE(Font_Data(0), file);
    EXPECT_EQ(Font_Data(0)->spriteIndex, 0);
    EXPECT_FALSE(Font_ReplaceSprite(0, 9, 65, true, 0));  // no such sprite: the slot keeps its font
    EXPECT_EQ(Font_Data(0)->spriteIndex, 0);
    EXPECT_FALSE(Font_ReplaceSprite(5, 0, 65, true, 0));
    Font_Restore(0);
    EXPECT_EQ(Font_Data(0), file);
    EXPECT_STREQ(Font_Data(0)->GetFontName(), "Face fnt_file");
    Font_Restore(1);
    EXPECT_EQ(Font_Find("fnt_two"), 1);
    EXPECT_EQ(Font_Data(1)->GetGlyph('A', false)->shift, 8);
    Font_Restore(2);  // added later: nothing to restore
    EXPECT_EQ(Font_Data(2)->spriteIndex, 0);
    std::vector<int32_t> ids;
    EXPECT_TRUE(Font_Delete(0));
    Font_ListIndices(ids);
    EXPECT_EQ(ids, (std::vector<int32_t>{1, 2}));
}

}  // namespace
