// The screens the HUD draws over the game, recorded at the builtin boundary
// with the fixture font (10 px a character, 20 px a line): the title
// vignette, the title menu and credits, the save-slot screen, the pause
// menu and the debug panel.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>

#include "game/scr_game/scr_game_display.h"
#include "game/scr_locale/scr_locale.h"
#include "runner/IO/IO_Main.h"
#include "tests/game/Hud/HudFixture.h"
#include "tests/support/FrameHarness.h"

// Named: the test programs build as one unit.
namespace hud_screens_test {

using namespace hud_test;
using game_test::BuiltinCall;
using game_test::BuiltinRecorder;

// The same numbers HudCreateTest expects in the hud_color_ members, plus white. Changing a colour
// in the Create event means changing it in both places.
constexpr double kInk = 14873582, kDim = 8689804, kDeep = 4609098, kGood = 9098922, kBad = 6846166,
                 kGold = 7914718, kPanel = 1185298, kWhite = 16777215;

// Each test sets the HUD's variables and globals by hand, draws, and compares the recorded builtin
// calls with positions, scales and colours worked out from the fixture font. Draw goes through the
// whole event, while Section calls one screen directly and so does not depend on the event
// choosing it.
class HudScreensTest : public HudTest {
protected:
    void TearDown() override {
        // The naming test types through the keyboard string, which belongs to the IO code and not
        // to the HUD. It is emptied here so that the text does not reach the next test.
        IO_SetKeyboardString("");
        HudTest::TearDown();
    }
    // Puts the HUD in a known state for drawing: a 1920 x 1080 GUI, in play, no wind. Tests that
    // need another GUI size set it after this call.
    void Begin(std::vector<game_test::Placed> extra = {}) {
        Start(std::move(extra));
        Builtin("display_set_gui_size", 1920, 1080);
        InPlay();
        SetGlobal("wind_speed", 0.0);
    }
    // Both globals are needed. The vignette test shows that an open title with alpha 0 draws no
    // vignette at all.
    void Title() {
        SetGlobal("title_open", true);
        SetGlobal("title_alpha", 1.0);
    }
    void Draw() { obj_hud::draw::vnl_Object_obj_hud_Draw_75(hud, hud); }
    // One section alone, with the pass's values.
    void Section(void (*section)(CInstance*, CInstance*, const obj_hud::PassValues&)) {
        // The size is read at the moment of the call, so a test has to change the GUI size before
        // it calls Section.
        obj_hud::PassValues pass;
        pass.gw = Builtin("display_get_gui_width");
        pass.gh = Builtin("display_get_gui_height");
        section(hud, hud, pass);
    }
    // A rectangle call's corners and its outline flag.
    static std::vector<double> Corners(const BuiltinCall& c) {
        // The flag becomes a fifth number, 1 for an outline and 0 for a filled rectangle, so one
        // vector comparison covers position and style.
        return {c.numbers[0], c.numbers[1], c.numbers[2], c.numbers[3], c.args[4] == "true" ? 1.0 : 0.0};
    }
    // Finds the recorded draws of exactly this text, in drawing order. The pointers refer to the
    // recorder's own calls, so they must be used before recorder.Clear().
    static std::vector<const BuiltinCall*> Texts(const BuiltinRecorder& r, const std::string& text) {
        std::vector<const BuiltinCall*> out;
        for (const BuiltinCall& c : r.Calls()) {
            if (c.name == "draw_text_transformed" && c.args.size() > 2 && c.args[2] == text) out.push_back(&c);
        }
        return out;
    }
    // A shadowed label: its shadow (black, 3 px down and right, at 0.6 of
    // the label's alpha, at the label's scale) and then the label; the
    // label's call, or null with a failure.
    static const BuiltinCall* Label(const BuiltinRecorder& r, const std::string& text) {
        // The order matters: the shadow has to be drawn first or it would cover the label. Numbers
        // 0 and 1 are the position, 3 and 4 the two scales and 5 the angle. Index 2 is the text
        // itself and is read through args.
        const auto calls = Texts(r, text);
        EXPECT_EQ(calls.size(), 2u) << text;
        if (calls.size() != 2) return nullptr;
        const BuiltinCall& shadow = *calls[0];
        const BuiltinCall& label = *calls[1];
        EXPECT_EQ(shadow.colour, 0) << text;
        // One 8-bit step of slack, because the recorded alphas may have been rounded to 255ths.
        EXPECT_NEAR(shadow.alpha, label.alpha * 0.6, 1.0 / 255) << text;
        EXPECT_EQ(shadow.numbers[0], label.numbers[0] + 3) << text;
        EXPECT_EQ(shadow.numbers[1], label.numbers[1] + 3) << text;
        EXPECT_EQ(shadow.numbers[3], label.numbers[3]) << text;
        EXPECT_EQ(label.numbers[4], label.numbers[3]) << text;
        EXPECT_EQ(label.numbers[5], 0) << text;
        return calls[1];
    }
    std::vector<double> HudRect(CompiledScriptFn fn, int i) { return Rect(Call(fn, i)); }
    std::vector<double> HudRect(CompiledScriptFn fn) { return Rect(Call(fn)); }
    std::string Loc(const char* key) {
        const vnl::Local v = Call(scr_locale::vnl_Script_loc, Text(key));
        return Str(&v);
    }
    // An English text replaced for the test (the table is made anew by each
    // load).
    void Translate(const char* key, const std::string& text) {
        Builtin("variable_struct_set", *Global("locale_strings"), Text(key), Text(text.c_str()));
    }
    // Checks that a screen has put the shared draw state back: left and top alignment and full
    // alpha. Later drawing would otherwise inherit its settings.
    void ExpectResting() {
        EXPECT_EQ(N(Builtin("draw_get_halign")), 0);
        EXPECT_EQ(N(Builtin("draw_get_valign")), 0);
        EXPECT_EQ(N(Builtin("draw_get_alpha")), 1);
    }
    // A GML array of these values.
    vnl::Local Array(std::initializer_list<vnl::Local> items) {
        vnl::Local a = Builtin("array_create", 0);
        for (const vnl::Local& v : items) Builtin("array_push", a, v);
        return a;
    }
    static vnl::Local S(const char* text) { return vnl::Local(Text(text)); }
};

// The vignette's weight of vertex (i, j), as the darkening is defined.
struct Tuning {
    // The defaults are the values expected in the game's visual table, so an empty Tuning stands
    // for the unchanged table.
    double strength = 0.73, shape = 4.1, start = 0.47, width = 0.66, power = 1.83;
};
// Works out the expected darkness independently of the drawing. The screen is a grid of 48 x 27
// cells, and dx and dy run from 0 at the centre to 1 at the edges. Vertex (12, 13) has d = 0.5, so
// the ramp is at 0.03 / 0.66 = 0.045. Smoothing, the power and the strength bring that down to
// about 0.00006.
double Weight(const Tuning& t, double fade, int i, int j) {
    const double dx = std::fabs(i / 48.0 * 2 - 1), dy = std::fabs(j / 27.0 * 2 - 1);
    // The exponent decides the outline of the clear middle: 1 gives a diamond, 2 an ellipse, and
    // larger values come closer to a rectangle. Values under 1 are raised to 1.
    const double shape = std::max(1.0, t.shape);
    const double d = std::pow(std::pow(dx, shape) + std::pow(dy, shape), 1 / shape);
    // The ramp is 0 up to start and 1 from start + width onwards. The floor of 0.01 prevents a
    // division by zero when the width is 0.
    double s = std::clamp((d - t.start) / std::max(0.01, t.width), 0.0, 1.0);
    s = s * s * (3 - 2 * s);
    return std::clamp(t.strength, 0.0, 1.0) * fade * std::pow(s, std::max(0.01, t.power));
}

TEST_F(HudScreensTest, VignetteWeightsAndCells) {
    Begin();
    // The formula's anchors with the table's values: the corner (d =
    // 2^(1/4.1) ~ 1.184) at full strength, a vertex at d <= 0.47 clear.
    const Tuning table;
    // At the corner the ramp would reach (1.184 - 0.47) / 0.66 = 1.08 and is clamped to 1, so the
    // strength comes through whole. The opposite corner at half fade gives 0.73 x 0.5 = 0.365.
    EXPECT_NEAR(Weight(table, 1, 0, 0), 0.73, 1e-12);
    EXPECT_NEAR(Weight(table, 0.5, 48, 27), 0.365, 1e-12);
    EXPECT_EQ(Weight(table, 1, 13, 13), 0) << "d = 0.458";
    EXPECT_GT(Weight(table, 1, 12, 13), 0) << "d = 0.5";

    BuiltinRecorder recorder({"draw_primitive_begin", "draw_vertex_colour", "draw_primitive_end"});
    // stored goes into the visual table as it is, out-of-range values included, while tuning holds
    // the values the drawing should end up using. Where they differ, the case checks a clamp: a
    // stored strength of 1.5 must look like 1.
    struct Case {
        const char* what;
        double fade, gw;
        Tuning tuning;  // as the drawing should use it
        Tuning stored;  // as the visual table holds it
    };
    const Case cases[] = {
        {"the table's values", 1, 1920, {}, {}},
        {"half faded", 0.5, 1920, {}, {}},
        {"shape below 1 used as 1", 1, 1920, {.shape = 1}, {.shape = 0.5}},
        {"strength above 1 clamped", 1, 1920, {.strength = 1}, {.strength = 1.5}},
        {"width and power at their floors", 1, 1920, {.width = 0.01, .power = 0.01}, {.width = 0, .power = -2}},
        {"a wide GUI stretches the cells", 1, 2560, {}, {}},
    };
    const RValue* visual = Global("visual");
    ASSERT_TRUE(visual != nullptr && RValue_Kind(visual) == VALUE_OBJECT);
    auto store = [&](const Tuning& t) {
        Assign(visual->pObj, "menu_vignette_strength", vnl::Local(t.strength));
        Assign(visual->pObj, "menu_vignette_shape", vnl::Local(t.shape));
        Assign(visual->pObj, "menu_vignette_start", vnl::Local(t.start));
        Assign(visual->pObj, "menu_vignette_width", vnl::Local(t.width));
        Assign(visual->pObj, "menu_vignette_power", vnl::Local(t.power));
    };
    // Vertex alphas of the first full-strength case, kept for the half-faded case to compare with.
    // The full-strength case must therefore stay ahead of it in the table.
    std::map<std::pair<int, int>, double> fullAlphas;
    for (const Case& c : cases) {
        Builtin("display_set_gui_size", c.gw, 1080);
        Title();
        SetGlobal("title_alpha", c.fade);
        store(c.stored);
        recorder.Clear();
        Draw();
        int cells = 0, faint = 0;
        for (int j = 0; j < 27; ++j) {
            for (int i = 0; i < 48; ++i) {
                // Drawn unless every corner is under half an 8-bit alpha
                // step (such a cell blends at alpha 0).
                const double most = std::max({Weight(c.tuning, c.fade, i, j), Weight(c.tuning, c.fade, i + 1, j),
                                              Weight(c.tuning, c.fade, i, j + 1), Weight(c.tuning, c.fade, i + 1, j + 1)});
                // The threshold 0.5 / 255 is about 0.00196. Vertex (12, 13) at 0.00006 is above
                // zero and still too faint, so a cell whose corners are all like it counts as
                // faint and must be left out.
                cells += most >= 0.5 / 255 ? 1 : 0;
                faint += most > 0 && most < 0.5 / 255 ? 1 : 0;
            }
        }
        int begins = 0, ends = 0, open = 0, drawn = 0;
        double right = 0;
        std::map<std::pair<int, int>, double> alphas;
        const double cw = c.gw / 48, ch = 1080.0 / 27;
        for (const BuiltinCall& v : recorder.Calls()) {
            if (v.name == "draw_primitive_begin") {
                ++begins, ++open;
                EXPECT_EQ(v.numbers[0], 4) << c.what << ": a triangle list";
                continue;
            }
            if (v.name == "draw_primitive_end") {
                ++ends, --open;
                continue;
            }
            // A vertex has to lie between a begin and its end. The exact 1 also rules out a begin
            // inside another one.
            ASSERT_EQ(open, 1) << c.what;
            ++drawn;
            EXPECT_EQ(v.numbers[2], 0) << c.what << ": black";
            // Recovers the grid vertex from the drawn position. With 40 px cells, x = 80 is column
            // 2. The two checks that follow make sure the point really lies on the grid before its
            // alpha is compared with the formula.
            const int i = int(std::lround(v.numbers[0] / cw)), j = int(std::lround(v.numbers[1] / ch));
            ASSERT_NEAR(v.numbers[0], i * cw, 1e-6) << c.what;
            ASSERT_NEAR(v.numbers[1], j * ch, 1e-6) << c.what;
            EXPECT_NEAR(v.numbers[3], Weight(c.tuning, c.fade, i, j), 1e-12) << c.what << " at " << i << "," << j;
            right = std::max(right, v.numbers[0]);
            alphas[{i, j}] = v.numbers[3];
        }
        // One primitive for each of the 27 cell rows. The begins are counted even where a row adds
        // few vertices.
        EXPECT_EQ(begins, 27) << c.what;
        EXPECT_EQ(ends, 27) << c.what;
        // A cell is two triangles, which in a triangle list makes six vertices, with shared
        // corners repeated.
        EXPECT_EQ(drawn, 6 * cells) << c.what << ": clear cells add no vertices";
        if (&c == &cases[0]) {
            EXPECT_GT(faint, 0) << c.what << ": a ring of faint cells inside the ramp is left out";
        }
        EXPECT_LT(cells, 48 * 27) << c.what << ": the middle stays clear";
        // The last column must end exactly at the GUI's right edge, also at 2560, where a cell is
        // 53.33 px wide instead of 40.
        EXPECT_NEAR(right, c.gw, 1e-6) << c.what;
        if (c.fade == 1 && c.gw == 1920 && fullAlphas.empty()) fullAlphas = alphas;
        if (c.fade == 0.5) {
            // Half the strength: each vertex still drawn at half its alpha,
            // and fewer faint cells survive.
            EXPECT_LT(alphas.size(), fullAlphas.size());
            // The fade multiplies the finished weight, so a vertex that survives has exactly half
            // its earlier alpha. The fade does not change the shape of the ramp. It only pushes
            // more cells under the threshold, which is why the map is smaller.
            for (const auto& [at, alpha] : alphas) {
                ASSERT_EQ(fullAlphas.count(at), 1u);
                ASSERT_NEAR(alpha, fullAlphas[at] * 0.5, 1e-12);
            }
        }
    }
    // Faded out: nothing.
    Builtin("display_set_gui_size", 1920, 1080);
    store({});
    SetGlobal("title_alpha", 0.0);
    recorder.Clear();
    Draw();
    // Not even an empty primitive may be opened at alpha 0, since the recorder listens for begin
    // and end as well.
    EXPECT_TRUE(recorder.Calls().empty());
}

TEST_F(HudScreensTest, VignetteLeavesTheDrawStateAlone) {
    Begin();
    Title();
    // Colour 255, alpha 0.4 and alignment 2 all differ from the resting state, so a section that
    // resets to defaults instead of leaving the state alone would be caught.
    Builtin("draw_set_colour", 255);
    Builtin("draw_set_alpha", 0.4);
    Builtin("draw_set_halign", 2);
    obj_hud::PassValues pass;
    pass.gw = 1920, pass.gh = 1080;
    obj_hud::vignette::Vignette(hud, hud, pass);
    EXPECT_EQ(N(Builtin("draw_get_colour")), 255);
    EXPECT_NEAR(N(Builtin("draw_get_alpha")), 0.4, 1e-6);
    EXPECT_EQ(N(Builtin("draw_get_halign")), 2);
    Builtin("draw_set_halign", 0);
}

TEST_F(HudScreensTest, TitleMenuColoursFitAndFade) {
    Begin();
    Title();
    BuiltinRecorder recorder({"draw_text_transformed"});
    const char* labels[5] = {"New Game", "Load Game", "Settings", "Credits", "Exit"};
    // The rule behind the colours: a hovered item is ink and the others are dim, but Load Game
    // without a save is deep and stays deep under the mouse. The saves flag is set directly, so no
    // slot files are needed.
    struct Case {
        double hover;
        bool saves;
        std::vector<double> colours;
    } cases[] = {
        {2, false, {kDim, kDeep, kInk, kDim, kDim}},
        {1, false, {kDim, kDeep, kDim, kDim, kDim}},
        {1, true, {kDim, kInk, kDim, kDim, kDim}},
        {-1, true, {kDim, kDim, kDim, kDim, kDim}},
    };
    for (const Case& c : cases) {
        SetHud("hud_title_hover", vnl::Local(c.hover));
        SetHud("hud_saves_exist", vnl::Local(c.saves));
        recorder.Clear();
        Draw();
        for (int i = 0; i < 5; ++i) {
            const BuiltinCall* label = Label(recorder, labels[i]);
            ASSERT_NE(label, nullptr);
            EXPECT_EQ(label->colour, c.colours[i]) << labels[i] << " hover " << c.hover;
            // The label is compared with the middle of the rectangle returned by
            // hud_title_button_rect, the method HudScreensFrameTest uses to aim its clicks. Text
            // and click area thus have to move together.
            const std::vector<double> r = HudRect(obj_hud::menus::vnl_Script_hud_title_button_rect, i);
            EXPECT_EQ(label->numbers[0], (r[0] + r[2]) * 0.5);
            EXPECT_EQ(label->numbers[1], (r[1] + r[3]) * 0.5);
            EXPECT_EQ(label->numbers[3], 1) << "fits at 1";
            EXPECT_EQ(label->alpha, 1);
        }
        ExpectResting();
    }
    // Half faded: shadows at 0.3, labels at 0.5. Too wide a label: the
    // button less 24 px; too tall a one (four lines, 80 px): 64 px.
    SetGlobal("title_alpha", 0.5);
    // Sixty characters are 600 px wide. The button is 420 px, less 24 leaves 396, so the scale
    // drops to 0.66.
    Translate("title_settings", std::string(60, 'S'));
    Translate("title_exit", "E\nx\ni\nt");
    recorder.Clear();
    Draw();
    const auto newGame = Texts(recorder, "New Game");
    ASSERT_EQ(newGame.size(), 2u);
    EXPECT_NEAR(newGame[0]->alpha, 0.3, 1.0 / 255);
    EXPECT_NEAR(newGame[1]->alpha, 0.5, 1.0 / 255);
    const BuiltinCall* wide = Label(recorder, std::string(60, 'S'));
    ASSERT_NE(wide, nullptr);
    EXPECT_NEAR(wide->numbers[3], 396.0 / 600, 1e-12);
    const BuiltinCall* tall = Label(recorder, "E\nx\ni\nt");
    ASSERT_NE(tall, nullptr);
    // Four lines are 80 px high against a limit of 64, which gives 0.8. The width of one character
    // plays no part.
    EXPECT_NEAR(tall->numbers[3], 64.0 / 80, 1e-12);
}

TEST_F(HudScreensTest, CreditsColumnsSpacingAndBack) {
    Begin();
    Title();
    SetHud("hud_credits_open", true);
    // Two columns: a heading with two names and a heading with one, then a
    // heading with a name too wide for 560 px at 0.6.
    const std::string longName(100, 'n');
    // Replaces the list made by the Create event with a small one. Headings are locale keys and
    // come out translated, while names are drawn as they are given.
    SetHud("hud_credits_columns",
           Array({Array({Array({S("credits_art_ui"), Array({S("Ann"), S("Bo")})}),
                         Array({S("credits_tqv_qa"), Array({S("Cy")})})}),
                  Array({Array({S("credits_forest_assets"), Array({vnl::Local(Text(longName.c_str()))})})})}));
    BuiltinRecorder recorder({"draw_text_transformed"});
    Draw();
    const double top = N(Call(obj_hud::menus::vnl_Script_hud_credits_top));
    // Expected draws, measured from the top that hud_credits_top returns. The first name lies 52
    // px under its heading, further names 40 px apart, and the next heading 68 px under the last
    // name: 52 + 40 + 68 = 160. The columns are centred 300 px to either side of 960. The long
    // name is 1000 px wide, so 0.6 would need 600 and it is drawn at 0.56.
    struct Line {
        std::string text;
        double x, y, colour, scale;
    } lines[] = {
        {"art & ui", 660, top, kGold, 0.8},
        {"Ann", 660, top + 52, kInk, 0.6},
        {"Bo", 660, top + 92, kInk, 0.6},
        {"tqv & qa", 660, top + 160, kGold, 0.8},
        {"Cy", 660, top + 212, kInk, 0.6},
        {"forest assets", 1260, top, kGold, 0.8},
        {longName, 1260, top + 52, kInk, 560.0 / 1000},
    };
    for (const Line& l : lines) {
        const BuiltinCall* label = Label(recorder, l.text);
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->numbers[0], l.x) << l.text;
        EXPECT_EQ(label->numbers[1], l.y) << l.text;
        EXPECT_EQ(label->colour, l.colour) << l.text;
        EXPECT_NEAR(label->numbers[3], l.scale, 1e-12) << l.text;
    }
    // The back label, dim, then ink on hover; no title menu under it.
    const std::vector<double> back = HudRect(obj_hud::menus::vnl_Script_hud_credits_back_rect);
    for (const auto& [hover, colour] : {std::pair{false, kDim}, {true, kInk}}) {
        SetHud("hud_credits_back_hover", hover);
        recorder.Clear();
        Draw();
        const BuiltinCall* label = Label(recorder, "Back");
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->colour, colour);
        EXPECT_EQ(label->numbers[0], (back[0] + back[2]) * 0.5);
        EXPECT_EQ(label->numbers[1], (back[1] + back[3]) * 0.5);
        EXPECT_EQ(label->numbers[3], 0.7);
        // The credits take the place of the menu, so none of its labels may show through.
        EXPECT_TRUE(Texts(recorder, "New Game").empty());
        ExpectResting();
    }
}

