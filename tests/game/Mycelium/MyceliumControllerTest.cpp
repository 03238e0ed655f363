// The mycelium controller: its Create and Clean Up events, the placement
// rules, knots and aiming, spore knots and their small mushrooms, and the
// measurement and prices of a shot, on a fixture world of chosen tiles.
#include <gtest/gtest.h>

#include <algorithm>

#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "game/obj_mycelium_controller/obj_mycelium_controller.h"
#include "game/scr_world/scr_world_chunks.h"
#include "game/scr_world/scr_world_capture.h"
#include "game/scr_world/scr_world_details.h"
#include "game/scr_world/scr_world_draw.h"
#include "game/scr_audio/scr_audio.h"
#include "game/scr_game/scr_game_progression.h"
#include "game/scr_world/scr_world.h"
#include "game/scr_upgrades/scr_upgrades.h"
#include "runner/Code/RefCountedArray.h"
#include "runner/Code/RefString.h"
#include "runner/Function/Function.h"
#include "tests/game/GameHarness.h"
#include "tests/game/PlayerInput.h"

namespace {

using game_test::GameHarness;
using game_test::Text;
constexpr int kObjGame = 1;

class MyceliumControllerTest : public game_test::GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        // obj_game's Create runs game_init: the tuning tables, the world, the
        // explored box, intro_active true.
        game_ = std::make_unique<GameHarness>(std::vector<game_test::Placed>{{kObjGame}}, Options());
        ASSERT_TRUE(game_->Load()) << capture_.Errors();
        scr_world::ResetForTests();
    }
    void TearDown() override {
        scr_world::SetSolidCaveRectsForTests({});
        scr_game::SetTutorialEventHookForTests(nullptr);
        scr_world::ResetForTests();
        game_.reset();
        GameTest::TearDown();
    }
    virtual game_test::HarnessOptions Options() const { return {}; }

    static RValue Num(double d) { return RValue{{d}, 0, VALUE_NUMBER}; }
    static RValue Bool(bool b) { return RValue{{b ? 1.0 : 0.0}, 0, VALUE_BOOL}; }
    static double Number(const RValue& v) {
        return RValue_Kind(&v) == VALUE_NUMBER || RValue_Kind(&v) == VALUE_BOOL ? v.val : std::nan("");
    }
    static std::string String(const RValue& v) {
        return RValue_Kind(&v) == VALUE_STRING ? RefCountedString_Text(v.pRefString) : "<not a string>";
    }
    static double Field(const RValue& s, const char* key) {
        const RValue* v = RValue_Kind(&s) == VALUE_OBJECT ? s.pObj->FindVariable(key) : nullptr;
        return v != nullptr ? Number(*v) : std::nan("");
    }
    void SetField(const RValue& s, const char* key, const RValue& value) {
        Text k(key);
        Builtin("variable_struct_set", {s, k, value});
    }
    void SetGlobal(const char* name, const RValue& v) {
        Text n(name);
        Builtin("variable_global_set", {n, v});
    }
    double GlobalNumber(const char* name) {
        const RValue* v = Global(name);
        return v != nullptr ? Number(*v) : std::nan("");
    }
    std::array<double, 4> Box() {
        return {GlobalNumber("cam_box_x1"), GlobalNumber("cam_box_y1"), GlobalNumber("cam_box_x2"),
                GlobalNumber("cam_box_y2")};
    }

    // A new controller at the start point (its Create runs now). View 0 has
    // no camera (the forest controller makes it in the game).
    void Create(bool intro) {
        Builtin("view_set_camera", {Num(0), Num(-1)});
        SetGlobal("intro_active", Bool(intro));
        Builtin("instance_create_depth", {Num(0), Num(0), Num(0), Num(obj_mycelium_controller::kObject)});
    }
    // The newest controller instance.
    CInstance* Controller() { return player_input::Find(obj_mycelium_controller::kObject, true); }
    // A variable of the controller (read as its own code reads it: self is -1).
    vnl::Local Var(const char* name) {
        Text n(name);
        CInstance* c = Controller();
        return vnl::CallBuiltin(c, c, Ref("variable_instance_get"), -1, n);
    }
    double VarNumber(const char* name) { return Number(Var(name)); }
    void SetVar(const char* name, const RValue& v) {
        Text n(name);
        CInstance* c = Controller();
        vnl::CallBuiltin(c, c, Ref("variable_instance_set"), -1, n, v);
    }
    // The controller's method of that name, called with the controller as self.
    template <class... A>
    vnl::Local Call(const char* method, A&&... a) {
        CInstance* c = Controller();
        vnl::Local m = Var(method);
        return vnl::CallMethod(c, c, m, std::forward<A>(a)...);
    }
    template <class... A>
    double CallNumber(const char* method, A&&... a) {
        return Number(Call(method, std::forward<A>(a)...));
    }
    static QXCFunctionRef Ref(const char* name) {
        QXCFunctionRef r{name, -1};
        Function_Find(name, &r.index);
        return r;
    }
    std::vector<std::pair<double, double>> Knots() {
        std::vector<std::pair<double, double>> out;
        vnl::Local k = Var("myc_knots");
        for (int32_t i = 0; RValue_Kind(&k) == VALUE_ARRAY && i < k.pRefArray->length; ++i)
            out.emplace_back(Field(k.pRefArray->items[i], "x"), Field(k.pRefArray->items[i], "y"));
        return out;
    }

    // --- the fixture world -------------------------------------------------
    const RValue& World() { return *Global("world"); }
    double Tile() { return Field(World(), "tile"); }
    double SurfaceY() { return Field(World(), "surface_y"); }
    // Chunk 0, soft soil down to at least `rows` rows, placed in world.chunks.
    vnl::Local Chunk0(double rows) {
        const double layer = Field(World(), "layer_rows");
        rows = std::ceil(rows / layer) * layer;
        const double cols = Field(World(), "cols");
        vnl::Local chunk = Builtin("@@NewVNLObject@@", {});
        SetField(*Global("world")->pObj->FindVariable("chunks"), "c0", chunk);
        SetField(chunk, "cx", Num(0));
        SetField(chunk, "rows", Num(rows));
        for (const char* list : {"tiles", "amount", "connected"}) SetField(chunk, list, Builtin("array_create", {Num(rows * cols), Num(0)}));
        for (const char* list : {"foods", "bones", "stones", "lakes", "stone_cells"}) SetField(chunk, list, Builtin("array_create", {Num(0)}));
        SetField(chunk, "stone_map", Builtin("@@NewVNLObject@@", {}));
        return chunk;
    }
    void SetTile(const RValue& chunk, double col, double row, double code) {
        Script(scr_world::vnl_Script_world_chunk_set, chunk, col, row, code, 0);
    }
    // The top y of a tile row.
    double RowY(double row) { return SurfaceY() + row * Tile(); }

    wad_test::ConsoleCapture capture_;
    std::unique_ptr<GameHarness> game_;
};

