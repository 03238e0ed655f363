// The forest controller in a fixture room after the game object: reading
// and writing its variables, calling its methods, building small chunks and
// scripting the random draws.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "game/obj_forest_controller/obj_forest_controller.h"
#include "game/obj_forest_controller/obj_forest_controller_hook.h"
#include "game/scr_game/scr_game.h"
#include "runner/Code/RefString.h"
#include "tests/game/GameHarness.h"
#include "tests/game/PlayerInput.h"

namespace forest_test {

namespace fc = obj_forest_controller;
namespace si = obj_forest_controller::hook;
using game_test::GameHarness;
using game_test::Text;

constexpr int kObjGame = 1;
constexpr double kMissing = -1e300;

class ForestTest : public game_test::GameTest {
public:
    void SetUp() override {
        GameTest::SetUp();
        si::ResetForTests();
    }
    void TearDown() override {
        if (!errorsExpected) {
            EXPECT_EQ(capture.Errors().find("ERROR"), std::string::npos) << capture.Errors();
        }
        si::ResetForTests();
        game.reset();
        GameTest::TearDown();
    }
    // The game object, then the controller, as the game's room places them.
    void Start(game_test::HarnessOptions options = {}) {
        game = std::make_unique<GameHarness>(std::vector<game_test::Placed>{{kObjGame}, {fc::kObject}}, options);
        ASSERT_TRUE(game->Load()) << capture.Errors();
        ASSERT_NE(Controller(), nullptr);
    }
    // The logo, the title and the intro gone: the game is being played.
    void Play() {
        SetGlobal("logo_open", false);
        SetGlobal("title_open", false);
        SetGlobal("intro_active", false);
    }
    // A camera box so wide that no bound is met.
    void OpenBox() {
        SetGlobal("cam_box_x1", -1e7);
        SetGlobal("cam_box_x2", 1e7);
        SetGlobal("cam_box_y1", 0);
        SetGlobal("cam_box_y2", 1e7);
        SetMember(vnl::Local(*Global("world")), "bottom_y", 1e7);
    }

    CInstance* Self() { return reinterpret_cast<CInstance*>(g_GlobalObject); }
    CInstance* Controller() { return player_input::Find(fc::kObject); }
    template <class... A>
    vnl::Local Builtin(const char* name, A&&... a) {
        QXCFunctionRef ref{name, -1};
        EXPECT_TRUE(Function_Find(name, &ref.index)) << name;
        return vnl::CallBuiltin(Self(), Self(), ref, std::forward<A>(a)...);
    }
    vnl::Local Id() { return Builtin("real", Builtin("instance_find", fc::kObject, 0)); }
    vnl::Local Var(const char* name) { return Builtin("variable_instance_get", Id(), Text(name)); }
    double Num(const char* name) {
        const vnl::Local v = Var(name);
        return RValue_Kind(&v) == VALUE_NUMBER ? v.val : kMissing;
    }
    void SetVar(const char* name, const vnl::Local& v) { Builtin("variable_instance_set", Id(), Text(name), v); }
    template <class... A>
    vnl::Local CallMethod(const char* name, A&&... a) {
        const vnl::Local m = Var(name);
        return vnl::CallMethod(Controller(), Controller(), m, std::forward<A>(a)...);
    }
    void SetGlobal(const char* name, const vnl::Local& v) { Builtin("variable_global_set", Text(name), v); }
    static double GlobalNum(const char* name) {
        const RValue* v = Global(name);
        return v != nullptr && RValue_Kind(v) == VALUE_NUMBER ? v->val : kMissing;
    }
    void SetTuning(const char* table, const char* key, double v) {
        RValue* t = const_cast<RValue*>(Global(table));
        ASSERT_NE(t, nullptr) << table;
        SetMember(vnl::Local(*t), key, v);
    }

