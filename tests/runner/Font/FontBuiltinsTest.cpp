// The font builtins called by name: the resource rows (adding, deleting,
// reading fonts and their missing-font answers), the graphics rows (UVs,
// info, cached glyphs, SDF switches, effects) with their messages, and
// where both registrars put their rows.
#include <cmath>
#include <cstring>
#include <optional>

#include "runner/Code/Error.h"
#include "runner/Code/RefCountedArray.h"
#include "runner/Function/Function.h"
#include "runner/Function/Function_Font.h"
#include "runner/Function/Function_Resource.h"
#include "runner/Function/Function_Graphics.h"
#include "runner/Sprite/Sprite_Class.h"
#include "runner/Variable/QXObjectBase.h"
#include "tests/runner/Font/FontFileSupport.h"
#include "tests/support/BuiltinCalls.h"
#include "tests/support/Values.h"
#include "tools/datafile/DataFileWriter.h"

namespace font_builtins_test {
namespace {

using font_file_test::DejaVu;

// Calls go through the function table by name, as scripts make them. The table is emptied and
// refilled for each test, and the base fixture's setup encloses this one: first in SetUp, last in
// TearDown.
class FontBuiltins : public font_file_test::FontFileTest {
protected:
    void SetUp() override {
        FontFileTest::SetUp();
        Function_FreeTable();
        Builtins_RegisterResource();
        Builtins_RegisterFontUVs();
        Builtins_RegisterFontTexture();
        savedSuppressed_ = g_ErrorsSuppressed;
        // The tests provoke errors on purpose, so suppression stays on for the whole test.
        // TearDown restores the old value and clears the flag noting a suppressed error, so
        // neither leaks into the next test.
        g_ErrorsSuppressed = 1;
        // Registers the font under the very path that AddSans passes to font_add.
        Bundle("fonts/sans.ttf", DejaVu("DejaVuSans.ttf"));
    }
    void TearDown() override {
        calls_.Clear();
        g_ErrorsSuppressed = savedSuppressed_;
        g_ErrorNotedWhileSuppressed = 0;
        Function_FreeTable();
        Sprite_ResetTable();
        FontFileTest::TearDown();
    }
    // The result comes back by reference through calls_, so tests read it without freeing it;
    // TearDown clears calls_ first.
    const RValue& Call(const char* name, std::vector<RValue> args = {}) { return calls_.Call(name, std::move(args)); }
    static RValue F(int32_t i) { return Ref(kRefTypeFont, i); }
    // The arguments are file, size, bold, italic, and the first and last character: 32 to 127,
    // neither bold nor italic.
    int32_t AddSans(double size = 12) {
        const RValue& r = Call("font_add", {Str("fonts/sans.ttf"), Num(size), Num(0), Num(0), Num(32), Num(127)});
        EXPECT_EQ(r.kind, uint32_t(VALUE_REF));
        EXPECT_EQ(RValue_RefType(&r), kRefTypeFont);
        // The low 32 bits of a reference hold the index and the high bits its type. The cast keeps
        // the sign, so 0xFFFFFFFF becomes -1, the answer of a failed add.
        return int32_t(r.v64 & 0xFFFFFFFF);
    }
    // A font of the game file (slot 0) whose images are distance fields.
    void LoadChunkFont() {
        // Builds a small game file in memory with one font of one glyph, then loads just its font
        // chunk. It must run before other fonts are added, because the tests expect this font in
        // slot 0.
        datafile::DataFileWriter w(17);
        w.AddTexturePages(std::vector<datafile::TexturePageEntry>(1));
        datafile::FontRecord r;
        r.name = std::string("fnt_chunk");
        r.faceName = std::string("Chunk");
        r.entry = 0;
        // The spread that font_sdf_spread must leave unchanged later on.
        r.sdfSpread = 4;
        datafile::FontGlyphRecord g;
        g.ch = 'A';
        g.w = 3;
        g.h = 3;
        g.shift = 4;
        r.glyphs = {g};
        w.AddFonts({r});
        w.AddStrings();
        // Kept in a member, so the bytes given to Font_Load outlive this method.
        image_ = w.Finish();
        // Walks the chunks one after another. The loop condition stops it when no complete chunk
        // header is left.
        for (size_t at = datafile::FORM_HEADER_SIZE; at + datafile::CHUNK_HEADER_SIZE <= image_.size();) {
            uint32_t tag, size;
            // memcpy, because a chunk may start at an address not aligned for a 32-bit read.
            std::memcpy(&tag, image_.data() + at, 4);
            std::memcpy(&size, image_.data() + at + 4, 4);
            if (tag == datafile::TAG_FONT) {
                // The font chunk's data starts after its 8-byte header; the whole file is passed
                // as well. A failed assertion here leaves only this helper, not the calling test.
                ASSERT_TRUE(Font_Load(image_.data() + at + 8, size, image_.data(), image_.size(), 17));
            }
            // The stored size leaves out the header: a chunk at 100 with 20 bytes of data is
            // followed by one at 128.
            at += datafile::CHUNK_HEADER_SIZE + size;
        }
    }
    // Anything that is not a struct gives null, so a wrong result fails the check instead of being
    // read as an object.
    static const RValue* Member(const RValue& s, const char* name) {
        return s.kind == VALUE_OBJECT ? s.pObj->FindVariable(name) : nullptr;
    }
    // A missing member becomes NaN, which equals nothing, so the comparison fails without a null
    // access.
    static double Real(const RValue* v) { return v != nullptr ? v->val : std::nan(""); }

