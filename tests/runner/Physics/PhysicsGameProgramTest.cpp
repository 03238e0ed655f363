// The whole program on the physics fixture game: `vantorine` on the
// offscreen driver with fixed steps, on a data file with a physics room, a static ground and a box of particles
// (powder) drawn each frame; the screen saved after 120 frames shows them
// resting on the ground's top.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "runner/Graphics/Image.h"
#include "tests/support/ChildProcess.h"

namespace physics_game_program_test {
namespace {

TEST(PhysicsGameProgram, ParticlesRestOnTheGroundAfter120Frames) {
    char pattern[] = "/tmp/vn_physics_game_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    struct Cleanup {
        std::string dir;
        ~Cleanup() { std::system(("rm -rf '" + dir + "'").c_str()); }
    } cleanup{dir};
    const ChildProcessResult r =
        RunChildProcess("cd '" + dir + "' && XDG_DATA_HOME='" + dir + "/xdg' SDL_VIDEODRIVER=offscreen timeout -s TERM 60 '" VN_PHYSICS_GAME_EXE
                        "' -noaudio -fixedstep -game '" VN_PHYSICS_GAME_DATA "' 2>&1");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    std::ifstream f;
    // screen_save writes into the game's save area.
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
    f.open(found, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    int w = 0, h = 0;
    uint8_t* rgba = DecodePNG(bytes.data(), bytes.size(), &w, &h, false);
    ASSERT_NE(rgba, nullptr);
    ASSERT_EQ(w, 64);
    ASSERT_EQ(h, 64);
    auto lit = [&](int y) {
        int n = 0;
        for (int x = 0; x < w; ++x) n += rgba[(size_t(y) * size_t(w) + size_t(x)) * 4] > 128;
        return n;
    };
    // The ground's top is at y 50; each 2 x 2 quad hangs below its particle,
    // and the lowest particles rest half a stride above the ground.
    EXPECT_GT(lit(50), 10) << "the pile on the ground";
    EXPECT_EQ(lit(53), 0) << "nothing in the ground";
    EXPECT_EQ(lit(12), 0) << "nothing left where the box began";
    PNG_ReleaseWorkingImage();
}

}  // namespace
}  // namespace physics_game_program_test
