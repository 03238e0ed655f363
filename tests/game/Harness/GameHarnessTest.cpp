// The game harness itself: the fixture room holds the instances asked for,
// frames step on the harness clock, and each harness starts from the fixed
// seed in a temporary folder of its own that goes with it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <filesystem>
#include <utility>
#include <vector>

#include "game/Game.h"
#include "game/scr_life/scr_life.h"
#include "game/scr_skilltree/scr_skilltree.h"
#include "runner/Object/EngineGlobals.h"
#include "runner/Object/Instance.h"
#include "runner/Room/Room.h"
#include "runner/Run/FrameTick.h"
#include "runner/Variable/BuiltinVariables.h"
#include "tests/game/GameHarness.h"
#include "tests/support/BuiltinCalls.h"
#include "tests/support/Values.h"

namespace {

using game_test::GameHarness;

constexpr int kObjHud = 2;
constexpr int kObjLife = 3;

class GameHarnessTest : public game_test::GameTest {};

TEST_F(GameHarnessTest, FixtureRoomHoldsTheChosenInstancesAndSteps) {
    wad_test::ConsoleCapture capture;
    std::string folder;
    {
        GameHarness game({{kObjLife, 40, 8}, {kObjHud, 100, 50}});
        ASSERT_TRUE(game.Load()) << capture.Errors();
        folder = game.Folder();
        EXPECT_TRUE(std::filesystem::is_directory(folder + "/save"));
        EXPECT_EQ(Random_GetSeed(), GameHarness::kSeed);
        ASSERT_NE(g_RunRoom, nullptr);
        std::vector<std::pair<int, std::pair<float, float>>> placed;
        for (const CInstance* i = g_RunRoom->active.first; i != nullptr; i = i->roomNext)
            placed.push_back({i->objectIndex, {i->x, i->y}});
        std::sort(placed.begin(), placed.end());
        const std::vector<std::pair<int, std::pair<float, float>>> want = {{kObjHud, {100.0f, 50.0f}},
                                                                          {kObjLife, {40.0f, 8.0f}}};
        EXPECT_EQ(placed, want);
        EXPECT_EQ(game.Step(3), 3);
        EXPECT_EQ(g_FrameCounter, 3);
    }
    EXPECT_FALSE(std::filesystem::exists(folder)) << "the temporary folder goes with the harness";
}

// The game's own data file, loaded as the build wrote it: its code rows are
// the compiled game's (every script at its row, the global code list, every
// event of objects 0-4 tied to its compiled function), its room starts with
// obj_game first (its Create ran game_init) and ten frames run cleanly.
TEST_F(GameHarnessTest, GameDataFileIsBoundToTheCompiledGameAndRunsTenFrames) {
    wad_test::ConsoleCapture capture;
    GameHarness game(game_test::kGameDataFile, {.graphics = true});
    ASSERT_TRUE(game.Load()) << capture.Errors();
    std::string problems;
    EXPECT_TRUE(Game_Tables().Check(Wad_Image(), Wad_ImageSize(), &problems)) << problems;
    EXPECT_EQ(problems, "");
    ASSERT_NE(g_RunRoom, nullptr);
    std::vector<int> objects;
    for (const CInstance* i = g_RunRoom->active.first; i != nullptr; i = i->roomNext) objects.push_back(i->objectIndex);
    std::sort(objects.begin(), objects.end());
    EXPECT_EQ(objects, (std::vector<int>{0, 1, 2, 3, 4}));
    ASSERT_NE(Global("wind_timer"), nullptr) << "obj_game's Create ran game_init";
    EXPECT_EQ(Global("wind_timer")->val, 420);
    EXPECT_EQ(game.Step(10), 10);
    EXPECT_EQ(Global("wind_timer")->val, 410);
    // The frame as the window shows it, read back as a PNG of the window's
    // size (VN_GAME_FRAME_PNG, when set, keeps a copy to look at).
    const std::string frame = game.Folder() + "/frame.png";
    ASSERT_TRUE(GameHarness::SaveFrame(frame));
    std::ifstream png(frame, std::ios::binary);
    unsigned char header[24] = {};
    png.read(reinterpret_cast<char*>(header), sizeof header);
    EXPECT_EQ(std::memcmp(header, "\x89PNG", 4), 0);
    const auto be32 = [&](int at) { return header[at] << 24 | header[at + 1] << 16 | header[at + 2] << 8 | header[at + 3]; };
    // The back buffer's size as the display settings chose it (fullscreen by
    // default: the offscreen display's width).
    EXPECT_GT(be32(16), 0);
    EXPECT_GT(be32(20), 0);
    if (const char* keep = std::getenv("VN_GAME_FRAME_PNG")) std::filesystem::copy_file(frame, keep, std::filesystem::copy_options::overwrite_existing);
    for (const char* bad : {"ERROR", "Error", "not built yet", "Invalid shader"})
        EXPECT_EQ(capture.Errors().find(bad), std::string::npos) << bad << "\n" << capture.Errors();
}

// With graphics the mouse's room position goes through view 0's camera as
// the runner's does: a window step of 200 pixels is the camera's view
// width over its port width in the room, not 200 room pixels.
TEST_F(GameHarnessTest, MouseRoomPositionGoesThroughTheViewsCamera) {
    wad_test::ConsoleCapture capture;
    GameHarness game(game_test::kGameDataFile, {.graphics = true});
    ASSERT_TRUE(game.Load()) << capture.Errors();
    EXPECT_EQ(game.Step(10), 10);
    const auto read = [](const char* name, int index) {
        vnl::Local r;
        Variable_BuiltIn_Get(Self(), Variable_BuiltIn_Find(name), index, &r);
        return vnl::Real(r);
    };
    double x[2] = {}, y[2] = {};
    for (int i = 0; i < 2; ++i) {
        game_test::FrameInput move;
        move.mouse = {{100 + 200 * i, 100 + 200 * i}};
        game.Input(move);
        EXPECT_EQ(game.Step(1), 1);
        x[i] = read("mouse_x", kArrayIndexWhole);
        y[i] = read("mouse_y", kArrayIndexWhole);
    }
    const vnl::Local cam = read("view_camera", 0);
    const double viewW = Builtin("camera_get_view_width", {cam}).val, viewH = Builtin("camera_get_view_height", {cam}).val;
    const double portW = read("view_wport", 0), portH = read("view_hport", 0);
    ASSERT_GT(portW, 0);
    ASSERT_GT(portH, 0);
    ASSERT_NE(viewW, portW) << "a fixture where the view scales";
    EXPECT_NEAR((x[1] - x[0]) / 200, viewW / portW, 0.02);
    EXPECT_NEAR((y[1] - y[0]) / 200, viewH / portH, 0.02);
}

// Two games one after the other in one test start over the image the first
// read: the room's instance records were patched by the first start (their
// code fields became code-table entries) and must not be patched again, or
// each instance runs an unrelated compiled script as its creation code.
TEST_F(GameHarnessTest, ASecondGameOverTheKeptImageStartsItsRoomWithoutCreationCode) {
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        GameHarness game(game_test::kGameDataFile, {.graphics = true});
        ASSERT_TRUE(game.Load());
        ASSERT_NE(g_RunRoom, nullptr);
        int instances = 0;
        for (const CInstance* i = g_RunRoom->active.first; i != nullptr; i = i->roomNext, ++instances) {
            EXPECT_EQ(i->creationCode, nullptr) << "instance " << i->id;
            EXPECT_EQ(i->preCreateCode, nullptr) << "instance " << i->id;
        }
        EXPECT_EQ(instances, 5);
    }
}

