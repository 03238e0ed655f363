// The render-target stack, the viewport and scissor, and moving pixels and
// depth values between device textures and memory.
#include <chrono>
#include <cstring>

#include "runner/Graphics_API/DirectX11/DX11_Globals.h"
#include "runner/Graphics/TextureTable.h"
#include "runner/Platform/MemoryManager.h"

namespace dx11_targets {

// Keeps a stack of render-target entries and binds the top one to the device context, and moves
// colour and depth values between device textures and plain memory. A change of target flushes
// batched drawing, edits the entry at g_top and lets ApplyRenderTargets turn it into views through
// EntryViews. The texture code asks about the stack through a table of hooks, filled by a static
// object before main runs. The viewport and scissor are remembered here so that they can be sent
// again after a pass that draws with its own camera. The reading and writing functions clip the
// rectangle, flush, make the texture resident and then go to the device.
struct TargetEntry {
    DeviceTexture* colour[4];
    DeviceTexture* depth;
};

// Nine entries are the base and eight pushes, so g_top runs from -1 to 8 and a ninth push is
// refused.
constexpr int32_t kMaxTargets = 9;
TargetEntry g_stack[kMaxTargets] = {};
// -1 means that no entry counts, not even the base. A pop only lowers this index, so entries above
// it may still hold old pointers until the next push writes over them.
int32_t g_top = -1;
// The last rectangles asked for, as x, y, width, height. They are stored even while there is no
// context.
int32_t g_viewport[4] = {0, 0, 0, 0};
int32_t g_scissor[4] = {0, 0, 0, 0};

// --- the hooks the texture layer asks ---------------------------------------------

bool SurfaceIsTarget() {
    // The base entry usually holds the screen texture, so this is true only when something else
    // stands as the first colour target.
    return g_top >= 0 && g_stack[g_top].colour[0] != nullptr && g_stack[g_top].colour[0] != g_ScreenDeviceTexture;
}

bool IsCurrentColour(DeviceTexture* t) {
    if (t == nullptr || g_top < 0) return false;
    // Stages 0 to 3 of the top entry alone. Entries further down are not being drawn into now and
    // may be sampled.
    for (DeviceTexture* c : g_stack[g_top].colour)
        if (c == t) return true;
    return false;
}

// A colour texture standing as its own depth target is a colour target only.
bool IsCurrentDepth(DeviceTexture* t) {
    // SetRenderTarget stores the colour texture as its own depth when it is given none, which is
    // how the two come to be equal.
    return t != nullptr && g_top >= 0 && g_stack[g_top].depth == t && g_stack[g_top].colour[0] != t;
}

// Looks through the whole live stack, so a surface waiting below the top counts as well.
// FreeTexture relies on this to refuse a surface that a later pop would bring back.
bool IsAnyColour(DeviceTexture* t) {
    if (t == nullptr) return false;
    for (int32_t e = 0; e <= g_top; ++e)
        for (DeviceTexture* c : g_stack[e].colour)
            if (c == t) return true;
    return false;
}

void Remove(DeviceTexture* t) {
    if (t == nullptr) return;
    // Goes over the full array rather than up to g_top, so that no slot keeps a pointer to a
    // texture about to be deleted.
    for (TargetEntry& e : g_stack) {
        for (DeviceTexture*& c : e.colour)
            if (c == t) c = nullptr;
        if (e.depth == t) e.depth = nullptr;
    }
}

// The constructor replaces the hooks' neutral defaults. Its one instance is the static
// g_installTargetHooks, so the exchange happens during static initialisation and needs no call.
struct InstallHooks {
    InstallHooks() {
        g_RenderTargetHooks = {SurfaceIsTarget, IsCurrentColour, IsCurrentDepth, IsAnyColour, Remove};
    }
};

// Builds the texture's device objects when missing or made for an older
// device, without changing its mip levels.
GPUTexture* Resident(DeviceTexture* t, bool resolve) {
    if (t == nullptr) return nullptr;
    // Mode -1 matches none of the mip cases in MakeTextureResident, so only a missing or outdated
    // build causes work. The build can fail, so the result may be null.
    Graphics::MakeTextureResident(t, resolve, -1);
    return t->gpu;
}

// Clips (x, y, w, h) to a tw x th texture: the clipped rectangle and how far
// a negative x or y moved its start. False when nothing is left.
bool Clip(int32_t tw, int32_t th, int32_t x, int32_t y, int32_t w, int32_t h, int32_t out[4], int32_t* skipX,
          int32_t* skipY) {
    // 64-bit sums, so that a far negative start added to a large size cannot overflow.
    int64_t cx = x, cy = y, cw = w, ch = h;
    *skipX = *skipY = 0;
    // With x = -3, w = 10 and tw = 5 the width drops to 7, skipX becomes 3 and the start 0; the
    // limit below then cuts the width to 5.
    if (cx < 0) {
        cw += cx;
        *skipX = int32_t(-cx);
        cx = 0;
    }
    if (cy < 0) {
        ch += cy;
        *skipY = int32_t(-cy);
        cy = 0;
    }
    // A start beyond the right or bottom edge makes this difference zero or negative, which the
    // next test turns into false.
    if (cw > tw - cx) cw = tw - cx;
    if (ch > th - cy) ch = th - cy;
    if (cw < 1 || ch < 1) return false;
    out[0] = int32_t(cx);
    out[1] = int32_t(cy);
    out[2] = int32_t(cw);
    out[3] = int32_t(ch);
    return true;
}

// A CPU-readable copy of the texture's memory (released by the caller).
d3d11::Texture2D* StagingCopy(d3d11::Texture2D* texture) {
    d3d11::Texture2DDesc d = texture->desc;
    d.MipLevels = 1;
    d.ArraySize = 1;
    d.SampleDesc = {1, 0};
    d.Usage = d3d11::USAGE_STAGING;
    // A staging texture cannot be bound to the pipeline, so it must have no bind flags. The CPU
    // read flag is what allows the callers to map it.
    d.BindFlags = 0;
    d.CPUAccessFlags = d3d11::CPU_ACCESS_READ;
    d.MiscFlags = 0;
    d3d11::Texture2D* staging = nullptr;
    const d3d11::HRESULT hr = GR_D3D_Device->CreateTexture2D(&d, nullptr, &staging);
    Graphics::CheckResult(hr, "GR_D3D_Device->CreateTexture2D", __FILE__, __LINE__);
    if (d3d11::Failed(hr) || staging == nullptr) return nullptr;
    g_D3DContext->CopyResource(staging, texture);
    return staging;
}

}  // namespace dx11_targets

