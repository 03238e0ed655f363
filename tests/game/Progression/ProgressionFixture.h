// The progression in the HUD's fixture room (obj_game, the HUD, and any
// extra instances), with the fixture font metrics: string_width 10 px a
// character of the widest line, string_height 20 px a line. Helpers read the
// tips of `tut` and the members of `tasks` and run the tutorial's frames.
#pragma once

#include <string>
#include <vector>

#include "game/scr_game/scr_game_progression.h"
#include "tests/game/Hud/HudFixture.h"

namespace progression_test {

using game_test::Text;

class ProgressionTest : public hud_test::HudTest {
protected:
    void Begin(std::vector<game_test::Placed> extra = {}) {
        Start(std::move(extra));
        Builtin("display_set_gui_size", 1920, 1080);
        InPlay();
        SetGlobal("wind_speed", 0.0);
        SetGlobal("start_x", 500.0);
    }
    static QXObjectBase* Obj(const RValue* v) {
        return v != nullptr && RValue_Kind(v) == VALUE_OBJECT ? v->pObj : nullptr;
    }
    static QXObjectBase* Tut() { return Obj(Global("tut")); }
    static QXObjectBase* Tasks() { return Obj(Global("tasks")); }
    static QXObjectBase* TipObj(const char* key) {
        QXObjectBase* tips = Obj(Var(Tut(), "tips"));
        return Obj(Var(tips, key));
    }
    static double Tip(const char* key, const char* field) { return Num(Var(TipObj(key), field)); }
    static double State(const char* key) { return Tip(key, "state"); }
    static double TutNum(const char* field) { return Num(Var(Tut(), field)); }
    // tasks.<member>.<inner> (or tasks.<member> without inner).
    static double TasksNum(const char* member, const char* inner = nullptr) {
        const RValue* m = Var(Tasks(), member);
        if (inner == nullptr) return Num(m);
        return Num(Var(Obj(m), inner));
    }
    static std::string TasksStr(const char* member) { return Str(Var(Tasks(), member)); }
    // Takes a global away, as before its first assignment.
    static void Unset(const char* name) {
        RValue* cell = const_cast<RValue*>(Global(name));
        ASSERT_NE(cell, nullptr) << name;
        RValue_FreeIfCounted(cell);
        RValue_InitUnset(cell);
    }
    void SetIn(QXObjectBase* o, const char* name, const vnl::Local& value) { Assign(o, name, value); }
    void Event(const char* name, double x = 0, double y = 0) {
        const Text n(name);
        Script(scr_game::vnl_Script_tutorial_event, n, x, y);
    }
    void TutStep(int frames = 1) {
        for (int i = 0; i < frames; ++i) Script(scr_game::vnl_Script_tutorial_step);
    }
    void TasksStep(int frames = 1) {
        for (int i = 0; i < frames; ++i) Script(scr_game::vnl_Script_tasks_step);
    }
    void SetCm(double cm) {
        const double perCm = Num(Var(Obj(Global("balance")), "pixels_per_cm"));
        SetGlobal("mycelium_length_px", cm * perCm);
    }
    void SetRaining(bool on) { SetIn(Obj(Global("weather")), "intensity", vnl::Local(on ? 1.0 : 0.0)); }
    static vnl::Local Str(const char* text) {
        vnl::Local s;
        RValue_SetString(&s, text);
        return s;
    }
    using HudTest::Str;
};

}  // namespace progression_test
