// The crow's claw geometry, the cap point, the sky line, which mushrooms a
// crow may take and how it picks one, and spawning a crow.
#include <map>

#include "game/scr_life/scr_life_crows.h"
#include "tests/game/Squirrels/SquirrelsFixture.h"

namespace crows_test {
namespace life = scr_life;
using squirrels_test::SquirrelTest;

class CrowTest : public SquirrelTest {
protected:
    void SetUp() override {
        SquirrelTest::SetUp();
        SetGlobal("crows", Array());
    }
    std::pair<double, double> Pair(const vnl::Local& a) { return {Number(At(a, 0)), Number(At(a, 1))}; }
};

TEST_F(CrowTest, ClawTableClampsAndTruncatesTheFrame) {
    const std::pair<double, double> want[] = {{74, 83}, {70, 77}, {74, 83}, {76, 95}};
    const double frames[] = {-3, 3.9, 12, 4};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(Pair(Call(life::vnl_Script_crow_claw, frames[i])), want[i]) << "frame " << frames[i];
}

TEST_F(CrowTest, ClawOffsetFollowsDirectionAndScale) {
    struct Case { double frame, dir, scale, dx, dy; };
    const Case cases[] = {{4, 1, 1, -2, 12}, {4, -1, 1, 2, 12}, {4, 1, 2, -4, 24}, {3, 1, 1, 4, -6},
                          {0, 1, 1, 0, 0},   {0, -1, 1, 0, 0},  {8, 1, 1, 0, 0},   {8, -1, 2, 0, 0}};
    for (const Case& c : cases) {
        Vis("crow_scale", c.scale);
        const auto o = Pair(Call(life::vnl_Script_crow_claw_offset, c.frame, c.dir));
        EXPECT_DOUBLE_EQ(o.first, c.dx) << c.frame << " " << c.dir << " " << c.scale;
        EXPECT_DOUBLE_EQ(o.second, c.dy) << c.frame << " " << c.dir << " " << c.scale;
    }
    Vis("crow_scale", 1);
}

TEST_F(CrowTest, SheetMeasuresAndSkyLine) {
    const double w = Number(Builtin("sprite_get_width", life::kSprCrow));
    const double h = Number(Builtin("sprite_get_height", life::kSprCrow));
    EXPECT_DOUBLE_EQ(CallN(life::vnl_Script_crow_frame_w), std::floor(w / 9));
    EXPECT_DOUBLE_EQ(CallN(life::vnl_Script_crow_below_claws), h - 83);
    Vis("crow_scale", 2);
    EXPECT_DOUBLE_EQ(CallN(life::vnl_Script_crow_below_claws), (h - 83) * 2);
    Vis("crow_scale", 1);
    EXPECT_DOUBLE_EQ(CallN(life::vnl_Script_crow_sky_y, View(0, 300, 1920, 1080), 20), -30);
    EXPECT_DOUBLE_EQ(CallN(life::vnl_Script_crow_sky_y, View(0, -500, 1920, 1080), 20), -530);
}

TEST_F(CrowTest, CapPointIsBelowTheBoundingBoxTop) {
    const vnl::Local m = Mushroom(1, 500, 480);
    const vnl::Local spr = Call(life::vnl_Script_mushroom_type_sprite, 1);
    const double top = Number(Builtin("sprite_get_bbox_top", spr)) - Number(Builtin("sprite_get_yoffset", spr));
    EXPECT_DOUBLE_EQ(CallN(life::vnl_Script_crow_cap_dy, m), top + 6);
    Vis("crow_grab_into_cap_px", 10);
    EXPECT_DOUBLE_EQ(CallN(life::vnl_Script_crow_cap_dy, m), top + 10);
    Vis("crow_grab_into_cap_px", 6);
}

TEST_F(CrowTest, EveryRefusalHoldsForEveryType) {
    for (double type : {0, 1, 3, 6}) {
        for (int refusal = 0; refusal < 5; ++refusal) {
            SetGlobal("mushrooms", Array());
            SetGlobal("squirrels", Array());
            const vnl::Local m = Mushroom(type, 500, 480);
            if (refusal == 1) Set(m, "stolen", vnl::Bool(true));
            if (refusal == 2) Set(m, "crow_target", vnl::Bool(true));
            if (refusal == 3) Set(m, "carried_by", 0);
            if (refusal == 4) {
                vnl::Local s = Struct();
                Set(s, "mushroom", m);
                Push(GlobalV("squirrels"), Struct());  // a squirrel without a mushroom
                Push(GlobalV("squirrels"), s);
            }
            EXPECT_EQ(Truth(Call(life::vnl_Script_crow_can_take, m)), refusal == 0) << type << " " << refusal;
            const vnl::Local p = Call(life::vnl_Script_crow_pick, View(0, 0, 1920, 1080));
            EXPECT_EQ(Undefined(p), refusal != 0) << type << " " << refusal;
        }
    }
    // A squirrel's mushroom of equal contents is another record: no refusal.
    SetGlobal("mushrooms", Array());
    const vnl::Local m = Mushroom(1, 500, 480);
    vnl::Local s = Struct();
    Set(s, "mushroom", Mushroom(1, 500, 480));
    Push(GlobalV("squirrels"), s);
    EXPECT_TRUE(Truth(Call(life::vnl_Script_crow_can_take, m)));
    SetGlobal("squirrels", 0);  // no array: no squirrels
    EXPECT_TRUE(Truth(Call(life::vnl_Script_crow_can_take, m)));
    SetGlobal("squirrels", Array());
}

TEST_F(CrowTest, PickPrefersSeenMushroomsOfTheType) {
    const vnl::Local view = View(1000, 200, 1920, 1080);
    struct Case { double type, x, y; bool seen; };
    // Each case: one candidate there and one far outside; seen ones are the
    // only pick, unseen ones share the pick with the far one.
    const Case cases[] = {{1, 1041, 500, true},  {1, 1030, 500, false}, {1, 1040, 500, false},
                          {1, 2879, 500, true},  {1, 2880, 500, false}, {1, 1500, 200, false},
                          {1, 1500, 201, true},  {1, 1500, 1280, false}, {6, 1500, 500, true}};
    for (const Case& c : cases) {
        SetGlobal("mushrooms", Array());
        const vnl::Local near = Mushroom(c.type, c.x, c.y);
        Mushroom(c.type, 9000, 500);
        int nearCount = 0;
        for (int i = 0; i < 200; ++i) nearCount += Same(Call(life::vnl_Script_crow_pick, view), near);
        if (c.seen) EXPECT_EQ(nearCount, 200) << c.x << " " << c.y;
        else EXPECT_TRUE(nearCount > 60 && nearCount < 140) << c.x << " " << c.y << ": " << nearCount;
    }
    // Type 6 keeps experience mushrooms only; -1 and undefined keep all.
    SetGlobal("mushrooms", Array());
    Mushroom(1, 1500, 500);
    const vnl::Local exp = Mushroom(6, 9000, 500);
    for (int i = 0; i < 20; ++i) EXPECT_TRUE(Same(Call(life::vnl_Script_crow_pick, view, 6), exp));
    EXPECT_FALSE(Same(Call(life::vnl_Script_crow_pick, view, -1), exp));
    EXPECT_FALSE(Same(Call(life::vnl_Script_crow_pick, view, vnl::Local()), exp));
    EXPECT_TRUE(Undefined(Call(life::vnl_Script_crow_pick, view, 3)));
    SetGlobal("mushrooms", Array());
    EXPECT_TRUE(Undefined(Call(life::vnl_Script_crow_pick, view)));
}

TEST_F(CrowTest, SpawnStartsAboveTheSkyToTheSide) {
    const vnl::Local view = View(0, 300, 1920, 1080);
    const double below = CallN(life::vnl_Script_crow_below_claws);
    std::map<double, int> dirs;
    for (int i = 0; i < 200; ++i) {
        SetGlobal("crows", Array());
        SetGlobal("mushrooms", Array());
        const vnl::Local m = Mushroom(1, 800, 480);
        const bool given = i < 2;
        if (given) Call(life::vnl_Script_crow_spawn, m, view, i == 0 ? -1 : 1);
        else Call(life::vnl_Script_crow_spawn, m, view);
        ASSERT_EQ(Length(GlobalV("crows")), 1);
        const vnl::Local c = At(GlobalV("crows"), 0);
        const double dir = Field(c, "dir");
        if (given) EXPECT_EQ(dir, i == 0 ? -1 : 1);
        else ++dirs[dir];
        EXPECT_DOUBLE_EQ(Field(c, "x"), 800 - dir * 520);
        EXPECT_DOUBLE_EQ(Field(c, "x0"), 800 - dir * 520);
        EXPECT_DOUBLE_EQ(Field(c, "y"), -below - 10);
        EXPECT_DOUBLE_EQ(Field(c, "y0"), -below - 10);
        EXPECT_DOUBLE_EQ(Field(c, "grab_x"), 800);
        EXPECT_DOUBLE_EQ(Field(c, "grab_y"), 480 + CallN(life::vnl_Script_crow_cap_dy, m));
        for (const char* zero : {"state", "t", "frame", "timer", "speed"}) EXPECT_EQ(Field(c, zero), 0) << zero;
        EXPECT_EQ(Field(c, "frame_timer"), 4);
        EXPECT_FALSE(Truth(Get(c, "flee")));
        EXPECT_TRUE(Same(Get(c, "mushroom"), m));
        EXPECT_TRUE(Truth(Get(m, "crow_target")));
        EXPECT_FALSE(Truth(Call(life::vnl_Script_crow_can_take, m)));
    }
    EXPECT_EQ(dirs.size(), 2u);
    EXPECT_GT(dirs[-1], 60);
    EXPECT_GT(dirs[1], 60);
    // A second crow is appended after the first.
    const vnl::Local first = At(GlobalV("crows"), 0);
    Call(life::vnl_Script_crow_spawn, Mushroom(1, 100, 480), view, 1);
    ASSERT_EQ(Length(GlobalV("crows")), 2);
    EXPECT_TRUE(Same(At(GlobalV("crows"), 0), first));
}

}  // namespace crows_test
