// What the player sees of the progression: the tutorial drawing, the tasks
// panel's layout and header clicks, its items and its drawing with the fill
// animation; and a whole game through the harness's frames.
#include <cmath>
#include <string>
#include <vector>

#include "game/scr_locale/scr_locale.h"
#include "tests/game/Progression/ProgressionFixture.h"

namespace {

using namespace progression_test;
using game_test::BuiltinCall;
using game_test::BuiltinRecorder;
using game_test::FrameInput;
using hud_test::kObjForest;
using hud_test::kObjMycelium;

// Four different values, handed to the draw scripts as their colours, so a recorded call's colour
// tells which argument the script used for that text.
constexpr double kInk = 14873582, kDim = 8689804, kGood = 9098922, kPanel = 1185298;

class DrawingTest : public ProgressionTest {
protected:
    // Writes the tip's record directly, so a tip is on view without playing the game up to its
    // trigger. What x and y mean depends on the anchor: the "screen" case below passes fractions
    // of the screen, the "world" case plain coordinates, and the "upgrades" case is placed from
    // the rectangle given to DrawTutorial. The tests call tutorial_init first, so that the records
    // exist.
    void ShowTip(const char* key, const char* anchor, double x, double y, double alpha = 1) {
        QXObjectBase* tip = TipObj(key);
        SetIn(tip, "state", vnl::Local(1));
        SetIn(tip, "alpha", vnl::Local(alpha));
        SetIn(tip, "anchor", Str(anchor));
        SetIn(tip, "x", vnl::Local(x));
        SetIn(tip, "y", vnl::Local(y));
    }
    // The rectangle stands for the upgrade button that an "upgrades" tip hangs under. The defaults
    // serve tests that show no such tip.
    void DrawTutorial(double x1 = 100, double x2 = 200, double y2 = 50) {
        vnl::Local rect = Struct({{"x1", x1}, {"y1", 0}, {"x2", x2}, {"y2", y2}});
        Script(scr_game::vnl_Script_tutorial_draw, rect, kInk);
    }
    // Picks the calls of one builtin, in the order they were made. The result points at the
    // recorder's entries instead of copying them, so read it before the recorder is cleared or
    // goes out of scope.
    static std::vector<const BuiltinCall*> Named(const BuiltinRecorder& r, const char* name) {
        std::vector<const BuiltinCall*> out;
        for (const BuiltinCall& c : r.Calls()) {
            if (c.name == name) out.push_back(&c);
        }
        return out;
    }
    // Drawing also advances the fill animation by one step, so the number of calls matters to any
    // test that reads "fill".
    void DrawPanel() { Script(scr_game::vnl_Script_tasks_draw, kInk, kDim, kGood, kPanel); }
    // Sets the flag and the full alpha by hand, so that no frames are needed for the panel to
    // appear. It acts on the current record and must be repeated after tasks_init.
    void ShowPanel() {
        SetIn(Tasks(), "shown", vnl::Bool(true));
        SetIn(Tasks(), "alpha", vnl::Local(1));
    }
    // The y of each block as the layout script returns them, top to bottom; empty when the script
    // lays out nothing.
    std::vector<double> BlockYs() {
        std::vector<double> out;
        const vnl::Local blocks = Script(scr_game::vnl_Script_tasks_blocks);
        for (int i = 0; i < int(N(Builtin("array_length", blocks))); ++i) {
            out.push_back(Num(Var(vnl::Item(blocks, i).pObj, "y")));
        }
        return out;
    }
    // Stage 1 lays out the migration block with the magic block below it. The popup is cleared
    // too, because an open popup leaves the layout empty.
    void Stage1() {
        SetIn(Tasks(), "stage", vnl::Local(1));
        SetIn(Tasks(), "popup", Str(""));
    }
};

TEST_F(DrawingTest, NothingBeforeInitAndTheDrawStateIsKept) {
    Begin();
    Unset("tut");
    // Unusual values on purpose: a draw script that reset the state to alpha 1 and halign 0
    // instead of leaving it alone would be caught below.
    Builtin("draw_set_alpha", 0.3);
    Builtin("draw_set_halign", 2);
    BuiltinRecorder recorder({"draw_text_transformed", "draw_sprite_ext", "draw_set_font"});
    DrawTutorial();
    EXPECT_TRUE(recorder.Calls().empty());
    EXPECT_NEAR(N(Builtin("draw_get_alpha")), 0.3, 0.005);
    EXPECT_EQ(N(Builtin("draw_get_halign")), 2);
    // The next test expects to read alpha 1 and halign 0 after its drawing, so the odd values must
    // not linger.
    Builtin("draw_set_alpha", 1);
    Builtin("draw_set_halign", 0);
}

TEST_F(DrawingTest, ScreenTipsKeep24PxInsideWorldTipsNeverMove) {
    Begin();
    Script(scr_game::vnl_Script_tutorial_init);
    ShowTip("xp", "screen", 0.99, 0.99);
    ShowTip("clay", "world", -500, 5000, 0.5);
    ShowTip("upgrade", "upgrades", 0, 0);
    BuiltinRecorder recorder({"draw_text_transformed", "draw_sprite_ext", "draw_set_font"});
    DrawTutorial(100, 300, 50);
    const auto texts = Named(recorder, "draw_text_transformed");
    // Odd indexes hold the texts and even ones their shadows. The tips come out as "xp",
    // "upgrade", "clay", which is not the order of the ShowTip calls above.
    ASSERT_EQ(texts.size(), 6u);  // shadow and text of each, in order
    // "Your mycelia size is your experience.": two lines of 18 characters.
    EXPECT_EQ(texts[1]->args[2], "Your mycelia size\nis your experience.");
    const double s = texts[1]->numbers[3];
    EXPECT_EQ(s, 0.55);
    EXPECT_NEAR(texts[1]->numbers[0] + 190 * s * 0.5, 1920 - 24, 1e-9);
    EXPECT_NEAR(texts[1]->numbers[1] + 40 * s * 0.5, 1080 - 24, 1e-9);
    EXPECT_EQ(texts[0]->numbers[0], texts[1]->numbers[0] + 3);  // the shadow
    EXPECT_EQ(texts[0]->colour, 0);
    EXPECT_NEAR(texts[0]->alpha, 0.6, 0.005);
    EXPECT_EQ(texts[1]->colour, kInk);
    // The upgrade tip centred 40 px below the button; the world tip as it is.
    EXPECT_EQ(texts[3]->numbers[0], 200);
    // The middle of 100 and 300 is 200, and the lower edge 50 plus 40 is 90; the tip's own 0, 0
    // plays no part.
    EXPECT_EQ(texts[3]->numbers[1], 90);
    EXPECT_EQ(texts[5]->numbers[0], -500);
    EXPECT_EQ(texts[5]->numbers[1], 5000);
    EXPECT_NEAR(texts[5]->alpha, 0.5, 0.005);
    // No mycelium controller: no hand, no tutor.
    EXPECT_TRUE(Named(recorder, "draw_sprite_ext").empty());
    EXPECT_EQ(N(Builtin("draw_get_alpha")), 1);
    EXPECT_EQ(N(Builtin("draw_get_halign")), 0);
    EXPECT_EQ(N(Builtin("draw_get_valign")), 0);
    const auto fonts = Named(recorder, "draw_set_font");
    ASSERT_FALSE(fonts.empty());
    // The last font set must be the small UI font, since the font stays selected for whatever
    // draws next.
    EXPECT_EQ(fonts.back()->numbers[0], vnl::Real(Script(scr_locale::vnl_Script_ui_font_small)));
}

TEST_F(DrawingTest, HandAndCameraTutorOverTheOriginInTheCamerasView) {
    Begin({{kObjForest}, {kObjMycelium, 600, 480}});
    CInstance* forest = Find(kObjForest);
    CInstance* myc = Find(kObjMycelium);
    ASSERT_NE(myc, nullptr);
    // Position is written once more after creation, so the expected values rest on exactly 600 and
    // 480.
    SetIn(myc, "x", vnl::Local(600));
    SetIn(myc, "y", vnl::Local(480));
    Script(scr_game::vnl_Script_tutorial_init);
    SetIn(Tut(), "hand_frames", Builtin("array_create", 2, 152));
    SetIn(Tut(), "hand_alpha", vnl::Local(0.5));
    // A fractional frame beyond the two entries of hand_frames: the drawing has to cope with it.
    // The checks below cover place, scale and alpha, not which frame was picked.
    SetIn(Tut(), "hand_frame", vnl::Local(3.7));
    SetIn(Tut(), "camera_sprite", vnl::Local(150));
    SetIn(Tut(), "camera_alpha", vnl::Local(0.75));
    SetIn(Tut(), "camera_frame", vnl::Local(0));
    BuiltinRecorder recorder({"draw_sprite_ext"});
    DrawTutorial();
    const double vx = Num(Var(forest, "camera_view_x")), vy = Num(Var(forest, "camera_view_y"));
    const auto sprites = Named(recorder, "draw_sprite_ext");
    ASSERT_EQ(sprites.size(), 2u);
    // Arguments of draw_sprite_ext by index: 2 and 3 are x and y, 4 the horizontal scale, 8 the
    // alpha. World positions become view positions by subtracting the camera's corner; the hand
    // then stands 48 px to the right of the origin.
    EXPECT_EQ(sprites[0]->numbers[2], 600 - vx + 48);
    EXPECT_EQ(sprites[0]->numbers[3], 480 - vy);
    EXPECT_EQ(sprites[0]->numbers[4], 0.35);
    EXPECT_NEAR(sprites[0]->numbers[8], 0.5, 1e-6);
    // The tutor's bottom centre stands 60 px above the origin.
    const double w = N(Builtin("sprite_get_width", 150)), h = N(Builtin("sprite_get_height", 150));
    const double xo = N(Builtin("sprite_get_xoffset", 150)), yo = N(Builtin("sprite_get_yoffset", 150));
    // The sprite is drawn at its own offset point, so x − xo is its left edge and y − yo its top.
    // Adding half the width and the whole height gives the bottom centre.
    EXPECT_EQ(sprites[1]->numbers[2] - xo + w * 0.5, 600 - vx);
    EXPECT_EQ(sprites[1]->numbers[3] - yo + h, 480 - vy - 60);
    EXPECT_NEAR(sprites[1]->numbers[8], 0.75, 1e-6);
}

TEST_F(DrawingTest, PanelBlocksFollowTheStageThePopupAndTheFolds) {
    Begin();
    EXPECT_EQ(BlockYs(), (std::vector<double>{150}));
    Stage1();
    SetIn(Tasks(), "popup", Str("tasks"));
    EXPECT_TRUE(BlockYs().empty());
    SetIn(Tasks(), "popup", Str(""));
    // The magic block moves with the migration block's fold: 26 px of header remain at 0 (150 + 26
    // = 176) and 72 px of rows are scaled by the fold, so 0.5 gives 176 + 36 = 212 and 1 gives
    // 248.
    for (const auto& [k, magicY] : {std::pair{1.0, 248.0}, {0.5, 212.0}, {0.0, 176.0}}) {
        SetIn(Obj(Var(Tasks(), "fold_k")), "migration", vnl::Local(k));
        EXPECT_EQ(BlockYs(), (std::vector<double>{150, magicY})) << k;
    }
}

TEST_F(DrawingTest, HeaderClickTogglesOnlyOnItsRectangleWhileNothingBlocks) {
    Begin();
    ShowPanel();
    const vnl::Local blocks = Script(scr_game::vnl_Script_tasks_blocks);
    vnl::Local r;
    {
        BuiltinRecorder fonts({"draw_set_font"});
        r = Script(scr_game::vnl_Script_tasks_header_rect, vnl::Item(blocks, 0));
        // Working out the rectangle sets the font twice, and the second call must leave the small
        // font selected.
        ASSERT_EQ(fonts.Calls().size(), 2u);
        EXPECT_EQ(fonts.Calls()[1].numbers[0], vnl::Real(Script(scr_locale::vnl_Script_ui_font_small)));
    }
    const double x2 = Num(Var(r.pObj, "x2")), y2 = Num(Var(r.pObj, "y2"));
    const double ox = GlobalNum("ui_ox");
    EXPECT_EQ(Num(Var(r.pObj, "x1")), 28 + ox - 8);
    EXPECT_EQ(Num(Var(r.pObj, "y1")), 150 - 7 - 6);
    // One frame with the mouse at whole pixels. Truncation keeps the edge cases right: int(x2) is
    // still inside, while int(x2 + 1) is past x2 even when x2 has a fraction.
    auto step = [&](double x, double y, bool press) {
        FrameInput in;
        in.mouse = {{int(x), int(y)}};
        if (press) in.press = {1};
        game->Input(in);
        game->Step(1);
    };
    // Hit and toggled are separate because hovering counts as a hit without changing the fold,
    // while a blocked press is neither.
    struct Case {
        const char* what;
        double x, y;
        bool press, blocking;
        bool hit, toggled;
    } cases[] = {
        {"hover", 30, 150, false, false, true, false},
        {"press on the edge", x2, y2, true, false, true, true},
        {"press elsewhere", x2 + 1, y2, true, false, false, false},
        {"press while the UI blocks", 30, 150, true, true, false, false},
    };
    for (const Case& c : cases) {
        // Open again before each row, so a toggle always shows as 0 and no row depends on the one
        // before.
        SetIn(Tasks(), "open", vnl::Bool(true));
        SetGlobal("menu_open", vnl::Bool(c.blocking));
        step(c.x, c.y, c.press);
        EXPECT_EQ(TasksNum("open"), c.toggled ? 0 : 1) << c.what;
        // Called directly only for its return value, after "open" has been checked, so nothing
        // this call does can disturb that check.
        const vnl::Local hit = Script(scr_game::vnl_Script_tasks_mouse_step, c.x, c.y);
        EXPECT_EQ(vnl::Truth(hit), c.hit) << c.what;
    }
    SetGlobal("menu_open", vnl::Bool(false));
    // Hidden panel: never a hit.
    SetGlobal("hud_hidden", vnl::Bool(true));
    EXPECT_FALSE(vnl::Truth(Script(scr_game::vnl_Script_tasks_mouse_step, 30, 150)));
    SetGlobal("hud_hidden", vnl::Bool(false));
    // The HUD is back on by now, so the panel is invisible because of "shown" alone.
    SetIn(Tasks(), "shown", vnl::Bool(false));
    EXPECT_FALSE(vnl::Truth(Script(scr_game::vnl_Script_tasks_visible)));
}

TEST_F(DrawingTest, ItemsOfTheThreeBlocks) {
    Begin();
    SetIn(Obj(Var(Tasks(), "done")), "water", vnl::Bool(true));
    const vnl::Local tasks = Script(scr_game::vnl_Script_tasks_block_items, Text("tasks"));
    ASSERT_EQ(N(Builtin("array_length", tasks)), 11);
    const vnl::Local water = vnl::Item(tasks, 2);
    EXPECT_EQ(Str(Var(water.pObj, "key")), "water");
    EXPECT_EQ(Str(Var(water.pObj, "text")), "Drink 1000 water from underground pools");
    EXPECT_EQ(Num(Var(water.pObj, "done")), 1);
    EXPECT_EQ(Num(Var(water.pObj, "reward")), 1);
    EXPECT_EQ(Num(Var(vnl::Item(tasks, 0).pObj, "done")), 0);
    // Migration: the have capped at the need; done at the need.
    SetGlobal("mushrooms", Builtin("array_create", 0));
    // One short of the need stays undone and is shown in full, while 12000 water counts as done
    // and is shown capped at 10.000.
    SetGlobal("food", 9999.0);
    SetGlobal("water_free", 12000.0);
    SetGlobal("water_sources", Builtin("array_create", 0));
    const vnl::Local mig = Script(scr_game::vnl_Script_tasks_block_items, Text("migration"));
    const char* texts[] = {"Spore mushrooms  0 / 100", "Water  10.000 / 10.000", "Food  9.999 / 10.000"};
    const char* keys[] = {"m:spores", "m:water", "m:food"};
    const double done[] = {0, 1, 0};
    for (int i = 0; i < 3; ++i) {
        const vnl::Local it = vnl::Item(mig, i);
        EXPECT_EQ(Str(Var(it.pObj, "key")), keys[i]);
        EXPECT_EQ(Str(Var(it.pObj, "text")), texts[i]);
        EXPECT_EQ(Num(Var(it.pObj, "done")), done[i]) << i;
        EXPECT_EQ(Num(Var(it.pObj, "reward")), 0);
    }
    // Magic rows: green, yellow, purple, blue, red, from the owned perks.
    SetIn(Obj(Global("cave_perks")), "purple", vnl::Bool(true));
    const vnl::Local magic = Script(scr_game::vnl_Script_tasks_block_items, Text("magic"));
    const char* colours[] = {"p:green", "p:yellow", "p:purple", "p:blue", "p:red"};
    for (int i = 0; i < 5; ++i) {
        const vnl::Local it = vnl::Item(magic, i);
        EXPECT_EQ(Str(Var(it.pObj, "key")), colours[i]);
        // Only purple was granted, so just the third row is done.
        EXPECT_EQ(Num(Var(it.pObj, "done")), i == 2 ? 1 : 0);
    }
    EXPECT_EQ(Str(Var(vnl::Item(magic, 2).pObj, "text")), "Cosmos Shroom");
    // An unknown block name yields an empty array.
    EXPECT_EQ(N(Builtin("array_length", Script(scr_game::vnl_Script_tasks_block_items, Text("other")))), 0);
}

TEST_F(DrawingTest, FillsMoveByOneStepTowardsTheirTargetAndRewardsFollow) {
    Begin();
    ShowPanel();
    QXObjectBase* fill = Obj(Var(Tasks(), "fill"));
    QXObjectBase* done = Obj(Var(Tasks(), "done"));
    // New items enter at their target: "water" done (full), the rest empty.
    SetIn(done, "water", vnl::Bool(true));
    DrawPanel();
    EXPECT_EQ(Num(Var(fill, "water")), 1);
    EXPECT_EQ(Num(Var(fill, "food")), 0);
    // A task just met (its fill emptied by the step) fills in 24 frames.
    SetIn(done, "food", vnl::Bool(true));
    // Without this the item would already have an entry from the first draw; setting 0 puts it in
    // the state of a task met this moment.
    SetIn(fill, "food", vnl::Local(0));
    BuiltinRecorder recorder({"draw_text_transformed", "draw_sprite_ext", "draw_circle"});
    DrawPanel();
    EXPECT_NEAR(Num(Var(fill, "food")), 1.0 / 24, 1e-12);
    // The met task: dim text, "+2" in the highlight colour, the icon 4 px after it.
    const BuiltinCall* text = nullptr;
    const BuiltinCall* plus = nullptr;
    for (const BuiltinCall& c : recorder.Calls()) {
        // Colour 0 is the shadow, which carries the same string and has to be passed over.
        if (c.name == "draw_text_transformed" && c.args[2] == "Produce 30 food" && c.colour != 0) text = &c;
    }
    ASSERT_NE(text, nullptr);
    for (const BuiltinCall& c : recorder.Calls()) {
        // Matched by the row's y as well, because another task's reward may read "+2" too.
        if (c.name == "draw_text_transformed" && c.args[2] == "+2" && c.numbers[1] == text->numbers[1]) plus = &c;
    }
    ASSERT_NE(plus, nullptr);
    EXPECT_EQ(text->colour, kDim);
    EXPECT_EQ(plus->colour, kGood);
    const double xs = text->numbers[3];
    // "Produce 30 food" has 15 characters, so 150 px at scale 1, followed by a 10 px gap.
    EXPECT_NEAR(plus->numbers[0], text->numbers[0] + 150 * xs + 10, 1e-9);
    // The reward swells while the bar fills: at a fill of 1/24 the factor is 1 + sin(7.5°) × 0.35,
    // about 1.046. Its alpha equals the fill.
    const double pop = 1 + std::sin(M_PI / 24) * 0.35;
    EXPECT_NEAR(plus->numbers[3], xs * pop, 1e-9);
    EXPECT_NEAR(plus->alpha, 1.0 / 24, 0.005);
    const BuiltinCall* icon = nullptr;
    for (const BuiltinCall& c : recorder.Calls()) {
        if (c.name == "draw_sprite_ext" && c.numbers[1] == 0 && std::fabs(c.numbers[3] - plus->numbers[1]) < 60)
            icon = icon == nullptr ? &c : icon;
    }
    ASSERT_NE(icon, nullptr);
    // "+2" is 20 px wide at scale 1 and is measured at its swollen scale, so the icon moves along
    // with the pulse.
    EXPECT_NEAR(icon->numbers[2], plus->numbers[0] + 20 * plus->numbers[3] + 4, 1e-9);
    // With the draw above this makes 30 steps where 24 are enough, so the extra ones would show an
    // overshoot.
    for (int i = 2; i <= 30; ++i) DrawPanel();
    EXPECT_EQ(Num(Var(fill, "food")), 1);  // never past its target
    // Folded, the block still fills; fill_frames below 1 jumps.
    SetIn(Obj(Var(Tasks(), "fold_k")), "tasks", vnl::Local(0));
    SetIn(fill, "food", vnl::Local(0.5));
    SetIn(Obj(Global("visual")), "tasks_fill_frames", vnl::Local(0));
    recorder.Clear();
    DrawPanel();
    EXPECT_EQ(Num(Var(fill, "food")), 1);
    EXPECT_TRUE(Named(recorder, "draw_circle").empty());  // only the title and arrow
    EXPECT_EQ(Named(recorder, "draw_text_transformed").size(), 2u);
    // Back to 24 before the next check: a stepped fill would then read 1/24, so a 1 proves that
    // the item entered full and did not jump.
    SetIn(Obj(Global("visual")), "tasks_fill_frames", vnl::Local(24));
    // After a load the record is fresh: every done item is full at once.
    Script(scr_game::vnl_Script_tasks_init);
    ShowPanel();
    // Looked up afresh, because tasks_init made a new record and the "fill" and "done" pointers
    // taken at the start belong to the earlier one.
    SetIn(Obj(Var(Tasks(), "done")), "food", vnl::Bool(true));
    DrawPanel();
    EXPECT_EQ(Num(Var(Obj(Var(Tasks(), "fill")), "food")), 1);
    // Invisible: nothing moves.
    SetIn(Obj(Var(Tasks(), "fill")), "food", vnl::Local(0.5));
    SetGlobal("hud_hidden", vnl::Bool(true));
    DrawPanel();
    EXPECT_EQ(Num(Var(Obj(Var(Tasks(), "fill")), "food")), 0.5);
    SetGlobal("hud_hidden", vnl::Bool(false));
}

TEST_F(DrawingTest, OneLongTextShrinksItsWholeBlock) {
    Begin();
    ShowPanel();
    Stage1();
    // No water at all, so that the row reads exactly "Water  0 / 10.000", the string searched for
    // below.
    SetGlobal("water_free", 0.0);
    SetGlobal("water_sources", Builtin("array_create", 0));
    BuiltinRecorder recorder({"draw_text_transformed"});
    DrawPanel();
    std::vector<double> scales;
    for (const BuiltinCall& c : recorder.Calls()) {
        if (c.args[2] == "Flora Shroom" || c.args[2] == "Water  0 / 10.000") scales.push_back(c.numbers[3]);
    }
    // Two matching strings, each drawn as shadow and text.
    ASSERT_EQ(scales.size(), 4u);
    // 1920 × 0.34 − 22 − 60 = 570.8 px: the migration rows fit at 0.5.
    EXPECT_EQ(scales[0], 0.5);
    // A 200-character item in the magic block: all its rows shrink alike.
    // (The magic rows come from loc; a long label makes one long text.)
    recorder.Clear();
    // 200 characters are 2000 px at scale 1 and still 1000 px at 0.5, far over the 570.8 px
    // available.
    const std::string longText(200, 'x');
    SetIn(Obj(Global("locale_strings")), "goal_item_red", Str(longText.c_str()));
    DrawPanel();
    double flora = 0, red = 0, water = 0;
    for (const BuiltinCall& c : recorder.Calls()) {
        if (c.args[2] == "Flora Shroom") flora = c.numbers[3];
        if (c.args[2] == longText) red = c.numbers[3];
        if (c.args[2] == "Water  0 / 10.000") water = c.numbers[3];
    }
    EXPECT_LT(red, 0.5);
    // Exactly equal, since a block uses one scale for all its rows; the migration block has its
    // own and keeps 0.5.
    EXPECT_EQ(flora, red);
    EXPECT_EQ(water, 0.5);
}

}  // namespace
