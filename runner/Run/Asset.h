// Names of assets by index and asset kind, across the asset tables.
#pragma once

#include <cstdint>

// Asset kinds as the ref type codes and the asset lookups number them.
enum AssetKind : int32_t {
    ASSET_OBJECT = 0,
    ASSET_SPRITE = 1,
    ASSET_SOUND = 2,
    ASSET_ROOM = 3,
    ASSET_PATH = 4,
    ASSET_SCRIPT = 5,  // from 100000 a script, below a builtin function row
    ASSET_FONT = 6,
    ASSET_TIMELINE = 7,
    ASSET_SHADER = 8,
    ASSET_SEQUENCE = 9,
    ASSET_ANIMATION_CURVE = 10,
    ASSET_PARTICLE_SYSTEM = 11,
    ASSET_TILE_MAP = 12,
    ASSET_TILE_SET = 13,
};

// The name of the asset of that kind at that index; null for a negative
// index, a kind outside 0-13 or a kind whose table does not exist yet. The
// text "<undefined>" also means that there is no such asset.
const char* Asset_GetName(int32_t index, int32_t kind);
