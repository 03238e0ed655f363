// The HUD's Create event, its text methods and its layout records: the
// start state, fitting texts, the shift of the three records with the GUI
// offsets, the tab rectangles, icon numbers and the press bounce.
#include "tests/game/Hud/HudFixture.h"
#include "tests/game/PlayerInput.h"

namespace {

using namespace hud_test;
using game_test::BuiltinRecorder;

// Adds nothing to HudTest. The separate type gives the creation tests a suite name of their own.
class HudCreateTest : public HudTest {};

TEST_F(HudCreateTest, StartStateListsAndMethods) {
    Start();
    EXPECT_EQ(hud->depth, -1000);
    EXPECT_EQ(GlobalNum("ui_capture_mouse"), 0);
    EXPECT_EQ(GlobalNum("right_click_used"), 0);
    // The table holds plain numbers, so one loop can compare them exactly. The -1 in the hover,
    // drag and naming members stands for no item: index 0 is a real row, as the slot screen's
    // tests show by naming slot 0.
    const std::pair<const char*, double> numbers[] = {
        {"hud_color_ink", 14873582}, {"hud_color_dim", 8689804},   {"hud_color_deep", 4609098},
        {"hud_color_good", 9098922}, {"hud_color_bad", 6846166},   {"hud_color_gold", 7914718},
        {"hud_color_panel", 1185298}, {"hud_tree_zoom", 1},        {"hud_tree_zoom_lo", 0.25},
        {"hud_tree_header_h", 104},  {"hud_tree_footer_h", 72},    {"hud_pause_hover", -1},
        {"hud_volume_drag", -1},     {"hud_cam_hover", -1},        {"hud_build_hover", -1},
        {"hud_place_type", -1},      {"hud_slot_naming", -1},      {"hud_slot_hover", -1},
        {"hud_title_hover", -1},     {"hud_build_slide", 0},       {"hud_layout_ox", 0},
        {"hud_saves_exist", 0},
    };
    for (const auto& [name, value] : numbers) EXPECT_EQ(HudNum(name), value) << name;
    EXPECT_EQ(Str(Var(hud, "hud_slot_mode")), "");
    EXPECT_EQ(Str(Var(hud, "hud_hover_id")), "");
    EXPECT_EQ(RValue_Kind(Var(hud, "hud_place_at")), VALUE_UNDEFINED);
    EXPECT_EQ(Member("hud_ui", "wind_tab", "x"), 378.7);
    EXPECT_EQ(Member("hud_build", "price_gap"), -10);
    EXPECT_EQ(Member("hud_tree_bounds", "x2"), 0);
    // The list in use is the game list itself, not a copy.
    const RValue* items = Var(hud, "hud_pause_items");
    const RValue* game_items = Var(hud, "hud_pause_items_game");
    ASSERT_EQ(RValue_Kind(items), VALUE_ARRAY);
    EXPECT_EQ(items->pRefArray, game_items->pRefArray);
    // The title's list is one entry shorter because it has no MAIN MENU button.
    // PauseButtonsTextsAndScales in HudScreensTest.cpp spells out both lists.
    EXPECT_EQ(N(Builtin("array_length", *Var(hud, "hud_pause_items_title"))), 6);
    EXPECT_EQ(N(Builtin("array_length", *game_items)), 7);
    // Credits: two columns of two sections, names 2, 1 / 4, 1.
    const RValue* columns = Var(hud, "hud_credits_columns");
    const int names[2][2] = {{2, 1}, {4, 1}};
    for (int c = 0; c < 2; ++c) {
        for (int s = 0; s < 2; ++s) {
            // The nesting is column, section, then a pair of heading and name array. Item 0 of a
            // section is therefore its heading and item 1 its names, the same shape
            // CreditsColumnsSpacingAndBack builds by hand.
            vnl::Local section = vnl::Item(vnl::Item(*columns, c), s);
            const vnl::Local heading = vnl::Item(section, 0);
            EXPECT_EQ(RValue_Kind(&heading), VALUE_STRING);
            EXPECT_EQ(N(Builtin("array_length", vnl::Item(section, 1))), names[c][s]) << c << " " << s;
        }
    }
    const char* methods[] = {
        "hud_text", "hud_fit", "hud_text_box", "hud_layout_apply", "hud_points_tab_rect", "hud_wind_tab_rect",
        "hud_icon_number", "hud_draw_button", "hud_cam_sprite", "hud_cam_x", "hud_cam_pick", "hud_cam_draw",
        "hud_build_types", "hud_build_slot_step", "hud_build_slot_rect", "hud_build_mouse_over", "hud_build_close",
        "hud_upgrades_button_rect", "hud_upgrades_button_over", "hud_pause_cy", "hud_pause_item_disabled",
        "hud_credits_top", "hud_credits_back_rect", "hud_slot_open", "hud_slot_close", "hud_slot_button_rect",
        "hud_slot_label", "hud_title_item_disabled", "hud_title_button_rect", "hud_volume_slider_rect",
        "hud_pause_button_rect", "hud_close_button_rect", "hud_recentre_button_rect", "hud_logo_button_rect",
        "hud_logo_reroll_rect", "hud_logo_clear_rect", "hud_tree_canvas", "hud_tree_world", "hud_tree_screen",
        "hud_tree_label_back", "hud_tree_radius", "hud_tree_fit", "hud_tree_text_scale", "hud_tree_clamp_view",
        "hud_tree_pick"};
    // Pins the length of the list above, so adding or dropping a method name means changing this
    // number too.
    EXPECT_EQ(std::size(methods), 45u);
    for (const char* m : methods) {
        const RValue* v = Var(hud, m);
        // Stops the test on a missing variable, because the next line reads the kind through this
        // pointer.
        ASSERT_NE(v, nullptr) << m;
        EXPECT_EQ(RValue_Kind(v), VALUE_OBJECT) << m;
    }
    // Bound to the HUD: called through its variable, a method reads the
    // HUD's own state.
    vnl::Local cy = vnl::CallMethod(Self(), Self(), *Var(hud, "hud_pause_cy"));
    // A GUI height of 1080 gives 340 here. PauseSlidersAndGeometry checks the same formula at 720,
    // where it gives 160.
    EXPECT_EQ(Num(&cy), N(Builtin("display_get_gui_height")) * 0.5 - 200);
    vnl::Local tab = vnl::CallMethod(Self(), Self(), *Var(hud, "hud_points_tab_rect"));
    EXPECT_EQ(Rect(tab), (std::vector<double>{1363.2, 0, 1555.2, 64}));
}

// save_any_exists is asked once, at creation: a slot saved later shows only
// when the Create event runs again.
TEST_F(HudCreateTest, SavesExistIsTakenAtCreation) {
    game_test::HarnessOptions options;
    options.saveArea = true;
    Start({}, options);
    EXPECT_EQ(HudNum("hud_saves_exist"), 0);
    WriteSlot(1, R"({"name":"Moss","length_cm":10})");
    ASSERT_EQ(game->Step(2), 2);
    EXPECT_EQ(HudNum("hud_saves_exist"), 0);
    // Runs the Create event again on the same instance, so no second HUD appears and the helpers
    // keep reading the right one. The slot written above now counts, and the flag turns from 0 to
    // 1.
    obj_hud::create::vnl_Object_obj_hud_Create_0(hud, hud);
    EXPECT_EQ(HudNum("hud_saves_exist"), 1);
}

class HudTextTest : public HudTest {};

// hud_fit returns the scale to draw a text at: the wanted scale, lowered until the text keeps
// within a width and, if one is given, a height. The last case asks for 2 on a 200 x 20 text: 400
// px fits 1000, but 40 px is over 10, so the answer is 10 / 20 = 0.5.
TEST_F(HudTextTest, FitTable) {
    Start();
    const std::string w200(20, 'a');  // 200 x 20 in the fixture font
    const std::string ten_by_two = std::string(10, 'b') + "\n" + std::string(10, 'b');  // 100 x 40
    struct Case {
        std::string text;
        double scale, max_w;
        // Empty means the argument is left out of the call. That is a different path from passing
        // 0 or -5, which the table passes explicitly and which must not limit the height either.
        std::optional<double> max_h;
        double want;
    } cases[] = {
        {w200, 1, 100, std::nullopt, 0.5},
        {w200, 1, 300, std::nullopt, 1},
        {ten_by_two, 1, 80, 20, 0.5},   // width gives 0.8, then 40 x 0.8 > 20
        {ten_by_two, 1, 80, 0, 0.8},    // no height limit
        {ten_by_two, 1, 80, -5, 0.8},
        {w200, 0.5, 100.000001, std::nullopt, 0.5},  // over by less than the tolerance
        {w200, 1, -10, std::nullopt, 0.05 / 200},    // the floor applies to the limit
        {w200, 2, 1000, 10, 0.5},                    // only the height overflows
    };
    for (const Case& c : cases) {
        const vnl::Local s = c.max_h ? Call(obj_hud::text::vnl_Script_hud_fit, Text(c.text.c_str()), c.scale, c.max_w, *c.max_h)
                                     : Call(obj_hud::text::vnl_Script_hud_fit, Text(c.text.c_str()), c.scale, c.max_w);
        EXPECT_DOUBLE_EQ(Num(&s), c.want) << c.text << " " << c.max_w;
    }
}

// hud_text_box draws one text inside a rectangle, shrinking it through the same kind of limit as
// hud_fit. Both alignments start at 2, a value the drawing does not leave behind by itself, so the
// last two checks can tell restoring from resetting to 0.
TEST_F(HudTextTest, TextBoxFitsInsideThePaddingAndRestoresAlignments) {
    Start();
    Builtin("draw_set_halign", 2);
    Builtin("draw_set_valign", 2);
    BuiltinRecorder recorder({"draw_text_transformed", "draw_set_halign", "draw_set_valign"});
    // 300 x 46 with pad 12: room 276 x 40. A 400 px text fits the width at
    // 0.69; a 20 px high one at 2 fits the height at 2 only up to 40 px.
    const vnl::Local r = Builtin("@@NewVNLObject@@", double(obj_hud::text::row_HudRect.index), 10, 100, 310, 146);
    Call(obj_hud::text::vnl_Script_hud_text_box, r, Text(std::string(40, 'x').c_str()), 1, 12);
    // Three characters are 30 x 20 px, so scale 3 would need 90 x 60. The width has room but the
    // height stops at 40, which gives 2.
    Call(obj_hud::text::vnl_Script_hud_text_box, r, Text("abc"), 3, 12);
    std::vector<const game_test::BuiltinCall*> texts;
    for (const auto& c : recorder.Calls()) {
        // The recorder also holds the alignment calls, so the two texts are picked out by name
        // before they are indexed.
        if (c.name == "draw_text_transformed") texts.push_back(&c);
    }
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0]->numbers[0], 22);   // x1 + pad
    EXPECT_EQ(texts[0]->numbers[1], 123);  // the middle line
    EXPECT_DOUBLE_EQ(texts[0]->numbers[3], 276.0 / 400);
    EXPECT_DOUBLE_EQ(texts[1]->numbers[3], 2);  // 40 / 20
    EXPECT_EQ(N(Builtin("draw_get_halign")), 2);
    EXPECT_EQ(N(Builtin("draw_get_valign")), 2);
}

