/*
 * Renders characters 32 to 126 of one font face with FreeType into a single white-on-transparent
 * picture and records where each glyph sits. A pen moves left to right and wraps into rows; the
 * caller's atlas is filled only once every character has fitted, so a failure leaves it untouched.
 */
#include "game/data/assets/Font.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>

namespace game_assets {

bool RenderFont(const std::string& path, int pixelSize, FontAtlas* atlas, std::string* error) {
    FT_Library lib;
    FT_Face face;
    if (FT_Init_FreeType(&lib) != 0) return *error = "FreeType does not start", false;
    if (FT_New_Face(lib, path.c_str(), 0, &face) != 0) {
        FT_Done_FreeType(lib);
        return *error = "cannot read the font " + path, false;
    }
    FT_Set_Pixel_Sizes(face, 0, FT_UInt(pixelSize));
    // FreeType gives these metrics in 1/64 pixel, hence the shift; the descender is negative below
    // the baseline, so subtracting it adds its depth.
    const int ascender = int(face->size->metrics.ascender >> 6);
    const int lineHeight = int((face->size->metrics.ascender - face->size->metrics.descender) >> 6);
    // Rows of glyphs across a 512-wide atlas, two texels apart.
    const int width = 512;
    Picture atlasPicture(width, 512);
    int penX = 1, penY = 1, rowHeight = 0;
    std::vector<FontGlyph> glyphs;
    bool ok = true;
    for (int ch = 32; ch <= 126 && ok; ++ch) {
        if (FT_Load_Char(face, FT_ULong(ch), FT_LOAD_RENDER) != 0) {
            *error = "the font has no glyph " + std::to_string(ch);
            ok = false;
            break;
        }
        const FT_Bitmap& bm = face->glyph->bitmap;
        // The blank rows above a glyph stay part of its box: with ascender 38 and bitmap_top 29,
        // its pixels start 9 rows down.
        const int top = std::max(0, ascender - face->glyph->bitmap_top);
        FontGlyph g{ch, 0, 0, int(bm.width), std::max(1, top + int(bm.rows)), int(face->glyph->advance.x >> 6),
                    face->glyph->bitmap_left};
        // A space has no bitmap, so its box is its advance wide and a full line high, and stays
        // transparent.
        if (bm.width == 0 || bm.rows == 0) g.w = g.shift, g.h = lineHeight, g.offset = 0;
        if (penX + g.w + 2 > width) penX = 1, penY += rowHeight + 2, rowHeight = 0;
        if (penY + g.h + 2 > atlasPicture.h) {
            *error = "the glyphs do not fit in the atlas";
            ok = false;
            break;
        }
        g.x = penX, g.y = penY;
        for (unsigned r = 0; r < bm.rows; ++r)
            for (unsigned c = 0; c < bm.width; ++c)
                atlasPicture.Set(penX + int(c), penY + top + int(r), Rgb{255, 255, 255}, bm.buffer[r * unsigned(bm.pitch) + c]);
        penX += g.w + 2;
        rowHeight = std::max(rowHeight, g.h);
        glyphs.push_back(g);
    }
    // Success and failure both pass here, so the face and then the library are released before the
    // early return.
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
    if (!ok) return false;
    // Keep only the rows used.
    Picture trimmed(width, penY + rowHeight + 1);
    trimmed.Blit(atlasPicture, 0, 0);
    atlas->picture = std::move(trimmed);
    atlas->glyphs = std::move(glyphs);
    atlas->pixelSize = pixelSize;
    // 40 pixels become 30 points, the ratio at 96 dots per inch.
    atlas->pointSize = pixelSize * 3 / 4;
    atlas->lineHeight = lineHeight;
    atlas->ascender = ascender;
    return true;
}

}  // namespace game_assets
