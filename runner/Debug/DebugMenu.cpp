// The overlay's main menu bar: the windows, the script-made views, the scale
// and alpha choices and the version texts.
#include <imgui.h>

#include <cstdio>

#include "runner/Debug/DebugOverlay.h"
#include "runner/Debug/DebugViews.h"
#include "runner/Debug/DebugWindow.h"
#include "runner/Function/Function_Debug.h"
#include "runner/Option/Options.h"
#include "runner/Runner/GameImage.h"

namespace debug_menu {

// One choice of a value: ticked when the value equals it, the lowest choice
// also at or below it.
void Choice(const char* label, float choice, bool lowest, float* value) {
    const bool ticked = *value == choice || (lowest && *value <= choice);
    if (ImGui::MenuItem(label, nullptr, ticked)) *value = choice;
}

}  // namespace debug_menu

void DebugOverlay_DrawMainMenu(VNDebugWindowBase* windows) {
    if (!ImGui::BeginMainMenuBar()) return;
    if (ImGui::BeginMenu("Debug")) {
        for (VNDebugWindowBase* w = windows; w != nullptr; w = w->next)
            ImGui::MenuItem(w->name.c_str(), nullptr, &w->visible);
        ImGui::EndMenu();
    }
    if (ImGui::BeginMenu("Views")) {
        for (DBGControl* c = g_DebugViews.first; c != nullptr; c = c->next) {
            auto* view = static_cast<DBGView*>(c);
            ImGui::PushID(view);
            ImGui::MenuItem(view->label.c_str(), nullptr, &view->visible);
            ImGui::PopID();
        }
        ImGui::EndMenu();
    }
    if (ImGui::BeginMenu("System")) {
        if (ImGui::BeginMenu("Scale")) {
            static const char* const kLabels[] = {"x0.5", "x1", "x2", "x3", "x4"};
            static const float kScales[] = {0.5f, 1.0f, 2.0f, 3.0f, 4.0f};
            for (int i = 0; i < 5; ++i) debug_menu::Choice(kLabels[i], kScales[i], i == 0, &g_DebugOverlayScale);
            ImGui::EndMenu();
        }
        if (ImGui::BeginMenu("Alpha")) {
            static const char* const kLabels[] = {"0.5", "0.8", "1.0"};
            static const float kAlphas[] = {0.5f, 0.8f, 1.0f};
            for (int i = 0; i < 3; ++i) debug_menu::Choice(kLabels[i], kAlphas[i], i == 0, &g_DebugOverlayAlpha);
            ImGui::EndMenu();
        }
        ImGui::EndMenu();
    }
    ImGui::SameLine(ImGui::GetWindowWidth() - 400.0f);
    char text[320];
    int n = std::snprintf(text, sizeof text, "Vantorine v%d.%d.%d.%d", 2026, 0, 0, 23);
    if (g_General.header != nullptr && n > 0 && size_t(n) < sizeof text) {
        const int32_t* v = g_OptionGameVersion;  // major, minor, build, revision
        std::snprintf(text + n, sizeof text - size_t(n), " - v%d.%d.%d.%d %s", v[0], v[1], v[3], v[2],
                      g_General.gameName != nullptr ? g_General.gameName : "");
    }
    ImGui::TextUnformatted(text);
    ImGui::EndMainMenuBar();
}