namespace {
dx11_targets::InstallHooks g_installTargetHooks;
}

using namespace dx11_targets;

void Graphics::ResetRenderTargets() {
    // Only the record changes here; the context keeps its old targets until ApplyRenderTargets
    // runs.
    std::memset(g_stack, 0, sizeof g_stack);
    g_top = 0;
    g_stack[0].colour[0] = g_ScreenDeviceTexture;
    // As a depth target the screen texture is a marker: EntryViews answers it with
    // g_ScreenDepthView, not with a view of the texture itself.
    g_stack[0].depth = g_ScreenDeviceTexture;
}

int32_t Graphics::GetRenderTargetDepth() { return g_top; }

// Opens a new level that starts as a copy of the current one. The views are the same, so nothing
// is bound; SetRenderTarget then edits the copy and PopRenderTarget returns to the untouched entry
// below.
bool Graphics::PushRenderTarget() {
    if (g_top >= kMaxTargets - 1) return false;
    // Before the first frame (a Create event drawing into a surface) the
    // stack has no base entry yet: an empty one, so that popping back leaves
    // no surface standing as a target.
    if (g_top < 0) {
        g_stack[0] = TargetEntry{};
        g_top = 0;
    }
    if (g_top >= 0) g_stack[g_top + 1] = g_stack[g_top];
    ++g_top;
    return true;
}

bool Graphics::SetRenderTarget(int32_t stage, DeviceTexture* texture, DeviceTexture* depth) {
    // Batched drawing belongs to the old target, so it has to go out before the entry changes.
    Graphics::Flush();
    if (stage < 0 || stage > 3 || g_top < 0) return false;
    TargetEntry& e = g_stack[g_top];
    e.colour[stage] = texture;
    // Only stage 0 decides the depth target. Without one the colour texture stands in: for the
    // screen that means the screen's depth, and for a plain colour texture no depth at all, since
    // its build has no depth view.
    if (stage == 0) e.depth = depth != nullptr ? depth : texture;
    Graphics::ApplyRenderTargets();
    return true;
}

