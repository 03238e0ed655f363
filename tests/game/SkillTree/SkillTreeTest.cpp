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
#include "game/scr_upgrades/scr_upgrades.h"
#include "runner/Code/RefString.h"
#include "tests/game/GameHarness.h"

namespace {

using game_test::BuiltinCall;
using game_test::BuiltinRecorder;
using game_test::GameHarness;
using game_test::Text;
namespace st = scr_skilltree;

// The object index that SetUp hands to the harness as the one thing to place, so each test has a
// running game whose globals the scripts can read.
constexpr int kObjGame = 1;

// Each test gets its own freshly loaded game, so globals changed in one test, such as balance or
// visual, do not carry over into the next. The static helpers call builtins by name and read
// numbers out of the structs and arrays the scripts return.
class SkillTreeTest : public game_test::GameTest {
protected:
    // The base fixture is set up before the game is created. The fatal assertion keeps the test
    // body from running on a game that failed to load, and prints the captured console output as
    // the reason.
    void SetUp() override {
        GameTest::SetUp();
        game = std::make_unique<GameHarness>(std::vector<game_test::Placed>{{kObjGame}});
        ASSERT_TRUE(game->Load()) << capture.Errors();
    }
    // The console is checked first, so a script error raised during a test fails it even where its
    // own checks passed. The game is then destroyed before the base fixture is taken down, the
    // reverse of SetUp.
    void TearDown() override {
        EXPECT_EQ(capture.Errors().find("ERROR"), std::string::npos) << capture.Errors();
        game.reset();
        GameTest::TearDown();
    }
    // Calls a builtin as the scripts would, with the same instance as self and other. The name is
    // looked up on each call, so a misspelt builtin shows up as a failure that prints the name.
    template <class... A>
    static vnl::Local B(const char* name, A&&... a) {
        QXCFunctionRef ref{name, -1};
        EXPECT_TRUE(Function_Find(name, &ref.index)) << name;
        return vnl::CallBuiltin(Self(), Self(), ref, std::forward<A>(a)...);
    }
    static double N(const RValue& v) { return RValue_AsReal(&v); }
    // Reads a number from a struct. A value that is not a struct, or a member that is missing,
    // gives NaN, which equals nothing, so an EXPECT_EQ or EXPECT_NEAR on it fails instead of
    // passing on a made-up 0.
    static double M(const RValue& s, const char* name) {
        const RValue* m = RValue_Kind(&s) == VALUE_OBJECT ? s.pObj->FindVariable(name) : nullptr;
        return m != nullptr ? RValue_AsReal(m) : std::nan("");
    }
    // Gives -1 for a value that is no array, so a check for length 0 proves that an empty array
    // came back and not undefined.
    static int32_t Len(const RValue& a) { return RValue_Kind(&a) == VALUE_ARRAY ? a.pRefArray->length : -1; }
    // Picks the recorded calls of one builtin, in call order. The pointers look into the
    // recorder's own list, so fetch them again after Clear or after more recorded drawing, as the
    // tests do.
    static std::vector<const BuiltinCall*> Of(const BuiltinRecorder& r, const char* name) {
        std::vector<const BuiltinCall*> out;
        for (const BuiltinCall& c : r.Calls()) {
            if (c.name == name) out.push_back(&c);
        }
        return out;
    }
    // The direction of (x, y) from (cx, cy) in degrees, y up the screen.
    static double Angle(double cx, double cy, double x, double y) {
        // Screen y grows downwards, so the y difference is negated: a point straight above the
        // centre gives 90. atan2 answers within -180 to 180, so 204.4 degrees comes back as -155.6
        // and callers must compare modulo a full turn.
        return std::atan2(-(y - cy), x - cx) * 180 / 3.141592653589793;
    }

