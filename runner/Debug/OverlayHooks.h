// What the modules below the developer tools ask of the debug overlay: its
// place in the renderer's frame (the device's start, the frame's begin and
// end), the frame's named timing blocks, the real frame rate, and whether
// the shown overlay takes the keyboard or the mouse this step. The overlay
// (DebugOverlay.h) installs its functions through Runner_InstallCoreHooks;
// until then each call does nothing and answers 0 or false.
//
// Main thread only.
#pragma once

#include <cstdint>

struct DebugOverlayHooks {
    void (*deviceStart)();
    void (*frameBegin)();
    void (*frameEnd)();
    void (*timingBegin)(uint32_t colour, const char* name);
    void (*timingEnd)();
    float (*realFrameRate)();
    bool (*wantsKeyboard)();
    bool (*wantsMouse)();
};
// Installs the overlay's functions (copied); null removes them.
void Overlay_SetHooks(const DebugOverlayHooks* hooks);

// DebugOverlay_Init, DebugOverlay_BeginFrame, DebugOverlay_EndFrame,
// DebugOverlay_TimingBegin, DebugOverlay_TimingEnd,
// DebugOverlay_RealFrameRate, DebugOverlay_WantsKeyboard and
// DebugOverlay_WantsMouse, through the hooks.
void Overlay_DeviceStart();
void Overlay_FrameBegin();
void Overlay_FrameEnd();
void Overlay_TimingBegin(uint32_t colour, const char* name);
void Overlay_TimingEnd();
float Overlay_RealFrameRate();
bool Overlay_WantsKeyboard();
bool Overlay_WantsMouse();

// The runner's timing blocks.
constexpr uint32_t kTimingColourTotal = 0xFF000080u;
constexpr uint32_t kTimingColourGarbageCollector = 0xFFFF0000u;
constexpr uint32_t kTimingColourIO = 0xFF00FF00u;
constexpr uint32_t kTimingColourUpdate = 0xFF0000FFu;
constexpr uint32_t kTimingColourDraw = 0xFF00FFFFu;
constexpr uint32_t kTimingColourWait = 0xFF804040u;

// Opens a timing block for the rest of the enclosing block.
struct DebugTimingScope {
    DebugTimingScope(uint32_t colour, const char* name) { Overlay_TimingBegin(colour, name); }
    ~DebugTimingScope() { Overlay_TimingEnd(); }
    DebugTimingScope(const DebugTimingScope&) = delete;
    DebugTimingScope& operator=(const DebugTimingScope&) = delete;
};
