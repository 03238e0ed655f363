// The logo generator's tests: the game loaded into the HUD fixture room
// (game_init has made the logo globals and the visual table), with helpers
// that call the generator's scripts and read its records.
#pragma once

#include <cmath>
#include <string>
#include <vector>

#include "game/scr_logo/scr_logo_internal.h"
#include "tests/game/Hud/HudFixture.h"

namespace logo_test {

using game_test::Text;

class LogoTest : public hud_test::HudTest {
protected:
    void SetUp() override {
        hud_test::HudTest::SetUp();
        Start();
    }
    template <class... A>
    vnl::Local Run(CompiledScriptFn fn, A&&... a) {
        return vnl::CallScript(Self(), Self(), fn, std::forward<A>(a)...);
    }
    // A visual tuning value for this test (each test loads the game, whose
    // start makes the table anew).
    void Tune(const char* key, double value) {
        Builtin("variable_struct_set", *Global("visual"), Text(key), vnl::Local(value));
    }
    vnl::Local Points(std::initializer_list<std::pair<double, double>> pts) {
        vnl::Local a = vnl::Array(Self());
        for (const auto& [x, y] : pts) Builtin("array_push", a, vnl::Array(Self(), x, y));
        return a;
    }
    vnl::Local Path(std::initializer_list<std::pair<double, double>> pts, double nib = 0.105) {
        return Run(scr_logo::vnl_Script_logo_make_path, Points(pts), nib);
    }
    static double F(const RValue& s, const char* member) { return Num(s.pObj->FindVariable(member)); }
    static vnl::Local M(const RValue& s, const char* member) {
        const RValue* v = s.pObj->FindVariable(member);
        return v != nullptr ? vnl::Local(*v) : vnl::Local();
    }
    double Len(const RValue& array) { return N(Builtin("array_length", array)); }
    vnl::Local At(const RValue& array, double i) { return vnl::Item(array, i); }
    // Point i of an array of points.
    std::pair<double, double> P(const RValue& points, double i) {
        const vnl::Local p = At(points, i);
        return {vnl::Real(At(p, 0)), vnl::Real(At(p, 1))};
    }
    vnl::Local Model() {
        QXCFunctionRef newObject{"@@NewVNLObject@@", -1};
        EXPECT_TRUE(Function_Find(newObject.name, &newObject.index));
        return vnl::New(Self(), Self(), newObject, scr_logo::row_LogoModel);
    }
    vnl::Local Build(const char* text, double seed) { return Run(scr_logo::vnl_Script_logo_build, Text(text), seed); }

};

}  // namespace logo_test
