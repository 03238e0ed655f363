// Device textures: lazy building of the device objects from source bytes or
// CPU pixels (with the CPU mip chain), the rebuild rules, multisample
// resolve, binding to the pixel-shader stages, the white and screen
// textures, and freeing.
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "runner/Code/Arguments.h"
#include "runner/Code/Console.h"
#include "runner/Graphics/DeviceTexture.h"
#include "runner/Graphics/EmbeddedImages.h"
#include "runner/Graphics/Image.h"
#include "runner/Graphics/RenderStateManager.h"
#include "runner/Graphics_API/DirectX11/DX11_Globals.h"
#include "runner/Graphics_API/DirectX11/DX11_StateBlock.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Runner/GameImage.h"

// Builds device textures on demand from encoded images or CPU pixels, binds them to the eight
// pixel-shader stages and frees them. A DeviceTexture starts as a description with source bytes or
// pixels; MakeTextureResident compares its GPU object with the current device and the wanted mip
// mode and calls SetupD3DTexture when they do not fit. SetStageTexture goes through that step and
// falls back to the white texture when there is no view to bind. The textures form one linked
// list, and g_DeviceGeneration tells objects of an earlier device from current ones. The screen
// texture is built the same way but may use the back buffer's storage.
DeviceTexture* g_DeviceTextures = nullptr;
// Stamped into each GPU object when it is built. A different number there makes
// MakeTextureResident build the texture anew, and storage made ahead under another number is
// dropped.
uint32_t g_DeviceGeneration = 0;
// Counts completed builds only; a build that ends without a texture does not raise it.
uint64_t g_DeviceTextureBuilds = 0;
// The size limit CreateTexture applies to plain textures, set from the feature level.
// SetupD3DTexture checks against its own fixed 16384.
int g_MaxTextureSize = 16384;
int g_TextureDebugLevel = 0;
DeviceTexture* g_WhiteDeviceTexture = nullptr;
DeviceTexture* g_ScreenDeviceTexture = nullptr;
// What SetStageTexture last put on each stage. Null means that the white texture or nothing is
// bound, so a slot must be cleared whenever its texture is released.
DeviceTexture* g_StageBoundTextures[8];
uint32_t g_BaseTextureStage = 0;
// This pointer and the two views below are borrowed from the screen texture's GPU object and are
// nulled without a Release. The depth texture and its view are owned here.
d3d11::Texture2D* g_ScreenTexture = nullptr;
// The back buffer whose storage the screen texture shares, or null when the screen has its own.
// Graphics_EnsureScreenTexture compares it with the current back buffer.
d3d11::Texture2D* g_ScreenOnBackBuffer = nullptr;
d3d11::RenderTargetView* g_ScreenTextureRTV = nullptr;
d3d11::ShaderResourceView* g_ScreenTextureSRV = nullptr;
d3d11::Texture2D* g_ScreenDepth = nullptr;
d3d11::DepthStencilView* g_ScreenDepthView = nullptr;

