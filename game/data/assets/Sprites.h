// The game's sprite table: every index of the data file's sprite chunk, its
// name, size, origin and the painter of its subimages.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "game/data/assets/Picture.h"

namespace game_assets {

struct SpriteSpec {
    int index = 0;
    std::string name;
    int w = 1, h = 1;
    int xOrigin = 0, yOrigin = 0;
    int subimages = 1;
    // The SVG file under game/data/art/ drawn first ("file.svg"; a sheet of
    // several subimages draws its element "sub<k>" for subimage k); empty
    // when the painter alone makes the picture.
    std::string art;
    // Paints subimage `sub` into the w x h picture after its art (into a
    // transparent one when there is none); null leaves it as it is.
    std::function<void(Picture&, int sub)> paint;
};

// Every sprite slot from 0 to the highest index, in index order.
std::vector<SpriteSpec> GameSprites();

}  // namespace game_assets
