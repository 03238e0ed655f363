// The shot hyphae: strand rasterisation, branch making, growth creation,
// growth scanning and harvesting, the strand cell buffers and the mycelium
// controller's Step, on the controller in a fixture room with the world
// stand-ins (soft soil unless a test lays stone, water or food).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "game/obj_mycelium_controller/myc_growth.h"
#include "game/obj_mycelium_controller/obj_mycelium_controller_standins.h"
#include "game/scr_world/scr_world.h"
#include "runner/Code/RefString.h"
#include "tests/game/GameHarness.h"

namespace {

using game_test::GameHarness;
using game_test::Text;
namespace strands = obj_mycelium_controller::strands;
namespace growth = obj_mycelium_controller::growth;
namespace si = obj_mycelium_controller::standins;

constexpr int kObjGame = 1;
constexpr int kObjHud = 2;
constexpr int kObjController = 4;
constexpr int kMouseLeft = 1, kMouseRight = 2;

struct CellT {
    double x, y, w;
    bool operator==(const CellT&) const = default;
};
std::ostream& operator<<(std::ostream& o, const CellT& c) { return o << "(" << c.x << "," << c.y << "," << c.w << ")"; }

using game_test::FrameInput;
using Pos = std::optional<std::pair<int, int>>;
// One frame's input: the mouse (when moved), buttons pressed and released.
FrameInput In(Pos mouse, std::vector<int> press = {}, std::vector<int> release = {}) {
    FrameInput in;
    in.mouse = mouse;
    in.press = std::move(press);
    in.release = std::move(release);
    return in;
}
FrameInput Key(std::vector<int> down, std::vector<int> up) {
    FrameInput in;
    in.keysDown = std::move(down);
    in.keysUp = std::move(up);
    return in;
}

class HyphaeTest : public game_test::GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        si::ResetForTests();
        scr_world::ResetForTests();
        Load({{kObjGame}, {kObjHud}, {kObjController, 0, 480}});
    }
    void Load(std::vector<game_test::Placed> room, game_test::HarnessOptions options = {}) {
        game.reset();
        game = std::make_unique<GameHarness>(std::move(room), options);
        ASSERT_TRUE(game->Load()) << capture.Errors();
        for (const char* flag : {"intro_active", "title_open", "logo_open", "menu_open", "pause_open", "debug_open"})
            SetGlobal(flag, vnl::Local(false));
        ASSERT_NE(Ctrl(), nullptr);
        // No save slot is being named.
        Builtin("variable_instance_set", kObjHud, Text("hud_slot_naming"), -1);
    }
    void TearDown() override {
        EXPECT_EQ(capture.Errors().find("ERROR"), std::string::npos) << capture.Errors();
        game.reset();
        si::ResetForTests();
        scr_world::ResetForTests();
        GameTest::TearDown();
    }

    CInstance* Self() { return reinterpret_cast<CInstance*>(g_GlobalObject); }
    template <class... A>
    vnl::Local Builtin(const char* name, A&&... a) {
        QXCFunctionRef ref{name, -1};
        EXPECT_TRUE(Function_Find(name, &ref.index)) << name;
        return vnl::CallBuiltin(Self(), Self(), ref, std::forward<A>(a)...);
    }
    CInstance* Ctrl() {
        CInstance* s = Self();
        CInstance* o = Self();
        CInstance* found = nullptr;
        vnl::Local target = kObjController;
        for (vnl::WithLoop w(&s, &o, target); w.Visit();) found = s;
        return found;
    }
    // The controller named by its object index (its one instance).
    vnl::Local CtrlId() { return vnl::Local(double(kObjController)); }
    vnl::Local Var(const char* name) { return Builtin("variable_instance_get", CtrlId(), Text(name)); }
    void SetVar(const char* name, const vnl::Local& v) { Builtin("variable_instance_set", CtrlId(), Text(name), v); }
    double VarNum(const char* name) { return vnl::Real(Var(name)); }
    template <class... A>
    vnl::Local M(const char* method, A&&... a) {
        return vnl::CallMethod(Ctrl(), Ctrl(), Var(method), std::forward<A>(a)...);
    }
    void SetGlobal(const char* name, const vnl::Local& v) { Builtin("variable_global_set", Text(name), v); }
    double GlobalNum(const char* name) {
        const RValue* v = Global(name);
        return v != nullptr ? RValue_AsReal(v) : -1e300;
    }
    void SetTuning(const char* table, const char* key, double v) {
        Builtin("variable_struct_set", *Global(table), Text(key), vnl::Local(v));
    }
    vnl::Local Struct() { return Builtin("@@NewVNLObject@@"); }
    vnl::Local Arr() { return Builtin("array_create", 0); }
    int Len(const vnl::Local& a) { return vnl::Truth(Builtin("is_array", a)) ? int(vnl::Real(Builtin("array_length", a))) : -1; }
    vnl::Local At(const vnl::Local& a, int i) { return vnl::Item(a, i); }
    vnl::Local Get(const vnl::Local& s, const char* k) { return Builtin("variable_struct_get", s, Text(k)); }
    double Num(const vnl::Local& s, const char* k) { return vnl::Real(Get(s, k)); }
    bool Has(const vnl::Local& s, const char* k) { return vnl::Truth(Builtin("variable_struct_exists", s, Text(k))); }
    void Put(const vnl::Local& s, const char* k, const vnl::Local& v) { Builtin("variable_struct_set", s, Text(k), v); }
    vnl::Local Points(const std::vector<std::pair<double, double>>& pts) {
        vnl::Local a = Arr();
        for (auto [x, y] : pts) {
            vnl::Local p = Struct();
            Put(p, "x", x);
            Put(p, "y", y);
            Builtin("array_push", a, p);
        }
        return a;
    }
    std::vector<std::pair<double, double>> PointList(const vnl::Local& pts) {
        std::vector<std::pair<double, double>> out;
        for (int i = 0; i < Len(pts); ++i) out.emplace_back(Num(At(pts, i), "x"), Num(At(pts, i), "y"));
        return out;
    }
    std::vector<CellT> Cells(const vnl::Local& cells) {
        std::vector<CellT> out;
        for (int i = 0; i < Len(cells); ++i) out.push_back({Num(At(cells, i), "x"), Num(At(cells, i), "y"), Num(At(cells, i), "w")});
        return out;
    }
    vnl::Local Rasterize(const vnl::Local& pts, double width) {
        return vnl::CallScript(Ctrl(), Ctrl(), strands::vnl_Script_myc_rasterize_branch, pts, width);
    }
    // A growth of one branch through the points, put in the controller's
    // lists as growth creation does (duration 96, finish age 98).
    vnl::Local OneBranchGrowth(const std::vector<std::pair<double, double>>& pts, bool budding = false) {
        vnl::Local b = M("myc_build_branch", Points(pts), 0, 2.0);
        vnl::Local g = Struct();
        Put(g, "age", 0);
        Put(g, "duration", 96);
        Put(g, "finish_age", 98);
        vnl::Local branches = Arr();
        Builtin("array_push", branches, b);
        Put(g, "branches", branches);
        Put(g, "scanned_length", 0);
        Put(g, "finished", vnl::Local(false));
        Put(g, "budding", vnl::Local(budding));
        Put(g, "vbuf", -1);
        Builtin("array_push", Var("myc_growths"), g);
        Builtin("array_push", Var("myc_active"), g);
        return g;
    }
    // One frame of the step's ageing and the scan, without the input part.
    void AgeAndScan(const vnl::Local& g) {
        Put(g, "age", Num(g, "age") + 1);
        M("myc_scan_growths");
    }
    double Dist(std::pair<double, double> a, std::pair<double, double> b) {
        return vnl::Real(Builtin("point_distance", a.first, a.second, b.first, b.second));
    }
    void Seed(double s) { Builtin("random_set_seed", s); }
    // Releases that free every pointer record a held button of an earlier
    // test left active (the window's pointer table outlives the harness), so
    // this test's presses land on device 0.
    void FreePointers() {
        for (int i = 0; i < 10; ++i) Frame(In(std::nullopt, {}, {kMouseLeft}));
    }
    // A drag held over two frames, then released. Unexplained: in the second
    // and later harness of a process the first such drag reads the button
    // released on its second frame (see the report); the step tests that
    // drag begin with this one so that theirs are not the first.
    void WarmUp(int x, int y) {
        Frame(In(Pos{{x, y}}, {kMouseLeft}));
        Frame(In(Pos{{x, y + 20}}));
        Frame(In(Pos{{x, y + 21}}));
        Frame(In(std::nullopt, {}, {kMouseLeft}));
    }
    void Frame(FrameInput in = {}) {
        game->Input(in);
        game->Step(1);
    }

    wad_test::ConsoleCapture capture;
    std::unique_ptr<GameHarness> game;
};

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
    si::TestHooks().tile = [](double x, double) { return x >= 108 ? 2 : 0; };
    b = M("myc_make_branch", 100, 600, 0, 100, 8, 0, 0, 2);
    EXPECT_EQ(PointList(Get(b, "points")).size(), 1u);

    // A corridor along y = 600 (stone from 3 px off it): every step kinks
    // and is blocked, the snap-back puts it back on dir from the last point.
    si::TestHooks().tile = [](double, double y) { return std::fabs(y - 600) >= 3 ? 2 : 0; };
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
    EXPECT_EQ(si::TestHooks().events, std::vector<std::string>{"shot"});

    // Deep hard soil costs food too: exactly the prices suffice, a hair less does not.
    si::TestHooks().tile = [](double, double) { return 1; };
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
    EXPECT_EQ(si::TestHooks().events, (std::vector<std::string>{"shot", "shot", "clay"}));

    // A free growth with no water grows, pays nothing and raises no event.
    si::TestHooks().events.clear();
    SetGlobal("water_free", 0);
    vnl::Local opts = Struct();
    Put(opts, "free", vnl::Local(true));
    EXPECT_TRUE(vnl::Truth(M("myc_add_growth_from", 100, 600, 270, 100, opts)));
    EXPECT_EQ(GlobalNum("water_free"), 0);
    EXPECT_TRUE(si::TestHooks().events.empty());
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
    si::TestHooks().tile = [](double x, double) { return std::fabs(x - 500) >= 6 ? 2 : 0; };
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
    vnl::Local g = OneBranchGrowth({{0, 600}, {0, 640}, {0, 700}});
    si::TestHooks().foods = {{0, 641, 4}, {0, 699, 6}};
    const double food = GlobalNum("food");
    for (int f = 1; f <= 97; ++f) {
        AgeAndScan(g);
        EXPECT_EQ(vnl::Truth(Get(g, "finished")), false) << f;
    }
    AgeAndScan(g);
    EXPECT_TRUE(vnl::Truth(Get(g, "finished"))) << "finished at age 98, not before";
    EXPECT_EQ(GlobalNum("food"), food + 10);
    int ends = 0, tips = 0;
    for (auto [x, y] : si::TestHooks().collects) {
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
    const size_t seen = si::TestHooks().collects.size();
    AgeAndScan(g);
    EXPECT_EQ(si::TestHooks().collects.size(), seen);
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
    si::TestHooks().collects.clear();
    for (int f = 0; f < 100; ++f) {
        Put(loaded, "age", Num(loaded, "age") + 1);
        AgeAndScan(link);
    }
    EXPECT_EQ(GlobalNum("mycelium_length_px"), before);
    for (auto [x, y] : si::TestHooks().collects) EXPECT_NE(x, 50) << "the loaded growth is never harvested";
}