const char* const kMethods[] = {
#define MYC_NAME(ns, name) #name,
    MYC_METHODS(MYC_NAME)
#undef MYC_NAME
};

TEST_F(MyceliumControllerTest, CreateWithAndWithoutTheIntro) {
    Create(true);
    EXPECT_TRUE(Knots().empty());
    const double surface = SurfaceY();
    EXPECT_EQ(VarNumber("x"), 0);  // start_x
    EXPECT_EQ(VarNumber("y"), surface);
    EXPECT_EQ(VarNumber("myc_aim_origin_x"), 0);
    EXPECT_EQ(VarNumber("myc_aim_origin_y"), surface + 64);
    EXPECT_EQ(VarNumber("myc_aim_dir"), 270);
    EXPECT_EQ(VarNumber("myc_pulse_timer"), 20 * 60);
    EXPECT_EQ(VarNumber("myc_food_pickup_radius"), 64 * 0.35);
    EXPECT_EQ(VarNumber("myc_knot_radius"), 7);
    EXPECT_EQ(VarNumber("myc_spore_prompt_index"), -1);
    EXPECT_EQ(VarNumber("myc_glow_seed"), -1);
    EXPECT_EQ(RValue_Kind(&static_cast<const RValue&>(Var("myc_glow_at"))), VALUE_UNDEFINED);
    EXPECT_EQ(VarNumber("myc_core_color"), 14873582);
    // No camera on view 0: the view keeps 0, 0 and the screen size.
    EXPECT_EQ(VarNumber("myc_camera"), -1);
    EXPECT_EQ(VarNumber("myc_camera_x"), 0);
    EXPECT_EQ(VarNumber("myc_view_w"), 1920);
    EXPECT_EQ(VarNumber("myc_view_h"), 1080);
    ASSERT_NE(Global("myc_vformat"), nullptr);
    const vnl::Local first(*Global("myc_vformat"));
    ASSERT_NE(RValue_Kind(&first), VALUE_UNDEFINED);

    // A second controller without the intro: its first knot at (x, y), and no
    // second vertex format.
    game_test::BuiltinRecorder formats({"vertex_format_begin", "vertex_format_end"});
    Create(false);
    EXPECT_TRUE(formats.Calls().empty());
    EXPECT_EQ(Knots(), (std::vector<std::pair<double, double>>{{0, surface}}));
    EXPECT_TRUE(vnl::Equal(*Global("myc_vformat"), first));
}

