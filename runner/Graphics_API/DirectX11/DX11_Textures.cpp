// Binding textures to the pixel-shader stages and the white texture. Until
// the texture table exists, a texture here is a shader view of the device
// layer.
#include <cstring>

#include "runner/Graphics/RenderStateManager.h"
#include "runner/Graphics_API/DirectX11/DX11_Globals.h"
#include "runner/Graphics_API/DirectX11/DX11_StateBlock.h"

d3d11::Texture2D* g_WhiteTexture = nullptr;
d3d11::ShaderResourceView* g_WhiteTextureView = nullptr;
void* g_StageBoundTextures[8];
uint32_t g_BaseTextureStage = 0;

void Graphics_CreateWhiteTexture() {
    if (g_WhiteTexture != nullptr || GR_D3D_Device == nullptr) return;
    uint8_t pixels[16 * 16 * 4];
    std::memset(pixels, 0xff, sizeof pixels);
    d3d11::Texture2DDesc d{};
    d.Width = d.Height = 16;
    d.MipLevels = d.ArraySize = 1;
    d.Format = d3d11::FORMAT_R8G8B8A8_UNORM;
    d.SampleDesc = {1, 0};
    d.BindFlags = d3d11::BIND_SHADER_RESOURCE;
    d3d11::SubresourceData init{pixels, 16 * 4, 0};
    GR_CHECK(GR_D3D_Device->CreateTexture2D(&d, &init, &g_WhiteTexture), "GR_D3D_Device->CreateTexture2D");
    if (g_WhiteTexture != nullptr)
        GR_CHECK(GR_D3D_Device->CreateShaderResourceView(g_WhiteTexture, &g_WhiteTextureView),
                 "GR_D3D_Device->CreateShaderResourceView");
}

void Graphics_FreeWhiteTexture() {
    if (g_WhiteTextureView != nullptr) g_WhiteTextureView->Release();
    if (g_WhiteTexture != nullptr) g_WhiteTexture->Release();
    g_WhiteTextureView = nullptr;
    g_WhiteTexture = nullptr;
    for (void*& t : g_StageBoundTextures) t = nullptr;
}

void Graphics::SetTexture(uint32_t stage, void* texture) {
    RenderStateManager::SetTexture(stage, texture);
    Graphics::SetStageTexture(stage, texture, false);
}

void Graphics::SetStageTexture(uint32_t stage, void* texture, bool force) {
    if (stage > 7 || g_D3DContext == nullptr) return;
    if (!force && texture != nullptr && g_StageBoundTextures[stage] == texture) return;
    if (texture == nullptr) {
        g_StageBoundTextures[stage] = nullptr;
        d3d11::ShaderResourceView* v = g_WhiteTextureView;
        g_D3DContext->PSSetShaderResources(stage, 1, &v);
        ++g_Batch.textureBinds;
        return;
    }
    if (g_StageBoundTextures[stage] == nullptr) g_StateManager.pending |= kPendingSampler0 << stage;
    g_StageBoundTextures[stage] = texture;
    d3d11::ShaderResourceView* v = static_cast<d3d11::ShaderResourceView*>(texture);
    g_D3DContext->PSSetShaderResources(stage, 1, &v);
    ++g_Batch.textureBinds;
}
