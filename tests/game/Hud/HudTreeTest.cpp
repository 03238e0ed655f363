// The upgrade tree: the view's methods (canvas, fit and zoom limits, pan
// clamp, picking, label plates), its input as frame scripts (buying with a
// click, panning, wheel zoom about the mouse, the header buttons, refits),
// and its drawing and tooltip recorded at the builtin boundary.
#include <cmath>

#include "game/obj_hud/hud_tree.h"
#include "game/scr_locale/scr_locale.h"
#include "game/scr_upgrades/scr_upgrades.h"
#include "tests/game/Hud/HudFixture.h"

namespace hud_tree_test {

using namespace hud_test;
using game_test::BuiltinCall;
using game_test::BuiltinRecorder;
using game_test::FrameInput;
namespace tree = obj_hud::tree;

constexpr double kInk = 14873582, kDim = 8689804, kDeep = 4609098, kGood = 9098922, kBad = 6846166, kGold = 7914718;

class HudTreeTest : public HudTest {
protected:
    void Begin(double gw = 1920, double gh = 1080) {
        Start();
        Builtin("display_set_gui_size", gw, gh);
        InPlay();
    }
    void Frame(FrameInput in = {}) {
        game->Input(in);
        ASSERT_EQ(game->Step(1), 1);
    }
    // A fixture table of nodes {id, kind, px, py} (parent "", no icon).
    void Defs(std::initializer_list<std::tuple<const char*, const char*, double, double>> nodes) {
        vnl::Local defs = Builtin("array_create", 0);
        SetGlobal("upgrade_defs", defs);
        for (const auto& [id, kind, px, py] : nodes) {
            vnl::Local d = Struct({{"px", px}, {"py", py}, {"icon", -1}, {"req", 1}});
            Builtin("variable_struct_set", d, Text("id"), Text(id));
            Builtin("variable_struct_set", d, Text("kind"), Text(kind));
            Builtin("variable_struct_set", d, Text("parent"), Text(""));
            Builtin("variable_struct_set", d, Text("available"), true);
            Builtin("array_push", vnl::Local(*Global("upgrade_defs")), d);
        }
    }
    vnl::Local DefOf(const char* id) { return Script(scr_upgrades::vnl_Script_upg_def, Text(id)); }
    std::pair<double, double> ScreenOf(const char* id) {
        const vnl::Local p = Call(tree::vnl_Script_hud_tree_screen, DefOf(id));
        return {Num(p.pObj->FindVariable("x")), Num(p.pObj->FindVariable("y"))};
    }
    double Level(const char* id) { return N(Script(scr_upgrades::vnl_Script_upg_level, Text(id))); }
    void SetLevel(const char* id, double level) {
        Builtin("variable_struct_set", vnl::Local(*Global("upgrade_levels")), Text(id), level);
    }
    void SetGrow(const char* id, double g) {
        Builtin("variable_struct_set", vnl::Local(*Global("upgrade_grow")), Text(id), g);
    }
    // The tree open and fitted by one frame with the mouse parked off every node.
    void OpenTree() {
        SetGlobal("menu_open", true);
        FrameInput in;
        in.mouse = {{5, 1070}};
        Frame(in);
    }
    static std::vector<const BuiltinCall*> Of(const BuiltinRecorder& r, const char* name) {
        std::vector<const BuiltinCall*> out;
        for (const BuiltinCall& c : r.Calls()) {
            if (c.name == name) out.push_back(&c);
        }
        return out;
    }
    static const BuiltinCall* TextCall(const BuiltinRecorder& r, const std::string& text) {
        for (const BuiltinCall& c : r.Calls()) {
            if ((c.name == "draw_text_transformed" || c.name == "draw_text_ext_transformed") && c.args.size() > 2 &&
                c.args[2] == text) {
                return &c;
            }
        }
        return nullptr;
    }
    std::string Loc(const std::string& key) {
        const vnl::Local t = Script(scr_locale::vnl_Script_loc, Text(key.c_str()));
        return Str(&t);
    }
};

TEST_F(HudTreeTest, FitZoomLimitsAndClamp) {
    Begin(600, 400);
    // One node of radius 34: min((600 - 180) / 68, (224 - 180) / 238, 1.4).
    Defs({{"a", "level", 10, 20}});
    Call(tree::vnl_Script_hud_tree_fit);
    const double fit = std::min({420.0 / 68, 44.0 / 238, 1.4});
    EXPECT_NEAR(HudNum("hud_tree_fit_zoom"), fit, 1e-12);
    EXPECT_NEAR(HudNum("hud_tree_zoom"), fit, 1e-12);
    EXPECT_NEAR(HudNum("hud_tree_zoom_lo"), 0.7 * fit, 1e-12);
    EXPECT_NEAR(HudNum("hud_tree_cx"), 19.5, 1e-12);
    EXPECT_NEAR(HudNum("hud_tree_cy"), 37 + 5, 1e-12);
    EXPECT_EQ(HudNum("hud_tree_fitted"), 1);
    EXPECT_EQ(HudNum("hud_tree_fit_w"), 600);
    // No nodes: the zero extremes widened for the labels.
    Builtin("display_set_gui_size", 1920, 1080);
    Defs({});
    Call(tree::vnl_Script_hud_tree_fit);
    EXPECT_EQ(Member("hud_tree_bounds", "x1"), 0);
    EXPECT_EQ(Member("hud_tree_bounds", "y1"), -80);
    EXPECT_EQ(Member("hud_tree_bounds", "x2"), 0);
    EXPECT_EQ(Member("hud_tree_bounds", "y2"), 90);
    EXPECT_EQ(HudNum("hud_tree_cx"), 0);
    EXPECT_EQ(HudNum("hud_tree_cy"), 5);
    // A fitted zoom of 0.36 keeps the floor 0.25; 0.35 lowers it to 0.245.
    for (const auto& [want, lo] : {std::pair{0.36, 0.25}, {0.35, 0.245}}) {
        const double half = (1740 / want - 68) / 2 / 1.95;
        Defs({{"l", "level", -half, 0}, {"r", "level", half, 0}});
        Call(tree::vnl_Script_hud_tree_fit);
        EXPECT_NEAR(HudNum("hud_tree_fit_zoom"), want, 1e-9);
        EXPECT_NEAR(HudNum("hud_tree_zoom_lo"), lo, 1e-9);
    }
    // A far pan lands exactly 260 outside the bounds.
    SetHud("hud_tree_cx", 1e6);
    SetHud("hud_tree_cy", -1e6);
    Call(tree::vnl_Script_hud_tree_clamp_view);
    EXPECT_EQ(HudNum("hud_tree_cx"), Member("hud_tree_bounds", "x2") + 260);
    EXPECT_EQ(HudNum("hud_tree_cy"), Member("hud_tree_bounds", "y1") - 260);
    // Radii by kind, and the label scales at zoom 0.25.
    Defs({{"r", "root", 0, 0}, {"u", "unlock", 0, 0}, {"o", "ghost", 0, 0}});
    for (const auto& [id, r] : {std::pair{"r", 78.2}, {"u", 54.4}, {"o", 34.0}}) {
        EXPECT_NEAR(N(Call(tree::vnl_Script_hud_tree_radius, DefOf(id))), r, 1e-9) << id;
    }
    SetHud("hud_tree_zoom", 0.25);
    EXPECT_NEAR(N(Call(tree::vnl_Script_hud_tree_text_scale, 2.415, 0.966)), 0.966, 1e-12);
    EXPECT_NEAR(N(Call(tree::vnl_Script_hud_tree_text_scale, 1.7, 0.7)), 0.7, 1e-12);
    SetHud("hud_tree_zoom", 1.0);
    EXPECT_NEAR(N(Call(tree::vnl_Script_hud_tree_text_scale, 1.7, 0.7)), 1.7, 1e-12);
}

TEST_F(HudTreeTest, PickCanvasRimAndOverlap) {
    Begin();
    Defs({{"first", "level", 0, 0}, {"second", "level", 0, 0}, {"top", "level", 0, -200}});
    SetHud("hud_tree_zoom", 1.0);
    SetHud("hud_tree_cx", 0.0);
    SetHud("hud_tree_cy", 0.0);
    // Canvas centre (960, 556): the canvas runs from y 104 to 1008.
    auto pick = [&](double x, double y) {
        const vnl::Local id = Call(tree::vnl_Script_hud_tree_pick, x, y);
        return Str(&id);
    };
    EXPECT_EQ(pick(960, 556), "second") << "the later definition wins where discs overlap";
    EXPECT_EQ(pick(960 + 34, 556), "second") << "the rim picks";
    EXPECT_EQ(pick(960 + 34.01, 556), "");
    EXPECT_EQ(pick(960, 556 - 370), "top");
    EXPECT_EQ(ScreenOf("top").second, 186);
    // Nodes under the header or the footer band are never picked there.
    SetHud("hud_tree_cy", 100.0);
    EXPECT_EQ(ScreenOf("top").second, 86);
    EXPECT_EQ(pick(960, 86), "");
    SetHud("hud_tree_cy", -500.0);
    EXPECT_EQ(ScreenOf("second").second, 1056);
    EXPECT_EQ(pick(960, 1056), "");
}

TEST_F(HudTreeTest, LabelBackPlate) {
    Begin();
    BuiltinRecorder r({"draw_roundrect_ext"});
    Builtin("draw_set_alpha", 0.4);
    Builtin("draw_set_colour", 255);
    Call(tree::vnl_Script_hud_tree_label_back, 100, 50, 40, 20, 2, 0);
    EXPECT_TRUE(r.Calls().empty());
    EXPECT_NEAR(N(Builtin("draw_get_alpha")), 0.4, 4e-3);
    EXPECT_EQ(N(Builtin("draw_get_colour")), 255);
    for (const auto& [amount, alpha] : {std::pair{3.0, 0.85}, {0.5, 0.425}}) {
        r.Clear();
        Call(tree::vnl_Script_hud_tree_label_back, 100, 50, 40, 20, 2, amount);
        ASSERT_EQ(r.Calls().size(), 1u);
        const BuiltinCall& c = r.Calls()[0];
        const std::vector<double> want = {100 - 20 - 18, 50 - 7, 100 + 20 + 18, 50 + 20 + 7, 24, 24};
        for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(c.numbers[i], want[i], 1e-9) << i;
        EXPECT_EQ(c.args[6], "false");
        EXPECT_NEAR(c.alpha, alpha, 4e-3);
        EXPECT_EQ(c.colour, 1185298);
        EXPECT_EQ(N(Builtin("draw_get_alpha")), 1);
    }
}

// Input scripts on the game's own upgrade table, with points to spend.
TEST_F(HudTreeTest, ClickBuysPanZoomAndButtons) {
    Begin();
    SetGlobal("upgrade_points", 1000.0);
    OpenTree();
    EXPECT_EQ(HudNum("hud_tree_fitted"), 1);
    const double fitZoom = HudNum("hud_tree_fit_zoom");
    auto [sx, sy] = ScreenOf("unlock_spore");
    const int x = int(std::lround(sx)), y = int(std::lround(sy));
    auto press = [&](int px, int py) {
        FrameInput in;
        in.mouse = {{px, py}};
        in.press = {1};
        Frame(in);
    };
    auto release = [&](int px, int py) {
        FrameInput in;
        in.mouse = {{px, py}};
        in.release = {1};
        Frame(in);
    };
    // Press and release on the node: one level bought.
    press(x, y);
    EXPECT_EQ(Str(Var(hud, "hud_hover_id")), "unlock_spore");
    release(x, y);
    EXPECT_EQ(Level("unlock_spore"), 1);
    // A flick of 7 px in one frame pans; released back on the node, no buy.
    SetLevel("unlock_spore", 0);
    const double cx0 = HudNum("hud_tree_cx");
    press(x, y);
    {
        FrameInput move;
        move.mouse = {{x + 7, y}};
        Frame(move);
    }
    EXPECT_EQ(HudNum("hud_tree_dragged"), 1);
    EXPECT_NEAR(HudNum("hud_tree_cx"), cx0 - 7 / fitZoom, 1e-9);
    release(x + 7, y);
    EXPECT_EQ(Level("unlock_spore"), 0);
    EXPECT_EQ(HudNum("hud_tree_drag"), 0);
    // Slow moves (6 px a frame) stay a click; released elsewhere, no buy.
    Call(tree::vnl_Script_hud_tree_fit);
    press(x, y);
    {
        FrameInput move;
        move.mouse = {{x + 6, y}};
        Frame(move);
    }
    EXPECT_EQ(HudNum("hud_tree_dragged"), 0);
    release(5, 1000);
    EXPECT_EQ(Level("unlock_spore"), 0);
    // Press and release in one frame still buy.
    {
        FrameInput in;
        in.mouse = {{x, y}};
        in.press = {1};
        in.release = {1};
        Frame(in);
    }
    EXPECT_EQ(Level("unlock_spore"), 1);
    // A wheel notch over the canvas zooms by 12 % about the mouse: the tree
    // point under the mouse stays there.
    const auto under = [&](int mx, int my) {
        const double ccx = 960, ccy = (104 + 1008) / 2.0, z = HudNum("hud_tree_zoom");
        return std::pair{HudNum("hud_tree_cx") + (mx - ccx) / z, HudNum("hud_tree_cy") + (my - ccy) / z};
    };
    const auto before = under(700, 400);
    const double z0 = HudNum("hud_tree_zoom");
    {
        FrameInput in;
        in.mouse = {{700, 400}};
        in.wheel = 1;
        Frame(in);
    }
    EXPECT_NEAR(HudNum("hud_tree_zoom"), std::min(1.4, z0 * 1.12), 1e-9);
    const auto after = under(700, 400);
    EXPECT_NEAR(after.first, before.first, 1e-6);
    EXPECT_NEAR(after.second, before.second, 1e-6);
    // A notch over the header does nothing; the zoom never drops below zoom_lo.
    const double z1 = HudNum("hud_tree_zoom");
    {
        FrameInput in;
        in.mouse = {{700, 50}};
        in.wheel = -1;
        Frame(in);
    }
    EXPECT_EQ(HudNum("hud_tree_zoom"), z1);
    for (int i = 0; i < 40; ++i) {
        FrameInput in;
        in.mouse = {{700, 400}};
        in.wheel = -1;
        Frame(in);
    }
    EXPECT_NEAR(HudNum("hud_tree_zoom"), HudNum("hud_tree_zoom_lo"), 1e-12);
    // R refits at once.
    {
        FrameInput in;
        in.keysDown = {82};
        Frame(in);
        FrameInput up;
        up.keysUp = {82};
        Frame(up);
    }
    EXPECT_NEAR(HudNum("hud_tree_zoom"), fitZoom, 1e-12);
    // A GUI resize refits in the next frame.
    Builtin("display_set_gui_size", 1280, 720);
    Frame();
    EXPECT_EQ(HudNum("hud_tree_fit_w"), 1280);
    EXPECT_NE(HudNum("hud_tree_fit_zoom"), fitZoom);
    Builtin("display_set_gui_size", 1920, 1080);
    Frame();
    // The logo button opens the logo screen; no hold starts.
    const std::vector<double> logo = Rect(Call(obj_hud::menus::vnl_Script_hud_logo_button_rect));
    press(int((logo[0] + logo[2]) / 2), int((logo[1] + logo[3]) / 2));
    EXPECT_EQ(GlobalNum("logo_open"), 1);
    EXPECT_EQ(HudNum("hud_tree_drag"), 0);
    SetGlobal("logo_open", false);
    release(5, 1000);
    // The close button closes the tree.
    const std::vector<double> close = Rect(Call(obj_hud::menus::vnl_Script_hud_close_button_rect));
    press(int((close[0] + close[2]) / 2), int((close[1] + close[3]) / 2));
    EXPECT_EQ(GlobalNum("menu_open"), 0);
    EXPECT_EQ(HudNum("hud_tree_drag"), 0);
    // The runner's input state outlives the test: the button goes back up.
    release(5, 1000);
}

// The nodes drawn by state on the game's table: outline and name colours,
// which nodes show a price and in which colour, the root's bare icon.
TEST_F(HudTreeTest, NodesByState) {
    Begin();
    OpenTree();
    // origin root; spore_count locked (its parent not owned); shot_range
    // owned and unlock_predator short with no points; unlock_spore ready
    // with plenty.
    SetLevel("shot_range", 1);
    struct Case {
        const char* id;
        double points;
        const char* state;
        double ring, label;
        bool price;
        double priceColour;
    } cases[] = {
        {"origin", 0, "root", kInk, -1, false, 0},
        {"spore_count", 0, "locked", kDeep, kDim, false, 0},
        {"shot_range", 0, "owned", kInk, kInk, true, kBad},
        {"unlock_predator", 0, "short", kDim, kDim, true, kBad},
        {"unlock_spore", 1e6, "ready", kGood, kInk, true, kGood},
    };
    const double z = HudNum("hud_tree_zoom");
    for (const Case& c : cases) {
        SetGlobal("upgrade_points", c.points);
        BuiltinRecorder r({"draw_circle", "draw_text_transformed", "draw_text_ext_transformed"});
        tree::DrawTree(hud, hud);
        const vnl::Local st = Script(scr_upgrades::vnl_Script_upg_state, Text(c.id));
        ASSERT_EQ(Str(&st), c.state) << c.id;
        const auto [x, y] = ScreenOf(c.id);
        const double rad = N(Call(tree::vnl_Script_hud_tree_radius, DefOf(c.id))) * z;
        int outlines = 0;
        for (const BuiltinCall* call : Of(r, "draw_circle")) {
            if (call->args[3] == "true" && std::fabs(call->numbers[0] - x) < 1e-9 && std::fabs(call->numbers[1] - y) < 1e-9 &&
                (std::fabs(call->numbers[2] - rad) < 1e-9 || std::fabs(call->numbers[2] - (rad - 1)) < 1e-9)) {
                ++outlines;
                EXPECT_EQ(call->colour, c.ring) << c.id;
            }
        }
        EXPECT_EQ(outlines, 2) << c.id;
        const BuiltinCall* name = TextCall(r, Loc(std::string("upg_") + c.id));
        if (c.label < 0) {
            EXPECT_EQ(name, nullptr) << "the root has no name";
        } else {
            ASSERT_NE(name, nullptr) << c.id;
            EXPECT_EQ(name->name, "draw_text_ext_transformed");
            EXPECT_EQ(name->colour, c.label) << c.id;
        }
        const std::string cost = std::to_string(int64_t(N(Script(scr_upgrades::vnl_Script_upg_cost, Text(c.id)))));
        const BuiltinCall* price = nullptr;
        for (const BuiltinCall* call : Of(r, "draw_text_transformed")) {
            if (call->args[2] == cost && std::fabs(call->numbers[0] - (x + rad * 0.85)) < 1e-9 &&
                std::fabs(call->numbers[1] - (y - rad * 1.35)) < 1e-9) {
                price = call;
            }
        }
        EXPECT_EQ(price != nullptr, c.price) << c.id;
        if (price != nullptr) {
            EXPECT_EQ(price->colour, c.priceColour) << c.id;
        }
    }
    EXPECT_EQ(N(Builtin("draw_get_alpha")), 1);
    EXPECT_EQ(N(Builtin("draw_get_colour")), 16777215);
}

TEST_F(HudTreeTest, LabelScalesGuidesPointsAndGhost) {
    Begin();
    OpenTree();
    // A ghost node without an icon, and an orphan whose parent has no record.
    Script(scr_upgrades::vnl_Script_upgrades_init);
    vnl::Local ghost = Struct({{"px", 500}, {"py", 300}, {"icon", -1}, {"req", 1}});
    Builtin("variable_struct_set", ghost, Text("id"), Text("ghost_a"));
    Builtin("variable_struct_set", ghost, Text("kind"), Text("ghost"));
    Builtin("variable_struct_set", ghost, Text("parent"), Text("origin"));
    Builtin("variable_struct_set", ghost, Text("available"), true);
    Builtin("array_push", vnl::Local(*Global("upgrade_defs")), ghost);
    SetHud("hud_tree_zoom", 0.25);
    SetGrow("unlock_spore", 0.0);
    SetGrow("spore_count", 0.5);
    BuiltinRecorder r({"draw_circle", "draw_text_transformed", "draw_text_ext_transformed", "draw_line_width"});
    tree::DrawTree(hud, hud);
    // Zoom 0.25: names from 0.966 wrapping at 88 on screen, prices at 0.7.
    const BuiltinCall* name = TextCall(r, Loc("upg_unlock_spore"));
    ASSERT_NE(name, nullptr);
    EXPECT_LE(name->numbers[5], 0.966 + 1e-12);
    EXPECT_GE(name->numbers[5], 0.966 * 0.45 - 1e-12);
    EXPECT_NEAR(name->numbers[4] * name->numbers[5], 88, 1e-9);
    const std::string cost = std::to_string(int64_t(N(Script(scr_upgrades::vnl_Script_upg_cost, Text("unlock_spore")))));
    const BuiltinCall* price = TextCall(r, cost);
    ASSERT_NE(price, nullptr);
    EXPECT_NEAR(price->numbers[3], 0.7, 1e-12);
    // Guides: 0.5 when the requirement is met, 0.22 when not, times 1 - grow.
    auto guideTo = [&](const char* id) -> const BuiltinCall* {
        const auto [x, y] = ScreenOf(id);
        for (const BuiltinCall* c : Of(r, "draw_line_width")) {
            if (std::fabs(c->numbers[2] - x) < 1e-9 && std::fabs(c->numbers[3] - y) < 1e-9) return c;
        }
        return nullptr;
    };
    ASSERT_NE(guideTo("unlock_spore"), nullptr);
    EXPECT_NEAR(guideTo("unlock_spore")->alpha, 0.5, 4e-3);
    EXPECT_EQ(guideTo("unlock_spore")->numbers[4], 1) << "max(1, 2.4 x 0.25)";
    ASSERT_NE(guideTo("spore_count"), nullptr);
    EXPECT_NEAR(guideTo("spore_count")->alpha, 0.22 * 0.5, 4e-3);
    // The ghost has no centre dot; a node without an icon has one.
    auto dotAt = [&](const char* id) {
        const auto [x, y] = ScreenOf(id);
        const double rad = N(Call(tree::vnl_Script_hud_tree_radius, DefOf(id))) * 0.25;
        for (const BuiltinCall* c : Of(r, "draw_circle")) {
            if (c->args[3] == "false" && std::fabs(c->numbers[0] - x) < 1e-9 && std::fabs(c->numbers[1] - y) < 1e-9 &&
                std::fabs(c->numbers[2] - std::max(2.0, rad * 0.16)) < 1e-9) {
                return true;
            }
        }
        return false;
    };
    EXPECT_FALSE(dotAt("ghost_a"));
    EXPECT_TRUE(dotAt("shot_range"));
    EXPECT_NE(TextCall(r, Loc("upg_symbiosis")), nullptr) << "the ghost is named as the symbiosis";
    // The points in the header: dim at 0, good from 1.
    for (const auto& [points, colour] : {std::pair{0.0, kDim}, {1.0, kGood}}) {
        r.Clear();
        SetGlobal("upgrade_points", points);
        tree::DrawTree(hud, hud);
        const BuiltinCall* p = TextCall(r, Loc("hud_points") + "  " + std::to_string(int(points)));
        ASSERT_NE(p, nullptr) << points;
        EXPECT_EQ(p->colour, colour) << points;
    }
}

TEST_F(HudTreeTest, TooltipStatusLinesAndPlacement) {
    Begin();
    OpenTree();
    BuiltinRecorder r({"draw_text_transformed", "draw_rectangle"});
    auto tip = [&](const char* id, int mx = 600, int my = 500) {
        FrameInput in;
        in.mouse = {{mx, my}};
        Frame(in);
        SetHud("hud_hover_id", vnl::Value(Text(id)));
        r.Clear();
        tree::DrawTreeTooltip(hud, hud);
    };
    auto hasText = [&](const std::string& t) { return TextCall(r, t) != nullptr; };
    SetGlobal("upgrade_points", 0.0);
    SetLevel("shot_range", 1);
    const std::string costWord = Loc("upgrade_cost") + " ";
    auto costOf = [&](const char* id) {
        return std::to_string(int64_t(N(Script(scr_upgrades::vnl_Script_upg_cost, Text(id)))));
    };
    tip("unlock_predator");
    EXPECT_TRUE(hasText(costWord + costOf("unlock_predator") + "    " + Loc("upgrade_no_points"))) << "short";
    tip("shot_range");
    EXPECT_TRUE(hasText(costWord + costOf("shot_range") + "    " + Loc("upgrade_no_points"))) << "owned";
    const auto border = Of(r, "draw_rectangle");
    ASSERT_EQ(border.size(), 2u);
    EXPECT_EQ(border[1]->colour, kDeep);
    tip("spore_count");
    EXPECT_TRUE(hasText(Loc("upgrade_requires") + "  " + Loc("upg_unlock_spore") + "  " + Loc("upgrade_level") + " 1"));
    SetGlobal("upgrade_points", 1e6);
    tip("unlock_spore");
    EXPECT_TRUE(hasText(costWord + costOf("unlock_spore") + "    " + Loc("upgrade_grow"))) << "ready";
    EXPECT_EQ(Of(r, "draw_rectangle")[1]->colour, kGood);
    SetLevel("unlock_spore", 1);
    tip("unlock_spore");
    const BuiltinCall* maxed = TextCall(r, Loc("upgrade_max"));
    ASSERT_NE(maxed, nullptr);
    EXPECT_EQ(maxed->colour, kGold);
    // The root: its name only, a box 2 x 18 + the title's height tall.
    tip("origin");
    const auto box = Of(r, "draw_rectangle");
    ASSERT_EQ(box.size(), 2u);
    const size_t texts = Of(r, "draw_text_transformed").size();
    EXPECT_EQ(texts, 1u);
    const double titleScale = Of(r, "draw_text_transformed")[0]->numbers[3];
    EXPECT_NEAR(box[0]->numbers[3] - box[0]->numbers[1], 36 + 20 * titleScale, 1e-9);
    // Beside the mouse, flipped left at the right edge and up at the bottom.
    tip("shot_range", 600, 500);
    double w = Of(r, "draw_rectangle")[0]->numbers[2] - Of(r, "draw_rectangle")[0]->numbers[0];
    double h = Of(r, "draw_rectangle")[0]->numbers[3] - Of(r, "draw_rectangle")[0]->numbers[1];
    EXPECT_EQ(Of(r, "draw_rectangle")[0]->numbers[0], 626);
    EXPECT_EQ(Of(r, "draw_rectangle")[0]->numbers[1], 526);
    tip("shot_range", 1900, 1070);
    EXPECT_NEAR(Of(r, "draw_rectangle")[0]->numbers[0], 1900 - 26 - w, 1e-9);
    EXPECT_NEAR(Of(r, "draw_rectangle")[0]->numbers[1], 1070 - 26 - h, 1e-9);
    // Too large for the GUI: pinned at 12, 12.
    Builtin("display_set_gui_size", 200, 150);
    tip("shot_range", 100, 100);
    EXPECT_EQ(Of(r, "draw_rectangle")[0]->numbers[0], 12);
    EXPECT_EQ(Of(r, "draw_rectangle")[0]->numbers[1], 12);
    // The widest line: min(700, gw - 60), seen on a long root title.
    std::string longId(60, 'q');
    vnl::Local d = Struct({{"px", 0}, {"py", 0}, {"icon", -1}, {"req", 0}});
    Builtin("variable_struct_set", d, Text("id"), Text(longId.c_str()));
    Builtin("variable_struct_set", d, Text("kind"), Text("root"));
    Builtin("variable_struct_set", d, Text("parent"), Text(""));
    Builtin("variable_struct_set", d, Text("available"), true);
    Builtin("array_push", vnl::Local(*Global("upgrade_defs")), d);
    for (const auto& [gw, maxw] : {std::pair{600.0, 540.0}, {1920.0, 700.0}}) {
        Builtin("display_set_gui_size", gw, 1080);
        tip(longId.c_str(), 10, 10);
        const BuiltinCall* title = TextCall(r, Loc("upg_" + longId));
        ASSERT_NE(title, nullptr) << gw;
        EXPECT_NEAR(title->numbers[3] * 640, maxw, 1e-9) << gw;
    }
}

// Mended: a locked node whose parent has no record names no parent instead
// of failing; a hover id without a record draws no tooltip.
TEST_F(HudTreeTest, TooltipWithoutRecords) {
    Begin();
    OpenTree();
    vnl::Local d = Struct({{"px", 0}, {"py", 0}, {"icon", -1}, {"req", 2}});
    Builtin("variable_struct_set", d, Text("id"), Text("orphan"));
    Builtin("variable_struct_set", d, Text("kind"), Text("level"));
    Builtin("variable_struct_set", d, Text("parent"), Text("nobody"));
    Builtin("variable_struct_set", d, Text("available"), true);
    Builtin("array_push", vnl::Local(*Global("upgrade_defs")), d);
    BuiltinRecorder r({"draw_text_transformed", "draw_rectangle"});
    SetHud("hud_hover_id", vnl::Value(Text("orphan")));
    tree::DrawTreeTooltip(hud, hud);
    EXPECT_NE(TextCall(r, Loc("upgrade_requires") + "  " + Loc("upgrade_level") + " 2"), nullptr);
    r.Clear();
    SetHud("hud_hover_id", vnl::Value(Text("no_such_node")));
    tree::DrawTreeTooltip(hud, hud);
    EXPECT_TRUE(r.Calls().empty());
    // The whole section draws with both in the table.
    tree::DrawTree(hud, hud);
}

// Whole game: opening the tree with bought nodes grows their hyphae in and
// bakes each once; a pan and a zoom afterwards bake nothing new.
TEST_F(HudTreeTest, BoughtNodesGrowInAndBakeOnce) {
    Begin();
    Builtin("vertex_format_begin");
    Builtin("vertex_format_add_position");
    Builtin("vertex_format_add_colour");
    SetGlobal("myc_vformat", Builtin("vertex_format_end"));
    SetLevel("unlock_spore", 1);
    SetLevel("shot_range", 1);
    BuiltinRecorder r({"vertex_create_buffer", "vertex_submit", "draw_primitive_begin"});
    OpenTree();
    // Without a window the runner draws no GUI pass: the test draws the HUD after each frame.
    auto Frame = [&](FrameInput in = {}) {
        HudTreeTest::Frame(in);
        obj_hud::draw::vnl_Object_obj_hud_Draw_75(hud, hud);
    };
    int growing = 0;
    for (int f = 0; f < 400 && N(Script(scr_upgrades::vnl_Script_upg_grow, Text("unlock_spore"))) < 1; ++f) {
        Frame();
        ++growing;
    }
    for (int f = 0; f < 400 && N(Script(scr_upgrades::vnl_Script_upg_grow, Text("shot_range"))) < 1; ++f) Frame();
    Frame();
    EXPECT_GT(growing, 10) << "the hyphae grow in over frames";
    EXPECT_FALSE(Of(r, "draw_primitive_begin").empty()) << "drawn cell by cell while growing";
    EXPECT_EQ(Of(r, "vertex_create_buffer").size(), 2u) << "one bake per grown hypha";
    const size_t submits = Of(r, "vertex_submit").size();
    EXPECT_GE(submits, 2u);
    // Pan and zoom: submitted again, never rebuilt.
    FrameInput press;
    press.mouse = {{700, 700}};
    press.press = {1};
    Frame(press);
    for (int k = 1; k <= 3; ++k) {
        FrameInput move;
        move.mouse = {{700 + 20 * k, 700}};
        Frame(move);
    }
    FrameInput up;
    up.mouse = {{760, 700}};
    up.release = {1};
    Frame(up);
    FrameInput wheel;
    wheel.mouse = {{700, 600}};
    wheel.wheel = 1;
    Frame(wheel);
    EXPECT_EQ(Of(r, "vertex_create_buffer").size(), 2u);
    EXPECT_GT(Of(r, "vertex_submit").size(), submits);
}

}  // namespace hud_tree_test
