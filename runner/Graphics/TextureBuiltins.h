// Texture builtins of the graphics group (sizes, uvs, preload, priority,
// texture_global_scale) and the texel sizes the shader group carries. The
// group's texturegroup_add and texturegroup_delete follow them
// (Function/TextureGroupAdd.h).
#pragma once

#include <cstdint>

struct RValue;
class CInstance;
struct TPageEntry;

void F_TextureGetWidth(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_TextureGetHeight(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_TextureGetTexelWidth(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_TextureGetTexelHeight(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_TextureGetUVs(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_TexturePreload(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_TextureSetPriority(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_TextureGlobalScale(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
// The 8 uvs of a page entry (left, top, right, bottom, x and y offset, crop
// ratios) into result; [0, 0, 1, 1, 0, 0, 1, 1] without an entry or without
// its page texture.
void Texture_EntryUVs(RValue& result, const TPageEntry* entry);
void Builtins_RegisterTextures();
