// The skill tree's drawing pieces: the seeded strand geometry as pure
// functions, the strand, hair, glow and level ring drawings recorded at the
// builtin boundary, and the mushroom icons cut from the game's own sheets.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "game/scr_life/scr_life.h"
#include "game/scr_skilltree/scr_skilltree.h"
#include "runner/Code/RefString.h"
#include "tests/game/GameHarness.h"

namespace {

using game_test::BuiltinCall;
using game_test::BuiltinRecorder;
using game_test::GameHarness;
using game_test::Text;
namespace st = scr_skilltree;

constexpr int kObjGame = 1;

class SkillTreeTest : public game_test::GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        game = std::make_unique<GameHarness>(std::vector<game_test::Placed>{{kObjGame}});
        ASSERT_TRUE(game->Load()) << capture.Errors();
    }
    void TearDown() override {
        EXPECT_EQ(capture.Errors().find("ERROR"), std::string::npos) << capture.Errors();
        game.reset();
        GameTest::TearDown();
    }
    template <class... A>
    static vnl::Local B(const char* name, A&&... a) {
        QXCFunctionRef ref{name, -1};
        EXPECT_TRUE(Function_Find(name, &ref.index)) << name;
        return vnl::CallBuiltin(Self(), Self(), ref, std::forward<A>(a)...);
    }
    static double N(const RValue& v) { return RValue_AsReal(&v); }
    static double M(const RValue& s, const char* name) {
        const RValue* m = RValue_Kind(&s) == VALUE_OBJECT ? s.pObj->FindVariable(name) : nullptr;
        return m != nullptr ? RValue_AsReal(m) : std::nan("");
    }
    static int32_t Len(const RValue& a) { return RValue_Kind(&a) == VALUE_ARRAY ? a.pRefArray->length : -1; }
    static std::vector<const BuiltinCall*> Of(const BuiltinRecorder& r, const char* name) {
        std::vector<const BuiltinCall*> out;
        for (const BuiltinCall& c : r.Calls()) {
            if (c.name == name) out.push_back(&c);
        }
        return out;
    }
    // The direction of (x, y) from (cx, cy) in degrees, y up the screen.
    static double Angle(double cx, double cy, double x, double y) {
        return std::atan2(-(y - cy), x - cx) * 180 / 3.141592653589793;
    }

    wad_test::ConsoleCapture capture;
    std::unique_ptr<GameHarness> game;
};

TEST_F(SkillTreeTest, SeedNoiseAndCurve) {
    for (const auto& [text, seed] : {std::pair{"", 0.0}, {"a", 1.261}, {"abc", 1252.602}}) {
        EXPECT_NEAR(N(Script(st::vnl_Script_tree_seed, Text(text))), seed, 1e-9) << text;
    }
    EXPECT_EQ(N(Script(st::vnl_Script_tree_noise, 0, 0)), -1);
    EXPECT_NEAR(N(Script(st::vnl_Script_tree_noise, 1, 0)), 0.84338, 5e-6);
    for (int i = 0; i < 200; ++i) {
        const double v = N(Script(st::vnl_Script_tree_noise, 3.7, i * 1.3));
        EXPECT_TRUE(v >= -1 && v < 1) << i;
        EXPECT_EQ(v, N(Script(st::vnl_Script_tree_noise, 3.7, i * 1.3))) << "the same arguments, the same value";
    }
    struct Case {
        double amp, t, x, y;
    } cases[] = {{0, 0.5, 50, 107.5}, {10, 0.5, 48.638, 107.5}, {10, 0, 0, 0}};
    for (const Case& c : cases) {
        const vnl::Local p = Script(st::vnl_Script_tree_strand_point, 0, 0, 100, 200, 0, c.amp, c.t);
        EXPECT_NEAR(M(p, "x"), c.x, 5e-4) << c.amp << " " << c.t;
        EXPECT_NEAR(M(p, "y"), c.y, 1e-12) << c.amp << " " << c.t;
    }
    // t = 0 is the first node exactly, whatever the seed and the sway.
    const vnl::Local start = Script(st::vnl_Script_tree_strand_point, 12.5, -3, 90, 40, 7.7, 25, 0);
    EXPECT_EQ(M(start, "x"), 12.5);
    EXPECT_EQ(M(start, "y"), -3);
}

