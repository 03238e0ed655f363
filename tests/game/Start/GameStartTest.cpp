// obj_game in a fixture room: its Create builds the game state through
// game_init, its Step runs game_step and the other per-frame scripts; and
// the game-wide utilities of scr_game.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <string>

#include "game/scr_game/scr_game.h"
#include "runner/Code/RefString.h"
#include "runner/Object/EngineGlobals.h"
#include "tests/game/GameHarness.h"
#include "tests/support/ChildProcess.h"

namespace {

using game_test::GameHarness;
using game_test::Text;

constexpr int kObjGame = 1;

class GameStartTest : public game_test::GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        game = std::make_unique<GameHarness>(std::vector<game_test::Placed>{{kObjGame}});
        ASSERT_TRUE(game->Load()) << capture.Errors();
    }
    void TearDown() override {
        EXPECT_EQ(capture.Errors().find("ERROR"), std::string::npos) << capture.Errors();
        game.reset();
        GameTest::TearDown();
    }
    CInstance* Self() { return reinterpret_cast<CInstance*>(g_GlobalObject); }
    static double Number(const char* name) {
        const RValue* v = Global(name);
        return v != nullptr && (RValue_Kind(v) == VALUE_NUMBER || RValue_Kind(v) == VALUE_BOOL) ? v->val : -1e300;
    }
    static void SetNumber(const char* name, double d) {
        RValue* v = const_cast<RValue*>(Global(name));
        ASSERT_NE(v, nullptr) << name;
        RValue_FreeIfCounted(v);
        RValue_SetReal(v, d);
    }
    static void SetVisual(const char* key, double d) {
        RValue* v = Global("visual")->pObj->FindVariable(key);
        ASSERT_NE(v, nullptr) << key;
        v->val = d;
    }
    static std::string TextOf(const RValue& v) {
        return RValue_Kind(&v) == VALUE_STRING ? RefCountedString_Text(v.pRefString) : "<not a string>";
    }
    template <class... A>
    vnl::Local Call(CompiledScriptFn fn, A&&... a) {
        return vnl::CallScript(Self(), Self(), fn, std::forward<A>(a)...);
    }
    static double RainPoints() {
        const RValue* stats = Global("tasks")->pObj->FindVariable("stats");
        const RValue* rain = stats->pObj->FindVariable("rain_points");
        return rain != nullptr ? rain->val : 0;
    }

    wad_test::ConsoleCapture capture;
    std::unique_ptr<GameHarness> game;
};

