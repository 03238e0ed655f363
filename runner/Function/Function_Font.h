// The font builtins: adding fonts from files and sprites, replacing,
// deleting and reading fonts (the resource rows), and the graphics rows that
// query a font's texture and glyphs and switch its SDF rendering and
// effects. Each reads its arguments and calls the font table
// (runner/Font/Font_Class.h).
#pragma once

#include <cstdint>

#include "runner/Function/Function.h"

// Ref type code of font handles.
constexpr uint32_t kRefTypeFont = 0x01000006;

class CInstance;
struct RValue;

// The bodies, for the registrars that hold their rows.
#define VN_FONT_BODY(name) void name(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args)
VN_FONT_BODY(F_FontAdd);
VN_FONT_BODY(F_FontAddSprite);
VN_FONT_BODY(F_FontAddSpriteExt);
VN_FONT_BODY(F_FontReplaceSprite);
VN_FONT_BODY(F_FontReplaceSpriteExt);
VN_FONT_BODY(F_FontDelete);
VN_FONT_BODY(F_FontExists);
VN_FONT_BODY(F_FontGetName);
VN_FONT_BODY(F_FontGetFontName);
VN_FONT_BODY(F_FontGetSize);
VN_FONT_BODY(F_FontGetBold);
VN_FONT_BODY(F_FontGetItalic);
VN_FONT_BODY(F_FontGetFirst);
VN_FONT_BODY(F_FontGetLast);
VN_FONT_BODY(F_FontAddEnableAA);
VN_FONT_BODY(F_FontAddGetEnableAA);
VN_FONT_BODY(F_FontSetCacheSize);
VN_FONT_BODY(F_FontGetUVs);
VN_FONT_BODY(F_FontGetInfo);
VN_FONT_BODY(F_FontCacheGlyph);
VN_FONT_BODY(F_FontGetTexture);
VN_FONT_BODY(F_FontEnableSDF);
VN_FONT_BODY(F_FontGetSDFEnabled);
VN_FONT_BODY(F_FontSDFSpread);
VN_FONT_BODY(F_FontGetSDFSpread);
VN_FONT_BODY(F_FontEnableEffects);
#undef VN_FONT_BODY

// The body of the resource-group font row called name (font_add ...
// font_set_cache_size), null for a name that is not one; the resource
// group's table holds the rows' order and counts.
BuiltinScriptFn Font_BuiltinBody(const char* name);
// The graphics families: font_get_uvs, font_get_info, font_cache_glyph; and
// font_get_texture ... font_enable_effects (the graphics registrar calls
// them in its family order).
void Builtins_RegisterFontUVs();
void Builtins_RegisterFontTexture();