TEST_F(MyceliumControllerTest, EveryMethodIsBoundToTheController) {
    Create(false);
    CInstance* c = Controller();
    ASSERT_NE(c, nullptr);
    const vnl::Local self = Var("id");
    std::vector<std::string> names;
    for (const char* name : kMethods) {
        vnl::Local m = Var(name);
        ASSERT_EQ(String(Builtin("typeof", {m})), "method") << name;
        vnl::Local bound = Builtin("method_get_self", {m});
        EXPECT_TRUE(vnl::Equal(bound, self)) << name;
        const std::string script = String(Builtin("script_get_name", {Builtin("method_get_index", {m})}));
        EXPECT_NE(script.find(name), std::string::npos) << name << " runs " << script;
        names.push_back(name);
    }
    EXPECT_EQ(names.size(), 73u);
}

TEST_F(MyceliumControllerTest, SyncViewCopiesViewZerosCamera) {
    Create(true);
    vnl::Local cam = Builtin("camera_create_view", {Num(100), Num(200), Num(640), Num(360)});
    Builtin("view_set_camera", {Num(0), cam});
    Call("myc_sync_view");
    EXPECT_EQ(VarNumber("myc_camera_x"), 100);
    EXPECT_EQ(VarNumber("myc_camera_y"), 200);
    EXPECT_EQ(VarNumber("myc_view_w"), 640);
    EXPECT_EQ(VarNumber("myc_view_h"), 360);
    Builtin("view_set_camera", {Num(0), Num(-1)});
    Builtin("camera_destroy", {cam});
}

TEST_F(MyceliumControllerTest, PlayablePoints) {
    Create(true);
    vnl::Local chunk = Chunk0(4);
    SetTile(chunk, 2, 1, 2);  // stone: x 128..192, y 544..608
    SetTile(chunk, 4, 1, 3);  // water: x 256..320
    const double y = RowY(1) + 32, sy = SurfaceY();
    scr_world::SetSolidCaveRectsForTests({{{150, 550, 160, 560}}});
    struct Case {
        const char* what;
        double x, y, r;
        bool pierce, point, clear;
    };
    for (const Case& c : {Case{"water", 288, y, 2, false, true, true},
                          {"soft soil", 40, y, 2, false, true, true},
                          {"stone", 140, y, 2, false, false, false},
                          {"stone, piercing", 140, y, 2, true, true, true},
                          {"stone, piercing, in a solid cave wall", 155, 555, 2, true, false, false},
                          {"stone exactly r to the left", 191 + 5, y, 5, false, true, false},
                          {"stone r + 1 to the left", 192 + 5, y, 5, false, true, true},
                          {"stone exactly r below the surface row", 140, RowY(1) - 5, 5, false, true, false},
                          {"one clearance below the surface", 40, sy + 3, 3, false, true, true},
                          {"above the surface", 40, sy - 0.5, 0, false, false, false},
                          {"above the surface, piercing", 40, sy - 0.5, 0, true, false, false}}) {
        const RValue pierce = Bool(c.pierce);
        EXPECT_EQ(CallNumber("myc_is_playable_point", c.x, c.y, pierce), c.point) << c.what;
        EXPECT_EQ(CallNumber("myc_is_playable_clear_point", c.x, c.y, c.r, pierce), c.clear) << c.what;
    }
    EXPECT_TRUE(CallNumber("myc_is_blocked_point", 140, y));
    EXPECT_FALSE(CallNumber("myc_is_blocked_point", 288, y));
}

TEST_F(MyceliumControllerTest, SegmentsTestTheirSamplesAndTheirEnd) {
    Create(true);
    Chunk0(4);
    const double y = RowY(1) + 10;
    // Thin solid cave walls (seen only by piercing strands) show which points are tested.
    struct Case {
        const char* what;
        double x1, x2, wall;  // the wall covers wall .. wall + 0.5
        bool playable;
    };
    for (const Case& c : {Case{"length 0 on a wall", 102, 102, 102, false},
                          {"length 0 beside a wall", 102, 102, 103, true},
                          {"length 4.9: the start and the end only", 100, 104.9, 102, true},
                          {"length 4.9: its end on a wall", 100, 104.9, 104.7, false},
                          {"length 10: samples at 0, 5, 10", 100, 110, 105, false},
                          {"length 10: nothing between samples", 100, 110, 102, true},
                          {"length 10 through a wall between samples", 97, 107, 102, false}}) {
        scr_world::SetSolidCaveRectsForTests({{{c.wall, y - 1, c.wall + 0.5, y + 1}}});
        EXPECT_EQ(CallNumber("myc_segment_is_playable", c.x1, y, c.x2, y, 0, Bool(true)), c.playable) << c.what;
    }
    // Without pierce a segment into stone fails, a segment in soil holds.
    scr_world::SetSolidCaveRectsForTests({});
    vnl::Local chunk = Chunk0(4);
    SetTile(chunk, 2, 1, 2);
    EXPECT_FALSE(CallNumber("myc_segment_is_playable", 60, y, 130, y, 2));
    EXPECT_TRUE(CallNumber("myc_segment_is_playable", 10, y, 100, y, 2));
}