// The harness has no graphics here, so the data file's shaders are not
// compiled and every uniform handle is -1, a missing uniform's (the shader
// tests take them with graphics).
TEST_F(GameStartTest, CreateSetsEveryGlobalOfTheStartTable) {
    struct Number_ {
        const char* name;
        double value;
        int kind;
    };
    for (const Number_& g : {
             Number_{"start_x", 0, VALUE_NUMBER}, {"food", 50, VALUE_NUMBER}, {"water_free", 80, VALUE_NUMBER},
             {"water_infinite", 0, VALUE_BOOL}, {"water_dip", 0, VALUE_NUMBER}, {"water_dip_hold", 0, VALUE_NUMBER},
             {"cave_burst_pending", 0, VALUE_BOOL}, {"right_click_used", 0, VALUE_BOOL},
             {"mycelium_length_px", 0, VALUE_NUMBER}, {"mycelium_points_awarded", 0, VALUE_NUMBER},
             {"menu_open", 0, VALUE_BOOL}, {"debug_open", 0, VALUE_BOOL}, {"pause_open", 0, VALUE_BOOL},
             {"intro_active", 1, VALUE_BOOL}, {"title_open", 1, VALUE_BOOL}, {"title_alpha", 1, VALUE_NUMBER},
             {"bw_mode", 0, VALUE_BOOL}, {"units_imperial", 0, VALUE_BOOL}, {"hud_hidden", 0, VALUE_BOOL},
             {"bw_gain_handle", -1, VALUE_NUMBER}, {"bw_bright_handle", -1, VALUE_NUMBER},
             {"glow_blur_step_handle", -1, VALUE_NUMBER}, {"bw_glow_near", -1, VALUE_NUMBER},
             {"bw_glow_far", -1, VALUE_NUMBER}, {"food_glow_seed", -1, VALUE_NUMBER},
             {"food_glow_blur", -1, VALUE_NUMBER}, {"gui_surface", -1, VALUE_NUMBER},
             {"cheat_timer", 0, VALUE_NUMBER}, {"wind_timer", 420, VALUE_NUMBER},
             {"cam_box_x1", -1600, VALUE_NUMBER}, {"cam_box_x2", 1600, VALUE_NUMBER}, {"cam_box_y1", 0, VALUE_NUMBER},
             {"cam_box_y2", 1080, VALUE_NUMBER}, {"upgrade_points", 0, VALUE_NUMBER}}) {
        const RValue* v = Global(g.name);
        ASSERT_NE(v, nullptr) << g.name;
        EXPECT_EQ(RValue_Kind(v), g.kind) << g.name;
        EXPECT_EQ(v->val, g.value) << g.name;
    }
    for (const char* array : {"water_sources", "animal_markers", "cave_popups"}) {
        ASSERT_NE(Global(array), nullptr) << array;
        EXPECT_EQ(RValue_Kind(Global(array)), VALUE_ARRAY) << array;
    }
    for (const char* table : {"cave_perks", "cave_flash", "cave_taken", "cave_wrap", "balance", "visual", "worldgen",
                              "world", "weather", "tasks"}) {
        ASSERT_NE(Global(table), nullptr) << table;
        EXPECT_EQ(RValue_Kind(Global(table)), VALUE_OBJECT) << table;
    }
    EXPECT_NE(Global("cave_perks")->pObj, Global("cave_taken")->pObj) << "each a struct of its own";
    EXPECT_EQ(TextOf(*Global("cheat_text")), "");
    EXPECT_TRUE(Number("wind_dir") == -1 || Number("wind_dir") == 1) << Number("wind_dir");
    EXPECT_GE(Number("wind_speed"), 1);
    EXPECT_LE(Number("wind_speed"), 3);
    EXPECT_EQ(Number("wind_speed"), static_cast<int>(Number("wind_speed")));
    EXPECT_EQ(Global("world")->pObj->FindVariable("start_x")->val, 0);
}

// A units_imperial made before game_init keeps its value; the wind's bounds
// are cut towards zero before they are drawn from.
TEST_F(GameStartTest, GameInitKeepsUnitsImperialAndTruncatesTheWindBounds) {
    RValue_SetBool(const_cast<RValue*>(Global("units_imperial")), true);
    Call(scr_game::vnl_Script_game_init);
    EXPECT_EQ(RValue_Kind(Global("units_imperial")), VALUE_BOOL);
    EXPECT_EQ(Number("units_imperial"), 1);

    // game_init built a new visual table; its bounds -1.5 (cut to -1) are
    // rolled again when the timer runs out.
    SetVisual("wind_min_strength", -1.5);
    SetVisual("wind_max_strength", -1.5);
    SetNumber("wind_timer", 1);
    Call(scr_game::vnl_Script_game_step);
    EXPECT_EQ(Number("wind_speed"), -1);
}

// The wind changes in the N-th frame: the timer is counted down first.
TEST_F(GameStartTest, WindChangesOnTheNthFrame) {
    SetVisual("wind_change_interval", 7);
    SetVisual("wind_min_strength", 9);
    SetVisual("wind_max_strength", 9);
    SetNumber("wind_timer", 3);
    EXPECT_EQ(game->Step(2), 2);
    EXPECT_EQ(Number("wind_timer"), 1);
    EXPECT_NE(Number("wind_speed"), 9);
    EXPECT_EQ(game->Step(1), 1);
    EXPECT_EQ(Number("wind_timer"), 7);
    EXPECT_EQ(Number("wind_speed"), 9);
    EXPECT_EQ(game->Step(6), 6);
    EXPECT_EQ(Number("wind_timer"), 1);
}

