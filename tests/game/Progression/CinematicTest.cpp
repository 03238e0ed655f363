// The goals popup and the migration cinematic: the tour's stops, the
// queries, the popup's geometry and input, the planet scene, the frame step
// and the drawing, recorded at the builtin boundary.
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "runner/Support/Timing.h"
#include "tests/game/Progression/ProgressionFixture.h"

namespace {

using namespace progression_test;
using game_test::BuiltinCall;
using game_test::BuiltinRecorder;
using game_test::BuiltinScript;

// What the recording spawners heard: name and numeric arguments.
struct Spawn {
    std::string name;
    std::vector<double> args;
};
// The recorders below are plain functions with no fixture to write to, so they share this list.
// TearDown empties it, and a test that counts spawns more than once clears it in between.
std::vector<Spawn> g_spawns;
// Every argument is read as a number, so this fits a spawner called with numbers alone. The result
// is handed back as it came in.
RValue& RecordShow(CInstance*, CInstance*, RValue& result, int32_t argc, RValue** args) {
    Spawn s{"show", {}};
    for (int i = 0; i < argc; ++i) s.args.push_back(RValue_AsReal(args[i]));
    g_spawns.push_back(s);
    return result;
}
// Argument 3 is an array, which has no single number to record, so its length is kept in its
// place: 30 there means an array of 30 rays was passed.
RValue& RecordRays(CInstance*, CInstance*, RValue& result, int32_t argc, RValue** args) {
    Spawn s{"rays", {}};
    for (int i = 0; i < argc; ++i) s.args.push_back(i == 3 ? double(args[i]->pRefArray->length) : RValue_AsReal(args[i]));
    g_spawns.push_back(s);
    return result;
}

// Answers true whatever it is asked, so a goal that depends on perks cannot fail for the lack of
// one.
RValue& OwnsEveryPerk(CInstance*, CInstance*, RValue& result, int32_t, RValue**) {
    RValue_FromBool(&result, true);
    return result;
}

// Reaches the cinematic through the "cine" member of the global "tasks" struct. The helpers fetch
// that record anew on each call, so they see the state the scripts have just left, and a test can
// put the record into a given phase without playing up to it.
class CinematicTest : public ProgressionTest {
protected:
    void TearDown() override {
        g_spawns.clear();
        ProgressionTest::TearDown();
    }
    vnl::Local Tasks() { return vnl::Local(*Global("tasks")); }
    // Not a struct in every state: a test may meet it before the cinematic starts or after it
    // ends, so check the kind before reading members where the record may be gone.
    vnl::Local Cine() { return Builtin("variable_struct_get", Tasks(), Text("cine")); }
    double CineNum(const char* m) { return N(Builtin("variable_struct_get", Cine(), Text(m))); }
    std::string CineStr(const char* m) {
        const vnl::Local v = Builtin("variable_struct_get", Cine(), Text(m));
        return Str(&v);
    }
    void SetCine(const char* m, const vnl::Local& v) { Builtin("variable_struct_set", Cine(), Text(m), v); }
    void SetPopupKind(const char* kind) { Builtin("variable_struct_set", Tasks(), Text("popup"), Text(kind)); }
    std::string PopupKind() { return TasksStr("popup"); }
    // The global mushrooms: {x, y, type, stolen, carried_by} each.
    struct M {
        // The defaults describe a mushroom that qualifies as a stop: type 0, not stolen, carried
        // by nobody (-1). A test changes one of them to make a mushroom the tour must pass over.
        double x, y, type = 0;
        bool stolen = false;
        double carried = -1;
    };
    // Replaces the whole list, so nothing from an earlier call in the same test remains. The
    // pushes go through a second handle to the array that was just made global.
    void Mushrooms(const std::vector<M>& ms) {
        SetGlobal("mushrooms", Builtin("array_create", 0));
        vnl::Local list(*Global("mushrooms"));
        for (const M& m : ms) {
            vnl::Local s = Struct({{"x", m.x}, {"y", m.y}, {"type", m.type}, {"carried_by", m.carried}});
            // Set apart from the numeric members so that it is stored as a boolean and not as 0 or
            // 1.
            SetIn(s.pObj, "stolen", vnl::Bool(m.stolen));
            Builtin("array_push", list, s);
        }
    }
    // Flattens each stop into a row {x, y, seconds, count}, so that a whole tour can be compared
    // with one expected table.
    std::vector<std::vector<double>> Stops() {
        std::vector<std::vector<double>> out;
        const vnl::Local stops = Builtin("variable_struct_get", Cine(), Text("stops"));
        for (int i = 0; i < int(N(Builtin("array_length", stops))); ++i) {
            const vnl::Local s = vnl::Item(stops, i);
            std::vector<double> row;
            for (const char* m : {"x", "y", "seconds", "count"}) row.push_back(N(Builtin("variable_struct_get", s, Text(m))));
            out.push_back(row);
        }
        return out;
    }
    void Start() { Script(scr_game::vnl_Script_cine_show_start); }
    // Calls the step script directly, without running a game frame. Each call counts for one frame
    // at the current game speed: 1/60 s at speed 60, 0.5 s at speed 2.
    void StepCine(int n = 1) {
        for (int i = 0; i < n; ++i) Script(scr_game::vnl_Script_cine_step);
    }
    // The mycelium controller's spawners replaced by recording ones.
    void RecordSpawners() {
        // The test must have begun with a mycelium controller. A failed assertion here leaves only
        // this helper, not the test that called it.
        CInstance* myc = Find(hud_test::kObjMycelium);
        ASSERT_NE(myc, nullptr);
        Assign(myc, "myc_spawn_spores_show", vnl::Method(myc, RecordShow));
        Assign(myc, "myc_spawn_spores_rays", vnl::Method(myc, RecordRays));
    }
    // A record in "show" with the given stops ({x, y, seconds, count}).
    void ShowWith(const std::vector<std::vector<double>>& stops) {
        // Start comes first so that the rest of the record is as the game builds it; only the
        // stops are then replaced. The stop index is still -1, so the first step enters stop 0.
        Start();
        vnl::Local list = Builtin("array_create", 0);
        for (const auto& s : stops) {
            Builtin("array_push", list, Struct({{"x", s[0]}, {"y", s[1]}, {"seconds", s[2]}, {"count", s[3]}}));
        }
        SetCine("stops", list);
    }
};

TEST_F(CinematicTest, StopsOfTheTour) {
    Begin();
    // Part of the tour is picked at random, so the seed is fixed to make a run repeatable.
    Builtin("random_set_seed", 7.0);
    // The fillers stand either side of the start at x 500: 500 - 1400 = -900 and 500 + 1700 =
    // 2200, both at height 480, for half a second and with no spores.
    const std::vector<double> filler1 = {500 - 1400, 480, 0.5, 0}, filler2 = {500 + 1700, 480, 0.5, 0};
    const std::vector<double> origin = {500, 480, 3.5, 4928};
    // No forest controller: the centre is (0, 0); no mycelium controller:
    // the origin is (start_x, surface height).
    Mushrooms({{900, 300, 0, true}, {950, 300, 0, false, 2}, {20, 20, 3}});
    Start();
    EXPECT_EQ(Stops(), (std::vector<std::vector<double>>{filler1, filler2, origin})) << "none qualifies";
    EXPECT_EQ(CineStr("phase"), "show");
    EXPECT_EQ(CineNum("stop"), -1);
    EXPECT_EQ(CineNum("alpha"), 1);

    // One mushroom qualifies and the type 3 one does not. It takes the place of the first filler,
    // while the second filler stays, so the tour still has three stops.
    Mushrooms({{10, 10, 3}, {300, 400}});
    Start();
    EXPECT_EQ(Stops(), (std::vector<std::vector<double>>{{300, 400, 0.5, 0}, filler2, origin}));

    // A tie at distance 500 from (0, 0): the first in the list is the first stop.
    Mushrooms({{700, 700}, {300, 400}, {400, 300}, {5, 5, 0, true}});
    Start();
    // Three qualify, so no filler is needed: three mushrooms and the origin make four. The stolen
    // one at (5, 5) would have come first had it counted.
    ASSERT_EQ(Stops().size(), 4u);
    EXPECT_EQ(Stops()[0], (std::vector<double>{300, 400, 0.5, 0}));

    // Ten qualifying: the nearest, six of the other nine, the origin.
    std::vector<M> ten;
    // The x values run from 1000 to 1900 at one height, so distance from (0, 0) grows with the
    // index and the first is the nearest. Distinct x values also let a mushroom be told by x
    // alone.
    for (int i = 0; i < 10; ++i) ten.push_back({1000.0 + 100 * i, 200});
    // Carried by 4 and almost at the centre: if carried mushrooms counted, this one would be the
    // first stop.
    ten.push_back({1, 1, 0, false, 4});
    Mushrooms(ten);
    Start();
    const auto stops = Stops();
    ASSERT_EQ(stops.size(), 8u);
    EXPECT_EQ(stops[0], (std::vector<double>{1000, 200, 0.5, 0}));
    std::set<double> xs;
    for (int i = 1; i < 7; ++i) {
        // Greater than 1000 means the nearest mushroom, already used as the first stop, is not
        // picked again.
        EXPECT_GT(stops[i][0], 1000);
        EXPECT_EQ(stops[i][2], 0.5);
        EXPECT_EQ(stops[i][3], 0);
        xs.insert(stops[i][0]);
    }
    EXPECT_EQ(xs.size(), 6u) << "six different mushrooms";
    EXPECT_EQ(stops[7], origin);
}

TEST_F(CinematicTest, StopsFromTheControllers) {
    Begin({{hud_test::kObjForest}, {hud_test::kObjMycelium}});
    CInstance* fc = Find(hud_test::kObjForest);
    CInstance* myc = Find(hud_test::kObjMycelium);
    ASSERT_NE(fc, nullptr);
    ASSERT_NE(myc, nullptr);
    // The view's centre (2000 + 960, 100 + 540) is nearest the second.
    Assign(fc, "camera_x", vnl::Local(2000));
    // The centre is (2960, 640). The mushroom at (2900, 600) is about 72 pixels away and the one
    // at (0, 600) almost 2960. Measured from (0, 0) the order would be the reverse, so the test
    // tells the two centres apart.
    Assign(fc, "camera_y", vnl::Local(100));
    Assign(fc, "camera_width", vnl::Local(1920));
    Assign(fc, "camera_height", vnl::Local(1080));
    // Values unlike the fallback origin (500, 480), so the last stop can only match if it was read
    // from the controller.
    const double ox = 1234, oy = 777;
    Assign(myc, "x", vnl::Local(ox));
    Assign(myc, "y", vnl::Local(oy));
    Mushrooms({{0, 600}, {2900, 600}});
    Start();
    EXPECT_EQ(Stops(), (std::vector<std::vector<double>>{{2900, 600, 0.5, 0}, {0, 600, 0.5, 0}, {ox, oy, 3.5, 4928}}));
}

TEST_F(CinematicTest, QueriesByPhase) {
    Begin();
    // The answers come in the order active, blocking, showing. In "out" the cinematic is still
    // active but no longer blocks.
    auto q = [&] {
        return std::vector<bool>{vnl::Truth(Script(scr_game::vnl_Script_cine_active)),
                                 vnl::Truth(Script(scr_game::vnl_Script_cine_blocking)),
                                 vnl::Truth(Script(scr_game::vnl_Script_cine_showing))};
    };
    EXPECT_EQ(q(), (std::vector<bool>{false, false, false})) << "no member";
    Start();
    for (const auto& [phase, want] : std::vector<std::pair<const char*, std::vector<bool>>>{
             {"show", {true, true, true}}, {"play", {true, true, false}}, {"hold", {true, true, false}},
             {"out", {true, false, false}}}) {
        SetCine("phase", vnl::Value(Text(phase)));
        EXPECT_EQ(q(), want) << phase;
    }
    // Here the member exists but holds undefined, a different case from the missing member tested
    // at the top; both must read as no cinematic.
    Builtin("variable_struct_set", Tasks(), Text("cine"), vnl::Local());
    EXPECT_EQ(q(), (std::vector<bool>{false, false, false})) << "undefined";
    const vnl::Local none = Script(scr_game::vnl_Script_cine_shake);
    EXPECT_EQ(RValue_Kind(&none), VALUE_UNDEFINED);
}

TEST_F(CinematicTest, PopupGeometry) {
    Begin();
    auto rect = [&] { return Rect(Script(scr_game::vnl_Script_tasks_popup_rect)); };
    auto buttons = [&] {
        std::vector<std::pair<std::string, std::vector<double>>> out;
        const vnl::Local list = Script(scr_game::vnl_Script_tasks_popup_buttons);
        for (int i = 0; i < int(N(Builtin("array_length", list))); ++i) {
            const vnl::Local b = vnl::Item(list, i);
            out.emplace_back(Str(b.pObj->FindVariable("id")), Rect(b));
        }
        return out;
    };
    using Buttons = std::vector<std::pair<std::string, std::vector<double>>>;
    SetPopupKind("tasks");
    // The box is 1300 by 640 around (960, 490). The button below is 420 by 64, starts 28 pixels
    // under the box (810 + 28 = 838) and is centred on x 960.
    EXPECT_EQ(rect(), (std::vector<double>{310, 170, 1610, 810}));
    EXPECT_EQ(buttons(), (Buttons{{"close", {750, 838, 1170, 902}}}));
    SetPopupKind("migration_ready");
    EXPECT_EQ(rect(), (std::vector<double>{410, 340, 1510, 640}));
    EXPECT_EQ(buttons(), (Buttons{{"spores", {750, 668, 1170, 732}}}));
    // An unknown kind gets the same two buttons as "magic". They are 420 wide with 24 between
    // them, and the pair from 528 to 1392 is again centred on 960.
    for (const char* kind : {"magic", "something else"}) {
        SetPopupKind(kind);
        EXPECT_EQ(buttons(), (Buttons{{"exit", {528, 668, 948, 732}}, {"close", {972, 668, 1392, 732}}})) << kind;
    }
    SetPopupKind("migration_end");
    EXPECT_EQ(buttons(), (Buttons{{"exit", {528, 944, 948, 1008}}, {"close", {972, 944, 1392, 1008}}}));
}

TEST_F(CinematicTest, PopupInput) {
    Begin();
    auto step = [&](double x, double y, bool click) { Script(scr_game::vnl_Script_tasks_popup_step, x, y, vnl::Bool(click)); };
    // A click on no button, and a click without the press: nothing.
    SetPopupKind("tasks");
    // The first point is outside the button {750, 838, 1170, 902}. The second is inside it but
    // comes without a click, so each call lacks one of the two conditions.
    step(100, 100, true);
    step(960, 870, false);
    EXPECT_EQ(PopupKind(), "tasks");
    // The edge of the button is inside.
    step(750, 838, true);
    EXPECT_EQ(PopupKind(), "");

    // Enter with a click in the same frame: the key acts, the click on
    // "Main menu" is ignored (no restart).
    int restarts = 0;
    // Stands in for the builtin and counts its calls. It lives to the end of the test, so the same
    // counter shows 0 after Enter and 1 after the "exit" button.
    BuiltinScript restart({"game_restart"}, [&](const std::string&, int32_t, RValue*, RValue&) {
        ++restarts;
        return true;
    });
    SetPopupKind("magic");
    game_test::FrameInput both;
    // The point (600, 700) lies inside the "exit" button {528, 668, 948, 732} of this popup, so
    // the click would restart the game if it were not ignored.
    both.mouse = std::pair<int, int>{600, 700};
    both.press = {1};
    both.keysDown = {13};
    // Key and click go in as input to a full game frame, because the rule under test is which of
    // the two wins when both arrive in one frame.
    game->Input(both);
    game->Step(1);
    // The release gets a frame of its own, so neither the button nor Enter is still held when the
    // next part begins.
    game_test::FrameInput up;
    up.release = {1};
    up.keysUp = {13};
    game->Input(up);
    game->Step(1);
    EXPECT_EQ(PopupKind(), "") << "closed by Enter";
    EXPECT_EQ(restarts, 0);

    // "migration_ready" by Escape starts the cinematic.
    SetPopupKind("migration_ready");
    game_test::FrameInput esc;
    esc.keysDown = {27};
    game->Input(esc);
    game->Step(1);
    game_test::FrameInput escUp;
    escUp.keysUp = {27};
    game->Input(escUp);
    game->Step(1);
    EXPECT_EQ(PopupKind(), "");
    EXPECT_EQ(CineStr("phase"), "show");

    // "exit" over a held cinematic: close (the cinematic to "out"), then the
    // save with the popup closed, then the restart.
    SetCine("phase", vnl::Value(Text("hold")));
    // A value other than 0, so that the check for 0 at the end proves that closing the popup
    // restarted the time of the new phase.
    SetCine("t", vnl::Local(2.0));
    SetPopupKind("migration_end");
    SetGlobal("save_slot", 0.0);  // save_game's guard then asks for the controllers
    std::vector<std::string> order;
    // Used as a probe: the first "instance_exists" call marks the moment of the save, and the
    // popup and phase are noted then. The state is read through other builtins, so reading it does
    // not set off the recorder again.
    BuiltinRecorder saves({"instance_exists"});
    saves.onCall = [&](const BuiltinCall&) {
        if (order.empty()) order.push_back("save with popup '" + PopupKind() + "' and phase " + CineStr("phase"));
    };
    // The point (600, 960) is inside the "exit" button of the end page, {528, 944, 948, 1008}.
    step(600, 960, true);
    order.push_back("restarts " + std::to_string(restarts));
    EXPECT_EQ(order, (std::vector<std::string>{"save with popup '' and phase out", "restarts 1"}));
    EXPECT_EQ(CineNum("t"), 0);
}

TEST_F(CinematicTest, GoalsNeverReplaceTheMigrationPopups) {
    Begin();
    // Both goals met: the progression would open "magic" next.
    std::vector<M> many(120, M{10, 10});
    Mushrooms(many);
    SetGlobal("food", 1e9);
    SetGlobal("water_free", 1e9);
    SetGlobal("water_sources", Builtin("array_create", 0));
    SetGlobal("water_infinite", vnl::Bool(false));
    vnl::Local perks;
    // The perk query is a method held in a global, so replacing that global changes the answer for
    // whoever calls it through there.
    RValue_NewMethod(&perks, OwnsEveryPerk, ScriptCall_Object(Self()));
    SetGlobal("perk_has", perks);
    SetIn(Tasks().pObj, "stage", vnl::Local(1));
    SetIn(Tasks().pObj, "shown", vnl::Bool(true));
    for (const char* kind : {"migration_ready", "migration_end"}) {
        SetPopupKind(kind);
        TasksStep(3);
        EXPECT_EQ(PopupKind(), kind);
    }
    // While the cinematic runs with no popup, no goal opens one either.
    SetPopupKind("");
    Start();
    TasksStep(3);
    EXPECT_EQ(PopupKind(), "");
    // With neither, the goals are tested again: the migration first.
    Builtin("variable_struct_set", Tasks(), Text("cine"), vnl::Local());
    // One step is enough, and it opens the migration popup even though the goals for "magic" are
    // met too.
    TasksStep();
    EXPECT_EQ(PopupKind(), "migration_ready");
}

TEST_F(CinematicTest, PlanetSceneInvariants) {
    Begin();
    Builtin("display_set_gui_size", 1920, 1080);
    const vnl::Local ball = Script(scr_game::vnl_Script_cine_ball);
    // For a GUI of 1920 by 1080 the ball is centred across, at 0.45 of the height (486), with a
    // radius of a tenth of the height (108).
    EXPECT_EQ(Num(ball.pObj->FindVariable("x")), 960);
    EXPECT_EQ(Num(ball.pObj->FindVariable("y")), 486);
    EXPECT_EQ(Num(ball.pObj->FindVariable("r")), 108);
    for (double seed : {1.0, 2.0}) {
        SCOPED_TRACE(seed);
        Start();
        // The seed is set after Start and right before the scene is built. The second build below
        // does the same, so both begin from the same random state whatever Start has drawn.
        Builtin("random_set_seed", seed);
        Script(scr_game::vnl_Script_cine_planet_start);
        EXPECT_EQ(CineStr("phase"), "play");
        EXPECT_EQ(CineNum("t"), 0);
        EXPECT_EQ(CineNum("white"), 1);
        EXPECT_EQ(CineNum("shake_k"), 1);
        const vnl::Local stars = Builtin("variable_struct_get", Cine(), Text("stars"));
        ASSERT_EQ(N(Builtin("array_length", stars)), 260);
        for (int i = 0; i < 260; ++i) {
            const vnl::Local s = vnl::Item(stars, i);
            const double size = Num(s.pObj->FindVariable("s")), a = Num(s.pObj->FindVariable("a"));
            EXPECT_TRUE(size == 1 || size == 2 || size == 3 || size == 4) << size;
            EXPECT_TRUE(a >= 0.7 && a < 1) << a;
        }
        const vnl::Local segs = Builtin("variable_struct_get", Cine(), Text("segs"));
        const int n = int(N(Builtin("array_length", segs)));
        EXPECT_GT(n, 100);
        EXPECT_LE(n, 9000 + 240);
        double latest = 0;
        std::set<double> widths;
        std::vector<double> first;
        for (int i = 0; i < n; ++i) {
            QXObjectBase* p = vnl::Item(segs, i).pObj;
            const double x2 = Num(p->FindVariable("x2")), y2 = Num(p->FindVariable("y2"));
            // Strand coordinates are in units of the ball's radius, measured from its centre. Each
            // piece is 0.03 long and must end within 0.97, just inside the rim.
            EXPECT_LE(std::hypot(x2, y2), 0.97);
            EXPECT_NEAR(std::hypot(x2 - Num(p->FindVariable("x1")), y2 - Num(p->FindVariable("y1"))), 0.03, 1e-9);
            const double t = Num(p->FindVariable("time"));
            EXPECT_TRUE(t >= 0 && t <= 1);
            latest = std::max(latest, t);
            widths.insert(Num(p->FindVariable("w")));
            if (i < 3) first.push_back(x2);
        }
        // The piece times lie in 0 to 1 and the largest is exactly 1, so the last strand is
        // finished when the growth reaches its end.
        EXPECT_EQ(latest, 1);
        EXPECT_LE(widths.size(), 10u);
        // Each width must be a whole power of 0.82: the quotient of the logarithms is then a whole
        // number, such as 2 for 0.82 x 0.82 = 0.6724. At most ten different widths may occur.
        for (double w : widths) EXPECT_NEAR(std::round(std::log(w) / std::log(0.82)), std::log(w) / std::log(0.82), 1e-6);
        // The same seed gives the same scene.
        Builtin("random_set_seed", seed);
        Script(scr_game::vnl_Script_cine_planet_start);
        const vnl::Local again = Builtin("variable_struct_get", Cine(), Text("segs"));
        ASSERT_EQ(int(N(Builtin("array_length", again))), n);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(Num(vnl::Item(again, i).pObj->FindVariable("x2")), first[size_t(i)]);
    }
}

TEST_F(CinematicTest, SpanAndShake) {
    Begin();
    struct Case {
        double t, a, b, want;
    };
    // Span is how far t has come from a to b, held between 0 and 1: 5 in 0 to 10 gives 0.5, -1
    // gives 0 and 20 gives 1. The case with a equal to b has no length to divide by and gives 1
    // once t is past it.
    for (const Case& c : {Case{5, 0, 10, 0.5}, Case{-1, 0, 10, 0}, Case{3, 2, 2, 1}, Case{20, 0, 10, 1}}) {
        EXPECT_DOUBLE_EQ(N(Script(scr_game::vnl_Script_cine_span, c.t, c.a, c.b)), c.want) << c.t << " " << c.a << " " << c.b;
    }
    Start();
    // A = 5 px x 1 x shake_k (absent: 1), at the clock's time now and a
    // second later.
    vnl::Local s;
    for (int second = 0; second < 2; ++second) {
        if (second == 1) FrameHarness::Advance(1000000);
        s = Script(scr_game::vnl_Script_cine_shake);
        // The division is made on whole numbers, so T is in full milliseconds; a fraction kept
        // here would shift the sines away from the script's.
        const double T = double(Timing_GetMicroseconds() / 1000);
        const double A = 5;
        // The sine weights add up to 1, so the shake stays within A: at most 5 pixels up and down
        // and 5 x 0.45 = 2.25 sideways.
        EXPECT_NEAR(N(vnl::Item(s, 0)), A * 0.45 * (0.6 * std::sin(0.031 * T) + 0.4 * std::sin(0.057 * T + 1.3)), 1e-9);
        EXPECT_NEAR(N(vnl::Item(s, 1)), A * (0.6 * std::sin(0.043 * T + 0.7) + 0.4 * std::sin(0.089 * T + 2.1)), 1e-9);
    }
    SetCine("shake_k", vnl::Local(3.0));
    // The clock has not moved since the last sample in s, so the sines are the same and tripling
    // shake_k must triple the offset.
    EXPECT_NEAR(N(vnl::Item(Script(scr_game::vnl_Script_cine_shake), 0)), 3 * N(vnl::Item(s, 0)), 1e-9);
    SetCine("phase", vnl::Value(Text("play")));
    const vnl::Local none = Script(scr_game::vnl_Script_cine_shake);
    EXPECT_EQ(RValue_Kind(&none), VALUE_UNDEFINED);
}

TEST_F(CinematicTest, ShowStepFrameByFrame) {
    Begin({{hud_test::kObjMycelium}});
    RecordSpawners();
    Mushrooms({});
    // A stop at x 0 and spots at reach (2000, no forest controller) and one
    // pixel further.
    ShowWith({{0, 500, 0.5, 0}, {5000, 500, 0.5, 0}});
    SetCine("firing", Builtin("array_create", 0));
    // A handle to the array inside the record, so the pushes below reach the list that the step
    // script walks.
    vnl::Local firing = Builtin("variable_struct_get", Cine(), Text("firing"));
    Builtin("array_push", firing, Struct({{"x", 2000}, {"y", 100}, {"next", 0}}));
    Builtin("array_push", firing, Struct({{"x", -2001}, {"y", 100}, {"next", 0}}));
    StepCine();
    EXPECT_EQ(CineNum("stop"), 0);
    EXPECT_NEAR(CineNum("t"), 0, 1e-12) << "the stop change resets t";
    // Only the spot at exactly 2000 puffs, so the reach includes its limit. The puff starts 52
    // pixels above the spot: 100 - 52 = 48.
    ASSERT_EQ(g_spawns.size(), 1u);
    EXPECT_EQ(g_spawns[0].args, (std::vector<double>{2000, 100 - 52, 28, 1}));
    EXPECT_DOUBLE_EQ(Num(vnl::Item(firing, 1).pObj->FindVariable("next")), 0.3) << "the far spot's next advances";

    // Frames of 0.5 s (2 frames a second) against the 0.3 s period: one
    // puff a frame, falling behind.
    Builtin("game_set_speed", 2, 0);
    g_spawns.clear();
    // A stop of 100 seconds keeps the tour in place, so the stop does not change while the puffs
    // are counted.
    ShowWith({{0, 500, 100, 0}});
    SetCine("firing", Builtin("array_create", 0));
    firing = Builtin("variable_struct_get", Cine(), Text("firing"));
    Builtin("array_push", firing, Struct({{"x", 10}, {"y", 100}, {"next", 0}}));
    StepCine(4);
    EXPECT_EQ(g_spawns.size(), 4u);
    // Four puffs of 0.3 s bring the next time to 1.2 while four frames have taken 2 s. Missed
    // puffs are not made up by several in one frame.
    EXPECT_DOUBLE_EQ(Num(vnl::Item(firing, 0).pObj->FindVariable("next")), 1.2);
    Builtin("game_set_speed", 60, 0);

    // The great burst of 100 at 60 frames a second: 2 spores a frame for
    // 50 frames, along 30 rays, from (x, y - 22).
    g_spawns.clear();
    ShowWith({{300, 900, 3.5, 100}});
    SetCine("firing", Builtin("array_create", 0));
    // Sixty frames are one second. The burst needs 50 of them (50 x 2 = 100 spores), and the other
    // ten must spawn nothing.
    StepCine(60);
    std::vector<double> per;
    for (const Spawn& s : g_spawns) {
        ASSERT_EQ(s.name, "rays");
        EXPECT_EQ(s.args[0], 300);
        EXPECT_EQ(s.args[1], 900 - 22);
        EXPECT_EQ(s.args[3], 30);
        EXPECT_EQ(s.args[4], 30);
        per.push_back(s.args[2]);
    }
    // Fifty entries of 2 check the total, the even spread and the end of the burst at once.
    EXPECT_EQ(per, std::vector<double>(50, 2));
    EXPECT_GT(CineNum("shake_k"), 1);
    EXPECT_EQ(CineNum("white"), 0) << "white-out from 1.25 s into the stop";
}

TEST_F(CinematicTest, PhasesAfterTheTour) {
    Begin();
    ShowWith({{0, 0, 0.5, 0}});
    StepCine();  // stop 0
    // The stop lasts 0.5 s: 30 frames of 1/60 s (31 when the sum of the
    // frame times falls a hair short of 0.5).
    int frames = 0;
    // The cap of 40 keeps a phase that never changes from hanging the test; the check on the count
    // then fails.
    while (CineStr("phase") == "show" && frames < 40) {
        StepCine();
        ++frames;
    }
    EXPECT_TRUE(frames == 30 || frames == 31) << frames;
    EXPECT_EQ(CineStr("phase"), "play");
    EXPECT_EQ(CineNum("t"), 0) << "only the planet starts that frame";
    EXPECT_EQ(CineNum("white"), 1);
    // "play" lasts 3.85 s, then "hold" and the popup once.
    int opened = 0;
    // 300 frames are 5 s, well over the 231 or so that "play" takes, so the hold is stepped too.
    // Counting the change from empty to open finds a second opening that a look at the end would
    // miss.
    for (int i = 0; i < 300; ++i) {
        const std::string before = PopupKind();
        StepCine();
        if (before.empty() && PopupKind() == "migration_end") ++opened;
    }
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(CineStr("phase"), "hold");
    // The hold does not open the popup again once it is emptied.
    SetPopupKind("");
    StepCine(10);
    EXPECT_EQ(PopupKind(), "");
    // The popup is put back because the close script is about to act on it; the step before had
    // emptied it.
    SetPopupKind("migration_end");
    // Continue: "out" fades over about 30 frames; drawn until removed.
    Script(scr_game::vnl_Script_tasks_popup_close);
    EXPECT_EQ(CineStr("phase"), "out");
    frames = 0;
    while (frames < 100) {
        const vnl::Local c = Cine();
        // The record is removed when the fade ends, so its kind is tested before each step. About
        // 30 frames are half a second at speed 60.
        if (RValue_Kind(&c) != VALUE_OBJECT) break;
        StepCine();
        ++frames;
    }
    EXPECT_NEAR(frames, 30, 1);
}

TEST_F(CinematicTest, DrawingRecorded) {
    Begin();
    // A fixture glow: the water icon (100 px wide) stands for the repeller's glow.
    SetGlobal("repel_flash_sprite", 158.0);
    BuiltinRecorder rec({"draw_rectangle", "draw_sprite_ext", "draw_line_width", "draw_circle", "draw_set_alpha",
                         "draw_set_colour", "gpu_set_blendmode"});
    // Clearing first limits the result to one frame. The calls are returned by value, so the
    // caller's list outlives the next clear.
    auto draw = [&] {
        rec.Clear();
        Script(scr_game::vnl_Script_cine_draw);
        return rec.Calls();
    };
    EXPECT_TRUE(draw().empty()) << "inactive: nothing, the state untouched";
    Start();
    EXPECT_TRUE(draw().empty()) << "show, white absent";
    SetCine("white", vnl::Local(1.0));
    auto calls = draw();
    ASSERT_FALSE(calls.empty());
    bool full = false;
    for (const BuiltinCall& c : calls) {
        if (c.name == "draw_rectangle" && c.numbers[2] == 1920 && c.numbers[3] == 1080) {
            full = true;
            EXPECT_EQ(c.alpha, 1);
            EXPECT_EQ(c.colour, 0xFFFFFF);
        }
    }
    EXPECT_TRUE(full);
    // The planet: one size-3 star at (0.5, 0.5), one strand piece.
    Builtin("random_set_seed", 3.0);
    Script(scr_game::vnl_Script_cine_planet_start);
    vnl::Local stars = Builtin("array_create", 0);
    // A star's position is a share of the screen, so (0.5, 0.5) is pixel (960, 540). With one
    // known star and one strand piece the rectangles and lines can be checked exactly.
    Builtin("array_push", stars, Struct({{"x", 0.5}, {"y", 0.5}, {"s", 3}, {"a", 1}, {"ph", 90}, {"sp", 0}}));
    SetCine("stars", stars);
    vnl::Local segs = Builtin("array_create", 0);
    Builtin("array_push", segs, Struct({{"x1", 0}, {"y1", 0}, {"x2", 0.5}, {"y2", 0}, {"time", 0.5}, {"w", 0}}));
    SetCine("segs", segs);
    auto count = [](const std::vector<BuiltinCall>& cs, const char* name) {
        int n = 0;
        for (const BuiltinCall& c : cs) n += c.name == name;
        return n;
    };
    calls = draw();  // first "play" frame: t 0
    ASSERT_GE(calls.size(), 4u);
    EXPECT_EQ(count(calls, "draw_line_width"), 0) << "m is 0";
    const BuiltinCall* last = nullptr;
    std::vector<std::vector<double>> starRects;
    for (const BuiltinCall& c : calls) {
        if (c.name == "draw_rectangle") {
            last = &c;
            // The right edge tells the star's rectangles, here 965 at most, from those that cover
            // the screen up to 1920.
            if (c.numbers[2] < 1000) starRects.push_back({c.numbers[0], c.numbers[1], c.numbers[2], c.numbers[3]});
        }
        if (c.name == "draw_sprite_ext") {
            // Sprite 51 must be drawn with normal blending (0); other sprites in the scene are
            // added to the picture (1).
            EXPECT_EQ(c.blendmode, c.numbers[0] == 51 ? 0 : 1);
        }
    }
    // The star is a small square at its centre, a horizontal bar and a vertical bar. The bar from
    // 957 to 965 covers nine pixels, counting both ends.
    ASSERT_EQ(starRects.size(), 3u);
    EXPECT_EQ(starRects[0], (std::vector<double>{960, 540, 962, 542}));
    EXPECT_EQ(starRects[1], (std::vector<double>{957, 540.5, 965, 541.5})) << "a 9-pixel bar";
    EXPECT_EQ(starRects[2], (std::vector<double>{960.5, 537, 961.5, 545}));
    ASSERT_NE(last, nullptr);
    // It must be the last rectangle of the frame, so that the flash covers the stars drawn before
    // it.
    EXPECT_EQ(last->numbers[2], 1920) << "the clearing flash on the first frame";
    EXPECT_EQ(last->alpha, 1);
    EXPECT_EQ(N(Builtin("gpu_get_blendmode")), 0);
    EXPECT_EQ(N(Builtin("draw_get_alpha")), 1);

    // Later in "play": the strand at its width floor, no flash.
    SetCine("t", vnl::Local(2.0));
    calls = draw();
    EXPECT_EQ(count(calls, "draw_line_width"), 1);
    for (const BuiltinCall& c : calls) {
        // lw = 1 + 1.5 m with m = 1 / 1.45; a piece of w 0 gets 0.4 lw < 1.
        if (c.name == "draw_line_width") {
            // Here m is about 0.69 and lw about 2.03, so the piece would be 0.4 x 2.03 = 0.81
            // wide; the floor raises it to 1. Its end at 0.5 of the radius is 0.5 x 108 = 54
            // pixels right of the centre.
            EXPECT_EQ(c.numbers[4], 1);
            EXPECT_EQ(c.colour, 0xECF4F6);
            EXPECT_EQ((std::vector<double>(c.numbers.begin(), c.numbers.begin() + 4)),
                      (std::vector<double>{960, 486, 960 + 54, 486}));
        }
        if (c.name == "draw_rectangle" && c.colour != 0) {
            EXPECT_NE(c.numbers[2], 1920) << "no flash";
        }
    }
    // "out" at alpha 0.5: the backdrop at half, no flash.
    SetCine("phase", vnl::Value(Text("out")));
    // At this time "play" draws its flash, so finding none here shows that the phase and not the
    // time leaves it out.
    SetCine("t", vnl::Local(0.0));
    SetCine("alpha", vnl::Local(0.5));
    calls = draw();
    ASSERT_EQ(calls[0].name, "draw_set_alpha");
    for (const BuiltinCall& c : calls) {
        if (c.name == "draw_rectangle" && c.numbers[2] == 1920) {
            EXPECT_EQ(c.colour, 0) << "only the backdrop";
        }
    }
    EXPECT_EQ(calls[0].numbers[0], 0.5);
}

}  // namespace

