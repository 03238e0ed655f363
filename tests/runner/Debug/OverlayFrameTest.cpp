// The overlay's frame with its user interface on an offscreen device: the
// set-up of the first begin step, the window masks over frames, the
// switches of the builtins, the input queries and the draw-event switch,
// with pixels read back from the back buffer.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/d3d11/D3D11.h"
#include "platform/win32/Window.h"
#include "runner/Code/Console.h"
#include "runner/Debug/DebugOverlay.h"
#include "runner/Debug/DebugViews.h"
#include "runner/Debug/DebugWindow.h"
#include "runner/Debug/ImplVNGfx.h"
#include "runner/Function/Function.h"
#include "runner/Function/Function_Debug.h"
#include "runner/Function/Function_Graphics.h"
#include "runner/Graphics/Graphics.h"
#include "runner/Graphics/RenderStateManager.h"
#include "runner/Graphics_API/DirectX11/DX11_Globals.h"
#include "runner/IO/GR_Window.h"
#include "runner/IO/IO_Main.h"
#include "runner/Option/Options.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/StartUp.h"
#include "runner/Run/GlobalVariables.h"
#include "runner/Support/Timing.h"
#include "runner/Win32/SharedRunnerBlock.h"
#include "runner/Win32/Win32_Window.h"
#include "tests/support/BuiltinCalls.h"
#include "tests/support/Values.h"

namespace overlay_frame_test {
namespace {

constexpr int kWidth = 480, kHeight = 320;

struct Pixel {
    int r, g, b;
};

int64_t s_now = 0;

class OverlayFrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        SharedRunnerBlock_Init();
        ASSERT_TRUE(win32::InitVideo());
        window = win32::CreateGameWindow("overlay", kWidth, kHeight, true);
        ASSERT_NE(window, nullptr);
        d3d11::TestHook_Reset();
        ASSERT_TRUE(Graphics::InitGraphics(window, kWidth, kHeight, 0));
        GR_Window_SetFallbackClientSize(kWidth, kHeight);
        ASSERT_EQ(GR_Window_GetWidth(), kWidth);
        ASSERT_EQ(GR_Window_GetHeight(), kHeight);
        Window_ClearPointers();  // no mouse contact left by earlier tests
        IO_Init();
        IO_StartFrame();
        Function_FreeTable();
        Builtins_RegisterDebug();
        Builtins_RegisterGraphic();
        savedFlags[0] = g_DebugOverlayFlags[0];
        savedFlags[1] = g_DebugOverlayFlags[1];
        savedScale = g_DebugOverlayScale;
        savedAlpha = g_DebugOverlayAlpha;
        savedDrawEvent = g_DrawEventEnabled;
        g_DrawEventEnabled = true;
        g_DebugOverlayScale = 1.0f;
        g_DebugOverlayAlpha = 0.8f;
        g_DebugOverlayFlags[0] = g_DebugOverlayFlags[1] = 0;
        s_now = 1000000;
        Timing_SetClockOverride([] { return s_now; });
        // While hidden the overlay keeps the UI frame it last began, here
        // one of an earlier test: one shown frame renders it, one hidden
        // frame begins the one this test's first frame renders.
        g_DebugOverlayFlags[0] = 0x40000000u;
        Frame();
        g_DebugOverlayFlags[0] = 0;
        Frame();
    }
    void TearDown() override {
        Timing_SetClockOverride(nullptr);
        calls.Clear();
        Function_FreeTable();
        g_DebugOverlayFlags[0] = savedFlags[0];
        g_DebugOverlayFlags[1] = savedFlags[1];
        g_DebugOverlayScale = savedScale;
        g_DebugOverlayAlpha = savedAlpha;
        g_DrawEventEnabled = savedDrawEvent;
        IO_End();
        IO_Init();
        IO_End();
        Window_ClearPointers();
        while (g_RenderStateManager.depth > 0) RenderStateManager::PopState(false);
        Graphics::NextBatchFrame();
        Graphics::Shutdown();
        RenderStateManager::InitDefaults();
        d3d11::TestHook_Reset();
        GR_Window_SetFallbackClientSize(0, 0);
        if (window != nullptr) win32::DestroyGameWindow(window);
    }

