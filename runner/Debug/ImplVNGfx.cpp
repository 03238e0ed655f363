#include "runner/Debug/ImplVNGfx.h"

#include <imgui.h>

#include <cstring>

#include "runner/Graphics/DeviceTexture.h"
#include "runner/Graphics/Graphics.h"
#include "runner/Graphics/Matrix.h"
#include "runner/Graphics/RenderStateManager.h"
#include "runner/IO/GR_Window.h"

static_assert(sizeof(ImplVNGfxVertex) == 24, "the batch's textured vertex");

ImplVNGfxData g_ImplVNGfx{5000, 10000, nullptr};
ImplVNGfxBatch g_ImplVNGfxBatch{Graphics::AllocVerts, Graphics::Flush, Graphics::SetScissor};

namespace implvngfx {

// Render-state ids of the states one drawing saves.
constexpr uint32_t kStateZTest = 1;
constexpr uint32_t kStateCull = 8;
constexpr uint32_t kStateBlend = 12;
constexpr uint32_t kStateFog = 13;
constexpr uint32_t kStateLighting = 21;

bool StillExists(const DeviceTexture* t) {
    for (const DeviceTexture* d = g_DeviceTextures; d != nullptr; d = d->next)
        if (d == t) return true;
    return false;
}

}  // namespace implvngfx

void ImplVNGfx_Init() {
    ImGuiIO& io = ImGui::GetIO();
    io.BackendRendererName = "imgui_impl_vn_gfx";
    io.BackendRendererUserData = &g_ImplVNGfx;
    io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
}

bool ImplVNGfx_HasFontsTexture() {
    if (g_ImplVNGfx.fontTexture != nullptr && !implvngfx::StillExists(g_ImplVNGfx.fontTexture))
        g_ImplVNGfx.fontTexture = nullptr;  // freed with the renderer's textures
    return g_ImplVNGfx.fontTexture != nullptr;
}

void ImplVNGfx_InvalidateFontsTexture() {
    if (ImplVNGfx_HasFontsTexture()) Graphics::FreeTexture(g_ImplVNGfx.fontTexture);
    g_ImplVNGfx.fontTexture = nullptr;
}

void ImplVNGfx_CreateFontsTexture() {
    ImGuiIO& io = ImGui::GetIO();
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    // The previous texture is freed, not left behind at every font merge.
    ImplVNGfx_InvalidateFontsTexture();
    if (pixels == nullptr || width <= 0 || height <= 0) return;
    DeviceTexture* t = Graphics::CreateTextureFromPixels(pixels, size_t(width) * size_t(height) * 4, width, height,
                                                         nullptr, kSurfaceRGBA8, 0);
    g_ImplVNGfx.fontTexture = t;
    io.Fonts->SetTexID(ImplVNGfx_FontTextureId());
}

void* ImplVNGfx_FontTextureId() { return &g_ImplVNGfx; }

void ImplVNGfx_SetupRenderState() {
    const float w = float(GR_Window_GetWidth()), h = float(GR_Window_GetHeight());
    float world[16], view[16], projection[16];
    Matrix_Identity(world);
    Matrix_Identity(view);
    if (w > 0 && h > 0) {
        view[12] = -(w / 2.0f) - 1.0f / w;
        view[13] = -(h / 2.0f) + 1.0f / h;
    }
    view[14] = 16000.0f;
    Matrix_BuildOrtho(projection, w, -h, 1.0f, 32000.0f);
    Graphics::SetMatrices(world, view, projection);
    RenderStateManager::SetRenderState(implvngfx::kStateCull, 0);
    RenderStateManager::SetRenderState(implvngfx::kStateZTest, 0);
    RenderStateManager::SetLighting(0);
    RenderStateManager::SetRenderState(implvngfx::kStateFog, 0);
    RenderStateManager::SetRenderState(implvngfx::kStateBlend, 1);
}

