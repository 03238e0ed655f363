// Coverage-guided fuzz target of the image decoders: the input's first bytes
// choose the form as the loader does, then the header reader and the decoder
// of that form run over a block of exactly the input's size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz/FuzzInit.h"
#include "runner/Graphics/Image.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz_InitQuietEngine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A block of the exact size makes a read past the input leave the allocation, where a memory
    // sanitizer reports it. An empty input still gets one byte, since malloc(0) may return null.
    uint8_t* copy = static_cast<uint8_t*>(std::malloc(size == 0 ? 1 : size));
    // An empty input may come with a null pointer, which memcpy must not be given even for zero
    // bytes.
    if (size > 0) std::memcpy(copy, data, size);
    int width = 0, height = 0;
    switch (Image_GetForm(copy, size)) {
        case IMAGE_FORM_RAW: {
            uint32_t kind = 0;
            const uint8_t* pixels = nullptr;
            // The raw form ends at its header: no pixels are decoded, so nothing is freed in this
            // case.
            RawImage_ReadHeader(copy, size, &width, &height, &kind, &pixels);
            break;
        }
        case IMAGE_FORM_PNG: {
            PNG_ReadHeader(copy, size, &width, &height);
            PNGDecodeContext context;
            context.bytes = copy;
            context.size = size;
            // The pixels come back through the context and are released only when ReadPNG reports
            // success.
            if (ReadPNG(&context)) Image_Free(context.pixels);
            break;
        }
        case IMAGE_FORM_DELTA:
        case IMAGE_FORM_DELTA_COMPRESSED:
            DeltaImage_ReadHeader(copy, size, &width, &height);
            // Whatever the decoder returns goes straight to Image_Free, with no test for failure
            // in between.
            Image_Free(DeltaImage_Decode(copy, size, &width, &height));
            break;
        case IMAGE_FORM_GIF:
            GIF_ReadHeader(copy, size, &width, &height);
            Image_Free(ReadGIF(copy, size, &width, &height, true));
            break;
        case IMAGE_FORM_JPEG:
            JPEG_ReadHeader(copy, size, &width, &height);
            Image_Free(ReadJPEG(copy, size, &width, &height));
            break;
        case IMAGE_FORM_DDS: {
            int mips = 0, format = 0;
            size_t dataSize = 0;
            DDS_ReadHeader(copy, size, &width, &height, &mips, &format);
            // ReadDDS hands back a byte count rather than a width and height.
            Image_Free(ReadDDS(copy, size, &dataSize));
            break;
        }
        default:
            break;
    }
    std::free(copy);
    return 0;
}