    // One rendered frame: the input step, the begin step, the game's part
    // (update), the end step. The back buffer is black before the overlay.
    template <class Update>
    void Frame(Update update) {
        IO_StartFrame();
        const float black[4] = {0, 0, 0, 1};
        g_D3DContext->ClearRenderTargetView(g_BackBufferView, black);
        DebugOverlay_BeginFrame();
        s_now += 16000;
        update();
        DebugOverlay_EndFrame();
        Graphics::NextBatchFrame();
    }
    // The frame-rate window draws nothing for its first five frames and the
    // library hides a new window in its first: frames until it is shown.
    void SettleFps() {
        for (int i = 0; i < 7; ++i) Frame();
    }
    void Frame() {
        Frame([] {});
    }
    const RValue& Call(const char* name, std::vector<RValue> args = {}) { return calls.Call(name, std::move(args)); }
    // A left click: the pointer moves there in one frame, presses in the
    // next and releases in the one after.
    void Click(int x, int y) {
        IO_OnMouseMove(x, y);
        Frame();
        IO_OnButtonDown(1, x, y);
        Frame();
        IO_OnButtonUp(1, x, y);
        Frame();
    }
    // The first item of the open top-level menu.
    static std::array<int, 2> FirstMenuItem() {
        ImGuiWindow* menu = UIWindow("##Menu_00");
        EXPECT_NE(menu, nullptr);
        if (menu == nullptr) return {0, 0};
        ImGuiContext* previous = ImGui::GetCurrentContext();
        ImGui::SetCurrentContext(DebugOverlay_Context());
        const std::array<int, 2> at{int(menu->Pos.x + 20), int(menu->Pos.y + ImGui::GetStyle().WindowPadding.y + 6)};
        ImGui::SetCurrentContext(previous);
        return at;
    }

    // An overlay window of the UI library, looked up in the overlay's context.
    // The UI window of an overlay window by its menu name (the frame-rate
    // window's title changes every frame, its identity is "###FPS"; the log
    // window's title is "console"), or of any other UI window by its name.
    static ImGuiWindow* UIWindow(const char* name) {
        const std::string n = name;
        const char* id = n == "FPS" ? "###FPS" : n == "Log" ? "console" : name;
        ImGuiContext* previous = ImGui::GetCurrentContext();
        ImGui::SetCurrentContext(DebugOverlay_Context());
        ImGuiWindow* w = ImGui::FindWindowByName(id);
        ImGui::SetCurrentContext(previous);
        return w;
    }
    // Whether the window was drawn in the last rendered UI frame.
    static bool DrawnLastFrame(const char* name) {
        ImGuiWindow* w = UIWindow(name);
        return w != nullptr && w->LastFrameActive == DebugOverlay_Context()->FrameCount;
    }

    Pixel ReadPixel(int x, int y) {
        Graphics::Flush();
        d3d11::Texture2DDesc d = g_BackBuffer->desc;
        d.Usage = d3d11::USAGE_STAGING;
        d.BindFlags = 0;
        d.CPUAccessFlags = d3d11::CPU_ACCESS_READ;
        d3d11::Texture2D* staging = nullptr;
        EXPECT_TRUE(d3d11::Succeeded(GR_D3D_Device->CreateTexture2D(&d, nullptr, &staging)));
        if (staging == nullptr) return {-1, -1, -1};
        g_D3DContext->CopyResource(staging, g_BackBuffer);
        d3d11::MappedSubresource m{};
        g_D3DContext->Map(staging, 0, d3d11::MAP_READ, 0, &m);
        const uint8_t* p = static_cast<const uint8_t*>(m.pData) + y * m.RowPitch + x * 4;
        const Pixel px{p[2], p[1], p[0]};
        g_D3DContext->Unmap(staging, 0);
        staging->Release();
        return px;
    }
    // A pixel of the menu bar's background, right of the menus and left of
    // the version text.
    bool MenuBarDrawn() {
        const Pixel p = ReadPixel(kWidth / 2 - 40, 3);
        return p.r > 20 && p.r == p.g && p.g == p.b;
    }

    win32::WindowHandle window{};
    BuiltinCalls calls;
    uint32_t savedFlags[2] = {};
    float savedScale = 1, savedAlpha = 0.8f;
    bool savedDrawEvent = true;
};