TEST_F(MyceliumControllerTest, WaterSource) {
    Create(true);
    SetGlobal("water_free", Num(0));
    SetGlobal("water_sources", Builtin("array_create", {Num(0)}));
    EXPECT_FALSE(CallNumber("myc_has_water_source"));
    SetGlobal("water_free", Num(0.5));
    EXPECT_TRUE(CallNumber("myc_has_water_source"));
    SetGlobal("water_free", Num(0));
    SetGlobal("water_infinite", Bool(true));
    EXPECT_TRUE(CallNumber("myc_has_water_source"));
}

TEST_F(MyceliumControllerTest, KnotsKeepTheirSpacingAndStayOutOfShownWater) {
    Create(false);
    const double sy = SurfaceY();
    const auto box = Box();
    EXPECT_FALSE(CallNumber("myc_add_knot", 11.2, sy));
    EXPECT_EQ(Box(), box);
    EXPECT_TRUE(CallNumber("myc_add_knot", 11.3, sy));
    EXPECT_TRUE(CallNumber("myc_has_knot_near", 11.3 + 5, sy, 5));
    EXPECT_FALSE(CallNumber("myc_has_knot_near", 11.3 + 5.001, sy, 5));

    // Where water is shown (the ocean) no knot is added, even far from the others.
    const double ocean = Number(Script(scr_world::vnl_Script_world_ocean_y));
    EXPECT_FALSE(CallNumber("myc_add_knot", 3000, ocean + 10));
    EXPECT_EQ(Box(), box);
    EXPECT_EQ(Knots().size(), 2u);
    // An added knot widens the explored box.
    EXPECT_TRUE(CallNumber("myc_add_knot", 9000, sy + 100));
    EXPECT_GT(Box()[2], box[2]);
    Call("myc_add_root_knot_for_mushroom", 9005, sy + 100);  // too near: dropped quietly
    EXPECT_EQ(Knots().size(), 3u);

    // The oldest knot in range wins, not the nearest; a miss is {false, 0, 0}.
    vnl::Local hit = Call("myc_get_knot_at", 10, sy, 20);
    EXPECT_EQ(Field(hit, "hit"), 1);
    EXPECT_EQ(Field(hit, "x"), 0);
    EXPECT_EQ(Field(hit, "y"), sy);
    vnl::Local miss = Call("myc_get_knot_at", 500, sy + 500, 20);
    EXPECT_EQ(Field(miss, "hit"), 0);
    EXPECT_EQ(Field(miss, "x"), 0);
    EXPECT_EQ(Field(miss, "y"), 0);
}

TEST_F(MyceliumControllerTest, StartAimAtOpensTheAim) {
    Create(false);
    std::vector<std::tuple<std::string, double, double>> events;
    scr_game::SetTutorialEventHookForTests(
        [&](const std::string& n, double x, double y) { events.emplace_back(n, x, y); });
    SetVar("myc_spore_prompt", Bool(true));
    SetVar("myc_aim_len", Num(40));
    SetVar("myc_aim_dir", Num(10));
    game_test::BuiltinRecorder cursor({"window_set_cursor"});
    Call("myc_start_aim_at", 12, 530);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], std::make_tuple(std::string("aim"), 12.0, 530.0));
    EXPECT_TRUE(VarNumber("myc_dragging"));
    EXPECT_TRUE(VarNumber("myc_has_aim"));
    EXPECT_EQ(VarNumber("myc_aim_origin_x"), 12);
    EXPECT_EQ(VarNumber("myc_aim_origin_y"), 530);
    EXPECT_EQ(VarNumber("myc_aim_dir"), 270);
    for (const char* v : {"myc_aim_len", "myc_aim_reach", "myc_aim_cost", "myc_aim_food"}) EXPECT_EQ(VarNumber(v), 0) << v;
    EXPECT_FALSE(VarNumber("myc_spore_prompt"));
    ASSERT_EQ(cursor.Calls().size(), 1u);
    EXPECT_EQ(cursor.Calls()[0].numbers, std::vector<double>{-1});
}

