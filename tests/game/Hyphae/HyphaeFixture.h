// The fixture of the shot hyphae's tests: the mycelium controller in a
// fixture room with the world stand-ins, and helpers to reach its variables
// and methods and to build strands.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "game/obj_mycelium_controller/myc_growth.h"
#include "game/obj_mycelium_controller/obj_mycelium_controller_standins.h"
#include "game/scr_world/scr_world.h"
#include "runner/Code/RefString.h"
#include "tests/game/GameHarness.h"
#include <fstream>

namespace hyphae_test {

using game_test::GameHarness;
using game_test::Text;
namespace strands = obj_mycelium_controller::strands;
namespace growth = obj_mycelium_controller::growth;
namespace si = obj_mycelium_controller::standins;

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

class HyphaeTest : public game_test::GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        si::ResetForTests();
        scr_world::ResetForTests();
        Load({{kObjGame}, {kObjHud}, {kObjController, 0, 480}});
    }
    void Load(std::vector<game_test::Placed> room, game_test::HarnessOptions options = {}) {
        game.reset();
        game = std::make_unique<GameHarness>(std::move(room), options);
        ASSERT_TRUE(game->Load()) << capture.Errors();
        for (const char* flag : {"intro_active", "title_open", "logo_open", "menu_open", "pause_open", "debug_open"})
            SetGlobal(flag, vnl::Local(false));
        ASSERT_NE(Ctrl(), nullptr);
        // No save slot is being named.
        Builtin("variable_instance_set", kObjHud, Text("hud_slot_naming"), -1);
    }
    void TearDown() override {
        EXPECT_EQ(capture.Errors().find("ERROR"), std::string::npos) << capture.Errors();
        game.reset();
        si::ResetForTests();
        scr_world::ResetForTests();
        GameTest::TearDown();
    }

    CInstance* Self() { return reinterpret_cast<CInstance*>(g_GlobalObject); }
    template <class... A>
    vnl::Local Builtin(const char* name, A&&... a) {
        QXCFunctionRef ref{name, -1};
        EXPECT_TRUE(Function_Find(name, &ref.index)) << name;
        return vnl::CallBuiltin(Self(), Self(), ref, std::forward<A>(a)...);
    }
    CInstance* Ctrl() {
        CInstance* s = Self();
        CInstance* o = Self();
        CInstance* found = nullptr;
        vnl::Local target = kObjController;
        for (vnl::WithLoop w(&s, &o, target); w.Visit();) found = s;
        return found;
    }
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
        return vnl::CallScript(Ctrl(), Ctrl(), strands::vnl_Script_myc_rasterize_branch, pts, width);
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
};

}  // namespace hyphae_test
