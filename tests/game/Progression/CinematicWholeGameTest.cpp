// The game's own data file through the harness's frames: with the migration
// goal met the popup offers the migration; "Shoot spores" tours the camera,
// the planet grows, "migration_end" offers Continue, the picture fades and
// the record goes; the magic goal met at the same time opens its popup only
// then. VN_CINE_PNG_DIR, when set, keeps the popup, tour, planet and end frames.
#include <cstdlib>
#include <filesystem>
#include <string>

#include "game/scr_game/scr_game_progression.h"
#include "tests/game/GameHarness.h"

namespace {

using game_test::GameHarness;
using game_test::Text;

RValue& EveryPerkOwned(CInstance*, CInstance*, RValue& result, int32_t, RValue**) {
    RValue_FromBool(&result, true);
    return result;
}

class CinematicWholeGameTest : public game_test::GameTest {
protected:
    static CInstance* Self() { return reinterpret_cast<CInstance*>(g_GlobalObject); }
    static QXObjectBase* Obj(const RValue* v) { return v != nullptr && RValue_Kind(v) == VALUE_OBJECT ? v->pObj : nullptr; }
    static double Num(const RValue* v) {
        return v != nullptr && (RValue_Kind(v) == VALUE_NUMBER || RValue_Kind(v) == VALUE_BOOL) ? v->val : -1e300;
    }
    static std::string Str(const RValue* v) {
        return v != nullptr && RValue_Kind(v) == VALUE_STRING ? RefCountedString_Text(v->pRefString) : "<none>";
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
    static QXObjectBase* Tasks() { return Obj(Global("tasks")); }
    static std::string Popup() { return Str(Tasks()->FindVariable("popup")); }
    static QXObjectBase* Cine() { return Obj(Tasks()->FindVariable("cine")); }
    static std::string Phase() { return Cine() != nullptr ? Str(Cine()->FindVariable("phase")) : "none"; }
    void Frame(GameHarness& game, int n = 1) {
        for (int i = 0; i < n; ++i) {
            SetGlobal("title_open", vnl::Bool(false));
            SetGlobal("intro_active", vnl::Bool(false));
            SetGlobal("logo_open", vnl::Bool(false));
            QXObjectBase* w = Obj(Global("weather"));
            Set(w, "phase", vnl::Local(0));
            Set(w, "timer", vnl::Local(1e9));
            Set(w, "intensity", vnl::Local(0));
            ASSERT_EQ(game.Step(1), 1);
        }
    }
    // Enter pressed for a frame: the popup's default action ("Shoot
    // spores" on "migration_ready", "Continue" on "migration_end"). The
    // harness's window is smaller than the GUI, so no mouse is used here;
    // the buttons' clicks are checked against their rectangles elsewhere.
    void Enter(GameHarness& game) {
        game_test::FrameInput in;
        in.keysDown = {13};
        game.Input(in);
        Frame(game);
        game_test::FrameInput up;
        up.keysUp = {13};
        game.Input(up);
    }
    // The window's last frame as a PNG, kept in VN_CINE_PNG_DIR when set.
    void Keep(GameHarness& game, const char* name) {
        const std::string frame = game.Folder() + "/" + name + ".png";
        ASSERT_TRUE(GameHarness::SaveFrame(frame));
        if (const char* dir = std::getenv("VN_CINE_PNG_DIR")) {
            std::filesystem::copy_file(frame, std::string(dir) + "/" + name + ".png",
                                       std::filesystem::copy_options::overwrite_existing);
        }
    }
};

TEST_F(CinematicWholeGameTest, MigrationPopupTourPlanetEndAndTheMagicGoalAfter) {
    wad_test::ConsoleCapture capture;
    GameHarness game(game_test::kGameDataFile, {.graphics = true});
    ASSERT_TRUE(game.Load()) << capture.Errors();
    SetGlobal("title_alpha", vnl::Local(0));
    Builtin("draw_set_circle_precision", {vnl::Local(24)});
    Frame(game, 2);
    // Both goals within reach: no requirement for the migration, every perk.
    QXObjectBase* balance = Obj(Global("balance"));
    for (const char* key : {"migration_spore_mushrooms", "migration_food", "migration_water"}) {
        Set(balance, key, vnl::Local(0));
    }
    vnl::Local perks;
    RValue_NewMethod(&perks, EveryPerkOwned, ScriptCall_Object(Self()));
    SetGlobal("perk_has", perks);
    Set(Tasks(), "stage", vnl::Local(1));
    Set(Tasks(), "shown", vnl::Bool(true));
    // A shorter planet scene (1.5 s of "play"), so the run draws fewer frames of it.
    Set(Obj(Global("visual")), "migration_cine_seconds", vnl::Local(1.5));
    Frame(game);
    ASSERT_EQ(Popup(), "migration_ready");
    Frame(game, 3);
    EXPECT_EQ(Popup(), "migration_ready") << "not replaced by the magic goal";
    Keep(game, "popup");

    Enter(game);
    EXPECT_EQ(Popup(), "");
    EXPECT_EQ(Phase(), "show");
    int frames = 0;
    bool kept = false;
    while (Phase() == "show" && frames < 2000) {
        Frame(game);
        ++frames;
        if (!kept && Phase() == "show" && Num(Cine()->FindVariable("shake_k")) > 3) {
            Keep(game, "tour");
            kept = true;
        }
        EXPECT_EQ(Popup(), "");
    }
    EXPECT_TRUE(kept) << "the origin's burst shakes";
    ASSERT_EQ(Phase(), "play");
    // Two stops of 0.5 s and the origin's 3.5 s at 60 frames a second.
    EXPECT_NEAR(frames, (0.5 + 0.5 + 3.5) * 60, 6);
    Frame(game, 60);
    EXPECT_EQ(Phase(), "play");
    Keep(game, "planet");
    frames = 0;
    while (Phase() == "play" && frames < 400) {
        Frame(game);
        ++frames;
    }
    EXPECT_NEAR(frames, 30, 2);
    EXPECT_EQ(Phase(), "hold");
    EXPECT_EQ(Popup(), "migration_end");
    Frame(game, 5);
    Keep(game, "end");

    Enter(game);
    EXPECT_EQ(Phase(), "out");
    frames = 0;
    while (Cine() != nullptr && frames < 100) {
        EXPECT_EQ(Popup(), "") << "no goal popup while the picture fades";
        Frame(game);
        ++frames;
    }
    EXPECT_NEAR(frames, 30, 2);
    Frame(game);
    EXPECT_EQ(Popup(), "magic");
    EXPECT_EQ(capture.Errors().find("ERROR"), std::string::npos) << capture.Errors();
}

}  // namespace
