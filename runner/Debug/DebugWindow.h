// The debug overlay's windows: the base every window derives from and the
// list of the eight windows in menu order. A window's mask bit is its
// identity in both overlay masks (g_DebugOverlayFlags: [0] visible,
// [1] minimised); bit 30 of the visible mask says the overlay is shown.
//
// Main thread only, inside the overlay's UI frame.
#pragma once

#include <cstdint>
#include <string>

class VNDebugWindowBase {
public:
    VNDebugWindowBase(const char* name, uint32_t maskBit);
    virtual ~VNDebugWindowBase() = default;
    VNDebugWindowBase(const VNDebugWindowBase&) = delete;
    VNDebugWindowBase& operator=(const VNDebugWindowBase&) = delete;

    // visible := the window's bit is set in the visible mask.
    virtual void LoadVisibility();
    // The next UI window: collapsed exactly when the window's bit is set in
    // the minimised mask (every frame), background alpha the overlay's.
    virtual void PreDraw();
    // The window's contents: begins its UI window (close button bound to
    // visible), calls UpdateCollapsed while it is current, ends it.
    virtual void Draw() = 0;
    virtual void PostDraw() {}
    // Called while the window's UI window is current: its collapsed state
    // goes into the minimised mask.
    virtual void UpdateCollapsed();
    // visible goes back into the visible mask (bit 30 is never cleared).
    virtual void SyncVisibility();

    VNDebugWindowBase* next = nullptr;
    std::string name;
    bool visible = false;
    uint32_t maskBit;
};

// The window table's mask bits.
constexpr uint32_t kDebugWindowFps = 0x0002u;
constexpr uint32_t kDebugWindowLog = 0x0004u;
constexpr uint32_t kDebugWindowAudio = 0x0010u;
constexpr uint32_t kDebugWindowMemory = 0x0200u;
constexpr uint32_t kDebugWindowTextureGroups = 0x0080u;
constexpr uint32_t kDebugWindowTexture = 0x0400u;
constexpr uint32_t kDebugWindowFlexPanel = 0x1000u;
constexpr uint32_t kDebugWindowDebugView = 0x0100u;

// The eight windows, each made once (new) and never destroyed.
VNDebugWindowBase* DebugWindow_NewFPS();
VNDebugWindowBase* DebugWindow_NewLog();
VNDebugWindowBase* DebugWindow_NewAudio();
VNDebugWindowBase* DebugWindow_NewMemory();
VNDebugWindowBase* DebugWindow_NewTextureGroups();
VNDebugWindowBase* DebugWindow_NewTexture();
VNDebugWindowBase* DebugWindow_NewFlexPanel();
VNDebugWindowBase* DebugWindow_NewDebugView();

// Makes the eight windows in table order (FPS, Log, Audio, Memory, Texture
// Groups, Texture, FlexPanel, DebugView), linked through next; the head.
VNDebugWindowBase* DebugWindow_CreateList();
