// The game's own data file, played through the harness's frames: a first
// shot that eats salt before any node still leads to "EAT. DRINK. GROW." and
// the tasks panel, whose first check box fills and pays. VN_PROGRESSION_PNG,
// when set, keeps the frame with the last tip and the panel.
#include <cstdlib>
#include <filesystem>
#include <string>

#include "game/scr_game/scr_game_progression.h"
#include "tests/game/GameHarness.h"

namespace {

using game_test::BuiltinCall;
using game_test::BuiltinRecorder;
using game_test::GameHarness;
using game_test::Text;

class WholeGameTest : public game_test::GameTest {
protected:
    static CInstance* Self() { return reinterpret_cast<CInstance*>(g_GlobalObject); }
    static QXObjectBase* Obj(const RValue* v) { return v != nullptr && RValue_Kind(v) == VALUE_OBJECT ? v->pObj : nullptr; }
    static double Num(const RValue* v) {
        return v != nullptr && (RValue_Kind(v) == VALUE_NUMBER || RValue_Kind(v) == VALUE_BOOL) ? v->val : -1e300;
    }
    static double State(const char* key) {
        QXObjectBase* tips = Obj(Obj(Global("tut"))->FindVariable("tips"));
        return Num(Obj(tips->FindVariable(key))->FindVariable("state"));
    }
    void Set(QXObjectBase* o, const char* name, const vnl::Local& value) {
        RValue s{};
        s.kind = VALUE_OBJECT;
        s.pObj = o;
        const Text n(name);
        Builtin("variable_struct_set", {s, n, value});
    }
    void SetGlobal(const char* name, const vnl::Local& value) {
        const Text n(name);
        Builtin("variable_global_set", {n, value});
    }
    void Event(const char* name, double x = 0, double y = 0) {
        const Text n(name);
        Script(scr_game::vnl_Script_tutorial_event, n, x, y);
    }
    // One frame of play: no title, no intro, rain as asked.
    void Frame(GameHarness& game, bool rain, int n = 1) {
        for (int i = 0; i < n; ++i) {
            SetGlobal("title_open", vnl::Bool(false));
            SetGlobal("intro_active", vnl::Bool(false));
            QXObjectBase* w = Obj(Global("weather"));
            Set(w, "phase", vnl::Local(rain ? 2 : 0));
            Set(w, "timer", vnl::Local(1e9));
            Set(w, "intensity", vnl::Local(rain ? 1 : 0));
            ASSERT_EQ(game.Step(1), 1);
        }
    }
};

// The game's data file names all 28 hand frames and the camera tutor: the
// start-up finds each (asset references compare with 0 as their index).
TEST_F(WholeGameTest, StartUpFindsTheHandFramesAndTheCameraTutor) {
    wad_test::ConsoleCapture capture;
    GameHarness game(game_test::kGameDataFile);
    ASSERT_TRUE(game.Load()) << capture.Errors();
    const RValue* frames = Obj(Global("tut"))->FindVariable("hand_frames");
    ASSERT_NE(frames, nullptr);
    EXPECT_EQ(vnl::Real(Builtin("array_length", {*frames})), 28);
    const RValue* camera = Obj(Global("tut"))->FindVariable("camera_sprite");
    ASSERT_NE(camera, nullptr);
    EXPECT_TRUE(vnl::GreaterEqual(*camera, 0));
    EXPECT_TRUE(vnl::Truth(Builtin("sprite_exists", {*camera})));
}

TEST_F(WholeGameTest, SaltEatenByTheFirstShotStillReachesTheFinalTipAndThePanel) {
    wad_test::ConsoleCapture capture;
    GameHarness game(game_test::kGameDataFile, {.graphics = true});
    ASSERT_TRUE(game.Load()) << capture.Errors();
    SetGlobal("title_alpha", vnl::Local(0));
    // Short timed tips, so the run takes a few hundred frames.
    for (const char* key : {"tutorial_short_frames", "tutorial_tip_frames"}) {
        Set(Obj(Global("visual")), key, vnl::Local(20));
    }
    // The harness's start-up leaves the circle table unset; the runner's fills it.
    Builtin("draw_set_circle_precision", {vnl::Local(24)});
    Frame(game, false, 2);
    EXPECT_EQ(State("shoot"), 1);
    const double startX = Num(Global("start_x"));
    Event("aim");
    Event("shot", startX + 40, 560);
    Event("food");
    Frame(game, false);
    Event("node", startX + 40, 560);
    Frame(game, false);
    EXPECT_EQ(State("salt"), 0);
    EXPECT_EQ(State("water"), 1);
    Event("water");
    const double perCm = Num(Obj(Global("balance"))->FindVariable("pixels_per_cm"));
    SetGlobal("mycelium_length_px", vnl::Local(1000 * perCm));
    Set(Obj(Global("upgrade_levels")), "unlock_spore", vnl::Local(1));
    Frame(game, false);
    Event("mushroom");
    Frame(game, false, 150);
    EXPECT_EQ(State("upgrade"), 2);
    EXPECT_EQ(State("mushrooms"), 2);
    EXPECT_EQ(State("final"), 0);
    Frame(game, true, 40);
    EXPECT_EQ(State("rain"), 1);
    Frame(game, false, 40);
    EXPECT_EQ(State("final"), 1);
    QXObjectBase* tasks = Obj(Global("tasks"));
    EXPECT_EQ(Num(tasks->FindVariable("shown")), 1);
    // A task met now: its check box fills over the drawn frames and pays 2.
    const double points = Num(Global("upgrade_points"));
    Script(scr_game::vnl_Script_tasks_stat_add, Text("food"), 30);
    {
        BuiltinRecorder recorder({"draw_text_transformed"});
        Frame(game, false, 12);
        bool title = false, tip = false;
        for (const BuiltinCall& c : recorder.Calls()) {
            title = title || c.args[2] == "EVOLUTION TASKS";
            tip = tip || c.args[2] == "EAT. DRINK. GROW.";
        }
        EXPECT_TRUE(title);
        EXPECT_TRUE(tip);
    }
    EXPECT_GE(Num(Global("upgrade_points")), points + 2);
    const double fill = Num(Obj(tasks->FindVariable("fill"))->FindVariable("food"));
    EXPECT_GT(fill, 0.3);
    EXPECT_LT(fill, 0.7);
    const std::string frame = game.Folder() + "/frame.png";
    ASSERT_TRUE(GameHarness::SaveFrame(frame));
    if (const char* keep = std::getenv("VN_PROGRESSION_PNG")) {
        std::filesystem::copy_file(frame, keep, std::filesystem::copy_options::overwrite_existing);
    }
    EXPECT_EQ(capture.Errors().find("ERROR"), std::string::npos) << capture.Errors();
}

}  // namespace
