// The real program in a real X server (Xvfb) with no window manager, and
// with a desktop's one (openbox), driven like a player with xdotool, its
// frames read back from the window with ImageMagick's import: the first start
// on a fresh save area, a click on the drawn "New Game" label, every offered
// window size and both screen modes chosen from the pause menu while the game
// runs, and a start with each setting stored. Every wait is for a state (a
// window, a size, a changed picture), never a fixed time, so a loaded machine
// only makes it slower.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/XServer.h"

namespace {

namespace fs = std::filesystem;

constexpr int kScreenW = 1920, kScreenH = 1080;
// Long enough for a start-up of the game with the software rasteriser on a
// machine shared with other builds.
constexpr auto kPatience = std::chrono::seconds(120);

bool Have(const char* tool) { return RunChildProcess(std::string("command -v ") + tool + " >/dev/null 2>&1").exitCode == 0; }

std::string Quote(const std::string& s) { return "'" + s + "'"; }

template <typename F>
bool WaitFor(F cond, std::chrono::seconds limit = kPatience) {
    const auto start = std::chrono::steady_clock::now();
    while (!cond()) {
        if (std::chrono::steady_clock::now() - start > limit) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

struct Frame {
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;
    // The share of pixels (in per cent) of a rectangle, in fractions of the
    // frame, where the two frames differ by more than 24 in some channel;
    // -1 when the frames differ in size.
    double Difference(const Frame& o, double fx1, double fy1, double fx2, double fy2) const {
        if (o.w != w || o.h != h || rgb.empty()) return -1;
        const int x1 = int(fx1 * w), y1 = int(fy1 * h), x2 = int(fx2 * w), y2 = int(fy2 * h);
        long changed = 0, n = 0;
        for (int y = y1; y < y2; ++y) {
            for (int x = x1; x < x2; ++x, ++n) {
                const size_t i = (size_t(y) * w + x) * 3;
                for (int c = 0; c < 3; ++c) {
                    if (std::abs(int(rgb[i + c]) - int(o.rgb[i + c])) > 24) {
                        ++changed;
                        break;
                    }
                }
            }
        }
        return n > 0 ? 100.0 * double(changed) / double(n) : 0;
    }
};

// One run of the game in the X server, on a save area of the test's.
class Game {
public:
    Game(const XServer& x, const fs::path& dir) : m_x(x), m_log(dir / "game.log") {
        const ChildProcessResult r = RunChildProcess(
            "cd " + Quote(dir.string()) + " && (" + x.Env() + "LOCALAPPDATA=" + Quote((dir / "save").string()) +
            " XDG_DATA_HOME=" + Quote((dir / "save").string()) + " SDL_AUDIODRIVER=dummy setsid " VN_RUNNER_EXE
            " -noaudio -game " + Quote(VN_GAME_DATA_FILE) + " >" + Quote(m_log.string()) + " 2>&1 </dev/null & echo $!)");
        m_pid = std::atoi(r.output.c_str());
    }
    ~Game() { Quit(); }
    void Quit() {
        if (m_pid <= 0) return;
        kill(m_pid, SIGTERM);
        WaitFor([&] { return !Alive(); }, std::chrono::seconds(30));
        if (Alive()) kill(m_pid, SIGKILL);
        m_pid = -1;
    }
    bool Alive() const { return m_pid > 0 && kill(m_pid, 0) == 0 && !Zombie(); }
    std::string Log() const {
        std::ifstream in(m_log);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // What became of a game that did not answer, for a failure's message:
    // gone, or still running with its threads' stacks (where gdb is found).
    std::string State() const {
        if (!Alive()) return "\nThe game is no longer running.\n";
        std::string s = "\nThe game is still running (state and CPU time: " +
                        RunChildProcess("ps -o stat=,time= -p " + std::to_string(m_pid)).output + ")\n";
        if (Have("gdb")) {
            s += RunChildProcess("gdb -batch -p " + std::to_string(m_pid) + " -ex 'thread apply all bt' 2>&1 </dev/null").output;
        }
        return s;
    }
    // The game's visible window, once it has one.
    bool FindWindow() {
        return WaitFor([&] {
            if (!Alive()) return true;
            const ChildProcessResult r = X("xdotool search --onlyvisible --pid " + std::to_string(m_pid) + " 2>/dev/null");
            m_window = std::strtoul(r.output.c_str(), nullptr, 10);
            return m_window != 0;
        }) && m_window != 0;
    }
    // The window's client rectangle on the screen.
    bool Geometry(int* x, int* y, int* w, int* h) const {
        const ChildProcessResult r = X("xwininfo -id " + std::to_string(m_window));
        if (r.exitCode != 0) return false;
        auto field = [&](const char* name) {
            const size_t p = r.output.find(name);
            return p == std::string::npos ? -1 : std::atoi(r.output.c_str() + p + std::strlen(name));
        };
        *x = field("Absolute upper-left X:"), *y = field("Absolute upper-left Y:");
        *w = field("Width:"), *h = field("Height:");
        return *w > 0 && *h > 0;
    }
    Frame Grab() const {
        Frame f;
        int x, y;
        if (!Geometry(&x, &y, &f.w, &f.h)) return {};
        const ChildProcessResult r = X("import -window " + std::to_string(m_window) + " -depth 8 rgb:- 2>/dev/null");
        if (r.output.size() != size_t(f.w) * f.h * 3) return {};
        f.rgb.assign(r.output.begin(), r.output.end());
        return f;
    }
    // A point of the 1920 x 1080 GUI design, in screen pixels: the GUI is
    // fitted to the window's client area.
    void ToScreen(double gx, double gy, int* sx, int* sy) const {
        int x, y, w, h;
        Geometry(&x, &y, &w, &h);
        *sx = x + int(gx * w / 1920.0), *sy = y + int(gy * h / 1080.0);
    }
    void Move(double gx, double gy) const {
        int sx, sy;
        ToScreen(gx, gy, &sx, &sy);
        X("xdotool mousemove " + std::to_string(sx) + " " + std::to_string(sy));
    }
    // Points at a GUI position, waits until the picture there shows the
    // hover (the label's middle changes against the frame with the mouse
    // away), and clicks. False when the picture never answered the mouse.
    bool Click(double gx, double gy, double rx1, double ry1, double rx2, double ry2) {
        const double cx = (rx1 + rx2) / 2, cy = (ry1 + ry2) / 2;
        rx1 = std::max(rx1, cx - 90), rx2 = std::min(rx2, cx + 90), ry1 = std::max(ry1, cy - 24), ry2 = std::min(ry2, cy + 24);
        // The pointer may still rest on the item (a menu opened under it):
        // move it away and, on a slow machine, let a frame show the item
        // without its hover before taking the picture to compare with.
        Frame before;
        WaitFor([&] { before = Grab(); return !before.rgb.empty(); });
        Move(40, 1040);
        Frame away;
        WaitFor([&] {
            away = Grab();
            return !away.rgb.empty() && away.Difference(before, rx1 / 1920, ry1 / 1080, rx2 / 1920, ry2 / 1080) > 2;
        }, std::chrono::seconds(10));
        WaitFor([&] { away = Grab(); return !away.rgb.empty(); });
        Move(gx, gy);
        Frame over;
        const bool hovered = WaitFor([&] {
            over = Grab();
            return over.Difference(away, rx1 / 1920, ry1 / 1080, rx2 / 1920, ry2 / 1080) > 2;
        }, std::chrono::seconds(60));
        if (!hovered) return false;
        // A player's click: the button held a quarter of a second.
        X("xdotool mousedown 1 sleep 0.25 mouseup 1");
        return true;
    }
    void Key(const char* key) const { X(std::string("xdotool key ") + key); }
    // Waits until the picture in a rectangle of the GUI design differs from
    // the given frame's.
    bool WaitForChange(const Frame& before, double rx1, double ry1, double rx2, double ry2) const {
        return WaitFor([&] {
            const Frame now = Grab();
            return now.Difference(before, rx1 / 1920, ry1 / 1080, rx2 / 1920, ry2 / 1080) > 2 || !Alive();
        }) && Alive();
    }
    // Waits until the client area has the size, and a few frames more.
    bool WaitForSize(int w, int h) const {
        const bool sized = WaitFor([&] {
            int x, y, cw, ch;
            return (Geometry(&x, &y, &cw, &ch) && cw == w && ch == h) || !Alive();
        });
        return sized && Alive() && PlayFrames();
    }
    // A few frames drawn: the picture is read back three times, at least
    // one of them changed (the title's forest moves), and the game lives.
    bool PlayFrames() const {
        Frame first;
        WaitFor([&] { first = Grab(); return !first.rgb.empty() || !Alive(); });
        return WaitFor([&] { return Grab().Difference(first, 0, 0, 1, 1) > 0 || !Alive(); }) && Alive();
    }

private:
    bool Zombie() const {
        int status = 0;
        return waitpid(m_pid, &status, WNOHANG) == m_pid || RunChildProcess("ps -o stat= -p " + std::to_string(m_pid)).output.find('Z') != std::string::npos;
    }
    ChildProcessResult X(const std::string& command) const { return RunChildProcess(m_x.Env() + command); }

    const XServer& m_x;
    fs::path m_log;
    int m_pid = -1;
    unsigned long m_window = 0;
};

// GUI rectangles of the 1920 x 1080 design (x1, y1, x2, y2).
struct Box {
    double x1, y1, x2, y2;
    double cx() const { return (x1 + x2) / 2; }
    double cy() const { return (y1 + y2) / 2; }
};
constexpr Box kTitleItem[] = {{750, 570, 1170, 634}, {750, 648, 1170, 712}, {750, 726, 1170, 790}};  // New, Load, Settings
constexpr Box kSlotBack{580, 804, 1340, 880};
constexpr Box kSlotList{580, 540, 1340, 880};
// The pause menu opened from the title: resume, display mode, window size.
constexpr Box kPauseItem[] = {{750, 388, 1170, 452}, {750, 464, 1170, 528}, {750, 540, 1170, 604}};

class DesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!Have("Xvfb") || !Have("xdotool") || !Have("import") || !Have("xwininfo"))
            GTEST_SKIP() << "Xvfb, xdotool, xwininfo or ImageMagick's import is missing (tools/setup-deps installs them)";
        m_dir = fs::temp_directory_path() / ("vn_desktop_" + std::to_string(getpid()));
        fs::remove_all(m_dir);
        fs::create_directories(m_dir / "save");
        m_x = std::make_unique<XServer>(kScreenW, kScreenH);
        ASSERT_TRUE(m_x->Running()) << "Xvfb did not start";
    }
    void TearDown() override {
        m_x.reset();
        if (!m_dir.empty()) fs::remove_all(m_dir);
    }
    fs::path Settings() const { return m_dir / "save" / "Vantorine" / "settings.ini"; }
    std::string SettingsText() const {
        std::ifstream in(Settings());
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static void ExpectNoError(const Game& g) {
        EXPECT_TRUE(g.Alive()) << g.Log();
        EXPECT_EQ(g.Log().find("ERROR"), std::string::npos) << g.Log();
        EXPECT_EQ(g.Log().find("does not exist"), std::string::npos) << g.Log();
    }
    // The title's "New Game" label answers the mouse where it is drawn: the
    // whole picture is shown in the window, not a part of a larger frame.
    static void ExpectWholeTitle(Game& g) {
        Frame away;
        g.Move(40, 1040);
        // The frame with the mouse away must be one the game drew after the
        // move: the X server keeps the pointer between starts, so a new game
        // may show the label's hover from a pointer left on it until it has
        // taken the move (on a loaded machine, long after the grab).
        EXPECT_TRUE(g.PlayFrames()) << g.Log();
        EXPECT_TRUE(g.PlayFrames()) << g.Log();
        WaitFor([&] { away = g.Grab(); return !away.rgb.empty(); });
        const Box b = kTitleItem[0];
        g.Move(b.cx(), b.cy());
        EXPECT_TRUE(g.WaitForChange(away, b.x1, b.y1, b.x2, b.y2)) << "no hover where \"New Game\" is drawn";
    }

    fs::path m_dir;
    std::unique_ptr<XServer> m_x;
};

TEST_F(DesktopTest, FirstStartSettingsWhilePlayingAndRestarts) {
    // First start, fresh save area: full screen is asked for; with no window
    // manager the window keeps its size and the game draws and hit-tests in it.
    std::vector<std::pair<int, int>> sizes;
    {
        Game g(*m_x, m_dir);
        ASSERT_TRUE(g.FindWindow()) << g.Log() << g.State();
        ASSERT_TRUE(g.PlayFrames()) << g.Log();
        ExpectWholeTitle(g);

        // "New Game" opens the slot chooser; its "Back" returns to the title.
        Frame title = g.Grab();
        ASSERT_TRUE(g.Click(kTitleItem[0].cx(), kTitleItem[0].cy(), kTitleItem[0].x1, kTitleItem[0].y1,
                            kTitleItem[0].x2, kTitleItem[0].y2))
            << g.Log();
        EXPECT_TRUE(g.WaitForChange(title, kSlotList.x1, kSlotList.y1, kSlotList.x2, kSlotList.y2)) << "no slot chooser";
        ASSERT_TRUE(g.Click(kSlotBack.cx(), kSlotBack.cy(), kSlotBack.x1, kSlotBack.y1, kSlotBack.x2, kSlotBack.y2));

        // Settings from the title: the pause menu.
        const Box s = kTitleItem[2];
        title = g.Grab();
        ASSERT_TRUE(g.Click(s.cx(), s.cy(), s.x1, s.y1, s.x2, s.y2)) << g.Log();
        ASSERT_TRUE(g.WaitForChange(title, 750, 380, 1170, 610)) << "no pause menu";

        // Full screen to windowed: the largest offered size (1600 x 900 on
        // this screen), centred.
        const Box mode = kPauseItem[1], size = kPauseItem[2];
        ASSERT_TRUE(g.Click(mode.cx(), mode.cy(), mode.x1, mode.y1, mode.x2, mode.y2));
        ASSERT_TRUE(g.WaitForSize(1600, 900)) << g.Log();
        int x, y, w, h;
        EXPECT_TRUE(WaitFor([&] { return g.Geometry(&x, &y, &w, &h) && x == (kScreenW - w) / 2 && y == (kScreenH - h) / 2; }))
            << "not centred: " << x << "," << y;
        ExpectNoError(g);
        EXPECT_NE(SettingsText().find("fullscreen=\"0.000000\""), std::string::npos) << SettingsText();

        // Each offered size in turn, wrapping round to the first.
        for (const auto& [sw, sh] : std::vector<std::pair<int, int>>{{1280, 720}, {1366, 768}, {1600, 900}}) {
            ASSERT_TRUE(g.Click(size.cx(), size.cy(), size.x1, size.y1, size.x2, size.y2)) << sw << "x" << sh << g.Log();
            ASSERT_TRUE(g.WaitForSize(sw, sh)) << sw << "x" << sh << g.Log();
            EXPECT_TRUE(WaitFor([&] { return g.Geometry(&x, &y, &w, &h) && x == (kScreenW - w) / 2 && y == (kScreenH - h) / 2; }))
                << sw << "x" << sh << " not centred: " << x << "," << y;
            ExpectNoError(g);
            sizes.emplace_back(sw, sh);
        }
        // Full screen again (the window keeps its size here), then windowed.
        for (int i = 0; i < 2; ++i) {
            const Frame before = g.Grab();
            ASSERT_TRUE(g.Click(mode.cx(), mode.cy(), mode.x1, mode.y1, mode.x2, mode.y2));
            EXPECT_TRUE(g.WaitForChange(before, mode.x1, mode.y1, mode.x2, mode.y2)) << "label did not change";
            EXPECT_TRUE(g.PlayFrames());
            ExpectNoError(g);
        }
        EXPECT_NE(SettingsText().find("window_w=\"1600.000000\""), std::string::npos) << SettingsText();
    }

    // A start with each stored setting: windowed at each size, and full
    // screen. The window has the stored size and the title is whole.
    struct Stored {
        int fullscreen, w, h;
    };
    for (const Stored& st : {Stored{0, 1280, 720}, Stored{0, 1366, 768}, Stored{0, 1600, 900}, Stored{1, 1366, 768}}) {
        {
            std::ofstream out(Settings());
            out << "[display]\nfullscreen=\"" << st.fullscreen << ".000000\"\nwindow_w=\"" << st.w
                << ".000000\"\nwindow_h=\"" << st.h << ".000000\"\n";
        }
        Game g(*m_x, m_dir);
        ASSERT_TRUE(g.FindWindow()) << "stored fullscreen " << st.fullscreen << ", " << st.w << "x" << st.h << "\n"
                                    << g.Log() << g.State();
        if (st.fullscreen == 0) {
            ASSERT_TRUE(g.WaitForSize(st.w, st.h)) << st.w << "x" << st.h << g.Log();
        } else {
            ASSERT_TRUE(g.PlayFrames()) << g.Log();
        }
        ExpectWholeTitle(g);
        ExpectNoError(g);
    }
}

TEST_F(DesktopTest, WithAWindowManagerFullScreenFillsTheScreen) {
    // A desktop's manager carries the first start's full-screen request out:
    // the window covers the screen and the game draws and hit-tests in all of
    // it. Windowed from the pause menu and full screen again follow.
    if (!Have("openbox") || !Have("xprop")) GTEST_SKIP() << "openbox or xprop is missing (tools/setup-deps installs them)";
    m_x = std::make_unique<XServer>(kScreenW, kScreenH, true);
    ASSERT_TRUE(m_x->Running() && m_x->Managed()) << "Xvfb with openbox did not start";
    Game g(*m_x, m_dir);
    ASSERT_TRUE(g.FindWindow()) << g.Log() << g.State();
    ASSERT_TRUE(g.WaitForSize(kScreenW, kScreenH)) << g.Log();
    ExpectWholeTitle(g);

    // Each click starts with the pointer on its item, so that the click's
    // wait for the item without its hover ends as soon as the pointer leaves.
    const Box s = kTitleItem[2], mode = kPauseItem[1];
    g.Move(s.cx(), s.cy());
    ASSERT_TRUE(g.PlayFrames()) << g.Log();
    const Frame title = g.Grab();
    ASSERT_TRUE(g.Click(s.cx(), s.cy(), s.x1, s.y1, s.x2, s.y2)) << g.Log();
    ASSERT_TRUE(g.WaitForChange(title, 750, 380, 1170, 610)) << "no pause menu";
    g.Move(mode.cx(), mode.cy());
    ASSERT_TRUE(g.PlayFrames()) << g.Log();
    ASSERT_TRUE(g.Click(mode.cx(), mode.cy(), mode.x1, mode.y1, mode.x2, mode.y2));
    ASSERT_TRUE(g.WaitForSize(1600, 900)) << g.Log();
    ASSERT_TRUE(g.Click(mode.cx(), mode.cy(), mode.x1, mode.y1, mode.x2, mode.y2));
    ASSERT_TRUE(g.WaitForSize(kScreenW, kScreenH)) << g.Log();
    ExpectNoError(g);
    EXPECT_NE(SettingsText().find("fullscreen=\"1.000000\""), std::string::npos) << SettingsText();
}

}  // namespace