    BuiltinCalls calls_;
    uint8_t savedSuppressed_ = 0;
    std::vector<uint8_t> image_;
};

TEST_F(FontBuiltins, AddReadAndDeleteAFontFile) {
    const int32_t f = AddSans();
    // The table starts empty, so the first font takes slot 0. The generated name below ends in the
    // same number.
    ASSERT_EQ(f, 0) << DebugText();
    EXPECT_EQ(Call("font_exists", {F(f)}).val, 1.0);
    EXPECT_EQ(Call("font_get_size", {F(f)}).val, 12.0);
    EXPECT_EQ(Call("font_get_first", {F(f)}).val, 32.0);
    // The font reaches further than the requested 127; other tests here find U+25AF and Cyrillic
    // glyphs in a font added with the same range.
    EXPECT_GT(Call("font_get_last", {F(f)}).val, 127.0);
    EXPECT_STREQ(RValue_StringText(&Call("font_get_fontname", {F(f)})), "fonts/sans.ttf");
    EXPECT_STREQ(RValue_StringText(&Call("font_get_name", {F(f)})), "__newfont0");
    EXPECT_EQ(Call("font_get_bold", {F(f)}).val, 0.0);
    EXPECT_EQ(Call("font_set_cache_size", {F(f), Num(4)}).val, 0.0);

    // A file that is not there: a reference holding -1, no slot taken.
    const RValue& missing = Call("font_add", {Str("fonts/none.ttf"), Num(12), Num(0), Num(0), Num(32), Num(127)});
    EXPECT_EQ(RValue_RefType(&missing), kRefTypeFont);
    EXPECT_EQ(int32_t(missing.v64 & 0xFFFFFFFF), -1);
    // The failed add took no slot: the count is still the one from the first font.
    EXPECT_EQ(Font_Number(), 1);

    Errors errors;
    EXPECT_EQ(Call("font_delete", {F(f)}).val, 1.0);
    EXPECT_EQ(errors.Count(), 0);
    EXPECT_EQ(Call("font_exists", {F(f)}).val, 0.0);
    // Deleting twice is told by both the 0 and an error, while the successful delete above raised
    // none.
    EXPECT_EQ(Call("font_delete", {F(f)}).val, 0.0);
    EXPECT_EQ(errors.Last(), "Trying to delete non-existing font.");
    // The missing-font answers of the checked readers, and of the unchecked.
    const int before = errors.Count();
    EXPECT_EQ(Call("font_get_first", {F(f)}).val, -1.0);
    EXPECT_EQ(Call("font_get_last", {F(f)}).val, -1.0);
    EXPECT_EQ(Call("font_get_size", {F(f)}).val, 0.0);
    EXPECT_EQ(Call("font_get_italic", {F(f)}).val, 0.0);
    EXPECT_STREQ(RValue_StringText(&Call("font_get_fontname", {F(f)})), "");
    EXPECT_STREQ(RValue_StringText(&Call("font_get_name", {F(f)})), "<undefined>");
    // 99 lies outside the table, yet font_exists answers 0 without an error, as the unchanged
    // count below confirms.
    EXPECT_EQ(Call("font_exists", {Num(99)}).val, 0.0);
    EXPECT_EQ(errors.Count(), before) << "a deleted slot inside the table is no reference error";
    EXPECT_EQ(Call("font_get_first", {F(-1)}).val, -1.0);
    // The "max" in the message is the number of slots, here 1, and not the highest valid index,
    // which is 0.
    EXPECT_NE(errors.Last().find("invalid reference to (font) - requested -1 max is 1"), std::string::npos)
        << errors.Last();

    // The antialiasing switch.
    Call("font_add_enable_aa", {Num(0)});
    EXPECT_EQ(Call("font_add_get_enable_aa").val, 0.0);
    // The switch takes effect when a font is added, so a new font is needed to see it.
    EXPECT_EQ(Font_Data(AddSans())->antialias, 0);
    // Also takes a boolean, and leaves antialiasing switched on again.
    Call("font_add_enable_aa", {Bool(true)});
    EXPECT_EQ(Call("font_add_get_enable_aa").val, 1.0);
}

TEST_F(FontBuiltins, SpriteFormsCheckTheirSprite) {
    const int32_t f = AddSans();
    Errors errors;
    // No sprite 7 exists. In the replace rows the font is valid, so the sprite is the one thing
    // that can be refused.
    struct Case {
        const char* builtin;
        std::vector<double> args;
        const char* message;
    } cases[] = {
        {"font_add_sprite", {7, 65, 1, 0}, "Trying to create font from non-existing sprite."},
        {"font_add_sprite_ext", {7, 0, 1, 0}, "Trying to create font from non-existing sprite."},
        {"font_replace_sprite", {double(f), 7, 65, 1, 0}, "Trying to replace font from non-existing sprite."},
        {"font_replace_sprite_ext", {double(f), 7, 0, 1, 0}, "Trying to replace font from non-existing sprite."},
    };
    for (const Case& c : cases) {
        std::vector<RValue> args;
        for (double v : c.args) args.push_back(Num(v));
        // Counted anew for each row, so that exactly one error per call is proved and not just a
        // matching last message.
        const int n = errors.Count();
        Call(c.builtin, std::move(args));
        EXPECT_EQ(errors.Count(), n + 1) << c.builtin;
        EXPECT_EQ(errors.Last(), c.message) << c.builtin;
    }
    Call("font_delete", {F(f)});
    // Neither the font nor sprite 0 exists now. The message names the font, so the font is checked
    // before the sprite.
    Call("font_replace_sprite", {F(f), Num(0), Num(65), Num(1), Num(0)});
    EXPECT_EQ(errors.Last(), "Trying to replace non-existing font.");
    // The deleted font's slot still counts, and none of the refused adds took a new one.
    EXPECT_EQ(Font_Number(), 1);
}

TEST_F(FontBuiltins, GraphicsRowsOfAFontFile) {
    const int32_t f = AddSans();
    const RValue& uvs = Call("font_get_uvs", {F(f), Num(0)});
    ASSERT_EQ(uvs.kind, uint32_t(VALUE_ARRAY));
    ASSERT_EQ(uvs.pRefArray->length, 4);
    // Left, top, right and bottom: a font file's texture belongs to it alone, so its area is the
    // full 0 to 1.
    const double want[4] = {0, 0, 1, 1};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(uvs.pRefArray->items[i].val, want[i]) << i;
    const RValue& tex = Call("font_get_texture", {F(f)});
    EXPECT_EQ(tex.kind, uint32_t(VALUE_PTR));
    // The pointer carries the texture id itself and not an address, so it is compared as a number.
    EXPECT_EQ(reinterpret_cast<intptr_t>(tex.ptr), Font_Data(f)->textureId);

    // Caching a glyph reports its cell; a missing character its stand-in.
    const RValue& a = Call("font_cache_glyph", {F(f), Num('A')});
    // Read through the font data to compare with the reported cell. Passing false does not place a
    // glyph, as the -1 after the cache is emptied shows.
    const FontGlyph* A = Font_Data(f)->GetGlyph('A', false);
    EXPECT_EQ(Real(Member(a, "x")), A->x);
    EXPECT_EQ(Real(Member(a, "y")), A->y);
    // 0 or more means the glyph has a cell in the cache; -1 means it has none.
    EXPECT_GE(A->x, 0);
    // U+4E00 is not in the font, so the cell reported must be that of the hollow box U+25AF.
    const RValue& missing = Call("font_cache_glyph", {F(f), Num(0x4E00)});
    const FontGlyph* box = Font_Data(f)->GetGlyph(0x25AF, false);
    ASSERT_NE(box, nullptr) << "DejaVu Sans has U+25AF";
    EXPECT_GE(box->x, 0);
    EXPECT_EQ(Real(Member(missing, "x")), box->x);

    // SDF: only spreads from 2 to 32 are taken.
    EXPECT_EQ(Call("font_get_sdf_enabled", {F(f)}).val, 0.0);
    Call("font_enable_sdf", {F(f), Bool(true)});
    EXPECT_EQ(Call("font_get_sdf_enabled", {F(f)}).val, 1.0);
    EXPECT_EQ(Font_Data(f)->GetGlyph('A', false)->x, -1) << "switching SDF on empties the cache";
    // A valid spread first, so the loop can show that a refused value leaves 6 in place.
    Call("font_sdf_spread", {F(f), Num(6)});
    for (double s : {1.0, 33.0}) {
        Call("font_sdf_spread", {F(f), Num(s)});
        EXPECT_EQ(Call("font_get_sdf_spread", {F(f)}).val, 6.0);
    }
    // A spread out of range is reported in the debug text.
    EXPECT_NE(DebugText().find("font_sdf_spread() - specified spread value 33 out of range (must be between 2 and 32)\n"),
              std::string::npos);
    // Both limits are themselves allowed.
    for (double s : {2.0, 32.0}) {
        Call("font_sdf_spread", {F(f), Num(s)});
        EXPECT_EQ(Call("font_get_sdf_spread", {F(f)}).val, s);
    }

    // A glyph too large for its cache reports -1, -1.
    ASSERT_TRUE(Font_SetTexturePageSize(32));
    // Added after the page size was set to 32. At size 40 a W does not fit into such a page, so no
    // cell can be given.
    const int32_t big = AddSans(40);
    const RValue& w = Call("font_cache_glyph", {F(big), Num('W')});
    EXPECT_EQ(Real(Member(w, "x")), -1.0);
    EXPECT_EQ(Real(Member(w, "y")), -1.0);
}

TEST_F(FontBuiltins, MissingFontsAndFontsThatAreNotFontFiles) {
    // Comes first so that the game file's font has slot 0; the font file then gets slot 1 and is
    // deleted.
    LoadChunkFont();
    const int32_t chunk = 0;
    const int32_t f = AddSans();
    Call("font_delete", {F(f)});
    // Created after the deletion, so it starts with the errors of the calls under test.
    Errors errors;
    struct Case {
        const char* builtin;
        const char* message;
    } cases[] = {
        {"font_get_uvs", "trying to get texture from non-existing font"},
        {"font_cache_glyph", "trying to get texture from non-existing font"},
        {"font_get_texture", "trying to get texture from non-existing font"},
        {"font_enable_sdf", "font_enable_sdf() - font not found"},
        {"font_get_sdf_enabled", "font_get_sdf_enabled() - font not found"},
        {"font_sdf_spread", "font_sdf_spread() - font not found"},
        {"font_get_sdf_spread", "font_get_sdf_spread() - font not found"},
        {"font_enable_effects", "font_enable_effects() - font not found"},
    };
    for (const Case& c : cases) {
        const int n = errors.Count();
        // One argument list serves every row. The message is about the font, so the missing font
        // is noticed whatever the second argument is.
        Call(c.builtin, {F(f), Num(1)});
        EXPECT_EQ(errors.Count(), n + 1) << c.builtin;
        EXPECT_EQ(errors.Last(), c.message) << c.builtin;
    }
    // Counted again after the loop, since font_get_info has to add nothing to the errors already
    // there.
    const int n = errors.Count();
    EXPECT_EQ(Call("font_get_info", {F(f)}).kind, uint32_t(VALUE_UNDEFINED));
    EXPECT_EQ(errors.Count(), n) << "font_get_info of a deleted font raises nothing";

    // The game file's font has SDF images, but only font files switch.
    EXPECT_EQ(Call("font_get_sdf_enabled", {F(chunk)}).val, 1.0);
    Call("font_enable_sdf", {F(chunk), Bool(false)});
    EXPECT_EQ(errors.Last(),
              "font_enable_sdf() - SDF rendering mode can only be dynamically enabled\\disabled for freetype fonts "
              "added using font_add()");
    Call("font_sdf_spread", {F(chunk), Num(8)});
    EXPECT_EQ(errors.Last(), "font_sdf_spread() - SDF spread value can only be changed for freetype fonts added using font_add()");
    // Both refused calls left the font as loaded: still SDF, with the spread of 4 from its record
    // and not 8.
    EXPECT_TRUE(Font_Data(chunk)->IsSDF());
    EXPECT_EQ(Font_Data(chunk)->GetSDFSpread(), 4);
}

TEST_F(FontBuiltins, EffectSettingsAreClampedAndReported) {
    const int32_t f = AddSans();
    // Most values lie outside their range, to show each limit: thickness 40 becomes 32, glowEnd
    // 100 and dropShadowSoftness 65 become 64, and coreAlpha -1 and outlineDistance -4 become 0.
    // The shadow offset of -500 passes unchanged.
    RValue s = Struct();
    s.pObj->AddReal("thickness", 40, 0);
    s.pObj->AddReal("glowEnd", 100, 0);
    s.pObj->AddReal("coreAlpha", -1, 0);
    s.pObj->AddReal("dropShadowOffsetX", -500, 0);
    // Both spellings are given, with the losing one added first, so the order of adding cannot be
    // what decides.
    s.pObj->AddReal("coreColor", double(0x445566), 0);
    s.pObj->AddReal("coreColour", double(0x112233), 0);
    s.pObj->AddReal("glowColor", double(0x0000FF), 0);
    s.pObj->AddBool("outlineEnable", true, 0);
    s.pObj->AddReal("outlineDistance", -4, 0);
    s.pObj->AddReal("dropShadowSoftness", 65, 0);
    // The font is given as a plain number here; a font reference is not required.
    Call("font_enable_effects", {Num(f), Bool(true), s});
    // A reference to the live settings, so the checks after the second call at the end see what
    // that call changed.
    const FontEffectParams& e = Font_Data(f)->effects;
    EXPECT_EQ(e.enable, 1);
    EXPECT_EQ(e.thickness, 32.0f);
    EXPECT_EQ(e.glowEnd, 64.0f);
    EXPECT_EQ(e.coreAlpha, 0.0f);
    EXPECT_EQ(e.dropShadowOffsetX, -500.0f);
    EXPECT_EQ(e.coreColour, 0x112233u) << "the first spelling wins";
    EXPECT_EQ(e.glowColour, 0x0000FFu) << "the second spelling when the first is missing";
    EXPECT_EQ(e.outlineEnable, 1);
    EXPECT_EQ(e.outlineDistance, 0.0f);
    EXPECT_EQ(e.dropShadowSoftness, 64.0f);
    EXPECT_EQ(e.glowStart, 0.0f) << "missing keys keep their values";
    // The colours not given keep their starting values.
    EXPECT_EQ(e.outlineColour, 0xFFFFFFFFu);
    EXPECT_EQ(e.dropShadowColour, 0xFF000000u);

    const RValue& info = Call("font_get_info", {F(f)});
    ASSERT_EQ(info.kind, uint32_t(VALUE_OBJECT));
    EXPECT_EQ(Member(info, "effectsEnabled")->kind, uint32_t(VALUE_BOOL));
    EXPECT_EQ(Real(Member(info, "effectsEnabled")), 1.0);
    EXPECT_EQ(Real(Member(info, "freetype")), 1.0);
    EXPECT_EQ(Real(Member(info, "size")), 12.0);
    EXPECT_EQ(RValue_RefType(Member(info, "spriteIndex")), 0x01000001u);
    // The font was not made from a sprite, so the sprite reference holds -1.
    EXPECT_EQ(int32_t(Member(info, "spriteIndex")->v64 & 0xFFFFFFFF), -1);
    const RValue* params = Member(info, "effectParams");
    ASSERT_NE(params, nullptr);
    EXPECT_EQ(Real(Member(*params, "thickness")), 32.0);
    EXPECT_EQ(Real(Member(*params, "coreColour")), double(0x112233));
    EXPECT_EQ(Member(*params, "outlineEnable")->kind, uint32_t(VALUE_BOOL));
    // Settings are read back under the "Colour" spelling only, whichever was used to set them.
    EXPECT_EQ(Member(*params, "coreColor"), nullptr);
    // Glyphs by their UTF-8 text, kerning as [other, amount, ...].
    const RValue* glyphs = Member(info, "glyphs");
    ASSERT_NE(glyphs, nullptr);
    const RValue* A = Member(*glyphs, "A");
    ASSERT_NE(A, nullptr);
    EXPECT_EQ(Real(Member(*A, "char")), 65.0);
    // Asking for the info does not cache the glyphs it lists.
    EXPECT_EQ(Real(Member(*A, "x")), -1.0) << "not cached";
    const RValue* V = Member(*glyphs, "V");
    ASSERT_NE(V, nullptr);
    const RValue* kerning = Member(*V, "kerning");
    ASSERT_NE(kerning, nullptr);
    const FontGlyph* g = Font_Data(f)->GetGlyph('V', false);
    // Two items per pair: pair k sits at 2k and 2k + 1, so three pairs would give six items.
    ASSERT_EQ(kerning->pRefArray->length, 2 * g->kerningCount);
    EXPECT_EQ(kerning->pRefArray->items[0].val, g->Pairs()[0].other);
    EXPECT_EQ(kerning->pRefArray->items[1].val, g->Pairs()[0].amount);
    // The two bytes are the UTF-8 form of U+0416: 0x10 from the first, shifted left by 6, plus
    // 0x16 from the second.
    EXPECT_NE(Member(*glyphs, "\xD0\x96"), nullptr) << "Cyrillic Zhe by its UTF-8 text";

    // A third argument that is no struct only sets the switch.
    Call("font_enable_effects", {Num(f), Bool(false), Num(3)});
    EXPECT_EQ(e.enable, 0);
    // Switching effects off keeps the settings, so they are still there when effects are enabled
    // again.
    EXPECT_EQ(e.thickness, 32.0f);
    RValue_FreeIfCounted(&s);
}

TEST_F(FontBuiltins, RowsComeInTheirFamilies) {
    auto Index = [](const char* name) {
        // Starts at -1, so a name that is not found can be told from row 0.
        int32_t i = -1;
        Function_Find(name, &i);
        return i;
    };
    const char* resource[] = {"font_add", "font_add_sprite", "font_add_sprite_ext", "font_replace_sprite",
                              "font_replace_sprite_ext", "font_delete", "font_exists", "font_get_name",
                              "font_get_fontname", "font_get_size", "font_get_bold", "font_get_italic",
                              "font_get_first", "font_get_last", "font_add_enable_aa", "font_add_get_enable_aa",
                              "font_set_cache_size"};
    // Argument counts in the order of the names above; the two arrays are read with the same index
    // and must change together.
    const int32_t counts[] = {6, 4, 4, 5, 5, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 2};
    // The resource group's table places them (its own test checks the
    // order); each has its count and the font module's body.
    for (size_t i = 0; i < std::size(resource); ++i) {
        const int32_t row = Index(resource[i]);
        ASSERT_GE(row, 0) << resource[i];
        const char* name = nullptr;
        BuiltinScriptFn fn = nullptr;
        // -2 is none of the expected counts, so a count that was never filled in cannot pass.
        int32_t count = -2;
        Function_GetInfo(row, &name, &fn, &count);
        EXPECT_EQ(count, counts[i]) << resource[i];
        EXPECT_EQ(fn, Font_BuiltinBody(resource[i])) << resource[i];
        // Needed besides the comparison above, because two null bodies would also be equal.
        EXPECT_NE(fn, nullptr) << resource[i];
    }
    // In the graphics registrar: the UV family after the primitives, the
    // texture family after it and before the textures.
    Function_FreeTable();
    // The table was just emptied, so these row numbers come from the graphics registrar alone.
    Builtins_RegisterGraphic();
    const int32_t uvs = Index("font_get_uvs");
    EXPECT_GT(uvs, Index("draw_vertex_texture_colour"));
    EXPECT_EQ(Index("font_get_info"), uvs + 1);
    EXPECT_EQ(Index("font_cache_glyph"), uvs + 2);
    const int32_t texture = Index("font_get_texture");
    EXPECT_GT(texture, uvs + 2);
    const char* family[] = {"font_get_texture", "font_enable_sdf", "font_get_sdf_enabled", "font_sdf_spread",
                            "font_get_sdf_spread", "font_enable_effects"};
    // The six rows must follow one another without a gap, from texture to texture + 5.
    for (size_t i = 0; i < std::size(family); ++i) EXPECT_EQ(Index(family[i]), texture + int32_t(i)) << family[i];
    EXPECT_LT(texture + 5, Index("draw_get_font"));
}

}  // namespace
}  // namespace font_builtins_test
