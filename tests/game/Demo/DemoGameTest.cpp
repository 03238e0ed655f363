// The demonstration game as the runner loads it: the data file the build made
// from game/data and the units' lists, read through both passes with the
// game's own descriptor, checked against the compiled game, its global code
// run by the start-up, and its object's events run through the code objects
// the object table tied to their rows (with a struct standing in for the
// instance until rooms create instances), and stepped frame by frame.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/Game.h"
#include "runner/Code/GC.h"
#include "runner/Function/Function.h"
#include "runner/Object/EngineGlobals.h"
#include "runner/Object/Instance.h"
#include "runner/Room/Room.h"
#include "runner/Runner/General.h"
#include "runner/Script/Code.h"
#include "runner/StartUp.h"
#include "runner/Variable/Constructor.h"
#include "runner/Variable/JSObject.h"
#include "runner/Variable/ObjectTable.h"
#include "runner/Variable/VariableNames.h"
#include "runner/Win32/Win32_Main.h"
#include "tests/runner/Runner/WadTestSupport.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FrameHarness.h"

namespace scr_demo {
extern const vnl::Unit kUnit;
}
namespace obj_mover {
extern const vnl::Unit kUnit;
}

namespace {

using wad_test::ConsoleCapture;

class DemoGameTest : public wad_test::WadTest {
protected:
    static void SetUpTestSuite() {
        ObjectTable_Init();
        for (GCGeneration& g : g_GCGenerations) GCGeneration_Reset(&g);
    }
    void SetUp() override {
        WadTest::SetUp();
        g_GCActive = true;
        g_GCRootStack.depth = 0;
        Script_ForgetStaticObjects();
        Function_FreeTable();
        Wad_SetBuiltinRegistrar(Builtins_RegisterAll);  // the game calls more than the demonstration
        Wad_SetDescriptorSource(QXC_GetDescriptor);
        Win32_SetGameFilePath(VN_GAME_DATA_FILE);
    }
    void TearDown() override {
        Script_ForgetStaticObjects();
        WadTest::TearDown();
        Win32_SetGameFilePath(nullptr);
        Function_FreeTable();
        Variable_Init(0, 0);
        Variable_InitSlotNames(0);
    }
    // Loads the game file through both passes and the preparation.
    void Load(ConsoleCapture& capture) {
        RunnerLoadGame();
        ASSERT_NE(Wad_Image(), nullptr);
        ASSERT_TRUE(Wad_FirstPass(Wad_Image(), Wad_ImageSize())) << capture.Errors();
        ASSERT_TRUE(LoadGameData()) << capture.Errors();
        ASSERT_TRUE(PrepareGame()) << capture.Errors();
    }
    // Runs event (type, sub) of object 0 with self as the instance.
    void RunEvent(int32_t type, int32_t sub, CInstance* self) {
        CObject* object = Object_FindByIndex(0);
        ASSERT_NE(object, nullptr);
        const CEvent* event = object->GetEvent(type, sub);
        ASSERT_NE(event, nullptr);
        RValue result;
        RValue_InitUnset(&result);
        Code_Execute(self, self, event->code, &result, false);
        RValue_FreeIfCounted(&result);
    }
};

TEST_F(DemoGameTest, DataFileAgreesWithTheCompiledGame) {
    ConsoleCapture capture;
    Load(capture);
    std::string problems;
    EXPECT_TRUE(Game_Tables().Check(Wad_Image(), Wad_ImageSize(), &problems)) << problems;
    EXPECT_EQ(problems, "");
}

TEST_F(DemoGameTest, GlobalCodeRunsAndTheObjectPrintsAndMoves) {
    ConsoleCapture capture;
    Load(capture);
    EXPECT_EQ(capture.Errors(), "scr_demo: ready\n");

    RValue instance;
    RValue_NewStruct(&instance);
    GCRootScope root(instance.pObj);
    CInstance* self = ScriptCall_Instance(instance.pObj);
    RunEvent(vnl::kEvent_Create, 0, self);
    for (int step = 0; step < 3; ++step) {
        RunEvent(vnl::kEvent_Step, 0, self);
        RunEvent(vnl::kEvent_Draw, 0, self);
    }
    EXPECT_EQ(capture.Errors(),
              "scr_demo: ready\n"
              "obj_mover: created at 16\n"
              "obj_mover: draw at 18\n"
              "obj_mover: draw at 20\n"
              "obj_mover: draw at 18\n");
    EXPECT_EQ(CallStack_Head(), nullptr);

    auto member = [&](const char* name) {
        const RValue* v = instance.pObj->FindVariable(name);
        return v != nullptr && RValue_Kind(v) == VALUE_NUMBER ? v->val : -1e300;
    };
    EXPECT_EQ(member("x"), 18);
    EXPECT_EQ(member("pace"), -2);  // turned after the second step
    EXPECT_EQ(member("steps"), 3);
    RValue_FreeIfCounted(&instance);
}

// Lists that no longer match the data file: rows in another order, a
// constructor listed as a plain function.
TEST_F(DemoGameTest, CheckFindsListsThatDisagreeWithTheDataFile) {
    ConsoleCapture capture;
    Load(capture);

    std::vector<vnl::Row> rows(scr_demo::kUnit.rows, scr_demo::kUnit.rows + scr_demo::kUnit.rowCount);
    for (vnl::Row& r : rows) {
        if (r.kind == vnl::RowKind::kConstructor) r.kind = vnl::RowKind::kFunction;
    }
    const vnl::Unit plainVec2{"scr_demo", false, rows.data(), int32_t(rows.size()), scr_demo::kUnit.records};
    std::vector<const vnl::Unit*> flipped(game_registration::kUnits,
                                          game_registration::kUnits + game_registration::kUnitCount);
    for (const vnl::Unit*& u : flipped) {
        if (u == &scr_demo::kUnit) u = &plainVec2;
    }
    vnl::GameTables tables;
    ASSERT_TRUE(tables.Build(flipped.data(), int32_t(flipped.size()), nullptr));
    std::string problems;
    EXPECT_FALSE(tables.Check(Wad_Image(), Wad_ImageSize(), &problems));
    EXPECT_EQ(problems, "SCPT entry 1 (vnl_Script_Vec2): marked a constructor, but the row is not one\n");

    // The object listed before the script assets moves every row.
    std::vector<const vnl::Unit*> reordered{&obj_mover::kUnit};
    for (int32_t i = 0; i < game_registration::kUnitCount; ++i) {
        if (game_registration::kUnits[i] != &obj_mover::kUnit) reordered.push_back(game_registration::kUnits[i]);
    }
    vnl::GameTables moved;
    ASSERT_TRUE(moved.Build(reordered.data(), int32_t(reordered.size()), nullptr));
    problems.clear();
    EXPECT_FALSE(moved.Check(Wad_Image(), Wad_ImageSize(), &problems));
    for (const char* expected : {"SCPT entry 0 (vnl_Script_demo_describe): code 1, its row is 4",
                                 "SCPT entry 1 (vnl_Script_Vec2): code 2, its row is 5",
                                 "GLOB lists 0, the global code rows are 3\n",
                                 "vnl_Object_obj_mover_Create_0: the event runs row ", ", not 0\n"}) {
        EXPECT_NE(problems.find(expected), std::string::npos) << expected << "\n" << problems;
    }
}

// The game stepped frame by frame through the harness: its speed is applied,
// the first room starts with obj_mover's Create, each frame runs its Step
// (which moves the room instance through its builtin x) and draws, and
// delta_time follows the harness's clock.
int g_demoDraws = 0;

TEST_F(DemoGameTest, FramesRunAtTheGamesSpeedOnTheHarnessClock) {
    ConsoleCapture capture;
    g_demoDraws = 0;
    {
        FrameHarness harness;
        ASSERT_TRUE(harness.Load()) << capture.Errors();
        ASSERT_NE(g_RunRoom, nullptr) << "the first room started";
        ASSERT_NE(g_RunRoom->active.first, nullptr) << "with obj_mover in it";
        ASSERT_TRUE(g_General.hasGameSpeed);
        EXPECT_EQ(GameSpeed_GetFPS(&g_GameSpeed), static_cast<double>(g_General.gameSpeed));
        harness.SetDraw([] { ++g_demoDraws; });
        const int64_t start = FrameHarness::Now();
        EXPECT_EQ(harness.Step(5), 5);
        EXPECT_EQ(g_demoDraws, 5);
        EXPECT_EQ(g_FrameCounter, 5);
        EXPECT_EQ(g_FrameTiming.frameCount, 5);
        EXPECT_EQ(FrameHarness::Now() - start, 5 * harness.Period()) << "no frame waited";
        EXPECT_EQ(g_FrameTiming.deltaTime, harness.Period());
        EXPECT_EQ(g_FrameTiming.targetFps, static_cast<int32_t>(g_General.gameSpeed));

        // Paces 2, 2, -2, -2, 2 from x = 16: the instance's own position.
        const CInstance* mover = g_RunRoom->active.first;
        EXPECT_EQ(mover->x, 18.0f);
        EXPECT_EQ(mover->y, 32.0f);
        EXPECT_EQ(mover->xstart, 16.0f);
        const RValue* pace = mover->FindVariable("pace");
        ASSERT_NE(pace, nullptr);
        EXPECT_EQ(pace->val, 2.0);
        EXPECT_EQ(mover->FindVariable("x"), nullptr) << "x is the builtin, not a member";
        EXPECT_EQ(capture.Errors().find("not built yet"), std::string::npos) << capture.Errors();
    }
}

}  // namespace

namespace {

// The demonstration game's own runner (the entry point linked with the
// demonstration game), started headless on its data file: the global code
// and obj_mover's Create run, the main loop starts, and it ends cleanly.
TEST(DemoGameRunnerTest, StartsHeadlessOnItsDataFileAndEndsCleanly) {
    const ChildProcessResult r = RunChildProcess("SDL_VIDEODRIVER=offscreen timeout -s TERM 20 '" VN_DEMO_GAME_EXE
                                                 "' -headless -game '" VN_GAME_DATA_FILE "' 2>&1");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    for (const char* line : {"scr_demo: ready\n", "obj_mover: created at 16\n", "Entering main loop.\n"})
        EXPECT_NE(r.output.find(line), std::string::npos) << line << "\n" << r.output;
}

}  // namespace