class HudLayoutTest : public HudTest {
protected:
    // Every moving member of the three records.
    std::vector<double> Members() {
        // The order is fixed, so an index in a failure message can be traced: 0 to 13 are the x
        // and y of the seven hud_ui parts, 14 to 17 the hud_ui numbers, 18 to 21 hud_camnav and 22
        // to 29 hud_build.
        std::vector<double> out;
        for (const char* p : {"wind_tab", "upgrade_tab", "bar", "upgrade_icon", "food_icon", "water_icon", "upgrade_button"}) {
            out.push_back(Member("hud_ui", p, "x"));
            out.push_back(Member("hud_ui", p, "y"));
        }
        for (const char* m : {"length_x", "points_x", "wind_x", "text_y"}) out.push_back(Member("hud_ui", m));
        for (const char* m : {"left_x", "origin_x", "right_x", "y"}) out.push_back(Member("hud_camnav", m));
        for (const char* m : {"circle_x", "circle_y", "bar_x", "bar_y", "cx", "cy", "bar_right", "slot_y"}) {
            out.push_back(Member("hud_build", m));
        }
        return out;
    }
    // Sets the horizontal and vertical GUI offsets and then applies them. The records follow the
    // globals through hud_layout_apply, so the call has to come last.
    void Offsets(double ox, double by) {
        SetGlobal("ui_ox", ox);
        SetGlobal("ui_by", by);
        Call(obj_hud::layout::vnl_Script_hud_layout_apply);
    }
};