TEST_F(OverlayFrameTest, TheFirstBeginStepMakesTheInterfaceAndTheWindowsInTableOrder) {
    Frame();
    EXPECT_TRUE(g_DebugOverlay.initialised);
    ASSERT_NE(DebugOverlay_Context(), nullptr);
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(DebugOverlay_Context());
    const ImGuiIO& io = ImGui::GetIO();
    EXPECT_STREQ(io.BackendPlatformName, "imgui_impl_VN");
    EXPECT_STREQ(io.BackendRendererName, "imgui_impl_vn_gfx");
    EXPECT_NE(io.BackendFlags & ImGuiBackendFlags_RendererHasVtxOffset, 0);
    EXPECT_NE(io.BackendFlags & ImGuiBackendFlags_HasMouseCursors, 0);
    EXPECT_NE(io.ConfigFlags & ImGuiConfigFlags_NavEnableGamepad, 0);
    EXPECT_EQ(io.BackendRendererUserData, &g_ImplVNGfx);
    EXPECT_EQ(g_ImplVNGfx.vertexBufferSize, 5000);
    EXPECT_EQ(g_ImplVNGfx.indexBufferSize, 10000);
    EXPECT_TRUE(ImplVNGfx_HasFontsTexture());
    EXPECT_EQ(io.Fonts->TexID, ImplVNGfx_FontTextureId());
    ImGui::SetCurrentContext(previous);
    EXPECT_EQ(g_ConsoleLogHook, &DebugOverlay_LogSink);
    std::vector<std::string> names;
    for (VNDebugWindowBase* w = DebugOverlay_Windows(); w != nullptr; w = w->next) names.push_back(w->name);
    EXPECT_EQ(names, (std::vector<std::string>{"FPS", "Log", "Audio", "Memory", "Texture Groups", "Texture",
                                               "FlexPanel", "DebugView"}));
    // Hidden, nothing was drawn.
    EXPECT_FALSE(MenuBarDrawn());
}

TEST_F(OverlayFrameTest, ABitSetDuringTheUpdateShowsItsWindowInThatFrame) {
    Frame();
    Frame([&] { Call("show_debug_log", {Bool(true)}); });
    EXPECT_EQ(g_DebugOverlayFlags[0], 0x40000004u);
    EXPECT_TRUE(DrawnLastFrame("Log"));
    EXPECT_FALSE(DrawnLastFrame("FPS"));
    EXPECT_TRUE(MenuBarDrawn());
    // show_debug_log(false) hides the whole overlay, not only the log.
    Frame([&] { Call("show_debug_log", {Bool(false)}); });
    EXPECT_EQ(g_DebugOverlayFlags[0], 0u);
    EXPECT_FALSE(MenuBarDrawn());
    EXPECT_FALSE(DebugOverlay_Context()->WithinFrameScope == false) << "the hidden overlay keeps its frame open";
}

TEST_F(OverlayFrameTest, TheMinimisedMaskCollapsesTheWindowAndFollowsItsCollapsing) {
    Frame([&] { Call("show_debug_overlay", {Bool(true)}); });
    EXPECT_EQ(g_DebugOverlayFlags[0], 0x40000002u);
    EXPECT_EQ(g_DebugOverlayFlags[1], 0x40000002u);
    SettleFps();
    EXPECT_EQ(g_DebugOverlayFlags[1], 0x40000002u);
    ASSERT_NE(UIWindow("FPS"), nullptr);
    EXPECT_TRUE(UIWindow("FPS")->Collapsed);
    // The player expands it (the title bar's toggle): the mask follows.
    UIWindow("FPS")->WantCollapseToggle = true;
    Frame();
    EXPECT_FALSE(UIWindow("FPS")->Collapsed);
    EXPECT_EQ(g_DebugOverlayFlags[1], 0x40000000u);
    Frame();
    EXPECT_FALSE(UIWindow("FPS")->Collapsed) << "stays expanded";
    UIWindow("FPS")->WantCollapseToggle = true;
    Frame();
    EXPECT_TRUE(UIWindow("FPS")->Collapsed);
    EXPECT_EQ(g_DebugOverlayFlags[1], 0x40000002u);
}

TEST_F(OverlayFrameTest, ShowDebugOverlayWithItsArgumentsGivesAnExpandedWindowAtScaleFour) {
    Frame([&] { Call("show_debug_overlay", {Bool(true), Bool(false), Num(10), Num(-1)}); });
    EXPECT_EQ(g_DebugOverlayScale, 4.0f);
    EXPECT_EQ(g_DebugOverlayAlpha, 0.0f);
    EXPECT_EQ(g_DebugOverlayFlags[1] & 0x2u, 0u);
    SettleFps();
    ASSERT_NE(UIWindow("FPS"), nullptr);
    EXPECT_FALSE(UIWindow("FPS")->Collapsed);
    EXPECT_TRUE(DrawnLastFrame("FPS"));
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(DebugOverlay_Context());
    EXPECT_EQ(ImGui::GetIO().DisplaySize.x, kWidth / 4.0f);
    EXPECT_EQ(ImGui::GetIO().DisplayFramebufferScale.x, 4.0f);
    ImGui::SetCurrentContext(previous);
    // The menu bar, magnified four times, reaches below row 40.
    const Pixel p = ReadPixel(kWidth - 2, 50);
    EXPECT_GT(p.r, 20);
    EXPECT_EQ(p.r, p.g);
}