TEST_F(SkillTreeTest, StrandPathSamplesUpToTheProgress) {
    struct Case {
        double progress;
        int samples;
    } cases[] = {{1, 31}, {0.5, 16}, {0.51, 17}, {0, 1}, {-0.2, 1}};
    for (const Case& c : cases) {
        const vnl::Local pts = Script(st::vnl_Script_tree_strand_path, 10, 20, 110, 220, 3.3, 12, 4, c.progress);
        ASSERT_EQ(Len(pts), c.samples) << c.progress;
        const vnl::Local first = vnl::Item(pts, 0);
        const vnl::Local last = vnl::Item(pts, c.samples - 1);
        EXPECT_NEAR(M(last, "t"), std::min(1.0, c.progress), 1e-12) << c.progress;
        if (c.progress >= 0) {
            EXPECT_EQ(M(first, "x"), 10) << c.progress;
            EXPECT_EQ(M(first, "y"), 20) << c.progress;
        } else {
            // One sample, extrapolated below t = 0 by the same formulas.
            EXPECT_NE(M(first, "y"), 20);
        }
    }
    // The wobble moves samples off the curve by at most max(2, 1.4 width)
    // (2 px for a thin strand), and does move them.
    for (double width : {1.0, 10.0}) {
        const vnl::Local pts = Script(st::vnl_Script_tree_strand_path, 0, 0, 100, 300, 5.1, 0, width, 1);
        double most = 0;
        for (int i = 0; i < Len(pts); ++i) {
            const vnl::Local s = vnl::Item(pts, i);
            const vnl::Local p = Script(st::vnl_Script_tree_strand_point, 0, 0, 100, 300, 5.1, 0, M(s, "t"));
            most = std::max(most, std::hypot(M(s, "x") - M(p, "x"), M(s, "y") - M(p, "y")));
        }
        EXPECT_GT(most, 0.2) << width;
        EXPECT_LE(most, std::max(2.0, 1.4 * width) + 1e-4) << width;
    }
}

TEST_F(SkillTreeTest, StrandSegmentsJointsAndHairs) {
    BuiltinRecorder r({"draw_line_width", "draw_circle"});
    B("draw_set_colour", 255);
    B("draw_set_alpha", 0.3);
    // Progress 0 draws nothing and leaves the drawing state.
    Script(st::vnl_Script_tree_draw_strand, 0, 0, 0, 300, 2, 10, 10, 65280, 0.8, 0, 20);
    EXPECT_TRUE(r.Calls().empty());
    EXPECT_EQ(N(B("draw_get_colour")), 255);
    EXPECT_NEAR(N(B("draw_get_alpha")), 0.3, 4e-3);
    // Width 10, no hairs: 30 segments tapering 9.8 -> 4, a joint after each.
    Script(st::vnl_Script_tree_draw_strand, 0, 0, 0, 300, 2, 10, 10, 65280, 0.8, 1, 0);
    auto lines = Of(r, "draw_line_width");
    ASSERT_EQ(lines.size(), 30u);
    EXPECT_NEAR(lines.front()->numbers[4], 9.8, 1e-9);
    EXPECT_NEAR(lines.back()->numbers[4], 4, 1e-9);
    EXPECT_EQ(Of(r, "draw_circle").size(), 30u);
    EXPECT_NEAR(lines[0]->alpha, 0.8, 4e-3);
    EXPECT_EQ(lines[0]->colour, 65280);
    EXPECT_EQ(N(B("draw_get_alpha")), 1);
    EXPECT_EQ(N(B("draw_get_colour")), 65280);
    // Joints only on segments wider than 3 (width 5 tapers 4.9 -> 2); none at width 2.
    for (double width : {5.0, 2.0}) {
        r.Clear();
        Script(st::vnl_Script_tree_draw_strand, 0, 0, 0, 300, 2, 10, width, 65280, 1, 1, 0);
        size_t wide = 0;
        for (const BuiltinCall* c : Of(r, "draw_line_width")) wide += c->numbers[4] > 3 + 1e-5 ? 1 : 0;  // the scripts' tolerant comparison
        EXPECT_EQ(Of(r, "draw_circle").size(), wide) << width;
        if (width == 2.0) EXPECT_EQ(wide, 0u);
    }
    // Hairs grow in one by one as the strand grows: the extra lines (four
    // per hair, eight with a branch) never shrink, none before four samples,
    // all seven at the end.
    size_t before = 0;
    for (int step = 1; step <= 30; ++step) {
        r.Clear();
        Script(st::vnl_Script_tree_draw_strand, 0, 0, 40, 300, 2, 10, 6, 65280, 1, step / 30.0, 18);
        const size_t extra = Of(r, "draw_line_width").size() - size_t(step);
        EXPECT_EQ(extra % 4, 0u) << step;
        EXPECT_GE(extra, before) << step;
        if (step < 3) EXPECT_EQ(extra, 0u) << step;
        before = extra;
    }
    EXPECT_GE(before, 28u);
    EXPECT_LE(before, 56u);
}

