// The in-game screen's input, as frame scripts: the build bar's slide and
// slots, choosing a kind and placing it through a stub mycelium controller,
// the right click, the hidden HUD and the intro, the upgrades button and
// the camera buttons.
#include "tests/game/Hud/HudFixture.h"

namespace {

using namespace hud_test;
using game_test::FrameInput;

// The stub controller's placement methods: their calls and answers.
struct PlaceCall {
    std::string name;
    double type, x, y;
};
std::vector<PlaceCall> g_placeCalls;
bool g_placeAnswer = false;

RValue& StubPlaceCheck(CInstance* self, CInstance* other, RValue& result, int32_t argc, RValue** args) {
    g_placeCalls.push_back({"check", RValue_AsReal(args[0]), RValue_AsReal(args[1]), RValue_AsReal(args[2])});
    vnl::Local r = vnl::Array(self, 1, 2);  // a record of the spot: [x, y] stands in for it
    (void)other;
    (void)argc;
    RValue_Assign(&result, &r);
    return result;
}
RValue& StubPlaceMushroom(CInstance*, CInstance*, RValue& result, int32_t, RValue** args) {
    g_placeCalls.push_back({"place", RValue_AsReal(args[0]), RValue_AsReal(args[1]), RValue_AsReal(args[2])});
    RValue_FromBool(&result, g_placeAnswer);
    return result;
}

class HudInGameTest : public HudTest {
protected:
    void SetUp() override {
        HudTest::SetUp();
        g_placeCalls.clear();
        g_placeAnswer = false;
    }
    void Begin(std::vector<game_test::Placed> extra = {{kObjMycelium, 700, 480}}) {
        Start(std::move(extra));
        Builtin("display_set_gui_size", 1920, 1080);
        InPlay();
        if (CInstance* myc = Find(kObjMycelium)) {
            Assign(myc, "myc_place_check", vnl::Method(myc, StubPlaceCheck));
            Assign(myc, "myc_place_mushroom", vnl::Method(myc, StubPlaceMushroom));
        }
    }
    void Frame(FrameInput in = {}) {
        game->Input(in);
        ASSERT_EQ(game->Step(1), 1);
    }
    void Click(double x, double y, int button = 1) {
        FrameInput in;
        in.mouse = {{int(x), int(y)}};
        in.press = {button};
        Frame(in);
        FrameInput up;
        up.release = {button};
        Frame(up);
    }
    static int Count(const char* name) {
        int n = 0;
        for (const PlaceCall& c : g_placeCalls) n += c.name == name ? 1 : 0;
        return n;
    }
    void Move(double x, double y) {
        FrameInput in;
        in.mouse = {{int(x), int(y)}};
        Frame(in);
    }
};

TEST_F(HudInGameTest, ChooseAndPlaceAMushroom) {
    Begin();
    hooks::Get().unlocked[0] = hooks::Get().unlocked[3] = true;
    hooks::Get().affordable[3] = true;
    // The build button opens the bar with its bounce; the bar slides out in
    // 24 frames and answers only above 0.9.
    Click(126, 925);
    EXPECT_EQ(HudNum("hud_build_open"), 1);
    EXPECT_EQ(HudNum("hud_build_btn_press"), 9);
    EXPECT_DOUBLE_EQ(HudNum("hud_build_slide"), 1.0 / 24);  // the release frame's step
    for (int f = 2; f <= 21; ++f) Move(240, 925);
    EXPECT_DOUBLE_EQ(HudNum("hud_build_slide"), 21.0 / 24);
    EXPECT_EQ(HudNum("hud_build_hover"), -1);
    Move(240, 925);
    EXPECT_EQ(HudNum("hud_build_hover"), 0);
    ASSERT_EQ(game->Step(2), 2);
    EXPECT_DOUBLE_EQ(HudNum("hud_build_slide"), 1);
    // The slots overlap: where both hold the mouse, the later one wins.
    Move(240 + 95, 925);
    EXPECT_EQ(HudNum("hud_build_hover"), 1);

    // Kind 0 cannot be paid for: nothing chosen, the bar stays open.
    Click(240, 925);
    EXPECT_EQ(HudNum("hud_place_type"), -1);
    EXPECT_EQ(HudNum("hud_build_open"), 1);
    // Kind 3 can.
    Click(400, 925);
    EXPECT_EQ(HudNum("hud_place_type"), 3);
    EXPECT_EQ(hooks::Get().calls.empty(), false);
    std::vector<std::string> asked;
    for (const hooks::Call& c : hooks::Get().calls) {
        if (c.name == "mushroom_type_affordable") asked.push_back(c.args[0]);
    }
    EXPECT_EQ(asked, (std::vector<std::string>{"0", "3"}));

    // Placing: the controller checks the spot under the mouse every frame.
    g_placeCalls.clear();
    Move(900, 500);
    ASSERT_EQ(g_placeCalls.size(), 1u);
    EXPECT_EQ(g_placeCalls[0].name, "check");
    EXPECT_EQ(g_placeCalls[0].type, 3);
    EXPECT_EQ(g_placeCalls[0].x, 900);
    EXPECT_EQ(g_placeCalls[0].y, 500);
    EXPECT_EQ(RValue_Kind(Var(hud, "hud_place_at")), VALUE_ARRAY);
    // A refused spot keeps placing; a click on the bar does nothing.
    g_placeCalls.clear();
    Click(900, 500);
    EXPECT_EQ(Count("place"), 1);
    EXPECT_EQ(Count("check"), 2) << "every frame";
    EXPECT_EQ(HudNum("hud_place_type"), 3);
    g_placeCalls.clear();
    Click(700, 900);
    EXPECT_EQ(Count("place"), 0) << "over the bar: checked, not placed";
    EXPECT_EQ(HudNum("hud_place_type"), 3);
    // An accepted one ends placing and closes the bar.
    g_placeAnswer = true;
    Click(900, 500);
    EXPECT_EQ(HudNum("hud_place_type"), -1);
    EXPECT_EQ(HudNum("hud_build_open"), 0);
    EXPECT_EQ(RValue_Kind(Var(hud, "hud_place_at")), VALUE_UNDEFINED);

    // The build button while placing cancels it, with its bounce.
    SetHud("hud_build_open", true);
    SetHud("hud_build_slide", 1.0);
    SetHud("hud_place_type", 3.0);
    g_placeCalls.clear();
    Click(126, 925);
    EXPECT_EQ(HudNum("hud_place_type"), -1);
    EXPECT_EQ(HudNum("hud_build_open"), 0);
    EXPECT_EQ(HudNum("hud_build_btn_press"), 9) << "set on the click, one frame counted down";
    EXPECT_EQ(Count("place"), 0);
}

TEST_F(HudInGameTest, RightClickHiddenHudIntroAndSlideFrames) {
    Begin();
    // A right click belongs to the HUD only while placing or open.
    Click(900, 500, 2);
    EXPECT_EQ(GlobalNum("right_click_used"), 0);
    for (const char* state : {"open", "placing"}) {
        if (std::string(state) == "open") SetHud("hud_build_open", true);
        if (std::string(state) == "placing") SetHud("hud_place_type", 1.0);
        FrameInput right;
        right.mouse = {{900, 500}};
        right.press = {2};
        Frame(right);
        EXPECT_EQ(GlobalNum("right_click_used"), 1) << state;
        EXPECT_EQ(HudNum("hud_build_open"), 0) << state;
        EXPECT_EQ(HudNum("hud_place_type"), -1) << state;
        FrameInput up;
        up.release = {2};
        Frame(up);
        EXPECT_EQ(GlobalNum("right_click_used"), 0) << "cleared the next frame";
    }
    // A hidden HUD closes the bar every frame, and the upgrades button and
    // the camera buttons do not answer.
    SetHud("hud_build_open", true);
    SetGlobal("hud_hidden", true);
    Click(1804, 121);
    EXPECT_EQ(HudNum("hud_build_open"), 0);
    EXPECT_EQ(GlobalNum("menu_open"), 0);
    Click(1723, 924);
    EXPECT_EQ(HudNum("hud_cam_hover"), -1);
    SetGlobal("hud_hidden", false);
    // The intro closes the bar too, but the upgrades button still opens
    // the tree (and closes the bar).
    SetHud("hud_build_open", true);
    SetGlobal("intro_active", true);
    Frame();
    EXPECT_EQ(HudNum("hud_build_open"), 0);
    SetHud("hud_build_open", true);
    SetHud("hud_place_type", 2.0);
    Click(1804, 121);
    EXPECT_EQ(GlobalNum("menu_open"), 1);
    EXPECT_EQ(HudNum("hud_upgrade_btn_press"), 9);
    EXPECT_EQ(HudNum("hud_build_open"), 0);
    EXPECT_EQ(HudNum("hud_place_type"), -1);
    SetGlobal("menu_open", false);
    SetGlobal("intro_active", false);
    // slide_frames 0 or less: a whole step a frame.
    for (double frames : {0.0, -3.0}) {
        RValue* build = const_cast<RValue*>(Var(hud, "hud_build"));
        Assign(build->pObj, "slide_frames", vnl::Local(frames));
        SetHud("hud_build_slide", 0.0);
        SetHud("hud_build_open", true);
        Frame();
        EXPECT_EQ(HudNum("hud_build_slide"), 1) << frames;
        SetHud("hud_build_open", false);
        Frame();
        EXPECT_EQ(HudNum("hud_build_slide"), 0) << frames;
    }
}

// The camera buttons jump the view to the mycelium's left tip, its origin
// and its right tip, each with its press bounce.
TEST_F(HudInGameTest, CameraButtonsJumpTheView) {
    Begin({{kObjForest}, {kObjMycelium, 700, 480}});
    CInstance* forest = Find(kObjForest);
    CInstance* myc = Find(kObjMycelium);
    ASSERT_NE(forest, nullptr);
    ASSERT_NE(myc, nullptr);
    for (const auto& [name, v] : {std::pair{"camera_width", 1000.0}, {"camera_height", 500.0}, {"camera_x", 123.0},
                                  {"camera_y", 45.0}, {"camera_vx", 0.0}, {"camera_vy", 0.0}}) {
        Assign(forest, name, vnl::Local(v));
    }
    SetGlobal("cam_box_x1", -10000.0);
    SetGlobal("cam_box_x2", 10000.0);
    SetGlobal("cam_box_y1", 0.0);
    SetGlobal("cam_box_y2", 5000.0);
    Assign(Global("world")->pObj, "bottom_y", vnl::Local(100000.0));
    // One growth, one branch, its tips at x -3000 and 4000.
    Assign(myc, "myc_growths", vnl::Array(Self(), vnl::Array(Self())));
    vnl::Local growth = Struct({});
    Assign(growth.pObj, "branches", vnl::Array(Self(), Struct({{"bx1", -3000}, {"bx2", 4000}})));
    vnl::Local branch = vnl::Item(*growth.pObj->FindVariable("branches"), 0);
    Assign(branch.pObj, "points",
           vnl::Array(Self(), Struct({{"x", -3000}, {"y", 600}}), Struct({{"x", 4000}, {"y", 900}})));
    Assign(myc, "myc_growths", vnl::Array(Self(), growth));

    // The view centred on the tip (or, for the origin, on the controller's
    // x at the top), at the view size the forest controller keeps.
    struct Case {
        double x, y;
        int button;
        bool origin;
        double tipX, tipY;
    } cases[] = {
        {1571 + 40, 864 + 30, 0, false, -3000, 600},
        {1723, 924, 1, true, 0, 0},
        {1755 + 40, 864 + 30, 2, false, 4000, 900},
    };
    for (const Case& c : cases) {
        Move(c.x, c.y);  // the hover is taken before the click's frame
        Click(c.x, c.y);
        const double w = Num(Var(forest, "camera_width")), h = Num(Var(forest, "camera_height"));
        EXPECT_EQ(Num(Var(forest, "camera_x")), (c.origin ? N(Builtin("variable_instance_get", double(kObjMycelium), Text("x"))) : c.tipX) - w / 2) << c.button;
        EXPECT_EQ(Num(Var(forest, "camera_y")), c.origin ? 0 : c.tipY - h / 2) << c.button;
        EXPECT_EQ(N(vnl::Item(*Var(hud, "hud_cam_press"), c.button)), 9) << c.button;
    }
}

}  // namespace