// The expected numbers show three anchors. hud_ui moves by ui_ox and keeps its height, hud_camnav
// moves by twice ui_ox and by ui_by, and hud_build keeps its x and moves by ui_by. With ui_ox 320
// the camera's left arrow goes from 1571 to 1571 + 640 = 2211.
TEST_F(HudLayoutTest, OffsetsMoveEachRecordByItsAnchor) {
    Start();
    Offsets(0, 0);
    const std::vector<double> initial = Members();
    EXPECT_EQ(Member("hud_ui", "wind_tab", "x"), 378.7);
    EXPECT_EQ(Member("hud_camnav", "left_x"), 1571);
    EXPECT_EQ(Member("hud_camnav", "origin_x"), 1663);
    EXPECT_EQ(Member("hud_camnav", "right_x"), 1755);
    EXPECT_EQ(Member("hud_build", "bar_y"), 864);
    EXPECT_EQ(Member("hud_build", "slot_y"), 925);

    Offsets(320, 0);  // 2560 x 1080
    EXPECT_NEAR(Member("hud_ui", "wind_tab", "x"), 698.7, 1e-9);
    EXPECT_EQ(Member("hud_ui", "length_x"), 1280);
    EXPECT_EQ(Member("hud_ui", "wind_tab", "y"), -32);
    EXPECT_EQ(Member("hud_camnav", "left_x"), 2211);
    EXPECT_EQ(Member("hud_camnav", "origin_x"), 2303);
    EXPECT_EQ(Member("hud_camnav", "right_x"), 2395);
    EXPECT_EQ(Member("hud_build", "cx"), 126);
    EXPECT_EQ(Member("hud_build", "bar_right"), 1269);
    EXPECT_EQ(Member("hud_build", "slot_y"), 925);
    const std::vector<double> wide = Members();
    Call(obj_hud::layout::vnl_Script_hud_layout_apply);
    // Exact equality is right here, since a repeated call with unchanged offsets must add nothing.
    // Adding the full offset at every call would push wind_tab from 698.7 to 1018.7.
    EXPECT_EQ(Members(), wide) << "a second call changes nothing";

    Offsets(0, 0);
    const std::vector<double> back = Members();
    ASSERT_EQ(back.size(), initial.size());
    // Going out by 320 and back can leave a rounding error in values such as 378.7, hence the
    // tolerance.
    for (size_t i = 0; i < back.size(); ++i) EXPECT_NEAR(back[i], initial[i], 1e-9) << i;

    Offsets(0, 360);  // 1920 x 1440
    EXPECT_EQ(Member("hud_camnav", "y"), 1224);
    EXPECT_EQ(Member("hud_build", "slot_y"), 1285);
    EXPECT_EQ(Member("hud_build", "circle_x"), 64);
    EXPECT_NEAR(Member("hud_ui", "wind_tab", "x"), 378.7, 1e-9);
    EXPECT_EQ(Member("hud_ui", "upgrade_icon", "y"), 10.8);
}

