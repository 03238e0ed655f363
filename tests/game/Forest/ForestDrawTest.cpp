// The forest's draw pass and its flora methods, recorded at the builtin
// boundary with the stand-ins' calls in the same log, and two pixels of the
// sky and the far layer read back from the frame.
#include <algorithm>

#include "runner/Code/Error.h"

#include "game/scr_world/scr_world_chunks.h"
#include "tests/game/Forest/ForestFixture.h"

namespace forest_test {
namespace {

struct Entry {
    std::string name;
    std::vector<double> numbers;
};

class ForestDrawTest : public ForestTest {
public:
    void SetUp() override {
        ForestTest::SetUp();
        Start({.graphics = true});
        Play();
        OpenBox();
        // The mouse away from the screen-edge bands.
        game_test::FrameInput in;
        in.mouse = std::pair<int, int>{512, 360};
        game->Input(in);
        game->Step(1);
    }
    // The Draw and Draw End events run once with the view at (x, y): the
    // sprite calls and the stand-ins' calls, in order.
    std::vector<Entry> DrawAt(double x, double y, bool end = true) {
        SetVar("camera_view_x", x);
        SetVar("camera_view_y", y);
        std::vector<Entry> log;
        // The underground pass is the real world_draw: its first call (the
        // stone masks, seen by the world code's spy) stands for it in the
        // log, and the sprites it draws are left out until the forest's next
        // call; the turf strip (tested with the world's details) is only noted.
        bool inWorld = false;
        si::SetHookForTests([&](const char* name, const std::vector<double>& args) {
            inWorld = false;
            log.push_back({name, args});
        });
        scr_world::SetCallSpyForTests([&](const char* name, int32_t argc, RValue** args, RValue&) {
            if (std::string(name) == "stone_tiles_init") {
                log.push_back({"world_draw", {}});
                inWorld = true;
            }
            if (std::string(name) != "world_draw_turf") return false;
            inWorld = false;
            std::vector<double> numbers;
            for (int32_t i = 0; i < argc; ++i) numbers.push_back(args[i]->val);
            log.push_back({name, numbers});
            return true;
        });
        {
            game_test::BuiltinRecorder recorder({"draw_sprite_ext", "draw_sprite_part_ext"});
            recorder.onCall = [&](const game_test::BuiltinCall& c) {
                if (!inWorld) log.push_back({c.name, c.numbers});
            };
            fc::vnl_Object_obj_forest_controller_Draw_0(Controller(), Controller());
            if (end) fc::vnl_Object_obj_forest_controller_Draw_73(Controller(), Controller());
        }
        si::SetHookForTests(nullptr);
        scr_world::SetCallSpyForTests({});
        return log;
    }
    // The sprite calls of one sprite.
    static std::vector<Entry> Of(const std::vector<Entry>& log, const char* name, double sprite) {
        std::vector<Entry> out;
        for (const Entry& e : log) {
            if (e.name == name && !e.numbers.empty() && e.numbers[0] == sprite) out.push_back(e);
        }
        return out;
    }
    static std::vector<std::string> Names(const std::vector<Entry>& log) {
        std::vector<std::string> out;
        for (const Entry& e : log) out.push_back(e.name);
        return out;
    }
    double Width(int sprite) { return Builtin("sprite_get_width", sprite).val; }
    double Height(int sprite) { return Builtin("sprite_get_height", sprite).val; }
    double Reach() {
        double r = 480 + Height(fc::kSprRoots);
        for (int s : {fc::kSprSky, fc::kSprLayerFar, fc::kSprLayerMiddle, fc::kSprLayerNear}) r = std::max(r, Height(s));
        return r + 256;
    }
    // A tree with the first wide roots.
    vnl::Local RootedTree(double sprite, double x) {
        vnl::Local t = Tree(sprite, x);
        SetMember(t, "roots", vnl::Item(Member(Var("root_parts"), "wide"), 0));
        return t;
    }
    // A fixture sprite: w x h of one colour and alpha, or its left half only.
    vnl::Local FixtureSprite(double w, double h, double colour, double alpha, bool leftHalf) {
        const vnl::Local s = Builtin("surface_create", w, h);
        Builtin("surface_set_target", s);
        Builtin("draw_clear_alpha", leftHalf ? 0 : colour, leftHalf ? 0 : alpha);
        if (leftHalf) {
            Builtin("draw_set_colour", colour);
            Builtin("draw_set_alpha", alpha);
            Builtin("draw_rectangle", 0, 0, w / 2 - 1, h, false);
            Builtin("draw_set_alpha", 1);
        }
        Builtin("surface_reset_target");
        vnl::Local spr = Builtin("sprite_create_from_surface", s, 0, 0, w, h, false, false, 0, 0);
        Builtin("surface_free", s);
        return spr;
    }
};

TEST_F(ForestDrawTest, DrawsBackToFrontWithTheViewRectangle) {
    EmptyChunks(1, 5);
    const vnl::Local chunk = Chunk(3);
    Push(Member(chunk, "trees"), RootedTree(110, 3500));
    Push(Member(chunk, "small_trees"), Tree(116, 3600));
    Push(Member(chunk, "stumps"), Stump(0, 3700));
    Push(Member(chunk, "plants"), Flora(0, 3800));
    const std::vector<Entry> log = DrawAt(3000, 0);
    // The sky first, stretched to the view.
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log[0].numbers, (std::vector<double>{2, 0, 3000, 0, 1920 / Width(2), 1, 0, 16777215, 1}));
    std::vector<std::string> order;
    for (const Entry& e : log) {
        std::string n = e.name;
        if (n == "draw_sprite_ext") n = "sprite " + std::to_string(int(e.numbers[0]));
        if (n == "draw_sprite_part_ext") n = "part " + std::to_string(int(e.numbers[0]));
        if (order.empty() || order.back() != n) order.push_back(n);
    }
    const std::vector<std::string> want = {
        "sprite 2",          "sprite 3",        "sprite 4",   "sprite 5",  "backdrop_leaves_draw",
        "weather_draw_back", "world_draw",      "worms_draw", "part 80",   "part 108",
        "part 59",           "sprite 116",      "sprite 110", "world_draw_turf", "weather_draw_front"};
    EXPECT_EQ(order, want);
    for (const Entry& e : log) {
        if (e.name.find("draw_") == 0 && e.name.find("sprite") != std::string::npos) continue;
        if (e.name == "world_draw") continue;  // its rectangle is not in the log (see DrawAt)
        EXPECT_EQ(e.numbers, (std::vector<double>{3000, 0, 1920, Num("camera_height")})) << e.name;
    }
}

TEST_F(ForestDrawTest, ParallaxLayersTileWithoutAGap) {
    EmptyChunks(-4, 4);
    for (double left : {-1234.0, 0.0, 777.0}) {
        SCOPED_TRACE(left);
        const std::vector<Entry> log = DrawAt(left, 0);
        for (const auto& [sprite, factor] :
             std::vector<std::pair<int, double>>{{3, 0.12}, {4, 0.24}, {5, 0.42}}) {
            SCOPED_TRACE(sprite);
            const double w = Width(sprite);
            const std::vector<Entry> tiles = Of(log, "draw_sprite_ext", sprite);
            ASSERT_FALSE(tiles.empty());
            // The first tile starts at or left of the view, where the slid
            // pattern puts it; each next one a width on; the last reaches the right.
            double shift = std::fmod(left * factor, w);
            if (shift < 0) shift += w;
            EXPECT_EQ(tiles[0].numbers[2], std::floor(left - shift));
            EXPECT_LE(tiles[0].numbers[2], left);
            EXPECT_GT(tiles[0].numbers[2] + w, left);
            for (size_t k = 1; k < tiles.size(); ++k) {
                EXPECT_NEAR(tiles[k].numbers[2] - tiles[k - 1].numbers[2], w, 1);
            }
            EXPECT_GE(tiles.back().numbers[2] + w, left + 1920);
            EXPECT_LT(tiles.back().numbers[2], left + 1920);
            EXPECT_EQ(tiles[0].numbers[3], 0);
        }
    }
}

TEST_F(ForestDrawTest, BelowTheReachOnlyTheUndergroundPassesDraw) {
    SetVar("surface_chunks", Struct());
    const double reach = Reach();
    const std::vector<Entry> deep = DrawAt(0, reach);
    EXPECT_EQ(Names(deep), (std::vector<std::string>{"backdrop_leaves_draw", "weather_draw_back", "world_draw",
                                                      "worms_draw", "world_draw_turf", "weather_draw_front"}));
    EXPECT_EQ(Length(Builtin("variable_struct_get_names", Var("surface_chunks"))), 0) << "no chunk asked for";
    const std::vector<Entry> up = DrawAt(0, reach - 1, false);
    EXPECT_EQ(Of(up, "draw_sprite_ext", 2).size(), 1u);
}

TEST_F(ForestDrawTest, ChunkRangesOfTreesAndOfRootsAndLowFlora) {
    // The view spans 2148 .. 4068: chunks 2 and 3, with 1 and 4 for roots,
    // stumps and low flora.
    SetVar("surface_chunks", Struct());
    DrawAt(2148, 0, false);
    const vnl::Local names = Builtin("variable_struct_get_names", Var("surface_chunks"));
    std::vector<std::string> keys;
    for (int k = 0; k < Length(names); ++k) keys.push_back(RefCountedString_Text(vnl::Item(names, k).pRefString));
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, (std::vector<std::string>{"s1", "s2", "s3", "s4"}));

