// The fixture of the shot hyphae's tests: the mycelium controller in a
// fixture room on a fixture world (hand-made chunks of soft soil down past
// the deep row; stone through the world code's call spy, water tiles and
// food laid in the chunks), spies bound as the controller's myc_harvest_at
// and myc_add_knot, and helpers to reach its variables and methods and to
// build strands.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "game/obj_mycelium_controller/myc_growth.h"
#include "game/obj_mycelium_controller/obj_mycelium_controller.h"
#include "game/obj_mycelium_controller/obj_mycelium_controller_hooks.h"
#include "game/scr_game/scr_game_progression.h"
#include "game/scr_life/scr_life.h"
#include "game/scr_world/scr_world.h"
#include "game/scr_world/scr_world_chunks.h"
#include "runner/Code/RefString.h"
#include "tests/game/GameHarness.h"
#include "tests/game/PlayerInput.h"
#include <fstream>

namespace hyphae_test {

using game_test::GameHarness;
using game_test::Text;
namespace hyphae = obj_mycelium_controller::hyphae;
namespace si = obj_mycelium_controller::hook;

constexpr int kObjGame = 1;
constexpr int kObjHud = 2;
constexpr int kObjController = 4;
constexpr int kMouseLeft = 1, kMouseRight = 2;

struct CellT {
    double x, y, w;
    bool operator==(const CellT&) const = default;
};
inline std::ostream& operator<<(std::ostream& o, const CellT& c) { return o << "(" << c.x << "," << c.y << "," << c.w << ")"; }

using game_test::FrameInput;
using Pos = std::optional<std::pair<int, int>>;
// One frame's input: the mouse (when moved), buttons pressed and released.
inline FrameInput In(Pos mouse, std::vector<int> press = {}, std::vector<int> release = {}) {
    FrameInput in;
    in.mouse = mouse;
    in.press = std::move(press);
    in.release = std::move(release);
    return in;
}
inline FrameInput Key(std::vector<int> down, std::vector<int> up) {
    FrameInput in;
    in.keysDown = std::move(down);
    in.keysUp = std::move(up);
    return in;
}

// What the spies bound as the controller's methods saw: (x, y) of each call.
struct MethodCalls {
    std::vector<std::pair<double, double>> harvests, knotsTried;
};
inline MethodCalls*& SpiedCalls() {
    static MethodCalls* calls = nullptr;
    return calls;
}
inline RValue& SpyHarvestAt(CInstance* self, CInstance* other, RValue& result, int32_t argc, RValue** args) {
    if (SpiedCalls() != nullptr && argc >= 2) SpiedCalls()->harvests.emplace_back(RValue_AsReal(args[0]), RValue_AsReal(args[1]));
    return obj_mycelium_controller::vnl_Script_myc_harvest_at(self, other, result, argc, args);
}
inline RValue& SpyAddKnot(CInstance* self, CInstance* other, RValue& result, int32_t argc, RValue** args) {
    if (SpiedCalls() != nullptr && argc >= 2) SpiedCalls()->knotsTried.emplace_back(RValue_AsReal(args[0]), RValue_AsReal(args[1]));
    return obj_mycelium_controller::vnl_Script_myc_add_knot(self, other, result, argc, args);
}

class HyphaeTest : public game_test::GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        Load(Room());
    }
    // The fixture room: the game and the controller. No HUD unless a test's
    // room has one: its Begin Step would set ui_capture_mouse and clear
    // right_click_used each frame.
    virtual std::vector<game_test::Placed> Room() const { return {{kObjGame}, {kObjController, 0, 480}}; }
    // The room loaded, the flags that block the UI cleared, the fixture world
    // laid and the spies in place.
    void Load(std::vector<game_test::Placed> room, game_test::HarnessOptions options = {}) {
        Unload();
        game = std::make_unique<GameHarness>(std::move(room), options);
        ASSERT_TRUE(game->Load()) << capture.Errors();
        // The world's cached rows are this game's.
        scr_world::ResetForTests();
        for (const char* flag : {"intro_active", "title_open", "logo_open", "menu_open", "pause_open", "debug_open"})
            SetGlobal(flag, vnl::Local(false));
        ASSERT_NE(Ctrl(), nullptr);
        LayWorld();
        scr_world::SetCallSpyForTests([this](const char* name, int32_t argc, RValue** args, RValue& r) {
            if (std::string(name) != "world_cave_solid_any" || argc < 2 || !stone) return false;
            r = vnl::Local(vnl::Bool(stone(RValue_AsReal(args[0]), RValue_AsReal(args[1]))));
            return true;
        });
        scr_game::SetTutorialEventHookForTests([this](const std::string& name, double, double) { events.push_back(name); });
        SpiedCalls() = &calls;
        SetVar("myc_harvest_at", vnl::Method(Ctrl(), SpyHarvestAt));
        SetVar("myc_add_knot", vnl::Method(Ctrl(), SpyAddKnot));
    }
    void TearDown() override {
        EXPECT_EQ(capture.Errors().find("ERROR"), std::string::npos) << capture.Errors();
        Unload();
        GameTest::TearDown();
    }
    // The spies and hooks removed, the world's cached rows forgotten (while
    // the game they belong to is still loaded), the game freed.
    void Unload() {
        scr_world::SetCallSpyForTests({});
        scr_game::SetTutorialEventHookForTests(nullptr);
        SpiedCalls() = nullptr;
        si::ResetForTests();
        if (game != nullptr) scr_world::ResetForTests();
        game.reset();
    }

    // --- the fixture world ---------------------------------------------------------------
    const RValue& World() { return *Global("world"); }
    double WorldNum(const char* k) { return Num(vnl::Local(World()), k); }
    // Chunks -2 .. 4 of soft soil (every tile 0, no food, lakes or stones),
    // down past the deep row, in place of whatever the game made; no water
    // source connected.
    void LayWorld() {
        const double layer = WorldNum("layer_rows"), cols = WorldNum("cols");
        const double deepRow = vnl::Real(vnl::CallScript(Self(), Self(), scr_world::vnl_Script_world_deep_row));
        const double rows = std::ceil((deepRow + 8) / layer) * layer;
        vnl::Local chunks = Struct();
        Put(vnl::Local(World()), "chunks", chunks);
        for (int cx = -2; cx <= 4; ++cx) {
            vnl::Local c = Struct();
            Put(c, "cx", cx);
            Put(c, "rows", rows);
            for (const char* list : {"tiles", "amount", "connected"}) Put(c, list, Builtin("array_create", rows * cols, 0));
            for (const char* list : {"foods", "bones", "stones", "lakes", "stone_cells"}) Put(c, list, Arr());
            Put(c, "stone_map", Struct());
            Put(chunks, ("c" + std::to_string(cx)).c_str(), c);
        }
        SetGlobal("water_sources", Arr());
        SetGlobal("water_infinite", vnl::Local(false));
    }
    // The fixture chunk holding world x.
    vnl::Local ChunkAt(double x) {
        const double cx = std::floor(x / WorldNum("chunk_w"));
        return Get(Get(vnl::Local(World()), "chunks"), ("c" + std::to_string(int(cx))).c_str());
    }
    // The tile holding (x, y) set to code (3 water, with amount).
    void SetTileAt(double x, double y, double code, double amount = 0) {
        const double tile = WorldNum("tile");
        vnl::CallScript(Self(), Self(), scr_world::vnl_Script_world_chunk_set, ChunkAt(x), std::floor(x / tile),
                        std::floor((y - WorldNum("surface_y")) / tile), code, amount);
    }
    // A food item of kind (values 1, 3, 5) at (x, y).
    void AddFood(double x, double y, double kind) {
        vnl::Local f = Struct();
        Put(f, "x", x), Put(f, "y", y), Put(f, "kind", kind), Put(f, "collected", vnl::Local(false));
        Builtin("array_push", Get(ChunkAt(x), "foods"), f);
    }
    double FoodValue(double kind) {
        return vnl::Real(vnl::CallScript(Self(), Self(), scr_world::vnl_Script_world_food_value, kind));
    }
    double WaterTotal() { return vnl::Real(vnl::CallScript(Self(), Self(), scr_world::vnl_Script_water_total)); }
    // An upgrade owned (level 1) or a cave perk owned or lost.
    void Own(const char* upgrade) { Put(vnl::Local(*Global("upgrade_levels")), upgrade, 1); }
    void Perk(const char* kind, bool owned) { Put(vnl::Local(*Global("cave_perks")), kind, vnl::Local(vnl::Bool(owned))); }

    CInstance* Self() { return reinterpret_cast<CInstance*>(g_GlobalObject); }
    template <class... A>
    vnl::Local Builtin(const char* name, A&&... a) {
        QXCFunctionRef ref{name, -1};
        EXPECT_TRUE(Function_Find(name, &ref.index)) << name;
        return vnl::CallBuiltin(Self(), Self(), ref, std::forward<A>(a)...);
    }
    CInstance* Ctrl() { return player_input::Find(kObjController); }
    // The controller named by its object index (its one instance).
    vnl::Local CtrlId() { return vnl::Local(double(kObjController)); }
    vnl::Local Var(const char* name) { return Builtin("variable_instance_get", CtrlId(), Text(name)); }
    void SetVar(const char* name, const vnl::Local& v) { Builtin("variable_instance_set", CtrlId(), Text(name), v); }
    double VarNum(const char* name) { return vnl::Real(Var(name)); }
    template <class... A>
    vnl::Local M(const char* method, A&&... a) {
        return vnl::CallMethod(Ctrl(), Ctrl(), Var(method), std::forward<A>(a)...);
    }
    void SetGlobal(const char* name, const vnl::Local& v) { Builtin("variable_global_set", Text(name), v); }
    double GlobalNum(const char* name) {
        const RValue* v = Global(name);
        return v != nullptr ? RValue_AsReal(v) : -1e300;
    }
    void SetTuning(const char* table, const char* key, double v) {
        Builtin("variable_struct_set", *Global(table), Text(key), vnl::Local(v));
    }
    vnl::Local Struct() { return Builtin("@@NewVNLObject@@"); }
    vnl::Local Arr() { return Builtin("array_create", 0); }
    int Len(const vnl::Local& a) { return vnl::Truth(Builtin("is_array", a)) ? int(vnl::Real(Builtin("array_length", a))) : -1; }
    vnl::Local At(const vnl::Local& a, int i) { return vnl::Item(a, i); }
    vnl::Local Get(const vnl::Local& s, const char* k) { return Builtin("variable_struct_get", s, Text(k)); }
    double Num(const vnl::Local& s, const char* k) { return vnl::Real(Get(s, k)); }
    bool Has(const vnl::Local& s, const char* k) { return vnl::Truth(Builtin("variable_struct_exists", s, Text(k))); }
    void Put(const vnl::Local& s, const char* k, const vnl::Local& v) { Builtin("variable_struct_set", s, Text(k), v); }
    vnl::Local Points(const std::vector<std::pair<double, double>>& pts) {
        vnl::Local a = Arr();
        for (auto [x, y] : pts) {
            vnl::Local p = Struct();
            Put(p, "x", x);
            Put(p, "y", y);
            Builtin("array_push", a, p);
        }
        return a;
    }
    std::vector<std::pair<double, double>> PointList(const vnl::Local& pts) {
        std::vector<std::pair<double, double>> out;
        for (int i = 0; i < Len(pts); ++i) out.emplace_back(Num(At(pts, i), "x"), Num(At(pts, i), "y"));
        return out;
    }
    std::vector<CellT> Cells(const vnl::Local& cells) {
        std::vector<CellT> out;
        for (int i = 0; i < Len(cells); ++i) out.push_back({Num(At(cells, i), "x"), Num(At(cells, i), "y"), Num(At(cells, i), "w")});
        return out;
    }
    vnl::Local Rasterize(const vnl::Local& pts, double width) {
        return vnl::CallScript(Ctrl(), Ctrl(), hyphae::vnl_Script_myc_rasterize_branch, pts, width);
    }
    // A growth of one branch through the points, put in the controller's
    // lists as growth creation does (duration 96, finish age 98).
    vnl::Local OneBranchGrowth(const std::vector<std::pair<double, double>>& pts, bool budding = false) {
        vnl::Local b = M("myc_build_branch", Points(pts), 0, 2.0);
        vnl::Local g = Struct();
        Put(g, "age", 0);
        Put(g, "duration", 96);
        Put(g, "finish_age", 98);
        vnl::Local branches = Arr();
        Builtin("array_push", branches, b);
        Put(g, "branches", branches);
        Put(g, "scanned_length", 0);
        Put(g, "finished", vnl::Local(false));
        Put(g, "budding", vnl::Local(budding));
        Put(g, "vbuf", -1);
        // The growth's box is its one branch's, as the growth builder sets it.
        for (const char* k : {"bx1", "by1", "bx2", "by2"}) Put(g, k, Num(b, k));
        Builtin("array_push", Var("myc_growths"), g);
        Builtin("array_push", Var("myc_active"), g);
        return g;
    }
    // One frame of the step's ageing and the scan, without the input part.
    void AgeAndScan(const vnl::Local& g) {
        Put(g, "age", Num(g, "age") + 1);
        M("myc_scan_growths");
    }
    double Dist(std::pair<double, double> a, std::pair<double, double> b) {
        return vnl::Real(Builtin("point_distance", a.first, a.second, b.first, b.second));
    }
    void Seed(double s) { Builtin("random_set_seed", s); }
    // A point in a mushroom's hit box, 2 px below its top edge on its x.
    Pos InHitBox(const vnl::Local& m) {
        vnl::Local box = vnl::CallScript(Self(), Self(), scr_life::vnl_Script_mushroom_hit_box, m);
        return std::pair<int, int>{int(std::lround(Num(m, "x"))), int(std::ceil(Num(box, "y1"))) + 2};
    }
    // The centre of a button rectangle (GUI pixels, the window's here).
    Pos Centre(const vnl::Local& r) {
        return std::pair<int, int>{int((Num(r, "x1") + Num(r, "x2")) / 2), int((Num(r, "y1") + Num(r, "y2")) / 2)};
    }
    // Releases that free every pointer record a held button of an earlier
    // test left active (the window's pointer table outlives the harness), so
    // this test's presses land on device 0.
    void FreePointers() {
        for (int i = 0; i < 10; ++i) Frame(In(std::nullopt, {}, {kMouseLeft}));
    }
    // A drag held over two frames, then released. Unexplained: in the second
    // and later harness of a process the first such drag reads the button
    // released on its second frame (see the report); the step tests that
    // drag begin with this one so that theirs are not the first.
    void WarmUp(int x, int y) {
        Frame(In(Pos{{x, y}}, {kMouseLeft}));
        Frame(In(Pos{{x, y + 20}}));
        Frame(In(Pos{{x, y + 21}}));
        Frame(In(std::nullopt, {}, {kMouseLeft}));
    }
    void Frame(FrameInput in = {}) {
        game->Input(in);
        game->Step(1);
    }

    wad_test::ConsoleCapture capture;
    std::unique_ptr<GameHarness> game;
    // Stone where this answers true (none when empty), the tutorial events
    // raised, and what the spies saw.
    std::function<bool(double x, double y)> stone;
    std::vector<std::string> events;
    MethodCalls calls;
};

}  // namespace hyphae_test
