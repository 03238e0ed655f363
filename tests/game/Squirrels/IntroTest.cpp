// The intro: the worked example of a new game at start_x 0 with a drawn
// hedgehog frame of 60 x 40 (the game's own sheet), the holds of the title
// and the pause, and a game without the intro.
#include "tests/game/Squirrels/SquirrelsFixture.h"

namespace squirrels_test {
namespace {

class IntroTest : public SquirrelTest {
protected:
    void SetUp() override {
        SquirrelTest::SetUp();
        SetGlobal("start_x", 0);
        SetGlobal("intro_active", vnl::Bool(true));
        // The mycelium controller, made while the intro is on (so with no
        // knot yet), its knot method replaced by one that notes the call.
        Builtin("instance_create_depth", 0, 480, 0, kObjMycelium);
        SetVar(kObjMycelium, "myc_add_knot", vnl::Method(Self(), FakeKnot));
        g_knots.clear();
        Call(life::vnl_Script_intro_init);
    }
    static vnl::Local Intro() { return GlobalV("intro"); }
    // The origin mushroom's draw position from intro_draw.
    std::pair<double, double> OriginDrawnAt() {
        game_test::BuiltinRecorder recorder({"draw_sprite"});
        Call(life::vnl_Script_intro_draw);
        for (const game_test::BuiltinCall& c : recorder.Calls()) {
            if (c.numbers[0] == 75) return {c.numbers[2], c.numbers[3]};
        }
        ADD_FAILURE() << "no origin drawn";
        return {std::nan(""), std::nan("")};
    }
};

TEST_F(IntroTest, WorkedExample) {
    ASSERT_NEAR(CallN(life::vnl_Script_hedgehog_frame_w), 60, 1e-9);
    EXPECT_EQ(Field(Intro(), "x"), -1020);
    EXPECT_EQ(Field(Intro(), "y"), 480);
    EXPECT_EQ(Field(Intro(), "frame"), 0);
    EXPECT_EQ(Field(Intro(), "frame_timer"), 4);
    const int animals = Length(GlobalV("animals"));
    for (int step = 1; step <= 226; ++step) {
        ASSERT_TRUE(Truth(Call(life::vnl_Script_intro_step))) << step;
        if (step % 4 == 0) {
            ASSERT_EQ(Field(Intro(), "frame"), (step / 4) % 8) << step;
            ASSERT_EQ(Field(Intro(), "frame_timer"), 4) << step;
        }
    }
    EXPECT_FALSE(Truth(Get(Intro(), "dropped")));
    const double x = Field(Intro(), "x");
    EXPECT_EQ(OriginDrawnAt(), std::make_pair(std::floor(x), 452.0)) << "on the hedgehog's back";
    // Step 227 reaches the start point: the drop, no fall yet.
    EXPECT_TRUE(Truth(Call(life::vnl_Script_intro_step)));
    EXPECT_TRUE(Truth(Get(Intro(), "dropped")));
    EXPECT_NEAR(Field(Intro(), "x"), 1.5, 1e-9);
    EXPECT_NEAR(Field(Intro(), "shroom_y"), 452.8, 1e-9);
    EXPECT_EQ(Field(Intro(), "shroom_speed"), 0);
    EXPECT_EQ(OriginDrawnAt(), std::make_pair(0.0, 452.0)) << "falling at the start point";
    for (int step = 228; step <= 236; ++step) ASSERT_TRUE(Truth(Call(life::vnl_Script_intro_step))) << step;
    EXPECT_NEAR(Field(Intro(), "shroom_y"), 477.55, 1e-9);
    EXPECT_EQ(OriginDrawnAt(), std::make_pair(0.0, 477.0));
    EXPECT_TRUE(g_knots.empty());
    // Step 237 lands it: the intro ends and the life step runs this frame.
    EXPECT_FALSE(Truth(Call(life::vnl_Script_intro_step)));
    EXPECT_NEAR(Field(Intro(), "shroom_y"), 483.05, 1e-9);
    EXPECT_FALSE(Truth(GlobalV("intro_active")));
    ASSERT_EQ(Length(GlobalV("animals")), animals + 1);
    const vnl::Local h = At(GlobalV("animals"), animals);
    const double want[][2] = {{0, 46.5}, {1, 480}, {2, 1}, {3, 4.5}, {4, 3}, {5, 3}, {6, -1}};
    const char* names[] = {"x", "y", "dir", "speed", "frame", "frame_timer", "carrying"};
    for (const auto& w : want) EXPECT_NEAR(Field(h, names[int(w[0])]), w[1], 1e-9) << names[int(w[0])];
    ASSERT_EQ(g_knots.size(), 1u);
    EXPECT_EQ(g_knots[0], std::make_pair(0.0, 480.0)) << "at the controller's x, y";
    // Over: false at once, nothing moves.
    EXPECT_FALSE(Truth(Call(life::vnl_Script_intro_step)));
    EXPECT_NEAR(Field(Intro(), "x"), 46.5, 1e-9);
    EXPECT_EQ(g_knots.size(), 1u);
}

TEST_F(IntroTest, TheTitleOrThePauseHoldsEverything) {
    for (int i = 0; i < 5; ++i) Call(life::vnl_Script_intro_step);
    const char* fields[] = {"x", "y", "frame", "frame_timer", "dropped", "shroom_y", "shroom_speed"};
    for (const char* hold : {"title_open", "pause_open"}) {
        std::vector<double> before;
        for (const char* f : fields) before.push_back(Field(Intro(), f));
        SetGlobal(hold, vnl::Bool(true));
        for (int i = 0; i < 3; ++i) EXPECT_TRUE(Truth(Call(life::vnl_Script_intro_step))) << hold;
        SetGlobal(hold, vnl::Bool(false));
        for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(Field(Intro(), fields[i]), before[i]) << hold << " " << fields[i];
    }
    // A long fall never goes faster than 16 px a frame.
    Set(Intro(), "x", 0);
    Call(life::vnl_Script_intro_step);
    Set(Intro(), "shroom_y", -10000);
    for (int i = 0; i < 40; ++i) Call(life::vnl_Script_intro_step);
    EXPECT_EQ(Field(Intro(), "shroom_speed"), 16);
}

TEST_F(IntroTest, ALoadedGameHasNoIntro) {
    SetGlobal("intro_active", vnl::Bool(false));
    const double x = Field(Intro(), "x");
    EXPECT_FALSE(Truth(Call(life::vnl_Script_intro_step)));
    EXPECT_EQ(Field(Intro(), "x"), x);
    Call(life::vnl_Script_squirrel_art_init);  // the art traced before the recording
    Call(life::vnl_Script_hedgehog_back_init);
    game_test::BuiltinRecorder recorder({"draw_sprite", "draw_sprite_part_ext"});
    Call(life::vnl_Script_life_draw);
    for (const game_test::BuiltinCall& c : recorder.Calls()) {
        EXPECT_NE(c.numbers[0], 75) << "no origin from the intro";
        EXPECT_NE(c.numbers[0], 63) << "no intro hedgehog";
    }
    EXPECT_TRUE(g_knots.empty());
}

}  // namespace
}  // namespace squirrels_test
