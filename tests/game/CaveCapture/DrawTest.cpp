// Drawing the wrapping strands and the caves, through the recorded builtins
// and one frame read back.
#include <cstdlib>
#include <fstream>

#include "runner/IO/PngWriter.h"

#include "tests/game/CaveCapture/CaveCaptureFixture.h"

namespace cave_capture_test {
namespace {


struct Line {
    double x1, y1, x2, y2, w, alpha;
    bool operator==(const Line& o) const {
        return x1 == o.x1 && y1 == o.y1 && x2 == o.x2 && y2 == o.y2 && w == o.w && alpha == o.alpha;
    }
};

Pts Polygon(int n, double r = 15) {
    Pts out;
    for (int i = 0; i < n; ++i) {
        const double a = 2 * M_PI * i / n;
        out.push_back({22 + r * std::cos(a), 22 + r * std::sin(a)});
    }
    return out;
}

class WrapDrawTest : public CaptureTest {
protected:
    game_test::HarnessOptions Options() const override { return {.graphics = true}; }

    // The cave "c" at (kX, kY), taken; its wrap born at 0 from the mask point (fx, fy).
    vnl::Local Cave(double fx, double fy) {
        vnl::Local c = AddCave("c", "blue", kX, kY);
        Set(G("cave_taken"), "c", Bool(true));
        vnl::Local w = Struct();
        Set(w, "born", Num(0));
        Set(w, "from_x", Num(fx));
        Set(w, "from_y", Num(fy));
        Set(G("cave_wrap"), "c", w);
        return c;
    }
    std::vector<Line> Draw(const RValue& cave, double now) {
        game_test::BuiltinRecorder rec({"draw_line_width_colour"});
        Script(scr_world::vnl_Script_cave_wrap_draw, cave, now);
        std::vector<Line> out;
        for (const auto& c : rec.Calls()) {
            EXPECT_EQ(c.numbers[5], c.numbers[6]) << "one colour at both ends";
            out.push_back({c.numbers[0], c.numbers[1], c.numbers[2], c.numbers[3], c.numbers[4], c.alpha});
        }
        return out;
    }
    static std::array<double, 2> World(const std::array<double, 2>& p) { return {kX + p[0], kY + p[1]}; }
    static int Count(const std::vector<Line>& lines, double w) {
        int n = 0;
        for (const Line& l : lines) n += std::fabs(l.w - w) < 1e-9;
        return n;
    }
};

TEST_F(WrapDrawTest, TimelineAndStartPoint) {
    const Pts outline = {{30, 20}, {30, 30}, {20, 30}, {10, 30}, {10, 20}, {10, 10}, {20, 10}, {30, 10}};
    SetMask("blue", [](int, int) { return false; }, outline, {}, {{{22, 37}, {22, 43}}});
    vnl::Local c = Cave(outline[0][0], outline[0][1]);
    EXPECT_TRUE(Draw(c, 0).empty()) << "nothing at the moment of capture";
    EXPECT_TRUE(Draw(c, -50).empty());
    const std::vector<Line> done = Draw(c, 2960);
    EXPECT_EQ(Draw(c, 5000), done) << "the picture is final from 2960 ms";
    EXPECT_NE(Draw(c, 2950), done) << "the stem still grows before";
    // Complete: ceil(8 / 2) = 4 segments each way and the stem, per pass.
    EXPECT_EQ(done.size(), 2u * (8 + 1));

    // Equally near outline points 2 and 3: the lower index starts.
    Set(*Member(G("cave_wrap"), "c"), "from_x", Num(15));
    Set(*Member(G("cave_wrap"), "c"), "from_y", Num(30));
    std::vector<Line> lines = Draw(c, 5000);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], (Line{kX + 20, kY + 30, kX + 30, kY + 30, 5, lines[0].alpha})) << "point 2 to 1: the -1 side first";
    // Without a wrap record: complete at once, split at point 0.
    Remove(G("cave_wrap"), "c");
    lines = Draw(c, 0);
    ASSERT_EQ(lines.size(), 2u * (8 + 1));
    EXPECT_EQ(lines[0], (Line{kX + 30, kY + 20, kX + 30, kY + 10, 5, lines[0].alpha}));
    EXPECT_EQ(lines[4], (Line{kX + 30, kY + 20, kX + 30, kY + 30, 5, lines[0].alpha}));
}