TEST_F(HyphaeTest, BudAtTheTipUnlessRefusedAndChunksFreed) {
    struct Case {
        const char* what;
        std::function<void()> prepare;
        int knotsAfter;
    };
    const std::vector<Case> cases = {
        {"free ground: a knot", [] {}, 1},
        {"a knot near the tip", [this] { M("myc_add_knot", 3, 700); }, 1},
        {"shown water at the tip", [] { si::TestHooks().tile = [](double, double y) { return y >= 690 ? 3 : 0; }; }, 0},
    };
    for (const Case& c : cases) {
        SetVar("myc_knots", Arr());
        si::ResetForTests();
        c.prepare();
        vnl::Local g = OneBranchGrowth({{0, 600}, {0, 700}}, true);
        vnl::Local chunks = Arr();
        Builtin("array_push", chunks, -2);
        Put(At(Get(g, "branches"), 0), "chunks", chunks);
        for (int f = 0; f < 98; ++f) AgeAndScan(g);
        EXPECT_TRUE(vnl::Truth(Get(g, "finished"))) << c.what;
        ASSERT_FALSE(si::TestHooks().knotsTried.empty()) << c.what;
        EXPECT_EQ(si::TestHooks().knotsTried.back(), (std::array<double, 2>{0, 700})) << c.what;
        EXPECT_EQ(Len(Var("myc_knots")), c.knotsAfter) << c.what;
        EXPECT_EQ(Len(Get(At(Get(g, "branches"), 0), "chunks")), 0) << c.what;
    }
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
    Builtin("array_push", *Global("mushrooms"), m);
    si::TestHooks().owned = {"unlock_spore"};
    Frame(In(Pos{{200, 520}}, {kMouseLeft}));
    EXPECT_TRUE(vnl::Truth(Var("myc_dragging")));
    EXPECT_FALSE(vnl::Truth(Var("myc_spore_prompt")));
    Frame(In(std::nullopt, {}, {kMouseLeft}));
    // Beside the knot the mushroom opens the spore prompt.
    Frame(In(Pos{{230, 520}}, {kMouseLeft}));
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
    Frame(In(Pos{{230, 520}}, {kMouseLeft}));
    Frame(In(std::nullopt, {}, {kMouseLeft}));
    ASSERT_TRUE(vnl::Truth(Var("myc_spore_prompt")));
    Frame(In(Pos{{150, 120}}, {kMouseLeft}));
    Frame(In(std::nullopt, {}, {kMouseLeft}));
    EXPECT_EQ(si::TestHooks().spores, (std::vector<std::array<double, 2>>{{200, 520}}));
    EXPECT_FALSE(vnl::Truth(Var("myc_spore_prompt")));
    // While blocked, prompts close every frame.
    SetVar("myc_spore_prompt", vnl::Local(true));
    SetGlobal("menu_open", vnl::Local(true));
    Frame();
    EXPECT_FALSE(vnl::Truth(Var("myc_spore_prompt")));
    SetGlobal("menu_open", vnl::Local(false));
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
            Put(m, "active", vnl::Local(i != 2)), Put(m, "charges", 0);
            Builtin("array_push", *Global("mushrooms"), m);
        }
        SetGlobal("hyphae_test_repeller", At(vnl::Local(*Global("mushrooms")), 2));  // kept where the collector sees it
        vnl::Local repeller(*Global("hyphae_test_repeller"));
        Frame(In(Pos{{300, 600}}, {kMouseLeft}));
        Frame(In(std::nullopt, {}, {kMouseLeft}));
        ASSERT_TRUE(vnl::Truth(Var("myc_regen_prompt")));
        Builtin("array_delete", *Global("mushrooms"), deleteIt ? 2 : 0, 1);
        SetGlobal("food", 50);
        Frame(In(Pos{{150, 120}}, {kMouseLeft}));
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
    vnl::Local sound = vnl::CallScript(Self(), Self(), si::vnl_Script_hyphae_sound_begin, 100, 100);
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
    si::TestHooks().perks = {"purple"};
    Frame(Key({70}, {}));
    Frame(Key({}, {70}));
    EXPECT_TRUE(vnl::Truth(Var("myc_glow_on")));
    si::TestHooks().perks.clear();
    Frame();
    EXPECT_FALSE(vnl::Truth(Var("myc_glow_on")));
    // The pulse timer at 1: a pulse starts and the timer restarts at 20 s.
    si::TestHooks().perks = {"purple"};
    Frame(Key({70}, {}));
    Frame(Key({}, {70}));
    ASSERT_TRUE(vnl::Truth(Var("myc_glow_on")));
    const int pulses = si::TestHooks().pulses;
    SetVar("myc_pulse_timer", 1);
    Frame();
    EXPECT_EQ(si::TestHooks().pulses, pulses + 1);
    EXPECT_EQ(VarNum("myc_pulse_timer"), 20 * 60);
    // Blocked: the timer waits.
    SetGlobal("pause_open", vnl::Local(true));
    Frame();
    EXPECT_EQ(VarNum("myc_pulse_timer"), 20 * 60);
    SetGlobal("pause_open", vnl::Local(false));
}

