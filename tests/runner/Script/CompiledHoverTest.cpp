// point_in_rectangle called from compiled code by builtin index, the way a
// game's menu finds the button under the mouse: the buttons are tried in
// order and the first that holds the point wins (edges included).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/Code/Arguments.h"
#include "runner/Function/Function_Collision.h"
#include "runner/Function/Function_Game.h"
#include "runner/Script/CompiledGameTables.h"
#include "tests/runner/Script/ImageBuilder.h"
#include "tests/support/CompiledWorld.h"

namespace hover_cases {

VNL_UNIT();
VNL_BUILTIN(point_in_rectangle, "point_in_rectangle");

// function hover_button(mx, my) {
//     // two buttons sharing the edge x = 40, then one far away
//     if (point_in_rectangle(mx, my, 0, 0, 40, 20)) return 0;
//     if (point_in_rectangle(mx, my, 40, 0, 80, 20)) return 1;
//     if (point_in_rectangle(mx, my, 200, 200, 210, 210)) return 2;
//     return -1;
// }
VNL_SCRIPT(hover_button) {
    VNL_LINE(2);
    if (vnl::Truth(VNL_CALL(point_in_rectangle, VNL_ARG(0), VNL_ARG(1), 0, 0, 40, 20))) VNL_RETURN(0);
    VNL_LINE(3);
    if (vnl::Truth(VNL_CALL(point_in_rectangle, VNL_ARG(0), VNL_ARG(1), 40, 0, 80, 20))) VNL_RETURN(1);
    VNL_LINE(4);
    if (vnl::Truth(VNL_CALL(point_in_rectangle, VNL_ARG(0), VNL_ARG(1), 200, 200, 210, 210))) VNL_RETURN(2);
    VNL_RETURN(-1);
}

VNL_SCRIPT_ROWS(hover_cases, VNL_ROW_SCRIPT(hover_button));

}  // namespace hover_cases

namespace compiled_hover_test {

class CompiledHoverTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        CompiledWorld_Begin();
        Builtins_RegisterGame();
        CompiledWorld_LinkUnit(hover_cases::kUnit, s_tables, &s_descriptor, s_image);
    }
    static void TearDownTestSuite() { CompiledWorld_End(); }

    static double Hover(double mx, double my) {
        vnl::Local a = mx, b = my, result;
        RValue* args[2] = {&a, &b};
        hover_cases::vnl_Script_hover_button(nullptr, nullptr, result, 2, args);
        return Arg_GetReal(1, &result, 0);
    }

    static inline vnl::GameTables s_tables;
    static inline QXCDescriptor s_descriptor{};
    static inline ImageBuilder s_image;
};

TEST_F(CompiledHoverTest, TheFirstButtonHoldingThePointWins) {
    struct Case {
        double mx, my, button;
    } cases[] = {
        {10, 10, 0}, {40, 10, 0},  // the shared edge belongs to the first button
        {40.5, 10, 1}, {80, 20, 1}, {80.5, 20, -1}, {205, 210, 2}, {-0.5, 0, -1},
        {16777217, 0, -1},  // 2^24 + 1 is read as 2^24: still outside every button
    };
    for (const Case& c : cases) EXPECT_EQ(Hover(c.mx, c.my), c.button) << c.mx << "," << c.my;
}

}  // namespace compiled_hover_test
