// The fixture of the boar, repeller-cloud and stench tests: the game and
// life objects in a fixture room with graphics, the UI flags cleared, a
// fixed seed and fixed wind, and helpers to make records and read fields.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "game/scr_life/scr_life.h"
#include "game/scr_life/scr_life_92.h"
#include "game/scr_game/scr_game.h"
#include "game/scr_life/scr_life_consume.h"
#include "runner/Code/RefCountedArray.h"
#include "runner/Code/RefString.h"
#include "runner/Function/Function.h"
#include "tests/game/GameHarness.h"

namespace boars_test {

using game_test::GameHarness;
using game_test::Text;
namespace life = scr_life;

constexpr int kObjGame = 1, kObjLife = 3;

// Keeps the state under test in the game's own globals and structs: a test sets fields by name,
// calls one script and reads the fields back. SetUp has to finish first, since the helpers work
// through the loaded game and the arrays it creates. Apart from SetView they are static and hold
// nothing between calls.
class BoarsFixture : public game_test::GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        life::ResetLifeForTests();
        game_ = std::make_unique<GameHarness>(std::vector<game_test::Placed>{{kObjGame}, {kObjLife}},
                                              game_test::HarnessOptions{.graphics = true});
        // A failed assertion here ends SetUp, and gtest then skips the test body, so no test runs
        // against a room that did not load.
        ASSERT_TRUE(game_->Load()) << capture_.Errors();
        // An open menu makes boar_shake return [0, 0] and holds the kick's decay, so a flag left
        // set would change what the tests measure.
        for (const char* flag : {"menu_open", "debug_open", "pause_open", "logo_open", "intro_active", "title_open"})
            SetGlobal(flag, Bool(false));
        SetGlobal("view_w", Num(1920));
        SetGlobal("view_h", Num(1080));
        SetGlobal("wind_dir", Num(1));
        SetGlobal("wind_speed", Num(2));
        Builtin("random_set_seed", {Num(1234)});
        // Empty() runs once per name, so each global gets an array of its own and a push to one
        // does not show up in another.
        for (const char* a : {"mushrooms", "animals", "boars", "boar_flung", "repel_clouds"}) SetGlobal(a, Empty());
        SetGlobal("repel_kick", Num(0));
        // View 0 shows [0, 1920] x [0, 1080] through a camera of its own.
        camera_ = Builtin("camera_create_view", {Num(0), Num(0), Num(1920), Num(1080)});
        Builtin("view_set_camera", {Num(0), camera_});
    }
    void SetView(double x, double y, double w, double h) {
        Builtin("camera_set_view_pos", {camera_, Num(x), Num(y)});
        Builtin("camera_set_view_size", {camera_, Num(w), Num(h)});
    }
    // The camera is destroyed while the harness still exists. The log is read after the harness is
    // gone, so messages from its end count too; a logged "ERROR" fails a test whose expectations
    // all held.
    void TearDown() override {
        Builtin("camera_destroy", {camera_});
        life::ResetLifeForTests();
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
        return Number(Call(fn, std::forward<A>(a)...));
    }
    static RValue Num(double d) { return RValue{{d}, 0, VALUE_NUMBER}; }
    static RValue Bool(bool b) { return RValue{{b ? 1.0 : 0.0}, 0, VALUE_BOOL}; }
    static vnl::Local Empty() { return Builtin("array_create", {Num(0)}); }
    // Booleans count as 1 or 0. Other kinds give NaN, which equals nothing, so an EXPECT_EQ on a
    // value of the wrong kind fails.
    static double Number(const RValue& v) {
        const int k = RValue_Kind(&v);
        return k == VALUE_NUMBER || k == VALUE_BOOL || k == VALUE_INT32 || k == VALUE_INT64 ? RValue_AsReal(&v)
                                                                                           : std::nan("");
    }
    static std::string String(const RValue& v) {
        return RValue_Kind(&v) == VALUE_STRING ? RefCountedString_Text(v.pRefString) : "<not a string>";
    }
    static void SetGlobal(const char* name, const RValue& v) { Builtin("variable_global_set", {Text(name), v}); }
    static void SetField(const RValue& s, const char* name, const RValue& v) {
        Builtin("variable_struct_set", {s, Text(name), v});
    }
    // A missing name and a value that is no struct both give a default Local, so no null pointer
    // is read.
    static vnl::Local FieldV(const RValue& s, const char* name) {
        const RValue* v = RValue_Kind(&s) == VALUE_OBJECT ? s.pObj->FindVariable(name) : nullptr;
        return v != nullptr ? vnl::Local(*v) : vnl::Local();
    }
    static double Field(const RValue& s, const char* name) { return Number(FieldV(s, name)); }
    static double GlobalN(const char* name) {
        const RValue* v = Global(name);
        return v != nullptr ? Number(*v) : std::nan("");
    }
    static vnl::Local GlobalV(const char* name) {
        const RValue* v = Global(name);
        return v != nullptr ? vnl::Local(*v) : vnl::Local();
    }
    // The -1 keeps a value that is no array apart from an empty array: a check for length 0 fails
    // on it, while a loop up to Length makes no pass.
    static int Length(const RValue& a) { return RValue_Kind(&a) == VALUE_ARRAY ? a.pRefArray->length : -1; }
    // There is no range check: the caller must know that the array holds an item i.
    static vnl::Local At(const RValue& a, int i) { return vnl::Local(a.pRefArray->items[i]); }
    static double AtN(const RValue& a, int i) { return Number(a.pRefArray->items[i]); }
    static vnl::Local Mushroom(int i) { return At(GlobalV("mushrooms"), i); }
    static void Bal(const char* key, double v) { SetField(GlobalV("balance"), key, Num(v)); }
    static void Vis(const char* key, double v) { SetField(GlobalV("visual"), key, Num(v)); }
    static double VisN(const char* key) { return Field(GlobalV("visual"), key); }
    static void Level(const char* id, double level) { SetField(GlobalV("upgrade_levels"), id, Num(level)); }
    static QXCFunctionRef Ref(const char* name) {
        QXCFunctionRef r{name, -1};
        Function_Find(name, &r.index);
        return r;
    }
    template <class... A>
    static vnl::Local New(const QXCFunctionRef& row, A&&... a) {
        return vnl::New(Self(), Self(), Ref("@@NewVNLObject@@"), row, std::forward<A>(a)...);
    }
    // A mushroom of the type at (x, y) through mushroom_add, fully grown.
    static vnl::Local Add(int type, double x, double y = 480) {
        // mushroom_add returns the index of the new mushroom. The struct is fetched from the list,
        // so a test can go on changing the mushroom's fields through the returned value.
        const int i = int(CallN(life::vnl_Script_mushroom_add, type, x, y));
        vnl::Local m = Mushroom(i);
        Builtin("variable_struct_remove", {m, Text("born")});
        return m;
    }
    static void Push(const char* global, const RValue& v) { Builtin("array_push", {GlobalV(global), v}); }
    // Compares identity, not contents: two structs with equal fields are still different. The
    // tremor test relies on this to see a loop being replaced.
    static bool Same(const RValue& a, const RValue& b) {
        return RValue_Kind(&a) == VALUE_OBJECT && RValue_Kind(&b) == VALUE_OBJECT && a.pObj == b.pObj;
    }
    // A hedgehog walking dir at x (carrying nothing).
    static vnl::Local Hedgehog(double x, double dir) {
        vnl::Local h = New(life::row_Hedgehog, x, 480, dir, 0, 3, -1);
        // Pushing appends, so the order of the calls is the order of the list. A mushroom's
        // carried_by holds an index into this list.
        Push("animals", h);
        return h;
    }
    // A boar at x running dir with the given targets (none when omitted).
    static vnl::Local Boar(double x, double dir, const RValue* targets = nullptr) {
        // Without targets the boar gets a new empty array, so its step has nothing to hit.
        vnl::Local b = New(life::row_Boar, targets != nullptr ? vnl::Local(*targets) : Empty(), x, 480, dir, 3);
        Push("boars", b);
        return b;
    }
    static vnl::Local Array(std::vector<RValue> items) {
        vnl::Local a = Empty();
        for (const RValue& v : items) Builtin("array_push", {a, v});
        return a;
    }
    static double Now() { return Number(Builtin("variable_global_get", {Text("current_time")})); }

    // Members are destroyed in reverse order, so the capture, declared first, outlives the other
    // two.
    wad_test::ConsoleCapture capture_;
    vnl::Local camera_;
    std::unique_ptr<GameHarness> game_;
};

}  // namespace boars_test
