// Spores (the paid release, the show and ray releases, the frame update
// with its wind, fall cap and landings) and the node burst (its queue, its
// per-frame budget under the growing cap, one sound for a run, and a load
// that stops it).
#include <cmath>

#include "game/scr_save/scr_save.h"
#include "tests/game/Building/BuildingFixture.h"

namespace {

using namespace building_test;

// What the spies bound as controller methods saw.
struct Seen {
    std::vector<double> sporeKnots;  // x of each myc_add_spore_knot call
    struct Shot {
        double x, y, len;
        bool silent;
    };
    std::vector<Shot> shots;  // myc_add_growth_from calls
    std::function<double(double x)> measure;  // length answered for a knot at x
    std::function<void()> onShot;             // run for each faked growth
    // While false, FakeGrowth grows nothing itself and runs onShot instead. When true, the call
    // goes on to the controller's real method and onShot is not run.
    bool realGrowth = false;
};
// The spies are plain functions and cannot capture the fixture, so they reach its record through
// this one static pointer. SporesTest::SetUp points it at the fixture's member and TearDown clears
// it. FakeMeasure and FakeGrowth use it without a null check, so they may run only between the
// two.
Seen*& Spied() {
    static Seen* s = nullptr;
    return s;
}
// Notes the x and then runs the real method, so a test can compare the call with the knot that
// really appears in myc_knots.
RValue& SpySporeKnot(CInstance* self, CInstance* other, RValue& result, int32_t argc, RValue** args) {
    if (Spied() != nullptr && argc >= 1) Spied()->sporeKnots.push_back(RValue_AsReal(args[0]));
    return obj_mycelium_controller::vnl_Script_myc_add_spore_knot(self, other, result, argc, args);
}
// The answer depends on the knot's x alone; the other arguments are ignored. A test must have set
// measure before a burst step runs, since calling an empty std::function throws.
RValue& FakeMeasure(CInstance*, CInstance*, RValue& result, int32_t, RValue** args) {
    result = vnl::Local(Spied()->measure(RValue_AsReal(args[0])));
    return result;
}
// Records the shot; with realGrowth the real method grows it, else a bare
// unfinished growth is appended to myc_growths.
RValue& FakeGrowth(CInstance* self, CInstance* other, RValue& result, int32_t argc, RValue** args) {
    // The fifth argument is the options struct. A struct without a "silent" member counts as a
    // sounding shot.
    const RValue* s = args[4]->pObj->FindVariable("silent");
    // Argument 2, the direction, is skipped; argument 3 is the length.
    Spied()->shots.push_back({RValue_AsReal(args[0]), RValue_AsReal(args[1]), RValue_AsReal(args[3]), s != nullptr && vnl::Truth(*s)});
    if (Spied()->realGrowth) return obj_mycelium_controller::vnl_Script_myc_add_growth_from(self, other, result, argc, args);
    if (Spied()->onShot) Spied()->onShot();
    result = vnl::Local(true);
    return result;
}

class SporesTest : public BuildingTest {
protected:
    void SetUp() override {
        BuildingTest::SetUp();
        // A fatal assertion in the base SetUp leaves just that function, so this one has to stop
        // by itself before it touches a controller that may not exist.
        if (HasFatalFailure()) return;
        Spied() = &seen;
        SetVar("myc_add_spore_knot", vnl::Method(Ctrl(), SpySporeKnot));
        SetGlobal("wind_dir", 1);
        SetGlobal("wind_speed", 0);
        // At quality level 0 the root chance is the bare base value, so the number given to
        // Chance() is the chance the spores get.
        Put(vnl::Local(*Global("upgrade_levels")), "spore_quality", 0);
        surface = VarNum("myc_surface_y");
        tile = VarNum("myc_tile");
        // A fixed seed makes the random parts of a release the same on each run.
        Seed(7);
    }
    void TearDown() override {
        // The static pointer outlives the fixture, so it must not keep pointing into a destroyed
        // test.
        Spied() = nullptr;
        BuildingTest::TearDown();
    }
    void Chance(double c) { SetTuning("balance", "spore_base_node_chance", c); }
    // A spore record; kind 0 plain, 1 show, 2 ray.
    vnl::Local Spore(double x, double y, double vx, double vy, double weight, double life, int kind = 0) {
        vnl::Local s = Struct();
        Put(s, "x", x), Put(s, "y", y), Put(s, "vx", vx), Put(s, "vy", vy), Put(s, "weight", weight);
        Put(s, "age", 0), Put(s, "life", life), Put(s, "phase", 0);
        // The flags are left out instead of being stored as false, as in a plain release, where
        // the test expects no "show" member. Kind 2 carries both flags.
        if (kind >= 1) Put(s, "show", vnl::Local(true));
        if (kind == 2) Put(s, "ray", vnl::Local(true));
        return s;
    }
    void SetSpores(std::initializer_list<vnl::Local> list) {
        vnl::Local a = Arr();
        for (const vnl::Local& s : list) Builtin("array_push", a, s);
        SetVar("myc_spores", a);
    }
    vnl::Local Spores() { return Var("myc_spores"); }

