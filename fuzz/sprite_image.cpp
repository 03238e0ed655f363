// Coverage-guided fuzz target of the sprite loader's image bytes: the input
// is loaded into a run-time sprite as the bytes of a file (PNG, GIF, JPEG,
// DDS, the raw texture container) or, when it begins with "data:", as a data
// URI text; the frame count comes from the input's size. Images of more
// than a million pixels are skipped: a few hundred bytes can describe a
// 16384-pixel-wide picture, and making its frames, boxes and masks under the
// sanitizers takes longer than the fuzzer's time limit for one input while
// reaching no code a smaller picture does not (the decoders are fuzzed at
// every size by the image target).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include <vector>

#include "fuzz/FuzzInit.h"
#include "runner/Support/Digest.h"
#include "runner/Graphics/Image.h"
#include "runner/Sprite/Sprite_Class.h"

namespace {

constexpr int64_t kMaxPixels = int64_t(1) << 20;

// Whether the image's header claims more pixels than the limit.
bool TooLarge(const uint8_t* bytes, size_t size) {
    int w = 0, h = 0, mips = 0, format = 0;
    bool known = false;
    switch (Image_GetForm(bytes, size)) {
        case IMAGE_FORM_PNG: known = PNG_ReadHeader(bytes, size, &w, &h); break;
        case IMAGE_FORM_GIF: known = GIF_ReadHeader(bytes, size, &w, &h); break;
        case IMAGE_FORM_JPEG: known = JPEG_ReadHeader(bytes, size, &w, &h); break;
        case IMAGE_FORM_DDS: known = DDS_ReadHeader(bytes, size, &w, &h, &mips, &format); break;
        default: break;
    }
    return known && int64_t(w) * int64_t(h) > kMaxPixels;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz_InitQuietEngine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int32_t frames = int32_t(size % 4);
    CSprite sprite;
    if (size >= 5 && std::memcmp(data, "data:", 5) == 0) {
        const std::string text(reinterpret_cast<const char*>(data), size);
        const char* comma = std::strchr(text.c_str(), ',');
        const int32_t n = comma != nullptr ? base64_decode_len(comma + 1) : 0;
        if (n > 0) {
            std::vector<uint8_t> decoded(size_t(n) + 1);
            const size_t got = base64_decode(comma + 1, decoded.data(), decoded.size(), false);
            if (TooLarge(decoded.data(), got)) return 0;
        }
        sprite.LoadFromFile(text.c_str(), frames, 1, (size & 4) != 0, (size & 8) != 0, 0, 0, (size & 4) == 0);
        return 0;
    }
    if (TooLarge(data, size)) return 0;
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