TEST_F(WrapDrawTest, OddOutlinesDrawTheFarSegmentFromBothSides) {
    const Pts outline = Polygon(7);
    // Branches at the farthest points: dd 3 of 7, and a second one at 3 with a delay.
    SetMask("blue", [](int, int) { return false; }, outline,
            {{3, {{10, 10}, {10, 40}}}, {4, {{12, 10}, {12, 40}}, 0.05}}, {});
    vnl::Local c = AddCave("c", "blue", kX, kY);
    Set(G("cave_taken"), "c", Bool(true));
    const std::vector<Line> lines = Draw(c, 0);
    // A branch without a delay member reads none: no error (with the game's
    // own data file an error ends the game as the cave is drawn).
    EXPECT_EQ(capture_.Errors().find("variable delay"), std::string::npos) << capture_.Errors();
    // ceil(7 / 2) = 4 each way: the segment 3-4 twice.
    ASSERT_EQ(Count(lines, 5), 8);
    EXPECT_EQ(lines[3].x2, lines[7].x1);
    EXPECT_EQ(lines[3].x1, lines[7].x2);
    EXPECT_NEAR(lines[3].x2, World(outline[3])[0], 1e-9);
    // The branch at dd 3 shows (4 - 3) / 30 of its length; the delayed one nothing.
    ASSERT_EQ(Count(lines, 5 * 0.9), 1);
    const Line& b = lines[8];
    EXPECT_NEAR(b.x1, kX + 10, 1e-9);
    EXPECT_NEAR(b.y2 - b.y1, 30.0 / 30, 1e-9);
}

TEST_F(WrapDrawTest, BranchesGrowBehindTheFrontWithTheirWidths) {
    const Pts outline = Polygon(100, 20);
    SetMask("blue", [](int, int) { return false; }, outline,
            {{0, {{42, 22}, {52, 22}, {62, 22}}}, {0, {{42, 24}, {52, 24}, {62, 24}}, 0.5}, {50, {{2, 22}, {0, 22}}}},
            {{{22, 42}, {22, 44}, {22, 46}}});
    vnl::Local c = Cave(outline[0][0], outline[0][1]);
    auto branchLines = [&](const std::vector<Line>& lines, double y) {
        std::vector<Line> out;
        for (const Line& l : lines)
            if (l.alpha < 0.5 && l.w < 4.9 && std::fabs(l.y1 - (kY + y)) < 1e-9) out.push_back(l);
        return out;
    };
    // 420 ms: the front is 15 points on; the plain branch is half grown, the
    // one with delay 0.5 (15 points) not yet.
    std::vector<Line> at420 = Draw(c, 420);
    ASSERT_EQ(branchLines(at420, 22).size(), 1u);
    EXPECT_NEAR(branchLines(at420, 22)[0].x2, kX + 52, 1e-9);
    EXPECT_TRUE(branchLines(at420, 24).empty());
    // 440 ms: 16 points: the delayed branch shows 1/30 of its two segments.
    std::vector<Line> at440 = Draw(c, 440);
    ASSERT_EQ(branchLines(at440, 24).size(), 1u);
    EXPECT_NEAR(branchLines(at440, 24)[0].x2, kX + 42 + 10 * 2.0 / 30, 1e-9);
    // Complete: widths per pass. Outline W, branch segments W x 0.9 then
    // W x lerp(0.9, 0.45, 1/2), stems W x 0.8; the halo at alpha 0.45.
    const std::vector<Line> full = Draw(c, 9000);
    std::vector<double> widths;
    for (const Line& l : full)
        if (l.w != 5 && l.w != 2) widths.push_back(l.w);
    EXPECT_EQ(widths, (std::vector<double>{4.5, 5 * 0.675, 4.5, 5 * 0.675, 4, 4, 1.8, 2 * 0.675, 1.8, 2 * 0.675, 1.6, 1.6}));
    for (const Line& l : full) EXPECT_TRUE(l.alpha == 1 || std::fabs(l.alpha - 0.45) < 0.01) << l.alpha;
    // The branch opposite the start (dd 50) never grows: the front stops at 50.
    EXPECT_EQ(full.size(), 2u * (100 + 2 + 2 + 2)) << "nothing of the branch at 50";
}

