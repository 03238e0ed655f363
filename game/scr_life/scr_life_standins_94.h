// scr_life stand-ins (scr_life_standins_94.cpp) for what the squirrels call
// of the repeller clouds and the stench: repeller_cloud_fire disarms the
// repeller and spends a charge (no cloud, no sound, no kick); stinky_guards
// answers with the stench's smallest squirrel reach. Each goes when its
// issue lands.
#pragma once

#include "runner/Script/CompiledGame.h"

#define SCR_LIFE_STANDINS_94(X) \
    X(repeller_cloud_fire)      \
    X(stinky_guards)

namespace scr_life {
#define SCR_LIFE_DECLARE_STANDIN_94(name) \
    extern QXCFunctionRef row_##name;     \
    VNL_DECLARE_SCRIPT(name);
SCR_LIFE_STANDINS_94(SCR_LIFE_DECLARE_STANDIN_94)
#undef SCR_LIFE_DECLARE_STANDIN_94
}  // namespace scr_life
