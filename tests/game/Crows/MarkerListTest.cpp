// The fresh marker list: one per animal in kind order, then the pending
// warnings; box centres, mirrors and the warning's clock-driven frame.
#include "game/scr_life/scr_life_crows.h"
#include "game/scr_life/scr_life_names.h"
#include "tests/game/Squirrels/SquirrelsFixture.h"

namespace crows_test {
namespace life = scr_life;
using squirrels_test::SquirrelTest;

class MarkerListTest : public SquirrelTest {
protected:
    void SetUp() override {
        SquirrelTest::SetUp();
        for (const char* a : {"animals", "boars", "squirrels", "crows"}) SetGlobal(a, Array());
        SetGlobal("crow_pending", Builtin("array_create", 3, vnl::Local()));
    }
    static double Now() { return Number(vnl::GetBuiltin(Self(), life::var_current_time)); }
    // Squirrels keep their facing in a field called mirror, hence the choice of field name. A null
    // list makes a record that belongs to no animal array, which is how the tests build a pending
    // warning.
    static vnl::Local Animal(const char* list, double x, double y, double dir, double frame, const char* dirField = "dir") {
        vnl::Local a = Struct();
        Set(a, "x", x);
        Set(a, "y", y);
        Set(a, dirField, dir);
        Set(a, "frame", frame);
        if (list != nullptr) Push(GlobalV(list), a);
        return a;
    }
};

TEST_F(MarkerListTest, OneMarkerPerAnimalThenWarnings) {
    const vnl::Local hog = Animal("animals", 100, 480, 0, 2);
    const vnl::Local boar = Animal("boars", 300, 480, -1, 1);
    const vnl::Local sq = Animal("squirrels", 500, 200, 1, 3, "mirror");
    const vnl::Local crow = Animal("crows", 700, 100, -1, 5);
    const vnl::Local warn = Animal(nullptr, 900, -120, 1, 0);
    // Slots 0 and 1 stay undefined and must add nothing, so four animals and one warning make five
    // markers.
    Builtin("array_set", GlobalV("crow_pending"), 2, warn);
    const vnl::Local list = Call(life::vnl_Script_animal_marker_list);
    ASSERT_EQ(Length(list), 5);
    const double hh = CallN(life::vnl_Script_hedgehog_frame_h);
    const double ch = Number(Builtin("sprite_get_height", life::kSprCrow));
    struct Want { const vnl::Local* src; double sprite, frames, mirror, y, h; };
    // A marker's y is the box centre. Animals given by their feet move up half their drawn height,
    // 1.3 times the sprite for the boar, while the squirrel's 200 is used as it is. The mirror is
    // 1 for a negative dir and -1 otherwise, so the hedgehog's 0 counts as facing right; the
    // squirrel's own mirror is passed on. An h of 0 means that the height is not compared.
    const Want want[] = {{&hog, 63, 8, -1, 480 - hh / 2, hh},
                         {&boar, 7, 6, 1, 480 - Number(Builtin("sprite_get_height", 7)) * 1.3 / 2, 0},
                         {&sq, 104, 9, 1, 200, 0},
                         {&crow, 21, 9, 1, 100 - ch / 2, ch},
                         {&warn, 21, 9, -1, -120 - ch / 2, ch}};
    for (int i = 0; i < 5; ++i) {
        const vnl::Local mk = At(list, i);
        EXPECT_TRUE(Same(Get(mk, "src"), *want[i].src)) << i;
        EXPECT_EQ(Field(mk, "sprite"), want[i].sprite) << i;
        EXPECT_EQ(Field(mk, "frames"), want[i].frames) << i;
        EXPECT_EQ(Field(mk, "mirror"), want[i].mirror) << i;
        EXPECT_NEAR(Field(mk, "y"), want[i].y, 1e-9) << i;
        if (want[i].h != 0) {
            EXPECT_NEAR(Field(mk, "h"), want[i].h, 1e-9) << i;
        }
        EXPECT_EQ(Truth(Get(mk, "warn")), i == 4) << i;
    }
    EXPECT_EQ(Field(At(list, 0), "frame"), 2);
    EXPECT_NEAR(Field(At(list, 2), "w"), CallN(life::vnl_Script_squirrel_frame_w) * 10.0 / 17, 1e-6);
    EXPECT_EQ(Field(At(list, 3), "w"), CallN(life::vnl_Script_crow_frame_w));
}

TEST_F(MarkerListTest, WarningFrameCyclesWithTheClock) {
    Builtin("array_set", GlobalV("crow_pending"), 0, Animal(nullptr, 900, -120, 1, 0));
    // Each frame lasts 120 ms and the nine of them repeat after 1080 ms. 600 / 120 gives frame 5,
    // and 1140 / 120 = 9.5 wraps to 0.5, so the fraction is kept. The frame of 0 stored in the
    // warning plays no part.
    const double times[] = {0, 600, 1080, 1140}, frames[] = {0, 5, 0, 0.5};
    for (int i = 0; i < 4; ++i) {
        // The clock is moved on by the difference to the wanted time, turned from milliseconds
        // into microseconds. The check after it makes sure the start is exact before the frame is
        // compared.
        FrameHarness::Advance(int64_t((times[i] - Now()) * 1000));
        ASSERT_EQ(Now(), times[i]);
        const vnl::Local list = Call(life::vnl_Script_animal_marker_list);
        ASSERT_EQ(Length(list), 1);
        EXPECT_NEAR(Field(At(list, 0), "frame"), frames[i], 1e-9) << times[i];
    }
}

}  // namespace crows_test