namespace dx11_textures {

bool g_countStartUp = false;
Graphics::StartUpTextureTimes g_startUpTimes;

// Neutral answers for the hooks, so that textures work with no target stack or texture groups
// installed.
bool NoSurfaceTarget() { return false; }
bool NotATarget(DeviceTexture*) { return false; }
void NothingToRemove(DeviceTexture*) {}
void NoGroupStatus(int32_t) {}
const char* NoGroupName(int32_t) { return nullptr; }

template <class T>
void ReleaseObject(T*& p) {
    // The pointer is nulled after the release, so a second call on the same pointer does nothing.
    if (p != nullptr) p->Release();
    p = nullptr;
}

// Takes the pointer by reference and nulls it, so a texture is never left pointing at a deleted
// GPU object.
void FreeGPU(GPUTexture*& g) {
    if (g == nullptr) return;
    ReleaseObject(g->depth);
    ReleaseObject(g->target);
    ReleaseObject(g->view);
    ReleaseObject(g->multisample);
    ReleaseObject(g->texture);
    delete g;
    g = nullptr;
}

// The pixels SetupD3DTexture builds from, with what must be released.
struct Decoded {
    // May be borrowed from the source bytes, the caller, the CPU pixels or the PNG working image,
    // or be the same block as owned. Release gives back only what owned and pngWorking name, and
    // the pixels must not be read after it.
    const uint8_t* pixels = nullptr;
    int width = 0, height = 0;
    size_t bytes = 0;          // of the pixel data (DDS: all levels)
    uint8_t* owned = nullptr;  // Image_Free
    bool pngWorking = false;   // PNG_ReleaseWorkingImage
    void Release() {
        if (owned != nullptr) Image_Free(owned);
        if (pngWorking) PNG_ReleaseWorkingImage();
        owned = nullptr;
        pngWorking = false;
    }
};

// Leaves d->pixels null when the image cannot be decoded, which SetupD3DTexture tests for.
void DecodeSource(DeviceTexture* t, Decoded* d) {
    const uint8_t* s = t->source;
    const size_t n = t->sourceSize;
    int w = 0, h = 0;
    switch (Image_GetForm(s, n)) {
        case IMAGE_FORM_RAW: {
            uint32_t kind = 0;
            const uint8_t* px = nullptr;
            if (RawImage_ReadHeader(s, n, &w, &h, &kind, &px)) {
                // Raw pixels are used where they lie in the source, with no copy and nothing to
                // release. Kind 1 has two bytes a pixel, so 64 x 64 is 8192 bytes instead of
                // 16384.
                d->pixels = px;
                d->width = w;
                d->height = h;
                d->bytes = size_t(w) * size_t(h) * (kind == 1 ? 2 : 4);
            }
            return;
        }
        case IMAGE_FORM_PNG:
            // A page decoded ahead gives its pixels (halved as the working
            // image would be); while the working image exists it is used as
            // before.
            if (!PNG_WorkingImageHeld()) {
                // Taking the pixels passes their ownership here, hence owned. When nothing was
                // decoded ahead, the case goes on to decode now.
                if (uint8_t* px = ImageAhead_Take(s, n, &w, &h)) {
                    if ((t->flags & kTexNoScale) == 0) Image_ShrinkByGlobalScale(px, &w, &h);
                    d->pixels = d->owned = px;
                    break;
                }
            }
            d->owned = nullptr;
            d->pixels = DecodePNG(s, n, &w, &h, (t->flags & kTexNoScale) == 0);
            // Set whether or not the decoding gave pixels, so that Release lets go of the working
            // image either way.
            d->pngWorking = true;
            break;
        case IMAGE_FORM_DELTA:
        case IMAGE_FORM_DELTA_COMPRESSED: d->pixels = d->owned = DeltaImage_Decode(s, n, &w, &h); break;
        case IMAGE_FORM_GIF: d->pixels = d->owned = ReadGIF(s, n, &w, &h, true); break;
        case IMAGE_FORM_JPEG: d->pixels = d->owned = ReadJPEG(s, n, &w, &h); break;
        case IMAGE_FORM_DDS: {
            size_t size = 0;
            d->pixels = d->owned = ReadDDS(s, n, &size);
            if (d->pixels != nullptr) {
                // The size comes from the header read when the texture was made. The byte count
                // covers all stored levels, so this case returns before the four-bytes-a-pixel sum
                // below.
                d->width = int(t->width);
                d->height = int(t->height);
                d->bytes = size;
            }
            return;
        }
        default: return;
    }
    if (d->pixels != nullptr) {
        d->width = w;
        d->height = h;
        // The decoders that reach this point give four bytes a pixel.
        d->bytes = size_t(w) * size_t(h) * 4;
    }
}

uint32_t UploadPitch(uint32_t format, uint32_t width) {
    // Compressed rows are counted in blocks of 4 x 4: a width of 10 takes 3 blocks, which is 24
    // bytes at 8 bytes a block.
    if (Surface_IsBlockCompressed(format)) return uint32_t(((width + 3) / 4) * Surface_BlockBytes(format));
    return width * GR_Surface_FormatBytesPerPixel(format);
}

// The CPU mip chain: each level from the previous one by averaging 2 x 2
// blocks (or pairs when the previous level is one pixel wide or high).
void BuildMipChain(d3d11::Texture2D* texture, const uint8_t* level0, uint32_t w, uint32_t h, uint32_t levels) {
    // Works on four-byte pixels. Each scratch block has the size of level 0, which is more than
    // any smaller level needs.
    const size_t first = size_t(w) * h * 4;
    uint8_t* scratch[2] = {static_cast<uint8_t*>(VN_ALLOC(first, false)), static_cast<uint8_t*>(VN_ALLOC(first, false))};
    if (scratch[0] == nullptr || scratch[1] == nullptr) {
        VN_FREE(scratch[0]);
        VN_FREE(scratch[1]);
        return;
    }
    const uint8_t* src = level0;
    for (uint32_t level = 1; level < levels && !(w == 1 && h == 1); ++level) {
        // Sizes halve rounding down but never below 1, so from a width of 5 comes 2 and the last
        // column is left out.
        const uint32_t nw = w / 2 > 0 ? w / 2 : 1, nh = h / 2 > 0 ? h / 2 : 1;
        // The two blocks take turns: src points into the one written for the previous level, so
        // this level has to go into the other.
        uint8_t* dst = scratch[level & 1];
        // With one side already 1 the pixels lie in a single run, so neighbours 2i and 2i + 1 are
        // averaged: 1 x 4 becomes 1 x 2.
        if (w == 1 || h == 1) {
            for (uint32_t i = 0; i < nw * nh; ++i)
                for (int c = 0; c < 4; ++c) dst[i * 4 + c] = uint8_t((src[(2 * i) * 4 + c] + src[(2 * i + 1) * 4 + c]) / 2);
        } else {
            for (uint32_t y = 0; y < nh; ++y)
                for (uint32_t x = 0; x < nw; ++x) {
                    // a is the upper left pixel of the block and b the one beneath it. Each
                    // channel is averaged separately, rounding down: 10, 20, 30 and 41 give 25.
                    const uint8_t* a = src + (size_t(2 * y) * w + 2 * x) * 4;
                    const uint8_t* b = a + size_t(w) * 4;
                    for (int c = 0; c < 4; ++c)
                        dst[(size_t(y) * nw + x) * 4 + c] = uint8_t((a[c] + a[4 + c] + b[c] + b[4 + c]) / 4);
                }
        }
        g_D3DContext->UpdateSubresource(texture, level, nullptr, dst, nw * 4, 0);
        // The next level is made from this result, not from level 0.
        src = dst;
        w = nw;
        h = nh;
    }
    VN_FREE(scratch[0]);
    VN_FREE(scratch[1]);
}

void ReleaseStorageAhead(DeviceTexture* t) {
    if (t->storageAhead != nullptr) t->storageAhead->Release();
    t->storageAhead = nullptr;
}

// The storage made ahead when it is of this device and has exactly the
// description asked for; else it is released and null returned.
d3d11::Texture2D* TakeStorageAhead(DeviceTexture* t, const d3d11::Texture2DDesc& desc) {
    d3d11::Texture2D* ahead = t->storageAhead;
    if (ahead == nullptr) return nullptr;
    // Cleared before the comparison, because the storage leaves the texture either way: returned
    // to the caller, who then owns it, or released below.
    t->storageAhead = nullptr;
    const d3d11::Texture2DDesc& a = ahead->desc;
    // An object of an earlier device cannot be used with this one. A build that wants mip levels
    // asks for another MipLevels than a page's storage has, so that storage is dropped too.
    if (t->storageAheadGeneration == g_DeviceGeneration && a.Width == desc.Width && a.Height == desc.Height &&
        a.MipLevels == desc.MipLevels && a.ArraySize == desc.ArraySize && a.Format == desc.Format &&
        a.SampleDesc.Count == desc.SampleDesc.Count && a.Usage == desc.Usage && a.BindFlags == desc.BindFlags &&
        a.CPUAccessFlags == desc.CPUAccessFlags && a.MiscFlags == desc.MiscFlags)
        return ahead;
    ahead->Release();
    return nullptr;
}

}  // namespace dx11_textures

// The callers use these pointers without testing them, so each one needs a function at all times.
// The target code puts its own in during static initialisation.
RenderTargetHooks g_RenderTargetHooks = {dx11_textures::NoSurfaceTarget, dx11_textures::NotATarget,
                                         dx11_textures::NotATarget, dx11_textures::NotATarget,
                                         dx11_textures::NothingToRemove};
// Called without a null test after a build and after a release. The name hook below may be null,
// since ReportTexture checks it.
void (*g_TextureGroupStatusHook)(int32_t) = dx11_textures::NoGroupStatus;
const char* (*g_TextureGroupNameHook)(int32_t) = dx11_textures::NoGroupName;

// Each texture enters the list at its head, and the destructor takes it out again.
DeviceTexture::DeviceTexture(uint32_t w, uint32_t h, uint32_t levels) : width(w), height(h), mipLevels(levels) {
    next = g_DeviceTextures;
    g_DeviceTextures = this;
}

DeviceTexture::~DeviceTexture() {
    // Ends any decoding ahead for these bytes. FreeTexture has already done so and nulled source;
    // this covers a texture deleted directly. The source and pixel blocks themselves are not freed
    // here.
    if (source != nullptr) ImageAhead_Drop(source);
    dx11_textures::ReleaseStorageAhead(this);
    // Walks the links rather than the nodes, so removing the head needs no case of its own.
    for (DeviceTexture** p = &g_DeviceTextures; *p != nullptr; p = &(*p)->next)
        if (*p == this) {
            *p = next;
            break;
        }
    dx11_textures::FreeGPU(gpu);
}

uint32_t GR_Surface_FormatBytesPerPixel(uint32_t format) {
    switch (format) {
        case kSurfaceRGBA8: case kSurfaceDepth: case kSurfaceR32F: return 4;
        case kSurfaceR16F: case kSurfaceRGBA4: case kSurfaceRG8: return 2;
        case kSurfaceRGBA16F: return 8;
        case kSurfaceRGBA32F: return 16;
        // Compressed formats end here as well, where a size per pixel means little; sizes for them
        // come from Surface_LevelBytes.
        default: return 1;
    }
}

bool Surface_IsBlockCompressed(uint32_t format) {
    return (format >= kSurfaceBC1 && format <= kSurfaceBC3) || format == kSurfaceBC7;
}

// Meaningful only for the block-compressed formats.
uint32_t Surface_BlockBytes(uint32_t format) { return format <= kSurfaceBC1b ? 8 : 16; }

