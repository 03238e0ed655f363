// The mycelium controller's Draw (the origin mushroom, the spore knots'
// small mushrooms) and Draw GUI (glow and strands under the translation,
// spores, knot markers, the aim indicator with its colour, reach mark and
// label, the end state), through the recording draw layer, and one read-back
// of markers and a spore on an offscreen surface.
//
// VN_MYC_OVERLAY_PNG=<file> keeps the overlay of the read-back test.
#include <cstdlib>
#include <fstream>

#include "game/obj_mycelium_controller/myc_draw.h"
#include "game/scr_balance/scr_balance.h"
#include "game/scr_game/scr_game.h"
#include "game/scr_visual/scr_visual.h"
#include "tests/game/Building/BuildingFixture.h"

namespace {

using namespace building_test;
namespace drawing = obj_mycelium_controller::drawing;

struct MethodSpy {
    int syncs = 0, glows = 0, strands = 0;
    std::vector<double> strandArgs;
    std::vector<std::array<double, 3>> prompts;  // tag of the rect, enabled, hover
};
MethodSpy*& Spy() {
    static MethodSpy* s = nullptr;
    return s;
}
// Counts the call and leaves the view alone, so the camera and view size that SetUp writes are not
// changed through this method.
RValue& NoSync(CInstance*, CInstance*, RValue& result, int32_t, RValue**) {
    ++Spy()->syncs;
    return result;
}
RValue& GlowSpy(CInstance*, CInstance*, RValue& result, int32_t, RValue**) {
    ++Spy()->glows;
    return result;
}
RValue& StrandsSpy(CInstance* self, CInstance* other, RValue& result, int32_t argc, RValue** args) {
    ++Spy()->strands;
    Spy()->strandArgs.clear();
    for (int i = 0; i < argc; ++i) Spy()->strandArgs.push_back(RValue_AsReal(args[i]));
    return obj_mycelium_controller::vnl_Script_myc_draw_strands(self, other, result, argc, args);
}

// The rect methods answer a record tagged by which button it is (10 spore,
// 20 recharge, 30 + i option i, 40 hint); the prompt spy notes the tag.
RValue& TaggedRect(RValue& result, double tag) {
    result = vnl::Local(tag);
    return result;
}
RValue& SporeRect(CInstance*, CInstance*, RValue& r, int32_t, RValue**) { return TaggedRect(r, 10); }
RValue& RegenRect(CInstance*, CInstance*, RValue& r, int32_t, RValue**) { return TaggedRect(r, 20); }
// The argument is the option's position in the list, not its value: the second option answers 31
// whatever it is.
RValue& BuildRect(CInstance*, CInstance*, RValue& r, int32_t, RValue** a) { return TaggedRect(r, 30 + RValue_AsReal(a[0])); }
RValue& HintRect(CInstance*, CInstance*, RValue& r, int32_t, RValue**) { return TaggedRect(r, 40); }
// Options are numbers here: even ones can be built.
RValue& CanBuild(CInstance*, CInstance*, RValue& r, int32_t, RValue** a) {
    r = vnl::Local(vnl::Bool(int(RValue_AsReal(a[0])) % 2 == 0));
    return r;
}
RValue& PromptSpy(CInstance*, CInstance*, RValue& r, int32_t, RValue** a) {
    // Arguments 0, 1 and 2 are the rectangle's tag, the enabled flag and the hover flag; the rest
    // are ignored. Flags become 0 or 1 so that an entry compares as three numbers.
    Spy()->prompts.push_back({RValue_AsReal(a[0]), double(vnl::Truth(*a[1])), double(vnl::Truth(*a[2]))});
    return r;
}

// Colours carry red in the low byte. kStrand is 0xE2F3EE and kCentre 0x324036, the same values
// that the read-back test expects from the surface.
constexpr double kStrand = 14873582, kShort = 6846166, kCentre = 3293238;

// Fixture that pins the controller's view at world (1000, 0) with the GUI's own size, so a GUI x
// is the world x less 1000 and y is unchanged. Lists start empty and flags off; each test adds
// just what it wants drawn.
class ControllerDrawTest : public BuildingTest {
protected:
    void SetUp() override {
        BuildingTest::SetUp();
        if (HasFatalFailure()) return;
        Spy() = &spy;
        // The draw code calls these through the controller's variables, so replacing the variable
        // is enough to intercept the call.
        SetVar("myc_sync_view", vnl::Method(Ctrl(), NoSync));
        SetVar("myc_draw_glow", vnl::Method(Ctrl(), GlowSpy));
        SetVar("myc_draw_strands", vnl::Method(Ctrl(), StrandsSpy));
        SetVar("myc_camera_x", 1000);
        SetVar("myc_camera_y", 0);
        SetVar("myc_view_w", GuiW());
        SetVar("myc_view_h", GuiH());
        SetVar("myc_knots", Arr());
        SetVar("myc_spores", Arr());
        SetVar("myc_glow_on", vnl::Local(false));
        SetVar("myc_pulses", Arr());
        SetVar("myc_dragging", vnl::Local(false));
        SetVar("myc_has_aim", vnl::Local(false));
        SetGlobal("units_imperial", vnl::Local(false));
        // Plenty of water and food by default, so a shortage appears only where a test arranges
        // one.
        SetGlobal("water_free", 1000);
        SetGlobal("food", 1000);
    }
    void TearDown() override {
        // The record is a member of this fixture and dies with it, so the static pointer must not
        // outlive the test.
        Spy() = nullptr;
        BuildingTest::TearDown();
    }
    double GuiW() { return vnl::Real(Builtin("display_get_gui_width")); }
    double GuiH() { return vnl::Real(Builtin("display_get_gui_height")); }
    void Gui() { drawing::DrawGui(Ctrl(), Ctrl()); }
    void World() { drawing::DrawWorld(Ctrl(), Ctrl()); }
    // Only a mushroom knot gets the fields shroom and born; a plain knot has neither. With born
    // far in the past the mushroom counts as fully grown.
    vnl::Local Knot(double x, double y, bool shroom, double born = 0) {
        vnl::Local k = Struct();
        Put(k, "x", x), Put(k, "y", y);
        if (shroom) {
            Put(k, "shroom", M("myc_smallshroom_new"));
            Put(k, "born", born);
        }
        Builtin("array_push", Var("myc_knots"), k);
        return k;
    }
    void AddSpore(double x, double y, double life) {
        vnl::Local s = Struct();
        Put(s, "x", x), Put(s, "y", y), Put(s, "life", life);
        Builtin("array_push", Var("myc_spores"), s);
    }
    // Picks one builtin's calls, in the order they were made. The result is a copy, so it stays
    // usable after the recorder is cleared.
    static std::vector<game_test::BuiltinCall> Of(const game_test::BuiltinRecorder& r, const char* name) {
        std::vector<game_test::BuiltinCall> out;
        for (const auto& c : r.Calls())
            if (c.name == name) out.push_back(c);
        return out;
    }
    // Sets up a drag aimed along direction 0 from world (1300, 500), which is GUI (300, 500). The
    // tip therefore lies at GUI x 300 + len on the same row: 500 for a length of 200.
    void Aim(double len, double reach, double cost, double food) {
        SetVar("myc_dragging", vnl::Local(true));
        SetVar("myc_has_aim", vnl::Local(true));
        SetVar("myc_aim_origin_x", 1300);
        SetVar("myc_aim_origin_y", 500);
        SetVar("myc_aim_dir", 0);
        SetVar("myc_aim_len", len);
        SetVar("myc_aim_reach", reach);
        SetVar("myc_aim_cost", cost);
        SetVar("myc_aim_food", food);
    }
    static std::string Str(const vnl::Local& v) {
        // A value that is not a string gives "?", so a comparison fails visibly instead of reading
        // a string pointer that is not there.
        return RValue_Kind(&v) == VALUE_STRING ? std::string(RefCountedString_Text(v.pRefString)) : std::string("?");
    }
    std::string Loc(const char* key) { return Str(vnl::CallScript(Self(), Self(), scr_locale::vnl_Script_loc, Text(key))); }
    std::string LengthText(double px) {
        // length_text takes centimetres, so the pixels are converted first. The expected text
        // follows the unit setting because it goes through the game's own scripts.
        return Str(vnl::CallScript(Self(), Self(), scr_game::vnl_Script_length_text,
                                   vnl::CallScript(Self(), Self(), scr_game::vnl_Script_pixels_to_cm, px)));
    }
    // A rectangle's corners.
    static std::vector<double> Corners(const game_test::BuiltinCall& c) {
        // The recorded call can hold more numbers than the four corners, so the rest is cut off;
        // the min guards against a call with fewer.
        return std::vector<double>(c.numbers.begin(), c.numbers.begin() + std::min<size_t>(4, c.numbers.size()));
    }

