// Building on the mycelium: the place check and its refusals, consumptor
// seats on stumps and trees, placing a mushroom with its link strand, the
// digger's roots and the spore root chance.
#include <set>

#include "tests/game/Building/BuildingFixture.h"

namespace {

using namespace building_test;

class PlacementTest : public BuildingTest {
protected:
    void SetUp() override {
        BuildingTest::SetUp();
        if (HasFatalFailure()) return;
        for (const char* u : {"unlock_spore", "unlock_tree", "unlock_parasitism", "unlock_digger"}) Own(u);
        SetGlobal("food", 1000);
        SetGlobal("water_free", 1000);
        // A strand 10 px under the surface from x 600 to 3600.
        vnl::Local g = Arr();
        Builtin("array_push", g, Strand({{600, sy + 10}, {3600, sy + 10}}, 96));
        SetVar("myc_growths", g);
    }
    struct Check {
        bool ok;
        double x, y, face;
        vnl::Local host;
        double root_x, from_x, from_y;
    };
    Check Place(int type, double x, std::optional<double> y = std::nullopt) {
        vnl::Local r = y ? M("myc_place_check", type, x, *y) : M("myc_place_check", type, x);
        return {vnl::Truth(Get(r, "ok")), Num(r, "x"), Num(r, "y"), Num(r, "face"), Get(r, "host"),
                Num(r, "root_x"), Num(r, "from_x"), Num(r, "from_y")};
    }
    vnl::Local Spot(double x, double y) { return M("myc_consumptor_spot", x, y); }
};

TEST_F(PlacementTest, CheckRefusesInOrderAndFillsTheRecord) {
    const Check good = Place(0, 1000);
    EXPECT_TRUE(good.ok);
    EXPECT_EQ(good.x, 1000);
    EXPECT_EQ(good.y, sy);
    EXPECT_EQ(good.face, 1);
    EXPECT_EQ(RValue_Kind(&good.host), VALUE_UNDEFINED);
    EXPECT_EQ(good.root_x, 1000);
    EXPECT_EQ(good.from_x, 1000);
    EXPECT_EQ(good.from_y, sy + 10);

    struct Case {
        const char* what;
        std::function<void()> set, undo;
    };
    const std::vector<Case> cases = {
        {"locked", [&] { Put(vnl::Local(*Global("upgrade_levels")), "unlock_spore", 0); }, [&] { Own("unlock_spore"); }},
        {"unaffordable", [&] { SetGlobal("food", 0); }, [&] { SetGlobal("food", 1000); }},
        {"no water source", [&] { SetGlobal("water_free", 0); }, [&] { SetGlobal("water_free", 1000); }},
        {"within the gap of a mushroom", [&] { AddMushroom(1, 1080, sy); }, [&] { SetGlobal("mushrooms", Arr()); }},
        {"within the gap of the origin", [&] { Builtin("variable_instance_set", CtrlId(), Text("x"), 960); },
         [&] { Builtin("variable_instance_set", CtrlId(), Text("x"), 0); }},
        {"no mycelium within reach", [&] { SetVar("myc_growths", Arr()); },
         [&] {
             vnl::Local g = Arr();
             Builtin("array_push", g, Strand({{600, sy + 10}, {3600, sy + 10}}, 96));
             SetVar("myc_growths", g);
         }},
        {"link blocked", [&] { stone = [this](double x, double y) { return x > 990 && x < 1010 && y > sy + 4 && y < sy + 8; }; },
         [&] { stone = nullptr; }},
    };
    for (const Case& c : cases) {
        c.set();
        const Check r = Place(0, 1000);
        EXPECT_FALSE(r.ok) << c.what;
        EXPECT_EQ(r.x, 1000) << c.what;
        c.undo();
        EXPECT_TRUE(Place(0, 1000).ok) << "after " << c.what;
    }
    // Tree mushrooms and consumptors keep no gap; a tree mushroom or consumptor keeps nothing away.
    AddMushroom(3, 1050, sy);
    AddMushroom(7, 1040, sy);
    EXPECT_TRUE(Place(0, 1000).ok);
    // A stolen mushroom still keeps others away.
    Put(Mushroom(AddMushroom(1, 1083, sy)), "stolen", vnl::Local(true));
    EXPECT_FALSE(Place(0, 1000).ok);
}

// With several rules failing at once the check stops at the first in its
// order: the type, the water, the gap to other mushrooms, the mycelium in
// reach, then the link. What each step reads tells how far it went: the gap
// rule reads the gap key, the mycelium query the build reach, and the link
// test asks the world for stone.
TEST_F(PlacementTest, SeveralRefusalsStopAtTheFirstInOrder) {
    // A spore mushroom that costs no water: with none in store it is still
    // affordable, and only the water source rule refuses it.
    Put(vnl::Local(*Global("balance")), "spore_mushroom_water_cost", 0);
    auto noMycelium = [&] { SetVar("myc_growths", Arr()); };
    auto noWater = [&] { SetGlobal("water_free", 0); };
    auto gap = [&] { AddMushroom(1, 1080, sy); };
    auto locked = [&] { Put(vnl::Local(*Global("upgrade_levels")), "unlock_spore", 0); };
    const vnl::Local strands = Var("myc_growths");
    auto reset = [&] {
        Own("unlock_spore");
        SetGlobal("water_free", 1000);
        SetGlobal("mushrooms", Arr());
        SetVar("myc_growths", strands);
    };
    struct Case {
        const char* what;
        std::vector<std::function<void()>> set;
        bool blocked, gapRead, reachRead, linkAsked;
    };
    const std::vector<Case> cases = {
        {"all pass", {}, false, true, true, true},
        {"locked, no water, no mycelium, link blocked", {locked, noWater, noMycelium}, true, false, false, false},
        {"no water, a mushroom near, no mycelium", {noWater, gap, noMycelium}, false, false, false, false},
        {"a mushroom near, no mycelium, link blocked", {gap, noMycelium}, true, true, false, false},
        {"no mycelium, link blocked", {noMycelium}, true, true, true, false},
        {"link blocked", {}, true, true, true, true},
    };
    for (const Case& c : cases) {
        for (const auto& set : c.set) set();
        int asked = 0;
        stone = [&](double x, double y) {
            ++asked;
            return c.blocked && x > 990 && x < 1010 && y > sy + 4 && y < sy + 8;
        };
        std::set<std::string> keys;
        {
            game_test::BuiltinRecorder rec({"variable_struct_get"});
            const Check r = Place(0, 1000);
            EXPECT_EQ(r.ok, c.set.empty() && !c.blocked) << c.what;
            EXPECT_EQ(r.x, 1000) << c.what;
            for (const auto& call : rec.Calls())
                for (const std::string& a : call.args) keys.insert(a);
        }
        stone = nullptr;
        EXPECT_EQ(keys.count("mushroom_min_gap_px") != 0, c.gapRead) << c.what;
        EXPECT_EQ(keys.count("mushroom_build_reach_px") != 0, c.reachRead) << c.what;
        EXPECT_EQ(asked > 0, c.linkAsked) << c.what;
        reset();
    }
}

// A refused tree mushroom still tells where it would sit: on the trunk, its
// root at the tree's foot, whatever rule refuses it after the tree is found.
TEST_F(PlacementTest, ARefusedTreeMushroomIsPreviewedOnTheTrunk) {
    SetGlobal("bt_tree", Tree(2000));
    struct Case {
        const char* what;
        std::function<void()> set;
    };
    const std::vector<Case> cases = {
        {"locked", [&] { Put(vnl::Local(*Global("upgrade_levels")), "unlock_tree", 0); }},
        {"the tree carries one", [&] { AddMushroom(3, 2026, sy - 210); }},
        {"no water source", [&] { SetGlobal("water_free", 0); }},
    };
    for (const Case& c : cases) {
        c.set();
        const Check r = Place(3, 2100);
        EXPECT_FALSE(r.ok) << c.what;
        EXPECT_EQ(r.x, 2026) << c.what;
        EXPECT_EQ(r.y, sy - 210) << c.what;
        EXPECT_EQ(r.root_x, 2000) << c.what;
        EXPECT_EQ(r.from_x, 2100) << c.what << ": no link found";
        // Back to a buildable tree.
        Own("unlock_tree");
        SetGlobal("mushrooms", Arr());
        SetGlobal("water_free", 1000);
        EXPECT_TRUE(Place(3, 2100).ok) << "after " << c.what;
    }
}

TEST_F(PlacementTest, TreeMushroomSitsOnTheTrunkAndLinksToItsFoot) {
    SetGlobal("bt_tree", Tree(2000));
    const Check r = Place(3, 2100);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.x, 2026);
    EXPECT_EQ(r.y, sy - 210);
    EXPECT_EQ(r.root_x, 2000);
    EXPECT_EQ(r.from_x, 2000);
    // One tree mushroom per tree.
    AddMushroom(3, 2026, sy - 210);
    EXPECT_FALSE(Place(3, 2100).ok);
    // No tree in reach.
    SetGlobal("bt_tree", vnl::Local());
    EXPECT_FALSE(Place(3, 2100).ok);
}