    // A tree of chunk 1 whose sprite reaches into the view is not drawn; its
    // roots are. A tree at left minus its width is drawn, one pixel further not.
    EmptyChunks(0, 5);
    const double w = Width(110);
    Push(Member(Chunk(1), "trees"), RootedTree(111, 2148 - 10));
    Push(Member(Chunk(2), "trees"), Tree(110, 2148 - w));
    Push(Member(Chunk(2), "trees"), Tree(112, 2148 - w - 1));
    const std::vector<Entry> log = DrawAt(2148, 0, false);
    EXPECT_TRUE(Of(log, "draw_sprite_ext", 111).empty());
    EXPECT_EQ(Of(log, "draw_sprite_part_ext", fc::kSprRoots).size(), 1u);
    const std::vector<Entry> drawn = Of(log, "draw_sprite_ext", 110);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].numbers, (std::vector<double>{110, 0, 2148 - w, 480, 1, 1, 0, 16777215, 1}));
    EXPECT_TRUE(Of(log, "draw_sprite_ext", 112).empty());
}

TEST_F(ForestDrawTest, FloraMethodsCullStrictlyAndMirrorAboutTheirCentre) {
    game_test::BuiltinRecorder recorder({"draw_sprite_part_ext"});
    const auto last = [&]() { return recorder.Calls().back().numbers; };
    const double left = 1000, right = 2920;
    // Plant row 12: (263, 56, 21, 53), half 10.5, offset 3.
    struct Cull {
        double x;
        bool drawn;
    };
    for (const Cull& c : {Cull{left - 10.5, true}, {left - 11, false}, {right + 10.5, true}, {right + 11, false}}) {
        recorder.Clear();
        CallMethod("plant_draw", Flora(12, c.x), left, right);
        EXPECT_EQ(recorder.Calls().size(), c.drawn ? 1u : 0u) << c.x;
    }
    CallMethod("plant_draw", Flora(12, 1500), left, right);
    EXPECT_EQ(last(), (std::vector<double>{59, 0, 263, 56, 21, 53, 1489.5, 480 - 53 + 3, 1, 1, 16777215, 1}));

    // A bush mirrored: the same span, drawn leftwards from its right edge.
    vnl::Local bush = Flora(4, 1500);  // (16, 155, 123, 67), offset 4
    SetMember(bush, "flip", -1);
    CallMethod("bush_draw", bush, left, right);
    EXPECT_EQ(last(), (std::vector<double>{8, 0, 16, 155, 123, 67, 1561.5, 480 - 67 + 4, -1, 1, 16777215, 1}));

    // Decor trees: the part at the table's length is skipped, the last drawn
    // from its own sheet.
    recorder.Clear();
    CallMethod("decor_tree_draw", Flora(10, 1500), left, right);
    EXPECT_TRUE(recorder.Calls().empty());
    CallMethod("decor_tree_draw", Flora(9, 1500), left, right);  // (114: 962, 284, 113, 208), offset 3
    EXPECT_EQ(last(), (std::vector<double>{114, 0, 962, 284, 113, 208, 1443.5, 480 - 208 + 3, 1, 1, 16777215, 1}));

    // A stump: its strip over the sheet's whole height, standing on the foot.
    const double H = Height(fc::kSprStumps);
    CallMethod("stump_draw", Stump(2, 1500), left, right);
    EXPECT_EQ(last(), (std::vector<double>{108, 0, 387, 0, 361, H, 1500 - 180.5, 480 - H, 1, 1, 16777215, 1}));

    // Roots: the trunk axis under x; mirrored, culled by their true extent.
    vnl::Local tree = RootedTree(110, 1500);  // wide 0: (16, 7, 348, 212, ax 183)
    CallMethod("tree_roots_draw", tree, 1, left, right);
    EXPECT_EQ(last(), (std::vector<double>{80, 0, 16, 7, 348, 212, 1317, 480, 1, 1, 16777215, 1}));
    SetMember(tree, "flip", -1);
    CallMethod("tree_roots_draw", tree, 0.5, left, right);
    EXPECT_EQ(last(), (std::vector<double>{80, 0, 16, 7, 348, 212, 1591.5, 480, -0.5, 0.5, 16777215, 1}));
    recorder.Clear();
    SetMember(tree, "x", left - 175);  // mirrored: the roots span x - 165 .. x + 183
    CallMethod("tree_roots_draw", tree, 1, left, right);
    EXPECT_EQ(recorder.Calls().size(), 1u) << "x0 = x + 183 lies inside the view";
    SetMember(tree, "x", left - 183 - 1);
    CallMethod("tree_roots_draw", tree, 1, left, right);
    EXPECT_EQ(recorder.Calls().size(), 1u) << "wholly left of the view";
}

