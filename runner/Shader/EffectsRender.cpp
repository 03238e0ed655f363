// A filter's drawing of a layer: single-layer mode draws the layer into a
// temporary surface and composites it through the shader; range mode runs
// everything drawn so far through the shader in place. Both act in the
// normal Draw event only.
#include <cmath>
#include <cstring>
#include <string>

#include "runner/Code/Array.h"
#include "runner/Code/Conversion.h"
#include "runner/Code/RValue.h"
#include "runner/Graphics/Camera.h"
#include "runner/Graphics/DeviceTexture.h"
#include "runner/Graphics/Graphics.h"
#include "runner/Graphics/Matrix.h"
#include "runner/Graphics/RenderStateManager.h"
#include "runner/Graphics/SurfaceTable.h"
#include "runner/Graphics/TextureTable.h"
#include "runner/Graphics_API/DirectX11/DX11_Globals.h"
#include "runner/Graphics/Shapes.h"
#include "runner/IO/GR_Window.h"
#include "runner/Shader/EffectsManager.h"
#include "runner/Shader/Shader.h"
#include "runner/Shader/ShaderTable.h"

namespace effects_render_cpp {

// Render-state ids and values (Direct3D 9 numbering).
constexpr uint32_t kRsDepthTest = 1, kRsDepthWrite = 4, kRsSrcBlend = 6, kRsDestBlend = 7, kRsCull = 8,
                   kRsBlendEnable = 12, kRsColourWrite = 24, kRsSeparateAlpha = 33, kRsAlphaSrc = 34,
                   kRsAlphaDest = 35;
// Alpha written into a layer surface uses kBlendInvDestAlpha and kBlendOne, which add up coverage.
// The composite uses kBlendOne and kBlendInvSrcAlpha, because the surface's colours are by then
// already multiplied by their alpha.
constexpr uint32_t kBlendOne = 2, kBlendSrcAlpha = 5, kBlendInvSrcAlpha = 6, kBlendInvDestAlpha = 8;
// Cull mode values are the renderer's: 0 none, 1 clockwise, 2 counter-clockwise.
constexpr uint32_t kCullNone = 0;
// Red, green, blue and alpha.
constexpr uint32_t kColourWriteAll = 15;
constexpr uint32_t kSsMag = 0, kSsMin = 1, kSsAddressU = 2, kSsAddressV = 3;

const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Both layer calls ask this first. Without an installed hook the answer is no, so filters stay
// inactive until the world hooks are set.
bool InDraw() {
    const EffectsWorldHooks& hooks = Effects_WorldHooks();
    return hooks.inDrawEvent != nullptr && hooks.inDrawEvent();
}

// The size of what is being drawn to: the bound surface if it still exists, otherwise the back
// buffer. LayerBegin gives its temporary surface this size, so the composite maps one texel to one
// pixel.
void TargetSize(int32_t* w, int32_t* h) {
    const int32_t t = GR_Surface_GetTarget();
    if (t >= 0 && GR_Surface_Exists(t)) {
        *w = GR_Surface_GetWidth(t);
        *h = GR_Surface_GetHeight(t);
    } else {
        *w = int32_t(g_BackBufferWidth);
        *h = int32_t(g_BackBufferHeight);
    }
}

// Draws the surface over the whole target with identity matrices.
void FullTargetDraw(int32_t surface, int32_t w, int32_t h) {
    // With identity matrices the coordinates are clip space, running from -1 to 1. A 640 wide
    // surface is scaled by 2/640, so it covers exactly 2 units starting at -1. In y it starts at s
    // and runs to -s. The surface must really be w by h, or it will not fill the target.
    const float s = float(Graphics::kRenderTargetYDirection);
    GR_Surface_DrawExt(surface, -1.0f, s, 2.0f / float(w), s * (-2.0f / float(h)), 0.0f, 0xFFFFFF, 1.0f);
}

void SetIdentity() { Graphics::SetMatrices(kIdentity, kIdentity, kIdentity); }

// Reads the host's member on each call, so a script can change the mode between draws. A missing
// or unset member means range mode.
bool SingleLayer(FilterHost* h) {
    const RValue* v = h->FindVariable("vnAffectsSingleLayerOnly");
    return v != nullptr && RValue_Kind(v) != VALUE_UNSET && RValue_ToBool(v);
}

// With a time span the value acts as a speed: the result is a phase that runs from 0 towards 1 and
// repeats every span/|v| seconds, with the sign of v. For v = 2, span = 4 and t = 3 the period is
// 2, and fmod(3, 2) / 2 gives 0.5; v = -2 gives -0.5. A zero value or span skips the modulation,
// which also avoids dividing by zero.
float TimeModulated(double v, float span, double t) {
    if (span > 0 && std::fabs(v) > 0) {
        const double period = double(span) / std::fabs(v);
        return float((std::fmod(t, period) / period) * (v > 0 ? 1.0 : -1.0));
    }
    return float(v);
}

// Takes either a texture page index, when the value is below the texture count, or a handle whose
// entry names the page. The flush comes first so that geometry already queued is drawn with the
// old texture. If the page cannot be loaded, the stage keeps what it had.
void BindTextureHandle(uint32_t stage, intptr_t value) {
    Graphics::Flush();
    if (value >= 0 && value < GR_Texture_Count()) {
        if (GR_Texture_EnsureLoaded(int32_t(value), true, false, false, false))
            Graphics::SetTexture(stage, GR_Texture_GetDeviceTexture(int32_t(value)));
        return;
    }
    if (const TPageEntry* e = GR_Texture_HandleEntry(value))
        if (GR_Texture_EnsureLoaded(e->page, true, false, false, false))
            Graphics::SetTexture(stage, GR_Texture_GetDeviceTexture(e->page));
}

// The sprite may be given as a reference or as a plain number. Nothing is bound when the sprite
// has no usable texture or the shader has no such sampler (stage -1).
void WriteSampler(FilterHost* h, int32_t i, const EffectParamInfo& p, const RValue* v) {
    int32_t index = -1;
    if (RValue_Kind(v) == VALUE_REF)
        index = RValue_RefIndex(v);
    else
        index = RValue_ToInt32(v);
    const EffectsWorldHooks& hooks = Effects_WorldHooks();
    intptr_t texture = 0;
    int32_t width = 0, height = 0;
    if (hooks.spriteTexture == nullptr || !hooks.spriteTexture(index, &texture, &width, &height)) return;
    const int32_t stage = h->paramHandles[i];
    if (stage < 0) return;
    BindTextureHandle(uint32_t(stage), texture);
    const float w = float(width), ht = float(height);
    Shader_SetUniformF(h->paramDimensions[i], 2, w, ht, 0, 0);
    // The texel size is 1/size, for example 1/64 = 0.015625, and 0 for an empty size instead of a
    // division by zero. A shader without these uniforms has handle -1, which the setter ignores.
    Shader_SetUniformF(h->paramTexelSizes[i], 2, w < 1 ? 0.0f : 1.0f / w, ht < 1 ? 0.0f : 1.0f / ht, 0, 0);
    const uint32_t address = p.repeat ? 0 : 1;
    RenderStateManager::SetSamplerState(uint32_t(stage), kSsAddressU, address);
    RenderStateManager::SetSamplerState(uint32_t(stage), kSsAddressV, address);
    const uint32_t filter = p.filter ? 1 : 0;
    RenderStateManager::SetSamplerState(uint32_t(stage), kSsMag, filter);
    RenderStateManager::SetSamplerState(uint32_t(stage), kSsMin, filter);
}

// Copies the host's current member values into the applied shader, so a script's change shows at
// the next draw. paramHandles runs parallel to info->params: entry i of both is the same
// parameter. Members that are missing, unset or undefined are skipped and leave the uniform as it
// was.
void WriteParameters(FilterHost* h) {
    const EffectInfo* info = h->info;
    if (info == nullptr || h->paramHandles == nullptr) return;
    // Elapsed time is in microseconds: 2500000 becomes 2.5 seconds, the unit of timeSpan.
    const double t = double(h->elapsedTime) / 1000000.0;
    for (int32_t i = 0; i < info->paramCount; ++i) {
        const EffectParamInfo& p = info->params[i];
        if (p.name == nullptr) continue;
        const RValue* v = h->FindVariable(p.name);
        if (v == nullptr || RValue_Kind(v) == VALUE_UNSET || RValue_Kind(v) == VALUE_UNDEFINED) continue;
        if (RValue_Kind(v) == VALUE_ARRAY) {
            const RefCountedArray* a = v->pRefArray;
            if (a == nullptr) continue;
            const int32_t n = a->length;
            if (p.type == EFFECT_PARAM_FLOAT) {
                std::vector<float> f(size_t(n > 0 ? n : 0));
                // Each element is modulated on its own, so elements with different speeds have
                // different periods.
                for (int32_t k = 0; k < n; ++k) f[size_t(k)] = TimeModulated(RValue_ToReal(&a->items[k]), p.timeSpan, t);
                Shader_SetUniformFArray(h->paramHandles[i], n, f.data());
            } else if (p.type == EFFECT_PARAM_INT || p.type == EFFECT_PARAM_BOOL) {
                std::vector<int32_t> iv(size_t(n > 0 ? n : 0));
                for (int32_t k = 0; k < n; ++k) iv[size_t(k)] = RValue_ToInt32(&a->items[k]);
                Shader_SetUniformIArray(h->paramHandles[i], n, iv.data());
            }
            // An array never reaches the switch below, so an array given for a sampler parameter
            // binds nothing.
            continue;
        }
        switch (p.type) {
            case EFFECT_PARAM_FLOAT:
                Shader_SetUniformF(h->paramHandles[i], 1, TimeModulated(RValue_ToReal(v), p.timeSpan, t), 0, 0, 0);
                break;
            case EFFECT_PARAM_INT:
            case EFFECT_PARAM_BOOL: Shader_SetUniformI(h->paramHandles[i], 1, RValue_ToInt32(v), 0, 0, 0); break;
            case EFFECT_PARAM_SAMPLER: WriteSampler(h, i, p, v); break;
            default: break;
        }
    }
}

// Both time uniforms get the same seconds. The last uniform is 1 in single-layer mode, where the
// source holds premultiplied colour, and 0 in range mode.
void WriteBuiltins(FilterHost* h, int32_t w, int32_t ht, float camX, float camY, bool single) {
    const float t = float(double(h->elapsedTime) / 1000000.0);
    Shader_SetUniformF(h->uniTime, 1, t, 0, 0, 0);
    Shader_SetUniformF(h->uniPTime, 1, t, 0, 0, 0);
    Shader_SetUniformF(h->uniSurfaceDimensions, 2, float(w), float(ht), 0, 0);
    Shader_SetUniformF(h->uniSurfaceTexelSize, 2, w < 1 ? 0.0f : 1.0f / float(w), ht < 1 ? 0.0f : 1.0f / float(ht),
                       0, 0);
    Shader_SetUniformF(h->uniCamOffset, 2, camX, camY, 0, 0);
    Shader_SetUniformF(h->uniPreMultiplyAlpha, 1, single ? 1.0f : 0.0f, 0, 0, 0);
}

// The four values are read only when the hook returns true; otherwise the scissor stays as it is.
void SetScissorForView() {
    const EffectsWorldHooks& hooks = Effects_WorldHooks();
    int32_t x, y, w, h;
    if (hooks.viewScissor != nullptr && hooks.viewScissor(&x, &y, &w, &h)) Graphics::SetScissor(x, y, w, h);
}

}  // namespace effects_render_cpp

