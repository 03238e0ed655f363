// The logo model: glyph table, noise and text seed, pen paths, pen width
// and reach, strand growth, seed points, outline and the whole build.
#include "tests/game/Logo/LogoFixture.h"

namespace {

using namespace logo_test;
using namespace scr_logo;

// Tolerance for values that should differ from the expected one by rounding alone. Checks against
// decimals cut to a few digits carry their own wider tolerance, and EXPECT_EQ demands the exact
// double.
constexpr double kEps = 1e-9;

TEST_F(LogoTest, GlyphTableHoldsTheTwentySixLettersAndNothingElse) {
    const RValue& glyphs = *Global("logo_glyphs");
    ASSERT_EQ(RValue_Kind(&glyphs), VALUE_OBJECT);
    EXPECT_EQ(N(Builtin("variable_struct_names_count", glyphs)), 26);
    // The narrowest width starts above every glyph's width, so the first letter replaces it. Both
    // comparisons below are strict: on equal widths the earlier letter keeps its name.
    double strokes = 0, widest = 0, narrowest = 9;
    std::string wide, narrow;
    for (char c = 'A'; c <= 'Z'; ++c) {
        const std::string name(1, c);
        const vnl::Local g = Builtin("variable_struct_get", glyphs, Text(name.c_str()));
        ASSERT_EQ(RValue_Kind(&g), VALUE_OBJECT) << name;
        const vnl::Local s = M(g, "s");
        strokes += Len(s);
        for (double k = 0; k < Len(s); ++k) EXPECT_GE(Len(At(s, k)), 2) << name;
        const double w = F(g, "w");
        if (w > widest) widest = w, wide = name;
        if (w < narrowest) narrowest = w, narrow = name;
    }
    EXPECT_EQ(strokes, 48);
    EXPECT_EQ(wide, "W");
    EXPECT_EQ(narrow, "I");
    // O is a closed stroke: its last point repeats the first exactly, so the pair is compared
    // without tolerance.
    const vnl::Local o = At(M(Builtin("variable_struct_get", glyphs, Text("O")), "s"), 0);
    EXPECT_EQ(P(o, 0), P(o, Len(o) - 1));
    EXPECT_EQ(Len(At(M(Builtin("variable_struct_get", glyphs, Text("G")), "s"), 0)), 8);
    const vnl::Local q = At(M(Builtin("variable_struct_get", glyphs, Text("Q")), "s"), 1);
    EXPECT_EQ(P(q, 1), (std::pair<double, double>{1.0, 1.08}));
    // The keys are capital letters only; a blank, a digit or a small letter reads as undefined
    // instead of failing.
    for (const char* missing : {" ", "1", "a"}) {
        const vnl::Local g = Builtin("variable_struct_get", glyphs, Text(missing));
        EXPECT_EQ(RValue_Kind(&g), VALUE_UNDEFINED) << missing;
    }
}

TEST_F(LogoTest, NoiseAndTextSeedGiveTheirKnownValues) {
    struct {
        double key, channel, want;
    } noise[] = {{0, 0, 0}, {1, 0, 0.9217}, {0, 1, 0.1829}, {1, 1, 0.2599}, {-3, 2.5, 0.2531}};
    // The wanted values are rounded to four decimals, hence half of the last digit as tolerance.
    // The last case covers a negative key and a channel between two integers.
    for (const auto& c : noise) {
        EXPECT_NEAR(N(Run(vnl_Script_logo_noise, c.key, c.channel)), c.want, 0.00005) << c.key << "," << c.channel;
    }
    struct {
        const char* text;
        double want;
    } seeds[] = {{"", 7}, {"A", 282}, {"AB", 8808}, {"ABC", 73133}, {"A B", 72078}};
    // The values fit a rolling sum that starts at 7, multiplies by 31, adds the character code and
    // wraps at 99991. "A" is 7 * 31 + 65 = 282, "AB" is 282 * 31 + 66 = 8808, and "ABC" is 273115
    // - 2 * 99991 = 73133. A blank counts as a character too, so "A B" differs from "AB".
    for (const auto& c : seeds) EXPECT_EQ(N(Run(vnl_Script_logo_text_seed, Text(c.text))), c.want) << c.text;
}

TEST_F(LogoTest, PathSamplesClampAndTakeTheEarlierLegAtACorner) {
    const vnl::Local line = Path({{0, 0}, {3, 4}});
    EXPECT_EQ(F(line, "total"), 5);
    EXPECT_EQ(F(line, "letter"), 0);
    EXPECT_EQ(F(line, "tip_start"), 1);
    EXPECT_EQ(F(line, "tip_end"), 1);
    // Legs of 4 and 3 make a total of 7, and t is a share of that length: 0.8 lies 5.6 along,
    // which is the whole first leg and 1.6 down the second. At 4/7 both legs hold the point, and
    // the heading 0 shows that the first one answers.
    const vnl::Local l = Path({{0, 0}, {4, 0}, {4, 3}});
    const vnl::Local same = Path({{2, 2}, {2, 2}});
    const vnl::Local one = Path({{5, 6}});
    struct {
        const char* what;
        // A reference to one of the paths above, which must therefore outlive the table.
        const vnl::Local& path;
        double t, x, y, dir;
    } cases[] = {
        {"line middle", line, 0.5, 1.5, 2, 306.8699},
        {"before the start", line, -1, 0, 0, 306.8699},
        {"past the end", line, 2, 3, 4, 306.8699},
        {"L first leg", l, 0.5, 3.5, 0, 0},
        {"L second leg", l, 0.8, 4, 1.6, 270},
        {"L corner", l, 4.0 / 7, 4, 0, 0},
        {"coincident points", same, 0.7, 2, 2, 0},
        {"one point", one, 0.3, 5, 6, 90},
    };
    // Headings are in degrees, anticlockwise, while y grows downwards: down is 270, and the line
    // to (3, 4) is 360 - 53.13 = 306.87.
    for (const auto& c : cases) {
        const vnl::Local s = Run(vnl_Script_logo_path_at, c.path, c.t);
        EXPECT_NEAR(F(s, "x"), c.x, 1e-6) << c.what;
        EXPECT_NEAR(F(s, "y"), c.y, 1e-6) << c.what;
        EXPECT_NEAR(F(s, "dir"), c.dir, 0.001) << c.what;
    }
    // Coincident points have no length, yet the total is held at 0.0001, so a share of the total
    // can still be computed.
    EXPECT_NEAR(F(same, "total"), 0.0001, kEps);
    EXPECT_EQ(F(l, "total"), 7);
}

TEST_F(LogoTest, NearestPointKeepsTheEarlierLegOnTies) {
    const vnl::Local l = Path({{0, 0}, {4, 0}, {4, 3}});
    // The start and the end share the point (0, 0), so t 0 and t 1 are equally near there; the
    // case below expects 0.
    const vnl::Local closed = Path({{0, 0}, {1, 1}, {2, 0}, {0, 0}});
    struct {
        const char* what;
        const vnl::Local& path;
        double x, y, t, dist;
    } cases[] = {
        {"below the first leg", l, 2, 1, 2.0 / 7, 1},
        {"as near to both legs", l, 3, 1, 3.0 / 7, 1},
        {"on the path", l, 4, 2, 6.0 / 7, 0},
        {"past the end", l, 4, 5, 1, 2},
        {"the closing point", closed, 0, 0, 0, 0},
    };
    // The point (3, 1) is 1 away from (3, 0) on the first leg, at t 3/7, and 1 away from (4, 1) on
    // the second, at t 5/7; the earlier one is kept. Past the end the result clamps to (4, 3), so
    // (4, 5) gives t 1 and distance 2.
    for (const auto& c : cases) {
        const vnl::Local h = Run(vnl_Script_logo_path_nearest, c.path, c.x, c.y);
        EXPECT_NEAR(F(h, "t"), c.t, 1e-6) << c.what;
        EXPECT_NEAR(F(h, "dist"), c.dist, 1e-6) << c.what;
    }
    const vnl::Local one = Run(vnl_Script_logo_path_nearest, Path({{1, 1}}), 0, 0);
    EXPECT_EQ(F(one, "t"), 0);
    // A path of one point has no leg to measure, so the result is a distance too large to win any
    // comparison. The anchor test below relies on this.
    EXPECT_EQ(F(one, "dist"), 999999);
}

// The nib lies at 40 degrees. Along it (40, 220) the stroke is thinnest, 0.07 of half the nib;
// across it (130, 310) it has the full half, 0.105 / 2 = 0.0525. Between them the width follows
// the sine of the angle to the nib: heading 0 gives about 0.0525 * sin 40 = 0.0337.
TEST_F(LogoTest, PenHalfWidthFollowsTheNibAngle) {
    struct {
        double dir, want;
    } cases[] = {{40, 0.003675}, {220, 0.003675}, {130, 0.0525}, {310, 0.0525}, {0, 0.033750}, {90, 0.040220}};
    for (const auto& c : cases) {
        const double r = c.dir * vnl::kPi / 180;
        // The sine is negated because y grows downwards while headings turn anticlockwise.
        const vnl::Local p = Path({{0, 0}, {std::cos(r), -std::sin(r)}});
        EXPECT_NEAR(N(Run(vnl_Script_logo_half_width, p, 0.5)), c.want, 0.00001) << c.dir;
    }
}

TEST_F(LogoTest, ReachFavoursDripsInTheMiddleAndWingsAtTheEnds) {
    struct {
        double dir, side, want;
    } cases[] = {{270, 0, 1.54}, {90, 0, 0.24}, {35, 1, 2.6045}, {145, -1, 2.6045}, {35, -1, 0.4045}, {270, 1, 0.955}};
    // Side runs from -1 at the left end to 1 at the right. Headings 35 and 145 mirror each other,
    // so each is long at its own end (2.6045), while 35 at the left end drops to 0.4045. Straight
    // down is longer in the middle (1.54) than at an end (0.955).
    for (const auto& c : cases) {
        EXPECT_NEAR(N(Run(vnl_Script_logo_reach, c.dir, c.side)), c.want, 0.0001) << c.dir << "," << c.side;
    }
    // A side a hair below 0 is still the right half: its wing points to 35.
    EXPECT_EQ(N(Run(vnl_Script_logo_reach, 35, -0.000005)), N(Run(vnl_Script_logo_reach, 35, 0.000005)));
    EXPECT_LT(N(Run(vnl_Script_logo_reach, 145, -0.000005)), N(Run(vnl_Script_logo_reach, 35, -0.000005)));
}

TEST_F(LogoTest, StretchPushBladeAndAnchor) {
    vnl::Local m = Model();
    // A new model's box is all zeros and only ever widens, so it keeps the origin: x2 and y2 stay
    // 0 here. The second point lies inside the box and changes nothing.
    Run(vnl_Script_logo_stretch, m, -1, -2);
    Run(vnl_Script_logo_stretch, m, -0.5, -1);
    EXPECT_EQ((std::vector<double>{F(m, "x1"), F(m, "y1"), F(m, "x2"), F(m, "y2")}), (std::vector<double>{-1, -2, 0, 0}));
    // A blade without points is still stored, but has nothing to widen the box with.
    Run(vnl_Script_logo_push_blade, m, vnl::Array(Self()), 0.1, 0.05, 1, 2);
    Run(vnl_Script_logo_push_blade, m, Points({{3, 1}}), 0.1, 0.05, 1, 2);
    EXPECT_EQ(Len(M(m, "blades")), 2);
    EXPECT_EQ(F(m, "x2"), 3);
    const vnl::Local b = At(M(m, "blades"), 1);
    EXPECT_EQ((std::vector<double>{F(b, "width"), F(b, "root"), F(b, "birth"), F(b, "span")}),
              (std::vector<double>{0.1, 0.05, 1, 2}));

    // No strokes: the query point with half the nib.
    vnl::Local a = Run(vnl_Script_logo_anchor, m, 2, 1);
    EXPECT_EQ((std::vector<double>{F(a, "x"), F(a, "y"), F(a, "half")}), (std::vector<double>{2, 1, 0.0525}));
    // Two strokes as near: the first wins; a single point never anchors.
    Builtin("array_push", M(m, "ribbons"), Path({{7, 7}}));
    // The array read through M is the model's own, so pushing to it adds a stroke to the model.
    Builtin("array_push", M(m, "ribbons"), Path({{0, 0}, {4, 0}}));
    // The query point (2, 1) is 1 away from this stroke and from the one before. The wider nib
    // tells them apart: a half width of 0.03375 can only come from the 0.105 nib.
    Builtin("array_push", M(m, "ribbons"), Path({{0, 2}, {4, 2}}, 0.5));
    a = Run(vnl_Script_logo_anchor, m, 2, 1);
    EXPECT_NEAR(F(a, "x"), 2, kEps);
    EXPECT_NEAR(F(a, "y"), 0, kEps);
    EXPECT_NEAR(F(a, "half"), 0.03375, 0.00001);
}

class LogoGrowthTest : public LogoTest {
protected:
    // Points of each blade in the order the blades were pushed, which shows the order of growth. A
    // strand of n segments has n + 1 points.
    std::vector<double> PointCounts(const RValue& m) {
        std::vector<double> out;
        const vnl::Local blades = M(m, "blades");
        for (double i = 0; i < Len(blades); ++i) out.push_back(Len(M(At(blades, i), "pts")));
        return out;
    }
    // Birth times in the same order, rounded to two decimals so that sums of delays compare
    // exactly with literals.
    std::vector<double> Births(const RValue& m) {
        std::vector<double> out;
        const vnl::Local blades = M(m, "blades");
        for (double i = 0; i < Len(blades); ++i) out.push_back(std::round(F(At(blades, i), "birth") * 100) / 100);
        return out;
    }
    // Grows from the origin, heading up, with the remaining shape arguments fixed, so that a test
    // varies only what it is about. The same key gives the same strand again.
    void Strand(const RValue& m, double reach, double width, double depth, double forks, double segments,
                double key = 5) {
        Run(vnl_Script_logo_grow_strand, m, 0, 0, 90, reach, width, 0.02, 3, 0, depth, forks, 0.55, 0.6, segments, key);
    }
};

TEST_F(LogoGrowthTest, PresetsAndTheDepthFirstOrder) {
    vnl::Local thorn = Model();
    Run(vnl_Script_logo_grow_thorn, thorn, 0, 0, 90, 1, 0.1, 0.05, 6, 0, 3);
    // One fork a level, each with three segments fewer than its parent: 12, 9 and 6.
    EXPECT_EQ(PointCounts(thorn), (std::vector<double>{13, 10, 7}));
    vnl::Local web = Model();
    Run(vnl_Script_logo_grow_web, web, 0, 0, 90, 4, 1, 0.05, 6, 0, 3);
    const std::vector<double> counts = PointCounts(web);
    // Stops the test here on a wrong count, since counts[0] is read next.
    ASSERT_EQ(counts.size(), 31u);
    EXPECT_EQ(counts[0], 7);
    // Six segments less three would be 3, but the forks keep 4 at each deeper level, hence 5
    // points.
    for (size_t i = 1; i < counts.size(); ++i) EXPECT_EQ(counts[i], 5) << i;
    // Depth 2, two forks: parent, child 0 with its two, child 1 with its two.
    vnl::Local tree = Model();
    Strand(tree, 1, 0.1, 2, 2, 12);
    // Each level is born 0.18 after its parent, and 1 + 2 + 4 strands make seven. Growing level by
    // level would list both 0.18 births before the first 0.36.
    EXPECT_EQ(Births(tree), (std::vector<double>{0, 0.18, 0.36, 0.36, 0.18, 0.36, 0.36}));
    EXPECT_EQ(PointCounts(tree), (std::vector<double>{13, 10, 7, 7, 10, 7, 7}));
    // Every fork starts on one of the parent's inner points.
    const vnl::Local parent = M(At(M(tree, "blades"), 0), "pts");
    // In depth-first order child 0 is blade 1, its own two forks are 2 and 3, and child 1 is blade
    // 4. The root must equal a stored point of the parent exactly, and neither of the parent's
    // ends counts.
    for (double b : {1.0, 4.0}) {
        const std::pair<double, double> root = P(M(At(M(tree, "blades"), b), "pts"), 0);
        bool inner = false;
        for (double i = 1; i < Len(parent) - 1; ++i) inner = inner || P(parent, i) == root;
        EXPECT_TRUE(inner) << b;
    }
}

TEST_F(LogoGrowthTest, TooSmallOrFullGrowsNothingAndTheSameArgumentsRepeat) {
    struct {
        const char* what;
        double reach, width;
    } small[] = {{"short", 0.01, 0.1}, {"narrow", 1, 0.001}};
    // Each case fails on one measure while the other is large enough. Depth 3 with two forks is
    // asked for, so an empty list shows that no fork grew either.
    for (const auto& c : small) {
        vnl::Local m = Model();
        Strand(m, c.reach, c.width, 3, 2, 12);
        EXPECT_EQ(Len(M(m, "blades")), 0) << c.what;
    }
    // Two free slots under the limit: the web strand and its first child.
    Tune("logo_max_blades", 5);
    vnl::Local m = Model();
    // Blades without points take up slots too, leaving two of the five free.
    for (int i = 0; i < 3; ++i) Run(vnl_Script_logo_push_blade, m, vnl::Array(Self()), 0.1, 0.05, 0, 1);
    Run(vnl_Script_logo_grow_web, m, 0, 0, 90, 2, 0.2, 0.05, 6, 0, 3);
    EXPECT_EQ(PointCounts(m), (std::vector<double>{0, 0, 0, 7, 5}));
    // The last slot went to a fork, born one delay of 0.18 after its parent.
    EXPECT_NEAR(F(At(M(m, "blades"), 4), "birth"), 0.18, kEps);

    // Without jitter and curl the strand is straight, in equal steps.
    Tune("logo_strand_jitter", 0);
    vnl::Local straight = Model();
    // Heading 0 with a reach of 0.8 in 8 segments gives steps of 0.1 to the right of (1, 1), with
    // y unchanged.
    Run(vnl_Script_logo_grow_strand, straight, 1, 1, 0, 0.8, 0.1, 0.02, 0, 0, 0, 0, 0.5, 0.5, 8, 1);
    const vnl::Local pts = M(At(M(straight, "blades"), 0), "pts");
    for (double i = 0; i < 9; ++i) {
        EXPECT_NEAR(P(pts, i).first, 1 + 0.1 * i, 1e-5) << i;
        EXPECT_NEAR(P(pts, i).second, 1, 1e-5) << i;
    }

    // The values tuned above last for the whole test. Without jitter the repeat below would prove
    // little, and a limit of 5 would cut the seven strands.
    Tune("logo_strand_jitter", 1.5);
    Tune("logo_max_blades", 3000);
    vnl::Local a = Model(), b = Model();
    Strand(a, 1, 0.1, 2, 2, 12);
    Strand(b, 1, 0.1, 2, 2, 12);
    const vnl::Local ba = M(a, "blades"), bb = M(b, "blades");
    // The loop takes its bound from the first list and reads both, so unequal lengths must stop
    // the test.
    ASSERT_EQ(Len(ba), Len(bb));
    for (double i = 0; i < Len(ba); ++i) {
        const vnl::Local pa = M(At(ba, i), "pts"), pb = M(At(bb, i), "pts");
        for (double k = 0; k < Len(pa); ++k) EXPECT_EQ(P(pa, k), P(pb, k));
    }
}

TEST_F(LogoTest, SeedPointsAreFreeTipsAndSharpCornersWithLongLegs) {
    vnl::Local bend = Path({{0, 0}, {0, 1}, {1, 1}});
    // A new path has both ends marked as free tips; clearing them leaves only corners as seed
    // points.
    Builtin("variable_struct_set", bend, Text("tip_start"), vnl::Bool(false));
    Builtin("variable_struct_set", bend, Text("tip_end"), vnl::Bool(false));
    vnl::Local seeds = Run(vnl_Script_logo_seed_points, bend);
    ASSERT_EQ(Len(seeds), 1);
    const vnl::Local c = At(seeds, 0);
    EXPECT_EQ((std::vector<double>{F(c, "x"), F(c, "y"), F(c, "t")}), (std::vector<double>{0, 1, 0.5}));
    // The path goes down and then right, so the corner points away from both legs: halfway between
    // 270 and 180.
    EXPECT_NEAR(F(c, "dir"), 225, 0.001);

    const vnl::Local line = Path({{0, 0}, {2, 0}});
    seeds = Run(vnl_Script_logo_seed_points, line);
    ASSERT_EQ(Len(seeds), 2);
    // The start comes first and points back out of the stroke, against its direction; the end
    // points onwards.
    EXPECT_EQ(F(At(seeds, 0), "t"), 0);
    EXPECT_NEAR(F(At(seeds, 0), "dir"), 180, 0.001);
    EXPECT_EQ(F(At(seeds, 1), "t"), 1);
    EXPECT_NEAR(F(At(seeds, 1), "dir"), 0, 0.001);

    struct {
        double turn;
        size_t corners;
    } turns[] = {{75, 1}, {60, 0}, {120, 1}};
    // The limit lies between 60 and 75 degrees of turn. Both legs are 1 long, half of the total
    // each, so the rule on short legs plays no part here.
    for (const auto& t : turns) {
        const double r = -t.turn * vnl::kPi / 180;  // a clockwise turn on screen from heading 0
        vnl::Local p = Path({{0, 0}, {1, 0}, {1 + std::cos(r), -std::sin(r)}});
        Builtin("variable_struct_set", p, Text("tip_start"), vnl::Bool(false));
        Builtin("variable_struct_set", p, Text("tip_end"), vnl::Bool(false));
        EXPECT_EQ(Len(Run(vnl_Script_logo_seed_points, p)), t.corners) << t.turn;
    }
    // A corner whose short leg is under 0.22 of the total is no seed point.
    vnl::Local shortLeg = Path({{0, 0}, {4, 0}, {4, 0.5}});
    Builtin("variable_struct_set", shortLeg, Text("tip_start"), vnl::Bool(false));
    Builtin("variable_struct_set", shortLeg, Text("tip_end"), vnl::Bool(false));
    // The turn of 90 degrees is sharp enough, but the second leg is only 0.5 / 4.5 = 0.11 of the
    // total.
    EXPECT_EQ(Len(Run(vnl_Script_logo_seed_points, shortLeg)), 0);
}

TEST_F(LogoTest, OutlineColumnsTakeTheSamplesByTheirCentreX) {
    vnl::Local m = Model();
    // The columns divide the width from letter_x1 to letter_x2. The ribbon is pushed by hand,
    // which leaves these at 0, so the right edge is set here: ten columns of 0.1 with centres at
    // 0.05, 0.15 and so on.
    Builtin("variable_struct_set", m, Text("letter_x2"), vnl::Local(1));
    Builtin("array_push", M(m, "ribbons"), Path({{0, 0}, {1, 0}}));
    const vnl::Local cols = Run(vnl_Script_logo_outline, m, 10);
    ASSERT_EQ(Len(cols), 10);
    const double h = N(Run(vnl_Script_logo_half_width, At(M(m, "ribbons"), 0), 0.5));
    for (double c = 0; c < 10; ++c) {
        const vnl::Local oc = At(cols, c);
        EXPECT_NEAR(F(oc, "x"), 0.05 + 0.1 * c, kEps);
        EXPECT_EQ(F(oc, "has"), 1) << c;
        EXPECT_NEAR(F(oc, "top"), -h, kEps);
        EXPECT_NEAR(F(oc, "bottom"), h, kEps);
    }
    // A vertical ribbon exactly at letter_x2 falls into the last of 22 columns.
    vnl::Local edge = Model();
    Builtin("variable_struct_set", edge, Text("letter_x2"), vnl::Local(1));
    Builtin("array_push", M(edge, "ribbons"), Path({{1, 0}, {1, 1}}));
    const vnl::Local wide = Run(vnl_Script_logo_outline, edge, 22);
    ASSERT_EQ(Len(wide), 22);
    // At x 1 the plain column number is 1 * 22 = 22, one past the end, so it must be held at 21.
    for (double c = 0; c < 22; ++c) EXPECT_EQ(F(At(wide, c), "has"), c == 21 ? 1 : 0) << c;
    // An empty column keeps its starting extremes, with top below bottom; "has" must be read
    // before either is used.
    EXPECT_EQ(F(At(wide, 0), "top"), 9999);
    EXPECT_EQ(F(At(wide, 0), "bottom"), -9999);
}

class LogoBuildTest : public LogoTest {
protected:
    // Left, top, right and bottom. Without a prefix this is the box around everything, blades
    // included; with "letter_" it covers the letters alone.
    std::vector<double> Box(const RValue& m, const char* prefix = "") {
        std::vector<double> out;
        for (const char* f : {"x1", "y1", "x2", "y2"}) out.push_back(F(m, (std::string(prefix) + f).c_str()));
        return out;
    }
    // The ribbons' points, nibs, letters and tips, as text for comparison.
    std::string Ribbons(const RValue& m) {
        std::string out;
        const vnl::Local r = M(m, "ribbons");
        for (double i = 0; i < Len(r); ++i) {
            const vnl::Local p = At(r, i);
            char buf[128];
            std::snprintf(buf, sizeof buf, "[%g %g %d%d]", F(p, "nib"), F(p, "letter"), int(F(p, "tip_start")),
                          int(F(p, "tip_end")));
            out += buf;
            const vnl::Local pts = M(p, "pts");
            for (double k = 0; k < Len(pts); ++k) {
                std::snprintf(buf, sizeof buf, "(%.6f %.6f)", P(pts, k).first, P(pts, k).second);
                out += buf;
            }
        }
        return out;
    }
};

TEST_F(LogoBuildTest, TheLetterAAsTheWorkedExample) {
    const vnl::Local m = Build("A", 1);
    EXPECT_EQ(F(m, "letters"), 1);
    EXPECT_EQ(F(m, "duration"), 3.5);
    const vnl::Local r = M(m, "ribbons");
    ASSERT_EQ(Len(r), 2);
    // Glyph x is scaled by 0.56 and glyph y is moved up by 0.5: the first foot at (0.05, 0.98)
    // becomes (0.028, 0.48). The crossbar has two points; its third entry here is filler that the
    // loop, bound by the ribbon's own length, does not read.
    const std::pair<double, double> want[2][3] = {{{0.028, 0.48}, {0.28, -0.47}, {0.532, 0.48}},
                                                  {{0.1232, 0.14}, {0.4368, 0.14}}};
    for (double i = 0; i < 2; ++i) {
        const vnl::Local p = At(r, i);
        EXPECT_NEAR(F(p, "nib"), 0.105, kEps);
        EXPECT_EQ(F(p, "letter"), 0);
        // The crossbar ends on the two legs, so neither of its ends is a free tip.
        EXPECT_EQ(F(p, "tip_start"), i == 0 ? 1 : 0);
        EXPECT_EQ(F(p, "tip_end"), i == 0 ? 1 : 0);
        const vnl::Local pts = M(p, "pts");
        for (double k = 0; k < Len(pts); ++k) {
            EXPECT_NEAR(P(pts, k).first, want[int(i)][int(k)].first, 1e-9);
            EXPECT_NEAR(P(pts, k).second, want[int(i)][int(k)].second, 1e-9);
        }
    }
    const std::vector<double> box = Box(m, "letter_");
    // The box follows the pen's points and takes no account of the nib's width.
    const std::vector<double> wantBox = {0.028, -0.47, 0.532, 0.48};
    for (size_t i = 0; i < 4; ++i) EXPECT_NEAR(box[i], wantBox[i], 1e-9) << i;
    EXPECT_GT(Len(M(m, "blades")), 0);
}

TEST_F(LogoBuildTest, NoLettersGivesTheModelAsMade) {
    // Blanks, digits and signs add no letter, so all three texts give the same result as an empty
    // one.
    for (const char* text : {"", "   ", "12!"}) {
        const vnl::Local m = Build(text, 3);
        EXPECT_EQ(F(m, "letters"), 0) << text;
        EXPECT_EQ(F(m, "duration"), 1) << text;
        EXPECT_EQ(Len(M(m, "ribbons")) + Len(M(m, "blades")), 0) << text;
        EXPECT_EQ(Box(m), (std::vector<double>{0, 0, 0, 0})) << text;
        EXPECT_EQ(Box(m, "letter_"), (std::vector<double>{0, 0, 0, 0})) << text;
    }
}

TEST_F(LogoBuildTest, TwoLettersAreLargerRaisedTiltedAndBridged) {
    const vnl::Local ab = Build("AB", 4);
    const vnl::Local r = M(ab, "ribbons");
    // Ribbons 0 and 1 are A's, 2 to 4 are B's, and the bridge comes last.
    ASSERT_EQ(Len(r), 2 + 3 + 1);
    // A's first point: size 1.4, turned by +8 degrees, raised by 0.24.
    const double co = std::cos(8 * vnl::kPi / 180), si = std::sin(8 * vnl::kPi / 180);
    const double px = 0.05 * 0.56 * 1.4, py = 0.48 * 1.4;
    const std::pair<double, double> a0 = P(M(At(r, 0), "pts"), 0);
    // With y downwards, an anticlockwise turn adds y * sin to x and takes x * sin from y. The
    // point (0.0392, 0.672) turns about the origin and is then raised to about (0.1323, 0.4200).
    EXPECT_NEAR(a0.first, px * co + py * si, 1e-9);
    EXPECT_NEAR(a0.second, -0.24 - px * si + py * co, 1e-9);
    EXPECT_NEAR(F(At(r, 0), "nib"), 0.147, 1e-9);
    EXPECT_NEAR(F(At(r, 2), "nib"), 0.147, 1e-9);
    EXPECT_EQ(F(At(r, 2), "letter"), 1);
    const vnl::Local bridge = At(r, 5);
    // The bridge carries the number of the letter it leads to, and both its ends rest on strokes,
    // so neither is free.
    EXPECT_EQ(F(bridge, "letter"), 1);
    EXPECT_EQ(F(bridge, "tip_start") + F(bridge, "tip_end"), 0);
    EXPECT_NEAR(F(bridge, "nib"), 0.084, 1e-9);
    // B's first point turned by -8 degrees about the pen.
    const double pen = 0.56 * 1.4 * 0.94;
    const double bx = 0.2 * 0.56 * 1.4, by = (0.02 - 0.5) * 1.4;
    const std::pair<double, double> b0 = P(M(At(r, 2), "pts"), 0);
    EXPECT_NEAR(b0.first, pen + bx * co - by * si, 1e-9);
    EXPECT_NEAR(b0.second, -0.24 + bx * si + by * co, 1e-9);

    // "A B": the same but B and the bridge's end moved by the gap.
    const vnl::Local spaced = Build("A B", 4);
    const vnl::Local rs = M(spaced, "ribbons");
    ASSERT_EQ(Len(rs), 6);
    EXPECT_EQ(P(M(At(rs, 0), "pts"), 0), a0);
    // The blank moves the pen by 0.3 but takes no letter number, so B is still letter 1.
    EXPECT_NEAR(P(M(At(rs, 2), "pts"), 0).first, b0.first + 0.3, 1e-9);
    EXPECT_EQ(F(At(rs, 2), "letter"), 1);
}

TEST_F(LogoBuildTest, SeedsChangeOnlyTheBladesAndTheOverallBox) {
    const vnl::Local a = Build("GROW", 10), again = Build("GROW", 10), next = Build("GROW", 11);
    EXPECT_EQ(Ribbons(a), Ribbons(again));
    EXPECT_EQ(Ribbons(a), Ribbons(next));
    EXPECT_EQ(Box(a, "letter_"), Box(next, "letter_"));
    EXPECT_EQ(F(a, "duration"), F(next, "duration"));
    EXPECT_EQ(Box(a), Box(again));
    EXPECT_NE(Box(a), Box(next));
    const vnl::Local ba = M(a, "blades"), bn = M(next, "blades");
    bool differ = Len(ba) != Len(bn);
    // Point 0 is where a strand is rooted, so point 1 is the first that growth can move. The loop
    // runs only if both lists are equally long, which keeps the index valid in both.
    for (double i = 0; !differ && i < Len(ba); ++i) differ = P(M(At(ba, i), "pts"), 1) != P(M(At(bn, i), "pts"), 1);
    EXPECT_TRUE(differ);
    // Every blade is born once the last letter is complete.
    const double T = 0.5 * F(a, "letters");
    for (double i = 0; i < Len(ba); ++i) EXPECT_GE(F(At(ba, i), "birth"), T + 0.4 - 1e-9) << i;
}

TEST_F(LogoBuildTest, FreeTipsOfTheKnownLetters) {
    struct {
        const char* letter;
        const char* tips;  // start and end of each stroke
    } cases[] = {{"A", "1100"}, {"H", "111100"}, {"I", "001111"}, {"O", "11"}, {"L", "1001"}};
    for (const auto& c : cases) {
        const vnl::Local r = M(Build(c.letter, 1), "ribbons");
        std::string tips;
        for (double i = 0; i < Len(r); ++i) {
            tips += F(At(r, i), "tip_start") ? '1' : '0';
            tips += F(At(r, i), "tip_end") ? '1' : '0';
        }
        EXPECT_EQ(tips, c.tips) << c.letter;
    }
}

TEST_F(LogoBuildTest, EdgeWebsUseThreeColumnsALetterWithinSixteenToForty) {
    // Only the edge webs grow, one blade each: their births T + 0.5 + |uc| 0.6
    // (+ 0.15 below) put |uc| on the grid of odd multiples of 1 / (columns - 1).
    Tune("logo_thorn_width", 0);
    Tune("logo_drip_chance", -1);
    Tune("logo_axis_reach", 0);
    Tune("logo_web_inner_density", 0);
    Tune("logo_web_depth", 0);
    // Column c of 16 sits at (2c - 15) / 15, so births on that grid give an odd k. For five
    // letters a birth of 3.52 gives (3.52 - 2.5 - 0.5) / 0.6 * 15 = 13, but 33.8 with 40 columns.
    // That mismatch lets the wrong column count be told apart.
    auto onGrid = [&](const RValue& m, double columns) {
        const double T = 0.5 * F(m, "letters");
        const vnl::Local blades = M(m, "blades");
        for (double i = 0; i < Len(blades); ++i) {
            const double birth = F(At(blades, i), "birth");
            bool fits = false;
            // A blade does not record which edge it grew from, so both delays are tried.
            for (double e : {0.0, 0.15}) {
                const double k = (birth - T - 0.5 - e) / 0.6 * (columns - 1);
                fits = fits || (std::fabs(k - std::round(k)) < 1e-6 && std::fmod(std::round(k), 2) == 1);
            }
            if (!fits) return false;
        }
        // A model without blades would pass the loop unchecked, so it counts as a failure.
        return Len(blades) > 0;
    };
    const vnl::Local five = Build("BANDS", 2), eighteen = Build("ABCDEFGHIJKLMNOPQR", 2);
    // Five letters ask for 15 columns and get the minimum of 16; eighteen ask for 54 and get the
    // maximum of 40.
    EXPECT_TRUE(onGrid(five, 16));
    EXPECT_FALSE(onGrid(five, 40));
    EXPECT_TRUE(onGrid(eighteen, 40));
    EXPECT_FALSE(onGrid(eighteen, 16));
    // One blade at most above and one below each of the 40 columns.
    EXPECT_LE(Len(M(eighteen, "blades")), 80);
}

TEST_F(LogoBuildTest, ALongNameStopsAtTheBladeLimitAndKeepsItsDuration) {
    // The default limit is not reached by the default tuning's 18 letters
    // (about 1200 blades): a lower one shows the stop.
    Tune("logo_max_blades", 500);
    const vnl::Local m = Build("ABCDEFGHIJKLMNOPQR", 5);
    EXPECT_EQ(F(m, "letters"), 18);
    EXPECT_EQ(Len(M(m, "blades")), 500);
    // The duration does not shrink with the blades that were cut. Both known lengths agree with
    // 0.5 a letter plus 3: 3.5 for one letter and 12 for eighteen.
    EXPECT_EQ(F(m, "duration"), 12);
    EXPECT_LT(F(m, "x1"), F(m, "letter_x1"));
    // Without bridges there are only the letters' strokes.
    Tune("logo_bridges", 0);
    // A has two strokes, B three and C one.
    EXPECT_EQ(Len(M(Build("ABC", 5), "ribbons")), 2 + 3 + 1);
}

}  // namespace
