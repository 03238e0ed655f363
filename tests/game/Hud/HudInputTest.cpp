// The HUD's Begin Step as input scripts: a frame's input and state in, the
// flags and the screen handler that took the frame out.
#include "tests/game/Hud/HudFixture.h"

namespace {

using namespace hud_test;
using game_test::FrameInput;

constexpr int kEscape = 27;

class HudInputTest : public HudTest {
protected:
    void Begin(std::vector<game_test::Placed> extra = {}) {
        Start(std::move(extra));
        Builtin("display_set_gui_size", 1920, 1080);
        InPlay();
    }
    // One frame with this input.
    void Frame(FrameInput in = {}) {
        game->Input(in);
        ASSERT_EQ(game->Step(1), 1);
    }
    // Escape pressed in one frame, released in the next.
    void Escape() {
        FrameInput down, up;
        down.keysDown = {kEscape};
        up.keysUp = {kEscape};
        Frame(down);
        Frame(up);
    }
    void Click(double x, double y, int button = 1) {
        FrameInput in;
        in.mouse = {{int(x), int(y)}};
        in.press = {button};
        Frame(in);
        FrameInput up;
        up.release = {button};
        game->Input(up);
    }
    void Move(double x, double y) {
        FrameInput in;
        in.mouse = {{int(x), int(y)}};
        Frame(in);
    }
    // The screen that took the frame: the slot chooser and the credits set
    // their hovers every frame (from 7 here), the pause and title menus the
    // hover of the item under the mouse (item 0 here); the logo and tree
    // screens note their calls, the tree's handler refits; else "in-game" or "none".
    std::string Screen() {
        if (HudNum("hud_slot_hover") != 7) return "slots";
        if (HudNum("hud_credits_back_hover") != 7) return "credits";
        if (HudNum("hud_pause_hover") == 0) return "pause";
        if (HudNum("hud_title_hover") == 0) return "title";
        // The logo screen's step reads the (empty) keyboard buffer into logo_text.
        if (Str(Global("logo_text")) != "MARK") return "logo";
        for (const hooks::Call& c : hooks::Get().calls) {
            if (c.name.rfind("hud_input_", 0) == 0) return c.name;
        }
        // The tree's handler refits when the GUI size differs from the last fit's.
        if (HudNum("hud_tree_fit_w") > 0) return "hud_input_tree";
        return HudNum("hud_tree_fitted") == 0 ? "in-game" : "none";
    }
    // The centre of the first button a HUD rectangle method gives.
    std::pair<int, int> FirstButton(CompiledScriptFn fn) {
        const std::vector<double> r = Rect(Call(fn, 0));
        return {int((r[0] + r[2]) / 2), int((r[1] + r[3]) / 2)};
    }
    void Flags(bool title, bool pause, bool menu, bool logo) {
        SetGlobal("title_open", title);
        SetGlobal("pause_open", pause);
        SetGlobal("menu_open", menu);
        SetGlobal("logo_open", logo);
    }
};

TEST_F(HudInputTest, EscapeChain) {
    Begin();
    struct Case {
        const char* what;
        std::function<void()> set;
        std::function<void()> check;
    };
    const std::vector<Case> cases = {
        {"naming abandoned, chooser open",
         [&] {
             Flags(true, false, false, false);
             SetHud("hud_slot_mode", vnl::Value(Text("new")));
             SetHud("hud_slot_naming", 1.0);
         },
         [&] {
             EXPECT_EQ(HudNum("hud_slot_naming"), -1);
             EXPECT_EQ(Str(Var(hud, "hud_slot_mode")), "new");
         }},
        {"chooser closed", [&] { SetHud("hud_slot_naming", -1.0); },
         [&] { EXPECT_EQ(Str(Var(hud, "hud_slot_mode")), ""); }},
        {"bare title: nothing", [] {}, [&] {
             EXPECT_EQ(GlobalNum("pause_open"), 0);
             EXPECT_EQ(GlobalNum("title_open"), 1);
         }},
        {"credits", [&] { SetHud("hud_credits_open", true); }, [&] { EXPECT_EQ(HudNum("hud_credits_open"), 0); }},
        {"settings over the title closed", [&] { SetGlobal("pause_open", true); },
         [&] { EXPECT_EQ(GlobalNum("pause_open"), 0); }},
        {"logo over the tree: the logo only", [&] { Flags(false, false, true, true); },
         [&] {
             EXPECT_EQ(GlobalNum("logo_open"), 0);
             EXPECT_EQ(GlobalNum("menu_open"), 1);
         }},
        {"tree", [] {}, [&] { EXPECT_EQ(GlobalNum("menu_open"), 0); }},
        {"build bar", [&] { SetHud("hud_build_open", true); }, [&] {
             EXPECT_EQ(HudNum("hud_build_open"), 0);
             EXPECT_EQ(GlobalNum("pause_open"), 0);
         }},
        {"placing", [&] { SetHud("hud_place_type", 2.0); }, [&] { EXPECT_EQ(HudNum("hud_place_type"), -1); }},
        {"pause opens in game", [] {}, [&] { EXPECT_EQ(GlobalNum("pause_open"), 1); }},
        {"and closes", [] {}, [&] { EXPECT_EQ(GlobalNum("pause_open"), 0); }},
        {"popup open: the popup only", [&] { SetPopup("tasks"); }, [&] {
             EXPECT_EQ(GlobalNum("pause_open"), 0);
             EXPECT_EQ(Popup(), "") << "Escape closed the popup";
         }},
        {"blocking cinematic: nothing", [&] { ShowCinematic(); }, [&] {
             EXPECT_EQ(GlobalNum("pause_open"), 0);
             EndCinematic();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.set();
        Escape();
        c.check();
    }
}

TEST_F(HudInputTest, DispatchPriorityAndGates) {
    Begin();
    struct Case {
        bool title, pause, menu, logo, slots, credits, popup, cine;
        const char* want;
    } cases[] = {
        {true, true, false, false, true, true, false, false, "pause"},
        {true, false, false, false, true, true, false, false, "slots"},
        {true, false, false, false, false, true, false, false, "credits"},
        {true, false, false, true, false, false, false, false, "title"},
        {false, false, true, true, false, false, false, false, "logo"},
        {false, false, true, false, false, false, false, false, "hud_input_tree"},
        {false, false, false, false, true, true, false, false, "in-game"},
        {false, true, false, false, false, false, true, false, "tasks_popup_step"},
        {false, true, false, false, false, false, true, true, "tasks_popup_step"},
        {false, true, false, false, false, false, false, true, "none"},
    };
    for (const Case& c : cases) {
        Flags(c.title, c.pause, c.menu, c.logo);
        SetHud("hud_slot_mode", vnl::Value(Text(c.slots ? "load" : "")));
        SetHud("hud_credits_open", c.credits);
        SetHud("hud_tree_fitted", true);
        SetHud("hud_tree_fit_w", 0.0);
        SetPopup(c.popup ? "tasks" : "");
        if (c.cine) {
            ShowCinematic();
        } else {
            EndCinematic();
        }
        SetHud("hud_slot_hover", 7.0);
        SetHud("hud_credits_back_hover", 7.0);
        SetGlobal("logo_phase", vnl::Value(Text("type")));
        SetGlobal("logo_text", vnl::Value(Text("MARK")));
        // The mouse on the first item of the menu the row expects (the
        // menus answer a hover only there), else off every button.
        FrameInput in;
        in.mouse = std::pair<int, int>{5, 540};
        if (std::string(c.want) == "pause") in.mouse = FirstButton(obj_hud::menus::vnl_Script_hud_pause_button_rect);
        if (std::string(c.want) == "title") in.mouse = FirstButton(obj_hud::menus::vnl_Script_hud_title_button_rect);
        // With the popup open, a click on its button: the popup's step
        // closes it when it takes the frame.
        if (c.popup) {
            in.mouse = std::pair<int, int>{960, 870};
            in.press = {1};
        }
        hooks::Get().calls.clear();
        Frame(in);
        const std::string got = c.popup && Popup().empty() ? "tasks_popup_step" : Screen();
        if (c.popup) {
            FrameInput up;
            up.release = {1};
            Frame(up);
        }
        EXPECT_EQ(got, c.want) << c.title << c.pause << c.menu << c.logo << c.slots << c.credits << c.popup << c.cine;
    }
    SetPopup("");
    EndCinematic();
}

TEST_F(HudInputTest, MouseCaptureByEachCondition) {
    Begin();
    struct Case {
        const char* what;
        double x, y;
        bool title, hidden, tasks;
        double place;
        bool want;
    } cases[] = {
        {"nothing", 900, 600, false, false, false, -1, false},
        {"a blocking screen", 900, 600, true, false, false, -1, true},
        {"a tasks header", 30, 150, false, false, true, -1, true},
        {"the upgrades button", 1804, 121, false, false, false, -1, true},
        {"the upgrades button, HUD hidden", 1804, 121, false, true, false, -1, false},
        {"a camera button", 1723, 924, false, false, false, -1, true},
        {"a camera button, HUD hidden", 1723, 924, false, true, false, -1, false},
        {"placing", 900, 600, false, false, false, 2, true},
        {"the build button", 126, 925, false, false, false, -1, true},
        {"the build button, HUD hidden", 126, 925, false, true, false, -1, false},
    };
    for (const Case& c : cases) {
        SetGlobal("title_open", c.title);
        SetGlobal("hud_hidden", c.hidden);
        // The tasks panel shows its one block, its title line at y 150.
        const Text shown("shown");
        RValue flag;
        RValue_FromBool(&flag, c.tasks);
        Builtin("variable_struct_set", *Global("tasks"), shown, flag);
        SetHud("hud_place_type", c.place);
        SetGlobal("right_click_used", true);
        Move(c.x + Num(Global("ui_ox")), c.y);
        EXPECT_EQ(GlobalNum("ui_capture_mouse"), c.want ? 1 : 0) << c.what;
        EXPECT_EQ(GlobalNum("right_click_used"), 0) << c.what;
        SetGlobal("title_open", false);  // the title stub may have been left open
    }
}

TEST_F(HudInputTest, HoversCountdownsFadeAndPauseList) {
    Begin();
    // Hovers: the wind tab while nothing blocks, the camera button only in play.
    Move(400, 10);
    EXPECT_EQ(HudNum("hud_wind_hover"), 1);
    EXPECT_EQ(HudNum("hud_points_hover"), 0);
    Move(1400, 10);
    EXPECT_EQ(HudNum("hud_points_hover"), 1);
    SetGlobal("pause_open", true);
    Move(1400, 10);
    EXPECT_EQ(HudNum("hud_points_hover"), 0);
    SetGlobal("pause_open", false);
    Move(1723, 924);
    EXPECT_EQ(HudNum("hud_cam_hover"), 1);
    SetGlobal("intro_active", true);
    Move(1723, 924);
    EXPECT_EQ(HudNum("hud_cam_hover"), -1);
    SetGlobal("intro_active", false);
    Move(126, 925);
    EXPECT_EQ(HudNum("hud_build_btn_hover"), 1);

    // Countdowns: one a frame, down to 0.
    SetHud("hud_build_btn_press", 3.0);
    SetHud("hud_upgrade_btn_press", 1.0);
    SetHud("hud_cam_press", vnl::Array(Self(), 2, 0, 5));
    SetHud("hud_pause_hover", 4.0);
    Frame();
    EXPECT_EQ(HudNum("hud_build_btn_press"), 2);
    EXPECT_EQ(HudNum("hud_upgrade_btn_press"), 0);
    const RValue* cams = Var(hud, "hud_cam_press");
    EXPECT_EQ(N(vnl::Item(*cams, 0)), 1);
    EXPECT_EQ(N(vnl::Item(*cams, 1)), 0);
    EXPECT_EQ(N(vnl::Item(*cams, 2)), 4);
    EXPECT_EQ(HudNum("hud_pause_hover"), -1);
    Frame();
    EXPECT_EQ(HudNum("hud_upgrade_btn_press"), 0);

    // The title fade: exactly 0 on the 31st frame, never below.
    SetGlobal("title_alpha", 1.0);
    ASSERT_EQ(game->Step(30), 30);
    EXPECT_GT(GlobalNum("title_alpha"), 0);
    EXPECT_LT(GlobalNum("title_alpha"), 1e-12);
    Frame();
    EXPECT_EQ(GlobalNum("title_alpha"), 0);
    Frame();
    EXPECT_EQ(GlobalNum("title_alpha"), 0);

    // The pause list follows title_open from the next frame.
    const RValue* title = Var(hud, "hud_pause_items_title");
    const RValue* play = Var(hud, "hud_pause_items_game");
    SetGlobal("title_open", true);
    EXPECT_EQ(Var(hud, "hud_pause_items")->pRefArray, play->pRefArray);
    Frame();
    EXPECT_EQ(Var(hud, "hud_pause_items")->pRefArray, title->pRefArray);
    SetGlobal("title_open", false);
    Frame();
    EXPECT_EQ(Var(hud, "hud_pause_items")->pRefArray, play->pRefArray);
    // The water counter and the cinematic are driven every frame: the dip's
    // hold counts down by one a frame.
    SetGlobal("water_dip", 10.0);
    SetGlobal("water_dip_hold", 3.0);
    ShowCinematic();
    Frame();
    EXPECT_EQ(GlobalNum("water_dip_hold"), 2);
    const RValue* cine = Global("tasks")->pObj->FindVariable("cine");
    ASSERT_EQ(RValue_Kind(cine), VALUE_OBJECT);
    EXPECT_NEAR(Num(cine->pObj->FindVariable("t")), 1.0 / 60, 1e-12) << "one cinematic step a frame";
    EndCinematic();
}

}  // namespace