    wad_test::ConsoleCapture capture;
    std::unique_ptr<GameHarness> game;
};

TEST_F(SkillTreeTest, SeedNoiseAndCurve) {
    // The seed is a polynomial hash with base 31 scaled by 0.013. For "abc" that is 97 * 961 + 98
    // * 31 + 99 = 96354, times 0.013 = 1252.602; for "a" it is 97 * 0.013 = 1.261. Changing the
    // hash would reshape whatever is grown from it.
    for (const auto& [text, seed] : {std::pair{"", 0.0}, {"a", 1.261}, {"abc", 1252.602}}) {
        EXPECT_NEAR(N(Script(st::vnl_Script_tree_seed, Text(text))), seed, 1e-9) << text;
    }
    // Zero arguments land on the bottom of the noise range, which is why the loop below accepts -1
    // itself but not 1.
    EXPECT_EQ(N(Script(st::vnl_Script_tree_noise, 0, 0)), -1);
    EXPECT_NEAR(N(Script(st::vnl_Script_tree_noise, 1, 0)), 0.84338, 5e-6);
    for (int i = 0; i < 200; ++i) {
        const double v = N(Script(st::vnl_Script_tree_noise, 3.7, i * 1.3));
        EXPECT_TRUE(v >= -1 && v < 1) << i;
        // Exact equality is intended: geometry is recomputed from its seed, so even a small
        // difference between two calls would make the shape jitter.
        EXPECT_EQ(v, N(Script(st::vnl_Script_tree_noise, 3.7, i * 1.3))) << "the same arguments, the same value";
    }
    // The curve runs from (0, 0) to (100, 200). Going from sway 0 to sway 10 at t = 0.5 moves x
    // from 50 to 48.638 while y stays at 107.5, so the sway acts sideways and y needs no knowledge
    // of it.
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
    // A full strand has 30 steps and the sample count is the progress in steps, rounded up, plus
    // one for the start. Progress 0.51 is 15.3 steps, so 16 and the start make 17; progress 0 or
    // below leaves the start sample alone.
    struct Case {
        double progress;
        int samples;
    } cases[] = {{1, 31}, {0.5, 16}, {0.51, 17}, {0, 1}, {-0.2, 1}};
    for (const Case& c : cases) {
        const vnl::Local pts = Script(st::vnl_Script_tree_strand_path, 10, 20, 110, 220, 3.3, 12, 4, c.progress);
        ASSERT_EQ(Len(pts), c.samples) << c.progress;
        const vnl::Local first = vnl::Item(pts, 0);
        const vnl::Local last = vnl::Item(pts, c.samples - 1);
        // The last sample sits at the progress itself and not on the next whole step, so the tip
        // moves smoothly: at progress 0.51 it is at t = 0.51, not at 16 / 30.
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
        // The sway is 0 here, so the wobble is the one thing that can move a sample away from the
        // curve point with the same seed and the same t. Width 1 allows 2 px, width 10 allows 14
        // px.
        const vnl::Local pts = Script(st::vnl_Script_tree_strand_path, 0, 0, 100, 300, 5.1, 0, width, 1);
        double most = 0;
        for (int i = 0; i < Len(pts); ++i) {
            const vnl::Local s = vnl::Item(pts, i);
            const vnl::Local p = Script(st::vnl_Script_tree_strand_point, 0, 0, 100, 300, 5.1, 0, M(s, "t"));
            most = std::max(most, std::hypot(M(s, "x") - M(p, "x"), M(s, "y") - M(p, "y")));
        }
        // The lower bound keeps the test from passing on a path that has lost its wobble and
        // simply follows the curve.
        EXPECT_GT(most, 0.2) << width;
        EXPECT_LE(most, std::max(2.0, 1.4 * width) + 1e-4) << width;
    }
}

TEST_F(SkillTreeTest, StrandSegmentsJointsAndHairs) {
    BuiltinRecorder r({"draw_line_width", "draw_circle"});
    // A colour and an alpha that differ from the ones the strand is drawn with, so that a call
    // which touches the drawing state cannot go unnoticed.
    B("draw_set_colour", 255);
    B("draw_set_alpha", 0.3);
    // Progress 0 draws nothing and leaves the drawing state.
    Script(st::vnl_Script_tree_draw_strand, 0, 0, 0, 300, 2, 10, 10, 65280, 0.8, 0, 20);
    EXPECT_TRUE(r.Calls().empty());
    EXPECT_EQ(N(B("draw_get_colour")), 255);
    // The tolerance of 4e-3 is just over 1 / 255, so an alpha rounded to eight bits still matches.
    // The other alpha checks in these tests use the same margin.
    EXPECT_NEAR(N(B("draw_get_alpha")), 0.3, 4e-3);
    // Width 10, no hairs: 30 segments tapering 9.8 -> 4, a joint after each.
    Script(st::vnl_Script_tree_draw_strand, 0, 0, 0, 300, 2, 10, 10, 65280, 0.8, 1, 0);
    auto lines = Of(r, "draw_line_width");
    ASSERT_EQ(lines.size(), 30u);
    // The width falls linearly to 0.4 of the start width, measured at each segment's end: the
    // first is 10 * (1 - 0.6 / 30) = 9.8 and the thirtieth 10 * 0.4 = 4.
    EXPECT_NEAR(lines.front()->numbers[4], 9.8, 1e-9);
    EXPECT_NEAR(lines.back()->numbers[4], 4, 1e-9);
    EXPECT_EQ(Of(r, "draw_circle").size(), 30u);
    EXPECT_NEAR(lines[0]->alpha, 0.8, 4e-3);
    EXPECT_EQ(lines[0]->colour, 65280);
    // After a strand that was drawn, alpha is put back to 1, not to the caller's 0.3, and the
    // colour stays the strand's. Code that draws after a strand has to set its own colour.
    EXPECT_EQ(N(B("draw_get_alpha")), 1);
    EXPECT_EQ(N(B("draw_get_colour")), 65280);
    // Joints only on segments wider than 3 (width 5 tapers 4.9 -> 2); none at width 2.
    for (double width : {5.0, 2.0}) {
        r.Clear();
        Script(st::vnl_Script_tree_draw_strand, 0, 0, 0, 300, 2, 10, width, 65280, 1, 1, 0);
        size_t wide = 0;
        // At width 5 the twentieth segment comes to 5 * (1 - 0.6 * 20 / 30) = 3, right on the
        // limit. Without the small margin, rounding could count it as wide here while the script
        // draws no joint for it, and the two totals would differ by one.
        for (const BuiltinCall* c : Of(r, "draw_line_width")) wide += c->numbers[4] > 3 + 1e-5 ? 1 : 0;  // the scripts' tolerant comparison
        EXPECT_EQ(Of(r, "draw_circle").size(), wide) << width;
        if (width == 2.0) {
            EXPECT_EQ(wide, 0u);
        }
    }
    // Hairs grow in one by one as the strand grows: the extra lines (four
    // per hair, eight with a branch) never shrink, none before four samples,
    // all seven at the end.
    size_t before = 0;
    for (int step = 1; step <= 30; ++step) {
        r.Clear();
        Script(st::vnl_Script_tree_draw_strand, 0, 0, 40, 300, 2, 10, 6, 65280, 1, step / 30.0, 18);
        // A strand at step / 30 has exactly that many segments of its own, so what remains are
        // hair lines. They come in fours, as a hair and its branch have four segments each.
        const size_t extra = Of(r, "draw_line_width").size() - size_t(step);
        EXPECT_EQ(extra % 4, 0u) << step;
        EXPECT_GE(extra, before) << step;
        if (step < 3) {
            EXPECT_EQ(extra, 0u) << step;
        }
        before = extra;
    }
    // Seven hairs give 7 * 4 = 28 lines if none branches and 7 * 8 = 56 if every one does. The
    // seed decides where between these the count falls.
    EXPECT_GE(before, 28u);
    EXPECT_LE(before, 56u);
}

TEST_F(SkillTreeTest, HairAndGlow) {
    BuiltinRecorder r({"draw_line_width", "draw_circle"});
    Script(st::vnl_Script_tree_draw_hair, 50, 50, 90, 40, 3, 1.5, false);
    auto lines = Of(r, "draw_line_width");
    ASSERT_EQ(lines.size(), 4u);
    // The width drops by 0.6 from one segment to the next. The fourth would come to 0.6 and is
    // held at the floor of 1.
    const double widths[] = {2.4, 1.8, 1.2, 1};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(lines[i]->numbers[4], widths[i], 1e-9) << i;
    EXPECT_EQ(lines[0]->numbers[0], 50);
    EXPECT_EQ(lines[0]->numbers[1], 50);
    for (int i = 1; i < 4; ++i) EXPECT_EQ(lines[i]->numbers[0], lines[i - 1]->numbers[2]) << "segments join";
    r.Clear();
    Script(st::vnl_Script_tree_draw_hair, 50, 50, 90, 40, 3, 1.5, true);
    // With a branch the eight lines come in a fixed order: 0 and 1 are the hair, 2 to 5 the whole
    // branch, 6 and 7 the rest of the hair. The indices below depend on it.
    lines = Of(r, "draw_line_width");
    ASSERT_EQ(lines.size(), 8u);
    // The branch starts where the second segment ends, with half-length segments.
    EXPECT_EQ(lines[2]->numbers[0], lines[1]->numbers[2]);
    EXPECT_EQ(lines[2]->numbers[1], lines[1]->numbers[3]);
    // The hair is 40 long in four segments of 10, so a branch segment is 5.
    EXPECT_NEAR(std::hypot(lines[2]->numbers[2] - lines[2]->numbers[0], lines[2]->numbers[3] - lines[2]->numbers[1]), 5, 1e-4);
    EXPECT_EQ(lines[6]->numbers[0], lines[1]->numbers[2]) << "the hair goes on from the same point";

    // Alpha 0 is tried as well because the glow has no early way out: it still draws its three
    // discs, invisibly, and still resets the alpha.
    for (double alpha : {1.0, 0.0}) {
        r.Clear();
        Script(st::vnl_Script_tree_draw_glow, 10, 20, 50, 255, alpha);
        auto discs = Of(r, "draw_circle");
        ASSERT_EQ(discs.size(), 3u);
        // The radii are the node's 50 plus 33, 22 and 11, drawn from the largest to the smallest.
        // The discs overlap, so the light adds up towards the node even though the inner discs
        // have the lower alpha.
        const double radii[] = {83, 72, 61}, alphas[] = {0.36, 0.24, 0.12};
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(discs[k]->numbers[2], radii[k], 1e-9);
            EXPECT_NEAR(discs[k]->alpha, alphas[k] * alpha, 4e-3);
            EXPECT_EQ(discs[k]->colour, 255);
            // The fourth argument of draw_circle is the outline flag, so "false" means a filled
            // disc.
            EXPECT_EQ(discs[k]->args[3], "false");
        }
        EXPECT_EQ(N(B("draw_get_alpha")), 1);
    }
}

