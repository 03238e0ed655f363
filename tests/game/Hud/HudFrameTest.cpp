// The game's own data file with graphics, as the runner starts it: a new
// game started from the title menu (new game, the first slot, the default
// name), and one frame read
// back with the top bar where its layout puts it.
#include <cstdlib>

#include "tests/game/Hud/HudFixture.h"
#include "tests/game/Hud/HudWindowClicks.h"

namespace {

using namespace hud_test;
using game_test::BuiltinRecorder;
using game_test::FrameInput;

double Num(const RValue* v) { return v != nullptr ? RValue_AsReal(v) : -1e300; }

class HudFrameTest : public game_test::GameTest {
protected:
    void TearDown() override {
        hooks::Reset();
        GameTest::TearDown();
    }
};

TEST_F(HudFrameTest, TopBarInAFrameOfTheGame) {
    wad_test::ConsoleCapture capture;
    GameHarness game(game_test::kGameDataFile, {.graphics = true, .saveArea = true});
    ASSERT_TRUE(game.Load()) << capture.Errors();
    // The forest controller is a stand-in without its camera yet: give it
    // the view the HUD reads.
    CInstance* forest = HudTest::Find(kObjForest);
    ASSERT_NE(forest, nullptr);
    for (const auto& [name, v] : {std::pair{"camera_view_x", 0.0}, {"camera_view_y", 0.0}, {"camera_width", 1920.0},
                                  {"camera_height", 1080.0}}) {
        RValue* slot = forest->FindOrAllocVariable(name);
        ASSERT_NE(slot, nullptr);
        vnl::Local value(v);
        RValue_Assign(slot, &value);
    }
    ASSERT_EQ(game.Step(2), 2);
    EXPECT_EQ(Num(Global("title_open")), 1);
    CInstance* hud = HudTest::Find(kObjHud);
    ASSERT_NE(hud, nullptr);
    // Clicks on HUD buttons through the window (the mapping is read back
    // from two mouse positions first).
    HudWindowClicks clicks(game, hud);
    ASSERT_TRUE(clicks.Mapped());
    auto click = [&](const char* method, int i) { clicks.Click(method, i); };
    click("hud_title_button_rect", 0);
    click("hud_slot_button_rect", 0);
    EXPECT_EQ(Num(hud->FindVariable("hud_slot_naming")), 0);
    FrameInput enter;
    enter.keysDown = {13};
    game.Input(enter);
    ASSERT_EQ(game.Step(1), 1);
    FrameInput enterUp;
    enterUp.keysUp = {13};
    game.Input(enterUp);
    ASSERT_EQ(game.Step(31), 31);
    EXPECT_EQ(Num(Global("title_open")), 0);
    EXPECT_EQ(Num(Global("title_alpha")), 0);

    BuiltinRecorder recorder({"draw_sprite_ext", "draw_text_transformed"});
    ASSERT_EQ(game.Step(1), 1);
    int w = 0, h = 0;
    const std::vector<uint8_t> rgba = GameHarness::ReadFrame(&w, &h);
    if (const char* keep = std::getenv("VN_HUD_FRAME_PNG")) GameHarness::SaveFrame(keep);
    ASSERT_GT(w, 0);
    // The frame's sprites at the layout's places, the counters' texts.
    std::vector<std::vector<double>> sprites;
    for (const game_test::BuiltinCall& c : recorder.Calls()) {
        if (c.name == "draw_sprite_ext") sprites.push_back({c.numbers[0], c.numbers[2], c.numbers[3]});
    }
    // (The world's sprites are drawn before them.)
    const double ox = Num(Global("ui_ox"));
    for (const std::vector<double>& want : {std::vector<double>{149, 378.7 + ox, -32},
                                            std::vector<double>{149, 1363.2 + ox, -32},
                                            std::vector<double>{153, -192 + ox, 0}}) {
        EXPECT_NE(std::find(sprites.begin(), sprites.end(), want), sprites.end()) << want[0] << " at " << want[1];
    }
    std::vector<std::string> texts;
    for (const game_test::BuiltinCall& c : recorder.Calls()) {
        if (c.name == "draw_text_transformed") texts.push_back(c.args[2]);
    }
    for (const std::string& want : std::vector<std::string>{"0", "cm", std::to_string(int(Num(Global("food"))))}) {
        EXPECT_NE(std::find(texts.begin(), texts.end(), want), texts.end()) << want;
    }
    // In the picture: the bar across the top is drawn.
    auto lit = [&](int x, int y) {
        const uint8_t* p = &rgba[(size_t(y) * size_t(w) + size_t(x)) * 4];
        return int(p[0]) + p[1] + p[2] > 24;
    };
    int bar = 0;
    for (int x = 0; x < w; x += 8) bar += lit(x, 2) ? 1 : 0;
    EXPECT_GT(bar, w / 8 * 9 / 10) << "the bar spans the top";
    EXPECT_EQ(capture.Errors(), "");
}

}  // namespace
