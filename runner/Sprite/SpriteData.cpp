/*
 * Keeps a fixed table of sprite records by index and tests points against precise masks.
 * Sprite_SetData stores bare pointers, so a record has to outlive its place in the table or be
 * taken out with null. An index outside the table reads as null and is ignored on writing.
 * Sprite_MaskHit works on the record handed to it and does not consult the table.
 */
#include "runner/Sprite/SpriteData.h"

#include <cmath>

namespace sprite_data {

constexpr int32_t kTableSize = 65536;
const CSprite* s_table[kTableSize];

}  // namespace sprite_data

const CSprite* Sprite_Data(int32_t index) {
    if (index < 0 || index >= sprite_data::kTableSize) return nullptr;
    return sprite_data::s_table[index];
}

bool Sprite_Exists(int32_t index) { return Sprite_Data(index) != nullptr; }

void Sprite_SetData(int32_t index, const CSprite* sprite) {
    if (index < 0 || index >= sprite_data::kTableSize) return;
    sprite_data::s_table[index] = sprite;
}

void Sprite_ClearData() {
    for (const CSprite*& entry : sprite_data::s_table) entry = nullptr;
}

bool Sprite_MaskHit(const CSprite* sprite, int32_t frame, float x, float y, float xscale, float yscale, float angle,
                    float px, float py) {
    if (sprite == nullptr || sprite->masks == nullptr || sprite->frameCount <= 0 || xscale == 0 || yscale == 0)
        return false;
    if (frame < 0 || frame >= sprite->frameCount)
        frame = ((frame % sprite->frameCount) + sprite->frameCount) % sprite->frameCount;
    const uint8_t* mask = sprite->masks[frame];
    if (mask == nullptr) return false;
    // Into the sprite's own pixels: undo the position, the rotation (the
    // forward turn is by -angle with y down) and the scale.
    const double a = double(angle) * 3.14159265358979323846 / 180.0;
    const double dx = double(px) - x, dy = double(py) - y;
    const double c = std::cos(a), s = std::sin(a);
    // With scale 2 and origin 8, a point 10 to the right of x at angle 0 lands on 10 / 2 + 8 = 13.
    const double lx = (c * dx - s * dy) / xscale + sprite->originX;
    const double ly = (s * dx + c * dy) / yscale + sprite->originY;
    const double cx = std::floor(lx), cy = std::floor(ly);
    if (cx < sprite->bboxLeft || cx > sprite->bboxRight || cy < sprite->bboxTop || cy > sprite->bboxBottom)
        return false;
    // The box is stored apart from the size and may reach past the image, while a mask row holds
    // only width bytes.
    if (cx < 0 || cy < 0 || cx >= sprite->width || cy >= sprite->height) return false;
    return mask[size_t(cy) * size_t(sprite->width) + size_t(cx)] != 0;
}
