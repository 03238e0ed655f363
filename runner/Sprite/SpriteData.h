// What instances need of a sprite: its size, origin, collision box and kind,
// frame count, nine-slice box and precise collision masks.
//
// The sprite module fills this table from the sprite chunk; until then it
// holds whatever Sprite_SetData put there (tests do). The table does not own
// the records.
//
// Main thread only.
#pragma once

#include <cstdint>

constexpr int32_t kSpriteKindSkeleton = 2;
constexpr int32_t kSpriteCollisionPrecise = 1;
constexpr int32_t kSpriteCollisionRotated = 2;
constexpr int32_t kSpriteCollisionSkeleton = 3;

struct CSprite {
    int32_t width = 0;
    int32_t height = 0;
    int32_t originX = 0;
    int32_t originY = 0;
    int32_t kind = 0;           // 2: skeleton sprite
    int32_t frameCount = 0;
    int32_t collisionKind = 0;  // 1 precise, 2 rotated rectangle, 3 skeleton, else the box
    // Playback: speedType 1 counts frames per game frame, 0 frames per second.
    int32_t speedType = 1;
    float speed = 1.0f;
    // The collision box in sprite pixels, right and bottom inclusive.
    float bboxLeft = 0, bboxTop = 0, bboxRight = 0, bboxBottom = 0;
    // Nine-slice: when enabled, the box it gives (in sprite-origin space,
    // before the instance's position) for the scales.
    bool nineSliceEnabled = false;
    void (*nineSliceBounds)(const CSprite* sprite, float xscale, float yscale, float box[4]) = nullptr;
    // Precise masks: one per frame, width x height bytes (non-zero: solid),
    // row by row. Null: no masks.
    const uint8_t* const* masks = nullptr;
};

// The sprite at index, or null.
const CSprite* Sprite_Data(int32_t index);
bool Sprite_Exists(int32_t index);
// Puts a record at index (null clears it); indices 0 to 65535.
void Sprite_SetData(int32_t index, const CSprite* sprite);
// Clears the whole table.
void Sprite_ClearData();

// Whether room point (px, py) falls on a solid mask pixel of frame (taken
// modulo the frame count) of a sprite drawn at (x, y) with the scales and the
// angle (degrees, counter-clockwise). Outside the collision box, or without
// masks, nothing is solid.
bool Sprite_MaskHit(const CSprite* sprite, int32_t frame, float x, float y, float xscale, float yscale, float angle,
                    float px, float py);
