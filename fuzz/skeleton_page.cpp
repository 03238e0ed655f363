// Coverage-guided fuzz target of the skeleton page hook's image decoding:
// the input is a page image file (RAW, PNG, delta image, GIF, JPEG or the raw
// texture container); a texture made from it is freed again. Images of more
// than a million pixels are skipped (see sprite_image: the decoders are fuzzed
// at every size by the image target).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz/FuzzInit.h"
#include "runner/Animation/SkeletonSprite.h"
#include "runner/Graphics/Image.h"
#include "runner/Graphics/TextureTable.h"

namespace {
constexpr int64_t kMaxPixels = int64_t(1) << 20;

bool TooLarge(const uint8_t* bytes, size_t size) {
    int w = 0, h = 0;
    bool known = false;
    switch (Image_GetForm(bytes, size)) {
        case IMAGE_FORM_PNG: known = PNG_ReadHeader(bytes, size, &w, &h); break;
        case IMAGE_FORM_GIF: known = GIF_ReadHeader(bytes, size, &w, &h); break;
        case IMAGE_FORM_JPEG: known = JPEG_ReadHeader(bytes, size, &w, &h); break;
        case IMAGE_FORM_DELTA:
        case IMAGE_FORM_DELTA_COMPRESSED: known = DeltaImage_ReadHeader(bytes, size, &w, &h); break;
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
    if (TooLarge(data, size)) return 0;
    // An exact-size copy, so reads past the end are caught.
    uint8_t* copy = static_cast<uint8_t*>(std::malloc(size == 0 ? 1 : size));
    if (size > 0) std::memcpy(copy, data, size);
    int w = 0, h = 0;
    const int32_t texture = SkeletonPage_CreateTexture(copy, size, &w, &h);
    if (texture >= 0) GR_Texture_Free(texture);
    std::free(copy);
    return 0;
}
