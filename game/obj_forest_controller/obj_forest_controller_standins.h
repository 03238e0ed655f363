// Stand-ins for the functions of other parts of the game that the forest
// controller calls and that are not built yet: the weather's step and its two
// draw passes, the backdrop leaves, the loose stones' step, the worms and
// the migration cinematic's show phase. Each keeps its real name and arguments; when
// the real one lands, its row and body here go and the controller calls the
// real one. They do nothing beyond telling the test hook that they ran.
#pragma once

#include <functional>
#include <vector>

#include "runner/Script/CompiledGame.h"

namespace obj_forest_controller::standins {
extern QXCFunctionRef row_weather_step;
extern QXCFunctionRef row_weather_draw_back;
extern QXCFunctionRef row_weather_draw_front;
extern QXCFunctionRef row_backdrop_leaves_step;
extern QXCFunctionRef row_backdrop_leaves_draw;
extern QXCFunctionRef row_stones_step;
extern QXCFunctionRef row_worms_draw;
extern QXCFunctionRef row_cine_showing;
// weather_step(x, y, w, h), weather_draw_back(x, y, w, h), weather_draw_front(x, y, w, h).
VNL_DECLARE_SCRIPT(weather_step);
VNL_DECLARE_SCRIPT(weather_draw_back);
VNL_DECLARE_SCRIPT(weather_draw_front);
// backdrop_leaves_step(view_x, view_w), backdrop_leaves_draw(x, y, w, h).
VNL_DECLARE_SCRIPT(backdrop_leaves_step);
VNL_DECLARE_SCRIPT(backdrop_leaves_draw);
// stones_step().
VNL_DECLARE_SCRIPT(stones_step);
// worms_draw(x, y, w, h).
VNL_DECLARE_SCRIPT(worms_draw);
// cine_showing(): false unless a test sets it.
VNL_DECLARE_SCRIPT(cine_showing);

// For tests only (no script reaches these): a hook told the name and the
// numeric arguments of every stand-in call; what cine_showing answers.
// ResetForTests puts both back.
using Hook = std::function<void(const char* name, const std::vector<double>& args)>;
void SetHookForTests(Hook hook);
void SetCineShowingForTests(bool showing);
void ResetForTests();
}  // namespace obj_forest_controller::standins