TEST_F(SkillTreeTest, LevelRingChordsAndColours) {
    BuiltinRecorder r({"draw_line_width"});
    // The ring covers 260 degrees, from 220 down to -40, with the opening at the bottom. Each
    // level gets 260 / max degrees and leaves 12 percent free at either end. For max 5 that is 52
    // degrees a level: the first chord starts at 220 - 6.24 = 213.76 and ends 39.52 further on, at
    // 174.24.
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
            // The remainder brings the difference into -180 to 180 before the comparison, so a
            // wanted 204.4 and a measured -155.6 count as the same direction.
            auto same = [](double want, double got) { return std::fabs(std::remainder(want - got, 360.0)) < 0.01; };
            EXPECT_TRUE(same(c.chords[e].first, a1)) << c.max << " " << a1;
            EXPECT_TRUE(same(c.chords[e].second, a2)) << c.max << " " << a2;
            // The strokes are straight chords, so their ends lie on the circle of radius 40 but
            // their middles lie inside it. Measuring the radius anywhere else on a stroke would
            // give less.
            EXPECT_NEAR(std::hypot(l->numbers[0] - 100, l->numbers[1] - 100), 40, 1e-3);
        }
        // Level 2: the first two from the lower left lit at alpha 1, the rest dim at 0.35.
        for (size_t i = 0; i < lines.size(); ++i) {
            // With max 2 both chords are lit, so the dim colour is checked by the cases with 3 and
            // 5 levels.
            EXPECT_EQ(lines[i]->colour, i < 2 ? 255 : 65280) << c.max << " " << i;
            EXPECT_NEAR(lines[i]->alpha, i < 2 ? 1 : 0.35, 4e-3) << c.max << " " << i;
        }
        EXPECT_EQ(N(B("draw_get_alpha")), 1);
    }
    // max 1 or 0 draws nothing and touches nothing; a width below 1 is 1.
    r.Clear();
    // An alpha other than 1 is needed here, because a ring that is drawn leaves 1 behind and the
    // early return could not be told apart from it.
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
    // In the argument order of draw_sprite_part_ext: sprite, frame, the box's left, top, width and
    // height, then position, scales, colour and alpha. The longer side, 49, is scaled to 48, so
    // the scaled box is 37.22 x 48, and drawing it half of that to the left and above centres it
    // on (200, 100).
    const std::vector<double> want = {95, 0, 4, 15, 38, 49, 200 - 18.6122449, 100 - 24, 48.0 / 49, 48.0 / 49, 16777215, 0.7};
    for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(spore.numbers[i], want[i], 1e-6) << i;
    // The digger's box fitted to 0.9 of the size.
    r.Clear();
    Script(st::vnl_Script_tree_draw_icon, scr_life::kSprDigger, 0, 0, 48, 1, true, true);
    ASSERT_EQ(r.Calls().size(), 1u);
    // The digger's longer box side is 59 and its own factor 0.9, so it fills 43.2 of the 48
    // pixels. The spore's factor is 1, as the next check shows, which is why its scale above has
    // no such term.
    EXPECT_NEAR(r.Calls()[0].numbers[8], 48 * 0.9 / 59, 1e-9);
    EXPECT_EQ(N(Script(st::vnl_Script_tree_icon_scale, scr_life::kSprSpore)), 1);
    // Stinky (three cells) uncropped: its first cell, the larger of cell
    // width and height fitted to the size.
    r.Clear();
    Script(st::vnl_Script_tree_draw_icon, scr_life::kSprStinky, 0, 0, 60, 1);
    ASSERT_EQ(r.Calls().size(), 1u);
    // The cell width is rounded down to whole pixels, as a sheet's width need not divide by three.
    // The same rounded value must then be used for both the cut and the scale.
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
    // draw_sprite_ext puts the sprite's origin at the given point, so the point is shifted by the
    // scaled distance from the frame's centre to the origin. With an origin at the left edge, a
    // width of 80 and a scale of 0.5, x would be 300 - 20 = 280; with a centred origin there is no
    // shift.
    EXPECT_NEAR(whole.numbers[2], 300 + (N(B("sprite_get_xoffset", scr_life::kSprTree)) - w / 2) * s, 1e-6);
    EXPECT_NEAR(whole.numbers[3], 300 + (N(B("sprite_get_yoffset", scr_life::kSprTree)) - h / 2) * s, 1e-6);
    // An undefined box is what marks a sheet as having no crop of its own, and it matches the
    // whole sprite being drawn above.
    const vnl::Local none = Script(st::vnl_Script_tree_icon_box, scr_life::kSprTree);
    EXPECT_EQ(RValue_Kind(&none), VALUE_UNDEFINED);
    // No sheet, or one that does not exist: nothing.
    r.Clear();
    for (double sheet : {-1.0, 99999.0}) Script(st::vnl_Script_tree_draw_icon, sheet, 0, 0, 48, 1, true);
    EXPECT_TRUE(r.Calls().empty());
}