TEST_F(HudScreensTest, TitlePagesMoveUpWithTheCamera) {
    Begin({{kObjForest}});
    Title();
    CInstance* forest = Find(kObjForest);
    ASSERT_NE(forest, nullptr);
    BuiltinRecorder recorder({"draw_text_transformed"});
    // Draws one of the two pages and returns the y of four texts. Entries 0 and 1 belong to the
    // menu, 2 and 3 to the credits. A text that is absent from the page gives -1e300, so the
    // positions in the list stay the same.
    auto ys = [&](bool credits) {
        SetHud("hud_credits_open", credits);
        recorder.Clear();
        Draw();
        std::vector<double> out;
        for (const char* text : {"New Game", "Exit", "vorrin hask", "Back"}) {
            const auto calls = Texts(recorder, text);
            out.push_back(calls.size() == 2 ? calls[1]->numbers[1] : -1e300);
        }
        return out;
    };
    Assign(forest, "camera_view_y", vnl::Local(0.0));
    const std::vector<double> menu0 = ys(false), credits0 = ys(true);
    Assign(forest, "camera_view_y", vnl::Local(120.0));
    const std::vector<double> menu1 = ys(false), credits1 = ys(true);
    EXPECT_EQ(menu1[0], menu0[0] - 120);
    EXPECT_EQ(menu1[1], menu0[1] - 120);
    EXPECT_EQ(credits1[2], credits0[2] - 120);
    EXPECT_EQ(credits1[3], credits0[3] - 120);
    // These two checks keep the ones above honest. Taking 120 from -1e300 leaves the same double,
    // so a text that was missing from both draws would pass the comparisons.
    EXPECT_GT(menu0[0], 0);
    EXPECT_GT(credits0[2], 0);
}