bool Graphics::PopRenderTarget() {
    Graphics::Flush();
    // The base entry is never popped. At the base the call flushes, binds the same targets again
    // and still returns true.
    if (g_top > 0) --g_top;
    Graphics::ApplyRenderTargets();
    return true;
}

void Graphics::ClearStage(int32_t stage, uint32_t colour, float depth, uint32_t stencil, uint32_t flags) {
    if (stage == 0) {
        Graphics::Clear(colour, depth, stencil, flags);
        return;
    }
    // The further stages clear colour only, so without bit 0 in flags there is nothing to do, and
    // depth and stencil are not looked at.
    if (stage < 0 || stage > 3 || g_top < 0 || g_D3DContext == nullptr || (flags & 1) == 0) return;
    GPUTexture* g = Resident(g_stack[g_top].colour[stage], false);
    if (g == nullptr || g->target == nullptr) return;
    // Drawing batched before the clear must reach the target first, or it would appear on top of
    // the cleared colour.
    Graphics::Flush();
    // The lowest byte is red and the highest alpha: 0xFF0000FF becomes 1, 0, 0, 1, an opaque red.
    const float c[4] = {float(colour & 0xff) / 255.0f, float((colour >> 8) & 0xff) / 255.0f,
                        float((colour >> 16) & 0xff) / 255.0f, float((colour >> 24) & 0xff) / 255.0f};
    g_D3DContext->ClearRenderTargetView(g->target, c);
}

namespace dx11_targets {

// The views of the top entry, each texture made resident first. When binding,
// a multisampled target is marked as holding unresolved drawing and every
// target is taken off the stages that sample it.
TargetViews EntryViews(bool binding) {
    TargetViews out{};
    // Without a stack the back buffer is the target, without depth.
    if (g_top < 0) {
        out.colour[0] = g_BackBufferView;
        out.count = g_BackBufferView != nullptr ? 1 : 0;
        return out;
    }
    TargetEntry& e = g_stack[g_top];
    for (DeviceTexture* t : e.colour) {
        // Empty stages are left out, so the views come out packed. The textures array beside them
        // lets ApplyRenderTargets find each one's stage again.
        if (t == nullptr) continue;
        d3d11::RenderTargetView* view = nullptr;
        if (t == g_ScreenDeviceTexture) {
            Graphics_EnsureScreenTexture();
            view = g_ScreenTextureRTV;
        } else {
            GPUTexture* g = Resident(t, false);
            if (g == nullptr) continue;
            // The mark makes the next MakeTextureResident with resolve set copy the multisampled
            // drawing into the texture that is sampled.
            if (binding && (g->flags & kGPUMultisampled) != 0) g->flags |= kGPUResolvePending;
            view = g->target;
        }
        // A texture drawn into cannot be sampled at the same time.
        if (binding)
            for (uint32_t stage = 0; stage < 8; ++stage)
                if (g_StageBoundTextures[stage] == t) Graphics::SetStageTexture(stage, nullptr, true);
        // A texture built without a target view, such as one built from pixels, is passed over
        // here, though it has already been taken off the sampling stages.
        if (view == nullptr) continue;
        out.colour[out.count] = view;
        out.textures[out.count] = t;
        ++out.count;
    }
    if (e.depth == g_ScreenDeviceTexture && e.depth != nullptr) {
        out.depth = g_ScreenDepthView;
    } else if (e.depth != nullptr) {
        // Only textures built as depth targets have this view, so a colour texture recorded as its
        // own depth gives null and draws without a depth buffer.
        GPUTexture* g = Resident(e.depth, false);
        if (g != nullptr) out.depth = g->depth;
    }
    // Nothing usable in the entry: fall back to the back buffer. textures[0] stays null, and that
    // is how ApplyRenderTargets recognises the case.
    if (out.count == 0 && out.depth == nullptr) {
        out.colour[0] = g_BackBufferView;
        out.count = g_BackBufferView != nullptr ? 1 : 0;
    }
    return out;
}

}  // namespace dx11_targets

// Without binding, no texture is marked for resolve and no stage is unbound, though a missing
// texture may still be built.
TargetViews Graphics_CurrentTargetViews() { return EntryViews(false); }

