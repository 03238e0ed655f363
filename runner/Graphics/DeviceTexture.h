// Device textures: one per texture, holding the image's format and size, its
// encoded source bytes or CPU pixels, and the device objects built from them
// on first use. Textures are rebuilt when the device was re-created or when
// the mip mode of the stage they are bound to asks for other levels.
//
// Main thread only. No platform header: device objects are forward-declared.
#pragma once

#include <cstddef>
#include <cstdint>

namespace d3d11 {
class Texture2D;
class ShaderResourceView;
class RenderTargetView;
class DepthStencilView;
}  // namespace d3d11

// Surface format codes.
enum SurfaceFormat : uint32_t {
    kSurfaceBC1 = 1, kSurfaceBC1b = 2, kSurfaceBC2 = 3, kSurfaceBC2b = 4, kSurfaceBC3 = 5,
    kSurfaceRGBA8 = 6, kSurfaceNone = 7, kSurfaceDepth = 8, kSurfaceR16F = 9, kSurfaceR32F = 10,
    kSurfaceRGBA4 = 11, kSurfaceR8 = 12, kSurfaceRG8 = 13, kSurfaceRGBA16F = 14, kSurfaceRGBA32F = 15,
    kSurfaceBC7 = 16,
};

// DeviceTexture flags.
constexpr uint32_t kTexNoScale = 0x2;         // made without the scale flag
constexpr uint32_t kTexFileMips = 0x10;       // the game file gives mip levels
constexpr uint32_t kTexMipsBuilt = 0x20;
constexpr uint32_t kTexMipsAllowed = 0x40;    // 32-bit RGBA with pixel data
constexpr uint32_t kTexResident = 0x80;
constexpr uint32_t kTexKeep = 0x100;          // kept by draw_texture_flush
constexpr uint32_t kTexDepth = 0x200;
constexpr uint32_t kTexDDSMips = 0x400;
constexpr uint32_t kTexSurfaceMark = 0x800;

// GPUTexture flags.
constexpr uint32_t kGPUResolvePending = 0x1;
constexpr uint32_t kGPUMultisampled = 0x2;

struct GPUTexture {
    uint32_t format;  // the device format
    d3d11::Texture2D* texture;
    d3d11::ShaderResourceView* view;
    d3d11::Texture2D* multisample;
    d3d11::RenderTargetView* target;
    d3d11::DepthStencilView* depth;
    uint32_t generation;
    uint32_t flags;
};

struct DeviceTexture {
    DeviceTexture(uint32_t width, uint32_t height, uint32_t mipLevels);
    ~DeviceTexture();
    DeviceTexture(const DeviceTexture&) = delete;
    DeviceTexture& operator=(const DeviceTexture&) = delete;

    uint32_t format = kSurfaceRGBA8;
    uint32_t width, height;
    uint32_t mipLevels;
    int32_t textureId = -1;
    uint32_t samples = 1;
    uint32_t flags = 0;
    GPUTexture* gpu = nullptr;
    uint8_t* pixels = nullptr;
    const uint8_t* source = nullptr;
    size_t sourceSize = 0;
    DeviceTexture* next = nullptr;
    bool renderTarget = false;      // made with creation flag 2
    bool oversizeReported = false;  // the too-large message was given
    // Device storage made ahead of the first upload (PrepareTextureStorage),
    // for the device generation it was made on.
    d3d11::Texture2D* storageAhead = nullptr;
    uint32_t storageAheadGeneration = 0;
};

// The head of the list of all device textures (newest first).
extern DeviceTexture* g_DeviceTextures;
// Device-object builds so far (statistics).
extern uint64_t g_DeviceTextureBuilds;
// The device generation: increased each time the device is (re)created.
extern uint32_t g_DeviceGeneration;
// The largest texture side allowed on the device.
extern int g_MaxTextureSize;
// The multisample count asked for render targets (0: none).
extern uint32_t g_RenderTargetSamples;
// The texture loader's debug-message level (texture_debug_messages): at 1
// and above the loads, unpacks and flushes are logged, at 2 and above also
// the unpacks of pages that belong to no group.
extern int g_TextureDebugLevel;
inline bool TextureDebug_Messages() { return g_TextureDebugLevel >= 1; }
// The debug-console lines when a texture is made resident or flushed, while
// the messages are on.
void Texture_ReportUnpacked(const DeviceTexture* texture);
void Texture_ReportFlushed(const DeviceTexture* texture);
extern DeviceTexture* g_WhiteDeviceTexture;
extern DeviceTexture* g_ScreenDeviceTexture;
// The device textures bound to the eight stages.
extern DeviceTexture* g_StageBoundTextures[8];

