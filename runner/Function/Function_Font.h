// The font builtins: adding fonts from files and sprites, replacing,
// deleting and reading fonts (the resource rows), and the graphics rows that
// query a font's texture and glyphs and switch its SDF rendering and
// effects. Each reads its arguments and calls the font table
// (runner/Font/Font_Class.h).
#pragma once

#include <cstdint>

// Ref type code of font handles.
constexpr uint32_t kRefTypeFont = 0x01000006;

// The resource rows, in their order (font_add ... font_set_cache_size).
void Builtins_RegisterFonts();
// The graphics families: font_get_uvs, font_get_info, font_cache_glyph; and
// font_get_texture ... font_enable_effects (the graphics registrar calls
// them in its family order).
void Builtins_RegisterFontUVs();
void Builtins_RegisterFontTexture();
