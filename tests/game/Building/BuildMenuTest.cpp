// Building on the mycelium: the hit test, the build menu and its node
// option, the quick node, the prompt buttons' geometry and drawing.
#include "tests/game/Building/BuildingFixture.h"

#include <cstdlib>
#include <fstream>

#include "runner/IO/PngWriter.h"

namespace {

using namespace building_test;

TEST_F(BuildingTest, HitTestFindsTheNearestGrownPoint) {
    struct Case {
        const char* what;
        std::vector<std::vector<std::pair<double, double>>> strands;
        std::vector<double> ages, starts;
        double x, y, r;
        bool hit;
        double hx, hy;
    };
    const std::vector<Case> cases = {
        {"exactly the radius", {{{0, 600}, {100, 600}}}, {96}, {0}, 50, 612, 12, true, 50, 600},
        {"a hair beyond", {{{0, 600}, {100, 600}}}, {96}, {0}, 50, 612.001, 12, false, 50, 612.001},
        {"not started: never hit, even on a point", {{{0, 600}, {100, 600}}}, {10}, {50}, 0, 600, 12, false, 0, 600},
        // Progress 0.5 on 5 points: the first two segments in full, no more.
        {"0.5 on 5 points: the tip", {{{0, 700}, {100, 700}, {200, 700}, {300, 700}, {400, 700}}}, {48}, {0}, 250, 700, 60,
         true, 200, 700},
        {"0.5 on 5 points: beyond the tip", {{{0, 700}, {100, 700}, {200, 700}, {300, 700}, {400, 700}}}, {48}, {0}, 300, 700,
         60, false, 300, 700},
        // Progress 0.75 on 3 points: the second segment up to its middle.
        {"0.75 on 3 points", {{{0, 800}, {100, 800}, {200, 800}}}, {72}, {0}, 190, 800, 60, true, 150, 800},
        {"two coinciding points never", {{{500, 600}, {500, 600}}}, {96}, {0}, 500, 600, 5, false, 500, 600},
        {"a zero-length segment is skipped", {{{500, 700}, {500, 700}, {600, 700}}}, {96}, {0}, 550, 705, 6, true, 550, 700},
        {"a tie goes to the later strand", {{{0, 900}, {100, 900}}, {{0, 920}, {100, 920}}}, {96, 96}, {0, 0}, 50, 910, 12,
         true, 50, 920},
        {"the nearer of two", {{{0, 900}, {100, 900}}, {{0, 925}, {100, 925}}}, {96, 96}, {0, 0}, 50, 910, 20, true, 50, 900},
        {"inside the widened box but too far", {{{0, 600}, {100, 100}}}, {96}, {0}, 90, 590, 12, false, 90, 590},
    };
    for (const Case& c : cases) {
        vnl::Local growths = Arr();
        for (size_t i = 0; i < c.strands.size(); ++i) Builtin("array_push", growths, Strand(c.strands[i], c.ages[i], c.starts[i]));
        SetVar("myc_growths", growths);
        const HitT h = Hit(c.x, c.y, c.r);
        EXPECT_EQ(h.hit, c.hit) << c.what;
        EXPECT_NEAR(h.x, c.hx, 1e-9) << c.what;
        EXPECT_NEAR(h.y, c.hy, 1e-9) << c.what;
    }
    // A new record on every call.
    vnl::Local a = M("myc_get_mycelium_hit", 0, 0, 1), b = M("myc_get_mycelium_hit", 0, 0, 1);
    EXPECT_NE(a.pObj, b.pObj);
}

TEST_F(BuildingTest, BuildMenuOpensOnTheMycelium) {
    SetVar("myc_growths", [&] {
        vnl::Local g = Arr();
        Builtin("array_push", g, Strand({{0, 700}, {600, 700}}, 96));
        return g;
    }());
    const double price = vnl::Real(vnl::CallScript(Self(), Self(), scr_upgrades::vnl_Script_myc_node_food_cost));
    SetGlobal("food", price);
    // Off the mycelium: false, nothing changes.
    SetVar("myc_spore_prompt", vnl::Local(true));
    EXPECT_FALSE(vnl::Truth(M("myc_open_build_menu_at", 100, 713)));
    EXPECT_TRUE(vnl::Truth(Var("myc_spore_prompt")));
    // On it: the prompts close, the node point snaps onto the strand, one node option.
    EXPECT_TRUE(vnl::Truth(M("myc_open_build_menu_at", 100, 712)));
    EXPECT_FALSE(vnl::Truth(Var("myc_spore_prompt")));
    EXPECT_EQ(VarNum("myc_build_node_x"), 100);
    EXPECT_EQ(VarNum("myc_build_node_y"), 700);
    vnl::Local first = Var("myc_build_options");
    ASSERT_EQ(Len(first), 1);
    EXPECT_EQ(RefCountedString_Text(Get(At(first, 0), "kind").pRefString), std::string("node"));
    EXPECT_EQ(Num(At(first, 0), "type"), -1);
    EXPECT_TRUE(vnl::Truth(Var("myc_mushroom_prompt")));
    EXPECT_TRUE(vnl::Truth(M("myc_can_build_option", At(first, 0))));
    // Opening again replaces the list; short of food the option is listed, not buildable.
    SetGlobal("food", price - 0.5);
    EXPECT_TRUE(vnl::Truth(M("myc_open_build_menu_at", 100, 700)));
    vnl::Local second = Var("myc_build_options");
    ASSERT_EQ(Len(second), 1);
    EXPECT_NE(second.pRefArray, first.pRefArray);
    EXPECT_FALSE(vnl::Truth(M("myc_can_build_option", At(second, 0))));

    // A knot 13 px away: no option, no hint, the prompt closed, and still true.
    ASSERT_TRUE(vnl::Truth(M("myc_add_knot", 313, 700)));
    EXPECT_TRUE(vnl::Truth(M("myc_open_build_menu_at", 300, 700)));
    EXPECT_EQ(Len(Var("myc_build_options")), 0);
    EXPECT_EQ(RefCountedString_Text(Var("myc_build_hint").pRefString), std::string(""));
    EXPECT_FALSE(vnl::Truth(Var("myc_mushroom_prompt")));
    // 15 px away: the option.
    EXPECT_TRUE(vnl::Truth(M("myc_open_build_menu_at", 298, 700)));
    EXPECT_EQ(Len(Var("myc_build_options")), 1);

    // Shown water (the ocean): the hint alone.
    const double ocean = vnl::Real(vnl::CallScript(Self(), Self(), scr_world::vnl_Script_world_ocean_y)) + 10;
    Builtin("array_push", Var("myc_growths"), Strand({{0, ocean}, {600, ocean}}, 96));
    ASSERT_TRUE(vnl::Truth(vnl::CallScript(Self(), Self(), scr_world::vnl_Script_world_water_shown_at, 500, ocean)));
    EXPECT_TRUE(vnl::Truth(M("myc_open_build_menu_at", 500, ocean)));
    EXPECT_EQ(Len(Var("myc_build_options")), 0);
    EXPECT_EQ(RefCountedString_Text(Var("myc_build_hint").pRefString), std::string("hint_no_nodes_in_water"));
    EXPECT_TRUE(vnl::Truth(Var("myc_mushroom_prompt")));
}

TEST_F(BuildingTest, NodesArePaidOnlyWhenBuilt) {
    SetVar("myc_growths", [&] {
        vnl::Local g = Arr();
        Builtin("array_push", g, Strand({{0, 700}, {600, 700}}, 96));
        return g;
    }());
    const double price = vnl::Real(vnl::CallScript(Self(), Self(), scr_upgrades::vnl_Script_myc_node_food_cost));
    ASSERT_GT(price, 0);
    vnl::Local node = Struct();
    Put(node, "kind", vnl::Local(Text("node")));
    Put(node, "type", -1);
    const size_t knots = static_cast<size_t>(Len(Var("myc_knots")));
    // Exactly the price: built, food 0, the "node" event.
    SetGlobal("food", price);
    SetVar("myc_build_node_x", 100);
    SetVar("myc_build_node_y", 700);
    events.clear();
    EXPECT_TRUE(vnl::Truth(M("myc_apply_build_option", node)));
    EXPECT_EQ(GlobalNum("food"), 0);
    EXPECT_EQ(size_t(Len(Var("myc_knots"))), knots + 1);
    EXPECT_EQ(events, std::vector<std::string>{"node"});
    // A refused knot (10 px from the new one) costs nothing.
    SetGlobal("food", price);
    SetVar("myc_build_node_x", 110);
    EXPECT_FALSE(vnl::Truth(M("myc_apply_build_option", node)));
    EXPECT_EQ(GlobalNum("food"), price);

    // Quick nodes: 12 px from a knot (between 1.6 r and 2 r) refused, the prompts left open.
    SetVar("myc_spore_prompt", vnl::Local(true));
    EXPECT_FALSE(vnl::Truth(M("myc_node_quick", 112, 705)));
    EXPECT_TRUE(vnl::Truth(Var("myc_spore_prompt")));
    EXPECT_EQ(GlobalNum("food"), price);
    // Off the mycelium: refused, nothing changed.
    EXPECT_FALSE(vnl::Truth(M("myc_node_quick", 300, 720)));
    EXPECT_TRUE(vnl::Truth(Var("myc_spore_prompt")));
    // Past its hit tests but unable to pay: false, the prompts closed, the point moved.
    SetGlobal("food", price - 1);
    EXPECT_FALSE(vnl::Truth(M("myc_node_quick", 300, 706)));
    EXPECT_FALSE(vnl::Truth(Var("myc_spore_prompt")));
    EXPECT_EQ(VarNum("myc_build_node_x"), 300);
    EXPECT_EQ(VarNum("myc_build_node_y"), 700);
    EXPECT_EQ(size_t(Len(Var("myc_knots"))), knots + 1);
    // With the food it builds at the snapped point.
    SetGlobal("food", price);
    EXPECT_TRUE(vnl::Truth(M("myc_node_quick", 400, 706)));
    EXPECT_EQ(GlobalNum("food"), 0);
    vnl::Local last = At(Var("myc_knots"), Len(Var("myc_knots")) - 1);
    EXPECT_EQ(std::make_pair(Num(last, "x"), Num(last, "y")), std::make_pair(400.0, 700.0));
}

// --- buttons -------------------------------------------------------------------------------------

class ButtonTest : public BuildingTest {
protected:
    struct RectT {
        double x1, y1, x2, y2;
    };
    RectT Rect(const vnl::Local& r) { return {Num(r, "x1"), Num(r, "y1"), Num(r, "x2"), Num(r, "y2")}; }
    double TextWidth(const char* s) {
        Builtin("draw_set_font", vnl::CallScript(Self(), Self(), scr_locale::vnl_Script_ui_font_small));
        return vnl::Real(Builtin("string_width", Text(s)));
    }
    // GUI pixels per world pixel, and the screen position of a world point.
    double ScaleX() { return std::max(1.0, vnl::Real(Builtin("display_get_gui_width"))) / VarNum("myc_view_w"); }
    double ScaleY() { return std::max(1.0, vnl::Real(Builtin("display_get_gui_height"))) / VarNum("myc_view_h"); }
    double ScreenX(double wx) { return (wx - VarNum("myc_camera_x")) * ScaleX(); }
    double ScreenY(double wy) { return (wy - VarNum("myc_camera_y")) * ScaleY(); }
};

TEST_F(ButtonTest, WidthsClampsAndColumns) {
    const char* narrow = "ab";
    const char* wide = "A RATHER LONG BUTTON LABEL TEXT";
    ASSERT_LT(TextWidth(narrow), 92);
    ASSERT_GT(TextWidth(wide), 92);
    const double gw = vnl::Real(Builtin("display_get_gui_width")), gh = vnl::Real(Builtin("display_get_gui_height"));
    ASSERT_GT(gw, 400);
    ASSERT_GT(gh, 400);
    // Anchored mid-view: centred, dy below the anchor's screen point.
    M("myc_sync_view");
    const double wx = VarNum("myc_camera_x") + VarNum("myc_view_w") * 0.5;
    const double wy = VarNum("myc_camera_y") + VarNum("myc_view_h") * 0.5;
    RectT r = Rect(M("myc_button_rect", wx, wy, Text(narrow), -44));
    EXPECT_DOUBLE_EQ(r.x2 - r.x1, 110);
    EXPECT_DOUBLE_EQ(r.y2 - r.y1, 28);
    EXPECT_DOUBLE_EQ(r.x1, ScreenX(wx) - 55);
    EXPECT_DOUBLE_EQ(r.y1, ScreenY(wy) - 44);
    r = Rect(M("myc_button_rect", wx, wy, Text(wide), -44));
    EXPECT_DOUBLE_EQ(r.x2 - r.x1, TextWidth(wide) + 18);
    EXPECT_EQ(RefCountedString_Text(Get(M("myc_button_rect", wx, wy, Text(wide), -44), "label").pRefString), std::string(wide));
    // Kept 8 px inside: left of the view, far right, near the top.
    EXPECT_EQ(Rect(M("myc_button_rect", wx - 1e6, wy, Text(narrow), -44)).x1, 8);
    EXPECT_EQ(Rect(M("myc_button_rect", wx + 1e6, wy, Text(narrow), -44)).x1, gw - 110 - 8);
    EXPECT_EQ(Rect(M("myc_button_rect", wx, wy - 1e6, Text(narrow), -44)).y1, 8);

    // The build column at -44 - 34 i, the hint above the last option.
    SetVar("myc_build_node_x", wx);
    SetVar("myc_build_node_y", wy);
    vnl::Local options = Arr();
    for (int i = 0; i < 3; ++i) {
        vnl::Local o = Struct();
        Put(o, "kind", vnl::Local(Text("node")));
        Put(o, "type", -1);
        Builtin("array_push", options, o);
    }
    SetVar("myc_build_options", options);
    for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(Rect(M("myc_build_button_rect", i)).y1, ScreenY(wy) - 44 - 34 * i) << i;
    SetVar("myc_build_hint", vnl::Local(Text("hint_no_nodes_in_water")));
    EXPECT_DOUBLE_EQ(Rect(M("myc_build_hint_rect")).y1, ScreenY(wy) - 146);
    SetVar("myc_build_options", Arr());
    EXPECT_DOUBLE_EQ(Rect(M("myc_build_hint_rect")).y1, ScreenY(wy) - 44);
    SetVar("myc_build_options", options);
    M("myc_clear_prompts");
    EXPECT_EQ(Len(Var("myc_build_options")), 0) << "an empty array, not undefined";
    EXPECT_DOUBLE_EQ(Rect(M("myc_build_hint_rect")).y1, ScreenY(wy) - 44);
    // The option's label: the text, two spaces, the price, a space, the food word.
    const std::string label = RefCountedString_Text(M("myc_build_option_label", At(options, 0)).pRefString);
    const double price = vnl::Real(vnl::CallScript(Self(), Self(), scr_upgrades::vnl_Script_myc_node_food_cost));
    EXPECT_NE(label.find("  " + std::to_string(int(price)) + " "), std::string::npos) << label;
    // The spore and recharge buttons stand 72 px above the prompt point.
    SetVar("myc_spore_prompt_x", wx);
    SetVar("myc_spore_prompt_y", wy);
    EXPECT_DOUBLE_EQ(Rect(M("myc_spore_button_rect")).y1, ScreenY(wy) - 72);
    EXPECT_DOUBLE_EQ(Rect(M("myc_regen_button_rect")).y1, ScreenY(wy) - 72);

    // A GUI 100 px wide: x1 = gw - w - 8, below 8.
    Builtin("display_set_gui_size", 100, 200);
    EXPECT_EQ(Rect(M("myc_button_rect", wx, 50, Text(narrow), -44)).x1, 100 - 110 - 8);
    Builtin("display_set_gui_size", -1, -1);
}

std::vector<double> First4(const std::vector<double>& v) { return {v.begin(), v.begin() + std::min<size_t>(4, v.size())}; }

TEST_F(ButtonTest, PromptAlphaShowsTheState) {
    vnl::Local r = Struct();
    Put(r, "x1", 10), Put(r, "y1", 20), Put(r, "x2", 130), Put(r, "y2", 48), Put(r, "label", vnl::Local(Text("go")));
    struct Case {
        bool enabled, hover;
        double alpha;
    };
    for (const Case& c : {Case{false, false, 0.44}, {false, true, 0.44}, {true, false, 0.78}, {true, true, 1}}) {
        game_test::BuiltinRecorder rec({"draw_rectangle", "draw_text"});
        M("myc_draw_prompt", r, vnl::Local(vnl::Bool(c.enabled)), vnl::Local(vnl::Bool(c.hover)));
        const auto& calls = rec.Calls();
        ASSERT_EQ(calls.size(), 3u);
        EXPECT_EQ(First4(calls[0].numbers), (std::vector<double>{10, 20, 130, 48}));
        EXPECT_EQ(calls[0].args[4], "false") << "filled";
        EXPECT_NEAR(calls[0].alpha, 0.78, 1.0 / 255) << "the back is the same in every state";
        EXPECT_EQ(calls[0].colour, 0);
        EXPECT_EQ(First4(calls[1].numbers), (std::vector<double>{10, 20, 130, 48}));
        EXPECT_EQ(calls[1].args[4], "true") << "the outline";
        EXPECT_NEAR(calls[1].alpha, c.alpha, 1.0 / 255) << c.enabled << c.hover;
        EXPECT_EQ(calls[1].colour, 15399157);
        EXPECT_NEAR(calls[2].alpha, c.alpha, 1.0 / 255);
        EXPECT_EQ(calls[2].numbers[0], 70);
        EXPECT_EQ(calls[2].numbers[1], 34);
        EXPECT_EQ(vnl::Real(Builtin("draw_get_halign")), 0);
        EXPECT_EQ(vnl::Real(Builtin("draw_get_valign")), 0);
    }
}

}  // namespace

