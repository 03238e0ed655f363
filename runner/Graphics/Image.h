// Image forms the renderer accepts and their decoders: the raw form, the
// engine's DeltaImage (plain "fioq" and bzip2-compressed "2zoq"), PNG, GIF,
// JPEG and block-compressed DDS. Every decoder is a plain function over bytes
// in memory; input is untrusted and is checked before anything is allocated.
//
// Decoded pixels: width x height 32-bit pixels, rows top to bottom, no
// padding, bytes red, green, blue, alpha in memory order. Blocks come from the
// memory manager; free them with Image_Free (the PNG working image with
// PNG_ReleaseWorkingImage).
//
// No codec header is included here.
#pragma once

#include <cstddef>
#include <cstdint>

// Largest side any decoder accepts (the largest texture side).
constexpr int kImageMaxSide = 16384;

// The global texture scale (1, 2, 4, ...) PNG images may be shrunk by.
extern int g_TextureGlobalScale;

// Image forms by their first bytes.
enum ImageForm : int {
    IMAGE_FORM_UNKNOWN = 0,
    IMAGE_FORM_RAW,
    IMAGE_FORM_PNG,
    IMAGE_FORM_DELTA,             // "fioq"
    IMAGE_FORM_DELTA_COMPRESSED,  // "2zoq"
    IMAGE_FORM_GIF,
    IMAGE_FORM_JPEG,
    IMAGE_FORM_DDS,
};
ImageForm Image_GetForm(const void* bytes, size_t size);

void Image_Free(void* pixels);

// --- raw ----------------------------------------------------------------------------
// "RAW ", u32 width, u32 height, u32 pixel kind (1: 16 bits a pixel, else 32),
// then the pixels. True when the header is whole and the data hold every
// pixel (checked in 64 bits); *pixels then points into the bytes.
bool RawImage_ReadHeader(const void* bytes, size_t size, int* width, int* height, uint32_t* kind,
                         const uint8_t** pixels);

// --- DeltaImage ---------------------------------------------------------------------
// Width and height from the 16-bit fields; false when the bytes are too short
// or the magic is neither "fioq" nor "2zoq".
bool DeltaImage_ReadHeader(const void* bytes, size_t size, int* width, int* height);
// A new pixel block, or null (wrong magic, fewer than 12 bytes, zero or too
// large a side, a stream that ends early, a "2zoq" whose inner image differs
// from its header, decompression failure).
uint8_t* DeltaImage_Decode(const void* bytes, size_t size, int* width, int* height);

// --- PNG ----------------------------------------------------------------------------
struct PNGDecodeContext {
    const uint8_t* bytes = nullptr;
    size_t size = 0;
    size_t position = 0;             // read cursor of the memory reader
    uint8_t* pixels = nullptr;       // in: optional preallocated block; out: the pixels
    size_t preallocatedSize = 0;     // bytes of the preallocated block
    int width = 0, height = 0;
    bool quiet = false;              // no console output on failure
};
// True with width, height and pixels; else false after "Not a PNG\n" or
// "ReadPNG :: a PNG error occured\n" on the debug console.
bool ReadPNG(PNGDecodeContext* context);
// The same set-up and transforms without reading the rows.
bool ReadPNGHeader(PNGDecodeContext* context);
// True with the size; -1 x -1 and false on failure.
bool PNG_ReadHeader(const void* bytes, size_t size, int* width, int* height);
// The main thread's PNG working image: returned unchanged while it exists,
// else decoded from the bytes (and, with mayShrink, halved while the global
// texture scale allows). Null with -1 x -1 on failure.
uint8_t* DecodePNG(const void* bytes, size_t size, int* width, int* height, bool mayShrink);
void PNG_ReleaseWorkingImage();
// True while the working image exists (DecodePNG then returns it unchanged).
bool PNG_WorkingImageHeld();