uint64_t Surface_LevelBytes(uint32_t format, uint32_t width, uint32_t height) {
    if (Surface_IsBlockCompressed(format))
        return uint64_t((width + 3) / 4) * Surface_BlockBytes(format) * ((height + 3) / 4);
    return uint64_t(GR_Surface_FormatBytesPerPixel(format)) * width * height;
}

uint32_t Graphics::ToDXGIFormat(uint32_t format) {
    switch (format) {
        case 1: case 2: return d3d11::FORMAT_BC1_UNORM;
        case 3: case 4: return d3d11::FORMAT_BC2_UNORM;
        case 5: return d3d11::FORMAT_BC3_UNORM;
        case 6: return d3d11::FORMAT_R8G8B8A8_UNORM;
        // Typeless, so that a depth-stencil view and a shader view can be made on the same
        // texture.
        case 8: return d3d11::FORMAT_R24G8_TYPELESS;
        case 9: return d3d11::FORMAT_R16_FLOAT;
        case 10: return d3d11::FORMAT_R32_FLOAT;
        case 11: return d3d11::FORMAT_B4G4R4A4_UNORM;
        case 12: return d3d11::FORMAT_R8_UNORM;
        case 13: return d3d11::FORMAT_R8G8_UNORM;
        case 14: return d3d11::FORMAT_R16G16B16A16_FLOAT;
        case 15: return d3d11::FORMAT_R32G32B32A32_FLOAT;
        case 16: return d3d11::FORMAT_BC7_UNORM;
        // SetupD3DTexture makes nothing for an unknown format unless the texture is marked as
        // depth.
        default: return d3d11::FORMAT_UNKNOWN;
    }
}

void Graphics::SetMaxTextureSize() {
    // Without a device the limit stays as it was.
    if (GR_D3D_Device == nullptr) return;
    const uint32_t level = GR_D3D_Device->GetFeatureLevel();
    if (level >= d3d11::FEATURE_LEVEL_11_0) g_MaxTextureSize = 16384;
    else if (level >= d3d11::FEATURE_LEVEL_10_0) g_MaxTextureSize = 8192;
    else if (level >= d3d11::FEATURE_LEVEL_9_3) g_MaxTextureSize = 4096;
    else g_MaxTextureSize = 2048;
}

bool Graphics::DeviceExists() { return GR_D3D_Device != nullptr; }

// --- making textures --------------------------------------------------------------

DeviceTexture* Graphics::CreateTexture(int width, int height, int mipLevels, uint32_t flags, uint32_t format) {
    // An empty size still gives an object, 0 x 0 and without pixels. SetupD3DTexture turns such a
    // texture away, so it never gets a GPU object.
    if (width <= 0 || height <= 0) {
        auto* t = new DeviceTexture(0, 0, 0);
        t->format = format;
        return t;
    }
    // Bit 2 asks for a render target and bit 4 for depth. Plain textures are cut to the limit,
    // while targets keep the size asked for and get no mip levels.
    if ((flags & 6) == 0) {
        if (width > g_MaxTextureSize) width = g_MaxTextureSize;
        if (height > g_MaxTextureSize) height = g_MaxTextureSize;
    } else {
        mipLevels = 0;
    }
    auto* t = new DeviceTexture(uint32_t(width), uint32_t(height), uint32_t(mipLevels < 0 ? 0 : mipLevels));
    t->format = format;
    if ((flags & 2) != 0) {
        t->renderTarget = true;
        if ((flags & 4) != 0) t->flags |= kTexDepth;
    } else if ((flags & 4) != 0) {
        t->flags |= kTexDepth;
    } else {
        // Only a plain texture has CPU pixels, cleared to zero. They are also what a later rebuild
        // on a new device uploads.
        const uint64_t bytes = Surface_LevelBytes(format, t->width, t->height);
        t->pixels = static_cast<uint8_t*>(VN_ALLOC(size_t(bytes), true));
    }
    if ((flags & 32) != 0) t->flags |= kTexFileMips;
    if ((flags & 64) != 0) t->flags |= kTexKeep;
    return t;
}

DeviceTexture* Graphics::CreateTextureFromPixels(const void* pixels, size_t size, int width, int height,
                                                 TextureInfo* info, uint32_t format, uint32_t flags) {
    // Bit 0x80 is meant for this function alone and is masked off before the texture is made.
    DeviceTexture* t = Graphics::CreateTexture(width, height, 0, flags & 0x7F, format);
    if ((flags & 0x80) != 0) {
        if (t->pixels != nullptr && pixels != nullptr) {
            const uint64_t bytes = Surface_LevelBytes(format, t->width, t->height);
            // The block is taken as it is, without regard to rows, which suits compressed data.
            // The smaller of the two sizes is copied, so neither block is overrun.
            std::memcpy(t->pixels, pixels, size_t(bytes < size ? bytes : size));
        }
    } else if (pixels != nullptr) {
        Graphics::CopySurface(t, width, height, pixels, size, format);
    }
    if (info != nullptr) {
        // Reports the size after the limit, as CreateTexture has applied it to a plain texture.
        info->width = width < g_MaxTextureSize ? width : g_MaxTextureSize;
        info->height = height < g_MaxTextureSize ? height : g_MaxTextureSize;
        info->bitsPerPixel = int(GR_Surface_FormatBytesPerPixel(format) * 8);
        info->mipLevels = 0;
        info->format = format;
    }
    return t;
}

bool Graphics::CopySurface(DeviceTexture* t, int sw, int sh, const void* pixels, size_t size, uint32_t format) {
    // An empty source or destination leaves nothing to copy and counts as success.
    if (t == nullptr || t->width == 0 || t->height == 0 || sw <= 0 || sh <= 0) return true;
    if (format != t->format) {
        g_DebugConsole->Output("Graphics::CopySurface - source buffer does not match format of destination texture\n");
        return false;
    }
    const uint32_t b = GR_Surface_FormatBytesPerPixel(format);
    const uint32_t tw = t->width, th = t->height;
    const uint32_t rows = th < uint32_t(sh) ? th : uint32_t(sh);
    // Checks only the rows that will be read, but at the source's full width. The product is made
    // in 64 bits so that it cannot wrap and pass a block that is too short.
    if (pixels == nullptr || uint64_t(size) < uint64_t(rows) * b * uint32_t(sw)) {
        g_DebugConsole->Output(
            "Graphics::CopySurface - source buffer does not have enough data for specified width/height\n");
        return false;
    }
    // A texture without CPU pixels and a compressed one pass the checks and return true with
    // nothing copied.
    if (t->pixels == nullptr || Surface_IsBlockCompressed(format)) return true;
    const uint32_t cols = tw < uint32_t(sw) ? tw : uint32_t(sw);
    const auto* src = static_cast<const uint8_t*>(pixels);
    for (uint32_t y = 0; y < rows; ++y) {
        uint8_t* d = t->pixels + size_t(y) * tw * b;
        // Rows of the source and the texture have their own strides. A source 100 wide in a
        // texture 128 wide fills columns 0 to 99, and column 100 then repeats column 99.
        std::memcpy(d, src + size_t(y) * uint32_t(sw) * b, size_t(cols) * b);
        // Repeat the edge once so that filtering does not pull in blank texels.
        if (uint32_t(sw) < tw) std::memcpy(d + size_t(sw) * b, d + size_t(sw - 1) * b, b);
    }
    // The first row below the picture repeats the last one copied, and its corner pixel is
    // repeated sideways as in the rows above.
    if (uint32_t(sh) < th) {
        uint8_t* d = t->pixels + size_t(sh) * tw * b;
        std::memcpy(d, d - size_t(tw) * b, size_t(cols) * b);
        if (uint32_t(sw) < tw) std::memcpy(d + size_t(sw) * b, d + size_t(sw - 1) * b, b);
    }
    // An existing device texture gets level 0 again as a whole. Without one, the next build reads
    // the CPU pixels.
    if (t->gpu != nullptr && t->gpu->texture != nullptr && g_D3DContext != nullptr)
        g_D3DContext->UpdateSubresource(t->gpu->texture, 0, nullptr, t->pixels, tw * b, 0);
    return true;
}

