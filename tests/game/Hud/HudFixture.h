// The HUD object in a fixture room (obj_game first, so game_init has made
// the globals before the HUD's Create), with a fixture font and fixture
// sprites of known sizes in place of the data file's: string_width is 10 px
// a character of the widest line, string_height 20 px a line.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "game/obj_hud/obj_hud.h"
#include "tests/game/Hud/HudCallLog.h"
#include "game/scr_game/scr_game.h"
#include "game/scr_save/scr_save.h"
#include "game/scr_world/scr_world_capture.h"
#include "game/scr_world/scr_world_details.h"
#include "game/scr_world/scr_world_draw.h"
#include "runner/Code/RefString.h"
#include "runner/Object/Instance.h"
#include "tests/game/GameHarness.h"

namespace hud_test {

using game_test::GameHarness;
using game_test::Text;
namespace hooks = hud_call_log;

constexpr int kObjForest = 0, kObjGame = 1, kObjHud = 2, kObjMycelium = 4;

// A sprite of the fixture: its size and bounding box (inclusive).
struct FixtureSprite {
    double w, h, left, top, right, bottom;
};
inline const std::map<int, FixtureSprite>& FixtureSprites() {
    static const std::map<int, FixtureSprite> sprites = {
        {0, {100, 100, 0, 0, 99, 99}},     {9, {80, 60, 10, 5, 69, 54}},       {10, {80, 60, 10, 5, 69, 54}},
        {74, {120, 120, 0, 0, 119, 119}},  {81, {124, 124, 0, 0, 123, 123}},   {82, {124, 124, 0, 0, 123, 123}},
        {149, {160, 80, 0, 0, 159, 79}},   {150, {120, 120, 0, 0, 119, 119}},  {151, {120, 120, 0, 0, 119, 119}},
        {152, {100, 100, 0, 0, 99, 99}},   {153, {1920, 60, 0, 0, 1919, 59}},  {158, {100, 100, 0, 0, 99, 99}},
        {70, {1237, 123, 0, 0, 1236, 122}}, {20, {96, 48, 0, 0, 95, 47}},      {95, {128, 64, 0, 0, 127, 63}},
    };
    return sprites;
}

inline std::string TextArg(const RValue& v) {
    if (RValue_Kind(&v) == VALUE_STRING) return RefCountedString_Text(v.pRefString);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%g", RValue_AsReal(&v));
    return buffer;
}

inline void FixtureStringWidth(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    const std::string text = argc > 0 ? TextArg(args[0]) : "";
    size_t widest = 0, run = 0;
    for (char c : text) {
        run = c == '\n' ? 0 : run + 1;
        widest = std::max(widest, run);
    }
    RValue_SetReal(&r, 10.0 * double(widest));
}
inline void FixtureStringHeight(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    const std::string text = argc > 0 ? TextArg(args[0]) : "";
    double lines = 1;
    for (char c : text) lines += c == '\n' ? 1 : 0;
    RValue_SetReal(&r, 20.0 * lines);
}
template <int Member>
inline void FixtureSpriteValue(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    const int index = argc > 0 ? int(RValue_AsReal(&args[0])) : -1;
    const auto it = FixtureSprites().find(index);
    double v = -1;
    if (it != FixtureSprites().end()) {
        const FixtureSprite& s = it->second;
        const double values[] = {s.w, s.h, s.left, s.top, s.right, s.bottom};
        v = values[Member];
    }
    RValue_SetReal(&r, v);
}

// The builtin rows swapped for the fixture's while it lives.
class FixtureMetrics {
public:
    FixtureMetrics() {
        Swap("string_width", &FixtureStringWidth);
        Swap("string_height", &FixtureStringHeight);
        Swap("sprite_get_width", &FixtureSpriteValue<0>);
        Swap("sprite_get_height", &FixtureSpriteValue<1>);
        Swap("sprite_get_bbox_left", &FixtureSpriteValue<2>);
        Swap("sprite_get_bbox_top", &FixtureSpriteValue<3>);
        Swap("sprite_get_bbox_right", &FixtureSpriteValue<4>);
        Swap("sprite_get_bbox_bottom", &FixtureSpriteValue<5>);
    }
    ~FixtureMetrics() {
        for (const auto& [name, fn] : m_saved) Function_Replace(name.c_str(), fn);
    }
    FixtureMetrics(const FixtureMetrics&) = delete;
    FixtureMetrics& operator=(const FixtureMetrics&) = delete;

private:
    void Swap(const char* name, BuiltinScriptFn fn) {
        int32_t index = -1;
        ASSERT_TRUE(Function_Find(name, &index)) << name;
        const char* rowName = nullptr;
        BuiltinScriptFn original = nullptr;
        int32_t count = 0;
        Function_GetInfo(index, &rowName, &original, &count);
        m_saved.emplace_back(name, original);
        Function_Replace(name, fn);
    }
    std::vector<std::pair<std::string, BuiltinScriptFn>> m_saved;
};

class HudTest : public game_test::GameTest {
protected:
    void TearDown() override {
        if (!errorsExpected) {
            EXPECT_EQ(capture.Errors().find("ERROR"), std::string::npos) << capture.Errors();
        }
        metrics.reset();
        hud = nullptr;
        game.reset();
        hooks::Reset();
        scr_world::SetCaveHudHookForTests(nullptr);
        GameTest::TearDown();
    }
    // Loads the room: obj_game, then extra instances, then the HUD.
    void Start(std::vector<game_test::Placed> extra = {}, game_test::HarnessOptions options = {}) {
        std::vector<game_test::Placed> room = {{kObjGame}};
        room.insert(room.end(), extra.begin(), extra.end());
        room.push_back({kObjHud});
        // The world's cave HUD stand-ins note their calls in the log;
        // cave_hover_tip answers caveTip.
        scr_world::SetCaveHudHookForTests([this](const char* name, int32_t argc, RValue** args) {
            hooks::Record(name, argc, args);
            return std::string(name) == "cave_hover_tip" ? caveTip : std::string();
        });
        game = std::make_unique<GameHarness>(room, options);
        ASSERT_TRUE(game->Load()) << capture.Errors();
        hud = Find(kObjHud);
        ASSERT_NE(hud, nullptr);
        metrics = std::make_unique<FixtureMetrics>();
    }
    CInstance* Self() { return reinterpret_cast<CInstance*>(g_GlobalObject); }
    // What the cave hover tip answers.
    std::string caveTip;

public:
    static CInstance* Find(int object) { return player_input::Find(object); }

protected:
    template <class... A>
    vnl::Local Builtin(const char* name, A&&... a) {
        QXCFunctionRef ref{name, -1};
        EXPECT_TRUE(Function_Find(name, &ref.index)) << name;
        return vnl::CallBuiltin(Self(), Self(), ref, std::forward<A>(a)...);
    }
    // A HUD method, run with the HUD as self.
    template <class... A>
    vnl::Local Call(CompiledScriptFn fn, A&&... a) {
        return vnl::CallScript(hud, hud, fn, std::forward<A>(a)...);
    }
    // A variable of an instance or a struct (null when missing).
    static const RValue* Var(QXObjectBase* o, const char* name) { return o != nullptr ? o->FindVariable(name) : nullptr; }
    static double Num(const RValue* v) {
        return v != nullptr && (RValue_Kind(v) == VALUE_NUMBER || RValue_Kind(v) == VALUE_BOOL) ? v->val : -1e300;
    }
    static std::string Str(const RValue* v) {
        return v != nullptr && RValue_Kind(v) == VALUE_STRING ? RefCountedString_Text(v->pRefString) : "<not a string>";
    }
    static double N(const vnl::Local& v) { return Num(&v); }
    double HudNum(const char* name) { return Num(Var(hud, name)); }
    // record.member of a HUD variable holding a struct (one or two levels).
    double Member(const char* var, const char* member, const char* inner = nullptr) {
        const RValue* s = Var(hud, var);
        if (s == nullptr || RValue_Kind(s) != VALUE_OBJECT) return -1e300;
        const RValue* m = s->pObj->FindVariable(member);
        if (inner == nullptr) return Num(m);
        return m != nullptr && RValue_Kind(m) == VALUE_OBJECT ? Num(m->pObj->FindVariable(inner)) : -1e300;
    }
    // A saved slot: its meta file with this text and a document beside it.
    void WriteSlot(int slot, const char* meta) {
        vnl::Local text;
        RValue_SetString(&text, meta);
        vnl::Local doc;
        RValue_SetString(&doc, "{}");
        ASSERT_TRUE(vnl::Truth(vnl::CallScript(Self(), Self(), scr_save::vnl_Script_save_write_text,
                                               vnl::CallScript(Self(), Self(), scr_save::vnl_Script_save_meta_path, slot),
                                               text)));
        ASSERT_TRUE(vnl::Truth(vnl::CallScript(Self(), Self(), scr_save::vnl_Script_save_write_text,
                                               vnl::CallScript(Self(), Self(), scr_save::vnl_Script_save_path, slot), doc)));
    }
    static std::vector<double> Rect(const RValue& r) {
        std::vector<double> out;
        for (const char* m : {"x1", "y1", "x2", "y2"}) {
            out.push_back(RValue_Kind(&r) == VALUE_OBJECT ? Num(r.pObj->FindVariable(m)) : -1e300);
        }
        return out;
    }
    // name = value on a global, an instance or a struct, through the
    // runtime's own writes (their write barrier keeps a new value that an
    // older object holds).
    void Assign(QXObjectBase* o, const char* name, const RValue& value) {
        ASSERT_NE(o, nullptr) << name;
        const Text n(name);
        if (o == g_GlobalObject) {
            Builtin("variable_global_set", n, value);
        } else if (auto* i = dynamic_cast<CInstance*>(o)) {
            Builtin("variable_instance_set", double(i->id), n, value);
        } else {
            RValue s{};
            s.kind = VALUE_OBJECT;
            s.pObj = o;
            Builtin("variable_struct_set", s, n, value);
        }
    }
    void SetHud(const char* name, const vnl::Local& value) { Assign(hud, name, value); }
    void SetGlobal(const char* name, const vnl::Local& value) { Assign(g_GlobalObject, name, value); }
    static double GlobalNum(const char* name) { return Num(Global(name)); }
    // A new struct of the given number members.
    vnl::Local Struct(std::initializer_list<std::pair<const char*, double>> members) {
        vnl::Local s = Builtin("@@NewVNLObject@@");
        for (const auto& [name, v] : members) Builtin("variable_struct_set", s, Text(name), vnl::Local(v));
        return s;
    }
    // tasks.popup = kind ("" closes it), and what it holds.
    void SetPopup(const char* kind) { Builtin("variable_struct_set", *Global("tasks"), Text("popup"), Text(kind)); }
    static std::string Popup() { return Str(Global("tasks")->pObj->FindVariable("popup")); }
    // The migration cinematic's record in its "show" phase at a long stop
    // that puffs nothing (no spore mushroom, no mycelium): it holds the
    // interface and draws nothing. EndCinematic takes the record away.
    void ShowCinematic() {
        vnl::Local stops = Builtin("array_create", 0);
        Builtin("array_push", stops, Struct({{"x", 0}, {"y", 0}, {"seconds", 1000}, {"count", 0}}));
        vnl::Local c = Struct({{"t", 0}, {"alpha", 1}, {"stop", 0}});
        Builtin("variable_struct_set", c, Text("phase"), Text("show"));
        Builtin("variable_struct_set", c, Text("shot"), vnl::Bool(false));
        Builtin("variable_struct_set", c, Text("stops"), stops);
        Builtin("variable_struct_set", *Global("tasks"), Text("cine"), c);
    }
    void EndCinematic() { Builtin("variable_struct_set", *Global("tasks"), Text("cine"), vnl::Local()); }
    // Owns the unlock upgrades of exactly these mushroom kinds (0-7).
    void Unlock(std::initializer_list<int> kinds) {
        static const char* const kIds[8] = {"unlock_spore",  "unlock_predator", "unlock_repeller",   "unlock_tree",
                                            "unlock_digger", "unlock_stinky",   "unlock_experience", "unlock_parasitism"};
        vnl::Local levels(*Global("upgrade_levels"));
        for (int k = 0; k < 8; ++k) Builtin("variable_struct_set", levels, Text(kIds[k]), vnl::Local(0));
        for (int k : kinds) Builtin("variable_struct_set", levels, Text(kIds[k]), vnl::Local(1));
    }
    // The play state: title and intro gone, the GUI at its design size.
    void InPlay() {
        SetGlobal("title_open", false);
        SetGlobal("intro_active", false);
        SetGlobal("title_alpha", 0.0);
    }

    wad_test::ConsoleCapture capture;
    bool errorsExpected = false;
    std::unique_ptr<GameHarness> game;
    std::unique_ptr<FixtureMetrics> metrics;
    CInstance* hud = nullptr;
};

}  // namespace hud_test
