// The worms' fixture: the game, life and mycelium controller objects in a
// room, a tile grid standing in for the world (soft soil unless a test says
// otherwise), a scripted strand hit and the real rasteriser behind a spy.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "game/obj_mycelium_controller/obj_mycelium_controller.h"
#include "game/obj_mycelium_controller/obj_mycelium_controller_hooks.h"
#include "game/scr_life/scr_life.h"
#include "game/scr_life/scr_life_leaves.h"
#include "game/scr_life/scr_life_worms.h"
#include "runner/Code/RefCountedArray.h"
#include "runner/Run/FrameTick.h"
#include "tests/game/GameHarness.h"

namespace worms_test {

using game_test::GameHarness;
using game_test::Text;
namespace life = scr_life;
namespace myc = obj_mycelium_controller;

// The controller's object index also serves as the instance target in SetCtrl, so it has to match
// the object placed in SetUp.
constexpr int kObjGame = 1, kObjLife = 3, kObjController = 4;
// The rest spacing of the body points with the default tuning.
constexpr double kSeg = 32.0 / 11;

// What the strand search answers and was asked; the path last rasterised.
struct HitSpy {
    // By default the search reports no strand; a test sets these fields before the call that
    // should find one.
    bool hit = false;
    double x = 0, y = 0;
    // One entry per call, holding that call's arguments as numbers in the order given.
    std::vector<std::vector<double>> asked;
};
// These are globals because the spies are static functions without access to the fixture object;
// SetUp resets them, so nothing leaks from one test to the next.
inline HitSpy g_hit;
inline std::vector<std::pair<double, double>> g_path;
// The tile grid: a function of the position, and the lookups made.
inline std::function<double(double, double)> g_tile;
// Water has its own lookup beside the tile code: the cell test rejects tile code 3, while trail
// points ask this function at their corners.
inline std::function<bool(double, double)> g_water;
// Counted in the callback SetUp installs, not in g_tile, so a test can swap g_tile and still have
// its lookups counted.
inline int g_tileLookups = 0;

class WormsTest : public game_test::GameTest {
protected:
    // Stands in for the controller's strand search: it logs the arguments, then answers a struct
    // built from g_hit. Arguments are read as reals, so a non-numeric one would not be recorded
    // faithfully.
    static RValue& SpyHit(CInstance*, CInstance*, RValue& result, int32_t argc, RValue** args) {
        std::vector<double> a;
        for (int32_t i = 0; i < argc; ++i) a.push_back(RValue_AsReal(args[i]));
        g_hit.asked.push_back(a);
        vnl::Local r = Struct();
        Set(r, "hit", vnl::Local(vnl::Bool(g_hit.hit)));
        Set(r, "x", vnl::Local(g_hit.x));
        Set(r, "y", vnl::Local(g_hit.y));
        result = r;
        return result;
    }
    // Copies the path's points into g_path before handing the call to the real script, so a test
    // sees the input as it was passed. The first argument must be an array of structs that have x
    // and y.
    static RValue& SpyRasterize(CInstance* self, CInstance* other, RValue& result, int32_t argc, RValue** args) {
        // Only the latest path is kept; an earlier call's points are dropped here.
        g_path.clear();
        const RValue& p = *args[0];
        for (int i = 0; i < p.pRefArray->length; ++i) {
            const RValue& pt = p.pRefArray->items[i];
            g_path.push_back({RValue_AsReal(pt.pObj->FindVariable("x")), RValue_AsReal(pt.pObj->FindVariable("y"))});
        }
        // The real script gets exactly two arguments: the path and the caller's second one, or
        // 2.56 when the caller passed the path alone.
        result = vnl::CallScript(self, other, myc::vnl_Script_myc_rasterize_branch, vnl::Local(*args[0]),
                                 vnl::Local(argc > 1 ? *args[1] : RValue{{2.56}, 0, VALUE_NUMBER}));
        return result;
    }
    void SetUp() override {
        GameTest::SetUp();
        life::ResetLifeForTests();
        g_hit = HitSpy{};
        g_path.clear();
        g_tile = [](double, double) { return 0.0; };
        g_water = [](double, double) { return false; };
        g_tileLookups = 0;
        // The callbacks read g_tile and g_water at each call, so a test may replace either one
        // midway without installing the world again.
        life::worms::SetWorldForTests(
            [](double x, double y) {
                ++g_tileLookups;
                return g_tile(x, y);
            },
            [](double x, double y) { return g_water(x, y); });
        game_ = std::make_unique<GameHarness>(
            std::vector<game_test::Placed>{{kObjGame}, {kObjLife}, {kObjController, 0, 480}},
            game_test::HarnessOptions{.graphics = true});
        ASSERT_TRUE(game_->Load()) << capture_.Errors();
        for (const char* flag : {"menu_open", "debug_open", "pause_open", "logo_open", "intro_active", "title_open"})
            SetGlobal(flag, vnl::Local(vnl::Bool(false)));
        // Camera -1 means the view has none, which makes the visible area the fixed 0, 0, 1920,
        // 1080 that the spawn tests count on.
        Builtin("view_set_camera", {vnl::Local(0.0), vnl::Local(-1.0)});
        Call(life::vnl_Script_life_init);
        Rain(false);
        // The spies replace methods on the live controller instance, so this has to come after
        // Load has created it.
        SetCtrl("myc_get_mycelium_hit", vnl::Method(Self(), SpyHit));
        SetCtrl("myc_rasterize_branch", vnl::Method(Self(), SpyRasterize));
        myc::hook::ResetForTests();
    }
    void TearDown() override {
        g_FrameTiming.fpsValue = 0;
        life::worms::SetWorldForTests(nullptr, nullptr);
        myc::hook::ResetForTests();
        life::ResetLifeForTests();
        // The game goes before the log is checked, so an error printed while it shuts down fails
        // the test too.
        game_.reset();
        EXPECT_EQ(capture_.Errors().find("ERROR"), std::string::npos) << capture_.Errors();
        GameTest::TearDown();
    }