TEST_F(WrapDrawTest, AlphaAfterDrawingAndAfterEarlyReturns) {
    SetMask("blue", [](int, int) { return false; }, Polygon(6));
    SetMask("red", [](int, int) { return false; });
    vnl::Local c = Cave(0, 0);
    vnl::Local empty = AddCave("e", "red", kX, kY);
    Builtin("draw_set_alpha", {Num(0.3)});
    Draw(empty, 100);
    EXPECT_NEAR(R(Builtin("draw_get_alpha", {})), 0.3, 0.01) << "an empty outline returns at once";
    Draw(c, 100);
    EXPECT_EQ(R(Builtin("draw_get_alpha", {})), 1);
    Builtin("draw_set_alpha", {Num(0.3)});
    SetG("cave_masks", vnl::kUndefinedValue);
    EXPECT_TRUE(Draw(c, 100).empty());
    EXPECT_NEAR(R(Builtin("draw_get_alpha", {})), 0.3, 0.01) << "no masks: nothing touched";
    Builtin("draw_set_alpha", {Num(1)});
}

TEST_F(WrapDrawTest, VisibleCavesByTheirOwnBox) {
    // A branch reaching 100 px right of the box.
    SetMask("blue", [](int, int) { return false; }, Polygon(6), {{0, {{37, 22}, {137, 22}}}});
    auto drawnAt = [&](double left, double top, double right, double bottom) {
        game_test::BuiltinRecorder rec({"draw_line_width_colour"});
        Script(scr_world::vnl_Script_caves_wrap_draw_visible, left, top, right, bottom);
        std::set<double> xs;
        for (const auto& c : rec.Calls()) xs.insert(std::floor((c.numbers[0] - kX) / 1000));
        return xs;
    };
    AddCave("a", "blue", kX, kY);
    AddCave("b", "blue", kX + 1000, kY);
    AddCave("n", "blue", kX + 2000, kY);  // not taken
    Set(G("cave_taken"), "a", Bool(true));
    Set(G("cave_taken"), "b", Bool(true));
    // The view starts on a's right edge and holds b's branch tip only.
    EXPECT_EQ(drawnAt(kX + W, kY, kX + 1000 - 1, kY + 10), (std::set<double>{0}));
    EXPECT_EQ(drawnAt(kX + W + 1, kY, kX + 1000 - 1, kY + 10), (std::set<double>{}));
    EXPECT_EQ(drawnAt(kX, kY, kX + 3000, kY + 10), (std::set<double>{0, 1}));
}

// --- the caves -------------------------------------------------------------------------------

TEST_F(WrapDrawTest, CavesInViewWithFlashAndGlow) {
    SetMask("blue", [](int, int) { return false; }, Polygon(6));
    SetMask("red", [](int, int) { return false; }, Polygon(6));
    vnl::Local left = AddCave("left", "red", -W, 0);
    AddCave("right", "red", 500 + 1, 0);
    vnl::Local t = AddCave("t", "blue", 100, 100);
    struct Drawn {
        std::vector<double> alphas, blends;
        int lines = 0;
        double lastBlend = -1;
    };
    auto draw = [&] {
        game_test::BuiltinRecorder rec({"draw_sprite_part_ext", "gpu_set_blendmode", "draw_line_width_colour"});
        Script(scr_world::vnl_Script_world_draw_cave, 0, 0, 500, 500);
        Drawn d;
        for (const auto& c : rec.Calls()) {
            if (c.name == "draw_sprite_part_ext") {
                d.alphas.push_back(c.numbers[11]);
                d.blends.push_back(c.blendmode);
                EXPECT_EQ(c.numbers[8], 1);
                EXPECT_EQ(c.numbers[10], 0xFFFFFF);
            }
            if (c.name == "gpu_set_blendmode") d.lastBlend = c.numbers[0];
            d.lines += c.name == "draw_line_width_colour";
        }
        return d;
    };
    // Not taken: one plain draw each for the two caves in view (x2 = 0 touches it).
    Drawn d = draw();
    EXPECT_EQ(d.alphas, (std::vector<double>{1, 1}));
    EXPECT_EQ(d.lines, 0);
    (void)left;
    Take(t);
    const double born = Born("t");
    d = draw();
    ASSERT_EQ(d.alphas.size(), 3u);
    EXPECT_NEAR(d.alphas[2], 0.9, 1e-9) << "the flash at the capture";
    EXPECT_EQ(d.blends[2], 1) << "the copy is additive";
    EXPECT_EQ(d.lastBlend, 0);
    EXPECT_EQ(d.lines, 0) << "the strands start at nothing";
    Wait(750);
    EXPECT_NEAR(draw().alphas[2], 0.45, 1e-9);
    Wait(750);
    d = draw();
    const double glow = 0.14 * (0.75 + 0.25 * std::sin((born + 1500) / 700 + 2));
    EXPECT_NEAR(d.alphas[2], glow, 1e-9) << "the glow alone, phased by the list index 2";
    EXPECT_GE(d.alphas[2], 0.07 - 1e-12);
    EXPECT_LE(d.alphas[2], 0.14 + 1e-12);
    EXPECT_GT(d.lines, 0);
    // After a load: no flash record, the glow only.
    Remove(G("cave_flash"), "t");
    EXPECT_NEAR(draw().alphas[2], glow, 1e-9);
}

