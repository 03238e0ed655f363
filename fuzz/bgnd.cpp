// Coverage-guided fuzz target of the tileset chunk reader: the input is a
// game data file; every BGND chunk in it is read against the whole file as
// the image, a loaded tileset's frame table is read through, then the table
// is emptied again. The seed corpus is built from the manifests in
// fuzz/seeds/bgnd/.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz/ChunkFuzz.h"
#include "fuzz/FuzzInit.h"
#include "runner/Graphics/TextureTable.h"
#include "runner/Room/Background.h"

volatile uint64_t g_sink = 0;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz_InitQuietEngine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Fuzz_ForEachChunk(data, size, "BGND", [](const uint8_t* body, uint32_t length, const uint8_t* image, size_t imageSize) {
        if (Background_Load(body, length, image, imageSize)) {
            // Every frame-table entry the reader let through is readable.
            uint64_t sum = 0;
            for (int32_t i = 0; i < Background_Number(); ++i) {
                const CBackground* b = Background_Data(i);
                if (b == nullptr) continue;
                for (int32_t t = 0; t < b->tileCount && t < 4096; ++t)
                    for (int32_t f = 0; f < b->frameCount && f < 64; ++f) sum += b->FrameTile(t, f);
                if (b->pageEntry != nullptr) sum += uint16_t(b->pageEntry->page);
            }
            g_sink = sum;  // keeps the reads
        }
        Background_Clear();
    });
    return 0;
}
