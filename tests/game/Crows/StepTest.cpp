// The crows' frame: the three timers and their gating, the dive, the grab,
// the climb with the mushroom and its deletion above the sky line.
#include "game/scr_life/scr_life_crows.h"
#include "tests/game/Squirrels/SquirrelsFixture.h"

namespace crows_test {
namespace life = scr_life;
using squirrels_test::SquirrelTest;

class CrowStepTest : public SquirrelTest {
protected:
    void SetUp() override {
        SquirrelTest::SetUp();
        SetGlobal("crows", Array());
        SetGlobal("crow_pending", Builtin("array_create", 3, vnl::Local()));
        SetGlobal("crow_timer", 100000);
        SetGlobal("experience_crow_timers", Builtin("array_create", 2, 100000));
    }
    double Exp(int k) { return Number(At(GlobalV("experience_crow_timers"), k)); }
    void Step() { Call(life::vnl_Script_crows_step); }
};

TEST_F(CrowStepTest, TimersRunOnlyWhileSomethingCanBeTaken) {
    // Nothing takeable: all three hold.
    Set(Mushroom(6, 800, 480), "stolen", vnl::Bool(true));
    for (int i = 0; i < 3; ++i) Step();
    EXPECT_EQ(GlobalN("crow_timer"), 100000);
    EXPECT_EQ(Exp(0), 100000);
    EXPECT_EQ(Exp(1), 100000);
    // Only an ordinary mushroom: the experience timers hold.
    Mushroom(1, 900, 480);
    Step();
    EXPECT_LT(GlobalN("crow_timer"), 100000);
    EXPECT_EQ(Exp(0), 100000);
    EXPECT_EQ(Exp(1), 100000);
    Mushroom(6, 1000, 480);
    Step();
    EXPECT_LT(Exp(0), 100000);
    EXPECT_LT(Exp(1), 100000);
    EXPECT_EQ(Length(GlobalV("crows")), 0);
}

TEST_F(CrowStepTest, ThreeCrowsArriveInOneFrameAndTimersRearm) {
    for (int i = 0; i < 3; ++i) Mushroom(6, 600 + 300 * i, 480);
    SetGlobal("crow_timer", 0.5);
    SetGlobal("experience_crow_timers", Builtin("array_create", 2, 0.5));
    Step();
    EXPECT_EQ(Length(GlobalV("crows")), 3);
    EXPECT_GT(GlobalN("crow_timer"), 1000);
    EXPECT_GT(Exp(0), 1000);
    EXPECT_GT(Exp(1), 1000);
    for (int k = 0; k < 3; ++k) EXPECT_TRUE(Undefined(At(GlobalV("crow_pending"), k)));
    // Nothing left to take: the timer still re-arms when it runs out.
    SetGlobal("mushrooms", Array());
    Mushroom(1, 800, 480);
    SetGlobal("crows", Array());
    Step();
    SetGlobal("crow_timer", 0.5);
    Set(At(GlobalV("mushrooms"), 0), "crow_target", vnl::Bool(false));
    Step();
    EXPECT_GT(GlobalN("crow_timer"), 1000);
}

TEST_F(CrowStepTest, DiveGrabClimbAndLeaveWithTheMushroom) {
    const vnl::Local view = View(0, 0, 1920, 1080);
    const vnl::Local first = Mushroom(1, 300, 480);
    const vnl::Local m = Mushroom(1, 800, 480);
    const vnl::Local last = Mushroom(1, 1300, 480);
    Call(life::vnl_Script_crow_spawn, m, view, 1);
    vnl::Local c = At(GlobalV("crows"), 0);
    // Put the start on the target: the dive completes in its first frame.
    const double tx = Field(c, "grab_x") + 2, ty = Field(c, "grab_y") - 12;
    Set(c, "x0", tx + 0.5);
    Set(c, "y0", ty);
    Step();
    EXPECT_EQ(Field(c, "state"), 1);
    EXPECT_EQ(Field(c, "frame"), 4);
    EXPECT_DOUBLE_EQ(Field(c, "x"), tx);
    EXPECT_DOUBLE_EQ(Field(c, "y"), ty);
    EXPECT_TRUE(Truth(Get(m, "stolen")));
    EXPECT_DOUBLE_EQ(Field(m, "x"), 800) << "the claws close on the cap: no jump";
    EXPECT_DOUBLE_EQ(Field(m, "y"), 480);
    // The grab lasts 10 frames counting the completion frame.
    for (int i = 0; i < 9; ++i) Step();
    EXPECT_EQ(Field(c, "state"), 1);
    Step();
    EXPECT_EQ(Field(c, "state"), 2);
    EXPECT_EQ(Field(c, "frame"), 5);
    // The climb: speed rises by 0.35 a frame to 7, frames cycle 5..8.
    std::vector<double> frames;
    double lastY = Field(c, "y");
    for (int i = 1; i <= 25; ++i) {
        Step();
        ASSERT_EQ(Length(GlobalV("crows")), 1);
        EXPECT_NEAR(Field(c, "speed"), std::min(7.0, 0.35 * i), 1e-9) << i;
        EXPECT_NEAR(lastY - Field(c, "y"), std::min(7.0, 0.35 * i), 1e-9);
        lastY = Field(c, "y");
        frames.push_back(Field(c, "frame"));
        const vnl::Local claw = Call(life::vnl_Script_crow_claw_offset, Field(c, "frame"), 1);
        EXPECT_DOUBLE_EQ(Field(m, "x"), Field(c, "x") + Number(At(claw, 0)));
    }
    EXPECT_EQ(frames[3], 6);
    EXPECT_EQ(frames[15], 5);
    // Up and out: the mushroom leaves the list; a later one's carrier index shifts.
    vnl::Local hog = Struct();
    Set(hog, "carrying", 2);
    Set(last, "carried_by", 0);
    Push(GlobalV("animals"), hog);
    for (int i = 0; i < 400 && Length(GlobalV("crows")) > 0; ++i) Step();
    ASSERT_EQ(Length(GlobalV("crows")), 0);
    ASSERT_EQ(Length(GlobalV("mushrooms")), 2);
    EXPECT_TRUE(Same(At(GlobalV("mushrooms"), 0), first));
    EXPECT_TRUE(Same(At(GlobalV("mushrooms"), 1), last));
    EXPECT_EQ(Field(hog, "carrying"), 1);
}

TEST_F(CrowStepTest, DivingCrowIsNeverRemovedAndLostTargetClimbsEmpty) {
    const vnl::Local view = View(0, 0, 1920, 1080);
    const vnl::Local m = Mushroom(1, 800, 480);
    Call(life::vnl_Script_crow_spawn, m, view, -1);
    const vnl::Local c = At(GlobalV("crows"), 0);
    Step();
    EXPECT_EQ(Length(GlobalV("crows")), 1) << "a diving crow above the sky line stays";
    EXPECT_GT(Field(c, "t"), 0);
    EXPECT_EQ(Field(c, "frame"), std::min(3.0, std::floor(Field(c, "t") * 4)));
    SetGlobal("mushrooms", Array());
    for (int i = 0; i < 200 && Field(c, "state") == 0; ++i) Step();
    EXPECT_TRUE(Undefined(Get(c, "mushroom")));
    EXPECT_EQ(Field(c, "state"), 1);
    for (int i = 0; i < 400 && Length(GlobalV("crows")) > 0; ++i) Step();
    EXPECT_EQ(Length(GlobalV("crows")), 0);
}

}  // namespace crows_test
