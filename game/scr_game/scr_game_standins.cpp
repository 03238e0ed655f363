// STAND-IN (tutorial issue): tutorial_event keeps nothing yet. Drop this file
// when the real one merges.
#include "game/scr_game/scr_game_standins.h"

#include <cmath>
#include <utility>

namespace scr_game {
namespace {
std::function<void(const std::string&, double, double)>& TutorialEventHook() {
    static std::function<void(const std::string&, double, double)> hook;
    return hook;
}
double NumberOrNaN(const RValue& v) { return RValue_Kind(&v) == VALUE_NUMBER ? v.val : std::nan(""); }
}  // namespace

void SetTutorialEventHookForTests(std::function<void(const std::string&, double, double)> hook) {
    TutorialEventHook() = std::move(hook);
}

VNL_SCRIPT(tutorial_event) {
    if (TutorialEventHook()) {
        const RValue& name = VNL_ARG(0);
        TutorialEventHook()(RValue_Kind(&name) == VALUE_STRING ? RefCountedString_Text(name.pRefString) : "",
               NumberOrNaN(VNL_ARG(1)), NumberOrNaN(VNL_ARG(2)));
    }
    return result;
}

}  // namespace scr_game
