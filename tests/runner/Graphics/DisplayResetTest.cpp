// The display reset without a device or window: what GraphicsResetM decides
// for the back buffer, the remembered windowed size and the requests, and
// how the frame timer's pending count runs it.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/win32/Messages.h"
#include "runner/Graphics/AppSurface.h"
#include "runner/Graphics/FrameTiming.h"
#include "runner/Graphics/Graphics.h"
#include "runner/Graphics/RenderStateManager.h"
#include "runner/Graphics_API/DirectX11/DX11_Globals.h"
#include "runner/Graphics_API/DirectX11/DX11_Reset.h"
#include "runner/IO/GR_Window.h"
#include "runner/Win32/SharedRunnerBlock.h"
#include "runner/Win32/Win32_Support.h"
#include "runner/Win32/Win32_Window.h"

namespace display_reset_test {

// Checks how a display reset picks the back buffer size, first on global state alone and then with
// a real window on SDL's offscreen driver. The fixture tests set the full-screen flags, sizes and
// requests by hand, run the reset directly or through the frame timer's pending count, and read
// the globals back. The offscreen tests start from a size call or a window message and follow it
// through the same count to the window, back buffer and render size. All of them work on shared
// globals, so the state is saved before a test and put back after it.
class DisplayReset : public ::testing::Test {
protected:
    // The shared block has to be initialised before it is copied. The back buffer starts at 1920 x
    // 1080, a size no test asks for, so an unchanged value is easy to tell from an applied one.
    void SetUp() override {
        SharedRunnerBlock_Init();
        saved = *g_SharedRunnerBlock;
        savedBack[0] = g_BackBufferWidth, savedBack[1] = g_BackBufferHeight;
        savedPending = g_FramePacing.resetPending;
        GR_Window_ResetState();
        g_StartFullscreenWidth = g_StartFullscreenHeight = -1;
        g_FullscreenAchieved = false;
        g_BackBufferWidth = 1920, g_BackBufferHeight = 1080;
        AppSurface_Reset();
    }
    void TearDown() override {
        *g_SharedRunnerBlock = saved;
        g_BackBufferWidth = savedBack[0], g_BackBufferHeight = savedBack[1];
        g_FramePacing.resetPending = savedPending;
        g_StartFullscreenWidth = g_StartFullscreenHeight = -1;
        g_FullscreenAchieved = false;
        GR_Window_ResetState();
        AppSurface_Reset();
    }
    // Writes the request straight into the window state without raising the pending count, so
    // nothing happens until the test runs the reset itself.
    static void Request(int32_t w, int32_t h) {
        g_GRWindow.requestedWidth = w, g_GRWindow.requestedHeight = h;
        g_GRWindow.sizeRequested = true;
    }
    SharedRunnerBlock saved;
    uint32_t savedBack[2];
    int32_t savedPending;
};

TEST_F(DisplayReset, LeavingAFullscreenStartRestoresTheStartSize) {
    // The start size is set and full screen is marked as achieved while the shared flag already
    // says windowed. That difference is how the reset recognises that full screen is being left.
    g_StartFullscreenWidth = 800, g_StartFullscreenHeight = 600;
    g_FullscreenAchieved = true;
    g_SharedRunnerBlock->isFullscreen = 0;
    GraphicsResetM();
    EXPECT_EQ(g_BackBufferWidth, 800u);
    EXPECT_EQ(g_BackBufferHeight, 600u);
    EXPECT_EQ(g_GRWindow.windowedWidth, 800);
    // Back to -1, which stands for no start size, so a later reset does not return to 800 x 600
    // again.
    EXPECT_EQ(g_StartFullscreenWidth, -1) << "dropped";
    EXPECT_EQ(g_GRWindow.requestedWidth, -1) << "consumed";
    EXPECT_FALSE(g_FullscreenAchieved);
    EXPECT_EQ(g_AppSurfaceDrawingWidth, 800) << "the reset size is the drawing size";
    EXPECT_EQ(g_AppSurfaceDrawingHeight, 600);
}

TEST_F(DisplayReset, ASizeRequestWhileFullscreenWaitsForWindowedMode) {
    g_FullscreenAchieved = true;
    g_SharedRunnerBlock->isFullscreen = 1;
    g_GRWindow.windowedWidth = 640, g_GRWindow.windowedHeight = 480;
    // This reset consumes the request without applying it: the back buffer stays at 1920, and the
    // next reset goes to the remembered 640 x 480 and not to 1024 x 768.
    Request(1024, 768);
    g_GRWindow.deferredX = 5;
    GraphicsResetM();
    EXPECT_EQ(g_BackBufferWidth, 1920u) << "staying full-screen keeps the back buffer";
    EXPECT_EQ(g_GRWindow.requestedWidth, -1);
    EXPECT_EQ(g_GRWindow.deferredX, -1) << "the position is consumed too";

    // Leaving without a request: the remembered windowed size.
    g_SharedRunnerBlock->isFullscreen = 0;
    GraphicsResetM();
    EXPECT_EQ(g_BackBufferWidth, 640u);
    EXPECT_EQ(g_BackBufferHeight, 480u);
    // The shared block's client size follows the back buffer, so both must change in the same
    // reset.
    EXPECT_EQ(g_SharedRunnerBlock->clientWidth, 640);

    Request(1000, 700);  // windowed: applied
    GraphicsResetM();
    EXPECT_EQ(g_BackBufferWidth, 1000u);
    // A request applied in windowed mode also becomes the remembered size, the one used when full
    // screen is left later.
    EXPECT_EQ(g_GRWindow.windowedWidth, 1000);
    EXPECT_FALSE(g_GRWindow.sizeRequested);
}

TEST_F(DisplayReset, BorderlessFullscreenRecentres) {
    g_SharedRunnerBlock->isFullscreen = 1;
    g_SharedRunnerBlock->borderlessFullscreen = 1;
    // The capture covers just the reset, and it has to be ended by fetching the text before the
    // checks, so that their own output is not swallowed.
    testing::internal::CaptureStdout();
    GraphicsResetM();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Resizing fullscreen window..."), std::string::npos) << out;
    EXPECT_TRUE(g_FullscreenAchieved);
    EXPECT_FALSE(g_GRWindow.recentre) << "cleared after the reset";
}

TEST_F(DisplayReset, ThePendingCountRunsTheResetAtOneAndCountsDownAbove) {
    g_SharedRunnerBlock->isFullscreen = 0;
    Request(700, 500);
    // Above one the count only goes down, from 3 to 2 here, and the request is left for the later
    // call. At one the reset runs, applies 700 x 500 and leaves the count at zero.
    g_FramePacing.resetPending = 3;
    FrameTimer_HandleResetPending();
    EXPECT_EQ(g_FramePacing.resetPending, 2);
    EXPECT_EQ(g_GRWindow.requestedWidth, 700) << "restoring the window keeps the request";
    g_FramePacing.resetPending = 1;
    FrameTimer_HandleResetPending();
    EXPECT_EQ(g_FramePacing.resetPending, 0);
    EXPECT_EQ(g_BackBufferWidth, 700u);
    EXPECT_EQ(g_GRWindow.requestedWidth, -1);

    // Only schedules a reset by setting the count to one. The work is left to the next call of the
    // frame timer.
    Graphics_DisplayReset(0, false);
    EXPECT_EQ(g_FramePacing.resetPending, 1);
}

}  // namespace display_reset_test

