/*
 * Carries each window's visible and minimised state between the shared overlay masks and ImGui.
 * LoadVisibility has to run before Draw and SyncVisibility after it, so that a click on the close
 * button reaches the mask.
 */
#include "runner/Debug/DebugWindow.h"

#include <imgui.h>

#include "runner/Function/Function_Debug.h"
#include "runner/Option/Options.h"

VNDebugWindowBase::VNDebugWindowBase(const char* windowName, uint32_t bit) : name(windowName), maskBit(bit) {}

void VNDebugWindowBase::LoadVisibility() {
    visible = (maskBit & g_DebugOverlayFlags[0] & ~kDebugOverlayShown) != 0;
}

void VNDebugWindowBase::PreDraw() {
    // Forced every frame, so a user's click on the collapse arrow lasts only because
    // UpdateCollapsed stores it in the mask before the next PreDraw.
    ImGui::SetNextWindowCollapsed((maskBit & g_DebugOverlayFlags[1] & ~kDebugOverlayShown) != 0, ImGuiCond_Always);
    ImGui::SetNextWindowBgAlpha(g_DebugOverlayAlpha);
}

void VNDebugWindowBase::UpdateCollapsed() {
    if (ImGui::IsWindowCollapsed()) {
        g_DebugOverlayFlags[1] |= maskBit;
    } else {
        g_DebugOverlayFlags[1] &= ~(maskBit & ~kDebugOverlayShown);
    }
}

void VNDebugWindowBase::SyncVisibility() {
    if (visible) {
        g_DebugOverlayFlags[0] |= maskBit;
    } else {
        g_DebugOverlayFlags[0] &= ~(maskBit & ~kDebugOverlayShown);
    }
}

VNDebugWindowBase* DebugWindow_CreateList() {
    VNDebugWindowBase* windows[] = {
        DebugWindow_NewFPS(),           DebugWindow_NewLog(),     DebugWindow_NewAudio(),
        DebugWindow_NewMemory(),        DebugWindow_NewTextureGroups(), DebugWindow_NewTexture(),
        DebugWindow_NewFlexPanel(),     DebugWindow_NewDebugView(),
    };
    // Stops at the seventh window, so the last one keeps its null next and ends the list.
    for (size_t i = 0; i + 1 < sizeof(windows) / sizeof(windows[0]); ++i) windows[i]->next = windows[i + 1];
    return windows[0];
}