TEST_F(ForestDrawTest, APlantPartOutsideItsTableRaisesTheIndexError) {
    errorsExpected = true;
    game_test::BuiltinRecorder recorder({"draw_sprite_part_ext"});
    // Errors are thrown as they are in the running game.
    const bool loaded = g_ScriptsLoaded;
    g_ScriptsLoaded = true;
    bool raised = false;
    try {
        CallMethod("plant_draw", Flora(16, 1500), 1000, 2920);
    } catch (const QXVNLException&) {
        raised = true;
    }
    g_ScriptsLoaded = loaded;
    ASSERT_TRUE(raised);
    EXPECT_STREQ(g_LastErrorMessage, "index out of bounds request 16 maximum size is 16");
    EXPECT_TRUE(recorder.Calls().empty());
}

TEST_F(ForestDrawTest, AChunkWithoutPlantsDrawsTheRest) {
    EmptyChunks(-1, 2);
    vnl::Local chunk = Struct();
    for (const char* list : {"trees", "small_trees", "stumps", "bushes", "decor_trees"}) SetMember(chunk, list, Array());
    Push(Member(chunk, "bushes"), Flora(0, 500));
    Push(Member(chunk, "decor_trees"), Flora(0, 700));
    Push(Member(chunk, "trees"), Tree(110, 900));
    SetMember(Var("surface_chunks"), "s0", chunk);
    const std::vector<Entry> log = DrawAt(0, 0, false);
    EXPECT_EQ(Of(log, "draw_sprite_part_ext", fc::kSprBushes).size(), 1u);
    EXPECT_EQ(Of(log, "draw_sprite_part_ext", fc::kSprDecorTrees1).size(), 1u);
    EXPECT_EQ(Of(log, "draw_sprite_ext", 110).size(), 1u);
}

