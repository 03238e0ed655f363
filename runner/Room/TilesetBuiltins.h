// The tileset builtins of the layer group.
#pragma once

#include <cstdint>

struct RValue;
class CInstance;

// All four share one builtin signature and answer through result; their definitions leave self and
// other unnamed, so the calling instance has no influence.
void F_TilesetGetName(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_TilesetGetInfo(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_TilesetGetTexture(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_TilesetGetUVs(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