// The hypha walk as a table of (x, y) points (amplitude 0 unless said).
TEST_F(SkillTreeTest, HyphaWalkFreeAimedAndBent) {
    // Flattens a walk into plain pairs so that whole walks can be compared with ==. A result that
    // is no array gives an empty list, which the size check then catches.
    auto points = [&](const vnl::Local& walk) {
        std::vector<std::pair<double, double>> out;
        for (int i = 0; i < Len(walk); ++i) {
            const vnl::Local p = vnl::Item(walk, i);
            out.push_back({M(p, "x"), M(p, "y")});
        }
        return out;
    };
    using P = std::vector<std::pair<double, double>>;
    // An undefined target makes the walk a free one, which follows its direction and length. With
    // a target those two are ignored, and the aimed cases pass 0 for them.
    const vnl::Local u;
    struct Case {
        const char* what;
        vnl::Local walk;
        P want;
    };
    // Called here just to obtain a struct with x and y members; the two calls below overwrite
    // both.
    vnl::Local bend = Script(st::vnl_Script_tree_bend_point, 0, 0, 0, 0, 0, 0, 0);
    B("variable_struct_set", bend, Text("x"), 50);
    B("variable_struct_set", bend, Text("y"), 50);
    // A free walk places point i at t = i / steps along its length. An aimed walk with a bend
    // follows the quadratic curve through start, bend and target: halfway it is at (0 + 2 * 50 +
    // 100) / 4 = 50 and (0 + 2 * 50 + 0) / 4 = 25. A step count that is not above zero or is
    // undefined leaves the start point alone.
    const Case cases[] = {
        {"free, 4 steps", Script(st::vnl_Script_tree_hypha_walk, 0, 0, 0, 100, 4, 0, 1, u, u),
         {{0, 0}, {25, 0}, {50, 0}, {75, 0}, {100, 0}}},
        {"aimed through a bend", Script(st::vnl_Script_tree_hypha_walk, 0, 0, 0, 0, 2, 0, 1, 100, 0, bend),
         {{0, 0}, {50, 25}, {100, 0}}},
        {"0 steps", Script(st::vnl_Script_tree_hypha_walk, 3, 4, 0, 100, 0, 0, 1, u, u), {{3, 4}}},
        {"-1 steps", Script(st::vnl_Script_tree_hypha_walk, 3, 4, 0, 100, -1, 0, 1, u, u), {{3, 4}}},
        {"undefined steps", Script(st::vnl_Script_tree_hypha_walk, 3, 4, 0, 100, u, 0, 1, u, u), {{3, 4}}},
        {"2.5 steps: t 0.4 and 0.8", Script(st::vnl_Script_tree_hypha_walk, 0, 0, 0, 100, 2.5, 0, 1, u, u),
         {{0, 0}, {40, 0}, {80, 0}}},
        {"target at the start", Script(st::vnl_Script_tree_hypha_walk, 5, 5, 0, 0, 2, 0, 1, 5, 5), {{5, 5}, {5, 5}, {5, 5}}},
        {"a free walk ignores a bend", Script(st::vnl_Script_tree_hypha_walk, 0, 0, 0, 100, 2, 0, 1, u, u, bend),
         {{0, 0}, {50, 0}, {100, 0}}},
    };
    for (const Case& c : cases) {
        const P got = points(c.walk);
        ASSERT_EQ(got.size(), c.want.size()) << c.what;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_NEAR(got[i].first, c.want[i].first, 1e-4) << c.what << " " << i;
            EXPECT_NEAR(got[i].second, c.want[i].second, 1e-4) << c.what << " " << i;
        }
    }
    // With a drift: the same seed walks the same points; another seed moves
    // only the drift (the course is the same, the points differ sideways).
    const P a = points(Script(st::vnl_Script_tree_hypha_walk, 0, 0, 0, 100, 8, 10, 2.5, u, u));
    const P b = points(Script(st::vnl_Script_tree_hypha_walk, 0, 0, 0, 100, 8, 10, 2.5, u, u));
    const P c = points(Script(st::vnl_Script_tree_hypha_walk, 0, 0, 0, 100, 8, 10, 7.5, u, u));
    EXPECT_EQ(a, b);
    bool moved = false;
    // The start is skipped because no seed moves it. One point that differs is enough, since two
    // seeds may come close to each other at single points.
    for (size_t i = 1; i < a.size(); ++i) {
        EXPECT_NEAR(a[i].first, 100.0 * i / 8, 1e-3) << "the drift is sideways to a course along +x";
        EXPECT_NEAR(c[i].first, 100.0 * i / 8, 1e-3);
        // The drift amplitude passed in is 10, and it bounds how far a point may stray from the
        // course.
        EXPECT_LT(std::fabs(a[i].second), 10);
        moved |= std::fabs(a[i].second - c[i].second) > 1e-3;
    }
    EXPECT_TRUE(moved);
    // At t = 0.5 the start, the bend and the end weigh 1, 2 and 1 quarters, which gives (35, 60).
    // The arguments go in that order, with t last.
    const vnl::Local mid = Script(st::vnl_Script_tree_bend_point, 10, 20, 50, 90, 30, 40, 0.5);
    EXPECT_DOUBLE_EQ(M(mid, "x"), (10 + 2 * 50 + 30) / 4.0);
    EXPECT_DOUBLE_EQ(M(mid, "y"), (20 + 2 * 90 + 40) / 4.0);
}

