// Consumptor hosts (seats, eating time, pay, the end of a host) and the
// hover progress bars.
#include "tests/game/Building/BuildingFixture.h"
#include "game/scr_game/scr_game.h"
#include "runner/Variable/BuiltinVariables.h"

namespace {

using namespace building_test;

class ConsumeTest : public BuildingTest {
protected:
    void SetUp() override {
        BuildingTest::SetUp();
        if (HasFatalFailure()) return;
        // The life state: its game speed (fps) among the rest.
        vnl::CallScript(Self(), Self(), scr_life::vnl_Script_life_init);
        for (const char* list : {"mushrooms", "animals", "leaves", "worms"}) SetGlobal(list, Arr());
    }
    double Frames(const vnl::Local& host) { return vnl::Real(vnl::CallScript(Self(), Self(), scr_life::vnl_Script_consume_frames, host)); }
    double Food(const vnl::Local& host) { return vnl::Real(vnl::CallScript(Self(), Self(), scr_life::vnl_Script_consume_food, host)); }
    void Step() { vnl::CallScript(Self(), Self(), scr_life::vnl_Script_mushrooms_step); }
    double Stat(const char* key) {
        const RValue* stats = Global("tasks")->pObj->FindVariable("stats");
        const RValue* v = stats != nullptr && RValue_Kind(stats) == VALUE_OBJECT ? stats->pObj->FindVariable(key) : nullptr;
        return v != nullptr && RValue_Kind(v) == VALUE_NUMBER ? v->val : 0;
    }
};

TEST_F(ConsumeTest, HostsByKind) {
    const double fps = Fps();
    ASSERT_GT(fps, 0);
    struct Case {
        const char* word;  // nullptr: a standing tree
        int seats;
        double slots, minutes, food;
    };
    for (const Case& c : {Case{nullptr, 0, 6, 24, 300}, {"log", 2, 2, 18, 180}, {"fallen", 3, 3, 12, 120}, {"stump", 1, 1, 6, 60}}) {
        std::vector<std::array<double, 3>> seats(c.seats, {10, 5, 1});
        vnl::Local host = c.word ? PartHost(c.word, 2000, sy, seats) : Tree(2000);
        vnl::Local info = vnl::CallScript(Self(), Self(), scr_life::vnl_Script_consume_info, host);
        const char* what = c.word ? c.word : "tree";
        EXPECT_EQ(Num(info, "slots"), c.slots) << what;
        EXPECT_EQ(Num(info, "minutes"), c.minutes) << what;
        EXPECT_EQ(Num(info, "food"), c.food) << what;
        EXPECT_EQ(Frames(host), c.minutes * 60 * fps) << what;
        EXPECT_EQ(Food(host), c.food) << what;
    }
    // The speed upgrade divides, the yellow perk halves, unrounded; six yield levels pay 480.
    vnl::Local tree = Tree(2000);
    Put(vnl::Local(*Global("upgrade_levels")), "parasitism_speed", 2);
    Perk("yellow", true);
    EXPECT_DOUBLE_EQ(Frames(tree), 24 * 60 * fps / 1.3 * 0.5);
    Put(vnl::Local(*Global("upgrade_levels")), "parasitism_yield", 6);
    EXPECT_EQ(Food(tree), 480);
    // Variants by side.
    for (auto [side, variant] : {std::pair{-1.0, 0.0}, {0.0, 1.0}, {1.0, 1.0}, {-0.5, 0.0}}) {
        EXPECT_EQ(vnl::Real(vnl::CallScript(Self(), Self(), scr_life::vnl_Script_consumptor_variant, side)), variant) << side;
    }
    // consumptors_on: in array order, not the stolen, not another host's.
    vnl::Local other = Tree(2500);
    vnl::Local a = Consumptor(tree, 1990, sy - 50), b = Consumptor(other, 2490, sy - 50), c = Consumptor(tree, 2010, sy - 90);
    vnl::Local s = Consumptor(tree, 2010, sy - 150);
    Put(s, "stolen", vnl::Local(true));
    vnl::Local on = vnl::CallScript(Self(), Self(), scr_life::vnl_Script_consumptors_on, tree);
    ASSERT_EQ(Len(on), 2);
    EXPECT_EQ(At(on, 0).pObj, a.pObj);
    EXPECT_EQ(At(on, 1).pObj, c.pObj);
    EXPECT_EQ(Len(vnl::CallScript(Self(), Self(), scr_life::vnl_Script_consumptors_on, Tree(9000))), 0);
    // Progress: clamped, undefined for the stolen and the hostless.
    Put(tree, "consume", 1.2);
    EXPECT_EQ(vnl::Real(vnl::CallScript(Self(), Self(), scr_life::vnl_Script_consumptor_progress, a)), 1);
    for (const vnl::Local& m : {s, Mushroom(AddMushroom(7, 100, sy))}) {
        vnl::Local p = vnl::CallScript(Self(), Self(), scr_life::vnl_Script_consumptor_progress, m);
        EXPECT_EQ(RValue_Kind(&p), VALUE_UNDEFINED);
    }
    EXPECT_EQ(vnl::Real(vnl::CallScript(Self(), Self(), scr_life::vnl_Script_consumptor_progress, b)), 0) << "no consume yet";
}

TEST_F(ConsumeTest, KConsumptorsEatKTimesAsFastAndTheHostEndsOnce) {
    // A log that one consumptor eats in 10 frames.
    SetTuning("balance", "consumptor_log_minutes", 10 / (60 * Fps()));
    vnl::Local one = PartHost("log", 2000, sy, {{10, 5, 1}, {50, 5, -1}});
    vnl::Local two = PartHost("log", 2600, sy, {{10, 5, 1}, {50, 5, -1}});
    Consumptor(one, 1980, sy - 5);
    Consumptor(two, 2580, sy - 5);
    Consumptor(two, 2620, sy - 5);
    // A tree mushroom at the log's x + 26: never eaten with a log.
    AddMushroom(3, 2626, sy - 210);
    SetGlobal("food", 0);
    const double stat = Stat("food");
    for (int f = 1; f <= 4; ++f) Step();
    EXPECT_NEAR(Num(two, "consume"), 0.8, 1e-9);
    EXPECT_EQ(Mushrooms(), 4);
    Step();  // frame 5: two consumptors finish their log, once
    EXPECT_TRUE(vnl::Truth(Get(two, "consumed")));
    EXPECT_EQ(GlobalNum("food"), 180);
    EXPECT_EQ(Stat("food") - stat, 180);
    EXPECT_EQ(Mushrooms(), 2) << "its consumptors go, the tree mushroom stays";
    ASSERT_EQ(Forest().removed.size(), 1u);
    EXPECT_EQ(Forest().removed[0], two.pObj);
    EXPECT_NEAR(Num(one, "consume"), 0.5, 1e-9);
    for (int f = 6; f <= 10; ++f) Step();
    EXPECT_TRUE(vnl::Truth(Get(one, "consumed")));
    EXPECT_EQ(GlobalNum("food"), 360);
    EXPECT_EQ(Forest().removed.size(), 2u);
    Step();
    EXPECT_EQ(GlobalNum("food"), 360) << "a consumed host is not eaten again";
}

TEST_F(ConsumeTest, FinishingATreeTakesItsTreeMushroomAndFixesTheCarriedIndices) {
    vnl::Local tree = Tree(3000);
    // 0 consumptor, 1 tree mushroom of the tree (x + 26), 2 a neighbour's tree
    // mushroom (x + 29), 3 consumptor, 4 a stolen consumptor, 5 a spore mushroom.
    Consumptor(tree, 2990, sy - 60);
    AddMushroom(3, 3026, sy - 210);
    AddMushroom(3, 3029, sy - 210);
    Consumptor(tree, 3010, sy - 60);
    Put(Consumptor(tree, 3010, sy - 120), "stolen", vnl::Local(true));
    AddMushroom(0, 3400, sy);
    // Hedgehogs carrying 5 and 2: each removal below lowers the index once.
    vnl::Local animals = Arr();
    for (double carrying : {5.0, 2.0, 0.0}) {
        QXCFunctionRef ctor{"@@NewVNLObject@@", -1};
        Function_Find("@@NewVNLObject@@", &ctor.index);
        Builtin("array_push", animals, vnl::New(Self(), Self(), ctor, scr_life::row_Hedgehog, 3400, sy, 1, 1, 0, carrying));
    }
    SetGlobal("animals", animals);
    SetGlobal("food", 0);
    vnl::CallScript(Self(), Self(), scr_life::vnl_Script_consume_finish, tree);
    EXPECT_EQ(GlobalNum("food"), 300);
    ASSERT_EQ(Mushrooms(), 3);
    EXPECT_EQ(Num(Mushroom(0), "x"), 3029);
    EXPECT_TRUE(vnl::Truth(Get(Mushroom(1), "stolen")));
    EXPECT_EQ(Num(Mushroom(2), "type"), 0);
    EXPECT_EQ(Num(At(animals, 0), "carrying"), 2) << "5 less three removals below it";
    EXPECT_EQ(Num(At(animals, 1), "carrying"), 0) << "2 less the two removals below it";
    EXPECT_EQ(Num(At(animals, 2), "carrying"), -1) << "its mushroom went";
    ASSERT_EQ(Forest().removed.size(), 1u);

    // Without a forest controller the host is left where it is.
    Builtin("instance_destroy", kObjForest);
    vnl::Local stump = PartHost("stump", 2000, sy, {{10, 5, 1}});
    Consumptor(stump, 1980, sy - 5);
    AddMushroom(3, 2026, sy - 210);
    vnl::CallScript(Self(), Self(), scr_life::vnl_Script_consume_finish, stump);
    EXPECT_EQ(GlobalNum("food"), 360);
    EXPECT_EQ(Forest().removed.size(), 1u);
    EXPECT_EQ(Num(Mushroom(Mushrooms() - 1), "type"), 3) << "a stump never takes a tree mushroom";
}

// --- hover bars ----------------------------------------------------------------------------------

class HoverTest : public ConsumeTest {
protected:
    struct Rect {
        double x1, y1, x2, y2, colour, alpha;
    };
    std::vector<Rect> Bars(const std::function<void()>& draw) {
        game_test::BuiltinRecorder rec({"draw_rectangle"});
        draw();
        std::vector<Rect> out;
        for (const auto& c : rec.Calls()) out.push_back({c.numbers[0], c.numbers[1], c.numbers[2], c.numbers[3], c.colour, c.alpha});
        return out;
    }
    std::vector<Rect> Bar(double x, double y, double p) {
        return Bars([&] { vnl::CallScript(Self(), Self(), scr_life::vnl_Script_hover_bar_draw, x, y, p); });
    }
    std::vector<Rect> StepBars() { return Bars([&] { vnl::CallScript(Self(), Self(), scr_life::vnl_Script_hover_bar_step_draw); }); }
    double Mouse(const char* name) {
        vnl::Local r;
        Variable_BuiltIn_Get(Self(), Variable_BuiltIn_Find(name), kArrayIndexWhole, &r);
        return vnl::Real(r);
    }
    double MouseX() { return Mouse("mouse_x"); }
    double MouseY() { return Mouse("mouse_y"); }
};

TEST_F(HoverTest, OneBarFloorsAndClamps) {
    struct Case {
        double x, y, p;
        double fill;  // 0: no fill drawn
    };
    for (const Case& c : {Case{100, 200, 0, 0}, {100, 200, -1, 0}, {100, 200, 1, 38}, {100, 200, 7, 38}, {100.7, 200.9, 0.5, 19},
                          {100, 200, 0.01, 0}}) {
        const auto r = Bar(c.x, c.y, c.p);
        ASSERT_EQ(r.size(), c.fill > 0 ? 2u : 1u) << c.p;
        const double left = std::floor(c.x - 20), top = std::floor(c.y - 5);
        EXPECT_EQ(std::make_tuple(r[0].x1, r[0].y1, r[0].x2, r[0].y2), std::make_tuple(left, top, left + 39, top + 4)) << c.p;
        EXPECT_EQ(r[0].colour, 0);
        EXPECT_NEAR(r[0].alpha, 0.6, 1e-6);
        if (c.fill > 0) {
            EXPECT_EQ(std::make_tuple(r[1].x1, r[1].y1, r[1].x2, r[1].y2), std::make_tuple(left + 1, top + 1, left + c.fill, top + 3));
            EXPECT_EQ(r[1].colour, 0xFFFFFF);
            EXPECT_EQ(r[1].alpha, 1);
        }
    }
    EXPECT_EQ(vnl::Real(Builtin("draw_get_colour")), 0xFFFFFF);
    EXPECT_EQ(vnl::Real(Builtin("draw_get_alpha")), 1);
}

// Read back from a surface: a dark back from (left, top), a one-pixel dark
// frame, the white fill inside it from (left + 1, top + 1). The engine's
// filled rectangle on a surface leaves out its far edge (39 x 4 where the
// corners ask 40 x 5); the frame and the fill keep their sizes relative to
// the back.
TEST_F(HoverTest, TheBarReadsBackAsABackAndAFill) {
    vnl::Local surf = Builtin("surface_create", 64, 16);
    Builtin("surface_set_target", surf);
    Builtin("draw_clear_alpha", 0xFF0000, 1);  // blue
    vnl::CallScript(Self(), Self(), scr_life::vnl_Script_hover_bar_draw, 30, 10, 1);
    Builtin("surface_reset_target");
    auto rgb = [&](int x, int y) { return GameHarness::Pixel(surf, x, y) & 0xFFFFFF; };
    constexpr uint32_t kBlue = 0xFF0000, kWhite = 0xFFFFFF;
    auto run = [&](int x, int y, int dx, int dy, auto pred) {
        int n = 0;
        while (x >= 0 && x < 64 && y >= 0 && y < 16 && pred(rgb(x, y))) ++n, x += dx, y += dy;
        return n;
    };
    auto back = [&](uint32_t c) { return c != kBlue; };
    auto white = [&](uint32_t c) { return c == kWhite; };
    EXPECT_EQ(rgb(9, 7), kBlue);
    EXPECT_EQ(rgb(30, 4), kBlue);
    EXPECT_NE(rgb(10, 5), kBlue) << "the back starts at (left, top) = (10, 5)";
    EXPECT_NE(rgb(10, 5), kWhite);
    EXPECT_NE(rgb(10, 7), kWhite) << "the frame";
    EXPECT_NE(rgb(30, 5), kWhite) << "the frame";
    const int bw = run(10, 5, 1, 0, back), bh = run(10, 5, 0, 1, back);
    const int fw = run(11, 6, 1, 0, white), fh = run(11, 6, 0, 1, white);
    EXPECT_GE(bw, 39);
    EXPECT_LE(bw, 40);
    EXPECT_GE(bh, 4);
    EXPECT_LE(bh, 5);
    EXPECT_EQ(fw, bw - 2);
    EXPECT_EQ(fh, bh - 2);
    Builtin("surface_free", surf);
}

TEST_F(HoverTest, TheFirstHoveredObjectInOrderShowsItsBar) {
    Frame(In(Pos{{640, 500}}));
    const double mx = MouseX(), my = MouseY();
    // Two predators under the mouse: the newer one's bar (its timer at half a period).
    const double period = vnl::Real(vnl::CallScript(Self(), Self(), scr_life::vnl_Script_predator_period));
    Put(Mushroom(AddMushroom(1, mx, my + 10)), "timer", period);
    Put(Mushroom(AddMushroom(1, mx, my + 10)), "timer", period / 2);
    auto fill = [](const std::vector<Rect>& r) { return r.size() < 2 ? 0.0 : r[1].x2 - r[1].x1 + 1; };
    auto bars = StepBars();
    ASSERT_FALSE(bars.empty());
    EXPECT_EQ(fill(bars), 19);
    vnl::Local box = vnl::CallScript(Self(), Self(), scr_life::vnl_Script_mushroom_hit_box, Mushroom(1));
    EXPECT_EQ(bars[0].y2, std::floor(Num(box, "y1") - 8 - 5) + 4);
    // A leaf being absorbed and a caught worm under the mouse too.
    vnl::Local leaf = Struct();
    Put(leaf, "absorbing", vnl::Local(true)), Put(leaf, "x", mx + 10), Put(leaf, "y", my), Put(leaf, "timer", 30), Put(leaf, "total", 40);
    Builtin("array_push", *Global("leaves"), leaf);
    vnl::Local worm = Struct();
    Put(worm, "caught", vnl::Local(true)), Put(worm, "timer", 0), Put(worm, "total", 0);
    Put(worm, "body", Points({{mx - 20, my + 6}, {mx, my + 4}, {mx + 20, my + 2}}));
    Builtin("array_push", *Global("worms"), worm);
    // Stolen mushrooms show no bar and do not stop the search: the leaf's (1 - 30/40).
    for (int i = 0; i < 2; ++i) Put(Mushroom(i), "stolen", vnl::Local(true));
    bars = StepBars();
    EXPECT_EQ(fill(bars), 9);
    EXPECT_EQ(bars[0].x1, std::floor(mx + 10 - 20));
    // A leaf not absorbed shows nothing: the worm's (total 0 divides by 1), over its middle point.
    Put(leaf, "absorbing", vnl::Local(false));
    bars = StepBars();
    ASSERT_EQ(bars.size(), 2u);
    EXPECT_EQ(fill(bars), 38);
    EXPECT_EQ(bars[0].x1, std::floor(mx - 20));
    EXPECT_EQ(bars[0].y1, std::floor(my + 2 - 4 - 8 - 5));
    // Nothing while the UI blocks.
    SetGlobal("menu_open", vnl::Local(true));
    EXPECT_TRUE(StepBars().empty());
    SetGlobal("menu_open", vnl::Local(false));
    Put(worm, "caught", vnl::Local(false));
    EXPECT_TRUE(StepBars().empty());
}

}  // namespace
