// STAND-IN (tutorial issue): tutorial_event keeps nothing yet. Drop this file
// when the real one merges.
#include "game/scr_game/scr_game_standins.h"

#include <cmath>
#include <utility>

namespace scr_game {
namespace {
std::function<void(const std::string&, double, double)>& Hook() {
    static std::function<void(const std::string&, double, double)> hook;
    return hook;
}
double NumberOr(const RValue& v) { return RValue_Kind(&v) == VALUE_NUMBER ? v.val : std::nan(""); }
}  // namespace

void SetTutorialEventHookForTests(std::function<void(const std::string&, double, double)> hook) {
    Hook() = std::move(hook);
}

VNL_SCRIPT(tutorial_event) {
    if (Hook()) {
        const RValue& name = VNL_ARG(0);
        Hook()(RValue_Kind(&name) == VALUE_STRING ? RefCountedString_Text(name.pRefString) : "",
               NumberOr(VNL_ARG(1)), NumberOr(VNL_ARG(2)));
    }
    return result;
}

}  // namespace scr_game