TEST_F(HudScreensTest, SlotRowsByModeHoverAndMeta) {
    Begin();
    Title();
    vnl::Local fungus = Struct({{"length_cm", 254}});
    Builtin("variable_struct_set", fungus, Text("name"), Text("Fungus"));
    // One saved game and two undefined entries: slot 1 is occupied, slots 2 and 3 are empty.
    SetHud("hud_slot_metas", Array({fungus, vnl::Local(), vnl::Local()}));
    BuiltinRecorder recorder({"draw_text_transformed"});
    const vnl::Local label0 = Call(obj_hud::menus::vnl_Script_hud_slot_label, 0);
    // The label contains a formatted length, so it is taken from the HUD's own method and checked
    // just for the name. The rows below then test where and how it is drawn, not how the length is
    // written.
    const std::string slot1 = Str(&label0);
    ASSERT_NE(slot1.find("Fungus"), std::string::npos) << slot1;
    const std::string slot2 = "Slot 2  -  Empty", slot3 = "Slot 3  -  Empty";
    // In the new mode an empty row can be chosen and turns ink under the mouse. In the load mode
    // an empty row is deep, hovered or not. Row 3 is Back, which follows the hover in both modes.
    struct Case {
        const char* mode;
        double hover;
        std::vector<double> colours;  // rows 0..3
        const char* title;
    } cases[] = {
        {"new", 1, {kDim, kInk, kDim, kDim}, "CHOOSE A SLOT"},
        {"load", 1, {kDim, kDeep, kDeep, kDim}, "LOAD GAME"},
        {"load", 0, {kInk, kDeep, kDeep, kDim}, "LOAD GAME"},
        {"load", 3, {kDim, kDeep, kDeep, kInk}, "LOAD GAME"},
    };
    const std::vector<double> r0 = HudRect(obj_hud::menus::vnl_Script_hud_slot_button_rect, 0);
    for (const Case& c : cases) {
        SetHud("hud_slot_mode", S(c.mode));
        SetHud("hud_slot_hover", vnl::Local(c.hover));
        // A naming index of -1 keeps the screen on its list of slots. From 0 up it would show the
        // name entry instead.
        SetHud("hud_slot_naming", vnl::Local(-1.0));
        recorder.Clear();
        Section(obj_hud::slots::SlotScreen);
        const BuiltinCall* title = Label(recorder, c.title);
        ASSERT_NE(title, nullptr);
        EXPECT_EQ(title->colour, kGold);
        EXPECT_EQ(title->numbers[0], 960);
        // The title sits 40 px above the top edge of the first row, so it follows the rows if they
        // move.
        EXPECT_EQ(title->numbers[1], r0[1] - 40);
        EXPECT_EQ(title->numbers[3], 0.8);
        const std::string rows[4] = {slot1, slot2, slot3, "Back"};
        for (int i = 0; i < 4; ++i) {
            const BuiltinCall* label = Label(recorder, rows[i]);
            ASSERT_NE(label, nullptr) << c.mode << " " << i;
            const std::vector<double> r = HudRect(obj_hud::menus::vnl_Script_hud_slot_button_rect, i);
            EXPECT_EQ(label->colour, c.colours[i]) << c.mode << " hover " << c.hover << " row " << i;
            EXPECT_EQ(label->numbers[1], (r[1] + r[3]) * 0.5);
            EXPECT_EQ(label->numbers[3], 0.7);
        }
        ExpectResting();
    }
    // A label too wide for the row less 24 px at 0.7.
    SetHud("hud_slot_mode", S("new"));
    Translate("slot_back", std::string(120, 'B'));
    recorder.Clear();
    Section(obj_hud::slots::SlotScreen);
    const BuiltinCall* wide = Label(recorder, std::string(120, 'B'));
    ASSERT_NE(wide, nullptr);
    // The text is 1200 px wide and would need 840 at 0.7. The row is 760 px, less 24 leaves 736,
    // so the scale becomes 0.613.
    EXPECT_NEAR(wide->numbers[3], 736.0 / 1200, 1e-12);
}