// Bytes per pixel by surface format (the block rule's formats give 1).
uint32_t GR_Surface_FormatBytesPerPixel(uint32_t format);
bool Surface_IsBlockCompressed(uint32_t format);
// Bytes of one 4 x 4 block: 8 for BC1, 16 for BC2, BC3 and BC7.
uint32_t Surface_BlockBytes(uint32_t format);
// Bytes of a w x h level in the format: whole blocks for block-compressed
// formats, else bytes per pixel x w x h.
uint64_t Surface_LevelBytes(uint32_t format, uint32_t width, uint32_t height);

// Info a texture made from pixels or an image reports.
struct TextureInfo {
    int width, height;
    int bitsPerPixel;
    int mipLevels;
    uint32_t format;
};

// Hooks of the render-target stack (surfaces): whether a surface is the
// target, and whether a texture is a colour or depth target of the current
// entry or of any entry; removing a texture from every entry. Safe defaults:
// no surface is ever a target.
struct RenderTargetHooks {
    bool (*surfaceIsTarget)();
    bool (*isCurrentColourTarget)(DeviceTexture*);
    bool (*isCurrentDepthTarget)(DeviceTexture*);
    bool (*isAnyColourTarget)(DeviceTexture*);
    void (*removeFromStack)(DeviceTexture*);
};
extern RenderTargetHooks g_RenderTargetHooks;

// Hooks of the texture table: the group status is recomputed whenever a
// device texture is built or released, and the group's name for the debug
// message (null: none).
extern void (*g_TextureGroupStatusHook)(int32_t textureId);
extern const char* (*g_TextureGroupNameHook)(int32_t textureId);

void SetupD3DTexture(DeviceTexture* texture, int mipMode, const uint8_t* pixels = nullptr, int width = 0,
                     int height = 0);