// Reads only the header; the pixels are decoded at the first build. The texture keeps the pointer
// to bytes, so they must live as long as it does, and FreeTexture decides whether to free them.
DeviceTexture* Graphics::CreateTextureFromImage(const void* bytes, size_t size, TextureInfo* info, bool scale) {
    int w = 0, h = 0, mips = 0, format = kSurfaceRGBA8;
    bool ok = false;
    const ImageForm form = Image_GetForm(bytes, size);
    switch (form) {
        case IMAGE_FORM_RAW: {
            uint32_t kind = 0;
            const uint8_t* px = nullptr;
            ok = RawImage_ReadHeader(bytes, size, &w, &h, &kind, &px);
            if (kind == 1) format = kSurfaceRGBA4;
            break;
        }
        case IMAGE_FORM_PNG: ok = PNG_ReadHeader(bytes, size, &w, &h); break;
        case IMAGE_FORM_DELTA:
        case IMAGE_FORM_DELTA_COMPRESSED: ok = DeltaImage_ReadHeader(bytes, size, &w, &h); break;
        case IMAGE_FORM_GIF: ok = GIF_ReadHeader(bytes, size, &w, &h); break;
        case IMAGE_FORM_JPEG: ok = JPEG_ReadHeader(bytes, size, &w, &h); break;
        case IMAGE_FORM_DDS: ok = DDS_ReadHeader(bytes, size, &w, &h, &mips, &format); break;
        default: return nullptr;
    }
    // No texture has been made yet, so bytes still belong to the caller when this returns null.
    if (!ok || w <= 0 || h <= 0) return nullptr;
    auto* t = new DeviceTexture(uint32_t(w), uint32_t(h), uint32_t(mips > 0 ? mips : 0));
    t->format = uint32_t(format);
    t->source = static_cast<const uint8_t*>(bytes);
    t->sourceSize = size;
    // For these files mipLevels holds the full number of stored levels, base included.
    if (form == IMAGE_FORM_DDS && mips > 1) t->flags |= kTexDDSMips;
    // Raw and DDS data are never scaled while decoding, so the flag is left off for them.
    if (!scale && form != IMAGE_FORM_RAW && form != IMAGE_FORM_DDS) t->flags |= kTexNoScale;
    if (info != nullptr) {
        info->width = w;
        info->height = h;
        info->bitsPerPixel = int(GR_Surface_FormatBytesPerPixel(uint32_t(format)) * 8);
        info->mipLevels = mips;
        info->format = uint32_t(format);
    }
    return t;
}

// --- building -----------------------------------------------------------------------