namespace {

// Adds nothing to the fixture; it gives the popup's drawing tests a suite name of their own with
// the same helpers.
class PopupDrawTest : public CinematicTest {};

TEST_F(PopupDrawTest, DimmingBoxTextsAndButtonsRecorded) {
    Begin();
    BuiltinRecorder rec({"draw_rectangle", "draw_roundrect_ext", "draw_text_transformed", "draw_text_ext_transformed",
                         "draw_set_halign", "draw_set_valign"});
    auto draw = [&](const char* kind) {
        SetPopupKind(kind);
        rec.Clear();
        Script(scr_game::vnl_Script_tasks_popup_draw, 0xFFFFFF, 0x808080, 0x101010);
        return rec.Calls();
    };
    EXPECT_TRUE(draw("").empty()) << "closed: nothing";
    auto calls = draw("tasks");
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls[2].name, "draw_rectangle");
    // The last number is the outline flag and is left out of the comparison, which concerns the
    // rectangle alone.
    EXPECT_EQ((std::vector<double>(calls[2].numbers.begin(), calls[2].numbers.end() - 1)),
              (std::vector<double>{0, 0, 1920, 1080}));
    // The tolerance is one step of an alpha kept in eight bits.
    EXPECT_NEAR(calls[2].alpha, 0.55, 1.0 / 255);
    EXPECT_EQ(calls[2].colour, 0);
    EXPECT_EQ(calls[3].name, "draw_roundrect_ext");
    EXPECT_EQ((std::vector<double>(calls[3].numbers.begin(), calls[3].numbers.end() - 1)),
              (std::vector<double>{310, 170, 1610, 810, 90, 90}));
    EXPECT_EQ(calls[3].args[6], "false") << "filled";
    EXPECT_EQ(calls[3].colour, 0x2A3132);
    // The requirements read as the tuning sets them, whatever is held.
    std::vector<std::string> needs;
    for (const BuiltinCall& c : calls) {
        // The requirement texts are picked out by their height in the box, 170 + 266 + 287 = 723.
        // A change of the layout must be followed here, or the list comes out empty.
        if (c.name == "draw_text_transformed" && c.numbers[1] == 170 + 266 + 287) needs.push_back(c.args[2]);
    }
    EXPECT_EQ(needs, (std::vector<std::string>{"100", "10.000", "10.000"}));
    EXPECT_EQ(calls.back().name, "draw_set_valign");
    EXPECT_EQ(calls.back().numbers[0], 0);

