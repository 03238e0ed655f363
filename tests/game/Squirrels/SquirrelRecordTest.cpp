// The squirrel record: spawning from a pick, the animation and the flips,
// the eased turns, the repeller reaction and the grab.
#include "tests/game/Squirrels/SquirrelsFixture.h"

namespace squirrels_test {
namespace {

// Builds the running pose by hand, so the repeller tests don't depend on a spawn and a climb
// coming first.
class RecordTest : public SquirrelTest {
protected:
    // A squirrel running over the ground at x in direction dir.
    vnl::Local Runner(double x, double dir, const vnl::Local& home, const vnl::Local& far) {
        // mirror and angle are both derived from dir: running right is mirror -1 at 90 degrees,
        // running left mirror 1 at -90. The repeller test expects the same pairing after a turn.
        vnl::Local s = Struct();
        Set(s, "x", x);
        Set(s, "y", 474);
        Set(s, "dir", dir);
        Set(s, "mirror", -dir);
        Set(s, "angle", 90 * dir);
        Set(s, "state", 2);
        Set(s, "home", home);
        Set(s, "far_tree", far);
        // Heading out by default; a test that wants the way home overwrites target_tree.
        Set(s, "target_tree", far);
        Set(s, "mushroom", vnl::Local());
        Set(s, "empty_run", vnl::Bool(false));
        return s;
    }
    // Goes through the same transform as the drawing, so the result depends on the current x,
    // mirror and angle. Take it before a call that may turn the squirrel.
    double MouthX(const vnl::Local& s) {
        return Number(At(Call(life::vnl_Script_squirrel_point, s, 34, 138), 0));
    }
};

TEST_F(RecordTest, SpawnFromAPick) {
    const vnl::Local view = View(0, 0, 1920, 1080);
    const vnl::Local home = Tree(112, 1000), other = Tree(110, 1500);
    const vnl::Local left = Mushroom(3, 990, 300), right = Mushroom(3, 1026, 270);
    vnl::Local emptyWithStop = Pick(vnl::Local(), home, home);
    Set(emptyWithStop, "stop_y", 123);
    // In the two direct cases with a mushroom, choose is made to answer the side opposite to the
    // mushroom, yet side follows the mushroom. Only the empty runs take the answer: index 1 gives
    // side 1, index 0 gives side -1. A run between trees takes its side from dir.
    const struct {
        const char* what;
        vnl::Local pick;
        double choose;  // the index choose answers
        double side, dir, stopY;
        bool direct, empty;
    } cases[] = {
        {"direct, the mushroom left of the trunk", Pick(left, home, home), 1, -1, 0, 300, true, false},
        {"direct, the mushroom right of the trunk", Pick(right, home, home), 0, 1, 0, 270, true, false},
        {"direct empty run with its stop", emptyWithStop, 1, 1, 0, 123, true, true},
        {"direct empty run without a stop", Pick(vnl::Local(), home, home), 0, -1, 0, 0, true, true},
        {"a run to the tree on the right", Pick(right, other, home), 0, 1, 1, 0, false, false},
        {"a run to the tree on the left", Pick(left, home, other), 0, -1, -1, 0, false, false},
    };
    for (const auto& c : cases) {
        SetGlobal("squirrels", Array());
        // A record already in the list shows that spawning appends and doesn't replace: the new
        // one must be at index 1.
        Push(GlobalV("squirrels"), Struct());
        int chooses = 0;
        // Stands in for the random choice, so each case is repeatable and the number of calls can
        // be checked.
        game_test::BuiltinScript script({"choose"}, [&](const std::string&, int32_t argc, RValue* args, RValue& result) {
            ++chooses;
            EXPECT_EQ(argc, 2);
            RValue_Assign(&result, &args[int(c.choose)]);
            return true;
        });
        Call(life::vnl_Script_squirrel_spawn, c.pick, view);
        ASSERT_EQ(Length(GlobalV("squirrels")), 2) << c.what;
        const vnl::Local s = At(GlobalV("squirrels"), 1);
        // A direct pick asks once even when the mushroom then decides the side; a run between
        // trees never asks.
        EXPECT_EQ(chooses, c.direct ? 1 : 0) << c.what;
        EXPECT_EQ(Field(s, "side"), c.side) << c.what;
        EXPECT_EQ(Field(s, "mirror"), -c.side) << c.what;
        EXPECT_EQ(Field(s, "dir"), c.dir) << c.what;
        EXPECT_EQ(Field(s, "stop_y"), c.stopY) << c.what;
        EXPECT_EQ(Truth(Get(s, "direct")), c.direct) << c.what;
        EXPECT_EQ(Truth(Get(s, "empty_run")), c.empty) << c.what;
        const vnl::Local h = Get(c.pick, "home"), t = Get(c.pick, "tree");
        // Compared by identity: the squirrel starts on its home tree, and the record must point at
        // the pick's trees themselves.
        EXPECT_TRUE(Same(Get(s, "tree"), h) && Same(Get(s, "home"), h)) << c.what;
        EXPECT_TRUE(Same(Get(s, "target_tree"), t) && Same(Get(s, "far_tree"), t)) << c.what;
        EXPECT_EQ(Field(s, "state"), 0);
        EXPECT_EQ(Field(s, "frame_timer"), 3);
        // 8 px plus the scaled frame below the pivot above the sky height.
        const double sky = CallN(life::vnl_Script_squirrel_sky_y, h, view);
        // The frame is 150 high with its pivot at row 95, so 55 * 10 / 17 = 32.35 px hang below
        // the pivot. With the 8 px margin the squirrel starts about 40.35 px above the sky height,
        // out of sight.
        EXPECT_NEAR(Field(s, "y"), sky - (150 - 95) * 10.0 / 17 - 8, 1e-9) << c.what;
        EXPECT_EQ(Field(s, "x"), CallN(life::vnl_Script_squirrel_climb_x, -c.side, 0, h, c.side, Field(s, "y"))) << c.what;
        // Keeps the comparison above from passing just because both sides are 0.
        EXPECT_NE(Field(s, "x"), 0) << c.what;
    }
}

TEST_F(RecordTest, AnimationFlipsAndTurns) {
    vnl::Local s = Struct();
    Set(s, "frame", 0);
    // With 1 left on the timer a single step moves to the next frame and reloads the timer to 3.
    Set(s, "frame_timer", 1);
    Call(life::vnl_Script_squirrel_animate, s);
    EXPECT_EQ(Field(s, "frame"), 1);
    EXPECT_EQ(Field(s, "frame_timer"), 3);
    Set(s, "frame", 8);
    for (int i = 0; i < 3; ++i) Call(life::vnl_Script_squirrel_animate, s);
    EXPECT_EQ(Field(s, "frame"), 0) << "8 wraps to 0";
    // With side -1 the two flips can be told apart by mirror: up gives mirror equal to side, down
    // gives its negative.
    Set(s, "side", -1);
    Call(life::vnl_Script_squirrel_flip_up, s);
    EXPECT_EQ(Field(s, "state"), 4);
    EXPECT_EQ(Field(s, "mirror"), -1);
    EXPECT_EQ(Field(s, "angle"), 180);
    Call(life::vnl_Script_squirrel_flip_down, s);
    EXPECT_EQ(Field(s, "state"), 0);
    EXPECT_EQ(Field(s, "mirror"), 1);
    EXPECT_EQ(Field(s, "angle"), 0);

    // Turns: 10 frames end on the 10th step exactly on the pose; 0 or fewer
    // frames in one; 0 to -180 passes through the negative angles.
    for (double frames : {10.0, 0.0, -3.0}) {
        Vis("squirrel_turn_frames", frames);
        // The pose is reset for each duration, because the previous round has left the squirrel on
        // the target.
        Set(s, "x", 100);
        Set(s, "y", 419);
        Set(s, "angle", 0);
        Call(life::vnl_Script_squirrel_turn_start, s, 1, -180, 140, 474);
        EXPECT_EQ(Field(s, "state"), 1);
        EXPECT_EQ(Field(s, "x"), 100) << "nothing moves at the start";
        // A duration of 0 or less still takes one step, and that step must already report done.
        const int steps = frames < 1 ? 1 : int(frames);
        for (int i = 1; i <= steps; ++i) {
            const bool done = Truth(Call(life::vnl_Script_squirrel_turn_step, s));
            EXPECT_EQ(done, i == steps) << frames << " step " << i;
            // The turn eases out: a tenth of the way in time gives 1 - 0.9 * 0.9 = 0.19 of the
            // angle, which is -34.2 degrees.
            if (i == 1 && steps == 10) {
                EXPECT_NEAR(Field(s, "angle"), -180 * 0.19, 1e-9);
            }
            if (i < steps) {
                EXPECT_LT(Field(s, "angle"), 0);
                EXPECT_GT(Field(s, "angle"), -180);
            }
        }
        // Exact comparisons, so any rounding left over from the eased steps would show.
        EXPECT_EQ(Field(s, "angle"), -180) << frames;
        EXPECT_EQ(Field(s, "x"), 140) << frames;
        EXPECT_EQ(Field(s, "y"), 474) << frames;
    }
}

TEST_F(RecordTest, RepellersAhead) {
    const vnl::Local home = Tree(112, 1000), far = Tree(110, 3000, 1, false);
    // The reach runs from 0 to 40 px ahead of the mouth with both ends included, hence the cases
    // one pixel outside each.
    const struct {
        const char* what;
        double ahead;  // the repeller's x less the mouth's, running right
        const char* set;
        bool fires;
    } cases[] = {
        {"40 px ahead", 40, "", true},     {"at the mouth", 0, "", true},
        {"41 px ahead", 41, "", false},    {"1 px behind", -1, "", false},
        {"disarmed", 10, "inactive", false}, {"carried", 10, "carried", false},
    };
    for (const auto& c : cases) {
        // Emptied for each case, or a repeller left from the one before could set off this check.
        SetGlobal("mushrooms", Array());
        vnl::Local s = Runner(2000, 1, home, far);
        vnl::Local m = Mushroom(2, MouthX(s) + c.ahead, 480);
        if (std::string(c.set) == "inactive") Set(m, "active", vnl::Bool(false));
        // 0 is a valid carrier, so the check can't treat it as "not carried".
        if (std::string(c.set) == "carried") Set(m, "carried_by", 0);
        EXPECT_EQ(Truth(Call(life::vnl_Script_squirrel_check_repeller, s)), c.fires) << c.what;
        EXPECT_EQ(Field(s, "dir"), c.fires ? -1 : 1) << c.what;
        if (c.fires) {
            EXPECT_FALSE(Truth(Get(m, "active"))) << c.what;
            EXPECT_EQ(Field(m, "charges"), 2) << c.what;
            EXPECT_EQ(Field(s, "mirror"), 1) << c.what;
            EXPECT_EQ(Field(s, "angle"), -90) << c.what;
        }
    }
    // Two in reach: only the earlier goes off, the squirrel turns once.
    SetGlobal("mushrooms", Array());
    vnl::Local s = Runner(2000, 1, home, far);
    // The second one is nearer to the mouth, so this pins down that list order decides and not
    // distance. If both went off, the squirrel would turn twice and end with dir 1 again.
    const vnl::Local first = Mushroom(2, MouthX(s) + 30, 480), second = Mushroom(2, MouthX(s) + 5, 480);
    EXPECT_TRUE(Truth(Call(life::vnl_Script_squirrel_check_repeller, s)));
    EXPECT_FALSE(Truth(Get(first, "active")));
    EXPECT_TRUE(Truth(Get(second, "active")));
    EXPECT_EQ(Field(s, "dir"), -1);

    // What it goes for afterwards: a target not yet taken is dropped, a
    // stolen one kept; the tree03 at least 80 px ahead (1915 from 1835, not
    // 1960), else the far tree when it was heading home, else home.
    const vnl::Local flee = Tree(112, 1915), tooClose = Tree(112, 1960);
    (void)tooClose;
    // 1915 - 1835 is exactly 80, so the limit is included. From 1994 both of these trees are
    // behind the squirrel, and the far tree ahead at 3000 is sprite 110, so no tree qualifies.
    const struct {
        const char* what;
        double x;
        bool headingHome, stolen;
        const vnl::Local* want;
    } after[] = {
        {"a tree03 80 px ahead", 1835, false, false, &flee},
        {"none: heading home, to the far tree", 1994, true, true, &far},
        {"none: heading out, home", 1994, false, false, &home},
    };
    for (const auto& a : after) {
        SetGlobal("mushrooms", Array());
        // Starts out running left, so the repeller 20 px to the left of the mouth is ahead of it
        // and the reaction turns it right.
        vnl::Local r = Runner(a.x, -1, home, far);  // turned to run right
        if (a.headingHome) Set(r, "target_tree", home);
        vnl::Local target = Mushroom(3, 500, 270);
        Set(target, "stolen", vnl::Bool(a.stolen));
        Set(r, "mushroom", target);
        Mushroom(2, MouthX(r) - 20, 480);
        ASSERT_TRUE(Truth(Call(life::vnl_Script_squirrel_check_repeller, r))) << a.what;
        EXPECT_TRUE(Same(Get(r, "target_tree"), *a.want)) << a.what;
        // Loot already stolen stays with the squirrel, so the run isn't empty; a mushroom it was
        // still heading for is given up.
        EXPECT_EQ(Truth(Get(r, "empty_run")), !a.stolen) << a.what;
        EXPECT_EQ(Undefined(Get(r, "mushroom")), !a.stolen) << a.what;
    }
}

TEST_F(RecordTest, GrabOrRefusal) {
    const struct {
        const char* what;
        bool stinky, perk;
    } cases[] = {{"taken", false, false}, {"a stinky guard", true, false}, {"the perk", false, true}};
    for (const auto& c : cases) {
        SetGlobal("mushrooms", Array());
        Perk("red", c.perk);
        vnl::Local m = Mushroom(3, 1026, 270);
        // The guard stands 210 px lower than the mushroom and still counts at 160 px to the side,
        // so the reach is measured along x only.
        if (c.stinky) Mushroom(5, 1026 + 160, 480);
        Mushroom(5, 1026 + 161, 480);  // beyond the reach: no guard
        vnl::Local s = Struct();
        Set(s, "mushroom", m);
        Set(s, "empty_run", vnl::Bool(false));
        // Starts at 0 so that a refusal, which must leave the timer alone, differs from the 8 set
        // by a grab.
        Set(s, "timer", 0);
        Call(life::vnl_Script_squirrel_grab, s);
        const bool taken = !c.stinky && !c.perk;
        EXPECT_EQ(Truth(Get(m, "stolen")), taken) << c.what;
        EXPECT_EQ(Undefined(Get(s, "mushroom")), !taken) << c.what;
        EXPECT_EQ(Truth(Get(s, "empty_run")), !taken) << c.what;
        EXPECT_EQ(Field(s, "timer"), taken ? 8 : 0) << c.what;
        // The grab itself doesn't move the mushroom sideways, whether it is taken or refused.
        EXPECT_EQ(Field(m, "x"), 1026) << c.what;
        if (taken) {
            EXPECT_EQ(Field(s, "grab_x"), 1026);
            EXPECT_EQ(Field(s, "grab_y"), 270);
        }
    }
}

}  // namespace
}  // namespace squirrels_test