// Upgrade points for length: one per 1000 cm (3200 px), each paid once, the
// rain statistic growing only while it rains.
TEST_F(GameStartTest, GameStepPaysLengthPointsOnce) {
    struct Frame {
        double lengthPx;
        bool raining;
        double points, awarded, rain;
    };
    const Frame frames[] = {
        {3199, true, 0, 0, 0},    // within the first step: nothing
        {3200, false, 1, 1, 0},   // a step while it is dry
        {3200, true, 1, 1, 0},    // the same length pays nothing again
        {13000, true, 4, 4, 3},   // three steps in one frame, in the rain
        {12000, true, 4, 4, 3},   // a shorter length takes nothing back
        {16000, false, 5, 5, 3},  // dry again
    };
    for (const Frame& f : frames) {
        SetNumber("mycelium_length_px", f.lengthPx);
        // Held rain or a long dry gap, so the weather's own step keeps it.
        RValue_FromReal(Global("weather")->pObj->FindVariable("phase"), f.raining ? 2 : 0);
        RValue_FromReal(Global("weather")->pObj->FindVariable("timer"), 100000);
        RValue_FromReal(Global("weather")->pObj->FindVariable("intensity"), f.raining ? 1 : 0);
        EXPECT_EQ(game->Step(1), 1);
        EXPECT_EQ(Number("upgrade_points"), f.points) << f.lengthPx;
        EXPECT_EQ(Number("mycelium_points_awarded"), f.awarded) << f.lengthPx;
        EXPECT_EQ(RainPoints(), f.rain) << f.lengthPx;
    }
}

TEST_F(GameStartTest, LengthsAndUnits) {
    struct Case {
        double cm;
        bool imperial;
        const char* text;
    };
    for (const Case& c : {Case{1234.4, false, "1234 cm"}, Case{1234.4, true, "486 in"}, Case{0, false, "0 cm"}}) {
        RValue_SetBool(const_cast<RValue*>(Global("units_imperial")), c.imperial);
        EXPECT_EQ(TextOf(Call(scr_game::vnl_Script_length_text, c.cm)), c.text) << c.cm;
    }
    RValue* perCm = Global("balance")->pObj->FindVariable("pixels_per_cm");
    for (double ppcm : {3.2, 0.0, -2.0}) {
        perCm->val = ppcm;
        EXPECT_DOUBLE_EQ(Call(scr_game::vnl_Script_pixels_to_cm, 32).val, ppcm > 0 ? 10 : 3200) << ppcm;
    }
    perCm->val = 3.2;
    Call(scr_game::vnl_Script_mycelium_add_length, 64);
    Call(scr_game::vnl_Script_mycelium_add_length, -50);
    EXPECT_EQ(Number("mycelium_length_px"), 64);
    EXPECT_DOUBLE_EQ(Call(scr_game::vnl_Script_mycelium_cm).val, 20);
}

TEST_F(GameStartTest, FoodSpendRefusesOnlyWhatIsNotHeld) {
    vnl::Local refused = Call(scr_game::vnl_Script_food_spend, 51);
    EXPECT_FALSE(vnl::Truth(refused));
    EXPECT_EQ(Number("food"), 50);
    vnl::Local spent = Call(scr_game::vnl_Script_food_spend, 50);
    EXPECT_TRUE(vnl::Truth(spent));
    EXPECT_EQ(Number("food"), 0);
    Call(scr_game::vnl_Script_food_add, 2.5);
    EXPECT_EQ(Number("food"), 2.5);
}

TEST_F(GameStartTest, UiBlockingWhileAnyFlagHolds) {
    const char* flags[] = {"menu_open", "debug_open", "pause_open", "logo_open", "intro_active", "title_open"};
    EXPECT_TRUE(vnl::Truth(Call(scr_game::vnl_Script_ui_blocking))) << "the title and intro of a new game";
    for (const char* f : flags) RValue_SetBool(const_cast<RValue*>(Global(f)), false);
    EXPECT_FALSE(vnl::Truth(Call(scr_game::vnl_Script_ui_blocking)));
    for (const char* f : flags) {
        SetNumber(f, 0.6);  // read as a truth value
        EXPECT_TRUE(vnl::Truth(Call(scr_game::vnl_Script_ui_blocking))) << f;
        SetNumber(f, 0.4);
        EXPECT_FALSE(vnl::Truth(Call(scr_game::vnl_Script_ui_blocking))) << f;
    }
}

// The flash shows for exactly 150 frames of obj_game's Step.
TEST_F(GameStartTest, FlashCountsDownOverItsFrames) {
    Text message("cheat!");
    Call(scr_game::vnl_Script_cheat_flash, message);
    EXPECT_EQ(TextOf(*Global("cheat_text")), "cheat!");
    EXPECT_EQ(game->Step(149), 149);
    EXPECT_EQ(Number("cheat_timer"), 1);
    EXPECT_EQ(game->Step(1), 1);
    EXPECT_EQ(Number("cheat_timer"), 0);
    EXPECT_EQ(game->Step(1), 1);
    EXPECT_EQ(Number("cheat_timer"), 0);
}

