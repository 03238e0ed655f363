#include "runner/Run/Asset.h"

#include "runner/Function/Function.h"
#include "runner/Object/Object.h"
#include "runner/Room/Room.h"
#include "runner/Script/Script.h"
#include "runner/Shader/ShaderTable.h"

namespace {

constexpr int32_t kAssetScriptIndexBase = 100000;

}  // namespace

const char* Asset_GetName(int32_t index, int32_t kind) {
    if (index < 0) return nullptr;
    switch (kind) {
        case ASSET_OBJECT: return Object_Name(index);
        case ASSET_ROOM: return Room_GetName(index);
        case ASSET_SCRIPT: {
            if (index >= kAssetScriptIndexBase) return Script_GetName(index);
            const char* name = nullptr;
            BuiltinScriptFn function = nullptr;
            int32_t argumentCount = 0;
            Function_GetInfo(index, &name, &function, &argumentCount);
            return name;
        }
        case ASSET_SHADER: return Shader_GetName(index);
        // The other asset tables answer here as they are built.
        default: return nullptr;
    }
}