void Graphics_EmptyRenderTargets() {
    std::memset(g_stack, 0, sizeof g_stack);
    // From here ApplyRenderTargets does nothing until a reset or a push gives the stack a base
    // again.
    g_top = -1;
}

void Graphics::ApplyRenderTargets() {
    if (g_top < 0 || g_D3DContext == nullptr) return;
    TargetEntry& e = g_stack[g_top];
    d3d11::RenderTargetView* views[4] = {nullptr, nullptr, nullptr, nullptr};
    const TargetViews v = EntryViews(true);
    // A view without a texture can only be the back-buffer fallback, which is bound alone and
    // without depth.
    if (v.count > 0 && v.textures[0] == nullptr) {
        g_D3DContext->OMSetRenderTargets(1, &g_BackBufferView, nullptr);
        return;
    }
    // Each view keeps its stage: a gap in the entry stays a gap.
    uint32_t n = 0;
    // Walks the stages and the packed views together. An entry of A, null, B, null gives packed A,
    // B and spreads them to stages 0 and 2.
    for (int s = 0; s < 4 && n < v.count; ++s)
        if (e.colour[s] == v.textures[n]) views[s] = v.colour[n++];
    // Empty stages at the end are cut off, so the example above binds three. With a depth target
    // alone the count is 0 and only the depth view is bound.
    uint32_t count = 4;
    while (count > 0 && views[count - 1] == nullptr) --count;
    g_D3DContext->OMSetRenderTargets(count, views, v.depth);
}

void Graphics::ApplyViewport(int32_t x, int32_t y, int32_t width, int32_t height) {
    g_viewport[0] = x;
    g_viewport[1] = y;
    g_viewport[2] = width;
    g_viewport[3] = height;
    if (g_D3DContext != nullptr) {
        const d3d11::Viewport vp = {float(x), float(y), float(width), float(height), 0.0f, 1.0f};
        g_D3DContext->RSSetViewports(1, &vp);
    }
    // The scissor follows the viewport, so a narrower scissor has to be set after this call, not
    // before it.
    Graphics::SetScissor(x, y, width, height);
}

void Graphics::SetScissor(int32_t x, int32_t y, int32_t width, int32_t height) {
    g_scissor[0] = x;
    g_scissor[1] = y;
    g_scissor[2] = width;
    g_scissor[3] = height;
    if (g_D3DContext != nullptr) {
        // The device wants edges, not sizes: x = 10 and width = 100 give left 10 and right 110.
        // The sum is made in 64 bits so that it cannot overflow on the way.
        const d3d11::Rect r = {x, y, int32_t(int64_t(x) + width), int32_t(int64_t(y) + height)};
        g_D3DContext->RSSetScissorRects(1, &r);
    }
}

void Graphics::GetRememberedViewport(int32_t out[4]) { std::memcpy(out, g_viewport, sizeof g_viewport); }
void Graphics::GetRememberedScissor(int32_t out[4]) { std::memcpy(out, g_scissor, sizeof g_scissor); }

// The view and an orthographic projection over (x, y, w, h) at an angle,
// from the view-area transform.
void GR_SetOrthoCamera(float x, float y, float w, float h, float angle) { Graphics::SetViewArea(x, y, w, h, angle); }

