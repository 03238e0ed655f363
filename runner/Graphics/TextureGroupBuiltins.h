// The texture and texture-group builtins of the resource group.
#pragma once

#include <cstdint>

struct RValue;
class CInstance;

// The renderer's debug flag word; texturegroup_set_mode sets 0x40000080 or
// clears 0x80.
extern uint32_t g_GraphicsDebugFlags;

namespace texturegroup_builtins {
#define VN_TEXTUREGROUP_BUILTIN(name) void name(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
VN_TEXTUREGROUP_BUILTIN(F_TexturePrefetch);
VN_TEXTUREGROUP_BUILTIN(F_TextureFlush);
VN_TEXTUREGROUP_BUILTIN(F_TextureIsReady);
VN_TEXTUREGROUP_BUILTIN(F_TextureDebugMessages);
VN_TEXTUREGROUP_BUILTIN(F_TexturegroupExists);
VN_TEXTUREGROUP_BUILTIN(F_TexturegroupLoad);
VN_TEXTUREGROUP_BUILTIN(F_TexturegroupUnload);
VN_TEXTUREGROUP_BUILTIN(F_TexturegroupGetStatus);
VN_TEXTUREGROUP_BUILTIN(F_TexturegroupSetMode);
VN_TEXTUREGROUP_BUILTIN(F_TexturegroupGetNames);
VN_TEXTUREGROUP_BUILTIN(F_TexturegroupGetTextures);
VN_TEXTUREGROUP_BUILTIN(F_TexturegroupGetSprites);
VN_TEXTUREGROUP_BUILTIN(F_TexturegroupGetFonts);
VN_TEXTUREGROUP_BUILTIN(F_TexturegroupGetTilesets);
#undef VN_TEXTUREGROUP_BUILTIN
}  // namespace texturegroup_builtins