namespace er = effects_render_cpp;

// Redirects the layer's drawing into a temporary surface, and does nothing in range mode.
// tempSurface is the signal to LayerEnd: 0 or more means a redirect is open, with one pushed
// render state and one pushed target that LayerEnd has to undo.
void FilterHost::LayerBegin() {
    if (!er::InDraw() || !er::SingleLayer(this)) return;
    int32_t w, h;
    er::TargetSize(&w, &h);
    // A surface that cannot be had leaves the layer drawn unfiltered.
    const int32_t surface = w > 0 && h > 0 ? g_EffectsManager.AcquireTempSurface(uint32_t(w), uint32_t(h)) : -1;
    if (surface < 0) return;
    tempSurface = surface;
    // The matrices are taken before the target changes and set again after it, so the layer is
    // drawn with the transform it would have had on the original target.
    Graphics::GetMatrix(Graphics::kMatrixWorld, savedWorld);
    Graphics::GetMatrix(Graphics::kMatrixView, savedView);
    float p[16];
    Graphics::GetMatrix(Graphics::kMatrixProjection, p);
    if (Graphics::kRenderTargetYDirection == -1) {
        std::memcpy(savedProjection, p, sizeof p);
    } else {
        // This matrix negates y only.
        const float flip[16] = {1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        Matrix_Multiply(savedProjection, p, flip);
    }
    // What was queued before the layer belongs to the old target, so it has to be drawn before the
    // switch.
    Graphics::Flush();
    GR_Surface_SetTargetExt(0, tempSurface, -1);
    // Cleared to zero colour and zero alpha, so pixels the layer does not touch add nothing when
    // the surface is composited.
    GR_Draw_Clear_Alpha(0, 0.0f);
    Graphics::SetMatrix(Graphics::kMatrixWorld, savedWorld);
    if (CCamera* c = g_CameraManager.GetActiveCamera()) {
        c->SetViewMat(savedView);
        c->SetProjMat(savedProjection);
        c->Apply();
    } else {
        Graphics::SetMatrices(nullptr, savedView, savedProjection);
    }
    // Popped at the start of LayerEnd's single-layer branch, before LayerEnd pushes a state of its
    // own.
    RenderStateManager::PushState();
    // Ordinary alpha blending would multiply alpha by itself: 0.5 drawn on the cleared surface
    // would store 0.25. With the separate factors it stores 0.5 * (1 - 0) + 0 = 0.5, and a second
    // 0.5 on top gives 0.5 * (1 - 0.5) + 0.5 = 0.75, the true coverage. Other blend modes are left
    // as they were set.
    if (RenderStateManager::GetRenderState(er::kRsSeparateAlpha) == 0 &&
        RenderStateManager::GetRenderState(er::kRsSrcBlend) == er::kBlendSrcAlpha &&
        RenderStateManager::GetRenderState(er::kRsDestBlend) == er::kBlendInvSrcAlpha) {
        RenderStateManager::SetRenderState(er::kRsSeparateAlpha, 1);
        RenderStateManager::SetRenderState(er::kRsAlphaSrc, er::kBlendInvDestAlpha);
        RenderStateManager::SetRenderState(er::kRsAlphaDest, er::kBlendOne);
    }
}

// Runs the filter. In single-layer mode the source is the layer's own surface, blended onto the
// target below it. In range mode the source is the bound target itself, filtered into a second
// surface and copied back.
void FilterHost::LayerEnd() {
    if (!er::InDraw()) return;
    const int32_t source = GR_Surface_GetTarget();
    if (source < 0 || !GR_Surface_Exists(source)) return;
    const bool single = tempSurface >= 0;
    // A single-layer filter whose surface could not be had drew its layer
    // unfiltered: it does not fall back to filtering everything below.
    if (!single && er::SingleLayer(this)) return;
    // In single-layer mode the bound target must be the host's own surface.
    if (single && source != tempSurface) return;
    const int32_t w = GR_Surface_GetWidth(source), h = GR_Surface_GetHeight(source);
    int32_t rangeSurface = -1;
    if (!single) {
        // A texture cannot be read while it is the render target, so range mode needs a second
        // surface of the same size.
        rangeSurface = w > 0 && h > 0 ? g_EffectsManager.AcquireTempSurface(uint32_t(w), uint32_t(h)) : -1;
        if (rangeSurface < 0) return;
    } else {
        RenderStateManager::PopState(true);
        // The layer's last batch must land in the temporary surface before the target is given
        // back.
        Graphics::Flush();
        GR_Surface_ResetTarget();
        Graphics::SetMatrix(Graphics::kMatrixWorld, savedWorld);
        if (CCamera* c = g_CameraManager.GetDefaultCamera()) {
            c->SetViewMat(savedView);
            c->SetProjMat(savedProjection);
            c->Apply();
        } else {
            Graphics::SetMatrices(nullptr, savedView, savedProjection);
        }
    }
    Graphics::Flush();
    // The shader, render state, matrices and depth saved from here on are put back at the end, so
    // the drawing that follows sees no trace of the filter.
    ShaderAsset* previousShader = Shader_Current();
    RenderStateManager::PushState();
    float world[16], view[16], projection[16];
    Graphics::GetMatrix(Graphics::kMatrixWorld, world);
    Graphics::GetMatrix(Graphics::kMatrixView, view);
    Graphics::GetMatrix(Graphics::kMatrixProjection, projection);
    const float depth = g_GR_Depth;
    float camX = 0, camY = 0;
    if (CCamera* c = g_CameraManager.GetActiveCamera()) {
        camX = c->GetViewX();
        camY = c->GetViewY();
    }
    if (!single) GR_Surface_SetTargetExt(0, rangeSurface, -1);
    // The shader must be applied before any uniform is written, because the setters write to the
    // applied shader, not the chosen one.
    Shader_SetCurrent(shader != nullptr ? &shader->asset : nullptr);
    Shader_Apply();
    RenderStateManager::SetRenderState(er::kRsDepthTest, 0);
    RenderStateManager::SetRenderState(er::kRsDepthWrite, 0);
    // Without blending, range mode replaces pixels, both here and in the copy back. Single-layer
    // mode turns blending on again below.
    RenderStateManager::SetRenderState(er::kRsBlendEnable, 0);
    RenderStateManager::SetRenderState(er::kRsColourWrite, er::kColourWriteAll);
    RenderStateManager::SetRenderState(er::kRsCull, er::kCullNone);
    // FullTargetDraw gives clip-space positions, so no camera transform may act on them.
    er::SetIdentity();
    er::WriteBuiltins(this, w, h, camX, camY, single);
    er::WriteParameters(this);
    if (single) {
        RenderStateManager::SetRenderState(er::kRsBlendEnable, 1);
        RenderStateManager::SetRenderState(er::kRsSeparateAlpha, 0);
        // The surface's colour already carries its alpha, so it is added as it is and only what
        // lies below is scaled by 1 - alpha. Using source alpha here would darken translucent
        // edges.
        RenderStateManager::SetRenderState(er::kRsSrcBlend, er::kBlendOne);
        RenderStateManager::SetRenderState(er::kRsDestBlend, er::kBlendInvSrcAlpha);
        // This renderer blends alpha with the alpha factors whether or not
        // separate alpha blending is on: they take the colour factors, as
        // blending without separate alpha means.
        RenderStateManager::SetRenderState(er::kRsAlphaSrc, er::kBlendOne);
        RenderStateManager::SetRenderState(er::kRsAlphaDest, er::kBlendInvSrcAlpha);
    }
    g_GR_Depth = 0.0f;
    er::SetScissorForView();
    er::FullTargetDraw(source, w, h);
    // Draws the quad while the filter's shader, states and target are still in force.
    Graphics::Flush();
    if (!single) {
        GR_Surface_ResetTarget();
        int32_t vx, vy, vw, vh;
        Graphics::GetViewport(&vx, &vy, &vw, &vh);
        Graphics::SetViewport(0, 0, w, h);
        // Changing the target resets the scissor here: the copy back keeps
        // to the drawn port too, or the range surface's unfiltered rest
        // would replace the other views' pixels.
        er::SetScissorForView();
        er::SetIdentity();
        // The copy back uses no user shader; filtering here would apply the effect twice.
        Shader_SetCurrent(nullptr);
        Shader_Apply();
        er::FullTargetDraw(rangeSurface, w, h);
        // The queued copy still reads the range surface, so it is drawn before the surface returns
        // to the pool.
        Graphics::Flush();
        g_EffectsManager.ReleaseTempSurface(rangeSurface);
        Graphics::SetViewport(vx, vy, vw, vh);
    } else {
        g_EffectsManager.ReleaseTempSurface(tempSurface);
        // Closes the redirect. A value left here would make the next LayerEnd take the
        // single-layer path without a matching LayerBegin.
        tempSurface = -1;
    }
    RenderStateManager::PopState(true);
    Shader_SetCurrent(previousShader);
    Shader_Apply();
    g_GR_Depth = depth;
    // These are the matrices in force after the target was given back, not the saved members of
    // LayerBegin.
    Graphics::SetMatrices(world, view, projection);
}