TEST_F(HudScreensTest, SlotNamingLinesCaretAndWarning) {
    Begin();
    Title();
    vnl::Local fungus = Struct({{"length_cm", 254}});
    Builtin("variable_struct_set", fungus, Text("name"), Text("Fungus"));
    SetHud("hud_slot_metas", Array({fungus, vnl::Local(), vnl::Local()}));
    SetHud("hud_slot_mode", S("new"));
    // The name being typed is read from the runner's keyboard string, so setting it stands in for
    // key presses.
    IO_SetKeyboardString("Spore");
    BuiltinRecorder recorder({"draw_text_transformed"});
    // Moves the test clock to an absolute time given in milliseconds. The clock counts
    // microseconds and can only be advanced by a difference, which is negative when a test goes
    // back to 0.
    auto at = [](int64_t ms) { FrameHarness::Advance(ms * 1000 - FrameHarness::Now()); };
    std::vector<double> rowY;
    for (int i = 0; i < 3; ++i) {
        const std::vector<double> r = HudRect(obj_hud::menus::vnl_Script_hud_slot_button_rect, i);
        rowY.push_back((r[1] + r[3]) * 0.5);
    }
    // An occupied slot: name, warning, hint on rows 0-2; an empty one: name
    // and hint on rows 0-1. No slot labels either way.
    struct Case {
        double slot;
        std::vector<std::pair<std::string, double>> lines;  // text and colour
    } cases[] = {
        {0, {{"Spore_", kInk}, {"Overwrites Fungus", kBad}, {"ENTER to start, ESC to go back", kDim}}},
        {1, {{"Spore_", kInk}, {"ENTER to start, ESC to go back", kDim}}},
    };
    // The caret depends on the clock, so the time is fixed at the start of its visible half before
    // Spore_ is expected.
    at(0);
    for (const Case& c : cases) {
        SetHud("hud_slot_naming", vnl::Local(c.slot));
        recorder.Clear();
        Section(obj_hud::slots::SlotScreen);
        const BuiltinCall* title = Label(recorder, "NAME YOUR MYCELIUM");
        ASSERT_NE(title, nullptr);
        EXPECT_EQ(title->colour, kGold);
        for (size_t i = 0; i < c.lines.size(); ++i) {
            const BuiltinCall* line = Label(recorder, c.lines[i].first);
            ASSERT_NE(line, nullptr) << c.slot;
            EXPECT_EQ(line->colour, c.lines[i].second) << c.lines[i].first;
            EXPECT_EQ(line->numbers[0], 960);
            // The lines take the centres of the slot rows from the top down. Without a warning the
            // hint moves up to row 1, so no gap is left.
            EXPECT_EQ(line->numbers[1], rowY[i]) << c.lines[i].first;
            EXPECT_EQ(line->numbers[3], i == 0 ? 1 : 0.6) << c.lines[i].first;
        }
        // A shadowed text is two calls. The occupied slot gives 2 x (3 + 1) = 8 and the empty one
        // 2 x (2 + 1) = 6, so a stray slot label would show in the count.
        EXPECT_EQ(recorder.Calls().size(), 2 * (c.lines.size() + 1)) << "nothing but the title and the lines";
        EXPECT_TRUE(Texts(recorder, "Back").empty());
    }
    // The caret blinks on the replaceable clock, a second a period.
    for (const auto& [ms, text] : {std::pair{0, "Spore_"}, {499, "Spore_"}, {500, "Spore "}, {1000, "Spore_"}}) {
        at(ms);
        recorder.Clear();
        Section(obj_hud::slots::SlotScreen);
        EXPECT_EQ(Texts(recorder, text).size(), 2u) << ms;
    }
    // A name wider than the row less 24 px (736): 80 characters and the
    // caret, 810 px at 1.
    const std::string longName(80, 'm');
    IO_SetKeyboardString(longName.c_str());
    at(0);
    recorder.Clear();
    Section(obj_hud::slots::SlotScreen);
    const BuiltinCall* wide = Label(recorder, longName + "_");
    ASSERT_NE(wide, nullptr);
    // The caret counts as a character: 81 x 10 = 810 px against 736, about 0.909.
    EXPECT_NEAR(wide->numbers[3], 736.0 / 810, 1e-12);
}