// Two games one after the other in one process behave as two processes: the
// tables a function fills on its first call are made again for the second
// game (the upgrade tree's icon boxes, which a kept first-run mark would
// leave undefined).
TEST_F(GameHarnessTest, ASecondGameMakesItsFunctionsFirstRunTablesAgain) {
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        GameHarness game(game_test::kGameDataFile);
        ASSERT_TRUE(game.Load());
        const vnl::Local box = Script(scr_skilltree::icons::vnl_Script_tree_icon_box, scr_life::kSprSpore);
        ASSERT_EQ(RValue_Kind(&box), VALUE_ARRAY);
        EXPECT_EQ(box.pRefArray->length, 4);
    }
}

// An error no script catches ends the harness's game as it ends the program:
// the report, status 1, and no frame after it.
TEST_F(GameHarnessTest, AnUnhandledErrorEndsTheGameWithStatusOne) {
    wad_test::ConsoleCapture capture;
    GameHarness game({}, {.errorsThrow = true});
    ASSERT_TRUE(game.Load());
    ASSERT_TRUE(g_ScriptsLoaded);
    game.Frames().ExpectUnhandled();
    // A step whose draw raises outside any try, as an event would.
    game.Frames().SetDraw([] { Error_Raise("raised on purpose"); });
    EXPECT_EQ(game.Step(5), 0);
    ASSERT_TRUE(game.Frames().Unhandled());
    EXPECT_EQ(game.Frames().UnhandledStatus(), 1);
    EXPECT_NE(game.Frames().UnhandledReport().find(std::string(92, '#') + "\n"), std::string::npos);
    EXPECT_NE(game.Frames().UnhandledReport().find("raised on purpose"), std::string::npos);
    EXPECT_FALSE(g_Running);
    EXPECT_EQ(game.Step(1), 0);
}