TEST_F(SkillTreeTest, HyphaCellsAlongAPolyline) {
    // Builds the polyline as the script expects it, an array of structs with x and y. At t = 0 the
    // bend curve is still at its first point, so tree_bend_point serves as a plain point maker.
    auto poly = [&](std::initializer_list<std::pair<double, double>> pts) {
        vnl::Local a = B("array_create", 0);
        for (const auto& [x, y] : pts) {
            vnl::Local p = Script(st::vnl_Script_tree_bend_point, x, y, 0, 0, 0, 0, 0);
            B("array_push", a, p);
        }
        return a;
    };
    struct Cell {
        double x, y, w, d;
    };
    auto cells = [&](const vnl::Local& c) {
        std::vector<Cell> out;
        for (int i = 0; i < Len(c); ++i) {
            const vnl::Local e = vnl::Item(c, i);
            out.push_back({M(e, "x"), M(e, "y"), M(e, "w"), M(e, "d")});
        }
        return out;
    };
    // From a cell of width w the next sample lies w - 1 pixels on, and at least 1, so neighbouring
    // squares overlap and leave no gaps. Width 7 leads from 0 to 6, width 5 from 6 to 10, width 4
    // from 10 to 13. The last value is the share of the line covered: 6 of 20 pixels is 0.3.
    const std::vector<Cell> want = {{0, 0, 7, 0},     {6, 0, 5, 0.3},   {10, 0, 4, 0.5},  {13, 0, 3, 0.65}, {15, 0, 2, 0.75},
                                    {16, 0, 2, 0.8},  {17, 0, 2, 0.85}, {18, 0, 2, 0.9},  {19, 0, 1, 0.95}};
    for (const bool split : {false, true}) {
        // The same line, once whole and once with a zero-length middle segment.
        const vnl::Local pts = split ? poly({{0.5, 0.5}, {10.5, 0.5}, {10.5, 0.5}, {20.5, 0.5}}) : poly({{0.5, 0.5}, {20.5, 0.5}});
        const std::vector<Cell> got = cells(Script(st::vnl_Script_tree_hypha_cells, pts, 7));
        if (split) {
            // Sampling restarts at the middle point: 0, 6, then 10 (d 0.5) ...
            ASSERT_GE(got.size(), 3u);
            EXPECT_EQ(got[2].x, 10);
            // The repeated point adds no length, so the share at the middle is still 10 / 20.
            EXPECT_NEAR(got[2].d, 0.5, 1e-12);
            continue;
        }
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i) {
            EXPECT_EQ(got[i].x, want[i].x) << i;
            EXPECT_EQ(got[i].y, want[i].y) << i;
            EXPECT_EQ(got[i].w, want[i].w) << i;
            EXPECT_NEAR(got[i].d, want[i].d, 1e-12) << i;
        }
    }
    // A sample flooring onto the previous cell's pixel is dropped, also
    // across segments: (0.2, 0) -> (0.7, 0) -> (5.5, 0) at width 1.
    const std::vector<Cell> dup = cells(Script(st::vnl_Script_tree_hypha_cells, poly({{0.2, 0}, {0.7, 0}, {5.5, 0}}), 1));
    // The samples fall at 0.2, then at 0.7, where the second segment restarts, and from there at
    // 1.7, 2.7, 3.7 and 4.7. The next would be 5.7, past the end. Rounded down and without the
    // repeat, that leaves 0 to 4.
    std::vector<double> xs;
    for (const Cell& c : dup) xs.push_back(c.x);
    EXPECT_EQ(xs, (std::vector<double>{0, 1, 2, 3, 4})) << "0.7 floors onto 0 and is dropped; 5.5 is never sampled";
    // A single point, a line without length and an undefined line each give an empty array, so
    // callers can loop over the result without a check of their own.
    EXPECT_EQ(Len(Script(st::vnl_Script_tree_hypha_cells, poly({{3, 3}}), 5)), 0);
    EXPECT_EQ(Len(Script(st::vnl_Script_tree_hypha_cells, poly({{3, 3}, {3, 3}}), 5)), 0);
    EXPECT_EQ(Len(Script(st::vnl_Script_tree_hypha_cells, vnl::Local(), 5)), 0);
}

TEST_F(SkillTreeTest, GuideAndLeafWrap) {
    BuiltinRecorder r({"draw_line_width"});
    B("draw_set_colour", 255);
    B("draw_set_alpha", 0.5);
    // At alpha 0 the guide returns before it sets a colour or an alpha, so the caller's 255 and
    // 0.5 must still be there.
    Script(st::vnl_Script_tree_draw_guide, 0, 0, 0, 100, 2, 65280, 0);
    EXPECT_TRUE(r.Calls().empty());
    EXPECT_EQ(N(B("draw_get_colour")), 255);
    EXPECT_NEAR(N(B("draw_get_alpha")), 0.5, 4e-3);
    // At t = 0 the result is the first point, so this is simply a bend at (60, 10).
    vnl::Local bend = Script(st::vnl_Script_tree_bend_point, 60, 10, 0, 0, 0, 0, 0);
    for (const bool bent : {false, true}) {
        r.Clear();
        if (bent) {
            Script(st::vnl_Script_tree_draw_guide, 10, 20, 110, 220, 3, 65280, 0.5, bend);
        } else {
            Script(st::vnl_Script_tree_draw_guide, 10, 20, 110, 220, 3, 65280, 0.5);
        }
        auto lines = Of(r, "draw_line_width");
        ASSERT_EQ(lines.size(), 24u) << bent;
        EXPECT_EQ(lines.front()->numbers[0], 10);
        EXPECT_EQ(lines.front()->numbers[1], 20);
        // Both the plain S-curve and the bent course must end on the second node, whatever happens
        // between the nodes. An end that falls short would leave a visible gap.
        EXPECT_NEAR(lines.back()->numbers[2], 110, 1e-9) << bent;
        EXPECT_NEAR(lines.back()->numbers[3], 220, 1e-9) << bent;
        for (size_t i = 1; i < lines.size(); ++i) EXPECT_EQ(lines[i]->numbers[0], lines[i - 1]->numbers[2]);
        EXPECT_NEAR(lines[0]->alpha, 0.5, 4e-3);
        EXPECT_EQ(lines[0]->colour, 65280);
        EXPECT_EQ(N(B("draw_get_alpha")), 1);
    }
    // A vertical guide: 24 strokes of unequal length along the S-curve's y.
    r.Clear();
    Script(st::vnl_Script_tree_draw_guide, 0, 0, 0, 240, 2, 255, 1);
    auto lines = Of(r, "draw_line_width");
    ASSERT_EQ(lines.size(), 24u);
    const double first = lines[0]->numbers[3] - lines[0]->numbers[1], middle = lines[12]->numbers[3] - lines[12]->numbers[1];
    EXPECT_GT(first, middle * 2) << "the S-curve runs fast near its nodes and slowly in the middle";
    double sum = 0;
    for (const BuiltinCall* l : lines) sum += l->numbers[3] - l->numbers[1];
    // Since the strokes join, their y steps add up to the whole distance however unevenly they are
    // spread.
    EXPECT_NEAR(sum, 240, 1e-9);
    // Leaf wrap: 56 strokes, 2.4 w thinning to the 1 px floor, starting at
    // 250 and 70 degrees on the outer ellipse.
    r.Clear();
    B("draw_set_alpha", 0.3);
    Script(st::vnl_Script_tree_draw_leaf_wrap, 100, 100, 50, 255, 0, 1);
    lines = Of(r, "draw_line_width");
    ASSERT_EQ(lines.size(), 56u) << "a call always draws, even at alpha 0";
    // Each leaf has 28 strokes that taper by 0.6 in total. The first is 2.4 * (1 - 0.6 / 28),
    // about 2.35, and the last would be 2.4 * 0.4 = 0.96, which the floor lifts to 1.
    EXPECT_NEAR(lines[0]->numbers[4], 2.4 * (1 - 0.6 / 28), 1e-9);
    EXPECT_EQ(lines[27]->numbers[4], 1);
    EXPECT_EQ(lines[55]->numbers[4], 1);
    const double kRad = 3.141592653589793 / 180;
    // The half axes are 50 * 0.62 = 31 and 50 * 0.42 = 21, drawn in to 0.95 of that. At 250
    // degrees this gives about (89.9, 118.7), at the lower left; the sine is subtracted because
    // screen y grows downwards. Stroke 28 is the first of the second leaf.
    EXPECT_NEAR(lines[0]->numbers[0], 100 + 50 * 0.62 * 0.95 * std::cos(250 * kRad), 1e-3);
    EXPECT_NEAR(lines[0]->numbers[1], 100 - 50 * 0.42 * 0.95 * std::sin(250 * kRad), 1e-3);
    EXPECT_NEAR(lines[28]->numbers[0], 100 + 50 * 0.62 * 0.95 * std::cos(70 * kRad), 1e-3);
    EXPECT_NEAR(lines[28]->numbers[1], 100 - 50 * 0.42 * 0.95 * std::sin(70 * kRad), 1e-3);
    EXPECT_EQ(N(B("draw_get_alpha")), 1);
    EXPECT_EQ(N(B("draw_get_colour")), 255);
}

