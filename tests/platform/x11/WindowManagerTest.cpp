// Full screen on an X display with and without a window manager: a window
// on an Xvfb server of its own (no manager runs there), the manager's
// announcement on the root window written and taken back by the test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/win32/Window.h"
#include "platform/win32/WindowGeometry.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/XServer.h"

// Last: Xlib's macros (None, Bool, Status, ...) would reach the headers above.
#include <SDL.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

class WindowManager : public testing::Test {
protected:
    static void SetUpTestSuite() {
        if (RunChildProcess("command -v Xvfb >/dev/null 2>&1").exitCode != 0) return;
        s_server = std::make_unique<XServer>(1024, 768);
        if (!s_server->Running()) return;
        const std::string name = s_server->Name();
        setenv("DISPLAY", name.c_str(), 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        s_x = XOpenDisplay(name.c_str());
        if (s_x != nullptr && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            XCloseDisplay(s_x);
            s_x = nullptr;
        }
    }
    static void TearDownTestSuite() {
        if (s_x != nullptr) {
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
            XCloseDisplay(s_x);
        }
        s_x = nullptr;
        s_server.reset();
    }

    void SetUp() override {
        if (s_x == nullptr) GTEST_SKIP() << "no Xvfb to open a window on (tools/setup-deps installs it)";
        m_window = SDL_CreateWindow("wm", 0, 0, 320, 240, SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE);
        ASSERT_NE(m_window, nullptr) << SDL_GetError();
        m_check = XInternAtom(s_x, "_NET_SUPPORTING_WM_CHECK", False);
    }
    void TearDown() override {
        if (s_x == nullptr) return;
        XDeleteProperty(s_x, DefaultRootWindow(s_x), m_check);
        for (Window w : m_made) XDestroyWindow(s_x, w);
        XSync(s_x, False);
        if (m_window != nullptr) SDL_DestroyWindow(m_window);
    }

    Window MakeWindow() {
        const Window w = XCreateSimpleWindow(s_x, DefaultRootWindow(s_x), 0, 0, 1, 1, 0, 0, 0);
        m_made.push_back(w);
        return w;
    }
    void Name(Window on, Window named) {
        const unsigned long value = named;
        XChangeProperty(s_x, on, m_check, XA_WINDOW, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&value),
                        1);
        XSync(s_x, False);
    }
    bool Fullscreen() const { return (SDL_GetWindowFlags(m_window) & SDL_WINDOW_FULLSCREEN) != 0; }

    static inline Display* s_x = nullptr;
    static inline std::unique_ptr<XServer> s_server;
    SDL_Window* m_window = nullptr;
    Atom m_check = 0;
    std::vector<Window> m_made;
};

TEST_F(WindowManager, OnlyAManagerThatNamesItselfCounts) {
    EXPECT_FALSE(win32::WindowManagerRuns(m_window)) << "nothing announced";

    const Window check = MakeWindow();
    Name(DefaultRootWindow(s_x), check);
    EXPECT_FALSE(win32::WindowManagerRuns(m_window)) << "the check window does not name itself";

    Name(check, MakeWindow());
    EXPECT_FALSE(win32::WindowManagerRuns(m_window)) << "the check window names another";

    Name(check, check);
    EXPECT_TRUE(win32::WindowManagerRuns(m_window)) << "announced";

    // A manager gone without taking its announcement back: the root names a
    // window that no longer exists (an X error, which must not end the process).
    XDestroyWindow(s_x, check);
    m_made.erase(m_made.begin());
    XSync(s_x, False);
    EXPECT_FALSE(win32::WindowManagerRuns(m_window)) << "the check window is gone";
    EXPECT_FALSE(win32::WindowManagerRuns(nullptr));
}

TEST_F(WindowManager, FullScreenIsAskedOnlyOfAManager) {
    int w = 0, h = 0;
    // No manager: nothing asked, so SDL keeps the window's own size.
    win32::SetWindowFullscreenDesktop(m_window, true);
    EXPECT_FALSE(Fullscreen());
    SDL_GetWindowSize(m_window, &w, &h);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 240);

    // With one announced, the request goes out, and leaving it too.
    const Window check = MakeWindow();
    Name(check, check);
    Name(DefaultRootWindow(s_x), check);
    win32::SetWindowFullscreenDesktop(m_window, true);
    EXPECT_TRUE(Fullscreen());
    win32::SetWindowFullscreenDesktop(m_window, false);
    EXPECT_FALSE(Fullscreen());
}

}  // namespace
