// Texture groups added while the game runs (texturegroup_add) and the
// definition that describes the sprites on their pages.
//
// A definition is a struct (or the same structure as JSON text):
//   { "sprites": { <sprite name>: { "width", "height", "xoffset", "yoffset",
//       "bbox_left", "bbox_top", "bbox_right", "bbox_bottom", "frame_speed",
//       "frame_type", "rotated_bounds", "bbox_kind",
//       "frames": [ { "x", "y", "w", "h", "x_offset", "y_offset",
//                     "crop_width", "crop_height", "original_width",
//                     "original_height", "tp" | "texture" }, ... ],
//       "nineslice": { "left", "top", "right", "bottom", "tilemode_left",
//                      "tilemode_top", "tilemode_right", "tilemode_bottom",
//                      "tilemode_centre" },
//       "messages": [ { "frame", "message" } ],
//       "frame_info": [ { "frame", "duration", "image_index" } ],
//       "collision_mask": [ bytes ], "collision_masks": [ [ bytes ], ... ] } } }
// Keys are matched by variable slot. Every fault of a definition is logged
// to the debug console and remembered as the last definition error; the
// member at fault is skipped. Only an unknown top-level key fails the whole
// definition.
//
// Main thread only.
#pragma once

#include <cstdint>

struct RValue;
struct CSprite;
struct TextureGroup;
class CInstance;

// Looks up the slot of every definition key (once per run).
void TextureGroupDef_InitKeys();
// Builds every sprite the definition names into the group and lists them
// as the group's sprites. False only for an unknown top-level key.
bool TextureGroupDef_Parse(int32_t group, const RValue* definition);
// The last definition error ("" before the first).
const char* TextureGroupDef_LastError();
// Builds the collision masks of a sprite over its collision box: mask data
// (kind 0 or -1), an ellipse (2) or a diamond (3) in mask 0; masks holds
// count values, each an array of numbers.
void TextureGroupDef_BuildMasks(CSprite* sprite, const char* name, const RValue* const* masks, int32_t count,
                                int32_t kind);

void F_TexturegroupAdd(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_TexturegroupDelete(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
