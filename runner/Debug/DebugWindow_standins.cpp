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

// --- FPS (frame-rate window) ---
VNDebugWindowBase* DebugWindow_NewFPS() { return new StandInWindow("FPS", kDebugWindowFps); }
// --- Audio ---
VNDebugWindowBase* DebugWindow_NewAudio() { return new StandInWindow("Audio", kDebugWindowAudio); }
// --- Memory ---
VNDebugWindowBase* DebugWindow_NewMemory() { return new StandInWindow("Memory", kDebugWindowMemory); }
