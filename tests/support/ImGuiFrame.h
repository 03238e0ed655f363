// A headless UI library context for tests of overlay windows: display size
// set, the font atlas built, no settings file. Frame() starts a UI frame;
// Render() ends it and answers its draw data.
#pragma once

#include <imgui.h>

struct ImGuiFrame {
    explicit ImGuiFrame(float width = 1024, float height = 768) {
        previous = ImGui::GetCurrentContext();
        context = ImGui::CreateContext();
        ImGui::SetCurrentContext(context);
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(width, height);
        io.DeltaTime = 1.0f / 60.0f;
        io.IniFilename = nullptr;
        io.LogFilename = nullptr;
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(1)));
    }
    ~ImGuiFrame() {
        if (open) ImGui::EndFrame();
        ImGui::DestroyContext(context);
        ImGui::SetCurrentContext(previous);
    }
    ImGuiFrame(const ImGuiFrame&) = delete;
    ImGuiFrame& operator=(const ImGuiFrame&) = delete;

    void Frame() {
        ImGui::NewFrame();
        open = true;
    }
    ImDrawData* Render() {
        ImGui::Render();
        open = false;
        return ImGui::GetDrawData();
    }

    ImGuiContext* context = nullptr;
    ImGuiContext* previous = nullptr;
    bool open = false;
};