// The global code binds the asset's functions as methods of the global
// struct; ten frames of the whole Step run cleanly.
TEST_F(GameStartTest, BindingsAndTenFrames) {
    for (const char* name : {"game_init", "game_step", "cheats_step", "cheat_flash", "ui_blocking", "pixels_to_cm",
                             "length_text", "mycelium_cm", "mycelium_add_length", "food_add", "food_spend",
                             "steam_step"}) {
        const RValue* bound = Global(name);
        ASSERT_NE(bound, nullptr) << name;
        EXPECT_EQ(RValue_Kind(bound), VALUE_OBJECT) << name;
    }
    EXPECT_EQ(game->Step(10), 10);
    EXPECT_EQ(g_FrameCounter, 10);
    EXPECT_EQ(Number("wind_timer"), 410);
}

}  // namespace

namespace {

// The real runner started headless on the game's own data file: it loads the
// compiled game, starts the room (headless runs the Create events of its five
// instances, obj_game's game_init among them, and no frames) and shuts down
// cleanly, the string constants released at exit after the runner's
// shut-down.
TEST(GameStartRunnerTest, VantorineStartsOnTheGamesDataFileAndEndsCleanly) {
    game_test::TempFolder folder;
    ASSERT_FALSE(folder.Path().empty());
    const ChildProcessResult r = RunChildProcess("cd '" + folder.Path() + "' && LOCALAPPDATA='" + folder.Path() +
                                                 "' SDL_VIDEODRIVER=offscreen timeout -s TERM 20 '" VN_RUNNER_EXE
                                                 "' -headless -game '" VN_GAME_DATA_FILE "' 2>&1");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("Entering main loop.\n"), std::string::npos) << r.output;
    for (const char* bad : {"ERROR", "Error", "Unable to find function", "not set before reading", "not built yet"}) {
        EXPECT_EQ(r.output.find(bad), std::string::npos) << bad << "\n" << r.output;
    }
}

// The real runner started where the environment names an X display that
// nothing serves (a stale DISPLAY): it asks again for about a second, then
// runs without a window and says why in its log, rather than in silence.
TEST(GameStartRunnerTest, ANamedDisplayThatDoesNotAnswerIsReportedAndTheGameRunsWithoutAWindow) {
    game_test::TempFolder folder;
    ASSERT_FALSE(folder.Path().empty());
    // A display number no server listens on (Xlib tries the abstract socket,
    // then the file).
    std::string sockets;
    {
        std::ifstream in("/proc/net/unix");
        sockets.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    int display = 5000 + int(getpid() % 1000);
    while (sockets.find("/tmp/.X11-unix/X" + std::to_string(display) + "\n") != std::string::npos ||
           std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(display)))
        ++display;
    const std::string name = ":" + std::to_string(display);
    const auto start = std::chrono::steady_clock::now();
    const ChildProcessResult r =
        RunChildProcess("cd '" + folder.Path() + "' && env -u SDL_VIDEODRIVER -u WAYLAND_DISPLAY DISPLAY=" + name +
                        " LOCALAPPDATA='" + folder.Path() + "' XDG_DATA_HOME='" + folder.Path() +
                        "' timeout -s TERM 20 '" VN_RUNNER_EXE "' -headless -noaudio -game '" VN_GAME_DATA_FILE
                        "' 2>&1");
    // Ten tries 100 ms apart before it gave up (a slower machine only adds).
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("Running without a window: the display " + name + " could not be opened\n"),
              std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("Entering main loop.\n"), std::string::npos) << r.output;
}

// A save killed while its file was written leaves a temporary file in the
// save area; the next start of the real runner removes it and keeps the
// slot's files.
TEST(GameStartRunnerTest, TemporaryFilesOfAKilledSaveGoAtStart) {
    game_test::TempFolder folder;
    ASSERT_FALSE(folder.Path().empty());
    const std::string area = folder.Path() + "/Vantorine/";
    ASSERT_TRUE(std::filesystem::create_directories(area));
    const std::string stale = area + ".2147483600.1.tmp";  // a pid no process has
    std::ofstream(stale) << "{\"version\":1.0";
    std::ofstream(area + "save_1.json") << "{}";
    const ChildProcessResult r = RunChildProcess("cd '" + folder.Path() + "' && LOCALAPPDATA='" + folder.Path() +
                                                 "' XDG_DATA_HOME='" + folder.Path() +
                                                 "' SDL_VIDEODRIVER=offscreen timeout -s TERM 20 '" VN_RUNNER_EXE
                                                 "' -headless -game '" VN_GAME_DATA_FILE "' 2>&1");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_FALSE(std::filesystem::exists(stale)) << r.output;
    EXPECT_TRUE(std::filesystem::exists(area + "save_1.json"));
}

}  // namespace