TEST_F(ForestDrawTest, ASkyOrLayerLessThanAPixelWideIsSkipped) {
    EmptyChunks(-2, 3);
    for (double width : {0.0, -1.0}) {
        SCOPED_TRACE(width);
        // The four backdrop sheets read as that wide (or as missing).
        game_test::BuiltinScript narrow({"sprite_get_width"},
                                        [width](const std::string&, int32_t argc, RValue* args, RValue& result) {
                                            const double s = argc > 0 ? RValue_AsReal(&args[0]) : -1;
                                            if (s < 2 || s > 5) return false;
                                            RValue_SetReal(&result, width);
                                            return true;
                                        });
        const std::vector<Entry> log = DrawAt(100, 0, false);
        for (int s : {2, 3, 4, 5}) EXPECT_TRUE(Of(log, "draw_sprite_ext", s).empty()) << s;
        EXPECT_EQ(Names(log).front(), "backdrop_leaves_draw");
    }
}

TEST_F(ForestDrawTest, SkyAndFarLayerPixelsFollowTheCamera) {
    // Fixture sheets: a red sky 100 x 50, a far layer 200 x 50 whose left
    // half is green and right half clear, the middle and near layers clear.
    const vnl::Local sky = FixtureSprite(100, 50, 255, 1, false);
    const vnl::Local far = FixtureSprite(200, 50, 65280, 1, true);
    const vnl::Local clear = FixtureSprite(10, 10, 0, 0, false);
    Builtin("sprite_assign", 2, sky);
    Builtin("sprite_assign", 3, far);
    Builtin("sprite_assign", 4, clear);
    Builtin("sprite_assign", 5, clear);
    EmptyChunks(-3, 4);
    constexpr uint32_t kRed = 0xFF0000FFu, kGreen = 0xFF00FF00u;
    // (camera x, view x probed, colour): at x 500 the far layer has slid by
    // 500 * 0.12 = 60, so its green runs over view x -60 .. 40 and 140 .. 240.
    struct Probe {
        double camera, viewX;
        uint32_t want;
    };
    // Each frame's scene drawn into a surface of the view's size through the
    // controller's camera, as view 0 draws it.
    const double h = Num("camera_height");
    const vnl::Local target = Builtin("surface_create", 1920, h);
    for (const Probe& p : {Probe{0, 45, kGreen}, {0, 150, kRed}, {500, 20, kGreen}, {500, 90, kRed},
                           {500, 190, kGreen}}) {
        SCOPED_TRACE(std::to_string(p.camera) + " / " + std::to_string(p.viewX));
        SetVar("camera_x", p.camera);
        SetVar("camera_y", 0);
        SetVar("camera_vx", 0);
        SetVar("camera_vy", 0);
        game->Step(1);
        ASSERT_EQ(Num("camera_view_x"), p.camera);
        Builtin("surface_set_target", target);
        Builtin("draw_clear_alpha", 0, 0);
        Builtin("camera_apply", Var("forest_camera"));
        fc::vnl_Object_obj_forest_controller_Draw_0(Controller(), Controller());
        Builtin("surface_reset_target");
        EXPECT_EQ(GameHarness::Pixel(target, int(p.viewX), 20), p.want);
        EXPECT_EQ(GameHarness::Pixel(target, int(p.viewX), 80), 0u) << "below the sky and the layer";
    }
    Builtin("surface_free", target);
}

}  // namespace
}  // namespace forest_test
