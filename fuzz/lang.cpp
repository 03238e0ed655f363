// Coverage-guided fuzz target of the language chunk reader: the input is
// a game data file; every LANG chunk in it is read against the whole file as
// the image, then the table is emptied again. The seed corpus is built from
// the manifests in fuzz/seeds/lang/.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz/ChunkFuzz.h"
#include "fuzz/FuzzInit.h"
#include "runner/Run/Language.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz_InitQuietEngine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Fuzz_ForEachChunk(data, size, "LANG", [](const uint8_t* body, uint32_t length, const uint8_t* image, size_t imageSize) {
        Language_Load(body, length, image, imageSize);
        Language_Free();
    });
    return 0;
}
