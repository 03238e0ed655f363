// The HUD's Draw GUI End pass, recorded at the builtin boundary and at the
// stand-ins of the sections and draws built elsewhere: which sections run
// under which flags, the cheat notice, the status bar and the tooltip.
#include <cmath>
#include <map>

#include "tests/game/Hud/HudFixture.h"

#include <algorithm>

namespace {

using namespace hud_test;
using game_test::BuiltinCall;
using game_test::BuiltinRecorder;
using game_test::FrameInput;

// Colours the tests expect in the recorded calls: kInk for plain text, kDim for the length's unit,
// kGood for the cheat notice and for points above 0, kPanel and kDeep for the tooltip's fill and
// outline.
constexpr double kInk = 14873582, kDim = 8689804, kDeep = 4609098, kGood = 9098922, kPanel = 1185298;

// Begin() builds the room, a test sets globals and HUD variables, Draw() runs one pass, and the
// helpers read back what it left. Two records are involved: the call log, which Draw() empties
// itself, and a BuiltinRecorder, which keeps its calls until the test calls Clear().
class HudDrawTest : public HudTest {
protected:
    // The expected coordinates rest on the 1920 x 1080 GUI set here, for example 960 as the middle
    // of the status bar. The extra instances are placed between obj_game and the HUD. Wind starts
    // at 0, so a test that wants arrows sets it after this.
    void Begin(std::vector<game_test::Placed> extra = {}) {
        Start(std::move(extra));
        Builtin("display_set_gui_size", 1920, 1080);
        InPlay();
        SetGlobal("wind_speed", 0.0);
    }
    void Draw() {
        // Emptying the log first means Hook() and Sections() answer for the latest pass alone; a
        // null Hook() after a Draw() therefore means that pass did not make the call.
        hooks::Get().calls.clear();
        obj_hud::draw::vnl_Object_obj_hud_Draw_75(hud, hud);
    }
    // The sections and outside draws the pass reached, in order: the
    // stand-ins' calls, and the sections built here by a text or a batch
    // each draws once (noted in the same log by SectionMarks).
    static std::vector<std::string> Sections() {
        std::vector<std::string> out;
        for (const std::string& n : hooks::Names()) {
            if (n.rfind("hud_draw_", 0) == 0 || n.find("_draw") != std::string::npos) {
                // A section that leaves several marks in a row counts once, as when the build menu
                // draws many sprites. Only neighbours are merged, so a section entered again after
                // another one would show up twice. cave_hover_tip has no "_draw" in its name and
                // stays out of the list.
                if (out.empty() || out.back() != n) out.push_back(n);
            }
        }
        return out;
    }
    static void SectionMarks(BuiltinRecorder& recorder) {
        // The marks come from four builtins, so the recorder passed in has to be made with
        // draw_text_transformed, draw_primitive_begin, draw_sprite_ext and draw_rectangle. Each
        // call adds at most one mark.
        recorder.onCall = [](const BuiltinCall& c) {
            static const std::map<std::string, const char*> marks = {
                {"CHOOSE A SLOT", "hud_draw_slots"},          {"vorrin hask", "hud_draw_credits"},
                {"New Game", "hud_draw_title_menu"},          {"BALANCE (F1 to close)", "hud_draw_debug"},
                {"RESUME", "hud_draw_pause"},
            };
            const char* mark = nullptr;
            if (c.name == "draw_primitive_begin") mark = "hud_draw_vignette";
            // The build menu and the tree by their first marks: the build
            // button's sprite and the tree's black backdrop.
            if (c.name == "draw_sprite_ext" && !c.numbers.empty() && (c.numbers[0] == 81 || c.numbers[0] == 82))
                mark = "hud_draw_build_menu";
            // The tolerance is just above one step of an 8-bit alpha (1/255 is about 0.0039), so
            // 0.86 stored as 219/255 = 0.8588 still matches.
            if (c.name == "draw_rectangle" && c.colour == 0 && std::fabs(c.alpha - 0.86) < 4e-3) mark = "hud_draw_tree";
            if (c.name == "draw_text_transformed" && c.args.size() > 2) {
                // args[2] is the text, after x and y. The whole string has to match, so changing
                // one of these labels in the HUD makes its section vanish from the list.
                const auto it = marks.find(c.args[2]);
                if (it != marks.end()) mark = it->second;
            }
            // With a count of 0, Record never touches the null argument array.
            if (mark != nullptr) hooks::Record(mark, 0, nullptr);
        };
    }
    // Whether the animal markers were updated: the update replaces the
    // stored list (set to undefined before the pass) by an array.
    bool MarkersDrawn(const std::function<void()>& draw) {
        // Undefined is written before every pass so that an array left by an earlier one cannot
        // count as an update.
        SetGlobal("animal_markers", vnl::Local());
        draw();
        const RValue* markers = Global("animal_markers");
        return markers != nullptr && RValue_Kind(markers) == VALUE_ARRAY;
    }
    // Gives the first call of that name. The pointer goes into the log's vector, so it must be
    // used before the next Draw() clears it.
    static const hooks::Call* Hook(const char* name) {
        for (const hooks::Call& c : hooks::Get().calls) {
            if (c.name == name) return &c;
        }
        return nullptr;
    }
    // The recorded text calls drawing this text.
    static std::vector<const BuiltinCall*> Texts(const BuiltinRecorder& r, const std::string& text) {
        // The pointers refer to the recorder's own calls: read them before Clear() or another
        // pass. An empty result means the text was not drawn.
        std::vector<const BuiltinCall*> out;
        for (const BuiltinCall& c : r.Calls()) {
            if (c.name == "draw_text_transformed" && c.args.size() > 2 && c.args[2] == text) out.push_back(&c);
        }
        return out;
    }
    void SetLengthCm(double cm) {
        // The game keeps the length in pixels. Taking the ratio from the balance struct lets the
        // tests speak in centimetres whatever its value, but that global must exist, so Begin()
        // comes first.
        const double perCm = Num(Global("balance")->pObj->FindVariable("pixels_per_cm"));
        SetGlobal("mycelium_length_px", cm * perCm);
    }
};

TEST_F(HudDrawTest, SectionsUnderTheirFlags) {
    Begin();
    const std::vector<std::string> status = {"cave_perk_icons_draw"};
    // Takes its first list by value, so status itself is never extended from case to case.
    auto with = [&](std::vector<std::string> a, std::initializer_list<std::string> b) {
        a.insert(a.end(), b);
        return a;
    };
    struct Case {
        const char* what;
        std::function<void()> set;
        std::vector<std::string> want;
    };
    // The set functions run later, in the loop, each after the flags have been put back to plain
    // play. A case therefore names just what differs from it.
    const std::vector<Case> cases = {
        {"in play", [] {},
         with(status, {"hud_draw_build_menu"})},
        {"HUD hidden", [&] { SetGlobal("hud_hidden", true); }, {}},
        {"title", [&] {
             SetGlobal("title_open", true);
             SetGlobal("title_alpha", 1.0);
         },
         with(status, {"hud_draw_vignette", "hud_draw_title_menu"})},
        {"title, slots and credits set: the slots", [&] {
             SetGlobal("title_open", true);
             SetGlobal("title_alpha", 1.0);
             SetHud("hud_slot_mode", vnl::Value(Text("new")));
             SetHud("hud_credits_open", true);
         },
         with(status, {"hud_draw_vignette", "hud_draw_slots"})},
        {"title, credits", [&] {
             SetGlobal("title_open", true);
             SetGlobal("title_alpha", 0.5);
             SetHud("hud_credits_open", true);
         },
         with(status, {"hud_draw_vignette", "hud_draw_credits"})},
        {"title faded out: no page", [&] {
             SetGlobal("title_open", true);
             SetHud("hud_slot_mode", vnl::Value(Text("new")));
         },
         with(status, {})},
        {"settings over the title: the vignette, no page, the pass ends", [&] {
             SetGlobal("title_open", true);
             SetGlobal("title_alpha", 1.0);
             SetGlobal("pause_open", true);
             SetGlobal("menu_open", true);
         },
         with(status, {"hud_draw_vignette", "hud_draw_pause"})},
        {"debug hides the rest", [&] {
             SetGlobal("debug_open", true);
             SetGlobal("pause_open", true);
             SetGlobal("menu_open", true);
         },
         with(status, {"hud_draw_build_menu", "hud_draw_debug"})},
        {"the logo hides the tree", [&] {
             SetGlobal("logo_open", true);
             SetGlobal("menu_open", true);
         },
         with(status, {"hud_draw_build_menu"})},
        {"the tree", [&] { SetGlobal("menu_open", true); },
         with(status, {"hud_draw_build_menu", "hud_draw_tree"})},
        {"the intro: no build menu", [&] { SetGlobal("intro_active", true); },
         with(status, {})},
    };
    BuiltinRecorder recorder({"draw_text_transformed", "draw_primitive_begin", "draw_sprite_ext", "draw_rectangle"});
    SectionMarks(recorder);
    for (const Case& c : cases) {
        InPlay();
        // InPlay() resets the title and intro flags but not these. Without this line "HUD hidden"
        // would blank each case after it.
        for (const char* g : {"hud_hidden", "pause_open", "debug_open", "menu_open", "logo_open"}) SetGlobal(g, false);
        SetHud("hud_slot_mode", vnl::Value(Text("")));
        SetHud("hud_credits_open", false);
        c.set();
        // Alpha and colour are spoiled on purpose before the pass. Finding 1 and 16777215 (white)
        // afterwards proves that the pass sets them itself, even in the hidden case, where no
        // section is drawn.
        Builtin("draw_set_alpha", 0.3);
        Builtin("draw_set_colour", 255);
        Draw();
        EXPECT_EQ(Sections(), c.want) << c.what;
        EXPECT_EQ(N(Builtin("draw_get_alpha")), 1) << c.what;
        EXPECT_EQ(N(Builtin("draw_get_colour")), 16777215) << c.what;
    }
}

TEST_F(HudDrawTest, CheatNoticeFadesOverItsLast45Frames) {
    Begin();
    SetGlobal("cheat_text", vnl::Value(Text("CHEAT")));
    BuiltinRecorder recorder({"draw_text_transformed"});
    // The expected alpha is timer / 45, capped at 1: 90 gives 1, 9 gives 9 / 45 = 0.2. The -1 is
    // no alpha but marks the case where no text may be drawn.
    for (const auto& [timer, alpha] : {std::pair{90.0, 1.0}, {9.0, 0.2}, {0.0, -1.0}}) {
        recorder.Clear();
        SetGlobal("cheat_timer", timer);
        Draw();
        const auto texts = Texts(recorder, "CHEAT");
        if (alpha < 0) {
            EXPECT_TRUE(texts.empty());
            continue;
        }
        ASSERT_EQ(texts.size(), 1u) << timer;
        EXPECT_NEAR(texts[0]->alpha, alpha, 1e-6) << timer;
        EXPECT_EQ(texts[0]->colour, kGood);
        EXPECT_EQ(texts[0]->numbers[0], 40);
        EXPECT_EQ(texts[0]->numbers[1], 204);
        // numbers follows the positions of the arguments, so index 2 belongs to the text and index
        // 3 is the horizontal scale.
        EXPECT_EQ(texts[0]->numbers[3], 1.4);
    }
}

TEST_F(HudDrawTest, StatusBarLengthCountersPointsAndWind) {
    Begin();
    BuiltinRecorder recorder({"draw_text_transformed", "draw_sprite_ext"});
    // Food, water and the lengths below all give different texts, which lets each be found by its
    // text alone. 7.6 is chosen to tell rounding ("8") from cutting off ("7").
    SetGlobal("food", 12.0);
    SetGlobal("water_free", 7.6);
    SetGlobal("water_sources", vnl::Array(Self()));
    // 254 cm: "254" and "cm", or "100" and "in"; number and unit centred
    // together on length_x (3 x 10 x 0.8 + 8 + 2 x 10 x 0.42 = 40.4 wide).
    struct Length {
        double cm;
        bool imperial;
        std::string number, unit;
        // Left edge of the number: 960 less half the joint width. For "2540" that is 4 x 8 + 8 +
        // 8.4 = 48.4, so 960 - 24.2.
        double x;
    } lengths[] = {
        {254, false, "254", "cm", 960 - 20.2},
        {254, true, "100", "in", 960 - 20.2},
        {2540, false, "2540", "cm", 960 - 24.2},
    };
    for (const Length& l : lengths) {
        recorder.Clear();
        SetLengthCm(l.cm);
        SetGlobal("units_imperial", l.imperial);
        Draw();
        const auto number = Texts(recorder, l.number);
        const auto unit = Texts(recorder, l.unit);
        ASSERT_EQ(number.size(), 1u) << l.number;
        ASSERT_EQ(unit.size(), 1u) << l.unit;
        EXPECT_NEAR(number[0]->numbers[0], l.x, 1e-9);
        EXPECT_EQ(number[0]->numbers[1], 24);
        EXPECT_EQ(number[0]->numbers[3], 0.8);
        EXPECT_EQ(number[0]->colour, kInk);
        // The unit starts where the number ends plus a gap of 8: for "254", 939.8 + 24 + 8 =
        // 971.8.
        EXPECT_NEAR(unit[0]->numbers[0], l.x + 10 * l.number.size() * 0.8 + 8, 1e-9);
        EXPECT_EQ(unit[0]->numbers[1], 28);
        EXPECT_EQ(unit[0]->colour, kDim);
    }
    // Food and water through hud_icon_number: centred on the middle of the
    // icon's place (672 + 20), water rounded.
    const auto food = Texts(recorder, "12");
    ASSERT_EQ(food.size(), 1u);
    // The group is 40 + 6 + 10 = 56 wide, so it starts at 692 - 28 = 664 and its text at 664 + 46
    // = 710.
    EXPECT_NEAR(food[0]->numbers[0], 692 - (40 + 6 + 10) * 0.5 + 40 + 6, 1e-9);
    EXPECT_EQ(Texts(recorder, "8").size(), 1u);
    // The frame's sprites come first, in order.
    std::vector<double> sprites;
    for (const BuiltinCall& c : recorder.Calls()) {
        if (c.name == "draw_sprite_ext") sprites.push_back(c.numbers[0]);
    }
    // Guards the begin() + 7 below, which would run past the end of a shorter list.
    ASSERT_GE(sprites.size(), 7u);
    EXPECT_EQ(std::vector<double>(sprites.begin(), sprites.begin() + 7), (std::vector<double>{149, 149, 153, 152, 150, 0, 158}));

    // Upgrade points: the good colour above 0.
    for (const auto& [points, colour] : {std::pair{0.0, kInk}, {1.0, kGood}}) {
        recorder.Clear();
        SetGlobal("upgrade_points", points);
        Draw();
        const auto texts = Texts(recorder, points == 0 ? "0" : "1");
        const BuiltinCall* at = nullptr;
        for (const BuiltinCall* t : texts) {
            // A bare "0" or "1" could be drawn by another counter too, so the points are picked
            // out by their x.
            if (t->numbers[0] == 1442) at = t;
        }
        ASSERT_NE(at, nullptr) << points;
        EXPECT_EQ(at->colour, colour) << points;
        EXPECT_EQ(at->numbers[3], 0.6);
    }
    // Wind: one arrow per whole number below wind_speed.
    struct Wind {
        double speed, dir;
        std::string text;
    } winds[] = {{0, 1, ""}, {3, -1, "<<<"}, {2.5, 1, ">>>"}, {1, 0, ">"}};
    for (const Wind& w : winds) {
        recorder.Clear();
        SetGlobal("wind_speed", w.speed);
        SetGlobal("wind_dir", w.dir);
        Draw();
        const BuiltinCall* at = nullptr;
        for (const BuiltinCall& c : recorder.Calls()) {
            // Looked up by place rather than by text, as the text is what is being tested. The x
            // is the same for no, one or three arrows, and at speed 0 the empty text is still
            // drawn there.
            if (c.name == "draw_text_transformed" && c.numbers[0] == 464.5) at = &c;
        }
        ASSERT_NE(at, nullptr) << w.speed;
        EXPECT_EQ(at->args[2], w.text) << w.speed << " " << w.dir;
        EXPECT_EQ(at->numbers[3], 0.45);
    }
    // The resting state is back after the pass.
    EXPECT_EQ(N(Builtin("draw_get_halign")), 0);
    EXPECT_EQ(N(Builtin("draw_get_valign")), 0);
}

TEST_F(HudDrawTest, PopupsAndMarkersNeedTheForestController) {
    Begin({{kObjForest}});
    CInstance* forest = Find(kObjForest);
    ASSERT_NE(forest, nullptr);
    // Known view values replace the controller's own, so that the "10" and "20" passed to
    // cave_popups_draw can be traced to it.
    for (const auto& [name, v] : {std::pair{"camera_view_x", 10.0}, {"camera_view_y", 20.0}, {"camera_width", 1920.0},
                                  {"camera_height", 1080.0}}) {
        Assign(forest, name, vnl::Local(v));
    }
    // A far hedgehog right of the view at (10, 20): its marker is drawn
    // against the controller's view, 76 px in from the right edge.
    SetGlobal("animals", Builtin("array_create", 0));
    vnl::Local hog = Builtin("@@NewVNLObject@@");
    // The view ends at x = 10 + 1920 = 1930, far left of 9000, and y = 560 is its middle row (20 +
    // 540), so the marker belongs on the right edge alone.
    for (const auto& [name, v] : {std::pair{"x", 9000.0}, {"y", 560.0}, {"dir", 1.0}, {"frame", 0.0}})
        Assign(hog.pObj, name, vnl::Local(v));
    Builtin("array_push", *Global("animals"), hog);
    BuiltinRecorder rec({"draw_circle"});
    EXPECT_TRUE(MarkersDrawn([&] { Draw(); }));
    ASSERT_NE(Hook("cave_popups_draw"), nullptr);
    EXPECT_EQ(Hook("cave_popups_draw")->args, (std::vector<std::string>{"10", "20"}));
    EXPECT_EQ(Hook("cave_perk_icons_draw")->args, (std::vector<std::string>{"24", "64"}));
    const RValue* markers = Global("animal_markers");
    ASSERT_EQ(markers->pRefArray->length, 1);
    RValue* marker = &markers->pRefArray->items[0];
    // The first pass creates the marker; its alpha is then set to full in the stored struct, so
    // that the second pass draws it whatever alpha the first one left.
    Assign(marker->pObj, "alpha", vnl::Local(1.0));
    rec.Clear();
    Draw();
    ASSERT_FALSE(rec.Calls().empty());
    EXPECT_NEAR(rec.Calls()[0].numbers[0], 1920 - 76, 1e-6);
    // The intro stops the marker update but not the popups, which are still called in the same
    // pass.
    SetGlobal("intro_active", true);
    EXPECT_FALSE(MarkersDrawn([&] { Draw(); }));
    EXPECT_NE(Hook("cave_popups_draw"), nullptr);
    SetGlobal("animals", Builtin("array_create", 0));
}

TEST_F(HudDrawTest, NoPopupsOrMarkersWithoutTheForestController) {
    Begin();
    EXPECT_FALSE(MarkersDrawn([&] { Draw(); }));
    EXPECT_EQ(Hook("cave_popups_draw"), nullptr);
}

TEST_F(HudDrawTest, TooltipTextPanelAndClamping) {
    Begin({{kObjForest}});
    BuiltinRecorder recorder({"draw_text_transformed", "draw_rectangle"});
    auto at = [&](int x, int y) {
        FrameInput in;
        in.mouse = {{x, y}};
        game->Input(in);
        // The step takes in the new mouse position. The hover flags are set after it, so the pass
        // sees the test's values whatever the step wrote.
        ASSERT_EQ(game->Step(1), 1);
    };
    // Corners of the first rectangle of the pass, which is the tooltip's fill; empty when no
    // rectangle was drawn.
    auto panel = [&]() -> std::vector<double> {
        for (const BuiltinCall& c : recorder.Calls()) {
            if (c.name == "draw_rectangle") return {c.numbers[0], c.numbers[1], c.numbers[2], c.numbers[3]};
        }
        return {};
    };
    const std::string wind = "Wind strength and direction";  // 270 x 20 at 1.25: the panel 361.5 x 49
    struct Case {
        int mx, my;
        std::vector<double> want;
    } cases[] = {
        {100, 100, {120, 124, 481.5, 173}},
        {1900, 1070, {1550.5, 1023, 1912, 1072}},
        {-50, -60, {8, 8, 369.5, 57}},
    };
    for (const Case& c : cases) {
        at(c.mx, c.my);
        SetHud("hud_wind_hover", true);
        // Both tabs count as hovered, and the wind text is the one expected: it goes before the
        // points.
        SetHud("hud_points_hover", true);
        recorder.Clear();
        Draw();
        EXPECT_EQ(panel(), c.want) << c.mx << " " << c.my;
        const auto texts = Texts(recorder, wind);
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(texts[0]->numbers[0], c.want[0] + 12);
        EXPECT_EQ(texts[0]->numbers[3], 1.25);
        EXPECT_EQ(texts[0]->colour, kInk);
    }
    // Fill and outline.
    std::vector<const BuiltinCall*> rects;
    for (const BuiltinCall& c : recorder.Calls()) {
        if (c.name == "draw_rectangle") rects.push_back(&c);
    }
    ASSERT_EQ(rects.size(), 2u);
    EXPECT_EQ(rects[0]->args[4], "false");
    EXPECT_EQ(rects[0]->colour, kPanel);
    EXPECT_NEAR(rects[0]->alpha, 0.95, 1.0 / 255);
    EXPECT_EQ(rects[1]->args[4], "true");
    EXPECT_EQ(rects[1]->colour, kDeep);
    EXPECT_EQ(rects[1]->alpha, 1);

    // The points tooltip: two lines, the length still to grow (never
    // below 0).
    for (const auto& [cm, text] : {std::pair{0.0, "Upgrade points\n1000 cm till next point"},
                                   {1500.0, "Upgrade points\n0 cm till next point"}}) {
        at(100, 100);
        SetHud("hud_wind_hover", false);
        SetHud("hud_points_hover", true);
        SetLengthCm(cm);
        SetGlobal("mycelium_points_awarded", 0.0);
        recorder.Clear();
        Draw();
        EXPECT_EQ(Texts(recorder, text).size(), 1u) << text;
        const std::vector<double> p = panel();
        ASSERT_EQ(p.size(), 4u);
        // Two lines of 20 px at scale 1.25 plus 12 px of padding above and below: 50 + 24 = 74.
        EXPECT_EQ(p[3] - p[1], 40 * 1.25 + 24) << "two lines";
    }
    // The cave tip, when neither tab is hovered and nothing blocks.
    at(300, 300);
    SetHud("hud_wind_hover", false);
    SetHud("hud_points_hover", false);
    caveTip = "A cave";
    recorder.Clear();
    Draw();
    EXPECT_EQ(Texts(recorder, "A cave").size(), 1u);
    ASSERT_NE(Hook("cave_hover_tip"), nullptr);
    // The view's corner is the forest controller's own.
    auto whole = [](const RValue* v) { return std::to_string(static_cast<long long>(Num(v))); };
    const RValue* vx = Var(Find(kObjForest), "camera_view_x");
    const RValue* vy = Var(Find(kObjForest), "camera_view_y");
    ASSERT_EQ(Num(vx), std::floor(Num(vx)));
    ASSERT_EQ(Num(vy), std::floor(Num(vy)));
    EXPECT_EQ(Hook("cave_hover_tip")->args, (std::vector<std::string>{"300", "300", "24", "64", whole(vx), whole(vy)}));
    SetGlobal("pause_open", true);
    Draw();
    EXPECT_EQ(Hook("cave_hover_tip"), nullptr) << "no cave tip sought while a menu blocks";
    SetGlobal("pause_open", false);
    // A hidden HUD draws no tooltip.
    SetGlobal("hud_hidden", true);
    SetHud("hud_wind_hover", true);
    recorder.Clear();
    Draw();
    EXPECT_TRUE(panel().empty());
}

}  // namespace
