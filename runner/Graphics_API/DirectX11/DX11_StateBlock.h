// The device-state block: the applied state in Direct3D 9 terms with a word
// of pending bits, turned into Direct3D 11 state objects and constant-buffer
// contents right before each draw. An object whose inputs changed is
// released and made anew; one whose inputs did not change is kept.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "runner/Graphics/Graphics.h"
#include "runner/Graphics/Lights.h"

namespace d3d11 {
class BlendState;
class RasterizerState;
class DepthStencilState;
class SamplerState;
class Buffer;
}  // namespace d3d11

struct D3DStateBlock {
    uint32_t colourSrc, colourDst, alphaSrc, alphaDst, colourOp, alphaOp;
    uint8_t colourWriteMask;
    uint8_t blendEnable, depthTestEnable;
    uint32_t depthFunc;
    uint8_t depthWriteEnable, lightingEnable;
    uint32_t cullMode;  // 0 none, 1 clockwise, 2 counter-clockwise
    uint32_t fillMode;  // 1 point, 2 wireframe, 3 solid
    uint32_t magFilter[8], minFilter[8], mipFilter[8], addressU[8], addressV[8];
    uint32_t minMip[8], maxMip[8], mipBias[8];  // f32 bits
    uint32_t maxAniso[8];
    uint8_t alphaTestEnable;
    uint32_t alphaRef;
    uint8_t fogEnable;
    uint32_t fogColour;
    float fogStart, fogEnd;
    uint8_t stencilEnable;
    uint32_t stencilRef, stencilReadMask, stencilWriteMask, stencilFunc, stencilFailOp, stencilDepthFailOp,
        stencilPassOp;
};

constexpr uint32_t kPendingMatrices = 0x0001;
constexpr uint32_t kPendingBlend = 0x0002;
constexpr uint32_t kPendingDepthStencil = 0x0004;
constexpr uint32_t kPendingRasterizer = 0x0008;
constexpr uint32_t kPendingSampler0 = 0x0010;  // << stage
constexpr uint32_t kPendingPixelMaterial = 0x1000;
constexpr uint32_t kPendingVertexMaterial = 0x2000;
constexpr uint32_t kPendingLighting = 0x4000;
constexpr uint32_t kPendingBuiltinBuffers = 0x7001;

struct StateManager {
    uint32_t pending;
    d3d11::BlendState* blend;
    d3d11::RasterizerState* rasterizer;
    d3d11::DepthStencilState* depthStencil;
    d3d11::SamplerState* samplers[8];
    d3d11::Buffer* matrices;       // 192 bytes
    d3d11::Buffer* lighting;       // 528 bytes
    d3d11::Buffer* pixelMaterial;  // 32 bytes
    d3d11::Buffer* vertexMaterial; // 16 bytes
    // What each small buffer last received (valid while its bit of
    // uploaded is set; a new buffer clears it): applying the same values
    // again uploads nothing, since every upload makes the driver revalidate
    // the programs' constants at the next draw.
    uint32_t uploaded;
    uint8_t lightingData[528];
    uint8_t pixelMaterialData[32];
    uint8_t vertexMaterialData[16];
};

extern D3DStateBlock g_D3DStateBlock;
extern D3DStateBlock g_D3DStateBlockSaved;
extern bool g_LastLightingEnabled;
extern StateManager g_StateManager;


void StateBlock_Reset();
void StateBlock_Save();
void StateBlock_Restore();
void StateManager_Apply(StateManager* manager, bool builtIn);
int StateManager_CreateSamplers(StateManager* manager);
void StateManager_Release(StateManager* manager);

// The value maps from Direct3D 9 numbers to Direct3D 11 ones.
uint32_t StateBlock_ColourFactor(uint32_t v);
uint32_t StateBlock_AlphaFactor(uint32_t v);
uint32_t StateBlock_BlendOperation(uint32_t v);
uint32_t StateBlock_Comparison(uint32_t v);
uint32_t StateBlock_StencilOperation(uint32_t v);

// Constant-buffer layouts of the built-in programs (std140 offsets).
struct VertexMaterialConstants {
    uint32_t lightingenable;
    uint32_t fogenable;
    float fogstart;
    float rcpfogrange;
};
struct PixelMaterialConstants {
    uint32_t fogenable;
    float fogcol[3];
    uint32_t alphatestenable;
    float alpharef;
    uint8_t pad[8];
};
struct LightingConstants {
    float ambientcol[4];
    float dirlights[8][8];    // direction float4, colour float4
    float pointlights[8][8];  // position and range float4, colour float4
};
static_assert(sizeof(VertexMaterialConstants) == 16);
static_assert(sizeof(PixelMaterialConstants) == 32);
static_assert(sizeof(LightingConstants) == 528);