namespace Graphics {
// A device exists to build textures on (SetupD3DTexture does nothing without).
bool DeviceExists();
DeviceTexture* CreateTexture(int width, int height, int mipLevels, uint32_t creationFlags, uint32_t format);
DeviceTexture* CreateTextureFromPixels(const void* pixels, size_t size, int width, int height, TextureInfo* info,
                                       uint32_t format, uint32_t creationFlags);
bool CopySurface(DeviceTexture* texture, int width, int height, const void* pixels, size_t size, uint32_t format);
DeviceTexture* CreateTextureFromImage(const void* bytes, size_t size, TextureInfo* info, bool scale);
void MakeTextureResident(DeviceTexture* texture, bool resolve, int mipMode, const uint8_t* pixels = nullptr,
                         int width = 0, int height = 0);
void PrefetchTexture(DeviceTexture* texture);
// Makes the device storage of a texture page decoded ahead (one level, the
// size its header gives), so that the page's first upload only writes its
// pixels. Nothing when the page is not such an image or the storage cannot
// be made: the first upload makes its own.
void PrepareTextureStorage(DeviceTexture* texture);
// The storage of every page still decoding ahead, handed to the driver at
// once: it allocates and clears the storage on its own thread while the game
// goes on (until the game's next wait for the device).
void PrepareDecodedPageStorage();
void BuildTextureFromPixels(DeviceTexture* texture, const uint8_t* pixels, int width, int height);
void BindWhiteTexture();
void FlushTexture(DeviceTexture* texture);
void ReleaseTextureResources(DeviceTexture* texture);
void FreeTexture(DeviceTexture* texture);
void CreateWhiteTexture();
void CreateScreenTexture();
void RecreateDefaultTextures();
void RecreateScreenTexture();
void FreeDefaultTextures();
void PreloadTexture(DeviceTexture* texture);
void SetTexturePriority(DeviceTexture* texture, int priority);
uint32_t ToDXGIFormat(uint32_t format);
void SetMaxTextureSize();

// --- render targets ------------------------------------------------------------
// A stack of at most 9 entries, each four colour targets and a depth target
// (a depth texture, or the stage-0 colour texture itself: no depth buffer
// of its own). Each frame starts with entry 0 on the screen texture; the
// surface layer pushes and pops. A texture that is a colour target of any
// entry cannot be freed or sampled.
void ResetRenderTargets();
// The top entry's index (-1: empty).
int32_t GetRenderTargetDepth();
// Copies the top entry one up; false when 9 entries are in use.
bool PushRenderTarget();
// Stage 0 sets colour 0 and the depth target (depth, or texture itself when
// null); stages 1-3 their colour slot. False for other stages. Flushes and
// binds the entry.
bool SetRenderTarget(int32_t stage, DeviceTexture* texture, DeviceTexture* depth);
// Back to the entry below (entry 0 stays); flushes and binds it.
bool PopRenderTarget();
// Clears one stage of the top entry: stage 0 through Clear (the bound
// targets, over the viewport); stages 1-3 their colour target whole.
void ClearStage(int32_t stage, uint32_t colour, float depth, uint32_t stencil, uint32_t flags);
// Binds the top entry (the back buffer when it names no view at all).
void ApplyRenderTargets();
// Sets and remembers the viewport (depth 0 to 1) and the scissor to the same
// area.
void ApplyViewport(int32_t x, int32_t y, int32_t width, int32_t height);
// Sets and remembers the scissor rectangle (x, y)-(x + width, y + height).
void SetScissor(int32_t x, int32_t y, int32_t width, int32_t height);
void GetRememberedViewport(int32_t out[4]);
void GetRememberedScissor(int32_t out[4]);
// Uploads a rectangle (clipped to the texture) of the texture's CPU pixels
// into its device texture. False without CPU pixels; true, with nothing to
// do, when the texture has no device objects. The batch is flushed first
// unless the caller knows that no pending quad samples the rectangle.
bool UpdateTextureRect(DeviceTexture* texture, int32_t x, int32_t y, int32_t w, int32_t h, bool flushFirst = true);
// Draws the source's rectangle (sx, sy, w, h) at (x, y) of the current
// target, whose size is the destination's; the matrices, view area,
// remembered viewport and a scissor over that viewport are restored after.
void CopyTextureRect(DeviceTexture* destination, int32_t x, int32_t y, DeviceTexture* source, int32_t sx, int32_t sy,
                     int32_t w, int32_t h);
// Whether the format can be sampled, drawn into and blended: the device's
// answer when there is one, else 6, 9, 10, 12, 13, 14 and 15.
bool IsSurfaceFormatSupported(uint32_t format);
// A new zero-filled block (memory manager) of w x h pixels in the texture's
// format, top row first, holding the part of the rectangle that lies on the
// texture (the rest stays 0); null when none of it does.
uint8_t* ReadSurfaceRect(DeviceTexture* texture, int32_t x, int32_t y, int32_t w, int32_t h);
// The wall time spent in read-backs (ReadSurfaceRect, which waits for the
// rasteriser) and in making textures resident (decode, device texture,
// upload), counted only while switched on: the start-up's log says what its
// first frame spent on each. Switching on clears the counts.
struct StartUpTextureTimes {
    uint32_t readBacks = 0;
    uint32_t gpuReadBacks = 0;  // of those, the ones that waited for the GPU (the rest read a kept copy)
    double readBackMs = 0;
    uint32_t texturesMade = 0;
    double textureMs = 0;
};
void CountStartUpTextureTimes(bool on);
StartUpTextureTimes GetStartUpTextureTimes();
// A new block of width x height depth values (0..1) of a single-sampled
// depth texture, or null.
float* ReadSurfaceDepth(DeviceTexture* texture);
// Writes width x height depth values (clamped to 0..1) into a single-sampled
// depth texture; false when it cannot (feature level below 10.1 too).
bool WriteSurfaceDepth(const float* values, DeviceTexture* texture);
// Uploads rows of w pixels into the rectangle, clipped to the texture
// (pixels outside it are skipped). False when nothing was written.
bool WriteSurfaceRect(const void* pixels, DeviceTexture* texture, int32_t x, int32_t y, int32_t w, int32_t h);
}  // namespace Graphics

// Sets the view and an orthographic projection over a rectangle.
void GR_SetOrthoCamera(float x, float y, float w, float h, float angle);
// The screen texture's rectangle as ReadSurfaceRect reads it; *format its
// format.
uint8_t* GR_Screen_ReadRect(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t* format);
