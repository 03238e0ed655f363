// Coverage-guided fuzz target of the tileset chunk reader: the input is a
// game data file; every BGND chunk in it is read against the whole file as
// the image, a loaded tileset's frame table is read through, then the table
// is emptied again. The seed corpus is built from the manifests in
// fuzz/seeds/bgnd/.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz/FuzzInit.h"
#include "runner/Graphics/TextureTable.h"
#include "runner/Room/Background.h"

volatile uint64_t g_sink = 0;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz_InitQuietEngine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A block of exactly the input's size, so that reads past it are caught.
    auto* image = static_cast<uint8_t*>(std::malloc(size == 0 ? 1 : size));
    if (size > 0) std::memcpy(image, data, size);
    auto u32 = [&](size_t at) {
        uint32_t v;
        std::memcpy(&v, image + at, 4);
        return v;
    };
    // "FORM", u32 size, then chunks of {tag, u32 size, body}.
    size_t at = 8;
    while (size >= 8 && at + 8 <= size) {
        const uint32_t length = u32(at + 4);
        if (length > size - at - 8) break;
        if (std::memcmp(image + at, "BGND", 4) == 0) {
            if (Background_Load(image + at + 8, length, image, size)) {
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
        }
        at += 8 + size_t(length);
    }
    std::free(image);
    return 0;
}