namespace display_reset_window_test {

// The game window on SDL's offscreen driver with the renderer on it: a size
// request reaches the window, the back buffer and the render size at the
// next frame start.
TEST(DisplayResetOffscreen, ASizeRequestFollowsThroughTheNextFrame) {
    // Must come before SDL starts its video part, which reads the variable then. The last argument
    // of 0 keeps a driver already chosen in the environment.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    SharedRunnerBlock_Init();
    // These tests have no fixture, so the block is saved in a local and copied back at the end.
    const SharedRunnerBlock saved = *g_SharedRunnerBlock;
    g_SharedRunnerBlock->isFullscreen = 0;
    GR_Window_ResetState();
    Window_Create(320, 240);
    ASSERT_NE(Window_Handle(), nullptr);
    ASSERT_TRUE(Graphics::InitGraphics(Window_Handle(), 320, 240, 0));
    EXPECT_EQ(GR_Window_GetWidth(), 320);

    GR_Window_SetSize(640, 360);
    // The size call has only recorded the request and set the count. The window and buffers are
    // checked after the frame timer has run the reset.
    EXPECT_EQ(g_FramePacing.resetPending, 1);
    FrameTimer_HandleResetPending();
    EXPECT_EQ(g_FramePacing.resetPending, 0);
    EXPECT_EQ(GR_Window_GetWidth(), 640);
    EXPECT_EQ(GR_Window_GetHeight(), 360);
    EXPECT_EQ(g_BackBufferWidth, 640u);
    EXPECT_EQ(g_BackBufferHeight, 360u);
    int rw = 0, rh = 0;
    Graphics::GetRenderSize(&rw, &rh);
    EXPECT_EQ(rw, 640);
    EXPECT_EQ(rh, 360);
    float l, t, r, b;
    GR_Window_GetAppSurfaceRect(&l, &t, &r, &b);
    EXPECT_EQ(r, 640.0f);
    EXPECT_EQ(b, 360.0f);

    // The renderer goes before the window it presents to, and the render states return to their
    // defaults for the next test.
    Graphics::Shutdown();
    RenderStateManager::InitDefaults();
    Window_Destroy();
    GR_Window_ResetState();
    *g_SharedRunnerBlock = saved;
}

// A player resizing the window: the new client size reaches the back buffer
// and the render size at the next frame start; a minimised window, a size the
// game asked for itself and a full-screen window change nothing.
TEST(DisplayResetOffscreen, APlayerResizeFollowsThroughTheNextFrame) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    SharedRunnerBlock_Init();
    const SharedRunnerBlock saved = *g_SharedRunnerBlock;
    g_SharedRunnerBlock->isFullscreen = 0;
    GR_Window_ResetState();
    ASSERT_TRUE(win32::InitMessages());
    Window_Create(320, 240);
    ASSERT_NE(Window_Handle(), nullptr);
    ASSERT_TRUE(Graphics::InitGraphics(Window_Handle(), 320, 240, 0));
    auto pump = [] {
        win32::Msg msg;
        while (win32::PeekMessage(&msg)) {
            // A message without a window has no window procedure to go to, so dispatching it would
            // lose it. It is handed to the runner's own handler instead.
            if (msg.window == nullptr)
                Runner_HandleThreadMessage(msg.message, msg.wParam, msg.lParam);
            else
                win32::DispatchMessage(msg);
        }
    };
    pump();
    // Messages from creating the window are drained and the count cleared, so a count of one
    // further down can only come from the resize.
    g_FramePacing.resetPending = 0;