TEST_F(PlacementTest, StumpSeats) {
    // Seats 0 and 1 of a 60 px stump at x 2000: at stump x - 20 and + 20.
    vnl::Local stump = PartHost("fallen", 2000, sy, {{10, 5, 1}, {50, 5, -1}, {30, 5, 1}});
    SetGlobal("bt_host", stump);
    const auto s0 = Seat(stump, 0), s1 = Seat(stump, 1), s2 = Seat(stump, 2);
    ASSERT_EQ(s0[0], 1980);
    ASSERT_EQ(s1[0], 2020);
    auto expect = [&](const vnl::Local& spot, const std::array<double, 3>& seat, bool free, const char* what) {
        ASSERT_EQ(RValue_Kind(&spot), VALUE_OBJECT) << what;
        EXPECT_EQ(Num(spot, "x"), seat[0]) << what;
        EXPECT_EQ(Num(spot, "y"), seat[1]) << what;
        EXPECT_EQ(Num(spot, "face"), seat[2]) << what;
        EXPECT_EQ(vnl::Truth(Get(spot, "free")), free) << what;
        EXPECT_EQ(Get(spot, "host").pObj, stump.pObj) << what;
    };
    expect(Spot(2019, s1[1]), s1, true, "the nearest free seat");
    // Seats 0 and 1 at the same distance from x 2000 (seat 2 taken there): the lower index.
    Consumptor(stump, s2[0], s2[1]);
    expect(Spot(2000, s0[1] + 30), s0, true, "equal distances");
    // A taken seat near, a free one far: the free one.
    Consumptor(stump, s0[0], s0[1]);
    expect(Spot(1981, s0[1]), s1, true, "free beats near");
    // All taken: the nearest taken seat, not free.
    Consumptor(stump, s1[0], s1[1]);
    expect(Spot(1985, s0[1]), s0, false, "all taken");
    const Check r = Place(7, 1985, s0[1]);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.x, s0[0]) << "the record still tells the seat";
    EXPECT_EQ(r.root_x, 2000) << "and the root at the host";
    EXPECT_EQ(r.host.pObj, stump.pObj);
    // A stolen consumptor leaves its seat.
    Put(Mushroom(Mushrooms() - 1), "stolen", vnl::Local(true));
    expect(Spot(2019, s1[1]), s1, true, "a stolen consumptor");
    // No host near: no spot, the check refuses.
    SetGlobal("bt_host", vnl::Local());
    EXPECT_EQ(RValue_Kind(&static_cast<const RValue&>(Spot(2000, sy))), VALUE_UNDEFINED);
    EXPECT_FALSE(Place(7, 2000, sy).ok);
}

