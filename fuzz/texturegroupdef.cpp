// Coverage-guided fuzz target of the texture-group definition reader: any
// bytes are read as the JSON definition texturegroup_add takes, for a
// run-time group of two placeholder pages; the sprites it built are deleted
// with the group and a full collection now and then frees what JSON made.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/FuzzInit.h"
#include "runner/Code/GC.h"
#include "runner/Code/RValue.h"
#include "runner/Function/Json.h"
#include "runner/Graphics/TextureGroup.h"
#include "runner/Function/TextureGroupAdd.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Sprite/Sprite_Class.h"
#include "runner/Variable/GlobalObject.h"
#include "runner/Variable/ObjectTable.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz_InitQuietEngine();
    ObjectTable_Init();
    g_GCCurrentGeneration = 4;
    GlobalObject_Create(0);
    g_GCCurrentGeneration = 0;
    JSON_Init();
    TextureGroupDef_InitKeys();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static unsigned inputs = 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    RValue definition;
    RValue_FromReal(&definition, 0);
    if (JSON_Parse(&definition, text.c_str())) {
        const int32_t index = TextureGroup_New();
        TextureGroup* g = TextureGroup_Get(index);
        g->name = Mem_StrDup("fuzz");
        g->kind = kTextureGroupAdded;
        g->textureCount = 2;
        g->textures = new int32_t[2]{-1, -1};
        TextureGroupDef_Parse(index, &definition);
        TextureGroup_Delete(index);
    }
    RValue_FreeIfCounted(&definition);
    if (++inputs % 256 == 0) GC_CollectAll();
    return 0;
}