TEST_F(SkillTreeTest, HairAndGlow) {
    BuiltinRecorder r({"draw_line_width", "draw_circle"});
    Script(st::vnl_Script_tree_draw_hair, 50, 50, 90, 40, 3, 1.5, false);
    auto lines = Of(r, "draw_line_width");
    ASSERT_EQ(lines.size(), 4u);
    const double widths[] = {2.4, 1.8, 1.2, 1};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(lines[i]->numbers[4], widths[i], 1e-9) << i;
    EXPECT_EQ(lines[0]->numbers[0], 50);
    EXPECT_EQ(lines[0]->numbers[1], 50);
    for (int i = 1; i < 4; ++i) EXPECT_EQ(lines[i]->numbers[0], lines[i - 1]->numbers[2]) << "segments join";
    r.Clear();
    Script(st::vnl_Script_tree_draw_hair, 50, 50, 90, 40, 3, 1.5, true);
    lines = Of(r, "draw_line_width");
    ASSERT_EQ(lines.size(), 8u);
    // The branch starts where the second segment ends, with half-length segments.
    EXPECT_EQ(lines[2]->numbers[0], lines[1]->numbers[2]);
    EXPECT_EQ(lines[2]->numbers[1], lines[1]->numbers[3]);
    EXPECT_NEAR(std::hypot(lines[2]->numbers[2] - lines[2]->numbers[0], lines[2]->numbers[3] - lines[2]->numbers[1]), 5, 1e-4);
    EXPECT_EQ(lines[6]->numbers[0], lines[1]->numbers[2]) << "the hair goes on from the same point";

    for (double alpha : {1.0, 0.0}) {
        r.Clear();
        Script(st::vnl_Script_tree_draw_glow, 10, 20, 50, 255, alpha);
        auto discs = Of(r, "draw_circle");
        ASSERT_EQ(discs.size(), 3u);
        const double radii[] = {83, 72, 61}, alphas[] = {0.36, 0.24, 0.12};
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(discs[k]->numbers[2], radii[k], 1e-9);
            EXPECT_NEAR(discs[k]->alpha, alphas[k] * alpha, 4e-3);
            EXPECT_EQ(discs[k]->colour, 255);
            EXPECT_EQ(discs[k]->args[3], "false");
        }
        EXPECT_EQ(N(B("draw_get_alpha")), 1);
    }
}

TEST_F(SkillTreeTest, LevelRingChordsAndColours) {
    BuiltinRecorder r({"draw_line_width"});
    struct Case {
        double max;
        std::vector<std::pair<double, double>> chords;  // first and last chord's end angles
    } cases[] = {
        {2, {{204.4, 105.6}, {74.4, -24.4}}},
        {3, {{209.6, 143.73}, {36.27, -29.6}}},
        {5, {{213.76, 174.24}, {5.76, -33.76}}},
    };
    for (const Case& c : cases) {
        r.Clear();
        Script(st::vnl_Script_tree_draw_level_ring, 100, 100, 40, 2, c.max, 255, 65280, 4);
        auto lines = Of(r, "draw_line_width");
        ASSERT_EQ(lines.size(), size_t(c.max));
        for (int e = 0; e < 2; ++e) {
            const BuiltinCall* l = e == 0 ? lines.front() : lines.back();
            double a1 = Angle(100, 100, l->numbers[0], l->numbers[1]), a2 = Angle(100, 100, l->numbers[2], l->numbers[3]);
            auto same = [](double want, double got) { return std::fabs(std::remainder(want - got, 360.0)) < 0.01; };
            EXPECT_TRUE(same(c.chords[e].first, a1)) << c.max << " " << a1;
            EXPECT_TRUE(same(c.chords[e].second, a2)) << c.max << " " << a2;
            EXPECT_NEAR(std::hypot(l->numbers[0] - 100, l->numbers[1] - 100), 40, 1e-3);
        }
        // Level 2: the first two from the lower left lit at alpha 1, the rest dim at 0.35.
        for (size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i]->colour, i < 2 ? 255 : 65280) << c.max << " " << i;
            EXPECT_NEAR(lines[i]->alpha, i < 2 ? 1 : 0.35, 4e-3) << c.max << " " << i;
        }
        EXPECT_EQ(N(B("draw_get_alpha")), 1);
    }
    // max 1 or 0 draws nothing and touches nothing; a width below 1 is 1.
    r.Clear();
    B("draw_set_alpha", 0.5);
    for (double max : {1.0, 0.0}) Script(st::vnl_Script_tree_draw_level_ring, 0, 0, 10, 1, max, 255, 0, 4);
    EXPECT_TRUE(r.Calls().empty());
    EXPECT_NEAR(N(B("draw_get_alpha")), 0.5, 4e-3);
    Script(st::vnl_Script_tree_draw_level_ring, 0, 0, 10, 9, 3, 255, 0, 0.25);
    for (const BuiltinCall* l : Of(r, "draw_line_width")) EXPECT_EQ(l->numbers[4], 1);
}

