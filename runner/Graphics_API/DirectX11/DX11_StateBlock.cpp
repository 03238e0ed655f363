/*
 * Keeps the render and sampler states as plain numbers and turns them into Direct3D 11 objects
 * only when they are needed. The setters write into g_D3DStateBlock and mark the affected group in
 * g_StateManager.pending; StateManager_Apply then rebuilds and binds the marked groups, so many
 * changes between two draws cost one rebuild. Constant buffers for the built-in programs are
 * refreshed only when Apply is told such a program is in use. Save and Restore copy the whole
 * block and mark its groups again, since the bound objects still reflect the earlier values.
 * StateManager_Release drops the device objects but leaves the numbers.
 */
#include "runner/Graphics_API/DirectX11/DX11_StateBlock.h"

#include <cfloat>
#include <cstring>

#include "runner/Graphics_API/DirectX11/DX11_Globals.h"

D3DStateBlock g_D3DStateBlock;
// There is one saved copy, so saves do not nest: a second StateBlock_Save overwrites the first.
D3DStateBlock g_D3DStateBlockSaved;
// Mirrors lightingEnable as a bool. Setting state 21, StateBlock_Reset and StateBlock_Restore each
// update both; a new writer of lightingEnable must do the same.
bool g_LastLightingEnabled = false;
StateManager g_StateManager;
// UploadChanged takes its byte count from the kept array and reads that many bytes from the
// constants struct, so a size mismatch would read past the struct or upload only part of it.
static_assert(sizeof(StateManager::lightingData) == sizeof(LightingConstants));
static_assert(sizeof(StateManager::pixelMaterialData) == sizeof(PixelMaterialConstants));
static_assert(sizeof(StateManager::vertexMaterialData) == sizeof(VertexMaterialConstants));