// A part without seats (a damaged table or save) has no seat: no spot, and
// the check refuses the place without raising.
TEST_F(PlacementTest, APartWithoutSeatsHasNoSpot) {
    SetGlobal("bt_host", PartHost("stump", 2000, sy, {}));
    EXPECT_EQ(RValue_Kind(&static_cast<const RValue&>(Spot(2000, sy))), VALUE_UNDEFINED);
    const Check r = Place(7, 2000, sy);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.x, 2000);
    EXPECT_FALSE(vnl::Truth(M("myc_place_mushroom", 7, 2000, sy)));
    EXPECT_EQ(Mushrooms(), 0);
}

TEST_F(PlacementTest, TreeSeatsClampAndKeepTheirGapOnOneSide) {
    vnl::Local tree = Tree(3000);
    SetGlobal("bt_host", tree);
    const double top = sy - vnl::Real(Builtin("sprite_get_yoffset", 110)) + 323;
    const double foot = sy - 16;
    ASSERT_LT(top, foot);
    struct Case {
        double x, y, seatY, face;
    };
    for (const Case& c : {Case{3001, top - 500, top, 1}, {2999, foot + 500, foot, -1}, {3000, foot - 20.4, foot - 20, 1}}) {
        vnl::Local spot = Spot(c.x, c.y);
        EXPECT_EQ(Num(spot, "y"), c.seatY) << c.y;
        EXPECT_EQ(Num(spot, "face"), c.face) << c.y;
        const double edge = vnl::Real(vnl::CallScript(Self(), Self(), scr_life::vnl_Script_squirrel_edge_x, tree, c.face, c.seatY));
        EXPECT_EQ(Num(spot, "x"), std::round(edge)) << c.y;
        EXPECT_TRUE(vnl::Truth(Get(spot, "free")));
    }
    // A consumptor on the right side 20 px below: the right side is taken there, the left free.
    const double y = foot - 60;
    Consumptor(tree, 3010, y + 20, 1);
    EXPECT_FALSE(vnl::Truth(Get(Spot(3005, y), "free")));
    EXPECT_TRUE(vnl::Truth(Get(Spot(2995, y), "free")));
    EXPECT_TRUE(vnl::Truth(Get(Spot(3005, y - 20), "free"))) << "34 px apart: room";
    // A record without a side counts as on side 1.
    Consumptor(tree, 2990, y - 100, NAN);
    EXPECT_FALSE(vnl::Truth(Get(Spot(3005, y - 100), "free")));
    EXPECT_TRUE(vnl::Truth(Get(Spot(2995, y - 100), "free")));
}

