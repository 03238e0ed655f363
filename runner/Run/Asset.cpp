#include "runner/Run/Asset.h"

#include "runner/Font/Font_Class.h"
#include "runner/Function/Function.h"
#include "runner/Object/Object.h"
#include "runner/Room/Room.h"
#include "runner/Script/Script.h"
#include "runner/Shader/ShaderTable.h"
#include "runner/Sound/Audio_Interface.h"
#include "runner/Sprite/Sprite_Class.h"

namespace {

constexpr int32_t kAssetScriptIndexBase = 100000;

// Kind 5: from 100000 a script, below a row of the builtin function table.
const char* ScriptOrBuiltinName(int32_t index) {
    if (index >= kAssetScriptIndexBase) return Script_GetName(index);
    const char* name = nullptr;
    BuiltinScriptFn function = nullptr;
    int32_t argumentCount = 0;
    Function_GetInfo(index, &name, &function, &argumentCount);
    return name;
}

// Kind 8: null for an empty or missing slot, so a ref prints its index.
const char* ShaderName(int32_t index) {
    return Shader_Data(index) != nullptr ? Shader_GetName(index) : nullptr;
}

// The name lookup of every asset table, by kind: the one place a table
// registers itself when it lands. Null for a kind whose table does not exist
// yet or keeps no names (paths, timelines, sequences, animation
// curves, particle systems, tilesets); tilemaps have no name lookup at all.
using AssetNameFn = const char* (*)(int32_t index);
constexpr AssetNameFn kAssetNames[] = {
    /* ASSET_OBJECT */ Object_Name,
    /* ASSET_SPRITE */ Sprite_GetName,
    /* ASSET_SOUND */ Audio_SoundGetName,
    /* ASSET_ROOM */ Room_GetName,
    /* ASSET_PATH */ nullptr,
    /* ASSET_SCRIPT */ ScriptOrBuiltinName,
    /* ASSET_FONT */ Font_GetName,
    /* ASSET_TIMELINE */ nullptr,
    /* ASSET_SHADER */ ShaderName,
    /* ASSET_SEQUENCE */ nullptr,
    /* ASSET_ANIMATION_CURVE */ nullptr,
    /* ASSET_PARTICLE_SYSTEM */ nullptr,
    /* ASSET_TILE_MAP */ nullptr,
    /* ASSET_TILE_SET */ nullptr,
};
static_assert(sizeof kAssetNames / sizeof kAssetNames[0] == ASSET_TILE_SET + 1, "one entry per asset kind");

}  // namespace

const char* Asset_GetName(int32_t index, int32_t kind) {
    if (index < 0 || kind < 0 || kind > ASSET_TILE_SET) return nullptr;
    const AssetNameFn name = kAssetNames[kind];
    return name != nullptr ? name(index) : nullptr;
}
