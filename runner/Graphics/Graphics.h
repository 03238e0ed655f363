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

// --- vertex batcher ------------------------------------------------------------------
// Primitive types: 1 point list, 2 line list, 3 line strip, 4 triangle list,
// 5 triangle strip, 6 triangle fan. Built-in format ids are their strides
// (16, 24, 36); custom ids have bit 24 set. A texture is a shader view of the
// device layer (null: untextured).
void* AllocVerts(int primitive, void* texture, uint32_t format, int count);
void ReturnVerts(int count);
void Flush();
void DrawPrimitives(int primitive, int count, uint32_t byteOffset, uint32_t format, void* buffer);
void SubmitVertexBuffer(int primitive, int count, uint32_t byteOffset, uint32_t format, void* texture,
                        DeviceVertexBuffer* record);
bool FormatHasPositionAndColour(uint32_t usageMask);
bool CanSubmitPrimitive(int primitive);
bool CreateVertexBuffer(DeviceVertexBuffer* record, uint32_t format, int count, uint32_t flags);
void UpdateVertexBuffer(DeviceVertexBuffer* record, const void* data, uint32_t byteCount);
bool VertexBufferIsValid(DeviceVertexBuffer* record);
int GetMaxBatchVerts();
int GetDynamicVertexBufferSize();
void NextBatchFrame();
void BuildInputElements(VertexFormat* format);
void CreateBuiltinShaders();
void ReleaseBatchResources();

// --- stage textures ------------------------------------------------------------------
// Records the stage texture in the render-state manager and binds it.
void SetTexture(uint32_t stage, void* texture);
void SetStageTexture(uint32_t stage, void* texture, bool force);

}  // namespace Graphics

// Frees a custom format's input-element list.
void VertexFormat_FreeInputElements(VertexFormat* format);