// Slot data of the wrong shape must neither raise an error nor turn an empty slot into a game. The
// deciding member is the name: without one the slot is empty, with one it is a game even if the
// name is a number or the length is missing.
TEST_F(HudScreensTest, SlotScreenTakesHostileMetas) {
    Begin();
    Title();
    vnl::Local numeric = Builtin("@@NewVNLObject@@");
    Builtin("variable_struct_set", numeric, Text("name"), 7);
    vnl::Local noLength = Builtin("@@NewVNLObject@@");
    Builtin("variable_struct_set", noLength, Text("name"), Text("x"));
    BuiltinRecorder recorder({"draw_text_transformed"});
    SetHud("hud_slot_mode", S("load"));
    SetHud("hud_slot_hover", vnl::Local(-1.0));
    // A number, an array and a struct without a name: empty slots.
    SetHud("hud_slot_metas", Array({vnl::Local(5.0), Builtin("array_create", 0), Builtin("@@NewVNLObject@@")}));
    SetHud("hud_slot_naming", vnl::Local(-1.0));
    recorder.Clear();
    Section(obj_hud::slots::SlotScreen);
    for (const char* row : {"Slot 1  -  Empty", "Slot 2  -  Empty", "Slot 3  -  Empty"}) {
        const BuiltinCall* label = Label(recorder, row);
        ASSERT_NE(label, nullptr) << row;
        // Deep is the load mode's colour for an empty row, so this shows the entry is treated as
        // empty and not merely labelled so.
        EXPECT_EQ(label->colour, kDeep) << row;
    }
    // Naming over them: no warning.
    SetHud("hud_slot_mode", S("new"));
    for (double slot : {0.0, 1.0, 2.0}) {
        SetHud("hud_slot_naming", vnl::Local(slot));
        recorder.Clear();
        Section(obj_hud::slots::SlotScreen);
        // Three texts with their shadows make six calls. An overwrite warning would raise that to
        // eight.
        EXPECT_EQ(recorder.Calls().size(), 6u) << "title, name and hint only, slot " << slot;
    }
    // A numeric name is shown as text; a game without its length still is
    // a game.
    SetHud("hud_slot_metas", Array({numeric, noLength, vnl::Local()}));
    SetHud("hud_slot_mode", S("load"));
    SetHud("hud_slot_naming", vnl::Local(-1.0));
    recorder.Clear();
    Section(obj_hud::slots::SlotScreen);
    int named = 0;
    for (const BuiltinCall& c : recorder.Calls()) {
        // A prefix test, since the text after the second dash is the length, which is not fixed
        // here. It matches both the shadow and the label, so the colour may be black or dim. Deep
        // would mean the slot was taken for empty.
        if (c.args[2].rfind("Slot 1  -  7  -  ", 0) == 0 || c.args[2].rfind("Slot 2  -  x  -  ", 0) == 0) {
            ++named;
            EXPECT_TRUE(c.colour == 0 || c.colour == kDim) << c.args[2];
        }
    }
    EXPECT_EQ(named, 4) << "two labels, each with its shadow";
    SetHud("hud_slot_mode", S("new"));
    SetHud("hud_slot_naming", vnl::Local(0.0));
    recorder.Clear();
    Section(obj_hud::slots::SlotScreen);
    // The warning turns the numeric name into text in the same way as the slot label does.
    EXPECT_EQ(Texts(recorder, "Overwrites 7").size(), 2u);
    // A naming index past the list: no warning, no error.
    SetHud("hud_slot_naming", vnl::Local(7.0));
    recorder.Clear();
    Section(obj_hud::slots::SlotScreen);
    EXPECT_EQ(recorder.Calls().size(), 6u);
}