    // The window manager resizes the window, as a drag of its frame does.
    SDL_SetWindowSize(static_cast<SDL_Window*>(Window_Handle()), 500, 300);
    pump();
    EXPECT_EQ(g_FramePacing.resetPending, 1);
    FrameTimer_HandleResetPending();
    EXPECT_EQ(g_BackBufferWidth, 500u);
    EXPECT_EQ(g_BackBufferHeight, 300u);
    int rw = 0, rh = 0;
    Graphics::GetRenderSize(&rw, &rh);
    EXPECT_EQ(rw, 500);
    EXPECT_EQ(rh, 300);
    // The reset may itself make the window report a size. That size equals the back buffer by now,
    // so it must not schedule another reset, or every resize would repeat for ever.
    pump();
    EXPECT_EQ(g_FramePacing.resetPending, 0) << "the reset's own size change asks for nothing more";

    struct Case {
        const char* what;
        uint64_t wParam;
        int32_t w, h;
        bool fullscreen, gameRequest;
        int32_t pending, requestedWidth;
    };
    // The minimised case still schedules a reset but records no size from the 0 x 0 it was given.
    // With a game request waiting, 640 x 480 stays and the window's 400 x 200 is ignored. The last
    // case relies on the back buffer still being 500 x 300 from the resize above.
    const Case cases[] = {
        {"minimised: the size is kept", 1, 0, 0, false, false, 1, -1},
        {"the game's own request is kept", 0, 400, 200, false, true, 0, 640},
        {"full screen ignores the window", 0, 400, 200, true, false, 0, -1},
        {"the same size rebuilds nothing", 0, 500, 300, false, false, 0, -1},
    };
    for (const Case& c : cases) {
        // Each case starts without a request or a pending reset, so no result carries over from
        // the case before.
        GR_Window_ResetState();
        g_FramePacing.resetPending = 0;
        g_SharedRunnerBlock->isFullscreen = c.fullscreen ? 1 : 0;
        if (c.gameRequest) {
            g_GRWindow.requestedWidth = 640, g_GRWindow.requestedHeight = 480;
            g_GRWindow.sizeRequested = true;
        }
        // The width sits in the low 16 bits and the height above them, so 400 x 200 is sent as 400
        // + 200 * 65536 = 13107600.
        Runner_HandleThreadMessage(kRunnerResizeMessage, c.wParam, int64_t(c.w) | (int64_t(c.h) << 16));
        EXPECT_EQ(g_FramePacing.resetPending, c.pending) << c.what;
        EXPECT_EQ(g_GRWindow.requestedWidth, c.requestedWidth) << c.what;
    }
    g_SharedRunnerBlock->isFullscreen = 0;
    g_FramePacing.resetPending = 0;

    Graphics::Shutdown();
    RenderStateManager::InitDefaults();
    Window_Destroy();
    GR_Window_ResetState();
    *g_SharedRunnerBlock = saved;
}

}  // namespace display_reset_window_test