void SetupD3DTexture(DeviceTexture* t, int mipMode, const uint8_t* givenPixels, int givenWidth, int givenHeight) {
    // A successful build overwrites t->gpu, so callers free the old object first. The returns on
    // the way leave t->gpu untouched.
    if (t == nullptr || GR_D3D_Device == nullptr) return;
    t->flags &= ~kTexMipsBuilt;
    // Too large a side is refused before anything is decoded, and said once.
    const uint32_t maxSide = 16384;
    // Given pixels are measured by their own size, since that is what the device texture will
    // have.
    const uint32_t checkW = givenPixels != nullptr ? uint32_t(givenWidth) : t->width;
    const uint32_t checkH = givenPixels != nullptr ? uint32_t(givenHeight) : t->height;
    if (checkW > maxSide || checkH > maxSide) {
        if (!t->oversizeReported)
            g_DebugConsole->Output(
                "Attempting to create a texture of size %d x %d in SetupD3DTexture, this is bigger than the maximum "
                "allowable dimension (%d)\n",
                int(t->width), int(t->height), int(maxSide));
        t->oversizeReported = true;
        return;
    }
    if (t->width == 0 || t->height == 0) return;

    dx11_textures::Decoded d;
    // Given pixels win over the source, and the source over CPU pixels. With none of the three the
    // texture is made without contents, as a render target is.
    if (givenPixels != nullptr) {
        d.pixels = givenPixels;
        d.width = givenWidth;
        d.height = givenHeight;
        d.bytes = size_t(Surface_LevelBytes(t->format, uint32_t(givenWidth), uint32_t(givenHeight)));
    } else if (t->source != nullptr) {
        dx11_textures::DecodeSource(t, &d);
    } else if (t->pixels != nullptr) {
        d.pixels = t->pixels;
        d.width = int(t->width);
        d.height = int(t->height);
        d.bytes = size_t(Surface_LevelBytes(t->format, t->width, t->height));
    }
    uint32_t w = t->width, h = t->height;
    if (d.pixels != nullptr && d.width > 0 && d.height > 0) {
        // The decoded size can differ from the header's, so it is checked again before any device
        // call.
        if (uint32_t(d.width) > maxSide || uint32_t(d.height) > maxSide) {
            d.Release();
            return;
        }
        w = uint32_t(d.width);
        h = uint32_t(d.height);
        // A decoded image may be smaller than its header said (global scale).
        if (t->source != nullptr && givenPixels == nullptr) {
            t->width = w;
            t->height = h;
        }
    } else {
        d.pixels = nullptr;
    }
    // Short data never reach the device.
    if (d.pixels != nullptr && d.bytes < Surface_LevelBytes(t->format, w, h)) {
        d.Release();
        d.pixels = nullptr;
        // An image that decoded too short is not built at all. Without a source the build goes on
        // with empty storage.
        if (t->source != nullptr) return;
    }

    const d3d11::Format dxFormat = d3d11::Format(Graphics::ToDXGIFormat(t->format));
    // Depth textures get past this because their branch below picks its own format.
    if (dxFormat == d3d11::FORMAT_UNKNOWN && (t->flags & kTexDepth) == 0) {
        d.Release();
        return;
    }
    // Kept apart from t until the texture exists, so a failed build leaves nothing half made on
    // it.
    auto* g = new GPUTexture{};
    g->format = dxFormat;
    d3d11::Texture2DDesc desc{};
    desc.Width = w;
    desc.Height = h;
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = dxFormat;
    desc.SampleDesc = {1, 0};
    desc.Usage = d3d11::USAGE_DEFAULT;
    desc.BindFlags = d3d11::BIND_SHADER_RESOURCE;

    // Only RGBA8 built from pixels gains this flag here. It stays on the texture, and
    // MakeTextureResident reads it to decide whether asking for mips can lead to a rebuild.
    if (t->format == kSurfaceRGBA8 && d.pixels != nullptr) t->flags |= kTexMipsAllowed;
    uint32_t levels = 1;
    // Mode 1 asks for mips on any texture that may have them and mode 2 only on those flagged
    // kTexFileMips. Modes 0 and -1 keep a single level.
    if ((t->flags & kTexMipsAllowed) != 0 && (mipMode == 1 || (mipMode == 2 && (t->flags & kTexFileMips) != 0))) {
        levels = 1;
        // One level for each halving of the longer side: 256 x 64 gives 9. Here mipLevels counts
        // levels beyond the base, so a value of 3 limits this to 4.
        for (uint32_t m = w > h ? w : h; m > 1; m >>= 1) ++levels;
        if (t->mipLevels > 0 && levels > t->mipLevels + 1) levels = t->mipLevels + 1;
    }
    if ((t->flags & kTexDDSMips) != 0) levels = t->mipLevels > 1 ? t->mipLevels : 1;
    desc.MipLevels = levels;

    const bool depth = (t->flags & kTexDepth) != 0;
    // A render target that is given pixels is built as an ordinary texture, without a target view.
    const bool target = t->renderTarget && d.pixels == nullptr;
    uint32_t samples = 1;
    if (target && g_AALevel > 1) {
        const d3d11::Format askFormat = depth ? d3d11::FORMAT_D24_UNORM_S8_UINT : dxFormat;
        uint32_t quality = 0;
        GR_CHECK(GR_D3D_Device->CheckMultisampleQualityLevels(askFormat, g_AALevel, &quality),
                 "GR_D3D_Device->CheckMultisampleQualityLevels");
        // Zero quality levels mean that the device cannot do this sample count with the format,
        // and the target stays single-sampled.
        if (quality >= 1) samples = g_AALevel;
    }
    // CreateScreenTexture reads this for its depth buffer, and the depth functions refuse a
    // texture with more than one sample.
    t->samples = samples;

    if (depth) {
        desc.Format = d3d11::FORMAT_R24G8_TYPELESS;
        g->format = desc.Format;
        desc.MipLevels = 1;
        if (samples > 1) {
            // A multisampled depth target is not sampled here.
            desc.SampleDesc = {samples, 0};
            desc.BindFlags = d3d11::BIND_DEPTH_STENCIL;
            g->flags |= kGPUMultisampled;
        } else {
            desc.BindFlags = d3d11::BIND_SHADER_RESOURCE | d3d11::BIND_DEPTH_STENCIL;
        }
        GR_CHECK(GR_D3D_Device->CreateTexture2D(&desc, nullptr, &g->texture), "GR_D3D_Device->CreateTexture2D");
        if (g->texture != nullptr) {
            GR_CHECK(GR_D3D_Device->CreateDepthStencilView(g->texture, &g->depth),
                     "GR_D3D_Device->CreateDepthStencilView");
            // A multisampled depth texture gets no shader view, so SetStageTexture binds white in
            // its place.
            if (samples == 1)
                GR_CHECK(GR_D3D_Device->CreateShaderResourceView(g->texture, &g->view),
                         "GR_D3D_Device->CreateShaderResourceView");
        }
    } else {
        if (target) {
            if (samples > 1) {
                // A multisampled colour target has two textures: this one is drawn into, and the
                // single-sampled g->texture receives the resolve and is the one sampled.
                d3d11::Texture2DDesc ms = desc;
                ms.SampleDesc = {samples, 0};
                ms.BindFlags = d3d11::BIND_RENDER_TARGET;
                GR_CHECK(GR_D3D_Device->CreateTexture2D(&ms, nullptr, &g->multisample),
                         "GR_D3D_Device->CreateTexture2D");
                g->flags |= kGPUMultisampled;
            } else {
                desc.BindFlags |= d3d11::BIND_RENDER_TARGET;
            }
        }
        // Storage made ahead: a page's, or the back buffer's for the screen.
        if (g->multisample == nullptr) g->texture = dx11_textures::TakeStorageAhead(t, desc);
        // Nothing fitting was made ahead, or the target is multisampled: create fresh storage.
        if (g->texture == nullptr)
            GR_CHECK(GR_D3D_Device->CreateTexture2D(&desc, nullptr, &g->texture), "GR_D3D_Device->CreateTexture2D");
        if (g->texture != nullptr && d.pixels != nullptr) {
            const uint32_t pitch = dx11_textures::UploadPitch(t->format, w);
            g_D3DContext->UpdateSubresource(g->texture, 0, nullptr, d.pixels, pitch, 0);
            // Asks the texture itself how many levels it has, since that is what the uploads have
            // to match.
            const uint32_t built = g->texture->desc.MipLevels;
            if (built >= 2 && (t->flags & kTexDDSMips) != 0) {
                // Stored levels follow one another, smallest last.
                uint64_t at = Surface_LevelBytes(t->format, w, h);
                uint32_t lw = w, lh = h;
                for (uint32_t level = 1; level < built; ++level) {
                    lw = (lw + 1) / 2;
                    lh = (lh + 1) / 2;
                    const uint64_t bytes = Surface_LevelBytes(t->format, lw, lh);
                    // Stops at the first level the file does not hold completely, so nothing is
                    // read past the decoded data.
                    if (at + bytes > d.bytes) break;
                    g_D3DContext->UpdateSubresource(g->texture, level, nullptr, d.pixels + at,
                                                    dx11_textures::UploadPitch(t->format, lw), 0);
                    at += bytes;
                }
                t->flags |= kTexMipsBuilt;
            } else if (built >= 2) {
                dx11_textures::BuildMipChain(g->texture, d.pixels, w, h, built);
                t->flags |= kTexMipsBuilt;
            }
        }
        if (g->texture != nullptr) {
            GR_CHECK(GR_D3D_Device->CreateShaderResourceView(g->texture, &g->view),
                     "GR_D3D_Device->CreateShaderResourceView");
            if (target) {
                // Drawing goes to the multisampled texture when there is one, while the shader
                // view above is on the plain texture in both cases.
                d3d11::Texture2D* on = g->multisample != nullptr ? g->multisample : g->texture;
                GR_CHECK(GR_D3D_Device->CreateRenderTargetView(on, &g->target),
                         "GR_D3D_Device->CreateRenderTargetView");
            }
        }
    }
    // Comes after the last upload, because d.pixels may lie in the memory this gives back.
    d.Release();
    if (g->texture == nullptr) {
        dx11_textures::FreeGPU(g);
        return;
    }
    // Marks which device the object belongs to, so that it is seen as outdated once the generation
    // moves on.
    g->generation = g_DeviceGeneration;
    ++g_DeviceTextureBuilds;
    t->gpu = g;
    t->flags |= kTexResident;
    if (TextureDebug_Messages()) Texture_ReportUnpacked(t);
    // Tells the group code that this texture is now on the device. ReleaseTextureResources makes
    // the same call when it leaves.
    g_TextureGroupStatusHook(t->textureId);
}

