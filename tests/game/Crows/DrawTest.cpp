// The crows' drawing: placement of the frame for each direction and scale,
// the held mushroom before its crow, the horizontal cut.
#include "game/scr_life/scr_life_crows.h"
#include "tests/game/Squirrels/SquirrelsFixture.h"

namespace crows_test {
namespace life = scr_life;
using squirrels_test::SquirrelTest;

class CrowDrawTest : public SquirrelTest {
protected:
    void SetUp() override {
        SquirrelTest::SetUp();
        SetGlobal("crows", Array());
    }
    // The returned value and the entry in the global array are the same struct, so a test can
    // still change the crow after this call. An undefined mushroom means that the crow has none.
    vnl::Local Crow(double x, double y, double dir, double frame) {
        vnl::Local c = Struct();
        Set(c, "x", x);
        Set(c, "y", y);
        Set(c, "dir", dir);
        Set(c, "frame", frame);
        Set(c, "mushroom", vnl::Local());
        Push(GlobalV("crows"), c);
        return c;
    }
};

TEST_F(CrowDrawTest, FramePlacementMirrorAndCut) {
    const double fw = CallN(life::vnl_Script_crow_frame_w);
    struct Case { double x, y, dir, scale; bool drawn; double px, py; };
    // A crow is drawn up to one frame width and 200 pixels beyond either side of the view. Exactly
    // on that limit it still is, and half a pixel further it is skipped.
    const double left = 1000 - fw - 200, right = 1000 + 1920 + fw + 200;
    // The claw point (74, 83) of frame 0 is laid on the crow's position and the result is rounded
    // down. For dir -1, 1500.7 - 74 = 1426.7 gives 1426. The mirrored dir 1 goes the other way,
    // 1500.7 + 74 giving 1574, and scale 2 doubles both distances: 1500 + 148 = 1648 and 400 - 166
    // = 234.
    const Case cases[] = {{1500.7, 400.2, -1, 1, true, 1426, 317}, {1500.7, 400.2, 1, 1, true, 1574, 317},
                          {1500, 400, 1, 2, true, 1648, 234},      {left, 400, -1, 1, true, std::floor(left - 74), 317},
                          {left - 0.5, 400, -1, 1, false, 0, 0},   {right, 400, 1, 1, true, std::floor(right + 74), 317},
                          {right + 0.5, 400, 1, 1, false, 0, 0}};
    for (const Case& c : cases) {
        SetGlobal("crows", Array());
        Vis("crow_scale", c.scale);
        Crow(c.x, c.y, c.dir, 3);
        game_test::BuiltinRecorder rec({"draw_sprite_part_ext"});
        Call(life::vnl_Script_crows_draw, 1000, 0, 1920, 1080);
        ASSERT_EQ(rec.Calls().size(), c.drawn ? 1u : 0u) << c.x;
        if (!c.drawn) continue;
        const auto& n = rec.Calls()[0].numbers;
        EXPECT_EQ(n[0], life::kSprCrow);
        EXPECT_EQ(n[2], 3 * fw);
        EXPECT_EQ(n[4], fw);
        EXPECT_EQ(n[6], c.px) << c.x << " " << c.dir;
        EXPECT_EQ(n[7], c.py) << c.x << " " << c.dir;
        // The sheet's crow is drawn unmirrored for dir -1, so flying right needs a negative x
        // scale. The y scale stays positive.
        EXPECT_EQ(n[8], -c.dir * c.scale);
        EXPECT_EQ(n[9], c.scale);
    }
    Vis("crow_scale", 1);
}

TEST_F(CrowDrawTest, StolenMushroomIsDrawnBeforeItsCrow) {
    const vnl::Local m = Mushroom(1, 1400.6, 500.4);
    Set(Crow(1500, 400, -1, 4), "mushroom", m);
    // The mushroom may be drawn by more than one call or kind of call, so all three are recorded
    // and only the first and last entries are compared.
    game_test::BuiltinRecorder rec({"draw_sprite_part_ext", "draw_sprite_ext", "draw_sprite"});
    Call(life::vnl_Script_crows_draw, 1000, 0, 1920, 1080);
    const size_t diving = rec.Calls().size();
    EXPECT_EQ(diving, 1u) << "a mushroom not yet held is not drawn here";
    rec.Clear();
    Set(m, "stolen", vnl::Bool(true));
    Call(life::vnl_Script_crows_draw, 1000, 0, 1920, 1080);
    ASSERT_GE(rec.Calls().size(), 2u);
    EXPECT_EQ(rec.Calls().back().numbers[0], life::kSprCrow) << "the crow last";
    EXPECT_NE(rec.Calls().front().numbers[0], life::kSprCrow) << "the mushroom first";
}

}  // namespace crows_test
