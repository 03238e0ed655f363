// The title, slot and pause screens in frames of the game's own data file,
// as the runner starts it: the title over the forest darkened at its edges,
// "new game" opening the slot screen, Escape in a game opening the pause
// menu with the stored volumes.
#include <cstdlib>

#include "tests/game/Hud/HudFixture.h"
#include "tests/game/Hud/HudWindowClicks.h"

// Named: the test programs build as one unit.
namespace hud_screens_frame_test {

using namespace hud_test;
using game_test::BuiltinRecorder;
using game_test::FrameInput;

double Num(const RValue* v) { return v != nullptr ? RValue_AsReal(v) : -1e300; }

class HudScreensFrameTest : public game_test::GameTest {
protected:
    void TearDown() override {
        hooks::Reset();
        GameTest::TearDown();
    }
};

struct Frame {
    std::vector<uint8_t> rgba;
    int w = 0, h = 0;
    // The mean of the three channels over a square of 9 x 9 pixels.
    double Level(int x, int y) const {
        double sum = 0;
        int n = 0;
        for (int dy = -4; dy <= 4; ++dy) {
            for (int dx = -4; dx <= 4; ++dx) {
                const int px = std::clamp(x + dx, 0, w - 1), py = std::clamp(y + dy, 0, h - 1);
                const uint8_t* p = &rgba[(size_t(py) * size_t(w) + size_t(px)) * 4];
                sum += (p[0] + p[1] + p[2]) / 3.0;
                ++n;
            }
        }
        return sum / n;
    }
};

Frame Read() {
    Frame f;
    f.rgba = GameHarness::ReadFrame(&f.w, &f.h);
    return f;
}

TEST_F(HudScreensFrameTest, TitleSlotsAndPauseInFramesOfTheGame) {
    wad_test::ConsoleCapture capture;
    GameHarness game(game_test::kGameDataFile, {.graphics = true, .saveArea = true});
    ASSERT_TRUE(game.Load()) << capture.Errors();
    CInstance* forest = HudTest::Find(kObjForest);
    ASSERT_NE(forest, nullptr);
    for (const auto& [name, v] : {std::pair{"camera_view_x", 0.0}, {"camera_view_y", 0.0}}) {
        RValue* slot = forest->FindOrAllocVariable(name);
        ASSERT_NE(slot, nullptr);
        if (RValue_Kind(slot) == VALUE_UNDEFINED) {
            vnl::Local value(v);
            RValue_Assign(slot, &value);
        }
    }
    CInstance* hud = HudTest::Find(kObjHud);
    ASSERT_NE(hud, nullptr);
    ASSERT_EQ(game.Step(2), 2);
    ASSERT_EQ(Num(Global("title_open")), 1);
    ASSERT_EQ(Num(Global("title_alpha")), 1);

    // The title: the menu's five items drawn, and the frame with the
    // vignette against the next one without it (its strength 0).
    BuiltinRecorder recorder({"draw_text_transformed", "draw_primitive_begin"});
    ASSERT_EQ(game.Step(1), 1);
    const Frame with = Read();
    if (const char* keep = std::getenv("VN_TITLE_PNG")) GameHarness::SaveFrame(keep);
    int primitives = 0;
    std::vector<std::string> texts;
    for (const game_test::BuiltinCall& c : recorder.Calls()) {
        if (c.name == "draw_primitive_begin") ++primitives;
        if (c.name == "draw_text_transformed") texts.push_back(c.args[2]);
    }
    EXPECT_GE(primitives, 27);
    for (const char* item : {"New Game", "Load Game", "Settings", "Credits", "Exit"}) {
        EXPECT_NE(std::find(texts.begin(), texts.end(), item), texts.end()) << item;
    }
    const RValue* visual = Global("visual");
    ASSERT_TRUE(visual != nullptr && RValue_Kind(visual) == VALUE_OBJECT);
    RValue* strength = visual->pObj->FindVariable("menu_vignette_strength");
    ASSERT_NE(strength, nullptr);
    const vnl::Local table(*strength);
    {
        vnl::Local zero(0.0);
        RValue_Assign(strength, &zero);
    }
    ASSERT_EQ(game.Step(1), 1);
    const Frame without = Read();
    RValue_Assign(strength, &table);
    ASSERT_GT(with.w, 0);
    ASSERT_EQ(with.w, without.w);
    // The left edge at about 0.4 of its light and less (the world moves
    // little between two frames); the clear middle unchanged. (The points
    // hold whether the frame shows the GUI whole or, as in this harness, its
    // top-left part at one GUI pixel a pixel.)
    const int h = with.h;
    for (const auto& [x, y] : {std::pair{6, h / 2}, {6, h * 3 / 4}, {6, h - 7}}) {
        EXPECT_LT(with.Level(x, y), without.Level(x, y) * 0.5 + 2) << x << "," << y;
        EXPECT_GT(without.Level(x, y), 8) << "a lit edge";
    }
    for (const auto& [x, y] : {std::pair{700, 420}, {720, 540}}) {
        EXPECT_NEAR(with.Level(x, y), without.Level(x, y), 6) << x << "," << y;
        EXPECT_GT(without.Level(x, y), 4) << "a lit middle";
    }

    // A click on "new game": the slot screen.
    // Clicks on HUD buttons through the window (the mapping is read back
    // from two mouse positions first).
    HudWindowClicks clicks(game, hud);
    ASSERT_TRUE(clicks.Mapped());
    auto click = [&](const char* method, int i) { clicks.Click(method, i); };
    click("hud_title_button_rect", 0);
    recorder.Clear();
    ASSERT_EQ(game.Step(1), 1);
    texts.clear();
    for (const game_test::BuiltinCall& c : recorder.Calls()) {
        if (c.name == "draw_text_transformed") texts.push_back(c.args[2]);
    }
    if (const char* keep = std::getenv("VN_SLOTS_PNG")) GameHarness::SaveFrame(keep);
    EXPECT_NE(std::find(texts.begin(), texts.end(), "CHOOSE A SLOT"), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Slot 1  -  Empty"), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Back"), texts.end());
    EXPECT_EQ(std::find(texts.begin(), texts.end(), "New Game"), texts.end());