TEST_F(HudScreensTest, PauseSlidersAndGeometry) {
    Begin();
    SetGlobal("pause_open", true);
    BuiltinRecorder recorder({"draw_text_transformed", "draw_rectangle"});
    auto rects = [&] {
        std::vector<const BuiltinCall*> out;
        for (const BuiltinCall& c : recorder.Calls()) {
            if (c.name == "draw_rectangle") out.push_back(&c);
        }
        return out;
    };
    // gh 720: the reference line at 160, the bars at 48 and 110, the
    // buttons from 208 every 76.
    Builtin("display_set_gui_size", 1280, 720);
    SetGlobal("volume_sfx", 0.5);
    SetGlobal("volume_music", 0.333);
    // Slider 1 is the music volume. While it is dragged its outline and knob are ink, and those of
    // the other slider stay dim.
    SetHud("hud_volume_drag", vnl::Local(1.0));
    recorder.Clear();
    Section(obj_hud::pause::PauseMenu);
    EXPECT_EQ(N(Call(obj_hud::menus::vnl_Script_hud_pause_cy)), 160);
    const auto r = rects();
    // The dimming, then per slider: bar, fill, outline, knob; per button:
    // box and outline.
    ASSERT_EQ(r.size(), 1u + 2 * 4 + 7 * 2);
    EXPECT_EQ(Corners(*r[0]), (std::vector<double>{0, 0, 1280, 720, 0}));
    EXPECT_EQ(r[0]->colour, 0);
    EXPECT_NEAR(r[0]->alpha, 0.68, 1.0 / 255);
    struct Slider {
        // fill is the x where the coloured part ends. The bar runs from 430 to 850, so 0.333 gives
        // 430 + 139.86 = 569.86, while the label shows the rounded 33%.
        double y, fill, drag;
        std::string percent;
    } sliders[] = {{48, 430 + 210, kDim, "50%"}, {110, 430 + 420 * 0.333, kInk, "33%"}};
    for (int i = 0; i < 2; ++i) {
        const Slider& s = sliders[i];
        const BuiltinCall* const* q = &r[1 + 4 * i];
        EXPECT_EQ(Corners(*q[0]), (std::vector<double>{430, s.y, 850, s.y + 26, 0})) << i;
        EXPECT_EQ(q[0]->colour, kPanel);
        EXPECT_EQ(q[1]->colour, kGood);
        EXPECT_NEAR(q[1]->numbers[2], s.fill, 1e-9) << i;
        EXPECT_EQ(q[1]->numbers[0], 430);
        EXPECT_EQ(Corners(*q[2]), (std::vector<double>{430, s.y, 850, s.y + 26, 1})) << "outline";
        EXPECT_EQ(q[2]->colour, s.drag) << i;
        EXPECT_EQ(q[3]->colour, s.drag) << i;
        // The knob is 8 px wide, centred on the end of the fill, and reaches 6 px above and below
        // the 26 px bar.
        EXPECT_NEAR(q[3]->numbers[0], s.fill - 4, 1e-9);
        EXPECT_NEAR(q[3]->numbers[2], s.fill + 4, 1e-9);
        EXPECT_EQ(q[3]->numbers[1], s.y - 6);
        EXPECT_EQ(q[3]->numbers[3], s.y + 26 + 6);
        const auto pct = Texts(recorder, s.percent);
        // A single call, since the pause menu draws its texts without the shadow that the title
        // screens use.
        ASSERT_EQ(pct.size(), 1u) << s.percent;
        EXPECT_EQ(pct[0]->numbers[0], 850 - 60);
        EXPECT_EQ(pct[0]->numbers[1], s.y - 30);
        EXPECT_EQ(pct[0]->numbers[3], 1.2);
        EXPECT_EQ(pct[0]->colour, kDim);
    }
    EXPECT_EQ(Texts(recorder, "SFX").size(), 1u);
    // With the volume at 0.5 the knob is centred on the bar.
    EXPECT_EQ((r[4]->numbers[0] + r[4]->numbers[2]) / 2, 640);
    for (int i = 0; i < 7; ++i) {
        const BuiltinCall* box = r[9 + 2 * i];
        // Boxes are 64 px high and start 76 px apart, which leaves 12 px between them. The first
        // top, 208, is 48 px below the reference line at 160.
        EXPECT_EQ(box->numbers[1], 208 + 76 * i) << i;
        EXPECT_EQ(box->numbers[3], 208 + 76 * i + 64) << i;
        EXPECT_EQ(box->colour, kPanel);
        EXPECT_NEAR(box->alpha, 0.95, 1.0 / 255);
        EXPECT_EQ(Corners(*r[10 + 2 * i])[4], 1);
    }
    // The dimming and the boxes change alpha and colour. Both must be back at 1 and white when the
    // menu is done.
    EXPECT_EQ(N(Builtin("draw_get_alpha")), 1);
    EXPECT_EQ(N(Builtin("draw_get_colour")), kWhite);
}

