// The font builtins (runner/Function/Function_Font.h).
#include <cstring>
#include "runner/Function/Function_Font.h"

#include <cstdio>

#include "runner/Code/Arguments.h"
#include "runner/Code/Console.h"
#include "runner/Code/Error.h"
#include "runner/Code/RValue.h"
#include "runner/Code/RefString.h"
#include "runner/Font/Font_Class.h"
#include "runner/Function/Function.h"
#include "runner/Function/Function_Graphics.h"
#include "runner/Support/UTF8.h"
#include "runner/Graphics/TextureTable.h"
#include "runner/Sprite/Sprite_Class.h"
#include "runner/Variable/QXObjectBase.h"

namespace font_builtins {

// The self and other parameters are left unnamed because no body here uses them. The names result,
// argc and args are fixed by this macro, and the bodies rely on them.
#define VN_FONT_BUILTIN(name) void name(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)

constexpr uint32_t kRefTypeSprite = 0x01000001;

// Packs a handle into 64 bits, the type in the high half and the index in the low half: font 3
// becomes 0x0100000600000003. The index goes through uint32_t first, so that -1 fills only the low
// half and its sign does not run over the type. The old value is released before v64 overwrites
// it, or a counted value would be lost.
void SetRef(RValue& result, uint32_t type, int32_t index) {
    RValue_FreeIfCounted(&result);
    result.v64 = int64_t(uint64_t(type) << 32 | uint32_t(index));
    result.flags = 0;
    result.kind = VALUE_REF;
}

// Releases the old value first, so a body may set a default and later set the real answer on the
// same result, as F_FontDelete does.
void SetReal(RValue& result, double v) {
    RValue_FreeIfCounted(&result);
    RValue_FromReal(&result, v);
}

// The font of argument 0, read as a checked font handle; null when none
// exists there.
CFontVN* CheckedFont(int32_t argc, RValue* args) {
    // The plain getters turn a null from here into a default value without an error. The graphics
    // rows that must have a font go through ExistingFont instead.
    return Font_Data(Arg_GetRef(argc, args, 0, kRefTypeFont, Font_Number(), nullptr, false, false));
}

// The graphics rows' font of argument 0 (checked handle); raises message
// when it does not exist.
CFontVN* ExistingFont(int32_t argc, RValue* args, const char* message) {
    CFontVN* f = CheckedFont(argc, args);
    // The message is passed as an argument to "%s", so a percent sign in it is not read as a
    // format. Null is still returned after the error, so callers test for it themselves.
    if (f == nullptr) Error_Raise("%s", message);
    return f;
}

// The page entry's position when the font draws from a page entry.
void EntryOffset(const CFontVN& f, double* x, double* y) {
    *x = *y = 0;
    // Glyph positions are relative to the page entry. A glyph at x 10 in an entry at x 256 lies at
    // 266 on the page. Without an entry the offsets stay 0, so callers can add them without a
    // test.
    if (f.pageEntry != nullptr) {
        *x = f.pageEntry->x;
        *y = f.pageEntry->y;
    }
}

// Adds value under name to s and lets go of the local reference.
void AddValue(QXObjectBase* s, const char* name, RValue* value) {
    // The value is handed to the struct before the local reference goes, so callers must not use
    // value after this call.
    s->Add(name, value, 0);
    RValue_FreeIfCounted(value);
}

const char kNoTexture[] = "trying to get texture from non-existing font";

// Ext decides at compile time how argument 1 is read: as a string of characters when true, as an
// integer when false. Only the chosen branch of the conditional runs, so the argument is never
// read both ways.
template <bool Ext>
void AddSprite(RValue& result, int32_t argc, RValue* args) {
    const int32_t sprite = Arg_GetInt32(argc, args, 0);
    // The sprite is checked before the other arguments are read. On this way out result is left as
    // the caller set it.
    if (!Sprite_Exists(sprite)) {
        Error_Raise("Trying to create font from non-existing sprite.");
        return;
    }
    const bool proportional = Arg_GetBool(argc, args, 2);
    const int32_t separation = Arg_GetInt32(argc, args, 3);
    const int32_t index = Ext ? Font_AddSpriteExt(sprite, Arg_GetString(argc, args, 1), proportional, separation)
                              : Font_AddSprite(sprite, Arg_GetInt32(argc, args, 1), proportional, separation);
    SetRef(result, kRefTypeFont, index);
}

// The same scheme as AddSprite with the arguments moved up by one, since argument 0 is the font to
// replace. The script already holds the handle, so the answer is 1 or 0 and not a new reference.
template <bool Ext>
void ReplaceSprite(RValue& result, int32_t argc, RValue* args) {
    const int32_t font = Arg_GetRef(argc, args, 0, kRefTypeFont, Font_Number(), nullptr, false, false);
    // The font is tested before the sprite is even read, so when both are missing the font's
    // message is the one raised.
    if (!Font_Exists(font)) {
        Error_Raise("Trying to replace non-existing font.");
        return;
    }
    const int32_t sprite = Arg_GetInt32(argc, args, 1);
    if (!Sprite_Exists(sprite)) {
        Error_Raise("Trying to replace font from non-existing sprite.");
        return;
    }
    const bool proportional = Arg_GetBool(argc, args, 3);
    const int32_t separation = Arg_GetInt32(argc, args, 4);
    const bool done =
        Ext ? Font_ReplaceSpriteExt(font, sprite, Arg_GetString(argc, args, 2), proportional, separation)
            : Font_ReplaceSprite(font, sprite, Arg_GetInt32(argc, args, 2), proportional, separation);
    SetReal(result, done ? 1.0 : 0.0);
}

}  // namespace font_builtins

