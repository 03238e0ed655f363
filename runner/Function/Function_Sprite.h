// The sprite builtins (sprite_*): queries, run-time creation, copies,
// origin, boxes, masks, speeds, deletion, saving and texture residency; and
// the four sprite queries of the graphics group (sprite_get_uvs,
// sprite_get_texture, sprite_get_info, sprite_get_convex_hull).
#pragma once

#include <cstdint>

#include "runner/Function/Function.h"

struct RValue;
class CInstance;

// The body of the sprite row called name, null for a name that is not one;
// the resource group's table holds the rows' order and counts.
BuiltinScriptFn Sprite_BuiltinBody(const char* name);
// The graphics group's sprite families.
void Builtins_RegisterSpriteUVs();
void Builtins_RegisterSpriteTexture();

// The bodies the game's compiled code reaches by row.
void F_SpriteExists(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_SpriteGetWidth(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_SpriteCreateFromSurface(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_SpriteAddFromSurface(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
