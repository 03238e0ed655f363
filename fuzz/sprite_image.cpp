// Coverage-guided fuzz target of the sprite loader's image bytes: the input
// is loaded into a run-time sprite as the bytes of a file (PNG, GIF, JPEG,
// DDS, the raw texture container) or, when it begins with "data:", as a data
// URI text; the frame count comes from the input's size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/FuzzInit.h"
#include "runner/Sprite/Sprite_Class.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz_InitQuietEngine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int32_t frames = int32_t(size % 4);
    CSprite sprite;
    if (size >= 5 && std::memcmp(data, "data:", 5) == 0) {
        const std::string text(reinterpret_cast<const char*>(data), size);
        sprite.LoadFromFile(text.c_str(), frames, 1, (size & 4) != 0, (size & 8) != 0, 0, 0, (size & 4) == 0);
        return 0;
    }
    // An exact-size copy, so reads past the end are caught.
    uint8_t* copy = static_cast<uint8_t*>(std::malloc(size == 0 ? 1 : size));
    if (size > 0) std::memcpy(copy, data, size);
    sprite.LoadFromImageData(copy, uint32_t(size), frames, 1, (size & 4) != 0, false, 0, 0, (size & 4) == 0);
    // Boxes and masks read the frames again.
    const float box[4] = {0, 0, 3, 3};
    sprite.SetCollisionMask(false, 0, box, 0, 0);
    sprite.Clear();
    std::free(copy);
    return 0;
}
