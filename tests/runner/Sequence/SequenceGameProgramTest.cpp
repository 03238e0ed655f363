// The whole program on the sequence fixture game: `vantorine` on the
// offscreen driver with fixed steps, on data files made by the writer with
// an animation curve and sequences placed in a room above the object's
// layer (or listed by the room record itself); the object saves the screen at steps 10 and 40. In the first, a
// graphic track's position sub-track follows the curve in x: the sprite
// moves by the curve's amount at the sub-track's fixed y, and the message
// keyframe reaches the object's Broadcast Message event once. In the
// second, the same sequence plays nested in another, moved down, beside a
// clip mask whose subject shows only where its mask is and a particle track
// whose system streams where the track is.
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

// A saved 64 x 64 screen, white where lit.
struct Screen {
    std::vector<bool> lit;
    bool Read(const std::string& path) {
        std::ifstream f(path, std::ios::binary);
        const std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        int w = 0, h = 0;
        uint8_t* rgba = DecodePNG(bytes.data(), bytes.size(), &w, &h, false);
        if (rgba == nullptr || w != 64 || h != 64) return false;
        lit.assign(64 * 64, false);
        for (size_t i = 0; i < lit.size(); ++i)
            lit[i] = rgba[i * 4] >= 128 && rgba[i * 4 + 1] >= 128 && rgba[i * 4 + 2] >= 128;
        PNG_ReleaseWorkingImage();
        return true;
    }
};

// The bounding box of the lit pixels in rows [top, bottom).
struct Box {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1, lit = 0;
};
Box LitBox(const Screen& s, int fromRow, int toRow) {
    Box b;
    for (int y = fromRow; y < toRow; ++y)
        for (int x = 0; x < 64; ++x) {
            if (!s.lit[size_t(y) * 64 + size_t(x)]) continue;
            ++b.lit;
            b.left = std::min(b.left, x);
            b.right = std::max(b.right, x);
            b.top = std::min(b.top, y);
            b.bottom = std::max(b.bottom, y);
        }
    return b;
}

int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Runs the fixture on one data file; its output and the two saved screens.
struct FixtureRun {
    std::string output;
    int exitCode = -1;
    Screen early, late;
    bool saved = false;
};
FixtureRun RunFixture(const char* dataFile) {
    FixtureRun run;
    char pattern[] = "/tmp/vn_sequence_game_XXXXXX";
    if (mkdtemp(pattern) == nullptr) return run;
    const std::string dir = pattern;
    const ChildProcessResult r = RunChildProcess(
        "cd '" + dir + "' && XDG_DATA_HOME='" + dir + "/xdg' SDL_VIDEODRIVER=offscreen timeout -s TERM 60 '" +
        VN_SEQUENCE_GAME_EXE + "' -noaudio -fixedstep -game '" + VN_SEQUENCE_GAME_DIR + "/" + dataFile + "' 2>&1");
    run.output = r.output;
    run.exitCode = r.exitCode;
    // screen_save writes into the game's save area.
    const std::string early = FindFile(dir, "early.png"), late = FindFile(dir, "late.png");
    run.saved = !early.empty() && !late.empty() && run.early.Read(early) && run.late.Read(late);
    std::system(("rm -rf '" + dir + "'").c_str());
    return run;
}

// The sequence placed on the room's assets layer, and the same sequence in
// the room record's own list, which the runner puts on a layer of its own
// when the room loads: both play alike.
TEST(SequenceGameProgram, TheCurveMovesTheSpriteAndTheMessageArrivesOnce) {
    for (const char* dataFile : {"manifest.win", "room_list.win"}) {
        SCOPED_TRACE(dataFile);
        const FixtureRun run = RunFixture(dataFile);
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_EQ(Count(run.output, "message ping"), 1) << run.output;
        ASSERT_TRUE(run.saved) << run.output;
        const Box a = LitBox(run.early, 0, 64), b = LitBox(run.late, 0, 64);
        // The whole 4 x 4 sprite each time, its top at the sub-track's y.
        for (const Box* box : {&a, &b}) {
            EXPECT_EQ(box->lit, 16) << run.output;
            EXPECT_EQ(box->right - box->left, 3);
            EXPECT_EQ(box->bottom - box->top, 3);
            EXPECT_EQ(box->top, 30);
        }
        // 40 pixels over 60 frames, one frame a step: a save in step n holds
        // the frame drawn in step n - 1, so the early one shows head 9
        // (x = 6) and the late one 20 pixels further on.
        EXPECT_EQ(a.left, 6);
        EXPECT_EQ(b.left - a.left, 20);
    }
}

TEST(SequenceGameProgram, NestedSequenceAndClipMaskDraw) {
    const FixtureRun run = RunFixture("nested.win");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    ASSERT_TRUE(run.saved) << run.output;
    for (const Screen* s : {&run.early, &run.late}) {
        // The 4 x 4 subject at (46, 8) shows only inside the 16 x 16 mask at
        // (32, 0), which ends at x 47; the mask itself leaves no colour.
        const Box clip = LitBox(*s, 0, 20);
        EXPECT_EQ(clip.lit, 8) << run.output;
        EXPECT_EQ(clip.left, 46);
        EXPECT_EQ(clip.top, 8);
        EXPECT_EQ(clip.right, 47);
        EXPECT_EQ(clip.bottom, 11);
        // The particle track's system, made from ps_spot, streams spr_dot
        // particles at the emitter's point: the track's position (20, 40).
        const Box spot = LitBox(*s, 20, 48);
        EXPECT_EQ(spot.lit, 16);
        EXPECT_EQ(spot.left, 20);
        EXPECT_EQ(spot.top, 40);
        EXPECT_EQ(spot.bottom, 43);
    }
    // The nested sequence keeps its own motion, moved down by its track's 20.
    const Box a = LitBox(run.early, 48, 64), b = LitBox(run.late, 48, 64);
    EXPECT_EQ(a.lit, 16);
    EXPECT_EQ(b.lit, 16);
    EXPECT_EQ(a.top, 50);
    EXPECT_EQ(a.left, 6);
    EXPECT_EQ(b.left, 26);
}

}  // namespace
}  // namespace sequence_game_program_test
