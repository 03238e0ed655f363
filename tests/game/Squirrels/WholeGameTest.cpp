// The whole game from its own data file, seeded, drawn offscreen: a new
// game's intro plays to its end, and a tree mushroom put on a tree03 is
// taken by a squirrel when the spawn timer runs out and carried off (about
// 550 frames of the whole game: a slow test).
#include "tests/game/Squirrels/SquirrelsFixture.h"

namespace squirrels_test {
namespace {

class WholeGameTest : public game_test::GameTest {};

TEST_F(WholeGameTest, IntroThenASquirrelTakesATreeMushroom) {
    wad_test::ConsoleCapture capture;
    {
        GameHarness game(game_test::kGameDataFile, {.graphics = true});
        ASSERT_TRUE(game.Load()) << capture.Errors();
        ASSERT_TRUE(vnl::Truth(*Global("intro_active"))) << "a new game opens with the intro";
        auto set = [](const char* name, const vnl::Local& v) { CallNamed("variable_global_set", {Text(name), v}); };
        game.Step(2);
        // The player closes the logo and the title screen.
        set("logo_open", vnl::Bool(false));
        set("title_open", vnl::Bool(false));
        const int animals = Global("animals")->pRefArray->length;
        int frames = 0;
        while (vnl::Truth(*Global("intro_active")) && frames < 600) frames += game.Step(1);
        ASSERT_FALSE(vnl::Truth(*Global("intro_active"))) << "the intro ends";
        EXPECT_EQ(Global("animals")->pRefArray->length, animals + 1) << "the hedgehog walks on";
        const vnl::Local myc = CallNamed("instance_find", {RValue{{double(kObjMycelium)}, 0, VALUE_NUMBER},
                                                          RValue{{0.0}, 0, VALUE_NUMBER}});
        const vnl::Local knots = CallNamed("variable_instance_get", {myc, Text("myc_knots")});
        ASSERT_EQ(RValue_Kind(&knots), VALUE_ARRAY);
        EXPECT_GE(knots.pRefArray->length, 1) << "the first knot at the start point";

        // A tree mushroom on the nearest free tree03; the spawn timer due now.
        CInstance* g = reinterpret_cast<CInstance*>(g_GlobalObject);
        const vnl::Local tree = vnl::CallScript(g, g, life::vnl_Script_squirrel_tree03_find, *Global("start_x"), 0, 0,
                                                vnl::Bool(true), vnl::Local());
        ASSERT_EQ(RValue_Kind(&tree), VALUE_OBJECT);
        const double tx = vnl::Real(CallNamed("variable_struct_get", {tree, Text("x")}));
        vnl::CallScript(g, g, life::vnl_Script_mushroom_add, 3, tx + 26, 480 - 210);
        const vnl::Local shrooms(*Global("mushrooms"));
        const vnl::Local m(shrooms.pRefArray->items[shrooms.pRefArray->length - 1]);
        set("squirrel_timer", 1);
        bool stolen = false, gone = false;
        for (int i = 0; i < 1500 && !gone; ++i) {
            game.Step(1);
            stolen = stolen || vnl::Truth(CallNamed("variable_struct_get", {m, Text("stolen")}));
            gone = stolen && vnl::Real(vnl::CallScript(g, g, life::vnl_Script_mushroom_index_of, m)) < 0;
        }
        EXPECT_TRUE(stolen) << "a squirrel took it";
        EXPECT_TRUE(gone) << "and left with it";
        EXPECT_EQ(Global("squirrels")->pRefArray->length, 0);
    }
    EXPECT_EQ(capture.Errors(), "");
}

}  // namespace
}  // namespace squirrels_test
