// Coverage-guided fuzz target of the language chunk reader: the input is
// a game data file; every LANG chunk in it is read against the whole file as
// the image, then the table is emptied again. The seed corpus is built from
// the manifests in fuzz/seeds/lang/.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz/FuzzInit.h"
#include "runner/Run/Language.h"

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
        if (std::memcmp(image + at, "LANG", 4) == 0) {
            Language_Load(image + at + 8, length, image, size);
            Language_Free();
        }
        at += 8 + size_t(length);
    }
    std::free(image);
    return 0;
}