namespace dx11_state_block {

// Fog distances and mip values travel through the uint32_t setters as the bit pattern of a float,
// not as a converted number: 0x3F800000 gives 1.0. The memcpy reinterprets the bits without
// breaking aliasing rules.
float FloatFromBits(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

template <class T>
void ReleaseObject(T*& p) {
    // Nulling the pointer makes a repeated release harmless and lets EnsureConstantBuffer see that
    // the buffer must be made again.
    if (p != nullptr) p->Release();
    p = nullptr;
}

// Creates a constant buffer on first need.
void EnsureConstantBuffer(d3d11::Buffer*& buffer, uint32_t bytes) {
    // Without a device the pointer stays null, which Upload and UploadChanged both check for.
    if (buffer != nullptr || GR_D3D_Device == nullptr) return;
    d3d11::BufferDesc desc{};
    desc.ByteWidth = bytes;
    desc.Usage = d3d11::USAGE_DEFAULT;
    desc.BindFlags = d3d11::BIND_CONSTANT_BUFFER;
    GR_CHECK(GR_D3D_Device->CreateBuffer(&desc, nullptr, &buffer), "GR_D3D_Device->CreateBuffer");
}

void Upload(d3d11::Buffer* buffer, const void* data) {
    // A constant buffer is replaced as a whole (null box), so data must hold as many bytes as the
    // buffer was made with.
    if (buffer != nullptr) g_D3DContext->UpdateSubresource(buffer, 0, nullptr, data, 0, 0);
}

// Creates the buffer on first need and uploads data unless the buffer holds
// it already (bit of manager->uploaded set and the same bytes kept).
template <size_t N>
void UploadChanged(StateManager* manager, d3d11::Buffer*& buffer, uint32_t bit, uint8_t (&kept)[N], const void* data) {
    if (buffer == nullptr) {
        EnsureConstantBuffer(buffer, N);
        // A new buffer holds none of the kept bytes, so the bit is cleared to force the first
        // upload even when the data equals what the previous buffer held.
        manager->uploaded &= ~bit;
    }
    if (buffer == nullptr) return;
    if ((manager->uploaded & bit) != 0 && std::memcmp(kept, data, N) == 0) return;
    Upload(buffer, data);
    std::memcpy(kept, data, N);
    manager->uploaded |= bit;
}

// World, world x view and world x view x projection of the current
// transforms.
void CurrentMatrices(float out[48]) {
    const float* m = Graphics::GetMatrices();
    // Skips the first two 16-float matrices and copies the next three: 48 floats, the 192 bytes of
    // the matrices buffer.
    std::memcpy(out, m + 2 * 16, 48 * sizeof(float));
}

}  // namespace dx11_state_block

// Accepted values are already Direct3D 11 blend factors and pass through. Anything else, such as
// 0, 12 or 13, becomes 1 (zero), because an invalid factor would make the creation of the blend
// state fail.
uint32_t StateBlock_ColourFactor(uint32_t v) {
    return (v >= 2 && v <= 11) || v == 14 || v == 15 ? v : 1;
}

// Direct3D 11 rejects colour factors in the alpha equation, so each becomes its alpha counterpart:
// source colour 3 becomes source alpha 5, and inverse destination colour 10 becomes inverse
// destination alpha 8.
uint32_t StateBlock_AlphaFactor(uint32_t v) {
    switch (v) {
        case 3: return 5;
        case 4: return 6;
        case 9: return 7;
        case 10: return 8;
        default: return StateBlock_ColourFactor(v);
    }
}

// The incoming numbers are not Direct3D's own: 1 means reverse subtract here, whereas Direct3D's 1
// is add. Zero and unknown values add.
uint32_t StateBlock_BlendOperation(uint32_t v) {
    switch (v) {
        case 1: return d3d11::BLEND_OP_REV_SUBTRACT;
        case 2: return d3d11::BLEND_OP_SUBTRACT;
        case 3: return d3d11::BLEND_OP_MIN;
        case 4: return d3d11::BLEND_OP_MAX;
        default: return d3d11::BLEND_OP_ADD;
    }
}

// Out-of-range values fall back to 8, always pass; for stencil operations below the fallback is 1,
// keep. Zero is not a valid Direct3D value for either.
uint32_t StateBlock_Comparison(uint32_t v) { return v >= 1 && v <= 7 ? v : 8; }
uint32_t StateBlock_StencilOperation(uint32_t v) { return v >= 2 && v <= 8 ? v : 1; }

// Values are stored as given and translated only in StateManager_Apply. The group is marked even
// when the value is the same as before, and an id without a case is ignored.
void StateBlock_SetRenderState(uint32_t id, uint32_t value) {
    D3DStateBlock& b = g_D3DStateBlock;
    uint32_t& pending = g_StateManager.pending;
    uint8_t on = value != 0 ? 1 : 0;
    switch (id) {
        case 1: b.depthTestEnable = on; pending |= kPendingDepthStencil; break;
        case 2: b.fillMode = value; pending |= kPendingRasterizer; break;
        case 4: b.depthWriteEnable = on; pending |= kPendingDepthStencil; break;
        case 5: b.alphaTestEnable = on; pending |= kPendingPixelMaterial; break;
        case 6: b.colourSrc = value; pending |= kPendingBlend; break;
        case 7: b.colourDst = value; pending |= kPendingBlend; break;
        case 8: b.cullMode = value; pending |= kPendingRasterizer; break;
        case 9: b.depthFunc = value; pending |= kPendingDepthStencil; break;
        case 10: b.alphaRef = value; pending |= kPendingPixelMaterial; break;
        case 12: b.blendEnable = on; pending |= kPendingBlend; break;
        // Both material buffers carry the fog switch, so both must be refreshed or the vertex and
        // pixel stages would disagree.
        case 13: b.fogEnable = on; pending |= kPendingPixelMaterial | kPendingVertexMaterial; break;
        case 15: b.fogColour = value; pending |= kPendingPixelMaterial; break;
        case 17: b.fogStart = dx11_state_block::FloatFromBits(value); pending |= kPendingVertexMaterial; break;
        case 18: b.fogEnd = dx11_state_block::FloatFromBits(value); pending |= kPendingVertexMaterial; break;
        case 21:
            b.lightingEnable = on;
            g_LastLightingEnabled = on != 0;
            pending |= kPendingVertexMaterial;
            break;
        case 24: b.colourWriteMask = static_cast<uint8_t>(value); pending |= kPendingBlend; break;
        case 25: b.stencilEnable = on; pending |= kPendingDepthStencil; break;
        case 26: b.stencilFailOp = value; pending |= kPendingDepthStencil; break;
        case 27: b.stencilDepthFailOp = value; pending |= kPendingDepthStencil; break;
        case 28: b.stencilPassOp = value; pending |= kPendingDepthStencil; break;
        case 29: b.stencilFunc = value; pending |= kPendingDepthStencil; break;
        case 30: b.stencilRef = value; pending |= kPendingDepthStencil; break;
        case 31: b.stencilReadMask = value; pending |= kPendingDepthStencil; break;
        case 32: b.stencilWriteMask = value; pending |= kPendingDepthStencil; break;
        case 34: b.alphaSrc = value; pending |= kPendingBlend; break;
        case 35: b.alphaDst = value; pending |= kPendingBlend; break;
        case 36: b.colourOp = value; pending |= kPendingBlend; break;
        case 37: b.alphaOp = value; pending |= kPendingBlend; break;
        default: break;
    }
}

void StateBlock_SetSamplerState(uint32_t stage, uint32_t state, uint32_t value) {
    if (stage > 7) return;
    D3DStateBlock& b = g_D3DStateBlock;
    // The position in this list is the state number, so its order must not change: state 2 is
    // addressU, state 8 is maxAniso.
    uint32_t* arrays[9] = {b.magFilter, b.minFilter, b.addressU, b.addressV, b.mipFilter,
                           b.minMip,    b.maxMip,    b.mipBias,  b.maxAniso};
    if (state > 8) return;
    arrays[state][stage] = value;
    // The value is kept either way, but the sampler is marked for rebuilding only while the stage
    // has a texture bound.
    if (g_StageBoundTextures[stage] != nullptr) g_StateManager.pending |= kPendingSampler0 << stage;
}

// Sets source one and destination zero with blending off, no culling, solid fill, and depth test
// and lighting on. Fields not assigned here, such as the stencil and fog values, keep what they
// had.
void StateBlock_Reset() {
    D3DStateBlock& b = g_D3DStateBlock;
    b.colourSrc = b.alphaSrc = 2;
    b.colourDst = b.alphaDst = 1;
    b.cullMode = 0;
    b.lightingEnable = 1;
    g_LastLightingEnabled = true;
    b.blendEnable = 0;
    b.depthTestEnable = 1;
    b.fillMode = 3;
    // Marks bits 1 to 13, which include the eight sampler bits (0x0ff0); bit 0 is left as it was.
    g_StateManager.pending |= 0x3ffe;
}

void StateBlock_Save() { g_D3DStateBlockSaved = g_D3DStateBlock; }

void StateBlock_Restore() {
    g_D3DStateBlock = g_D3DStateBlockSaved;
    g_LastLightingEnabled = g_D3DStateBlock.lightingEnable != 0;
    g_StateManager.pending |= 0x3ffe;
}

// Rebuilds the marked samplers and returns the highest rebuilt stage plus one, or 0 for none. With
// only stage 2 marked it returns 3, and the caller binds slots 0 to 2; slots 0 and 1 simply get
// their existing samplers again.
int StateManager_CreateSamplers(StateManager* manager) {
    const D3DStateBlock& b = g_D3DStateBlock;
    int count = 0;
    for (int stage = 0; stage < 8; ++stage) {
        uint32_t bit = kPendingSampler0 << stage;
        if ((manager->pending & bit) == 0) continue;
        dx11_state_block::ReleaseObject(manager->samplers[stage]);
        d3d11::SamplerDesc d{};
        // A mip filter of 2 selects anisotropic filtering for the whole sampler, whatever the mag
        // and min filters say.
        if (b.mipFilter[stage] == 2) {
            d.Filter = d3d11::FILTER_ANISOTROPIC;
        } else {
            // Direct3D packs the linear flags as mip 0x1, mag 0x4 and min 0x10. Mag and min linear
            // with point mips gives 0x14.
            uint32_t f = (b.magFilter[stage] == 1 ? 0x4u : 0u) | (b.minFilter[stage] == 1 ? 0x10u : 0u) |
                         (b.mipFilter[stage] == 1 ? 0x1u : 0u);
            d.Filter = static_cast<d3d11::Filter>(f);
        }
        d.AddressU = b.addressU[stage] != 0 ? d3d11::TEXTURE_ADDRESS_CLAMP : d3d11::TEXTURE_ADDRESS_WRAP;
        d.AddressV = b.addressV[stage] != 0 ? d3d11::TEXTURE_ADDRESS_CLAMP : d3d11::TEXTURE_ADDRESS_WRAP;
        d.AddressW = d3d11::TEXTURE_ADDRESS_CLAMP;
        d.MipLODBias = dx11_state_block::FloatFromBits(b.mipBias[stage]);
        d.MaxAnisotropy = b.maxAniso[stage];
        d.ComparisonFunc = d3d11::COMPARISON_NEVER;
        d.MinLOD = dx11_state_block::FloatFromBits(b.minMip[stage]);
        // Feature levels 9_x accept no upper mip limit, so MaxLOD has to be FLT_MAX there.
        d.MaxLOD = g_FeatureLevel <= d3d11::FEATURE_LEVEL_9_3 ? FLT_MAX : dx11_state_block::FloatFromBits(b.maxMip[stage]);
        if (GR_D3D_Device != nullptr) {
            d3d11::HRESULT hr = GR_D3D_Device->CreateSamplerState(&d, &manager->samplers[stage]);
            if (!g_DeviceLost) GR_CHECK(hr, "GR_D3D_Device->CreateSamplerState");
        }
        manager->pending &= ~bit;
        count = stage + 1;
    }
    return count;
}

// Call before a draw, with builtIn telling whether a built-in program will be used. Each marked
// group is rebuilt from the state block and bound; unmarked groups stay bound as they are. Without
// a device it returns early and the marks survive.
void StateManager_Apply(StateManager* manager, bool builtIn) {
    if (manager->pending == 0 || GR_D3D_Device == nullptr) return;
    const D3DStateBlock& b = g_D3DStateBlock;
    uint32_t& p = manager->pending;
    if (builtIn) {
        if ((p & kPendingMatrices) != 0) {
            dx11_state_block::EnsureConstantBuffer(manager->matrices, 192);
            float m[48];
            dx11_state_block::CurrentMatrices(m);
            dx11_state_block::Upload(manager->matrices, m);
            g_D3DContext->VSSetConstantBuffers(0, 1, &manager->matrices);
        }
        if ((p & kPendingVertexMaterial) != 0) {
            float range = b.fogEnd - b.fogStart;
            // The reciprocal spares the shader a division: start 100 and end 300 give 0.005. An
            // empty or reversed range gives 1 instead of dividing by zero or turning negative.
            VertexMaterialConstants c{b.lightingEnable, b.fogEnable, b.fogStart, range <= 0.0f ? 1.0f : 1.0f / range};
            dx11_state_block::UploadChanged(manager, manager->vertexMaterial, kPendingVertexMaterial,
                                            manager->vertexMaterialData, &c);
            // The buffer is bound even when UploadChanged found the same bytes and skipped the
            // upload.
            g_D3DContext->VSSetConstantBuffers(1, 1, &manager->vertexMaterial);
        }
        if ((p & kPendingLighting) != 0) {
            LightingConstants c{};
            std::memcpy(c.ambientcol, g_LightTable.ambient, sizeof c.ambientcol);
            // Fills the slots of lights that are off or of the other kind: a non-zero vector and
            // range with black colour.
            static const float kUnused[8] = {0, 1, 0, 1, 0, 0, 0, 0};
            for (int i = 0; i < 8; ++i) {
                const LightTable::Light& l = g_LightTable.lights[i];
                const float slot[8] = {l.x, l.y, l.z, l.range, l.r, l.g, l.b, l.a};
                bool dir = l.enabled != 0 && l.kind == 0;
                bool point = l.enabled != 0 && l.kind == 1;
                // A light keeps its index in both arrays. An enabled light 3 of kind 1 fills
                // pointlights[3], while dirlights[3] gets the filler.
                std::memcpy(c.dirlights[i], dir ? slot : kUnused, sizeof c.dirlights[i]);
                std::memcpy(c.pointlights[i], point ? slot : kUnused, sizeof c.pointlights[i]);
            }
            dx11_state_block::UploadChanged(manager, manager->lighting, kPendingLighting, manager->lightingData, &c);
            g_D3DContext->VSSetConstantBuffers(2, 1, &manager->lighting);
        }
        if ((p & kPendingPixelMaterial) != 0) {
            PixelMaterialConstants c{};
            c.fogenable = b.fogEnable;
            // The lowest byte is the first component: 0x0080FF gives 1.0, about 0.502, and 0.
            c.fogcol[0] = static_cast<float>(b.fogColour & 0xff) / 255.0f;
            c.fogcol[1] = static_cast<float>((b.fogColour >> 8) & 0xff) / 255.0f;
            c.fogcol[2] = static_cast<float>((b.fogColour >> 16) & 0xff) / 255.0f;
            c.alphatestenable = b.alphaTestEnable;
            c.alpharef = static_cast<float>(b.alphaRef) / 255.0f;
            dx11_state_block::UploadChanged(manager, manager->pixelMaterial, kPendingPixelMaterial,
                                            manager->pixelMaterialData, &c);
            g_D3DContext->PSSetConstantBuffers(0, 1, &manager->pixelMaterial);
        }
    }
    if ((p & kPendingBlend) != 0) {
        dx11_state_block::ReleaseObject(manager->blend);
        d3d11::BlendDesc d{};
        // Independent blending stays off in the zeroed description, so the settings of target 0
        // apply to every bound target.
        d3d11::RenderTargetBlendDesc& rt = d.RenderTarget[0];
        rt.BlendEnable = b.blendEnable != 0;
        rt.SrcBlend = static_cast<d3d11::Blend>(StateBlock_ColourFactor(b.colourSrc));
        rt.DestBlend = static_cast<d3d11::Blend>(StateBlock_ColourFactor(b.colourDst));
        rt.BlendOp = static_cast<d3d11::BlendOp>(StateBlock_BlendOperation(b.colourOp));
        rt.SrcBlendAlpha = static_cast<d3d11::Blend>(StateBlock_AlphaFactor(b.alphaSrc));
        rt.DestBlendAlpha = static_cast<d3d11::Blend>(StateBlock_AlphaFactor(b.alphaDst));
        rt.BlendOpAlpha = static_cast<d3d11::BlendOp>(StateBlock_BlendOperation(b.alphaOp));
        rt.RenderTargetWriteMask = b.colourWriteMask & 15;
        GR_CHECK(GR_D3D_Device->CreateBlendState(&d, &manager->blend), "GR_D3D_Device->CreateBlendState");
        const float factor[4] = {0, 0, 0, 0};
        g_D3DContext->OMSetBlendState(manager->blend, factor, 0xFFFFFFFFu);
    }
    if ((p & kPendingDepthStencil) != 0) {
        dx11_state_block::ReleaseObject(manager->depthStencil);
        d3d11::DepthStencilDesc d{};
        d.DepthEnable = b.depthTestEnable != 0;
        d.DepthWriteMask = b.depthWriteEnable != 0 ? d3d11::DEPTH_WRITE_MASK_ALL : d3d11::DEPTH_WRITE_MASK_ZERO;
        d.DepthFunc = static_cast<d3d11::ComparisonFunc>(StateBlock_Comparison(b.depthFunc));
        d.StencilEnable = b.stencilEnable != 0;
        d.StencilReadMask = static_cast<uint8_t>(b.stencilReadMask & 0xff);
        d.StencilWriteMask = static_cast<uint8_t>(b.stencilWriteMask & 0xff);
        d.FrontFace.StencilFailOp = static_cast<d3d11::StencilOp>(StateBlock_StencilOperation(b.stencilFailOp));
        d.FrontFace.StencilDepthFailOp = static_cast<d3d11::StencilOp>(StateBlock_StencilOperation(b.stencilDepthFailOp));
        d.FrontFace.StencilPassOp = static_cast<d3d11::StencilOp>(StateBlock_StencilOperation(b.stencilPassOp));
        d.FrontFace.StencilFunc = static_cast<d3d11::ComparisonFunc>(StateBlock_Comparison(b.stencilFunc));
        // Back faces use the front faces' stencil rules; there is no separate two-sided state.
        d.BackFace = d.FrontFace;
        GR_CHECK(GR_D3D_Device->CreateDepthStencilState(&d, &manager->depthStencil),
                 "GR_D3D_Device->CreateDepthStencilState");
        g_D3DContext->OMSetDepthStencilState(manager->depthStencil, b.stencilRef);
    }
    if ((p & kPendingRasterizer) != 0) {
        dx11_state_block::ReleaseObject(manager->rasterizer);
        d3d11::RasterizerDesc d{};
        d.FillMode = b.fillMode == 1 || b.fillMode == 2 ? d3d11::FILL_WIREFRAME : d3d11::FILL_SOLID;
        d.CullMode = b.cullMode == 1 ? d3d11::CULL_FRONT : (b.cullMode == 2 ? d3d11::CULL_BACK : d3d11::CULL_NONE);
        d.FrontCounterClockwise = false;
        d.DepthClipEnable = true;
        // Scissoring is always on, so a scissor rectangle must be set on the context; Direct3D's
        // default one is empty and would clip everything away.
        d.ScissorEnable = true;
        GR_CHECK(GR_D3D_Device->CreateRasterizerState(&d, &manager->rasterizer),
                 "GR_D3D_Device->CreateRasterizerState");
        g_D3DContext->RSSetState(manager->rasterizer);
    }
    if ((p & 0x0ff0) != 0) {
        int n = StateManager_CreateSamplers(manager);
        if (n > 0) g_D3DContext->PSSetSamplers(0, static_cast<uint32_t>(n), manager->samplers);
    }
    // After a draw with another program the marks of the built-in buffers are kept, so the next
    // built-in draw still picks up those changes.
    p = builtIn ? 0 : (p & kPendingBuiltinBuffers);
}

void StateManager_Release(StateManager* manager) {
    dx11_state_block::ReleaseObject(manager->blend);
    dx11_state_block::ReleaseObject(manager->rasterizer);
    dx11_state_block::ReleaseObject(manager->depthStencil);
    for (auto*& s : manager->samplers) dx11_state_block::ReleaseObject(s);
    dx11_state_block::ReleaseObject(manager->matrices);
    dx11_state_block::ReleaseObject(manager->lighting);
    dx11_state_block::ReleaseObject(manager->pixelMaterial);
    dx11_state_block::ReleaseObject(manager->vertexMaterial);
    // The kept bytes no longer describe any buffer. The pending marks are not touched here, so a
    // released state object is made again only once its group is marked.
    manager->uploaded = 0;
}

// Only sets the mark; the light table is read at the next Apply for a built-in program, so several
// light changes share one upload.
void Graphics::MarkLightsChanged() { g_StateManager.pending |= kPendingLighting; }
