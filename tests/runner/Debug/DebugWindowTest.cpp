// The window base's mask protocol over UI frames.
#include <gtest/gtest.h>

#include "runner/Debug/DebugWindow.h"
#include "runner/Function/Function_Debug.h"
#include "runner/Option/Options.h"
#include "support/ImGuiFrame.h"

namespace {

// Drives a minimal debug window through UI frames and checks that two global words stay in step
// with it: g_DebugOverlayFlags[0] says which windows show, g_DebugOverlayFlags[1] which are
// minimised. The window has one mask bit, 0x20, in both words. The tests set the words, let the
// base class load them, and read them back after the sync. The fixture saves and restores both
// words, since they are process-wide. The last test walks and frees a list from
// DebugWindow_CreateList.
class PlainWindow final : public VNDebugWindowBase {
public:
    PlainWindow() : VNDebugWindowBase("Plain", 0x20u) {}
    void Draw() override {
        ImGui::Begin(name.c_str(), &visible);
        collapsedSeen = ImGui::IsWindowCollapsed();
        UpdateCollapsed();
        ImGui::End();
    }
    bool collapsedSeen = false;
};

class DebugWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved[0] = g_DebugOverlayFlags[0];
        saved[1] = g_DebugOverlayFlags[1];
    }
    void TearDown() override {
        g_DebugOverlayFlags[0] = saved[0];
        g_DebugOverlayFlags[1] = saved[1];
    }
    // The mask is read after the UI frame begins and written back after it renders, so a change
    // made during Draw reaches the mask within the same call. A hidden window skips all three draw
    // steps but is still synced.
    void RunFrame(PlainWindow& window) {
        frame.Frame();
        window.LoadVisibility();
        if (window.visible) {
            window.PreDraw();
            window.Draw();
            window.PostDraw();
        }
        frame.Render();
        window.SyncVisibility();
    }
    uint32_t saved[2] = {};
    ImGuiFrame frame;
};

TEST_F(DebugWindowTest, VisibilityFollowsTheMaskAndClosingClearsOnlyTheWindowsBit) {
    PlainWindow window;
    g_DebugOverlayFlags[0] = 0x40000020u;
    g_DebugOverlayFlags[1] = 0;
    window.LoadVisibility();
    EXPECT_TRUE(window.visible);
    window.visible = false;  // the close button or the menu item
    window.SyncVisibility();
    // 0x40000020 is bit 30 plus the window's 0x20; the sync takes out 0x20 and leaves 0x40000000.
    EXPECT_EQ(g_DebugOverlayFlags[0], 0x40000000u);
    g_DebugOverlayFlags[0] = 0x40000000u;
    window.LoadVisibility();
    EXPECT_FALSE(window.visible) << "bit 30 alone shows no window";
}

TEST_F(DebugWindowTest, TheMinimisedMaskCollapsesTheWindowEveryFrameAndFollowsIt) {
    PlainWindow window;
    g_DebugOverlayFlags[0] = 0x40000020u;
    g_DebugOverlayFlags[1] = 0x40000020u;
    RunFrame(window);
    EXPECT_TRUE(window.collapsedSeen);
    EXPECT_EQ(g_DebugOverlayFlags[1], 0x40000020u);
    g_DebugOverlayFlags[1] = 0x40000000u;  // expanded from outside
    RunFrame(window);
    EXPECT_FALSE(window.collapsedSeen);
    EXPECT_EQ(g_DebugOverlayFlags[1], 0x40000000u) << "bit 30 stays";
    EXPECT_EQ(g_DebugOverlayFlags[0], 0x40000020u);
}

TEST(DebugWindowList, EightWindowsInTableOrder) {
    // The list is made once per process by the overlay; a second list here
    // only checks the order and the bits, then goes.
    VNDebugWindowBase* head = DebugWindow_CreateList();
    const char* names[] = {"FPS", "Log", "Audio", "Memory", "Texture Groups", "Texture", "FlexPanel", "DebugView"};
    const uint32_t bits[] = {0x2, 0x4, 0x10, 0x200, 0x80, 0x400, 0x1000, 0x100};
    int i = 0;
    for (VNDebugWindowBase* w = head; w != nullptr; ++i) {
        ASSERT_LT(i, 8);
        EXPECT_EQ(w->name, names[i]);
        EXPECT_EQ(w->maskBit, bits[i]);
        // The link is read before the delete, because the node that holds it is gone afterwards.
        VNDebugWindowBase* next = w->next;
        delete w;
        w = next;
    }
    EXPECT_EQ(i, 8);
}

}  // namespace