TEST_F(SkillTreeTest, HyphaBuildFromTheSeed) {
    auto build = [&](double bx, double by, double seed) {
        return Script(st::vnl_Script_tree_hypha_build, 0, 0, bx, by, seed, vnl::Local());
    };
    // Returns a member as a value and not as a number, for nested structs and arrays. The member
    // must exist, since the pointer is used without a check; M is the one to use where it may be
    // missing.
    auto member = [](const RValue& s, const char* name) { return vnl::Local(*s.pObj->FindVariable(name)); };
    const vnl::Local h = build(0, 200, 1);
    const vnl::Local branches = member(h, "branches");
    // The main branch comes first and the four side branches follow, an order the loops below rely
    // on by reading b + 1.
    ASSERT_EQ(Len(branches), 5);
    // -1 means that nothing has been baked yet. Building does not create a vertex buffer; drawing
    // does that later.
    EXPECT_EQ(M(h, "vbuf"), -1);
    // Start and span are measured in lengths of the main branch, so the main branch runs from 0 to
    // 1 and a side branch's span times main_len is its length in pixels.
    EXPECT_EQ(M(vnl::Item(branches, 0), "start"), 0);
    EXPECT_EQ(M(vnl::Item(branches, 0), "span"), 1);
    // Seed 1: the side branches sprout at main points 10, 8, 10 and 5 with
    // length factors of about 0.3261, 0.3064, 0.2794 and 0.4319 of the link.
    const vnl::Local main = Script(st::vnl_Script_tree_hypha_walk, 0, 0, 0, 0, 14, 13, 1, 0, 200, vnl::Local());
    const int at[] = {10, 8, 10, 5};
    const double factor[] = {0.3261, 0.3064, 0.2794, 0.4319};
    double reach = 1;
    for (int b = 0; b < 4; ++b) {
        const vnl::Local br = vnl::Item(branches, b + 1);
        const vnl::Local p = vnl::Item(main, at[b]);
        const vnl::Local first = vnl::Item(member(br, "cells"), 0);
        // Cells lie on whole pixels, so the first cell of a side branch is its sprouting point
        // rounded down.
        EXPECT_EQ(M(first, "x"), std::floor(M(p, "x"))) << b;
        EXPECT_EQ(M(first, "y"), std::floor(M(p, "y"))) << b;
        // The factors apply to the straight distance between the nodes, 200, and not to the longer
        // main_len: 0.3261 gives a side branch of about 65.2 pixels.
        EXPECT_NEAR(M(br, "span") * M(h, "main_len"), 200 * factor[b], 0.02) << b;
        reach = std::max(reach, M(br, "start") + M(br, "span"));
    }
    // The total is where the last branch tip ends, and never less than the main branch's own 1.
    // Growth has to run up to it, or a side branch that sprouts late would stay unfinished.
    EXPECT_DOUBLE_EQ(M(h, "total"), reach);
    // The main branch wanders on its way, so it is longer than the straight line between its ends.
    EXPECT_GT(M(h, "main_len"), 200);
    // The same seed builds the same hypha; another seed another.
    const vnl::Local again = build(0, 200, 1), other = build(0, 200, 2);
    EXPECT_EQ(M(again, "main_len"), M(h, "main_len"));
    EXPECT_EQ(M(again, "total"), M(h, "total"));
    EXPECT_NE(M(other, "main_len"), M(h, "main_len"));
    // A long link: side lengths capped at 110.
    const vnl::Local longer = build(0, 400, 1);
    // With the factors seen above, even the shortest side branch would measure 0.2794 * 400 =
    // 111.8 on this link, so the cap comes into play for each of the four.
    for (int b = 1; b < 5; ++b) {
        EXPECT_LE(M(vnl::Item(member(longer, "branches"), b), "span"), 110 / M(longer, "main_len") + 1e-12) << b;
    }
    // Parent and child at one point: nothing to draw, total 1, main_len 0.
    const vnl::Local flat = build(0, 0, 1);
    // The branches may still be listed here, but they hold no cells, so the drawing loops have
    // nothing to go through.
    for (int b = 0; b < Len(member(flat, "branches")); ++b) {
        EXPECT_EQ(Len(member(vnl::Item(member(flat, "branches"), b), "cells")), 0) << b;
    }
    EXPECT_EQ(M(flat, "total"), 1);
    EXPECT_EQ(M(flat, "main_len"), 0);
    // No side branches.
    B("variable_struct_set", vnl::Local(*Global("balance")), Text("growth_side_branches"), 0);
    const vnl::Local bare = build(0, 200, 1);
    EXPECT_EQ(Len(member(bare, "branches")), 1);
    EXPECT_EQ(M(bare, "total"), 1);
}

