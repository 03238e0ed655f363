// Taking caves: the touch probes, the capture's records and perks, and the
// hit test of the finished wrapping strands.
#include "game/obj_mycelium_controller/obj_mycelium_controller.h"
#include "tests/game/CaveCapture/CaveCaptureFixture.h"

namespace cave_capture_test {
namespace {


auto All = [](int, int) { return true; };

TEST_F(CaptureTest, TouchProbesTakeWhatTheyReach) {
    // Wall in art columns 14 and 15 only.
    SetMask("blue", [](int x, int) { return x == 14 || x == 15; });
    SetMask("red", All);
    AddCave("c0", "blue", kX, kY);
    // The point and its 20-px probe to the right (column 25) are open; the
    // 10-px probe there (column 15) is wall.
    Script(scr_world::vnl_Script_caves_touch_at, kX + 5, kY + 20);
    EXPECT_TRUE(Taken("c0"));
    ASSERT_EQ(Length(&G("cave_popups")), 1);
    // The box widened by 20 px, edges included.
    AddCave("c1", "red", kX + 200, kY);
    Script(scr_world::vnl_Script_caves_touch_at, kX + 200 - 20.5, kY + 20);
    EXPECT_FALSE(Taken("c1")) << "outside the widened box: no probe is made";
    Script(scr_world::vnl_Script_caves_touch_at, kX + 200 - 20, kY + 20);
    EXPECT_TRUE(Taken("c1")) << "the 20-px probe at 0 degrees lands on the wall";
    // A point whose 17 probes are all open takes nothing.
    AddCave("c2", "blue", kX + 400, kY);
    Script(scr_world::vnl_Script_caves_touch_at, kX + 400 + 40, kY + 20);
    EXPECT_FALSE(Taken("c2"));
    // One point in two caves takes both, in list order.
    AddCave("c3", "red", kX + 600, kY);
    AddCave("c4", "red", kX + 610, kY);
    Script(scr_world::vnl_Script_caves_touch_at, kX + 620, kY + 20);
    EXPECT_TRUE(Taken("c3"));
    EXPECT_TRUE(Taken("c4"));
    const RValue* popups = &G("cave_popups");
    ASSERT_EQ(Length(popups), 4);
    EXPECT_EQ(Number(At(popups, 2), "x"), kX + 600 + W / 2);
    EXPECT_EQ(Number(At(popups, 3), "x"), kX + 610 + W / 2);
}

TEST_F(CaptureTest, TakingRecordsTheCaveAndItsSigns) {
    SetMask("blue", All);
    vnl::Local b0 = AddCave("blue_0", "blue", kX, kY, 2);
    vnl::Local b1 = AddCave("blue_1", "blue", kX + 500, kY + 100, 2);
    EXPECT_FALSE(Perk("blue"));
    Take(b0, kX + 10, kY + 30);
    EXPECT_TRUE(Taken("blue_0"));
    EXPECT_TRUE(Perk("blue"));
    const RValue& wrap = *Member(G("cave_wrap"), "blue_0");
    EXPECT_EQ(Number(wrap, "from_x"), 5);
    EXPECT_EQ(Number(wrap, "from_y"), 15);
    EXPECT_EQ(Number(G("cave_flash"), "blue_0"), Number(wrap, "born"));
    EXPECT_EQ(Number(G("cave_burst_pending"), "x"), kX + W);

    // A second blue cave: recorded and shown, the burst replaced, perks as they were.
    const std::string perks = Json(G("cave_perks"));
    Take(b1);
    EXPECT_TRUE(Taken("blue_1"));
    EXPECT_EQ(Json(G("cave_perks")), perks);
    const RValue* popups = &G("cave_popups");
    ASSERT_EQ(Length(popups), 2);
    EXPECT_EQ(Str(At(popups, 1), "text"), "POWER OF WATER SHROOM");
    EXPECT_EQ(Number(At(popups, 1), "x"), kX + 500 + W);
    EXPECT_EQ(Number(At(popups, 1), "y"), kY + 100);
    EXPECT_NE(Member(G("cave_flash"), "blue_1"), nullptr);
    // Without a touch point the wrap starts at the top centre of the box.
    const RValue& wrap1 = *Member(G("cave_wrap"), "blue_1");
    EXPECT_EQ(Number(wrap1, "from_x"), W * 2 / 2 / 2);
    EXPECT_EQ(Number(wrap1, "from_y"), 0);
    EXPECT_EQ(Number(G("cave_burst_pending"), "x"), kX + 500 + W);
    EXPECT_EQ(Number(G("cave_burst_pending"), "y"), kY + 100 + H);

    // Taking a taken cave changes nothing.
    const std::string before = Json(G("cave_popups")) + Json(G("cave_wrap")) + Json(G("cave_burst_pending"));
    Take(b0, kX, kY);
    EXPECT_EQ(Json(G("cave_popups")) + Json(G("cave_wrap")) + Json(G("cave_burst_pending")), before);
}

TEST_F(CaptureTest, PerksByKind) {
    SetMask("yellow", All);
    // Built mushrooms, one without a timer.
    vnl::Local list = EmptyArray();
    for (double t : {10.0, -1.0, 4.0}) {
        vnl::Local m = Struct();
        if (t >= 0) Set(m, "timer", Num(t));
        Builtin("array_push", {list, m});
    }
    SetG("mushrooms", list);
    EXPECT_EQ(R(Script(scr_world::vnl_Script_perk_time_mult)), 1);
    EXPECT_EQ(R(Script(scr_world::vnl_Script_perk_cost_mult)), 1);
    Take(AddCave("y0", "yellow", kX, kY));
    Take(AddCave("y1", "yellow", kX + 300, kY));  // the perk is owned: no second cut
    const RValue* m = &G("mushrooms");
    EXPECT_EQ(Number(At(m, 0), "timer"), 5);
    EXPECT_EQ(Member(At(m, 1), "timer"), nullptr);
    EXPECT_EQ(Number(At(m, 2), "timer"), 2);
    EXPECT_EQ(R(Script(scr_world::vnl_Script_perk_time_mult)), 0.5);
    EXPECT_EQ(Member(G("cave_burst_pending"), "x"), nullptr) << "only blue caves leave a burst";

    Take(AddCave("g0", "green", kX, kY + 500));
    EXPECT_EQ(R(Script(scr_world::vnl_Script_perk_cost_mult)), 0.75);
    // Purple without a controller instance: the perk all the same.
    Take(AddCave("p0", "purple", kX, kY + 900));
    EXPECT_TRUE(Perk("purple"));
    // A member that compares equal to true is a perk; missing and other values are not.
    Set(G("cave_perks"), "red", Num(1));
    EXPECT_TRUE(Perk("red"));
    Set(G("cave_perks"), "red", Num(2));
    EXPECT_FALSE(Perk("red"));
    EXPECT_FALSE(Perk("nothing"));
}

TEST_F(CaptureTest, BeforeTheGlobalsNothingIsTakenOrOwned) {
    vnl::Local c = AddCave("c", "blue", kX, kY);
    for (const char* g : {"cave_taken", "cave_perks"}) SetG(g, vnl::kUndefinedValue);
    EXPECT_FALSE(B(Script(scr_world::vnl_Script_cave_taken, c)));
    EXPECT_FALSE(Perk("blue"));
}

// --- the wrapping strands' hit test ---------------------------------------------------------

class WrapHitTest : public CaptureTest {
protected:
    void SetUp() override {
        CaptureTest::SetUp();
        if (HasFatalFailure()) return;
        // A square outline, a branch off its right side, a zero-length
        // branch far off, a stem below.
        SetMask("blue", [](int, int) { return false; }, {{10, 10}, {30, 10}, {30, 30}, {10, 30}},
                {{1, {{30, 20}, {40, 20}}}, {2, {{38, 38}, {38, 38}, {39, 39}}}, {3, {{5, 5}}}},
                {{{20, 30}, {20, 39}}});
        cave_ = AddCave("c", "blue", kX, kY);
        other_ = AddCave("u", "blue", kX, kY);  // the same place, never taken
        Take(cave_);
        Wait(2600);
    }
    struct Hit {
        bool hit;
        double x, y, dist;
    };
    Hit Query(double x, double y, double r) {
        vnl::Local h = Script(scr_world::vnl_Script_caves_wrap_hit, x, y, r);
        return {B(*Member(h, "hit")), Number(h, "x"), Number(h, "y"), Number(h, "dist")};
    }
    vnl::Local cave_, other_;
};

TEST_F(WrapHitTest, NearestPointOfTheFinishedStrands) {
    struct Case {
        const char* what;
        double x, y, r;
        bool hit;
        double hx, hy;
    };
    const Case cases[] = {
        {"the closing segment", kX + 5, kY + 20, 8, true, kX + 10, kY + 20},
        {"exactly max_dist", kX + 20, kY + 5, 5, true, kX + 20, kY + 10},
        {"just beyond", kX + 20, kY + 5, 4.99, false, kX + 20, kY + 5},
        {"a branch at full length", kX + 41, kY + 20, 2, true, kX + 40, kY + 20},
        {"a zero-length segment gives its start", kX + 36, kY + 38, 2.5, true, kX + 38, kY + 38},
        {"stems never", kX + 20, kY + 39, 5, false, kX + 20, kY + 39},
        // The centre is 10 from every side and from the branch's start: the
        // branch is visited last.
        {"ties go to the later candidate", kX + 20, kY + 20, 10, true, kX + 30, kY + 20},
    };
    for (const Case& c : cases) {
        const Hit h = Query(c.x, c.y, c.r);
        EXPECT_EQ(h.hit, c.hit) << c.what;
        EXPECT_NEAR(h.x, c.hx, 1e-9) << c.what;
        EXPECT_NEAR(h.y, c.hy, 1e-9) << c.what;
        EXPECT_NEAR(h.dist, c.hit ? std::hypot(c.x - c.hx, c.y - c.hy) : c.r, 1e-5) << c.what;
    }
    // A candidate in cave wall is passed over for another segment's.
    scr_world::SetSolidCaveRectsForTests({{kX + 9, kY + 15, kX + 11, kY + 25}});
    const Hit h = Query(kX + 5, kY + 18, 20);
    EXPECT_TRUE(h.hit);
    EXPECT_NEAR(h.x, kX + 10, 1e-9);
    EXPECT_NEAR(h.y, kY + 10, 1e-9) << "the top side's nearest point, (10, 10)";
}

// The mycelium hit test asks the caves last: a wrap point at the best strand
// distance replaces the strand point; a nearer strand point keeps it. The
// hit test reads myc_growths of its self, here the global object.
TEST_F(WrapHitTest, TheMyceliumHitTestTakesAWrapPointAtAnEqualDistance) {
    auto strandAt = [&](double y) {
        vnl::Local pts = EmptyArray();
        for (double x : {kX, kX + 40}) {
            vnl::Local p = Struct();
            Set(p, "x", Num(x));
            Set(p, "y", Num(y));
            Builtin("array_push", {pts, p});
        }
        vnl::Local b = Struct();
        Set(b, "points", pts);
        Set(b, "start", Num(0));
        Set(b, "bx1", Num(kX)), Set(b, "by1", Num(y)), Set(b, "bx2", Num(kX + 40)), Set(b, "by2", Num(y));
        vnl::Local g = Struct();
        Set(g, "age", Num(96));
        Set(g, "duration", Num(96));
        vnl::Local branches = EmptyArray();
        Builtin("array_push", {branches, b});
        Set(g, "branches", branches);
        vnl::Local growths = EmptyArray();
        Builtin("array_push", {growths, g});
        SetG("myc_growths", growths);
    };
    struct Case {
        double strandY, hy;
    };
    // The query 5 px above the outline's top side (kY + 10).
    for (const Case& c : {Case{kY, kY + 10}, {kY + 1, kY + 1}}) {
        strandAt(c.strandY);
        vnl::Local h = Script(obj_mycelium_controller::vnl_Script_myc_get_mycelium_hit, kX + 20, kY + 5, 8);
        EXPECT_TRUE(B(*Member(h, "hit"))) << c.strandY;
        EXPECT_NEAR(Number(h, "x"), kX + 20, 1e-9) << c.strandY;
        EXPECT_NEAR(Number(h, "y"), c.hy, 1e-9) << c.strandY;
    }
    SetG("myc_growths", EmptyArray());
}

TEST_F(WrapHitTest, OnlyTakenCavesOnceWrapped) {
    // Taken 2600 ms ago: a hit. A second capture 2599 ms ago is not.
    EXPECT_TRUE(Query(kX + 20, kY + 5, 6).hit);
    vnl::Local late = AddCave("late", "blue", kX + 1000, kY);
    Take(late);
    Wait(2599);
    EXPECT_FALSE(Query(kX + 1020, kY + 5, 6).hit);
    Wait(1);
    EXPECT_TRUE(Query(kX + 1020, kY + 5, 6).hit);
    // A cave without a wrap record (as after a load) is hit at once.
    AddCave("loaded", "blue", kX + 2000, kY);
    Set(G("cave_taken"), "loaded", Bool(true));
    EXPECT_TRUE(Query(kX + 2020, kY + 5, 6).hit);
    // Untaken caves never; far from every cave nothing.
    EXPECT_FALSE(Query(kX + 4020, kY + 5, 6).hit);
    AddCave("fresh", "blue", kX + 4000, kY);
    EXPECT_FALSE(Query(kX + 4020, kY + 5, 6).hit);
    // Before the masks exist: the query point itself and the distance given.
    SetG("cave_masks", vnl::kUndefinedValue);
    const Hit none = Query(kX + 20, kY + 5, 6);
    EXPECT_FALSE(none.hit);
    EXPECT_EQ(none.x, kX + 20);
    EXPECT_EQ(none.dist, 6);
}

}  // namespace
}  // namespace cave_capture_test

