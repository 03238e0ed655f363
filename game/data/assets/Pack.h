// The texture-page packer of the data build: rectangles onto square pages
// of one size, a transparent margin around each.
#pragma once

#include <vector>

namespace game_assets {

struct PackSize {
    int w, h;
};
struct PackPlace {
    int page = 0, x = 0, y = 0;
};

// Places every rectangle on the fewest pages it takes (stb_rect_pack,
// skyline, bottom-left): what does not fit on one page goes to the next.
// Each rectangle is given `padding` texels more on its right and bottom and
// the pages' area starts `padding` texels in, so that many clear texels lie
// between any two rectangles and along the page edges. pageHeights gets the
// used height of each page (its lowest rectangle's bottom plus the padding).
// False when a rectangle is larger than a page.
bool PackPages(const std::vector<PackSize>& sizes, int pageSize, int padding, std::vector<PackPlace>& places,
               std::vector<int>& pageHeights);

}  // namespace game_assets