TEST_F(GameHarnessTest, EmptyRoomLoadsAndSteps) {
    wad_test::ConsoleCapture capture;
    GameHarness game({});
    ASSERT_TRUE(game.Load()) << capture.Errors();
    ASSERT_NE(g_RunRoom, nullptr);
    EXPECT_EQ(g_RunRoom->active.first, nullptr);
    EXPECT_EQ(game.Step(2), 2);
}

}  // namespace

namespace {

using game_test::BuiltinRecorder;
using game_test::FrameInput;

class GameHarnessInputTest : public game_test::GameTest {};

// Input given for a frame reaches the runner at that frame's start, not
// before, and what was pressed is pressed for that one frame only.
TEST_F(GameHarnessInputTest, InputReachesTheRunnerAtTheFrameStart) {
    wad_test::ConsoleCapture capture;
    GameHarness game({});
    ASSERT_TRUE(game.Load()) << capture.Errors();
    constexpr int kKeyA = 65;
    FrameInput in;
    in.mouse = {{100, 50}};
    in.press = {1};
    in.wheel = 1;
    in.keysDown = {kKeyA};
    in.text = "hi";
    game.Input(in);
    EXPECT_FALSE(IO_Key_Down(kKeyA)) << "nothing before the frame starts";
    ASSERT_EQ(game.Step(1), 1);
    EXPECT_TRUE(IO_Key_Pressed(kKeyA));
    EXPECT_TRUE(IO_Key_Down(kKeyA));
    EXPECT_TRUE(IO_Button_Pressed(1, 0));
    EXPECT_TRUE(IO_Wheel_Up(0));
    EXPECT_EQ(IO_GetMouseX(), 100);
    EXPECT_EQ(IO_GetMouseY(), 50);
    char typed[16] = {};
    IO_GetKeyboardString(typed, sizeof typed);
    EXPECT_STREQ(typed, "hi");

    ASSERT_EQ(game.Step(1), 1);
    EXPECT_FALSE(IO_Key_Pressed(kKeyA)) << "pressed for one frame";
    EXPECT_TRUE(IO_Key_Down(kKeyA)) << "held until released";
    EXPECT_FALSE(IO_Button_Pressed(1, 0));
    EXPECT_TRUE(IO_Button_Down(1, 0));
    EXPECT_FALSE(IO_Wheel_Up(0));

    FrameInput up;
    up.keysUp = {kKeyA};
    up.release = {1};
    game.Input(up);
    ASSERT_EQ(game.Step(1), 1);
    EXPECT_TRUE(IO_Key_Released(kKeyA));
    EXPECT_FALSE(IO_Key_Down(kKeyA));
    EXPECT_TRUE(IO_Button_Released(1, 0));
    EXPECT_FALSE(IO_Button_Down(1, 0));
}

// The recorder sits at the builtin boundary: the compiled game's own calls
// (obj_game's Step reaches the store extension's function every frame) are
// recorded with their arguments, and draw calls with the draw state of the
// moment; the rows run their builtins all the same and are put back after.
TEST_F(GameHarnessInputTest, RecorderSeesTheGamesBuiltinCallsAndTheDrawState) {
    wad_test::ConsoleCapture capture;
    GameHarness game({{1}}, {.graphics = true});
    ASSERT_TRUE(game.Load()) << capture.Errors();
    BuiltinCalls calls;
    {
        BuiltinRecorder recorder({"extension_stubfunc_real", "draw_rectangle", "draw_set_colour"});
        ASSERT_EQ(game.Step(2), 2);
        const std::vector<std::string> twice = {"extension_stubfunc_real", "extension_stubfunc_real"};
        EXPECT_EQ(recorder.Names(), twice);
        recorder.Clear();

        calls.Call("draw_set_colour", {Num(255)});
        calls.Call("draw_set_alpha", {Num(0.5)});
        calls.Call("draw_rectangle", {Num(1), Num(2), Num(30.5), Num(4), Bool(false)});
        ASSERT_EQ(recorder.Calls().size(), 2u);
        const game_test::BuiltinCall& rect = recorder.Calls()[1];
        EXPECT_EQ(rect.name, "draw_rectangle");
        const std::vector<std::string> args = {"1", "2", "30.5", "4", "false"};
        EXPECT_EQ(rect.args, args);
        EXPECT_EQ(rect.colour, 255);
        EXPECT_NEAR(rect.alpha, 0.5, 1.0 / 255);
        EXPECT_EQ(rect.blendmode, 0);
        EXPECT_EQ(rect.shader, -1);
        EXPECT_EQ(rect.world[0], 1.0f);
        EXPECT_EQ(rect.world[15], 1.0f);
    }
    int32_t index = -1;
    ASSERT_TRUE(Function_Find("draw_rectangle", &index));
    const char* name = nullptr;
    BuiltinScriptFn fn = nullptr;
    int32_t count = 0;
    Function_GetInfo(index, &name, &fn, &count);
    calls.Call("draw_rectangle", {Num(1), Num(2), Num(3), Num(4), Bool(false)});  // no recorder: runs as before
    calls.Clear();
}

// Pixels read back from an offscreen surface: a surface cleared to a colour
// and one rectangle drawn on it.
TEST_F(GameHarnessInputTest, PixelsReadBackFromAnOffscreenSurface) {
    wad_test::ConsoleCapture capture;
    GameHarness game({}, {.graphics = true});
    ASSERT_TRUE(game.Load()) << capture.Errors();
    BuiltinCalls calls;
    const RValue& surface = calls.Call("surface_create", {Num(8), Num(8)});
    calls.Call("surface_set_target", {surface});
    calls.Call("draw_clear", {Num(0xFF0000)});  // blue (colours are 0xBBGGRR)
    calls.Call("draw_set_colour", {Num(0x00FF00)});
    calls.Call("draw_rectangle", {Num(0), Num(0), Num(3), Num(3), Bool(false)});
    calls.Call("surface_reset_target", {});
    EXPECT_EQ(GameHarness::Pixel(surface, 6, 6), 0xFFFF0000u) << capture.Errors();
    EXPECT_EQ(GameHarness::Pixel(surface, 1, 1), 0xFF00FF00u);
    calls.Call("surface_free", {surface});
    calls.Clear();
    EXPECT_EQ(capture.Errors().find("ERROR"), std::string::npos) << capture.Errors();
}

}  // namespace