TEST_F(OverlayFrameTest, TheCloseButtonClearsTheWindowsBitAtTheEndOfThatFrame) {
    Frame([&] { Call("show_debug_overlay", {Bool(true), Bool(false)}); });
    SettleFps();
    ImGuiWindow* fps = UIWindow("FPS");
    ASSERT_NE(fps, nullptr);
    ASSERT_FALSE(fps->Collapsed);
    // The close button sits at the right end of the title bar.
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(DebugOverlay_Context());
    const float size = fps->TitleBarHeight();
    ImGui::SetCurrentContext(previous);
    const int x = int(fps->Pos.x + fps->Size.x - size / 2 - 1), y = int(fps->Pos.y + size / 2);
    IO_OnMouseMove(x, y);
    Frame();
    IO_OnButtonDown(1, x, y);
    Frame();
    EXPECT_EQ(g_DebugOverlayFlags[0], 0x40000002u) << "not yet: a click ends on release";
    IO_OnButtonUp(1, x, y);
    Frame();
    EXPECT_EQ(g_DebugOverlayFlags[0], 0x40000000u);
    Frame();
    EXPECT_FALSE(DrawnLastFrame("FPS"));
    EXPECT_TRUE(MenuBarDrawn()) << "the overlay stays";
}

TEST_F(OverlayFrameTest, TheDebugMenusItemClearsTheWindowsBitAtTheEndOfThatFrame) {
    Frame([&] { Call("show_debug_overlay", {Bool(true), Bool(false)}); });
    // The frame-rate window first (a window appearing takes the focus and
    // would close the menu).
    SettleFps();
    // Open "Debug" (the bar's first menu opens on the press).
    Click(25, 9);
    ASSERT_TRUE(DrawnLastFrame("##Menu_00")) << "the menu is open";
    // Its first item is "FPS", ticked; choosing it hides the window.
    const std::array<int, 2> item = FirstMenuItem();
    IO_OnMouseMove(item[0], item[1]);
    Frame();
    IO_OnButtonDown(1, item[0], item[1]);
    Frame();
    EXPECT_EQ(g_DebugOverlayFlags[0], 0x40000002u);
    IO_OnButtonUp(1, item[0], item[1]);
    Frame();
    EXPECT_EQ(g_DebugOverlayFlags[0], 0x40000000u);
    EXPECT_FALSE(DrawnLastFrame("FPS"));
    // The same item shows it again.
    Click(25, 9);
    Click(item[0], item[1]);
    EXPECT_EQ(g_DebugOverlayFlags[0], 0x40000002u);
}

TEST_F(OverlayFrameTest, TheViewsMenuTogglesAViewsVisibleFlag) {
    DBGView* view = DebugViews_AddView("Inspector", true, -1, -1, 500, 400);
    struct Cleanup {
        ~Cleanup() { DebugViews_FreeAll(); }
    } cleanup;
    EXPECT_EQ(g_DebugOverlayFlags[0], 0x40000100u) << "a view shows the overlay and its window";
    Frame();
    Click(80, 9);  // "Views"
    ASSERT_TRUE(DrawnLastFrame("##Menu_00"));
    const std::array<int, 2> item = FirstMenuItem();
    Click(item[0], item[1]);
    EXPECT_FALSE(view->visible);
    Click(80, 9);
    Click(item[0], item[1]);
    EXPECT_TRUE(view->visible);
}