TEST_F(HudScreensTest, PauseButtonsTextsAndScales) {
    Begin();
    SetGlobal("pause_open", true);
    BuiltinRecorder recorder({"draw_text_transformed"});
    const vnl::Local ws = Call(scr_game::display::vnl_Script_display_window_size);
    ASSERT_EQ(RValue_Kind(&ws), VALUE_ARRAY);
    // The expected WINDOW text is built from the size the game reports, so the test does not
    // depend on the window the harness opens.
    const std::string size = std::to_string(int(RValue_AsReal(&ws.pRefArray->items[0]))) + "x" +
                             std::to_string(int(RValue_AsReal(&ws.pRefArray->items[1])));
    auto texts = [&] {
        std::vector<std::string> out;
        for (const BuiltinCall& c : recorder.Calls()) {
            // The slider texts have a scale of exactly 1.2 and are skipped this way. A button text
            // cannot be mistaken for one: its scale is 1.8 or 388 divided by a multiple of 10, and
            // neither gives 1.2.
            if (c.numbers[3] != 1.2) out.push_back(c.args[2]);
        }
        return out;
    };
    // In a game, windowed, metric, hovering the units.
    SetGlobal("display_fullscreen", false);
    SetGlobal("units_imperial", false);
    // Index 3 is the units button, after resume, screen and window.
    SetHud("hud_pause_hover", vnl::Local(3.0));
    recorder.Clear();
    Section(obj_hud::pause::PauseMenu);
    EXPECT_EQ(texts(), (std::vector<std::string>{"RESUME", "SCREEN: WINDOWED", "WINDOW: " + size, "UNITS: METRIC",
                                                 "LANGUAGE: ENGLISH", "MAIN MENU", "QUIT"}));
    for (const BuiltinCall& c : recorder.Calls()) {
        if (c.numbers[3] == 1.2) continue;
        const std::string& t = c.args[2];
        EXPECT_EQ(c.colour, t == "UNITS: METRIC" ? kInk : kDim) << t;
        EXPECT_EQ(c.alpha, 1) << t;
        // At most 1.8, the box less 32; centred by hand on the box.
        const double w = 10.0 * t.size(), s = std::min(1.8, 388 / w);
        EXPECT_NEAR(c.numbers[3], s, 1e-12) << t;
        EXPECT_NEAR(c.numbers[0], 960 - w * s / 2, 1e-9) << t;
    }
    // From the title, in fullscreen, imperial: six buttons, the window size
    // at 0.35 with the stored size.
    SetHud("hud_pause_items", vnl::Local(*Var(hud, "hud_pause_items_title")));
    SetGlobal("display_fullscreen", true);
    SetGlobal("units_imperial", true);
    recorder.Clear();
    Section(obj_hud::pause::PauseMenu);
    EXPECT_EQ(texts(), (std::vector<std::string>{"RESUME", "SCREEN: FULLSCREEN", "WINDOW: " + size, "UNITS: IMPERIAL",
                                                 "LANGUAGE: ENGLISH", "QUIT"}));
    for (const BuiltinCall& c : recorder.Calls()) {
        if (c.numbers[3] == 1.2) continue;
        // In fullscreen the window size has no effect on the screen, and its button is drawn faint
        // while the others keep full alpha.
        EXPECT_NEAR(c.alpha, c.args[2].rfind("WINDOW", 0) == 0 ? 0.35 : 1, 1.0 / 255) << c.args[2];
    }
    // A long translation fills the box less 32 px.
    Translate("button_quit", std::string(97, 'q'));
    recorder.Clear();
    Section(obj_hud::pause::PauseMenu);
    const auto quit = Texts(recorder, std::string(97, 'q'));
    ASSERT_EQ(quit.size(), 1u);
    // 97 characters are 970 px wide, which gives 0.4. The text is then 388 px wide and starts half
    // of that, 194 px, left of the centre.
    EXPECT_NEAR(quit[0]->numbers[3], 388.0 / 970, 1e-12);
    EXPECT_NEAR(quit[0]->numbers[0], 960 - 194, 1e-9);
}

