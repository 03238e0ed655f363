// Stand-ins for overlay windows whose contents are not built yet: each shows
// its title bar and one line saying so.
#include <imgui.h>

#include "runner/Debug/DebugWindow.h"

namespace {

class StandInWindow final : public VNDebugWindowBase {
public:
    StandInWindow(const char* windowName, uint32_t bit) : VNDebugWindowBase(windowName, bit) {}
    void Draw() override {
        if (ImGui::Begin(name.c_str(), &visible)) ImGui::TextUnformatted("not built yet");
        UpdateCollapsed();
        ImGui::End();
    }
};

}  // namespace

// --- Log (log window and console) ---
VNDebugWindowBase* DebugWindow_NewLog() { return new StandInWindow("Log", kDebugWindowLog); }
// --- Texture Groups ---
VNDebugWindowBase* DebugWindow_NewTextureGroups() { return new StandInWindow("Texture Groups", kDebugWindowTextureGroups); }
// --- Texture ---
VNDebugWindowBase* DebugWindow_NewTexture() { return new StandInWindow("Texture", kDebugWindowTexture); }
// --- FlexPanel ---
VNDebugWindowBase* DebugWindow_NewFlexPanel() { return new StandInWindow("FlexPanel", kDebugWindowFlexPanel); }
// --- DebugView ---
VNDebugWindowBase* DebugWindow_NewDebugView() { return new StandInWindow("DebugView", kDebugWindowDebugView); }
