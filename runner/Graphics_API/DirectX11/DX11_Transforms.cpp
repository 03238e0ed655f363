// The current transforms and their products, the render size, the device
// viewport and scissor, the view area with its culling rectangle and
// clipping planes, and clearing (whole targets, or a quad through a partial
// viewport).
#include <cmath>
#include <cstring>

#include "runner/Graphics/Matrix.h"
#include "runner/Graphics_API/DirectX11/DX11_Globals.h"
#include "runner/Graphics_API/DirectX11/DX11_StateBlock.h"
#include "runner/Graphics/CurrentShader.h"
#include "runner/Win32/SharedRunnerBlock.h"

namespace dx11_transforms {

// Degrees to radians, pi / 180.
constexpr float kDegToRad = 0.017453292f;

// View, projection, world, world x view, world x view x projection.
float g_matrices[5][16] = {
    {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1},
    {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1},
    {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
// Set when the view or projection changes and cleared once GetFrustumPlanes has rebuilt g_planes.
// It starts true because g_planes holds nothing useful until the first rebuild.
bool g_frustumDirty = true;
float g_planes[6][4];
uint32_t g_renderWidth = 640, g_renderHeight = 480;
// The viewport last asked for, as x, y, width, height. The -1 start fails Clear's whole-target
// test, so Clear takes its quad path until SetViewport has run.
int32_t g_viewport[4] = {-1, -1, -1, -1};
float g_viewArea[5] = {-1, -1, -1, -1, -1};
float g_cullRect[4];
float g_nearZ = 1.0f, g_farZ = 32000.0f;
int g_roomWidth = 0, g_roomHeight = 0;

// Called after the products in rows 3 and 4 are rebuilt, since the shader is handed the whole
// array from row 0.
void MatricesChanged() {
    // A current user shader receives all five; the built-in matrices buffer
    // is sent again at the next draw.
    GR_Shader_MatricesChanged(&g_matrices[0][0]);
    g_StateManager.pending |= kPendingMatrices;
}

void SetDeviceViewport(int x, int y, int w, int h) {
    if (g_D3DContext == nullptr) return;
    d3d11::Viewport vp{static_cast<float>(x), static_cast<float>(y), static_cast<float>(w), static_cast<float>(h),
                       0.0f, 1.0f};
    g_D3DContext->RSSetViewports(1, &vp);
    // Through SetScissor, so that the rectangle read back (gpu_get_scissor)
    // is the one in effect.
    Graphics::SetScissor(x, y, w, h);
}

}  // namespace dx11_transforms

const float* Graphics::GetMatrices() { return &dx11_transforms::g_matrices[0][0]; }

// Only the three source matrices can be set; the products in rows 3 and 4 are derived here. An
// index outside 0..2 or a null pointer changes nothing.
void Graphics::SetMatrix(int type, const float* m) {
    using dx11_transforms::g_matrices;
    if (type < 0 || type > 2 || m == nullptr) return;
    // What is already batched has to be drawn with the old matrices, so the flush comes before the
    // copy.
    Graphics::Flush();
    std::memcpy(g_matrices[type], m, sizeof g_matrices[type]);
    Matrix_Multiply(g_matrices[3], g_matrices[kMatrixWorld], g_matrices[kMatrixView]);
    Matrix_Multiply(g_matrices[4], g_matrices[3], g_matrices[kMatrixProjection]);
    dx11_transforms::MatricesChanged();
    // The clipping planes come from view x projection alone, so a new world matrix leaves them
    // valid.
    if (type != kMatrixWorld) dx11_transforms::g_frustumDirty = true;
}

// Replaces up to three matrices with one flush and one notification, where separate SetMatrix
// calls would do both each time. A null argument keeps the current matrix.
void Graphics::SetMatrices(const float* world, const float* view, const float* projection) {
    using dx11_transforms::g_matrices;
    Graphics::Flush();
    if (world != nullptr) std::memcpy(g_matrices[kMatrixWorld], world, sizeof g_matrices[0]);
    if (view != nullptr) std::memcpy(g_matrices[kMatrixView], view, sizeof g_matrices[0]);
    if (projection != nullptr) std::memcpy(g_matrices[kMatrixProjection], projection, sizeof g_matrices[0]);
    if (world != nullptr || view != nullptr)
        Matrix_Multiply(g_matrices[3], g_matrices[kMatrixWorld], g_matrices[kMatrixView]);
    Matrix_Multiply(g_matrices[4], g_matrices[3], g_matrices[kMatrixProjection]);
    dx11_transforms::MatricesChanged();
    if (view != nullptr || projection != nullptr) dx11_transforms::g_frustumDirty = true;
}

void Graphics::GetMatrix(int type, float* out) {
    if (type < 0 || type > 2 || out == nullptr) return;
    std::memcpy(out, dx11_transforms::g_matrices[type], sizeof dx11_transforms::g_matrices[0]);
}

// Hands out the live row, not a copy. Writing through it skips the flush, the products, the shader
// update and the dirty flag that SetMatrix takes care of.
float* Graphics::GetMatrixPtr(int type) {
    return type >= 0 && type <= 2 ? dx11_transforms::g_matrices[type] : nullptr;
}

// The values are remembered as well as sent, because GetViewport and Clear read g_viewport and not
// the device. Without a device the old values stay.
void Graphics::SetViewport(int x, int y, int width, int height) {
    if (GR_D3D_Device == nullptr) return;
    Graphics::Flush();
    int32_t* v = dx11_transforms::g_viewport;
    v[0] = x;
    v[1] = y;
    v[2] = width;
    v[3] = height;
    dx11_transforms::SetDeviceViewport(x, y, width, height);
}

void Graphics::GetViewport(int* x, int* y, int* width, int* height) {
    const int32_t* v = dx11_transforms::g_viewport;
    *x = v[0];
    *y = v[1];
    *width = v[2];
    *height = v[3];
}

// Limits the size to the client area and to zero or more, then rebuilds what depends on it. With a
// 640 by 480 client, a request for 800 by 400 becomes 640 by 400. An unchanged result returns
// early and so keeps a view area set since.
void Graphics::SetRenderSize(int width, int height) {
    if (g_SharedRunnerBlock == nullptr) SharedRunnerBlock_Init();
    int w = width < g_SharedRunnerBlock->clientWidth ? width : g_SharedRunnerBlock->clientWidth;
    int h = height < g_SharedRunnerBlock->clientHeight ? height : g_SharedRunnerBlock->clientHeight;
    if (w < 0) w = 0;
    if (h < 0) h = 0;
    uint32_t uw = static_cast<uint32_t>(w), uh = static_cast<uint32_t>(h);
    if (uw == dx11_transforms::g_renderWidth && uh == dx11_transforms::g_renderHeight) return;
    dx11_transforms::g_renderWidth = uw;
    dx11_transforms::g_renderHeight = uh;
    if (GR_D3D_Device != nullptr) {
        Graphics::Flush();
        Graphics::SetViewport(0, 0, w, h);
    }
    Graphics::SetViewArea(0, 0, static_cast<float>(w), static_cast<float>(h), 0);
}

void Graphics::GetRenderSize(int* width, int* height) {
    *width = static_cast<int>(dx11_transforms::g_renderWidth);
    *height = static_cast<int>(dx11_transforms::g_renderHeight);
}

// Computes the axis-aligned rectangle that encloses the view area turned about its centre. Nearly
// unrotated areas skip the trigonometry and gain a margin of 0.999 on each side, so x 0 and width
// 640 give -0.999 to 640.999.
void Graphics::SetCullRect(float x, float y, float w, float h, float angle) {
    float* c = dx11_transforms::g_cullRect;
    if (std::fabs(angle) < 0.001f) {
        c[0] = x - 0.999f;
        c[1] = y - 0.999f;
        c[2] = x + w + 0.999f;
        c[3] = y + h + 0.999f;
        return;
    }
    float a = angle * dx11_transforms::kDegToRad;
    float s = std::fabs(std::sin(a)), co = std::fabs(std::cos(a));
    // Width and height of the box around the turned rectangle. At 90 degrees a 640 by 480 area at
    // the origin has bw 480 and bh 640, so the rectangle runs from 80 to 560 across and from -80
    // to 560 down.
    float bw = co * w + s * h, bh = s * w + co * h;
    c[0] = x + (w - bw) / 2;
    c[2] = x + (w + bw) / 2;
    c[1] = y + (h - bh) / 2;
    c[3] = y + (h + bh) / 2;
}

void Graphics::GetCullRect(float out[4]) { std::memcpy(out, dx11_transforms::g_cullRect, 4 * sizeof(float)); }

void Graphics::GetViewArea(float out[5]) { std::memcpy(out, dx11_transforms::g_viewArea, 5 * sizeof(float)); }

void Graphics::GetDepthRange(float* nearZ, float* farZ) {
    *nearZ = dx11_transforms::g_nearZ;
    *farZ = dx11_transforms::g_farZ;
}

void Graphics::SetViewAreaRoomSize(int width, int height) {
    dx11_transforms::g_roomWidth = width;
    dx11_transforms::g_roomHeight = height;
}

void Graphics::SetViewArea(float x, float y, float w, float h, float angle) {
    float* va = dx11_transforms::g_viewArea;
    va[0] = x;
    va[1] = y;
    va[2] = w;
    va[3] = h;
    va[4] = angle;
    Graphics::SetCullRect(x, y, w, h, angle);
    float a = -angle * dx11_transforms::kDegToRad;
    // The eye sits over the centre of the area and looks along +z. With near 1 and far 32000 from
    // z -16000, the visible depths run from -15999 to 16000.
    const float eye[3] = {x + w / 2, y + h / 2, -16000.0f};
    const float at[3] = {x + w / 2, y + h / 2, 0.0f};
    const float up[3] = {std::sin(a), std::cos(a), 0.0f};
    float view[16], projection[16];
    Matrix_BuildLookAt(view, eye, at, up);
    dx11_transforms::g_nearZ = 1.0f;
    dx11_transforms::g_farZ = 32000.0f;
    Matrix_BuildOrtho(projection, w, -h, 1.0f, 32000.0f);
    Graphics::SetMatrices(nullptr, view, projection);
}

// Changes only the recorded area and the culling rectangle. Unlike SetViewArea it leaves the
// matrices and the depth range alone.
void Graphics::SetViewAreaRect(float x, float y, float w, float h, float angle) {
    float* va = dx11_transforms::g_viewArea;
    va[0] = x;
    va[1] = y;
    va[2] = w;
    va[3] = h;
    va[4] = angle;
    Graphics::SetCullRect(x, y, w, h, angle);
}

// Works back from matrices to a view area and culling rectangle, without touching the current
// matrices. Either inverse may be null and is then computed here from V and P.
void Graphics::UpdateViewArea(const float* V, const float* P, const float* inverseView,
                              const float* inverseViewProjection) {
    float* va = dx11_transforms::g_viewArea;
    // This element feeds z into the clip-space w, which marks a perspective projection. Such a
    // view covers no single rectangle in the world, so the whole room stands in for it, or a 1 by
    // 1 area when no room size is set.
    if (P[4 * 2 + 3] != 0.0f) {
        bool room = dx11_transforms::g_roomWidth > 0 && dx11_transforms::g_roomHeight > 0;
        va[0] = va[1] = 0;
        va[2] = room ? static_cast<float>(dx11_transforms::g_roomWidth) : 1.0f;
        va[3] = room ? static_cast<float>(dx11_transforms::g_roomHeight) : 1.0f;
        va[4] = 0;
        Graphics::SetCullRect(va[0], va[1], va[2], va[3], va[4]);
        return;
    }
    float iv[16], ivp[16];
    if (inverseView != nullptr) {
        std::memcpy(iv, inverseView, sizeof iv);
    } else {
        std::memcpy(iv, V, sizeof iv);
        Matrix_Inverse(iv);
    }
    if (inverseViewProjection != nullptr) {
        std::memcpy(ivp, inverseViewProjection, sizeof ivp);
    } else {
        Matrix_Multiply(ivp, V, P);
        Matrix_Inverse(ivp);
    }
    // The first row of the inverse is the world-space step for one clip unit across. Clip space is
    // two units wide, so the width is twice its length: a step of 320 gives 640. The second row
    // gives the height in the same way.
    float w = 2.0f * std::sqrt(ivp[0] * ivp[0] + ivp[1] * ivp[1] + ivp[2] * ivp[2]);
    float h = 2.0f * std::sqrt(ivp[4] * ivp[4] + ivp[5] * ivp[5] + ivp[6] * ivp[6]);
    // Elements 12 and 13 of the inverse view are the eye's position, taken as the area's centre;
    // half the size leads back to the corner.
    float x = iv[12] - w / 2, y = iv[13] - h / 2;
    float c = ivp[5] / (h / 2);
    // Rounding can push the ratio slightly past 1 or -1, where acos returns NaN.
    if (c < -1.0f) c = -1.0f;
    if (c > 1.0f) c = 1.0f;
    const float kTwoPi = 6.2831855f;
    float theta = std::acos(c);
    // The view's up vector is (sin(-angle), cos(-angle)): a positive x
    // component is a negative angle, so the angle comes back as the one
    // SetViewArea was given.
    if (ivp[4] / (h / 2) > 0) theta = kTwoPi - theta;
    va[0] = x;
    va[1] = y;
    va[2] = w;
    va[3] = h;
    va[4] = theta / kTwoPi * 360.0f;
    Graphics::SetCullRect(x, y, w, h, va[4]);
}

// Rebuilds the planes only when view or projection changed since the last call. The pointer leads
// to shared storage that a later rebuild overwrites.
const float* Graphics::GetFrustumPlanes() {
    if (dx11_transforms::g_frustumDirty) {
        float vp[16];
        Matrix_Multiply(vp, dx11_transforms::g_matrices[kMatrixView], dx11_transforms::g_matrices[kMatrixProjection]);
        Matrix_FrustumPlanes(vp, dx11_transforms::g_planes);
        dx11_transforms::g_frustumDirty = false;
    }
    return &dx11_transforms::g_planes[0][0];
}

void Graphics::InitTransforms() {
    float identity[16];
    Matrix_Identity(identity);
    Graphics::SetMatrix(kMatrixWorld, identity);
    Graphics::SetViewport(0, 0, static_cast<int>(g_BackBufferWidth), static_cast<int>(g_BackBufferHeight));
    Graphics::SetViewArea(0, 0, static_cast<float>(g_BackBufferWidth), static_cast<float>(g_BackBufferHeight), 0);
}

// Clears the targets directly when the viewport covers them entirely, and otherwise draws a quad,
// since the direct calls ignore the viewport. In flags, 1 selects colour, 2 depth and 4 stencil;
// zero does nothing.
void Graphics::Clear(uint32_t colour, float depth, uint32_t stencil, uint32_t flags) {
    if (GR_D3D_Device == nullptr || g_D3DContext == nullptr || flags == 0) return;
    Graphics::Flush();
    // The top render-target entry's targets (the back buffer when it has none).
    const TargetViews t = Graphics_CurrentTargetViews();
    uint32_t width = g_BackBufferWidth, height = g_BackBufferHeight;
    if (t.count > 0 && t.colour[0]->texture != nullptr) {
        width = t.colour[0]->texture->desc.Width;
        height = t.colour[0]->texture->desc.Height;
    }
    const int32_t* v = dx11_transforms::g_viewport;
    bool whole = v[0] == 0 && v[1] == 0 && static_cast<uint32_t>(v[2]) == width &&
                 static_cast<uint32_t>(v[3]) == height;
    if (whole) {
        StateBlock_Save();
        g_D3DStateBlock.colourWriteMask = 15;
        g_StateManager.pending |= kPendingBlend;
        if ((flags & 1) != 0) {
            const float c[4] = {static_cast<float>(colour & 0xff) / 255.0f,
                                static_cast<float>((colour >> 8) & 0xff) / 255.0f,
                                static_cast<float>((colour >> 16) & 0xff) / 255.0f,
                                static_cast<float>((colour >> 24) & 0xff) / 255.0f};
            for (uint32_t i = 0; i < t.count; ++i) g_D3DContext->ClearRenderTargetView(t.colour[i], c);
        }
        if ((flags & 6) != 0 && t.depth != nullptr) {
            uint32_t df = ((flags & 2) != 0 ? d3d11::CLEAR_DEPTH : 0) | ((flags & 4) != 0 ? d3d11::CLEAR_STENCIL : 0);
            g_D3DContext->ClearDepthStencilView(t.depth, df, depth, static_cast<uint8_t>(stencil & 0xff));
        }
        StateBlock_Restore();
        return;
    }
    // A partial viewport: a quad over the viewport with the states the
    // flags ask for.
    float saved[3][16];
    for (int i = 0; i < 3; ++i) Graphics::GetMatrix(i, saved[i]);
    float identity[16];
    Matrix_Identity(identity);
    // With identity matrices the quad's corners and depth serve as clip coordinates directly; the
    // saved matrices are put back after drawing.
    for (int i = 0; i < 3; ++i) Graphics::SetMatrix(i, identity);
    StateBlock_Save();
    StateBlock_SetRenderState(8, 0);    // cull
    StateBlock_SetRenderState(5, 0);    // alpha test
    StateBlock_SetRenderState(12, 0);   // blending
    StateBlock_SetRenderState(24, (flags & 1) != 0 ? 15 : 0);
    if ((flags & 2) != 0) {
        StateBlock_SetRenderState(1, 1);
        StateBlock_SetRenderState(9, 8);
        StateBlock_SetRenderState(4, 1);
    } else {
        StateBlock_SetRenderState(1, 0);
    }
    if ((flags & 4) != 0) {
        StateBlock_SetRenderState(25, 1);
        StateBlock_SetRenderState(29, 8);
        StateBlock_SetRenderState(31, 0xFFFFFFFFu);
        StateBlock_SetRenderState(32, 0xFFFFFFFFu);
        StateBlock_SetRenderState(28, 3);
        StateBlock_SetRenderState(30, stencil);
    } else {
        StateBlock_SetRenderState(25, 0);
    }
    // The clear draws with the built-in programs; the user's choice comes
    // back afterwards.
    ShaderAsset* userShader = GR_Shader_Pending();
    GR_Shader_SetCurrent(nullptr);
    if (GR_Shader_ChangePending()) GR_Shader_Apply();
    struct ClearVertex {
        float x, y, z;
        uint32_t colour;
    };
    const ClearVertex quad[4] = {{-1, -1, depth, colour}, {-1, 1, depth, colour}, {1, -1, depth, colour},
                                 {1, 1, depth, colour}};
    // Several colour targets are drawn one at a time, each bound alone with
    // the entry's depth view; the entry is bound again afterwards.
    const bool several = t.count > 1;
    // With no colour target the loop still runs once, so that a depth-only entry is cleared.
    for (uint32_t i = 0; i < (t.count > 0 ? t.count : 1); ++i) {
        if (several) g_D3DContext->OMSetRenderTargets(1, &t.colour[i], t.depth);
        auto* q = static_cast<ClearVertex*>(Graphics::AllocVerts(5, nullptr, 16, 4));
        std::memcpy(q, quad, sizeof quad);
        // Each pass has to be submitted before the next target is bound, or the quads would all
        // land in the last one.
        Graphics::Flush();
    }
    if (several) Graphics::ApplyRenderTargets();
    Graphics::SetMatrices(saved[kMatrixWorld], saved[kMatrixView], saved[kMatrixProjection]);
    StateBlock_Restore();
    GR_Shader_SetCurrent(userShader);
    if (GR_Shader_ChangePending()) GR_Shader_Apply();
}

double DrawGetPixel_MakeResult(const uint8_t* rgba) {
    // The first byte goes lowest: bytes 1, 2, 3, 4 give 0x04030201, or 67305985. A double holds
    // each 32-bit value exactly.
    uint32_t v = static_cast<uint32_t>(rgba[0]) | static_cast<uint32_t>(rgba[1]) << 8 |
                 static_cast<uint32_t>(rgba[2]) << 16 | static_cast<uint32_t>(rgba[3]) << 24;
    return static_cast<double>(v);
}

// Reads one pixel through a CPU-readable copy of the screen texture. On failure, or outside the
// render size, the value is 0 and the result false.
bool Graphics::GetPixel(int x, int y, uint32_t* value) {
    *value = 0;
    if (GR_D3D_Device == nullptr || !Graphics_EnsureScreenTexture()) return false;
    uint32_t rw = dx11_transforms::g_renderWidth, rh = dx11_transforms::g_renderHeight;
    if (x < 0 || y < 0 || static_cast<uint32_t>(x) >= rw || static_cast<uint32_t>(y) >= rh) return false;
    Graphics::Flush();
    Graphics::MakeTextureResident(g_ScreenDeviceTexture, true, -1);
    d3d11::Texture2DDesc d = g_ScreenTexture->desc;
    // A staging texture can be mapped for reading by the CPU, and it must have no bind flags. Size
    // and format stay as they are because CopyResource needs them to match.
    d.Usage = d3d11::USAGE_STAGING;
    d.BindFlags = 0;
    d.CPUAccessFlags = d3d11::CPU_ACCESS_READ;
    d3d11::Texture2D* staging = nullptr;
    GR_CHECK(GR_D3D_Device->CreateTexture2D(&d, nullptr, &staging), "GR_D3D_Device->CreateTexture2D");
    if (staging == nullptr) return false;
    g_D3DContext->CopyResource(staging, g_ScreenTexture);
    d3d11::MappedSubresource m{};
    bool ok = d3d11::Succeeded(g_D3DContext->Map(staging, 0, d3d11::MAP_READ, 0, &m)) && m.pData != nullptr;
    if (ok) {
        // Rows are stepped by RowPitch, which may exceed width x 4. With a pitch of 2816, pixel
        // (3, 2) lies at 5632 + 12 = 5644.
        const uint8_t* p = static_cast<const uint8_t*>(m.pData) + static_cast<size_t>(y) * m.RowPitch + x * 4;
        double colour = DrawGetPixel_MakeResult(p);
        *value = static_cast<uint32_t>(static_cast<int64_t>(colour));
        g_D3DContext->Unmap(staging, 0);
    }
    staging->Release();
    return ok;
}
