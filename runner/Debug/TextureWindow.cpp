// The texture window: any texture of the table with its facts, drawn over a
// checkerboard with point sampling, optionally as its alpha, with a zoom
// tooltip under the mouse.
#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "runner/Debug/TextureWindows.h"
#include "runner/Graphics/DeviceTexture.h"
#include "runner/Graphics/Graphics.h"
#include "runner/Graphics/RenderStateManager.h"
#include "runner/Graphics/TextureGroup.h"
#include "runner/Graphics/TextureLoadManager.h"
#include "runner/Graphics/TextureTable.h"

namespace texture_window {

constexpr uint32_t kBlendStates[4] = {6, 34, 7, 35};

VNTextureView* Self(const ImDrawCmd* command) { return static_cast<VNTextureView*>(command->UserCallbackData); }

ImU32 Colour(const float c[3]) { return ImGui::ColorConvertFloat4ToU32(ImVec4(c[0], c[1], c[2], 1.0f)); }

}  // namespace texture_window

namespace texture_win = texture_window;

VNTextureView::VNTextureView() : VNDebugWindowBase("Texture", kDebugWindowTexture) {}

void VNTextureView::SetPointSampling(const ImDrawList*, const ImDrawCmd* command) {
    VNTextureView* w = texture_win::Self(command);
    Graphics::Flush();
    w->savedSampler[0] = RenderStateManager::GetSamplerState(0, 0);
    w->savedSampler[1] = RenderStateManager::GetSamplerState(0, 1);
    RenderStateManager::SetSamplerState(0, 0, 0);
    RenderStateManager::SetSamplerState(0, 1, 0);
}

void VNTextureView::SaveBlend(const ImDrawList*, const ImDrawCmd* command) {
    VNTextureView* w = texture_win::Self(command);
    for (int i = 0; i < 4; ++i) w->savedBlend[i] = RenderStateManager::GetRenderState(texture_win::kBlendStates[i]);
}

void VNTextureView::SetAlphaBlend(const ImDrawList*, const ImDrawCmd*) {
    Graphics::Flush();
    RenderStateManager::SetRenderState(6, 1);
    RenderStateManager::SetRenderState(34, 1);
    RenderStateManager::SetRenderState(7, 5);
    RenderStateManager::SetRenderState(35, 2);
}

void VNTextureView::RestoreBlend(const ImDrawList*, const ImDrawCmd* command) {
    VNTextureView* w = texture_win::Self(command);
    Graphics::Flush();
    for (int i = 0; i < 4; ++i) RenderStateManager::SetRenderState(texture_win::kBlendStates[i], w->savedBlend[i]);
}

void VNTextureView::RestoreSampler(const ImDrawList*, const ImDrawCmd* command) {
    VNTextureView* w = texture_win::Self(command);
    Graphics::Flush();
    RenderStateManager::SetSamplerState(0, 0, w->savedSampler[0]);
    RenderStateManager::SetSamplerState(0, 1, w->savedSampler[1]);
}

int32_t VNTextureView::ImageWidth(float available) {
    const double a = std::floor(double(available));
    if (!(a > 1)) return 0;
    int64_t p = 1;
    while (double(p) < a && p < (int64_t(1) << 30)) p *= 2;
    return int32_t(p / 2);
}

VNTextureView::ZoomRegion VNTextureView::Zoom(int32_t zoomLevel, float w, float h, float mx, float my) {
    const float factor = std::ldexp(1.0f, std::clamp(zoomLevel, 1, 5));
    const float side = 128.0f / factor;
    float x = mx - side / 2, y = my - side / 2;
    x = std::max(0.0f, std::min(x, w - side));
    y = std::max(0.0f, std::min(y, h - side));
    return ZoomRegion{x, y, side, std::min(factor * 64.0f, 256.0f)};
}

void VNTextureView::DrawImage(ImDrawList* list, float x0, float y0, float x1, float y1, float u0, float v0,
                              float u1, float v1, void* texture, float square) {
    list->AddCallback(&VNTextureView::SetPointSampling, this);
    list->AddCallback(&VNTextureView::SaveBlend, this);
    if (grid) {
        const ImU32 lightColour = texture_win::Colour(light), darkColour = texture_win::Colour(dark);
        int row = 0;
        for (float y = y0; y < y1; y += square, ++row) {
            int column = 0;
            for (float x = x0; x < x1; x += square, ++column) {
                list->AddRectFilled(ImVec2(x, y), ImVec2(std::min(x + square, x1), std::min(y + square, y1)),
                                    (row + column) % 2 == 0 ? lightColour : darkColour);
            }
        }
    }
    if (alphaView) {
        list->AddRectFilled(ImVec2(x0, y0), ImVec2(x1, y1), IM_COL32_WHITE);
        list->AddCallback(&VNTextureView::SetAlphaBlend, this);
    }
    list->AddImage(reinterpret_cast<ImTextureID>(texture), ImVec2(x0, y0), ImVec2(x1, y1), ImVec2(u0, v0),
                   ImVec2(u1, v1), IM_COL32_WHITE);
    list->AddCallback(&VNTextureView::RestoreBlend, this);
    list->AddCallback(&VNTextureView::RestoreSampler, this);
}