    // The end page: no dimming and no box, two buttons (filled, outlined).
    calls = draw("migration_end");
    std::vector<std::vector<double>> rects;
    for (const BuiltinCall& c : calls) {
        EXPECT_NE(c.name, "draw_roundrect_ext");
        if (c.name == "draw_rectangle") {
            rects.push_back(std::vector<double>(c.numbers.begin(), c.numbers.begin() + 4));
            // A fifth number notes the outline flag: 0 for a filled rectangle, 1 for an outline.
            // The expected list thus also fixes that each button is filled first and outlined
            // after.
            rects.back().push_back(c.args[4] == "true");
        }
    }
    EXPECT_EQ(rects, (std::vector<std::vector<double>>{{528, 944, 948, 1008, 0}, {528, 944, 948, 1008, 1},
                                                       {972, 944, 1392, 1008, 0}, {972, 944, 1392, 1008, 1}}));
    // The message kinds: the text in the middle of the box.
    calls = draw("migration_ready");
    bool message = false;
    for (const BuiltinCall& c : calls) {
        if (c.name == "draw_text_ext_transformed") {
            message = true;
            // The centre of this kind's box {410, 340, 1510, 640}: (410 + 1510) / 2 = 960 and (340
            // + 640) / 2 = 490.
            EXPECT_EQ(c.numbers[0], 960);
            EXPECT_EQ(c.numbers[1], 490);
            EXPECT_EQ(c.args[2], "Congrats! You are ready for Great Migration!");
        }
    }
    EXPECT_TRUE(message);
    SetPopupKind("");
}

