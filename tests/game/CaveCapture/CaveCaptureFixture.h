// The fixture of the cave capture tests: the game loaded with its tables, a
// world whose cave list holds only the caves a test adds, the six capture
// globals as game_init makes them, and hand-made masks of a small art size
// (the 44 x 44 icon sprite 6 stands in for the cave art).
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "game/obj_mycelium_controller/obj_mycelium_controller_hooks.h"
#include "game/scr_locale/scr_locale.h"
#include "game/scr_world/scr_world_capture.h"
#include "game/scr_world/scr_world_caves.h"
#include "tests/game/Stones/StoneGenFixture.h"
#include "tests/support/FrameHarness.h"

namespace cave_capture_test {

using game_test::Text;
using Pts = std::vector<std::array<double, 2>>;

// Where the tests put their caves.
inline constexpr double kX = 1000, kY = 2000;

struct BranchSpec {
    double at;
    Pts points;
    double delay = -1;  // below 0: no delay member
};

class CaptureTest : public stone_gen_test::StoneGenTest {
protected:
    static constexpr int kArt = 6;

    void SetUp() override {
        StoneGenTest::SetUp();
        if (HasFatalFailure()) return;
        Script(scr_locale::vnl_Script_locale_init);
        Tune("caves_enabled", 0);
        ResetSpies();
        // The world's cached list, emptied: it holds only the caves a test adds.
        caves_ = Script(scr_world::vnl_Script_world_cave_rects);
        Builtin("array_resize", {caves_, Num(0)});
        const vnl::Local again = Script(scr_world::vnl_Script_world_cave_rects);
        ASSERT_EQ(Length(&again), 0);
        for (const char* g : {"cave_taken", "cave_perks", "cave_flash", "cave_wrap"}) SetG(g, Struct());
        SetG("cave_popups", EmptyArray());
        SetG("cave_burst_pending", Bool(false));
        SetG("cave_masks", Struct());
        W = R(Builtin("sprite_get_width", {Num(kArt)}));
        H = R(Builtin("sprite_get_height", {Num(kArt)}));
        ASSERT_GE(W, 40);
        ASSERT_GE(H, 40);
    }
    void TearDown() override {
        ResetSpies();
        StoneGenTest::TearDown();
    }
    static void ResetSpies() {
        scr_world::SetSolidCaveRectsForTests({});
        scr_world::SetCaveHudHookForTests(nullptr);
        obj_mycelium_controller::hook::ResetForTests();
    }

    static double R(const RValue& v) { return RValue_AsReal(&v); }
    static bool B(const RValue& v) { return RValue_AsBool(&v); }
    static std::string Str(const RValue& s, const char* key) {
        const RValue* v = Member(s, key);
        return v != nullptr && RValue_Kind(v) == VALUE_STRING ? RValue_StringText(v) : "?";
    }
    static std::string S(const RValue& v) { return RValue_Kind(&v) == VALUE_STRING ? RValue_StringText(&v) : "?"; }
    void SetG(const char* name, const RValue& v) {
        Text n(name);
        Builtin("variable_global_set", {n, v});
    }
    const RValue& G(const char* name) { return *Global(name); }
    vnl::Local Pair(double x, double y) {
        vnl::Local p = Builtin("array_create", {Num(0)});
        Builtin("array_push", {p, Num(x)});
        Builtin("array_push", {p, Num(y)});
        return p;
    }
    vnl::Local PointList(const Pts& pts) {
        vnl::Local a = EmptyArray();
        for (const auto& p : pts) Builtin("array_push", {a, Pair(p[0], p[1])});
        return a;
    }
    // A kind record like a CaveDef, its art and icon the icon sprite.
    vnl::Local Def(const char* id) {
        vnl::Local d = Struct();
        Text t(id);
        Set(d, "id", t);
        Set(d, "sprite", Num(kArt));
        Set(d, "hud", Num(kArt));
        Set(d, "left", Num(0));
        Set(d, "w", Num(W));
        return d;
    }
    // A cave appended to the world's list: its box is the art at scale k.
    vnl::Local AddCave(const char* id, const char* kind, double x1, double y1, double k = 1) {
        vnl::Local c = Struct();
        Text t(id);
        Set(c, "id", t);
        Set(c, "def", Def(kind));
        Set(c, "k", Num(k));
        Set(c, "x1", Num(x1));
        Set(c, "y1", Num(y1));
        Set(c, "x2", Num(x1 + W * k));
        Set(c, "y2", Num(y1 + H * k));
        Builtin("array_push", {caves_, c});
        return vnl::Local(At(&caves_, Length(&caves_) - 1));
    }
    // The mask of a kind: wall where solid(x, y), with its strands.
    void SetMask(const char* kind, const std::function<bool(int, int)>& solid, const Pts& outline = {},
                 const std::vector<BranchSpec>& branches = {}, const std::vector<Pts>& stems = {}) {
        const int w = int(W), h = int(H);
        vnl::Local buf = Builtin("buffer_create", {Num(w * h * 4), Num(0), Num(1)});
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (solid(x, y)) Builtin("buffer_poke", {buf, Num((y * w + x) * 4 + 3), Num(1), Num(255)});
        vnl::Local m = Struct();
        Set(m, "buffer", buf);
        Set(m, "w", Num(w));
        Set(m, "h", Num(h));
        Set(m, "outline", PointList(outline));
        vnl::Local brs = EmptyArray();
        for (const BranchSpec& b : branches) {
            vnl::Local br = Struct();
            Set(br, "at", Num(b.at));
            Set(br, "points", PointList(b.points));
            if (b.delay >= 0) Set(br, "delay", Num(b.delay));
            Builtin("array_push", {brs, br});
        }
        Set(m, "branches", brs);
        vnl::Local sts = EmptyArray();
        for (const Pts& s : stems) Builtin("array_push", {sts, PointList(s)});
        Set(m, "stems", sts);
        Set(G("cave_masks"), kind, m);
    }
    void Take(const RValue& cave) { Script(scr_world::vnl_Script_cave_take, cave); }
    void Take(const RValue& cave, double x, double y) { Script(scr_world::vnl_Script_cave_take, cave, x, y); }
    bool Taken(const char* id) {
        const RValue* v = Member(G("cave_taken"), id);
        return v != nullptr && RValue_Kind(v) == VALUE_BOOL && RValue_AsBool(v);
    }
    bool Perk(const char* kind) {
        Text t(kind);
        return B(Script(scr_world::vnl_Script_perk_has, t));
    }
    // The capture time recorded for the cave.
    double Born(const char* id) { return Number(*Member(G("cave_wrap"), id), "born"); }
    // Moves the engine clock on by ms milliseconds.
    static void Wait(double ms) { FrameHarness::Advance(int64_t(ms * 1000)); }

    vnl::Local caves_;
    double W = 0, H = 0;
};

}  // namespace cave_capture_test
