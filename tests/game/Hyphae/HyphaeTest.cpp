// The shot hyphae: strand rasterisation, branch making, growth creation,
// growth scanning and harvesting, the strand cell buffers and the mycelium
// controller's Step, on the controller in a fixture room on a fixture world
// (soft soil unless a test lays stone, water or food).
#include "game/scr_audio/scr_audio.h"
#include "game/scr_upgrades/scr_upgrades.h"
#include "tests/game/Hyphae/HyphaeFixture.h"

namespace {

using namespace hyphae_test;

// --- rasterisation ---------------------------------------------------------------------------

TEST_F(HyphaeTest, RasteriseCellsTaperAndFloor) {
    struct Case {
        const char* what;
        std::vector<std::pair<double, double>> pts;
        double width;
        std::vector<CellT> cells;
    };
    std::vector<CellT> line;
    for (int x = 0; x < 10; ++x) line.push_back({double(x), 0, 1});
    line.push_back({10, 0, 1});
    const std::vector<Case> cases = {
        {"width 1: one pixel apart, then the last point", {{0, 0}, {10, 0}}, 1, line},
        // u = 0.25 and 0.75 give 2.5 and 1.5, both 2 (ties to even).
        {"width 3 tapers 3, 2, 1",
         {{0, 0}, {8, 0}},
         3,
         {{0, 0, 3}, {2, 0, 2}, {3, 0, 2}, {4, 0, 2}, {5, 0, 2}, {6, 0, 2}, {7, 0, 1}, {8, 0, 1}}},
        {"width 0 still gives width 1", {{0, 0}, {3, 0}}, 0, {{0, 0, 1}, {1, 0, 1}, {2, 0, 1}, {3, 0, 1}}},
        {"floors towards minus infinity", {{-0.5, 0}, {1.5, 0}}, 1, {{-1, 0, 1}, {0, 0, 1}, {1, 0, 1}}},
        {"coincident points: nothing", {{5, 5}, {5, 5}, {5, 5}}, 2, {}},
        {"one point: nothing", {{5, 5}}, 2, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(Cells(Rasterize(Points(c.pts), c.width)), c.cells) << c.what;
    EXPECT_EQ(Len(Rasterize(vnl::Local(3.0), 2)), 0) << "not an array";
    // A zero-length middle piece changes nothing, also where the strand tapers.
    EXPECT_EQ(Cells(Rasterize(Points({{0, 0}, {7, 3}, {7, 3}, {20, 9}}), 4)),
              Cells(Rasterize(Points({{0, 0}, {7, 3}, {20, 9}}), 4)));
    // Points as far apart as a number allows (a damaged save's): the walk
    // ends after a bounded number of cells instead of filling the memory.
    for (const auto& far : std::vector<std::vector<std::pair<double, double>>>{
             {{1e308, -1e308}, {-1e308, 1e308}}, {{0, 0}, {1e17, 0}}, {{0, 0}, {3e6, 0}, {0, 0}}}) {
        const int n = Len(Rasterize(Points(far), 3));
        EXPECT_GT(n, 1);
        EXPECT_LE(n, (1 << 16) + 1);
    }
}

// --- branch making ---------------------------------------------------------------------------

TEST_F(HyphaeTest, BranchWalkOnOpenAndBlockedGround) {
    // pieces < 1: the root alone, and the bounds are the root.
    vnl::Local b = M("myc_make_branch", 100, 600, 0, 100, 0, 5, 0, 2);
    EXPECT_EQ(PointList(Get(b, "points")), (std::vector<std::pair<double, double>>{{100, 600}}));
    EXPECT_EQ(std::make_tuple(Num(b, "bx1"), Num(b, "by1"), Num(b, "bx2"), Num(b, "by2")), std::make_tuple(100.0, 600.0, 100.0, 600.0));
    EXPECT_FALSE(vnl::Truth(Get(b, "shoved")));
    EXPECT_EQ(Num(b, "swept"), 0);

    // jitter 0, no kinks: point i exactly at len * i / pieces along dir.
    b = M("myc_make_branch", 100, 600, 0, 100, 8, 0, 7, 2);
    std::vector<std::pair<double, double>> want;
    for (int i = 0; i <= 8; ++i) want.emplace_back(100 + 100.0 * i / 8, 600);
    EXPECT_EQ(PointList(Get(b, "points")), want);
    EXPECT_EQ(Num(b, "start"), 7);
    EXPECT_EQ(Num(b, "bx2"), 200);

    // Stone right of x = 108: the first step (to 112.5) fails every try.
    stone = [](double x, double) { return x >= 108; };
    b = M("myc_make_branch", 100, 600, 0, 100, 8, 0, 0, 2);
    EXPECT_EQ(PointList(Get(b, "points")).size(), 1u);

    // A corridor along y = 600 (stone from 3 px off it): every step kinks
    // and is blocked, the snap-back puts it back on dir from the last point.
    stone = [](double, double y) { return std::fabs(y - 600) >= 3; };
    b = M("myc_make_branch", 100, 600, 0, 100, 10, 0, 0, 2, vnl::Local(false), 10);
    want.clear();
    for (int i = 0; i <= 10; ++i) want.emplace_back(100 + 10.0 * i, 600);
    const auto got = PointList(Get(b, "points"));
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_NEAR(got[i].first, want[i].first, 1e-9) << i;
        EXPECT_NEAR(got[i].second, want[i].second, 1e-9) << i;
    }
}

TEST_F(HyphaeTest, KinkedHeadingStaysInsideTheCone) {
    // Every step kinks (kinks = pieces); without wobble each segment runs
    // along the heading, which never leaves dir +- 40 degrees.
    for (int seed = 1; seed <= 30; ++seed) {
        Seed(seed);
        vnl::Local b = M("myc_make_branch", 500, 800, 300, 400, 20, 0, 0, 2, vnl::Local(false), 20);
        const auto pts = PointList(Get(b, "points"));
        ASSERT_EQ(pts.size(), 21u) << seed;
        for (size_t i = 1; i < pts.size(); ++i) {
            const double d = vnl::Real(Builtin("point_direction", pts[i - 1].first, pts[i - 1].second, pts[i].first, pts[i].second));
            EXPECT_LE(std::fabs(vnl::Real(Builtin("angle_difference", d, 300))), 40 + 1e-3) << seed << " step " << i;
        }
    }
}

TEST_F(HyphaeTest, BuildBranchRebuildsTheSameAndRefusesDamagedPoints) {
    Seed(7);
    vnl::Local b = M("myc_make_branch", 300, 700, 250, 200, 14, 16, 3, 2.56);
    vnl::Local again = M("myc_build_branch", Get(b, "points"), 3, 2.56);
    EXPECT_EQ(Cells(Get(again, "cells")), Cells(Get(b, "cells")));
    EXPECT_GT(Len(Get(b, "cells")), 100);
    for (const char* k : {"bx1", "by1", "bx2", "by2", "start", "width"}) EXPECT_EQ(Num(again, k), Num(b, k)) << k;

    vnl::Local noY = Points({{1, 2}});
    Put(At(noY, 0), "y", vnl::Local(Text("a")));
    for (const vnl::Local& damaged : {vnl::Local(3.0), Arr(), noY, [&] {
             vnl::Local a = Arr();
             Builtin("array_push", a, 5);
             return a;
         }()}) {
        vnl::Local r = M("myc_build_branch", damaged, 0, 2);
        EXPECT_EQ(RValue_Kind(&r), VALUE_UNDEFINED);
    }
}

// --- growth creation -------------------------------------------------------------------------

TEST_F(HyphaeTest, GrowthPaysOnlyWhenItGrows) {
    // At the minimum length it grows and pays; just below nothing changes.
    SetGlobal("water_free", 10);
    SetGlobal("food", 3);
    EXPECT_FALSE(vnl::Truth(M("myc_add_growth_from", 100, 600, 270, 47.99)));
    EXPECT_EQ(GlobalNum("water_free"), 10);
    EXPECT_EQ(Len(Var("myc_growths")), 0);
    EXPECT_TRUE(vnl::Truth(M("myc_add_growth_from", 100, 600, 270, 48)));
    EXPECT_DOUBLE_EQ(GlobalNum("water_free"), 10 - 5.0 / 256 * 48);
    EXPECT_EQ(Len(Var("myc_growths")), 1);
    EXPECT_EQ(Len(Var("myc_active")), 1);
    EXPECT_EQ(events, std::vector<std::string>{"shot"});

    // Deep hard soil (below the dense row soft soil reads hard) costs food
    // too: exactly the prices suffice, a hair less does not.
    const double deepY = vnl::Real(vnl::CallScript(Self(), Self(), scr_world::vnl_Script_world_deep_y)) + 10;
    const double cost = vnl::Real(M("myc_shot_cost_for", 100, deepY, 270, 100));
    const double foodCost = vnl::Real(M("myc_shot_food_for", 100, deepY, 270, 100));
    ASSERT_GT(foodCost, 0);
    struct Case {
        double water, food;
        bool grows;
    };
    for (const Case& c : {Case{cost, foodCost - 0.5, false}, {cost - 0.01, foodCost, false}, {cost, foodCost, true}}) {
        SetGlobal("water_free", c.water);
        SetGlobal("food", c.food);
        const int before = Len(Var("myc_growths"));
        EXPECT_EQ(vnl::Truth(M("myc_add_growth_from", 100, deepY, 270, 100)), c.grows) << c.water << " " << c.food;
        EXPECT_EQ(Len(Var("myc_growths")), before + (c.grows ? 1 : 0));
        EXPECT_EQ(GlobalNum("water_free"), c.grows ? c.water - cost : c.water);
        EXPECT_EQ(GlobalNum("food"), c.grows ? 0 : c.food);
    }
    // The clay tutorial event from the deepest hard-soil point of the main strand.
    EXPECT_EQ(events, (std::vector<std::string>{"shot", "shot", "clay"}));

    // A free growth with no water grows, pays nothing and raises no event.
    events.clear();
    SetGlobal("water_free", 0);
    vnl::Local opts = Struct();
    Put(opts, "free", vnl::Local(true));
    EXPECT_TRUE(vnl::Truth(M("myc_add_growth_from", 100, 600, 270, 100, opts)));
    EXPECT_EQ(GlobalNum("water_free"), 0);
    EXPECT_TRUE(events.empty());
}

TEST_F(HyphaeTest, GrowthShapeByLength) {
    struct Case {
        double len;
        int points, branches;
    };
    // Open soft soil: every fork is long enough and kept.
    for (const Case& c : {Case{256, 15, 5}, {512, 29, 9}}) {
        SetGlobal("water_free", 1000);
        ASSERT_TRUE(vnl::Truth(M("myc_add_growth_from", 2000, 600, 270, c.len)));
        vnl::Local g = At(Var("myc_growths"), Len(Var("myc_growths")) - 1);
        vnl::Local branches = Get(g, "branches");
        vnl::Local main = At(branches, 0);
        const auto pts = PointList(Get(main, "points"));
        EXPECT_EQ(int(pts.size()), c.points) << c.len;
        EXPECT_EQ(Len(branches), c.branches) << c.len;
        EXPECT_EQ(Num(main, "start"), 0);
        EXPECT_TRUE(Has(g, "sound"));
        // Each fork starts 5 frames after the main front passes its root; the
        // growth finishes 2 frames after the last fork is full, unrounded.
        double latest = 0;
        for (int j = 1; j < Len(branches); ++j) {
            vnl::Local side = At(branches, j);
            const auto root = PointList(Get(side, "points"))[0];
            size_t idx = 0;
            while (idx < pts.size() && pts[idx] != root) ++idx;
            ASSERT_LT(idx, pts.size() - 1) << "fork root on the main strand";
            EXPECT_GE(idx, 2u);
            EXPECT_EQ(Num(side, "start"), 5 + double(idx) / double(pts.size() - 1) * 96);
            EXPECT_DOUBLE_EQ(Num(side, "width"), 2.56 * 0.66);
            latest = std::max(latest, Num(side, "start"));
        }
        EXPECT_EQ(Num(g, "finish_age"), 96 + latest + 2) << c.len;
        for (const char* k : {"bx1", "by1"}) {
            for (int j = 0; j < Len(branches); ++j) EXPECT_LE(Num(g, k), Num(At(branches, j), k));
        }
    }
    // The worked example: a fork at index 3 of 15 points starts at 5 + 3/14 * 96.
    EXPECT_NEAR(5 + 3.0 / 14 * 96, 25.571, 1e-3);

    // A corridor 6 px either side of the main strand: every fork is cut under
    // half a tile and dropped; the growth finishes at 96 + 2 frames.
    stone = [](double x, double) { return std::fabs(x - 500) >= 6; };
    vnl::Local opts = Struct();
    Put(opts, "silent", vnl::Local(true));
    ASSERT_TRUE(vnl::Truth(M("myc_add_growth_from", 500, 600, 270, 256, opts)));
    vnl::Local g = At(Var("myc_growths"), Len(Var("myc_growths")) - 1);
    EXPECT_EQ(Len(Get(g, "branches")), 1);
    EXPECT_EQ(Num(g, "finish_age"), 98);
    EXPECT_FALSE(Has(g, "sound")) << "a silent growth has no sound field";
}

TEST_F(HyphaeTest, SameSeedSamePolyline) {
    std::vector<std::vector<std::pair<double, double>>> runs;
    for (int run = 0; run < 2; ++run) {
        Seed(99);
        SetGlobal("water_free", 1000);
        ASSERT_TRUE(vnl::Truth(M("myc_add_growth_from", 100, 600, 250, 300)));
        vnl::Local g = At(Var("myc_growths"), run);
        runs.push_back(PointList(Get(At(Get(g, "branches"), 0), "points")));
    }
    EXPECT_EQ(runs[0], runs[1]);
    EXPECT_NE(runs[0][3].first, 100) << "the wobble moved it off the straight line";
}

// --- scanning and harvesting -----------------------------------------------------------------

TEST_F(HyphaeTest, ScanHarvestsEndPointsOnceTheTipEachFrameNeverTheRoot) {
    si::TestHooks().recordShoves = true;
    vnl::Local g = OneBranchGrowth({{0, 600}, {0, 640}, {0, 700}});
    AddFood(0, 641, 1);
    AddFood(0, 699, 2);
    const double food = GlobalNum("food");
    for (int f = 1; f <= 97; ++f) {
        AgeAndScan(g);
        EXPECT_EQ(vnl::Truth(Get(g, "finished")), false) << f;
    }
    AgeAndScan(g);
    EXPECT_TRUE(vnl::Truth(Get(g, "finished"))) << "finished at age 98, not before";
    EXPECT_EQ(GlobalNum("food"), food + FoodValue(1) + FoodValue(2));
    int ends = 0, tips = 0;
    for (auto [x, y] : calls.harvests) {
        EXPECT_NE(y, 600) << "the root is never harvested";
        if (y == 640 || y == 700) ++ends;
        else ++tips;
    }
    // Whole segments complete at ages 48 and 96; no tip in those frames.
    EXPECT_EQ(ends, 2);
    EXPECT_EQ(tips, 94);
    EXPECT_EQ(GlobalNum("mycelium_length_px"), 100);
    // Stones: the midpoint of the first segment, never of the last, then the tip once.
    ASSERT_EQ(si::TestHooks().shoves.size(), 2u);
    const double power = 1.4 * 2 / 2.56;
    EXPECT_EQ(si::TestHooks().shoves[0], (std::array<double, 4>{0, 620, 270, power}));
    EXPECT_EQ(si::TestHooks().shoves[1], (std::array<double, 4>{0, 700, 270, power}));
    // Finished: queued for baking and never scanned again.
    EXPECT_EQ(Len(Var("myc_unbaked")), 1);
    const size_t seen = calls.harvests.size();
    AgeAndScan(g);
    EXPECT_EQ(calls.harvests.size(), seen);
}

TEST_F(HyphaeTest, LengthCountsBranchZeroOnlyAndNothingForNoLength) {
    SetGlobal("water_free", 1000);
    ASSERT_TRUE(vnl::Truth(M("myc_add_growth_from", 800, 600, 290, 400)));
    vnl::Local g = At(Var("myc_growths"), 0);
    const auto pts = PointList(Get(At(Get(g, "branches"), 0), "points"));
    double want = 0;
    for (size_t i = 1; i < pts.size(); ++i) want += Dist(pts[i - 1], pts[i]);
    while (!vnl::Truth(Get(g, "finished"))) AgeAndScan(g);
    EXPECT_NEAR(GlobalNum("mycelium_length_px"), want, 1e-9 * want);

    // A link growth (no_length) and a loaded finished growth add nothing.
    const double before = GlobalNum("mycelium_length_px");
    vnl::Local link = OneBranchGrowth({{0, 600}, {0, 700}});
    Put(link, "no_length", vnl::Local(false));
    vnl::Local loaded = OneBranchGrowth({{50, 600}, {50, 700}});
    Put(loaded, "finished", vnl::Local(true));
    Put(loaded, "no_length", vnl::Local(true));
    calls.harvests.clear();
    for (int f = 0; f < 100; ++f) {
        Put(loaded, "age", Num(loaded, "age") + 1);
        AgeAndScan(link);
    }
    EXPECT_EQ(GlobalNum("mycelium_length_px"), before);
    for (auto [x, y] : calls.harvests) EXPECT_NE(x, 50) << "the loaded growth is never harvested";
}

TEST_F(HyphaeTest, BudAtTheTipUnlessRefusedAndChunksFreed) {
    // The ocean shows water at the tip of a strand grown into it.
    const double oceanY = vnl::Real(vnl::CallScript(Self(), Self(), scr_world::vnl_Script_world_ocean_y));
    struct Case {
        const char* what;
        std::function<void()> prepare;
        double tipY;
        int knotsAfter;
    };
    const std::vector<Case> cases = {
        {"free ground: a knot", [] {}, 700, 1},
        {"a knot near the tip", [this] { M("myc_add_knot", 3, 700); }, 700, 1},
        {"shown water at the tip", [] {}, oceanY + 100, 0},
    };
    for (const Case& c : cases) {
        SetVar("myc_knots", Arr());
        calls = {};
        c.prepare();
        vnl::Local g = OneBranchGrowth({{0, c.tipY - 100}, {0, c.tipY}}, true);
        vnl::Local chunks = Arr();
        Builtin("array_push", chunks, -2);
        Put(At(Get(g, "branches"), 0), "chunks", chunks);
        for (int f = 0; f < 98; ++f) AgeAndScan(g);
        EXPECT_TRUE(vnl::Truth(Get(g, "finished"))) << c.what;
        ASSERT_FALSE(calls.knotsTried.empty()) << c.what;
        EXPECT_EQ(calls.knotsTried.back(), std::make_pair(0.0, c.tipY)) << c.what;
        EXPECT_EQ(Len(Var("myc_knots")), c.knotsAfter) << c.what;
        EXPECT_EQ(Len(Get(At(Get(g, "branches"), 0), "chunks")), 0) << c.what;
    }
}

// Forks at indices 3, 6, 9 and 12 of 15 main points start at 5 + idx / 14 * 96
// (about 25.57, 46.14, 66.71 and 87.29): finish_age 96 + 87.29 + 2 = 185.29,
// unrounded, so the growth finishes when its whole age reaches 186.
TEST_F(HyphaeTest, UnroundedFinishAgeFinishesAtTheNextWholeAge) {
    const double finish = 96 + (5 + 12.0 / 14 * 96) + 2;
    EXPECT_NEAR(finish, 185.29, 5e-3);
    vnl::Local g = OneBranchGrowth({{0, 600}, {0, 700}});
    Put(g, "finish_age", finish);
    for (int age = 1; age <= 185; ++age) AgeAndScan(g);
    EXPECT_FALSE(vnl::Truth(Get(g, "finished")));
    AgeAndScan(g);
    EXPECT_TRUE(vnl::Truth(Get(g, "finished")));
}

// --- the step --------------------------------------------------------------------------------

TEST_F(HyphaeTest, StepAimsAndFiresFromAKnot) {
    ASSERT_TRUE(vnl::Truth(M("myc_add_knot", 200, 520)));
    FreePointers();
    WarmUp(200, 520);
    SetVar("myc_active", Arr());
    SetGlobal("water_free", 1000);
    using game_test::FrameInput;
    struct Case {
        const char* what;
        std::function<void()> prepare;
        std::vector<FrameInput> frames;
        bool dragging;
        double aimLen;  // after the frames (-1: not checked)
        int growths;
        size_t blockAt = 99;  // the UI blocks from this frame on
    };
    const std::pair<int, int> knot{200, 520};
    auto at = [](int dx, int dy) { return std::make_pair(200 + dx, 520 + dy); };
    const std::vector<Case> cases = {
        {"a pull of 6 px keeps the last aim", [] {}, {In(knot, {kMouseLeft}), In(at(0, 100)), In(at(0, 6))}, true, 100, 0},
        // The allowed length is a whole number of 5 px samples not below the pull.
        {"released at 45 px: too short", [] {},
         {In(knot, {kMouseLeft}), In(at(0, 45)), In(std::nullopt, {}, {kMouseLeft})}, false, 0, 0},
        {"released at 46 px: 50 px grow", [] {},
         {In(knot, {kMouseLeft}), In(at(0, 46)), In(std::nullopt, {}, {kMouseLeft})}, false, 0, 1},
        {"press and release in one frame", [] {}, {In(knot, {kMouseLeft}, {kMouseLeft})}, false, 0, 0},
        {"ui_capture_mouse holds the left press", [this] { SetGlobal("ui_capture_mouse", vnl::Local(true)); },
         {In(knot, {kMouseLeft})}, false, -1, 0},
        {"right_click_used does not hold the left press", [this] { SetGlobal("right_click_used", vnl::Local(true)); },
         {In(knot, {kMouseLeft})}, true, -1, 0},
        {"the UI blocking drops the aim unfired", [] {},
         {In(knot, {kMouseLeft}), In(at(0, 100)), In(std::nullopt), In(std::nullopt, {}, {kMouseLeft})}, false, 0, 0, 2},
    };
    for (const Case& c : cases) {
        SetVar("myc_growths", Arr());
        SetGlobal("ui_capture_mouse", vnl::Local(false));
        SetGlobal("right_click_used", vnl::Local(false));
        SetGlobal("pause_open", vnl::Local(false));
        c.prepare();
        for (size_t f = 0; f < c.frames.size(); ++f) {
            if (f == c.blockAt) SetGlobal("pause_open", vnl::Local(true));
            Frame(c.frames[f]);
        }
        EXPECT_EQ(vnl::Truth(Var("myc_dragging")), c.dragging) << c.what;
        if (c.aimLen >= 0) {
            EXPECT_EQ(VarNum("myc_aim_len"), c.aimLen) << c.what;
        }
        EXPECT_EQ(Len(Var("myc_growths")), c.growths) << c.what;
        EXPECT_EQ(vnl::Real(Builtin("window_get_cursor")), c.dragging ? -1 : 0) << c.what << ": the cursor";
        Frame(In(std::nullopt, {}, {kMouseLeft}));
    }
    SetGlobal("pause_open", vnl::Local(false));
    // The aim points from the knot to the pointer.
    Frame(In(knot, {kMouseLeft}));
    Frame(In(at(100, 0)));
    EXPECT_EQ(VarNum("myc_aim_dir"), 0);
    EXPECT_EQ(VarNum("myc_aim_len"), 100);
    EXPECT_EQ(VarNum("myc_aim_reach"), 260) << "the reach measured at the shot range";
    EXPECT_DOUBLE_EQ(VarNum("myc_aim_cost"), 5.0 / 256 * 100);
    Frame(In(std::nullopt, {}, {kMouseLeft}));
}

TEST_F(HyphaeTest, StepPressesAndPrompts) {
    ASSERT_TRUE(vnl::Truth(M("myc_add_knot", 200, 520)));
    FreePointers();
    // A spore mushroom on the knot: the knot wins and aims.
    vnl::Local mushrooms = Arr();
    SetGlobal("mushrooms", mushrooms);
    vnl::Local m = Struct();
    Put(m, "x", 200), Put(m, "y", 520), Put(m, "type", 0), Put(m, "active", vnl::Local(true));
    Put(m, "stolen", vnl::Local(false));
    Builtin("array_push", *Global("mushrooms"), m);
    Own("unlock_spore");
    Frame(In(Pos{{200, 520}}, {kMouseLeft}));
    EXPECT_TRUE(vnl::Truth(Var("myc_dragging")));
    EXPECT_FALSE(vnl::Truth(Var("myc_spore_prompt")));
    Frame(In(std::nullopt, {}, {kMouseLeft}));
    // Beside the knot, in the mushroom's hit box near its top, the mushroom
    // opens the spore prompt.
    const Pos onShroom = InHitBox(m);
    Frame(In(onShroom, {kMouseLeft}));
    EXPECT_TRUE(vnl::Truth(Var("myc_spore_prompt")));
    Frame(In(std::nullopt, {}, {kMouseLeft}));
    // ui_capture_mouse holds the right press, right_click_used too; a free one closes the prompts.
    for (auto [capture, used, stays] : {std::tuple{true, false, true}, {false, true, true}, {false, false, false}}) {
        SetVar("myc_spore_prompt", vnl::Local(true));
        SetGlobal("ui_capture_mouse", vnl::Local(capture));
        SetGlobal("right_click_used", vnl::Local(used));
        Frame(In(Pos{{600, 700}}, {kMouseRight}));
        Frame(In(std::nullopt, {}, {kMouseRight}));
        EXPECT_EQ(vnl::Truth(Var("myc_spore_prompt")), stays) << capture << used;
    }
    SetGlobal("ui_capture_mouse", vnl::Local(false));
    SetGlobal("right_click_used", vnl::Local(false));
    // The spore button: pressed with the food, it releases at the mushroom.
    SetGlobal("food", 50);
    SetVar("myc_spore_prompt", vnl::Local(false));
    Frame(In(onShroom, {kMouseLeft}));
    Frame(In(std::nullopt, {}, {kMouseLeft}));
    ASSERT_TRUE(vnl::Truth(Var("myc_spore_prompt")));
    Frame(In(Centre(M("myc_spore_button_rect")), {kMouseLeft}));
    Frame(In(std::nullopt, {}, {kMouseLeft}));
    EXPECT_GT(Len(Var("myc_spores")), 0);
    EXPECT_LT(GlobalNum("food"), 50);
    EXPECT_FALSE(vnl::Truth(Var("myc_spore_prompt")));
    // While blocked, prompts close every frame.
    SetVar("myc_spore_prompt", vnl::Local(true));
    SetGlobal("menu_open", vnl::Local(true));
    Frame();
    EXPECT_FALSE(vnl::Truth(Var("myc_spore_prompt")));
    SetGlobal("menu_open", vnl::Local(false));
}

// Alt with a left press: on the mycelium a node at once; off it, with the
// build menu open, the hovered option is applied and the menu closes.
TEST_F(HyphaeTest, AltPressBuildsANodeOrAppliesTheHoveredOption) {
    FreePointers();
    vnl::Local g = OneBranchGrowth({{100, 700}, {700, 700}});
    Put(g, "age", 96);
    const double price = vnl::Real(vnl::CallScript(Self(), Self(), scr_upgrades::vnl_Script_myc_node_food_cost));
    const int knots = Len(Var("myc_knots"));
    auto altPress = [&](Pos at) {
        FrameInput in = In(at, {kMouseLeft});
        in.keysDown = {18};
        Frame(in);
        FrameInput up = In(std::nullopt, {}, {kMouseLeft});
        up.keysUp = {18};
        Frame(up);
    };
    SetGlobal("food", price);
    ASSERT_TRUE(vnl::Truth(M("myc_open_build_menu_at", 400, 700)));
    const Pos button = Centre(M("myc_build_button_rect", 0));
    Frame(In(button));
    EXPECT_EQ(VarNum("myc_build_hover"), 0);
    altPress(button);
    ASSERT_EQ(Len(Var("myc_knots")), knots + 1);
    vnl::Local k = At(Var("myc_knots"), knots);
    EXPECT_EQ(std::make_pair(Num(k, "x"), Num(k, "y")), std::make_pair(400.0, 700.0));
    EXPECT_EQ(GlobalNum("food"), 0);
    EXPECT_FALSE(vnl::Truth(Var("myc_mushroom_prompt")));
    // On the strand: a node at the nearest point, no menu needed.
    SetGlobal("food", price);
    altPress(Pos{{600, 706}});
    ASSERT_EQ(Len(Var("myc_knots")), knots + 2);
    k = At(Var("myc_knots"), knots + 1);
    EXPECT_EQ(std::make_pair(Num(k, "x"), Num(k, "y")), std::make_pair(600.0, 700.0));
    EXPECT_EQ(GlobalNum("food"), 0);
}

// The recharge prompt keeps the repeller's record, not its index: life may
// delete entries of mushrooms while the prompt is open.
TEST_F(HyphaeTest, RechargeFindsTheRepellerWhereItStandsNow) {
    FreePointers();
    for (bool deleteIt : {false, true}) {
        SetGlobal("mushrooms", Arr());
        for (int i = 0; i < 4; ++i) {
            vnl::Local m = Struct();
            Put(m, "x", 100 + 100 * i), Put(m, "y", 600), Put(m, "type", i == 2 ? 2 : 0);
            Put(m, "stolen", vnl::Local(false));
            Put(m, "active", vnl::Local(i != 2)), Put(m, "charges", 0);
            Builtin("array_push", *Global("mushrooms"), m);
        }
        SetGlobal("hyphae_test_repeller", At(vnl::Local(*Global("mushrooms")), 2));  // kept where the collector sees it
        vnl::Local repeller(*Global("hyphae_test_repeller"));
        Frame(In(InHitBox(repeller), {kMouseLeft}));
        Frame(In(std::nullopt, {}, {kMouseLeft}));
        ASSERT_TRUE(vnl::Truth(Var("myc_regen_prompt")));
        Builtin("array_delete", *Global("mushrooms"), deleteIt ? 2 : 0, 1);
        SetGlobal("food", 50);
        Frame(In(Centre(M("myc_regen_button_rect")), {kMouseLeft}));
        Frame(In(std::nullopt, {}, {kMouseLeft}));
        EXPECT_FALSE(vnl::Truth(Var("myc_regen_prompt")));
        EXPECT_EQ(GlobalNum("food"), deleteIt ? 50 : 40) << deleteIt;
        EXPECT_EQ(vnl::Truth(Get(repeller, "active")), !deleteIt) << deleteIt;
        EXPECT_EQ(Num(repeller, "charges"), deleteIt ? 0 : 1);
        vnl::Local list(*Global("mushrooms"));
        for (int i = 0; i < Len(list); ++i) {
            if (Num(At(list, i), "type") == 0) {
                EXPECT_EQ(Num(At(list, i), "charges"), 0) << "no other record touched";
            }
        }
    }
}

TEST_F(HyphaeTest, StepAgesSoundingGrowthsAndTimesTheGlow) {
    // A finished growth still sounding stays and ages until its sound is done.
    vnl::Local g = OneBranchGrowth({{0, 600}, {0, 700}});
    Put(g, "finished", vnl::Local(true));
    Put(g, "age", 98);
    // A strand sound without a middle section whose end clip is due at age 100.
    vnl::Local sound = vnl::CallScript(Self(), Self(), scr_audio::vnl_Script_hyphae_sound_begin, 100, 100);
    Put(sound, "end_at", vnl::Local(100.0));
    Put(sound, "middle_allowed", vnl::Local(false));
    Put(g, "sound", sound);
    Frame();
    EXPECT_EQ(Num(g, "age"), 99);
    EXPECT_EQ(Len(Var("myc_active")), 1);
    Frame();  // age 100: the sound is done in this frame
    EXPECT_EQ(Len(Var("myc_active")), 1);
    Frame();
    EXPECT_EQ(Len(Var("myc_active")), 0);
    EXPECT_EQ(Num(g, "age"), 100);

    // The glow: F with the perk toggles it; losing the perk switches it off.
    Perk("purple", true);
    Frame(Key({70}, {}));
    Frame(Key({}, {70}));
    EXPECT_TRUE(vnl::Truth(Var("myc_glow_on")));
    Perk("purple", false);
    Frame();
    EXPECT_FALSE(vnl::Truth(Var("myc_glow_on")));
    // The pulse timer at 1: a pulse starts and the timer restarts at 20 s.
    Perk("purple", true);
    Frame(Key({70}, {}));
    Frame(Key({}, {70}));
    ASSERT_TRUE(vnl::Truth(Var("myc_glow_on")));
    const auto pulses = [&] { return vnl::Real(Builtin("array_length", Var("myc_pulses"))); };
    const double before = pulses();
    SetVar("myc_pulse_timer", 1);
    Frame();
    EXPECT_EQ(pulses(), before + 1);
    EXPECT_EQ(VarNum("myc_pulse_timer"), 20 * 60);
    // Blocked: the timer waits.
    SetGlobal("pause_open", vnl::Local(true));
    Frame();
    EXPECT_EQ(VarNum("myc_pulse_timer"), 20 * 60);
    SetGlobal("pause_open", vnl::Local(false));
}

// With the HUD in the room.
class HyphaeHudTest : public HyphaeTest {
protected:
    std::vector<game_test::Placed> Room() const override { return {{kObjGame}, {kObjController, 0, 480}, {kObjHud}}; }
};

TEST_F(HyphaeHudTest, GlowKeyIgnoredWhileASlotIsNamed) {
    Perk("purple", true);
    ASSERT_TRUE(vnl::Truth(Builtin("instance_exists", kObjHud)));
    vnl::Local id = double(kObjHud);
    for (auto [naming, on] : {std::pair{0, false}, {-1, true}}) {
        Builtin("variable_instance_set", id, Text("hud_slot_naming"), naming);
        Frame(Key({70}, {}));
        Frame(Key({}, {70}));
        EXPECT_EQ(vnl::Truth(Var("myc_glow_on")), on) << naming;
    }
}

}  // namespace
