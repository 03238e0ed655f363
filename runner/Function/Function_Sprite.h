// The sprite builtins (sprite_*): queries, run-time creation, copies,
// origin, boxes, masks, speeds, deletion, saving and texture residency; and
// the four sprite queries of the graphics group (sprite_get_uvs,
// sprite_get_texture, sprite_get_info, sprite_get_convex_hull).
#pragma once

#include <cstdint>

struct RValue;
class CInstance;

// Registers the sprite rows, in their fixed order.
void Builtins_RegisterSprites();
// The graphics group's sprite families.
void Builtins_RegisterSpriteUVs();
void Builtins_RegisterSpriteTexture();

// The bodies the game's compiled code reaches by row.
void F_SpriteExists(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_SpriteGetWidth(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_SpriteCreateFromSurface(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_SpriteAddFromSurface(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
