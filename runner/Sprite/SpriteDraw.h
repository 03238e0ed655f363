// The sphere_is_visible builtin and the tile grid of vector sprites.
#pragma once

#include <cstdint>

struct CSprite;
struct RValue;
class CInstance;

// sphere_is_visible(x, y, z, radius): whether the sphere is at least partly
// inside the view frustum (the planes alone, without the world matrix).
void F_SphereIsVisible(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);

// The tiles of a vector sprite drawn tiled over an area: tile is called with
// each tile's position, rows outer and columns inner. Returns the number of
// tiles; at most 65536 along an axis.
int64_t Sprite_VectorTileGrid(const CSprite* s, float x, float y, float xs, float ys, bool across, bool down,
                              float al, float at, float aw, float ah, void (*tile)(void* user, float x, float y),
                              void* user);
