// The build bar and camera buttons, the upgrades button, and the menus'
// geometry: pause panel, credits, title menu, save slots and the top-right
// row, at two GUI sizes and with the camera at two heights.
#include "runner/Code/Error.h"
#include "tests/game/Hud/HudFixture.h"

namespace {

using namespace hud_test;
using game_test::BuiltinRecorder;
namespace build = obj_hud::build;
namespace menus = obj_hud::menus;

// Wraps the build bar's scripts so that the tests compare plain vectors and bools. Each test calls
// Start() before these helpers, which work on the started HUD.
class HudBuildBarTest : public HudTest {
protected:
    // Copies the script's array out item by item; the Local holds the array for as long as the
    // loop reads from it.
    std::vector<double> Types() {
        const vnl::Local a = Call(build::vnl_Script_hud_build_types);
        std::vector<double> out;
        const int n = int(N(Builtin("array_length", a)));
        for (int i = 0; i < n; ++i) out.push_back(N(vnl::Item(a, i)));
        return out;
    }
    bool Over(double x, double y) { return vnl::Truth(Call(build::vnl_Script_hud_build_mouse_over, x, y)); }
    // The test's own check against the slot's rectangle, edges included. It looks at one slot
    // alone, so a point can be in two slots at once; which of them a hover picks is not decided
    // here.
    bool InSlot(int i, double x, double y) {
        const std::vector<double> r = Rect(Call(build::vnl_Script_hud_build_slot_rect, i));
        return x >= r[0] && x <= r[2] && y >= r[1] && y <= r[3];
    }
};

// The step between slots is 125 px unless the bar is too short for that many kinds. Slot i is
// centred on x = 240 + i * step, and its rectangle runs from 37 px left of that to 101 px right of
// it.
TEST_F(HudBuildBarTest, SlotsFollowTheUnlockedKinds) {
    Start();
    Unlock({});
    EXPECT_TRUE(Types().empty());
    EXPECT_EQ(N(Call(build::vnl_Script_hud_build_slot_step)), 125);
    // Unlocked out of order on purpose: the list comes back in ascending kind order, whatever
    // order the kinds were unlocked in.
    Unlock({6, 0, 3});
    EXPECT_EQ(Types(), (std::vector<double>{0, 3, 6}));
    // Slot 2 is centred on 240 + 2 * 125 = 490, so it spans 490 - 37 = 453 to 490 + 101 = 591.
    EXPECT_EQ(Rect(Call(build::vnl_Script_hud_build_slot_rect, 2)), (std::vector<double>{453, 888, 591, 962}));
    Unlock({0, 1, 2, 3, 4, 5, 6, 7});
    EXPECT_EQ(N(Call(build::vnl_Script_hud_build_slot_step)), 125);
    const std::vector<double> last = Rect(Call(build::vnl_Script_hud_build_slot_rect, 7));
    // Adding the 37 px back gives the last slot's centre: 240 + 7 * 125 = 1115. Eight kinds still
    // fit at the full step.
    EXPECT_EQ((last[0] + 37), 1115);
    // Neighbouring slots overlap: 95 px right of slot 0's centre is in both.
    EXPECT_TRUE(InSlot(0, 240 + 95, 925));
    // Slot 0 spans 203 to 341 and slot 1 spans 328 to 466, so x = 335 lies in both.
    EXPECT_TRUE(InSlot(1, 240 + 95, 925));
    // A narrower bar squeezes the step.
    SetHud("hud_build", Struct({{"slot_dx", 125}, {"bar_right", 940}, {"slot_x0", 240}, {"slot_tail", 154}}));
    // The room for the steps is bar_right - slot_x0 - slot_tail = 940 - 240 - 154 = 546, shared by
    // the 7 gaps between 8 slots: 78 px, below the 125 of slot_dx. The struct set above has just
    // these four fields, so a check that needs others of hud_build belongs before it.
    EXPECT_DOUBLE_EQ(N(Call(build::vnl_Script_hud_build_slot_step)), 546.0 / 7);
}

TEST_F(HudBuildBarTest, MouseOverButtonAndBar) {
    Start();
    struct Case {
        double slide, x, y;
        bool want;
    } cases[] = {
        {0, 126, 985, true},  {0, 126, 986, false}, {0.5, 700, 900, false}, {0.51, 700, 900, true},
        {1, 20, 900, false},  {1, 1269, 987, true}, {1, 1270, 987, false},
    };
    // With the bar in (slide 0) the button still answers, down to y 985 and not 986. The bar
    // itself counts only once the slide is past 0.5: the same point is off it at 0.5 and on it at
    // 0.51. Fully out, its right edge lies between x 1269 and 1270.
    for (const Case& c : cases) {
        SetHud("hud_build_slide", c.slide);
        EXPECT_EQ(Over(c.x, c.y), c.want) << c.slide << " (" << c.x << ", " << c.y << ")";
    }
    // Everything closing resets is first given another value, so that a close that left one alone
    // would show. The slide is set to 1 to prove the opposite: closing must not touch it.
    SetHud("hud_build_open", true);
    SetHud("hud_place_type", 3.0);
    SetHud("hud_place_at", Struct({{"x", 1}}));
    SetHud("hud_build_slide", 1.0);
    Call(build::vnl_Script_hud_build_close);
    EXPECT_EQ(HudNum("hud_build_open"), 0);
    EXPECT_EQ(HudNum("hud_place_type"), -1);
    EXPECT_EQ(RValue_Kind(Var(hud, "hud_place_at")), VALUE_UNDEFINED);
    EXPECT_EQ(HudNum("hud_build_slide"), 1) << "the bar slides back by itself";
}

// The rectangle is 120 px square around (1804, 121.6), and the hit test is a circle of radius 60
// in it. The middle of the left edge is exactly 60 away and counts; a corner is about 85 away and
// does not.
TEST_F(HudBuildBarTest, UpgradesButtonIsItsInscribedCircle) {
    Start();
    EXPECT_EQ(Rect(Call(build::vnl_Script_hud_upgrades_button_rect)), (std::vector<double>{1744, 61.6, 1864, 181.6}));
    EXPECT_TRUE(vnl::Truth(Call(build::vnl_Script_hud_upgrades_button_over, 1804, 121.6)));
    EXPECT_TRUE(vnl::Truth(Call(build::vnl_Script_hud_upgrades_button_over, 1744, 121.6)));
    EXPECT_FALSE(vnl::Truth(Call(build::vnl_Script_hud_upgrades_button_over, 1744, 61.6)));
    EXPECT_FALSE(vnl::Truth(Call(build::vnl_Script_hud_upgrades_button_over, 1864, 181.6)));
}

TEST_F(HudBuildBarTest, CameraButtonsPickAndDraw) {
    Start();
    // The origin sprite is 120 x 120 at (1663, 864); the arrows 80 x 60 with
    // their box at 10..69 x 5..54.
    struct Case {
        double x, y, want;
    } cases[] = {
        {1723, 924, 1},             // the origin's centre
        {1571 + 10 - 5, 864 + 30, 0},   // 5 px left of the left arrow's box: inside the pad
        {1571 + 10 - 10, 864 + 30, -1}, // 10 px left: outside
        {1755 + 69 + 8, 864 + 54 + 8, 2},
        {1663 + 60 + 43, 924 + 43, -1},  // inside the origin's box, outside its circle
    };
    // The arrows answer a little outside their box: 8 px out still hits, 10 px does not. The
    // origin goes by its circle: 43 px right and 43 px down of its centre is about 60.8 px away,
    // just beyond the radius of 60, hence -1. No hit is always -1, since 0 is the left arrow.
    for (const Case& c : cases) EXPECT_EQ(N(Call(build::vnl_Script_hud_cam_pick, c.x, c.y)), c.want) << c.x << " " << c.y;
    EXPECT_EQ(N(Call(build::vnl_Script_hud_cam_sprite, 1)), 74);
    EXPECT_EQ(N(Call(build::vnl_Script_hud_cam_x, 2)), 1755);
    // An index outside 0-2 raises the array read's error.
    errorsExpected = true;
    // The call may leave by an exception, which is swallowed because the recorded message is what
    // counts. Two different indexes are used so that the message left by the first cannot pass for
    // the second's.
    for (double bad : {3.0, 7.0}) {
        try {
            Call(build::vnl_Script_hud_cam_x, bad);
        } catch (...) {
        }
        char message[256] = {};
        Error_CopyLastMessage(message, sizeof message);
        EXPECT_EQ(std::string(message), "array_get :: Index [" + std::to_string(int(bad)) + "] out of range [3]");
    }

    BuiltinRecorder recorder({"draw_sprite_ext"});
    // Button 2 is hovered, so it alone is drawn at 1.08. The recorded numbers 2, 3 and 4 are
    // draw_sprite_ext's x, y and x scale.
    SetHud("hud_cam_hover", 2.0);
    Call(build::vnl_Script_hud_cam_draw);
    ASSERT_EQ(recorder.Calls().size(), 3u);
    EXPECT_EQ(recorder.Calls()[0].numbers[4], 1);
    EXPECT_EQ(recorder.Calls()[1].numbers[4], 1);
    EXPECT_NEAR(recorder.Calls()[2].numbers[4], 1.08, 1e-12);
    // The sprite grows about its centre: half of the extra 8 % of 80 px is 3.2, so x moves from
    // 1755 to 1751.8. Likewise y moves up by 2.4.
    EXPECT_NEAR(recorder.Calls()[2].numbers[2], 1755 - 80 * 0.04, 1e-9);
    EXPECT_NEAR(recorder.Calls()[2].numbers[3], 864 - 60 * 0.04, 1e-9);
    // Without clearing, the second drawing would add its three calls to the first three and the
    // indexes below would read the old ones.
    recorder.Clear();
    vnl::Local press = vnl::Array(Self(), 0, 0, 5);
    SetHud("hud_cam_press", press);
    Call(build::vnl_Script_hud_cam_draw);
    ASSERT_EQ(recorder.Calls().size(), 3u);
    // The hover is still on, so the press multiplies with it: 1.08 * 0.88 = 0.9504.
    EXPECT_NEAR(recorder.Calls()[2].numbers[4], 0.9504, 1e-12);
}

// Shorthands for the menus' rectangle scripts, which take their places from the GUI size and, for
// what hangs under the surface, from the forest controller's camera_view_y.
class HudMenusTest : public HudTest {
protected:
    void Gui(double w, double h) { Builtin("display_set_gui_size", w, h); }
    std::vector<double> R(CompiledScriptFn fn) { return Rect(Call(fn)); }
    std::vector<double> R(CompiledScriptFn fn, double i) { return Rect(Call(fn, i)); }
    std::string Label(int i) {
        // The result needs a name because Str takes a pointer to the value.
        const vnl::Local s = Call(menus::vnl_Script_hud_slot_label, i);
        return Str(&s);
    }
};

// Two anchors are told apart here. The pause panel and the top-right row follow the GUI size
// alone, while the credits, the title menu and the slots hang from the surface line, at 480 -
// camera_view_y on the screen.
TEST_F(HudMenusTest, PauseCreditsTitleAndSlotsFromTheGuiAndTheSurfaceLine) {
    Start({{kObjForest}});
    CInstance* forest = Find(kObjForest);
    ASSERT_NE(forest, nullptr);
    Assign(forest, "camera_view_y", vnl::Local(0.0));
    Gui(1920, 1080);
    // Half the GUI height less 200: 1080 / 2 - 200 = 340, and 1440 / 2 - 200 = 520 further down.
    EXPECT_EQ(N(Call(menus::vnl_Script_hud_pause_cy)), 340);
    EXPECT_EQ(R(menus::vnl_Script_hud_volume_slider_rect, 1), (std::vector<double>{750, 290, 1170, 316}));
    EXPECT_EQ(R(menus::vnl_Script_hud_pause_button_rect, 1), (std::vector<double>{750, 464, 1170, 528}));
    EXPECT_EQ(N(Call(menus::vnl_Script_hud_credits_top)), 520);
    EXPECT_EQ(R(menus::vnl_Script_hud_credits_back_rect), (std::vector<double>{750, 900, 1170, 964}));
    EXPECT_EQ(R(menus::vnl_Script_hud_title_button_rect, 4)[3], 480 + 466);
    EXPECT_EQ(R(menus::vnl_Script_hud_slot_button_rect, 3), (std::vector<double>{580, 804, 1340, 880}));
    EXPECT_EQ(R(menus::vnl_Script_hud_slot_button_rect, 3)[3], 480 + 400);
    // The top-right row.
    EXPECT_EQ(R(menus::vnl_Script_hud_close_button_rect), (std::vector<double>{1768, 30, 1888, 76}));
    // The row is laid out from the right edge inwards with gaps of 20 px: the close button starts
    // at 1768, so this one ends at 1748, and the logo button ends at 1540, 20 px before 1560.
    EXPECT_EQ(R(menus::vnl_Script_hud_recentre_button_rect), (std::vector<double>{1560, 30, 1748, 76}));
    EXPECT_EQ(R(menus::vnl_Script_hud_logo_button_rect), (std::vector<double>{980, 30, 1540, 76}));
    EXPECT_EQ(R(menus::vnl_Script_hud_logo_reroll_rect), R(menus::vnl_Script_hud_recentre_button_rect));
    // The clear button shares the right end of the logo button's place, so the two rectangles
    // overlap.
    EXPECT_EQ(R(menus::vnl_Script_hud_logo_clear_rect), (std::vector<double>{1372, 30, 1540, 76}));

    // The camera scrolled down by 200 lifts what hangs under the surface.
    Assign(forest, "camera_view_y", vnl::Local(200.0));
    // 480 - 200 + 40 = 320, where the unscrolled view gave 520.
    EXPECT_EQ(N(Call(menus::vnl_Script_hud_credits_top)), 320);
    EXPECT_EQ(R(menus::vnl_Script_hud_credits_back_rect), (std::vector<double>{750, 700, 1170, 764}));
    EXPECT_EQ(R(menus::vnl_Script_hud_title_button_rect, 0)[1], 480 - 200 + 90);
    EXPECT_EQ(R(menus::vnl_Script_hud_slot_button_rect, 0)[1], 480 - 200 + 60);

    // A taller and wider GUI.
    Gui(2560, 1440);
    EXPECT_EQ(N(Call(menus::vnl_Script_hud_pause_cy)), 520);
    EXPECT_EQ(R(menus::vnl_Script_hud_close_button_rect), (std::vector<double>{2408, 30, 2528, 76}));
    // The buttons are 420 px wide and centred: 2560 / 2 - 210 = 1070.
    EXPECT_EQ(R(menus::vnl_Script_hud_title_button_rect, 0)[0], 1070);
}

// No forest controller is placed, so there is no camera_view_y to read; the expected places are
// those of a view top of 0, such as 480 + 90 = 570 for the first title button.
TEST_F(HudMenusTest, WithoutAForestControllerTheViewTopCountsAsZero) {
    Start();
    Gui(1920, 1080);
    EXPECT_EQ(N(Call(menus::vnl_Script_hud_credits_top)), 520);
    EXPECT_EQ(R(menus::vnl_Script_hud_title_button_rect, 0)[1], 570);
    EXPECT_EQ(R(menus::vnl_Script_hud_slot_button_rect, 0)[1], 540);
}

// Each menu has one item that can be disabled: pause item 2 in fullscreen, and title item 1 while
// no saves exist. The loops go over the other items too, to show that they stay enabled.
TEST_F(HudMenusTest, DisabledItems) {
    Start();
    for (bool full : {false, true}) {
        SetGlobal("display_fullscreen", full);
        for (int i = 0; i < 7; ++i) {
            EXPECT_EQ(vnl::Truth(Call(menus::vnl_Script_hud_pause_item_disabled, i)), full && i == 2) << full << " " << i;
        }
    }
    for (bool saves : {false, true}) {
        SetHud("hud_saves_exist", saves);
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(vnl::Truth(Call(menus::vnl_Script_hud_title_item_disabled, i)), !saves && i == 1) << saves << " " << i;
        }
    }
}

