// Coverage-guided fuzz target of the shader chunk reader: the input is
// a game data file; every SHDR chunk in it is read against the whole file as
// the image, then the table is emptied again. The seed corpus is built from
// the manifests in fuzz/seeds/shdr/.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz/ChunkFuzz.h"
#include "fuzz/FuzzInit.h"
#include "runner/Shader/ShaderTable.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz_InitQuietEngine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Fuzz_ForEachChunk(data, size, "SHDR", [](const uint8_t* body, uint32_t length, const uint8_t* image, size_t imageSize) {
        Shader_LoadChunk(body, length, image, imageSize);
        Shader_FreeTable();
    });
    return 0;
}
