// The build menu section of the HUD's draw pass, recorded at the builtin
// boundary: the bar's slide and cut, the slots and their prices, the
// affordability colours, the hover glow and the placement ghost.
#include <cmath>

#include "game/obj_hud/hud_tree.h"
#include "game/scr_life/scr_life.h"
#include "game/scr_locale/scr_locale.h"
#include "tests/game/Hud/HudFixture.h"

namespace hud_build_menu_test {

using namespace hud_test;
using game_test::BuiltinCall;
using game_test::BuiltinRecorder;

// Tests compare these with the draw colour in force when a call was recorded, not with an argument
// of that call.
constexpr double kInk = 14873582, kDim = 8689804, kGood = 9098922, kBad = 6846166;

// Each test calls Begin, sets the HUD's variables, calls Draw and then reads the recorded builtin
// calls back through Of and TextCall.
class HudBuildMenuTest : public HudTest {
protected:
    // Must run before the other helpers touch game state. The GUI size is fixed because the tests
    // expect absolute positions, such as a slot centre at 240, 925.
    void Begin() {
        Start();
        Builtin("display_set_gui_size", 1920, 1080);
        InPlay();
    }
    // Runs this one section directly instead of stepping a frame, so the recorder holds no calls
    // from the rest of the HUD.
    void Draw() { obj_hud::tree::DrawBuildMenu(hud, hud); }
    // Returns the calls in recorded order, kept only when the first argument equals first; the
    // default -1e300 means no such filter. The pointers lead into the recorder's list, so they
    // must not be used after its Clear.
    static std::vector<const BuiltinCall*> Of(const BuiltinRecorder& r, const char* name, double first = -1e300) {
        std::vector<const BuiltinCall*> out;
        for (const BuiltinCall& c : r.Calls()) {
            if (c.name == name && (first == -1e300 || (!c.numbers.empty() && c.numbers[0] == first))) out.push_back(&c);
        }
        return out;
    }
    // First call whose text matches exactly, or null when the text was not drawn, so callers
    // assert before reading it.
    static const BuiltinCall* TextCall(const BuiltinRecorder& r, const std::string& text) {
        for (const BuiltinCall& c : r.Calls()) {
            if (c.name == "draw_text_transformed" && c.args.size() > 2 && c.args[2] == text) return &c;
        }
        return nullptr;
    }
    // Looks the text up through the game's own locale script, so the tests hold no wording
    // themselves.
    std::string Loc(const char* key) {
        const vnl::Local t = Script(scr_locale::vnl_Script_loc, Text(key));
        return Str(&t);
    }
    void SetBalance(const char* key, double v) { Assign(Global("balance")->pObj, key, vnl::Local(v)); }
};

TEST_F(HudBuildMenuTest, BarSlidesOutFromUnderTheButton) {
    Begin();
    Unlock({0});
    BuiltinRecorder r({"draw_sprite_part", "draw_sprite_part_ext", "draw_sprite_ext"});
    // At slide 0.5 the offset is 32 - 1143 * 0.125 = -110.875, where 0.125 is 0.5 cubed, so the
    // cut starts at 126 + 110.875 = 236.875. At slide 1 that term is gone and the cut starts at
    // 94.
    struct Case {
        double slide;
        bool bar, slots;
        double x, left;  // where the bar is drawn and the part's left edge
    } cases[] = {
        {0, false, false, 0, 0},
        {0.5, true, false, 126, 126 - (32 - (1269 - 126) * 0.125)},
        {1, true, true, 126, 126 - 32},
    };
    for (const Case& c : cases) {
        r.Clear();
        SetHud("hud_build_slide", c.slide);
        Draw();
        const auto bar = Of(r, "draw_sprite_part", 70);
        ASSERT_EQ(bar.size(), c.bar ? 1u : 0u) << c.slide;
        if (c.bar) {
            EXPECT_NEAR(bar[0]->numbers[2], c.left, 1e-9) << c.slide;
            // The part's right edge stays at 1237 while its left edge moves: the width is 1000.125
            // at half slide and 1143 at full slide.
            EXPECT_NEAR(bar[0]->numbers[4], 1237 - c.left, 1e-9) << c.slide;
            EXPECT_NEAR(bar[0]->numbers[6], c.x, 1e-9) << "never left of the button's centre";
            EXPECT_EQ(bar[0]->numbers[7], 864);
        }
        EXPECT_EQ(Of(r, "draw_sprite_part_ext", scr_life::kSprSpore).size(), c.slots ? 1u : 0u) << c.slide;
        EXPECT_EQ(Of(r, "draw_sprite_ext", 81).size(), 1u) << "the build button at every slide";
    }
}

TEST_F(HudBuildMenuTest, SlotsPricesAndAffordability) {
    Begin();
    // Slot icons are drawn at full slide but not at half, so the slots need this value.
    SetHud("hud_build_slide", 1.0);
    BuiltinRecorder r({"draw_sprite_part_ext", "draw_sprite_ext", "draw_text_transformed", "draw_circle"});
    // Nothing unlocked: the build_none text 40 px left of the first slot.
    Unlock({});
    Draw();
    const BuiltinCall* none = TextCall(r, Loc("build_none"));
    ASSERT_NE(none, nullptr);
    // The first slot's centre is x 240, the same centre the glow has below, and 240 - 40 = 200.
    EXPECT_EQ(none->numbers[0], 200);
    EXPECT_EQ(none->numbers[1], 925);
    EXPECT_EQ(none->numbers[3], 0.38);
    EXPECT_EQ(none->colour, kDim);
    // Spore without a water price: one line on the slot's centre line; then
    // with a water price, the food line half a price_line above and the
    // water line half below.
    Unlock({0});
    // Plenty of food and infinite water, so both passes of the loop expect the affordable look.
    SetGlobal("food", 1e6);
    SetGlobal("water_infinite", true);
    // The two price lines are 26 apart: 925 - 13 = 912 for food and 925 + 13 = 938 for water.
    for (const auto& [water, foodY] : {std::pair{0.0, 925.0}, {10.0, 912.0}}) {
        r.Clear();
        SetBalance("spore_mushroom_water_cost", water);
        Draw();
        // The expected price comes from the game's cost script, so a change of balance does not
        // break the test.
        const double food = N(Script(scr_life::vnl_Script_mushroom_type_cost, 0));
        char text[32];
        std::snprintf(text, sizeof text, "%g", food);
        const BuiltinCall* price = TextCall(r, text);
        ASSERT_NE(price, nullptr) << water;
        EXPECT_EQ(price->numbers[1], foodY) << water;
        EXPECT_EQ(price->colour, kInk);
        EXPECT_EQ(price->numbers[3], 0.42);
        const size_t waterIcons = Of(r, "draw_sprite_ext", 158).size();
        EXPECT_EQ(waterIcons, water > 0 ? 1u : 0u) << water;
        if (water > 0) {
            bool waterLine = false;
            // Matches on height as well as text, since a food price of 10 would read the same.
            for (const BuiltinCall* c : Of(r, "draw_text_transformed")) waterLine |= c->args[2] == "10" && c->numbers[1] == 938;
            EXPECT_TRUE(waterLine) << "the water price half a price_line below the centre";
        }
        const auto icon = Of(r, "draw_sprite_part_ext", scr_life::kSprSpore);
        ASSERT_EQ(icon.size(), 1u);
        EXPECT_EQ(icon[0]->numbers[11], 1) << "affordable: full alpha";
    }
    // Unaffordable: the price in the bad colour with its icon at 0.5, the
    // kind's icon at 0.45, and the hover glow in the bad colour.
    r.Clear();
    // The water cost of 10 is still set from the loop's last pass and water is still infinite, so
    // food alone makes the slot unaffordable.
    SetGlobal("food", 0.0);
    SetHud("hud_build_hover", 0.0);
    Draw();
    const double food = N(Script(scr_life::vnl_Script_mushroom_type_cost, 0));
    char text[32];
    std::snprintf(text, sizeof text, "%g", food);
    const BuiltinCall* price = TextCall(r, text);
    ASSERT_NE(price, nullptr);
    EXPECT_EQ(price->colour, kBad);
    // Here 0 is a real filter value, the food icon's sprite, not the "no filter" default.
    const auto foodIcon = Of(r, "draw_sprite_ext", 0);
    ASSERT_EQ(foodIcon.size(), 1u);
    EXPECT_EQ(foodIcon[0]->numbers[8], 0.5);
    const auto icon = Of(r, "draw_sprite_part_ext", scr_life::kSprSpore);
    ASSERT_EQ(icon.size(), 1u);
    EXPECT_NEAR(icon[0]->numbers[11], 0.45, 1e-12);
    const auto glow = Of(r, "draw_circle");
    ASSERT_EQ(glow.size(), 3u);
    EXPECT_EQ(glow[0]->colour, kBad);
    EXPECT_EQ(glow[0]->numbers[0], 240);
    EXPECT_EQ(glow[0]->numbers[1], 925);
    EXPECT_NEAR(glow[0]->numbers[2], 37 * 1.66, 1e-9);
}

TEST_F(HudBuildMenuTest, PlacementGhost) {
    Begin();
    BuiltinRecorder r({"draw_sprite_part_ext"});
    // With the bar in, no slot icon is drawn through the same builtin, so the recorded part is the
    // ghost alone.
    SetHud("hud_build_slide", 0.0);
    const double sheet = scr_life::kSprConsumptor;
    // Tints are packed as red + green * 256 + blue * 65536: the allowed spot gives a green
    // 7923320, the refused one a red 5266155. Without a face the ghost uses variant 1, and with
    // face -1 variant 0.
    struct Case {
        bool ok;
        bool hasFace;
        double face, variant, tint;
    } cases[] = {
        {true, false, 0, 1, 120 + 230 * 256 + 120 * 65536},
        {false, true, -1, 0, 235 + 90 * 256 + 80 * 65536},
    };
    for (const Case& c : cases) {
        r.Clear();
        // A new struct for each case, so face is absent unless the case sets it.
        vnl::Local at = Struct({{"x", 500}, {"y", 480}, {"ok", c.ok ? 1 : 0}});
        if (c.hasFace) Builtin("variable_struct_set", at, Text("face"), c.face);
        SetHud("hud_place_type", 7.0);
        SetHud("hud_place_at", at);
        Draw();
        const auto ghost = Of(r, "draw_sprite_part_ext", sheet);
        ASSERT_EQ(ghost.size(), 1u);
        const BuiltinCall& g = *ghost[0];
        EXPECT_EQ(g.numbers[2], N(Script(scr_life::vnl_Script_mushroom_cell_left, sheet, c.variant)));
        EXPECT_EQ(g.numbers[4], N(Script(scr_life::vnl_Script_mushroom_cell_width, sheet)));
        // No forest controller: the world point itself, through the sheet's origin.
        EXPECT_EQ(g.numbers[6], 500 - N(Builtin("sprite_get_xoffset", sheet)));
        // A part is placed by its top-left corner, so the sprite's origin offset is subtracted on
        // both axes to bring the origin onto the point.
        EXPECT_EQ(g.numbers[7], 480 - N(Builtin("sprite_get_yoffset", sheet)));
        EXPECT_EQ(g.numbers[10], c.tint);
        EXPECT_EQ(g.numbers[11], 0.75);
    }
}

}  // namespace hud_build_menu_test
