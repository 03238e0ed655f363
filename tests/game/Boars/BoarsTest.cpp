// The boars: the spawn timer, the choice of targets, the charge with its hit
// window and the drops, the flinging and flight of flung mushrooms, the
// tremor loop, the summon command, the screen shake and the drawing.
#include <algorithm>
#include <cmath>

#include "tests/game/Boars/BoarsFixture.h"

namespace boars_test {
namespace {

// Runs boars_step one frame at a time on mushrooms, boars and flung mushrooms placed by hand, then
// compares positions, list lengths and recorded built-in calls with values worked out in the test.
// One step covers the spawn timer, the boars' moves and hits, their tremor loops and the flight of
// flung mushrooms. A test that is not about spawning therefore sets boar_timer to a huge value
// before it steps. Target picking, summoning, shaking and drawing are called directly.
class BoarTest : public BoarsFixture {
protected:
    // Asked from the script, so the snout, the spawn distance and the margins in the tests follow
    // the frame width the game uses.
    static double FrameW() { return CallN(life::vnl_Script_boar_frame_w); }
    static void Step() { Call(life::vnl_Script_boars_step); }
};

TEST_F(BoarTest, TimerRunsOnlyWhileSomethingCanBeHitAndSpawnsAfterTheNextInterval) {
    // Nothing hittable (a tree and a carried spore): the timer keeps its value.
    Add(3, 500);
    // A carried_by of 0 or more marks a mushroom as taken by the animal at that index; -1 means
    // free.
    SetField(Add(0, 600), "carried_by", Num(0));
    SetGlobal("boar_timer", Num(100));
    Step();
    EXPECT_EQ(GlobalN("boar_timer"), 100);
    // A hittable spore: it resumes from the same value.
    Add(0, 700);
    // Read before the step, so the expected value uses the same pace that the step subtracts.
    const double pace = CallN(life::vnl_Script_animal_timer_step);
    Step();
    EXPECT_DOUBLE_EQ(GlobalN("boar_timer"), 100 - pace);
    EXPECT_EQ(Length(GlobalV("boars")), 0);

    // Run out: the new interval is drawn before the side is chosen.
    game_test::BuiltinRecorder rec({"random_range", "choose"});
    SetGlobal("boar_timer", Num(0.5));
    Step();
    // Both calls draw from the same random sequence, so swapping them would give another interval
    // and side for the same seed.
    ASSERT_EQ(rec.Names(), (std::vector<std::string>{"random_range", "choose"}));
    ASSERT_EQ(Length(GlobalV("boars")), 1);
    const double interval = Field(GlobalV("balance"), "boar_spawn_interval") * GlobalN("fps");
    const double j = Field(GlobalV("balance"), "animal_interval_jitter");
    EXPECT_GE(GlobalN("boar_timer"), interval * (1 - j) - 1e-9);
    EXPECT_LE(GlobalN("boar_timer"), interval * (1 + j) + 1e-9);
    // The boar starts beyond the span's side it comes from, already moved once.
    const vnl::Local span = Call(life::vnl_Script_hedgehog_world_span);
    const vnl::Local b = At(GlobalV("boars"), 0);
    const double speed = Field(GlobalV("balance"), "boar_speed");
    // A boar enters one frame width plus 60 outside the span. It also moves in the step that
    // creates it, hence one speed added for a boar from the left and one subtracted for a boar
    // from the right.
    const double off = FrameW() + 60;
    if (Field(b, "dir") > 0) {
        EXPECT_DOUBLE_EQ(Field(b, "x"), Field(span, "left") - off + speed);
    } else {
        EXPECT_EQ(Field(b, "dir"), -1);
        EXPECT_DOUBLE_EQ(Field(b, "x"), Field(span, "right") + off - speed);
    }
    EXPECT_EQ(Field(b, "y"), 480);
}

TEST_F(BoarTest, BothSidesComeUpAcrossSeeds) {
    Add(0, 700);
    bool left = false, right = false;
    for (int seed = 0; seed < 16 && !(left && right); ++seed) {
        Builtin("random_set_seed", {Num(seed)});
        // Emptied for each seed, so index 0 is the boar this seed produced.
        SetGlobal("boars", Empty());
        SetGlobal("boar_timer", Num(0));
        Step();
        (Field(At(GlobalV("boars"), 0), "dir") > 0 ? left : right) = true;
    }
    EXPECT_TRUE(left && right);
}

TEST_F(BoarTest, TargetsAreAtMostThreeStrictlyAheadShuffledBySeedAndNeverActiveRepellers) {
    // Seen from 0 and running right, -100 lies behind and 0 is not strictly ahead. That leaves
    // five candidates, 50 to 400, for three places.
    for (double x : {-100.0, 0.0, 50.0, 100.0, 200.0, 300.0, 400.0}) Add(0, x);
    Add(3, 150);                                    // a tree
    SetField(Add(0, 250), "stolen", Bool(true));    // taken by a squirrel
    SetField(Add(0, 260), "crow_target", Bool(true));
    const auto pick = [&](int seed) {
        Builtin("random_set_seed", {Num(seed)});
        const vnl::Local t = Call(life::vnl_Script_boar_pick_targets, 0, 1);
        std::vector<double> xs;
        for (int i = 0; i < Length(t); ++i) xs.push_back(Field(At(t, i), "x"));
        return xs;
    };
    const std::vector<double> first = pick(7);
    // Asserted first, because the loop below would pass on an empty list.
    ASSERT_EQ(first.size(), 3u);
    for (double x : first) EXPECT_TRUE(x == 50 || x == 100 || x == 200 || x == 300 || x == 400) << x;
    EXPECT_EQ(pick(7), first);
    bool differs = false;
    // The vectors are compared in order, so the same three targets in another order count as a
    // difference too.
    for (int seed = 8; seed < 20 && !differs; ++seed) differs = pick(seed) != first;
    EXPECT_TRUE(differs) << "the targets are shuffled";
    // Running left from 0: only -100 lies ahead.
    Builtin("random_set_seed", {Num(1)});
    EXPECT_EQ(Length(Call(life::vnl_Script_boar_pick_targets, 0, -1)), 1);

    // Only active repellers hittable: the timer runs, the boar has no targets.
    SetGlobal("mushrooms", Empty());
    Add(2, 500);
    Add(2, 900);
    // The two scripts disagree on purpose here: boar_any_target counts an active repeller and so
    // lets the timer run, while boar_pick_targets leaves it out.
    EXPECT_TRUE(vnl::Truth(Call(life::vnl_Script_boar_any_target)));
    SetGlobal("boar_timer", Num(0));
    Step();
    ASSERT_EQ(Length(GlobalV("boars")), 1);
    EXPECT_EQ(Length(FieldV(At(GlobalV("boars"), 0), "targets")), 0);
}

TEST_F(BoarTest, HitWindowIsTheSweptSnoutWidenedByTheReachBothEndsIncluded) {
    // The snout lies 0.42 of a frame width ahead of the boar's x. In one step it sweeps from x0 +
    // snout to x0 + speed + snout, and the reach of 36 is added at both ends, so the window is
    // speed + 72 wide. Testing only the end position would miss mushrooms passed within the step.
    const double snout = FrameW() * 0.42;
    const double x0 = 1000, speed = Field(GlobalV("balance"), "boar_speed"), reach = 36;
    const double lo = std::min(x0 + snout, x0 + speed + snout) - reach;
    const double hi = std::max(x0 + snout, x0 + speed + snout) + reach;
    struct Case {
        const char* name;
        int type;
        double x;
        bool active, flung;
    };
    // The misses lie 0.01 outside, so they fail if the window grows even slightly, while the hits
    // sit exactly on its ends. The two repellers stand in the middle, where only their active flag
    // decides.
    for (const Case& c : {Case{"at the near end", 0, lo, true, true}, Case{"at the far end", 0, hi, true, true},
                          Case{"just short of the window", 0, lo - 0.01, true, false},
                          Case{"just beyond it", 0, hi + 0.01, true, false},
                          Case{"an active repeller", 2, (lo + hi) / 2, true, false},
                          Case{"a spent repeller", 2, (lo + hi) / 2, false, true}}) {
        SCOPED_TRACE(c.name);
        SetGlobal("mushrooms", Empty());
        SetGlobal("boars", Empty());
        SetGlobal("boar_flung", Empty());
        const vnl::Local m = Add(c.type, c.x);
        SetField(m, "active", Bool(c.active));
        const vnl::Local targets = Array({m});
        const vnl::Local b = Boar(x0, 1, &targets);
        // Far more than one step can use up, so no second boar spawns and disturbs the counts.
        SetGlobal("boar_timer", Num(1e9));
        Step();
        // A hit moves the mushroom from one list to the other, so the two lengths add up to 1 in
        // every case.
        EXPECT_EQ(Length(GlobalV("mushrooms")), c.flung ? 0 : 1);
        EXPECT_EQ(Length(GlobalV("boar_flung")), c.flung ? 1 : 0);
        EXPECT_EQ(Length(FieldV(b, "targets")), c.flung ? 0 : 1) << "a passed target stays in the list";
    }
}

TEST_F(BoarTest, TargetsTakenBeforeTheBoarArrivesAreDroppedNotHit) {
    for (const char* how : {"carried_by", "stolen", "crow_target", "gone"}) {
        SCOPED_TRACE(how);
        SetGlobal("mushrooms", Empty());
        SetGlobal("boars", Empty());
        SetGlobal("boar_flung", Empty());
        // At 70 ahead of the boar the mushroom is within reach: the test with two boars flings one
        // at this same distance. Only its being taken keeps it from flying here.
        const vnl::Local m = Add(0, 1070);
        const vnl::Local targets = Array({m});
        const vnl::Local b = Boar(1000, 1, &targets);
        const std::string h = how;
        // The carrying link has two ends, the animal's carrying and the mushroom's carried_by, and
        // both are set as indices. Both are 0 because each list holds a single item.
        if (h == "carried_by") {
            Hedgehog(1070, 1);
            SetField(At(GlobalV("animals"), 0), "carrying", Num(0));
            SetField(m, "carried_by", Num(0));
        } else if (h == "gone") {
            // The boar's own array still holds the struct, so the step has to notice that it is no
            // longer in the mushrooms list.
            SetGlobal("mushrooms", Empty());
        } else {
            SetField(m, how, Bool(true));
        }
        SetGlobal("boar_timer", Num(1e9));
        Step();
        EXPECT_EQ(Length(GlobalV("boar_flung")), 0);
        EXPECT_EQ(Length(FieldV(b, "targets")), 0);
        EXPECT_EQ(Length(GlobalV("mushrooms")), h == "gone" ? 0 : 1);
        // The top of the loop does not reset this list, and a hedgehog left over would enter the
        // next case.
        SetGlobal("animals", Empty());
    }
}

TEST_F(BoarTest, FleeingBoarHitsNothingAndLeavesByItsOwnSide) {
    const vnl::Local m = Add(0, 990);
    const vnl::Local targets = Array({m});
    const vnl::Local b = Boar(1000, -1, &targets);
    SetField(b, "fleeing", Bool(true));
    SetGlobal("boar_timer", Num(1e9));
    Step();
    EXPECT_EQ(Length(GlobalV("mushrooms")), 1);
    EXPECT_EQ(Length(FieldV(b, "targets")), 1) << "its targets stay untouched";
    // Past the left margin it is gone.
    const vnl::Local span = Call(life::vnl_Script_hedgehog_world_span);
    // The boar stands as far out as a spawned one starts, but it faces outwards, so the step
    // removes it instead of letting it run in.
    SetField(b, "x", Num(Field(span, "left") - FrameW() - 60));
    Step();
    EXPECT_EQ(Length(GlobalV("boars")), 0);
}

TEST_F(BoarTest, TwoBoarsSharingATargetTheFirstInOrderFlingsIt) {
    const vnl::Local m = Add(0, 1070);
    // Each boar has an array of its own holding the same mushroom, so the second has to drop the
    // target by itself once the first has flung it.
    const vnl::Local t1 = Array({m});
    const vnl::Local t2 = Array({m});
    const vnl::Local first = Boar(1000, 1, &t1);
    const vnl::Local second = Boar(1002, 1, &t2);
    // A hedgehog carrying a later mushroom keeps its link through the removal.
    Add(0, 5000);
    Hedgehog(5000, 1);
    // Removing mushroom 0 moves the carried one from index 1 to 0, so carrying must be lowered
    // with it. Left at 1, it would point past the end of the list. The animals do not move, so
    // carried_by stays 0.
    SetField(At(GlobalV("animals"), 0), "carrying", Num(1));
    SetField(Mushroom(1), "carried_by", Num(0));
    SetGlobal("boar_timer", Num(1e9));
    Step();
    EXPECT_EQ(Length(GlobalV("boar_flung")), 1);
    EXPECT_EQ(Length(FieldV(first, "targets")), 0);
    EXPECT_EQ(Length(FieldV(second, "targets")), 0);
    ASSERT_EQ(Length(GlobalV("mushrooms")), 1);
    EXPECT_EQ(Field(At(GlobalV("animals"), 0), "carrying"), 0);
    EXPECT_EQ(Field(Mushroom(0), "carried_by"), 0);
}

TEST_F(BoarTest, FlungMushroomFliesItsFramesUnderGravityAndDragFadingOutLate) {
    const vnl::Local m = Add(0, 300, 480);
    Call(life::vnl_Script_boar_fling, m, 1);
    ASSERT_EQ(Length(GlobalV("boar_flung")), 1);
    const vnl::Local f = At(GlobalV("boar_flung"), 0);
    EXPECT_EQ(Field(f, "life"), 55);
    EXPECT_EQ(Field(f, "angle"), 0);
    // The start speed lies between 8.15 and 12.15 to the right. y grows downwards, so a vy of -5
    // or less throws the mushroom up.
    EXPECT_GE(Field(f, "vx"), 8.3 * 0.5 + 4);
    EXPECT_LE(Field(f, "vx"), 8.3 * 0.5 + 8);
    EXPECT_LE(Field(f, "vy"), -5);
    EXPECT_LE(Field(f, "spin"), -6) << "flung right it turns clockwise";
    const double vx = Field(f, "vx"), vy = Field(f, "vy"), x = Field(f, "x"), y = Field(f, "y");
    SetGlobal("boar_timer", Num(1e9));
    Step();
    // The position moves by the old velocity, and gravity and drag change the velocity afterwards.
    // With a vx of 10, x grows by 10 and vx becomes 9.85.
    EXPECT_DOUBLE_EQ(Field(f, "x"), x + vx);
    EXPECT_DOUBLE_EQ(Field(f, "y"), y + vy);
    EXPECT_DOUBLE_EQ(Field(f, "vy"), vy + 0.35);
    EXPECT_DOUBLE_EQ(Field(f, "vx"), vx * 0.985);
    // One step has already run, and these 53 bring life from 54 down to 1. The next step takes it
    // to 0 and removes the mushroom.
    for (int i = 1; i < 54; ++i) Step();
    ASSERT_EQ(Length(GlobalV("boar_flung")), 1);
    EXPECT_EQ(Field(f, "life"), 1);
    Step();
    EXPECT_EQ(Length(GlobalV("boar_flung")), 0) << "gone after 55 frames";

    // Its alpha: 1 while life is at least 33, then linear down to 0.
    Push("boar_flung", f);
    game_test::BuiltinRecorder rec({"draw_sprite_general"});
    // These lives give alphas of 1, 1, 0.5 and 0; the first would be 1.67 without the clamp.
    for (double life : {55.0, 33.0, 16.5, 0.0}) {
        SetField(f, "life", Num(life));
        rec.Clear();
        Call(life::vnl_Script_boars_draw, 0, 1920);
        ASSERT_EQ(rec.Calls().size(), 1u);
        EXPECT_NEAR(rec.Calls()[0].numbers.back(), std::clamp(life / 33, 0.0, 1.0), 1e-12) << life;
    }
}

TEST_F(BoarTest, EachBoarFeedsItsTremorLoopAndGetsANewOneWhenItEnded) {
    Boar(1000, 1);
    Boar(3000, -1);
    SetGlobal("boar_timer", Num(1e9));
    // A loop start makes the loop's emitter; each report places it.
    game_test::BuiltinRecorder rec({"audio_emitter_create", "audio_emitter_position"});
    const auto count = [&](const char* name) {
        const std::vector<std::string> names = rec.Names();
        return std::count(names.begin(), names.end(), std::string(name));
    };
    Step();
    EXPECT_EQ(count("audio_emitter_create"), 2);
    EXPECT_EQ(count("audio_emitter_position"), 2);
    const vnl::Local b = At(GlobalV("boars"), 0);
    const vnl::Local loop = FieldV(b, "tremor");
    EXPECT_EQ(Field(loop, "sound"), 1);
    Step();
    EXPECT_TRUE(Same(FieldV(b, "tremor"), loop)) << "a live loop is kept";
    // Setting done by hand stands for the sound having ended, without waiting for any audio to
    // play.
    SetField(loop, "done", Bool(true));
    Step();
    EXPECT_FALSE(Same(FieldV(b, "tremor"), loop));
    EXPECT_EQ(count("audio_emitter_create"), 3);
    // Three steps with two boars make six reports. The replacement loop reports in the very step
    // that starts it, so no frame is left out.
    EXPECT_EQ(count("audio_emitter_position"), 6);
}

TEST_F(BoarTest, SummonRunsAtTheNearestHittableMushroomFromOutsideTheView) {
    // The view is [0, 1920]; its centre is x 960.
    EXPECT_EQ(String(Call(life::vnl_Script_boar_summon)), "boar (nothing to hit)");
    ASSERT_EQ(Length(GlobalV("boars")), 1);
    const double fw = FrameW() + 40;
    const vnl::Local first = At(GlobalV("boars"), 0);
    // With no target either side may come up. The boar has not been stepped, so it stands exactly
    // at its starting point.
    EXPECT_EQ(Field(first, "x"), Field(first, "dir") > 0 ? -fw : 1920 + fw);

    // Both mushrooms are 260 from the centre, at 960 - 700 and 1220 - 960. The tree stands at
    // distance 0 and would win if trees counted.
    Add(0, 700);   // 260 left of the centre
    Add(0, 1220);  // as far right: the earlier one wins the tie
    Add(3, 960);   // a tree is never a target
    EXPECT_EQ(String(Call(life::vnl_Script_boar_summon)), "boar");
    const vnl::Local b = At(GlobalV("boars"), 1);
    // The chosen mushroom lies in the left half, and the boar comes from the right edge, so it
    // crosses the view to reach it.
    EXPECT_EQ(Field(b, "dir"), -1);
    EXPECT_EQ(Field(b, "x"), 1920 + fw);
}

TEST_F(BoarTest, ShakeFollowsTheNearestBoarTheKickAndTheCinematic) {
    // The expected waves are built from the clock read here, so they match only while current_time
    // stays the same until the calls below.
    const double t = Now();
    // Each pair of weights adds up to 1, so an amplitude of 5 shakes by at most 5 vertically and
    // 2.25 horizontally.
    const double rx = 0.45 * (0.6 * std::sin(0.031 * t) + 0.4 * std::sin(0.057 * t + 1.3));
    const double ry = 0.6 * std::sin(0.043 * t + 0.7) + 0.4 * std::sin(0.089 * t + 2.1);
    struct Case {
        const char* name;
        std::vector<double> boars;  // x of each boar; the view is [1000, 2920]
        double amp;
    };
    // The amplitude is 5 * (1 - d / 900)^2, with d the distance of the nearest boar outside the
    // view. At 450 that is 5 * 0.25 = 1.25. In the last case the boar at 3100 is 180 outside,
    // which gives 5 * 0.64 = 3.2, and the farther two add nothing.
    for (const Case& c : {Case{"none", {}, 0}, Case{"in view", {1500}, 5}, Case{"at the view's edge", {2920}, 5},
                          Case{"450 outside", {550}, 1.25}, Case{"900 outside", {100}, 0},
                          Case{"only the nearest counts", {-2000, 3100, 550}, 3.2}}) {
        SCOPED_TRACE(c.name);
        SetGlobal("boars", Empty());
        for (double x : c.boars) Boar(x, 1);
        const vnl::Local s = Call(life::vnl_Script_boar_shake, 1000, 1920);
        ASSERT_EQ(Length(s), 2);
        EXPECT_NEAR(AtN(s, 0), c.amp * rx, 1e-9);
        EXPECT_NEAR(AtN(s, 1), c.amp * ry, 1e-9);
        if (c.amp == 0) {
            EXPECT_EQ(AtN(s, 0), 0);
            EXPECT_EQ(AtN(s, 1), 0);
        }
    }

    // Blocking UI: [0, 0] and the kick frozen; the cinematic's shake wins over both.
    Boar(1500, 1);
    SetGlobal("repel_kick", Num(3));
    SetGlobal("menu_open", Bool(true));
    vnl::Local s = Call(life::vnl_Script_boar_shake, 1000, 1920);
    EXPECT_EQ(AtN(s, 0), 0);
    EXPECT_EQ(AtN(s, 1), 0);
    EXPECT_EQ(GlobalN("repel_kick"), 3);
    // The migration cinematic in its "show" phase, shaking 3 times harder.
    vnl::Local cine = Builtin("@@NewVNLObject@@", {});
    Builtin("variable_struct_set", {cine, Text("phase"), Text("show")});
    Builtin("variable_struct_set", {cine, Text("shake_k"), Num(3)});
    Builtin("variable_struct_set", {*Global("tasks"), Text("cine"), cine});
    const vnl::Local want = vnl::CallScript(Self(), Self(), scr_game::vnl_Script_cine_shake);
    // Guards the comparisons below: if the cinematic gave 0, they would also hold for a shake that
    // ignores it.
    ASSERT_NE(AtN(want, 0), 0);
    s = Call(life::vnl_Script_boar_shake, 1000, 1920);
    EXPECT_EQ(AtN(s, 0), AtN(want, 0));
    EXPECT_EQ(AtN(s, 1), AtN(want, 1));
    SetGlobal("menu_open", Bool(false));
    s = Call(life::vnl_Script_boar_shake, 1000, 1920);
    EXPECT_EQ(AtN(s, 0), AtN(want, 0));
    EXPECT_EQ(GlobalN("repel_kick"), 3) << "untouched while the cinematic shows";
    // Overwrites the field so that the made-up cinematic does not stay in tasks.
    Builtin("variable_struct_set", {*Global("tasks"), Text("cine"), vnl::Local()});
}

TEST_F(BoarTest, KickDecaysByPointEightTwoAndStopsBelowPointTwo) {
    // The random jolt's factors at their upper ends: [k * 0.5, k * 1].
    game_test::BuiltinScript script({"random_range"}, [](const std::string&, int32_t, RValue* args, RValue& r) {
        RValue_FromReal(&r, std::max(RValue_AsReal(&args[0]), RValue_AsReal(&args[1])));
        return true;
    });
    SetGlobal("repel_kick", Num(1));
    double k = 1;
    int frames = 0;
    while (k > 0) {
        const vnl::Local s = Call(life::vnl_Script_boar_shake, 0, 1920);
        EXPECT_NEAR(AtN(s, 0), 0.5 * k, 1e-12);
        EXPECT_NEAR(AtN(s, 1), k, 1e-12);
        // The shake uses the kick as it was before this frame's decay. The first call returns
        // [0.5, 1] and leaves 0.82 for the second.
        k = k * 0.82 < 0.2 ? 0 : k * 0.82;
        EXPECT_NEAR(GlobalN("repel_kick"), k, 1e-12);
        ASSERT_LT(++frames, 20);
    }
    EXPECT_EQ(frames, 9);  // 0.82^8 = 0.2044; 0.82^9 = 0.168 is stored as 0
    const vnl::Local s = Call(life::vnl_Script_boar_shake, 0, 1920);
    EXPECT_EQ(AtN(s, 0), 0);
    EXPECT_EQ(AtN(s, 1), 0);
}

TEST_F(BoarTest, BoarsDrawMirroredWhenRunningRightOnTheGroundAndCulledOutside) {
    // A frame is 120 x 80 in the sheet and is drawn 156 x 104.
    const double fw = 720.0 / 6, sc = 1.3, fh = 80, margin = FrameW() + 40;
    struct Case {
        const char* name;
        double x, dir;
        bool drawn;
    };
    game_test::BuiltinRecorder rec({"draw_sprite_part_ext"});
    for (const Case& c : {Case{"running right", 500.7, 1, true}, Case{"running left", 500.7, -1, true},
                          Case{"at the margin", -margin, 1, true}, Case{"beyond the margin", -margin - 0.01, 1, false},
                          Case{"beyond the right margin", 1920 + margin + 0.01, -1, false}}) {
        SCOPED_TRACE(c.name);
        SetGlobal("boars", Empty());
        const vnl::Local b = Boar(c.x, c.dir);
        SetField(b, "frame", Num(4));
        rec.Clear();
        Call(life::vnl_Script_boars_draw, 0, 1920);
        ASSERT_EQ(rec.Calls().size(), c.drawn ? 1u : 0u);
        if (!c.drawn) continue;
        const std::vector<double>& a = rec.Calls()[0].numbers;
        const double flip = c.dir > 0 ? -1 : 1;
        EXPECT_EQ(a[0], 7);
        EXPECT_EQ(a[2], 4 * fw);
        EXPECT_EQ(a[4], fw);
        EXPECT_EQ(a[5], fh);
        // A negative x scale draws leftwards from the given point, so a mirrored boar is anchored
        // at its right edge. At x 500.7, floored to 500, the anchor is 578 when running right and
        // 422 when running left, and both cover 422 to 578. The top is 480 - 104 = 376, which puts
        // the feet on the ground.
        EXPECT_DOUBLE_EQ(a[6], std::floor(c.x) - flip * fw * sc * 0.5);
        EXPECT_DOUBLE_EQ(a[7], 480 - fh * sc);
        EXPECT_DOUBLE_EQ(a[8], flip * sc);
        EXPECT_DOUBLE_EQ(a[9], sc);
    }
}

}  // namespace
}  // namespace boars_test
