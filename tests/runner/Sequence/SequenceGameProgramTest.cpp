// The whole program on the sequence fixture game: `vantorine` on the
// offscreen driver with fixed steps, on a data file made by the writer with
// an animation curve, a sequence whose graphic track's position sub-track
// follows the curve in x, and a room placing the sequence above the
// object's layer. The two saved screens, 30 steps apart, show the sprite
// moved by the curve's amount at the sub-track's fixed y, and the message
// keyframe reached the object's Broadcast Message event once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "runner/Graphics/Image.h"
#include "tests/support/ChildProcess.h"

namespace sequence_game_program_test {
namespace {

std::string FindFile(const std::string& dir, const char* name) {
    FILE* p = popen(("find '" + dir + "' -name " + name + " | head -1").c_str(), "r");
    char line[1024] = {0};
    if (p != nullptr && std::fgets(line, sizeof line, p) == nullptr) line[0] = 0;
    if (p != nullptr) pclose(p);
    std::string s = line;
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

// The bounding box of the lit pixels of a saved screen.
struct Box {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1, lit = 0;
};

bool ReadBox(const std::string& path, Box* box) {
    std::ifstream f(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    int w = 0, h = 0;
    uint8_t* rgba = DecodePNG(bytes.data(), bytes.size(), &w, &h, false);
    if (rgba == nullptr || w != 64 || h != 64) return false;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint8_t* p = rgba + (size_t(y) * size_t(w) + size_t(x)) * 4;
            if (p[0] < 128 || p[1] < 128 || p[2] < 128) continue;
            ++box->lit;
            box->left = std::min(box->left, x);
            box->right = std::max(box->right, x);
            box->top = std::min(box->top, y);
            box->bottom = std::max(box->bottom, y);
        }
    PNG_ReleaseWorkingImage();
    return true;
}

int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(SequenceGameProgram, TheCurveMovesTheSpriteAndTheMessageArrivesOnce) {
    char pattern[] = "/tmp/vn_sequence_game_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    struct Cleanup {
        std::string dir;
        ~Cleanup() { std::system(("rm -rf '" + dir + "'").c_str()); }
    } cleanup{dir};
    const ChildProcessResult r =
        RunChildProcess("cd '" + dir + "' && XDG_DATA_HOME='" + dir +
                        "/xdg' SDL_VIDEODRIVER=offscreen timeout -s TERM 60 '" VN_SEQUENCE_GAME_EXE
                        "' -noaudio -fixedstep -game '" VN_SEQUENCE_GAME_DATA "' 2>&1");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Count(r.output, "message ping"), 1) << r.output;

    // screen_save writes into the game's save area.
    const std::string early = FindFile(dir, "early.png"), late = FindFile(dir, "late.png");
    ASSERT_FALSE(early.empty()) << r.output;
    ASSERT_FALSE(late.empty()) << r.output;
    Box a, b;
    ASSERT_TRUE(ReadBox(early, &a));
    ASSERT_TRUE(ReadBox(late, &b));
    // The whole 4 x 4 sprite each time, its top at the sub-track's y.
    for (const Box* box : {&a, &b}) {
        EXPECT_EQ(box->lit, 16) << r.output;
        EXPECT_EQ(box->right - box->left, 3);
        EXPECT_EQ(box->bottom - box->top, 3);
        EXPECT_EQ(box->top, 30);
    }
    // 40 pixels over 60 frames, one frame a step: a save in step n holds the
    // frame drawn in step n - 1, so the early one shows head 9 (x = 6) and
    // the late one 20 pixels further on.
    EXPECT_EQ(a.left, 6);
    EXPECT_EQ(b.left - a.left, 20);
}

}  // namespace
}  // namespace sequence_game_program_test
