// Stand-ins of scr_game for functions of the progression that the world
// calls, until the tutorial is built: tutorial_event(name, x, y) records
// nothing. Its row stands in scr_game's list (scr_game.cpp).
#pragma once

#include "runner/Script/CompiledGame.h"

namespace scr_game::standins {
extern QXCFunctionRef row_tutorial_event;
VNL_DECLARE_SCRIPT(tutorial_event);
}  // namespace scr_game::standins

namespace scr_game {
using standins::vnl_Script_tutorial_event;
}