    vnl::Local Struct() { return Builtin("@@NewVNLObject@@"); }
    // The migration cinematic's record in its "show" phase (shake strength
    // shakeK), or none.
    void ShowCinematic(double shakeK = 1) {
        vnl::Local c = Struct();
        SetMember(c, "phase", vnl::Value(Text("show")));
        SetMember(c, "shake_k", shakeK);
        SetMember(vnl::Local(*Global("tasks")), "cine", c);
    }
    void EndCinematic() { SetMember(vnl::Local(*Global("tasks")), "cine", vnl::Local()); }
    // cine_shake()'s [dx, dy] at the clock's time now (the clock stands still
    // between frames, so after a step it is that frame's shake).
    std::pair<double, double> Shake() {
        const vnl::Local s = vnl::CallScript(Self(), Self(), scr_game::vnl_Script_cine_shake);
        return {vnl::Real(vnl::Item(s, 0)), vnl::Real(vnl::Item(s, 1))};
    }
    vnl::Local Array() { return Builtin("array_create", 0); }
    void Push(const vnl::Local& a, const vnl::Local& v) { Builtin("array_push", a, v); }
    void SetMember(const vnl::Local& s, const char* name, const vnl::Local& v) {
        Builtin("variable_struct_set", s, Text(name), v);
    }
    vnl::Local Member(const vnl::Local& s, const char* name) { return Builtin("variable_struct_get", s, Text(name)); }
    double MemberNum(const vnl::Local& s, const char* name) {
        const vnl::Local v = Member(s, name);
        return RValue_Kind(&v) == VALUE_NUMBER ? v.val : kMissing;
    }
    int Length(const vnl::Local& a) { return int(Builtin("array_length", a).val); }
    static bool Same(const RValue& a, const RValue& b) {
        return RValue_Kind(&a) == VALUE_OBJECT && RValue_Kind(&b) == VALUE_OBJECT && a.pObj == b.pObj;
    }
    static bool Undefined(const RValue& v) { return RValue_Kind(&v) == VALUE_UNDEFINED; }

    // A chunk record with six empty lists.
    vnl::Local EmptyChunk() {
        vnl::Local c = Struct();
        for (const char* list : {"trees", "small_trees", "bushes", "plants", "decor_trees", "stumps"}) {
            SetMember(c, list, Array());
        }
        return c;
    }
    // Fresh surface chunks: indices from..to empty (so that a query visits
    // only what a test puts there), under the controller's own map.
    void EmptyChunks(int from, int to) {
        vnl::Local map = Struct();
        SetVar("surface_chunks", map);
        for (int i = from; i <= to; ++i) SetMember(map, ("s" + std::to_string(i)).c_str(), EmptyChunk());
    }
    vnl::Local Chunk(int i) { return Member(Var("surface_chunks"), ("s" + std::to_string(i)).c_str()); }
    vnl::Local Tree(double sprite, double x, bool consumed = false) {
        vnl::Local t = Struct();
        SetMember(t, "sprite", sprite);
        SetMember(t, "x", x);
        SetMember(t, "y", 480);
        SetMember(t, "flip", 1);
        SetMember(t, "roots", vnl::Local());
        if (consumed) SetMember(t, "consumed", vnl::Bool(true));
        return t;
    }
    vnl::Local StumpPart(int row) { return vnl::Item(Var("stump_parts"), row); }
    vnl::Local Stump(int row, double x) {
        // Made without random draws: the log row, then the chosen part put in.
        vnl::Local s = CallMethod("stump_make", StumpPart(3), x);
        SetMember(s, "part", StumpPart(row));
        return s;
    }
    vnl::Local Flora(double part, double x) {
        vnl::Local f = Struct();
        SetMember(f, "part", part);
        SetMember(f, "x", x);
        SetMember(f, "y", 480);
        SetMember(f, "flip", 1);
        return f;
    }

    // The random builtins answered from a queue of expected draws: each entry
    // names the builtin, the value it returns (for choose, the index of the
    // argument), and optionally the arguments it must be given.
    struct Draw {
        std::string name;
        double value;
        std::vector<double> args = {};
    };
    std::unique_ptr<game_test::BuiltinScript> ScriptRandom(std::deque<Draw>& draws) {
        return std::make_unique<game_test::BuiltinScript>(
            std::initializer_list<const char*>{"random", "irandom", "irandom_range", "random_range", "choose"},
            [&draws](const std::string& name, int32_t argc, RValue* args, RValue& result) {
                if (draws.empty()) {
                    ADD_FAILURE() << "an extra draw: " << name;
                    return false;
                }
                const Draw d = draws.front();
                draws.pop_front();
                EXPECT_EQ(name, d.name) << "draw out of order";
                for (size_t i = 0; i < d.args.size() && int32_t(i) < argc; ++i) {
                    EXPECT_EQ(RValue_AsReal(&args[i]), d.args[i]) << name << " argument " << i;
                }
                if (name == "choose") {
                    const int k = int(d.value);
                    if (k < 0 || k >= argc) return false;
                    RValue_Assign(&result, &args[k]);
                    return true;
                }
                RValue_SetReal(&result, d.value);
                return true;
            });
    }

    wad_test::ConsoleCapture capture;
    std::unique_ptr<GameHarness> game;
    bool errorsExpected = false;
};

}  // namespace forest_test
