// The HUD side of the caves: popups, perk icons and tips, perk_debug_next,
// and the debug overlay.
#include "game/scr_game/scr_game.h"
#include "tests/game/CaveCapture/CaveCaptureFixture.h"

namespace cave_capture_test {
namespace {

// Adds to the capture fixture the small steps the HUD tests share: giving a perk without a
// capture, asking for the hover tip, and looking up the expected wording.
class CaveHudTest : public CaptureTest {
protected:
    // The tests below record draw calls and read the draw state back, so the harness runs with
    // graphics on.
    game_test::HarnessOptions Options() const override { return {.graphics = true}; }
    // Writes the perk flag directly. Unlike Take, this adds no popup and marks no cave as taken,
    // so a test sees the icons alone.
    void Own(const char* kind) { Set(G("cave_perks"), kind, Bool(true)); }
    // The icon row stays at (24, 64), the origin IconsAndTheirTips also draws it from. The mouse
    // is in GUI pixels; vx and vy are the view's corner, so the world point under it is (vx + mx,
    // vy + my).
    vnl::Local Tip(double mx, double my, double vx = 0, double vy = 0) {
        return Script(scr_world::vnl_Script_cave_hover_tip, mx, my, 24, 64, vx, vy);
    }
    std::string Loc(const char* key) {
        Text k(key);
        return S(Script(scr_locale::vnl_Script_loc, k));
    }
};

// Ages a popup through its life of 4000 ms, then checks the shrinking of long titles, the expiry
// of simultaneous popups and the recovery from a broken list.
TEST_F(CaveHudTest, PopupsRiseFadeAndExpire) {
    SetMask("blue", [](int, int) { return false; });
    Take(AddCave("a", "blue", 300, 400));
    const double now = Born("a");
    const RValue& popup = At(&G("cave_popups"), 0);
    ASSERT_EQ(Str(popup, "text"), "POWER OF WATER SHROOM");
    struct Case {
        double t, alpha, rise;
    };
    // t is the age as a share of the life, and the rise is 70 px times t: 0.9 gives 63. Alpha
    // starts at 0, is full at 1/6 and is down to 0.3 at 0.9.
    for (const Case& c : {Case{0, 0, 0}, Case{1.0 / 6, 1, 70.0 / 6}, Case{0.9, 0.3, 63}}) {
        // The popup is backdated while the clock stands still: for t = 0.9 it was born 3600 ms
        // before now.
        Set(At(&G("cave_popups"), 0), "born", Num(now - c.t * 4000));
        game_test::BuiltinRecorder rec({"draw_text_transformed"});
        Script(scr_world::vnl_Script_cave_popups_draw, 100, 50);
        ASSERT_EQ(rec.Calls().size(), 2u) << c.t;
        // Each popup makes two text calls, the shadow first so that the title lies over it.
        const auto& shadow = rec.Calls()[0];
        const auto& text = rec.Calls()[1];
        EXPECT_NEAR(text.alpha, c.alpha, 0.01) << c.t;
        EXPECT_NEAR(shadow.alpha, c.alpha * 0.85, 0.01) << c.t;
        EXPECT_EQ(shadow.colour, 0);
        EXPECT_EQ(text.colour, 0xFFFFFF);
        // The script gets the view's corner (100, 50). The title is centred on the cave's box at
        // 300 + W / 2 and starts from its top edge at 400, both less that corner.
        EXPECT_NEAR(text.numbers[0], 300 + W / 2 - 100, 1e-9);
        EXPECT_NEAR(text.numbers[1], 400 - 50 - c.rise, 1e-6) << c.t;
        EXPECT_NEAR(shadow.numbers[1], text.numbers[1] + 2, 1e-9);
        EXPECT_EQ(text.numbers[3], 0.7) << "a short title keeps its scale";
    }
    // The popup script sets alpha, alignment and font for itself. Whatever is drawn next relies on
    // finding the defaults again.
    EXPECT_EQ(R(Builtin("draw_get_alpha", {})), 1);
    EXPECT_EQ(R(Builtin("draw_get_halign", {})), 0);
    EXPECT_EQ(R(Builtin("draw_get_valign", {})), 0);
    EXPECT_EQ(R(Builtin("draw_get_font", {})), R(Script(scr_locale::vnl_Script_ui_font_small)));

    // A title wider than the GUI is drawn smaller, in steps of 0.92.
    std::string longText(400, 'W');
    Text lt(longText.c_str());
    Set(At(&G("cave_popups"), 0), "text", lt);
    {
        game_test::BuiltinRecorder rec({"draw_text_transformed"});
        Script(scr_world::vnl_Script_cave_popups_draw, 100, 50);
        ASSERT_EQ(rec.Calls().size(), 2u);
        const double s = rec.Calls()[1].numbers[3];
        EXPECT_LT(s, 0.7);
        // Solves s = 0.7 * 0.92^n for n. A whole n means the scale was reached by repeated steps,
        // not by an exact fit to the width.
        const double steps = std::log(s / 0.7) / std::log(0.92);
        EXPECT_NEAR(steps, std::round(steps), 1e-6);
    }

    // Two captures in one frame: two records that expire together.
    Take(AddCave("b", "blue", 900, 400));
    // The loop above left this popup 3600 ms old. The clock has not moved since the first capture,
    // so now is also the birth time of the second popup.
    Set(At(&G("cave_popups"), 0), "born", Num(now));
    Wait(3999);
    {
        game_test::BuiltinRecorder rec({"draw_text_transformed"});
        Script(scr_world::vnl_Script_cave_popups_draw, 0, 0);
        // At 3999 ms both popups still draw, two calls each. One more millisecond reaches 4000,
        // where drawing stops and the draw script itself drops both records.
        EXPECT_EQ(rec.Calls().size(), 4u);
    }
    Wait(1);
    {
        game_test::BuiltinRecorder rec({"draw_text_transformed"});
        Script(scr_world::vnl_Script_cave_popups_draw, 0, 0);
        EXPECT_TRUE(rec.Calls().empty());
    }
    EXPECT_EQ(Length(&G("cave_popups")), 0);
    // A list that is not an array is read as empty and replaced.
    SetG("cave_popups", Num(3));
    Script(scr_world::vnl_Script_cave_popups_draw, 0, 0);
    EXPECT_EQ(Length(&G("cave_popups")), 0);
}

// Checks the icon row's order, scaling and texture filter, then which tip wins at a given mouse
// position.
TEST_F(CaveHudTest, IconsAndTheirTips) {
    std::vector<bool> filterAtDraw;
    auto icons = [&] {
        filterAtDraw.clear();
        // Starting from an unfiltered state makes both halves visible: true during a draw means
        // the script switched it on, false afterwards means it put it back. The recorder is
        // created after this call, so only the script's own calls are counted.
        Builtin("gpu_set_tex_filter", {Bool(false)});
        game_test::BuiltinRecorder rec({"draw_sprite_ext", "gpu_set_tex_filter"});
        // The filter has to be sampled while each sprite is being drawn, because once the script
        // returns it is already back to its old value.
        rec.onCall = [&](const game_test::BuiltinCall& c) {
            if (c.name == "draw_sprite_ext") filterAtDraw.push_back(B(Builtin("gpu_get_tex_filter", {})));
        };
        Script(scr_world::vnl_Script_cave_perk_icons_draw, 24, 64);
        EXPECT_FALSE(B(Builtin("gpu_get_tex_filter", {}))) << "the filter comes back";
        return rec.Calls();
    };
    // No perk: no icon, the filter still set and put back.
    auto calls = icons();
    EXPECT_EQ(calls.size(), 2u) << "set and put back";
    EXPECT_EQ(S(Tip(30, 70)), "");

    // Green is given before blue, so finding blue first below shows that the row does not follow
    // the order of acquisition.
    Own("green");
    Own("blue");
    calls = icons();
    std::vector<game_test::BuiltinCall> sprites;
    for (const auto& c : calls)
        if (c.name == "draw_sprite_ext") sprites.push_back(c);
    ASSERT_EQ(sprites.size(), 2u);
    EXPECT_EQ(filterAtDraw, (std::vector<bool>{true, true})) << "filtered icons";
    double x = 24;
    const vnl::Local defs = Script(scr_world::vnl_Script_cave_defs);
    EXPECT_NE(sprites[0].args[0], sprites[1].args[0]);
    for (int i = 0; i < 2; ++i) {
        const RValue& spr = *Member(At(&defs, i == 0 ? 0 : 3), "hud");  // blue, then green: table order
        const double sw = R(Builtin("sprite_get_width", {spr})), sh = R(Builtin("sprite_get_height", {spr}));
        // The longer side is fitted to the 44 px slot and the shorter one centred. An 88 x 44
        // sprite would get scale 0.5, be drawn 44 x 22 and leave 11 px above and below. The
        // sprite's offset is added because drawing positions its origin, not its corner.
        const double sc = 44 / std::max(sw, sh);
        EXPECT_NEAR(sprites[i].numbers[2], x + (44 - sw * sc) / 2 + R(Builtin("sprite_get_xoffset", {spr})) * sc, 1e-9);
        EXPECT_NEAR(sprites[i].numbers[3], 64 + (44 - sh * sc) / 2 + R(Builtin("sprite_get_yoffset", {spr})) * sc, 1e-9);
        EXPECT_EQ(sprites[i].numbers[4], sc);
        // A slot is 44 px wide with a gap of 8 before the next one.
        x += 52;
    }
    // Tips: half-open squares at 24 and 76.
    const std::string blue = Loc("perk_blue_desc"), green = Loc("perk_green_desc");
    EXPECT_EQ(green, "Reduces food price for all mushrooms by 25%");
    // The first square covers x from 24 up to but not including 68, the second from 76 to 120,
    // both y from 64 to 108. So 67.9 hits blue, while 68 falls in the gap.
    for (const auto& [mx, my, want] : std::vector<std::tuple<double, double, std::string>>{
             {24, 64, blue}, {67.9, 107.9, blue}, {68, 80, ""}, {76, 80, green}, {119.9, 80, green},
             {120, 80, ""}, {30, 108, ""}, {30, 63.9, ""}}) {
        EXPECT_EQ(S(Tip(mx, my)), want) << mx << "," << my;
    }
    // A taken cave tips on its wall only; an icon over it wins.
    SetMask("red", [](int x, int) { return x < 20; });
    // With the view's corner at (1000, 2000) the mouse position equals the mask pixel of this
    // cave: (10, 10) is wall, (30, 10) is open.
    vnl::Local red = AddCave("r", "red", 1000, 2000);
    // Mouse x 110 lands on mask column 10 of this cave, which is wall, so only its untaken state
    // can keep the tip empty.
    AddCave("u", "red", 1100, 2000);  // not taken
    EXPECT_EQ(S(Tip(10, 10, 1000, 2000)), "") << "not taken yet";
    Set(G("cave_taken"), "r", Bool(true));
    EXPECT_EQ(S(Tip(10, 10, 1000, 2000)), Loc("perk_red_desc"));
    EXPECT_EQ(S(Tip(30, 10, 1000, 2000)), "") << "an open pixel of the cave";
    EXPECT_EQ(S(Tip(110, 10, 1000, 2000)), "") << "the untaken cave";
    // The icon row at (24, 64) over the cave's wall at world (1000.., 2064..).
    SetMask("red", [](int, int) { return true; });
    // The mouse is at world (1006, 2010), on the cave's wall, and also inside the first icon's
    // square.
    EXPECT_EQ(S(Tip(30, 70, 976, 1940)), blue);
    (void)red;
}

TEST_F(CaveHudTest, PerkDebugNextTakesTheMissingKindsThenTheBlueCaves) {
    for (const char* k : {"blue", "purple", "red", "green", "yellow"}) SetMask(k, [](int, int) { return false; });
    // Purple stands first in the world's list, yet blue_0 is expected first: the missing kinds are
    // taken in their own order, and only the spare blue caves follow afterwards.
    const std::vector<std::pair<const char*, const char*>> layout = {
        {"purple_0", "purple"}, {"blue_0", "blue"}, {"red_0", "red"}, {"green_0", "green"},
        {"yellow_0", "yellow"}, {"blue_1", "blue"}, {"blue_2", "blue"}};
    double x = 0;
    for (const auto& [id, kind] : layout) AddCave(id, kind, x += 500, 1000);
    std::vector<std::string> said;
    // Seven caves and eight calls, so the last one meets a world with nothing left to take.
    for (int i = 0; i < 8; ++i) said.push_back(S(Script(scr_world::vnl_Script_perk_debug_next)));
    EXPECT_EQ(said, (std::vector<std::string>{"cave blue_0", "cave purple_0", "cave red_0", "cave green_0",
                                              "cave yellow_0", "cave blue_1", "cave blue_2", "all caves taken"}));
    for (const char* k : {"blue", "purple", "red", "green", "yellow"}) EXPECT_TRUE(Perk(k)) << k;
    EXPECT_EQ(Length(&G("cave_popups")), 7) << "the last call changed nothing";
    // The default point: the top centre.
    EXPECT_EQ(Number(*Member(G("cave_wrap"), "blue_0"), "from_y"), 0);
}

// --- the debug overlay -----------------------------------------------------------------------

class CaveOverlayTest : public CaveHudTest {
protected:
    // For an arrow, x and y are the first corner of the triangle, its tip, and r holds the label's
    // x instead of a radius.
    struct Mark {
        std::string kind;  // "ring", "arrow"
        double x, y, r, alpha, colour;
        std::string label;
    };
    // Turns the flat list of draw calls back into marks. It depends on the call order: a ring is
    // two circles and then its label, an arrow is a triangle and then its label.
    std::vector<Mark> Overlay(double vx, double vy, double vw, double vh) {
        game_test::BuiltinRecorder rec({"draw_circle", "draw_triangle", "draw_text_transformed"});
        Script(scr_world::vnl_Script_caves_debug_draw, vx, vy, vw, vh);
        std::vector<Mark> out;
        const auto& calls = rec.Calls();
        for (size_t i = 0; i < calls.size(); ++i) {
            const auto& c = calls[i];
            if (c.name == "draw_circle") {
                // The checked at() throws when the expected follow-up call is absent, so a changed
                // sequence fails the test instead of reading past the end.
                EXPECT_EQ(calls.at(i + 1).numbers[2], c.numbers[2] + 1) << "a ring two pixels thick";
                const auto& t = calls.at(i + 2);
                EXPECT_EQ(t.numbers[1], c.numbers[1] - c.numbers[2] - 20);
                EXPECT_EQ(t.numbers[3], 0.5);
                out.push_back({"ring", c.numbers[0], c.numbers[1], c.numbers[2], c.alpha, c.colour, t.args[2]});
                i += 2;
            } else if (c.name == "draw_triangle") {
                const auto& t = calls.at(i + 1);
                EXPECT_EQ(t.numbers[3], 0.45);
                out.push_back({"arrow", c.numbers[0], c.numbers[1], 0, c.alpha, c.colour, t.args[2]});
                out.back().r = t.numbers[0];  // the label's x
                i += 1;
            }
        }
        return out;
    }
    // The expected text comes from the game's own conversion and formatting scripts, so it follows
    // the current unit setting.
    std::string LengthText(double px) {
        return S(Script(scr_game::vnl_Script_length_text, Script(scr_game::vnl_Script_pixels_to_cm, px)));
    }
    // A cave whose box is centred on (cx, cy).
    vnl::Local CaveAt(const char* id, const char* kind, double cx, double cy) {
        return AddCave(id, kind, cx - W / 2, cy - H / 2);
    }
};

// The view is 1000 x 600 with its centre at (500, 300), the point the label distances are measured
// from.
TEST_F(CaveOverlayTest, RingsOnTheEdgesArrowsBeyond) {
    SetMask("blue", [](int, int) { return false; });
    SetMask("red", [](int, int) { return false; });
    // Four caves are centred exactly on the view's edges, which still count as inside. The marks
    // come out in the order the caves are added here.
    CaveAt("left", "blue", 0, 300);
    CaveAt("right", "red", 1000, 300);
    CaveAt("top", "blue", 500, 0);
    CaveAt("bottom", "blue", 500, 600);
    CaveAt("far", "blue", 5000, 300);
    Set(G("cave_taken"), "right", Bool(true));
    const std::vector<Mark> marks = Overlay(0, 0, 1000, 600);
    ASSERT_GE(marks.size(), 5u + 2);  // the caves, then the two big skeletons
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(marks[i].kind, "ring") << i;
        EXPECT_EQ(marks[i].r, 40);
    }
    EXPECT_EQ(marks[0].x, 0);
    EXPECT_EQ(marks[1].x, 1000);
    EXPECT_EQ(marks[2].y, 0);
    EXPECT_EQ(marks[3].y, 600);
    // Red is in the lowest byte and blue in the highest: this is red 110, green 210, blue 255.
    EXPECT_EQ(marks[0].colour, 110 | (210 << 8) | (255 << 16));
    EXPECT_EQ(marks[1].colour, 255 | (110 << 8) | (110 << 16));
    EXPECT_NEAR(marks[1].alpha, 0.45, 0.01) << "taken: dimmed";
    EXPECT_EQ(marks[0].alpha, 1);
    EXPECT_EQ(marks[0].label, "left  " + LengthText(500));
    // Far right on the middle line: the arrow tip 22 px right of (952, 300), its label 34 px left.
    EXPECT_EQ(marks[4].kind, "arrow");
    EXPECT_NEAR(marks[4].x, 1000 - 48 + 22, 1e-4);
    EXPECT_NEAR(marks[4].y, 300, 1e-4);
    EXPECT_NEAR(marks[4].r, 1000 - 48 - 34, 1e-4);
    EXPECT_EQ(marks[4].label, "far  " + LengthText(4500));
    // rfind with position 0 tests for a prefix, leaving the distance after the name unchecked.
    EXPECT_EQ(marks[5].label.rfind("t_rex  ", 0), 0u) << marks[5].label;
    EXPECT_EQ(marks[6].label.rfind("ufo  ", 0), 0u) << marks[6].label;
    EXPECT_EQ(marks[5].colour, 0xFFFFFF);
    // The draw state comes back.
    EXPECT_EQ(R(Builtin("draw_get_alpha", {})), 1);
    EXPECT_EQ(R(Builtin("draw_get_colour", {})), 0xFFFFFF);
    EXPECT_EQ(R(Builtin("draw_get_halign", {})), 0);
    EXPECT_EQ(R(Builtin("draw_get_font", {})), R(Script(scr_locale::vnl_Script_ui_font_small)));
    // With the imperial unit the labels are in inches.
    SetG("units_imperial", Bool(true));
    const std::string inches = Overlay(0, 0, 1000, 600)[0].label;
    EXPECT_EQ(inches, "left  " + LengthText(500));
    EXPECT_NE(inches, marks[0].label);
}

// Checks which bones get a ring: those stored in the 49 chunk columns around the view's centre,
// cut to the ten nearest.
TEST_F(CaveOverlayTest, TheTenNearestBonesOfTheMiddleColumns) {
    const double chunkW = WorldNumber("chunk_w");
    const double c0 = std::floor(500 / chunkW);
    // Each distance puts a 10 x 10 bone with its centre that far right of the view's centre: 20
    // gives a box from x 515 to 525, centred on 520.
    auto chunkWithBones = [&](double cx, const std::vector<double>& dists) {
        vnl::Local ch = Chunk(cx);
        vnl::Local bones = EmptyArray();
        for (double d : dists) {
            vnl::Local b = Struct();
            Set(b, "kind", Num(0));
            Set(b, "x", Num(500 + d - 5));
            Set(b, "y", Num(300 - 5));
            Set(b, "w", Num(10));
            Set(b, "h", Num(10));
            Builtin("array_push", {bones, b});
        }
        Set(ch, "bones", bones);
        Store(ch);
    };
    // Eleven bones out of order, plus the one at 5 from the next chunk, make twelve candidates, so
    // 100 and 110 must drop out.
    chunkWithBones(c0, {110, 10, 100, 20, 30, 40, 50, 60, 70, 80, 90});
    // The bone lies near the view's centre although its chunk is 24 columns away, so the column
    // limit is tested apart from the distance.
    chunkWithBones(c0 - 24, {5});
    chunkWithBones(c0 + 25, {1});  // beyond the 49 columns
    Store(Chunk(c0 + 1));          // a chunk without bones
    std::vector<double> seen;
    for (const Mark& m : Overlay(0, 0, 1000, 600)) {
        // Radius 24 tells the bone rings from the cave rings, which have 40.
        if (m.kind == "ring" && m.r == 24) {
            seen.push_back(m.x - 500);
            EXPECT_EQ(m.colour, 235 | (225 << 8) | (205 << 16));
        }
    }
    // Comparing the sequence, not just the set, also requires the bones to be drawn from nearest
    // to farthest.
    EXPECT_EQ(seen, (std::vector<double>{5, 10, 20, 30, 40, 50, 60, 70, 80, 90}));
}

}  // namespace
}  // namespace cave_capture_test