TEST_F(SkillTreeTest, HyphaCacheKeysAndLength) {
    const vnl::Local u;
    auto get = [&](const char* id, double ax, double ay, double bx, double by, const RValue& bend) {
        return Script(st::vnl_Script_tree_hypha_get, Text(id), ax, ay, bx, by, bend);
    };
    // Before any build: 1.3 x the layout distance; the root and an unknown id 1.
    const vnl::Local d = Script(scr_upgrades::vnl_Script_upg_def, Text("unlock_spore"));
    const vnl::Local o = Script(scr_upgrades::vnl_Script_upg_def, Text("origin"));
    const vnl::Local pd = Script(scr_upgrades::vnl_Script_upg_tree_pos, d), po = Script(scr_upgrades::vnl_Script_upg_tree_pos, o);
    const double dist = std::hypot(M(pd, "x") - M(po, "x"), M(pd, "y") - M(po, "y"));
    // Lengths are asked for before the layout has been drawn once, so an estimate must stand in:
    // 1.3 times the straight distance allows for the wandering. The 1 given for a node without a
    // link keeps the result above zero.
    EXPECT_NEAR(N(Script(st::vnl_Script_tree_hypha_length, Text("unlock_spore"))), 1.3 * dist, 1e-3);
    EXPECT_EQ(N(Script(st::vnl_Script_tree_hypha_length, Text("origin"))), 1);
    EXPECT_EQ(N(Script(st::vnl_Script_tree_hypha_length, Text("no_such_node"))), 1);
    // The same record while the key holds.
    const vnl::Local a = get("n", 0, 0, 100, 200, u);
    // Compares the struct pointers and not the contents: a rebuild from the same seed would look
    // the same but would have lost its baked buffer.
    EXPECT_EQ(get("n", 0, 0, 100, 200, u).pObj, a.pObj);
    // Once a record exists, the length is the real one in pixels, up to the tip of the branch that
    // ends last.
    EXPECT_NEAR(N(Script(st::vnl_Script_tree_hypha_length, Text("n"))), M(a, "main_len") * M(a, "total"), 1e-9);
    // Keys print non-whole numbers with two decimals: 100.004 and 100.001 share one.
    const vnl::Local k1 = get("k", 0, 0, 100.004, 200, u);
    EXPECT_EQ(get("k", 0, 0, 100.001, 200, u).pObj, k1.pObj);
    // A whole number is printed without decimals, so 100 and 100.00 are different keys, although
    // 100.001 is closer to 100 than to 100.004.
    EXPECT_NE(get("k", 0, 0, 100, 200, u).pObj, k1.pObj);
    // A moved end point deletes the old baked buffer once and tells the old record.
    const vnl::Local old = get("m", 0, 0, 50, 50, u);
    // A real but empty buffer put into the record by hand, so that the cache has something to
    // delete without a drawing first.
    const vnl::Local buf = B("vertex_create_buffer");
    B("variable_struct_set", old, Text("vbuf"), buf);
    {
        // The recorder lives in its own scope, so it counts just the deletions caused by the two
        // moves below.
        BuiltinRecorder r({"vertex_delete_buffer"});
        const vnl::Local fresh = get("m", 0, 0, 60, 50, u);
        EXPECT_NE(fresh.pObj, old.pObj);
        ASSERT_EQ(r.Calls().size(), 1u);
        // Code may still hold the old record after the cache has replaced it. Setting it back to
        // unbaked keeps such a holder from submitting a buffer that is gone.
        EXPECT_EQ(M(old, "vbuf"), -1);
        get("m", 0, 0, 70, 50, u);
        EXPECT_EQ(r.Calls().size(), 1u) << "an unbaked record deletes nothing";
    }
    // A bend point added or removed rebuilds; two ids at one place keep their own.
    vnl::Local bend = Script(st::vnl_Script_tree_bend_point, 30, 10, 0, 0, 0, 0, 0);
    const vnl::Local plain = get("b", 0, 0, 100, 0, u);
    const vnl::Local bent = get("b", 0, 0, 100, 0, bend);
    EXPECT_NE(bent.pObj, plain.pObj);
    EXPECT_EQ(get("b", 0, 0, 100, 0, bend).pObj, bent.pObj);
    // One id keeps one record at a time, so going back to the unbent link builds anew and does not
    // bring the earlier plain record back.
    EXPECT_NE(get("b", 0, 0, 100, 0, u).pObj, bent.pObj);
    const vnl::Local other = get("c", 0, 0, 100, 0, u);
    EXPECT_NE(other.pObj, get("b", 0, 0, 100, 0, u).pObj);
    // A width change rebuilds every entry.
    const vnl::Local before = get("n", 0, 0, 100, 200, u);
    B("variable_struct_set", vnl::Local(*Global("visual")), Text("tree_hypha_width"), 7);
    EXPECT_NE(get("n", 0, 0, 100, 200, u).pObj, before.pObj);
}

