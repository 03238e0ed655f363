// The logo screen: typing, growth and its buttons through the HUD's Begin
// Step, the ribbon and blade strips, the painting's fit and its cached
// surface, and the page.
#include <functional>

#include "game/scr_locale/scr_locale.h"
#include "tests/game/Logo/LogoFixture.h"

namespace obj_hud::logo {
// The page test reads the millisecond clock through this record, so that it can move time to a
// chosen point of the caret's blink.
extern ::vnl::VariableRecord var_current_time;
}

namespace {

using namespace logo_test;
using namespace scr_logo;
using game_test::BuiltinCall;
using game_test::BuiltinRecorder;
using game_test::FrameInput;

constexpr int kEnter = 13;

// Drives the open logo screen by whole game frames, so the cases cover the order in which one
// frame handles keys, growth and buttons. The tests then read the result from the logo globals and
// from the keyboard buffer.
class LogoScreenTest : public LogoTest {
protected:
    // The logo is opened last, once the GUI size and the menu are in place. The button rectangles
    // used by Centre are read after this size is set.
    void SetUp() override {
        LogoTest::SetUp();
        Builtin("display_set_gui_size", 1920, 1080);
        InPlay();
        SetGlobal("menu_open", true);
        Run(vnl_Script_logo_open);
    }
    // Input is queued first and consumed by the one step that follows. A failed ASSERT here leaves
    // only this helper, not the calling test.
    void Frame(FrameInput in = {}) {
        game->Input(in);
        ASSERT_EQ(game->Step(1), 1);
    }
    // Text and Enter arrive in the same frame. With enter set, a second frame lets the key go, so
    // such a call costs two frames, and a growth started by the first has already advanced once
    // when it returns.
    void Type(const std::string& text, bool enter = false) {
        FrameInput in;
        in.text = text;
        if (enter) in.keysDown = {kEnter};
        Frame(in);
        if (enter) {
            FrameInput up;
            up.keysUp = {kEnter};
            Frame(up);
        }
    }
    // The rectangle holds left, top, right and bottom. The midpoint is cut to whole pixels, so
    // edges 100 and 201 give 150.
    std::pair<int, int> Centre(CompiledScriptFn rect) {
        const std::vector<double> r = Rect(Call(rect));
        return {int((r[0] + r[2]) / 2), int((r[1] + r[3]) / 2)};
    }
    // A click on the point; enter adds Enter in the same frame.
    void Click(std::pair<int, int> at, bool enter = false) {
        FrameInput in;
        in.mouse = at;
        in.press = {1};
        if (enter) in.keysDown = {kEnter};
        Frame(in);
        FrameInput up;
        up.release = {1};
        if (enter) up.keysUp = {kEnter};
        Frame(up);
    }
    std::string Phase() { return Str(Global("logo_phase")); }
    std::string TextNow() { return Str(Global("logo_text")); }
    // The typed text lives twice, in logo_text and in the built-in keyboard_string. Tests compare
    // both because the filtered text has to be written back, or dropped characters would return in
    // the next frame.
    std::string Keyboard() {
        const vnl::Local k = vnl::GetBuiltin(Self(), scr_logo::var_keyboard_string);
        return Str(&k);
    }
    // The reference follows the global. A test that wants to compare with the old model after a
    // rebuild must first take a Local or read out its numbers.
    const RValue& ModelNow() { return *Global("logo_model"); }
};

TEST_F(LogoScreenTest, TypingIsUpperCasedFilteredAndCut) {
    // Letters and blanks stay, everything else goes. In "my 4 cel!" the digit is dropped but the
    // blanks on both sides remain, which gives two in a row. The 25 letters of the last case are
    // cut to the first 18.
    struct {
        const char* typed;
        const char* want;
    } cases[] = {
        {"mycelium-42!", "MYCELIUM"},
        {"my 4 cel!", "MY  CEL"},
        {"abcdefghijklmnopqrstuvwxy", "ABCDEFGHIJKLMNOPQR"},
    };
    for (const auto& c : cases) {
        // New text is added to what the buffer holds, so each case has to start from an empty one.
        vnl::SetBuiltin(Self(), scr_logo::var_keyboard_string, Text(""));
        Type(c.typed);
        EXPECT_EQ(TextNow(), c.want) << c.typed;
        EXPECT_EQ(Keyboard(), c.want) << c.typed;
    }
    // Full: more typing changes nothing.
    Type("zz");
    EXPECT_EQ(TextNow(), "ABCDEFGHIJKLMNOPQR");
    // A long paste of mixed characters is filtered in one frame.
    vnl::SetBuiltin(Self(), scr_logo::var_keyboard_string, Text(""));
    std::string paste;
    // Each turn adds two characters, one of them multi-byte, and only the x of the even turns is a
    // permitted letter. That leaves 2500 of them, cut to 18. The hex escapes end where they should
    // because neither x nor the dash is a hex digit.
    for (int i = 0; i < 5000; ++i) paste += i % 2 ? "\xc3\xa9-" : "\xe2\x82\xacx";  // 10 000 characters
    Type(paste);
    EXPECT_EQ(TextNow(), "XXXXXXXXXXXXXXXXXX");
}

TEST_F(LogoScreenTest, EnterGrowsOnlyWithLettersAndTheProgressRunsInItsFrames) {
    Type("   ", true);
    EXPECT_EQ(Phase(), "type");
    EXPECT_EQ(RValue_Kind(&ModelNow()), VALUE_UNDEFINED);
    // Blanks are kept as text but do not count as letters, so Enter neither changes the phase nor
    // builds a model.
    EXPECT_FALSE(vnl::Truth(Run(vnl_Script_logo_has_letters)));

    vnl::SetBuiltin(Self(), scr_logo::var_keyboard_string, Text(""));
    Type("abc", true);
    ASSERT_EQ(Phase(), "grow");
    const vnl::Local built = vnl::Local(ModelNow());
    // The grown model must match one built directly from the upper-case name with 73134. The blade
    // count and the right edge x1 stand in for a full comparison.
    const vnl::Local same = Build("ABC", 1 + 73133);
    EXPECT_EQ(Len(M(built, "blades")), Len(M(same, "blades")));
    EXPECT_EQ(F(built, "x1"), F(same, "x1"));
    const double duration = F(built, "duration");
    EXPECT_EQ(GlobalNum("logo_progress"), duration / 170);  // the frame that let Enter go
    // One growing frame is already behind us, so this makes 169 of 170, just short of the end. The
    // next step must land exactly on the duration, and the three after it must not go beyond.
    ASSERT_EQ(game->Step(168), 168);
    EXPECT_LT(GlobalNum("logo_progress"), duration);
    ASSERT_EQ(game->Step(1), 1);
    EXPECT_EQ(GlobalNum("logo_progress"), duration);
    ASSERT_EQ(game->Step(3), 3);
    EXPECT_EQ(GlobalNum("logo_progress"), duration);

    // A frame count below 1 grows the logo in one step.
    Tune("logo_grow_frames", 0);
    Run(vnl_Script_logo_reroll);
    EXPECT_EQ(GlobalNum("logo_seed"), 2);
    ASSERT_EQ(game->Step(1), 1);
    // The duration is read again from the current model, since the reroll has replaced the one the
    // local duration came from.
    EXPECT_EQ(GlobalNum("logo_progress"), F(ModelNow(), "duration"));
}

TEST_F(LogoScreenTest, ButtonsActInTheirOrderAndTheTreeBelowSeesNothing) {
    // The centres are taken once, in the typing phase, and are used in the growing phase too. The
    // buttons therefore have to keep their places when their labels change.
    const auto close = Centre(obj_hud::menus::vnl_Script_hud_close_button_rect);
    const auto grow = Centre(obj_hud::menus::vnl_Script_hud_logo_reroll_rect);
    const auto clear = Centre(obj_hud::menus::vnl_Script_hud_logo_clear_rect);

    // Grow with blanks does nothing; a click on no button is inert.
    Type("  ");
    Click(grow);
    EXPECT_EQ(Phase(), "type");
    // Emptying the log here leaves only the two frames of the next click in it, so a
    // hud_input_tree entry could come from nowhere else.
    hud_test::hooks::Get().calls.clear();
    Click({900, 600});
    EXPECT_EQ(Phase(), "type");
    EXPECT_EQ(GlobalNum("logo_open"), 1);
    for (const hud_test::hooks::Call& c : hud_test::hooks::Get().calls) {
        EXPECT_NE(c.name, "hud_input_tree");
    }

    // Clear while typing empties both buffers.
    Type("band");
    Click(clear);
    EXPECT_EQ(TextNow(), "");
    EXPECT_EQ(Keyboard(), "");

    // Enter and the grow button in one frame: the step grows, the button rerolls.
    Type("band");
    // Enter starts the growth with the first seed, and the button, handled later in the same
    // frame, already finds the grow phase and acts as reroll. Seed 2 is the proof of that order.
    Click(grow, true);
    EXPECT_EQ(Phase(), "grow");
    EXPECT_EQ(GlobalNum("logo_seed"), 2);
    // Some progress is needed here, so that keeping it can be told from resetting it to zero.
    ASSERT_EQ(game->Step(5), 5);
    const double progress = GlobalNum("logo_progress");
    const vnl::Local model(ModelNow());
    // Read now: once a new model replaces it, the collector may free this one.
    const double modelX1 = F(model, "x1");
    const auto modelBlades = Len(M(model, "blades"));

    // Edit keeps the model and the progress (the click's own step advanced
    // it first); growing again rebuilds it exactly.
    Click(clear);
    EXPECT_EQ(Phase(), "type");
    // Edit puts the name back into the keyboard buffer, so the next typing continues it instead of
    // starting from nothing.
    EXPECT_EQ(Keyboard(), "BAND");
    // A click takes two frames but adds only one 170th of the duration: the press frame grows and
    // then switches to typing, and growth stands still in the release frame.
    EXPECT_NEAR(GlobalNum("logo_progress"), progress + F(model, "duration") / 170, 1e-12);
    // Comparing the object pointers shows that edit left the very same model in place, not an
    // equal rebuilt one.
    EXPECT_EQ(ModelNow().pObj, model.pObj);
    // Enter alone is enough because the buffer still holds the name. The seed is also unchanged,
    // so the rebuilt model has the same edge and blade count.
    Type("", true);
    EXPECT_EQ(Phase(), "grow");
    EXPECT_EQ(F(ModelNow(), "x1"), modelX1);
    EXPECT_EQ(Len(M(ModelNow(), "blades")), modelBlades);

    // Close wins, and keeps the phase, text and model; reopening types again.
    Click(close);
    EXPECT_EQ(GlobalNum("logo_open"), 0);
    EXPECT_EQ(GlobalNum("menu_open"), 1);
    EXPECT_EQ(Phase(), "grow");
    Run(vnl_Script_logo_open);
    EXPECT_EQ(Phase(), "type");
    EXPECT_EQ(Keyboard(), "BAND");
    EXPECT_EQ(RValue_Kind(&ModelNow()), VALUE_OBJECT);
}

// Calls the drawing scripts directly and judges them by the recorded vertices, without stepping
// the game. Widths and positions can so be checked as numbers.
class LogoDrawTest : public LogoTest {
protected:
    // The strip's vertices of the recorded calls, and the primitives begun.
    struct Strip {
        int begun = 0, ended = 0;
        std::vector<std::pair<double, double>> v;
    };
    // Vertices of all recorded primitives go into one list in call order, so pair indices make
    // sense only when a single strip was drawn. The counts stay zero if the recorder was not asked
    // for the begin and end calls.
    static Strip Of(const BuiltinRecorder& r) {
        Strip s;
        for (const BuiltinCall& c : r.Calls()) {
            if (c.name == "draw_primitive_begin") {
                ++s.begun;
                EXPECT_EQ(c.numbers[0], 5);
            }
            if (c.name == "draw_primitive_end") ++s.ended;
            if (c.name == "draw_vertex") s.v.emplace_back(c.numbers[0], c.numbers[1]);
        }
        return s;
    }
    // Vertices 2 * pair and 2 * pair + 1 lie on opposite sides of the centre line, so the distance
    // is the full width, twice the half-width in the formulas. The index is not checked; the strip
    // must hold that pair.
    static double Gap(const Strip& s, size_t pair) {
        const auto& a = s.v[2 * pair];
        const auto& b = s.v[2 * pair + 1];
        return std::hypot(a.first - b.first, a.second - b.second);
    }
    // The blade is pushed into a fresh model, which is why it is found at index 0.
    vnl::Local Blade(std::initializer_list<std::pair<double, double>> pts, double width, double root) {
        vnl::Local m = Model();
        Run(vnl_Script_logo_push_blade, m, Points(pts), width, root, 0, 1);
        return At(M(m, "blades"), 0);
    }
};

TEST_F(LogoDrawTest, RibbonStepsTaperAndMinimumWidth) {
    const vnl::Local path = Path({{0, 0}, {1, 0}});
    struct {
        double scale, t;
        size_t vertices;
    } steps[] = {{56, 1, 18}, {57, 1, 20}, {329, 1, 96}, {330, 1, 98}, {2000, 1, 98}, {56, 0, 0}, {56, -1, 0}};
    for (const auto& c : steps) {
        BuiltinRecorder r({"draw_primitive_begin", "draw_vertex", "draw_primitive_end"});
        Run(vnl_Script_logo_draw_ribbon, path, 10, 20, c.scale, c.t);
        const Strip s = Of(r);
        EXPECT_EQ(s.v.size(), c.vertices) << c.scale << " " << c.t;
        // With t at or below zero no primitive may be begun at all, not even an empty one.
        EXPECT_EQ(s.begun, c.vertices ? 1 : 0);
        EXPECT_EQ(s.ended, s.begun);
    }
    // Half grown: samples over the first half; the last one only minpx off the centre line.
    {
        BuiltinRecorder r({"draw_primitive_begin", "draw_vertex", "draw_primitive_end"});
        Run(vnl_Script_logo_draw_ribbon, path, 0, 0, 100, 0.5);
        const Strip s = Of(r);
        ASSERT_EQ(s.v.size(), 32u);  // 100 px: 15 steps
        // Pair 15 is the last of the 16 samples. Its middle lies at 0.5 * 100 = 50 px, so all 15
        // steps are spread over the grown half instead of being cut off there.
        EXPECT_NEAR((s.v[30].first + s.v[31].first) / 2, 50, 1e-6);
        EXPECT_NEAR(Gap(s, 15), 2 * 0.55, 1e-4);
        // Away from the tip the ribbon has its full width, here 10.5 px.
        EXPECT_NEAR(Gap(s, 0), 2 * 0.105 * 0.5 * 100, 1e-4);
    }
    // Barely begun: even the first sample has half the nib.
    {
        BuiltinRecorder r({"draw_primitive_begin", "draw_vertex", "draw_primitive_end"});
        Run(vnl_Script_logo_draw_ribbon, path, 0, 0, 100, 0.03);
        // This is 5.25 px against 10.5 px at the start of the half-grown ribbon: with so little
        // grown, the taper of the tip reaches back to the first sample.
        EXPECT_NEAR(Gap(Of(r), 0), 0.105 * 0.5 * 100, 1e-4);
    }
}

TEST_F(LogoDrawTest, BladeGrowsPointByPointDownToTheMinimumWidth) {
    // Three points give two segments, with f running 0, 0.5 and 1 from root to tip.
    const vnl::Local b = Blade({{0, 0}, {1, 0}, {2, 0}}, 0.2, 0.05);
    {
        BuiltinRecorder r({"draw_primitive_begin", "draw_vertex", "draw_primitive_end"});
        Run(vnl_Script_logo_draw_blade, b, 0, 0, 10, 0.25);
        const Strip s = Of(r);
        // A quarter of two segments is half a segment, so the root and point 1 have their pairs
        // and point 2 has none yet.
        ASSERT_EQ(s.v.size(), 4u);
        // Point 1 (f 0.5) at half its full half-width: 0.1 * 0.5^1.35 * 10 / 2.
        EXPECT_NEAR(Gap(s, 1), 2 * std::max(0.55, 0.1 * std::pow(0.5, 1.35) * 10 * 0.5), 1e-4);
        // The root: max(width / 2, root) * s.
        EXPECT_NEAR(Gap(s, 0), 2 * 0.1 * 10, 1e-4);
    }
    {
        BuiltinRecorder r({"draw_primitive_begin", "draw_vertex", "draw_primitive_end"});
        Run(vnl_Script_logo_draw_blade, b, 0, 0, 10, 1);
        const Strip s = Of(r);
        ASSERT_EQ(s.v.size(), 6u);
        // The full-grown blade narrows to nothing at its last point, and there too the minimum
        // half-width keeps it visible.
        EXPECT_NEAR(Gap(s, 2), 2 * 0.55, 1e-4);
    }
    {
        BuiltinRecorder r({"draw_primitive_begin", "draw_vertex", "draw_primitive_end"});
        Run(vnl_Script_logo_draw_blade, b, 0, 0, 10, 0);
        EXPECT_EQ(Of(r).begun, 0);
    }
    {
        // One point: a single pair, no division by the missing length.
        BuiltinRecorder r({"draw_primitive_begin", "draw_vertex", "draw_primitive_end"});
        Run(vnl_Script_logo_draw_blade, Blade({{1, 1}}, 0.2, 0), 0, 0, 10, 1);
        const Strip s = Of(r);
        ASSERT_EQ(s.v.size(), 2u);
        EXPECT_NEAR(Gap(s, 0), 2 * 1.0, 1e-4);
    }
}

TEST_F(LogoDrawTest, PaintFitsTheBoxWithOneScaleAndSchedulesTheLetters) {
    // A model whose box is one point: fitted as 0.8 x 0.8, centred.
    vnl::Local m = Model();
    // No Build ran for this model, so the letter count and the duration are put in by hand.
    Builtin("variable_struct_set", m, Text("letters"), vnl::Local(1));
    Builtin("variable_struct_set", m, Text("duration"), vnl::Local(5));
    Run(vnl_Script_logo_push_blade, m, Points({{0, 0}, {0, 0}}), 0.2, 0, 0, 1);
    SetGlobal("logo_model", m);
    SetGlobal("logo_progress", vnl::Local(1.0));
    {
        BuiltinRecorder r({"draw_vertex"});
        // The width limits the scale here: 160 / 0.8 is 200, while 400 / 0.8 would be 500. Using
        // both would distort the letters, so the smaller one serves for both axes.
        Run(vnl_Script_logo_paint, 500, 300, 160, 400, 255);
        const Strip s = Of(r);
        ASSERT_EQ(s.v.size(), 4u);
        EXPECT_NEAR((s.v[0].first + s.v[1].first) / 2, 500, 1e-6);
        EXPECT_NEAR((s.v[0].second + s.v[1].second) / 2, 300, 1e-6);
        // s = 160 / 0.8 = 200: the root's half width 0.1 * 200.
        EXPECT_NEAR(Gap(s, 0), 2 * 0.1 * 200, 1e-4);
        for (const BuiltinCall& c : r.Calls()) EXPECT_EQ(c.colour, 255);
    }
    EXPECT_EQ(N(Builtin("draw_get_alpha")), 1);
    // Painting puts the alpha back to 1 but leaves its own colour set, so a caller that draws
    // afterwards must choose its colour itself.
    EXPECT_EQ(N(Builtin("draw_get_colour")), 255);

    // Ribbons of letter k grow from 0.5 k to 0.5 k + 0.9.
    const vnl::Local two = Build("AB", 1);
    SetGlobal("logo_model", two);
    struct {
        double progress;
        size_t ribbonsDrawn;
    } cases[] = {{0, 0}, {0.45, 2}, {0.5, 2}, {0.51, 6}, {1.4, 6}};
    for (const auto& c : cases) {
        SetGlobal("logo_progress", vnl::Local(c.progress));
        BuiltinRecorder r({"draw_primitive_begin"});
        Run(vnl_Script_logo_paint, 500, 300, 800, 400, 255);
        EXPECT_EQ(r.Calls().size(), c.ribbonsDrawn) << c.progress;  // no blade is born before T + 0.4
    }
}

TEST_F(LogoDrawTest, NothingToDrawLeavesTheSurfaceAlone) {
    // The value -7 is a marker: if it survives, the draw neither stored a new surface nor reset
    // the old handle.
    SetGlobal("logo_surface", vnl::Local(-7.0));
    for (bool withEmptyModel : {false, true}) {
        // The first round keeps logo_model as SetUp left it, the second uses a model built from an
        // empty name. Both have to return before any surface work.
        if (withEmptyModel) SetGlobal("logo_model", Build("", 1));
        BuiltinRecorder r({"draw_primitive_begin", "surface_create", "draw_surface", "surface_free"});
        Run(vnl_Script_logo_draw, 500, 300, 800, 400, 255);
        EXPECT_TRUE(r.Calls().empty()) << withEmptyModel;
        EXPECT_EQ(GlobalNum("logo_surface"), -7);
    }
}

// The screen with graphics: the cached surface and the page.
class LogoGraphicsTest : public hud_test::HudTest {
protected:
    void Tune(const char* key, double value) {
        Builtin("variable_struct_set", *Global("visual"), Text(key), vnl::Local(value));
    }
    void SetUp() override {
        hud_test::HudTest::SetUp();
        Start({}, {.graphics = true});
        Builtin("display_set_gui_size", 640, 480);
        InPlay();
        SetGlobal("menu_open", true);
        vnl::CallScript(Self(), Self(), vnl_Script_logo_open);
    }
    template <class... A>
    vnl::Local Run(CompiledScriptFn fn, A&&... a) {
        return vnl::CallScript(Self(), Self(), fn, std::forward<A>(a)...);
    }
    // The name typed and Enter in one frame; the key let go in the next.
    void Grow(const char* text) {
        // After an edit the buffer holds the old name again, and without this reset the new text
        // would be added to it.
        vnl::SetBuiltin(Self(), scr_logo::var_keyboard_string, Text(""));
        FrameInput in;
        in.text = text;
        in.keysDown = {kEnter};
        game->Input(in);
        ASSERT_EQ(game->Step(1), 1);
        FrameInput up;
        up.keysUp = {kEnter};
        game->Input(up);
        ASSERT_EQ(game->Step(1), 1);
    }
    std::vector<double> GuiSize() {
        return {N(Builtin("display_get_gui_width")), N(Builtin("display_get_gui_height"))};
    }
    size_t Count(const BuiltinRecorder& r, const char* name) {
        size_t n = 0;
        for (const BuiltinCall& c : r.Calls()) n += c.name == name;
        return n;
    }
    // The frame's pixels that are not black.
    std::vector<uint8_t> Frame(size_t* lit) {
        int w = 0, h = 0;
        std::vector<uint8_t> rgba = game_test::GameHarness::ReadFrame(&w, &h);
        *lit = 0;
        // Alpha is ignored and a pixel counts once its three channels add up to more than 60, so a
        // nearly black one of 20, 20, 20 does not.
        for (size_t i = 0; i + 3 < rgba.size(); i += 4) *lit += rgba[i] + rgba[i + 1] + rgba[i + 2] > 60;
        return rgba;
    }
};

TEST_F(LogoGraphicsTest, TheFinishedLogoIsPaintedOnceIntoASurface) {
    Tune("logo_grow_frames", 12);
    Grow("band");
    ASSERT_EQ(Str(Global("logo_phase")), "grow");
    {
        BuiltinRecorder r({"surface_create", "draw_surface"});
        // While the logo still grows it changes in each frame, so it is drawn directly and no
        // surface is made for it.
        ASSERT_EQ(game->Step(10), 10);  // 11 growing frames with Enter's release
        EXPECT_EQ(Count(r, "surface_create"), 0u);
        EXPECT_EQ(Count(r, "draw_surface"), 0u);
    }
    {
        BuiltinRecorder r({"surface_create", "draw_surface", "draw_primitive_begin"});
        ASSERT_EQ(game->Step(1), 1);  // the progress reaches the duration in this frame's step
        EXPECT_EQ(Count(r, "surface_create"), 1u);
        EXPECT_EQ(Count(r, "draw_surface"), 1u);
        // The primitives of this frame are the painting into the new surface, which is then drawn
        // in the same frame, so no frame goes without the logo.
        EXPECT_GT(Count(r, "draw_primitive_begin"), 0u);
        for (const BuiltinCall& c : r.Calls()) {
            if (c.name == "surface_create") {
                EXPECT_EQ(c.numbers, GuiSize());
            }
        }
    }
    {
        BuiltinRecorder r({"surface_create", "draw_surface", "draw_primitive_begin"});
        ASSERT_EQ(game->Step(3), 3);
        EXPECT_EQ(Count(r, "surface_create"), 0u);
        EXPECT_EQ(Count(r, "draw_surface"), 3u);
        // From now on the frames only copy the surface; a single primitive here would mean that
        // the whole logo is painted again.
        EXPECT_EQ(Count(r, "draw_primitive_begin"), 0u);
    }
    // A freed surface, or a new GUI size through the display settings, makes a new one.
    Builtin("surface_free", *Global("logo_surface"));
    {
        BuiltinRecorder r({"surface_create"});
        ASSERT_EQ(game->Step(1), 1);
        EXPECT_EQ(Count(r, "surface_create"), 1u);
    }
    {
        // What the display settings do on a new GUI size.
        Builtin("surface_free", *Global("logo_surface"));
        SetGlobal("logo_surface", vnl::Local(-1.0));
        BuiltinRecorder r({"surface_create", "surface_free"});
        ASSERT_EQ(game->Step(1), 1);
        ASSERT_EQ(Count(r, "surface_create"), 1u);
        // The recorder was started after the test's own free, so this counts only what the draw
        // does: with -1 in the global there is nothing to free.
        EXPECT_EQ(Count(r, "surface_free"), 0u);
        EXPECT_EQ(r.Calls()[0].numbers, GuiSize());
    }
}

TEST_F(LogoGraphicsTest, TheGrownLogoIsDrawnAndRepeatsExactly) {
    std::vector<uint8_t> first, again, rerolled;
    size_t lit = 0;
    Grow("band");
    // Grow has already run one growing frame, so the logo is finished before the picture is read.
    ASSERT_EQ(game->Step(170), 170);
    first = Frame(&lit);
    EXPECT_GT(lit, 2000u);
    if (const char* png = std::getenv("VN_LOGO_PNG")) game_test::GameHarness::SaveFrame(png);
    // The same name and seed again after an edit: the same picture (grown
    // in fewer frames, the finished picture is the same).
    Tune("logo_grow_frames", 8);
    Run(vnl_Script_logo_edit);
    Grow("band");
    ASSERT_EQ(game->Step(8), 8);
    again = Frame(&lit);
    // The whole frame is compared, byte by byte, so besides the logo nothing on the page may vary
    // with the clock in this phase.
    EXPECT_EQ(first, again);
    Run(vnl_Script_logo_reroll);
    // The reroll is called directly and uses up no frame, so the eighth step is the one that
    // completes the growth and paints the finished logo.
    ASSERT_EQ(game->Step(8), 8);
    rerolled = Frame(&lit);
    EXPECT_NE(first, rerolled);
}

TEST_F(LogoGraphicsTest, ThePageShowsTheNameCaretAndPhaseLabels) {
    auto loc = [&](const char* key) {
        const vnl::Local t = vnl::CallScript(Self(), Self(), scr_locale::vnl_Script_loc, Text(key));
        return Str(&t);
    };
    // Draw is called without a step, so the typing step cannot replace the logo_text set by the
    // test. Clearing first limits the record to this one page.
    auto draw = [&](BuiltinRecorder& r) {
        r.Clear();
        obj_hud::logo::Draw(hud, hud);
    };
    auto texts = [](const BuiltinRecorder& r) {
        std::vector<std::pair<std::string, double>> out;
        for (const BuiltinCall& c : r.Calls()) {
            // The string is the third argument of the text call; it is kept with its colour, in
            // drawing order.
            if (c.name == "draw_text_transformed") out.emplace_back(c.args[2], c.colour);
        }
        return out;
    };
    auto outlines = [](const BuiltinRecorder& r) {
        std::vector<double> out;
        for (const BuiltinCall& c : r.Calls()) {
            // The backdrop is told apart by its left edge at 0, so no button may start there.
            if (c.name == "draw_rectangle" && c.numbers[0] != 0) out.push_back(c.colour);  // not the backdrop
        }
        return out;
    };
    // kInk is expected on the name being typed, kDeep on the placeholder and on the grown name,
    // kDim on a plain button outline and kGood on the grow button once it can act.
    constexpr double kInk = 14873582, kDim = 8689804, kDeep = 4609098, kGood = 9098922;
    BuiltinRecorder r({"draw_text_transformed", "draw_rectangle"});

    // At a whole second: the caret shows for 500 ms, then a blank.
    const double now = vnl::Real(vnl::GetBuiltin(Self(), obj_hud::logo::var_current_time));
    // The clock counts milliseconds and Advance takes microseconds. At 2350 this adds 650 ms,
    // given as 650000, to reach 3000.
    game->Frames().Advance(int64_t((1000 - std::fmod(now, 1000)) * 1000));
    SetGlobal("logo_text", vnl::Value(Text("")));
    draw(r);
    std::vector<std::pair<std::string, double>> t = texts(r);
    ASSERT_GE(t.size(), 2u);
    EXPECT_EQ(t[0].first, loc("logo_title"));
    // An empty name shows the placeholder alone, although at this moment the caret would be in its
    // visible half.
    EXPECT_EQ(t[1], (std::pair<std::string, double>{loc("logo_empty"), kDeep}));
    EXPECT_EQ(outlines(r), (std::vector<double>{kDim, kDim, kDim}));

    SetGlobal("logo_text", vnl::Value(Text("  ")));
    for (const auto& [ms, caret] : {std::pair{0, true}, {499, true}, {500, false}, {999, false}}) {
        const double base = vnl::Real(vnl::GetBuiltin(Self(), obj_hud::logo::var_current_time));
        // Time can only go forward, so the target is this second's offset ms, or the next second's
        // if that has passed. From 5499 the offset 500 gives 5500; from 5600 the offset 0 would
        // give 6000.
        const double target = base - std::fmod(base, 1000) + ms + (std::fmod(base, 1000) > ms ? 1000 : 0);
        game->Frames().Advance(int64_t((target - base) * 1000));
        draw(r);
        t = texts(r);
        EXPECT_EQ(t[1], (std::pair<std::string, double>{"  " + (caret ? loc("logo_caret") : std::string(" ")), kInk}))
            << ms;
    }
    SetGlobal("logo_text", vnl::Value(Text("BAND")));
    draw(r);
    // The outlines come in the order clear, grow, close. Only the middle one changes colour,
    // because the name now has letters.
    EXPECT_EQ(outlines(r), (std::vector<double>{kDim, kGood, kDim}));
    t = texts(r);
    // The button labels are the last three texts of the page, so they are counted from the end,
    // whatever is written before them.
    EXPECT_EQ(t[t.size() - 3].first, loc("button_clear"));
    EXPECT_EQ(t[t.size() - 2].first, loc("button_grow"));
    EXPECT_EQ(t[t.size() - 1].first, loc("button_close"));

    Grow("band");
    draw(r);
    EXPECT_EQ(outlines(r), (std::vector<double>{kDim, kDim, kDim}));
    t = texts(r);
    // While the logo grows the name is no longer editable, so it appears in the quieter colour and
    // without the caret's extra character.
    EXPECT_EQ(t[1], (std::pair<std::string, double>{"BAND", kDeep}));
    EXPECT_EQ(t[t.size() - 3].first, loc("button_edit"));
    EXPECT_EQ(t[t.size() - 2].first, loc("button_reroll"));
    EXPECT_EQ(N(Builtin("draw_get_alpha")), 1);
    // Unlike the painting script, the page leaves full white behind, so later drawing is not
    // tinted.
    EXPECT_EQ(N(Builtin("draw_get_colour")), 16777215);
}

}  // namespace