// Offsets already in force when the HUD is created are applied once.
TEST_F(HudLayoutTest, OffsetsSetBeforeCreateAreAppliedOnce) {
    Start();
    SetGlobal("ui_ox", 100.0);
    SetGlobal("ui_by", 50.0);
    // A second HUD is created while the offsets are set, so its Create event meets them from the
    // start. The first one was created before they were.
    Builtin("instance_create_depth", 0, 0, 0, kObjHud);
    CInstance* first = hud;
    CInstance* second = player_input::Find(kObjHud, true);
    ASSERT_NE(second, nullptr);
    ASSERT_NE(second, first);
    // Member, Call and HudNum work on the fixture's hud, so it is pointed at the new instance
    // before anything is read.
    hud = second;
    EXPECT_NEAR(Member("hud_ui", "wind_tab", "x"), 478.7, 1e-9);
    EXPECT_EQ(Member("hud_camnav", "left_x"), 1771);
    EXPECT_EQ(Member("hud_build", "cy"), 975);
    Call(obj_hud::layout::vnl_Script_hud_layout_apply);
    EXPECT_NEAR(Member("hud_ui", "wind_tab", "x"), 478.7, 1e-9);
    // The record keeps the offsets it already contains. That is why the extra call above left
    // wind_tab at 378.7 + 100 and not at 578.7.
    EXPECT_EQ(HudNum("hud_layout_ox"), 100);
    EXPECT_EQ(HudNum("hud_layout_by"), 50);
}