TEST_F(MyceliumControllerTest, SporeKnots) {
    Create(false);  // an ordinary knot at (0, surface)
    vnl::Local chunk = Chunk0(2);
    SetTile(chunk, 2, 0, 2);  // stone right under the surface: x 128..192
    const double sy = SurfaceY();
    const double gap = 14;   // bal("spore_shroom_gap_px")
    EXPECT_FALSE(CallNumber("myc_add_spore_knot", 150));  // impassable 4 px below the surface
    EXPECT_TRUE(CallNumber("myc_add_spore_knot", 300));
    EXPECT_FALSE(CallNumber("myc_add_spore_knot", 300 + gap));  // exactly the gap apart
    EXPECT_TRUE(CallNumber("myc_add_spore_knot", 300 + gap + 0.5));
    EXPECT_FALSE(CallNumber("myc_add_spore_knot", 5));  // within 1.6 x 7 of the ordinary knot
    EXPECT_FALSE(CallNumber("myc_has_smallshroom_near", 0, 100));  // ordinary knots never count
    EXPECT_TRUE(CallNumber("myc_has_smallshroom_near", 300 + gap + 0.5 + gap, 14));

    vnl::Local knots = Var("myc_knots");
    ASSERT_EQ(knots.pRefArray->length, 3);
    const RValue& spore = knots.pRefArray->items[1];
    EXPECT_EQ(Field(spore, "x"), 300);
    EXPECT_EQ(Field(spore, "y"), sy);
    vnl::Local names = Builtin("variable_struct_get_names", {spore});
    // Member names come back in slot order: compare the set.
    std::vector<std::string> fields;
    for (int32_t i = 0; i < names.pRefArray->length; ++i) fields.push_back(String(names.pRefArray->items[i]));
    std::sort(fields.begin(), fields.end());
    EXPECT_EQ(fields, (std::vector<std::string>{"born", "shroom", "x", "y"}));
}

TEST_F(MyceliumControllerTest, SmallMushroomSheetsAndCells) {
    Create(true);
    vnl::Local a = Call("myc_smallshroom_sheets");
    vnl::Local b = Call("myc_smallshroom_sheets");
    ASSERT_EQ(RValue_Kind(&a), VALUE_ARRAY);
    EXPECT_EQ(a.pRefArray, b.pRefArray);  // the same array, not a copy
    ASSERT_EQ(a.pRefArray->length, 2);

    // Seeded: every kind and cell in range, and both kinds met.
    Builtin("random_set_seed", {Num(7)});
    bool kinds[2] = {false, false};
    for (int i = 0; i < 60; ++i) {
        vnl::Local s = Call("myc_smallshroom_new");
        const double kind = Field(s, "kind"), cell = Field(s, "cell");
        ASSERT_TRUE(kind == 0 || kind == 1) << kind;
        ASSERT_TRUE(cell >= 0 && cell <= 8 && cell == std::floor(cell)) << cell;
        kinds[int(kind)] = true;
    }
    EXPECT_TRUE(kinds[0] && kinds[1]);

    struct Case {
        const char* what;
        double kind, cell;
        double left, sheetIndex;
    };
    // The sheets are 180 x 20 strips of 9 cells; a damaged kind or cell is clamped.
    for (const Case& c : {Case{"cell 4", 0, 4, 80, 0},
                          {"the last cell of the second sheet", 1, 8, 160, 1},
                          {"kind 7, cell -3 (a damaged save)", 7, -3, 0, 1},
                          {"cell 30", 0, 30, 160, 0}}) {
        vnl::Local s = Builtin("@@NewVNLObject@@", {});
        SetField(s, "kind", Num(c.kind));
        SetField(s, "cell", Num(c.cell));
        vnl::Local r = Call("myc_smallshroom_rect", s);
        EXPECT_EQ(Field(r, "left"), c.left) << c.what;
        EXPECT_EQ(Field(r, "top"), 0) << c.what;
        EXPECT_EQ(Field(r, "width"), 20) << c.what;
        EXPECT_EQ(Field(r, "height"), 20) << c.what;
        const RValue* sprite = r.pObj->FindVariable("sprite");
        ASSERT_NE(sprite, nullptr);
        EXPECT_EQ(uint32_t(sprite->v64 & 0xFFFFFF), c.sheetIndex == 0 ? 83u : 85u) << c.what;
    }
    EXPECT_EQ(capture_.Errors(), "");
}