TEST_F(PopupDrawTest, DimmingAndBoxReadBack) {
    // The base class is named because the fixture's own Start, which begins the cinematic, hides
    // this one. Graphics are switched on since the test reads real pixels.
    HudTest::Start({}, {.graphics = true});
    Builtin("display_set_gui_size", 1920, 1080);
    Builtin("draw_set_circle_precision", 24);  // as the runner's start-up sets it
    InPlay();
    SetPopupKind("tasks");
    vnl::Local surf = Builtin("surface_create", 1920, 1080);
    Builtin("surface_set_target", surf);
    // An opaque white ground makes the dimming measurable: black at alpha 0.55 leaves 255 x 0.45,
    // about 115, in each colour channel.
    Builtin("draw_clear_alpha", 0xFFFFFF, 1);
    Script(scr_game::vnl_Script_tasks_popup_draw, 0xFFFFFF, 0x808080, 0x101010);
    Builtin("surface_reset_target");
    // The point (100, 100) lies outside the box, which begins at (310, 170), so only the dimming
    // has touched it.
    const uint32_t dim = game_test::GameHarness::Pixel(surf, 100, 100);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(double((dim >> (8 * k)) & 0xFF), 255 * 0.45, 1.5) << k;
    // This is 15 pixels inside the right edge at 1610 and far from the rounded corners, so the
    // plain fill is read. The mask below drops the alpha byte.
    const uint32_t box = game_test::GameHarness::Pixel(surf, 1595, 480);
    EXPECT_EQ(box & 0xFFFFFF, 0x2A3132u);
    Builtin("surface_free", surf);
    SetPopupKind("");
}

}  // namespace