// Slot labels from the slots' files: empty, a name without a length,
// imperial units, and metas a hand-edited file or a save killed between its
// two files could give (a name that is not text, not a struct, no name):
// beside its document such a slot is listed under the default name, so it
// can still be loaded.
TEST_F(HudMenusTest, SlotLabelsFromFreshMetas) {
    game_test::HarnessOptions options;
    options.saveArea = true;
    Start({}, options);
    struct Case {
        const char* meta;  // slot 1's meta file, none when null
        bool imperial;
        std::string want;
    };
    // The case without a file must stay first, because later cases overwrite slot 1's meta and
    // none removes it. Where the name is missing or not text the length is dropped as well: a
    // length_cm of 10 without a name is listed as 0 cm. In imperial units 254 cm / 2.54 gives 100
    // in.
    const std::vector<Case> cases = {
        {nullptr, false, "Slot 1  -  Empty"},
        {R"({"name":"Moss","length_cm":254})", false, "Slot 1  -  Moss  -  254 cm"},
        {R"({"name":"Moss"})", false, "Slot 1  -  Moss  -  0 cm"},
        {R"({"name":"Moss","length_cm":254})", true, "Slot 1  -  Moss  -  100 in"},
        {R"({"name":42,"length_cm":254})", false, "Slot 1  -  Mycelium 1  -  0 cm"},
        {"5", false, "Slot 1  -  Mycelium 1  -  0 cm"},
        {"[]", false, "Slot 1  -  Mycelium 1  -  0 cm"},
        {R"({"length_cm":10})", false, "Slot 1  -  Mycelium 1  -  0 cm"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.meta != nullptr ? c.meta : "no file");
        if (c.meta != nullptr) WriteSlot(0, c.meta);
        SetGlobal("units_imperial", c.imperial);
        // Opening the chooser is what reads the metas, so the file has to be written before this
        // call.
        Call(menus::vnl_Script_hud_slot_open, Text("load"));
        EXPECT_EQ(Str(Var(hud, "hud_slot_mode")), "load");
        EXPECT_EQ(Label(0), c.want);
        EXPECT_EQ(Label(2), "Slot 3  -  Empty");
    }
    // Each opening reads the files afresh; closing keeps the metas.
    WriteSlot(2, R"({"name":"Lichen","length_cm":5})");
    // The file is already there, but the label still comes from the metas read at the last
    // opening.
    EXPECT_EQ(Label(2), "Slot 3  -  Empty");
    // Set away from -1 so that the reset by the next opening can be seen.
    SetHud("hud_slot_naming", 1.0);
    Call(menus::vnl_Script_hud_slot_open, Text("new"));
    EXPECT_EQ(Label(2), "Slot 3  -  Lichen  -  5 cm");
    EXPECT_EQ(HudNum("hud_slot_naming"), -1);
    // Closing empties the mode only; the three metas stay, so labels can still be asked for
    // afterwards.
    Call(menus::vnl_Script_hud_slot_close);
    EXPECT_EQ(Str(Var(hud, "hud_slot_mode")), "");
    EXPECT_EQ(N(Builtin("array_length", *Var(hud, "hud_slot_metas"))), 3);
    EXPECT_EQ(Label(2), "Slot 3  -  Lichen  -  5 cm");
}

}  // namespace
