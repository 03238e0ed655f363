// Clicks on the HUD's buttons through the game's window, for the tests that
// run the game's own data file with graphics: the window-to-GUI mapping is
// read back from two mouse positions, then a button's centre (from the HUD
// method that gives its rectangle) is mapped back into the window.
#pragma once

#include <utility>
#include <vector>

#include "tests/game/Hud/HudFixture.h"

namespace hud_test {

class HudWindowClicks {
public:
    HudWindowClicks(game_test::GameHarness& game, CInstance* hud) : game_(game), hud_(hud) {
        const auto [ax, ay] = Gui(100, 100);
        const auto [bx, by] = Gui(500, 500);
        ax_ = ax, ay_ = ay;
        kx_ = (bx - ax) / 400, ky_ = (by - ay) / 400;
    }
    bool Mapped() const { return kx_ > 0 && ky_ > 0; }

    // A left click (press, then release in the next frame) on the centre of
    // rectangle i of the HUD method.
    void Click(const char* method, int i) {
        RValue* m = hud_->FindVariable(method);
        ASSERT_NE(m, nullptr) << method;
        const vnl::Local rect = vnl::CallMethod(hud_, hud_, *m, i);
        ASSERT_EQ(RValue_Kind(&rect), VALUE_OBJECT) << method;
        std::vector<double> r;
        for (const char* member : {"x1", "y1", "x2", "y2"}) r.push_back(Num(rect.pObj->FindVariable(member)));
        game_test::FrameInput down;
        down.mouse = {{int(100 + ((r[0] + r[2]) / 2 - ax_) / kx_), int(100 + ((r[1] + r[3]) / 2 - ay_) / ky_)}};
        down.press = {1};
        game_.Input(down);
        ASSERT_EQ(game_.Step(1), 1);
        game_test::FrameInput up;
        up.release = {1};
        game_.Input(up);
        ASSERT_EQ(game_.Step(1), 1);
    }

private:
    static double Num(const RValue* v) { return v != nullptr ? RValue_AsReal(v) : -1e300; }
    // The mouse of device 0 in GUI pixels (name: device_mouse_x/y_to_gui).
    double MouseGui(const char* name) {
        QXCFunctionRef ref{name, -1};
        EXPECT_TRUE(Function_Find(name, &ref.index)) << name;
        const vnl::Local v = vnl::CallBuiltin(hud_, hud_, ref, 0);
        return Num(&v);
    }
    std::pair<double, double> Gui(int x, int y) {
        game_test::FrameInput move;
        move.mouse = {{x, y}};
        game_.Input(move);
        EXPECT_EQ(game_.Step(1), 1);
        return {MouseGui("device_mouse_x_to_gui"), MouseGui("device_mouse_y_to_gui")};
    }

    game_test::GameHarness& game_;
    CInstance* hud_;
    double ax_ = 0, ay_ = 0, kx_ = 0, ky_ = 0;
};

}  // namespace hud_test
