// Coverage-guided fuzz target of the tag chunk reader: the input is
// a game data file; every TAGS chunk in it is read against the whole file as
// the image, then the tables are emptied again. The seed corpus is built from
// the manifests in fuzz/seeds/tags/.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz/ChunkFuzz.h"
#include "fuzz/FuzzInit.h"
#include "runner/Run/TagManager.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz_InitQuietEngine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Fuzz_ForEachChunk(data, size, "TAGS", [](const uint8_t* body, uint32_t length, const uint8_t* image, size_t imageSize) {
        g_TagManager.LoadChunk(body, length, image, imageSize);
        g_TagManager.Free();
    });
    return 0;
}
