// The texture-group window: the texture manager's two switches and default
// sprite, then one row per texture group in use (the engine's own "__QX__"
// groups left out) with its status, a prefetch switch and a load or unload
// button.
#include <imgui.h>

#include <cstring>

#include "runner/Debug/TextureWindows.h"
#include "runner/Graphics/TextureGroup.h"
#include "runner/Graphics/TextureLoadManager.h"

const char* TextureGroupView_StatusName(int32_t status) {
    switch (status) {
        case 0: return "Unloaded";
        case 1: return "Loading";
        case 2: return "Loaded";
        case 3: return "Fetched";
        default: return "Unknown";
    }
}

VNTextureGroupView::VNTextureGroupView() : VNDebugWindowBase("Texture Groups", kDebugWindowTextureGroups) {}

void VNTextureGroupView::Draw() {
    ImGui::SetNextWindowSize(ImVec2(500, 400), ImGuiCond_Once);
    if (!ImGui::Begin("TextureGroup", &visible)) {
        UpdateCollapsed();
        ImGui::End();
        return;
    }
    TextureLoadManager& m = g_TextureLoadManager;
    bool autoload = m.m_implicitLoading != 0, async = m.m_asynchronous != 0;
    if (ImGui::Checkbox("Autoload textures", &autoload)) m.m_implicitLoading = autoload ? 1 : 0;
    if (ImGui::Checkbox("Async textures", &async)) m.m_asynchronous = async ? 1 : 0;
    ImGui::Text("Default Sprite : %d", m.m_fallbackSprite);

    shownGroups.clear();
    const int32_t count = TextureGroup_Count();
    if (count > 0 && size_t(count) != prefetch.size()) prefetch.resize(size_t(count), 1);
    const ImGuiTableFlags flags = ImGuiTableFlags_Resizable | ImGuiTableFlags_Reorderable | ImGuiTableFlags_Hideable |
                                  ImGuiTableFlags_BordersOuterH | ImGuiTableFlags_BordersV |
                                  ImGuiTableFlags_SizingFixedFit;
    if (ImGui::BeginTable("Texture Groups", 4, flags)) {
        ImGui::TableSetupColumn("Name  ");
        ImGui::TableSetupColumn("Status");
        ImGui::TableHeadersRow();
        for (int32_t i = 0; i < count; ++i) {
            TextureGroup* g = TextureGroup_Get(i);
            if (g == nullptr || g->inUse == 0) continue;
            const char* name = g->name != nullptr ? g->name : "";
            if (std::strncmp(name, "__QX__", 6) == 0) continue;
            shownGroups.push_back(i);
            ImGui::PushID(int(i));
            const int32_t status = m.GetGroupStatus(i);
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            ImGui::TextUnformatted(name);
            ImGui::TableNextColumn();
            ImGui::TextUnformatted(TextureGroupView_StatusName(status));
            ImGui::TableNextColumn();
            bool fetch = prefetch[size_t(i)] != 0;
            if (ImGui::Checkbox("prefetch", &fetch)) prefetch[size_t(i)] = fetch ? 1 : 0;
            ImGui::TableNextColumn();
            if (status == 0) {
                if (ImGui::Button("Load")) m.LoadGroup(i, prefetch[size_t(i)] != 0, m.m_asynchronous != 0);
            } else if (status == 2 || status == 3) {
                if (ImGui::Button("Unload")) m.UnloadGroup(i);
            }
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    UpdateCollapsed();
    ImGui::End();
}

VNDebugWindowBase* DebugWindow_NewTextureGroups() { return new VNTextureGroupView(); }