    // Slot 1, the default name, Enter: the game starts; the title fades.
    click("hud_slot_button_rect", 0);
    ASSERT_EQ(Num(hud->FindVariable("hud_slot_naming")), 0);
    FrameInput enter;
    enter.keysDown = {13};
    game.Input(enter);
    ASSERT_EQ(game.Step(1), 1);
    FrameInput enterUp;
    enterUp.keysUp = {13};
    game.Input(enterUp);
    ASSERT_EQ(game.Step(31), 31);
    ASSERT_EQ(Num(Global("title_open")), 0);

    // Escape: the pause menu with the stored volumes.
    RValue* sfx = g_GlobalObject->FindVariable("volume_sfx");
    RValue* music = g_GlobalObject->FindVariable("volume_music");
    ASSERT_NE(sfx, nullptr);
    ASSERT_NE(music, nullptr);
    const std::string sfxText = std::to_string(int(std::lround(RValue_AsReal(sfx) * 100))) + "%";
    const std::string musicText = std::to_string(int(std::lround(RValue_AsReal(music) * 100))) + "%";
    FrameInput escape;
    escape.keysDown = {27};
    game.Input(escape);
    ASSERT_EQ(game.Step(1), 1);
    FrameInput escapeUp;
    escapeUp.keysUp = {27};
    game.Input(escapeUp);
    recorder.Clear();
    ASSERT_EQ(game.Step(1), 1);
    EXPECT_EQ(Num(Global("pause_open")), 1);
    if (const char* keep = std::getenv("VN_PAUSE_PNG")) GameHarness::SaveFrame(keep);
    texts.clear();
    for (const game_test::BuiltinCall& c : recorder.Calls()) {
        if (c.name == "draw_text_transformed") texts.push_back(c.args[2]);
    }
    for (const std::string& want : {std::string("SFX"), std::string("MUSIC"), sfxText, musicText, std::string("RESUME"),
                                    std::string("MAIN MENU")}) {
        EXPECT_NE(std::find(texts.begin(), texts.end(), want), texts.end()) << want;
    }
    EXPECT_EQ(capture.Errors(), "");
}

}  // namespace hud_screens_frame_test