void Graphics::CopyTextureRect(DeviceTexture* destination, int32_t x, int32_t y, DeviceTexture* source, int32_t sx,
                               int32_t sy, int32_t w, int32_t h) {
    // The source's sizes are divisors for the texture coordinates below, so an empty source is
    // turned away.
    if (destination == nullptr || source == nullptr || source->width == 0 || source->height == 0) return;
    // Quads already batched were meant for the current matrices, so they are drawn before the
    // camera changes.
    Graphics::Flush();
    float view[16], projection[16], world[16], area[5];
    Graphics::GetMatrix(kMatrixView, view);
    Graphics::GetMatrix(kMatrixProjection, projection);
    Graphics::GetMatrix(kMatrixWorld, world);
    Graphics::GetViewArea(area);
    // One unit becomes one pixel of the destination, so x, y, w and h can serve as vertex
    // positions. Only the destination's size is used here; the quad lands in whatever target is
    // bound.
    GR_SetOrthoCamera(0.0f, 0.0f, float(destination->width), float(destination->height), 0.0f);
    const float sw = float(source->width), sh = float(source->height);
    const float x0 = float(x), y0 = float(y), x1 = float(int64_t(x) + w), y1 = float(int64_t(y) + h);
    // Texture coordinates are fractions of the source: sx = 16 and w = 32 in a source 64 wide run
    // from 0.25 to 0.75. The white vertex colours leave the pixels untinted.
    GR_Texture_DrawQuadCorners(source, x0, y0, x1, y0, x1, y1, x0, y1, float(sx) / sw, float(sy) / sh,
                               float(int64_t(sx) + w) / sw, float(int64_t(sy) + h) / sh, 0xFFFFFFFFu, 0xFFFFFFFFu,
                               0xFFFFFFFFu, 0xFFFFFFFFu);
    // The quad must be drawn while the camera set above still holds.
    Graphics::Flush();
    // The view area record first (it rebuilds matrices), then the matrices.
    Graphics::SetViewArea(area[0], area[1], area[2], area[3], area[4]);
    Graphics::SetMatrices(world, view, projection);
    // The remembered rectangle is sent again, and the scissor is set to it as well.
    Graphics::ApplyViewport(g_viewport[0], g_viewport[1], g_viewport[2], g_viewport[3]);
}

bool Graphics::IsSurfaceFormatSupported(uint32_t format) {
    if (GR_D3D_Device != nullptr) {
        // The device's answer: a 2-D texture that can be sampled, drawn into
        // and blended.
        constexpr uint32_t need = d3d11::FORMAT_SUPPORT_TEXTURE2D | d3d11::FORMAT_SUPPORT_SHADER_SAMPLE |
                                  d3d11::FORMAT_SUPPORT_RENDER_TARGET | d3d11::FORMAT_SUPPORT_BLENDABLE;
        const d3d11::Format f = d3d11::Format(Graphics::ToDXGIFormat(format));
        uint32_t support = 0;
        if (f == d3d11::FORMAT_UNKNOWN || d3d11::Failed(GR_D3D_Device->CheckFormatSupport(f, &support))) return false;
        // All four abilities are needed; a format that can be sampled but not blended is refused.
        return (support & need) == need;
    }
    // Without a device to ask, a fixed list of uncompressed colour formats answers.
    switch (format) {
        case kSurfaceRGBA8:
        case kSurfaceR16F:
        case kSurfaceR32F:
        case kSurfaceR8:
        case kSurfaceRG8:
        case kSurfaceRGBA16F:
        case kSurfaceRGBA32F: return true;
        default: return false;
    }
}

namespace dx11_targets {
uint8_t* ReadRect(DeviceTexture* t, int32_t x, int32_t y, int32_t w, int32_t h);
}

uint8_t* Graphics::ReadSurfaceRect(DeviceTexture* t, int32_t x, int32_t y, int32_t w, int32_t h) {
    // Outside start-up counting the read goes straight through, without touching a clock or a
    // counter.
    if (!dx11_textures::g_countStartUp) return dx11_targets::ReadRect(t, x, y, w, h);
    const auto start = std::chrono::steady_clock::now();
    const uint64_t gpuBefore = d3d11::Stats_Counters().readBacks;
    uint8_t* out = dx11_targets::ReadRect(t, x, y, w, h);
    dx11_textures::g_startUpTimes.readBacks += 1;
    // The difference of the device's own counter shows how many read-backs this one call caused.
    dx11_textures::g_startUpTimes.gpuReadBacks += uint32_t(d3d11::Stats_Counters().readBacks - gpuBefore);
    dx11_textures::g_startUpTimes.readBackMs +=
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return out;
}