    template <class... A>
    static vnl::Local Call(CompiledScriptFn fn, A&&... a) {
        return vnl::CallScript(Self(), Self(), fn, std::forward<A>(a)...);
    }
    template <class... A>
    static double CallN(CompiledScriptFn fn, A&&... a) {
        return Real(Call(fn, std::forward<A>(a)...));
    }
    static double Real(const vnl::Local& v) { return RValue_AsReal(&v); }
    static void SetGlobal(const char* name, const vnl::Local& v) { Builtin("variable_global_set", {Text(name), v}); }
    static void SetCtrl(const char* name, const vnl::Local& v) {
        Builtin("variable_instance_set", {vnl::Local(double(kObjController)), Text(name), v});
    }
    // A missing global comes back as undefined. GN makes no such check and needs the global to
    // exist.
    static vnl::Local G(const char* name) {
        const RValue* v = Global(name);
        return v != nullptr ? vnl::Local(*v) : vnl::Local();
    }
    static double GN(const char* name) { return RValue_AsReal(Global(name)); }
    static void Set(const RValue& s, const char* name, const vnl::Local& v) {
        Builtin("variable_struct_set", {s, Text(name), v});
    }
    static void SetN(const RValue& s, const char* name, double v) { Set(s, name, vnl::Local(v)); }
    // A missing field or a value that is not a struct gives NaN, which equals nothing, so a
    // comparison fails instead of passing as 0.
    static double F(const RValue& s, const char* name) {
        const RValue* v = RValue_Kind(&s) == VALUE_OBJECT ? s.pObj->FindVariable(name) : nullptr;
        return v != nullptr ? RValue_AsReal(v) : std::nan("");
    }
    static vnl::Local M(const RValue& s, const char* name) {
        const RValue* v = RValue_Kind(&s) == VALUE_OBJECT ? s.pObj->FindVariable(name) : nullptr;
        return v != nullptr ? vnl::Local(*v) : vnl::Local();
    }
    static int Kind(const vnl::Local& v) { return RValue_Kind(&v); }
    // The -1 for anything but an array keeps a missing list apart from an empty one, which gives
    // 0.
    static int Len(const RValue& a) { return RValue_Kind(&a) == VALUE_ARRAY ? a.pRefArray->length : -1; }
    // The index is not checked; it must be from 0 to Len - 1.
    static vnl::Local At(const RValue& a, int i) { return vnl::Local(a.pRefArray->items[i]); }
    static vnl::Local Struct() { return Builtin("@@NewVNLObject@@", {}); }
    static vnl::Local Array() { return Builtin("array_create", {vnl::Local(0.0)}); }
    static void Push(const RValue& a, const vnl::Local& v) { Builtin("array_push", {a, v}); }
    // Structs are held by reference, so writing through the Local from G changes the game's own
    // table; Vis and Level rely on the same.
    static void Bal(const char* key, double v) { Set(G("balance"), key, vnl::Local(v)); }
    static void Vis(const char* key, double v) { Set(G("visual"), key, vnl::Local(v)); }
    static void Level(const char* id, double level) { Set(G("upgrade_levels"), id, vnl::Local(level)); }
    // Creates the weather struct if the game has none yet, so it can be called at any point after
    // Load.
    static void Rain(bool on) {
        vnl::Local w = G("weather");
        if (RValue_Kind(&w) != VALUE_OBJECT) {
            w = Struct();
            SetGlobal("weather", w);
        }
        SetN(w, "intensity", on ? 1 : 0);
    }
    static vnl::Local Pt(double x, double y) {
        vnl::Local p = Struct();
        SetN(p, "x", x);
        SetN(p, "y", y);
        return p;
    }
    // A worm through worm_add (appended to worms).
    static vnl::Local AddWorm(double x, double y, double dir) { return Call(life::vnl_Script_worm_add, x, y, dir); }
    static vnl::Local Body(const RValue& w) { return M(w, "body"); }
    // Point 0 is the head and the last point is the tail.
    static std::pair<double, double> P(const RValue& w, int i) {
        const vnl::Local p = At(Body(w), i);
        return {F(p, "x"), F(p, "y")};
    }
    // Moves the point inside the worm itself, since At returns a reference to the same struct.
    static void Place(const RValue& w, int i, double x, double y) {
        const vnl::Local p = At(Body(w), i);
        SetN(p, "x", x);
        SetN(p, "y", y);
    }
    // A cell list of n cells of side w at (x + i, y).
    static vnl::Local Cells(int n, double x = 0, double y = 0, double w = 2) {
        // The step is 1 whatever the side: Cells(3, 10, 5) puts cells at x 10, 11 and 12, each 2
        // wide, so neighbours overlap.
        vnl::Local a = Array();
        for (int i = 0; i < n; ++i) {
            vnl::Local c = Struct();
            SetN(c, "x", x + i);
            SetN(c, "y", y);
            SetN(c, "w", w);
            Push(a, c);
        }
        return a;
    }