TEST_F(PlacementTest, PlacingPaysBuildsAndLinks) {
    const double food = GlobalNum("food"), water = WaterTotal();
    const double cost = vnl::Real(vnl::CallScript(Self(), Self(), scr_life::vnl_Script_mushroom_type_cost, 0));
    const double wcost = vnl::Real(vnl::CallScript(Self(), Self(), scr_life::vnl_Script_mushroom_type_water_cost, 0));
    // A knot 5 px off the root refuses the root knot; the mushroom is built all the same.
    ASSERT_TRUE(vnl::Truth(M("myc_add_knot", 1005, sy)));
    const int knots = Len(Var("myc_knots"));
    const int growths = Len(Var("myc_growths"));
    events.clear();
    EXPECT_TRUE(vnl::Truth(M("myc_place_mushroom", 0, 1000)));
    EXPECT_EQ(GlobalNum("food"), food - cost);
    EXPECT_DOUBLE_EQ(WaterTotal(), water - wcost);
    ASSERT_EQ(Mushrooms(), 1);
    EXPECT_EQ(Num(Mushroom(0), "x"), 1000);
    EXPECT_EQ(Num(Mushroom(0), "y"), sy);
    EXPECT_EQ(Len(Var("myc_knots")), knots);
    EXPECT_EQ(events, std::vector<std::string>{"mushroom"});
    // The link: one branch from the hit to the root, its last two points the root, no length.
    ASSERT_EQ(Len(Var("myc_growths")), growths + 1);
    vnl::Local g = At(Var("myc_growths"), growths);
    EXPECT_EQ(At(Var("myc_active"), Len(Var("myc_active")) - 1).pObj, g.pObj);
    EXPECT_TRUE(vnl::Truth(Get(g, "no_length")));
    EXPECT_EQ(Num(g, "duration"), VarNum("myc_growth_duration"));
    EXPECT_EQ(Num(g, "finish_age"), VarNum("myc_growth_duration") + 2);
    ASSERT_EQ(Len(Get(g, "branches")), 1);
    const auto pts = PointList(Get(At(Get(g, "branches"), 0), "points"));
    ASSERT_GE(pts.size(), 3u);
    EXPECT_EQ(pts.front(), std::make_pair(1000.0, sy + 10));
    EXPECT_EQ(pts[pts.size() - 1], std::make_pair(1000.0, sy));
    EXPECT_EQ(pts[pts.size() - 2], std::make_pair(1000.0, sy));
    // A refused check changes nothing.
    EXPECT_FALSE(vnl::Truth(M("myc_place_mushroom", 0, 1010)));
    EXPECT_EQ(Mushrooms(), 1);
    EXPECT_EQ(Len(Var("myc_growths")), growths + 1);
}