// One frame read back: the taken cave's additive copy brightens the art and
// its strands lie on the outline. VN_CAVE_PNG=<file> keeps the picture.
TEST_F(WrapDrawTest, ATakenCaveDrawnAndReadBack) {
    SetMask("blue", [](int, int) { return false; }, {{4, 4}, {40, 4}, {40, 40}, {4, 40}});
    vnl::Local c = AddCave("c", "blue", 50, 50);
    auto frame = [&](const char* png) {
        vnl::Local surf = Builtin("surface_create", {Num(200), Num(200)});
        Builtin("surface_set_target", {surf});
        Builtin("draw_clear_alpha", {Num(0), Num(1)});
        Script(scr_world::vnl_Script_world_draw_cave, 0, 0, 200, 200);
        Builtin("surface_reset_target", {});
        if (png != nullptr) {
            std::vector<uint8_t> rgba;
            for (int y = 0; y < 200; ++y)
                for (int x = 0; x < 200; ++x) {
                    const uint32_t p = game_test::GameHarness::Pixel(surf, x, y);
                    for (int k = 0; k < 3; ++k) rgba.push_back(uint8_t(p >> (8 * k)));
                    rgba.push_back(255);
                }
            uint8_t* out = nullptr;
            size_t size = 0;
            if (PNG_EncodeRGBA(rgba.data(), 200, 200, &out, &size)) {
                std::ofstream(png, std::ios::binary).write(reinterpret_cast<const char*>(out), std::streamsize(size));
                std::free(out);
            }
        }
        return surf;
    };
    auto channels = [](uint32_t p) { return (p & 0xFF) + ((p >> 8) & 0xFF) + ((p >> 16) & 0xFF); };
    vnl::Local plain = frame(nullptr);
    // Taken with a fresh flash and no wrap record: the full strands at once.
    Take(c);
    Remove(G("cave_wrap"), "c");
    const char* png = std::getenv("VN_CAVE_PNG");
    vnl::Local taken = frame(png);
    const int cx = 50 + int(W / 2), cy = 50 + int(H / 2);
    const uint32_t base = game_test::GameHarness::Pixel(plain, cx, cy), lit = game_test::GameHarness::Pixel(taken, cx, cy);
    ASSERT_GT(channels(base), 0u) << "the art is there";
    EXPECT_GT(channels(lit), channels(base) + 20) << std::hex << base << " " << lit;
    // The core strand (238, 243, 226) along the outline's top side at y 54.
    const uint32_t strand = game_test::GameHarness::Pixel(taken, 70, 54);
    EXPECT_GE(strand & 0xFF, 200u) << std::hex << strand;
    EXPECT_GE((strand >> 8) & 0xFF, 200u) << std::hex << strand;
    EXPECT_LT(channels(game_test::GameHarness::Pixel(plain, 70, 54)), 600u);
    EXPECT_EQ(game_test::GameHarness::Pixel(taken, 20, 20) & 0xFFFFFF, 0u) << "outside the cave nothing";
    Builtin("surface_free", {plain});
    Builtin("surface_free", {taken});
}

}  // namespace
}  // namespace cave_capture_test