TEST_F(MyceliumControllerTest, MeasuredLengths) {
    Create(true);
    const double layer = Field(World(), "layer_rows");
    vnl::Local chunk = Chunk0(layer);
    const double x = 40, y = RowY(1) + 10;
    struct Case {
        const char* what;
        double budget;
        double want;
    };
    // Straight down (270) through soft soil.
    for (const Case& c : {Case{"budget 0", 0, 0}, {"budget -5", -5, 0}, {"budget 10", 10, 10}, {"budget 12", 12, 15}})
        EXPECT_EQ(CallNumber("myc_measure_allowed_len_from", x, y, 270, c.budget), c.want) << c.what;

    // Hard soil of travel cost 2 all the way: samples at 5 and 10 spend 20.
    SetField(*Global("balance"), "hardsoil_speed_multiplier", Num(0.5));
    for (double row = 1; row <= 3; ++row) SetTile(chunk, 0, row, 1);
    EXPECT_EQ(CallNumber("myc_measure_allowed_len_from", x, y, 270, 20), 10);
    // The penetration bonus lifts hard soil to the cost of soft soil.
    SetField(*Global("balance"), "base_hardsoil_penetration", Num(0.5));
    EXPECT_EQ(CallNumber("myc_measure_allowed_len_from", x, y, 270, 20), 20);
    SetField(*Global("balance"), "base_hardsoil_penetration", Num(0));
    for (double row = 1; row <= 3; ++row) SetTile(chunk, 0, row, 0);

    // Stone 2 px beyond the first sample stops the walk at once; later soil
    // does not bring it back.
    SetTile(chunk, 1, 1, 2);  // x 64..128
    EXPECT_EQ(CallNumber("myc_measure_allowed_len_from", 64 - 7, y, 0, 100), 0);
    // Stone ahead: the last accepted sample keeps 2 px clear of it.
    EXPECT_EQ(CallNumber("myc_measure_allowed_len_from", 64 - 30, y, 0, 100), 25);
    // Water does not stop the line.
    SetTile(chunk, 1, 1, 3);
    EXPECT_EQ(CallNumber("myc_measure_allowed_len_from", 64 - 30, y, 0, 100), 100);
    // A piercing walk through stone stops at a thin solid cave wall at the
    // sample at 10: the samples beyond it, which would pass, change nothing.
    SetTile(chunk, 1, 1, 2);
    scr_world::SetSolidCaveRectsForTests({{{64 + 10, y - 1, 64 + 10.5, y + 1}}});
    EXPECT_EQ(CallNumber("myc_measure_allowed_len_from", 64, y, 0, 100, Bool(true)), 5);
    EXPECT_EQ(CallNumber("myc_measure_allowed_len_from", 64, y, 0, 100), 0);  // not piercing: stone
    scr_world::SetSolidCaveRectsForTests({});
    // Up into the sky: the walk stops below the surface.
    EXPECT_EQ(CallNumber("myc_measure_allowed_len_from", x, SurfaceY() + 12, 90, 100), 10);
}

// The aim's two lengths from one walk: a far request answers what a second
// call with the far budget answers, and the call itself what it answers
// alone, wherever the walk stops (stone, the near or the far budget, hard
// soil). A request for other arguments or a smaller far budget is not taken.
TEST_F(MyceliumControllerTest, FarWalkAnswersTheSecondBudget) {
    Create(true);
    vnl::Local chunk = Chunk0(Field(World(), "layer_rows"));
    const double y = RowY(1) + 10;
    SetField(*Global("balance"), "hardsoil_speed_multiplier", Num(0.5));
    SetTile(chunk, 0, 1, 1);  // hard soil: x 0..64
    SetTile(chunk, 2, 1, 2);  // stone: x 128..192
    struct Case {
        double x, dir, nearBudget, farBudget;
    };
    const Case cases[] = {
        {40, 0, 30, 200},   // stone ahead of both budgets
        {40, 0, 200, 200},  // the same budget
        {40, 180, 10, 25},  // both spent in hard soil
        {100, 180, 20, 90}, // the near one spent, the far one ends in hard soil and beyond
        {100, 0, 0, 15},    // a zero near budget
        {100, 90, 40, 120}, // up into the sky
    };
    for (const Case& c : cases) {
        const double alone = CallNumber("myc_measure_allowed_len_from", c.x, y, c.dir, c.nearBudget);
        const double second = CallNumber("myc_measure_allowed_len_from", c.x, y, c.dir, c.farBudget);
        const vnl::Local x(c.x), yy(y), dir(c.dir), nearBudget(c.nearBudget), farBudget(c.farBudget);
        obj_mycelium_controller::measure::FarWalk far(&x, &yy, &dir, &nearBudget, &farBudget);
        double near = 0;
        {
            obj_mycelium_controller::measure::FarWalkScope armed(&far);
            near = CallNumber("myc_measure_allowed_len_from", x, yy, dir, nearBudget);
        }
        EXPECT_EQ(near, alone) << c.x << " " << c.dir << " " << c.nearBudget;
        ASSERT_TRUE(far.answered) << c.x << " " << c.dir;
        EXPECT_EQ(Number(far.length), second) << c.x << " " << c.dir << " " << c.farBudget;
    }
    // Not taken: another direction, a far budget below the near one, a fifth argument.
    const vnl::Local x(40.0), yy(y), dir(0.0), other(90.0), nearBudget(100.0), smaller(50.0);
    for (const auto& [askDir, farBudget, pierce] :
         {std::tuple{&other, &nearBudget, false}, {&dir, &smaller, false}, {&dir, &nearBudget, true}}) {
        obj_mycelium_controller::measure::FarWalk far(&x, &yy, &dir, &nearBudget, farBudget);
        double got = 0;
        {
            obj_mycelium_controller::measure::FarWalkScope armed(&far);
            got = pierce ? CallNumber("myc_measure_allowed_len_from", x, yy, *askDir, nearBudget, Bool(false))
                         : CallNumber("myc_measure_allowed_len_from", x, yy, *askDir, nearBudget);
        }
        EXPECT_FALSE(far.answered);
        EXPECT_EQ(got, CallNumber("myc_measure_allowed_len_from", x, yy, *askDir, nearBudget));
        EXPECT_EQ(obj_mycelium_controller::measure::g_FarWalk, nullptr);
    }
}