// Returns w x h pixels, tightly packed, in a block from VN_ALLOC that the caller frees. Parts of
// the rectangle outside the texture read as zero, and a rectangle wholly outside gives null.
uint8_t* dx11_targets::ReadRect(DeviceTexture* t, int32_t x, int32_t y, int32_t w, int32_t h) {
    if (t == nullptr || GR_D3D_Device == nullptr || w < 1 || h < 1) return nullptr;
    int32_t clip[4], skipX, skipY;
    if (!Clip(int32_t(t->width), int32_t(t->height), x, y, w, h, clip, &skipX, &skipY)) return nullptr;
    const uint64_t bpp = GR_Surface_FormatBytesPerPixel(t->format);
    const uint64_t bytes = uint64_t(w) * uint64_t(h) * bpp;
    // The result must stay below 2 GB: 16384 x 16384 pixels of 8 bytes are exactly 0x80000000 and
    // are refused.
    if (bytes > 0x7FFFFFFFu) return nullptr;
    Graphics::Flush();
    // The screen texture is read as it stands. Any other is built if needed and resolved first,
    // since the read takes the single-sampled texture.
    GPUTexture* g = t == g_ScreenDeviceTexture ? t->gpu : Resident(t, true);
    if (g == nullptr || g->texture == nullptr) return nullptr;
    // The pixels asked for, read straight into the result: no staging copy
    // of the whole texture to allocate, fill and copy out of. Only a
    // rectangle reaching past the texture has bytes left to clear.
    const bool whole = skipX == 0 && skipY == 0 && clip[2] == w && clip[3] == h;
    if (uint8_t* direct = static_cast<uint8_t*>(VN_ALLOC(size_t(bytes), !whole))) {
        const uint32_t pitch = uint32_t(uint64_t(w) * bpp);
        // The first pixel inside the texture, within the full result. For x = -2, y = -1, w = 4
        // and 4-byte pixels it lies (1 * 4 + 2) * 4 = 24 bytes in.
        uint8_t* at = direct + (size_t(skipY) * size_t(w) + size_t(skipX)) * bpp;
        if (d3d11::Succeeded(g_D3DContext->ReadTextureRegion(g->texture, uint32_t(clip[0]), uint32_t(clip[1]),
                                                             uint32_t(clip[2]), uint32_t(clip[3]), at, pitch)))
            return direct;
        // The fallback below allocates its own block, so this one has to go first.
        VN_FREE(direct);
    }
    // Textures the direct read refuses (depth, compressed): through a
    // staging copy.
    d3d11::Texture2D* staging = StagingCopy(g->texture);
    if (staging == nullptr) return nullptr;
    d3d11::MappedSubresource m{};
    const d3d11::HRESULT hr = g_D3DContext->Map(staging, 0, d3d11::MAP_READ, 0, &m);
    Graphics::CheckResult(hr, "GR_D3D_Context->Map", __FILE__, __LINE__);
    uint8_t* out = nullptr;
    if (d3d11::Succeeded(hr) && m.pData != nullptr) {
        out = static_cast<uint8_t*>(VN_ALLOC(size_t(bytes), true));
        if (out != nullptr) {
            const size_t rowBytes = size_t(clip[2]) * bpp;
            for (int32_t row = 0; row < clip[3]; ++row) {
                // Mapped rows are RowPitch bytes apart, which can be more than the pixels need,
                // while rows of the result are exactly w pixels apart. Hence the copy row by row.
                const uint8_t* from = static_cast<const uint8_t*>(m.pData) + size_t(clip[1] + row) * m.RowPitch +
                                      size_t(clip[0]) * bpp;
                uint8_t* to = out + (size_t(skipY + row) * size_t(w) + size_t(skipX)) * bpp;
                std::memcpy(to, from, rowBytes);
            }
        }
        g_D3DContext->Unmap(staging, 0);
    }
    staging->Release();
    return out;
}

uint8_t* GR_Screen_ReadRect(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t* format) {
    Graphics::Flush();
    if (g_ScreenDeviceTexture == nullptr) return nullptr;
    // The format is written before the read is tried, so it is filled in even when the result is
    // null.
    if (format != nullptr) *format = g_ScreenDeviceTexture->format;
    return Graphics::ReadSurfaceRect(g_ScreenDeviceTexture, x, y, w, h);
}

