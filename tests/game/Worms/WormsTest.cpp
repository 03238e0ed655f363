// The worms: the soil band and the cell test, the new body and the spawn
// rule, the crawl with its detours and trail, the body sampler and the
// drawing of trails and worms. The world is a tile grid (WormsFixture.h).
// The tuning tables hold single-precision numbers, so distances and speeds
// compare to 1e-6.
#include <cstdio>
#include <cstdlib>
#include <tuple>

#include "tests/game/Worms/WormsFixture.h"

namespace {

using namespace worms_test;

TEST_F(WormsTest, CellTestAnswersByTheBandThenTheTile) {
    EXPECT_EQ(CallN(life::vnl_Script_worm_zone_top), 528);
    EXPECT_EQ(CallN(life::vnl_Script_worm_zone_bottom), 4260);
    g_tile = [](double x, double) { return x; };  // the tile code is the x
    struct Case {
        const char* name;
        double x, y;
        vnl::Local top;
        bool ok;
        int lookups;
    };
    const Case cases[] = {
        {"soft at the top", 0, 528, vnl::Local(), true, 1},
        {"hard at the bottom", 1, 4260, vnl::Local(), true, 1},
        {"stone", 2, 1000, vnl::Local(), false, 1},
        {"water", 3, 1000, vnl::Local(), false, 1},
        {"outside", -1, 1000, vnl::Local(), false, 1},
        {"1 px above the top: no lookup", 0, 527, vnl::Local(), false, 0},
        {"1 px below the bottom: no lookup", 0, 4261, vnl::Local(), false, 0},
        {"a custom top admits soil above the band", 0, 500, vnl::Local(484.0), true, 1},
        {"the custom top still bounds", 0, 483, vnl::Local(484.0), false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_tileLookups = 0;
        const vnl::Local r = RValue_Kind(&c.top) == VALUE_UNDEFINED
                                 ? Call(life::vnl_Script_worm_cell_ok, c.x, c.y)
                                 : Call(life::vnl_Script_worm_cell_ok, c.x, c.y, c.top);
        EXPECT_EQ(vnl::Truth(r), c.ok);
        EXPECT_EQ(g_tileLookups, c.lookups);
    }
}

TEST_F(WormsTest, NewWormLiesStraightBehindItsHead) {
    struct Case {
        double segments, dir;
        int points;
        double dx, dy;  // the tail's offset from the head
    };
    for (const Case& c : {Case{12, 0, 12, -32, 0}, Case{12, 90, 12, 0, 32}, Case{1, 0, 2, -32, 0}, Case{0, 180, 2, 32, 0}}) {
        SCOPED_TRACE(testing::Message() << c.segments << " segments, heading " << c.dir);
        Vis("worm_segments", c.segments);
        const vnl::Local w = AddWorm(1000, 1000, c.dir);
        ASSERT_EQ(Len(Body(w)), c.points);
        EXPECT_NEAR(P(w, c.points - 1).first - 1000, c.dx, 1e-6);
        EXPECT_NEAR(P(w, c.points - 1).second - 1000, c.dy, 1e-6);
        if (c.points == 12) {
            const auto [x1, y1] = P(w, 1);
            EXPECT_NEAR(std::hypot(x1 - 1000, y1 - 1000), kSeg, 1e-6);
        }
        for (const char* k : {"turn", "trail_walk", "timer", "struggle"}) EXPECT_EQ(F(w, k), 0) << k;
        EXPECT_EQ(F(w, "total"), 1);
        EXPECT_FALSE(vnl::Truth(M(w, "caught")));
    }
    EXPECT_EQ(Len(G("worms")), 4);
    // The three draws, in order.
    FixedRandom rnd(0.95);
    const vnl::Local w = AddWorm(0, 600, 0);
    EXPECT_EQ(rnd.draws, (std::vector<std::string>{"choose", "random", "irandom"}));
    EXPECT_EQ(F(w, "side"), -1);
    EXPECT_NEAR(F(w, "phase"), 342, 1e-6);
    EXPECT_EQ(F(w, "check"), 9);
}

TEST_F(WormsTest, SpawnPlacesOutOfSightInSoilOrNotAtAll) {
    // No camera: the view is 0, 0, 1920, 1080; the margin 48.
    EXPECT_EQ(CallN(life::vnl_Script_worm_keep_bottom, 0, 1080), 3240);
    EXPECT_EQ(CallN(life::vnl_Script_worm_keep_bottom, 2000, 1080), 4260);
    {
        // x = view_x - margin is out of sight (random_range answers its lower bound).
        game_test::BuiltinScript script({"random_range", "random", "choose", "irandom"},
                                        [](const std::string& name, int32_t, RValue* args, RValue& result) {
                                            const double lo = RValue_AsReal(&args[0]);
                                            if (name == "random_range") {
                                                RValue_FromReal(&result, lo < 0 ? -48 : 2000);
                                            } else if (name == "choose") {
                                                result = args[0];
                                            } else {
                                                RValue_FromReal(&result, 0);
                                            }
                                            return true;
                                        });
        const vnl::Local w = Call(life::vnl_Script_worm_spawn);
        ASSERT_EQ(RValue_Kind(&w), VALUE_OBJECT);
        EXPECT_EQ(P(w, 0), (std::pair<double, double>{-48, 2000}));
        EXPECT_EQ(Len(G("worms")), 1);
    }
    // Every head in stone: 12 tries of three draws and one lookup each (the
    // tail is not looked at), nothing added.
    g_tile = [](double, double) { return 2.0; };
    g_tileLookups = 0;
    {
        FixedRandom rnd(0.0);  // x at the zone's left edge: out of sight
        EXPECT_EQ(Kind(Call(life::vnl_Script_worm_spawn)), VALUE_UNDEFINED);
        EXPECT_EQ(rnd.draws.size(), 36u);
    }
    EXPECT_EQ(g_tileLookups, 12);
    EXPECT_EQ(Len(G("worms")), 1);
    // The head passes, the tail is in stone: two lookups a try.
    g_tile = [](double x, double) { return x >= -2880 ? 0.0 : 2.0; };
    g_tileLookups = 0;
    {
        FixedRandom rnd(0.0);
        EXPECT_EQ(Kind(Call(life::vnl_Script_worm_spawn)), VALUE_UNDEFINED);
    }
    EXPECT_EQ(g_tileLookups, 24);
    // An empty placement band draws nothing.
    Bal("worm_depth_min_px", 5000);
    FixedRandom rnd;
    EXPECT_EQ(Kind(Call(life::vnl_Script_worm_spawn)), VALUE_UNDEFINED);
    EXPECT_TRUE(rnd.draws.empty());
}

TEST_F(WormsTest, SpawnsSeededReachNoDeeperThanTheBandAllowOutOfSight) {
    Builtin("random_set_seed", {vnl::Local(7.0)});
    int made = 0;
    for (int i = 0; i < 40; ++i) {
        const vnl::Local w = Call(life::vnl_Script_worm_spawn);
        if (RValue_Kind(&w) != VALUE_OBJECT) continue;
        ++made;
        const auto [x, y] = P(w, 0);
        EXPECT_GE(y, 528 + 8);
        EXPECT_LE(y, 3240 - 8);
        EXPECT_FALSE(x > -48 && x < 1968 && y > -48 && y < 1128) << x << "," << y;
    }
    EXPECT_EQ(made, 40) << "soil everywhere: the first out-of-sight try takes";
}

// ---- movement ---------------------------------------------------------

class WormMoveTest : public WormsTest {
protected:
    // One move of a worm heading dir with its head at (x, y), the phase set
    // so that sin(phase) after the step is s; no heading jitter.
    vnl::Local Moved(double x, double y, double dir, double s, double side = 1) {
        vnl::Local w = AddWorm(x, y, dir);
        SetN(w, "phase", std::asin(s) - 0.09);
        SetN(w, "side", side);
        FixedRandom rnd;  // random_range(-0.35, 0.35) answers 0
        Call(life::vnl_Script_worm_move, w);
        return w;
    }
    static double Dist(const vnl::Local& w, double x, double y) {
        const auto [hx, hy] = P(w, 0);
        return std::hypot(hx - x, hy - y);
    }
};

TEST_F(WormMoveTest, SpeedFollowsTheWaveTheSoilAndTheRain) {
    struct Case {
        const char* name;
        double tile;
        bool rain;
        double slow, fast;
    };
    for (const Case& c : {Case{"dry soft", 0, false, 0.09, 0.3}, Case{"dry hard", 1, false, 0.045, 0.15},
                          Case{"rain soft", 0, true, 0.36, 1.2}, Case{"rain hard", 1, true, 0.18, 0.6}}) {
        SCOPED_TRACE(c.name);
        g_tile = [&c](double, double) { return c.tile; };
        Rain(c.rain);
        // Heading 90 in the rain is not steered; dry, 0 is not.
        const double dir = c.rain ? 90 : 0;
        EXPECT_NEAR(Dist(Moved(1000, 1000, dir, -1), 1000, 1000), c.slow, 1e-6);
        EXPECT_NEAR(Dist(Moved(1000, 1000, dir, 1), 1000, 1000), c.fast, 1e-6);
        EXPECT_NEAR(Dist(Moved(1000, 1000, dir, 0.5), 1000, 1000), c.fast * (0.3 + 0.35) / 1.0, 1e-6);
    }
}

TEST_F(WormMoveTest, RainLiftsTheCeilingToFourPixelsUnderTheSurface) {
    Rain(true);
    vnl::Local w = Moved(1000, 490, 90, 1);  // looks at y 484: open
    EXPECT_EQ(F(w, "dir"), 90);
    EXPECT_LT(P(w, 0).second, 490);
    w = Moved(1000, 489, 90, 1);  // looks at 483: the first open detour is +60
    EXPECT_NEAR(F(w, "dir"), 150, 1e-6);
    // Rain heading 0: turned 4 % towards 90.
    w = Moved(1000, 1000, 0, 1);
    EXPECT_NEAR(F(w, "dir"), 3.6, 1e-6);
    // Dry above the band: turned 3 % towards 270 and no look above head.y - 1.
    Rain(false);
    w = Moved(1000, 520, 0, 1);
    EXPECT_NEAR(F(w, "dir"), -2.7, 1e-6);
}

TEST_F(WormMoveTest, DetoursAroundStoneAndStaysPutWhenShutIn) {
    // A thin stone ledge straight ahead.
    g_tile = [](double x, double y) { return x >= 1004 && std::fabs(y - 1000) < 1 ? 2.0 : 0.0; };
    vnl::Local w = AddWorm(1000, 1000, 0);
    SetN(w, "side", 1);
    {
        FixedRandom rnd;
        SetN(w, "turn", 0.1 / 0.95);  // the drift makes turn 0.1, then the detour zeroes it
        Call(life::vnl_Script_worm_move, w);
    }
    EXPECT_NEAR(F(w, "dir"), 30.1, 1e-6);
    EXPECT_EQ(F(w, "turn"), 0);
    EXPECT_NEAR(F(Moved(1000, 1000, 0, 1, -1), "dir"), -30, 1e-6);
    // All nine blocked: nothing moves, no trail point, side negated.
    g_tile = [](double, double) { return 2.0; };
    vnl::Local shut = AddWorm(2000, 2000, 0);
    SetN(shut, "trail_walk", 50);
    std::vector<std::pair<double, double>> before;
    for (int i = 0; i < 12; ++i) before.push_back(P(shut, i));
    const double phase = F(shut, "phase"), side = F(shut, "side");
    {
        FixedRandom rnd;
        Call(life::vnl_Script_worm_move, shut);
    }
    for (int i = 0; i < 12; ++i) EXPECT_EQ(P(shut, i), before[size_t(i)]) << i;
    EXPECT_EQ(F(shut, "side"), -side);
    EXPECT_EQ(F(shut, "trail_walk"), 50);
    EXPECT_NEAR(F(shut, "phase"), phase + 0.09, 1e-12);
    EXPECT_EQ(Len(G("worm_trail")), 0);
}

TEST_F(WormMoveTest, TrailPointsEveryTwoPixelsAwayFromWaterUpToTheCap) {
    Bal("worm_speed", 0);  // the head stays where it is
    const auto walk = [&](double x, double y, double walked) {
        vnl::Local w = AddWorm(x, y, 0);
        SetN(w, "trail_walk", walked);
        FixedRandom rnd;
        Call(life::vnl_Script_worm_move, w);
        return F(w, "trail_walk");
    };
    EXPECT_EQ(walk(1000.5, 1000.7, 1.999995), 0) << "within the tolerance of 2";
    ASSERT_EQ(Len(G("worm_trail")), 1);
    const vnl::Local p = At(G("worm_trail"), 0);
    EXPECT_EQ(F(p, "x"), 1000);
    EXPECT_EQ(F(p, "y"), 1000);
    EXPECT_EQ(F(p, "life"), 900);
    EXPECT_EQ(walk(1000, 1000, 1.99), 1.99);
    EXPECT_EQ(Len(G("worm_trail")), 1);
    // Water at a corner (tx + 2, ty - 2) stops the point; the walk resets.
    g_water = [](double x, double y) { return x == 1002 && y == 998; };
    EXPECT_EQ(walk(1000.5, 1000.5, 3), 0);
    EXPECT_EQ(Len(G("worm_trail")), 1);
    // Water between the corners does not.
    g_water = [](double x, double y) { return x == 1001 && y == 1000; };
    EXPECT_EQ(walk(1000.5, 1000.5, 3), 0);
    EXPECT_EQ(Len(G("worm_trail")), 2);
    // Full: no point and the walk grows on; with room again one point.
    g_water = [](double, double) { return false; };
    Vis("worm_trail_max", 2);
    EXPECT_EQ(walk(1000, 1000, 5), 5);
    EXPECT_EQ(Len(G("worm_trail")), 2);
    Vis("worm_trail_max", 3);
    EXPECT_EQ(walk(1000, 1000, 5), 0);
    EXPECT_EQ(Len(G("worm_trail")), 3);
}

TEST_F(WormMoveTest, BodyFollowsWithGapsOnTheWave) {
    Builtin("random_set_seed", {vnl::Local(3.0)});
    vnl::Local w = AddWorm(1000, 2000, 0);
    double lo = 1e9, hi = 0;
    for (int frame = 0; frame < 300; ++frame) {
        Call(life::vnl_Script_worm_move, w);
        for (int i = 1; i < 12; ++i) {
            const auto [ax, ay] = P(w, i - 1);
            const auto [bx, by] = P(w, i);
            const double gap = std::hypot(bx - ax, by - ay);
            lo = std::min(lo, gap);
            hi = std::max(hi, gap);
        }
    }
    EXPECT_GE(lo, 0.86 * kSeg - 1e-6);
    EXPECT_LE(hi, 1.14 * kSeg + 1e-6);
    EXPECT_LT(lo, 0.9 * kSeg) << "the wave swells and shrinks the gaps";
    EXPECT_GT(hi, 1.1 * kSeg);
    // Two points on one spot: the rear one goes to +x of the front one.
    Bal("worm_speed", 0);
    vnl::Local c = AddWorm(500, 1000, 90);
    Place(c, 1, 500, 1000);
    SetN(c, "phase", -0.09);  // gap of point 1: seg x (1 + 0.14 sin(-0.5))
    {
        FixedRandom rnd;
        Call(life::vnl_Script_worm_move, c);
    }
    EXPECT_NEAR(P(c, 1).first, 500 + kSeg * (1 + 0.14 * std::sin(-0.5)), 1e-6);
    EXPECT_NEAR(P(c, 1).second, 1000, 1e-6);
}

// ---- body and drawing ------------------------------------------------

TEST_F(WormsTest, BodySamplesClampToTheEnds) {
    const vnl::Local w = AddWorm(100, 1000, 0);  // the body runs to -x
    struct Case {
        double pos, x;
    };
    for (const Case& c : {Case{2.25, 100 - 2.25 * kSeg}, Case{-1, 100}, Case{11, 68}, Case{40, 68}}) {
        SCOPED_TRACE(c.pos);
        const vnl::Local s = Call(life::vnl_Script_worm_body_at, w, c.pos);
        EXPECT_NEAR(F(s, "x"), c.x, 1e-6);
        EXPECT_NEAR(F(s, "y"), 1000, 1e-6);
        EXPECT_NEAR(F(s, "dir"), 180, 1e-6);
    }
    vnl::Local one = Struct();
    vnl::Local b = Array();
    Push(b, Pt(5, 6));
    Set(one, "body", b);
    const vnl::Local s = Call(life::vnl_Script_worm_body_at, one, 3);
    EXPECT_EQ(std::make_tuple(F(s, "x"), F(s, "y"), F(s, "dir")), std::make_tuple(5.0, 6.0, 0.0));
}

class WormsDrawTest : public WormsTest {
protected:
    struct Rect {
        double x1, y1, x2, y2, colour, alpha;
    };
    std::vector<Rect> Draw(double vx = 0, double vy = 0) {
        // The alpha as asked (the device keeps it in steps of 1/255).
        game_test::BuiltinRecorder rec({"draw_rectangle", "draw_set_alpha"});
        Call(life::vnl_Script_worms_draw, vx, vy, 1920, 1080);
        std::vector<Rect> out;
        double alpha = std::nan("");
        for (const auto& c : rec.Calls()) {
            if (c.name == "draw_set_alpha") {
                alpha = c.numbers[0];
                continue;
            }
            out.push_back({c.numbers[0], c.numbers[1], c.numbers[2], c.numbers[3], c.colour, alpha});
        }
        return out;
    }
    static double Rgb(int r, int g, int b) { return r + g * 256 + b * 65536; }
    static void Trail(double x, double y, double life) {
        vnl::Local p = Struct();
        SetN(p, "x", x);
        SetN(p, "y", y);
        SetN(p, "life", life);
        Push(G("worm_trail"), p);
    }
};

TEST_F(WormsDrawTest, TrailsFadeByLifeAndCullAtEightPixels) {
    Trail(100, 100, 900);
    Trail(200, 100, 90);
    Trail(-8, 100, 900);
    Trail(-8.5, 100, 900);
    Trail(300, 1088, 900);
    Trail(300, 1088.5, 900);
    const std::vector<Rect> r = Draw();
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ((std::vector<double>{r[0].x1, r[0].y1, r[0].x2, r[0].y2}), (std::vector<double>{99, 99, 101, 101}));
    EXPECT_DOUBLE_EQ(r[0].alpha, 0.5);
    EXPECT_NEAR(r[1].alpha, 0.05, 1e-6);
    EXPECT_EQ(r[2].x1, -9);
    EXPECT_EQ(r[3].y1, 1087);
    EXPECT_EQ(r[0].colour, Rgb(34, 24, 20));
    // Ends white and opaque.
    EXPECT_EQ(Real(Builtin("draw_get_colour", {})), 0xFFFFFF);
    EXPECT_EQ(Real(Builtin("draw_get_alpha", {})), 1);
}

TEST_F(WormsDrawTest, WormsTaperWithTheSaddleAndCullByTheHead) {
    AddWorm(500.5, 500.5, 0);
    std::vector<Rect> r = Draw();
    ASSERT_GE(r.size(), 30u);
    const auto side = [](const Rect& q) { return q.x2 - q.x1 + 1; };
    EXPECT_EQ(side(r.front()), 2);
    EXPECT_EQ(side(r[1]), 3);
    EXPECT_EQ(side(r[r.size() / 2]), 4);
    int saddle = 0;
    for (const Rect& q : r) {
        EXPECT_EQ(q.alpha, 1);
        EXPECT_TRUE(q.colour == Rgb(236, 188, 194) || q.colour == Rgb(214, 151, 161)) << q.colour;
        saddle += q.colour == Rgb(214, 151, 161);
        EXPECT_EQ(q.y2 - q.y1, q.x2 - q.x1) << "squares";
    }
    EXPECT_GT(saddle, 0);
    // Heads 64 px below the view are drawn, 65 not.
    SetGlobal("worms", Array());
    AddWorm(500, 1080 + 64, 90);
    EXPECT_FALSE(Draw().empty());
    SetGlobal("worms", Array());
    AddWorm(500, 1080 + 65, 90);
    EXPECT_TRUE(Draw().empty());
}

TEST_F(WormsDrawTest, CaughtWormsPaleFadeAndWriggleAfterTheTouch) {
    const vnl::Local w = AddWorm(500.5, 500.5, 0);
    const std::vector<Rect> plain = Draw();
    Set(w, "caught", vnl::Local(vnl::Bool(true)));
    SetN(w, "total", 100);
    SetN(w, "timer", 100);
    SetN(w, "struggle", 150);
    SetN(w, "touch_frames", 10);
    // At the catch: own colours, opaque, no wriggle before the touch.
    std::vector<Rect> r = Draw();
    ASSERT_EQ(r.size(), plain.size());
    for (size_t i = 0; i < r.size(); ++i) {
        EXPECT_EQ(r[i].x1, plain[i].x1);
        EXPECT_EQ(r[i].y1, plain[i].y1);
        EXPECT_EQ(r[i].colour, plain[i].colour);
        EXPECT_EQ(r[i].alpha, 1);
    }
    // At 15 %: alpha 0.5, the colours 51 % towards the strand colour.
    SetN(w, "timer", 15);
    SetN(w, "struggle", 75);
    const double pale = Real(Builtin("merge_color", {vnl::Local(Rgb(236, 188, 194)), vnl::Local(double(0xE2F3EE)),
                                                     vnl::Local(0.85 * 0.6)}));
    r = Draw();
    bool moved = false;
    for (size_t i = 0; i < r.size(); ++i) {
        EXPECT_NEAR(r[i].alpha, 0.5, 1e-6);
        EXPECT_LE(std::fabs(r[i].y1 - plain[i].y1), 1) << "a wriggle of at most 0.75 px";
        EXPECT_EQ(r[i].x1, plain[i].x1);
        moved |= r[i].y1 != plain[i].y1;
    }
    EXPECT_TRUE(moved);
    EXPECT_EQ(r[r.size() / 2].colour, pale);
}

// On the offscreen target: the trail, the body and the saddle in their
// colours where the squares fall, the soil around left as it was.
TEST_F(WormsDrawTest, PaintsTrailAndBodyOnTheTarget) {
    AddWorm(160.5, 50.5, 0);  // the body runs left to x 128
    for (int x = 20; x < 100; x += 2) Trail(x, 50, 900);
    const vnl::Local s = Builtin("surface_create", {vnl::Local(200.0), vnl::Local(100.0)});
    Builtin("surface_set_target", {s});
    Builtin("draw_clear_alpha", {vnl::Local(0.0), vnl::Local(1.0)});
    Call(life::vnl_Script_worms_draw, 0, 0, 200, 100);
    Builtin("surface_reset_target", {});
    const auto abgr = [](int r, int g, int b) { return 0xFF000000u | uint32_t(b) << 16 | uint32_t(g) << 8 | uint32_t(r); };
    EXPECT_EQ(GameHarness::Pixel(s, 144, 50), abgr(236, 188, 194)) << "the middle of the body";
    EXPECT_EQ(GameHarness::Pixel(s, 152, 50), abgr(214, 151, 161)) << "the saddle, a quarter from the head";
    const uint32_t trail = GameHarness::Pixel(s, 40, 50);
    EXPECT_NEAR(int(trail & 0xFF), 17, 1) << "the trail colour at half alpha over black";
    EXPECT_EQ(GameHarness::Pixel(s, 144, 60), 0xFF000000u) << "untouched beside the body";
    if (const char* keep = std::getenv("VN_WORMS_PPM")) {
        if (FILE* f = std::fopen(keep, "wb")) {
            std::fprintf(f, "P6 200 100 255\n");
            for (int y = 0; y < 100; ++y) {
                for (int x = 0; x < 200; ++x) {
                    const uint32_t p = GameHarness::Pixel(s, x, y);
                    const unsigned char rgb[3] = {uint8_t(p), uint8_t(p >> 8), uint8_t(p >> 16)};
                    std::fwrite(rgb, 1, 3, f);
                }
            }
            std::fclose(f);
        }
    }
    Builtin("surface_free", {s});
}

}  // namespace