    Seen seen;
    double surface = 0, tile = 0;
};

TEST_F(SporesTest, ReleasePaysCountsAndFollowsTheUpgrades) {
    const double cost = 10;
    SetTuning("balance", "spore_release_cost", cost);
    SetTuning("balance", "spore_base_count", 20);
    SetTuning("balance", "spore_base_weight", 2);
    SetTuning("balance", "upg_spore_count_per_level", 0.25);
    SetTuning("balance", "upg_spore_lightness_per_level", 0.3);
    vnl::Local levels(*Global("upgrade_levels"));
    vnl::Local stats = Get(vnl::Local(*Global("tasks")), "stats");
    // The counter may be absent from the stats before the first release; that counts as 0.
    const auto stat = [&] { return Has(stats, "spores") ? Num(stats, "spores") : 0.0; };
    struct Case {
        double count, lightness, wantN, wantW;
    };
    // No upgrade; two levels each (0.6 lighter); the lightness floor at 0.15.
    for (const Case c : {Case{0, 0, 20, 2}, {2, 2, 30, 0.8}, {1, 6, 25, 0.3}}) {
        // Count: 20 x (1 + 0.25 x 2) = 30 at level 2, and 20 x 1.25 = 25 at level 1. Weight: 2 x
        // (1 - 0.3 x 2) = 0.8 at level 2. At level 6 the factor would be 1 - 1.8 = -0.8, so the
        // floor holds it at 0.15 and the weight is 2 x 0.15 = 0.3.
        Put(levels, "spore_count", c.count);
        Put(levels, "spore_lightness", c.lightness);
        SetVar("myc_spores", Arr());
        // One food short: the release is refused and neither the food, the spore list nor the
        // counter moves. Exactly the price is enough further down, and leaves 0.
        SetGlobal("food", cost - 1);
        const double before = stat();
        EXPECT_FALSE(vnl::Truth(M("myc_spawn_spores_from", 500, 400)));
        EXPECT_EQ(Len(Spores()), 0);
        EXPECT_EQ(GlobalNum("food"), cost - 1);
        EXPECT_EQ(stat(), before);
        SetGlobal("food", cost);
        EXPECT_TRUE(vnl::Truth(M("myc_spawn_spores_from", 500, 400)));
        EXPECT_EQ(GlobalNum("food"), 0);
        EXPECT_EQ(stat(), before + 1);
        ASSERT_EQ(Len(Spores()), c.wantN) << c.count;
        for (int i = 0; i < c.wantN; ++i) {
            vnl::Local s = At(Spores(), i);
            EXPECT_DOUBLE_EQ(Num(s, "weight"), c.wantW);
            // The spores start 42 to 64 px above the given point, as y grows downward.
            EXPECT_GE(Num(s, "y"), 400 - 64);
            EXPECT_LE(Num(s, "y"), 400 - 42);
            EXPECT_LT(Num(s, "vy"), 0) << "released upward";
            EXPECT_FALSE(Has(s, "show"));
        }
    }
}

TEST_F(SporesTest, ShowAndRayReleases) {
    SetVar("myc_spores", Arr());
    M("myc_spawn_spores_show", 300, 200, 5, 1);
    ASSERT_EQ(Len(Spores()), 5);
    EXPECT_TRUE(vnl::Truth(Get(At(Spores(), 0), "show")));
    EXPECT_FALSE(Has(At(Spores(), 0), "ray"));
    // Rays: every spore leaves along its ray's direction, weight 1.
    vnl::Local rays = Arr();
    vnl::Local r = Struct();
    // 90 degrees is straight up. The sideways bound of 0.05 below therefore lets a spore stray
    // from its ray by about 2.9 degrees at most.
    Put(r, "a", 90), Put(r, "power", 2);
    Builtin("array_push", rays, r);
    SetVar("myc_spores", Arr());
    M("myc_spawn_spores_rays", 300, 200, 6, rays, 3);
    ASSERT_EQ(Len(Spores()), 6);
    for (int i = 0; i < 6; ++i) {
        vnl::Local s = At(Spores(), i);
        EXPECT_TRUE(vnl::Truth(Get(s, "ray")));
        EXPECT_EQ(Num(s, "weight"), 1);
        EXPECT_LT(Num(s, "vy"), 0) << "up";
        EXPECT_LE(std::abs(Num(s, "vx")), std::abs(Num(s, "vy")) * 0.05);
        EXPECT_LE(std::hypot(Num(s, "vx"), Num(s, "vy")), 6 + 1e-9);
    }
    // No rays, or not an array: nothing released, nothing raised.
    SetVar("myc_spores", Arr());
    M("myc_spawn_spores_rays", 300, 200, 6, Arr(), 3);
    M("myc_spawn_spores_rays", 300, 200, 6, vnl::Local(4), 3);
    M("myc_spawn_spores_rays", 300, 200, 6, vnl::Local(), 3);
    EXPECT_EQ(Len(Spores()), 0);
}

TEST_F(SporesTest, WindAndFallStayWithinTheirCaps) {
    Chance(0);
    for (double dir : {1.0, -1.0}) {
        SetGlobal("wind_dir", dir);
        SetGlobal("wind_speed", 500);
        // The first spore starts at rest and has to be pushed up to the caps. The second starts
        // beyond both, moving against the wind at 5 and falling at 9, so the limits must already
        // hold after its first update. The fall caps are 1.05 x 0.5 = 0.525 and 1.05 x 1.2 = 1.26.
        SetSpores({Spore(500, surface - 600, 0, 0, 0.5, 900), Spore(520, surface - 600, -5 * dir, 9, 1.2, 900)});
        // Falling at most 1.26 px a frame, a spore drops about 50 px in 40 frames. From 600 px up
        // neither one lands, and a life of 900 does not run out, so both must still be in the
        // list.
        for (int f = 0; f < 40; ++f) {
            M("myc_update_spores");
            ASSERT_EQ(Len(Spores()), 2);
            for (int i = 0; i < 2; ++i) {
                vnl::Local s = At(Spores(), i);
                EXPECT_LE(std::abs(Num(s, "vx")), 2.2) << dir << " frame " << f;
                EXPECT_LE(Num(s, "vy"), 1.05 * Num(s, "weight") + 1e-12) << dir << " frame " << f;
            }
        }
        // Compared exactly, because a capped speed is the cap itself and not a value close to it.
        EXPECT_EQ(Num(At(Spores(), 0), "vx"), 2.2 * dir) << "the strong wind pins the cap";
    }
}

TEST_F(SporesTest, LandingsAndEnds) {
    SetGlobal("wind_dir", 1);
    SetGlobal("wind_speed", 3);
    struct Case {
        const char* what;
        int kind;
        double chance, y, vy, life;
        bool stays;
        size_t knotCalls;
    };
    // A spore 0.5 px above the line with a fall speed of 1 crosses it in the single update each
    // case runs. One that starts below the line does not cross it, so even at chance 1 it asks for
    // no knot; it just sinks until it is a tile deep.
    const std::vector<Case> cases = {
        {"plain crossing, chance 0", 0, 0, surface - 0.5, 1, 500, false, 0},
        {"plain crossing, chance 1", 0, 1, surface - 0.5, 1, 500, false, 1},
        {"show crossing, chance 1", 1, 1, surface - 0.5, 1, 500, false, 0},
        {"plain below the line sinks within a tile", 0, 1, surface + 1, 0.5, 500, true, 0},
        {"plain a tile below is dropped", 0, 1, surface + tile - 0.2, 0.5, 500, false, 0},
        {"plain whose life runs out", 0, 1, surface - 300, 0, 1, false, 0},
        {"ray at the line", 2, 1, surface - 0.5, 1, 500, false, 0},
        {"ray in the air", 2, 1, surface - 300, 0, 500, true, 0},
    };
    for (const Case& c : cases) {
        Chance(c.chance);
        // The spy adds to one list for the whole test, so each case has to start from an empty
        // one.
        seen.sporeKnots.clear();
        SetSpores({Spore(800, c.y, 0, c.vy, 1, c.life, c.kind)});
        M("myc_update_spores");
        EXPECT_EQ(Len(Spores()), c.stays ? 1 : 0) << c.what;
        EXPECT_EQ(seen.sporeKnots.size(), c.knotCalls) << c.what;
    }
    // The rooting spore made a spore knot at its landing x (the soil allows it).
    Chance(1);
    seen.sporeKnots.clear();
    const int knots = Len(Var("myc_knots"));
    SetSpores({Spore(1400, surface - 0.5, 0, 1, 1, 500)});
    M("myc_update_spores");
    // Must hold before sporeKnots[0] is read below.
    ASSERT_EQ(seen.sporeKnots.size(), 1u);
    ASSERT_EQ(Len(Var("myc_knots")), knots + 1);
    vnl::Local k = At(Var("myc_knots"), knots);
    EXPECT_EQ(Num(k, "x"), seen.sporeKnots[0]);
    // The wind is still 3 here, so the landing x may drift a little from 1400 in the one frame.
    EXPECT_NEAR(Num(k, "x"), 1400, 0.5);
    EXPECT_TRUE(Has(k, "shroom"));
    // A ray spore feels no wind: its x moves the same with wind 3 and 0.
    double xs[2];
    for (int w = 0; w < 2; ++w) {
        SetGlobal("wind_speed", w == 0 ? 3 : 0);
        // Both runs start from the same record, phase 0 included, so the wobble is identical and
        // the two end positions can be compared for exact equality.
        SetSpores({Spore(800, surface - 300, 0, 0, 1, 500, 2)});
        for (int f = 0; f < 10; ++f) M("myc_update_spores");
        xs[w] = Num(At(Spores(), 0), "x");
    }
    EXPECT_EQ(xs[0], xs[1]);
    EXPECT_NEAR(xs[0], 800, 2.1) << "only the wobble moves it";
}

// Adds the growth and measure spies to the spore fixture, so that the tests decide how long each
// strand may be and when it finishes. The step is called by hand, one call standing for one frame.
class BurstTest : public SporesTest {
protected:
    // The save area is there for the test that saves and loads in the middle of a burst.
    game_test::HarnessOptions Options() const override { return {.graphics = true, .saveArea = true}; }
    void SetUp() override {
        SporesTest::SetUp();
        if (HasFatalFailure()) return;
        SetVar("myc_add_growth_from", vnl::Method(Ctrl(), FakeGrowth));
        SetVar("myc_measure_allowed_len_from", vnl::Method(Ctrl(), FakeMeasure));
        // 200 is long enough to shoot, so each knot gives a strand unless a test answers something
        // else.
        seen.measure = [](double) { return 200.0; };
        SetTuning("visual", "cave_burst_per_frame", 2);
        SetTuning("visual", "cave_burst_max_growing", 3);
    }
    // Replaces the whole knot list, so a later call stands for another cave's knots.
    void Knots(const std::vector<std::pair<double, double>>& at) {
        vnl::Local a = Arr();
        for (auto [x, y] : at) {
            vnl::Local k = Struct();
            Put(k, "x", x), Put(k, "y", y);
            Builtin("array_push", a, k);
        }
        SetVar("myc_knots", a);
    }
    std::vector<double> QueueXs() {
        std::vector<double> xs;
        vnl::Local q = Var("myc_burst_queue");
        for (int i = 0; i < Len(q); ++i) xs.push_back(Num(At(q, i), "x"));
        return xs;
    }
    // A bare unfinished growth appended as the growth method would.
    void GrowBare() {
        // It counts against the growing cap until the test sets "finished" to true.
        vnl::Local g = Struct();
        Put(g, "finished", vnl::Local(false));
        Builtin("array_push", Var("myc_growths"), g);
    }
    // Returns the shots fired in one step, which can be fewer than the queue entries it used up:
    // an entry whose strand is too short is spent without a shot.
    size_t Step() {
        const size_t before = seen.shots.size();
        M("myc_node_burst_step");
        return seen.shots.size() - before;
    }
};

TEST_F(BurstTest, NoKnotsQueuesNothing) {
    Knots({});
    M("myc_node_burst", 100, 100);
    EXPECT_EQ(Len(Var("myc_burst_queue")), 0);
    EXPECT_EQ(Step(), 0u);
    EXPECT_EQ(Len(Var("myc_burst_growing")), 0);
    EXPECT_FALSE(vnl::Truth(Var("myc_burst_sounded")));
}

TEST_F(BurstTest, QueueByDistanceBudgetUnderTheCapAndOneSound) {
    Knots({{600, 500}, {100, 500}, {400, 500}, {300, 500}, {500, 500}, {200, 500}});
    // Starting from an empty list makes growth i the strand of shot i, which finish(i) below
    // relies on.
    SetVar("myc_growths", Arr());
    seen.onShot = [this] { GrowBare(); };
    // The knot at 500 leaves too short a strand.
    const double minLen = VarNum("myc_min_growth_len");
    // Half a pixel under the minimum, so the entry is refused right at the limit.
    seen.measure = [minLen](double x) { return x == 500 ? minLen - 0.5 : 200.0; };
    // The burst starts at x 0 on the knots' own height, so each knot's distance equals its x.
    M("myc_node_burst", 0, 500);
    EXPECT_EQ(QueueXs(), (std::vector<double>{100, 200, 300, 400, 500, 600}));
    EXPECT_EQ(Num(At(Var("myc_burst_queue"), 0), "d"), 100);
    const auto finish = [&](int i) { Put(At(Var("myc_growths"), i), "finished", vnl::Local(true)); };
    // Frame by frame: 100 and 200 shoot, then 300 reaches the cap, then nothing. With growth 0
    // finished there is room for 400. With 1 to 3 finished as well, 500 is spent without a shot
    // and 600 shoots.
    EXPECT_EQ(Step(), 2u) << "two a frame";
    EXPECT_EQ(Step(), 1u) << "one more to the cap of three";
    EXPECT_EQ(Step(), 0u) << "three growing";
    EXPECT_EQ(Len(Var("myc_burst_queue")), 3);
    finish(0);
    EXPECT_EQ(Step(), 1u) << "one finished";
    for (int i = 1; i < 4; ++i) finish(i);
    // The short entry (500) spends one of the two attempts: one shot, and the queue is empty.
    EXPECT_EQ(Step(), 1u);
    EXPECT_EQ(Len(Var("myc_burst_queue")), 0);
    std::vector<double> xs;
    for (const auto& sh : seen.shots) xs.push_back(sh.x);
    EXPECT_EQ(xs, (std::vector<double>{100, 200, 300, 400, 600}));
    ASSERT_FALSE(seen.shots.empty());
    EXPECT_FALSE(seen.shots[0].silent);
    for (size_t i = 1; i < seen.shots.size(); ++i) EXPECT_TRUE(seen.shots[i].silent) << i;
    EXPECT_TRUE(vnl::Truth(Var("myc_burst_sounded")));
    // Idle again: the growing list and the sound forgotten.
    EXPECT_EQ(Step(), 0u);
    // The strand at 600 is still unfinished here, as finish() reached growths 0 to 3. The list is
    // emptied because the queue has run dry, not because the last strand is done.
    EXPECT_EQ(Len(Var("myc_burst_growing")), 0);
    EXPECT_FALSE(vnl::Truth(Var("myc_burst_sounded")));
}

TEST_F(BurstTest, ASecondCaveQueuesBehindTheRestWithOneSound) {
    // Lifts the cap out of the way, leaving the two a frame as the limit.
    SetTuning("visual", "cave_burst_max_growing", 100);
    Knots({{100, 500}, {200, 500}, {300, 500}});
    M("myc_node_burst", 0, 500);
    EXPECT_EQ(Step(), 2u);
    Knots({{900, 500}, {700, 500}, {800, 500}});
    M("myc_node_burst", 1000, 500);
    // Distances from x 1000 are 100, 200 and 300 for 900, 800 and 700. The leftover 300 is the
    // farthest of all and still stays in front: new entries are sorted among themselves and put
    // behind the old ones.
    EXPECT_EQ(QueueXs(), (std::vector<double>{300, 900, 800, 700}));
    while (!QueueXs().empty()) Step();
    ASSERT_EQ(seen.shots.size(), 6u);
    // The queue never ran empty between the two bursts, so the sound flag was not reset and the
    // second burst stays silent throughout.
    for (size_t i = 0; i < seen.shots.size(); ++i) EXPECT_EQ(seen.shots[i].silent, i > 0) << i;
}

TEST_F(BurstTest, StrandsAreFreeAndALoadStopsTheBurst) {
    // Real growths straight down from knots under the surface, with neither water nor food.
    seen.realGrowth = true;
    seen.measure = [](double) { return 120.0; };
    // Answers just random(360), the strand's direction, with 270 (straight down). Returning false
    // leaves other random calls to the real function.
    game_test::BuiltinScript down({"random"}, [](const std::string&, int32_t argc, RValue* args, RValue& r) {
        if (argc != 1 || RValue_AsReal(&args[0]) != 360) return false;
        r = vnl::Local(270.0);
        return true;
    });
    SetGlobal("food", 0);
    SetGlobal("water_free", 0);
    // Read after the store is emptied, so the comparison below shows that the strands neither need
    // water nor take any.
    const double water = WaterTotal();
    Knots({{1000, sy + 40}, {1200, sy + 40}, {1400, sy + 40}});
    const int growths = Len(Var("myc_growths"));
    M("myc_node_burst", 1000, sy);
    EXPECT_EQ(Step(), 2u);
    EXPECT_EQ(Len(Var("myc_growths")), growths + 2);
    EXPECT_EQ(Len(Var("myc_burst_growing")), 2);
    EXPECT_EQ(GlobalNum("food"), 0);
    EXPECT_EQ(WaterTotal(), water);
    // A load while an entry still waits: the old burst is gone.
    ASSERT_EQ(Len(Var("myc_burst_queue")), 1);
    SetGlobal("save_slot", 1);
    // The save is written while the burst runs, so the checks after the load also show that the
    // queue does not come back with it.
    ASSERT_TRUE(vnl::Truth(vnl::CallScript(Self(), Self(), scr_save::vnl_Script_save_game)));
    ASSERT_TRUE(vnl::Truth(vnl::CallScript(Self(), Self(), scr_save::vnl_Script_load_game, 1)));
    EXPECT_EQ(Len(Var("myc_burst_queue")), 0);
    EXPECT_EQ(Len(Var("myc_burst_growing")), 0);
    EXPECT_FALSE(vnl::Truth(Var("myc_burst_sounded")));
    seen.shots.clear();
    // The screen shake the camera reads, which the life state's start sets
    // in the game (the fixture room has no life state).
    SetGlobal("repel_kick", 0);
    // Whole frames are run here instead of Step(), so an entry left over from the old burst would
    // get its chance to shoot.
    for (int f = 0; f < 5; ++f) Frame();
    EXPECT_TRUE(seen.shots.empty());
}

}  // namespace
