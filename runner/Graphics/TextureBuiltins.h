// Texture builtins of the graphics group: texture_global_scale,
// texturegroup_add and texturegroup_delete.
#pragma once

#include <cstdint>

struct RValue;
class CInstance;

void F_TextureGlobalScale(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Builtins_RegisterTextures();
