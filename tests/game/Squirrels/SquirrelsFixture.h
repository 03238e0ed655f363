// The squirrels' and the intro's fixture: the game, forest controller and
// life objects in a fixture room with graphics; the forest controller's
// chunks answered from hand-built records (no decoration randomness) and
// counted; small sprites made from pixel rules; the records built and read
// by name.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "game/scr_life/scr_life.h"
#include "game/scr_life/scr_life_squirrels.h"
#include "runner/Code/RefString.h"
#include "runner/Function/Function.h"
#include "tests/game/GameHarness.h"

namespace squirrels_test {

namespace life = scr_life;
using game_test::GameHarness;
using game_test::Text;

constexpr int kObjForest = 0, kObjGame = 1, kObjLife = 3, kObjMycelium = 4;

// The chunk requests the fake surface_get_chunk answered, in order.
inline std::vector<double> g_chunkCalls;
// The knots the fake myc_add_knot was asked for.
inline std::vector<std::pair<double, double>> g_knots;

inline vnl::Local CallNamed(const char* name, std::vector<RValue> args) {
    int32_t index = -1;
    EXPECT_TRUE(Function_Find(name, &index)) << name;
    const char* rowName = nullptr;
    BuiltinScriptFn fn = nullptr;
    int32_t count = 0;
    Function_GetInfo(index, &rowName, &fn, &count);
    vnl::Local r;
    CInstance* g = reinterpret_cast<CInstance*>(g_GlobalObject);
    if (fn != nullptr) fn(r, g, g, int32_t(args.size()), args.data());
    return r;
}

// surface_get_chunk(i): the chunk kept under "s<i>", else a new chunk
// without trees; every request counted.
inline RValue& FakeChunk(CInstance*, CInstance*, RValue& result, int32_t argc, RValue** args) {
    const double i = argc > 0 ? RValue_AsReal(args[0]) : 0;
    g_chunkCalls.push_back(i);
    const vnl::Local fc = CallNamed("instance_find", {RValue{{double(kObjForest)}, 0, VALUE_NUMBER}, RValue{{0.0}, 0, VALUE_NUMBER}});
    vnl::Local map = CallNamed("variable_instance_get", {fc, Text("surface_chunks")});
    vnl::Local c = CallNamed("variable_struct_get", {map, Text(("s" + std::to_string(int64_t(i))).c_str())});
    if (RValue_Kind(&c) == VALUE_UNDEFINED) {
        c = CallNamed("@@NewVNLObject@@", {});
        CallNamed("variable_struct_set", {c, Text("trees"), CallNamed("array_create", {RValue{{0.0}, 0, VALUE_NUMBER}})});
    }
    RValue_Assign(&result, &c);
    return result;
}

// myc_add_knot(x, y): noted.
inline RValue& FakeKnot(CInstance*, CInstance*, RValue& result, int32_t argc, RValue** args) {
    if (argc >= 2) g_knots.emplace_back(RValue_AsReal(args[0]), RValue_AsReal(args[1]));
    return result;
}

class SquirrelTest : public game_test::GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        life::ResetLifeForTests();
        g_chunkCalls.clear();
        g_knots.clear();
        game_ = std::make_unique<GameHarness>(std::vector<game_test::Placed>{{kObjGame}, {kObjForest}, {kObjLife}},
                                              game_test::HarnessOptions{.graphics = true});
        ASSERT_TRUE(game_->Load()) << capture_.Errors();
        for (const char* flag : {"menu_open", "debug_open", "pause_open", "logo_open", "intro_active", "title_open"})
            SetGlobal(flag, vnl::Bool(false));
        Builtin("view_set_camera", 0, -1);  // the view: 0, 0, 1920, 1080
        // The controller's chunks: hand-built ones only, 1000 px wide.
        SetVar(kObjForest, "chunk_width", 1000);
        SetVar(kObjForest, "surface_chunks", Struct());
        SetVar(kObjForest, "surface_get_chunk", vnl::Method(Self(), FakeChunk));
        SetGlobal("mushrooms", Array());
        SetGlobal("animals", Array());
        SetGlobal("squirrels", Array());
        g_chunkCalls.clear();
    }
    void TearDown() override {
        life::ResetLifeForTests();
        game_.reset();
        // Called outside a frame's draw, a surface reset leaves no earlier
        // target to go back to, so the runner refuses to free the surface:
        // that report comes from the fixture, never from a game frame (the
        // whole-game test sees none). Every other report is a fault.
        std::string errors = capture_.Errors();
        const std::string fixtureOnly =
            "\r\n___________________________________________\r\nCannot free this surface - call surface_reset_target "
            "before calling surface_free\r\n\n";
        for (size_t at; (at = errors.find(fixtureOnly)) != std::string::npos;) errors.erase(at, fixtureOnly.size());
        EXPECT_EQ(errors, "") << "no error report, not even one the game goes on from";
        GameTest::TearDown();
    }

    template <class... A>
    static vnl::Local Call(CompiledScriptFn fn, A&&... a) {
        return vnl::CallScript(Self(), Self(), fn, std::forward<A>(a)...);
    }
    template <class... A>
    static double CallN(CompiledScriptFn fn, A&&... a) {
        return Number(Call(fn, std::forward<A>(a)...));
    }
    template <class... A>
    static vnl::Local Builtin(const char* name, A&&... a) {
        QXCFunctionRef ref{name, -1};
        EXPECT_TRUE(Function_Find(name, &ref.index)) << name;
        return vnl::CallBuiltin(Self(), Self(), ref, std::forward<A>(a)...);
    }
    static double Number(const RValue& v) {
        const int k = RValue_Kind(&v);
        return k == VALUE_NUMBER || k == VALUE_BOOL || k == VALUE_INT32 || k == VALUE_INT64 ? RValue_AsReal(&v)
                                                                                           : std::nan("");
    }
    static bool Truth(const RValue& v) { return vnl::Truth(v); }
    static bool Undefined(const RValue& v) { return RValue_Kind(&v) == VALUE_UNDEFINED; }
    static bool Same(const RValue& a, const RValue& b) {
        return RValue_Kind(&a) == VALUE_OBJECT && RValue_Kind(&b) == VALUE_OBJECT && a.pObj == b.pObj;
    }
    static void SetGlobal(const char* name, const vnl::Local& v) { Builtin("variable_global_set", Text(name), v); }
    static vnl::Local GlobalV(const char* name) {
        const RValue* v = Global(name);
        return v != nullptr ? vnl::Local(*v) : vnl::Local();
    }
    static double GlobalN(const char* name) { return Number(GlobalV(name)); }
    // A sprite or other reference as its index.
    static double Index(const RValue& v) { return Number(Builtin("real", v)); }
    static vnl::Local Id(int object) { return Builtin("real", Builtin("instance_find", object, 0)); }
    static void SetVar(int object, const char* name, const vnl::Local& v) {
        Builtin("variable_instance_set", Id(object), Text(name), v);
    }
    static vnl::Local Struct() { return Builtin("@@NewVNLObject@@"); }
    static vnl::Local Array() { return Builtin("array_create", 0); }
    static void Push(const vnl::Local& a, const vnl::Local& v) { Builtin("array_push", a, v); }
    static int Length(const RValue& a) { return RValue_Kind(&a) == VALUE_ARRAY ? a.pRefArray->length : -1; }
    static vnl::Local At(const RValue& a, int i) { return vnl::Local(a.pRefArray->items[i]); }
    static void Set(const vnl::Local& s, const char* name, const vnl::Local& v) {
        Builtin("variable_struct_set", s, Text(name), v);
    }
    static vnl::Local Get(const vnl::Local& s, const char* name) { return Builtin("variable_struct_get", s, Text(name)); }
    static double Field(const vnl::Local& s, const char* name) { return Number(Get(s, name)); }
    static void Vis(const char* key, double v) { Set(GlobalV("visual"), key, v); }
    static void Bal(const char* key, double v) { Set(GlobalV("balance"), key, v); }
    static void Perk(const char* id, bool owned) {
        vnl::Local perks = Struct();
        Set(perks, id, vnl::Bool(owned));
        SetGlobal("cave_perks", perks);
    }

    // A tree record {sprite, x, y 480, flip, roots} put into chunk
    // floor(x / 1000) (made when missing).
    static vnl::Local Tree(double sprite, double x, double flip = 1, bool inChunk = true) {
        vnl::Local t = Struct();
        Set(t, "sprite", sprite);
        Set(t, "x", x);
        Set(t, "y", 480);
        Set(t, "flip", flip);
        Set(t, "roots", vnl::Local());
        if (inChunk) Push(Get(Chunk(int(std::floor(x / 1000))), "trees"), t);
        return t;
    }
    static vnl::Local Chunk(int i) {
        vnl::Local map = Builtin("variable_instance_get", Id(kObjForest), Text("surface_chunks"));
        const std::string key = "s" + std::to_string(i);
        vnl::Local c = Get(map, key.c_str());
        if (Undefined(c)) {
            c = Struct();
            Set(c, "trees", Array());
            Set(map, key.c_str(), c);
        }
        return c;
    }
    // A mushroom record of the members the squirrels read, appended to
    // mushrooms.
    static vnl::Local Mushroom(double type, double x, double y) {
        vnl::Local m = Struct();
        Set(m, "type", type);
        Set(m, "x", x);
        Set(m, "y", y);
        Set(m, "active", vnl::Bool(true));
        Set(m, "carried_by", -1);
        Set(m, "stolen", vnl::Bool(false));
        Set(m, "crow_target", vnl::Bool(false));
        Set(m, "charges", 3);
        Push(GlobalV("mushrooms"), m);
        return m;
    }
    // A tree mushroom on a tree: at its x + 26, 210 px above the surface.
    static vnl::Local TreeMushroom(const vnl::Local& tree) { return Mushroom(3, Field(tree, "x") + 26, 480 - 210); }
    static vnl::Local View(double x, double y, double w, double h) {
        vnl::Local v = Struct();
        Set(v, "x", x);
        Set(v, "y", y);
        Set(v, "w", w);
        Set(v, "h", h);
        return v;
    }
    static vnl::Local Pick(const vnl::Local& m, const vnl::Local& tree, const vnl::Local& home) {
        vnl::Local p = Struct();
        Set(p, "mushroom", m);
        Set(p, "tree", tree);
        Set(p, "home", home);
        return p;
    }

    // A sprite of w x h white pixels whose alpha is alpha(c, r), with its
    // origin at (ox, oy), written through a buffer and a surface.
    static vnl::Local MakeSprite(int w, int h, int ox, int oy, const std::function<int(int, int)>& alpha,
                             const std::function<uint32_t(int, int)>& rgb = nullptr) {
        const vnl::Local buf = Builtin("buffer_create", w * h * 4, 0, 1);
        for (int r = 0; r < h; ++r) {
            for (int c = 0; c < w; ++c) {
                const uint32_t colour = rgb ? rgb(c, r) : 0xFFFFFF;
                const int a = alpha(c, r);
                for (int ch = 0; ch < 3; ++ch) Builtin("buffer_write", buf, 1, a > 0 ? double((colour >> (8 * ch)) & 0xFF) : 0.0);
                Builtin("buffer_write", buf, 1, a);
            }
        }
        const vnl::Local surf = Builtin("surface_create", w, h);
        Builtin("buffer_set_surface", buf, surf, 0);
        Builtin("buffer_delete", buf);
        const vnl::Local spr =
            Builtin("sprite_create_from_surface", surf, 0, 0, w, h, vnl::Bool(false), vnl::Bool(false), ox, oy);
        Builtin("surface_free", surf);
        return spr;
    }

    wad_test::ConsoleCapture capture_;
    std::unique_ptr<GameHarness> game_;
};

}  // namespace squirrels_test
