// The worm tendril, the catch and the worm step, the drawing of every
// tendril, and the off-screen yield.
#include <algorithm>
#include <set>

#include "tests/game/Worms/WormsFixture.h"

namespace {

using namespace worms_test;

// ---- worm tendrils ------------------------------------------------------

class TendrilMakeTest : public WormsTest {
protected:
    // The tendril of a worm along +x (head at 1000, 1000) from (sx, sy),
    // the approach straight (every random_range answers its middle).
    vnl::Local Make(const vnl::Local& w, double sx, double sy, double myc = kObjController) {
        // The fixed source records the name of each random call; the list is copied before it goes
        // out of scope, so draws_ holds the calls of the latest Make and nothing earlier.
        FixedRandom rnd(0.5);
        vnl::Local cells = Call(life::vnl_Script_worm_tendril_make, w, sx, sy, myc);
        draws_ = rnd.draws;
        return cells;
    }
    std::vector<std::string> draws_;
};

// g_path holds the start point at index 0, the three approach points at 1 to 3 and weave point j
// at 3 + j, so g_path[3] is the caught point on the body.
TEST_F(TendrilMakeTest, WeavesFromTheCaughtPointToTheNearerEndAndBack) {
    const vnl::Local w = AddWorm(1000, 1000, 0);
    struct Case {
        const char* name;
        double sx, sy;
        size_t points;   // 1 + approach points + weave points
        double middle;   // x of weave point j = 14
        double end;      // x of the last point
    };
    // A worm has 12 points and so 11 segments, here 32 px in all. Caught at an end, the weave runs
    // the 11 segments once. Caught at index 5, it runs 5 segments to the head and then 11 to the
    // tail, 16 in all; at index 6 the tail is the nearer end, again 5 + 11. Weave point 14 of 47
    // lies 14 / 47 * 16 = 4.77 segments along, so it is still short of the turn.
    const Case cases[] = {
        {"at the head: head to tail", 1030, 1000, 1 + 3 + 32, 1000 - 14.0 / 32 * 11 * kSeg, 968},
        {"at the tail: tail to head", 940, 1000, 1 + 3 + 32, 968 + 14.0 / 32 * 11 * kSeg, 1000},
        {"at 5: forward, span 5, run 16", 1000 - 5 * kSeg, 1020, 1 + 3 + 47, 1000 - (5 - 14.0 / 47 * 16) * kSeg, 968},
        {"at 6: towards the tail first", 1000 - 6 * kSeg, 1020, 1 + 3 + 47, 1000 - (6 + 14.0 / 47 * 16) * kSeg, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const vnl::Local cells = Make(w, c.sx, c.sy);
        EXPECT_GT(Len(cells), 0);
        ASSERT_EQ(g_path.size(), c.points);
        // One draw for each of the three approach points; a random call in the weave would
        // lengthen this list, and one of another kind would change a name in it.
        EXPECT_EQ(draws_, std::vector<std::string>(3, "random_range")) << "only the approach draws";
        EXPECT_NEAR(g_path[3 + 14].first, c.middle, 1e-6);
        EXPECT_NEAR(g_path.back().first, c.end, 1e-6);
        EXPECT_NEAR(g_path.back().second, 1000, 1e-6) << "a whole number of waves ends on the body";
    }
    // Equal distances: the lower index.
    Make(w, 1000 - 0.5 * kSeg, 1010);
    // The start lies halfway between points 0 and 1, at the same distance from both; the approach
    // must end on point 0, at x 1000.
    EXPECT_NEAR(g_path[3].first, 1000, 1e-9);
}

// The growth takes 120 frames and is shared out by length: 100 px of approach and 60 px of weave
// give 120 * 100 / 160 = 75. With no wraps the weave is just the 60 px body.
TEST_F(TendrilMakeTest, TouchFramesAreTheApproachsShareOfTheGrowth) {
    Vis("worm_length_px", 60);
    Vis("worm_tendril_wraps", 0);
    const vnl::Local w = AddWorm(1000, 1000, 0);
    Make(w, 1100, 1000);  // 100 px of approach, 60 of weave
    EXPECT_EQ(F(w, "touch_frames"), 75);
    Make(w, 1000, 1000);  // on the body
    EXPECT_EQ(F(w, "touch_frames"), 0);
    // No controller: no cells, the touch written all the same.
    SetN(w, "touch_frames", -1);
    // The -1 written before makes sure the 75 comes from this call. The approach still makes its
    // ten draws although no cells are returned.
    const vnl::Local none = Make(w, 1100, 1000, -4);
    EXPECT_EQ(Len(none), 0);
    EXPECT_EQ(F(w, "touch_frames"), 75);
    EXPECT_EQ(draws_.size(), 10u);
}

// ---- catching and the worm step ---------------------------------------

class WormStepTest : public WormsTest {
protected:
    void SetUp() override {
        WormsTest::SetUp();
        // A countdown this long keeps new worms from spawning in the middle of a test; the spawn
        // test sets its own.
        SetGlobal("worm_timer", vnl::Local(1e9));
    }
    static void Step(int n = 1) {
        for (int i = 0; i < n; ++i) Call(life::vnl_Script_worms_step);
    }
    // A held worm with its head at x.
    static vnl::Local Held(double x, double timer) {
        // The fields are those a catch writes, set by hand so that no hit test or tendril growth
        // is needed. The empty tendril stands for a finished one, and the timer given decides how
        // many steps the worm is held.
        vnl::Local w = AddWorm(x, 1000, 0);
        Set(w, "caught", vnl::Local(vnl::Bool(true)));
        SetN(w, "timer", timer);
        SetN(w, "total", timer);
        SetN(w, "touch_frames", 0);
        SetN(w, "struggle", 150);
        SetN(w, "grow_frames", 120);
        Set(w, "tendril", Array());
        return w;
    }
};

// Follows one worm from the catch to the payment, counting frames from the catch frame F. The
// digestion time is 1500 / 1.15 = 1304.35 frames, so the fraction decides the last frame: 0.35 is
// left after 1304 steps, and step 1305 takes the timer below 0.
TEST_F(WormStepTest, ACatchHoldsDigestsAndPaysOnce) {
    Level("unlock_protein", 1);
    Level("absorption_speed", 1);
    const double t = 1500 / 1.15;
    EXPECT_NEAR(CallN(life::vnl_Script_worm_absorb_frames), t, 1e-9);
    const vnl::Local w = AddWorm(1000, 1000, 0);
    // One frame to the next catch test, so the very first step asks g_hit, which answers with a
    // point 40 px beside body point 6.
    SetN(w, "check", 1);
    g_hit = {true, 1000 - 6 * kSeg, 1040, {}};
    Step();  // frame F: caught
    ASSERT_EQ(g_hit.asked.size(), 1u);
    EXPECT_EQ(g_hit.asked[0][2], 52);
    ASSERT_EQ(Len(G("worms")), 1);
    EXPECT_TRUE(vnl::Truth(M(w, "caught")));
    // The catch frame itself takes nothing off the timer; counting starts with the next step.
    EXPECT_EQ(F(w, "timer"), t);
    EXPECT_EQ(F(w, "total"), t);
    EXPECT_EQ(F(w, "struggle"), 150);
    EXPECT_EQ(F(w, "grow_frames"), 120);
    EXPECT_GT(Len(M(w, "tendril")), 0);
    {
        const vnl::Local sound = M(w, "sound");  // the strand-growth sound's record
        EXPECT_EQ(RValue_Kind(&sound), VALUE_OBJECT);
    }
    const double touch = F(w, "touch_frames");
    // With fewer than 2 frames the Step(int(touch) - 1) below would not run a single step, and the
    // wait of the struggle would go untested.
    ASSERT_GE(touch, 2);
    const auto head = P(w, 0);
    const double food = GN("food");
    // The struggle waits for the touch, then falls to 0.
    Step(int(touch) - 1);
    EXPECT_EQ(F(w, "struggle"), 150);
    Step();
    EXPECT_EQ(F(w, "struggle"), 149);
    // The steps since F add up to (touch - 1) + 1 + (1304 - touch) = 1304, whatever the touch time
    // is.
    Step(1304 - int(touch));  // frame F + 1304
    EXPECT_EQ(F(w, "struggle"), 0);
    EXPECT_EQ(P(w, 0), head) << "held in place";
    ASSERT_EQ(Len(G("worms")), 1);
    EXPECT_EQ(GN("food"), food);
    // The count before the worm ends is also the index its retracting record will get in the list.
    const int out = Len(G("leaf_tendrils_out"));
    EXPECT_NEAR(F(w, "timer"), t - 1304, 1e-6);
    Step();  // F + 1305
    EXPECT_EQ(Len(G("worms")), 0);
    EXPECT_EQ(GN("food"), food + 2);
    ASSERT_EQ(Len(G("leaf_tendrils_out")), out + 1);
    const vnl::Local rec = At(G("leaf_tendrils_out"), out);
    EXPECT_EQ(F(rec, "timer"), 45);
    EXPECT_EQ(F(rec, "total"), 45);
    // The record takes over the worm's own cell array, the same reference and not a copy. The
    // local w keeps the worm struct readable after the list has dropped it.
    EXPECT_EQ(M(rec, "cells").pRefArray, M(w, "tendril").pRefArray);
    Call(life::vnl_Script_leaves_step);
    EXPECT_EQ(F(rec, "timer"), 44) << "counted down by the leaf step from the next frame";
    Step(5);
    EXPECT_EQ(GN("food"), food + 2) << "paid once";
}

// Each pair stands one pixel apart across a limit, so the limits themselves count as inside. The
// worms at the sides face inward with their bodies behind them: the one at -2880 reaches back to
// -2912 and still stays, so its tail outside the zone does not drop it.
TEST_F(WormStepTest, ZoneEdgesAndTheKeepLineDropCrawlingWormsOnly) {
    // No camera: the zone is -2880 .. 4800, the keep line 3240 + 540.
    const vnl::Local stay1 = AddWorm(-2880, 1000, 0), drop1 = AddWorm(-2881, 1000, 0);
    const vnl::Local stay2 = AddWorm(4800, 1000, 180), drop2 = AddWorm(4801, 1000, 180);
    const vnl::Local stay3 = AddWorm(0, 3780, 0), drop3 = AddWorm(0, 3781, 0);
    // Far beyond the zone, yet kept, since it is caught; 50 frames on the timer keep it from being
    // digested in this one step.
    const vnl::Local held = Held(100000, 50);
    const double food = GN("food");
    Step();
    const vnl::Local ws = G("worms");
    ASSERT_EQ(Len(ws), 4);
    for (int i = 0; i < 4; ++i) {
        // Compared by object and by place: the three crawling survivors and the held worm must
        // keep the order they were added in.
        EXPECT_EQ(At(ws, i).pObj, (std::vector<decltype(stay1.pObj)>{stay1.pObj, stay2.pObj, stay3.pObj, held.pObj})[size_t(i)]);
    }
    EXPECT_EQ(GN("food"), food) << "dropped worms pay nothing";
}

TEST_F(WormStepTest, SpawnCountdownRestartsEvenWhenFull) {
    SetGlobal("worm_timer", vnl::Local(1.0));
    // Sixteen worms fill the list, and their long timers keep a place from coming free. The
    // countdown must go back to 900 all the same; if it stayed at 0, a worm would spawn the moment
    // a place opened.
    for (int i = 0; i < 16; ++i) Held(100 * i, 1e6);
    Step();
    EXPECT_EQ(Len(G("worms")), 16);
    EXPECT_EQ(GN("worm_timer"), 900);
    SetGlobal("worms", Array());
    SetGlobal("worm_timer", vnl::Local(1.0));
    Step();
    EXPECT_EQ(Len(G("worms")), 1) << "soil everywhere: the spawn takes";
    // life_init's countdown: the first attempt 60 frames in.
    Call(life::vnl_Script_life_init);
    EXPECT_EQ(GN("worm_timer"), 60);
}

TEST_F(WormStepTest, CatchTestsComeEveryTenthFrameOnlyWithProtein) {
    const vnl::Local w = AddWorm(1000, 1000, 0);
    // A countdown of 3 that the first five steps must leave alone. Once the upgrade is owned it
    // runs out on frame 3, and then every 10 frames: 13 and 23.
    SetN(w, "check", 3);
    Step(5);
    EXPECT_EQ(F(w, "check"), 3) << "frozen without unlock_protein";
    EXPECT_TRUE(g_hit.asked.empty());
    Level("unlock_protein", 1);
    std::vector<int> frames;
    // The loop ends on a test frame on purpose: the worm has not moved since the last question, so
    // its point 6 can be compared with the position asked about.
    for (int frame = 1; frame <= 23; ++frame) {
        const size_t before = g_hit.asked.size();
        Step();
        if (g_hit.asked.size() > before) frames.push_back(frame);
    }
    EXPECT_EQ(frames, (std::vector<int>{3, 13, 23}));
    // The middle point is asked about (the 7th of 12).
    const auto mid = P(w, 6);
    EXPECT_EQ(g_hit.asked.back()[0], mid.first);
    EXPECT_EQ(g_hit.asked.back()[1], mid.second);
}

// Life falls by one a step and a point at 0 is removed, so the point with 1 goes and the one with
// 2 stays with 1.
TEST_F(WormStepTest, TrailPointsAgeInTheStep) {
    vnl::Local a = Struct(), b = Struct();
    SetN(a, "life", 1);
    SetN(b, "life", 2);
    Push(G("worm_trail"), a);
    Push(G("worm_trail"), b);
    Step();
    ASSERT_EQ(Len(G("worm_trail")), 1);
    EXPECT_EQ(F(At(G("worm_trail"), 0), "life"), 1);
}

// ---- tendril drawing ----------------------------------------------------

class TendrilDrawTest : public WormsTest {
protected:
    // leaf_tendrils_draw's primitives: "begin", "v<count>", "end"; the
    // vertices kept.
    std::vector<std::string> Draw() {
        // Records the drawing calls in order. A run of vertices is folded into one entry that
        // counts them, so 600 vertices read as "v600", while a begin or end between two runs keeps
        // them apart. Each vertex is also checked for the colour passed in and for full alpha.
        game_test::BuiltinRecorder rec({"draw_primitive_begin", "draw_primitive_end", "draw_vertex_color"});
        Call(life::vnl_Script_leaf_tendrils_draw, 0xE2F3EE);
        std::vector<std::string> seen;
        verts_.clear();
        for (const auto& c : rec.Calls()) {
            if (c.name == "draw_vertex_color") {
                verts_.push_back({c.numbers[0], c.numbers[1]});
                EXPECT_EQ(c.numbers[2], 0xE2F3EE);
                EXPECT_EQ(c.numbers[3], 1);
                if (!seen.empty() && seen.back()[0] == 'v') {
                    seen.back() = "v" + std::to_string(std::stoi(seen.back().substr(1)) + 1);
                } else {
                    seen.push_back("v1");
                }
                continue;
            }
            seen.push_back(c.name == "draw_primitive_begin" ? "begin " + c.args.at(0) : "end");
        }
        return seen;
    }
    size_t Shown() {
        Draw();
        // Each cell is two separate triangles, six vertices, so this gives the number of cells
        // drawn.
        return verts_.size() / 6;
    }
    static vnl::Local Leaf(const vnl::Local& cells, double total, double timer, double grow) {
        vnl::Local l = Struct();
        Set(l, "absorbing", vnl::Local(vnl::Bool(true)));
        Set(l, "tendril", cells);
        SetN(l, "total", total);
        SetN(l, "timer", timer);
        // A NaN leaves the member out altogether, which is how a test gets at the default growth
        // time.
        if (!std::isnan(grow)) SetN(l, "grow_frames", grow);
        Push(G("leaves"), l);
        return l;
    }
    static vnl::Local Out(const vnl::Local& cells, double total, double timer) {
        vnl::Local t = Struct();
        Set(t, "cells", cells);
        SetN(t, "total", total);
        SetN(t, "timer", timer);
        Push(G("leaf_tendrils_out"), t);
        return t;
    }
    std::vector<std::pair<double, double>> verts_;
};

// The cells shown are the tendril's length times age / grow_frames, where age is total - timer.
// With 60 cells over 120 frames, age 1 gives 0.5, which shows as 1 cell; age 60 gives 30, and age
// 300 stays at the full 60.
TEST_F(TendrilDrawTest, GrowingTendrilsShowByTheirTimers) {
    const vnl::Local l = Leaf(Cells(60), 500, 500, 120);
    for (const auto& [frames, cells] : std::vector<std::pair<double, size_t>>{{0, 0}, {1, 1}, {60, 30}, {120, 60}, {300, 60}}) {
        SCOPED_TRACE(frames);
        SetN(l, "timer", 500 - frames);
        EXPECT_EQ(Shown(), cells);
    }
    SetN(l, "timer", 501);
    EXPECT_EQ(Shown(), 0u) << "a negative age draws none";
    // Without grow_frames the tuning's 120; a missing tendril is skipped.
    SetGlobal("leaves", Array());
    // Age 500 - 440 = 60, half of the default 120 frames, so 30 of the 60 cells show; the bare
    // leaf adds none and must not stop the drawing.
    Leaf(Cells(60), 500, 440, std::nan(""));
    vnl::Local bare = Struct();
    Set(bare, "absorbing", vnl::Local(vnl::Bool(true)));
    Push(G("leaves"), bare);
    EXPECT_EQ(Shown(), 30u);
    // A worm with grow_frames 0 grows over one frame; one without a tendril draws nothing.
    SetGlobal("leaves", Array());
    vnl::Local w = AddWorm(0, 1000, 0);
    Set(w, "caught", vnl::Local(vnl::Bool(true)));
    Set(w, "tendril", Cells(10));
    SetN(w, "total", 10);
    SetN(w, "timer", 9);
    SetN(w, "grow_frames", 0);
    vnl::Local bareWorm = AddWorm(0, 1000, 0);
    Set(bareWorm, "caught", vnl::Local(vnl::Bool(true)));
    EXPECT_EQ(Shown(), 10u);
    // Retracting: n 90, total 45, timer 1 -> 2 cells; timer = total -> all.
    SetGlobal("worms", Array());
    // A retracting tendril shows cells by the time left: 90 * 1 / 45 = 2, and all 90 at the start.
    const vnl::Local t = Out(Cells(90), 45, 1);
    EXPECT_EQ(Shown(), 2u);
    SetN(t, "timer", 45);
    EXPECT_EQ(Shown(), 90u);
}

TEST_F(TendrilDrawTest, PrimitivesHoldAtMostAHundredCells) {
    const auto cells = [&](int n) {
        SetGlobal("leaf_tendrils_out", Array());
        Out(Cells(n), 1, 1);
        return Draw();
    };
    // 100 cells make 600 vertices, so 250 cells split into 100, 100 and 50. A primitive is closed
    // and a new one begun as soon as it is full, which is why exactly 100 cells leave an empty
    // pair at the end, and so does an empty list.
    EXPECT_EQ(cells(250), (std::vector<std::string>{"begin 4", "v600", "end", "begin 4", "v600", "end", "begin 4", "v300", "end"}));
    EXPECT_EQ(cells(100), (std::vector<std::string>{"begin 4", "v600", "end", "begin 4", "end"}));
    EXPECT_EQ(cells(0), (std::vector<std::string>{"begin 4", "end"}));
    // A cell of side 3 at x 10 spans 9 .. 12, two triangles.
    SetGlobal("leaf_tendrils_out", Array());
    Out(Cells(1, 10, 20, 3), 1, 1);
    Draw();
    EXPECT_EQ(verts_, (std::vector<std::pair<double, double>>{{9, 19}, {12, 19}, {9, 22}, {12, 19}, {12, 22}, {9, 22}}));
    // Order: leaves, worms, retracting.
    SetGlobal("leaf_tendrils_out", Array());
    // Created in the reverse of the expected drawing order, so the result can't come from the
    // order of creation. The cells' y of 1, 2 and 3 tell them apart: the first vertex of each lies
    // one pixel higher, at 0, 1 and 2.
    Out(Cells(1, 0, 3), 1, 1);
    vnl::Local w = AddWorm(0, 1000, 0);
    Set(w, "caught", vnl::Local(vnl::Bool(true)));
    Set(w, "tendril", Cells(1, 0, 2));
    SetN(w, "total", 10);
    SetN(w, "timer", 0);
    SetN(w, "grow_frames", 1);
    Leaf(Cells(1, 0, 1), 10, 0, 1);
    Draw();
    ASSERT_EQ(verts_.size(), 18u);
    EXPECT_EQ((std::vector<double>{verts_[0].second, verts_[6].second, verts_[12].second}), (std::vector<double>{0, 1, 2}));
}

// ---- off-screen yield ---------------------------------------------------

class FarYieldTest : public WormsTest {
protected:
    static vnl::Local Growth(const std::vector<std::vector<std::pair<double, double>>>& branches, bool finished = true) {
        vnl::Local g = Struct();
        vnl::Local bs = Array();
        for (const auto& pts : branches) {
            vnl::Local b = Struct();
            vnl::Local ps = Array();
            for (const auto& [x, y] : pts) Push(ps, Pt(x, y));
            Set(b, "points", ps);
            Push(bs, b);
        }
        Set(g, "branches", bs);
        Set(g, "finished", vnl::Local(vnl::Bool(finished)));
        Set(g, "vbuf", vnl::Local(-1));  // no vertex buffer yet, as a new growth has
        return g;
    }
    static std::set<int> LeafCells() {
        std::set<int> out;
        const vnl::Local names = Builtin("variable_struct_get_names", {G("far_leaf_cells")});
        // The cells are kept as member names of a struct, so each name is turned back into a
        // number; the set makes the comparison independent of the order of names.
        for (int i = 0; i < Len(names); ++i) out.insert(int(Real(Builtin("real", {At(names, i)}))));
        return out;
    }
    static double Column(const char* key) {
        const vnl::Local v = Builtin("variable_struct_get", {G("far_worm_columns"), Text(key)});
        // NaN tells a column that was never written from one that holds 0.
        return RValue_Kind(&v) == VALUE_UNDEFINED ? std::nan("") : Real(v);
    }
    static double Rate(const char* key) { return F(G("far_rate"), key); }
    static void Step(int n = 1) {
        for (int i = 0; i < n; ++i) Call(life::vnl_Script_life_far_step);
    }
    static void Recompute() {
        // A timer at 0 makes the next step work out the rates at once instead of at the end of the
        // interval. That step also runs the payment of its frame.
        SetGlobal("far_timer", vnl::Local(0.0));
        Step();
    }
    static void FillCells(int from, int count) {
        for (int k = from; k < from + count; ++k) {
            Builtin("variable_struct_set", {G("far_leaf_cells"), Builtin("string", {vnl::Local(double(k))}), vnl::Local(vnl::Bool(true))});
        }
    }
};

// Leaf cells are 16 px wide. A point at height 544 reaches 110 px to either side, from -70 to 150
// around x 40, and every cell touched counts: floor(-70 / 16) = -5 to floor(150 / 16) = 9. At
// heights 434 and 654 the reach shrinks to 0 and leaves cell 2; at 655 nothing is added.
TEST_F(FarYieldTest, MeasuringFillsLeafCellsAndWormColumns) {
    Call(life::vnl_Script_life_far_measure, Growth({{{40, 544}}}));
    std::set<int> want;
    for (int k = -5; k <= 9; ++k) want.insert(k);
    EXPECT_EQ(LeafCells(), want);
    Call(life::vnl_Script_life_far_init);
    Call(life::vnl_Script_life_far_measure, Growth({{{40, 654}}, {{40, 434}}, {{200, 655}}}));
    EXPECT_EQ(LeafCells(), (std::set<int>{2})) << "exactly the radius away: only the own cell";
    // Worm columns: the first point adds nothing, the midpoint decides the
    // column and the band (both edges inside).
    Call(life::vnl_Script_life_far_init);
    // Columns are 1024 px wide. The segment from 1000 to 1100 has its middle at 1050 and so goes
    // whole to column 1. Negative x rounds down, to column -1. There the middles at y 528 and 4260
    // are on the band's edges and count 16 and 20, while the one at 510 is above the band.
    Call(life::vnl_Script_life_far_measure,
         Growth({{{5000, 2000}}, {{100, 2000}, {300, 2000}}, {{1000, 1000}, {1100, 1000}}, {{-10, 520}, {-10, 536}},
                 {{-20, 4250}, {-20, 4270}}, {{-30, 500}, {-30, 520}}}));
    EXPECT_EQ(Column("0"), 200);
    EXPECT_EQ(Column("1"), 100);
    EXPECT_EQ(Column("-1"), 16 + 20);
    EXPECT_TRUE(std::isnan(Column("4"))) << "a single point";
    Call(life::vnl_Script_life_far_measure, Growth({{{100, 2000}, {200, 2000}}}));
    EXPECT_EQ(Column("0"), 300) << "lengths add up";
    // The zone ends at 4800, so 5120 - 4800 = 320 px of this column lie outside.
    EXPECT_DOUBLE_EQ(CallN(life::vnl_Script_life_far_outside, 4096, 5120, Call(life::vnl_Script_life_near_zone)), 320.0 / 1024);
}

// Rates are per minute. Cells 400 to 519 start at x 6400 and column 10 at 10240, both past the
// zone's end; column 0 lies inside it, and its huge length would show in the worm rate if it were
// counted.
TEST_F(FarYieldTest, RatesOutsideTheZoneWithTheUpgrades) {
    g_FrameTiming.fpsValue = 60;
    FillCells(400, 120);  // all outside the zone (-2880 .. 4800)
    Builtin("variable_struct_set", {G("far_worm_columns"), Text("10"), vnl::Local(1000.0)});
    Builtin("variable_struct_set", {G("far_worm_columns"), Text("0"), vnl::Local(1e6)});  // inside
    Recompute();
    EXPECT_EQ(Rate("leaves"), 0);
    EXPECT_EQ(Rate("worms"), 0);
    EXPECT_EQ(Rate("food"), 0) << "neither upgrade owned";
    Level("unlock_absorption", 1);
    Recompute();
    EXPECT_NEAR(Rate("leaves"), 3600.0 / 2700, 1e-9);
    EXPECT_NEAR(Rate("food"), Rate("leaves") * CallN(life::vnl_Script_leaf_food_value), 1e-9);
    Level("unlock_absorption", 0);
    Level("unlock_protein", 1);
    Recompute();
    EXPECT_NEAR(Rate("worms"), 0.3, 1e-9);
    // Each worm pays 2 food, as in the catch test: 0.3 * 2.
    EXPECT_NEAR(Rate("food"), 0.6, 1e-9);
    // A leaf cell centred on the zone's edge is inside.
    Level("unlock_protein", 0);
    Level("unlock_absorption", 1);
    // The zone's right end is 1920 + screens * 1920, so this moves it to exactly 4808, the centre
    // of cell 300 (300 * 16 + 8). Cell 301 has its centre at 4824, outside.
    Bal("life_near_screens", (4808.0 - 1920) / 1920);
    Call(life::vnl_Script_life_far_init);
    FillCells(300, 1);  // centre 4808
    Recompute();
    EXPECT_EQ(Rate("leaves"), 0);
    FillCells(301, 1);
    Recompute();
    EXPECT_GT(Rate("leaves"), 0);
}

TEST_F(FarYieldTest, TheDebtPaysWholeUnitsAndStaysFiniteBeforeTheFirstSecond) {
    // The runner has measured no frame rate yet; the game speed is 60.
    ASSERT_EQ(g_FrameTiming.fpsValue, 0);
    EXPECT_EQ(GN("fps"), 60);
    Level("unlock_protein", 1);
    Builtin("variable_struct_set", {G("far_worm_columns"), Text("10"), vnl::Local(1000.0)});
    const double food = GN("food");
    Recompute();
    // The rate must come out as 0 here, because an infinite or NaN debt would never recover by
    // adding to it.
    EXPECT_EQ(Rate("food"), 0) << "no measured rate: rates count as 0";
    Step(10);
    EXPECT_EQ(GN("far_food_due"), 0);
    EXPECT_EQ(GN("food"), food);
    EXPECT_TRUE(std::isfinite(GN("far_food_due")));
    g_FrameTiming.fpsValue = 60;
    Recompute();
    EXPECT_NEAR(Rate("food"), 0.6, 1e-9);
    // At 60 frames a second a minute has 3600 frames; the recomputing step has already added one
    // frame's share.
    EXPECT_NEAR(GN("far_food_due"), 0.6 / 3600, 1e-12);
    // A debt of 2.7 pays 2 and keeps 0.7; below 1 nothing.
    SetN(G("far_rate"), "food", 0);
    SetGlobal("far_food_due", vnl::Local(2.7));
    Step();
    EXPECT_EQ(GN("food"), food + 2);
    EXPECT_NEAR(GN("far_food_due"), 0.7, 1e-12);
    Step();
    EXPECT_EQ(GN("food"), food + 2);
}

// The lengths 10, 20 and 40 show in the sum which growths were measured: 50 is the first and
// third, 70 is all three.
TEST_F(FarYieldTest, FinishedGrowthsAreMeasuredOnceAndAGrowingOneHoldsTheScan) {
    vnl::Local growths = Array();
    const vnl::Local a = Growth({{{0, 2000}, {10, 2000}}});
    const vnl::Local b = Growth({{{0, 2000}, {20, 2000}}}, false);
    const vnl::Local c = Growth({{{0, 2000}, {40, 2000}}});
    for (const vnl::Local* g : {&a, &b, &c}) Push(growths, *g);
    SetCtrl("myc_growths", growths);
    Step();  // the first frame after an init recomputes
    // The scan start stops at the unfinished growth, index 1. The third is measured all the same
    // and marked, so that later scans, which pass it again, don't add its 40 twice.
    EXPECT_EQ(GN("far_scan_from"), 1);
    EXPECT_EQ(Column("0"), 50);
    EXPECT_TRUE(vnl::Truth(M(c, "far_measured")));
    EXPECT_EQ(Kind(M(b, "far_measured")), VALUE_UNDEFINED);
    EXPECT_EQ(GN("far_timer"), 120);
    Set(b, "finished", vnl::Local(vnl::Bool(true)));
    // The timer goes from 120 to 1 here; the step after it reaches 0 and scans again.
    Step(119);
    EXPECT_EQ(GN("far_scan_from"), 1) << "not before the interval";
    Step();
    EXPECT_EQ(GN("far_scan_from"), 3);
    EXPECT_EQ(Column("0"), 70) << "each growth once";
    // A load starts a fresh picture; every rebuilt growth is measured in
    // the first frame.
    vnl::Local rebuilt = Array();
    for (int i = 0; i < 5; ++i) Push(rebuilt, Growth({{{0, 2000}, {1, 2000}}}));
    SetCtrl("myc_growths", rebuilt);
    // The new growths carry no mark, but the init must also put the scan start and the columns
    // back: a start left at 3 would skip the first three growths, and the old 70 would stay in the
    // sum.
    Call(life::vnl_Script_life_far_init);
    Step();
    EXPECT_EQ(GN("far_scan_from"), 5);
    EXPECT_EQ(Column("0"), 5);
}

}  // namespace