    // Tests reset it by assignment, which keeps its address, so Spy() remains valid.
    MethodSpy spy;
};

TEST_F(ControllerDrawTest, WorldDrawsTheOriginAndTheSmallMushroomsInReach) {
    Knot(936, 480, true, -1e12);         // exactly 64 px left of the view: drawn
    Knot(935, 480, true, -1e12);         // 65 px: not
    // It also shows that height does not exclude a knot: y 90000 is drawn although the view starts
    // at y 0.
    Knot(1200, 90000, true, 1e15);       // far below, born in a later session: full scale
    Knot(1300, 480, false);             // a plain knot: no mushroom
    // Read from the tuning rather than written as a number, so the expectations follow a changed
    // default.
    const double scale = vnl::Real(vnl::CallScript(Self(), Self(), scr_visual::vnl_Script_vis, Text("spore_shroom_scale")));
    {
        game_test::BuiltinRecorder rec({"draw_sprite", "draw_sprite_part_ext"});
        SetGlobal("intro_active", vnl::Local(true));
        World();
        EXPECT_TRUE(rec.Calls().empty()) << "nothing in the intro";
        SetGlobal("intro_active", vnl::Local(false));
        World();
        const auto origin = Of(rec, "draw_sprite");
        ASSERT_EQ(origin.size(), 1u);
        EXPECT_EQ(origin[0].numbers[0], 75);
        EXPECT_EQ(origin[0].numbers[1], 0);
        EXPECT_EQ(origin[0].numbers[2], std::floor(VarNum("x")));
        EXPECT_EQ(origin[0].numbers[3], std::floor(VarNum("y")));
        const auto parts = Of(rec, "draw_sprite_part_ext");
        // Of the four knots, those at x 936 and 1200 remain, in list order.
        ASSERT_EQ(parts.size(), 2u);
        for (const auto& p : parts) {
            // For draw_sprite_part_ext, numbers 4 and 5 are the cell's width and height, 6 and 7
            // the position, 8 the horizontal scale, 10 the colour and 11 the alpha.
            EXPECT_DOUBLE_EQ(p.numbers[8], scale) << "grown, and a future born counts as grown";
            EXPECT_EQ(p.numbers[10], 16777215);
            EXPECT_EQ(p.numbers[11], 1);
        }
        // The bottom middle of the cell on the knot.
        EXPECT_DOUBLE_EQ(parts[0].numbers[6], 936 - parts[0].numbers[4] * scale * 0.5);
        EXPECT_DOUBLE_EQ(parts[0].numbers[7], 480 - parts[0].numbers[5] * scale);
        EXPECT_DOUBLE_EQ(parts[1].numbers[7], 90000 - parts[1].numbers[5] * scale);
        // Scale 0 hides the small mushrooms, not the origin.
        rec.Clear();
        SetTuning("visual", "spore_shroom_scale", 0);
        World();
        EXPECT_EQ(Of(rec, "draw_sprite").size(), 1u);
        // The loop accepts both outcomes at scale 0: no call, or calls that draw at size zero.
        for (const auto& p : Of(rec, "draw_sprite_part_ext")) EXPECT_EQ(p.numbers[8], 0);
    }
}

TEST_F(ControllerDrawTest, GlowStrandsAndTheWorldMatrix) {
    // Matrix 2 is the world matrix. Draw GUI translates it for the glow and strands and has to put
    // it back, or whatever is drawn next would be shifted; all 16 entries are compared at the end.
    const vnl::Local before = Builtin("matrix_get", 2);
    struct Case {
        bool glowOn;
        int pulses;
        int wantGlow;
    };
    // Either condition alone is enough for the glow: the switch being on, or at least one pulse in
    // the list.
    for (const Case c : {Case{false, 0, 0}, {true, 0, 1}, {false, 1, 1}}) {
        SetVar("myc_glow_on", vnl::Local(c.glowOn));
        vnl::Local p = Arr();
        if (c.pulses > 0) Builtin("array_push", p, 0);
        SetVar("myc_pulses", p);
        spy = {};
        Gui();
        EXPECT_EQ(spy.syncs, 1);
        EXPECT_EQ(spy.glows, c.wantGlow) << c.glowOn << c.pulses;
        EXPECT_EQ(spy.strands, 1);
    }
    // Not an array: no glow.
    SetVar("myc_glow_on", vnl::Local(false));
    SetVar("myc_pulses", vnl::Local(3));
    spy = {};
    Gui();
    EXPECT_EQ(spy.glows, 0);
    // The strands get their colour and the view widened by 64 px on each side: left 1000 - 64 =
    // 936, top 0 - 64 = -64.
    EXPECT_EQ(spy.strandArgs, (std::vector<double>{kStrand, 936, -64, 1000 + GuiW() + 64, GuiH() + 64}));
    const vnl::Local after = Builtin("matrix_get", 2);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(vnl::Real(vnl::Item(after, i)), vnl::Real(vnl::Item(before, i))) << i;
    EXPECT_EQ(vnl::Real(Builtin("draw_get_alpha")), 1);
    EXPECT_EQ(vnl::Real(Builtin("draw_get_colour")), 16777215);
}

TEST_F(ControllerDrawTest, SporesAndKnotMarkers) {
    AddSpore(992, 100, 500);  // GUI x -8: drawn, 1 px
    AddSpore(991, 100, 500);  // -9: not
    // The skipped spore still occupies index 1, so this one is index 2 although it yields the
    // second rectangle. Size goes by the index in the list, not by the count drawn.
    AddSpore(1100, 100, 40);  // index 2: 1 px, alpha 0.5
    AddSpore(1100, 200, 10);  // index 3: 2 px, alpha floor 0.35
    game_test::BuiltinRecorder rec({"draw_rectangle"});
    Gui();
    auto rects = Of(rec, "draw_rectangle");
    ASSERT_EQ(rects.size(), 3u);
    EXPECT_EQ(Corners(rects[0]), (std::vector<double>{-8, 100, -7, 101}));
    EXPECT_EQ(Corners(rects[1]), (std::vector<double>{100, 100, 101, 101}));
    // One step of an 8-bit alpha is allowed as tolerance.
    EXPECT_NEAR(rects[1].alpha, 0.5, 1.0 / 255);
    EXPECT_EQ(Corners(rects[2]), (std::vector<double>{100, 200, 102, 202}));
    EXPECT_NEAR(rects[2].alpha, 0.35, 1.0 / 255);
    for (const auto& r : rects) EXPECT_EQ(r.colour, kStrand);

    // Without spores, the rectangles recorded from here on belong to the markers alone.
    SetVar("myc_spores", Arr());
    // GUI (100.7, 300.2) is floored to (100, 300), the centre the corners below are measured from.
    Knot(1100.7, 300.2, false);
    Knot(1000 - 33, 300, false);  // outside the 32 px margin
    // a, b and c are half sizes. A wide a by b and a tall b by a rectangle cross, which leaves the
    // corners cut, and the c square comes last so that it lies on top. Scale 2 doubles all three:
    // 6, 4, 2.
    for (auto [k, a, b, c] : {std::tuple{1.0, 3, 2, 1}, {2.0, 6, 4, 2}}) {
        SetTuning("visual", "knot_scale", k);
        rec.Clear();
        Gui();
        rects = Of(rec, "draw_rectangle");
        ASSERT_EQ(rects.size(), 3u) << k;
        EXPECT_EQ(Corners(rects[0]), (std::vector<double>{100.0 - a, 300.0 - b, 100.0 + a, 300.0 + b})) << k;
        EXPECT_EQ(Corners(rects[1]), (std::vector<double>{100.0 - b, 300.0 - a, 100.0 + b, 300.0 + a})) << k;
        EXPECT_EQ(Corners(rects[2]), (std::vector<double>{100.0 - c, 300.0 - c, 100.0 + c, 300.0 + c})) << k;
        EXPECT_EQ(rects[0].colour, kStrand);
        EXPECT_EQ(rects[2].colour, kCentre);
    }
}

TEST_F(ControllerDrawTest, AimIndicatorColourReachAndLabel) {
    const double minLen = VarNum("myc_min_growth_len");
    // Guards the first case below: with a minimum of 47 or less, a 47 px shot would no longer be
    // too short.
    ASSERT_GT(minLen, 47);
    game_test::BuiltinRecorder rec({"draw_triangle", "draw_line_width_color", "draw_text", "draw_circle"});
    // Dragging without an aim: nothing.
    SetVar("myc_dragging", vnl::Local(true));
    Gui();
    EXPECT_TRUE(rec.Calls().empty());

    // Taken once, so that a cost of water + 1 is just more than is held.
    const double water = WaterTotal();
    struct Case {
        const char* what;
        double len, cost, food, foodHeld;
        double want;
    };
    // Each shortage is tried by itself, and the water shortage also with and without enough food,
    // so that neither check can hide the other. Only the last case meets every condition.
    const std::vector<Case> cases = {
        {"47 px, too short", 47, 1, 0, 1000, kShort},
        {"water short, food short too", 200, water + 1, 5, 0, kShort},
        {"water short, food enough", 200, water + 1, 5, 1000, kShort},
        {"food short", 200, 1, 5, 4, kShort},
        {"all met", 200, 1, 5, 1000, kStrand},
    };
    for (const Case& c : cases) {
        SetGlobal("food", c.foodHeld);
        // A reach of 0 is below the length, which keeps the reach mark out of the counts below.
        Aim(c.len, 0, c.cost, c.food);
        rec.Clear();
        Gui();
        for (const auto& call : rec.Calls()) {
            // This builtin takes its two end colours as arguments 5 and 6 and ignores the current
            // draw colour, so it is checked apart from the others.
            if (call.name == "draw_line_width_color") {
                EXPECT_EQ(call.numbers[5], c.want) << c.what;
                EXPECT_EQ(call.numbers[6], c.want) << c.what;
            } else {
                EXPECT_EQ(call.colour, c.want) << c.what << " " << call.name;
            }
        }
        EXPECT_EQ(Of(rec, "draw_triangle").size(), 2u);
        EXPECT_EQ(Of(rec, "draw_circle").size(), 3u);
        EXPECT_EQ(Of(rec, "draw_line_width_color").size(), 3u) << "no reach mark";
    }
    // The reach mark only beyond len + 1, in the strand colour at 0.2.
    SetGlobal("food", 0);
    // The comparison is strict: with length 200, a reach of exactly 201 adds no mark, while 201.5
    // adds two lines.
    for (auto [reach, marks] : {std::pair{201.0, 0u}, {201.5, 2u}}) {
        Aim(200, reach, 1, 0);
        rec.Clear();
        Gui();
        const auto lines = Of(rec, "draw_line_width_color");
        ASSERT_EQ(lines.size(), 3u + marks) << reach;
        for (size_t i = 0; i < marks; ++i) {
            // The mark's lines are recorded ahead of the indicator's three, so the first two
            // entries are the mark.
            EXPECT_NEAR(lines[i].alpha, 0.2, 1.0 / 255);
            EXPECT_EQ(lines[i].numbers[5], kStrand);
        }
    }
    // The label over the tip, with the food part only when the shot costs food.
    for (bool imperial : {false, true}) {
        SetGlobal("units_imperial", vnl::Local(imperial));
        // No food is held at this point, so a shot costing 2.5 cannot be paid; the label must name
        // the cost all the same.
        for (double food : {0.0, 2.5}) {
            // Water shows as a whole number, 6.6 as 7, whereas food keeps its decimals.
            Aim(200, 0, 6.6, food);
            rec.Clear();
            Gui();
            const auto texts = Of(rec, "draw_text");
            ASSERT_EQ(texts.size(), 1u);
            std::string want = LengthText(200) + "  -7 " + Loc("hud_water");
            if (food > 0) want += "  -2.50 " + Loc("hud_food");  // string() of a fraction: two decimals
            EXPECT_EQ(texts[0].args[2], want);
            // The tip's GUI x, 1300 - 1000 + 200 = 500, with the text 26 px above the aim line.
            EXPECT_EQ(texts[0].numbers[0], 300 + 200);
            EXPECT_EQ(texts[0].numbers[1], 500 - 26);
        }
    }
    // Alignment, alpha and colour are global draw state, so a value left behind would alter later
    // drawing.
    EXPECT_EQ(vnl::Real(Builtin("draw_get_halign")), 0);
    EXPECT_EQ(vnl::Real(Builtin("draw_get_valign")), 0);
    EXPECT_EQ(vnl::Real(Builtin("draw_get_alpha")), 1);
    EXPECT_EQ(vnl::Real(Builtin("draw_get_colour")), 16777215);
}

TEST_F(ControllerDrawTest, PromptsInTheirOrderWithTheHintDim) {
    for (auto [name, fn] : {std::pair{"myc_spore_button_rect", &SporeRect}, {"myc_regen_button_rect", &RegenRect},
                            {"myc_build_button_rect", &BuildRect}, {"myc_build_hint_rect", &HintRect},
                            {"myc_can_build_option", &CanBuild}, {"myc_draw_prompt", &PromptSpy}})
        SetVar(name, vnl::Method(Ctrl(), fn));
    const double regen = vnl::Real(vnl::CallScript(Self(), Self(), scr_life::vnl_Script_repeller_regen_price));
    // Five above the recharge price, so one amount of food can pay for the recharge and not for
    // the spores.
    const double cost = regen + 5;
    SetTuning("balance", "spore_release_cost", cost);
    vnl::Local options = Arr();
    for (double o : {4.0, 3.0, 6.0}) Builtin("array_push", options, o);
    SetVar("myc_build_options", options);
    // An index into the options, so it marks the option 3, tagged 31. That one cannot be built,
    // which shows that hover and enabled are independent.
    SetVar("myc_build_hover", 1);
    SetVar("myc_spore_prompt_hover", vnl::Local(true));
    SetVar("myc_regen_prompt_hover", vnl::Local(false));
    for (const char* p : {"myc_spore_prompt", "myc_regen_prompt", "myc_mushroom_prompt"}) SetVar(p, vnl::Local(true));
    // In the first pass food equals the recharge price: spores are disabled and the recharge
    // enabled, since an exact amount suffices. In the second it equals the spore cost and both are
    // enabled.
    for (auto [hint, food] : {std::pair{"hint_key", std::min(cost, regen)}, {"", std::max(cost, regen)}}) {
        SetVar("myc_build_hint", vnl::Local(Text(hint)));
        SetGlobal("food", food);
        spy.prompts.clear();
        Gui();
        // Expected order: spores, recharge, the options in list order. Options 4, 3 and 6 give
        // enabled flags 1, 0 and 1.
        std::vector<std::array<double, 3>> want = {{10, double(food >= cost), 1}, {20, double(food >= regen), 0},
                                                   {30, 1, 0}, {31, 0, 1}, {32, 1, 0}};
        // The hint comes last, neither enabled nor hovered, which is how it is drawn dim.
        if (*hint != 0) want.push_back({40, 0, 0});
        EXPECT_EQ(spy.prompts, want) << hint;
    }
    // Closed prompts draw nothing.
    for (const char* p : {"myc_spore_prompt", "myc_regen_prompt", "myc_mushroom_prompt"}) SetVar(p, vnl::Local(false));
    spy.prompts.clear();
    Gui();
    EXPECT_TRUE(spy.prompts.empty());
}

TEST_F(ControllerDrawTest, MarkersAndASporeReadBack) {
    SetTuning("visual", "knot_scale", 2);
    Knot(1100, 300, false);
    AddSpore(1200, 150, 500);
    Aim(200, 260, 1, 0);
    SetGlobal("food", 100);
    // As large as the GUI, so GUI coordinates are also pixel coordinates on the surface.
    const vnl::Local surf = Builtin("surface_create", GuiW(), GuiH());
    Builtin("surface_set_target", surf);
    // Cleared to zero, so a pixel that nothing touched reads back as 0 in the checks below.
    Builtin("draw_clear_alpha", 0, 0);
    Gui();
    Builtin("surface_reset_target");
    const auto rgb = [&](int x, int y) { return GameHarness::Pixel(surf, x, y) & 0xFFFFFFu; };
    EXPECT_EQ(rgb(100, 300), 0x324036u) << "knot centre";
    EXPECT_EQ(rgb(105, 300), 0xE2F3EEu) << "marker edge (a = 6)";
    // Five px out both ways is beyond b = 4 in each of the two crossing rectangles, so neither
    // covers it.
    EXPECT_EQ(rgb(105, 305), 0u) << "the cut corner";
    EXPECT_EQ(rgb(200, 150), 0xE2F3EEu) << "spore";
    EXPECT_EQ(rgb(203, 153), 0u);
    if (const char* path = std::getenv("VN_MYC_OVERLAY_PNG")) {
        // The top-left 640 x 560 GUI pixels over black.
        const int w = 640, h = 560;
        std::vector<uint8_t> rgba(size_t(w) * h * 4);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint32_t p = GameHarness::Pixel(surf, x, y);
                uint8_t* o = &rgba[(size_t(y) * w + x) * 4];
                // The surface holds transparent pixels, so each colour is scaled by its alpha to
                // lay it over black, and the written image is fully opaque.
                const double a = double(p >> 24) / 255;
                // The low byte is red, so taking the bytes from low to high gives the RGB order
                // the encoder is passed.
                for (int c = 0; c < 3; ++c) o[c] = uint8_t(double((p >> (8 * c)) & 0xFF) * a);
                o[3] = 255;
            }
        uint8_t* png = nullptr;
        size_t size = 0;
        ASSERT_TRUE(PNG_EncodeRGBA(rgba.data(), w, h, &png, &size));
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png), std::streamsize(size));
        // The encoder allocates the buffer and the caller releases it, after the file has been
        // written.
        std::free(png);
    }
    // Surfaces are not collected automatically; this one must be freed by hand, once the last
    // pixel has been read.
    Builtin("surface_free", surf);
}

}  // namespace
