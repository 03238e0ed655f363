// The renderer's entry points used across the engine: the device and swap
// chain, the vertex batcher and the stage-texture binding. Light on purpose:
// no platform or GL header; device objects travel as opaque pointers.
//
// Main thread only.
#pragma once

#include <cstdint>

struct DeviceVertexBuffer;
struct VertexFormat;

// Screen flags handed to the device and the swap chain.
constexpr uint32_t kScreenFlagFullscreen = 0x1;
constexpr uint32_t kScreenFlagVSync = 0x2;
constexpr uint32_t kScreenFlagInterpolate = 0x8;
constexpr uint32_t kScreenFlagTexturePageOption = 0x10;
constexpr uint32_t kScreenFlagShowWindowOnce = 0x4000;
constexpr uint32_t kScreenFlagBlitModel = 0x40000;

// What the device's loss and release ask of the modules that keep device
// objects of their own: the shaders free theirs and make them again on the new
// device, the vector-shape cache drops its buffers. Null members do nothing.
struct DeviceObjectHooks {
    void (*freeShaderObjects)();
    void (*recreateShaderObjects)();
    void (*freeVectorShapes)();
};
// Installs the hooks (copied); null removes them.
void Graphics_SetDeviceObjectHooks(const DeviceObjectHooks* hooks);

// The device's render and sampler states in Direct3D 9 numbers; the back end
// turns them into its state objects before the next draw.
void StateBlock_SetRenderState(uint32_t id, uint32_t value);
void StateBlock_SetSamplerState(uint32_t stage, uint32_t state, uint32_t value);

