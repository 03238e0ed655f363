// The backdrop leaves: band settings and counts, the top-up beyond the
// upwind edge, leaving and replacing, turning over, and the drawing's
// bounds, on the game's own tables.
#include <cmath>
#include <string>
#include <vector>

#include "game/scr_life/scr_life_backdrop_leaves.h"
#include "tests/game/Stones/StoneGenFixture.h"

namespace {

namespace bl = scr_life::backdrop;

// Runs the leaf scripts on the game's tables with a known start: wind to the right at speed 1 and
// no leaves. TearDown clears the leaves before the base class takes its own state down, the
// reverse of SetUp.
class BackdropLeavesTest : public stone_gen_test::StoneGenTest {
protected:
    void SetUp() override {
        StoneGenTest::SetUp();
        Wind(1, 1);
        Forget();
    }
    void TearDown() override {
        Forget();
        StoneGenTest::TearDown();
    }
    // Sets the global to undefined, the state before the first step. The next StepLeaves then
    // builds both bands again, which lets one test run several cases from a fresh start.
    void Forget() {
        game_test::Text k("backdrop_leaves");
        Builtin("variable_global_set", {k, RValue{{0}, 0, VALUE_UNDEFINED}});
    }
    void Wind(double dir, double speed) {
        game_test::Text d("wind_dir"), s("wind_speed");
        Builtin("variable_global_set", {d, Num(dir)});
        Builtin("variable_global_set", {s, Num(speed)});
    }
    void Vis(const char* key, double v) { Set(*Global("visual"), key, Num(v)); }
    double VisN(const char* key) { return Number(*Global("visual"), key); }
    // Band 0 is the far band and band 1 the near one. The tests ask for the band again after each
    // step and do not hold on to an earlier pointer.
    const RValue* Band(int b) { return &At(Global("backdrop_leaves"), b); }
    void StepLeaves(double vx = 0, double vw = 1920) { Script(bl::vnl_Script_backdrop_leaves_step, vx, vw); }
    static double R(const vnl::Local& v) { return RValue_AsReal(&v); }
};

TEST_F(BackdropLeavesTest, BandZeroReadsTheFarKeyEveryOtherBandTheNear) {
    Vis("backdrop_leaf_far_count", 5);
    Vis("backdrop_leaf_near_count", 9);
    game_test::Text nearKey("backdrop_leaf_near_count"), farKey("backdrop_leaf_far_count");
    // Bands 2 and -1 do not exist as bands but still read the near key, which shows that the
    // choice is a plain test for 0 and not an index into a list.
    for (const auto& [band, want] : std::vector<std::pair<double, double>>{{0, 5}, {1, 9}, {2, 9}, {-1, 9}}) {
        EXPECT_EQ(R(Script(bl::vnl_Script_backdrop_leaf_band_setting, band, nearKey, farKey)), want) << band;
    }
    Vis("backdrop_leaf_far_count", 16);
    Vis("backdrop_leaf_near_count", 11);
    // At speed 3 the counts double, 11 to 22 and 16 to 32, while speeds 1 and 2 leave them as set.
    // The wind blows left here, so the count must follow the speed and not its sign.
    for (const auto& [speed, nearN, farN] : std::vector<std::tuple<double, double, double>>{
             {3, 22, 32}, {2, 11, 16}, {1, 11, 16}}) {
        Wind(-1, speed);
        EXPECT_EQ(R(Script(bl::vnl_Script_backdrop_leaf_count, 1)), nearN) << speed;
        EXPECT_EQ(R(Script(bl::vnl_Script_backdrop_leaf_count, 0)), farN) << speed;
    }
}

TEST_F(BackdropLeavesTest, AShortBandGetsOneLeafAFrameBeyondTheUpwindEdge) {
    // The last value is the expected screen x of a new leaf: 100 px outside the left edge for wind
    // to the right, 100 px outside the right edge (2020) for wind to the left. Still air counts as
    // wind to the right.
    for (const auto& [dir, speed, vx, wantSx] : std::vector<std::tuple<double, double, double, double>>{
             {1, 1, 1000, -100}, {-1, 1, 1000, 1920 + 100}, {1, 0, 1000, -100}}) {
        SCOPED_TRACE(dir * speed);
        Forget();
        Wind(dir, speed);
        StepLeaves(vx);
        const double p = VisN("backdrop_leaf_far_parallax");
        // Five short in the far band.
        for (int i = 0; i < 5; ++i) Builtin("array_delete", {*Band(0), Num(0), Num(1)});
        const int n = Length(Band(0));
        for (int f = 1; f <= 5; ++f) {
            StepLeaves(vx);
            // Stops the test before the last leaf is read if the band did not fill as expected.
            ASSERT_GE(Length(Band(0)), n + f - 1);
            const RValue& leaf = At(Band(0), Length(Band(0)) - 1);
            // The newest leaf came in this frame, then moved once.
            const double sx = Number(leaf, "lx") - vx * p;
            // World x becomes screen x by taking off the view's x times the band's parallax. The
            // tolerance of 3 px covers the one move the leaf makes in the frame it appears.
            EXPECT_NEAR(sx, wantSx, 3) << f;
            EXPECT_LT(Number(leaf, "y"), 336 + 1.07 + 1e-9) << f;
        }
        EXPECT_EQ(Length(Band(0)), n + 5) << "one a frame";
        StepLeaves(vx);
        EXPECT_EQ(Length(Band(0)), n + 5) << "full: no more";
    }
}

TEST_F(BackdropLeavesTest, LeavesLeaveBeyondTheBoundsAndAreReplacedOrRemoved) {
    // Without sway and wind push, and with fall set to 0 below, nothing moves the leaf. The bounds
    // can then be tested to half a pixel: x -140 stays and -140.5 leaves, y 520 stays and 520.5
    // leaves.
    Vis("backdrop_leaf_sway", 0);
    Vis("backdrop_leaf_wind_push", 0);
    StepLeaves();
    const double sh = 480;
    struct Case {
        double lx, y;
        bool leaves;
    };
    // Fall 0 and no drift: a leaf stays where it is put (sx = lx at view x 0).
    for (const Case& c : {Case{-140, 100, false}, Case{-140.5, 100, true}, Case{100, sh + 40, false},
                          Case{100, sh + 40.5, true}}) {
        SCOPED_TRACE(c.lx + c.y);
        const RValue& leaf = At(Band(1), 0);
        // Keeps the old object at hand. A replacement puts a new object into the same slot, so
        // comparing the two pointers tells whether the leaf was replaced.
        vnl::Local keep(leaf);
        Set(leaf, "lx", Num(c.lx));
        Set(leaf, "y", Num(c.y));
        Set(leaf, "fall", Num(0));
        StepLeaves();
        const RValue& now = At(Band(1), 0);
        EXPECT_EQ(now.pObj != keep.pObj, c.leaves);
        if (c.leaves && c.y > sh) {
            EXPECT_GE(Number(now, "y"), -90 + 0.47);
            EXPECT_LT(Number(now, "y"), -10 + 1.07 + 1e-9) << "a bottom leaver reappears above the world";
        }
    }
    // Over the count a leaver is removed; at the count it is replaced.
    const int count = Length(Band(1));
    // Pushes the leaf from slot 0 a second time to put the band one over its count. The leaf
    // thrown out next is the one in slot 1, so the doubled entry is not touched.
    Builtin("array_push", {*Band(1), vnl::Local(At(Band(1), 0))});
    ASSERT_EQ(Length(Band(1)), count + 1);
    Set(At(Band(1), 1), "lx", Num(100000));
    StepLeaves();
    EXPECT_EQ(Length(Band(1)), count) << "removed";
    // The same leaver again, but now the band is exactly at its count. The length must hold
    // because a new leaf takes the place of the old one.
    Set(At(Band(1), 1), "lx", Num(100000));
    StepLeaves();
    EXPECT_EQ(Length(Band(1)), count) << "replaced";
}

TEST_F(BackdropLeavesTest, ALeafTurnsOverEightImagesThenShowsTheOtherFace) {
    StepLeaves();
    const RValue& leaf = At(Band(0), 0);
    vnl::Local keep(leaf);
    Set(leaf, "lx", Num(500));
    Set(leaf, "y", Num(100));
    Set(leaf, "fall", Num(0));
    ASSERT_EQ(Number(leaf, "face"), 1);
    Wind(-1, 1);  // face 0 now
    // Eight images of five steps each make 40 steps. Steps 1 to 4 show image 0, step 5 shows image
    // 1 and step 39 image 7. On step 40 change_from returns to -1 and the new face holds.
    for (int step = 1; step <= 40; ++step) {
        // Pins the height each step so that the leaf cannot fall out and be replaced in the middle
        // of the turn.
        Set(leaf, "y", Num(100));
        StepLeaves();
        ASSERT_EQ(At(Band(0), 0).pObj, keep.pObj);
        if (step < 40) {
            EXPECT_EQ(Number(leaf, "change_from"), 1) << step;
            EXPECT_EQ(Number(leaf, "change_frame"), step < 5 ? 0 : step / 5) << step;
        } else {
            EXPECT_EQ(Number(leaf, "change_from"), -1);
            EXPECT_EQ(Number(leaf, "face"), 0);
        }
    }
}

TEST_F(BackdropLeavesTest, DrawingStaysInTheSkyAndClampsAlpha) {
    int drawn = 0;
    std::vector<double> alphas;
    // Counts the draw calls and collects argument 8 of draw_sprite_ext, which is the alpha.
    game_test::BuiltinScript script({"draw_sprite_ext"}, [&](const std::string&, int32_t argc, RValue* args,
                                                             RValue&) {
        ++drawn;
        if (argc > 8) alphas.push_back(RValue_AsReal(&args[8]));
        return true;
    });
    auto draw = [&](double vy, double vh) {
        drawn = 0;
        Script(bl::vnl_Script_backdrop_leaves_draw, 0, vy, 1920, vh);
        return drawn;
    };
    EXPECT_EQ(draw(0, 1080), 0) << "nothing before the first step";
    StepLeaves();
    // Moves every leaf far off to the left, so that only the leaves placed by hand below can be
    // drawn and the counts are exact.
    for (int b = 0; b < 2; ++b) {
        for (int32_t i = 0; i < Length(Band(b)); ++i) Set(At(Band(b), i), "lx", Num(-100000));
    }
    Set(At(Band(0), 0), "lx", Num(500));
    Set(At(Band(0), 0), "alpha", Num(3));
    Set(At(Band(1), 0), "lx", Num(-80));  // at the edge: drawn
    Set(At(Band(1), 1), "lx", Num(-80.5));
    // The two are the far leaf at 500 and the near leaf at -80; the one at -80.5 is already
    // outside. The sky reaches from 0 to 480, so a view top of 480 or a view bottom of 0 still
    // touches it and one pixel further draws nothing.
    EXPECT_EQ(draw(480, 600), 2) << "a view top at 480 still draws";
    ASSERT_FALSE(alphas.empty());
    // The first alpha recorded belongs to the far leaf, so this also relies on the far band being
    // drawn before the near one.
    EXPECT_EQ(alphas[0], 1) << "alpha 3 drawn at 1";
    EXPECT_EQ(draw(481, 600), 0);
    EXPECT_EQ(draw(-600, 600), 2) << "bottom at 0";
    EXPECT_EQ(draw(-601, 600), 0);
    Forget();
    EXPECT_EQ(draw(0, 1080), 0) << "nothing while undefined";
}

}  // namespace