using namespace font_builtins;

// --- the resource rows ------------------------------------------------------------

VN_FONT_BUILTIN(F_FontAdd) {
    // The arguments are read in separate statements because C++ leaves the order of evaluation
    // inside a call open. This way an argument error comes up for the leftmost bad argument first.
    const char* name = Arg_GetString(argc, args, 0);
    const float size = Arg_GetFloat(argc, args, 1);
    const bool bold = Arg_GetBool(argc, args, 2), italic = Arg_GetBool(argc, args, 3);
    const int32_t first = Arg_GetInt32(argc, args, 4), last = Arg_GetInt32(argc, args, 5);
    SetRef(result, kRefTypeFont, Font_Add(name, size, bold, italic, first, last));
}

// These four give each template instance a plain function with the builtin signature, which the
// row table and the header's declarations need.
VN_FONT_BUILTIN(F_FontAddSprite) { AddSprite<false>(result, argc, args); }
VN_FONT_BUILTIN(F_FontAddSpriteExt) { AddSprite<true>(result, argc, args); }
VN_FONT_BUILTIN(F_FontReplaceSprite) { ReplaceSprite<false>(result, argc, args); }
VN_FONT_BUILTIN(F_FontReplaceSpriteExt) { ReplaceSprite<true>(result, argc, args); }

VN_FONT_BUILTIN(F_FontDelete) {
    const int32_t font = Arg_GetRef(argc, args, 0, kRefTypeFont, Font_Number(), nullptr, false, false);
    // Set before the existence test, so a script that goes on after the error reads 0.
    SetReal(result, 0.0);
    if (!Font_Exists(font)) {
        Error_Raise("Trying to delete non-existing font.");
        return;
    }
    SetReal(result, Font_Delete(font) ? 1.0 : 0.0);
}

// Raises nothing itself, because a missing font is a normal answer here. Both trailing flags of
// Arg_GetRef are true, unlike in the reads that need the font to be there.
VN_FONT_BUILTIN(F_FontExists) {
    const int32_t font = Arg_GetRef(argc, args, 0, kRefTypeFont, Font_Number(), nullptr, true, true);
    SetReal(result, Font_Exists(font) ? 1.0 : 0.0);
}

VN_FONT_BUILTIN(F_FontGetName) {
    const int32_t font = Arg_GetRef(argc, args, 0, kRefTypeFont, Font_Number(), nullptr, true, false);
    RValue_FreeIfCounted(&result);
    RValue_SetString(&result, Font_GetName(font));
}

VN_FONT_BUILTIN(F_FontGetFontName) {
    const CFontVN* f = CheckedFont(argc, args);
    RValue_FreeIfCounted(&result);
    // A missing font and a font whose name is null both fall back to the literal, so no null
    // pointer reaches RValue_SetString.
    RValue_SetString(&result, f != nullptr && f->GetFontName() != nullptr ? f->GetFontName() : "");
}

VN_FONT_BUILTIN(F_FontGetSize) {
    const CFontVN* f = CheckedFont(argc, args);
    SetReal(result, f != nullptr ? double(f->GetSize()) : 0.0);
}

VN_FONT_BUILTIN(F_FontGetBold) {
    const CFontVN* f = CheckedFont(argc, args);
    SetReal(result, f != nullptr && f->GetBold() ? 1.0 : 0.0);
}

