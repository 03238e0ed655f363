// scr_life stand-ins, until the life state and mushrooms issue and the intro
// and squirrels issue land: life_init makes the global mushrooms an empty
// array, as the life state starts; life_step and life_draw do nothing;
// intro_step answers that no intro plays. Each counts its calls for tests.
#include "game/scr_life/scr_life.h"

namespace scr_life {

VNL_UNIT();
VNL_GLOBALVAR(mushrooms);

namespace {
LifeCallsForTests g_calls;
bool g_introPlaying = false;
void (*g_drawHook)(CInstance*) = nullptr;
}  // namespace

LifeCallsForTests LifeCalls() { return g_calls; }
void ResetLifeForTests() {
    g_calls = {};
    g_introPlaying = false;
    g_drawHook = nullptr;
}
void SetLifeDrawHookForTests(void (*hook)(CInstance* self)) { g_drawHook = hook; }
void SetIntroPlayingForTests(bool playing) { g_introPlaying = playing; }

// --- stand-in ---
VNL_SCRIPT(life_init) {
    ++g_calls.init;
    vnl::SetGlobal(var_mushrooms, vnl::Array(self));
    return result;
}
// --- stand-in ---
VNL_SCRIPT(life_step) {
    ++g_calls.step;
    return result;
}
// --- stand-in ---
VNL_SCRIPT(life_draw) {
    ++g_calls.draw;
    if (g_drawHook != nullptr) g_drawHook(self);
    return result;
}
// --- stand-in ---
VNL_SCRIPT(intro_step) {
    ++g_calls.intro;
    VNL_RETURN(vnl::Bool(g_introPlaying));
}

VNL_SCRIPT_ROWS(scr_life,
                VNL_ROW_SCRIPT(life_init),
                VNL_ROW_SCRIPT(life_step),
                VNL_ROW_SCRIPT(life_draw),
                VNL_ROW_SCRIPT(intro_step));

}  // namespace scr_life