TEST_F(PlacementTest, AConsumptorTakesItsHostSideAndVariant) {
    vnl::Local tree = Tree(3000);
    SetGlobal("bt_host", tree);
    const double foot = sy - 16;
    ASSERT_TRUE(vnl::Truth(M("myc_place_mushroom", 7, 2990, foot - 40)));
    ASSERT_EQ(Mushrooms(), 1);
    vnl::Local m = Mushroom(0);
    EXPECT_EQ(Num(m, "type"), 7);
    EXPECT_EQ(Get(m, "host").pObj, tree.pObj);
    EXPECT_EQ(Num(m, "side"), -1);
    EXPECT_EQ(Num(m, "variant"), 0);
    EXPECT_EQ(Num(m, "y"), foot - 40);
    // Its link ends at the host's x on the surface.
    vnl::Local g = At(Var("myc_growths"), Len(Var("myc_growths")) - 1);
    const auto pts = PointList(Get(At(Get(g, "branches"), 0), "points"));
    EXPECT_EQ(pts.back(), std::make_pair(3000.0, sy));
}

TEST_F(PlacementTest, DiggerRootsFanOutFreeAndOnlyTheFirstSounds) {
    struct Root {
        double x, y, dir, len;
        bool silent, grew;
    };
    static std::vector<Root>* roots = nullptr;
    std::vector<Root> seen;
    roots = &seen;
    struct Spy {
        static RValue& AddGrowth(CInstance* self, CInstance* other, RValue& result, int32_t argc, RValue** args) {
            obj_mycelium_controller::vnl_Script_myc_add_growth_from(self, other, result, argc, args);
            const RValue* s = args[4]->pObj->FindVariable("silent");
            roots->push_back({RValue_AsReal(args[0]), RValue_AsReal(args[1]), RValue_AsReal(args[2]), RValue_AsReal(args[3]),
                              s != nullptr && vnl::Truth(*s), vnl::Truth(result)});
            return result;
        }
    };
    SetVar("myc_add_growth_from", vnl::Method(Ctrl(), Spy::AddGrowth));
    Seed(5);
    const double food = GlobalNum("food"), water = WaterTotal();
    // The first root is blocked at once: the second carries the sound.
    // Only the first root (185 +- 4 degrees, nearly level) runs into the
    // wall within its first 48 px; the second (204 +- 4) passes below it.
    scr_world::SetSolidCaveRectsForTests({{930, sy - 50, 975, sy + 10}});
    events.clear();
    EXPECT_TRUE(vnl::Truth(M("myc_build_type_at", 4, 1000, sy)));
    scr_world::SetSolidCaveRectsForTests({});
    ASSERT_EQ(seen.size(), 10u);
    for (size_t i = 0; i < seen.size(); ++i) {
        const double centre = 185 + 170.0 * double(i) / 9;
        EXPECT_NEAR(seen[i].dir, centre, 4) << i;
        EXPECT_EQ(seen[i].x, 1000);
        EXPECT_EQ(seen[i].y, sy + 6);
    }
    EXPECT_FALSE(seen[0].grew) << "blocked at once";
    EXPECT_FALSE(seen[0].silent);
    EXPECT_FALSE(seen[1].silent) << "the first root that grows sounds";
    for (size_t i = 2; i < seen.size(); ++i) EXPECT_TRUE(seen[i].silent) << i;
    // Free: the prices are the digger's alone, no "shot" event.
    const double cost = vnl::Real(vnl::CallScript(Self(), Self(), scr_life::vnl_Script_mushroom_type_cost, 4));
    EXPECT_EQ(GlobalNum("food"), food - cost);
    EXPECT_DOUBLE_EQ(WaterTotal(), water - vnl::Real(vnl::CallScript(Self(), Self(), scr_life::vnl_Script_mushroom_type_water_cost, 4)));
    EXPECT_EQ(std::count(events.begin(), events.end(), "shot"), 0);
    int sounding = 0;
    vnl::Local gs = Var("myc_growths");
    for (int i = 0; i < Len(gs); ++i) sounding += Has(At(gs, i), "sound") ? 1 : 0;
    EXPECT_EQ(sounding, 1);

    // A count of 0: one root straight down (jitter answered 0); an 800 px
    // root: 44 pieces, width 2.56 x 1.35.
    seen.clear();
    SetTuning("balance", "digger_strand_count", 0);
    struct FullLength {
        static RValue& Measure(CInstance*, CInstance*, RValue& result, int32_t, RValue** args) {
            result = vnl::Local(RValue_AsReal(args[3]));
            return result;
        }
    };
    SetVar("myc_measure_allowed_len_from", vnl::Method(Ctrl(), FullLength::Measure));
    {
        game_test::BuiltinScript noJitter({"random_range"}, [](const std::string&, int32_t argc, RValue* args, RValue& r) {
            if (argc != 2 || RValue_AsReal(&args[0]) != -1 || RValue_AsReal(&args[1]) != 1) return false;
            r = vnl::Local(0.0);
            return true;
        });
        M("myc_digger_burst", 1500, sy);
    }
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].dir, 270);
    EXPECT_EQ(seen[0].len, 800);
    ASSERT_TRUE(seen[0].grew);
    vnl::Local main = At(Get(At(gs, Len(gs) - 1), "branches"), 0);
    EXPECT_EQ(Len(Get(main, "points")), 45);
    EXPECT_DOUBLE_EQ(Num(main, "width"), 2.56 * 1.35);
    roots = nullptr;
}

TEST_F(PlacementTest, SporeRootChanceStaysAFraction) {
    for (auto [base, level, want] : {std::tuple{0.16, 0.0, 0.16}, {0.9, 100.0, 1.0}, {-3.0, 0.0, 0.0}}) {
        SetTuning("balance", "spore_base_node_chance", base);
        Put(vnl::Local(*Global("upgrade_levels")), "spore_quality", level);
        const double c = vnl::Real(M("myc_spore_root_chance"));
        if (level == 0) {
            EXPECT_DOUBLE_EQ(c, want) << base;
        }
        EXPECT_GE(c, 0);
        EXPECT_LE(c, 1);
    }
}

}  // namespace