TEST_F(SkillTreeTest, IconsCropFitAndFallBack) {
    BuiltinRecorder r({"draw_sprite_part_ext", "draw_sprite_ext"});
    // Spore, cropped, box fit, size 48: the box 38 x 49 at s = 48 / 49.
    Script(st::vnl_Script_tree_draw_icon, scr_life::kSprSpore, 200, 100, 48, 0.7, true, vnl::Local());
    ASSERT_EQ(r.Calls().size(), 1u);
    const BuiltinCall& spore = r.Calls()[0];
    EXPECT_EQ(spore.name, "draw_sprite_part_ext");
    const std::vector<double> want = {95, 0, 4, 15, 38, 49, 200 - 18.6122449, 100 - 24, 48.0 / 49, 48.0 / 49, 16777215, 0.7};
    for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(spore.numbers[i], want[i], 1e-6) << i;
    // The digger's box fitted to 0.9 of the size.
    r.Clear();
    Script(st::vnl_Script_tree_draw_icon, scr_life::kSprDigger, 0, 0, 48, 1, true, true);
    ASSERT_EQ(r.Calls().size(), 1u);
    EXPECT_NEAR(r.Calls()[0].numbers[8], 48 * 0.9 / 59, 1e-9);
    EXPECT_EQ(N(Script(st::vnl_Script_tree_icon_scale, scr_life::kSprSpore)), 1);
    // Stinky (three cells) uncropped: its first cell, the larger of cell
    // width and height fitted to the size.
    r.Clear();
    Script(st::vnl_Script_tree_draw_icon, scr_life::kSprStinky, 0, 0, 60, 1);
    ASSERT_EQ(r.Calls().size(), 1u);
    const double cw = std::floor(N(B("sprite_get_width", scr_life::kSprStinky)) / 3);
    const double ch = N(B("sprite_get_height", scr_life::kSprStinky));
    EXPECT_EQ(r.Calls()[0].name, "draw_sprite_part_ext");
    EXPECT_EQ(r.Calls()[0].numbers[4], cw);
    EXPECT_NEAR(r.Calls()[0].numbers[8], 60 / std::max(cw, ch), 1e-9);
    // A sheet without a box (the tree mushroom's, one cell) falls back to the
    // whole sprite placed through its origin, its frame centred on the point.
    r.Clear();
    Script(st::vnl_Script_tree_draw_icon, scr_life::kSprTree, 300, 300, 40, 1, true);
    ASSERT_EQ(r.Calls().size(), 1u);
    const BuiltinCall& whole = r.Calls()[0];
    EXPECT_EQ(whole.name, "draw_sprite_ext");
    const double w = N(B("sprite_get_width", scr_life::kSprTree)), h = N(B("sprite_get_height", scr_life::kSprTree));
    const double s = 40 / std::max(w, h);
    EXPECT_NEAR(whole.numbers[2], 300 + (N(B("sprite_get_xoffset", scr_life::kSprTree)) - w / 2) * s, 1e-6);
    EXPECT_NEAR(whole.numbers[3], 300 + (N(B("sprite_get_yoffset", scr_life::kSprTree)) - h / 2) * s, 1e-6);
    const vnl::Local none = Script(st::vnl_Script_tree_icon_box, scr_life::kSprTree);
    EXPECT_EQ(RValue_Kind(&none), VALUE_UNDEFINED);
    // No sheet, or one that does not exist: nothing.
    r.Clear();
    for (double sheet : {-1.0, 99999.0}) Script(st::vnl_Script_tree_draw_icon, sheet, 0, 0, 48, 1, true);
    EXPECT_TRUE(r.Calls().empty());
}

TEST_F(SkillTreeTest, GlobalCodeBindsTheTwentyOneNames) {
    const char* names[] = {"tree_seed",         "tree_strand_point", "tree_noise",       "tree_strand_path",
                           "tree_draw_hair",    "tree_draw_strand",  "tree_draw_glow",   "tree_draw_level_ring",
                           "tree_icon_box",     "tree_icon_scale",   "tree_draw_icon",   "tree_draw_guide",
                           "tree_bend_point",   "tree_hypha_walk",   "tree_hypha_cells", "tree_hypha_build",
                           "tree_hypha_get",    "tree_hypha_length", "tree_hypha_cell_quad", "tree_hypha_draw",
                           "tree_draw_leaf_wrap"};
    for (const char* n : names) {
        const RValue* v = Global(n);
        ASSERT_NE(v, nullptr) << n;
        EXPECT_EQ(RValue_Kind(v), VALUE_OBJECT) << n << " is a method";
    }
}

}  // namespace