void Graphics::MakeTextureResident(DeviceTexture* t, bool resolve, int mode, const uint8_t* pixels, int width,
                                   int height) {
    if (t == nullptr) return;
    const uint32_t f = t->flags;
    // A texture never built, or built for an earlier device, is rebuilt in any mode. The modes
    // below matter only for a current one.
    bool rebuild = t->gpu == nullptr || t->gpu->generation != g_DeviceGeneration;
    if (!rebuild) {
        switch (mode) {
            // Mode 0 wants no mips, so only a texture that has them is rebuilt.
            case 0: rebuild = (f & kTexMipsBuilt) != 0; break;
            // Mode 1 wants mips, but a texture that is not allowed them stays as it is instead of
            // being rebuilt for nothing.
            case 1: rebuild = (f & kTexMipsBuilt) == 0 && (f & kTexMipsAllowed) != 0; break;
            case 2:
                // Mode 2 works both ways: it adds mips where the file flag asks for them and drops
                // them where neither the file flag nor stored levels justify them.
                rebuild = ((f & kTexFileMips) != 0 && (f & kTexMipsBuilt) == 0) ||
                          ((f & kTexMipsBuilt) != 0 && (f & (kTexFileMips | kTexDDSMips)) == 0);
                break;
            default: break;
        }
    }
    if (rebuild) {
        // SetupD3DTexture writes over the pointer, so the old objects must be released first.
        dx11_textures::FreeGPU(t->gpu);
        // The build takes storage made ahead when it fits; storage left (the
        // build failed or stopped early) would never be used.
        struct ReleaseLeftStorage {
            DeviceTexture* t;
            ~ReleaseLeftStorage() { dx11_textures::ReleaseStorageAhead(t); }
        } releaseLeft{t};
        if (dx11_textures::g_countStartUp) {
            const auto start = std::chrono::steady_clock::now();
            SetupD3DTexture(t, mode, pixels, width, height);
            dx11_textures::g_startUpTimes.texturesMade += 1;
            dx11_textures::g_startUpTimes.textureMs +=
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        } else {
            SetupD3DTexture(t, mode, pixels, width, height);
        }
    }
    GPUTexture* g = t->gpu;
    // Both flags are needed: the texture has a multisampled twin, and that twin was bound for
    // drawing since the last resolve. EntryViews sets the pending flag when it binds a target.
    if (resolve && g != nullptr && (g->flags & (kGPUResolvePending | kGPUMultisampled)) ==
                                       (kGPUResolvePending | kGPUMultisampled)) {
        if (g->multisample != nullptr && g_D3DContext != nullptr)
            g_D3DContext->ResolveSubresource(g->texture, 0, g->multisample, 0, d3d11::Format(g->format));
        g->flags &= ~kGPUResolvePending;
    }
}

void Graphics::CountStartUpTextureTimes(bool on) {
    dx11_textures::g_countStartUp = on;
    // Turning counting on starts from zero. Turning it off leaves the totals for
    // GetStartUpTextureTimes.
    if (on) dx11_textures::g_startUpTimes = {};
}

Graphics::StartUpTextureTimes Graphics::GetStartUpTextureTimes() { return dx11_textures::g_startUpTimes; }

void Graphics::PrefetchTexture(DeviceTexture* t) {
    // Uses the mip mode of stage 0, so that a later bind there under the same state finds the
    // texture ready.
    Graphics::MakeTextureResident(t, false, int(RenderStateManager::GetSamplerState(0, 9)));
}

void Graphics::PrepareTextureStorage(DeviceTexture* t) {
    // Only a texture not yet built, with a source and no storage waiting, has use for this.
    if (t == nullptr || t->gpu != nullptr || t->storageAhead != nullptr || t->source == nullptr ||
        GR_D3D_Device == nullptr || g_D3DContext == nullptr)
        return;
    // The description below fits only a plain RGBA8 page, so targets, depth, stored mips and forms
    // other than PNG are left to the normal build.
    if (t->format != kSurfaceRGBA8 || t->renderTarget || (t->flags & (kTexDepth | kTexDDSMips)) != 0 ||
        t->width == 0 || t->height == 0 || t->width > 16384 || t->height > 16384 ||
        Image_GetForm(t->source, t->sourceSize) != IMAGE_FORM_PNG)
        return;
    // As SetupD3DTexture describes a page without mips.
    d3d11::Texture2DDesc desc{};
    // Must agree with the later build in each field TakeStorageAhead compares. A page that shrinks
    // while decoding, or is built with mips, will not match and gets new storage.
    desc.Width = t->width;
    desc.Height = t->height;
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = d3d11::FORMAT_R8G8B8A8_UNORM;
    desc.SampleDesc = {1, 0};
    desc.Usage = d3d11::USAGE_DEFAULT;
    desc.BindFlags = d3d11::BIND_SHADER_RESOURCE;
    d3d11::Texture2D* storage = nullptr;
    // A failure is not reported, because the normal build simply creates the texture itself.
    if (d3d11::Failed(GR_D3D_Device->CreateTexture2D(&desc, nullptr, &storage)) || storage == nullptr) return;
    t->storageAhead = storage;
    t->storageAheadGeneration = g_DeviceGeneration;
}

void Graphics::PrepareDecodedPageStorage() {
    if (GR_D3D_Device == nullptr || g_D3DContext == nullptr) return;
    bool made = false;
    for (DeviceTexture* t = g_DeviceTextures; t != nullptr; t = t->next) {
        // Looks for pages whose pixels are already decoded or on their way according to
        // ImageAhead_Holds, and passes over those that have storage or are built.
        if (t->gpu != nullptr || t->storageAhead != nullptr || t->source == nullptr ||
            !ImageAhead_Holds(t->source, t->sourceSize))
            continue;
        Graphics::PrepareTextureStorage(t);
        made = made || t->storageAhead != nullptr;
    }
    // The driver may hold the calls until its next wait; flushed, it makes
    // the storage on its own thread now.
    if (made) g_D3DContext->Flush();
}

void Graphics::BuildTextureFromPixels(DeviceTexture* t, const uint8_t* pixels, int width, int height) {
    if (t == nullptr) return;
    // Always builds anew, whatever is there. The given pixels are not kept, so a later rebuild
    // starts from the texture's own source or CPU pixels.
    dx11_textures::FreeGPU(t->gpu);
    SetupD3DTexture(t, int(RenderStateManager::GetSamplerState(0, 9)), pixels, width, height);
}

// --- binding ------------------------------------------------------------------------

namespace dx11_textures {
void BindView(uint32_t stage, d3d11::ShaderResourceView* view) {
    // A null view is allowed and leaves the stage with nothing bound.
    g_D3DContext->PSSetShaderResources(stage, 1, &view);
    ++g_Batch.textureBinds;
}
d3d11::ShaderResourceView* WhiteView() {
    if (g_WhiteDeviceTexture == nullptr) return nullptr;
    Graphics::MakeTextureResident(g_WhiteDeviceTexture, true, -1);
    // Null when the white texture is missing or could not be built; the stages are then left
    // empty.
    return g_WhiteDeviceTexture->gpu != nullptr ? g_WhiteDeviceTexture->gpu->view : nullptr;
}
}  // namespace dx11_textures

void Graphics::SetTexture(uint32_t stage, void* texture) {
    // The state manager records the texture first, and then the device stage is set.
    RenderStateManager::SetTexture(stage, texture);
    Graphics::SetStageTexture(stage, texture, false);
}