TEST_F(HudLayoutTest, TabRectanglesIconNumberAndBounce) {
    Start();
    Offsets(0, 0);
    EXPECT_EQ(Rect(Call(obj_hud::layout::vnl_Script_hud_points_tab_rect)), (std::vector<double>{1363.2, 0, 1555.2, 64}));
    const std::vector<double> wind = Rect(Call(obj_hud::layout::vnl_Script_hud_wind_tab_rect));
    EXPECT_EQ(wind[0], 378.7);
    EXPECT_EQ(wind[1], 0);
    EXPECT_NEAR(wind[2], 570.7, 1e-9);

    BuiltinRecorder recorder({"draw_sprite_ext", "draw_text_transformed"});
    // A 100 px icon at 0.4, gap 6, a 50 px text: 40 + 6 + 50 centred on 672.
    Call(obj_hud::layout::vnl_Script_hud_icon_number, 0, 672, 24, 0.4, Text("abcde"), 1);
    ASSERT_EQ(recorder.Calls().size(), 2u);
    // The whole group is 40 + 6 + 50 = 96 px wide, so it starts at 672 - 48 = 624. The text
    // follows the icon and the gap at 624 + 40 + 6 = 670.
    EXPECT_EQ(recorder.Calls()[0].numbers[2], 624);
    EXPECT_EQ(recorder.Calls()[0].numbers[3], 4);  // 24 - 40 / 2
    EXPECT_EQ(recorder.Calls()[1].numbers[0], 670);
    EXPECT_EQ(N(Builtin("draw_get_halign")), 0);
    recorder.Clear();

    // The bounce: scale 1 at press 10 and 0, 0.88 at press 5, about the
    // centre; the hover image while hovered.
    struct Bounce {
        double press;
        bool hover;
        double sprite, scale;
    } bounces[] = {{10, false, 150, 1}, {5, true, 151, 0.88}, {0, false, 150, 1}};
    for (const Bounce& b : bounces) {
        Call(obj_hud::layout::vnl_Script_hud_draw_button, 150, 151, 1000, 50, b.hover, b.press);
        ASSERT_FALSE(recorder.Calls().empty());
        // The newest call belongs to this press, so calls from earlier rounds may stay in the
        // recorder.
        const auto& c = recorder.Calls().back();
        EXPECT_EQ(c.numbers[0], b.sprite);
        EXPECT_NEAR(c.numbers[4], b.scale, 1e-12) << b.press;
        // The image is 120 px square and is drawn from its top-left corner, so shrinking about the
        // centre moves that corner inwards. At 0.88 it moves by 60 x 0.12 = 7.2 px, from 1000 to
        // 1007.2.
        EXPECT_NEAR(c.numbers[2], 1000 + 120 * 0.5 * (1 - b.scale), 1e-9);
        EXPECT_NEAR(c.numbers[3], 50 + 120 * 0.5 * (1 - b.scale), 1e-9);
    }
}

}  // namespace