void VNTextureView::Draw() {
    ImGui::SetNextWindowSize(ImVec2(500, 400), ImGuiCond_Once);
    if (!ImGui::Begin("Textures", &visible)) {
        UpdateCollapsed();
        ImGui::End();
        return;
    }
    // Showing a texture must not load its group.
    const uint8_t autoload = g_TextureLoadManager.m_implicitLoading;
    g_TextureLoadManager.m_implicitLoading = 0;

    ImGui::Columns(2, "##texturefacts", true);
    ImGui::TextUnformatted("Texture Index");
    ImGui::NextColumn();
    ImGui::SliderInt("##1", &textureIndex, 0, std::max(GR_Texture_Count() - 1, 0), "%d");
    ImGui::NextColumn();
    CTexture* t = textureIndex >= 0 && textureIndex < GR_Texture_Count() && GR_Texture_Exists(textureIndex) != nullptr
                      ? GR_Texture_Get(textureIndex, false, false, false, false)
                      : nullptr;
    if (t != nullptr && t->texture != nullptr) Graphics::PrefetchTexture(t->texture);
    if (t == nullptr) {
        ImGui::Columns(1);
        ImGui::TextUnformatted("texture is NULL");
    } else {
        auto row = [](const char* name, const char* format, auto value) {
            ImGui::TextUnformatted(name);
            ImGui::NextColumn();
            ImGui::Text(format, value);
            ImGui::NextColumn();
        };
        row("width", "%d", int(t->width));
        row("height", "%d", int(t->height));
        const TextureGroup* g = TextureGroup_Get(t->group);
        row("group", "%s", g != nullptr && g->inUse != 0 && g->name != nullptr ? g->name : "<unknown>");
        row("index in group", "%d", int(t->indexInGroup));
        row("num mips", "%d", int(t->mipLevels));
        ImGui::Columns(1);

        ImGui::Checkbox("Grid Enable", &grid);
        ImGui::SameLine();
        const ImGuiColorEditFlags colourFlags = ImGuiColorEditFlags_NoInputs;
        ImGui::ColorEdit3("dark", dark, colourFlags);
        ImGui::SameLine();
        ImGui::ColorEdit3("light", light, colourFlags);
        ImGui::SameLine();
        ImGui::Checkbox("Draw Alpha Enable", &alphaView);
        ImGui::SameLine();
        ImGui::Checkbox("Tooltip Zoom Enable", &zoomTooltip);
        ImGui::TextUnformatted("zoom");
        ImGui::SameLine();
        ImGui::SliderInt("##2", &zoom, 1, 5, "%d");

        const int32_t w = ImageWidth(ImGui::GetContentRegionAvail().x);
        if (w > 0 && t->width > 0) {
            const float h = float(t->height) * float(w) / float(t->width);
            const ImVec2 at = ImGui::GetCursorScreenPos();
            DrawImage(ImGui::GetWindowDrawList(), at.x, at.y, at.x + float(w), at.y + h, 0, 0, 1, 1, t->texture,
                      32.0f);
            ImGui::Dummy(ImVec2(float(w), h));
            const ImVec2 mouse = ImGui::GetIO().MousePos;
            if (zoomTooltip && ImGui::IsItemHovered() && mouse.x >= at.x && mouse.y >= at.y &&
                mouse.x < at.x + float(w) && mouse.y < at.y + h) {
                const ZoomRegion z = Zoom(zoom, float(w), h, mouse.x - at.x, mouse.y - at.y);
                ImGui::BeginTooltip();
                const ImVec2 p = ImGui::GetCursorScreenPos();
                DrawImage(ImGui::GetWindowDrawList(), p.x, p.y, p.x + z.shownSide, p.y + z.shownSide, z.x / float(w),
                          z.y / h, (z.x + z.side) / float(w), (z.y + z.side) / h, t->texture, 16.0f);
                ImGui::Dummy(ImVec2(z.shownSide, z.shownSide));
                ImGui::EndTooltip();
            }
        }
    }
    g_TextureLoadManager.m_implicitLoading = autoload;
    UpdateCollapsed();
    ImGui::End();
}

VNDebugWindowBase* DebugWindow_NewTexture() { return new VNTextureView(); }