namespace {

// The order of game_init's steps, seen at the builtin boundary: at every
// builtin the steps call, the recorder notes which of the globals that each
// step makes exist by then. Each global first appears after the step before
// it made its own, so the groups of first appearances give the order:
// randomise first, then the eleven initialisers, the start table (start_x),
// world_init, the wind, weather_init and the camera box. display_init,
// logo_init and save_init set their globals after their last builtin, so
// theirs first show together with the next step's: upgrades_init's globals
// (the tree first, then the points) show with logo_glyphs, and save_slot with
// start_x, before the table's food reads the balance. Any two neighbouring
// steps swapped change the groups.
TEST(GameInitOrderTest, StepsRunInTheirFixedOrder) {
    struct Fixture : game_test::GameTest {
        void TestBody() override {}
        using GameTest::SetUp;
        using GameTest::TearDown;
    } fixture;
    fixture.SetUp();
    {
        wad_test::ConsoleCapture capture;
        GameHarness game({});  // no obj_game: game_init has not run
        ASSERT_TRUE(game.Load()) << capture.Errors();
        const std::vector<const char*> made = {
            "balance",   "visual",    "worldgen", "locale_table", "display_sizes", "upgrade_levels", "upgrade_points", "logo_glyphs",
            "tut",       "tasks",     "save_slot", "start_x",     "world",         "wind_dir",       "weather",
            "cam_box_x1"};
        for (const char* g : made) ASSERT_EQ(g_GlobalObject->FindVariable(g), nullptr) << g;
        std::vector<std::string> first;  // the first call's name
        std::vector<std::vector<bool>> seen;
        game_test::BuiltinRecorder recorder({"randomise", "@@NewVNLObject@@", "variable_struct_get",
                                             "variable_global_exists", "choose", "irandom_range"});
        recorder.onCall = [&](const game_test::BuiltinCall& c) {
            if (first.empty()) first.push_back(c.name);
            std::vector<bool> now;
            for (const char* g : made) now.push_back(g_GlobalObject->FindVariable(g) != nullptr);
            seen.push_back(now);
        };
        CInstance* self = reinterpret_cast<CInstance*>(g_GlobalObject);
        vnl::CallScript(self, self, scr_game::vnl_Script_game_init);
        std::vector<bool> end;
        for (const char* g : made) end.push_back(g_GlobalObject->FindVariable(g) != nullptr);
        seen.push_back(end);
        ASSERT_FALSE(first.empty());
        EXPECT_EQ(first[0], "randomise");
        EXPECT_EQ(seen[0], std::vector<bool>(made.size(), false)) << "randomise before every initialiser";
        // Groups of globals by the call at which they first exist.
        std::vector<std::vector<std::string>> groups;
        std::vector<bool> shown(made.size(), false);
        for (const std::vector<bool>& now : seen) {
            std::vector<std::string> group;
            for (size_t g = 0; g < made.size(); ++g) {
                if (now[g] && !shown[g]) group.push_back(made[g]), shown[g] = true;
                if (!now[g] && shown[g]) ADD_FAILURE() << made[g] << " went away";
            }
            if (!group.empty()) groups.push_back(group);
        }
        const std::vector<std::vector<std::string>> want = {
            // upgrades_init sets upgrade_points before its first recorded call.
            {"balance"}, {"visual"}, {"worldgen"}, {"locale_table"}, {"display_sizes", "upgrade_points"},
            {"upgrade_levels"}, {"logo_glyphs"}, {"tut"}, {"tasks"}, {"save_slot", "start_x"},
            {"world"}, {"wind_dir"}, {"weather"}, {"cam_box_x1"}};
        EXPECT_EQ(groups, want);
    }
    fixture.TearDown();
}

}  // namespace
