// Stand-ins of scr_game's tutorial functions that other units call before
// the tutorial lands. Drop with scr_game_standins.cpp when the real ones merge.
#pragma once

#include <functional>
#include <string>

#include "runner/Script/CompiledGame.h"

namespace scr_game {
// tutorial_event(name, x, y): records the event for the tutorial; here it
// only tells the test hook.
extern QXCFunctionRef row_tutorial_event;
VNL_DECLARE_SCRIPT(tutorial_event);

// For tests only: called with every tutorial_event (x and y NaN when not
// given as numbers); none by default.
void SetTutorialEventHookForTests(std::function<void(const std::string&, double, double)> hook);
}  // namespace scr_game