void Graphics::SetStageTexture(uint32_t stage, void* handle, bool force) {
    // There are eight stages, and both the table and the pending sampler bits are indexed by this
    // number.
    if (stage > 7) return;
    auto* t = static_cast<DeviceTexture*>(handle);
    if (!force) {
        // Skipping is right even for surfaces: EntryViews takes a texture off its stages when it
        // becomes a target, so it goes through the full bind, with its resolve, when it is next
        // sampled.
        if (t != nullptr && g_StageBoundTextures[stage] == t) return;
        if (t != nullptr && g_RenderTargetHooks.surfaceIsTarget()) {
            // A texture cannot be drawn into and sampled at once. The request is dropped and the
            // stage keeps what it had.
            if (g_RenderTargetHooks.isCurrentDepthTarget(t)) {
                g_DebugConsole->Output("Trying to set texture that is also bound as depth buffer - bailing...\n");
                return;
            }
            if (g_RenderTargetHooks.isCurrentColourTarget(t)) {
                g_DebugConsole->Output("Trying to set texture that is also bound as surface - bailing...\n");
                return;
            }
        }
    }
    if (g_D3DContext == nullptr || GR_D3D_Device == nullptr) return;
    if (t == nullptr) {
        g_StageBoundTextures[stage] = nullptr;
        dx11_textures::BindView(stage, dx11_textures::WhiteView());
        return;
    }
    // Going from no texture to one marks the stage's sampler for renewal; stage 3 sets 0x0010 <<
    // 3, or 0x0080. The test has to come before the slot is overwritten.
    if (g_StageBoundTextures[stage] == nullptr) g_StateManager.pending |= kPendingSampler0 << stage;
    g_StageBoundTextures[stage] = t;
    // Builds the texture if needed, in the mip mode of this stage, and resolves pending drawing so
    // that the shader sees finished pixels.
    Graphics::MakeTextureResident(t, true, int(RenderStateManager::GetSamplerState(stage, 9)));
    if (t->gpu == nullptr || t->gpu->view == nullptr) {
        // The slot is emptied so that the next request for this texture is tried again instead of
        // being skipped as already bound.
        g_StageBoundTextures[stage] = nullptr;
        dx11_textures::BindView(stage, dx11_textures::WhiteView());
        return;
    }
    dx11_textures::BindView(stage, t->gpu->view);
}

void Graphics::BindWhiteTexture() {
    if (g_D3DContext == nullptr) return;
    d3d11::ShaderResourceView* v = dx11_textures::WhiteView();
    for (uint32_t s = 0; s < 8; ++s) {
        // Null in the table, so that any texture asked for next counts as a change and is bound.
        g_StageBoundTextures[s] = nullptr;
        dx11_textures::BindView(s, v);
    }
}

// --- releasing and freeing ----------------------------------------------------------

namespace dx11_textures {
void Unbind(DeviceTexture* t) {
    RenderStateManager::ForgetTexture(t);
    for (uint32_t s = 0; s < 8; ++s)
        if (g_StageBoundTextures[s] == t) {
            g_StageBoundTextures[s] = nullptr;
            // Binds nothing, not white: the view must not stay on the stage once its texture is
            // released.
            if (g_D3DContext != nullptr) BindView(s, nullptr);
        }
}
}  // namespace dx11_textures

// Frees the device objects but keeps the source and pixels, so the texture can be built again when
// next needed.
void Graphics::ReleaseTextureResources(DeviceTexture* t) {
    if (t == nullptr) return;
    dx11_textures::FreeGPU(t->gpu);
    // The flag makes the report and the group hook run once for each stay on the device, even if
    // this is called again.
    if ((t->flags & kTexResident) != 0) {
        t->flags &= ~kTexResident;
        if (TextureDebug_Messages()) Texture_ReportFlushed(t);
        g_TextureGroupStatusHook(t->textureId);
    }
}

void Graphics::FlushTexture(DeviceTexture* t) {
    if (t == nullptr) return;
    // Batch, target stack and stages let go of the texture before its objects are released. The
    // state manager is not told, since the DeviceTexture itself lives on.
    Graphics::ForgetBatchTexture(t);
    g_RenderTargetHooks.removeFromStack(t);
    for (uint32_t s = 0; s < 8; ++s)
        if (g_StageBoundTextures[s] == t) {
            g_StageBoundTextures[s] = nullptr;
            if (g_D3DContext != nullptr) dx11_textures::BindView(s, nullptr);
        }
    Graphics::ReleaseTextureResources(t);
}

void Graphics::FreeTexture(DeviceTexture* t) {
    if (t == nullptr) return;
    RenderStateManager::ForgetTexture(t);
    Graphics::ForgetBatchTexture(t);
    // A surface still on the stack as a colour target is refused, and t stays valid and allocated.
    // The screen texture is let through, as it normally stands in the base entry.
    if (t != g_ScreenDeviceTexture && g_RenderTargetHooks.isAnyColourTarget(t)) {
        Error_RaiseText("Cannot free this surface - call surface_reset_target before calling surface_free\n");
        return;
    }
    // Clears depth entries too, which the test above does not look at.
    g_RenderTargetHooks.removeFromStack(t);
    dx11_textures::Unbind(t);
    Graphics::ReleaseTextureResources(t);
    // Decoding ahead lets go of the bytes before the next step may free them.
    if (t->source != nullptr) ImageAhead_Drop(t->source);
    // Bytes inside the game file or among the embedded images belong to those blocks. Anything
    // else was handed over with the texture and is freed here.
    if (t->source != nullptr && !Wad_ContainsPointer(t->source) && !EmbeddedImages_Contains(t->source))
        VN_FREE(const_cast<uint8_t*>(t->source));
    // Nulled so that the destructor does not drop the same source again.
    t->source = nullptr;
    VN_FREE(t->pixels);
    t->pixels = nullptr;
    delete t;
}

void Graphics::PreloadTexture(DeviceTexture*) {}
void Graphics::SetTexturePriority(DeviceTexture*, int) {}

// --- the white and screen textures ----------------------------------------------------

void Graphics::CreateWhiteTexture() {
    // An existing white texture is kept; RecreateDefaultTextures frees it first when a new one is
    // wanted.
    if (g_WhiteDeviceTexture != nullptr) return;
    g_WhiteDeviceTexture = Graphics::CreateTexture(16, 16, 0, 0, kSurfaceRGBA8);
    // All bytes 0xFF make opaque white. The pixels stay in memory, so the texture can be rebuilt
    // after a change of device.
    if (g_WhiteDeviceTexture->pixels != nullptr) std::memset(g_WhiteDeviceTexture->pixels, 0xFF, 16 * 16 * 4);
    Graphics::MakeTextureResident(g_WhiteDeviceTexture, false, -1);
}

namespace dx11_textures {
void FreeScreenDepth() {
    ReleaseObject(g_ScreenDepthView);
    ReleaseObject(g_ScreenDepth);
}
void FreeOne(DeviceTexture*& t) {
    if (t == nullptr) return;
    Graphics::FreeTexture(t);
    t = nullptr;
}
}  // namespace dx11_textures