// --- decoding ahead -----------------------------------------------------------------
// A game file's PNG page may be decoded on a thread of its own as soon as its
// bytes are known, while loading goes on; whoever first needs its pixels
// takes them (waiting for the decode when it still runs). The bytes must stay
// alive until the decode is taken or dropped. Decodes held at once are
// limited in size; beyond it pages decode where they are needed, as before.
// Not started (false) for bytes that are not a PNG or whose header fails.
bool ImageAhead_Start(const void* bytes, size_t size);
// The pixels decoded ahead from exactly these bytes (the caller frees them
// with Image_Free), or null when none was started or the decode failed: the
// caller then decodes as it would have, with the same messages.
uint8_t* ImageAhead_Take(const void* bytes, size_t size, int* width, int* height);
// Waits for and frees a decode of these bytes nobody took; every one with
// null bytes.
void ImageAhead_Drop(const void* bytes);
void ImageAhead_DropAll();
// Decodes started and not yet taken or dropped.
int ImageAhead_Pending();
// A decode of exactly these bytes started and not yet taken or dropped.
bool ImageAhead_Holds(const void* bytes, size_t size);
// Off: nothing is decoded ahead (Start gives false). A game run that makes
// no graphics device (a test's game without a window) has nothing that
// would take the pixels. On by default.
void ImageAhead_Allow(bool on);

// --- GIF and JPEG -------------------------------------------------------------------
// The logical screen, first frame only; fill gives transparent pixels the
// average colour of their opaque neighbours. Null after
// "ReadGIF :: a GIF error occured\n".
uint8_t* ReadGIF(const void* bytes, size_t size, int* width, int* height, bool fill);
bool GIF_ReadHeader(const void* bytes, size_t size, int* width, int* height);
uint8_t* ReadJPEG(const void* bytes, size_t size, int* width, int* height);
bool JPEG_ReadHeader(const void* bytes, size_t size, int* width, int* height);

// --- DDS ----------------------------------------------------------------------------
// Surface formats a DDS can give.
constexpr int kDDSFormatBC3 = 5;
constexpr int kDDSFormatBC7 = 16;
// True for "DXT5" (BC3) or "DX10" with BC7 whose levels all lie in the data.
bool DDS_ReadHeader(const void* bytes, size_t size, int* width, int* height, int* mipCount, int* format);
// A copy of the data after the header (128 bytes, 148 with "DX10"), or null.
uint8_t* ReadDDS(const void* bytes, size_t size, size_t* dataSize);
// Bytes of one BC3/BC7 level.
uint64_t DDS_LevelSize(int width, int height);

// --- halving ------------------------------------------------------------------------
// Box-filters the source into the destination (rows unpadded); both may be
// the same block when the destination is not larger.
void Image_Downscale(int destWidth, int destHeight, uint8_t* dest, int sourceWidth, int sourceHeight,
                     const uint8_t* source);
// Halves the pixels in place while the global texture scale allows (both
// sides at least 2), updating the size.
void Image_ShrinkByGlobalScale(uint8_t* pixels, int* width, int* height);

// --- decode jobs --------------------------------------------------------------------
// Called on a worker with the pixels (the callback owns them) or null with
// -1 x -1.
using ImageDecodeCallback = void (*)(uint8_t* pixels, int width, int height, void* user);
// Queue one decode on the job manager (token -1: none). The bytes must stay
// alive until the callback. False when bytes, size or callback is missing or
// the job is refused.
bool PNG_DecodeAsync(const void* bytes, size_t size, ImageDecodeCallback callback, void* user, int32_t token,
                     bool mayShrink);
bool DeltaImage_DecodeAsync(const void* bytes, size_t size, ImageDecodeCallback callback, void* user,
                            int32_t token, bool mayShrink);
bool GIF_DecodeAsync(const void* bytes, size_t size, ImageDecodeCallback callback, void* user, int32_t token,
                     bool mayShrink);
bool JPEG_DecodeAsync(const void* bytes, size_t size, ImageDecodeCallback callback, void* user, int32_t token,
                      bool mayShrink);