// Gives one float per pixel, row by row, in a block the caller frees, or null for a multisampled
// texture or one without 24-bit depth.
float* Graphics::ReadSurfaceDepth(DeviceTexture* t) {
    if (t == nullptr || GR_D3D_Device == nullptr || t->samples > 1) return nullptr;
    const uint64_t count = uint64_t(t->width) * t->height;
    if (count == 0 || count * 4 > 0x7FFFFFFFu) return nullptr;
    Graphics::Flush();
    GPUTexture* g = Resident(t, false);
    if (g == nullptr || g->texture == nullptr) return nullptr;
    const d3d11::Format f = g->texture->desc.Format;
    if (f != d3d11::FORMAT_R24G8_TYPELESS && f != d3d11::FORMAT_D24_UNORM_S8_UINT) return nullptr;
    d3d11::Texture2D* staging = StagingCopy(g->texture);
    if (staging == nullptr) return nullptr;
    d3d11::MappedSubresource m{};
    const d3d11::HRESULT hr = g_D3DContext->Map(staging, 0, d3d11::MAP_READ, 0, &m);
    Graphics::CheckResult(hr, "GR_D3D_Context->Map", __FILE__, __LINE__);
    float* out = nullptr;
    if (d3d11::Succeeded(hr) && m.pData != nullptr) {
        // Not cleared, because the loops below write each element.
        out = static_cast<float*>(VN_ALLOC(size_t(count) * 4, false));
        if (out != nullptr) {
            // The layer gives Direct3D's packing: depth in the low 24 bits.
            for (uint32_t row = 0; row < t->height; ++row) {
                const uint8_t* line = static_cast<const uint8_t*>(m.pData) + size_t(row) * m.RowPitch;
                for (uint32_t col = 0; col < t->width; ++col) {
                    uint32_t v;
                    std::memcpy(&v, line + size_t(col) * 4, 4);
                    // The mask drops the stencil byte. 0xFFFFFF becomes exactly 1.0 and 0x800000 a
                    // little over 0.5.
                    out[size_t(row) * t->width + col] = float(double(v & 0xFFFFFFu) / 16777215.0);
                }
            }
        }
        g_D3DContext->Unmap(staging, 0);
    }
    staging->Release();
    return out;
}

// Takes width x height floats in the row order ReadSurfaceDepth returns, and replaces the whole
// texture.
bool Graphics::WriteSurfaceDepth(const float* values, DeviceTexture* t) {
    if (values == nullptr || t == nullptr || GR_D3D_Device == nullptr || t->samples > 1) return false;
    // Below feature level 10.1 the write is refused before anything is flushed or allocated.
    if (GR_D3D_Device->GetFeatureLevel() < d3d11::FEATURE_LEVEL_10_1) return false;
    Graphics::Flush();
    GPUTexture* g = Resident(t, false);
    if (g == nullptr || g->texture == nullptr) return false;
    const d3d11::Format f = g->texture->desc.Format;
    if (f != d3d11::FORMAT_R24G8_TYPELESS && f != d3d11::FORMAT_D24_UNORM_S8_UINT) return false;
    d3d11::Texture2DDesc d = g->texture->desc;
    d.MipLevels = 1;
    d.ArraySize = 1;
    d.SampleDesc = {1, 0};
    d.Usage = d3d11::USAGE_STAGING;
    d.BindFlags = 0;
    d.CPUAccessFlags = d3d11::CPU_ACCESS_READ | d3d11::CPU_ACCESS_WRITE;
    d.MiscFlags = 0;
    d3d11::Texture2D* staging = nullptr;
    d3d11::HRESULT hr = GR_D3D_Device->CreateTexture2D(&d, nullptr, &staging);
    Graphics::CheckResult(hr, "GR_D3D_Device->CreateTexture2D", __FILE__, __LINE__);
    if (d3d11::Failed(hr) || staging == nullptr) return false;
    d3d11::MappedSubresource m{};
    hr = g_D3DContext->Map(staging, 0, d3d11::MAP_READ_WRITE, 0, &m);
    Graphics::CheckResult(hr, "GR_D3D_Context->Map", __FILE__, __LINE__);
    if (d3d11::Failed(hr) || m.pData == nullptr) {
        staging->Release();
        return false;
    }
    for (uint32_t row = 0; row < t->height; ++row) {
        uint8_t* line = static_cast<uint8_t*>(m.pData) + size_t(row) * m.RowPitch;
        for (uint32_t col = 0; col < t->width; ++col) {
            // NaN fails the first comparison below and so ends as 0. The scaling then drops the
            // fraction: 0.5 becomes 8388607, or 0x7FFFFF.
            float v = values[size_t(row) * t->width + col];
            // NaN and values outside 0..1 clamp.
            v = v >= 0.0f ? (v <= 1.0f ? v : 1.0f) : 0.0f;
            uint32_t texel;
            std::memcpy(&texel, line + size_t(col) * 4, 4);
            texel = (texel & 0xFF000000u) | (uint32_t(double(v) * 16777215.0) & 0xFFFFFFu);
            std::memcpy(line + size_t(col) * 4, &texel, 4);
        }
    }
    // The staging texture has to be unmapped before the device may copy from it.
    g_D3DContext->Unmap(staging, 0);
    g_D3DContext->CopyResource(g->texture, staging);
    staging->Release();
    return true;
}