namespace dx11_textures {
// The screen texture is the window's client size (the back buffer), at least
// 1 x 1, whatever the drawing size: the frame's window-space passes lay out in
// back-buffer pixels and the texture is copied 1:1 onto the back buffer.
// Before a swap chain exists the render size stands in.
void ScreenTextureSize(int* w, int* h) {
    if (g_BackBufferWidth > 0 && g_BackBufferHeight > 0) {
        *w = int(g_BackBufferWidth);
        *h = int(g_BackBufferHeight);
    } else {
        Graphics::GetRenderSize(w, h);
    }
    // A window without area would give a size of 0, for which CreateTexture makes no usable
    // texture.
    if (*w < 1) *w = 1;
    if (*h < 1) *h = 1;
}
// A single-sampled screen texture of the back buffer's size is put over the
// back buffer's storage, so that the frame's copy onto the back buffer has
// nothing left to do. The back buffer's alias is offered as the texture's
// storage before the texture is made (so that no storage of its own is made
// and dropped: megabytes the rasteriser clears, at start-up and at every
// resize), and taken where the texture is single-sampled.
void OfferBackBuffer(DeviceTexture* t, int w, int h) {
    if (t == nullptr || t->storageAhead != nullptr || g_BackBuffer == nullptr || GR_D3D_Device == nullptr) return;
    const d3d11::Texture2DDesc& b = g_BackBuffer->desc;
    // The alias is only right when the back buffer has the size of both the screen texture and the
    // swap chain. Otherwise the screen gets storage of its own.
    if (b.Width != uint32_t(w) || b.Height != uint32_t(h) || b.Width != g_SwapChainWidth ||
        b.Height != g_SwapChainHeight)
        return;
    const d3d11::Format format = d3d11::Format(Graphics::ToDXGIFormat(t->format));
    d3d11::Texture2D* alias = nullptr;
    if (d3d11::Failed(GR_D3D_Device->CreateTextureAlias(g_BackBuffer, format, &alias)) || alias == nullptr) return;
    // The texture now owns the alias. The build takes it if the description matches, and
    // MakeTextureResident releases it if not.
    t->storageAhead = alias;
    t->storageAheadGeneration = g_DeviceGeneration;
}
// The screen made over the offered alias starts cleared to zero, as a
// texture of its own does.
void ShareBackBuffer(const GPUTexture* g) {
    // storageOf shows whether the build really took the alias. A multisampled screen, or one with
    // its own storage, stops here and g_ScreenOnBackBuffer stays null.
    if (g == nullptr || g->texture == nullptr || g->texture->storageOf != g_BackBuffer || g_BackBuffer == nullptr ||
        g->target == nullptr || g_D3DContext == nullptr)
        return;
    const float zero[4] = {0, 0, 0, 0};
    g_D3DContext->ClearRenderTargetView(g->target, zero);
    g_ScreenOnBackBuffer = g_BackBuffer;
}
}  // namespace dx11_textures

void Graphics::CreateScreenTexture() {
    if (GR_D3D_Device == nullptr) return;
    int w = 0, h = 0;
    dx11_textures::ScreenTextureSize(&w, &h);
    // 2 makes it a render target and 64 sets kTexKeep. A target has no CPU pixels and is not cut
    // to the size limit.
    g_ScreenDeviceTexture = Graphics::CreateTexture(w, h, 0, 2 | 64, kSurfaceRGBA8);
    // Must come before the build, which is the moment storage made ahead is taken or dropped.
    dx11_textures::OfferBackBuffer(g_ScreenDeviceTexture, w, h);
    Graphics::MakeTextureResident(g_ScreenDeviceTexture, false, -1);
    GPUTexture* g = g_ScreenDeviceTexture->gpu;
    dx11_textures::ShareBackBuffer(g);
    // Borrowed pointers, null when the build failed. Graphics_EnsureScreenTexture tests the views
    // for that.
    g_ScreenTexture = g != nullptr ? g->texture : nullptr;
    g_ScreenTextureRTV = g != nullptr ? g->target : nullptr;
    g_ScreenTextureSRV = g != nullptr ? g->view : nullptr;
    d3d11::Texture2DDesc d{};
    d.Width = uint32_t(w);
    d.Height = uint32_t(h);
    d.MipLevels = d.ArraySize = 1;
    d.Format = d3d11::FORMAT_D24_UNORM_S8_UINT;
    // Direct3D 11 needs colour and depth targets bound together to have the same sample count, so
    // this follows what the colour build really got.
    d.SampleDesc = {g_ScreenDeviceTexture->samples, 0};
    d.BindFlags = d3d11::BIND_DEPTH_STENCIL;
    GR_CHECK(GR_D3D_Device->CreateTexture2D(&d, nullptr, &g_ScreenDepth), "GR_D3D_Device->CreateTexture2D");
    if (g_ScreenDepth != nullptr)
        GR_CHECK(GR_D3D_Device->CreateDepthStencilView(g_ScreenDepth, &g_ScreenDepthView),
                 "GR_D3D_Device->CreateDepthStencilView");
}

void Graphics::RecreateScreenTexture() {
    Graphics_FreeScreenTexture();
    Graphics::CreateScreenTexture();
}

void Graphics::RecreateDefaultTextures() {
    Graphics::FreeDefaultTextures();
    Graphics::CreateWhiteTexture();
    Graphics::CreateScreenTexture();
}

void Graphics::FreeDefaultTextures() {
    // A new device starts with nothing bound.
    for (DeviceTexture*& s : g_StageBoundTextures) s = nullptr;
    dx11_textures::FreeOne(g_WhiteDeviceTexture);
    Graphics_FreeScreenTexture();
}

void Graphics_FreeScreenTexture() {
    // Takes the screen's views off the output before their objects are released.
    if (g_D3DContext != nullptr && g_ScreenTextureRTV != nullptr &&
        (g_D3DContext->m_rtv == g_ScreenTextureRTV || g_D3DContext->m_dsv == g_ScreenDepthView))
        g_D3DContext->OMSetRenderTargets(0, nullptr, nullptr);
    // These are borrowed, so they are only nulled here; FreeOne releases the objects behind them.
    g_ScreenTexture = nullptr;
    g_ScreenTextureRTV = nullptr;
    g_ScreenTextureSRV = nullptr;
    g_ScreenOnBackBuffer = nullptr;
    dx11_textures::FreeOne(g_ScreenDeviceTexture);
    dx11_textures::FreeScreenDepth();
}

bool Graphics_EnsureScreenTexture() {
    if (GR_D3D_Device == nullptr) return false;
    int w = 0, h = 0;
    dx11_textures::ScreenTextureSize(&w, &h);
    DeviceTexture* s = g_ScreenDeviceTexture;
    // Rebuilds when the size, the device or the depth buffer no longer fits, or when the screen
    // lies over a back buffer that has since been replaced. A screen with its own storage skips
    // that last test.
    const bool current = s != nullptr && s->width == uint32_t(w) && s->height == uint32_t(h) && s->gpu != nullptr &&
                         s->gpu->generation == g_DeviceGeneration && g_ScreenDepth != nullptr &&
                         (g_ScreenOnBackBuffer == nullptr || g_ScreenOnBackBuffer == g_BackBuffer);
    if (!current) Graphics::RecreateScreenTexture();
    return g_ScreenTextureRTV != nullptr && g_ScreenTextureSRV != nullptr;
}

// --- texture debug messages ---------------------------------------------------------

namespace dx11_textures {

void ReportTexture(const DeviceTexture* t, const char* what) {
    // An id of -1 marks a texture that is not reported at all.
    if (t == nullptr || t->textureId == -1 || !TextureDebug_Messages()) return;
    const char* group = g_TextureGroupNameHook != nullptr ? g_TextureGroupNameHook(t->textureId) : nullptr;
    if (group != nullptr) {
        g_DebugConsole->Output("Texture %s - Group: \"%s\", Texture ID: %d, Width: %d, Height %d\n", what, group,
                               t->textureId, int(t->width), int(t->height));
    } else if (g_TextureDebugLevel > 1) {
        g_DebugConsole->Output("Texture %s - Group: None, Texture ID: %d, Width: %d, Height %d\n", what,
                               t->textureId, int(t->width), int(t->height));
    }
}

}  // namespace dx11_textures

void Texture_ReportUnpacked(const DeviceTexture* texture) { dx11_textures::ReportTexture(texture, "unpacked"); }
void Texture_ReportFlushed(const DeviceTexture* texture) { dx11_textures::ReportTexture(texture, "flushed"); }