namespace cave_capture_test {
namespace {

// The first purple capture switches the glow on on every controller.
class PurpleTest : public game_test::GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        game_ = std::make_unique<game_test::GameHarness>(std::vector<game_test::Placed>{{1}, {0}, {4}, {4}});
        ASSERT_TRUE(game_->Load());
    }
    void TearDown() override {
        game_.reset();
        GameTest::TearDown();
    }
    static RValue Num(double d) { return RValue{{d}, 0, VALUE_NUMBER}; }
    std::vector<bool> Glows() {
        std::vector<bool> out;
        const vnl::Local n = Builtin("instance_number", {Num(4)});
        Text name("myc_glow_on");
        for (int i = 0; i < int(RValue_AsReal(&n)); ++i) {
            vnl::Local id = Builtin("instance_find", {Num(4), Num(i)});
            vnl::Local v = Builtin("variable_instance_get", {id, name});
            out.push_back(RValue_AsBool(&v));
        }
        return out;
    }
    vnl::Local Purple(const char* id) {
        Text json(R"({"def":{"id":"purple"},"k":1,"x1":0,"y1":0,"x2":10,"y2":10})");
        vnl::Local c = Builtin("json_parse", {json});
        Text key("id"), value(id);
        Builtin("variable_struct_set", {c, key, value});
        return c;
    }
    std::unique_ptr<game_test::GameHarness> game_;
};

TEST_F(PurpleTest, TheFirstPurpleCaveLightsEveryController) {
    ASSERT_EQ(Glows(), (std::vector<bool>{false, false}));
    Script(scr_world::vnl_Script_cave_take, Purple("p0"));
    EXPECT_EQ(Glows(), (std::vector<bool>{true, true}));
    // A later purple cave does not switch it again.
    vnl::Local id = Builtin("instance_find", {Num(4), Num(0)});
    Text name("myc_glow_on");
    Builtin("variable_instance_set", {id, name, RValue{{0.0}, 0, VALUE_BOOL}});
    Script(scr_world::vnl_Script_cave_take, Purple("p1"));
    EXPECT_EQ(Glows(), (std::vector<bool>{false, true}));
}

}  // namespace
}  // namespace cave_capture_test
