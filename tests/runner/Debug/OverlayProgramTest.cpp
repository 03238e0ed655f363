// The whole program on the overlay fixture game: `vantorine` on the
// offscreen driver with fixed steps; the game's first step shows the debug
// overlay and its log window, and the screen it saves after 30 frames shows
// the overlay's main menu bar across the top over the game's clear colour.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "runner/Graphics/Image.h"
#include "tests/support/ChildProcess.h"

namespace overlay_program_test {
namespace {

TEST(OverlayProgram, TheMenuBarIsDrawnOverTheGame) {
    char pattern[] = "/tmp/vn_overlay_game_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    struct Cleanup {
        std::string dir;
        ~Cleanup() {
            if (std::getenv("VN_KEEP_OVERLAY_FRAME") == nullptr) std::system(("rm -rf '" + dir + "'").c_str());
        }
    } cleanup{dir};
    const ChildProcessResult r =
        RunChildProcess("cd '" + dir + "' && XDG_DATA_HOME='" + dir +
                        "/xdg' SDL_VIDEODRIVER=offscreen timeout -s TERM 60 '" VN_OVERLAY_GAME_EXE
                        "' -noaudio -fixedstep -game '" VN_OVERLAY_GAME_DATA "' 2>&1");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    const std::string found = [&] {
        FILE* p = popen(("find '" + dir + "' -name frame.png | head -1").c_str(), "r");
        char line[1024] = {0};
        if (p != nullptr && std::fgets(line, sizeof line, p) == nullptr) line[0] = 0;
        if (p != nullptr) pclose(p);
        std::string s = line;
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
        return s;
    }();
    ASSERT_FALSE(found.empty()) << r.output;
    std::ifstream f(found, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    int w = 0, h = 0;
    uint8_t* rgba = DecodePNG(bytes.data(), bytes.size(), &w, &h, false);
    ASSERT_NE(rgba, nullptr);
    ASSERT_EQ(w, 640);
    ASSERT_EQ(h, 360);
    struct Pixel {
        int r, g, b;
    };
    auto at = [&](int x, int y) {
        const uint8_t* p = rgba + (size_t(y) * size_t(w) + size_t(x)) * 4;
        return Pixel{p[0], p[1], p[2]};
    };
    auto isGame = [](Pixel p) { return std::abs(p.r - 16) <= 2 && std::abs(p.g - 32) <= 2 && std::abs(p.b - 96) <= 2; };
    // The bar is the dark style's neutral grey over the whole width, its
    // labels lighter; below it the game shows.
    int bar = 0, light = 0;
    for (int x = 0; x < w; ++x) {
        const Pixel p = at(x, 2);
        if (p.r == p.g && p.g == p.b && p.r > 20 && p.r < 60) ++bar;
        for (int y = 4; y < 14; ++y) {
            const Pixel q = at(x, y);
            if (q.r > 150 && q.g > 150 && q.b > 150) ++light;
        }
    }
    EXPECT_GT(bar, w * 9 / 10) << "the bar's row";
    EXPECT_GT(light, 60) << "the menu and version texts";
    EXPECT_TRUE(isGame(at(600, 200))) << "right of the windows";
    EXPECT_TRUE(isGame(at(630, 40)));
    // The log window's title bar (the style's title colours, not the game's).
    int title = 0;
    for (int x = 62; x < 120; ++x)
        if (!isGame(at(x, 64))) ++title;
    EXPECT_GT(title, 50) << "the log window at its first place";
    PNG_ReleaseWorkingImage();
}

}  // namespace
}  // namespace overlay_program_test