// The walk hands each segment the end the one before found clear, so that
// point is not tested again; its lengths must be those of a walk whose
// segments are tested each on its own, in every direction (where a shared end
// is or is not the same number bit for bit), through stone, soil of other
// costs and thin cave walls, piercing or not.
TEST_F(MyceliumControllerTest, MeasuredLengthsMatchAWalkOfSegmentsTestedAlone) {
    Create(true);
    const double layer = Field(World(), "layer_rows");
    vnl::Local chunk = Chunk0(layer);
    for (const auto& [col, row, code] : {std::tuple{1, 2, 2}, {2, 1, 2}, {0, 3, 2}, {2, 3, 1}, {1, 1, 1}, {3, 2, 3}})
        SetTile(chunk, col, row, code);
    SetField(*Global("balance"), "hardsoil_speed_multiplier", Num(0.5));
    const double y0 = RowY(1);
    scr_world::SetSolidCaveRectsForTests({{{150, y0 + 40, 150.5, y0 + 80}}, {{20, y0 + 100, 90, y0 + 100.5}}});
    CInstance* c = Controller();
    const double step = VarNumber("myc_sample_step");
    ASSERT_GT(step, 0);
    auto walkAlone = [&](double x, double y, double dir, double budget, bool pierce) {
        const double pen = Number(vnl::CallScript(c, c, scr_upgrades::vnl_Script_myc_soil_penetration));
        auto at = [&](double d) {
            return std::pair{x + Number(Builtin("lengthdir_x", {Num(d), Num(dir)})),
                             y + Number(Builtin("lengthdir_y", {Num(d), Num(dir)}))};
        };
        double good = 0, walked = 0;
        for (double d = step; walked < budget; d += step) {
            const auto [px, py] = at(d);
            const auto [gx, gy] = at(good);
            if (!CallNumber("myc_segment_is_playable", gx, gy, px, py, 2, Bool(pierce))) break;
            walked += step * Number(vnl::CallScript(c, c, scr_world::vnl_Script_world_travel_cost, px, py, pen));
            good = d;
        }
        return good;
    };
    int walks = 0;
    for (const double dir : {0.0, 30.0, 45.0, 90.0, 135.0, 180.0, 200.0, 270.0, 333.0}) {
        for (const auto& [x, y] : {std::pair{40.0, y0 + 10}, {130.5, y0 + 60}, {64.0, y0 + 96}, {100.25, y0 + 33.3}}) {
            for (const bool pierce : {false, true}) {
                const double want = walkAlone(x, y, dir, 120, pierce);
                EXPECT_EQ(CallNumber("myc_measure_allowed_len_from", x, y, dir, 120, Bool(pierce)), want)
                    << "from " << x << "," << y << " at " << dir << (pierce ? " piercing" : "");
                walks += want > step;
            }
        }
    }
    // The table walks far enough to share ends.
    EXPECT_GT(walks, 10);
    EXPECT_EQ(capture_.Errors(), "");
}

