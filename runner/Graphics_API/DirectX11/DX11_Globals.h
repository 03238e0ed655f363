// The Direct3D 11 back end's globals: device, context, swap chain, the
// vertex batch and ring, the built-in programs. Included by the back end's
// own files only.
#pragma once

#include <cstdint>

#include "platform/d3d11/D3D11.h"
#include "runner/Graphics/DeviceTexture.h"
#include "runner/Graphics/Graphics.h"
#include "runner/Graphics/VertexFormat.h"

// --- device and swap chain ----------------------------------------------------------
extern d3d11::Device* GR_D3D_Device;
extern d3d11::DeviceContext* g_D3DContext;
extern uint32_t g_FeatureLevel;
extern bool g_DeviceLost;
extern d3d11::SwapChain* g_SwapChain;
extern d3d11::Texture2D* g_BackBuffer;
extern d3d11::RenderTargetView* g_BackBufferView;
extern d3d11::MonitorHandle g_OutputMonitor;
extern bool g_SwapChainLegacy;
extern uint32_t g_TearingSupported;
extern bool g_ForceRecreateSwapChain;
extern bool g_SwapChainVSync;       // the vsync option the swap chain was made with
extern uint32_t g_SwapChainFlags;   // the screen flags it was made with
extern uint32_t g_SwapChainWidth, g_SwapChainHeight;
extern uint32_t g_BackBufferWidth, g_BackBufferHeight;
extern uint32_t g_ScreenFlags;
extern void* g_GraphicsWindow;
extern d3d11::AdapterDesc g_AdapterDesc;
extern int32_t g_ActualDisplayWidth, g_ActualDisplayHeight;
extern uint32_t g_AASupportMask, g_AALevel;
extern bool g_DeviceReady;
extern uint8_t g_VSyncOption, g_AllowTearingOption, g_PresentRestartOption, g_PresentDoNotWaitOption;
extern bool g_DebugActivation;  // verbose swap-chain messages
extern bool g_TextureInterpolationOption;
extern bool g_TexturePageOption;
extern uint32_t g_BaseTextureStage;

// The white texture, the stage bindings and the screen texture are device
// textures (DeviceTexture.h). The screen texture's device objects are
// mirrored here while it is built; its depth-stencil target is its own.
extern d3d11::Texture2D* g_ScreenTexture;
// The back buffer whose storage the screen texture shares, or null when the
// screen texture has storage of its own and is copied onto the back buffer.
extern d3d11::Texture2D* g_ScreenOnBackBuffer;
extern d3d11::RenderTargetView* g_ScreenTextureRTV;
extern d3d11::ShaderResourceView* g_ScreenTextureSRV;
extern d3d11::Texture2D* g_ScreenDepth;
extern d3d11::DepthStencilView* g_ScreenDepthView;
// Makes (or remakes, after a size change or a new device) the screen texture
// of the render size.
bool Graphics_EnsureScreenTexture();
void Graphics_FreeScreenTexture();

// --- render-target stack (DX11_Targets.cpp) ---------------------------------------------
// The views the top entry draws into: its colour targets that have a view, in
// stage order with their textures, and its depth view. An empty stack, or an
// entry naming no view at all, gives the back buffer without depth.
struct TargetViews {
    d3d11::RenderTargetView* colour[4];
    DeviceTexture* textures[4];  // null for the back buffer
    uint32_t count;
    d3d11::DepthStencilView* depth;
};
TargetViews Graphics_CurrentTargetViews();
// Empties the stack (nothing bound from it) when the device goes away.
void Graphics_EmptyRenderTargets();

// --- vertex batch ---------------------------------------------------------------------
struct VertexBatch {
    int32_t primitive;  // -1 when empty
    void* texture;
    uint32_t format;
    int32_t stride;
    int32_t count;
    bool noContinue;
    uint8_t* memory;
    int64_t memorySize;  // bytes
    int64_t capacity;    // vertices
    int32_t largestBatch;
    int64_t verticesThisFrame;
    int64_t largestVerticesPerFrame;
    uint32_t reservations, drawCalls, textureBinds;
};
extern VertexBatch g_Batch;

struct DeviceVertexBuffer {
    DeviceVertexBuffer* next;
    uint32_t flags;  // 2: dynamic
    d3d11::Buffer* buffer;
    uint32_t format;
    uint32_t stride;
    int64_t usedBytes;
    int64_t size;
    uint64_t lastFrame;
    // Indexed buffers: the index list naming the vertices of buffer, its
    // index width (2 or 4) and count.
    d3d11::Buffer* indexBuffer;
    uint32_t indexWidth;
    uint32_t indexCount;
};

struct VertexRing {
    DeviceVertexBuffer* head;
    DeviceVertexBuffer* current;
    int32_t count;
    int32_t mostTriedCurrent, mostTriedWalk;
};
extern VertexRing g_VertexRing;
extern uint64_t g_BatchFrame;
// Primitives of a batch whose vertices all have alpha 0 are left out where
// the states make them draw nothing (on by default; off sends every one, to
// compare).
extern bool g_DropClearPrimitives;

// Custom vertex formats (VertexFormat_Get) are the format table's.


// --- built-in programs ------------------------------------------------------------------
enum BuiltinProgram { kProgramUnlit36 = 0, kProgramLit36 = 1, kProgramPlain = 2, kProgramTextured = 3 };
extern d3d11::VertexShader* g_BuiltinVS[4];
extern d3d11::PixelShader* g_BuiltinPS[4];
extern d3d11::PixelShader* g_BuiltinPSNoFog[4];  // the same without the fog step, for draws with fog off
extern d3d11::InputLayout* g_Layout16;
extern d3d11::InputLayout* g_Layout24;
extern d3d11::InputLayout* g_Layout36;
const d3d11::ShaderCode* BuiltinShader_VertexCode(int program);
const d3d11::ShaderCode* BuiltinShader_PixelCode(int program);
const d3d11::ShaderCode* BuiltinShader_PixelCodeNoFog(int program);
// The custom-format layout of a program, made on first use; null when the
// format cannot be laid out for it.
d3d11::InputLayout* BuiltinShader_CustomLayout(int program, VertexFormat* format);
void BuiltinShader_ReleaseCustomLayouts();

#define GR_CHECK(hr, text) Graphics::CheckResult((hr), (text), __FILE__, __LINE__)

// The start-up's read-back and texture times (Graphics::CountStartUpTextureTimes).
namespace dx11_textures {
extern bool g_countStartUp;
extern Graphics::StartUpTextureTimes g_startUpTimes;
}  // namespace dx11_textures