TEST_F(OverlayFrameTest, TheInputQueriesFollowTheLibraryOnlyWhileShown) {
    Frame([&] { Call("show_debug_overlay", {Bool(true)}); });
    // The library is asked to capture both for the next frame.
    Frame([&] {
        ImGuiContext* previous = ImGui::GetCurrentContext();
        ImGui::SetCurrentContext(DebugOverlay_Context());
        ImGui::CaptureKeyboardFromApp(true);
        ImGui::CaptureMouseFromApp(true);
        ImGui::SetCurrentContext(previous);
    });
    Frame([&] {
        EXPECT_TRUE(DebugOverlay_WantsKeyboard());
        EXPECT_TRUE(DebugOverlay_WantsMouse());
        EXPECT_TRUE(RValue_AsBool(&Call("is_keyboard_used_debug_overlay")));
        EXPECT_TRUE(RValue_AsBool(&Call("is_mouse_over_debug_overlay")));
        Call("show_debug_overlay", {Bool(false)});
        EXPECT_FALSE(DebugOverlay_WantsKeyboard()) << "hidden: the game has the keyboard";
        EXPECT_FALSE(RValue_AsBool(&Call("is_keyboard_used_debug_overlay")));
        EXPECT_FALSE(DebugOverlay_WantsMouse());
    });
}

TEST_F(OverlayFrameTest, WithTheDrawEventOffNothingIsDrawnAndTheRateIsStillMeasured) {
    Frame([&] { Call("show_debug_overlay", {Bool(true)}); });
    ASSERT_TRUE(MenuBarDrawn());
    g_DrawEventEnabled = false;
    g_DebugOverlay.realFrameRate = 0;
    const uint32_t frames = DebugOverlay_FrameCounter();
    Frame();
    EXPECT_FALSE(MenuBarDrawn());
    EXPECT_EQ(DebugOverlay_RealFrameRate(), 62.5f);
    EXPECT_EQ(DebugOverlay_FrameCounter(), frames + 1);
}

TEST_F(OverlayFrameTest, TypedCharactersReachTheLibraryAsUtf16Units) {
    Frame();
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(DebugOverlay_Context());
    ImGui::GetIO().InputQueueCharacters.resize(0);
    DebugOverlay_AddInputCharacter('x');
    DebugOverlay_AddInputCharacter(0x3A9);  // Ω
    DebugOverlay_AddInputCharacter(0xD83D);  // a surrogate pair: one character
    DebugOverlay_AddInputCharacter(0xDE00);
    ASSERT_EQ(ImGui::GetIO().InputQueueCharacters.Size, 3);
    EXPECT_EQ(ImGui::GetIO().InputQueueCharacters[0], 'x');
    EXPECT_EQ(ImGui::GetIO().InputQueueCharacters[1], 0x3A9);
    ImGui::GetIO().InputQueueCharacters.resize(0);
    ImGui::SetCurrentContext(previous);
}

TEST_F(OverlayFrameTest, QueuedFontsAreMergedAtTheNextUIFrameStartAndBadOnesDropped) {
    std::ifstream f("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
    const std::vector<char> file((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    ASSERT_GT(file.size(), 100000u);
    auto block = [](const void* bytes, size_t n) {
        auto* b = static_cast<uint8_t*>(VN_ALLOC(n, false));
        std::memcpy(b, bytes, n);
        return b;
    };
    TErrStreamConsole log;
    tagIConsole* previous = g_DebugConsole;
    g_DebugConsole = &log;
    DebugOverlay_QueueFont(block(file.data(), file.size()), int32_t(file.size()), 13, 0, "good.ttf");
    DebugOverlay_QueueFont(block(file.data(), 300), 300, 13, 0, "bad.ttf");
    ImFontAtlas* atlas = DebugOverlay_Context()->IO.Fonts;
    const int configs = atlas->ConfigData.Size;
    g_DebugOverlayFlags[0] = 0x40000000u;
    Frame();  // renders the frame begun before the requests
    EXPECT_EQ(DebugOverlay_QueuedFontCount(), 2);
    Frame();
    g_DebugConsole = previous;
    EXPECT_EQ(DebugOverlay_QueuedFontCount(), 0);
    EXPECT_STREQ(log.Text(), "dbg_add_font_glyphs: bad.ttf is not a usable font\n");
    ASSERT_EQ(atlas->ConfigData.Size, configs + 1);
    EXPECT_NE(atlas->Fonts[0]->FindGlyphNoFallback(0x3A9), nullptr);
    EXPECT_TRUE(MenuBarDrawn()) << "drawn with the new atlas";
    // The atlas back as it was (no UI frame is open after a shown frame).
    ASSERT_FALSE(DebugOverlay_Context()->WithinFrameScope);
    ImGuiContext* ui = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(DebugOverlay_Context());
    IM_FREE(atlas->ConfigData.back().FontData);
    atlas->ConfigData.pop_back();
    atlas->Build();
    ImplVNGfx_CreateFontsTexture();
    ImGui::SetCurrentContext(ui);
}

}  // namespace
}  // namespace overlay_frame_test
