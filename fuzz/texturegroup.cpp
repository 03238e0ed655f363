// Coverage-guided fuzz target of the texture-group chunk reader: the input is
// a game data file; every TGIN chunk in it is read against the whole file as
// the image, then the table is emptied again. The seed corpus is built from
// the manifests in fuzz/seeds/texturegroup/.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz/ChunkFuzz.h"
#include "fuzz/FuzzInit.h"
#include "runner/Graphics/TextureGroup.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz_InitQuietEngine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Fuzz_ForEachChunk(data, size, "TGIN", [](const uint8_t* body, uint32_t length, const uint8_t* image, size_t imageSize) {
        TextureGroup_LoadChunk(body, length, image, imageSize);
        TextureGroup_FreeAll();
    });
    return 0;
}