TEST_F(MyceliumControllerTest, ShotPrices) {
    Create(true);
    const double layer = Field(World(), "layer_rows");
    const double deep = Number(Script(scr_world::vnl_Script_world_deep_row));
    const double dense = Number(Script(scr_world::vnl_Script_world_dense_row));
    ASSERT_GT(dense, 2);
    vnl::Local chunk = Chunk0(std::max(layer, deep + 2));
    const double rate = 5.0 / 256;
    const double y = RowY(1) + 10;
    // Three samples (0, 5, 10), the last one on hard soil above the deep row.
    SetTile(chunk, 1, 1, 1);  // x 64..128
    EXPECT_NEAR(CallNumber("myc_shot_cost_for", 64 - 7, y, 0, 10), rate * 10 * (2 + 2) / 3, 1e-12);
    // The mean of the samples times the whole length, not per-sample prices.
    EXPECT_NEAR(CallNumber("myc_shot_cost_for", 64 - 7, y, 0, 12), rate * 12 * (2 + 2) / 3, 1e-12);
    EXPECT_EQ(CallNumber("myc_shot_cost_for", 10, y, 0, 0), 0);
    EXPECT_EQ(CallNumber("myc_shot_cost_for", 10, y, 0, -4), 0);
    EXPECT_EQ(CallNumber("myc_shot_food_for", 10, y, 0, 100), 0);

    // Deep soil: the first deep sample prices the shot; deep soil past the
    // last sample costs nothing.
    const double deepY = RowY(deep);
    EXPECT_EQ(CallNumber("myc_shot_food_for", 10, deepY - 10, 270, 10), 10);  // bal("deepsoil_shot_food_cost")
    EXPECT_EQ(CallNumber("myc_shot_food_for", 10, deepY - 12, 270, 14), 0);
    EXPECT_EQ(CallNumber("myc_shot_food_for", 10, deepY + 1, 270, 0), 10);
    EXPECT_EQ(CallNumber("myc_shot_food_for", 10, deepY - 10, 270, -1), 0);
    // Deep hard soil costs the deep water factor.
    EXPECT_NEAR(CallNumber("myc_shot_cost_for", 10, deepY + 1, 270, 5), rate * 5 * 5, 1e-12);
    // In rain every shot's water is free.
    SetField(*Global("weather"), "intensity", Num(1));
    EXPECT_EQ(CallNumber("myc_shot_cost_for", 64 - 5, y, 0, 10), 0);
}

class MyceliumCleanUpTest : public MyceliumControllerTest {
protected:
    game_test::HarnessOptions Options() const override { return {.graphics = true}; }
};

TEST_F(MyceliumCleanUpTest, FreesOnlyWhatExists) {
    Create(true);
    // Two growths: one with a sound and a baked buffer, one with neither.
    vnl::Local vb = Builtin("vertex_create_buffer", {});
    vnl::Local growths = Builtin("array_create", {Num(0)});
    SetVar("myc_growths", growths);
    growths = Var("myc_growths");
    vnl::Local g1 = Builtin("@@NewVNLObject@@", {});
    Builtin("array_push", {growths, g1});
    // A strand sound between its sections: no middle voice, not done.
    vnl::Local sound = Builtin("@@NewVNLObject@@", {});
    SetField(sound, "middle_voice", Num(-1));
    SetField(sound, "done", Bool(false));
    SetField(g1, "sound", sound);
    SetField(g1, "vbuf", vb);
    vnl::Local g2 = Builtin("@@NewVNLObject@@", {});
    Builtin("array_push", {growths, g2});
    SetField(g2, "vbuf", Num(-1));
    vnl::Local surface = Builtin("surface_create", {Num(8), Num(8)});
    SetVar("myc_glow_blur", surface);

    game_test::BuiltinRecorder recorder({"vertex_delete_buffer", "surface_free", "window_set_cursor"});
    Builtin("instance_destroy", {vnl::Local(Var("id"))});
    EXPECT_EQ(recorder.Names(), (std::vector<std::string>{"window_set_cursor", "vertex_delete_buffer", "surface_free"}));
    ASSERT_EQ(recorder.Calls().size(), 3u);
    EXPECT_EQ(recorder.Calls()[0].numbers, std::vector<double>{0});
    EXPECT_EQ(Field(sound, "done"), 1) << "the growth's sound was stopped";
    EXPECT_EQ(Field(g1, "vbuf"), -1);
}

}  // namespace
namespace {
// Without a window or surfaces, and with nothing to free, Clean Up ends quietly.
TEST_F(MyceliumControllerTest, CleanUpWithNothingToFree) {
    Create(true);
    game_test::BuiltinRecorder recorder({"vertex_delete_buffer", "surface_free"});
    Builtin("instance_destroy", {vnl::Local(Var("id"))});
    EXPECT_TRUE(recorder.Calls().empty());
    EXPECT_EQ(Controller(), nullptr);
    EXPECT_EQ(capture_.Errors(), "");
}
}  // namespace
