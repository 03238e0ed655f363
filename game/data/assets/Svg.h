// Renders the game's SVG art files into pictures at their exact pixel size.
#pragma once

#include <string>

#include "game/data/assets/Picture.h"

namespace game_assets {

// Renders `source` ("file.svg" or "file.svg#id", relative to `folder`) into
// `out`, whose size is the viewport: the document's view box is fitted to
// the picture. With an id, only that element is drawn (the document's other
// parts still supply its definitions). The pixels come back as straight
// (not premultiplied) RGBA. On failure `out` is left as it was and `error`
// says why.
bool RenderSvg(const std::string& folder, const std::string& source, Picture& out, std::string* error);

}  // namespace game_assets
