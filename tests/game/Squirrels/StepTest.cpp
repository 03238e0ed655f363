// The squirrel step on hand-built trees, seeded: the spawn timer, a direct
// run and a run between two trees from the spawn to the leaving, the pull
// into the mouth, the leaving height and the lost mushroom with the
// hedgehogs' repaired indices, and the spawn interval at the game speed.
#include "runner/Variable/BuiltinVariables.h"
#include "tests/game/Squirrels/SquirrelsFixture.h"

namespace squirrels_test {
namespace {

class StepTest : public SquirrelTest {
protected:
    static void Step() { Call(life::vnl_Script_squirrels_step); }
    static vnl::Local Squirrel(int i) { return At(GlobalV("squirrels"), i); }
    static vnl::Local Hedgehog(double carrying) {
        vnl::Local h = Struct();
        Set(h, "carrying", carrying);
        for (const char* f : {"x", "y"}) Set(h, f, -99999);  // out of view: not drawn
        Set(h, "dir", 1);
        Set(h, "frame", 0);
        Push(GlobalV("animals"), h);
        return h;
    }
    static double StartY(const vnl::Local& home) {
        return CallN(life::vnl_Script_squirrel_sky_y, home, View(0, 0, 1920, 1080)) - (150 - 95) * 10.0 / 17 - 8;
    }
};

TEST_F(StepTest, TheSpawnTimerRunsOnlyWithATarget) {
    const vnl::Local home = Tree(112, 1000);
    SetGlobal("squirrel_timer", 100);
    for (int i = 0; i < 3; ++i) Step();
    EXPECT_EQ(GlobalN("squirrel_timer"), 100) << "no mushroom at all";
    Mushroom(0, 500, 480);  // a spore mushroom: no target, but it speeds the timer
    const vnl::Local m = TreeMushroom(home);
    Step();
    EXPECT_NEAR(GlobalN("squirrel_timer"), 100 - 1 / (1 - 0.02), 1e-9);
    Set(m, "stolen", vnl::Bool(true));
    Step();
    EXPECT_NEAR(GlobalN("squirrel_timer"), 100 - 1 / (1 - 0.02), 1e-9) << "its target stolen: it holds";
    // Expiring without a pick (a tree mushroom with no tree near): re-armed,
    // nothing spawned.
    SetGlobal("mushrooms", Array());
    Mushroom(3, 7000, 270);
    SetGlobal("squirrel_timer", 0.5);
    Step();
    EXPECT_GE(GlobalN("squirrel_timer"), 180 * GlobalN("fps") * 0.67 - 1e-6);
    EXPECT_EQ(Length(GlobalV("squirrels")), 0);
}

// The squirrel spawn interval follows the game speed from the first frame
// (the life state's fps, not the runner's measured one).
TEST_F(StepTest, TheSpawnIntervalFollowsTheGameSpeed) {
    Builtin("game_set_speed", 30, 0);
    game_test::BuiltinScript script({"random_range"}, [](const std::string&, int32_t, RValue*, RValue& result) {
        RValue_FromReal(&result, 1);
        return true;
    });
    Call(life::vnl_Script_life_init);
    vnl::Local measured;
    Variable_BuiltIn_Get(Self(), Variable_BuiltIn_Find("fps"), kArrayIndexWhole, &measured);
    EXPECT_EQ(Number(measured), 0) << "the runner has measured nothing yet";
    EXPECT_EQ(GlobalN("fps"), 30);
    EXPECT_EQ(GlobalN("squirrel_timer"), 180 * 30);
    TreeMushroom(Tree(112, 1000));
    SetGlobal("squirrel_timer", 0.5);
    Step();
    EXPECT_EQ(GlobalN("squirrel_timer"), 180 * 30);
    EXPECT_EQ(Length(GlobalV("squirrels")), 1);
}

// A direct run down the home tree03 to its tree mushroom and up, with the
// pull of 8 frames and of 0; the mushroom at index 1 is lost when the
// squirrel leaves, and the hedgehogs' carried indices follow.
TEST_F(StepTest, DirectRunFromSpawnToLeaving) {
    for (double pull : {8.0, 0.0}) {
        SCOPED_TRACE(pull);
        Vis("squirrel_pull_frames", pull);
        SetGlobal("mushrooms", Array());
        SetGlobal("animals", Array());
        SetGlobal("squirrels", Array());
        const vnl::Local home = Tree(112, 1000 + 300 * (pull == 0));
        const vnl::Local before = Mushroom(0, 5000, 480);
        const vnl::Local m = TreeMushroom(home);
        const vnl::Local after = Mushroom(0, 5200, 480);
        (void)before;
        const vnl::Local carriesK = Hedgehog(1), carriesNext = Hedgehog(2);
        SetGlobal("squirrel_timer", 0.5);
        Step();
        ASSERT_EQ(Length(GlobalV("squirrels")), 1);
        const vnl::Local s = Squirrel(0);
        EXPECT_NEAR(Field(s, "y"), StartY(home) + 4, 1e-9) << "spawned and moved 4 px this frame";
        EXPECT_TRUE(Truth(Get(s, "direct")));
        EXPECT_EQ(Field(s, "side"), 1);
        int frame = 1, grabbed = -1;
        double lastY = Field(s, "y");
        for (; frame < 600 && grabbed < 0; ++frame) {
            Step();
            if (Truth(Get(m, "stolen"))) grabbed = frame;
            else lastY = Field(s, "y");
        }
        ASSERT_GE(grabbed, 0);
        // The grab frame: the mouth reached the bite height, the squirrel
        // flipped head up, the mushroom pulled part of the way.
        EXPECT_EQ(Field(s, "state"), 4);
        EXPECT_EQ(Field(s, "angle"), 180);
        EXPECT_EQ(Field(s, "grab_x"), 1026 + 300 * (pull == 0));
        const double y = Field(s, "y");
        EXPECT_EQ(y, lastY + 4);
        vnl::Local pose = Call(life::vnl_Script_squirrel_hold_pose, s);
        const double e = pull == 8 ? 0.234375 : 1;
        EXPECT_NEAR(Field(m, "x"), Field(s, "grab_x") + (Field(pose, "x") - Field(s, "grab_x")) * e, 1e-9);
        EXPECT_NEAR(Field(m, "y"), 270 + (Field(pose, "y") - 270) * e, 1e-9);
        EXPECT_NEAR(Field(m, "hold_angle"), Field(pose, "angle") * e, 1e-9);
        // In the life draw the held mushroom goes under the squirrel.
        Call(life::vnl_Script_squirrel_art_init);
        Call(life::vnl_Script_hedgehog_back_init);
        {
            game_test::BuiltinRecorder recorder({"draw_sprite_general", "draw_sprite_ext"});
            Call(life::vnl_Script_life_draw);
            std::vector<std::string> names = recorder.Names();
            EXPECT_EQ(names, (std::vector<std::string>{"draw_sprite_general", "draw_sprite_ext"}));
        }
        Step();
        EXPECT_EQ(Field(s, "y"), y - 4) << "up 4 px the next frame";
        for (int i = 0; i < 6; ++i) Step();
        pose = Call(life::vnl_Script_squirrel_hold_pose, s);
        EXPECT_EQ(Field(m, "x"), Field(pose, "x")) << "in the mouth 7 frames after the grab";
        EXPECT_EQ(Field(m, "y"), Field(pose, "y"));
        EXPECT_EQ(Field(m, "hold_xscale"), Field(pose, "xscale"));
        // Up and away: the mushroom is lost with the squirrel.
        for (frame = 0; frame < 600 && Length(GlobalV("squirrels")) > 0; ++frame) Step();
        ASSERT_EQ(Length(GlobalV("squirrels")), 0);
        ASSERT_EQ(Length(GlobalV("mushrooms")), 2);
        EXPECT_TRUE(Same(At(GlobalV("mushrooms"), 1), after));
        EXPECT_EQ(Field(carriesK, "carrying"), -1);
        EXPECT_EQ(Field(carriesNext, "carrying"), 1);
        EXPECT_EQ(Field(after, "carried_by"), 1);
    }
}

// Out and back between a tree01 with the mushroom and the home tree03.
TEST_F(StepTest, RunBetweenTwoTrees) {
    const vnl::Local home = Tree(112, 1000), tree = Tree(110, 1600);
    const vnl::Local m = TreeMushroom(tree);
    SetGlobal("squirrel_timer", 0.5);
    Step();
    ASSERT_EQ(Length(GlobalV("squirrels")), 1);
    const vnl::Local s = Squirrel(0);
    EXPECT_TRUE(Same(Get(s, "home"), home));
    EXPECT_TRUE(Same(Get(s, "target_tree"), tree));
    std::vector<double> states{Field(s, "state")};
    for (int frame = 0; frame < 3000 && Length(GlobalV("squirrels")) > 0; ++frame) {
        const double was = Field(s, "state"), x = Field(s, "x");
        Step();
        const double now = Field(s, "state");
        if (now == was) continue;
        states.push_back(now);
        const double dir = Field(s, "dir");
        if (now == 1) {
            EXPECT_EQ(Field(s, "y"), 474 - 55) << "clamped to the leap height";
            EXPECT_EQ(Field(s, "turn_to_x"), Field(s, "x") + 40 * dir);
            EXPECT_EQ(Field(s, "turn_to_y"), 474);
        }
        if (now == 2) {
            EXPECT_EQ(Field(s, "run_line"), 474);
            EXPECT_EQ(Field(s, "angle"), 90 * dir);
        }
        if (now == 3) {
            const double landX = CallN(life::vnl_Script_squirrel_climb_x, Field(s, "mirror"), 180 * dir,
                                       Get(s, "target_tree"), -dir, 419);
            EXPECT_EQ(Field(s, "turn_to_x"), landX);
            EXPECT_GE((x + 6 * dir - (landX - 40 * dir)) * dir, 0) << "at or past the take-off point";
            EXPECT_LT((x - (landX - 40 * dir)) * dir, 0) << "the first such frame";
            EXPECT_TRUE(Same(Get(s, "tree"), Get(s, "target_tree")));
            EXPECT_EQ(Field(s, "side"), -dir);
        }
        if (now == 0 && states.size() > 2) {
            EXPECT_TRUE(Truth(Get(m, "stolen")));
            EXPECT_EQ(Field(s, "dir"), -1) << "heading home";
            EXPECT_TRUE(Same(Get(s, "target_tree"), home));
        }
    }
    EXPECT_EQ(states, (std::vector<double>{0, 1, 2, 3, 4, 0, 1, 2, 3, 4}));
    EXPECT_EQ(Length(GlobalV("squirrels")), 0);
    EXPECT_EQ(Length(GlobalV("mushrooms")), 0) << "the mushroom left with it";
}

// The tail tip exactly 8 px above the sky height stays; 4 px higher it goes.
TEST_F(StepTest, LeavingHeight) {
    const vnl::Local home = Tree(112, 1000);
    Call(life::vnl_Script_squirrel_spawn, Pick(vnl::Local(), home, home), View(0, 0, 1920, 1080));
    const vnl::Local s = Squirrel(0);
    Call(life::vnl_Script_squirrel_flip_up, s);
    const double tail = CallN(life::vnl_Script_squirrel_tail_drop);
    Set(s, "y", -240 - 8 - tail + 4);
    Step();
    ASSERT_EQ(Length(GlobalV("squirrels")), 1);
    EXPECT_NEAR(Field(s, "y") + tail + 8, -240, 1e-9);
    Step();
    EXPECT_EQ(Length(GlobalV("squirrels")), 0);
}

// A target removed by other code: the squirrel climbing down gives up and
// turns at once; one leaving with a mushroom no longer listed deletes nothing.
TEST_F(StepTest, LostTarget) {
    const vnl::Local home = Tree(112, 1000);
    const vnl::Local m = TreeMushroom(home);
    Call(life::vnl_Script_squirrel_spawn, Pick(m, home, home), View(0, 0, 1920, 1080));
    const vnl::Local keep = Mushroom(0, 3000, 480);
    Builtin("array_delete", GlobalV("mushrooms"), 0, 1);
    Step();
    const vnl::Local s = Squirrel(0);
    EXPECT_TRUE(Undefined(Get(s, "mushroom")));
    EXPECT_TRUE(Truth(Get(s, "empty_run")));
    EXPECT_EQ(Field(s, "state"), 4);
    for (int i = 0; i < 100 && Length(GlobalV("squirrels")) > 0; ++i) Step();
    EXPECT_EQ(Length(GlobalV("squirrels")), 0);
    ASSERT_EQ(Length(GlobalV("mushrooms")), 1);
    EXPECT_TRUE(Same(At(GlobalV("mushrooms"), 0), keep));
}

}  // namespace
}  // namespace squirrels_test
