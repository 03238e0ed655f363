// A small skeleton for the drawing, bounds and collision tests: two bones,
// region slots on a two-page atlas (page b premultiplied), a mesh slot, a
// clipping attachment on slot s2 ending at slot s5, two bounding-box
// polygons (a square -10..10 and a triangle) and two animations, one turning
// the arm over 40 frames at 60 frames a second.
#pragma once

#include <cstring>
#include <string>

#include "runner/Animation/SkeletonInstance.h"
#include "runner/Animation/SkeletonSprite.h"
#include "runner/Run/GameSpeed.h"
#include "runner/Sprite/Sprite_Class.h"

namespace skeleton_fixture {

inline const char kAtlas[] =
    "page a.png 8 8\n"
    "region ra 0 0 8 8\n"
    "page b.png 8 8 pma\n"
    "region rb 0 0 8 8\n";

// Slots in draw order s1 .. s6, box, tri, hand (a region on the arm
// at x 28). s1 and s6 lie at x = -20 and +20, outside the
// clip square (-2..2); s3, s4 (mesh) and s5 (page b) lie over it.
inline const char kJson[] = R"({
  "bones": [{"name": "root"}, {"name": "arm", "parent": "root", "length": 10}],
  "slots": [
    {"name": "s1", "bone": "root", "attachment": "left"},
    {"name": "s2", "bone": "root", "attachment": "clip"},
    {"name": "s3", "bone": "root", "attachment": "mid", "color": "ff000080"},
    {"name": "s4", "bone": "root", "attachment": "mesh"},
    {"name": "s5", "bone": "root", "attachment": "pm"},
    {"name": "s6", "bone": "root", "attachment": "right"},
    {"name": "box", "bone": "root", "attachment": "square"},
    {"name": "tri", "bone": "arm", "attachment": "tri"},
    {"name": "hand", "bone": "arm", "attachment": "hand"}
  ],
  "skins": [{"name": "default", "attachments": {
    "s1": {"left": {"path": "ra", "x": -20, "width": 8, "height": 8}},
    "s2": {"clip": {"type": "clipping", "vertices": [-2, -2, 2, -2, 2, 2, -2, 2], "end": "s5"}},
    "s3": {"mid": {"path": "ra", "width": 8, "height": 8, "color": "80808080"}},
    "s4": {"mesh": {"type": "mesh", "path": "ra", "vertices": [-4, -4, 4, -4, 4, 4, -4, 4],
                    "uvs": [0, 1, 1, 1, 1, 0, 0, 0], "triangles": [0, 3, 2, 2, 1, 0]}},
    "s5": {"pm": {"path": "rb", "width": 8, "height": 8}},
    "s6": {"right": {"path": "ra", "x": 20, "width": 8, "height": 8}},
    "box": {"square": {"type": "bbox", "vertices": [-10, -10, 10, -10, 10, 10, -10, 10]}},
    "tri": {"tri": {"type": "bbox", "vertices": [20, -2, 30, -2, 25, 6]}},
    "hand": {"hand": {"path": "ra", "x": 28, "width": 4, "height": 4}}
  }}],
  "animations": [
    {"name": "spin", "duration": 0.6666667, "bones": {"arm": {"rotate": [{"time": 0, "value": 0}, {"time": 0.6666667, "value": 360}]}}},
    {"name": "still"}
  ]})";

// The sprite records of the fixture: atlas and data built from the texts
// (page textures are the test's), at game speed 60.
struct Skeleton {
    CSkeletonSprite sprite;
    std::string error;
    bool Build(const char* json = kJson, const char* atlas = kAtlas) {
        GameSpeed_SetFPS(&g_GameSpeed, 60);
        spine::SetAtlasPageHooks(nullptr, nullptr);
        sprite.atlas = spine::Atlas_Create(atlas, std::strlen(atlas), "", nullptr);
        if (sprite.atlas == nullptr) return false;
        sprite.json = new spine::SkeletonJson(sprite.atlas);
        sprite.skeletonData = sprite.json->ReadSkeletonData(json, std::strlen(json));
        if (sprite.skeletonData == nullptr) error = sprite.json->error.c_str();
        return sprite.skeletonData != nullptr;
    }
    // Page records a test gave (their textures are freed with the texture table).
    ~Skeleton() {
        for (spine::AtlasPage* p = sprite.atlas != nullptr ? sprite.atlas->pages : nullptr; p != nullptr; p = p->next) {
            delete static_cast<AtlasPageTexture*>(p->rendererObject);
            p->rendererObject = nullptr;
        }
        GameSpeed_Reset(&g_GameSpeed);
    }
};

}  // namespace skeleton_fixture