// Drawing with a fixture hypha: branches of cells {x, y, w, d}.
TEST_F(SkillTreeTest, HyphaDrawGrownAndGrowing) {
    // Builds the structs by hand instead of through tree_hypha_build, so the vertex counts below
    // follow from the fixture and not from a seed.
    auto cell = [&](double x, double y, double w, double d) {
        vnl::Local c = B("@@NewVNLObject@@");
        for (const auto& [k, v] : {std::pair{"x", x}, {"y", y}, {"w", w}, {"d", d}}) B("variable_struct_set", c, Text(k), v);
        return c;
    };
    // One cell for each entry of ds, side by side along x and 3 wide. The entries must rise, as in
    // a real branch, since growth shows the cells up to a limit.
    auto branch = [&](double start, double span, const std::vector<double>& ds) {
        vnl::Local b = B("@@NewVNLObject@@");
        vnl::Local cells = B("array_create", 0);
        for (size_t i = 0; i < ds.size(); ++i) B("array_push", cells, cell(double(i), 0, 3, ds[i]));
        B("variable_struct_set", b, Text("cells"), cells);
        B("variable_struct_set", b, Text("start"), start);
        B("variable_struct_set", b, Text("span"), span);
        return b;
    };
    // Holds just the members the drawing needs. The -1 marks it as unbaked, so the first fully
    // grown draw has to bake it when a vertex format is there.
    auto hypha = [&](std::vector<vnl::Local> branches, double total) {
        vnl::Local h = B("@@NewVNLObject@@");
        vnl::Local list = B("array_create", 0);
        for (const vnl::Local& b : branches) B("array_push", list, b);
        B("variable_struct_set", h, Text("branches"), list);
        B("variable_struct_set", h, Text("vbuf"), -1);
        B("variable_struct_set", h, Text("total"), total);
        return h;
    };
    // The quad: w 5 at (10, 20) spans 8 ... 13, w 1 spans 10 ... 11, in the
    // order (x0, y0) (x1, y0) (x0, y1) (x1, y0) (x1, y1) (x0, y1).
    {
        BuiltinRecorder r({"draw_vertex_color"});
        B("draw_primitive_begin", 4);
        Script(st::vnl_Script_tree_hypha_cell_quad, cell(10, 20, 5, 0), 255);
        Script(st::vnl_Script_tree_hypha_cell_quad, cell(10, 20, 1, 0), 255);
        B("draw_primitive_end");
        ASSERT_EQ(r.Calls().size(), 12u);
        // A square starts half its width, rounded down, before the cell: 10 - 2 = 8, and 8 + 5 =
        // 13. Width 1 takes nothing off and covers the single pixel. The six corners make two
        // triangles that share a diagonal.
        const double want[2][6][2] = {{{8, 18}, {13, 18}, {8, 23}, {13, 18}, {13, 23}, {8, 23}},
                                      {{10, 20}, {11, 20}, {10, 21}, {11, 20}, {11, 21}, {10, 21}}};
        for (int q = 0; q < 2; ++q) {
            for (int k = 0; k < 6; ++k) {
                const BuiltinCall& c = r.Calls()[size_t(q * 6 + k)];
                EXPECT_EQ(c.numbers[0], want[q][k][0]) << q << " " << k;
                EXPECT_EQ(c.numbers[1], want[q][k][1]) << q << " " << k;
                EXPECT_EQ(c.numbers[2], 255);
                EXPECT_EQ(c.numbers[3], 1);
            }
        }
    }
    // Created after the block above has closed its own recorder, so the quad test's vertices are
    // not counted here.
    BuiltinRecorder r({"draw_primitive_begin", "draw_primitive_end", "draw_vertex_color", "vertex_create_buffer",
                       "vertex_freeze", "vertex_submit", "matrix_set"});
    const vnl::Local before = B("matrix_get", 2);
    // Compares the 16 entries exactly. The drawing moves and scales the hypha through the matrix,
    // and one that is not put back would shift everything drawn afterwards.
    auto sameMatrix = [&] {
        const vnl::Local now = B("matrix_get", 2);
        for (int i = 0; i < 16; ++i) {
            if (N(vnl::Item(now, i)) != N(vnl::Item(before, i))) return false;
        }
        return true;
    };
    // Progress 0: one empty primitive, the matrix set and put back.
    const vnl::Local h = hypha({branch(0, 1, {0, 0.2, 0.4, 0.6, 0.8}), branch(0.5, 0.7, {0, 0.1, 0.2, 0.5})}, 1.2);
    Script(st::vnl_Script_tree_hypha_draw, h, 40, 30, 2, 255, 0);
    EXPECT_EQ(r.Names(), (std::vector<std::string>{"matrix_set", "draw_primitive_begin", "draw_primitive_end", "matrix_set"}));
    EXPECT_TRUE(sameMatrix());
    // Progress 0.5 of total 1.2: reach 0.6; the main branch to d 0.6 (4
    // cells), the side branch to t = 0.1 / 0.7 (2 cells).
    r.Clear();
    Script(st::vnl_Script_tree_hypha_draw, h, 40, 30, 2, 255, 0.5);
    // The limit itself is included, so the cell at 0.6 is drawn. The side branch is at 0.1 / 0.7,
    // about 0.143, so its cells at 0 and 0.1 show and the one at 0.2 does not: 6 cells, 36
    // vertices.
    EXPECT_EQ(Of(r, "draw_vertex_color").size(), 6u * (4 + 2));
    const BuiltinCall& set = r.Calls()[0];
    EXPECT_EQ(set.name, "matrix_set");
    EXPECT_TRUE(sameMatrix());
    // Without the controller's vertex format a grown hypha draws as
    // primitives of at most 600 vertices: 150 cells -> 600 and 300.
    r.Clear();
    // Each cell has the value 0, so the whole set is visible and the split depends on the count
    // alone: 100 cells fill one primitive and 50 are left for the next.
    std::vector<double> many(150, 0.0);
    Script(st::vnl_Script_tree_hypha_draw, hypha({branch(0, 1, many)}, 1), 0, 0, 1, 255, 1);
    std::vector<int> sizes;
    int run = 0;
    for (const BuiltinCall& c : r.Calls()) {
        if (c.name == "draw_vertex_color") ++run;
        // A count is stored each time a primitive ends and then starts again at 0, so the list
        // shows the size of each primitive in order.
        if (c.name == "draw_primitive_end") sizes.push_back(run), run = 0;
    }
    EXPECT_EQ(sizes, (std::vector<int>{600, 300}));
    // With it: baked once (six vertices a cell), then only submitted.
    B("vertex_format_begin");
    B("vertex_format_add_position");
    B("vertex_format_add_colour");
    // The draw script looks the format up under this global name. A format must be begun, filled
    // and ended in this order, and its position and colour must match what is written for each
    // vertex.
    B("variable_global_set", Text("myc_vformat"), B("vertex_format_end"));
    r.Clear();
    Script(st::vnl_Script_tree_hypha_draw, h, 40, 30, 2, 255, 1);
    // 0.999995 counts as fully grown under the scripts' tolerant comparison, so it takes the baked
    // path and does not rebuild the vertices for a difference no one can see.
    Script(st::vnl_Script_tree_hypha_draw, h, 40, 30, 2, 255, 0.999995);
    EXPECT_EQ(Of(r, "vertex_create_buffer").size(), 1u);
    EXPECT_EQ(Of(r, "vertex_freeze").size(), 1u);
    EXPECT_EQ(Of(r, "vertex_submit").size(), 2u);
    EXPECT_TRUE(Of(r, "draw_vertex_color").empty());
    EXPECT_TRUE(sameMatrix());
    const vnl::Local vbuf = vnl::Local(*h.pObj->FindVariable("vbuf"));
    // The buffer holds the whole hypha, 9 cells with 54 vertices, since it is baked when growth is
    // complete and serves each later draw.
    EXPECT_EQ(N(B("vertex_get_number", vbuf)), 6 * (5 + 4));
    // An empty hypha bakes and submits without raising.
    Script(st::vnl_Script_tree_hypha_draw, hypha({}, 1), 0, 0, 1, 255, 1);
    EXPECT_EQ(Of(r, "vertex_submit").size(), 3u);
    // Mended: a record the cache replaced no longer holds its deleted buffer.
    const vnl::Local old = Script(st::vnl_Script_tree_hypha_get, Text("z"), 0, 0, 0, 100, vnl::Local());
    // Bakes the cached record, so that the replacement below has a live buffer to delete.
    Script(st::vnl_Script_tree_hypha_draw, old, 0, 0, 1, 255, 1);
    EXPECT_GE(N(vnl::Local(*old.pObj->FindVariable("vbuf"))), 0);
    Script(st::vnl_Script_tree_hypha_get, Text("z"), 0, 0, 0, 120, vnl::Local());
    EXPECT_EQ(M(old, "vbuf"), -1);
    // The old record is unbaked again, so drawing it must work without its former buffer. An error
    // raised here would reach the console and fail the test in TearDown.
    Script(st::vnl_Script_tree_hypha_draw, old, 0, 0, 1, 255, 1);
}

TEST_F(SkillTreeTest, GlobalCodeBindsTheTwentyOneNames) {
    const char* names[] = {"tree_seed",         "tree_strand_point", "tree_noise",       "tree_strand_path",
                           "tree_draw_hair",    "tree_draw_strand",  "tree_draw_glow",   "tree_draw_level_ring",
                           "tree_icon_box",     "tree_icon_scale",   "tree_draw_icon",   "tree_draw_guide",
                           "tree_bend_point",   "tree_hypha_walk",   "tree_hypha_cells", "tree_hypha_build",
                           "tree_hypha_get",    "tree_hypha_length", "tree_hypha_cell_quad", "tree_hypha_draw",
                           "tree_draw_leaf_wrap"};
    for (const char* n : names) {
        // The tests above call the scripts directly by their C++ names; the game's own code finds
        // them through these globals. A missing binding would show up here and in none of the
        // direct calls.
        const RValue* v = Global(n);
        ASSERT_NE(v, nullptr) << n;
        EXPECT_EQ(RValue_Kind(v), VALUE_OBJECT) << n << " is a method";
    }
}

}  // namespace
