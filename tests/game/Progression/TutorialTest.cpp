// The tutorial tips: events through the frame rules, the hand and the camera
// tutor, the tips' timers and fades, the final check, the nearest salt and
// lake, and the start-up's asset look-ups.
#include <cmath>
#include <functional>
#include <map>

#include "game/scr_world/scr_world_chunks.h"
#include "tests/game/Progression/ProgressionFixture.h"

namespace {

using namespace progression_test;

constexpr double kFade = 1.0 / 30;

class TutorialTest : public ProgressionTest {};

TEST_F(TutorialTest, TitleAndIntroDropEventsMenusKeepThemAndFreeze) {
    Begin();
    struct Case {
        const char* flag;
        bool keeps;
    } cases[] = {{"title_open", false}, {"intro_active", false}, {"pause_open", true},
                 {"debug_open", true},  {"logo_open", true}};
    for (const Case& c : cases) {
        Script(scr_game::vnl_Script_tutorial_init);
        TutStep();  // "shoot" shows and fades in by one step
        const double alpha = Tip("shoot", "alpha");
        SetGlobal(c.flag, true);
        Event("shot", 10, 20);
        TutStep(3);
        EXPECT_DOUBLE_EQ(Tip("shoot", "alpha"), alpha) << c.flag;
        EXPECT_EQ(State("node"), 0) << c.flag;
        SetGlobal(c.flag, false);
        TutStep();
        EXPECT_EQ(State("node"), c.keeps ? 1 : 0) << c.flag;
        EXPECT_EQ(State("shoot"), c.keeps ? 2 : 1) << c.flag;
    }
    // The upgrade tree does not hold the tutorial.
    Script(scr_game::vnl_Script_tutorial_init);
    SetGlobal("menu_open", true);
    TutStep(2);
    EXPECT_DOUBLE_EQ(Tip("shoot", "alpha"), 2 * kFade);
}

TEST_F(TutorialTest, EventsBeforeInitAreIgnoredAndTheLastReportWins) {
    Begin();
    SetGlobal("tut", vnl::Local());
    Event("shot", 1, 2);  // no tut: nothing happens, no error
    Script(scr_game::vnl_Script_tutorial_init);
    Event("shot", 10, 20);
    Event("shot", 30, 40);
    TutStep();
    EXPECT_EQ(Tip("node", "x"), 30);
    EXPECT_EQ(Tip("node", "y"), 40 + 56);
    // An event reported without a position sits at (0, 0).
    Script(scr_game::vnl_Script_tutorial_init);
    const Text shot("shot");
    Script(scr_game::vnl_Script_tutorial_event, shot);
    TutStep();
    EXPECT_EQ(Tip("node", "x"), 0);
    EXPECT_EQ(Tip("node", "y"), 56);
    // "shoot" sits 150 px above the surface at the origin.
    EXPECT_EQ(Tip("shoot", "x"), 500);
    EXPECT_EQ(Tip("shoot", "y"), 480 - 150);
}

TEST_F(TutorialTest, HandFollowsTheFirstTipThenFadesForGoodAfterAim) {
    Begin();
    Script(scr_game::vnl_Script_tutorial_init);
    TutStep(3);
    // The hand's alpha is the tip's of the frame before: step 6 reads it
    // before the fades of step 22.
    EXPECT_NEAR(TutNum("hand_alpha"), 2 * kFade, 1e-12);
    EXPECT_NEAR(TutNum("hand_frame"), 2 * 20.0 / 60, 1e-12);
    TutStep(40);
    EXPECT_DOUBLE_EQ(TutNum("hand_alpha"), 1);
    Event("aim");
    for (int i = 1; i <= 6; ++i) {
        TutStep();
        EXPECT_NEAR(TutNum("hand_alpha"), std::max(0.0, 1 - i / 6.0), 1e-12) << i;
    }
    const double frame = TutNum("hand_frame");
    TutStep(5);
    EXPECT_EQ(TutNum("hand_alpha"), 0);
    EXPECT_EQ(TutNum("hand_frame"), frame);  // no alpha, no animation
    EXPECT_EQ(State("shoot"), 1);            // aiming alone does not end the tip
}

TEST_F(TutorialTest, XpThenUpgradeAfterItFadedDismissedWhenTheTreeOpens) {
    Begin();
    for (bool treeOnTheFrame : {false, true}) {
        Script(scr_game::vnl_Script_tutorial_init);
        SetGlobal("menu_open", false);
        SetCm(1000);
        TutStep();
        EXPECT_EQ(State("xp"), 1);
        TutStep(299);
        EXPECT_EQ(State("xp"), 2);  // 300 frames
        EXPECT_DOUBLE_EQ(Tip("xp", "alpha"), 1);
        int frames = 0;
        while (Tip("xp", "alpha") > 1e-5 && frames < 100) {
            TutStep();
            ++frames;
            EXPECT_EQ(State("upgrade"), 0);
        }
        EXPECT_EQ(frames, 30);
        if (treeOnTheFrame) SetGlobal("menu_open", true);
        TutStep();
        EXPECT_EQ(State("upgrade"), treeOnTheFrame ? 2 : 1);
        if (!treeOnTheFrame) {
            TutStep(599);
            EXPECT_EQ(State("upgrade"), 2);  // its own 600 frames
        }
    }
    SetGlobal("menu_open", false);
}

TEST_F(TutorialTest, ClayLastsTenSecondsAndWorldTipsFollowTheirEvent) {
    Begin();
    Script(scr_game::vnl_Script_tutorial_init);
    Event("clay", 100, 700);
    TutStep();
    EXPECT_EQ(Tip("clay", "x"), 100);
    EXPECT_EQ(Tip("clay", "y"), 756);
    TutStep(598);
    EXPECT_EQ(State("clay"), 1);
    TutStep();
    EXPECT_EQ(State("clay"), 2);  // 10 s at 60 frames
    Event("clay", 0, 0);
    TutStep();
    EXPECT_EQ(Tip("clay", "x"), 100);  // shown once only
}

// A whole tutorial where the first shot eats salt before any node: "salt" is
// never shown, yet "final" comes once rain has been shown and stopped.
TEST_F(TutorialTest, FinalComesAfterRainEvenWhenSaltWasEatenBeforeTheFirstNode) {
    Begin();
    Script(scr_game::vnl_Script_tutorial_init);
    const char* keys[] = {"shoot", "node", "salt", "water", "xp", "upgrade", "mushrooms", "rain", "clay", "final"};
    std::map<std::string, double> last;
    auto frame = [&](int n) {
        for (int i = 0; i < n; ++i) {
            TutStep();
            for (const char* k : keys) {
                EXPECT_GE(State(k), last[k]) << k;  // tips only move forward
                last[k] = State(k);
            }
        }
    };
    Event("shot", 520, 600);
    Event("food");
    frame(1);
    Event("node", 520, 640);
    frame(1);
    EXPECT_EQ(State("salt"), 0);
    EXPECT_EQ(State("water"), 1);
    Event("water");
    SetCm(1000);
    Unlock({0});
    frame(1);
    EXPECT_EQ(State("water"), 2);
    Event("mushroom");
    frame(400);  // xp and its fade, upgrade shown
    frame(700);  // upgrade's 600 frames and fade
    EXPECT_EQ(State("mushrooms"), 2);
    EXPECT_EQ(State("upgrade"), 2);
    EXPECT_EQ(State("final"), 0);  // rain never shown yet
    SetRaining(true);
    frame(50);
    EXPECT_EQ(State("rain"), 1);
    EXPECT_EQ(State("final"), 0);
    SetRaining(false);
    frame(30);  // the rain tip fades out over 30 frames
    EXPECT_EQ(State("final"), 0);
    frame(1);
    EXPECT_EQ(State("final"), 1);
    EXPECT_EQ(State("salt"), 0);
    frame(300);
    EXPECT_EQ(State("final"), 2);
}

TEST_F(TutorialTest, CameraTutorWhileSaltOrWaterRemains) {
    Begin();
    Script(scr_game::vnl_Script_tutorial_init);
    Event("node", 500, 600);
    TutStep(10);
    EXPECT_NEAR(TutNum("camera_alpha"), 10 * kFade, 1e-12);
    EXPECT_NEAR(TutNum("camera_frame"), 10 * 10.0 / 60, 1e-12);
    Event("food");  // water still to find
    TutStep(5);
    EXPECT_NEAR(TutNum("camera_alpha"), 15 * kFade, 1e-12);
    EXPECT_EQ(State("salt"), 2);
    Event("water");
    TutStep(3);
    EXPECT_NEAR(TutNum("camera_alpha"), 12 * kFade, 1e-12);
    // A missing member reads as 0.
    Builtin("variable_struct_remove", *Global("tut"), Text("camera_alpha"));
    TutStep();
    EXPECT_EQ(TutNum("camera_alpha"), 0);
}

class NearestTest : public ProgressionTest {
protected:
    double chunkW = 0;
    // Empties the five chunks around chunk 0 and returns chunk c's record.
    void ClearAround(int c0) {
        chunkW = Num(Var(Obj(Global("world")), "chunk_w"));
        for (int c = c0 - 2; c <= c0 + 2; ++c) {
            vnl::Local chunk = Script(scr_world::vnl_Script_world_get_chunk, c);
            SetIn(chunk.pObj, "foods", Builtin("array_create", 0));
            SetIn(chunk.pObj, "lakes", Builtin("array_create", 0));
        }
    }
    void AddFood(int c, double x, double y, bool collected = false) {
        vnl::Local chunk = Script(scr_world::vnl_Script_world_get_chunk, c);
        vnl::Local item = Struct({{"x", x}, {"y", y}});
        SetIn(item.pObj, "collected", vnl::Bool(collected));
        Builtin("array_push", *Var(chunk.pObj, "foods"), item);
    }
    void AddLake(int c, double x, double y, double w, double h, bool connected = false) {
        vnl::Local chunk = Script(scr_world::vnl_Script_world_get_chunk, c);
        vnl::Local lake = Struct({{"body_x", x}, {"body_y", y}, {"body_w", w}, {"body_h", h}});
        SetIn(lake.pObj, "connected", vnl::Bool(connected));
        Builtin("array_push", *Var(chunk.pObj, "lakes"), lake);
    }
    void Nearest(double x, double y) {
        Script(scr_game::vnl_Script_tutorial_init);
        Script(scr_game::vnl_Script_tutorial_show_nearest, x, y);
    }
};

TEST_F(NearestTest, TiesGoToTheLowerChunkCollectedAndConnectedAreSkipped) {
    Begin();
    ClearAround(0);
    const double x = chunkW * 0.5, y = 800;
    // Two salts at the same distance, in chunks -1 and 1; a nearer collected one.
    AddFood(1, x + 300, y);
    AddFood(-1, x - 300, y);
    AddFood(0, x + 10, y, true);
    // A nearer connected lake, and two lakes equally far in one chunk.
    AddLake(0, x, y, 20, 20, true);
    AddLake(2, x + 400, y - 10, 100, 20);
    AddLake(2, x - 600, y - 10, 100, 20);  // centre x - 550: 550 away
    AddLake(-2, x - 450, y - 10, 100, 20);  // centre x - 400: 400 away, same as chunk 2's first
    Nearest(x, y);
    EXPECT_EQ(Tip("salt", "x"), x - 300);
    EXPECT_EQ(Tip("salt", "y"), y - 56);
    EXPECT_EQ(Tip("water", "x"), x - 400);
    EXPECT_EQ(Tip("water", "y"), y - 10 - 56);  // the top middle of the water body
}

TEST_F(NearestTest, WithoutTargetsTheTipsSitAboveAndBelowThePoint) {
    Begin();
    ClearAround(3);
    const double x = chunkW * 3.5, y = 900;
    AddFood(3, x, y, true);
    AddLake(3, x, y, 10, 10, true);
    Nearest(x, y);
    EXPECT_EQ(Tip("salt", "x"), x);
    EXPECT_EQ(Tip("salt", "y"), y - 56);
    EXPECT_EQ(Tip("water", "x"), x);
    EXPECT_EQ(Tip("water", "y"), y + 56);
    // Eaten and drunk already: neither tip is shown.
    Script(scr_game::vnl_Script_tutorial_init);
    SetIn(Tut(), "ate", vnl::Bool(true));
    SetIn(Tut(), "drank", vnl::Bool(true));
    Script(scr_game::vnl_Script_tutorial_show_nearest, x, y);
    EXPECT_EQ(State("salt"), 0);
    EXPECT_EQ(State("water"), 0);
}

TEST_F(TutorialTest, InitTakesTheHandFramesThatExist) {
    Begin();
    std::vector<std::string> asked;
    {
        game_test::BuiltinScript script({"asset_get_index"}, [&](const std::string&, int32_t argc, RValue* args,
                                                                 RValue& result) {
            const std::string name = argc > 0 && RValue_Kind(&args[0]) == VALUE_STRING
                                         ? RefCountedString_Text(args[0].pRefString)
                                         : "";
            asked.push_back(name);
            const std::map<std::string, double> present = {
                {"tutor_gribi_1_00001", 201}, {"tutor_gribi_1_00002", 202}, {"tutor_gribi_1_00005", 205}};
            const auto it = present.find(name);
            RValue_SetReal(&result, it != present.end() ? it->second : -1);
            return true;
        });
        Script(scr_game::vnl_Script_tutorial_init);
    }
    ASSERT_EQ(asked.size(), 29u);
    EXPECT_EQ(asked[0], "CAMERA_TUTOR");
    EXPECT_EQ(asked[1], "tutor_gribi_1_00001");
    EXPECT_EQ(asked[28], "tutor_gribi_1_00028");
    const RValue* frames = Var(Tut(), "hand_frames");
    ASSERT_NE(frames, nullptr);
    std::vector<double> got;
    for (int i = 0; i < 3; ++i) got.push_back(N(vnl::Item(*frames, i)));
    EXPECT_EQ(N(Builtin("array_length", *frames)), 3);
    EXPECT_EQ(got, (std::vector<double>{201, 202, 205}));
    EXPECT_EQ(TutNum("camera_sprite"), -1);
    // Ten tips in order, each fresh.
    const RValue* order = Var(Tut(), "order");
    EXPECT_EQ(RefCountedString_Text(vnl::Item(*order, 0).pRefString), std::string("shoot"));
    EXPECT_EQ(N(Builtin("array_length", *order)), 10);
    EXPECT_EQ(RefCountedString_Text(vnl::Item(*order, 9).pRefString), std::string("final"));
    EXPECT_EQ(Tip("rain", "timer"), -1);
    EXPECT_EQ(Str(Var(TipObj("rain"), "anchor")), "world");
}

}  // namespace