VN_FONT_BUILTIN(F_FontGetItalic) {
    const CFontVN* f = CheckedFont(argc, args);
    SetReal(result, f != nullptr && f->GetItalic() ? 1.0 : 0.0);
}

// A missing font gives -1 here and in F_FontGetLast, where the size getter gives 0. Character code
// 0 could be a real answer, and -1 could not.
VN_FONT_BUILTIN(F_FontGetFirst) {
    const CFontVN* f = CheckedFont(argc, args);
    SetReal(result, f != nullptr ? double(f->GetFirst()) : -1.0);
}

VN_FONT_BUILTIN(F_FontGetLast) {
    const CFontVN* f = CheckedFont(argc, args);
    SetReal(result, f != nullptr ? double(f->GetLast()) : -1.0);
}

// Sets a flag shared by the whole program, not one of a single font. F_FontAddGetEnableAA reads it
// back.
VN_FONT_BUILTIN(F_FontAddEnableAA) {
    (void)result;
    g_FontAddEnableAA = Arg_GetBool(argc, args, 0);
}

VN_FONT_BUILTIN(F_FontAddGetEnableAA) {
    (void)argc;
    (void)args;
    SetReal(result, g_FontAddEnableAA ? 1.0 : 0.0);
}

// Both arguments that the row asks for are ignored and the answer is 0, so a call changes nothing.
VN_FONT_BUILTIN(F_FontSetCacheSize) {
    (void)argc;
    (void)args;
    SetReal(result, 0.0);
}

// --- the graphics rows ------------------------------------------------------------

VN_FONT_BUILTIN(F_FontGetUVs) {
    SetReal(result, 0.0);
    const CFontVN* f = ExistingFont(argc, args, kNoTexture);
    if (f == nullptr) return;
    // The whole texture is the answer when the font has no page entry, the page's texture is not
    // found or its size is not positive. Past the font check the script therefore gets four reals
    // in every case.
    double uvs[4] = {0, 0, 1, 1};
    if (const TPageEntry* e = f->pageEntry) {
        if (const CTexture* t = GR_Texture_Get(e->page, false, false, false, true)) {
            // Doubles make the divisions below fractional. An entry at (256, 0) of 128 by 64 on a
            // 512 by 512 page gives 0.5, 0, 0.75 and 0.125.
            const double W = t->width, H = t->height;
            if (W > 0 && H > 0) {
                uvs[0] = e->x / W;
                uvs[1] = e->y / H;
                uvs[2] = (e->x + e->w) / W;
                uvs[3] = (e->y + e->h) / H;
            }
        }
    }
    Array_CreateFromReals(&result, 4, uvs);
}