bool Graphics::WriteSurfaceRect(const void* pixels, DeviceTexture* t, int32_t x, int32_t y, int32_t w, int32_t h) {
    if (pixels == nullptr || t == nullptr || GR_D3D_Device == nullptr || w < 1 || h < 1) return false;
    Graphics::Flush();
    int32_t clip[4], skipX, skipY;
    if (!Clip(int32_t(t->width), int32_t(t->height), x, y, w, h, clip, &skipX, &skipY)) return false;
    GPUTexture* g = t == g_ScreenDeviceTexture ? t->gpu : Resident(t, false);
    if (g == nullptr || g->texture == nullptr) return false;
    const size_t bpp = GR_Surface_FormatBytesPerPixel(t->format);
    const auto* src = static_cast<const uint8_t*>(pixels);
    // A rectangle wholly inside the texture goes up in a single call straight from the caller's
    // block. The box's right and bottom edges are exclusive.
    if (clip[0] == x && clip[1] == y && clip[2] == w && clip[3] == h) {
        const d3d11::Box box = {uint32_t(x), uint32_t(y), 0, uint32_t(x + w), uint32_t(y + h), 1};
        g_D3DContext->UpdateSubresource(g->texture, 0, &box, src, uint32_t(size_t(w) * bpp), 0);
        return true;
    }
    for (int32_t row = 0; row < clip[3]; ++row) {
        const d3d11::Box box = {uint32_t(clip[0]), uint32_t(clip[1] + row), 0, uint32_t(clip[0] + clip[2]),
                                uint32_t(clip[1] + row + 1), 1};
        // Source rows stay w pixels apart even when clipped. With x = -2, w = 4 and 4-byte pixels
        // each row starts 8 bytes in and sends the 8 bytes that are left.
        const uint8_t* from = src + (size_t(skipY + row) * size_t(w) + size_t(skipX)) * bpp;
        g_D3DContext->UpdateSubresource(g->texture, 0, &box, from, uint32_t(size_t(clip[2]) * bpp), 0);
    }
    return true;
}

// Brings the device texture up to date with a rectangle of t->pixels that has already been
// changed. Only mip level 0 is written.
bool Graphics::UpdateTextureRect(DeviceTexture* t, int32_t x, int32_t y, int32_t w, int32_t h, bool flushFirst) {
    if (t == nullptr || t->pixels == nullptr) return false;
    // Nothing to update on the device yet. This counts as success, because a later build uploads
    // t->pixels as a whole.
    if (t->gpu == nullptr || t->gpu->texture == nullptr || g_D3DContext == nullptr) return true;
    int32_t clip[4], skipX, skipY;
    if (!Clip(int32_t(t->width), int32_t(t->height), x, y, w, h, clip, &skipX, &skipY)) return true;
    const size_t bpp = GR_Surface_FormatBytesPerPixel(t->format);
    const size_t rowBytes = size_t(clip[2]) * bpp;
    // The rectangle's rows are packed into a block of their own, so the upload's pitch is simply
    // the clipped row length.
    auto* block = static_cast<uint8_t*>(VN_ALLOC(rowBytes * size_t(clip[3]), false));
    if (block == nullptr) return false;
    for (int32_t row = 0; row < clip[3]; ++row) {
        std::memcpy(block + size_t(row) * rowBytes,
                    t->pixels + (size_t(clip[1] + row) * t->width + size_t(clip[0])) * bpp, rowBytes);
    }
    // Quads batched with the old pixels are drawn before the upload replaces them.
    if (flushFirst) Graphics::Flush();
    const d3d11::Box box = {uint32_t(clip[0]), uint32_t(clip[1]), 0, uint32_t(clip[0] + clip[2]),
                            uint32_t(clip[1] + clip[3]), 1};
    g_D3DContext->UpdateSubresource(t->gpu->texture, 0, &box, block, uint32_t(rowBytes), 0);
    // UpdateSubresource has taken its copy of the data by the time it returns, so the block can go
    // at once.
    VN_FREE(block);
    return true;
}
