/*
 * Checks how ProcessMessages pumps the message queue: a quit from SDL or from PostQuitMessage
 * clears g_Running and sets g_QuitRequested, and messages behind a posted quit stay queued. The
 * queue, the two flags and the debug console are process-wide, so the fixture drains or resets
 * them around the tests. SetUp records its own thread as the main one, and a pump from another
 * thread leaves queue and flags alone.
 */
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "platform/win32/Messages.h"
#include "runner/Code/Console.h"
#include "runner/Win32/Win32_Main.h"
#include "runner/Win32/Win32_Support.h"

namespace {

class Messages : public testing::Test {
protected:
    void SetUp() override {
        // Set before InitMessages so that SDL sees it; the 0 keeps a driver already chosen in the
        // environment.
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        ASSERT_TRUE(win32::InitMessages());
        Win32_RecordMainThread();
        win32::Msg m;
        while (win32::PeekMessage(&m)) {
        }
        g_Running = true;
        g_QuitRequested = false;
    }
    void TearDown() override {
        win32::Msg m;
        while (win32::PeekMessage(&m)) {
        }
        g_DebugConsoleObject.enabled = false;
    }

    // Returns void because ASSERT_EQ needs it; a failed push leaves this helper but not the
    // calling test.
    static void PushSdlQuit() {
        SDL_Event ev;
        SDL_zero(ev);
        ev.type = SDL_QUIT;
        ASSERT_EQ(SDL_PushEvent(&ev), 1);
    }
};

TEST_F(Messages, SdlQuitClearsRunningAndRequestsQuit) {
    PushSdlQuit();
    ProcessMessages();
    EXPECT_FALSE(g_Running);
    EXPECT_TRUE(g_QuitRequested);
}

TEST_F(Messages, QuitStopsThePumpingAndLaterMessagesWait) {
    // With the console enabled, handled messages are printed, so the captured output shows which
    // ones the pump reached.
    g_DebugConsoleObject.enabled = true;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(win32::PostThreadMessage(1027, 1, 2));
    ASSERT_TRUE(win32::PostQuitMessage());
    ASSERT_TRUE(win32::PostThreadMessage(1029, 3, 4));
    ProcessMessages();
    const std::string handled = testing::internal::GetCapturedStdout();
    EXPECT_NE(handled.find("message 1027 (wParam 1, lParam 2)"), std::string::npos) << handled;
    EXPECT_EQ(handled.find("message 1029"), std::string::npos) << handled;
    EXPECT_FALSE(g_Running);
    EXPECT_TRUE(g_QuitRequested);

    win32::Msg m;
    ASSERT_TRUE(win32::PeekMessage(&m));
    EXPECT_EQ(m.message, 1029u);
    EXPECT_FALSE(win32::PeekMessage(&m));
}

TEST_F(Messages, ThreadMessagesFromOtherThreadsKeepTheirValues) {
    // Joining first means both messages are queued, in posting order, before the first peek.
    std::thread([] {
        win32::PostThreadMessage(1028, 0xFFFFFFFFFFFFFFFFull, -3);
        win32::PostThreadMessage(0x0100, 65, 0x7FFFFFFFFFFFFFFFll);
    }).join();
    win32::Msg m;
    ASSERT_TRUE(win32::PeekMessage(&m));
    EXPECT_EQ(m.window, nullptr);
    EXPECT_EQ(m.message, 1028u);
    EXPECT_EQ(m.wParam, 0xFFFFFFFFFFFFFFFFull);
    EXPECT_EQ(m.lParam, -3);
    ASSERT_TRUE(win32::PeekMessage(&m));
    EXPECT_EQ(m.message, 0x0100u);
    EXPECT_EQ(m.wParam, 65u);
    EXPECT_EQ(m.lParam, 0x7FFFFFFFFFFFFFFFll);
    EXPECT_FALSE(win32::PeekMessage(&m));
    EXPECT_TRUE(g_Running);
}

TEST_F(Messages, PumpingOffTheMainThreadReturnsAtOnce) {
    PushSdlQuit();
    std::thread(ProcessMessages).join();
    EXPECT_TRUE(g_Running);
    EXPECT_FALSE(g_QuitRequested);
    // The quit is still queued for the main thread.
    ProcessMessages();
    EXPECT_FALSE(g_Running);
    EXPECT_TRUE(g_QuitRequested);
}

}  // namespace