    // Declared ahead of game_, so it is destroyed after it and outlasts the game's output.
    wad_test::ConsoleCapture capture_;
    std::unique_ptr<GameHarness> game_;
};

// Every random draw answers `value` while it lives (random_range its
// lower bound plus value x the span, random and irandom value x their
// argument, choose its first argument), and the draws are named in order.
struct FixedRandom {
    // The default of 0.5 makes a symmetric range answer its middle: random_range(-0.35, 0.35)
    // gives 0, which removes heading jitter. With 0.95, random(360) gives 342 and irandom(10)
    // gives floor(9.5) = 9. The handler captures this, so the object must stay where it was built.
    explicit FixedRandom(double value = 0.5)
        : script({"random", "random_range", "irandom", "choose"},
                 [this, value](const std::string& name, int32_t argc, RValue* args, RValue& result) {
                     draws.push_back(name);
                     if (name == "choose") {
                         result = args[0];
                         return true;
                     }
                     if (name == "random_range") {
                         const double a = RValue_AsReal(&args[0]), b = RValue_AsReal(&args[1]);
                         RValue_FromReal(&result, a + (b - a) * value);
                         return true;
                     }
                     // Without an argument the span is 1, so the answer is the value itself.
                     const double hi = argc > 0 ? RValue_AsReal(&args[0]) : 1;
                     RValue_FromReal(&result, name == "irandom" ? std::floor(hi * value) : hi * value);
                     return true;
                 }) {}
    // Must stay ahead of script: the handler appends here, so the list has to exist before the
    // script is installed and until it is gone.
    std::vector<std::string> draws;
    game_test::BuiltinScript script;
};

}  // namespace worms_test