// Builds nested structs: the font's own values, then "glyphs", which holds one record for each
// glyph under its character. A missing font raises no error and leaves result untouched.
VN_FONT_BUILTIN(F_FontGetInfo) {
    const CFontVN* f = CheckedFont(argc, args);
    if (f == nullptr) return;
    RValue_FreeIfCounted(&result);
    RValue_NewStruct(&result);
    // A borrowed pointer: result owns the struct, and s is valid only while result holds it.
    QXObjectBase* s = result.pObj;
    s->AddInt("ascenderOffset", f->ascenderOffset, 0);
    s->AddInt("ascender", f->ascender, 0);
    s->AddReal("size", f->size, 0);
    s->AddRef("spriteIndex", int32_t(kRefTypeSprite), f->spriteIndex, 0);
    s->AddInt("texture", f->pageEntry != nullptr ? f->pageEntry->page : f->textureId, 0);
    s->AddString("name", f->name != nullptr ? f->name : "", 0);
    s->AddBool("bold", f->bold != 0, 0);
    s->AddBool("italic", f->italic != 0, 0);
    s->AddBool("freetype", f->IsFreeType(), 0);
    s->AddInt("sdfSpread", f->sdfSpread, 0);
    s->AddBool("sdfEnabled", f->IsSDF(), 0);
    s->AddBool("effectsEnabled", f->effects.enable != 0, 0);
    RValue v{};
    f->GetEffectInfo(&v);
    AddValue(s, "effectParams", &v);
    // Built apart and attached after the loop. AddValue lets go of the local reference, so
    // glyphs.pObj may be used only before that last call.
    RValue glyphs{};
    RValue_NewStruct(&glyphs);
    double ex, ey;
    EntryOffset(*f, &ex, &ey);
    // Sprite index 0 is a real sprite, so only a negative index means that the font has none.
    const bool spriteFont = f->spriteIndex >= 0;
    for (int32_t i = 0; i < f->glyphCount; ++i) {
        const FontGlyph* g = f->glyphs[i];
        // Sixteen bytes are enough for both forms of key: a UTF-8 character takes at most 4 bytes
        // and an end mark, and "NP" with the largest index takes 12 and an end mark.
        char key[16];
        // Code 0 would give an empty key, so it is treated like a code that cannot be encoded.
        // Such a glyph is named by its position instead: the one at index 7 becomes "NP7", which
        // no other unnamed glyph can share.
        const int n = g->ch != 0 ? UTF8_EncodeChar(key, g->ch) : 0;
        if (n > 0) key[n] = 0;
        else std::snprintf(key, sizeof key, "NP%d", i);
        RValue record{};
        RValue_NewStruct(&record);
        QXObjectBase* r = record.pObj;
        if (spriteFont) {
            // A sprite font's record has this one entry, filled from the glyph's w field and not
            // from ch. Readers must look at spriteIndex before they expect x, y or the other
            // entries.
            r->AddInt("char", g->w, 0);
        } else {
            r->AddInt("char", g->ch, 0);
            r->AddReal("x", g->x + ex, 0);
            r->AddReal("y", g->y + ey, 0);
            r->AddInt("w", g->w, 0);
            r->AddInt("h", g->h, 0);
            r->AddInt("shift", g->shift, 0);
            r->AddInt("offset", g->offset, 0);
            r->AddInt("yoffset", g->yoffset, 0);
            // The "kerning" entry exists only for glyphs that have pairs, so a reader has to test
            // for it.
            if (g->kerningCount > 0) {
                const int32_t pairs = g->kerningCount;
                // The pairs are laid flat, other first and amount second. The pairs (65, -1) and
                // (86, -2) become 65, -1, 86, -2.
                double* reals = new double[size_t(pairs) * 2];
                for (int32_t k = 0; k < pairs; ++k) {
                    reals[2 * k] = g->Pairs()[k].other;
                    reals[2 * k + 1] = g->Pairs()[k].amount;
                }
                RValue array{};
                Array_CreateFromReals(&array, pairs * 2, reals);
                delete[] reals;
                AddValue(r, "kerning", &array);
            }
        }
        AddValue(glyphs.pObj, key, &record);
    }
    AddValue(s, "glyphs", &glyphs);
}

VN_FONT_BUILTIN(F_FontCacheGlyph) {
    const CFontVN* f = ExistingFont(argc, args, kNoTexture);
    if (f == nullptr) return;
    // A glyph that is not found ends the call with result untouched and no error, while a missing
    // font has already raised one.
    const FontGlyph* g = f->GetGlyph(Arg_GetInt32(argc, args, 1), true);
    if (g == nullptr) return;
    double ex, ey;
    EntryOffset(*f, &ex, &ey);
    RValue_FreeIfCounted(&result);
    RValue_NewStruct(&result);
    result.pObj->AddReal("x", g->x + ex, 0);
    result.pObj->AddReal("y", g->y + ey, 0);
}

VN_FONT_BUILTIN(F_FontGetTexture) {
    const CFontVN* f = ExistingFont(argc, args, kNoTexture);
    if (f == nullptr) return;
    RValue_FreeIfCounted(&result);
    result.ptr = reinterpret_cast<void*>(f->GetTexture());
    result.flags = 0;
    result.kind = VALUE_PTR;
}

VN_FONT_BUILTIN(F_FontEnableSDF) {
    (void)result;
    CFontVN* f = ExistingFont(argc, args, "font_enable_sdf() - font not found");
    if (f == nullptr) return;
    // Tested before SetSDF, so a font of another kind keeps its state when the error is raised.
    if (!f->IsFreeType()) {
        Error_Raise("font_enable_sdf() - SDF rendering mode can only be dynamically enabled\\disabled for freetype "
                    "fonts added using font_add()");
        return;
    }
    f->SetSDF(Arg_GetBool(argc, args, 1));
}

VN_FONT_BUILTIN(F_FontGetSDFEnabled) {
    const CFontVN* f = ExistingFont(argc, args, "font_get_sdf_enabled() - font not found");
    if (f == nullptr) return;
    SetReal(result, f->IsSDF() ? 1.0 : 0.0);
}