void ImplVNGfx_RenderDrawData(ImDrawData* d) {
    using namespace implvngfx;
    if (d == nullptr) return;
    const ImVec2 scale = d->FramebufferScale;
    const int fbWidth = int(d->DisplaySize.x * scale.x), fbHeight = int(d->DisplaySize.y * scale.y);
    if (fbWidth <= 0 || fbHeight <= 0) return;

    RenderStateManager::PushState();
    const uint32_t cull = RenderStateManager::GetRenderState(kStateCull);
    const uint32_t ztest = RenderStateManager::GetRenderState(kStateZTest);
    const uint32_t fog = RenderStateManager::GetRenderState(kStateFog);
    const uint32_t lighting = RenderStateManager::GetRenderState(kStateLighting);
    float view[16], projection[16];
    Graphics::GetMatrix(Graphics::kMatrixView, view);
    Graphics::GetMatrix(Graphics::kMatrixProjection, projection);
    ImplVNGfx_SetupRenderState();

    // A command with more indices than one batch holds goes in slices of
    // whole triangles.
    void* fontTexture = nullptr;
    int slice = Graphics::GetMaxBatchVerts() / 3 * 3;
    if (slice < 3) slice = 3;
    const ImVec2 origin = d->DisplayPos;
    for (int n = 0; n < d->CmdListsCount; ++n) {
        const ImDrawList* list = d->CmdLists[n];
        const ImDrawVert* vertices = list->VtxBuffer.Data;
        const ImDrawIdx* indices = list->IdxBuffer.Data;
        const unsigned vertexCount = unsigned(list->VtxBuffer.Size), indexCount = unsigned(list->IdxBuffer.Size);
        for (int c = 0; c < list->CmdBuffer.Size; ++c) {
            const ImDrawCmd& cmd = list->CmdBuffer[c];
            if (cmd.UserCallback != nullptr) {
                if (cmd.UserCallback == ImDrawCallback_ResetRenderState) ImplVNGfx_SetupRenderState();
                else cmd.UserCallback(list, &cmd);
                continue;
            }
            const float x0 = (cmd.ClipRect.x - origin.x) * scale.x, y0 = (cmd.ClipRect.y - origin.y) * scale.y;
            const float x1 = (cmd.ClipRect.z - origin.x) * scale.x, y1 = (cmd.ClipRect.w - origin.y) * scale.y;
            if (x1 <= x0 || y1 <= y0) continue;
            g_ImplVNGfxBatch.flush();
            g_ImplVNGfxBatch.setScissor(int32_t(x0), int32_t(y0), int32_t(x1 - x0), int32_t(y1 - y0));
            unsigned first = cmd.IdxOffset, count = cmd.ElemCount;
            if (first > indexCount) continue;
            if (count > indexCount - first) count = indexCount - first;
            count -= count % 3;
            void* texture = cmd.TextureId;
            if (texture == ImplVNGfx_FontTextureId()) {
                if (fontTexture == nullptr) {
                    if (!ImplVNGfx_HasFontsTexture()) ImplVNGfx_CreateFontsTexture();
                    fontTexture = g_ImplVNGfx.fontTexture;
                }
                texture = fontTexture;
            }
            for (unsigned done = 0; done < count;) {
                const int take = int(count - done < unsigned(slice) ? count - done : unsigned(slice));
                auto* v = static_cast<ImplVNGfxVertex*>(g_ImplVNGfxBatch.allocVerts(4, texture, 24, take));
                if (v == nullptr) break;
                for (int i = 0; i < take; ++i) {
                    const unsigned at = cmd.VtxOffset + indices[first + done + unsigned(i)];
                    // An index past the list's vertices draws a degenerate point.
                    const ImDrawVert src = at < vertexCount ? vertices[at] : ImDrawVert{};
                    v[i] = ImplVNGfxVertex{src.uv.x, src.uv.y, src.col, src.pos.x * scale.x, src.pos.y * scale.y, 0.0f};
                }
                done += unsigned(take);
            }
        }
    }

    RenderStateManager::SetRenderState(kStateCull, cull);
    RenderStateManager::SetRenderState(kStateZTest, ztest);
    RenderStateManager::SetRenderState(kStateFog, fog);
    RenderStateManager::SetRenderState(kStateLighting, lighting);
    RenderStateManager::SetRenderState(kStateBlend, 1);
    Graphics::SetMatrices(nullptr, view, projection);
    RenderStateManager::PopState(true);
    g_ImplVNGfxBatch.flush();
    g_ImplVNGfxBatch.setScissor(0, 0, GR_Window_GetWidth(), GR_Window_GetHeight());
}