TEST_F(HyphaeTest, GlowKeyIgnoredWhileASlotIsNamed) {
    si::TestHooks().perks = {"purple"};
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

namespace {

class HyphaeDrawTest : public HyphaeTest {
protected:
    void SetUp() override {
        game_test::GameTest::SetUp();
        si::ResetForTests();
        scr_world::ResetForTests();
        Load({{kObjGame}, {kObjHud}, {kObjController, 0, 480}}, game_test::HarnessOptions{.graphics = true});
        Builtin("variable_instance_set", kObjHud, Text("hud_slot_naming"), -1);
    }
    // The buffer drawn onto a cleared w x h surface, straight alpha.
    vnl::Local Draw(const vnl::Local& buf, int w, int h, double dx = 0, double dy = 0) {
        vnl::Local surf = Builtin("surface_create", w, h);
        Builtin("surface_set_target", surf);
        Builtin("draw_clear_alpha", 0, 0);
        if (dx != 0 || dy != 0) Builtin("matrix_set", 2, Builtin("matrix_build", -dx, -dy, 0, 0, 0, 0, 1, 1, 1));
        Builtin("vertex_submit", buf, 4, -1);
        if (dx != 0 || dy != 0) Builtin("matrix_set", 2, Builtin("matrix_build_identity"));
        Builtin("surface_reset_target");
        return surf;
    }
    static bool Lit(const vnl::Local& surf, int x, int y) { return (GameHarness::Pixel(surf, x, y) >> 24) != 0; }
};

TEST_F(HyphaeDrawTest, CellsBufferSquares) {
    vnl::Local none = M("myc_cells_buffer", Arr(), 0, 0);
    EXPECT_EQ(vnl::Real(none), -2);
    vnl::Local cells = Arr();
    for (auto [x, y, w] : {std::tuple{3, 4, 1}, {9, 4, 3}, {16, 4, 4}}) {
        vnl::Local c = Struct();
        Put(c, "x", x), Put(c, "y", y), Put(c, "w", w);
        Builtin("array_push", cells, c);
    }
    vnl::Local buf = M("myc_cells_buffer", cells, 0, 3);
    EXPECT_EQ(vnl::Real(Builtin("vertex_get_number", buf)), 18);
    vnl::Local surf = Draw(buf, 24, 10);
    // Width 1: the pixel alone; width 3: x - 1 to x + 1; width 4: x - 2 to x + 1 (its centre a pixel corner).
    std::string row, col;
    for (int x = 0; x < 24; ++x) row += Lit(surf, x, 4) ? '#' : '.';
    EXPECT_EQ(row, "...#....###...####......");
    for (int y = 0; y < 10; ++y) col += Lit(surf, 15, y) ? '#' : '.';
    EXPECT_EQ(col, "..####....");
    col.clear();
    for (int y = 0; y < 10; ++y) col += Lit(surf, 3, y) ? '#' : '.';
    EXPECT_EQ(col, "....#.....");
    EXPECT_EQ(GameHarness::Pixel(surf, 9, 4) & 0xFFFFFF, 0xE2F3EEu) << "the core colour (red 238, green 243, blue 226)";
    Builtin("surface_free", surf);

    // Freeing: every id >= 0 deleted once, -2 skipped, the second time nothing.
    vnl::Local g = Struct();
    vnl::Local branches = Arr();
    vnl::Local b = Struct();
    vnl::Local chunks = Arr();
    Builtin("array_push", chunks, buf);
    Builtin("array_push", chunks, -2);
    Put(b, "chunks", chunks);
    Builtin("array_push", branches, b);
    Builtin("array_push", branches, Struct());  // never drawn: no chunks field
    Put(g, "branches", branches);
    game_test::BuiltinRecorder deletes({"vertex_delete_buffer"});
    M("myc_growth_free_chunks", g);
    EXPECT_EQ(deletes.Calls().size(), 1u);
    EXPECT_EQ(Len(Get(b, "chunks")), 0);
    EXPECT_FALSE(Has(At(branches, 1), "chunks"));
    M("myc_growth_free_chunks", g);
    EXPECT_EQ(deletes.Calls().size(), 1u);
}

// Press on the origin knot, drag 200 px down and release: the strand grows
// through the food and the water the world holds there, counts its length
// and the game pays the points for it.
TEST_F(HyphaeDrawTest, ShotEndToEnd) {
    FreePointers();
    ASSERT_TRUE(vnl::Truth(M("myc_add_knot", 40, 480)));
    WarmUp(40, 480);
    SetVar("myc_active", Arr());
    SetVar("myc_growths", Arr());
    SetTuning("balance", "xp_length_step_cm", 10);  // a point for every 32 px
    si::TestHooks().foods = {{40, 600, 7}};
    si::TestHooks().waters = {{40, 650, 30, 40}};
    SetGlobal("water_free", 20);
    SetGlobal("food", 0);
    const double points = GlobalNum("upgrade_points");
    Frame(In(Pos{{40, 480}}, {kMouseLeft}));
    Frame(In(Pos{{40, 600}}));
    Frame(In(Pos{{40, 680}}));
    // The pointer about 200 px below the knot (the window's pixels map onto
    // the room's with the display's scale): the aim is a whole number of
    // 5 px samples, downwards.
    const double aim = VarNum("myc_aim_len");
    EXPECT_TRUE(aim >= 200 && aim <= 215 && std::fmod(aim, 5) == 0) << aim;
    EXPECT_NEAR(VarNum("myc_aim_dir"), 270, 5);
    Frame(In(std::nullopt, {}, {kMouseLeft}));
    ASSERT_EQ(Len(Var("myc_growths")), 1);
    const double cost = 5.0 / 256 * aim;
    EXPECT_DOUBLE_EQ(GlobalNum("water_free"), 20 - cost);
    vnl::Local g = At(Var("myc_growths"), 0);
    for (int f = 0; f < 300 && !vnl::Truth(Get(g, "finished")); ++f) Frame();
    ASSERT_TRUE(vnl::Truth(Get(g, "finished")));
    Frame();
    EXPECT_EQ(GlobalNum("food"), 7);
    EXPECT_DOUBLE_EQ(GlobalNum("water_free"), 20 - cost + 40);
    EXPECT_EQ(si::TestHooks().waterSounds, 1);
    vnl::Local main = At(Get(g, "branches"), 0);
    const auto pts = PointList(Get(main, "points"));
    double len = 0;
    for (size_t i = 1; i < pts.size(); ++i) len += Dist(pts[i - 1], pts[i]);
    EXPECT_GT(len, 190);
    EXPECT_NEAR(GlobalNum("mycelium_length_px"), len, 1e-9 * len);
    EXPECT_EQ(GlobalNum("upgrade_points") - points, std::floor(len / 3.2 / 10));

    // The strand's cells drawn through the chunk buffer: pixels along the branch.
    vnl::Local cells = Get(main, "cells");
    vnl::Local buf = M("myc_cells_buffer", cells, 0, Len(cells));
    vnl::Local surf = Draw(buf, 80, 240, 0, 470);
    for (size_t i = 0; i < pts.size(); i += 3) {
        const int x = int(std::floor(pts[i].first)), y = int(std::floor(pts[i].second)) - 470;
        EXPECT_TRUE(Lit(surf, x, y)) << "point " << i << " (" << x << ", " << y << ")";
    }
    EXPECT_FALSE(Lit(surf, 75, 120)) << "away from the strand";
    // VN_HYPHAE_PNG=<file>: the drawn strand kept as a picture, white on black.
    if (const char* png = std::getenv("VN_HYPHAE_PNG")) {
        std::vector<uint8_t> rgba;
        for (int y = 0; y < 240; ++y) {
            for (int x = 0; x < 80; ++x) {
                const uint32_t p = GameHarness::Pixel(surf, x, y);
                for (int k = 0; k < 3; ++k) rgba.push_back(uint8_t(p >> (8 * k)));
                rgba.push_back(255);
            }
        }
        uint8_t* bytes = nullptr;
        size_t size = 0;
        if (PNG_EncodeRGBA(rgba.data(), 80, 240, &bytes, &size)) {
            std::ofstream(png, std::ios::binary).write(reinterpret_cast<const char*>(bytes), std::streamsize(size));
            std::free(bytes);
        }
    }
    Builtin("surface_free", surf);
    Builtin("vertex_delete_buffer", buf);
}

}  // namespace
