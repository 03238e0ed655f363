// squirrel_summon: the on-screen target first, the texts by kind of run,
// the empty run down a free tree03, and nothing when none stands in view.
#include "game/scr_life/scr_life_crows.h"
#include "tests/game/Squirrels/SquirrelsFixture.h"

namespace crows_test {
namespace life = scr_life;
using squirrels_test::SquirrelTest;

class SummonTest : public SquirrelTest {
protected:
    std::string Summon() {
        const vnl::Local r = Call(life::vnl_Script_squirrel_summon);
        return RValue_Kind(&r) == VALUE_STRING ? RefCountedString_Text(r.pRefString) : "(no text)";
    }
    vnl::Local Last() { return At(GlobalV("squirrels"), Length(GlobalV("squirrels")) - 1); }
};

TEST_F(SummonTest, TargetsThenEmptyRun) {
    const vnl::Local onScreen = Tree(112, 900), offScreen = Tree(112, 3000);
    const vnl::Local mOff = TreeMushroom(offScreen), mOn = TreeMushroom(onScreen);
    EXPECT_EQ(Summon(), "squirrel: tree mushroom on its tree03");
    ASSERT_EQ(Length(GlobalV("squirrels")), 1);
    EXPECT_TRUE(Same(Get(Last(), "mushroom"), mOn)) << "the on-screen one first";
    EXPECT_EQ(Summon(), "squirrel: tree mushroom on its tree03");
    EXPECT_TRUE(Same(Get(Last(), "mushroom"), mOff)) << "never the first one's mushroom again";
    // Both tree03 now carry mushrooms; none is free for an empty run.
    EXPECT_EQ(Summon(), "squirrel: no free tree03 on screen");
    EXPECT_EQ(Length(GlobalV("squirrels")), 2);
}

TEST_F(SummonTest, OverTheGroundAndTheRedPerk) {
    const vnl::Local t110 = Tree(110, 600);
    Tree(112, 1920);  // free, exactly at the view's right edge
    TreeMushroom(t110);
    EXPECT_EQ(Summon(), "squirrel: over the ground to another tree");
    SetGlobal("squirrels", Array());
    Perk("red", true);
    EXPECT_EQ(Summon(), "squirrel: empty run");
    ASSERT_EQ(Length(GlobalV("squirrels")), 1);
    EXPECT_TRUE(Undefined(Get(Last(), "mushroom")));
    EXPECT_EQ(Field(Get(Last(), "home"), "x"), 1920);
    EXPECT_EQ(Field(Last(), "stop_y"), 270);
    Perk("red", false);
}

}  // namespace crows_test