namespace Graphics {

// --- device and swap chain ---------------------------------------------------------
bool InitGraphics(void* window, int width, int height, uint32_t flags);
int Init(void* window, int width, int height, uint32_t flags);
void CreateDevice();
void CreateSwapChain(void* window, int width, int height, uint32_t flags);
bool SwapChainNeedsRecreate(uint32_t flags);
void HandlePresentResult(int32_t hr);
void RecreateDevice();
void ReleaseDevice();
void Shutdown();
// Runs before a system dialog is shown: a window in exclusive full screen
// would leave it. This layer's full screen is a desktop-sized window, which
// dialogs sit above, so there is nothing to leave.
void PrepareForSystemDialog();
// Reports a failed device call (hr < 0) on the debug console, once while the
// same call keeps failing; marks the device lost on a removed device and is
// silent from then on.
void CheckResult(int32_t hr, const char* call, const char* file, int line);
void SetAntiAliasing(uint32_t samples);
void SetVSync(bool on);
struct MonitorRect {
    int32_t left, top, right, bottom;
};
MonitorRect GetMonitorRect();
void GetMonitorSize(int32_t* width, int32_t* height);
// Whether the device exists (made and not released).
bool HasDevice();
// The swap chain's back-buffer size.
void GetBackBufferSize(uint32_t* width, uint32_t* height);

// --- device states -------------------------------------------------------------------
// The light table changed (Lights.h): the next draw uploads the light constants.
void MarkLightsChanged();

// --- vertex batcher ------------------------------------------------------------------
// Primitive types: 1 point list, 2 line list, 3 line strip, 4 triangle list,
// 5 triangle strip, 6 triangle fan. Built-in format ids are their strides
// (16, 24, 36); custom ids have bit 24 set. A texture is a DeviceTexture
// (null: untextured). Null when the batch memory cannot grow to the request
// (only where allocation failures are not raised); the memory is kept.
void* AllocVerts(int primitive, void* texture, uint32_t format, int count);
void ReturnVerts(int count);
// Draws what the batch holds when it is on texture, and forgets the texture.
void ForgetBatchTexture(void* texture);
void Flush();
void DrawPrimitives(int primitive, int count, uint32_t byteOffset, uint32_t format, void* buffer);
void SubmitVertexBuffer(int primitive, int count, uint32_t byteOffset, uint32_t format, void* texture,
                        DeviceVertexBuffer* record);
// An indexed device buffer: vertexCount vertices of the format and
// indexCount indices naming them (kept 16-bit when every one fits). Drawing
// its indices [first, first + count) draws what the list of the vertices
// they name would, for programs that do not read the vertex number. False
// when either buffer could not be made (the record is left empty).
bool CreateIndexedVertexBuffer(DeviceVertexBuffer* record, uint32_t format, const void* vertices, uint32_t vertexCount,
                               const uint32_t* indices, uint32_t indexCount);
// Draws count indices from firstIndex of an indexed device buffer.
void SubmitIndexedVertexBuffer(int primitive, int count, uint32_t firstIndex, uint32_t format, void* texture,
                               DeviceVertexBuffer* record);
bool FormatHasPositionAndColour(uint32_t usageMask);
bool CanSubmitPrimitive(int primitive);
bool CreateVertexBuffer(DeviceVertexBuffer* record, uint32_t format, int count, uint32_t flags);
void UpdateVertexBuffer(DeviceVertexBuffer* record, const void* data, uint32_t byteCount);
bool VertexBufferIsValid(DeviceVertexBuffer* record);
// A zeroed device vertex-buffer record for CreateVertexBuffer, and its
// release (the device buffer with it).
DeviceVertexBuffer* NewDeviceVertexBuffer();
void DeleteDeviceVertexBuffer(DeviceVertexBuffer* record);
int GetMaxBatchVerts();
int GetDynamicVertexBufferSize();
void NextBatchFrame();
void BuildInputElements(VertexFormat* format);
void CreateBuiltinShaders();
void ReleaseBatchResources();

// --- stage textures ------------------------------------------------------------------
// Records the stage texture (a DeviceTexture, null for none) in the
// render-state manager and binds it.
void SetTexture(uint32_t stage, void* texture);
// Binds a DeviceTexture to a stage, making it resident first; refuses a
// texture that is a current render target ("bailing" messages).
void SetStageTexture(uint32_t stage, void* texture, bool force);

// --- transforms, view area, viewport and clearing --------------------------------
// Matrix types: 0 view, 1 projection, 2 world. The five matrices (view,
// projection, world, world x view, world x view x projection) are
// contiguous in that order.
enum MatrixType { kMatrixView = 0, kMatrixProjection = 1, kMatrixWorld = 2 };
void SetMatrix(int type, const float* m);
// Each may be null (kept).
void SetMatrices(const float* world, const float* view, const float* projection);
void GetMatrix(int type, float* out);
float* GetMatrixPtr(int type);
// The five matrices, 80 floats.
const float* GetMatrices();
void SetViewport(int x, int y, int width, int height);
void GetViewport(int* x, int* y, int* width, int* height);
void SetRenderSize(int width, int height);
void GetRenderSize(int* width, int* height);
// The render-target y-direction value: anything but -1 means the 2D view's
// projection carries a vertical flip (its height is built as minus this value
// times the view's height). Targets keep the top row first here, so 1.
constexpr int32_t kRenderTargetYDirection = 1;
void SetViewArea(float x, float y, float width, float height, float angle);
// The view area (x, y, width, height, angle).
void GetViewArea(float out[5]);
// Records the view area and its culling rectangle without touching the
// matrices (a camera set them).
void SetViewAreaRect(float x, float y, float width, float height, float angle);
// inverseView and inverseViewProjection may be null (computed).
void UpdateViewArea(const float* view, const float* projection, const float* inverseView,
                    const float* inverseViewProjection);
void SetCullRect(float x, float y, float width, float height, float angle);
// left, top, right, bottom.
void GetCullRect(float out[4]);
// Six planes (a, b, c, d): left, right, top, bottom, near, far.
const float* GetFrustumPlanes();
// The projection's depth range as last recorded by SetViewArea.
void GetDepthRange(float* nearZ, float* farZ);
// Room size the view area takes under a perspective projection (0 or less:
// no room, 1 x 1). Set by the room code.
void SetViewAreaRoomSize(int width, int height);
// flags: 1 colour, 2 depth, 4 stencil. Colour bytes R, G, B, A from the low bit.
void Clear(uint32_t colour, float depth, uint32_t stencil, uint32_t flags);
// One pixel of the screen texture as a colour value.
bool GetPixel(int x, int y, uint32_t* value);
// Sets the transforms' start-up state: world identity, viewport and view area
// over the back buffer.
void InitTransforms();

}  // namespace Graphics

// The colour value of one RGBA8 pixel read back from the screen: R in the low
// byte, then G, B and A.
double DrawGetPixel_MakeResult(const uint8_t* rgba);

// Frees a custom format's input-element list.
void VertexFormat_FreeInputElements(VertexFormat* format);