VN_FONT_BUILTIN(F_FontSDFSpread) {
    (void)result;
    CFontVN* f = ExistingFont(argc, args, "font_sdf_spread() - font not found");
    if (f == nullptr) return;
    if (!f->IsFreeType()) {
        Error_Raise("font_sdf_spread() - SDF spread value can only be changed for freetype fonts added using font_add()");
        return;
    }
    const int32_t s = Arg_GetInt32(argc, args, 1);
    // Both limits are allowed: 2 and 32 are taken, 1 and 33 are refused. A refusal only writes to
    // the console and keeps the old spread, so the script runs on. The message repeats the limits
    // as arguments, so change them together.
    if (s < 2 || s > 32) {
        g_DebugConsole->Output("font_sdf_spread() - specified spread value %d out of range (must be between %d and %d)\n",
                               s, 2, 32);
        return;
    }
    f->SetSDFSpread(s);
}

VN_FONT_BUILTIN(F_FontGetSDFSpread) {
    const CFontVN* f = ExistingFont(argc, args, "font_get_sdf_spread() - font not found");
    if (f == nullptr) return;
    SetReal(result, f->GetSDFSpread());
}

VN_FONT_BUILTIN(F_FontEnableEffects) {
    (void)result;
    CFontVN* f = Font_Data(Arg_GetInt32(argc, args, 0));
    if (f == nullptr) {
        Error_Raise("font_enable_effects() - font not found");
        return;
    }
    f->effects.enable = Arg_GetBool(argc, args, 1) ? 1 : 0;
    // The parameters are optional and independent of the switch: a struct is applied even when
    // effects are turned off. A third argument that is not a struct is ignored without an error.
    if (argc >= 3 && RValue_Kind(&args[2]) == VALUE_OBJECT) f->SetEffectParams(Arg_GetStruct(argc, args, 2));
}

namespace font_builtins {

struct Row {
    const char* name;
    BuiltinScriptFn function;
    int32_t count;
};

// These rows are not registered by AddRows. They are found by name through Font_BuiltinBody.
const Row kResourceRows[] = {
    {"font_add", F_FontAdd, 6},
    {"font_add_sprite", F_FontAddSprite, 4},
    {"font_add_sprite_ext", F_FontAddSpriteExt, 4},
    {"font_replace_sprite", F_FontReplaceSprite, 5},
    {"font_replace_sprite_ext", F_FontReplaceSpriteExt, 5},
    {"font_delete", F_FontDelete, 1},
    {"font_exists", F_FontExists, 1},
    {"font_get_name", F_FontGetName, 1},
    {"font_get_fontname", F_FontGetFontName, 1},
    {"font_get_size", F_FontGetSize, 1},
    {"font_get_bold", F_FontGetBold, 1},
    {"font_get_italic", F_FontGetItalic, 1},
    {"font_get_first", F_FontGetFirst, 1},
    {"font_get_last", F_FontGetLast, 1},
    {"font_add_enable_aa", F_FontAddEnableAA, 1},
    {"font_add_get_enable_aa", F_FontAddGetEnableAA, 0},
    {"font_set_cache_size", F_FontSetCacheSize, 2},
};

const Row kUVRows[] = {
    {"font_get_uvs", F_FontGetUVs, 2},
    {"font_get_info", F_FontGetInfo, 1},
    {"font_cache_glyph", F_FontCacheGlyph, 2},
};

const Row kTextureRows[] = {
    {"font_get_texture", F_FontGetTexture, 1},     {"font_enable_sdf", F_FontEnableSDF, 2},
    {"font_get_sdf_enabled", F_FontGetSDFEnabled, 1}, {"font_sdf_spread", F_FontSDFSpread, 2},
    {"font_get_sdf_spread", F_FontGetSDFSpread, 1}, {"font_enable_effects", F_FontEnableEffects, 2},
};

// The array is taken by reference so that its length is deduced, and a row added to a table is
// registered without a count to update.
template <size_t N>
void AddRows(const Row (&rows)[N]) {
    for (const Row& r : rows) Function_Add(r.name, r.function, r.count, 1);
}

}  // namespace font_builtins

// An exact, case-sensitive search of the resource rows alone: "font_get_uvs" gives null, since
// that row is in a graphics table.
BuiltinScriptFn Font_BuiltinBody(const char* name) {
    for (const font_builtins::Row& r : font_builtins::kResourceRows)
        if (std::strcmp(r.name, name) == 0) return r.function;
    return nullptr;
}
void Builtins_RegisterFontUVs() { font_builtins::AddRows(font_builtins::kUVRows); }
void Builtins_RegisterFontTexture() { font_builtins::AddRows(font_builtins::kTextureRows); }