namespace {

using namespace building_test;

// A prompt and a hover bar drawn on a surface: the frame in the prompt
// colour, the label's ink inside, the near-black back around it.
// VN_BUILD_PNG=<file> keeps the picture.
TEST_F(BuildingTest, APromptAndABarOnASurface) {
    vnl::Local surf = Builtin("surface_create", 200, 90);
    Builtin("surface_set_target", surf);
    Builtin("draw_clear_alpha", 0x204020, 1);
    vnl::Local r = Struct();
    Put(r, "x1", 10), Put(r, "y1", 10), Put(r, "x2", 170), Put(r, "y2", 38);
    Put(r, "label", M("myc_build_option_label", Struct()));
    M("myc_draw_prompt", r, vnl::Local(true), vnl::Local(true));
    vnl::CallScript(Self(), Self(), scr_life::vnl_Script_hover_bar_draw, 100, 70, 0.5);
    Builtin("surface_reset_target");
    if (const char* png = std::getenv("VN_BUILD_PNG")) {
        std::vector<uint8_t> rgba;
        for (int y = 0; y < 90; ++y) {
            for (int x = 0; x < 200; ++x) {
                const uint32_t p = GameHarness::Pixel(surf, x, y);
                for (int k = 0; k < 3; ++k) rgba.push_back(uint8_t(p >> (8 * k)));
                rgba.push_back(255);
            }
        }
        uint8_t* bytes = nullptr;
        size_t size = 0;
        if (PNG_EncodeRGBA(rgba.data(), 200, 90, &bytes, &size)) {
            std::ofstream(png, std::ios::binary).write(reinterpret_cast<const char*>(bytes), std::streamsize(size));
            std::free(bytes);
        }
    }
    auto rgb = [&](int x, int y) { return GameHarness::Pixel(surf, x, y) & 0xFFFFFF; };
    // The engine's colours are 0xBBGGRR: 15399157 is red 245, green 248, blue 234.
    int frame = 0, ink = 0, back = 0;
    for (int x = 10; x <= 170; ++x) frame += rgb(x, 10) == 15399157 ? 1 : 0;
    for (int y = 14; y <= 34; ++y) {
        for (int x = 14; x <= 166; ++x) {
            const uint32_t c = rgb(x, y);
            const uint32_t hi = std::max({c & 0xFF, (c >> 8) & 0xFF, c >> 16});
            ink += hi > 0x80 ? 1 : 0;
            back += hi < 0x10 ? 1 : 0;  // black at 0.78 over the dark green
        }
    }
    EXPECT_GE(frame, 150) << "the top edge of the frame";
    EXPECT_GT(ink, 40) << "the label";
    EXPECT_GT(back, 1000) << "the black back";
    Builtin("surface_free", surf);
}

}  // namespace
