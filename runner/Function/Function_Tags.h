// The asset-tag builtins of the "Resource.." table.
#pragma once

#include <cstdint>

// Every function below shares one signature, with argc giving the number of values in args and the
// answer written through result. Forward declarations are enough because both types appear only
// behind pointers and references; code that reads an RValue needs its full header.
struct RValue;
class CInstance;

void F_AssetGetTags(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_AssetAddTags(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_AssetRemoveTags(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_AssetClearTags(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_AssetHasTags(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_AssetHasAnyTag(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_TagGetAssets(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_TagGetAssetIds(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
