// Font 0: DejaVu Sans rendered with FreeType into one atlas picture.
#pragma once

#include <string>
#include <vector>

#include "game/data/assets/Picture.h"

namespace game_assets {

struct FontGlyph {
    int ch, x, y, w, h, shift, offset;
};

struct FontAtlas {
    Picture picture;
    std::vector<FontGlyph> glyphs;  // characters 32 to 126, in order
    int pixelSize = 0, pointSize = 0, lineHeight = 0, ascender = 0;
};

// Renders characters 32-126 of the face at pixelSize: each glyph's box
// starts at the line top, so its y offset is 0. False with a message when
// the face cannot be read.
bool RenderFont(const std::string& path, int pixelSize, FontAtlas* atlas, std::string* error);

}  // namespace game_assets