TEST_F(HudScreensTest, DebugPanelColumns) {
    Begin();
    SetGlobal("debug_open", true);
    BuiltinRecorder recorder({"draw_text_transformed", "draw_rectangle"});
    const RValue* balance = Global("balance");
    ASSERT_TRUE(balance != nullptr && RValue_Kind(balance) == VALUE_OBJECT);
    const vnl::Local names = Builtin("variable_struct_get_names", *balance);
    // Four columns of 44 rows are 176. With at least that many balance keys the rows checked below
    // all carry the tag bal, and no column is left part empty.
    ASSERT_GE(names.pRefArray->length, 176) << "the balance table fills four columns";
    // Columns are 460 px apart, starting at 40. At 1280 the fourth would begin at 1420, beyond the
    // edge, so three remain. At 1920 a fifth would begin at 1880, and it is left out as well.
    struct Case {
        double gw;
        std::vector<double> columns;
    } cases[] = {{1920, {40, 500, 960, 1420}}, {1280, {40, 500, 960}}};
    for (const Case& c : cases) {
        Builtin("display_set_gui_size", c.gw, 1080);
        recorder.Clear();
        Section(obj_hud::debug::DebugPanel);
        const auto& calls = recorder.Calls();
        ASSERT_GE(calls.size(), 2u);
        EXPECT_EQ(calls[0].name, "draw_rectangle");
        EXPECT_EQ(Corners(calls[0]), (std::vector<double>{0, 0, c.gw, 1080, 0}));
        EXPECT_EQ(calls[0].colour, kPanel);
        EXPECT_NEAR(calls[0].alpha, 0.94, 1.0 / 255);
        EXPECT_EQ(calls[1].args[2], "BALANCE (F1 to close)");
        EXPECT_EQ((std::vector<double>{calls[1].numbers[0], calls[1].numbers[1], calls[1].numbers[3]}),
                  (std::vector<double>{40, 28, 2}));
        EXPECT_EQ(calls[1].colour, kInk);
        // Rows of three texts: tag, key and value.
        ASSERT_EQ(calls.size(), 2 + 3 * 44 * c.columns.size()) << c.gw;
        std::vector<double> xs;
        for (size_t row = 0; row < 44 * c.columns.size(); ++row) {
            const BuiltinCall* t = &calls[2 + 3 * row];
            EXPECT_EQ(t[0].args[2], "bal");
            EXPECT_EQ(t[0].colour, kGood);
            EXPECT_EQ(t[1].colour, kDim);
            EXPECT_EQ(t[2].colour, kInk);
            // The row number starts again at the top of each column. The last of the 44 rows lies
            // at 116 + 21 x 43 = 1019, inside the 1080 px height.
            EXPECT_EQ(t[0].numbers[1], 116 + 21 * double(row % 44));
            EXPECT_EQ(t[1].numbers[0], t[0].numbers[0] + 42);
            EXPECT_EQ(t[2].numbers[0], t[0].numbers[0] + 340);
            EXPECT_EQ(t[0].numbers[3], 1.1);
            if (row % 44 == 0) xs.push_back(t[0].numbers[0]);
        }
        EXPECT_EQ(xs, c.columns) << c.gw;
        // Row 44 starts the second column.
        EXPECT_EQ(calls[2 + 3 * 44].numbers[0], 500);
        EXPECT_EQ(calls[2 + 3 * 44].numbers[1], 116);
        EXPECT_EQ(N(Builtin("draw_get_alpha")), 1);
        EXPECT_EQ(N(Builtin("draw_get_colour")), kWhite);
    }
}

TEST_F(HudScreensTest, DebugPanelOrderAndValues) {
    Begin();
    SetGlobal("debug_open", true);
    // Keys whose order shows the engine's string order, and values that are
    // not numbers, in the visual table.
    const RValue* visual = Global("visual");
    ASSERT_TRUE(visual != nullptr && RValue_Kind(visual) == VALUE_OBJECT);
    // The three keys are chosen for their bytes: Z is 90, the underscore 95 and b 98. Byte order
    // therefore gives Zed, a_b, ab, whereas ignoring case would put Zed last.
    Assign(visual->pObj, "Zed", vnl::Local(1.0));
    Assign(visual->pObj, "ab", vnl::Bool(true));
    Assign(visual->pObj, "a_b", Array({vnl::Local(1.0), vnl::Local(2.0)}));
    // A GUI wide enough for every row.
    Builtin("display_set_gui_size", 40000, 1080);
    BuiltinRecorder recorder({"draw_text_transformed"});
    Section(obj_hud::debug::DebugPanel);
    std::vector<std::array<std::string, 3>> rows;
    const auto& calls = recorder.Calls();
    // Rectangles are not recorded here, so call 0 is the heading and the rows start at 1, three
    // texts apiece.
    for (size_t i = 1; i + 2 < calls.size(); i += 3)
        rows.push_back({calls[i].args[2], calls[i + 1].args[2], calls[i + 2].args[2]});
    // Each table's keys in byte order, the tables in the order bal, vis,
    // wld, every key of each.
    std::vector<std::array<std::string, 3>> want;
    for (const auto& [tag, global] : {std::pair{"bal", "balance"}, {"vis", "visual"}, {"wld", "worldgen"}}) {
        const RValue* table = Global(global);
        ASSERT_TRUE(table != nullptr && RValue_Kind(table) == VALUE_OBJECT);
        const vnl::Local names = Builtin("variable_struct_get_names", *table);
        std::vector<std::string> keys;
        for (int32_t k = 0; k < names.pRefArray->length; ++k) keys.push_back(Str(&names.pRefArray->items[k]));
        // std::string compares byte by byte, which is the order expected of the panel. The engine
        // may return the names in another order, so they are sorted here as well.
        std::sort(keys.begin(), keys.end());
        for (const std::string& k : keys) {
            const vnl::Local v = Builtin("variable_struct_get", *table, Text(k.c_str()));
            // The expected value goes through the engine's own string function, so numbers,
            // booleans and arrays are compared in the form the engine prints.
            const vnl::Local s = Builtin("string", v);
            want.push_back({tag, k, Str(&s)});
        }
    }
    EXPECT_EQ(rows, want);
    // Looks only at rows of the visual table, since the same key might also occur in another one.
    // It returns -1 when the key is absent.
    auto pos = [&](const char* key) {
        for (size_t i = 0; i < rows.size(); ++i) {
            if (rows[i][0] == "vis" && rows[i][1] == key) return int(i);
        }
        return -1;
    };
    // Needed before the two order checks: a missing Zed would give -1 and count as lying before
    // a_b. Once it is known to be there, the others must be found too in order to come after it.
    ASSERT_GE(pos("Zed"), 0);
    EXPECT_LT(pos("Zed"), pos("a_b"));
    EXPECT_LT(pos("a_b"), pos("ab"));
    // The members are a boolean and an array, printed as string() prints them.
    ASSERT_EQ(RValue_Kind(visual->pObj->FindVariable("ab")), VALUE_BOOL);
    ASSERT_EQ(RValue_Kind(visual->pObj->FindVariable("a_b")), VALUE_ARRAY);
    EXPECT_NE(rows[size_t(pos("a_b"))][2].find('2'), std::string::npos);
}

}  // namespace hud_screens_test
